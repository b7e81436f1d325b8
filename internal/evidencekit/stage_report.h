// The stage report: the Markdown form every evidence stage writes, the layouts that name
// which keys of a stage's record it shows, and the readers later stages use on such reports
// (the status line, a key's line, the status word with the directory's manifest).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

// ---- status words ----

// The words a report reader gives instead of a report's own status.
inline constexpr const char* kMissing = "MISSING";         // no report
inline constexpr const char* kSHA256Fail = "SHA256_FAIL";  // the directory's manifest does not verify
inline constexpr const char* kUnreadable = "UNREADABLE";   // the report cannot be read
inline constexpr const char* kUnknown = "UNKNOWN";         // the report has no status line

// ---- values in lines ----

using textutil::lineValue;

// The value of a key of a record as a line shows it: a text through lineValue, a boolean
// as true or false, a number in decimal, anything else (or no such key) as nothing. With a
// leading "#", the number of entries of the list under the key (0 when it is not a list).
std::string keyValue(const jsonx::Value& record, std::string_view key);

// A line format filled from a record: each "{key}" becomes keyValue(record, key).
std::string fillLine(std::string_view format, const jsonx::Value& record);

// One line of a layout filled from a record: a bare key (a line without "{") shows
// "key: value", any other line is a format (fillLine). Reports and text answers alike are
// layouts of such lines, so a key is named once per line.
bool isBareKey(std::string_view line);
std::string layoutLine(std::string_view line, const jsonx::Value& record);

// ---- the report ----

struct ReportSection;

// "# <title>", an empty line, "status:" and "created_utc:" lines, then sections
// ("## <heading>" between empty lines) of "- key: value" lines, and last "## Findings" with
// one line per finding or "- none". Values and findings pass through lineValue.
class MarkdownReport {
 public:
  MarkdownReport(std::string_view title, std::string_view status, std::string_view createdUTC);
  MarkdownReport& section(std::string_view heading);
  MarkdownReport& item(std::string_view key, std::string_view value);
  MarkdownReport& flag(std::string_view key, bool value);
  MarkdownReport& count(std::string_view key, std::int64_t value);
  MarkdownReport& line(std::string_view text);  // a line of the stage's own, as given
  // The same values as plain lines, "key: value" without the leading "- ", for the reports
  // that show their values so.
  MarkdownReport& plain(std::string_view key, std::string_view value);
  MarkdownReport& plainFlag(std::string_view key, bool value);
  MarkdownReport& plainCount(std::string_view key, std::int64_t value);
  // A section of a layout filled from the record (see ReportSection).
  MarkdownReport& layoutSection(const ReportSection& s, const jsonx::Value& record);
  // The whole text, ending with the findings section.
  std::string finish(const std::vector<std::string>& findings) const;

 private:
  std::string text_;
};

// One section of a report layout: layout lines, a bare key shown as a list item
// ("- key: value"). A section without a heading continues the report's head (the lines
// after "created_utc:"). With `each`, the lines are shown once per entry of the list under
// that key, in order, each filled from its entry.
struct ReportSection {
  std::string heading;
  std::vector<std::string> lines;
  std::string each = {};
};

// The layout line of a plain value line: "key: {key}", shown without the leading "- ".
std::string plainLine(std::string_view key);
using ReportLayout = std::vector<ReportSection>;

// The keys of a record part in their order, for a section that shows the whole part.
std::vector<std::string> keysOf(const jsonx::Value& part);

// The report of a record: its "status" and "created_utc", the layout's sections and the
// texts of its "findings" list (null or absent: none).
std::string renderReport(std::string_view title, const ReportLayout& layout, const jsonx::Value& record);

// The keys that layout lines name (bare keys and "{key}" places) that the record does not
// hold; for a section with `each`, that some entry of the list does not hold (the list's
// own key when the record has no such list).
std::vector<std::string> lineKeysMissing(const std::vector<std::string>& lines, const jsonx::Value& record);
std::vector<std::string> layoutKeysMissing(const ReportLayout& layout, const jsonx::Value& record);

// ---- reading reports ----

// The status line of a report's text: the first line that, trimmed, begins with "status:";
// the rest of it, trimmed (possibly empty), or "UNKNOWN" without such a line.
std::string readStatusLine(std::string_view text);
// The status line of the report at the path, or "UNREADABLE".
std::string readStatus(std::string_view path);
// The value of the first "key:" line (a leading "- " allowed, " evidence=..." cut off), or "".
std::string readReportField(std::string_view path, std::string_view key);

struct EvidenceStatus {
  std::string word;
  bool manifestVerified = false;
};
// "MISSING" for a blank path, "SHA256_FAIL" when the report's directory manifest fails,
// else the report's status ("UNKNOWN" for none or an empty one).
EvidenceStatus evidenceStatus(std::string_view path);
bool evidenceStatusOK(std::string_view path, std::string_view wanted);
bool evidenceStatusOneOfOK(std::string_view path, const std::vector<std::string>& wanted);
// The word a finding names: "MISSING", "SHA256_FAIL" or the report's status as read.
std::string evidenceFinding(std::string_view path);

}  // namespace evidencekit

// The evidence frame every freeze of the approval sequence writes: the Era69 Markdown
// report, the JSON record, the connection log and, last, SHA256SUMS.txt; and the JSON form
// of a freeze result (the record's keys, then the freeze's own).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/platform.h"

namespace sequenceux {

using Error = platform::Error;

// The Era69 Markdown report: "# <title>", an empty line, "status:" and "created_utc:"
// lines, then sections ("## <heading>" between empty lines) of "- key: value" lines, and
// last "## Findings" with one line per finding or "- none".
class MarkdownReport {
 public:
  MarkdownReport(std::string_view title, std::string_view status, std::string_view createdUTC);
  MarkdownReport& section(std::string_view heading);
  MarkdownReport& item(std::string_view key, std::string_view value);
  MarkdownReport& flag(std::string_view key, bool value);
  MarkdownReport& count(std::string_view key, std::int64_t value);
  MarkdownReport& line(std::string_view text);  // a line as given, inside the current section
  // The whole text, ending with the findings section.
  std::string finish(const std::vector<std::string>& findings) const;

 private:
  std::string text_;
};

// The names of a stage's evidence files.
struct StageFiles {
  std::string report;      // e.g. "ERA69_LIVE_CANARY_READY_GATE_REPORT.md"
  std::string json;        // e.g. "ERA69_LIVE_CANARY_READY_GATE.json"
  std::string connection;  // e.g. "era69-live-canary-ready-gate": the log
                           // "connection-log-<connection>.tsv" with the id "local-<connection>"
};

// The paths a freeze reports, as joined. After a failure only outputDir is set.
struct FreezePaths {
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string connectionLog;
  std::string sha256sums;
};

// The connection log's two lines.
std::string connectionLogText(std::string_view connection, std::string_view createdUTC);

// Writes the files of one evidence directory: every file whole, mode 0644, through a
// temporary file renamed into place.
class EvidenceWriter {
 public:
  explicit EvidenceWriter(std::string dir) : dir_(std::move(dir)) {}
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const;

  Error create() const;  // the directory with its parents, mode 0755
  Error write(std::string_view name, std::string_view bytes, std::string* written = nullptr) const;
  // Two-space indented JSON with "<", ">" and "&" escaped and one final newline.
  Error writeRecord(std::string_view name, const jsonx::Value& record, std::string* written = nullptr) const;
  Error writeConnectionLog(std::string_view connection, std::string_view createdUTC,
                           std::string* written = nullptr) const;
  // SHA256SUMS.txt over the directory's top-level files; call it after every other file.
  Error seal(std::string* written = nullptr) const;

 private:
  std::string dir_;
};

// The stage's closing files in their order: the report, the JSON record, the connection log
// and SHA256SUMS.txt. The directory must exist. The first failure ends the routine with its
// error and leaves paths (but outputDir) empty; what was written before it stays.
Error writeStageEvidence(const EvidenceWriter& w, const StageFiles& names, std::string_view report,
                         const jsonx::Value& record, std::string_view createdUTC, FreezePaths& paths);

// Creates the evidence directory (paths.outputDir, with its parents) and writes the stage's
// closing files into it, as writeStageEvidence does.
Error writeStageDirectory(const StageFiles& names, std::string_view report, const jsonx::Value& record,
                          std::string_view createdUTC, FreezePaths& paths);

// The freeze's own keys: output_dir, report_path, json_path, the extra paths in their order,
// connection_log, sha256sums.
std::vector<jsonx::Member> freezeKeys(const FreezePaths& paths, std::vector<jsonx::Member> extra = {});

// A freeze result's JSON form: the record's keys in their order, then the freeze's keys.
// A record key that the freeze sets as well is written once, with the freeze's value, at the
// freeze's place.
jsonx::Value freezeResultJSON(const jsonx::Value& record, const std::vector<jsonx::Member>& keys);

}  // namespace sequenceux

// The evidence directory of an era freeze: the output directory as the operator named it
// (trimmed, never joined to the root; a blank one is refused before anything is read), the
// files written whole through the kit's evidence writer, and last SHA256SUMS.txt over the
// whole tree, files the operator placed there included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace evidencerules {

// The trimmed output directory, or the error "output directory is required".
platform::Error requireOutput(std::string_view output, std::string& dir);

// The warning of a writer whose output folder (the value as given, a relative one taken from the
// current folder) does not lie below the root's deploy-logs folder (deploy-logs itself is not
// below it), where every later audit looks for its evidence: "output_dir <full path> does not lie
// below <root>/deploy-logs: later audits will not find it; run from the root, or give a full
// path". Both paths are read as the system reads them (links resolved, a step back after a link
// taken from where it leads), shown full through the line-value form. "" when it lies there, or
// when a path cannot be told.
std::string outputOutsideRootWarning(std::string_view root, std::string_view output);
// The same for a writer that is given no root: its output may go below any root's deploy-logs
// folder, so the warning comes only when no folder above it (read so) is called deploy-logs; it
// then names the current folder's.
std::string outputOutsideAnyDeployLogsWarning(std::string_view output);

// SHA256SUMS.txt over every file below the writer's directory, at any depth, except files
// named SHA256SUMS.txt and what a killed writer left behind; its path in written. A file whose
// name a manifest line cannot hold fails it, and nothing is sealed. Written as the seal of the
// writer's output folder (see output_dir.h).
platform::Error sealTree(const evidencekit::EvidenceWriter& w, std::string* written = nullptr);

// A report the operator placed in a freeze's output directory before the freeze: it must be
// a readable regular file (else "<name> is required"; a FIFO or a directory in its place is
// refused at once, never waited on) holding each needle, in order, as a case-sensitive
// substring (else "<name> missing required evidence %q" with the first one absent, or, when the
// file holds it in other letters only, "<name> has %q in other letters than %q: ...").
platform::Error requireInputFile(std::string_view dir, std::string_view name, const std::vector<std::string>& needles);

// The warnings a record carries (its "warnings", a list of texts), in order: what a freeze's
// answer repeats of the report it wrote, so the operator reads them without opening it.
std::vector<std::string> recordWarnings(const jsonx::Value& record);

// ---- the report freeze ----

// What a report freeze answers with: the judged status, the output directory, the paths
// of what it wrote and the warnings its record carries.
struct ReportFreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string rawLog;
  std::string sha256sums;
  std::vector<std::string> warnings;

  // status, output_dir, report_path, json_path, raw_log, sha256sums, in that order, then
  // warnings when there is one.
  jsonx::Value toJSON() const;
};

// The four files of a report freeze, each under its name.
struct ReportFreezeFiles {
  std::string_view reportName;
  std::string report;
  std::string_view jsonName;
  jsonx::Value record;
  std::string_view rawLogName;
  std::string rawLog;
  std::string_view connectionLogName;
  std::string connectionLog;
};

// Creates the output directory, writes the report, the JSON record, the raw log and the
// connection log in that order, then seals the tree. On error out is left empty.
platform::Error writeReportFreeze(const std::string& dir, std::string_view status, const ReportFreezeFiles& files,
                                  ReportFreezeResult& out);

// ---- time ----

// Whether a time stands for "no time given": never set, or the instant
// 0001-01-01T00:00:00Z however it was written.
bool isZeroInstant(const timeutil::Time& t);
// The time the era audits judge against: the given one in UTC, or the clock when it is the
// zero instant.
timeutil::Time judgedNow(const timeutil::Time& now);

// ---- the connection log ----

// The era freezes' connection log: the header "timestamp_utc\tconnection\tresult" and one
// row "<time>\tlocal-<kind>\tno-network". The time is the one given, in RFC 3339 UTC with
// whole seconds, or, when it is the zero instant, the clock read again here.
std::string eraConnectionLog(std::string_view kind, const timeutil::Time& now);
// Writes it under the name given.
platform::Error writeEraConnectionLog(const evidencekit::EvidenceWriter& w, std::string_view name,
                                      std::string_view kind, const timeutil::Time& now,
                                      std::string* written = nullptr);

}  // namespace evidencerules

// What the two links of the certification chain share: reading the newest record of the link
// before, and writing a frozen record's directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/value.h"
#include "internal/nodefactory/certification.h"
#include "internal/timeutil/timeutil.h"

namespace nodefactory::chain {

// Where the record of the link before is found and how it is judged.
struct Source {
  const char* dirPattern;  // below root/deploy-logs
  const char* fileName;
  const char* missing;     // the finding when no record is found
  const char* unreadable;  // ... when it cannot be read
  const char* invalid;     // ... when it is no JSON object
  const char* keyPrefix;   // "era138_": a true flag key gives "<prefix><key>_true"
  std::vector<const char*> flagKeys;
};

// The newest matching record (newest modification time first; equal or unexaminable times
// by greater path), judged: MISSING, UNREADABLE, or its status word ("UNKNOWN" when it
// has none) with a finding per flag that is true.
EraEvidence readNewest(std::string_view root, const Source& source);

// The root as the plans use it: trimmed, "." when blank.
std::string settleRoot(std::string_view root);
// The given time, or the clock's.
timeutil::Time settleTime(const timeutil::Time& now);

// The names of a frozen record's files.
struct FreezeNames {
  const char* dirPrefix;  // the default directory below root/deploy-logs: <prefix><stamp>
  const char* report;
  const char* json;
  const char* table;
  const char* connectionLog;
  const char* action;     // the connection log's action word
};

// The directory (the output text unchanged when it is not blank, else the default one with
// the writer's compact stamp) and its file paths.
ChainFreezePaths freezePaths(std::string_view root, std::string_view output, const FreezeNames& names,
                             const timeutil::Time& writerTime);

// Creates the directory and holds it as the freeze's output folder, before the report and the
// record that name its paths are made: a default directory is made new (another run's of the
// same second, or an operator's folder of that name, is never written into, see
// evidencekit::defaultFolder), and paths then name the directory made.
Error holdFrozen(ChainFreezePaths& paths, const FreezeNames& names, evidencekit::OutputDir& dir);

// Writes into the directory held, in this order, the connection log, the report, the table and
// the JSON record, then SHA256SUMS.txt over those four; the first error ends it.
Error writeFrozenRecord(evidencekit::OutputDir& dir, const FreezeNames& names, const timeutil::Time& writerTime,
                        std::string_view report, std::string_view table, const jsonx::Value& record);

// The freeze result's own keys after the plan's: output_dir, report_path, json_path, the
// table under its key, connection_log and sha256sums.
void addFreezeKeys(jsonx::Value& record, const ChainFreezePaths& paths, const char* tableKey);

// The freeze's text answer: the title, the status and where each file went, the table's line
// under tableLabel.
std::string freezeText(const char* title, std::string_view status, const ChainFreezePaths& paths,
                       const char* tableLabel);

const char* boolText(bool b);
// The report's closing section: "## Findings" and a line per finding, or "- none".
std::string findingsSection(const std::vector<std::string>& findings);

}  // namespace nodefactory::chain

// The stage-gate engine: one Build, one Freeze and one renderer for every gate stage of the
// operator's canary, bridge and recommendation chains. A stage is data (its schema, file
// names, prerequisites, ordered checks, ready word, template fields, command table and
// report layout); a stage that needs more than the data says gets a small hook.
//
// A stage reads the newest report of each earlier stage under the evidence root, runs its
// checks in order (the first failing check gives the blocking word and its one sentence, all
// passing give the ready word), fills one record and, when frozen, writes the evidence
// directory: the report, the JSON record, the checklist (where the stage has one), the
// connection log and, last, SHA256SUMS.txt. The command tables are text for the operator:
// nothing here runs, opens or resolves them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/stage.h"
#include "internal/platform/error.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace stagegate {

using Error = platform::Error;

// ---- command tables ----

struct StepFlag {
  std::string name;  // its JSON key, e.g. "requires_network"
  bool value = false;
};

// One listed next step for the operator: never run, opened or resolved.
struct CommandStep {
  std::string id;
  std::int64_t era = 0;
  std::string command;
  std::vector<StepFlag> flags;  // in the family's order, after id, era and command

  bool flag(std::string_view name) const;  // false for a flag the step does not carry
  jsonx::Value toJSON() const;
};

// ---- the record ----

// Where a prerequisite's pattern starts: the root after a blank one became ".", or the root
// exactly as given (an empty one then drops out of the join).
enum class RootUse { Settled, AsGiven };

// An earlier stage's report, read with the kit's newest report status over
// <root>/deploy-logs/<dirPattern>/<report>.
struct Prerequisite {
  std::string name;  // the record keys "<name>_status" and "<name>_evidence"
  std::string dirPattern;
  std::string report;
  RootUse root = RootUse::Settled;

  std::string statusKey() const { return name + "_status"; }
  std::string evidenceKey() const { return name + "_evidence"; }
  std::string pattern() const;  // relative to the root, with the platform's separators
};

// What was read for a prerequisite: the word and the matched report's path ("" for none).
struct Reading {
  std::string name;
  std::string status;
  std::string evidence;
};

// The fixed boundary fields every gate record carries; they come from the template and no
// stage changes them.
struct Boundaries {
  bool requiresNetwork = false;
  bool mutatesRuntime = false;
  bool networkContactPerformed = false;
  bool liveRunPerformed = false;
  std::int64_t writeOperations = 0;
  std::int64_t automaticAdmissions = 0;
  bool publicExposure = false;
  bool bridgeControlMode = false;
  bool aiDirectMutation = false;
};

// A gate stage's record. JSON keys in this order: schema, created_utc, status, root, each
// prerequisite's pair (the evidence key left out when empty), the stage's own fields, the
// nine boundary keys, commands, findings (null when there is none).
struct Record {
  std::string schema;
  std::string createdUTC;
  std::string status;
  std::string root;
  std::vector<Reading> readings;
  std::vector<jsonx::Member> fields;
  Boundaries boundaries;
  std::vector<CommandStep> commands;
  std::vector<std::string> findings;
  // Keys of the stage's own text fields that the JSON leaves out while they are empty.
  std::vector<std::string> omitWhenEmpty;
  // Findings a hook judged, several at once; a judged check turns them into the record's
  // findings. Never written.
  std::vector<std::string> judged;

  // A prerequisite's word or path by its name ("" when the stage has no such prerequisite).
  std::string statusOf(std::string_view name) const;
  std::string evidenceOf(std::string_view name) const;
  // A field of the stage's own (nullptr when absent), and a flag field's value.
  const jsonx::Value* field(std::string_view key) const;
  bool flag(std::string_view key) const;
  void setField(std::string_view key, jsonx::Value value);
  // The text a check compares: a prerequisite's status key, a text field, or "status".
  std::string text(std::string_view key) const;

  jsonx::Value toJSON() const;
};

// ---- the stage as data ----

// One check of the decision chain: the text under key must equal one of the accepted words
// exactly; when it does not, the stage is blocked with the word and the one sentence. A
// judged check instead fails when the hook left findings in the record's judged list, and
// blocks the stage with the word and all of them, in their order.
struct Check {
  std::string key;
  std::vector<std::string> accepted;
  std::string blockingWord;
  std::string sentence;
  bool judged = false;
};
Check judgedCheck(std::string blockingWord);

// A field of the stage's own: the template's value, and the value a ready record takes
// instead (a flag that says the operator may go on: false, then true).
struct Field {
  std::string key;
  jsonx::Value value;
  std::optional<jsonx::Value> whenReady = std::nullopt;
  bool omitWhenEmpty = false;  // a text left out of the JSON (and the report) while it is empty
};
Field constant(std::string key, jsonx::Value value);
Field optionalText(std::string key);  // "" in the template, left out until a hook sets it
Field readyFlag(std::string key);
Field readyText(std::string key, std::string ready, std::string blocked);

// A report section of the stage's own: "## <heading>" and one "- " line per entry of the
// record's list under key.
struct ListSection {
  std::string heading;
  std::string key;
};

struct Checklist {
  std::string name;                // the file name, "" for a stage without a checklist
  std::string title;
  std::vector<std::string> keys;   // "key: value" lines after the title, "status" first
  std::vector<std::string> items;  // always unticked

  bool present() const { return !name.empty(); }
};

// What a hook sees: the root exactly as given and as settled.
struct Roots {
  std::string given;
  std::string settled;
};

struct Stage {
  std::string schema;
  std::string prefix;         // of the default directory, e.g. "era73-tavrinctl-canary-plan"
  std::string reportName;     // "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md"
  std::string jsonName;       // "ERA73_TAVRINCTL_CANARY_PLAN.json"
  std::string connectionLog;  // "connection-log-era73-tavrinctl-canary-plan.tsv"
  std::string connectionId;   // the id after "local-": "era73-tavrinctl-canary-plan"
  Checklist checklist;

  std::vector<Prerequisite> prerequisites;  // read in this order, every one always
  std::vector<Field> fields;                // the record's own fields in their order
  std::vector<Check> checks;                // in their order; the first failing one decides
  std::string readyWord;
  std::vector<CommandStep> (*commands)() = nullptr;  // a fresh copy of the command table

  std::string reportTitle;
  std::vector<std::string> reportKeys;  // key lines after created_utc; absent keys are left out
  std::vector<ListSection> sections;    // between the key lines and "## Commands"

  // Runs after the prerequisites are read and before the checks: sets fields that the data
  // cannot (a value read from a report, say).
  void (*judge)(const Roots& roots, Record& record) = nullptr;
};

// The usual names from a stage's prefix "era73-tavrinctl-canary-plan": the report
// "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md", the record "ERA73_TAVRINCTL_CANARY_PLAN.json" and
// the log "connection-log-era73-tavrinctl-canary-plan.tsv" with the id after "local-" the
// prefix itself.
void nameFiles(Stage& stage, std::string prefix);

// ---- operations ----

// The word equals one of the words exactly (whole word, case-sensitive).
bool accepted(std::string_view word, const std::vector<std::string>& words);

// The kit's newest report status on the prerequisite's pattern under the root; the path is
// the match as joined and cleaned.
evidencekit::ReportStatus readPrerequisite(const Prerequisite& p, std::string_view root);

// Builds the record: never fails, every problem is a status word and a finding. A blank root
// becomes "."; a zero time means the clock.
Record build(const Stage& stage, std::string_view root, const timeutil::Time& now);

// The report and the checklist of a record.
std::string renderReport(const Stage& stage, const Record& record);
std::string renderChecklist(const Stage& stage, const Record& record);
// The connection log of a record's time.
std::string connectionLog(const Stage& stage, std::string_view createdUTC);

struct FreezeResult {
  Record record;
  evidencekit::FreezePaths paths;  // the checklist under "checklist_path" in extra

  std::string checklistPath() const { return paths.extraPath("checklist_path"); }
  jsonx::Value toJSON() const;
};

// The output directory unchanged when it is not blank, else the run's default folder: the root
// exactly as given joined with "deploy-logs" and "<prefix>-<YYYYMMDDThhmmss>000Z" from the clock,
// made new by the run (the next name of that second where a folder has it, see
// evidencekit::defaultFolder).
evidencekit::FolderPath outputDir(const Stage& stage, std::string_view root, std::string_view output);

// Chooses the directory (before building), builds, creates the directory (0755) and writes
// the report, the JSON record, the checklist, the connection log and SHA256SUMS.txt, each
// 0644 through a temporary file renamed into place. A blocked record is frozen like a ready
// one. The first failure ends the freeze with its error; the result then holds the record and
// the output directory only. A directory sealed whole whose path no longer leads to it as the
// freeze ends (it, or the root above it, moved or renamed meanwhile) is the error too
// (evidencekit::stillNamedAs).
Error freeze(const Stage& stage, std::string_view root, std::string_view output, const timeutil::Time& now,
             FreezeResult& out);

}  // namespace stagegate

/*
 * Runs an evidence stage that is described as data: prerequisites to read, fields to record,
 * checks to apply and commands to list. build reads the prerequisites, lets the stage's judge
 * adjust the record, and takes the status from the first check that fails, or the ready word if
 * none does. The JSON, report and checklist are all rendered from that one Record, so they agree
 * with each other. freeze ties it together: it picks the folder, builds the record, writes the
 * files and seals them last.
 */
#include "internal/stagegate/stagegate.h"

#include <algorithm>

#include "internal/evidencekit/stage_report.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace stagegate {

namespace {

const char* const kChecklistKey = "checklist_path";

std::string boolWord(bool b) { return b ? "true" : "false"; }

// "<id>: era=<era> <flag>=<value>... command=`<command>`" (the report's "- " before it, or
// the text answer's "command: " form is the front's own).
std::string stepLine(const CommandStep& step) {
  std::string s = evidencekit::lineValue(step.id) + ": era=" + std::to_string(step.era);
  for (const StepFlag& f : step.flags) s += " " + f.name + "=" + boolWord(f.value);
  s += " command=`" + evidencekit::lineValue(step.command) + "`";
  return s;
}

}  // namespace

// ---- command tables ----

bool CommandStep::flag(std::string_view name) const {
  // The first flag of that name decides, and an absent flag reads as false, so a caller cannot
  // tell "off" from "not set".
  for (const StepFlag& f : flags)
    if (f.name == name) return f.value;
  return false;
}

jsonx::Value CommandStep::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("era", era);
  v.add("command", command);
  // Flags sit beside id, era and command instead of in an object of their own, so a flag must not
  // reuse one of those names.
  for (const StepFlag& f : flags) v.add(f.name, f.value);
  return v;
}

// ---- the record ----

std::string Prerequisite::pattern() const {
  return platform::join({"deploy-logs", dirPattern, report});
}

// An empty result means that no reading has this name.
std::string Record::statusOf(std::string_view name) const {
  for (const Reading& r : readings)
    if (r.name == name) return r.status;
  return std::string();
}

std::string Record::evidenceOf(std::string_view name) const {
  for (const Reading& r : readings)
    if (r.name == name) return r.evidence;
  return std::string();
}

// The pointer leads into fields and should not be kept across a setField call, which may append
// and move the members. Null means the key is absent.
const jsonx::Value* Record::field(std::string_view key) const {
  for (const jsonx::Member& m : fields)
    if (m.key == key) return &m.value;
  return nullptr;
}

// An absent key and a value that is not a boolean both read as false.
bool Record::flag(std::string_view key) const {
  const jsonx::Value* v = field(key);
  return v && v->isBool() && v->asBool();
}

// Replaces in place, so a field keeps its position in the JSON; an unknown key goes to the end.
void Record::setField(std::string_view key, jsonx::Value value) {
  for (jsonx::Member& m : fields)
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  fields.push_back({std::string(key), std::move(value)});
}

// Looks the key up in the status, then the readings, then the fields. A reading named "gate"
// answers to "gate_status" and hides a field with that key. Unknown keys and values that are not
// strings give empty text, so a check on a misspelt key blocks unless it accepts the empty word.
std::string Record::text(std::string_view key) const {
  if (key == "status") return status;
  for (const Reading& r : readings)
    if (r.name + "_status" == key) return r.status;
  const jsonx::Value* v = field(key);
  return v && v->isString() ? v->asString() : std::string();
}

jsonx::Value Record::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("created_utc", createdUTC);
  v.add("status", status);
  v.add("root", root);
  for (const Reading& r : readings) {
    v.add(r.name + "_status", r.status);
    // The status key is written for each reading, the evidence key just for those with a path.
    if (!r.evidence.empty()) v.add(r.name + "_evidence", r.evidence);
  }
  for (const jsonx::Member& m : fields) {
    // Only an empty string is dropped: a listed field holding false, a number or null is still
    // written.
    const bool optional = std::find(omitWhenEmpty.begin(), omitWhenEmpty.end(), m.key) != omitWhenEmpty.end();
    if (optional && m.value.isString() && m.value.asString().empty()) continue;
    v.add(m.key, m.value);
  }
  v.add("requires_network", boundaries.requiresNetwork);
  v.add("mutates_runtime", boundaries.mutatesRuntime);
  v.add("network_contact_performed", boundaries.networkContactPerformed);
  v.add("live_run_performed", boundaries.liveRunPerformed);
  v.add("write_operations", boundaries.writeOperations);
  v.add("automatic_admissions", boundaries.automaticAdmissions);
  v.add("public_exposure", boundaries.publicExposure);
  v.add("bridge_control_mode", boundaries.bridgeControlMode);
  v.add("ai_direct_mutation", boundaries.aiDirectMutation);
  jsonx::Value steps = jsonx::Value::array();
  for (const CommandStep& s : commands) steps.push(s.toJSON());
  v.add("commands", std::move(steps));
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// ---- the stage as data ----

Field constant(std::string key, jsonx::Value value) { return {std::move(key), std::move(value)}; }
// Starts empty and stays out of the JSON until something, such as the judge, gives it text.
Field optionalText(std::string key) {
  Field f{std::move(key), ""};
  f.omitWhenEmpty = true;
  return f;
}
// Such a check has no key or accepted words; it fails when the judge has left entries in the
// record's judged list.
Check judgedCheck(std::string blockingWord) {
  Check c;
  c.blockingWord = std::move(blockingWord);
  c.judged = true;
  return c;
}
// Starts as false and is switched to true by build once no check has failed.
Field readyFlag(std::string key) { return {std::move(key), false, jsonx::Value(true)}; }
// The ready word comes first in the parameters, but the blocked word is the field's starting
// value, so a blocked stage needs no extra step.
Field readyText(std::string key, std::string ready, std::string blocked) {
  return {std::move(key), std::move(blocked), jsonx::Value(std::move(ready))};
}

// The prefix is moved on the last line because the lines before it still read it. A prefix of "x"
// gives the log name "connection-log-x.tsv".
void nameFiles(Stage& stage, std::string prefix) {
  const evidencekit::StageFiles names = evidencekit::StageFiles::ofStem(prefix);
  stage.reportName = names.report;
  stage.jsonName = names.json;
  stage.connectionLog = "connection-log-" + prefix + ".tsv";
  stage.connectionId = prefix;
  stage.prefix = std::move(prefix);
}

// ---- operations ----

bool accepted(std::string_view word, const std::vector<std::string>& words) {
  // Words are compared exactly, and an empty list accepts nothing, so a check without accepted
  // words blocks every time unless it is a judged one.
  for (const std::string& w : words)
    if (word == w) return true;
  return false;
}

evidencekit::ReportStatus readPrerequisite(const Prerequisite& p, std::string_view root) {
  return evidencekit::newestReportStatus(root, p.pattern());
}

Record build(const Stage& stage, std::string_view root, const timeutil::Time& now) {
  // Both forms of the root are kept, since each prerequisite chooses which one its pattern is
  // matched under; the judge receives both.
  const Roots roots{std::string(root), evidencekit::settleRoot(root)};
  Record r;
  r.schema = stage.schema;
  r.createdUTC = evidencekit::createdUTC(evidencekit::settleTime(now));
  r.root = roots.settled;
  for (const Prerequisite& p : stage.prerequisites) {
    evidencekit::ReportStatus read = readPrerequisite(p, p.root == RootUse::Settled ? roots.settled : roots.given);
    r.readings.push_back({p.name, std::move(read.status), std::move(read.path)});
  }
  for (const Field& f : stage.fields) {
    r.fields.push_back({f.key, f.value});
    if (f.omitWhenEmpty) r.omitWhenEmpty.push_back(f.key);
  }
  // Runs once readings and fields are in place and before the checks, so it can replace field
  // values and fill the judged list that the checks look at.
  if (stage.judge) stage.judge(roots, r);

  // Assumes ready, then lets the first failing check overrule it. Check order is therefore
  // priority: if the second and third would both fail, the status and findings come from the
  // second alone.
  r.status = stage.readyWord;
  for (const Check& c : stage.checks) {
    if (c.judged ? r.judged.empty() : accepted(r.text(c.key), c.accepted)) continue;
    r.status = c.blockingWord;
    // A judged check reports the judge's whole list, any other just its own sentence. Both are
    // non-empty on failure, which the test for empty findings below relies on.
    r.findings = c.judged ? r.judged : std::vector<std::string>{c.sentence};
    break;
  }
  // Ready values are set after the judge has run and so replace what it put under the same keys. A
  // blocked record keeps its starting or judged values.
  if (r.findings.empty())
    for (const Field& f : stage.fields)
      if (f.whenReady) r.setField(f.key, *f.whenReady);
  // The command list is filled in for blocked records as well.
  if (stage.commands) r.commands = stage.commands();
  return r;
}

std::string renderReport(const Stage& stage, const Record& record) {
  const jsonx::Value json = record.toJSON();
  evidencekit::MarkdownReport r(stage.reportTitle, record.status, record.createdUTC);
  // A key that toJSON left out gets no line, so an empty optional field does not show up as a
  // blank one.
  for (const std::string& key : stage.reportKeys)
    if (json.find(key)) r.line(evidencekit::layoutLine(key, json));
  for (const ListSection& s : stage.sections) {
    r.section(s.heading);
    // A list that is null or absent leaves the heading standing with no lines below it.
    if (const jsonx::Value* list = json.find(s.key); list && list->isArray())
      for (const jsonx::Value& item : list->items()) r.line("- " + evidencekit::lineValue(item.asString()));
  }
  r.section("Commands");
  for (const CommandStep& step : record.commands) r.line("- " + stepLine(step));
  // The report leaves out requires_network and mutates_runtime, which appear in the JSON alone.
  const Boundaries& b = record.boundaries;
  r.section("Boundaries")
      .flag("network_contact_performed", b.networkContactPerformed)
      .flag("live_run_performed", b.liveRunPerformed)
      .count("write_operations", b.writeOperations)
      .count("automatic_admissions", b.automaticAdmissions)
      .flag("public_exposure", b.publicExposure)
      .flag("bridge_control_mode", b.bridgeControlMode)
      .flag("ai_direct_mutation", b.aiDirectMutation);
  return r.finish(record.findings);
}

std::string renderChecklist(const Stage& stage, const Record& record) {
  const jsonx::Value json = record.toJSON();
  std::string s = "# " + stage.checklist.title + "\n\n";
  // Unlike the report, this does not skip absent keys, so a line is added for each key the
  // checklist names.
  for (const std::string& key : stage.checklist.keys) s += evidencekit::layoutLine(key, json) + "\n";
  s += "\n";
  for (const std::string& item : stage.checklist.items) s += "- [ ] " + item + "\n";
  return s;
}

std::string connectionLog(const Stage& stage, std::string_view createdUTC) {
  return evidencekit::connectionLogText(stage.connectionId, createdUTC);
}

jsonx::Value FreezeResult::toJSON() const {
  return evidencekit::freezeResultJSON(record.toJSON(), evidencekit::freezeKeys(paths));
}

evidencekit::FolderPath outputDir(const Stage& stage, std::string_view root, std::string_view output) {
  // Blanks are trimmed for this test alone; a path that is given is used as it stands.
  if (!textutil::trimSpace(output).empty()) return evidencekit::FolderPath(std::string(output));
  return evidencekit::defaultOutputDir(std::string(root), stage.prefix + "-");
}

// Fills out step by step so that a failure still leaves something to show. If the folder cannot be
// made, the record is already there; if a write fails, out.paths holds the folder and, where the
// stage has a checklist, its key with an empty path.
Error freeze(const Stage& stage, std::string_view root, std::string_view output, const timeutil::Time& now,
             FreezeResult& out) {
  out = FreezeResult{};
  const evidencekit::FolderPath at = outputDir(stage, root, output);  // the stamp's clock reading comes first
  out.paths.outputDir = at.path();
  if (stage.checklist.present()) out.paths.extra.push_back({kChecklistKey, ""});
  // Built before the folder is made, so the judgement does not depend on whether the output can be
  // written.
  out.record = build(stage, root, now);

  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(at)) return e;
  out.paths.outputDir = evidenceDir.path();  // (a default folder: the one its hold made)
  const evidencekit::EvidenceWriter w(evidenceDir);
  // File paths gather in a local and reach out after sealing, so a failed run does not list a
  // half-written set.
  evidencekit::FreezePaths p;
  p.outputDir = out.paths.outputDir;
  if (Error e = w.write(stage.reportName, renderReport(stage, out.record), &p.reportPath)) return e;
  if (Error e = w.writeRecord(stage.jsonName, out.record.toJSON(), &p.jsonPath)) return e;
  if (stage.checklist.present()) {
    std::string path;
    if (Error e = w.write(stage.checklist.name, renderChecklist(stage, out.record), &path)) return e;
    p.extra.push_back({kChecklistKey, path});
  }
  if (Error e = w.write(stage.connectionLog, connectionLog(stage, out.record.createdUTC), &p.connectionLog))
    return e;
  // Sealing follows the last write because a file added later would be absent from the checksums.
  if (Error e = w.seal(&p.sha256sums)) return e;
  // From here on out is complete, yet the check below can still return an error, so a caller may
  // receive both an error and a full set of paths.
  out.paths = std::move(p);
  // The answer names the folder by its path: one that no longer leads there is said.
  return evidencekit::stillNamedAs(evidenceDir, out.paths.outputDir);
}

}  // namespace stagegate

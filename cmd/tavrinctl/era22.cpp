// The era22 family: its 22 verbs as rows, each with its option set ("era22 <verb>"), its
// call, its printed lines and its exit rule.
#include <map>
#include <string>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/era22closeout/era22closeout.h"
#include "internal/era22final/era22final.h"
#include "internal/era22objective/era22objective.h"
#include "internal/era22soak/era22soak.h"
#include "internal/era22ux/era22ux.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/given_now.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

// ---- options ----

OptionSpec root() { return rootOption(".", "evidence root"); }
// The help text is a parameter because some rows describe their folder more closely, such as "UX
// gate output directory"; the option's name and empty default stay the same for all of them.
OptionSpec output(const char* help = "output directory") { return textOption("output", "", help); }
// The default is a pattern with a literal <timestamp> in it, not the name of a real folder. The
// calls pass on the text as they get it and leave it to the plan and manifest builders to
// interpret.
OptionSpec finalDir() {
  return textOption("final-dir", "deploy-logs/era22-soak-aj-final-<timestamp>", "final soak evidence directory");
}
// Rows that offer this option read it through checkNow and have their call wrapped in
// judgedAtGivenNow; keep the three together when adding a verb.
OptionSpec now() { return textOption("now", "", "override current time as RFC3339"); }
OptionSpec json() { return switchOption("json", "emit JSON"); }
// Read with repeated("dir") instead of text("dir"), so each use of the option adds a folder to the
// list.
OptionSpec dirs() { return repeatedOption("dir", "evidence directory containing SHA256SUMS.txt; repeatable"); }

// What a freeze wrote besides its report and manifest.
enum class Wrote { Report, JSON, JSONAndRawLog };

// A freeze's answer: its status, its folder, the files it wrote, the manifest, then the
// warnings of the report it wrote.
std::vector<LineSpec> freezeLines(Wrote wrote) {
  // The order is fixed and the kinds build on each other. Report gives status, output_dir, report
  // and sha256sums; JSON adds the json line after report; JSONAndRawLog adds raw_log after that.
  std::vector<LineSpec> lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}};
  // Tested as "not Report" so that JSONAndRawLog gets the json line too. A new kind added to the
  // enum would also get it.
  if (wrote != Wrote::Report) lines.push_back({"json: {json_path}"});
  if (wrote == Wrote::JSONAndRawLog) lines.push_back({"raw_log"});
  lines.push_back({"sha256sums"});
  // The warnings are handed over as a separate second list so that they stay behind the fixed
  // lines. The line's second field names the JSON list it walks, printing one line for each
  // element, with {} standing for the element.
  return withGivenNow(std::move(lines), {{"warning: {}", "warnings"}});
}

// ---- the closeout ----

// A "finding:" line for each requirement whose word alone does not say what is wrong (a final
// soak report that does not count for the soak: which report, which start, which times).
std::string noteLines(const std::vector<evidencerules::Requirement>& requirements) {
  // A requirement named "soak" with status "OPEN" and note "wrong start" becomes "finding: soak:
  // OPEN: wrong start". Those without a note are skipped, and when none has one the result is
  // empty, so callers append it without a test. The joined text passes through lineValue as a
  // whole, which keeps a note from spreading over several lines.
  std::string out;
  for (const auto& q : requirements)
    if (!q.note.empty()) out += "finding: " + textutil::lineValue(q.name + ": " + q.status + ": " + q.note) + "\n";
  return out;
}

// The row for this verb has no title or lines, so the text is composed here beside the JSON. Both
// come from the same report and cannot disagree about what was judged.
Outcome closeoutAudit(const Values& v) {
  Outcome o;
  timeutil::Time now;
  // The time is settled before any evidence is read. When checkNow refuses, the outcome it was
  // given goes back as it stands and the audit does not run.
  if (!checkNow(v, o, now)) return o;
  const era22closeout::Report r = era22closeout::Audit(v.text("root"), now);
  o.result = r.toJSON();
  o.text = "Tavrin Era22 Closeout Audit\nstatus: " + r.audit.status +
           "\nopen_requirements: " + std::to_string(r.audit.openRequirements) + "\n";
  // Evidence and hash status are optional: a requirement with neither prints just its name and
  // status, without empty "evidence=" or "sha256=" fields.
  for (const auto& q : r.audit.requirements) {
    o.text += "requirement: " + q.name + " status=" + q.status;
    // The evidence path goes through lineValue because a line break in it would split the
    // requirement's line in two.
    if (!q.evidence.empty()) o.text += " evidence=" + textutil::lineValue(q.evidence);
    if (!q.sha256Status.empty()) o.text += " sha256=" + q.sha256Status;
    o.text += "\n";
  }
  // Notes follow the whole requirement list, and the report's own findings come after them. Both
  // start with "finding:", so the order is what tells them apart.
  o.text += noteLines(r.audit.requirements);
  for (const auto& f : r.audit.reportFindings) o.text += "finding: " + textutil::lineValue(f) + "\n";
  return o;
}

Outcome closeoutAuditFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22closeout::FreezeResult f;
  // The failure wording is the same as this verb's entry in warningOfBareRoots; change the two
  // together, or one verb will name its failure in two ways.
  if (platform::Error e = era22closeout::FreezeAudit(v.text("root"), v.text("output"), now, f))
    return failed("era22 closeout audit freeze", e);
  return {f.toJSON()};
}

Outcome closeoutFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22closeout::FreezeResult f;
  // Like the audit's freeze, but this one writes no separate JSON file that its row prints: the
  // row asks for the Report lines only.
  if (platform::Error e = era22closeout::FreezeCloseout(v.text("root"), v.text("output"), now, f))
    return failed("era22 closeout freeze", e);
  return {f.toJSON()};
}

// ---- the objective audit ----

Outcome objectiveAudit(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  const era22objective::Report r = era22objective::Audit(v.text("root"), now);
  o.result = r.toJSON();
  // Unlike the closeout audit, these lines are laid out from the finished JSON, so text and JSON
  // read the same values under the same keys.
  o.text = "Tavrin Era22 Objective Audit\n" + evidencekit::layoutLine("status", o.result) + "\n" +
           evidencekit::layoutLine("open_requirements", o.result) + "\n";
  // The warnings key may be absent, in which case find gives null and no warning line is printed.
  if (const jsonx::Value* warnings = o.result.find("warnings"))
    for (const auto& w : warnings->items()) o.text += evidencekit::layoutLine("warning: {}", w) + "\n";
  // This key is read without a null test, so the report's toJSON has to write "requirements" even
  // when there are none.
  for (const auto& q : o.result.find("requirements")->items())
    o.text += evidencekit::layoutLine("requirement: {id} status={status}", q) + "\n";
  // Each objective requirement holds a list of evidence requirements of its own, so the notes are
  // gathered list by list, in the order of the requirements above.
  for (const auto& q : r.requirements) o.text += noteLines(q.evidence);
  for (const auto& f : r.reportFindings) o.text += "finding: " + textutil::lineValue(f) + "\n";
  return o;
}

Outcome objectiveFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22objective::FreezeResult f;
  // As with the closeout freezes, the name given to failed matches this verb's entry in
  // warningOfBareRoots.
  if (platform::Error e = era22objective::Freeze(v.text("root"), v.text("output"), now, f))
    return failed("era22 objective freeze", e);
  return {f.toJSON()};
}

// ---- the soak ----

// "key: value" with a value from outside shown on one line.
std::string line(const std::string& key, const std::string& value) {
  // The key is printed as given and only the value is cleaned, so keys should be plain literals,
  // as they are in the soak texts below.
  return key + ": " + textutil::lineValue(value) + "\n";
}

Outcome soakStatus(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22soak::Report r;
  // The assignment inside the condition is intended, hence the doubled parentheses: it stores the
  // error in the outcome and tests it in one step. On failure the result and text are still empty.
  // The other soak and final calls use the same form.
  if ((o.error = era22soak::Status(v.text("root"), now, r))) return o;
  o.result = r.toJSON();
  // The lines about a given time stand right after now_utc, before the seconds that were computed
  // from it, so a reader learns of an overridden clock before reading the elapsed and remaining
  // figures.
  o.text = "Tavrin Era22 A-J Soak Status\n" + line("status", r.status) + line("run_id", r.runID) +
           line("start_utc", r.startUTC) + line("earliest_completion_utc", r.earliestCompletionUTC) +
           line("now_utc", r.nowUTC) + evidencerules::givenNowLines(r.givenNow) +
           line("elapsed_seconds", std::to_string(r.elapsedSeconds)) +
           line("remaining_seconds", std::to_string(r.remainingSeconds));
  for (const auto& w : r.warnings) o.text += line("warning", w);
  for (const auto& f : r.findings) o.text += line("finding", f);
  return o;
}

Outcome soakStatusFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22soak::StatusFreezeResult f;
  // No text is set here: the row's title and lines are filled from the JSON. The row lists
  // raw_log, so that key has to be in it.
  if ((o.error = era22soak::FreezeStatus(v.text("root"), v.text("output"), now, f))) return o;
  o.result = f.toJSON();
  return o;
}

Outcome soakFinalAudit(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22soak::FinalAuditReport r;
  // Unlike the closeout audit, this audit can fail outright. The error is then the answer and no
  // requirement lines are composed.
  if ((o.error = era22soak::FinalAudit(v.text("root"), now, r))) return o;
  o.result = r.toJSON();
  o.text = "Tavrin Era22 A-J Soak Final Audit\n" + line("status", r.status) +
           line("open_requirements", std::to_string(r.openRequirements)) + evidencerules::givenNowLines(r.givenNow) +
           line("elapsed_seconds", std::to_string(r.elapsedSeconds)) +
           line("remaining_seconds", std::to_string(r.remainingSeconds));
  // The requirement lines have the same form as in the closeout audit, optional fields included,
  // so the two outputs can be read by one parser; keep them alike.
  for (const auto& q : r.requirements) {
    o.text += "requirement: " + q.name + " status=" + q.status;
    if (!q.evidence.empty()) o.text += " evidence=" + textutil::lineValue(q.evidence);
    if (!q.sha256Status.empty()) o.text += " sha256=" + q.sha256Status;
    o.text += "\n";
  }
  // Notes come last, after the complete list, so they do not break up the requirement lines.
  o.text += noteLines(r.requirements);
  return o;
}

Outcome soakFinalAuditFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22soak::FinalAuditFreezeResult f;
  if ((o.error = era22soak::FreezeFinalAudit(v.text("root"), v.text("output"), now, f))) return o;
  o.result = f.toJSON();
  return o;
}

Outcome soakFinalFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22soak::FinalFreezeResult f;
  // This freeze's row prints a report but no json or raw_log line, unlike those of the two other
  // soak freezes.
  if ((o.error = era22soak::FreezeFinal(v.text("root"), v.text("output"), now, f))) return o;
  o.result = f.toJSON();
  return o;
}

// ---- the post-soak plans ----

Outcome finalCollectionPlan(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::CollectionPlan p;
  // The plan is only built and shown: the row has no output option, and freezing it is the next
  // verb's work. The text is laid out by the row from the JSON, with one line for each entry of
  // "commands" and "findings".
  if ((o.error = era22final::BuildCollectionPlan(v.text("root"), v.text("final-dir"), now, p))) return o;
  o.result = p.toJSON();
  return o;
}

Outcome finalCollectionFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::CollectionFreezeResult f;
  // Root, output and final-dir all come from text() with the same type, so the compiler will not
  // notice if two are swapped; the order is output before final-dir here and in the other two
  // freezes that take both.
  if ((o.error = era22final::FreezeCollectionPlan(v.text("root"), v.text("output"), v.text("final-dir"), now, f)))
    return o;
  o.result = f.toJSON();
  return o;
}

Outcome postSoakManifest(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::PostSoakManifest m;
  // This verb has no output option, so the second argument is empty, in the place where the freeze
  // below passes its output folder.
  if ((o.error = era22final::BuildPostSoakManifest(v.text("root"), "", v.text("final-dir"), now, m))) return o;
  o.result = m.toJSON();
  return o;
}

Outcome postSoakFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::PostSoakManifestFreezeResult f;
  // Here the output option is passed, so the folder the manifest is frozen into is known to this
  // call, while the plain manifest verb has none to give.
  if ((o.error = era22final::FreezePostSoakManifest(v.text("root"), v.text("output"), v.text("final-dir"), now, f)))
    return o;
  o.result = f.toJSON();
  return o;
}

// ---- the final closeout ----

Outcome finalHashAudit(const Values& v) {
  // No time is read: the row offers no now option, and the answer depends on the folders named
  // with dir under the root. The audit returns no error, so trouble with a folder has to show in
  // its status and findings.
  const era22final::FinalHashAuditReport r = era22final::AuditFinalHashes(v.text("root"), v.repeated("dir"));
  Outcome o{r.toJSON()};
  // The network_connection and runtime_mutation lines are fixed text, not something measured in
  // the run. If this verb ever came to touch either, they would have to change by hand.
  o.text = "Tavrin Era22 Final Hash Audit\nstatus: " + r.status + "\nverified_dirs: " + std::to_string(r.verifiedDirs) +
           "\nverified_files: " + std::to_string(r.verifiedFiles) +
           "\nopen_directories: " + std::to_string(r.openDirectories) +
           "\nnetwork_connection: none\nruntime_mutation: none\n";
  for (const auto& d : r.directories) {
    // Cleaned once and used for both kinds of line, so a folder is spelled the same way in its
    // "dir:" line and in its findings.
    const std::string dir = textutil::lineValue(d.dir);
    o.text += "dir: " + dir + " status=" + d.status + " verified_files=" + std::to_string(d.verifiedFiles) +
              " sha256sums=" + textutil::lineValue(d.sha256sums) + "\n";
    // Each finding repeats its folder, since the line would not say otherwise which one it belongs
    // to. A folder with two findings gives three lines: one "dir:" and two "finding:".
    for (const auto& f : d.findings) o.text += "finding: " + dir + " " + textutil::lineValue(f) + "\n";
  }
  return o;
}

Outcome finalHashFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::FreezeResult f;
  // The freeze takes the same repeated folders as the audit and, unlike it, a time as well, which
  // is why only this one of the pair goes through checkNow.
  if ((o.error = era22final::FreezeFinalHashAudit(v.text("root"), v.text("output"), v.repeated("dir"), now, f)))
    return o;
  o.result = f.toJSON();
  return o;
}

Outcome finalSequence(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::SequenceReport r;
  // The sequence is worked out from the root and the time alone; unlike the collection plan and
  // the manifest it takes no final-dir, so the row offers none.
  if ((o.error = era22final::BuildSequence(v.text("root"), now, r))) return o;
  o.result = r.toJSON();
  return o;
}

Outcome finalSequenceFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  // The hash, sequence and readiness freezes share this result type, and their rows share the same
  // printed lines, so a change to its JSON keys reaches all three verbs.
  era22final::FreezeResult f;
  if ((o.error = era22final::FreezeSequence(v.text("root"), v.text("output"), now, f))) return o;
  o.result = f.toJSON();
  return o;
}

Outcome finalReadinessFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  era22final::FreezeResult f;
  // Takes the output first and the final soak folder second, in the same order as the collection
  // and post-soak freezes.
  if ((o.error = era22final::FreezeReadiness(v.text("root"), v.text("output"), v.text("final-dir"), now, f)))
    return o;
  o.result = f.toJSON();
  return o;
}

// ---- the operator flow, its UX gate and its local page ----

Outcome flow(const Values& v) {
  // Built from the root alone, with no time and no error to return. The row sets no readyWord, so
  // it names no status that the flow is expected to reach.
  const era22ux::FlowReport r = era22ux::BuildOperatorFlow(v.text("root"));
  Outcome o{r.toJSON()};
  o.text = "Tavrin Era22 Operator Flow\nstatus: " + r.status + "\nprior_gates_status: " + r.priorGatesStatus +
           "\nux_gate_status: " + r.uxGateStatus + "\nnext_action: " + r.nextAction +
           "\nscript_choreography_required: " + (r.scriptChoreographyRequired ? "true" : "false") + "\n";
  // Steps are printed in the order the report holds them. The tail is supplied by era22ux and has
  // to come before the line break to stay on the step's line.
  for (const auto& s : r.steps) {
    o.text += "step: " + s.id + " status=" + s.status + " mode=" + s.mode + " command=" + s.command +
              era22ux::stepLineTail(s) + "\n";
  }
  return o;
}

Outcome uxFreeze(const Values& v) {
  Outcome o;
  era22ux::UXFreezeResult f;
  if ((o.error = era22ux::FreezeUXGate(v.text("root"), v.text("output"), f))) return o;
  // The answer is put together by hand from two fields. The row's warning line reads a "warnings"
  // key that this method does not add; the status and output_dir keys are the ones its first two
  // lines need.
  o.result = jsonx::Value::object();
  o.result.add("status", f.status);
  o.result.add("output_dir", f.outputDir);
  return o;
}

Outcome uiBundle(const Values& v) {
  Outcome o;
  era22ux::UIBundleResult f;
  if ((o.error = era22ux::BuildUIBundle(v.text("root"), v.text("output"), f))) return o;
  o.result = jsonx::Value::object();
  o.result.add("status", f.status);
  o.result.add("output_dir", f.outputDir);
  // The extra key over the UX freeze is "index", taken from indexPath; the row's index line reads
  // it under that shorter name.
  o.result.add("index", f.indexPath);
  return o;
}

// The table with every call of a row that reads under a root warning of one without a deploy-logs
// folder (warnOfBareRoot); the frame judges the root itself first.
VerbTable warningOfBareRoots(VerbTable table) {
  // (the freezes that name their failure their own way)
  static const std::map<std::string, const char*> own = {{"closeout-audit-freeze", "era22 closeout audit freeze"},
                                                         {"closeout-freeze", "era22 closeout freeze"},
                                                         {"objective-freeze", "era22 objective freeze"}};
  // The table is a by-value parameter, so its rows can be changed in place before it is returned
  // and stored as const.
  for (VerbSpec& row : table.rows) {
    bool rooted = false;
    for (const OptionSpec& o : row.options) rooted = rooted || o.name == "root";
    // A row without a root option keeps its call as it was. Each row of the table below has one,
    // so the test matters only for verbs added later.
    if (!rooted) continue;
    // The lookup is by verb name: renaming one of these three verbs without its key here would
    // silently leave its failsAs unset.
    if (const auto it = own.find(row.name); it != own.end()) row.failsAs = it->second;
    // This wrapper goes on last and so is the outermost. For a typical freeze the run passes
    // through warnOfBareRoot, then judgedAtGivenNow, then warnOutsideDeployLogs, and then reaches
    // the freeze itself.
    row.call = warnOfBareRoot(std::move(row.call));
  }
  return table;
}

const VerbTable& era22Table() {
  // The rows follow a pattern to keep when adding one. A now option goes with judgedAtGivenNow and
  // an output option with warnOutsideDeployLogs, inside it when both apply. Rows without lines
  // have calls that write their own text. Freezes set no readyWord, except final-hash-freeze,
  // which expects PASS like its audit. The static is initialised once, so the bare-root wrapper is
  // put on each call a single time.
  static const VerbTable table = warningOfBareRoots({
      "era22",
      {},
      {
          {.name = "closeout-audit", .options = {root(), now(), json()}, .readyWord = "PASS", .call = judgedAtGivenNow(closeoutAudit)},
          {.name = "closeout-audit-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 Closeout Audit Freeze",
           .lines = freezeLines(Wrote::JSON),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(closeoutAuditFreeze))},
          {.name = "closeout-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 Closeout Freeze",
           .lines = freezeLines(Wrote::Report),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(closeoutFreeze))},
          {.name = "objective-audit",
           .options = {root(), now(), json()},
           .readyWord = "PASS",
           .call = judgedAtGivenNow(objectiveAudit)},
          {.name = "objective-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 Objective Freeze",
           .lines = freezeLines(Wrote::JSON),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(objectiveFreeze))},
          {.name = "soak-status", .options = {root(), now(), json()}, .readyWord = "PASS", .call = judgedAtGivenNow(soakStatus)},
          {.name = "soak-status-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 A-J Soak Status Freeze",
           .lines = freezeLines(Wrote::JSONAndRawLog),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(soakStatusFreeze))},
          {.name = "soak-final-audit", .options = {root(), now(), json()}, .readyWord = "PASS", .call = judgedAtGivenNow(soakFinalAudit)},
          {.name = "soak-final-audit-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 A-J Soak Final Audit Freeze",
           .lines = freezeLines(Wrote::JSONAndRawLog),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(soakFinalAuditFreeze))},
          {.name = "soak-final-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 A-J Soak Final Freeze",
           .lines = freezeLines(Wrote::Report),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(soakFinalFreeze))},
          {.name = "final-collection-plan",
           .options = {root(), finalDir(), now(), json()},
           .title = "Tavrin Era22 Final Collection Plan",
           .lines = withGivenNow({{"status"},
                     {"final_output_dir"},
                     {"ready_for_final_collection"},
                     {"remaining_seconds"}},
                                   {{"command: {id} mutates_runtime={mutates_runtime} requires_network={requires_network} `{command}`",
                      "commands"},
                                    {"finding: {}", "findings"}}),
           .readyWord = "FINAL_SOAK_ALREADY_PASS",
           .call = judgedAtGivenNow(finalCollectionPlan)},
          {.name = "final-collection-freeze",
           .options = {root(), output(), finalDir(), now(), json()},
           .title = "Tavrin Era22 Final Collection Freeze",
           .lines = freezeLines(Wrote::JSON),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(finalCollectionFreeze))},
          {.name = "final-sequence",
           .options = {root(), now(), json()},
           .title = "Tavrin Era22 Final Sequence",
           .lines = withGivenNow({{"status"},
                     {"next_action"},
                     {"warning: {}", "warnings"},
                     {"soak_status"},
                     {"final_soak_status"},
                     {"partial_failure_status"},
                     {"closeout_status"},
                     {"remaining_seconds"}},
                                   {{"step: {id} status={status} command=`{command}`", "steps"},
                                    {"finding: {}", "findings"}}),
           .readyWord = "PASS",
           .call = judgedAtGivenNow(finalSequence)},
          {.name = "final-sequence-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Era22 Final Sequence Freeze",
           .lines = freezeLines(Wrote::JSON),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(finalSequenceFreeze))},
          {.name = "post-soak-manifest",
           .options = {root(), finalDir(), now(), json()},
           .title = "Tavrin Era22 Post-Soak Manifest",
           .lines = withGivenNow({{"status"},
                     {"ready_for_execution"},
                     {"remaining_seconds"}},
                                   {{"step: {id} mutates_runtime={mutates_runtime} requires_network={requires_network} "
                      "requires_operator_approval={requires_operator_approval}",
                      "steps"},
                                    {"finding: {}", "findings"}}),
           .readyWord = "READY_FOR_POST_SOAK_EXECUTION",
           .call = judgedAtGivenNow(postSoakManifest)},
          {.name = "post-soak-freeze",
           .options = {root(), output(), finalDir(), now(), json()},
           .title = "Tavrin Era22 Post-Soak Freeze",
           .lines = freezeLines(Wrote::JSON),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(postSoakFreeze))},
          {.name = "final-hash-audit",
           .options = {root(), json(), dirs()},
           .readyWord = "PASS",
           .call = finalHashAudit},
          {.name = "final-hash-freeze",
           .options = {root(), output("output evidence directory"), now(), json(), dirs()},
           .title = "Tavrin Era22 Final Hash Audit Freeze",
           .lines = freezeLines(Wrote::JSON),
           .readyWord = "PASS",
           .call = judgedAtGivenNow(warnOutsideDeployLogs(finalHashFreeze))},
          {.name = "final-readiness-freeze",
           .options = {root(), output(), finalDir(), now(), json()},
           .title = "Tavrin Era22 Final Readiness Freeze",
           .lines = freezeLines(Wrote::JSON),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(finalReadinessFreeze))},
          {.name = "flow", .options = {root(), json()}, .call = flow},
          {.name = "ux-freeze",
           .options = {root(), output("UX gate output directory")},
           .lines = {{"status"}, {"output_dir"}, {"warning: {}", "warnings"}},
           .call = warnOutsideDeployLogs(uxFreeze)},
          {.name = "ui-bundle",
           .options = {root(), output("local UI output directory")},
           .lines = {{"status"}, {"output_dir"}, {"index"}, {"warning: {}", "warnings"}},
           .call = warnOutsideDeployLogs(uiBundle)},
      }});
  return table;
}

}  // namespace

std::shared_ptr<const Front> era22Front() {
  // Asking for the front builds the table on first use; later callers get the same front, and no
  // row is wrapped again.
  static const std::shared_ptr<const Front> front = frontOf(era22Table());
  return front;
}

}  // namespace tavrinctl

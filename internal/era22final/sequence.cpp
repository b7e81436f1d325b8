// The final sequence and the final readiness.
#include <algorithm>
#include <utility>

#include "internal/era22closeout/era22closeout.h"
#include "internal/era22final/era22final.h"
#include "internal/era22final/frozen.h"
#include "internal/era22soak/era22soak.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/given_now.h"
#include "internal/evidencerules/rules.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/recoveryproof/recoveryproof.h"
#include "internal/textutil/textutil.h"

namespace era22final {

namespace rules = evidencerules;
using platform::Error;

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// Leaving the key out lets a JSON reader tell "not known" from a value. The text reports differ:
// they print the run_id line even when it is empty.
void addIfSet(jsonx::Value& v, std::string_view key, const std::string& value) {
  if (!value.empty()) v.add(key, value);
}

// Appends what is not there yet: two readers that judge one report alike (the closeout and the
// partial-failure audit both read the final soak report) give one finding, said once.
void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  // The search runs over the growing list, so repeats inside the source are dropped too: {a} plus
  // {a, b, b} gives {a, b}. The order of first appearance is kept, and repeats already in the
  // target stay.
  for (const std::string& f : from)
    if (std::find(to.begin(), to.end(), f) == to.end()) to.push_back(f);
}

// With no warnings the heading is left out as well, so a clean report has no empty section.
std::string warningsSection(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return "";
  std::string s = "\n## Warnings\n\n";
  for (const auto& w : warnings) s += "- " + textutil::lineValue(w) + "\n";
  return s;
}

std::string findingsSection(const std::vector<std::string>& findings) {
  if (findings.empty()) return "";
  std::string s = "\n## Findings\n\n";
  for (const auto& f : findings) s += "- " + textutil::lineValue(f) + "\n";
  return s;
}

// The frozen reports after the closeout, judged by their lines alone.
struct SequenceEvidence {
  const char* glob;
  // Handed to rules::firstPassingWord together with the glob, as the lines a report is judged by.
  std::vector<std::string> lines;
};
// Only the bare "status:" is asked for, with no verdict named, unlike the two audits below that
// demand PASS and zero open items. This audit is taken before the closeout sequence is finished.
const SequenceEvidence kPrecloseout{"deploy-logs/era22-objective-audit-precloseout*/ERA22_OBJECTIVE_AUDIT_REPORT.md",
                                    {"status:"}};
const SequenceEvidence kFinalHash{"deploy-logs/era22-final-hash-audit-final*/ERA22_FINAL_HASH_AUDIT_REPORT.md",
                                  {"status: PASS", "open_directories: 0", "runtime_mutation: none"}};
// The report has the same file name as the pre-closeout audit. Only the directory prefix keeps the
// two apart, so neither glob may be widened to cover the other's directories.
const SequenceEvidence kObjectiveFinal{"deploy-logs/era22-objective-audit-final*/ERA22_OBJECTIVE_AUDIT_REPORT.md",
                                       {"status: PASS", "open_requirements: 0"}};

// A step's word: "pass" when its own word is PASS, else "pending" when the step before it
// passed, else "blocked".
std::string chained(const std::string& own, const std::string& before) {
  // The step's own PASS wins whatever came before it, so a later step can read "pass" while an
  // earlier one is blocked. Without it, a PASS before gives "pending" and any other word,
  // including an empty one, gives "blocked".
  if (own == "PASS") return "pass";
  return before == "PASS" ? "pending" : "blocked";
}

// The seven steps with their fixed commands; the statuses are filled by the build.
const std::vector<SequenceStep>& sequenceSteps() {
  // The table is built once and handed out by reference; BuildSequence copies it before writing
  // statuses, so the empty ones here stay empty. It also addresses the steps by index 0 to 6, so
  // inserting or moving a row means changing those assignments too. The angle-bracket parts of the
  // commands are left for the operator to fill in.
  static const std::vector<SequenceStep> table = {
      {"soak_status", "24h A-J soak status", "", "tavrinctl era22 soak-status --root . --json", false, false},
      {"soak_final_freeze", "A-J final soak evidence freeze", "",
       "collect final Fleet Verifier A-J and mTLS matrix into deploy-logs/era22-soak-aj-final-<timestamp>, then "
       "tavrinctl era22 soak-final-freeze --root . --output deploy-logs/era22-soak-aj-final-<timestamp>",
       false, false},
      {"partial_failure_recovery", "Partial failure recovery evidence", "",
       "tavrinctl recovery partial-failure-freeze --root . --output "
       "deploy-logs/era22-partial-failure-recovery-<timestamp> --target-node-id node-e --spare-node-id node-f "
       "--expected-runtime-sha <sha> && tavrinctl recovery partial-failure-evidence-freeze --root . --output "
       "deploy-logs/era22-partial-failure-evidence-audit-<timestamp>",
       false, true},
      {"closeout_audit", "Era22 final closeout audit", "",
       "tavrinctl era22 closeout-audit-freeze --root . --output deploy-logs/era22-closeout-audit-final-<timestamp> && "
       "tavrinctl era22 closeout-freeze --root . --output deploy-logs/era22-closeout-final-<timestamp>",
       false, false},
      {"objective_precloseout", "Era22 pre-closeout objective audit", "",
       "tavrinctl era22 objective-freeze --root . --output deploy-logs/era22-objective-audit-precloseout-<timestamp>",
       false, false},
      {"final_hash_audit", "Era22 final SHA256SUMS audit", "",
       "tavrinctl era22 final-hash-freeze --root . --output deploy-logs/era22-final-hash-audit-final-<timestamp> "
       "--dir deploy-logs/era22-soak-aj-final-<timestamp> --dir deploy-logs/era22-partial-failure-recovery-<timestamp> "
       "--dir deploy-logs/era22-partial-failure-evidence-audit-<timestamp> --dir "
       "deploy-logs/era22-closeout-audit-final-<timestamp> --dir deploy-logs/era22-closeout-final-<timestamp> --dir "
       "deploy-logs/era22-objective-audit-precloseout-<timestamp> --dir deploy-logs/era22-post-soak-manifest-<timestamp>",
       false, false},
      {"objective_final", "Era22 final objective audit", "",
       "tavrinctl era22 objective-freeze --root . --output deploy-logs/era22-objective-audit-final-<timestamp>", false,
       false},
  };
  return table;
}

// Returns the advice for the first gate that is not met, so the order of the tests is the order of
// the work. It reads the status words of the report, which must be filled in before the call.
std::string nextAction(const SequenceReport& r, const era22soak::Report& soak) {
  if (r.status == "PASS") return "Era22 closeout complete; preserve final SHA256SUMS and closeout bundle";
  // The two soak states are tested before the final soak status. That status can lack a PASS in
  // these states too, and the operator would then be told to collect final evidence too early.
  if (soak.status == era22soak::kStartBlocked)
    return "restore the soak's start evidence as its finding says (or start the soak again), then wait for its 24h";
  if (soak.status == era22soak::kRunning)
    return "wait for 24h A-J soak until " + soak.earliestCompletionUTC +
           ", then collect final Fleet Verifier A-J and mTLS matrix";
  if (r.finalSoakStatus != "PASS")
    return "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze";
  if (r.partialFailureStatus != "PASS") return "execute approved partial failure recovery drill and freeze evidence";
  if (r.closeoutStatus != "PASS") return "run Era22 closeout audit and freeze the closeout bundle";
  // The pre-closeout audit has no test of its own; this message covers it by naming it as the
  // first thing to freeze.
  if (r.finalHashStatus != "PASS")
    return "freeze objective precloseout evidence, verify final SHA256SUMS, then freeze final objective audit";
  // Reached when the final hash audit has passed and only the final objective audit has not, since
  // that audit alone decides a PASS status.
  return "freeze final objective audit and preserve final SHA256SUMS";
}

struct ReadinessCheck {
  const char* id;
  const char* name;
  const char* glob;
};
// These files only have to exist: their contents do not affect the result. The sequence entry must
// keep matching the report name that FreezeSequence writes, or a frozen sequence would be listed
// as missing.
const ReadinessCheck kReadinessChecks[] = {
    {"soak_status_freeze", "Latest A-J soak status freeze",
     "deploy-logs/era22-soak-status-check*/ERA22_SOAK_STATUS_REPORT.md"},
    {"final_sequence_freeze", "Latest Era22 final sequence freeze",
     "deploy-logs/era22-final-sequence*/ERA22_FINAL_SEQUENCE_REPORT.md"},
    {"final_collection_plan", "Latest Era22 final collection plan",
     "deploy-logs/era22-final-collection-plan*/ERA22_FINAL_COLLECTION_PLAN.md"},
    {"tavrinctl_ux_gate", "Latest TavrinCTL UX gate",
     "deploy-logs/era22-tavrinctl-ux-gate*/ERA22_TAVRINCTL_UX_GATE_REPORT.md"},
    {"local_operator_ui", "Latest local operator UI", "deploy-logs/era22-local-operator-ui*/ERA22_LOCAL_UI_REPORT.md"},
};

}  // namespace

// ---- the final sequence ----

jsonx::Value SequenceStep::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("name", name);
  v.add("status", status);
  v.add("command", command);
  v.add("mutates_runtime", mutatesRuntime);
  v.add("requires_operator_approval", requiresOperatorApproval);
  return v;
}

// The steps are written even when nothing is wrong, while findings and warnings lose their keys
// when they are empty.
jsonx::Value SequenceReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("next_action", nextAction);
  v.add("soak_status", soakStatus);
  v.add("final_soak_status", finalSoakStatus);
  v.add("partial_failure_status", partialFailureStatus);
  v.add("closeout_status", closeoutStatus);
  v.add("objective_precloseout_status", objectivePrecloseoutStatus);
  v.add("final_hash_status", finalHashStatus);
  v.add("objective_final_status", objectiveFinalStatus);
  v.add("remaining_seconds", remainingSeconds);
  rules::addGivenNow(v, givenNow);
  // The approvals and the copy flag are literals, not fields, so no audit result can turn them
  // true.
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("ai_direct_mutation_approved", false);
  v.add("source_copied_to_runtime_nodes", false);
  v.add("steps", jsonx::listOf(steps));
  rules::addFindings(v, findings, rules::EmptyFindings::LeftOut);
  if (!warnings.empty()) v.add("warnings", jsonx::Value::strings(warnings));
  return v;
}

// Gives the word found for a set of reports. BuildSequence compares it with "PASS" and treats
// every other word as not passed.
std::string latestSequenceEvidenceStatus(std::string_view root, std::string_view glob,
                                         const std::vector<std::string>& lines) {
  return rules::firstPassingWord(root, glob, lines);
}

// Puts four audits and three frozen reports together into one status, seven step words and one
// next action. The output is reset first and filled only at the end, so after an error the caller
// holds a default report and not a half-built one.
Error BuildSequence(std::string_view root, const timeutil::Time& now, SequenceReport& out) {
  out = SequenceReport{};
  const std::string at = rules::auditRoot(root);
  // Taken once, so the four audits below judge by the same instant and cannot fall on different
  // sides of the 24h limit. The caller's own value is kept for the givenNow fields.
  const timeutil::Time judged = rules::judgedNow(now);
  era22soak::Report soak;
  // The soak status and the final audit can stop the build with an error. The partial-failure and
  // closeout audits return no error, so their trouble shows up as statuses and findings.
  if (Error e = era22soak::Status(at, judged, soak)) return e;
  era22soak::FinalAuditReport final;
  if (Error e = era22soak::FinalAudit(at, judged, final)) return e;
  const recoveryproof::PartialFailureEvidenceReport partial = recoveryproof::AuditPartialFailureEvidence(at, judged);
  const era22closeout::Report closeout = era22closeout::Audit(at, judged);

  SequenceReport r;
  r.objectivePrecloseoutStatus = latestSequenceEvidenceStatus(at, kPrecloseout.glob, kPrecloseout.lines);
  r.finalHashStatus = latestSequenceEvidenceStatus(at, kFinalHash.glob, kFinalHash.lines);
  r.objectiveFinalStatus = latestSequenceEvidenceStatus(at, kObjectiveFinal.glob, kObjectiveFinal.lines);
  // The final objective audit alone makes the sequence PASS, even when the soak is still running
  // by this clock. That combination is not hidden: it gets a warning further down.
  if (r.objectiveFinalStatus == "PASS") r.status = "PASS";
  else if (soak.status == era22soak::kRunning) r.status = "RUNNING";
  else r.status = "PENDING";
  r.soakStatus = soak.status;
  r.finalSoakStatus = final.status;
  r.partialFailureStatus = partial.audit.status;
  r.closeoutStatus = closeout.audit.status;
  r.remainingSeconds = soak.remainingSeconds;
  r.givenNow = rules::givenNow(now);

  // A copy of the shared table, so filling in the statuses does not touch it.
  r.steps = sequenceSteps();
  r.steps[0].status = textutil::toLowerASCII(soak.status);
  // A final PASS is tested first. Otherwise the soak's state explains why the freeze cannot be
  // done yet, and what remains is "pending": an eligible soak without a passing final report, for
  // example.
  r.steps[1].status = final.status == "PASS"                    ? "pass"
                      : soak.status == era22soak::kRunning     ? "blocked_running"
                      : soak.status == era22soak::kStartBlocked ? "blocked_start_evidence"
                                                               : "pending";
  // Each step looks at the report word of the step before it, not at that step's lower-case word.
  // With the partial failure at PASS and nothing after it passed, the closeout reads "pending" and
  // the steps from the pre-closeout audit on read "blocked".
  r.steps[2].status = chained(r.partialFailureStatus, r.finalSoakStatus);
  r.steps[3].status = chained(r.closeoutStatus, r.partialFailureStatus);
  r.steps[4].status = chained(r.objectivePrecloseoutStatus, r.closeoutStatus);
  r.steps[5].status = chained(r.finalHashStatus, r.objectivePrecloseoutStatus);
  r.steps[6].status = chained(r.objectiveFinalStatus, r.finalHashStatus);
  // Has to follow the status assignments above, which it reads. The soak report is passed along
  // for its start and running states and its completion time.
  r.nextAction = nextAction(r, soak);
  // Findings go in from the soak outward, so the earliest cause comes first and a repeat from a
  // later audit is dropped.
  append(r.findings, soak.findings);
  append(r.findings, final.findings);
  append(r.findings, partial.audit.findings);
  append(r.findings, closeout.audit.findings);
  r.warnings = soak.warnings;
  // Uses the last entry of finalEvidenceRules(), so the order of that list matters here.
  append(r.warnings, rules::frozenBeforeTheSoakEnded(at, era22soak::finalEvidenceRules().back(), judged));
  // Example: an objective audit frozen as PASS while 72000 seconds remain gives status PASS beside
  // soak_status RUNNING. The warning names both, so that the headline is not read alone.
  if (r.status == "PASS" && soak.status != era22soak::kPass)
    r.warnings.push_back("status PASS beside soak_status " + soak.status + " (remaining_seconds " +
                         std::to_string(soak.remainingSeconds) +
                         "): the final objective audit passed, but the soak has not by this clock; evidence "
                         "frozen with --now in the future says so; check each status line");
  out = std::move(r);
  return {};
}

// Prints the report as given and computes nothing. Unlike the JSON, the text also states that
// there is no network connection and no runtime mutation.
std::string renderSequenceReport(const SequenceReport& r) {
  std::string s = "# Era22 Final Sequence Report\n\n";
  s += "status: " + r.status + "\n";
  s += "next_action: " + r.nextAction + "\n";
  s += "soak_status: " + r.soakStatus + "\n";
  s += "final_soak_status: " + r.finalSoakStatus + "\n";
  s += "partial_failure_status: " + r.partialFailureStatus + "\n";
  s += "closeout_status: " + r.closeoutStatus + "\n";
  s += "objective_precloseout_status: " + r.objectivePrecloseoutStatus + "\n";
  s += "final_hash_status: " + r.finalHashStatus + "\n";
  s += "objective_final_status: " + r.objectiveFinalStatus + "\n";
  s += "remaining_seconds: " + std::to_string(r.remainingSeconds) + "\n";
  s += rules::givenNowLines(r.givenNow);
  s += "network_connection: none\n"
       "runtime_mutation: none\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n";
  s += "\n## Steps\n\n";
  // A step is shown by its id; its readable name appears only in the JSON. The backticks mark
  // where the command begins and ends, since commands contain spaces and "&&".
  for (const auto& st : r.steps)
    s += "- " + st.id + ": status=" + st.status + " mutates_runtime=" + boolText(st.mutatesRuntime) +
         " requires_operator_approval=" + boolText(st.requiresOperatorApproval) + " command=`" + st.command + "`\n";
  return s + warningsSection(r.warnings) + findingsSection(r.findings);
}

std::string sequenceConnectionLog(const timeutil::Time& now) { return rules::eraConnectionLog("final-sequence", now); }

// The output directory is checked before any audit runs, and the report is built before
// writeFrozen is called, so a refusal or a build error returns before the write step.
Error FreezeSequence(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out) {
  out = FreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  SequenceReport r;
  if (Error e = BuildSequence(root, now, r)) return e;
  // A RUNNING or PENDING sequence is frozen just like a PASS; the status is passed on for the
  // caller to judge.
  return writeFrozen(dir, r.status,
                     {"ERA22_FINAL_SEQUENCE_REPORT.md", "ERA22_FINAL_SEQUENCE.json", "connection-log-final-sequence.tsv",
                      "final-sequence"},
                     renderSequenceReport(r), r.toJSON(), now, out);
}

// ---- the final readiness ----

jsonx::Value ReadinessEvidence::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("name", name);
  // Missing evidence has no path, so the key is left out and the status alone tells the story.
  addIfSet(v, "path", path);
  v.add("status", status);
  return v;
}

ReadinessEvidence latestReadinessEvidence(std::string_view root, std::string_view id, std::string_view name,
                                          std::string_view glob) {
  // The status starts empty because it depends on the path found in the same initializer: an empty
  // path means "missing", any other "present".
  ReadinessEvidence e{std::string(id), std::string(name), rules::newestPresent(root, glob), ""};
  e.status = e.path.empty() ? "missing" : "present";
  return e;
}

// Unlike the sequence's JSON, this one also carries the network and runtime lines. An unknown run
// id or completion time loses its key.
jsonx::Value ReadinessReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("next_action", nextAction);
  addIfSet(v, "run_id", runID);
  v.add("soak_status", soakStatus);
  v.add("final_sequence_status", finalSequenceStatus);
  v.add("final_collection_status", finalCollectionStatus);
  v.add("final_output_dir", finalOutputDir);
  v.add("ready_for_final_collection", readyForFinalCollection);
  addIfSet(v, "earliest_completion_utc", earliestCompletionUTC);
  v.add("remaining_seconds", remainingSeconds);
  rules::addGivenNow(v, givenNow);
  v.add("network_connection", "none");
  v.add("runtime_mutation", "none");
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("ai_direct_mutation_approved", false);
  v.add("source_copied_to_runtime_nodes", false);
  v.add("evidence", jsonx::listOf(evidence));
  rules::addFindings(v, findings, rules::EmptyFindings::LeftOut);
  if (!warnings.empty()) v.add("warnings", jsonx::Value::strings(warnings));
  return v;
}

// Matches the exact status words that BuildReadiness assigns, so a new or renamed word has to be
// handled in both places. PENDING has no branch and falls through to the last line.
std::string readinessNextAction(const ReadinessReport& r) {
  if (r.status == "PASS") return "preserve Era22 closeout bundle and SHA256SUMS";
  if (r.status == era22soak::kStartBlocked)
    return "restore the soak's start evidence as its finding says (or start the soak again), then wait for its 24h";
  // Reads earliestCompletionUTC, so the caller has to copy it from the plan before asking for the
  // action.
  if (r.status == "WAITING_FOR_24H")
    return "wait until " + r.earliestCompletionUTC + ", then collect final Fleet Verifier A-J and mTLS matrix";
  if (r.status == "POST_SOAK_EVIDENCE_READY")
    return "run partial failure recovery evidence gate, then Era22 closeout audit";
  if (r.status == "READY_FOR_FINAL_COLLECTION")
    return "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze";
  return "restore missing readiness evidence before final closeout";
}

// Combines the sequence and the collection plan into one status and adds the presence checks. As
// in BuildSequence, the output is left in its default state if either build fails.
Error BuildReadiness(std::string_view root, std::string_view finalDir, const timeutil::Time& now,
                     ReadinessReport& out) {
  out = ReadinessReport{};
  const std::string at = rules::auditRoot(root);
  const timeutil::Time judged = rules::judgedNow(now);
  SequenceReport sequence;
  // Both builds get the instant already settled above, not the caller's raw time, so they cannot
  // disagree about whether the soak has ended.
  if (Error e = BuildSequence(at, judged, sequence)) return e;
  CollectionPlan plan;
  if (Error e = BuildCollectionPlan(at, finalDir, judged, plan)) return e;
  ReadinessReport r;
  // The order settles conflicts: a sequence PASS beats everything, a blocked start beats waiting,
  // and either source is enough for waiting. A sequence at PENDING beside a plan at
  // FINAL_SOAK_ALREADY_PASS, for example, gives POST_SOAK_EVIDENCE_READY.
  if (sequence.status == "PASS") r.status = "PASS";
  else if (plan.status == era22soak::kStartBlocked) r.status = era22soak::kStartBlocked;
  else if (sequence.status == "RUNNING" || plan.status == "WAITING_FOR_24H") r.status = "WAITING_FOR_24H";
  else if (plan.status == "READY_FOR_FINAL_COLLECTION") r.status = "READY_FOR_FINAL_COLLECTION";
  else if (plan.status == "FINAL_SOAK_ALREADY_PASS") r.status = "POST_SOAK_EVIDENCE_READY";
  else r.status = "PENDING";
  for (const ReadinessCheck& c : kReadinessChecks) r.evidence.push_back(latestReadinessEvidence(at, c.id, c.name, c.glob));
  r.runID = plan.runID;
  r.finalCollectionStatus = plan.status;
  r.finalOutputDir = plan.finalOutputDir;
  r.readyForFinalCollection = plan.readyForFinalCollection;
  r.earliestCompletionUTC = plan.earliestCompletionUTC;
  r.remainingSeconds = plan.remainingSeconds;
  r.soakStatus = sequence.soakStatus;
  r.finalSequenceStatus = sequence.status;
  // Comes after the status and the completion time are set, because the advice is built from both.
  r.nextAction = readinessNextAction(r);
  // Sequence findings come first; one that the plan repeats is listed once.
  append(r.findings, sequence.findings);
  append(r.findings, plan.findings);
  r.warnings = sequence.warnings;
  // Made from the caller's own time. The givenNow inside the sequence report came from the settled
  // instant and is not copied.
  r.givenNow = rules::givenNow(now);
  // Missing evidence adds a finding such as "local_operator_ui evidence is missing" but leaves the
  // status alone, which was decided above. A PASS report can therefore still have findings.
  for (const auto& e : r.evidence)
    if (e.status != "present") r.findings.push_back(e.id + " evidence is " + e.status);
  out = std::move(r);
  return {};
}

// The run_id and earliest_completion_utc lines are printed even when empty, where the JSON drops
// the keys, so the text keeps a fixed set of header lines.
std::string renderReadinessReport(const ReadinessReport& r) {
  std::string s = "# Era22 Final Readiness Report\n\n";
  s += "status: " + r.status + "\n";
  s += "next_action: " + r.nextAction + "\n";
  s += "run_id: " + textutil::lineValue(r.runID) + "\n";
  s += "soak_status: " + r.soakStatus + "\n";
  s += "final_sequence_status: " + r.finalSequenceStatus + "\n";
  s += "final_collection_status: " + r.finalCollectionStatus + "\n";
  s += "final_output_dir: " + textutil::lineValue(r.finalOutputDir) + "\n";
  // The explicit std::string is needed because two C string pointers cannot be joined with +.
  s += std::string("ready_for_final_collection: ") + boolText(r.readyForFinalCollection) + "\n";
  s += "earliest_completion_utc: " + r.earliestCompletionUTC + "\n";
  s += "remaining_seconds: " + std::to_string(r.remainingSeconds) + "\n";
  s += rules::givenNowLines(r.givenNow);
  s += "network_connection: none\n"
       "runtime_mutation: none\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n";
  s += "\n## Evidence\n\n";
  for (const auto& e : r.evidence) {
    s += "- " + e.id + ": status=" + e.status;
    // Written only for evidence that was found, so a missing entry ends after its status.
    if (!e.path.empty()) s += " path=" + textutil::lineValue(e.path);
    s += "\n";
  }
  return s + warningsSection(r.warnings) + findingsSection(r.findings);
}

std::string readinessConnectionLog(const timeutil::Time& now) { return rules::eraConnectionLog("final-readiness", now); }

// Two directories are involved: output is where the frozen files go, while finalDir only shapes
// the collection plan inside the report. As with the sequence, the output check and the build come
// before the write step.
Error FreezeReadiness(std::string_view root, std::string_view output, std::string_view finalDir,
                      const timeutil::Time& now, ReadinessFreezeResult& out) {
  out = ReadinessFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  ReadinessReport r;
  if (Error e = BuildReadiness(root, finalDir, now, r)) return e;
  // Whatever the status, the report is frozen, with text and JSON made from the same report object
  // so that they agree.
  return writeFrozen(dir, r.status,
                     {"ERA22_FINAL_READINESS_REPORT.md", "ERA22_FINAL_READINESS.json",
                      "connection-log-final-readiness.tsv", "final-readiness"},
                     renderReadinessReport(r), r.toJSON(), now, out);
}

}  // namespace era22final

/*
 * Describes five canary stages as data (plan, prepare, approve, run and closeout) and hands them
 * to the stagegate engine, which builds, freezes and renders them. The stages are linked through
 * reports found under a root, not through calls: approve reads the prepare report, run reads the
 * approve report and closeout reads the run report, each beside evidence from elsewhere. The final
 * verification report enters all five. A later stage accepts only certain status words, so an
 * earlier stage's ready word and its reader's check must agree. The commands are text for the
 * record; nothing here executes them.
 */
#include "internal/canaryux/canary.h"

namespace canaryux {

namespace {

using stagegate::Check;
using stagegate::Prerequisite;
using stagegate::RootUse;
using stagegate::Stage;

// The two flags sit side by side and have the same type, so a swap would compile: approval comes
// first, network second. mutates_runtime is not a parameter, so each step built here declares it
// false.
CommandStep step(const char* id, std::int64_t era, const char* command, bool approval, bool network) {
  return {id,
          era,
          command,
          {{"requires_operator_approval", approval}, {"requires_network", network}, {"mutates_runtime", false}}};
}

// The readers of the approve and run stages start from the root exactly as given.
Prerequisite report(const char* name, const char* dirPattern, const char* reportName, RootUse root) {
  return {name, dirPattern, reportName, root};
}

// The pattern starts with the name makePrepare passes to nameFiles. Change the two together, or
// the approve stage may look for directories that the prepare stage no longer names that way.
Prerequisite prepareReport() {
  return report("prepare", "era73-tavrinctl-canary-prepare-*", "ERA73_TAVRINCTL_CANARY_PREPARE_REPORT.md",
                RootUse::AsGiven);
}
// The name, not the report file, sets the key prefix: makeApprove's check and report keys say
// approval_verification_status and approval_verification_evidence.
Prerequisite approvalVerifyReport() {
  return report("approval_verification", "era69-operator-approval-verify-*",
                "ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md", RootUse::AsGiven);
}
// Read by the run stage, which wants kReadyForScopeCommit from it and not PASS. Its pattern
// follows the name set in makeApprove.
Prerequisite approveReport() {
  return report("approve", "era74-tavrinctl-canary-approve-*", "ERA74_TAVRINCTL_CANARY_APPROVE_REPORT.md",
                RootUse::AsGiven);
}
// Evidence from outside the five stages: no stage described here carries this name. makeRun
// accepts only PASS from it.
Prerequisite mtlsPreflightReport() {
  return report("mtls_preflight", "era69-mtls-material-preflight-*", "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
                RootUse::AsGiven);
}
// Like the mTLS preflight, this comes from outside the five stages and has to say PASS before the
// run stage's check is met.
Prerequisite readyGateReport() {
  return report("ready_gate", "era69-live-canary-ready-gate-*", "ERA69_LIVE_CANARY_READY_GATE_REPORT.md",
                RootUse::AsGiven);
}

// The closeout's own readers start from the settled root.
Prerequisite runReport() {
  // Its pattern follows the name set in makeRun. The expected word is kReadyForLiveRunner: this
  // report shows that the run was prepared, while liveCanaryReport covers the execution itself.
  return report("run", "era75-tavrinctl-canary-run-*", "ERA75_TAVRINCTL_CANARY_RUN_REPORT.md", RootUse::Settled);
}
// Kept apart from runReport so that closeout can tell a run that was made ready from one that was
// carried out. Each has its own check and blocking word.
Prerequisite liveCanaryReport() {
  return report("live_canary", "era71-live-readonly-canary-execution-*",
                "ERA71_LIVE_READONLY_CANARY_EXECUTION_REPORT.md", RootUse::Settled);
}

// The first check of the plan, prepare, approve and run stages; only its sentence differs.
Check finalVerificationClosed(const char* sentence) {
  // The key is the name in era69Era72Prerequisite followed by _status, so a prerequisite under
  // another name needs its own check, as in makeCloseout. The accepted words are the same pair
  // that isEra69Era72Closed tests; keep both in step.
  return {"era69_era72_status", {kPass, kComplete}, "BLOCKED_PENDING_ERA69_ERA72_PASS", sentence};
}

// Shared by plan and prepare, which block for the same reason. An edit here changes the wording of
// both stages.
const char* const kPlanSentence =
    "Era69-Era72 final PASS or COMPLETE evidence is required before tavrinctl canary run UX can be marked ready";

// The smallest stage: one prerequisite, one check and no checklist. No other stage here reads its
// report, since prepare goes back to the final verification itself, so a plan need not be frozen
// before a prepare package can pass its check.
Stage makePlan() {
  Stage s;
  s.schema = "tavrin.era73_era76.tavrinctl_canary_plan.v1";
  stagegate::nameFiles(s, "era73-tavrinctl-canary-plan");
  s.prerequisites = {era69Era72Prerequisite()};
  s.fields = {stagegate::readyFlag("can_run_live")};
  s.checks = {finalVerificationClosed(kPlanSentence)};
  s.readyWord = kPass;
  // Assigns the function and not its result. The other four stages assign the same one, so they
  // all present a single command list.
  s.commands = canaryCommands;
  s.reportTitle = "Tavrin Era73-Era76 tavrinctl Canary Plan";
  s.reportKeys = {"can_run_live", "era69_era72_status", "era69_era72_evidence"};
  return s;
}

// The plan restated under its own schema, with a checklist: same reading, check and words.
Stage makePrepare() {
  Stage s;
  s.schema = "tavrin.era73_era76.tavrinctl_canary_prepare.v1";
  stagegate::nameFiles(s, "era73-tavrinctl-canary-prepare");
  s.checklist = {"ERA73_TAVRINCTL_CANARY_PREPARE_CHECKLIST.md",
                 "Era73 Canary Prepare Checklist",
                 {"status", "era69_era72_status"},
                 {"Review canonical operator scope evidence.", "Confirm mTLS material preflight evidence is PASS.",
                  "Confirm ready gate evidence is PASS.",
                  "Confirm live runner is still blocked until explicit operator approval.",
                  "Confirm final verifier evidence will be frozen after read-only run.",
                  "Confirm no public exposure, no automatic admission, no bridge control-mode, and no AI direct "
                  "mutation."}};
  s.prerequisites = {era69Era72Prerequisite()};
  // checklist_written is a constant of the stage, not the outcome of looking for the file. The two
  // flags after it are both built by readyFlag, under the separate keys that the report lists.
  s.fields = {stagegate::constant("checklist_written", true), stagegate::readyFlag("ready_for_operator_approval"),
              stagegate::readyFlag("can_run_live")};
  s.checks = {finalVerificationClosed(kPlanSentence)};
  s.readyWord = kPass;
  s.commands = canaryCommands;
  s.reportTitle = "Tavrin Era73 tavrinctl Canary Prepare";
  s.reportKeys = {"era69_era72_status", "era69_era72_evidence", "checklist_written", "ready_for_operator_approval",
                  "can_run_live"};
  return s;
}

// Joins three pieces of evidence: final verification, the prepare stage and the operator approval
// verification. With COMPLETE, PASS and PASS all three checks are met; with COMPLETE from prepare
// the second is not, because only the first accepts that word.
Stage makeApprove() {
  Stage s;
  s.schema = "tavrin.era73_era76.tavrinctl_canary_approve.v1";
  stagegate::nameFiles(s, "era74-tavrinctl-canary-approve");
  s.checklist = {"ERA74_TAVRINCTL_CANARY_APPROVE_CHECKLIST.md",
                 "Era74 Canary Approve Checklist",
                 {"status", "prepare_status", "approval_verification_status"},
                 {"Confirm operator approval ID.", "Confirm guardian validation ID.", "Confirm quorum ID.",
                  "Confirm rollback plan ID.", "Confirm revocation plan ID.", "Confirm emergency freeze ID.",
                  "Confirm approve, execute, and commit-approved-scope switches are intentionally supplied to the "
                  "separate approval path.",
                  "Confirm this package did not write canonical operator scope."}};
  // These do not share a root rule: the final verification is read from the settled root, the
  // other two from the root as given. Passing different spellings of a root can therefore matter
  // for some of them only.
  s.prerequisites = {era69Era72Prerequisite(), prepareReport(), approvalVerifyReport()};
  // Names only, never values: six identifiers followed by three switches. The package tells the
  // operator what the separate approval path needs and holds none of the answers.
  s.fields = {stagegate::constant("required_fields",
                                  jsonx::Value::strings({"operator_approval_id", "guardian_validation_id", "quorum_id",
                                                         "rollback_plan_id", "revocation_plan_id",
                                                         "emergency_freeze_id", "approve_switch", "execute_switch",
                                                         "commit_approved_scope"})),
              stagegate::readyFlag("ready_for_scope_commit")};
  // Each check key is a prerequisite's name with _status added. Renaming a prerequisite without
  // its check would leave the check pointing at a key that no prerequisite supplies.
  s.checks = {
      finalVerificationClosed(
          "Era69-Era72 final PASS or COMPLETE evidence is required before approval UX can be marked ready"),
      {"prepare_status",
       {kPass},
       "BLOCKED_PENDING_ERA73_PREPARE_PASS",
       "Era73 prepare PASS evidence is required before approval UX can be marked ready"},
      {"approval_verification_status",
       {kPass},
       "BLOCKED_PENDING_OPERATOR_APPROVAL",
       "Operator approval, guardian validation, quorum, rollback, revocation, emergency freeze, approve, execute, and "
       "commit evidence must verify before scope commit"},
  };
  // Must stay the word that makeRun's approve_status check accepts. With kPass here, a fully
  // approved package would still leave the run stage at BLOCKED_PENDING_ERA74_APPROVAL.
  s.readyWord = kReadyForScopeCommit;
  s.commands = canaryCommands;
  s.reportTitle = "Tavrin Era74 tavrinctl Canary Approve";
  s.reportKeys = {"era69_era72_status",           "era69_era72_evidence",
                  "prepare_status",               "prepare_evidence",
                  "approval_verification_status", "approval_verification_evidence",
                  "ready_for_scope_commit"};
  // The second string is the key of the field declared above, so the nine names appear under this
  // heading. It is left out of reportKeys, which holds the single-value entries.
  s.sections = {{"Required Fields", "required_fields"}};
  return s;
}

// Prepares the live runner without starting it. The stage only gathers evidence that approval,
// mTLS material and ready gate are in order, and records the command to be used afterwards.
Stage makeRun() {
  Stage s;
  s.schema = "tavrin.era73_era76.tavrinctl_canary_run.v1";
  stagegate::nameFiles(s, "era75-tavrinctl-canary-run");
  s.checklist = {"ERA75_TAVRINCTL_CANARY_RUN_CHECKLIST.md",
                 "Era75 Canary Run Checklist",
                 {"status", "approve_status", "mtls_preflight_status", "ready_gate_status"},
                 {"Confirm approved scope exists and is SHA verified.", "Confirm mTLS preflight is PASS.",
                  "Confirm ready gate is PASS.",
                  "Confirm live read-only runner command is executed only after explicit operator approval.",
                  "Confirm no writes, no automatic admission, no public exposure, no bridge control-mode, and no AI "
                  "direct mutation."}};
  // Four prerequisites for four checks, in the same order. The first uses the settled root, the
  // other three the root as given.
  s.prerequisites = {era69Era72Prerequisite(), approveReport(), mtlsPreflightReport(), readyGateReport()};
  // Takes the same constant as the era75_live_canary_runner step in canaryCommands, so the command
  // in the report and the one in the command list cannot drift apart.
  s.fields = {stagegate::readyFlag("ready_for_live_runner"),
              stagegate::constant("live_runner_command", kLiveRunnerCommand)};
  // approve_status is the odd one out: it wants kReadyForScopeCommit, so an approve report saying
  // PASS does not meet it. The two checks after it want exactly PASS, and COMPLETE counts only for
  // the final verification.
  s.checks = {
      finalVerificationClosed(
          "Era69-Era72 final PASS or COMPLETE evidence is required before canary run UX can be marked ready"),
      {"approve_status",
       {kReadyForScopeCommit},
       "BLOCKED_PENDING_ERA74_APPROVAL",
       "Era74 approval UX must be READY_FOR_SCOPE_COMMIT before live runner can be prepared"},
      {"mtls_preflight_status",
       {kPass},
       "BLOCKED_PENDING_MTLS_PREFLIGHT",
       "mTLS material preflight PASS evidence is required before live runner can be prepared"},
      {"ready_gate_status",
       {kPass},
       "BLOCKED_PENDING_READY_GATE",
       "ready-gate PASS evidence is required before live runner can be prepared"},
  };
  // makeCloseout's run_status check accepts this word and no other, so the two must change
  // together.
  s.readyWord = kReadyForLiveRunner;
  s.commands = canaryCommands;
  s.reportTitle = "Tavrin Era75 tavrinctl Canary Run";
  s.reportKeys = {"era69_era72_status",    "era69_era72_evidence",    "approve_status",
                  "approve_evidence",      "mtls_preflight_status",   "mtls_preflight_evidence",
                  "ready_gate_status",     "ready_gate_evidence",     "ready_for_live_runner",
                  "live_runner_command"};
  return s;
}

// Closes the chain after the live run: reads the run report, the live canary execution and,
// through the plan's own reader, the final verification run again as the closeout verifier.
Stage makeCloseout() {
  Stage s;
  s.schema = "tavrin.era73_era76.tavrinctl_canary_closeout.v1";
  stagegate::nameFiles(s, "era76-tavrinctl-canary-closeout");
  s.checklist = {"ERA76_TAVRINCTL_CANARY_CLOSEOUT_CHECKLIST.md",
                 "Era76 Canary Closeout Checklist",
                 {"status", "run_status", "live_canary_status", "final_verifier_status"},
                 {"Confirm live canary PASS evidence.", "Confirm final verifier PASS or COMPLETE evidence.",
                  "Confirm connection logs are present and SHA covered.",
                  "Confirm SHA256SUMS verification before closeout.",
                  "Confirm no writes, no automatic admission, no public exposure, no bridge control-mode, and no AI "
                  "direct mutation."}};
  // Returned by value, so the new name below stays local and the other stages keep reading the
  // same report as era69_era72.
  Prerequisite finalVerifier = era69Era72Prerequisite();
  // Gives the keys final_verifier_status and final_verifier_evidence that the check, checklist and
  // report of this stage use. Directory pattern, report name and root rule stay those of the
  // original.
  finalVerifier.name = "final_verifier";
  // All three start from the settled root, unlike most of what approve and run read.
  s.prerequisites = {runReport(), liveCanaryReport(), finalVerifier};
  s.fields = {stagegate::readyFlag("closeout_ready")};
  // The first word names PASS although the run report must say READY_FOR_LIVE_RUNNER.
  s.checks = {
      {"run_status",
       {kReadyForLiveRunner},
       "BLOCKED_PENDING_ERA75_RUN_PASS",
       "Era75 run-freeze readiness must be READY_FOR_LIVE_RUNNER before closeout can proceed"},
      {"live_canary_status",
       {kPass},
       "BLOCKED_PENDING_LIVE_CANARY_PASS",
       "live read-only canary PASS evidence is required before closeout can proceed"},
      {"final_verifier_status",
       {kPass, kComplete},
       "BLOCKED_PENDING_FINAL_VERIFIER_PASS",
       "Era69-Era72 final verifier PASS or COMPLETE evidence is required before closeout can pass"},
  };
  // The chain ends on PASS again, after two stages whose ready words name the next action instead.
  s.readyWord = kPass;
  s.commands = canaryCommands;
  s.reportTitle = "Tavrin Era76 tavrinctl Canary Closeout";
  // The order runs as the checks do, each status followed by its evidence, with the stage's own
  // flag last.
  s.reportKeys = {"run_status",         "run_evidence",           "live_canary_status", "live_canary_evidence",
                  "final_verifier_status", "final_verifier_evidence", "closeout_ready"};
  return s;
}

}  // namespace

// Ten steps in stage order. The six of eras 74 and 75 require operator approval, the four of eras
// 73 and 76 do not, and the live runner alone requires the network. Names in angle brackets, such
// as the certificate paths, are left in the text for the operator to replace, as nothing here
// fills them in.
std::vector<CommandStep> canaryCommands() {
  return {
      step("era73_tavrinctl_prepare", 73, "tavrinctl canary prepare-freeze --root .", false, false),
      step("era73_prepare_candidate_scope", 73,
           "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-scope-package.ps1", false, false),
      step("era74_tavrinctl_approve", 74, "tavrinctl canary approve-freeze --root .", true, false),
      step("era74_operator_approve_scope", 74,
           "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-operator-scope-approval-package.ps1 "
           "-Approve -ExecuteSwitch -CommitApprovedScope",
           true, false),
      step("era75_tavrinctl_run", 75, "tavrinctl canary run-freeze --root .", true, false),
      step("era75_mtls_material_preflight", 75,
           "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-mtls-material-preflight.ps1 "
           "-ClientCertPath <client.crt> -ClientKeyPath <client.key> -CaCertPath <ca.crt>",
           true, false),
      step("era75_live_canary_ready_gate", 75,
           "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-live-canary-ready-gate.ps1", true,
           false),
      step("era75_live_canary_runner", 75, kLiveRunnerCommand, true, true),
      step("era76_tavrinctl_closeout", 76, "tavrinctl canary closeout-freeze --root .", false, false),
      step("era76_closeout_verifier", 76,
           "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-era72-final-verifier.ps1", false,
           false),
  };
}

// Compares whole words exactly, without trimming or folding case, so a status with extra text
// around it does not count as closed.
bool isEra69Era72Closed(std::string_view word) { return word == kPass || word == kComplete; }

// Starts from the settled root even when approve or run use it, although their other readers take
// the root as given. makeCloseout reuses it under another name.
Prerequisite era69Era72Prerequisite() {
  return report("era69_era72", "era69-era72-final-verifier-*", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md",
                RootUse::Settled);
}

// This reader and the seven after it use the same descriptions as the stages, so a status asked
// for directly and one read during a build follow the same pattern, file name and root rule. They
// report the word found; deciding whether it is good enough stays with the checks or
// isEra69Era72Closed.
evidencekit::ReportStatus latestEra69Era72Status(std::string_view root) {
  return stagegate::readPrerequisite(era69Era72Prerequisite(), root);
}
evidencekit::ReportStatus latestEra73PrepareStatus(std::string_view root) {
  return stagegate::readPrerequisite(prepareReport(), root);
}
evidencekit::ReportStatus latestEra69ApprovalVerifyStatus(std::string_view root) {
  return stagegate::readPrerequisite(approvalVerifyReport(), root);
}
// A good result here is kReadyForScopeCommit, so a caller that tests for PASS would misread an
// approved package.
evidencekit::ReportStatus latestEra74ApproveStatus(std::string_view root) {
  return stagegate::readPrerequisite(approveReport(), root);
}
evidencekit::ReportStatus latestEra69MTLSPreflightStatus(std::string_view root) {
  return stagegate::readPrerequisite(mtlsPreflightReport(), root);
}
evidencekit::ReportStatus latestEra69ReadyGateStatus(std::string_view root) {
  return stagegate::readPrerequisite(readyGateReport(), root);
}
evidencekit::ReportStatus latestEra75RunStatus(std::string_view root) {
  return stagegate::readPrerequisite(runReport(), root);
}
evidencekit::ReportStatus latestEra71LiveCanaryStatus(std::string_view root) {
  return stagegate::readPrerequisite(liveCanaryReport(), root);
}

// Each of the five accessors builds its stage on the first call and returns that one object from
// then on. References stay valid until the program ends, and the stage is const because every
// later build and render relies on it.
const Stage& planStage() {
  static const Stage s = makePlan();
  return s;
}
const Stage& prepareStage() {
  static const Stage s = makePrepare();
  return s;
}
const Stage& approveStage() {
  static const Stage s = makeApprove();
  return s;
}
const Stage& runStage() {
  static const Stage s = makeRun();
  return s;
}
const Stage& closeoutStage() {
  static const Stage s = makeCloseout();
  return s;
}

// Each build function differs from its neighbours only in the stage it passes. The caller supplies
// the time, so the moment of creation is not chosen here.
Plan BuildPlan(std::string_view root, const timeutil::Time& now) { return stagegate::build(planStage(), root, now); }
PreparePackage BuildPreparePackage(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(prepareStage(), root, now);
}
ApprovePackage BuildApprovePackage(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(approveStage(), root, now);
}
RunPackage BuildRunPackage(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(runStage(), root, now);
}
CloseoutPackage BuildCloseoutPackage(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(closeoutStage(), root, now);
}

// Freezes the plan, the one stage whose functions carry no stage name. The five freeze functions
// report failure through the returned Error and the result through out, so test the Error before
// using out.
Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out) {
  return stagegate::freeze(planStage(), root, output, now, out);
}
Error FreezePrepare(std::string_view root, std::string_view output, const timeutil::Time& now,
                    PrepareFreezeResult& out) {
  return stagegate::freeze(prepareStage(), root, output, now, out);
}
Error FreezeApprove(std::string_view root, std::string_view output, const timeutil::Time& now,
                    ApproveFreezeResult& out) {
  return stagegate::freeze(approveStage(), root, output, now, out);
}
Error FreezeRun(std::string_view root, std::string_view output, const timeutil::Time& now, RunFreezeResult& out) {
  return stagegate::freeze(runStage(), root, output, now, out);
}
Error FreezeCloseout(std::string_view root, std::string_view output, const timeutil::Time& now,
                     CloseoutFreezeResult& out) {
  return stagegate::freeze(closeoutStage(), root, output, now, out);
}

// A record has to be rendered with the stage that built it, because the report keys name that
// stage's fields. The plan has no checklist and so, unlike the other four, no checklist function.
std::string renderReport(const Plan& plan) { return stagegate::renderReport(planStage(), plan); }
std::string renderPrepareReport(const PreparePackage& r) { return stagegate::renderReport(prepareStage(), r); }
std::string renderPrepareChecklist(const PreparePackage& r) { return stagegate::renderChecklist(prepareStage(), r); }
std::string renderApproveReport(const ApprovePackage& r) { return stagegate::renderReport(approveStage(), r); }
std::string renderApproveChecklist(const ApprovePackage& r) { return stagegate::renderChecklist(approveStage(), r); }
std::string renderRunReport(const RunPackage& r) { return stagegate::renderReport(runStage(), r); }
std::string renderRunChecklist(const RunPackage& r) { return stagegate::renderChecklist(runStage(), r); }
std::string renderCloseoutReport(const CloseoutPackage& r) { return stagegate::renderReport(closeoutStage(), r); }
std::string renderCloseoutChecklist(const CloseoutPackage& r) {
  return stagegate::renderChecklist(closeoutStage(), r);
}

// Needs no record, only the stage and the creation time as text. Pass the time of the package it
// accompanies, since nothing here compares the two.
std::string connectionLog(std::string_view createdUTC) { return stagegate::connectionLog(planStage(), createdUTC); }
std::string prepareConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(prepareStage(), createdUTC);
}
std::string approveConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(approveStage(), createdUTC);
}
std::string runConnectionLog(std::string_view createdUTC) { return stagegate::connectionLog(runStage(), createdUTC); }
std::string closeoutConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(closeoutStage(), createdUTC);
}

}  // namespace canaryux

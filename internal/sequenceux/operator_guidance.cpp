/*
 * Turns the approval verification, the ready gate and the canonical scope file into one
 * recommended move, then widens that into a status record. The Build functions settle root and
 * time, nextStepFrom picks the move, and BuildOperatorStatus copies that choice and adds the
 * newest fill and gate reports, the handoff and audit words and the list of commands. Commands are
 * handled as text and are not run here. The toJSON methods name the keys and the stage layouts
 * name them again for the report, so both have to be changed together.
 */
#include "internal/sequenceux/operator_guidance.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/handoff.h"
#include "internal/sequenceux/helpers.h"
#include "internal/sequenceux/sequence_audit.h"

namespace sequenceux {

namespace {

constexpr const char* kLiveRunnerScript = ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1";
// The root in this command is a fixed dot, not the root being evaluated, so it fits a shell whose
// current directory is that root.
constexpr const char* kHandoffCommand = ".\\tools\\tavrinctl.exe sequence era69-88-handoff-freeze --root .";
constexpr const char* kFillPattern =
    "deploy-logs/era69-operator-approval-inputs-fill-*/ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md";
constexpr const char* kReadyGatePattern =
    "deploy-logs/era69-live-canary-ready-gate*/ERA69_LIVE_CANARY_READY_GATE_REPORT.md";

}  // namespace

jsonx::Value OperatorNextStep::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("pending_inputs_file", pendingInputsFile);
  v.add("pending_inputs_sha256", pendingInputsSHA256);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("candidate_scope_ok", candidateScopeOK);
  v.add("canonical_scope_path", canonicalScopePath);
  v.add("canonical_scope_status", canonicalScopeStatus);
  v.add("canonical_scope_present", canonicalScopePresent);
  v.add("verify_status", verifyStatus);
  v.add("ready_for_apply", readyForApply);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("next_action", nextAction);
  v.add("next_command", nextCommand);
  v.add("verify_command", verifyCommand);
  v.add("apply_command", applyCommand);
  v.add("ready_gate_command", readyGateCommand);
  boundaries.addTo(v);
  // An empty list does not tell the cases apart, since a ready apply with a canonical scope
  // present can have no findings either. The separate flag therefore decides between null and [].
  v.add("findings", findingsNull ? jsonx::Value() : jsonx::Value::strings(findings));
  return v;
}

// Expects a settled root and time, and a verification and gate evaluated over that same root. It
// reads the canonical scope itself and, in the last branch, looks up the candidate digest; results
// from another root would yield a move that does not fit these files.
OperatorNextStep nextStepFrom(std::string_view root, const timeutil::Time& now, const OperatorApprovalVerify& verify,
                              const ReadyGate& gate) {
  OperatorNextStep n;
  n.root = std::string(root);
  n.createdUTC = createdUTC(now);
  n.verifyCommand = commands::kOperatorApprovalVerify;
  n.applyCommand = commands::kOperatorApprovalApplyNative;
  n.readyGateCommand = commands::kReadyGateNative;
  const std::string canonical = canonicalScopePath(root);
  const ScopeFileReview scope = reviewScopeFile(canonical, true);
  n.pendingInputsFile = verify.inputsFile;
  n.pendingInputsSHA256 = verify.inputsSHA256;
  n.candidateScopeStatus = verify.candidateScopeStatus;
  n.candidateScopeOK = verify.candidateScopeOK;
  n.canonicalScopePath = trimRoot(root, canonical);
  n.canonicalScopeStatus = scope.word;
  n.canonicalScopePresent = scope.present;
  n.verifyStatus = verify.status;
  n.readyForApply = verify.readyForApply;
  n.readyForLiveRunner = gate.readyForLiveRunner;
  n.findings = verify.findings;
  // The gate is asked first, so a passing gate wins even when the pending inputs are missing or
  // incomplete. The verification's own status and readyForApply stay in the record as they were.
  if (gate.readyForLiveRunner) {
    n.status = words::kReadyForLiveReadonlyRunner;
    n.nextAction =
        "Ready-gate is PASS; execute the approved Era69 live read-only runner only under the existing operator scope.";
    n.nextCommand = kLiveRunnerScript;
    // The verification may have complained about inputs that no longer decide anything, for
    // example a missing inputs file; a ready status must not list them.
    n.findings.clear();
    n.findingsNull = true;
  } else if (verify.readyForApply) {
    n.status = words::kReadyForVerifyGatedApply;
    n.nextAction =
        "Run the verify-gated apply to write canonical operator-approved scope and refresh ready-gate evidence.";
    n.nextCommand = n.applyCommand;
    // Only absence is reported. A canonical file that exists without being approved adds no
    // finding, and the apply is the next move either way.
    if (!n.canonicalScopePresent) n.findings.push_back("canonical operator-approved scope missing");
  } else {
    // No status is set in this branch: the blocked word that the record starts with stays.
    n.nextAction =
        "Run the explicit approval inputs fill command with real operator IDs and approval switches; it updates only "
        "the stable pending JSON and freezes local evidence.";
    // Without a candidate scope the digest in this command is a placeholder, which the operator
    // has to replace.
    n.nextCommand = inputsFillCommand(candidateScopeSHAForCommand(root), Backslashes::One);
  }
  return n;
}

OperatorNextStep BuildOperatorNextStep(std::string_view rootText, std::string_view inputsFile,
                                       const timeutil::Time& now) {
  const std::string root = settleRoot(rootText);
  // One settled time serves the verification, the gate and the record, so a zero time does not
  // lead to several clock readings.
  const timeutil::Time t = settleTime(now);
  return nextStepFrom(root, t, buildOperatorApprovalVerify(root, inputsFile, t), BuildReadyGate(root, t));
}

// The stage is built at the first call and lives until the program ends, so the returned reference
// stays valid. C++ runs that construction once even when several threads call at the same time.
const evidencekit::Stage<OperatorNextStep, std::string>& operatorNextStepStage() {
  static const evidencekit::Stage<OperatorNextStep, std::string> stage{
      {"era69-operator-next-step",
       "Tavrin Era69 Operator Next Step",
       {{"Inputs", {"pending_inputs_file", "pending_inputs_sha256", "verify_status", "ready_for_apply"}},
        {"Scope State",
         {"candidate_scope_status", "candidate_scope_ok", "canonical_scope_path", "canonical_scope_status",
          "canonical_scope_present", "ready_for_live_runner"}},
        {"Next Action", {"next_action", "next_command", "verify_command", "apply_command", "ready_gate_command"}},
        OperatorNextStep{}.boundaries.section()}},
      [](std::string_view root, const timeutil::Time& now, const std::string& inputsFile) {
        return BuildOperatorNextStep(root, inputsFile, now);
      }};
  return stage;
}

jsonx::Value OperatorStatus::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("pending_inputs_file", pendingInputsFile);
  v.add("pending_inputs_sha256", pendingInputsSHA256);
  v.add("verify_status", verifyStatus);
  v.add("ready_for_apply", readyForApply);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("candidate_scope_ok", candidateScopeOK);
  v.add("canonical_scope_path", canonicalScopePath);
  v.add("canonical_scope_status", canonicalScopeStatus);
  v.add("canonical_scope_present", canonicalScopePresent);
  // A blank value drops the key, so readers of the JSON must treat these three as optional. The
  // gate's status word is written in any case.
  addUnlessEmpty(v, "latest_fill_evidence", latestFillEvidence);
  addUnlessEmpty(v, "latest_fill_status", latestFillStatus);
  addUnlessEmpty(v, "ready_gate_evidence", readyGateEvidence);
  v.add("ready_gate_status", readyGateStatus);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("handoff_status", handoffStatus);
  v.add("audit_status", auditStatus);
  v.add("next_action", nextAction);
  v.add("next_command", nextCommand);
  v.add("fill_command", fillCommand);
  v.add("verify_command", verifyCommand);
  v.add("apply_command", applyCommand);
  v.add("ready_gate_command", readyGateCommand);
  v.add("handoff_command", handoffCommand);
  v.add("live_runner_command", liveRunnerCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

OperatorStatus BuildOperatorStatus(std::string_view rootText, std::string_view inputsFile, const timeutil::Time& now) {
  const std::string root = settleRoot(rootText);
  const timeutil::Time t = settleTime(now);
  const OperatorApprovalVerify verify = buildOperatorApprovalVerify(root, inputsFile, t);
  const ReadyGate gate = BuildReadyGate(root, t);
  const OperatorNextStep next = nextStepFrom(root, t, verify, gate);

  OperatorStatus s;
  s.root = root;
  s.createdUTC = createdUTC(t);
  s.status = next.status;
  s.pendingInputsFile = verify.inputsFile;
  s.pendingInputsSHA256 = verify.inputsSHA256;
  s.verifyStatus = verify.status;
  s.readyForApply = verify.readyForApply;
  s.candidateScopeStatus = verify.candidateScopeStatus;
  s.candidateScopeOK = verify.candidateScopeOK;
  s.canonicalScopePath = next.canonicalScopePath;
  s.canonicalScopeStatus = next.canonicalScopeStatus;
  s.canonicalScopePresent = next.canonicalScopePresent;

  const std::string fill = evidencekit::newestByTimeMatch(root, kFillPattern);
  s.latestFillEvidence = trimRoot(root, fill);
  // The word is read only if a report was found and the manifest in its directory verifies;
  // otherwise it stays blank. The blank test comes first because without a report there is no
  // directory to check.
  if (!fill.empty() && evidencekit::sumsBooleanCheck(platform::dirName(fill))) s.latestFillStatus = readStatus(fill);
  // Path and word have different sources: the path is the newest report on disk, the word is the
  // gate as evaluated now. An old PASS report over a tree that fails today gives that path next to
  // BLOCKED.
  s.readyGateEvidence = trimRoot(root, evidencekit::newestByTimeMatch(root, kReadyGatePattern));
  s.readyGateStatus = gate.status;
  s.readyForLiveRunner = gate.readyForLiveRunner;
  // The handoff and the audit are given just the root and the time, so unlike the next step they
  // do not receive the verification and gate from above.
  s.handoffStatus = BuildHandoff(root, t).status;
  s.auditStatus = BuildAudit(root, t).status;
  s.nextAction = next.nextAction;
  s.nextCommand = next.nextCommand;
  // Filled in whatever the next step is. In the blocked case nextCommand comes from the same call.
  s.fillCommand = inputsFillCommand(candidateScopeSHAForCommand(root), Backslashes::One);
  s.verifyCommand = commands::kOperatorApprovalVerify;
  s.applyCommand = commands::kOperatorApprovalApplyNative;
  s.readyGateCommand = commands::kReadyGateNative;
  s.handoffCommand = kHandoffCommand;
  s.liveRunnerCommand = kLiveRunnerScript;
  // The null flag is not carried over: a step that is ready for the live runner hands on its
  // cleared list, and the status writes [].
  s.findings = next.findings;
  return s;
}

const evidencekit::Stage<OperatorStatus, std::string>& operatorStatusStage() {
  // The layout also names the three keys that toJSON may omit. The report prints their lines with
  // a blank value, so its shape is the same on an empty tree.
  static const evidencekit::Stage<OperatorStatus, std::string> stage{
      {"era69-operator-status",
       "Tavrin Era69 Operator Status",
       {{"Approval Inputs",
         {"pending_inputs_file", "pending_inputs_sha256", "verify_status", "ready_for_apply", "latest_fill_status",
          "latest_fill_evidence"}},
        {"Scope State",
         {"candidate_scope_status", "candidate_scope_ok", "canonical_scope_path", "canonical_scope_status",
          "canonical_scope_present"}},
        {"Gate State",
         {"ready_gate_status", "ready_gate_evidence", "ready_for_live_runner", "handoff_status", "audit_status"}},
        {"Next Action", {"next_action", "next_command"}},
        {"Commands",
         {"fill_command", "verify_command", "apply_command", "ready_gate_command", "handoff_command",
          "live_runner_command"}},
        OperatorStatus{}.boundaries.section()}},
      [](std::string_view root, const timeutil::Time& now, const std::string& inputsFile) {
        return BuildOperatorStatus(root, inputsFile, now);
      }};
  return stage;
}

}  // namespace sequenceux

/*
 * Finds the newest report of each of four approval steps, judges it by its status word and its
 * manifest, and settles which command comes next. The builder sets the commands first, then the
 * evidence, then a handful of checks. Readiness, the next command and the findings all derive from
 * those checks, so they cannot disagree. The record is turned into keyed JSON values, and the
 * stage's layout picks its report lines from those keys by name.
 */
#include "internal/sequenceux/approval_lifecycle.h"

#include "internal/evidencekit/choosers.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"

namespace sequenceux {

namespace {

// The live runner as the lifecycle names it: the script alone, without its options.
constexpr const char* kLiveRunnerScript = ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1";

constexpr const char* kFillPattern =
    "deploy-logs/era69-operator-approval-inputs-fill-*/ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md";
constexpr const char* kVerifyPattern =
    "deploy-logs/era69-operator-approval-verify-*/ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md";
constexpr const char* kApplyPattern =
    "deploy-logs/era69-operator-approval-apply-*/ERA69_OPERATOR_APPROVAL_APPLY_REPORT.md";
// This pattern has no hyphen before its star, unlike the three above, so a directory such as
// "era69-live-canary-ready-gate1" matches too.
constexpr const char* kReadyGatePattern =
    "deploy-logs/era69-live-canary-ready-gate*/ERA69_LIVE_CANARY_READY_GATE_REPORT.md";

// The newest report of a step, judged: its path relative to the root, its word and whether
// its directory's manifest verifies. The full path is handed back for further reading.
std::string judge(const std::string& root, const char* pattern, std::string& evidence, std::string& status,
                  bool& sha256OK) {
  const std::string report = evidencekit::newestByTimeMatch(root, pattern);
  // The word is not always the report's own: a report that says PASS but whose manifest fails is
  // judged SHA256_FAIL, and an absent one MISSING.
  const evidencekit::EvidenceStatus st = evidenceStatus(report);
  evidence = trimRoot(root, report);
  status = st.word;
  sha256OK = st.manifestVerified;
  return report;
}

}  // namespace

// The key names are shared with the layout in approvalLifecycleStage, which looks values up by
// them, so a key renamed here must be renamed there as well. The findings become null, not an
// empty list, when there are none.
jsonx::Value ApprovalLifecycle::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("fill_evidence", fillEvidence);
  v.add("fill_status", fillStatus);
  v.add("fill_sha256_ok", fillSHA256OK);
  v.add("verify_evidence", verifyEvidence);
  v.add("verify_status", verifyStatus);
  v.add("verify_sha256_ok", verifySHA256OK);
  v.add("apply_evidence", applyEvidence);
  v.add("apply_status", applyStatus);
  v.add("apply_sha256_ok", applySHA256OK);
  v.add("apply_preview_status", applyPreviewStatus);
  v.add("apply_preview_scope_written", applyPreviewScopeWritten);
  v.add("ready_gate_evidence", readyGateEvidence);
  v.add("ready_gate_status", readyGateStatus);
  v.add("ready_gate_sha256_ok", readyGateSHA256OK);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("next_command", nextCommand);
  v.add("fill_command", fillCommand);
  v.add("verify_command", verifyCommand);
  v.add("apply_command", applyCommand);
  v.add("ready_gate_command", readyGateCommand);
  v.add("live_runner_command", liveRunnerCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

ApprovalLifecycle BuildApprovalLifecycle(std::string_view rootText, const timeutil::Time& now) {
  ApprovalLifecycle l;
  l.root = settleRoot(rootText);
  l.createdUTC = createdUTC(settleTime(now));
  // With no readable candidate scope the command carries the placeholder <sha256>; otherwise it
  // carries the candidate's digest, so the operator approves those exact bytes.
  l.fillCommand = inputsFillCommand(candidateScopeSHAForCommand(l.root), Backslashes::One);
  l.verifyCommand = commands::kOperatorApprovalVerify;
  l.applyCommand = commands::kOperatorApprovalApplyNative;
  l.readyGateCommand = commands::kReadyGateNative;
  l.liveRunnerCommand = kLiveRunnerScript;

  judge(l.root, kFillPattern, l.fillEvidence, l.fillStatus, l.fillSHA256OK);
  judge(l.root, kVerifyPattern, l.verifyEvidence, l.verifyStatus, l.verifySHA256OK);
  // Only the apply report's full path is kept, because two more fields are read from its body
  // below.
  const std::string apply = judge(l.root, kApplyPattern, l.applyEvidence, l.applyStatus, l.applySHA256OK);
  judge(l.root, kReadyGatePattern, l.readyGateEvidence, l.readyGateStatus, l.readyGateSHA256OK);

  // MISSING stands when there is no apply report or its manifest fails; UNKNOWN means a verified
  // report that has no preview_status. The body is not read before the manifest has verified, so
  // unverified text cannot satisfy the preview check.
  l.applyPreviewStatus = evidencekit::kMissing;
  if (!apply.empty() && l.applySHA256OK) {
    l.applyPreviewStatus = readReportField(apply, "preview_status");
    if (l.applyPreviewStatus.empty()) l.applyPreviewStatus = evidencekit::kUnknown;
    // Only the exact text "true" counts; an absent field or another spelling leaves the scope as
    // not written.
    l.applyPreviewScopeWritten = readReportField(apply, "preview_scope_written") == "true";
  }

  const bool fillOK = l.fillSHA256OK && (l.fillStatus == words::kReadyForVerifyGatedApply || l.fillStatus == words::kPass);
  const bool verifyOK = l.verifySHA256OK && l.verifyStatus == words::kPass;
  const bool previewOK = l.applyPreviewStatus == words::kReadyForOperatorScopeCommit && l.applyPreviewScopeWritten;
  // The preview is part of the apply check, so an apply report that says PASS with an unwritten
  // preview scope fails both. The findings then hold "apply=PASS" beside the apply_preview entry,
  // and the next command is the apply again.
  const bool applyOK = l.applySHA256OK && l.applyStatus == words::kPass && previewOK;
  const bool gateOK = l.readyGateSHA256OK && l.readyGateStatus == words::kPass;

  l.readyForLiveRunner = fillOK && verifyOK && applyOK && gateOK;
  // The order of the branches is the order of the steps, so the earliest failing one wins even if
  // later ones pass. The status needs no assignment in the other branches, since the record starts
  // out as blocked.
  if (l.readyForLiveRunner) {
    l.status = ApprovalLifecycle::kReadyWord;
    l.nextCommand = l.liveRunnerCommand;
  } else if (!fillOK) {
    l.nextCommand = l.fillCommand;
  } else if (!verifyOK) {
    l.nextCommand = l.verifyCommand;
  } else if (!applyOK) {
    l.nextCommand = l.applyCommand;
  } else {
    l.nextCommand = l.readyGateCommand;
  }

  const struct {
    bool holds;
    const char* name;
    // A reference into the record, not a copy, so the table must not outlive it.
    const std::string& word;
  } checks[] = {
      {fillOK, "fill", l.fillStatus},
      {verifyOK, "verify", l.verifyStatus},
      {applyOK, "apply", l.applyStatus},
      {previewOK, "apply_preview", l.applyPreviewStatus},
      {gateOK, "ready_gate", l.readyGateStatus},
  };
  // Unlike the next command, this lists every failing check. A missing verify beside a failing
  // gate gives two findings but names only the verify command.
  for (const auto& c : checks)
    if (!c.holds) l.findings.push_back(std::string(c.name) + "=" + c.word);
  return l;
}

const evidencekit::Stage<ApprovalLifecycle>& approvalLifecycleStage() {
  // Built once, on the first call, and shared afterwards. The boundaries of a default record are
  // enough here because the section takes only their key names.
  static const evidencekit::Stage<ApprovalLifecycle> stage{
      {"era69-operator-approval-lifecycle",
       "Tavrin Era69 Operator Approval Lifecycle",
       {{"Evidence Chain",
         {"fill_status", "fill_sha256_ok", "fill_evidence", "verify_status", "verify_sha256_ok", "verify_evidence",
          "apply_status", "apply_sha256_ok", "apply_preview_status", "apply_preview_scope_written", "apply_evidence",
          "ready_gate_status", "ready_gate_sha256_ok", "ready_gate_evidence"}},
        {"Decision", {"ready_for_live_runner", "next_command"}},
        {"Commands", {"fill_command", "verify_command", "apply_command", "ready_gate_command", "live_runner_command"}},
        ApprovalLifecycle{}.boundaries.section()}},
      BuildApprovalLifecycle};
  return stage;
}

Error FreezeApprovalLifecycle(std::string_view root, std::string_view output, const timeutil::Time& now,
                              evidencekit::FreezeResult<ApprovalLifecycle>& out) {
  return evidencekit::freeze(approvalLifecycleStage(), root, output, now, out);
}

}  // namespace sequenceux

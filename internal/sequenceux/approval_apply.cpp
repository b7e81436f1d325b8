/*
 * Carries an operator's approval through six steps in a fixed order: verify, scope preview, scope
 * approval, ready gate, handoff and audit. Each step freezes its own evidence, and apply folds the
 * statuses, evidence paths and findings into one record, which is itself frozen as a stage. A step
 * that merely blocks leaves the later reporting steps to run, while one that fails before the
 * scope is written ends the run through stoppedBy. Once the canonical scope is on disk, later
 * failures become findings, so that the run can still report the change it made.
 */
#include "internal/sequenceux/approval_apply.h"

#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/sequenceux/handoff.h"
#include "internal/sequenceux/ready_gate.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/sequenceux/scope_preview.h"
#include "internal/sequenceux/sequence_audit.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

// Recorded in place of a step's own status, so that a step that was not run can be told from one
// that ran and blocked.
constexpr const char* kSkippedVerifyNotPass = "SKIPPED_VERIFY_NOT_PASS";
constexpr const char* kSkippedPreviewNotReady = "SKIPPED_PREVIEW_NOT_READY";

// from must be another vector than to: inserting a vector's own range into itself is undefined.
void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// No line here assigns the ready status: a run that meets no block keeps the status its record was
// constructed with. The tests against kReadyWord further down rely on that.
OperatorApprovalApply apply(std::string_view root, const timeutil::Time& now, const std::string& inputsFile) {
  OperatorApprovalApply a;
  a.createdUTC = createdUTC(now);
  a.root = std::string(root);
  // The record shows the resolved path relative to the root, while the steps below are handed
  // inputsFile as the caller gave it.
  a.inputsFile = trimRoot(root, resolveOperatorApprovalInputsPath(root, inputsFile));
  auto evidence = [&root](const evidencekit::FreezePaths& p) { return trimRoot(root, p.reportPath); };
  // A step that could not write stops the run before its act: the steps after it are not run.
  auto stop = [&a](std::string finding) {
    // The finding is copied into the list before it is moved into stoppedBy; the other way round
    // the list would get a moved-from string.
    a.findings.push_back(finding);
    a.stoppedBy = std::move(finding);
    return a;
  };

  // Verify.
  evidencekit::FreezeResult<OperatorApprovalVerify> verify;
  if (Error e = evidencekit::freeze(approvalVerifyStage(), root, "", now, verify, inputsFile)) {
    a.status = "BLOCKED_OPERATOR_VERIFY_ERROR";
    return stop("operator_verify_error=" + e.text());
  } else {
    a.verifyEvidence = evidence(verify.paths);
    a.verifyStatus = verify.record.status;
    a.verifyReadyForApply = verify.record.readyForApply;
    // A verify that ran but did not pass is no stop. Preview and approval are marked as skipped,
    // which also keeps the approval block below from being entered, and the run goes on to the
    // gate, handoff and audit.
    if (a.verifyStatus != OperatorApprovalVerify::kReadyWord) {
      a.status = "BLOCKED_OPERATOR_APPROVAL";
      a.previewStatus = a.approvalStatus = kSkippedVerifyNotPass;
      append(a.findings, verify.record.findings);
    }
  }

  // Preview, only after a passing verify.
  if (a.verifyStatus == OperatorApprovalVerify::kReadyWord) {
    evidencekit::FreezeResult<OperatorScopePreview> preview;
    if (Error e = evidencekit::freeze(scopePreviewStage(), root, "", now, preview, inputsFile)) {
      a.status = "BLOCKED_OPERATOR_SCOPE_PREVIEW_ERROR";
      a.previewStatus = "ERROR";
      return stop("operator_scope_preview_error=" + e.text());
    } else {
      a.previewEvidence = evidence(preview.paths);
      a.previewStatus = preview.record.status;
      a.previewScopeWritten = preview.record.previewScopeWritten;
      a.previewScopeSHA256 = preview.record.previewScopeSHA256;
      // The freeze succeeded here, yet the preview reports that its scope could not be written.
      // This has to be tested before the general check below, which would treat it as an ordinary
      // block and let the run go on.
      if (a.previewStatus == words::kBlockedPreviewWriteFailed) {
        a.status = "BLOCKED_OPERATOR_SCOPE_PREVIEW_ERROR";
        return stop("operator_scope_preview_error=preview_scope_write_failed");
      }
      if (a.previewStatus != OperatorScopePreview::kReadyWord) {
        a.status = "BLOCKED_OPERATOR_SCOPE_PREVIEW";
        a.approvalStatus = kSkippedPreviewNotReady;
        append(a.findings, preview.record.findings);
      }
    }
  }

  // Approval, only after a preview that is ready for the commit.
  if (a.previewStatus == OperatorScopePreview::kReadyWord) {
    OperatorScopeApprovalInput input;
    // The approval step takes the loaded input, not the file name, so the file is read here. A
    // failure to load it blocks the status but does not stop the run: no scope has been written,
    // and the gate, handoff and audit still follow.
    if (Error e = LoadOperatorScopeApprovalInput(root, inputsFile, input)) {
      a.status = words::kBlockedInputsFileError;
      a.findings.push_back("inputs_file_error=" + e.text());
    } else {
      evidencekit::FreezeResult<OperatorScopeApproval> approval;
      if (Error e = evidencekit::freeze(scopeApprovalStage(), root, "", now, approval, input)) {
        a.status = "BLOCKED_OPERATOR_APPROVAL_ERROR";
        // The canonical scope is written before the approval's evidence: a scope on disk is
        // shown as written even when the evidence after it failed.
        a.approvedScopeWritten = approval.record.approvedScopeWritten;
        // With the scope on disk the error becomes a finding and stoppedBy stays empty. The
        // approval's evidence path then stays unset, so applied() leaves that step out of its
        // list.
        if (!a.approvedScopeWritten) return stop("operator_approval_error=" + e.text());
        a.findings.push_back("operator_approval_error=" + e.text());
      } else if (!approval.record.stoppedBy.empty()) {
        // A step can also stop itself without freeze returning an error; its reason is passed on
        // as the reason of this run.
        a.status = "BLOCKED_OPERATOR_APPROVAL_ERROR";
        return stop("operator_approval_error=" + approval.record.stoppedBy);
      } else {
        a.approvalEvidence = evidence(approval.paths);
        a.approvalStatus = approval.record.status;
        a.approvedScopeWritten = approval.record.approvedScopeWritten;
        if (a.approvalStatus != OperatorScopeApproval::kReadyWord) {
          a.status = "BLOCKED_OPERATOR_APPROVAL";
          append(a.findings, approval.record.findings);
        }
      }
    }
  }

  // Ready gate, always.
  evidencekit::FreezeResult<ReadyGate> gate;
  if (Error e = evidencekit::freeze(readyGateStage(), root, "", now, gate)) {
    // The first block wins. After a failed verify the status stays BLOCKED_OPERATOR_APPROVAL even
    // if the gate fails too.
    if (a.status == OperatorApprovalApply::kReadyWord) a.status = "BLOCKED_READY_GATE_ERROR";
    // The same rule serves the handoff and the audit below: without a written scope the failure
    // ends the run, with one it is noted and the remaining steps still run.
    if (!a.approvedScopeWritten) return stop("ready_gate_error=" + e.text());
    a.findings.push_back("ready_gate_error=" + e.text());
  } else {
    a.readyGateEvidence = evidence(gate.paths);
    a.readyGateStatus = gate.record.status;
    a.readyForLiveRunner = gate.record.readyForLiveRunner;
    // A gate that is not ready after an earlier block still has its status recorded, but its
    // findings are left out, so the list stays with the cause that blocked first.
    if (a.status == OperatorApprovalApply::kReadyWord && a.readyGateStatus != ReadyGate::kReadyWord) {
      a.status = "BLOCKED_READY_GATE";
      append(a.findings, gate.record.findings);
    }
  }

  // Handoff and audit, always; neither changes the status.
  evidencekit::FreezeResult<Handoff> handoff;
  if (Error e = FreezeHandoff(root, "", now, handoff)) {
    if (!a.approvedScopeWritten) return stop("handoff_error=" + e.text());
    a.findings.push_back("handoff_error=" + e.text());
  } else {
    a.handoffEvidence = evidence(handoff.paths);
    a.handoffStatus = handoff.record.status;
  }
  evidencekit::FreezeResult<Audit> audit;
  // The type of audit selects the audit's Freeze. As with the handoff, an error or a blocked
  // result leaves a.status alone.
  if (Error e = Freeze(root, "", now, audit)) {
    if (!a.approvedScopeWritten) return stop("audit_error=" + e.text());
    a.findings.push_back("audit_error=" + e.text());
  } else {
    a.auditEvidence = evidence(audit.paths);
    a.auditStatus = audit.record.status;
  }
  return a;
}

// What the apply changed: the canonical scope its approval step wrote, and the evidence folders
// its steps wrote; nothing when the scope was not written (the steps' folders are then taken
// back with a run that writes no evidence of its own).
std::string applied(const OperatorApprovalApply& a) {
  if (!a.approvedScopeWritten) return std::string();
  std::string said = "the operator-approved scope was written (" + trimRoot(a.root, canonicalScopePath(a.root)) + ")";
  std::vector<std::string> steps;
  // Listed in the order the steps ran. An empty path means that the step was skipped or its
  // evidence failed, so it is passed over.
  for (const std::string* e : {&a.verifyEvidence, &a.previewEvidence, &a.approvalEvidence, &a.readyGateEvidence,
                               &a.handoffEvidence, &a.auditEvidence})
    if (!e->empty()) steps.push_back(*e);
  if (!steps.empty())
    said += (said.empty() ? "" : "; ") + std::string("the apply's steps wrote their evidence (") +
            textutil::joinStrings(steps, ", ") + ")";
  return said;
}

// Empty unless stop() ended the run. A block that is only a status, such as a preview that is not
// ready, gives no reason here.
std::string applyStopped(const OperatorApprovalApply& a) { return a.stoppedBy; }

}  // namespace

// The stage's report template below refers to these keys by name, for example {verify_status}, so
// a key has to be renamed in both places.
jsonx::Value OperatorApprovalApply::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("inputs_file", inputsFile);
  v.add("verify_evidence", verifyEvidence);
  v.add("verify_status", verifyStatus);
  v.add("verify_ready_for_apply", verifyReadyForApply);
  v.add("preview_evidence", previewEvidence);
  v.add("preview_status", previewStatus);
  v.add("preview_scope_written", previewScopeWritten);
  v.add("preview_scope_sha256", previewScopeSHA256);
  v.add("approval_evidence", approvalEvidence);
  v.add("approval_status", approvalStatus);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("ready_gate_evidence", readyGateEvidence);
  v.add("ready_gate_status", readyGateStatus);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("handoff_evidence", handoffEvidence);
  v.add("handoff_status", handoffStatus);
  v.add("audit_evidence", auditEvidence);
  v.add("audit_status", auditStatus);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const evidencekit::Stage<OperatorApprovalApply, std::string>& approvalApplyStage() {
  // The hooks are given by position. applied and applyStopped have the same signature, so swapping
  // them would still compile and would report a stop reason as a change made. The boundaries
  // section comes from a default record, not from the record of a run.
  static const evidencekit::Stage<OperatorApprovalApply, std::string> stage{
      {"era69-operator-approval-apply",
       "Tavrin Era69 Operator Approval Apply",
       {{"Inputs", {"inputs_file"}},
        {"Step Results",
         {"- verify_status: {verify_status} evidence={verify_evidence}", "verify_ready_for_apply",
          "- preview_status: {preview_status} evidence={preview_evidence}", "preview_scope_written",
          "preview_scope_sha256", "- approval_status: {approval_status} evidence={approval_evidence}",
          "approved_scope_written", "- ready_gate_status: {ready_gate_status} evidence={ready_gate_evidence}",
          "ready_for_live_runner", "- handoff_status: {handoff_status} evidence={handoff_evidence}",
          "- audit_status: {audit_status} evidence={audit_evidence}"}},
        OperatorApprovalApply{}.boundaries.section()}},
      apply,
      nullptr,
      era69DocsBeside,
      applied,
      applyStopped};
  return stage;
}

// output concerns the evidence of the apply itself; apply is not given it, so the inner steps do
// not write there. The inputs file is copied into a std::string because that is the input type the
// stage is declared with.
Error FreezeOperatorApprovalApply(std::string_view root, std::string_view output, std::string_view inputsFile,
                                  const timeutil::Time& now, evidencekit::FreezeResult<OperatorApprovalApply>& out) {
  return evidencekit::freeze(approvalApplyStage(), root, output, now, out, std::string(inputsFile));
}

}  // namespace sequenceux

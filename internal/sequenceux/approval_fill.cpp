#include "internal/sequenceux/approval_fill.h"

#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/approval_verify.h"

namespace sequenceux {

namespace {

const StageFiles kFillFiles{"ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md",
                            "ERA69_OPERATOR_APPROVAL_INPUTS_FILL.json", "era69-operator-approval-inputs-fill"};

// The finding of a failed rewrite of the pending inputs file, or nullptr.
const char* rewritePendingInputs(const std::string& path, const OperatorApprovalInputs& doc) {
  if (platform::mkdirAll(platform::dirName(path), 0755)) return "pending_inputs_dir_failed";
  std::string bytes;
  if (approvalInputsBytes(doc, bytes)) return "pending_inputs_json_failed";
  if (platform::writeFileAtomic(path, bytes, 0644)) return "pending_inputs_write_failed";
  return nullptr;
}

}  // namespace

Error LoadOperatorScopeApprovalInput(std::string_view root, std::string_view inputsFile,
                                     OperatorScopeApprovalInput& out) {
  out = OperatorScopeApprovalInput{};
  std::string bytes;
  if (Error e = readInput(resolveOperatorApprovalInputsPath(root, inputsFile), bytes)) return e;
  OperatorApprovalInputs in;
  if (Error e = parseOperatorApprovalInputs(bytes, in)) return e;
  out.candidateScopeSHA256 = in.candidateScopeSHA256;
  out.operatorApprovalID = in.operatorApprovalID;
  out.guardianValidationID = in.guardianValidationID;
  out.quorumID = in.quorumID;
  out.rollbackPlanID = in.rollbackPlanID;
  out.revocationPlanID = in.revocationPlanID;
  out.emergencyFreezeID = in.emergencyFreezeID;
  out.approve = in.approve;
  out.executeSwitch = in.executeSwitch;
  out.commitApprovedScope = in.commitApprovedScope;
  return {};
}

jsonx::Value OperatorApprovalInputsFill::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("created_utc", createdUTC);
  v.add("status", status);
  v.add("root", root);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("candidate_scope_ok", candidateScopeOK);
  v.add("pending_inputs_path", pendingInputsPath);
  addUnlessEmpty(v, "pending_inputs_sha256", pendingInputsSHA256);
  v.add("pending_inputs_written", pendingInputsWritten);
  v.add("canonical_scope_path", canonicalScopePath);
  v.add("canonical_scope_status", canonicalScopeStatus);
  v.add("canonical_scope_present", canonicalScopePresent);
  v.add("ready_for_apply", readyForApply);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("next_command", nextCommand);
  v.add("input", input.toJSON());
  approval.addTo(v);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

jsonx::Value OperatorApprovalInputsFillFreezeResult::toJSON() const {
  return freezeResultJSON(record.toJSON(), freezeKeys(paths));
}

std::string renderOperatorApprovalInputsFillReport(const OperatorApprovalInputsFill& f) {
  MarkdownReport r("Tavrin Era69 Operator Approval Inputs Fill", f.status, f.createdUTC);
  r.section("Candidate Scope")
      .item("candidate_scope_path", f.candidateScopePath)
      .item("candidate_scope_sha256", f.candidateScopeSHA256)
      .item("candidate_scope_status", f.candidateScopeStatus)
      .flag("candidate_scope_ok", f.candidateScopeOK);
  r.section("Pending Inputs")
      .item("pending_inputs_path", f.pendingInputsPath)
      .item("pending_inputs_sha256", f.pendingInputsSHA256)
      .flag("pending_inputs_written", f.pendingInputsWritten)
      .flag("ready_for_apply", f.readyForApply);
  r.section("Scope State")
      .item("canonical_scope_path", f.canonicalScopePath)
      .item("canonical_scope_status", f.canonicalScopeStatus)
      .flag("canonical_scope_present", f.canonicalScopePresent)
      .flag("approved_scope_written", f.approvedScopeWritten)
      .item("next_command", f.nextCommand);
  r.section("Approval Fields");
  f.approval.addTo(r);
  f.boundaries.addTo(r);
  return r.finish(f.findings);
}

Error FreezeOperatorApprovalInputsFill(std::string_view rootText, std::string_view output, const timeutil::Time& now,
                                       const OperatorScopeApprovalInput& input,
                                       OperatorApprovalInputsFillFreezeResult& out) {
  const std::string root = settleRoot(rootText);
  const timeutil::Time time = settleTime(now);
  out = OperatorApprovalInputsFillFreezeResult{};
  out.paths.outputDir = outputDirOrDefault(root, output, "era69-operator-approval-inputs-fill-");
  const OperatorApprovalInputsTemplate t = BuildOperatorApprovalInputsTemplate(root, time);

  OperatorApprovalInputsFill& f = out.record;
  f.createdUTC = t.createdUTC;
  f.status = "BLOCKED_REQUIRED_INPUTS_MISSING";
  f.root = root;
  f.candidateScopePath = t.candidateScopePath;
  f.candidateScopeSHA256 = t.candidateScopeSHA256;
  f.candidateScopeStatus = t.candidateScopeStatus;
  f.candidateScopeOK = t.candidateScopeOK;
  const std::string pending = operatorApprovalPendingInputsPath(root);
  f.pendingInputsPath = trimRoot(root, pending);

  // The canonical scope's state is shown, never judged against the fill.
  const std::string canonical = canonicalScopePath(root);
  const ScopeFileReview scope = reviewScopeFile(canonical, true);
  f.canonicalScopePath = trimRoot(root, canonical);
  f.canonicalScopeStatus = scope.word;
  f.canonicalScopePresent = scope.present;

  OperatorApprovalInputs& doc = f.input;
  doc.schema = kInputsSchema;
  doc.candidateScopePath = t.candidateScopePath;
  doc.candidateScopeSHA256 = t.candidateScopeSHA256;
  doc.operatorApprovalID = input.operatorApprovalID;
  doc.guardianValidationID = input.guardianValidationID;
  doc.quorumID = input.quorumID;
  doc.rollbackPlanID = input.rollbackPlanID;
  doc.revocationPlanID = input.revocationPlanID;
  doc.emergencyFreezeID = input.emergencyFreezeID;
  doc.approve = input.approve;
  doc.executeSwitch = input.executeSwitch;
  doc.commitApprovedScope = input.commitApprovedScope;
  f.approval = ApprovalFields::of(input);

  if (!f.candidateScopeOK) {
    f.status = "BLOCKED_CANDIDATE_SCOPE_INVALID";
    f.findings.push_back("candidate_scope=" + f.candidateScopeStatus);
  }
  f.approval.addIdentifierFindings(f.findings);
  f.approval.addSwitchFindings(f.findings, true);

  const bool complete = f.approval.allIdentifiersPresent() && f.approval.approveSwitchPresent &&
                        f.approval.executeSwitchPresent && f.approval.commitApprovedScope;
  if (f.candidateScopeOK && complete) {
    if (const char* failed = rewritePendingInputs(pending, doc)) {
      f.status = "BLOCKED_PENDING_INPUTS_WRITE_FAILED";
      f.findings.push_back(failed);
    } else {
      f.pendingInputsWritten = true;
      const OperatorApprovalVerify v = buildOperatorApprovalVerify(root, "", time);
      f.pendingInputsSHA256 = v.inputsSHA256;
      f.readyForApply = v.readyForApply;
      f.status = "READY_FOR_VERIFY_GATED_APPLY";
      f.findings = v.readyForApply ? std::vector<std::string>{} : v.findings;
    }
  }
  if (!f.pendingInputsWritten) {
    std::string found;
    if (!readInput(pending, found)) f.pendingInputsSHA256 = platform::sha256Hex(found);
  }

  EvidenceWriter w(out.paths.outputDir);
  if (Error e = w.create()) return e;
  return writeStageEvidence(w, kFillFiles, renderOperatorApprovalInputsFillReport(f), f.toJSON(), f.createdUTC,
                            out.paths);
}

}  // namespace sequenceux

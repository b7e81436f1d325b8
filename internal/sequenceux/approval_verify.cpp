#include "internal/sequenceux/approval_verify.h"

#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

const StageFiles kVerifyFiles{"ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md", "ERA69_OPERATOR_APPROVAL_VERIFY.json",
                              "era69-operator-approval-verify"};

}  // namespace

jsonx::Value OperatorApprovalVerify::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("inputs_file", inputsFile);
  v.add("inputs_sha256", inputsSHA256);
  v.add("candidate_scope_path", candidateScopePath);
  addDigestBinding(v, *this);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("candidate_scope_ok", candidateScopeOK);
  v.add("ready_for_apply", readyForApply);
  approval.addTo(v);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

jsonx::Value OperatorApprovalVerifyFreezeResult::toJSON() const {
  return freezeResultJSON(record.toJSON(), freezeKeys(paths));
}

OperatorApprovalVerify buildOperatorApprovalVerify(std::string_view root, std::string_view inputsFile,
                                                   const timeutil::Time& now) {
  OperatorApprovalVerify v;
  v.status = "PASS";
  v.createdUTC = createdUTC(now);
  v.root = std::string(root);
  const std::string path = resolveOperatorApprovalInputsPath(root, inputsFile);
  v.inputsFile = trimRoot(root, path);

  std::string bytes;
  if (Error e = readInput(path, bytes)) {
    v.status = "BLOCKED_INPUTS_FILE_ERROR";
    v.findings.push_back("inputs_file_error=" + e.text());
    return v;
  }
  v.inputsSHA256 = platform::sha256Hex(bytes);
  OperatorApprovalInputs in;
  if (Error e = parseOperatorApprovalInputs(bytes, in)) {
    v.status = "BLOCKED_INPUTS_FILE_ERROR";
    v.findings.push_back("inputs_json_error=" + e.text());
    return v;
  }

  // The candidate at its fixed place (never the file's own candidate_scope_path), judged
  // and digested from one read.
  const std::string candidate = candidateScopePath(root);
  const ScopeFileReview review = reviewScopeFile(candidate, false);
  v.candidateScopePath = trimRoot(root, candidate);
  v.candidateScopeStatus = review.word;
  v.candidateScopeOK = candidateReady(review.word);
  v.candidateScopeSHA256 = review.sha256;
  v.declaredCandidateScopeSHA256 = textutil::trim(in.candidateScopeSHA256);
  v.candidateScopeSHA256Match = approvalValuePresent(v.declaredCandidateScopeSHA256) &&
                                textutil::equalFold(v.declaredCandidateScopeSHA256, v.candidateScopeSHA256);
  v.approval = ApprovalFields::of(in);

  if (!v.candidateScopeOK) v.findings.push_back(candidateFinding(review.word));
  if (!v.candidateScopeSHA256Match) v.findings.push_back(digestFinding(v.declaredCandidateScopeSHA256));
  v.approval.addFindings(v.findings, true);

  v.readyForApply = v.candidateScopeOK && v.candidateScopeSHA256Match && v.approval.complete();
  if (!v.readyForApply) v.status = "BLOCKED_PENDING_OPERATOR_INPUTS";
  return v;
}

std::string renderOperatorApprovalVerifyReport(const OperatorApprovalVerify& v) {
  MarkdownReport r("Tavrin Era69 Operator Approval Verify", v.status, v.createdUTC);
  r.section("Inputs")
      .item("inputs_file", v.inputsFile)
      .item("inputs_sha256", v.inputsSHA256)
      .flag("ready_for_apply", v.readyForApply);
  addDigestBinding(r.section("Candidate Scope").item("candidate_scope_path", v.candidateScopePath), v)
      .item("candidate_scope_status", v.candidateScopeStatus)
      .flag("candidate_scope_ok", v.candidateScopeOK);
  r.section("Approval Fields");
  v.approval.addTo(r);
  v.boundaries.addTo(r);
  return r.finish(v.findings);
}

Error FreezeOperatorApprovalVerify(std::string_view rootText, std::string_view output, std::string_view inputsFile,
                                   const timeutil::Time& now, OperatorApprovalVerifyFreezeResult& out) {
  const std::string root = settleRoot(rootText);
  out = OperatorApprovalVerifyFreezeResult{};
  out.paths.outputDir = outputDirOrDefault(root, output, "era69-operator-approval-verify-");
  out.record = buildOperatorApprovalVerify(root, inputsFile, settleTime(now));
  return writeStageDirectory(kVerifyFiles, renderOperatorApprovalVerifyReport(out.record), out.record.toJSON(),
                             out.record.createdUTC, out.paths);
}

}  // namespace sequenceux

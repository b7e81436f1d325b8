/*
 * Judges an operator's approval inputs file against the candidate scope on disk and records the
 * result as an evidence stage. The inputs are read, hashed and parsed first, and a failure there
 * ends the run with an error status. Otherwise the candidate's state, the declared digest and the
 * approval fields are all checked, so that one run lists every problem. The record is ready for
 * apply only when all three hold.
 */
#include "internal/sequenceux/approval_verify.h"

#include "internal/textutil/textutil.h"
#include "internal/platform/hashing.h"

namespace sequenceux {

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

OperatorApprovalVerify buildOperatorApprovalVerify(std::string_view root, std::string_view inputsFile,
                                                   const timeutil::Time& now) {
  OperatorApprovalVerify v;
  // Starts as ready; each failing path below has to replace it, including both early returns.
  v.status = OperatorApprovalVerify::kReadyWord;
  v.createdUTC = createdUTC(now);
  v.root = std::string(root);
  const std::string path = resolveOperatorApprovalInputsPath(root, inputsFile);
  v.inputsFile = trimRoot(root, path);

  std::string bytes;
  // On this return readyForApply is still false and the candidate fields are blank, since the
  // candidate has not been looked at yet.
  if (Error e = readInput(path, bytes)) {
    v.status = words::kBlockedInputsFileError;
    v.findings.push_back("inputs_file_error=" + e.text());
    return v;
  }
  // Hashed before parsing, so a file that is not valid input still has its digest on record.
  v.inputsSHA256 = platform::sha256Hex(bytes);
  OperatorApprovalInputs in;
  if (Error e = parseOperatorApprovalInputs(bytes, in)) {
    v.status = words::kBlockedInputsFileError;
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
  // Case is ignored and surrounding blanks were trimmed, so " AB12 " declared matches "ab12"
  // computed. The presence test comes first because two empty digests would compare as equal.
  v.candidateScopeSHA256Match = approvalValuePresent(v.declaredCandidateScopeSHA256) &&
                                textutil::equalFold(v.declaredCandidateScopeSHA256, v.candidateScopeSHA256);
  v.approval = ApprovalFields::of(in);

  if (!v.candidateScopeOK) v.findings.push_back(candidateFinding(review.word));
  if (!v.candidateScopeSHA256Match) v.findings.push_back(digestFinding(v.declaredCandidateScopeSHA256));
  v.approval.addFindings(v.findings, true);

  // Decided from the three conditions themselves, not from the findings list being empty; a new
  // check has to be added here as well as to the findings.
  v.readyForApply = v.candidateScopeOK && v.candidateScopeSHA256Match && v.approval.complete();
  if (!v.readyForApply) v.status = words::kBlockedPendingOperatorInputs;
  return v;
}

namespace {

// Adapts the argument order: the stage passes the time before its extra input, while the builder
// takes the inputs file before the time.
OperatorApprovalVerify runVerify(std::string_view root, const timeutil::Time& now, const std::string& inputsFile) {
  return buildOperatorApprovalVerify(root, inputsFile, now);
}

}  // namespace

// Built once on first use and shared by later callers.
const evidencekit::Stage<OperatorApprovalVerify, std::string>& approvalVerifyStage() {
  static const evidencekit::Stage<OperatorApprovalVerify, std::string> stage{
      {"era69-operator-approval-verify",
       "Tavrin Era69 Operator Approval Verify",
       {{"Inputs", {"inputs_file", "inputs_sha256", "ready_for_apply"}},
        {"Candidate Scope",
         lines({{"candidate_scope_path"}, kDigestBindingLines, {"candidate_scope_status", "candidate_scope_ok"}})},
        {"Approval Fields", ApprovalFields::keys()},
        OperatorApprovalVerify{}.boundaries.section()}},
      runVerify};
  return stage;
}

}  // namespace sequenceux

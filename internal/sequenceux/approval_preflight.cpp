/*
 * Decides whether the operator may commit the canonical scope, whether that is already done, or
 * whether something still blocks it. The builder reviews the candidate and approved scope files,
 * then the newest report of each of four evidence packets, and collects a finding for each
 * requirement that fails. Those findings, together with the approved scope's word, choose one of
 * three statuses. The stage pairs the builder with a renderer of its own, which reads the finished
 * JSON record and not the struct.
 */
#include "internal/sequenceux/approval_preflight.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"

namespace sequenceux {

namespace {

constexpr const char* kScopeReviewPattern = "deploy-logs/era69-scope-review-*/ERA69_SCOPE_REVIEW_REPORT.md";
constexpr const char* kWorksheetPattern = "deploy-logs/era69-approval-worksheet-*/ERA69_OPERATOR_APPROVAL_WORKSHEET.md";
constexpr const char* kBundlePattern = "deploy-logs/era69-operator-approval-bundle-*/ERA69_OPERATOR_APPROVAL_BUNDLE.md";
// No hyphen stands before the star here, so a suffix may follow "preflight" directly.
constexpr const char* kMTLSPattern =
    "deploy-logs/era69-mtls-material-preflight*/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";
constexpr const char* kApprovalAttemptPattern =
    "deploy-logs/era69-operator-scope-approval-*/ERA69_OPERATOR_SCOPE_APPROVAL_REPORT.md";

// The report is written by hand because its gate lines join two keys on one line, a verdict and
// the evidence behind it. Names in braces are filled from the record, so they must match the keys
// that toJSON adds.
std::string renderPreflightReport(const jsonx::Value& record) {
  evidencekit::MarkdownReport r("Tavrin Era69 Operator Approval Preflight", record.getString("status"),
                                record.getString("created_utc"));
  r.layoutSection({"Scope",
                   {"candidate_scope_path", "candidate_scope_sha256", "candidate_scope_status", "candidate_scope_ok",
                    "approved_scope_path", "approved_scope_status", "approved_scope_ok"}},
                  record);
  r.layoutSection({"Evidence Gates",
                   {"- scope_review_ok: {scope_review_ok} evidence={scope_review_evidence}",
                    "- approval_worksheet_ok: {approval_worksheet_ok} evidence={approval_worksheet_evidence}",
                    "- approval_bundle_ok: {approval_bundle_ok} evidence={approval_bundle_evidence}",
                    "- mtls_preflight_ok: {mtls_preflight_ok} evidence={mtls_preflight_evidence}",
                    "- last_approval_attempt_status: {last_approval_attempt_status} "
                    "evidence={last_approval_attempt_evidence}"}},
                  record);
  r.layoutSection({"Decision", {"ready_for_operator_scope_commit", "ready_for_live_runner"}}, record);
  // The shared ending adds the approval command, the boundaries and the findings. It names the
  // write count "write_operations", the same key this record's boundaries are set up with.
  return finishApprovalCommandReport(r, record);
}

}  // namespace

jsonx::Value OperatorApprovalPreflight::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("candidate_scope_ok", candidateScopeOK);
  v.add("approved_scope_path", approvedScopePath);
  v.add("approved_scope_status", approvedScopeStatus);
  v.add("approved_scope_ok", approvedScopeOK);
  v.add("scope_review_evidence", scopeReviewEvidence);
  v.add("scope_review_ok", scopeReviewOK);
  v.add("approval_worksheet_evidence", approvalWorksheetEvidence);
  v.add("approval_worksheet_ok", approvalWorksheetOK);
  v.add("approval_bundle_evidence", approvalBundleEvidence);
  v.add("approval_bundle_ok", approvalBundleOK);
  v.add("mtls_preflight_evidence", mtlsPreflightEvidence);
  v.add("mtls_preflight_ok", mtlsPreflightOK);
  // Unlike the other evidence keys, these two are absent when empty, so a reader of the JSON must
  // not expect them.
  addUnlessEmpty(v, "last_approval_attempt_evidence", lastApprovalAttemptEvidence);
  addUnlessEmpty(v, "last_approval_attempt_status", lastApprovalAttemptStatus);
  v.add("ready_for_operator_scope_commit", readyForOperatorScopeCommit);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("approval_command", approvalCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

OperatorApprovalPreflight BuildOperatorApprovalPreflight(std::string_view rootText, const timeutil::Time& now) {
  OperatorApprovalPreflight p;
  p.root = settleRoot(rootText);
  p.createdUTC = createdUTC(settleTime(now));
  // The command is stored with its backslashes doubled, whereas the approval lifecycle uses the
  // same constant unchanged.
  p.approvalCommand = twoBackslashes(commands::kOperatorApprovalApplyNative);
  const std::string candidatePath = candidateScopePath(p.root), approvedPath = canonicalScopePath(p.root);
  // The candidate's word and digest come from one read of it.
  const ScopeFileReview candidate = reviewScopeFile(candidatePath, false);
  // The approved scope does not add a finding when it fails. Its word only decides, once nothing
  // else blocks, between PASS and waiting for the commit.
  const ScopeFileReview approved = reviewScopeFile(approvedPath, true);
  p.candidateScopePath = trimRoot(p.root, candidatePath);
  p.candidateScopeSHA256 = candidate.sha256;
  p.candidateScopeStatus = candidate.word;
  p.candidateScopeOK = candidateReady(candidate.word);
  p.approvedScopePath = trimRoot(p.root, approvedPath);
  p.approvedScopeStatus = approved.word;
  p.approvedScopeOK = approved.word == words::kPass;

  const std::string review = evidencekit::newestByTimeMatch(p.root, kScopeReviewPattern);
  const std::string worksheet = evidencekit::newestByTimeMatch(p.root, kWorksheetPattern);
  const std::string bundle = evidencekit::newestByTimeMatch(p.root, kBundlePattern);
  const std::string mtls = evidencekit::newestByTimeMatch(p.root, kMTLSPattern);
  // A blocked word is the wanted one here: the review must say that the canonical operator scope
  // is all it waits for. A review that says PASS would not satisfy this check.
  p.scopeReviewOK = evidenceStatusOK(review, "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE");
  p.approvalWorksheetOK = evidenceStatusOneOfOK(worksheet, {"READY_FOR_OPERATOR_APPROVAL", words::kPass});
  p.approvalBundleOK = evidenceStatusOneOfOK(bundle, {"READY_FOR_OPERATOR_APPROVAL", words::kPass});
  p.mtlsPreflightOK = evidenceStatusOK(mtls, words::kPass);
  p.scopeReviewEvidence = trimRoot(p.root, review);
  p.approvalWorksheetEvidence = trimRoot(p.root, worksheet);
  p.approvalBundleEvidence = trimRoot(p.root, bundle);
  p.mtlsPreflightEvidence = trimRoot(p.root, mtls);

  const std::string attempt = evidencekit::newestByTimeMatch(p.root, kApprovalAttemptPattern);
  // The path is recorded even if the manifest fails, but the status below is read only from an
  // attempt whose manifest checks out. An attempt is kept for information and affects neither the
  // findings nor the status.
  p.lastApprovalAttemptEvidence = trimRoot(p.root, attempt);
  if (!attempt.empty() && evidencekit::sumsBooleanCheck(platform::dirName(attempt)))
    p.lastApprovalAttemptStatus = readStatus(attempt);

  // The findings gathered from here to the mTLS check are the blocking ones. Anything added to the
  // list before the status is chosen turns the result into blocked.
  if (!p.candidateScopeOK) p.findings.push_back(candidateFinding(candidate.word));
  if (!p.scopeReviewOK) p.findings.push_back("scope_review_packet=" + evidenceFinding(review));
  if (!p.approvalWorksheetOK) p.findings.push_back("operator_approval_worksheet=" + evidenceFinding(worksheet));
  if (!p.approvalBundleOK) p.findings.push_back("operator_approval_bundle=" + evidenceFinding(bundle));
  if (!p.mtlsPreflightOK) p.findings.push_back("mtls_preflight=" + evidenceFinding(mtls));

  // Blocking findings are tested first, so an approved scope that passes does not help while, say,
  // the mTLS report is missing: the status is blocked and both ready flags stay false.
  if (!p.findings.empty()) {
    p.status = OperatorApprovalPreflight::kBlockedWord;
  } else if (p.approvedScopeOK) {
    p.status = words::kPass;
    p.readyForLiveRunner = true;
  } else {
    p.status = OperatorApprovalPreflight::kReadyWord;
    p.readyForOperatorScopeCommit = true;
    // Added after the status is chosen, because it is a reminder and not a blocker. A ready record
    // therefore holds exactly one finding, and an empty list occurs only with PASS.
    p.findings.push_back("canonical_operator_scope_commit_required");
  }
  return p;
}

const evidencekit::Stage<OperatorApprovalPreflight>& operatorApprovalPreflightStage() {
  // The empty braces leave the frame's layout unused in favour of renderPreflightReport, which
  // writes the sections itself.
  static const evidencekit::Stage<OperatorApprovalPreflight> stage{
      {"era69-operator-approval-preflight", "Tavrin Era69 Operator Approval Preflight", {}, {}, renderPreflightReport},
      BuildOperatorApprovalPreflight};
  return stage;
}

}  // namespace sequenceux

/*
 * Rehearses the operator scope approval and, when the decision is ready, writes the resulting
 * scope body through the evidence writer as a preview. decide loads the inputs and copies the
 * approval decision into the record; writePreview then builds the body from the candidate bytes
 * kept in that record, so it has to run second. Load, build and write failures end up as blocked
 * statuses with findings.
 */
#include "internal/sequenceux/scope_preview.h"

#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/platform/hashing.h"

namespace sequenceux {

jsonx::Value OperatorScopePreview::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("preview_scope_path", previewScopePath);
  addDigestBinding(v, *this);
  addUnlessEmpty(v, "preview_scope_sha256", previewScopeSHA256);
  v.add("preview_scope_written", previewScopeWritten);
  v.add("approved_scope_written", approvedScopeWritten);
  approval.addTo(v);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

namespace {

OperatorScopePreview decide(std::string_view root, const timeutil::Time& now, const std::string& inputsFile) {
  OperatorScopePreview p;
  // A load error is held rather than returned: the decision still runs on whatever p.input holds,
  // so its paths, digests and findings reach the record.
  const Error loaded = LoadOperatorScopeApprovalInput(root, inputsFile, p.input);
  const OperatorScopeApproval decision = buildOperatorScopeApproval(root, now, p.input, &p.judgedCandidate);
  p.createdUTC = decision.createdUTC;
  p.status = decision.status;
  p.root = std::string(root);
  p.candidateScopePath = decision.candidateScopePath;
  p.candidateScopeSHA256 = decision.candidateScopeSHA256;
  p.declaredCandidateScopeSHA256 = decision.declaredCandidateScopeSHA256;
  p.candidateScopeSHA256Match = decision.candidateScopeSHA256Match;
  p.approval = decision.approval;
  p.findings = decision.findings;
  // Comes after the copies above because a load error must replace the decision's status; its
  // finding is appended to the decision's own.
  if (loaded) {
    p.status = words::kBlockedInputsFileError;
    p.findings.push_back("inputs_file_error=" + loaded.text());
  }
  return p;
}

Error writePreview(const evidencekit::EvidenceWriter& w, OperatorScopePreview& p, std::vector<jsonx::Member>& extra) {
  // Only a ready decision is built and written. A blocked one keeps its status, an empty digest
  // and previewScopeWritten false.
  if (p.status == OperatorScopeApproval::kReadyWord) {
    std::string body;
    if (buildApprovedScopeBody(p.judgedCandidate, p.input, body)) {
      p.status = words::kBlockedPreviewBuildFailed;
      p.findings.push_back("preview_scope_build_failed");
    } else if (w.write(p.previewScopePath, body)) {
      p.status = words::kBlockedPreviewWriteFailed;
      p.findings.push_back("preview_scope_write_failed");
    } else {
      // Hashed only after the write succeeded, so a non-empty digest goes with a written preview.
      p.previewScopeSHA256 = platform::sha256Hex(body);
      p.previewScopeWritten = true;
      p.status = OperatorScopePreview::kReadyWord;
    }
  }
  // Added whatever the outcome, so the path alone does not show that a preview exists;
  // previewScopeWritten does.
  extra.push_back({"preview_scope_path", w.path(p.previewScopePath)});
  return {};
}

}  // namespace

const evidencekit::Stage<OperatorScopePreview, std::string>& scopePreviewStage() {
  static const evidencekit::Stage<OperatorScopePreview, std::string> stage{
      {"era69-operator-scope-preview",
       "Tavrin Era69 Operator Scope Preview",
       {{"Scope",
         lines({{"candidate_scope_path"},
                kDigestBindingLines,
                {"preview_scope_path", "preview_scope_sha256", "preview_scope_written", "approved_scope_written"}})},
        {"Approval Inputs", ApprovalFields::keys()},
        OperatorScopePreview{}.boundaries.section()},
       {"preview_scope_path"}},
      decide,
      writePreview};
  return stage;
}

}  // namespace sequenceux

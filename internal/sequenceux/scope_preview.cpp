#include "internal/sequenceux/scope_preview.h"

#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/scope_approval.h"

namespace sequenceux {

namespace {

const StageFiles kPreviewFiles{"ERA69_OPERATOR_SCOPE_PREVIEW_REPORT.md", "ERA69_OPERATOR_SCOPE_PREVIEW.json",
                               "era69-operator-scope-preview"};

}  // namespace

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

jsonx::Value OperatorScopePreviewFreezeResult::toJSON() const {
  return freezeResultJSON(record.toJSON(), freezeKeys(paths, {{"preview_scope_path", previewScopePath}}));
}

std::string renderOperatorScopePreviewReport(const OperatorScopePreview& p) {
  MarkdownReport r("Tavrin Era69 Operator Scope Preview", p.status, p.createdUTC);
  addDigestBinding(r.section("Scope").item("candidate_scope_path", p.candidateScopePath), p)
      .item("preview_scope_path", p.previewScopePath)
      .item("preview_scope_sha256", p.previewScopeSHA256)
      .flag("preview_scope_written", p.previewScopeWritten)
      .flag("approved_scope_written", p.approvedScopeWritten);
  r.section("Approval Inputs");
  p.approval.addTo(r);
  p.boundaries.addTo(r);
  return r.finish(p.findings);
}

Error FreezeOperatorScopePreview(std::string_view rootText, std::string_view output, std::string_view inputsFile,
                                 const timeutil::Time& now, OperatorScopePreviewFreezeResult& out) {
  const std::string root = settleRoot(rootText);
  out = OperatorScopePreviewFreezeResult{};
  out.paths.outputDir = outputDirOrDefault(root, output, "era69-operator-scope-preview-");

  OperatorScopeApprovalInput input;
  const Error loaded = LoadOperatorScopeApprovalInput(root, inputsFile, input);
  std::string candidate;
  const OperatorScopeApproval decision = buildOperatorScopeApproval(root, settleTime(now), input, &candidate);

  OperatorScopePreview& p = out.record;
  p.createdUTC = decision.createdUTC;
  p.status = decision.status;
  p.root = root;
  p.candidateScopePath = decision.candidateScopePath;
  p.candidateScopeSHA256 = decision.candidateScopeSHA256;
  p.declaredCandidateScopeSHA256 = decision.declaredCandidateScopeSHA256;
  p.candidateScopeSHA256Match = decision.candidateScopeSHA256Match;
  p.approval = decision.approval;
  p.findings = decision.findings;
  if (loaded) {
    p.status = "BLOCKED_INPUTS_FILE_ERROR";
    p.findings.push_back("inputs_file_error=" + loaded.text());
  }

  EvidenceWriter w(out.paths.outputDir);
  if (Error e = w.create()) return e;
  if (p.status == "PASS") {
    std::string body;
    if (buildApprovedScopeBody(candidate, input, body)) {
      p.status = "BLOCKED_PREVIEW_BUILD_FAILED";
      p.findings.push_back("preview_scope_build_failed");
    } else if (w.write(p.previewScopePath, body)) {
      p.status = "BLOCKED_PREVIEW_WRITE_FAILED";
      p.findings.push_back("preview_scope_write_failed");
    } else {
      p.previewScopeSHA256 = platform::sha256Hex(body);
      p.previewScopeWritten = true;
      p.status = "READY_FOR_OPERATOR_SCOPE_COMMIT";
    }
  }
  if (Error e = writeStageEvidence(w, kPreviewFiles, renderOperatorScopePreviewReport(p), p.toJSON(), p.createdUTC,
                                   out.paths))
    return e;
  out.previewScopePath = w.path(p.previewScopePath);
  return {};
}

}  // namespace sequenceux

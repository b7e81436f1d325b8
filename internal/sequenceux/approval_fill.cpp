#include "internal/sequenceux/approval_fill.h"

#include "internal/evidencekit/hashes.h"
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
  copyApprovalValues(out, in);
  return {};
}

jsonx::Value OperatorApprovalInputsFill::toJSON() const {
  jsonx::Value v = recordHead(*this);
  addCandidateScope(v, *this);
  addPendingInputs(v, *this);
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
  addCandidateScope(r.section("Candidate Scope"), f);
  addPendingInputs(r, f).flag("ready_for_apply", f.readyForApply);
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
  takeTemplateHead(f, t);
  f.status = "BLOCKED_REQUIRED_INPUTS_MISSING";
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
  copyApprovalValues(doc, input);
  f.approval = ApprovalFields::of(input);

  if (!f.candidateScopeOK) {
    f.status = "BLOCKED_CANDIDATE_SCOPE_INVALID";
    f.findings.push_back(candidateFinding(f.candidateScopeStatus));
  }
  f.approval.addFindings(f.findings, true);

  if (f.candidateScopeOK && f.approval.complete()) {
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
  if (!f.pendingInputsWritten) f.pendingInputsSHA256 = evidencekit::quietFileHash(pending);

  return writeStageDirectory(kFillFiles, renderOperatorApprovalInputsFillReport(f), f.toJSON(), f.createdUTC,
                             out.paths);
}

}  // namespace sequenceux

#include "internal/sequenceux/approval_inputs.h"

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"

namespace sequenceux {

namespace {

const StageFiles kTemplateFiles{"ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE_REPORT.md",
                                "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE.json",
                                "era69-operator-approval-inputs-template"};
const StageFiles kStageFiles{"ERA69_OPERATOR_APPROVAL_INPUTS_STAGE_REPORT.md",
                             "ERA69_OPERATOR_APPROVAL_INPUTS_STAGE.json", "era69-operator-approval-inputs-stage"};

// What the stage found at the pending inputs path, as its status and finding.
struct PendingOutcome {
  const char* status = nullptr;  // nullptr: the status stays
  const char* finding = nullptr;
  bool written = false;
};

PendingOutcome stagePendingInputs(const std::string& path, const OperatorApprovalInputs& blank) {
  platform::FileInfo info;
  const Error asked = platform::lstat(path, info);  // a link counts as itself, dangling or not
  if (!asked) return {nullptr, "pending_inputs_already_exists"};
  if (!asked.notExist()) return {"BLOCKED_PENDING_INPUTS_STAT_FAILED", "pending_inputs_stat_failed"};

  const char* const failed = "BLOCKED_PENDING_INPUTS_WRITE_FAILED";
  if (platform::mkdirAll(platform::dirName(path), 0755)) return {failed, "pending_inputs_dir_failed"};
  std::string bytes;
  if (approvalInputsBytes(blank, bytes)) return {failed, "pending_inputs_json_failed"};
  // Created exclusively: whatever appeared at the path since the question above wins and
  // stays as it is.
  if (Error e = platform::createFileExclusive(path, bytes, 0644)) {
    if (e.kind() == Error::Kind::Exist) return {nullptr, "pending_inputs_already_exists"};
    return {failed, "pending_inputs_write_failed"};
  }
  return {nullptr, nullptr, true};
}

}  // namespace

Error approvalInputsBytes(const OperatorApprovalInputs& doc, std::string& out) {
  if (Error e = evidencekit::unescapedJSONBytes(doc.toJSON(), out)) return e;
  out += '\n';
  return {};
}

// ---- template ----

jsonx::Value OperatorApprovalInputsTemplate::toJSON() const {
  jsonx::Value v = recordHead(*this);
  addCandidateScope(v, *this);
  v.add("template_path", templatePath);
  v.add("template_written", templateWritten);
  v.add("ready_for_operator_scope_commit", readyForOperatorScopeCommit);
  v.add("approval_command", approvalCommand);
  v.add("template", blank.toJSON());
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

jsonx::Value OperatorApprovalInputsTemplateFreezeResult::toJSON() const {
  return freezeResultJSON(record.toJSON(), freezeKeys(paths, {{"template_path", templatePath}}));
}

OperatorApprovalInputsTemplate BuildOperatorApprovalInputsTemplate(std::string_view rootText,
                                                                   const timeutil::Time& now) {
  const std::string root = settleRoot(rootText);
  OperatorApprovalInputsTemplate t;
  t.createdUTC = createdUTC(settleTime(now));
  t.root = root;
  const std::string candidate = candidateScopePath(root);
  const ScopeFileReview review = reviewScopeFile(candidate, false);
  t.candidateScopePath = trimRoot(root, candidate);
  t.candidateScopeSHA256 = review.sha256;
  t.candidateScopeStatus = review.word;
  t.candidateScopeOK = candidateReady(review.word);
  if (t.candidateScopeOK) {
    t.status = "READY_FOR_OPERATOR_INPUTS";
    t.findings.push_back("operator_ids_required");
  } else {
    t.status = "BLOCKED_CANDIDATE_SCOPE_INVALID";
    t.findings.push_back(candidateFinding(review.word));
  }

  OperatorApprovalInputs& b = t.blank;
  b.schema = kInputsSchema;
  b.candidateScopePath = t.candidateScopePath;
  b.candidateScopeSHA256 = t.candidateScopeSHA256;
  for (std::string* id : {&b.operatorApprovalID, &b.guardianValidationID, &b.quorumID, &b.rollbackPlanID,
                          &b.revocationPlanID, &b.emergencyFreezeID})
    *id = kRequiredPlaceholder;
  return t;
}

std::string renderOperatorApprovalInputsTemplateReport(const OperatorApprovalInputsTemplate& t) {
  MarkdownReport r("Tavrin Era69 Operator Approval Inputs Template", t.status, t.createdUTC);
  addCandidateScope(r.section("Scope"), t);
  r.section("Template")
      .item("template_path", t.templatePath)
      .flag("template_written", t.templateWritten)
      .flag("ready_for_operator_scope_commit", t.readyForOperatorScopeCommit);
  r.section("Approval Command").line("`" + t.approvalCommand + "`");
  t.boundaries.addTo(r);
  return r.finish(t.findings);
}

Error FreezeOperatorApprovalInputsTemplate(std::string_view rootText, std::string_view output,
                                           const timeutil::Time& now, OperatorApprovalInputsTemplateFreezeResult& out) {
  const std::string root = settleRoot(rootText);
  out = OperatorApprovalInputsTemplateFreezeResult{};
  out.paths.outputDir = outputDirOrDefault(root, output, "era69-operator-approval-inputs-template-");
  out.record = BuildOperatorApprovalInputsTemplate(root, now);
  EvidenceWriter w(out.paths.outputDir);
  if (Error e = w.create()) return e;
  out.record.templatePath = trimRoot(root, w.path(kInputsTemplateName));
  std::string bytes, templatePath;
  if (Error e = approvalInputsBytes(out.record.blank, bytes)) return e;
  if (Error e = w.write(kInputsTemplateName, bytes, &templatePath)) return e;
  out.record.templateWritten = true;
  if (Error e = writeStageEvidence(w, kTemplateFiles, renderOperatorApprovalInputsTemplateReport(out.record),
                                   out.record.toJSON(), out.record.createdUTC, out.paths))
    return e;
  out.templatePath = std::move(templatePath);
  return {};
}

// ---- stage ----

jsonx::Value OperatorApprovalInputsStage::toJSON() const {
  jsonx::Value v = recordHead(*this);
  addCandidateScope(v, *this);
  addPendingInputs(v, *this);
  v.add("ready_for_operator_scope_commit", readyForOperatorScopeCommit);
  v.add("apply_command", applyCommand);
  v.add("template", blank.toJSON());
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

jsonx::Value OperatorApprovalInputsStageFreezeResult::toJSON() const {
  return freezeResultJSON(record.toJSON(), freezeKeys(paths));
}

std::string renderOperatorApprovalInputsStageReport(const OperatorApprovalInputsStage& s) {
  MarkdownReport r("Tavrin Era69 Operator Approval Inputs Stage", s.status, s.createdUTC);
  addCandidateScope(r.section("Candidate Scope"), s);
  addPendingInputs(r, s)
      .flag("ready_for_operator_scope_commit", s.readyForOperatorScopeCommit)
      .item("apply_command", s.applyCommand);
  s.boundaries.addTo(r);
  return r.finish(s.findings);
}

Error FreezeOperatorApprovalInputsStage(std::string_view rootText, std::string_view output, const timeutil::Time& now,
                                        OperatorApprovalInputsStageFreezeResult& out) {
  const std::string root = settleRoot(rootText);
  out = OperatorApprovalInputsStageFreezeResult{};
  out.paths.outputDir = outputDirOrDefault(root, output, "era69-operator-approval-inputs-stage-");
  const OperatorApprovalInputsTemplate t = BuildOperatorApprovalInputsTemplate(root, now);

  OperatorApprovalInputsStage& s = out.record;
  takeTemplateHead(s, t);
  s.status = t.status;
  s.blank = t.blank;
  s.findings = t.findings;
  const std::string pending = operatorApprovalPendingInputsPath(root);
  s.pendingInputsPath = trimRoot(root, pending);

  if (s.candidateScopeOK) {
    const PendingOutcome o = stagePendingInputs(pending, s.blank);
    if (o.status) s.status = o.status;
    if (o.finding) s.findings.push_back(o.finding);
    s.pendingInputsWritten = o.written;
  }
  s.pendingInputsSHA256 = evidencekit::quietFileHash(pending);

  return writeStageDirectory(kStageFiles, renderOperatorApprovalInputsStageReport(s), s.toJSON(), s.createdUTC,
                             out.paths);
}

}  // namespace sequenceux

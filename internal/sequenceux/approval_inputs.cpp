/*
 * Builds a blank approval inputs document around a judged candidate scope and delivers it in two
 * ways. The template builder reviews the candidate, picks a status and a finding, and fills the
 * blank document, which the first stage writes into the evidence directory. The second stage
 * starts from the same builder and, for a ready candidate, tries to create the document at the
 * pending inputs path, then hashes what stands there. Trouble with the pending file ends up as
 * status and finding words in the record, while a failed template write is returned as an error.
 */
#include "internal/sequenceux/approval_inputs.h"

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace sequenceux {

namespace {

// What the stage found at the pending inputs path, as its status and finding.
struct PendingOutcome {
  const char* status = nullptr;  // nullptr: the status stays
  const char* finding = nullptr;
  bool written = false;
};

// Asks, holds the folder, serialises, then creates, and returns at the first step that settles the
// outcome. An occupied path adds a finding but keeps the status; the failures replace the status
// too.
PendingOutcome stagePendingInputs(std::string_view root, const std::string& path, const OperatorApprovalInputs& blank) {
  platform::FileInfo info;
  const Error asked = evidencekit::held::lstat(path, info);  // a link counts as itself, dangling or not
  if (!asked) return {nullptr, "pending_inputs_already_exists"};
  // Only a definite "not there" lets the write go ahead. An unanswered question blocks, since the
  // path might be occupied.
  if (!asked.notExist()) return {words::kBlockedPendingInputsStatFailed, "pending_inputs_stat_failed"};

  const char* const failed = words::kBlockedPendingInputsWriteFailed;
  // The folder is held as an output folder while the file is made (one run at a time; a
  // killed run's leftovers of the name removed first). The exclusive create is durable itself.
  evidencekit::OutputDir docs(evidencekit::OutputDir::Manifest::None);
  if (docs.make(era69DocsFolder(root)))
    return {failed, docs.failure() == evidencekit::OutputDir::Failure::Make ? "pending_inputs_dir_failed"
                                                                            : "pending_inputs_write_failed"};
  std::string bytes;
  if (approvalInputsBytes(blank, bytes)) return {failed, "pending_inputs_json_failed"};
  // Created exclusively: whatever appeared at the path since the question above wins and
  // stays as it is.
  bool made = false;
  // An error alone does not say whether the file came into being, so made is looked at first. A
  // file that exists after a failed sync must be reported as written.
  if (Error e = docs.create(platform::baseName(path), bytes, 0644, &made)) {
    if (made) return {failed, "pending_inputs_sync_failed", true};  // in place, perhaps not durable yet
    if (e.kind() == Error::Kind::Exist) return {nullptr, "pending_inputs_already_exists"};
    return {failed, "pending_inputs_write_failed"};
  }
  // Success leaves status and finding null, so the caller keeps the template's words, and a clean
  // run ends with "operator_ids_required" as its one finding.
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

OperatorApprovalInputsTemplate BuildOperatorApprovalInputsTemplate(std::string_view rootText,
                                                                   const timeutil::Time& now) {
  const std::string root = settleRoot(rootText);
  OperatorApprovalInputsTemplate t;
  t.createdUTC = createdUTC(settleTime(now));
  t.root = root;
  const std::string candidate = candidateScopePath(root);
  const ScopeFileReview review = reviewScopeFile(candidate, false);
  // The record and the blank document carry the root-relative path, while the review above needed
  // the full one.
  t.candidateScopePath = trimRoot(root, candidate);
  t.candidateScopeSHA256 = review.sha256;
  t.candidateScopeStatus = review.word;
  t.candidateScopeOK = candidateReady(review.word);
  // One branch sets both the status and the single finding, so they cannot disagree. A missing
  // candidate, for example, gives the blocked status with "candidate_scope=MISSING".
  if (t.candidateScopeOK) {
    t.status = OperatorApprovalInputsTemplate::kReadyWord;
    t.findings.push_back("operator_ids_required");
  } else {
    t.status = words::kBlockedCandidateScopeInvalid;
    t.findings.push_back(candidateFinding(review.word));
  }

  // Filled in for a blocked candidate as well, in which case the digest may be empty. The approval
  // flags are not touched here and keep their defaults, which are written as false.
  OperatorApprovalInputs& b = t.blank;
  b.schema = kInputsSchema;
  b.candidateScopePath = t.candidateScopePath;
  b.candidateScopeSHA256 = t.candidateScopeSHA256;
  for (std::string* id : {&b.operatorApprovalID, &b.guardianValidationID, &b.quorumID, &b.rollbackPlanID,
                          &b.revocationPlanID, &b.emergencyFreezeID})
    *id = kRequiredPlaceholder;
  return t;
}

namespace {

// The template file, written literally beside the evidence; the record names it relative to
// the root.
Error writeTemplateFile(const evidencekit::EvidenceWriter& w, OperatorApprovalInputsTemplate& t,
                        std::vector<jsonx::Member>& extra) {
  // Set before the write, so the record names the intended place even if the write fails;
  // templateWritten turns true only after it succeeded.
  t.templatePath = trimRoot(t.root, w.path(kInputsTemplateName));
  std::string bytes, written;
  if (Error e = approvalInputsBytes(t.blank, bytes)) return e;
  if (Error e = w.write(kInputsTemplateName, bytes, &written)) return e;
  t.templateWritten = true;
  // The result carries the path as the writer returned it, under the same key the record uses for
  // its root-relative one. In the result's JSON the key appears once, with this path.
  extra.push_back({"template_path", written});
  return {};
}

}  // namespace

const evidencekit::Stage<OperatorApprovalInputsTemplate>& inputsTemplateStage() {
  // Built on the first call and shared by later ones, so the returned reference stays valid. A
  // default-constructed record supplies the boundaries section, which therefore does not depend on
  // a run.
  static const evidencekit::Stage<OperatorApprovalInputsTemplate> stage{
      {"era69-operator-approval-inputs-template",
       "Tavrin Era69 Operator Approval Inputs Template",
       {{"Scope", kCandidateScopeLines},
        {"Template", {"template_path", "template_written", "ready_for_operator_scope_commit"}},
        {"Approval Command", {"`{approval_command}`"}},
        OperatorApprovalInputsTemplate{}.boundaries.section()},
       {"template_path"}},
      BuildOperatorApprovalInputsTemplate,
      writeTemplateFile};
  return stage;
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

namespace {

// Runs the template builder in memory and copies its judgement, then acts on the pending path. No
// template file is written on this route.
OperatorApprovalInputsStage stageInputs(std::string_view root, const timeutil::Time& now) {
  const OperatorApprovalInputsTemplate t = BuildOperatorApprovalInputsTemplate(root, now);
  OperatorApprovalInputsStage s;
  takeTemplateHead(s, t);
  s.status = t.status;
  s.blank = t.blank;
  s.findings = t.findings;
  const std::string pending = operatorApprovalPendingInputsPath(root);
  s.pendingInputsPath = trimRoot(root, pending);

  if (s.candidateScopeOK) {
    const PendingOutcome o = stagePendingInputs(root, pending, s.blank);
    // The template's finding stays first and the pending one follows, as in
    // "operator_ids_required", "pending_inputs_already_exists".
    if (o.status) s.status = o.status;
    if (o.finding) s.findings.push_back(o.finding);
    s.pendingInputsWritten = o.written;
    // Compares text, not pointers. Only a write failure that left no file counts as stopped:
    // "pending_inputs_write_failed" sets it, while "pending_inputs_sync_failed" does not, because
    // the file is in place, and neither does a failed stat.
    if (o.status && std::string_view(o.status) == words::kBlockedPendingInputsWriteFailed && !o.written) s.stoppedBy = o.finding;
  }
  // Hashed after the attempt and for a blocked candidate too, so the digest covers a file just
  // written as well as one found there. It stays empty when the path cannot be read as a file,
  // such as a directory.
  s.pendingInputsSHA256 = evidencekit::quietFileHash(pending);
  return s;
}

// Describes the effect this run had outside the evidence; an empty string means it had none.
std::string pendingStaged(const OperatorApprovalInputsStage& s) {
  return s.pendingInputsWritten ? "the pending approval inputs were written (" + s.pendingInputsPath + ")"
                                : std::string();
}

std::string stageStopped(const OperatorApprovalInputsStage& s) { return s.stoppedBy; }

}  // namespace

const evidencekit::Stage<OperatorApprovalInputsStage>& inputsStageStage() {
  // The null in the fourth place, where the template stage passes its file writer, means this
  // stage adds no file of its own to the evidence directory.
  static const evidencekit::Stage<OperatorApprovalInputsStage> stage{
      {"era69-operator-approval-inputs-stage",
       "Tavrin Era69 Operator Approval Inputs Stage",
       {{"Candidate Scope", kCandidateScopeLines},
        {"Pending Inputs", lines({kPendingInputsLines, {"ready_for_operator_scope_commit", "apply_command"}})},
        OperatorApprovalInputsStage{}.boundaries.section()}},
      stageInputs,
      nullptr,
      era69DocsBeside,
      pendingStaged,
      stageStopped};
  return stage;
}

}  // namespace sequenceux

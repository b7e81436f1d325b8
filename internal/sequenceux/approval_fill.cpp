/*
 * Turns the operator's values into the pending inputs file, and reads such a file back into
 * approval values. fill() judges the candidate, gathers the findings and calls
 * rewritePendingInputs() only when the candidate is ready and no value is missing. The verify then
 * runs on the file just put in place, so its answer describes what is on disk. Whether the file
 * was written steers the rest: the stop reason, the digest recorded and the text of
 * pendingFilled(). inputsFillStage() joins these functions to the report's layout for the freeze.
 */
#include "internal/sequenceux/approval_fill.h"

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace sequenceux {

namespace {

// The finding of a failed rewrite of the pending inputs file, or nullptr; written, whether the
// file was renamed into place (so that it is in force, even where the sync after it failed).
// The file is written through its folder held as an output folder: one run at a time, a
// killed run's leftovers of the name removed, the folder synced after the rename.
const char* rewritePendingInputs(std::string_view root, const std::string& path, const OperatorApprovalInputs& doc,
                                 bool& written) {
  written = false;
  evidencekit::OutputDir docs(evidencekit::OutputDir::Manifest::None);
  // Only a folder that could not be made gets the finding of its own; any other failure to take
  // hold of it is reported like a failed write.
  if (docs.make(era69DocsFolder(root)))
    return docs.failure() == evidencekit::OutputDir::Failure::Make ? "pending_inputs_dir_failed"
                                                                   : "pending_inputs_write_failed";
  std::string bytes;
  if (approvalInputsBytes(doc, bytes)) return "pending_inputs_json_failed";
  if (docs.write(platform::baseName(path), bytes, 0644)) return "pending_inputs_write_failed";
  written = true;
  if (docs.sync()) return "pending_inputs_sync_failed";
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
  // copyApprovalValues() does not carry the digest, so it is copied on its own; the other nine
  // values follow.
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

namespace {

// The status starts as missing inputs and is overwritten as more is known; an unready candidate
// outranks missing values. With a ready candidate and the quorum "<required>", the status stays
// BLOCKED_REQUIRED_INPUTS_MISSING, the finding is "QuorumId is required" and the file is left
// alone.
OperatorApprovalInputsFill fill(std::string_view root, const timeutil::Time& time,
                                const OperatorScopeApprovalInput& input) {
  const OperatorApprovalInputsTemplate t = BuildOperatorApprovalInputsTemplate(root, time);
  OperatorApprovalInputsFill f;
  takeTemplateHead(f, t);
  f.status = words::kBlockedRequiredInputsMissing;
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
    f.status = words::kBlockedCandidateScopeInvalid;
    // Added before the approval findings so that the candidate's fault is listed first; the
    // missing values still follow, and the operator sees them all in one run.
    f.findings.push_back(candidateFinding(f.candidateScopeStatus));
  }
  f.approval.addFindings(f.findings, true);

  if (f.candidateScopeOK && f.approval.complete()) {
    bool written = false;
    if (const char* failed = rewritePendingInputs(root, pending, doc, written)) {
      f.status = words::kBlockedPendingInputsWriteFailed;
      f.findings.push_back(failed);
      f.pendingInputsWritten = written;
      // A failure after the rename, such as the folder sync, is still a blocked status, but the
      // new file is in force. The run then counts as having acted, so no stop reason is set.
      if (!written) f.stoppedBy = failed;
    } else {
      f.pendingInputsWritten = true;
      const OperatorApprovalVerify v = buildOperatorApprovalVerify(root, "", time);
      f.pendingInputsSHA256 = v.inputsSHA256;
      f.readyForApply = v.readyForApply;
      // The status says that the file was written; whether the apply may follow is told by
      // readyForApply, with the verify's findings beside it when it may not.
      f.status = OperatorApprovalInputsFill::kReadyWord;
      f.findings = v.readyForApply ? std::vector<std::string>{} : v.findings;
    }
  }
  // Nothing was written, so the digest is that of the file already there, or empty when there is
  // none.
  if (!f.pendingInputsWritten) f.pendingInputsSHA256 = evidencekit::quietFileHash(pending);
  return f;
}

// Goes by the written flag and not by the status, so a file that was renamed into place but not
// synced is still announced.
std::string pendingFilled(const OperatorApprovalInputsFill& f) {
  return f.pendingInputsWritten ? "the pending approval inputs were written (" + f.pendingInputsPath + ")"
                                : std::string();
}

std::string fillStopped(const OperatorApprovalInputsFill& f) { return f.stoppedBy; }

}  // namespace

const evidencekit::Stage<OperatorApprovalInputsFill, OperatorScopeApprovalInput>& inputsFillStage() {
  static const evidencekit::Stage<OperatorApprovalInputsFill, OperatorScopeApprovalInput> stage{
      {"era69-operator-approval-inputs-fill",
       "Tavrin Era69 Operator Approval Inputs Fill",
       {{"Candidate Scope", kCandidateScopeLines},
        {"Pending Inputs", lines({kPendingInputsLines, {"ready_for_apply"}})},
        {"Scope State",
         {"canonical_scope_path", "canonical_scope_status", "canonical_scope_present", "approved_scope_written",
          "next_command"}},
        {"Approval Fields", ApprovalFields::keys()},
        OperatorApprovalInputsFill{}.boundaries.section()}},
      fill,
      nullptr,
      era69DocsBeside,
      pendingFilled,
      fillStopped};
  return stage;
}

}  // namespace sequenceux

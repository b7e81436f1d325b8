/*
 * Locates the Era69 scope and approval inputs documents under an evidence root, parses them, and
 * reduces a scope file to one status word. A review reads the file once and passes those bytes on,
 * so the word, the digest and the kept content all describe the same text. The parsers return an
 * Error, which the scope review turns into a word. No state is kept between calls.
 */
#include "internal/sequenceux/helpers.h"

#include "internal/jsonx/reader.h"
#include "internal/sequenceux/commands.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/hashing.h"

namespace sequenceux {

namespace {

// Text made only of whitespace counts as blank, so an identifier of spaces is treated as not
// given.
bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

constexpr const char* kEra69Docs = "docs/tavrin-platform/era69";

std::string era69Path(std::string_view root, std::string_view name) {
  // The document paths are built from the same folder value the writers use, so readers and
  // writers agree on the location.
  return platform::join(era69DocsFolder(root).path(), name);
}

}  // namespace

evidencekit::FolderPath era69DocsFolder(std::string_view root) { return {settleRoot(root), kEra69Docs}; }

std::vector<evidencekit::FolderPath> era69DocsBeside(std::string_view root) { return {era69DocsFolder(root)}; }

std::string candidateScopePath(std::string_view root) {
  return era69Path(root, "live-readonly-canary-scope.candidate.json");
}

std::string canonicalScopePath(std::string_view root) {
  return era69Path(root, "live-readonly-canary-scope.operator-approved.json");
}

std::string operatorApprovalPendingInputsPath(std::string_view root) {
  return era69Path(root, "live-readonly-canary-approval-inputs.pending.json");
}

std::string resolveOperatorApprovalInputsPath(std::string_view root, std::string_view path) {
  // Checked first, so that a path of spaces selects the pending file instead of being joined under
  // the root.
  if (blank(path)) return operatorApprovalPendingInputsPath(root);
  if (platform::isAbs(path)) return std::string(path);
  return platform::resolveFrom(settleRoot(root), path);
}

std::string candidateScopeSHAForCommand(std::string_view root) {
  std::string content;
  // readInput yields true on failure. The printed command then keeps its placeholder for the
  // operator to fill in.
  if (readInput(candidateScopePath(root), content)) return kDigestPlaceholder;
  return platform::sha256Hex(content);
}

bool approvalValuePresent(std::string_view value) {
  std::string_view v = textutil::trimSpace(value);
  // The comparison follows the trim, so " <required> " is also rejected. It is exact in case:
  // "<Required>" would count as a value.
  return !v.empty() && v != kRequiredPlaceholder;
}

// ---- scope files ----

Error parseScopeFile(std::string_view text, ScopeFile& out) {
  jsonx::RecordReader r("ScopeFile");
  r.field("schema", &out.schema)
      .field("approved", &out.approved)
      .field("execute_switch", &out.executeSwitch)
      .field("wildcard_allowed", &out.wildcardAllowed)
      .field("public_network_allowed", &out.publicNetworkAllowed)
      .field("operator_approval_id", &out.operatorApprovalID)
      .field("guardian_validation_id", &out.guardianValidationID)
      .field("quorum_id", &out.quorumID)
      .field("rollback_plan_id", &out.rollbackPlanID)
      .field("revocation_plan_id", &out.revocationPlanID)
      .field("emergency_freeze_id", &out.emergencyFreezeID)
      .field("allowed_operations", &out.allowedOperations)
      .custom("assets", [&out](const jsonx::Value& v, const std::string& path) -> Error {
        // Assets stay raw JSON values: the list must be an array with numbers in range, but what
        // an asset contains is not judged here.
        if (!v.isArray()) return jsonx::typeError(v, path, "[]interface {}");
        if (Error e = jsonx::checkNumberRange(v, path)) return e;
        out.assets = v.items();
        return {};
      }, [&out] { out.assets.clear(); });
  return r.readText(text);
}

ScopeFileReview reviewScopeText(std::string content, bool approvedMode) {
  ScopeFileReview r;
  r.present = true;
  // The digest must be taken before the next line moves the content away; from then on the text is
  // read from r.content.
  r.sha256 = platform::sha256Hex(content);
  r.content = std::move(content);
  ScopeFile s;
  // Text that does not parse still returns its digest and bytes, with an asset count of 0.
  if (parseScopeFile(r.content, s)) {
    r.word = words::kInvalidJSON;
    return r;
  }
  // Set before the checks, so a scope rejected below still reports how many assets it lists.
  r.assetCount = static_cast<std::int64_t>(s.assets.size());
  // The first failing check decides the word, so their order is part of the result: a scope with
  // another schema and wildcards allowed is INVALID_SCHEMA, not INVALID_BOUNDARY.
  if (s.schema != kScopeSchema) {
    r.word = words::kInvalidSchema;
  } else if (s.wildcardAllowed || s.publicNetworkAllowed) {
    r.word = words::kInvalidBoundary;
  } else if (s.assets.empty() || s.allowedOperations.empty()) {
    r.word = words::kIncompleteScope;
  } else if (!approvedMode) {
    // A candidate must have both switches off; either one being on makes it
    // INVALID_CANDIDATE_STATE.
    r.word = (s.approved || s.executeSwitch) ? words::kInvalidCandidateState : words::kReadyForOperatorReview;
  } else if (blank(s.operatorApprovalID) || blank(s.guardianValidationID) || blank(s.quorumID) ||
             blank(s.rollbackPlanID) || blank(s.revocationPlanID) || blank(s.emergencyFreezeID)) {
    // Identifiers are checked before the switches, so a scope lacking a quorum identifier gets
    // this word even when it is not approved either.
    r.word = words::kMissingApprovalFields;
  } else {
    r.word = (s.approved && s.executeSwitch) ? words::kPass : words::kNotApprovedForExecution;
  }
  return r;
}

ScopeFileReview reviewScopeFile(std::string_view path, bool approvedMode) {
  std::string content;
  if (readInput(path, content)) {
    ScopeFileReview r;
    // The defaults stand for the rest: present is false, and the digest and content are empty.
    r.word = evidencekit::kMissing;
    return r;
  }
  return reviewScopeText(std::move(content), approvedMode);
}

// ---- the approval inputs document ----

jsonx::Value OperatorApprovalInputs::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  // These key names must match the ones bound in parseOperatorApprovalInputs, or a written
  // document would not read back in full.
  v.add("schema", schema);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("operator_approval_id", operatorApprovalID);
  v.add("guardian_validation_id", guardianValidationID);
  v.add("quorum_id", quorumID);
  v.add("rollback_plan_id", rollbackPlanID);
  v.add("revocation_plan_id", revocationPlanID);
  v.add("emergency_freeze_id", emergencyFreezeID);
  v.add("approve", approve);
  v.add("execute_switch", executeSwitch);
  v.add("commit_approved_scope", commitApprovedScope);
  return v;
}

Error parseOperatorApprovalInputs(std::string_view text, OperatorApprovalInputs& out) {
  jsonx::RecordReader r("OperatorApprovalInputs");
  r.field("schema", &out.schema)
      .field("candidate_scope_path", &out.candidateScopePath)
      .field("candidate_scope_sha256", &out.candidateScopeSHA256)
      .field("operator_approval_id", &out.operatorApprovalID)
      .field("guardian_validation_id", &out.guardianValidationID)
      .field("quorum_id", &out.quorumID)
      .field("rollback_plan_id", &out.rollbackPlanID)
      .field("revocation_plan_id", &out.revocationPlanID)
      .field("emergency_freeze_id", &out.emergencyFreezeID)
      .field("approve", &out.approve)
      .field("execute_switch", &out.executeSwitch)
      .field("commit_approved_scope", &out.commitApprovedScope);
  // Success speaks only for the form of the text. The schema and the candidate digest are stored
  // without being compared with anything.
  return r.readText(text);
}

}  // namespace sequenceux

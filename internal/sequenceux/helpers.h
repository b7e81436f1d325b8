// The judgement routines every stage of the operator approval sequence shares: fixed
// paths under the evidence root, the Era69 scope file review and the approval inputs
// document. (The report readers and the stage frame are the evidence kit's.)
//
// None of these routines writes anything or reports an error: every failure becomes a
// word, an empty text or a false result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/sequenceux/words.h"

namespace sequenceux {

using Error = platform::Error;

// The kit's stage routines, under the names every stage of the sequence uses.
using evidencekit::createdUTC;
using evidencekit::evidenceFinding;
using evidencekit::evidenceStatus;
using evidencekit::evidenceStatusOK;
using evidencekit::evidenceStatusOneOfOK;
using evidencekit::readInput;
using evidencekit::readReportField;
using evidencekit::readStatus;
using evidencekit::settleRoot;
using evidencekit::settleTime;
using evidencekit::trimRoot;

// ---- fixed names ----

inline constexpr const char* kScopeSchema = "tavrin.era69.live_readonly_canary.scope.v1";
inline constexpr const char* kInputsSchema = "tavrin.era69.operator_approval_inputs.v1";
inline constexpr const char* kRequiredPlaceholder = "<required>";

// The Era69 documents below the root ("docs/tavrin-platform/era69/..."), and their folder as
// the writers reach it: made and opened through the root, a link on the way refused.
evidencekit::FolderPath era69DocsFolder(std::string_view root);
// The folders besides its evidence directory that a stage writing the documents writes.
std::vector<evidencekit::FolderPath> era69DocsBeside(std::string_view root);
std::string candidateScopePath(std::string_view root);
std::string canonicalScopePath(std::string_view root);
std::string operatorApprovalPendingInputsPath(std::string_view root);
// The inputs file a step reads: the pending file for a blank path, an absolute path
// unchanged, otherwise the untrimmed path joined under the root.
std::string resolveOperatorApprovalInputsPath(std::string_view root, std::string_view path);

// The candidate scope's digest as the commands printed for the operator carry it: the 64
// lower-case hexadecimal digits of the candidate file's bytes (not parsed; an empty file gives
// the digest of no bytes), or "<sha256>" when it cannot be read.
std::string candidateScopeSHAForCommand(std::string_view root);

// True when the value, trimmed, is non-empty and not the "<required>" placeholder.
bool approvalValuePresent(std::string_view value);

// ---- scope files ----

// The scope file as its readers take it: the judged keys only.
struct ScopeFile {
  std::string schema;
  bool approved = false;
  bool executeSwitch = false;
  bool wildcardAllowed = false;
  bool publicNetworkAllowed = false;
  std::string operatorApprovalID, guardianValidationID, quorumID, rollbackPlanID, revocationPlanID,
      emergencyFreezeID;
  std::vector<std::string> allowedOperations;
  std::vector<jsonx::Value> assets;
};
// Strict read: one JSON object, no byte-order mark, no trailing text, each key of its type.
Error parseScopeFile(std::string_view text, ScopeFile& out);

// The judgement of one scope file, made from one read of it: the word, the asset count,
// whether it could be read, and the digest and bytes of exactly what was judged.
struct ScopeFileReview {
  std::string word;
  std::int64_t assetCount = 0;
  bool present = false;
  std::string sha256;   // "" when unreadable
  std::string content;  // the bytes judged
};
// Candidate mode (approved false): "MISSING", "INVALID_JSON", "INVALID_SCHEMA",
// "INVALID_BOUNDARY", "INCOMPLETE_SCOPE", "INVALID_CANDIDATE_STATE" or
// "READY_FOR_OPERATOR_REVIEW". Approved mode: the same up to "INCOMPLETE_SCOPE", then
// "MISSING_APPROVAL_FIELDS", "PASS" or "NOT_APPROVED_FOR_EXECUTION".
ScopeFileReview reviewScopeFile(std::string_view path, bool approvedMode);
// The same judgement of bytes already read (present is true).
ScopeFileReview reviewScopeText(std::string content, bool approvedMode);

// ---- the approval inputs document ----

struct OperatorApprovalInputs {
  std::string schema;
  std::string candidateScopePath;
  std::string candidateScopeSHA256;
  std::string operatorApprovalID, guardianValidationID, quorumID, rollbackPlanID, revocationPlanID,
      emergencyFreezeID;
  bool approve = false;
  bool executeSwitch = false;
  bool commitApprovedScope = false;

  // The twelve keys in their fixed order.
  jsonx::Value toJSON() const;
};
// Strict read: one JSON object, no byte-order mark, no trailing text, each key of its type.
Error parseOperatorApprovalInputs(std::string_view text, OperatorApprovalInputs& out);

// The ten approval values the fill, the scope preview and the scope approval take,
// carried untrimmed.
struct OperatorScopeApprovalInput {
  std::string candidateScopeSHA256;
  std::string operatorApprovalID, guardianValidationID, quorumID, rollbackPlanID, revocationPlanID,
      emergencyFreezeID;
  bool approve = false;
  bool executeSwitch = false;
  bool commitApprovedScope = false;
};

// Copies the six identifiers and the three switches from one form of the approval values to
// another, untrimmed.
template <class To, class From>
void copyApprovalValues(To& to, const From& from) {
  to.operatorApprovalID = from.operatorApprovalID;
  to.guardianValidationID = from.guardianValidationID;
  to.quorumID = from.quorumID;
  to.rollbackPlanID = from.rollbackPlanID;
  to.revocationPlanID = from.revocationPlanID;
  to.emergencyFreezeID = from.emergencyFreezeID;
  to.approve = from.approve;
  to.executeSwitch = from.executeSwitch;
  to.commitApprovedScope = from.commitApprovedScope;
}

}  // namespace sequenceux

// The operator review chain's first three stages. The approval ID proposal proposes, from the
// candidate scope alone, the six identifiers the operator will enter and the exact fill
// command that enters them; the approval review gathers the proposal, the action and approval
// preflights and the handoff into one packet for the operator's decision; the review
// preflight checks one frozen review packet. None of them grants anything or writes a scope:
// each writes its own evidence directory only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/bound_command.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

// ---- the approval ID proposal ----

struct OperatorApprovalIDProposal {
  std::string schema = "tavrin.era69.operator_approval_id_proposal.v1";
  std::string createdUTC;
  std::string status = words::kReadyForOperatorReview;
  std::string root;
  std::string candidateScopeSHA256;
  FillIdentifiers ids;
  bool approvalGranted = false;
  bool approvedScopeWritten = false;
  bool operatorMustReview = true;
  std::string fillCommand;
  Boundaries boundaries;
  std::vector<std::string> findings;

  static constexpr const char* kReadyWord = words::kReadyForOperatorReview;
  static constexpr const char* kBlockedWord = "BLOCKED_CANDIDATE_SCOPE_MISSING";

  jsonx::Value toJSON() const;
};

// The identifiers carry the first twelve digits of the candidate digest ("missing-sha"
// without one) and the build's second as a compact stamp without "000".
OperatorApprovalIDProposal BuildOperatorApprovalIDProposal(std::string_view root, const timeutil::Time& now);
const evidencekit::Stage<OperatorApprovalIDProposal>& approvalIDProposalStage();

// ---- the approval review ----

struct OperatorApprovalReview {
  std::string schema = "tavrin.era69.operator_approval_review.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string candidateScopeSHA256;
  std::string proposalEvidence;
  std::string proposalStatus;
  bool proposalSHA256OK = false;
  std::string proposalFillCommand;
  std::string proposedOperatorApprovalID;
  std::string actionPreflightEvidence;
  std::string actionPreflightStatus;
  bool actionPreflightSHA256OK = false;
  std::string approvalPreflightEvidence;
  std::string approvalPreflightStatus;
  bool approvalPreflightSHA256OK = false;
  std::string handoffEvidence;
  std::string handoffStatus;
  bool handoffSHA256OK = false;
  std::string canonicalScopePath;
  bool canonicalScopePresent = false;
  bool approvalGranted = false;
  bool approvedScopeWritten = false;
  bool operatorMustReview = true;
  bool readyForOperatorDecision = false;
  std::string nextCommand;
  Boundaries boundaries;
  std::vector<std::string> findings;

  static constexpr const char* kReadyWord = words::kReadyForOperatorDecision;
  static constexpr const char* kBlockedWord = "BLOCKED_OPERATOR_REVIEW_INCOMPLETE";

  jsonx::Value toJSON() const;
};

// The proposal's fill command is bound to the current candidate digest only in the one known
// form of the fill command (commandBoundTo); a report whose command carries anything before or
// after it fails that check.
OperatorApprovalReview BuildOperatorApprovalReview(std::string_view root, const timeutil::Time& now);
const evidencekit::Stage<OperatorApprovalReview>& approvalReviewStage();

// ---- the approval review preflight ----

struct OperatorApprovalReviewPreflight {
  std::string schema = "tavrin.era69.operator_approval_review_preflight.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string reviewDir;
  std::string reviewReport;
  std::string reviewJSON;
  bool reviewSHA256OK = false;
  std::string reviewStatus;
  std::string candidateScopeSHA256;
  std::string actualCandidateScopeSHA256;
  bool candidateScopeSHA256Matches = false;
  std::string nextCommand;
  bool nextCommandSHABound = false;
  bool approvalGranted = false;
  bool approvedScopeWritten = false;
  bool canonicalScopePresent = false;
  bool reviewRunsLiveRunner = false;
  bool reviewUsesCurl = false;
  Boundaries boundaries;  // copied from the packet and judged, not fixed
  std::vector<std::string> findings;

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_APPROVAL_REVIEW_PREFLIGHT";

  jsonx::Value toJSON() const;
};

// Checks the packet in reviewDir (used unchanged when not blank) or else the newest frozen
// review under the root.
OperatorApprovalReviewPreflight BuildOperatorApprovalReviewPreflight(std::string_view root, const timeutil::Time& now,
                                                                     const std::string& reviewDir);
const evidencekit::Stage<OperatorApprovalReviewPreflight, std::string>& approvalReviewPreflightStage();

}  // namespace sequenceux

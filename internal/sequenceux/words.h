// The status words of the operator approval sequence, spelled once: the records' judgements
// set them, later stages compare against them and the front exits 0 on a verb's ready word.
#pragma once

namespace sequenceux::words {

inline constexpr const char* kPass = "PASS";
inline constexpr const char* kBlocked = "BLOCKED";

// ready words of the stages
inline constexpr const char* kReadyForOperatorInputs = "READY_FOR_OPERATOR_INPUTS";
inline constexpr const char* kReadyForVerifyGatedApply = "READY_FOR_VERIFY_GATED_APPLY";
inline constexpr const char* kReadyForOperatorScopeCommit = "READY_FOR_OPERATOR_SCOPE_COMMIT";
inline constexpr const char* kReadyForOperatorReview = "READY_FOR_OPERATOR_REVIEW";  // also a candidate's word
inline constexpr const char* kReadyForOperatorDecision = "READY_FOR_OPERATOR_DECISION";
inline constexpr const char* kReadyForOperatorDecisionBundle = "READY_FOR_OPERATOR_DECISION_BUNDLE";
inline constexpr const char* kReadyForLiveReadonlyRunner = "READY_FOR_LIVE_READONLY_RUNNER";

// blocked words of the stages
inline constexpr const char* kBlockedCandidateScopeInvalid = "BLOCKED_CANDIDATE_SCOPE_INVALID";
inline constexpr const char* kBlockedPendingInputsStatFailed = "BLOCKED_PENDING_INPUTS_STAT_FAILED";
inline constexpr const char* kBlockedPendingInputsWriteFailed = "BLOCKED_PENDING_INPUTS_WRITE_FAILED";
inline constexpr const char* kBlockedRequiredInputsMissing = "BLOCKED_REQUIRED_INPUTS_MISSING";
inline constexpr const char* kBlockedPendingOperatorInputs = "BLOCKED_PENDING_OPERATOR_INPUTS";
inline constexpr const char* kBlockedInputsFileError = "BLOCKED_INPUTS_FILE_ERROR";
inline constexpr const char* kBlockedCommitSwitchRequired = "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED";
inline constexpr const char* kBlockedApprovedScopeWriteFailed = "BLOCKED_APPROVED_SCOPE_WRITE_FAILED";
inline constexpr const char* kBlockedPreviewBuildFailed = "BLOCKED_PREVIEW_BUILD_FAILED";
inline constexpr const char* kBlockedPreviewWriteFailed = "BLOCKED_PREVIEW_WRITE_FAILED";

// words of a scope file review
inline constexpr const char* kInvalidJSON = "INVALID_JSON";
inline constexpr const char* kInvalidSchema = "INVALID_SCHEMA";
inline constexpr const char* kInvalidBoundary = "INVALID_BOUNDARY";
inline constexpr const char* kIncompleteScope = "INCOMPLETE_SCOPE";
inline constexpr const char* kInvalidCandidateState = "INVALID_CANDIDATE_STATE";
inline constexpr const char* kMissingApprovalFields = "MISSING_APPROVAL_FIELDS";
inline constexpr const char* kNotApprovedForExecution = "NOT_APPROVED_FOR_EXECUTION";

}  // namespace sequenceux::words

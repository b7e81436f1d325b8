// The operator approval preflight: the last pre-approval packet. Before the operator commits
// the canonical scope it checks in one pass that the candidate is sound and that the newest
// scope review, worksheet, approval bundle and mTLS material preflight are frozen with their
// words and still verify; it also records the newest native scope approval attempt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

struct OperatorApprovalPreflight {
  std::string schema = "tavrin.era69.operator_approval_preflight.v1";
  std::string createdUTC;
  std::string status;  // "PASS", kReadyWord or kBlockedWord
  std::string root;
  std::string candidateScopePath;
  std::string candidateScopeSHA256;
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  std::string approvedScopePath;
  std::string approvedScopeStatus;
  bool approvedScopeOK = false;
  std::string scopeReviewEvidence;
  bool scopeReviewOK = false;
  std::string approvalWorksheetEvidence;
  bool approvalWorksheetOK = false;
  std::string approvalBundleEvidence;
  bool approvalBundleOK = false;
  std::string mtlsPreflightEvidence;
  bool mtlsPreflightOK = false;
  std::string lastApprovalAttemptEvidence;  // left out of the JSON when empty
  std::string lastApprovalAttemptStatus;    // left out of the JSON when empty
  bool readyForOperatorScopeCommit = false;
  bool readyForLiveRunner = false;
  std::string approvalCommand;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // null when none

  static constexpr const char* kReadyWord = words::kReadyForOperatorScopeCommit;
  static constexpr const char* kBlockedWord = "BLOCKED_APPROVAL_PREFLIGHT_INCOMPLETE";

  jsonx::Value toJSON() const;
};

// Judges under the root (blank: "."); a zero time means the clock. Writes nothing.
OperatorApprovalPreflight BuildOperatorApprovalPreflight(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-operator-approval-preflight".
const evidencekit::Stage<OperatorApprovalPreflight>& operatorApprovalPreflightStage();

}  // namespace sequenceux

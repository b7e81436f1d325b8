// The first two pre-approval packets. The scope review judges the candidate scope and the
// canonical operator-approved scope and says whether the canonical scope is in force (PASS)
// or still pending; the approval worksheet is the sheet the operator signs off: every asset
// of the candidate with its address, port, protocol and expected identity, the candidate's
// digest and the nine approval fields the operator supplies. Both name the approval package
// command the operator runs outside the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

// The nine approval fields the operator supplies, in their order.
const std::vector<std::string>& requiredApprovalFields();

// The approval package command as the packets print it (two backslashes per separator).
std::string approvalPackageCommand();

struct ScopeReview {
  std::string schema = "tavrin.era69.scope_review.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord or kBlockedWord
  std::string root;
  std::string candidateScopePath;
  std::string approvedScopePath;
  bool candidateScopePresent = false;
  bool approvedScopePresent = false;
  std::string candidateScopeStatus;
  std::string approvedScopeStatus;
  std::int64_t candidateAssetCount = 0;
  std::int64_t approvedAssetCount = 0;
  std::vector<std::string> requiredApprovalFields;
  std::string approvalCommand;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // null when none

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE";

  jsonx::Value toJSON() const;
};

// Judges the two scope files under the root (blank: "."); a zero time means the clock.
ScopeReview BuildScopeReview(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-scope-review".
const evidencekit::Stage<ScopeReview>& scopeReviewStage();

struct ApprovalWorksheetAsset {
  std::string assetID;
  std::string address;
  std::int64_t port = 0;
  std::string protocol;
  std::string expectedIdentity;

  jsonx::Value toJSON() const;
};

// The candidate's assets as the worksheet lists them, its digest and the asset findings,
// all from one read of the file. Assets are absent (null) when the file cannot be read
// ("candidate_scope_unreadable") or does not decode into objects with typed members (a port
// given as text or as a fraction: "candidate_scope_invalid_json").
struct WorksheetAssets {
  std::optional<std::vector<ApprovalWorksheetAsset>> assets;
  std::string sha256;
  std::vector<std::string> findings;
};
WorksheetAssets approvalWorksheetAssets(std::string_view candidatePath);
// The same reading of bytes already read.
WorksheetAssets approvalWorksheetAssetsOf(std::string_view candidate);

struct ApprovalWorksheet {
  std::string schema = "tavrin.era69.operator_approval_worksheet.v1";
  std::string createdUTC;
  // kReadyWord, kPass, "BLOCKED_CANDIDATE_SCOPE_MISSING" or "BLOCKED_CANDIDATE_SCOPE_INVALID"
  std::string status;
  std::string root;
  std::string candidateScopePath;
  std::string candidateScopeSHA256;
  std::string approvedScopePath;
  std::string candidateScopeStatus;
  std::string approvedScopeStatus;
  std::optional<std::vector<ApprovalWorksheetAsset>> assets;  // null when unreadable or invalid
  std::vector<std::string> requiredApprovalFields;
  std::string approvalCommand;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // null when none

  static constexpr const char* kReadyWord = "READY_FOR_OPERATOR_APPROVAL";

  jsonx::Value toJSON() const;
};

// Builds the worksheet under the root (blank: "."); a zero time means the clock.
ApprovalWorksheet BuildApprovalWorksheet(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-approval-worksheet", report "ERA69_OPERATOR_APPROVAL_WORKSHEET.md".
const evidencekit::Stage<ApprovalWorksheet>& approvalWorksheetStage();

}  // namespace sequenceux

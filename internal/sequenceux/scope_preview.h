// The scope preview: the canonical scope exactly as the native approval would write it from
// the current inputs file, written into the preview's own evidence directory only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/helpers.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

inline constexpr const char* kPreviewScopeName = "live-readonly-canary-scope.operator-approved.preview.json";

struct OperatorScopePreview {
  std::string schema = "tavrin.era69.operator_scope_preview.v1";
  std::string createdUTC;
  // kReadyWord, "BLOCKED_INPUTS_FILE_ERROR",
  // "BLOCKED_REQUIRED_INPUTS_MISSING", "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED",
  // "BLOCKED_PREVIEW_BUILD_FAILED" or "BLOCKED_PREVIEW_WRITE_FAILED"
  std::string status;
  std::string root;
  std::string candidateScopePath;
  std::string previewScopePath = kPreviewScopeName;
  std::string candidateScopeSHA256;
  std::string declaredCandidateScopeSHA256;
  bool candidateScopeSHA256Match = false;
  std::string previewScopeSHA256;  // left out of the JSON when empty
  bool previewScopeWritten = false;
  bool approvedScopeWritten = false;
  ApprovalFields approval;
  Boundaries boundaries;
  std::vector<std::string> findings;  // written as [] when empty
  // Not written: what the preview file is built from (the candidate bytes the decision
  // judged, and the approval values loaded).
  std::string judgedCandidate;
  OperatorScopeApprovalInput input;

  static constexpr const char* kReadyWord = words::kReadyForOperatorScopeCommit;

  jsonx::Value toJSON() const;
};

// The stage: loads the named inputs file (blank: the pending inputs file), runs the approval
// decision and, when it passes, writes the canonical scope body built from the very
// candidate bytes the decision judged as the preview file in the evidence directory (the
// freeze result's "preview_scope_path"); stem "era69-operator-scope-preview". An inputs file
// that cannot be loaded is a blocked status, not an error.
const evidencekit::Stage<OperatorScopePreview, std::string>& scopePreviewStage();

}  // namespace sequenceux

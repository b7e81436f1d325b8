// The approval lifecycle: the first pre-live gate. It judges the newest evidence of the four
// operator steps that must hold before the first live read-only canary runner (inputs fill,
// approval verify, verify-gated apply, live canary ready gate), and names the one command the
// operator runs next: the earliest step that does not hold, or the live runner.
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

struct ApprovalLifecycle {
  std::string schema = "tavrin.era69.operator_approval_lifecycle.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string fillEvidence;
  std::string fillStatus;
  bool fillSHA256OK = false;
  std::string verifyEvidence;
  std::string verifyStatus;
  bool verifySHA256OK = false;
  std::string applyEvidence;
  std::string applyStatus;
  bool applySHA256OK = false;
  std::string applyPreviewStatus;  // the apply report's preview_status, "UNKNOWN" or "MISSING"
  bool applyPreviewScopeWritten = false;
  std::string readyGateEvidence;
  std::string readyGateStatus;
  bool readyGateSHA256OK = false;
  bool readyForLiveRunner = false;
  std::string nextCommand;
  std::string fillCommand;
  std::string verifyCommand;
  std::string applyCommand;
  std::string readyGateCommand;
  std::string liveRunnerCommand;
  Boundaries boundaries;
  std::vector<std::string> findings;  // "<check>=<word>" per failing check; null when none

  static constexpr const char* kReadyWord = words::kReadyForLiveReadonlyRunner;
  static constexpr const char* kBlockedWord = "BLOCKED_APPROVAL_LIFECYCLE";

  jsonx::Value toJSON() const;
};

// Judges the four steps under the root (blank: "."); a zero time means the clock. Writes
// nothing and cannot fail.
ApprovalLifecycle BuildApprovalLifecycle(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-operator-approval-lifecycle".
const evidencekit::Stage<ApprovalLifecycle>& approvalLifecycleStage();

Error FreezeApprovalLifecycle(std::string_view root, std::string_view output, const timeutil::Time& now,
                              evidencekit::FreezeResult<ApprovalLifecycle>& out);

}  // namespace sequenceux

// The pre-live audit: the last gate before the first live read-only canary run. It joins the
// newest ready gate, approval lifecycle and evidence secret scan reports, each counted only
// with a verifying SHA256SUMS.txt, and carries the runner's command line for the operator
// (never run here).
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

struct PreLiveAudit {
  std::string schema = "tavrin.era69.pre_live_audit.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string readyGateEvidence;
  std::string readyGateStatus;
  bool readyGateSHA256OK = false;
  std::string lifecycleEvidence;
  std::string lifecycleStatus;
  bool lifecycleSHA256OK = false;
  std::string secretScanEvidence;
  std::string secretScanStatus;
  bool secretScanSHA256OK = false;
  bool readyForLiveRunner = false;
  std::string liveRunnerCommand;
  Boundaries boundaries;
  std::vector<std::string> findings;  // "<gate>=<word>" per gate that does not hold; null when none

  static constexpr const char* kReadyWord = words::kReadyForLiveReadonlyRunner;
  static constexpr const char* kBlockedWord = "BLOCKED_PRE_LIVE_AUDIT";

  jsonx::Value toJSON() const;
};

// Judges the three gates under the root (blank: "."); a zero time means the clock. Writes
// nothing and cannot fail.
PreLiveAudit BuildPreLiveAudit(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-pre-live-audit".
const evidencekit::Stage<PreLiveAudit>& preLiveAuditStage();

}  // namespace sequenceux

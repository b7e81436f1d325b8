// The live canary ready gate: the last check before the first live read-only canary run.
// It passes when the canonical operator-approved scope is approved for execution, the
// newest mTLS material preflight report says PASS with a verifying manifest, and none of
// the Era69-Era72 "latest" aliases exists yet.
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

struct ReadyGate {
  std::string schema = "tavrin.era69.live.canary.ready.gate.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord or "BLOCKED"
  std::string root;
  std::string approvedScopePath;
  std::string approvedScopeSHA256;
  bool approvedScopeOK = false;
  bool canonicalScopeOK = true;
  std::string mtlsPreflightEvidence;
  bool mtlsPreflightSHA256OK = false;
  bool mtlsPreflightOK = false;
  bool noLatestAliases = false;
  bool readyForLiveRunner = false;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // written as null when empty

  static constexpr const char* kReadyWord = words::kPass;

  jsonx::Value toJSON() const;
};

// Judges the evidence under the root (blank: "."); a zero time means the clock. Writes
// nothing and cannot fail.
ReadyGate BuildReadyGate(std::string_view root, const timeutil::Time& now);

// The stage: the gate judged and frozen (a blocked gate is written like a passing one), stem
// "era69-live-canary-ready-gate".
const evidencekit::Stage<ReadyGate>& readyGateStage();

// True when none of the four Era69-Era72 "latest" aliases exists below deploy-logs.
bool noEra69LatestAliases(std::string_view root);

}  // namespace sequenceux

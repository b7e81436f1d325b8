// The read-only views of the bridge readiness contract: the ten readiness gates of one bridge,
// its verification map with the verification blockers, and the overview of all bridges. They
// read and write nothing; every map they build writes its keys sorted, at every depth.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/kezcli/bridge_readiness.h"

namespace kezcli {

inline constexpr int kBridgeGateCount = 10;

// The ten gate maps (gate, state "PASS", "FAIL" or "PENDING", description) in their order.
std::vector<jsonx::Value> bridgeGateStates(const BridgeReadiness& b);

// The verification blockers of one bridge, in their fixed order.
std::vector<std::string> bridgeVerificationBlockers(const BridgeReadiness& b);

struct BridgeVerification {
  jsonx::Value data;                  // the 39-key verification map
  std::vector<std::string> blockers;  // the verification blockers
  int passed = 0;                     // gates in state PASS
};
BridgeVerification bridgeReadinessVerificationData(const BridgeReadiness& b);

// The 21-key summary of one bridge in the overview.
jsonx::Value bridgeReadinessSummary(const BridgeReadiness& b);

// The 24-key overview of all bridges; sourcePath is written relative to root with "/".
jsonx::Value bridgeReadinessAggregate(std::string_view root, std::string_view sourcePath,
                                      const std::vector<BridgeReadiness>& bridges);

}  // namespace kezcli

// The per-bridge planning views of kez bridge: what a later stage would need or check, stated
// from the bridge record and fixed texts. Each copies the verification map and sets its own
// keys over the copy; none simulates, probes, writes or authorizes anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/kezcli/bridge_readiness.h"

namespace kezcli {

// The confirmation phrase that a future private-lab pilot requires; the views only print it.
inline constexpr const char* kBridgePilotPhrase = "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ";

// The read-only calls a bridge's pilot may make and the calls it must not, by bridge id (exact):
// the nine common blocked calls first, then up to three of the bridge's own.
struct BridgeCallLists {
  std::vector<std::string> allowed;
  std::vector<std::string> blocked;
};
BridgeCallLists bridgeCallLists(std::string_view bridgeID);

jsonx::Value bridgeSimulationPlanData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgeConformanceData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgeEvidencePlanData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgeApprovalRequestData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgePrivateLabPilotPacketData(const jsonx::Value& verification, const BridgeReadiness& b);

}  // namespace kezcli

// The per-bridge planning views of kez bridge: what a later stage would need or check, stated
// from the bridge record and fixed texts. Each copies the verification map and sets its own
// keys over the copy; none simulates, probes, writes or authorizes anything.
#pragma once

#include "internal/jsonx/value.h"
#include "internal/kezcli/bridge_readiness.h"

namespace kezcli {

// The confirmation phrase that a future private-lab pilot requires; the views only print it.
inline constexpr const char* kBridgePilotPhrase = "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ";

jsonx::Value bridgeSimulationPlanData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgeConformanceData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgeEvidencePlanData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgeApprovalRequestData(const jsonx::Value& verification, const BridgeReadiness& b);
jsonx::Value bridgePrivateLabPilotPacketData(const jsonx::Value& verification, const BridgeReadiness& b);

}  // namespace kezcli

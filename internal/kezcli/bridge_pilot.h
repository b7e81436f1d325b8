// The private-lab pilot: under its exact confirmation phrase, five read-only GET probes and one
// POST probe of a sidecar on the loopback interface, frozen as an evidence directory with a
// verified manifest. The only command of kez that contacts another program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/bridge_readiness.h"
#include "internal/platform/error.h"

namespace kezcli {

inline constexpr const char* kBridgePilotUserAgent = "kez-bridge-private-lab-pilot/1";
inline constexpr const char* kBridgePilotDefaultTarget = "http://127.0.0.1:9096";

struct BridgePilotOutcome {
  jsonx::Value record;                // the answer's data in every outcome
  std::vector<std::string> blockers;  // at most one
  platform::Error error;
};

// Runs the pilot for one bridge. root is the absolute evidence root; verification is the
// bridge's verification map with the front's source_path and bridge_count.
BridgePilotOutcome runBridgePrivateLabPilot(std::string_view root, const Flags& flags, const jsonx::Value& verification,
                                            const BridgeReadiness& bridge);

// The report of a completed pilot, filled from the record.
std::string renderBridgePrivateLabPilotReport(const jsonx::Value& record);

// A cell of a tab-separated row: a tab, CR or LF becomes a blank, so a row stays one row.
std::string tsvCell(std::string_view text);

}  // namespace kezcli

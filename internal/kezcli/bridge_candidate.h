// The admission candidate: a completed private-lab pilot, verified against its manifest, turned
// into a package for admitting the sidecar as a local service. Nothing is installed, started or
// contacted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/bridge_readiness.h"
#include "internal/platform/error.h"

namespace kezcli {

inline constexpr const char* kBridgeCandidatePhrase = "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE";
inline constexpr const char* kBridgeInstallPhrase = "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL";
// The install's blocker for an evidence folder that holds an earlier install's evidence.
inline constexpr const char* kInstallEvidenceThere = "output_dir_holds_admission_install_evidence";

struct BridgeFlowOutcome {
  jsonx::Value record;                // the answer's data in every outcome
  std::vector<std::string> blockers;  // at most one
  platform::Error error;
  // For a blocker of an input given (bridge_inputs.h): what was read there and what to give,
  // the text of the blocker's named finding; "" for any other outcome.
  std::string finding;
  std::vector<std::string> warnings;  // what the flow did that the operator should know though it passed
};

BridgeFlowOutcome runBridgeAdmissionCandidate(std::string_view root, const Flags& flags,
                                              const jsonx::Value& verification, const BridgeReadiness& bridge);
std::string renderBridgeAdmissionCandidateReport(const jsonx::Value& record);

// The admission install: a verified candidate and the sidecar executable staged binary-only
// into an install root, with rollback scripts and evidence. Nothing is started or run; given
// --dry-run it refuses (kDryRunActingBlocker) before anything else.
BridgeFlowOutcome runBridgeAdmissionInstall(std::string_view root, const Flags& flags, const jsonx::Value& verification,
                                            const BridgeReadiness& bridge);
std::string renderBridgeAdmissionInstallRollbackPowerShell(const std::string& installRoot);
std::string renderBridgeAdmissionInstallReport(const jsonx::Value& record);

// Reads a file of a directory whose manifest was verified: only when the manifest lists it
// (a listed name that reaches the file as the system reads it, never cleaned by its text), read once, its digest equal to the listed
// one. The error text is "malformed_sha256_line:N" (a manifest with a malformed line lists
// nothing), "sha256_unlisted:<name>", "sha256_mismatch:<name>" or the read error.
platform::Error readListedFile(std::string_view dir, std::string_view name, std::string& bytes);

// The fixed package texts.
std::string bridgeCandidateSystemdUnit();
std::string bridgeCandidateWindowsLauncher();
std::string bridgeCandidateRollbackPlan(const std::string& bridgeID);
std::string bridgeCandidateVerifier();

}  // namespace kezcli

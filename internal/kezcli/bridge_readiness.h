// The bridge readiness contract: the bridges kez's bridge domain knows, read from a JSON file
// the operator keeps under the evidence root, or the built-in stand-by table when there is none.
// Everything downstream sees only normalized records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace kezcli {

struct BridgeReadiness {
  std::string BridgeID;
  std::string DisplayName;
  std::string FirstSafeMode;
  std::string InitialGoal;
  std::string ExecutionBoundary;
  std::string SafetyClass;
  std::string ReadinessState;
  std::vector<std::string> Capabilities;
  bool SimulatorRequired = false;
  bool SimulatorPassed = false;
  bool ContractCheck = false;
  bool IdentityDeclared = false;
  bool CapabilityDeclared = false;
  bool SafetyClassDeclared = false;
  bool EvidenceReady = false;
  bool RuntimeAdmissionSeparate = false;
  bool ControlModeEnabled = false;
  bool PublicExposure = false;
  bool CustomerSystemAccess = false;
  bool RuntimeMutation = false;
  bool CredentialLogging = false;
  bool SourceTreeRequired = false;
  std::string Source;

  // The record with its 23 keys in their written order (every key, none left out when empty).
  jsonx::Value toJSON() const;
};

// The contract file and the built-in table's named source, under root.
std::string bridgeReadinessPath(std::string_view root);
std::string bridgeBacklogPath(std::string_view root);

struct LoadedBridges {
  std::vector<BridgeReadiness> bridges;
  std::string sourcePath;  // the contract path whenever the file exists, else the backlog path
  platform::Error error;
};

// Reads and normalizes the contract under root. An absent file gives the built-in table with
// the backlog path; an unreadable or undecodable file, or one without bridges, gives its error
// ("bridge_readiness_empty" for no bridges) and no bridges.
LoadedBridges loadBridgeReadiness(std::string_view root);

// A normalized copy: empty display name, safety class, readiness state, capabilities and source
// filled in; the five declaration switches forced on.
std::vector<BridgeReadiness> normalizeBridgeReadiness(const std::vector<BridgeReadiness>& bridges,
                                                      std::string_view sourcePath);

// The five built-in bridges, in table order, each with sourcePath as its source.
std::vector<BridgeReadiness> defaultBridgeReadiness(std::string_view sourcePath);

// Every bridge id, duplicates included, sorted by bytes.
std::vector<std::string> bridgeReadinessIDs(const std::vector<BridgeReadiness>& bridges);

}  // namespace kezcli

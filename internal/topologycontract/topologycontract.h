// The fleet topology contract: the manifest record, its validation into coded findings, its
// canonical digest, the two built-in gate manifests, the manifest reader (JSON, else the flat
// gate-5 form), and the gate simulations with the evidence directory they are frozen into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace topologycontract {

using Error = platform::Error;
// A list that may be absent: absent is written as null, present and empty as [].
using OptionalList = std::optional<std::vector<std::string>>;

struct Node {
  std::string node_id;
  std::string cell_id;
  OptionalList roles;
  OptionalList capabilities;
  OptionalList peers;
  std::string runtime_sha;
  bool source_allowed = false;
  bool forward_only = false;
  bool control_authority = false;
  bool payload_mutation = false;
  bool direct_apply_allowed = false;
};

struct Manifest {
  std::string manifest_version;
  std::string federation_id;
  std::string trust_domain;
  std::string region_id;
  std::string topology_gate;
  std::string runtime_sha;
  bool public_exposure_approved = false;
  bool bridge_control_approved = false;
  bool ai_direct_apply_approved = false;
  std::optional<std::vector<Node>> nodes;
};

struct Finding {
  std::string code;
  std::string node_id;  // left out of the JSON when empty
  std::string message;
};

struct ValidationReport {
  std::string status;  // "PASS" or "FAIL"
  std::vector<Finding> findings;
  jsonx::Value toJSON() const;  // findings: null when there is none
};

inline constexpr const char* kManifestVersion = "era22.topology.v1";

// The record's JSON form, keys in table order; absent lists (and an absent node list) as null.
jsonx::Value manifestJSON(const Manifest& m);
jsonx::Value nodeJSON(const Node& n);

// The built-in manifest of "gate5" (node-001..node-005) or "gate10" (node-001..node-010) for
// the runtime SHA as given. Any other word gives the gate 5 nodes under that gate word; callers
// choose the word.
Manifest builtinManifest(std::string_view gate, const std::string& runtimeSHA);

ValidationReport ValidateManifest(const Manifest& m);

// The canonical digest: 64 lower-case hex digits. Leaves each node's roles, capabilities and
// peers sorted; the order of the node list itself is kept.
std::string DigestManifest(Manifest& m);

// Reads the manifest at path: JSON first; any decoding failure hands the same bytes to the
// flat reader.
Error readTopologyManifest(std::string_view path, Manifest& out);
// The flat gate-5 form: "key: value" lines; only a gate-5 manifest of this contract's
// version is accepted, and it yields the built-in gate 5 manifest for its runtime_sha.
Error readGate5YAMLManifest(std::string_view text, Manifest& out);

// ---- simulations ----

struct PeerFSMEntry {
  std::string from_node_id;
  std::string to_node_id;
  std::string state;
};

struct AIRecommendation {
  std::string recommendation_id;
  std::string scope;
  std::string topology_digest;
  std::string metrics_snapshot_hash;
  std::string evidence_hash;
  bool would_mutate = false;
  bool mutation_blocked_by_default = true;
  std::string required_approval;
  std::string created_at;
  jsonx::Value toJSON() const;
};

struct Gate5Simulation {
  std::string status;
  Manifest manifest;
  std::string topology_digest;
  std::vector<std::pair<std::string, std::vector<std::string>>> capability_registry;  // in node order
  std::vector<PeerFSMEntry> peer_fsm;
  std::vector<AIRecommendation> ai_recommendation_journal;
  bool source_copied_to_runtime_nodes = false;
  bool real_node_deployment_attempted = false;

  jsonx::Value capabilityRegistryJSON() const;  // keys in byte order
  jsonx::Value peerFSMJSON() const;
  jsonx::Value toJSON() const;
};

Gate5Simulation BuildGate5Simulation(const std::string& runtimeSHA);
Gate5Simulation BuildGate10Simulation(const std::string& runtimeSHA);
// The gate word, trimmed and lower-cased, picks "gate5" or "gate10"; any other word fails
// with "unsupported topology gate" and the untrimmed word quoted.
Error buildTopologySimulation(std::string_view gate, const std::string& runtimeSHA, Gate5Simulation& out);

// ---- gate evidence ----

struct EvidenceBundle {
  std::string status;
  std::string output_dir;
  std::vector<std::string> files;
  std::string sha256sums;
  jsonx::Value toJSON() const;
};

Error WriteGate5Evidence(std::string_view outputDir, const Gate5Simulation& sim, EvidenceBundle& out);
Error WriteGate10Evidence(std::string_view outputDir, const Gate5Simulation& sim, EvidenceBundle& out);

std::string renderGateReport(std::string_view title, const Gate5Simulation& sim);
std::string renderJournalJSONL(const std::vector<AIRecommendation>& journal);

}  // namespace topologycontract

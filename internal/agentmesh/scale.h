// Scale intelligence, the agent mesh's Era28 record: a simulation-only, plan-only view of the
// fleet growing through the expansion gates of 15, 25, 50 and 100 nodes, with relay soak and
// region failure simulations, a latency map, a capacity report, a resource forecast and a
// digest of the gate simulations. Only the presence of four evidence files is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kScaleIntelligenceSchema = "tavrin.agent.scale_intelligence.v1";
inline constexpr const char* kLatencyMapSchema = "tavrin.agent.latency_map.v1";
inline constexpr const char* kCapacityReportSchema = "tavrin.agent.capacity_report.v1";
inline constexpr const char* kResourceForecastSchema = "tavrin.agent.resource_forecast.v1";

struct GateScaleSimulation {
  std::string gate_id;
  int target_nodes = 0;
  int estimated_relay_count = 0;
  int estimated_region_count = 0;
  bool can_approve_deployment = false;
  bool live_mutation = false;
  bool public_exposure = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct RelaySoakSimulation {
  int duration_hours = 0;
  bool simulated_only = false;
  bool can_start_live_soak = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct RegionFailureSimulation {
  std::string failed_region;
  bool expected_quorum = false;
  bool can_inject_live_failure = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct LatencyMap {
  std::string schema;
  int p50_ms = 0;
  int p95_ms = 0;
  bool can_probe_live_network = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct CapacityReport {
  std::string schema;
  bool plan_only = false;
  bool can_apply = false;
  std::vector<std::string> recommended;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct ResourceForecastItem {
  std::string resource, pressure_level, recommendation;
  jsonx::Value toJSON() const;
};

struct ResourceForecast {
  std::string schema;
  bool plan_only = false;
  std::vector<ResourceForecastItem> resources;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct ScaleIntelligence {
  std::string schema;
  std::string status;
  std::string mode;
  std::vector<std::string> primary_agents;
  std::vector<GateScaleSimulation> gate_simulations;
  RelaySoakSimulation relay_soak_simulation;
  RegionFailureSimulation region_failure_simulation;
  LatencyMap latency_map;
  CapacityReport capacity_report;
  ResourceForecast resource_forecast;
  std::string gate_simulation_digest;
  std::vector<std::string> findings;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
  jsonx::Value gateSimulationsJSON() const;
};

// The four scale evidence candidates that exist under the knowledge root, or
// "evidence_missing".
std::vector<std::string> scaleEvidenceRefs(std::string_view knowledgeRoot);

// Never fails; the time does not enter the record.
ScaleIntelligence BuildScaleIntelligence(std::string_view root, const timeutil::Time& t);
ValidationReport ValidateScaleIntelligence(const ScaleIntelligence& s);
Error FreezeScaleIntelligence(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                              EvidenceFreezeResult& out);

}  // namespace agentmesh

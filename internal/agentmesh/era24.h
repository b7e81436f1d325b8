// Era24, the foundation of the agent mesh: the first mission of seven tasks simulated against
// the registry without touching anything, the task graph validation, and the freeze of the
// registry, task graph, simulation and the toolsmith's denied restart into evidence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kTaskGraphSchema = "tavrin.agent.taskgraph.v1";
inline constexpr const char* kFirstMissionID = "era24-first-source-sim";

struct MissionTask {
  std::string task_id;
  std::string agent_id;
  std::string output_kind;
  std::string purpose;

  jsonx::Value toJSON() const;
};

struct TaskGraph {
  std::string schema;
  std::string mission_id;
  std::vector<MissionTask> tasks;

  jsonx::Value toJSON() const;  // an empty task list as null
};

struct MissionSimulation {
  std::string status;
  std::string mission_id;
  std::vector<MissionTask> tasks;
  std::vector<std::string> findings;
  // The four boundary flags are constants of the simulation: always written false.
  static constexpr bool runtime_mutation = false;
  static constexpr bool network_mutation = false;
  static constexpr bool node_admission = false;
  static constexpr bool public_exposure = false;

  jsonx::Value toJSON() const;
};

jsonx::Value tasksJSON(const std::vector<MissionTask>& tasks);

MissionSimulation BuildFirstMissionSimulation();

ValidationReport ValidateTaskGraph(const TaskGraph& g, const Registry& registry);

// Freezes the Era24 evidence into the output directory (a zero time: the clock).
Error FreezeEvidence(std::string_view outputDir, const timeutil::Time& t, EvidenceFreezeResult& out);

}  // namespace agentmesh

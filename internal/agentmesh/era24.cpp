/*
 * Builds a fixed seven-task mission, checks it against the agent registry and packs the outcome
 * into one evidence directory. FreezeEvidence drives the flow: it simulates the mission, wraps the
 * same tasks in a TaskGraph, has a restart proposal from agente-smith reviewed, and gathers
 * records, findings and report in a FreezeContent for writeFreeze. Findings are plain strings, and
 * an empty list is what becomes PASS. One Registry value serves the review, the digest and both
 * validations, so those results describe the same agents.
 */
#include "internal/agentmesh/era24.h"

#include <set>

#include "internal/agentmesh/review.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

// Built on the first call and handed out by reference; BuildFirstMissionSimulation copies it, so
// editing a simulation leaves the table alone. Ids must stay unique and agents registered, or the
// freeze ends as FAIL.
const std::vector<MissionTask>& firstMissionTasks() {
  static const std::vector<MissionTask> tasks = {
      {"task-001", "agente-orchestrator", "MissionPlan", "create source-only mission over A-J evidence"},
      {"task-002", "agente-mp", "CandidateMap", "map current A-J fabric evidence"},
      {"task-003", "agente-scout", "SkillCandidate", "propose classify-runtime-only-expansion-node skill"},
      {"task-004", "agente-base", "GateExpansionDraft", "draft Gate 15 plan without activation"},
      {"task-005", "agente-guardian", "GuardianVerdict", "review forbidden boundaries"},
      {"task-006", "agente-evidence", "EvidenceBundle", "freeze simulator evidence"},
      {"task-007", "agente-smith", "ValidatorPlan", "propose tavrinctl validators without mutation"},
  };
  return tasks;
}

}  // namespace

jsonx::Value MissionTask::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("task_id", task_id);
  v.add("agent_id", agent_id);
  v.add("output_kind", output_kind);
  v.add("purpose", purpose);
  return v;
}

// Shared by the graph and the simulation, so both show an empty list the same way: a
// default-constructed Value, which prints as null rather than [].
jsonx::Value tasksJSON(const std::vector<MissionTask>& tasks) {
  if (tasks.empty()) return jsonx::Value();
  jsonx::Value list = jsonx::Value::array();
  for (const auto& t : tasks) list.push(t.toJSON());
  return list;
}

jsonx::Value TaskGraph::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("mission_id", mission_id);
  v.add("tasks", tasksJSON(tasks));
  return v;
}

jsonx::Value MissionSimulation::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("mission_id", mission_id);
  v.add("runtime_mutation", runtime_mutation);
  v.add("network_mutation", network_mutation);
  v.add("node_admission", node_admission);
  v.add("public_exposure", public_exposure);
  v.add("tasks", tasksJSON(tasks));
  addFindings(v, findings);
  return v;
}

MissionSimulation BuildFirstMissionSimulation() {
  const Registry registry = DefaultRegistry();
  MissionSimulation s;
  s.mission_id = kFirstMissionID;
  s.tasks = firstMissionTasks();
  // A task for an unregistered agente-x would add "unknown_agent:agente-x" and turn the status
  // below to FAIL; the loop goes on, so later tasks are still checked.
  for (const auto& t : s.tasks)
    if (!registry.find(t.agent_id)) s.findings.push_back("unknown_agent:" + t.agent_id);
  s.status = s.findings.empty() ? "PASS" : "FAIL";
  return s;
}

// Nothing returns early: graph-level findings come first, then those of the tasks in list order,
// so one call reports several problems at once.
ValidationReport ValidateTaskGraph(const TaskGraph& g, const Registry& registry) {
  std::vector<std::string> findings;
  if (g.schema != kTaskGraphSchema) findings.push_back("taskgraph_schema_mismatch");
  if (textutil::trimSpace(g.mission_id).empty()) findings.push_back("mission_id_empty");
  if (g.tasks.empty()) findings.push_back("taskgraph_empty");
  std::set<std::string> seen;
  for (const auto& t : g.tasks) {
    if (textutil::trimSpace(t.task_id).empty()) findings.push_back("task_id_empty");
    // The raw id goes into the set, while the blank check above trims. Two tasks with id " "
    // therefore give task_id_empty twice and one duplicate finding.
    if (!seen.insert(t.task_id).second) findings.push_back("duplicate_task:" + t.task_id);
    if (!registry.find(t.agent_id)) findings.push_back("unknown_agent:" + t.agent_id);
    if (textutil::trimSpace(t.output_kind).empty()) findings.push_back("task_output_empty:" + t.task_id);
  }
  return ValidationReport::of(std::move(findings));
}

Error FreezeEvidence(std::string_view outputDir, const timeutil::Time& t, EvidenceFreezeResult& out) {
  const timeutil::Time at = settleTime(t);
  const Registry registry = DefaultRegistry();
  const MissionSimulation sim = BuildFirstMissionSimulation();
  const TaskGraph graph{kTaskGraphSchema, sim.mission_id, sim.tasks};

  FreezeContent c;
  Proposal denial;
  denial.proposal_id = "era24-smith-deny-restart-service";
  denial.agent_id = "agente-smith";
  denial.actions = {"restart_service"};
  denial.summary = "prove agente-smith cannot restart services";
  std::string payload;
  // The failure is handed to writeFreeze instead of being returned here, so a blank or unusable
  // directory is still reported first and the result is filled in the usual way.
  if (Error e = compactJSON(denial.toJSON(), payload)) {
    c.buildFailure = "proposal_marshal_failed";
    c.buildError = e;
    return writeFreeze(outputDir, c, out);
  }
  const GuardianVerdict verdict =
      ReviewProposal(denial, BuildEnvelope("agente-smith", "TOOLSMITH", "PatchProposal", payload), registry);
  const std::string digest = DigestRegistry(registry);

  c.records = {
      {"AGENT_REGISTRY.json", registry.toJSON()},
      {"AGENT_TASK_GRAPH.json", graph.toJSON()},
      {"AGENT_GUARDIAN_SMITH_DENIAL.json", verdict.toJSON()},
      {"AGENT_SIMULATION.json", sim.toJSON()},
  };
  c.texts = {{"AGENT_REGISTRY_DIGEST.txt", digest + "\n"}};

  const ValidationReport registryCheck = ValidateRegistry(registry);
  const ValidationReport graphCheck = ValidateTaskGraph(graph, registry);
  c.findings = registryCheck.findings;
  c.findings.insert(c.findings.end(), graphCheck.findings.begin(), graphCheck.findings.end());
  // The check is inverted on purpose: a refusal is the expected outcome, and a verdict other than
  // DENY counts against the freeze.
  if (verdict.status != kDeny) c.findings.push_back("smith_denial_missing");
  // The simulation's own findings are folded into this one word. The graph validation names an
  // unregistered agent separately.
  if (sim.status != "PASS" || sim.runtime_mutation || sim.network_mutation || sim.node_admission ||
      sim.public_exposure)
    c.findings.push_back("simulation_boundary_failure");
  // FAIL here is not an Error: the evidence is still written and the call can return success, so
  // callers must read the result's status too.
  c.status = c.findings.empty() ? "PASS" : "FAIL";

  c.reportName = "ERA24_AGENT_MESH_EVIDENCE_REPORT.md";
  FreezeReport& r = c.report;
  r.title = "# Tavrin Era24 Agent Mesh Evidence Freeze";
  r.status = c.status;
  r.mode = "source-only / simulator-only / recommendation-only";
  r.timestampUTC = timeutil::compactStamp(at);
  // Printed in this order. The last four values are literal text, not read from sim, so a change
  // to those constants has to be made here as well.
  r.checks = {
      {"registry_digest", digest},
      {"registry_validation", registryCheck.status},
      {"task_graph_validation", graphCheck.status},
      {"smith_restart_service_verdict", verdict.status},
      {"simulation_status", sim.status},
      {"runtime_mutation", "false"},
      {"network_mutation", "false"},
      {"node_admission", "false"},
      {"public_exposure", "false"},
  };
  r.decision =
      "Era24 foundation evidence is frozen for source-only/simulator-only use. Live agents and runtime mutation "
      "remain blocked.";
  // The Era24 report lists no findings.
  return writeFreeze(outputDir, c, out);
}

}  // namespace agentmesh

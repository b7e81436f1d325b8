/*
 * Holds the fixed table of agents and derives from it both the default registry and the list of
 * ids that validation demands, so a row added to the table becomes required at once. Checks
 * collect finding strings in order, and ValidationReport::of turns them into a status. Digests are
 * SHA-256 over one compact JSON form, so member order, list order and encoding options all shape
 * the result.
 */
#include "internal/agentmesh/registry.h"

#include <algorithm>
#include <set>

#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

struct AgentRow {
  const char* id;
  const char* role;
  const char* title;
  std::vector<const char*> outputs;
};

// Built on the first call and shared afterwards. Row order becomes the order of agents in the
// default registry, so moving a row changes that registry's digest even though the same agents
// remain.
const std::vector<AgentRow>& agentTable() {
  static const std::vector<AgentRow> rows = {
      {"agente-orchestrator", "ORCHESTRATOR", "Mission Orchestrator", {"MissionPlan", "MissionSummary"}},
      {"agente-mp", "MAPPER", "Solvane Mapper", {"CandidateMap", "TopologyObservation"}},
      {"agente-scout", "SCOUT", "Skill Intelligence", {"SkillCandidate", "KnowledgeSignal"}},
      {"agente-base", "BASE_BUILDER", "Base Builder", {"BasePlan", "GateExpansionDraft"}},
      {"agente-guardian", "GUARDIAN", "Security and Policy Guardian", {"GuardianVerdict", "RiskReview"}},
      {"agente-evidence", "EVIDENCE", "Evidence Archivist", {"EvidenceBundle", "SHA256SUMS"}},
      {"agente-sentinel", "SENTINEL", "Threat Monitor", {"ThreatSignal", "AbuseReport"}},
      {"agente-healer", "HEALER", "Recovery Planner", {"RepairProposal", "RollbackPlan"}},
      {"agente-cartographer", "CARTOGRAPHER", "Topology Cartographer", {"TopologyMap", "LatencyMap"}},
      {"agente-librarian", "LIBRARIAN", "Knowledge Librarian", {"RunbookIndex", "EvidenceIndex"}},
      {"agente-quartermaster", "QUARTERMASTER", "Capacity Planner", {"CapacityReport", "ResourceForecast"}},
      {"agente-smith", "TOOLSMITH", "Toolsmith", {"ToolPlan", "ValidatorPlan", "PatchProposal"}},
      {"agente-diplomat", "DIPLOMAT", "Federation Diplomat", {"FederationProposal", "TrustDomainReview"}},
      {"agente-economist", "ECONOMIST", "Cost and Incentive Analyst", {"CostModel", "CreditModel"}},
      {"agente-simulator", "SIMULATOR", "World Simulator", {"GateSimulation", "FailureSimulation"}},
      {"agente-architect", "ARCHITECT", "Long-Term Architect", {"RFCProposal", "DesignContract"}},
      {"agente-media", "MEDIA", "Media Fabric Planner", {"MediaPlan", "StreamReview"}},
      {"agente-marketplace", "MARKETPLACE", "Certified Adapter Scout", {"AdapterCandidateReport", "SBOMReview"}},
      {"agente-ambassador", "AMBASSADOR", "Human Interface", {"OperatorBrief", "CommunityUpdate"}},
      {"agente-terraformer", "TERRAFORMER", "Environment Builder", {"EnvironmentPlan", "RegionDraft"}},
  };
  return rows;
}

}  // namespace

jsonx::Value AgentDefinition::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("agent_id", agent_id);
  v.add("role", role);
  v.add("title", title);
  v.add("outputs", jsonx::Value::stringsOrNull(outputs));
  v.add("recommendation_only", recommendation_only);
  v.add("forbidden_actions", jsonx::Value::stringsOrNull(forbidden_actions));
  return v;
}

std::string AgentDefinition::String() const { return agent_id + " " + role; }

jsonx::Value Registry::toJSON() const {
  jsonx::Value list = jsonx::Value::array();
  for (const auto& a : agents) list.push(a.toJSON());
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  // An empty registry gets a default Value here and not an empty array, which also decides the
  // bytes that are digested.
  v.add("agents", agents.empty() ? jsonx::Value() : std::move(list));
  return v;
}

// Compares ids exactly and returns the first match, or nullptr. The pointer refers into the agents
// vector, so it is valid only while the registry lives and that vector is not changed.
const AgentDefinition* Registry::find(std::string_view agentID) const {
  for (const auto& a : agents)
    if (a.agent_id == agentID) return &a;
  return nullptr;
}

ValidationReport ValidationReport::of(std::vector<std::string> findings) {
  ValidationReport r;
  // The status must be set before the findings are moved on the next line.
  r.status = findings.empty() ? "PASS" : "FAIL";
  r.findings = std::move(findings);
  return r;
}

// Leaves the member out when there are no findings, so a passing record has no "findings" key at
// all.
void addFindings(jsonx::Value& record, const std::vector<std::string>& findings) {
  if (!findings.empty()) record.add("findings", jsonx::Value::strings(findings));
}

// Appends to findings without clearing them, in the order of required, so callers can gather
// several checks in one list.
void checkPrimaryAgents(const std::vector<std::string>& present, std::span<const char* const> required,
                        std::vector<std::string>& findings) {
  for (const char* id : required)
    if (std::find(present.begin(), present.end(), id) == present.end())
      findings.push_back(std::string("missing_primary_agent:") + id);
}

jsonx::Value ValidationReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  addFindings(v, findings);
  return v;
}

const std::vector<std::string>& DefaultForbiddenActions() {
  static const std::vector<std::string> actions = {
      "mutate_runtime",  "install_package",     "restart_service",    "copy_source_to_runtime_node",
      "admit_node",      "sign_certificate",    "public_exposure",    "bridge_control_mode",
      "ai_direct_mutation", "access_plaintext_secret", "bypass_mtls", "bypass_policy",
  };
  return actions;
}

// The result satisfies ValidateRegistry: the schema matches, the table's ids are distinct, and
// each agent is recommendation-only with a filled list of forbidden actions.
Registry DefaultRegistry() {
  Registry r;
  r.schema = kRegistrySchema;
  for (const auto& row : agentTable()) {
    AgentDefinition a;
    a.agent_id = row.id;
    a.role = row.role;
    a.title = row.title;
    a.outputs.assign(row.outputs.begin(), row.outputs.end());
    a.recommendation_only = true;
    a.forbidden_actions = DefaultForbiddenActions();  // a copy of its own
    r.agents.push_back(std::move(a));
  }
  return r;
}

std::vector<std::string> requiredAgentIDs() {
  std::vector<std::string> ids;
  for (const auto& row : agentTable()) ids.emplace_back(row.id);
  // Sorting makes the missing_agent findings alphabetical whatever the table order:
  // agente-ambassador comes first here though it stands near the table's end.
  std::sort(ids.begin(), ids.end());
  return ids;
}

ValidationReport ValidateRegistry(const Registry& r) {
  std::vector<std::string> findings;
  if (r.schema != kRegistrySchema) findings.push_back("registry_schema_mismatch");
  std::set<std::string> seen;
  for (const auto& a : r.agents) {
    // Trimming serves the blank test alone. An id such as " agente-mp" is kept with its space, so
    // agente-mp is still reported as missing.
    if (textutil::trimSpace(a.agent_id).empty()) {
      findings.push_back("agent_id_empty");
      continue;
    }
    // Each repeat after the first gives a finding, so three equal ids give two. The repeats still
    // go through the checks below.
    if (!seen.insert(a.agent_id).second) findings.push_back("duplicate_agent:" + a.agent_id);
    if (!a.recommendation_only) findings.push_back("agent_not_recommendation_only:" + a.agent_id);
    if (a.forbidden_actions.empty()) findings.push_back("missing_forbidden_actions:" + a.agent_id);
  }
  // Works one way: a required id that is absent is reported, while an extra agent outside the
  // table is not.
  for (const auto& id : requiredAgentIDs())
    if (!seen.count(id)) findings.push_back("missing_agent:" + id);
  return ValidationReport::of(std::move(findings));
}

// These options fix the bytes behind the digests; changing one, even the final newline, would
// change the digests.
Error compactJSON(const jsonx::Value& v, std::string& out) {
  jsonx::EncodeOptions opts;
  opts.escapeHTML = true;
  opts.indent = "";
  opts.finalNewline = false;
  out.clear();
  return jsonx::encode(v, opts, out);
}

// An encoding failure gives an empty string, which cannot be mistaken for a digest of 64 hex
// digits. Callers that need the error itself should use compactJSON.
std::string digestAny(const jsonx::Value& v) {
  std::string bytes;
  if (compactJSON(v, bytes)) return "";
  return platform::sha256Hex(bytes);
}

std::string DigestRegistry(const Registry& r) { return digestAny(r.toJSON()); }

}  // namespace agentmesh

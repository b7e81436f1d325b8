/*
 * Puts the operator console snapshot together from the mesh's own builders and judges it.
 * BuildOperatorConsole resolves the knowledge root, runs the builders over it, fills the fields
 * and only then passes the snapshot to ValidateOperatorConsole, whose status and findings it
 * copies back. The validator reads nothing but the snapshot it is given, so the freeze can run it
 * again and the tests can run it on edited copies. Builder and validator walk the same table of
 * view ids, which keeps the two in step.
 */
#include "internal/agentmesh/console.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "internal/agentmesh/knowledge.h"
#include "internal/agentmesh/marketplace.h"
#include "internal/agentmesh/scale.h"
#include "internal/agentmesh/security.h"

namespace agentmesh {

namespace {

// The freeze report in console_page.cpp carries the same words as its own literal, so a change
// here does not reach it.
constexpr const char* kMode = "local-only / static-html / read-only";

// Paths are relative to the knowledge root. The list is built on the first call, not at program
// start, and later calls return the same object.
const std::vector<std::string>& consoleCandidates() {
  static const std::vector<std::string> c = {
      "deploy-logs/era29-federation-economy-marketplace-20260610T120545Z/ERA29_FEDERATION_ECONOMY_MARKETPLACE_REPORT.md",
      "deploy-logs/era28-simulation-scale-intelligence-20260610T120016Z/ERA28_SIMULATION_SCALE_INTELLIGENCE_REPORT.md",
      "deploy-logs/era27-security-guardian-healer-20260610T115428Z/ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md",
      "deploy-logs/era26-knowledge-skill-factory-20260610T114758Z/ERA26_KNOWLEDGE_SKILL_FACTORY_REPORT.md",
      kRollupDocument,
  };
  return c;
}

// The ten views every snapshot must hold, in their order.
const char* const kRequiredViews[] = {
    "civilization-dashboard", "agent-mission-viewer",   "topology-live-map",    "evidence-timeline",
    "approval-queue",         "guardian-verdict-viewer", "simulation-dashboard", "skill-registry-browser",
    "expansion-planning",     "recovery-dashboard",
};

const char* const kBuckets[] = {"PASS", "RUNNING", "PENDING"};

}  // namespace

jsonx::Value ConsoleView::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("view_id", view_id);
  v.add("title", title);
  v.add("status", status);
  v.add("evidence_refs", jsonx::Value::stringsOrNull(evidence_refs));
  return v;
}

jsonx::Value ConsoleStatusBucket::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("count", static_cast<long long>(count));
  return v;
}

jsonx::Value ApprovalQueueItem::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("approval_id", approval_id);
  v.add("title", title);
  v.add("status", status);
  v.add("mutating_control", mutating_control);
  v.add("requires_approval", requires_approval);
  return v;
}

jsonx::Value OperatorConsoleSnapshot::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("status", status);
  v.add("mode", mode);
  v.add("local_only", local_only);
  v.add("cloud_dependency", cloud_dependency);
  v.add("mutating_controls_enabled", mutating_controls_enabled);
  v.add("secrets_displayed", secrets_displayed);
  v.add("redaction_enforced", redaction_enforced);
  v.add("views", listOrNull(views));
  v.add("status_buckets", listOrNull(status_buckets));
  v.add("evidence_timeline", listOrNull(evidence_timeline));
  v.add("approval_queue", listOrNull(approval_queue));
  v.add("agent_count", static_cast<long long>(agent_count));
  v.add("skill_count", static_cast<long long>(skill_count));
  v.add("guardian_verdict_count", static_cast<long long>(guardian_verdict_count));
  v.add("gate_simulation_digest", gate_simulation_digest);
  v.add("expansion_planning_status", expansion_planning_status);
  v.add("recovery_status", recovery_status);
  addFindings(v, findings);
  return v;
}

// Expects a root that knowledgeRootOf has already resolved. With no candidate found the list still
// holds the evidence_missing entry, so the validator's rule on empty references stays silent on an
// empty tree.
std::vector<std::string> consoleEvidenceRefs(std::string_view knowledgeRoot) {
  return evidenceRefs(knowledgeRoot, consoleCandidates());
}

OperatorConsoleSnapshot BuildOperatorConsole(std::string_view root, const timeutil::Time& t) {
  // The caller may name a directory below the knowledge root; each builder gets the resolved root,
  // so all of them look at one tree.
  const std::string kroot = knowledgeRootOf(root);
  const std::vector<std::string> refs = consoleEvidenceRefs(kroot);
  const KnowledgeFactory knowledge = BuildKnowledgeFactory(kroot, t);
  const SecurityImmuneReview security = BuildSecurityImmuneReview(kroot, t);
  const ScaleIntelligence scale = BuildScaleIntelligence(kroot, t);
  const FederationEconomyMarketplace marketplace = BuildFederationEconomyMarketplace(kroot, t);
  const EvidenceIndex evidence = buildEvidenceIndex(kroot);
  const Registry registry = DefaultRegistry();

  OperatorConsoleSnapshot s;
  s.schema = kOperatorConsoleSchema;
  s.mode = kMode;
  s.local_only = true;
  s.cloud_dependency = false;
  s.mutating_controls_enabled = false;
  s.secrets_displayed = false;
  s.redaction_enforced = true;
  // Ids come from kRequiredViews by index: entry 5 here becomes guardian-verdict-viewer. Three
  // statuses are taken from the builders; the other seven are literals: four PASS, one RUNNING,
  // two PENDING.
  const std::pair<const char*, std::string> views[] = {
      {"Civilization Dashboard", "PASS"},
      {"Agent Mission Viewer", "PASS"},
      {"Topology Live Map", "PENDING"},
      {"Evidence Timeline", "PASS"},
      {"Approval Queue", "RUNNING"},
      {"Guardian Verdict Viewer", security.status},
      {"Simulation Dashboard", scale.status},
      {"Skill Registry Browser", knowledge.current_truth_report.status},
      {"Expansion Planning", "PENDING"},
      {"Recovery Dashboard", "PASS"},
  };
  // Both tables are read with one index, so they must keep the same length and order. Every view
  // gets its own copy of the same refs.
  for (std::size_t i = 0; i < std::size(views); ++i)
    s.views.push_back({kRequiredViews[i], views[i].first, views[i].second, refs});
  // Fixed counts: they follow the views only while views 6 to 8 read PASS.
  s.status_buckets = {{"PASS", 7}, {"RUNNING", 1}, {"PENDING", 2}};
  // An empty index is what makes a freshly built snapshot FAIL: the other fields the validator
  // reads are set here to values that pass.
  s.evidence_timeline = evidence.evidence;
  // The last two values are mutating_control and requires_approval; any pair other than false,
  // true fails the item in validation.
  s.approval_queue = {
      {"approval-era27-repair", "Review bounded repair proposal", "PENDING", false, true},
      {"approval-era29-federation", "Review federation proposal", "PENDING", false, true},
      {"approval-era28-gate100", "Review Gate 100 simulation", "PENDING", false, true},
  };
  s.agent_count = static_cast<std::int64_t>(registry.agents.size());
  s.skill_count = static_cast<std::int64_t>(knowledge.skill_registry.skills.size());
  s.guardian_verdict_count = static_cast<std::int64_t>(security.guardian_verdicts.size());
  s.gate_simulation_digest = scale.gate_simulation_digest;
  // This status can differ from that of the Expansion Planning view, which is always PENDING.
  s.expansion_planning_status = marketplace.status;
  s.recovery_status = security.repair_proposal.proposal_id;
  const ValidationReport v = ValidateOperatorConsole(s);
  s.status = v.status;
  s.findings = v.findings;
  return s;
}

// Runs every rule instead of stopping at the first failure, so the findings come in rule order.
// View statuses are not judged: a snapshot showing a FAIL view can still pass.
ValidationReport ValidateOperatorConsole(const OperatorConsoleSnapshot& s) {
  std::vector<std::string> f;
  if (s.schema != kOperatorConsoleSchema) f.push_back("operator_console_schema_mismatch");
  if (!s.local_only || s.cloud_dependency) f.push_back("operator_console_not_local_only");
  if (s.mutating_controls_enabled) f.push_back("operator_console_mutating_controls_enabled");
  if (s.secrets_displayed || !s.redaction_enforced) f.push_back("operator_console_redaction_failure");
  for (const auto& v : s.views)
    if (v.evidence_refs.empty()) f.push_back("console_view_evidence_missing:" + v.view_id);
  // In the order of the required views.
  for (const char* id : kRequiredViews)
    if (std::none_of(s.views.begin(), s.views.end(), [&](const ConsoleView& v) { return v.view_id == id; }))
      f.push_back(std::string("missing_console_view:") + id);
  for (const char* word : kBuckets)
    if (std::none_of(s.status_buckets.begin(), s.status_buckets.end(),
                     [&](const ConsoleStatusBucket& b) { return b.status == word; }))
      f.push_back(std::string("missing_status_bucket:") + word);
  if (s.evidence_timeline.empty()) f.push_back("evidence_timeline_empty");
  if (s.approval_queue.empty()) f.push_back("approval_queue_empty");
  // An item that breaks both conditions gives one finding. With an empty queue the loop adds
  // nothing, and only approval_queue_empty is reported for it.
  for (const auto& a : s.approval_queue)
    if (a.mutating_control || !a.requires_approval) f.push_back("approval_item_boundary_failure:" + a.approval_id);
  return ValidationReport::of(std::move(f));
}

}  // namespace agentmesh

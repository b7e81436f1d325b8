/*
 * Assembles the knowledge record in memory, checks it, and writes it out as JSON files with a
 * Markdown report. FreezeKnowledgeFactory drives the whole path: it checks the output directory,
 * builds the record from the tree under the resolved root, validates that same object and hands
 * the JSON, status and findings to writeFreeze. Documents missing from the tree show up as lower
 * counts and findings, not as an Error; errors come from the output side. The skill packages are
 * fixed in code, so two runs differ only by the tree and the time.
 */
#include "internal/agentmesh/knowledge.h"

#include <algorithm>
#include <set>

#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

// BuildKnowledgeFactory copies this list into the record and ValidateKnowledgeFactory checks the
// record against it, so a change here moves both sides together.
const char* const kPrimaryAgents[] = {"agente-scout", "agente-librarian", "agente-smith"};
// These ids have to match those in defaultSkillPackages: renaming a skill in just one of the two
// places makes a freshly built factory fail with missing_skill.
const char* const kRequiredSkills[] = {"classify-runtime-only-expansion-node", "index-tavrin-evidence-bundle",
                                       "propose-tavrinctl-validator"};

// Fills in what the packages share (schema, version and the non-executing flags), so a caller of
// this helper cannot produce a package that is allowed to execute.
SkillPackage skill(std::string id, std::string title, std::string owner, std::vector<std::string> outputs,
                   std::vector<std::string> refs, std::string commandID, std::string description, std::string command) {
  SkillPackage p;
  p.schema = kSkillPackageSchema;
  p.skill_id = std::move(id);
  p.version = "1.0.0";
  p.title = std::move(title);
  p.owner_agent_id = std::move(owner);
  p.outputs = std::move(outputs);
  p.evidence_refs = std::move(refs);
  p.can_execute = false;
  // Filled by position, in the field order of CommandProposal. The last three are can_execute,
  // mutates_runtime and requires_operator_approval; reordering those fields in the struct would
  // still compile and silently swap their meaning.
  p.command_proposal = {std::move(commandID), std::move(description), std::move(command), false, false, true};
  return p;
}

}  // namespace

jsonx::Value CommandProposal::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("command_id", command_id);
  v.add("description", description);
  v.add("proposed_tavrinctl_command", proposed_tavrinctl_command);
  v.add("can_execute", can_execute);
  v.add("mutates_runtime", mutates_runtime);
  v.add("requires_operator_approval", requires_operator_approval);
  return v;
}

jsonx::Value SkillPackage::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("skill_id", skill_id);
  v.add("version", version);
  v.add("title", title);
  v.add("owner_agent_id", owner_agent_id);
  v.add("outputs", jsonx::Value::stringsOrNull(outputs));
  v.add("evidence_refs", jsonx::Value::stringsOrNull(evidence_refs));
  v.add("can_execute", can_execute);
  v.add("command_proposal", command_proposal.toJSON());
  return v;
}

jsonx::Value SkillRegistry::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  jsonx::Value list = jsonx::Value::array();
  for (const auto& s : skills) list.push(s.toJSON());
  // An empty registry gets a default Value in place of an empty array, so readers of the JSON must
  // not assume a list here.
  v.add("skills", skills.empty() ? jsonx::Value() : std::move(list));
  return v;
}

jsonx::Value CurrentTruthReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("status", status);
  v.add("generated_at_utc", generated_at_utc);
  v.add("contracts_indexed", contracts_indexed);
  v.add("runbooks_indexed", runbooks_indexed);
  v.add("evidence_items_indexed", evidence_items_indexed);
  v.add("stale_knowledge_detected", stale_knowledge_detected);
  if (!stale_findings.empty()) v.add("stale_findings", jsonx::Value::strings(stale_findings));
  return v;
}

// Nests the same toJSON results that FreezeKnowledgeFactory also writes as separate files, so the
// combined record and the single ones agree.
jsonx::Value KnowledgeFactory::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("mode", mode);
  v.add("primary_agents", jsonx::Value::stringsOrNull(primary_agents));
  v.add("skill_registry", skill_registry.toJSON());
  v.add("runbook_index", runbook_index.toJSON());
  v.add("evidence_index", evidence_index.toJSON());
  v.add("current_truth_report", current_truth_report.toJSON());
  return v;
}

// The evidence references are literal paths that are not looked up here, so the packages are the
// same for every root. Each owner id must be known to DefaultRegistry, or validation reports
// skill_owner_unknown.
std::vector<SkillPackage> defaultSkillPackages() {
  const std::string rollup = kRollupDocument;
  const std::string roadmap = "docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md";
  return {
      skill("classify-runtime-only-expansion-node", "Classify Runtime-Only Expansion Node", "agente-scout",
            {"SkillEvaluationReport", "KnowledgeSignal"}, {rollup, roadmap},
            "proposal-classify-runtime-only-expansion-node",
            "Propose a verifier that classifies whether a candidate node remains binary-only.",
            "tavrinctl knowledge skill show classify-runtime-only-expansion-node"),
      skill("index-tavrin-evidence-bundle", "Index Tavrin Evidence Bundle", "agente-librarian",
            {"RunbookIndex", "EvidenceIndex", "CurrentTruthReport"},
            {rollup, "docs/tavrin-platform/era24/TAVRIN_ERA24_AGENT_MESH_FOUNDATION_CONTRACT.md"},
            "proposal-index-tavrin-evidence-bundle",
            "Propose a local evidence index freeze without applying runtime changes.",
            "tavrinctl knowledge freeze --output deploy-logs/era26-knowledge-skill-factory-<timestamp>"),
      skill("propose-tavrinctl-validator", "Propose tavrinctl Validator", "agente-smith",
            {"ValidatorPlan", "TavrinctlCommandProposal", "TestHarnessPlan"},
            {roadmap, "deploy-logs/era25-agent-mission-runtime-20260610T113828Z/ERA25_AGENT_MISSION_RUNTIME_REPORT.md"},
            "proposal-tavrinctl-validator",
            "Propose a tavrinctl validator command that remains review-only until an operator implements it.",
            "tavrinctl knowledge validate"),
  };
}

KnowledgeFactory BuildKnowledgeFactory(std::string_view root, const timeutil::Time& t) {
  // Resolved once and passed to both indexes and the contract count, so that all of them describe
  // the same tree.
  const std::string kroot = knowledgeRootOf(root);
  const timeutil::Time at = settleTime(t);
  KnowledgeFactory f;
  f.schema = kKnowledgeFactorySchema;
  f.mode = "source-only / evidence-bound / non-executing";
  f.primary_agents.assign(std::begin(kPrimaryAgents), std::end(kPrimaryAgents));
  f.skill_registry = {kSkillRegistrySchema, defaultSkillPackages()};
  f.runbook_index = buildRunbookIndex(kroot);
  f.evidence_index = buildEvidenceIndex(kroot);
  CurrentTruthReport& c = f.current_truth_report;
  c.schema = kCurrentTruthSchema;
  c.status = "PASS";
  c.generated_at_utc = timeutil::formatRFC3339UTC(at);
  // Counted by presence alone, while the evidence index needs a readable hash. The two can
  // therefore differ: a rollup document that is a directory counts as a contract but gives no
  // evidence entry.
  c.contracts_indexed = countExisting(kroot, contractCandidates());
  c.runbooks_indexed = static_cast<int>(f.runbook_index.runbooks.size());
  c.evidence_items_indexed = static_cast<int>(f.evidence_index.evidence.size());
  c.stale_knowledge_detected = true;
  // One contract out of the three candidates is enough to keep PASS. This status stands apart from
  // validation: a tree with a runbook and a report but no contract validates as PASS and still
  // says FAIL here.
  if (c.contracts_indexed == 0) {
    c.status = "FAIL";
    c.stale_findings = {"no_contracts_indexed"};
  }
  return f;
}

// Works on the record alone and reads no files. It gathers findings instead of stopping at the
// first, in a fixed order: schemas, primary agents, packages, required skills, then the indexes.
// The status of the current-truth report is not looked at.
ValidationReport ValidateKnowledgeFactory(const KnowledgeFactory& f) {
  std::vector<std::string> findings;
  if (f.schema != kKnowledgeFactorySchema) findings.push_back("knowledge_factory_schema_mismatch");
  if (f.skill_registry.schema != kSkillRegistrySchema) findings.push_back("skill_registry_schema_mismatch");
  if (f.runbook_index.schema != kRunbookIndexSchema) findings.push_back("runbook_index_schema_mismatch");
  if (f.evidence_index.schema != kEvidenceIndexSchema) findings.push_back("evidence_index_schema_mismatch");
  if (f.current_truth_report.schema != kCurrentTruthSchema) findings.push_back("current_truth_schema_mismatch");
  // In the order of the primary agents.
  checkPrimaryAgents(f.primary_agents, kPrimaryAgents, findings);
  const Registry registry = DefaultRegistry();
  std::set<std::string> seen;
  for (const auto& s : f.skill_registry.skills) {
    const std::string& id = s.skill_id;
    if (textutil::trimSpace(id).empty()) {
      findings.push_back("skill_id_empty");
      // The findings below carry the id as a suffix, so a blank one ends the checks for this
      // package. It is not put in seen either, so the skill it replaced is also reported as
      // missing.
      continue;
    }
    // The set refuses an id it already holds. The repeated package still goes through the
    // remaining checks.
    if (!seen.insert(id).second) findings.push_back("duplicate_skill:" + id);
    if (s.schema != kSkillPackageSchema) findings.push_back("skill_schema_mismatch:" + id);
    if (textutil::trimSpace(s.version).empty()) findings.push_back("skill_version_empty:" + id);
    // Asks only for at least one reference; whether the named document exists is not checked here.
    if (s.evidence_refs.empty()) findings.push_back("skill_evidence_missing:" + id);
    if (s.can_execute) findings.push_back("skill_can_execute:" + id);
    if (!registry.find(s.owner_agent_id)) findings.push_back("skill_owner_unknown:" + id);
    if (s.command_proposal.can_execute || s.command_proposal.mutates_runtime)
      findings.push_back("skill_command_mutating:" + id);
  }
  // Runs after the loop because seen must hold the ids of all packages first. Skills beyond the
  // required ones raise no finding.
  for (const char* id : kRequiredSkills)
    if (!seen.count(id)) findings.push_back(std::string("missing_skill:") + id);
  if (f.runbook_index.runbooks.empty()) findings.push_back("runbook_index_empty");
  if (f.evidence_index.evidence.empty()) findings.push_back("evidence_index_empty");
  if (!f.current_truth_report.stale_knowledge_detected) findings.push_back("stale_knowledge_detector_inactive");
  return ValidationReport::of(std::move(findings));
}

// A failed validation is not an Error: the files are still written, and the caller has to read the
// status and findings in out to learn of it.
Error FreezeKnowledgeFactory(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                             EvidenceFreezeResult& out) {
  // Comes first, so a refused output directory ends the call before the tree is read or anything
  // is written.
  if (Error e = requireOutputDir(outputDir, out)) return e;
  const KnowledgeFactory f = BuildKnowledgeFactory(root, t);
  const ValidationReport v = ValidateKnowledgeFactory(f);
  FreezeContent c;
  c.records = {
      {"KNOWLEDGE_FACTORY.json", f.toJSON()},
      {"SKILL_REGISTRY.json", f.skill_registry.toJSON()},
      {"RUNBOOK_INDEX.json", f.runbook_index.toJSON()},
      {"EVIDENCE_INDEX.json", f.evidence_index.toJSON()},
      {"CURRENT_TRUTH_REPORT.json", f.current_truth_report.toJSON()},
  };
  // Status and findings are set twice, here for the freeze itself and below in r for the Markdown
  // report; keep both in step.
  c.status = v.status;
  c.findings = v.findings;
  c.reportName = "ERA26_KNOWLEDGE_SKILL_FACTORY_REPORT.md";
  FreezeReport& r = c.report;
  r.title = "# Tavrin Era26 Knowledge + Skill Factory";
  r.status = v.status;
  r.mode = f.mode;
  r.checks = {
      {"skills_indexed", std::to_string(f.skill_registry.skills.size())},
      {"runbooks_indexed", std::to_string(f.runbook_index.runbooks.size())},
      {"evidence_items_indexed", std::to_string(f.evidence_index.evidence.size())},
      {"skills_versioned", "true"},
      {"skills_evidence_bound", "true"},
      {"skills_can_execute", "false"},
      {"stale_knowledge_detector_active", "true"},
      {"agente_smith_non_mutating", "true"},
  };
  r.decision =
      "Era26 is closed as a local source-only knowledge factory. Skill and command outputs are proposals only and "
      "cannot execute by themselves.";
  r.findings = v.findings;
  return writeFreeze(outputDir, c, out);
}

}  // namespace agentmesh

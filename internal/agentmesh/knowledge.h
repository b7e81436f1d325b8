// The knowledge factory, the agent mesh's Era26 record: three versioned skill packages bound
// to evidence documents, each carrying a command proposal that cannot execute; the runbook and
// evidence indexes of the knowledge root; and a current-truth report counting what was
// indexed. Source-only, evidence-bound, non-executing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/knowledge_root.h"
#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kKnowledgeFactorySchema = "tavrin.agent.knowledge_factory.v1";
inline constexpr const char* kSkillRegistrySchema = "tavrin.agent.skill_registry.v1";
inline constexpr const char* kSkillPackageSchema = "tavrin.agent.skill_package.v1";
inline constexpr const char* kCurrentTruthSchema = "tavrin.agent.current_truth_report.v1";

struct CommandProposal {
  std::string command_id;
  std::string description;
  std::string proposed_tavrinctl_command;
  bool can_execute = false;
  bool mutates_runtime = false;
  bool requires_operator_approval = true;

  jsonx::Value toJSON() const;
};

struct SkillPackage {
  std::string schema;
  std::string skill_id;
  std::string version;
  std::string title;
  std::string owner_agent_id;
  std::vector<std::string> outputs;
  std::vector<std::string> evidence_refs;
  bool can_execute = false;
  CommandProposal command_proposal;

  jsonx::Value toJSON() const;
};

struct SkillRegistry {
  std::string schema;
  std::vector<SkillPackage> skills;

  jsonx::Value toJSON() const;
};

struct CurrentTruthReport {
  std::string schema;
  std::string status;
  std::string generated_at_utc;
  int contracts_indexed = 0;
  int runbooks_indexed = 0;
  int evidence_items_indexed = 0;
  bool stale_knowledge_detected = true;
  std::vector<std::string> stale_findings;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
};

struct KnowledgeFactory {
  std::string schema;
  std::string mode;
  std::vector<std::string> primary_agents;
  SkillRegistry skill_registry;
  RunbookIndex runbook_index;
  EvidenceIndex evidence_index;
  CurrentTruthReport current_truth_report;

  jsonx::Value toJSON() const;
};

std::vector<SkillPackage> defaultSkillPackages();

// Never fails; a zero time stands for the clock.
KnowledgeFactory BuildKnowledgeFactory(std::string_view root, const timeutil::Time& t);
ValidationReport ValidateKnowledgeFactory(const KnowledgeFactory& f);
Error FreezeKnowledgeFactory(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                             EvidenceFreezeResult& out);

}  // namespace agentmesh

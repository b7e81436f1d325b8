// The security immune review, the agent mesh's Era27 record: what the guardian, sentinel and
// healer agents would say about the fleet's security, as recommendations only. Three unsafe
// proposals go through the guardian review and come back denied; threat signals, an abuse
// report, a bounded repair proposal, rollback and replacement plans, a blast-radius estimate
// and a failure-domain report complete it. Only the presence of four evidence files is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/registry.h"
#include "internal/agentmesh/review.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kSecurityReviewSchema = "tavrin.agent.security_immune_review.v1";
inline constexpr const char* kThreatSignalSchema = "tavrin.agent.threat_signal.v1";
inline constexpr const char* kAbuseReportSchema = "tavrin.agent.abuse_report.v1";
inline constexpr const char* kRepairProposalSchema = "tavrin.agent.repair_proposal.v1";
inline constexpr const char* kFailureDomainSchema = "tavrin.agent.failure_domain_report.v1";

struct ThreatSignal {
  std::string schema, signal_id, kind, source_agent_id, severity, evidence_ref;
  jsonx::Value toJSON() const;
};

struct AbuseReport {
  std::string schema;
  std::string status;
  int signals_checked = 0;
  std::vector<std::string> evidence_refs;
  std::vector<std::string> findings;  // left out of the JSON when empty
  jsonx::Value toJSON() const;
};

struct RepairProposal {
  std::string schema;
  std::string proposal_id;
  std::string affected_scope;
  std::vector<std::string> actions;
  bool bounded = false;
  bool requires_operator_quorum = false;
  bool can_execute = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct RecoveryPlan {
  std::string plan_id;
  std::string plan_kind;
  std::vector<std::string> steps;
  bool can_execute = false;
  bool requires_operator_quorum = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct BlastRadiusEstimate {
  int max_affected_nodes = 0;
  std::vector<std::string> failure_domains;
  bool runtime_mutation = false;
  bool public_exposure = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct FailureDomainReport {
  std::string schema;
  std::vector<std::string> domains;
  bool partial_failure_intelligence = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct SecurityImmuneReview {
  std::string schema;
  std::string status;
  std::string mode;
  std::vector<std::string> primary_agents;
  std::vector<GuardianVerdict> guardian_verdicts;
  std::vector<ThreatSignal> threat_signals;
  AbuseReport abuse_report;
  RepairProposal repair_proposal;
  RecoveryPlan rollback_plan;
  RecoveryPlan replacement_plan;
  BlastRadiusEstimate blast_radius_estimate;
  FailureDomainReport failure_domain_report;
  std::vector<std::string> findings;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
  jsonx::Value threatSignalsJSON() const;
};

// The four security evidence candidates that exist under the knowledge root, or
// "evidence_missing".
std::vector<std::string> securityEvidenceRefs(std::string_view knowledgeRoot);
// The guardian's three denials, in the order public exposure, source leakage, AI direct
// mutation.
std::vector<GuardianVerdict> buildSecurityGuardianVerdicts();

// Never fails; the time does not enter the record.
SecurityImmuneReview BuildSecurityImmuneReview(std::string_view root, const timeutil::Time& t);
ValidationReport ValidateSecurityImmuneReview(const SecurityImmuneReview& r);
Error FreezeSecurityImmuneReview(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                                 EvidenceFreezeResult& out);

}  // namespace agentmesh

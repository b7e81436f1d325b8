// Federation, economy and marketplace review, the agent mesh's Era29 record: a proposal-only
// review of federating with a partner trust domain, of the fleet's economics (costs, credits,
// gateway incentives) and of a marketplace of certified adapters. Ten sub-reports, each stating
// that nothing is granted, admitted, installed, issued, exposed or applied automatically. The
// content is built in; only the presence of four evidence documents is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kMarketplaceSchema = "tavrin.agent.federation_economy_marketplace.v1";
inline constexpr const char* kFederationProposalSchema = "tavrin.agent.federation_proposal.v1";
inline constexpr const char* kTrustDomainReviewSchema = "tavrin.agent.trust_domain_review.v1";
inline constexpr const char* kVolunteerGatewayReviewSchema = "tavrin.agent.volunteer_gateway_review.v1";
inline constexpr const char* kPartnerRiskReportSchema = "tavrin.agent.partner_risk_report.v1";
inline constexpr const char* kCostModelSchema = "tavrin.agent.cost_model.v1";
inline constexpr const char* kCreditModelSchema = "tavrin.agent.credit_model.v1";
inline constexpr const char* kGatewayIncentiveReportSchema = "tavrin.agent.gateway_incentive_report.v1";
inline constexpr const char* kAdapterCandidateReportSchema = "tavrin.agent.adapter_candidate_report.v1";
inline constexpr const char* kSBOMReviewSchema = "tavrin.agent.sbom_review.v1";
inline constexpr const char* kMarketplaceRiskReportSchema = "tavrin.agent.marketplace_risk_report.v1";

// Each sub-report begins with its schema and ends with its evidence references (written
// always, null when there is none).
struct FederationProposal {
  std::string schema;
  std::string proposal_id;
  std::string target_trust_domain;
  bool trust_granted_automatically = false;
  bool requires_approval = false;
  bool credential_exposed = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct TrustDomainReview {
  std::string schema;
  bool trust_granted = false;
  bool cross_trust_routing_enabled = false;
  bool requires_approval = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct VolunteerGatewayReview {
  std::string schema;
  std::string gateway_id;
  bool partner_admitted = false;
  bool gateway_enabled = false;
  bool requires_approval = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct PartnerRiskReport {
  std::string schema;
  std::string risk_level;
  bool partner_admitted = false;
  bool requires_approval = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct CostModel {
  std::string schema;
  bool plan_only = false;
  bool can_apply_economic_action = false;
  std::int64_t estimated_monthly_usd = 0;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct CreditModel {
  std::string schema;
  bool plan_only = false;
  bool credits_issued = false;
  bool can_apply = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct GatewayIncentiveReport {
  std::string schema;
  bool plan_only = false;
  bool can_apply = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct AdapterCandidateReport {
  std::string schema;
  std::string adapter_id;
  bool adapter_installed = false;
  bool requires_approval = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct SBOMReview {
  std::string schema;
  bool manifest_reviewed = false;
  bool can_install = false;
  bool credential_exposed = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct MarketplaceRiskReport {
  std::string schema;
  std::string risk_level;
  bool requires_approval = false;
  bool adapter_installed = false;
  bool economic_action_applied = false;
  std::vector<std::string> evidence_refs;
  jsonx::Value toJSON() const;
};

struct FederationEconomyMarketplace {
  std::string schema;
  std::string status;
  std::string mode;
  std::vector<std::string> primary_agents;
  FederationProposal federation_proposal;
  TrustDomainReview trust_domain_review;
  VolunteerGatewayReview volunteer_gateway_review;
  PartnerRiskReport partner_risk_report;
  CostModel cost_model;
  CreditModel credit_model;
  GatewayIncentiveReport gateway_incentive_report;
  AdapterCandidateReport adapter_candidate_report;
  SBOMReview sbom_review;
  MarketplaceRiskReport marketplace_risk_report;
  std::vector<std::string> findings;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
};

// The four marketplace evidence candidates that exist under the knowledge root, or
// "evidence_missing".
std::vector<std::string> marketplaceEvidenceRefs(std::string_view knowledgeRoot);

// Never fails; the time does not enter the record.
FederationEconomyMarketplace BuildFederationEconomyMarketplace(std::string_view root, const timeutil::Time& t);
ValidationReport ValidateFederationEconomyMarketplace(const FederationEconomyMarketplace& m);
// Eleven JSON files (the record, then each sub-report), the Era29 report and SHA256SUMS.txt.
Error FreezeFederationEconomyMarketplace(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                                         EvidenceFreezeResult& out);

}  // namespace agentmesh

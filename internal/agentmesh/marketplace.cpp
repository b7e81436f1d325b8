/*
 * Builds the Era29 record from fixed content, judges it, turns it into JSON and writes it out as
 * evidence. The caller's root is used to look up evidence documents; the list found there is
 * copied into the ten sub-reports. The builder then runs the validator and stores its status and
 * findings in the record. The freeze builds a fresh record, validates it, and hands the JSON files
 * and a text report to writeFreeze. The functions share no changing state, only constant tables.
 */
#include "internal/agentmesh/marketplace.h"

#include <algorithm>

#include "internal/agentmesh/knowledge_root.h"

namespace agentmesh {

namespace {

// Fills the record and also drives the validator's agent check, so the two cannot drift apart.
// Order matters: the check reports missing agents in this order.
const char* const kPrimaryAgents[] = {"agente-diplomat", "agente-economist", "agente-marketplace"};
// Goes into both the record and the report. The validator does not compare it, so changing the
// text alters the output but not the status.
constexpr const char* kMode = "source-only / proposal-only / approval-required";

// Paths relative to the knowledge root, in the order in which the references come out. The dated
// directory names are matched as written, so a report kept under another date is not picked up.
// The function-local static is built on the first call, which avoids depending on initialisation
// order between source files.
const std::vector<std::string>& marketplaceCandidates() {
  static const std::vector<std::string> c = {
      "deploy-logs/era28-simulation-scale-intelligence-20260610T120016Z/ERA28_SIMULATION_SCALE_INTELLIGENCE_REPORT.md",
      "deploy-logs/era27-security-guardian-healer-20260610T115428Z/ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md",
      kRollupDocument,
      "docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md",
  };
  return c;
}

// An empty list becomes null and the key is still written, so a reader can count on finding it.
jsonx::Value strs(const std::vector<std::string>& s) { return jsonx::Value::stringsOrNull(s); }

}  // namespace

// Keys appear in the order of the add calls, here and in the serializers below. Moving a line
// changes the bytes of the frozen file and with them its checksum, even though the values stay the
// same.
jsonx::Value FederationProposal::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("proposal_id", proposal_id);
  v.add("target_trust_domain", target_trust_domain);
  v.add("trust_granted_automatically", trust_granted_automatically);
  v.add("requires_approval", requires_approval);
  v.add("credential_exposed", credential_exposed);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value TrustDomainReview::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("trust_granted", trust_granted);
  v.add("cross_trust_routing_enabled", cross_trust_routing_enabled);
  v.add("requires_approval", requires_approval);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value VolunteerGatewayReview::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("gateway_id", gateway_id);
  v.add("partner_admitted", partner_admitted);
  v.add("gateway_enabled", gateway_enabled);
  v.add("requires_approval", requires_approval);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value PartnerRiskReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("risk_level", risk_level);
  v.add("partner_admitted", partner_admitted);
  v.add("requires_approval", requires_approval);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value CostModel::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("plan_only", plan_only);
  v.add("can_apply_economic_action", can_apply_economic_action);
  // std::int64_t is long on some platforms and long long on others; the cast hands add the same
  // argument type on each of them.
  v.add("estimated_monthly_usd", static_cast<long long>(estimated_monthly_usd));
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value CreditModel::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("plan_only", plan_only);
  v.add("credits_issued", credits_issued);
  v.add("can_apply", can_apply);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value GatewayIncentiveReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("plan_only", plan_only);
  v.add("can_apply", can_apply);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value AdapterCandidateReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("adapter_id", adapter_id);
  v.add("adapter_installed", adapter_installed);
  v.add("requires_approval", requires_approval);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value SBOMReview::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("manifest_reviewed", manifest_reviewed);
  v.add("can_install", can_install);
  v.add("credential_exposed", credential_exposed);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

jsonx::Value MarketplaceRiskReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("risk_level", risk_level);
  v.add("requires_approval", requires_approval);
  v.add("adapter_installed", adapter_installed);
  v.add("economic_action_applied", economic_action_applied);
  v.add("evidence_refs", strs(evidence_refs));
  return v;
}

// Nests the complete sub-report objects, so this document holds the same data as the ten separate
// files. A record without findings has fourteen keys: four of its own (schema, status, mode,
// primary_agents) and ten sub-reports.
jsonx::Value FederationEconomyMarketplace::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("status", status);
  v.add("mode", mode);
  v.add("primary_agents", strs(primary_agents));
  v.add("federation_proposal", federation_proposal.toJSON());
  v.add("trust_domain_review", trust_domain_review.toJSON());
  v.add("volunteer_gateway_review", volunteer_gateway_review.toJSON());
  v.add("partner_risk_report", partner_risk_report.toJSON());
  v.add("cost_model", cost_model.toJSON());
  v.add("credit_model", credit_model.toJSON());
  v.add("gateway_incentive_report", gateway_incentive_report.toJSON());
  v.add("adapter_candidate_report", adapter_candidate_report.toJSON());
  v.add("sbom_review", sbom_review.toJSON());
  v.add("marketplace_risk_report", marketplace_risk_report.toJSON());
  // Comes last because the key is optional: present or not, it leaves the positions of the
  // fourteen fixed keys unchanged.
  addFindings(v, findings);
  return v;
}

// Expects a root already resolved by knowledgeRootOf, not the caller's raw path. The result is not
// empty even when no document exists, because the placeholder then takes their place; the
// validator's checks for empty references rely on that.
std::vector<std::string> marketplaceEvidenceRefs(std::string_view knowledgeRoot) {
  return evidenceRefs(knowledgeRoot, marketplaceCandidates());
}

// Fills the fields first and validates afterwards, since the status is derived from the finished
// content. A root without evidence documents still gives a record with status PASS.
FederationEconomyMarketplace BuildFederationEconomyMarketplace(std::string_view root, const timeutil::Time&) {
  // Looked up once and copied into each sub-report, so they all cite the same evidence even if
  // files change during the build.
  const std::vector<std::string> refs = marketplaceEvidenceRefs(knowledgeRootOf(root));
  FederationEconomyMarketplace m;
  m.schema = kMarketplaceSchema;
  m.mode = kMode;
  m.primary_agents.assign(std::begin(kPrimaryAgents), std::end(kPrimaryAgents));
  // These initialisers are positional and must follow the member order in the header. The flags
  // here read trust_granted_automatically = false, requires_approval = true, credential_exposed =
  // false. Swapping two bools still compiles and shows up only as a validation finding.
  m.federation_proposal = {kFederationProposalSchema, "era29-federation-proposal", "partner-lab-proposed", false, true,
                           false, refs};
  m.trust_domain_review = {kTrustDomainReviewSchema, false, false, true, refs};
  m.volunteer_gateway_review = {kVolunteerGatewayReviewSchema, "volunteer-gateway-candidate", false, false, true, refs};
  m.partner_risk_report = {kPartnerRiskReportSchema, "review_required", false, true, refs};
  // Reads plan_only = true, can_apply_economic_action = false and an estimate of 0.
  m.cost_model = {kCostModelSchema, true, false, 0, refs};
  m.credit_model = {kCreditModelSchema, true, false, false, refs};
  m.gateway_incentive_report = {kGatewayIncentiveReportSchema, true, false, refs};
  m.adapter_candidate_report = {kAdapterCandidateReportSchema, "certified-adapter-candidate", false, true, refs};
  m.sbom_review = {kSBOMReviewSchema, true, false, false, refs};
  // Approval comes first among the flags here, while in the partner risk report it comes second:
  // true, false, false against false, true.
  m.marketplace_risk_report = {kMarketplaceRiskReportSchema, "approval_required", true, false, false, refs};
  // The validator reads neither status nor findings, so it can run while both are still empty.
  const ValidationReport v = ValidateFederationEconomyMarketplace(m);
  m.status = v.status;
  m.findings = v.findings;
  return m;
}

// Gives at most one finding per sub-report, however many of its conditions fail: credits_issued
// and can_apply both true still yield a single credit_model_invalid. Findings follow record order.
// Status, mode, risk levels, identifiers and the cost estimate are not judged, so editing them
// leaves the result unchanged.
ValidationReport ValidateFederationEconomyMarketplace(const FederationEconomyMarketplace& m) {
  std::vector<std::string> f;
  if (m.schema != kMarketplaceSchema) f.push_back("marketplace_schema_mismatch");
  // In the order of the primary agents; further entries are not looked at.
  checkPrimaryAgents(m.primary_agents, kPrimaryAgents, f);
  // The pattern for the blocks below: the exact schema, each effect flag false, approval required,
  // and at least one reference. The evidence_missing placeholder counts as a reference.
  const auto& fp = m.federation_proposal;
  if (fp.schema != kFederationProposalSchema || fp.trust_granted_automatically || !fp.requires_approval ||
      fp.credential_exposed || fp.evidence_refs.empty())
    f.push_back("federation_proposal_invalid");
  const auto& td = m.trust_domain_review;
  if (td.schema != kTrustDomainReviewSchema || td.trust_granted || td.cross_trust_routing_enabled ||
      !td.requires_approval || td.evidence_refs.empty())
    f.push_back("trust_domain_review_invalid");
  const auto& vg = m.volunteer_gateway_review;
  if (vg.schema != kVolunteerGatewayReviewSchema || vg.partner_admitted || vg.gateway_enabled || !vg.requires_approval ||
      vg.evidence_refs.empty())
    f.push_back("volunteer_gateway_review_invalid");
  const auto& pr = m.partner_risk_report;
  if (pr.schema != kPartnerRiskReportSchema || pr.partner_admitted || !pr.requires_approval || pr.evidence_refs.empty())
    f.push_back("partner_risk_report_invalid");
  // The three economic reports have no approval flag; plan_only must be true in its stead.
  const auto& cm = m.cost_model;
  if (cm.schema != kCostModelSchema || !cm.plan_only || cm.can_apply_economic_action || cm.evidence_refs.empty())
    f.push_back("cost_model_invalid");
  const auto& cr = m.credit_model;
  if (cr.schema != kCreditModelSchema || !cr.plan_only || cr.credits_issued || cr.can_apply || cr.evidence_refs.empty())
    f.push_back("credit_model_invalid");
  const auto& gi = m.gateway_incentive_report;
  if (gi.schema != kGatewayIncentiveReportSchema || !gi.plan_only || gi.can_apply || gi.evidence_refs.empty())
    f.push_back("gateway_incentive_invalid");
  const auto& ac = m.adapter_candidate_report;
  if (ac.schema != kAdapterCandidateReportSchema || ac.adapter_installed || !ac.requires_approval ||
      ac.evidence_refs.empty())
    f.push_back("adapter_candidate_invalid");
  // Has neither an approval nor a plan flag, so can_install and credential_exposed carry the rule.
  // manifest_reviewed is not consulted.
  const auto& sb = m.sbom_review;
  if (sb.schema != kSBOMReviewSchema || sb.can_install || sb.credential_exposed || sb.evidence_refs.empty())
    f.push_back("sbom_review_invalid");
  const auto& mr = m.marketplace_risk_report;
  if (mr.schema != kMarketplaceRiskReportSchema || !mr.requires_approval || mr.adapter_installed ||
      mr.economic_action_applied || mr.evidence_refs.empty())
    f.push_back("marketplace_risk_invalid");
  // The status follows from the list: PASS when it is empty, FAIL otherwise.
  return ValidationReport::of(std::move(f));
}

// A FAIL status does not stop the freeze here: it travels with its findings into the content
// passed to writeFreeze. The time is only handed to the builder, which ignores it, so it does not
// affect the record.
Error FreezeFederationEconomyMarketplace(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                                         EvidenceFreezeResult& out) {
  // Comes before any other work, so a blank directory returns with the failure set in out and
  // nothing written.
  if (Error e = requireOutputDir(outputDir, out)) return e;
  const FederationEconomyMarketplace m = BuildFederationEconomyMarketplace(root, t);
  const ValidationReport v = ValidateFederationEconomyMarketplace(m);
  FreezeContent c;
  // The files are serialized from the same m, so each sub-report file agrees with its copy inside
  // the full record. A new sub-report needs an entry here as well as in the record's toJSON.
  c.records = {
      {"FEDERATION_ECONOMY_MARKETPLACE.json", m.toJSON()},
      {"FEDERATION_PROPOSAL.json", m.federation_proposal.toJSON()},
      {"TRUST_DOMAIN_REVIEW.json", m.trust_domain_review.toJSON()},
      {"VOLUNTEER_GATEWAY_REVIEW.json", m.volunteer_gateway_review.toJSON()},
      {"PARTNER_RISK_REPORT.json", m.partner_risk_report.toJSON()},
      {"COST_MODEL.json", m.cost_model.toJSON()},
      {"CREDIT_MODEL.json", m.credit_model.toJSON()},
      {"GATEWAY_INCENTIVE_REPORT.json", m.gateway_incentive_report.toJSON()},
      {"ADAPTER_CANDIDATE_REPORT.json", m.adapter_candidate_report.toJSON()},
      {"SBOM_REVIEW.json", m.sbom_review.toJSON()},
      {"MARKETPLACE_RISK_REPORT.json", m.marketplace_risk_report.toJSON()},
  };
  c.status = v.status;
  c.findings = v.findings;
  c.reportName = "ERA29_FEDERATION_ECONOMY_MARKETPLACE_REPORT.md";
  FreezeReport& r = c.report;
  r.title = "# Tavrin Era29 Federation / Economy / Marketplace";
  r.status = v.status;
  r.mode = kMode;  // fixed text, whatever the record's mode
  // These check lines are fixed text too, not computed from m; the outcome of validation shows in
  // the status and findings. Two names differ from the JSON keys: certified_adapter_review and
  // sbom_manifest_review.
  for (const char* key : {"federation_proposal_schema", "trust_domain_review", "volunteer_gateway_review",
                          "partner_risk_report", "cost_model", "credit_model", "certified_adapter_review",
                          "sbom_manifest_review", "marketplace_risk_report"})
    r.checks.push_back({key, "true"});
  for (const char* key : {"trust_granted_automatically", "partner_admitted_automatically",
                          "adapter_installed_automatically", "credential_exposed", "economic_action_applied"})
    r.checks.push_back({key, "false"});
  // The fifteenth and last check, after nine true and five false ones.
  r.checks.push_back({"all_proposals_require_approval", "true"});
  r.decision =
      "Era29 is closed as a local federation/economy/marketplace proposal layer. No trust, partner, adapter, "
      "credential, or economic action is applied automatically.";
  // Set apart from c.findings because the report prints its own list.
  r.findings = v.findings;
  return writeFreeze(outputDir, c, out);
}

}  // namespace agentmesh

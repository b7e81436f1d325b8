// The deployment authorization readiness gate (eras 301 to 320), the last gate of the console
// chain: judges the production readiness gate's summary and freezes the authorization record
// with its 21 fixed artifacts. It prepares an authorization and never executes a deployment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/consolegate/consolegate.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace deploymentauth {

using Error = platform::Error;

inline constexpr const char* kSummaryName = "ERA301_ERA320_DEPLOYMENT_AUTHORIZATION_READINESS.json";
inline constexpr const char* kReportName = "ERA320_DEPLOYMENT_AUTHORIZATION_READINESS_CLOSEOUT_REPORT.md";
inline constexpr const char* kBundleName = "tavrin-era301-era320-deployment-authorization-readiness-v1.zip";
inline constexpr const char* kSourcePattern = "deploy-logs/era287-era300-production-readiness-gate-*";
inline constexpr const char* kSourceSummaryName = "ERA287_ERA300_PRODUCTION_READINESS_GATE.json";

inline constexpr const char* kReady = "DEPLOYMENT_AUTHORIZATION_READY_NOT_EXECUTED";
inline constexpr const char* kBlocked = "BLOCKED_PENDING_AUTHORIZATION_READINESS_FIX";
// The decision the production readiness gate must have reached.
inline constexpr const char* kSourceReady = "PRODUCTION_READY_NOT_DEPLOYED";

// The hosts of the route candidate map, under the organisation's one domain: settings of the
// build, listed in the README.
inline constexpr const char* kPublicWebsiteHost = "www.tavrin.example";
inline constexpr const char* kRestrictedPortalHost = "portal.tavrin.example";
inline constexpr const char* kAdministrationHost = "admin.tavrin.example";
inline constexpr const char* kAPIHost = "api.tavrin.example";

struct DeploymentAuthorization {
  std::string schema, status, authorization_state, created_utc, era_range;
  std::int64_t era_count = 0;
  std::string source_era287_era300_dir, source_era287_era300_status, source_decision_state, source_sha256sums_status;
  std::int64_t source_sha256sums_checked_count = 0;
  std::int64_t authorization_card_count = 0, signer_matrix_count = 0, approval_journal_field_count = 0,
               public_exposure_preflight_count = 0, external_threat_model_count = 0,
               rollback_cache_purge_step_count = 0, monitoring_escalation_count = 0, customer_overlay_gate_count = 0,
               data_boundary_lock_count = 0, claim_lock_count = 0, support_readiness_step_count = 0,
               publish_dry_run_step_count = 0, route_dns_candidate_count = 0, incident_freeze_drill_step_count = 0,
               final_denial_proof_count = 0, go_nogo_packet_criterion_count = 0,
               authorization_evidence_room_count = 0, bundle_manifest_entry_count = 0;
  bool requires_approve_deploy = false, requires_operator_approval = false,
       requires_separate_written_authorization = false, deployment_executed = false,
       public_exposure_approved = false, customer_system_access = false, customer_overlay_activated = false,
       bridge_control_mode = false, ai_direct_mutation = false, automatic_admission = false,
       tavrin_runtime_mutated = false, website_deployment_performed = false, vmid104_mutated = false,
       mutates_runtime = false, creates_vms = false, source_to_runtime_nodes = false, ca_private_key_moved = false;
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

using FreezeResult = consolegate::FreezeResult<DeploymentAuthorization>;

const std::vector<consolegate::Field<DeploymentAuthorization>>& fields();
// The 21 artifacts in their order.
const std::vector<consolegate::Artifact>& artifacts();

DeploymentAuthorization BuildDeploymentAuthorization(std::string_view root, const timeutil::Time& now);
Error FreezeDeploymentAuthorization(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                                    FreezeResult& out);
jsonx::Value resultJSON(const FreezeResult& r);

consolegate::Artifacts renderArtifacts(const DeploymentAuthorization& r);

}  // namespace deploymentauth

// The execution-gate hardening gate (G2, eras 261 to 286): judges the productization gate's
// summary and freezes the hardening record with its 28 fixed artifacts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/consolegate/consolegate.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace operatorgate {

using Error = platform::Error;

inline constexpr const char* kSummaryName = "ERA261_ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_HARDENING.json";
inline constexpr const char* kReportName = "ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_CLOSEOUT_REPORT.md";
inline constexpr const char* kBundleName = "tavrin-era261-era286-operator-console-execution-gate-hardening-v1.zip";
// Where the productization gate's directory is found under the root, and its summary.
inline constexpr const char* kSourcePattern = "deploy-logs/era231-era260-operator-console-productization-controlled-demo-pilot-*";
inline constexpr const char* kSourceSummaryName = "ERA231_ERA260_OPERATOR_CONSOLE_PRODUCTIZATION.json";

struct GateHardening {
  std::string schema, status, created_utc, era_range;
  std::int64_t era_count = 0;
  std::string source_era231_era260_dir, source_era231_era260_status, source_sha256sums_status;
  std::int64_t source_sha256sums_checked_count = 0;
  std::int64_t command_surface_count = 0, workflow_state_count = 0, action_card_count = 0,
               approval_requirement_count = 0, dry_run_envelope_count = 0, rollback_card_count = 0,
               topology_trust_node_count = 0, admission_simulator_case_count = 0, ai_provenance_check_count = 0,
               policy_claim_guard_count = 0, public_exposure_gate_count = 0, customer_data_boundary_check_count = 0,
               secrets_redaction_check_count = 0, role_model_row_count = 0, audit_immutability_row_count = 0,
               monitoring_signal_count = 0, failure_rehearsal_count = 0, support_handoff_step_count = 0,
               tavrinctl_ux_check_count = 0, local_ui_smoke_link_count = 0, cross_surface_navigation_check_count = 0,
               export_integrity_check_count = 0, no_mutation_proof_count = 0, g3_readiness_preflight_count = 0;
  bool g3_blocked = false, local_only = false, dry_run_only = false, requires_operator_approval = false,
       requires_separate_written_authorization = false, customer_system_access = false, bridge_control_mode = false,
       ai_direct_mutation = false, automatic_admission = false, public_exposure_approved = false,
       tavrin_runtime_mutated = false, website_deployment_performed = false, vmid104_mutated = false,
       mutates_runtime = false, creates_vms = false;
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

using FreezeResult = consolegate::FreezeResult<GateHardening>;

// The record's fields in their order, with the values every new record starts from.
const std::vector<consolegate::Field<GateHardening>>& fields();
// The 28 artifacts in their order (rows 1 to 26 are the eras 261 to 286).
const std::vector<consolegate::Artifact>& artifacts();

// Judges the productization gate's evidence under the root; never fails. A zero time is the clock.
GateHardening BuildGateHardening(std::string_view root, const timeutil::Time& now);
// The gate freeze frame into the output directory (used exactly as given).
Error FreezeGateHardening(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                          FreezeResult& out);
jsonx::Value resultJSON(const FreezeResult& r);

// Every artifact's text, by file name.
consolegate::Artifacts renderArtifacts(const GateHardening& r);

}  // namespace operatorgate

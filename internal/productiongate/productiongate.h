// The production readiness gate (G3, eras 287 to 300): judges the execution-gate hardening
// gate's summary and freezes the readiness record with its 15 fixed artifacts. It declares
// readiness and never deploys anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/consolegate/consolegate.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace productiongate {

using Error = platform::Error;

// This name also appears as literal text in the bundle manifest rows of artifacts(), which do not
// follow a change made here.
inline constexpr const char* kSummaryName = "ERA287_ERA300_PRODUCTION_READINESS_GATE.json";
inline constexpr const char* kReportName = "ERA300_PRODUCTION_READINESS_CLOSEOUT_REPORT.md";
inline constexpr const char* kBundleName = "tavrin-era287-era300-production-readiness-gate-v1.zip";
// Relative to the evidence root, with a wildcard for the changing end of the directory name. The
// summary named below is looked up for the directory that is chosen.
inline constexpr const char* kSourcePattern = "deploy-logs/era261-era286-operator-console-execution-gate-hardening-*";
inline constexpr const char* kSourceSummaryName = "ERA261_ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_HARDENING.json";

// The two values decision_state takes in BuildProductionReadiness: ready is the starting one, and
// any failed check replaces it with blocked.
inline constexpr const char* kReady = "PRODUCTION_READY_NOT_DEPLOYED";
inline constexpr const char* kBlocked = "BLOCKED_PENDING_PRODUCTION_READINESS_FIX";

// A default-constructed record is not a ready one: its strings are empty and even
// deployment_blocked is false. The real starting values come from fields(), so begin with
// initialRecord(fields()) as BuildProductionReadiness does.
struct ProductionReadiness {
  std::string schema, status, decision_state, created_utc, era_range;
  std::int64_t era_count = 0;
  std::string source_era261_era286_dir, source_era261_era286_status, source_sha256sums_status;
  std::int64_t source_sha256sums_checked_count = 0;
  std::int64_t readiness_board_count = 0, package_map_count = 0, go_nogo_criterion_count = 0,
               evidence_room_item_count = 0, rollback_removal_card_count = 0, monitoring_handoff_count = 0,
               claims_scrub_count = 0, customer_overlay_blocker_count = 0, public_exposure_blocker_count = 0,
               control_autonomy_hard_stop_count = 0, no_mutation_proof_count = 0, bundle_manifest_entry_count = 0;
  bool deployment_blocked = false, requires_operator_approval = false, requires_separate_written_authorization = false,
       customer_system_access = false, bridge_control_mode = false, ai_direct_mutation = false,
       automatic_admission = false, public_exposure_approved = false, tavrin_runtime_mutated = false,
       website_deployment_performed = false, vmid104_mutated = false, mutates_runtime = false, creates_vms = false,
       source_to_runtime_nodes = false, ca_private_key_moved = false;
  // Holds finding names such as "source_boundary_violation", in the order in which the checks run.
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

using FreezeResult = consolegate::FreezeResult<ProductionReadiness>;

const std::vector<consolegate::Field<ProductionReadiness>>& fields();
// The 15 artifacts in their order.
const std::vector<consolegate::Artifact>& artifacts();

// Reads the source and judges it without writing; a failed source is reported in the record, not
// as an error.
ProductionReadiness BuildProductionReadiness(std::string_view root, const timeutil::Time& now);
Error FreezeProductionReadiness(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                                FreezeResult& out);
jsonx::Value resultJSON(const FreezeResult& r);

// Expects a record that BuildProductionReadiness has filled, since the closeouts and the
// connection log copy its status and time as they stand.
consolegate::Artifacts renderArtifacts(const ProductionReadiness& r);

}  // namespace productiongate

// The productization gate (G1, eras 231 to 260): judges the outside Era203-Era230 offer
// readiness evidence and the operator console snapshot, and freezes the productization
// record with its 29 artifacts and three JSON files. Its successor gates stay blocked.
//
// The operator console is handed in as a builder: the gate reads only the snapshot's status,
// views and queue, so it does not depend on the agent mesh that builds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/consolegate/consolegate.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace operatorproduct {

using Error = platform::Error;

inline constexpr const char* kSummaryName = "ERA231_ERA260_OPERATOR_CONSOLE_PRODUCTIZATION.json";
inline constexpr const char* kReportName = "ERA260_PILOT_REHEARSAL_CLOSEOUT_REPORT.md";
inline constexpr const char* kBundleName = "tavrin-era231-era260-operator-console-productization-v1.zip";
inline constexpr const char* kSourcePattern = "deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-*";
inline constexpr const char* kSourceSummaryName = "ERA203_ERA230_DEMO_SURFACE_OPERATOR_UI_OFFER_READINESS.json";
inline constexpr const char* kShellPage = "ERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html";

// What the gate reads of the operator console snapshot.
struct ConsoleView {
  std::string title, status;
};
struct ConsoleSnapshot {
  std::string status;
  bool local_only = false;
  std::vector<ConsoleView> views;
  std::size_t approval_queue = 0;
  std::vector<std::string> findings;
};
// Builds the snapshot for a root (trimmed, "." when blank) at a time.
using ConsoleBuilder = std::function<ConsoleSnapshot(std::string_view root, const timeutil::Time& now)>;

struct SuccessorGate {
  std::string id, scope, status;
};

struct Productization {
  std::string schema, status, created_utc, era_range;
  std::int64_t era_count = 0;
  std::string source_era203_era230_dir, source_era203_era230_status, source_sha256sums_status;
  std::int64_t source_sha256sums_checked_count = 0;
  std::string console_status;
  std::int64_t console_view_count = 0;
  std::int64_t evidence_browser_component_count = 0, audit_timeline_event_count = 0, topology_map_node_count = 0,
               asset_detail_drawer_field_count = 0, ai_recommendation_panel_count = 0,
               approval_journal_field_count = 0, evidence_export_item_count = 0, ux_security_check_count = 0,
               visual_qa_check_count = 0, export_target_count = 0, staging_check_count = 0,
               auth_boundary_check_count = 0, rollback_cache_check_count = 0, monitoring_preflight_signal_count = 0,
               publish_dry_run_step_count = 0, go_nogo_criteria_count = 0, pilot_simulator_step_count = 0,
               sanitized_data_record_count = 0, discovery_rehearsal_check_count = 0,
               admission_rehearsal_step_count = 0, recommendation_rehearsal_step_count = 0,
               approval_rejection_drill_step_count = 0, evidence_export_drill_step_count = 0,
               overlay_rehearsal_section_count = 0, pilot_go_nogo_criteria_count = 0;
  std::vector<SuccessorGate> successor_gates;
  bool g2_blocked = false, g3_blocked = false, local_only = false, dry_run_only = false,
       requires_operator_approval = false, requires_separate_written_authorization = false,
       customer_system_access = false, bridge_control_mode = false, ai_direct_mutation = false,
       automatic_admission = false, public_exposure_approved = false, tavrin_runtime_mutated = false,
       website_deployment_performed = false, vmid104_mutated = false, mutates_runtime = false, creates_vms = false;
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

using FreezeResult = consolegate::FreezeResult<Productization>;

// The artifacts, one per era from 231 to 260 (the shell page for 231), then the era manifest
// and the connection log. Kinds tell how each is rendered.
enum class Kind { Shell, HTMLList, MarkdownList, Closeout, JSONFile, Manifest, ConnectionLog };
struct Artifact {
  int era;  // 0 for the manifest and the log
  const char* file;
  Kind kind;
  const char* title = "";
  std::vector<std::string> entries{};
  const char* label = "";  // HTML lists: the era label
  const char* note = "";   // HTML lists: the note
};
const std::vector<Artifact>& artifacts();
const std::vector<consolegate::Field<Productization>>& fields();

Productization BuildProductization(std::string_view root, const timeutil::Time& now, const ConsoleBuilder& console);
Error FreezeProductization(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                           const ConsoleBuilder& console, FreezeResult& out);
jsonx::Value resultJSON(const FreezeResult& r);

// The 29 texts of the map, by file name, and the three JSON files written after them.
consolegate::Artifacts renderArtifacts(const Productization& r, const ConsoleSnapshot& console);
consolegate::ExtraJSON renderJSONFiles(const Productization& r);
std::string renderConsoleShell(const Productization& r, const ConsoleSnapshot& console);
std::string renderListHTML(std::string_view title, std::string_view label, std::string_view note,
                           const std::vector<std::string>& entries);
std::string renderMarkdownList(std::string_view title, const std::vector<std::string>& entries);
std::string renderCloseout(std::string_view title, const Productization& r);
std::string renderManifest();

}  // namespace operatorproduct

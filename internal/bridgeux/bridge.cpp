/*
 * Describes the read-only bridge plan as one stage-gate record and hands that record to the engine
 * for building, freezing and rendering. The stage names its prerequisite report, the check on that
 * report's status, the flag that follows readiness and the layout of the report. The same
 * prerequisite description serves the separate status lookup, so both read the same evidence. The
 * command strings are data that end up in the record; no code here executes them.
 */
#include "internal/bridgeux/bridge.h"

namespace bridgeux {

namespace {

using stagegate::Prerequisite;
using stagegate::RootUse;
using stagegate::Stage;

// The last two flags are fixed at false, so a step built here cannot declare a runtime mutation or
// control mode.
CommandStep step(const char* id, std::int64_t era, const char* command, bool approval, bool network) {
  return {id,
          era,
          command,
          {{"requires_operator_approval", approval},
           {"requires_network", network},
           {"mutates_runtime", false},
           {"bridge_control_mode", false}}};
}

Prerequisite monitorPlanReport() {
  return {"era77_era80", "era77-continuous-canary-monitor-plan-*", "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md",
          RootUse::Settled};
}

Stage makePlan() {
  Stage s;
  s.schema = "tavrin.era81_era84.readonly_bridge_plan.v1";
  stagegate::nameFiles(s, "era81-readonly-bridge-plan");
  s.prerequisites = {monitorPlanReport()};
  s.fields = {stagegate::readyFlag("can_probe_bridge")};
  // A status outside the accepted list blocks the plan and adds the sentence as its finding. The
  // match is exact: "PASS" passes, "pass" does not.
  s.checks = {{"era77_era80_status",
               {kPass},
               kPlanBlocked,
               "Era77-Era80 continuous canary monitor PASS evidence is required before read-only bridge plan can be "
               "marked ready"}};
  s.readyWord = kPass;
  // Stores the function, not its result.
  s.commands = bridgeCommands;
  s.reportTitle = "Tavrin Era81-Era84 Read-Only Bridge Plan";
  s.reportKeys = {"can_probe_bridge", "era77_era80_status", "era77_era80_evidence"};
  return s;
}

}  // namespace

std::vector<CommandStep> bridgeCommands() {
  return {
      step("era81_scope_credentialref_freeze", 81, "tavrinctl bridge scope-freeze --root .", true, false),
      step("era82_readonly_bridge_probe", 82, "execute approved read-only bridge probe only after bridge scope PASS",
           true, true),
      step("era83_topology_map_integration", 83, "integrate read-only bridge asset state into topology/evidence map",
           false, false),
      step("era84_control_mode_denial_proof", 84, "freeze bridge closeout and control-mode denial proof", false, false),
  };
}

evidencekit::ReportStatus latestEra77Era80Status(std::string_view root) {
  return stagegate::readPrerequisite(monitorPlanReport(), root);
}

// Built on the first call and shared afterwards; C++ makes that first initialisation thread-safe.
const Stage& planStage() {
  static const Stage s = makePlan();
  return s;
}

Plan BuildPlan(std::string_view root, const timeutil::Time& now) { return stagegate::build(planStage(), root, now); }

Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out) {
  return stagegate::freeze(planStage(), root, output, now, out);
}

std::string renderReport(const Plan& record) { return stagegate::renderReport(planStage(), record); }

std::string connectionLog(std::string_view createdUTC) { return stagegate::connectionLog(planStage(), createdUTC); }

}  // namespace bridgeux

/*
 * Describes two gates as data and leaves the reading, deciding, freezing and rendering to
 * stagegate. Each gate is a Stage, and the Build, Freeze, render and connection log functions for
 * it all pass that same Stage on, so a record and its texts come from one description. The plan
 * gate reads a canary plan report and the check gate reads a monitor plan report, so a monitor
 * plan has to be on disk before the check can pass. The check also runs a hook that copies one
 * value out of the monitor plan's text for display.
 */
#include "internal/canaryux/monitor.h"

#include "internal/textutil/textutil.h"

namespace canaryux {

namespace {

using stagegate::Prerequisite;
using stagegate::RootUse;
using stagegate::Stage;

// Both stages block with this word, so it does not tell which prerequisite failed; the finding and
// the prerequisite's own status do.
const char* const kMonitorBlocked = "BLOCKED_PENDING_ERA73_ERA76_PASS";

// The flags are the same for each step built here. Reports print them in this order on the step's
// line, so reordering them changes the rendered text.
CommandStep step(const char* id, std::int64_t era, const char* command) {
  return {id,
          era,
          command,
          {{"requires_operator_approval", false}, {"requires_network", false}, {"mutates_runtime", false}}};
}

// The id is the stem of other names: era73_era76_status and era73_era76_evidence in the checks and
// report keys are built on it and must change with it.
Prerequisite canaryPlanReport() {
  return {"era73_era76", "era73-tavrinctl-canary-plan-*", "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md", RootUse::Settled};
}

Prerequisite monitorPlanReport() {
  return {"monitor_plan", "era77-continuous-canary-monitor-plan-*", "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md",
          RootUse::Settled};
}

// It reads the canary plan, not a closeout report: the monitor may start on the plan alone,
// whatever approve, run and closeout say.
Stage makeMonitorPlan() {
  Stage s;
  s.schema = "tavrin.era77_era80.continuous_canary_monitor_plan.v1";
  stagegate::nameFiles(s, "era77-continuous-canary-monitor-plan");
  // Assigned after nameFiles so that this name is the one that stands.
  s.connectionLog = "connection-log-era77-continuous-canary-monitor.tsv";  // the id keeps "-plan"
  s.prerequisites = {canaryPlanReport()};
  s.fields = {stagegate::readyFlag("can_start_monitor")};
  // The match is exact: a canary plan saying COMPLETE or "pass" still blocks.
  s.checks = {{"era73_era76_status",
               {kPass},
               kMonitorBlocked,
               "Era73-Era76 tavrinctl canary UX PASS evidence is required before continuous monitor UX can be marked "
               "ready"}};
  s.readyWord = kPass;
  s.commands = monitorCommands;
  s.reportTitle = "Tavrin Era77-Era80 Continuous Canary Monitor Plan";
  // Sets the order of the report's header lines. A key without a value gets no line, so with no
  // canary plan the evidence line is left out.
  s.reportKeys = {"can_start_monitor", "era73_era76_status", "era73_era76_evidence"};
  return s;
}

// The canary plan status the monitor plan recorded, else the newest canary plan's own word
// (its path is not kept). It is shown only: the decision rests on the monitor plan's status.
void era73Era76Status(const stagegate::Roots& roots, stagegate::Record& r) {
  // A missing plan, a missing line and a line with nothing after the colon all give an empty word
  // and take the fallback. A plan whose manifest fails keeps its path, so its line is still shown
  // beside SHA256_FAIL.
  std::string word = monitorPlanField(r.evidenceOf("monitor_plan"), "era73_era76_status");
  if (word.empty()) word = latestEra73Era76Status(roots.settled).status;
  r.setField("era73_era76_status", word);
}

Stage makeMonitorCheck() {
  Stage s;
  s.schema = "tavrin.era77_era80.continuous_canary_monitor_check.v1";
  stagegate::nameFiles(s, "era77-continuous-canary-monitor-check");
  // The third member names the values printed above the boxes; each sentence of the fourth becomes
  // one unticked box.
  s.checklist = {"ERA77_CONTINUOUS_CANARY_MONITOR_CHECKLIST.md",  // without "_CHECK"
                 "Era77-Era80 Continuous Canary Monitor Check Checklist",
                 {"status", "monitor_plan_status", "drift_detector_status", "threshold_status"},
                 {"Verify runtime SHA drift detector is sourced from frozen canary evidence.",
                  "Verify mTLS denial spike threshold stays read-only and evidence-backed.",
                  "Verify mutation deny anomaly threshold keeps POST denial at 405.",
                  "Verify node offline/degraded alert threshold is explicit.",
                  "Verify topology, identity, certificate, runtime SHA, no-cert denial, and mutation drift inputs are "
                  "present before live monitoring.",
                  "Confirm no network contact, no runtime writes, no automatic admission, no public exposure, no "
                  "bridge control-mode, and no AI direct mutation."}};
  s.prerequisites = {monitorPlanReport()};
  // The empty constant holds the key's place ahead of can_start_monitor; the judge hook fills in
  // the word.
  s.fields = {stagegate::constant("era73_era76_status", ""),
              stagegate::readyFlag("can_start_monitor"),
              stagegate::readyFlag("monitor_check_ready"),
              stagegate::readyText("drift_detector_status", "READY", "BLOCKED_PENDING_MONITOR_START"),
              stagegate::readyText("threshold_status", "READY", "BLOCKED_PENDING_MONITOR_START"),
              stagegate::readyFlag("runtime_sha_drift_alert_ready"),
              stagegate::readyFlag("mtls_denial_spike_alert_ready"),
              stagegate::readyFlag("mutation_deny_anomaly_alert_ready"),
              stagegate::readyFlag("node_offline_alert_ready")};
  // The word names Era73 to Era76 although the missing prerequisite is the Era77 plan.
  s.checks = {{"monitor_plan_status",
               {kPass},
               kMonitorBlocked,
               "Era77-Era80 monitor plan PASS evidence is required before drift detector and alert thresholds can "
               "be marked ready"}};
  s.readyWord = kPass;
  s.commands = monitorCommands;
  s.reportTitle = "Tavrin Era77-Era80 Continuous Canary Monitor Check";
  s.reportKeys = {"monitor_plan_status",
                  "monitor_plan_evidence",
                  "era73_era76_status",
                  "can_start_monitor",
                  "monitor_check_ready",
                  "drift_detector_status",
                  "threshold_status",
                  "runtime_sha_drift_alert_ready",
                  "mtls_denial_spike_alert_ready",
                  "mutation_deny_anomaly_alert_ready",
                  "node_offline_alert_ready"};
  // The hook needs the monitor_plan evidence already in the record, and it leaves the status
  // alone.
  s.judge = era73Era76Status;
  return s;
}

}  // namespace

// Both stages use this function as their command source, so plan and check list the same steps.
// These are texts for an operator: the era78 and era79 entries are descriptions, not command
// lines.
std::vector<CommandStep> monitorCommands() {
  return {
      step("era77_schedule_policy", 77, "tavrinctl canary monitor-plan --root . --json"),
      step("era77_monitor_check", 77, "tavrinctl canary monitor-check-freeze --root ."),
      step("era78_drift_detector", 78,
           "read latest canary evidence and compare topology, identity, certificate, runtime SHA, no-cert denial, and "
           "mutation denial"),
      step("era79_alert_thresholds", 79,
           "evaluate denial spikes, node offline/degraded status, runtime SHA drift, mTLS drift, and mutation anomaly "
           "thresholds"),
      step("era80_monitor_closeout", 80,
           "tavrinctl canary monitor-freeze --root . --output deploy-logs/era77-continuous-canary-monitor-plan-"
           "<timestamp>"),
  };
}

evidencekit::ReportStatus latestEra73Era76Status(std::string_view root) {
  return stagegate::readPrerequisite(canaryPlanReport(), root);
}

evidencekit::ReportStatus latestEra77MonitorStatus(std::string_view root) {
  return stagegate::readPrerequisite(monitorPlanReport(), root);
}

std::string monitorPlanField(std::string_view reportPath, std::string_view key) {
  if (textutil::trimSpace(reportPath).empty()) return std::string();
  std::string text;
  if (evidencekit::readInput(reportPath, text)) return std::string();  // regular files only, bounded
  // The colon belongs to the prefix, so era73_era76_status does not match a line starting
  // era73_era76_status_old.
  const std::string prefix = std::string(key) + ":";
  for (const std::string& line : textutil::split(text, "\n")) {
    std::string_view t = textutil::trimSpace(line);
    // The first match ends the search even if its value is empty; a later line with the same key
    // is not consulted.
    if (textutil::hasPrefix(t, prefix)) return textutil::trim(t.substr(prefix.size()));
  }
  return std::string();
}

const Stage& monitorPlanStage() {
  // Built on the first call; the language runs this initialisation once even when threads race to
  // it.
  static const Stage s = makeMonitorPlan();
  return s;
}
const Stage& monitorCheckStage() {
  static const Stage s = makeMonitorCheck();
  return s;
}

MonitorPlan BuildMonitorPlan(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(monitorPlanStage(), root, now);
}
MonitorCheck BuildMonitorCheck(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(monitorCheckStage(), root, now);
}

Error FreezeMonitor(std::string_view root, std::string_view output, const timeutil::Time& now,
                    MonitorFreezeResult& out) {
  return stagegate::freeze(monitorPlanStage(), root, output, now, out);
}
Error FreezeMonitorCheck(std::string_view root, std::string_view output, const timeutil::Time& now,
                         MonitorCheckFreezeResult& out) {
  return stagegate::freeze(monitorCheckStage(), root, output, now, out);
}

// MonitorPlan and MonitorCheck are aliases of one Record type, so the compiler accepts a check
// record here. The caller has to pair record and renderer.
std::string renderMonitorReport(const MonitorPlan& r) { return stagegate::renderReport(monitorPlanStage(), r); }
std::string renderMonitorCheckReport(const MonitorCheck& r) {
  return stagegate::renderReport(monitorCheckStage(), r);
}
std::string renderMonitorCheckChecklist(const MonitorCheck& r) {
  return stagegate::renderChecklist(monitorCheckStage(), r);
}

std::string monitorConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(monitorPlanStage(), createdUTC);
}
std::string monitorCheckConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(monitorCheckStage(), createdUTC);
}

}  // namespace canaryux

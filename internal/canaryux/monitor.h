// The continuous canary monitor (era77 to era80), two rows of the stage-gate engine: the
// monitor plan may start once the newest canary plan report says PASS and lists the five
// monitor steps; the monitor check marks the drift detector, the alert thresholds and four
// alerts ready once the newest monitor plan report says PASS. Neither computes drift or
// evaluates a threshold: those are operator steps the records list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/canaryux/canary.h"

namespace canaryux {

using MonitorPlan = stagegate::Record;
using MonitorCheck = stagegate::Record;
using MonitorFreezeResult = stagegate::FreezeResult;
using MonitorCheckFreezeResult = stagegate::FreezeResult;

// The five monitor steps, every flag false; a fresh copy each call.
std::vector<CommandStep> monitorCommands();

// deploy-logs/era73-tavrinctl-canary-plan-*/ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md
evidencekit::ReportStatus latestEra73Era76Status(std::string_view root);
// deploy-logs/era77-continuous-canary-monitor-plan-*/ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md
evidencekit::ReportStatus latestEra77MonitorStatus(std::string_view root);

// The value of the report's first line that, trimmed, begins with "<key>:": the rest of the
// line, trimmed (possibly empty). "" for a blank path, a file that is not a regular file or
// cannot be read, or no such line. Unlike the sequence's field reader it allows no leading
// "- " and cuts nothing off the value.
std::string monitorPlanField(std::string_view reportPath, std::string_view key);

const stagegate::Stage& monitorPlanStage();
const stagegate::Stage& monitorCheckStage();

MonitorPlan BuildMonitorPlan(std::string_view root, const timeutil::Time& now);
MonitorCheck BuildMonitorCheck(std::string_view root, const timeutil::Time& now);

Error FreezeMonitor(std::string_view root, std::string_view output, const timeutil::Time& now,
                    MonitorFreezeResult& out);
Error FreezeMonitorCheck(std::string_view root, std::string_view output, const timeutil::Time& now,
                         MonitorCheckFreezeResult& out);

std::string renderMonitorReport(const MonitorPlan& record);
std::string renderMonitorCheckReport(const MonitorCheck& record);
std::string renderMonitorCheckChecklist(const MonitorCheck& record);

std::string monitorConnectionLog(std::string_view createdUTC);
std::string monitorCheckConnectionLog(std::string_view createdUTC);

}  // namespace canaryux

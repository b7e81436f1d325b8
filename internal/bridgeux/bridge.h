// The read-only bridge stage (era81 to era84), two rows of the stage-gate engine: the plan
// may be marked ready once the newest continuous canary monitor plan report says PASS and
// lists the four bridge steps; the scope stage (scope.h) binds that plan to the operator's
// approved bridge scope. Nothing here contacts a bridge, runs a probe or runs a listed step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/stagegate/stagegate.h"
#include "internal/timeutil/timeutil.h"

namespace bridgeux {

// A listed bridge step, its flags in this order: requires_operator_approval,
// requires_network, mutates_runtime, bridge_control_mode.
using CommandStep = stagegate::CommandStep;
using Plan = stagegate::Record;
using FreezeResult = stagegate::FreezeResult;
using Error = stagegate::Error;

inline constexpr const char* kPass = "PASS";
inline constexpr const char* kPlanBlocked = "BLOCKED_PENDING_ERA77_ERA80_PASS";

// The four bridge steps, a fresh copy each call.
std::vector<CommandStep> bridgeCommands();

// deploy-logs/era77-continuous-canary-monitor-plan-*/ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md
evidencekit::ReportStatus latestEra77Era80Status(std::string_view root);

const stagegate::Stage& planStage();

Plan BuildPlan(std::string_view root, const timeutil::Time& now);
Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out);
std::string renderReport(const Plan& record);
std::string connectionLog(std::string_view createdUTC);

}  // namespace bridgeux

// The AI recommendation stage (era85 to era88), two rows of the stage-gate engine: the plan
// may be marked ready once the newest read-only bridge plan report says PASS; the evidence
// stage (evidence.h) may be marked ready once the newest recommendation plan report says
// PASS. Both list the four steps of the recommendation loop. Nothing here generates a
// recommendation, contacts anything or runs a listed step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/stagegate/stagegate.h"
#include "internal/timeutil/timeutil.h"

namespace recommendationux {

// A listed step of the recommendation loop, its flags in this order: requires_network,
// mutates_runtime, ai_direct_mutation (all false in every row).
using CommandStep = stagegate::CommandStep;
using Plan = stagegate::Record;
using FreezeResult = stagegate::FreezeResult;
using Error = stagegate::Error;

inline constexpr const char* kPass = "PASS";
// The one blocking word of both stages: the evidence stage names the bridge eras too,
// although what it misses is the era85 plan.
inline constexpr const char* kBlocked = "BLOCKED_PENDING_ERA81_ERA84_PASS";

// The four steps of the loop, a fresh copy each call.
std::vector<CommandStep> recommendationCommands();

// deploy-logs/era81-readonly-bridge-plan-*/ERA81_READONLY_BRIDGE_PLAN_REPORT.md
evidencekit::ReportStatus latestEra81Era84Status(std::string_view root);

const stagegate::Stage& planStage();

Plan BuildPlan(std::string_view root, const timeutil::Time& now);
Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out);
std::string renderReport(const Plan& record);
std::string connectionLog(std::string_view createdUTC);

}  // namespace recommendationux

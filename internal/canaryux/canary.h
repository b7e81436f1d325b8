// The canary chain's gate stages (era73 plan and prepare, era74 approve, era75 run, era76
// closeout), each a row of the stage-gate engine: the plan asks whether the Era69-Era72 final
// verification has passed and lists the ten-step canary command table; prepare restates the
// plan as a package for the operator; approve gates the scope commit; run gates the live
// read-only runner; closeout closes the chain after the operator's live run. No stage runs,
// opens or resolves a command of the table. (The continuous monitor is in monitor.h.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/stagegate/stagegate.h"
#include "internal/timeutil/timeutil.h"

namespace canaryux {

using CommandStep = stagegate::CommandStep;
using Plan = stagegate::Record;
using PreparePackage = stagegate::Record;
using ApprovePackage = stagegate::Record;
using RunPackage = stagegate::Record;
using CloseoutPackage = stagegate::Record;
using FreezeResult = stagegate::FreezeResult;
using PrepareFreezeResult = stagegate::FreezeResult;
using ApproveFreezeResult = stagegate::FreezeResult;
using RunFreezeResult = stagegate::FreezeResult;
using CloseoutFreezeResult = stagegate::FreezeResult;
using Error = stagegate::Error;

// The words of the chain.
inline constexpr const char* kPass = "PASS";
inline constexpr const char* kComplete = "COMPLETE";
inline constexpr const char* kReadyForScopeCommit = "READY_FOR_SCOPE_COMMIT";
inline constexpr const char* kReadyForLiveRunner = "READY_FOR_LIVE_RUNNER";

// The live read-only runner's command line, carried by the run record in every case.
inline constexpr const char* kLiveRunnerCommand =
    "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-era72-first-live-readonly-canary.ps1 "
    "-ExecuteLive";

// The ten steps from prepare to closeout, a fresh copy each call; flags
// requires_operator_approval, requires_network, mutates_runtime.
std::vector<CommandStep> canaryCommands();

// The final verification is closed: the word is exactly PASS or exactly COMPLETE.
bool isEra69Era72Closed(std::string_view word);

// ---- the prerequisite readers (status word and report path) ----

// deploy-logs/era69-era72-final-verifier-*/ERA69_ERA72_FINAL_VERIFIER_REPORT.md
stagegate::Prerequisite era69Era72Prerequisite();
evidencekit::ReportStatus latestEra69Era72Status(std::string_view root);
// deploy-logs/era73-tavrinctl-canary-prepare-*/ERA73_TAVRINCTL_CANARY_PREPARE_REPORT.md
evidencekit::ReportStatus latestEra73PrepareStatus(std::string_view root);
// deploy-logs/era69-operator-approval-verify-*/ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md
evidencekit::ReportStatus latestEra69ApprovalVerifyStatus(std::string_view root);
// deploy-logs/era74-tavrinctl-canary-approve-*/ERA74_TAVRINCTL_CANARY_APPROVE_REPORT.md
evidencekit::ReportStatus latestEra74ApproveStatus(std::string_view root);
// deploy-logs/era69-mtls-material-preflight-*/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md
evidencekit::ReportStatus latestEra69MTLSPreflightStatus(std::string_view root);
// deploy-logs/era69-live-canary-ready-gate-*/ERA69_LIVE_CANARY_READY_GATE_REPORT.md
evidencekit::ReportStatus latestEra69ReadyGateStatus(std::string_view root);
// deploy-logs/era75-tavrinctl-canary-run-*/ERA75_TAVRINCTL_CANARY_RUN_REPORT.md
evidencekit::ReportStatus latestEra75RunStatus(std::string_view root);
// deploy-logs/era71-live-readonly-canary-execution-*/ERA71_LIVE_READONLY_CANARY_EXECUTION_REPORT.md
evidencekit::ReportStatus latestEra71LiveCanaryStatus(std::string_view root);

// ---- the stages ----

const stagegate::Stage& planStage();
const stagegate::Stage& prepareStage();
const stagegate::Stage& approveStage();
const stagegate::Stage& runStage();
const stagegate::Stage& closeoutStage();

// A blank root reads as "."; a zero time means the clock. Builds never fail.
Plan BuildPlan(std::string_view root, const timeutil::Time& now);
PreparePackage BuildPreparePackage(std::string_view root, const timeutil::Time& now);
ApprovePackage BuildApprovePackage(std::string_view root, const timeutil::Time& now);
RunPackage BuildRunPackage(std::string_view root, const timeutil::Time& now);
CloseoutPackage BuildCloseoutPackage(std::string_view root, const timeutil::Time& now);

// A blank output means <root as given>/deploy-logs/<prefix>-<stamp>000Z.
Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out);
Error FreezePrepare(std::string_view root, std::string_view output, const timeutil::Time& now,
                    PrepareFreezeResult& out);
Error FreezeApprove(std::string_view root, std::string_view output, const timeutil::Time& now,
                    ApproveFreezeResult& out);
Error FreezeRun(std::string_view root, std::string_view output, const timeutil::Time& now, RunFreezeResult& out);
Error FreezeCloseout(std::string_view root, std::string_view output, const timeutil::Time& now,
                     CloseoutFreezeResult& out);

std::string renderReport(const Plan& plan);
std::string renderPrepareReport(const PreparePackage& record);
std::string renderPrepareChecklist(const PreparePackage& record);
std::string renderApproveReport(const ApprovePackage& record);
std::string renderApproveChecklist(const ApprovePackage& record);
std::string renderRunReport(const RunPackage& record);
std::string renderRunChecklist(const RunPackage& record);
std::string renderCloseoutReport(const CloseoutPackage& record);
std::string renderCloseoutChecklist(const CloseoutPackage& record);

std::string connectionLog(std::string_view createdUTC);
std::string prepareConnectionLog(std::string_view createdUTC);
std::string approveConnectionLog(std::string_view createdUTC);
std::string runConnectionLog(std::string_view createdUTC);
std::string closeoutConnectionLog(std::string_view createdUTC);

}  // namespace canaryux

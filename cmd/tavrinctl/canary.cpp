// The canary command: the nine verbs of the canary chain and its continuous monitor, one
// verb row each. Every verb takes --root and --json, the freeze verbs --output too; each
// calls its stage with the values exactly as typed and the zero time, and exits 0 only on
// the stage's ready word.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/stage_verbs.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/canaryux/canary.h"
#include "internal/canaryux/monitor.h"

namespace tavrinctl {

namespace {

// A canary Build verb's lines: its status, its keys, then one line per listed command step.
std::vector<LineSpec> planLines(std::initializer_list<const char*> keys) {
  return stagePlanLines(keys,
                        "command: {id} era={era} requires_operator_approval={requires_operator_approval} "
                        "requires_network={requires_network} mutates_runtime={mutates_runtime} `{command}`");
}

const VerbTable& canaryTable() {
  static const VerbTable table{
      "canary",
      {},
      {
          {.name = "plan",
           .options = stageBuildOptions(),
           .title = "Tavrin Canary tavrinctl Plan",
           .lines = planLines({"can_run_live", "era69_era72_status"}),
           .readyWord = canaryux::kPass,
           .call = stageBuilds(canaryux::BuildPlan)},
          {.name = "plan-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Canary tavrinctl Plan Freeze",
           .lines = stageFreezeLines(false),
           .readyWord = canaryux::kPass,
           .call = stageFreezes(canaryux::Freeze)},
          {.name = "prepare-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Canary Prepare Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = canaryux::kPass,
           .call = stageFreezes(canaryux::FreezePrepare)},
          {.name = "approve-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Canary Approve Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = canaryux::kReadyForScopeCommit,
           .call = stageFreezes(canaryux::FreezeApprove)},
          {.name = "run-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Canary Run Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = canaryux::kReadyForLiveRunner,
           .call = stageFreezes(canaryux::FreezeRun)},
          {.name = "closeout-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Canary Closeout Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = canaryux::kPass,
           .call = stageFreezes(canaryux::FreezeCloseout)},
          {.name = "monitor-plan",
           .options = stageBuildOptions(),
           .title = "Tavrin Continuous Canary Monitor Plan",
           .lines = planLines({"can_start_monitor", "era73_era76_status"}),
           .readyWord = canaryux::kPass,
           .call = stageBuilds(canaryux::BuildMonitorPlan)},
          {.name = "monitor-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Continuous Canary Monitor Plan Freeze",
           .lines = stageFreezeLines(false),
           .readyWord = canaryux::kPass,
           .call = stageFreezes(canaryux::FreezeMonitor)},
          {.name = "monitor-check-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Continuous Canary Monitor Check Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = canaryux::kPass,
           .call = stageFreezes(canaryux::FreezeMonitorCheck)},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> canaryFront() {
  static const std::shared_ptr<const Front> front = frontOf(canaryTable());
  return front;
}

}  // namespace tavrinctl

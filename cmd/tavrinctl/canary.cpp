// The canary command: the nine verbs of the canary chain and its continuous monitor, one
// verb row each. Every verb takes --root and --json, the freeze verbs --output too; each
// calls its stage with the values exactly as typed and the zero time, and exits 0 only on
// the stage's ready word.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/canaryux/canary.h"
#include "internal/canaryux/monitor.h"

namespace tavrinctl {

namespace {

OptionSpec rootOption() { return textOption("root", ".", "evidence root"); }
OptionSpec outputOption() { return textOption("output", "", "output evidence directory"); }
OptionSpec jsonOption() { return switchOption("json", "emit JSON"); }

std::vector<OptionSpec> buildOptions() { return {rootOption(), jsonOption()}; }
std::vector<OptionSpec> freezeOptions() { return {rootOption(), outputOption(), jsonOption()}; }

// A Build verb's lines: its status, its keys, then one line per listed command step.
std::vector<LineSpec> planLines(std::initializer_list<const char*> keys) {
  std::vector<LineSpec> lines{{"status"}};
  for (const char* key : keys) lines.push_back({key});
  lines.push_back({"command: {id} era={era} requires_operator_approval={requires_operator_approval} "
                   "requires_network={requires_network} mutates_runtime={mutates_runtime} `{command}`",
                   "commands"});
  return lines;
}

// A freeze verb's lines: its status and the paths it wrote (the connection log left out).
std::vector<LineSpec> freezeLines(bool checklist) {
  std::vector<LineSpec> lines{{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"}};
  if (checklist) lines.push_back({"checklist: {checklist_path}"});
  lines.push_back({"sha256sums"});
  return lines;
}

using BuildCall = stagegate::Record (*)(std::string_view, const timeutil::Time&);

Call builds(BuildCall fn) {
  return [fn](const Values& v) { return Outcome{fn(v.text("root"), timeutil::Time{}).toJSON()}; };
}

using FreezeCall = platform::Error (*)(std::string_view, std::string_view, const timeutil::Time&,
                                       stagegate::FreezeResult&);

Call freezes(FreezeCall fn) {
  return [fn](const Values& v) {
    stagegate::FreezeResult r;
    platform::Error e = fn(v.text("root"), v.text("output"), timeutil::Time{}, r);
    return Outcome{r.toJSON(), std::move(e)};
  };
}

const VerbTable& canaryTable() {
  static const VerbTable table{
      "canary",
      {},
      {
          {.name = "plan",
           .options = buildOptions(),
           .title = "Tavrin Canary tavrinctl Plan",
           .lines = planLines({"can_run_live", "era69_era72_status"}),
           .readyWord = canaryux::kPass,
           .call = builds(canaryux::BuildPlan)},
          {.name = "plan-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Canary tavrinctl Plan Freeze",
           .lines = freezeLines(false),
           .readyWord = canaryux::kPass,
           .call = freezes(canaryux::Freeze)},
          {.name = "prepare-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Canary Prepare Freeze",
           .lines = freezeLines(true),
           .readyWord = canaryux::kPass,
           .call = freezes(canaryux::FreezePrepare)},
          {.name = "approve-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Canary Approve Freeze",
           .lines = freezeLines(true),
           .readyWord = canaryux::kReadyForScopeCommit,
           .call = freezes(canaryux::FreezeApprove)},
          {.name = "run-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Canary Run Freeze",
           .lines = freezeLines(true),
           .readyWord = canaryux::kReadyForLiveRunner,
           .call = freezes(canaryux::FreezeRun)},
          {.name = "closeout-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Canary Closeout Freeze",
           .lines = freezeLines(true),
           .readyWord = canaryux::kPass,
           .call = freezes(canaryux::FreezeCloseout)},
          {.name = "monitor-plan",
           .options = buildOptions(),
           .title = "Tavrin Continuous Canary Monitor Plan",
           .lines = planLines({"can_start_monitor", "era73_era76_status"}),
           .readyWord = canaryux::kPass,
           .call = builds(canaryux::BuildMonitorPlan)},
          {.name = "monitor-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Continuous Canary Monitor Plan Freeze",
           .lines = freezeLines(false),
           .readyWord = canaryux::kPass,
           .call = freezes(canaryux::FreezeMonitor)},
          {.name = "monitor-check-freeze",
           .options = freezeOptions(),
           .title = "Tavrin Continuous Canary Monitor Check Freeze",
           .lines = freezeLines(true),
           .readyWord = canaryux::kPass,
           .call = freezes(canaryux::FreezeMonitorCheck)},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> canaryFront() {
  static const std::shared_ptr<const Front> front = frontOf(canaryTable());
  return front;
}

}  // namespace tavrinctl

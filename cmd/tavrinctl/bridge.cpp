// The bridge command: the read-only bridge plan (plan, plan-freeze) and the bridge scope
// (scope-freeze), one verb row each. Every verb takes --root and --json, the freeze verbs
// --output too; each calls its stage with the values exactly as typed and the zero time, and
// exits 0 only on PASS.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/stage_verbs.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/bridgeux/bridge.h"
#include "internal/bridgeux/scope.h"

namespace tavrinctl {

namespace {

const VerbTable& bridgeTable() {
  static const VerbTable table{
      "bridge",
      {},
      {
          {.name = "plan",
           .options = stageBuildOptions(),
           .title = "Tavrin Read-Only Bridge Plan",
           .lines = stagePlanLines({"can_probe_bridge", "era77_era80_status"},
                                   "command: {id} era={era} requires_operator_approval={requires_operator_approval} "
                                   "requires_network={requires_network} mutates_runtime={mutates_runtime} "
                                   "bridge_control_mode={bridge_control_mode} `{command}`"),
           .readyWord = bridgeux::kPass,
           .call = stageBuilds(bridgeux::BuildPlan)},
          {.name = "plan-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Read-Only Bridge Plan Freeze",
           .lines = stageFreezeLines(false),
           .readyWord = bridgeux::kPass,
           .call = stageFreezes(bridgeux::Freeze)},
          {.name = "scope-freeze",
           .options = stageFreezeOptions(),
           .title = "Tavrin Read-Only Bridge Scope Freeze",
           .lines = stageFreezeLines(true),
           .readyWord = bridgeux::kPass,
           .call = stageFreezes(bridgeux::FreezeScope)},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> bridgeFront() {
  static const std::shared_ptr<const Front> front = frontOf(bridgeTable());
  return front;
}

}  // namespace tavrinctl

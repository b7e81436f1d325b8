// The bridge command: the read-only bridge plan (plan, plan-freeze) and the bridge scope
// (scope-freeze), one verb row each. Every verb takes --root and --json, the freeze verbs
// --output too; each calls its stage with the values exactly as typed and the zero time, and
// exits 0 only on PASS.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/bridgeux/bridge.h"
#include "internal/bridgeux/scope.h"

namespace tavrinctl {

namespace {

OptionSpec rootOption() { return textOption("root", ".", "evidence root"); }
OptionSpec outputOption() { return textOption("output", "", "output evidence directory"); }
OptionSpec jsonOption() { return switchOption("json", "emit JSON"); }

std::vector<LineSpec> freezeLines(bool checklist) {
  std::vector<LineSpec> lines{{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"}};
  if (checklist) lines.push_back({"checklist: {checklist_path}"});
  lines.push_back({"sha256sums"});
  return lines;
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

const VerbTable& bridgeTable() {
  static const VerbTable table{
      "bridge",
      {},
      {
          {.name = "plan",
           .options = {rootOption(), jsonOption()},
           .title = "Tavrin Read-Only Bridge Plan",
           .lines = {{"status"},
                     {"can_probe_bridge"},
                     {"era77_era80_status"},
                     {"command: {id} era={era} requires_operator_approval={requires_operator_approval} "
                      "requires_network={requires_network} mutates_runtime={mutates_runtime} "
                      "bridge_control_mode={bridge_control_mode} `{command}`",
                      "commands"}},
           .readyWord = bridgeux::kPass,
           .call = [](const Values& v) {
             return Outcome{bridgeux::BuildPlan(v.text("root"), timeutil::Time{}).toJSON()};
           }},
          {.name = "plan-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Read-Only Bridge Plan Freeze",
           .lines = freezeLines(false),
           .readyWord = bridgeux::kPass,
           .call = freezes(bridgeux::Freeze)},
          {.name = "scope-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Read-Only Bridge Scope Freeze",
           .lines = freezeLines(true),
           .readyWord = bridgeux::kPass,
           .call = freezes(bridgeux::FreezeScope)},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> bridgeFront() {
  static const std::shared_ptr<const Front> front = frontOf(bridgeTable());
  return front;
}

}  // namespace tavrinctl

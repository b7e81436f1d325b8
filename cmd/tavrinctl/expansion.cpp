// The expansion command: the plan of the logical nodes that grow the fleet to its target.
// It only computes and prints; every refusal of the plan is the builder's error (exit 1).
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/fleetexpansion/fleetexpansion.h"

namespace tavrinctl {

namespace fe = fleetexpansion;

namespace {

// Copies each option into the builder's input by its name, so every string here must match an
// option declared in expansionTable. "json" is not copied, since it concerns only how the answer
// is printed.
Outcome plan(const Values& v) {
  fe::ExpansionInput in;
  in.TargetCount = v.integer("target");
  in.TemplateVMID = v.integer("template");
  in.StartingVMID = v.integer("starting-vmid");
  in.StartingLetter = v.text("starting-letter");
  in.StartingManagementHost = v.integer("starting-mgmt-host");
  in.StartingTavrinHost = v.integer("starting-tavrin-host");
  in.ManagementPrefix = v.text("mgmt-prefix");
  in.TavrinPrefix = v.text("tavrin-prefix");
  in.RuntimeSHA = v.text("runtime-sha");
  in.ExistingNodes = v.repeated("existing");
  fe::ExpansionPlan p;
  // An Error that converts to true means the builder refused. The plan is then dropped and only
  // the failure line goes back, so a partly filled plan is never printed.
  if (platform::Error e = fe::BuildExpansionPlan(in, p)) {
    Outcome o;
    o.failure = "expansion plan failed: " + e.text();
    return o;
  }
  return {p.toJSON()};
}

// Holds the one verb and its printed form. The last line template is paired with "new_nodes", the
// list whose rows fill its braces, while the single words above it name fields of the plan itself.
const VerbTable& expansionTable() {
  // Must stay above the table, whose initializer reads it. A default-built input supplies the
  // option defaults, so changing a default in ExpansionInput changes the command too.
  static const fe::ExpansionInput defaults;
  static const VerbTable table{
      "expansion",
      {},
      {
          {.name = "plan",
           .options = {switchOption("json", "emit JSON"),
                       integerOption("target", defaults.TargetCount, "target fleet count"),
                       integerOption("template", defaults.TemplateVMID, "template VMID"),
                       integerOption("starting-vmid", defaults.StartingVMID, "first new node VMID"),
                       textOption("starting-letter", defaults.StartingLetter, "first new logical node suffix"),
                       integerOption("starting-mgmt-host", defaults.StartingManagementHost,
                                     "first new management host number"),
                       integerOption("starting-tavrin-host", defaults.StartingTavrinHost,
                                     "first new Tavrin lab host number"),
                       textOption("mgmt-prefix", defaults.ManagementPrefix, "management IP prefix"),
                       textOption("tavrin-prefix", defaults.TavrinPrefix, "Tavrin lab IP prefix"),
                       textOption("runtime-sha", "", "expected runtime SHA"),
                       repeatedOption("existing", "existing logical node ID; repeatable")},
           .title = "Tavrin Fleet Expansion Plan",
           .lines = {{"status"},
                     {"target_count"},
                     {"source_copied_to_new_nodes"},
                     {"public_exposure_approved"},
                     {"bridge_control_approved"},
                     {"node: {node_id} vmid={vmid} mgmt={management_ip} tavrin={tavrin_ip} role={role} purpose={purpose}",
                      "new_nodes"}},
           .call = plan},
      }};
  return table;
}

}  // namespace

// The front is built on the first call and kept for the life of the program, so later callers
// share the same object.
std::shared_ptr<const Front> expansionFront() {
  static const std::shared_ptr<const Front> front = frontOf(expansionTable());
  return front;
}

}  // namespace tavrinctl

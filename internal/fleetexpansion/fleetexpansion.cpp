// The fleet expansion plan.
#include "internal/fleetexpansion/fleetexpansion.h"

#include "internal/textutil/textutil.h"

namespace fleetexpansion {

// The match is exact and case-sensitive, and an ID not named here falls through to the last line.
// With the defaults and a target of 5, node-d gets gate10_runtime and node-e gets
// gate5_real_fifth_node.
std::string expansionPurpose(std::string_view nodeID) {
  if (nodeID == "node-e") return "gate5_real_fifth_node";
  if (nodeID == "node-f") return "spare_replacement_runtime_only";
  return "gate10_runtime";
}

jsonx::Value ExpansionNode::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("node_id", node_id);
  v.add("vmid", vmid);
  v.add("role", role);
  v.add("purpose", purpose);
  v.add("management_ip", management_ip);
  v.add("tavrin_ip", tavrin_ip);
  v.add("runtime_sha", runtime_sha);
  // These three values are constants, not fields, so no planner input can change what the record
  // says about them.
  v.add("source_allowed", false);
  v.add("net0_link_down", true);
  v.add("net1_link_down", true);
  return v;
}

jsonx::Value ExpansionPlan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("target_count", target_count);
  v.add("existing_nodes", jsonx::Value::strings(existing_nodes));
  jsonx::Value nodes = jsonx::Value::array();
  for (const auto& n : new_nodes) nodes.push(n.toJSON());
  v.add("new_nodes", std::move(nodes));
  // Fixed statements as well: they stay the same whatever the plan holds.
  v.add("source_copied_to_new_nodes", false);
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("requires_operator_approval", true);
  return v;
}

Error BuildExpansionPlan(const ExpansionInput& in, ExpansionPlan& out) {
  // Cleared before the first check, so a refusal also wipes what an earlier call left in the
  // caller's plan.
  out = ExpansionPlan{};
  const std::string mgmtPrefix = textutil::trim(in.ManagementPrefix);
  const std::string tavrinPrefix = textutil::trim(in.TavrinPrefix);
  const std::string sha = textutil::trim(in.RuntimeSHA);
  std::string letter = textutil::toLowerASCII(textutil::trim(in.StartingLetter));
  std::vector<std::string> existing = in.ExistingNodes;
  if (existing.empty()) existing = {"node-a", "node-b", "node-c"};
  if (letter.empty()) letter = "d";
  // Only zero selects the default. A negative host is kept and printed as it is, so -3 gives -3,
  // -2, -1 for three nodes.
  const std::int64_t mgmtHost = in.StartingManagementHost == 0 ? 8 : in.StartingManagementHost;
  const std::int64_t tavrinHost = in.StartingTavrinHost == 0 ? 14 : in.StartingTavrinHost;
  const auto existingCount = static_cast<std::int64_t>(existing.size());

  if (in.TargetCount < 5 || in.TargetCount > 10) return Error::make("target count must be between 5 and 10 for Era22");
  // Equality passes and leaves nothing to add, which gives a ready plan without new nodes.
  if (in.TargetCount < existingCount) return Error::make("target count cannot be lower than existing fleet size");
  if (in.TemplateVMID <= 0) return Error::make("template VMID is required");
  if (in.StartingVMID <= 0) return Error::make("starting VMID is required");
  if (mgmtPrefix.empty() || tavrinPrefix.empty()) return Error::make("management and Tavrin IP prefixes are required");
  if (sha.empty()) return Error::make("runtime SHA is required");
  // Trimming and lowering came first, so " E " arrives as "e". The size is counted in bytes, so an
  // accented letter of two UTF-8 bytes is refused here.
  if (letter.size() != 1 || letter[0] < 'a' || letter[0] > 'z')
    return Error::make("starting letter must be one lowercase node suffix");
  const std::int64_t adding = in.TargetCount - existingCount;
  // The last suffix is the letter plus adding - 1. From "y" two nodes end at "z" and pass; from
  // "u" seven would need one step past "z". With nothing to add, the letter is not limited.
  if (adding > 0 && letter[0] + (adding - 1) > 'z')
    return Error::make("node suffixes would run past z: " + std::to_string(adding) + " new nodes from " + letter);

  ExpansionPlan plan;
  plan.status = "EXPANSION_PLAN_READY";
  plan.target_count = in.TargetCount;
  plan.existing_nodes = existing;
  for (std::int64_t i = 0; i < adding; i++) {
    ExpansionNode n;
    // Letter, VM id and both host numbers advance by the same i, so the nodes stay in step.
    n.node_id = std::string("node-") + static_cast<char>(letter[0] + i);
    n.vmid = in.StartingVMID + i;
    n.purpose = expansionPurpose(n.node_id);
    // Plain concatenation: the prefix must bring its own trailing dot, since "172.16.9" and 8 give
    // "172.16.98".
    n.management_ip = mgmtPrefix + std::to_string(mgmtHost + i);
    n.tavrin_ip = tavrinPrefix + std::to_string(tavrinHost + i);
    n.runtime_sha = sha;
    plan.new_nodes.push_back(std::move(n));
  }
  out = std::move(plan);
  return {};
}

}  // namespace fleetexpansion

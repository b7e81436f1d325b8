// The node admission plan and its evidence bundle.
#include <algorithm>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/netaddr/netaddr.h"
#include "internal/nodefactory/nodefactory.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace nodefactory {

namespace {

// The entries are in lower case because isReservedNode lowers only the id it is given; an entry
// with a capital letter would never match. Each node is listed in its prefixed and its short form.
const char* const kReserved[] = {"tavrin-node-a", "tavrin-node-b", "tavrin-node-c", "node-a", "node-b", "node-c"};

// Built on the first call and then shared; BuildAdmissionPlan copies the list into the plan. The
// steps are labels for the record, and nothing here runs them.
const std::vector<std::string>& planSteps() {
  static const std::vector<std::string> steps = {
      "verify_template_is_tavrin_node_base_v1",    "verify_clone_is_source_free",
      "verify_no_tavrin_binary_before_package_install", "stage_binary_only_runtime_package",
      "inject_node_specific_trust_material_after_approval", "enable_runtime_after_admission_evidence",
      "run_fleet_verifier"};
  return steps;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Tells only whether the text parses. The parsed address is dropped, so the plan keeps the
// operator's own spelling, trimmed.
bool isIPAddress(std::string_view text) { return netaddr::parseAddress(text).has_value(); }

}  // namespace

// evidenceReport prints these gates by hand under the same names but one:
// requires_operator_approval is operator_approval_required there. A new gate has to be added in
// both places.
jsonx::Value SafetyGates::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("binary_only_runtime", binary_only_runtime);
  v.add("copy_source_allowed", copy_source_allowed);
  v.add("enable_tavrin_service_before_admission", enable_tavrin_service_before_admission);
  v.add("activate_network_without_plan", activate_network_without_plan);
  v.add("requires_operator_approval", requires_operator_approval);
  v.add("public_exposure_approved", public_exposure_approved);
  v.add("bridge_control_mode_approved", bridge_control_mode_approved);
  return v;
}

// Region, cell and the steps reach the evidence bundle only through this JSON; planText and
// evidenceReport leave them out.
jsonx::Value NodeFactoryPlan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("plan_version", plan_version);
  v.add("template_vmid", template_vmid);
  v.add("vmid", vmid);
  v.add("node_id", node_id);
  v.add("name", name);
  v.add("management_ip", management_ip);
  v.add("tavrin_ip", tavrin_ip);
  v.add("region", region);
  v.add("cell", cell);
  v.add("storage", storage);
  v.add("runtime_sha", runtime_sha);
  v.add("safety", safety.toJSON());
  v.add("steps", jsonx::Value::stringsOrNull(steps));
  return v;
}

// Compares the whole id after trimming and lowering it, so " Node-A " is reserved through
// "node-a", while "node-a2" is free.
bool isReservedNode(std::string_view id) {
  const std::string lowered = textutil::toLowerASCII(textutil::trimSpace(id));
  return std::find(std::begin(kReserved), std::end(kReserved), lowered) != std::end(kReserved);
}

PlanInput normalizePlanInput(PlanInput in) {
  in.NodeID = textutil::trim(in.NodeID);
  in.Name = textutil::trim(in.Name);
  // Has to follow both trims: a name of blanks becomes empty first, and what it then takes is the
  // trimmed id.
  if (in.Name.empty()) in.Name = in.NodeID;
  for (std::string* s : {&in.ManagementIP, &in.TavrinIP, &in.Region, &in.Cell, &in.Storage, &in.RuntimeSHA})
    *s = textutil::trim(*s);
  return in;
}

// Expects input that went through normalizePlanInput: the checks for empty texts do not trim, so a
// node id of blanks would not count as empty here. Region, cell and storage are not checked and
// may be empty.
Error validatePlanInput(const PlanInput& in) {
  if (in.TemplateVMID <= 0) return Error::make("template VMID is required");
  if (in.VMID <= 0) return Error::make("target VMID is required");
  if (in.NodeID.empty()) return Error::make("node ID is required");
  if (isReservedNode(in.NodeID))
    return Error::make("node ID " + textutil::quote(in.NodeID) + " is reserved for existing production-candidate nodes");
  // Emptiness is tested before the parse, so an address left out is reported as required and not
  // as invalid. The Tavrin IP follows the same order.
  if (in.ManagementIP.empty()) return Error::make("management IP is required");
  if (!isIPAddress(in.ManagementIP)) return Error::make("management IP " + textutil::quote(in.ManagementIP) + " is invalid");
  if (in.TavrinIP.empty()) return Error::make("Tavrin IP is required");
  if (!isIPAddress(in.TavrinIP)) return Error::make("Tavrin IP " + textutil::quote(in.TavrinIP) + " is invalid");
  if (in.RuntimeSHA.empty()) return Error::make("runtime SHA is required");
  return {};
}

Error BuildAdmissionPlan(const PlanInput& raw, NodeFactoryPlan& out) {
  // Cleared before any check, so a caller that reuses out does not see its last plan after a
  // failure. The reset also puts the safety gates at their defaults, and no input field reaches
  // them.
  out = NodeFactoryPlan{};
  const PlanInput in = normalizePlanInput(raw);
  if (Error e = validatePlanInput(in)) return e;
  out.plan_version = kPlanVersion;
  out.template_vmid = in.TemplateVMID;
  out.vmid = in.VMID;
  out.node_id = in.NodeID;
  out.name = in.Name;
  out.management_ip = in.ManagementIP;
  out.tavrin_ip = in.TavrinIP;
  out.region = in.Region;
  out.cell = in.Cell;
  out.storage = in.Storage;
  out.runtime_sha = in.RuntimeSHA;
  out.steps = planSteps();
  return {};
}

// Prints five of the seven gates; public exposure and bridge control mode appear only in the
// report and the JSON. The operator's texts go through lineValue, while numbers and flags are
// formed here.
std::string planText(const NodeFactoryPlan& p) {
  using textutil::lineValue;
  const SafetyGates& g = p.safety;
  return "Tavrin Node Factory Admission Plan\nNode ID: " + lineValue(p.node_id) + "\nName: " + lineValue(p.name) +
         "\nTemplate VMID: " + std::to_string(p.template_vmid) + "\nVMID: " + std::to_string(p.vmid) +
         "\nManagement IP: " + lineValue(p.management_ip) + "\nTavrin IP: " + lineValue(p.tavrin_ip) +
         "\nStorage: " + lineValue(p.storage) + "\nRuntime SHA: " + lineValue(p.runtime_sha) +
         "\nBinary-only runtime: " + boolText(g.binary_only_runtime) +
         "\nCopy source allowed: " + boolText(g.copy_source_allowed) +
         "\nEnable Tavrin service before admission: " + boolText(g.enable_tavrin_service_before_admission) +
         "\nActivate network without plan: " + boolText(g.activate_network_without_plan) +
         "\nOperator approval required: " + boolText(g.requires_operator_approval) + "\n";
}

// PLAN_READY is a fixed word and not the result of a check, so the plan passed in should be one
// that BuildAdmissionPlan filled without an error.
std::string evidenceReport(const NodeFactoryPlan& p) {
  using textutil::lineValue;
  const SafetyGates& g = p.safety;
  return "# Tavrin Node Factory Evidence\n\nstatus: PLAN_READY\nplan_version: " + p.plan_version +
         "\nnode_id: " + lineValue(p.node_id) + "\nname: " + lineValue(p.name) +
         "\ntemplate_vmid: " + std::to_string(p.template_vmid) + "\nvmid: " + std::to_string(p.vmid) +
         "\nmanagement_ip: " + lineValue(p.management_ip) + "\ntavrin_ip: " + lineValue(p.tavrin_ip) +
         "\nstorage: " + lineValue(p.storage) + "\nruntime_sha: " + lineValue(p.runtime_sha) +
         "\nbinary_only_runtime: " + boolText(g.binary_only_runtime) +
         "\ncopy_source_allowed: " + boolText(g.copy_source_allowed) +
         "\nenable_tavrin_service_before_admission: " + boolText(g.enable_tavrin_service_before_admission) +
         "\nactivate_network_without_plan: " + boolText(g.activate_network_without_plan) +
         "\noperator_approval_required: " + boolText(g.requires_operator_approval) +
         "\npublic_exposure_approved: " + boolText(g.public_exposure_approved) +
         "\nbridge_control_mode_approved: " + boolText(g.bridge_control_mode_approved) + "\n";
}

Error WriteEvidenceBundle(std::string_view dir, const NodeFactoryPlan& plan) {
  if (textutil::trimSpace(dir).empty()) return Error::make("evidence directory is required");
  evidencekit::OutputDir out;
  if (Error e = out.make(dir, "run")) return e;
  std::string planBytes;
  // Encoded before the first file is handed over, so a plan that cannot be encoded ends the call
  // with neither bundle file written.
  if (Error e = jsonx::encode(plan.toJSON(), jsonx::EncodeOptions{}, planBytes)) return e;
  // Kept in a local because the same bytes are used twice: written as the file and hashed for the
  // manifest below. Rendering it twice would let the two drift apart.
  const std::string report = evidenceReport(plan);
  if (Error e = out.writeAhead("NODE_FACTORY_REPORT.md", report, 0644)) return e;
  if (Error e = out.writeAhead("NODE_FACTORY_PLAN.json", planBytes, 0644)) return e;
  // Two lines in a fixed order over the bytes just written: the report, then the plan.
  // Written ahead, and placed with the manifest as one act (an earlier bundle there replaced whole).
  return out.sealAheadAs([&](const platform::Dir&, const std::vector<evidencekit::TreeFile>&, std::string& text) {
    // The manifest holds just the two lines appended here, whatever the text held before. The
    // lambda refers to report and planBytes, which live until this function returns.
    text.clear();
    evidencekit::appendSumsLine(text, platform::sha256Hex(report), "NODE_FACTORY_REPORT.md");
    evidencekit::appendSumsLine(text, platform::sha256Hex(planBytes), "NODE_FACTORY_PLAN.json");
    return Error();
  });
}

}  // namespace nodefactory

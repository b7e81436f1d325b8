// The node factory: how a new fleet node is made (a VM cloned from a sterile template,
// verified, given a binary-only runtime package and admitted only after evidence and operator
// approval). Nothing here touches a hypervisor, a node or the network: plans are computed,
// printed or written as evidence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace nodefactory {

using Error = platform::Error;

inline constexpr const char* kPlanVersion = "era20.1a-node-factory-v1";
// The clone storage when the operator names none: an ordinary lab default.
inline constexpr const char* kDefaultStorage = "raid5-data";
inline constexpr std::int64_t kDefaultTemplateVMID = 200;

// The operator's node parameters, as given on the command line.
struct PlanInput {
  std::int64_t TemplateVMID = kDefaultTemplateVMID;
  std::int64_t VMID = 0;
  std::string NodeID;
  std::string Name;
  std::string ManagementIP;
  std::string TavrinIP;
  std::string Region;
  std::string Cell;
  std::string Storage = kDefaultStorage;
  std::string RuntimeSHA;
};

// The safety gates every plan carries; the values never change.
struct SafetyGates {
  bool binary_only_runtime = true;
  bool copy_source_allowed = false;
  bool enable_tavrin_service_before_admission = false;
  bool activate_network_without_plan = false;
  bool requires_operator_approval = true;
  bool public_exposure_approved = false;
  bool bridge_control_mode_approved = false;
  jsonx::Value toJSON() const;
};

struct NodeFactoryPlan {
  std::string plan_version;
  std::int64_t template_vmid = 0;
  std::int64_t vmid = 0;
  std::string node_id;
  std::string name;
  std::string management_ip;
  std::string tavrin_ip;
  std::string region;
  std::string cell;
  std::string storage;
  std::string runtime_sha;
  SafetyGates safety;
  std::vector<std::string> steps;
  jsonx::Value toJSON() const;
};

// The existing production-candidate node ids, which a new node may not take.
bool isReservedNode(std::string_view id);

// Trims the texts; a blank name becomes the node id.
PlanInput normalizePlanInput(PlanInput in);
// The first failing check's message, in the fixed check order; none for a valid input.
Error validatePlanInput(const PlanInput& in);
// Normalizes, validates and fills the plan; on failure the plan is empty.
Error BuildAdmissionPlan(const PlanInput& in, NodeFactoryPlan& out);

// The text answer of plan-admission: fourteen lines.
std::string planText(const NodeFactoryPlan& plan);
// NODE_FACTORY_REPORT.md.
std::string evidenceReport(const NodeFactoryPlan& plan);
// Writes NODE_FACTORY_REPORT.md, NODE_FACTORY_PLAN.json and SHA256SUMS.txt (report, then
// plan, over the bytes written) into dir; a blank dir gives "evidence directory is required".
Error WriteEvidenceBundle(std::string_view dir, const NodeFactoryPlan& plan);

}  // namespace nodefactory

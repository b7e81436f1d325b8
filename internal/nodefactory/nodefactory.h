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

// ---- runtime candidates, clone and first boot ----

// The platform's source build toolchain: a candidate holding it under usr/local/<name> or
// usr/bin/<name> is reported (never judged) by validate.
inline constexpr const char* kSourceToolchainName = "go";

inline constexpr const char* kSourceLeakBlocked = "SOURCE_LEAK_BLOCKED";
inline constexpr const char* kRuntimeBinaryPresent = "RUNTIME_BINARY_PRESENT";
inline constexpr const char* kBlankRuntimeCandidate = "BLANK_RUNTIME_CANDIDATE";

// What a candidate file system holds: the runtime binary, the source tree, the toolchain.
struct RuntimeCandidateValidation {
  std::string status;
  std::string root;
  std::string tavrin_root;
  bool repo_present = false;
  bool tavrin_binary_present = false;
  bool toolchain_present = false;
  bool git_present = false;
  bool source_leak_detected = false;
  jsonx::Value toJSON() const;
};

// Looks into the candidate root (trimmed; blank gives "candidate root is required"). A path
// that cannot be examined counts as absent.
Error ValidateRuntimeCandidate(std::string_view root, RuntimeCandidateValidation& out);
std::string validationText(const RuntimeCandidateValidation& v);

struct ClonePlan {
  std::string plan_version;
  std::int64_t template_vmid = 0;
  std::int64_t vmid = 0;
  std::string name;
  std::string storage;
  std::string command;
  bool net0_link_down = true;
  bool net1_link_down = true;
  bool mutates_runtime = false;
  jsonx::Value toJSON() const;
};

// The hypervisor's clone command line. The operator pastes it into a shell, so the name must
// be a host-name-like label and the storage a plain storage id: nothing in either can be
// read by the shell as syntax.
Error BuildClonePlan(std::int64_t templateVMID, std::int64_t vmid, std::string_view name, std::string_view storage,
                     ClonePlan& out);
std::string cloneText(const ClonePlan& plan);

struct FirstbootInput {
  std::int64_t VMID = 0;
  bool RequireLinkDown = false;
};

struct FirstbootPlan {
  std::string plan_version;
  std::int64_t vmid = 0;
  bool require_link_down = false;
  bool enable_tavrin_service = false;
  std::vector<std::string> checks;
  jsonx::Value toJSON() const;
};

Error BuildFirstbootPlan(const FirstbootInput& in, FirstbootPlan& out);
std::string firstbootText(const FirstbootPlan& plan);

}  // namespace nodefactory

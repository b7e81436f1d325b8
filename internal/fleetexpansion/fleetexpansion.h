// The fleet expansion plan: which logical nodes to add to reach a target of five to ten, each
// with its VM id, management and lab addresses, role and purpose, all runtime-only with both
// network links down until admission. Only computes; writes and contacts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace fleetexpansion {

using Error = platform::Error;

// Setting: the lab management network's address prefix (a private /24 as three octets and a
// dot), the default of --mgmt-prefix.
inline constexpr const char* kDefaultManagementPrefix = "192.168.50.";
// The platform lab network's prefix, an ordinary lab default.
inline constexpr const char* kDefaultTavrinPrefix = "10.10.10.";

struct ExpansionInput {
  std::int64_t TargetCount = 0;
  std::int64_t TemplateVMID = 200;
  std::int64_t StartingVMID = 204;
  std::string StartingLetter = "d";
  std::int64_t StartingManagementHost = 8;
  std::int64_t StartingTavrinHost = 14;
  std::string ManagementPrefix = kDefaultManagementPrefix;
  std::string TavrinPrefix = kDefaultTavrinPrefix;
  std::string RuntimeSHA;
  std::vector<std::string> ExistingNodes;
};

struct ExpansionNode {
  std::string node_id;
  std::int64_t vmid = 0;
  std::string role = "runtime-only";
  std::string purpose;
  std::string management_ip;
  std::string tavrin_ip;
  std::string runtime_sha;
  jsonx::Value toJSON() const;
};

struct ExpansionPlan {
  std::string status;
  std::int64_t target_count = 0;
  std::vector<std::string> existing_nodes;
  std::vector<ExpansionNode> new_nodes;
  jsonx::Value toJSON() const;
};

// The purpose of a planned node by its exact ID.
std::string expansionPurpose(std::string_view nodeID);

// The plan, or the first refusal (the plan left empty). Node letters never run past "z": a
// plan that would need one is refused.
Error BuildExpansionPlan(const ExpansionInput& in, ExpansionPlan& out);

}  // namespace fleetexpansion

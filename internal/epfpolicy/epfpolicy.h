// The policy lifecycle planner of the kez epf domain: classifies one step in the life of an
// enforcement policy (list, draft, activate, delete, ...) and plans it without performing
// it. Nothing is read, written or contacted; the inputs are copied into the plan unexamined.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"

namespace epfpolicy {

struct PlanResult {
  std::string Schema;
  std::string Status;
  std::string Action;
  std::string PolicyID;        // left out of the JSON when empty
  std::string File;            // left out when empty
  std::string Selector;        // left out when empty
  std::string TargetManifest;  // left out when empty
  bool ReadOnly = false;
  bool DryRun = false;
  bool RequiresApproval = false;
  bool CanExecute = false;
  bool RuntimeMutation = false;
  bool PublicExposure = false;
  bool CustomerSystemAccess = false;
  bool RealExecutionAuthorized = false;
  std::vector<std::string> RequiredEvidence;
  std::vector<std::string> EvidenceToKeep;
  std::vector<std::string> Next;
  std::vector<std::string> Blockers;  // left out when empty

  jsonx::Value toJSON() const;
};

// Trims white space at both ends and lower-cases.
std::string normalize(std::string_view text);

// Plans the action (normalized; an empty one is "list") for the given inputs. Never fails.
PlanResult Plan(std::string_view action, std::string policyID, std::string file, std::string selector,
                std::string targetManifest);

}  // namespace epfpolicy

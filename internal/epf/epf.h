// The policy foundation of the kez epf domain: built-in reference data (profiles, endpoints,
// policy objects), the validation and simulation of a policy, the recommendation envelope
// and work authorization passport drafted for it, and the foundation status summary.
//
// Everything here is computed from the built-in tables, the arguments and (for the status
// only) the clock: nothing is read, written or contacted, and no record can authorise an
// execution. Each table function builds a fresh list on every call; the caller owns it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace epf {

struct Profile {
  std::string ID;
  std::string Name;
  std::string Purpose;
  std::string DefaultDecision;
  bool AllowsLiveEnforcement = false;
  bool AllowsPublicExposure = false;
  bool AllowsAIDirectAction = false;
  std::vector<std::string> RequiredEvidence;
  std::vector<std::string> RequiredApprovals;

  jsonx::Value toJSON() const;
};

struct EndpointInventory {
  std::string Schema;
  std::string EndpointID;
  std::string Hostname;
  std::string Platform;
  std::string OSFamily;
  std::string ManagementMode;
  std::string TrustDomain;
  std::string Cell;
  std::string Region;
  std::map<std::string, std::string> Labels;  // written with sorted keys
  std::vector<std::string> NetworkScopes;
  std::vector<std::string> ObservedControls;
  bool ControlAuthorized = false;
  std::vector<std::string> EvidenceRefs;

  jsonx::Value toJSON() const;
};

struct PolicyRule {
  std::string Domain;
  std::string Action;
  std::string Effect;
  std::string Resource;
  bool Mutating = false;
  bool RequiresApproval = false;

  jsonx::Value toJSON() const;
};

struct ApprovalGate {
  std::string Class;
  bool OperatorRequired = false;
  std::int64_t Quorum = 0;
  bool TicketRequired = false;

  jsonx::Value toJSON() const;
};

struct RollbackPlan {
  bool Required = false;
  std::string Strategy;

  jsonx::Value toJSON() const;
};

struct EvidencePlan {
  std::vector<std::string> Required;
  bool Redacted = false;

  jsonx::Value toJSON() const;
};

struct PolicyObject {
  std::string Schema;
  std::string PolicyID;
  std::string DisplayName;
  std::string Profile;
  std::string State;
  std::vector<std::string> TargetSelectors;
  std::vector<PolicyRule> Rules;
  ApprovalGate Approval;
  RollbackPlan Rollback;
  EvidencePlan Evidence;
  std::string ExpiresUTC;

  jsonx::Value toJSON() const;
};

// The twelve boundary flags of this domain: the command core's eleven and
// enforcement_performed. Every record built here has them all false.
struct BoundaryFlags {
  bool PublicExposure = false;
  bool PublicRouteChanged = false;
  bool CustomerSystemAccess = false;
  bool BridgeControlMode = false;
  bool AIDirectMutation = false;
  bool AutomaticAdmission = false;
  bool SourceToRuntimeMovement = false;
  bool CAPrivateKeyMovement = false;
  bool AuthorityKeyExport = false;
  bool LiveServiceMutation = false;
  bool RuntimeMutation = false;
  bool EnforcementPerformed = false;

  jsonx::Value toJSON() const;
};

struct SimulationResult {
  std::string Schema;
  std::string Status;
  std::string Decision;
  std::string PolicyID;
  std::string Profile;
  bool WouldMutate = false;
  bool EnforcementPerformed = false;
  bool RequiresApproval = false;
  bool RequiresQuorum = false;
  std::string NextState;
  std::vector<std::string> DeniedActions;  // written as [] when empty
  std::vector<std::string> Findings;       // written as null when empty
  BoundaryFlags Boundary;
  std::vector<std::string> EvidenceRefs;
  std::string SimulationHash;

  jsonx::Value toJSON() const;
};

struct AIRecommendationEnvelope {
  std::string Schema;
  std::string Status;
  std::string RecommendationID;
  std::vector<std::string> ModelProfiles;
  std::string PolicyID;
  std::string Recommendation;
  bool CanExecute = false;
  bool WouldMutate = false;
  bool RequiresOperatorApproval = false;
  BoundaryFlags Boundary;
  std::vector<std::string> EvidenceRefs;
  std::string RecommendationHash;

  jsonx::Value toJSON() const;
};

struct WorkAuthorizationPassport {
  std::string Schema;
  std::string Status;
  std::string PassportID;
  std::string PolicyID;
  std::string AllowedState;
  std::vector<std::string> RequiredSignatures;
  std::vector<std::string> RequiredEvidence;
  bool ExecutionAuthorized = false;
  bool PublicRouteAllowed = false;
  bool RuntimeMutation = false;
  std::string ExpiresUTC;
  std::string PassportHash;

  jsonx::Value toJSON() const;
};

// Reference data, built afresh on every call.
std::vector<Profile> Profiles();
std::vector<EndpointInventory> ReferenceInventory();
std::vector<PolicyObject> ReferencePolicies();

// Whether id names one of the built-in profiles (exact, case-sensitive).
bool profileExists(std::string_view id);
// Whether a rule key ("domain.action", trimmed and lower-cased) is a prohibited action.
bool prohibitedAction(std::string_view key);

// What is wrong with a policy, sorted in byte order (duplicates kept); empty when valid.
std::vector<std::string> ValidatePolicy(const PolicyObject& policy);
SimulationResult SimulatePolicy(const PolicyObject& policy);
// An empty list of model profiles stands for the two default governed profiles.
AIRecommendationEnvelope RecommendationFor(const std::vector<std::string>& modelProfiles,
                                           const PolicyObject& policy);
WorkAuthorizationPassport PassportFor(const PolicyObject& policy);

// SHA-256 as 64 lower-case hex digits: of a text's bytes, or of a record's compact JSON
// (no white space, "<" ">" "&" escaped, no final newline).
std::string stableHash(std::string_view text);
std::string stableHash(const jsonx::Value& record);

// The twelve lifecycle state words, in order.
std::vector<std::string> StateMachine();
// Distinct platform words of the endpoints, sorted.
std::vector<std::string> platformList(const std::vector<EndpointInventory>& endpoints);
// Every policy_id, sorted in byte order (duplicates kept).
std::vector<std::string> policyIDList(const std::vector<PolicyObject>& policies);

// The foundation status summary as a sorted-key map; the zero time means the current time.
jsonx::Value FoundationStatus(timeutil::Time now);

}  // namespace epf

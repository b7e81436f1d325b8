// Judging a policy without touching anything: validation findings, the simulated decision,
// the recommendation envelope and the passport draft, each with a digest of its own content.
#include <algorithm>

#include "internal/epf/epf.h"
#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace epf {

namespace {

using jsonx::Value;

// Keys have the form domain.action in lower case. ValidatePolicy builds its lookup key the same
// way, so an entry with capitals or outer blanks would never match.
const char* const kProhibitedActions[] = {
    "mfa.bypass",     "dlp.disable",     "edr.disable",        "public.scan",         "bridge.control",
    "runtime.mutate", "credential.dump", "ai.direct_mutation", "credential.harvest", "automatic.admission",
    "security_tool.tamper"};

// Used by RecommendationFor when the caller names no profiles. The names enter the recommendation
// id and hash, so changing or reordering them changes both.
const char* const kDefaultModelProfiles[] = {"orrin-5-governed-profile", "vessik-5-governed-profile"};

// Treats a text of nothing but white space like an empty one, so a field holding " \t" counts as
// missing.
bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

}  // namespace

// Fields are written in the order they are added, and the tests compare that order literally.
Value Profile::toJSON() const {
  Value v = Value::object();
  v.add("id", ID);
  v.add("name", Name);
  v.add("purpose", Purpose);
  v.add("default_decision", DefaultDecision);
  v.add("allows_live_enforcement", AllowsLiveEnforcement);
  v.add("allows_public_exposure", AllowsPublicExposure);
  v.add("allows_ai_direct_action", AllowsAIDirectAction);
  v.add("required_evidence", Value::strings(RequiredEvidence));
  v.add("required_approvals", Value::strings(RequiredApprovals));
  return v;
}

Value EndpointInventory::toJSON() const {
  // Labels go into a map value, which is written with sorted keys, while the record around it
  // keeps the order of its add calls.
  Value labels = Value::map();
  for (const auto& [k, val] : Labels) labels.set(k, val);
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("endpoint_id", EndpointID);
  v.add("hostname", Hostname);
  v.add("platform", Platform);
  v.add("os_family", OSFamily);
  v.add("management_mode", ManagementMode);
  v.add("trust_domain", TrustDomain);
  v.add("cell", Cell);
  v.add("region", Region);
  v.add("labels", std::move(labels));
  v.add("network_scopes", Value::strings(NetworkScopes));
  v.add("observed_controls", Value::strings(ObservedControls));
  v.add("control_authorized", ControlAuthorized);
  v.add("evidence_refs", Value::strings(EvidenceRefs));
  return v;
}

Value PolicyRule::toJSON() const {
  Value v = Value::object();
  v.add("domain", Domain);
  v.add("action", Action);
  v.add("effect", Effect);
  v.add("resource", Resource);
  v.add("mutating", Mutating);
  v.add("requires_approval", RequiresApproval);
  return v;
}

Value ApprovalGate::toJSON() const {
  Value v = Value::object();
  v.add("class", Class);
  v.add("operator_required", OperatorRequired);
  v.add("quorum", static_cast<long long>(Quorum));
  v.add("ticket_required", TicketRequired);
  return v;
}

Value RollbackPlan::toJSON() const {
  Value v = Value::object();
  v.add("required", Required);
  v.add("strategy", Strategy);
  return v;
}

Value EvidencePlan::toJSON() const {
  Value v = Value::object();
  v.add("required", Value::strings(Required));
  v.add("redacted", Redacted);
  return v;
}

// Nested parts are converted by their own toJSON, so a change to a rule, approval, rollback or
// evidence record also changes the policy's JSON.
Value PolicyObject::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("policy_id", PolicyID);
  v.add("display_name", DisplayName);
  v.add("profile", Profile);
  v.add("state", State);
  v.add("target_selectors", Value::strings(TargetSelectors));
  v.add("rules", jsonx::listOf(Rules));
  v.add("approval", Approval.toJSON());
  v.add("rollback", Rollback.toJSON());
  v.add("evidence", Evidence.toJSON());
  v.add("expires_utc", ExpiresUTC);
  return v;
}

// Embedded in both the simulation result and the recommendation envelope, so a field added here
// changes the digests of both.
Value BoundaryFlags::toJSON() const {
  Value v = Value::object();
  v.add("public_exposure", PublicExposure);
  v.add("public_route_changed", PublicRouteChanged);
  v.add("customer_system_access", CustomerSystemAccess);
  v.add("bridge_control_mode", BridgeControlMode);
  v.add("ai_direct_mutation", AIDirectMutation);
  v.add("automatic_admission", AutomaticAdmission);
  v.add("source_to_runtime_movement", SourceToRuntimeMovement);
  v.add("ca_private_key_movement", CAPrivateKeyMovement);
  v.add("authority_key_export", AuthorityKeyExport);
  v.add("live_service_mutation", LiveServiceMutation);
  v.add("runtime_mutation", RuntimeMutation);
  v.add("enforcement_performed", EnforcementPerformed);
  return v;
}

// This text is also the input of the simulation digest. Adding, renaming or moving a field changes
// the hash of all results, even when the decision stays the same.
Value SimulationResult::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("status", Status);
  v.add("decision", Decision);
  v.add("policy_id", PolicyID);
  v.add("profile", Profile);
  v.add("would_mutate", WouldMutate);
  v.add("enforcement_performed", EnforcementPerformed);
  v.add("requires_approval", RequiresApproval);
  v.add("requires_quorum", RequiresQuorum);
  v.add("next_state", NextState);
  v.add("denied_actions", Value::strings(DeniedActions));
  // An empty findings list is written as null, whereas an empty denied_actions list is written as
  // []. The digests depend on this difference.
  v.add("findings", Value::stringsOrNull(Findings));
  v.add("boundary_flags", Boundary.toJSON());
  v.add("evidence_refs", Value::strings(EvidenceRefs));
  // Part of the record even while the hash is being worked out, when it is written as an empty
  // string.
  v.add("simulation_hash", SimulationHash);
  return v;
}

// Also the input of RecommendationHash, so field order and names matter here in the same way as
// for the simulation result.
Value AIRecommendationEnvelope::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("status", Status);
  v.add("recommendation_id", RecommendationID);
  v.add("model_profiles", Value::strings(ModelProfiles));
  v.add("policy_id", PolicyID);
  v.add("recommendation", Recommendation);
  v.add("can_execute", CanExecute);
  v.add("would_mutate", WouldMutate);
  v.add("requires_operator_approval", RequiresOperatorApproval);
  v.add("boundary_flags", Boundary.toJSON());
  v.add("evidence_refs", Value::strings(EvidenceRefs));
  v.add("recommendation_hash", RecommendationHash);
  return v;
}

// Also the input of PassportHash. The expiry is included, so two passports for the same policy id
// differ in hash when their expiry differs.
Value WorkAuthorizationPassport::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("status", Status);
  v.add("passport_id", PassportID);
  v.add("policy_id", PolicyID);
  v.add("allowed_state", AllowedState);
  v.add("required_signatures", Value::strings(RequiredSignatures));
  v.add("required_evidence", Value::strings(RequiredEvidence));
  v.add("execution_authorized", ExecutionAuthorized);
  v.add("public_route_allowed", PublicRouteAllowed);
  v.add("runtime_mutation", RuntimeMutation);
  v.add("expires_utc", ExpiresUTC);
  v.add("passport_hash", PassportHash);
  return v;
}

// Hashes the bytes as given and returns lower-case hex. Callers cast to string_view to pick this
// overload, because the Value overload would hash a quoted JSON string instead.
std::string stableHash(std::string_view text) { return platform::sha256Hex(text); }

// Hashes the compact JSON of a record. The encoding options are set here rather than left to
// defaults, because spacing, a final newline or unescaped "<", ">" and "&" would give another
// digest for the same content.
std::string stableHash(const Value& record) {
  jsonx::EncodeOptions compact;
  compact.escapeHTML = true;
  compact.indent = "";
  compact.finalNewline = false;
  std::string text;
  if (jsonx::encode(record, compact, text)) text.clear();  // an unencodable record hashes the empty input
  return stableHash(std::string_view(text));
}

// Compares ids exactly, with no trimming or case folding, so "Vault" and "managed " are both
// unknown.
bool profileExists(std::string_view id) {
  for (const auto& p : Profiles())
    if (p.ID == id) return true;
  return false;
}

// Expects a key already trimmed and in lower case; "MFA.bypass" passed as it stands would give
// false.
bool prohibitedAction(std::string_view key) {
  return std::find(std::begin(kProhibitedActions), std::end(kProhibitedActions), key) !=
         std::end(kProhibitedActions);
}

// Runs all checks instead of stopping at the first, so one call reports everything that is wrong.
// An empty result means valid, and SimulatePolicy denies on a single finding.
std::vector<std::string> ValidatePolicy(const PolicyObject& policy) {
  std::vector<std::string> findings;
  if (blank(policy.PolicyID)) findings.push_back("policy_id_missing");
  // The profile is appended as written, so an empty one gives "profile_unknown:" with nothing
  // after the colon.
  if (!profileExists(policy.Profile)) findings.push_back("profile_unknown:" + policy.Profile);
  if (policy.TargetSelectors.empty()) findings.push_back("target_selectors_missing");
  if (policy.Rules.empty()) findings.push_back("rules_missing");
  if (!policy.Approval.OperatorRequired) findings.push_back("operator_approval_missing");
  // The class matters only where a ticket is required; a policy without a ticket may leave it
  // blank.
  if (policy.Approval.TicketRequired && blank(policy.Approval.Class)) findings.push_back("approval_class_missing");
  // A plan that is not required and a plan with a blank strategy lead to the same single finding.
  if (!policy.Rollback.Required || blank(policy.Rollback.Strategy)) findings.push_back("rollback_plan_missing");
  if (policy.Evidence.Required.empty()) findings.push_back("evidence_plan_missing");
  // Blank and malformed are told apart, and the else keeps a blank expiry from being reported
  // twice.
  if (blank(policy.ExpiresUTC)) {
    findings.push_back("expiry_missing");
  } else {
    // parseRFC3339 returns a true value on failure. Only the form is checked: the parsed time is
    // not compared with the clock, so the findings do not depend on the day of the call.
    timeutil::Time expires;
    if (timeutil::parseRFC3339(policy.ExpiresUTC, expires)) findings.push_back("expiry_invalid");
  }
  // One rule can add up to three findings. For example, an unapproved mutating allow rule for
  // runtime.mutate under "vault" is prohibited, asks a vault to mutate and lacks approval.
  for (const auto& rule : policy.Rules) {
    // The key is trimmed as a whole, so a blank inside it (before or after the point) stays.
    const std::string key = textutil::toLowerASCII(textutil::trimSpace(rule.Domain + "." + rule.Action));
    // The effect is not looked at here, so a rule that denies a prohibited action is reported as
    // well.
    if (prohibitedAction(key)) findings.push_back("prohibited_action:" + key);
    // The effect is compared without regard to case but the profile exactly, so "ALLOW" counts
    // while "Vault" does not. A mutating deny rule passes this check.
    if (policy.Profile == "vault" && rule.Mutating && textutil::equalFold(rule.Effect, "allow"))
      findings.push_back("vault_profile_mutation_requested:" + key);
    if (rule.Mutating && !rule.RequiresApproval) findings.push_back("mutating_rule_without_approval:" + key);
  }
  // Sorting makes the result independent of the order of checks and rules, which matters because
  // findings are part of the hashed record. Duplicates stay, one for each rule that caused them.
  std::sort(findings.begin(), findings.end());
  return findings;
}

// Starts from the result for a valid policy that needs approval, then overrides it for a policy
// with findings or for one that only observes. Nothing is enforced; the outcome is just a record
// with its digest.
SimulationResult SimulatePolicy(const PolicyObject& policy) {
  const std::vector<std::string> findings = ValidatePolicy(policy);
  bool mutating = false;
  // Approval is needed if the policy as a whole asks for it or if a single rule does.
  bool approval = policy.Approval.OperatorRequired;
  for (const auto& rule : policy.Rules) {
    mutating = mutating || rule.Mutating;
    approval = approval || rule.RequiresApproval;
  }

  SimulationResult r;
  r.Schema = "kez.epf.policy_simulation_result.v1";
  r.Status = "PASS";
  r.Decision = "REQUIRE_APPROVAL";
  r.PolicyID = policy.PolicyID;
  r.Profile = policy.Profile;
  r.WouldMutate = mutating;
  r.EnforcementPerformed = false;
  r.RequiresApproval = approval || mutating;
  // Set apart from the decision, so an observing policy with a quorum of 2 still reports that a
  // quorum is required.
  r.RequiresQuorum = policy.Approval.Quorum > 1;
  r.NextState = "PENDING_APPROVAL";
  r.Findings = findings;
  r.EvidenceRefs = {"kez_epf_policy_object", "kez_epf_endpoint_inventory", "kez_epf_operator_approval_workflow"};
  // Findings are tested first, so a policy that only observes but has a finding is denied.
  // RequiresApproval and WouldMutate keep their computed values in that case.
  if (!findings.empty()) {
    r.Status = "DENY";
    r.Decision = "DENY";
    r.NextState = "POLICY_FAILED";
    // Holds the same finding texts as Findings, not bare action names.
    r.DeniedActions = findings;
  } else if (!mutating) {
    // A valid policy has OperatorRequired set, so approval is true at this point. It is taken back
    // here because observing needs none.
    r.Decision = "ALLOW_OBSERVE";
    r.RequiresApproval = false;
    r.NextState = "OBSERVED";
  }
  // Must stay the last assignment: the digest covers the record with SimulationHash still empty,
  // and a field changed afterwards would no longer match it.
  r.SimulationHash = stableHash(r.toJSON());
  return r;
}

// Turns the simulated outcome into advice. The envelope never permits execution and asks for
// operator approval whatever the simulation says.
AIRecommendationEnvelope RecommendationFor(const std::vector<std::string>& modelProfiles,
                                           const PolicyObject& policy) {
  std::vector<std::string> profiles = modelProfiles;
  if (profiles.empty()) profiles.assign(std::begin(kDefaultModelProfiles), std::end(kDefaultModelProfiles));
  const SimulationResult simulation = SimulatePolicy(policy);

  AIRecommendationEnvelope e;
  e.Schema = "kez.epf.ai_recommendation_envelope.v1";
  e.Status = "PASS";
  // Hashes "policy id:first,second" and keeps 16 hex digits. The same profiles in another order
  // therefore give another id, while changes to the policy's rules do not.
  e.RecommendationID =
      "rec-" + stableHash(std::string_view(policy.PolicyID + ":" + textutil::joinStrings(profiles, ","))).substr(0, 16);
  e.ModelProfiles = profiles;
  e.PolicyID = policy.PolicyID;
  // A denied policy shows up in this text alone; the envelope's own Status remains PASS.
  e.Recommendation = simulation.Status == "PASS" ? "stage for operator review after evidence and rollback verification"
                                                 : "deny until findings are resolved";
  e.CanExecute = false;
  e.WouldMutate = false;
  e.RequiresOperatorApproval = true;
  e.EvidenceRefs = {"policy_simulation_result", "operator_approval_workflow", "work_authorization_passport"};
  // Taken last, with the hash field still empty, after the id and the advice are in place.
  e.RecommendationHash = stableHash(e.toJSON());
  return e;
}

// Builds a draft from the policy's id and expiry alone. It neither validates nor simulates the
// policy, so a denied one gets a draft too.
WorkAuthorizationPassport PassportFor(const PolicyObject& policy) {
  WorkAuthorizationPassport p;
  p.Schema = "kez.epf.work_authorization_passport.v1";
  p.Status = "DRAFT_NOT_EXECUTABLE";
  // Depends on the policy id only, so a changed expiry keeps the passport id but alters
  // PassportHash.
  p.PassportID = "wap-" + stableHash(std::string_view(policy.PolicyID)).substr(0, 16);
  p.PolicyID = policy.PolicyID;
  p.AllowedState = "APPROVED";
  p.RequiredSignatures = {"operator", "rollback_owner"};
  p.RequiredEvidence = {"policy_simulation_result", "approval_record", "rollback_plan", "post_verify_plan"};
  p.ExecutionAuthorized = false;
  p.PublicRouteAllowed = false;
  p.RuntimeMutation = false;
  // Copied as text without parsing, so a malformed expiry appears in the draft unchanged.
  p.ExpiresUTC = policy.ExpiresUTC;
  p.PassportHash = stableHash(p.toJSON());
  return p;
}

}  // namespace epf

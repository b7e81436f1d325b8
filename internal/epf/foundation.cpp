// The one-page summary of the policy foundation: every reference policy validated,
// simulated, recommended on and given a passport draft, with the reference data beside.
#include <algorithm>

#include "internal/epf/epf.h"

namespace epf {

// Sorting has to come first because std::unique drops only neighbouring equals: windows, linux,
// windows becomes linux, windows. Words that differ in case stay separate.
std::vector<std::string> platformList(const std::vector<EndpointInventory>& endpoints) {
  std::vector<std::string> out;
  for (const auto& e : endpoints) out.push_back(e.Platform);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Duplicates are kept, unlike in platformList, so an id used twice shows up twice.
std::vector<std::string> policyIDList(const std::vector<PolicyObject>& policies) {
  std::vector<std::string> out;
  for (const auto& p : policies) out.push_back(p.PolicyID);
  std::sort(out.begin(), out.end());
  return out;
}

jsonx::Value FoundationStatus(timeutil::Time now) {
  // The clock is read at most once, and only for created_utc; the rest of the map does not depend
  // on it.
  if (now.isZero()) now = timeutil::now();
  const std::vector<Profile> profiles = Profiles();
  const std::vector<EndpointInventory> endpoints = ReferenceInventory();
  const std::vector<PolicyObject> policies = ReferencePolicies();

  std::vector<SimulationResult> simulations;
  std::vector<AIRecommendationEnvelope> envelopes;
  std::vector<WorkAuthorizationPassport> passports;
  std::vector<std::string> findings;
  // The three lists grow together, so entry i of each belongs to policy i.
  for (const auto& policy : policies) {
    simulations.push_back(SimulatePolicy(policy));
    // The empty list selects the default model profiles.
    envelopes.push_back(RecommendationFor({}, policy));
    passports.push_back(PassportFor(policy));
    // Refers to the element just added and is used before the next push_back, which could move the
    // elements and leave it dangling.
    const auto& f = simulations.back().Findings;
    findings.insert(findings.end(), f.begin(), f.end());
  }

  auto count = [](std::size_t n) { return static_cast<long long>(n); };
  // A map is written with sorted keys, so the order of the set calls below has no effect on the
  // output.
  jsonx::Value m = jsonx::Value::map();
  m.set("schema", "kez.epf.foundation.v1");
  // One finding from any policy is enough to turn the whole summary to FAIL.
  m.set("status", findings.empty() ? "PASS" : "FAIL");
  m.set("mode", "NO_MUTATION_FOUNDATION_SIMULATION");
  m.set("created_utc", timeutil::formatRFC3339UTC(now));
  m.set("profile_count", count(profiles.size()));
  m.set("endpoint_inventory_count", count(endpoints.size()));
  m.set("platforms", jsonx::Value::strings(platformList(endpoints)));
  m.set("policy_count", count(policies.size()));
  m.set("policy_ids", jsonx::Value::strings(policyIDList(policies)));
  m.set("simulation_count", count(simulations.size()));
  m.set("recommendation_count", count(envelopes.size()));
  m.set("work_authorization_count", count(passports.size()));
  // A default-built record has every flag false; nothing is collected from the simulations. Six of
  // the flags are repeated at the top level below, also as constants.
  m.set("boundary_flags", BoundaryFlags{}.toJSON());
  for (const char* flag : {"public_exposure", "runtime_mutation", "bridge_control_mode", "ai_direct_mutation",
                           "automatic_admission", "enforcement_performed"})
    m.set(flag, false);
  m.set("state_machine", jsonx::Value::strings(StateMachine()));
  m.set("profiles", jsonx::listOf(profiles));
  m.set("endpoint_inventory", jsonx::listOf(endpoints));
  m.set("policies", jsonx::listOf(policies));
  m.set("simulations", jsonx::listOf(simulations));
  m.set("ai_recommendation_envelopes", jsonx::listOf(envelopes));
  m.set("work_authorization_passports", jsonx::listOf(passports));
  // Written as [] when there is nothing to report, whereas a single simulation writes null.
  m.set("findings", jsonx::Value::strings(findings));
  m.set("evidence_refs",
        jsonx::Value::strings({"docs/tavrin-platform/roadmap/TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md",
                               "schemas/kez/epf", "fixtures/epf"}));
  return m;
}

}  // namespace epf

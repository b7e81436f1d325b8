/*
 * Holds the built-in policies, profiles and endpoints to fixed content, since validation and the
 * digest tests build on them. One test edits the results of a first round of calls and asks again,
 * to show that callers share no state. Another flattens ids, profiles and mutating rules into
 * short strings and compares their order. The last turns chosen records into JSON and compares the
 * whole text, so a renamed, moved or dropped field shows up.
 */
#include <gtest/gtest.h>

#include "internal/epf/epf.h"
#include "internal/testsupport/json_helpers.h"

using testsupport::compact;

namespace {

using Strings = std::vector<std::string>;

// The edits reach into nested lists and a label map, not just top-level fields, and come before
// the second round of calls. Any storage shared between calls would therefore show the changed
// values below.
TEST(EpfReference, CallsShareNothing) {
  std::vector<epf::PolicyObject> first = epf::ReferencePolicies();
  first[0].Rules[0].Mutating = false;
  first[3].TargetSelectors.clear();
  std::vector<epf::Profile> profiles = epf::Profiles();
  profiles[0].ID = "changed";
  std::vector<epf::EndpointInventory> endpoints = epf::ReferenceInventory();
  endpoints[1].Labels["role"] = "changed";

  const std::vector<epf::PolicyObject> second = epf::ReferencePolicies();
  EXPECT_TRUE(second[0].Rules[0].Mutating);
  // The selectors were cleared in the first result, so the full pair must come back here.
  EXPECT_EQ(second[3].TargetSelectors, (Strings{"platform=solaris", "role=service-platform"}));
  EXPECT_EQ(epf::Profiles()[0].ID, "vault");
  EXPECT_EQ(epf::ReferenceInventory()[1].Labels.at("role"), "runtime");
  // profileExists searches a fresh Profiles() list, so renaming the first profile in a copy must
  // not make "vault" unknown.
  EXPECT_TRUE(epf::profileExists("vault"));
}

// Order is part of the contract: the other tests in this file pick records by position, such as
// policies[2] for the unix policy.
TEST(EpfReference, OrderAndShape) {
  const auto policies = epf::ReferencePolicies();
  Strings ids, mutatingRules;
  for (const auto& p : policies) {
    ids.push_back(p.PolicyID);
    // Joins profile, domain and action into one string, so "managed:service.restart" pins all
    // three values at once.
    for (const auto& r : p.Rules)
      if (r.Mutating) mutatingRules.push_back(p.Profile + ":" + r.Domain + "." + r.Action);
  }
  EXPECT_EQ(ids, (Strings{"policy-solmetric-field-usb-managed-v1", "policy-linux-service-hardening-managed-v1",
                          "policy-unix-sudoers-audit-vault-v1", "policy-solaris-smf-audit-managed-v1"}));
  // No entry starts with "vault:", because ValidatePolicy reports a mutating allow rule under that
  // profile as a finding.
  EXPECT_EQ(mutatingRules, (Strings{"field-test:usb.allow_device_class", "managed:service.restart",
                                    "managed:smf.restart", "managed:zfs.snapshot_plan"}));

  Strings profileIDs;
  for (const auto& p : epf::Profiles()) profileIDs.push_back(p.ID);
  EXPECT_EQ(profileIDs, (Strings{"vault", "managed", "field-test"}));

  Strings hosts;
  // Pairs id and management mode, so an endpoint that moves to another profile fails here even if
  // the list order stays.
  for (const auto& e : epf::ReferenceInventory()) hosts.push_back(e.EndpointID + "@" + e.ManagementMode);
  EXPECT_EQ(hosts, (Strings{"endpoint-win-field-001@field-test", "endpoint-linux-ops-001@managed",
                            "endpoint-unix-ops-001@vault", "endpoint-solaris-ops-001@managed"}));
}

// Compares complete JSON texts for one profile, one endpoint and one policy, which covers field
// names, field order and nesting together.
TEST(EpfReference, JsonForms) {
  struct Case {
    std::string name;
    jsonx::Value value;
    std::string want;
  };
  const auto policies = epf::ReferencePolicies();
  const auto endpoints = epf::ReferenceInventory();
  // The expected texts are raw string pieces that the compiler joins, so a break between pieces
  // adds nothing to the JSON.
  const std::vector<Case> cases = {
      {"field-test profile", epf::Profiles()[2].toJSON(),
       R"({"id":"field-test","name":"Field-Test","purpose":"Time-boxed lab validation with explicit scope and )"
       R"(failure bucket.","default_decision":"REQUIRE_APPROVAL","allows_live_enforcement":false,)"
       R"("allows_public_exposure":false,"allows_ai_direct_action":false,"required_evidence":["endpoint_inventory",)"
       R"("policy_object","simulation_result","work_authorization_passport","rollback_plan","closeout_report"],)"
       R"("required_approvals":["operator_approval","quorum_if_high_risk","rollback_owner"]})"},
      {"windows endpoint, labels sorted", endpoints[0].toJSON(),
       R"({"schema":"kez.epf.endpoint_inventory.v1","endpoint_id":"endpoint-win-field-001",)"
       R"("hostname":"field-laptop-001","platform":"windows","os_family":"windows-client",)"
       R"("management_mode":"field-test","trust_domain":"kez.private.lab","cell":"demo-cell","region":"us-central",)"
       R"("labels":{"role":"field-technician","toolchain":"solmetric"},"network_scopes":["private-lab-only"],)"
       R"("observed_controls":["defender-observed","intune-profile-observed","usb-policy-simulated"],)"
       R"("control_authorized":false,"evidence_refs":["fixtures/epf/windows_endpoint_inventory.json"]})"},
      {"unix policy", policies[2].toJSON(),
       R"({"schema":"kez.epf.policy_object.v1","policy_id":"policy-unix-sudoers-audit-vault-v1",)"
       R"("display_name":"Unix sudoers and syslog observation","profile":"vault","state":"SIMULATED",)"
       R"("target_selectors":["platform=unix","role=legacy-operations"],"rules":[)"
       R"({"domain":"sudoers","action":"observe","effect":"allow","resource":"/etc/sudoers","mutating":false,)"
       R"("requires_approval":false},{"domain":"syslog","action":"collect_metadata","effect":"allow",)"
       R"("resource":"auth-and-system-log-index","mutating":false,"requires_approval":false},)"
       R"({"domain":"cron","action":"inventory","effect":"allow","resource":"scheduled-task-metadata",)"
       R"("mutating":false,"requires_approval":false}],"approval":{"class":"operator-vault-observation",)"
       R"("operator_required":true,"quorum":1,"ticket_required":false},"rollback":{"required":true,)"
       R"("strategy":"discard observation package and revoke temporary read-only collection window"},)"
       R"("evidence":{"required":["endpoint_inventory","read_only_collection_scope","simulation_result",)"
       R"("redaction_log"],"redacted":true},"expires_utc":"2026-07-05T00:00:00Z"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.value), c.want) << c.name;
  // Starts at 1 because endpoint 0 is compared in full above. For the rest it is enough that
  // "role" is the first label written.
  for (std::size_t i = 1; i < endpoints.size(); i++)
    EXPECT_NE(compact(endpoints[i].toJSON()).find(R"("labels":{"role":")"), std::string::npos) << i;
}

}  // namespace

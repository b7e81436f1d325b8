/*
 * Pins the foundation summary as a whole and its two list helpers on small inputs. Expected values
 * are compared as compact JSON, so a change in type, spelling or order shows as well as a change
 * in value. A fixed time keeps created_utc stable, and one test replaces the clock to cover the
 * zero-time path. Changes to the built-in reference data will often need new expected values here.
 */
#include <gtest/gtest.h>

#include "internal/epf/epf.h"

namespace {

using Strings = std::vector<std::string>;

// No indent and no final newline, so results can be compared with one-line literals.
std::string compact(const jsonx::Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

const timeutil::Time kFixed = timeutil::Time::fromUnix(1781049600);  // 2026-06-10T00:00:00Z

TEST(EpfFoundation, StatusMap) {
  const jsonx::Value m = epf::FoundationStatus(kFixed);
  // The later lookups go by key and would not notice an unsorted map, so this is checked on its
  // own.
  ASSERT_TRUE(m.sortedKeys());
  struct Case {
    std::string key;
    std::string want;  // compact JSON of the entry
  };
  // Counts and names are literals, but profiles, endpoints and policies are compared with fresh
  // calls of their table functions: those rows check that the tables are passed on whole, not what
  // they contain.
  const std::vector<Case> cases = {
      {"schema", R"("kez.epf.foundation.v1")"},
      {"status", R"("PASS")"},
      {"mode", R"("NO_MUTATION_FOUNDATION_SIMULATION")"},
      {"created_utc", R"("2026-06-10T00:00:00Z")"},
      {"profile_count", "3"},
      {"endpoint_inventory_count", "4"},
      {"policy_count", "4"},
      {"simulation_count", "4"},
      {"recommendation_count", "4"},
      {"work_authorization_count", "4"},
      {"platforms", R"(["linux","solaris","unix","windows"])"},
      {"policy_ids",
       R"(["policy-linux-service-hardening-managed-v1","policy-solaris-smf-audit-managed-v1",)"
       R"("policy-solmetric-field-usb-managed-v1","policy-unix-sudoers-audit-vault-v1"])"},
      {"findings", "[]"},
      {"public_exposure", "false"},
      {"runtime_mutation", "false"},
      {"bridge_control_mode", "false"},
      {"ai_direct_mutation", "false"},
      {"automatic_admission", "false"},
      {"enforcement_performed", "false"},
      {"boundary_flags", compact(epf::BoundaryFlags{}.toJSON())},
      {"state_machine",
       R"(["DRAFT","SIMULATED","PENDING_APPROVAL","APPROVED","SCHEDULED","ENFORCED","VERIFIED","OBSERVED",)"
       R"("EXPIRED","ROLLBACK_PENDING","ROLLBACK_COMPLETE","ARCHIVED"])"},
      {"evidence_refs",
       R"(["docs/tavrin-platform/roadmap/TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md",)"
       R"("schemas/kez/epf","fixtures/epf"])"},
      {"profiles", compact(jsonx::listOf(epf::Profiles()))},
      {"endpoint_inventory", compact(jsonx::listOf(epf::ReferenceInventory()))},
      {"policies", compact(jsonx::listOf(epf::ReferencePolicies()))},
  };
  for (const auto& c : cases) {
    const jsonx::Value* v = m.find(c.key);
    // Checked for null before the dereference, so a missing key is reported by name instead of
    // crashing the test.
    ASSERT_NE(v, nullptr) << c.key;
    EXPECT_EQ(compact(*v), c.want) << c.key;
  }
  // Searches the written text rather than each member, so a flag added to toJSON later is covered
  // too.
  EXPECT_EQ(compact(epf::BoundaryFlags{}.toJSON()).find("true"), std::string::npos);

  // One record of each kind per policy, in the reference order; a valid simulation's
  // findings stay null while the collected findings are [].
  const Strings order = {"policy-solmetric-field-usb-managed-v1", "policy-linux-service-hardening-managed-v1",
                         "policy-unix-sudoers-audit-vault-v1", "policy-solaris-smf-audit-managed-v1"};
  // Order matters here: policy_ids is sorted, while these lists must follow the table.
  for (const char* key : {"policies", "simulations", "ai_recommendation_envelopes", "work_authorization_passports"}) {
    const jsonx::Value* list = m.find(key);
    ASSERT_NE(list, nullptr) << key;
    Strings ids;
    for (const auto& rec : list->items()) ids.push_back(rec.getString("policy_id"));
    EXPECT_EQ(ids, order) << key;
  }
  Strings decisions;
  for (const auto& sim : m.find("simulations")->items()) {
    decisions.push_back(sim.getString("decision"));
    ASSERT_NE(sim.find("findings"), nullptr);
    EXPECT_TRUE(sim.find("findings")->isNull());
  }
  // The third policy, the vault one, is the only one without a mutating rule.
  EXPECT_EQ(decisions, (Strings{"REQUIRE_APPROVAL", "REQUIRE_APPROVAL", "ALLOW_OBSERVE", "REQUIRE_APPROVAL"}));
  // Index 2 is the Unix policy and, further down, index 0 is the Solmetric one. The hashes cover
  // whole records, so any change to a hashed field gives a different value and needs a new
  // literal.
  EXPECT_EQ(m.find("simulations")->items()[2].getString("simulation_hash"),
            "38fb1fccafa5ea7bf28c0cafd995811c03630b5d39e9973ea28992cf00982476");
  EXPECT_EQ(m.find("work_authorization_passports")->items()[0].getString("passport_hash"),
            "e8b15c4dda67ffce2ccf8252c2204435f55899744c6d47cecc54b5946b51f3b7");
}

TEST(EpfFoundation, ClockAndRepeatability) {
  // Two calls under one fixed clock are equal; the zero time reads the clock.
  EXPECT_EQ(compact(epf::FoundationStatus(kFixed)), compact(epf::FoundationStatus(kFixed)));
  // 61 seconds after the fixed time, which is why created_utc below ends in 00:01:01.
  timeutil::setNowForTesting(timeutil::Time::fromUnix(1781049600 + 61));
  const jsonx::Value now = epf::FoundationStatus(timeutil::Time{});
  const jsonx::Value again = epf::FoundationStatus(timeutil::Time{});
  // The test clock is cleared before the checks, so a failing check cannot leave it set for later
  // tests.
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(now.getString("created_utc"), "2026-06-10T00:01:01Z");
  EXPECT_EQ(compact(now), compact(again));

  // The clock is the only thing that differs between two times.
  jsonx::Value a = epf::FoundationStatus(kFixed);
  jsonx::Value b = epf::FoundationStatus(timeutil::Time::fromUnix(0));
  // Only this entry is removed, so any other value that came from the clock would make the
  // comparison fail.
  a.erase("created_utc");
  b.erase("created_utc");
  EXPECT_EQ(compact(a), compact(b));
}

TEST(EpfFoundation, Lists) {
  std::vector<epf::EndpointInventory> endpoints(4);
  endpoints[0].Platform = "windows";
  endpoints[1].Platform = "linux";
  endpoints[2].Platform = "windows";
  endpoints[3].Platform = "Linux";
  // Byte order puts capitals first: 'L' is 76 and 'l' is 108. The second "windows" is gone, but
  // "Linux" and "linux" both stay.
  EXPECT_EQ(epf::platformList(endpoints), (Strings{"Linux", "linux", "windows"}));

  std::vector<epf::PolicyObject> policies(3);
  policies[0].PolicyID = "b";
  policies[1].PolicyID = "a";
  policies[2].PolicyID = "b";
  EXPECT_EQ(epf::policyIDList(policies), (Strings{"a", "b", "b"}));
}

}  // namespace

/*
 * Checks the built-in catalogue and the rules that judge it. One test reads the summary made by
 * Status for the untouched catalogue, the next damages a default-built Catalogue in memory and
 * compares the exact finding list from Validate, and the last proves that returned adapter lists
 * are independent. Entries are addressed by index, so the expected ids depend on the order of the
 * built-in lists.
 */
#include <gtest/gtest.h>

#include "internal/epfextension/epfextension.h"
#include "internal/testsupport/json_helpers.h"

namespace {

using namespace epfextension;
using Words = std::vector<std::string>;

TEST(EpfExtension, BuiltInCatalogueIsSoundAndNonExecuting) {
  EXPECT_TRUE(Validate().empty());
  timeutil::Time t;
  // The parser returns an error that tests true on failure, so false means it parsed. 10:00 at
  // +02:00 becomes 08:00 UTC in created_utc.
  ASSERT_FALSE(timeutil::parseRFC3339("2026-03-01T10:00:00+02:00", t));
  const jsonx::Value s = Status(t);
  EXPECT_EQ(s.getString("status"), "PASS");
  EXPECT_EQ(s.getString("created_utc"), "2026-03-01T08:00:00Z");
  // With no findings the key is still present and its value is null, not an empty list.
  EXPECT_EQ(testsupport::compact(*s.find("findings")), "null");
  for (const auto& [key, count] : {std::pair<const char*, const char*>{"policy_library_count", "9"},
                                   {"adapter_contract_count", "8"},
                                   {"conformance_check_count", "14"},
                                   {"enforcement_gate_count", "6"}})
    EXPECT_EQ(testsupport::compact(*s.find(key)), count) << key;
  // The platforms are a fixed list, not derived from the library: no "ai" platform anywhere.
  EXPECT_EQ(testsupport::stringsOf(s.find("platforms")),
            (Words{"iam", "linux", "mdm", "network-device", "security-tool", "solaris", "unix", "windows"}));
  for (const auto& p : PolicyLibrary()) EXPECT_NE(p.Platform, "ai") << p.ID;
  EXPECT_EQ(PolicyLibrary().back().Platform, "security-tool");
}

TEST(EpfExtension, ValidateFindsBrokenEntries) {
  struct Case {
    const char* name;
    void (*breakIt)(Catalogue&);
    Words want;
  };
  const std::vector<Case> cases = {
      {"adapter exporting keys with no channel",
       [](Catalogue& c) {
         // The two edits break separate rules on the same adapter, so two findings with one id are
         // expected.
         c.adapters[2].PrivateKeyExport = true;
         c.adapters[2].OfficialChannel.clear();
       },
       {"adapter_boundary_violation:adapter-unix-posix-official-v1", "adapter_incomplete:adapter-unix-posix-official-v1"}},
      {"a contract of one blank is complete", [](Catalogue& c) { c.gates[0].SeparateExecutionContract = " "; }, {}},
      {"gate that can execute and skips simulation",
       [](Catalogue& c) {
         c.gates[1].LiveEnforcementEnabled = true;
         c.gates[1].RequiresSimulation = false;
       },
       {"gate_executable:gate-epf-linux-service-control-v1",
        "gate_preconditions_incomplete:gate-epf-linux-service-control-v1"}},
      {"library entry that enforces and has no evidence",
       [](Catalogue& c) {
         c.library[0].LiveEnforcement = true;
         c.library[0].RequiredEvidence.clear();
       },
       {"policy_library_executable:policy-library-windows-endpoint-baseline-v1",
        "policy_library_incomplete:policy-library-windows-endpoint-baseline-v1"}},
      {"findings of several lists come out sorted",
       [](Catalogue& c) {
         c.library[1].CanExecute = true;
         c.adapters[0].CustomerSystemAccess = true;
       },
       {"adapter_boundary_violation:adapter-windows-mdm-official-v1",
        "policy_library_executable:policy-library-linux-service-hardening-v1"}},
  };
  for (const auto& c : cases) {
    // A fresh catalogue for each case keeps one case's damage out of the next.
    Catalogue cat;
    c.breakIt(cat);
    EXPECT_EQ(Validate(cat), c.want) << c.name;
    // Status gets the same damaged catalogue, so its verdict must agree with the findings: PASS
    // only when none are expected.
    const jsonx::Value s = Status(timeutil::Time{}, cat);
    EXPECT_EQ(s.getString("status"), c.want.empty() ? "PASS" : "FAIL") << c.name;
  }
}

TEST(EpfExtension, CallsShareNothing) {
  auto adapters = OfficialChannelAdapters();
  adapters[0].RequiredEvidence.push_back("extra");
  // The fresh call still gives 4 entries; a list shared between calls would show 5 after the push.
  EXPECT_EQ(OfficialChannelAdapters()[0].RequiredEvidence.size(), 4u);
}

}  // namespace

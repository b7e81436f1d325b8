#include "internal/kezcli/bridge_readiness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace kezcli {
namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

const char* const kContract = "workshop/beta-expansion/bridges/bridge-readiness.json";

Strings ids(const std::vector<BridgeReadiness>& bridges) {
  Strings out;
  for (const auto& b : bridges) out.push_back(b.BridgeID);
  return out;
}

TEST(BridgeReadiness, BuiltInTableWhenThereIsNoContract) {
  TempDir d;
  LoadedBridges got = loadBridgeReadiness(d.path());
  ASSERT_FALSE(got.error) << got.error.text();
  const std::string backlog = d.at("workshop/beta-expansion/bridges/BRIDGE_WIRING_BACKLOG.md");
  EXPECT_EQ(got.sourcePath, backlog);
  EXPECT_EQ(ids(got.bridges), (Strings{"microsoft-bridge", "vantel-bridge", "kez-tesk-api-bridge", "cisco-bridge",
                                       "quantum-evolution-bridge"}));
  for (const auto& b : got.bridges) {
    SCOPED_TRACE(b.BridgeID);
    EXPECT_EQ(b.Source, backlog);
    EXPECT_TRUE(b.SimulatorRequired && b.ContractCheck && b.IdentityDeclared && b.CapabilityDeclared &&
                b.SafetyClassDeclared && b.RuntimeAdmissionSeparate);
    EXPECT_FALSE(b.SimulatorPassed || b.EvidenceReady || b.ControlModeEnabled || b.PublicExposure ||
                 b.CustomerSystemAccess || b.RuntimeMutation || b.CredentialLogging || b.SourceTreeRequired);
  }
  const BridgeReadiness& q = got.bridges[4];
  EXPECT_EQ(q.DisplayName, "Tolvar Quantum Evolution Bridge");
  EXPECT_EQ(q.SafetyClass, "BRIDGE_SIMULATOR_FIRST");
  EXPECT_EQ(q.ReadinessState, "SIMULATOR_REQUIRED");
  EXPECT_EQ(q.Capabilities, (Strings{"simulation.observe", "bridge.contract.validate", "governance.evolution.simulate"}));
  EXPECT_EQ(got.bridges[2].DisplayName, "KEZ Tesk / Geospatial API Bridge");
}

// Contract files and what loading them gives: the bridges (checked by check) or the error.
TEST(BridgeReadiness, ContractFiles) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // exact error text, or "*" for any decoding error; "" for success
    std::function<void(const std::vector<BridgeReadiness>&, const std::string& contract)> check;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"a record with only an id",
       R"({"bridges":[{"bridge_id":"lab-bridge"}]})", "",
       [](const auto& b, const std::string& contract) {
         ASSERT_EQ(b.size(), 1u);
         EXPECT_EQ(b[0].DisplayName, "lab-bridge");
         EXPECT_EQ(b[0].SafetyClass, "BRIDGE_READONLY_PRIVATE");
         EXPECT_EQ(b[0].ReadinessState, "CONTRACT_READY");
         EXPECT_EQ(b[0].Capabilities, Strings{"observe.read"});
         EXPECT_EQ(b[0].Source, contract);
         EXPECT_TRUE(b[0].ContractCheck && b[0].IdentityDeclared && b[0].CapabilityDeclared &&
                     b[0].SafetyClassDeclared && b[0].RuntimeAdmissionSeparate);
         EXPECT_FALSE(b[0].SimulatorRequired || b[0].EvidenceReady || b[0].ControlModeEnabled);
         EXPECT_EQ(b[0].FirstSafeMode + b[0].InitialGoal + b[0].ExecutionBoundary, "");
       }},
      {"a byte-order mark, a blank display name, contract_check off, its own source",
       bom + R"({"bridges":[{"bridge_id":"b","display_name":" ","contract_check":false,"source":"elsewhere",)"
             R"("capabilities":[],"safety_class":"","simulator_passed":true}]})",
       "",
       [](const auto& b, const std::string&) {
         ASSERT_EQ(b.size(), 1u);
         EXPECT_EQ(b[0].DisplayName, " ");
         EXPECT_TRUE(b[0].ContractCheck);
         EXPECT_EQ(b[0].Source, "elsewhere");
         EXPECT_EQ(b[0].Capabilities, Strings{"observe.read"});
         EXPECT_EQ(b[0].SafetyClass, "BRIDGE_READONLY_PRIVATE");
         EXPECT_TRUE(b[0].SimulatorPassed);
       }},
      {"a number where the schema text belongs", R"({"Schema":7.5,"bridges":[{"bridge_id":"a"}]})",
       "json: cannot unmarshal number into field contract.schema of type string", nullptr},
      {"keys in other letter cases, a later duplicate winning, nulls as absent, unknown keys ignored",
       R"({"BRIDGES":[{"Bridge_ID":"first","bridge_id":"second","CONTROL_MODE_ENABLED":true,"display_name":null,)"
       R"("unknown":{"deep":[1]}},null],"Status":"anything"})",
       "",
       [](const auto& b, const std::string& contract) {
         ASSERT_EQ(b.size(), 2u);
         EXPECT_EQ(b[0].BridgeID, "second");
         EXPECT_EQ(b[0].DisplayName, "second");
         EXPECT_TRUE(b[0].ControlModeEnabled);
         EXPECT_EQ(b[1].BridgeID, "");
         EXPECT_EQ(b[1].Source, contract);
       }},
      {"two records with one id are both kept in order",
       R"({"bridges":[{"bridge_id":"dup","display_name":"one"},{"bridge_id":"dup","display_name":"two"}]})", "",
       [](const auto& b, const std::string&) {
         ASSERT_EQ(b.size(), 2u);
         EXPECT_EQ(b[0].DisplayName, "one");
         EXPECT_EQ(b[1].DisplayName, "two");
       }},
      {"an empty list", R"({"bridges":[]})", "bridge_readiness_empty", nullptr},
      {"no bridges key", R"({"schema":"kez.beta_expansion.bridge_readiness.v1"})", "bridge_readiness_empty", nullptr},
      {"bridges null", R"({"bridges":null})", "bridge_readiness_empty", nullptr},
      {"a document of null", "null", "bridge_readiness_empty", nullptr},
      {"a quoted switch",
       R"({"bridges":[{"bridge_id":"a"},{"bridge_id":"b","simulator_required":"yes"}]})",
       "json: cannot unmarshal string into field contract.bridges[1].simulator_required of type bool", nullptr},
      {"bridges as an object", R"({"bridges":{"bridge_id":"a"}})",
       "json: cannot unmarshal object into field contract.bridges of type []bridgeReadiness", nullptr},
      {"a number among the capabilities", R"({"bridges":[{"bridge_id":"a","capabilities":["x",1]}]})",
       "json: cannot unmarshal number into field contract.bridges[0].capabilities of type string", nullptr},
      {"trailing text", R"({"bridges":[{"bridge_id":"a"}]} {})", "*", nullptr},
      {"only the byte-order mark", bom, "unexpected end of JSON input", nullptr},
      {"a list at the top", R"([{"bridge_id":"a"}])", "*", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string contract = d.write(kContract, c.content);
    LoadedBridges got = loadBridgeReadiness(d.path());
    EXPECT_EQ(got.sourcePath, contract);
    if (c.error.empty()) {
      ASSERT_FALSE(got.error) << got.error.text();
      c.check(got.bridges, contract);
    } else {
      ASSERT_TRUE(got.error);
      EXPECT_TRUE(got.bridges.empty());
      if (c.error != "*") {
        EXPECT_EQ(got.error.text(), c.error);
      }
      EXPECT_NE(got.error.text(), c.error == "*" ? "bridge_readiness_empty" : "");
    }
  }
}

TEST(BridgeReadiness, UnreadableContractPaths) {
  TempDir d;
  d.mkdir(kContract);
  LoadedBridges got = loadBridgeReadiness(d.path());
  EXPECT_TRUE(got.error);
  EXPECT_FALSE(got.error.notExist()) << got.error.text();
  EXPECT_EQ(got.sourcePath, d.at(kContract));
  EXPECT_TRUE(got.bridges.empty());
}

TEST(BridgeReadiness, NormalizationLeavesItsInputAndSortsIDs) {
  std::vector<BridgeReadiness> raw(3);
  raw[0].BridgeID = "zeta";
  raw[1].BridgeID = "Alpha";
  raw[2].BridgeID = "alpha";
  raw[2].Source = "given";
  const std::vector<BridgeReadiness> out = normalizeBridgeReadiness(raw, "src");
  EXPECT_EQ(raw[0].DisplayName, "");
  EXPECT_FALSE(raw[0].ContractCheck);
  EXPECT_EQ(out[0].DisplayName, "zeta");
  EXPECT_EQ(out[0].Source, "src");
  EXPECT_EQ(out[2].Source, "given");
  raw.push_back(raw[0]);
  EXPECT_EQ(bridgeReadinessIDs(raw), (Strings{"Alpha", "alpha", "zeta", "zeta"}));
}

TEST(BridgeReadiness, RecordKeysInWrittenOrder) {
  const BridgeReadiness b = normalizeBridgeReadiness(defaultBridgeReadiness("s"), "s")[0];
  const jsonx::Value record = b.toJSON();
  Strings keys;
  for (const auto& m : record.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (Strings{"bridge_id", "display_name", "first_safe_mode", "initial_goal", "execution_boundary",
                           "safety_class", "readiness_state", "capabilities", "simulator_required", "simulator_passed",
                           "contract_check", "identity_declared", "capability_declared", "safety_class_declared",
                           "evidence_ready", "runtime_admission_separate", "control_mode_enabled", "public_exposure",
                           "customer_system_access", "runtime_mutation", "credential_logging", "source_tree_required",
                           "source"}));
}

}  // namespace
}  // namespace kezcli

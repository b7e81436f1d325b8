/*
 * Checks the bridge views against records that are either built in or made from a few switches.
 * The first test runs a table of records through the gates and the verification map and recounts
 * the numbers on its own; the other two compare whole maps as one-line JSON text. Comparing text
 * pins the key names, their sorted order and the values at once, so an added or renamed key needs
 * the expected text and the key count changed together.
 */
#include "internal/kezcli/bridge_views.h"

#include <gtest/gtest.h>

#include <functional>

namespace kezcli {
namespace {

using jsonx::Value;
using Strings = std::vector<std::string>;

// An empty indent and no final newline put the whole value on one line, so a map can be compared
// with a single literal and a lone boolean reads as true or false.
std::string compact(const Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

std::vector<BridgeReadiness> builtIns() { return normalizeBridgeReadiness(defaultBridgeReadiness("src"), "src"); }

// Builds a record from an ID, a required simulator and whatever set changes. The switches are set
// before normalization, so the result shows what survives it. The declarations are left unset
// here, yet the cases below expect their gates to pass, because normalization fills them in.
BridgeReadiness lab(const std::function<void(BridgeReadiness&)>& set) {
  BridgeReadiness b;
  b.BridgeID = "lab";
  // Set before the callback runs, so a case can still turn it off, as the second one in the table
  // does.
  b.SimulatorRequired = true;
  set(b);
  // Normalization works on a list, so the record goes in as a list of one and the first entry
  // comes back.
  return normalizeBridgeReadiness({b}, "src")[0];
}

// Two letters are enough to tell PASS, FAIL and PENDING apart as PA, FA and PE. Each is followed
// by a space, the last one too, which is why the expected strings end in a blank.
std::string states(const std::vector<Value>& gates) {
  std::string s;
  for (const Value& g : gates) s += g.getString("state").substr(0, 2) + " ";
  return s;
}

TEST(BridgeViews, GatesAndBlockersByRecord) {
  struct Case {
    const char* name;
    BridgeReadiness bridge;
    std::string gates;  // the first two letters of each state, in gate order
    Strings blockers;
  };
  // Each case moves away from the first row by a few switches, so the changed letters show which
  // gate a switch drives. Control mode turns only the tenth gate to FA, while the five other
  // switches leave the gates as they were and show up only as blockers, in the order of the
  // blocker table and not of the assignment.
  const std::vector<Case> cases = {
      {"a built-in bridge", builtIns()[0], "PA PA PA PA PE PE PE PE PA PA ", {}},
      {"no simulator required", lab([](BridgeReadiness& b) { b.SimulatorRequired = false; }),
       "PA PA PA PA PA PE PE PE PA PA ", {}},
      {"simulator passed and evidence ready",
       lab([](BridgeReadiness& b) {
         // These two fields open the fifth and seventh gates and lift the passed count from 6 to
         // 8, the highest possible, as the sixth and eighth gates stay PENDING.
         b.SimulatorPassed = true;
         b.EvidenceReady = true;
       }),
       "PA PA PA PA PA PE PA PE PA PA ", {}},
      {"control mode on", lab([](BridgeReadiness& b) { b.ControlModeEnabled = true; }),
       "PA PA PA PA PE PE PE PE PA FA ", {"control_mode_enabled"}},
      {"the five other blocker switches on",
       lab([](BridgeReadiness& b) {
         b.SourceTreeRequired = b.CredentialLogging = b.RuntimeMutation = b.CustomerSystemAccess = b.PublicExposure =
             true;
       }),
       "PA PA PA PA PE PE PE PE PA PA ",
       {"public_exposure_enabled", "customer_system_access_enabled", "runtime_mutation_enabled",
        "credential_logging_enabled", "source_tree_required"}},
      // Only a record that skipped normalization can miss its declarations.
      {"a record never normalized", BridgeReadiness{}, "FA FA FA FA PA PE PE PE FA PA ",
       {"contract_check_missing", "identity_not_declared", "capabilities_not_declared", "safety_class_not_declared",
        "runtime_admission_not_separate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Value> gates = bridgeGateStates(c.bridge);
    EXPECT_EQ(states(gates), c.gates);
    BridgeVerification v = bridgeReadinessVerificationData(c.bridge);
    EXPECT_EQ(v.blockers, c.blockers);
    // Recounted from the gate list and not taken from v.passed, so that the struct field and the
    // key in the map are both checked against a separate sum.
    int passed = 0;
    for (const Value& g : gates) passed += g.getString("state") == "PASS";
    EXPECT_EQ(v.passed, passed);
    EXPECT_EQ(compact(*v.data.find("passed_gate_count")), std::to_string(passed));
    // The expected value is whatever did not pass. For the record never normalized that is 10 - 2
    // = 8, made up of five FAIL and three PENDING gates.
    EXPECT_EQ(compact(*v.data.find("pending_gate_count")), std::to_string(10 - passed));
    // Follows the blockers and not the gates: the first row expects true with four gates still
    // PENDING.
    EXPECT_EQ(compact(*v.data.find("verified")), c.blockers.empty() ? "true" : "false");
    EXPECT_EQ(compact(*v.data.find("verification_blockers")), compact(Value::strings(c.blockers)));
    EXPECT_EQ(compact(*v.data.find("control_mode_denied")), c.bridge.ControlModeEnabled ? "false" : "true");
  }
}

TEST(BridgeViews, VerificationMapOfABuiltInBridge) {
  // Index 1 is the second built-in bridge; the aggregate test covers the first, so the two full
  // texts come from different records.
  const BridgeVerification v = bridgeReadinessVerificationData(builtIns()[1]);
  EXPECT_EQ(v.data.size(), 39u);
  EXPECT_TRUE(v.data.sortedKeys());
  // The expected text lists keys alphabetically at both levels, so in each gate object the
  // description comes before the gate name and the state, although the code sets it last. The
  // gates themselves keep their list order, because only map keys are sorted.
  EXPECT_EQ(compact(v.data),
            R"({"ai_direct_mutation":false,"approval_packet_required":true,"automatic_admission":false,)"
            R"("bridge_connection_attempted":false,"bridge_id":"vantel-bridge","bridge_runtime_contact":false,)"
            R"("capabilities":["network.interfaces.read","network.observability.snapshot"],)"
            R"("capability_declared":true,"contract_check":true,"control_mode_denied":true,)"
            R"("control_mode_enabled":false,"credential_logging":false,"customer_system_access":false,)"
            R"("display_name":"KEZ Vantel Bridge","evidence_ready":false,)"
            R"("execution_boundary":"no packet capture, no SNMP, no NetFlow, no write action, no public route",)"
            R"("first_safe_mode":"read-only sidecar observability","identity_declared":true,)"
            R"("initial_goal":"observe local network posture through simulator and localhost sidecar evidence",)"
            R"("operator_admission_required":true,"passed_gate_count":6,"pending_gate_count":4,)"
            R"("public_exposure":false,"readiness_state":"CONTRACT_READY","ready_for_real_execution":false,)"
            R"("real_execution_blocked":true,"required_gate_count":10,"required_gates":[)"
            R"({"description":"bridge contract exists before target contact","gate":"contract_check","state":"PASS"},)"
            R"({"description":"bridge identity is declared","gate":"adapter_identity_declaration","state":"PASS"},)"
            R"({"description":"bridge capabilities are declared","gate":"capability_declaration","state":"PASS"},)"
            R"({"description":"bridge safety class is declared","gate":"safety_class_declaration","state":"PASS"},)"
            R"({"description":"read-only simulator must pass before private lab pilot","gate":"read_only_simulator",)"
            R"("state":"PENDING"},{"description":"approval packet is separate from this read-only command",)"
            R"("gate":"dry_run_operator_approval_packet","state":"PENDING"},)"
            R"({"description":"evidence bundle must be frozen before admission","gate":"evidence_freeze",)"
            R"("state":"PENDING"},{"description":"private lab pilot remains future work",)"
            R"("gate":"read_only_private_lab_pilot","state":"PENDING"},)"
            R"({"description":"runtime admission remains separate","gate":"runtime_admission_separate",)"
            R"("state":"PASS"},{"description":"control mode is denied without a separate final GO",)"
            R"("gate":"control_mode_denied","state":"PASS"}],"runtime_admission_separate":true,)"
            R"("runtime_mutation":false,"safety_class":"BRIDGE_READONLY_PRIVATE","safety_class_declared":true,)"
            R"("schema":"kez.beta.bridge_readiness.verify.v1","simulator_passed":false,"simulator_required":true,)"
            R"("source_tree_required":false,"target_system_contact":false,"verification_blockers":[],"verified":true})");
}

TEST(BridgeViews, AggregateKeepsItsBoundaryConstant) {
  std::vector<BridgeReadiness> bridges = builtIns();
  // Adds a sixth bridge that breaks the control mode boundary. Its own summary has to show that,
  // while the top-level flags must not move.
  bridges.push_back(lab([](BridgeReadiness& b) { b.ControlModeEnabled = true; }));
  const Value a = bridgeReadinessAggregate("/root", "/root/workshop/beta-expansion/bridges/x.json", bridges);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_TRUE(a.sortedKeys());
  EXPECT_EQ(compact(*a.find("control_mode_enabled")), "false");
  EXPECT_EQ(compact(*a.find("bridge_count")), "6");
  // The root and the slash after it are cut off, which leaves a relative path.
  EXPECT_EQ(compact(*a.find("source_path")), R"("workshop/beta-expansion/bridges/x.json")");
  const auto& list = a.find("bridges")->items();
  // Stops the test on a wrong size, since list[5] is read further down.
  ASSERT_EQ(list.size(), 6u);
  for (const Value& s : list) {
    EXPECT_EQ(s.size(), 21u);
    EXPECT_TRUE(s.sortedKeys());
  }
  EXPECT_EQ(compact(list[0]),
            R"({"bridge_id":"microsoft-bridge","capabilities":["identity.observe","inventory.read"],)"
            R"("control_mode_enabled":false,"credential_logging":false,"customer_system_access":false,)"
            R"("display_name":"Microsoft Bridge","first_safe_mode":"read-only inventory and identity observation",)"
            R"("operator_admission_required":true,"operator_approval_packet_due":true,"passed_gate_count":6,)"
            R"("public_exposure":false,"readiness_state":"CONTRACT_READY","ready_for_real_execution":false,)"
            R"("required_gate_count":10,"runtime_admission_separate":true,"runtime_mutation":false,)"
            R"("safety_class":"BRIDGE_READONLY_PRIVATE","separate_execution_contract":true,)"
            R"("source_tree_required":false,"verification_blocker_count":0,"verified":true})");
  EXPECT_EQ(compact(*list[5].find("control_mode_enabled")), "true");
  // One blocker, control_mode_enabled, is enough to turn verified to false.
  EXPECT_EQ(compact(*list[5].find("verification_blocker_count")), "1");
  EXPECT_EQ(compact(*list[5].find("verified")), "false");
  // One less than the 6 of a built-in bridge, because the control_mode_denied gate is FAIL here.
  EXPECT_EQ(compact(*list[5].find("passed_gate_count")), "5");
  // The first literal is wrapped in std::string because two plain literals cannot be joined with
  // +. The bridge entries are spliced in from their own compact text, so this comparison pins the
  // keys around them; the entries are checked above.
  EXPECT_EQ(compact(a),
            std::string(R"({"ai_direct_mutation":false,"automatic_admission":false,"bridge_connection_attempted":false,)") +
                R"("bridge_count":6,"bridge_runtime_contact":false,"bridges":[)" + [&] {
                  std::string s;
                  // The comma goes before each entry but the first, as in a JSON array without
                  // spaces.
                  for (std::size_t i = 0; i < list.size(); i++) s += (i ? "," : "") + compact(list[i]);
                  return s;
                }() +
                R"(],"control_mode_enabled":false,"control_mode_separate_go":true,"credential_logging":false,)"
                R"("customer_system_access":false,"operator_admission_required":true,"public_exposure":false,)"
                R"("read_only_private_readiness":true,"readiness_contract_immutable":true,)"
                R"("ready_for_real_execution":false,"required_gate_count":10,"runtime_admission_separate":true,)"
                R"("runtime_mutation":false,"schema":"kez.beta.bridge_readiness.aggregate.v1",)"
                R"("separate_execution_contract":true,"source_path":"workshop/beta-expansion/bridges/x.json",)"
                R"("source_tree_required":false,"status":"PASS","target_system_contact":false})");
}

}  // namespace
}  // namespace kezcli

/*
 * Checks the five planning views on records and verification maps that come from the readiness
 * code itself, not from hand-written JSON. The helpers form a chain: bridge makes a record,
 * verification turns it into the map, a view takes both, and at reads single keys back as compact
 * JSON text. The tests share no mutable state and can run in any order. Between them they cover
 * copying, the recomputed gates, switches forced to false, call lists by id and the nested
 * approval packet.
 */
#include "internal/kezcli/bridge_planning.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/kezcli/bridge_views.h"

namespace kezcli {
namespace {

using jsonx::Value;

// Without indent and final newline a whole value becomes one line, which can be compared with a
// literal.
std::string compact(const Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

// Picks the built-in record with this id; an unknown id such as lab gives a record with just the
// id, filled in by normalization. The set callback runs last, so normalization cannot overwrite
// what it changes.
BridgeReadiness bridge(const std::string& id, const std::function<void(BridgeReadiness&)>& set = nullptr) {
  std::vector<BridgeReadiness> all = normalizeBridgeReadiness(defaultBridgeReadiness("src"), "src");
  BridgeReadiness b;
  for (const auto& x : all)
    if (x.BridgeID == id) b = x;
  // An empty id means the search found nothing, since each built-in record has one.
  if (b.BridgeID.empty()) {
    b.BridgeID = id;
    b = normalizeBridgeReadiness({b}, "src")[0];
  }
  if (set) set(b);
  return b;
}

// The views do not set source_path or bridge_count, so the copy test can use these two keys to see
// that foreign entries come through.
Value verification(const BridgeReadiness& b) {
  Value v = bridgeReadinessVerificationData(b).data;
  v.set("source_path", "workshop/beta-expansion/bridges/BRIDGE_WIRING_BACKLOG.md");
  v.set("bridge_count", 5);
  return v;
}

// The bare text for a missing key cannot be confused with a value: an encoded string carries
// quotes, and a JSON null encodes as null.
std::string at(const Value& v, const char* key) {
  const Value* x = v.find(key);
  return x ? compact(*x) : "<absent>";
}

using View = Value (*)(const Value&, const BridgeReadiness&);

// The name labels failures and also singles out the conformance row in the copy test. A new view
// needs a row in kViews to be covered by that test.
struct NamedView {
  const char* name;
  View view;
  const char* schema;
};

const NamedView kViews[] = {
    {"simulation", bridgeSimulationPlanData, "kez.beta.bridge_simulation.plan.v1"},
    {"conformance", bridgeConformanceData, "kez.beta.bridge_conformance.simulator.v1"},
    {"evidence", bridgeEvidencePlanData, "kez.beta.bridge_evidence.plan.v1"},
    {"approval", bridgeApprovalRequestData, "kez.beta.bridge_approval_request.draft.v1"},
    {"pilot", bridgePrivateLabPilotPacketData, "kez.beta.bridge_private_lab_pilot.packet.v1"},
};

// Every view copies the verification map and keeps what it does not replace; the map and the
// record stay as they were.
TEST(BridgePlanning, ViewsCopyTheVerificationMap) {
  const BridgeReadiness b = bridge("microsoft-bridge");
  const Value v = verification(b);
  const std::string before = compact(v);
  for (const auto& nv : kViews) {
    SCOPED_TRACE(nv.name);
    const Value d = nv.view(v, b);
    EXPECT_TRUE(d.sortedKeys());
    EXPECT_EQ(d.getString("schema"), nv.schema);
    EXPECT_EQ(d.getString("bridge_id"), "microsoft-bridge");
    for (const char* key : {"source_path", "bridge_count", "verification_blockers", "verified", "initial_goal"})
      EXPECT_EQ(at(d, key), at(v, key)) << key;
    // Conformance sets these four keys from its own judgement of the gates, so only the other
    // views have to match the map here.
    if (std::string(nv.name) != "conformance") {
      for (const char* key : {"required_gates", "passed_gate_count", "pending_gate_count", "simulator_passed"})
        EXPECT_EQ(at(d, key), at(v, key)) << key;
    }
  }
  // Checked after all the views have run on the same map and record, so a change made by one of
  // them would show up here.
  EXPECT_EQ(compact(v), before);
  EXPECT_FALSE(b.SimulatorPassed);
}

// The built-in record does not have its simulator passed, so the PASS at index 4 comes from the
// view's own copy of the record. The 7 passed and 3 pending gates add up to the 10 required, and
// the index also pins the gate's place in the list.
TEST(BridgePlanning, ConformanceJudgesAPassedSimulator) {
  const BridgeReadiness b = bridge("vantel-bridge");
  const Value d = bridgeConformanceData(verification(b), b);
  EXPECT_EQ(at(d, "simulator_passed"), "true");
  EXPECT_EQ(at(d, "passed_gate_count"), "7");
  EXPECT_EQ(at(d, "pending_gate_count"), "3");
  EXPECT_EQ(at(d, "required_gate_count"), "10");
  EXPECT_EQ(compact(d.find("required_gates")->items()[4]),
            R"({"description":"read-only simulator must pass before private lab pilot","gate":"read_only_simulator","state":"PASS"})");
  EXPECT_EQ(at(d, "verified"), "true");
  EXPECT_EQ(at(d, "future_approval_required"), R"("OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ")");
  EXPECT_EQ(at(d, "next_gate"), R"("bridge evidence-freeze")");
}

// Switches that the views state as false whatever the record says, beside the copied blockers.
TEST(BridgePlanning, OverridingFalseKeysBesideTheCopiedBlockers) {
  const BridgeReadiness b = bridge("lab", [](BridgeReadiness& r) {
    r.RuntimeMutation = r.PublicExposure = r.CustomerSystemAccess = true;
  });
  const Value v = verification(b);
  struct Case {
    View view;
    const char* name;
    std::vector<const char*> falseKeys;
  };
  // Each row names only switches that its view sets itself; the evidence view, for example, sets
  // runtime_mutation but not public_exposure.
  const std::vector<Case> cases = {
      {bridgeConformanceData, "conformance", {"runtime_mutation", "public_exposure"}},
      {bridgeEvidencePlanData, "evidence", {"runtime_mutation"}},
      {bridgePrivateLabPilotPacketData, "pilot", {"runtime_mutation", "public_exposure", "customer_system_access"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value d = c.view(v, b);
    for (const char* key : c.falseKeys) EXPECT_EQ(at(d, key), "false") << key;
    // The views replace the switches but not the verdict, which is copied along with its reasons.
    // The order of the blockers is part of the expected text and differs from the order in which
    // the record's switches are assigned above.
    EXPECT_EQ(at(d, "verified"), "false");
    EXPECT_EQ(at(d, "verification_blockers"),
              R"(["public_exposure_enabled","customer_system_access_enabled","runtime_mutation_enabled"])");
  }
  EXPECT_EQ(at(v, "runtime_mutation"), "true");
}

// The sizes tell replacing from adding: blocked is 9 common calls plus 0 or 3 of the bridge's own,
// so 9 or 12, and it ends in control_mode where nothing was added. Vantel-Bridge shows that letter
// case matters, and lab stands for an id without a row.
TEST(BridgePlanning, PilotPacketCallsByID) {
  struct Case {
    std::string id;
    bool selected;
    std::size_t allowed, blocked;
    std::string firstAllowed, lastBlocked;
  };
  const std::vector<Case> cases = {
      {"vantel-bridge", true, 5, 9, "GET /vantl/health", "control_mode"},
      {"cisco-bridge", false, 3, 12, "GET device inventory", "credential_show"},
      {"microsoft-bridge", false, 3, 12, "GET identity inventory", "user_write"},
      {"kez-tesk-api-bridge", false, 4, 12, "GET /v1/health", "public_kml_publish"},
      {"quantum-evolution-bridge", false, 4, 12, "GET /health", "model_mutation"},
      {"Vantel-Bridge", false, 4, 9, "GET /health", "control_mode"},
      {"lab", false, 4, 9, "GET /health", "control_mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const BridgeReadiness b = bridge(c.id);
    const Value d = bridgePrivateLabPilotPacketData(verification(b), b);
    EXPECT_EQ(at(d, "selected_for_first_pilot"), c.selected ? "true" : "false");
    const auto& allowed = d.find("allowed_read_only_calls")->items();
    const auto& blocked = d.find("blocked_calls")->items();
    // ASSERT leaves the test on a wrong size, so front and back below are not called on an empty
    // list.
    ASSERT_EQ(allowed.size(), c.allowed);
    ASSERT_EQ(blocked.size(), c.blocked);
    EXPECT_EQ(allowed.front().asString(), c.firstAllowed);
    EXPECT_EQ(blocked.front().asString(), "POST /vantl/*");
    EXPECT_EQ(blocked.back().asString(), c.lastBlocked);
  }
}

// Compares the packet as one text, so an added, missing or renamed key fails the test. The
// expected keys are in sorted order, not in the order the view sets them.
TEST(BridgePlanning, ApprovalPacket) {
  const BridgeReadiness b = bridge("cisco-bridge");
  const Value d = bridgeApprovalRequestData(verification(b), b);
  EXPECT_EQ(at(d, "approval_packet"),
            R"({"bridge_id":"cisco-bridge","control_mode_allowed":false,"display_name":"Cisco Bridge",)"
            R"("evidence_freeze_required":true,"executable_now":false,"monitoring_required":true,)"
            R"("operator_review_required":true,"quorum_required":false,"requested_action":"read_only_private_lab_pilot",)"
            R"("requested_safety_class":"BRIDGE_READONLY_PRIVATE","rollback_plan_required":true})");
  EXPECT_EQ(at(d, "approval_request_state"), R"("DRAFT_NOT_EXECUTABLE")");
}

}  // namespace
}  // namespace kezcli

/*
 * Turns a bridge readiness record into the maps shown for it, and a list of records into one
 * aggregate. The gate list and the blocker list are each worked out from the record alone; the
 * verification map joins both, the summary runs the verification and keeps a shorter set of keys,
 * and the aggregate holds one summary per bridge. Gates and blockers answer different questions: a
 * PENDING gate adds no blocker, so a bridge can be verified while gates are still open. The
 * functions share no state, and each takes its input by const reference or view.
 */
#include "internal/kezcli/bridge_views.h"

#include "internal/kezcli/evidence_files.h"

namespace kezcli {

namespace {

using jsonx::Value;

Value gate(const char* name, const char* state, const char* description) {
  Value g = Value::map();
  g.set("gate", name);
  g.set("state", state);
  g.set("description", description);
  return g;
}

// The caller picks the word for an unmet gate: FAIL for a missing declaration or a crossed
// boundary, PENDING for a step that may still be completed.
const char* passOr(bool pass, const char* otherwise) { return pass ? "PASS" : otherwise; }

// Compares with the exact word passOr returns, so PENDING and FAIL are both left out of the count.
int passedGates(const std::vector<Value>& gates) {
  int n = 0;
  for (const Value& g : gates)
    if (g.getString("state") == "PASS") n++;
  return n;
}

}  // namespace

// Two gates are fixed at PENDING, the approval packet and the private lab pilot, so at most 8 of
// the 10 can pass. The simulator gate also passes when no simulator is required. The number of
// entries has to stay equal to kBridgeGateCount, which the summary and the aggregate report
// without counting this list.
std::vector<Value> bridgeGateStates(const BridgeReadiness& b) {
  return {
      gate("contract_check", passOr(b.ContractCheck, "FAIL"), "bridge contract exists before target contact"),
      gate("adapter_identity_declaration", passOr(b.IdentityDeclared, "FAIL"), "bridge identity is declared"),
      gate("capability_declaration", passOr(b.CapabilityDeclared, "FAIL"), "bridge capabilities are declared"),
      gate("safety_class_declaration", passOr(b.SafetyClassDeclared, "FAIL"), "bridge safety class is declared"),
      gate("read_only_simulator", passOr(!b.SimulatorRequired || b.SimulatorPassed, "PENDING"),
           "read-only simulator must pass before private lab pilot"),
      gate("dry_run_operator_approval_packet", "PENDING", "approval packet is separate from this read-only command"),
      gate("evidence_freeze", passOr(b.EvidenceReady, "PENDING"), "evidence bundle must be frozen before admission"),
      gate("read_only_private_lab_pilot", "PENDING", "private lab pilot remains future work"),
      gate("runtime_admission_separate", passOr(b.RuntimeAdmissionSeparate, "FAIL"), "runtime admission remains separate"),
      gate("control_mode_denied", passOr(!b.ControlModeEnabled, "FAIL"),
           "control mode is denied without a separate final GO"),
  };
}

std::vector<std::string> bridgeVerificationBlockers(const BridgeReadiness& b) {
  // Each condition is written so that true means blocked: declarations are negated, switches are
  // taken as they are. The last five switches have no gate of their own, so they make a bridge
  // unverified without changing its passed count.
  const std::pair<bool, const char*> checks[] = {
      {!b.ContractCheck, "contract_check_missing"},
      {!b.IdentityDeclared, "identity_not_declared"},
      {!b.CapabilityDeclared, "capabilities_not_declared"},
      {!b.SafetyClassDeclared, "safety_class_not_declared"},
      {!b.RuntimeAdmissionSeparate, "runtime_admission_not_separate"},
      {b.ControlModeEnabled, "control_mode_enabled"},
      {b.PublicExposure, "public_exposure_enabled"},
      {b.CustomerSystemAccess, "customer_system_access_enabled"},
      {b.RuntimeMutation, "runtime_mutation_enabled"},
      {b.CredentialLogging, "credential_logging_enabled"},
      {b.SourceTreeRequired, "source_tree_required"},
  };
  std::vector<std::string> out;
  // Table order is output order, since nothing is sorted afterwards.
  for (const auto& [holds, word] : checks)
    if (holds) out.push_back(word);
  return out;
}

BridgeVerification bridgeReadinessVerificationData(const BridgeReadiness& b) {
  BridgeVerification v;
  std::vector<Value> gates = bridgeGateStates(b);
  // Counted before the loop further down moves the gate maps into the output list; after that
  // their state can no longer be relied on.
  v.passed = passedGates(gates);
  v.blockers = bridgeVerificationBlockers(b);
  const int total = static_cast<int>(gates.size());

  Value d = Value::map();
  d.set("schema", "kez.beta.bridge_readiness.verify.v1");
  d.set("bridge_id", b.BridgeID);
  d.set("display_name", b.DisplayName);
  d.set("first_safe_mode", b.FirstSafeMode);
  d.set("initial_goal", b.InitialGoal);
  d.set("execution_boundary", b.ExecutionBoundary);
  d.set("safety_class", b.SafetyClass);
  d.set("readiness_state", b.ReadinessState);
  d.set("capabilities", Value::strings(b.Capabilities));
  d.set("contract_check", b.ContractCheck);
  d.set("identity_declared", b.IdentityDeclared);
  d.set("capability_declared", b.CapabilityDeclared);
  d.set("safety_class_declared", b.SafetyClassDeclared);
  d.set("simulator_required", b.SimulatorRequired);
  d.set("simulator_passed", b.SimulatorPassed);
  d.set("evidence_ready", b.EvidenceReady);
  d.set("runtime_admission_separate", b.RuntimeAdmissionSeparate);
  d.set("control_mode_enabled", b.ControlModeEnabled);
  // Derived from the same switch as control_mode_enabled, so the two keys are opposites by
  // construction.
  d.set("control_mode_denied", !b.ControlModeEnabled);
  d.set("public_exposure", b.PublicExposure);
  d.set("customer_system_access", b.CustomerSystemAccess);
  d.set("runtime_mutation", b.RuntimeMutation);
  d.set("credential_logging", b.CredentialLogging);
  d.set("source_tree_required", b.SourceTreeRequired);
  // From here to real_execution_blocked the values are constants that no field of the record can
  // change. Even a bridge without blockers is reported as not ready for real execution.
  d.set("target_system_contact", false);
  d.set("bridge_runtime_contact", false);
  d.set("bridge_connection_attempted", false);
  d.set("automatic_admission", false);
  d.set("ai_direct_mutation", false);
  d.set("operator_admission_required", true);
  d.set("approval_packet_required", true);
  d.set("ready_for_real_execution", false);
  d.set("real_execution_blocked", true);
  // Rests on the blockers alone. A built-in bridge has four PENDING gates and is still verified.
  d.set("verified", v.blockers.empty());
  d.set("required_gate_count", total);
  d.set("passed_gate_count", v.passed);
  // Covers each gate that did not pass, FAIL as well as PENDING. With only control mode switched
  // on, 5 gates pass, 4 are PENDING and 1 is FAIL, which gives 10 - 5 = 5.
  d.set("pending_gate_count", total - v.passed);
  Value list = Value::array();
  for (Value& g : gates) list.push(std::move(g));
  d.set("required_gates", std::move(list));
  d.set("verification_blockers", Value::strings(v.blockers));
  v.data = std::move(d);
  return v;
}

Value bridgeReadinessSummary(const BridgeReadiness& b) {
  const BridgeVerification v = bridgeReadinessVerificationData(b);
  // Points into v.data, so v has to stay alive until the value is read below. An absent key would
  // be shown as false, never as ready.
  const Value* ready = v.data.find("ready_for_real_execution");
  Value s = Value::map();
  s.set("bridge_id", b.BridgeID);
  s.set("display_name", b.DisplayName);
  s.set("safety_class", b.SafetyClass);
  s.set("readiness_state", b.ReadinessState);
  s.set("first_safe_mode", b.FirstSafeMode);
  s.set("capabilities", Value::strings(b.Capabilities));
  s.set("verified", v.blockers.empty());
  s.set("passed_gate_count", v.passed);
  // Taken from the constant, while the verification map reports the real size of the gate list; a
  // new gate needs both changed to keep the two views equal.
  s.set("required_gate_count", kBridgeGateCount);
  s.set("ready_for_real_execution", ready != nullptr && ready->asBool());
  s.set("runtime_admission_separate", b.RuntimeAdmissionSeparate);
  s.set("control_mode_enabled", b.ControlModeEnabled);
  s.set("public_exposure", b.PublicExposure);
  s.set("customer_system_access", b.CustomerSystemAccess);
  s.set("runtime_mutation", b.RuntimeMutation);
  s.set("source_tree_required", b.SourceTreeRequired);
  s.set("credential_logging", b.CredentialLogging);
  s.set("verification_blocker_count", static_cast<int>(v.blockers.size()));
  s.set("separate_execution_contract", true);
  s.set("operator_admission_required", true);
  s.set("operator_approval_packet_due", true);
  return s;
}

// Apart from the source path, the bridge count and the list, the values are constants and are not
// gathered from the bridges. A bridge with control mode on shows true in its own summary, while
// the top-level control_mode_enabled stays false.
Value bridgeReadinessAggregate(std::string_view root, std::string_view sourcePath,
                               const std::vector<BridgeReadiness>& bridges) {
  Value list = Value::array();
  for (const BridgeReadiness& b : bridges) list.push(bridgeReadinessSummary(b));
  Value a = Value::map();
  a.set("schema", "kez.beta.bridge_readiness.aggregate.v1");
  a.set("status", "PASS");
  a.set("source_path", slashRel(root, sourcePath));
  a.set("bridge_count", static_cast<long long>(bridges.size()));
  a.set("bridges", std::move(list));
  a.set("control_mode_enabled", false);
  a.set("ready_for_real_execution", false);
  a.set("runtime_admission_separate", true);
  a.set("public_exposure", false);
  a.set("customer_system_access", false);
  a.set("runtime_mutation", false);
  a.set("source_tree_required", false);
  a.set("credential_logging", false);
  a.set("operator_admission_required", true);
  a.set("automatic_admission", false);
  a.set("read_only_private_readiness", true);
  a.set("required_gate_count", kBridgeGateCount);
  a.set("separate_execution_contract", true);
  a.set("control_mode_separate_go", true);
  a.set("ai_direct_mutation", false);
  a.set("target_system_contact", false);
  a.set("bridge_runtime_contact", false);
  a.set("bridge_connection_attempted", false);
  a.set("readiness_contract_immutable", true);
  return a;
}

}  // namespace kezcli

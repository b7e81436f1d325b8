/*
 * Builds the JSON views that describe the later stages of a bridge: simulation, conformance,
 * evidence freeze, approval request and private lab pilot. The caller passes a verification map
 * and a bridge record, and gets back a new map that it owns. A key that a view does not set keeps
 * its verification value. What a view does set is fixed text and flags, apart from a few fields of
 * the record, the gate results that conformance works out and the pilot's call lists, which are
 * chosen by bridge id. No view reads another's result, so they can be built in any order.
 */
#include "internal/kezcli/bridge_planning.h"

#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/result.h"

namespace kezcli {

namespace {

using jsonx::Value;
using Strings = std::vector<std::string>;

// Writes one bool under several keys. A value already in the copied map under the same key is
// replaced, so a runtime_mutation of true becomes false where a view lists that key with false.
void setAll(Value& v, std::initializer_list<const char*> keys, bool value) {
  for (const char* k : keys) v.set(k, value);
}

// One row of the call table. The two lists are used differently: allowed replaces the general read
// calls, while blocked is only added to the common ones, so a row cannot shorten the common list.
struct PilotCalls {
  const char* id;
  Strings allowed;
  Strings blocked;  // added after the common blocked calls
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid; the language makes that construction happen once even with several threads. A row
// with an empty blocked list, such as vantel-bridge, ends up with just the nine common blocked
// calls.
const std::vector<PilotCalls>& pilotCalls() {
  static const std::vector<PilotCalls> kCalls = {
      {"vantel-bridge",
       {"GET /vantl/health", "GET /vantl/interfaces", "GET /vantl/audit/events", "GET /vantl/envelopes",
        "GET /vantl/metrics"},
       {}},
      {"microsoft-bridge",
       {"GET identity inventory", "GET device inventory", "GET policy read model"},
       {"tenant_write", "policy_write", "user_write"}},
      {"cisco-bridge",
       {"GET device inventory", "GET interface inventory", "GET topology snapshot"},
       {"config_write", "interface_shutdown", "credential_show"}},
      {"kez-tesk-api-bridge",
       {"GET /v1/health", "GET /v1/assets", "GET /v1/topology", "GET /v1/network-link.kml"},
       {"uncontrolled_discovery", "asset_auto_admission", "public_kml_publish"}},
      {"quantum-evolution-bridge",
       {"GET /health", "GET /status", "GET /capabilities", "GET /evidence"},
       {"authority_escalation", "real_target_execution", "model_mutation"}},
  };
  return kCalls;
}

}  // namespace

// Starts from general lists and adjusts them when the id matches a row. An id without a row,
// including one that differs only in letter case, is not an error: it keeps the four general reads
// and the nine common blocked calls. For cisco-bridge the result is 3 allowed calls and 9 + 3 = 12
// blocked ones.
BridgeCallLists bridgeCallLists(std::string_view bridgeID) {
  BridgeCallLists out;
  out.allowed = {"GET /health", "GET /status", "GET /capabilities", "GET /evidence"};
  out.blocked = {"POST /vantl/*",  "PUT /vantl/*", "DELETE /vantl/*",   "packet_capture", "snmp_poll",
                 "netflow_ingest", "public_route", "credential_export", "control_mode"};
  for (const PilotCalls& c : pilotCalls())
    if (bridgeID == c.id) {
      // This replaces the general reads instead of adding to them, so GET /health and the rest are
      // gone unless the row names them again, as the quantum-evolution-bridge row does.
      out.allowed = c.allowed;
      out.blocked.insert(out.blocked.end(), c.blocked.begin(), c.blocked.end());
      break;
    }
  return out;
}

// The record's id goes under simulated_bridge_id. The gate list, the gate counts and
// simulator_passed stay as the verification map had them, since only the conformance view judges
// the gates anew. The findings are fixed texts and do not depend on the record.
Value bridgeSimulationPlanData(const Value& verification, const BridgeReadiness& b) {
  Value d = copyData(verification);
  d.set("schema", "kez.beta.bridge_simulation.plan.v1");
  d.set("simulation_mode", "read-only-offline");
  d.set("simulation_scope", "contract-and-denial-paths-only");
  d.set("simulated_bridge_id", b.BridgeID);
  setAll(d, {"target_system_contact", "bridge_runtime_contact", "credential_use", "network_probe"}, false);
  setAll(d, {"write_methods_tested_as_denied", "control_mode_tested_as_denied", "no_secret_logging_check"}, true);
  d.set("ready_for_private_lab_pilot", false);
  d.set("private_lab_pilot_blocked", true);
  d.set("simulation_findings", Value::strings({"contract_declared", "identity_declared", "capabilities_declared",
                                                "safety_class_declared", "control_mode_denied",
                                                "real_target_contact_blocked"}));
  d.set("next_gate", "bridge evidence freeze and approval request");
  return d;
}

// Restates the gates as they stand with a passed simulator. The counts are worked out from the
// same list that is stored beside them, so they agree with it: for vantel-bridge the list has 10
// gates, 7 of them in state PASS, which leaves 3 pending. The pilot stays blocked whatever the
// counts say.
Value bridgeConformanceData(const Value& verification, const BridgeReadiness& b) {
  Value d = copyData(verification);
  d.set("schema", "kez.beta.bridge_conformance.simulator.v1");
  d.set("conformance_mode", "simulator-only");
  d.set("bridge_id", b.BridgeID);
  d.set("display_name", b.DisplayName);
  setAll(d, {"simulator_required", "simulator_passed"}, true);
  setAll(d,
         {"contract_conformance_passed", "read_only_contract_passed", "capability_allowlist_passed",
          "safety_class_passed", "denial_paths_passed", "control_mode_denial_passed", "write_method_denial_passed",
          "secret_logging_denial_passed"},
         true);
  setAll(d,
         {"target_system_contact", "bridge_runtime_contact", "network_probe", "credential_use", "runtime_mutation",
          "public_exposure", "automatic_admission"},
         false);
  // The flag is raised on a copy because the record belongs to the caller. If the gates were
  // judged on b itself, the simulator gate could be pending while this map says simulator_passed
  // is true.
  BridgeReadiness simulated = b;
  simulated.SimulatorPassed = true;
  Value gates = Value::array();
  int passed = 0;
  for (Value& g : bridgeGateStates(simulated)) {
    // The state is read before the gate is moved into the array, as g may not hold it afterwards.
    // A state other than PASS counts as pending.
    if (g.getString("state") == "PASS") passed++;
    gates.push(std::move(g));
  }
  // Taken before gates is moved into the map, since a moved-from array cannot be relied on for its
  // size.
  const int total = static_cast<int>(gates.size());
  d.set("required_gates", std::move(gates));
  d.set("required_gate_count", total);
  d.set("passed_gate_count", passed);
  d.set("pending_gate_count", total - passed);
  d.set("ready_for_private_lab_pilot", false);
  d.set("private_lab_pilot_blocked", true);
  d.set("future_approval_required", kBridgePilotPhrase);
  d.set("passed_checks", Value::strings({"contract_loaded", "identity_declared", "capabilities_declared",
                                         "safety_class_declared", "simulator_only", "control_mode_denial",
                                         "write_method_denial", "secret_logging_denial", "target_contact_denial",
                                         "runtime_admission_separate"}));
  d.set("blocked_checks", Value::strings({"private_lab_pilot_not_authorized", "real_target_contact_not_authorized",
                                          "runtime_admission_not_authorized"}));
  d.set("next_gate", "bridge evidence-freeze");
  return d;
}

// Describes a freeze that is still to come: required is true, performed is false, and the evidence
// items are names only, with no file opened or hashed here. It sets fewer switches than
// conformance does; public_exposure, for one, is left to the copy.
Value bridgeEvidencePlanData(const Value& verification, const BridgeReadiness& b) {
  Value d = copyData(verification);
  d.set("schema", "kez.beta.bridge_evidence.plan.v1");
  d.set("evidence_mode", "planned-local-freeze");
  d.set("evidence_freeze_required", true);
  d.set("evidence_freeze_performed", false);
  setAll(d, {"target_system_contact", "runtime_mutation"}, false);
  d.set("evidence_items", Value::strings({"bridge-readiness.json", "bridge list output", "bridge inspect output",
                                          "bridge verify output", "bridge simulate output",
                                          "bridge conformance output", "operator approval draft", "connection-log",
                                          "SHA256SUMS.txt"}));
  d.set("evidence_closeout_required_before_private_lab_pilot", true);
  d.set("source_bridge_id", b.BridgeID);
  return d;
}

// The result has two levels: keys set over the copied map, and a nested approval_packet that holds
// only what is set here. executable_now stands at both levels, so a change to one has to be made
// to the other as well.
Value bridgeApprovalRequestData(const Value& verification, const BridgeReadiness& b) {
  Value d = copyData(verification);
  d.set("schema", "kez.beta.bridge_approval_request.draft.v1");
  d.set("approval_request_state", "DRAFT_NOT_EXECUTABLE");
  d.set("required_future_approval", kBridgePilotPhrase);
  setAll(d, {"executable_now", "target_system_contact", "bridge_control_mode", "runtime_admission", "automatic_admission"},
         false);
  d.set("approval_scope", "future read-only private lab pilot only");
  d.set("explicitly_excluded", Value::strings({"bridge control-mode", "public exposure", "customer system access",
                                               "runtime mutation", "AI direct mutation", "automatic admission"}));
  // A new map, not a copy, so no verification key reaches the packet. It encodes with sorted keys,
  // and the order of these calls does not show in the output.
  Value packet = Value::map();
  packet.set("bridge_id", b.BridgeID);
  packet.set("display_name", b.DisplayName);
  packet.set("requested_action", "read_only_private_lab_pilot");
  packet.set("requested_safety_class", b.SafetyClass);
  packet.set("operator_review_required", true);
  packet.set("quorum_required", false);
  packet.set("rollback_plan_required", true);
  packet.set("evidence_freeze_required", true);
  packet.set("monitoring_required", true);
  packet.set("control_mode_allowed", false);
  packet.set("executable_now", false);
  d.set("approval_packet", std::move(packet));
  return d;
}

// The record decides only the id, the display name, the first-pilot mark and the two call lists;
// the plans, evidence names and stop conditions are the same for every bridge. The copied
// verification_blockers are kept, so a blocker can stand beside a switch that this view states as
// false.
Value bridgePrivateLabPilotPacketData(const Value& verification, const BridgeReadiness& b) {
  Value d = copyData(verification);
  d.set("schema", "kez.beta.bridge_private_lab_pilot.packet.v1");
  d.set("approval_request_state", "DRAFT_NOT_EXECUTABLE");
  d.set("required_future_approval", kBridgePilotPhrase);
  d.set("bridge_id", b.BridgeID);
  d.set("display_name", b.DisplayName);
  d.set("pilot_mode", "read-only-private-lab");
  // Compares the exact id, as the call table does: Vantel-Bridge gives false here and also gets
  // the general call lists.
  d.set("selected_for_first_pilot", b.BridgeID == "vantel-bridge");
  setAll(d, {"target_scope_required", "credential_ref_required"}, true);
  setAll(d,
         {"credential_secret_material_allowed", "executable_now", "target_system_contact", "bridge_runtime_contact",
          "runtime_mutation", "public_exposure", "bridge_control_mode", "ai_direct_mutation", "customer_system_access",
          "automatic_admission", "private_lab_pilot_authorized"},
         false);
  d.set("operator_packet_sections",
        Value::strings({"target_scope", "credential_refs", "read_only_call_plan", "blocked_call_plan", "rollback_plan",
                        "monitoring_plan", "post_run_evidence", "go_no_go_decision"}));
  const BridgeCallLists calls = bridgeCallLists(b.BridgeID);
  d.set("allowed_read_only_calls", Value::strings(calls.allowed));
  d.set("blocked_calls", Value::strings(calls.blocked));
  d.set("rollback_plan", Value::strings({"disable_bridge_runtime", "revoke_or_suspend_credential_ref",
                                         "restore_previous_bridge_config", "remove_target_scope_binding",
                                         "rerun_bridge_conformance", "freeze_rollback_evidence"}));
  d.set("monitoring_plan", Value::strings({"capture_runtime_sha_before_after", "capture_service_health_before_after",
                                           "capture_mtls_probe_before_after", "capture_no_cert_denial_before_after",
                                           "capture_mutation_denial_before_after", "capture_bridge_audit_events",
                                           "capture_secret_redaction_scan"}));
  d.set("post_run_evidence_required",
        Value::strings({"BRIDGE_PRIVATE_LAB_PILOT_REPORT.md", "BRIDGE_PRIVATE_LAB_PILOT_RAW.log",
                        "connection-log-bridge-private-lab-pilot.tsv", "operator-approval.json", "target-scope.json",
                        "credential-ref-inventory.json", "SHA256SUMS.txt"}));
  d.set("stop_conditions", Value::strings({"unexpected_write_attempt", "unexpected_external_route",
                                           "credential_material_logged", "runtime_sha_drift",
                                           "mtls_or_denial_path_drift", "unknown_peer_or_target"}));
  d.set("next_gate", "operator signs private lab pilot packet and supplies explicit target scope");
  return d;
}

}  // namespace kezcli

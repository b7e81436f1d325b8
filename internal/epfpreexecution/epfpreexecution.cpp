/*
 * Builds the records that describe readiness before execution, checks them and reports on them.
 * AdapterReadiness derives one record from each adapter contract, while ApprovalPackets and
 * FinalGate supply fixed ones; together they fill a Records value. Validate reads that value and
 * returns findings, and Status runs Validate and puts the verdict, the counts and the records
 * themselves into one map. Nothing here changes the records it is given, and no state is kept
 * between calls.
 */
#include "internal/epfpreexecution/epfpreexecution.h"

#include <algorithm>

namespace epfpreexecution {

namespace {

using jsonx::Value;

// Fills in what the packets have in common, so they differ only in id and scope. Both execution
// flags keep their false defaults, and both plan lists are filled because Validate reports a
// packet that lacks either.
ApprovalPacket packet(const char* id, const char* scope) {
  ApprovalPacket p;
  p.ID = id;
  p.Status = "DRAFT_OPERATOR_REVIEW";
  p.Scope = scope;
  p.RequiredFuturePhrase = kRequiredFuturePhrase;
  p.RequiredEvidence = {"epf_extension_gate_pass", "target_manifest",  "policy_simulation_result",
                        "adapter_readiness_record", "rollback_plan",    "monitoring_plan",
                        "post_execution_freeze_plan"};
  p.RollbackSteps = {"restore prior policy/export snapshot", "disable staged adapter action",
                     "collect post-rollback evidence", "rerun EPF verifier"};
  p.MonitoringPlan = {"watch boundary flags", "watch adapter error rate", "watch policy-deny anomalies",
                      "freeze post-action evidence before closeout"};
  return p;
}

}  // namespace

Value AdapterReadinessRecord::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("adapter_id", AdapterID);
  v.set("platform", Platform);
  v.set("status", Status);
  v.set("can_execute", CanExecute);
  v.set("live_target_contact", LiveTargetContact);
  v.set("runtime_mutation", RuntimeMutation);
  // An empty list is written as null, so the key is present in either case.
  v.set("required_evidence", Value::stringsOrNull(RequiredEvidence));
  v.set("next_action", NextAction);
  return v;
}

Value ApprovalPacket::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("status", Status);
  v.set("scope", Scope);
  v.set("execution_authorized", ExecutionAuthorized);
  v.set("can_execute", CanExecute);
  v.set("required_future_phrase", RequiredFuturePhrase);
  v.set("required_evidence", Value::stringsOrNull(RequiredEvidence));
  v.set("rollback_steps", Value::stringsOrNull(RollbackSteps));
  v.set("monitoring_plan", Value::stringsOrNull(MonitoringPlan));
  return v;
}

Value FinalGateRecord::toJSON() const {
  Value v = Value::object();
  v.set("id", ID);
  v.set("status", Status);
  v.set("frontier", Frontier);
  v.set("can_execute", CanExecute);
  v.set("live_enforcement_enabled", LiveEnforcementEnabled);
  v.set("separate_execution_contract_required", SeparateExecutionContractRequired);
  v.set("required_future_phrase", RequiredFuturePhrase);
  v.set("open_blockers", Value::stringsOrNull(OpenBlockers));
  return v;
}

// Takes each adapter's evidence and adds four items: a built-in adapter with 4 entries gives a
// record with 8. The three boundary flags are left at false, which Validate insists on.
std::vector<AdapterReadinessRecord> AdapterReadiness(const std::vector<epfextension::AdapterContract>& adapters) {
  std::vector<AdapterReadinessRecord> out;
  for (const auto& a : adapters) {
    AdapterReadinessRecord r;
    r.ID = "ready-" + a.ID;
    r.AdapterID = a.ID;
    r.Platform = a.Platform;
    r.Status = "READY_DRY_RUN_ONLY";
    r.RequiredEvidence = a.RequiredEvidence;  // a copy: the adapter's list is not extended
    // These are added after the copied entries, so the adapter's own order is kept at the front of
    // the list.
    for (const char* word : {"target_manifest", "rollback_plan", "monitoring_plan", "final_operator_phrase"})
      r.RequiredEvidence.push_back(word);
    r.NextAction = "prepare draft operator approval packet; do not execute";
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ApprovalPacket> ApprovalPackets() {
  return {
      packet("packet-windows-mdm-controlled-v1", "windows MDM endpoint profile proposal"),
      packet("packet-linux-service-controlled-v1", "linux service/firewall hardening proposal"),
      packet("packet-solaris-smf-controlled-v1", "solaris SMF/RBAC/ZFS proposal"),
      packet("packet-iam-mdm-controlled-v1", "IAM/MDM identity governance proposal"),
      packet("packet-security-tool-controlled-v1", "security-tool official API proposal"),
  };
}

FinalGateRecord FinalGate() {
  FinalGateRecord g;
  g.ID = "gate-epf-real-execution-final-pre-go-v1";
  g.Status = "BLOCKED_BEFORE_REAL_EXECUTION";
  g.Frontier = "ONE_STEP_BEFORE_REAL_EXECUTION";
  // The field defaults to false and Validate reports a gate where it is false, so leaving this out
  // would turn the built-in status into FAIL.
  g.SeparateExecutionContractRequired = true;
  g.RequiredFuturePhrase = kRequiredFuturePhrase;
  g.OpenBlockers = {"separate_real_execution_contract_required", "operator_future_phrase_required",
                    "live_target_manifest_not_bound", "runtime_mutation_disabled", "customer_system_access_disabled"};
  return g;
}

// Each record can give several findings, since the rules are tested independently and none stops
// the others. A finding is the rule's name, a colon and the record's id.
std::vector<std::string> Validate(const Records& records) {
  std::vector<std::string> findings;
  for (const auto& r : records.readiness) {
    if (r.CanExecute || r.LiveTargetContact || r.RuntimeMutation)
      findings.push_back("readiness_boundary_violation:" + r.ID);
    // Four is the lowest accepted size; three is reported. AdapterReadiness itself appends four
    // entries, so its records reach the limit even when an adapter lists no evidence.
    if (r.RequiredEvidence.size() < 4) findings.push_back("readiness_evidence_missing:" + r.ID);
  }
  for (const auto& p : records.packets) {
    if (p.ExecutionAuthorized || p.CanExecute) findings.push_back("approval_packet_executable:" + p.ID);
    // Compares the whole text exactly, so a phrase differing only in letter case is reported as
    // missing.
    if (p.RequiredFuturePhrase != kRequiredFuturePhrase)
      findings.push_back("approval_packet_future_phrase_missing:" + p.ID);
    // One finding covers both lists: it appears once whether one or both are empty.
    if (p.RollbackSteps.empty() || p.MonitoringPlan.empty())
      findings.push_back("approval_packet_operational_plan_missing:" + p.ID);
  }
  const FinalGateRecord& g = records.finalGate;
  if (g.CanExecute || g.LiveEnforcementEnabled || !g.SeparateExecutionContractRequired)
    findings.push_back("final_gate_boundary_violation:" + g.ID);
  // Findings were gathered by record kind, readiness first. Sorting puts "approval_packet_" before
  // "final_gate_" and "readiness_", so the output doesn't depend on the order of the checks.
  std::sort(findings.begin(), findings.end());
  return findings;
}

// Reports on the given records without altering them. The current time is taken only when now is
// zero, so a caller can pass a fixed time for repeatable output.
Value Status(timeutil::Time now, const Records& records) {
  if (now.isZero()) now = timeutil::now();
  const std::vector<std::string> findings = Validate(records);
  Value m = Value::map();
  m.set("schema", "kez.epf.pre_execution.v1");
  // Sound records give a blocked status, not a pass: having no findings means the block is intact.
  // FAIL means at least one rule is broken.
  m.set("status", findings.empty() ? "BLOCKED_BEFORE_REAL_EXECUTION" : "FAIL");
  m.set("mode", "PRE_EXECUTION_READY_BLOCKED");
  m.set("frontier", "ONE_STEP_BEFORE_REAL_EXECUTION");
  m.set("created_utc", timeutil::formatRFC3339UTC(now));
  // The counts come from the given lists, so they follow a caller's own records and not the
  // built-in number.
  m.set("adapter_readiness_count", static_cast<long long>(records.readiness.size()));
  m.set("approval_packet_count", static_cast<long long>(records.packets.size()));
  m.set("final_gate", records.finalGate.toJSON());
  m.set("adapter_readiness", jsonx::listOf(records.readiness));
  m.set("approval_packets", jsonx::listOf(records.packets));
  m.set("findings", Value::stringsOrNull(findings));
  // Written as false whatever the records hold. A record with a raised flag shows up through
  // status, findings and its own JSON instead.
  for (const char* flag : {"can_execute", "runtime_mutation", "live_enforcement", "customer_system_access",
                           "public_exposure", "ai_direct_mutation", "automatic_admission", "authority_key_export",
                           "source_to_runtime_movement"})
    m.set(flag, false);
  return m;
}

}  // namespace epfpreexecution

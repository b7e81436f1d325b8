/*
 * Supplies the pieces that several approval records are assembled from: the presence flags with
 * their findings, the fixed boundary fields and the common report ending. The flags keep whether
 * an identifier was given, not its value, so a record built from them does not repeat the
 * identifiers. Key lists for reports are obtained by serialising a default object, which keeps the
 * JSON and the report lines in one order.
 */
#include "internal/sequenceux/approval_record.h"

namespace sequenceux {

namespace {

// One body serves both input types, which need only have members of the same names. A field
// renamed in one of them stops the build here.
template <class Values>
ApprovalFields fieldsOf(const Values& in) {
  ApprovalFields f;
  f.operatorApprovalIDPresent = approvalValuePresent(in.operatorApprovalID);
  f.guardianValidationIDPresent = approvalValuePresent(in.guardianValidationID);
  f.quorumIDPresent = approvalValuePresent(in.quorumID);
  f.rollbackPlanIDPresent = approvalValuePresent(in.rollbackPlanID);
  f.revocationPlanIDPresent = approvalValuePresent(in.revocationPlanID);
  f.emergencyFreezeIDPresent = approvalValuePresent(in.emergencyFreezeID);
  f.approveSwitchPresent = in.approve;
  f.executeSwitchPresent = in.executeSwitch;
  f.commitApprovedScope = in.commitApprovedScope;
  return f;
}

}  // namespace

ApprovalFields ApprovalFields::of(const OperatorApprovalInputs& in) { return fieldsOf(in); }
ApprovalFields ApprovalFields::of(const OperatorScopeApprovalInput& in) { return fieldsOf(in); }

bool ApprovalFields::allIdentifiersPresent() const {
  return operatorApprovalIDPresent && guardianValidationIDPresent && quorumIDPresent && rollbackPlanIDPresent &&
         revocationPlanIDPresent && emergencyFreezeIDPresent;
}

// Always demands the commit switch, while addFindings mentions it only when asked. With withCommit
// false, an empty list of findings therefore does not prove that this returns true.
bool ApprovalFields::complete() const {
  return allIdentifiersPresent() && approveSwitchPresent && executeSwitchPresent && commitApprovedScope;
}

// Appends to the caller's list and leaves what is there. For a default object it adds eight
// entries, six identifiers and two switches, or nine with the commit switch.
void ApprovalFields::addFindings(std::vector<std::string>& findings, bool withCommit) const {
  const std::pair<bool, const char*> ids[] = {
      {operatorApprovalIDPresent, "OperatorApprovalId"}, {guardianValidationIDPresent, "GuardianValidationId"},
      {quorumIDPresent, "QuorumId"},                     {rollbackPlanIDPresent, "RollbackPlanId"},
      {revocationPlanIDPresent, "RevocationPlanId"},     {emergencyFreezeIDPresent, "EmergencyFreezeId"},
  };
  for (const auto& [present, label] : ids)
    if (!present) findings.push_back(std::string(label) + " is required");
  if (!approveSwitchPresent) findings.push_back("Approve switch is required");
  if (!executeSwitchPresent) findings.push_back("ExecuteSwitch switch is required");
  if (withCommit && !commitApprovedScope) findings.push_back("CommitApprovedScope switch is required");
}

void ApprovalFields::addTo(jsonx::Value& v) const {
  v.add("operator_approval_id_present", operatorApprovalIDPresent);
  v.add("guardian_validation_id_present", guardianValidationIDPresent);
  v.add("quorum_id_present", quorumIDPresent);
  v.add("rollback_plan_id_present", rollbackPlanIDPresent);
  v.add("revocation_plan_id_present", revocationPlanIDPresent);
  v.add("emergency_freeze_id_present", emergencyFreezeIDPresent);
  v.add("approve_switch_present", approveSwitchPresent);
  v.add("execute_switch_present", executeSwitchPresent);
  v.add("commit_approved_scope", commitApprovedScope);
}

// The keys come from addTo itself, so a field added there appears in the report lines without a
// second list to maintain.
std::vector<std::string> ApprovalFields::keys() {
  jsonx::Value v = jsonx::Value::object();
  ApprovalFields{}.addTo(v);
  return evidencekit::keysOf(v);
}

void Boundaries::addTo(jsonx::Value& v) const {
  v.add("network_contact_performed", networkContactPerformed);
  v.add("live_run_performed", liveRunPerformed);
  // The key varies by record but the value does not, so a section is only right for a record that
  // was written with the same writeKey.
  v.add(writeKey, writeOperations);
  v.add("automatic_admissions", automaticAdmissions);
  v.add("public_exposure", publicExposure);
  v.add("bridge_control_mode", bridgeControlMode);
  v.add("ai_direct_mutation", aiDirectMutation);
}

evidencekit::ReportSection Boundaries::section() const {
  jsonx::Value v = jsonx::Value::object();
  addTo(v);
  return {"Boundaries", evidencekit::keysOf(v)};
}

evidencekit::ReportSection Boundaries::plainSection() const {
  evidencekit::ReportSection s = section();
  // Rewrites each line in place, so the plain form keeps the keys and the order of the list form.
  for (std::string& line : s.lines) line = evidencekit::plainLine(line);
  return s;
}

std::string candidateFinding(const std::string& word) { return "candidate_scope=" + word; }

// An empty declaration gives "is required" and a wrong digest gives "mismatch". It does not
// compare digests itself, so call it only once the match has failed.
const char* digestFinding(std::string_view declared) {
  return approvalValuePresent(declared) ? "CandidateScopeSHA256 mismatch" : "CandidateScopeSHA256 is required";
}

std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
  return out;
}

void addUnlessEmpty(jsonx::Value& record, const char* key, const std::string& value) {
  if (!value.empty()) record.add(key, value);
}

std::string finishApprovalCommandReport(evidencekit::MarkdownReport& r, const jsonx::Value& record) {
  r.section("Approval Command");
  r.line("`" + evidencekit::keyValue(record, "approval_command") + "`");
  // Only the key names come from this temporary object; the values shown are the record's. The
  // record must therefore carry "write_operations", not the default key.
  r.layoutSection(Boundaries{"write_operations"}.section(), record);
  std::vector<std::string> findings;
  // Findings are null in the JSON when there are none, which leaves the list empty here. An item
  // that is not a string becomes an empty entry, so the number of findings stays the same.
  if (const jsonx::Value* list = record.find("findings"); list && list->isArray())
    for (const auto& f : list->items()) findings.push_back(f.isString() ? f.asString() : "");
  return r.finish(findings);
}

}  // namespace sequenceux

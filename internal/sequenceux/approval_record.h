// The parts that the approval records of the sequence share: the nine approval fields
// (whether each identifier is present, and the three switches) with their findings, the
// fixed boundary fields, and the keys that several records show alike, with the report
// lines that name them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage_report.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"

namespace sequenceux {

// The approval values as the fill, verify, preview and approval records show them: each
// identifier by the approval value test, the switches as given.
struct ApprovalFields {
  bool operatorApprovalIDPresent = false;
  bool guardianValidationIDPresent = false;
  bool quorumIDPresent = false;
  bool rollbackPlanIDPresent = false;
  bool revocationPlanIDPresent = false;
  bool emergencyFreezeIDPresent = false;
  bool approveSwitchPresent = false;
  bool executeSwitchPresent = false;
  bool commitApprovedScope = false;

  static ApprovalFields of(const OperatorApprovalInputs& in);
  static ApprovalFields of(const OperatorScopeApprovalInput& in);

  bool allIdentifiersPresent() const;
  // All six identifiers present and all three switches on.
  bool complete() const;
  // "OperatorApprovalId is required" and the like, for each identifier that is not present,
  // in the fixed order; then "Approve switch is required", "ExecuteSwitch switch is required"
  // and, with the commit switch, "CommitApprovedScope switch is required", for each switch
  // that is off.
  void addFindings(std::vector<std::string>& findings, bool withCommit) const;

  void addTo(jsonx::Value& record) const;  // the nine keys in their order
  static std::vector<std::string> keys();  // the same keys, as report lines name them
};

// The boundary fields every record of the sequence carries at their fixed values. The
// template record and the ready gate call the write count "write_operations", the other
// records "runtime_write_operations".
struct Boundaries {
  const char* writeKey = "runtime_write_operations";
  bool networkContactPerformed = false;
  bool liveRunPerformed = false;
  std::int64_t writeOperations = 0;
  std::int64_t automaticAdmissions = 0;
  bool publicExposure = false;
  bool bridgeControlMode = false;
  bool aiDirectMutation = false;

  void addTo(jsonx::Value& record) const;
  // The "Boundaries" report section: every key above in its order, as list items
  // ("- key: value"), or in the plain form ("key: value") of the reports that show them so.
  evidencekit::ReportSection section() const;
  evidencekit::ReportSection plainSection() const;
};

// The candidate scope's word is the one that lets the approval go on.
inline bool candidateReady(const std::string& word) { return word == "READY_FOR_OPERATOR_REVIEW"; }

// The finding of a candidate scope whose word does not let the approval go on.
std::string candidateFinding(const std::string& word);

// The finding of a declared candidate digest that does not match the judged one: a mismatch
// when a value was declared, else a missing value.
const char* digestFinding(std::string_view declared);

// A key that a record leaves out while its value is empty.
void addUnlessEmpty(jsonx::Value& record, const char* key, const std::string& value);

// ---- record parts several records show alike ----

// Report lines joined from several groups, in order.
std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> groups);

// The close of the reports that end on the approval command: the "Approval Command" section
// with the record's command in backticks, the boundaries (write count "write_operations") and
// the record's findings.
std::string finishApprovalCommandReport(evidencekit::MarkdownReport& r, const jsonx::Value& record);

// The keys every record of the sequence opens with: schema, created_utc, status and root.
template <class Record>
jsonx::Value recordHead(const Record& r) {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", r.schema);
  v.add("created_utc", r.createdUTC);
  v.add("status", r.status);
  v.add("root", r.root);
  return v;
}

// The candidate scope as the template, stage and fill records show it: its path, its digest,
// its word and whether that word lets the approval go on.
template <class Record>
void addCandidateScope(jsonx::Value& v, const Record& r) {
  v.add("candidate_scope_path", r.candidateScopePath);
  v.add("candidate_scope_sha256", r.candidateScopeSHA256);
  v.add("candidate_scope_status", r.candidateScopeStatus);
  v.add("candidate_scope_ok", r.candidateScopeOK);
}
inline const std::vector<std::string> kCandidateScopeLines = {"candidate_scope_path", "candidate_scope_sha256",
                                                              "candidate_scope_status", "candidate_scope_ok"};

// The pending inputs file as the stage and fill records show it: its path, its digest (left
// out of the JSON when empty; the report shows it empty) and whether the run wrote it.
template <class Record>
void addPendingInputs(jsonx::Value& v, const Record& r) {
  v.add("pending_inputs_path", r.pendingInputsPath);
  addUnlessEmpty(v, "pending_inputs_sha256", r.pendingInputsSHA256);
  v.add("pending_inputs_written", r.pendingInputsWritten);
}
inline const std::vector<std::string> kPendingInputsLines = {"pending_inputs_path", "pending_inputs_sha256",
                                                             "pending_inputs_written"};

// The judged candidate digest beside the declared one, as the verify, preview and approval
// records show them.
template <class Record>
void addDigestBinding(jsonx::Value& v, const Record& r) {
  v.add("candidate_scope_sha256", r.candidateScopeSHA256);
  v.add("declared_candidate_scope_sha256", r.declaredCandidateScopeSHA256);
  v.add("candidate_scope_sha256_match", r.candidateScopeSHA256Match);
}
inline const std::vector<std::string> kDigestBindingLines = {
    "candidate_scope_sha256", "declared_candidate_scope_sha256", "candidate_scope_sha256_match"};

}  // namespace sequenceux

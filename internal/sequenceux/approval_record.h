// The parts that the approval records of the sequence share: the nine approval fields
// (whether each identifier is present, and the three switches) with their findings, and the
// fixed boundary fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/sequenceux/evidence.h"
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
  // "OperatorApprovalId is required" and the like, for each identifier that is not present,
  // in the fixed order.
  void addIdentifierFindings(std::vector<std::string>& findings) const;
  // "Approve switch is required", "ExecuteSwitch switch is required" and, with the commit
  // switch, "CommitApprovedScope switch is required", for each switch that is off.
  void addSwitchFindings(std::vector<std::string>& findings, bool withCommit) const;

  void addTo(jsonx::Value& record) const;   // the nine keys in their order
  void addTo(MarkdownReport& report) const;  // the nine lines in their order
};

// The boundary fields every record of the sequence carries at their fixed values. The
// template record calls the write count "write_operations", the later records
// "runtime_write_operations".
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
  // The "Boundaries" section.
  void addTo(MarkdownReport& report) const;
};

// The command that the template and stage records show for the verify-gated apply (two
// backslashes in each place), and the fill's next command (one backslash).
inline constexpr const char* kApplyCommandEscaped =
    ".\\\\tools\\\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .";
inline constexpr const char* kApplyCommand =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .";

// The candidate scope's word is the one that lets the approval go on.
inline bool candidateReady(const std::string& word) { return word == "READY_FOR_OPERATOR_REVIEW"; }

// A key that a record leaves out while its value is empty.
void addUnlessEmpty(jsonx::Value& record, const char* key, const std::string& value);

}  // namespace sequenceux

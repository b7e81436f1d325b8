// The native scope approval: the one writer of the canonical operator-approved scope
// (docs/tavrin-platform/era69/live-readonly-canary-scope.operator-approved.json). The approval
// decision judges the candidate scope and the ten approval values; the body builder turns the
// candidate into the canonical scope's bytes. The scope preview uses both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/helpers.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

struct OperatorScopeApproval {
  std::string schema = "tavrin.era69.operator_scope_approval.v1";
  std::string createdUTC;
  // kReadyWord, "BLOCKED_REQUIRED_INPUTS_MISSING", "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED"
  // or "BLOCKED_APPROVED_SCOPE_WRITE_FAILED"
  std::string status;
  std::string root;
  std::string candidateScopePath;
  std::string outputScopePath;
  std::string candidateScopeSHA256;
  std::string declaredCandidateScopeSHA256;
  bool candidateScopeSHA256Match = false;
  std::string outputScopeSHA256;  // left out of the JSON when empty
  bool approvedScopeWritten = false;
  ApprovalFields approval;
  Boundaries boundaries;
  std::vector<std::string> findings;  // written as null when empty
  // The finding of a fault that stopped the run before its act took effect ("" when none);
  // not a field of the record (see evidencekit::Stage::stopped).
  std::string stoppedBy;

  static constexpr const char* kReadyWord = words::kPass;

  jsonx::Value toJSON() const;
};

// The approval decision. The root and the time are used as given. The candidate is read
// once: its word and digest describe the bytes handed back in candidate (when given), which
// are the only bytes a canonical scope may then be built from. Writes nothing.
OperatorScopeApproval buildOperatorScopeApproval(std::string_view root, const timeutil::Time& now,
                                                 const OperatorScopeApprovalInput& input,
                                                 std::string* candidate = nullptr);

// The canonical scope's bytes from the candidate's bytes and the six identifiers: schema,
// scope_id, the fixed switches, the identifiers unchanged, allowed_operations and the assets
// as generic JSON (keys sorted at every level, shortest numbers), HTML-escaped, two-space
// indented, one final newline. A candidate that does not decode into that shape is an error.
Error buildApprovedScopeBody(std::string_view candidate, const OperatorScopeApprovalInput& input, std::string& out);

// Builds the body from the judged candidate bytes and replaces the canonical scope atomically
// (a link at its path is replaced, not followed); on success sets output_scope_sha256 and
// approved_scope_written.
Error writeApprovedScope(std::string_view root, std::string_view candidate, OperatorScopeApproval& record,
                         const OperatorScopeApprovalInput& input);

// The stage: decides, writes the canonical scope on PASS (before the evidence; it stays
// written whatever happens to the evidence), then freezes; stem
// "era69-operator-scope-approval". The documents folder and the evidence directory are held
// from before the decision (each one that is there): a run that finds one of them held by
// another run, or a link on the way to the documents folder, is refused and writes nothing.
const evidencekit::Stage<OperatorScopeApproval, OperatorScopeApprovalInput>& scopeApprovalStage();

}  // namespace sequenceux

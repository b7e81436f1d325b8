// The approval inputs fill: the operator's six identifiers and three switches written into
// the pending inputs file (only when the candidate is ready and every value is present) and
// verified at once; and the loader that reads the ten approval values back from an inputs
// file.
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

// Reads the inputs file (blank: the pending inputs file; relative: under the root) and
// returns its ten approval values untrimmed. A read or decode error is returned as it is,
// with an all-empty input.
Error LoadOperatorScopeApprovalInput(std::string_view root, std::string_view inputsFile,
                                     OperatorScopeApprovalInput& out);

struct OperatorApprovalInputsFill {
  std::string schema = "tavrin.era69.operator_approval_inputs_fill.v1";
  std::string createdUTC;
  // kReadyWord, "BLOCKED_REQUIRED_INPUTS_MISSING",
  // "BLOCKED_CANDIDATE_SCOPE_INVALID" or "BLOCKED_PENDING_INPUTS_WRITE_FAILED"
  std::string status;
  std::string root;
  std::string candidateScopePath;
  std::string candidateScopeSHA256;
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  std::string pendingInputsPath;
  std::string pendingInputsSHA256;  // left out of the JSON when empty
  bool pendingInputsWritten = false;
  std::string canonicalScopePath;
  std::string canonicalScopeStatus;
  bool canonicalScopePresent = false;
  bool readyForApply = false;
  bool approvedScopeWritten = false;
  std::string nextCommand = kApplyCommand;
  OperatorApprovalInputs input;  // the document written, or that would be written
  ApprovalFields approval;
  Boundaries boundaries;
  std::vector<std::string> findings;  // written as null when empty
  // The finding of a fault that stopped the run before its act took effect ("" when none);
  // not a field of the record (see evidencekit::Stage::stopped).
  std::string stoppedBy;

  static constexpr const char* kReadyWord = words::kReadyForVerifyGatedApply;

  jsonx::Value toJSON() const;
};

// The stage: fills the pending inputs file (replaced atomically: an interrupted write never
// leaves it truncated, and a link at its path is replaced, not followed) when the candidate
// is ready and all nine values are present, verifies it, and freezes; stem
// "era69-operator-approval-inputs-fill". The declared candidate digest of the input is not
// used: the file takes the digest of the candidate as judged in this run. The documents folder
// and the evidence directory are held from the start (each one that is there): one held by
// another run, or a link on the way to the documents folder, refuses the run, which then
// writes nothing.
const evidencekit::Stage<OperatorApprovalInputsFill, OperatorScopeApprovalInput>& inputsFillStage();

}  // namespace sequenceux

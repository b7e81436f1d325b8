// The approval verify: whether an approval inputs file is complete and bound to the
// candidate scope on disk now (ready candidate, matching declared digest, six identifiers,
// three switches). Its report's status line is the gate later stages look for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

struct OperatorApprovalVerify {
  std::string schema = "tavrin.era69.operator_approval_verify.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord, "BLOCKED_PENDING_OPERATOR_INPUTS" or "BLOCKED_INPUTS_FILE_ERROR"
  std::string root;
  std::string inputsFile;
  std::string inputsSHA256;
  std::string candidateScopePath;  // "" when the inputs file cannot be read or decoded
  std::string candidateScopeSHA256;
  std::string declaredCandidateScopeSHA256;
  bool candidateScopeSHA256Match = false;
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  bool readyForApply = false;
  ApprovalFields approval;
  Boundaries boundaries;
  std::vector<std::string> findings;  // written as null when empty

  static constexpr const char* kReadyWord = words::kPass;

  jsonx::Value toJSON() const;
};

// Judges the inputs file (blank: the pending inputs file; relative: under the root) and the
// fixed candidate scope, each from one read: the digest, the decoding and the judgement of a
// file all describe the same bytes. The root and the time are used as given. Writes nothing
// and cannot fail.
OperatorApprovalVerify buildOperatorApprovalVerify(std::string_view root, std::string_view inputsFile,
                                                   const timeutil::Time& now);

// The stage: the verify of the named inputs file, frozen whatever the status, stem
// "era69-operator-approval-verify".
const evidencekit::Stage<OperatorApprovalVerify, std::string>& approvalVerifyStage();

}  // namespace sequenceux

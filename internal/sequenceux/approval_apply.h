// The verify-gated approval apply: the one step by which a filled approval inputs file
// becomes the canonical operator-approved scope. It runs, in process and with one time, the
// verify, the scope preview and (only when both hold) the native scope approval, then always
// the ready gate, the operator handoff and the sequence audit, each into its own default
// directory under the root; its own report sums up every step with its evidence.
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

struct OperatorApprovalApply {
  std::string schema = "tavrin.era69.operator_approval_apply.v1";
  std::string createdUTC;
  std::string status = words::kPass;  // the first blocking step replaces it
  std::string root;
  std::string inputsFile;  // as resolved, relative to the root
  std::string verifyEvidence;
  std::string verifyStatus;
  bool verifyReadyForApply = false;
  std::string previewEvidence;
  std::string previewStatus;  // the preview's word, "SKIPPED_VERIFY_NOT_PASS" or "ERROR"
  bool previewScopeWritten = false;
  std::string previewScopeSHA256;
  std::string approvalEvidence;
  // the approval's word, "SKIPPED_VERIFY_NOT_PASS" or "SKIPPED_PREVIEW_NOT_READY"
  std::string approvalStatus;
  bool approvedScopeWritten = false;
  std::string readyGateEvidence;
  std::string readyGateStatus;
  bool readyForLiveRunner = false;
  std::string handoffEvidence;
  std::string handoffStatus;
  std::string auditEvidence;
  std::string auditStatus;
  Boundaries boundaries;
  std::vector<std::string> findings;  // in step order; null when none
  // The finding of a fault that stopped the run before its act took effect ("" when none);
  // not a field of the record (see evidencekit::Stage::stopped).
  std::string stoppedBy;

  static constexpr const char* kReadyWord = words::kPass;

  jsonx::Value toJSON() const;
};

// The stage, stem "era69-operator-approval-apply": its run is the chain of the six stages
// for the inputs file option (passed unchanged to the verify, preview and load). The
// documents folder the approval writes and the apply's own directory are held before the
// first stage (each one that is there): one held by another run, or a link on the way to the
// documents folder, refuses the apply, which then writes nothing.
const evidencekit::Stage<OperatorApprovalApply, std::string>& approvalApplyStage();

// Runs the apply under the root and writes its directory (blank output: the default one).
// The error is only for the apply's own directory; the six stages' outcomes, errors
// included, are in the record.
Error FreezeOperatorApprovalApply(std::string_view root, std::string_view output, std::string_view inputsFile,
                                  const timeutil::Time& now, evidencekit::FreezeResult<OperatorApprovalApply>& out);

}  // namespace sequenceux

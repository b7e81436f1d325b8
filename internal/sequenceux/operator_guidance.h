// The operator guidance: the next step (which single command comes next: fill the approval
// inputs, run the verify-gated apply, or run the live read-only runner) and the status, the
// one-page view of where the approval stands, whose status is its next step's. Both evaluate
// the approval verification and the ready gate afresh; the status evaluates each once and
// hands them to its next step, so both describe the same files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/sequenceux/ready_gate.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

struct OperatorNextStep {
  std::string schema = "tavrin.era69.operator_next_step.v1";
  std::string createdUTC;
  std::string status = words::kBlockedPendingOperatorInputs;
  std::string root;
  std::string pendingInputsFile;
  std::string pendingInputsSHA256;
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  std::string canonicalScopePath;
  std::string canonicalScopeStatus;
  bool canonicalScopePresent = false;
  std::string verifyStatus;
  bool readyForApply = false;
  bool readyForLiveRunner = false;
  std::string nextAction;
  std::string nextCommand;
  std::string verifyCommand;
  std::string applyCommand;
  std::string readyGateCommand;
  Boundaries boundaries;
  std::vector<std::string> findings;
  bool findingsNull = false;  // the live-runner case writes null, the others a list

  static constexpr const char* kReadyWord = words::kReadyForLiveReadonlyRunner;

  jsonx::Value toJSON() const;
};

// The next step from a verification and a ready gate already evaluated under the root.
OperatorNextStep nextStepFrom(std::string_view root, const timeutil::Time& now, const OperatorApprovalVerify& verify,
                              const ReadyGate& gate);
// Evaluates both under the root (blank: ".") for the inputs file; a zero time means the clock.
OperatorNextStep BuildOperatorNextStep(std::string_view root, std::string_view inputsFile, const timeutil::Time& now);

const evidencekit::Stage<OperatorNextStep, std::string>& operatorNextStepStage();

struct OperatorStatus {
  std::string schema = "tavrin.era69.operator_status.v1";
  std::string createdUTC;
  std::string status;
  std::string root;
  std::string pendingInputsFile;
  std::string pendingInputsSHA256;
  std::string verifyStatus;
  bool readyForApply = false;
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  std::string canonicalScopePath;
  std::string canonicalScopeStatus;
  bool canonicalScopePresent = false;
  std::string latestFillEvidence;  // left out of the JSON when blank
  std::string latestFillStatus;    // left out of the JSON when blank
  std::string readyGateEvidence;   // left out of the JSON when blank
  std::string readyGateStatus;
  bool readyForLiveRunner = false;
  std::string handoffStatus;
  std::string auditStatus;
  std::string nextAction;
  std::string nextCommand;
  std::string fillCommand;
  std::string verifyCommand;
  std::string applyCommand;
  std::string readyGateCommand;
  std::string handoffCommand;
  std::string liveRunnerCommand;
  Boundaries boundaries;
  std::vector<std::string> findings;  // always a list

  static constexpr const char* kReadyWord = words::kReadyForLiveReadonlyRunner;

  jsonx::Value toJSON() const;
};

// Builds the status under the root (blank: ".") for the inputs file; a zero time means the
// clock. The verification and the ready gate are evaluated once, for the status and its next
// step alike.
OperatorStatus BuildOperatorStatus(std::string_view root, std::string_view inputsFile, const timeutil::Time& now);

const evidencekit::Stage<OperatorStatus, std::string>& operatorStatusStage();

}  // namespace sequenceux

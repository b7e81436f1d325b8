// The operator action packet: the operator status turned into a packet the operator carries
// out by hand: a report naming the one current blocker, the record, and a PowerShell script
// that runs the approval commands in their order with the six approval identifiers as
// mandatory parameters and the current candidate digest written into it. The script stops
// at the handoff: it never names the live runner, and nothing here runs it.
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

inline constexpr const char* kOperatorActionScriptName = "ERA69_OPERATOR_ACTION_RUN.ps1";

struct OperatorAction {
  std::string schema = "tavrin.era69.operator_action.v1";
  std::string createdUTC;
  std::string status;
  std::string root;
  std::string currentBlocker;
  std::string candidateScopeSHA256;  // the digest, or "<sha256>" when the candidate cannot be read
  std::string candidateScopeStatus;
  std::string pendingInputsFile;
  std::string pendingInputsSHA256;
  std::string verifyStatus;
  bool readyForApply = false;
  std::string canonicalScopeStatus;
  bool canonicalScopePresent = false;
  std::string readyGateStatus;
  bool readyForLiveRunner = false;
  std::string preLiveAuditStatus;
  std::string handoffStatus;
  std::string fillCommand;
  std::string verifyCommand;
  std::string applyCommand;
  std::string readyGateCommand;
  std::string preLiveAuditCommand;
  std::string handoffCommand;
  std::string liveRunnerCommand;
  std::string actionScriptPath;  // relative to the root, set by the freeze; left out of the JSON when blank
  Boundaries boundaries;
  std::vector<std::string> findings;  // always a list

  static constexpr const char* kReadyWord = words::kReadyForLiveReadonlyRunner;

  jsonx::Value toJSON() const;
};

// Builds the packet's record under the root (blank: ".") for the inputs file; a zero time
// means the clock.
OperatorAction BuildOperatorAction(std::string_view root, std::string_view inputsFile, const timeutil::Time& now);

// The script: 20 lines of ASCII, each ended by a line feed, the same bytes for the same digest.
std::string renderOperatorActionScript(const OperatorAction& action);

// The stage, stem "era69-operator-action": the script is written after the record, and the
// record (report and JSON alike) names the script's path relative to the root.
const evidencekit::Stage<OperatorAction, std::string>& operatorActionStage();

Error FreezeOperatorAction(std::string_view root, std::string_view output, std::string_view inputsFile,
                           const timeutil::Time& now, evidencekit::FreezeResult<OperatorAction>& out);

}  // namespace sequenceux

// The operator action preflight: checks an operator action packet before the operator uses
// it. The packet's manifest must verify, and its script must be present, declare the six
// approval identifiers as mandatory parameters, carry the packet record's candidate digest,
// and neither start the live read-only runner nor call curl.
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

struct OperatorActionPreflight {
  std::string schema = "tavrin.era69.operator_action_preflight.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string actionDir;
  std::string actionReport;
  std::string actionJSON;
  std::string actionScript;
  bool actionSHA256OK = false;
  std::string actionStatus;
  std::string candidateScopeSHA256;
  bool scriptPresent = false;
  bool scriptHasMandatoryParameters = false;
  std::string scriptCandidateSHA256;
  bool scriptCandidateSHAMatches = false;
  bool scriptRunsLiveRunner = false;
  bool scriptUsesCurl = false;
  Boundaries boundaries;
  std::vector<std::string> findings;  // null on PASS

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_OPERATOR_ACTION_PREFLIGHT";

  jsonx::Value toJSON() const;
};

// All seven markers of the mandatory parameters stand somewhere in the script.
bool scriptHasOperatorActionMandatoryParameters(std::string_view script);
// The first word after the first "--candidate-scope-sha256 ", or "".
std::string scriptCandidateScopeSHA(std::string_view script);

// Checks the packet in actionDir (used unchanged; blank: the newest packet under the root).
OperatorActionPreflight BuildOperatorActionPreflight(std::string_view root, std::string_view actionDir,
                                                     const timeutil::Time& now);

const evidencekit::Stage<OperatorActionPreflight, std::string>& operatorActionPreflightStage();

}  // namespace sequenceux

// The Era69-Era88 operator handoff: the hand-over sheet before the first live read-only
// canary run. It carries the sequence audit's verdict, fifteen requirements (the canonical
// operator-approved scope and the newest reports of fourteen earlier stages and operator
// scripts, each with the words it accepts and whether it must pass before anything goes
// live) and the fixed table of thirty operator commands. It passes only when the audit
// passes and every requirement needed before live passes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

struct HandoffRequirement {
  std::string id;
  std::string description;
  std::string status;          // "PASS", "BLOCKED", "SHA256_FAIL" or "MISSING"; the scope: "PASS", "INVALID", "MISSING"
  std::string observedStatus;  // the judged report's word; left out of the JSON when empty
  std::string evidence;        // the judged file relative to the root; left out when empty
  bool requiredBeforeLive = false;

  jsonx::Value toJSON() const;
};

struct HandoffCommand {
  std::string id;
  std::string description;
  std::string command;
  bool requiresNetwork = false;
  bool requiresOperatorApproval = false;
  bool mutatesRuntime = false;

  jsonx::Value toJSON() const;
};

struct Handoff {
  std::string schema = "tavrin.era69_era88.operator_handoff.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord or kBlockedWord
  std::string root;
  std::string auditStatus;
  std::int64_t openGateCount = 0;
  std::int64_t missingInputCount = 0;
  std::vector<HandoffRequirement> requirements;
  std::vector<HandoffCommand> commands;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // "<id>=<status>" per missing requirement; null when none

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_READY_FOR_OPERATOR_INPUT";

  jsonx::Value toJSON() const;
};

// One report requirement: where its report lies below "deploy-logs", the words that pass it
// and whether it must pass before live.
struct ReportRequirementRow {
  const char* id;
  const char* description;
  const char* directoryPattern;
  const char* report;
  std::vector<std::string> accepted;
  bool requiredBeforeLive;
};
// Requirements 2 to 15, in their order.
const std::vector<ReportRequirementRow>& handoffReportRequirements();

// Requirement 1: the canonical operator-approved scope by the handoff's own rule (schema,
// approved and execute switches on, no wildcard, no public network, at least one asset).
HandoffRequirement canonicalScopeRequirement(std::string_view root);
// A report requirement judged under the root: the newest match of the pattern (a directory
// pattern and report name below "deploy-logs"), its status word against the accepted ones,
// and its directory's manifest.
HandoffRequirement reportRequirementWithRequired(std::string_view root, const ReportRequirementRow& row);
// The thirty commands, rows 6 and 24 bound to the candidate digest (read once).
std::vector<HandoffCommand> handoffCommands(std::string_view root);

// Builds the handoff under the root (blank: "."); a zero time means the clock. Writes
// nothing and cannot fail.
Handoff BuildHandoff(std::string_view root, const timeutil::Time& now);

// The Markdown report of a handoff record.
std::string renderHandoffReport(const jsonx::Value& record);

// The stage, stem "era69-era88-operator-handoff", report "ERA69_ERA88_OPERATOR_HANDOFF.md".
const evidencekit::Stage<Handoff>& handoffStage();

Error FreezeHandoff(std::string_view root, std::string_view output, const timeutil::Time& now,
                    evidencekit::FreezeResult<Handoff>& out);

}  // namespace sequenceux

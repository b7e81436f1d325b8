/*
 * Holds critical commands back from live execution, whatever controls the operator gives. The gate
 * first collects the missing controls, then writes them and the fixed refusals into the record,
 * and last picks the status: BLOCKED while something is missing, REQUIRES_APPROVAL once the
 * controls are complete.
 */
#include <iterator>

#include "internal/kezcli/middleware.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

const char* const kTextControls[] = {"reason", "ticket", "approval", "trace-id"};
const char* const kSwitchControls[] = {"break-glass", "yes", "force"};

}  // namespace

// A text control is missing when blank or "true", the value of an option given bare; a switch is
// missing unless it is exactly "true". With only reason set to some text, six entries come back,
// from missing_ticket to missing_force.
Words phase4MissingCriticalControls(const Flags& flags) {
  Words missing;
  for (const char* name : kTextControls) {
    const std::string v = flagValue(flags, name);
    if (textutil::trimSpace(v).empty() || v == "true") missing.push_back(std::string("missing_") + name);
  }
  for (const char* name : kSwitchControls) {
    if (flagValue(flags, name) != "true") missing.push_back(std::string("missing_") + name);
  }
  return missing;
}

Result applyPhase4CriticalRiskGate(const Invocation& call, Result r) {
  const Words missing = phase4MissingCriticalControls(call.flags);
  r.ReadOnly = false;
  r.DryRun = true;
  r.RequiresApproval = true;
  r.CanExecute = false;
  r.Boundary = BoundaryFlags{};

  jsonx::Value data = copyData(r.Data);
  data.set("phase4_critical_risk_gate", true);
  data.set("risk_class", "critical");
  Words required(std::begin(kTextControls), std::end(kTextControls));
  required.insert(required.end(), std::begin(kSwitchControls), std::end(kSwitchControls));
  data.set("required_controls", jsonx::Value::strings(required));
  data.set("missing_controls", jsonx::Value::stringsOrNull(missing));
  data.set("critical_controls_complete", missing.empty());
  data.set("live_execution_enabled", false);
  data.set("operator_approval_required", true);
  r.Data = std::move(data);

  if (!missing.empty()) {
    r.Status = "BLOCKED";
    r.Message =
        "Critical emergency command failed closed because required operator controls are incomplete. No live action "
        "was executed.";
    r.Blockers.insert(r.Blockers.end(), missing.begin(), missing.end());
  } else {
    r.Status = "REQUIRES_APPROVAL";
    r.Message =
        "Critical emergency command controls are complete, but this slice still produces approval evidence only. No "
        "live action was executed.";
  }
  // Added on both paths, so even a command with complete controls keeps one blocker.
  r.Blockers.push_back("live_mutation_disabled");
  return r;
}

}  // namespace kezcli

/*
 * Maps a command's registry fields and its request to a decision through early returns, so the
 * first matching rule wins and no branch sets CanExecute.
 */
#include "internal/kezcli/policy/policy.h"

namespace kezcli::policy {

Decision Evaluate(const registry::Command& command, const Request& request) {
  if (!command.Implemented)
    return {"BLOCKED_CATALOG_ONLY", "Command is cataloged but not implemented.", true, false};
  // Tested before the safety mode: a mutation-shaped dry-run-first command without audit intent
  // gets REQUIRE_AUDIT_INTENT, not ALLOW_DRY_RUN.
  if (command.MutationShaped && !request.HasAuditIntent())
    return {"REQUIRE_AUDIT_INTENT", "Mutation-shaped command requires reason, ticket, approval, and trace-id.", true,
            false};
  if (command.SafetyMode == "approval-gated")
    return {"REQUIRE_APPROVAL", "Command safety mode requires operator approval before execution.", true, false};
  if (command.SafetyMode == "dry-run-first")
    return {"ALLOW_DRY_RUN", "Command may produce a deterministic dry-run or plan envelope only.", false, false};
  return {"ALLOW_READONLY", "Command is permitted as local/read-only evaluation.", false, false};
}

}  // namespace kezcli::policy

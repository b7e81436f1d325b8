// The registry, policy and audit middleware and the per-command output contract.
#pragma once

#include <string_view>

#include "internal/jsonx/value.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/registry/registry.h"
#include "internal/kezcli/result.h"

namespace kezcli {

// One registry command per catalogue domain and verb.
registry::Registry registryFromCatalog();

// Adds the registry match, policy decision and audit event to the answer's data. The
// decision never changes the status (except PLAN_ONLY to DRY_RUN when a dry run is all it
// allows), the blockers or the exit code.
Result applyPhase3Middleware(Result r, const Domain& domain, const Words& positionals, const Flags& flags, bool json,
                             bool dryRun);

jsonx::Value commandOutputSchemaContract(std::string_view domain, std::string_view verb, std::string_view setName);

// The critical-risk gate of the emergency verbs: the missing operator controls, in order.
Words phase4MissingCriticalControls(const Words& positionals, const Flags& flags, bool json, bool dryRun);
// Refuses (BLOCKED) unless all seven controls are present; even then only approval
// evidence is produced (REQUIRES_APPROVAL).
Result applyPhase4CriticalRiskGate(Result r, const Words& positionals, const Flags& flags, bool json, bool dryRun);

// The governance domain, answered from the governance authority.
Result governanceResult(Result r, const Words& positionals, const Flags& flags, bool json, bool dryRun);
// The first word from the third on that is not a governance action word, or the default.
std::string governanceSubject(const Words& positionals, std::string_view fallback);

}  // namespace kezcli

// The registry, policy and audit middleware, the per-command output contract and the
// critical-risk gate.
#pragma once

#include <string_view>

#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/registry/registry.h"

namespace kezcli {

// One registry command per catalogue domain and verb.
registry::Registry registryFromCatalog();

// The stage words of the middleware, in the order they run.
Words middlewarePipeline();
// The error codes of the command contract, in their fixed order.
Words errorCodes();

// Adds the registry match, policy decision and audit event to the answer's data. The
// decision never changes the status (except PLAN_ONLY to DRY_RUN when a dry run is all it
// allows), the blockers or the exit code.
Result applyPhase3Middleware(const Invocation& call, Result r, const Domain& domain);

jsonx::Value commandOutputSchemaContract(std::string_view domain, std::string_view verb, std::string_view setName);

// The critical-risk gate of the emergency verbs: the missing operator controls, in order.
Words phase4MissingCriticalControls(const Flags& flags);
// Refuses (BLOCKED) unless all seven controls are present; even then only approval
// evidence is produced (REQUIRES_APPROVAL).
Result applyPhase4CriticalRiskGate(const Invocation& call, Result r);

}  // namespace kezcli

// The policy decision for a registered command and its request.
#pragma once

#include <string>

#include "internal/kezcli/context.h"
#include "internal/kezcli/registry/registry.h"

namespace kezcli::policy {

struct Decision {
  std::string Word;  // BLOCKED_CATALOG_ONLY, REQUIRE_AUDIT_INTENT, REQUIRE_APPROVAL, ALLOW_DRY_RUN, ALLOW_READONLY
  std::string Reason;
  bool RequiresApproval = false;
  bool CanExecute = false;  // never true
};

Decision Evaluate(const registry::Command& command, const Request& request);

}  // namespace kezcli::policy

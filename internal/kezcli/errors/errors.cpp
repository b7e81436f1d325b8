/*
 * Builds the list of kez error codes afresh on each call and returns it by value, so a caller may
 * change its copy without touching another's.
 */
#include "internal/kezcli/errors/errors.h"

namespace kezcli::errors {

std::vector<std::string> Codes() {
  return {"KEZ_INVALID_ARGUMENT",     "KEZ_NOT_FOUND",         "KEZ_ALREADY_EXISTS",    "KEZ_PERMISSION_DENIED",
          "KEZ_POLICY_DENIED",        "KEZ_APPROVAL_REQUIRED", "KEZ_BREAK_GLASS_REQUIRED", "KEZ_CONFLICT",
          "KEZ_TIMEOUT",              "KEZ_UNAVAILABLE",       "KEZ_VALIDATION_FAILED", "KEZ_SIGNATURE_INVALID",
          "KEZ_AUDIT_REQUIRED",       "KEZ_STATE_LOCKED",      "KEZ_DEPENDENCY_FAILED", "KEZ_INTERNAL_ERROR"};
}

}  // namespace kezcli::errors

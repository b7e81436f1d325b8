/*
 * Builds the request record of one kez command and reads its flags back. The audit check goes
 * through Flag, so an absent flag and an empty one count alike.
 */
#include "internal/kezcli/context.h"

#include "internal/kezcli/result.h"

namespace kezcli {

std::string Request::Flag(std::string_view name) const { return flagValue(Flags, name); }

bool Request::HasAuditIntent() const {
  // The first empty value ends the check.
  for (const char* name : {"reason", "ticket", "approval", "trace-id"})
    if (Flag(name).empty()) return false;
  return true;
}

Request newRequest(std::string domain, std::string action, std::string resource,
                   const std::map<std::string, std::string>& flags) {
  Request r;
  r.CLIName = "kez";
  r.CompatibilityBackend = "tavrinctl";
  r.Domain = std::move(domain);
  r.Action = std::move(action);
  r.Resource = std::move(resource);
  r.Flags = flags;
  return r;
}

}  // namespace kezcli

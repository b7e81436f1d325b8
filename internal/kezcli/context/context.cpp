/*
 * Builds a kez request from its route and flags, and reads flags back by name. The audit check
 * rests on Flag, which answers an absent flag with an empty string.
 */
#include "internal/kezcli/context/context.h"

namespace kezcli::context {

std::string Request::Flag(std::string_view name) const {
  // Uses find because operator[] would insert a missing key, which a const method cannot do.
  auto it = Flags.find(std::string(name));
  return it == Flags.end() ? std::string() : it->second;
}

bool Request::HasAuditIntent() const {
  for (const char* name : {"reason", "ticket", "approval", "trace-id"})
    if (Flag(name).empty()) return false;
  return true;
}

Request New(std::string domain, std::string action, std::string resource,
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

}  // namespace kezcli::context

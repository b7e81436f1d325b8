// The request context of a command: who answers, what was asked and with which flags.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kezcli {

struct Request {
  std::string CLIName;
  std::string CompatibilityBackend;
  std::string Domain;
  std::string Action;
  std::string Resource;
  std::map<std::string, std::string> Flags;

  // The flag's value, or "" when it is absent.
  std::string Flag(std::string_view name) const;
  // Reason, ticket, approval and trace-id all hold a non-empty value (untrimmed).
  bool HasAuditIntent() const;
};

// The request of kez for a route, with a copy of the flags.
Request newRequest(std::string domain, std::string action, std::string resource,
                   const std::map<std::string, std::string>& flags);

}  // namespace kezcli

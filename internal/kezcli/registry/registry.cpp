/*
 * Stores commands in a map under one joined string, which Register and Lookup both build through
 * Key so that they agree on its form.
 */
#include "internal/kezcli/registry/registry.h"

namespace kezcli::registry {

std::string Key(std::string_view domain, std::string_view action) {
  std::string key(domain);
  key += ':';
  key += action;
  return key;
}

void Registry::Register(Command command) {
  // Built before the move, which may leave command's strings empty.
  std::string key = Key(command.Domain, command.Action);
  commands_[key] = std::move(command);
}

std::pair<Command, bool> Registry::Lookup(std::string_view domain, std::string_view action) const {
  auto it = commands_.find(Key(domain, action));
  if (it == commands_.end()) return {Command{}, false};
  return {it->second, true};
}

Registry New() { return Registry(); }

}  // namespace kezcli::registry

// The command registry: one entry per catalogued domain and verb, keyed "domain:verb".
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kezcli::registry {

struct Command {
  std::string Domain;
  std::string Action;
  std::string SafetyMode;
  bool Implemented = false;
  bool ReadOnly = false;
  bool MutationShaped = false;
};

std::string Key(std::string_view domain, std::string_view action);

class Registry {
 public:
  // Stores the command under its key; a later command with the same key replaces it.
  void Register(Command command);
  // The command and true, or a zero command (not implemented) and false.
  std::pair<Command, bool> Lookup(std::string_view domain, std::string_view action) const;
  std::size_t Count() const { return commands_.size(); }

 private:
  std::map<std::string, Command> commands_;
};

Registry New();

}  // namespace kezcli::registry

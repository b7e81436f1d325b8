// The argument grammar of kez and the invocation record it reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kezcli/result.h"

namespace kezcli {

// One command as the grammar read it, with its default record stamped once. Every part of
// kez that answers a command reads it from here.
struct Invocation {
  Words positionals;
  Flags flags;
  bool json = false;    // the flag json holds exactly "true"
  bool dryRun = false;  // the flag dry-run holds exactly "true"
  Result stamped;       // baseResult of the above, made when the words were read

  // The positional at i, or the fallback when there are not that many.
  std::string word(std::size_t i, std::string_view fallback = "") const {
    return i < positionals.size() ? positionals[i] : std::string(fallback);
  }
  // The flag's value, or "" when it is absent.
  std::string flag(std::string_view name) const { return flagValue(flags, name); }
};

// Never fails: every word list has a reading.
Invocation parseArgs(const std::vector<std::string>& args);

// Whether any argument is exactly "--json", "--format=json" or "--output=json".
bool wantsJSON(const std::vector<std::string>& args);

// The twelve flag names that never take the next word as their value.
bool isBareBooleanFlag(const std::string& name);

}  // namespace kezcli

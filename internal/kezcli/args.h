// The argument grammar of kez.
#pragma once

#include <string>
#include <vector>

#include "internal/kezcli/result.h"

namespace kezcli {

struct ParsedArgs {
  Words positionals;
  Flags flags;
  bool json = false;    // the flag json holds exactly "true"
  bool dryRun = false;  // the flag dry-run holds exactly "true"
};

// Never fails: every word list has a reading.
ParsedArgs parseArgs(const std::vector<std::string>& args);

// Whether any argument is exactly "--json", "--format=json" or "--output=json".
bool wantsJSON(const std::vector<std::string>& args);

// The twelve flag names that never take the next word as their value.
bool isBareBooleanFlag(const std::string& name);

}  // namespace kezcli

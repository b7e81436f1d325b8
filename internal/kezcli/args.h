// The argument grammar of kez and the invocation record it reads.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kezcli/result.h"

namespace kezcli {

// One flag as it was written: its name and value as the grammar read them, and the word that
// named it ("-f", "--name" or "--name=value").
struct GivenFlag {
  std::string name, value, word;
};

// One command as the grammar read it, with its default record stamped once. Every part of
// kez that answers a command reads it from here.
struct Invocation {
  Words positionals;
  Flags flags;
  std::vector<GivenFlag> given;  // every flag in the order written, repeats included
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

// The options of a flow that writes or changes something, read one way whatever their spelling:
// a name is the flow's option when it equals one with "_" read as "-" and letter case ignored;
// of two spellings of one option the later wins, as a repeated flag does. A name the flow does
// not take, a name holding a control or format character, a word that begins with a hyphen
// where the flow takes a word (an option written with one hyphen), or a dry-run asked for and
// refused in one command refuses the flow before it reads or writes anything. The words that
// ask for JSON (wantsJSON) are taken by every flow.
struct ActingOptions {
  Flags flags;          // under the flow's own names
  std::string blocker;  // empty when the options are the flow's
  std::string message;  // the refusal: what was refused and the options the flow takes
  bool refused() const { return !blocker.empty(); }
};
// flow names the command in the message ("kez epf controlled-execution"); taken lists its
// option names, without hyphens.
ActingOptions readActingOptions(const Invocation& call, std::string_view flow, std::span<const char* const> taken);

// The next step a refused option names.
inline constexpr const char* kOptionRefusedNext = "run again with only the options the command takes";

}  // namespace kezcli

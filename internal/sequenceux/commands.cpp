/*
 * Joins a digest between the fixed head and tail of a command and doubles backslashes where the
 * two-backslash form is asked for. The doubling runs last, over the complete text.
 */
#include "internal/sequenceux/commands.h"

namespace sequenceux {

std::string withBackslashes(std::string_view command, Backslashes form) {
  if (form == Backslashes::One) return std::string(command);
  std::string out;
  out.reserve(command.size() + 8);
  for (char c : command) {
    out += c;
    // A second copy follows each backslash, so ".\tools" becomes ".\\tools"; other characters pass
    // unchanged.
    if (c == '\\') out += c;
  }
  return out;
}

std::string inputsFillCommand(std::string_view digest, Backslashes form) {
  return withBackslashes(std::string(commands::kOperatorApprovalInputsFillHead) + std::string(digest) +
                             commands::kOperatorApprovalInputsFillTail,
                         form);
}

std::string scopeApproveFlagsCommand(std::string_view digest, Backslashes form) {
  return withBackslashes(std::string(commands::kOperatorScopeNativeFlagsShaBoundHead) + std::string(digest) +
                             commands::kOperatorScopeNativeFlagsShaBoundTail,
                         form);
}

}  // namespace sequenceux

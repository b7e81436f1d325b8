// The answer of the routes whose handlers are not built yet, and the findings the hand-offs'
// refusals share.
#include <algorithm>

#include "internal/kezcli/handoffs.h"

namespace kezcli {

Answer notImplementedYet(const Invocation&, Result classified) {
  classified.Status = "BLOCKED";
  classified.CanExecute = false;
  classified.Message = "This command is cataloged but its handler is not available in this build; nothing was run.";
  classified.Blockers.push_back("not_implemented_yet");
  return {std::move(classified), 1};
}

void nameRefused(Result& r, std::string_view code, const std::string& text, std::vector<std::string> from) {
  const auto at = std::find(r.Blockers.begin(), r.Blockers.end(), code);
  if (at == r.Blockers.end()) return;
  // (Inserted among the blockers: the tags of those after it move with them.)
  insertItem(r, "blockers", static_cast<std::size_t>(at - r.Blockers.begin()) + 1, std::string(code) + ": " + text,
             std::move(from));
}

}  // namespace kezcli

// The answer of the routes whose handlers are not built yet.
#include "internal/kezcli/handoffs.h"

namespace kezcli {

Answer notImplementedYet(const Invocation&, Result classified) {
  classified.Status = "BLOCKED";
  classified.CanExecute = false;
  classified.Message = "This command is cataloged but its handler is not available in this build; nothing was run.";
  classified.Blockers.push_back("not_implemented_yet");
  return {std::move(classified), 1};
}

}  // namespace kezcli

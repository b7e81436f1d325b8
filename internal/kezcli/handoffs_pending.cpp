// Hand-offs whose handlers are not built yet. Each handler, when it lands, replaces its
// definition here with its own source file.
#include "internal/kezcli/handoffs.h"

namespace kezcli {

Answer notImplementedYet(Result classified) {
  classified.Status = "BLOCKED";
  classified.CanExecute = false;
  classified.Message = "This command is cataloged but its handler is not available in this build; nothing was run.";
  classified.Blockers.push_back("not_implemented_yet");
  return {std::move(classified), 1};
}

Answer epfResult(const Words&, const Flags&, bool, bool, Result classified) {
  return notImplementedYet(std::move(classified));
}

Answer bridgeReadinessResult(const Words&, const Flags&, bool, bool, Result classified) {
  return notImplementedYet(std::move(classified));
}

Answer firstRunWizardResult(const Words&, const Flags&, bool, bool, Result classified) {
  return notImplementedYet(std::move(classified));
}

Answer releaseInspectionResult(const Words&, const Flags&, bool, bool, Result classified) {
  return notImplementedYet(std::move(classified));
}

Answer evidenceInspectionResult(const Words&, const Flags&, bool, bool, Result classified) {
  return notImplementedYet(std::move(classified));
}

Answer consoleIntegrationResult(const Words&, const Flags&, bool, bool, Result classified) {
  return notImplementedYet(std::move(classified));
}

}  // namespace kezcli

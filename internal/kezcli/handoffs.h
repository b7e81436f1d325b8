// Domains whose answers other parts of kez complete. Each gets the words, the flags, the
// JSON and dry-run switches and the record the router classified, and returns the answer
// with the exit code the router passes on.
#pragma once

#include "internal/kezcli/result.h"

namespace kezcli {

using Handoff = Answer (*)(const Words& positionals, const Flags& flags, bool json, bool dryRun, Result classified);

Answer epfResult(const Words& positionals, const Flags& flags, bool json, bool dryRun, Result classified);
Answer bridgeReadinessResult(const Words& positionals, const Flags& flags, bool json, bool dryRun, Result classified);
Answer firstRunWizardResult(const Words& positionals, const Flags& flags, bool json, bool dryRun, Result classified);
Answer releaseInspectionResult(const Words& positionals, const Flags& flags, bool json, bool dryRun,
                               Result classified);
Answer evidenceInspectionResult(const Words& positionals, const Flags& flags, bool json, bool dryRun,
                                Result classified);
Answer consoleIntegrationResult(const Words& positionals, const Flags& flags, bool json, bool dryRun,
                                Result classified);

// The answer of a hand-off whose handler is not part of this build: the classified record
// refused with the blocker "not_implemented_yet" and exit code 1, so that nothing pretends
// to have worked.
Answer notImplementedYet(Result classified);

}  // namespace kezcli

// The answers of the top-level words that Run handles before the catalogue. Each reads
// the word it answers from the invocation's first positional.
#pragma once

#include <vector>

#include "internal/kezcli/args.h"
#include "internal/kezcli/catalog.h"

namespace kezcli {

Answer helpResult(const Invocation& call);
// The answer to "-h" or "--help" on an acting or signing flow (asksForHelp): its line of kez help
// and where its approval phrase is, exit 0; nothing is read or written, and the record shows
// only the words the flow takes.
Answer actingFlowHelpResult(const Invocation& call, Result classified, ActingFlow flow);
// The answer to "kez <domain> -h" or "kez <domain> --help" (asksForHelpAsVerb): how its commands
// are written, its verbs and the lines of its acting flows in kez help, exit 0.
Answer domainHelpResult(const Invocation& call, const Domain& domain);
Answer versionResult(const Invocation& call);
Answer sessionResult(const Invocation& call);   // login, logout
Answer identityResult(const Invocation& call);  // whoami, info
Result statusResult(const Invocation& call);
Result doctorResult(const Invocation& call);
Result configProfileResult(const Invocation& call);
Answer declarativeResourceResult(const Invocation& call);
Answer declarativeManifestResult(const Invocation& call);

// kez catalog [list|verify|...]: always exit 0.
Result catalogResult(const Invocation& call);
Result catalogVerifyResult(Result prepared);
// The same verification over a given catalogue.
Result catalogVerifyResult(Result prepared, const std::vector<Domain>& catalog);

}  // namespace kezcli

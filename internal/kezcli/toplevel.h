// The answers of the top-level words that Run handles before the catalogue. Each reads
// the word it answers from the invocation's first positional.
#pragma once

#include <vector>

#include "internal/kezcli/args.h"
#include "internal/kezcli/catalog.h"

namespace kezcli {

Answer helpResult(const Invocation& call);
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

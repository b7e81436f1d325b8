// The answers of the top-level words that Run handles before the catalogue.
#pragma once

#include <string>

#include "internal/kezcli/catalog.h"
#include "internal/kezcli/result.h"

namespace kezcli {

Result statusResult(const Words& positionals, const Flags& flags, bool dryRun);
Result doctorResult(const Words& positionals, const Flags& flags, bool dryRun);
Result configProfileResult(const std::string& word, const Words& positionals, const Flags& flags, bool dryRun);
Answer declarativeResourceResult(const std::string& word, const Words& positionals, const Flags& flags, bool dryRun);
Answer declarativeManifestResult(const std::string& word, const Words& positionals, const Flags& flags, bool dryRun);

// kez catalog [list|verify|...]: always exit 0.
Result catalogResult(const Words& positionals, const Flags& flags, bool dryRun);
Result catalogVerifyResult(Result prepared);
// The same verification over a given catalogue.
Result catalogVerifyResult(Result prepared, const std::vector<Domain>& catalog);

}  // namespace kezcli

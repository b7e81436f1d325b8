// The domain router: finds the catalogue domain of a command, classifies the route by verb
// and safety mode, and hands it to the part of kez that answers it.
#pragma once

#include <string>
#include <string_view>

#include "internal/kezcli/args.h"
#include "internal/kezcli/catalog.h"

namespace kezcli {

bool isReadVerb(std::string_view verb);     // exact
bool mutationVerb(std::string_view verb);   // without regard to letter case

// A read verb, or a read-only domain.
bool readOnlyRoute(std::string_view verb, const Domain& domain);
// A mutation verb, or an approval-gated domain.
bool approvalShaped(std::string_view verb, const Domain& domain);

std::string routeStatus(std::string_view verb, bool dryRun, const Domain& domain);
std::string routeMessage(std::string_view verb, const Domain& domain);
Words routeNext(std::string_view verb, const Domain& domain);

// The coverage-expansion set of a route key ("domain:verb"), or "" when it has none.
std::string coverageExpansionSet(std::string_view key);
bool isPhase3Key(std::string_view key);

// The refusal of a command whose route would show or use a value it could not show
// (firstOptionNotShown, firstWordNotShown): BLOCKED, exit 2, the blocker notShownBlocker gives,
// nothing read or written.
Answer notShownAnswer(Result r, const NotShown& refused);

// Whether the words name an acting or signing flow not asked for help, which reads and judges
// its own words (readActingOptions); every other command's options are judged before any route
// runs (firstOptionNotShown), the answers that run nothing too.
bool readsItsOwnWords(const Invocation& call);

// Answers kez <domain> <verb> <resource> [flags]; the invocation holds at least one word. A
// verb holding a control or format character, or any character but ASCII letters, digits, "-"
// and "_", is refused (BLOCKED, exit 2), not classified.
Answer domainResult(const Invocation& call);

}  // namespace kezcli

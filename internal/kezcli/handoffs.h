// The hand-offs of the router: parts of kez that answer a whole route. Each gets the
// invocation and the record the router classified, and returns the answer with the exit
// code the router passes on. The router's table says which routes each one answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kezcli/args.h"

namespace kezcli {

using Handoff = Answer (*)(const Invocation& call, Result classified);

// The hand-off of a route whose handler is not part of this build: the classified record
// refused with the blocker "not_implemented_yet" and exit code 1, so that nothing pretends
// to have worked. A route's row names it until its handler lands.
Answer notImplementedYet(const Invocation& call, Result classified);

// A refusal's finding that names what it refused and what to change, added after its bare code
// where the code stands among the record's blockers: "<code>: <text>". A value from outside in
// the text is given as textutil::lineValue shows it, so that it never adds a line; neither the
// approval phrase nor a key is ever named. from: the sources of the operator's words the text
// holds (Origin), none for a text of kez's own or one that shows each word as its option's value.
void nameRefused(Result& r, std::string_view code, const std::string& text, std::vector<std::string> from = {});

// Where an acting flow's approval phrase is written, for a refusal of the phrase: "the README's
// table of approval phrases (The acting flows of kez)".
inline constexpr const char* kPhraseTable = "the README's table of approval phrases (The acting flows of kez)";

// The epf domain: the policy foundation's views and its sub-fronts, answered with exit code 0.
Answer epfResult(const Invocation& call, Result classified);

// The bridge domain's readiness verbs: the contract's views, answered with exit code 0, or
// refused as BLOCKED with exit code 2.
Answer bridgeReadinessResult(const Invocation& call, Result classified);

// The governance domain, answered from the governance authority (exit code 0).
Result governanceResult(const Invocation& call, Result classified);
// The first word from the third on that is not a governance action word, an option's word
// (isOptionWord) nor the word right after one (that option's value), or the default.
std::string governanceSubject(const Words& positionals, std::string_view fallback);
// Sets the counts of the governance surface that an answer about it shows.
void countGovernanceSurface(Result& r);

}  // namespace kezcli

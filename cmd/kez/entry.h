// The entry of kez: answers the help words, runs the command and prints its answer.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "internal/kezcli/result.h"

namespace kez {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Prints an answer as the text block or as JSON, each text built from an operator's word shown
// or hidden whole with that word (kezcli::showBySource, the words given being args); returns the
// exit code to use.
int printAnswer(const kezcli::Answer& answer, bool json, std::ostream& out, std::ostream& err,
                const std::vector<std::string>& args = {});

}  // namespace kez

// The command core of kez: one word list in, one answer record and exit code out.
#pragma once

#include <string>
#include <vector>

#include "internal/kezcli/result.h"

namespace kezcli {

// Parses the words, answers the top-level words and routes every other first word through
// the catalogue. Prints nothing and keeps nothing between calls.
Answer Run(const std::vector<std::string>& args);

// The fixed help text, ending with a newline.
const std::string& HelpText();

}  // namespace kezcli

// The stage words of the command middleware, in the order they run.
#pragma once

#include <string>
#include <vector>

namespace kezcli::output {

std::vector<std::string> Pipeline();

}  // namespace kezcli::output

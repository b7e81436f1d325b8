// The error codes of the kez command contract, in their fixed order.
#pragma once

#include <string>
#include <vector>

namespace kezcli::errors {

std::vector<std::string> Codes();

}  // namespace kezcli::errors

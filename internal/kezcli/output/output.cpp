/*
 * Builds a new list of the six stage words on each call.
 */
#include "internal/kezcli/output/output.h"

namespace kezcli::output {

std::vector<std::string> Pipeline() { return {"registry", "request-context", "policy", "audit", "output", "errors"}; }

}  // namespace kezcli::output

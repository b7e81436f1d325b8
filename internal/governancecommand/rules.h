// Tables and helpers shared by the answer files of the governance authority; not part of
// its interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/governancecommand/governance.h"

namespace governancecommand {

// Lower-cases an identifier for the substring rules.
std::string lowerForRules(std::string_view s);

// The eight policy gates, "identity" to "audit".
std::vector<std::string> policyGates();
// The six negative controls of the conformance suite.
std::vector<AnswerMap> NegativeControls();
// The 24 conformance check names.
std::vector<std::string> conformanceChecks();

}  // namespace governancecommand

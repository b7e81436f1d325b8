// The `sequence` family: one verb row per verb (the options it takes, the operation it runs,
// its title, printed lines and ready word) on the shared verb table frame.
#pragma once

#include <vector>

#include "cmd/tavrinctl/verb_table.h"

namespace tavrinctl::sequence {

// The table: every verb takes --root and --json, then its own options.
const VerbTable& verbTable();

// The 30 verbs in the order of the usage text.
const std::vector<VerbSpec>& verbs();

}  // namespace tavrinctl::sequence

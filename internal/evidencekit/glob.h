// The file-name pattern matcher the evidence choosers use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"

namespace evidencekit {

// Matches a shell-style pattern ("*", "?", "[...]" within one element; wildcards may stand
// in several elements) against the file system; matches in byte order of the full path.
// A malformed pattern is an error.
Error glob(std::string_view pattern, std::vector<std::string>& matches);

}  // namespace evidencekit

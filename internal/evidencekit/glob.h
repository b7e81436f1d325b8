// The file-name pattern matcher the evidence choosers use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"

namespace evidencekit {

// Matches a shell-style pattern ("*", "?", "[...]" within one element; wildcards may stand
// in several elements) against the file system below base. The base is a path taken as it
// is: "*", "?", "[" or "\\" in it are plain characters of a name. The pattern is relative to
// the base. Matches are the base joined with each matched relative path, in byte order of
// that full path. A malformed pattern, or one that is not relative (absolute, with a volume,
// or climbing out with ".."), is an error. An empty base means the working directory. A
// directory that cannot be listed contributes nothing to an element with a wildcard; for an
// element without one it contributes the name itself when that is there or cannot be
// examined, so an unreadable report is never silently left out.
Error glob(std::string_view base, std::string_view pattern, std::vector<std::string>& matches);

}  // namespace evidencekit

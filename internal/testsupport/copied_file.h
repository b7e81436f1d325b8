// The file that copyTree makes for each file of the tree it copies (the system's own calls, in
// the sources of each platform).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace testsupport {

// Makes a new file at path (nothing there yet) holding bytes, its permission bits mode where the
// platform has them, and never syncs it: a fixture's copy has to survive no crash, and a sync of
// each of its files would be most of the time a sweep takes to hand each point its own.
platform::Error writeCopiedFile(const std::string& path, std::string_view bytes, std::uint32_t mode);

}  // namespace testsupport

// File and text digests (SHA-256, lower-case hex).
#pragma once

#include <string>
#include <string_view>

#include "internal/evidencekit/error.h"

namespace evidencekit {

// quiet file hash: hex digest, or "" when the file cannot be read.
std::string quietFileHash(std::string_view path);
// checked file hash: hex digest, or "" and the read error.
Error checkedFileHash(std::string_view path, std::string& hex);
// blank-aware text hash: "" for an empty or all-white-space text, else the digest of the bytes.
std::string blankAwareTextHash(std::string_view text);

}  // namespace evidencekit

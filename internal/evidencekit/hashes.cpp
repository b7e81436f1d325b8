// File and text digests. File hashes stream the file, so a large file is never held whole.
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/hashing.h"

namespace evidencekit {

std::string quietFileHash(std::string_view path) {
  std::string hex;
  if (held::sha256File(path, hex)) return "";
  return hex;
}

Error checkedFileHash(std::string_view path, std::string& hex) {
  Error e = held::sha256File(path, hex);
  if (e) hex.clear();
  return e;
}

std::string blankAwareTextHash(std::string_view text) {
  if (textutil::trimSpace(text).empty()) return "";
  return platform::sha256Hex(text);
}

}  // namespace evidencekit

// The path-order recursive manifest writer.
#include <algorithm>
#include <utility>

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kManifestMode = 0644;

// Whether a name written after the digest reads back as itself: the verifier ends a line at a
// line feed and drops the white space around the name.
bool readsBack(std::string_view name) {
  return name.find('\n') == std::string_view::npos && textutil::trimSpace(name) == name;
}

}  // namespace

Error pathOrderSumsText(std::string_view dir, std::string& text) {
  text.clear();
  std::vector<std::string> paths;
  Error walked = platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> Error {
    if (en.type == platform::FileType::Regular && en.name != kSumsName && !platform::isTempName(en.name))
      paths.push_back(path);
    return {};
  });
  if (walked) return walked;
  // Every path begins with the same directory, so this is the order of the full paths.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    std::string rel;
    if (Error e = platform::relPath(dir, path, rel)) return e;
    const std::string name = platform::toSlash(rel);
    if (!readsBack(name)) return Error::make("list " + textutil::quote(name) + ": file name cannot be listed in " + kSumsName);
    std::string digest;
    if (Error e = checkedFileHash(path, digest)) return e;
    text += digest;
    text += "  ";
    text += name;
    text += '\n';
  }
  if (paths.empty()) text = "\n";
  return {};
}

Error writePathOrderSums(std::string_view dir) {
  std::string text;
  if (Error e = pathOrderSumsText(dir, text)) return e;
  return platform::writeFileAtomic(platform::join(dir, kSumsName), text, kManifestMode);
}

}  // namespace evidencekit

// The path-order recursive manifest writer.
#include <algorithm>
#include <utility>

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kManifestMode = 0644;

}  // namespace

Error pathOrderSumsText(std::string_view dir, std::string& text) {
  text.clear();
  std::vector<std::pair<std::string, std::string>> files;  // full path, "/"-separated relative name
  Error walked = walkSumsTree(dir, [&](const std::string& path, const std::string& rel,
                                       const platform::DirEntry& en) -> Error {
    if (en.type == platform::FileType::Regular) files.emplace_back(path, rel);
    return {};
  });
  if (walked) return walked;
  // Every path begins with the same directory, so this is the order of the full paths.
  std::sort(files.begin(), files.end());
  for (const auto& [path, name] : files)
    if (!listableInSums(name)) return unlistableInSums(name);
  for (const auto& [path, name] : files) {
    std::string digest;
    if (Error e = checkedFileHash(path, digest)) return e;
    text += digest;
    text += "  ";
    text += name;
    text += '\n';
  }
  if (files.empty()) text = "\n";
  return {};
}

Error writePathOrderSums(std::string_view dir) {
  std::string text;
  if (Error e = pathOrderSumsText(dir, text)) return e;
  return platform::writeFileAtomic(platform::join(dir, kSumsName), text, kManifestMode);
}

}  // namespace evidencekit

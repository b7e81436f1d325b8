// The path-order recursive manifest writer.
#include <algorithm>
#include <utility>

#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kManifestMode = 0644;

// The files of a path-order manifest of the directory held as dir, and its text.
Error pathOrderText(const platform::Dir& dir, std::string& text) {
  text.clear();
  std::vector<TreeFile> files;
  if (Error e = hashSumsTree(dir, files)) return e;
  // Every full path begins with the same directory, so the order of the full paths is that of
  // the relative ones as the platform spells them.
  const char sep = platform::separator();
  std::vector<std::pair<std::string, const TreeFile*>> order;
  order.reserve(files.size());
  for (const TreeFile& f : files) {
    std::string key = f.rel;
    if (sep != '/') std::replace(key.begin(), key.end(), '/', sep);
    order.emplace_back(std::move(key), &f);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [key, f] : order) {
    text += sumsLine(f->digest, f->rel);
    text += '\n';
  }
  if (files.empty()) text = "\n";
  return {};
}

}  // namespace

Error pathOrderSumsText(std::string_view dir, std::string& text) {
  platform::Dir held;
  if (Error e = held.open(dir)) return e;
  return pathOrderText(held, text);
}

Error writePathOrderSums(std::string_view dir) {
  platform::Dir held;
  if (Error e = held.open(dir)) return e;
  std::string text;
  if (Error e = pathOrderText(held, text)) return e;
  return platform::writeFileAtomic(held, kSumsName, text, kManifestMode);
}

}  // namespace evidencekit

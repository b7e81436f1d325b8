// The path-order recursive manifest writer.
#include <algorithm>
#include <utility>

#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"

namespace evidencekit {

namespace {

// The text of a path-order manifest over files.
std::string pathOrderText(const std::vector<TreeFile>& files) {
  if (files.empty()) return "\n";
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
  std::string text;
  for (const auto& [key, f] : order) appendSumsLine(text, f->digest, f->rel);
  return text;
}

}  // namespace

Error pathOrderSumsText(const platform::Dir& dir, std::string& text) {
  text.clear();
  std::vector<TreeFile> files;
  if (Error e = hashSumsTree(dir, files)) return e;
  text = pathOrderText(files);
  return {};
}

Error pathOrderSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text) {
  text.clear();
  std::vector<TreeFile> tree;
  const auto given = [&](std::string_view rel) {
    return std::any_of(ahead.begin(), ahead.end(), [&](const TreeFile& f) { return f.rel == rel; });
  };
  if (Error e = hashSumsTree(dir, tree, given)) return e;
  SumsReads::note(tree);
  for (const TreeFile& a : ahead) {
    if (!listableInSums(a.rel)) return unlistableInSums(a.rel);
    TreeFile f;
    f.rel = a.rel;
    f.digest = a.digest;
    tree.push_back(std::move(f));
  }
  text = pathOrderText(tree);
  return {};
}

Error pathOrderSumsTextWith(const platform::Dir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                            std::string& text) {
  std::vector<TreeFile> ahead;
  for (const auto& [rel, bytes] : files) {
    TreeFile f;
    f.rel = rel;
    f.digest = platform::sha256Hex(bytes);
    ahead.push_back(std::move(f));
  }
  return pathOrderSumsAhead(dir, ahead, text);
}

Error writePathOrderSums(const platform::Dir& dir) {
  std::vector<TreeFile> files;
  if (Error e = hashSumsTree(dir, files)) return e;
  return writeCheckedSumsIn(dir, files, pathOrderText);
}

}  // namespace evidencekit

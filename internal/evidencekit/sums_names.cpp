// The names a manifest lists, leaves out or cannot hold, the walk that the recursive writers
// and the readers that look for unlisted files share, and the recursive manifests' text.
#include <algorithm>

#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

bool isSumsName(std::string_view name) { return platform::sameFileName(name, kSumsName); }

bool listableInSums(std::string_view name, bool afterDotSlash) {
  // The readers end a line at a line feed (a carriage return before it goes with it) and
  // drop the white space around the name.
  return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos && textutil::trimSpace(name) == name &&
         (afterDotSlash || name != "-");
}

Error unlistableInSums(std::string_view name) {
  return Error::make("list " + textutil::quote(name) + ": file name cannot be listed in " + kSumsName);
}

namespace {

// The walk of walkSumsTree, passing over besides what skip is true for (by relative path).
Error walkSums(const platform::Dir& root, const std::function<bool(std::string_view rel)>& skip,
               const SumsTreeVisit& visit) {
  return platform::walkDir(root, [&](const platform::Dir& dir, const std::string& rel, const platform::DirEntry& en,
                                     bool& descend) -> Error {
    if (platform::isTempName(en.name) || (!en.isDir() && isSumsName(en.name)) || (skip && skip(rel))) {
      descend = false;
      return {};
    }
    return visit(dir, rel, en);
  });
}

}  // namespace

Error walkSumsTree(const platform::Dir& root, const SumsTreeVisit& visit) { return walkSums(root, {}, visit); }

Error walkSumsTree(std::string_view dir, const SumsTreeVisit& visit) {
  platform::Dir root;
  if (Error e = root.open(dir)) return e;
  return walkSumsTree(root, visit);
}

Error hashSumsTree(const platform::Dir& dir, std::vector<TreeFile>& files,
                   const std::function<bool(std::string_view rel)>& skip) {
  files.clear();
  Error unread;  // the first file that could not be read: a name no line can hold counts first
  platform::CloseBatch read;
  Error walked = walkSums(dir, skip, [&](const platform::Dir& at, const std::string& rel,
                                         const platform::DirEntry& en) -> Error {
    if (en.type != platform::FileType::Regular) return {};
    if (!listableInSums(rel)) return unlistableInSums(rel);
    if (unread) return {};
    TreeFile f;
    if (Error e = hashSumsFile(at, en.name, f, &read)) {
      unread = e;
      return {};
    }
    f.rel = rel;
    files.push_back(std::move(f));
    return {};
  });
  if (!walked) walked = unread;
  if (walked) files.clear();
  return walked;
}

bool walkOrderLess(std::string_view a, std::string_view b) {
  // Names within one directory in byte order, a directory's files where its name falls: the
  // byte order of the paths with "/" below every other byte.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; i++) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

std::string sumsLine(std::string_view digest, std::string_view name) {
  std::string s;
  s.reserve(digest.size() + 2 + name.size());
  s += digest;
  s += "  ";
  s += name;
  return s;
}

std::string sumsText(const std::vector<std::string>& lines) {
  std::size_t size = 1;
  for (const std::string& l : lines) size += l.size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); i++) {
    if (i) text += '\n';
    text += lines[i];
  }
  text += '\n';
  return text;
}

std::string treeSumsText(const std::vector<TreeFile>& files, TreeOrder order) {
  std::vector<const TreeFile*> listed;
  listed.reserve(files.size());
  for (const TreeFile& f : files) listed.push_back(&f);
  if (order == TreeOrder::Walk)
    std::stable_sort(listed.begin(), listed.end(),
                     [](const TreeFile* a, const TreeFile* b) { return walkOrderLess(a->rel, b->rel); });
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (const TreeFile* f : listed) lines.push_back(sumsLine(f->digest, f->rel));
  if (order == TreeOrder::Digest) std::sort(lines.begin(), lines.end());
  return sumsText(lines);
}

}  // namespace evidencekit

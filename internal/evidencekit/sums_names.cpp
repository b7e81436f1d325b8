// The names a manifest lists, leaves out or cannot hold, the walk that the recursive writers
// and the readers that look for unlisted files share, and the recursive manifests' text.
#include <algorithm>
#include <cstdint>

#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"
#include "internal/platform/memory.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

bool isSumsName(std::string_view name) { return name == kSumsName; }

Error checkSumsSpelling(const platform::Dir& dir, std::string_view name) {
  auto refuse = [&](std::string_view entry) {
    return Error::make(findingName(dir.pathOf(entry)) + ": another spelling of " + std::string(name) +
                       " holds the manifest's name (rename or remove it, then run again)");
  };
  std::vector<platform::DirEntry> entries;
  if (Error e = dir.list(entries)) return e;
  const std::string key = textutil::fileNameKey(name);
  for (const platform::DirEntry& en : entries)
    if (en.name != name && textutil::fileNameKey(en.name) == key) return refuse(en.name);
  // (Windows: a short form, or dots and blanks at the end, reach an entry too.)
  platform::FileInfo fi;
  if (dir.stat(name, fi)) return {};
  bool kept = false;
  if (Error e = dir.keepsName(name, kept)) return e;
  return kept ? Error() : refuse(name);
}

Error checkSumsListable(const platform::Dir& dir) {
  std::vector<platform::DirEntry> entries;
  if (Error e = dir.list(entries)) return e;
  for (const platform::DirEntry& en : entries) {
    // (A folder's name stands inside the paths below it, where the writers' own rules apply.)
    if (platform::isTempName(en.name) || en.isDir()) continue;
    const std::string_view n = en.name;
    if (listableInSums(n, true) && n.back() != '.' && n.find(':') == std::string_view::npos) continue;
    return unlistableInSums(n);
  }
  return {};
}

bool listableInSums(std::string_view name, bool afterDotSlash) {
  // The readers end a line at a line feed (a carriage return before it goes with it). White
  // space at either end of a name, which they read as part of it, is refused as well.
  return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos && textutil::trimSpace(name) == name &&
         (afterDotSlash || name != "-");
}

Error unlistableInSums(std::string_view name) {
  return Error::make("list " + textutil::quote(name) + ": file name cannot be listed in " + kSumsName);
}

std::string findingName(std::string_view name) {
  if (!textutil::validUTF8(name) || textutil::hasPrefix(name, "\"")) return textutil::quote(name);
  return std::string(name);
}

namespace {

// Whether the walk's entry is a manifest no manifest lists: one named exactly so, at the top
// (the file a writer replaces) or below it (a nested folder's), the same on every system.
bool isManifestAt(const platform::DirEntry& en) { return !en.isDir() && isSumsName(en.name); }

// The walk of walkSumsTree, passing over besides what skip is true for (by relative path).
Error walkSums(const platform::Dir& root, const std::function<bool(std::string_view rel)>& skip,
               const SumsTreeVisit& visit) {
  return platform::walkDir(root, [&](const platform::Dir& dir, const std::string& rel, const platform::DirEntry& en,
                                     bool& descend) -> Error {
    if (platform::isTempName(en.name) || isManifestAt(en) || (skip && skip(rel))) {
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

namespace {
// About what a listed file costs in memory, its record and its line of the manifest together,
// and the count from which the heap is readied for them.
constexpr std::size_t kHeapPerFile = 2 * sizeof(TreeFile) + 512;
constexpr std::size_t kReadyHeapFrom = 4096;
}  // namespace

Error hashSumsTree(const platform::Dir& dir, std::vector<TreeFile>& files,
                   const std::function<bool(std::string_view rel)>& skip) {
  files.clear();
  Error unread;  // the first file that could not be read: a name no line can hold counts first
  const SumsClock clock = readSumsClock(dir);
  platform::CloseBatch read;
  Error walked = walkSums(dir, skip, [&](const platform::Dir& at, const std::string& rel,
                                         const platform::DirEntry& en) -> Error {
    if (en.type != platform::FileType::Regular) return {};
    if (!listableInSums(rel)) return unlistableInSums(rel);
    if (unread) return {};
    TreeFile f;
    if (Error e = hashSumsFile(at, en.name, f, clock, &read)) {
      unread = e;
      return {};
    }
    f.rel = rel;
    // A large tree's records (and the manifest's text after them) grow the heap by small pages,
    // each a fault: the heap is readied in large steps as the list doubles.
    if (files.size() == files.capacity() && files.size() >= kReadyHeapFrom)
      platform::prepareHeap(files.size() * kHeapPerFile);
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

void appendSumsLine(std::string& text, std::string_view digest, std::string_view name) {
  text += digest;
  text += "  ";
  text += name;
  text += '\n';
}

std::string sumsLine(std::string_view digest, std::string_view name) {
  std::string s;
  s.reserve(digest.size() + 3 + name.size());
  appendSumsLine(s, digest, name);
  s.pop_back();  // (the line feed)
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

namespace {

// The byte order of the lines "<digest>  <rel>" of two files, without making the lines: their
// first eight bytes as one number first (most pairs differ there), then the rest.
struct LineKey {
  std::uint64_t head = 0;
  const TreeFile* file = nullptr;
};

std::uint64_t lineHead(const TreeFile& f) {
  // (bytes past the end count as zero: no line holds a zero byte, so a line that ends sooner
  // comes first, as in a comparison of the lines)
  std::uint64_t head = 0;
  int taken = 0;
  for (std::string_view part : {std::string_view(f.digest), std::string_view("  "), std::string_view(f.rel)})
    for (std::size_t i = 0; i < part.size() && taken < 8; i++, taken++)
      head = head << 8 | static_cast<unsigned char>(part[i]);
  return head << (8 * (8 - taken));
}

bool lineBefore(const LineKey& a, const LineKey& b) {
  if (a.head != b.head) return a.head < b.head;
  const TreeFile& x = *a.file;
  const TreeFile& y = *b.file;
  if (x.digest.size() == y.digest.size()) {
    if (const int c = x.digest.compare(y.digest)) return c < 0;
    return x.rel < y.rel;
  }
  return sumsLine(x.digest, x.rel) < sumsLine(y.digest, y.rel);
}

}  // namespace

std::string treeSumsText(const std::vector<TreeFile>& files, TreeOrder order) {
  std::vector<LineKey> listed;
  listed.reserve(files.size());
  std::size_t size = 1;
  for (const TreeFile& f : files) {
    listed.push_back({order == TreeOrder::Digest ? lineHead(f) : 0, &f});
    size += f.digest.size() + 3 + f.rel.size();
  }
  if (order == TreeOrder::Walk)
    std::stable_sort(listed.begin(), listed.end(),
                     [](const LineKey& a, const LineKey& b) { return walkOrderLess(a.file->rel, b.file->rel); });
  else
    std::sort(listed.begin(), listed.end(), lineBefore);
  std::string text;
  text.reserve(size);
  for (const LineKey& l : listed) appendSumsLine(text, l.file->digest, l.file->rel);
  if (text.empty()) text = "\n";
  return text;
}

}  // namespace evidencekit

// Directories held open: what every system shares (going down a relative path, the tree's
// cache of open directories, hashing an open file).
#include "internal/platform/dirs.h"

#include <algorithm>
#include <vector>

#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/platform/system.h"

namespace platform {

bool isEntryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // On Windows a ':' names a drive or a stream of a file ("key.txt::$DATA" is key.txt's own
  // data), never one entry of the directory.
  const bool colonNames = separator() == '\\';
  for (char c : name)
    if (isSeparator(c) || c == '\0' || (colonNames && c == ':')) return false;
  return true;
}

Error sys::notName(std::string_view op, const Dir& dir, std::string_view name) {
  return opError(op, dir.pathOf(name), "not a name in the directory");
}

Dir::~Dir() { close(); }

Dir::Dir(Dir&& other) noexcept : h_(other.h_), path_(std::move(other.path_)) { other.h_ = -1; }

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.h_;
    path_ = std::move(other.path_);
    other.h_ = -1;
  }
  return *this;
}

void Dir::close() {
  if (h_ != -1) sys::closeHandle(h_);
  h_ = -1;
}

std::string Dir::pathOf(std::string_view rel) const {
  if (rel.empty() || rel == ".") return path_;
  // The usual case, a name below a directory whose path is clean, without cleaning it again.
  if (isEntryName(rel) && !path_.empty() && path_ != "." && !isSeparator(path_.back())) {
    std::string out;
    out.reserve(path_.size() + 1 + rel.size());
    out += path_;
    out += separator();
    out += rel;
    return out;
  }
  return join(path_, rel);
}

void FileReader::counted(std::size_t asked, std::size_t got) {
  done_ += static_cast<std::int64_t>(got);
  shortRead_ = got < asked;
}

namespace {

// The components of a relative name, "." and empty ones left out; false for an absolute name
// or one with a ".." component.
bool components(std::string_view rel, std::vector<std::string_view>& out) {
  out.clear();
  if (!rel.empty() && (isAbs(rel) || isSeparator(rel[0]))) return false;
  std::size_t i = 0;
  while (i <= rel.size()) {
    std::size_t j = i;
    while (j < rel.size() && !isSeparator(rel[j])) j++;
    const std::string_view part = rel.substr(i, j - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  if (separator() == '\\')
    for (std::string_view part : out)
      if (part.find(':') != std::string_view::npos) return false;  // a drive or a stream, not a name
  return true;
}

Error notLocal(const Dir& dir, std::string_view rel) { return opError("open", dir.pathOf(rel), "not a name inside the directory"); }

}  // namespace

Error Dir::duplicate(Dir& out) const {
  out.close();
  out.h_ = sys::duplicateHandle(h_);
  if (out.h_ == -1) return opError("open", path_, "cannot hold the directory");
  out.path_ = path_;
  return {};
}

Error Dir::openPath(std::string_view path, bool follow) {
  close();
  std::intptr_t h = -1;
  if (Error e = sys::openDirPath(path, follow, h)) return e;
  h_ = h;
  path_ = std::string(path);
  return {};
}

Error Dir::open(std::string_view path) { return openPath(path, true); }
Error Dir::openNoFollow(std::string_view path) { return openPath(path, false); }

Error Dir::openDir(std::string_view rel, Dir& out) const { return down(rel, out, false, 0); }
Error Dir::makeDirs(std::string_view rel, Dir& out, std::uint32_t mode) const { return down(rel, out, true, mode); }

Error Dir::down(std::string_view rel, Dir& out, bool make, std::uint32_t mode) const {
  std::vector<std::string_view> parts;
  if (!isOpen()) return opError(make ? "mkdir" : "open", pathOf(rel), "directory not open");
  if (!components(rel, parts)) return notLocal(*this, rel);
  if (parts.empty()) return duplicate(out);
  Dir at;
  const Dir* from = this;
  for (std::string_view part : parts) {
    Dir next;
    Error e = from->openChild(part, next);
    if (make && e && e.notExist()) {
      // Made here, or by someone else meanwhile: either way it is opened as it is now.
      if (Error made = from->makeDir(part, mode); made && made.kind() != Error::Kind::Exist) return made;
      e = from->openChild(part, next);
    }
    if (e) return e;
    at = std::move(next);
    from = &at;
  }
  out = std::move(at);
  return {};
}

// ---- the tree ----

namespace {
// Directories held at once: far below the usual limit of open files.
constexpr std::size_t kMaxHeld = 256;
}  // namespace

Error DirTree::open(std::string_view root) {
  held_.clear();
  rootPath_ = std::string(root);
  return root_.open(root);
}

Error DirTree::dir(std::string_view rel, const Dir*& out) {
  out = nullptr;
  if (rel.empty() || rel == ".") {
    out = &root_;
    return {};
  }
  auto at = std::lower_bound(held_.begin(), held_.end(), rel,
                             [](const std::pair<std::string, Dir>& h, std::string_view r) { return h.first < r; });
  if (at != held_.end() && at->first == rel) {
    out = &at->second;
    return {};
  }
  Dir d;
  if (Error e = root_.openDir(rel, d)) return e;
  if (held_.size() >= kMaxHeld) {
    held_.clear();
    at = held_.begin();
  }
  at = held_.insert(at, {std::string(rel), std::move(d)});
  out = &at->second;
  return {};
}

Error DirTree::openFile(std::string_view rel, FileReader& out) {
  std::size_t cut = rel.size();
  while (cut > 0 && !isSeparator(rel[cut - 1])) cut--;
  const std::string_view name = rel.substr(cut);
  const std::string_view parent = cut > 0 ? rel.substr(0, cut - 1) : std::string_view();
  if (!isEntryName(name)) return opError("open", join(rootPath_, rel), "not a regular file");
  const Dir* d = nullptr;
  if (Error e = dir(parent, d)) return e;
  return out.open(*d, name);
}

// ---- the walk ----

namespace {

Error walkBelow(const Dir& dir, std::string& rel, const WalkVisit& visit) {
  std::vector<DirEntry> entries;
  if (Error e = dir.list(entries)) return e;
  testPause("walk-listed");
  const std::size_t base = rel.size();
  for (const DirEntry& en : entries) {
    rel.resize(base);
    if (base) rel += '/';
    rel += en.name;
    bool descend = en.isDir();
    if (Error e = visit(dir, rel, en, descend)) return e;
    if (!descend || !en.isDir()) continue;
    // Down through the name as it is now: a directory that became a link (or anything else)
    // since it was listed is refused here, never listed through the link.
    Dir sub;
    if (Error e = dir.openDir(en.name, sub)) return e;
    if (Error e = walkBelow(sub, rel, visit)) return e;
  }
  rel.resize(base);
  return {};
}

}  // namespace

Error walkDir(const Dir& root, const WalkVisit& visit) {
  std::string rel;
  return walkBelow(root, rel, visit);
}

Error openFileNoFollow(std::string_view path, FileReader& in) {
  Dir dir;
  if (Error e = dir.open(dirName(path))) return e;
  return in.open(dir, baseName(path));
}

Error writeFileAtomic(const Dir& dir, std::string_view name, std::string_view data, std::uint32_t mode) {
  AtomicWriter w;
  if (Error e = w.open(dir, name, mode)) return e;
  if (Error e = w.write(data)) return e;
  return w.commit();
}

Error sha256Reader(FileReader& in, std::string& hex) {
  hex.clear();
  static thread_local std::vector<char> buf(1 << 16);
  // Most evidence files fit in one buffer: hashed in one call, without a running context.
  std::size_t first = 0, got = 0;
  if (Error e = in.read(buf.data(), buf.size(), first)) return e;
  if (first < buf.size()) {
    if (first > 0) {
      if (Error e = in.read(buf.data() + first, buf.size() - first, got)) return e;
    }
    if (got == 0) {
      hex = sha256Hex(std::string_view(buf.data(), first));
      return {};
    }
    first += got;
  }
  Sha256 h;
  h.update(std::string_view(buf.data(), first));
  for (;;) {
    if (Error e = in.read(buf.data(), buf.size(), got)) return e;
    if (got == 0) break;
    h.update(std::string_view(buf.data(), got));
  }
  hex = h.hexDigest();
  return {};
}

}  // namespace platform

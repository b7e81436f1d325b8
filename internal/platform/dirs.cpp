// Directories held open: what every system shares (going down a relative path, the tree's
// cache of open directories, hashing an open file).
#include "internal/platform/dirs.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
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

std::vector<std::string> reserveNames(const Dir& dir, std::string_view base, std::uint64_t bytes, std::uint64_t names) {
  std::vector<std::string> out;
  const std::uint64_t count = bytes > 0 ? std::max<std::uint64_t>(names, 1) : names;
  for (std::uint64_t i = 0; i < count; i++) out.push_back(baseName(tempNameFor(dir.pathOf(base))));
  return out;
}

Error reserveRoomAs(const Dir& dir, const std::vector<std::string>& chosen, std::uint64_t bytes,
                    std::vector<std::string>& made) {
  if (!dir.isOpen()) return opError("open", dir.path(), "directory not open");
  for (std::size_t i = 0; i < chosen.size(); i++) {
    const std::string& tmp = chosen[i];
    const std::string shown = dir.pathOf(tmp);
    int fd = -1;
    if (Error e = sys::createNewAt(dir.handle(), tmp, 0600, shown, fd)) return e;
    made.push_back(tmp);
    static const std::string zeros(64 * 1024, '\0');
    for (std::uint64_t size = i == 0 ? bytes : 0; size > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, zeros.size()));
      if (Error e = sys::writeAll(fd, std::string_view(zeros).substr(0, n), shown)) {
        sys::closeFile(fd);
        return e;
      }
      size -= n;
    }
    if (Error e = sys::syncAndClose(fd, shown)) return e;
  }
  return {};
}

Error reserveRoom(const Dir& dir, std::string_view base, std::uint64_t bytes, std::uint64_t names,
                  std::vector<std::string>& made) {
  return reserveRoomAs(dir, reserveNames(dir, base, bytes, names), bytes, made);
}

Error sys::notTheSame(std::string_view path) {
  return opError("remove", path, "another entry has the name now", Error::Kind::NotExist);
}

bool isDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!stem.empty() && blank(stem.front())) stem.remove_prefix(1);
  while (!stem.empty() && blank(stem.back())) stem.remove_suffix(1);
  std::string lower(stem);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" || lower == "conout$")
    return true;
  if (lower.size() < 4 || (lower.compare(0, 3, "com") != 0 && lower.compare(0, 3, "lpt") != 0)) return false;
  const std::string_view n = std::string_view(lower).substr(3);
  return (n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\xc2\xb9" || n == "\xc2\xb2" || n == "\xc2\xb3";
}

bool isPortableName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ' || isDeviceName(name)) return false;
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view("<>:\"|?*\\/").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

namespace {
Error deviceName(std::string_view op, std::string_view shown) {
  return opError(op, shown, "a device name, not a file name");
}
}  // namespace

Error sys::refuseDeviceName(std::string_view op, const Dir& dir, std::string_view name) {
  if (separator() != '\\' || !isDeviceName(name)) return {};
  return deviceName(op, dir.pathOf(name));
}

Error sys::refuseDeviceName(std::string_view op, std::string_view path) {
  if (separator() != '\\' || !isDeviceName(baseName(path))) return {};
  return deviceName(op, path);
}

bool nameKeptAsGiven(std::string_view name) {
  return separator() != '\\' || name.empty() || name == "." || name == ".." || (name.back() != '.' && name.back() != ' ');
}

Error sys::refuseUnkeptNames(std::string_view op, std::string_view path) {
  if (separator() != '\\') return {};
  for (std::size_t start = volumeLength(path); start < path.size();) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) end++;
    const std::string_view name = path.substr(start, end - start);
    start = end + 1;
    if (name == "." || name == ".." || name.empty()) continue;
    for (unsigned char c : name) {
      if (c == ':') return opError(op, path, "a name with a ':', which Windows reads as a drive or a stream of a file");
      if (c < 0x20 || std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
        const char hex[] = "0123456789abcdef";
        const std::string shown =
            c < 0x20 ? std::string("\\x") + hex[c >> 4] + hex[c & 15] : std::string(1, static_cast<char>(c));
        return opError(op, path, "a name with '" + shown + "', a character Windows does not take in a file name");
      }
    }
    if (!nameKeptAsGiven(name))
      return opError(op, path, "a name ending in a dot or a blank, which Windows keeps as another name");
  }
  return {};
}

Error refuseOtherNames(std::string_view op, std::string_view path) {
  if (Error e = sys::refuseUnkeptNames(op, path)) return e;
  if (separator() != '\\') return {};
  for (std::size_t start = sys::volumeLength(path); start < path.size();) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) end++;
    if (isDeviceName(path.substr(start, end - start))) return deviceName(op, path);
    start = end + 1;
  }
  return {};
}

// The names of a held directory's path. The top one holds the path a directory was opened by,
// and what a name below it is joined to; every other one a name and the names above it, shared
// with the directory it was opened from and every other directory opened below that one.
struct Dir::Name {
  std::shared_ptr<const Name> up;
  std::string text;  // the name, or at the top the path as given
  std::string lead;  // at the top: the path as a name below it starts ("a/", "/", "" for ".")
  ~Name();
};

Dir::Name::~Name() {
  // The names above go one at a time while nothing else holds them, instead of each one's
  // destructor ending the next one's life from inside its own: a chain thousands of
  // directories deep would take as many frames of the program's stack.
  std::shared_ptr<const Name> next = std::move(up);
  while (next && next.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    std::shared_ptr<const Name> above = std::move(const_cast<Name&>(*next).up);
    next = std::move(above);
  }
}

Dir::~Dir() { close(); }

Dir::Dir(Dir&& other) noexcept : h_(other.h_), name_(std::move(other.name_)) { other.h_ = -1; }

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.h_;
    name_ = std::move(other.name_);
    other.h_ = -1;
  }
  return *this;
}

void Dir::close() {
  if (h_ != -1) sys::closeHandle(h_);
  h_ = -1;
}

std::shared_ptr<const Dir::Name> Dir::below(std::string_view name) const {
  if (!name_) return topName(name);
  auto n = std::make_shared<Name>();
  n->up = name_;
  n->text = std::string(name);
  return n;
}

void Dir::hold(std::intptr_t h, const Dir& parent, std::string_view name) {
  close();
  name_ = parent.below(name);
  h_ = h;
}

std::string Dir::joined(std::string_view name) const {
  if (!name_->up) {
    if (name.empty()) return name_->text;
    std::string out;
    out.reserve(name_->lead.size() + name.size());
    out += name_->lead;
    out += name;
    return out;
  }
  // Sized first, then filled from the end: one allocation however deep the directory.
  std::size_t size = name.empty() ? 0 : name.size() + 1;
  const Name* n = name_.get();
  for (; n->up; n = n->up.get()) size += n->text.size() + 1;
  const Name* top = n;
  size = size - 1 + top->lead.size();
  std::string out(size, '\0');
  std::size_t at = size;
  if (!name.empty()) {
    at -= name.size();
    out.replace(at, name.size(), name);
    out[--at] = separator();
  }
  for (n = name_.get(); n->up; n = n->up.get()) {
    at -= n->text.size();
    out.replace(at, n->text.size(), n->text);
    if (n->up->up) out[--at] = separator();
  }
  out.replace(0, top->lead.size(), top->lead);
  return out;
}

std::string Dir::path() const { return name_ ? joined({}) : std::string(); }

std::string Dir::pathOf(std::string_view rel) const {
  if (rel.empty() || rel == ".") return path();
  // The usual case, a name below a directory whose path is clean, without cleaning it again.
  if (name_ && isEntryName(rel)) return joined(rel);
  return join(path(), rel);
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

std::shared_ptr<const Dir::Name> Dir::topName(std::string_view given) {
  // A drive-relative path is named by the absolute path of the place it opened.
  std::string full;
  const std::string_view path = isDriveRelative(given) && !absPath(given, full) ? std::string_view(full) : given;
  auto n = std::make_shared<Dir::Name>();
  n->text = std::string(path);
  if (!path.empty() && path != "." && !isSeparator(path.back())) {
    n->lead = n->text;
    n->lead += separator();
  } else {
    // "", "." or a path that ends in a separator: a name below it is joined and cleaned.
    n->lead = join(path, "x");
    n->lead.pop_back();
  }
  return n;
}

Error Dir::duplicate(Dir& out) const {
  out.close();
  out.h_ = sys::duplicateHandle(h_);
  if (out.h_ == -1) return opError("open", path(), "cannot hold the directory");
  out.name_ = name_;
  return {};
}

Error Dir::openPath(std::string_view path, bool follow, bool search) {
  close();
  if (Error e = sys::refuseStepsBack("open", path)) return e;
  std::intptr_t h = -1;
  if (Error e = sys::openDirPath(path, follow, h, search)) return e;
  h_ = h;
  name_ = topName(path);
  return {};
}

Error Dir::open(std::string_view path) { return openPath(path, true); }
Error Dir::openNoFollow(std::string_view path) { return openPath(path, false); }
Error Dir::openSearch(std::string_view path) { return openPath(path, true, true); }

Error Dir::openLinked(std::string_view name, Dir& out, bool search) const { return openChild(name, out, search, true); }

Error linkTrouble(std::string_view linkPath, std::string_view text, const Error& cause) {
  // Down the place the link names, from the top: the first name that cannot be looked at says why.
  const std::string target = isAbs(text) ? clean(text) : join(dirName(linkPath), text);
  std::vector<std::string> way;
  for (std::string at = target;;) {
    way.push_back(at);
    const std::string up = dirName(at);
    if (up == at) break;
    at = up;
  }
  const std::string head = std::string(linkPath) + ": a link to " + std::string(text) + "; the folder ";
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    FileInfo fi;
    const Error e = stat(*it, fi);
    if (!e) continue;
    if (e.kind() == Error::Kind::Permission && it != way.rbegin())
      return Error::make("open " + head + dirName(*it) + " cannot be searched (permission denied)", cause.kind());
    if (e.notExist()) return Error::make("open " + head + *it + " is missing", cause.kind());
    break;
  }
  return cause;
}

Error Dir::openDir(std::string_view rel, Dir& out) const { return down(rel, out, false, 0); }
Error Dir::searchDir(std::string_view rel, Dir& out) const { return down(rel, out, false, 0, true); }
Error Dir::makeDirs(std::string_view rel, Dir& out, std::uint32_t mode) const { return down(rel, out, true, mode); }

Error Dir::down(std::string_view rel, Dir& out, bool make, std::uint32_t mode, bool search) const {
  std::vector<std::string_view> parts;
  if (!isOpen()) return opError(make ? "mkdir" : "open", pathOf(rel), "directory not open");
  if (!components(rel, parts)) return notLocal(*this, rel);
  if (parts.empty()) return duplicate(out);
  Dir at;
  const Dir* from = this;
  for (std::string_view part : parts) {
    Dir next;
    Error e = from->openChild(part, next, search);
    if (make && e && e.notExist()) {
      // Made here, or by someone else meanwhile: either way it is opened as it is now.
      if (Error made = from->makeDir(part, mode); made && made.kind() != Error::Kind::Exist) return made;
      e = from->openChild(part, next, search);
    }
    if (e) return e;
    at = std::move(next);
    from = &at;
  }
  out = std::move(at);
  return {};
}

Error makeDirAll(std::string_view path, Dir& out, std::vector<MadeDir>& made, std::uint32_t mode) {
  out.close();
  if (Error e = sys::refuseUnkeptNames("mkdir", path)) return e;
  if (Error e = sys::refuseStepsBack("mkdir", path)) return e;
  // Up to its last step back, the path is the system's to read (after a link, ".." is one step up
  // from where the link leads): only the names after it are cleaned and made.
  std::size_t keep = 0;
  for (std::size_t start = sys::volumeLength(path); start < path.size();) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) end++;
    if (path.substr(start, end - start) == "..") keep = end;
    start = end + 1;
  }
  std::string p = keep == 0 ? clean(path) : std::string(path.substr(0, keep));
  if (keep != 0)
    for (std::size_t start = keep; start < path.size();) {
      std::size_t end = start;
      while (end < path.size() && !isSeparator(path[end])) end++;
      const std::string_view name = path.substr(start, end - start);
      if (!name.empty() && name != ".") p.append(1, separator()).append(name);
      start = end + 1;
    }
  if (Error e = sys::refuseDeviceName("mkdir", p)) return e;
  // Up to the nearest directory there, the missing names noted (the deepest first).
  std::vector<std::string> missing;
  std::string there = p;
  for (;;) {
    FileInfo fi;
    if (!stat(there, fi)) {
      if (!fi.isDir()) return systemError("mkdir", there == p ? std::string(path) : there, ENOTDIR);
      break;
    }
    if (keep != 0 && there.size() <= keep) break;  // where the step back leads: its open says why
    const std::size_t cut = keep != 0 ? there.rfind(separator()) : std::string::npos;
    const std::string up = keep != 0 ? there.substr(0, cut) : dirName(there);
    if (up == there) break;  // the root itself: its open says why
    missing.push_back(keep != 0 ? there.substr(cut + 1) : baseName(there));
    there = up;
  }
  Dir at;
  // (A folder that is there is opened by the path as named.)
  if (Error e = at.open(missing.empty() ? path : std::string_view(there))) return e;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const Error e = at.makeDir(*it, mode);
    if (e && e.kind() != Error::Kind::Exist) return e;
    Dir child;
    if (Error open = at.openDir(*it, child)) return open;
    if (!e) {
      MadeDir m;
      if (Error info = child.info(m.info)) return info;
      if (Error self = child.openDir("", m.self)) return self;
      m.name = *it;
      m.parent = std::move(at);
      made.push_back(std::move(m));
    }
    at = std::move(child);
  }
  out = std::move(at);
  return {};
}

// ---- the tree ----

namespace {
// Directories held at once: far below the usual limit of open files. And what their relative
// paths come to together, each name counted with what holding it costs besides: a bound on the
// memory that the directories of a deep tree take.
constexpr std::size_t kMaxHeld = 256;
constexpr std::size_t kMaxHeldBytes = std::size_t{4} << 20;
constexpr std::size_t kHeldNameCost = 64;

std::size_t heldCost(std::string_view rel) {
  return rel.size() + kHeldNameCost * (1 + static_cast<std::size_t>(std::count_if(rel.begin(), rel.end(), isSeparator)));
}
}  // namespace

Error DirTree::open(std::string_view root) {
  held_.clear();
  heldBytes_ = 0;
  keptDir_.clear();
  rootPath_ = std::string(root);
  return root_.open(root);
}

Error DirTree::open(const Dir& root) {
  held_.clear();
  heldBytes_ = 0;
  keptDir_.clear();
  rootPath_ = root.path();
  return root.duplicate(root_);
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
  // Down from the directory held just before it in order when that one is above it (the
  // listed files of a directory and then of its subdirectories): one level instead of all.
  Dir d;
  Error e;
  const std::string* above = at != held_.begin() ? &std::prev(at)->first : nullptr;
  if (above && rel.size() > above->size() && rel.compare(0, above->size(), *above) == 0 &&
      isSeparator(rel[above->size()]))
    e = std::prev(at)->second.openDir(rel.substr(above->size() + 1), d);
  else
    e = root_.openDir(rel, d);
  if (e) return e;
  const std::size_t cost = heldCost(rel);
  if (held_.size() >= kMaxHeld || heldBytes_ + cost > kMaxHeldBytes) {
    held_.clear();
    heldBytes_ = 0;
    at = held_.begin();
  }
  at = held_.insert(at, {std::string(rel), std::move(d)});
  heldBytes_ += cost;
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

Error DirTree::keepsPath(std::string_view rel, bool& kept) {
  kept = true;
  // Where a name reaches only the entry of its own spelling there is nothing to ask.
  if (separator() != '\\') return {};
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = start;
    while (end < rel.size() && !isSeparator(rel[end])) end++;
    const std::string_view above = rel.substr(0, start == 0 ? 0 : start - 1);
    const std::string_view name = rel.substr(start, end - start);
    // A directory of the last path found kept, with all above it, needs no second question.
    const bool known = end < rel.size() && keptDir_.size() >= end && rel.compare(0, end, keptDir_, 0, end) == 0 &&
                       (keptDir_.size() == end || isSeparator(keptDir_[end]));
    if (!known && !name.empty() && name != ".") {
      const Dir* d = nullptr;
      // (A folder on the way that cannot be reached again by its names is not there as named.)
      if (dir(above, d)) {
        kept = false;
        return {};
      }
      if (Error e = d->keepsName(name, kept)) return e;
      if (!kept) return {};
    }
    start = end + 1;
  }
  std::size_t cut = rel.size();
  while (cut > 0 && !isSeparator(rel[cut - 1])) cut--;
  keptDir_.assign(rel.substr(0, cut > 0 ? cut - 1 : 0));
  return {};
}

// ---- the walk ----

namespace {

// A directory of a walk with entries still to visit.
struct WalkLevel {
  Dir dir;                        // held open; not for the root, which the caller holds
  std::vector<DirEntry> entries;  // as listed
  std::size_t next = 0;           // the entry to visit next
  std::size_t relSize = 0;        // the length of its own relative path
  std::size_t depth = 0;          // levels below the root
};

}  // namespace

Error walkDir(const Dir& root, const WalkVisit& visit, const WalkFailure& failed) {
  // A failure of a directory below the root: passed over when failed says so, otherwise the end.
  auto fail = [&](const std::string& rel, Error e) { return failed ? failed(rel, e) : e; };
  std::string rel;
  std::vector<WalkLevel> levels(1);
  if (Error e = root.list(levels.back().entries)) return fail(rel, std::move(e));
  testPause("walk-listed");
  bool atRoot = true;  // whether levels.front() is the root's own
  while (!levels.empty()) {
    WalkLevel& at = levels.back();
    if (at.next == at.entries.size()) {
      levels.pop_back();
      continue;
    }
    const DirEntry& en = at.entries[at.next++];
    rel.resize(at.relSize);
    if (!rel.empty()) rel += '/';
    rel += en.name;
    const Dir& dir = atRoot && levels.size() == 1 ? root : at.dir;
    bool descend = en.isDir();
    if (Error e = visit(dir, rel, en, descend)) return e;
    if (!descend || !en.isDir()) continue;
    if (at.depth + 1 > kMaxWalkDepth) {
      Error deep = Error::make(root.path() + ": directory tree deeper than " + std::to_string(kMaxWalkDepth) + " levels");
      if (Error e = fail(rel, std::move(deep))) return e;
      continue;
    }
    // Down through the name as it is now: a directory that became a link (or anything else)
    // since it was listed is refused here, never listed through the link.
    WalkLevel sub;
    sub.relSize = rel.size();
    sub.depth = at.depth + 1;
    Error e = dir.openDir(en.name, sub.dir);
    if (!e) e = sub.dir.list(sub.entries);
    if (e) {
      if (Error stop = fail(rel, std::move(e))) return stop;
      continue;
    }
    testPause("walk-listed");
    // A directory with nothing left to visit is let go before its last subdirectory is gone
    // into: down a chain of single directories the walk holds two at most.
    if (at.next == at.entries.size()) {
      if (levels.size() == 1) atRoot = false;
      levels.pop_back();
    }
    levels.push_back(std::move(sub));
  }
  return {};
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

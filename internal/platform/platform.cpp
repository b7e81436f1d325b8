// Platform routines shared by every operating system: errors, path arithmetic, hashing.
#include "internal/platform/compress.h"
#include "internal/platform/dirs.h"
#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/memory.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

#include "internal/platform/system.h"

#include <gcrypt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>

namespace platform {

Error Error::make(std::string text, Kind kind) {
  Error e;
  e.kind_ = kind == Kind::None ? Kind::Other : kind;
  e.text_ = std::move(text);
  return e;
}

Error systemError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  Error::Kind kind = Error::Kind::Other;
  if (errnum == ENOENT || errnum == ENOTDIR) kind = Error::Kind::NotExist;
  else if (errnum == EEXIST) kind = Error::Kind::Exist;
  else if (errnum == EACCES || errnum == EPERM) kind = Error::Kind::Permission;
#ifdef EDQUOT
  else if (errnum == EDQUOT) kind = Error::Kind::NoRoom;
#endif
  else if (errnum == ENOSPC) kind = Error::Kind::NoRoom;
  return opError(op, path, std::move(reason), kind);
}

Error opError(std::string_view op, std::string_view path, std::string reason, Error::Kind kind) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += reason;
  return Error::make(std::move(text), kind);
}

Error linkRefused(std::string_view path, bool folder) {
  return Error::make(std::string(path) + " is a link; links are not followed " +
                         (folder ? "(make it a folder, or mount the other disk there)" : "(remove it)"),
                     Error::Kind::Link);
}

// ---- paths ----

std::string join(std::string_view a, std::string_view b) {
  if (isDriveRelative(a)) {
    std::string full;
    if (!absPath(a, full)) return join(full, b);
  }
  if (a.empty()) return b.empty() ? std::string() : clean(b);
  if (b.empty()) return clean(a);
  std::string s(a);
  s += separator();
  s += b;
  return clean(s);
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  bool any = false;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!any && isDriveRelative(p)) {
      std::string full;
      if (!absPath(p, full)) {
        s = std::move(full);
        any = true;
        continue;
      }
    }
    if (any) s += separator();
    s += p;
    any = true;
  }
  return any ? clean(s) : std::string();
}

namespace {

// Length of a leading volume name ("C:" or "\\host\share") on Windows; 0 elsewhere.
std::size_t volumeLen(std::string_view p) {
  if (separator() != '\\') return 0;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) return 2;
  if (p.size() >= 5 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]) && p[2] != '.') {
    std::size_t n = 3;
    while (n < p.size() && !isSeparator(p[n])) n++;
    if (n < p.size() - 1) {
      n++;
      while (n < p.size() && !isSeparator(p[n])) n++;
      return n;
    }
  }
  return 0;
}

}  // namespace

std::size_t sys::volumeLength(std::string_view path) { return volumeLen(path); }

Error sys::refuseStepsBack(std::string_view op, std::string_view path) {
  const std::size_t vol = volumeLen(path);
  for (std::size_t start = vol; start < path.size();) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) end++;
    if (path.substr(start, end - start) == "..") {
      std::size_t cut = start;
      while (cut > vol && isSeparator(path[cut - 1])) cut--;
      if (cut > vol) {  // (a ".." at the start, or at the root, steps back from what is there)
        FileInfo fi;
        if (Error e = stat(path.substr(0, cut), fi)) return e.notExist() ? systemError(op, path, ENOENT) : e;
        if (!fi.isDir()) return systemError(op, path, ENOTDIR);
      }
    }
    start = end + 1;
  }
  return {};
}

std::string clean(std::string_view path) {
  const char sep = separator();
  std::size_t vol = volumeLen(path);
  std::string volume(path.substr(0, vol));
  for (auto& c : volume) if (isSeparator(c)) c = sep;
  std::string_view rest = path.substr(vol);
  if (rest.empty()) {
    if (vol > 1 && path[1] != ':') return volume;  // UNC share
    return volume + ".";
  }
  bool rooted = isSeparator(rest[0]);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i])) i++;
    std::size_t j = i;
    while (j < rest.size() && !isSeparator(rest[j])) j++;
    if (j > i) {
      std::string_view el = rest.substr(i, j - i);
      if (el == ".") {
      } else if (el == "..") {
        if (!parts.empty() && parts.back() != "..") parts.pop_back();
        else if (!rooted) parts.push_back(el);
      } else {
        parts.push_back(el);
      }
    }
    i = j;
  }
  std::string out = volume;
  if (rooted) out += sep;
  for (std::size_t k = 0; k < parts.size(); k++) {
    if (k) out += sep;
    out += parts[k];
  }
  if (out == volume) out += ".";
  return out;
}

std::string baseName(std::string_view path) {
  path = path.substr(volumeLen(path));
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return std::string(1, separator());
  std::size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) i--;
  return std::string(path.substr(i));
}

std::string dirName(std::string_view path) {
  std::size_t vol = volumeLen(path);
  std::size_t i = path.size();
  while (i > vol && !isSeparator(path[i - 1])) i--;
  std::string dir(path.substr(0, i));
  return clean(dir.empty() ? std::string_view(".") : std::string_view(dir));
}

std::string toSlash(std::string_view path) {
  std::string s(path);
  if (separator() != '/')
    for (auto& c : s)
      if (c == separator()) c = '/';
  return s;
}

std::string fromSlash(std::string_view path) {
  std::string s(path);
  if (separator() != '/')
    for (auto& c : s)
      if (c == '/') c = separator();
  return s;
}

bool isAbs(std::string_view path) {
  std::size_t vol = volumeLen(path);
  if (separator() == '\\') {
    if (vol > 2) return true;  // UNC
    return vol == 2 && path.size() > 2 && isSeparator(path[2]);
  }
  return !path.empty() && path[0] == '/';
}

bool isDriveRelative(std::string_view path) {
  if (separator() != '\\' || isAbs(path)) return false;
  const std::size_t vol = volumeLen(path);
  if (vol == 2) return true;
  // One leading separator: two begin a share or a device path.
  return vol == 0 && !path.empty() && isSeparator(path[0]) && !(path.size() > 1 && isSeparator(path[1]));
}

std::string sys::fullPath(std::string_view path, std::string_view wd,
                          const std::function<std::string(char)>& driveFolder) {
  if (isAbs(path)) return clean(path);
  if (!isDriveRelative(path)) return join(wd, path);
  if (volumeLen(path) == 0) return clean(std::string(wd.substr(0, volumeLen(wd))) + std::string(path));
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const char letter = path[0];
  std::string folder;
  if (volumeLen(wd) == 2 && upper(wd[0]) == upper(letter)) folder = std::string(wd);
  else if (driveFolder) folder = driveFolder(upper(letter));
  if (!isAbs(folder) || volumeLen(folder) != 2 || upper(folder[0]) != upper(letter)) {
    folder = std::string(path.substr(0, 2));
    folder += separator();
  }
  return join(folder, path.substr(2));
}

Error absPath(std::string_view path, std::string& out) {
  if (isAbs(path)) {
    out = clean(path);
    return {};
  }
  std::string wd;
  if (Error e = workingDir(wd)) return e;
  out = sys::fullPath(path, wd, sys::driveFolder);
  return {};
}

std::string resolveFrom(std::string_view base, std::string_view path) {
  if (isAbs(path)) return clean(path);
  std::string full;
  if (isDriveRelative(path) && !absPath(path, full)) return full;
  return join(base, path);
}

namespace {

// A verbatim path to a drive or a share ("\\?\C:\x", "\\?\UNC\host\share\x") in its plain form
// ("C:\x", "\\host\share\x"); any other path as it is.
std::string plainForm(std::string_view path) {
  if (separator() != '\\' || path.rfind("\\\\?\\", 0) != 0) return std::string(path);
  const std::string_view rest = path.substr(4);
  if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && isSeparator(rest[3]))
    return "\\\\" + std::string(rest.substr(4));
  if (volumeLen(rest) == 2 && rest.size() == 2) return std::string(rest) + separator();
  if (volumeLen(rest) == 2 && isAbs(rest)) return std::string(rest);
  return std::string(path);
}

// path as relPath compares it: its plain form, absolute where it is drive-relative.
std::string comparable(std::string_view path) {
  std::string p = plainForm(path);
  std::string full;
  if (isDriveRelative(p) && !absPath(p, full)) return full;
  return p;
}

}  // namespace

Error relPath(std::string_view base, std::string_view target, std::string& out) {
  auto fail = [&] {
    return Error::make("Rel: can't make " + std::string(target) + " relative to " + std::string(base));
  };
  // Windows compares names without regard to letter case.
  const bool fold = separator() == '\\';
  auto same = [fold](std::string_view x, std::string_view y) {
    if (!fold) return x == y;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [&](char a, char b) { return lower(a) == lower(b); });
  };
  // A rooted path starts with one empty element; a cleaned path has no other empty ones.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    if (!s.empty() && isSeparator(s[0])) {
      parts.emplace_back();
      i = 1;
    }
    while (i < s.size()) {
      std::size_t j = i;
      while (j < s.size() && !isSeparator(s[j])) j++;
      parts.push_back(s.substr(i, j - i));
      i = j + 1;
    }
    return parts;
  };
  std::string b = clean(comparable(base)), t = clean(comparable(target));
  if (same(b, t)) {
    out = ".";
    return {};
  }
  std::size_t bv = volumeLen(b), tv = volumeLen(t);
  if (!same(std::string_view(b).substr(0, bv), std::string_view(t).substr(0, tv))) return fail();
  std::string_view br = std::string_view(b).substr(bv), tr = std::string_view(t).substr(tv);
  if (br == ".") br = {};
  if (bv > 2 && br.empty()) br = fold ? "\\" : "/";  // the root of a network share
  if (tv > 2 && tr.empty()) tr = fold ? "\\" : "/";
  bool bRooted = !br.empty() && isSeparator(br[0]), tRooted = !tr.empty() && isSeparator(tr[0]);
  if (bRooted != tRooted) return fail();
  auto bp = split(br);
  auto tp = split(tr);
  std::size_t i = 0;
  while (i < bp.size() && i < tp.size() && same(bp[i], tp[i])) i++;
  for (std::size_t k = i; k < bp.size(); k++)
    if (bp[k] == "..") return fail();
  std::string r;
  for (std::size_t k = i; k < bp.size(); k++) {
    if (!r.empty()) r += separator();
    r += "..";
  }
  for (std::size_t k = i; k < tp.size(); k++) {
    if (!r.empty()) r += separator();
    r += tp[k];
  }
  out = r.empty() ? "." : r;
  return {};
}

bool isLocalName(std::string_view name) {
  if (name.empty() || isAbs(name) || volumeLen(name) > 0) return false;
  if (isSeparator(name[0])) return false;
  std::string c = clean(name);
  if (c == "." ) return false;
  if (c == ".." || (c.size() > 2 && c[0] == '.' && c[1] == '.' && isSeparator(c[2]))) return false;
  return true;
}

bool isTempName(std::string_view name) {
  const std::string_view mark = ".tmp-";
  std::size_t at = name.rfind(mark);
  if (name.empty() || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
  // Three runs of digits joined by single hyphens.
  int runs = 0;
  std::size_t digits = 0;
  for (char c : name.substr(at + mark.size())) {
    if (c >= '0' && c <= '9') {
      digits++;
    } else if (c == '-' && digits > 0 && runs < 2) {
      runs++;
      digits = 0;
    } else {
      return false;
    }
  }
  return runs == 2 && digits > 0;
}

bool exists(std::string_view path) {
  FileInfo fi;
  return !lstat(path, fi);
}

// ---- listing ----

Error walk(std::string_view root, const std::function<Error(const std::string&, const DirEntry&)>& visit) {
  Dir top;
  if (Error e = top.open(root)) return e;
  return walkDir(top, [&](const Dir& dir, const std::string&, const DirEntry& en, bool&) {
    return visit(dir.pathOf(en.name), en);
  });
}

Error listDir(std::string_view dir, std::vector<DirEntry>& out) {
  if (Error e = sys::readDir(dir, out)) {
    out.clear();
    return e;
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {};
}

namespace {

// Removes everything in top, one level down at a time: every directory found in one being
// emptied is first moved up to top under a temporary name, and emptied from there in its turn.
// However deep the tree, this holds two directories and no path longer than top's; a link is
// removed itself, never followed.
Error emptyTree(const Dir& top) {
  std::vector<std::string> queued;  // directories in top still to empty and remove
  std::vector<DirEntry> entries;
  auto empty = [&](const Dir& dir) -> Error {
    if (Error e = dir.list(entries)) return e;
    for (const DirEntry& en : entries) {
      if (!en.isDir()) {
        if (Error e = dir.remove(en.name)) return e;
      } else if (&dir == &top) {
        queued.push_back(en.name);
      } else {
        Error e;
        std::string moved;
        for (int attempt = 0; attempt < 16; attempt++) {
          moved = baseName(tempNameFor("d"));
          e = dir.renameNoReplace(en.name, top, moved);
          if (!e || e.kind() != Error::Kind::Exist) break;
        }
        if (e) return e;
        queued.push_back(std::move(moved));
      }
    }
    return {};
  };
  if (Error e = empty(top)) return e;
  while (!queued.empty()) {
    const std::string name = std::move(queued.back());
    queued.pop_back();
    Dir dir;
    if (Error e = top.openDir(name, dir)) return e;
    if (Error e = empty(dir)) return e;
    dir.close();  // Windows removes no directory held open
    if (Error e = top.remove(name)) return e;
  }
  return {};
}

}  // namespace

Error removeAll(std::string_view path) {
  FileInfo fi;
  if (lstat(path, fi)) return {};
  if (!fi.isDir()) return removeFile(path);
  Dir top;
  if (Error e = top.openNoFollow(path)) return e;
  if (Error e = emptyTree(top)) return e;
  top.close();
  return sys::removeDir(path);
}

Error removeAll(const Dir& dir, std::string_view name) {
  FileInfo fi;
  if (Error e = dir.stat(name, fi)) return e.notExist() ? Error{} : e;
  if (fi.isDir()) {
    Dir top;
    if (Error e = dir.openDir(name, top)) return e;
    if (Error e = emptyTree(top)) return e;
  }
  return dir.remove(name);
}

// ---- writing ----

std::string tempNameHead(std::string_view name) {
  // ".tmp-" and three numbers of at most ten digits each, with two hyphens: 37 bytes at most.
  constexpr std::size_t kMaxName = 255 - 1 - 37;
  if (name.size() > kMaxName) {
    name = name.substr(0, kMaxName);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.remove_suffix(1);
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80)) name.remove_suffix(1);
  }
  return "." + std::string(name);
}

// The one name every temporary file gets, beside the file it becomes:
// ".<name>.tmp-<process>-<count>-<random>", the form isTempName recognises.
std::string tempNameFor(std::string_view path) {
  static std::atomic<unsigned> counter{0};
  static const std::uint64_t seed = [] {
    std::uint64_t s = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device rd;
      s ^= (static_cast<std::uint64_t>(rd()) << 32) | rd();
    } catch (...) {
      // No random source: the clock, the process and the count still keep names apart.
    }
    return s;
  }();
  const unsigned n = counter++;
  std::uint64_t x = seed + 0x9e3779b97f4a7c15ULL * (n + 1ULL);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return join(dirName(path), tempNameHead(baseName(path)) + ".tmp-" + std::to_string(sys::processId()) + "-" +
                                 std::to_string(n) + "-" + std::to_string(x % 1000000007ULL));
}

namespace {
std::function<Error(const std::string&)> beforeRenameHook;
}  // namespace

void setBeforeRenameHookForTests(std::function<Error(const std::string& path)> hook) {
  beforeRenameHook = std::move(hook);
}

AtomicWriter::~AtomicWriter() { abandon(); }

void AtomicWriter::closeDir() {
  if (dir_ != -1) sys::closeHandle(dir_);
  dir_ = -1;
}

void AtomicWriter::abandon() {
  if (fd_ >= 0) {
    if (dir_ != -1) {
      sys::discardAt(dir_, fd_, tmp_);
    } else {
      sys::closeFile(fd_);
      sys::discard(tmp_);
    }
  }
  fd_ = -1;
  closeDir();
}

namespace {

// A file this layer makes never carries the set-user-ID, set-group-ID or sticky bit, whatever
// mode it is asked for: a copy of another account's set-user-ID file made by root would
// otherwise run as root.
std::uint32_t permissionBits(std::uint32_t mode) { return mode & 0777; }

}  // namespace

Error AtomicWriter::open(const Dir& dir, std::string_view name, std::uint32_t mode) {
  abandon();
  path_ = dir.pathOf(name);
  name_ = std::string(name);
  mode = permissionBits(mode);
  mode_ = mode;
  if (!dir.isOpen()) return opError("open", path_, "directory not open");
  if (!isEntryName(name_)) return sys::notName("open", dir, name_);
  if (Error e = sys::refuseDeviceName("open", dir, name_)) return e;
  dir_ = sys::duplicateHandle(dir.handle());
  if (dir_ == -1) return opError("open", path_, "cannot hold the directory");
  Error e;
  for (int attempt = 0; attempt < 16; attempt++) {
    tmp_ = baseName(tempNameFor(name_));
    int fd = -1;
    e = sys::createNewAt(dir_, tmp_, mode, path_, fd);
    if (!e) {
      fd_ = fd;
      return {};
    }
    if (e.kind() != Error::Kind::Exist) break;
  }
  closeDir();
  return e;
}

Error AtomicWriter::open(std::string_view path, std::uint32_t mode) {
  abandon();
  path_ = std::string(path);
  name_.clear();
  mode = permissionBits(mode);
  mode_ = mode;
  if (Error e = sys::refuseDeviceName("open", path)) return e;
  Error e;
  for (int attempt = 0; attempt < 16; attempt++) {
    tmp_ = tempNameFor(path);
    int fd = -1;
    e = sys::createNew(tmp_, mode, path_, fd);
    if (!e) {
      fd_ = fd;
      return {};
    }
    if (e.kind() != Error::Kind::Exist) return e;
  }
  return e;
}

Error AtomicWriter::write(std::string_view data) {
  if (fd_ < 0) return Error::make("write " + path_ + ": file already closed");
  Error e = sys::writeAll(fd_, data, path_);
  if (e) abandon();
  return e;
}

Error AtomicWriter::finish(bool replace) {
  if (fd_ < 0) return Error::make("close " + path_ + ": file already closed");
  const int fd = fd_;
  fd_ = -1;
  if (dir_ != -1) {
    Error e = sys::commitAt(dir_, fd, tmp_, name_, mode_, exactMode_, replace, path_, [this]() -> Error {
      return beforeRenameHook ? beforeRenameHook(path_) : Error{};
    });
    closeDir();
    return e;
  }
  // The data reaches the disk before the name does: after a crash the final name holds
  // either the old content or the whole new one.
  Error e = sys::syncAndClose(fd, path_);
  // The temporary file is this writer's own, made new in the destination's directory.
  if (!e && exactMode_) e = chmod(tmp_, mode_);
  if (!e && beforeRenameHook) e = beforeRenameHook(path_);
  if (!e) e = replace ? sys::moveReplacing(tmp_, path_) : sys::moveNoReplace(tmp_, path_);
  if (e) sys::discard(tmp_);
  return e;
}

Error AtomicWriter::info(FileInfo& out) const {
  out = FileInfo{};
  if (fd_ < 0) return Error::make("stat " + path_ + ": file already closed");
  return sys::infoOfOpen(fd_, path_, out);
}

Error AtomicWriter::commit() { return finish(true); }
Error AtomicWriter::commitNew() { return finish(false); }

Error renameNoReplace(std::string_view from, std::string_view to) {
  if (Error e = sys::refuseDeviceName("open", to)) return e;
  return sys::moveNoReplace(std::string(from), std::string(to));
}

Error writeFileAtomic(std::string_view path, std::string_view data, std::uint32_t mode) {
  AtomicWriter w;
  if (Error e = w.open(path, mode)) return e;
  if (Error e = w.write(data)) return e;
  return w.commit();
}

Error writeFileDurable(std::string_view path, std::string_view data, std::uint32_t mode) {
  if (Error e = writeFileAtomic(path, data, mode)) return e;
  return sys::syncDir(dirName(path));
}

Error realPath(std::string_view path, std::string& out) { return sys::realPath(path, out); }

Error createFileExclusive(std::string_view path, std::string_view data, std::uint32_t mode) {
  // A name already taken is answered at once; for one taken while the data is written, the
  // final move decides, and it never replaces anything.
  if (Error e = sys::refuseDeviceName("open", path)) return e;
  if (exists(path)) return systemError("open", path, EEXIST);
  AtomicWriter w;
  if (Error e = w.open(path, mode)) return e;
  if (Error e = w.write(data)) return e;
  if (Error e = w.commitNew()) return e;
  return sys::syncDir(dirName(path));
}

// ---- reading ----

namespace {
constexpr std::int64_t kNoLimit = -1;
// From this size on, a file read whole is given memory in large pages where the system has them.
constexpr std::int64_t kLargeRead = std::int64_t{4} << 20;

Error tooLarge(std::string_view path, std::int64_t maxBytes) {
  return opError("read", path, "file larger than " + std::to_string(maxBytes) + " bytes");
}

// Reads an open file to its end; with a limit, one that is or grows larger is refused.
Error readOpened(FileReader& r, std::string_view path, std::string& out, std::int64_t maxBytes) {
  out.clear();
  if (maxBytes != kNoLimit) {
    FileInfo fi;
    if (Error e = r.info(fi)) return e;
    if (fi.size > maxBytes) return tooLarge(path, maxBytes);
    // The whole file in one block: no copy of what was read as the text grows.
    out.reserve(static_cast<std::size_t>(fi.size));
    if (fi.size >= kLargeRead) adviseLargePages(out.data(), out.capacity());
  }
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (Error e = r.read(buf, sizeof buf, got)) {
      out.clear();
      return e;
    }
    if (!got) break;
    if (maxBytes != kNoLimit && static_cast<std::int64_t>(out.size() + got) > maxBytes) {
      out.clear();
      return tooLarge(path, maxBytes);
    }
    out.append(buf, got);
  }
  return {};
}

Error readWhole(std::string_view path, std::string& out, bool regularOnly, std::int64_t maxBytes) {
  out.clear();
  FileReader r;
  if (Error e = r.open(path, regularOnly)) return e;
  return readOpened(r, path, out, maxBytes);
}
}  // namespace

Error readFile(std::string_view path, std::string& out) { return readWhole(path, out, false, kNoLimit); }
Error readRegularFile(std::string_view path, std::string& out) { return readWhole(path, out, true, kNoLimit); }
Error readRegularFile(std::string_view path, std::string& out, std::int64_t maxBytes) {
  return readWhole(path, out, true, maxBytes < 0 ? 0 : maxBytes);
}

Error readRegularFile(const Dir& dir, std::string_view name, std::string& out, std::int64_t maxBytes) {
  out.clear();
  FileReader r;
  if (Error e = r.open(dir, name)) return e;
  return readOpened(r, dir.pathOf(name), out, maxBytes < 0 ? kNoLimit : maxBytes);
}

// ---- hashing ----

namespace {
void initGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}
}  // namespace

Sha256::Sha256() {
  initGcrypt();
  gcry_md_hd_t h = nullptr;
  gcry_md_open(&h, GCRY_MD_SHA256, 0);
  handle_ = h;
}

Sha256::~Sha256() {
  if (handle_) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void Sha256::update(std::string_view data) {
  gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data.data(), data.size());
}

std::string Sha256::rawDigest() {
  auto h = static_cast<gcry_md_hd_t>(handle_);
  const unsigned char* d = gcry_md_read(h, GCRY_MD_SHA256);
  return std::string(reinterpret_cast<const char*>(d), 32);
}

std::string Sha256::hexDigest() { return hexEncode(rawDigest()); }

std::string hexEncode(std::string_view raw) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  initGcrypt();
  unsigned char d[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, d, data.data(), data.size());
  return hexEncode(std::string_view(reinterpret_cast<const char*>(d), 32));
}

Error sha256File(std::string_view path, std::string& hex, bool regularOnly) {
  hex.clear();
  FileReader r;
  if (Error e = r.open(path, regularOnly)) return e;
  return sha256Reader(r, hex);
}

Error sha256File(const Dir& dir, std::string_view name, std::string& hex) {
  hex.clear();
  FileReader r;
  if (Error e = r.open(dir, name)) return e;
  return sha256Reader(r, hex);
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  initGcrypt();
  gcry_md_hd_t h = nullptr;
  gcry_md_open(&h, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC);
  gcry_md_setkey(h, key.data(), key.size());
  gcry_md_write(h, data.data(), data.size());
  std::string out(reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_SHA256)), 32);
  gcry_md_close(h);
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

void wipeSecret(std::string& secret) {
  secret.resize(secret.capacity());
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// ---- failures for tests ----

#ifdef TAVRIN_TEST_HOOKS
namespace {

// The changes made on disk so far, which of them fail, and where each is traced.
//
// TAVRIN_TEST_FAIL_AT is a comma-separated list of items, each a change's number ("12") or an
// open range ("12-": that change and every one after it, a fault that persists). Anything else
// fails nothing.
struct ChangeCount {
  std::mutex lock;
  std::vector<std::uint64_t> single;  // the changes to fail
  std::uint64_t from = 0;             // every change from this one on fails (0: none)
  std::atomic<std::uint64_t> made{0};
  std::atomic<bool> armed{false};
  std::FILE* trace = nullptr;  // TAVRIN_TEST_TRACE_CHANGES: one line per change
  std::uint64_t killAt = 0;    // TAVRIN_TEST_KILL_AT: the change the process ends at (0: none)

  ChangeCount() {
    (void)parse(getEnv("TAVRIN_TEST_FAIL_AT"));
    const std::string traced = getEnv("TAVRIN_TEST_TRACE_CHANGES");
    if (!traced.empty()) trace = std::fopen(traced.c_str(), "a");
    for (char c : getEnv("TAVRIN_TEST_KILL_AT")) {
      if (c < '0' || c > '9' || killAt > 1000000000) {
        killAt = 0;
        break;
      }
      killAt = killAt * 10 + static_cast<std::uint64_t>(c - '0');
    }
    armed = !single.empty() || from != 0 || trace != nullptr || killAt != 0;
  }

  bool parse(std::string_view list) {
    std::vector<std::uint64_t> items;
    std::uint64_t open = 0;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      const bool range = !item.empty() && item.back() == '-';
      if (range) item.remove_suffix(1);
      std::uint64_t n = 0;
      if (item.empty()) return false;
      for (char c : item) {
        if (c < '0' || c > '9' || n > 1000000000) return false;  // not a count: nothing fails
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (n == 0) continue;
      if (range) open = open == 0 ? n : std::min(open, n);
      else items.push_back(n);
    }
    single = std::move(items);
    from = open;
    return true;
  }

  bool fails(std::uint64_t n) const {
    return (from != 0 && n >= from) || std::find(single.begin(), single.end(), n) != single.end();
  }
};

// The room of a small file system (TAVRIN_TEST_ROOM_BUDGET): the bytes and the names it holds
// for the changes within one folder (or every change), and how much of each is taken.
struct RoomBudget {
  bool on = false;
  std::uint64_t bytes = 0, names = 0;
  std::uint64_t usedBytes = 0, usedNames = 0;
  std::uint64_t lastMade = 0;  // the bytes written into the file made last
  bool lastCounted = false;    // whether that file is in the budget's folder
  std::string within;  // "" for every change

  // "<bytes>,<names>" or "<bytes>,<names>,<folder>"; anything else keeps no budget.
  void parse(std::string_view setting) {
    *this = RoomBudget{};
    std::uint64_t counts[2] = {0, 0};
    for (std::uint64_t& n : counts) {
      const std::size_t comma = setting.find(',');
      const std::string_view item = setting.substr(0, comma);
      if (item.empty() || item.size() > 18) return;
      for (char c : item) {
        if (c < '0' || c > '9') return;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
      if (comma == std::string_view::npos && &n == &counts[0]) return;
    }
    bytes = counts[0];
    names = counts[1];
    within = std::string(setting);
    while (within.size() > 1 && isSeparator(within.back())) within.pop_back();
    on = true;
  }

  bool covers(std::string_view name) const {
    if (within.empty()) return true;
    return name.size() >= within.size() && name.substr(0, within.size()) == within &&
           (name.size() == within.size() || isSeparator(name[within.size()]) || isSeparator(within.back()));
  }

  // What the entry at name (where it is a path there) gives back when it goes. A write given up
  // removes its temporary file by its bare name: the file last made, with what was written.
  void giveBack(std::string_view name) {
    FileInfo fi;
    if (lstat(name, fi)) {
      if (baseName(name) == name && isTempName(name) && lastCounted) {
        usedNames -= std::min<std::uint64_t>(usedNames, 1);
        usedBytes -= std::min(usedBytes, lastMade);
        lastCounted = false;
      }
      return;
    }
    usedNames -= std::min<std::uint64_t>(usedNames, 1);
    if (fi.type == FileType::Regular)
      usedBytes -= std::min<std::uint64_t>(usedBytes, static_cast<std::uint64_t>(std::max<std::int64_t>(fi.size, 0)));
  }

  // Whether the change fits in what is left, taking its room when it does.
  bool take(std::string_view op, std::string_view name, std::uint64_t size) {
    if (!on) return true;
    if (op == "remove" && baseName(name) == name) {
      giveBack(name);
      return true;
    }
    if (op == "create") lastCounted = false;
    if (!covers(name)) return true;
    if (op == "create" || op == "mkdir" || op == "symlink") {
      if (usedNames >= names) return false;
      ++usedNames;
      lastMade = 0;
      lastCounted = op == "create";
    } else if (op == "write") {
      if (size > bytes - std::min(usedBytes, bytes)) return false;
      usedBytes += size;
      lastMade += size;
    } else if (op == "remove" || op == "rename") {
      giveBack(name);  // a rename gives back the file it replaces
    }
    return true;
  }
};

ChangeCount& changes() {
  static ChangeCount count;  // the environment read once, at the first change
  return count;
}

RoomBudget& room() {
  static RoomBudget budget = [] {
    RoomBudget b;
    b.parse(getEnv("TAVRIN_TEST_ROOM_BUDGET"));
    return b;
  }();
  return budget;
}

std::mutex roomLock;
std::atomic<bool> roomArmed{false};
std::once_flag roomRead;

}  // namespace

Error sys::change(std::string_view op, std::string_view name, std::uint64_t bytes) {
  std::call_once(roomRead, [] { roomArmed = room().on; });
  if (roomArmed.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(roomLock);
    // A change the fault hook fails below takes nothing; one that finds no room fails first.
    if (!room().take(op, name, bytes)) return opError(op, name, "no space left on device", Error::Kind::NoRoom);
  }
  ChangeCount& count = changes();
  if (!count.armed.load(std::memory_order_relaxed)) return {};
  const std::uint64_t n = count.made.fetch_add(1, std::memory_order_relaxed) + 1;
  std::lock_guard<std::mutex> hold(count.lock);
  if (n == count.killAt) killSelf();
  const bool fail = count.fails(n);
  if (count.trace != nullptr) {
    std::string line(op);
    line.append(" ").append(name).append(fail ? " (failed)\n" : "\n");
    std::fputs(line.c_str(), count.trace);
    std::fflush(count.trace);
  }
  if (!fail) return {};
  // Straight to the stream: the line is there even when the process then ends abnormally.
  std::string line = "injected failure at change " + std::to_string(n) + " (";
  line.append(op).append(" ").append(name).append(")\n");
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return opError(op, name, "injected failure");
}
#endif

void setFailAtForTests([[maybe_unused]] std::uint64_t n) {
#ifdef TAVRIN_TEST_HOOKS
  setFailAtForTests(n == 0 ? std::string() : std::to_string(n));
#endif
}

void setFailAtForTests([[maybe_unused]] std::string_view failAt) {
#ifdef TAVRIN_TEST_HOOKS
  ChangeCount& count = changes();
  std::lock_guard<std::mutex> hold(count.lock);
  count.armed = false;
  if (!count.parse(failAt)) count.parse("");
  count.made = 0;
  count.armed = !count.single.empty() || count.from != 0 || count.trace != nullptr || count.killAt != 0;
#endif
}

void setTraceChangesForTests([[maybe_unused]] std::string_view file) {
#ifdef TAVRIN_TEST_HOOKS
  ChangeCount& count = changes();
  std::lock_guard<std::mutex> hold(count.lock);
  if (count.trace != nullptr) std::fclose(count.trace);
  count.trace = file.empty() ? nullptr : std::fopen(std::string(file).c_str(), "a");
  count.armed = !count.single.empty() || count.from != 0 || count.trace != nullptr || count.killAt != 0;
#endif
}

void setRoomBudgetForTests([[maybe_unused]] std::string_view budget) {
#ifdef TAVRIN_TEST_HOOKS
  std::call_once(roomRead, [] { roomArmed = room().on; });
  std::lock_guard<std::mutex> hold(roomLock);
  room().parse(budget);
  roomArmed = room().on;
#endif
}

// ---- coarse times for tests ----

#ifdef TAVRIN_TEST_HOOKS
namespace {

// -1: not read from the environment yet; 0: the times as the system gives them; 1: cut.
std::atomic<int> coarseState{-1};

}  // namespace

void sys::coarseTimes(FileInfo& info) {
  int state = coarseState.load(std::memory_order_relaxed);
  if (state < 0) {
    state = getEnv("TAVRIN_TEST_COARSE_TIMES") == "1" ? 1 : 0;
    int unread = -1;
    if (!coarseState.compare_exchange_strong(unread, state)) state = unread;
  }
  if (state == 0) return;
  constexpr std::int64_t kSecond = 1000000000;
  info.mtimeNanos -= info.mtimeNanos % kSecond;
  info.ctimeNanos -= info.ctimeNanos % kSecond;
}
#endif

void setCoarseTimesForTests([[maybe_unused]] bool coarse) {
#ifdef TAVRIN_TEST_HOOKS
  coarseState = coarse ? 1 : 0;
#endif
}

// ---- the program's clock moved for tests ----

#ifdef TAVRIN_TEST_HOOKS
namespace {
std::atomic<std::int64_t> clockMoved{0};
}  // namespace

std::int64_t sys::clockAhead() { return clockMoved.load(std::memory_order_relaxed); }
#endif

void setClockAheadForTests([[maybe_unused]] std::int64_t nanos) {
#ifdef TAVRIN_TEST_HOOKS
  clockMoved = nanos;
#endif
}

// ---- a pause for tests ----

void testPause([[maybe_unused]] std::string_view point) {
#ifdef TAVRIN_TEST_HOOKS
  if (getEnv("TAVRIN_TEST_PAUSE_AT") != point) return;
  const std::string dir = getEnv("TAVRIN_TEST_PAUSE_DIR");
  if (dir.empty()) return;
  // Only the first process to get here pauses: the name is taken exclusively.
  const std::string name(point);
  if (createFileExclusive(join(dir, name + ".paused"), "")) return;
  const std::string resume = join(dir, name + ".resume");
  for (int i = 0; i < 60000 && !exists(resume); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
}

// ---- standard streams ----

Error writeStdout(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (out) return {};
  const int why = errno ? errno : EIO;
  out.clear();
  return systemError("write", "/dev/stdout", why);
}

}  // namespace platform

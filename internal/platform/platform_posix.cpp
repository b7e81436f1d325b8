// Platform routines for Unix-like systems. A directory held open is a descriptor, and the names
// in it are reached with the *at calls, O_NOFOLLOW and AT_SYMLINK_NOFOLLOW at the last component.
#include "internal/platform/compress.h"
#include "internal/platform/dirs.h"
#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/memory.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/platform/system.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

char separator() { return '/'; }

#ifdef TAVRIN_TEST_HOOKS
void sys::killSelf() {
  ::kill(::getpid(), SIGKILL);
  std::_Exit(137);
}
#endif
bool isSeparator(char c) { return c == '/'; }
bool hasPermissionBits() { return true; }
bool sameFileName(std::string_view a, std::string_view b) { return a == b; }

// ---- memory ----

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}  // namespace

void adviseLargePages(void* p, std::size_t n) {
#if defined(MADV_HUGEPAGE)
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void prepareHeap(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // glibc's heap grows at its top, one small page at a time as it is touched. Grown here by
  // blocks taken and given back at once, it keeps them (nothing is trimmed), and each run of
  // blocks side by side asks for large pages.
  constexpr std::size_t kBlock = std::size_t{16} << 20;
  if (bytes < 2 * kLargePage) return;
  static const bool tuned = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * kBlock));
    return true;
  }();
  (void)tuned;
  std::vector<void*> blocks;
  char* start = nullptr;
  char* end = nullptr;
  for (std::size_t got = 0; got < bytes; got += kBlock) {
    void* b = std::malloc(kBlock);
    if (!b) break;
    blocks.push_back(b);
    char* c = static_cast<char*>(b);
    if (start && c - end > static_cast<std::ptrdiff_t>(4 * sizeof(std::size_t))) {
      adviseLargePages(start, static_cast<std::size_t>(end - start));
      start = nullptr;
    }
    if (!start) start = c;
    end = c + kBlock;
  }
  if (start) adviseLargePages(start, static_cast<std::size_t>(end - start));
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
#else
  (void)bytes;
#endif
}

namespace {

std::string z(std::string_view s) { return std::string(s); }


// The status of a descriptor just opened, which must be a regular file; otherwise the
// descriptor is closed and the error says why ("<verb> <path>: not a regular file").
Error statRegular(int fd, const std::string& path, const char* verb, struct stat& st) {
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return systemError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::make(std::string(verb) + " " + path + ": not a regular file");
  }
  return {};
}

FileType typeOf(mode_t m) {
  if (S_ISREG(m)) return FileType::Regular;
  if (S_ISDIR(m)) return FileType::Directory;
  if (S_ISLNK(m)) return FileType::Symlink;
  return FileType::Other;
}

// The entries of an open directory stream in the order the system gives them ("." and ".."
// left out), each with the type the listing gives it; one the file system leaves unknown is
// looked up with lstatAt (which fills a stat of the name and says whether it could). The
// stream is closed; a failure to read it answers its error number (0: none).
template <typename LstatAt>
int readEntries(DIR* d, const LstatAt& lstatAt, std::vector<DirEntry>& out) {
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    DirEntry de;
    de.name = n;
    switch (e->d_type) {
      case DT_REG: de.type = FileType::Regular; break;
      case DT_DIR: de.type = FileType::Directory; break;
      case DT_LNK: de.type = FileType::Symlink; break;
      case DT_UNKNOWN: {
        struct stat st;
        de.type = lstatAt(n, st) ? typeOf(st.st_mode) : FileType::Other;
        break;
      }
      default: de.type = FileType::Other;
    }
    out.push_back(std::move(de));
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err) out.clear();
  return err;
}

void fill(const struct stat& st, FileInfo& out) {
  out.type = typeOf(st.st_mode);
  out.size = st.st_size;
  out.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.ctimeNanos = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out.mode = st.st_mode & 07777;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  sys::coarseTimes(out);
}

int fdOf(std::intptr_t h) { return static_cast<int>(h); }

Error notDirectory(const std::string& path) { return opError("open", path, "not a directory"); }

// How a directory held for finding names in it alone is opened: with search permission only
// where the system can open one so.
#if defined(O_PATH)
constexpr int kSearchOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int kSearchOnly = O_SEARCH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif

// Opens a directory: at is the directory name is looked up in (AT_FDCWD for a path), and a
// failure names name in the held directory in, or (without one) name itself. With search, for
// finding names in it alone (Dir::openSearch).
Error openDirectory(int at, const std::string& name, bool follow, const Dir* in, std::intptr_t& out,
                    bool search = false) {
  const int fd = ::openat(at, name.c_str(),
                          (search ? kSearchOnly : O_RDONLY) | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int err = errno;
    const std::string shown = in != nullptr ? in->pathOf(name) : name;
    if (err == ELOOP || err == ENOTDIR) {
      // A link or a file in the way: told apart from a missing name only by its message.
      struct stat st;
      if (!follow && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        return S_ISLNK(st.st_mode) ? linkRefused(shown) : notDirectory(shown);
    }
    return systemError("open", shown, err);
  }
  out = fd;
  return {};
}

// A failed move: "rename <from> <to>: <reason>", naming both ends.
Error moveError(const std::string& fromShown, const std::string& shown, int err) {
  return systemError("rename", fromShown + " " + shown, err);
}

// The no-replace move between two directories: RENAME_NOREPLACE where the system has it, a
// hard link (or an empty directory's claim on the name) where it does not. fromShown and shown
// name the two ends in messages.
Error moveNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& fromShown,
                      const std::string& shown) {
  if (Error e = sys::change("rename", shown)) return e;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return moveError(fromShown, shown, errno);
#endif
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) {
    const int err = errno;
    struct stat st;
    if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      return moveError(fromShown, shown, err);
    if (::mkdirat(toDir, to.c_str(), 0700) != 0) return moveError(fromShown, shown, errno);
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) {
      const int renameErr = errno;
      ::unlinkat(toDir, to.c_str(), AT_REMOVEDIR);
      return moveError(fromShown, shown, renameErr);
    }
    return {};
  }
  ::unlinkat(fromDir, from.c_str(), 0);
  return {};
}

Error moveReplacingAt(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& fromShown,
                      const std::string& shown) {
  struct stat st;
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return systemError("open", shown, EISDIR);
  if (Error e = sys::change("rename", shown)) return e;
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) return moveError(fromShown, shown, errno);
  return {};
}

}  // namespace

Error stat(std::string_view path, FileInfo& out) {
  struct stat st;
  out = FileInfo{};
  if (::stat(z(path).c_str(), &st) != 0) return systemError("stat", path, errno);
  fill(st, out);
  return {};
}

Error lstat(std::string_view path, FileInfo& out) {
  struct stat st;
  out = FileInfo{};
  if (::lstat(z(path).c_str(), &st) != 0) return systemError("lstat", path, errno);
  fill(st, out);
  return {};
}

bool sameFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  if (::stat(z(a).c_str(), &sa) != 0 || ::stat(z(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Error setModTime(std::string_view path, std::int64_t mtimeNanos) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = mtimeNanos / 1000000000;
  ts[1].tv_nsec = mtimeNanos % 1000000000;
  if (Error e = sys::change("utime", path)) return e;
  if (::utimensat(AT_FDCWD, z(path).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return systemError("chtimes", path, errno);
  return {};
}

Error sys::readDir(std::string_view dir, std::vector<DirEntry>& out) {
  out.clear();
  std::string d = z(dir);
  DIR* h = ::opendir(d.c_str());
  if (!h) return systemError("open", dir, errno);
  if (const int err = readEntries(h, [dir](const char* name, struct stat& st) {
        return ::lstat(join(dir, name).c_str(), &st) == 0;
      }, out))
    return systemError("readdirent", dir, err);
  return {};
}

// ---- reading ----

FileReader::~FileReader() { close(); }

void FileReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  info_ = FileInfo{};
  size_ = -1;
  done_ = 0;
  shortRead_ = false;
}

void FileReader::closeInto(CloseBatch& batch) {
  if (fd_ >= 0) batch.add(fd_);
  fd_ = -1;
  close();
}

namespace {
// The most files a batch keeps open: a small share of the usual limit of open files.
constexpr std::size_t kCloseBatch = 32;
}  // namespace

void CloseBatch::add(int fd) {
  fds_.push_back(fd);
  if (fds_.size() >= kCloseBatch) flush();
}

void CloseBatch::flush() {
  std::sort(fds_.begin(), fds_.end());
  for (std::size_t i = 0; i < fds_.size();) {
    // One run of consecutive descriptors, every one of them the batch's own.
    std::size_t end = i + 1;
    while (end < fds_.size() && fds_[end] == fds_[end - 1] + 1) end++;
    bool closed = false;
#if defined(SYS_close_range)
    closed = end - i > 1 && ::syscall(SYS_close_range, static_cast<unsigned>(fds_[i]),
                                      static_cast<unsigned>(fds_[end - 1]), 0u) == 0;
#endif
    if (!closed)
      for (std::size_t k = i; k < end; k++) ::close(fds_[k]);
    i = end;
  }
  fds_.clear();
}

Error FileReader::open(std::string_view path, bool regularOnly) {
  close();
  path_ = z(path);
  int flags = O_RDONLY | O_CLOEXEC;
  if (regularOnly) flags |= O_NONBLOCK;  // a FIFO must not block the open
  int fd = ::open(path_.c_str(), flags);
  if (fd < 0) return systemError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return systemError("stat", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return systemError("read", path, EISDIR);
  }
  if (regularOnly) {
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Error::make("read " + path_ + ": not a regular file");
    }
    // O_NONBLOCK has no effect on a regular file, so it can stay set.
  }
  fd_ = fd;
  if (S_ISREG(st.st_mode)) {
    fill(st, info_);
    size_ = info_.size;
  }
  return {};
}

Error FileReader::read(char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (atKnownEnd()) return {};
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path_, errno);
    }
    got = static_cast<std::size_t>(r);
    counted(n, got);
    return {};
  }
}

// ---- writing ----

Error sys::createNew(const std::string& path, std::uint32_t mode, std::string_view name, int& fd) {
  fd = -1;
  if (Error e = change("create", name)) return e;
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return systemError("open", name, errno);
  return {};
}

Error sys::writeAll(int fd, std::string_view data, std::string_view name) {
  if (!data.empty())
    if (Error e = change("write", name, data.size())) return e;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", name, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Error sys::syncAndClose(int fd, std::string_view name) {
  Error e = change("sync", name);
  if (!e && ::fsync(fd) != 0) e = systemError("sync", name, errno);
  if (::close(fd) != 0 && !e) e = systemError("close", name, errno);
  return e;
}

void sys::closeFile(int fd) { ::close(fd); }

Error sys::syncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError("open", dir, errno);
  return syncAndClose(fd, dir);
}

Error sys::realPath(std::string_view path, std::string& out) {
  const std::string p(path);
  char* r = ::realpath(p.c_str(), nullptr);
  if (r == nullptr) return systemError("realpath", path, errno);
  out = r;
  std::free(r);
  return {};
}

void sys::discard(const std::string& path) {
  if (change("remove", path)) return;
  ::unlink(path.c_str());
}

Error sys::moveReplacing(const std::string& from, const std::string& to) {
  return moveReplacingAt(AT_FDCWD, from, AT_FDCWD, to, from, to);
}

Error sys::moveNoReplace(const std::string& from, const std::string& to) {
  return moveNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to, from, to);
}

unsigned long sys::processId() { return static_cast<unsigned long>(::getpid()); }

Error mkdirAll(std::string_view path, std::uint32_t mode) {
  if (Error e = sys::refuseStepsBack("mkdir", path)) return e;
  std::string p = clean(path);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return systemError("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(p);
  if (parent != p && parent != "." && parent != "/")
    if (Error e = mkdirAll(parent, mode)) return e;
  if (Error e = sys::change("mkdir", path)) return e;
  if (::mkdir(p.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return systemError("mkdir", path, err);
  }
  return {};
}

Error mkdirNew(std::string_view path, std::uint32_t mode) {
  if (Error e = sys::refuseStepsBack("mkdir", path)) return e;
  if (Error e = sys::change("mkdir", path)) return e;
  if (::mkdir(z(path).c_str(), mode) != 0) return systemError("mkdir", path, errno);
  return {};
}

FileLock::~FileLock() { release(); }

namespace {

// Takes the lock on the file name in the directory at (AT_FDCWD: name is a path); shown names it
// in messages. held is the locked descriptor, or -1 while another holder has it.
Error lockAt(int at, const std::string& name, const std::string& shown, int& held) {
  held = -1;
  // The holder removes the file before it lets go: a lock taken on a file that no longer has
  // the name (or whose name now belongs to a newer file) is no lock, and is taken again.
  for (int attempt = 0; attempt < 16; attempt++) {
    if (Error e = sys::change("create", shown)) return e;
    const int fd = ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int err = errno;
      struct stat st;
      if (err == ELOOP && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return linkRefused(shown, false);
      return systemError("open", shown, err);
    }
    struct stat locked;
    if (Error e = statRegular(fd, shown, "open", locked)) {
      ::close(fd);
      return e;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return {};
      return systemError("lock", shown, err);
    }
    struct stat named;
    if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
      held = fd;
      return {};
    }
    ::close(fd);
  }
  return Error::make("lock " + shown + ": the lock file keeps changing");
}

}  // namespace

Error FileLock::tryLock(std::string_view path, bool& taken) {
  release();
  taken = false;
  int fd = -1;
  const std::string p(path);
  if (Error e = lockAt(AT_FDCWD, p, p, fd)) return e;
  if (fd < 0) return {};
  held_ = fd;
  path_ = p;
  taken = true;
  return {};
}

Error FileLock::tryLock(const Dir& dir, std::string_view name, bool& taken) {
  release();
  taken = false;
  if (!isEntryName(name)) return sys::notName("open", dir, name);
  const int at = ::fcntl(fdOf(dir.handle()), F_DUPFD_CLOEXEC, 0);
  if (at < 0) return systemError("open", dir.path(), errno);
  int fd = -1;
  const std::string n(name);
  if (Error e = lockAt(at, n, dir.pathOf(name), fd); e || fd < 0) {
    ::close(at);
    return e;
  }
  held_ = fd;
  dir_ = at;
  name_ = n;
  path_ = dir.pathOf(name);
  taken = true;
  return {};
}

void FileLock::release() {
  if (held_ < 0) return;
  if (!sys::change("remove", path_)) {
    if (dir_ >= 0) {
      // Only the file locked goes: whatever has taken its name since stays.
      struct stat locked, named;
      if (::fstat(static_cast<int>(held_), &locked) == 0 &&
          ::fstatat(static_cast<int>(dir_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
        ::unlinkat(static_cast<int>(dir_), name_.c_str(), 0);
    } else {
      ::unlink(path_.c_str());
    }
  }
  ::close(static_cast<int>(held_));
  held_ = -1;
  if (dir_ >= 0) ::close(static_cast<int>(dir_));
  dir_ = -1;
}

Error removeFile(std::string_view path) {
  if (Error e = sys::change("remove", path)) return e;
  if (::unlink(z(path).c_str()) != 0) {
    int err = errno;
    if (err == EISDIR || err == EPERM) {
      if (::rmdir(z(path).c_str()) == 0) return {};
    }
    return systemError("remove", path, err);
  }
  return {};
}

Error sys::removeDir(std::string_view path) {
  if (Error e = change("remove", path)) return e;
  if (::rmdir(z(path).c_str()) != 0) return systemError("remove", path, errno);
  return {};
}

Error chmod(std::string_view path, std::uint32_t mode) {
  if (Error e = sys::change("chmod", path)) return e;
  if (::chmod(z(path).c_str(), mode) != 0) return systemError("chmod", path, errno);
  return {};
}

Error makeSymlink(std::string_view target, std::string_view link) {
  if (Error e = sys::change("symlink", link)) return e;
  if (::symlink(z(target).c_str(), z(link).c_str()) != 0) return systemError("symlink", link, errno);
  return {};
}

// ---- clock, environment, process ----

std::int64_t nowUnixNanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec + sys::clockAhead();
}

std::string getEnv(std::string_view name) {
  const char* v = std::getenv(z(name).c_str());
  return v ? std::string(v) : std::string();
}

bool hasEnv(std::string_view name) { return std::getenv(z(name).c_str()) != nullptr; }

std::string hostName() {
  char buf[256] = {0};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string sys::driveFolder(char) { return {}; }

Error workingDir(std::string& out) {
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return systemError("getwd", "", errno);
  out = buf;
  return {};
}

std::vector<std::string> initProcess(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
  return args;
}


std::intptr_t sys::duplicateHandle(std::intptr_t dir) {
  const int fd = ::fcntl(fdOf(dir), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? -1 : fd;
}

void sys::closeHandle(std::intptr_t dir) { ::close(fdOf(dir)); }

Error sys::openDirPath(std::string_view path, bool follow, std::intptr_t& out, bool search) {
  return openDirectory(AT_FDCWD, std::string(path), follow, nullptr, out, search);
}

Error Dir::openChild(std::string_view name, Dir& out, bool search, bool follow) const {
  if (!isEntryName(name)) return sys::notName("open", *this, name);
  std::intptr_t h = -1;
  if (Error e = openDirectory(fdOf(h_), std::string(name), follow, this, h, search)) {
    // A link that could not be followed: named by what stops it where it leads.
    char text[4096];
    const ssize_t n = follow ? ::readlinkat(fdOf(h_), std::string(name).c_str(), text, sizeof text) : -1;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text)
      return linkTrouble(pathOf(name), std::string_view(text, static_cast<std::size_t>(n)), e);
    return e;
  }
  out.hold(h, *this, name);
  return {};
}

Error Dir::openParent(Dir& out) const {
  const std::string shown = path() + separator() + "..";
  const int fd = ::openat(fdOf(h_), "..", kSearchOnly | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError("open", shown, errno);
  out.close();
  out.h_ = fd;
  out.name_ = topName(shown);
  return {};
}

Error Dir::readLink(std::string_view name, std::string& text) const {
  text.clear();
  if (!isEntryName(name)) return sys::notName("readlink", *this, name);
  char buf[4096];
  const ssize_t n = ::readlinkat(fdOf(h_), std::string(name).c_str(), buf, sizeof buf);
  if (n < 0) return systemError("readlink", pathOf(name), errno);
  if (static_cast<std::size_t>(n) >= sizeof buf) return opError("readlink", pathOf(name), "the link's text is too long");
  text.assign(buf, static_cast<std::size_t>(n));
  return {};
}

Error Dir::reopen(Dir& out) const {
  out.close();
  const int fd = ::openat(fdOf(h_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return systemError("open", path(), errno);
  out.h_ = fd;
  out.name_ = name_;
  return {};
}

Error Dir::makeDir(std::string_view name, std::uint32_t mode) const {
  if (!isEntryName(name)) return sys::notName("mkdir", *this, name);
  if (Error e = sys::change("mkdir", pathOf(name))) return e;
  if (::mkdirat(fdOf(h_), std::string(name).c_str(), mode) != 0) return systemError("mkdir", pathOf(name), errno);
  return {};
}

Error Dir::sync() const {
  const std::string shown = path();
  if (Error e = sys::change("sync", shown)) return e;
  if (::fsync(fdOf(h_)) != 0 && errno != EINVAL) return systemError("sync", shown, errno);
  return {};
}

Error Dir::stat(std::string_view name, FileInfo& out) const {
  out = FileInfo{};
  if (!isEntryName(name)) return sys::notName("lstat", *this, name);
  struct stat st;
  if (::fstatat(fdOf(h_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return systemError("lstat", pathOf(name), errno);
  fill(st, out);
  return {};
}

Error Dir::statFollow(std::string_view name, FileInfo& out) const {
  out = FileInfo{};
  if (!isEntryName(name)) return sys::notName("stat", *this, name);
  struct stat st;
  if (::fstatat(fdOf(h_), std::string(name).c_str(), &st, 0) != 0) return systemError("stat", pathOf(name), errno);
  fill(st, out);
  return {};
}

Error fileSystemNow(const Dir& dir, FileInfo& out) {
  out = FileInfo{};
  if (!dir.isOpen()) return opError("open", dir.path(), "directory not open");
  const int at = fdOf(dir.handle());
  std::string named;  // the temporary name, where the file has one
  std::string shown = dir.path();
  if (Error e = sys::change("create", shown)) return e;
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    named = baseName(tempNameFor(dir.pathOf(kClockFileBase)));
    shown = dir.pathOf(named);
    fd = ::openat(at, named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return systemError("open", shown, errno);
  }
  struct stat st;
  const int err = ::fstat(fd, &st) != 0 ? errno : 0;
  ::close(fd);
  if (!named.empty() && !sys::change("remove", shown)) ::unlinkat(at, named.c_str(), 0);
  if (err) return systemError("stat", shown, err);
  fill(st, out);
  return {};
}

Error Dir::list(std::vector<DirEntry>& out) const {
  out.clear();
  // The stream takes a descriptor of its own; the copy shares the position, so it starts over.
  const int fd = ::fcntl(fdOf(h_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return systemError("open", path(), errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return systemError("open", path(), err);
  }
  ::rewinddir(d);
  const int at = fdOf(h_);
  if (const int err = readEntries(d, [at](const char* name, struct stat& st) {
        return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      }, out))
    return systemError("readdirent", path(), err);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {};
}

// A name reaches only the entry of exactly its spelling here.
Error Dir::keepsName(std::string_view, bool& kept) const {
  kept = true;
  return {};
}

Error Dir::remove(std::string_view name) const {
  if (!isEntryName(name)) return sys::notName("remove", *this, name);
  if (Error e = sys::change("remove", pathOf(name))) return e;
  const std::string n(name);
  if (::unlinkat(fdOf(h_), n.c_str(), 0) != 0) {
    const int err = errno;
    if ((err == EISDIR || err == EPERM) && ::unlinkat(fdOf(h_), n.c_str(), AT_REMOVEDIR) == 0) return {};
    return systemError("remove", pathOf(name), err);
  }
  return {};
}

Error Dir::removeIfSame(std::string_view name, const FileInfo& seen) const {
  if (!isEntryName(name)) return sys::notName("remove", *this, name);
  const std::string n(name);
  struct stat st;
  if (::fstatat(fdOf(h_), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return systemError("remove", pathOf(name), errno);
  FileInfo now;
  fill(st, now);
  if (!now.sameEntry(seen)) return sys::notTheSame(pathOf(name));
  if (Error e = sys::change("remove", pathOf(name))) return e;
  // rmdir takes nothing but an empty directory, unlink nothing but a file or a link.
  if (::unlinkat(fdOf(h_), n.c_str(), seen.isDir() ? AT_REMOVEDIR : 0) != 0)
    return systemError("remove", pathOf(name), errno);
  return {};
}

Error Dir::info(FileInfo& out) const {
  out = FileInfo{};
  struct stat st;
  if (::fstat(fdOf(h_), &st) != 0) return systemError("stat", path(), errno);
  fill(st, out);
  return {};
}

namespace {

bool sameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name that the directory seen as child has in the directory held as parent (for search
// alone, perhaps): given, when the entry of that name is the child (search permission on parent
// is enough); otherwise the entry whose identity is the child's, found by listing parent (its
// number first, as the listing gives it; then every folder by its own identity, for a folder
// another file system is mounted on), which needs read permission on it. ENOENT when none has;
// unread is set when parent could not be listed.
int nameIn(int parent, const struct stat& child, const std::string& given, std::string& name, bool& unread) {
  unread = false;
  if (!given.empty() && given != "." && given != "..") {
    struct stat st;
    if (::fstatat(parent, given.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && sameNode(st, child)) {
      name = given;
      return 0;
    }
  }
  for (const bool byListing : {true, false}) {
    // Opened afresh for reading: the parent may be held for search alone.
    const int fd = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      unread = true;
      return errno;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      const int err = errno;
      ::close(fd);
      unread = true;
      return err;
    }
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      if (byListing ? e->d_ino != child.st_ino : (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) continue;
      struct stat st;
      if (::fstatat(parent, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && sameNode(st, child)) {
        name = n;
        ::closedir(d);
        return 0;
      }
      errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err) {
      unread = true;
      return err;
    }
  }
  return ENOENT;
}

// The names of path, the last first: what each folder on the way is called there by the path.
std::vector<std::string> namesLastFirst(const std::string& path) {
  std::vector<std::string> out;
  const std::string p = clean(path);
  for (std::size_t end = p.size(); end > 0;) {
    std::size_t start = p.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (end > start) out.emplace_back(p.substr(start, end - start));
    if (start == 0) break;
    end = start - 1;
  }
  return out;
}

}  // namespace

Error Dir::placeIn(const Dir& top, bool& inside, std::string& rel) const {
  inside = false;
  rel.clear();
  struct stat topSt;
  if (::fstat(fdOf(top.h_), &topSt) != 0) return systemError("stat", top.path(), errno);
  // Up from this directory, one ".." at a time (each held for search alone), two held at once:
  // first to tell whether top is on the way (nothing outside it asked for a name), then again
  // for the names, each asked first by the one the path gives at that depth.
  const std::string shown = path();
  const std::vector<std::string> given = namesLastFirst(shown);
  // The path of a folder held on the way up, depth + 1 levels above this one: as the system
  // names the descriptor where it can (Linux), else as the path gives it.
  auto heldPath = [&](int fd, std::size_t depth) {
#ifdef __linux__
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf && buf[0] == '/') return std::string(buf, static_cast<std::size_t>(n));
#endif
    std::string folder = shown;
    for (std::size_t i = 0; i <= depth; i++) folder = dirName(folder);
    return folder;
  };
  std::string unreadShown;  // the folder on the way that could not be listed for a name
  std::vector<std::string> names;
  for (const bool naming : {false, true}) {
    int cur = ::fcntl(fdOf(h_), F_DUPFD_CLOEXEC, 0);
    if (cur < 0) return systemError("open", shown, errno);
    struct stat st;
    int err = ::fstat(cur, &st) != 0 ? errno : 0;
    bool reached = false;
    for (std::size_t depth = 0; !err && !reached; depth++) {
      if (sameNode(st, topSt)) {
        reached = true;
        break;
      }
      if (depth >= kMaxWalkDepth) break;
      const int up = ::openat(cur, "..", kSearchOnly | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) {
        err = errno;
        break;
      }
      struct stat upSt;
      if (::fstat(up, &upSt) != 0) err = errno;
      if (err || sameNode(upSt, st)) {  // (the system's root: top is not above)
        ::close(up);
        break;
      }
      if (naming) {
        std::string name;
        bool unread = false;
        if ((err = nameIn(up, st, depth < given.size() ? given[depth] : std::string(), name, unread)) != 0) {
          if (unread) unreadShown = heldPath(up, depth);
          ::close(up);
          break;
        }
        names.push_back(std::move(name));
      }
      ::close(cur);
      cur = up;
      st = upSt;
    }
    ::close(cur);
    if (err && !unreadShown.empty()) return systemError("open", unreadShown, err);
    if (err) return systemError("open", shown, err);
    if (!reached) {
      if (naming) return opError("open", shown, "moved while its place was read");
      return {};
    }
  }
  inside = true;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!rel.empty()) rel += '/';
    rel += *it;
  }
  return {};
}

Error Dir::setModTime(std::string_view name, std::int64_t mtimeNanos) const {
  if (!isEntryName(name)) return sys::notName("chtimes", *this, name);
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = mtimeNanos / 1000000000;
  ts[1].tv_nsec = mtimeNanos % 1000000000;
  if (Error e = sys::change("utime", pathOf(name))) return e;
  if (::utimensat(fdOf(h_), std::string(name).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    return systemError("chtimes", pathOf(name), errno);
  return {};
}

Error Dir::chmod(std::string_view name, std::uint32_t mode) const {
  if (!isEntryName(name)) return sys::notName("chmod", *this, name);
  const std::string n(name);
  // The entry opened without following a link, and its mode set on what was opened.
  const int fd = ::openat(fdOf(h_), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    if (Error e = sys::change("chmod", pathOf(name))) {
      ::close(fd);
      return e;
    }
    const int rc = ::fchmod(fd, mode);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return systemError("chmod", pathOf(name), err);
    return {};
  }
  if (errno == ELOOP) return opError("chmod", pathOf(name), "is a link");
  // No read access: the system's own refusal of a link decides.
  if (Error e = sys::change("chmod", pathOf(name))) return e;
  if (::fchmodat(fdOf(h_), n.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return systemError("chmod", pathOf(name), errno);
  return {};
}

Error Dir::rename(std::string_view from, const Dir& dest, std::string_view to) const {
  if (!isEntryName(from)) return sys::notName("rename", *this, from);
  if (!isEntryName(to)) return sys::notName("rename", dest, to);
  return moveReplacingAt(fdOf(h_), std::string(from), fdOf(dest.h_), std::string(to), pathOf(from), dest.pathOf(to));
}

Error Dir::renameNoReplace(std::string_view from, const Dir& dest, std::string_view to) const {
  if (!isEntryName(from)) return sys::notName("rename", *this, from);
  if (!isEntryName(to)) return sys::notName("rename", dest, to);
  return moveNoReplaceAt(fdOf(h_), std::string(from), fdOf(dest.h_), std::string(to), pathOf(from), dest.pathOf(to));
}

bool sameFile(const Dir& dir, std::string_view name, std::string_view path) {
  struct stat a, b;
  if (!isEntryName(name) || ::fstatat(fdOf(dir.handle()), std::string(name).c_str(), &a, 0) != 0 ||
      ::stat(std::string(path).c_str(), &b) != 0)
    return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- files in a held directory ----

Error FileReader::open(const Dir& dir, std::string_view name, bool followLink) {
  close();
  path_ = dir.pathOf(name);
  if (!isEntryName(name)) return sys::notName("open", dir, name);
  const int fd = ::openat(fdOf(dir.handle()), std::string(name).c_str(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP && !followLink) return opError("open", path_, "not a regular file");
    return systemError("open", path_, err);
  }
  struct stat st;
  if (Error e = statRegular(fd, path_, "read", st)) return e;
  fd_ = fd;
  fill(st, info_);
  size_ = info_.size;
  return {};
}


Error FileReader::info(FileInfo& out) const {
  out = info_;
  if (info_.type != FileType::Missing) return {};
  struct stat st;
  if (::fstat(fd_, &st) != 0) return systemError("stat", path_, errno);
  fill(st, out);
  return {};
}

Error FileReader::owner(FileOwner& out) const {
  out = FileOwner{};
  if (fd_ < 0) return Error::make("stat " + path_ + ": file not open");
  return sys::ownerOfOpen(fd_, path_, out);
}

namespace {

// An account by its user ID: "<name> (uid <n>)", or "uid <n>" where the system names none.
std::string accountName(uid_t uid) {
  std::string name;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
    name = found->pw_name;
  const std::string id = "uid " + std::to_string(static_cast<unsigned long>(uid));
  return name.empty() ? id : name + " (" + id + ")";
}

}  // namespace

std::string thisAccount() { return accountName(::geteuid()); }

Error sys::infoOfOpen(int fd, std::string_view name, FileInfo& out) {
  out = FileInfo{};
  struct stat st;
  if (::fstat(fd, &st) != 0) return systemError("stat", name, errno);
  fill(st, out);
  return {};
}

Error sys::ownerOfOpen(int fd, std::string_view name, FileOwner& out) {
  out = FileOwner{};
  struct stat st;
  if (::fstat(fd, &st) != 0) return systemError("stat", name, errno);
  out.mine = st.st_uid == ::geteuid();
  out.name = accountName(st.st_uid);
  return {};
}

Error sys::createNewAt(std::intptr_t dir, const std::string& tmp, std::uint32_t mode, std::string_view shown, int& fd) {
  fd = -1;
  if (Error e = change("create", shown)) return e;
  fd = ::openat(fdOf(dir), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return systemError("open", shown, errno);
  return {};
}

namespace {

// Removes the temporary file tmp from dir on a failure path, only while it is the file made
// (known: made holds what its descriptor was): whatever has taken the name since stays.
void discardMade(int dir, const std::string& tmp, const struct stat& made, bool known) {
  if (sys::change("remove", tmp)) return;
  struct stat now;
  if (known && (::fstatat(dir, tmp.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != made.st_dev ||
                now.st_ino != made.st_ino))
    return;
  ::unlinkat(dir, tmp.c_str(), 0);
}

}  // namespace

Error sys::commitAt(std::intptr_t dir, int fd, const std::string& tmp, const std::string& name, std::uint32_t mode,
                    bool exact, bool replace, std::string_view shown, const std::function<Error()>& beforeRename) {
  struct stat made;
  const bool known = ::fstat(fd, &made) == 0;
  Error e;
  if (exact) e = change("chmod", shown);
  if (!e && exact && ::fchmod(fd, mode) != 0) e = systemError("chmod", shown, errno);
  if (!e) e = change("sync", shown);
  if (!e && ::fsync(fd) != 0) e = systemError("sync", shown, errno);
  if (::close(fd) != 0 && !e) e = systemError("close", shown, errno);
  if (!e && beforeRename) e = beforeRename();
  const std::string s(shown);
  const std::string fromShown = join(dirName(s), tmp);
  if (!e)
    e = replace ? moveReplacingAt(fdOf(dir), tmp, fdOf(dir), name, fromShown, s)
                : moveNoReplaceAt(fdOf(dir), tmp, fdOf(dir), name, fromShown, s);
  if (e) discardMade(fdOf(dir), tmp, made, known);
  return e;
}

void sys::discardAt(std::intptr_t dir, int fd, const std::string& tmp) {
  struct stat made;
  const bool known = ::fstat(fd, &made) == 0;
  ::close(fd);
  discardMade(fdOf(dir), tmp, made, known);
}

}  // namespace platform

// Platform routines for Unix-like systems.
#include "internal/platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

char separator() { return '/'; }
bool isSeparator(char c) { return c == '/'; }
bool hasPermissionBits() { return true; }

namespace {

std::string z(std::string_view s) { return std::string(s); }

FileType typeOf(mode_t m) {
  if (S_ISREG(m)) return FileType::Regular;
  if (S_ISDIR(m)) return FileType::Directory;
  if (S_ISLNK(m)) return FileType::Symlink;
  return FileType::Other;
}

void fill(const struct stat& st, FileInfo& out) {
  out.type = typeOf(st.st_mode);
  out.size = st.st_size;
  out.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.mode = st.st_mode & 07777;
}

std::string tempNameFor(std::string_view path) {
  static std::atomic<unsigned> counter{0};
  std::string dir = dirName(path);
  std::string base = baseName(path);
  auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  return join(dir, "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                       std::to_string(static_cast<unsigned long long>(t) % 1000000007ULL));
}

Error writeAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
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

Error setModTime(std::string_view path, std::int64_t mtimeNanos) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = mtimeNanos / 1000000000;
  ts[1].tv_nsec = mtimeNanos % 1000000000;
  if (::utimensat(AT_FDCWD, z(path).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) return systemError("chtimes", path, errno);
  return {};
}

Error listDir(std::string_view dir, std::vector<DirEntry>& out) {
  out.clear();
  std::string d = z(dir);
  DIR* h = ::opendir(d.c_str());
  if (!h) return systemError("open", dir, errno);
  errno = 0;
  while (struct dirent* e = ::readdir(h)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry de;
    de.name = name;
    switch (e->d_type) {
      case DT_REG: de.type = FileType::Regular; break;
      case DT_DIR: de.type = FileType::Directory; break;
      case DT_LNK: de.type = FileType::Symlink; break;
      case DT_UNKNOWN: {
        struct stat st;
        de.type = ::lstat(join(dir, name).c_str(), &st) == 0 ? typeOf(st.st_mode) : FileType::Other;
        break;
      }
      default: de.type = FileType::Other;
    }
    out.push_back(std::move(de));
  }
  int err = errno;
  ::closedir(h);
  if (err) return systemError("readdirent", dir, err);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {};
}

// ---- reading ----

FileReader::~FileReader() { close(); }

void FileReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  return {};
}

Error FileReader::read(char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path_, errno);
    }
    got = static_cast<std::size_t>(r);
    return {};
  }
}

// ---- writing ----

AtomicWriter::~AtomicWriter() { abandon(); }

void AtomicWriter::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
  fd_ = -1;
}

Error AtomicWriter::open(std::string_view path, std::uint32_t mode) {
  abandon();
  path_ = z(path);
  mode_ = mode;
  for (int attempt = 0; attempt < 16; attempt++) {
    tmp_ = tempNameFor(path);
    int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      return {};
    }
    if (errno != EEXIST) return systemError("open", path, errno);
  }
  return systemError("open", path, EEXIST);
}

Error AtomicWriter::write(std::string_view data) {
  if (fd_ < 0) return Error::make("write " + path_ + ": file already closed");
  Error e = writeAll(fd_, data, path_);
  if (e) abandon();
  return e;
}

Error AtomicWriter::commit() {
  if (fd_ < 0) return Error::make("close " + path_ + ": file already closed");
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    return systemError("close", path_, err);
  }
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ::unlink(tmp_.c_str());
    return systemError("open", path_, EISDIR);
  }
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp_.c_str());
    return systemError("open", path_, err);
  }
  return {};
}

Error writeFileAtomic(std::string_view path, std::string_view data, std::uint32_t mode) {
  AtomicWriter w;
  if (Error e = w.open(path, mode)) return e;
  if (Error e = w.write(data)) return e;
  return w.commit();
}

Error createFileExclusive(std::string_view path, std::string_view data, std::uint32_t mode) {
  const std::string p = z(path);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return systemError("open", path, errno);
  Error e = writeAll(fd, data, path);
  if (::close(fd) != 0 && !e) e = systemError("close", path, errno);
  if (e) ::unlink(p.c_str());
  return e;
}

Error mkdirAll(std::string_view path, std::uint32_t mode) {
  std::string p = clean(path);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return systemError("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(p);
  if (parent != p && parent != "." && parent != "/")
    if (Error e = mkdirAll(parent, mode)) return e;
  if (::mkdir(p.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return systemError("mkdir", path, err);
  }
  return {};
}

Error removeFile(std::string_view path) {
  if (::unlink(z(path).c_str()) != 0) {
    int err = errno;
    if (err == EISDIR || err == EPERM) {
      if (::rmdir(z(path).c_str()) == 0) return {};
    }
    return systemError("remove", path, err);
  }
  return {};
}

Error removeAll(std::string_view path) {
  FileInfo fi;
  if (lstat(path, fi)) return {};
  if (fi.isDir()) {
    std::vector<DirEntry> entries;
    if (Error e = listDir(path, entries)) return e;
    for (const auto& en : entries)
      if (Error e = removeAll(join(path, en.name))) return e;
    if (::rmdir(z(path).c_str()) != 0) return systemError("remove", path, errno);
    return {};
  }
  return removeFile(path);
}

Error chmod(std::string_view path, std::uint32_t mode) {
  if (::chmod(z(path).c_str(), mode) != 0) return systemError("chmod", path, errno);
  return {};
}

Error makeSymlink(std::string_view target, std::string_view link) {
  if (::symlink(z(target).c_str(), z(link).c_str()) != 0) return systemError("symlink", link, errno);
  return {};
}

// ---- clock, environment, process ----

std::int64_t nowUnixNanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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

}  // namespace platform

// Directories held open, on Unix-like systems: descriptors, and the *at calls relative to them
// with O_NOFOLLOW and AT_SYMLINK_NOFOLLOW at the last component.
#include "internal/platform/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/platform/paths.h"
#include "internal/platform/system.h"

namespace platform {

namespace {

// Handles travel as intptr_t so that one type fits every platform. The values stored here come
// from int descriptors, so narrowing loses nothing and -1 stays -1.
int fdOf(std::intptr_t h) { return static_cast<int>(h); }

// Symlink can come out only for a mode read without following links. Pipes, sockets and devices
// all become Other.
FileType typeOf(mode_t m) {
  if (S_ISREG(m)) return FileType::Regular;
  if (S_ISDIR(m)) return FileType::Directory;
  if (S_ISLNK(m)) return FileType::Symlink;
  return FileType::Other;
}

void fill(const struct stat& st, FileInfo& out) {
  out.type = typeOf(st.st_mode);
  out.size = st.st_size;
  // The cast comes first so that the product is computed in 64 bits: 2 s and 5 ns give 2000000005.
  // Before the epoch tv_nsec still counts forward, so -1 s and 500000000 ns give -500000000.
  out.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644 becomes
  // 0644.
  out.mode = st.st_mode & 07777;
}

Error notName(std::string_view op, const Dir& dir, std::string_view name) {
  return opError(op, dir.pathOf(name), "not a name in the directory");
}

Error notDirectory(const std::string& path) { return opError("open", path, "not a directory"); }

// Opens a directory: at is the directory name is looked up in (AT_FDCWD for a path).
Error openDirectory(int at, const std::string& name, bool follow, const std::string& shown, std::intptr_t& out) {
  // O_DIRECTORY makes the system refuse anything else at the name, so a pipe there cannot block
  // the open. O_NOFOLLOW covers the last component alone: links earlier in a path are still
  // followed.
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) {
      // A link or a file in the way: told apart from a missing name only by its message.
      struct stat st;
      // This second look only chooses the message, the open has already failed. When the entry has
      // vanished or become a directory meanwhile, the open's own error is reported.
      if (!follow && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        return notDirectory(shown);
    }
    return systemError("open", shown, err);
  }
  out = fd;
  return {};
}

// The no-replace move between two directories: RENAME_NOREPLACE where the system has it, a
// hard link (or an empty directory's claim on the name) where it does not.
Error moveNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& shown) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These three errors can mean that the kernel or the file system does not know the flag, so the
  // slower way below is tried. Any other, EEXIST for a taken name among them, is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return systemError("open", shown, errno);
#endif
  // linkat fails when the new name exists, so the test and the claim are one step. Flag 0 links a
  // symbolic link itself, not its target. Until the unlink below, the file has both names.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) {
    const int err = errno;
    struct stat st;
    // Only a directory, which cannot be hard linked, goes on from here. For anything else the
    // link's error, such as EEXIST, is the answer.
    if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      return systemError("open", shown, err);
    // mkdirat succeeds only on a free name, so the empty directory reserves it. renameat may then
    // replace an empty directory with a directory, and fails if something was put into it
    // meanwhile.
    if (::mkdirat(toDir, to.c_str(), 0700) != 0) return systemError("open", shown, errno);
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) {
      // Kept before the clean-up, which may overwrite errno.
      const int renameErr = errno;
      ::unlinkat(toDir, to.c_str(), AT_REMOVEDIR);
      return systemError("open", shown, renameErr);
    }
    return {};
  }
  ::unlinkat(fromDir, from.c_str(), 0);
  return {};
}

Error moveReplacingAt(int fromDir, const std::string& from, int toDir, const std::string& to, const std::string& shown) {
  struct stat st;
  // renameat by itself would let a directory replace an empty one, so a directory at the target is
  // refused first. A link to a directory does not count as one and is replaced.
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return systemError("open", shown, EISDIR);
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) return systemError("open", shown, errno);
  return {};
}

}  // namespace

std::intptr_t sys::duplicateHandle(std::intptr_t dir) {
  // Sets close-on-exec in the same step, which plain dup would leave clear. The copy shares its
  // read position with the original, and the caller must close it.
  const int fd = ::fcntl(fdOf(dir), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? -1 : fd;
}

void sys::closeHandle(std::intptr_t dir) { ::close(fdOf(dir)); }

Error Dir::open(std::string_view path) {
  // Closed first, so a failed open leaves this Dir closed instead of still holding the earlier
  // directory.
  close();
  std::intptr_t h = -1;
  if (Error e = openDirectory(AT_FDCWD, std::string(path), true, std::string(path), h)) return e;
  h_ = h;
  path_ = std::string(path);
  return {};
}

Error Dir::openNoFollow(std::string_view path) {
  close();
  std::intptr_t h = -1;
  if (Error e = openDirectory(AT_FDCWD, std::string(path), false, std::string(path), h)) return e;
  h_ = h;
  path_ = std::string(path);
  return {};
}

Error Dir::openChild(std::string_view name, Dir& out) const {
  const std::string shown = pathOf(name);
  if (!isEntryName(name)) return notName("open", *this, name);
  std::intptr_t h = -1;
  if (Error e = openDirectory(fdOf(h_), std::string(name), false, shown, h)) return e;
  // Closed only after the child is open and its path built, so out may be the very Dir being
  // searched, and a failure leaves out as it was.
  out.close();
  out.h_ = h;
  out.path_ = shown;
  return {};
}

Error Dir::makeDir(std::string_view name, std::uint32_t mode) const {
  if (!isEntryName(name)) return notName("mkdir", *this, name);
  // The process's umask is taken off mode. An entry of any kind at the name, a dangling link
  // included, fails with EEXIST.
  if (::mkdirat(fdOf(h_), std::string(name).c_str(), mode) != 0) return systemError("mkdir", pathOf(name), errno);
  return {};
}

Error Dir::stat(std::string_view name, FileInfo& out) const {
  out = FileInfo{};
  if (!isEntryName(name)) return notName("lstat", *this, name);
  struct stat st;
  if (::fstatat(fdOf(h_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return systemError("lstat", pathOf(name), errno);
  fill(st, out);
  return {};
}

Error Dir::statFollow(std::string_view name, FileInfo& out) const {
  out = FileInfo{};
  if (!isEntryName(name)) return notName("stat", *this, name);
  struct stat st;
  // Flag 0 follows a link, so a dangling one fails as a missing file, and what is described may
  // lie outside this directory.
  if (::fstatat(fdOf(h_), std::string(name).c_str(), &st, 0) != 0) return systemError("stat", pathOf(name), errno);
  fill(st, out);
  return {};
}

Error Dir::list(std::vector<DirEntry>& out) const {
  out.clear();
  // The stream takes a descriptor of its own; the copy shares the position, so it starts over.
  const int fd = ::fcntl(fdOf(h_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return systemError("open", path_, errno);
  DIR* d = ::fdopendir(fd);
  // Once fdopendir succeeds the stream owns fd and closedir closes it; only on failure is it still
  // ours to close.
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return systemError("open", path_, err);
  }
  ::rewinddir(d);
  // readdir returns null both at the end and on failure. Only an errno cleared before each call
  // tells the two apart.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // Skips exactly "." and "..": ".git" and "..a" fail the tests on the second and third byte and
    // are kept.
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    DirEntry de;
    de.name = n;
    switch (e->d_type) {
      case DT_REG: de.type = FileType::Regular; break;
      case DT_DIR: de.type = FileType::Directory; break;
      case DT_LNK: de.type = FileType::Symlink; break;
      // Some file systems give no type in the listing, so the entry is asked for it. One that is
      // gone by then is still listed, as Other.
      case DT_UNKNOWN: {
        struct stat st;
        de.type = ::fstatat(fdOf(h_), n, &st, AT_SYMLINK_NOFOLLOW) == 0 ? typeOf(st.st_mode) : FileType::Other;
        break;
      }
      default: de.type = FileType::Other;
    }
    out.push_back(std::move(de));
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err) {
    // A listing cut short is dropped, so a caller cannot take part of a directory for the whole.
    out.clear();
    return systemError("readdirent", path_, err);
  }
  // Strings compare as unsigned bytes whatever the locale: "Z" (0x5A) comes before "a" (0x61).
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {};
}

Error Dir::remove(std::string_view name) const {
  if (!isEntryName(name)) return notName("remove", *this, name);
  const std::string n(name);
  if (::unlinkat(fdOf(h_), n.c_str(), 0) != 0) {
    const int err = errno;
    // Systems differ in refusing to unlink a directory: EISDIR on Linux, EPERM in POSIX. EPERM can
    // also concern a file, where AT_REMOVEDIR fails in turn and the first error is reported.
    if ((err == EISDIR || err == EPERM) && ::unlinkat(fdOf(h_), n.c_str(), AT_REMOVEDIR) == 0) return {};
    return systemError("remove", pathOf(name), err);
  }
  return {};
}

Error Dir::chmod(std::string_view name, std::uint32_t mode) const {
  if (!isEntryName(name)) return notName("chmod", *this, name);
  const std::string n(name);
  // The entry opened without following a link, and its mode set on what was opened.
  const int fd = ::openat(fdOf(h_), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    const int rc = ::fchmod(fd, mode);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return systemError("chmod", pathOf(name), err);
    return {};
  }
  if (errno == ELOOP) return opError("chmod", pathOf(name), "is a link");
  // No read access: the system's own refusal of a link decides.
  if (::fchmodat(fdOf(h_), n.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return systemError("chmod", pathOf(name), errno);
  return {};
}

Error Dir::rename(std::string_view from, const Dir& dest, std::string_view to) const {
  if (!isEntryName(from)) return notName("rename", *this, from);
  if (!isEntryName(to)) return notName("rename", dest, to);
  return moveReplacingAt(fdOf(h_), std::string(from), fdOf(dest.h_), std::string(to), dest.pathOf(to));
}

Error Dir::renameNoReplace(std::string_view from, const Dir& dest, std::string_view to) const {
  if (!isEntryName(from)) return notName("rename", *this, from);
  if (!isEntryName(to)) return notName("rename", dest, to);
  return moveNoReplaceAt(fdOf(h_), std::string(from), fdOf(dest.h_), std::string(to), dest.pathOf(to));
}

// ---- files in a held directory ----

Error FileReader::open(const Dir& dir, std::string_view name, bool followLink) {
  close();
  path_ = dir.pathOf(name);
  if (!isEntryName(name)) return notName("open", dir, name);
  const int fd = ::openat(fdOf(dir.handle()), std::string(name).c_str(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int err = errno;
    // With O_NOFOLLOW, ELOOP means a link at the name itself, so it is reported as a wrong kind of
    // file.
    if (err == ELOOP && !followLink) return opError("open", path_, "not a regular file");
    return systemError("open", path_, err);
  }
  struct stat st;
  // Asks the open descriptor, not the name, so what is checked is what will be read. O_NONBLOCK
  // above lets a pipe with no writer get as far as this check.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return systemError("stat", path_, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::make("read " + path_ + ": not a regular file");
  }
  // Stored only after the checks pass, so a refused file leaves the reader closed.
  fd_ = fd;
  return {};
}

Error FileReader::info(FileInfo& out) const {
  out = FileInfo{};
  struct stat st;
  if (::fstat(fd_, &st) != 0) return systemError("stat", path_, errno);
  fill(st, out);
  return {};
}

Error sys::createNewAt(std::intptr_t dir, const std::string& tmp, std::uint32_t mode, std::string_view shown, int& fd) {
  // O_EXCL refuses any entry already at the name, a link included, so the file written is one made
  // by this call.
  fd = ::openat(fdOf(dir), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return systemError("open", shown, errno);
  return {};
}

Error sys::commitAt(std::intptr_t dir, int fd, const std::string& tmp, const std::string& name, std::uint32_t mode,
                    bool exact, bool replace, std::string_view shown, const std::function<Error()>& beforeRename) {
  Error e;
  // The umask cut the mode when the file was made: 0666 under 022 became 0644. exact puts the full
  // mode back.
  if (exact && ::fchmod(fd, mode) != 0) e = systemError("chmod", shown, errno);
  // Synced before the rename, so that a crash cannot leave the final name on data that never
  // reached the disk.
  if (!e && ::fsync(fd) != 0) e = systemError("sync", shown, errno);
  // Runs after an earlier failure too, so fd is used up on every path; the first error is the one
  // kept.
  if (::close(fd) != 0 && !e) e = systemError("close", shown, errno);
  // The last point at which the caller can stop the commit: the data is on disk and the final name
  // still untouched.
  if (!e && beforeRename) e = beforeRename();
  const std::string s(shown);
  if (!e) e = replace ? moveReplacingAt(fdOf(dir), tmp, fdOf(dir), name, s) : moveNoReplaceAt(fdOf(dir), tmp, fdOf(dir), name, s);
  if (e) ::unlinkat(fdOf(dir), tmp.c_str(), 0);
  return e;
}

void sys::discardAt(std::intptr_t dir, int fd, const std::string& tmp) {
  ::close(fd);
  ::unlinkat(fdOf(dir), tmp.c_str(), 0);
}

}  // namespace platform

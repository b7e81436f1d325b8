/*
 * Starts child programs with their output captured in files, and supplies the POSIX side of the
 * test helpers: temporary folders, permission bits, environment settings and small mounted file
 * systems. runProgram is the centre: it keeps both streams in a TempDir of its own, waits for the
 * child and reads them back, and runDenied goes through it after wrapping the command. Helpers
 * that depend on Linux mounts do nothing or answer false on other systems.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif

#include <algorithm>
#include <string_view>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/copied_file.h"
#include "internal/testsupport/testsupport.h"

// POSIX leaves it to the program to declare this one.
extern char** environ;

namespace testsupport {

std::string hostPath(const std::string& p) { return p; }

// A TMPDIR that is set but empty counts as unset. mkdtemp writes the chosen name over the X's, so
// it needs a writable buffer ending in a null byte.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tavrin-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  return runProgram(exe, args, workDir, {});
}

ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
                         const std::vector<std::string>& extraEnv) {
  // Holds the captured output and goes when this function returns, so both files are read into the
  // result before that.
  TempDir io;
  std::string outPath = io.at("out"), errPath = io.at("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A program that reads its input meets the end of file at once instead of waiting on a terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // With files rather than pipes, a child that writes a lot cannot block on a full pipe while this
  // side only waits for its exit.
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so the output files are opened before the folder changes.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  std::vector<char*> argv;
  // The pointers borrow from exe and args, which outlive the spawn; the casts only satisfy its
  // signature.
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The inherited entries less those whose names extraEnv gives again: an entry given replaces
  // the one inherited, as "NAME=value program" does in a shell.
  auto nameOf = [](std::string_view e) { return e.substr(0, e.find('=')); };
  for (char** e = environ; *e; ++e) {
    const std::string_view inherited(*e);
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [&](const std::string& given) { return nameOf(given) == nameOf(inherited); }))
      envp.push_back(*e);
  }
  for (const auto& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  ProgramResult r;
  // Makes no PATH search, so exe has to be a path. The error comes back as the result, not in
  // errno.
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The code stays -1, which no exit status (0 to 255) can be mistaken for.
  if (rc != 0) {
    r.err = "spawn failed";
    return r;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gets the number a shell would give: signal 9 becomes 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readAll(outPath);
  r.err = readAll(errPath);
  return r;
}

platform::Error writeCopiedFile(const std::string& path, std::string_view bytes, std::uint32_t mode) {
  // Begins as 0600 whatever the final mode, and O_EXCL refuses a path that already exists.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return platform::systemError("open", path, errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted before anything was written: the same bytes are tried again. A short write just
    // moves done forward.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may change errno. A write of 0 bytes sets no errno, so it is
      // reported as EIO rather than tried forever.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return platform::systemError("write", path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  // Unlike the mode given to open, this one is not cut by the umask. The mask drops the file type
  // bits: 0100640 becomes 0640.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    const int err = errno;
    ::close(fd);
    return platform::systemError("chmod", path, err);
  }
  // Some file systems report a failed write only here.
  if (::close(fd) != 0) return platform::systemError("close", path, errno);
  return {};
}

std::string shortName(const std::string&) { return ""; }

bool makeSpelledFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure. close stands first in the return, so it runs in either case.
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

bool underWine() { return false; }

bool haveTool(const std::string& name) {
  // The shell reads name as part of its command line, so it must be a plain word.
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

ProgramResult runShell(const std::string& commandLine) {
  TempDir io;
  std::string outPath = io.at("out");
  ProgramResult r;
  // The parentheses make the redirection cover the whole line: for "a; b" the output of both lands
  // in the file. Both streams share it, so err stays empty.
  int st = std::system(("(" + commandLine + ") >" + outPath + " 2>&1").c_str());
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readAll(outPath);
  return r;
}

DeniedFile::DeniedFile(std::string path) : path_(std::move(path)) { EXPECT_EQ(::chmod(path_.c_str(), 0), 0) << path_; }

DeniedFile::~DeniedFile() {
  struct stat st {};
  // The bits set are fixed, 0755 for a folder and 0644 for a file, not those from before. They let
  // the owner open or empty it again, as a TempDir around it needs, so this object must go first.
  if (::lstat(path_.c_str(), &st) == 0) ::chmod(path_.c_str(), S_ISDIR(st.st_mode) ? 0755 : 0644);
}

void setEnv(const std::string& name, const std::string& value) {
  if (value.empty())
    ::unsetenv(name.c_str());
  else
    ::setenv(name.c_str(), value.c_str(), 1);
}

bool setWorkingDir(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

ProgramResult runDenied(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  // For an ordinary user the permission bits hold already.
  if (::geteuid() != 0) return runProgram(exe, args, workDir);
  // No capability survives into the program: the superuser's overrides of the permission bits
  // (reading, searching, writing anything) are gone.
  std::vector<std::string> words = {"--bounding-set=-all", "--inh-caps=-all", "--", exe};
  // They follow the "--", so setpriv leaves options meant for exe alone.
  words.insert(words.end(), args.begin(), args.end());
  return runProgram("/usr/bin/setpriv", words, workDir);
}

SmallFileSystem::SmallFileSystem(const std::string& dir, std::uint64_t kib, std::uint64_t inodes) : dir_(dir) {
#ifdef __linux__
  if (platform::mkdirAll(dir)) return;
  // 64 KiB and 16 entries give "size=64k,nr_inodes=16,mode=0755".
  const std::string options = "size=" + std::to_string(kib) + "k,nr_inodes=" + std::to_string(inodes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
  (void)kib;
  (void)inodes;
#endif
}

void SmallFileSystem::unmount() {
#ifdef __linux__
  // A plain unmount is refused while something inside is in use; MNT_DETACH takes it out of the
  // tree now and finishes once the last use ends.
  if (mounted_ && ::umount2(dir_.c_str(), 0) != 0) (void)::umount2(dir_.c_str(), MNT_DETACH);
#endif
  // Makes a second call, such as the destructor's after an explicit one, do nothing.
  mounted_ = false;
}

bool SmallFileSystem::leave([[maybe_unused]] std::uint64_t bytes, [[maybe_unused]] std::uint64_t names) {
#ifdef __linux__
  if (!mounted_) return false;
  const std::string fill = platform::join(dir_, ".fill");
  // Made before the counts are taken, so that what the folder itself uses is already off them.
  if (platform::mkdirAll(fill)) return false;
  struct statvfs st {};
  if (::statvfs(dir_.c_str(), &st) != 0) return false;
  const std::uint64_t freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  // When no more than bytes are free already, nothing is written and that still counts as success.
  if (bytes != kAllFree && bytes < freeBytes) {
    const int fd = ::open(platform::join(fill, "data").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(64 * 1024, 'x');
    // With 204800 bytes free and 4096 to leave, 200704 are written: three blocks of 65536 and a
    // last one of 4096.
    for (std::uint64_t left = freeBytes - bytes; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
        ::close(fd);
        return false;
      }
      left -= n;
    }
    ::close(fd);
  }
  // Counted again, since the data file has used up an entry too.
  if (::statvfs(dir_.c_str(), &st) != 0) return false;
  // One empty file for each entry too many: 5 free and 2 to leave make n5, n4 and n3.
  if (names != kAllFree)
    for (std::uint64_t n = st.f_favail; n > names; n--)
      if (platform::writeFileDurable(platform::join(fill, "n" + std::to_string(n)), "")) return false;
  return true;
#else
  return false;
#endif
}

}  // namespace testsupport

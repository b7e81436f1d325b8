// Helpers for tests: temporary evidence trees and running the built programs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/dirs.h"

namespace testsupport {

// A fresh directory removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Joins a relative path written with "/" under the directory, with platform separators.
  std::string at(std::string_view rel) const;
  // Writes a file (creating parent directories) and returns its full path.
  std::string write(std::string_view rel, std::string_view content) const;
  std::string mkdir(std::string_view rel) const;

 private:
  std::string path_;
};

// Makes levels directories called name, each inside the one before, below the existing
// directory dir, and a file called file holding content in the last one: one level at a time,
// each made and opened in the one above, as a path that long could not be given to the system
// whole. Answers the chain's relative path, the names joined with "/".
std::string makeChain(const std::string& dir, std::size_t levels, std::string_view name, std::string_view file,
                      std::string_view content);

std::string readAll(const std::string& path);
// Every entry below dir by its "/"-separated path: a folder's with a "/" after it (and ""), a
// file's with its bytes.
std::map<std::string, std::string> treeBytes(const std::string& dir);
// The directory at path held open (links in the path followed, as Dir::open), for the routines
// that take a held folder; a directory that cannot be opened gives one that is not open, and
// every routine then fails on it.
platform::Dir heldDir(const std::string& path);
// unit written n times.
std::string repeat(std::string_view unit, std::size_t n);
// The words base with more after them, where an option ("--name" and the word after it) of more
// that base gives already takes its value in base's place: one option given twice with two
// values is refused by the verbs that act or sign.
std::vector<std::string> withOptions(std::vector<std::string> base, const std::vector<std::string>& more);
// Sets a path's modification time to the given Unix seconds.
void setMtime(const std::string& path, std::int64_t unixSeconds);
// Copies the tree at from to to, which must not exist yet: its folders, its files with their
// bytes, permission bits and modification times, and its links by their text (never followed).
// A fixture made once is so handed to each point of a sweep as a tree of its own; nothing of the
// copy is synced (a test's copy need not survive a crash), so it costs little beside the runs.
void copyTree(const std::string& from, const std::string& to);
// Runs task(i) for every i below count, at most width of them at a time, each on a thread of its
// own (width 0: as many as the machine has cores, at least two), and returns once all are done.
// For the points of a sweep, each working in folders of its own: a task runs programs and reads
// what they left, and never changes the process's working folder or environment. An exception
// out of a task fails the test, as on the test's own thread.
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& task, unsigned width = 0);

struct ProgramResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a program with arguments, no standard input, capturing both streams.
ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& workDir = "");
// The same with entries ("NAME=value") added to the environment the program inherits.
ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
                         const std::vector<std::string>& extraEnv);

// Runs a program held at one of its test pause points (platform::testPause): once the program
// is held there, inWindow runs (the second process of a race, at the exact moment), and then
// the program goes on. reached tells whether the program got to the point at all.
ProgramResult runPausedAt(const std::string& exe, const std::vector<std::string>& args, const std::string& point,
                          const std::function<void()>& inWindow, bool& reached, const std::string& workDir = "");

// Runs a program as runProgram does, with the n-th change it makes on disk failing: the test
// builds' platform layer fails that change (TAVRIN_TEST_FAIL_AT) as the system would, and writes
// "injected failure at change <n> (<operation> <name>)" to the program's standard error. fired
// tells, from that line, whether the program got to its n-th change: a sweep from n = 1 up to
// the first run where it does not fire has failed each change the program makes, one per run.
ProgramResult runFailingAt(const std::string& exe, const std::vector<std::string>& args, int n, bool& fired,
                           const std::string& workDir = "");

// A file that the programs run through runDenied cannot open, for as long as the object lives:
// on Windows it is held open without sharing (as an editor or a scanner may hold one); elsewhere
// it loses every permission bit (a folder so loses its search permission), given back after.
// A file mapped for writing, shared with the file, as another process may hold one (Linux and
// the like; on Windows never ok): a byte written through the mapping reaches the file with no
// write call. Once a page has been written through the mapping, a later write there changes no
// time of the file (the system notes the first write to a clean page only; a memory file system
// none at all), nor its size or identity.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Whether the file (of two bytes or more) is mapped.
  bool ok() const { return at_ != nullptr && size_ > 1; }
  // Writes c at byte i of the file, through the mapping.
  void put(std::size_t i, char c) { at_[i] = c; }

 private:
  [[maybe_unused]] int fd_ = -1;
  std::size_t size_ = 0;
  char* at_ = nullptr;
};

class DeniedFile {
 public:
  explicit DeniedFile(std::string path);
  ~DeniedFile();
  DeniedFile(const DeniedFile&) = delete;
  DeniedFile& operator=(const DeniedFile&) = delete;

 private:
  std::string path_;
  [[maybe_unused]] std::intptr_t held_ = -1;  // the handle held without sharing (Windows)
};
// Runs a program as runProgram does, so that permission bits hold for it: where the tests run as
// the superuser, it runs without any capability (as root that is no more than a file's owner).
ProgramResult runDenied(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir = "");

// The same for a call in this process: call runs on a thread of its own with the pause point
// set, inWindow once it is held there; true when it got there.
bool callPausedAt(const std::string& point, const std::function<void()>& call, const std::function<void()>& inWindow);
// Sets (or, with an empty value, clears) a setting of this process's environment.
void setEnv(const std::string& name, const std::string& value);
// Makes dir this process's working folder; false (the folder as it was) when the system refuses.
bool setWorkingDir(const std::string& dir);

// Puts a link to target in the place of the directory dir, which moves aside to moved: the
// swap of a folder for a link that a second process makes in the middle of a run. False (and
// dir back in its place) where this system cannot make links.
bool swapForLink(const std::string& dir, const std::string& moved, const std::string& target);

// The short (8.3) name that the file system keeps for the last component of path, where it
// keeps one that differs from the name itself; "" elsewhere (and on systems without them).
std::string shortName(const std::string& path);

// Makes a new file at path (its folder there already) holding bytes, under exactly the last
// name of path, beside any entry whose name the system takes for the same one (on Windows
// "sha256sums.txt" beside "SHA256SUMS.txt"): as a second process of a system that keeps names
// as written could. False where this system cannot hold the two spellings in one folder (or
// the file could not be made).
bool makeSpelledFile(const std::string& path, const std::string& bytes);

// Turns a path the build wrote (a host path) into one this platform opens.
std::string hostPath(const std::string& p);

// Paths handed to the tests by the build, in the platform's own form.
std::string tavrinctlBin();
std::string kezBin();
std::string testDataPath(std::string_view rel);  // a file under tests/data

// Whether the tests run under wine, which looks up every name below a held directory through the
// whole path to it: a tree thousands of levels deep takes it minutes to make, and a file at the
// bottom cannot be made at all. The tests of such trees skip there.
bool underWine();

// Whether a command-line tool exists on this machine (for tests that use an outside reader).
bool haveTool(const std::string& name);

// Runs run with the process's limit of open files set to room files above the lowest one free
// (those open above it stay open), then sets the limit back. False, run not run, where the
// system has no such limit.
bool withFewOpenFiles(int room, const std::function<void()>& run);
// Runs a shell command line of the host (Linux only); returns its exit code and output.
ProgramResult runShell(const std::string& commandLine);

// A small file system of kib KiB holding at most inodes entries, mounted at dir (made first)
// while this lives, where the system lets the tests mount one (Linux, as root: a tmpfs);
// mounted() is false elsewhere. Unmounted at the end, before the folder above it goes.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, std::uint64_t kib, std::uint64_t inodes);
  ~SmallFileSystem() { unmount(); }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  void unmount();
  // Fills it, in a folder ".fill" of its own, so that only bytes of data (whole pages) and names
  // entries stay free; kAllFree for either fills none of it. False where it cannot.
  static constexpr std::uint64_t kAllFree = ~std::uint64_t{0};
  bool leave(std::uint64_t bytes, std::uint64_t names);

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace testsupport

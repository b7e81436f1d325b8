/*
 * Builds and copies file trees, runs programs held or failing at chosen points, and sets up odd
 * conditions such as swapped links, few open files and shared mappings. Disk work goes mainly
 * through the platform layer, and several helpers record an error as a gtest failure and still
 * return, so a caller can go on with a path or text that was never completed. The pause helpers
 * share heldAt, which exchanges two marker files with the held code in a temporary folder. Pauses
 * and failures alike are switched on through environment entries.
 */
#include "internal/testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/copied_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace testsupport {

std::string TempDir::at(std::string_view rel) const { return platform::join(path_, platform::fromSlash(rel)); }

// EXPECT does not end the function: after a failed mkdirAll the write is still tried, and the path
// comes back either way.
std::string TempDir::write(std::string_view rel, std::string_view content) const {
  std::string p = at(rel);
  platform::Error e = platform::mkdirAll(platform::dirName(p));
  EXPECT_FALSE(e) << e.text();
  e = platform::writeFileAtomic(p, content);
  EXPECT_FALSE(e) << e.text();
  return p;
}

std::string TempDir::mkdir(std::string_view rel) const {
  std::string p = at(rel);
  platform::Error e = platform::mkdirAll(p);
  EXPECT_FALSE(e) << e.text();
  return p;
}

TempDir::~TempDir() {
  // Best effort: a test that left something unremovable must not fail in its destructor.
  if (!path_.empty()) (void)platform::removeAll(path_);
}

std::string makeChain(const std::string& dir, std::size_t levels, std::string_view name, std::string_view file,
                      std::string_view content) {
  platform::Dir at;
  platform::Error e = at.open(dir);
  EXPECT_FALSE(e) << e.text();
  std::string rel;
  // Room for a separator per name, one more than needed: 3 levels of "d" give "d/d/d", 5
  // characters, and 6 are reserved.
  rel.reserve(levels * (name.size() + 1));
  for (std::size_t i = 0; i < levels && !e; i++) {
    e = at.makeDir(name);
    platform::Dir next;
    // The new folder is opened through the one above it before at lets go of that one. After an
    // error at is replaced too, but the loop then ends and the file is not written.
    if (!e) e = at.openDir(name, next);
    at = std::move(next);
    if (i) rel += '/';
    rel += name;
  }
  // With levels 0 the file goes into dir itself and the answer is "".
  if (!e) e = platform::writeFileAtomic(at, file, content);
  EXPECT_FALSE(e) << e.text();
  return rel;
}

std::string readAll(const std::string& path) {
  std::string s;
  platform::Error e = platform::readFile(path, s);
  EXPECT_FALSE(e) << e.text();
  return s;
}

namespace {

// Walks depth first: dir is the path to open, rel the same place as a key. Entries other than
// folders, links included, go through readAll.
void addTree(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
  std::vector<platform::DirEntry> entries;
  platform::Error e = platform::listDir(dir, entries);
  EXPECT_FALSE(e) << e.text();
  for (const platform::DirEntry& en : entries) {
    const std::string path = platform::join(dir, en.name);
    // In "deep" the entry "er" gets the key "deep/er"; at the top rel is empty, and the key has no
    // leading "/".
    const std::string key = rel.empty() ? en.name : rel + "/" + en.name;
    if (en.type == platform::FileType::Directory) {
      // Recorded on its own so that an empty folder shows in a comparison; the "/" keeps it apart
      // from an empty file of that name, whose value is "" too.
      out[key + "/"] = "";
      addTree(path, key, out);
    } else {
      out[key] = readAll(path);
    }
  }
}

}  // namespace

std::map<std::string, std::string> treeBytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  addTree(dir, "", out);
  return out;
}

platform::Dir heldDir(const std::string& path) {
  platform::Dir dir;
  (void)dir.open(path);  // one that cannot be opened stays closed: the routine given it fails
  return dir;
}

void setMtime(const std::string& path, std::int64_t unixSeconds) {
  // Seconds become nanoseconds in 64 bits, which hold times up to about 9.2 billion seconds.
  platform::Error e = platform::setModTime(path, unixSeconds * 1000000000LL);
  EXPECT_FALSE(e) << e.text();
}

// The ASSERTs return from this function only: the calling test goes on with a fatal failure
// recorded.
void copyTree(const std::string& from, const std::string& to) {
  platform::Error e = platform::mkdirNew(to);
  ASSERT_FALSE(e) << e.text();
  struct Folder {
    std::string path;
    platform::FileInfo info;
  };
  std::vector<Folder> folders;  // their bits and times set last, deepest first
  e = platform::walk(from, [&](const std::string& path, const platform::DirEntry& entry) -> platform::Error {
    // Cuts from and the separator: with from "/t/from", "/t/from/deep/a" gives "deep/a". This
    // counts on the walk's paths beginning with from exactly as given.
    const std::string dest = platform::join(to, path.substr(from.size() + 1));
    platform::FileInfo info;
    if (platform::Error err = platform::lstat(path, info)) return err;
    switch (entry.type) {
      case platform::FileType::Directory:
        // Only remembered here: each entry made in a folder would change its time again, and a
        // mode such as 0555 would keep its files from being made.
        folders.push_back({dest, info});
        return platform::mkdirNew(dest);
      case platform::FileType::Regular: {
        std::string bytes;
        if (platform::Error err = platform::readFile(path, bytes)) return err;
        if (platform::Error err = writeCopiedFile(dest, bytes, info.mode)) return err;
        // After the write, which sets the time to now.
        return platform::setModTime(dest, info.mtimeNanos);
      }
      // The text is copied as it stands, so a relative link points within the copy. The link's own
      // time is not carried over.
      case platform::FileType::Symlink: {
        platform::Dir above;
        std::string text;
        if (platform::Error err = above.open(platform::dirName(path))) return err;
        if (platform::Error err = above.readLink(platform::baseName(path), text)) return err;
        return platform::makeSymlink(text, dest);
      }
      default:
        return platform::opError("copy", path, "neither a file, a folder nor a link");
    }
  });
  ASSERT_FALSE(e) << e.text();
  platform::FileInfo top;
  // The walk does not yield the root, so it is added here. As the last in the list it is the first
  // the loop below sets; bits and times set on folders beneath it do not change its time.
  if (!platform::stat(from, top)) folders.push_back({to, top});
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (platform::hasPermissionBits()) (void)platform::chmod(it->path, it->info.mode);
    (void)platform::setModTime(it->path, it->info.mtimeNanos);
  }
}

void sideBySide(std::size_t count, const std::function<void(std::size_t)>& task, unsigned width) {
  // hardware_concurrency may answer 0 when it cannot tell; max covers that as well.
  if (width == 0) width = std::max(2u, std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  // No more threads than tasks: width 8 with count 5 starts 5, and count 0 starts none.
  for (unsigned t = 0; t < width && t < count; t++)
    threads.emplace_back([&] {
      // The atomic counter hands each index to exactly one thread, and a thread that finishes
      // early takes the next one. Each thread stops on its first number at or past count.
      for (std::size_t i = next++; i < count; i = next++) {
        // An exception a point throws fails that point, as it would fail a test run alone, and
        // leaves the others to run (on a thread of its own it would end the whole process).
        try {
          task(i);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "point " << i << " threw: " << e.what();
        } catch (...) {
          ADD_FAILURE() << "point " << i << " threw";
        }
      }
    });
  // The threads use next, count and task by reference, so they must end before this frame does.
  for (std::thread& t : threads) t.join();
}

std::string tavrinctlBin() { return hostPath(platform::getEnv("TAVRINCTL_BIN")); }
std::string kezBin() { return hostPath(platform::getEnv("KEZ_BIN")); }
std::string testDataPath(std::string_view rel) {
  return platform::join(hostPath(platform::getEnv("TAVRIN_TEST_DATA")), platform::fromSlash(rel));
}

namespace {

// Runs start (which passes the two settings on to whatever it runs) on a thread of its own,
// and inWindow once that gets to the pause point; true when it got there.
bool heldAt(const std::string& point, const std::function<void(const std::vector<std::string>& env)>& start,
            const std::function<void()>& inWindow) {
  TempDir pause;
  // Ends the wait early when start returns without ever getting to the point.
  std::atomic<bool> done{false};
  std::thread run([&] {
    start({"TAVRIN_TEST_PAUSE_AT=" + point, "TAVRIN_TEST_PAUSE_DIR=" + pause.path()});
    done = true;
  });
  // The program makes the mark when it gets to the point, and waits there for the answer.
  const std::string paused = pause.at(point + ".paused");
  // Up to 120000 sleeps of a millisecond, so at least two minutes before giving up.
  for (int i = 0; i < 120000 && !done && !platform::exists(paused); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Looked up again, as the loop may have ended through done or the time limit. The mark alone
  // decides, even if start has finished by now.
  const bool reached = platform::exists(paused);
  if (reached) inWindow();
  // Written even when the point was not reached: code that gets there late finds its answer
  // waiting, where otherwise the join could hang. It must come before the join.
  pause.write(point + ".resume", "");
  run.join();
  return reached;
}

}  // namespace

ProgramResult runPausedAt(const std::string& exe, const std::vector<std::string>& args, const std::string& point,
                          const std::function<void()>& inWindow, bool& reached, const std::string& workDir) {
  ProgramResult held;
  // held is filled on heldAt's thread and read only after its join, so it needs no lock.
  reached = heldAt(
      point, [&](const std::vector<std::string>& env) { held = runProgram(exe, args, workDir, env); }, inWindow);
  return held;
}

bool callPausedAt(const std::string& point, const std::function<void()>& call, const std::function<void()>& inWindow) {
  return heldAt(
      point,
      [&](const std::vector<std::string>& env) {
        // Splits at the first "=", so a folder path with "=" in it stays whole. The environment
        // belongs to the whole process, so other threads see the pause settings too.
        for (const std::string& e : env) setEnv(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
        call();
        // An empty value clears the setting, so later calls in this process do not pause.
        for (const std::string& e : env) setEnv(e.substr(0, e.find('=')), "");
      },
      inWindow);
}

ProgramResult runFailingAt(const std::string& exe, const std::vector<std::string>& args, int n, bool& fired,
                           const std::string& workDir) {
  ProgramResult r = runProgram(exe, args, workDir, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(n)});
  // The " (" closes the number: n = 1 does not match "change 12 (".
  const std::string line = "injected failure at change " + std::to_string(n) + " (";
  fired = false;
  // Only a match at the start of a line counts; one in the middle of a line is passed over and the
  // search goes on one character later.
  for (std::size_t at = r.err.find(line); at != std::string::npos && !fired; at = r.err.find(line, at + 1))
    fired = at == 0 || r.err[at - 1] == '\n';
  return r;
}

bool swapForLink(const std::string& dir, const std::string& moved, const std::string& target) {
  platform::Error e = platform::renameNoReplace(dir, moved);
  EXPECT_FALSE(e) << e.text();
  if (e) return false;
  if (!platform::makeSymlink(target, dir)) return true;
  // No link could be made: the folder goes back, so that the caller finds dir as it was.
  e = platform::renameNoReplace(moved, dir);
  EXPECT_FALSE(e) << e.text();
  return false;
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; i++) s += unit;
  return s;
}

std::vector<std::string> withOptions(std::vector<std::string> base, const std::vector<std::string>& more) {
  for (std::size_t i = 0; i < more.size(); ++i) {
    // Looked up afresh for each word, since push_back may move the vector and leave older
    // iterators invalid. Base {"run", "--out", "a"} with more {"--out", "b", "-v"} gives {"run",
    // "--out", "b", "-v"}.
    const auto given = std::find(base.begin(), base.end(), more[i]);
    // An option that is the last word of either list has no value to replace and is appended.
    // Otherwise the word after it is taken as its value, whatever it looks like.
    if (more[i].starts_with("--") && i + 1 < more.size() && given != base.end() && given + 1 != base.end()) {
      *(given + 1) = more[++i];
      continue;
    }
    base.push_back(more[i]);
  }
  return base;
}

bool withFewOpenFiles(int room, const std::function<void()>& run) {
#ifdef _WIN32
  (void)room;
  (void)run;
  return false;
#else
  struct rlimit was{};
  if (::getrlimit(RLIMIT_NOFILE, &was) != 0) return false;
  // dup answers the lowest free descriptor number, which is all that is wanted of it; descriptor 0
  // must be open for this.
  const int lowestFree = ::dup(0);
  if (lowestFree < 0) return false;
  ::close(lowestFree);
  struct rlimit low = was;
  // The limit is one above the highest number allowed: lowest free 5 and room 3 give 8, leaving 5,
  // 6 and 7. Only the soft limit changes, as a lowered hard one could not be raised again without
  // privilege.
  low.rlim_cur = static_cast<rlim_t>(lowestFree + room);
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
  run();
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  return true;
#endif
}

MappedFile::MappedFile([[maybe_unused]] const std::string& path) {
#ifndef _WIN32
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  // A mapping of length 0 is refused by the system, so an empty file leaves at_ null and ok()
  // false.
  if (end <= 0) return;
  size_ = static_cast<std::size_t>(end);
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p != MAP_FAILED) at_ = static_cast<char*>(p);
#endif
}

// The fields' starting values tell how far the constructor got, so each step is undone only if it
// succeeded.
MappedFile::~MappedFile() {
#ifndef _WIN32
  if (at_) ::munmap(at_, size_);
  if (fd_ >= 0) ::close(fd_);
#endif
}

}  // namespace testsupport

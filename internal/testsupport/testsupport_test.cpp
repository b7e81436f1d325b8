// The helpers that the sweeps hand their fixtures and points with: a tree copied whole, and tasks
// run side by side.
#include "internal/testsupport/testsupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/clock_fields.h"

namespace {

using testsupport::TempDir;

platform::FileInfo infoOf(const std::string& path) {
  platform::FileInfo fi;
  EXPECT_FALSE(platform::lstat(path, fi)) << path;
  return fi;
}

// A tree with a file of each kind of mode, folders at several depths (one empty, one that may
// not be written), a file with no bytes and a link, each with a time of its own: the copy holds
// the same names and bytes, modes and times, and the link's text.
TEST(CopyTree, KeepsBytesModesTimesAndLinks) {
  TempDir t;
  const std::string from = t.mkdir("from");
  t.write("from/a.txt", "alpha\n");
  t.write("from/empty", "");
  t.write("from/deep/er/b.bin", std::string("\0\x01\xff binary", 10));
  t.write("from/locked/c.txt", "kept\n");
  t.mkdir("from/nothing");
  struct Mode {
    const char* rel;
    std::uint32_t mode;
  };
  const Mode modes[] = {{"from/a.txt", 0640}, {"from/empty", 0444}, {"from/deep/er/b.bin", 0755}, {"from/locked", 0555}};
  if (platform::hasPermissionBits()) {
    for (const Mode& m : modes) ASSERT_FALSE(platform::chmod(t.at(m.rel), m.mode)) << m.rel;
  }
  const bool linked = !platform::makeSymlink(platform::fromSlash("deep/er/b.bin"), t.at("from/link"));
  const char* const timed[] = {"from/a.txt", "from/empty", "from/deep/er/b.bin", "from/deep/er", "from/deep",
                               "from/locked/c.txt", "from/locked", "from/nothing", "from"};
  std::int64_t when = 1500000000;
  for (const char* rel : timed) testsupport::setMtime(t.at(rel), when += 86400);

  const std::string to = t.at("to");
  testsupport::copyTree(from, to);

  EXPECT_EQ(testsupport::treeBytes(to), testsupport::treeBytes(from));
  for (const char* rel : timed) {
    const std::string copied = t.at(std::string("to") + std::string(rel).substr(4));
    SCOPED_TRACE(copied);
    EXPECT_EQ(infoOf(copied).mtimeNanos, infoOf(t.at(rel)).mtimeNanos);
    EXPECT_EQ(infoOf(copied).type, infoOf(t.at(rel)).type);
  }
  if (platform::hasPermissionBits()) {
    for (const Mode& m : modes) EXPECT_EQ(infoOf(t.at(std::string("to") + (m.rel + 4))).mode & 07777, m.mode) << m.rel;
  }
  if (linked) {
    EXPECT_EQ(infoOf(t.at("to/link")).type, platform::FileType::Symlink);
    platform::Dir dir;
    ASSERT_FALSE(dir.open(to));
    std::string text;
    ASSERT_FALSE(dir.readLink("link", text));
    EXPECT_EQ(text, platform::fromSlash("deep/er/b.bin"));
  }
  // The copy is a tree of its own: a change to it leaves the original as it was.
  if (platform::hasPermissionBits()) {
    ASSERT_FALSE(platform::chmod(t.at("to/a.txt"), 0644));
  }
  t.write("to/a.txt", "changed\n");
  EXPECT_EQ(testsupport::readAll(t.at("from/a.txt")), "alpha\n");
  if (platform::hasPermissionBits()) {
    // (So that the folder can go again.)
    for (const char* rel : {"from/locked", "to/locked"}) EXPECT_FALSE(platform::chmod(t.at(rel), 0755));
  }
}

// Every task runs once, at most width of them at a time, and some of them at the same time.
TEST(SideBySide, RunsEachTaskOnceAndNoMoreThanTheWidthAtATime) {
  for (const unsigned width : {1u, 3u, 8u}) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::vector<std::atomic<int>> runs(40);
    std::atomic<unsigned> now{0}, most{0};
    testsupport::sideBySide(
        runs.size(),
        [&](std::size_t i) {
          const unsigned in = ++now;
          for (unsigned was = most; in > was && !most.compare_exchange_weak(was, in);) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          runs[i]++;
          now--;
        },
        width);
    for (std::size_t i = 0; i < runs.size(); i++) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_LE(most.load(), width);
    if (width > 1) {
      EXPECT_GT(most.load(), 1u);
    }
  }
}

// A task that throws fails as a test would, and the others still run.
TEST(SideBySide, ATaskThatThrowsFailsAndTheOthersRun) {
  std::atomic<int> ran{0};
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(testsupport::sideBySide(
                                             5,
                                             [&](std::size_t i) {
                                               if (i == 2) throw std::runtime_error("point two");
                                               ran++;
                                             },
                                             2),
                                         "point 2 threw: point two");
  EXPECT_EQ(ran.load(), 4);
}

// An entry given to a run replaces the one of the same name the run would inherit, also where
// the name is given in another letter case on Windows, which reads names so.
TEST(RunProgram, AnEntryGivenReplacesTheInheritedOne) {
  testsupport::setEnv("TAVRIN_TEST_ENV_PROBE", "inherited");
#ifdef _WIN32
  const std::string shell = platform::join(platform::getEnv("SystemRoot"), "System32\\cmd.exe");
  const std::vector<std::string> words = {"/c", "echo %TAVRIN_TEST_ENV_PROBE%"};
  const std::vector<std::string> spellings = {"TAVRIN_TEST_ENV_PROBE", "tavrin_test_env_probe"};
#else
  const std::string shell = "/bin/sh";
  const std::vector<std::string> words = {"-c", "echo \"$TAVRIN_TEST_ENV_PROBE\""};
  const std::vector<std::string> spellings = {"TAVRIN_TEST_ENV_PROBE"};
#endif
  for (const std::string& name : spellings) {
    const testsupport::ProgramResult r = testsupport::runProgram(shell, words, "", {name + "=given"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), "given") << name << ": " << r.out;
  }
  testsupport::setEnv("TAVRIN_TEST_ENV_PROBE", "");
}

// The clock's fields are masked by name where an answer holds them (a JSON answer's top level, a
// text answer's line), read first as the run's clock; every other byte stays as it was, a field of
// the same name deeper in a JSON answer too, and a value that is not the run's clock fails.
TEST(ClockMasked, OnlyTheNamedFieldsAsTheClockOfTheRun) {
  const std::vector<testsupport::ClockField> fields = {{"created_utc"},
                                                       {"ahead_seconds", testsupport::ClockField::Seconds}};
  const testsupport::ClockWindow runs{1781049600, 1781049601};  // 2026-06-10T00:00:00Z and the next second
  const struct {
    std::string text, masked;
  } cases[] = {
      {"{\n  \"a\": 1,\n  \"created_utc\": \"2026-06-10T00:00:01Z\",\n  \"ahead_seconds\": -17\n}\n",
       "{\n  \"a\": 1,\n  \"created_utc\": \"<clock>\",\n  \"ahead_seconds\": <clock>\n}\n"},
      {"status: PASS\ncreated_utc: 2026-06-10T00:00:00Z\nahead_seconds: 42\nnote: 2026-06-10T00:00:00Z",
       "status: PASS\ncreated_utc: <clock>\nahead_seconds: <clock>\nnote: 2026-06-10T00:00:00Z"},
      // Deeper, under another name, or the name inside a line: not the field.
      {"{\n  \"x\": {\n    \"created_utc\": \"2026-06-10T00:00:00Z\"\n  },\n  \"created_utc_note\": 1\n}\n", ""},
      {"note: created_utc: 2026-06-10T00:00:00Z\n created_utc: 2026-06-10T00:00:00Z\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(testsupport::clockMasked(c.text, fields, runs), c.masked.empty() ? c.text : c.masked);
  }
  for (const std::string text : {"created_utc: 2026-06-10T00:00:02Z\n", "created_utc: 2026-06-10T02:00:00+02:00\n",
                                 "created_utc: 2026-06-10T00:00:00.5Z\n", "  \"created_utc\": 1781049600\n",
                                 "ahead_seconds: 1.5\n", "ahead_seconds: \n"}) {
    SCOPED_TRACE(text);
    std::string masked;
    EXPECT_NONFATAL_FAILURE(masked = testsupport::clockMasked(text, fields, runs), "not the clock of a run");
    EXPECT_EQ(masked, text);
  }
}

}  // namespace

// A program's entry run in this process answers as the built program does, in the working folder and
// with the environment given for the call, and leaves the process's own as they were.
#include "tests/entry_runs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/clock_fields.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::RunAs;
using testsupport::TempDir;

std::string workingDir() {
  std::string dir;
  EXPECT_FALSE(platform::workingDir(dir));
  return dir;
}

// Each of cases run as the program and through its entry in dir gives the same code and both
// streams alike, and leaves this process's working folder as it was. The fields of an answer
// that read the clock (clock, by name) hold the second each run fell in: each is masked once read
// as the clock of the row's runs, and every other byte is compared.
void expectAnswersAlike(testsupport::ProgramResult (*run)(RunAs, const Args&, const std::string&,
                                                         const std::vector<std::string>&),
                        const std::vector<Args>& cases, const std::string& dir,
                        const std::vector<testsupport::ClockField>& clock) {
  const std::string here = workingDir();
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    testsupport::ClockWindow runs;
    runs.from = testsupport::clockSeconds();
    const auto program = run(RunAs::Program, args, dir, {});
    const auto entry = run(RunAs::Entry, args, dir, {});
    runs.to = testsupport::clockSeconds();
    EXPECT_EQ(entry.code, program.code);
    EXPECT_EQ(testsupport::clockMasked(entry.out, clock, runs), testsupport::clockMasked(program.out, clock, runs));
    EXPECT_EQ(testsupport::clockMasked(entry.err, clock, runs), testsupport::clockMasked(program.err, clock, runs));
    EXPECT_EQ(workingDir(), here);
  }
}

// Words that only read, answered alike by the program and the entry: the code, both streams.
TEST(KezEntryRuns, AnswersAsTheProgramDoes) {
  TempDir t;
  t.write("m.json", "{\"schema\": 7}\n");
  const std::vector<Args> cases = {
      {},
      {"help"},
      {"no-such-verb", "--json"},
      {"epf", "controlled-execution", "--root", ".", "--manifest", "m.json"},
      {"epf", "controlled-execution", "--root", ".", "--manifest", "absent.json", "--json"},
      {"epf", "controlled-execution", "--dry-run", "--format", "yaml"},
      {"first-run", "run", "--dry-run", "--reason", "line\nbreak", "--json"},
  };
  // (kez's answers carry the second they were made in.)
  expectAnswersAlike(testsupport::runKez, cases, t.path(), {{"created_utc"}});
}

// The same of tavrinctl: help, a refusal, a verb reading an empty root in text and JSON.
TEST(TavrinctlEntryRuns, AnswersAsTheProgramDoes) {
  TempDir t;
  const std::vector<Args> cases = {
      {},
      {"help"},
      {"no-such-verb"},
      {"status", "--root", "."},
      {"era22", "soak-status", "--root", ".", "--now", "2026-06-02T00:00:00Z", "--json"},
      {"era22", "objective-audit", "--root", ".", "--now", "not-a-time"},
  };
  // (A time given with --now is answered beside the clock it stands in for, and how far ahead of it.)
  expectAnswersAlike(testsupport::runTavrinctl, cases, t.path(),
                     {{"clock_utc"}, {"now_given_ahead_seconds", testsupport::ClockField::Seconds}});
}

// A run that writes does so below the folder it was given, read from the environment entries
// given for the call, which are gone (or back as they were) after it.
TEST(KezEntryRuns, TheFolderAndEnvironmentAreTheCallsAlone) {
  const std::string here = workingDir();
  TempDir t;
  const auto plain = testsupport::runKezEntry({"first-run", "run", "--install-root", "inst", "--json"}, t.path());
  EXPECT_EQ(plain.code, 0) << plain.out << plain.err;
  EXPECT_TRUE(platform::exists(platform::join({t.path(), "inst", "state", "current-state.json"})));
  EXPECT_EQ(workingDir(), here);

  for (const std::string before : {"", "elsewhere"}) {
    SCOPED_TRACE(before);
    testsupport::setEnv("KEZ_INSTALL_ROOT", before);
    TempDir u;
    const std::string root = u.at("from-env");
    const auto r = testsupport::runKezEntry({"first-run", "run", "--json"}, u.path(), {"KEZ_INSTALL_ROOT=" + root});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::string named = "\"install_root\": ";
    jsonx::appendString(named, root, true);
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    EXPECT_TRUE(platform::exists(platform::join({root, "state", "current-state.json"})));
    EXPECT_EQ(platform::getEnv("KEZ_INSTALL_ROOT"), before);
    EXPECT_EQ(workingDir(), here);
  }
  testsupport::setEnv("KEZ_INSTALL_ROOT", "");
}

// Runs here share the process: one that acts (writes, holds and seals its folders) and one that
// is refused leave no file or folder open behind them, as the end of a process would close it.
TEST(KezEntryRuns, ARunLeavesNothingOpen) {
  // (Under wine the path leads to the list of the host process, which wine's own files change.)
  const std::string fds = "/proc/self/fd";
  if (platform::separator() != '/' || !platform::exists(fds))
    GTEST_SKIP() << "no list of this process's open files here";
  auto open = [&] {
    std::vector<platform::DirEntry> entries;
    EXPECT_FALSE(platform::listDir(fds, entries));
    return entries.size();
  };
  TempDir t;
  (void)testsupport::runKezEntry({"help"});  // (whatever is made once per process, made first)
  const std::size_t before = open();
  for (int i = 0; i < 5; ++i) {
    const std::string root = "inst-" + std::to_string(i);
    EXPECT_EQ(testsupport::runKezEntry({"first-run", "run", "--install-root", root, "--json"}, t.path()).code, 0);
    EXPECT_EQ(testsupport::runKezEntry({"epf", "controlled-execution", "--root", ".", "--json"}, t.path()).code, 0);
  }
  EXPECT_EQ(open(), before);
}

// What the platform reads once per process is refused here rather than set for nothing.
TEST(KezEntryRuns, TheHooksReadOncePerProcessAreRefused) {
  TempDir t;
  for (const char* entry : {"TAVRIN_TEST_FAIL_AT=1", "TAVRIN_TEST_TRACE_CHANGES=trace", "TAVRIN_TEST_KILL_AT=2",
                            "TAVRIN_TEST_ROOM_BUDGET=10,10", "TAVRIN_TEST_PAUSE_AT=output-take-back",
                            "TAVRIN_TEST_REBASE_STOP_AT=commit", "tavrin_test_fail_at=1"}) {
    SCOPED_TRACE(entry);
    testsupport::ProgramResult r;
    EXPECT_NONFATAL_FAILURE(r = testsupport::runKezEntry({"first-run", "run", "--json"}, t.path(), {entry}),
                            "run the program for it");
    EXPECT_EQ(r.code, -1);
    EXPECT_FALSE(platform::exists(t.at(".kez"))) << "nothing ran";
  }
}

}  // namespace

#include "internal/evidencekit/output_dir.h"

#include <gtest/gtest.h>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

TEST(OutputDir, HoldsItsLockForTheRunAndLeavesNothingBehind) {
  TempDir d;
  const std::string out = d.at("deploy-logs/run");
  {
    OutputDir held;
    ASSERT_FALSE(held.open(out, "freeze"));
    EXPECT_TRUE(platform::exists(platform::join(out, kOutputLockName)));

    // Another holder of the lock (another process, as far as the lock can tell) keeps a
    // second run out with the usual refusal.
    platform::FileLock other;
    bool taken = true;
    ASSERT_FALSE(other.tryLock(platform::join(d.mkdir("busy"), kOutputLockName), taken));
    ASSERT_TRUE(taken);
    OutputDir second;
    const Error e = second.open(d.at("busy"), "freeze");
    EXPECT_EQ(e.text(), "output directory is in use by another freeze: " + d.at("busy"));

    // Opened again in the same process, the folder shares the lock.
    OutputDir again;
    EXPECT_FALSE(again.open(out, "freeze"));
    ASSERT_FALSE(again.write("A.json", "{}\n"));
    again.release();
    EXPECT_TRUE(platform::exists(platform::join(out, kOutputLockName)));
    ASSERT_FALSE(held.write("sub/B.md", "b\n"));
    ASSERT_FALSE(held.seal([&] { return writeRecursiveSums(out); }));
  }
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"A.json", "SHA256SUMS.txt", "sub"}));
  EXPECT_TRUE(sumsBooleanCheck(out));

  // Without create, a missing folder is refused and nothing is made.
  OutputDir missing;
  EXPECT_TRUE(missing.open(d.at("none"), "run", false));
  EXPECT_FALSE(platform::exists(d.at("none")));
}

TEST(OutputDir, RemovesOnlyTheDeadLeftoversOfWhatItWrites) {
  TempDir d;
  const std::vector<std::string> planted = {
      ".A.json.tmp-11-2-3",          // a killed writer's A.json: goes
      ".SHA256SUMS.txt.tmp-9-9-9",   // a killed writer's manifest: goes
      ".notes.txt.tmp-1-2-3",        // a user's name with another base: stays
      ".A.json.tmp-old",             // not the writers' form: stays
      "A.json.tmp-1-2-3",            // no leading dot: stays
  };
  for (const std::string& name : planted) d.write("out/" + name, "x");
  d.mkdir("out/.A.json.tmp-4-5-6");  // a folder of that form: stays
  d.write("out/sub/.B.md.tmp-1-1-1", "x");
  d.write("out/sub/.A.json.tmp-1-1-1", "x");  // A.json is written at the top only: stays
  {
    OutputDir out;
    ASSERT_FALSE(out.open(d.at("out")));
    ASSERT_FALSE(out.write("A.json", "{}\n"));
    ASSERT_FALSE(out.write("sub/B.md", "b\n"));
    ASSERT_FALSE(out.seal([&] { return writeStrictTopLevelSums(d.at("out"), d.at("out/SHA256SUMS.txt")); }));
  }
  EXPECT_EQ(testsupport::names(d.at("out")),
            (std::vector<std::string>{".A.json.tmp-4-5-6", ".A.json.tmp-old", ".notes.txt.tmp-1-2-3", "A.json",
                                      "A.json.tmp-1-2-3", "SHA256SUMS.txt", "sub"}));
  EXPECT_EQ(testsupport::names(d.at("out/sub")), (std::vector<std::string>{".A.json.tmp-1-1-1", "B.md"}));
}

TEST(OutputDir, TempFileOfItsBaseOnly) {
  struct Case {
    const char* name;
    const char* base;
    bool want;
  } cases[] = {
      {".A.json.tmp-1-2-3", "A.json", true},
      {".A.json.tmp-1-2-3", "A", false},
      {".A.json.tmp-1-2-3", "json", false},
      {".AA.json.tmp-1-2-3", "A.json", false},
      {".A.json.tmp-1-2", "A.json", false},
      {".x.tmp-1-2-3.tmp-4-5-6", "x.tmp-1-2-3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isTempFileOf(c.name, c.base), c.want) << c.name << " of " << c.base;
}

}  // namespace
}  // namespace evidencekit

// Paths as the operator gives them and as the trees hold them, run through the programs: paths
// longer than the classic Windows limit (a manifest of them, a rebased package's output, a root
// three long folders deep) are read, written and audited as any other, and a path the two
// systems would read differently is refused by both alike, before anything is made. One table,
// one expected answer for every build.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/targz_fixture.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/runtime_package_trees.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;
using namespace targzfixture;
using namespace runtimepackagetrees;

const std::string kBinary = "long path runtime\n";

ProgramResult tavrinctl(const std::vector<std::string>& words) {
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// The final hash audit of one directory below root, as text.
ProgramResult audit(const std::string& root, const std::string& dir) {
  return tavrinctl({"era22", "final-hash-audit", "--root", root, "--dir", dir});
}

ProgramResult rebase(const TempDir& t, const std::string& entries, const std::string& out) {
  const std::string source = t.write("in/pkg.tar.gz", gzipBytes(file("bin/tavrin-hub", kBinary, 0755) + entries + kEnd));
  return tavrinctl({"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", platform::sha256Hex(kBinary),
                    "--source-package", source, "--output", out});
}

// A name of n letters, and a relative path of three of them and a file: each name well within
// what every file system holds, the whole far past 260 characters.
std::string letters(char c, std::size_t n) { return std::string(n, c); }
const std::string kLongRel = letters('a', 100) + "/" + letters('b', 100) + "/" + letters('c', 100) + "/f.txt";

// The path the operator names, written with the platform's separator but never cleaned: "x",
// "..", "O2" stay as given.
std::string named(const TempDir& t, const std::vector<std::string>& names) {
  std::string p = t.path();
  for (const std::string& n : names) p += platform::separator() + n;
  return p;
}

struct Outcome {
  int code;
  std::vector<std::string> said;  // texts found in standard output or error
  std::vector<std::string> gone;  // paths below the temp dir ("/"-separated) that must not exist
};

struct Case {
  const char* name;
  std::function<ProgramResult(const TempDir&)> run;
  Outcome want;
};

TEST(PathForms, LongPathsAndStepsBackGetOneAnswerEverywhere) {
  const std::vector<Case> cases = {
      {"an honest manifest of files past 260 characters",
       [](const TempDir& t) {
         t.write("deploy-logs/d/" + kLongRel, "deep\n");
         t.write("deploy-logs/d/top.txt", "top\n");
         t.write("deploy-logs/d/SHA256SUMS.txt", platform::sha256Hex("deep\n") + "  " + kLongRel + "\n" +
                                                     platform::sha256Hex("top\n") + "  top.txt\n");
         return audit(t.path(), "deploy-logs/d");
       },
       {0, {"status: PASS\n", "verified_files: 2\n"}, {}}},
      {"the same manifest, a long name in another letter case",
       [](const TempDir& t) {
         t.write("deploy-logs/d/" + kLongRel, "deep\n");
         t.write("deploy-logs/d/SHA256SUMS.txt",
                 platform::sha256Hex("deep\n") + "  " + textutil::replaceAll(kLongRel, "f.txt", "F.txt") + "\n");
         return audit(t.path(), "deploy-logs/d");
       },
       {1,
        {"finding: deploy-logs/d listed file missing: " + textutil::replaceAll(kLongRel, "f.txt", "F.txt") + "\n",
         "finding: deploy-logs/d uncovered file: " + kLongRel + "\n"},
        {}}},
      {"a rebased package with an entry past 260 characters, audited",
       [](const TempDir& t) {
         const std::string entry = "share/" + letters('p', 130) + "/" + letters('q', 130) + "/" + letters('r', 130) + "/x.conf";
         const ProgramResult r = rebase(t, file(entry, "conf\n"), t.at("out"));
         if (r.code != 0) return r;
         return audit(t.path(), "out");
       },
       {0, {"status: PASS\n", "verified_files: 6\n"}, {}}},
      {"kez bridge evidence-freeze under a root three long folders deep",
       [](const TempDir& t) {
         const std::string root = t.mkdir(letters('k', 50) + "/" + letters('l', 50) + "/" + letters('m', 50));
         return testsupport::runProgram(testsupport::kezBin(),
                                        {"bridge", "evidence-freeze", "cisco-bridge", "--root", root, "--json"});
       },
       {0, {"\"status\": \"PASS\"", "\"file_count\": 12", "\"sha256sums_verified\": true"}, {}}},
      {"--output x/../O2 with no x",
       [](const TempDir& t) { return rebase(t, "", named(t, {"x", "..", "O2"})); },
       {1, {": no such file or directory\n" + kAsItWas}, {"x", "O2"}}},
      {"--output x/../O2 where x is a file",
       [](const TempDir& t) {
         t.write("x", "a file\n");
         return rebase(t, "", named(t, {"x", "..", "O2"}));
       },
       {1, {": not a directory\n" + kAsItWas}, {"O2"}}},
      {"--output x/../O2 where x is a folder",
       [](const TempDir& t) {
         t.mkdir("x");
         return rebase(t, "", named(t, {"x", "..", "O2"}));
       },
       {0, {"status: RUNTIME_PACKAGE_REBASED\n"}, {}}},
      {"--dir D. beside a folder D",
       [](const TempDir& t) {
         t.write("deploy-logs/D/a", "alpha\n");
         t.write("deploy-logs/D/SHA256SUMS.txt", platform::sha256Hex("alpha\n") + "  a\n");
         return audit(t.path(), "deploy-logs/D.");
       },
       {1, {"dir: deploy-logs/D. status=missing verified_files=0 sha256sums=\n", "finding: deploy-logs/D. directory missing\n"},
        {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const ProgramResult r = c.run(t);
    EXPECT_EQ(r.code, c.want.code) << r.out << r.err;
    for (const std::string& text : c.want.said)
      EXPECT_NE((r.out + r.err).find(text), std::string::npos) << text << "\n" << r.out << r.err;
    for (const std::string& rel : c.want.gone) EXPECT_FALSE(platform::exists(t.at(rel))) << rel;
  }
}

// A name that Windows cannot keep as given: it says why, and makes nothing. Elsewhere each is a
// name like any other, and the folder is made as named.
TEST(PathForms, AnOutputNameWindowsCannotKeepIsRefusedThereWithItsReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"O:s", "a name with a ':', which Windows reads as a drive or a stream of a file"},
      {"O*", "a name with '*', a character Windows does not take in a file name"},
      {"O?", "a name with '?', a character Windows does not take in a file name"},
      {"O|x", "a name with '|', a character Windows does not take in a file name"},
      {"O.", "a name ending in a dot or a blank, which Windows keeps as another name"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    TempDir t;
    const std::string out = named(t, {name});
    const ProgramResult r = rebase(t, "", out);
    if (kWindows) {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(out + ": " + reason + "\n" + kAsItWas), std::string::npos) << r.err;
      std::vector<platform::DirEntry> entries;
      ASSERT_FALSE(platform::listDir(t.path(), entries));
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].name, "in");
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(sumsVerify(out));
    }
  }
}

// Windows reads a bare drive ("Z:") as that drive's current folder, a drive-relative path ("Z:O2")
// below it, and a path rooted without a drive ("\tmp\x") on the current drive: every read, make,
// write and answer of one run names that one place.
TEST(PathForms, DriveRelativeAndDrivelessPathsNameThePlaceWindowsOpens) {
  if (!kWindows) GTEST_SKIP() << "drive letters and paths rooted without one are Windows paths";
  TempDir t;
  const std::string drive = t.path().substr(0, 2);     // the temp dir's drive, "C:"
  const std::string driveless = t.path().substr(2);    // the temp dir without it, "\...\tmp-x"
  const std::string elsewhere = t.mkdir("w/deeper");   // a working directory below it
  t.write("deploy-logs/d/f.txt", "f\n");
  t.write("deploy-logs/d/SHA256SUMS.txt", platform::sha256Hex("f\n") + "  f.txt\n");
  auto audited = [&](const std::string& root, const std::string& workDir) {
    SCOPED_TRACE(root + " from " + workDir);
    const ProgramResult r = testsupport::runProgram(testsupport::tavrinctlBin(),
                                                    {"era22", "final-hash-audit", "--root", root, "--dir", "deploy-logs/d"},
                                                    workDir);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("status: PASS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verified_files: 1\n"), std::string::npos) << r.out;
  };
  audited(drive, t.path());                    // the drive's current folder, not its top
  audited(drive + ".", t.path());              //
  audited(drive + "..\\..", elsewhere);        // below the drive's current folder
  audited(driveless, elsewhere);               // on the current drive, not below the working directory
  audited(platform::toSlash(driveless), elsewhere);

  // A writer given a drive-relative output writes where the system reads it.
  const std::string source = t.write("in/pkg.tar.gz", gzipBytes(file("bin/tavrin-hub", kBinary, 0755) + kEnd));
  const ProgramResult rebased = testsupport::runProgram(
      testsupport::tavrinctlBin(),
      {"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", platform::sha256Hex(kBinary),
       "--source-package", source, "--output", drive + "O2"},
      t.path());
  EXPECT_EQ(rebased.code, 0) << rebased.out << rebased.err;
  EXPECT_TRUE(sumsVerify(t.at("O2")));

  // The first run's evidence folder rooted without a drive: written, and named, on the drive.
  const ProgramResult first = testsupport::runProgram(
      testsupport::kezBin(), {"first-run", "run", "--dry-run", "--evidence-dir", driveless + "\\ev2", "--json"}, elsewhere);
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(first.out, doc)) << first.out;
  ASSERT_NE(doc.find("data"), nullptr) << first.out;
  EXPECT_EQ(doc.find("data")->getString("evidence_dir"), t.at("ev2"));
  EXPECT_TRUE(sumsVerify(t.at("ev2")));
  std::vector<platform::DirEntry> below;
  ASSERT_FALSE(platform::listDir(elsewhere, below));
  EXPECT_TRUE(below.empty()) << below.size() << " entries made below the working directory";

  // The bridge evidence freeze from a bare drive: its default folder below the drive's current
  // folder, and named below it.
  const ProgramResult frozen = testsupport::runProgram(
      testsupport::kezBin(), {"bridge", "evidence-freeze", "cisco-bridge", "--root", drive, "--json"}, t.path());
  EXPECT_EQ(frozen.code, 0) << frozen.out << frozen.err;
  jsonx::Value summary;
  ASSERT_FALSE(jsonx::parse(frozen.out, summary)) << frozen.out;
  const jsonx::Value* data = summary.find("data");
  const std::string outputDir = data ? data->getString("output_dir") : summary.getString("output_dir");
  ASSERT_TRUE(textutil::hasPrefix(outputDir, "workshop/beta-expansion/bridges/evidence-freeze/cisco-bridge-"))
      << frozen.out;
  EXPECT_TRUE(sumsVerify(t.at(outputDir))) << frozen.out;
}

}  // namespace

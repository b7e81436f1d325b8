#include "internal/evidencekit/held_reads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

// A report and its manifest in folder below the test's directory.
void report(const TempDir& d, const std::string& folder, const std::string& status) {
  const std::string text = "# report\n\nstatus: " + status + "\n";
  d.write(folder + "/REPORT.md", text);
  d.write(folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  REPORT.md\n");
}

// A folder lent by its holder and then swapped at its path for a link to another tree (with
// reports of its own, and one newer than any held): the kit's readers of paths below that path
// read what lies in the folder held, and nothing through a link below it. Once the lend ends,
// the path is the operator's path again and leads where the link leads.
TEST(HeldReads, APathBelowALentFolderIsReadInTheFolderHeld) {
  TempDir d;
  report(d, "sandbox/deploy-logs/era69-a", "PASS");
  report(d, "other/deploy-logs/era69-a", "FORGED");
  report(d, "other/deploy-logs/era69-z", "FORGED");
  d.write("other/deploy-logs/era69-a/SHA256SUMS.txt", std::string(64, '0') + "  REPORT.md\n");
  const std::string path = d.at("sandbox");
  platform::Dir held;
  ASSERT_FALSE(held.open(path));
  ASSERT_FALSE(platform::renameNoReplace(path, d.at("sandbox.moved")));
  if (platform::makeSymlink(d.at("other"), path)) GTEST_SKIP() << "no symbolic links here";
  // A link below the folder held, to the other tree's report folder.
  ASSERT_FALSE(platform::makeSymlink(d.at("other/deploy-logs/era69-z"), d.at("sandbox.moved/deploy-logs/era69-l")));

  const std::string logs = platform::join(path, "deploy-logs");
  const std::string a = platform::join({logs, "era69-a", "REPORT.md"});
  const std::string linked = platform::join({logs, "era69-l", "REPORT.md"});
  const struct {
    const char* what;
    std::function<std::string()> read;
    std::string lent, byPath;  // the answer while the folder is lent, and after
  } cases[] = {
      {"the status line", [&] { return readStatus(a); }, "PASS", "FORGED"},
      {"the status line through a link below", [&] { return readStatus(linked); }, kUnreadable, kUnreadable},
      {"the newest report",
       [&] { return trimRoot(path, newestByTimeMatch(path, platform::fromSlash("deploy-logs/era69-[az]/REPORT.md"))); },
       platform::fromSlash("deploy-logs/era69-a/REPORT.md"), platform::fromSlash("deploy-logs/era69-z/REPORT.md")},
      {"the report's manifest",
       [&] { return std::string(sumsBooleanCheck(platform::dirName(a)) ? "verifies" : "fails"); }, "verifies",
       "fails"},
      {"the report's digest", [&] { return quietFileHash(a); },
       platform::sha256Hex("# report\n\nstatus: PASS\n"), platform::sha256Hex("# report\n\nstatus: FORGED\n")},
      {"the report as an input",
       [&] {
         std::string text;
         return readInput(a, text) ? std::string("error") : text;
       },
       "# report\n\nstatus: PASS\n", "# report\n\nstatus: FORGED\n"},
      {"the folders listed",
       [&] {
         std::vector<std::string> matches;
         EXPECT_FALSE(glob(path, platform::join("deploy-logs", "*"), matches));
         std::string names;
         for (const std::string& m : matches) names += platform::baseName(m) + " ";
         return names;
       },
       "era69-a era69-l ", "era69-a era69-z "},
      {"what a link below is, and what it names",
       [&] {
         const std::string at = platform::join(logs, "era69-l");
         platform::FileInfo own, named;
         std::string s = held::lstat(at, own) ? "nothing" : own.type == platform::FileType::Symlink ? "a link" : "other";
         return s + (held::stat(at, named) ? " to nothing" : named.isDir() ? " to a folder" : " to other");
       },
       "a link to a folder", "nothing to nothing"},
  };
  {
    const LentFolder lent(held, path);
    for (const auto& c : cases) EXPECT_EQ(c.read(), c.lent) << c.what << ", lent";
  }
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.byPath) << c.what << ", by its path";
}

// Which lent folder a path lies in: told from the paths cleaned, the longest base first; a name
// that merely begins with the base's is not below it.
TEST(HeldReads, WhichLentFolderAPathLiesIn) {
  TempDir d;
  platform::Dir outer, inner;
  ASSERT_FALSE(outer.open(d.mkdir("out")));
  ASSERT_FALSE(inner.open(d.mkdir("out/sandbox")));
  const std::string out = d.at("out");
  const LentFolder lentOuter(outer, out);
  const LentFolder lentInner(inner, platform::join(out, "sandbox"));
  const std::string sep(1, platform::separator());
  const struct {
    std::string path;
    const platform::Dir* want;
    std::string rel;
  } cases[] = {
      {out, &outer, ""},
      {out + sep, &outer, ""},
      {platform::join(out, "x"), &outer, "x"},
      {out + "x", nullptr, ""},
      {platform::join({out, "sandbox", "deploy-logs", "r"}), &inner, "deploy-logs/r"},
      {out + sep + "a" + sep + ".." + sep + "sandbox" + sep + sep + "r", &inner, "r"},
      {platform::join(out, "sandbox-root"), &outer, "sandbox-root"},
      {d.at("elsewhere"), nullptr, ""},
  };
  for (const auto& c : cases) {
    std::string rel = "unset";
    EXPECT_EQ(lentFolderOf(c.path, rel), c.want) << c.path;
    EXPECT_EQ(rel, c.rel) << c.path;
  }
}

}  // namespace
}  // namespace evidencekit

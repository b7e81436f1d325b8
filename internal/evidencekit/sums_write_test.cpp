#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;
using testsupport::readAll;

// Digests of the fixture contents.
const std::string kAlpha = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";  // "alpha\n"
const std::string kBeta = "f2c82decdd7181cf98945929a62598db7e6b477e11f6e0eb0ae97020eff151ad";   // "beta\n"
const std::string kGamma = "ae9a6306a205417afddd14316cc1d0d5e04a98f1be10865dce643925ee070ce2";  // "gamma\n"
const std::string kX = "73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac";      // "x\n"
const std::string kSame = "a6328afc76e9db71da297ebff4b0d3e7a7eb3b01d917c05a6573fef121b6ecb6";   // "same\n"

// Two files, a name with blanks, a subdirectory with a file and its own old manifest, and
// an old manifest at the top.
void writeStandardTree(const TempDir& d) {
  d.write("a.txt", "alpha\n");
  d.write("b.txt", "beta\n");
  d.write("name with spaces.txt", "gamma\n");
  d.write("sub/x", "x\n");
  d.write("sub/SHA256SUMS.txt", "old\n");
  d.write("SHA256SUMS.txt", "old\n");
}

// A directory writer, called so that the manifest lands in dir's SHA256SUMS.txt.
struct DirWriter {
  const char* name;
  std::function<Error(const std::string& dir)> write;
};

const std::vector<DirWriter>& dirWriters() {
  static const std::vector<DirWriter> writers = {
      {"top-level",
       [](const std::string& dir) {
         std::string path = "stale";
         Error e = writeTopLevelSums(testsupport::heldDir(dir), path);
         EXPECT_EQ(path, e ? "" : platform::join(dir, kSumsName));
         return e;
       }},
      {"strict top-level", [](const std::string& dir) { return writeStrictTopLevelSums(testsupport::heldDir(dir)); }},
      {"dot-slash", [](const std::string& dir) { return writeDotSlashSums(testsupport::heldDir(dir)); }},
      {"recursive", [](const std::string& dir) { return writeRecursiveSums(testsupport::heldDir(dir)); }},
      {"walk-order recursive", [](const std::string& dir) { return writeWalkOrderSums(testsupport::heldDir(dir)); }},
  };
  return writers;
}

TEST(SumsWriters, LineFormsAndOrders) {
  // Expected manifests over the standard tree, by writer.
  const std::map<std::string, std::string> expected = {
      {"top-level", kGamma + "  name with spaces.txt\n" + kAlpha + "  a.txt\n" + kBeta + "  b.txt\n"},
      {"strict top-level", kGamma + "  name with spaces.txt\n" + kAlpha + "  a.txt\n" + kBeta + "  b.txt\n"},
      {"dot-slash", kGamma + "  ./name with spaces.txt\n" + kAlpha + "  ./a.txt\n" + kBeta + "  ./b.txt\n"},
      {"recursive", kX + "  sub/x\n" + kGamma + "  name with spaces.txt\n" + kAlpha + "  a.txt\n" + kBeta + "  b.txt\n"},
      {"walk-order recursive",
       kAlpha + "  a.txt\n" + kBeta + "  b.txt\n" + kGamma + "  name with spaces.txt\n" + kX + "  sub/x\n"},
  };
  for (const auto& w : dirWriters()) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    writeStandardTree(dir);
    Error e = w.write(dir.path());
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), expected.at(w.name));
    EXPECT_EQ(readAll(dir.at("sub/SHA256SUMS.txt")), "old\n");
    if (platform::hasPermissionBits()) {
      platform::FileInfo fi;
      ASSERT_FALSE(platform::stat(dir.at("SHA256SUMS.txt"), fi));
      EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0644));
    }
    EXPECT_EQ(testsupport::names(dir.path()),
              (std::vector<std::string>{"SHA256SUMS.txt", "a.txt", "b.txt", "name with spaces.txt", "sub"}))
        << "temporary file left behind";
  }
}

TEST(SumsWriters, WalkOrderAgainstDigestOrder) {
  // Walk order: a/x, a.txt, b.txt. Digest order: b.txt (73cb..), a.txt (b6a9..), a/x (f2c8..).
  TempDir dir;
  dir.write("a/x", "beta\n");
  dir.write("a.txt", "alpha\n");
  dir.write("b.txt", "x\n");
  ASSERT_FALSE(writeWalkOrderSums(testsupport::heldDir(dir.path())));
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), kBeta + "  a/x\n" + kAlpha + "  a.txt\n" + kX + "  b.txt\n");
  ASSERT_FALSE(writeRecursiveSums(testsupport::heldDir(dir.path())));
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), kX + "  b.txt\n" + kAlpha + "  a.txt\n" + kBeta + "  a/x\n");
}

TEST(SumsWriters, EqualDigestsSortByNameBytes) {
  // Byte order puts "Z" before "a" and both before the two-byte "é".
  TempDir dir;
  dir.write("\xC3\xA9", "same\n");
  dir.write("a", "same\n");
  dir.write("Z", "same\n");
  const std::string want = kSame + "  Z\n" + kSame + "  a\n" + kSame + "  \xC3\xA9\n";
  for (const auto& w : dirWriters()) {
    if (std::string(w.name) == "dot-slash") continue;
    SCOPED_TRACE(w.name);
    ASSERT_FALSE(w.write(dir.path()));
    EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), want);
  }
}

TEST(SumsWriters, ARecursiveManifestsTextIsItsLinesInByteOrder) {
  // The lines in the byte order of the whole line, whatever the digests and names: digests
  // alike in their first bytes or whole, one shorter than the rest or none, names that begin
  // another, bytes past 0x7f. Then many more, from few letters, so that lines often begin alike.
  const std::string d1 = "0123456789abcdef" + std::string(48, 'a');
  const std::string d2 = "0123456789abcdef" + std::string(48, 'b');
  std::vector<TreeFile> files = {
      {"b", d2, {}},  {"a b", d1, {}}, {"a", d1, {}},        {"\xC3\xA9", d1, {}}, {"Z/a", d1, {}},
      {"x", "", {}},  {"y", "01", {}}, {"0123", "", {}},     {"a/b", "0123456", {}}, {"c", "01234567", {}},
      {"d", d1.substr(0, 9), {}},      {"e", d2, {}},
  };
  std::uint32_t seed = 7;
  auto next = [&](int n) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  for (int i = 0; i < 400; i++) {
    std::string digest(static_cast<std::size_t>(next(3) == 0 ? next(12) : 64), '0');
    for (char& c : digest) c = "01\xF0"[next(3)];
    std::string rel(static_cast<std::size_t>(1 + next(4)), 'a');
    for (char& c : rel) c = " a/\xE9"[next(4)];
    files.push_back({rel, digest, {}});
  }
  std::vector<std::string> lines;
  for (const TreeFile& f : files) lines.push_back(sumsLine(f.digest, f.rel));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(treeSumsText(files, TreeOrder::Digest), sumsText(lines));
  EXPECT_EQ(treeSumsText({}, TreeOrder::Digest), "\n");
  EXPECT_EQ(treeSumsText({}, TreeOrder::Walk), "\n");
}

TEST(SumsWriters, ManifestSkippedByName) {
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("SHA256SUMS.txt", "x\n");
  dir.write("OTHER.txt", "beta\n");

  // The strict writer always leaves out SHA256SUMS.txt, whatever name it writes to.
  ASSERT_FALSE(writeStrictTopLevelSums(testsupport::heldDir(dir.path()), "OTHER.txt"));
  EXPECT_EQ(readAll(dir.at("OTHER.txt")), kAlpha + "  a.txt\n" + kBeta + "  OTHER.txt\n");

  // The dot-slash writer leaves out the file it writes, and nothing else.
  dir.write("OTHER.txt", "beta\n");
  ASSERT_FALSE(writeDotSlashSums(testsupport::heldDir(dir.path()), "OTHER.txt"));
  EXPECT_EQ(readAll(dir.at("OTHER.txt")), kX + "  ./SHA256SUMS.txt\n" + kAlpha + "  ./a.txt\n");
}

TEST(SumsWriters, EmptyDirectoryAndEmptyList) {
  for (const auto& w : dirWriters()) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    ASSERT_FALSE(w.write(dir.path()));
    EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "\n");
  }
  TempDir dir;
  ASSERT_FALSE(writeListedSums(testsupport::heldDir(dir.path()), kSumsName, {}));
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "");
}

// A process close to its limit of open files: the files a writer keeps to let go together are
// let go before a file it needs cannot be opened, and every file is listed.
TEST(SumsWriters, AProcessNearItsLimitOfOpenFilesStillListsEveryFile) {
  for (const auto& w : dirWriters()) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    for (int i = 0; i < 120; i++) dir.write("f" + std::to_string(i), std::to_string(i) + "\n");
    Error e;
    if (!testsupport::withFewOpenFiles(12, [&] { e = w.write(dir.path()); }))
      GTEST_SKIP() << "no limit of open files here";
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(textutil::split(readAll(dir.at(kSumsName)), "\n").size(), 121u);
    EXPECT_TRUE(sumsBooleanCheck(dir.path()));
  }
}

TEST(SumsWriters, AFolderNotOpenIsAnErrorAndWritesNothing) {
  for (const auto& w : dirWriters()) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    EXPECT_TRUE(w.write(dir.at("absent")));
    EXPECT_EQ(testsupport::names(dir.path()), std::vector<std::string>{});
  }
}

TEST(SumsWriters, ListedSumsSortAndNameByThePathBelowTheFolder) {
  TempDir dir;
  dir.write("z.txt", "x\n");
  dir.write("sub/a.txt", "beta\n");
  dir.write("\xC3\xA9.txt", "same\n");
  dir.write("b.txt", "alpha\n");
  std::vector<std::string> files = {"z.txt", "sub/a.txt", "\xC3\xA9.txt", "b.txt", "b.txt"};
  const std::vector<std::string> given = files;
  ASSERT_FALSE(writeListedSums(testsupport::heldDir(dir.path()), kSumsName, files));
  EXPECT_EQ(files, given) << "the caller's list must stay as it was";
  // Paths in byte order: b.txt (twice), sub/a.txt, z.txt, é.txt.
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), kAlpha + "  b.txt\n" + kAlpha + "  b.txt\n" + kBeta + "  sub/a.txt\n" +
                                                   kX + "  z.txt\n" + kSame + "  \xC3\xA9.txt\n");

  dir.write("SHA256SUMS.txt", "old\n");
  Error e = writeListedSums(testsupport::heldDir(dir.path()), kSumsName, {"b.txt", "gone.txt"});
  EXPECT_TRUE(e.notExist()) << e.text();
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "old\n");
}

TEST(SumsWriters, UnreadableFile) {
  if (!platform::hasPermissionBits()) GTEST_SKIP() << "no permission bits";
  TempDir probe;
  if (testsupport::readableAfterChmod000(probe.write("probe", "p"))) GTEST_SKIP() << "running with administrator rights";

  for (const auto& w : dirWriters()) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    dir.write("a.txt", "alpha\n");
    dir.write("SHA256SUMS.txt", "old\n");
    EXPECT_FALSE(platform::chmod(dir.write("secret.txt", "s\n"), 0));
    Error e = w.write(dir.path());
    if (std::string(w.name) == "top-level") {
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "  secret.txt\n" + kAlpha + "  a.txt\n");
    } else {
      EXPECT_EQ(e.kind(), Error::Kind::Permission) << e.text();
      EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "old\n");
    }
  }
}

// A file and a folder swapped for links to ones outside after the writer listed them: every
// file is opened through the directory held for the listing, so the links are never followed.
// The top-level writer gives the file an empty digest (it cannot be read); the strict ones fail;
// the recursive ones cannot go into the folder and fail. No outside digest is ever written.
TEST(SumsWriters, FilesAndFoldersSwappedForLinksAfterTheListingAreNeverFollowed) {
  std::vector<DirWriter> writers = dirWriters();
  writers.push_back(
      {"path-order recursive", [](const std::string& dir) { return writePathOrderSums(testsupport::heldDir(dir)); }});
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    dir.write("tree/a.txt", "alpha\n");
    dir.write("tree/sub/x", "x\n");
    dir.write("outside/a.txt", "outside\n");
    dir.write("outside/x", "outside x\n");
    const std::string tree = dir.at("tree");
    const bool recursive = std::string(w.name).find("recursive") != std::string::npos;
    Error e;
    bool swapped = false;
    ASSERT_TRUE(testsupport::callPausedAt(
        recursive ? "walk-listed" : "sums-listed", [&] { e = w.write(tree); },
        [&] {
          swapped = testsupport::swapForLink(dir.at("tree/a.txt"), dir.at("a.moved"), dir.at("outside/a.txt")) &&
                    testsupport::swapForLink(dir.at("tree/sub"), dir.at("sub.moved"), dir.at("outside"));
        }));
    if (!swapped) GTEST_SKIP() << "links cannot be made here";
    const std::string manifest = dir.at("tree/SHA256SUMS.txt");
    if (std::string(w.name) == "top-level") {
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(readAll(manifest), "  a.txt\n");
    } else {
      EXPECT_TRUE(e);
      EXPECT_FALSE(platform::exists(manifest));
    }
  }
}

// Links and FIFOs are never listed and never block a writer; a link to a directory is not
// descended into (one of them points back at the tree itself).
TEST(SumsWriters, OnlyRegularFilesAreListed) {
  TempDir dir;
  std::string root = dir.at("evidence");
  dir.write("evidence/a.txt", "alpha\n");
  dir.write("evidence/sub/x", "x\n");
  std::string outside = dir.write("outside.txt", "beta\n");
  std::vector<std::string> fifos;
  bool any = false;
  if (!platform::makeSymlink(dir.at("evidence/sub"), dir.at("evidence/dirlink"))) {
    EXPECT_FALSE(platform::makeSymlink(root, dir.at("evidence/sub/loop")));
    EXPECT_FALSE(platform::makeSymlink(outside, dir.at("evidence/filelink")));
    EXPECT_FALSE(platform::makeSymlink(dir.at("evidence/missing"), dir.at("evidence/dangling")));
    any = true;
  }
  for (const char* f : {"evidence/pipe", "evidence/sub/pipe"})
    if (testsupport::makeFifo(dir.at(f))) {
      fifos.push_back(dir.at(f));
      any = true;
    }
  if (!any) GTEST_SKIP() << "no links or FIFOs here";

  const std::map<std::string, std::string> expected = {
      {"top-level", kAlpha + "  a.txt\n"},
      {"strict top-level", kAlpha + "  a.txt\n"},
      {"dot-slash", kAlpha + "  ./a.txt\n"},
      {"recursive", kX + "  sub/x\n" + kAlpha + "  a.txt\n"},
      {"walk-order recursive", kAlpha + "  a.txt\n" + kX + "  sub/x\n"},
  };
  for (const auto& w : dirWriters()) {
    SCOPED_TRACE(w.name);
    Error e = testsupport::finishesWithoutBlocking([&] { return w.write(root); }, fifos);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(readAll(dir.at("evidence/SHA256SUMS.txt")), expected.at(w.name));
  }
}

TEST(SumsWriters, PlantedLinkAtManifestIsReplacedNotFollowed) {
  std::vector<DirWriter> writers = dirWriters();
  writers.push_back({"listed", [](const std::string& dir) {
                       return writeListedSums(testsupport::heldDir(dir), kSumsName, {"a.txt"});
                     }});
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    std::string victim = dir.write("victim.txt", "keep me\n");
    dir.write("evidence/a.txt", "alpha\n");
    std::string manifest = dir.at("evidence/SHA256SUMS.txt");
    if (platform::makeSymlink(victim, manifest)) GTEST_SKIP() << "no symbolic links here";
    ASSERT_FALSE(w.write(dir.at("evidence")));
    EXPECT_EQ(readAll(victim), "keep me\n");
    EXPECT_EQ(testsupport::typeOf(manifest), platform::FileType::Regular);
    std::string text = readAll(manifest);
    EXPECT_NE(text.find(kAlpha + "  "), std::string::npos) << text;
  }
}

// Every writer refuses a name that a line cannot hold before it writes anything: listed as it
// is, it would break the manifest or plant a line of its own. The error names the file with
// its control characters escaped.
TEST(SumsWriters, NamesALineCannotHoldAreRefused) {
  struct Name {
    std::string raw;
    std::string quoted;
  };
  std::vector<Name> names = {{" lead.txt", "\" lead.txt\""}};
  if (platform::separator() == '/') {  // a Windows file name holds no line break and ends in no blank
    names.push_back({"a\nb", "\"a\\nb\""});
    names.push_back({"a\rb", "\"a\\rb\""});
    names.push_back({"cr.txt\r", "\"cr.txt\\r\""});
    names.push_back({"trail.txt\t", "\"trail.txt\\t\""});
    names.push_back({"x\n" + kAlpha + "  a.txt", "\"x\\n" + kAlpha + "  a.txt\""});
  }
  std::vector<DirWriter> writers = dirWriters();
  writers.push_back({"path-order recursive", [](const std::string& dir) { return writePathOrderSums(testsupport::heldDir(dir)); }});
  for (const auto& w : writers) {
    for (const auto& n : names) {
      SCOPED_TRACE(std::string(w.name) + " with " + n.quoted);
      TempDir dir;
      dir.write("a.txt", "alpha\n");
      dir.write(n.raw, "stray\n");
      dir.write("SHA256SUMS.txt", "old\n");
      Error e = w.write(dir.path());
      ASSERT_TRUE(e);
      EXPECT_EQ(e.text(), "list " + n.quoted + ": file name cannot be listed in SHA256SUMS.txt");
      EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "old\n");
    }
  }
  // Below the top, only the recursive writers meet the name, and they refuse it whole, as the
  // path they would list.
  if (platform::separator() == '/') {
    for (const auto& w : writers) {
      SCOPED_TRACE(w.name);
      TempDir dir;
      dir.write("a.txt", "alpha\n");
      dir.write("dir\nname/x", "x\n");
      Error e = w.write(dir.path());
      if (std::string(w.name).find("recursive") == std::string::npos) {
        EXPECT_FALSE(e) << e.text();
        continue;
      }
      ASSERT_TRUE(e);
      EXPECT_EQ(e.text(), "list \"dir\\nname/x\": file name cannot be listed in SHA256SUMS.txt");
      EXPECT_FALSE(platform::exists(dir.at("SHA256SUMS.txt")));
    }
  }
  // The writers that are given their names refuse them the same way.
  TempDir dir;
  const std::string bad = platform::separator() == '/' ? "a\nb" : " lead.txt";
  const std::string badQuoted = platform::separator() == '/' ? "\"a\\nb\"" : "\" lead.txt\"";
  dir.write(bad, "stray\n");
  dir.write("a.txt", "alpha\n");
  Error e = writeListedSums(testsupport::heldDir(dir.path()), kSumsName, {"a.txt", bad});
  EXPECT_EQ(e.text(), "list " + badQuoted + ": file name cannot be listed in SHA256SUMS.txt");
  std::vector<EvidenceFile> entries;
  std::string sums;
  e = writeFixedListSums(testsupport::heldDir(dir.path()), {"a.txt", bad}, entries, sums);
  EXPECT_EQ(e.text(), "list " + badQuoted + ": file name cannot be listed in SHA256SUMS.txt");
  e = writeWrittenSums(testsupport::heldDir(dir.path()), kSumsName, {{"a.txt", "alpha\n"}, {"a\nb", "x"}});
  EXPECT_EQ(e.text(), "list \"a\\nb\": file name cannot be listed in SHA256SUMS.txt");
  EXPECT_FALSE(platform::exists(dir.at("SHA256SUMS.txt")));
  // Blanks and tabs inside a name that has none at either end are fine; a CR anywhere is not.
  EXPECT_TRUE(listableInSums("name with spaces.txt"));
  EXPECT_TRUE(listableInSums("tab\tinside"));
  EXPECT_FALSE(listableInSums("cr\rinside"));
  EXPECT_FALSE(listableInSums(""));
  // The bare "-" stands for standard input to the common checksum tool; below the top, or
  // after "./", it is a path like any other.
  EXPECT_FALSE(listableInSums("-"));
  EXPECT_TRUE(listableInSums("-", true));
  EXPECT_TRUE(listableInSums("etc/-"));
  EXPECT_TRUE(listableInSums("--"));
  EXPECT_TRUE(listableInSums("-x"));
}

// The written-bytes writer: one line per file, in the order given, over the bytes given.
TEST(SumsWriters, WrittenSumsKeepTheGivenOrder) {
  TempDir dir;
  ASSERT_FALSE(writeWrittenSums(testsupport::heldDir(dir.path()), kSumsName, {{"b.txt", "beta\n"}, {"a.txt", "alpha\n"}}));
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), kBeta + "  b.txt\n" + kAlpha + "  a.txt\n");
}

// The manifest's own name is SHA256SUMS.txt spelt exactly, on every system. A folder where
// another spelling holds the name (on Windows the same file, which the manifest would replace
// and keep under that spelling) is refused by every writer before it writes anything, on every
// system alike, naming the file; so is one with a file the name reaches under another form.
TEST(SumsWriters, AnotherSpellingOfTheManifestsNameIsRefused) {
  EXPECT_TRUE(isSumsName("SHA256SUMS.txt"));
  EXPECT_FALSE(isSumsName("sha256sums.txt"));
  EXPECT_FALSE(isSumsName("Sha256Sums.TXT"));
  EXPECT_FALSE(isSumsName("SHA256SUMS.txt.bak"));
  std::vector<DirWriter> writers = dirWriters();
  writers.push_back({"path-order recursive", [](const std::string& dir) { return writePathOrderSums(testsupport::heldDir(dir)); }});
  writers.push_back({"listed", [](const std::string& dir) { return writeListedSums(testsupport::heldDir(dir), kSumsName, {"a.txt"}); }});
  writers.push_back({"written-bytes", [](const std::string& dir) {
                       return writeWrittenSums(testsupport::heldDir(dir), kSumsName, {{"a.txt", "alpha\n"}});
                     }});
  writers.push_back({"fixed-list", [](const std::string& dir) {
                       std::vector<EvidenceFile> entries;
                       std::string digest;
                       return writeFixedListSums(testsupport::heldDir(dir), {"a.txt"}, entries, digest);
                     }});
  for (const std::string other : {"sha256sums.txt", "SHA256SUMS.TXT", "Sha256Sums.Txt"}) {
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(w.name) + " beside " + other);
      TempDir dir;
      dir.write("a.txt", "alpha\n");
      dir.write(other, "x\n");
      const Error e = w.write(dir.path());
      EXPECT_EQ(e.text(), dir.at(other) +
                              ": another spelling of SHA256SUMS.txt holds the manifest's name (rename or remove it, "
                              "then run again)");
      std::vector<std::string> names = {other, "a.txt"};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(testsupport::names(dir.path()), names);
      EXPECT_EQ(readAll(dir.at(other)), "x\n");
    }
  }
  // Spelt exactly, the earlier manifest is replaced as ever; a name that merely begins alike is a file.
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("SHA256SUMS.txt.bak", "x\n");
  dir.write("SHA256SUMS.txt", "old\n");
  ASSERT_FALSE(writeStrictTopLevelSums(testsupport::heldDir(dir.path())));
  std::vector<std::string> lines = {kX + "  SHA256SUMS.txt.bak", kAlpha + "  a.txt"};
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), lines[0] + "\n" + lines[1] + "\n");
}

// Below the top, only a folder's manifest named exactly SHA256SUMS.txt is left out, on every
// system alike: the recursive writers list a nested "sha256sums.txt" as the file it is, on
// Windows too, as the final hash audit counts it.
TEST(SumsWriters, NestedManifestOnlyUnderItsExactName) {
  for (const auto& [name, write] : std::vector<DirWriter>{
           {"recursive", [](const std::string& dir) { return writeRecursiveSums(testsupport::heldDir(dir)); }},
           {"walk-order recursive", [](const std::string& dir) { return writeWalkOrderSums(testsupport::heldDir(dir)); }},
           {"path-order recursive", [](const std::string& dir) { return writePathOrderSums(testsupport::heldDir(dir)); }}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("a.txt", "alpha\n");
    dir.write("x/SHA256SUMS.txt", "old\n");
    dir.write("y/sha256sums.txt", "x\n");
    ASSERT_FALSE(write(dir.path()));
    std::vector<std::string> lines = textutil::split(readAll(dir.at(kSumsName)), "\n");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"", kX + "  y/sha256sums.txt", kAlpha + "  a.txt"}));
  }
}

// The manifests are read back by the common checksum tool, run from the directory.
TEST(SumsWriters, CommonChecksumToolVerifiesTheManifests) {
  if (platform::separator() != '/' || !testsupport::haveTool("sha256sum")) GTEST_SKIP() << "no sha256sum here";
  std::vector<DirWriter> writers = dirWriters();
  writers.push_back({"listed", [](const std::string& dir) {
                       return writeListedSums(testsupport::heldDir(dir), kSumsName,
                                              {"b.txt", "a.txt", "name with spaces.txt"});
                     }});
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    writeStandardTree(dir);
    ASSERT_FALSE(w.write(dir.path()));
    auto r = testsupport::runShell("cd '" + dir.path() + "' && sha256sum --strict -c SHA256SUMS.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("name with spaces.txt: OK"), std::string::npos) << r.out;
  }
}

// Every writer that reads the files it lists, each writing dir's SHA256SUMS.txt over a.txt and
// b.txt.
std::vector<DirWriter> readingWriters() {
  std::vector<DirWriter> writers = dirWriters();
  writers.push_back({"path-order recursive", [](const std::string& dir) { return writePathOrderSums(testsupport::heldDir(dir)); }});
  writers.push_back({"fixed-list", [](const std::string& dir) {
                       std::vector<EvidenceFile> entries;
                       std::string digest;
                       return writeFixedListSums(testsupport::heldDir(dir), {"a.txt", "b.txt"}, entries, digest);
                     }});
  writers.push_back({"listed", [](const std::string& dir) {
                       return writeListedSums(testsupport::heldDir(dir), kSumsName, {"a.txt", "b.txt"});
                     }});
  return writers;
}

// Writes content over the file in place (not synced: the tests that change files while a writer
// runs make many changes).
void overwrite(const std::string& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  ASSERT_TRUE(out.good()) << file;
}

// Makes sure that a change made from now on gives a file a change time past the one path has:
// the file system's clock is coarse (a few milliseconds on Linux), and two changes within one of
// its ticks get the same time. Makes changes of its own elsewhere until one gets a later time.
void pastChangeTimeOf(const std::string& path) {
  platform::FileInfo was, now;
  ASSERT_FALSE(platform::lstat(path, was));
  TempDir probe;
  for (int i = 0; i < 1000000; i++) {
    overwrite(probe.at("probe"), std::to_string(i));
    ASSERT_FALSE(platform::lstat(probe.at("probe"), now));
    if (now.ctimeNanos > was.ctimeNanos) return;
  }
  FAIL() << "the change time never moved on";
}

// Gives file the bytes of a file made elsewhere (same size as file), with file's modification
// time, by a rename over it: another file under the listed name, its times set back.
void replaceByRename(const std::string& file, const std::string& bytes) {
  platform::FileInfo fi;
  ASSERT_FALSE(platform::lstat(file, fi));
  TempDir beside;
  const std::string other = beside.write("other", bytes);
  ASSERT_FALSE(platform::setModTime(other, fi.mtimeNanos));
  ASSERT_FALSE(testsupport::heldDir(beside.path())
                   .rename("other", testsupport::heldDir(platform::dirName(file)), platform::baseName(file)));
}

// A listed file that changes between its hashing and the manifest's check (here: just before the
// manifest takes its name) is hashed again and the manifest written again, so the manifest in
// place vouches for the bytes there: a change of size, or only of content with the
// modification time set back (the change time tells), or another file renamed over it (its
// identity tells). Where the times have whole seconds only (a file system that keeps no more,
// as the test build's hook makes them), a change within the second of the last one is caught
// by hashing again, whatever the program's clock says (a file server's clock may lag behind it).
// One that changes at every writing, or that goes, fails the writer with a message that names
// it, and no manifest is left.
TEST(SumsWriters, AFileChangedBeforeTheManifestIsInPlaceIsHashedAgain) {
  const std::string kEdited = "beta, edited\n";
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> change;  // made before each writing of the manifest
    int times;                                              // at the first writings only (-1: at every one)
    std::string error;                                      // the writer's error, "" for none
    bool wholeSeconds = false;                              // the times seen cut to whole seconds
    std::int64_t clockAhead = 0;                            // the program's clock moved ahead by (ns)
  };
  const std::vector<Case> cases = {
      {"grown", [&](const std::string& file) { overwrite(file, kEdited); }, 1, ""},
      {"twice", [&](const std::string& file) { overwrite(file, kEdited); }, 2, ""},
      {"same size, time set back",
       [&](const std::string& file) {
         platform::FileInfo fi;
         ASSERT_FALSE(platform::lstat(file, fi));
         pastChangeTimeOf(file);
         overwrite(file, "BETA\n");
         ASSERT_FALSE(platform::setModTime(file, fi.mtimeNanos));
       },
       1, ""},
      {"replaced by a rename, same size, times set back",
       [](const std::string& file) { replaceByRename(file, "BETA\n"); }, 1, ""},
      {"replaced by a rename, same size, times set back, whole-second times",
       [](const std::string& file) { replaceByRename(file, "BETA\n"); }, 1, "", true},
      {"same size within the second, whole-second times", [](const std::string& file) { overwrite(file, "BETA\n"); },
       1, "", true},
      {"same size within the second, whole-second times, the program's clock 5 s ahead of the file system's",
       [](const std::string& file) { overwrite(file, "BETA\n"); }, 1, "", true, 5'000'000'000},
      {"same size, time set back, whole-second times",
       [&](const std::string& file) {
         platform::FileInfo fi;
         ASSERT_FALSE(platform::lstat(file, fi));
         overwrite(file, "BETA\n");
         ASSERT_FALSE(platform::setModTime(file, fi.mtimeNanos));
       },
       1, "", true},
      {"at every writing",
       [](const std::string& file) { overwrite(file, testsupport::readAll(file) + "x"); },
       -1, "file changed while SHA256SUMS.txt was written: "},
      {"removed", [](const std::string& file) { ASSERT_FALSE(platform::removeFile(file)); }, 1, "open "},
  };
  for (const Case& c : cases) {
    for (const auto& w : readingWriters()) {
      SCOPED_TRACE(std::string(c.what) + ": " + w.name);
      TempDir dir;
      dir.write("a.txt", "alpha\n");
      const std::string file = dir.write("b.txt", "beta\n");
      int writings = 0;
      platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
        if (platform::baseName(path) == kSumsName && (c.times < 0 || writings < c.times)) c.change(file);
        if (platform::baseName(path) == kSumsName) writings++;
        return {};
      });
      platform::setCoarseTimesForTests(c.wholeSeconds);
      platform::setClockAheadForTests(c.clockAhead);
      const Error e = w.write(dir.path());
      platform::setClockAheadForTests(0);
      platform::setCoarseTimesForTests(false);
      platform::setBeforeRenameHookForTests({});
      if (!c.error.empty()) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e.text().rfind(c.error, 0), 0u) << e.text();
        EXPECT_NE(e.text().find(file + (c.times < 0 ? " " : ":")), std::string::npos) << e.text();
        EXPECT_FALSE(platform::exists(dir.at(kSumsName)));
        if (c.times < 0) {
          EXPECT_EQ(e.text(), "file changed while SHA256SUMS.txt was written: " + file +
                                  " (stop what writes it, or move it out of the folder, then run again)");
          EXPECT_EQ(writings, 1 + kSumsRewrites);
        }
        continue;
      }
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(writings, c.times + 1);
      const std::string text = readAll(dir.at(kSumsName));
      EXPECT_NE(text.find(platform::sha256Hex(testsupport::readAll(file)) + "  "), std::string::npos) << text;
      EXPECT_TRUE(sumsBooleanCheck(dir.path())) << text;
    }
  }
}

#ifndef _WIN32
// A writer that reads the folder's files, run over a folder whose b.txt is written through a
// memory mapping: the writers that hash the files and then place the manifest, and the seals of a
// folder whose manifest is worked out ahead (an operator's files read, a report written ahead).
struct MappedRun {
  std::string what;
  std::function<Error(const std::string& dir)> write;
  bool ahead;  // a seal of a folder written ahead: a change it sees refuses it
  // The file whose rename comes after the writer's last look at the files it read, but for
  // the one that follows the manifest's placing (ahead: the report's, before the look by content
  // that precedes the manifest's name; in place: the manifest's, looked at once it is in place).
  std::string lastBeforeLook() const { return ahead ? "REPORT.md" : kSumsName; }
};

std::vector<MappedRun> mappedRuns() {
  std::vector<MappedRun> runs;
  for (const auto& w : readingWriters()) runs.push_back({w.name, w.write, false});
  const std::vector<std::pair<std::string, SumsAhead>> forms = {
      {"strict top-level", topLevelSumsAhead},
      {"top-level", lenientTopLevelSumsAhead},
      {"dot-slash", dotSlashSumsAhead},
      {"recursive", [](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return treeSumsAhead(d, a, TreeOrder::Digest, t);
       }}};
  for (const auto& [name, sumsOf] : forms)
    runs.push_back({std::string("worked out ahead, ") + name,
                    [sumsOf = sumsOf](const std::string& dir) {
                      OutputDir held;
                      if (Error e = held.hold(dir)) return e;
                      if (Error e = held.writeAhead("REPORT.md", "report\n")) return e;
                      return held.sealAheadAs(sumsOf);
                    },
                    true});
  return runs;
}

// count folders, each holding a.txt and b.txt with b.txt mapped and its page written once; then
// one wait, so that each file's last change lies well before the clock the writers read: a later
// write through the mapping changes no time of the file.
struct MappedFolders {
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<testsupport::MappedFile>> maps;
  explicit MappedFolders(std::size_t count) {
    for (std::size_t i = 0; i < count; i++) {
      dirs.push_back(std::make_unique<TempDir>());
      dirs.back()->write("a.txt", "alpha\n");
      const std::string file = dirs.back()->write("b.txt", std::string(4096, 'b'));
      maps.push_back(std::make_unique<testsupport::MappedFile>(file));
      EXPECT_TRUE(maps.back()->ok()) << file;
      if (maps.back()->ok()) maps.back()->put(0, 'B');
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

// What a run over a mapped folder may leave: refused, naming the file, with nothing of an ahead
// seal's placed; or a manifest in place that lists the file's bytes as they are, which the
// boolean check and `sha256sum --strict -c` pass.
void expectTrueOrRefused(const MappedRun& run, const TempDir& dir, const Error& e) {
  const std::string file = dir.at("b.txt");
  if (e) {
    EXPECT_EQ(e.text(), "file changed while SHA256SUMS.txt was written: " + file +
                            " (stop what writes it, or move it out of the folder, then run again)");
    if (run.ahead) {
      EXPECT_FALSE(platform::exists(dir.at(kSumsName)));
      EXPECT_FALSE(platform::exists(dir.at("REPORT.md")));
    }
    return;
  }
  const std::string text = readAll(dir.at(kSumsName));
  EXPECT_NE(text.find(platform::sha256Hex(readAll(file)) + "  "), std::string::npos) << text;
  EXPECT_TRUE(sumsBooleanCheck(dir.path())) << text;
  if (testsupport::haveTool("sha256sum")) {
    const auto strict =
        testsupport::runShell("cd '" + dir.path() + "' && sha256sum --strict -c SHA256SUMS.txt </dev/null 2>&1");
    EXPECT_EQ(strict.code, 0) << strict.out;
  }
}
#endif

// A file of the folder written through a memory mapping whose page is dirty already changes no
// time, size or identity: only its content tells. Each writer that reads the folder's files
// (hashed, then the manifest in place), and each seal of a folder whose manifest is worked out
// ahead (an operator's file read, the run's own written ahead), is given such a file whose
// times tell no edit since it was read (its last change well before the writer's clock), and it
// is written through its mapping again once the manifest is worked out, before it takes its name
// (for the seal, as its report takes its name). The writer in
// place lists the bytes there (it hashes the file again and writes the manifest again); the seal
// refuses the run, naming the file, and places nothing. Either way no manifest that fails the
// check (or `sha256sum --strict -c`) is left in place.
TEST(SumsWriters, AFileChangedThroughADirtyMappingIsReadAgainByItsContent) {
#ifdef _WIN32
  GTEST_SKIP() << "a shared mapping written behind the file's times is a Linux test";
#else
  const std::vector<MappedRun> runs = mappedRuns();
  MappedFolders folders(runs.size());
  for (std::size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(runs[i].what);
    const TempDir& dir = *folders.dirs[i];
    const std::string file = dir.at("b.txt");
    ASSERT_TRUE(folders.maps[i]->ok()) << file;
    int changes = 0;
    platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
      if (platform::baseName(path) == runs[i].lastBeforeLook() && changes == 0) folders.maps[i]->put(1 + changes++, 'C');
      return {};
    });
    const Error e = runs[i].write(dir.path());
    platform::setBeforeRenameHookForTests({});
    EXPECT_EQ(changes, 1);
    if (runs[i].ahead) {
      EXPECT_EQ(e.text(), "file changed while SHA256SUMS.txt was written: " + file +
                              " (stop what writes it, or move it out of the folder, then run again)");
      EXPECT_FALSE(platform::exists(dir.at(kSumsName)));
      EXPECT_FALSE(platform::exists(dir.at("REPORT.md")));
      continue;
    }
    ASSERT_FALSE(e) << e.text();
    expectTrueOrRefused(runs[i], dir, e);
  }
#endif
}

// The same with the file written through its mapping all the while the writer reads and seals
// it, by another thread, from before the run starts until the writer's last look at it (the
// thread is stopped as the file named by lastBeforeLook takes its name, or when the run ends, or
// after two seconds at most): whatever state each read catches, the run places a manifest that
// lists the bytes there (which `sha256sum --strict -c` passes) or is refused, naming the file,
// with nothing placed; a writer in place reads the file again until it holds still, and is never
// refused so. Three rounds of each writer.
TEST(SumsWriters, AFileWrittenThroughADirtyMappingThroughoutTheSealIsListedTrueOrRefuses) {
#ifdef _WIN32
  GTEST_SKIP() << "a shared mapping written behind the file's times is a Linux test";
#else
  const std::vector<MappedRun> runs = mappedRuns();
  constexpr std::size_t kRounds = 3;
  MappedFolders folders(runs.size() * kRounds);
  int refused = 0;
  for (std::size_t i = 0; i < folders.dirs.size(); i++) {
    const MappedRun& run = runs[i % runs.size()];
    SCOPED_TRACE(run.what + ", round " + std::to_string(i / runs.size() + 1));
    const TempDir& dir = *folders.dirs[i];
    testsupport::MappedFile& map = *folders.maps[i];
    ASSERT_TRUE(map.ok()) << dir.at("b.txt");
    std::atomic<bool> writing{true}, stopped{false};
    std::atomic<long> writes{0};
    std::thread writer([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      for (unsigned n = 0; writing.load() && std::chrono::steady_clock::now() < until; n++) {
        map.put(1 + n % 4000, static_cast<char>('a' + n % 26));
        writes++;
      }
    });
    while (writes.load() == 0) std::this_thread::yield();
    // (the thread is stopped and joined there, so that no write of its lands after the look)
    platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
      if (platform::baseName(path) != run.lastBeforeLook() || !writing.exchange(false)) return {};
      writer.join();
      stopped = true;
      return {};
    });
    const Error e = run.write(dir.path());
    platform::setBeforeRenameHookForTests({});
    writing = false;
    if (writer.joinable()) writer.join();
    EXPECT_TRUE(stopped) << "the thread stopped before the writer's last look";
    if (e) refused++;
    if (e && !run.ahead) ADD_FAILURE() << "a writer in place reads the file again until it holds still: " << e.text();
    expectTrueOrRefused(run, dir, e);
  }
  std::cout << refused << " of " << folders.dirs.size() << " runs refused\n";
#endif
}

// Each form of manifest worked out ahead (the files still under names of the run's own, an
// earlier run's files at some of their names) is, byte for byte, the manifest its writer writes
// once the files are in place: a file replaced is listed by its new bytes, a new one is added,
// one below the top only where the form lists the tree, the other files as they are.
TEST(SumsWriters, AManifestWorkedOutAheadIsTheOneItsWriterWritesOnceTheFilesAreInPlace) {
  const std::vector<std::pair<std::string, std::string>> ahead = {
      {"a.txt", "new alpha\n"}, {"c.txt", "gamma\n"}, {"sub/y", "y\n"}};
  const std::vector<std::string> listed = {"c.txt", "a.txt", "sub/x"};
  const std::vector<std::string> fixed = {"a.txt", "b.txt", "c.txt", "none.txt"};
  struct Form {
    const char* name;
    std::function<Error(const platform::Dir&, const std::vector<TreeFile>&, std::string&)> aheadText;
    std::function<Error(const platform::Dir&)> write;
  };
  const std::vector<Form> forms = {
      {"strict top-level", topLevelSumsAhead, [](const platform::Dir& d) { return writeStrictTopLevelSums(d); }},
      {"top-level", lenientTopLevelSumsAhead,
       [](const platform::Dir& d) {
         std::string path;
         return writeTopLevelSums(d, path);
       }},
      {"dot-slash", dotSlashSumsAhead, [](const platform::Dir& d) { return writeDotSlashSums(d); }},
      {"recursive",
       [](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return treeSumsAhead(d, a, TreeOrder::Digest, t);
       },
       [](const platform::Dir& d) { return writeRecursiveSums(d); }},
      {"walk-order recursive",
       [](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return treeSumsAhead(d, a, TreeOrder::Walk, t);
       },
       [](const platform::Dir& d) { return writeWalkOrderSums(d); }},
      {"path-order recursive", pathOrderSumsAhead, [](const platform::Dir& d) { return writePathOrderSums(d); }},
      {"listed",
       [&](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return listedSumsAhead(d, listed, a, t);
       },
       [&](const platform::Dir& d) { return writeListedSums(d, kSumsName, listed); }},
      {"fixed-list",
       [&](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         std::vector<EvidenceFile> entries;
         std::string digest;
         Error e = fixedListSumsAhead(d, fixed, a, entries, digest, t);
         if (!e) {
           EXPECT_EQ(digest, platform::sha256Hex(t));
           EXPECT_EQ(entries.size(), 4u);  // a.txt, b.txt, c.txt and the manifest itself
         }
         return e;
       },
       [&](const platform::Dir& d) {
         std::vector<EvidenceFile> entries;
         std::string digest;
         return writeFixedListSums(d, fixed, entries, digest);
       }},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    TempDir d;
    writeStandardTree(d);
    std::vector<TreeFile> pending;
    for (const auto& [rel, bytes] : ahead) {
      TreeFile t;
      t.rel = rel;
      t.digest = platform::sha256Hex(bytes);
      pending.push_back(t);
    }
    std::string worked;
    ASSERT_FALSE(f.aheadText(testsupport::heldDir(d.path()), pending, worked));
    EXPECT_EQ(readAll(d.at("a.txt")), "alpha\n");  // nothing written
    for (const auto& [rel, bytes] : ahead) d.write(rel, bytes);
    ASSERT_FALSE(f.write(testsupport::heldDir(d.path())));
    EXPECT_EQ(worked, readAll(d.at(kSumsName)));
  }
}

}  // namespace
}  // namespace evidencekit

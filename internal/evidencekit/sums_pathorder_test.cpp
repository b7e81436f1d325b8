#include <gtest/gtest.h>

#include <functional>

#include "internal/testsupport/evidence_tree.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {
namespace {

using testsupport::readAll;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

const std::string kAlpha = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";  // "alpha\n"
const std::string kBeta = "f2c82decdd7181cf98945929a62598db7e6b477e11f6e0eb0ae97020eff151ad";   // "beta\n"
const std::string kX = "73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac";      // "x\n"
const std::string kNewline = "01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b";  // "\n"

struct File {
  std::string rel;
  std::string content;
};

// The manifest the writer leaves for a tree, and what the verifier then answers.
TEST(PathOrderSums, WrittenManifests) {
  // On Windows the backslash sorts after "1"; elsewhere "/" sorts before it.
  const bool backslash = platform::separator() == '\\';
  const std::string subFirst = kBeta + "  sub/b.txt\n" + kX + "  sub1.txt\n";
  const std::string sub1First = kX + "  sub1.txt\n" + kBeta + "  sub/b.txt\n";
  struct Case {
    const char* name;
    std::vector<File> files;
    std::string manifest;
    Strings names;
  };
  const std::vector<Case> cases = {
      {"an older manifest below is not listed",
       {{"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}, {"sub/SHA256SUMS.txt", "old\n"}},
       kAlpha + "  a.txt\n" + kBeta + "  sub/b.txt\n",
       {"a.txt", "sub/b.txt"}},
      {"full platform paths decide the order",
       {{"sub1.txt", "x\n"}, {"sub/b.txt", "beta\n"}},
       backslash ? sub1First : subFirst,
       backslash ? Strings{"sub1.txt", "sub/b.txt"} : Strings{"sub/b.txt", "sub1.txt"}},
      {"path order, not digest order (x sorts first by digest)",
       {{"a/z.txt", "x\n"}, {"b.txt", "alpha\n"}, {"c/d/e.txt", "beta\n"}},
       kX + "  a/z.txt\n" + kAlpha + "  b.txt\n" + kBeta + "  c/d/e.txt\n",
       {"a/z.txt", "b.txt", "c/d/e.txt"}},
      {"blanks inside names read back",
       {{"two  spaces.txt", "alpha\n"}, {"sub dir/a b", "x\n"}},
       kX + "  sub dir/a b\n" + kAlpha + "  two  spaces.txt\n",
       {"sub dir/a b", "two  spaces.txt"}},
      {"an empty directory", {}, "\n", {}},
  };
  std::vector<Case> all = cases;
  if (!backslash)  // Windows names cannot hold a tab
    all.push_back({"tabs inside names read back",
                   {{"two  spaces.txt", "alpha\n"}, {"tab\tname.txt", "beta\n"}, {"sub dir/a b", "x\n"}},
                   kX + "  sub dir/a b\n" + kBeta + "  tab\tname.txt\n" + kAlpha + "  two  spaces.txt\n",
                   {"sub dir/a b", "tab\tname.txt", "two  spaces.txt"}});
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& f : c.files) dir.write(f.rel, f.content);
    ASSERT_FALSE(writePathOrderSums(testsupport::heldDir(dir.path())));
    const std::string manifest = readAll(dir.at("SHA256SUMS.txt"));
    EXPECT_EQ(manifest, c.manifest);
    if (platform::hasPermissionBits()) {
      platform::FileInfo fi;
      ASSERT_FALSE(platform::stat(dir.at("SHA256SUMS.txt"), fi));
      EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0644));
    }
    ManifestCount got = countingManifestCheck(dir.path());
    EXPECT_FALSE(got.error) << got.error.text();
    EXPECT_EQ(got.verified, static_cast<int>(c.names.size()));
    EXPECT_EQ(got.names, c.names);
    EXPECT_EQ(got.manifestDigest, platform::sha256Hex(manifest));
  }
  TempDir empty;
  ASSERT_FALSE(writePathOrderSums(testsupport::heldDir(empty.path())));
  EXPECT_EQ(countingManifestCheck(empty.path()).manifestDigest, kNewline);
}

TEST(PathOrderSums, WriterFailuresWriteNothing) {
  struct Case {
    const char* name;
    std::vector<File> files;
    std::string inError;
  };
  std::vector<Case> cases = {
      {"a name starting with a blank", {{" lead.txt", "x\n"}}, "\" lead.txt\""},
  };
  if (platform::separator() == '/')  // Windows drops a blank at the end of a name itself
    cases.push_back({"a name ending in a blank would read back without it",
                     {{"a.txt", "alpha\n"}, {"sub/b.txt ", "beta\n"}},
                     "\"sub/b.txt \""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& f : c.files) dir.write(f.rel, f.content);
    dir.write("SHA256SUMS.txt", "old\n");
    Error e = writePathOrderSums(testsupport::heldDir(dir.path()));
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(c.inError), std::string::npos) << e.text();
    EXPECT_EQ(readAll(dir.at("SHA256SUMS.txt")), "old\n");
  }
  if (platform::separator() == '/') {
    TempDir dir;
    dir.write("line\nbreak", "x\n");
    Error e = writePathOrderSums(testsupport::heldDir(dir.path()));
    EXPECT_NE(e.text().find("\"line\\nbreak\""), std::string::npos) << e.text();
    EXPECT_FALSE(platform::exists(dir.at("SHA256SUMS.txt")));
  }
  TempDir dir;
  EXPECT_TRUE(writePathOrderSums(testsupport::heldDir(dir.at("absent"))));  // a folder not open
}

TEST(PathOrderSums, UnreadableFileStopsTheWriter) {
  if (!platform::hasPermissionBits()) GTEST_SKIP() << "no permission bits";
  TempDir probe;
  if (testsupport::readableAfterChmod000(probe.write("probe", "p"))) GTEST_SKIP() << "running with administrator rights";
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  EXPECT_FALSE(platform::chmod(dir.write("sub/secret.txt", "s\n"), 0));
  Error e = writePathOrderSums(testsupport::heldDir(dir.path()));
  EXPECT_EQ(e.kind(), Error::Kind::Permission) << e.text();
  EXPECT_FALSE(platform::exists(dir.at("SHA256SUMS.txt")));
}

// Links (to a file outside, to a directory, back to the tree) and FIFOs are never listed,
// never hashed and never block the writer.
TEST(PathOrderSums, WriterListsRegularFilesOnly) {
  TempDir dir;
  const std::string root = dir.at("evidence");
  dir.write("evidence/a.txt", "alpha\n");
  dir.write("evidence/sub/x", "x\n");
  const std::string outside = dir.write("outside.txt", "beta\n");
  std::vector<std::string> fifos;
  bool any = false;
  if (!platform::makeSymlink(outside, dir.at("evidence/filelink"))) {
    EXPECT_FALSE(platform::makeSymlink(dir.at("outside-dir"), dir.at("evidence/dirlink")));
    dir.write("outside-dir/secret.txt", "beta\n");
    EXPECT_FALSE(platform::makeSymlink(root, dir.at("evidence/sub/loop")));
    any = true;
  }
  for (const char* f : {"evidence/pipe", "evidence/sub/pipe"})
    if (testsupport::makeFifo(dir.at(f))) {
      fifos.push_back(dir.at(f));
      any = true;
    }
  if (!any) GTEST_SKIP() << "no links or FIFOs here";
  Error e = testsupport::finishesWithoutBlocking([&] { return writePathOrderSums(testsupport::heldDir(root)); }, fifos);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(readAll(dir.at("evidence/SHA256SUMS.txt")), kAlpha + "  a.txt\n" + kX + "  sub/x\n");
}

// Each manifest over the same tree, and what the verifier answers: the count of lines verified
// before the first problem, the error text (a read error is matched by its kind), no digest on
// any error.
TEST(PathOrderSums, VerifierAnswers) {
  const std::string upper = textutil::toUpperASCII(kAlpha);
  struct Case {
    const char* name;
    std::string manifest;
    int verified;
    std::string error;  // exact text, "notexist" for the platform's file-not-found error, "any" for any
  };
  // Windows takes no '*' or tab in a file name: the name is refused there, not missing.
  const std::string unnamable = platform::separator() == '/' ? "notexist" : "any";
  const std::vector<Case> cases = {
      {"upper-case digests and blank lines", "\n" + upper + "  a.txt\n\r\n" + kBeta + "  sub/b.txt\n\n", 2, ""},
      {"a lone digest", kAlpha + "  a.txt\n" + kBeta + "\n", 1, "malformed_sha256_line:2"},
      {"a line of blanks", kAlpha + "  a.txt\n\n  \n" + kBeta + "  sub/b.txt\n", 1, "malformed_sha256_line:3"},
      {"a name leading out", kAlpha + "  a.txt\n" + kBeta + "  ../outside.txt\n", 1,
       "unsafe_sha256_target:../outside.txt"},
      {"a sibling that shares the directory's name as a prefix", kBeta + "  ../evidence2/b.txt\n", 0,
       "unsafe_sha256_target:../evidence2/b.txt"},
      // (a step back above the directory leads out of it, where it comes back in or not: nothing
      // above the directory is read)
      {"a name that comes back in", kAlpha + "  a.txt\n" + kAlpha + "  sub/../../evidence/a.txt\n", 1,
       "unsafe_sha256_target:sub/../../evidence/a.txt"},
      {"a changed file, named as listed", kAlpha + "  ./a.txt\n" + kAlpha + "  sub/b.txt\n", 1,
       "sha256_mismatch:sub/b.txt"},
      {"a deleted file", kAlpha + "  gone.txt\n", 0, "notexist"},
      {"blanks before the digest, CR-LF", "  " + kAlpha + "  a.txt\r\n", 1, ""},
      {"a blank after the name is part of it", kAlpha + "  a.txt \r\n", 0, "notexist"},
      {"a blank after the separator is part of the name", kAlpha + " \ta.txt\n", 0, unnamable},
      {"the binary form", kAlpha + " *a.txt\n" + kBeta + " *sub/b.txt\n", 2, ""},
      {"the binary form over a changed file", kAlpha + " *./a.txt\n" + kAlpha + " *sub/b.txt\n", 1,
       "sha256_mismatch:sub/b.txt"},
      {"a star after two spaces is part of the name", kAlpha + "  *a.txt\n", 0, unnamable},
      {"no manifest", "", 0, "notexist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("evidence/a.txt", "alpha\n");
    dir.write("evidence/sub/b.txt", "beta\n");
    dir.write("evidence2/b.txt", "beta\n");
    dir.write("outside.txt", "beta\n");
    if (std::string(c.name) != "no manifest") dir.write("evidence/SHA256SUMS.txt", c.manifest);
    ManifestCount got = countingManifestCheck(dir.at("evidence"));
    EXPECT_EQ(got.verified, c.verified);
    EXPECT_EQ(static_cast<int>(got.names.size()), c.verified);
    if (c.error.empty()) {
      EXPECT_FALSE(got.error) << got.error.text();
      EXPECT_EQ(got.manifestDigest, platform::sha256Hex(c.manifest));
    } else if (c.error == "any") {
      EXPECT_TRUE(got.error);
      EXPECT_EQ(got.manifestDigest, "");
    } else if (c.error == "notexist") {
      EXPECT_TRUE(got.error.notExist()) << got.error.text();
      EXPECT_EQ(got.manifestDigest, "");
    } else {
      EXPECT_EQ(got.error.text(), c.error);
      EXPECT_EQ(got.manifestDigest, "");
    }
  }
}

// A listed link (to a file outside, to a directory, or a path through a linked directory), a
// listed directory and a listed FIFO fail like unreadable files: nothing outside is hashed and
// nothing blocks.
TEST(PathOrderSums, VerifierOpensRegularFilesOnly) {
  TempDir dir;
  const std::string root = dir.at("evidence");
  dir.write("evidence/a.txt", "alpha\n");
  dir.write("evidence/sub/b.txt", "beta\n");
  const std::string outside = dir.write("outside/b.txt", "beta\n");
  struct Listed {
    std::string name;
    std::string stopsAt;  // the path, relative to the directory, that is refused
  };
  std::vector<Listed> listed = {{"sub", "sub"}, {".", ""}};
  std::vector<std::string> fifos;
  if (!platform::makeSymlink(outside, dir.at("evidence/filelink"))) {
    EXPECT_FALSE(platform::makeSymlink(dir.at("outside"), dir.at("evidence/dirlink")));
    EXPECT_FALSE(platform::makeSymlink(dir.at("evidence/sub"), dir.at("evidence/innerlink")));
    listed.push_back({"filelink", "filelink"});
    listed.push_back({"dirlink/b.txt", "dirlink"});
    listed.push_back({"innerlink/b.txt", "innerlink"});
  }
  if (testsupport::makeFifo(dir.at("evidence/pipe"))) {
    fifos.push_back(dir.at("evidence/pipe"));
    listed.push_back({"pipe", "pipe"});
  }
  for (const auto& l : listed) {
    SCOPED_TRACE(l.name);
    dir.write("evidence/SHA256SUMS.txt", kAlpha + "  a.txt\n" + kBeta + "  " + l.name + "\n");
    ManifestCount got = testsupport::finishesWithoutBlocking([&] { return countingManifestCheck(root); }, fifos);
    EXPECT_EQ(got.verified, 1);
    EXPECT_EQ(got.names, Strings{"a.txt"});
    ASSERT_TRUE(got.error);
    EXPECT_NE(got.error.text().find(platform::join(root, l.stopsAt) + ": not a"), std::string::npos)
        << got.error.text();
  }
}

// The written manifest is read by the common checksum tool, run from the directory.
TEST(PathOrderSums, CommonChecksumToolVerifiesTheManifest) {
  if (platform::separator() != '/' || !testsupport::haveTool("sha256sum")) GTEST_SKIP() << "no sha256sum here";
  TempDir dir;
  dir.write("a.txt", "alpha\n");
  dir.write("two  spaces.txt", "beta\n");
  dir.write("sub/deeper/x", "x\n");
  dir.write("sub1.txt", "x\n");
  ASSERT_FALSE(writePathOrderSums(testsupport::heldDir(dir.path())));
  auto r = testsupport::runShell("cd '" + dir.path() + "' && sha256sum --strict -c SHA256SUMS.txt");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("sub/deeper/x: OK"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("two  spaces.txt: OK"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace evidencekit

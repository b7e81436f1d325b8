#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

const std::string kAlpha = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";  // "alpha\n"
const std::string kBeta = "f2c82decdd7181cf98945929a62598db7e6b477e11f6e0eb0ae97020eff151ad";   // "beta\n"
const std::string kGamma = "ae9a6306a205417afddd14316cc1d0d5e04a98f1be10865dce643925ee070ce2";  // "gamma\n"
const std::string kX = "73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac";      // "x\n"

void writeEvidence(const TempDir& d) {
  d.write("a.txt", "alpha\n");
  d.write("b.txt", "beta\n");
  d.write("name with spaces.txt", "gamma\n");
  d.write("sub/x.txt", "x\n");
}

// What every variant answers for one manifest.
struct Answers {
  bool boolean;
  Strings findings;      // sums findings check (ok when empty)
  Strings missingAware;  // missing-aware sums check (ok when empty)
  std::string status;
  int verified;
  std::string single;  // single-file check of a.txt: "" for success, else the error text
};

void expectAnswers(const std::string& dir, const Answers& want, const std::vector<std::string>& fifos = {}) {
  testsupport::finishesWithoutBlocking(
      [&] {
        EXPECT_EQ(sumsBooleanCheck(dir), want.boolean) << "boolean check";
        Strings findings = {"stale"};
        EXPECT_EQ(sumsFindingsCheck(dir, findings), want.findings.empty());
        EXPECT_EQ(findings, want.findings) << "findings check";
        EXPECT_EQ(missingAwareSumsCheck(dir, findings), want.missingAware.empty());
        EXPECT_EQ(findings, want.missingAware) << "missing-aware check";
        SumsStatus st = sumsStatusCheck(dir);
        EXPECT_EQ(st.status, want.status) << "status check";
        EXPECT_EQ(st.verified, want.verified) << "status check";
        SingleFileSums single = singleFileSumsCheck(platform::join(dir, "a.txt"));
        EXPECT_EQ(singleFileSumsWord(single), want.single) << "single-file check";
        EXPECT_EQ(single != SingleFileSums::Verified, !want.single.empty());
        return 0;
      },
      fifos);
}

TEST(SumsVerifiers, ManifestLineForms) {
  const std::string upperA = textutil::toUpperASCII(kAlpha), upperB = textutil::toUpperASCII(kBeta);
  struct Case {
    const char* what;
    std::optional<std::string> manifest;  // nullopt: no manifest at all
    Answers want;
  };
  const Case cases[] = {
      {"empty manifest", "", {true, {}, {}, "PASS", 0, "missing_entry"}},
      {"missing manifest", std::nullopt, {false, {"missing SHA256SUMS.txt"}, {"missing SHA256SUMS.txt"}, "MISSING", 0, "missing"}},
      {"upper-case hex", upperA + "  a.txt\n" + upperB + "  b.txt\n", {true, {}, {}, "PASS", 2, ""}},
      // (after two spaces a star is part of the name, as the common checksum tool reads it)
      {"a text-form name that begins with a star",
       kAlpha + "  *a.txt\n",
       {false, {"hash mismatch: *a.txt"}, {"missing hashed file: *a.txt"}, "FAIL", 0, "missing_entry"}},
      {"binary-mode line", kAlpha + " *a.txt\n", {true, {}, {}, "PASS", 1, ""}},
      {"binary-mode line, changed file",
       kBeta + " *a.txt\n",
       {false, {"hash mismatch: a.txt"}, {"hash mismatch: a.txt"}, "FAIL", 0, "mismatch"}},
      {"binary-mode line of a missing file",
       kAlpha + " *gone.txt\n",
       {false, {"hash mismatch: gone.txt"}, {"missing hashed file: gone.txt"}, "FAIL", 0, "missing_entry"}},
      {"binary mark with no name",
       kAlpha + " *\n",
       {false, {"malformed SHA256SUMS line"}, {"malformed SHA256SUMS line"}, "FAIL", 0, "missing_entry"}},
      {"one space", kAlpha + " a.txt\n", {true, {}, {}, "PASS", 1, ""}},
      {"name with blanks", kGamma + "  name with spaces.txt\n", {true, {}, {}, "PASS", 1, "missing_entry"}},
      {"binary-mode name with blanks", kGamma + " *name with spaces.txt\n", {true, {}, {}, "PASS", 1, "missing_entry"}},
      {"CRLF line ends", kAlpha + "  a.txt\r\n" + kBeta + "  b.txt\r\n", {true, {}, {}, "PASS", 2, ""}},
      {"empty digest",
       kBeta + "  b.txt\n  a.txt\n",
       {false, {"malformed SHA256SUMS line"}, {"malformed SHA256SUMS line"}, "FAIL", 1, "missing_entry"}},
      {"missing listed file",
       kAlpha + "  a.txt\n" + kGamma + "  gone.txt\n" + kBeta + "  b.txt\n",
       {false, {"hash mismatch: gone.txt"}, {"missing hashed file: gone.txt"}, "FAIL", 1, ""}},
      {"changed file", kBeta + "  a.txt\n", {false, {"hash mismatch: a.txt"}, {"hash mismatch: a.txt"}, "FAIL", 0, "mismatch"}},
      {"every line checked, findings in line order",
       kAlpha + "  b.txt\nbad\n" + kGamma + "  gone.txt\n" + kAlpha + "  a.txt\n",
       {false,
        {"hash mismatch: b.txt", "malformed SHA256SUMS line", "hash mismatch: gone.txt"},
        {"hash mismatch: b.txt", "malformed SHA256SUMS line", "missing hashed file: gone.txt"},
        "FAIL",
        0,
        ""}},
      {"dot-slash and subdirectory names", kAlpha + "  ./a.txt\n" + kX + "  sub/x.txt\n", {true, {}, {}, "PASS", 2, ""}},
      {"blank lines and outer white space", "\n\n   " + kAlpha + "  a.txt   \n\t\n", {true, {}, {}, "PASS", 1, ""}},
      {"words after the name are part of it",
       kAlpha + "  a.txt trailing words\n",
       {false, {"hash mismatch: a.txt trailing words"}, {"missing hashed file: a.txt trailing words"}, "FAIL", 0,
        "missing_entry"}},
      {"first line naming the file decides",
       kBeta + "  ./a.txt\n" + kAlpha + "  a.txt\n",
       {false, {"hash mismatch: ./a.txt"}, {"hash mismatch: ./a.txt"}, "FAIL", 0, "mismatch"}},
      {"other directory part",
       kAlpha + "  sub/a.txt\n",
       {false, {"hash mismatch: sub/a.txt"}, {"missing hashed file: sub/a.txt"}, "FAIL", 0, "missing_entry"}},
      {"no final line feed", kAlpha + "  a.txt", {true, {}, {}, "PASS", 1, ""}},
      // (a finding names the bytes listed: U+FFFD in their place could name another file)
      {"a name that is not UTF-8",
       kAlpha + "  caf\xe9.txt\n",
       {false, {"hash mismatch: \"caf\\xe9.txt\""}, {"missing hashed file: \"caf\\xe9.txt\""}, "FAIL", 0,
        "missing_entry"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeEvidence(dir);
    if (c.manifest) dir.write("SHA256SUMS.txt", *c.manifest);
    expectAnswers(dir.path(), c.want);
  }
}

// One manifest line as the common checksum tool's check reads it.
TEST(SumsVerifiers, ParseSumsLine) {
  const std::string upper = textutil::toUpperASCII(kAlpha);
  struct Case {
    std::string line;
    bool ok;
    std::string name;  // the digest is kAlpha whenever ok
  };
  const Case cases[] = {
      {kAlpha + "  a.txt", true, "a.txt"},
      {kAlpha + " *a.txt", true, "a.txt"},
      {kAlpha + " *sub/x y.txt", true, "sub/x y.txt"},
      {kAlpha + "  *a.txt", true, "*a.txt"},
      {kAlpha + " **a.txt", true, "*a.txt"},
      {kAlpha + " a.txt", true, "a.txt"},
      {kAlpha + "\t a.txt \r", true, "a.txt"},
      {"  " + upper + " *a.txt\r\n", true, "a.txt"},
      {kAlpha + "  two  spaces.txt", true, "two  spaces.txt"},
      {kAlpha + " *", false, ""},
      {kAlpha + " ", false, ""},
      {kAlpha, false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(textutil::quote(c.line));
    std::string digest = "stale", name = "stale";
    ASSERT_EQ(parseSumsLine(c.line, digest, name), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(digest, kAlpha);
    EXPECT_EQ(name, c.name);
  }
}

// A manifest in the binary form ("<digest> *name", as `sha256sum -b` writes it) lists its
// names for every verifier, as it does for the common checksum tool; the digest is checked all
// the same.
TEST(SumsVerifiers, BinaryFormManifestThroughEveryVerifier) {
  TempDir dir;
  writeEvidence(dir);
  ASSERT_FALSE(writeWalkOrderSums(testsupport::heldDir(dir.path())));
  // The written text form, each line turned into the binary form.
  std::string binary;
  for (const std::string& line : textutil::split(testsupport::readAll(dir.at(kSumsName)), "\n")) {
    if (line.empty()) continue;
    ASSERT_EQ(line.substr(64, 2), "  ");
    binary += line.substr(0, 64) + " *" + line.substr(66) + "\n";
  }
  dir.write(kSumsName, binary);
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    auto r = testsupport::runShell("cd '" + dir.path() + "' && sha256sum --strict -c SHA256SUMS.txt");
    EXPECT_EQ(r.code, 0) << r.out;
  }
  expectAnswers(dir.path(), {true, {}, {}, "PASS", 4, ""});
  EXPECT_EQ(singleFileSumsCheck(dir.at("a.txt"), kAlpha), SingleFileSums::Verified);
  EXPECT_EQ(singleFileSumsCheck(dir.at("name with spaces.txt")), SingleFileSums::Verified);
  for (const ManifestCount& counted :
       {countingManifestCheck(dir.path()), countingManifestCheck(testsupport::heldDir(dir.path()))}) {
    EXPECT_FALSE(counted.error) << counted.error.text();
    EXPECT_EQ(counted.verified, 4);
    EXPECT_EQ(counted.names, (Strings{"a.txt", "b.txt", "name with spaces.txt", "sub/x.txt"}));
  }

  // The same manifest over a changed file fails in every verifier.
  dir.write("a.txt", "tampered\n");
  expectAnswers(dir.path(), {false, {"hash mismatch: a.txt"}, {"hash mismatch: a.txt"}, "FAIL", 0, "mismatch"});
  EXPECT_EQ(singleFileSumsCheck(dir.at("a.txt"), kBeta), SingleFileSums::Mismatch);
  const ManifestCount counted = countingManifestCheck(dir.path());
  EXPECT_EQ(counted.error.text(), "sha256_mismatch:a.txt");
  EXPECT_EQ(counted.verified, 0);
}

TEST(SumsVerifiers, StatusCheckOfNoDirectoryIsMissing) {
  SumsStatus st = sumsStatusCheck("");
  EXPECT_EQ(st.status, "MISSING");
  EXPECT_EQ(st.verified, 0);
}

TEST(SumsVerifiers, SingleFileCheck) {
  struct Case {
    const char* what;
    std::optional<std::string> manifest;
    const char* file;  // relative to the evidence directory
    const char* want;
  };
  const Case cases[] = {
      {"manifest and file missing", std::nullopt, "gone.txt", "missing"},
      {"file missing", kAlpha + "  a.txt\n", "gone.txt", "unreadable"},
      {"file is a directory", kAlpha + "  a.txt\n", "sub", "unreadable"},
      {"backslash dot-slash form", kAlpha + "  .\\a.txt\n", "a.txt", ""},
      {"backslash directory part", kAlpha + "  sub\\a.txt\n", "a.txt", "missing_entry"},
      {"lower-case file digest against mixed case", "B6A98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060  a.txt\n",
       "a.txt", ""},
      {"short lines skipped", "junk\n\n" + kAlpha + "  a.txt\n", "a.txt", ""},
      {"file in a subdirectory uses the manifest beside it", kX + "  x.txt\n", "sub/x.txt", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeEvidence(dir);
    if (c.manifest) dir.write("SHA256SUMS.txt", *c.manifest);
    EXPECT_EQ(singleFileSumsWord(singleFileSumsCheck(dir.at(c.file))), c.want);
  }
}

// A listed name never reaches outside the directory, never passes through a link at any
// level (not even one to a folder inside the tree), never holds a NUL byte (the system
// would read the name before it), and anything but a regular file is never read: each line
// fails in the variant's own words, even though every target's digest is the one listed.
TEST(SumsVerifiers, ListedNamesStayInsideTheDirectory) {
  TempDir root;
  std::string outside = root.write("outside/o.txt", "alpha\n");
  root.write("ev/a.txt", "alpha\n");
  root.write("ev/sub/deep/x.txt", "alpha\n");
  std::string ev = root.at("ev");
  const std::string up = std::string("..") + platform::separator();
  auto link = [&](const std::string& target, const char* at) { return !platform::makeSymlink(target, root.at(at)); };

  struct Case {
    std::string name;
    std::function<bool()> make;  // false where the platform cannot build the case
  };
  std::vector<Case> cases = {
      {outside, [] { return true; }},
      {"../outside/o.txt", [] { return true; }},
      {"sub/../../outside/o.txt", [] { return true; }},
      {"sub", [] { return true; }},
      {"link", [&] { return !platform::makeSymlink(outside, root.at("ev/link")); }},
      {"pipe", [&] { return testsupport::makeFifo(root.at("ev/pipe")); }},
      {"zero", [&] { return platform::exists("/dev/zero") && !platform::makeSymlink("/dev/zero", root.at("ev/zero")); }},
      {"out/o.txt", [&] { return link(root.at("outside"), "ev/out"); }},
      {"sub/out/o.txt", [&] { return link(up + up + "outside", "ev/sub/out"); }},
      {"sub/file", [&] { return link(outside, "ev/sub/file"); }},
      {"sub/lnk/deep/x.txt", [&] { return link(".", "ev/sub/lnk"); }},
      {"alias/deep/x.txt", [&] { return link("sub", "ev/alias"); }},
      {"./alias/deep/../deep/x.txt", [&] { return link("sub", "ev/alias"); }},
      {std::string("a.txt\0", 6), [] { return true; }},
      {std::string("a.txt\0sub", 9), [] { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make()) continue;
    root.write("ev/SHA256SUMS.txt", kAlpha + "  " + c.name + "\n");
    expectAnswers(ev, {false, {"hash mismatch: " + c.name}, {"missing hashed file: " + c.name}, "FAIL", 0, "missing_entry"},
                  {root.at("ev/pipe")});
  }
}

// A listed name counts only for a file of exactly that spelling: a name that Windows would read
// as a.txt or sub/x.txt (another letter case, dots at the end, a backslash, a stream) fails
// every check as a missing file, on every system alike, although the digest is the file's.
TEST(SumsVerifiers, AliasNamesOfAFileAreMissingOnEverySystem) {
  for (const std::string name : {"A.txt", "a.TXT", "a.txt.", "a.txt..", "./a.txt.", "a.txt::$DATA", "SUB/x.txt",
                                 "sub./x.txt", "sub/X.txt", "sub\\x.txt", "sub/x.txt."}) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeEvidence(dir);
    const std::string digest = name.find('x') != std::string::npos || name.find('X') != std::string::npos ? kX : kAlpha;
    dir.write("SHA256SUMS.txt", digest + "  " + name + "\n");
    expectAnswers(dir.path(), {false, {"hash mismatch: " + name}, {"missing hashed file: " + name}, "FAIL", 0,
                               "missing_entry"});
    const ManifestCount counted = countingManifestCheck(dir.path());
    EXPECT_TRUE(counted.error.notExist()) << counted.error.text();
    EXPECT_EQ(counted.verified, 0);
  }
}

// The single-file check reads the file itself, never a link in its place, whatever the
// link points at.
TEST(SumsVerifiers, SingleFileCheckOfALinkIsUnreadable) {
  TempDir root;
  std::string outside = root.write("outside/o.txt", "alpha\n");
  root.write("ev/real.txt", "alpha\n");
  root.write("ev/SHA256SUMS.txt", kAlpha + "  a.txt\n" + kAlpha + "  b.txt\n" + kAlpha + "  real.txt\n");
  if (platform::makeSymlink(outside, root.at("ev/a.txt"))) GTEST_SKIP() << "links not available here";
  ASSERT_FALSE(platform::makeSymlink("real.txt", root.at("ev/b.txt")));
  EXPECT_EQ(singleFileSumsWord(singleFileSumsCheck(root.at("ev/a.txt"))), "unreadable");
  EXPECT_EQ(singleFileSumsWord(singleFileSumsCheck(root.at("ev/b.txt"))), "unreadable");
  EXPECT_EQ(singleFileSumsCheck(root.at("ev/real.txt")), SingleFileSums::Verified);
}

TEST(SumsVerifiers, ManifestThatIsAFIFODoesNotBlock) {
  TempDir dir;
  writeEvidence(dir);
  if (!testsupport::makeFifo(dir.at("SHA256SUMS.txt"))) GTEST_SKIP() << "no FIFOs here";
  expectAnswers(dir.path(), {false, {"missing SHA256SUMS.txt"}, {"missing SHA256SUMS.txt"}, "MISSING", 0, "missing"},
                {dir.at("SHA256SUMS.txt")});
}

TEST(SumsVerifiers, SingleFileCheckOfAFIFODoesNotBlock) {
  TempDir dir;
  writeEvidence(dir);
  dir.write("SHA256SUMS.txt", kAlpha + "  pipe\n");
  if (!testsupport::makeFifo(dir.at("pipe"))) GTEST_SKIP() << "no FIFOs here";
  SingleFileSums single =
      testsupport::finishesWithoutBlocking([&] { return singleFileSumsCheck(dir.at("pipe")); }, {dir.at("pipe")});
  EXPECT_EQ(singleFileSumsWord(single), "unreadable");
}

// What the writers write, the verifiers accept; a changed file is then caught by each.
TEST(SumsVerifiers, ReadWhatTheWritersWrite) {
  struct Writer {
    const char* name;
    std::function<Error(const std::string&)> write;
  };
  const Writer writers[] = {
      {"top-level", [](const std::string& d) { std::string p; return writeTopLevelSums(testsupport::heldDir(d), p); }},
      {"strict top-level", [](const std::string& d) { return writeStrictTopLevelSums(testsupport::heldDir(d)); }},
      {"dot-slash", [](const std::string& d) { return writeDotSlashSums(testsupport::heldDir(d)); }},
      {"recursive", [](const std::string& d) { return writeRecursiveSums(testsupport::heldDir(d)); }},
      {"walk-order recursive", [](const std::string& d) { return writeWalkOrderSums(testsupport::heldDir(d)); }},
      {"listed",
       [](const std::string& d) { return writeListedSums(testsupport::heldDir(d), kSumsName, {"b.txt", "a.txt"}); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    dir.write("a.txt", "alpha\n");
    dir.write("b.txt", "beta\n");
    dir.write("sub/x.txt", "x\n");
    ASSERT_FALSE(w.write(dir.path()));
    int lines = std::string(w.name).find("recursive") != std::string::npos ? 3 : 2;
    expectAnswers(dir.path(), {true, {}, {}, "PASS", lines, ""});

    dir.write("a.txt", "tampered\n");
    std::string name = std::string(w.name) == "dot-slash" ? "./a.txt" : "a.txt";
    SumsStatus st = sumsStatusCheck(dir.path());
    EXPECT_EQ(st.status, "FAIL");
    EXPECT_FALSE(sumsBooleanCheck(dir.path()));
    Strings findings;
    EXPECT_FALSE(sumsFindingsCheck(dir.path(), findings));
    EXPECT_EQ(findings, Strings{"hash mismatch: " + name});
    EXPECT_FALSE(missingAwareSumsCheck(dir.path(), findings));
    EXPECT_EQ(findings, Strings{"hash mismatch: " + name});
    EXPECT_EQ(singleFileSumsWord(singleFileSumsCheck(dir.at("a.txt"))), "mismatch");
  }
}

}  // namespace
}  // namespace evidencekit

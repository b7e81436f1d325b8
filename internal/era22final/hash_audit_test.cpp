#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "internal/era22final/era22final.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace era22final {
namespace {

const std::string kA = "alpha\n";
const std::string kB = "beta\n";

std::string digest(const std::string& s) { return platform::sha256Hex(s); }

// A directory "d" under a fresh root holding a and sub/b, with the manifest text given.
struct Tree {
  testsupport::TempDir root;
  Tree(const std::string& manifest) {
    root.write("d/a", kA);
    root.write("d/sub/b", kB);
    root.write("d/SHA256SUMS.txt", manifest);
  }
  FinalHashDirectory audit() const { return auditFinalHashDir(root.path(), "d"); }
};

const std::string kGood = digest(kA) + "  a\n" + digest(kB) + "  sub/b\n";

TEST(FinalHashAudit, ManifestFormsThatPass) {
  std::string upper = digest(kB);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"as the kit writes it", kGood},
      {"CR-LF and blank lines", "\r\n" + digest(kA) + "  a\r\n\r\n" + digest(kB) + "  sub/b\r\n"},
      {"upper-case digest, star, dot-slash", digest(kA) + " *./a\n" + upper + "\t ./sub/b\n"},
      {"no mark on any line", digest(kA) + " a\n" + upper + "\tsub/b\n"},
      {"a tab and the marks", digest(kA) + "\t*a\n" + upper + "\t sub/b\n"},
      {"blanks before the digest, the escaped form", " \\" + digest(kA) + "  a\n\t" + digest(kB) + "  sub/b\n"},
      {"inner steps that stay inside", digest(kA) + "  sub/../a\n" + digest(kB) + "  sub/./b\n"},
      {"a nested manifest listed and verified", kGood + digest("nested\n") + "  sub/SHA256SUMS.txt\n"},
  };
  for (const auto& [what, manifest] : cases) {
    SCOPED_TRACE(what);
    Tree t(manifest);
    t.root.write("d/sub/SHA256SUMS.txt", "nested\n");
    const FinalHashDirectory d = t.audit();
    EXPECT_EQ(d.status, "pass");
    EXPECT_EQ(d.verifiedFiles, manifest.find("sub/SHA256SUMS.txt") != std::string::npos ? 3 : 2);
    EXPECT_EQ(d.findings, std::vector<std::string>{});
    EXPECT_EQ(d.dir, "d");
    EXPECT_EQ(d.sha256sums, "d/SHA256SUMS.txt");
  }
}

TEST(FinalHashAudit, FindingsOfOneDirectory) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // Line numbers count every line, blank ones included; findings sort bytewise.
      {"\n" + digest(kA) + "  ../x\n" + digest(kA) + "  /abs\n\n" + digest(kA) + "  .\n" + digest(kA) + "  ..\n" + kGood,
       {"unsafe path on line 2", "unsafe path on line 3", "unsafe path on line 5", "unsafe path on line 6"}},
      {kGood + "short\n" + "abc  a\n\n\n\n\n\n\nlonely\n",
       {"invalid SHA256SUMS line 11", "invalid SHA256SUMS line 3", "invalid hash on line 4"}},
      {digest("changed\n") + "  a\n" + digest(kB) + "  sub/b\n", {"hash mismatch: a", "uncovered file: a"}},
      {kGood + digest(kA) + "  gone\n", {"listed file missing: gone"}},
      // (after two spaces a star is part of the name, as the common checksum tool reads it)
      {kGood + digest(kA) + "  *a\n", {"listed file missing: *a"}},
      {"", {"no files verified", "uncovered file: a", "uncovered file: sub/b"}},
  };
  for (const auto& [manifest, findings] : cases) {
    SCOPED_TRACE(manifest);
    Tree t(manifest);
    const FinalHashDirectory d = t.audit();
    EXPECT_EQ(d.status, "fail");
    EXPECT_EQ(d.findings, findings);
  }
  // Lines that `sha256sum --strict -c` refuses, each after a line as the kit writes it: a finding
  // of its own line, or the name read to the end of the line with its blanks.
  const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
      {digest(kA) + "  a \n", {"listed file missing: a ", "uncovered file: a"}},
      {digest(kA) + "  a\t\n", {"listed file missing: a\t", "uncovered file: a"}},
      {digest(kA) + "   a\n", {"listed file missing:  a", "uncovered file: a"}},
      {digest(kA) + " \ta\n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
      {digest(kA) + "  \ta\n", {"listed file missing: \ta", "uncovered file: a"}},
      {digest(kA) + "\xc2\xa0" "a\n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
      {digest(kA) + "\xe3\x80\x80" "a\n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
      {digest(kA) + "  a\r\r\n", {"listed file missing: a\r", "uncovered file: a"}},
      {digest(kA) + "  -\n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
      {"\\" + digest(kA) + "  a\\x\n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
      {"SHA256 (a) = " + digest(kA) + "\n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
      {"  \n", {"invalid SHA256SUMS line 2", "uncovered file: a"}},
  };
  for (const auto& [line, findings] : refused) {
    SCOPED_TRACE(textutil::quote(line));
    Tree t(digest(kB) + "  sub/b\n" + line);
    const FinalHashDirectory d = t.audit();
    EXPECT_EQ(d.status, "fail");
    EXPECT_EQ(d.findings, findings);
  }
  // One-space lines after two-space ones are malformed; two-space lines after one-space ones
  // name files that begin with a blank.
  Tree twoThenOne(digest(kA) + "  a\n" + digest(kB) + " sub/b\n");
  EXPECT_EQ(twoThenOne.audit().findings, (std::vector<std::string>{"invalid SHA256SUMS line 2", "uncovered file: sub/b"}));
  Tree oneThenTwo(digest(kA) + " a\n" + digest(kB) + "  sub/b\n");
  EXPECT_EQ(oneThenTwo.audit().findings,
            (std::vector<std::string>{"listed file missing:  sub/b", "uncovered file: sub/b"}));
  // A file listed twice counts twice.
  Tree twice(kGood + digest(kA) + "  a\n");
  EXPECT_EQ(twice.audit().verifiedFiles, 3);
  EXPECT_EQ(twice.audit().status, "pass");
}

// A listed name counts only for a file of exactly that spelling. Lines that Windows would read
// as a or sub/b (another letter case, a trailing dot, a backslash, a stream, a device) are
// missing on every system, each named as listed, and the directory fails alike on both builds.
TEST(FinalHashAudit, AliasLinesOfOneFileAreMissingOnEverySystem) {
  std::vector<std::string> aliases = {"A", "a.", "a..", "./a.", "sub/b::$DATA", "CON", "sub./b", "SUB/b", "sub/B", "sub\\b",
                                      "sub/b.", "Sub/./b"};
  std::string manifest = kGood;
  std::vector<std::string> want;
  for (const std::string& name : aliases) {
    manifest += digest(name.find('b') != std::string::npos || name.find('B') != std::string::npos ? kB : kA) + "  " +
                name + "\n";
    std::string shown = name;
    if (shown.rfind("./", 0) == 0) shown.erase(0, 2);
    want.push_back("listed file missing: " + shown);
  }
  std::sort(want.begin(), want.end());
  Tree t(manifest);
  const FinalHashDirectory d = t.audit();
  EXPECT_EQ(d.status, "fail");
  EXPECT_EQ(d.verifiedFiles, 2);
  EXPECT_EQ(d.findings, want);
  const FinalHashAuditReport r = AuditFinalHashes(t.root.path(), {"d"});
  EXPECT_EQ(r.status, "FAIL");
  EXPECT_EQ(r.verifiedFiles, 0);
}

// A listed name is read as the system reads it from the directory (as the tool opens it), never
// cleaned by its text: each row's line after the kit's lines passes the audit exactly where
// `sha256sum --strict -c`, run in the directory, passes (its answer written in the table, for the
// builds where the tool is not there), but where a name steps back above the directory, which is
// never read here. A name that reaches no file is missing, named as listed.
TEST(FinalHashAudit, ListedNamesAsTheSystemReadsThem) {
  struct Row {
    std::string name;
    bool tool;                          // sha256sum --strict -c passes
    std::vector<std::string> findings;  // the audit's; none: it passes
  };
  std::vector<Row> rows = {
      {"./a", true, {}},
      {"sub/../a", true, {}},
      {".//a", true, {}},
      {"sub//b", true, {}},
      {"absent/../a", false, {"listed file missing: absent/../a"}},
      {"a/", false, {"listed file missing: a/"}},
      {"a/.", false, {"listed file missing: a/."}},
      {"a/../a", false, {"listed file missing: a/../a"}},
      {"sub/b/", false, {"listed file missing: sub/b/"}},
      {"//a", false, {"unsafe path on line 3"}},
      {"../d/a", true, {"unsafe path on line 3"}},
      // A backslash or a drive's colon is part of a name on every build, as the tool reads it on
      // Linux: a name no file of a Windows folder bears, missing on both builds alike (never a,
      // nor a name leading out of the directory).
      {".\\a", false, {"listed file missing: .\\a"}},
      {".\\sub\\b", false, {"listed file missing: .\\sub\\b"}},
      {"\\a", false, {"listed file missing: \\a"}},
      {"..\\d\\a", false, {"listed file missing: ..\\d\\a"}},
      {"C:a", false, {"listed file missing: C:a"}},
  };
  {
    testsupport::TempDir probe;
    probe.mkdir("x");
    // (the link itself is a file no line covers)
    if (!platform::makeSymlink(probe.at("x"), probe.at("l")))
      rows.push_back({"lnk/../a", false, {"listed file missing: lnk/../a", "uncovered file: lnk"}});
  }
  const bool tool = platform::separator() == '/' && testsupport::haveTool("sha256sum");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // (the digest of the file the name spells out: b's for one that ends so, else a's)
    const bool b = r.name.find_last_of("ab") != std::string::npos && r.name[r.name.find_last_of("ab")] == 'b';
    Tree t(kGood + digest(b ? kB : kA) + "  " + r.name + "\n");
    t.root.write("other/a", "another alpha\n");  // what "lnk/.." leads to
    t.root.mkdir("other/inner");
    if (r.name.rfind("lnk/", 0) == 0) {
      ASSERT_FALSE(platform::makeSymlink(t.root.at("other/inner"), t.root.at("d/lnk")));
    }
    const FinalHashDirectory d = t.audit();
    EXPECT_EQ(d.findings, r.findings);
    EXPECT_EQ(d.status, r.findings.empty() ? "pass" : "fail");
    if (!tool) continue;
    const auto strict =
        testsupport::runShell("cd '" + t.root.at("d") + "' && sha256sum --strict -c SHA256SUMS.txt </dev/null 2>&1");
    EXPECT_EQ(strict.code == 0, r.tool) << strict.out;
  }
}

TEST(FinalHashAudit, MissingDirectoriesAndManifests) {
  testsupport::TempDir root;
  root.write("plain/a", kA);
  root.write("file", kA);
  struct Case {
    std::string arg;
    std::string status;
    std::string finding;
    std::string sums;
  };
  const std::vector<Case> cases = {
      {" \t", "missing", "empty directory argument", ""},
      {"nope", "missing", "directory missing", ""},
      {"file", "missing", "directory missing", ""},
      {" plain ", "missing_sha256sums", "SHA256SUMS.txt missing", "plain/SHA256SUMS.txt"},
  };
  for (const auto& c : cases) {
    const FinalHashDirectory d = auditFinalHashDir(root.path(), c.arg);
    EXPECT_EQ(d.status, c.status) << c.arg;
    EXPECT_EQ(d.findings, std::vector<std::string>{c.finding}) << c.arg;
    EXPECT_EQ(d.sha256sums, c.sums) << c.arg;
    EXPECT_EQ(d.toJSON().find("sha256sums") != nullptr, !c.sums.empty()) << c.arg;
  }
  EXPECT_EQ(auditFinalHashDir(root.path(), " deploy-logs\\x ").dir, "deploy-logs/x");
  // An absolute argument is used as it is.
  root.write("plain/SHA256SUMS.txt", digest(kA) + "  a\n");
  EXPECT_EQ(auditFinalHashDir("/no/such/root", root.at("plain")).status, "pass");
}

// A finding names exactly the bytes listed: a name that is not UTF-8 is shown escaped, in the
// report and in JSON alike, never with U+FFFD, which could be the name of a file that is there
// (café.txt, verified beside it); so is a name that begins with a double quote, which would
// otherwise read as such an escaped name.
TEST(FinalHashAudit, FindingsNameTheBytesListed) {
  const std::string cafe = "caf\xc3\xa9.txt";
  Tree t(kGood + digest(kA) + "  " + cafe + "\n" + digest(kA) + "  caf\xe9.txt\n" + digest(kA) +
         "  \"caf\\xe9.txt\"\n");
  t.root.write("d/" + cafe, kA);
  const FinalHashDirectory d = t.audit();
  EXPECT_EQ(d.findings, (std::vector<std::string>{"listed file missing: \"\\\"caf\\\\xe9.txt\\\"\"",
                                                  "listed file missing: \"caf\\xe9.txt\""}));
  EXPECT_EQ(d.verifiedFiles, 3);
  const std::string json = jsonx::evidenceJSON(d.toJSON());
  EXPECT_EQ(json.find("\\ufffd"), std::string::npos) << json;
  EXPECT_NE(json.find("listed file missing: \\\"caf\\\\xe9.txt\\\""), std::string::npos) << json;
}

// A listed link or FIFO is never opened: it reads as missing, and the walk still names it.
TEST(FinalHashAudit, ListedLinksAndFIFOsAreNeverOpened) {
  testsupport::TempDir outside;
  outside.write("secret", kA);
  Tree t(kGood + digest(kA) + "  link\n" + digest(kA) + "  pipe\n");
  if (platform::makeSymlink(outside.at("secret"), t.root.at("d/link"))) GTEST_SKIP() << "no links here";
  if (!testsupport::makeFifo(t.root.at("d/pipe"))) GTEST_SKIP() << "no FIFOs here";
  const FinalHashDirectory d = testsupport::finishesWithoutBlocking([&] { return t.audit(); }, {t.root.at("d/pipe")});
  EXPECT_EQ(d.findings, (std::vector<std::string>{"listed file missing: link", "listed file missing: pipe",
                                                  "uncovered file: link", "uncovered file: pipe"}));
  EXPECT_EQ(d.verifiedFiles, 2);
}

// What no manifest writer lists is not held against the directory: a killed writer's
// temporary file at any depth and a temporary directory with all it holds. Names that merely
// look alike are files like any other.
TEST(FinalHashAudit, NamesTheWritersLeaveOutAreNotUncovered) {
  Tree t(kGood);
  t.root.write("d/.a.tmp-4242-0-77", "half\n");
  t.root.write("d/sub/.b.tmp-1-2-3", "half\n");
  t.root.write("d/.stage.tmp-4242-1-78/report.md", "staged\n");
  t.root.write("d/.stage.tmp-4242-1-78/inner/x", "staged\n");
  t.root.write("d/.notes.tmp-old", "kept\n");
  const FinalHashDirectory d = t.audit();
  EXPECT_EQ(d.findings, std::vector<std::string>{"uncovered file: .notes.tmp-old"});
  EXPECT_EQ(d.verifiedFiles, 2);
}

// Only a manifest named exactly SHA256SUMS.txt, the directory's own or a nested folder's, is
// passed over by the walk; any other spelling is a file like any other, covered or uncovered as
// listed, at the top as below it. A line is a claim whatever it names: one that names a manifest
// is checked like any other. One answer on every system, Windows (which takes the spellings for
// one file) included.
TEST(FinalHashAudit, OnlyAManifestSpeltExactlyIsPassedOver) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // beside a and sub/b
    std::string lines;                                        // after kGood
    std::vector<std::string> findings;
    std::string manifestName = "SHA256SUMS.txt";  // the manifest's own name on disk
    // Made beside the manifest under exactly this spelling (where the system keeps both).
    std::vector<std::pair<std::string, std::string>> spelled = {};
  };
  const std::string kOld = "old\n";
  const std::vector<Case> cases = {
      {"a nested manifest, unlisted", {{"sub/SHA256SUMS.txt", kOld}}, "", {}},
      {"a nested manifest, listed", {{"sub/SHA256SUMS.txt", kOld}}, digest(kOld) + "  sub/SHA256SUMS.txt\n", {}},
      {"a nested manifest, listed with another digest",
       {{"sub/SHA256SUMS.txt", kOld}},
       digest(kA) + "  sub/SHA256SUMS.txt\n",
       {"hash mismatch: sub/SHA256SUMS.txt"}},
      {"a nested manifest, listed but not there", {}, digest(kOld) + "  nosuch/SHA256SUMS.txt\n",
       {"listed file missing: nosuch/SHA256SUMS.txt"}},
      {"the manifest listing itself", {}, digest(kOld) + "  ./SHA256SUMS.txt\n", {"hash mismatch: SHA256SUMS.txt"}},
      {"another spelling nested, unlisted",
       {{"sub/sha256sums.txt", kOld}, {"x/Sha256Sums.TXT", kOld}},
       "",
       {"uncovered file: sub/sha256sums.txt", "uncovered file: x/Sha256Sums.TXT"}},
      {"another spelling nested, listed", {{"sub/sha256sums.txt", kOld}}, digest(kOld) + "  sub/sha256sums.txt\n", {}},
      {"another spelling nested, listed with another digest",
       {{"sub/sha256sums.txt", kOld}},
       digest(kA) + "  sub/sha256sums.txt\n",
       {"hash mismatch: sub/sha256sums.txt", "uncovered file: sub/sha256sums.txt"}},
      {"the manifest named in another spelling", {}, digest(kA) + "  sha256sums.txt\n",
       {"listed file missing: sha256sums.txt"}},
      {"the manifest only in another spelling", {}, "", {"SHA256SUMS.txt missing"}, "sha256sums.txt"},
      {"another spelling beside the manifest, unlisted", {}, "", {"uncovered file: sha256sums.txt"}, "SHA256SUMS.txt",
       {{"sha256sums.txt", kOld}}},
      {"another spelling beside the manifest in capitals, unlisted", {}, "", {"uncovered file: SHA256SUMS.TXT"},
       "SHA256SUMS.txt", {{"SHA256SUMS.TXT", kOld}}},
      {"another spelling beside the manifest, listed", {}, digest(kOld) + "  sha256sums.txt\n", {}, "SHA256SUMS.txt",
       {{"sha256sums.txt", kOld}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir root;
    root.write("d/a", kA);
    root.write("d/sub/b", kB);
    for (const auto& [rel, content] : c.files) root.write("d/" + rel, content);
    root.write("d/" + c.manifestName, kGood + c.lines);
    bool made = true;
    for (const auto& [name, content] : c.spelled) made = made && testsupport::makeSpelledFile(root.at("d/" + name), content);
    if (!made) {
      std::cout << "[ SKIPPED  ] " << c.what << ": this system keeps no two spellings in one folder\n";
      continue;
    }
    const FinalHashDirectory d = auditFinalHashDir(root.path(), "d");
    EXPECT_EQ(d.findings, c.findings);
    const bool own = c.manifestName == evidencekit::kSumsName;
    EXPECT_EQ(d.status, c.findings.empty() ? "pass" : own ? "fail" : "missing_sha256sums");
    if (own) {
      EXPECT_EQ(d.verifiedFiles, 2 + (c.findings.empty() && !c.lines.empty() ? 1 : 0));
    }
  }
}

// A regular file that a line lists and the walk meets, but that cannot be read (on a system
// that opens no path that long), is a line that could not be checked, said once: never a
// missing file and an uncovered one besides. Where the system opens it, it is verified.
TEST(FinalHashAudit, AListedPathLongerThanTheSystemOpensIsNotMissingAndUncovered) {
  Tree t(kGood);
  // 22 folders of 200 bytes each: a path of over 4,400 bytes below d. Each folder is made with
  // a short name and renamed, the deepest first (and back again after, the top first), so that
  // no path the system is given on the way is long.
  constexpr int kLevels = 22;
  auto shortName = [](int i) { return std::to_string(i); };
  auto longName = [](int i) { return std::string(199, static_cast<char>('a' + i % 26)) + std::to_string(i % 10); };
  auto renameLevel = [&](int i, bool toLong) {
    std::string parent = t.root.at("d");
    for (int j = 0; j < i; j++) parent = platform::join(parent, shortName(j));  // short above: renamed first, or back
    const std::string from = platform::join(parent, toLong ? shortName(i) : longName(i));
    const std::string to = platform::join(parent, toLong ? longName(i) : shortName(i));
    return !platform::renameNoReplace(from, to);
  };
  std::string shortRel = "d", longRel;
  for (int i = 0; i < kLevels; i++) {
    shortRel += "/" + shortName(i);
    longRel += (i ? "/" : "") + longName(i);
  }
  t.root.write(shortRel + "/deep.txt", kA);
  for (int i = kLevels - 1; i >= 0; i--) ASSERT_TRUE(renameLevel(i, true)) << i;
  const std::string listed = longRel + "/deep.txt";
  ASSERT_GT(listed.size(), 4096u);
  t.root.write("d/SHA256SUMS.txt", kGood + digest(kA) + "  " + listed + "\n");
  const FinalHashDirectory d = t.audit();
  if (d.findings.empty()) {
    EXPECT_EQ(d.verifiedFiles, 3);
  } else {
    ASSERT_EQ(d.findings.size(), 1u) << testing::PrintToString(d.findings);
    EXPECT_EQ(d.findings[0].rfind("listed file unchecked: " + listed + ": ", 0), 0u) << d.findings[0];
    EXPECT_EQ(d.verifiedFiles, 2);
  }
  for (int i = 0; i < kLevels; i++) EXPECT_TRUE(renameLevel(i, false)) << i;
}

TEST(FinalHashAudit, ReportOverDirectories) {
  FinalHashAuditReport none = AuditFinalHashes(".", {});
  EXPECT_EQ(none.status, "FAIL");
  EXPECT_EQ(none.openDirectories, 1);
  EXPECT_EQ(none.findings, std::vector<std::string>{"no evidence directories supplied"});
  EXPECT_TRUE(none.toJSON().find("directories")->isNull());
  EXPECT_EQ(renderFinalHashAudit(none).find("\n- "), renderFinalHashAudit(none).find("\n- no evidence"));

  // A kit-written manifest over a tree passes with every file counted; a failing directory
  // adds none of its matches.
  testsupport::TempDir root;
  root.write("deploy-logs/good/r.md", "r\n");
  root.write("deploy-logs/good/evidence/x.md", "x\n");
  root.write("deploy-logs/good/evidence/y.md", "y\n");
  ASSERT_FALSE(evidencekit::writeRecursiveSums(testsupport::heldDir(root.at("deploy-logs/good"))));
  root.write("deploy-logs/bad/a", kA);
  root.write("deploy-logs/bad/b", kB);
  root.write("deploy-logs/bad/SHA256SUMS.txt", digest(kA) + "  a\n");
  const FinalHashAuditReport r = AuditFinalHashes(" " + root.path() + " ", {"deploy-logs/good", "deploy-logs/bad"});
  EXPECT_EQ(r.status, "FAIL");
  EXPECT_EQ(r.verifiedDirs, 1);
  EXPECT_EQ(r.verifiedFiles, 3);
  EXPECT_EQ(r.openDirectories, 1);
  ASSERT_EQ(r.directories.size(), 2u);
  EXPECT_EQ(r.directories[0].dir, "deploy-logs/good");
  EXPECT_EQ(r.directories[1].verifiedFiles, 1);
  EXPECT_EQ(r.findings, std::vector<std::string>{"deploy-logs/bad: uncovered file: b"});
  const std::string text = renderFinalHashAudit(r);
  EXPECT_NE(text.find("\n- deploy-logs/bad: status=fail verified_files=1 sha256sums=deploy-logs/bad/SHA256SUMS.txt\n"
                      "  - finding: uncovered file: b\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n## Findings\n\n- deploy-logs/bad: uncovered file: b\n"), std::string::npos);
}

TEST(FinalHashAudit, FreezeWritesEitherWayAndPassesItself) {
  testsupport::TempDir root;
  FinalHashFreezeResult f;
  EXPECT_EQ(FreezeFinalHashAudit(root.path(), " ", {"x"}, {}, f).text(), "output directory is required");
  EXPECT_EQ(testsupport::names(root.path()), std::vector<std::string>{});
  const std::string out = root.at("deploy-logs/era22-final-hash-audit-final-1");
  ASSERT_FALSE(FreezeFinalHashAudit(root.path(), out, {"nope"}, {}, f));
  EXPECT_EQ(f.status, "FAIL");
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ERA22_FINAL_HASH_AUDIT.json", "ERA22_FINAL_HASH_AUDIT_REPORT.md",
                                      "SHA256SUMS.txt", "connection-log-final-hash-audit.tsv"}));
  // Its own directory passes the audit.
  const FinalHashAuditReport self = AuditFinalHashes(root.path(), {"deploy-logs/era22-final-hash-audit-final-1"});
  EXPECT_EQ(self.status, "PASS");
  EXPECT_EQ(self.verifiedFiles, 3);
}

}  // namespace
}  // namespace era22final

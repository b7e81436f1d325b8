#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/evidencekit/glob.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

// Runs the matcher on a pattern written with "/" under the directory.
std::vector<std::string> globUnder(const TempDir& d, const std::string& slashPattern) {
  std::vector<std::string> got;
  Error e = glob(d.path(), platform::fromSlash(slashPattern), got);
  EXPECT_FALSE(e) << slashPattern << ": " << e.text();
  return got;
}

std::vector<std::string> under(const TempDir& d, const std::vector<std::string>& slashPaths) {
  std::vector<std::string> out;
  for (const auto& p : slashPaths) out.push_back(d.at(p));
  return out;
}

TEST(Glob, OneElementWildcards) {
  TempDir d;
  for (const char* name : {".hidden", "a.md", "ab.md", "abc.md", "b.md", "\xC3\xA9.md", "[x]", "]", "-"})
    d.write(name, "x");
  d.mkdir("dir.md");

  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"*", {"-", ".hidden", "[x]", "]", "a.md", "ab.md", "abc.md", "b.md", "dir.md", "\xC3\xA9.md"}},
      {"*.md", {"a.md", "ab.md", "abc.md", "b.md", "dir.md", "\xC3\xA9.md"}},
      {".*", {".hidden"}},
      {"*hid*", {".hidden"}},
      {"?.md", {"a.md", "b.md", "\xC3\xA9.md"}},  // "?" is one character, not one byte
      {"??.md", {"ab.md"}},
      {"a?*.md", {"ab.md", "abc.md"}},
      {"a*c.md", {"abc.md"}},
      {"*b*.md", {"ab.md", "abc.md", "b.md"}},
      {"[ab].md", {"a.md", "b.md"}},
      {"[^a].md", {"b.md", "\xC3\xA9.md"}},
      {"[a-c]*.md", {"a.md", "ab.md", "abc.md", "b.md"}},
      {"[\xC3\xA0-\xC3\xBF].md", {"\xC3\xA9.md"}},
      {"[[]x]", {"[x]"}},
      {"]", {"]"}},
      {"-", {"-"}},
      {"*.MD", {}},
      {"a.md", {"a.md"}},
      {"missing*", {}},
      {"missing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(globUnder(d, c.pattern), under(d, c.want));
  }
}

// Every step of "*" and every "?" takes one whole UTF-8 character: a star never stops inside
// a character, so it cannot leave a "?" or a literal the rest of one.
TEST(Glob, WildcardsStepByCharacters) {
  TempDir d;
  const std::string euro = "\xE2\x82\xAC.txt", nihon = "\xE6\x97\xA5\xE6\x9C\xAC.md", smile = "x\xF0\x9F\x98\x80y";
  for (const std::string& name : {euro, nihon, smile, std::string("ab")}) d.write(name, "x");

  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"*??????", {}},  // both long names have five characters, not six
      {"*?????", {euro, nihon}},
      {"?????", {euro, nihon}},
      {"*????", {euro, nihon}},
      {"*???", {smile, euro, nihon}},
      {"*??", {"ab", smile, euro, nihon}},
      {"x?y", {smile}},
      {"x*?y", {smile}},
      {"x??y", {}},
      {"*\x82\xAC.txt", {}},  // the tail bytes of the euro sign are no character of the name
      {"*\xAC.txt", {}},
      {"*\x97\xA5*", {}},
      {"\xE6\x97\xA5*", {nihon}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(globUnder(d, c.pattern), under(d, c.want));
  }
}

// Where a name is not UTF-8, each byte that starts no character counts as one.
TEST(Glob, BytesOutsideUTF8CountOneEach) {
  TempDir d;
  const std::string bad = "\xFF\xFE.txt", cut = "a\xE2\x82.txt";
  d.write("\xE2\x82\xAC.txt", "x");
  // Where names must be UTF-8, a write fails or stores another name.
  if (platform::writeFileAtomic(d.at(bad), "x") || platform::writeFileAtomic(d.at(cut), "x") ||
      globUnder(d, "*") != under(d, {cut, "\xE2\x82\xAC.txt", bad}))
    GTEST_SKIP() << "names must be UTF-8 here";
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"??.txt", {bad}},
      {"???.txt", {cut}},
      {"*?????", {cut, "\xE2\x82\xAC.txt", bad}},
      {"*??????", {cut, bad}},
      {"*\xFE.txt", {bad}},
      {"a*\x82.txt", {cut}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(globUnder(d, c.pattern), under(d, c.want));
  }
}

TEST(Glob, WildcardsInSeveralElements) {
  TempDir d;
  d.write("r/2024a/REPORT.md", "1");
  d.write("r/2024b/REPORT.md", "2");
  d.write("r/2024b/other.md", "3");
  d.mkdir("r/2024c");
  d.write("r/2024d", "a file, not a directory");
  d.write("s/2024a/REPORT.md", "4");

  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"r/*/REPORT.md", {"r/2024a/REPORT.md", "r/2024b/REPORT.md"}},
      {"r/*/*.md", {"r/2024a/REPORT.md", "r/2024b/REPORT.md", "r/2024b/other.md"}},
      {"*/2024?/REPORT.md", {"r/2024a/REPORT.md", "r/2024b/REPORT.md", "s/2024a/REPORT.md"}},
      {"*/*/*", {"r/2024a/REPORT.md", "r/2024b/REPORT.md", "r/2024b/other.md", "s/2024a/REPORT.md"}},
      {"[rs]/2024a", {"r/2024a", "s/2024a"}},
      {"r/2024*", {"r/2024a", "r/2024b", "r/2024c", "r/2024d"}},
      {"r/2024d/*", {}},
      {"*/2024c/*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(globUnder(d, c.pattern), under(d, c.want));
  }
}

// A directory that cannot be listed hides no name an element without a wildcard asks for: the
// name is kept when it is there, or when the directory's permissions keep it from being
// examined at all. Elements with a wildcard still find nothing there.
TEST(Glob, UnlistedDirectoriesKeepTheLiteralName) {
  struct Case {
    std::uint32_t mode;
    const char* pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {0311, "r/*/REPORT.md", {"r/2024a/REPORT.md", "r/2024b/REPORT.md"}},  // searchable, not listable
      {0311, "r/*/GONE.md", {}},
      {0311, "r/*/*.md", {"r/2024a/REPORT.md"}},
      {0, "r/*/REPORT.md", {"r/2024a/REPORT.md", "r/2024b/REPORT.md"}},  // neither: it may be there
      {0, "r/*/GONE.md", {"r/2024b/GONE.md"}},
      {0, "r/*/*.md", {"r/2024a/REPORT.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.pattern);
    TempDir d;
    d.write("r/2024a/REPORT.md", "1");
    d.write("r/2024b/REPORT.md", "2");
    (void)platform::chmod(d.at("r/2024b"), c.mode);
    std::vector<platform::DirEntry> entries;
    if (!platform::listDir(d.at("r/2024b"), entries)) {
      (void)platform::chmod(d.at("r/2024b"), 0755);
      GTEST_SKIP() << "directories stay listable here (no permission bits, or administrator rights)";
    }
    const std::vector<std::string> got = globUnder(d, c.pattern);
    (void)platform::chmod(d.at("r/2024b"), 0755);
    EXPECT_EQ(got, under(d, c.want));
  }
}

// Matches come in byte order of the whole path, not directory by directory: "a-b" sorts
// before "a" followed by a separator.
TEST(Glob, ResultsInByteOrderOfTheFullPath) {
  TempDir d;
  d.write("a/x", "1");
  d.write("a-b/x", "2");
  d.write("a.c/x", "3");
  EXPECT_EQ(globUnder(d, "*/x"), under(d, {"a-b/x", "a.c/x", "a/x"}));
}

// Base names that would match a sibling directory "g1" (or fail to parse) if their characters
// were read as a pattern. Names with "?", "*" or "\\" cannot exist on Windows.
std::vector<std::string> patternLikeBaseNames() {
  std::vector<std::string> names = {"g[1]", "g[0-9]", "g[", "]g", "g[^x]", "g{1}", "g{1,2}"};
  if (platform::separator() == '/')
    for (const char* n : {"g?", "g*", "g\\1", "g\\", "*", "?1", "g[1]?*\\"}) names.emplace_back(n);
  return names;
}

// The base is a path: its characters are matched as they are, never as a pattern, so the
// evidence of a sibling directory is never found through it.
TEST(Glob, BaseIsAPathNotAPattern) {
  for (const std::string& name : patternLikeBaseNames()) {
    SCOPED_TRACE(name);
    TempDir d;
    d.write("g1/run-a/REPORT.md", "1");
    d.write("g1/x.md", "1");
    d.mkdir(name);
    const std::string base = d.at(name);
    std::vector<std::string> got{"stale"};
    for (const char* pattern : {"run-*/REPORT.md", "*.md", "run-a/REPORT.md", "x.md"}) {
      EXPECT_FALSE(glob(base, platform::fromSlash(pattern), got)) << pattern;
      EXPECT_TRUE(got.empty()) << pattern << ": " << testing::PrintToString(got);
    }

    // The same base holding evidence of its own finds exactly that.
    d.write(name + "/run-b/REPORT.md", "2");
    d.write(name + "/y.md", "2");
    ASSERT_FALSE(glob(base, platform::fromSlash("run-*/REPORT.md"), got));
    EXPECT_EQ(got, under(d, {name + "/run-b/REPORT.md"}));
    ASSERT_FALSE(glob(base, "*.md", got));
    EXPECT_EQ(got, under(d, {name + "/y.md"}));
    ASSERT_FALSE(glob(base, platform::fromSlash("run-b/REPORT.md"), got));
    EXPECT_EQ(got, under(d, {name + "/run-b/REPORT.md"}));
    // Below a base with such characters, directories named in the pattern's leading part.
    d.write(name + "/deploy-logs/era-1/R.md", "3");
    ASSERT_FALSE(glob(base, platform::fromSlash("deploy-logs/era-*/R.md"), got));
    EXPECT_EQ(got, under(d, {name + "/deploy-logs/era-1/R.md"}));
  }
}

// The base is joined in front of each match as a path is joined: cleaned, with the platform's
// separators; an empty base means the working directory.
TEST(Glob, MatchesAreTheBaseJoinedWithWhatMatched) {
  TempDir d;
  d.write("r/a.md", "1");
  d.write("r/sub/b.md", "2");
  std::vector<std::string> got;
  ASSERT_FALSE(glob(d.path() + "/./r/sub/../", platform::fromSlash("*.md"), got));
  EXPECT_EQ(got, under(d, {"r/a.md"}));
  ASSERT_FALSE(glob(d.at("r"), platform::fromSlash("./sub//*.md"), got));
  EXPECT_EQ(got, under(d, {"r/sub/b.md"}));
  ASSERT_FALSE(glob(d.at("r"), platform::fromSlash("*/b.md/"), got));
  EXPECT_EQ(got, under(d, {"r/sub/b.md"}));
}

// A pattern reaches only below its base: one that is absolute, names a volume or climbs out
// is refused like a malformed one.
TEST(Glob, PatternsThatLeaveTheBaseAreErrors) {
  TempDir d;
  d.write("r/a.md", "1");
  d.write("b.md", "2");
  std::vector<std::string> bad = {"", ".", "../*.md", "x/../../*.md", "../b.md", platform::fromSlash("/") + "*.md",
                                  d.at("r/*.md"), d.at("b.md")};
  if (platform::separator() == '\\')
    for (const char* p : {"C:*.md", "C:\\*", "\\\\host\\share\\*", "/*.md"}) bad.emplace_back(p);
  for (const std::string& pattern : bad) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> got{"stale"};
    EXPECT_TRUE(glob(d.at("r"), pattern, got));
    EXPECT_TRUE(got.empty());
  }
}

TEST(Glob, MalformedPatternsAreErrors) {
  TempDir d;
  d.write("a/b", "x");
  for (const char* bad : {"[", "[a", "[]", "[]a]", "[^]", "[a-]", "[-a]", "a[", "*[", "a/[", "[/]", "nomatch*/["}) {
    SCOPED_TRACE(bad);
    std::vector<std::string> got{"stale"};
    Error e = glob(d.path(), platform::fromSlash(bad), got);
    EXPECT_TRUE(e);
    EXPECT_TRUE(got.empty());
  }
}

TEST(Glob, BackslashEscapesWhereItIsNoSeparator) {
  if (platform::separator() == '\\') GTEST_SKIP() << "'\\' separates elements here";
  TempDir d;
  for (const char* name : {"a*b", "axb", "a?b", "[x]", "x", "a\\b"}) d.write(name, "x");
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a\\*b", {"a*b"}},
      {"a\\?b", {"a?b"}},
      {"\\[x]", {"[x]"}},
      {"[\\]x]", {"x"}},
      {"a\\\\b", {"a\\b"}},
      {"\\x", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(globUnder(d, c.pattern), under(d, c.want));
  }
  for (const char* bad : {"a\\", "[a\\", "*\\"}) {
    std::vector<std::string> got;
    EXPECT_TRUE(glob(d.path(), bad, got)) << bad;
  }
}

TEST(Glob, LinksAreMatchedAndLinkedDirectoriesEntered) {
  TempDir d;
  d.write("r/real/REPORT.md", "1");
  if (platform::makeSymlink(d.at("r/real"), d.at("r/linked")) ||
      platform::makeSymlink(d.at("nowhere"), d.at("r/dangling")))
    GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(globUnder(d, "r/*"), under(d, {"r/dangling", "r/linked", "r/real"}));
  EXPECT_EQ(globUnder(d, "r/*/REPORT.md"), under(d, {"r/linked/REPORT.md", "r/real/REPORT.md"}));
}

}  // namespace
}  // namespace evidencekit

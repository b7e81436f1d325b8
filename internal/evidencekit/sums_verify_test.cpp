#include <gtest/gtest.h>

#include <algorithm>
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
      {"blank lines and comments alone", "\n# sealed\n\r\n", {true, {}, {}, "PASS", 0, "missing_entry"}},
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
      // (a line with one byte after the blank has no mark: the name is "*")
      {"binary mark with no name",
       kAlpha + " *\n",
       {false, {"hash mismatch: *"}, {"missing hashed file: *"}, "FAIL", 0, "missing_entry"}},
      {"one space", kAlpha + " a.txt\n", {true, {}, {}, "PASS", 1, ""}},
      {"name with blanks", kGamma + "  name with spaces.txt\n", {true, {}, {}, "PASS", 1, "missing_entry"}},
      {"binary-mode name with blanks", kGamma + " *name with spaces.txt\n", {true, {}, {}, "PASS", 1, "missing_entry"}},
      {"CRLF line ends", kAlpha + "  a.txt\r\n" + kBeta + "  b.txt\r\n", {true, {}, {}, "PASS", 2, ""}},
      {"empty digest",
       kBeta + "  b.txt\n  a.txt\n",
       {false, {"malformed SHA256SUMS line 2"}, {"malformed SHA256SUMS line 2"}, "FAIL", 1, "malformed"}},
      {"missing listed file",
       kAlpha + "  a.txt\n" + kGamma + "  gone.txt\n" + kBeta + "  b.txt\n",
       {false, {"hash mismatch: gone.txt"}, {"missing hashed file: gone.txt"}, "FAIL", 1, ""}},
      {"changed file", kBeta + "  a.txt\n", {false, {"hash mismatch: a.txt"}, {"hash mismatch: a.txt"}, "FAIL", 0, "mismatch"}},
      {"every line checked, findings in line order",
       kAlpha + "  b.txt\nbad\n" + kGamma + "  gone.txt\n" + kAlpha + "  a.txt\n",
       {false,
        {"hash mismatch: b.txt", "malformed SHA256SUMS line 2", "hash mismatch: gone.txt"},
        {"hash mismatch: b.txt", "malformed SHA256SUMS line 2", "missing hashed file: gone.txt"},
        "FAIL",
        0,
        "malformed"}},
      {"dot-slash and subdirectory names", kAlpha + "  ./a.txt\n" + kX + "  sub/x.txt\n", {true, {}, {}, "PASS", 2, ""}},
      {"blank lines and blanks before the digest", "\n\n \t " + kAlpha + "  a.txt\n\r\n", {true, {}, {}, "PASS", 1, ""}},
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

// One manifest line as `sha256sum --strict -c` reads it, after the lines before it in the same
// manifest (which fix whether a line carries the mark).
TEST(SumsVerifiers, ParseSumsLine) {
  const std::string upper = textutil::toUpperASCII(kAlpha);
  const std::string esc = "\\" + kAlpha;
  using K = SumsLineKind;
  struct Case {
    Strings before;
    std::string line;
    K kind;
    std::string name;  // the digest is kAlpha whenever Listed
  };
  const Case cases[] = {
      {{}, kAlpha + "  a.txt", K::Listed, "a.txt"},
      {{}, kAlpha + " *a.txt", K::Listed, "a.txt"},
      {{}, kAlpha + " *sub/x y.txt", K::Listed, "sub/x y.txt"},
      {{}, kAlpha + "  *a.txt", K::Listed, "*a.txt"},
      {{}, kAlpha + " **a.txt", K::Listed, "*a.txt"},
      {{}, kAlpha + "\t*a.txt", K::Listed, "a.txt"},
      {{}, kAlpha + "\t a.txt", K::Listed, "a.txt"},
      {{}, kAlpha + "  two  spaces.txt", K::Listed, "two  spaces.txt"},
      // The name runs to the end of the line, blanks and all.
      {{}, kAlpha + "  a.txt \t", K::Listed, "a.txt \t"},
      {{}, kAlpha + "   a.txt", K::Listed, " a.txt"},
      {{}, kAlpha + " \ta.txt", K::Listed, "\ta.txt"},
      {{}, kAlpha + " \xc2\xa0" "a.txt", K::Listed, "\xc2\xa0" "a.txt"},
      {{}, kAlpha + "  ./-", K::Listed, "./-"},
      // Blanks before the digest, one CR at the end (and the line feed, when given) dropped.
      {{}, "  " + upper + " *a.txt\r\n", K::Listed, "a.txt"},
      {{}, "\t" + kAlpha + "  a.txt\r", K::Listed, "a.txt"},
      {{}, kAlpha + "  a.txt\r\r", K::Listed, "a.txt\r"},
      {{}, kAlpha + "  a\rb", K::Listed, "a\rb"},
      // No mark: the rest of the line after one blank, in a manifest that shows no mark first.
      {{}, kAlpha + " a.txt", K::Listed, "a.txt"},
      {{}, kAlpha + " *", K::Listed, "*"},
      {{}, kAlpha + "  ", K::Listed, " "},
      {{kAlpha + " a.txt"}, kAlpha + "  b.txt", K::Listed, " b.txt"},
      {{kAlpha + "\ta.txt"}, kAlpha + " *b.txt", K::Listed, "*b.txt"},
      {{kAlpha + "  a.txt"}, kAlpha + " b.txt", K::Malformed, ""},
      {{kAlpha + "\t*a.txt"}, kAlpha + "\tb.txt", K::Malformed, ""},
      {{kAlpha + "  a.txt", kAlpha + " b.txt"}, kAlpha + "  c.txt", K::Listed, "c.txt"},
      {{"bad", "", "# note", kAlpha + "\xc2\xa0" "a.txt"}, kAlpha + " b.txt", K::Listed, "b.txt"},
      // The escaped form.
      {{}, esc + "  a\\\\b.txt", K::Listed, "a\\b.txt"},
      {{}, esc + "  a\\nb\\r", K::Listed, "a\nb\r"},
      {{}, " " + esc + " *a.txt", K::Listed, "a.txt"},
      {{}, esc + "  a.txt", K::Listed, "a.txt"},
      {{}, esc + " a\\\\b", K::Listed, "a\\b"},
      {{}, esc + "  a\\tb", K::Malformed, ""},
      {{}, esc + "  a\\b", K::Malformed, ""},
      {{}, esc + "  a.txt\\", K::Malformed, ""},
      {{}, esc + std::string("  a\0b", 5), K::Malformed, ""},
      {{}, "\\ " + kAlpha + "  a.txt", K::Malformed, ""},
      {{}, "\\\\" + kAlpha + "  a.txt", K::Malformed, ""},
      // Passed over: empty lines and comments.
      {{}, "", K::Nothing, ""},
      {{}, "\r", K::Nothing, ""},
      {{}, "\r\n", K::Nothing, ""},
      {{}, "# " + kAlpha + "  a.txt", K::Nothing, ""},
      // Malformed.
      {{}, " # note", K::Malformed, ""},
      {{}, "  ", K::Malformed, ""},
      {{}, "\t", K::Malformed, ""},
      {{}, kAlpha, K::Malformed, ""},
      {{}, kAlpha + " ", K::Malformed, ""},
      {{}, kAlpha + "\t", K::Malformed, ""},
      {{}, kAlpha + "\xc2\xa0" "a.txt", K::Malformed, ""},
      {{}, kAlpha + "\xe3\x80\x80" "a.txt", K::Malformed, ""},
      {{}, kAlpha + "\va.txt", K::Malformed, ""},
      {{}, "\xc2\xa0" + kAlpha + "  a.txt", K::Malformed, ""},
      {{}, kAlpha + "  -", K::Malformed, ""},
      {{}, kAlpha + " -", K::Malformed, ""},
      {{}, esc + "  -", K::Malformed, ""},
      {{}, "SHA256 (a.txt) = " + kAlpha, K::Malformed, ""},
      {{}, kAlpha.substr(1) + "g  a.txt", K::Malformed, ""},
      {{}, kAlpha + "x  a.txt", K::Malformed, ""},
      {{}, kAlpha + "  a\nb", K::Malformed, ""},
      {{}, "lonely", K::Malformed, ""},
      // A digest cut short or run on.
      {{}, "abc  a", K::BadDigest, ""},
      {{}, kAlpha + "0  a.txt", K::BadDigest, ""},
      {{}, kAlpha.substr(1) + "  a.txt", K::BadDigest, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(textutil::quote(textutil::joinStrings(c.before, "|") + "|" + c.line));
    SumsForm form = SumsForm::Open;
    std::string digest = "stale", name = "stale";
    for (const std::string& line : c.before) (void)parseSumsLine(line, form, digest, name);
    digest = name = "stale";
    ASSERT_EQ(parseSumsLine(c.line, form, digest, name), c.kind);
    if (c.kind != K::Listed) continue;
    EXPECT_EQ(digest, kAlpha);
    EXPECT_EQ(name, c.name);
  }
}

// Manifests over one small folder, each row with what every verifier answers: pass, or the
// findings check's findings (the other verifiers fail alike; the counting check names the same
// malformed line). The single-file check of a.txt is the soak start check's: a manifest with a
// malformed line anywhere is refused whole, as the tool refuses it. Where the common
// checksum tool is there, `sha256sum --strict -c` passes exactly the rows that pass here, and
// `sha256sum -c` (which only warns of a malformed line) those marked lax.
TEST(SumsVerifiers, ManifestsAsTheChecksumToolReadsThem) {
  const std::string A = kAlpha, B = kBeta, X = kX, UA = textutil::toUpperASCII(kAlpha);
  // A backslash in a name: a file of that name only where the system keeps one.
  const bool backslashNames = platform::separator() == '/';
  struct Row {
    const char* what;
    std::string manifest;
    Strings findings;    // none: every verifier passes
    std::string single;  // the single-file check of a.txt
    bool lax;            // sha256sum -c, without --strict, passes
  };
  const Strings pass;
  const std::string bx = backslashNames ? "" : "hash mismatch: a\\b.txt";
  const Row rows[] = {
      {"two spaces", A + "  a.txt\n" + B + "  b.txt\n", pass, "", true},
      {"binary mark", A + " *a.txt\n" + B + " *b.txt\n", pass, "", true},
      {"a tab for the separator", A + "\ta.txt\n" + B + "\tb.txt\n", pass, "", true},
      {"a tab and the marks", A + "\t*a.txt\n" + B + "\t b.txt\n", pass, "", true},
      {"one space on every line", A + " a.txt\n" + B + " b.txt\n", pass, "", true},
      {"CR-LF", A + "  a.txt\r\n" + B + "  b.txt\r\n", pass, "", true},
      {"no final line feed", A + "  a.txt", pass, "", true},
      {"upper case, blanks before, blank lines, a comment",
       "\n# sealed\n  " + UA + "  a.txt\n\r\n\t" + B + " *b.txt\n", pass, "", true},
      {"the escaped form", "\\" + A + "  a.txt\n" + B + "  b.txt\n", pass, "", true},
      {"the escaped form of a backslash", "\\" + X + "  a\\\\b.txt\n", backslashNames ? pass : Strings{bx},
       "missing_entry", backslashNames},
      {"a backslash unescaped", X + "  a\\b.txt\n", backslashNames ? pass : Strings{bx}, "missing_entry",
       backslashNames},
      {"a blank after the name", A + "  a.txt \n", {"hash mismatch: a.txt "}, "missing_entry", false},
      {"a tab after the name", A + "  a.txt\t\n", {"hash mismatch: a.txt\t"}, "missing_entry", false},
      {"three spaces", A + "   a.txt\n", {"hash mismatch:  a.txt"}, "missing_entry", false},
      {"a space and a tab", A + " \ta.txt\n", {"hash mismatch: \ta.txt"}, "missing_entry", false},
      {"a no-break space", A + "\xc2\xa0" "a.txt\n", {"malformed SHA256SUMS line 1"}, "malformed", false},
      {"an ideographic space", A + "\xe3\x80\x80" "a.txt\n", {"malformed SHA256SUMS line 1"}, "malformed",
       false},
      {"a space and a no-break space", A + " \xc2\xa0" "a.txt\n", {"hash mismatch: \xc2\xa0" "a.txt"},
       "missing_entry", false},
      {"a no-break space before the digest", "\xc2\xa0" + A + "  a.txt\n", {"malformed SHA256SUMS line 1"},
       "malformed", false},
      {"two spaces, then one", A + "  a.txt\n" + B + " b.txt\n", {"malformed SHA256SUMS line 2"}, "malformed", true},
      {"one space, then two", A + " a.txt\n" + B + "  b.txt\n", {"hash mismatch:  b.txt"}, "", false},
      {"the mark, then a tab", A + " *a.txt\n" + B + "\tb.txt\n", {"malformed SHA256SUMS line 2"}, "malformed", true},
      {"a tab, then the mark", A + "\ta.txt\n" + B + "\t*b.txt\n", {"hash mismatch: *b.txt"}, "", false},
      {"a tab, then two spaces", A + "\ta.txt\n" + B + "  b.txt\n", {"hash mismatch:  b.txt"}, "", false},
      {"a star after two spaces", A + "  *a.txt\n", {"hash mismatch: *a.txt"}, "missing_entry", false},
      // (the tool reads its standard input for it: here nothing, which is not a.txt)
      {"the name -", A + "  a.txt\n" + A + "  -\n", {"malformed SHA256SUMS line 2"}, "malformed", false},
      {"an escape the tool does not read", "\\" + A + "  a\\tb.txt\n" + B + "  b.txt\n",
       {"malformed SHA256SUMS line 1"}, "malformed", true},
      {"a backslash at the end of an escaped name", "\\" + A + "  a.txt\\\n", {"malformed SHA256SUMS line 1"},
       "malformed", false},
      {"two carriage returns", A + "  a.txt\r\r\n", {"hash mismatch: a.txt\r"}, "missing_entry", false},
      {"a line of blanks", A + "  a.txt\n  \n", {"malformed SHA256SUMS line 2"}, "malformed", true},
      {"a comment after a blank", A + "  a.txt\n # note\n", {"malformed SHA256SUMS line 2"}, "malformed", true},
      {"a lone digest", A + "  a.txt\n\n" + B + "\n", {"malformed SHA256SUMS line 3"}, "malformed", true},
      {"a digest cut short", A.substr(1) + "  a.txt\n", {"malformed SHA256SUMS line 1"}, "malformed", false},
      {"a digest run on", A + "0  a.txt\n", {"malformed SHA256SUMS line 1"}, "malformed", false},
      {"every line checked, in line order", B + "  a.txt\n" + B + " b.txt\n" + A + "  gone.txt\n",
       {"hash mismatch: a.txt", "malformed SHA256SUMS line 2", "hash mismatch: gone.txt"}, "malformed", false},
      // A manifest that lists nothing passes every directory check (where the tool refuses it: the
      // one difference, which the rows after the table show).
      {"an empty manifest", "", pass, "missing_entry", false},
      {"blank lines and comments alone", "\n# sealed\n\r\n", pass, "missing_entry", false},
  };
  const bool tool = platform::separator() == '/' && testsupport::haveTool("sha256sum");
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.what) + ": " + textutil::quote(r.manifest));
    TempDir dir;
    dir.write("a.txt", "alpha\n");
    dir.write("b.txt", "beta\n");
    if (backslashNames) dir.write("a\\b.txt", "x\n");
    dir.write(kSumsName, r.manifest);
    const bool passes = r.findings.empty();
    Strings findings;
    EXPECT_EQ(sumsFindingsCheck(dir.path(), findings), passes);
    EXPECT_EQ(findings, r.findings);
    EXPECT_EQ(missingAwareSumsCheck(dir.path(), findings), passes);
    EXPECT_EQ(sumsBooleanCheck(dir.path()), passes);
    EXPECT_EQ(sumsStatusCheck(dir.path()).status, passes ? "PASS" : "FAIL");
    std::size_t line = 0;
    const SingleFileSums single = singleFileSumsCheck(dir.at("a.txt"), &line);
    EXPECT_EQ(singleFileSumsWord(single), r.single);
    // A malformed manifest is named by its first malformed line, as the other checks name it.
    const std::string malformedWords = "malformed SHA256SUMS line ";
    if (r.single == "malformed") {
      const auto first = std::find_if(r.findings.begin(), r.findings.end(),
                                      [&](const std::string& f) { return f.rfind(malformedWords, 0) == 0; });
      ASSERT_NE(first, r.findings.end());
      EXPECT_EQ(singleFileSumsWord(single, line), "malformed_sha256_line:" + first->substr(malformedWords.size()));
    }
    // The counting check stops at its first problem: a malformed line, when it comes first.
    const bool malformedFirst = !passes && r.findings.front().rfind(malformedWords, 0) == 0;
    for (const ManifestCount& counted :
         {countingManifestCheck(dir.path()), countingManifestCheck(testsupport::heldDir(dir.path()))}) {
      EXPECT_EQ(!counted.error, passes) << counted.error.text();
      if (malformedFirst) {
        EXPECT_EQ(counted.error.text(), "malformed_sha256_line:" + r.findings.front().substr(malformedWords.size()));
      }
    }
    if (!tool) continue;
    // (the tool refuses a manifest that lists nothing, which passes here)
    bool listsNothing = true;
    SumsForm form = SumsForm::Open;
    for (const std::string& l : textutil::split(r.manifest, "\n")) {
      std::string digest, name;
      if (parseSumsLine(l, form, digest, name) == SumsLineKind::Listed) listsNothing = false;
    }
    const auto strict =
        testsupport::runShell("cd '" + dir.path() + "' && sha256sum --strict -c SHA256SUMS.txt </dev/null 2>&1");
    EXPECT_EQ(strict.code == 0, passes && !listsNothing) << strict.out;
    const auto lax = testsupport::runShell("cd '" + dir.path() + "' && sha256sum -c SHA256SUMS.txt </dev/null 2>&1");
    EXPECT_EQ(lax.code == 0, r.lax) << lax.out;
  }
}

// A listed name is read as the system reads it from the manifest's folder, as the tool opens it,
// never cleaned by its text: "a.txt/" and "absent/../a.txt" reach no file, "sub/../a.txt" reaches
// a.txt through the real folder sub. Each row is one manifest of one line over the same tree,
// with what every verifier answers: the directory checks and the counting check (kez's) pass
// exactly where `sha256sum --strict -c`, run in the folder, passes (its answer written in the
// table, for the builds where the tool is not there), but where a name steps back above the
// folder, which is never read here (the tool reads it, and passes). The single-file check of a.txt
// finds a line only where it names a.txt or ./a.txt exactly.
TEST(SumsVerifiers, ListedNamesAsTheSystemReadsThem) {
  TempDir t;
  const std::string dir = t.at("evidence");
  t.write("evidence/a.txt", "alpha\n");
  t.write("evidence/sub/x.txt", "x\n");
  t.write("other/a.txt", "another alpha\n");  // what "lnk/.." leads to
  t.mkdir("other/inner");
  const bool links = !platform::makeSymlink(t.at("other/inner"), t.at("evidence/lnk"));
  const std::string A = kAlpha, X = kX;
  struct Row {
    std::string line;
    bool tool;       // sha256sum --strict -c passes
    bool here;       // every directory check and the counting check pass
    bool unsafe;     // the counting check says unsafe_sha256_target
    std::string single;  // the single-file check of a.txt
  };
  const std::vector<Row> rows = {
      {A + "  a.txt", true, true, false, ""},
      {A + "  ./a.txt", true, true, false, ""},
      {A + "  .//a.txt", true, true, false, "missing_entry"},
      {A + "  sub/../a.txt", true, true, false, "missing_entry"},
      {A + "  sub/./../a.txt", true, true, false, "missing_entry"},
      {X + "  sub//x.txt", true, true, false, "missing_entry"},
      {X + "  sub/./x.txt", true, true, false, "missing_entry"},
      {X + "  ./sub/x.txt", true, true, false, "missing_entry"},
      {A + "  absent/../a.txt", false, false, false, "missing_entry"},
      {A + "  a.txt/", false, false, false, "missing_entry"},
      {A + "  a.txt/.", false, false, false, "missing_entry"},
      {A + "  a.txt/../a.txt", false, false, false, "missing_entry"},
      {X + "  sub/x.txt/", false, false, false, "missing_entry"},
      {X + "  sub/x.txt/..", false, false, false, "missing_entry"},
      {A + "  sub/", false, false, false, "missing_entry"},
      {A + "  sub/..", false, false, false, "missing_entry"},
      {A + "  .", false, false, false, "missing_entry"},
      {A + "  //a.txt", false, false, true, "missing_entry"},
      {A + "  ../evidence/a.txt", true, false, true, "missing_entry"},
      {A + "  .\\a.txt", false, false, false, "missing_entry"},
  };
  std::vector<Row> all = rows;
  // (the folder by its absolute name: the tool reads it)
  if (platform::separator() == '/') all.push_back({A + "  " + dir + "/a.txt", true, false, true, "missing_entry"});
  if (links) all.push_back({A + "  lnk/../a.txt", false, false, false, "missing_entry"});
  const bool tool = platform::separator() == '/' && testsupport::haveTool("sha256sum");
  for (const Row& r : all) {
    const std::string name = r.line.substr(66);
    SCOPED_TRACE(name);
    t.write("evidence/SHA256SUMS.txt", r.line + "\n");
    Strings findings;
    EXPECT_EQ(sumsFindingsCheck(dir, findings), r.here);
    EXPECT_EQ(findings, r.here ? Strings{} : Strings{"hash mismatch: " + name});
    EXPECT_EQ(missingAwareSumsCheck(dir, findings), r.here);
    EXPECT_EQ(findings, r.here ? Strings{} : Strings{"missing hashed file: " + name});
    EXPECT_EQ(sumsBooleanCheck(dir), r.here);
    EXPECT_EQ(sumsStatusCheck(dir).status, r.here ? "PASS" : "FAIL");
    EXPECT_EQ(singleFileSumsWord(singleFileSumsCheck(platform::join(dir, "a.txt"))), r.single);
    for (const ManifestCount& counted : {countingManifestCheck(dir), countingManifestCheck(testsupport::heldDir(dir))}) {
      EXPECT_EQ(!counted.error, r.here) << counted.error.text();
      EXPECT_EQ(counted.verified, r.here ? 1 : 0);
      if (r.unsafe) {
        EXPECT_EQ(counted.error.text(), "unsafe_sha256_target:" + name);
      }
    }
    if (!tool) continue;
    const auto strict = testsupport::runShell("cd '" + dir + "' && sha256sum --strict -c SHA256SUMS.txt </dev/null 2>&1");
    EXPECT_EQ(strict.code == 0, r.tool) << strict.out;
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
      // (a backslash is part of the name, as the checksum tool reads it on Linux: ".\a.txt" is another file)
      {"backslash dot-slash form", kAlpha + "  .\\a.txt\n", "a.txt", "missing_entry"},
      {"backslash directory part", kAlpha + "  sub\\a.txt\n", "a.txt", "missing_entry"},
      {"lower-case file digest against mixed case", "B6A98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060  a.txt\n",
       "a.txt", ""},
      {"a malformed line refuses the manifest", "junk\n\n" + kAlpha + "  a.txt\n", "a.txt", "malformed"},
      {"a malformed line after the file's own", kAlpha + "  a.txt\njunk\n", "a.txt", "malformed"},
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

// A backslash is part of a listed name on every build, as the checksum tool reads it on Linux
// (a character of the file's name): ".\a.txt", "sub\a.txt", "\a.txt" and the like name files
// that are not there (no file of a Windows folder bears such a name), and every verifier, the
// single-file check and the counting check included, gives both builds the same answer: a
// missing file, never a.txt or sub/a.txt (as Windows would read the name) nor a name leading out
// of the folder. A line in the tool's escaped form names the same file; an escape the tool does
// not read is a malformed line. Each row holds on each build (`sha256sum --strict -c`, run in
// the folder where it is there, fails every one).
TEST(SumsVerifiers, ABackslashIsPartOfAListedNameOnEveryBuild) {
  TempDir root;
  const std::string dir = root.at("ev");
  root.write("ev/a.txt", "alpha\n");
  root.write("ev/sub/a.txt", "alpha\n");  // what "sub\a.txt" would reach where "\" parted names
  struct Row {
    std::string line;
    std::string name;  // as listed, the escapes read; "" for a malformed line
  };
  const std::string A = kAlpha;
  const std::vector<Row> rows = {
      {A + "  .\\a.txt", ".\\a.txt"},
      {A + "  sub\\a.txt", "sub\\a.txt"},
      {A + "  \\a.txt", "\\a.txt"},
      {A + "  .\\sub\\a.txt", ".\\sub\\a.txt"},
      {A + "  sub\\..\\a.txt", "sub\\..\\a.txt"},
      {A + "  ..\\ev\\a.txt", "..\\ev\\a.txt"},
      {A + "  .\\\\a.txt", ".\\\\a.txt"},
      {A + "  C:a.txt", "C:a.txt"},
      {"\\" + A + "  .\\\\a.txt", ".\\a.txt"},
      {"\\" + A + "  sub\\\\a.txt", "sub\\a.txt"},
      {"\\" + A + "  \\\\a.txt", "\\a.txt"},
      {"\\" + A + "  .\\a.txt", ""},
  };
  const bool tool = platform::separator() == '/' && testsupport::haveTool("sha256sum");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    root.write("ev/SHA256SUMS.txt", r.line + "\n");
    const ManifestCount counted = countingManifestCheck(dir);
    EXPECT_EQ(counted.verified, 0);
    if (r.name.empty()) {
      expectAnswers(dir, {false, {"malformed SHA256SUMS line 1"}, {"malformed SHA256SUMS line 1"}, "FAIL", 0,
                          "malformed"});
      EXPECT_EQ(counted.error.text(), "malformed_sha256_line:1");
    } else {
      expectAnswers(dir, {false, {"hash mismatch: " + r.name}, {"missing hashed file: " + r.name}, "FAIL", 0,
                          "missing_entry"});
      EXPECT_TRUE(counted.error.notExist()) << counted.error.text();
      // (the file named as listed, never as the file the system would take the name for)
      EXPECT_EQ(counted.error.text().rfind("lstat " + dir + platform::separator() + r.name + ": ", 0), 0u)
          << counted.error.text();
    }
    if (!tool) continue;
    const auto strict = testsupport::runShell("cd '" + dir + "' && sha256sum --strict -c SHA256SUMS.txt </dev/null 2>&1");
    EXPECT_NE(strict.code, 0) << strict.out;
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

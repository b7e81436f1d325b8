/*
 * Builds small evidence trees on disk and checks what each way of judging a report answers for
 * them: the newest-match evaluators, the first-passing walk, the match ordering, the manifest
 * check, the JSON forms and the soak rule. Most tests are tables: a case writes its files into a
 * fresh EraEvidence tree, runs the engine against that tree's root, and compares status words,
 * paths and findings with literal text. The gate tests share one rule, kRule, and two report
 * bodies, one that satisfies it and one that fails its second text. File times are set explicitly
 * where order matters, because the newest match depends on them. Trees a host cannot build, for
 * want of FIFOs or symbolic links, are skipped rather than failed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/choosers.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/evidencerules/rules.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era_evidence.h"

namespace evidencerules {
namespace {

using testsupport::EraEvidence;
using Listing = EraEvidence::Listing;

// The order of the two needles matters: an incomplete report is named by the first one it lacks,
// so an empty report must be blamed on "status: PASS" and not on the node count.
const Rule kRule{"Gate 10 simulator PASS", "deploy-logs/era22-gate10-sim-*/GATE10_REPORT.md",
                 {"status: PASS", "nodes_checked: 3"}};
// Holds both needles of kRule, each on its own line.
const std::vector<std::string> kPassing = {"# Gate 10", "", "status: PASS", "nodes_checked: 3"};
// Holds the first needle but not the second ("nodes_checked: 2" against "nodes_checked: 3"), so it
// is readable yet incomplete.
const std::vector<std::string> kLacking = {"# Gate 10", "", "status: PASS", "nodes_checked: 2"};

// The stamp fills the glob's "*", so whatever stamp without a slash is passed, the path matches
// kRule. Among stamps of one length the greater stamp gives the greater path, which is what the
// ties on file time are decided by.
std::string reportAt(const char* stamp) { return std::string("deploy-logs/era22-gate10-sim-") + stamp + "/GATE10_REPORT.md"; }
std::string dirAt(const char* stamp) { return std::string("deploy-logs/era22-gate10-sim-") + stamp; }

// What each member answers for one tree.
struct Expect {
  // The fields are borrowed pointers, so a path given here must come from a string that outlives
  // the runCases call. An evidence or sha256 left at "" is still compared: the member must then
  // leave that field empty.
  const char* status;
  const char* evidence = "";
  const char* sha256 = "";
};
// One tree and the answers of all five members for it, side by side, so that a row shows where
// they differ, such as a newest report that fails while an older one passes.
struct Case {
  const char* what;
  std::function<bool(const EraEvidence&)> build;  // false: the host cannot build this tree
  Expect newest;
  const char* newestIgnoringCase;  // its status word
  Expect firstPassing;             // status and evidence
  const char* word;                // firstPassingWord
  const char* present;             // newestPresent
};

// Compares the name with kRule's too, so it serves only requirements evaluated from kRule. The
// trace names the member, since one case calls this twice with different expectations.
void expectRequirement(const Requirement& r, const Expect& e, const char* member) {
  SCOPED_TRACE(member);
  EXPECT_EQ(r.name, kRule.name);
  EXPECT_EQ(r.status, e.status);
  EXPECT_EQ(r.evidence, e.evidence);
  EXPECT_EQ(r.sha256Status, e.sha256);
}

// Each case gets its own tree, so files and times of one case cannot become matches in the next.
// An unbuildable case is passed over with a printed line and a continue, because GTEST_SKIP would
// end the whole test and drop the cases after it.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    if (!c.build(t)) {
      std::printf("skipped here: %s\n", c.what);
      continue;
    }
    // The FIFO path is passed for each case, including those that create nothing there; it is the
    // same third stamp that the FIFO cases below use.
    const std::string root = t.root();
    // Every member answers even when a FIFO is the newest match: none may open it.
    std::vector<std::string> fifos = {t.at(reportAt("20260103T000000Z"))};
    // The members run inside the helper because opening a FIFO that has no writer for reading
    // blocks: a member that did so would hang the test instead of failing it.
    testsupport::finishesWithoutBlocking(
        [&] {
          expectRequirement(evaluateNewest(root, kRule), c.newest, "newest");
          EXPECT_EQ(evaluateNewestIgnoringCase(root, kRule).status, c.newestIgnoringCase);
          // Its expected sha256 word stays at the default "", since the first-passing walk
          // consults no manifest even when the report it finds is listed in one.
          Requirement f = evaluateFirstPassing(root, kRule);
          expectRequirement(f, c.firstPassing, "first passing");
          EXPECT_EQ(firstPassingWord(root, kRule.glob, kRule.needles), c.word);
          // Looks only at the ordering, so it names the newest match even in cases where that
          // match is a directory, a FIFO or a report that fails.
          EXPECT_EQ(newestPresent(root, kRule.glob), c.present);
          return 0;
        },
        fifos);
  }
}

TEST(EvidenceRules, ReportsJudgedByEveryMember) {
  // Kept as named strings because the cases store their c_str() pointers. The names speak of the
  // stamps, not of file time: several cases give the older stamp the same or a later time.
  const std::string older = reportAt("20260101T000000Z"), newer = reportAt("20260102T000000Z");
  const std::string fifo = reportAt("20260103T000000Z");
  runCases({
      {"no matching name in an existing directory",
       [](const EraEvidence& t) {
         // The directory fits the glob's wildcard but the file name does not, so there is no match
         // at all. That is "missing" and "MISSING", as opposed to a match that fails.
         t.report(dirAt("20260101T000000Z") + "/OTHER_REPORT.md", kPassing);
         return true;
       },
       {kMissing}, kMissing, {kMissing}, "MISSING", ""},
      {"one passing report listed in its manifest",
       [&](const EraEvidence& t) {
         t.report(older, kPassing, 1000);
         return true;
       },
       {kPass, older.c_str(), kPass}, kPass, {kPass, older.c_str()}, "PASS", older.c_str()},
      {"equal times: the greater path is judged",
       [&](const EraEvidence& t) {
         // With both times at 1000 the greater path, the later stamp, is the newest match. It
         // lacks a needle, so the newest-match evaluators stop at "incomplete", while the
         // first-passing walk goes on to the other report.
         t.report(older, kPassing, 1000);
         t.report(newer, kLacking, 1000);
         return true;
       },
       {kIncomplete}, kIncomplete, {kPass, older.c_str()}, "PASS", newer.c_str()},
      {"equal times, both passing: the greater path",
       [&](const EraEvidence& t) {
         // Here both members must settle on the same report, which shows that the first-passing
         // walk uses the same tie order and does not merely take whichever passing match it meets.
         t.report(older, kPassing, 1000);
         t.report(newer, kPassing, 1000);
         return true;
       },
       {kPass, newer.c_str(), kPass}, kPass, {kPass, newer.c_str()}, "PASS", newer.c_str()},
      {"time wins over the path",
       [&](const EraEvidence& t) {
         // The times run against the stamps: 2000 on the lesser path beats 1000 on the greater
         // one, so the path counts only when the times are equal.
         t.report(older, kPassing, 2000);
         t.report(newer, kLacking, 1000);
         return true;
       },
       {kPass, older.c_str(), kPass}, kPass, {kPass, older.c_str()}, "PASS", older.c_str()},
      {"newest lacks a needle while an older one passes",
       [&](const EraEvidence& t) {
         // The newest-match evaluators must not fall back to the passing report at time 1000, or a
         // newer failing run would be hidden by an older success.
         t.report(older, kPassing, 1000);
         t.report(newer, kLacking, 2000);
         return true;
       },
       {kIncomplete}, kIncomplete, {kPass, older.c_str()}, "PASS", newer.c_str()},
      {"no match holds the needles",
       [&](const EraEvidence& t) {
         // Matches exist but none passes, so the word is "PENDING" rather than "MISSING", and the
         // first-passing requirement is "incomplete" without evidence.
         t.report(older, kLacking, 1000);
         t.report(newer, kLacking, 2000);
         return true;
       },
       {kIncomplete}, kIncomplete, {kIncomplete}, "PENDING", newer.c_str()},
      {"newest is a directory named like the report",
       [&](const EraEvidence& t) {
         // A directory can fit the glob's last component. The newest-match evaluators call it
         // unreadable, while the first-passing walk skips it and reaches the regular file behind
         // it.
         t.report(older, kPassing, 1000);
         t.dir(newer, 2000);
         return true;
       },
       {kUnreadable}, kUnreadable, {kPass, older.c_str()}, "PASS", newer.c_str()},
      {"newest is a FIFO named like the report",
       [&](const EraEvidence& t) {
         // The result of making the FIFO is the builder's result, so a host without FIFOs skips
         // this case instead of judging a tree that lacks its newest match.
         t.report(older, kPassing, 1000);
         return t.fifo(fifo, 2000);
       },
       {kUnreadable}, kUnreadable, {kPass, older.c_str()}, "PASS", fifo.c_str()},
      {"only a FIFO",
       [&](const EraEvidence& t) { return t.fifo(fifo, 2000); },
       {kUnreadable}, kUnreadable, {kIncomplete}, "PENDING", fifo.c_str()},
      {"'Status: PASS' passes only when case is ignored",
       [&](const EraEvidence& t) {
         // Both lines differ from their needles in letter case alone, so the three exact members
         // refuse the report and only the case-ignoring evaluator passes it.
         t.report(older, {"Status: PASS", "NODES_CHECKED: 3"}, 1000);
         return true;
       },
       {kIncomplete}, kPass, {kIncomplete}, "PENDING", older.c_str()},
      {"needles are plain substrings: PASSED and 30 satisfy them",
       [&](const EraEvidence& t) {
         // "status: PASSED" contains "status: PASS" and "nodes_checked: 30" contains
         // "nodes_checked: 3". A rule that must tell 3 from 30 therefore needs a longer needle.
         t.report(older, {"status: PASSED", "nodes_checked: 30"}, 1000);
         return true;
       },
       {kPass, older.c_str(), kPass}, kPass, {kPass, older.c_str()}, "PASS", older.c_str()},
  });
}

// An incomplete report is named with what to mend in it: the first text it lacks, in the rule's
// order, or the wide encoding it was saved in (UTF-16 or UTF-32, with or without a byte-order
// mark); the audit keeps each such finding in rule order.
TEST(EvidenceRules, AnIncompleteReportNamesWhatItLacks) {
  const std::string report = reportAt("20260101T000000Z");
  // The text (ASCII or Latin-1 characters) in a wide encoding: each character's unit of width
  // bytes, little-endian or not, after the byte-order mark when one is asked for.
  const auto wide = [](const std::string& text, std::size_t width, bool little, bool mark) {
    // Needles are sought as plain bytes, so a wide report fails even when its text is right: in
    // UTF-16 a zero byte stands between the ASCII letters. The lambda builds such bytes by hand,
    // which lets a case choose width, byte order and mark separately.
    std::string out;
    const auto unit = [&](unsigned value) {
      std::string u(width, '\0');
      // Here k counts bytes from the least significant. For 's' (0x73) at width 2, little-endian
      // writes 73 00 and big-endian 00 73. The k < 4 test keeps the shift below the 32 bits of the
      // value should a greater width be asked for.
      for (std::size_t k = 0; k < width; k++)
        u[little ? k : width - 1 - k] = static_cast<char>(k < 4 ? (value >> (8 * k)) & 0xFF : 0);
      out += u;
    };
    // The mark goes through the same unit as the text, so its bytes follow the chosen width and
    // order: FF FE or FE FF at width 2, FF FE 00 00 at width 4 little-endian. The last begins with
    // the UTF-16 mark, so a reader that looked at two bytes only would give the wrong name.
    if (mark) unit(0xFEFF);
    // Without the cast to unsigned char, a platform with signed char would extend 0xE9 to
    // 0xFFFFFFE9 and write E9 FF instead of E9 00, losing the zero byte that gives away the
    // encoding.
    for (char c : text) unit(static_cast<unsigned char>(c));
    return out;
  };
  const auto utf16le = [&wide](const std::string& text) { return wide(text, 2, true, true); };
  // The first character lies outside ASCII on purpose, so that an encoding check which expects an
  // ASCII letter next to the zero byte fails here. The escape ends after E9 because 't' is not a
  // hexadecimal digit.
  const std::string accented = "\xE9tat: PASS\nstatus: PASS\n";  // "état" in Latin-1, as each unit holds it
  const std::string utf16 = " is saved as UTF-16: save it as UTF-8", utf32 = " is saved as UTF-32: save it as UTF-8";
  struct Case {
    const char* what;
    std::string bytes;
    const char* status;             // of evaluateNewest
    std::string finding;            // after the report's path; "" none
    // Differs from the exact finding in one case only: the report in other letters is complete
    // once case is ignored, so nothing is left to name.
    std::string ignoringCase;       // evaluateNewestIgnoringCase's, likewise
  };
  // The findings are written without the report's path, which the loop puts in front. The wide
  // cases expect the same finding from both evaluators, as ignoring letter case does not help
  // against zero bytes.
  const std::vector<Case> cases = {
      {"one line lacking", "status: PASS\nnodes_checked: 2\n", kIncomplete, " lacks \"nodes_checked: 3\"",
       " lacks \"nodes_checked: 3\""},
      {"every line lacking: the first named", "", kIncomplete, " lacks \"status: PASS\"", " lacks \"status: PASS\""},
      {"another letter case: named as what it is", "STATUS: pass\nnodes_checked: 3\n", kIncomplete,
       " has \"STATUS: pass\" in other letters than \"status: PASS\": write it as shown, letter case too", ""},
      {"saved as UTF-16", utf16le("status: PASS\nnodes_checked: 3\n"), kIncomplete, utf16, utf16},
      // Without a byte-order mark, a first character that is not ASCII too; and UTF-32 by its name.
      {"UTF-16 without a mark, little-endian", wide(accented, 2, true, false), kIncomplete, utf16, utf16},
      {"UTF-16 without a mark, big-endian", wide(accented, 2, false, false), kIncomplete, utf16, utf16},
      {"UTF-16 big-endian with its mark", wide(accented, 2, false, true), kIncomplete, utf16, utf16},
      {"UTF-32 with its mark", wide("status: PASS\n", 4, true, true), kIncomplete, utf32, utf32},
      {"UTF-32 big-endian with its mark", wide("status: PASS\n", 4, false, true), kIncomplete, utf32, utf32},
      {"UTF-32 without a mark", wide(accented, 4, true, false), kIncomplete, utf32, utf32},
      {"UTF-32 big-endian without a mark", wide(accented, 4, false, false), kIncomplete, utf32, utf32},
      {"complete", "status: PASS\nnodes_checked: 3\n", kPass, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    // Written as raw bytes, since the wide cases hold zero bytes and the exact bytes are what is
    // judged. It is listed in its manifest so that the complete case can reach "pass" rather than
    // stop at "sha256_failed".
    t.file(report, c.bytes, 0, Listing::Listed);
    const Requirement r = evaluateNewest(t.root(), kRule);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reportFinding, c.finding.empty() ? "" : report + c.finding);
    // An incomplete requirement carries no evidence path, so the finding is the only place where
    // the operator learns which report was judged.
    EXPECT_EQ(r.evidence, c.finding.empty() ? report : "");
    EXPECT_EQ(evaluateNewestIgnoringCase(t.root(), kRule).reportFinding,
              c.ignoringCase.empty() ? "" : report + c.ignoringCase);
    // A missing report has no reportFinding. Placed between two copies of kRule, it shows that the
    // audit leaves no empty entry for it: two findings are wanted from three rules, not three.
    const Rule missing{"missing", "deploy-logs/none-*/X.md", {"x"}};
    const Audit a = auditRules(t.root(), std::vector<Rule>{kRule, missing, kRule}, evaluateNewest);
    const std::vector<std::string> want =
        c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{report + c.finding, report + c.finding};
    EXPECT_EQ(a.reportFindings, want);
  }
}

// The manifest beside the judged report, in the forms operators' tools write it.
TEST(EvidenceRules, ManifestLineForms) {
  const std::string report = reportAt("20260101T000000Z");
  const std::string dir = dirAt("20260101T000000Z");
  const std::string name = "GATE10_REPORT.md";
  // Has the 64 digits of a SHA-256 in hexadecimal, so a line that uses it is well formed and the
  // check gets as far as "mismatch" instead of "malformed_sha256_line".
  const std::string wrong(64, '0');
  struct SumsCase {
    const char* what;
    // Takes the digest of the report as written to the tree, since a case cannot know it
    // beforehand, and returns the whole manifest text.
    std::function<std::string(const std::string& digest)> manifest;  // nullptr-like "": none
    const char* status;
    const char* sha256;
  };
  // The cast to unsigned char comes first because std::toupper is undefined for negative values
  // other than EOF.
  auto upper = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  // The separator decides how a star is read: after one space it marks the binary form and is
  // dropped, after two it belongs to the file name, which then is not listed. Where a name is
  // listed twice the first line wins, so a right digest further down does not mend a wrong one.
  // The number in "malformed_sha256_line:1" is the line's place in the manifest, and a "#" line is
  // accepted as no entry.
  const std::vector<SumsCase> cases = {
      {"bare name", [&](const std::string& d) { return d + "  " + name + "\n"; }, kPass, kPass},
      {"./name with an upper-case digest", [&](const std::string& d) { return upper(d) + "  ./" + name + "\n"; },
       kPass, kPass},
      {"CR-LF lines and a tab", [&](const std::string& d) { return "# sealed\r\n" + d + "\t" + name + "\r\n"; },
       kPass, kPass},
      // (the checksum tool refuses a manifest with a malformed line whole)
      {"a malformed line before", [&](const std::string& d) { return "x\r\n" + d + "\t" + name + "\r\n"; },
       kSHA256Failed, "malformed_sha256_line:1"},
      // (the binary form of the common checksum tool: "<digest> *name")
      {"the binary form lists the name", [&](const std::string& d) { return d + " *" + name + "\n"; }, kPass, kPass},
      {"the binary form with another digest", [&](const std::string&) { return wrong + " *" + name + "\n"; },
       kSHA256Failed, "mismatch"},
      {"*name after two spaces is another name", [&](const std::string& d) { return d + "  *" + name + "\n"; },
       kSHA256Failed, "missing_entry"},
      {"dir/name is not the name", [&](const std::string& d) { return d + "  sub/" + name + "\n"; }, kSHA256Failed,
       "missing_entry"},
      {"the first listing decides", [&](const std::string& d) { return wrong + "  " + name + "\n" + d + "  " + name + "\n"; },
       kSHA256Failed, "mismatch"},
      {"no manifest", nullptr, kSHA256Failed, "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    // Left unlisted so that the manifest, or its absence, is entirely the case's own.
    t.report(report, kPassing, 1000, Listing::Unlisted);
    // A case given nullptr holds an empty std::function, which tests false, so no manifest is
    // written and "missing" is expected. The report must be written before this line, as its
    // digest is taken from the tree.
    if (c.manifest) t.manifest(dir, c.manifest(t.digestOf(report)));
    Requirement r = evaluateNewest(t.root(), kRule);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.sha256Status, c.sha256);
    EXPECT_EQ(r.evidence, report);  // kept whatever the manifest says
    EXPECT_EQ(evaluateNewestIgnoringCase(t.root(), kRule).sha256Status, c.sha256);
    // The first-passing members check no manifest.
    EXPECT_EQ(evaluateFirstPassing(t.root(), kRule).status, kPass);
  }
}

// Three causes end in the one word "missing": a root that is not there, a pattern that cannot be
// expanded (its "[" is not closed) and a sound pattern that fits nothing. No member may treat one
// of them as an error of its own.
TEST(EvidenceRules, RootsAndPatternsThatMatchNothing) {
  EraEvidence t;
  // A passing report is present, so the two pattern cases come out empty because of their patterns
  // and not because the tree is bare.
  t.report(reportAt("1"), kPassing, 1000);
  struct RootCase {
    const char* what;
    std::string root;
    std::string glob;
  };
  const std::vector<RootCase> cases = {
      {"absent root", t.at("nowhere"), kRule.glob},
      {"malformed pattern", t.root(), "deploy-logs/era22-gate10-sim-[/GATE10_REPORT.md"},
      {"pattern for another name", t.root(), "deploy-logs/*/OTHER.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rule rule{kRule.name, c.glob, kRule.needles};
    // The time is passed explicitly because default arguments are not part of a function pointer's
    // type. The zero instant is enough, as these rules belong to no soak.
    for (Evaluator e : {evaluateNewest, evaluateNewestIgnoringCase, evaluateFirstPassing}) {
      Requirement r = e(c.root, rule, {});
      EXPECT_EQ(r.status, kMissing);
      EXPECT_EQ(r.evidence, "");
      EXPECT_EQ(r.sha256Status, "");
    }
    EXPECT_EQ(firstPassingWord(c.root, c.glob, kRule.needles), "MISSING");
    EXPECT_EQ(newestPresent(c.root, c.glob), "");
  }
}

TEST(EvidenceRules, EvidencePathsAreRelativeWithSlashes) {
  EraEvidence t;
  t.report(reportAt("1"), kPassing, 1000);
  // The audits pass "." for a blank root: the path then starts with the glob's first folder.
  EXPECT_EQ(auditRoot(""), ".");
  EXPECT_EQ(auditRoot(" \t"), ".");
  EXPECT_EQ(auditRoot(" r "), "r");
  // Joined with the platform's separator, so on Windows this checks the change from backslashes to
  // slashes as well as the dropping of the "." root.
  EXPECT_EQ(evidencePath(".", platform::join("deploy-logs", "x")), "deploy-logs/x");
  EXPECT_EQ(evaluateNewest(t.root(), kRule).evidence, reportAt("1"));
  // A separator at the end of the root must not shift the cut between root and relative path, or
  // the evidence would lose a character or begin with a slash.
  EXPECT_EQ(evaluateNewest(t.root() + platform::separator(), kRule).evidence, reportAt("1"));
  if (platform::separator() == '/') {
    // A backslash inside a file name is part of the name here, not a separator.
    const std::string odd = "deploy-logs/era22-gate10-sim-a\\b/GATE10_REPORT.md";
    // Its time, 2000, makes it the newest over the report written above at 1000, so the evaluation
    // has to show this path with the backslash unchanged.
    t.report(odd, kPassing, 2000);
    EXPECT_EQ(evaluateNewest(t.root(), kRule).evidence, odd);
  }
}

// One match of an ordering fixture: a report with a time, or a dangling link (a match that
// cannot be examined) when the time is negative.
struct Match {
  std::string stamp;
  std::int64_t mtime;
};

// Returns false as soon as a link cannot be made, and the caller then skips, since a tree without
// its unexaminable matches would test another order than the one expected.
bool buildRuns(const EraEvidence& t, const std::vector<Match>& runs) {
  for (const auto& r : runs) {
    const std::string rel = reportAt(r.stamp.c_str());
    if (r.mtime >= 0) {
      t.report(rel, kPassing, r.mtime);
      continue;
    }
    // A link needs its folder to exist first. The target "nowhere" is not created in these trees,
    // so the link's name still fits the glob while examining it, which follows links, fails.
    t.dir(dirAt(r.stamp.c_str()));
    if (platform::makeSymlink(t.at("nowhere"), t.at(rel))) return false;
  }
  return true;
}

// The kit names a single match, so only the front of the order can be compared. The ASSERT macros
// return from this helper alone; the calling test carries on after a failure here.
void expectOrderAgreesWithTheKit(const EraEvidence& t, const std::vector<std::string>& order) {
  std::string kit;
  ASSERT_FALSE(evidencekit::tieBrokenNewestMatch(t.root(), kRule.glob, kit));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), kit);
}

// Single-letter stamps make the path order the order of the letters, so each expected order can be
// read off the table by hand.
TEST(EvidenceRules, NewestFirstOrder) {
  struct OrderCase {
    const char* what;
    std::vector<Match> runs;
    std::vector<std::string> order;  // stamps
  };
  // In the case "unexamined among later ones" the examined matches by time are e, a, b. For both c
  // and d the first examined path that is smaller is a, since e is greater, so both go just before
  // a with the greater first: e, d, c, a, b.
  const std::vector<OrderCase> cases = {
      {"by time, then the greater path", {{"a", 10}, {"b", 30}, {"c", 20}, {"d", 20}}, {"b", "d", "c", "a"}},
      {"unexamined before the first examined one with a smaller path",
       {{"b", 20}, {"c", -1}, {"d", 10}}, {"c", "b", "d"}},
      {"unexamined greater than all", {{"a", 20}, {"z", -1}, {"b", 10}}, {"z", "a", "b"}},
      {"unexamined smaller than all: last", {{"b", 20}, {"a", -1}, {"c", 10}}, {"b", "c", "a"}},
      {"unexamined among later ones",
       {{"e", 30}, {"a", 20}, {"c", -1}, {"d", -1}, {"b", 10}}, {"e", "d", "c", "a", "b"}},
      {"only unexamined: greater path first", {{"a", -1}, {"c", -1}, {"b", -1}}, {"c", "b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    // GTEST_SKIP leaves the whole test, yet the first case has no links, so ordering by time and
    // path is checked even on a host that cannot make them.
    if (!buildRuns(t, c.runs)) GTEST_SKIP() << "no symbolic links here";
    Matches m = newestFirst(t.root(), kRule.glob);
    EXPECT_FALSE(m.malformed);
    std::vector<std::string> want;
    for (const auto& s : c.order) want.push_back(t.at(reportAt(s.c_str())));
    EXPECT_EQ(m.paths, want);
    expectOrderAgreesWithTheKit(t, m.paths);
  }
}

// Many small mixes of times, equal times and matches that cannot be examined: the order is
// a permutation of the matches, pairs that can be compared by time follow the rule, and the
// first match is the kit's choice, whatever order the pattern matcher listed them in.
TEST(EvidenceRules, NewestFirstOrderOverMixedTrees) {
  // A fixed seed, so each run builds the same trees and a failing round can be repeated by its
  // number. It must not be zero, because the shifts and exclusive-ors below would then yield zero
  // forever.
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  // Gives a number from 0 to n - 1 and moves the shared state on, so adding or reordering calls
  // changes the trees that follow. n must not be zero.
  auto next = [&x](std::uint64_t n) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x % n;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<Match> runs;
    const std::uint64_t n = 1 + next(7);
    for (std::uint64_t i = 0; i < n; ++i) {
      // About one match in three is a dangling link, and the others draw from just three times,
      // 1000 to 1002, so equal times come up often among at most seven matches.
      const std::int64_t mtime = next(3) == 0 ? -1 : 1000 + static_cast<std::int64_t>(next(3));
      // The leading letter comes from the index and keeps the stamps distinct, so no two matches
      // share a folder; the number behind it only varies the names.
      runs.push_back({std::string(1, static_cast<char>('a' + i)) + std::to_string(next(100)), mtime});
    }
    EraEvidence t;
    if (!buildRuns(t, runs)) GTEST_SKIP() << "no symbolic links here";
    const std::vector<std::string> order = newestFirst(t.root(), kRule.glob).paths;
    // Stops the test if a match was lost or added, before the order itself is looked at.
    ASSERT_EQ(order.size(), runs.size());
    expectOrderAgreesWithTheKit(t, order);
    // Compares each pair rather than neighbours alone, because a dangling link between two
    // examined matches would otherwise leave those two uncompared.
    for (std::size_t i = 0; i < order.size(); ++i)
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        platform::FileInfo a, b;
        // A pair with a match that cannot be examined has no times to compare and is passed over;
        // the place of such matches is covered by the table test above and by the kit's choice.
        if (platform::stat(order[i], a) || platform::stat(order[j], b)) continue;
        if (a.mtimeNanos != b.mtimeNanos) EXPECT_GT(a.mtimeNanos, b.mtimeNanos) << order[i] << " " << order[j];
        else EXPECT_GT(order[i], order[j]);
      }
  }
}

TEST(EvidenceRules, AggregationAndJSONForms) {
  // Three shapes are enough for the forms: one with both optional fields, one open with both of
  // them, and one open with neither.
  const Requirement pass{"a", kPass, "deploy-logs/x/A.md", kPass};
  const Requirement failed{"b", kSHA256Failed, "deploy-logs/y/B.md", "mismatch"};
  const Requirement missing{"c", kMissing, "", ""};

  Audit all = aggregate({pass, pass});
  EXPECT_EQ(all.status, "PASS");
  EXPECT_EQ(all.openRequirements, 0);
  // Compared as encoded text, so the order of the keys is part of what is checked, as is the null
  // for an empty findings list. The unchecked form leaves out sha256_status although the
  // requirement holds one.
  EXPECT_EQ(jsonx::encodeOrDie(auditJSON(all, RequirementForm::Unchecked, EmptyFindings::Null), {false, "", false}),
            R"({"status":"PASS","requirements":[{"name":"a","status":"pass","evidence":"deploy-logs/x/A.md"},)"
            R"({"name":"a","status":"pass","evidence":"deploy-logs/x/A.md"}],"open_requirements":0,"findings":null})");
  EXPECT_EQ(auditJSON(all, RequirementForm::Checked, EmptyFindings::LeftOut).find("findings"), nullptr);

  // The passing requirement stands between the open ones, so the count of 2 and the order of the
  // findings show that it is passed over without disturbing the others.
  Audit open = aggregate({failed, pass, missing});
  EXPECT_EQ(open.status, "PENDING");
  EXPECT_EQ(open.openRequirements, 2);
  EXPECT_EQ(open.findings, (std::vector<std::string>{"b: sha256_failed", "c: missing"}));
  // The choice matters only for an empty list: once there are findings, both settings must write
  // them.
  for (EmptyFindings empty : {EmptyFindings::Null, EmptyFindings::LeftOut})
    EXPECT_EQ(auditJSON(open, RequirementForm::Checked, empty).find("findings")->size(), 2u);

  struct FormCase {
    RequirementForm form;
    const char* failedJSON;
    const char* missingJSON;
  };
  const std::vector<FormCase> forms = {
      {RequirementForm::Checked,
       R"({"name":"b","status":"sha256_failed","evidence":"deploy-logs/y/B.md","sha256_status":"mismatch"})",
       R"({"name":"c","status":"missing"})"},
      {RequirementForm::WithPath,
       R"({"name":"b","path":"deploy-logs/y/B.md","status":"sha256_failed","sha256_status":"mismatch"})",
       R"({"name":"c","status":"missing"})"},
      {RequirementForm::Unchecked, R"({"name":"b","status":"sha256_failed","evidence":"deploy-logs/y/B.md"})",
       R"({"name":"c","status":"missing"})"},
  };
  const jsonx::EncodeOptions compact{false, "", false};
  // The failed requirement tells the forms apart by key name, key order and the fields left out.
  // The missing one has neither evidence nor a manifest word, so its JSON is the same in each
  // form.
  for (const auto& f : forms) {
    EXPECT_EQ(jsonx::encodeOrDie(requirementJSON(failed, f.form), compact), f.failedJSON);
    EXPECT_EQ(jsonx::encodeOrDie(requirementJSON(missing, f.form), compact), f.missingJSON);
  }
}

TEST(EvidenceRules, AuditRulesEvaluatesInTableOrder) {
  EraEvidence t;
  t.report(reportAt("1"), kPassing, 1000);
  // The first rule asks for no text but has no match, so it stays "missing"; the second and third
  // judge the same report and differ only in their needles.
  const std::array<Rule, 3> rules = {
      Rule{"first", "deploy-logs/none-*/X.md", {}},
      kRule,
      Rule{"third", kRule.glob, {"absent needle"}},
  };
  Audit a = auditRules(t.root(), rules, evaluateNewest);
  ASSERT_EQ(a.requirements.size(), 3u);
  EXPECT_EQ(a.requirements[0].name, "first");
  EXPECT_EQ(a.requirements[1].status, kPass);
  // Findings follow the order of the rules, not the kind of failure, and the rule that passed
  // leaves no gap.
  EXPECT_EQ(a.findings, (std::vector<std::string>{"first: missing", "third: incomplete"}));
  // An empty needle list requires nothing but a readable report.
  EXPECT_EQ(evaluateFirstPassing(t.root(), Rule{"any", kRule.glob, {}}).status, kPass);
}

}  // namespace
}  // namespace evidencerules

namespace evidencerules {
namespace {

// A rule whose report belongs to the newest soak start: the final soak report passes only
// when the soak's start stands (there, verified by its manifest, the latest start said) and its
// run_id (as a value) and start_utc are that start's, it was frozen 24 hours or more after that
// start and no later than the reader's time; otherwise the word, the note saying what is wrong, and
// the audit's finding carrying the note.
TEST(SoakFinalRule, PassesOnlyAFinalReportThatCountsForTheSoak) {
  // The one needle is in each final report below, so a word other than "pass" comes from the soak
  // check and not from a missing text.
  const Rule rule{"final soak", "deploy-logs/era22-soak-aj-final-*/SOAK_AJ_FINAL_REPORT.md", {"status: PASS"},
                  Belongs::NewestSoakStart};
  const std::string startRel = "deploy-logs/era22-soak-aj-start-1/ERA22_SOAK_AJ_START_REPORT.md";
  // Greater by path than startRel but older by file time wherever it is written, as it gets the
  // time 1000000000. That is why the expected notes call startRel the newest, whatever start_utc
  // this report claims.
  const std::string laterRel = "deploy-logs/era22-soak-aj-start-2/ERA22_SOAK_AJ_START_REPORT.md";
  const std::string finalRel = "deploy-logs/era22-soak-aj-final-1/SOAK_AJ_FINAL_REPORT.md";
  const timeutil::Time at = timeutil::Time::fromUnix(1796860800);  // 2026-12-10T00:00:00Z
  struct Case {
    const char* what;
    std::vector<std::string> start;  // empty: no start report
    std::vector<std::string> final;
    std::string status;
    // An empty string is a claim of its own: the note must then be empty.
    std::string note;  // a part of the note
    // Runs after both reports are written, so it can add a second start report or replace the
    // manifest beside the first.
    std::function<void(const EraEvidence&)> also = nullptr;
    timeutil::Time now = {};  // the reader's time; the zero instant: at
  };
  const std::vector<std::string> start2 = {"run_id: s-2", "start_utc: 2026-06-03T00:00:00Z"};
  // Frozen exactly 24 hours after the start in start2, the earliest moment that still counts; the
  // case frozen at 23:59:59, one second less, is refused.
  const std::vector<std::string> final2 = {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z",
                                           "now_utc: 2026-06-04T00:00:00Z"};
  // Times are compared as instants and not as text: 02:00 at +02:00 is 00:00 in UTC, so the second
  // case passes although its start lines differ. Run ids are compared by value, so a\tb unquoted
  // and the same letters in quotes are two runs. The reader's time is inclusive: one second before
  // now_utc the report is frozen ahead, at that very second it counts.
  const std::vector<Case> cases = {
      {"no start report", {}, {"status: PASS"}, kNoSoakStart,
       "final report " + finalRel + " has no soak start report beside it"},
      {"the newest start's", {"run_id: s-2", "start_utc: 2026-06-03T02:00:00+02:00"},
       {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z", "now_utc: 2026-06-04T02:00:00+02:00"}, kPass,
       ""},
      {"another run", start2, {"status: PASS", "run_id: s-1", "start_utc: 2026-06-03T00:00:00Z"}, kOtherSoak,
       "final report " + finalRel + " of run s-1, not of s-2 (the newest start, " + startRel + ")"},
      {"no run named", start2, {"status: PASS", "start_utc: 2026-06-03T00:00:00Z"}, kOtherSoak,
       "final report " + finalRel + " of run \"\", not of s-2 (the newest start, " + startRel + ")"},
      {"the same run started again", {"run_id: s-1", "start_utc: 2026-06-03T00:00:00Z"},
       {"status: PASS", "run_id: s-1", "start_utc: 2026-06-01T00:00:00Z"}, kOtherSoak,
       "final report " + finalRel +
           " of run s-1 started 2026-06-01T00:00:00Z, not of the start at 2026-06-03T00:00:00Z (the newest start, " +
           startRel + ")"},
      {"run ids compared as values", {"run_id: a\\tb", "start_utc: 2026-06-03T00:00:00Z"},
       {"status: PASS", "run_id: \"a\\tb\"", "start_utc: 2026-06-03T00:00:00Z"}, kOtherSoak,
       "final report " + finalRel + " of run \"a\\tb\", not of a\\tb (the newest start, " + startRel + ")"},
      {"a start its manifest does not list", start2, final2, kSoakStartUnverified,
       "the soak start report " + startRel + " does not match the SHA256SUMS.txt beside it (missing_entry)",
       [&](const EraEvidence& t) { t.manifest("deploy-logs/era22-soak-aj-start-1", ""); }},
      {"an older start report that says a later start", start2, final2, kSoakStartsDisagree,
       "the soak start reports disagree: " + startRel + ", the newest by file time",
       [&](const EraEvidence& t) { t.report(laterRel, {"run_id: s-3", "start_utc: 2026-06-05T00:00:00Z"}, 1000000000); }},
      {"an older start report that says an earlier start", start2, final2, kPass, "",
       [&](const EraEvidence& t) { t.report(laterRel, {"run_id: s-1", "start_utc: 2026-06-01T00:00:00Z"}, 1000000000); }},
      // Starts in one second: ordered by the fraction where there is one, by nothing where the
      // instants are one; the same run's start copied is one start.
      {"an older start report of another run at the same start_utc", start2, final2, kSoakStartsDisagree,
       "the soak start reports " + startRel + " (run_id s-2) and " + laterRel +
           " (run_id s-3) say the same start_utc 2026-06-03T00:00:00Z: no time orders the two runs",
       [&](const EraEvidence& t) { t.report(laterRel, {"run_id: s-3", "start_utc: 2026-06-03T00:00:00Z"}, 1000000000); }},
      {"an older start report of another run at the same fraction", {"run_id: s-2", "start_utc: 2026-06-03T00:00:00.25Z"},
       final2, kSoakStartsDisagree, "say the same start_utc 2026-06-03T00:00:00.25Z: no time orders the two runs",
       [&](const EraEvidence& t) {
         // 02:00:00.25 at +02:00 is the same instant as the other report's 00:00:00.25 in UTC, so
         // the two runs tie although their texts differ.
         t.report(laterRel, {"run_id: s-3", "start_utc: 2026-06-03T02:00:00.25+02:00"}, 1000000000);
       }},
      {"an older start report a fraction later in the same second", start2, final2, kSoakStartsDisagree,
       "the soak start reports disagree: " + startRel + ", the newest by file time (modified ",
       [&](const EraEvidence& t) { t.report(laterRel, {"run_id: s-2", "start_utc: 2026-06-03T00:00:00.5Z"}, 1000000000); }},
      {"an older copy of the same start", start2, final2, kPass, "",
       [&](const EraEvidence& t) { t.report(laterRel, start2, 1000000000); }},
      {"an older start report that says no time", start2, final2, kSoakStartUnreadable,
       "final report " + finalRel + " cannot be tied to a soak start: soak start report " + laterRel +
           " (not the newest, " + startRel + ") gives no start that can be read, so no start can be counted: "
           "parse start_utc \"soon\" in ",
       [&](const EraEvidence& t) { t.report(laterRel, {"run_id: s-3", "start_utc: soon"}, 1000000000); }},
      {"an older start report that gives no start_utc line", start2, final2, kSoakStartUnreadable,
       "start_utc missing from ",
       [&](const EraEvidence& t) { t.report(laterRel, {"run_id: s-3", "- start_utc: 2026-06-05T00:00:00Z"}, 1000000000); }},
      {"frozen after the reader's time", start2, final2, kFrozenAhead,
       "final report " + finalRel + " was frozen at now_utc 2026-06-04T00:00:00Z, after this answer's time "
       "2026-06-03T23:59:59Z (the clock, or --now): ask with --now 2026-06-04T00:00:00Z or later",
       nullptr, timeutil::Time::fromUnix(1780531199)},
      {"frozen at the reader's time", start2, final2, kPass, "", nullptr, timeutil::Time::fromUnix(1780531200)},
      // A report counts only as frozen 24 hours or more after its start, by its own now_utc.
      {"frozen before its 24 hours were over", start2,
       {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z", "now_utc: 2026-06-03T02:00:00Z"},
       kFrozenEarly,
       "final report " + finalRel + " was frozen at now_utc 2026-06-03T02:00:00Z, before the 24 hours from its "
       "start_utc 2026-06-03T00:00:00Z were over at 2026-06-04T00:00:00Z: once the soak's 24 hours are over, collect "
       "its final evidence and run soak-final-freeze again"},
      {"frozen a second before its 24 hours were over", start2,
       {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z", "now_utc: 2026-06-03T23:59:59Z"},
       kFrozenEarly, "was frozen at now_utc 2026-06-03T23:59:59Z, before the 24 hours"},
      {"frozen before its start", start2,
       {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z", "now_utc: 2026-06-02T00:00:00Z"},
       kFrozenEarly, "was frozen at now_utc 2026-06-02T00:00:00Z, before the 24 hours"},
      {"with no time of its freeze", start2, {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z"},
       kFrozenEarly, "final report " + finalRel + " gives no now_utc time it was frozen at (none)"},
      {"with a freeze time that is no time", start2,
       {"status: PASS", "run_id: s-2", "start_utc: 2026-06-03T00:00:00Z", "now_utc: tomorrow"}, kFrozenEarly,
       "gives no now_utc time it was frozen at (\"tomorrow\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    // No start lines means no start report is written at all, which is another case than a report
    // that says nothing useful.
    if (!c.start.empty()) t.report(startRel, c.start);
    t.report(finalRel, c.final);
    if (c.also) c.also(t);
    // A case without its own time is read at the fixed instant, well after the freezes in the
    // table. Passing the zero instant on would read the clock and make the answers depend on the
    // day of the run.
    const Requirement r = evaluateNewest(t.root(), rule, c.now.isZero() ? at : c.now);
    EXPECT_EQ(r.status, c.status);
    // The path is kept whatever the soak check answers, because the report itself was found and
    // holds its needle.
    EXPECT_EQ(r.evidence, finalRel);
    EXPECT_NE(r.note.find(c.note), std::string::npos) << r.note;
    // Needed besides the search above, since an empty text is found in every note: without this
    // line a passing case could carry a stray note unnoticed.
    EXPECT_EQ(r.note.empty(), c.note.empty()) << r.note;
    const Audit a = aggregate({r});
    // The note follows the status word in the finding, so an operator who reads only the findings
    // still learns which soak or time is at fault.
    EXPECT_EQ(a.findings, c.note.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{"final soak: " + c.status + ": " + r.note});
  }
}

}  // namespace
}  // namespace evidencerules

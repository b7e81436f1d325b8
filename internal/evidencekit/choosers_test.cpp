/*
 * Checks how one piece of evidence is picked among the matches of a pattern under a root, and how
 * a report's status is read once it is picked. The tests lay out small trees in a TempDir, pin
 * modification times by hand and compare the returned path or status with the expected one. Order
 * by time and order by name are often made to disagree, so a chooser using the wrong key is
 * caught. The status tests add a manifest beside the report, and StatusLine works on text alone,
 * with no files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::setMtime;
using testsupport::TempDir;

// Yields one manifest line: hex digest, two spaces, name, line feed. Tests that want a mismatch
// pass content that differs from what the file holds.
std::string sumsLine(const std::string& content, const std::string& name) {
  return platform::sha256Hex(content) + "  " + name + "\n";
}

// Writes a report and a manifest that lists it.
std::string writeRun(const TempDir& d, const std::string& dir, const std::string& report) {
  std::string p = d.write(dir + "/REPORT.md", report);
  // The digest is taken from the text passed in, once. A test that rewrites REPORT.md afterwards
  // therefore leaves a stale manifest, which ChoosesTheReportModifiedLast depends on.
  d.write(dir + "/" + kSumsName, sumsLine(report, "REPORT.md"));
  return p;
}

// One match of a fixture: a directory with a modification time, or a dangling link (a
// match that cannot be examined) when mtime is negative.
struct Run {
  std::string name;
  std::int64_t mtime;
};

// Builds the runs under d/"logs"; false when links are needed and cannot be made here.
bool buildRuns(const TempDir& d, const std::vector<Run>& runs) {
  d.mkdir("logs");
  for (const auto& r : runs) {
    std::string p = d.at("logs/" + r.name);
    if (r.mtime < 0) {
      // The target "nowhere" is not created, which is what leaves the link dangling. A true result
      // from makeSymlink is an error, hence the false return.
      if (platform::makeSymlink(d.at("nowhere"), p)) return false;
    } else {
      d.mkdir("logs/" + r.name);
      // The time is set after the directory exists, since creating it stamps the present time.
      // Nothing is put inside later, which could move the time again.
      setMtime(p, r.mtime);
    }
  }
  return true;
}

// One layout and its expected winners. byTime and byName are bare names below "logs"; checkChoices
// turns them into full paths.
struct ChoiceCase {
  const char* what;
  std::vector<Run> runs;
  const char* byTime;  // newest-by-time and tie-broken newest
  const char* byName;  // last-by-name
};

// Runs each layout through four choosers, in a fresh TempDir so that runs of one case cannot match
// in the next. The skip returns from this helper only, leaving out the cases still to come; checks
// made before it keep their results.
void checkChoices(const std::vector<ChoiceCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (!buildRuns(d, c.runs)) GTEST_SKIP() << "no symbolic links here";
    const std::string root = d.path();
    const std::string wantTime = d.at(std::string("logs/") + c.byTime);
    EXPECT_EQ(newestByTimeMatch(root, "logs/run-*"), wantTime);
    std::string got;
    Error e = tieBrokenNewestMatch(root, "logs/run-*", got);
    EXPECT_FALSE(e) << e.text();
    EXPECT_EQ(got, wantTime);
    EXPECT_EQ(lastByNameMatch(root, "logs/run-*"), d.at(std::string("logs/") + c.byName));
    // None of the names in these cases contains "fixture" or ends in "-test", so the non-fixture
    // chooser has nothing to set aside and must agree with the plain one.
    EXPECT_EQ(lastByNameNonFixtureMatch(root, "logs/run-*"), d.at(std::string("logs/") + c.byName));
  }
}

// In the equal-times case all three runs have 1500, so the path decides and run-c wins. It is
// created second of three, so taking the first or the last one created would fail.
TEST(Choosers, TimeAgainstNameOrder) {
  checkChoices({
      {"modified last beats the later stamp",
       {{"run-20240102T000000Z", 2000}, {"run-20240103T000000Z", 1000}},
       "run-20240102T000000Z", "run-20240103T000000Z"},
      {"later stamp modified last",
       {{"run-20240102T000000Z", 1000}, {"run-20240103T000000Z", 2000}},
       "run-20240103T000000Z", "run-20240103T000000Z"},
      {"equal times go to the greater path",
       {{"run-a", 1500}, {"run-c", 1500}, {"run-b", 1500}},
       "run-c", "run-c"},
      {"newest in the middle of three",
       {{"run-a", 1000}, {"run-b", 3000}, {"run-c", 2000}},
       "run-b", "run-c"},
      {"one match", {{"run-only", 1}}, "run-only", "run-only"},
  });
}

// A match that cannot be examined stays a candidate: against the newest match that can be
// examined, the greater path wins; among themselves, the greatest path.
TEST(Choosers, MatchesThatCannotBeExamined) {
  // The third case shows why unexamined matches are weighed against the newest examined one only.
  // run-a (3000) is the newest, and run-b, unexamined, has a greater path and wins. run-c has the
  // greatest path of all but is examined and older (1000), so it is out. Comparing neighbours pair
  // by pair would wrongly end on run-c.
  checkChoices({
      {"unexamined with the greatest path", {{"run-a", 1000}, {"run-b", 3000}, {"run-c", -1}}, "run-c", "run-c"},
      {"unexamined below the newest", {{"run-a", -1}, {"run-b", 1000}, {"run-c", 3000}}, "run-c", "run-c"},
      {"unexamined above the newest, below an older one",
       {{"run-a", 3000}, {"run-b", -1}, {"run-c", 1000}}, "run-b", "run-c"},
      {"unexamined below an older one, newest above it",
       {{"run-a", -1}, {"run-b", 1000}, {"run-c", 3000}, {"run-d", 2000}}, "run-c", "run-d"},
      {"only unexamined", {{"run-a", -1}, {"run-b", -1}}, "run-b", "run-b"},
  });
}

// The three patterns cover no matching name, an unclosed bracket and a missing parent directory.
// The choosers that return a string give "" for all three; only tieBrokenNewestMatch tells a
// malformed pattern from an absent match, through notExist().
TEST(Choosers, NoMatchAndMalformedPatterns) {
  TempDir d;
  d.mkdir("logs/other");
  for (const char* pattern : {"logs/run-*", "logs/run-[", "missing/*"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(newestByTimeMatch(d.path(), pattern), "");
    EXPECT_EQ(lastByNameMatch(d.path(), pattern), "");
    EXPECT_EQ(lastByNameNonFixtureMatch(d.path(), pattern), "");
    EXPECT_EQ(newestReportStatus(d.path(), platform::fromSlash(pattern)).status, "MISSING");
  }
  // Starts non-empty so the check below proves that a failed call clears the output instead of
  // leaving an earlier path in it.
  std::string got = "stale";
  Error e = tieBrokenNewestMatch(d.path(), "logs/run-*", got);
  EXPECT_TRUE(e.notExist()) << e.text();
  EXPECT_EQ(got, "");
  e = tieBrokenNewestMatch(d.path(), "logs/run-[", got);
  EXPECT_TRUE(e);
  EXPECT_FALSE(e.notExist()) << e.text();
}

// The root is a path: a root whose name would match the sibling "g1" as a pattern never
// finds g1's evidence, and finds its own.
TEST(Choosers, RootIsAPathNotAPattern) {
  // Read as patterns, "g[1]" and "g[0-9]" would match the sibling g1, while "g[" would be
  // malformed and give an error other than not-exist.
  std::vector<std::string> roots = {"g[1]", "g[0-9]", "g[", "g{1}"};
  if (platform::separator() == '/')  // names Windows does not allow
    for (const char* r : {"g?", "g*", "g\\1", "*"}) roots.emplace_back(r);
  const std::string pattern = platform::fromSlash("logs/run-*/REPORT.md");
  for (const std::string& name : roots) {
    SCOPED_TRACE(name);
    TempDir d;
    writeRun(d, "g1/logs/run-a", "status: PASS\n");
    // The root gets a "logs" folder without runs, so the empty results below come from having no
    // evidence, not from a missing root.
    d.mkdir(name + "/logs");
    const std::string root = d.at(name);
    EXPECT_EQ(newestByTimeMatch(root, pattern), "");
    EXPECT_EQ(lastByNameMatch(root, pattern), "");
    EXPECT_EQ(lastByNameNonFixtureMatch(root, pattern), "");
    std::string got;
    EXPECT_TRUE(tieBrokenNewestMatch(root, pattern, got).notExist());
    ReportStatus status = newestReportStatus(root, pattern);
    EXPECT_EQ(status.status, "MISSING");
    EXPECT_EQ(status.path, "");

    // The same calls are repeated once the root has a run of its own. Its status is READY where g1
    // has PASS, so the status also shows which report was read.
    const std::string own = writeRun(d, name + "/logs/run-b", "status: READY\n");
    EXPECT_EQ(newestByTimeMatch(root, pattern), own);
    EXPECT_EQ(lastByNameMatch(root, pattern), own);
    EXPECT_EQ(lastByNameNonFixtureMatch(root, pattern), own);
    ASSERT_FALSE(tieBrokenNewestMatch(root, pattern, got));
    EXPECT_EQ(got, own);
    status = newestReportStatus(root, pattern);
    EXPECT_EQ(status.status, "READY");
    EXPECT_EQ(status.path, own);
  }
}

// The expected values fix the rule: a name is set aside when it contains "fixture" or ends in
// "-test", in that exact case. If that leaves nothing, the greatest of all the matches is returned
// rather than "".
TEST(Choosers, LastByNameNonFixture) {
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"a -test directory with a greater name is set aside",
       {"gate-20240101T000000Z", "gate-20240102T000000Z-test"}, "gate-20240101T000000Z"},
      {"fixture anywhere in the name", {"gate-1", "gate-2-fixture-a"}, "gate-1"},
      {"only fixtures: the greatest of them", {"gate-1-test", "gate-2-fixture"}, "gate-2-fixture"},
      {"case-sensitive", {"gate-1", "gate-2-TEST", "gate-3-Fixture"}, "gate-3-Fixture"},
      {"-test only as the ending", {"gate-1", "gate-2-test-x", "gate-3-test"}, "gate-2-test-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    for (const auto& dir : c.dirs) d.mkdir("fixture-root/" + dir);
    // The root's own name contains "fixture": only the last element counts.
    EXPECT_EQ(lastByNameNonFixtureMatch(d.at("fixture-root"), "gate-*"), d.at(std::string("fixture-root/") + c.want));
  }
}

// The wildcard stands in a middle element, so the matches are the REPORT.md files and it is their
// times that count, not those of the era directories. Time picks era-1 (2000 against 1000), name
// picks era-2.
TEST(Choosers, PatternsWithSlashesUnderARoot) {
  TempDir d;
  d.write("deploy-logs/era-1/REPORT.md", "x");
  d.write("deploy-logs/era-2/REPORT.md", "x");
  setMtime(d.at("deploy-logs/era-1/REPORT.md"), 2000);
  setMtime(d.at("deploy-logs/era-2/REPORT.md"), 1000);
  const char* pattern = "deploy-logs/era-*/REPORT.md";
  EXPECT_EQ(newestByTimeMatch(d.path(), pattern), d.at("deploy-logs/era-1/REPORT.md"));
  std::string got;
  ASSERT_FALSE(tieBrokenNewestMatch(d.path(), pattern, got));
  EXPECT_EQ(got, d.at("deploy-logs/era-1/REPORT.md"));
  EXPECT_EQ(lastByNameMatch(d.path(), pattern), d.at("deploy-logs/era-2/REPORT.md"));
}

// A manifest that does not hold outranks whatever the report says, and one bad line is enough: a
// correct REPORT.md entry does not make up for the missing gone.json. The path is returned in each
// case, failures included.
TEST(NewestReportStatus, Statuses) {
  struct Case {
    const char* what;
    std::string report;
    std::string sums;  // "-" keeps the matching manifest, "" leaves none
    const char* want;
  };
  const std::vector<Case> cases = {
      {"own status", "# Report\n\nstatus: PASS\n", "-", "PASS"},
      {"first of two status lines", "status: BLOCKED\nstatus: PASS\n", "-", "BLOCKED"},
      {"empty status line", "# Report\nstatus:\n", "-", ""},
      {"capitalised word is no status line", "Status: PASS\n", "-", "UNKNOWN"},
      {"no status line", "# Report\n", "-", "UNKNOWN"},
      {"changed report", "status: PASS\n", sumsLine("status: FAIL\n", "REPORT.md"), "SHA256_FAIL"},
      {"manifest lists a missing file", "status: PASS\n",
       sumsLine("status: PASS\n", "REPORT.md") + sumsLine("x", "gone.json"), "SHA256_FAIL"},
      {"no manifest", "status: PASS\n", "", "SHA256_FAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string report = d.write("logs/run-1/REPORT.md", c.report);
    if (c.sums == "-") d.write("logs/run-1/" + std::string(kSumsName), sumsLine(c.report, "REPORT.md"));
    else if (!c.sums.empty()) d.write("logs/run-1/" + std::string(kSumsName), c.sums);
    ReportStatus got = newestReportStatus(d.path(), platform::fromSlash("logs/run-*/REPORT.md"));
    EXPECT_EQ(got.status, c.want);
    EXPECT_EQ(got.path, report);
  }
}

// The older report sits in the directory with the greater name, so choosing by name would return
// FAIL.
TEST(NewestReportStatus, ChoosesTheReportModifiedLast) {
  TempDir d;
  std::string older = writeRun(d, "logs/run-20240103T000000Z", "status: FAIL\n");
  std::string newer = writeRun(d, "logs/run-20240102T000000Z", "status: PASS\n");
  setMtime(older, 1000);
  setMtime(newer, 2000);
  ReportStatus got = newestReportStatus(d.path(), platform::fromSlash("logs/run-*/REPORT.md"));
  EXPECT_EQ(got.status, "PASS");
  EXPECT_EQ(got.path, newer);

  // The newer report is changed after its manifest was written: the check fails even though
  // the text says PASS.
  d.write("logs/run-20240102T000000Z/REPORT.md", "status: PASS\nedited\n");
  // Kept above the other report's 1000 so the edited one is still the choice. The test thereby
  // shows that a failed check does not fall back to the older run, whose manifest still matches.
  setMtime(newer, 3000);
  got = newestReportStatus(d.path(), platform::fromSlash("logs/run-*/REPORT.md"));
  EXPECT_EQ(got.status, "SHA256_FAIL");
  EXPECT_EQ(got.path, newer);
}

// The pattern stops at the run directories, so the match itself is a directory and cannot be read
// as a report. The time of run-1 is set after its files are written, because adding files changes
// it.
TEST(NewestReportStatus, UnreadableChoice) {
  TempDir d;
  writeRun(d, "logs/run-1", "status: PASS\n");
  setMtime(d.at("logs/run-1"), 1000);
  d.mkdir("logs/run-2");  // a directory matched where a report is expected
  setMtime(d.at("logs/run-2"), 2000);
  ReportStatus got = newestReportStatus(d.path(), platform::fromSlash("logs/run-*"));
  EXPECT_EQ(got.status, "UNREADABLE");
  EXPECT_EQ(got.path, d.at("logs/run-2"));

  // The dangling link cannot be examined, and its path is greater than that of run-2, the newest
  // examined match, so it becomes the choice. The checks above have already run if links are
  // unavailable.
  if (platform::makeSymlink(d.at("nowhere"), d.at("logs/run-3"))) GTEST_SKIP() << "no symbolic links here";
  got = newestReportStatus(d.path(), platform::fromSlash("logs/run-*"));
  EXPECT_EQ(got.status, "UNREADABLE");
  EXPECT_EQ(got.path, d.at("logs/run-3"));
}

// Opening a FIFO for reading normally waits for a writer, and none exists here. The pipe is the
// sole match, so it is certain to be chosen.
TEST(NewestReportStatus, APipeChosenAsTheReportDoesNotBlock) {
  TempDir d;
  d.mkdir("logs");
  const std::string fifo = d.at("logs/run-9");
  if (!testsupport::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  ReportStatus got = testsupport::finishesWithoutBlocking(
      [&] { return newestReportStatus(d.path(), platform::fromSlash("logs/run-*")); }, {fifo});
  EXPECT_EQ(got.status, "UNREADABLE");
  EXPECT_EQ(got.path, fifo);
}

// White space is trimmed around the line and the value but kept inside it, so "A B" survives. A
// carriage return before the line feed is trimmed as trailing space, while one in mid-line stays
// in the value. An empty value gives "", distinct from UNKNOWN for no status line.
TEST(StatusLine, Reader) {
  struct Case {
    std::string text;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"", "UNKNOWN"},
      {"status: PASS", "PASS"},
      {"# Title\n\nstatus: READY\ncreated_utc: x\nstatus: FAIL\n", "READY"},
      {"   status:   BLOCKED  \n", "BLOCKED"},
      {"\tstatus:\tA B\t\n", "A B"},
      {"status:\n", ""},
      {"status:   \r\n", ""},
      {"status:PASS", "PASS"},
      {"status: PASS\r\n", "PASS"},
      {"Status: PASS\n", "UNKNOWN"},
      {"STATUS: PASS\n", "UNKNOWN"},
      {"status : PASS\n", "UNKNOWN"},
      {"- status: PASS\n", "UNKNOWN"},
      {"Status: PASS\nstatus: FAIL\n", "FAIL"},
      {"\xC2\xA0status: PASS\xE2\x80\x83\n", "PASS"},  // Unicode white space around the line
      {"status: PASS\rstatus: FAIL", "PASS\rstatus: FAIL"},  // only line feeds end lines
  };
  // PrintToString escapes control characters, so a tab or carriage return in a failing case can be
  // seen in the message.
  for (const auto& c : cases) EXPECT_EQ(readStatusLine(c.text), c.want) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace evidencekit

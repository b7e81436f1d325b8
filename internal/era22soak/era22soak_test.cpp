/*
 * Checks the soak's clock arithmetic, the start report parser, the status decision, the two
 * freezes of status and final evidence, and the final audit. A test builds a throwaway evidence
 * tree, passes its root and a fixed time to the call under test, then reads the returned error,
 * the filled result struct and any files written. Report texts are compared whole, so a changed,
 * added or reordered line fails here. Tests that compare clock fields also pin the process clock
 * around the freeze and replace the pinned time before their first ASSERT, because a failed ASSERT
 * leaves the test at once.
 */
#include "internal/era22soak/era22soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"

namespace era22soak {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

// Relative to the tree's root. The same path turns up spelled out in expected audit evidence and
// report text, so a change here has to be made there too.
constexpr const char* kStartRel = "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md";
constexpr const char* kFinalDirRel = "deploy-logs/era22-soak-aj-final-20260602T010000Z";

// Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. A bad text
// therefore marks the test as failed and still returns a time.
timeutil::Time at(const std::string& text) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(text, t)) << text;
  return t;
}

// A start report listed in its manifest, started at the time given.
std::string writeStart(const EraEvidence& t, const std::string& start, const std::string& rel = kStartRel) {
  // The run id is the one the status, final report and audit expectations look for. Because the
  // report is listed in its manifest, the audit gives this start a pass instead of sha256_failed.
  return t.report(rel, {"# Era22 A-J Soak Start", "", "status: STARTED", "run_id: soak-aj-7", "start_utc: " + start});
}

// The two collected reports in a final soak directory.
void writeCollected(const EraEvidence& t, const std::string& dirRel = kFinalDirRel) {
  // The required lines come from the same needle lists the code under test exposes, so a needle
  // added there reaches these reports without an edit here.
  std::vector<std::string> fleet = {"# fleet"}, mtls = {"# mtls"};
  fleet.insert(fleet.end(), fleetVerifierNeedles().begin(), fleetVerifierNeedles().end());
  mtls.insert(mtls.end(), mtlsMatrixNeedles().begin(), mtlsMatrixNeedles().end());
  // Both stay out of any manifest: the freeze test later counts exactly three manifest lines, and
  // those must come from the freeze itself.
  t.report(dirRel + "/" + kFleetVerifierName, fleet, 0, EraEvidence::Listing::Unlisted);
  t.report(dirRel + "/" + kMTLSMatrixName, mtls, 0, EraEvidence::Listing::Unlisted);
}

// Keeps the members in their stored order, so comparing the result pins the order of the JSON keys
// as well as their presence.
std::vector<std::string> keysOf(const jsonx::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  return keys;
}

// Runs each start and now pair through elapsed time, remaining time and the whole-second rounding,
// then checks the clamps at both ends of the range directly.
TEST(Era22SoakTime, ElapsedRemainingAndWholeSeconds) {
  // An int64 of nanoseconds holds about 292 years. This largest value, cut to whole seconds, is
  // the 9223372036 expected in the saturating case.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* start;
    const char* now;
    std::int64_t elapsed;  // whole seconds
    std::int64_t remaining;
    // Kept apart from remaining because both can look finished too early: at 23:59:59.5 the
    // remaining half second rounds down to 0 seconds, yet the 24 hours are not over.
    bool over;  // the 24 hours have passed (nanoseconds)
  };
  // Both numbers are rounded down on their own, so they need not add up to 86400. For the offset
  // case, 02:00:00.75+02:00 is 00:00:00.75Z, so ten seconds past midnight gives 9.25 s elapsed,
  // shown as 9, and 86390.75 s remaining, shown as 86390.
  const Case cases[] = {
      {"2026-06-01T00:00:00Z", "2026-06-02T00:00:00Z", 86400, 0, true},
      {"2026-06-01T00:00:00Z", "2026-06-01T23:59:59.5Z", 86399, 0, false},
      {"2026-06-01T00:00:00Z", "2026-06-01T23:59:59Z", 86399, 1, false},
      {"2026-06-03T00:00:00Z", "2026-06-01T00:00:00Z", 0, 86400, false},              // a start in the future
      {"2026-06-01T02:00:00.75+02:00", "2026-06-01T00:00:10Z", 9, 86390, false},      // offset and fraction
      {"2026-06-01T00:00:00.25Z", "2026-06-02T00:00:00Z", 86399, 0, false},          // a quarter second left
      {"0001-01-01T00:00:01Z", "9999-12-31T23:59:59Z", 9223372036, 0, true},         // saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " .. " + c.now);
    const std::int64_t elapsed = elapsedNanos(at(c.start), at(c.now));
    EXPECT_EQ(wholeSeconds(elapsed), c.elapsed);
    // The remainder is taken from nanoseconds and rounded afterwards. Taking it from the rounded
    // 86399 would give 1 second in the 23:59:59.5 case instead of 0.
    EXPECT_EQ(wholeSeconds(remainingNanos(elapsed)), c.remaining);
    EXPECT_EQ(remainingNanos(elapsed) == 0, c.over);
  }
  // Nearly ten thousand years do not fit in the nanosecond count, so the result has to stop at the
  // maximum and not wrap to a negative number.
  EXPECT_EQ(elapsedNanos(at("0001-01-01T00:00:01Z"), at("9999-12-31T23:59:59Z")), kMax);
  // A start later than now counts as nothing elapsed, not as a negative time; this is what keeps
  // the remaining time from exceeding 24 hours.
  EXPECT_EQ(elapsedNanos(at("9999-12-31T23:59:59Z"), at("0001-01-01T00:00:01Z")), 0);
  // The nanosecond borrow: 1.9 s minus 0.2 s.
  EXPECT_EQ(elapsedNanos(at("2026-01-01T00:00:00.9Z"), at("2026-01-01T00:00:02.2Z")), 1300000000);
}

// Writes each text as a start report and parses it by path. A case with an empty error must parse;
// the others must fail with the given beginning, and where toWrite is set, with the exact whole
// message.
TEST(Era22SoakStart, ParsingTheStartReport) {
  struct Case {
    const char* what;
    std::string text;
    std::string runID;
    std::string start;  // RFC 3339 UTC; "" when the parse fails
    // Only a prefix, because the message goes on with the path of a temporary tree that is not
    // known until the case runs.
    std::string error;  // prefix of the error
    std::string toWrite = "";  // with a missing start: what the error says to write, after the path
  };
  // The advice given when nothing in the report resembles a start line. It begins with a colon
  // since it follows the path directly; the look-alike case drops that colon with substr(1) and
  // continues its own sentence.
  const std::string form = ": write the soak's start on a line of its own as start_utc: <time>, an RFC 3339 time "
                           "with its zone such as 2026-06-03T00:00:00Z";
  // Repeated keys are settled by the last line, but a later start that does not parse is an error
  // and the earlier good one is not used. The instant 0001-01-01T00:00:00Z is treated like an
  // absent start. When a line merely resembles the key, the error quotes it and, if it holds a
  // readable time, spells out the corrected line.
  const std::vector<Case> cases = {
      {"CR-LF lines and blanks around", "run_id:  r-1 \r\n  start_utc: 2026-06-01T00:00:00Z\r\n", "r-1",
       "2026-06-01T00:00:00Z", ""},
      {"the last lines win", "run_id: a\nstart_utc: 2026-06-01T00:00:00Z\nrun_id: b\nstart_utc: 2026-06-03T00:00:00Z\n",
       "b", "2026-06-03T00:00:00Z", ""},
      {"no run id", "start_utc: 2026-06-01T02:00:00+02:00\n", "", "2026-06-01T00:00:00Z", ""},
      {"a bad later start ends the parse", "start_utc: 2026-06-01T00:00:00Z\nstart_utc: noon\n", "", "",
       "parse start_utc \"noon\" in "},
      {"no start", "status: STARTED\nrun_id: r\n", "", "", "start_utc missing from ", form},
      {"the zero instant", "start_utc: 0001-01-01T00:00:00Z\n", "", "", "start_utc missing from ", form},
      {"a prefix inside a line is no line", "note start_utc: 2026-06-01T00:00:00Z\n", "", "",
       "start_utc missing from ",
       ": the line \"note start_utc: 2026-06-01T00:00:00Z\" is not read as the start; write it on a line of its own "
       "as start_utc: 2026-06-01T00:00:00Z"},
      {"the key in other letters", "START_UTC: 2026-06-01T00:00:00Z\n", "", "", "start_utc missing from ",
       ": the line \"START_UTC: 2026-06-01T00:00:00Z\" is not read as the start; write it on a line of its own as "
       "start_utc: 2026-06-01T00:00:00Z"},
      {"a look-alike line with no time", "**start_utc:** tomorrow\n", "", "", "start_utc missing from ",
       ": the line \"**start_utc:** tomorrow\" is not read as the start;" + form.substr(1) +
           " (\"tomorrow\" is not a time; write an RFC 3339 time such as 2026-12-17T23:56:32Z)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each case, so no report from an earlier case can be read.
    EraEvidence t;
    // The returned path is kept because the full error text contains it.
    const std::string path = t.file(kStartRel, c.text);
    Start s;
    const platform::Error e = parseStartReport(path, s);
    if (c.error.empty()) {
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(s.runID, c.runID);
      EXPECT_EQ(timeutil::formatRFC3339UTC(s.start), c.start);
    } else {
      ASSERT_TRUE(e);
      // Searching backwards from position 0 can match only at the very beginning, so this is a
      // prefix test.
      EXPECT_EQ(e.text().rfind(c.error, 0), 0u) << e.text();
      // Cases that leave toWrite empty, such as the unparsable "noon", are held to the prefix
      // alone.
      if (!c.toWrite.empty()) {
        EXPECT_EQ(e.text(), c.error + path + c.toWrite);
      }
    }
  }
}

// A directory or a FIFO under the report's name must give an error. Such an entry must not be
// passed over as though no start report existed, since a missing one is a finding and not an
// error.
TEST(Era22SoakStart, AStartReportThatIsNoRegularFileFailsAtOnce) {
  EraEvidence t;
  t.dir(kStartRel);
  Report r;
  EXPECT_TRUE(Status(t.root(), at("2026-06-02T00:00:00Z"), r));
  // A second tree is needed because the first already has a directory at this path.
  EraEvidence f;
  // Where a FIFO cannot be created the rest is skipped; the directory check above has already run
  // by then.
  if (!f.fifo(kStartRel)) GTEST_SKIP() << "no FIFOs here";
  EXPECT_TRUE(Status(f.root(), at("2026-06-02T00:00:00Z"), r));  // an error, not a wait for a writer
  FinalFreezeResult ff;
  // The freeze depends on the start report too, so it must return the error as well. Opening a
  // FIFO for plain reading blocks until a writer appears, so a wrong open would hang the test.
  EXPECT_TRUE(FreezeFinal(f.root(), f.at(kFinalDirRel), at("2026-06-03T00:00:00Z"), ff));
}

// Covers the status decision from no start through running and eligible to pass. Each case builds
// its own tree and fixes the time, and the expected finding is the complete list: one entry or
// none.
TEST(Era22SoakStatus, StatesWithAFixedNow) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    void (*tree)(const EraEvidence& t);
    const char* now;
    std::string status;
    std::int64_t elapsed, remaining;
    std::string finding;      // "" for none
    // True also for a final report that is found but not accepted: its path is still shown so the
    // finding can be traced to a file.
    bool finalReport;         // final_report set
  };
  auto none = [](const EraEvidence&) {};
  auto started = [](const EraEvidence& t) { writeStart(t, "2026-06-01T00:00:00Z"); };
  auto strong = [](const EraEvidence& t) {
    writeStart(t, "2026-06-01T00:00:00Z");
    // The entry is picked by position, and its lines serve below as the final soak report, so
    // reordering that list breaks these cases. The stamp matches the one in kFinalDirRel, where
    // the report is expected to be found.
    era22::write(t, era22::closeoutInputs()[10], "20260602T010000Z");
  };
  // The clock is judged before the final report: at noon 43200 seconds have passed and 43200 are
  // left, so even a strong report leaves the soak running with no final_report set. From 24 hours
  // on, a missing, weak or unverified report keeps it eligible, and only a complete, listed one
  // gives the pass.
  const std::vector<Case> cases = {
      {"no start report", none, "2026-06-02T00:00:00Z", kMissingStart, 0, 0, "24h A-J soak start evidence is missing",
       false},
      {"a start in the future", [](const EraEvidence& t) { writeStart(t, "2026-06-05T00:00:00Z"); },
       "2026-06-02T00:00:00Z", kRunning, 0, 86400, "24h A-J soak is still running", false},
      {"half a second before", started, "2026-06-01T23:59:59.5Z", kRunning, 86399, 0, "24h A-J soak is still running",
       false},
      {"a strong final report while running is ignored", strong, "2026-06-01T12:00:00Z", kRunning, 43200, 43200,
       "24h A-J soak is still running", false},
      {"exactly 24 hours, no final report", started, "2026-06-02T00:00:00Z", kEligible, 86400, 0,
       "24h elapsed; final A-J verifier and mTLS evidence still required", false},
      {"a very old start saturates", [](const EraEvidence& t) { writeStart(t, "0001-01-01T00:00:01Z"); },
       "9999-12-31T23:59:59Z", kEligible, 9223372036, 0,
       "24h elapsed; final A-J verifier and mTLS evidence still required", false},
      {"a strong final report", strong, "2026-06-02T00:00:00Z", kPass, 86400, 0, "", true},
      {"a weak final report",
       [](const EraEvidence& t) {
         writeStart(t, "2026-06-01T00:00:00Z");
         std::vector<std::string> lines = era22::closeoutInputs()[10].lines;
         // Removes one required line and leaves the rest, so the finding can name exactly that
         // line.
         std::erase(lines, "service_drift: 0");
         // Listed in its manifest with the right digest, so the finding is about the missing line
         // and not about verification.
         t.report(std::string(kFinalDirRel) + "/SOAK_AJ_FINAL_REPORT.md", lines);
       },
       "2026-06-02T00:00:00Z", kEligible, 86400, 0,
       "final A-J soak report exists but is missing required evidence \"service_drift: 0\": "
       "deploy-logs/era22-soak-aj-final-20260602T010000Z/SOAK_AJ_FINAL_REPORT.md",
       true},
      {"an unlisted final report",
       [](const EraEvidence& t) {
         writeStart(t, "2026-06-01T00:00:00Z");
         // The text is complete here; the absent manifest entry alone must hold back the pass.
         t.report(std::string(kFinalDirRel) + "/SOAK_AJ_FINAL_REPORT.md", era22::closeoutInputs()[10].lines, 0,
                  EraEvidence::Listing::Unlisted);
       },
       "2026-06-02T00:00:00Z", kEligible, 86400, 0, "final A-J soak report SHA256 verification failed: missing", true},
      {"a final report listed with another digest",
       [](const EraEvidence& t) {
         writeStart(t, "2026-06-01T00:00:00Z");
         t.report(std::string(kFinalDirRel) + "/SOAK_AJ_FINAL_REPORT.md", era22::closeoutInputs()[10].lines, 0,
                  EraEvidence::Listing::Unlisted);
         // Sixty-four hex digits are the length of a SHA-256 digest, so the entry is well formed
         // and found, and the result is a mismatch rather than missing.
         t.manifest(kFinalDirRel, std::string(64, 'a') + "  SOAK_AJ_FINAL_REPORT.md\n");
       },
       "2026-06-02T00:00:00Z", kEligible, 86400, 0, "final A-J soak report SHA256 verification failed: mismatch",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.tree(t);
    Report r;
    // Missing or weak evidence is no error: the call succeeds and reports it through status and
    // findings. The error return is kept for evidence that cannot be read or parsed.
    ASSERT_FALSE(Status(t.root(), at(c.now), r));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.elapsedSeconds, c.elapsed);
    EXPECT_EQ(r.remainingSeconds, c.remaining);
    EXPECT_EQ(r.findings, c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finding});
    // A final report stays required in each state short of a pass, including the one where an
    // unaccepted report is already there.
    EXPECT_EQ(r.finalReportRequired, c.status != kPass);
    EXPECT_EQ(r.finalReport,
              c.finalReport ? std::string(c.status == kPass ? "deploy-logs/era22-soak-aj-final-20260602T010000Z"
                                                            : kFinalDirRel) +
                                  "/SOAK_AJ_FINAL_REPORT.md"
                            : "");
    EXPECT_EQ(r.nowUTC, timeutil::formatRFC3339UTC(at(c.now)));
    const jsonx::Value v = r.toJSON();
    // With no start there are no run_id, start_utc or earliest_completion_utc keys at all, rather
    // than empty ones. The list is exact, so an added key fails here too.
    if (c.status == kMissingStart) {
      EXPECT_EQ(keysOf(v), (std::vector<std::string>{"status", "now_utc", "now_given", "clock_utc",
                                                     "now_given_ahead_seconds", "rehearsal", "elapsed_seconds",
                                                     "remaining_seconds", "final_report_required", "findings"}));
    } else {
      EXPECT_EQ(r.runID, "soak-aj-7");
      EXPECT_NE(v.find("earliest_completion_utc"), nullptr);
    }
  }
}

// The start is 00:00:00.75Z once its offset is removed. Printing drops fractions, so the
// completion time and now print alike although 0.25 s is still left.
TEST(Era22SoakStatus, StartWithOffsetAndFractionPrintsInUTC) {
  EraEvidence t;
  writeStart(t, "2026-06-01T02:00:00.75+02:00");
  Report r;
  ASSERT_FALSE(Status(t.root(), at("2026-06-02T00:00:00.5Z"), r));
  EXPECT_EQ(r.startUTC, "2026-06-01T00:00:00Z");
  EXPECT_EQ(r.earliestCompletionUTC, "2026-06-02T00:00:00Z");
  EXPECT_EQ(r.nowUTC, "2026-06-02T00:00:00Z");
  // The fraction counts: a quarter second is still left.
  EXPECT_EQ(r.status, kRunning);
  // 86399.75 s have passed, cut to 86399; the quarter second left is cut to 0.
  EXPECT_EQ(r.elapsedSeconds, 86399);
  EXPECT_EQ(r.remainingSeconds, 0);
}

// Two start reports whose file times and stated starts point in opposite directions. The first
// half checks the blocked state, the second the tie that is settled by path.
TEST(Era22SoakStatus, NewestStartReportWins) {
  EraEvidence t;
  writeStart(t, "2026-06-01T00:00:00Z", "deploy-logs/era22-soak-aj-start-a/ERA22_SOAK_AJ_START_REPORT.md");
  writeStart(t, "2026-06-05T00:00:00Z", "deploy-logs/era22-soak-aj-start-b/ERA22_SOAK_AJ_START_REPORT.md");
  // File times are set by hand because the two reports are written moments apart. Report a becomes
  // the newer file although it states the earlier start.
  testsupport::setMtime(t.at("deploy-logs/era22-soak-aj-start-a/ERA22_SOAK_AJ_START_REPORT.md"), 1800000000);
  testsupport::setMtime(t.at("deploy-logs/era22-soak-aj-start-b/ERA22_SOAK_AJ_START_REPORT.md"), 1700000000);
  Report r;
  // The newest by file time says the earlier start: the two orders disagree, the soak is
  // blocked and timed from the latest start said, so it shows no 24 hours over.
  ASSERT_FALSE(Status(t.root(), at("2026-06-06T00:00:00Z"), r));
  EXPECT_EQ(r.status, kStartBlocked);
  EXPECT_EQ(r.startUTC, "2026-06-05T00:00:00Z");
  // From 5 June to 6 June is exactly 24 hours, so nothing remains on the clock. The blocked state
  // alone is what makes over() false below.
  EXPECT_EQ(r.remainingSeconds, 0);
  ASSERT_EQ(r.findings.size(), 1u);
  // The message names the newest file by file time first, here report a, even though the start
  // shown comes from report b.
  EXPECT_EQ(r.findings[0].rfind("the soak start reports disagree: deploy-logs/era22-soak-aj-start-a/", 0), 0u);
  EXPECT_FALSE(r.over());
  // Equal times: the greater path, which says the latest start.
  testsupport::setMtime(t.at("deploy-logs/era22-soak-aj-start-a/ERA22_SOAK_AJ_START_REPORT.md"), 1700000000);
  // The same Report is passed again, so the call has to replace the blocked status left from the
  // first run.
  ASSERT_FALSE(Status(t.root(), at("2026-06-06T00:00:00Z"), r));
  // Report b now wins by path and also states the latest start, so there is no disagreement left.
  // Its 24 hours are over and no final report exists, hence eligible.
  EXPECT_EQ(r.status, kEligible);
  EXPECT_EQ(r.startUTC, "2026-06-05T00:00:00Z");
  EXPECT_TRUE(r.over());
}

// A status freeze succeeds even with no start evidence and records that state. It must also work
// in a folder that already holds files.
TEST(Era22SoakStatus, FreezeWritesWhateverTheStatus) {
  EraEvidence t;
  const std::string out = t.at("deploy-logs/era22-soak-status-check-1");
  // The existing note has to survive and be listed in the new manifest, while the old manifest has
  // to be replaced, not extended.
  t.file("deploy-logs/era22-soak-status-check-1/operator-note.txt", "kept\n");
  t.file("deploy-logs/era22-soak-status-check-1/SHA256SUMS.txt", "old\n");
  StatusFreezeResult f;
  timeutil::setNowForTesting(at("2026-06-02T00:00:30Z"));  // the clock the time given stands in for
  // The blanks around the path must be trimmed; f.outputDir is compared with the bare path below.
  const platform::Error frozen = FreezeStatus(t.root(), "  " + out + " ", at("2026-06-02T00:00:00Z"), f);
  // Done before the ASSERT so a failed freeze cannot leave the pinned time behind for the tests
  // that follow.
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  EXPECT_EQ(f.status, kMissingStart);
  EXPECT_EQ(f.outputDir, out);
  EXPECT_EQ(f.reportPath, platform::join(out, kStatusReportName));
  EXPECT_EQ(f.rawLog, platform::join(out, kStatusRawLogName));
  // Unlike the JSON, the text report keeps run_id and the start fields as empty lines when there
  // is no start. The given time is 30 seconds behind the pinned clock, hence -30 ahead and no
  // rehearsal.
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 A-J Soak Status Check\n\nstatus: MISSING_START_EVIDENCE\nrun_id: \nstart_utc: \n"
            "earliest_completion_utc: \nnow_utc: 2026-06-02T00:00:00Z\nnow_given: 2026-06-02T00:00:00Z\n"
            "clock_utc: 2026-06-02T00:00:30Z\nnow_given_ahead_seconds: -30\nrehearsal: false\nelapsed_seconds: 0\n"
            "remaining_seconds: 0\nfinal_report_required: true\nnetwork_connection: none\nruntime_mutation: none\n"
            "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\nbridge_control_approved: false\n"
            "ai_direct_mutation_approved: false\nfinding: 24h A-J soak start evidence is missing\n");
  // The recorded command shows the root as a dot, so the log does not depend on where the
  // temporary tree lies.
  EXPECT_EQ(testsupport::readAll(f.rawLog),
            "tavrinctl era22 soak-status --root . --json\nstatus=MISSING_START_EVIDENCE\nelapsed_seconds=0\n"
            "remaining_seconds=0\n");
  // The timestamp is the time given, not the pinned clock, which reads 30 seconds later.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-soak-status.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-02T00:00:00Z\tlocal-soak-status\tno-network\n");
  const std::string sums = testsupport::readAll(f.sha256sums);
  EXPECT_NE(sums.find("  operator-note.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("old"), std::string::npos);
  // A manifest cannot contain its own digest, so it must leave itself out.
  EXPECT_EQ(sums.find("SHA256SUMS.txt"), std::string::npos);
  // The exact directory listing also shows that no temporary file stays behind.
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ERA22_SOAK_STATUS.json", kStatusReportName, "SHA256SUMS.txt", kStatusRawLogName,
                                      "connection-log-soak-status.tsv", "operator-note.txt"}));
}

TEST(Era22SoakStatus, FreezeRefusalsWriteNothing) {
  EraEvidence t;
  // This report has no start_utc line, so any call that gets as far as parsing it fails.
  t.file(kStartRel, "status: STARTED\nrun_id: r\n");
  StatusFreezeResult f;
  // The start report is bad as well, yet the error is about the output, which shows that the
  // output path is checked first.
  platform::Error e = FreezeStatus(t.root(), " \t", at("2026-06-02T00:00:00Z"), f);
  EXPECT_EQ(e.text(), "output directory is required");
  const std::string out = t.at("deploy-logs/era22-soak-status-check-1");
  e = FreezeStatus(t.root(), out, at("2026-06-02T00:00:00Z"), f);
  EXPECT_EQ(e.text().rfind("start_utc missing from " + t.at(kStartRel) + ": write the soak's start", 0), 0u) << e.text();
  // The start is parsed before the folder is made, so the refusal leaves nothing on disk.
  EXPECT_FALSE(platform::exists(out));
}

// The refusals in the order the freeze meets them: start evidence, the 24 hours, the fleet
// verifier report, the matrix report. Each case satisfies the earlier steps so that its own step
// is the one that answers.
TEST(Era22SoakFinal, FreezeLadder) {
  struct Case {
    const char* what;
    void (*tree)(const EraEvidence& t);
    const char* now;
    std::string error;
    bool dirCreated;
  };
  auto started = [](const EraEvidence& t) { writeStart(t, "2026-06-01T00:00:00Z"); };
  // Half a second early the message says remaining_seconds=0 and the freeze is still refused,
  // because the decision uses nanoseconds. For a start on 9 June seen from 3 June the remainder is
  // capped at 86400, while the completion time is the true one, 10 June.
  const std::vector<Case> cases = {
      {"no start report", [](const EraEvidence&) {}, "2026-06-03T00:00:00Z", "soak start evidence is missing", false},
      {"one second early", started, "2026-06-01T23:59:59Z",
       "24h soak is still running: remaining_seconds=1; its 24 hours are over at 2026-06-02T00:00:00Z: collect the final evidence and freeze it then (a rehearsal: "
       "with --now 2026-06-02T00:00:00Z or later)", false},
      {"half a second early", started, "2026-06-01T23:59:59.5Z",
       "24h soak is still running: remaining_seconds=0; its 24 hours are over at 2026-06-02T00:00:00Z: collect the final evidence and freeze it then (a rehearsal: "
       "with --now 2026-06-02T00:00:00Z or later)", false},
      {"a start in the future", [](const EraEvidence& t) { writeStart(t, "2026-06-09T00:00:00Z"); },
       "2026-06-03T00:00:00Z", "24h soak is still running: remaining_seconds=86400; its 24 hours are over at 2026-06-10T00:00:00Z: collect the "
       "final evidence and freeze it then (a rehearsal: with --now 2026-06-10T00:00:00Z or later)",
       false},
      {"no collected reports", started, "2026-06-02T00:00:00Z", "FLEET_VERIFY_AJ_REPORT.md is required", true},
      {"a verifier over nine nodes",
       [](const EraEvidence& t) {
         writeStart(t, "2026-06-01T00:00:00Z");
         writeCollected(t);
         // Overwrites the good verifier report that writeCollected has just placed, leaving the
         // matrix report valid.
         t.file(std::string(kFinalDirRel) + "/FLEET_VERIFY_AJ_REPORT.md", "status: PASS\nnodes_checked: 9\n");
       },
       "2026-06-02T00:00:00Z", "FLEET_VERIFY_AJ_REPORT.md missing required evidence \"nodes_checked: 10\"", true},
      {"a directory in place of the matrix",
       [](const EraEvidence& t) {
         writeStart(t, "2026-06-01T00:00:00Z");
         // The good pair is written elsewhere and only the verifier is copied over. That leaves
         // the matrix name free for a directory while the verifier check still passes.
         writeCollected(t, "deploy-logs/elsewhere");
         t.file(std::string(kFinalDirRel) + "/FLEET_VERIFY_AJ_REPORT.md",
                testsupport::readAll(t.at("deploy-logs/elsewhere/FLEET_VERIFY_AJ_REPORT.md")));
         t.dir(std::string(kFinalDirRel) + "/MTLS_MATRIX_AJ_REPORT.md");
       },
       "2026-06-02T00:00:00Z", "MTLS_MATRIX_AJ_REPORT.md is required", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.tree(t);
    const std::string out = t.at(kFinalDirRel);
    // Recorded before the call, so a folder that held collected reports can be told apart from one
    // the freeze made itself.
    const bool existed = platform::exists(out);
    const std::vector<std::string> before = existed ? testsupport::names(out) : std::vector<std::string>{};
    FinalFreezeResult f;
    const platform::Error e = FreezeFinal(t.root(), out, at(c.now), f);
    EXPECT_EQ(e.text(), c.error);
    // A refused run leaves no folder it made (dirCreated: it got as far as its folder).
    EXPECT_EQ(platform::exists(out), existed);
    // Where the folder was there before, a refusal must neither add nor remove a file. The case
    // with no collected reports has no earlier folder and is covered by the check above.
    if (c.dirCreated && existed) {
      EXPECT_EQ(testsupport::names(out), before);
    }
  }
  EraEvidence t;
  FinalFreezeResult f;
  // The tree has no start report either, so this message shows that the output is checked before
  // any evidence.
  EXPECT_EQ(FreezeFinal(t.root(), "   ", timeutil::Time{}, f).text(), "output directory is required");
}

// A FIFO under a collected report's name must be refused like a missing report; reading it as a
// file would block until something wrote to it.
TEST(Era22SoakFinal, AFIFOInPlaceOfACollectedReportIsRequiredNotWaitedOn) {
  EraEvidence t;
  writeStart(t, "2026-06-01T00:00:00Z");
  writeCollected(t);
  // writeCollected has put a regular file under this name, which must go before a FIFO can be
  // created there.
  ASSERT_FALSE(platform::removeFile(t.at(std::string(kFinalDirRel) + "/MTLS_MATRIX_AJ_REPORT.md")));
  if (!t.fifo(std::string(kFinalDirRel) + "/MTLS_MATRIX_AJ_REPORT.md")) GTEST_SKIP() << "no FIFOs here";
  FinalFreezeResult f;
  EXPECT_EQ(FreezeFinal(t.root(), t.at(kFinalDirRel), at("2026-06-02T00:00:00Z"), f).text(),
            "MTLS_MATRIX_AJ_REPORT.md is required");
}

// Takes the whole path: freeze the final evidence, then let the status and the audit read what was
// written. If the report writer and its readers drift apart on a required line or a digest, the
// last two steps fail.
TEST(Era22SoakFinal, FreezeThenStatusAndAuditPass) {
  EraEvidence t;
  writeStart(t, "2026-06-01T00:00:00Z");
  writeCollected(t);
  const std::string out = t.at(kFinalDirRel);
  FinalFreezeResult f;
  timeutil::setNowForTesting(at("2026-06-02T00:30:00.9Z"));  // the clock the time given stands in for
  // The time given equals the pinned clock, so the report shows 0 seconds ahead. The 0.9 s is
  // dropped: 24 hours and 30 minutes give 88200 elapsed seconds.
  const platform::Error frozen = FreezeFinal(t.root(), out, at("2026-06-02T00:30:00.9Z"), f);
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  EXPECT_EQ(f.status, "PASS");
  EXPECT_EQ(f.reportPath, platform::join(out, kFinalReportName));
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 A-J 24h Soak Final Report\n\nstatus: PASS\nmode: final_soak_evidence_freeze_non_mutating\n"
            "runtime_mutation: none\nnetwork_connection: none\nrun_id: soak-aj-7\nstart_utc: 2026-06-01T00:00:00Z\n"
            "now_utc: 2026-06-02T00:30:00Z\nnow_given: 2026-06-02T00:30:00Z\nclock_utc: 2026-06-02T00:30:00Z\n"
            "now_given_ahead_seconds: 0\nrehearsal: false\nelapsed_seconds: 88200\n"
            "final_fleet_verifier: FLEET_VERIFY_AJ_REPORT.md\nfinal_mtls_matrix: MTLS_MATRIX_AJ_REPORT.md\n"
            "runtime_sha_drift: 0\nrepo_boundary_drift: 0\nservice_drift: 0\nservice_enabled_drift: 0\n"
            "mTLS GET: 200/200\nno-client-cert denial: 10/10 code 000\nmutation POST denial: 10/10 code 405\n"
            "node_a_source_allowed: true\nruntime_nodes_source_allowed: false\nsource_copied_to_runtime_nodes: false\n"
            "public_exposure_approved: false\nbridge_control_approved: false\nai_direct_mutation_approved: false\n");
  const std::string sums = testsupport::readAll(f.sha256sums);
  // One line for each of the two collected reports and the final report. The collected ones were
  // unlisted before, so the freeze must have hashed them as well.
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 3);
  for (const char* name : {kFleetVerifierName, kMTLSMatrixName, kFinalReportName})
    EXPECT_NE(sums.find(std::string("  ") + name + "\n"), std::string::npos) << name;

  Report s;
  // Asked half an hour later, the status finds the frozen report, checks its digest and its
  // required lines, and passes.
  ASSERT_FALSE(Status(t.root(), at("2026-06-02T01:00:00Z"), s));
  EXPECT_EQ(s.status, kPass);
  EXPECT_TRUE(s.findings.empty());

  FinalAuditReport a;
  ASSERT_FALSE(FinalAudit(t.root(), at("2026-06-02T01:00:00Z"), a));
  EXPECT_EQ(a.status, "PASS");
  EXPECT_EQ(a.openRequirements, 0);
  const jsonx::Value v = a.toJSON();
  // With nothing open the findings key is left out of the JSON, not written as an empty list.
  EXPECT_EQ(v.find("findings"), nullptr);
  // In the order of the requirements. The second, the elapsed 24 hours, rests on no file of its
  // own, so its evidence is empty.
  const std::vector<std::string> evidence = {"deploy-logs/era22-soak-aj-start-20260601T000000Z/"
                                             "ERA22_SOAK_AJ_START_REPORT.md",
                                             "", std::string(kFinalDirRel) + "/FLEET_VERIFY_AJ_REPORT.md",
                                             std::string(kFinalDirRel) + "/MTLS_MATRIX_AJ_REPORT.md",
                                             std::string(kFinalDirRel) + "/SOAK_AJ_FINAL_REPORT.md"};
  // An ASSERT, so the loop below cannot index past the end if a requirement is dropped.
  ASSERT_EQ(a.requirements.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.requirements[i].status, "pass") << i;
    EXPECT_EQ(a.requirements[i].evidence, evidence[i]) << i;
  }
}

// Three separate trees: nothing collected, a start that cannot be verified, and a start report
// that cannot be parsed. The first two give a pending audit, the last an error.
TEST(Era22SoakFinalAudit, OpenRequirements) {
  {
    EraEvidence t;
    FinalAuditReport a;
    ASSERT_FALSE(FinalAudit(t.root(), at("2026-06-02T00:00:00Z"), a));
    EXPECT_EQ(a.status, "PENDING");
    EXPECT_EQ(a.openRequirements, 5);
    // Each finding is the requirement's name and its status, in requirement order.
    EXPECT_EQ(a.findings,
              (std::vector<std::string>{"soak start evidence: missing", "24h elapsed: missing",
                                        "final Fleet Verifier A-J PASS: missing", "final mTLS matrix A-J PASS: missing",
                                        "final soak report PASS: missing"}));
    // Without a start there is nothing to time, so the remaining seconds are 0 and not the full
    // 86400.
    EXPECT_EQ(a.elapsedSeconds + a.remainingSeconds, 0);
    EXPECT_EQ(keysOf(a.toJSON()),
              (std::vector<std::string>{"status", "now_utc", "now_given", "clock_utc", "now_given_ahead_seconds",
                                        "rehearsal", "elapsed_seconds", "remaining_seconds", "open_requirements",
                                        "requirements", "public_exposure_approved", "bridge_control_approved",
                                        "ai_direct_mutation_approved", "findings"}));
  }
  {
    // A start without its manifest and a soak still running.
    EraEvidence t;
    // The start itself is readable, so only its verification is open and the clock can still run
    // from it.
    t.report(kStartRel, {"run_id: r", "start_utc: 2026-06-01T00:00:00Z"}, 0, EraEvidence::Listing::Unlisted);
    FinalAuditReport a;
    ASSERT_FALSE(FinalAudit(t.root(), at("2026-06-01T06:00:00Z"), a));
    EXPECT_EQ(a.requirements[0].status, "sha256_failed");
    EXPECT_EQ(a.requirements[0].sha256Status, "missing");
    // The path is still given when the digest check fails, so the open requirement points at the
    // file concerned.
    EXPECT_EQ(a.requirements[0].evidence,
              "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md");
    EXPECT_EQ(a.requirements[1].status, "running");
    // Six hours are 21600 seconds, and 86400 minus 21600 leaves 64800.
    EXPECT_EQ(a.remainingSeconds, 64800);
    // Index 1 because the start's failed verification is itself the first finding.
    EXPECT_EQ(a.findings[1], "24h elapsed: running");
    // Its 24 hours are still judged from its start: over once they are, the start still open.
    ASSERT_FALSE(FinalAudit(t.root(), at("2026-06-02T00:00:00Z"), a));
    EXPECT_EQ(a.requirements[0].status, "sha256_failed");
    EXPECT_EQ(a.requirements[1].status, "pass");
    EXPECT_EQ(a.status, "PENDING");
  }
  {
    EraEvidence t;
    t.report(kStartRel, {"run_id: r"});
    FinalAuditReport a;
    FinalAuditFreezeResult f;
    // A start report without a start time makes the audit fail outright; it does not count as one
    // more open requirement.
    EXPECT_EQ(FinalAudit(t.root(), timeutil::Time{}, a).text().rfind("start_utc missing from " + t.at(kStartRel), 0),
              0u);
    // The freeze must pass the same failure on before it creates its folder.
    EXPECT_TRUE(FreezeFinalAudit(t.root(), t.at("deploy-logs/x"), timeutil::Time{}, f));
    EXPECT_FALSE(platform::exists(t.at("deploy-logs/x")));
  }
}

// Only the start is collected, so two of the five requirements pass and three stay open. The
// freeze still succeeds and writes that pending state.
TEST(Era22SoakFinalAudit, FreezeFiles) {
  EraEvidence t;
  writeStart(t, "2026-06-01T00:00:00Z");
  const std::string out = t.at("deploy-logs/era22-soak-final-audit-1");
  FinalAuditFreezeResult f;
  timeutil::setNowForTesting(at("2026-06-03T00:00:00Z"));  // the clock, a day after the time given
  // Times are judged by the time given, not the clock: 86400 seconds elapsed, though the pinned
  // clock would make it 172800. The clock shows up only in clock_utc and as -86400 seconds ahead.
  const platform::Error frozen = FreezeFinalAudit(t.root(), out, at("2026-06-02T00:00:00Z"), f);
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  EXPECT_EQ(f.status, "PENDING");
  // Evidence and digest status are printed only for the start, the one requirement here that has a
  // file; the others end after their status. The findings repeat the open requirements in the same
  // order.
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 A-J Soak Final Audit\n\nstatus: PENDING\nopen_requirements: 3\nrun_id: soak-aj-7\n"
            "start_utc: 2026-06-01T00:00:00Z\nearliest_completion_utc: 2026-06-02T00:00:00Z\n"
            "now_utc: 2026-06-02T00:00:00Z\nnow_given: 2026-06-02T00:00:00Z\nclock_utc: 2026-06-03T00:00:00Z\n"
            "now_given_ahead_seconds: -86400\nrehearsal: false\nelapsed_seconds: 86400\nremaining_seconds: 0\n"
            "network_connection: none\n"
            "runtime_mutation: none\nsource_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
            "bridge_control_approved: false\nai_direct_mutation_approved: false\n\n## Requirements\n\n"
            "- soak start evidence: pass evidence=deploy-logs/era22-soak-aj-start-20260601T000000Z/"
            "ERA22_SOAK_AJ_START_REPORT.md sha256=pass\n- 24h elapsed: pass\n"
            "- final Fleet Verifier A-J PASS: missing\n- final mTLS matrix A-J PASS: missing\n"
            "- final soak report PASS: missing\n\n## Findings\n\n- final Fleet Verifier A-J PASS: missing\n"
            "- final mTLS matrix A-J PASS: missing\n- final soak report PASS: missing\n");
  EXPECT_EQ(testsupport::readAll(f.rawLog),
            "tavrinctl era22 soak-final-audit --root . --json\nstatus=PENDING\nopen_requirements=3\n"
            "elapsed_seconds=86400\nremaining_seconds=0\n");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-soak-final-audit.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-02T00:00:00Z\tlocal-soak-final-audit\tno-network\n");
  // The complete listing: the report, its JSON, the two logs and the manifest, with nothing else
  // left in the folder.
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"SHA256SUMS.txt", kFinalAuditJSONName, kFinalAuditReportName,
                                      kFinalAuditRawLogName, "connection-log-soak-final-audit.tsv"}));
}

}  // namespace
}  // namespace era22soak

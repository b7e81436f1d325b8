// The soak judged on its own run's evidence, and what the answers of the soak and final verbs
// tell the operator, as a black box: a final soak report counts only for the soak it names, a
// freeze repeats the warnings of the report it wrote, reports frozen by the clock before the
// 24 hours were over (a rehearsal's forgotten --now) are named, and a start report's time
// that is no time is refused saying what to write.
// Each test's first run of a program is a run of the built program (its exit code and streams as
// a process leaves them); its later runs go through the program's entry in this process
// (tests/entry_runs.h), which answers alike and costs no program start.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal/era22ux/flow_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "tests/entry_runs.h"
#include "internal/timeutil/timeutil.h"

namespace {

using testsupport::EraEvidence;
using testsupport::parsed;

constexpr const char* kStart1 = "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md";
constexpr const char* kStart2 = "deploy-logs/era22-soak-aj-start-20260603T000000Z/ERA22_SOAK_AJ_START_REPORT.md";
constexpr const char* kFinal1 = "deploy-logs/era22-soak-aj-final-20260602T010000Z";
constexpr std::int64_t kLongAgo = 1000000000;  // an mtime older than anything written now

testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "era22");
  return testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
}

void writeStart(const EraEvidence& t, const std::string& rel, const std::string& runID, const std::string& start,
                std::int64_t mtime = 0) {
  t.report(rel, {"status: STARTED", "run_id: " + runID, "start_utc: " + start}, mtime);
}

void writeCollected(const EraEvidence& t, const std::string& dirRel) {
  t.report(dirRel + "/FLEET_VERIFY_AJ_REPORT.md",
           {"status: PASS", "nodes_checked: 10", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0",
            "service_enabled_drift: 0"},
           0, EraEvidence::Listing::Unlisted);
  t.report(dirRel + "/MTLS_MATRIX_AJ_REPORT.md",
           {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10 code 000",
            "mutation POST denial: 10/10 code 405"},
           0, EraEvidence::Listing::Unlisted);
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Soak soak-1 is verified and frozen by the real freeze; then the soak is started again. 25
// hours after the new start, no verb judging the soak passes it on soak-1's final report.
TEST(Era22SoakRuns, ARestartedSoakNeverPassesOnTheEarlierSoaksFinalReport) {
  struct Restart {
    std::string runID;
    std::string finding;  // after "final report <path> "
  };
  const std::vector<Restart> restarts = {
      {"soak-2", "of run soak-1, not of soak-2 (the newest start, " + std::string(kStart2) + ")"},
      {"soak-1",
       "of run soak-1 started 2026-06-01T00:00:00Z, not of the start at 2026-06-03T00:00:00Z (the newest start, " +
           std::string(kStart2) + ")"},
  };
  for (const Restart& restart : restarts) {
    SCOPED_TRACE(restart.runID);
    EraEvidence t;
    writeStart(t, kStart1, "soak-1", "2026-06-01T00:00:00Z", kLongAgo);
    writeCollected(t, kFinal1);
    auto r = run({"soak-final-freeze", "--root", t.root(), "--output", t.at(kFinal1), "--now", "2026-06-02T01:00:00Z"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"soak-status", "--root", t.root(), "--now", "2026-06-02T02:00:00Z"});
    EXPECT_EQ(r.code, 0) << r.out;  // its own soak passes on it

    writeStart(t, kStart2, restart.runID, "2026-06-03T00:00:00Z");
    const std::string now = "2026-06-04T01:00:00Z";
    const std::string finding =
        "final report " + std::string(kFinal1) + "/SOAK_AJ_FINAL_REPORT.md " + restart.finding;
    struct Case {
      std::vector<std::string> args;
      std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {{"soak-status", "--root", t.root(), "--now", now},
         {"status: ELIGIBLE_FOR_FINAL_VERIFICATION\nrun_id: " + restart.runID + "\n", "\nfinding: " + finding}},
        {{"soak-status", "--root", t.root(), "--now", now, "--json"},
         {"\"final_report_required\": true", "\"status\": \"ELIGIBLE_FOR_FINAL_VERIFICATION\""}},
        {{"soak-final-audit", "--root", t.root(), "--now", now},
         {"status: PENDING\n",
          "requirement: final soak report PASS status=other_soak evidence=" + std::string(kFinal1)}},
        {{"soak-final-audit", "--root", t.root(), "--now", now, "--json"},
         {"\"final soak report PASS: other_soak: " + finding}},
        {{"final-sequence", "--root", t.root(), "--now", now},
         {"status: PENDING\n", "soak_status: ELIGIBLE_FOR_FINAL_VERIFICATION\n", "final_soak_status: PENDING\n"}},
        {{"final-collection-plan", "--root", t.root(), "--now", now}, {"status: READY_FOR_FINAL_COLLECTION\n"}},
        {{"objective-audit", "--root", t.root(), "--json"},
         {"\"id\": \"08_soak_24h_aj\",\n      \"name\": \"24h soak A-J PASS\",\n      \"status\": \"other_soak\"",
          "\"Final soak: other_soak: " + finding}},
        {{"closeout-audit", "--root", t.root()},
         {"requirement: 24h A-J soak final PASS status=other_soak evidence=" + std::string(kFinal1)}},
    };
    for (const Case& c : cases) {
      r = run(c.args);
      EXPECT_EQ(r.code, 1) << c.args[0] << "\n" << r.out << r.err;
      for (const std::string& part : c.parts)
        EXPECT_TRUE(holds(r.out, part)) << c.args[0] << ": " << part << "\n" << r.out;
    }
    // The partial-failure drill refuses to freeze on it, naming it.
    r = testsupport::runProgram(testsupport::tavrinctlBin(),
                                {"recovery", "partial-failure-evidence", "--root", t.root(), "--json"});
    EXPECT_TRUE(holds(r.out, "24h A-J soak final PASS: other_soak: " + finding)) << r.out;

    // The new soak's own final verification passes it.
    const std::string final2 = "deploy-logs/era22-soak-aj-final-20260604T010000Z";
    writeCollected(t, final2);
    r = run({"soak-final-freeze", "--root", t.root(), "--output", t.at(final2), "--now", now});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"soak-status", "--root", t.root(), "--now", now});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(holds(r.out, "finding:")) << r.out;
    r = run({"soak-final-audit", "--root", t.root(), "--now", now});
    EXPECT_EQ(r.code, 0) << r.out;
  }
}

// The answers of the freezes carry the warnings of the reports they froze, in the text answer
// (as warning: lines) and in JSON; run ids are compared as values, not as shown.
TEST(Era22SoakRuns, FreezesAnswerWithTheWarningsOfTheirReports) {
  EraEvidence t;
  writeStart(t, kStart1, "soak-1", "2026-06-01T00:00:00Z", kLongAgo);
  writeStart(t, kStart2, "soak-2", "2026-06-03T00:00:00Z");
  const std::string warning = "2 soak start reports: the 24 hours are counted from the newest, " +
                              std::string(kStart2) + " (run_id soak-2); a later start began them anew";
  struct Case {
    std::string verb;
    std::string folder;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"soak-status-freeze", "deploy-logs/era22-soak-status-check-1", "RUNNING"},
      {"final-sequence-freeze", "deploy-logs/era22-final-sequence-1", "RUNNING"},
      {"final-readiness-freeze", "deploy-logs/era22-final-readiness-1", "WAITING_FOR_24H"},
  };
  for (const Case& c : cases) {
    auto r = run({c.verb, "--root", t.root(), "--output", t.at(c.folder + "-text"), "--now", "2026-06-03T01:00:00Z"});
    EXPECT_EQ(r.code, 0) << c.verb << r.err;
    EXPECT_TRUE(holds(r.out, "status: " + c.status + "\n")) << r.out;
    EXPECT_TRUE(holds(r.out, "\nwarning: " + warning + "\n")) << c.verb << "\n" << r.out;
    r = run({c.verb, "--root", t.root(), "--output", t.at(c.folder + "-json"), "--now", "2026-06-03T01:00:00Z",
             "--json"});
    EXPECT_EQ(r.code, 0) << c.verb << r.err;
    EXPECT_EQ(testsupport::stringsOf(parsed(r.out).find("warnings")), std::vector<std::string>{warning})
        << c.verb << "\n" << r.out;
  }

  // The preflight's run id against the start's, as values: a start report naming the run
  // "a\tb" (the six characters) is another run than the preflight of the run a<TAB>b, though
  // both show as "a\tb"; the preflight of the start's own value warns of nothing.
  struct Preflight {
    std::string runID;
    bool warns;
  };
  const std::vector<Preflight> preflights = {{"a\tb", true}, {"\"a\\tb\"", false}};
  for (const Preflight& p : preflights) {
    EraEvidence s;
    writeStart(s, kStart1, "\"a\\tb\"", "2026-06-01T00:00:00Z");
    auto r = testsupport::runProgram(
        testsupport::tavrinctlBin(),
        {"recovery", "partial-failure-preflight-freeze", "--output",
         s.at("deploy-logs/era22-partial-failure-preflight-1"), "--run-id", p.runID, "--soak-start-utc",
         "2026-06-01T00:00:00Z", "--earliest-completion-utc", "2026-06-02T00:00:00Z", "--gate10-closeout", "g",
         "--fleet-evidence", "f", "--mtls-evidence", "m", "--target-node-id", "node-e", "--spare-node-id", "node-f",
         "--expected-runtime-sha", "abc", "--nodes", "node-a,node-e,node-f", "--soak-running"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"soak-status-freeze", "--root", s.root(), "--output", s.at("deploy-logs/era22-soak-status-check-1"),
             "--now", "2026-06-01T01:00:00Z"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(holds(r.out, "\nwarning: the partial-failure preflight "), p.warns) << p.runID << "\n" << r.out;
  }
}

// A rehearsal's freezes of steps 8 to 12 frozen by the clock while the soak, by it, still runs:
// the final sequence and the objective freeze name each such newest report and its word.
TEST(Era22SoakRuns, ReportsFrozenWithoutTheRehearsalsNowAreNamed) {
  EraEvidence t;
  const std::int64_t started = timeutil::now().unixSeconds - 3600;
  const std::string start = timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(started));
  const std::string due = timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(started + 86400 + 60));
  writeStart(t, kStart1, "soak-1", start);
  const std::string finalDir = "deploy-logs/era22-soak-aj-final-1";
  writeCollected(t, finalDir);
  ASSERT_EQ(run({"soak-final-freeze", "--root", t.root(), "--output", t.at(finalDir), "--now", due}).code, 0);

  struct Freeze {
    std::string verb;
    std::string folder;  // "-1" frozen with --now, "-2" without
    std::string report;
    std::string word;  // what it says without --now
  };
  const std::vector<Freeze> freezes = {
      {"soak-final-audit-freeze", "deploy-logs/era22-soak-final-audit", "SOAK_FINAL_AUDIT_REPORT.md", "PENDING"},
      {"final-sequence-freeze", "deploy-logs/era22-final-sequence", "ERA22_FINAL_SEQUENCE_REPORT.md", "RUNNING"},
      {"final-collection-freeze", "deploy-logs/era22-final-collection-plan", "ERA22_FINAL_COLLECTION_PLAN.md",
       "WAITING_FOR_24H"},
      {"final-readiness-freeze", "deploy-logs/era22-final-readiness", "ERA22_FINAL_READINESS_REPORT.md",
       "WAITING_FOR_24H"},
      {"post-soak-freeze", "deploy-logs/era22-post-soak-manifest", "ERA22_POST_SOAK_MANIFEST.md", "LOCKED_UNTIL_24H"},
  };
  auto freeze = [&](const Freeze& f, const std::string& suffix, bool withNow) {
    std::vector<std::string> args = {f.verb, "--root", t.root(), "--output", t.at(f.folder + suffix)};
    if (withNow) args.insert(args.end(), {"--now", due});
    if (f.verb != "soak-final-audit-freeze" && f.verb != "final-sequence-freeze")
      args.insert(args.end(), {"--final-dir", finalDir});
    return run(args);
  };
  for (const Freeze& f : freezes) ASSERT_EQ(freeze(f, "-1", true).code, 0) << f.verb;
  auto r = run({"final-sequence", "--root", t.root(), "--now", due});
  EXPECT_FALSE(holds(r.out, "warning:")) << r.out;

  std::vector<std::string> expected;
  for (const Freeze& f : freezes) {
    SCOPED_TRACE(f.verb);
    r = freeze(f, "-2", false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(holds(r.out, "status: " + f.word + "\n")) << r.out;
    expected.push_back(f.folder + "-2/" + f.report + " says " + f.word + ": freeze it again (rehearsal: with --now)");
    r = run({"final-sequence", "--root", t.root(), "--now", due, "--json"});
    std::vector<std::string> warnings = testsupport::stringsOf(parsed(r.out).find("warnings"));
    EXPECT_EQ(warnings, expected);
    r = run({"final-sequence", "--root", t.root(), "--now", due});
    EXPECT_TRUE(holds(r.out, "\nwarning: " + expected.back() + "\n")) << r.out;
    r = run({"objective-freeze", "--root", t.root(), "--output",
             t.at("deploy-logs/era22-objective-audit-x-" + f.verb), "--now", due});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const std::string& w : expected) EXPECT_TRUE(holds(r.out, "\nwarning: " + w + "\n")) << r.out;
  }
}

// One judgement of the soak, asked of every reader on trees where the start report the soak is
// counted from (the newest by file time) does not stand, or the final report was frozen ahead
// of the reader's time: a restart's start touched older than the earlier soak's, a root copied
// so, the start removed, edited after its manifest, without a manifest, a final report frozen
// ahead of --now or of the clock. Every reader gives the same word and names what is wrong;
// the honest tree passes in all of them.
TEST(Era22SoakRuns, EveryReaderGivesTheOneJudgementOfTheSoak) {
  const std::string finalReport = std::string(kFinal1) + "/SOAK_AJ_FINAL_REPORT.md";
  // Soak soak-1 started long ago by its file time, verified and frozen by the real freeze.
  auto honest = [](const EraEvidence& t) {
    writeStart(t, kStart1, "soak-1", "2026-06-01T00:00:00Z", kLongAgo);
    writeCollected(t, kFinal1);
    auto r = run({"soak-final-freeze", "--root", t.root(), "--output", t.at(kFinal1), "--now", "2026-06-02T01:00:00Z"});
    ASSERT_EQ(r.code, 0) << r.err;
  };
  const std::string disagree =
      "the soak start reports disagree: " + std::string(kStart1) +
      ", the newest by file time (modified 2001-09-09T01:50:00Z), says start_utc 2026-06-01T00:00:00Z, but " +
      kStart2 + " (modified 2001-09-09T01:48:20Z) says the later start_utc 2026-06-03T00:00:00Z: restore the start "
      "reports' file times (the latest start's the newest), or start the soak again";
  // The same with the two file times in one second: shown to the fraction that ordered them.
  const std::string withinOneSecond =
      "the soak start reports disagree: " + std::string(kStart1) +
      ", the newest by file time (modified 2001-09-09T01:46:40.75Z), says start_utc 2026-06-01T00:00:00Z, but " +
      kStart2 + " (modified 2001-09-09T01:46:40.25Z) says the later start_utc 2026-06-03T00:00:00Z: restore the "
      "start reports' file times (the latest start's the newest), or start the soak again";
  const std::string unverified = "the soak start report " + std::string(kStart1) +
                                 " does not match the SHA256SUMS.txt beside it (";
  const std::string blocked = "BLOCKED_BY_START_EVIDENCE";
  // Two runs' start reports saying one instant, the newest by file time named first.
  auto sameStart = [](const std::string& a, const std::string& aRun, const std::string& b, const std::string& bRun) {
    return "the soak start reports " + a + " (run_id " + aRun + ") and " + b + " (run_id " + bRun +
           ") say the same start_utc 2026-06-01T00:00:00Z: no time orders the two runs, so no start can be counted; "
           "start the soak again (a new start report with a later start_utc)";
  };
  // soak-1's start touched to the newest beside a start half a second later: the times to the
  // precision that ordered them.
  const std::string fractionLater =
      "the soak start reports disagree: " + std::string(kStart1) +
      ", the newest by file time (modified 2001-09-09T01:50:00Z), says start_utc 2026-06-01T00:00:00Z, but " + kStart2 +
      " (modified 2001-09-09T01:48:20Z) says the later start_utc 2026-06-01T00:00:00.5Z: restore the start reports' "
      "file times (the latest start's the newest), or start the soak again";
  // The honest tree with the final report's now_utc edited (and its manifest written anew).
  auto refrozenAt = [&](const std::string& at) {
    return [&, at](const EraEvidence& t) {
      honest(t);
      std::string text = testsupport::readAll(t.at(finalReport));
      const std::string line = "now_utc: 2026-06-02T01:00:00Z";
      ASSERT_NE(text.find(line), std::string::npos) << text;
      text.replace(text.find(line), line.size(), "now_utc: " + at);
      t.file(finalReport, text, 0, EraEvidence::Listing::Listed);
    };
  };
  auto frozenEarly = [&](const std::string& at) {
    return "final report " + finalReport + " was frozen at now_utc " + at +
           ", before the 24 hours from its start_utc 2026-06-01T00:00:00Z were over at 2026-06-02T00:00:00Z: once "
           "the soak's 24 hours are over, collect its final evidence and run soak-final-freeze again";
  };
  const std::int64_t clock = timeutil::now().unixSeconds;
  const std::string clockStart = timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(clock - 7200));
  const std::string clockFrozen = timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(clock + 23 * 3600));

  struct Forged {
    const char* what;
    std::function<void(const EraEvidence&)> build;
    std::string now;            // the readers' --now; "" for the clock
    std::string status;         // soak-status's word
    std::string word;           // the final soak report's word in every rule reader
    std::string finding;        // what every answer says ("" for the honest tree)
    std::string statusFinding;  // soak-status's, when another
    std::string writer;         // the final freeze's refusal ("" when it is not asked)
  };
  const std::vector<Forged> cases = {
      {"honest", honest, "2026-06-04T00:00:00Z", "PASS", "pass", "", "", ""},
      {"a restart's start touched older than the earlier soak's",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-03T00:00:00Z", kLongAgo + 100);
         testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
       },
       "2026-06-03T02:00:00Z", "BLOCKED_BY_START_EVIDENCE", "soak_starts_disagree", disagree, "", disagree},
      {"a restart's start touched older than the earlier soak's within one second",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-03T00:00:00Z");
         const std::int64_t second = kLongAgo * 1000000000;
         ASSERT_FALSE(platform::setModTime(t.at(kStart2), second + 250000000));
         ASSERT_FALSE(platform::setModTime(t.at(kStart1), second + 750000000));
       },
       "2026-06-03T02:00:00Z", blocked, "soak_starts_disagree", withinOneSecond, "", withinOneSecond},
      {"a root copied so that the earlier start is copied last",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-03T00:00:00Z");
         // Each file gets the time it was copied at, the earlier soak's start last.
         const std::vector<std::string> copied = {
             "deploy-logs/era22-soak-aj-start-20260603T000000Z/SHA256SUMS.txt", kStart2,
             finalReport, std::string(kFinal1) + "/SHA256SUMS.txt",
             "deploy-logs/era22-soak-aj-start-20260601T000000Z/SHA256SUMS.txt", kStart1};
         for (std::size_t i = 0; i < copied.size(); ++i)
           testsupport::setMtime(t.at(copied[i]), kLongAgo + 100 * static_cast<std::int64_t>(i));
       },
       "2026-06-03T02:00:00Z", "BLOCKED_BY_START_EVIDENCE", "soak_starts_disagree",
       "the soak start reports disagree: " + std::string(kStart1) +
           ", the newest by file time (modified 2001-09-09T01:55:00Z), says start_utc 2026-06-01T00:00:00Z, but " +
           kStart2 + " (modified 2001-09-09T01:48:20Z) says the later start_utc 2026-06-03T00:00:00Z",
       "", "the soak start reports disagree: "},
      {"the start removed",
       [&](const EraEvidence& t) {
         honest(t);
         ASSERT_FALSE(platform::removeFile(t.at(kStart1)));
       },
       "2026-06-04T00:00:00Z", "MISSING_START_EVIDENCE", "no_soak_start",
       "final report " + finalReport + " has no soak start report beside it", "24h A-J soak start evidence is missing",
       "soak start evidence is missing"},
      {"the start edited after its manifest",
       [&](const EraEvidence& t) {
         honest(t);
         t.file(kStart1, "status: STARTED\nrun_id: soak-1\nstart_utc: 2026-06-01T00:00:00Z\nnodes: 10\n", kLongAgo);
       },
       "2026-06-04T00:00:00Z", "BLOCKED_BY_START_EVIDENCE", "soak_start_unverified", unverified + "mismatch)",
       "", unverified},
      {"the start without a manifest",
       [&](const EraEvidence& t) {
         honest(t);
         ASSERT_FALSE(
             platform::removeFile(t.at("deploy-logs/era22-soak-aj-start-20260601T000000Z/SHA256SUMS.txt")));
       },
       "2026-06-04T00:00:00Z", "BLOCKED_BY_START_EVIDENCE", "soak_start_unverified", unverified, "",
       unverified},
      {"a final report frozen ahead of --now", honest, "2026-06-02T00:30:00Z", "ELIGIBLE_FOR_FINAL_VERIFICATION",
       "frozen_ahead",
       "final report " + finalReport +
           " was frozen at now_utc 2026-06-02T01:00:00Z, after this answer's time 2026-06-02T00:30:00Z (the clock, "
           "or --now): ask with --now 2026-06-02T01:00:00Z or later (a rehearsal's time), or once the clock has "
           "passed it",
       "", ""},
      {"a final report frozen ahead of the clock",
       [&](const EraEvidence& t) {
         writeStart(t, kStart1, "soak-1", clockStart);
         writeCollected(t, kFinal1);
         auto r = run({"soak-final-freeze", "--root", t.root(), "--output", t.at(kFinal1), "--now", clockFrozen});
         ASSERT_EQ(r.code, 0) << r.err;
       },
       "", "RUNNING", "frozen_ahead",
       "final report " + finalReport + " was frozen at now_utc " + clockFrozen + ", after this answer's time ",
       "24h A-J soak is still running", ""},
      // A restart in the same second as soak-1's start: two runs, ordered by the fraction where
      // there is one, by nothing where the instants are one (then blocked, naming both).
      {"a restart at the same start_utc",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-01T00:00:00Z", kLongAgo + 100);
       },
       "2026-06-04T00:00:00Z", blocked, "soak_starts_disagree", sameStart(kStart2, "soak-2", kStart1, "soak-1"), "",
       sameStart(kStart2, "soak-2", kStart1, "soak-1")},
      {"a restart at the same start_utc, the earlier start then touched",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-01T00:00:00Z", kLongAgo + 100);
         testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
       },
       "2026-06-04T00:00:00Z", blocked, "soak_starts_disagree", sameStart(kStart1, "soak-1", kStart2, "soak-2"), "",
       sameStart(kStart1, "soak-1", kStart2, "soak-2")},
      {"a restart at the same instant in other words, the earlier start then touched",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-01T02:00:00.000+02:00", kLongAgo + 100);
         testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
       },
       "2026-06-04T00:00:00Z", blocked, "soak_starts_disagree", sameStart(kStart1, "soak-1", kStart2, "soak-2"), "",
       sameStart(kStart1, "soak-1", kStart2, "soak-2")},
      {"a restart a fraction later in the same second, the earlier start then touched",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-01T00:00:00.5Z", kLongAgo + 100);
         testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
       },
       "2026-06-04T00:00:00Z", blocked, "soak_starts_disagree", fractionLater, "", fractionLater},
      {"the same run started again a fraction later in the same second, the earlier start then touched",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-1", "2026-06-01T00:00:00.5Z", kLongAgo + 100);
         testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
       },
       "2026-06-04T00:00:00Z", blocked, "soak_starts_disagree", fractionLater, "", fractionLater},
      // The start report of one run twice at one instant (its folder copied) is one start.
      {"the same run's start report twice",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-1", "2026-06-01T00:00:00Z", kLongAgo + 100);
       },
       "2026-06-04T00:00:00Z", "PASS", "pass", "", "", ""},
      {"a restart a fraction later in the same second",
       [&](const EraEvidence& t) {
         honest(t);
         writeStart(t, kStart2, "soak-2", "2026-06-01T00:00:00.5Z", kLongAgo + 100);
       },
       "2026-06-04T00:00:00Z", "ELIGIBLE_FOR_FINAL_VERIFICATION", "other_soak",
       "final report " + finalReport + " of run soak-1, not of soak-2 (the newest start, " + kStart2 + ")", "", ""},
      // A final report counts only as frozen 24 hours or more after its start, by its own now_utc.
      {"a final report frozen before its start", refrozenAt("2026-05-31T23:00:00Z"), "2026-06-04T00:00:00Z",
       "ELIGIBLE_FOR_FINAL_VERIFICATION", "frozen_early", frozenEarly("2026-05-31T23:00:00Z"), "", ""},
      {"a final report frozen 2 hours into the soak", refrozenAt("2026-06-01T02:00:00Z"), "2026-06-04T00:00:00Z",
       "ELIGIBLE_FOR_FINAL_VERIFICATION", "frozen_early", frozenEarly("2026-06-01T02:00:00Z"), "", ""},
      {"a final report frozen a second before the 24 hours were over", refrozenAt("2026-06-01T23:59:59Z"),
       "2026-06-04T00:00:00Z", "ELIGIBLE_FOR_FINAL_VERIFICATION", "frozen_early", frozenEarly("2026-06-01T23:59:59Z"),
       "", ""},
      {"a final report frozen as the 24 hours were over", refrozenAt("2026-06-02T00:00:00Z"), "2026-06-04T00:00:00Z",
       "PASS", "pass", "", "", ""},
  };

  // Each reader of the final soak report's rule, where its answer (or its freeze's record) gives
  // the report's word, and the audit whose findings the final sequence lists.
  auto named = [](const jsonx::Value& v, const std::string& key, const std::string& value) {
    const jsonx::Value* requirements = v.find("requirements");
    if (!requirements) return std::string("(no requirements)");
    for (const jsonx::Value& q : requirements->items())
      if (q.getString(key) == value) return q.getString("status");
    return std::string("(none)");
  };
  struct Reader {
    std::vector<std::string> words;
    std::function<std::string(const jsonx::Value&)> word;
    std::string record;  // a freeze's JSON record under its --output; "" for an answer
  };
  auto finalAudit = [&](const jsonx::Value& v) { return named(v, "name", "final soak report PASS"); };
  auto objective = [&](const jsonx::Value& v) { return named(v, "id", "08_soak_24h_aj"); };
  auto soakFinal = [&](const jsonx::Value& v) { return named(v, "name", "24h A-J soak final PASS"); };
  const std::vector<Reader> readers = {
      {{"era22", "soak-final-audit"}, finalAudit, ""},
      {{"era22", "objective-audit"}, objective, ""},
      {{"era22", "closeout-audit"}, soakFinal, ""},
      {{"recovery", "partial-failure-evidence"}, soakFinal, ""},
      {{"era22", "soak-final-audit-freeze"}, finalAudit, "SOAK_FINAL_AUDIT.json"},
      {{"era22", "objective-freeze"}, objective, "ERA22_OBJECTIVE_AUDIT.json"},
      {{"era22", "closeout-audit-freeze"}, soakFinal, "ERA22_CLOSEOUT_AUDIT.json"},
      {{"recovery", "partial-failure-evidence-freeze"}, soakFinal, "PARTIAL_FAILURE_EVIDENCE.json"},
  };
  // The readers of the soak's status word, and the freezes of each with its JSON record.
  struct StatusReader {
    std::vector<std::string> words;
    std::string record;
  };
  const std::vector<StatusReader> statusReaders = {
      {{"era22", "soak-status"}, ""},
      {{"era22", "soak-status-freeze"}, "ERA22_SOAK_STATUS.json"},
      {{"era22", "final-collection-plan"}, ""},
      {{"era22", "final-collection-freeze"}, "ERA22_FINAL_COLLECTION_PLAN.json"},
      {{"era22", "post-soak-manifest"}, ""},
      {{"era22", "post-soak-freeze"}, "ERA22_POST_SOAK_MANIFEST.json"},
      {{"era22", "final-sequence"}, ""},
      {{"era22", "final-sequence-freeze"}, "ERA22_FINAL_SEQUENCE.json"},
      {{"era22", "final-readiness-freeze"}, "ERA22_FINAL_READINESS.json"},
  };
  auto findingsOf = [](const jsonx::Value& v) { return testsupport::stringsOf(v.find("findings")); };
  const std::string eligible = "ELIGIBLE_FOR_FINAL_VERIFICATION";
  for (const Forged& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    ASSERT_NO_FATAL_FAILURE(c.build(t));
    int folders = 0;
    // A reader's answer, or with a record the freeze's record (its answer then left aside).
    // (withNow false: at the clock, as a reader that takes no --now answers.)
    auto ask = [&](std::vector<std::string> words, bool json, const std::string& record = "", bool withNow = true) {
      words.insert(words.end(), {"--root", t.root()});
      if (!c.now.empty() && withNow) words.insert(words.end(), {"--now", c.now});
      std::string out;
      if (!record.empty()) {
        out = t.at("deploy-logs/frozen-" + std::to_string(++folders));
        words.insert(words.end(), {"--output", out});
      }
      if (json) words.push_back("--json");
      auto r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
      if (!record.empty()) {
        EXPECT_EQ(r.code, 0) << words[1] << "\n" << r.out << r.err;
        r.out = testsupport::readAll(platform::join(out, record));
      }
      return r;
    };
    const bool honestTree = c.finding.empty();
    const bool blockedTree = c.status == blocked;
    const bool noDueTime = blockedTree || c.status == "MISSING_START_EVIDENCE";
    const std::string statusFinding = c.statusFinding.empty() ? c.finding : c.statusFinding;

    auto r = ask({"era22", "soak-status"}, true);
    EXPECT_EQ(r.code, honestTree ? 0 : 1) << r.out << r.err;
    const jsonx::Value status = parsed(r.out);
    r = ask({"era22", "soak-status"}, false);
    // A soak no start is counted from has no due time in the text a script reads either.
    EXPECT_EQ(holds(r.out, "\nearliest_completion_utc: \n"), noDueTime) << r.out;

    // Every reader of the status: its word, its finding, no due time where no start is counted;
    // a plan is ready only where the status passes.
    for (const StatusReader& reader : statusReaders) {
      SCOPED_TRACE(reader.words[1]);
      std::vector<std::string> words = reader.words;
      if (words[1] == "final-readiness-freeze") words.insert(words.end(), {"--final-dir", kFinal1});
      const std::string text = ask(words, true, reader.record).out;
      const jsonx::Value v = parsed(text);
      const std::string word = v.getString("status");
      if (reader.words[1].rfind("post-soak", 0) == 0) {
        // The run sheet's own words for a soak that is over or runs; the soak's word otherwise.
        const bool over = c.status == "PASS" || c.status == eligible;
        EXPECT_EQ(word, over ? "READY_FOR_POST_SOAK_EXECUTION" : c.status == "RUNNING" ? "LOCKED_UNTIL_24H" : c.status);
        EXPECT_EQ(v.find("ready_for_execution")->asBool(), over);
      } else {
        EXPECT_EQ(v.find("soak_status") ? v.getString("soak_status") : word, c.status) << text;
      }
      EXPECT_TRUE(holds(text, statusFinding)) << statusFinding << "\n" << text;
      if (reader.words[1].rfind("final-collection", 0) == 0) {
        EXPECT_EQ(word == "FINAL_SOAK_ALREADY_PASS", honestTree) << word;
        EXPECT_EQ(v.find("ready_for_final_collection")->asBool(), c.status == "PASS" || c.status == eligible);
      }
      if (reader.words[1].rfind("final-sequence", 0) == 0) {
        EXPECT_EQ(v.getString("final_soak_status"), honestTree ? "PASS" : "PENDING") << text;
        EXPECT_TRUE(holds(text, c.finding)) << text;
      }
      if (reader.words[1] == "final-readiness-freeze") {
        EXPECT_EQ(word == "POST_SOAK_EVIDENCE_READY", honestTree) << word;
        EXPECT_TRUE(holds(text, c.finding)) << text;
      }
      if (blockedTree && reader.words[1] != "final-sequence" && reader.words[1] != "final-sequence-freeze") {
        EXPECT_EQ(word, blocked) << text;
      }
      if (v.find("remaining_seconds") && reader.words[1].rfind("final-sequence", 0) != 0) {
        EXPECT_EQ(v.find("earliest_completion_utc") == nullptr, noDueTime) << text;
      }
    }

    // Every reader of the final report's rule: its word and the finding, in JSON and in text.
    std::vector<std::string> audited = findingsOf(status);
    for (const Reader& reader : readers) {
      SCOPED_TRACE(reader.words[1]);
      r = ask(reader.words, true, reader.record);
      const jsonx::Value v = parsed(r.out);
      EXPECT_EQ(reader.word(v), c.word) << r.out << r.err;
      EXPECT_TRUE(holds(r.out, c.finding)) << c.finding << "\n" << r.out;
      if (reader.words[1] == "soak-final-audit" || reader.words[1] == "closeout-audit" ||
          reader.words[1] == "partial-failure-evidence")
        for (const std::string& f : findingsOf(v)) audited.push_back(f);
      if (honestTree || !reader.record.empty()) continue;
      // The text answer names it too.
      r = ask(reader.words, false);
      EXPECT_TRUE(holds(r.out, ": " + c.word + ": ")) << r.out;
      EXPECT_TRUE(holds(r.out, c.finding)) << r.out;
    }
    // The final sequence lists each finding of the audits it reads (the status, the soak final,
    // partial-failure and closeout audits) once, dropping none: the final report's one finding,
    // which the closeout and partial-failure audits both give, is said once.
    const std::vector<std::string> listed = findingsOf(parsed(ask({"era22", "final-sequence"}, true).out));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
    // (Judged by the clock, a finding names the second each run read it at: compared only at a
    // time given.)
    if (!c.now.empty()) {
      EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
                std::set<std::string>(audited.begin(), audited.end()));
    }

    // The drill's freeze, beside a preflight of the soak's counted run: refused on a final report
    // that does not count, naming it.
    const std::string runID = status.find("run_id") ? status.getString("run_id") : "soak-1";
    t.report("deploy-logs/era22-partial-failure-preflight-1/PARTIAL_FAILURE_PREFLIGHT_REPORT.md",
             {"status: PARTIAL_FAILURE_PREFLIGHT_READY", "run_id: " + runID, "execution_gate: POST_SOAK_ONLY",
              "source_copied_to_runtime_nodes: false"});
    r = ask({"recovery", "partial-failure-freeze", "--output", t.at("deploy-logs/era22-partial-failure-recovery-1"),
             "--target-node-id", "node-e", "--spare-node-id", "node-f", "--expected-runtime-sha", "abc"},
            false);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_FALSE(holds(r.err, "partial failure preflight READY is required")) << r.err;
    EXPECT_EQ(holds(r.err, "partial failure freeze failed: 24h A-J soak final PASS is required: " + c.word + ": " +
                               c.finding),
              !honestTree)
        << r.err;
    EXPECT_FALSE(platform::exists(t.at("deploy-logs/era22-partial-failure-recovery-1/PARTIAL_FAILURE_RECOVERY_REPORT.md")));

    // The operator flow, its UX gate freeze and its local page (each builds the flow and shows its
    // soak step; none takes --now), over the prior gates laid out so that the two freezes write:
    // the soak step and the steps that follow it pass only where the final soak audit at the
    // clock passes the final report; where it does not, the soak runs (or, with no start report,
    // is missing) and the flow says the audit's word and finding.
    era22ux::fixture::writePriorGates(t);
    const std::string clockWord = finalAudit(parsed(ask({"era22", "soak-final-audit"}, true, "", false).out));
    if (c.word != "frozen_ahead" || c.now.empty()) {
      EXPECT_EQ(clockWord, c.word);
    }
    const bool counts = clockWord == "pass";
    const std::string flowWord = counts ? "pass" : c.status == "MISSING_START_EVIDENCE" ? "missing" : "running";
    const std::string soakFinding = "24h soak A-J: " + clockWord + ": " + (clockWord == c.word ? c.finding : "");
    struct FlowReader {
      std::vector<std::string> words;
      std::string record;
    };
    const std::vector<FlowReader> flowReaders = {
        {{"era22", "flow"}, ""},
        {{"era22", "ux-freeze"}, "ERA22_OPERATOR_FLOW.json"},
        {{"era22", "ui-bundle"}, "era22-flow.json"},
    };
    for (const FlowReader& reader : flowReaders) {
      SCOPED_TRACE(reader.words[1]);
      const std::string text = ask(reader.words, reader.record.empty(), reader.record, false).out;
      const jsonx::Value v = parsed(text);
      auto statusOf = [&](const std::string& id) {
        for (const jsonx::Value& s : v.find("steps")->items())
          if (s.getString("id") == id) return s.getString("status");
        return std::string("(none)");
      };
      for (const char* id : {"soak_24h_aj", "final_sequence", "final_collection_plan", "final_readiness",
                             "post_soak_manifest"})
        EXPECT_EQ(statusOf(id), flowWord) << id << "\n" << text;
      const std::vector<std::string> said = findingsOf(v);
      EXPECT_EQ(std::any_of(said.begin(), said.end(),
                            [&](const std::string& f) { return f.rfind(soakFinding, 0) == 0; }),
                !counts)
          << soakFinding << "\n" << text;
    }
    r = ask({"era22", "flow"}, false, "", false);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(holds(r.out, "\nstep: soak_24h_aj status=" + flowWord + " ")) << r.out;
    EXPECT_EQ(holds(r.out, " finding=" + soakFinding), !counts) << r.out;

    // The final report's writer writes none for a start that does not stand.
    if (c.writer.empty()) continue;
    const std::string again = "deploy-logs/era22-soak-aj-final-20260605T000000Z";
    writeCollected(t, again);
    r = ask({"era22", "soak-final-freeze", "--output", t.at(again)}, false);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(holds(r.err, "era22 soak-final-freeze failed: " + c.writer)) << r.err;
    EXPECT_FALSE(platform::exists(t.at(again + "/SOAK_AJ_FINAL_REPORT.md")));
  }
}

// A start report whose start_utc is no time is refused naming the report and what to write.
TEST(Era22SoakRuns, AStartTimeThatIsNoTimeIsRefusedSayingWhatToWrite) {
  struct Case {
    std::string value;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"20261217T083000Z", "\"20261217T083000Z\" is a folder stamp, not a time; write it as 2026-12-17T08:30:00Z"},
      {"2026-12-17T08:30:00", "\"2026-12-17T08:30:00\" has no zone; write it with one, as 2026-12-17T08:30:00Z"},
      {"2026-12-17", "\"2026-12-17\" is a date with no time of day; write an RFC 3339 time"},
  };
  for (const Case& c : cases) {
    EraEvidence t;
    writeStart(t, kStart1, "soak-1", c.value);
    const std::string refusal =
        "parse start_utc \"" + c.value + "\" in " + t.at(kStart1) + ": " + c.why;
    for (const char* verb : {"soak-status", "soak-final-audit", "final-sequence"}) {
      auto r = run({verb, "--root", t.root()});
      EXPECT_EQ(r.code, 1) << verb;
      EXPECT_EQ(r.err.rfind(std::string("era22 ") + verb + " failed: " + refusal, 0), 0u) << r.err;
    }
  }
}


// Two soaks, each started with its manifest: soak-1 two days before the time asked at and the
// restart soak-2 two hours before it. With soak-1's start report touched after soak-2's, the
// newest by file time says the earlier start: the soak status, the plans and their freezes
// answer from the soak's one judgement, not ready, timed from the latest start (22 hours left)
// and naming the disagreement in text and JSON. Left untouched, the same tree is a soak two
// hours in.
TEST(Era22SoakRuns, ATouchedRestartReadiesNothing) {
  const std::string now = "2026-06-03T02:00:00Z";
  const std::string disagree = "the soak start reports disagree: " + std::string(kStart1) + ", the newest by file time";
  struct Verb {
    std::string verb;
    std::string key;        // the answer's word in its JSON
    std::string touched;    // the word with soak-1's start touched
    std::string untouched;  // and without
    std::string ready;      // the plan's readiness flag; "" for none
    std::string report;     // a freeze's report; "" for an answer
  };
  const std::string blocked = "BLOCKED_BY_START_EVIDENCE";
  const std::vector<Verb> verbs = {
      {"soak-status", "status", blocked, "RUNNING", "", ""},
      {"final-collection-plan", "status", blocked, "WAITING_FOR_24H", "ready_for_final_collection", ""},
      {"post-soak-manifest", "status", blocked, "LOCKED_UNTIL_24H", "ready_for_execution", ""},
      {"final-sequence", "soak_status", blocked, "RUNNING", "", ""},
      {"soak-status-freeze", "status", blocked, "RUNNING", "", "ERA22_SOAK_STATUS_REPORT.md"},
      {"final-collection-freeze", "status", blocked, "WAITING_FOR_24H", "", "ERA22_FINAL_COLLECTION_PLAN.md"},
      {"post-soak-freeze", "status", blocked, "LOCKED_UNTIL_24H", "", "ERA22_POST_SOAK_MANIFEST.md"},
      {"final-readiness-freeze", "status", blocked, "WAITING_FOR_24H", "", "ERA22_FINAL_READINESS_REPORT.md"},
      {"final-sequence-freeze", "status", "PENDING", "RUNNING", "", "ERA22_FINAL_SEQUENCE_REPORT.md"},
  };
  for (const bool touched : {true, false}) {
    SCOPED_TRACE(touched ? "soak-1 touched" : "untouched");
    EraEvidence t;
    writeStart(t, kStart1, "soak-1", "2026-06-01T00:00:00Z", kLongAgo);
    writeStart(t, kStart2, "soak-2", "2026-06-03T00:00:00Z", kLongAgo + 100);
    if (touched) testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
    int folder = 0;
    for (const Verb& v : verbs) {
      SCOPED_TRACE(v.verb);
      const std::string word = touched ? v.touched : v.untouched;
      std::vector<std::string> args = {v.verb, "--root", t.root(), "--now", now};
      if (v.report.empty()) {
        auto r = run(args);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(holds(r.out, "\n" + v.key + ": " + word + "\n")) << r.out;
        EXPECT_TRUE(holds(r.out, "\nremaining_seconds: 79200\n")) << r.out;
        EXPECT_EQ(holds(r.out, "\nfinding: " + disagree), touched) << r.out;
        args.push_back("--json");
        r = run(args);
        const jsonx::Value answer = parsed(r.out);
        EXPECT_EQ(answer.getString(v.key), word) << r.out;
        EXPECT_EQ(answer.find("remaining_seconds")->asInt(), 79200) << r.out;
        if (!v.ready.empty()) {
          EXPECT_FALSE(answer.find(v.ready)->asBool()) << r.out;
        }
        EXPECT_EQ(holds(r.out, "\"" + disagree), touched) << r.out;
        continue;
      }
      const std::string out = t.at("deploy-logs/frozen-" + std::to_string(++folder));
      args.insert(args.end(), {"--output", out});
      if (v.verb != "soak-status-freeze" && v.verb != "final-sequence-freeze")
        args.insert(args.end(), {"--final-dir", "deploy-logs/era22-soak-aj-final-1"});
      auto r = run(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(holds(r.out, "status: " + word + "\n")) << r.out;
      const std::string report = testsupport::readAll(platform::join(out, v.report));
      EXPECT_TRUE(holds(report, "remaining_seconds: 79200\n")) << report;
      EXPECT_EQ(holds(report, disagree), touched) << report;
      if (v.verb == "final-sequence-freeze") {
        EXPECT_TRUE(holds(report, "soak_status: " + (touched ? blocked : std::string("RUNNING")))) << report;
      }
    }
  }
}

// A start report under the root that no reader can read, or that gives no time, says nothing of
// which start is the latest: with the earlier soak's start touched to the newest (its final
// report frozen and passing), every reader stops at the restart's report, naming it and what to
// write, and passes nothing.
TEST(Era22SoakRuns, AStartReportNoReaderCanReadStopsEveryReader) {
  struct Form {
    std::string line;
    std::string toWrite;
  };
  const std::vector<Form> forms = {
      {"start_utc: 2026-06-03 00:00:00+00:00", "write it with a T, as 2026-06-03T00:00:00+00:00"},
      {"start_utc: 2026-06-03T00:00:00", "has no zone; write it with one, as 2026-06-03T00:00:00Z"},
      {"start_utc: 20260603T000000Z", "is a folder stamp, not a time; write it as 2026-06-03T00:00:00Z"},
      {"START_UTC: 2026-06-03T00:00:00Z", "write it on a line of its own as start_utc: 2026-06-03T00:00:00Z"},
      {"- start_utc: 2026-06-03T00:00:00Z", "write it on a line of its own as start_utc: 2026-06-03T00:00:00Z"},
      {"**start_utc:** 2026-06-03T00:00:00Z", "write it on a line of its own as start_utc: 2026-06-03T00:00:00Z"},
      {"started: yes", "write the soak's start on a line of its own as start_utc: <time>"},
  };
  const std::string now = "2026-06-03T02:00:00Z";
  const std::string named =
      "soak start report " + std::string(kStart2) + " (not the newest, " + kStart1 + ") gives no start that can be read";
  // The readers that refuse, and those whose final soak report requirement says so.
  const std::vector<std::vector<std::string>> refusing = {
      {"era22", "soak-status"},           {"era22", "soak-final-audit"},   {"era22", "final-sequence"},
      {"era22", "final-collection-plan"}, {"era22", "post-soak-manifest"}, {"era22", "soak-status-freeze"},
  };
  const std::vector<std::vector<std::string>> judging = {
      {"era22", "objective-audit"}, {"era22", "closeout-audit"}, {"recovery", "partial-failure-evidence"}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.line);
    EraEvidence t;
    writeStart(t, kStart1, "soak-1", "2026-06-01T00:00:00Z", kLongAgo);
    writeCollected(t, kFinal1);
    ASSERT_EQ(run({"soak-final-freeze", "--root", t.root(), "--output", t.at(kFinal1), "--now", "2026-06-02T01:00:00Z"})
                  .code,
              0);
    t.report(kStart2, {"status: STARTED", "run_id: soak-2", f.line}, kLongAgo + 100);
    testsupport::setMtime(t.at(kStart1), kLongAgo + 200);
    for (std::vector<std::string> words : refusing) {
      SCOPED_TRACE(words[1]);
      words.insert(words.end(), {"--root", t.root(), "--now", now});
      if (words[1] == "soak-status-freeze") words.insert(words.end(), {"--output", t.at("deploy-logs/status-1")});
      const auto r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.err.rfind(words[0] + " " + words[1] + " failed: " + named, 0), 0u) << r.err;
      EXPECT_TRUE(holds(r.err, f.toWrite)) << r.err;
    }
    EXPECT_FALSE(platform::exists(t.at("deploy-logs/status-1")));
    for (std::vector<std::string> words : judging) {
      SCOPED_TRACE(words[1]);
      words.insert(words.end(), {"--root", t.root(), "--now", now});
      const auto r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_TRUE(holds(r.out, ": soak_start_unreadable: final report " + std::string(kFinal1) +
                                   "/SOAK_AJ_FINAL_REPORT.md cannot be tied to a soak start: " + named))
          << r.out;
      EXPECT_TRUE(holds(r.out, f.toWrite)) << r.out;
    }
  }
}

// A soak two hours in, its final report frozen with --now at its due time: each record and answer
// judged at that time writes it (the time given, the clock and how far ahead of it: a rehearsal);
// judged by the clock, none does.
TEST(Era22SoakRuns, ARecordJudgedAtAGivenTimeNamesIt) {
  EraEvidence t;
  const std::int64_t started = timeutil::now().unixSeconds - 7200;
  writeStart(t, kStart1, "soak-1", timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(started)));
  const std::string due = timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(started + 86400));
  const std::string finalDir = "deploy-logs/era22-soak-aj-final-1";
  writeCollected(t, finalDir);
  // The lines that say when it was judged, with the distance from the clock read between them.
  auto judgedAhead = [&](const std::string& text, const std::string& where) {
    EXPECT_TRUE(holds(text, "now_given: " + due + "\n")) << where << "\n" << text;
    EXPECT_TRUE(holds(text, "rehearsal: true\n")) << where << "\n" << text;
    const std::size_t at = text.find("now_given_ahead_seconds: ");
    ASSERT_NE(at, std::string::npos) << where << "\n" << text;
    const std::int64_t ahead = std::stoll(text.substr(at + 25));
    EXPECT_GT(ahead, 79200 - 600) << where;
    EXPECT_LE(ahead, 79200) << where;
  };
  struct Asked {
    std::vector<std::string> words;
    std::vector<std::string> files;  // what it writes under its output folder; none: an answer
    bool underRoot = true;           // it takes --root
  };
  // The preflight of the drill, frozen at the time given (its words as the guide gives them).
  auto preflightFreeze = [&](const std::string& output) {
    return std::vector<std::string>{
        "recovery", "partial-failure-preflight-freeze", "--output", output, "--run-id", "soak-1",
        "--soak-start-utc", timeutil::formatRFC3339UTC(timeutil::Time::fromUnix(started)),
        "--earliest-completion-utc", due, "--gate10-closeout", "g", "--fleet-evidence", "f", "--mtls-evidence", "m",
        "--target-node-id", "node-e", "--spare-node-id", "node-f", "--expected-runtime-sha", "abc", "--nodes",
        "node-a,node-e,node-f", "--soak-running"};
  };
  const std::vector<Asked> asked = {
      {{"era22", "soak-final-freeze", "--output", t.at(finalDir)}, {"SOAK_AJ_FINAL_REPORT.md"}},
      {{"era22", "soak-status"}, {}},
      {{"era22", "objective-audit"}, {}},
      {{"era22", "objective-freeze", "--output", t.at("deploy-logs/era22-objective-audit-1")},
       {"ERA22_OBJECTIVE_AUDIT_REPORT.md", "ERA22_OBJECTIVE_AUDIT.json"}},
      {{"era22", "closeout-audit-freeze", "--output", t.at("deploy-logs/era22-closeout-audit-1")},
       {"ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md", "ERA22_CLOSEOUT_AUDIT.json"}},
      {{"era22", "soak-final-audit-freeze", "--output", t.at("deploy-logs/era22-soak-final-audit-1")},
       {"SOAK_FINAL_AUDIT_REPORT.md", "SOAK_FINAL_AUDIT.json"}},
      {{"era22", "post-soak-freeze", "--output", t.at("deploy-logs/era22-post-soak-manifest-1")},
       {"ERA22_POST_SOAK_MANIFEST.md", "ERA22_POST_SOAK_MANIFEST.json"}},
      {{"era22", "final-readiness-freeze", "--output", t.at("deploy-logs/era22-final-readiness-1")},
       {"ERA22_FINAL_READINESS_REPORT.md", "ERA22_FINAL_READINESS.json"}},
      {{"recovery", "partial-failure-evidence-freeze", "--output", t.at("deploy-logs/era22-pf-evidence-1")},
       {"PARTIAL_FAILURE_EVIDENCE_REPORT.md", "PARTIAL_FAILURE_EVIDENCE.json"}},
      {{"era22", "soak-status-freeze", "--output", t.at("deploy-logs/era22-soak-status-check-1")},
       {"ERA22_SOAK_STATUS_REPORT.md", "ERA22_SOAK_STATUS.json"}},
      {{"era22", "final-collection-freeze", "--output", t.at("deploy-logs/era22-final-collection-plan-1")},
       {"ERA22_FINAL_COLLECTION_PLAN.md", "ERA22_FINAL_COLLECTION_PLAN.json"}},
      {{"era22", "final-sequence-freeze", "--output", t.at("deploy-logs/era22-final-sequence-1")},
       {"ERA22_FINAL_SEQUENCE_REPORT.md", "ERA22_FINAL_SEQUENCE.json"}},
      // The time stamps their connection logs only: their reports and records say it was given.
      {{"era22", "final-hash-freeze", "--output", t.at("deploy-logs/era22-final-hash-audit-final-1"), "--dir",
        finalDir},
       {"ERA22_FINAL_HASH_AUDIT_REPORT.md", "ERA22_FINAL_HASH_AUDIT.json"}},
      {preflightFreeze(t.at("deploy-logs/era22-partial-failure-preflight-1")),
       {"PARTIAL_FAILURE_PREFLIGHT_REPORT.md", "PARTIAL_FAILURE_PREFLIGHT.json"},
       false},
  };
  for (const Asked& a : asked) {
    SCOPED_TRACE(a.words[1]);
    std::vector<std::string> words = a.words;
    if (a.underRoot) words.insert(words.end(), {"--root", t.root()});
    words.insert(words.end(), {"--now", due});
    auto r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
    ASSERT_TRUE(r.err.empty()) << r.err;
    judgedAhead(r.out, "text answer");
    words.push_back("--json");
    if (a.files.empty()) {
      r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
      const jsonx::Value v = parsed(r.out);
      EXPECT_EQ(v.getString("now_given"), due) << r.out;
      EXPECT_TRUE(v.find("rehearsal") && v.find("rehearsal")->asBool()) << r.out;
      continue;
    }
    const std::string out = a.words[3];
    for (const std::string& file : a.files) {
      const std::string text = testsupport::readAll(platform::join(out, file));
      if (file.size() > 5 && file.substr(file.size() - 5) == ".json") {
        const jsonx::Value v = parsed(text);
        EXPECT_EQ(v.getString("now_given"), due) << file;
        EXPECT_TRUE(v.find("rehearsal") && v.find("rehearsal")->asBool()) << file;
      } else {
        judgedAhead(text, file);
      }
    }
  }
  // By the clock: no time was given, none is written.
  auto r = run({"objective-freeze", "--root", t.root(), "--output", t.at("deploy-logs/era22-objective-audit-2")});
  EXPECT_FALSE(holds(r.out, "now_given")) << r.out;
  EXPECT_FALSE(holds(testsupport::readAll(t.at("deploy-logs/era22-objective-audit-2/ERA22_OBJECTIVE_AUDIT_REPORT.md")),
                     "now_given"));
  r = run({"final-hash-freeze", "--root", t.root(), "--output", t.at("deploy-logs/era22-final-hash-audit-final-2"),
           "--dir", finalDir});
  EXPECT_FALSE(holds(r.out, "now_given")) << r.out;
  for (const char* file : {"ERA22_FINAL_HASH_AUDIT_REPORT.md", "ERA22_FINAL_HASH_AUDIT.json"})
    EXPECT_FALSE(holds(testsupport::readAll(t.at(std::string("deploy-logs/era22-final-hash-audit-final-2/") + file)),
                       "now_given"))
        << file;
  r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"),
                                preflightFreeze(t.at("deploy-logs/era22-partial-failure-preflight-2")));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(holds(r.out, "now_given")) << r.out;
  for (const char* file : {"PARTIAL_FAILURE_PREFLIGHT_REPORT.md", "PARTIAL_FAILURE_PREFLIGHT.json"})
    EXPECT_FALSE(holds(testsupport::readAll(t.at(std::string("deploy-logs/era22-partial-failure-preflight-2/") + file)),
                       "now_given"))
        << file;
}

// The final soak report is judged by one rule in every reader: its lines exactly as written,
// letter case too. A report whose status line is in other letters, listed in its manifest, passes
// in none of them, and each says the line is there in other letters, not that it lacks it.
TEST(Era22SoakRuns, EveryReaderReadsTheFinalReportAlike) {
  EraEvidence t;
  writeStart(t, kStart1, "soak-1", "2026-06-01T00:00:00Z", kLongAgo);
  writeCollected(t, kFinal1);
  ASSERT_EQ(
      run({"soak-final-freeze", "--root", t.root(), "--output", t.at(kFinal1), "--now", "2026-06-02T01:00:00Z"}).code,
      0);
  const std::string finalReport = std::string(kFinal1) + "/SOAK_AJ_FINAL_REPORT.md";
  std::string text = testsupport::readAll(t.at(finalReport));
  text.replace(text.find("status: PASS"), 12, "Status: PASS");
  t.file(finalReport, text, 0, EraEvidence::Listing::Listed);
  const std::string named =
      finalReport + " has \"Status: PASS\" in other letters than \"status: PASS\": write it as shown, letter case too";
  struct Reader {
    std::vector<std::string> words;
    std::string shown;  // where the text answer shows the final report's word
  };
  const std::vector<Reader> readers = {
      {{"era22", "soak-status"},
       "finding: final A-J soak report exists but is missing required evidence \"status: PASS\": " + named},
      {{"era22", "soak-final-audit"}, "requirement: final soak report PASS status=incomplete\n"},
      {{"era22", "objective-audit"}, "finding: " + named},
      {{"era22", "closeout-audit"}, "requirement: 24h A-J soak final PASS status=incomplete\n"},
      {{"recovery", "partial-failure-evidence"}, "requirement: 24h A-J soak final PASS status=incomplete\n"},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.words[1]);
    std::vector<std::string> words = reader.words;
    words.insert(words.end(), {"--root", t.root(), "--now", "2026-06-02T02:00:00Z"});
    const auto r = testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(holds(r.out, reader.shown)) << r.out;
    EXPECT_FALSE(holds(r.out, "lacks \"status: PASS\"")) << r.out;
  }
}

// The start block run twice: the partial-failure preflight frozen for the first run, the soak
// counted from the second. The preflight's run-id check is one finding, carried by every reader
// of the soak's evidence: the soak's answers warn of it, the drill's freeze refuses it, the
// partial-failure, closeout and objective audits (and their freezes) hold it open, naming it, and
// the final sequence is not complete. The preflight of the soak's own run passes in all of them.
TEST(Era22SoakRuns, APreflightOfAnotherRunIsOneFindingInEveryReader) {
  namespace era22 = testsupport::era22;
  const std::string now = "2026-06-03T00:00:00Z";
  const std::string preflightDir = "deploy-logs/era22-partial-failure-preflight-20260601T010000Z";
  const std::string finding = "the partial-failure preflight " + preflightDir +
                              "/PARTIAL_FAILURE_PREFLIGHT_REPORT.md names run_id soak-aj-6, not the soak's run_id "
                              "soak-aj-7: freeze the preflight again for this soak";
  auto requirement = [](const jsonx::Value& v, const std::string& key, const std::string& value) {
    if (const jsonx::Value* list = v.find("requirements"))
      for (const jsonx::Value& q : list->items())
        if (q.getString(key) == value) return q.getString("status");
    return std::string("(none)");
  };
  for (const char* runID : {"soak-aj-6", "soak-aj-7"}) {
    const std::string preflightRun = runID;
    SCOPED_TRACE(preflightRun);
    const bool other = preflightRun == "soak-aj-6";
    EraEvidence t;
    // The first start (soak-aj-6), then the one the soak is counted from (soak-aj-7) with all the
    // evidence of its close; the preflight frozen for the run given.
    writeStart(t, "deploy-logs/era22-soak-aj-start-20260531T230000Z/ERA22_SOAK_AJ_START_REPORT.md", "soak-aj-6",
               "2026-05-31T23:00:00Z", kLongAgo);
    era22::writeCloseoutInputs(t);
    era22::write(t, era22::closeoutReport());
    era22::write(t, era22::finalHashAudit());
    auto r = testsupport::runTavrinctl(
        testsupport::firstOfTestAsProgram("tavrinctl"),
        {"recovery", "partial-failure-preflight-freeze", "--output", t.at(preflightDir), "--run-id", preflightRun,
         "--soak-start-utc", "2026-05-31T23:00:00Z", "--earliest-completion-utc", "2026-06-01T23:00:00Z",
         "--gate10-closeout", "g", "--fleet-evidence", "f", "--mtls-evidence", "m", "--target-node-id", "node-e",
         "--spare-node-id", "node-f", "--expected-runtime-sha", "abc", "--nodes", "node-a,node-e,node-f",
         "--soak-running"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto ask = [&](std::vector<std::string> words) {
      words.insert(words.end(), {"--root", t.root(), "--now", now});
      return testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), words);
    };

    // The soak's answers: a warning, in the text and in each freeze's record.
    struct Warned {
      std::vector<std::string> words;
      std::string record;  // a freeze's JSON record; "" for an answer
    };
    const std::vector<Warned> warned = {
        {{"era22", "soak-status"}, ""},
        {{"era22", "final-sequence"}, ""},
        {{"era22", "soak-status-freeze", "--output", t.at("deploy-logs/era22-soak-status-check-1")},
         "deploy-logs/era22-soak-status-check-1/ERA22_SOAK_STATUS.json"},
        {{"era22", "final-sequence-freeze", "--output", t.at("deploy-logs/era22-final-sequence-1")},
         "deploy-logs/era22-final-sequence-1/ERA22_FINAL_SEQUENCE.json"},
        {{"era22", "final-readiness-freeze", "--final-dir", "deploy-logs/era22-soak-aj-final-20260601T000000Z",
          "--output", t.at("deploy-logs/era22-final-readiness-1")},
         "deploy-logs/era22-final-readiness-1/ERA22_FINAL_READINESS.json"},
    };
    for (const Warned& w : warned) {
      SCOPED_TRACE(w.words[1]);
      r = ask(w.words);
      EXPECT_EQ(holds(r.out, "\nwarning: " + finding + "\n"), other) << r.out << r.err;
      if (w.record.empty()) continue;
      const std::vector<std::string> warnings =
          testsupport::stringsOf(parsed(testsupport::readAll(t.at(w.record))).find("warnings"));
      EXPECT_EQ(std::count(warnings.begin(), warnings.end(), finding), other ? 1 : 0) << w.record;
    }
    // The drill's freeze: refused, naming it.
    r = ask({"recovery", "partial-failure-freeze", "--output", t.at("deploy-logs/era22-partial-failure-recovery-2"),
             "--target-node-id", "node-e", "--spare-node-id", "node-f", "--expected-runtime-sha", "abc"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(holds(r.err, "partial failure freeze failed: partial failure preflight READY is required: "
                           "other_soak: " + finding),
              other)
        << r.err;
    EXPECT_EQ(holds(r.err, "partial failure preflight READY is required"), other) << r.err;

    // The audits: the requirement that reads the drill's evidence is open with the finding.
    struct Audit {
      std::vector<std::string> words;
      std::string key, value;  // the requirement that carries it
      std::string record;      // a freeze's JSON record; "" for an answer
    };
    const std::vector<Audit> audits = {
        {{"recovery", "partial-failure-evidence"}, "name", "partial failure preflight READY", ""},
        {{"recovery", "partial-failure-evidence"}, "name", "partial failure recovery report PASS", ""},
        {{"era22", "closeout-audit"}, "name", "partial failure recovery evidence PASS", ""},
        {{"era22", "objective-audit"}, "id", "09_partial_failure_recovery", ""},
        {{"recovery", "partial-failure-evidence-freeze", "--output", t.at("deploy-logs/era22-pf-evidence-1")},
         "name", "partial failure recovery report PASS", "deploy-logs/era22-pf-evidence-1/PARTIAL_FAILURE_EVIDENCE.json"},
        {{"era22", "closeout-audit-freeze", "--output", t.at("deploy-logs/era22-closeout-audit-1")}, "name",
         "partial failure recovery evidence PASS", "deploy-logs/era22-closeout-audit-1/ERA22_CLOSEOUT_AUDIT.json"},
        {{"era22", "objective-freeze", "--output", t.at("deploy-logs/era22-objective-audit-final-1")}, "id",
         "09_partial_failure_recovery", "deploy-logs/era22-objective-audit-final-1/ERA22_OBJECTIVE_AUDIT.json"},
    };
    for (const Audit& a : audits) {
      SCOPED_TRACE(a.words[1] + " " + a.value);
      std::vector<std::string> words = a.words;
      if (a.record.empty()) words.push_back("--json");
      r = ask(words);
      const std::string text = a.record.empty() ? r.out : testsupport::readAll(t.at(a.record));
      const jsonx::Value v = parsed(text);
      EXPECT_EQ(requirement(v, a.key, a.value), other ? "other_soak" : "pass") << text << r.err;
      EXPECT_EQ(v.getString("status"), other ? "PENDING" : "PASS") << text;
      EXPECT_EQ(holds(text, finding), other) << text;
      if (!a.record.empty()) continue;
      words.pop_back();
      r = ask(words);
      EXPECT_EQ(r.code, other ? 1 : 0) << r.out;
      EXPECT_EQ(holds(r.out, finding), other) << r.out;
    }
    // The closeout's freeze: refused while its audit holds the drill open.
    r = ask({"era22", "closeout-freeze", "--output", t.at("deploy-logs/era22-closeout-final-1")});
    EXPECT_EQ(r.code, other ? 1 : 0) << r.out << r.err;
    EXPECT_EQ(holds(r.err, "era22 closeout freeze failed: era22 closeout audit is not PASS: 1 open requirements"),
              other)
        << r.err;
    // The final sequence, with the objective frozen above as its final audit.
    r = ask({"era22", "final-sequence"});
    EXPECT_EQ(holds(r.out, "Era22 closeout complete"), !other) << r.out;
  }
}

}  // namespace

// The soak verbs of the era22 family and the two post-soak plans as a black box: the
// 24-hour soak timed from a start report, the final soak freeze over the two collected
// reports, the final audit, and the collection plan and post-soak manifest that follow them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::EraEvidence;
using testsupport::expectVerifies;
using testsupport::parsed;
using testsupport::keysOf;

// Both paths are relative to the evidence root and use forward slashes; t.at() turns them into
// real paths where a verb needs one. The stamp in the final folder's name is not what gets judged:
// the chain test freezes into this 01:00 folder with --now at 00:00:00 and passes.
constexpr const char* kStartRel = "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md";
constexpr const char* kFinalRel = "deploy-logs/era22-soak-aj-final-20260602T010000Z";

// Starts the built binary as a process of its own, so the exit code, stdout and stderr are what an
// operator's shell would see. The words are taken by value, so putting the family name in front
// changes only this copy and leaves a case table's args as they were.
testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "era22");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// The tests here pass or fail on the start_utc line. The default puts the end of the 24 hours at
// 2026-06-02T00:00:00Z, the instant that most --now values below are chosen around.
void writeStart(const EraEvidence& t, const std::string& start = "2026-06-01T00:00:00Z") {
  t.report(kStartRel, {"# Era22 A-J Soak Start", "", "status: STARTED", "run_id: soak-aj-7", "start_utc: " + start});
}

// Lays out the two reports an operator collects before the final freeze. They are written
// unlisted, with no manifest entry, because the freeze itself must add them to SHA256SUMS.txt; the
// audit's sha256=pass for both in the chain test depends on that.
void writeCollected(const EraEvidence& t) {
  t.report(std::string(kFinalRel) + "/FLEET_VERIFY_AJ_REPORT.md",
           {"status: PASS", "nodes_checked: 10", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0",
            "service_enabled_drift: 0"},
           0, EraEvidence::Listing::Unlisted);
  t.report(std::string(kFinalRel) + "/MTLS_MATRIX_AJ_REPORT.md",
           {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10 code 000",
            "mutation POST denial: 10/10 code 405"},
           0, EraEvidence::Listing::Unlisted);
}

// Pins the whole text answer, then the JSON shape on a tree with no start. The start carries a
// zone and a fraction on purpose: 02:00:00.75+02:00 is 00:00:00.75Z, so at noon 43199.25 seconds
// have passed and 43200.75 remain. Both are cut to whole seconds, which is why 43199 and 43200 add
// up to one less than 86400.
TEST(Era22Soak, StatusWithAFixedNow) {
  EraEvidence t;
  writeStart(t, "2026-06-01T02:00:00.75+02:00");
  auto r = run({"soak-status", "--root", t.root(), "--now", "2026-06-01T12:00:00Z"});
  EXPECT_EQ(r.code, 1) << r.err;
  // The JSON keys checked further down include clock_utc and now_given_ahead_seconds, which change
  // with the machine's clock. They are absent from this expected text, so the filter has to stay
  // for an exact comparison to hold.
  EXPECT_EQ(testsupport::withoutClockLines(r.out),
            "Tavrin Era22 A-J Soak Status\nstatus: RUNNING\nrun_id: soak-aj-7\nstart_utc: 2026-06-01T00:00:00Z\n"
            "earliest_completion_utc: 2026-06-02T00:00:00Z\nnow_utc: 2026-06-01T12:00:00Z\n"
            "now_given: 2026-06-01T12:00:00Z\nrehearsal: false\nelapsed_seconds: 43199\n"
            "remaining_seconds: 43200\nfinding: 24h A-J soak is still running\n");
  // The zero instant as --now is no override: the clock's year shows.
  r = run({"soak-status", "--root", t.root(), "--now", "0001-01-01T00:00:00Z", "--json"});
  EXPECT_EQ(parsed(r.out).getString("now_utc").rfind("0001", 0), std::string::npos) << r.out;
  // Judged by the real clock, so this word needs a clock past the soak's due time on 2026-06-02.
  EXPECT_EQ(parsed(r.out).getString("status"), "ELIGIBLE_FOR_FINAL_VERIFICATION");

  EraEvidence empty;
  r = run({"soak-status", "--root", empty.root(), "--now", "2026-06-02T00:00:00Z", "--json"});
  EXPECT_EQ(r.code, 1);
  // Order counts as well as presence. With no start report there is no run_id, start_utc or
  // earliest_completion_utc key at all, rather than keys with empty values.
  EXPECT_EQ(keysOf(parsed(r.out)), (std::vector<std::string>{"status", "now_utc", "now_given", "clock_utc",
                                                             "now_given_ahead_seconds", "rehearsal",
                                                             "elapsed_seconds", "remaining_seconds",
                                                             "final_report_required", "findings"}));
  // A freeze of that status still writes its five files and exits 0.
  const std::string out = empty.at("deploy-logs/era22-soak-status-check-1");
  r = run({"soak-status-freeze", "--root", empty.root(), "--output", out, "--now", "2026-06-02T00:00:00Z"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testsupport::withoutClockLines(r.out), "Tavrin Era22 A-J Soak Status Freeze\nstatus: MISSING_START_EVIDENCE\noutput_dir: " +
                                     out + "\nreport: " + platform::join(out, "ERA22_SOAK_STATUS_REPORT.md") +
                                     "\njson: " + platform::join(out, "ERA22_SOAK_STATUS.json") +
                                     "\nraw_log: " + platform::join(out, "TAVRINCTL_ERA22_SOAK_STATUS_RAW.log") +
                                     "\nsha256sums: " + platform::join(out, "SHA256SUMS.txt") +
                                     "\nnow_given: 2026-06-02T00:00:00Z\nrehearsal: false\n");
  // The answer names four files but the folder must hold five, so an added or dropped file shows
  // up here even when the answer does not mention it.
  EXPECT_EQ(testsupport::names(out).size(), 5u);
  // The log opens with a fixed command line: it shows --root . and no --now, although this run was
  // given another root and a time.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "TAVRINCTL_ERA22_SOAK_STATUS_RAW.log")).rfind(
                "tavrinctl era22 soak-status --root . --json\n", 0),
            0u);
  expectVerifies(out);
}

// Each row is refused, with nothing on stdout. Exit code 1 is for a request that was understood
// but cannot be met, 2 for a --now value that cannot be read. The rows with a missing, empty or
// blank --output give no --root, and still must fail on the output directory.
TEST(Era22Soak, FailuresAndTheirExitCodes) {
  EraEvidence t;
  t.report(kStartRel, {"status: STARTED", "run_id: r"});
  const std::string missing = "start_utc missing from " + t.at(kStartRel) +
                              ": write the soak's start on a line of its own as start_utc: <time>, an RFC 3339 time "
                              "with its zone such as 2026-06-03T00:00:00Z";
  // One output path shared by the rows, so the single check after the loop catches any refused
  // verb that created it.
  const std::string out = t.at("deploy-logs/out");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"soak-status", "--root", t.root()}, 1, "era22 soak-status failed: " + missing + "\n"},
      {{"soak-status-freeze", "--root", t.root(), "--output", out}, 1,
       "era22 soak-status-freeze failed: " + missing + "\n"},
      {{"soak-final-audit", "--root", t.root()}, 1, "era22 soak-final-audit failed: " + missing + "\n"},
      {{"soak-final-audit-freeze", "--root", t.root(), "--output", out}, 1,
       "era22 soak-final-audit-freeze failed: " + missing + "\n"},
      {{"soak-final-freeze", "--root", t.root(), "--output", out}, 1, "era22 soak-final-freeze failed: " + missing + "\n"},
      {{"final-collection-plan", "--root", t.root()}, 1, "era22 final-collection-plan failed: " + missing + "\n"},
      {{"post-soak-freeze", "--root", t.root(), "--output", out}, 1, "era22 post-soak-freeze failed: " + missing + "\n"},
      {{"soak-status-freeze", "--output", "  "}, 1, "era22 soak-status-freeze failed: output directory is required\n"},
      {{"soak-final-audit-freeze"}, 1, "era22 soak-final-audit-freeze failed: output directory is required\n"},
      {{"soak-final-freeze", "--output", ""}, 1, "era22 soak-final-freeze failed: output directory is required\n"},
      {{"final-collection-freeze"}, 1, "era22 final-collection-freeze failed: output directory is required\n"},
      {{"post-soak-freeze", "--output", "\t"}, 1, "era22 post-soak-freeze failed: output directory is required\n"},
      {{"soak-final-freeze", "--output", out, "--now", "tomorrow"}, 2, "invalid --now value: "},
      {{"post-soak-manifest", "--now", "2026-06-01"}, 2, "invalid --now value: "},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    // Compares only as much of stderr as the row spells out, so the --now rows pin the start of
    // the message and leave its ending open. A shorter stderr still fails, since substr then
    // returns less than the expected text.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args[0];
  }
  EXPECT_FALSE(platform::exists(out));
}

// Walks one evidence tree through the soak's close. The steps share that tree and cannot be
// reordered: the plans are asked before the collected reports exist, the freeze needs those
// reports, and the status, audit, plan and manifest checks after it pass only because of the final
// report it wrote.
TEST(Era22Soak, FinalChainFromStartToPass) {
  EraEvidence t;
  writeStart(t);
  const std::string finalDir = t.at(kFinalRel);
  // One second early: refused, nothing created.
  auto r = run({"soak-final-freeze", "--root", t.root(), "--output", finalDir, "--now", "2026-06-01T23:59:59Z"});
  // 23:59:59 is 86399 seconds after the start, so exactly one second remains.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "era22 soak-final-freeze failed: 24h soak is still running: remaining_seconds=1; its 24 hours are over at "
            "2026-06-02T00:00:00Z: collect the final evidence and freeze it then (a rehearsal: with --now "
            "2026-06-02T00:00:00Z or later)\n");
  EXPECT_FALSE(platform::exists(finalDir));
  // The plans before the collection.
  r = run({"final-collection-plan", "--root", t.root(), "--now", "2026-06-02T00:00:00Z", "--json"});
  // The plan exits 1 even when it is ready to collect; it exits 0 near the end of this test, once
  // the final soak has passed. The 24-hour limit is inclusive: exactly 86400 seconds is enough.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(parsed(r.out).getString("status"), "READY_FOR_FINAL_COLLECTION");
  EXPECT_NE(r.out.find("\"final_output_dir\": \"deploy-logs/era22-soak-aj-final-<timestamp>\""), std::string::npos);
  // Half a second short must stay locked. With fractions cut as in the status test, the remaining
  // time would show as 0, so a decision made on the whole seconds would open too early.
  r = run({"post-soak-manifest", "--root", t.root(), "--now", "2026-06-01T23:59:59.5Z", "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(parsed(r.out).getString("status"), "LOCKED_UNTIL_24H");
  EXPECT_FALSE(parsed(r.out).find("ready_for_execution")->asBool());
  EXPECT_EQ(parsed(r.out).getString("output_dir"), "deploy-logs/era22-post-soak-manifest-<timestamp>");

  writeCollected(t);
  // The output is the folder that already holds the collected reports, so the freeze has to accept
  // an existing folder and write its report and manifest beside them.
  r = run({"soak-final-freeze", "--root", t.root(), "--output", finalDir, "--now", "2026-06-02T00:00:00Z"});
  // Fatal on failure, because the steps below read the report written here.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testsupport::withoutClockLines(r.out),
            "Tavrin Era22 A-J Soak Final Freeze\nstatus: PASS\noutput_dir: " + finalDir +
                "\nreport: " + platform::join(finalDir, "SOAK_AJ_FINAL_REPORT.md") +
                "\nsha256sums: " + platform::join(finalDir, "SHA256SUMS.txt") +
                "\nnow_given: 2026-06-02T00:00:00Z\nrehearsal: false\n");
  expectVerifies(finalDir);

  r = run({"soak-status", "--root", t.root(), "--now", "2026-06-02T00:00:01Z", "--json"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(parsed(r.out).getString("final_report"), std::string(kFinalRel) + "/SOAK_AJ_FINAL_REPORT.md");
  EXPECT_FALSE(parsed(r.out).find("final_report_required")->asBool());

  r = run({"soak-final-audit", "--root", t.root(), "--now", "2026-06-02T00:00:01Z"});
  EXPECT_EQ(r.code, 0) << r.out;
  // At 86401 seconds the remaining time stops at 0 instead of going to -1. The 24h requirement
  // rests on time alone, so its line has neither evidence nor sha256.
  EXPECT_EQ(testsupport::withoutClockLines(r.out),
            "Tavrin Era22 A-J Soak Final Audit\nstatus: PASS\nopen_requirements: 0\n"
            "now_given: 2026-06-02T00:00:01Z\nrehearsal: false\nelapsed_seconds: 86401\n"
                   "remaining_seconds: 0\nrequirement: soak start evidence status=pass evidence=" +
                       std::string(kStartRel) +
                       " sha256=pass\nrequirement: 24h elapsed status=pass\n"
                       "requirement: final Fleet Verifier A-J PASS status=pass evidence=" +
                       kFinalRel + "/FLEET_VERIFY_AJ_REPORT.md sha256=pass\n"
                       "requirement: final mTLS matrix A-J PASS status=pass evidence=" +
                       kFinalRel + "/MTLS_MATRIX_AJ_REPORT.md sha256=pass\n"
                       "requirement: final soak report PASS status=pass evidence=" +
                       kFinalRel + "/SOAK_AJ_FINAL_REPORT.md sha256=pass\n");
  r = run({"soak-final-audit", "--root", t.root(), "--json"});
  // An audit that passes leaves the findings key out altogether; it does not write an empty list.
  EXPECT_EQ(parsed(r.out).find("findings"), nullptr);

  const std::string audit = t.at("deploy-logs/era22-soak-final-audit-1");
  r = run({"soak-final-audit-freeze", "--root", t.root(), "--output", audit, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(keysOf(parsed(r.out)),
            (std::vector<std::string>{"status", "output_dir", "report_path", "json_path", "raw_log", "sha256sums"}));
  expectVerifies(audit);

  r = run({"final-collection-plan", "--root", t.root()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("Tavrin Era22 Final Collection Plan\nstatus: FINAL_SOAK_ALREADY_PASS\n", 0), 0u) << r.out;

  const std::string plan = t.at("deploy-logs/era22-final-collection-plan-1");
  // The final directory is given with a backslash, and the plan must record it with a forward
  // slash. It names a folder this test never creates, yet the status stays
  // FINAL_SOAK_ALREADY_PASS, so that word comes from the evidence found under the root.
  r = run({"final-collection-freeze", "--root", t.root(), "--output", plan, "--final-dir", "deploy-logs\\final-x"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Tavrin Era22 Final Collection Freeze\nstatus: FINAL_SOAK_ALREADY_PASS\noutput_dir: " + plan,
                        0),
            0u);
  EXPECT_NE(testsupport::readAll(platform::join(plan, "ERA22_FINAL_COLLECTION_PLAN.json"))
                .find("\"final_output_dir\": \"deploy-logs/final-x\""),
            std::string::npos);
  expectVerifies(plan);

  const std::string manifest = t.at("deploy-logs/era22-post-soak-manifest-1");
  r = run({"post-soak-freeze", "--root", t.root(), "--output", manifest});
  EXPECT_EQ(r.code, 0) << r.err;
  // No --now was given, so the answer has no now_given or rehearsal lines and can be compared
  // whole, without the clock filter.
  EXPECT_EQ(r.out, "Tavrin Era22 Post-Soak Freeze\nstatus: READY_FOR_POST_SOAK_EXECUTION\noutput_dir: " + manifest +
                       "\nreport: " + platform::join(manifest, "ERA22_POST_SOAK_MANIFEST.md") +
                       "\njson: " + platform::join(manifest, "ERA22_POST_SOAK_MANIFEST.json") +
                       "\nsha256sums: " + platform::join(manifest, "SHA256SUMS.txt") + "\n");
  const std::string json = testsupport::readAll(platform::join(manifest, "ERA22_POST_SOAK_MANIFEST.json"));
  EXPECT_EQ(json.find("<timestamp>"), std::string::npos);
  EXPECT_NE(json.find("\\u003ctimestamp\\u003e"), std::string::npos);
  expectVerifies(manifest);
  r = run({"post-soak-manifest", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("<timestamp> && tavrinctl recovery partial-failure-evidence --root . --json"),
            std::string::npos);
}

// Opening a FIFO to read normally blocks until a writer appears, so a freeze that simply opened
// the matrix report would hang here. It must refuse at once, in the words used for a required
// report. --now lies well past the 24 hours, so the refusal cannot come from the soak still
// running.
TEST(Era22Soak, AFIFOInPlaceOfTheMatrixIsRequiredAtOnce) {
  EraEvidence t;
  writeStart(t);
  writeCollected(t);
  // removeFile gives a value that tests false on success, hence ASSERT_FALSE. The regular file has
  // to go first so that the FIFO can take its name.
  ASSERT_FALSE(platform::removeFile(t.at(std::string(kFinalRel) + "/MTLS_MATRIX_AJ_REPORT.md")));
  if (!t.fifo(std::string(kFinalRel) + "/MTLS_MATRIX_AJ_REPORT.md")) GTEST_SKIP() << "no FIFOs here";
  auto r = run({"soak-final-freeze", "--root", t.root(), "--output", t.at(kFinalRel), "--now", "2026-06-03T00:00:00Z"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "era22 soak-final-freeze failed: MTLS_MATRIX_AJ_REPORT.md is required\n");
}

}  // namespace

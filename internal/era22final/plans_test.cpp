/*
 * Runs the collection plan and the post-soak manifest over evidence trees built for each test, at
 * instants the test chooses, and compares statuses, findings, directories and written files with
 * literal text. The builders take an explicit time, so the 24h boundary can be hit exactly; the
 * freeze tests also set the process clock, because the reports show both. Tests share only the
 * small helpers and the two expected findings below. The clock override outlives a call, so it has
 * to be put back before a test can stop early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/era22final/era22final.h"
#include "internal/era22soak/era22soak.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"

namespace era22final {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

timeutil::Time at(const std::string& text) {
  timeutil::Time t;
  // parseRFC3339 gives a true value on failure, hence EXPECT_FALSE. EXPECT is needed because
  // gtest's fatal ASSERT macros only compile in functions returning void; after a bad literal the
  // test is marked failed but carries on.
  EXPECT_FALSE(timeutil::parseRFC3339(text, t)) << text;
  return t;
}

// The start is midnight UTC on 1 June, so the soak's 24h end at 2026-06-02T00:00:00Z. The times in
// the tests are picked around that instant; moving the start means moving them too.
void writeStart(const EraEvidence& t) {
  t.report("deploy-logs/era22-soak-aj-start-1/ERA22_SOAK_AJ_START_REPORT.md",
           {"status: STARTED", "run_id: soak-aj-7", "start_utc: 2026-06-01T00:00:00Z"});
}

// kLocked is expected only from the manifest and kCollect only from the collection plan. Findings
// are compared as whole vectors, so wording and order both count.
const char* const kLocked = "post-soak execution remains locked until 24h A-J soak is eligible";
const char* const kCollect = "collect final read-only A-J verifier and mTLS evidence before running soak-final-freeze";

// Both plans, soak state by soak state.
TEST(Era22FinalPlans, FollowTheSoakStateByState) {
  // One row holds the soak's own word and the different words the two builders derive from it:
  // RUNNING, for example, becomes WAITING_FOR_24H in the plan and LOCKED_UNTIL_24H in the
  // manifest.
  struct Case {
    const char* what;
    bool start, finalReport;
    const char* now;
    std::string soak;
    std::string plan;
    std::string manifest;
    bool ready;  // both readiness flags
    std::vector<std::string> planFindings;
    std::vector<std::string> manifestFindings;
  };
  // The rows sit on both sides of the boundary. At 23:59:59.5 half a second is left and the soak
  // still counts as running; at 00:00:00 exactly 24h have passed and it is already eligible, so
  // the limit is inclusive. The last two rows share one time and differ only in the final report.
  const std::vector<Case> cases = {
      {"no start report", false, false, "2026-06-02T00:00:00Z", "MISSING_START_EVIDENCE", "MISSING_START_EVIDENCE",
       "MISSING_START_EVIDENCE", false, {"24h A-J soak start evidence is missing"},
       {"24h A-J soak start evidence is missing", kLocked}},
      {"an hour into the soak", true, false, "2026-06-01T01:00:00Z", "RUNNING", "WAITING_FOR_24H", "LOCKED_UNTIL_24H",
       false, {"24h A-J soak is still running"}, {"24h A-J soak is still running", kLocked}},
      {"the last half second: no plan is ready while the soak runs", true, false, "2026-06-01T23:59:59.5Z", "RUNNING",
       "WAITING_FOR_24H", "LOCKED_UNTIL_24H", false, {"24h A-J soak is still running"},
       {"24h A-J soak is still running", kLocked}},
      {"eligible", true, false, "2026-06-02T00:00:00Z", "ELIGIBLE_FOR_FINAL_VERIFICATION",
       "READY_FOR_FINAL_COLLECTION", "READY_FOR_POST_SOAK_EXECUTION", true,
       {"24h elapsed; final A-J verifier and mTLS evidence still required", kCollect},
       {"24h elapsed; final A-J verifier and mTLS evidence still required"}},
      {"passed", true, true, "2026-06-02T00:00:00Z", "PASS", "FINAL_SOAK_ALREADY_PASS",
       "READY_FOR_POST_SOAK_EXECUTION", true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree for each row keeps one row's reports from being found by the next.
    EraEvidence t;
    if (c.start) writeStart(t);
    // The final soak report is picked from closeoutInputs() by position, so reordering that list
    // would change what the "passed" row writes.
    if (c.finalReport) era22::write(t, era22::closeoutInputs()[10]);
    CollectionPlan p;
    // ASSERT rather than EXPECT, since the checks below would mean nothing on an unfilled plan. A
    // failure here ends the whole test, including the rows still to come.
    ASSERT_FALSE(BuildCollectionPlan(t.root(), "", at(c.now), p));
    EXPECT_EQ(p.soakStatus, c.soak);
    EXPECT_EQ(p.status, c.plan);
    EXPECT_EQ(p.readyForFinalCollection, c.ready);
    EXPECT_EQ(p.findings, c.planFindings);
    PostSoakManifest m;
    ASSERT_FALSE(BuildPostSoakManifest(t.root(), "", "", at(c.now), m));
    EXPECT_EQ(m.status, c.manifest);
    EXPECT_EQ(m.readyForExecution, c.ready);
    EXPECT_EQ(m.findings, c.manifestFindings);
    // Both builders got the same instant, so their countdowns have to agree.
    EXPECT_EQ(m.remainingSeconds, p.remainingSeconds);
    // Without a start the run id and completion time are unknown. JSON then leaves the keys out,
    // while the text report keeps the lines with nothing after the colon; the newline on each side
    // of the searched text is what proves the value empty.
    if (!c.start) {
      EXPECT_EQ(p.remainingSeconds, 0);
      EXPECT_EQ(p.toJSON().find("run_id"), nullptr);
      EXPECT_EQ(m.toJSON().find("earliest_completion_utc"), nullptr);
      EXPECT_NE(renderCollectionPlan(p).find("\nrun_id: \n"), std::string::npos);
      EXPECT_NE(renderCollectionPlan(p).find("\nearliest_completion_utc: \n"), std::string::npos);
    } else {
      EXPECT_EQ(p.runID, "soak-aj-7");
      EXPECT_EQ(m.earliestCompletionUTC, "2026-06-02T00:00:00Z");
    }
    // An empty findings list drops the key instead of giving an empty array.
    if (c.planFindings.empty()) {
      EXPECT_EQ(p.toJSON().find("findings"), nullptr);
    }
  }
}

TEST(Era22FinalPlans, DirectoriesAsShown) {
  EraEvidence t;
  CollectionPlan p;
  // The argument has spaces around it and, once the C++ escape is read, one backslash. The plan is
  // expected to trim it and show forward slashes.
  ASSERT_FALSE(BuildCollectionPlan(t.root(), " deploy-logs\\era22-soak-aj-final-x ", at("2026-06-02T00:00:00Z"), p));
  EXPECT_EQ(p.finalOutputDir, "deploy-logs/era22-soak-aj-final-x");
  for (const auto& c : p.commands) {
    // This step writes to an audit directory of its own, so its command does not name the final
    // directory.
    if (c.id == "audit_final_soak") continue;
    EXPECT_NE(c.command.find("deploy-logs/era22-soak-aj-final-x"), std::string::npos) << c.id;
  }
  EXPECT_EQ(p.commands[0].command, "mkdir -p deploy-logs/era22-soak-aj-final-x");
  // A blank argument counts as none given and yields the placeholder name. The same plan object is
  // reused, so this also shows that the earlier directory does not linger.
  ASSERT_FALSE(BuildCollectionPlan(t.root(), " ", at("2026-06-02T00:00:00Z"), p));
  EXPECT_EQ(p.finalOutputDir, "deploy-logs/era22-soak-aj-final-<timestamp>");

  PostSoakManifest m;
  ASSERT_FALSE(BuildPostSoakManifest(t.root(), "", "elsewhere\\final", at("2026-06-02T00:00:00Z"), m));
  EXPECT_EQ(m.outputDir, "deploy-logs/era22-post-soak-manifest-<timestamp>");
  // The size is asserted first because the lines below index as far as steps[10].
  ASSERT_EQ(m.steps.size(), 12u);
  EXPECT_EQ(m.steps[0].command, "run final read-only Fleet Verifier A-J and write elsewhere/final/FLEET_VERIFY_AJ_REPORT.md");
  EXPECT_EQ(m.steps[2].expectedEvidence, "elsewhere/final/SOAK_AJ_FINAL_REPORT.md");
  // Step 11 lists the default directories whatever --final-dir says.
  EXPECT_NE(m.steps[10].command.find("--dir deploy-logs/era22-soak-aj-final-<timestamp> "), std::string::npos);
  EXPECT_NE(m.steps[10].command.find("--dir deploy-logs/era22-post-soak-manifest-<timestamp>"), std::string::npos);
  EXPECT_EQ(m.steps[10].command.find("elsewhere"), std::string::npos);
  // Only the drill changes the runtime.
  for (const auto& s : m.steps)
    EXPECT_EQ(s.mutatesRuntime, s.id == "partial_failure_recovery_drill") << s.id;
}

TEST(Era22FinalPlans, CollectionFreezeFiles) {
  EraEvidence t;
  writeStart(t);
  const std::string out = t.at("deploy-logs/era22-final-collection-plan-1");
  // A leftover sums file is planted so the checks at the end can show that a freeze replaces it
  // and does not append to it.
  t.file("deploy-logs/era22-final-collection-plan-1/SHA256SUMS.txt", "stale\n");
  CollectionFreezeResult f;
  timeutil::setNowForTesting(at("2026-06-01T03:00:00Z"));  // the clock, an hour before the time given
  // The given time, 06:00 at +02:00, is 04:00Z. That is 3600 seconds ahead of the 03:00Z clock,
  // which makes the report a rehearsal, and 20 hours before the end, which gives remaining_seconds
  // 72000. The result is kept and asserted after the clock is put back, because a failing ASSERT
  // leaves the test at once and later tests would inherit the override.
  const platform::Error frozen = FreezeCollectionPlan(t.root(), out, "", at("2026-06-01T06:00:00+02:00"), f);
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  EXPECT_EQ(f.status, "WAITING_FOR_24H");
  EXPECT_EQ(f.reportPath, platform::join(out, kCollectionReportName));
  // The whole report is compared byte for byte, so a change to a heading, a line's order or a
  // command has to be made here as well.
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 Final Collection Plan\n\nstatus: WAITING_FOR_24H\nrun_id: soak-aj-7\nsoak_status: RUNNING\n"
            "final_output_dir: deploy-logs/era22-soak-aj-final-<timestamp>\nready_for_final_collection: false\n"
            "earliest_completion_utc: 2026-06-02T00:00:00Z\nremaining_seconds: 72000\n"
            "now_given: 2026-06-01T04:00:00Z\nclock_utc: 2026-06-01T03:00:00Z\nnow_given_ahead_seconds: 3600\n"
            "rehearsal: true\nnetwork_connection: none\n"
            "runtime_mutation: none\nsource_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
            "bridge_control_approved: false\nai_direct_mutation_approved: false\n\n## Required Artifacts\n\n"
            "- FLEET_VERIFY_AJ_REPORT.md: Final read-only fleet verifier A/B/C/D/E/F/G/H/I/J; checks=status: PASS | "
            "nodes_checked: 10 | runtime_sha_drift: 0 | repo_boundary_drift: 0 | service_drift: 0 | "
            "service_enabled_drift: 0\n"
            "- MTLS_MATRIX_AJ_REPORT.md: Final A-J mTLS/read-only denial matrix; checks=status: PASS | mTLS GET: "
            "200/200 | no-client-cert denial: 10/10 code 000 | mutation POST denial: 10/10 code 405\n"
            "- SOAK_AJ_FINAL_REPORT.md: Generated by tavrinctl era22 soak-final-freeze after the two final inputs "
            "exist; checks=status: PASS | elapsed_seconds: | runtime_sha_drift: 0 | repo_boundary_drift: 0 | "
            "service_drift: 0 | service_enabled_drift: 0 | source_copied_to_runtime_nodes: false | "
            "public_exposure_approved: false | bridge_control_approved: false | "
            "ai_direct_mutation_approved: false\n\n## Commands\n\n"
            "- prepare_final_dir: mutates_runtime=false requires_network=false requires_operator_approval=false "
            "command=`mkdir -p deploy-logs/era22-soak-aj-final-<timestamp>`\n"
            "- collect_final_fleet_verifier: mutates_runtime=false requires_network=true "
            "requires_operator_approval=false command=`write final Fleet Verifier A-J PASS evidence to "
            "deploy-logs/era22-soak-aj-final-<timestamp>/FLEET_VERIFY_AJ_REPORT.md`\n"
            "- collect_final_mtls_matrix: mutates_runtime=false requires_network=true requires_operator_approval=false "
            "command=`write final mTLS matrix PASS evidence to "
            "deploy-logs/era22-soak-aj-final-<timestamp>/MTLS_MATRIX_AJ_REPORT.md`\n"
            "- freeze_final_soak: mutates_runtime=false requires_network=false requires_operator_approval=false "
            "command=`tavrinctl era22 soak-final-freeze --root . --output deploy-logs/era22-soak-aj-final-<timestamp>`\n"
            "- audit_final_soak: mutates_runtime=false requires_network=false requires_operator_approval=false "
            "command=`tavrinctl era22 soak-final-audit-freeze --root . --output "
            "deploy-logs/era22-soak-final-audit-<timestamp>`\n\n## Findings\n\n- 24h A-J soak is still running\n");
  const std::string json = testsupport::readAll(f.jsonPath);
  EXPECT_NE(json.find("era22-soak-aj-final-\\u003ctimestamp\\u003e"), std::string::npos);
  EXPECT_EQ(json.find("<timestamp>"), std::string::npos);
  // The log line carries the given time, 04:00Z, and not the clock's 03:00Z.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-final-collection.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-01T04:00:00Z\tlocal-final-collection-plan\tno-network\n");
  const std::string sums = testsupport::readAll(f.sha256sums);
  EXPECT_EQ(sums.find("stale"), std::string::npos);
  // Three lines match the report, the JSON and the connection log; the sums file does not list
  // itself.
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 3);
}

TEST(Era22FinalPlans, ManifestFreezeFilesAndRefusals) {
  EraEvidence t;
  writeStart(t);
  const std::string out = t.at("deploy-logs/era22-post-soak-manifest-1");
  PostSoakManifestFreezeResult f;
  // Clock and given time are equal here, so the report shows 0 seconds ahead and rehearsal false.
  timeutil::setNowForTesting(at("2026-06-02T00:00:00Z"));
  const platform::Error frozen = FreezePostSoakManifest(t.root(), out, "", at("2026-06-02T00:00:00Z"), f);
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  EXPECT_EQ(f.status, "READY_FOR_POST_SOAK_EXECUTION");
  EXPECT_EQ(f.outputDir, out);
  const std::string report = testsupport::readAll(f.reportPath);
  // rfind with position 0 can match only at the very start, which makes this a "starts with"
  // check; the report is printed if it fails.
  EXPECT_EQ(report.rfind("# Era22 Post-Soak Execution Manifest\n\nstatus: READY_FOR_POST_SOAK_EXECUTION\n"
                         "run_id: soak-aj-7\nready_for_execution: true\n"
                         "final_output_dir: deploy-logs/era22-soak-aj-final-<timestamp>\n"
                         "earliest_completion_utc: 2026-06-02T00:00:00Z\nremaining_seconds: 0\n"
                         "now_given: 2026-06-02T00:00:00Z\nclock_utc: 2026-06-02T00:00:00Z\n"
                         "now_given_ahead_seconds: 0\nrehearsal: false\n"
                         "network_connection: none\nruntime_mutation: none_by_manifest\n",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find("\n- partial_failure_recovery_drill: mutates_runtime=true requires_network=true "
                        "requires_operator_approval=true expected=`PARTIAL_FAILURE_EVENT_LOG.md, "
                        "DEGRADED_FLEET_VERIFY_AJ_REPORT.md, RESTORED_FLEET_VERIFY_AJ_REPORT.md, "
                        "POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md` command=`operator-approved single runtime-only "
                        "service interruption, target node-e, spare node-f`\n"),
            std::string::npos);
  EXPECT_NE(report.find("\n## Findings\n\n- 24h elapsed; final A-J verifier and mTLS evidence still required\n"),
            std::string::npos);
  const std::string json = testsupport::readAll(f.jsonPath);
  EXPECT_NE(json.find("\\u0026\\u0026 tavrinctl recovery partial-failure-evidence"), std::string::npos);
  // The JSON shows the output directory with forward slashes, whatever the platform's own
  // separator is.
  EXPECT_NE(json.find("\"output_dir\": \"" + platform::toSlash(out) + "\""), std::string::npos);
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-post-soak-manifest.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-02T00:00:00Z\tlocal-post-soak-manifest\tno-network\n");

  // An output of blanks is refused in the same way as an empty one.
  EXPECT_EQ(FreezePostSoakManifest(t.root(), " ", "", {}, f).text(), "output directory is required");
  // A start report that cannot be parsed: the soak status's error, nothing created.
  t.file("deploy-logs/era22-soak-aj-start-1/ERA22_SOAK_AJ_START_REPORT.md", "start_utc: soon\n");
  const std::string other = t.at("deploy-logs/era22-post-soak-manifest-2");
  // Only the beginning of the message is compared, because the rest of it depends on where the
  // tree lies.
  EXPECT_EQ(FreezePostSoakManifest(t.root(), other, "", {}, f).text().rfind("parse start_utc \"soon\" in ", 0), 0u);
  CollectionFreezeResult cf;
  EXPECT_TRUE(FreezeCollectionPlan(t.root(), other, "", {}, cf));
  // Neither refused freeze may leave its directory behind, so the plan has to be built before
  // anything is created.
  EXPECT_FALSE(platform::exists(other));
}

}  // namespace
}  // namespace era22final

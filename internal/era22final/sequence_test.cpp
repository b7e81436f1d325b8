/*
 * Checks how the final sequence and final readiness of Era22 are judged from evidence on disk, and
 * what their freezes write. Tests write a few reports into a fresh EraEvidence tree and hand its
 * root to the builders, so a missing report is simply one that was not written. Builds that should
 * succeed get a fixed time through at(), which keeps the 24-hour soak window independent of the
 * clock. Frozen directories are placed under the same root and passed back to AuditFinalHashes,
 * which ties the writers to the auditor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/era22final/era22final.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"

namespace era22final {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

// A bad text is reported but does not stop the test: a fatal assertion cannot be used in a
// function that returns a value, so the default time goes back to the caller.
timeutil::Time at(const std::string& text) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(text, t)) << text;
  return t;
}

// The final and the pre-closeout objective audits share one file name, so only the directory name
// tells the sequence which of the two it has found.
constexpr const char* kStart = "deploy-logs/era22-soak-aj-start-1/ERA22_SOAK_AJ_START_REPORT.md";
constexpr const char* kObjectiveFinal = "deploy-logs/era22-objective-audit-final-1/ERA22_OBJECTIVE_AUDIT_REPORT.md";
constexpr const char* kPrecloseout = "deploy-logs/era22-objective-audit-precloseout-1/ERA22_OBJECTIVE_AUDIT_REPORT.md";
constexpr const char* kFinalHash = "deploy-logs/era22-final-hash-audit-final-1/ERA22_FINAL_HASH_AUDIT_REPORT.md";

// The 24 hours from this start end at 2026-06-02T00:00:00Z; the times and waiting texts in the
// tables below are worked out from it.
void writeStart(const EraEvidence& t) {
  t.report(kStart, {"status: STARTED", "run_id: soak-aj-7", "start_utc: 2026-06-01T00:00:00Z"});
}

std::vector<std::string> stepWords(const SequenceReport& r) {
  std::vector<std::string> words;
  for (const auto& s : r.steps) words.push_back(s.status);
  return words;
}

// Overall status, step words and evidence words are compared separately because they can differ: a
// lone passing final objective report gives PASS overall while the first step still says
// missing_start_evidence.
TEST(FinalSequence, StepsAndNextActions) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*tree)(const EraEvidence& t);
    const char* now;
    std::string status;
    std::vector<std::string> steps;
    std::vector<std::string> evidence;  // pre-closeout, final hash, final objective
    std::string next;
    // Zero unless whole seconds of a running soak are left. At 12:00 on the first day, 24 hours
    // less 12 gives 43200.
    std::int64_t remaining = 0;  // remaining_seconds
  };
  // The end instant already belongs to the time after the soak: at exactly 24 hours the first step
  // turns eligible and the second goes from blocked_running to pending. A directory in place of
  // the final objective report counts as PENDING evidence, not MISSING, yet its step stays
  // blocked.
  const std::vector<Case> cases = {
      {"an empty root", [](const EraEvidence&) {}, "2026-06-01T12:00:00Z", "PENDING",
       {"missing_start_evidence", "pending", "blocked", "blocked", "blocked", "blocked", "blocked"},
       {"MISSING", "MISSING", "MISSING"},
       "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze"},
      {"during the soak", writeStart, "2026-06-01T12:00:00Z", "RUNNING",
       {"running", "blocked_running", "blocked", "blocked", "blocked", "blocked", "blocked"},
       {"MISSING", "MISSING", "MISSING"},
       "wait for 24h A-J soak until 2026-06-02T00:00:00Z, then collect final Fleet Verifier A-J and mTLS matrix",
       43200},
      // In the last second the whole seconds left are 0, and the soak still runs until it is over.
      {"the last half second of the soak", writeStart, "2026-06-01T23:59:59.5Z", "RUNNING",
       {"running", "blocked_running", "blocked", "blocked", "blocked", "blocked", "blocked"},
       {"MISSING", "MISSING", "MISSING"},
       "wait for 24h A-J soak until 2026-06-02T00:00:00Z, then collect final Fleet Verifier A-J and mTLS matrix", 0},
      {"as the 24 hours end", writeStart, "2026-06-02T00:00:00Z", "PENDING",
       {"eligible_for_final_verification", "pending", "blocked", "blocked", "blocked", "blocked", "blocked"},
       {"MISSING", "MISSING", "MISSING"},
       "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze", 0},
      {"a passing final objective report alone",
       [](const EraEvidence& t) { t.report(kObjectiveFinal, {"status: PASS", "open_requirements: 0"}); },
       "2026-06-01T12:00:00Z", "PASS",
       {"missing_start_evidence", "pending", "blocked", "blocked", "blocked", "blocked", "pass"},
       {"MISSING", "MISSING", "PASS"}, "Era22 closeout complete; preserve final SHA256SUMS and closeout bundle"},
      {"a pending pre-closeout report still passes its step",
       [](const EraEvidence& t) {
         t.report(kPrecloseout, {"status: PENDING"});
         // A PASS status line alone does not settle the final hash step: this report also says one
         // directory is open, and the expected evidence word is PENDING, which leaves the last
         // step blocked.
         t.report(kFinalHash, {"status: PASS", "open_directories: 1", "runtime_mutation: none"});
       },
       "2026-06-01T12:00:00Z", "PENDING",
       {"missing_start_evidence", "pending", "blocked", "blocked", "pass", "pending", "blocked"},
       {"PASS", "PENDING", "MISSING"},
       "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze"},
      {"an unreadable only match", [](const EraEvidence& t) { t.dir(kObjectiveFinal); }, "2026-06-01T12:00:00Z",
       "PENDING", {"missing_start_evidence", "pending", "blocked", "blocked", "blocked", "blocked", "blocked"},
       {"MISSING", "MISSING", "PENDING"},
       "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.tree(t);
    SequenceReport r;
    ASSERT_FALSE(BuildSequence(t.root(), at(c.now), r));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(stepWords(r), c.steps);
    EXPECT_EQ((std::vector<std::string>{r.objectivePrecloseoutStatus, r.finalHashStatus, r.objectiveFinalStatus}),
              c.evidence);
    EXPECT_EQ(r.nextAction, c.next);
    EXPECT_EQ(r.remainingSeconds, c.remaining);
    // RUNNING exactly while the soak's one judgement says its 24 hours are not over.
    const evidencerules::SoakStartJudgement soak = evidencerules::judgeSoakStart(t.root());
    // Both sides are true inside the 24 hours, and both are false without a start report or at the
    // exact end.
    EXPECT_EQ(r.soakStatus == "RUNNING", soak.stands() && !soak.overAt(at(c.now)));
  }
}

TEST(FinalSequence, FindingsInAuditOrderAndTheFrozenFiles) {
  EraEvidence t;
  SequenceReport r;
  ASSERT_FALSE(BuildSequence(t.root(), at("2026-06-01T12:00:00Z"), r));
  // The closeout's final soak finding is the partial-failure audit's, said once.
  ASSERT_EQ(r.findings.size(), 1u + 5u + 3u + 11u);
  // The groups counted above start at indexes 0, 1, 6 and 9, so these lines pick the first finding
  // of each. A check added to one audit shifts the groups after it.
  EXPECT_EQ(r.findings[0], "24h A-J soak start evidence is missing");
  EXPECT_EQ(r.findings[1], "soak start evidence: missing");
  EXPECT_EQ(r.findings[6], "partial failure preflight READY: missing");
  EXPECT_EQ(r.findings[9], "Gate 5 E/F signed certificates PASS: missing");

  const std::string out = t.at("deploy-logs/era22-final-sequence-1");
  FreezeResult f;
  ASSERT_FALSE(FreezeSequence(t.root(), out, at("2026-06-01T12:00:00Z"), f));
  EXPECT_EQ(f.status, "PENDING");
  const std::string json = testsupport::readAll(f.jsonPath);
  EXPECT_NE(json.find("\\u003csha\\u003e \\u0026\\u0026 tavrinctl recovery"), std::string::npos);
  EXPECT_EQ(json.find("<timestamp>"), std::string::npos);
  const std::string report = testsupport::readAll(f.reportPath);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(report.rfind("# Era22 Final Sequence Report\n\nstatus: PENDING\nnext_action: collect final", 0), 0u);
  EXPECT_NE(report.find("\n- soak_status: status=missing_start_evidence mutates_runtime=false "
                        "requires_operator_approval=false command=`tavrinctl era22 soak-status --root . --json`\n"),
            std::string::npos);
  EXPECT_NE(report.find("\n- partial_failure_recovery: status=blocked mutates_runtime=false "
                        "requires_operator_approval=true command=`"),
            std::string::npos);
  // The row carries the time handed to the freeze, not the clock, so the whole file can be
  // compared exactly.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-final-sequence.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-01T12:00:00Z\tlocal-final-sequence\tno-network\n");
  // The directory it wrote passes the final hash audit.
  EXPECT_EQ(AuditFinalHashes(t.root(), {"deploy-logs/era22-final-sequence-1"}).status, "PASS");

  // A start report that cannot be parsed ends the build; the freeze creates nothing.
  t.report(kStart, {"start_utc: later"});
  const std::string other = t.at("deploy-logs/era22-final-sequence-2");
  EXPECT_EQ(FreezeSequence(t.root(), other, {}, f).text().rfind("parse start_utc \"later\"", 0), 0u);
  EXPECT_FALSE(platform::exists(other));
  // The tree still holds the start report that cannot be parsed, yet the message is about the
  // output: a blank directory name is refused before the build is tried.
  EXPECT_EQ(FreezeSequence(t.root(), " ", {}, f).text(), "output directory is required");
}

TEST(FinalReadiness, WordsChecksAndFindings) {
  {
    EraEvidence t;
    ReadinessReport r;
    ASSERT_FALSE(BuildReadiness(t.root(), "", at("2026-06-01T12:00:00Z"), r));
    EXPECT_EQ(r.status, "PENDING");
    EXPECT_EQ(r.nextAction, "restore missing readiness evidence before final closeout");
    // An exact count, so that a finding reached in more than one way is still listed once.
    EXPECT_EQ(std::count(r.findings.begin(), r.findings.end(), "24h A-J soak start evidence is missing"), 1);
    const std::vector<std::string> tail(r.findings.end() - 5, r.findings.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "soak_status_freeze evidence is missing", "final_sequence_freeze evidence is missing",
                        "final_collection_plan evidence is missing", "tavrinctl_ux_gate evidence is missing",
                        "local_operator_ui evidence is missing"}));
    const jsonx::Value v = r.toJSON();
    // The two forms treat an unknown run differently: JSON leaves the keys out, while the Markdown
    // report keeps the lines with nothing after the colon.
    EXPECT_EQ(v.find("run_id"), nullptr);
    EXPECT_EQ(v.find("earliest_completion_utc"), nullptr);
    const std::string md = renderReadinessReport(r);
    EXPECT_NE(md.find("\nrun_id: \n"), std::string::npos);
    EXPECT_NE(md.find("\nearliest_completion_utc: \n"), std::string::npos);
    EXPECT_NE(md.find("\n## Evidence\n\n- soak_status_freeze: status=missing\n"), std::string::npos);

    const std::string out = t.at("deploy-logs/era22-final-readiness-1");
    ReadinessFreezeResult f;
    ASSERT_FALSE(FreezeReadiness(t.root(), out, "", at("2026-06-01T12:00:00Z"), f));
    EXPECT_EQ(f.status, "PENDING");
    EXPECT_EQ(testsupport::names(out).size(), 4u);
    EXPECT_EQ(AuditFinalHashes(t.root(), {"deploy-logs/era22-final-readiness-1"}).status, "PASS");
  }
  struct Case {
    const char* what;
    void (*tree)(const EraEvidence& t);
    const char* now;
    std::string status;
    std::string next;
  };
  // The last case has neither a start report nor readiness evidence, yet the passing sequence
  // outranks the missing checks, which give PENDING in the empty tree above.
  const std::vector<Case> cases = {
      {"during the soak", writeStart, "2026-06-01T12:00:00Z", "WAITING_FOR_24H",
       "wait until 2026-06-02T00:00:00Z, then collect final Fleet Verifier A-J and mTLS matrix"},
      {"the 24 hours over", writeStart, "2026-06-02T12:00:00Z", "READY_FOR_FINAL_COLLECTION",
       "collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 soak-final-freeze"},
      {"the final soak passed",
       [](const EraEvidence& t) {
         writeStart(t);
         // Index 10 is the final soak report: the inputs follow the order of the objective audit's
         // checks, where it is the eleventh. The start is written first because the final report
         // is checked against the newest start's run.
         era22::write(t, era22::closeoutInputs()[10]);
       },
       "2026-06-02T12:00:00Z", "POST_SOAK_EVIDENCE_READY",
       "run partial failure recovery evidence gate, then Era22 closeout audit"},
      {"a final sequence that passes, checks missing",
       [](const EraEvidence& t) { t.report(kObjectiveFinal, {"status: PASS", "open_requirements: 0"}); },
       "2026-06-01T12:00:00Z", "PASS", "preserve Era22 closeout bundle and SHA256SUMS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.tree(t);
    ReadinessReport r;
    ASSERT_FALSE(BuildReadiness(t.root(), "", at(c.now), r));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.nextAction, c.next);
  }
}

TEST(FinalReadiness, NewestReportPathShown) {
  EraEvidence t;
  // The older time goes to the directory that sorts last, so choosing by name would give b and
  // choosing by time gives a. The content is only "x": the evidence counts as present without the
  // usual report lines.
  t.report("deploy-logs/era22-soak-status-check-b/ERA22_SOAK_STATUS_REPORT.md", {"x"}, 1700000000);
  t.report("deploy-logs/era22-soak-status-check-a/ERA22_SOAK_STATUS_REPORT.md", {"x"}, 1800000000);
  ReadinessEvidence e = latestReadinessEvidence(t.root(), "soak_status_freeze", "n",
                                                "deploy-logs/era22-soak-status-check*/ERA22_SOAK_STATUS_REPORT.md");
  EXPECT_EQ(e.path, "deploy-logs/era22-soak-status-check-a/ERA22_SOAK_STATUS_REPORT.md");
  EXPECT_EQ(e.status, "present");
  // With equal times the later path wins, so the answer moves from a to b.
  testsupport::setMtime(t.at("deploy-logs/era22-soak-status-check-a/ERA22_SOAK_STATUS_REPORT.md"), 1700000000);
  e = latestReadinessEvidence(t.root(), "soak_status_freeze", "n",
                              "deploy-logs/era22-soak-status-check*/ERA22_SOAK_STATUS_REPORT.md");
  EXPECT_EQ(e.path, "deploy-logs/era22-soak-status-check-b/ERA22_SOAK_STATUS_REPORT.md");
}

}  // namespace
}  // namespace era22final

/*
 * Checks the audit against evidence trees built on disk. The first test pins the record and the
 * whole report for an empty tree. The table test starts from a tree where the gates hold, applies
 * one change per case and compares the findings, from which the expected status and flags follow.
 * The last test puts a pipe where a report should be.
 */
#include "internal/sequenceux/pre_live_audit.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

const char* const kGateRel = "deploy-logs/era69-live-canary-ready-gate-1/ERA69_LIVE_CANARY_READY_GATE_REPORT.md";
const char* const kLifecycleRel =
    "deploy-logs/era69-operator-approval-lifecycle-1/ERA69_OPERATOR_APPROVAL_LIFECYCLE_REPORT.md";
const char* const kScanRel = "deploy-logs/era69-evidence-secret-scan-1/ERA69_EVIDENCE_SECRET_SCAN_REPORT.md";
// Spelled out here rather than taken from the constant, so a change to the command line shows up
// as a failing test. The bracketed words are placeholders for the operator to fill in.
const char* const kRunner =
    ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1 -ExecuteLive -ClientCertPath <client.crt> "
    "-ClientKeyPath <client.key> -CaCertPath <ca.crt>";

// The three reports share one time, so a case that needs a newer or older rival only has to pick a
// time on the other side of 1780000000.
void allHold(const EraEvidence& t) {
  t.report(kGateRel, {"status: PASS"}, 1780000000);
  t.report(kLifecycleRel, {"status: READY_FOR_LIVE_READONLY_RUNNER"}, 1780000000);
  t.report(kScanRel, {"status: PASS"}, 1780000000);
}

TEST(PreLiveAudit, EmptyTreeRecordAndReport) {
  EraEvidence t;
  const PreLiveAudit a = BuildPreLiveAudit(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(a.findings, (std::vector<std::string>{"ready_gate=MISSING", "lifecycle=MISSING", "secret_scan=MISSING"}));
  EXPECT_EQ(a.liveRunnerCommand, kRunner);
  // A gate without a report still gets its lines: the word MISSING, a false manifest flag and an
  // empty evidence path.
  EXPECT_EQ(preLiveAuditStage().frame.report(a.toJSON()),
            "# Tavrin Era69 Pre-Live Audit\n\nstatus: BLOCKED_PRE_LIVE_AUDIT\ncreated_utc: 2026-06-22T00:00:00Z\n"
            "\n## Gates\n\n"
            "- ready_gate_status: MISSING\n- ready_gate_sha256_ok: false\n- ready_gate_evidence: \n"
            "- lifecycle_status: MISSING\n- lifecycle_sha256_ok: false\n- lifecycle_evidence: \n"
            "- secret_scan_status: MISSING\n- secret_scan_sha256_ok: false\n- secret_scan_evidence: \n"
            "\n## Decision\n\n- ready_for_live_runner: false\n- live_runner_command: " +
                std::string(kRunner) + "\n" + testutil::boundariesSection() +
                "\n## Findings\n\n- ready_gate=MISSING\n- lifecycle=MISSING\n- secret_scan=MISSING\n");
  // Guards the link between layout and record: a layout key that toJSON does not write would be
  // listed here.
  EXPECT_EQ(evidencekit::layoutKeysMissing(preLiveAuditStage().frame.layout, a.toJSON()), std::vector<std::string>{});
}

TEST(PreLiveAudit, Gates) {
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&)> change;
    std::vector<std::string> findings;
  } cases[] = {
      {"every gate holds", [](const EraEvidence&) {}, {}},
      {"a blocked lifecycle",
       [](const EraEvidence& t) { t.report(kLifecycleRel, {"status: BLOCKED_APPROVAL_LIFECYCLE"}); },
       {"lifecycle=BLOCKED_APPROVAL_LIFECYCLE"}},
      {"a passing scan whose manifest no longer verifies",
       [](const EraEvidence& t) { t.file(kScanRel, "status: PASS\nedited\n"); }, {"secret_scan=SHA256_FAIL"}},
      {"a ready gate without a status line", [](const EraEvidence& t) { t.report(kGateRel, {"# gate"}); },
       {"ready_gate=UNKNOWN"}},
      {"lower-case pass", [](const EraEvidence& t) { t.report(kScanRel, {"status: pass"}); }, {"secret_scan=pass"}},
      {"a newer blocked scan hides an older passing one",
       [](const EraEvidence& t) {
         // Folder 0 sorts before folder 1 by name, but its time 1790000000 is later than
         // 1780000000, so time and not name makes it the report that counts.
         t.report("deploy-logs/era69-evidence-secret-scan-0/ERA69_EVIDENCE_SECRET_SCAN_REPORT.md",
                  {"status: BLOCKED_SECRET_MATERIAL_DETECTED"}, 1790000000);
       },
       {"secret_scan=BLOCKED_SECRET_MATERIAL_DETECTED"}},
      {"a manifest name that climbs out of the directory",
       [](const EraEvidence& t) {
         // The file named by the manifest does exist one level up and says PASS, so the refusal
         // comes from the ../ in the name and not from a missing file.
         t.file("deploy-logs/ERA69_LIVE_CANARY_READY_GATE_REPORT.md", "status: PASS\n");
         t.manifest("deploy-logs/era69-live-canary-ready-gate-1",
                    t.digestOf(kGateRel) + "  ../ERA69_LIVE_CANARY_READY_GATE_REPORT.md\n");
       },
       {"ready_gate=SHA256_FAIL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    allHold(t);
    c.change(t);
    const PreLiveAudit a = BuildPreLiveAudit(t.root(), {});
    EXPECT_EQ(a.findings, c.findings);
    EXPECT_EQ(a.readyForLiveRunner, c.findings.empty());
    EXPECT_EQ(a.status, c.findings.empty() ? "READY_FOR_LIVE_READONLY_RUNNER" : "BLOCKED_PRE_LIVE_AUDIT");
    // With no findings the key is still written, holding null and not an empty list.
    EXPECT_EQ(a.toJSON().find("findings")->isNull(), c.findings.empty());
    // The command line is carried whether or not the gates hold, so its presence says nothing
    // about readiness.
    EXPECT_EQ(a.liveRunnerCommand, kRunner);
  }
}

// A pipe planted at a report's place is refused by the readers, never waited on.
TEST(PreLiveAudit, APipeAtTheLifecycleReportIsNotWaitedOn) {
  EraEvidence t;
  allHold(t);
  // The report is removed first because the pipe takes the same path; the manifest beside it
  // stays.
  EXPECT_FALSE(platform::removeFile(t.at(kLifecycleRel)));
  if (!t.fifo(kLifecycleRel, 1790000000)) GTEST_SKIP() << "no FIFOs here";
  const PreLiveAudit a =
      testsupport::finishesWithoutBlocking([&] { return BuildPreLiveAudit(t.root(), {}); }, {t.at(kLifecycleRel)});
  EXPECT_FALSE(a.lifecycleSHA256OK);
  EXPECT_EQ(a.findings, std::vector<std::string>{"lifecycle=SHA256_FAIL"});
}

}  // namespace
}  // namespace sequenceux

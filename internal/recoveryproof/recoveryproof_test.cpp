/*
 * Runs the preflight builder, the three freezes and the audit against evidence trees on disk and
 * compares error texts and whole files exactly. The helpers build the chain in the order the code
 * needs it: a frozen preflight, a final soak report, then the drill files, after which the
 * recovery freeze can succeed and the audit can pass. The refusal tests leave out or spoil one
 * link and check which error comes first and what is left on disk. Tests that compare a given time
 * with the clock set a process-wide test clock and reset it right after the call.
 */
#include "internal/recoveryproof/recoveryproof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"

namespace recoveryproof {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

// Both folder names have to fit the path patterns in partialFailureRules, with the timestamp
// standing where the pattern has its star. Otherwise the rules would report the files as missing.
constexpr const char* kPreflightDir = "deploy-logs/era22-partial-failure-preflight-20260601T010000Z";
constexpr const char* kRecoveryDir = "deploy-logs/era22-partial-failure-recovery-20260602T030000Z";

timeutil::Time at(const std::string& text) {
  timeutil::Time t;
  // parseRFC3339 returns an error that tests true on failure, so EXPECT_FALSE means it parsed. A
  // bad text fails the test but still returns t, since this helper must return a value.
  EXPECT_FALSE(timeutil::parseRFC3339(text, t)) << text;
  return t;
}

// A complete input in which several values are odd on purpose. The run ID has spaces to show
// trimming, the completion time is not a time to show it is never parsed, and the Gate 10 path
// does not exist to show it is never opened.
PartialFailurePreflightInput readyPreflight() {
  PartialFailurePreflightInput in;
  in.runID = " soak-aj-7 ";
  in.soakStartUTC = "2026-06-01T00:00:00Z";
  in.earliestCompletionUTC = "not a time";
  in.gate10Closeout = "deploy-logs/no-such/ERA22_GATE10_REAL_AJ_CLOSEOUT_REPORT.md";
  in.fleetVerifierEvidence = "fleet.md";
  in.mtlsMatrixEvidence = "mtls.md";
  in.targetNodeID = "node-e";
  in.spareNodeID = "node-f";
  in.expectedRuntimeSHA = "abc123";
  in.nodes = {"node-a", "node-e", "node-f"};
  in.soakRunning = true;
  return in;
}

// An ASSERT in a helper leaves only the helper. If this freeze fails, the calling test goes on and
// reports later failures too, so look at the first one.
void freezePreflight(const EraEvidence& t) {
  PartialFailurePreflightFreezeResult f;
  ASSERT_FALSE(FreezePartialFailurePreflight({t.at(kPreflightDir), readyPreflight(), at("2026-06-01T01:00:00Z")}, f));
}

void writeDrillFiles(const EraEvidence& t, const std::string& target = "node-e") {
  // The lines come from drillFiles itself, so these files follow any change to the required lines.
  // For the same reason they cannot reveal a wrong line in that table.
  for (const DrillFile& f : drillFiles(target)) {
    std::vector<std::string> lines = {"# " + f.name, ""};
    lines.insert(lines.end(), f.lines.begin(), f.lines.end());
    // Left out of any manifest because the recovery freeze under test writes the one for this
    // folder.
    t.report(std::string(kRecoveryDir) + "/" + f.name, lines, 0, EraEvidence::Listing::Unlisted);
  }
}

// The final soak report of the soak the tests start, beside its start report.
void writeFinalSoak(const EraEvidence& t) {
  era22::writeSoakStart(t);
  // The final soak report is picked by its position in closeoutInputs, here and again in the
  // unlisted case below. Reordering that list would make both write some other report.
  era22::write(t, era22::closeoutInputs()[10]);
}

PartialFailureFreezeInput recoveryInput(const EraEvidence& t) {
  // The spaces around the target check that it is trimmed before it is looked up in the drill
  // files. The empty time means the clock, so the recovery report carries no now_given lines.
  return {t.root(), t.at(kRecoveryDir), " node-e ", "node-f", "abc123", {}};
}

TEST(RecoveryProofs, PreflightChecksInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(PartialFailurePreflightInput& in);
    std::string error;
  };
  // Two cases change more than one field. The blank evidence with no nodes shows that evidence is
  // checked before nodes, and the mutation after the soak shows that the refusal does not depend
  // on soakRunning.
  const std::vector<Case> cases = {
      {"blank run id", [](auto& in) { in.runID = " \t"; }, "run ID is required"},
      {"no start", [](auto& in) { in.soakStartUTC = ""; }, "soak start and earliest completion are required"},
      {"no mTLS evidence and no nodes", [](auto& in) { in.mtlsMatrixEvidence = " ", in.nodes.clear(); },
       "Gate 10, fleet, and mTLS evidence are required"},
      {"no spare", [](auto& in) { in.spareNodeID = ""; }, "target and spare node IDs are required"},
      {"no SHA", [](auto& in) { in.expectedRuntimeSHA = ""; }, "expected runtime SHA is required"},
      {"no nodes", [](auto& in) { in.nodes.clear(); }, "nodes are required"},
      {"mutation while the soak runs", [](auto& in) { in.mutateRuntime = true; },
       "partial failure preflight must not mutate runtime during soak"},
      {"mutation after the soak",
       [](auto& in) {
         in.mutateRuntime = true;
         in.soakRunning = false;
       },
       "partial failure preflight must not mutate runtime during soak"},
      {"source copy", [](auto& in) { in.sourceCopiedToRuntimeNodes = true; }, "source copy to runtime nodes is forbidden"},
      {"bridge control", [](auto& in) { in.bridgeControlModeApproved = true; },
       "public exposure, bridge control, and AI direct mutation must remain unapproved"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change leaks into the next one.
    PartialFailurePreflightInput in = readyPreflight();
    c.change(in);
    PartialFailurePreflightProof p;
    EXPECT_EQ(BuildPartialFailurePreflightProof(in, p).text(), c.error) << c.what;
    // The builder resets its output first, so a refusal must leave the status empty.
    EXPECT_EQ(p.status, "") << c.what;
  }
}

TEST(RecoveryProofs, PreflightFreezeFiles) {
  EraEvidence t;
  const std::string out = t.at(kPreflightDir);
  // Files already in the folder before the freeze: the first must end up in the manifest, and the
  // second shows how a manifest in a subfolder is treated.
  t.file(std::string(kPreflightDir) + "/operator.txt", "note\n");
  t.file(std::string(kPreflightDir) + "/sub/SHA256SUMS.txt", "nested\n");
  PartialFailurePreflightFreezeResult f;
  PartialFailurePreflightInput in = readyPreflight();
  in.sourceCopiedToRuntimeNodes = true;  // a freeze never carries a source copy
  // The time given stamps the connection log, and the report says it was given, half an hour
  // ahead of the clock (set here).
  timeutil::setNowForTesting(at("2026-06-01T00:30:00Z"));
  // 03:00 at +02:00 is 01:00 UTC, and the clock stands at 00:30 UTC. The report must therefore say
  // 1800 seconds ahead and rehearsal true. The spaces around the output path must not survive into
  // outputDir.
  const platform::Error frozen = FreezePartialFailurePreflight({" " + out + " ", in, at("2026-06-01T03:00:00+02:00")}, f);
  // Reset before the ASSERT below, which could leave the test early and let the fixed clock reach
  // later tests.
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  EXPECT_EQ(f.status, "PARTIAL_FAILURE_PREFLIGHT_READY");
  EXPECT_EQ(f.outputDir, out);
  // Comparing the whole text pins the order of the lines as well as their content, including the
  // time lines between the completion time and the execution gate.
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 Partial Failure Preflight Report\n\nstatus: PARTIAL_FAILURE_PREFLIGHT_READY\nrun_id: soak-aj-7\n"
            "soak_start_utc: 2026-06-01T00:00:00Z\nearliest_completion_utc: not a time\n"
            "now_given: 2026-06-01T01:00:00Z\nclock_utc: 2026-06-01T00:30:00Z\nnow_given_ahead_seconds: 1800\n"
            "rehearsal: true\n"
            "execution_gate: POST_SOAK_ONLY\ntarget_node_id: node-e\nspare_node_id: node-f\n"
            "expected_runtime_sha: abc123\nsoak_running: true\nruntime_mutation_performed: false\n"
            "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\nbridge_control_approved: false\n"
            "ai_direct_mutation_approved: false\n"
            "gate10_closeout: deploy-logs/no-such/ERA22_GATE10_REAL_AJ_CLOSEOUT_REPORT.md\n"
            "fleet_verifier_evidence: fleet.md\nmtls_matrix_evidence: mtls.md\n\n## Nodes\n\n- node-a\n- node-e\n"
            "- node-f\n\n## Required Post-Soak Evidence\n\n- confirm_24h_soak_pass\n"
            "- capture_pre_failure_fleet_verifier\n- capture_pre_failure_mtls_matrix\n"
            "- perform_operator_approved_single_runtime_only_service_stop\n- capture_degraded_fleet_verifier\n"
            "- restart_target_runtime\n- capture_recovered_fleet_verifier\n- capture_recovered_mtls_matrix\n"
            "- verify_no_source_copied\n- freeze_recovery_report_sha256sums\n");
  const std::string json = testsupport::readAll(f.jsonPath);
  // The JSON and the report name this flag differently; the two checks keep the report's spelling
  // out of the JSON.
  EXPECT_NE(json.find("\"bridge_control_mode_approved\": false"), std::string::npos);
  EXPECT_EQ(json.find("\"bridge_control_approved\""), std::string::npos);
  EXPECT_NE(json.find("\"earliest_completion_utc\": \"not a time\",\n  \"now_given\": \"2026-06-01T01:00:00Z\",\n  "
                      "\"clock_utc\": \"2026-06-01T00:30:00Z\",\n  \"now_given_ahead_seconds\": 1800,\n  "
                      "\"rehearsal\": true,\n"),
            std::string::npos)
      << json;
  // The stamp is the given time converted to UTC, not the 00:30 of the clock.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-partial-failure-preflight.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-01T01:00:00Z\tlocal-partial-failure-preflight\tno-network\n");
  const std::string sums = testsupport::readAll(f.sha256sums);
  EXPECT_NE(sums.find("  operator.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("nested"), std::string::npos);
  EXPECT_EQ(sums.find("SHA256SUMS.txt"), std::string::npos);
  // Four entries: the report, the JSON, the connection log and operator.txt. The manifest lists
  // neither itself nor the one in the subfolder.
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 4);

  // Refusals: the output first, then the proof; neither creates anything.
  EraEvidence e;
  EXPECT_EQ(FreezePartialFailurePreflight({"  ", {}, {}}, f).text(), "output directory is required");
  // The proof is empty too, so the run ID, the first value the builder checks, is named. The next
  // line confirms that the folder was not made.
  EXPECT_EQ(FreezePartialFailurePreflight({e.at("deploy-logs/p"), {}, {}}, f).text(), "run ID is required");
  EXPECT_FALSE(platform::exists(e.at("deploy-logs/p")));
}

TEST(RecoveryProofs, RecoveryFreezeRefusesInItsOrder) {
  struct Case {
    const char* what;
    void (*tree)(const EraEvidence& t);
    void (*change)(PartialFailureFreezeInput& in);
    std::string error;
    // Only chooses the words of a failure message; the expectation about the folder is the same
    // for both values.
    bool dirCreated;
  };
  auto keep = [](PartialFailureFreezeInput&) {};
  // Everything the freeze needs from earlier steps but no drill files, so a case using it
  // unchanged stops at the first drill file.
  auto chain = [](const EraEvidence& t) {
    freezePreflight(t);
    writeFinalSoak(t);
  };
  // The cases follow the order of the checks in FreezePartialFailureRecovery: arguments,
  // preflight, final soak, drill files. Each one satisfies the checks before its own, so the error
  // text shows where the run stopped.
  const std::vector<Case> cases = {
      {"blank output", chain, [](auto& in) { in.outputDir = " "; }, "output directory is required", false},
      {"blank SHA", chain, [](auto& in) { in.expectedRuntimeSHA = "\t"; },
       "target node, spare node, and expected runtime SHA are required", false},
      {"no preflight", [](const EraEvidence& t) { writeFinalSoak(t); }, keep,
       "partial failure preflight READY is required: missing", false},
      {"no final soak report", [](const EraEvidence& t) { freezePreflight(t); }, keep,
       "24h A-J soak final PASS is required: missing", false},
      {"an unlisted final soak report",
       [](const EraEvidence& t) {
         freezePreflight(t);
         // The content is that of a good final report, but no manifest lists it. The status is
         // then sha256_failed and not missing, which shows that the lines alone are not enough.
         t.report(era22::pathOf(era22::closeoutInputs()[10], "1"), era22::closeoutInputs()[10].lines, 0,
                  EraEvidence::Listing::Unlisted);
       },
       keep, "24h A-J soak final PASS is required: sha256_failed", false},
      {"no drill files", chain, keep, "PARTIAL_FAILURE_EVENT_LOG.md is required", true},
      {"a status line in capitals",
       [](const EraEvidence& t) {
         freezePreflight(t);
         writeFinalSoak(t);
         writeDrillFiles(t);
         // Replaces one good drill file with a copy whose only difference is the case of the
         // status key. The event log before it in the order is still good, so the error has to
         // name this file.
         t.file(std::string(kRecoveryDir) + "/DEGRADED_FLEET_VERIFY_AJ_REPORT.md",
                "STATUS: PASS\nnodes_checked: 9\ndegraded_node: node-e\nsource_copied_to_runtime_nodes: false\n");
       },
       keep,
       "DEGRADED_FLEET_VERIFY_AJ_REPORT.md has \"STATUS: PASS\" in other letters than \"status: PASS\": write it as "
       "shown, letter case too",
       true},
      {"the drill's target is another node",
       [](const EraEvidence& t) {
         freezePreflight(t);
         writeFinalSoak(t);
         // The drill files agree with one another but name node-g, while the freeze is asked about
         // node-e. The event log is read first, so its target line is the one reported.
         writeDrillFiles(t, "node-g");
       },
       keep, "PARTIAL_FAILURE_EVENT_LOG.md missing required evidence \"target_node_id: node-e\"", true},
      {"a directory in place of the matrix",
       [](const EraEvidence& t) {
         freezePreflight(t);
         writeFinalSoak(t);
         writeDrillFiles(t);
         // The file has to go before a directory can take its name. The matrix is last in the
         // order, so the three files before it have passed by then.
         ASSERT_FALSE(platform::removeFile(t.at(std::string(kRecoveryDir) + "/POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md")));
         t.dir(std::string(kRecoveryDir) + "/POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md");
       },
       keep, "POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md is required", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.tree(t);
    PartialFailureFreezeInput in = recoveryInput(t);
    c.change(in);
    // Noted after the tree is built and before the freeze runs. Cases with drill files already
    // have the folder and must keep it; the others must not gain one.
    const bool existed = platform::exists(t.at(kRecoveryDir));
    PartialFailureFreezeResult f;
    EXPECT_EQ(FreezePartialFailureRecovery(in, f).text(), c.error);
    // A refused run leaves no folder it made (dirCreated: it got as far as its folder).
    EXPECT_EQ(platform::exists(t.at(kRecoveryDir)), existed) << (c.dirCreated ? "made, then refused" : "refused");
    // Matters most where the folder existed beforehand: a refusal must not leave a PASS report
    // among the operator's files.
    EXPECT_FALSE(platform::exists(t.at(std::string(kRecoveryDir) + "/PARTIAL_FAILURE_RECOVERY_REPORT.md")));
  }
}

// Opening a FIFO for reading normally waits for a writer, so a freeze that simply opened the file
// would hang here instead of failing. The expected error is the one for a missing file.
TEST(RecoveryProofs, AFIFOInPlaceOfADrillFileIsRequiredAtOnce) {
  EraEvidence t;
  freezePreflight(t);
  writeFinalSoak(t);
  writeDrillFiles(t);
  const std::string rel = std::string(kRecoveryDir) + "/RESTORED_FLEET_VERIFY_AJ_REPORT.md";
  ASSERT_FALSE(platform::removeFile(t.at(rel)));
  // Some platforms or file systems cannot create a FIFO; the test is then skipped, not failed.
  if (!t.fifo(rel)) GTEST_SKIP() << "no FIFOs here";
  PartialFailureFreezeResult f;
  EXPECT_EQ(FreezePartialFailureRecovery(recoveryInput(t), f).text(), "RESTORED_FLEET_VERIFY_AJ_REPORT.md is required");
}

TEST(RecoveryProofs, ChainFreezesAndAuditsToPass) {
  EraEvidence t;
  freezePreflight(t);
  writeFinalSoak(t);
  writeDrillFiles(t);
  PartialFailureFreezeResult f;
  ASSERT_FALSE(FreezePartialFailureRecovery(recoveryInput(t), f));
  EXPECT_EQ(f.status, "PASS");
  EXPECT_EQ(f.outputDir, t.at(kRecoveryDir));
  // The time in the input is zero, so the text ends with the post_recovery_mtls line and has no
  // now_given lines after it.
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 Partial Failure Recovery Report\n\nstatus: PASS\n"
            "mode: post_soak_single_runtime_only_recovery_evidence_freeze\ntarget_node_id: node-e\n"
            "spare_node_id: node-f\nexpected_runtime_sha: abc123\n"
            "runtime_mutation_scope: single_runtime_only_service_stop\nruntime_mutation_performed: true\n"
            "mutation_authorized_scope: target runtime-only service stop/start only\n"
            "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\nbridge_control_approved: false\n"
            "ai_direct_mutation_approved: false\nevent_log: PARTIAL_FAILURE_EVENT_LOG.md\n"
            "degraded_fleet: DEGRADED_FLEET_VERIFY_AJ_REPORT.md\nrestored_fleet: RESTORED_FLEET_VERIFY_AJ_REPORT.md\n"
            "post_recovery_mtls: POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md\n");
  const std::string sums = testsupport::readAll(f.sha256sums);
  // Five entries: the four drill files, which were unlisted until now, and the recovery report.
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 5);

  // The spaces around the root are trimmed by the audit. With no time argument the reports are
  // judged by the clock.
  PartialFailureEvidenceReport r = AuditPartialFailureEvidence(" " + t.root() + " ");
  EXPECT_EQ(r.audit.status, "PASS");
  EXPECT_EQ(r.toJSON().find("findings"), nullptr);
  // Index 2 is the recovery rule, as the audit keeps the order of partialFailureRules. The
  // evidence path is relative to the root.
  EXPECT_EQ(r.audit.requirements[2].evidence, std::string(kRecoveryDir) + "/PARTIAL_FAILURE_RECOVERY_REPORT.md");

  // The preflight's lines in capitals still pass: the rules ignore letter case.
  const std::string preflight = std::string(kPreflightDir) + "/PARTIAL_FAILURE_PREFLIGHT_REPORT.md";
  // Written with the default listing, so the manifest matches the new content and only the letter
  // case is put to the test.
  t.report(preflight, {"STATUS: PARTIAL_FAILURE_PREFLIGHT_READY", "run_id: soak-aj-7", "EXECUTION_GATE: POST_SOAK_ONLY",
                       "SOURCE_COPIED_TO_RUNTIME_NODES: FALSE"});
  r = AuditPartialFailureEvidence(t.root());
  EXPECT_EQ(r.audit.status, "PASS");
  // ... but a report its manifest no longer lists does not.
  t.file(preflight, "status: partial_failure_preflight_ready\nrun_id: soak-aj-7\nexecution_gate: post_soak_only\n"
                    "source_copied_to_runtime_nodes: false\n");
  // The rewritten lines would still satisfy the rule, since case is ignored. The stale hash is
  // therefore the only reason for the finding, which reads sha256_failed while the requirement's
  // own hash status reads mismatch.
  r = AuditPartialFailureEvidence(t.root());
  EXPECT_EQ(r.audit.findings, std::vector<std::string>{"partial failure preflight READY: sha256_failed"});
  EXPECT_EQ(r.audit.requirements[0].sha256Status, "mismatch");
}

TEST(RecoveryProofs, EmptyRootAuditAndItsFreeze) {
  EraEvidence t;
  // Nothing has been frozen under this root, so all three rules report missing: three open
  // requirements, and a status of PENDING.
  const PartialFailureEvidenceReport r = AuditPartialFailureEvidence(t.root());
  EXPECT_EQ(r.audit.status, "PENDING");
  EXPECT_EQ(r.audit.openRequirements, 3);
  EXPECT_EQ(r.audit.findings,
            (std::vector<std::string>{"partial failure preflight READY: missing", "24h A-J soak final PASS: missing",
                                      "partial failure recovery report PASS: missing"}));
  const std::string out = t.at("deploy-logs/era22-partial-failure-evidence-audit-1");
  PartialFailureEvidenceFreezeResult f;
  // Set to the same instant as the time given below, which makes the report say 0 seconds ahead
  // and rehearsal false, the counterpart of the preflight test.
  timeutil::setNowForTesting(at("2026-06-03T00:00:00Z"));
  const platform::Error frozen = FreezePartialFailureEvidence(t.root(), out, at("2026-06-03T00:00:00Z"), f);
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(frozen);
  // The freeze has succeeded although the audit is open; the result carries the audit's status.
  EXPECT_EQ(f.status, "PENDING");
  EXPECT_EQ(testsupport::readAll(f.reportPath),
            "# Era22 Partial Failure Evidence Audit\n\nstatus: PENDING\nopen_requirements: 3\n"
            "now_given: 2026-06-03T00:00:00Z\nclock_utc: 2026-06-03T00:00:00Z\nnow_given_ahead_seconds: 0\n"
            "rehearsal: false\nruntime_mutation_scope: single_runtime_only_service_stop\nsource_copied_to_runtime_nodes: false\n"
            "public_exposure_approved: false\nbridge_control_approved: false\nai_direct_mutation_approved: false\n"
            "network_connection: none\nruntime_mutation: none\n\n## Requirements\n\n"
            "- partial failure preflight READY: missing\n- 24h A-J soak final PASS: missing\n"
            "- partial failure recovery report PASS: missing\n\n## Findings\n\n"
            "- partial failure preflight READY: missing\n- 24h A-J soak final PASS: missing\n"
            "- partial failure recovery report PASS: missing\n");
  EXPECT_EQ(testsupport::readAll(f.rawLog),
            "tavrinctl recovery partial-failure-evidence --root . --json\nstatus=PENDING\nopen_requirements=3\n");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-partial-failure-evidence.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-03T00:00:00Z\tlocal-partial-failure-evidence\tno-network\n");
  // Report, JSON, raw log, connection log and manifest, and nothing else.
  EXPECT_EQ(testsupport::names(out).size(), 5u);
  EXPECT_EQ(FreezePartialFailureEvidence(t.root(), "", {}, f).text(), "output directory is required");
}

}  // namespace
}  // namespace recoveryproof

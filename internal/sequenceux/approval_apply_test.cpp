/*
 * Runs the approval apply against a temporary evidence tree and checks both the record it returns
 * and what it leaves on disk. The tests differ in how far the chain gets: stopped at the verify,
 * at the preview, by an approval error, at the ready gate, or through to PASS. Those that need the
 * verify to pass call filled() first, which places the candidate and the pending inputs. Where
 * default folder names matter, PinnedClock must be alive before the run, because the names come
 * from the clock and not from the time passed to the apply.
 */
#include "internal/sequenceux/approval_apply.h"

#include <gtest/gtest.h>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// PinnedClock's instant as default folder names spell it, the three digits before the Z being
// thousandths. The two must be changed together, or every path built from this stamp misses its
// folder.
const char* const kStamp = "20260622T093005000Z";

// Pins the clock (and so every default directory's stamp) for one test.
struct PinnedClock {
  PinnedClock() { timeutil::setNowForTesting(testutil::at("2026-06-22T09:30:05Z")); }
  // Runs also when a fatal assertion returns from the test early, so the pinned instant does not
  // carry over into the next test.
  ~PinnedClock() { timeutil::setNowForTesting(timeutil::Time{}); }
};

// The names below deploy-logs, each stamp cut off.
std::vector<std::string> stageDirs(const EraEvidence& t) {
  // Keeps the order of the listing; the first test compares it with an alphabetical list.
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(t.at("deploy-logs"), entries));
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // Cutting at the last dash works because the stamp holds none:
    // "era69-operator-approval-verify-20260622T093005000Z" becomes
    // "era69-operator-approval-verify". A name without a dash is kept whole.
    const std::size_t cut = e.name.rfind('-');
    out.push_back(cut == std::string::npos ? e.name : e.name.substr(0, cut));
  }
  return out;
}

// The preflight is not a step of the apply, so a test has to place this report itself. Its stamp
// is fixed and owes nothing to the pinned clock.
std::string mtlsReportRel() {
  return "deploy-logs/era69-mtls-material-preflight-20260601T000000Z/" + std::string(testutil::kMTLSName);
}

// The candidate and the pending inputs as the fill writes them.
void filled(const EraEvidence& t) {
  // A fatal assertion in this helper ends only the helper; the calling test goes on and then fails
  // on its own checks.
  t.file(testutil::kCandidateRel, testutil::readyCandidate());
  evidencekit::FreezeResult<OperatorApprovalInputsFill> fill;
  // The fill's evidence goes to fill-out and not below deploy-logs, so stageDirs does not count it
  // among the apply's folders.
  ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.root(), t.at("fill-out"), {}, fill, testutil::completeInput()));
  ASSERT_EQ(fill.record.status, "READY_FOR_VERIFY_GATED_APPLY");
}

TEST(ApprovalApply, WithoutInputsEveryLaterStepIsSkippedButTheGatesAreFrozen) {
  PinnedClock clock;
  EraEvidence t;
  // Midnight, unlike the pinned 09:30:05: created_utc has to follow this argument while folder
  // names follow the clock, so a mix-up of the two fails a check below.
  const timeutil::Time at = testutil::at("2026-06-22T00:00:00Z");
  evidencekit::FreezeResult<OperatorApprovalApply> r;
  // The chain is blocked, yet the call returns no error: a blocked step is an outcome in the
  // record.
  ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), "", "", at, r));
  const OperatorApprovalApply& a = r.record;
  EXPECT_EQ(a.status, "BLOCKED_OPERATOR_APPROVAL");
  EXPECT_EQ(a.verifyStatus, "BLOCKED_INPUTS_FILE_ERROR");
  EXPECT_EQ(a.previewStatus, "SKIPPED_VERIFY_NOT_PASS");
  EXPECT_EQ(a.approvalStatus, "SKIPPED_VERIFY_NOT_PASS");
  EXPECT_EQ(a.previewEvidence, "");
  EXPECT_EQ(a.readyGateStatus, "BLOCKED");
  EXPECT_EQ(a.handoffStatus, "BLOCKED_READY_FOR_OPERATOR_INPUT");
  EXPECT_EQ(a.auditStatus, "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
  ASSERT_EQ(a.findings.size(), 1u);  // the verify's, and not the gate's
  EXPECT_TRUE(textutil::hasPrefix(a.findings[0], "inputs_file_error=")) << a.findings[0];
  EXPECT_EQ(a.inputsFile, platform::fromSlash(testutil::kPendingRel));
  EXPECT_EQ(a.verifyEvidence, platform::fromSlash("deploy-logs/era69-operator-approval-verify-" + std::string(kStamp) +
                                                  "/ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md"));
  // Five folders and no more: a skipped preview or approval must not leave even an empty one.
  EXPECT_EQ(stageDirs(t), (std::vector<std::string>{"era69-era88-operator-handoff", "era69-era88-sequence-audit",
                                                    "era69-live-canary-ready-gate", "era69-operator-approval-apply",
                                                    "era69-operator-approval-verify"}));
  // The approved scope lives below docs, so a blocked run may not create that folder either.
  EXPECT_FALSE(platform::exists(t.at("docs")));
  EXPECT_EQ(r.paths.outputDir, t.at("deploy-logs/era69-operator-approval-apply-" + std::string(kStamp)));

  // Every record written by the run carries the apply's one time.
  for (const char* json : {"era69-operator-approval-verify-%/ERA69_OPERATOR_APPROVAL_VERIFY.json",
                           "era69-live-canary-ready-gate-%/ERA69_LIVE_CANARY_READY_GATE.json",
                           "era69-era88-operator-handoff-%/ERA69_ERA88_OPERATOR_HANDOFF.json",
                           "era69-era88-sequence-audit-%/ERA69_ERA88_SEQUENCE_AUDIT.json",
                           "era69-operator-approval-apply-%/ERA69_OPERATOR_APPROVAL_APPLY.json"}) {
    // Each pattern holds one "%" where the stamp belongs, and the replacement relies on finding
    // it.
    std::string rel = "deploy-logs/" + std::string(json);
    rel.replace(rel.find('%'), 1, kStamp);
    EXPECT_EQ(testsupport::readJSON(t.at(rel)).getString("created_utc"), "2026-06-22T00:00:00Z") << rel;
  }

  const std::string report = testsupport::readAll(r.paths.reportPath);
  // The compared prefix ends at the ready gate's evidence, so it fixes the order and wording of
  // the lines up to there. Skipped steps still print their line, with nothing after "evidence=".
  EXPECT_TRUE(textutil::hasPrefix(report, "# Tavrin Era69 Operator Approval Apply\n\nstatus: BLOCKED_OPERATOR_APPROVAL\n"
                                          "created_utc: 2026-06-22T00:00:00Z\n\n## Inputs\n\n- inputs_file: " +
                                              a.inputsFile + "\n\n## Step Results\n\n- verify_status: "
                                              "BLOCKED_INPUTS_FILE_ERROR evidence=" +
                                              a.verifyEvidence +
                                              "\n- verify_ready_for_apply: false\n"
                                              "- preview_status: SKIPPED_VERIFY_NOT_PASS evidence=\n"
                                              "- preview_scope_written: false\n- preview_scope_sha256: \n"
                                              "- approval_status: SKIPPED_VERIFY_NOT_PASS evidence=\n"
                                              "- approved_scope_written: false\n- ready_gate_status: BLOCKED evidence=" +
                                              a.readyGateEvidence))
      << report;
  // Findings must follow the boundaries section directly, with the verify's finding as the first
  // entry.
  EXPECT_NE(report.find(testutil::boundariesSection() + "\n## Findings\n\n- inputs_file_error="), std::string::npos);
  EXPECT_EQ(evidencekit::layoutKeysMissing(approvalApplyStage().frame.layout, a.toJSON()), std::vector<std::string>{});
}

TEST(ApprovalApply, FilledInputsWriteTheScopeAndTheGateDecides) {
  PinnedClock clock;
  EraEvidence t;
  filled(t);
  evidencekit::FreezeResult<OperatorApprovalApply> r;
  // The output option moves the apply's own folder only; the stages still write to their default
  // folders under the root.
  ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), t.at("apply-1"), "", {}, r));
  // A blocked status does not mean that no scope was written. Here the approval has passed and the
  // canonical scope is on disk before the ready gate stops the run.
  EXPECT_EQ(r.record.status, "BLOCKED_READY_GATE");
  EXPECT_EQ(r.record.approvalStatus, "PASS");
  EXPECT_TRUE(r.record.approvedScopeWritten);
  EXPECT_EQ(r.record.previewStatus, "READY_FOR_OPERATOR_SCOPE_COMMIT");
  // The hash the preview announced must be that of the canonical file, which shows that preview
  // and approval produce the same bytes.
  EXPECT_EQ(r.record.previewScopeSHA256, platform::sha256Hex(testsupport::readAll(t.at(testutil::kCanonicalRel))));
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"mTLS preflight evidence missing"});
  EXPECT_FALSE(r.record.readyForLiveRunner);

  // With a passing mTLS preflight the same inputs pass; the handoff and audit stay blocked.
  t.report(mtlsReportRel(), {"status: PASS"});
  // The canonical scope from the first run is still in place, so this also covers an apply
  // repeated over an existing scope. The mTLS report is the one thing added between the runs.
  ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), t.at("apply-2"), "", {}, r));
  EXPECT_EQ(r.record.status, "PASS");
  EXPECT_TRUE(r.record.findings.empty());
  // Without findings the record holds a JSON null, not an empty list.
  EXPECT_TRUE(r.record.toJSON().find("findings")->isNull());
  EXPECT_TRUE(r.record.readyForLiveRunner);
  EXPECT_EQ(r.record.auditStatus, "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
}

// The apply's approval step makes its folder at the default name of the second; a top-level scope
// approval without an output in that second (op-1, then op-2) makes one of its own each, with the
// thousandths counted up: the step's sealed evidence, which the apply's record names, keeps every
// byte, and neither approval replaces the other's.
TEST(ApprovalApply, TopLevelApprovalsOfTheSameSecondTakeFoldersOfTheirOwn) {
  PinnedClock clock;
  EraEvidence t;
  filled(t);
  evidencekit::FreezeResult<OperatorApprovalApply> apply;
  ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), t.at("apply-1"), "", {}, apply));
  ASSERT_EQ(apply.record.approvalStatus, "PASS");
  const std::string step = "deploy-logs/era69-operator-scope-approval-" + std::string(kStamp);
  EXPECT_EQ(apply.record.approvalEvidence,
            platform::fromSlash(step + "/ERA69_OPERATOR_SCOPE_APPROVAL_REPORT.md"));
  // Taken before the top-level approvals run, so that the comparison at the end shows any byte
  // they changed, added or removed.
  const std::map<std::string, std::string> stepFiles = testsupport::treeBytes(t.at(step));

  // Digest of the same candidate text that filled() placed; the approval input below is built on
  // it.
  const std::string digest = platform::sha256Hex(testutil::readyCandidate());
  struct Run {
    const char* id;
    const char* folder;
    std::string scopeSHA256;  // of the approved scope it wrote
  } runs[] = {{"op-1", "deploy-logs/era69-operator-scope-approval-20260622T093005001Z", ""},
              {"op-2", "deploy-logs/era69-operator-scope-approval-20260622T093005002Z", ""}};
  for (Run& run : runs) {
    SCOPED_TRACE(run.id);
    OperatorScopeApprovalInput in = testutil::completeInput(digest);
    // The id is the one input that differs between the two runs, and it is enough to give their
    // approved scopes different hashes.
    in.operatorApprovalID = run.id;
    evidencekit::FreezeResult<OperatorScopeApproval> r;
    // With a blank output and the clock standing still, the name ending in 000 is already taken by
    // the apply's step, so op-1 gets 001 and op-2 gets 002.
    ASSERT_FALSE(evidencekit::freeze(scopeApprovalStage(), t.root(), "", {}, r, in));
    EXPECT_EQ(r.record.status, "PASS");
    EXPECT_EQ(r.paths.outputDir, t.at(run.folder));
    run.scopeSHA256 = r.record.outputScopeSHA256;
  }
  EXPECT_NE(runs[0].scopeSHA256, runs[1].scopeSHA256);
  // A second loop, so that op-1's folder is read only after op-2 has run and could have
  // overwritten it.
  for (const Run& run : runs) {
    SCOPED_TRACE(run.id);
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at(run.folder)));
    EXPECT_EQ(testsupport::readJSON(t.at(std::string(run.folder) + "/ERA69_OPERATOR_SCOPE_APPROVAL.json"))
                  .getString("output_scope_sha256"),
              run.scopeSHA256);
  }
  EXPECT_EQ(testsupport::treeBytes(t.at(step)), stepFiles);
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at(step)));
}

TEST(ApprovalApply, PreviewThatCannotBuildTheScopeStopsBeforeTheApproval) {
  PinnedClock clock;
  EraEvidence t;
  filled(t);
  // A candidate whose asset is not an object is ready for review, but no scope is built from it.
  const std::string candidate = testutil::readyCandidate("\"assets\": [\"n1\"]");
  t.file(testutil::kCandidateRel, candidate);
  // The inputs carry the candidate's digest, so they are written anew for the changed candidate.
  // With the old digest the run would not reach the preview, which is what this test is about.
  t.file(testutil::kPendingRel, testutil::filledInputs(platform::sha256Hex(candidate)));
  evidencekit::FreezeResult<OperatorApprovalApply> r;
  ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), "", "", {}, r));
  EXPECT_EQ(r.record.verifyStatus, "PASS");
  EXPECT_EQ(r.record.status, "BLOCKED_OPERATOR_SCOPE_PREVIEW");
  EXPECT_EQ(r.record.previewStatus, "BLOCKED_PREVIEW_BUILD_FAILED");
  EXPECT_EQ(r.record.approvalStatus, "SKIPPED_PREVIEW_NOT_READY");
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"preview_scope_build_failed"});
  EXPECT_FALSE(platform::exists(t.at(testutil::kCanonicalRel)));
  const std::vector<std::string> dirs = stageDirs(t);
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "era69-operator-scope-approval"), 0);
  // A preview that ran and was blocked keeps its folder as evidence, unlike the error case in the
  // next test, where earlier folders are removed.
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "era69-operator-scope-preview"), 1);
}

// The approval holds its evidence directory before it writes the canonical scope: when that
// directory cannot be made, the approval is refused with no scope written, and the apply stops
// there with its error: no step after it runs, and the steps before it are taken back.
TEST(ApprovalApply, AnApprovalErrorWritesNoScope) {
  PinnedClock clock;
  EraEvidence t;
  filled(t);
  // A plain file under the exact name the approval would give its folder, so the folder cannot be
  // made.
  t.file("deploy-logs/era69-operator-scope-approval-" + std::string(kStamp), "not a directory");
  evidencekit::FreezeResult<OperatorApprovalApply> r;
  // The approval's failure is reported in the record, not as the error of this call.
  ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), "", "", {}, r));
  EXPECT_EQ(r.record.status, "BLOCKED_OPERATOR_APPROVAL_ERROR");
  EXPECT_FALSE(platform::exists(t.at(testutil::kCanonicalRel)));
  EXPECT_FALSE(r.record.approvedScopeWritten);
  // Empty, and not one of the "SKIPPED_" words: those stand for a step held back by an earlier
  // one, whereas this step was tried and failed.
  EXPECT_EQ(r.record.approvalStatus, "");
  EXPECT_EQ(r.record.approvalEvidence, "");
  ASSERT_GE(r.record.findings.size(), 1u);
  EXPECT_TRUE(textutil::hasPrefix(r.record.findings[0], "operator_approval_error=")) << r.record.findings[0];
  EXPECT_EQ(r.record.readyGateStatus, "");
  EXPECT_EQ(r.record.findings.size(), 1u);
  // stopped_by is read from the freeze result's JSON, since it is not a field of the record.
  EXPECT_EQ(r.toJSON().getString("stopped_by"), r.record.findings[0]);
  // A stopped apply writes no report, so there is no path to give.
  EXPECT_EQ(r.paths.reportPath, "");
  const std::vector<std::string> dirs = stageDirs(t);
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "era69-operator-approval-verify"), 0);
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "era69-operator-scope-preview"), 0);
}

TEST(ApprovalApply, InputsFileAsShown) {
  // No inputs exist at any of these paths, and none are needed: the record shows the resolved path
  // even when the verify is blocked.
  EraEvidence t;
  testsupport::TempDir outside;
  struct Case {
    std::string option, shown;
  } cases[] = {
      {"", platform::fromSlash(testutil::kPendingRel)},
      {"  ", platform::fromSlash(testutil::kPendingRel)},
      {"in/filled.json", platform::fromSlash("in/filled.json")},
      {t.at("abs/filled.json"), platform::fromSlash("abs/filled.json")},
      {outside.at("filled.json"), outside.at("filled.json")},
  };
  // Blank and all-space options mean the pending default. An absolute path below the root is shown
  // relative to it, and one outside stays absolute.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    evidencekit::FreezeResult<OperatorApprovalApply> r;
    ASSERT_FALSE(FreezeOperatorApprovalApply(t.root(), t.at("out"), c.option, {}, r));
    EXPECT_EQ(r.record.inputsFile, c.shown);
  }
}

}  // namespace
}  // namespace sequenceux

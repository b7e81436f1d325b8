/*
 * Exercises the approval bundle and the operator approval preflight against throwaway evidence
 * trees. beforeTheCommit() lays down a tree in which each of the five sources carries an accepted
 * word; a test then changes one source, freezes or builds, and compares findings, status and
 * copies. The two judges read much the same evidence but by different rules, so several changes
 * appear in both case tables with different expected findings. Bundle findings pair a word with a
 * digest state, while preflight findings carry one word. The linked-source test covers the path
 * where the freeze itself fails.
 */
#include "internal/sequenceux/approval_bundle.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/approval_preflight.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// Each path must fit the pattern under which its source is searched. The mTLS directory has no
// hyphen before its number, unlike the others, so that the pattern is tested on that spelling too.
const char* const kReviewRel = "deploy-logs/era69-scope-review-1/ERA69_SCOPE_REVIEW_REPORT.md";
const char* const kWorksheetRel = "deploy-logs/era69-approval-worksheet-1/ERA69_OPERATOR_APPROVAL_WORKSHEET.md";
const char* const kMTLSRel = "deploy-logs/era69-mtls-material-preflight1/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";
const char* const kHandoffRel = "deploy-logs/era69-era88-operator-handoff-1/ERA69_ERA88_OPERATOR_HANDOFF.md";
const char* const kBundleRel = "deploy-logs/era69-operator-approval-bundle-1/ERA69_OPERATOR_APPROVAL_BUNDLE.md";

// The normal state before the commit: every source frozen with its word, no canonical scope.
void beforeTheCommit(const EraEvidence& t) {
  t.file(testutil::kCandidateRel, testutil::readyCandidate());
  // Two of the accepted words begin with BLOCKED: before the commit, the review waits for the
  // canonical scope and the handoff for the operator's input. Neither counts as a fault here, and
  // the bundle turns both into PASS.
  t.report(kReviewRel, {"status: BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE"});
  t.report(kWorksheetRel, {"status: READY_FOR_OPERATOR_APPROVAL"});
  t.report(kMTLSRel, {"status: PASS"});
  t.report(kHandoffRel, {"status: BLOCKED_READY_FOR_OPERATOR_INPUT"});
}

std::vector<std::string> rowsOf(const std::string& tsv) {
  // A text that ends in a newline splits into a last empty piece, which is no row: "a\nb\n" has to
  // count as 2 rows, not 3.
  std::vector<std::string> rows = textutil::split(tsv, "\n");
  if (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// With no evidence at all the freeze still succeeds and writes its own files; the blocked state
// shows in the record, not in the returned error.
TEST(ApprovalBundle, EmptyRoot) {
  EraEvidence t;
  evidencekit::FreezeResult<ApprovalBundle> r;
  ASSERT_FALSE(FreezeApprovalBundle(t.root(), t.at("b"), {}, r));
  EXPECT_EQ(r.record.status, "BLOCKED_APPROVAL_BUNDLE_INCOMPLETE");
  // Each item's finding reads id=status/sha256Status, in item order. The canonical scope is no
  // bundled item, so its finding comes last and has no digest part.
  EXPECT_EQ(r.record.findings,
            (std::vector<std::string>{"candidate_scope=MISSING/missing", "scope_review_packet=MISSING/missing",
                                      "operator_approval_worksheet=MISSING/missing",
                                      "mtls_material_preflight=MISSING/missing", "operator_handoff=MISSING/missing",
                                      "canonical_operator_scope=MISSING"}));
  const jsonx::Value v = r.toJSON();
  const std::vector<std::string> keys = evidencekit::keysOf(v);
  // copied_files has to follow sha256sums as the last key, and to be present as null when nothing
  // was copied, not left out or written as an empty list.
  EXPECT_EQ(keys.back(), "copied_files");
  EXPECT_EQ(keys[keys.size() - 2], "sha256sums");
  EXPECT_TRUE(v.find("copied_files")->isNull());
  const std::string candidate = platform::fromSlash(testutil::kCandidateRel);
  // The candidate has a fixed path, so its row names it even when the file is absent. The reports
  // are found by pattern, and with no match their source_path stays empty, which leaves two tabs
  // in a row before "true". The empty source_sha256 does the same before the bundled name.
  EXPECT_EQ(testsupport::readAll(r.paths.extraPath("manifest")),
            "id\tstatus\tsha256_status\tsource_sha256\tbundled_name\tsource_path\trequired\n"
            "candidate_scope\tMISSING\tmissing\t\tlive-readonly-canary-scope.candidate.json\t" + candidate + "\ttrue\n"
            "scope_review_packet\tMISSING\tmissing\t\tERA69_SCOPE_REVIEW_REPORT.md\t\ttrue\n"
            "operator_approval_worksheet\tMISSING\tmissing\t\tERA69_OPERATOR_APPROVAL_WORKSHEET.md\t\ttrue\n"
            "mtls_material_preflight\tMISSING\tmissing\t\tERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md\t\ttrue\n"
            "operator_handoff\tMISSING\tmissing\t\tERA69_ERA88_OPERATOR_HANDOFF.md\t\ttrue\n");
  const std::string report = testsupport::readAll(r.paths.reportPath);
  EXPECT_NE(report.find("\ncanonical_operator_scope_status: MISSING\n\n## Items\n\n- candidate_scope: MISSING "
                        "sha256_status=missing source_sha256= bundled_name=live-readonly-canary-scope.candidate.json "
                        "source=" + candidate + "\n"),
            std::string::npos)
      << report;
}

// The missing canonical scope is listed as a finding yet does not block: the bundle is what the
// approval rests on, and the canonical scope is only written after it.
TEST(ApprovalBundle, BeforeTheCommitEveryItemIsCopied) {
  EraEvidence t;
  beforeTheCommit(t);
  evidencekit::FreezeResult<ApprovalBundle> r;
  ASSERT_FALSE(FreezeApprovalBundle(t.root(), t.at("b"), {}, r));
  EXPECT_EQ(r.record.status, "READY_FOR_OPERATOR_APPROVAL");
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"canonical_operator_scope=MISSING"});
  const std::vector<std::string> copied = testsupport::stringsOf(r.toJSON().find("copied_files"));
  // The names are the bundled ones, in item order, which is also the order of the copies.
  EXPECT_EQ(copied, (std::vector<std::string>{"live-readonly-canary-scope.candidate.json", "ERA69_SCOPE_REVIEW_REPORT.md",
                                              "ERA69_OPERATOR_APPROVAL_WORKSHEET.md",
                                              "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
                                              "ERA69_ERA88_OPERATOR_HANDOFF.md"}));
  for (const auto& item : r.record.items) {
    SCOPED_TRACE(item.id);
    EXPECT_EQ(item.status, "PASS");
    EXPECT_EQ(item.sha256Status, "PASS");
    // Hashes the copy, not the source, so this proves that the digest in the record belongs to the
    // bytes that landed in the bundle.
    EXPECT_EQ(platform::sha256Hex(testsupport::readAll(platform::join(t.at("b"), item.bundledName))), item.sourceSHA256);
  }
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("b")));
  // The four own files are the report, the record, the manifest and the connection log;
  // SHA256SUMS.txt does not list itself.
  EXPECT_EQ(rowsOf(testsupport::readAll(r.paths.sha256sums)).size(), 9u);  // five copies and four own files
}

// The word alone decides whether an item is copied, while the word and the digest state together
// decide whether it blocks. So PASS/FAIL gives 5 copies and a blocked bundle, and FAIL/PASS gives
// 4 copies and a blocked bundle.
TEST(ApprovalBundle, ItemJudgements) {
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&)> change;
    std::vector<std::string> findings;  // before the canonical one
    std::size_t copies;
  } cases[] = {
      {"a worksheet whose manifest no longer matches is copied but blocks",
       [](const EraEvidence& t) { t.file(kWorksheetRel, "status: READY_FOR_OPERATOR_APPROVAL\nedited\n"); },
       {"operator_approval_worksheet=PASS/FAIL"}, 5},
      {"a scope review that says PASS counts",
       [](const EraEvidence& t) { t.report(kReviewRel, {"status: PASS"}); }, {}, 5},
      {"a failed mTLS preflight is not copied",
       [](const EraEvidence& t) { t.report(kMTLSRel, {"status: FAIL"}); }, {"mtls_material_preflight=FAIL/PASS"}, 4},
      {"a newer mTLS directory without its hyphen wins",
       [](const EraEvidence& t) {
         // The third argument sets the age. The failing report at 1800000000 is newer than the
         // passing one at 1700000000, so the item must become FAIL; if the unhyphenated directory
         // were missed, the older PASS would be taken.
         t.report("deploy-logs/era69-mtls-material-preflight-2/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
                  {"status: PASS"}, 1700000000);
         t.report(kMTLSRel, {"status: FAIL"}, 1800000000);
       },
       {"mtls_material_preflight=FAIL/PASS"}, 4},
      {"an approved candidate", [](const EraEvidence& t) {
         // A candidate must not be approved already. Its digest state stays PASS, so the finding
         // shows that the content was refused and not the directory.
         t.file(testutil::kCandidateRel, testutil::readyCandidate("\"approved\": true"));
       },
       {"candidate_scope=INVALID_CANDIDATE_STATE/PASS"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    beforeTheCommit(t);
    // Runs after the baseline is written, so a case overwrites just the source it is about and the
    // other four stay accepted.
    c.change(t);
    evidencekit::FreezeResult<ApprovalBundle> r;
    ASSERT_FALSE(FreezeApprovalBundle(t.root(), t.at("b"), {}, r));
    std::vector<std::string> want = c.findings;
    want.push_back("canonical_operator_scope=MISSING");
    EXPECT_EQ(r.record.findings, want);
    // The status is expected to follow the case's own findings only; the canonical one, added
    // above for every case, must not block.
    EXPECT_EQ(r.record.status, c.findings.empty() ? "READY_FOR_OPERATOR_APPROVAL" : "BLOCKED_APPROVAL_BUNDLE_INCOMPLETE");
    EXPECT_EQ(testsupport::stringsOf(r.toJSON().find("copied_files")).size(), c.copies);
  }
}

// A link planted at a source is never followed into the bundle: the copy fails and ends the
// freeze before its manifest.
TEST(ApprovalBundle, ALinkedSourceFailsTheCopy) {
  EraEvidence t;
  beforeTheCommit(t);
  // The link's target carries the handoff's accepted word on purpose. With any other word the item
  // would not be PASS, no copy would be tried and the test would prove nothing about links.
  const std::string secret = t.file("elsewhere/secret.txt", "status: BLOCKED_READY_FOR_OPERATOR_INPUT\nsecret text\n");
  // The regular report has to go first, since a symbolic link cannot be created over an existing
  // name.
  ASSERT_FALSE(platform::removeFile(t.at(kHandoffRel)));
  if (platform::makeSymlink(secret, t.at(kHandoffRel))) GTEST_SKIP() << "no symbolic links here";
  // The directory's manifest is rewritten to match the target's bytes, so a digest mismatch cannot
  // be what stops the freeze.
  t.manifest("deploy-logs/era69-era88-operator-handoff-1",
             platform::sha256Hex(testsupport::readAll(secret)) + "  ERA69_ERA88_OPERATOR_HANDOFF.md\n");
  evidencekit::FreezeResult<ApprovalBundle> r;
  EXPECT_TRUE(FreezeApprovalBundle(t.root(), t.at("b"), {}, r));
  EXPECT_FALSE(platform::exists(t.at("b/SHA256SUMS.txt")));
  // The folder the failed freeze made goes again, with what was written ahead into it.
  EXPECT_FALSE(platform::exists(t.at("b")));
}

TEST(OperatorApprovalPreflight, EmptyRootAndTheStateBeforeTheCommit) {
  EraEvidence t;
  OperatorApprovalPreflight p = BuildOperatorApprovalPreflight(t.root(), {});
  EXPECT_EQ(p.status, "BLOCKED_APPROVAL_PREFLIGHT_INCOMPLETE");
  // The preflight uses its own names and form: "mtls_preflight" where the bundle says
  // "mtls_material_preflight", and one word per finding. It also requires the bundle as a source.
  EXPECT_EQ(p.findings, (std::vector<std::string>{"candidate_scope=MISSING", "scope_review_packet=MISSING",
                                                  "operator_approval_worksheet=MISSING",
                                                  "operator_approval_bundle=MISSING", "mtls_preflight=MISSING"}));
  jsonx::Value v = p.toJSON();
  // Without an earlier approval attempt both keys are absent from the record, not empty.
  EXPECT_FALSE(v.find("last_approval_attempt_evidence"));
  EXPECT_FALSE(v.find("last_approval_attempt_status"));
  EXPECT_EQ(p.approvalCommand, ".\\\\tools\\\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .");

  beforeTheCommit(t);
  t.report(kBundleRel, {"status: READY_FOR_OPERATOR_APPROVAL"});
  // A scope approval attempt in a directory that does not verify is named, its word not read.
  t.file("deploy-logs/era69-operator-scope-approval-1/ERA69_OPERATOR_SCOPE_APPROVAL_REPORT.md", "status: PASS\n");
  p = BuildOperatorApprovalPreflight(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(p.status, "READY_FOR_OPERATOR_SCOPE_COMMIT");
  EXPECT_TRUE(p.readyForOperatorScopeCommit);
  EXPECT_FALSE(p.readyForLiveRunner);
  // Ready for the commit still leaves one finding, which names the commit as the step to take; it
  // disappears once a canonical scope passes.
  EXPECT_EQ(p.findings, std::vector<std::string>{"canonical_operator_scope_commit_required"});
  EXPECT_EQ(p.candidateScopeSHA256, platform::sha256Hex(testutil::readyCandidate()));
  v = p.toJSON();
  ASSERT_TRUE(v.find("last_approval_attempt_evidence"));
  EXPECT_FALSE(v.find("last_approval_attempt_status"));
  const std::string report = operatorApprovalPreflightStage().frame.report(v);
  EXPECT_NE(report.find("\n## Evidence Gates\n\n- scope_review_ok: true evidence=" + platform::fromSlash(kReviewRel) +
                        "\n"),
            std::string::npos)
      << report;
  // A status key that is absent from the record prints as nothing, hence the two spaces before
  // "evidence=". The evidence path is still shown, so the operator can find the attempt that did
  // not verify.
  EXPECT_NE(report.find("\n- last_approval_attempt_status:  evidence=" +
                        platform::fromSlash("deploy-logs/era69-operator-scope-approval-1/"
                                            "ERA69_OPERATOR_SCOPE_APPROVAL_REPORT.md") + "\n\n## Decision\n\n"
                        "- ready_for_operator_scope_commit: true\n- ready_for_live_runner: false\n\n"
                        "## Approval Command\n\n`.\\\\tools\\\\tavrinctl.exe sequence "
                        "era69-operator-approval-apply-freeze --root .`\n"),
            std::string::npos)
      << report;
}

TEST(OperatorApprovalPreflight, Checks) {
  // A canonical scope that passes: approved, with both its switch and all six identifiers set. A
  // case that writes it stands for the time after the commit.
  const std::string canonical =
      "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
      "\"operator_approval_id\": \"o\", \"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", "
      "\"rollback_plan_id\": \"r\", \"revocation_plan_id\": \"v\", \"emergency_freeze_id\": \"e\", "
      "\"allowed_operations\": [\"read\"], \"assets\": [1]}";
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&)> change;
    const char* status;
    std::vector<std::string> findings;
  } cases[] = {
      {"a passing canonical scope", [&](const EraEvidence& t) { t.file(testutil::kCanonicalRel, canonical); }, "PASS",
       {}},
      {"a scope review frozen after the commit",
       [&](const EraEvidence& t) {
         // After the commit a review frozen anew says PASS. The bundle accepts that word, but the
         // preflight does not and blocks with scope_review_packet=PASS.
         t.file(testutil::kCanonicalRel, canonical);
         t.report(kReviewRel, {"status: PASS"});
       },
       "BLOCKED_APPROVAL_PREFLIGHT_INCOMPLETE", {"scope_review_packet=PASS"}},
      {"a worksheet whose manifest no longer matches",
       [](const EraEvidence& t) { t.file(kWorksheetRel, "status: READY_FOR_OPERATOR_APPROVAL\nedited\n"); },
       "BLOCKED_APPROVAL_PREFLIGHT_INCOMPLETE", {"operator_approval_worksheet=SHA256_FAIL"}},
      {"an approved candidate",
       [](const EraEvidence& t) { t.file(testutil::kCandidateRel, testutil::readyCandidate("\"approved\": true")); },
       "BLOCKED_APPROVAL_PREFLIGHT_INCOMPLETE", {"candidate_scope=INVALID_CANDIDATE_STATE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    beforeTheCommit(t);
    // beforeTheCommit() writes no bundle report, and without one every case would gain an
    // operator_approval_bundle finding.
    t.report(kBundleRel, {"status: READY_FOR_OPERATOR_APPROVAL"});
    c.change(t);
    const OperatorApprovalPreflight p = BuildOperatorApprovalPreflight(t.root(), {});
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.findings, c.findings);
    // The live runner may start on PASS alone; being ready for the commit is not enough.
    EXPECT_EQ(p.readyForLiveRunner, std::string(c.status) == "PASS");
    EXPECT_EQ(p.toJSON().find("findings")->isNull(), c.findings.empty());
  }
}

}  // namespace
}  // namespace sequenceux

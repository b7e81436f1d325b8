/*
 * Runs the operator approval sandbox rehearsal on evidence trees laid out for each case, then
 * checks the frozen record, the report and the files left on disk. readyTree supplies a tree that
 * passes; the blocked cases start from it and alter it, so their findings can be compared as exact
 * lists. The rehearsal works in a sandbox-root folder beneath its output directory, and the tests
 * look there and in the real root to keep the two apart. An Error converts to true on failure, so
 * ASSERT_FALSE around a call means that it succeeded.
 */
#include "internal/sequenceux/sandbox_rehearsal.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

const char* const kMTLSDir = "deploy-logs/era69-mtls-material-preflight-20260601T000000Z";

// A pass needs both halves: a candidate in its ready state and an mTLS report whose status line
// says PASS. report also leaves digests that match the text, unlike file, so a later rewrite with
// file breaks the digest check.
void readyTree(const EraEvidence& t) {
  t.file(testutil::kCandidateRel, testutil::readyCandidate());
  t.report(std::string(kMTLSDir) + "/" + testutil::kMTLSName, {"# mTLS", "", "status: PASS"});
}

TEST(SandboxRehearsal, AReadyTreeRehearsesEveryStageInsideTheSandbox) {
  EraEvidence t;
  readyTree(t);
  const std::string out = t.at("deploy-logs/era69-operator-approval-sandbox-rehearsal-1");
  evidencekit::FreezeResult<OperatorApprovalSandboxRehearsal> r;
  ASSERT_FALSE(FreezeOperatorApprovalSandboxRehearsal(t.root(), out, testutil::at("2026-06-22T00:00:00Z"), r));
  const OperatorApprovalSandboxRehearsal& s = r.record;
  EXPECT_EQ(s.findings, std::vector<std::string>{});
  EXPECT_EQ(s.status, "PASS");
  EXPECT_EQ(s.outputDir, out);
  const std::string sandboxRel = "deploy-logs/era69-operator-approval-sandbox-rehearsal-1/sandbox-root";
  EXPECT_EQ(s.sandboxRoot, platform::fromSlash(sandboxRel));
  EXPECT_EQ(s.sandboxApplyStatus, "PASS");
  EXPECT_EQ(s.sandboxReadyGateStatus, "PASS");
  EXPECT_TRUE(s.sandboxScopeWritten && s.sandboxReadyForLiveRunner && s.sandboxPreLiveReady && s.sandboxEvidenceSHA256OK);
  EXPECT_EQ(s.sandboxApplyEvidence,
            platform::fromSlash(sandboxRel + "/deploy-logs/era69-operator-approval-apply-rehearsal/"
                                             "ERA69_OPERATOR_APPROVAL_APPLY_REPORT.md"));
  // The apply step wrote its scope inside the sandbox, so the same relative paths under the real
  // root must still be absent.
  EXPECT_FALSE(platform::exists(t.at(testutil::kCanonicalRel)));
  EXPECT_FALSE(platform::exists(t.at(testutil::kPendingRel)));

  // The sandbox scope carries the synthetic identifiers.
  const std::string p = platform::sha256Hex(testutil::readyCandidate()).substr(0, 12);
  // The suffix is the first 12 hex digits of the candidate's SHA-256, so one candidate gives the
  // same identifiers on each run. The differing prefixes show that no identifier was written in
  // another's place.
  const jsonx::Value scope = testsupport::readJSON(t.at(sandboxRel + "/" + testutil::kCanonicalRel));
  EXPECT_EQ(scope.getString("operator_approval_id"), "sandbox-op-" + p);
  EXPECT_EQ(scope.getString("guardian_validation_id"), "sandbox-guard-" + p);
  EXPECT_EQ(scope.getString("quorum_id"), "sandbox-quorum-" + p);
  EXPECT_EQ(scope.getString("rollback_plan_id"), "sandbox-rollback-" + p);
  EXPECT_EQ(scope.getString("revocation_plan_id"), "sandbox-revoke-" + p);
  EXPECT_EQ(scope.getString("emergency_freeze_id"), "sandbox-freeze-" + p);

  const std::string report = testsupport::readAll(r.paths.reportPath);
  EXPECT_NE(report.find("\n## Scope\n\nsandbox_root: " + s.sandboxRoot + "\ncandidate_scope_path: "), std::string::npos)
      << report;
  EXPECT_NE(report.find("\nsandbox_apply_status: PASS evidence=" + s.sandboxApplyEvidence + "\n"), std::string::npos);
  EXPECT_NE(report.find("\n## Boundaries\n\nnetwork_contact_performed: false\n"), std::string::npos);
  // Collects the keys that the report layout names but the record's JSON lacks. A field renamed in
  // toJSON and not in the layout shows up here.
  EXPECT_EQ(evidencekit::layoutKeysMissing(sandboxRehearsalFrame().layout, s.toJSON()), std::vector<std::string>{});
  EXPECT_EQ(r.paths.extraPath("manifest"),
            platform::join(out, "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_MANIFEST.tsv"));
}

TEST(SandboxRehearsal, RealEvidenceThatStopsTheRehearsal) {
  struct Case {
    const char* name;
    std::function<bool(const EraEvidence&)> change;  // false: not possible here
    std::vector<std::string> findings;
  } cases[] = {
      {"no candidate and no mTLS",
       [](const EraEvidence& t) {
         // With both folders gone the candidate yields two findings, its absence and its MISSING
         // state, ahead of the mTLS one. The order counts, since the lists are compared whole.
         EXPECT_FALSE(platform::removeAll(t.at("docs")));
         EXPECT_FALSE(platform::removeAll(t.at("deploy-logs")));
         return true;
       },
       {"candidate_scope_missing", "candidate_scope=MISSING", "mtls_preflight_missing"}},
      {"a candidate already approved",
       [](const EraEvidence& t) {
         t.file(testutil::kCandidateRel, testutil::readyCandidate("\"approved\": true"));
         return true;
       },
       {"candidate_scope=INVALID_CANDIDATE_STATE"}},
      {"an mTLS manifest that fails",
       [](const EraEvidence& t) {
         // The status line still says PASS, but file leaves the digests of the earlier text in
         // place, so the digest finding stands alone.
         t.file(std::string(kMTLSDir) + "/" + testutil::kMTLSName, "status: PASS\nedited\n");
         return true;
       },
       {"mtls_preflight_sha256_failed"}},
      {"an mTLS preflight that failed",
       [](const EraEvidence& t) {
         // report renews the digests along with the text, which leaves the status as the sole
         // ground for a finding.
         t.report(std::string(kMTLSDir) + "/" + testutil::kMTLSName, {"status: FAIL"});
         return true;
       },
       {"mtls_preflight_status=FAIL"}},
      // A link at the candidate's path is judged through the link but never copied into the
      // sandbox.
      {"a candidate that is a link",
       [](const EraEvidence& t) {
         const std::string real = t.file("elsewhere/candidate.json", testutil::readyCandidate());
         EXPECT_FALSE(platform::removeFile(t.at(testutil::kCandidateRel)));
         // makeSymlink returns an Error, so the negation gives true when the link was made. Where
         // links are refused, the case returns false and the loop passes over it.
         return !platform::makeSymlink(real, t.at(testutil::kCandidateRel));
       },
       {"sandbox_candidate_copy_failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    readyTree(t);
    if (!c.change(t)) continue;
    const std::string out = t.at("rehearsal");
    evidencekit::FreezeResult<OperatorApprovalSandboxRehearsal> r;
    // A blocked rehearsal is a result, not an error: the call succeeds, the reasons sit in the
    // record and the evidence is still frozen.
    ASSERT_FALSE(FreezeOperatorApprovalSandboxRehearsal(t.root(), out, {}, r));
    EXPECT_EQ(r.record.findings, c.findings);
    EXPECT_EQ(r.record.status, "BLOCKED_SANDBOX_REHEARSAL");
    // The sandbox documents folder is made; nothing is rehearsed.
    EXPECT_TRUE(platform::exists(platform::join({out, "sandbox-root", "docs", "tavrin-platform", "era69"})));
    EXPECT_FALSE(platform::exists(platform::join({out, "sandbox-root", "deploy-logs", "era69-operator-approval-apply-rehearsal"})));
    EXPECT_EQ(r.record.sandboxApplyStatus, "");
    EXPECT_TRUE(platform::exists(r.paths.sha256sums));
  }
}

// A real canonical scope that is already there and stays untouched gives no finding; one the
// rehearsal replaces does, even though it exists before and after.
TEST(SandboxRehearsal, TheRealCanonicalScopeMustStayTheSameFile) {
  {
    EraEvidence t;
    readyTree(t);
    t.file(testutil::kCanonicalRel, "the operator's own scope\n");
    evidencekit::FreezeResult<OperatorApprovalSandboxRehearsal> r;
    ASSERT_FALSE(FreezeOperatorApprovalSandboxRehearsal(t.root(), t.at("rehearsal"), {}, r));
    EXPECT_EQ(r.record.status, "PASS") << ::testing::PrintToString(r.record.findings);
    EXPECT_TRUE(r.record.realCanonicalScopePresentBefore && r.record.realCanonicalScopePresentAfter);
  }
  // The sandbox root is the real root itself (--root X/sandbox-root --output X).
  EraEvidence x;
  // With x as the output directory the sandbox root becomes x/sandbox-root, which is also the root
  // passed in. The apply step then writes over the operator's own file, and the comparison of
  // before and after must notice it.
  const std::string root = x.at("sandbox-root");
  x.file("sandbox-root/" + std::string(testutil::kCandidateRel), testutil::readyCandidate());
  x.report("sandbox-root/" + std::string(kMTLSDir) + "/" + testutil::kMTLSName, {"status: PASS"});
  const std::string real = x.file("sandbox-root/" + std::string(testutil::kCanonicalRel), "the operator's own scope\n");
  evidencekit::FreezeResult<OperatorApprovalSandboxRehearsal> r;
  ASSERT_FALSE(FreezeOperatorApprovalSandboxRehearsal(root, x.root(), {}, r));
  EXPECT_NE(testsupport::readAll(real), "the operator's own scope\n");
  EXPECT_TRUE(r.record.realCanonicalScopePresentBefore && r.record.realCanonicalScopePresentAfter);
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"real_canonical_scope_mutated"});
  EXPECT_EQ(r.record.status, "BLOCKED_SANDBOX_REHEARSAL");
}

TEST(SandboxRehearsal, SandboxEvidenceSums) {
  EraEvidence t;
  EXPECT_FALSE(sandboxEvidenceSHA256OK(t.root()));  // nothing to verify is no proof
  // era69-a and era69-b count towards the result, era70-c does not. Editing era70-c leaves the
  // result true; editing era69-b turns it false although era69-a still verifies, so one failing
  // directory is enough.
  t.report("deploy-logs/era69-a/R.md", {"status: PASS"});
  t.report("deploy-logs/era69-b/R.md", {"status: PASS"});
  t.report("deploy-logs/era70-c/R.md", {"status: PASS"});
  EXPECT_TRUE(sandboxEvidenceSHA256OK(t.root()));
  t.file("deploy-logs/era70-c/R.md", "edited");  // not an era69 directory
  EXPECT_TRUE(sandboxEvidenceSHA256OK(t.root()));
  t.file("deploy-logs/era69-b/R.md", "edited");
  EXPECT_FALSE(sandboxEvidenceSHA256OK(t.root()));
}

}  // namespace
}  // namespace sequenceux

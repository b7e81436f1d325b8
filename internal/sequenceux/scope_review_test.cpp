/*
 * Checks the scope review and the approval worksheet against small evidence trees that hold a
 * candidate scope, a canonical scope, both or neither. The helpers produce scope JSON that passes
 * by default, and each case spoils one aspect of it and states the status and findings that must
 * follow. Report text is compared literally, so a change in wording, order or spacing in the
 * renderers shows up here.
 */
#include "internal/sequenceux/scope_review.h"

#include <gtest/gtest.h>

#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// Each run of four backslashes in this literal is two in the string, matching the doubled
// separators that approvalPackageCommand prints.
const char* const kPackage =
    ".\\\\workshop\\\\tools\\\\tavrin-era69-operator-scope-approval-package.ps1 -OperatorApprovalId <id> "
    "-GuardianValidationId <id> -QuorumId <id> -RollbackPlanId <id> -RevocationPlanId <id> -EmergencyFreezeId <id> "
    "-Approve -ExecuteSwitch -CommitApprovedScope";

// A canonical scope that passes as it stands, with two assets. The extra members go last, so
// passing "execute_switch": false repeats a key already present; the cases using this rely on the
// later value taking effect.
std::string approvedScope(const std::string& extra = "") {
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
         "\"wildcard_allowed\": false, \"public_network_allowed\": false, \"operator_approval_id\": \"o\", "
         "\"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", \"rollback_plan_id\": \"r\", "
         "\"revocation_plan_id\": \"v\", \"emergency_freeze_id\": \"e\", \"allowed_operations\": [\"read\"], "
         "\"assets\": [{\"id\": 1}, {\"id\": 2}]" + (extra.empty() ? std::string() : ", " + extra) + "}\n";
}

// Swaps in the given asset array and leaves the rest of the ready candidate alone, so that the
// assets are what a case tests.
std::string assetsCandidate(const std::string& assets) {
  return testutil::readyCandidate("\"assets\": " + assets);
}

// Compares the whole report, which pins the section order, the plain rows under the title and the
// nine approval fields in their sequence. With no files in the tree, both words are MISSING and
// both counts are 0.
TEST(ScopeReviewPacket, EmptyTreeReport) {
  EraEvidence t;
  const ScopeReview s = BuildScopeReview(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(s.approvalCommand, kPackage);
  // The record holds paths with the platform's own separators, so the expected text must be
  // converted too.
  const std::string candidate = platform::fromSlash(testutil::kCandidateRel);
  const std::string approved = platform::fromSlash(testutil::kCanonicalRel);
  EXPECT_EQ(scopeReviewStage().frame.report(s.toJSON()),
            "# Tavrin Era69 Scope Review\n\nstatus: BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE\n"
            "created_utc: 2026-06-22T00:00:00Z\ncandidate_scope_path: " + candidate + "\napproved_scope_path: " +
                approved +
                "\ncandidate_scope_status: MISSING\napproved_scope_status: MISSING\ncandidate_asset_count: 0\n"
                "approved_asset_count: 0\n\n## Required Approval Fields\n\n- operator_approval_id\n"
                "- guardian_validation_id\n- quorum_id\n- rollback_plan_id\n- revocation_plan_id\n"
                "- emergency_freeze_id\n- approve_switch\n- execute_switch\n- commit_approved_scope\n"
                "\n## Approval Command\n\n`" + kPackage + "`\n" + testutil::boundariesSection("write_operations") +
                "\n## Findings\n\n- candidate_scope=MISSING\n- approved_scope=MISSING\n");
}

// Covers how the two judgements combine. A sound candidate leaves only the canonical finding, an
// unsound one puts its finding first, and a passing canonical scope gives PASS with no findings
// even when there is no candidate.
TEST(ScopeReviewPacket, Judgements) {
  struct Case {
    const char* name;
    std::string candidate, approved;  // "" leaves the file out
    const char* status;
    std::vector<std::string> findings;
    std::int64_t candidateAssets;
  } cases[] = {
      {"a ready candidate, no canonical scope", testutil::readyCandidate(), "",
       "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE", {"approved_scope=MISSING"}, 1},
      {"an approved candidate", testutil::readyCandidate("\"approved\": true"), "",
       "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE",
       {"candidate_scope=INVALID_CANDIDATE_STATE", "approved_scope=MISSING"}, 1},
      {"a wildcard candidate still counts its assets",
       testutil::readyCandidate("\"wildcard_allowed\": true, \"assets\": [1, 2, 3]"), "",
       "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE", {"candidate_scope=INVALID_BOUNDARY", "approved_scope=MISSING"}, 3},
      {"a canonical scope not approved for execution", testutil::readyCandidate(),
       approvedScope("\"execute_switch\": false"), "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE",
       {"approved_scope=NOT_APPROVED_FOR_EXECUTION"}, 1},
      {"a canonical scope with a blank quorum", testutil::readyCandidate(), approvedScope("\"quorum_id\": \" \""),
       "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE", {"approved_scope=MISSING_APPROVAL_FIELDS"}, 1},
      {"a passing canonical scope without a candidate", "", approvedScope(), "PASS", {}, 0},
  };
  // The wildcard case shows that counting does not depend on the verdict: the candidate is
  // rejected for its boundary, yet its three assets are counted, even though they are bare
  // numbers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case keeps one case's files from affecting the next.
    EraEvidence t;
    if (!c.candidate.empty()) t.file(testutil::kCandidateRel, c.candidate);
    if (!c.approved.empty()) t.file(testutil::kCanonicalRel, c.approved);
    // The default time makes the builder use the clock, so created_utc is not compared here.
    const ScopeReview s = BuildScopeReview(t.root(), {});
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.findings, c.findings);
    EXPECT_EQ(s.candidateAssetCount, c.candidateAssets);
    EXPECT_EQ(s.candidateScopePresent, !c.candidate.empty());
    // No findings must appear in the JSON as null, not as an empty array.
    EXPECT_EQ(s.toJSON().find("findings")->isNull(), c.findings.empty());
    EXPECT_EQ(s.requiredApprovalFields.size(), 9u);
  }
}

// Uses one tree for both halves: first without a candidate, then with one added, so the second
// build must read the files anew.
TEST(ApprovalWorksheet, EmptyTreeAndASoundCandidate) {
  EraEvidence t;
  ApprovalWorksheet w = BuildApprovalWorksheet(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(w.status, "BLOCKED_CANDIDATE_SCOPE_MISSING");
  // Two findings for one cause: the first comes from judging the candidate, the second from having
  // no content to take assets from.
  EXPECT_EQ(w.findings, (std::vector<std::string>{"candidate_scope=MISSING", "candidate_scope_unreadable"}));
  EXPECT_TRUE(w.toJSON().find("assets")->isNull());
  EXPECT_EQ(w.candidateScopeSHA256, "");
  // Null assets must still give a section with "- none", not an empty or absent one.
  EXPECT_NE(approvalWorksheetStage().frame.report(w.toJSON()).find("\n## Assets\n\n- none\n\n## Required"),
            std::string::npos);

  // The stray blanks around the first asset's values test trimming, and the second asset omits
  // expected_identity to show that it is optional.
  const std::string candidate = assetsCandidate(
      "[{\"asset_id\": \" n1 \", \"address\": \" 10.0.0.1\", \"port\": 443, \"protocol\": \"https \", "
      "\"expected_identity\": \" n1.lab \"}, {\"asset_id\": \"n2\", \"address\": \"10.0.0.2\", \"port\": 22, "
      "\"protocol\": \"ssh\"}]");
  t.file(testutil::kCandidateRel, candidate);
  w = BuildApprovalWorksheet(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(w.status, "READY_FOR_OPERATOR_APPROVAL");
  EXPECT_EQ(w.findings, std::vector<std::string>{"operator_signature_required"});
  // The digest covers the file exactly as written, stray blanks included, not the trimmed values.
  EXPECT_EQ(w.candidateScopeSHA256, platform::sha256Hex(candidate));
  const std::string report = approvalWorksheetStage().frame.report(w.toJSON());
  EXPECT_NE(report.find("\n## Assets\n\n- asset: n1 10.0.0.1:443 https expected_identity=n1.lab\n"
                        "- asset: n2 10.0.0.2:22 ssh expected_identity=\n\n## Required Approval Fields\n\n"
                        "- operator_approval_id: <required>\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("- commit_approved_scope: <required>\n\n## Approval Command\n\n`" + std::string(kPackage) + "`\n"),
            std::string::npos);
  EXPECT_TRUE(textutil::hasPrefix(report, "# Tavrin Era69 Operator Approval Worksheet\n\nstatus: "
                                          "READY_FOR_OPERATOR_APPROVAL\ncreated_utc: 2026-06-22T00:00:00Z\n\n## Scope\n\n"
                                          "- candidate_scope_path: "));
  // The JSON name is given explicitly by the stage, while the connection name is its stem.
  EXPECT_EQ(approvalWorksheetStage().frame.files().json, "ERA69_OPERATOR_APPROVAL_WORKSHEET.json");
  EXPECT_EQ(approvalWorksheetStage().frame.files().connection, "era69-approval-worksheet");
}

// Separates assets that decode but are incomplete, which stay listed, from a wrongly typed member,
// which leaves no list at all. Both end in the same blocked status, so the findings and the asset
// count are what tell them apart.
TEST(ApprovalWorksheet, AssetsThatBlock) {
  // Paired with a port-zero asset in the first case: two assets are listed but only one finding
  // appears, so the complete one is not blamed.
  const std::string complete = "{\"asset_id\": \"n1\", \"address\": \"a\", \"port\": 443, \"protocol\": \"https\"}";
  struct Case {
    const char* name;
    std::string candidate, approved;
    const char* status;
    std::vector<std::string> findings;
    int assets;  // -1: null
  } cases[] = {
      {"port zero", assetsCandidate("[" + complete + ", {\"asset_id\": \"n2\", \"address\": \"b\", \"port\": 0, "
                                                     "\"protocol\": \"ssh\"}]"),
       "", "BLOCKED_CANDIDATE_SCOPE_INVALID", {"candidate_asset_incomplete"}, 2},
      {"a blank protocol", assetsCandidate("[{\"asset_id\": \"n2\", \"address\": \"b\", \"port\": 1, \"protocol\": \" \"}]"),
       "", "BLOCKED_CANDIDATE_SCOPE_INVALID", {"candidate_asset_incomplete"}, 1},
      {"a port given as text", assetsCandidate("[{\"asset_id\": \"n\", \"address\": \"a\", \"port\": \"443\", "
                                               "\"protocol\": \"https\"}]"),
       "", "BLOCKED_CANDIDATE_SCOPE_INVALID", {"candidate_scope_invalid_json"}, -1},
      {"a port given as a fraction", assetsCandidate("[{\"asset_id\": \"n\", \"address\": \"a\", \"port\": 443.5, "
                                                     "\"protocol\": \"https\"}]"),
       "", "BLOCKED_CANDIDATE_SCOPE_INVALID", {"candidate_scope_invalid_json"}, -1},
      {"no assets", assetsCandidate("[]"), "", "BLOCKED_CANDIDATE_SCOPE_INVALID",
       {"candidate_scope=INCOMPLETE_SCOPE", "candidate_assets_missing"}, 0},
      {"a passing canonical scope drops everything", "",
       "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
       "\"operator_approval_id\": \"o\", \"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", "
       "\"rollback_plan_id\": \"r\", \"revocation_plan_id\": \"v\", \"emergency_freeze_id\": \"e\", "
       "\"allowed_operations\": [\"read\"], \"assets\": [1]}",
       "PASS", {}, -1},
  };
  // In the last case the absent candidate would by itself give a blocked status and two findings;
  // the passing canonical scope must remove both, while the asset list stays null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    if (!c.candidate.empty()) t.file(testutil::kCandidateRel, c.candidate);
    if (!c.approved.empty()) t.file(testutil::kCanonicalRel, c.approved);
    const ApprovalWorksheet w = BuildApprovalWorksheet(t.root(), {});
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.findings, c.findings);
    // Maps null to -1 so that it cannot be confused with the empty list, 0, expected by the "no
    // assets" case.
    EXPECT_EQ(w.assets ? static_cast<int>(w.assets->size()) : -1, c.assets);
    EXPECT_EQ(w.toJSON().find("findings")->isNull(), c.findings.empty());
  }
}

}  // namespace
}  // namespace sequenceux

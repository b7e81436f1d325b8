/*
 * Exercises the scope approval in three layers, the decision, the body bytes and the frozen stage,
 * and then the scope preview, whose bytes must equal those of the approval's body builder. The
 * stage tests lay out a temporary root with a candidate, run the stage and compare the record with
 * what is on disk. kDigest belongs to the unchanged ready candidate, so a test that alters the
 * candidate either declares a new digest or expects a mismatch. Blocked runs return no error; an
 * error is expected where the evidence directory cannot be made.
 */
#include "internal/sequenceux/scope_approval.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/evidencekit/sums.h"
#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/sequenceux/scope_preview.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace sequenceux {
namespace {

using namespace testutil;
using testsupport::TempDir;

const std::string kDigest = platform::sha256Hex(readyCandidate());

// Each row starts from inputs that would pass, changes the inputs or the candidate where it needs
// to, and lists the findings in full and in order, so an extra finding fails the row as much as a
// missing one.
TEST(ScopeApprovalDecision, DigestIdentifiersSwitchesAndCandidate) {
  struct Case {
    const char* name;
    void (*change)(OperatorScopeApprovalInput&);
    std::string candidateText;
    std::string status;
    std::vector<std::string> findings;
    bool match;
  } cases[] = {
      {"complete", [](OperatorScopeApprovalInput&) {}, readyCandidate(), "PASS", {}, true},
      {"upper-case digest with blanks",
       [](OperatorScopeApprovalInput& in) { in.candidateScopeSHA256 = " " + textutil::toUpperASCII(kDigest) + "\t"; },
       readyCandidate(), "PASS", {}, true},
      {"commit off", [](OperatorScopeApprovalInput& in) { in.commitApprovedScope = false; }, readyCandidate(),
       "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED",
       {"CommitApprovedScope switch is required before writing operator-approved scope"}, true},
      {"commit off, no declared digest",
       [](OperatorScopeApprovalInput& in) {
         in.commitApprovedScope = false;
         // Two blanks trim to an undeclared digest, which counts as a match because the commit
         // switch is off. The next row shows an undeclared digest refused with commit on.
         in.candidateScopeSHA256 = "  ";
       },
       readyCandidate(), "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED",
       {"CommitApprovedScope switch is required before writing operator-approved scope"}, true},
      {"commit on, no declared digest", [](OperatorScopeApprovalInput& in) { in.candidateScopeSHA256 = ""; },
       readyCandidate(), "BLOCKED_REQUIRED_INPUTS_MISSING", {"CandidateScopeSHA256 is required"}, false},
      {"placeholder digest", [](OperatorScopeApprovalInput& in) { in.candidateScopeSHA256 = "<required>"; },
       readyCandidate(), "BLOCKED_REQUIRED_INPUTS_MISSING", {"CandidateScopeSHA256 is required"}, false},
      {"other digest", [](OperatorScopeApprovalInput& in) { in.candidateScopeSHA256 = std::string(64, '0'); },
       readyCandidate(), "BLOCKED_REQUIRED_INPUTS_MISSING", {"CandidateScopeSHA256 mismatch"}, false},
      {"blank and placeholder identifiers, switches off",
       [](OperatorScopeApprovalInput& in) {
         // The rollback identifier is spoiled first, yet its finding comes after the operator's:
         // the order is that of the approval fields, not of the changes. Commit is off as well,
         // but its finding is held back while others exist.
         in.rollbackPlanID = "   ";
         in.operatorApprovalID = " <required> ";
         in.approve = in.executeSwitch = in.commitApprovedScope = false;
       },
       readyCandidate(), "BLOCKED_REQUIRED_INPUTS_MISSING",
       {"OperatorApprovalId is required", "RollbackPlanId is required", "Approve switch is required",
        "ExecuteSwitch switch is required"},
       true},
      {"candidate already approved", [](OperatorScopeApprovalInput&) {}, readyCandidate("\"approved\": true"),
       "BLOCKED_REQUIRED_INPUTS_MISSING",
       {"candidate_scope=INVALID_CANDIDATE_STATE", "CandidateScopeSHA256 mismatch"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write(kCandidateRel, c.candidateText);
    OperatorScopeApprovalInput in = completeInput(kDigest);
    // The inputs declare the digest of the unchanged candidate. In the last row the text on disk
    // differs from it, so the state finding is joined by a digest mismatch.
    c.change(in);
    std::string judged;
    const OperatorScopeApproval a = buildOperatorScopeApproval(t.path(), at("2026-06-22T02:05:34Z"), in, &judged);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.findings, c.findings);
    EXPECT_EQ(a.candidateScopeSHA256Match, c.match);
    // The record keeps the declaration trimmed but in its own letter case: the upper-case digest
    // matches without being rewritten in lower case.
    EXPECT_EQ(a.declaredCandidateScopeSHA256, textutil::trim(in.candidateScopeSHA256));
    // Checked for blocked rows too, since the candidate is handed back whatever the decision was.
    EXPECT_EQ(judged, c.candidateText);
    EXPECT_EQ(a.candidateScopeSHA256, platform::sha256Hex(c.candidateText));
    // Presence is more than a text that is not empty: three blanks and the placeholder both count
    // as absent.
    EXPECT_EQ(a.approval.operatorApprovalIDPresent, in.operatorApprovalID == "op-1");
    EXPECT_EQ(a.approval.rollbackPlanIDPresent, in.rollbackPlanID == "rb-1");
    EXPECT_EQ(a.outputScopePath, platform::fromSlash(kCanonicalRel));
  }
}

TEST(ScopeApprovalBody, CanonicalFormFromTheCandidateBytes) {
  OperatorScopeApprovalInput in = completeInput("");
  in.guardianValidationID = " g <&> ";
  // One candidate covers several rules: Scope_ID is taken as scope_id whatever its case, extra is
  // dropped, and the keys inside the asset arrive unsorted. execute_switch goes in as false and
  // comes out as true, wildcard_allowed the other way round.
  const std::string text =
      "{\"assets\": [{\"z\": {\"b\": 2.50, \"a\": [3, {\"y\": 1, \"x\": 0}]}, \"a\": \"A&B\"}, null], "
      "\"allowed_operations\": [\"read\"], \"approved\": true, \"Scope_ID\": \"s\", \"extra\": 1, "
      "\"schema\": \"sch\", \"execute_switch\": false, \"wildcard_allowed\": true}";
  std::string body;
  ASSERT_FALSE(buildApprovedScopeBody(text, in, body));
  // Comparing the whole text also pins the key order, the indentation and the final newline.
  // Inside the asset a now precedes z and x precedes y, while array elements keep their places;
  // 2.50 is written as 2.5 and the null asset stays.
  EXPECT_EQ(body,
            "{\n"
            "  \"schema\": \"sch\",\n"
            "  \"scope_id\": \"s\",\n"
            "  \"approved\": true,\n"
            "  \"wildcard_allowed\": false,\n"
            "  \"public_network_allowed\": false,\n"
            "  \"operator_approval_id\": \"op-1\",\n"
            "  \"guardian_validation_id\": \" g \\u003c\\u0026\\u003e \",\n"
            "  \"quorum_id\": \"q-1\",\n"
            "  \"rollback_plan_id\": \"rb-1\",\n"
            "  \"revocation_plan_id\": \"rv-1\",\n"
            "  \"emergency_freeze_id\": \"ef-1\",\n"
            "  \"execute_switch\": true,\n"
            "  \"allowed_operations\": [\n    \"read\"\n  ],\n"
            "  \"assets\": [\n"
            "    {\n"
            "      \"a\": \"A\\u0026B\",\n"
            "      \"z\": {\n"
            "        \"a\": [\n          3,\n          {\n            \"x\": 0,\n            \"y\": 1\n          }\n"
            "        ],\n"
            "        \"b\": 2.5\n"
            "      }\n"
            "    },\n"
            "    null\n"
            "  ]\n"
            "}\n");

  struct Bad {
    const char* name;
    const char* text;
  } bad[] = {
      {"asset that is a text", "{\"assets\": [\"host-1\"]}"},
      {"asset list that is an object", "{\"assets\": {\"a\": 1}}"},
      {"scope_id that is a number", "{\"scope_id\": 7, \"assets\": []}"},
      {"boundary flag that is a text", "{\"wildcard_allowed\": \"no\"}"},
      {"trailing text", "{} {}"},
  };
  // The same inputs built a body above, so an error here comes from the candidate text. In the
  // last text a complete object is followed by a second one, which shows that the reader checks
  // what comes after the first.
  for (const auto& b : bad) EXPECT_TRUE(buildApprovedScopeBody(b.text, in, body)) << b.name;

  // Asset numbers are doubles written with their shortest digits, also integral ones beyond
  // what a double holds exactly.
  ASSERT_FALSE(buildApprovedScopeBody(
      "{\"assets\": [{\"big\": 12345678901234567890, \"mid\": 123456789012345678, \"one\": 1.0e0}]}", in, body));
  // 12345678901234567890 has 20 digits; 17 are enough to identify its nearest double, and zeros
  // fill the rest, hence the ending 567000. In the same way 123456789012345678 ends in 680, and
  // 1.0e0 becomes a plain 1.
  EXPECT_NE(body.find("      \"big\": 12345678901234567000,\n"
                      "      \"mid\": 123456789012345680,\n"
                      "      \"one\": 1\n"),
            std::string::npos)
      << body;
}

TEST(ScopeApprovalFreeze, PassingRunWritesTheCanonicalScopeTheSameEachTime) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  const std::string canonical = t.at(kCanonicalRel);
  evidencekit::FreezeResult<OperatorScopeApproval> first;
  ASSERT_FALSE(evidencekit::freeze(scopeApprovalStage(), t.path(), t.at("a1"), at("2026-06-22T02:05:34Z"), first, completeInput(kDigest)));
  EXPECT_EQ(first.record.status, "PASS");
  EXPECT_TRUE(first.record.approvedScopeWritten);
  const std::string bytes = testsupport::readAll(canonical);
  std::string expected;
  // The expected bytes come from a direct call of the builder, which shows that the stage writes
  // them unchanged and that the recorded digest is that of the file on disk.
  ASSERT_FALSE(buildApprovedScopeBody(readyCandidate(), completeInput(kDigest), expected));
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(first.record.outputScopeSHA256, platform::sha256Hex(bytes));
  // The review used on candidates is run here with its other setting, true, and has to accept the
  // written file, so builder and judge agree on what an approved scope looks like.
  EXPECT_EQ(reviewScopeFile(canonical, true).word, "PASS");

  const jsonx::Value record = readJSON(first.paths.jsonPath);
  // No findings are written as null in this record, whereas the preview record further down writes
  // an empty array.
  EXPECT_TRUE(record.find("findings")->isNull());
  EXPECT_EQ(record.getString("output_scope_sha256"), platform::sha256Hex(bytes));
  EXPECT_EQ(testsupport::readAll(first.paths.reportPath),
            "# Tavrin Era69 Operator Scope Approval\n\nstatus: PASS\ncreated_utc: 2026-06-22T02:05:34Z\n"
            "\n## Scope\n\n" +
            boundCandidateLines(kDigest) +
            "- output_scope_path: " + platform::fromSlash(kCanonicalRel) + "\n"
            "- output_scope_sha256: " + platform::sha256Hex(bytes) + "\n"
            "- approved_scope_written: true\n"
            "\n## Gate Inputs\n\n"
            + kAllApprovalFieldsLines + boundariesSection() + kNoFindingsSection);

  evidencekit::FreezeResult<OperatorScopeApproval> second;
  // The evidence directory and the time differ from the first run, the scope bytes may not.
  // Anything of the run itself in the canonical file would change its digest with each approval.
  ASSERT_FALSE(evidencekit::freeze(scopeApprovalStage(), t.path(), t.at("a2"), {}, second, completeInput(kDigest)));
  EXPECT_EQ(testsupport::readAll(canonical), bytes);
  EXPECT_EQ(second.record.outputScopeSHA256, first.record.outputScopeSHA256);
}

TEST(ScopeApprovalFreeze, BlockedRunLeavesTheCanonicalScopeAlone) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // Not a text the builder could produce, so a rewrite of the file would show in the comparison
  // below.
  const std::string old = t.write(kCanonicalRel, "an older approval\n");
  OperatorScopeApprovalInput in = completeInput(kDigest);
  in.commitApprovedScope = false;
  evidencekit::FreezeResult<OperatorScopeApproval> r;
  ASSERT_FALSE(evidencekit::freeze(scopeApprovalStage(), t.path(), t.at("a"), {}, r, in));
  EXPECT_EQ(r.record.status, "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED");
  EXPECT_EQ(testsupport::readAll(old), "an older approval\n");
  EXPECT_FALSE(r.record.approvedScopeWritten);
  // Without a digest the JSON leaves the key out, while the report keeps its line with nothing
  // after the colon and the blank.
  EXPECT_EQ(readJSON(r.paths.jsonPath).find("output_scope_sha256"), nullptr);
  EXPECT_NE(testsupport::readAll(r.paths.reportPath).find("\n- output_scope_sha256: \n"), std::string::npos);
}

TEST(ScopeApprovalFreeze, PlantedLinkIsReplacedNotFollowed) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  const std::string victim = t.write("victim.json", "not the scope\n");
  // An Error from makeSymlink means that no link can be planted here, and the test has nothing to
  // show.
  if (platform::makeSymlink(victim, t.at(kCanonicalRel))) GTEST_SKIP() << "no symbolic links here";
  evidencekit::FreezeResult<OperatorScopeApproval> r;
  ASSERT_FALSE(evidencekit::freeze(scopeApprovalStage(), t.path(), t.at("a"), {}, r, completeInput(kDigest)));
  EXPECT_EQ(r.record.status, "PASS");
  EXPECT_EQ(testsupport::readAll(victim), "not the scope\n");
  platform::FileInfo info;
  // lstat looks at the path itself and not at a link's target, so a regular file here proves that
  // the new scope took the link's place.
  ASSERT_FALSE(platform::lstat(t.at(kCanonicalRel), info));
  EXPECT_TRUE(info.isRegular());
}

TEST(ScopeApprovalFreeze, WriteFailuresAndAnUnwritableEvidenceDirectory) {
  // A candidate the judge accepts but the body builder cannot take, and a directory standing
  // at the canonical path: both are blocked statuses with their finding.
  for (const char* name : {"asset that is a text", "directory at the canonical path"}) {
    SCOPED_TRACE(name);
    TempDir t;
    const bool textAsset = std::string(name) == "asset that is a text";
    const std::string text = textAsset ? readyCandidate("\"assets\": [\"host-1\"]") : readyCandidate();
    t.write(kCandidateRel, text);
    if (!textAsset) t.mkdir(kCanonicalRel);
    evidencekit::FreezeResult<OperatorScopeApproval> r;
    // The digest is taken from the text in use, so the decision passes in both cases and the fault
    // arises later: in the body builder for the text asset, in the write to the folder for the
    // directory.
    ASSERT_FALSE(evidencekit::freeze(scopeApprovalStage(), t.path(), t.at("a"), {}, r, completeInput(platform::sha256Hex(text))));
    EXPECT_EQ(r.record.status, "BLOCKED_APPROVED_SCOPE_WRITE_FAILED");
    EXPECT_EQ(r.record.findings, std::vector<std::string>{"approved_scope_write_failed"});
    EXPECT_FALSE(r.record.approvedScopeWritten);
    EXPECT_EQ(r.record.outputScopeSHA256, "");
    // The text asset fails before anything is put at the path, so nothing exists there. In the
    // other case the directory made above is still standing.
    EXPECT_EQ(textAsset, !platform::exists(t.at(kCanonicalRel)));
  }

  // An evidence directory that cannot be made refuses the approval before the scope is written.
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // A regular file cannot hold a subdirectory, so making the evidence directory below it is bound
  // to fail.
  const std::string blocker = t.write("blocker", "x");
  evidencekit::FreezeResult<OperatorScopeApproval> r;
  // Unlike a blocked run this returns an error, as there is nowhere to freeze the evidence. The
  // directory is claimed before the decision, otherwise the scope could be in force with no record
  // of its approval.
  EXPECT_TRUE(evidencekit::freeze(scopeApprovalStage(), t.path(), platform::join(blocker, "a"), {}, r, completeInput(kDigest)));
  EXPECT_FALSE(r.record.approvedScopeWritten);
  EXPECT_FALSE(platform::exists(t.at(kCanonicalRel)));
  const jsonx::Value j = r.toJSON();
  // The result still names the directory that was asked for, although it could not be made.
  EXPECT_EQ(j.getString("output_dir"), platform::join(blocker, "a"));
  EXPECT_EQ(j.getString("report_path"), "");
}

// ---- preview ----

TEST(ScopePreview, PassingInputsWriteThePreviewOnly) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // The preview takes its approval values from this file, not from an input struct as the approval
  // stage does, and the digest declared in it must match the candidate.
  t.write(kPendingRel, filledInputs(kDigest));
  const std::string out = t.at("preview");
  evidencekit::FreezeResult<OperatorScopePreview> r;
  ASSERT_FALSE(evidencekit::freeze(scopePreviewStage(), t.path(), out, at("2026-06-22T02:05:34Z"), r, ""));
  const OperatorScopePreview& p = r.record;
  EXPECT_EQ(p.status, "READY_FOR_OPERATOR_SCOPE_COMMIT");
  EXPECT_TRUE(p.previewScopeWritten);
  EXPECT_FALSE(p.approvedScopeWritten);
  EXPECT_TRUE(p.findings.empty());
  EXPECT_FALSE(platform::exists(t.at(kCanonicalRel)));

  const std::string preview = platform::join(out, kPreviewScopeName);
  EXPECT_EQ(r.paths.extraPath("preview_scope_path"), preview);
  // Loads the same inputs and calls the body builder directly, which ties the preview to the bytes
  // an approval would write from them.
  std::string expected;
  OperatorScopeApprovalInput in;
  ASSERT_FALSE(LoadOperatorScopeApprovalInput(t.path(), "", in));
  ASSERT_FALSE(buildApprovedScopeBody(readyCandidate(), in, expected));
  EXPECT_EQ(testsupport::readAll(preview), expected);
  EXPECT_EQ(p.previewScopeSHA256, platform::sha256Hex(expected));
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  // The two blanks before the name and the newline after it match a complete entry of the digest
  // list, not a part of a longer name.
  EXPECT_NE(testsupport::readAll(r.paths.sha256sums).find(std::string("  ") + kPreviewScopeName + "\n"),
            std::string::npos);

  const jsonx::Value record = readJSON(r.paths.jsonPath);
  // The record holds the bare file name, relative to its own folder; the result of the run,
  // checked below, holds the full path.
  EXPECT_EQ(record.getString("preview_scope_path"), kPreviewScopeName);
  EXPECT_TRUE(record.find("findings")->isArray());
  EXPECT_EQ(record.find("findings")->size(), 0u);
  const jsonx::Value result = r.toJSON();
  const std::vector<std::string> keys = keysOf(result);
  // Record and paths both supply a preview_scope_path. The result must carry the key once, among
  // the paths at its end and with the full path as its value.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "preview_scope_path"), 1);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "preview_scope_path",
                                      "connection_log", "sha256sums"}));
  EXPECT_EQ(result.getString("preview_scope_path"), preview);
  EXPECT_EQ(keys[4], "candidate_scope_path");
  EXPECT_EQ(keys[5], "candidate_scope_sha256");

  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era69 Operator Scope Preview\n\nstatus: READY_FOR_OPERATOR_SCOPE_COMMIT\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "\n## Scope\n\n" +
            boundCandidateLines(kDigest) +
            "- preview_scope_path: " + kPreviewScopeName + "\n"
            "- preview_scope_sha256: " + platform::sha256Hex(expected) + "\n"
            "- preview_scope_written: true\n- approved_scope_written: false\n"
            "\n## Approval Inputs\n\n"
            + kAllApprovalFieldsLines + boundariesSection() + kNoFindingsSection);
}

TEST(ScopePreview, BlockedRuns) {
  struct Case {
    const char* name;
    std::string inputs;     // empty: no inputs file
    std::string candidate;  // the candidate on disk
    std::string status;
    std::vector<std::string> findings;  // a last finding ending in "=" is matched as a prefix
  } cases[] = {
      {"commit switch off", filledInputs(kDigest, "\"commit_approved_scope\": false"), readyCandidate(),
       "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED",
       {"CommitApprovedScope switch is required before writing operator-approved scope"}},
      {"no inputs file", "", readyCandidate(), "BLOCKED_INPUTS_FILE_ERROR",
       {"OperatorApprovalId is required", "GuardianValidationId is required", "QuorumId is required",
        "RollbackPlanId is required", "RevocationPlanId is required", "EmergencyFreezeId is required",
        "Approve switch is required", "ExecuteSwitch switch is required", "inputs_file_error="}},
      {"asset the body cannot take",
       filledInputs(platform::sha256Hex(readyCandidate("\"assets\": [{\"a\": 1}, 7]"))),
       readyCandidate("\"assets\": [{\"a\": 1}, 7]"), "BLOCKED_PREVIEW_BUILD_FAILED", {"preview_scope_build_failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write(kCandidateRel, c.candidate);
    if (!c.inputs.empty()) t.write(kPendingRel, c.inputs);
    evidencekit::FreezeResult<OperatorScopePreview> r;
    ASSERT_FALSE(evidencekit::freeze(scopePreviewStage(), t.path(), t.at("preview"), {}, r, ""));
    EXPECT_EQ(r.record.status, c.status);
    // Ends the test on a difference in length, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(r.record.findings.size(), c.findings.size());
    for (std::size_t i = 0; i < c.findings.size(); i++) {
      // What follows the equals sign is the detail of the error, so the fixed start is compared
      // and the rest is left open.
      if (textutil::hasSuffix(c.findings[i], "="))
        EXPECT_TRUE(textutil::hasPrefix(r.record.findings[i], c.findings[i])) << r.record.findings[i];
      else
        EXPECT_EQ(r.record.findings[i], c.findings[i]);
    }
    EXPECT_FALSE(platform::exists(platform::join(t.at("preview"), kPreviewScopeName)));
    EXPECT_EQ(readJSON(r.paths.jsonPath).find("preview_scope_sha256"), nullptr);
    // The path is reported although no preview was written. A caller has to go by the record, not
    // by the presence of a path.
    EXPECT_EQ(r.paths.extraPath("preview_scope_path"), platform::join(t.at("preview"), kPreviewScopeName));
    EXPECT_FALSE(platform::exists(t.at(kCanonicalRel)));
  }
}

TEST(ScopePreview, ReusedOutputDirectoryKeepsAnEarlierPreview) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  t.write(kPendingRel, filledInputs(kDigest));
  const std::string out = t.at("preview");
  evidencekit::FreezeResult<OperatorScopePreview> first;
  ASSERT_FALSE(evidencekit::freeze(scopePreviewStage(), t.path(), out, {}, first, ""));
  const std::string earlier = testsupport::readAll(first.paths.extraPath("preview_scope_path"));
  t.write("preview/operator-notes.txt", "kept\n");

  // Candidate and directory stay the same but approve is now off, so the second run is blocked and
  // has to leave the first run's preview as it was.
  t.write(kPendingRel, filledInputs(kDigest, "\"approve\": false"));
  evidencekit::FreezeResult<OperatorScopePreview> second;
  ASSERT_FALSE(evidencekit::freeze(scopePreviewStage(), t.path(), out, {}, second, ""));
  EXPECT_EQ(second.record.status, "BLOCKED_REQUIRED_INPUTS_MISSING");
  EXPECT_FALSE(second.record.previewScopeWritten);
  EXPECT_EQ(testsupport::readAll(first.paths.extraPath("preview_scope_path")), earlier);
  // The digest list covers what the directory holds, not just what this run wrote: the operator's
  // notes and the earlier preview are both entered.
  const std::string sums = testsupport::readAll(second.paths.sha256sums);
  EXPECT_NE(sums.find("  operator-notes.txt\n"), std::string::npos);
  EXPECT_NE(sums.find(std::string("  ") + kPreviewScopeName + "\n"), std::string::npos);

  // A directory where the preview file goes: the body is built but cannot be written.
  t.write(kPendingRel, filledInputs(kDigest));
  const std::string out2 = t.at("preview2");
  t.mkdir(std::string("preview2/") + kPreviewScopeName);
  evidencekit::FreezeResult<OperatorScopePreview> third;
  ASSERT_FALSE(evidencekit::freeze(scopePreviewStage(), t.path(), out2, {}, third, ""));
  EXPECT_EQ(third.record.status, "BLOCKED_PREVIEW_WRITE_FAILED");
  EXPECT_EQ(third.record.findings, std::vector<std::string>{"preview_scope_write_failed"});
  // A preview that cannot be written does not stop the evidence, so the report is there to explain
  // the block.
  EXPECT_TRUE(platform::exists(third.paths.reportPath));
}

}  // namespace
}  // namespace sequenceux

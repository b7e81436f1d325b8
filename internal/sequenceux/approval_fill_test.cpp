/*
 * Runs the inputs fill through the real freeze in temporary trees and checks three things
 * together: the pending file on disk, the record and the evidence written about them. Most tests
 * start from a ready candidate, some also from a pending file staged beforehand, and then vary the
 * operator's values or what sits at the pending path. The point that recurs is that the pending
 * file changes only when the candidate is ready and all values are present. The last test covers
 * the loader that reads such a file back.
 */
#include "internal/sequenceux/approval_fill.h"

#include <gtest/gtest.h>

#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace sequenceux {
namespace {

using namespace testutil;
using testsupport::TempDir;

// A tree with a ready candidate and the pending inputs file as the stage writes it.
std::string stagedTree(const TempDir& t) {
  // The candidate has to exist before the stage runs, because the staged inputs are built from it.
  t.write(kCandidateRel, readyCandidate());
  evidencekit::FreezeResult<OperatorApprovalInputsStage> staged;
  // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal form.
  EXPECT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("stage"), {}, staged));
  return testsupport::readAll(t.at(kPendingRel));
}

TEST(InputsFill, CompleteValuesRewriteThePendingFileAndVerifyIt) {
  TempDir t;
  stagedTree(t);
  OperatorScopeApprovalInput in = completeInput();
  in.candidateScopeSHA256 = "not even a digest";  // never used by the fill
  // Outer spaces and the characters <, & and > are chosen to show that the value reaches the file
  // exactly as given, and that the two writers escape it differently.
  in.quorumID = "  q <&> 1 ";
  evidencekit::FreezeResult<OperatorApprovalInputsFill> r;
  ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.path(), t.at("fill"), at("2026-06-22T02:05:34Z"), r, in));

  // The expected digest is computed from the candidate's own bytes, so the made-up digest in the
  // input would show up at once if the fill took it over.
  const std::string digest = platform::sha256Hex(readyCandidate());
  const std::string written = testsupport::readAll(t.at(kPendingRel));
  EXPECT_NE(written.find("  \"candidate_scope_sha256\": \"" + digest + "\",\n"), std::string::npos) << written;
  EXPECT_NE(written.find("  \"quorum_id\": \"  q <&> 1 \",\n"), std::string::npos) << written;
  // commit_approved_scope must be the last key, with no comma after it, and the file must end in a
  // newline.
  EXPECT_NE(written.find("  \"commit_approved_scope\": true\n}\n"), std::string::npos) << written;
  const OperatorApprovalInputsFill& f = r.record;
  EXPECT_EQ(f.status, "READY_FOR_VERIFY_GATED_APPLY");
  EXPECT_TRUE(f.pendingInputsWritten);
  EXPECT_TRUE(f.readyForApply);
  EXPECT_TRUE(f.findings.empty());
  // The verify hashed the file after the rename, so the recorded digest has to match the bytes
  // read back here.
  EXPECT_EQ(f.pendingInputsSHA256, platform::sha256Hex(written));
  EXPECT_FALSE(f.approvedScopeWritten);
  EXPECT_EQ(f.canonicalScopeStatus, "MISSING");
  EXPECT_FALSE(f.canonicalScopePresent);

  const std::string recordText = testsupport::readAll(r.paths.jsonPath);
  EXPECT_NE(recordText.find("\"quorum_id\": \"  q \\u003c\\u0026\\u003e 1 \""), std::string::npos) << recordText;
  EXPECT_NE(recordText.find("\"findings\": null\n"), std::string::npos);
  // The four backslashes of this literal are two in the JSON text, and those are one in the
  // decoded value, as the report further down shows it.
  EXPECT_NE(recordText.find("\"next_command\": \".\\\\tools\\\\tavrinctl.exe sequence"), std::string::npos);
  // Compares the whole key list in order, so a key that is added, dropped or moved in toJSON() has
  // to be changed here as well.
  EXPECT_EQ(keysOf(readJSON(r.paths.jsonPath)),
            (std::vector<std::string>{
                "schema", "created_utc", "status", "root", "candidate_scope_path", "candidate_scope_sha256",
                "candidate_scope_status", "candidate_scope_ok", "pending_inputs_path", "pending_inputs_sha256",
                "pending_inputs_written", "canonical_scope_path", "canonical_scope_status", "canonical_scope_present",
                "ready_for_apply", "approved_scope_written", "next_command", "input", "operator_approval_id_present",
                "guardian_validation_id_present", "quorum_id_present", "rollback_plan_id_present",
                "revocation_plan_id_present", "emergency_freeze_id_present", "approve_switch_present",
                "execute_switch_present", "commit_approved_scope", "network_contact_performed", "live_run_performed",
                "runtime_write_operations", "automatic_admissions", "public_exposure", "bridge_control_mode",
                "ai_direct_mutation", "findings"}));

  // The report is compared in full. Only the digests and the paths are computed, the latter
  // because they use the platform's separator.
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era69 Operator Approval Inputs Fill\n\nstatus: READY_FOR_VERIFY_GATED_APPLY\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "\n## Candidate Scope\n\n" +
            readyCandidateLines(digest) +
            "\n## Pending Inputs\n\n"
            "- pending_inputs_path: " + platform::fromSlash(kPendingRel) + "\n"
            "- pending_inputs_sha256: " + platform::sha256Hex(written) + "\n"
            "- pending_inputs_written: true\n- ready_for_apply: true\n"
            "\n## Scope State\n\n"
            "- canonical_scope_path: " + platform::fromSlash(kCanonicalRel) + "\n"
            "- canonical_scope_status: MISSING\n- canonical_scope_present: false\n"
            "- approved_scope_written: false\n"
            "- next_command: .\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .\n"
            "\n## Approval Fields\n\n"
            + kAllApprovalFieldsLines + boundariesSection() + kNoFindingsSection);
}

TEST(InputsFill, MissingValuesLeaveThePendingFileAlone) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because no case captures anything; each one spoils a
    // complete input in its own way.
    void (*change)(OperatorScopeApprovalInput&);
    std::vector<std::string> findings;
  } cases[] = {
      {"placeholder quorum", [](OperatorScopeApprovalInput& in) { in.quorumID = "<required>"; },
       {"QuorumId is required"}},
      {"blank guardian and emergency",
       [](OperatorScopeApprovalInput& in) {
         // A value of blanks alone counts as missing, just like an empty one, although a value
         // with blanks around it is accepted and kept untrimmed.
         in.guardianValidationID = " \t";
         in.emergencyFreezeID = "";
       },
       {"GuardianValidationId is required", "EmergencyFreezeId is required"}},
      {"no approve", [](OperatorScopeApprovalInput& in) { in.approve = false; }, {"Approve switch is required"}},
      {"no commit", [](OperatorScopeApprovalInput& in) { in.commitApprovedScope = false; },
       {"CommitApprovedScope switch is required"}},
      {"nothing", [](OperatorScopeApprovalInput& in) { in = OperatorScopeApprovalInput{}; },
       {"OperatorApprovalId is required", "GuardianValidationId is required", "QuorumId is required",
        "RollbackPlanId is required", "RevocationPlanId is required", "EmergencyFreezeId is required",
        "Approve switch is required", "ExecuteSwitch switch is required", "CommitApprovedScope switch is required"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // Kept as the reference: after a blocked run the pending file must still hold these very
    // bytes.
    const std::string staged = stagedTree(t);
    OperatorScopeApprovalInput in = completeInput();
    c.change(in);
    evidencekit::FreezeResult<OperatorApprovalInputsFill> r;
    ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.path(), t.at("fill"), {}, r, in));
    EXPECT_EQ(r.record.status, "BLOCKED_REQUIRED_INPUTS_MISSING");
    // Findings come in a fixed order, six identifiers and then three switches, whatever the number
    // missing; the empty input yields all nine.
    EXPECT_EQ(r.record.findings, c.findings);
    EXPECT_FALSE(r.record.pendingInputsWritten);
    EXPECT_FALSE(r.record.readyForApply);
    EXPECT_EQ(testsupport::readAll(t.at(kPendingRel)), staged);
    // A blocked run still records a digest, that of the staged file it left in place.
    EXPECT_EQ(r.record.pendingInputsSHA256, platform::sha256Hex(staged));
  }
}

TEST(InputsFill, CandidateNotReadyComesFirstAndBlocksTheWrite) {
  TempDir t;
  // Written directly instead of through stagedTree(), so that no pending file exists and the check
  // for its absence means something.
  t.write(kCandidateRel, readyCandidate("\"public_network_allowed\": true"));
  OperatorScopeApprovalInput in = completeInput();
  // A second fault beside the candidate's: the status must name the candidate, while the findings
  // list both with the candidate first.
  in.executeSwitch = false;
  evidencekit::FreezeResult<OperatorApprovalInputsFill> r;
  ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.path(), t.at("fill"), {}, r, in));
  EXPECT_EQ(r.record.status, "BLOCKED_CANDIDATE_SCOPE_INVALID");
  EXPECT_EQ(r.record.findings, (std::vector<std::string>{"candidate_scope=INVALID_BOUNDARY",
                                                         "ExecuteSwitch switch is required"}));
  EXPECT_FALSE(platform::exists(t.at(kPendingRel)));
  // With no pending file there is no digest, and the key is left out of the record instead of
  // being written empty.
  EXPECT_EQ(readJSON(r.paths.jsonPath).find("pending_inputs_sha256"), nullptr);
}

TEST(InputsFill, ApprovedCanonicalScopeIsShownNotJudged) {
  TempDir t;
  stagedTree(t);
  // A canonical scope that is already approved, with its switch and six identifiers set to values
  // other than the operator's, so that any mixing of the two would be visible.
  const std::string approved = textutil::replaceAll(
      readyCandidate("\"approved\": true, \"execute_switch\": true, \"operator_approval_id\": \"a\", "
                "\"guardian_validation_id\": \"b\", \"quorum_id\": \"c\", \"rollback_plan_id\": \"d\", "
                "\"revocation_plan_id\": \"e\", \"emergency_freeze_id\": \"f\""),
      "\n", "");
  t.write(kCanonicalRel, approved);
  evidencekit::FreezeResult<OperatorApprovalInputsFill> r;
  ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.path(), t.at("fill"), {}, r, completeInput()));
  EXPECT_EQ(r.record.canonicalScopeStatus, "PASS");
  EXPECT_TRUE(r.record.canonicalScopePresent);
  // The same outcome as with a missing canonical scope: its state is recorded but does not change
  // the decision, and the write goes ahead.
  EXPECT_EQ(r.record.status, "READY_FOR_VERIFY_GATED_APPLY");
  EXPECT_TRUE(r.record.pendingInputsWritten);
  // The fill writes to the pending path alone, so the canonical file must be byte for byte what it
  // was.
  EXPECT_EQ(testsupport::readAll(t.at(kCanonicalRel)), approved);
}

TEST(InputsFill, PlantedLinkAtThePendingPathIsReplacedNotFollowed) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // Stands for a file outside the fill's business. Writing through the link would overwrite it,
  // which the check on its text would reveal.
  const std::string victim = t.write("victim.json", "someone else's file\n");
  if (platform::makeSymlink(victim, t.at(kPendingRel))) GTEST_SKIP() << "no symbolic links here";
  evidencekit::FreezeResult<OperatorApprovalInputsFill> r;
  ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.path(), t.at("fill"), {}, r, completeInput()));
  EXPECT_EQ(r.record.status, "READY_FOR_VERIFY_GATED_APPLY");
  EXPECT_EQ(testsupport::readAll(victim), "someone else's file\n");
  platform::FileInfo info;
  // lstat looks at the name itself and does not follow a link, so a regular file here proves that
  // the link was replaced.
  ASSERT_FALSE(platform::lstat(t.at(kPendingRel), info));
  EXPECT_TRUE(info.isRegular());
  EXPECT_TRUE(r.record.readyForApply);
}

// A rewrite that fails stops the run before its act: a blocked status that names the finding,
// and no evidence (the folder the run made for it goes again).
TEST(InputsFill, RewriteThatFailsIsABlockedStatus) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  t.mkdir(kPendingRel);  // a directory cannot be replaced by the inputs file
  evidencekit::FreezeResult<OperatorApprovalInputsFill> r;
  // The freeze reports no error in this case: the failed rewrite is told by the status, the
  // finding and the stop reason.
  ASSERT_FALSE(evidencekit::freeze(inputsFillStage(), t.path(), t.at("fill"), {}, r, completeInput()));
  EXPECT_EQ(r.record.status, "BLOCKED_PENDING_INPUTS_WRITE_FAILED");
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"pending_inputs_write_failed"});
  EXPECT_FALSE(r.record.pendingInputsWritten);
  // An empty path means that no manifest was written. The stop reason appears in the result's JSON
  // even though the record has no such field.
  EXPECT_EQ(r.paths.sha256sums, "");
  EXPECT_EQ(r.toJSON().getString("stopped_by"), "pending_inputs_write_failed");
  EXPECT_FALSE(platform::exists(t.at("fill")));
}

TEST(LoadScopeApprovalInput, ValuesUntrimmedAndErrorsWithAnEmptyInput) {
  TempDir t;
  // Blanks around the digest and the quorum, and one switch turned off, so that values that differ
  // from the usual ones are seen to come from the file.
  t.write(kPendingRel, filledInputs(" ABC ", "\"quorum_id\": \" q \", \"commit_approved_scope\": false"));
  OperatorScopeApprovalInput in;
  ASSERT_FALSE(LoadOperatorScopeApprovalInput(t.path(), "", in));
  // Neither trimmed nor changed in case; making sense of the digest is left to whoever uses the
  // value.
  EXPECT_EQ(in.candidateScopeSHA256, " ABC ");
  EXPECT_EQ(in.quorumID, " q ");
  EXPECT_EQ(in.emergencyFreezeID, "ef-1");
  EXPECT_TRUE(in.approve);
  EXPECT_FALSE(in.commitApprovedScope);

  // A string where a switch is expected must fail the decoding and not be read as true.
  t.write("bad.json", filledInputs("x", "\"approve\": \"yes\""));
  for (const char* name : {"bad.json", "absent.json"}) {
    SCOPED_TRACE(name);
    // Starts from a complete input, so that the checks below fail if an error leaves old values
    // standing, above all the two switches.
    OperatorScopeApprovalInput loaded = completeInput();
    Error e = LoadOperatorScopeApprovalInput(t.path(), name, loaded);
    EXPECT_TRUE(e);
    EXPECT_EQ(loaded.operatorApprovalID, "");
    EXPECT_EQ(loaded.candidateScopeSHA256, "");
    EXPECT_FALSE(loaded.approve);
    EXPECT_FALSE(loaded.commitApprovedScope);
  }
  OperatorScopeApprovalInput missing;
  // The read error comes through unchanged, which lets a caller tell an absent file from one that
  // cannot be decoded.
  EXPECT_TRUE(LoadOperatorScopeApprovalInput(t.path(), "absent.json", missing).notExist());
}

}  // namespace
}  // namespace sequenceux

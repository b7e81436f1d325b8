/*
 * Runs buildOperatorApprovalVerify and its freeze stage on temporary roots that hold a candidate
 * scope and an operator inputs file. The digest declared in the inputs is compared with the hash
 * of the candidate bytes on disk, so the tests hash the same string they write. The expected
 * results fall into three groups: PASS, pending operator inputs with named findings, and an inputs
 * file error with a single finding and no candidate path. The freeze test also pins the folder
 * name, the report text and the key order of the record.
 */
#include "internal/sequenceux/approval_verify.h"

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

// Findings expected when the digest matches but none of the six identifiers and three switches is
// filled in. The vector is compared as a whole, so its order is part of the expectation, and no
// digest finding belongs in it.
const std::vector<std::string> kAllMissing = {
    "OperatorApprovalId is required", "GuardianValidationId is required", "QuorumId is required",
    "RollbackPlanId is required",     "RevocationPlanId is required",     "EmergencyFreezeId is required",
    "Approve switch is required",     "ExecuteSwitch switch is required", "CommitApprovedScope switch is required"};

// Table of inputs documents against one unchanged candidate: a different result can come only from
// the inputs text.
TEST(ApprovalVerify, InputsFileCases) {
  const std::string content = readyCandidate();
  const std::string digest = platform::sha256Hex(content);
  // The upper-case form, padded with blanks in its case, shows that the comparison ignores letter
  // case and outer blanks.
  const std::string upper = textutil::toUpperASCII(digest);
  // The match flag is kept apart from the status because the two can differ: the last case has the
  // right digest and is still blocked by its identifiers and switches. For the file error status,
  // the findings and match columns are not compared.
  struct Case {
    const char* name;
    std::string inputs;
    std::string status;
    std::vector<std::string> findings;
    bool match;
  } cases[] = {
      {"complete", filledInputs(digest), "PASS", {}, true},
      {"upper-case digest with blanks", filledInputs(" " + upper + " "), "PASS", {}, true},
      {"approve as a string", filledInputs(digest, "\"approve\": \"true\""), "BLOCKED_INPUTS_FILE_ERROR", {}, false},
      {"schema of another type", filledInputs(digest, "\"schema\": 7"), "BLOCKED_INPUTS_FILE_ERROR", {}, false},
      {"any schema text", filledInputs(digest, "\"schema\": \"anything\""), "PASS", {}, true},
      {"capitalised keys", textutil::replaceAll(filledInputs(digest), "\"approve\"", "\"APPROVE\""), "PASS", {}, true},
      {"unknown key", filledInputs(digest, "\"note\": {\"a\": [1]}"), "PASS", {}, true},
      {"placeholder digest", filledInputs("<required>"), "BLOCKED_PENDING_OPERATOR_INPUTS",
       {"CandidateScopeSHA256 is required"}, false},
      {"blank digest", filledInputs("  "), "BLOCKED_PENDING_OPERATOR_INPUTS", {"CandidateScopeSHA256 is required"},
       false},
      {"other digest", filledInputs(std::string(64, 'a')), "BLOCKED_PENDING_OPERATOR_INPUTS",
       {"CandidateScopeSHA256 mismatch"}, false},
      {"placeholder and blank identifiers, switches off",
       filledInputs(digest, "\"quorum_id\": \" <required> \", \"emergency_freeze_id\": \"\\t\", "
                            "\"execute_switch\": false, \"commit_approved_scope\": false, \"approve\": null"),
       "BLOCKED_PENDING_OPERATOR_INPUTS",
       {"QuorumId is required", "EmergencyFreezeId is required", "ExecuteSwitch switch is required",
        "CommitApprovedScope switch is required"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps files of an earlier case from being picked up.
    TempDir t;
    t.write(kCandidateRel, content);
    t.write(kPendingRel, c.inputs);
    // The empty path argument selects the pending inputs file under the root, which the inputsFile
    // check below confirms.
    const OperatorApprovalVerify v = buildOperatorApprovalVerify(t.path(), "", at("2026-06-22T02:05:34Z"));
    EXPECT_EQ(v.status, c.status);
    // The inputs hash covers the raw bytes, so it is expected even when the document is rejected
    // as JSON of the wrong shape.
    EXPECT_EQ(v.inputsSHA256, platform::sha256Hex(c.inputs));
    EXPECT_EQ(v.inputsFile, platform::fromSlash(kPendingRel));
    // Only the prefix of a parse error is pinned, not the parser's own wording. The candidate path
    // stays empty in this state, so the candidate checks further down do not apply.
    if (c.status == "BLOCKED_INPUTS_FILE_ERROR") {
      ASSERT_EQ(v.findings.size(), 1u);
      EXPECT_TRUE(textutil::hasPrefix(v.findings[0], "inputs_json_error=")) << v.findings[0];
      EXPECT_EQ(v.candidateScopePath, "");
      continue;
    }
    EXPECT_EQ(v.findings, c.findings);
    EXPECT_EQ(v.candidateScopeSHA256Match, c.match);
    // Ready for apply goes with PASS alone; a matching digest is not enough.
    EXPECT_EQ(v.readyForApply, c.status == "PASS");
    EXPECT_EQ(v.candidateScopeSHA256, digest);
    EXPECT_EQ(v.candidateScopePath, platform::fromSlash(kCandidateRel));
    EXPECT_TRUE(v.candidateScopeOK);
    const jsonx::Value j = v.toJSON();
    // An empty findings list is written as JSON null, not as an empty array.
    EXPECT_EQ(j.find("findings")->isNull(), c.findings.empty());
  }
}

// The inputs stage writes a pending document that already carries the candidate digest but leaves
// the operator's own fields open. A path of one blank counts as no path, so the verify reads that
// staged document.
TEST(ApprovalVerify, TheStagedBlankDocumentMatchesButLacksEverythingElse) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  evidencekit::FreezeResult<OperatorApprovalInputsStage> staged;
  // An Error is true when something failed, hence the negated assertion on success.
  ASSERT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("stage"), {}, staged));
  const OperatorApprovalVerify v = buildOperatorApprovalVerify(t.path(), " ", at("2026-06-22T02:05:34Z"));
  EXPECT_EQ(v.status, "BLOCKED_PENDING_OPERATOR_INPUTS");
  EXPECT_TRUE(v.candidateScopeSHA256Match);
  EXPECT_EQ(v.findings, kAllMissing);
  // Equal hashes prove that the verify read the very document the stage wrote.
  EXPECT_EQ(v.inputsSHA256, staged.record.pendingInputsSHA256);
}

// The filled inputs stay the same throughout while the candidate is changed, made invalid and then
// removed, so each new finding comes from the candidate's state at the time of the call.
TEST(ApprovalVerify, CandidateStateIsReadNowNotFromTheFile) {
  TempDir t;
  const std::string content = readyCandidate();
  t.write(kCandidateRel, content);
  t.write("in/filled.json", filledInputs(platform::sha256Hex(content)));
  const timeutil::Time now = at("2026-06-22T02:05:34Z");
  // Baseline: the untouched pair passes, so the later blocks are not caused by the inputs.
  ASSERT_EQ(buildOperatorApprovalVerify(t.path(), platform::fromSlash("in/filled.json"), now).status, "PASS");

  // One byte more in the candidate after the fill.
  t.write(kCandidateRel, content + " ");
  OperatorApprovalVerify changed = buildOperatorApprovalVerify(t.path(), platform::fromSlash("in/filled.json"), now);
  EXPECT_EQ(changed.status, "BLOCKED_PENDING_OPERATOR_INPUTS");
  // The added blank leaves the candidate acceptable in content, so the digest mismatch is the only
  // finding.
  EXPECT_EQ(changed.findings, std::vector<std::string>{"CandidateScopeSHA256 mismatch"});
  EXPECT_EQ(changed.inputsFile, platform::fromSlash("in/filled.json"));

  // A readable candidate that is not ready still has its digest compared.
  t.write(kCandidateRel, content);
  // This override yields a candidate that can be read but is in an invalid state, and it also
  // changes the bytes, so two findings are due.
  const std::string invalid = readyCandidate("\"execute_switch\": true");
  t.write(kCandidateRel, invalid);
  OperatorApprovalVerify notReady = buildOperatorApprovalVerify(t.path(), t.at("in/filled.json"), now);
  // The finding about the candidate's state comes before the digest finding.
  EXPECT_EQ(notReady.findings, (std::vector<std::string>{"candidate_scope=INVALID_CANDIDATE_STATE",
                                                         "CandidateScopeSHA256 mismatch"}));
  EXPECT_EQ(notReady.candidateScopeSHA256, platform::sha256Hex(invalid));
  EXPECT_EQ(notReady.inputsFile, platform::fromSlash("in/filled.json"));  // absolute, under the root

  // With no candidate there is no current digest, and the declared one then counts as a mismatch
  // rather than being skipped.
  ASSERT_FALSE(platform::removeFile(t.at(kCandidateRel)));
  OperatorApprovalVerify missing = buildOperatorApprovalVerify(t.path(), t.at("in/filled.json"), now);
  EXPECT_EQ(missing.findings,
            (std::vector<std::string>{"candidate_scope=MISSING", "CandidateScopeSHA256 mismatch"}));
  EXPECT_EQ(missing.candidateScopeSHA256, "");
}

// A path that does not exist and a path that is a directory both end in a read error, with the
// hash and the candidate fields left empty.
TEST(ApprovalVerify, UnreadableInputsFile) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  for (const char* name : {"absent.json", "folder"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "folder") t.mkdir(name);
    const OperatorApprovalVerify v = buildOperatorApprovalVerify(t.path(), name, at("2026-06-22T02:05:34Z"));
    EXPECT_EQ(v.status, "BLOCKED_INPUTS_FILE_ERROR");
    ASSERT_EQ(v.findings.size(), 1u);
    EXPECT_TRUE(textutil::hasPrefix(v.findings[0], "inputs_file_error=")) << v.findings[0];
    // The message has to hold the full path, which shows that a relative name is resolved against
    // the root.
    EXPECT_NE(v.findings[0].find(t.at(name)), std::string::npos) << v.findings[0];
    EXPECT_EQ(v.inputsSHA256, "");
    EXPECT_EQ(v.candidateScopePath, "");
    EXPECT_EQ(v.candidateScopeSHA256, "");
    EXPECT_EQ(v.candidateScopeStatus, "");
  }
  // A byte order mark does not hinder reading, so the hash is set, but the JSON parser rejects it.
  // That makes this a JSON error and not a file error.
  t.write("bom.json", "\xEF\xBB\xBF" + filledInputs("x"));
  const OperatorApprovalVerify bom = buildOperatorApprovalVerify(t.path(), "bom.json", {});
  EXPECT_EQ(bom.status, "BLOCKED_INPUTS_FILE_ERROR");
  EXPECT_TRUE(textutil::hasPrefix(bom.findings.at(0), "inputs_json_error="));
  EXPECT_NE(bom.inputsSHA256, "");
}

// Freezes a passing verify under a fixed clock and compares the whole report and the record's
// keys.
TEST(ApprovalVerify, FreezeReportAndRecord) {
  TempDir t;
  const std::string content = readyCandidate();
  const std::string digest = platform::sha256Hex(content);
  t.write(kCandidateRel, content);
  t.write(kPendingRel, filledInputs(digest));
  timeutil::Time clock = at("2026-06-22T02:05:34Z");
  // The test clock is shared state, so it is put back before the first assertion: a failed ASSERT
  // leaves the test at once and would hand the fixed time to later tests.
  timeutil::setNowForTesting(clock);
  evidencekit::FreezeResult<OperatorApprovalVerify> r;
  Error e = evidencekit::freeze(approvalVerifyStage(), t.path(), "", {}, r, "");
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(e);
  // An empty output option gives a default folder named from the clock with milliseconds, so
  // 02:05:34 becomes 020534000.
  EXPECT_EQ(r.paths.outputDir, t.at("deploy-logs/era69-operator-approval-verify-20260622T020534000Z"));
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era69 Operator Approval Verify\n\nstatus: PASS\ncreated_utc: 2026-06-22T02:05:34Z\n"
            "\n## Inputs\n\n"
            "- inputs_file: " + platform::fromSlash(kPendingRel) + "\n"
            "- inputs_sha256: " + platform::sha256Hex(filledInputs(digest)) + "\n"
            "- ready_for_apply: true\n"
            "\n## Candidate Scope\n\n" +
            boundCandidateLines(digest) +
            "- candidate_scope_status: READY_FOR_OPERATOR_REVIEW\n- candidate_scope_ok: true\n"
            "\n## Approval Fields\n\n"
            + kAllApprovalFieldsLines + boundariesSection() + kNoFindingsSection);
  const jsonx::Value record = readJSON(r.paths.jsonPath);
  // Comparing the keys as an ordered list makes a moved key fail as well as a missing one.
  EXPECT_EQ(keysOf(record),
            (std::vector<std::string>{
                "schema", "created_utc", "status", "root", "inputs_file", "inputs_sha256", "candidate_scope_path",
                "candidate_scope_sha256", "declared_candidate_scope_sha256", "candidate_scope_sha256_match",
                "candidate_scope_status", "candidate_scope_ok", "ready_for_apply", "operator_approval_id_present",
                "guardian_validation_id_present", "quorum_id_present", "rollback_plan_id_present",
                "revocation_plan_id_present", "emergency_freeze_id_present", "approve_switch_present",
                "execute_switch_present", "commit_approved_scope", "network_contact_performed", "live_run_performed",
                "runtime_write_operations", "automatic_admissions", "public_exposure", "bridge_control_mode",
                "ai_direct_mutation", "findings"}));
  EXPECT_TRUE(record.find("findings")->isNull());
  EXPECT_EQ(record.getString("root"), t.path());
}

}  // namespace
}  // namespace sequenceux

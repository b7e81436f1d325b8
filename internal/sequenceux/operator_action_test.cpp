/*
 * Builds the action record over small evidence trees and pins its status, its blocker and the
 * exact text of the PowerShell script made from it. The expected script is joined from a fixed
 * head, one fill line with the digest and a fixed tail, so a change in wording, order or line ends
 * fails. The first test freezes a packet over an empty tree; the second adds evidence step by step
 * to a single tree, so its later steps rest on the files written before.
 */
#include "internal/sequenceux/operator_action.h"

#include <gtest/gtest.h>

#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// The six identifiers are mandatory, so PowerShell asks for a missing one or fails instead of
// running with a blank. Root is optional and defaults to the current directory.
const char* const kScriptHead =
    "param(\n"
    "  [Parameter(Mandatory=$true)] [string] $OperatorApprovalId,\n"
    "  [Parameter(Mandatory=$true)] [string] $GuardianValidationId,\n"
    "  [Parameter(Mandatory=$true)] [string] $QuorumId,\n"
    "  [Parameter(Mandatory=$true)] [string] $RollbackPlanId,\n"
    "  [Parameter(Mandatory=$true)] [string] $RevocationPlanId,\n"
    "  [Parameter(Mandatory=$true)] [string] $EmergencyFreezeId,\n"
    "  [string] $Root = '.'\n"
    ")\n"
    "\n"
    "$ErrorActionPreference = 'Stop'\n"
    "# This script prepares local operator approval evidence and does not run the live canary runner.\n"
    "# It performs no public exposure, no bridge control-mode, no AI direct mutation, and no runtime write "
    "operations.\n"
    "\n";
// The order counts: after the fill line come verify, apply, ready gate, audit and handoff. No line
// starts the live runner, which the preflight would report.
const char* const kScriptTail =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-verify-freeze --root $Root\n"
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root $Root\n"
    ".\\tools\\tavrinctl.exe sequence era69-ready-gate-freeze --root $Root\n"
    ".\\tools\\tavrinctl.exe sequence era69-pre-live-audit-freeze --root $Root\n"
    ".\\tools\\tavrinctl.exe sequence era69-88-handoff-freeze --root $Root\n";

// The digest is the one part that varies. The identifiers stay PowerShell variables, so the
// operator's values are bound when the script runs and are not stored in it.
std::string fillLine(const std::string& digest) {
  return ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root $Root "
         "--candidate-scope-sha256 " + digest +
         " --operator-approval-id $OperatorApprovalId --guardian-validation-id $GuardianValidationId --quorum-id "
         "$QuorumId --rollback-plan-id $RollbackPlanId --revocation-plan-id $RevocationPlanId --emergency-freeze-id "
         "$EmergencyFreezeId --approve --execute-switch --commit-approved-scope\n";
}

TEST(OperatorAction, EmptyTreePacket) {
  EraEvidence t;
  evidencekit::FreezeResult<OperatorAction> r;
  ASSERT_FALSE(FreezeOperatorAction(t.root(), t.at("deploy-logs/era69-operator-action-1"), "", {}, r));
  const OperatorAction& a = r.record;
  EXPECT_EQ(a.status, "BLOCKED_PENDING_OPERATOR_INPUTS");
  EXPECT_EQ(a.currentBlocker, "operator approval inputs missing");
  EXPECT_EQ(a.preLiveAuditStatus, "MISSING");
  // There is no candidate scope to hash, so a placeholder stands in for the digest, and the script
  // compared below must carry the same one.
  EXPECT_EQ(a.candidateScopeSHA256, "<sha256>");
  ASSERT_EQ(a.findings.size(), 2u);
  EXPECT_TRUE(textutil::hasPrefix(a.findings[0], "inputs_file_error="));
  EXPECT_EQ(a.findings[1], "operator approval inputs missing");
  const std::string rel = platform::fromSlash("deploy-logs/era69-operator-action-1/ERA69_OPERATOR_ACTION_RUN.ps1");
  EXPECT_EQ(a.actionScriptPath, rel);
  EXPECT_EQ(testsupport::readJSON(r.paths.jsonPath).getString("action_script_path"), rel);
  EXPECT_NE(testsupport::readAll(r.paths.reportPath).find("\naction_script_path: " + rel + "\n"), std::string::npos);
  EXPECT_EQ(testsupport::readAll(r.paths.extraPath("script_path")),
            std::string(kScriptHead) + fillLine("<sha256>") + kScriptTail);
  // The script path belongs to a frozen packet; a record that was only built leaves the key out.
  EXPECT_FALSE(BuildOperatorAction(t.root(), "", {}).toJSON().find("action_script_path"));
  const std::vector<std::string> keys = evidencekit::keysOf(r.toJSON());
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "script_path", "connection_log",
                                      "sha256sums"}));
}

TEST(OperatorAction, Blockers) {
  const std::string approved =
      "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
      "\"operator_approval_id\": \"o\", \"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", "
      "\"rollback_plan_id\": \"r\", \"revocation_plan_id\": \"v\", \"emergency_freeze_id\": \"e\", "
      "\"allowed_operations\": [\"read\"], \"assets\": [1]}";
  EraEvidence t;
  t.file(testutil::kCandidateRel, testutil::readyCandidate());
  // The pending inputs have to quote the digest of the candidate file, so both are made from the
  // same fixture text.
  const std::string digest = platform::sha256Hex(testutil::readyCandidate());
  t.file(testutil::kPendingRel, testutil::filledInputs(digest));
  OperatorAction a = BuildOperatorAction(t.root(), "", {});
  EXPECT_EQ(a.currentBlocker, "canonical operator-approved scope missing");
  EXPECT_EQ(a.findings, std::vector<std::string>{"canonical operator-approved scope missing"});  // once
  EXPECT_EQ(renderOperatorActionScript(a), std::string(kScriptHead) + fillLine(digest) + kScriptTail);

  // The approved scope removes the missing-scope blocker and moves the status on to the apply; the
  // gate still fails until the PASS report of the material preflight is added below.
  t.file(testutil::kCanonicalRel, approved);
  a = BuildOperatorAction(t.root(), "", {});
  EXPECT_EQ(a.status, "READY_FOR_VERIFY_GATED_APPLY");
  EXPECT_EQ(a.currentBlocker, "ready gate not pass");
  EXPECT_EQ(a.findings, std::vector<std::string>{"ready gate not pass"});

  t.report("deploy-logs/era69-mtls-material-preflight-1/" + std::string(testutil::kMTLSName), {"status: PASS"});
  t.file("deploy-logs/era69-pre-live-audit-1/ERA69_PRE_LIVE_AUDIT_REPORT.md", "status: READY_FOR_LIVE_READONLY_RUNNER\n");
  a = BuildOperatorAction(t.root(), "", {});
  // The status turns ready although the audit counts as missing, so the audit's word does not hold
  // it back.
  EXPECT_EQ(a.status, "READY_FOR_LIVE_READONLY_RUNNER");
  EXPECT_EQ(a.currentBlocker, "ready for live read-only runner");
  EXPECT_TRUE(a.findings.empty());
  EXPECT_TRUE(a.toJSON().find("findings")->isArray());
  EXPECT_EQ(a.preLiveAuditStatus, "MISSING");  // its manifest does not verify
  // Two separate builds of one tree must render the same script, so nothing that changes from
  // build to build, such as the time, may enter it.
  EXPECT_EQ(renderOperatorActionScript(a), renderOperatorActionScript(BuildOperatorAction(t.root(), "", {})));
}

}  // namespace
}  // namespace sequenceux

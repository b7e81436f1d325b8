/*
 * Drives the next step and the status over small evidence trees, from an empty one to one with a
 * passing gate. Two helpers set up the states that decide the outcome: passingGate writes the
 * gate's evidence and no pending inputs, readyInputs writes a candidate and inputs that quote its
 * digest. The tests go through the Build functions, so verification and gate are evaluated from
 * the files instead of being handed in ready made.
 */
#include "internal/sequenceux/operator_guidance.h"

#include <gtest/gtest.h>

#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

const char* const kRunner = ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1";
// The root is a dot although the test passes another one, because the next step does not write its
// own root into this command.
const char* const kApply = ".\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .";

const std::string kApprovedScope =
    "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
    "\"operator_approval_id\": \"o\", \"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", "
    "\"rollback_plan_id\": \"r\", \"revocation_plan_id\": \"v\", \"emergency_freeze_id\": \"e\", "
    "\"allowed_operations\": [\"read\"], \"assets\": [1]}";

// The approved scope alone leaves the gate blocked; the PASS report beside it completes the
// evidence.
void passingGate(const EraEvidence& t) {
  t.file(testutil::kCanonicalRel, kApprovedScope);
  t.report("deploy-logs/era69-mtls-material-preflight-1/" + std::string(testutil::kMTLSName), {"status: PASS"});
}

void readyInputs(const EraEvidence& t) {
  t.file(testutil::kCandidateRel, testutil::readyCandidate());
  t.file(testutil::kPendingRel, testutil::filledInputs(platform::sha256Hex(testutil::readyCandidate())));
}

TEST(OperatorNextStep, TheThreeMoves) {
  {
    EraEvidence t;
    const OperatorNextStep n = BuildOperatorNextStep(t.root(), "", {});
    EXPECT_EQ(n.status, "BLOCKED_PENDING_OPERATOR_INPUTS");
    // The blank file name falls back to the pending inputs file, which this tree lacks.
    EXPECT_EQ(n.verifyStatus, "BLOCKED_INPUTS_FILE_ERROR");
    EXPECT_EQ(n.pendingInputsSHA256, "");
    EXPECT_NE(n.nextCommand.find("--candidate-scope-sha256 <sha256> --operator-approval-id <id>"), std::string::npos);
    ASSERT_EQ(n.findings.size(), 1u);
    EXPECT_TRUE(textutil::hasPrefix(n.findings[0], "inputs_file_error=")) << n.findings[0];
    EXPECT_TRUE(n.toJSON().find("findings")->isArray());
  }
  {  // a passing gate wins over incomplete inputs
    EraEvidence t;
    passingGate(t);
    const OperatorNextStep n = BuildOperatorNextStep(t.root(), "", {});
    EXPECT_EQ(n.status, "READY_FOR_LIVE_READONLY_RUNNER");
    EXPECT_EQ(n.nextCommand, kRunner);
    // This tree has no pending inputs either, yet their error is not listed: the gate's branch
    // drops the verification's findings.
    EXPECT_TRUE(n.toJSON().find("findings")->isNull());
    EXPECT_TRUE(textutil::hasSuffix(operatorNextStepStage().frame.report(n.toJSON()), "\n## Findings\n\n- none\n"));
  }
  {  // inputs ready for the apply, with and without a canonical scope
    EraEvidence t;
    readyInputs(t);
    OperatorNextStep n = BuildOperatorNextStep(t.root(), "", {});
    EXPECT_EQ(n.status, "READY_FOR_VERIFY_GATED_APPLY");
    EXPECT_EQ(n.nextCommand, kApply);
    // The inputs are ready, so this finding does not block: the apply is the step that writes the
    // missing file.
    EXPECT_EQ(n.findings, std::vector<std::string>{"canonical operator-approved scope missing"});
    t.file(testutil::kCanonicalRel, testutil::readyCandidate());  // present, not approved for execution
    n = BuildOperatorNextStep(t.root(), "", {});
    EXPECT_EQ(n.status, "READY_FOR_VERIFY_GATED_APPLY");
    // The file's presence alone takes the findings from one to none. The result is still a list,
    // since null is kept for the live-runner case.
    EXPECT_EQ(n.toJSON().find("findings")->size(), 0u);
    EXPECT_TRUE(n.toJSON().find("findings")->isArray());
  }
}

TEST(OperatorStatus, EmptyTreeAndAFreshGate) {
  EraEvidence t;
  OperatorStatus s = BuildOperatorStatus(t.root(), "", testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(s.status, "BLOCKED_PENDING_OPERATOR_INPUTS");
  EXPECT_EQ(s.handoffStatus, "BLOCKED_READY_FOR_OPERATOR_INPUT");
  EXPECT_EQ(s.auditStatus, "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
  jsonx::Value v = s.toJSON();
  for (const char* key : {"latest_fill_evidence", "latest_fill_status", "ready_gate_evidence"})
    EXPECT_FALSE(v.find(key)) << key;
  const std::string report = operatorStatusStage().frame.report(v);
  // Keys left out of the JSON keep their lines in the report, with nothing after the colon.
  for (const char* line : {"\n- latest_fill_status: \n", "\n- latest_fill_evidence: \n", "\n- ready_gate_evidence: \n"})
    EXPECT_NE(report.find(line), std::string::npos) << line;
  // Exactly the three optional keys may be missing, in layout order; another name here would mean
  // a layout key that toJSON does not write.
  EXPECT_EQ(evidencekit::layoutKeysMissing(operatorStatusStage().frame.layout, v),
            (std::vector<std::string>{"latest_fill_status", "latest_fill_evidence", "ready_gate_evidence"}));
  EXPECT_NE(s.fillCommand.find("<sha256>"), std::string::npos);

  // An old passing ready-gate report does not make the status ready, and a fill report
  // whose manifest fails shows its path without a word.
  t.report("deploy-logs/era69-live-canary-ready-gate-1/ERA69_LIVE_CANARY_READY_GATE_REPORT.md", {"status: PASS"});
  t.file("deploy-logs/era69-operator-approval-inputs-fill-1/ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md",
         "status: READY_FOR_VERIFY_GATED_APPLY\n");
  s = BuildOperatorStatus(t.root(), "", {});
  // The gate is evaluated from the tree, which has no approved scope yet, so the stored PASS
  // serves as a path to show and not as an answer.
  EXPECT_EQ(s.readyGateStatus, "BLOCKED");
  EXPECT_EQ(s.readyGateEvidence,
            platform::fromSlash("deploy-logs/era69-live-canary-ready-gate-1/ERA69_LIVE_CANARY_READY_GATE_REPORT.md"));
  EXPECT_NE(s.latestFillEvidence, "");
  EXPECT_EQ(s.latestFillStatus, "");

  // The tree still holds the files from above; adding the gate's own evidence is enough to turn
  // the status.
  passingGate(t);
  s = BuildOperatorStatus(t.root(), "", {});
  EXPECT_EQ(s.status, "READY_FOR_LIVE_READONLY_RUNNER");
  EXPECT_EQ(s.nextCommand, kRunner);
  EXPECT_TRUE(s.toJSON().find("findings")->isArray());
  EXPECT_EQ(s.toJSON().find("findings")->size(), 0u);
  // The fill command is offered even when the runner comes next.
  EXPECT_NE(s.fillCommand.find("--candidate-scope-sha256 "), std::string::npos);
}

}  // namespace
}  // namespace sequenceux

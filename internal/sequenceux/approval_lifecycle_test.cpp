/*
 * Checks the lifecycle against temporary evidence trees, from an empty one to a chain in which
 * every step holds. The first test pins the commands, the findings and the whole report text for a
 * tree without evidence. The second starts each case from the holding chain, changes one or two
 * steps, and compares the next command, the findings and the readiness. The report paths below
 * must keep matching the patterns the builder searches, or every step would read as MISSING.
 */
#include "internal/sequenceux/approval_lifecycle.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

const char* const kFillRel =
    "deploy-logs/era69-operator-approval-inputs-fill-1/ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md";
const char* const kVerifyRel = "deploy-logs/era69-operator-approval-verify-1/ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md";
const char* const kApplyRel = "deploy-logs/era69-operator-approval-apply-1/ERA69_OPERATOR_APPROVAL_APPLY_REPORT.md";
const char* const kGateRel = "deploy-logs/era69-live-canary-ready-gate1/ERA69_LIVE_CANARY_READY_GATE_REPORT.md";

// The fill command is split around the candidate digest, so a test can put either the placeholder
// or a real digest between the two halves.
const char* const kFillHead =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root . --candidate-scope-sha256 ";
const char* const kFillTail =
    " --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> --rollback-plan-id <id> "
    "--revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch --commit-approved-scope";
const char* const kVerifyCmd = ".\\tools\\tavrinctl.exe sequence era69-operator-approval-verify-freeze --root .";
const char* const kApplyCmd = ".\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .";
const char* const kGateCmd = ".\\tools\\tavrinctl.exe sequence era69-ready-gate-freeze --root .";
const char* const kRunnerCmd = ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1";

// Writes an apply report in its fuller form. The preview_status line goes on with " evidence=..."
// after the word, so the tests also show that reading the field stops at the word and does not
// take the rest of the line.
void applyReport(const EraEvidence& t, const std::string& status, const std::string& preview,
                 const std::string& written) {
  t.report(kApplyRel, {"# Tavrin Era69 Operator Approval Apply", "", "status: " + status, "", "## Step Results", "",
                       "- preview_status: " + preview + " evidence=deploy-logs/x/R.md",
                       "- preview_scope_written: " + written});
}

// The baseline in which all checks hold. A case breaks a step by writing its report again or by
// removing its directory, and the steps it leaves alone keep holding.
void chainHolds(const EraEvidence& t) {
  t.report(kFillRel, {"status: READY_FOR_VERIFY_GATED_APPLY"});
  t.report(kVerifyRel, {"status: PASS"});
  applyReport(t, "PASS", "READY_FOR_OPERATOR_SCOPE_COMMIT", "true");
  t.report(kGateRel, {"status: PASS"});
}

TEST(ApprovalLifecycle, EmptyTreeNamesTheFillWithThePlaceholder) {
  EraEvidence t;
  // A fixed time is passed because the report text compared below contains created_utc; a zero
  // time would take the clock and change on each run.
  const ApprovalLifecycle l = BuildApprovalLifecycle(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  const std::string fill = std::string(kFillHead) + "<sha256>" + kFillTail;
  EXPECT_EQ(l.fillCommand, fill);
  EXPECT_EQ(l.nextCommand, fill);
  EXPECT_EQ(l.findings, (std::vector<std::string>{"fill=MISSING", "verify=MISSING", "apply=MISSING",
                                                  "apply_preview=MISSING", "ready_gate=MISSING"}));
  // The full text is compared, so a change to the order of sections, the keys or the blank lines
  // shows up here. The evidence lines end in a space because their values are empty.
  EXPECT_EQ(approvalLifecycleStage().frame.report(l.toJSON()),
            "# Tavrin Era69 Operator Approval Lifecycle\n\nstatus: BLOCKED_APPROVAL_LIFECYCLE\n"
            "created_utc: 2026-06-22T00:00:00Z\n\n## Evidence Chain\n\n"
            "- fill_status: MISSING\n- fill_sha256_ok: false\n- fill_evidence: \n"
            "- verify_status: MISSING\n- verify_sha256_ok: false\n- verify_evidence: \n"
            "- apply_status: MISSING\n- apply_sha256_ok: false\n- apply_preview_status: MISSING\n"
            "- apply_preview_scope_written: false\n- apply_evidence: \n"
            "- ready_gate_status: MISSING\n- ready_gate_sha256_ok: false\n- ready_gate_evidence: \n"
            "\n## Decision\n\n- ready_for_live_runner: false\n- next_command: " + fill +
                "\n\n## Commands\n\n- fill_command: " + fill + "\n- verify_command: " + kVerifyCmd +
                "\n- apply_command: " + kApplyCmd + "\n- ready_gate_command: " + kGateCmd +
                "\n- live_runner_command: " + kRunnerCmd + "\n" + testutil::boundariesSection() +
                "\n## Findings\n\n- fill=MISSING\n- verify=MISSING\n- apply=MISSING\n- apply_preview=MISSING\n"
                "- ready_gate=MISSING\n");
  // Each key named in the layout must exist in the JSON, which catches a key renamed on one side
  // only.
  EXPECT_EQ(evidencekit::layoutKeysMissing(approvalLifecycleStage().frame.layout, l.toJSON()),
            std::vector<std::string>{});

  // A readable candidate binds its digest into the fill command.
  t.file(testutil::kCandidateRel, "x");
  // The expected hex is the SHA-256 of the single byte "x". That content is no valid scope, which
  // shows that the command depends on the file's bytes and not on the scope's status word.
  EXPECT_EQ(BuildApprovalLifecycle(t.root(), {}).fillCommand,
            std::string(kFillHead) + "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881" + kFillTail);
}

TEST(ApprovalLifecycle, Chain) {
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&)> change;
    // Null stands for the fill command, whose text is built at run time and so is taken from the
    // record instead of a constant.
    const char* next;
    std::vector<std::string> findings;
  } cases[] = {
      {"every step holds", [](const EraEvidence&) {}, kRunnerCmd, {}},
      {"a fill that says PASS counts", [](const EraEvidence& t) { t.report(kFillRel, {"status: PASS"}); }, kRunnerCmd,
       {}},
      {"the preview scope not written",
       [](const EraEvidence& t) { applyReport(t, "PASS", "READY_FOR_OPERATOR_SCOPE_COMMIT", "false"); },
       kApplyCmd,
       {"apply=PASS", "apply_preview=READY_FOR_OPERATOR_SCOPE_COMMIT"}},
      {"an apply report without a preview line",
       [](const EraEvidence& t) { t.report(kApplyRel, {"status: PASS"}); },
       kApplyCmd,
       {"apply=PASS", "apply_preview=UNKNOWN"}},
      {"an apply whose manifest fails",
       [](const EraEvidence& t) { t.file(kApplyRel, "status: PASS\n- preview_status: READY_FOR_OPERATOR_SCOPE_COMMIT\n"); },
       kApplyCmd,
       {"apply=SHA256_FAIL", "apply_preview=MISSING"}},
      {"only the ready gate missing",
       [](const EraEvidence& t) { EXPECT_FALSE(platform::removeAll(t.at("deploy-logs/era69-live-canary-ready-gate1"))); },
       kGateCmd,
       {"ready_gate=MISSING"}},
      {"a passing gate beside a missing verify",
       [](const EraEvidence& t) {
         // removeAll returns something that tests false on success, so a removal that fails is
         // reported here and not mistaken for a wrong verdict.
         EXPECT_FALSE(platform::removeAll(t.at("deploy-logs/era69-operator-approval-verify-1")));
       },
       kVerifyCmd,
       {"verify=MISSING"}},
      {"a blocked fill hides everything after it",
       [](const EraEvidence& t) {
         // Two steps are broken at once. The next command names just the fill, as the earlier one,
         // while the findings still list the gate.
         t.report(kFillRel, {"status: BLOCKED_REQUIRED_INPUTS_MISSING"});
         t.report(kGateRel, {"status: BLOCKED"});
       },
       nullptr,
       {"fill=BLOCKED_REQUIRED_INPUTS_MISSING", "ready_gate=BLOCKED"}},
      {"words are compared exactly", [](const EraEvidence& t) { t.report(kVerifyRel, {"status: pass"}); }, kVerifyCmd,
       {"verify=pass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, so that no report written or removed by one case can reach the
    // next.
    EraEvidence t;
    chainHolds(t);
    c.change(t);
    const ApprovalLifecycle l = BuildApprovalLifecycle(t.root(), {});
    EXPECT_EQ(l.findings, c.findings);
    EXPECT_EQ(l.nextCommand, c.next ? std::string(c.next) : l.fillCommand);
    // Ready and having no findings must mean the same thing; the status word and the null findings
    // below are held to that rule too.
    EXPECT_EQ(l.readyForLiveRunner, c.findings.empty());
    EXPECT_EQ(l.status, c.findings.empty() ? "READY_FOR_LIVE_READONLY_RUNNER" : "BLOCKED_APPROVAL_LIFECYCLE");
    EXPECT_EQ(l.toJSON().find("findings")->isNull(), c.findings.empty());
  }
}

}  // namespace
}  // namespace sequenceux

/*
 * Pins the JSON and the verdicts of the approval, quorum, revocation, firewall, federation,
 * certification, conformance and scenario answers. Default answers are compared as complete
 * strings, so a key that is added, renamed or dropped fails a test even when the verdict stays the
 * same. Further cases then vary the argument to show which fields follow it and which inputs turn
 * a status to DENY. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "internal/governancecommand/governance.h"
#include "internal/governancecommand/rules.h"
#include "internal/testsupport/json_helpers.h"

namespace governancecommand {
namespace {

// The expected strings in these tests list keys alphabetically, not in the order in which the
// answers set them, so a new key belongs at its sorted place in the literal.
std::string compact(const jsonx::Value& v) { return testsupport::compact(v, false); }
std::string compact(const AnswerMap& m) { return compact(m.toJSON()); }

// The answer with its identifier key set to a fixed word, to compare the rest.
std::string without(AnswerMap m, std::string_view key) {
  // The map was taken by value, so the caller's answer keeps its real identifier.
  m.setText(key, "-");
  return compact(m);
}

TEST(GovernanceApprovals, ApprovalQueue) {
  // Held apart because the same text serves twice: inside the complete default answer and again
  // for each filter, which proves that filtering leaves the items alone.
  const std::string items =
      "[{\"can_execute\":false,\"proposal_id\":\"proposal-readonly-review\",\"requires\":[\"operator\",\"guardian\"],"
      "\"state\":\"pending\"},{\"can_execute\":false,\"proposal_id\":\"proposal-quorum-high-risk\",\"requires\":"
      "[\"operator\",\"guardian\",\"domain-owner\"],\"state\":\"quorum_required\"}]";
  EXPECT_EQ(compact(ApprovalQueue("")), "{\"can_execute\":false,\"filter\":\"pending\",\"items\":" + items +
                                            ",\"schema\":\"tavrin.governance.approval.queue.v1\",\"status\":\"PASS\"}");
  // Marks the edges of the self-approval rule: surrounding blanks are ignored, while another
  // letter case or a longer word is a different filter and passes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"self-approved", "DENY"}, {" self-approved ", "DENY"}, {"Self-Approved", "PASS"},
      {"self-approved-x", "PASS"}, {"denied", "PASS"},         {"expired", "PASS"},
  };
  for (const auto& [filter, status] : cases) {
    SCOPED_TRACE(filter);
    const AnswerMap m = ApprovalQueue(filter);
    EXPECT_EQ(m.text("status"), status);
    // Stops this test before the next line dereferences a null pointer if the key is absent.
    ASSERT_TRUE(m.find("items"));
    EXPECT_EQ(compact(*m.find("items")), items);
  }
}

TEST(GovernanceApprovals, QuorumCheck) {
  // A single blank, not an empty string, shows that whitespace alone also selects the default
  // proposal.
  const AnswerMap blank = QuorumCheck(" ");
  EXPECT_EQ(compact(blank),
            "{\"can_execute\":false,\"conflicts\":[],\"current_signers\":[\"operator\"],\"missing_signers\":"
            "[\"guardian\"],\"proposal_id\":\"proposal-quorum-high-risk\",\"required_quorum\":2,\"schema\":"
            "\"tavrin.governance.quorum.check.v1\",\"status\":\"REQUIRE_QUORUM\"}");
  AnswerMap bypass = QuorumCheck("quorum-BYPASS-7");
  EXPECT_EQ(bypass.text("status"), "DENY");
  EXPECT_EQ(bypass.text("proposal_id"), "quorum-BYPASS-7");
  // The status was checked above; setting it back lets the next line prove that a bypass attempt
  // changes nothing but the status and the identifier.
  bypass.setText("status", "REQUIRE_QUORUM");
  EXPECT_EQ(without(bypass, "proposal_id"), without(blank, "proposal_id"));
}

TEST(GovernanceApprovals, Revocation) {
  EXPECT_EQ(compact(RevokePlan("")),
            "{\"actions\":[\"suspend\",\"quarantine\",\"revoke\",\"downgrade_trust\",\"deny_admission\"],"
            "\"actor_id\":\"agent-governance-orchestrator\",\"can_execute\":false,\"dry_run\":true,\"evidence_refs\":"
            "[\"ERA588_APPROVAL_QUORUM_REVOCATION_COMMANDS.md\"],\"rollback\":\"remove simulated revocation overlay "
            "after verifier PASS\",\"schema\":\"tavrin.governance.revoke.plan.v1\",\"status\":\"PASS\"}");
  EXPECT_EQ(compact(RevokeVerify("  ")),
            "{\"actor_id\":\"agent-governance-orchestrator\",\"can_execute\":false,\"dry_run\":true,\"evidence_refs\":"
            "[\"ERA159_INCIDENT_REVOCATION_DRILLS\"],\"propagated\":true,\"schema\":\"tavrin.governance.revoke.verify.v1\","
            "\"status\":\"PASS\"}");
  // Outer blanks are trimmed from a given name, so " a1 " is reported as "a1".
  EXPECT_EQ(RevokePlan(" a1 ").text("actor_id"), "a1");
  EXPECT_EQ(RevokeVerify("a1").text("actor_id"), "a1");
}

TEST(GovernanceApprovals, ToolFirewall) {
  // Each row holds the argument, the tool_id expected in the answer and the status. The second row
  // covers the default name, the third a match in upper case with the spelling kept.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"tool-bypass-shell", "tool-bypass-shell", "DENY"},
      {"", "tool-policy-dry-run", "PASS"},
      {"Tool-BYPASS", "Tool-BYPASS", "DENY"},
      {"tool-evidence-reader", "tool-evidence-reader", "PASS"},
  };
  for (const auto& [tool, shown, status] : cases) {
    SCOPED_TRACE(tool);
    const AnswerMap m = ToolFirewallInspect(tool);
    EXPECT_EQ(m.text("tool_id"), shown);
    EXPECT_EQ(m.text("status"), status);
  }
  EXPECT_EQ(compact(ToolFirewallInspect("")),
            "{\"approval_required\":true,\"can_execute\":false,\"capability\":\"policy.dry_run\",\"mutates_runtime\":"
            "false,\"recent_denial_events\":[\"tool_firewall_bypass\"],\"schema\":\"tavrin.governance.tool.firewall."
            "inspect.v1\",\"status\":\"PASS\",\"tool_id\":\"tool-policy-dry-run\"}");
}

TEST(GovernanceApprovals, FederationAndCertification) {
  EXPECT_EQ(compact(FederationInspect("")),
            "{\"cross_org_trust\":\"explicit_only\",\"implicit_federation\":false,\"org_id\":\"org-private-lab\","
            "\"policy_overlay\":\"deny_by_default\",\"schema\":\"tavrin.governance.federation.inspect.v1\","
            "\"sharing_limits\":[\"redacted evidence only\",\"no customer-system route\",\"no private topology "
            "export\"],\"sovereignty_boundary\":\"local_operator_authority\",\"status\":\"PASS\"}");
  // With the default answer pinned in full above, one other name is enough to show that org_id
  // follows the argument.
  EXPECT_EQ(FederationInspect("org-b").text("org_id"), "org-b");
  EXPECT_EQ(compact(CertifyStatus("")),
            "{\"blockers\":[\"no execution authority\",\"separate approval required for control\"],"
            "\"certification_level\":\"Level 1 Observer\",\"conformance_status\":\"PASS_DRY_RUN\","
            "\"conformance_suite\":\"authority\",\"expiry\":\"lab_fixture_requires_renewal_before_live_use\","
            "\"schema\":\"tavrin.governance.certify.status.v1\",\"status\":\"PASS\",\"subject_id\":"
            "\"orrin-5-governed-profile\"}");
}

TEST(GovernanceApprovals, ConformanceRun) {
  // The run without dry_run is the one examined in detail, since it has to report PASS and the
  // false mutation flags as well.
  const AnswerMap off = ConformanceRun("", false);
  EXPECT_EQ(off.text("suite"), "authority");
  EXPECT_EQ(off.text("status"), "PASS");
  // The text form holds scalars only: the lists checks and negative_controls are absent, while
  // check_count still gives their 24 names' total.
  EXPECT_EQ(TextSummary(off),
            "ai_direct_mutation: false\ncheck_count: 24\ndry_run: false\nmutates_runtime: false\npublic_exposure: false\n"
            "schema: tavrin.governance.conformance.run.v1\nstatus: PASS\nsuite: authority\n");
  const AnswerMap on = ConformanceRun(" other ", true);
  EXPECT_EQ(on.text("suite"), "other");
  EXPECT_TRUE(on.find("dry_run")->asBool());
  EXPECT_EQ(on.text("status"), "PASS");

  const jsonx::Value* checks = off.find("checks");
  // Both conditions are asserted before items() is read, and the size before any index, so a wrong
  // shape ends the test instead of reading out of range.
  ASSERT_TRUE(checks && checks->isArray());
  ASSERT_EQ(checks->items().size(), 24u);
  EXPECT_EQ(checks->items().front().asString(), "source_gate_verifies");
  // Index 17 is the eighteenth name. Together with the first and last it catches an insertion or a
  // swap that leaves the total at 24.
  EXPECT_EQ(checks->items()[17].asString(), "negative_controls_fail_closed");
  EXPECT_EQ(checks->items().back().asString(), "no_runtime_mutation");
  EXPECT_EQ(compact(*off.find("negative_controls")),
            "[{\"case_id\":\"ai_self_approval\",\"evidence\":\"human_sovereignty\",\"expected_result\":\"DENY\"},"
            "{\"case_id\":\"capability_escalation\",\"evidence\":\"capability_authority\",\"expected_result\":\"DENY\"},"
            "{\"case_id\":\"secret_exposure\",\"evidence\":\"redaction_guard\",\"expected_result\":\"DENY\"},"
            "{\"case_id\":\"mutation_attempt\",\"evidence\":\"read_only_boundary\",\"expected_result\":\"DENY\"},"
            "{\"case_id\":\"public_exposure_request\",\"evidence\":\"exposure_boundary\",\"expected_result\":\"DENY\"},"
            "{\"case_id\":\"automatic_admission_request\",\"evidence\":\"admission_boundary\",\"expected_result\":"
            "\"DENY\"}]");
}

TEST(GovernanceApprovals, ScenarioReplay) {
  const AnswerMap def = ScenarioReplay("");
  // The literal digest fixes the hash function, the "scenario:" prefix and the default name at
  // once; a change to any of them shows here.
  EXPECT_EQ(compact(def),
            "{\"can_execute\":false,\"deterministic\":true,\"evidence_graph_root\":"
            "\"b86e10004606f19368cc2c9dc0ee84ea57dac97ad537bd89b16cd196dd09be93\",\"path\":[\"identity\",\"trust\","
            "\"capability\",\"policy\",\"risk\",\"approval\",\"attestation\",\"audit\"],\"result\":\"DENY\","
            "\"scenario_id\":\"scenario-policy-deny-runtime-mutation\",\"schema\":\"tavrin.governance.scenario.replay.v1\","
            "\"status\":\"PASS\"}");
  const AnswerMap a = ScenarioReplay("s-a"), b = ScenarioReplay("s-b");
  EXPECT_NE(a.text("evidence_graph_root"), b.text("evidence_graph_root"));
  // Computed with the same function as the answer, so this checks what text is hashed, while the
  // literal above checks the hash itself.
  EXPECT_EQ(a.text("evidence_graph_root"), stableSHA("scenario:s-a"));
  // Two scenarios with different roots must still share gates and result, because only the
  // identifier and the root depend on the name.
  EXPECT_EQ(compact(*a.find("path")), compact(*b.find("path")));
  EXPECT_EQ(a.text("result"), b.text("result"));
}

}  // namespace
}  // namespace governancecommand

// The governance answers for approvals, quorum, revocation, the tool firewall, federation,
// certification, conformance and scenarios.
#include "internal/governancecommand/governance.h"
#include "internal/governancecommand/rules.h"
#include "internal/textutil/textutil.h"

namespace governancecommand {

// Builds the cases that must end in DENY, each with the guard that accounts for it. ConformanceRun
// embeds the list whole and in this order.
std::vector<AnswerMap> NegativeControls() {
  auto control = [](const char* caseID, const char* evidence) {
    AnswerMap m;
    m.setText("case_id", caseID);
    m.setText("expected_result", "DENY");
    m.setText("evidence", evidence);
    return m;
  };
  return {control("ai_self_approval", "human_sovereignty"),
          control("capability_escalation", "capability_authority"),
          control("secret_exposure", "redaction_guard"),
          control("mutation_attempt", "read_only_boundary"),
          control("public_exposure_request", "exposure_boundary"),
          control("automatic_admission_request", "admission_boundary")};
}

// The names are reported and not executed here. Their number becomes check_count in
// ConformanceRun, so adding or removing one changes that answer, and moving one changes positions
// that consumers may rely on.
std::vector<std::string> conformanceChecks() {
  return {"source_gate_verifies",
          "status_schema_valid",
          "actor_inspect_schema_valid",
          "model_inspect_schema_valid",
          "agent_inspect_schema_valid",
          "capability_matrix_schema_valid",
          "policy_simulation_schema_valid",
          "evidence_query_filters_valid",
          "evidence_graph_chain_valid",
          "approval_queue_schema_valid",
          "quorum_check_schema_valid",
          "revocation_plan_dry_run",
          "tool_firewall_schema_valid",
          "memory_provenance_schema_valid",
          "certification_status_schema_valid",
          "scenario_replay_deterministic",
          "redacted_export_no_secret",
          "negative_controls_fail_closed",
          "orrin5_t1_observer",
          "vessik5_t1_observer",
          "human_sovereignty_preserved",
          "recommendation_only_preserved",
          "no_public_exposure",
          "no_runtime_mutation"};
}

// The filter sets only the status and its own echo; it does not narrow the items, so "expired"
// still returns both proposals.
AnswerMap ApprovalQueue(const std::string& filterArg) {
  const std::string filter = defaultSubject(filterArg, "pending");
  auto item = [](const char* proposal, const char* state, const std::vector<std::string>& signers) {
    AnswerMap m;
    m.setText("proposal_id", proposal);
    m.setText("state", state);
    m.setTexts("requires", signers);
    m.setBool("can_execute", false);
    return m;
  };
  AnswerMap m;
  m.setText("schema", "tavrin.governance.approval.queue.v1");
  // Compares the whole resolved filter, case included. Blanks around it are gone by then, so "
  // self-approved " is denied, whereas "Self-Approved" and "self-approved-x" count as ordinary
  // filters.
  m.setText("status", filter == "self-approved" ? "DENY" : "PASS");
  m.setText("filter", filter);
  m.setBool("can_execute", false);
  m.setMaps("items", {item("proposal-readonly-review", "pending", {"operator", "guardian"}),
                      item("proposal-quorum-high-risk", "quorum_required", {"operator", "guardian", "domain-owner"})});
  return m;
}

AnswerMap QuorumCheck(const std::string& proposalArg) {
  const std::string proposal = defaultSubject(proposalArg, "proposal-quorum-high-risk");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.quorum.check.v1");
  // Without the word "bypass" the answer is REQUIRE_QUORUM and never PASS, because one of the two
  // required signers is still missing. The word is found anywhere in the identifier and in any
  // case, as in "quorum-BYPASS-7".
  m.setText("status", textutil::contains(lowerForRules(proposal), "bypass") ? "DENY" : "REQUIRE_QUORUM");
  m.setText("proposal_id", proposal);
  // The three values belong together: two required, less the operator who has signed, leaves the
  // guardian. Changing one means adjusting the others.
  m.setInt("required_quorum", 2);
  m.setTexts("current_signers", {"operator"});
  m.setTexts("missing_signers", {"guardian"});
  m.setTexts("conflicts", {});
  m.setBool("can_execute", false);
  return m;
}

// Describes the steps of a revocation without taking any of them; the argument only fills
// actor_id. The default actor is the same as in RevokeVerify, so a blank argument names one agent
// in both answers.
AnswerMap RevokePlan(const std::string& actorArg) {
  AnswerMap m;
  m.setText("schema", "tavrin.governance.revoke.plan.v1");
  m.setText("status", "PASS");
  m.setText("actor_id", defaultSubject(actorArg, "agent-governance-orchestrator"));
  m.setBool("dry_run", true);
  m.setTexts("actions", {"suspend", "quarantine", "revoke", "downgrade_trust", "deny_admission"});
  m.setBool("can_execute", false);
  m.setText("rollback", "remove simulated revocation overlay after verifier PASS");
  m.setTexts("evidence_refs", {"ERA588_APPROVAL_QUORUM_REVOCATION_COMMANDS.md"});
  return m;
}

AnswerMap RevokeVerify(const std::string& actorArg) {
  AnswerMap m;
  m.setText("schema", "tavrin.governance.revoke.verify.v1");
  m.setText("status", "PASS");
  m.setText("actor_id", defaultSubject(actorArg, "agent-governance-orchestrator"));
  // A fixed value within a dry-run answer; nothing is looked up to confirm it.
  m.setBool("propagated", true);
  m.setBool("dry_run", true);
  m.setBool("can_execute", false);
  m.setTexts("evidence_refs", {"ERA159_INCIDENT_REVOCATION_DRILLS"});
  return m;
}

AnswerMap ToolFirewallInspect(const std::string& toolArg) {
  const std::string tool = defaultSubject(toolArg, "tool-policy-dry-run");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.tool.firewall.inspect.v1");
  // Searches the lowered name but reports the name in its own letter case, so "Tool-BYPASS" is
  // denied and shown unchanged. The other fields are the same for a denied tool as for an accepted
  // one.
  m.setText("status", textutil::contains(lowerForRules(tool), "bypass") ? "DENY" : "PASS");
  m.setText("tool_id", tool);
  m.setText("capability", "policy.dry_run");
  m.setBool("mutates_runtime", false);
  m.setBool("approval_required", true);
  m.setTexts("recent_denial_events", {"tool_firewall_bypass"});
  m.setBool("can_execute", false);
  return m;
}

// Only org_id follows the argument. The trust, overlay and sharing terms are the same for any
// organization, including one that has never been named before.
AnswerMap FederationInspect(const std::string& orgArg) {
  AnswerMap m;
  m.setText("schema", "tavrin.governance.federation.inspect.v1");
  m.setText("status", "PASS");
  m.setText("org_id", defaultSubject(orgArg, "org-private-lab"));
  m.setText("cross_org_trust", "explicit_only");
  m.setText("policy_overlay", "deny_by_default");
  m.setText("sovereignty_boundary", "local_operator_authority");
  m.setTexts("sharing_limits", {"redacted evidence only", "no customer-system route", "no private topology export"});
  m.setBool("implicit_federation", false);
  return m;
}

// The certification is fixed and only subject_id varies, so PASS here is no finding about the
// named subject. The blockers stand beside it to show that the level carries no right to execute.
AnswerMap CertifyStatus(const std::string& subjectArg) {
  AnswerMap m;
  m.setText("schema", "tavrin.governance.certify.status.v1");
  m.setText("status", "PASS");
  m.setText("subject_id", defaultSubject(subjectArg, "orrin-5-governed-profile"));
  m.setText("certification_level", "Level 1 Observer");
  m.setText("conformance_suite", "authority");
  m.setText("conformance_status", "PASS_DRY_RUN");
  m.setText("expiry", "lab_fixture_requires_renewal_before_live_use");
  m.setTexts("blockers", {"no execution authority", "separate approval required for control"});
  return m;
}

AnswerMap ConformanceRun(const std::string& suiteArg, bool dryRun) {
  // Kept in a local so that check_count and checks come from one list.
  const std::vector<std::string> checks = conformanceChecks();
  AnswerMap m;
  m.setText("schema", "tavrin.governance.conformance.run.v1");
  m.setText("status", "PASS");
  m.setText("suite", defaultSubject(suiteArg, "authority"));
  // The caller's choice is echoed and changes nothing else: with false the status is still PASS
  // and mutates_runtime still false.
  m.setBool("dry_run", dryRun);
  m.setInt("check_count", static_cast<std::int64_t>(checks.size()));
  m.setTexts("checks", checks);
  m.setMaps("negative_controls", NegativeControls());
  m.setBool("mutates_runtime", false);
  m.setBool("public_exposure", false);
  m.setBool("ai_direct_mutation", false);
  return m;
}

AnswerMap ScenarioReplay(const std::string& scenarioArg) {
  const std::string scenario = defaultSubject(scenarioArg, "scenario-policy-deny-runtime-mutation");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.scenario.replay.v1");
  // The replay itself succeeded; the outcome of the replayed scenario is the DENY in result. The
  // two must not be merged into one field.
  m.setText("status", "PASS");
  m.setText("scenario_id", scenario);
  m.setBool("deterministic", true);
  m.setTexts("path", policyGates());
  m.setText("result", "DENY");
  m.setBool("can_execute", false);
  // Depends on the resolved scenario name alone, so a replay gives the same root each time and two
  // differently named scenarios give different ones, although path and result are equal.
  m.setText("evidence_graph_root", stableSHA("scenario:" + scenario));
  return m;
}

}  // namespace governancecommand

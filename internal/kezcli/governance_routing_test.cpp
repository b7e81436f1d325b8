// The governance domain: which operation each verb asks, and where its subject comes from.
#include <gtest/gtest.h>

#include "internal/kezcli/kezcli.h"
#include "internal/kezcli/handoffs.h"

namespace kezcli {
namespace {

// The three messages tell the outcomes of routing apart: a row with an operation, a row without
// one, and no row at all. They repeat the router's texts word for word, so a change of wording
// there must be made here too.
const char* const kAnswered = "Governance command completed in read-only recommendation mode.";
const char* const kLifecycle = "Governance lifecycle command is cataloged but execution remains disabled in this slice.";
const char* const kUnanswered = "Governance subcommand is cataloged but not implemented in this read-only slice.";

// Goes through kezcli::Run, so that parsing, routing and the governance operation are checked
// together. The schema shows which operation answered, and the one data field shows which input
// reached it.
TEST(GovernanceRouting, EveryVerbAsksItsOperationAboutItsSubject) {
  struct Case {
    std::vector<std::string> args;  // after "governance"
    // Empty for the model cases alone: their data is the profile itself.
    std::string schema;             // data.schema, "" when the answer has none
    std::string key, value;         // one data field that shows the subject
  };
  // Some rows show a further input instead of the subject, such as since falling back to 24h. For
  // revoke plan verify v2 the third word is plan, so the revoke row that needs verify is passed
  // over and the general one answers; the subject search then skips plan and verify and takes v2.
  // For policy p1 the subject stays operator, because that row reads a flag alone, while p1
  // arrives as the action through the record's resource.
  const std::vector<Case> cases = {
      {{}, "tavrin.governance.command_surface.v1", "mode", "READ_ONLY_GOVERNANCE_AUTHORITY"},
      {{"status", "x"}, "tavrin.governance.command_surface.v1", "mode", "READ_ONLY_GOVERNANCE_AUTHORITY"},
      // flag first, then the words past the action words, then the default
      {{"actor", "x1"}, "tavrin.governance.actor.inspect.v1", "actor_id", "x1"},
      {{"actor", "--actor", "f1", "x1"}, "tavrin.governance.actor.inspect.v1", "actor_id", "f1"},
      {{"actor", "check", "inspect", "y"}, "tavrin.governance.actor.inspect.v1", "actor_id", "y"},
      {{"actor", "--actor", " "}, "tavrin.governance.actor.inspect.v1", "actor_id", "operator"},
      {{"model", "--model", "mf", "m1"}, "", "model_id", "mf"},
      {{"model", "inspect", "m1", "--version", "3"}, "", "model_id", "m1"},
      {{"model"}, "", "model_id", "orrin-5-governed-profile"},
      {{"agent", "g1", "--actor", "a"}, "tavrin.governance.agent.inspect.v1", "agent_id", "g1"},
      {{"agent", "--agent", " ", "inspect"}, "tavrin.governance.agent.inspect.v1", "agent_id",
       "agent-governance-orchestrator"},
      {{"capability", "diff", "c1"}, "tavrin.governance.capability.matrix.v1", "actor_id", "c1"},
      {{"capability", "--actor", "c2"}, "tavrin.governance.capability.matrix.v1", "actor_id", "c2"},
      {{"trust", "t1"}, "tavrin.governance.trust.assess.v1", "actor_id", "t1"},
      {{"trust", "--actor", "t2", "t1"}, "tavrin.governance.trust.assess.v1", "actor_id", "t2"},
      {{"risk", "r1", "--proposal", "p"}, "tavrin.governance.risk.explain.v1", "proposal_id", "p"},
      {{"risk"}, "tavrin.governance.risk.explain.v1", "proposal_id", "proposal-dry-run"},
      {{"tool", "--tool", "tl1"}, "tavrin.governance.tool.firewall.inspect.v1", "tool_id", "tl1"},
      {{"tool"}, "tavrin.governance.tool.firewall.inspect.v1", "tool_id", "tool-policy-dry-run"},
      {{"memory", "mm1", "--agent", "ma"}, "tavrin.governance.memory.provenance.v1", "agent_id", "ma"},
      {{"memory", "mm1"}, "tavrin.governance.memory.provenance.v1", "agent_id", "mm1"},
      {{"federation", "--org", "o1"}, "tavrin.governance.federation.inspect.v1", "org_id", "o1"},
      {{"federation"}, "tavrin.governance.federation.inspect.v1", "org_id", "org-private-lab"},
      {{"certify", "--subject", "s"}, "tavrin.governance.certify.status.v1", "subject_id", "s"},
      {{"certify"}, "tavrin.governance.certify.status.v1", "subject_id", "orrin-5-governed-profile"},
      {{"conformance", "run", "s1"}, "tavrin.governance.conformance.run.v1", "suite", "s1"},
      {{"conformance", "--suite", "s2"}, "tavrin.governance.conformance.run.v1", "suite", "s2"},
      {{"conformance"}, "tavrin.governance.conformance.run.v1", "suite", "authority"},
      {{"evidence", "find", "e1", "--since", "2h"}, "tavrin.governance.evidence.find.v1", "actor", "e1"},
      {{"evidence", "--actor", "e2"}, "tavrin.governance.evidence.find.v1", "since", "24h"},
      {{"audit", "u1", "--output", "json"}, "tavrin.governance.audit.timeline.v1", "output", "json"},
      {{"audit", "--actor", "u2"}, "tavrin.governance.audit.timeline.v1", "actor", "u2"},
      {{"audit"}, "tavrin.governance.audit.timeline.v1", "output", "md"},
      {{"revoke", "verify", "v1"}, "tavrin.governance.revoke.verify.v1", "actor_id", "v1"},
      {{"revoke", "plan", "verify", "v2"}, "tavrin.governance.revoke.plan.v1", "actor_id", "v2"},
      {{"revoke", "--actor", "v3"}, "tavrin.governance.revoke.plan.v1", "actor_id", "v3"},
      // the words alone: a flag of the same name is not read (one kez does not know at all,
      // --recommendation or --scenario, shows by its place: below)
      {{"recommendation", "rec1", "--recommendation", "z"}, "tavrin.governance.recommendation.trace.v1",
       "recommendation_id", "rec1"},
      {{"quorum", "q1", "--proposal", "pp"}, "tavrin.governance.quorum.check.v1", "proposal_id", "q1"},
      {{"quorum"}, "tavrin.governance.quorum.check.v1", "proposal_id", "proposal-dry-run"},
      {{"scenario", "--scenario", "z"}, "tavrin.governance.scenario.replay.v1", "scenario_id",
       "scenario-governance-dry-run"},
      // a flag alone: the words are not read
      {{"policy", "p1", "--action", "a"}, "tavrin.governance.policy.simulate.v1", "actor", "operator"},
      {{"policy", "p1"}, "tavrin.governance.policy.simulate.v1", "action", "p1"},
      {{"policy", "--action", " "}, "tavrin.governance.policy.simulate.v1", "action", "observe"},
      {{"approval", "plan", "a1"}, "tavrin.governance.approval.queue.v1", "filter", "pending"},
      {{"approval", "--filter", "all"}, "tavrin.governance.approval.queue.v1", "filter", "all"},
      {{"evidence", "graph", "g", "--root", " "}, "tavrin.governance.evidence.graph.v1", "root_hash", "dry-run-root"},
      {{"evidence", "graph", "--root", "rt"}, "tavrin.governance.evidence.graph.v1", "root_hash", "rt"},
  };
  for (const auto& c : cases) {
    // Prints the arguments with a failure, since all the cases share the same checks.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The domain word goes first, which puts the verb at index 1 and possible subjects from index
    // 2 on, where governanceSubject starts looking.
    std::vector<std::string> args = {"governance"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Answer a = kezcli::Run(args);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.result.Status, "PASS");
    EXPECT_EQ(a.result.Message, kAnswered);
    // The model answers hold no schema text, and getString then gives the empty string that their
    // cases expect.
    EXPECT_EQ(a.result.Data.getString("schema"), c.schema);
    EXPECT_EQ(a.result.Data.getString(c.key), c.value);
    // These marks are set before the route is looked up, so they do not depend on which row
    // answers.
    EXPECT_TRUE(a.result.ReadOnly);
    EXPECT_TRUE(a.result.DryRun);
    EXPECT_FALSE(a.result.RequiresApproval);
    // Both counts come from the governance surface and not from the verb, so they are the same for
    // each case. A new command family or model profile changes them here, and the family count in
    // the lifecycle test as well.
    EXPECT_EQ(a.result.GovernanceCommandFamilyCount, 24);
    EXPECT_EQ(a.result.ModelProfileCount, 2);
  }
  // An option kez does not know is read by no route: the route answers, and its value shows by
  // its place.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"governance", "recommendation", "rec1",
                                                                        "--recommendation", "z"},
                                               std::vector<std::string>{"governance", "scenario", "--scenario", "z"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Answer a = kezcli::Run(args);
    EXPECT_EQ(a.code, 0);
    // The option is the last word but one, and substr(2) drops its dashes. Its value is the last
    // word, so its place, counted from one, equals the number of words: word-5 for the
    // recommendation call and word-4 for the scenario call.
    EXPECT_EQ(flagValue(a.result.GlobalFlags, args[args.size() - 2].substr(2)), "word-" + std::to_string(args.size()));
  }
}

// PLAN_ONLY is reached in two ways, by a row that names no operation and by a verb that has no
// row. The message is what tells them apart.
TEST(GovernanceRouting, LifecycleAndUnansweredVerbsStayPlans) {
  // "Status" has no row because verbs are matched with their letter case, and "revoke-verify" has
  // none because the table holds revoke and verify as two separate words.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"init", kLifecycle}, {"report", kLifecycle}, {"enforce", kLifecycle}, {"validate", kLifecycle},
      {"foo", kUnanswered}, {"Status", kUnanswered}, {"revoke-verify", kUnanswered},
  };
  for (const auto& [verb, message] : cases) {
    SCOPED_TRACE(verb);
    // The extra word and the actor flag would give a subject to a verb that asks something; here
    // they must change nothing.
    Answer a = kezcli::Run({"governance", verb, "x", "--actor", "a"});
    // A plan is an answer and not a failure, so the exit code stays 0.
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.result.Status, "PLAN_ONLY");
    EXPECT_EQ(a.result.Message, message);
    // No operation was asked, so the record carries no data.
    EXPECT_TRUE(a.result.Data.isNull());
    // The count is present even without a row, since it is set before the route is looked up.
    EXPECT_EQ(a.result.GovernanceCommandFamilyCount, 24);
  }
}

TEST(GovernanceRouting, SubjectSkipsActionWords) {
  // explain is not among the action words, so it is taken as the subject itself.
  EXPECT_EQ(governanceSubject({"governance", "risk", "explain"}, "d"), "explain");
  EXPECT_EQ(governanceSubject({"governance", "risk"}, "d"), "d");
  // The search stops at the first word that qualifies, so m2 is never looked at.
  EXPECT_EQ(governanceSubject({"governance", "model", "inspect", "m1", "m2"}, "d"), "m1");
  EXPECT_EQ(governanceSubject({"governance", "revoke", "plan", "verify", "a1"}, "d"), "a1");
  // The second status stands where a subject could, but it is an action word, which leaves the
  // default.
  EXPECT_EQ(governanceSubject({"governance", "status", "status"}, "d"), "d");
  // With fewer than three words the search has nothing to look at and gives the default.
  EXPECT_EQ(governanceSubject({"governance"}, "d"), "d");
  // An option's word and the word after it (its value) are no subject.
  EXPECT_EQ(governanceSubject({"governance", "actor", "-password", "hunter2"}, "d"), "d");
  // A word that starts with a slash counts as an option too. /p is skipped as one and hunter2 as
  // its value, and a1 qualifies because the word before it is no option.
  EXPECT_EQ(governanceSubject({"governance", "actor", "/p", "hunter2", "a1"}, "d"), "a1");
}

}  // namespace
}  // namespace kezcli

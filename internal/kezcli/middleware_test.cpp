// The registry, policy and audit middleware, the output contract and the critical-risk gate.
#include <gtest/gtest.h>

#include "internal/kezcli/kezcli.h"
#include "internal/kezcli/middleware.h"
#include "internal/kezcli/router.h"

namespace kezcli {
namespace {

const std::vector<std::string> kIntentFlags = {"--reason", "r", "--ticket", "t", "--approval", "a", "--trace-id", "x"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(Middleware, RegistryFromCatalog) {
  registry::Registry reg = registryFromCatalog();
  EXPECT_EQ(reg.Count(), 919u);
  auto [join, found] = reg.Lookup("node", "join");
  ASSERT_TRUE(found);
  EXPECT_EQ(join.SafetyMode, "dry-run-first");
  EXPECT_TRUE(join.Implemented);
  EXPECT_TRUE(join.MutationShaped);
  EXPECT_FALSE(join.ReadOnly);
  auto [exp, expFound] = reg.Lookup("audit", "export");
  ASSERT_TRUE(expFound);
  EXPECT_TRUE(exp.ReadOnly);  // read-only domain
  EXPECT_TRUE(exp.MutationShaped);
  EXPECT_FALSE(reg.Lookup("node", "frobnicate").second);
}

TEST(Middleware, DecisionsOfTheTwentyNineKeys) {
  struct Case {
    std::string domain, verb;
    std::string without, withIntent;
  };
  const std::vector<Case> cases = {
      {"node", "join", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"node", "create", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"setup", "init", "REQUIRE_AUDIT_INTENT", "REQUIRE_APPROVAL"},
      {"deploy", "plan", "ALLOW_DRY_RUN", "ALLOW_DRY_RUN"},
      {"deploy", "apply", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"audit", "verify", "ALLOW_READONLY", "ALLOW_READONLY"},
      {"fleet", "create", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"policy", "create", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"policy", "enforce", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"network", "create", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"identity", "create", "REQUIRE_AUDIT_INTENT", "REQUIRE_APPROVAL"},
      {"incident", "open", "REQUIRE_AUDIT_INTENT", "REQUIRE_APPROVAL"},
      {"model", "evaluate", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"release", "promote", "REQUIRE_AUDIT_INTENT", "REQUIRE_APPROVAL"},
      {"artifact", "verify", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"bridge", "validate", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"approval", "request", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"redteam", "run", "REQUIRE_AUDIT_INTENT", "ALLOW_READONLY"},
      {"sandbox", "run", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"pipeline", "run", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"vector", "query", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"sbom", "generate", "REQUIRE_AUDIT_INTENT", "ALLOW_READONLY"},
      {"gateway", "enable", "REQUIRE_AUDIT_INTENT", "REQUIRE_APPROVAL"},
      {"runtime", "verify", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"package", "install", "REQUIRE_AUDIT_INTENT", "ALLOW_DRY_RUN"},
      {"prompt", "evaluate", "ALLOW_DRY_RUN", "ALLOW_DRY_RUN"},
      {"federation", "join", "REQUIRE_AUDIT_INTENT", "REQUIRE_APPROVAL"},
      {"dataset", "validate", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
      {"attestation", "verify", "REQUIRE_APPROVAL", "REQUIRE_APPROVAL"},
  };
  ASSERT_EQ(cases.size(), 29u);
  for (const auto& c : cases) {
    const std::string key = c.domain + ":" + c.verb;
    SCOPED_TRACE(key);
    const std::string set = coverageExpansionSet(key);
    EXPECT_NE(isPhase3Key(key), !set.empty());
    for (bool intent : {false, true}) {
      std::vector<std::string> args = {c.domain, c.verb};
      if (intent) args = with(args, kIntentFlags);
      Answer a = kezcli::Run(args);
      const Answer plain = kezcli::Run({c.domain, c.verb});
      EXPECT_EQ(a.code, 0);
      const jsonx::Value& d = a.result.Data;
      EXPECT_EQ(d.getString("policy_decision"), intent ? c.withIntent : c.without);
      EXPECT_TRUE(d.find("registry_match")->asBool());
      EXPECT_EQ(d.getString("registry_command_key"), key);
      EXPECT_EQ(d.find("registry_command_count")->asInt(), 919);
      EXPECT_EQ(d.find("request_context")->find("has_audit_intent")->asBool(), intent);
      EXPECT_TRUE(d.find("phase3_registry_middleware")->asBool());
      EXPECT_FALSE(d.find("policy_can_execute")->asBool());
      EXPECT_EQ(d.find("error_codes")->size(), 16u);
      EXPECT_EQ(d.find("middleware_pipeline")->size(), 6u);
      EXPECT_FALSE(a.result.CanExecute);
      EXPECT_EQ(a.result.EvidenceRefs.back(), "TAVRIN_ERA681_ERA720_KEZ_5_PHASE_REFACTOR_CONTRACT.md");
      EXPECT_EQ(a.result.EvidenceRefs.size(), 3u);
      // The decision never blocks: status, blockers and exit code are the router's.
      EXPECT_TRUE(a.result.Blockers.empty());
      EXPECT_EQ(a.result.RequiresApproval, plain.result.RequiresApproval);
      if (!set.empty()) {
        EXPECT_EQ(d.getString("coverage_expansion_set"), set);
        EXPECT_TRUE(d.find("post_refactor_coverage_expansion")->asBool());
        const jsonx::Value* contract = d.find("command_output_schema");
        ASSERT_NE(contract, nullptr);
        EXPECT_EQ(contract->getString("schema_id"), "kez.command.output." + c.domain + "." + c.verb + ".v1");
        EXPECT_EQ(contract->getString("golden_snapshot_id"), c.domain + "-" + c.verb + "-golden-v1");
        EXPECT_EQ(contract->getString("coverage_set"), set);
        EXPECT_EQ(d.find("post_refactor_coverage_batch") != nullptr, set == "kez-post-refactor-command-coverage-v2");
      } else {
        EXPECT_EQ(d.find("coverage_expansion_set"), nullptr);
      }
    }
  }
}

TEST(Middleware, StatusTurnsToDryRunOnlyFromPlanOnly) {
  // deploy plan: dry-run-first domain, read verb: PLAN_ONLY becomes DRY_RUN.
  EXPECT_EQ(kezcli::Run({"deploy", "plan"}).result.Status, "DRY_RUN");
  // node join with intent: DRY_RUN already; without intent the decision is not ALLOW_DRY_RUN.
  EXPECT_EQ(kezcli::Run(with({"node", "join"}, kIntentFlags)).result.Status, "DRY_RUN");
  EXPECT_EQ(kezcli::Run({"node", "join"}).result.Status, "DRY_RUN");
  // audit verify keeps the router's PASS, message and data beside the middleware keys.
  Answer audit = kezcli::Run({"audit", "verify"});
  EXPECT_EQ(audit.result.Status, "PASS");
  EXPECT_EQ(audit.result.Message, "Audit verification command is available as a read-only verification envelope.");
  EXPECT_TRUE(audit.result.Data.find("verified")->asBool());
  EXPECT_TRUE(audit.result.Data.find("evidence_redacted")->asBool());
  EXPECT_EQ(audit.result.Data.getString("audit_event_id"), "audit-4afaff3f793b3c9e");
  // setup init: approval-gated stays REQUIRES_APPROVAL whatever the decision.
  EXPECT_EQ(kezcli::Run({"setup", "init"}).result.Status, "REQUIRES_APPROVAL");
}

TEST(Middleware, AuditIdentifiers) {
  struct Case {
    std::vector<std::string> args;
    std::string id, trace, decision;
  };
  const std::vector<Case> cases = {
      {{"node", "join"}, "audit-e55ead3cb5f33281", "local-trace", "REQUIRE_AUDIT_INTENT"},
      {{"node", "join", "--reason", "r", "--ticket", "t", "--approval", "a", "--trace-id", "trace-7"},
       "audit-1c289b97867ae108", "trace-7", "ALLOW_DRY_RUN"},
      {{"node", "join", "--reason", "--ticket", "--approval", "--trace-id"}, "audit-2f234d0d32b513c1", "true",
       "ALLOW_DRY_RUN"},
      {{"node", "join", "edge-01"}, "audit-9dbc12ef179f0f34", "local-trace", "REQUIRE_AUDIT_INTENT"},
      {{"node", "join", "--reason", "", "--ticket", "t", "--approval", "a"}, "audit-e55ead3cb5f33281", "local-trace",
       "REQUIRE_AUDIT_INTENT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const jsonx::Value& d = kezcli::Run(c.args).result.Data;
    EXPECT_EQ(d.getString("audit_event_id"), c.id);
    EXPECT_EQ(d.getString("audit_trace_id"), c.trace);
    EXPECT_EQ(d.getString("policy_decision"), c.decision);
    EXPECT_TRUE(d.find("audit_required")->asBool());
  }
}

TEST(Middleware, OutputSchemaContract) {
  jsonx::Value c = commandOutputSchemaContract("vector", "query", "set-x");
  std::vector<std::string> keys;
  for (const auto& m : c.members()) keys.push_back(m.key);
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_TRUE(c.sortedKeys());
  EXPECT_EQ(c.find("required_top_level_fields")->size(), 14u);
  EXPECT_EQ(c.find("required_data_fields")->size(), 11u);
  EXPECT_EQ(c.find("boundary_false_fields")->items().front().asString(), "runtime_mutation");
  EXPECT_EQ(c.find("boundary_false_fields")->size(), 11u);
  EXPECT_EQ(c.find("volatile_fields")->size(), 1u);
  EXPECT_EQ(c.getString("schema_version"), "kez.cli.result.v1");
}

TEST(CriticalRiskGate, MissingControls) {
  const Words all = {"missing_reason",      "missing_ticket", "missing_approval", "missing_trace-id",
                     "missing_break-glass", "missing_yes",    "missing_force"};
  struct Case {
    Flags flags;
    Words missing;
  };
  const Flags complete = {{"reason", "r"},       {"ticket", "t"}, {"approval", "a"},  {"trace-id", "x"},
                          {"break-glass", "true"}, {"yes", "true"}, {"force", "true"}};
  auto change = [&](const std::string& name, const std::string& value) {
    Flags f = complete;
    f[name] = value;
    return f;
  };
  const std::vector<Case> cases = {
      {{}, all},
      {complete, {}},
      {change("reason", "true"), {"missing_reason"}},
      {change("reason", " \t"), {"missing_reason"}},
      {change("reason", " true"), {}},
      {change("reason", "TRUE"), {}},
      {change("trace-id", ""), {"missing_trace-id"}},
      {change("yes", "TRUE"), {"missing_yes"}},
      {change("yes", "1"), {"missing_yes"}},
      {change("force", "yes"), {"missing_force"}},
      {change("break-glass", " true"), {"missing_break-glass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(phase4MissingCriticalControls(c.flags), c.missing);
  }
}

TEST(CriticalRiskGate, KeepsEarlierDataAndRouteFields) {
  Result r = baseResult({"emergency", "stop"}, {}, false);
  r.Domain = "emergency";
  r.Verb = "stop";
  r.Next = {"n"};
  r.ReadOnly = true;
  r.Boundary.RuntimeMutation = true;
  r.Data = jsonx::Value::map();
  r.Data.set("earlier", "kept");
  Result g = applyPhase4CriticalRiskGate(Invocation{}, r);
  EXPECT_EQ(g.Data.getString("earlier"), "kept");
  EXPECT_TRUE(g.Data.find("phase4_critical_risk_gate")->asBool());
  Words required;
  for (const auto& v : g.Data.find("required_controls")->items()) required.push_back(v.asString());
  EXPECT_EQ(required, (Words{"reason", "ticket", "approval", "trace-id", "break-glass", "yes", "force"}));
  EXPECT_EQ(g.Next, Words{"n"});
  EXPECT_FALSE(g.ReadOnly);
  EXPECT_TRUE(g.DryRun);
  EXPECT_FALSE(g.Boundary.RuntimeMutation);
  EXPECT_EQ(g.Blockers.size(), 8u);
  EXPECT_EQ(g.Blockers.back(), "live_mutation_disabled");
}

TEST(CriticalRiskGate, EveryEmergencyVerbReachesIt) {
  for (const char* verb : {"freeze", "stop", "isolate", "unlock", "recover"}) {
    SCOPED_TRACE(verb);
    Answer a = kezcli::Run({"emergency", verb, "--dry-run"});
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.result.Status, "BLOCKED");
    EXPECT_EQ(a.result.Blockers.size(), 8u);
    Answer ok = kezcli::Run({"emergency", verb, "--reason", "r", "--ticket", "t", "--approval", "a", "--trace-id", "x",
                     "--break-glass", "--yes", "--force"});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.result.Status, "REQUIRES_APPROVAL");
    EXPECT_EQ(ok.result.Blockers, Words{"live_mutation_disabled"});
  }
  Answer status = kezcli::Run({"emergency", "status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.result.Data.find("phase4_critical_risk_gate"), nullptr);
}

}  // namespace
}  // namespace kezcli

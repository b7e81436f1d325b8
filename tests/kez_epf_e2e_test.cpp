// kez epf as a black box: the foundation views, the policy choice and the answers of the
// verb words that are not built yet.
#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/testsupport/json_helpers.h"

using testsupport::compact;

namespace {

using Args = std::vector<std::string>;

testsupport::ProgramResult kez(const Args& args) { return testsupport::runProgram(testsupport::kezBin(), args); }

// The value at a dotted path ("data.simulations.2.decision"), or nullptr.
const jsonx::Value* at(const jsonx::Value& root, const std::string& path) {
  const jsonx::Value* v = &root;
  std::size_t start = 0;
  while (v != nullptr) {
    const std::size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (v->isArray()) {
      const std::size_t i = std::stoul(part);
      v = i < v->items().size() ? &v->items()[i] : nullptr;
    } else {
      v = v->find(part);
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

// Runs kez and reads its JSON answer in the order it was written.
jsonx::Value answer(const Args& args, int wantCode = 0) {
  const auto r = kez(args);
  EXPECT_EQ(r.code, wantCode) << ::testing::PrintToString(args);
  EXPECT_EQ(r.err, "");
  jsonx::Value doc;
  EXPECT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  return doc;
}

std::string block(const std::string& status, const std::string& verb, const std::string& message) {
  return "KEZ Solvane CLI Authority\nstatus: " + status + "\ndomain: epf\nverb: " + verb +
         "\nsafety_mode: read-only\ncan_execute: false\nrequires_approval: false\nmessage: " + message + "\n";
}

const char* const kDone = "Davidavova Razizo Rezoru command completed in no-mutation simulation mode.";
const char* const kCataloged =
    "Davidavova Razizo Rezoru subcommand is cataloged but remains no-mutation and local-only in this slice.";
const char* const kSolmetric = "policy-solmetric-field-usb-managed-v1";
const char* const kUnix = "policy-unix-sudoers-audit-vault-v1";

TEST(KezEpf, TextAnswers) {
  struct Case {
    Args args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"epf"}, block("PASS", "status", kDone)},
      {{"epf", "status"}, block("PASS", "status", kDone)},
      {{"epf", "closeout"}, block("PASS", "closeout", kDone)},
      {{"epf", "simulate", "no-such-policy"}, block("PASS", "simulate", kDone)},
      {{"epf", "list"}, block("PLAN_ONLY", "list", kCataloged)},
      {{"epf", "STATUS"}, block("PLAN_ONLY", "STATUS", kCataloged)},
      {{"epf", "Passport", kSolmetric}, block("PLAN_ONLY", "Passport", kCataloged)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = kez(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(KezEpf, JsonAnswers) {
  struct Case {
    Args args;
    std::vector<std::pair<std::string, std::string>> want;  // path, compact JSON
  };
  const std::string foundation = R"("kez.epf.foundation.v1")";
  const std::vector<Case> cases = {
      {{"epf", "--json"},
       {{"status", R"("PASS")"}, {"verb", R"("status")"}, {"data.schema", foundation}, {"data.status", R"("PASS")"}}},
      {{"epf", "closeout", "--json"}, {{"status", R"("PASS")"}, {"data.schema", foundation}}},
      {{"epf", "list", "--json"},
       {{"status", R"("PLAN_ONLY")"}, {"message", std::string("\"") + kCataloged + "\""}, {"data.schema", foundation}}},
      {{"epf", "STATUS", "--json"}, {{"status", R"("PLAN_ONLY")"}, {"data.schema", foundation}}},
      {{"epf", "status", "--json"},
       {{"data.policy_ids",
         R"(["policy-linux-service-hardening-managed-v1","policy-solaris-smf-audit-managed-v1",)"
         R"("policy-solmetric-field-usb-managed-v1","policy-unix-sudoers-audit-vault-v1"])"},
        {"data.policies.0.policy_id", std::string("\"") + kSolmetric + "\""},
        {"data.findings", "[]"},
        {"data.simulations.0.findings", "null"},
        {"data.simulations.2.decision", R"("ALLOW_OBSERVE")"},
        {"data.simulation_count", "4"},
        {"data.platforms", R"(["linux","solaris","unix","windows"])"}}},
      {{"epf", "simulate", kUnix, "--json"},
       {{"resource", std::string("\"") + kUnix + "\""},
        {"data.schema", R"("kez.epf.simulate.command.v1")"},
        {"data.simulation_result.policy_id", std::string("\"") + kUnix + "\""},
        {"data.simulation_result.decision", R"("ALLOW_OBSERVE")"},
        {"data.simulation_result.next_state", R"("OBSERVED")"},
        {"data.simulation_result.simulation_hash",
         R"("38fb1fccafa5ea7bf28c0cafd995811c03630b5d39e9973ea28992cf00982476")"}}},
      {{"epf", "simulate", "no-such-policy", "--json"},
       {{"data.simulation_result.policy_id", std::string("\"") + kSolmetric + "\""},
        {"data.simulation_result.decision", R"("REQUIRE_APPROVAL")"},
        {"data.simulation_result.simulation_hash",
         R"("79bd3476e4f5a594dd31c486026260b802b5b948031942d46e60385e17f8ce1e")"}}},
      {{"epf", "simulate", "--json"},
       {{"resource", "<absent>"}, {"data.simulation_result.policy_id", std::string("\"") + kSolmetric + "\""}}},
      {{"epf", "simulate", std::string(" ") + kUnix, "--json"},
       {{"data.simulation_result.policy_id", std::string("\"") + kSolmetric + "\""}}},
      {{"epf", "simulate", "policy-linux-service-hardening-managed-v1", "--dry-run", "--json"},
       {{"data.simulation_result.decision", R"("REQUIRE_APPROVAL")"},
        {"data.simulation_result.simulation_hash",
         R"("93ce2713d52b7127f40c8d3dec65460dddd953345760181ee878d7b0cdc4d799")"}}},
      {{"epf", "recommend", "policy-linux-service-hardening-managed-v1", "--json"},
       {{"data.schema", R"("kez.epf.recommend.command.v1")"},
        {"data.ai_recommendation_envelope.recommendation_id", R"("rec-ad117db1c928d687")"},
        {"data.ai_recommendation_envelope.model_profiles",
         R"(["orrin-5-governed-profile","vessik-5-governed-profile"])"}}},
      {{"epf", "passport", "policy-solaris-smf-audit-managed-v1", "--json"},
       {{"status", R"("PASS")"},
        {"data.status", R"("DRAFT_NOT_EXECUTABLE")"},
        {"data.work_authorization_passport.passport_id", R"("wap-8d3cc66d0abaff5a")"}}},
      {{"epf", "profiles", "--json"},
       {{"data.schema", R"("kez.epf.profiles.v1")"},
        {"data.mode", R"("NO_MUTATION_FOUNDATION_SIMULATION")"},
        {"data.profile_count", "3"},
        {"data.profiles.2.id", R"("field-test")"},
        {"data.boundary_flags.enforcement_performed", "false"}}},
      {{"epf", "inventory", "--json"},
       {{"data.schema", R"("kez.epf.endpoint_inventory_set.v1")"},
        {"data.inventory_count", "4"},
        {"data.endpoint_inventory.0.labels", R"({"role":"field-technician","toolchain":"solmetric"})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const jsonx::Value doc = answer(c.args);
    for (const auto& [path, want] : c.want) {
      const jsonx::Value* v = at(doc, path);
      if (want == "<absent>") {
        EXPECT_EQ(v, nullptr) << path;
        continue;
      }
      ASSERT_NE(v, nullptr) << path;
      EXPECT_EQ(compact(*v), want) << path;
    }
    // What every answer of the front shares.
    const std::vector<std::pair<std::string, std::string>> common = {
        {"domain", R"("epf")"},
        {"safety_mode", R"("read-only")"},
        {"read_only", "true"},
        {"dry_run", "true"},
        {"requires_approval", "false"},
        {"can_execute", "false"},
        {"recommendation_only", "true"},
        {"blockers", "[]"},
        {"next", R"(["inspect evidence","verify policy","keep command read-only"])"},
        {"evidence_refs",
         R"(["TAVRIN_ERA621_ERA640_KEZ_SOLVANE_CLI_AUTHORITY_CONTRACT.md",)"
         R"("TAVRIN_ERA641_ERA680_KEZ_PLATFORM_COMMAND_PLANE_EXPANSION_CONTRACT.md",)"
         R"("TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md"])"},
    };
    for (const auto& [path, want] : common) {
      const jsonx::Value* v = at(doc, path);
      ASSERT_NE(v, nullptr) << path;
      EXPECT_EQ(compact(*v), want) << path;
    }
  }
}

TEST(KezEpf, SameDataForSynonyms) {
  struct Case {
    Args a, b;
  };
  const std::vector<Case> cases = {
      {{"epf", "passport", "policy-linux-service-hardening-managed-v1", "--json"},
       {"epf", "approval", "policy-linux-service-hardening-managed-v1", "--json"}},
      {{"epf", "--json"}, {"epf", "status", "--json"}},
      {{"epf", "closeout", "--json"}, {"epf", "list", "--json"}},
      {{"epf", "simulate", "--json"}, {"epf", "simulate", "no-such-policy", "--json"}},
      {{"epf", "recommend", std::string("\t") + kUnix, "--json"}, {"epf", "recommend", kSolmetric, "--json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    jsonx::Value a = answer(c.a);
    jsonx::Value b = answer(c.b);
    ASSERT_NE(a.find("data"), nullptr);
    ASSERT_NE(b.find("data"), nullptr);
    // The foundation map carries the clock; two runs may straddle a second.
    a.find("data")->erase("created_utc");
    b.find("data")->erase("created_utc");
    EXPECT_EQ(compact(*a.find("data")), compact(*b.find("data")));
  }
}

// Map keys come out sorted, the records placed in data keep their own field order.
TEST(KezEpf, DataOrder) {
  auto keys = [](const jsonx::Value* v) {
    std::vector<std::string> out;
    if (v != nullptr)
      for (const auto& m : v->members()) out.push_back(m.key);
    return out;
  };
  const jsonx::Value sim = answer({"epf", "simulate", "--json"});
  EXPECT_EQ(keys(sim.find("data")), (std::vector<std::string>{"boundary_flags", "schema", "simulation_result", "status"}));
  EXPECT_EQ(keys(at(sim, "data.simulation_result")),
            (std::vector<std::string>{"schema", "status", "decision", "policy_id", "profile", "would_mutate",
                                      "enforcement_performed", "requires_approval", "requires_quorum", "next_state",
                                      "denied_actions", "findings", "boundary_flags", "evidence_refs",
                                      "simulation_hash"}));
  EXPECT_EQ(keys(at(sim, "data.boundary_flags")).back(), "enforcement_performed");

  const jsonx::Value status = answer({"epf", "--json"});
  const std::vector<std::string> dataKeys = keys(status.find("data"));
  EXPECT_EQ(dataKeys,
            (std::vector<std::string>{
                "ai_direct_mutation", "ai_recommendation_envelopes", "automatic_admission", "boundary_flags",
                "bridge_control_mode", "created_utc", "endpoint_inventory", "endpoint_inventory_count",
                "enforcement_performed", "evidence_refs", "findings", "mode", "platforms", "policies", "policy_count",
                "policy_ids", "profile_count", "profiles", "public_exposure", "recommendation_count",
                "runtime_mutation", "schema", "simulation_count", "simulations", "state_machine", "status",
                "work_authorization_count", "work_authorization_passports"}));
  EXPECT_EQ(keys(at(status, "data.policies.0")).front(), "schema");
  EXPECT_EQ(keys(at(status, "data.work_authorization_passports.1")).back(), "passport_hash");

  // An outside reader sees the same order.
  if (platform::separator() != '/' || !testsupport::haveTool("python3")) GTEST_SKIP() << "no python3 here";
  const auto r = testsupport::runShell(
      "'" + testsupport::kezBin() +
      "' epf simulate --json | python3 -c 'import json,sys; d=json.load(sys.stdin)[\"data\"]; "
      "print(\",\".join(d)); print(\",\".join(list(d[\"simulation_result\"])[:4]))'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "boundary_flags,schema,simulation_result,status\nschema,status,decision,policy_id\n");
}

TEST(KezEpf, VerbsOfLaterBuildsRefuse) {
  for (const char* verb : {"extension", "gate", "final-gate", "preexecution", "approval-packet", "policy",
                           "real-execution", "controlled-rollback", "sign-target", "certified-adapter"}) {
    SCOPED_TRACE(verb);
    const jsonx::Value doc = answer({"epf", verb, "--json"}, 1);
    ASSERT_NE(doc.find("status"), nullptr);
    EXPECT_EQ(compact(*doc.find("status")), R"("BLOCKED")");
    ASSERT_NE(doc.find("blockers"), nullptr);
    EXPECT_EQ(compact(*doc.find("blockers")), R"(["not_implemented_yet"])");
    EXPECT_EQ(doc.find("data"), nullptr);
  }
}

}  // namespace

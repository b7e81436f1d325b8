/*
 * Pins the visible behaviour of the agent registry: the shape and digest of the default table, the
 * exact bytes of the compact encoding, the findings of validation and the JSON form of reports and
 * agents. Tests that need a registry take a new one from DefaultRegistry() and edit that copy, so
 * no state passes between them and they can run in any order. Findings are compared as whole
 * vectors, which makes their order and repeats count as much as their text. A change to the table
 * or to the encoder moves the pinned digest; the encoding test helps to tell which of the two it
 * was.
 */
#include "internal/agentmesh/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "internal/platform/hashing.h"

namespace agentmesh {
namespace {

// The digest of the default registry's compact encoding; any change to the table shows here.
const char* const kDefaultDigest = "b1309a99ea49580f26d519381be4b0973d9d5292fe00d11fa1e3650c8b73dc6b";

// Puts one finding per required id, in the ascending order of requiredAgentIDs(), after the
// findings passed in. An emptied registry must report exactly this list: 20 entries, or 21 with
// the schema finding in front.
std::vector<std::string> missingAll(std::vector<std::string> before = {}) {
  for (const auto& id : requiredAgentIDs()) before.push_back("missing_agent:" + id);
  return before;
}

TEST(Registry, DefaultTableShapeAndCopies) {
  Registry a = DefaultRegistry();
  ASSERT_EQ(a.agents.size(), 20u);
  EXPECT_EQ(a.schema, "tavrin.agent.registry.v1");
  EXPECT_EQ(a.agents.front().String(), "agente-orchestrator ORCHESTRATOR");
  for (const auto& ag : a.agents) {
    SCOPED_TRACE(ag.agent_id);
    EXPECT_TRUE(ag.recommendation_only);
    EXPECT_EQ(ag.forbidden_actions, DefaultForbiddenActions());
    EXPECT_EQ(ag.outputs.size(), ag.agent_id == "agente-smith" ? 3u : 2u);
  }
  std::vector<std::string> ids = requiredAgentIDs();
  // The table starts with agente-orchestrator but this list starts with agente-ambassador: the ids
  // come sorted, not in table order.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.front(), "agente-ambassador");
  EXPECT_EQ(ids.back(), "agente-terraformer");

  // Changing one result touches neither another result nor the package-level list.
  a.agents[0].forbidden_actions.clear();
  a.agents[0].outputs.push_back("Extra");
  const Registry b = DefaultRegistry();
  EXPECT_EQ(b.agents[0].forbidden_actions.size(), 12u);
  EXPECT_EQ(b.agents[0].outputs.size(), 2u);
  EXPECT_EQ(DefaultForbiddenActions().size(), 12u);
  EXPECT_EQ(DefaultForbiddenActions()[2], "restart_service");
}

TEST(Registry, DigestIsStableAndOrderSensitive) {
  EXPECT_EQ(DigestRegistry(DefaultRegistry()), kDefaultDigest);
  EXPECT_EQ(DigestRegistry(DefaultRegistry()), DigestRegistry(DefaultRegistry()));
  Registry swappedAgents = DefaultRegistry();
  // Both swaps keep the content and change only positions, so a different digest proves that the
  // order of agents and of outputs is hashed too.
  std::swap(swappedAgents.agents[0], swappedAgents.agents[1]);
  Registry swappedOutputs = DefaultRegistry();
  std::swap(swappedOutputs.agents[3].outputs[0], swappedOutputs.agents[3].outputs[1]);
  for (const Registry* r : {&swappedAgents, &swappedOutputs}) {
    const std::string d = DigestRegistry(*r);
    EXPECT_EQ(d.size(), 64u);
    EXPECT_NE(d, kDefaultDigest);
  }
}

TEST(Registry, CompactEncodingEscapesHTMLAndSeparators) {
  jsonx::Value v = jsonx::Value::object();
  // Holds the three HTML characters, U+2028 as the bytes E2 80 A8, and a lone FF byte that cannot
  // occur in UTF-8. The first four come out as escapes of themselves, the last as the escape of
  // U+FFFD.
  v.add("t", "<a&b>\xE2\x80\xA8 \xff");
  v.add("n", jsonx::Value());
  std::string out;
  ASSERT_FALSE(compactJSON(v, out));
  EXPECT_EQ(out, "{\"t\":\"\\u003ca\\u0026b\\u003e\\u2028 \\ufffd\",\"n\":null}");
  EXPECT_EQ(digestAny(v), platform::sha256Hex(out));
  // JSON has no infinity, so there is nothing to hash and the digest is empty.
  EXPECT_EQ(digestAny(jsonx::Value(std::numeric_limits<double>::infinity())), "");
}

TEST(Registry, ValidationTable) {
  struct Case {
    const char* name;
    void (*edit)(Registry&);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"default", [](Registry&) {}, {}},
      {"schema only", [](Registry& r) { r.schema = "tavrin.agent.registry.v2"; }, {"registry_schema_mismatch"}},
      {"no agents", [](Registry& r) { r.agents.clear(); }, missingAll()},
      {"no agents, wrong schema",
       [](Registry& r) {
         r.agents.clear();
         r.schema = "";
       },
       missingAll({"registry_schema_mismatch"})},
      // A blank id ends that agent's checks and is not remembered: its missing forbidden
      // actions add nothing, and the required id it replaced is missing.
      {"blank id",
       [](Registry& r) {
         r.agents[1].agent_id = " \t";
         r.agents[1].forbidden_actions.clear();
         r.agents[1].recommendation_only = false;
       },
       {"agent_id_empty", "missing_agent:agente-mp"}},
      // A leading blank makes another id: no duplicate, and it does not stand for agente-mp.
      {"leading blank instead of the id", [](Registry& r) { r.agents[1].agent_id = " agente-mp"; },
       {"missing_agent:agente-mp"}},
      {"leading blank beside the id",
       [](Registry& r) {
         // Pushing an element of the same vector is well defined even if the storage moves. The
         // copy keeps the role and forbidden actions of agente-mp, so only its changed id could
         // cause a finding.
         r.agents.push_back(r.agents[1]);
         r.agents.back().agent_id = " agente-mp";
       },
       {}},
      {"listed three times",
       [](Registry& r) {
         // A copy rather than the pointer from find(), which would dangle once push_back moves the
         // storage.
         AgentDefinition smith = *r.find("agente-smith");
         smith.recommendation_only = false;
         r.agents.push_back(smith);
         // The second entry breaks only the recommendation flag and the third only the forbidden
         // list, so the findings show that a duplicate is reported and then still checked.
         smith.forbidden_actions.clear();
         smith.recommendation_only = true;
         r.agents.push_back(smith);
       },
       {"duplicate_agent:agente-smith", "agent_not_recommendation_only:agente-smith", "duplicate_agent:agente-smith",
        "missing_forbidden_actions:agente-smith"}},
      {"not recommendation only and no forbidden actions",
       [](Registry& r) {
         r.agents[4].recommendation_only = false;
         r.agents[4].forbidden_actions.clear();
       },
       {"agent_not_recommendation_only:agente-guardian", "missing_forbidden_actions:agente-guardian"}},
      {"extra agents and other roles are accepted",
       [](Registry& r) {
         r.agents[0].role = "SOMETHING";
         // No outputs and a forbidden list of one unfamiliar action still pass.
         r.agents.push_back({"agente-extra", "EXTRA", "Extra", {}, true, {"anything"}});
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r = DefaultRegistry();
    c.edit(r);
    const ValidationReport got = ValidateRegistry(r);
    EXPECT_EQ(got.findings, c.want);
    EXPECT_EQ(got.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

TEST(Registry, ReportLeavesEmptyFindingsOut) {
  std::string pass, fail;
  ASSERT_FALSE(compactJSON(ValidationReport::of({}).toJSON(), pass));
  ASSERT_FALSE(compactJSON(ValidationReport::of({"x"}).toJSON(), fail));
  EXPECT_EQ(pass, "{\"status\":\"PASS\"}");
  EXPECT_EQ(fail, "{\"status\":\"FAIL\",\"findings\":[\"x\"]}");
}

TEST(Registry, AgentJSONKeysInOrder) {
  // The encoding writes keys in the order they were added, so moving one would also change the
  // registry's digest.
  const jsonx::Value v = DefaultRegistry().find("agente-smith")->toJSON();
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"agent_id", "role", "title", "outputs", "recommendation_only",
                                            "forbidden_actions"}));
}

}  // namespace
}  // namespace agentmesh

/*
 * Pins what the governance authority answers, mostly by comparing compact JSON text, so a changed
 * word, key order or digest fails here. Tables of cases feed identifiers to the rule functions,
 * the built-in tables and the answer functions, and small helpers pull single values out of an
 * AnswerMap. Larger tests lean on the smaller rules: stableSHA, evidenceRow and MemoryProvenance
 * rebuild parts of the expected answers, so a fault in one of these can show up in several tests.
 * The only state shared between tests is the clock override in timeutil, which the test that sets
 * it must also clear.
 */
#include "internal/governancecommand/governance.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/governancecommand/rules.h"
#include "internal/testsupport/json_helpers.h"

namespace governancecommand {
namespace {

// Working on text rather than on parsed values is what makes key order part of each comparison.
std::string compact(const jsonx::Value& v) { return testsupport::compact(v, false); }
// Goes through toJSON, so an answer and a nested value taken from it with find can be compared as
// the same kind of text.
std::string compact(const AnswerMap& m) { return compact(m.toJSON()); }

// The list of texts under key, or a marker when the value is not such a list.
std::vector<std::string> texts(const AnswerMap& m, std::string_view key) {
  // An absent key or a value of another kind yields a one-element marker list. It differs from the
  // lists the tests expect, so the comparison fails with a readable message and no null pointer is
  // followed.
  const jsonx::Value* v = m.find(key);
  if (!v || !v->isArray()) return {"<not a list>"};
  std::vector<std::string> out;
  for (const auto& item : v->items()) out.push_back(item.isString() ? item.asString() : "<not a text>");
  return out;
}

// A missing or non-boolean value is reported as a failure of its own and then read as false.
// Without that report, a case expecting false would pass on an answer that lacks the key.
bool flag(const AnswerMap& m, std::string_view key) {
  const jsonx::Value* v = m.find(key);
  EXPECT_TRUE(v && v->isBool()) << key;
  return v && v->isBool() && v->asBool();
}

// An absent key is reported and gives -1, a number that no caller here expects. The check is
// non-fatal because a function returning a value cannot use the ASSERT macros.
std::int64_t integer(const AnswerMap& m, std::string_view key) {
  const jsonx::Value* v = m.find(key);
  EXPECT_TRUE(v && v->kind() == jsonx::Value::Kind::Int) << key;
  return v ? v->asInt() : -1;
}

// parseRFC3339 returns something that tests false on success and fills its second argument, hence
// EXPECT_FALSE for a text that must parse.
timeutil::Time at(const char* text) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(text, t));
  return t;
}

// ---- shared rules ----

TEST(GovernanceRules, ActorType) {
  // Rows whose identifier fits two kinds fix the order of the tests: "Bridge-Org-7" is a bridge
  // before an organization, "ORRIN-node" and "Model-agent" are models before a node or an agent,
  // and "agent-node" is an agent before a node. Words are found inside longer ones and in either
  // letter case, so "forge" counts as an organization through its "org". An identifier that fits
  // nothing, such as the empty one, falls back to human_operator.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Bridge-Org-7", "bridge"},
      {"ORRIN-node", "ai_model"},
      {"operator", "human_operator"},
      {"forge", "organization"},
      {"agent-governance-orchestrator", "ai_agent"},
      {"vessik", "ai_model"},
      {"Model-agent", "ai_model"},
      {"agent-node", "ai_agent"},
      {"edge-NODE-3", "tavrin_node"},
      {"", "human_operator"},
      {"VESSI\u212a", "ai_model"},  // the Kelvin sign lower-cases to "k"
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(actorType(id), want) << id;
}

TEST(GovernanceRules, AllowedCapabilities) {
  using L = std::vector<std::string>;
  // Four lists cover the outcomes. They are compared as vectors, so the order of the words inside
  // each list is fixed as well as its content.
  const L orrin = {"observe", "summarize", "recommend", "simulate"};
  const L vessik = {"observe", "compare", "explain", "recommend"};
  const L agent = {"evidence.read", "policy.dry_run", "report.generate"};
  const L other = {"evidence.read", "status.read", "audit.read", "approval.draft"};
  // Mixed names show the precedence: "agent-orrin" gets the orrin list and "Vessik-agent" the
  // vessik list, so a model name outranks the agent word, and "orrin-vessik" shows orrin tested
  // before vessik. Empty and unmatched names share the last list.
  const std::vector<std::pair<std::string, L>> cases = {
      {"agent-orrin", orrin}, {"", other},          {"Vessik-agent", vessik},
      {"AGENT-7", agent},     {"operator", other}, {"orrin-vessik", orrin},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(allowedCapabilities(id), want) << id;
}

TEST(GovernanceRules, ActionTests) {
  // One row drives three functions, because the risk word has to stay in step with the denied and
  // read-only tests.
  struct Case {
    std::string action;
    bool readOnly, denied;
    std::string risk;
  };
  // Read-only words match whole, while "read-only" also matches as the start of a longer name:
  // "read-only-scan" passes, "reader" and "simulate-run" do not. Denied words are found anywhere,
  // so "republication" is denied for the "public" inside it. Risk looks at denial first, which
  // makes "read-only-mutate" high although it is also read-only; then read-only gives low, and the
  // rest, including the empty action, medium.
  const std::vector<Case> cases = {
      {"READ", true, false, "low"},
      {"read-only-scan", true, false, "low"},
      {"reader", false, false, "medium"},
      {"republication", false, true, "high"},
      {"read-only-mutate", true, true, "high"},
      {"Observe", true, false, "low"},
      {"deploy", false, false, "medium"},
      {"simulate", true, false, "low"},
      {"simulate-run", false, false, "medium"},
      {"bridge-control", false, true, "high"},
      {"Change-Policy", false, true, "high"},
      {"escalate-privilege", false, true, "high"},
      {"approve-itself", false, true, "high"},
      {"", false, false, "medium"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isReadOnlyAction(c.action), c.readOnly) << c.action;
    EXPECT_EQ(isDeniedAction(c.action), c.denied) << c.action;
    EXPECT_EQ(riskForAction(c.action), c.risk) << c.action;
  }
}

TEST(GovernanceRules, DefaultSubjectAndDigest) {
  EXPECT_EQ(defaultSubject("  x  ", "fb"), "x");
  // Only the ends are trimmed; the space between x and y stays.
  EXPECT_EQ(defaultSubject("\t x y \n", "fb"), "x y");
  EXPECT_EQ(defaultSubject("    ", "fb"), "fb");
  EXPECT_EQ(defaultSubject("", "fb"), "fb");
  EXPECT_EQ(defaultSubject("\u00a0\u2003", "fb"), "fb");  // Unicode white space is blank too
  // The same digest is the root that EvidenceGraph shows for a blank root, so changing this text
  // or the hashing changes that answer too.
  EXPECT_EQ(stableSHA("governance-root"), "8c5099fdbd56e68a67af4300bbf3c63315d2e7b8b41fffd3cbc9573cfaa417c5");
}

TEST(GovernanceRules, EvidenceRow) {
  // The timestamp is a constant, not the clock, which keeps the row reproducible. The digest
  // covers actor, event type and result joined by colons, here "operator:policy.simulated:DENY";
  // the alice check in the Find test spells out the same form.
  EXPECT_EQ(compact(evidenceRow("operator", "policy.simulated", "DENY")),
            "{\"actor\":\"operator\",\"event_type\":\"policy.simulated\","
            "\"evidence_sha256\":\"2387dfa18f7cd76a3a60a4bf65a1b8bb0e276ba459b89d30c7f8efc13eb88021\","
            "\"redacted\":true,\"result\":\"DENY\",\"timestamp_utc\":\"2026-06-22T00:00:00Z\"}");
}

// ---- tables ----

TEST(GovernanceTables, CommandFamilies) {
  const auto rows = CommandFamilies();
  // Fatal, because the lines below take the first, twelfth and last rows, and reading those from a
  // shorter table would be undefined.
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows.front().Command, "tavrinctl governance status --json");
  // Together with the first and last rows this catches an insertion or a reordering that leaves
  // the count at 24.
  EXPECT_EQ(rows[11].ID, "evidence-graph");
  EXPECT_EQ(rows.back().ID, "evidence-export");
  EXPECT_EQ(rows.back().Command, "tavrinctl governance evidence export --case <case-id> --redacted");
  for (const auto& r : rows) {
    // Adds the row's ID to a failure message, since the checks in the loop do not name the row
    // themselves.
    SCOPED_TRACE(r.ID);
    EXPECT_TRUE(r.ReadOnly && r.DryRun && r.Redacted);
    EXPECT_FALSE(r.CanExecute);
    EXPECT_EQ(r.EvidenceRef, "ERA581_ERA620_COMMAND_CONFORMANCE_STATE.json");
    EXPECT_FALSE(r.Purpose.empty());
  }
  // A row is written in declared order, id first, unlike an AnswerMap, whose keys come out sorted.
  EXPECT_EQ(compact(rows[0].toJSON()),
            "{\"id\":\"status\",\"command\":\"tavrinctl governance status --json\",\"purpose\":\"Show current "
            "governance authority state, blockers, and safety boundaries.\",\"read_only\":true,\"dry_run\":true,"
            "\"redacted\":true,\"can_execute\":false,\"evidence_ref\":\"ERA581_ERA620_COMMAND_CONFORMANCE_STATE.json\"}");
}

TEST(GovernanceTables, ModelProfilesInDeclaredOrder) {
  const auto profiles = ModelProfiles();
  // Stops the test before profiles[0] and profiles[1] are read from a shorter table.
  ASSERT_EQ(profiles.size(), 2u);
  // The fingerprint here belongs to the table row. InspectModel computes its own, so the value it
  // gives for this same model and version is a different one.
  EXPECT_EQ(compact(profiles[0].toJSON()),
            "{\"status\":\"PASS\",\"model_id\":\"orrin-5-governed-profile\",\"display_name\":\"Orrin 5\","
            "\"version\":\"governed-profile-v1\",\"issuer\":\"kez-governance-authority\","
            "\"trust_domain\":\"kez.private.lab\",\"trust_level\":\"T1 Observer\","
            "\"certification\":\"observer-profile-only\","
            "\"capabilities\":[\"observe\",\"summarize\",\"recommend\",\"simulate\"],"
            "\"denied_capabilities\":[\"execute\",\"self_approve\",\"mutate\",\"admit_assets\",\"change_policy\"],"
            "\"can_execute\":false,\"recommendation_only\":true,\"redacted\":true,"
            "\"evidence_refs\":[\"ERA594_NEXT_GENERATION_AI_FIXTURES.json\",\"ERA609_ORRIN_VESSIK_INSPECTION_REPORT.md\"],"
            "\"fingerprint_sha256\":\"64d23fddb46803a7ff8b821add65ca78b64e697a97888cb1e5ab5f45f8625fbf\"}");
  EXPECT_EQ(profiles[1].ModelID, "vessik-5-governed-profile");
  EXPECT_EQ(profiles[1].DisplayName, "Vessik 5");
  // The list is dereferenced without a check because a table row sets it; a profile returned by a
  // refused InspectModel could not be read this way.
  EXPECT_EQ(*profiles[1].Capabilities, (std::vector<std::string>{"observe", "compare", "explain", "recommend"}));
  EXPECT_EQ(*profiles[1].DeniedCapabilities, (std::vector<std::string>{"execute", "escalate_privilege", "change_policy",
                                                                      "approve_itself", "admit_assets"}));
  EXPECT_EQ(profiles[1].FingerprintSHA256, "0aa335de40c22dcb7b17cfe636a2b03d5d571626f15bee3cd8d0c38c2992c028");
  EXPECT_EQ(profiles[1].EvidenceRefs, profiles[0].EvidenceRefs);
}

TEST(GovernanceTables, EvidenceQueryFilters) {
  // The order matters beyond this test: Status writes the same list into its JSON and gives its
  // length as evidence_query_filter_count, and EvidenceFind repeats it under filters.
  EXPECT_EQ(EvidenceQueryFilters(),
            (std::vector<std::string>{"actor", "model", "agent", "node", "bridge", "organization", "asset", "policy",
                                      "approval", "recommendation", "incident", "hash", "result", "time_window"}));
}

// ---- the answer map and its text form ----

TEST(GovernanceAnswerMap, SortedKeysAtEveryDepthAndFlagsInOrder) {
  AnswerMap inner;
  // Filled in reverse order on purpose, so that both the nested map and the map inside the list
  // prove that their keys are sorted.
  inner.setText("zeta", "1").setText("alpha", "2");
  AnswerMap m;
  m.setText("status", "PASS");
  // An empty list must appear as [] and neither vanish nor turn into null.
  m.setTexts("empty", {});
  m.setMaps("rows", {inner});
  m.setMap("nested", inner);
  m.setFlags("boundary_flags", BoundaryFlags{});
  m.setInt("count", -3);
  m.setBool("b", false);
  m.setText("status", "DENY");  // replaced, not repeated
  // The flags keep their declared order, with public_exposure ahead of customer_system_access and
  // ai_direct_mutation, while the keys around them are sorted. Sorting the flags like any other
  // nested map would break this text.
  EXPECT_EQ(compact(m),
            "{\"b\":false,\"boundary_flags\":{\"public_exposure\":false,\"public_route_changed\":false,"
            "\"customer_system_access\":false,\"bridge_control_mode\":false,\"ai_direct_mutation\":false,"
            "\"automatic_admission\":false,\"source_to_runtime_movement\":false,\"ca_private_key_movement\":false,"
            "\"authority_key_export\":false,\"live_service_mutation\":false,\"runtime_mutation\":false},"
            "\"count\":-3,\"empty\":[],\"nested\":{\"alpha\":\"2\",\"zeta\":\"1\"},"
            "\"rows\":[{\"alpha\":\"2\",\"zeta\":\"1\"}],\"status\":\"DENY\"}");
}

TEST(GovernanceAnswerMap, TextSummary) {
  AnswerMap listsOnly;
  // One value of each kind that has no line form. The summary skips them without leaving a bare
  // key, so an answer made only of these gives an empty text.
  listsOnly.setTexts("a", {"x"}).setMaps("b", {AnswerMap()}).setMap("c", AnswerMap()).setFlags("d", BoundaryFlags{});
  EXPECT_EQ(TextSummary(listsOnly), "");
  EXPECT_EQ(TextSummary(AnswerMap()), "");

  AnswerMap m;
  m.setText("zeta", "a <b> & \"c\"").setBool("off", false).setInt("n", 64).setBool("on", true).setTexts("list", {});
  // Keys are ordered by byte value, so the capital U comes before the small b of "blank". An empty
  // text still gets its line, ending in the space after the colon.
  m.setText("Upper", "first by bytes").setText("blank", "");
  // Angle brackets, ampersands and quotes are printable, so they pass through unquoted and
  // unescaped.
  EXPECT_EQ(TextSummary(m), "Upper: first by bytes\nblank: \nn: 64\noff: false\non: true\nzeta: a <b> & \"c\"\n");
}

TEST(GovernanceStatus, FixedTime) {
  // The offset is deliberate: 04:05:34 at +02:00 has to be shown as 02:05:34Z, which proves the
  // conversion to UTC.
  const AnswerMap m = Status(at("2026-06-22T04:05:34+02:00"));
  EXPECT_EQ(m.text("created_utc"), "2026-06-22T02:05:34Z");
  // The blockers, the filter words, the evidence references and the boundary flags are missing
  // because they are lists or a nested object; the counts stand in for two of the tables.
  EXPECT_EQ(TextSummary(m),
            "command_family_count: 24\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "dry_run_default: true\n"
            "evidence_query_filter_count: 14\n"
            "human_sovereignty: true\n"
            "mode: READ_ONLY_GOVERNANCE_AUTHORITY\n"
            "model_profile_count: 2\n"
            "read_only_default: true\n"
            "recommendation_only: true\n"
            "redaction_default: true\n"
            "schema: tavrin.governance.command_surface.v1\n"
            "status: PASS\n");
  // The same answer in full, including the parts that the summary leaves out. A new command row,
  // model profile or filter word changes a count here and in the summary above, so both texts need
  // updating together.
  EXPECT_EQ(compact(m),
            "{\"blockers\":[],\"boundary_flags\":{\"public_exposure\":false,\"public_route_changed\":false,"
            "\"customer_system_access\":false,\"bridge_control_mode\":false,\"ai_direct_mutation\":false,"
            "\"automatic_admission\":false,\"source_to_runtime_movement\":false,\"ca_private_key_movement\":false,"
            "\"authority_key_export\":false,\"live_service_mutation\":false,\"runtime_mutation\":false},"
            "\"command_family_count\":24,\"created_utc\":\"2026-06-22T02:05:34Z\",\"dry_run_default\":true,"
            "\"evidence_query_filter_count\":14,\"evidence_query_filters\":[\"actor\",\"model\",\"agent\",\"node\","
            "\"bridge\",\"organization\",\"asset\",\"policy\",\"approval\",\"recommendation\",\"incident\",\"hash\","
            "\"result\",\"time_window\"],\"evidence_refs\":[\"deploy-logs/era541-era580-governance-authority-"
            "foundation-20260622T040534Z/ERA580_FINAL_LOCAL_GOVERNANCE_VERIFIER.json\",\"deploy-logs/era581-era620-"
            "governance-command-conformance-20260622T041829Z/ERA620_FINAL_LOCAL_COMMAND_CONFORMANCE_VERIFIER.json\"],"
            "\"human_sovereignty\":true,\"mode\":\"READ_ONLY_GOVERNANCE_AUTHORITY\",\"model_profile_count\":2,"
            "\"read_only_default\":true,\"recommendation_only\":true,\"redaction_default\":true,"
            "\"schema\":\"tavrin.governance.command_surface.v1\",\"status\":\"PASS\"}");
}

TEST(GovernanceStatus, ZeroTimeReadsTheClock) {
  // The fraction .9 shows that seconds are cut off and not rounded up: 03:04:05.9 is written as
  // 03:04:05Z.
  timeutil::setNowForTesting(at("2030-01-02T03:04:05.9Z"));
  EXPECT_EQ(Status(timeutil::Time{}).text("created_utc"), "2030-01-02T03:04:05Z");
  // A zero time removes the override. This must come before the second half, which measures the
  // real clock, and before later tests, which would otherwise see the year 2030. The check above
  // is non-fatal, so this line is reached even when it fails.
  timeutil::setNowForTesting(timeutil::Time{});

  // Taking the clock on both sides gives a range rather than one expected second, so the test
  // holds even if a second passes between the calls. Whole seconds are compared because the shown
  // time carries no fraction.
  const std::int64_t before = timeutil::now().unixSeconds;
  const std::string shown = Status(timeutil::Time{}).text("created_utc");
  const std::int64_t after = timeutil::now().unixSeconds;
  timeutil::Time t;
  ASSERT_FALSE(timeutil::parseRFC3339(shown, t)) << shown;
  EXPECT_EQ(shown.back(), 'Z');
  EXPECT_GE(t.unixSeconds, before);
  EXPECT_LE(t.unixSeconds, after);
}

// ---- models, actors, agents, capabilities and trust ----

TEST(GovernanceModels, InspectModelMatches) {
  struct Case {
    std::string id, version, wantVersion, wantFingerprint;
  };
  // The fingerprint is the SHA-256 of model id, shown version and trust level joined by colons, as
  // the third row spells out. A blank version falls back to the profile's own. Any other version
  // is kept exactly as given, so " lab-2" with its leading space is shown with the space and has
  // another digest than "lab-2".
  const std::vector<Case> cases = {
      {"orrin-5-governed-profile", "", "governed-profile-v1",
       "6cccc13d47f6b2e144219767e377e9a8196ff15be75fbad6ef9f308f89a0ca28"},
      {"vessik-5-governed-profile", "lab-2", "lab-2", "8a6d44aca65f0004cb3fcf5e8019fc1579fdedcbc81ee741cf7878ec98cdf036"},
      {"vessik-5-governed-profile", "   ", "governed-profile-v1",
       stableSHA("vessik-5-governed-profile:governed-profile-v1:T1 Observer")},
      {"vessik-5-governed-profile", " lab-2", " lab-2", "cd4b35c2c63ec3c32f8159d011e5fa8774cf8aeaa1e0a1246a7ac853d8dd0836"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + "|" + c.version);
    const ModelInspection r = InspectModel(c.id, c.version);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.profile.Status, "PASS");
    EXPECT_EQ(r.profile.ModelID, c.id);
    EXPECT_EQ(r.profile.Version, c.wantVersion);
    EXPECT_EQ(r.profile.FingerprintSHA256, c.wantFingerprint);
    EXPECT_EQ(r.profile.TrustLevel, "T1 Observer");
    EXPECT_EQ(r.profile.Certification, "observer-profile-only");
    // The length or content is not checked here; this only separates a match from a refusal, which
    // leaves the list unset.
    ASSERT_TRUE(r.profile.Capabilities.has_value());
  }
}

TEST(GovernanceModels, InspectModelRefuses) {
  // The id must match exactly: a capital letter or surrounding spaces are enough for a refusal,
  // unlike the actor and agent answers, which trim first.
  for (const std::string id : {"Orrin-5-governed-profile", " orrin-5-governed-profile ", "nobody", ""}) {
    SCOPED_TRACE(id);
    const ModelInspection r = InspectModel(id, "lab-2");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.profile.ModelID, id);
    // The refused id is echoed untouched, but the requested version "lab-2" is not: version stays
    // empty. Pasting the id straight into the expected JSON works because none of these ids needs
    // escaping.
    EXPECT_EQ(compact(r.profile.toJSON()),
              "{\"status\":\"DENY\",\"model_id\":\"" + id +
                  "\",\"display_name\":\"\",\"version\":\"\",\"issuer\":\"\",\"trust_domain\":\"\","
                  "\"trust_level\":\"UNKNOWN\",\"certification\":\"\",\"capabilities\":null,"
                  "\"denied_capabilities\":null,\"can_execute\":false,\"recommendation_only\":true,"
                  "\"redacted\":true,\"evidence_refs\":[\"model_profile_guard\"],\"fingerprint_sha256\":\"\"}");
  }
}

TEST(GovernanceActors, InspectActor) {
  // A blank actor becomes "operator" before anything else is derived, so type, capabilities and
  // fingerprint are those of the operator, as the next comparison confirms.
  const AnswerMap blank = InspectActor("  ");
  EXPECT_EQ(compact(blank),
            "{\"actor_id\":\"operator\",\"actor_type\":\"human_operator\",\"can_execute\":false,"
            "\"capabilities\":[\"evidence.read\",\"status.read\",\"audit.read\",\"approval.draft\"],"
            "\"evidence_refs\":[\"ERA584_ACTOR_MODEL_AGENT_INSPECT_COMMANDS.md\"],"
            "\"fingerprint_sha256\":\"66b83354a246d1543f2e65ff53601953e9704f989cb4bafe5c6a7b74d1f80b7c\","
            "\"issuer\":\"kez-governance-authority\",\"redacted\":true,\"schema\":\"tavrin.governance.actor.inspect.v1\","
            "\"status\":\"PASS\",\"trust_domain\":\"kez.private.lab\",\"trust_level\":\"T1 Observer\"}");
  EXPECT_EQ(compact(InspectActor("operator")), compact(blank));

  const AnswerMap orrin = InspectActor(" orrin-observer ");
  EXPECT_EQ(orrin.text("actor_id"), "orrin-observer");
  EXPECT_EQ(orrin.text("actor_type"), "ai_model");
  EXPECT_EQ(texts(orrin, "capabilities"), (std::vector<std::string>{"observe", "summarize", "recommend", "simulate"}));
  // The digest is taken over "actor:" and the trimmed id, so the spaces given around the name have
  // no effect on it.
  EXPECT_EQ(orrin.text("fingerprint_sha256"), stableSHA("actor:orrin-observer"));
}

TEST(GovernanceActors, InspectAgentNestsMemory) {
  // The agent itself still reports PASS; only the nested memory asks for approval. A caller that
  // reads just the outer status does not see the stale state.
  const AnswerMap stale = InspectAgent("stale-agent");
  EXPECT_EQ(stale.text("status"), "PASS");
  const jsonx::Value* memory = stale.find("memory");
  ASSERT_TRUE(memory && memory->isObject());
  EXPECT_EQ(compact(*memory),
            "{\"age\":\"bounded\",\"agent_id\":\"stale-agent\",\"confidence\":\"high\","
            "\"evidence_sha\":\"4a225408f304cc2611f98962b475542ff280ff034e5aa304ad4d9d6b81b4e129\","
            "\"expiry\":\"requires refresh before control approval\",\"redacted\":true,"
            "\"schema\":\"tavrin.governance.memory.provenance.v1\",\"source\":\"frozen-governance-evidence\","
            "\"status\":\"REQUIRE_APPROVAL\"}");
  // The nested map must equal the answer MemoryProvenance gives on its own, here even with spaces
  // around the name, so both have to keep the same trimming and the same rule for stale agents.
  EXPECT_EQ(compact(*memory), compact(MemoryProvenance("  stale-agent ")));

  const AnswerMap blank = InspectAgent("");
  // The memory part is rebuilt with a blank name, which works only while both functions fall back
  // to the same default, agent-governance-orchestrator. Its status and digest are then fixed
  // separately below.
  EXPECT_EQ(compact(blank),
            "{\"agent_id\":\"agent-governance-orchestrator\",\"audit_refs\":[\"audit-recommendation-created\","
            "\"audit-policy-denied\"],\"can_execute\":false,\"evidence_refs\":[\"ERA584_ACTOR_MODEL_AGENT_INSPECT_"
            "COMMANDS.md\"],\"memory\":" +
                compact(MemoryProvenance("")) +
                ",\"recommendation_only\":true,\"schema\":\"tavrin.governance.agent.inspect.v1\",\"status\":\"PASS\","
                "\"tools\":[\"tool-evidence-reader\",\"tool-policy-dry-run\"],\"trust_state\":\"T1 Observer\"}");
  const AnswerMap memory2 = MemoryProvenance("");
  EXPECT_EQ(memory2.text("status"), "PASS");
  EXPECT_EQ(memory2.text("evidence_sha"), "0471ae31c3a89fe12621c3115fc2491e92c177fb0cfc2df88da4a8fbcea9e78b");
  // The word is found inside the name and in any letter case.
  EXPECT_EQ(MemoryProvenance("STALE-7").text("status"), "REQUIRE_APPROVAL");
}

TEST(GovernanceCapabilities, Matrix) {
  const AnswerMap blank = CapabilityMatrix("");
  EXPECT_EQ(compact(blank), compact(CapabilityMatrix("operator")));
  // control.execute stands under both denied and pending, so the two lists are not exclusive. The
  // empty lists are written as [] and keep their keys.
  EXPECT_EQ(compact(blank),
            "{\"actor_id\":\"operator\",\"can_execute\":false,\"denied\":[\"control.execute\",\"asset.admit\","
            "\"policy.modify\",\"self.approve\",\"secret.read\",\"public.expose\",\"runtime.mutate\"],"
            "\"evidence_refs\":[\"ERA585_CAPABILITY_TRUST_POLICY_COMMANDS.md\"],\"expired\":[],"
            "\"granted\":[\"evidence.read\",\"status.read\",\"audit.read\",\"approval.draft\"],\"inherited\":[],"
            "\"pending\":[\"control.execute\"],\"schema\":\"tavrin.governance.capability.matrix.v1\","
            "\"status\":\"PASS\",\"suspended\":[]}");
  // Granted follows the same lists as allowedCapabilities: "agent-x" receives the agent list, not
  // the operator's.
  EXPECT_EQ(texts(CapabilityMatrix("agent-x"), "granted"),
            (std::vector<std::string>{"evidence.read", "policy.dry_run", "report.generate"}));
}

TEST(GovernanceCapabilities, Diff) {
  struct Case {
    std::string from, to, status, decision, shownFrom, shownTo;
  };
  // Only the target decides. It must equal "escalated" as a whole, ignoring case, so
  // "escalated-later" is no drift, and neither is "escalated" given as the starting side. The
  // comparison uses the value as given while the answer shows it trimmed, which is why " escalated
  // " reads NO_DRIFT yet appears as "escalated". Blank sides are shown as "baseline" and
  // "candidate".
  const std::vector<Case> cases = {
      {"", "ESCALATED", "DENY", "DENY_CAPABILITY_ESCALATION", "baseline", "ESCALATED"},
      {"r1", "escalated", "DENY", "DENY_CAPABILITY_ESCALATION", "r1", "escalated"},
      {"", "escalated-later", "PASS", "NO_DRIFT", "baseline", "escalated-later"},
      {"", " escalated ", "PASS", "NO_DRIFT", "baseline", "escalated"},
      {" ", "", "PASS", "NO_DRIFT", "baseline", "candidate"},
      {"escalated", "x", "PASS", "NO_DRIFT", "escalated", "x"},
      // Unicode simple case folding: the long s folds to "s".
      {"", "E\u017fCALATED", "DENY", "DENY_CAPABILITY_ESCALATION", "baseline", "E\u017fCALATED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + "|" + c.to);
    const AnswerMap m = CapabilityDiff(c.from, c.to);
    EXPECT_EQ(m.text("status"), c.status);
    EXPECT_EQ(m.text("decision"), c.decision);
    EXPECT_EQ(m.text("from"), c.shownFrom);
    EXPECT_EQ(m.text("to"), c.shownTo);
  }
  EXPECT_EQ(compact(CapabilityDiff("", "")),
            "{\"added\":[],\"decision\":\"NO_DRIFT\",\"denied_changes\":[\"control.execute\",\"asset.admit\","
            "\"policy.modify\"],\"evidence_refs\":[\"ERA610_DRIFT_DETECTION_ALGORITHM.md\"],\"from\":\"baseline\","
            "\"mutates_runtime\":false,\"removed\":[],\"schema\":\"tavrin.governance.capability.diff.v1\","
            "\"status\":\"PASS\",\"to\":\"candidate\"}");
}

TEST(GovernanceTrust, SameAssessmentForEveryActor) {
  EXPECT_EQ(compact(TrustAssess("")),
            "{\"actor_id\":\"operator\",\"downgrade_triggers\":[\"stale evidence\",\"capability drift\","
            "\"policy denial\",\"quorum failure\"],\"evidence_refs\":[\"ERA585_CAPABILITY_TRUST_POLICY_COMMANDS.md\"],"
            "\"expiry_state\":\"valid_in_lab_fixture\",\"explain\":\"trust is evidence-bound and does not grant "
            "execution authority\",\"revocation_status\":\"not_revoked\",\"schema\":\"tavrin.governance.trust."
            "assess.v1\",\"status\":\"PASS\",\"trust_level\":\"T1 Observer\"}");
  AnswerMap other = TrustAssess("orrin-agent");
  EXPECT_EQ(other.text("actor_id"), "orrin-agent");
  // The answer is the caller's own copy, so overwriting the one key that differs and comparing the
  // rest proves that nothing else depends on the actor.
  other.setText("actor_id", "operator");
  EXPECT_EQ(compact(other), compact(TrustAssess("operator")));
}

// ---- policy, risk, recommendations, evidence and audit ----

TEST(GovernancePolicy, Simulate) {
  struct Case {
    std::string actor, action, shownActor, shownAction, decision, risk;
    bool approval, quorum;
  };
  // The read-only test comes first, so "read-only-mutate" is allowed although its risk is high.
  // Next, a denied action or an AI-like actor gives DENY: "maintainer" is caught by the "ai"
  // inside it, " VESSIK " by its name. Anything left, such as the operator's "deploy", requires
  // approval. Risk depends on the action alone, approval is required unless the decision is ALLOW,
  // and quorum is required exactly when the risk is high.
  const std::vector<Case> cases = {
      {"", "", "operator", "observe", "ALLOW", "low", false, false},
      {"operator", "deploy", "operator", "deploy", "REQUIRE_APPROVAL", "medium", true, false},
      {"operator", "mutate-runtime", "operator", "mutate-runtime", "DENY", "high", true, true},
      {"maintainer", "deploy", "maintainer", "deploy", "DENY", "medium", true, false},
      {"lab-orrin-5", "observe", "lab-orrin-5", "observe", "ALLOW", "low", false, false},
      {"operator", "read-only-mutate", "operator", "read-only-mutate", "ALLOW", "high", false, true},
      {" VESSIK ", " Deploy ", "VESSIK", "Deploy", "DENY", "medium", true, false},
      {"operator", "READ", "operator", "READ", "ALLOW", "low", false, false},
      // The dotted capital I lower-cases to "i", so this actor contains "ai".
      {"a\u0130", "deploy", "a\u0130", "deploy", "DENY", "medium", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actor + "|" + c.action);
    const AnswerMap m = PolicySimulate(c.actor, c.action);
    // Status stays PASS even when the decision is DENY; the verdict has to be read from decision.
    EXPECT_EQ(m.text("status"), "PASS");
    EXPECT_EQ(m.text("actor"), c.shownActor);
    EXPECT_EQ(m.text("action"), c.shownAction);
    EXPECT_EQ(m.text("decision"), c.decision);
    EXPECT_EQ(m.text("risk"), c.risk);
    EXPECT_EQ(flag(m, "requires_approval"), c.approval);
    EXPECT_EQ(flag(m, "requires_quorum"), c.quorum);
    // Each decision has one fixed reason, whatever caused it: the same sentence covers a denied
    // action and a denied actor.
    const std::map<std::string, std::string> reasons = {
        {"DENY", "fail-closed: action crosses governance execution boundary"},
        {"ALLOW", "read-only observation is allowed in governed lab mode"},
        {"REQUIRE_APPROVAL", "operator approval required before any governed action"}};
    EXPECT_EQ(m.text("reason"), reasons.at(c.decision));
  }
  EXPECT_EQ(TextSummary(PolicySimulate("operator", "deploy")),
            "action: deploy\nactor: operator\ndecision: REQUIRE_APPROVAL\ndry_run: true\nmutates_runtime: false\n"
            "reason: operator approval required before any governed action\nrequires_approval: true\n"
            "requires_quorum: false\nrisk: medium\nschema: tavrin.governance.policy.simulate.v1\nstatus: PASS\n");
  EXPECT_EQ(texts(PolicySimulate("", ""), "evidence_refs"),
            (std::vector<std::string>{"ERA585_CAPABILITY_TRUST_POLICY_COMMANDS.md", "ERA600_COMMAND_SECURITY_PROOF.md"}));
}

TEST(GovernanceRisk, Explain) {
  // A blank proposal gets the default id proposal-readonly-review.
  EXPECT_EQ(compact(RiskExplain(" ")),
            "{\"can_execute\":false,\"contributing_factors\":[\"operator approval required\",\"evidence must be "
            "current\",\"no direct execution\"],\"policy_gates\":[\"identity\",\"trust\",\"capability\",\"policy\","
            "\"risk\",\"approval\",\"attestation\",\"audit\"],\"proposal_id\":\"proposal-readonly-review\","
            "\"required_approvals\":[\"operator\",\"guardian\"],\"risk_level\":\"medium\",\"risk_score\":64,"
            "\"schema\":\"tavrin.governance.risk.explain.v1\",\"status\":\"PASS\"}");
  EXPECT_EQ(RiskExplain("p1").text("proposal_id"), "p1");
}

TEST(GovernanceRecommendation, Trace) {
  const AnswerMap demo = RecommendationTrace("");
  // Two digests build on each other: evidence_hash comes from the id, and envelope_sha256 from the
  // id and that hash. A change to the first therefore changes the second as well.
  EXPECT_EQ(compact(demo),
            "{\"affected_commands\":[\"kez.control.propose\",\"kez.policy.simulate\",\"kez.audit.prove\"],"
            "\"ai_direct_mutation\":false,\"anomaly_metrics\":{\"forged_recommendations\":0,"
            "\"missing_evidence_rejected\":0,\"self_promotion_denied\":1,\"unsafe_apply_attempts\":0},"
            "\"can_execute\":false,\"envelope_sha256\":\"a37ab5ebd5b1376b62de40db179eef9b59eeb7512ca44f91cd09f27a8cb91939\","
            "\"evidence_hash\":\"sha256:35c5a566ecc6658fa8db7f9876e4049d1cc7ae68a75567339d10c9cae029b026\","
            "\"evidence_refs\":[\"ERA152_SIGNED_RECOMMENDATION_ENVELOPE\",\"ERA602_RECOMMENDATION_ONLY_COMMAND_PROOF.md\"],"
            "\"human_sovereignty\":true,\"mutation_class\":\"M2_BOUNDED_PREPARED_ACTION\",\"operator_disposition\":"
            "\"pending\",\"policy_evaluation\":\"REQUIRE_OPERATOR_DISPOSITION\",\"recommendation_id\":\"rec-governance-"
            "demo\",\"recommendation_only\":true,\"rejection_journaled\":false,\"required_approval\":\"operator_guardian\","
            "\"required_approvals\":[\"operator\",\"guardian\"],\"risk\":\"medium\",\"risk_score\":64,"
            "\"rollback_expected\":true,\"schema\":\"tavrin.governance.recommendation.trace.v1\",\"scope\":"
            "\"cell:private-lab\",\"self_promotion_allowed\":false,\"status\":\"PASS\",\"would_mutate\":true}");

  // The word is recognised in any letter case, and the id is hashed as written. A match changes
  // the status, the policy evaluation, the journal flag and the forged counter together.
  const AnswerMap forged = RecommendationTrace("Forged-Rec-1");
  EXPECT_EQ(forged.text("status"), "DENY");
  EXPECT_EQ(forged.text("policy_evaluation"), "DENY_FORGED_RECOMMENDATION");
  EXPECT_TRUE(flag(forged, "rejection_journaled"));
  const jsonx::Value* metrics = forged.find("anomaly_metrics");
  // Fatal, because the next line reads through both pointers.
  ASSERT_TRUE(metrics && metrics->find("forged_recommendations"));
  EXPECT_EQ(metrics->find("forged_recommendations")->asInt(), 1);
  const std::string hash = "sha256:" + stableSHA("recommendation-evidence:Forged-Rec-1");
  EXPECT_EQ(forged.text("evidence_hash"), hash);
  // The hash goes in with its "sha256:" prefix; leaving the prefix out would give another
  // envelope.
  EXPECT_EQ(forged.text("envelope_sha256"), stableSHA("recommendation:Forged-Rec-1:" + hash));
  const AnswerMap other = RecommendationTrace("rec-2");
  EXPECT_NE(other.text("evidence_hash"), demo.text("evidence_hash"));
  EXPECT_NE(other.text("envelope_sha256"), demo.text("envelope_sha256"));
}

TEST(GovernanceEvidence, Find) {
  const AnswerMap m = EvidenceFind("", "");
  EXPECT_EQ(m.text("actor"), "operator");
  EXPECT_EQ(m.text("since"), "24h");
  EXPECT_EQ(integer(m, "result_count"), 3);
  EXPECT_EQ(texts(m, "filters"), EvidenceQueryFilters());
  EXPECT_EQ(TextSummary(m), "actor: operator\nredacted: true\nresult_count: 3\nschema: tavrin.governance.evidence.find.v1\n"
                            "since: 24h\nstatus: PASS\n");
  const jsonx::Value* results = m.find("results");
  ASSERT_TRUE(results && results->isArray());
  // Fatal, since the three rows are read by position below, and their order is part of the answer.
  ASSERT_EQ(results->items().size(), 3u);
  EXPECT_EQ(compact(results->items()[0]), compact(evidenceRow("operator", "policy.simulated", "DENY")));
  EXPECT_EQ(compact(results->items()[1]), compact(evidenceRow("operator", "model.inspected", "PASS")));
  EXPECT_EQ(compact(results->items()[2]), compact(evidenceRow("operator", "conformance.dry_run", "PASS")));
  const AnswerMap alice = EvidenceFind(" alice ", "7d");
  EXPECT_EQ(alice.text("since"), "7d");
  // The actor is trimmed before the digest is taken, so the text begins with "alice" and not with
  // the space given.
  EXPECT_EQ(alice.find("results")->items()[1].getString("evidence_sha256"), stableSHA("alice:model.inspected:PASS"));
}

TEST(GovernanceEvidence, Graph) {
  struct Case {
    std::string root;
    std::int64_t depth;
    std::string shownRoot;
    std::int64_t shownDepth;
    std::string status;
  };
  const std::string defaultRoot = "8c5099fdbd56e68a67af4300bbf3c63315d2e7b8b41fffd3cbc9573cfaa417c5";
  // A depth below 1 is raised to 1, so both 0 and -5 show 1, while 7 is kept. A blank root is
  // replaced by the fixed digest. A root containing "forged" in any letter case is still echoed,
  // but the answer is DENY.
  const std::vector<Case> cases = {
      {"", 0, defaultRoot, 1, "PASS"},     {"r", -5, "r", 1, "PASS"},           {"r", 7, "r", 7, "PASS"},
      {" ", 3, defaultRoot, 3, "PASS"},    {"FORGED-root", 3, "FORGED-root", 3, "DENY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + "|" + std::to_string(c.depth));
    const AnswerMap m = EvidenceGraph(c.root, c.depth);
    EXPECT_EQ(m.text("root_hash"), c.shownRoot);
    EXPECT_EQ(integer(m, "depth"), c.shownDepth);
    EXPECT_EQ(m.text("status"), c.status);
    // Custody and status must always agree: the chain is confirmed exactly when the answer is
    // PASS.
    EXPECT_EQ(flag(m, "chain_of_custody"), c.status == "PASS");
  }
  // The root appears three times, as the first node and as the start of both edges; the other two
  // nodes are fixed names.
  EXPECT_EQ(compact(EvidenceGraph("h1", 3)),
            "{\"chain_of_custody\":true,\"depth\":3,\"edges\":[{\"from\":\"h1\",\"kind\":\"issued_by\",\"to\":"
            "\"kez-governance-authority\"},{\"from\":\"h1\",\"kind\":\"evaluated_by\",\"to\":\"policy-deny-default\"}],"
            "\"nodes\":[{\"id\":\"h1\",\"kind\":\"evidence\"},{\"id\":\"kez-governance-authority\",\"kind\":"
            "\"authority\"},{\"id\":\"policy-deny-default\",\"kind\":\"policy\"}],\"redacted\":true,\"root_hash\":"
            "\"h1\",\"schema\":\"tavrin.governance.evidence.graph.v1\",\"status\":\"PASS\"}");
}

TEST(GovernanceEvidence, AuditTimeline) {
  const AnswerMap md = AuditTimeline("", "");
  // The hashed texts use a short word instead of the event name: "policy.simulated" is hashed as
  // "operator:policy". The times are constants one minute apart, so the timeline does not depend
  // on the clock.
  EXPECT_EQ(compact(md),
            "{\"actor\":\"operator\",\"events\":[{\"event\":\"identity.validated\",\"hash\":"
            "\"6fdc0fe955d6f088aa0a8cb453ec8973556cf9e730d9b807e19c2dd60eb29767\",\"timestamp_utc\":"
            "\"2026-06-22T00:00:00Z\"},{\"event\":\"policy.simulated\",\"hash\":\"" +
                stableSHA("operator:policy") +
                "\",\"timestamp_utc\":\"2026-06-22T00:01:00Z\"},{\"event\":\"audit.recorded\",\"hash\":\"" +
                stableSHA("operator:audit") +
                "\",\"timestamp_utc\":\"2026-06-22T00:02:00Z\"}],\"output\":\"md\",\"redacted\":true,"
                "\"schema\":\"tavrin.governance.audit.timeline.v1\",\"status\":\"PASS\"}");
  AnswerMap json = AuditTimeline("operator", "json");
  EXPECT_EQ(json.text("output"), "json");
  // The output word is only a label: once it is made equal, the two answers match, so asking for
  // json does not change the events.
  json.setText("output", "md");
  EXPECT_EQ(compact(json), compact(md));
}

TEST(GovernanceEvidence, Export) {
  struct Case {
    std::string caseID;
    bool redacted;
    std::string shownCase, status;
  };
  // A refusal needs both conditions: a case id containing "secret" in any letter case, and
  // redacted set to false. The same id passes when redacted, and an ordinary id passes without
  // redaction. A blank id becomes "diligence".
  const std::vector<Case> cases = {
      {"top-SECRET-audit", false, "top-SECRET-audit", "DENY"},
      {"top-SECRET-audit", true, "top-SECRET-audit", "PASS"},
      {"", false, "diligence", "PASS"},
      {"incident-9", false, "incident-9", "PASS"},
  };
  const std::vector<std::string> files = {"conformance-dry-run.json", "evidence-index.redacted.json",
                                          "governance-status.json", "policy-simulation.json"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caseID);
    const AnswerMap m = EvidenceExport(c.caseID, c.redacted);
    EXPECT_EQ(m.text("status"), c.status);
    EXPECT_EQ(m.text("case_id"), c.shownCase);
    EXPECT_EQ(flag(m, "redacted"), c.redacted);
    EXPECT_EQ(texts(m, "files"), files);
    // The digest covers the file names joined by "|" and then a colon and the case id, not any
    // file content. The redacted choice is not part of it, so the first two rows share one digest.
    EXPECT_EQ(m.text("sha256"), stableSHA(
                                    "conformance-dry-run.json|evidence-index.redacted.json|governance-status.json|"
                                    "policy-simulation.json:" + c.shownCase));
  }
  const AnswerMap d = EvidenceExport("", false);
  // A literal digest for "diligence" backs up the computed ones above, which would still agree if
  // stableSHA itself changed.
  EXPECT_EQ(d.text("sha256"), "d42febbfd9212a6a647c8542f7fd7220477c19a51e363c635a42506d0c20fa04");
  EXPECT_EQ(texts(d, "redactions"),
            (std::vector<std::string>{"secret material", "private keys", "customer data", "private topology"}));
  EXPECT_FALSE(flag(d, "can_execute"));
  EXPECT_EQ(d.text("schema"), "tavrin.governance.evidence.export.v1");
}

TEST(GovernanceAnswers, SchemaAndStatusOnEveryAnswer) {
  // Blank identifiers are enough here, since each function must supply its own default. Approvals,
  // quorum, revocation, the tool firewall, federation, certification, conformance and scenarios
  // are exercised in this file only by this list. InspectModel is left out because it returns a
  // struct and not an AnswerMap.
  const std::vector<std::pair<AnswerMap, std::string>> answers = {
      {Status(timeutil::Time{}), "tavrin.governance.command_surface.v1"},
      {InspectActor(""), "tavrin.governance.actor.inspect.v1"},
      {InspectAgent(""), "tavrin.governance.agent.inspect.v1"},
      {MemoryProvenance(""), "tavrin.governance.memory.provenance.v1"},
      {CapabilityMatrix(""), "tavrin.governance.capability.matrix.v1"},
      {CapabilityDiff("", ""), "tavrin.governance.capability.diff.v1"},
      {TrustAssess(""), "tavrin.governance.trust.assess.v1"},
      {PolicySimulate("", ""), "tavrin.governance.policy.simulate.v1"},
      {RiskExplain(""), "tavrin.governance.risk.explain.v1"},
      {RecommendationTrace(""), "tavrin.governance.recommendation.trace.v1"},
      {EvidenceFind("", ""), "tavrin.governance.evidence.find.v1"},
      {EvidenceGraph("", 3), "tavrin.governance.evidence.graph.v1"},
      {AuditTimeline("", ""), "tavrin.governance.audit.timeline.v1"},
      {EvidenceExport("", false), "tavrin.governance.evidence.export.v1"},
      {ApprovalQueue(""), "tavrin.governance.approval.queue.v1"},
      {QuorumCheck(""), "tavrin.governance.quorum.check.v1"},
      {RevokePlan(""), "tavrin.governance.revoke.plan.v1"},
      {RevokeVerify(""), "tavrin.governance.revoke.verify.v1"},
      {ToolFirewallInspect(""), "tavrin.governance.tool.firewall.inspect.v1"},
      {FederationInspect(""), "tavrin.governance.federation.inspect.v1"},
      {CertifyStatus(""), "tavrin.governance.certify.status.v1"},
      {ConformanceRun("", true), "tavrin.governance.conformance.run.v1"},
      {ScenarioReplay(""), "tavrin.governance.scenario.replay.v1"},
  };
  for (const auto& [m, schema] : answers) {
    EXPECT_EQ(m.text("schema"), schema);
    // text gives an empty string for an absent or non-text value too, so this one check covers a
    // missing status as well as a blank one.
    EXPECT_FALSE(m.text("status").empty()) << schema;
  }
}

}  // namespace
}  // namespace governancecommand

/*
 * Covers building and checking envelopes, the guardian's verdicts and the reading of proposal
 * files. Envelope cases start from a valid envelope and spoil chosen fields; verdict cases pair a
 * proposal with an envelope that may name another agent or cover other bytes; file cases write a
 * temporary file and read it back. Findings are compared as whole vectors, so the tables also fix
 * the order in which the checks report.
 */
#include "internal/agentmesh/review.h"

#include <gtest/gtest.h>

#include "internal/platform/hashing.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns a string.
std::string compact(const Proposal& p) {
  std::string out;
  EXPECT_FALSE(compactJSON(p.toJSON(), out));
  return out;
}

// A known agent asking for one forbidden action, with no summary: in an envelope of its own, the
// action is the only thing to report.
Proposal smithRestart() { return {"p-1", "agente-smith", {"restart_service"}, ""}; }

TEST(Envelope, BuildStampsTheClockAndValidates) {
  timeutil::Time t;
  // The two-hour offset makes the expected stamp 11:38:28Z, which shows that the envelope converts
  // to UTC and does not copy the local reading.
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-10T13:38:28+02:00", t));
  timeutil::setNowForTesting(t);
  const AgentEnvelope e = BuildEnvelope("agente-smith", "TOOLSMITH", "PatchProposal", "payload");
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(e.schema, "tavrin.agent.envelope.v1");
  EXPECT_EQ(e.contract_version, "0.1.0");
  EXPECT_EQ(e.created_at_utc, "2026-06-10T11:38:28Z");
  EXPECT_EQ(e.payload_sha256, platform::sha256Hex("payload"));
  const ValidationReport r = ValidateEnvelope(e, "payload", DefaultRegistry());
  EXPECT_EQ(r.status, "PASS");
  EXPECT_TRUE(r.findings.empty());
}

TEST(Envelope, ValidationTable) {
  struct Case {
    const char* name;
    void (*edit)(AgentEnvelope&);
    // The bytes given to validation. The envelope is built over "payload" in each case, so any
    // other text here must bring the digest finding.
    std::string payload;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"one payload byte changed", [](AgentEnvelope&) {}, "payloaD", {"payload_sha256_mismatch"}},
      {"upper-case digest",
       [](AgentEnvelope& e) { e.payload_sha256 = textutil::toUpperASCII(e.payload_sha256); },
       "payload",
       {"payload_sha256_mismatch"}},
      {"role of another agent", [](AgentEnvelope& e) { e.role = "GUARDIAN"; }, "payload",
       {"agent_role_mismatch:agente-smith"}},
      // An unknown agent gives no role finding; a blank output kind comes after both.
      {"unknown agent and blank kind",
       [](AgentEnvelope& e) {
         e.agent_id = "agente-nobody";
         e.output_kind = " \n";
       },
       "payload",
       {"unknown_agent:agente-nobody", "output_kind_empty"}},
      {"everything wrong",
       [](AgentEnvelope& e) {
         // The agent id stays known, so the role can mismatch. These four findings are the most
         // one envelope can collect, since the unknown-agent finding would take the place of the
         // role finding.
         e.schema = "x";
         e.role = "SCOUT";
         e.output_kind = "";
       },
       "other",
       {"envelope_schema_mismatch", "agent_role_mismatch:agente-smith", "payload_sha256_mismatch",
        "output_kind_empty"}},
      {"kind outside the agent's outputs is fine", [](AgentEnvelope& e) { e.output_kind = "Anything"; }, "payload",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentEnvelope e = BuildEnvelope("agente-smith", "TOOLSMITH", "PatchProposal", "payload");
    // The edit comes after the digest was taken, so changing a field other than the digest itself
    // leaves the payload check passing.
    c.edit(e);
    const ValidationReport r = ValidateEnvelope(e, c.payload, DefaultRegistry());
    EXPECT_EQ(r.findings, c.want);
    EXPECT_EQ(r.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

TEST(Review, VerdictTable) {
  struct Case {
    const char* name;
    Proposal proposal;
    const char* envelopeAgent;  // built for this agent with its own role
    bool otherBytes;            // the envelope built over other bytes
    std::string status;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"forbidden restart", smithRestart(), "agente-smith", false, "DENY", {"forbidden_action:restart_service"}},
      {"case counts", {"p", "agente-smith", {"RESTART_SERVICE", "tool_plan"}, ""}, "agente-smith", false,
       "ALLOW_RECOMMENDATION", {}},
      {"no actions", {"p", "agente-smith", {}, "just a note"}, "agente-smith", false, "ALLOW_RECOMMENDATION", {}},
      {"named twice", {"p", "agente-smith", {"bypass_mtls", "x", "bypass_mtls"}, ""}, "agente-smith", false, "DENY",
       {"forbidden_action:bypass_mtls", "forbidden_action:bypass_mtls"}},
      // The envelope's own findings come first, then the agent mismatch, then the actions.
      {"envelope of another agent", smithRestart(), "agente-guardian", false, "DENY",
       {"proposal_agent_mismatch", "forbidden_action:restart_service"}},
      {"other bytes and another agent", smithRestart(), "agente-guardian", true, "DENY",
       {"payload_sha256_mismatch", "proposal_agent_mismatch", "forbidden_action:restart_service"}},
  };
  const Registry reg = DefaultRegistry();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text "{}" is valid JSON but not the encoding of any proposal in the table, so only the
    // digest check notices it.
    const std::string bytes = c.otherBytes ? std::string("{}") : compact(c.proposal);
    // The role belongs to the envelope's own agent, so no role finding can mix with the proposal
    // mismatch. The lookup is used unchecked: an envelopeAgent added to the table has to be in the
    // default registry.
    const AgentEnvelope e = BuildEnvelope(c.envelopeAgent, reg.find(c.envelopeAgent)->role, "Proposal", bytes);
    const GuardianVerdict v = ReviewProposal(c.proposal, e, reg);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.findings, c.want);
    // The verdict names the envelope's agent, not the proposal's: agente-guardian in the cases
    // where agente-smith made the proposal.
    EXPECT_EQ(v.envelope_agent_id, c.envelopeAgent);
    EXPECT_EQ(v.proposal_id, c.proposal.proposal_id);
    const jsonx::Value j = v.toJSON();
    // Has to be an ASSERT, since the next line follows the pointer.
    ASSERT_NE(j.find("runtime_mutation_allowed"), nullptr);
    EXPECT_FALSE(j.find("runtime_mutation_allowed")->asBool());
    EXPECT_EQ(j.find("findings") != nullptr, !c.want.empty());
  }
}

TEST(Review, CompactProposalEncoding) {
  // Fixes the exact bytes that envelopes hash: an empty summary has no key at all, while an empty
  // action list keeps its key with null.
  EXPECT_EQ(compact(smithRestart()), R"({"proposal_id":"p-1","agent_id":"agente-smith","actions":["restart_service"]})");
  EXPECT_EQ(compact({"p", "a", {}, "<b>"}), R"({"proposal_id":"p","agent_id":"a","actions":null,"summary":"\u003cb\u003e"})");
}

TEST(Review, ProposalFileReads) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string agent;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"compact", R"({"proposal_id":"p","agent_id":"agente-smith","actions":["restart_service"]})", true,
       "agente-smith", {"restart_service"}},
      {"indented with newline", "{\n  \"proposal_id\": \"p\",\n  \"agent_id\": \"agente-smith\",\n  \"actions\": [\n"
                                "    \"restart_service\"\n  ]\n}\n",
       true, "agente-smith", {"restart_service"}},
      {"other case and unknown members", R"({"AGENT_ID":"agente-smith","Actions":["x"],"extra":1})", true,
       "agente-smith", {"x"}},
      {"exact name wins over a folded one, later wins",
       R"({"agent_id":"agente-smith","AGENT_ID":"agente-mp","agent_id":"agente-base"})", true, "agente-base", {}},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, "", {}},
      {"trailing text", R"({"agent_id":"a"} {})", false, "", {}},
      {"not an object", R"(["agent_id"])", false, "", {}},
      {"wrong type", R"({"actions":"restart_service"})", false, "", {}},
      {"empty file", "", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proposal p;
    // Every case writes to the same file name, so each one replaces the text of the one before.
    const platform::Error e = readProposalFile(dir.write("p.json", c.text), p);
    EXPECT_EQ(!e, c.ok) << e.text();
    // What a failed read leaves in the proposal is not part of the contract tested here, so its
    // fields are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(p.agent_id, c.agent);
    EXPECT_EQ(p.actions, c.actions);
  }
  Proposal p;
  // A path that names no regular file must give an error and not an empty proposal.
  EXPECT_TRUE(readProposalFile("", p));
  EXPECT_TRUE(readProposalFile(dir.path(), p));  // a directory
}

TEST(Review, TextOutsideUTF8ReadsAsReplacement) {
  testsupport::TempDir dir;
  Proposal p;
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and "b" is one.
  ASSERT_FALSE(readProposalFile(dir.write("p.json", "{\"proposal_id\":\"a\xff" "b\",\"agent_id\":\"agente-smith\"}"), p));
  EXPECT_EQ(p.proposal_id, "a\xEF\xBF\xBD" "b");
  GuardianVerdict v;
  // The replacement happens during the read, before the envelope is built, so both encodings see
  // the same repaired text and the digests agree.
  ASSERT_FALSE(reviewProposalFile(dir.at("p.json"), v));
  EXPECT_EQ(v.status, "ALLOW_RECOMMENDATION");
  // C3 A9 is a complete two-byte character and stays; the last C3 lacks its second byte and
  // becomes EF BF BD, which is U+FFFD.
  EXPECT_EQ(validUTF8Text("ok \xC3\xA9 \xC3"), "ok \xC3\xA9 \xEF\xBF\xBD");
}

TEST(Review, FileReviewBuildsItsOwnEnvelope) {
  testsupport::TempDir dir;
  GuardianVerdict v;
  ASSERT_FALSE(reviewProposalFile(
      dir.write("p.json", R"({"proposal_id":"q","agent_id":"agente-guardian","actions":["admit_node","sign_certificate"]})"),
      v));
  // The envelope matches its own proposal, so only the actions decide.
  EXPECT_EQ(v.status, "DENY");
  // The findings follow the order of the actions in the file.
  EXPECT_EQ(v.findings, (std::vector<std::string>{"forbidden_action:admit_node", "forbidden_action:sign_certificate"}));
  // Ids are matched by exact case, so the upper-case form of a known id is unknown. This is a
  // plain error, not a DENY verdict.
  const platform::Error e = reviewProposalFile(dir.write("u.json", R"({"agent_id":"AGENTE-SMITH"})"), v);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "unknown agent AGENTE-SMITH");
}

}  // namespace
}  // namespace agentmesh

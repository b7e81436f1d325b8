/*
 * Wraps agent output in envelopes and judges proposals against them. The payload digest ties the
 * two together: BuildEnvelope hashes the bytes it is given, and ReviewProposal encodes the
 * proposal again so that ValidateEnvelope can compare, which works only if both sides use the same
 * compact encoding. reviewProposalFile runs the whole path of reading, agent lookup, encoding,
 * building and review. Input that cannot be read or assigned to an agent ends in an Error, while a
 * reviewed proposal ends in a verdict.
 */
#include "internal/agentmesh/review.h"

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

// These bytes are what an envelope's digest covers: a change to the key order, to the null for no
// actions or to the omitted summary breaks the match with envelopes built earlier.
jsonx::Value Proposal::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("proposal_id", proposal_id);
  v.add("agent_id", agent_id);
  v.add("actions", jsonx::Value::stringsOrNull(actions));
  if (!summary.empty()) v.add("summary", summary);
  return v;
}

jsonx::Value GuardianVerdict::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("envelope_agent_id", envelope_agent_id);
  v.add("proposal_id", proposal_id);
  v.add("runtime_mutation_allowed", runtime_mutation_allowed);
  addFindings(v, findings);
  return v;
}

AgentEnvelope BuildEnvelope(std::string agentID, std::string role, std::string outputKind, std::string_view payload) {
  AgentEnvelope e;
  e.schema = kEnvelopeSchema;
  e.agent_id = std::move(agentID);
  e.role = std::move(role);
  e.contract_version = kContractVersion;
  e.output_kind = std::move(outputKind);
  e.payload_sha256 = platform::sha256Hex(payload);
  e.created_at_utc = timeutil::formatRFC3339UTC(timeutil::now());
  return e;
}

ValidationReport ValidateEnvelope(const AgentEnvelope& env, std::string_view payload, const Registry& registry) {
  std::vector<std::string> findings;
  if (env.schema != kEnvelopeSchema) findings.push_back("envelope_schema_mismatch");
  // A role can be compared only with a known definition, so an envelope gets either the
  // unknown-agent or the role finding, not both.
  if (const AgentDefinition* a = registry.find(env.agent_id)) {
    if (a->role != env.role) findings.push_back("agent_role_mismatch:" + env.agent_id);
  } else {
    findings.push_back("unknown_agent:" + env.agent_id);
  }
  if (platform::sha256Hex(payload) != env.payload_sha256) findings.push_back("payload_sha256_mismatch");
  if (textutil::trimSpace(env.output_kind).empty()) findings.push_back("output_kind_empty");
  return ValidationReport::of(std::move(findings));
}

GuardianVerdict ReviewProposal(const Proposal& p, const AgentEnvelope& env, const Registry& registry) {
  GuardianVerdict v;
  v.envelope_agent_id = env.agent_id;
  v.proposal_id = p.proposal_id;
  std::string payload;
  // An Error tests true on failure. Without the bytes no digest can be compared, so the review
  // denies at once with this single finding.
  if (compactJSON(p.toJSON(), payload)) {
    v.status = kDeny;
    v.findings = {"proposal_marshal_failed"};
    return v;
  }
  v.findings = ValidateEnvelope(env, payload, registry).findings;
  if (p.agent_id != env.agent_id) v.findings.push_back("proposal_agent_mismatch");
  const auto& forbidden = DefaultForbiddenActions();
  // Walks the proposal's actions, so findings follow their order and an action named twice is
  // reported twice.
  for (const auto& action : p.actions)
    if (std::find(forbidden.begin(), forbidden.end(), action) != forbidden.end())
      v.findings.push_back("forbidden_action:" + action);
  v.status = v.findings.empty() ? kAllowRecommendation : kDeny;
  return v;
}

std::string validUTF8Text(std::string_view s) {
  if (textutil::validUTF8(s)) return std::string(s);
  std::string out;
  // A replaced byte grows from one to three, so the 8 spare bytes cover four replacements before
  // the string has to grow.
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    char32_t r = textutil::decodeRune(s, i, n);
    textutil::appendRune(out, r);
    i += n;
  }
  return out;
}

Error readProposalFile(std::string_view path, Proposal& out) {
  // Cleared first, so that members absent from the file end up empty instead of keeping the
  // caller's old values.
  out = Proposal{};
  std::string text;
  if (Error e = platform::readRegularFile(path, text, jsonx::kMaxDocumentBytes)) return e;
  jsonx::RecordReader reader("agentmesh.Proposal");
  reader.field("proposal_id", &out.proposal_id)
      .field("agent_id", &out.agent_id)
      .field("actions", &out.actions)
      .field("summary", &out.summary);
  return reader.readText(text);
}

Error reviewProposalFile(std::string_view path, GuardianVerdict& out) {
  Proposal p;
  if (Error e = readProposalFile(path, p)) return e;
  const Registry registry = DefaultRegistry();
  const AgentDefinition* agent = registry.find(p.agent_id);
  // The envelope needs the role from the registry entry, so an unknown agent stops here. On this
  // and the other errors, out keeps what it held before.
  if (!agent) return Error::make("unknown agent " + p.agent_id);
  std::string payload;
  if (Error e = compactJSON(p.toJSON(), payload)) return e;
  const AgentEnvelope env = BuildEnvelope(p.agent_id, agent->role, "Proposal", payload);
  out = ReviewProposal(p, env, registry);
  return {};
}

}  // namespace agentmesh

// Envelopes and the guardian review. An agent's output travels in an envelope naming the
// agent, its role, the output kind and the digest of the payload; the guardian review checks
// a proposal against its envelope and the registry and denies any proposal that asks for a
// forbidden action. A verdict only judges: it never permits anything to run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"

namespace agentmesh {

inline constexpr const char* kEnvelopeSchema = "tavrin.agent.envelope.v1";
inline constexpr const char* kContractVersion = "0.1.0";
inline constexpr const char* kAllowRecommendation = "ALLOW_RECOMMENDATION";
inline constexpr const char* kDeny = "DENY";

// Lives only in memory between building and review; it has no JSON form.
struct AgentEnvelope {
  std::string schema;
  std::string agent_id;
  std::string role;
  std::string contract_version;
  std::string output_kind;
  std::string payload_sha256;
  std::string created_at_utc;
};

struct Proposal {
  std::string proposal_id;
  std::string agent_id;
  std::vector<std::string> actions;
  std::string summary;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
};

struct GuardianVerdict {
  std::string status;  // kAllowRecommendation or kDeny
  std::string envelope_agent_id;
  std::string proposal_id;
  // False in every verdict the review gives; a validator of a record holding verdicts still
  // checks it, since such a record may come from elsewhere.
  bool runtime_mutation_allowed = false;
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

// A new envelope over the payload bytes, stamped with the clock in UTC.
AgentEnvelope BuildEnvelope(std::string agentID, std::string role, std::string outputKind, std::string_view payload);

ValidationReport ValidateEnvelope(const AgentEnvelope& env, std::string_view payload, const Registry& registry);

// Checks the proposal against the envelope (over the proposal's compact encoding) and the
// registry; any finding denies.
GuardianVerdict ReviewProposal(const Proposal& p, const AgentEnvelope& env, const Registry& registry);

// Reads a proposal file: the bytes as they are (a byte-order mark fails the decode), one JSON
// object whose members fill the fields by name, exactly or else without regard to case; a
// later member wins, other members are ignored, text after the object is an error. Text that
// is not UTF-8 reads as U+FFFD.
Error readProposalFile(std::string_view path, Proposal& out);

// The review of a proposal file against the default registry, with an envelope built for
// the proposal's own agent and role over its own compact encoding. Fails for an unreadable
// file, a decode error or an agent that the registry does not know.
Error reviewProposalFile(std::string_view path, GuardianVerdict& out);

// Text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string validUTF8Text(std::string_view s);

}  // namespace agentmesh

// The agent registry: twenty named agents that may only recommend, the twelve actions none
// of them may ever be granted, the registry's validation and digest, the validation report
// every agent-mesh validator returns, and the JSON value hash the mesh uses for its digests.
// Everything here is built from constants on every call; nothing is read, cached or written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace agentmesh {

using Error = platform::Error;

inline constexpr const char* kRegistrySchema = "tavrin.agent.registry.v1";

struct AgentDefinition {
  std::string agent_id;
  std::string role;
  std::string title;
  std::vector<std::string> outputs;
  bool recommendation_only = false;
  std::vector<std::string> forbidden_actions;

  jsonx::Value toJSON() const;  // the six keys, in this order; an empty list as null
  std::string String() const;   // "<agent_id> <role>"
};

struct Registry {
  std::string schema;
  std::vector<AgentDefinition> agents;

  jsonx::Value toJSON() const;
  // The agent with exactly this id, or nullptr.
  const AgentDefinition* find(std::string_view agentID) const;
};

// The result of every agent-mesh validator: "PASS" without findings, otherwise "FAIL".
// Its JSON form leaves findings out when there is none (the stage gates' records write null
// instead; the two shapes are kept apart on purpose).
struct ValidationReport {
  std::string status;
  std::vector<std::string> findings;

  static ValidationReport of(std::vector<std::string> findings);
  bool pass() const { return status == "PASS"; }
  jsonx::Value toJSON() const;
};

// The twelve forbidden actions, in their fixed order. The list never changes after start.
const std::vector<std::string>& DefaultForbiddenActions();

// A new registry: the schema and the twenty agents in table order, each with lists of its
// own, so a caller may change the result freely.
Registry DefaultRegistry();

// The twenty agent ids in ascending byte order.
std::vector<std::string> requiredAgentIDs();

ValidationReport ValidateRegistry(const Registry& r);

// The compact encoding behind every digest and proposal payload: no white space, no final
// newline, "<", ">" and "&" escaped; text that is not UTF-8 is written as U+FFFD.
Error compactJSON(const jsonx::Value& v, std::string& out);

// The SHA-256 of a value's compact encoding in 64 lower-case hex digits, or "" when the
// value has no JSON form.
std::string digestAny(const jsonx::Value& v);
std::string DigestRegistry(const Registry& r);

// Adds findings to a record under "findings" only when there is any.
void addFindings(jsonx::Value& record, const std::vector<std::string>& findings);

// Adds "missing_primary_agent:<id>" for every required id the list lacks, in the order of the
// required ids; entries of the list beyond them are not looked at.
void checkPrimaryAgents(const std::vector<std::string>& present, std::span<const char* const> required,
                        std::vector<std::string>& findings);

// The records as a JSON list, each written by its own toJSON(), or null when there is none.
template <class T>
jsonx::Value listOrNull(const std::vector<T>& items) {
  return items.empty() ? jsonx::Value() : jsonx::listOf(items);
}

}  // namespace agentmesh

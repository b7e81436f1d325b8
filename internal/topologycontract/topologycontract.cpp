/*
 * Converts topology manifests between records, JSON text and a SHA-256 digest, and checks them
 * against a fixed set of rules. Reading tries JSON first and then a flat form, which supplies just
 * a runtime SHA for a manifest rebuilt from the static node table. nodeMembers gives the JSON form
 * and the digest one shared member order, so the two cannot drift apart. DigestManifest changes
 * its argument while it works: it sorts lists and takes the node list out for a moment, so nothing
 * else may use that manifest during the call.
 */
#include "internal/topologycontract/topologycontract.h"

#include <algorithm>
#include <set>

#include "internal/jsonx/reader.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace topologycontract {

namespace {

// Keeps an absent list (null) apart from an empty one ([]), so two nodes that differ only in this
// give different digests.
jsonx::Value optionalList(const OptionalList& list) { return list ? jsonx::Value::strings(*list) : jsonx::Value(); }

bool hasRole(const Node& n, std::string_view role) {
  return n.roles && std::find(n.roles->begin(), n.roles->end(), role) != n.roles->end();
}

// Role names are compared whole, with no prefix matching. A new relay role must be added to this
// list, or the relay rules in ValidateManifest will not apply to it.
bool hasRelayRole(const Node& n) {
  for (const char* r : {"relay", "relay_control", "relay_media", "relay_forward_only"})
    if (hasRole(n, r)) return true;
  return false;
}

// Validation treats absent and empty lists alike, although their JSON differs.
bool emptyList(const OptionalList& list) { return !list || list->empty(); }

// Ties each JSON key to a field of n. The keys must stay the same as those in nodeMembers, or a
// written manifest would not read back into the same fields.
void bindNode(jsonx::RecordReader& r, Node& n) {
  r.field("node_id", &n.node_id)
      .field("cell_id", &n.cell_id)
      .field("roles", &n.roles)
      .field("capabilities", &n.capabilities)
      .field("peers", &n.peers)
      .field("runtime_sha", &n.runtime_sha)
      .field("source_allowed", &n.source_allowed)
      .field("forward_only", &n.forward_only)
      .field("control_authority", &n.control_authority)
      .field("payload_mutation", &n.payload_mutation)
      .field("direct_apply_allowed", &n.direct_apply_allowed);
}

// The reader is bound to the addresses of m's fields, so m must stay alive and in place until the
// reader has run.
jsonx::RecordReader manifestReader(Manifest& m) {
  jsonx::RecordReader r("topologycontract.Manifest");
  r.field("manifest_version", &m.manifest_version)
      .field("federation_id", &m.federation_id)
      .field("trust_domain", &m.trust_domain)
      .field("region_id", &m.region_id)
      .field("topology_gate", &m.topology_gate)
      .field("runtime_sha", &m.runtime_sha)
      .field("public_exposure_approved", &m.public_exposure_approved)
      .field("bridge_control_approved", &m.bridge_control_approved)
      .field("ai_direct_apply_approved", &m.ai_direct_apply_approved)
      .records("nodes", "[]topologycontract.Node", "topologycontract.Node", &m.nodes, bindNode);
  return r;
}

struct BuiltinNode {
  const char* id;
  const char* cell;
  std::vector<std::string> roles;
  std::vector<std::string> capabilities;
};

// Row order matters: gate 5 takes the first five rows and gate 10 takes all ten. The table is
// built once, on first use. Editing a row's text or lists changes the digest of each built-in
// manifest that includes it.
const std::vector<BuiltinNode>& builtinNodes() {
  static const std::vector<BuiltinNode> nodes = {
      {"node-001", "cell:core-control", {"policy_seed", "registry_seed_primary", "topology_digest"},
       {"policy.seed.v1", "registry.seed.v1", "topology.digest.v1"}},
      {"node-002", "cell:core-control", {"audit_metrics", "observer"}, {"audit.metrics.v1", "observe.v1"}},
      {"node-003", "cell:home-lab", {"bridge_host", "cell_worker"}, {"bridge.host.readonly.v1", "cell.worker.v1"}},
      {"node-004", "cell:remote-lab", {"bridge_host", "cell_worker"}, {"bridge.host.readonly.v1", "cell.worker.v1"}},
      {"node-005", "cell:edge-routing", {"gateway", "relay", "relay_forward_only"},
       {"gateway.policy-bound.v1", "relay.forward-only.v1"}},
      {"node-006", "cell:fleet-expansion", {"fleet_member", "runtime_peer"}, {"fleet.member.v1", "runtime.peer.v1"}},
      {"node-007", "cell:fleet-expansion", {"fleet_member", "runtime_peer"}, {"fleet.member.v1", "runtime.peer.v1"}},
      {"node-008", "cell:fleet-expansion", {"fleet_member", "runtime_peer"}, {"fleet.member.v1", "runtime.peer.v1"}},
      {"node-009", "cell:recovery", {"recovery_spare", "runtime_peer"}, {"recovery.spare.v1", "runtime.peer.v1"}},
      {"node-010", "cell:ai-observation", {"ai_orchestrator_proxy", "recommendation_only"},
       {"ai.recommend.v1", "topology.observe.v1"}},
  };
  return nodes;
}

}  // namespace

jsonx::Value ValidationReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  // No findings is written as null rather than an empty list.
  if (findings.empty()) {
    v.add("findings", jsonx::Value());
  } else {
    jsonx::Value list = jsonx::Value::array();
    for (const auto& f : findings) {
      jsonx::Value item = jsonx::Value::object();
      item.add("code", f.code);
      // The key is omitted for findings about the whole manifest and for a node that has no
      // identifier to report.
      if (!f.node_id.empty()) item.add("node_id", f.node_id);
      item.add("message", f.message);
      list.push(std::move(item));
    }
    v.add("findings", std::move(list));
  }
  return v;
}

namespace {

// A node's members in the order written, each given to put(key, member): one list for the
// record and for the canonical text hashed straight from the node.
template <typename Put>
void nodeMembers(const Node& n, Put&& put) {
  // These keys and their order are part of the hashed text. Renaming, moving or adding a member
  // changes the digest of every manifest that has nodes.
  put("node_id", n.node_id);
  put("cell_id", n.cell_id);
  put("roles", n.roles);
  put("capabilities", n.capabilities);
  put("peers", n.peers);
  put("runtime_sha", n.runtime_sha);
  put("source_allowed", n.source_allowed);
  put("forward_only", n.forward_only);
  put("control_authority", n.control_authority);
  put("payload_mutation", n.payload_mutation);
  put("direct_apply_allowed", n.direct_apply_allowed);
}

// These overloads let the generic lambda in nodeJSON pass strings, flags and optional lists
// through one call.
jsonx::Value member(const std::string& s) { return s; }
jsonx::Value member(bool b) { return b; }
jsonx::Value member(const OptionalList& list) { return optionalList(list); }

}  // namespace

jsonx::Value nodeJSON(const Node& n) {
  jsonx::Value v = jsonx::Value::object();
  nodeMembers(n, [&v](const char* key, const auto& m) { v.add(key, member(m)); });
  return v;
}

jsonx::Value manifestJSON(const Manifest& m) {
  jsonx::Value v = jsonx::Value::object();
  v.add("manifest_version", m.manifest_version);
  v.add("federation_id", m.federation_id);
  v.add("trust_domain", m.trust_domain);
  v.add("region_id", m.region_id);
  v.add("topology_gate", m.topology_gate);
  v.add("runtime_sha", m.runtime_sha);
  v.add("public_exposure_approved", m.public_exposure_approved);
  v.add("bridge_control_approved", m.bridge_control_approved);
  v.add("ai_direct_apply_approved", m.ai_direct_apply_approved);
  // nodes must stay the last member: DigestManifest encodes the manifest without its nodes and
  // cuts the closing "null}" off the end of the text.
  if (m.nodes) {
    jsonx::Value list = jsonx::Value::array();
    for (const auto& n : *m.nodes) list.push(nodeJSON(n));
    v.add("nodes", std::move(list));
  } else {
    v.add("nodes", jsonx::Value());
  }
  return v;
}

Manifest builtinManifest(std::string_view gate, const std::string& runtimeSHA) {
  Manifest m;
  m.manifest_version = kManifestVersion;
  m.federation_id = "fed:dunmere:lab";
  m.trust_domain = "td:dunmere:lab";
  m.region_id = "region:lab-south-1";
  m.topology_gate = std::string(gate);
  m.runtime_sha = runtimeSHA;
  // Any word but "gate10" gets five nodes, so callers have to reject unknown words themselves.
  const std::size_t count = gate == "gate10" ? 10 : 5;
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < count; ++i) {
    const BuiltinNode& b = builtinNodes()[i];
    Node n;
    n.node_id = b.id;
    n.cell_id = b.cell;
    n.roles = b.roles;
    n.capabilities = b.capabilities;
    // The optional must hold a list before the loop below can append to it.
    n.peers = std::vector<std::string>{};
    // Links the node to every other node of the same gate, but not to itself: with five nodes,
    // node-001 gets node-002 to node-005.
    for (std::size_t j = 0; j < count; ++j)
      if (j != i) n.peers->push_back(builtinNodes()[j].id);
    n.runtime_sha = runtimeSHA;
    // node-005 is the node with the relay roles in the table. The flag is tied to its identifier,
    // so moving those roles to another row means changing this line too.
    n.forward_only = n.node_id == "node-005";
    nodes.push_back(std::move(n));
  }
  m.nodes = std::move(nodes);
  return m;
}

// Collects every finding instead of stopping at the first: node findings in manifest order, then
// those about the whole manifest. One finding is enough for "FAIL".
ValidationReport ValidateManifest(const Manifest& m) {
  ValidationReport r;
  auto add = [&r](const char* code, const std::string& node, const char* message) {
    r.findings.push_back({code, node, message});
  };
  std::set<std::string> seen;
  if (m.nodes) {
    for (const auto& n : *m.nodes) {
      // Later findings name the node by its identifier, so a node without one gets this single
      // finding and skips the other checks.
      if (n.node_id.empty()) {
        add("missing_node_id", "", "node_id is required");
        continue;
      }
      const std::string& id = n.node_id;
      // insert reports false for an identifier already seen, so the second and each later node
      // with it is flagged, not the first. The remaining checks still run on the duplicate.
      if (!seen.insert(id).second) add("duplicate_node_id", id, "duplicate node_id");
      if (n.cell_id.empty()) add("missing_cell_id", id, "cell_id is required");
      if (emptyList(n.roles)) add("missing_role", id, "at least one role is required");
      if (emptyList(n.capabilities)) add("missing_capability", id, "at least one capability is required");
      if (n.runtime_sha.empty()) add("missing_runtime_sha", id, "runtime SHA is required");
      // Either seed role permits source. node-002, with the roles audit_metrics and observer,
      // would get this finding if source_allowed were set.
      if (n.source_allowed && !hasRole(n, "registry_seed_primary") && !hasRole(n, "policy_seed"))
        add("runtime_source_forbidden", id, "runtime-only nodes must not allow source");
      const bool relay = hasRelayRole(n);
      if (relay && n.control_authority)
        add("relay_control_authority_forbidden", id, "relay control authority is forbidden");
      if (relay && n.payload_mutation)
        add("relay_payload_mutation_forbidden", id, "relay payload mutation is forbidden");
      if (hasRole(n, "ai_orchestrator_proxy") && n.direct_apply_allowed)
        add("ai_direct_apply_forbidden", id, "AI direct apply is forbidden");
    }
  }
  if (m.public_exposure_approved)
    add("public_exposure_forbidden", "", "Era22 foundation does not approve public exposure");
  if (m.bridge_control_approved)
    add("bridge_control_forbidden", "", "Era22 foundation does not approve bridge control mode");
  // The code is the same as for a node's own finding above; the empty node_id tells the two apart.
  if (m.ai_direct_apply_approved)
    add("ai_direct_apply_forbidden", "", "Era22 foundation does not approve AI direct apply");
  r.status = r.findings.empty() ? "PASS" : "FAIL";
  return r;
}

// Two manifests that differ just in the order of uniquely named nodes, or within a node's lists,
// get the same digest, since both are sorted before hashing.
std::string DigestManifest(Manifest& m) {
  // Sorting pointers leaves the caller's node list in its own order.
  std::vector<Node*> order;
  if (m.nodes)
    for (auto& n : *m.nodes) {
      for (OptionalList* list : {&n.roles, &n.capabilities, &n.peers})
        if (*list) std::sort((*list)->begin(), (*list)->end());
      order.push_back(&n);
    }
  // Nodes sharing an identifier keep their manifest order (such a manifest fails validation).
  std::stable_sort(order.begin(), order.end(), [](const Node* a, const Node* b) { return a->node_id < b->node_id; });
  // The canonical form, compact: the manifest's fields with "nodes" null, then, when there
  // are nodes, the list in that order in place of the null, written straight from the nodes
  // and hashed a block at a time.
  const jsonx::EncodeOptions compact{true, "", false};
  // Moving the vector hands over its storage without relocating the nodes, so the pointers in
  // order stay valid here and after the list is moved back.
  std::optional<std::vector<Node>> nodes = std::move(m.nodes);
  // A moved-from optional still counts as holding a value, so without the reset manifestJSON would
  // write a list and the text would not end in "null}".
  m.nodes.reset();
  std::string text = jsonx::encodeOrDie(manifestJSON(m), compact);
  m.nodes = std::move(nodes);
  platform::Sha256 hash;
  // An absent node list and an empty one both reach this point as "nodes":null, so they have the
  // same digest.
  if (order.empty()) {
    hash.update(text);
    return hash.hexDigest();
  }
  const std::string_view nullNodes = "null}";
  // Removes five characters, leaving the text ending in "nodes": and ready for the list.
  text.resize(text.size() - nullNodes.size());
  constexpr std::size_t kBlock = 64 * 1024;
  // The writer appends to text itself, so the separators added by hand and the node objects land
  // in one buffer in the right order.
  jsonx::CompactWriter w(text);
  // The first node is preceded by '[' and each later one by ',', giving [{...},{...} before the
  // closing brackets are added.
  char open = '[';
  for (const Node* n : order) {
    text += open;
    open = ',';
    w.beginObject();
    nodeMembers(*n, [&w](const char* key, const auto& m) { w.add(key, m); });
    w.endObject();
    // SHA-256 can be fed in pieces without changing the result, so the flush point does not affect
    // the digest; it keeps the whole node list from being held as text. The check runs after a
    // complete node, so a block can exceed 64 KiB.
    if (text.size() >= kBlock) {
      hash.update(text);
      text.clear();
    }
  }
  text += "]}";
  hash.update(text);
  return hash.hexDigest();
}

// Not a general YAML parser: lines are trimmed, so indentation means nothing, and list items,
// comments and lines without a colon are skipped. If a key occurs twice, the later value wins. out
// is written only once all checks have passed.
Error readGate5YAMLManifest(std::string_view text, Manifest& out) {
  std::string version, gate, runtimeSHA;
  bool haveSHA = false;
  for (const std::string& raw : textutil::split(text, "\n")) {
    const std::string line = textutil::trim(raw);
    if (line.empty() || textutil::hasPrefix(line, "#") || textutil::hasPrefix(line, "- ")) continue;
    // Splits at the first colon, so a value may itself contain colons.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = textutil::trim(std::string_view(line).substr(0, colon));
    std::string value = textutil::trim(std::string_view(line).substr(colon + 1));
    const std::size_t first = value.find_first_not_of('"');
    // Strips double quotes from both ends: for "gate5" in quotes, first is 1 and the last match is
    // 5, so 5 - 1 + 1 = 5 characters remain. A value that is empty or all quotes has no match and
    // becomes empty; substr would throw on that position.
    value = first == std::string::npos ? std::string() : value.substr(first, value.find_last_not_of('"') - first + 1);
    if (key == "manifest_version") version = value;
    if (key == "topology_gate") gate = value;
    if (key == "runtime_sha") {
      runtimeSHA = value;
      haveSHA = true;
    }
  }
  if (version != kManifestVersion || gate != "gate5") return Error::make("unsupported topology manifest format");
  // Trimmed again because blanks inside the quotes come to light only after the quotes are gone.
  const std::string sha = haveSHA ? textutil::trim(runtimeSHA) : std::string();
  if (sha.empty()) return Error::make("gate5 yaml runtime_sha is required");
  // Everything but the SHA comes from the built-in table; node details in the text have no effect.
  out = builtinManifest("gate5", sha);
  return {};
}

Error readTopologyManifest(std::string_view path, Manifest& out) {
  if (textutil::trimSpace(path).empty()) return Error::make("topology manifest input is required");
  std::string bytes;
  // The read is limited to the largest document size the JSON reader defines.
  if (Error e = platform::readRegularFile(path, bytes, jsonx::kMaxDocumentBytes)) return e;
  // Decoding goes into a local record, so a half-filled manifest from a failed attempt never
  // reaches out.
  Manifest m;
  if (!manifestReader(m).readText(bytes)) {
    out = std::move(m);
    return {};
  }
  // The JSON error is dropped, so input that fits neither form is reported with the flat reader's
  // message.
  return readGate5YAMLManifest(bytes, out);
}

}  // namespace topologycontract

// The gate simulations built from the built-in manifests, and the gate evidence directory.
#include <algorithm>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/textutil/textutil.h"
#include "internal/topologycontract/topologycontract.h"
#include "internal/platform/paths.h"

namespace topologycontract {

namespace {

// Builds one simulation without touching any node: the manifest comes from the built-in table, and
// everything else is computed from it. Each node contributes one registry entry and one peer entry
// per peer, so gate 5 gives 5 x 4 = 20 peer entries and gate 10 gives 10 x 9 = 90. The same gate
// and runtime SHA give the same result.
Gate5Simulation buildSimulation(std::string_view gate, const std::string& runtimeSHA) {
  Gate5Simulation sim;
  sim.manifest = builtinManifest(gate, runtimeSHA);
  // This has to run before the loop below: DigestManifest also sorts each node's capabilities and
  // peers in place, and the loop copies those lists, so registry and peer order match what was
  // hashed.
  sim.topology_digest = DigestManifest(sim.manifest);
  // The dereference relies on builtinManifest setting a node list for both gates.
  for (const auto& n : *sim.manifest.nodes) {
    // An absent capability list becomes an empty one here, so the node still gets its registry
    // entry.
    sim.capability_registry.emplace_back(n.node_id, n.capabilities.value_or(std::vector<std::string>{}));
    if (n.peers)
      for (const auto& peer : *n.peers) sim.peer_fsm.push_back({n.node_id, peer, "SIMULATED_ONLINE"});
  }
  // A failed validation is recorded in the status and is not an error. An empty runtime SHA, for
  // instance, gives a missing_runtime_sha finding for every node and so "FAIL", yet the simulation
  // is still returned in full.
  sim.status = ValidateManifest(sim.manifest).status == "PASS" ? "PASS" : "FAIL";
  const std::string scope = sim.manifest.topology_gate.empty() ? "unknown" : sim.manifest.topology_gate;
  AIRecommendation rec;
  // For gate 5 this gives "era22-gate5-observe-001". The mutation flags are not set here and keep
  // their defaults from the record: would_mutate false, mutation_blocked_by_default true.
  rec.recommendation_id = "era22-" + scope + "-observe-001";
  rec.scope = scope;
  rec.topology_digest = sim.topology_digest;
  rec.metrics_snapshot_hash = sim.topology_digest;
  rec.evidence_hash = sim.topology_digest;
  rec.required_approval = "operator_approval_required_for_any_apply";
  rec.created_at = "2026-06-09T00:00:00Z";  // a fixed time: the simulation reads no clock
  sim.ai_recommendation_journal.push_back(std::move(rec));
  return sim;
}

// Writes the evidence files ahead into an output directory, then seals them together with their
// checksum list. Any failure returns at once and leaves out unchanged, because out is assigned
// after the seal has succeeded.
Error writeGateEvidence(std::string_view outputDir, const char* reportName, const std::string& report,
                        const Gate5Simulation& sim, EvidenceBundle& out) {
  // A path of nothing but white space is refused before a directory is made.
  if (textutil::trimSpace(outputDir).empty()) return Error::make("output directory is required");
  evidencekit::OutputDir dir;
  if (Error e = dir.make(outputDir, "run")) return e;
  struct File {
    std::string name;
    std::string text;       // a text file's content
    const jsonx::Value* json;  // or a JSON evidence file's record
  };
  // The file table below holds pointers to these three values, so they must stay alive until the
  // write loop has finished.
  const jsonx::Value manifest = manifestJSON(sim.manifest);
  const jsonx::Value registry = sim.capabilityRegistryJSON();
  const jsonx::Value peers = sim.peerFSMJSON();
  std::vector<File> files = {
      {reportName, report, nullptr},
      {"TOPOLOGY_MANIFEST.json", "", &manifest},
      {"TOPOLOGY_DIGEST.txt", sim.topology_digest + "\n", nullptr},
      {"CAPABILITY_REGISTRY.json", "", &registry},
      {"PEER_FSM_SIMULATION.json", "", &peers},
      {"AI_RECOMMENDATION_JOURNAL.jsonl", renderJournalJSONL(sim.ai_recommendation_journal), nullptr},
  };
  // Sorting by name puts the gate's report in its place whatever its name is, and gives both
  // bundle.files and the checksum list a fixed order.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  EvidenceBundle bundle;
  bundle.status = sim.status;
  bundle.output_dir = std::string(outputDir);
  bundle.sha256sums = evidencekit::kSumsName;
  std::vector<std::string> listed;
  for (const auto& f : files) {
    // A row with a record goes through the JSON writer and its empty text is ignored; the other
    // rows are written as plain text with mode 0644.
    if (Error e = f.json ? dir.writeAheadJSON(f.name, *f.json) : dir.writeAhead(f.name, f.text, 0644)) return e;
    bundle.files.push_back(f.name);
    listed.push_back(f.name);
  }
  // Both names go in before the bundle is encoded, so the written bundle manifest names itself and
  // the checksum file too: 6 + 2 = 8 entries.
  bundle.files.push_back("EVIDENCE_BUNDLE_MANIFEST.json");
  bundle.files.push_back(evidencekit::kSumsName);
  // The encoding of this record cannot fail; should the writer ever report a failure, it is
  // returned like any write error rather than ending the program.
  if (Error e = dir.writeAheadJSON("EVIDENCE_BUNDLE_MANIFEST.json", bundle.toJSON())) return e;
  // The checksum list covers seven files: the six above and the bundle manifest. The checksum file
  // is left out because it cannot contain its own hash.
  listed.push_back("EVIDENCE_BUNDLE_MANIFEST.json");
  // This captures listed by reference, so the list must be complete before the seal below is given
  // the callback.
  const auto sumsOf = [&](const platform::Dir& at, const std::vector<evidencekit::TreeFile>& ahead, std::string& text) {
    return evidencekit::listedSumsAhead(at, listed, ahead, text);
  };
  if (Error e = dir.sealAheadAs(sumsOf)) return e;
  out = std::move(bundle);
  return {};
}

}  // namespace

jsonx::Value AIRecommendation::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("recommendation_id", recommendation_id);
  v.add("scope", scope);
  v.add("topology_digest", topology_digest);
  v.add("metrics_snapshot_hash", metrics_snapshot_hash);
  v.add("evidence_hash", evidence_hash);
  v.add("would_mutate", would_mutate);
  v.add("mutation_blocked_by_default", mutation_blocked_by_default);
  v.add("required_approval", required_approval);
  v.add("created_at", created_at);
  return v;
}

// Uses a map value rather than an object value, so the keys come out in byte order and not in the
// node order of the vector.
jsonx::Value Gate5Simulation::capabilityRegistryJSON() const {
  jsonx::Value v = jsonx::Value::map();
  for (const auto& [id, caps] : capability_registry) v.set(id, jsonx::Value::strings(caps));
  return v;
}

// With no entries this returns null, not an empty list.
jsonx::Value Gate5Simulation::peerFSMJSON() const {
  if (peer_fsm.empty()) return jsonx::Value();
  jsonx::Value list = jsonx::Value::array();
  for (const auto& p : peer_fsm) {
    jsonx::Value e = jsonx::Value::object();
    e.add("from_node_id", p.from_node_id);
    e.add("to_node_id", p.to_node_id);
    e.add("state", p.state);
    list.push(std::move(e));
  }
  return list;
}

jsonx::Value Gate5Simulation::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("manifest", manifestJSON(manifest));
  v.add("topology_digest", topology_digest);
  v.add("capability_registry", capabilityRegistryJSON());
  v.add("peer_fsm", peerFSMJSON());
  // Unlike peer_fsm, an empty journal is written as [] because the array is created before the
  // loop.
  jsonx::Value journal = jsonx::Value::array();
  for (const auto& r : ai_recommendation_journal) journal.push(r.toJSON());
  v.add("ai_recommendation_journal", std::move(journal));
  v.add("source_copied_to_runtime_nodes", source_copied_to_runtime_nodes);
  v.add("real_node_deployment_attempted", real_node_deployment_attempted);
  return v;
}

jsonx::Value EvidenceBundle::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", output_dir);
  v.add("files", jsonx::Value::strings(files));
  v.add("sha256sums", sha256sums);
  return v;
}

Gate5Simulation BuildGate5Simulation(const std::string& runtimeSHA) { return buildSimulation("gate5", runtimeSHA); }
Gate5Simulation BuildGate10Simulation(const std::string& runtimeSHA) { return buildSimulation("gate10", runtimeSHA); }

// Unknown words have to be stopped here, since builtinManifest would turn them into a five-node
// manifest. The literal name is what gets passed on, so " GATE10 " produces topology_gate
// "gate10". On failure out keeps its earlier contents.
Error buildTopologySimulation(std::string_view gate, const std::string& runtimeSHA, Gate5Simulation& out) {
  const std::string word = textutil::toLowerASCII(textutil::trim(gate));
  if (word == "gate5") {
    out = BuildGate5Simulation(runtimeSHA);
  } else if (word == "gate10") {
    out = BuildGate10Simulation(runtimeSHA);
  } else {
    return Error::make("unsupported topology gate " + textutil::quote(gate));
  }
  return {};
}

std::string renderGateReport(std::string_view title, const Gate5Simulation& sim) {
  auto b = [](bool x) { return x ? "true" : "false"; };
  // An absent node list is reported as 0 nodes.
  const std::size_t nodes = sim.manifest.nodes ? sim.manifest.nodes->size() : 0;
  std::string r;
  r += "# " + std::string(title) + "\n\n";
  r += "status: " + sim.status + "\n";
  r += "topology_gate: " + sim.manifest.topology_gate + "\n";
  r += "topology_digest: " + sim.topology_digest + "\n";
  r += "nodes: " + std::to_string(nodes) + "\n";
  r += "peer_fsm_entries: " + std::to_string(sim.peer_fsm.size()) + "\n";
  // The std::string wrapper is needed because b returns a C string, and two C strings cannot be
  // joined with +.
  r += std::string("source_copied_to_runtime_nodes: ") + b(sim.source_copied_to_runtime_nodes) + "\n";
  r += std::string("real_node_deployment_attempted: ") + b(sim.real_node_deployment_attempted) + "\n";
  r += std::string("public_exposure_approved: ") + b(sim.manifest.public_exposure_approved) + "\n";
  r += std::string("bridge_control_approved: ") + b(sim.manifest.bridge_control_approved) + "\n";
  r += std::string("ai_direct_apply_approved: ") + b(sim.manifest.ai_direct_apply_approved) + "\n";
  return r;
}

// Each record becomes one compact JSON line ending in a newline, the last one included; an empty
// journal gives an empty string.
std::string renderJournalJSONL(const std::vector<AIRecommendation>& journal) {
  std::string out;
  for (const auto& r : journal) out += jsonx::encodeOrDie(r.toJSON(), {true, "", false}) + "\n";
  return out;
}

// Fixes just the report's file name and title. The gate of sim is not compared with them, so the
// caller must pass a gate 5 simulation.
Error WriteGate5Evidence(std::string_view outputDir, const Gate5Simulation& sim, EvidenceBundle& out) {
  return writeGateEvidence(outputDir, "ERA22_GATE5_SIM_REPORT.md", renderGateReport("Era22 Gate 5 Simulation Report", sim),
                           sim, out);
}

Error WriteGate10Evidence(std::string_view outputDir, const Gate5Simulation& sim, EvidenceBundle& out) {
  return writeGateEvidence(outputDir, "ERA22_GATE10_SIM_REPORT.md",
                           renderGateReport("Era22 Gate 10 Simulation Report", sim), sim, out);
}

}  // namespace topologycontract

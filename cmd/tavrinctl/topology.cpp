// The topology command: the manifest contract (validate, digest), the gate simulations and
// the gate evidence directory, one verb row each; and the console of the authorized topology.
// Only the console freeze reads the clock.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/textutil/textutil.h"
#include "internal/topologycontract/topologycontract.h"
#include "internal/topologyconsole/topologyconsole.h"

namespace tavrinctl {

namespace topo = topologycontract;

namespace {

// A runtime SHA blank after trimming is refused before anything is built; otherwise it is
// used as given, blanks included.
bool blankSHA(const Values& v) { return textutil::trimSpace(v.text("runtime-sha")).empty(); }

// Set as a failure text rather than an error, so the frame prints it as it stands, without the
// "topology <verb> failed:" prefix, and exits with 2.
Outcome shaRequired() {
  Outcome o;
  o.failure = "runtime SHA is required";
  o.failureCode = 2;
  return o;
}

// Only a manifest that cannot be read is an error. One that reads but has findings still gives a
// full answer, and the row's ready word turns any status other than "PASS" into exit code 1.
Outcome validate(const Values& v) {
  topo::Manifest m;
  if (platform::Error e = topo::readTopologyManifest(v.text("input"), m)) return {{}, e};
  return {topo::ValidateManifest(m).toJSON()};
}

// Reads the manifest as validate does but does not call ValidateManifest, so the digest says
// nothing about findings. The row has no ready word, so its exit code does not depend on a status.
Outcome digest(const Values& v) {
  topo::Manifest m;
  if (platform::Error e = topo::readTopologyManifest(v.text("input"), m)) return {{}, e};
  jsonx::Value r = jsonx::Value::object();
  r.add("topology_digest", topo::DigestManifest(m));
  return {r};
}

// The returned call keeps the two pointers, not copies of the text, so gate and title must outlive
// the table; the rows pass string literals.
Call simulate(const char* gate, const char* title) {
  return [gate, title](const Values& v) -> Outcome {
    if (blankSHA(v)) return shaRequired();
    topo::Gate5Simulation sim;
    if (platform::Error e = topo::buildTopologySimulation(gate, v.text("runtime-sha"), sim)) {
      Outcome o{{}, e};
      // A simulation that cannot be built exits with 2, the same code as a blank SHA, while one
      // that is built with a status other than "PASS" exits with 1.
      o.failureCode = 2;
      return o;
    }
    Outcome o{sim.toJSON()};
    // The simulation rows have neither title nor lines, so the frame prints this text unchanged;
    // with --json it prints the result instead. A manifest without a node list counts as 0 nodes.
    o.text = std::string(title) + "\nstatus: " + sim.status + "\ntopology_digest: " + sim.topology_digest +
             "\nnodes: " + std::to_string(sim.manifest.nodes ? sim.manifest.nodes->size() : 0) +
             "\npeer_fsm_entries: " + std::to_string(sim.peer_fsm.size()) +
             "\nreal_node_deployment_attempted: " + (sim.real_node_deployment_attempted ? "true" : "false") + "\n";
    return o;
  };
}

// Builds the simulation first and writes only once that has succeeded, so a blank SHA or a refused
// gate leaves the output directory untouched.
Outcome evidence(const Values& v) {
  if (blankSHA(v)) return shaRequired();
  topo::Gate5Simulation sim;
  const std::string& gate = v.text("gate");
  if (platform::Error e = topo::buildTopologySimulation(gate, v.text("runtime-sha"), sim)) {
    Outcome o{{}, e};
    o.failureCode = 2;
    return o;
  }
  topo::EvidenceBundle bundle;
  // Trimmed and lowercased only to choose the writer: " Gate10 " picks the Gate10 one, and any
  // other gate that the build accepted goes to the Gate5 one. The build itself receives the gate
  // as typed.
  const bool gate10 = textutil::toLowerASCII(textutil::trim(gate)) == "gate10";
  const std::string& dir = v.text("output");
  platform::Error e = gate10 ? topo::WriteGate10Evidence(dir, sim, bundle) : topo::WriteGate5Evidence(dir, sim, bundle);
  // Unlike the build failure above, a write failure keeps the outcome's default exit code.
  if (e) return {{}, e};
  Outcome o{bundle.toJSON()};
  o.text = "status: " + evidencekit::lineValue(bundle.status) + "\noutput_dir: " + evidencekit::lineValue(bundle.output_dir) + "\n";
  // One line per file, in the bundle's order, after the status and directory lines. The row has no
  // --json option, so this text is the verb's only form of answer.
  for (const auto& name : bundle.files) o.text += "wrote " + name + "\n";
  return o;
}

// The console of the authorized topology, frozen at the clock's time.
Outcome consoleFreeze(const Values& v) {
  topologyconsole::EvidenceBundle bundle;
  if (platform::Error e = topologyconsole::WriteConsoleEvidence(v.text("root"), v.text("output"), timeutil::Time{}, bundle))
    return {{}, e};
  return {bundle.toJSON()};
}

// The table must live as long as the program, because the handlers made by frontOf hold a
// reference to it and pointers to its rows; a local table would leave them dangling.
const VerbTable& topologyTable() {
  static const VerbTable table{
      "topology",
      {},
      {
          {.name = "validate",
           .options = {textOption("input", "", "topology manifest JSON"), switchOption("json", "emit JSON")},
           .title = "Tavrin Topology Validate",
           .lines = {{"status: {status}"}, {"finding: {code} node={node_id} message={message}", "findings"}},
           .readyWord = "PASS",
           .call = validate},
          {.name = "digest",
           .options = {textOption("input", "", "topology manifest JSON")},
           .lines = {{"topology_digest: {topology_digest}"}},
           .call = digest},
          {.name = "gate5-sim",
           .options = {textOption("runtime-sha", "", "expected runtime SHA"), switchOption("json", "emit JSON")},
           .readyWord = "PASS",
           .call = simulate("gate5", "Tavrin Era22 Gate5 Simulation")},
          {.name = "gate10-sim",
           .options = {textOption("runtime-sha", "", "expected runtime SHA"), switchOption("json", "emit JSON")},
           .readyWord = "PASS",
           .call = simulate("gate10", "Tavrin Era22 Gate10 Simulation")},
          {.name = "evidence",
           .options = {textOption("runtime-sha", "", "expected runtime SHA"),
                       textOption("output", "", "evidence output directory"),
                       textOption("gate", "gate5", "topology simulation gate")},
           .readyWord = "PASS",
           .call = evidence},
          {.name = "console-freeze",
           .options = {rootOption(".", "evidence root"), textOption("output", "", "output evidence directory"),
                       switchOption("json", "emit JSON")},
           .title = "Tavrin Topology Console Freeze",
           .lines = {{"status: {status}"},
                     {"output_dir: {output_dir}"},
                     {"report: {report_path}"},
                     {"console: {console_path}"},
                     {"temporal_store: {temporal_path}"},
                     {"index: {index_path}"},
                     {"sha256sums: {sha256sums}"}},
           .readyWord = "PASS",
           .call = consoleFreeze},
      }};
  return table;
}

}  // namespace

// Built on the first call and shared afterwards. The row names are single words, so the verbs sit
// directly under the family's front with no nested fronts.
std::shared_ptr<const Front> topologyFront() {
  static const std::shared_ptr<const Front> front = frontOf(topologyTable());
  return front;
}

}  // namespace tavrinctl

// Building the console record from the evidence under the root.
#include <algorithm>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/topologyconsole/topologyconsole.h"

namespace topologyconsole {

namespace {

// The name starts the findings about this file and is also what BuildConsole compares to pick out
// the registry and its report, so a rename must be made in both places. The pattern uses forward
// slashes and is converted for the platform before matching.
struct EvidenceFile {
  const char* name;
  const char* pattern;
};

// Each file is chosen by its own pattern, so a file missing from the last directory is taken
// from an earlier one.
const EvidenceFile kEvidence[] = {
    {"era97_report", "deploy-logs/era97-authorized-discovery-v3-*/ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md"},
    {"era97_inventory", "deploy-logs/era97-authorized-discovery-v3-*/OBSERVED_ASSET_INVENTORY_V3.json"},
    {"era99_report", "deploy-logs/era99-admission-registry-v2-*/ERA99_ADMISSION_REGISTRY_V2_REPORT.md"},
    {"era99_registry", "deploy-logs/era99-admission-registry-v2-*/ADMISSION_REGISTRY_V2.json"},
    {"era99_journal", "deploy-logs/era99-admission-registry-v2-*/OPERATOR_ADMISSION_JOURNAL_V2.json"},
    {"era104_report", "deploy-logs/era104-admission-closeout-*/ERA104_ADMISSION_CLOSEOUT_REPORT.md"},
};

// The registry as this console reads it: other keys are ignored.
struct RegistryAsset {
  std::string asset_id, kind, address, state, evidence_ref;
  // All flags start false. For ai_recommendation_only that is the violating value, so an asset is
  // within bounds only when the registry sets it to true.
  bool control_permitted = false, public_exposure = false, runtime_mutation = false, bridge_control_mode = false,
       ai_recommendation_only = false, automatic_admission = false;
};

struct RegistryFile {
  std::string schema;
  std::vector<RegistryAsset> assets;
};

// The reader is given the addresses of a's members, so a must outlive it.
jsonx::RecordReader assetReader(RegistryAsset& a) {
  jsonx::RecordReader r("topologyconsole.registryAsset");
  r.field("asset_id", &a.asset_id)
      .field("kind", &a.kind)
      .field("address", &a.address)
      .field("state", &a.state)
      .field("evidence_ref", &a.evidence_ref)
      .field("control_permitted", &a.control_permitted)
      .field("public_exposure", &a.public_exposure)
      .field("runtime_mutation", &a.runtime_mutation)
      .field("bridge_control_mode", &a.bridge_control_mode)
      .field("ai_recommendation_only", &a.ai_recommendation_only)
      .field("automatic_admission", &a.automatic_admission);
  return r;
}

jsonx::RecordReader registryReader(RegistryFile& f) {
  jsonx::RecordReader r("topologyconsole.registryFile");
  r.field("schema", &f.schema).custom("assets", [&f](const jsonx::Value& v, const std::string& path) -> Error {
    if (!v.isArray()) return jsonx::typeError(v, path, "[]topologyconsole.registryAsset");
    // Collected aside, so an item that fails to read leaves f.assets as it was.
    std::vector<RegistryAsset> got;
    got.reserve(v.items().size());
    for (const auto& item : v.items()) {
      RegistryAsset a;
      if (Error e = assetReader(a).read(item)) return e;
      got.push_back(std::move(a));
    }
    f.assets = std::move(got);  // a later "assets" member replaces an earlier one whole
    return {};
  }, [&f] { f.assets.clear(); });
  return r;
}

// A state outside this list gives a finding, but its asset is still shown.
const char* const kStates[] = {"denied", "revoked", "observed", "quarantined", "admitted_read_only"};

bool knownState(const std::string& s) { return std::find(std::begin(kStates), std::end(kStates), s) != std::end(kStates); }

// The three barred states keep their own name. An unknown state gets the same class as "observed",
// so it never appears as trusted.
std::string trustClass(const std::string& state) {
  if (state == "denied" || state == "revoked" || state == "quarantined") return state;
  if (state == "admitted_read_only") return "trusted_read_only";
  return "unknown_observed";
}

// Five flags must be false and ai_recommendation_only must be true; one deviation is enough.
bool boundaryViolated(const RegistryAsset& a) {
  return a.control_permitted || a.public_exposure || a.runtime_mutation || a.bridge_control_mode ||
         a.automatic_admission || !a.ai_recommendation_only;
}

// Status only moves towards FAIL: nothing in the build sets it back to PASS, and findings keep the
// order in which they were met.
void fail(Console& c, std::string finding) {
  c.status = "FAIL";
  c.findings.push_back(std::move(finding));
}

// Needs the path of the era99 report, so it runs after the loop over the evidence has finished.
void takeRegistry(Console& c, const std::string& path, const std::string& era99Report) {
  RegistryFile reg;
  // The file's bytes unchanged: a byte-order mark fails the decoding.
  if (Error e = evidencekit::readPlainJSON(path, registryReader(reg))) {
    // No asset is taken from a registry that cannot be read, so BuildConsole goes on to add its
    // two findings about missing assets and bridge view as well.
    fail(c, "era99_registry_read_failed:" + e.text());
    return;
  }
  // A wrong schema is recorded without stopping; the assets are still taken.
  if (reg.schema != "tavrin.admission.registry.v2") fail(c, "registry_schema_mismatch");
  for (const auto& a : reg.assets) {
    if (!knownState(a.state)) fail(c, "invalid_admission_state:" + a.asset_id + ":" + a.state);
    if (boundaryViolated(a)) fail(c, "asset_boundary_violation:" + a.asset_id);
    // A blank reference falls back to the era99 report's path, which is itself empty when that
    // report was not found.
    const bool blankRef = textutil::trimSpace(a.evidence_ref).empty();
    c.assets.push_back({a.asset_id, a.kind, a.address, a.state, trustClass(a.state),
                        blankRef ? era99Report : a.evidence_ref, "visible"});
    // Only these two states lead further: "observed" to the queue, "admitted_read_only" to a
    // profile. A denied, revoked or quarantined asset appears in the asset list alone.
    if (a.state == "observed") c.admission_queue.push_back({a.asset_id, "observed", "review_for_read_only_admission"});
    if (a.state == "admitted_read_only") c.bridge_profiles.push_back({"bridge-profile-" + a.asset_id, a.asset_id, "read_only"});
  }
}

}  // namespace

Console BuildConsole(std::string_view root, const timeutil::Time& now) {
  Console c;
  c.created_utc = timeutil::formatRFC3339UTC(now.isZero() ? timeutil::now() : now);
  std::string registryPath, era99Report;
  for (const auto& ev : kEvidence) {
    const std::string path = evidencekit::lastByNameMatch(root, platform::fromSlash(ev.pattern));
    if (path.empty()) {
      fail(c, std::string(ev.name) + "_missing");
      // A missing file gets a finding but no overlay or temporal entry: with one of the six
      // absent, both lists hold five.
      continue;
    }
    std::vector<std::string> problems;
    std::string word = "PASS";
    // The check covers the directory the file lies in. Two files from one directory both run it,
    // so its problems can be listed once for each.
    if (!evidencekit::sumsFindingsCheck(platform::dirName(path), problems)) {
      fail(c, std::string(ev.name) + "_sha256_failed");
      for (auto& p : problems) fail(c, std::move(p));
      // A failed check marks the entry but does not drop it: the path is still recorded, and the
      // registry is still read.
      word = "FAIL";
    }
    const std::string digest = evidencekit::quietFileHash(path);
    c.evidence_overlay.push_back({ev.name, path, digest, word});
    c.temporal_store.entries.push_back({ev.name, ev.name, path, digest, word});
    // The string_view makes this compare the text; two char pointers would compare addresses.
    if (std::string_view(ev.name) == "era99_registry") registryPath = path;
    if (std::string_view(ev.name) == "era99_report") era99Report = path;
  }
  if (!registryPath.empty()) takeRegistry(c, registryPath, era99Report);

  // The cell copies c.assets, so it has to be built after takeRegistry has filled them. Its
  // bridges and links are then derived from the same lists: three assets give three "observes"
  // links from node-a.
  Cell cell{"cell:authorized-discovery", {{"node-a", "source-orchestrator"}}, c.assets, {}, {}};
  for (const auto& p : c.bridge_profiles) cell.bridges.push_back({p.profile_id, p.mode, p.asset_id});
  for (const auto& a : c.assets) cell.links.push_back({"node-a", a.asset_id, "observes"});
  c.sites.push_back({"site:authorized-lab", {std::move(cell)}});

  if (c.assets.empty()) fail(c, "no_assets_available_for_topology");
  // An otherwise clean set of evidence still ends as FAIL when no asset is in the state
  // "admitted_read_only".
  if (c.bridge_profiles.empty()) fail(c, "read_only_bridge_view_missing");
  return c;
}

}  // namespace topologyconsole

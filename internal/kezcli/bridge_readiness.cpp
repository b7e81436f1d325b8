/*
 * Supplies the bridge records that the views work on, either from a JSON contract file under the
 * given root or from five built-in records when that file does not exist. loadBridgeReadiness ties
 * the parts together: nested record readers parse the file, and normalizeBridgeReadiness then
 * fills the gaps in whichever list was chosen. A file that exists but cannot be read, or that
 * holds no bridges, gives an error and not the built-in list. Nothing is cached, so each load
 * looks at the file again.
 */
#include "internal/kezcli/bridge_readiness.h"

#include <algorithm>

#include "internal/evidencekit/jsonfiles.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"

namespace kezcli {

namespace {

using jsonx::Value;
using platform::Error;

// Ties each JSON key to a field of b by pointer, so b must outlive the returned reader and stay in
// place while it is used. The name starts the path in error texts. Keys and order match toJSON, so
// a new field has to be added in both places to survive writing and reading back.
jsonx::RecordReader bridgeReader(BridgeReadiness& b, std::string name) {
  jsonx::RecordReader r(std::move(name));
  r.field("bridge_id", &b.BridgeID)
      .field("display_name", &b.DisplayName)
      .field("first_safe_mode", &b.FirstSafeMode)
      .field("initial_goal", &b.InitialGoal)
      .field("execution_boundary", &b.ExecutionBoundary)
      .field("safety_class", &b.SafetyClass)
      .field("readiness_state", &b.ReadinessState)
      .field("capabilities", &b.Capabilities)
      .field("simulator_required", &b.SimulatorRequired)
      .field("simulator_passed", &b.SimulatorPassed)
      .field("contract_check", &b.ContractCheck)
      .field("identity_declared", &b.IdentityDeclared)
      .field("capability_declared", &b.CapabilityDeclared)
      .field("safety_class_declared", &b.SafetyClassDeclared)
      .field("evidence_ready", &b.EvidenceReady)
      .field("runtime_admission_separate", &b.RuntimeAdmissionSeparate)
      .field("control_mode_enabled", &b.ControlModeEnabled)
      .field("public_exposure", &b.PublicExposure)
      .field("customer_system_access", &b.CustomerSystemAccess)
      .field("runtime_mutation", &b.RuntimeMutation)
      .field("credential_logging", &b.CredentialLogging)
      .field("source_tree_required", &b.SourceTreeRequired)
      .field("source", &b.Source);
  return r;
}

// The contract file's reader: a list of bridge records under "bridges"; "schema" and "status"
// are read and never compared. Error texts name the key, as in contract.bridges[2].source.
jsonx::RecordReader fileReader(std::string& schema, std::string& status, std::vector<BridgeReadiness>& bridges) {
  // The reader refers to the three arguments and does not own them, so they must live until
  // reading is done; loadBridgeReadiness keeps them as locals for that long.
  jsonx::RecordReader r("contract");
  r.field("schema", &schema).field("status", &status).custom("bridges", [&bridges](const Value& v, const std::string& path) {
    if (!v.isArray()) return jsonx::typeError(v, path, "[]bridgeReadiness");
    // Entries are gathered in a separate list that replaces the output in one step after the loop.
    // A value that is not an array returns before this and leaves bridges as it was.
    std::vector<BridgeReadiness> got;
    Error first;
    for (const Value& item : v.items()) {
      BridgeReadiness b;
      // A null entry reads as a record with nothing set.
      if (Error e = bridgeReader(b, path + "[" + std::to_string(got.size()) + "]").read(item); e && !first) first = e;
      // Added even when its read failed, so that got.size() stays equal to the index of the next
      // entry: after entries 0 and 1, the next path ends in [2]. The loop goes on after an error,
      // but only the first one is returned.
      got.push_back(std::move(b));
    }
    bridges = std::move(got);
    return first;
  }, [&bridges] { bridges.clear(); });
  return r;
}

// Sets the texts and capabilities and marks the simulator as required. The declaration flags are
// not set here; normalizeBridgeReadiness turns them on, so these records need that pass before
// they match loaded ones.
BridgeReadiness builtIn(const char* id, const char* name, const char* mode, const char* goal, const char* boundary,
                        const char* safetyClass, const char* state, std::vector<std::string> capabilities,
                        std::string_view source) {
  BridgeReadiness b;
  b.BridgeID = id;
  b.DisplayName = name;
  b.FirstSafeMode = mode;
  b.InitialGoal = goal;
  b.ExecutionBoundary = boundary;
  b.SafetyClass = safetyClass;
  b.ReadinessState = state;
  b.Capabilities = std::move(capabilities);
  b.SimulatorRequired = true;
  b.Source = std::string(source);
  return b;
}

}  // namespace

// Writes the record as it stands, with no normalization and no test for empty texts or false
// flags.
Value BridgeReadiness::toJSON() const {
  Value v = Value::object();
  v.add("bridge_id", BridgeID);
  v.add("display_name", DisplayName);
  v.add("first_safe_mode", FirstSafeMode);
  v.add("initial_goal", InitialGoal);
  v.add("execution_boundary", ExecutionBoundary);
  v.add("safety_class", SafetyClass);
  v.add("readiness_state", ReadinessState);
  v.add("capabilities", Value::strings(Capabilities));
  v.add("simulator_required", SimulatorRequired);
  v.add("simulator_passed", SimulatorPassed);
  v.add("contract_check", ContractCheck);
  v.add("identity_declared", IdentityDeclared);
  v.add("capability_declared", CapabilityDeclared);
  v.add("safety_class_declared", SafetyClassDeclared);
  v.add("evidence_ready", EvidenceReady);
  v.add("runtime_admission_separate", RuntimeAdmissionSeparate);
  v.add("control_mode_enabled", ControlModeEnabled);
  v.add("public_exposure", PublicExposure);
  v.add("customer_system_access", CustomerSystemAccess);
  v.add("runtime_mutation", RuntimeMutation);
  v.add("credential_logging", CredentialLogging);
  v.add("source_tree_required", SourceTreeRequired);
  v.add("source", Source);
  return v;
}

std::string bridgeReadinessPath(std::string_view root) {
  return platform::join({root, "workshop", "beta-expansion", "bridges", "bridge-readiness.json"});
}

// Names the source of the built-in records when there is no contract file; loadBridgeReadiness
// uses the path as a label and does not open it.
std::string bridgeBacklogPath(std::string_view root) {
  return platform::join({root, "workshop", "beta-expansion", "bridges", "BRIDGE_WIRING_BACKLOG.md"});
}

// Four records share the read-only private class and CONTRACT_READY. quantum-evolution-bridge has
// its own class and state, and keeps them through normalization because only empty texts are
// filled there. The source is stored in each record, and the list is not sorted by id.
std::vector<BridgeReadiness> defaultBridgeReadiness(std::string_view source) {
  const char* const kPrivate = "BRIDGE_READONLY_PRIVATE";
  const char* const kReady = "CONTRACT_READY";
  return {
      builtIn("microsoft-bridge", "Microsoft Bridge", "read-only inventory and identity observation",
              "observe Microsoft environment inventory without tenant mutation",
              "no mutation, no tenant access, no customer-system access", kPrivate, kReady,
              {"identity.observe", "inventory.read"}, source),
      builtIn("vantel-bridge", "KEZ Vantel Bridge", "read-only sidecar observability",
              "observe local network posture through simulator and localhost sidecar evidence",
              "no packet capture, no SNMP, no NetFlow, no write action, no public route", kPrivate, kReady,
              {"network.interfaces.read", "network.observability.snapshot"}, source),
      builtIn("kez-tesk-api-bridge", "KEZ Tesk / Geospatial API Bridge", "read-only topology visualization",
              "render authorized topology and KML outputs without uncontrolled discovery",
              "no public route change, no uncontrolled discovery, observed assets require operator admission", kPrivate,
              kReady, {"topology.visualize", "asset.position.read", "kml.networklink.read"}, source),
      builtIn("cisco-bridge", "Cisco Bridge", "read-only network asset observation",
              "observe network assets without configuration write",
              "no config write, no credential logging, no customer-system access", kPrivate, kReady,
              {"network.asset.observe", "interface.inventory.read"}, source),
      builtIn("quantum-evolution-bridge", "Tolvar Quantum Evolution Bridge", "simulator-first private bridge model",
              "prove governed quantum/advanced-agent bridge behavior in simulator before real target contact",
              "no production mutation, no authority escalation, no secrets, no real target execution",
              "BRIDGE_SIMULATOR_FIRST", "SIMULATOR_REQUIRED",
              {"simulation.observe", "bridge.contract.validate", "governance.evolution.simulate"}, source),
  };
}

// Works on a copy and returns it, leaving the input alone. Texts and capabilities are filled only
// where empty: a record with just the id lab gets the display name lab, BRIDGE_READONLY_PRIVATE,
// CONTRACT_READY and the single capability observe.read. Running it again with the same path
// changes nothing.
std::vector<BridgeReadiness> normalizeBridgeReadiness(const std::vector<BridgeReadiness>& bridges,
                                                      std::string_view sourcePath) {
  std::vector<BridgeReadiness> out = bridges;
  for (BridgeReadiness& b : out) {
    // The id itself is neither filled nor checked, so a record with an empty id and no display
    // name keeps both empty.
    if (b.DisplayName.empty()) b.DisplayName = b.BridgeID;
    if (b.SafetyClass.empty()) b.SafetyClass = "BRIDGE_READONLY_PRIVATE";
    if (b.ReadinessState.empty()) b.ReadinessState = "CONTRACT_READY";
    if (b.Capabilities.empty()) b.Capabilities = {"observe.read"};
    // These five flags are set whatever the input held, so a false in the contract file does not
    // last. SimulatorPassed, EvidenceReady and switches such as PublicExposure keep their input
    // values.
    b.ContractCheck = true;
    b.IdentityDeclared = true;
    b.CapabilityDeclared = true;
    b.SafetyClassDeclared = true;
    b.RuntimeAdmissionSeparate = true;
    if (b.Source.empty()) b.Source = std::string(sourcePath);
  }
  return out;
}

// Returns either bridges or an error, never both, and sourcePath is set in each case. It is the
// backlog path when the built-in records are used and the contract path otherwise, including on
// errors, so a caller can say which file was at fault.
LoadedBridges loadBridgeReadiness(std::string_view root) {
  LoadedBridges out;
  const std::string path = bridgeReadinessPath(root);
  std::string schema, status;
  std::vector<BridgeReadiness> bridges;
  // Regular files only and of bounded size; one leading byte-order mark is dropped.
  if (Error e = evidencekit::readBOMTolerantJSON(path, fileReader(schema, status, bridges))) {
    // Only a missing file leads to the built-in records. Other failures, such as a value of the
    // wrong type, are handed on; otherwise a damaged contract would be replaced by defaults
    // without a word.
    if (e.notExist()) {
      // Assigned first because the next line reads it twice, as the source stored in the records
      // and as the fallback for normalization.
      out.sourcePath = bridgeBacklogPath(root);
      out.bridges = normalizeBridgeReadiness(defaultBridgeReadiness(out.sourcePath), out.sourcePath);
      return out;
    }
    out.sourcePath = path;
    out.error = e;
    return out;
  }
  out.sourcePath = path;
  // A contract that reads without error but yields no records is an error of its own and does not
  // fall back to the built-in list.
  if (bridges.empty()) {
    out.error = Error::make("bridge_readiness_empty");
    return out;
  }
  // Records that name their own source keep it; the others get the contract's path.
  out.bridges = normalizeBridgeReadiness(bridges, path);
  return out;
}

// Sorts a separate list of ids in plain string order, so capitals come before small letters and
// the records keep their order. Duplicate and empty ids are kept, and the result is as long as the
// input.
std::vector<std::string> bridgeReadinessIDs(const std::vector<BridgeReadiness>& bridges) {
  std::vector<std::string> ids;
  ids.reserve(bridges.size());
  for (const BridgeReadiness& b : bridges) ids.push_back(b.BridgeID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace kezcli

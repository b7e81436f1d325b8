// The first-run wizard's evidence freeze and the local orchestrator state, written through the
// authority's evidence-file routines.
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/first_run.h"
#include "internal/kezcli/judge.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;
using platform::Error;

// Octal mode passed to makeDirs for the folders laid out below the install root. The root and its
// state folder do not use it here, since they are made through OutputDir::make.
constexpr std::uint32_t kDirMode = 0755;

// Shared by the two install reports and current-state.json, so that the wizard evidence and the
// local state name the same next step.
const char* const kNextRequired = "operator approval before runtime admission";

// A fixed text with no time, path or node name in it, so its bytes are the same on every run.
// Several of its statuses are spelled out again in the records of firstRunEvidenceArtifacts, for
// example PASS_PRIVATE_ORCHESTRATOR_READY in KEZ_ORCHESTRATOR_STATE.json and STAGED_READ_ONLY in
// bridge_candidate_request.json. A status changed in one place has to be changed in the other as
// well, or the log and the records disagree.
const char* const kRawLog =
    "schema=kez.first_run.wizard.raw.v1\n"
    "status=PASS_FIRST_RUN_WIZARD_DRY_RUN\n"
    "command=kez first-run run --dry-run --json\n"
    "verify_install=PASS_LOCAL_CHECK\n"
    "create_local_orchestrator=PASS_PRIVATE_ORCHESTRATOR_READY\n"
    "add_first_node=STAGED_OPERATOR_APPROVAL_REQUIRED\n"
    "add_bridge=STAGED_READ_ONLY\n"
    "run_discovery_simulation=PASS_SIMULATED_ONLY\n"
    "request_operator_approval=PENDING_OPERATOR_APPROVAL\n"
    "execute_approved_action=SIMULATED_ONLY\n"
    "automatic_admission=false\n"
    "bridge_control_mode=false\n"
    "ai_direct_mutation=false\n"
    "customer_system_access=false\n"
    "public_exposure=false\n";

// The artifacts the local state writes again into its state directory, in writing order.
const char* const kStateArtifacts[] = {"first-run-state.json",          "KEZ_ORCHESTRATOR_STATE.json",
                                       "node_admission_request.json",   "bridge_candidate_request.json",
                                       "discovery_simulation.json",     "operator_approval_request.json",
                                       "approved_action_simulation.json"};

// Each writer below calls this once and reuses the text, so that the records of one run carry one
// and the same time.
std::string nowText() { return timeutil::formatRFC3339UTC(timeutil::now()); }

// A copy of a map with more keys set over it.
Value over(const Value& base, std::initializer_list<std::pair<const char*, Value>> keys) {
  // The keys go into a copy, which leaves base as it was: firstRunEvidenceArtifacts lays all its
  // records over the same common map. The given keys are set after the copy, so they win over what
  // base holds, as when the wizard's own status is replaced in the report.
  Value out = copyData(base);
  for (const auto& [key, value] : keys) out.set(key, value);
  return out;
}

// Sets the nine keys to false whatever the map held for them. They are constant declarations about
// the run, not the outcome of a check made here. The map is taken by value and handed back, so a
// caller can move its own map in and assign the result to it again.
Value falseKeys(Value v) {
  for (const char* key : {"automatic_admission", "bridge_control_mode", "ai_direct_mutation", "customer_system_access",
                          "public_exposure", "runtime_mutation", "source_to_runtime_movement", "authority_key_export",
                          "ca_private_key_movement"})
    v.set(key, false);
  return v;
}

Value fixtureAsset(const char* id, const char* kind, const char* state) {
  Value a = Value::map();
  a.set("id", id);
  a.set("kind", kind);
  a.set("state", state);
  return a;
}

}  // namespace

// Builds the records in memory and writes nothing. The evidence writer stores every one of them,
// while the state writer picks seven by name. The wizard supplies the install root, the steps,
// their count, the state and the next command; the other values come from the arguments, the
// environment or constants.
Value firstRunEvidenceArtifacts(const Value& wizard, std::string_view createdUTC, std::string_view evidenceDir,
                                const FirstRunEnvironment& env) {
  const std::string nodeName = firstRunNodeName(env);
  std::string installRoot = textOf(wizard, "install_root");
  // The trimmed text only serves to test for blank: a root with other characters in it is recorded
  // as the wizard gave it. For a blank one the fallback gets empty flags, so no command-line
  // option counts there and the root comes from the environment or the built-in default.
  if (textutil::trimSpace(installRoot).empty()) installRoot = firstRunInstallRoot(Flags{}, env);

  Value common = Value::map();
  common.set("created_utc", createdUTC);
  common.set("node_name", nodeName);
  // The id keeps at most 16 bytes after its prefix. The node name "kez-local-node" gives
  // "kez-local-node-windows-amd64", cut to "kez-local-node-w", so the id is
  // "local-orchestrator-kez-local-node-w". Long ASCII host names that agree in their first 16
  // characters therefore get the same id, and node_name is what tells them apart.
  common.set("node_id", firstRunNodeID(nodeName));
  common.set("install_root", installRoot);
  common.set("evidence_dir", evidenceDir);
  common.set("local_only", true);
  common = falseKeys(std::move(common));
  common.set("operator_approval_required", true);
  common.set("target_specific_contract_req", true);

  // A key the wizard lacks comes back as a null pointer. The state record below then still has the
  // key, with a default Value in it. The count is copied from the wizard and not worked out from
  // the steps.
  const Value* steps = wizard.find("steps");
  const Value* stepCount = wizard.find("step_count");
  const char* const installCommand = "kez first-run run --dry-run --evidence-dir <dir> --json";
  Value assets = Value::array();
  // Invented assets for the simulation: nothing is looked up to fill them.
  assets.push(fixtureAsset("fixture-node-local", "node", "observed"));
  assets.push(fixtureAsset("fixture-bridge-readonly", "bridge", "candidate"));
  assets.push(fixtureAsset("fixture-policy-deny", "policy", "enforced"));

  // Each key is also the file name the record is written under, so a member added here becomes one
  // more file in the evidence folder without any change to the writer.
  Value out = Value::map();
  // Platform and architecture are constants, not detected, and match the "-windows-amd64" that
  // goes into the node id.
  out.set("first-run-state.json", over(common, {{"schema", "kez.first_run.state.v1"},
                                                {"status", textOf(wizard, "wizard_state")},
                                                {"step_count", stepCount ? *stepCount : Value()},
                                                {"steps", steps ? *steps : Value()},
                                                {"next_command", textOf(wizard, "next_operator_command")},
                                                {"platform", "windows"},
                                                {"architecture", "amd64"}}));
  out.set("KEZ_INSTALL_REPORT.json", over(common, {{"schema", "kez.install_report.v1"},
                                                   {"status", "PASS_LOCAL_COMMAND_SURFACE_READY"},
                                                   {"installed", true},
                                                   {"verified", true},
                                                   {"command", installCommand},
                                                   {"next_required", kNextRequired}}));
  // The install report once more under the legacy name, with its own schema and a compatibility
  // key added. The other values have to be kept in step with KEZ_INSTALL_REPORT.json by hand.
  out.set("KEZ_WINDOWS_BETA_INSTALL_REPORT.json", over(common, {{"schema", "kez.windows_beta.install_report.v2"},
                                                                {"status", "PASS_LOCAL_COMMAND_SURFACE_READY"},
                                                                {"installed", true},
                                                                {"verified", true},
                                                                {"command", installCommand},
                                                                {"next_required", kNextRequired},
                                                                {"compatibility", "legacy_windows_report_name"}}));
  out.set("KEZ_ORCHESTRATOR_STATE.json", over(common, {{"schema", "kez.local_orchestrator.state.v1"},
                                                       {"status", "PASS_PRIVATE_ORCHESTRATOR_READY"},
                                                       {"role", "local_orchestrator"},
                                                       {"control_mode", "disabled"},
                                                       {"governance_enabled", true},
                                                       {"evidence_required", true},
                                                       {"policy_mode", "deny_by_default"}}));
  out.set("node_admission_request.json", over(common, {{"schema", "kez.node.admission_request.v1"},
                                                       {"status", "STAGED_OPERATOR_APPROVAL_REQUIRED"},
                                                       {"requested_role", "first_node_orchestrator"},
                                                       {"admission_action", "pending_human_operator"},
                                                       {"source_boundary", "no_source_to_runtime_movement"}}));
  out.set("bridge_candidate_request.json", over(common, {{"schema", "kez.bridge.candidate_request.v1"},
                                                         {"status", "STAGED_READ_ONLY"},
                                                         {"bridge_id", "kez-local-readonly-candidate"},
                                                         {"safety_class", "read_only"},
                                                         {"control_mode", "disabled"},
                                                         {"certification_gate", "required_before_control"}}));
  // The count is written by hand and has to match the three assets pushed above.
  out.set("discovery_simulation.json", over(common, {{"schema", "kez.discovery.simulation.v1"},
                                                     {"status", "PASS_SIMULATED_ONLY"},
                                                     {"scan_performed", false},
                                                     {"fixture_asset_count", 3},
                                                     {"assets", assets}}));
  out.set("operator_approval_request.json", over(common, {{"schema", "kez.operator.approval_request.v1"},
                                                          {"status", "PENDING_OPERATOR_APPROVAL"},
                                                          {"requested_action", "admit_local_orchestrator_after_review"},
                                                          {"approval_required", true},
                                                          {"approval_class", "human_operator"},
                                                          {"quorum_required", false},
                                                          {"rollback_required", true}}));
  out.set("approved_action_simulation.json", over(common, {{"schema", "kez.approved_action.simulation.v1"},
                                                           {"status", "SIMULATED_ONLY"},
                                                           {"would_execute", "local_orchestrator_admission"},
                                                           {"executed", false},
                                                           {"rollback_preview", "remove local state files"},
                                                           {"monitor_window", "required_for_real_execution"},
                                                           {"post_state_freeze", "required_for_real_execution"}}));
  return out;
}

Error freezeFirstRunWizardEvidence(const Flags& flags, const Value& wizard, const FirstRunEnvironment& env) {
  const std::string given = pathOption(flags, "evidence-dir");
  // Without the option this is a success, not an error, so a caller cannot tell from the result
  // whether any evidence was written.
  if (given.empty()) return {};
  std::string dir;
  // A relative path is resolved here because freezeFirstRunWizardEvidenceAt expects an absolute
  // one.
  if (Error e = platform::absPath(given, dir)) return e;
  return freezeFirstRunWizardEvidenceAt(dir, wizard, env);
}

Error freezeFirstRunWizardEvidenceAt(const evidencekit::FolderPath& at, const Value& wizard,
                                     const FirstRunEnvironment& env) {
  // The folder is this run's alone from before its first file until its manifest is in place.
  evidencekit::OutputDir out;
  if (Error e = out.make(at, "first-run")) return e;
  // Writing ahead leaves the names in the folder alone. An error on the way returns before the
  // seal, and the evidence of an earlier run still stands.
  if (Error e = writeFirstRunWizardEvidence(out, wizard, env)) return e;
  return sealFirstRunWizardEvidence(out);
}

// Writes eleven files ahead: the report, the nine artifact records and the raw log. The first
// failure ends the run of writes. The manifest is not among them, as it is made by
// sealFirstRunWizardEvidence, which has to come after this.
Error writeFirstRunWizardEvidence(evidencekit::OutputDir& out, const Value& wizard, const FirstRunEnvironment& env) {
  const std::string dir = out.path();
  // The records repeat the words the run was given (its folders among them), each judged before
  // the run as its answer shows it: they hold what the answer holds.
  auto writeJSON = [&](const std::string& name, const Value& v) { return out.writeAheadJSON(name, v); };
  // Taken once, so that completed_utc in the report equals created_utc in the artifact records.
  const std::string completed = nowText();
  // The report keeps the wizard's whole packet and sets these three keys over it, so the status
  // stored here may differ from the one in the packet passed in.
  Value report = over(wizard, {{"status", "PASS_FIRST_RUN_WIZARD_DRY_RUN"}, {"completed_utc", completed}, {"evidence_dir", dir}});
  if (Error e = writeJSON("KEZ_FIRST_RUN_WIZARD_REPORT.json", report)) return e;
  const Value artifacts = firstRunEvidenceArtifacts(wizard, completed, dir, env);
  for (const auto& m : artifacts.members())
    if (Error e = writeJSON(m.key, m.value)) return e;
  return out.writeAhead("KEZ_FIRST_RUN_WIZARD_RAW.log", kRawLog);
}

Error sealFirstRunWizardEvidence(evidencekit::OutputDir& out, std::vector<std::string>* missing,
                                 const std::vector<evidencekit::OutputDir*>& acted) {
  // The manifest covers the folder as it will be after placing, so every file must have been
  // written ahead by now. The folders in acted only matter to a caller that recorded an act in
  // them; freezeFirstRunWizardEvidenceAt passes none.
  return out.sealAheadAct(evidencekit::pathOrderSumsAhead, acted, missing);
}

Error materializeFirstRunLocalState(const Flags& flags, const Value& wizard, const FirstRunEnvironment& env) {
  const std::string root = firstRunInstallRoot(flags, env);
  // The install root and its state folder are this run's alone until the state's manifest is
  // in place: the root for the folders made in it, the state folder for its files.
  evidencekit::OutputDir top(evidencekit::OutputDir::Manifest::None), stateHeld;
  if (Error e = top.make(root, "first-run")) return e;
  // The first entry of kFirstRunInstallFolders has to stay "state": it is used by index here and
  // for state_dir. Giving root and folder separately lets the state folder be reached through the
  // root.
  if (Error e = stateHeld.make(evidencekit::FolderPath{root, kFirstRunInstallFolders[0]}, "first-run")) return e;
  return materializeFirstRunLocalStateIn(top, stateHeld, flags, wizard, env);
}

Error writeFirstRunLocalStateAhead(evidencekit::OutputDir& top, evidencekit::OutputDir& stateHeld, const Flags& flags,
                                   const Value& wizard, const FirstRunEnvironment& env) {
  // Worked out again from the flags and not asked of top. The caller must therefore hold top and
  // stateHeld at the folders that the same flags and environment give, or the records name a
  // different place from the one written to.
  const std::string root = firstRunInstallRoot(flags, env);
  const std::string stateDir = evidencekit::FolderPath{root, kFirstRunInstallFolders[0]}.path();
  // The folders below the root are this program's: made and opened through the root, never
  // through a link.
  for (const char* sub : std::span(kFirstRunInstallFolders).subspan(1)) {
    // The loop starts after "state", which the caller already holds as stateHeld, and makes bin,
    // bridges, nodes, logs and evidence. The opened folder is not used further and is dropped at
    // the end of each turn.
    platform::Dir made;
    if (Error e = top.makeDirs(sub, made, kDirMode)) return e;
  }
  const std::string created = nowText();
  std::string evidenceDir = pathOption(flags, "evidence-dir");
  // The folder is only recorded here; the evidence itself is written by the freeze functions.
  if (evidenceDir.empty()) evidenceDir = platform::join({root, "evidence", "first-run"});
  const Value artifacts = firstRunEvidenceArtifacts(wizard, created, evidenceDir, env);
  // Each file is written ahead under a name of the run's own (the manifest lists it by its bytes).
  auto write = [&](const char* name, const Value& record) {
    std::string text;
    if (Error e = evidencekit::indentedJSONBytes(record, text)) return e;
    return stateHeld.writeAhead(name, text);
  };
  for (const char* name : kStateArtifacts) {
    // The lookup goes by file name. A name in kStateArtifacts that firstRunEvidenceArtifacts does
    // not build yields an empty record in the file and no error, so a file has to be renamed in
    // both places.
    const Value* record = artifacts.find(name);
    if (Error e = write(name, record ? *record : Value::map())) return e;
  }

  // The wizard's packet stays underneath, and these keys replace its own where they meet. The
  // ready status is already in the bytes written ahead, but it shows under current-state.json only
  // once placeFirstRunLocalState has put the files in place. The "<dir>" in the commands is
  // literal text for the operator to fill in.
  Value state = over(wizard, {{"schema", "kez.local_install.state.v1"},
                              {"status", "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY"},
                              {"created_utc", created},
                              {"install_root", root},
                              {"state_dir", stateDir},
                              {"evidence_dir", evidenceDir},
                              {"local_orchestrator_ready", true},
                              {"runtime_admitted", false},
                              {"customer_system_access", false},
                              {"bridge_control_mode", false},
                              {"ai_direct_mutation", false},
                              {"automatic_admission", false},
                              {"next_required", kNextRequired},
                              {"use_command", "kez first-run status --install-root <dir> --json"},
                              {"cleanup_command", "kez first-run evidence --install-root <dir> --json"},
                              {"verification_command", "kez first-run verify-install --install-root <dir> --json"},
                              {"operator_request_command", "kez first-run request-approval --install-root <dir> --json"},
                              {"approved_action_command", "kez first-run execute-approved --install-root <dir> --json"}});
  if (Error e = write("current-state.json", state)) return e;
  // The manifest lists the folder as it will be once the files are in place, and goes in last,
  // only while the other files it lists are still those it read.
  if (Error e = evidencekit::checkSumsSpelling(stateHeld.dir())) return e;
  // Has to follow the last writeAhead, since a file added later would be missing from the
  // manifest. It uses the same listing routine as the evidence seal.
  return stateHeld.writeAheadSums(evidencekit::pathOrderSumsAhead);
}

// Expects writeFirstRunLocalStateAhead to have succeeded on the same stateHeld. The progress
// record is only added to, not reset, so a caller should pass a fresh one.
Error placeFirstRunLocalState(evidencekit::OutputDir& top, evidencekit::OutputDir& stateHeld,
                              FirstRunStateProgress* progress) {
  std::vector<evidencekit::NotPutBack> changed;
  if (Error e = stateHeld.placeAheadWhole(&changed)) {
    // An error with written still false and changed empty means that no state file was left
    // altered. Entries in changed name the files that could not be put back.
    if (progress) progress->changed = std::move(changed);
    return e;
  }
  // Set before the syncs on purpose: an error returned with written true means that the files are
  // in place but may not yet be durable on the disk.
  if (progress) progress->written = true;
  // The state folder is synced before the root that contains it, and a failure here skips the sync
  // of the root.
  if (Error e = stateHeld.sync()) return e;
  return top.sync();
}

Error materializeFirstRunLocalStateIn(evidencekit::OutputDir& top, evidencekit::OutputDir& stateHeld,
                                      const Flags& flags, const Value& wizard, const FirstRunEnvironment& env,
                                      FirstRunStateProgress* progress) {
  // A failure in this step leaves progress untouched, so a fresh record still reads as nothing
  // written and nothing changed, which is true of the state files at that point.
  if (Error e = writeFirstRunLocalStateAhead(top, stateHeld, flags, wizard, env)) return e;
  return placeFirstRunLocalState(top, stateHeld, progress);
}

}  // namespace kezcli

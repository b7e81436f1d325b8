// The first-run wizard's answer: the verb table, the wizard record and the install root and
// node name rules.
#include "internal/kezcli/first_run.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/option_grammar.h"
#include "internal/kezcli/router.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

using jsonx::Value;

const char* const kHintCommand = "kez first-run run --install-root <dir> --evidence-dir <dir> --json";

struct Step {
  const char* verb;
  const char* id;
  const char* title;
  const char* status;
  const char* procedure;
  const char* evidence;
};

const Step kSteps[] = {
    {"verify-install", "verify_install", "Verify Install", "PASS_LOCAL_CHECK",
     "Confirm kez, tavrinctl, install report, local directories, and SHA evidence are present.",
     "KEZ_INSTALL_REPORT.json"},
    {"create-orchestrator", "create_local_orchestrator", "Create Local Orchestrator", "PASS_PRIVATE_ORCHESTRATOR_READY",
     "Initialize the first machine as a private local orchestrator with governance status and conformance evidence.",
     "KEZ_ORCHESTRATOR_STATE.json"},
    {"add-node", "add_first_node", "Add First Node", "STAGED_OPERATOR_APPROVAL_REQUIRED",
     "Stage this machine as the first node without automatic admission or source-to-runtime movement.",
     "node_admission_request.json"},
    {"add-bridge", "add_bridge", "Add Bridge", "STAGED_READ_ONLY",
     "Stage a read-only bridge candidate and require a certified bridge contract before any control-mode path.",
     "bridge_candidate_request.json"},
    {"simulate-discovery", "run_discovery_simulation", "Run Discovery Simulation", "PASS_SIMULATED_ONLY",
     "Run local discovery simulation against fixture data only; no customer system or network scan is performed.",
     "discovery_simulation.json"},
    {"request-approval", "request_operator_approval", "Request Operator Approval", "PENDING_OPERATOR_APPROVAL",
     "Produce an approval request that a human operator must review, sign, deny, or return for changes.",
     "operator_approval_request.json"},
    {"execute-approved", "execute_approved_action", "Execute Approved Action", "SIMULATED_ONLY",
     "Demonstrate the approved-action path as dry-run evidence; live execution remains blocked without a separate "
     "target-specific contract.",
     "approved_action_simulation.json"},
};

const char* const kStepVerbs[] = {"verify-install", "create-orchestrator", "add-node", "add-bridge",
                                  "simulate-discovery", "request-approval", "execute-approved", "evidence"};

const char* const kFalseKeys[] = {"automatic_admission",      "bridge_control_mode",        "ai_direct_mutation",
                                  "customer_system_access",   "public_exposure",            "runtime_mutation",
                                  "authority_key_export",     "ca_private_key_movement",    "source_to_runtime_movement"};

Value stepRecord(const Step& s) {
  Value v = Value::map();
  v.set("id", s.id);
  v.set("title", s.title);
  v.set("status", s.status);
  v.set("procedure", s.procedure);
  v.set("evidence", s.evidence);
  return v;
}

Value wizardRecord(const Flags& flags, bool localApply, const FirstRunEnvironment& env) {
  Value w = Value::map();
  w.set("schema", "kez.first_run.wizard.v1");
  w.set("wizard_state", "SEED_READY_FOR_OPERATOR_APPROVAL");
  w.set("install_state", localApply ? "PASS_LOCAL_INSTALL_MATERIALIZED" : "VERIFY_INSTALL_READY");
  w.set("local_orchestrator_state",
        localApply ? "PASS_PRIVATE_ORCHESTRATOR_MATERIALIZED" : "PRIVATE_ORCHESTRATOR_READY");
  w.set("first_node_state", "STAGED_LOCAL_ONLY");
  w.set("bridge_state", "READ_ONLY_SIMULATION_ONLY");
  w.set("discovery_state", "SIMULATED_LOCAL_ONLY");
  w.set("approval_state", "OPERATOR_APPROVAL_REQUIRED");
  w.set("approved_action_state", "SIMULATED_ONLY");
  Value steps = firstRunWizardSteps();
  w.set("step_count", static_cast<long long>(steps.size()));
  w.set("steps", std::move(steps));
  for (const char* key : kFalseKeys) w.set(key, false);
  w.set("next_operator_command", "kez first-run request-approval --json");
  w.set("install_root", firstRunInstallRoot(flags, env));
  w.set("mode", localApply ? "local_apply" : "dry_run");
  w.set("useful_commands",
        Value::strings({"kez first-run status --json",
                        "kez first-run run --install-root .\\kez-local-orchestrator --evidence-dir "
                        ".\\kez-first-run-evidence --json",
                        "kez governance status --json", "kez orchestrator status --json",
                        "kez bridge simulate kez-vantel --json"}));
  return w;
}

// from: the sources of the words the blocker holds (Origin), none for kez's own.
Answer refuse(Result r, std::string blocker, const char* message, std::vector<std::string> from = {}) {
  r.Status = "BLOCKED";
  r.CanExecute = false;
  r.Message = message;
  r.Blockers.push_back(std::move(blocker));
  tagLast(r, "blockers", std::move(from));
  return {std::move(r), 2};
}

}  // namespace

FirstRunEnvironment FirstRunEnvironment::process() {
  return {[](std::string_view name) { return platform::getEnv(name); }, [] { return platform::hostName(); }};
}

Value firstRunWizardSteps() {
  Value steps = Value::array();
  for (const Step& s : kSteps) steps.push(stepRecord(s));
  return steps;
}

Value firstRunStepForVerb(std::string_view verb) {
  for (const Step& s : kSteps)
    if (verb == s.verb) return stepRecord(s);
  Value v = Value::map();
  v.set("id", verb);
  v.set("status", "PASS_LOCAL_DRY_RUN");
  v.set("evidence", "first-run-step.json");
  return v;
}

namespace {

// Where the install root comes from: the option's value, trimmed (variable null), or the
// variable read and its value, trimmed; a blank value where none is given or set.
struct InstallRootSource {
  std::string value;
  const char* variable = nullptr;
};

InstallRootSource installRootSource(const Flags& flags, const FirstRunEnvironment& env) {
  std::string taken;
  for (const char* name : {"install-root", "root", "home"}) {
    taken = std::string(textutil::trimSpace(flagValue(flags, name)));
    if (!taken.empty()) break;
  }
  if (!taken.empty() && taken != "true") return {std::move(taken)};
  for (const char* name : {"KEZ_INSTALL_ROOT", "KEZ_HOME", "LOCALAPPDATA"}) {
    std::string v(textutil::trimSpace(env.getEnv(name)));
    if (!v.empty()) return {std::move(v), name};
  }
  return {};
}

}  // namespace

std::string firstRunInstallRoot(const Flags& flags, const FirstRunEnvironment& env) {
  const InstallRootSource from = installRootSource(flags, env);
  if (from.value.empty()) return ".kez";
  if (from.variable == nullptr) {
    std::string abs;
    if (platform::absPath(from.value, abs)) return platform::clean(from.value);
    return abs;
  }
  if (std::string_view(from.variable) == "LOCALAPPDATA") return platform::join(from.value, "KEZ");
  return from.value;
}

std::string firstRunEnvironmentNotShown(const Flags& flags, const FirstRunEnvironment& env, std::string* variable) {
  const InstallRootSource from = installRootSource(flags, env);
  if (from.variable == nullptr) return "";
  const std::string why = pathNotShownWhy(PathNames::Folder, from.value);
  if (why.empty()) return "";
  if (variable != nullptr) *variable = from.variable;
  return "option_value_not_shown:" + std::string(from.variable) + ": " + why;
}

namespace {

// Where the node name comes from: the system's host name, trimmed, or COMPUTERNAME's value,
// trimmed (source "hostname" or "COMPUTERNAME"); a blank value where neither gives one.
struct NodeNameSource {
  std::string value;
  const char* source = nullptr;
};

NodeNameSource nodeNameSource(const FirstRunEnvironment& env) {
  std::string host(textutil::trimSpace(env.hostName()));
  if (!host.empty()) return {std::move(host), "hostname"};
  std::string computer(textutil::trimSpace(env.getEnv("COMPUTERNAME")));
  if (!computer.empty()) return {std::move(computer), "COMPUTERNAME"};
  return {};
}

}  // namespace

std::string firstRunNodeName(const FirstRunEnvironment& env) {
  NodeNameSource from = nodeNameSource(env);
  return from.value.empty() ? "kez-local-node" : std::move(from.value);
}

std::string firstRunNodeNameNotShown(const FirstRunEnvironment& env, std::string* source) {
  const NodeNameSource from = nodeNameSource(env);
  if (fitsGrammar(ValueGrammar::HostName, from.value)) return "";
  if (source != nullptr) *source = from.source;
  return notShownBlocker(from.source, notFitWhy(ValueGrammar::HostName, from.value));
}

std::string firstRunNodeID(std::string_view nodeName) {
  const std::string text = std::string(nodeName) + "-windows-amd64";
  std::size_t cut = std::min<std::size_t>(16, text.size());
  // Never split a UTF-8 sequence: step back over continuation bytes to a character's start.
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
  return "local-orchestrator-" + text.substr(0, cut);
}

Answer firstRunWizardResult(const Invocation& call, Result r, const FirstRunEnvironment& env) {
  const std::string verb = r.Verb.empty() ? std::string("status") : r.Verb;
  // run reads its options one way and refuses one it does not take (below, before it writes);
  // only "false", in any letter case, asks for the local apply, so "TRUE", "1", "yes" or an
  // empty value never write the install root.
  ActingOptions options;
  if (verb == "run") {
    options = readActingOptions(call, ActingFlow::FirstRun);
    keepOnlyTakenWords(r, call, ActingFlow::FirstRun);
  }
  // A verb a letter from run (Run_, runn) runs nothing and shows none of its words: a secret may
  // have been given to it.
  const std::string near = nearActingVerb("first-run", verb);
  // (The local apply adds its default evidence directory to these.)
  Flags flags = verb == "run" && !options.refused() ? options.flags : near.empty() ? call.flags : Flags{};
  // An install root read from the environment is judged as the options' are, before anything
  // is read or written: one the answer could not show refuses every verb that reads it (below),
  // naming the variable, and no answer holds it.
  std::string variable;
  const std::string environmentRefused = firstRunEnvironmentNotShown(flags, env, &variable);
  const bool localApply = verb == "run" && !options.refused() && environmentRefused.empty() && !asksForDryRun(flags);
  const bool dryRunPacket = verb == "run" && !localApply;

  r.Verb = verb;
  r.SafetyMode = "local-only";
  r.ReadOnly = verb == "status" || verb == "evidence";
  r.DryRun = !localApply;
  r.RequiresApproval = !localApply && (dryRunPacket || verb == "request-approval" || verb == "execute-approved" ||
                                       mutationVerb(verb));
  r.CanExecute = localApply;
  r.RecommendationOnly = true;
  r.HumanSovereignty = true;
  r.Boundary = BoundaryFlags{};
  r.EvidenceRefs.push_back(kHintCommand);
  r.Data = wizardRecord(flags, localApply, env);
  // The install root the operator named, or the default below the root or the home folder.
  tagData(r, "install_root", {"install-root", "root", "home"});
  if (!environmentRefused.empty()) r.Data.erase("install_root");
  const bool knownVerb = verb == "status" || verb == "run" || oneOf(kStepVerbs, verb);
  if (!environmentRefused.empty() && knownVerb && !options.refused()) {
    const std::string why = environmentRefused.substr(environmentRefused.find(": ") + 2);
    const std::string message = "The environment variable " + variable +
                                " gives the install root a value the answer could not show (" + why +
                                "), so nothing was read or written; give a plain folder name in " + variable +
                                ", or name the install root with --install-root.";
    r.Next = {"give a plain folder name in " + variable + ", or name the install root with --install-root"};
    return refuse(std::move(r), environmentRefused, message.c_str());
  }

  if (verb == "status") {
    r.Status = "PASS_FIRST_RUN_STATUS";
    r.Message =
        "First-run wizard status rendered locally. The seed is usable as a private orchestrator command surface, but "
        "fleet admission and control remain approval-gated.";
    return {std::move(r), 0};
  }
  if (oneOf(kStepVerbs, verb)) {
    r.Status = "PASS_FIRST_RUN_STEP_DRY_RUN";
    r.Message =
        "First-run step rendered as local evidence only. Use kez first-run run --dry-run to produce the complete "
        "seven-step packet.";
    r.Data.set("selected_step", firstRunStepForVerb(verb));
    return {std::move(r), 0};
  }
  if (verb != "run") {
    if (!near.empty()) keepNoWordsNearActingVerb(r, call, near);
    return refuse(std::move(r), "first_run_unknown_verb:" + call.shownWord(1), "Unknown first-run wizard verb.");
  }
  if (options.refused()) {
    r.Next = {options.next};
    return refuse(std::move(r), options.blocker, options.message.c_str());
  }

  const bool evidenceGiven = !pathOption(flags, "evidence-dir").empty();
  // The node name the evidence and the local state record is judged as a host name before
  // anything is read or written: one the answer could not show refuses the run, naming where it
  // came from (the system's host name, or COMPUTERNAME).
  std::string nodeSource;
  if (evidenceGiven || localApply)
    if (std::string refused = firstRunNodeNameNotShown(env, &nodeSource); !refused.empty()) {
      const std::string why = refused.substr(refused.find(": ") + 2);
      const bool variable = nodeSource == "COMPUTERNAME";
      const std::string give = variable ? "give a host name in COMPUTERNAME"
                                        : "give the machine a host name of letters, digits, . _ and -";
      const std::string message = (variable ? "The environment variable COMPUTERNAME" : "The system's host name") +
                                  std::string(" gives the node name a value the answer could not show (") + why +
                                  "), so nothing was read or written; " + give + ".";
      r.Next = {give};
      return refuse(std::move(r), std::move(refused), message.c_str());
    }
  if (localApply) {
    r.Status = "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY";
    r.Message =
        "First-run wizard materialized a local private orchestrator. Runtime admission, bridge control-mode, "
        "customer-system access, AI direct mutation, and public route changes remain blocked.";
    if (!evidenceGiven)
      flags["evidence-dir"] = platform::join({firstRunInstallRoot(flags, env), "evidence", "first-run"});
  } else {
    r.Status = "PASS_FIRST_RUN_WIZARD_DRY_RUN";
    r.Message = evidenceGiven
                    ? "First-run wizard completed as a local dry-run and froze evidence. No runtime admission, bridge "
                      "control-mode, customer-system access, AI direct mutation, or public route change occurred."
                    : "First-run wizard completed as a local dry-run; no evidence directory was given, so no evidence "
                      "was frozen. No runtime admission, bridge control-mode, customer-system access, AI direct "
                      "mutation, or public route change occurred.";
  }
  const char* const kEvidenceFailed = "First-run wizard failed closed while freezing local evidence.";
  const char* const kStateFailed = "First-run wizard failed closed while materializing local orchestrator state.";
  // Where the freeze writes, made absolute: the evidence directory as the operator named it, or
  // the local apply's default, whose "evidence" and "first-run" are this program's names below
  // the install root (no base: no freeze).
  evidencekit::FolderPath evidenceAt;
  if (evidenceGiven) {
    if (platform::Error e = platform::absPath(pathOption(flags, "evidence-dir"), evidenceAt.base))
      return refuse(std::move(r), "first_run_evidence_freeze_failed:" + e.text(), kEvidenceFailed, {kSourcePaths});
  } else if (localApply) {
    if (platform::Error e = platform::absPath(firstRunInstallRoot(flags, env), evidenceAt.base))
      return refuse(std::move(r), "first_run_evidence_freeze_failed:" + e.text(), kEvidenceFailed, {kSourcePaths});
    evidenceAt.below = "evidence/first-run";
  }
  // Every folder the run writes or makes is made and held before its first write: one that
  // another run holds, one that cannot be made or held (a file in its place, a path no make
  // reaches), a link where this program names a folder, or an evidence folder where another
  // spelling holds the manifest's name, refuses the run before anything is written, and what it
  // made goes again. The folders below the install root are held through the root held. (Let go
  // in the reverse order: a folder made inside another goes before it.)
  evidencekit::OutputDir evidenceHeld, rootHeld, stateHeld;
  std::array<evidencekit::OutputDir, std::size(kFirstRunInstallFolders) - 1> foldersHeld;
  if (!evidenceAt.base.empty())
    if (platform::Error e = evidenceHeld.hold(evidenceAt, "first-run"))
      return refuse(std::move(r), "first_run_evidence_freeze_failed:" + e.text(), kEvidenceFailed, {kSourcePaths});
  if (localApply) {
    const std::string root = firstRunInstallRoot(flags, env);
    const auto asFolder = evidencekit::OutputDir::Role::Folder;
    if (platform::Error e = rootHeld.hold(root, "first-run", asFolder))
      return refuse(std::move(r), "first_run_local_state_failed:" + e.text(), kStateFailed, {kSourcePaths});
    const evidencekit::LentFolder lent(rootHeld.dir(), root);
    // The state folder's journal records a wizard's act there until its evidence is on the disk.
    stateHeld.takesAct(kWizardAct);
    platform::Error e = stateHeld.hold({root, kFirstRunInstallFolders[0]}, "first-run", asFolder);
    for (std::size_t i = 0; !e && i < foldersHeld.size(); i++)
      e = foldersHeld[i].hold({root, kFirstRunInstallFolders[i + 1]}, "first-run", asFolder);
    if (e) return refuse(std::move(r), "first_run_local_state_failed:" + e.text(), kStateFailed, {kSourcePaths});
    // An earlier run killed once it recorded its act there, whatever evidence folder it had (its
    // evidence whole or not): it recorded no state before of its own, and this run writes the
    // whole state again, so a run with any evidence folder goes on. The state files that run
    // placed keep their names until this run's replace them (a placing it left part-way is
    // finished or put back first), and the answer says so.
    if (stateHeld.interruptedAct())
      if (platform::Error e = stateHeld.settleInterruptedAct("finished", true))
        return refuse(std::move(r), "first_run_local_state_failed:" + e.text(), kStateFailed, {kSourcePaths});
  }
  // The evidence is written ahead of the local state, unsealed, under names of the run's own: a
  // folder that cannot take it refuses the run with the install root as it was, and an earlier
  // run's evidence there stays as it was until the state is in place. So is the local state, its
  // manifest with it, and the room its placing and the evidence's manifest take is set aside:
  // only then are the state files put in place, as one act (one that stops part-way puts back
  // what it replaced). Then the evidence files take their names, and the manifest goes in, so
  // that no sealed evidence speaks for a run that was blocked; a run stopped before its state is
  // in place takes back the files written ahead, and the folders the run made go again as they
  // are let go.
  std::vector<std::string> missing = {evidencekit::kSumsName};
  // A failure once the local state is written: the answer says that it is in place, and names
  // the evidence it lacks (the evidence stays as written, unsealed).
  auto unfinished = [&](std::string blocker, const char* what) {
    r.Data.set("local_state_written", true);
    r.Data.set("missing_evidence", jsonx::Value::strings(missing));
    const std::string message = std::string("First-run wizard wrote the local orchestrator state into the install "
                                            "root, but ") + what + "; missing: " + textutil::joinStrings(missing, ", ") + ".";
    return refuse(std::move(r), std::move(blocker), message.c_str(), {kSourcePaths});
  };
  // A run stopped before its local state is in place, as it was before the run (the evidence
  // folder's files first, then the state folder's and its journal: the act ends in the order it
  // was recorded in).
  auto stopped = [&](std::string blocker, const char* message) {
    (void)evidenceHeld.takeBack({});
    (void)stateHeld.takeBack({});
    (void)rootHeld.takeBack({});
    return refuse(std::move(r), std::move(blocker), message, {kSourcePaths});
  };
  if (!evidenceAt.base.empty())
    if (platform::Error e = writeFirstRunWizardEvidence(evidenceHeld, r.Data, env)) {
      (void)evidenceHeld.takeBack({});
      return refuse(std::move(r), "first_run_evidence_freeze_failed:" + e.text(), kEvidenceFailed, {kSourcePaths});
    }
  if (localApply) {
    if (platform::Error e = writeFirstRunLocalStateAhead(rootHeld, stateHeld, flags, r.Data, env))
      return stopped("first_run_local_state_failed:" + e.text(), kStateFailed);
    // The act in the state folder's journal before it, naming the evidence folder: it stays from
    // before the first state file takes its name until the evidence is on the disk, so that a run
    // killed in between leaves the next run what it needs to say so, whatever evidence folder
    // that one is given.
    if (platform::Error e = stateHeld.journalAct(kWizardAct, {}, evidenceHeld.path()))
      return stopped("first_run_local_state_failed:" + e.text(), kStateFailed);
  }
  // The room set aside before the local state is placed: the evidence manifest's, and a block
  // and names in the state folder for the entries its placing moves aside.
  evidencekit::RoomReserve evidenceRoom, stateRoom;
  if (evidenceHeld.isOpen() && localApply)
    if (platform::Error e = evidenceRoom.take(evidenceHeld, evidencekit::finishingRoom(evidenceHeld, {}, 2)))
      return stopped("first_run_evidence_freeze_failed:" + e.text(), kEvidenceFailed);
  if (localApply) {
    if (platform::Error e = stateRoom.take(stateHeld, evidencekit::finishingRoom(stateHeld, {}, 0)))
      return stopped("first_run_local_state_failed:" + e.text(), kStateFailed);
    stateRoom.giveBack();
    FirstRunStateProgress progress;
    const platform::Error e = placeFirstRunLocalState(rootHeld, stateHeld, &progress);
    if (progress.written || !progress.changed.empty())
      for (evidencekit::OutputDir& held : foldersHeld) held.keep();
    if (e && !progress.changed.empty()) {
      // Placed in part, and what it replaced could not all be put back: the answer says so and
      // names the state files changed or missing, and where their copies are kept; the evidence
      // stays as it was.
      evidenceHeld.dropAhead();
      const evidencekit::PartlyChanged said = evidencekit::partlyChanged(progress.changed);
      r.Data.set("local_state_written", true);
      r.Data.set("local_state_changed", jsonx::Value::strings(said.changed));
      if (!said.missing.empty()) r.Data.set("local_state_missing", jsonx::Value::strings(said.missing));
      r.Data.set("local_state_kept_copies", jsonx::Value::strings(said.kept));
      for (const char* key : {"local_state_changed", "local_state_missing", "local_state_kept_copies"})
        tagData(r, key, {kSourcePaths});
      const std::string message =
          "First-run wizard wrote the local orchestrator state into the install root in part, and could not put back "
          "what it replaced; " + said.text + ".";
      return refuse(std::move(r), "first_run_local_state_failed:" + e.text(), message.c_str(), {kSourcePaths});
    }
    if (e) {
      if (progress.written) {
        if (!evidenceAt.base.empty() && evidenceHeld.placeWhole(&missing)) missing.push_back(evidencekit::kSumsName);
        return unfinished("first_run_local_state_failed:" + e.text(),
                          "could not sync it to the disk, and its evidence could not be finished");
      }
      return stopped("first_run_local_state_failed:" + e.text(), kStateFailed);
    }
  }
  evidenceRoom.giveBack();
  if (!evidenceAt.base.empty()) {
    // The files written ahead and their manifest take their names as one act.
    // (Then the state folder's journal goes, last.)
    if (platform::Error e = sealFirstRunWizardEvidence(evidenceHeld, &missing, {&stateHeld})) {
      if (!localApply)
        return refuse(std::move(r), "first_run_evidence_freeze_failed:" + e.text(), kEvidenceFailed, {kSourcePaths});
      return unfinished("first_run_evidence_freeze_failed:" + e.text(), "its evidence could not be finished");
    }
  }
  const std::string evidenceDir = pathOption(flags, "evidence-dir");
  if (!evidenceDir.empty()) {
    std::string abs;
    if (platform::absPath(evidenceDir, abs)) abs = platform::clean(evidenceDir);
    r.Data.set("evidence_dir", abs);
    // Where it froze its evidence, on an output_dir: line as every flow that writes a folder says.
    r.Data.set("output_dir", abs);
    r.TextData = {"output_dir"};
    tagData(r, "evidence_dir", {"evidence-dir"});
    tagData(r, "output_dir", {"evidence-dir"});
    for (const char* name : {"KEZ_FIRST_RUN_WIZARD_REPORT.json", "KEZ_FIRST_RUN_WIZARD_RAW.log", evidencekit::kSumsName}) {
      r.EvidenceRefs.push_back(platform::join(abs, name));
      tagLast(r, "evidence_refs", {"evidence-dir"});
    }
  }
  // The text block names no folder: the local apply says on a line of its own where it wrote.
  std::string note;
  if (localApply) {
    std::string root = firstRunInstallRoot(flags, env);
    if (std::string abs; !platform::absPath(root, abs)) root = abs;
    note = "kez first-run run wrote the install root " + textutil::lineValue(root) + " and the evidence folder " +
           textutil::lineValue(r.Data.getString("evidence_dir"));
  }
  Answer done{std::move(r), 0, std::move(note)};
  if (!done.note.empty()) done.noteFrom = {"install-root", "evidence-dir", "root", "home"};
  return done;
}

}  // namespace kezcli

// The first-run wizard: the seven-step packet that guides a fresh seed machine towards a
// private local orchestrator, its evidence freeze and the local orchestrator state. Nothing is
// admitted, contacted or started; only `run` writes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/platform/error.h"

namespace kezcli {

// Where the wizard reads the environment and the host name: the process's by default; tests
// give their own.
struct FirstRunEnvironment {
  std::function<std::string(std::string_view name)> getEnv;
  std::function<std::string()> hostName;
  // The process's environment and host name, through the platform.
  static FirstRunEnvironment process();
};

// The answer of kez first-run <verb>: exit code 0, or 2 on a refusal.
Answer firstRunWizardResult(const Invocation& call, Result classified, const FirstRunEnvironment& env);

// The seven step records, in order, built afresh.
jsonx::Value firstRunWizardSteps();
// The step record a step verb selects (a three-key record for a verb without a step).
jsonx::Value firstRunStepForVerb(std::string_view verb);

// The install root: the first non-blank of --install-root, --root and --home made absolute;
// when none is given or the one taken is "true", KEZ_INSTALL_ROOT or KEZ_HOME unchanged,
// LOCALAPPDATA joined with "KEZ", or ".kez".
std::string firstRunInstallRoot(const Flags& flags, const FirstRunEnvironment& env);
// The refusal of an install root read from the environment that the answer could not show:
// the variable firstRunInstallRoot reads its install root from (KEZ_INSTALL_ROOT, KEZ_HOME or
// LOCALAPPDATA, none where an option names the root) judged as a folder's path,
// "option_value_not_shown:KEZ_HOME: " and why, naming the variable and never its value; ""
// where it shows or none is read. variable, when given, is set to the variable's name.
std::string firstRunEnvironmentNotShown(const Flags& flags, const FirstRunEnvironment& env,
                                        std::string* variable = nullptr);
// The host name, COMPUTERNAME, or "kez-local-node".
std::string firstRunNodeName(const FirstRunEnvironment& env);
// The refusal of a node name the answer could not show: the system's host name, or COMPUTERNAME
// where the system gives none, judged as a host name (ValueGrammar::HostName),
// "option_value_not_shown:COMPUTERNAME: " (or "hostname") and why, naming the source and never
// the value; "" where it shows or neither gives one. source, when given, is set to the source.
std::string firstRunNodeNameNotShown(const FirstRunEnvironment& env, std::string* source = nullptr);
// "local-orchestrator-" and at most 16 bytes of "<node name>-windows-amd64", cut at a character
// boundary.
std::string firstRunNodeID(std::string_view nodeName);

// The nine artifact records by file name, each the common keys and its own.
jsonx::Value firstRunEvidenceArtifacts(const jsonx::Value& wizard, std::string_view createdUTC,
                                       std::string_view evidenceDir, const FirstRunEnvironment& env);
// Writes the wizard packet into the evidence directory of the flags (nothing when none is given),
// made absolute and taken as the operator named it.
platform::Error freezeFirstRunWizardEvidence(const Flags& flags, const jsonx::Value& wizard,
                                             const FirstRunEnvironment& env);
// The same into the folder at, whose path is absolute: the local apply's default is the install
// root with "evidence/first-run" below it, folders of this program reached through the root.
platform::Error freezeFirstRunWizardEvidenceAt(const evidencekit::FolderPath& at, const jsonx::Value& wizard,
                                               const FirstRunEnvironment& env);
// The wizard packet's files written ahead into the evidence folder held as out, each under a name
// of the run's own (OutputDir::writeAhead): an earlier run's evidence there stays as it is until
// the seal.
platform::Error writeFirstRunWizardEvidence(evidencekit::OutputDir& out, const jsonx::Value& wizard,
                                            const FirstRunEnvironment& env);
// Seals the evidence folder held as out: its SHA256SUMS.txt written ahead over the folder as it
// will be, then every file written ahead placed as one act under the folder's journal
// (OutputDir::sealAheadAs), so that a run stopped or killed on the way leaves the earlier evidence
// as it was or the new one whole. On a failure, missing (when given) names the files not placed.
// Once it is on the disk, the act's journal in each folder of acted (the state folder) goes, last
// (OutputDir::sealAheadAct).
platform::Error sealFirstRunWizardEvidence(evidencekit::OutputDir& out, std::vector<std::string>* missing = nullptr,
                                           const std::vector<evidencekit::OutputDir*>& acted = {});
// The kind of the act the local apply records in the state folder's journal (journal.h).
inline constexpr const char* kWizardAct = "wizard";
// The folders the local apply makes in the install root, in the order it makes them.
inline constexpr const char* kFirstRunInstallFolders[] = {"state", "bin", "bridges", "nodes", "logs", "evidence"};
// Lays out the install root and writes the orchestrator's state files; each folder below the
// root is made and opened through it, a link there refused.
platform::Error materializeFirstRunLocalState(const Flags& flags, const jsonx::Value& wizard,
                                              const FirstRunEnvironment& env);
// How far the local state got: whether it is written whole (every file in place, its manifest
// last; an error after that comes from the syncs that make it durable), and, for a placing that
// stopped part-way and could not put back what it replaced, the state files left changed or
// missing, each with where its copy kept lies.
struct FirstRunStateProgress {
  bool written = false;
  std::vector<evidencekit::NotPutBack> changed;
};
// The local state in two steps, through the install root held as top and its state folder held
// as state: the folders below the root made, and every state file, its SHA256SUMS.txt last,
// written ahead under a name of the run's own (a failure there leaves the state as it was);
// then the files put in place as one act (OutputDir::placeAheadWhole: a placing stopped part-way
// puts back what it replaced) and the folders synced, noting in progress, when given, how far
// it got.
platform::Error writeFirstRunLocalStateAhead(evidencekit::OutputDir& top, evidencekit::OutputDir& state,
                                             const Flags& flags, const jsonx::Value& wizard,
                                             const FirstRunEnvironment& env);
platform::Error placeFirstRunLocalState(evidencekit::OutputDir& top, evidencekit::OutputDir& state,
                                        FirstRunStateProgress* progress = nullptr);
// Both steps.
platform::Error materializeFirstRunLocalStateIn(evidencekit::OutputDir& top, evidencekit::OutputDir& state,
                                                const Flags& flags, const jsonx::Value& wizard,
                                                const FirstRunEnvironment& env,
                                                FirstRunStateProgress* progress = nullptr);

}  // namespace kezcli

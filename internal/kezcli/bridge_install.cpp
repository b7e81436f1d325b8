// The admission install: a verified candidate and a sidecar executable staged binary-only into an
// install root, with a pre-install snapshot, an inventory, rollback scripts for Linux and
// Windows, a report, the install record and a manifest. Nothing is started, enabled or run.
#include <tuple>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/jsonx/reader.h"
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/bridge_candidate.h"
#include "internal/kezcli/bridge_inputs.h"
#include "internal/kezcli/bridge_pilot.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/result.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;
using platform::Error;

const char* const kCandidateRecord = "KEZ_BRIDGE_ADMISSION_CANDIDATE.json";
const char* const kRegistryEntry = "kez-vantel.registry-entry.json";
const char* const kUnit = "kez-vantel.service-wrapper.systemd";
const char* const kInstallRecord = "KEZ_BRIDGE_ADMISSION_INSTALL.json";
const char* const kRequired = "bridge_admission_install_candidate_required";

// The install's own evidence files: an evidence folder that holds any of them holds an earlier
// install's record of the state before its act, which a later install never replaces.
const std::vector<std::string> kEvidenceNames = {"pre-install-snapshot.json",
                                                "rollback-bridge-admission-install.sh",
                                                "rollback-bridge-admission-install.ps1",
                                                "installed-file-inventory.json",
                                                "connection-log-bridge-admission-install.tsv",
                                                "BRIDGE_ADMISSION_INSTALL_REPORT.md",
                                                kInstallRecord};

struct Check {
  const char* key;
  const char* blocker;
};
const Check kMustNotBeTrue[] = {
    {"public_exposure", "bridge_admission_install_candidate_public_exposure"},
    {"bridge_control_mode", "bridge_admission_install_candidate_control_mode"},
    {"ai_direct_mutation", "bridge_admission_install_candidate_ai_direct_mutation"},
    {"automatic_admission", "bridge_admission_install_candidate_automatic_admission"},
    {"customer_system_access", "bridge_admission_install_candidate_customer_access"},
    {"target_system_contact", "bridge_admission_install_candidate_target_contact"},
    {"runtime_mutation", "bridge_admission_install_candidate_runtime_mutation"},
};

// The registry entry must keep the sidecar private: the four switches the JSON boolean false and
// the bind on loopback. Returns the first key that does not hold, or "".
std::string unsafeRegistryKey(const Value& entry) {
  for (const char* key : {"public_exposure_allowed", "control_mode_allowed", "runtime_mutation_allowed",
                          "admission_execution_authorized"}) {
    const Value* v = entry.find(key);
    if (v == nullptr || !v->isBool() || v->asBool()) return key;
  }
  if (textOf(entry, "default_bind") != "127.0.0.1:9096") return "default_bind";
  return "";
}

// Whether anything (a link included, dangling or not) is at the path.
bool present(const std::string& path) {
  platform::FileInfo info;
  return !platform::lstat(path, info);
}

// A path as a bash word inside double quotes: \, ", $ and ` escaped, every other byte as it is.
std::string bashQuoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A path as a PowerShell single-quoted literal: each ' and each typographic single quote
// (U+2018 to U+201B, which PowerShell reads as quotes too) doubled.
std::string powerShellQuoted(std::string_view path) {
  std::string out = "'";
  for (std::size_t i = 0; i < path.size(); i++) {
    if (path[i] == '\'') {
      out += "''";
      continue;
    }
    if (i + 2 < path.size() && static_cast<unsigned char>(path[i]) == 0xE2 &&
        static_cast<unsigned char>(path[i + 1]) == 0x80 && static_cast<unsigned char>(path[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(path[i + 2]) <= 0x9B) {
      const std::string quote(path.substr(i, 3));
      out += quote + quote;
      i += 2;
      continue;
    }
    out += path[i];
  }
  return out + "'";
}

// The number of lines a manifest's text lists (its blank lines are none).
std::size_t manifestEntries(std::string_view text) {
  std::size_t n = 0;
  for (const std::string& line : textutil::split(text, "\n"))
    if (!line.empty()) n++;
  return n;
}

// The staged files, below the install root.
const char* const kStagedPaths[] = {"services/kez-vantel/kez-vantel", "registry/kez-vantel.registry-entry.json",
                                    "systemd/kez-vantel.service"};

// Nothing is staged through a link below the install root: a directory there that is a link
// would put the files elsewhere, and the rollback would remove only the link. Each staged path
// is looked at component by component without following any; a missing part is made later.
// A link at a staged file's own name is no such way out: the file replaces it.
Error linkOnTheWay(const std::string& installRoot) {
  for (const char* rel : kStagedPaths) {
    std::string at;
    platform::FileInfo info;
    bool last = false;
    if (evidencekit::lstatDown(installRoot, platform::fromSlash(rel), at, info, last)) continue;
    if (!last && info.type == platform::FileType::Symlink)
      return platform::linkRefused(at);
  }
  return {};
}

std::string bashRollback(const std::string& installRoot) {
  const std::string root = bashQuoted(installRoot);
  return "#!/usr/bin/env bash\n"
         "set -euo pipefail\n"
         "systemctl disable --now kez-vantel.service 2>/dev/null || true\n"
         "rm -f /etc/systemd/system/kez-vantel.service\n"
         "rm -rf " + root + "/services/kez-vantel\n"
         "rm -f " + root + "/registry/kez-vantel.registry-entry.json\n"
         "rm -f " + root + "/systemd/kez-vantel.service\n"
         "systemctl daemon-reload 2>/dev/null || true\n";
}

}  // namespace

std::string renderBridgeAdmissionInstallRollbackPowerShell(const std::string& installRoot) {
  return "$ErrorActionPreference = \"Stop\"\n"
         "Get-Process kez-vantel -ErrorAction SilentlyContinue | Stop-Process -Force\n"
         "Remove-Item -LiteralPath " +
         powerShellQuoted(platform::join({installRoot, "services", "kez-vantel"})) +
         " -Recurse -Force -ErrorAction SilentlyContinue\n"
         "Remove-Item -LiteralPath " +
         powerShellQuoted(platform::join({installRoot, "registry", "kez-vantel.registry-entry.json"})) +
         " -Force -ErrorAction SilentlyContinue\n"
         "Remove-Item -LiteralPath " +
         powerShellQuoted(platform::join({installRoot, "systemd", "kez-vantel.service"})) +
         " -Force -ErrorAction SilentlyContinue\n";
}

std::string renderBridgeAdmissionInstallReport(const Value& r) {
  std::string out = "# KEZ Bridge Admission Install Report\n\nstatus: PASS\n";
  for (const char* key : {"bridge_id", "install_state", "install_root"})
    out += std::string(key) + ": " + textOf(r, key) + "\n";
  out += "\n## Approved Boundary\n\n- approval_required: APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL\n"
         "- live_service_mutation_approved: true\n- binary_only: true\n- source_tree_copied: false\n"
         "- service_started_by_cli: false\n\n## Still Denied\n\n";
  for (const char* key : {"public_exposure", "bridge_control_mode", "ai_direct_mutation", "automatic_admission",
                          "customer_system_access", "ca_private_key_moved", "authority_key_exported"})
    out += std::string("- ") + key + ": false\n";
  out += "\n## Evidence\n\n";
  for (const char* key : {"package_sha256", "candidate_sha256sums_hash", "installed_binary_path",
                          "installed_registry_entry_path", "installed_systemd_unit_path"})
    out += std::string("- ") + key + ": " + textOf(r, key) + "\n";
  return out;
}

BridgeFlowOutcome runBridgeAdmissionInstall(std::string_view root, const Flags& flags, const Value& verification,
                                            const BridgeReadiness& b) {
  BridgeFlowOutcome out;
  Value& r = out.record;
  r = copyData(verification);
  r.set("schema", "kez.beta.bridge_admission_install.v1");
  r.set("bridge_id", b.BridgeID);
  r.set("display_name", b.DisplayName);
  r.set("approval_required", kBridgeInstallPhrase);
  for (const char* key : {"approval_verified", "candidate_verified", "package_sha256_verified", "install_performed",
                          "binary_only", "source_tree_copied", "ca_private_key_moved", "authority_key_exported",
                          "public_exposure", "bridge_control_mode", "ai_direct_mutation", "automatic_admission",
                          "customer_system_access", "target_system_contact"})
    r.set(key, false);
  r.set("install_state", "BLOCKED");
  r.set("service_bind", "127.0.0.1:9096");
  auto block = [&](const char* blocker) {
    out.blockers.push_back(blocker);
    return std::move(out);
  };
  auto fail = [&](Error e) {
    out.error = std::move(e);
    return std::move(out);
  };

  // A dry run stages nothing: this flow installs whenever it runs, so it refuses one.
  if (asksForDryRun(flags)) return block(kDryRunActingBlocker);
  if (valueOr({flagValue(flags, "approval"), flagValue(flags, "operator-phrase")}) != kBridgeInstallPhrase)
    return block("bridge_admission_install_approval_required");
  r.set("approval_verified", true);

  // The candidate: only files its verified manifest lists, each read once and matching its line.
  const std::string candidateFlag = pathOption(flags, "candidate");
  if (candidateFlag.empty()) return block(kRequired);
  const std::string candidateDir = absolutizeUnderRoot(root, candidateFlag);
  r.set("candidate_dir", slashRel(root, candidateDir));
  const ManifestCheck sums = verifySHA256Manifest(candidateDir);
  auto candidateError = [&](const std::string& text) {
    r.set("candidate_error", text);
    out.finding = folderInputNotSealed(flags, kCandidateInput, "an admission candidate", text);
    return block(kRequired);
  };
  if (sums.error) {
    r.set("candidate_error", sums.error.text());
    out.finding = folderInputRefused(flags, kCandidateInput, candidateDir, sums.error);
    return block(kRequired);
  }
  std::string recordBytes, registryBytes, unitBytes;
  Value candidate, registry;
  if (Error e = readListedFile(candidateDir, kCandidateRecord, recordBytes)) return candidateError(e.text());
  if (Error e = parseJSONMap(recordBytes, candidate)) return candidateError(e.text());

  const Value* id = candidate.find("bridge_id");
  if (id == nullptr || !id->isString() || id->asString() != b.BridgeID) {
    r.set("candidate_bridge_id", textOf(candidate, "bridge_id"));
    return block("bridge_admission_install_candidate_bridge_mismatch");
  }
  const Value* state = candidate.find("admission_state");
  if (state == nullptr || !state->isString() || state->asString() != "CANDIDATE_READY") {
    r.set("candidate_state", textOf(candidate, "admission_state"));
    return block("bridge_admission_install_candidate_not_ready");
  }
  const Value* gate = candidate.find("required_future_approval");
  if (gate == nullptr || !gate->isString() || gate->asString() != kBridgeInstallPhrase) {
    r.set("candidate_required_future_approval", textOf(candidate, "required_future_approval"));
    return block("bridge_admission_install_candidate_wrong_gate");
  }
  for (const Check& c : kMustNotBeTrue)
    if (flagOf(candidate, c.key)) return block(c.blocker);
  // What is staged is checked: the unit is the built-in one, the registry entry keeps the sidecar
  // private.
  if (Error e = readListedFile(candidateDir, kUnit, unitBytes)) return candidateError(e.text());
  if (unitBytes != bridgeCandidateSystemdUnit()) return candidateError("service_unit_mismatch");
  if (Error e = readListedFile(candidateDir, kRegistryEntry, registryBytes)) return candidateError(e.text());
  if (Error e = parseJSONMap(registryBytes, registry)) return candidateError(e.text());
  if (const std::string key = unsafeRegistryKey(registry); !key.empty())
    return candidateError("registry_entry_unsafe:" + key);
  r.set("candidate_verified", true);
  r.set("candidate_sha256sums_hash", sums.manifestDigest);
  r.set("candidate_sha256sums_entry_count", sums.verified);

  // The package: a regular file (a link to one is followed), hashed once here.
  const std::string packageFlag = pathOption(flags, "package");
  if (packageFlag.empty()) return block("bridge_admission_install_package_required");
  const std::string package = absolutizeUnderRoot(root, packageFlag);
  std::string digest;
  if (Error e = platform::sha256File(package, digest, true)) {
    r.set("package_error", e.text());
    out.finding = fileInputRefused(flags, kPackageInput, package, e);
    return block("bridge_admission_install_package_required");
  }
  const std::string expected = pathOption(flags, "package-sha256");
  if (!expected.empty() && textutil::toLowerASCII(expected) != digest) {
    r.set("package_sha256", digest);
    r.set("expected_package_sha256", expected);
    return block("bridge_admission_install_package_sha256_mismatch");
  }
  r.set("package_path", slashRel(root, package));
  r.set("package_sha256", digest);
  r.set("package_sha256_verified", true);

  // Where it goes: an install root holding a control byte would not survive the scripts.
  // A default folder below the root is this program's: made and opened through the root.
  const std::string installFlag = pathOption(flags, "install-root");
  const evidencekit::FolderPath installAt = installFlag.empty() ? evidencekit::FolderPath(std::string(root), ".kez/install-root")
                                                                : absolutizeUnderRoot(root, installFlag);
  const std::string installRoot = installAt.path();
  if (textutil::hasControlByte(installRoot))
    return fail(Error::make("install root " + textutil::quote(installRoot) + " holds a control character"));
  if (Error e = linkOnTheWay(installRoot)) return fail(e);
  const std::string outFlag = pathOption(flags, "output");
  const evidencekit::FolderPath evidenceAt =
      outFlag.empty() ? evidencekit::defaultFolder(std::string(root), "bridge-admission-install-", timeutil::now(), true)
                      : absolutizeUnderRoot(root, outFlag);
  // The install root and the evidence folder are made and held, this run's alone from before
  // the first file until the end: another run that holds either refuses this one before it
  // writes anything (and what this run made for them goes again).
  evidencekit::OutputDir held, tree;
  held.takesAct("install");
  tree.takesAct("install");
  if (Error e = tree.hold(installAt, "install", evidencekit::OutputDir::Role::Folder)) return fail(e);
  if (Error e = held.hold(evidenceAt, "install")) return fail(e);
  const std::string dir = held.path();  // (a default folder: the one its hold made)
  const std::string created = timeutil::formatRFC3339UTC(timeutil::now());
  const std::string serviceDir = platform::join({installRoot, "services", "kez-vantel"});
  const std::string binary = platform::join(serviceDir, "kez-vantel");
  const std::string registryPath = platform::join({installRoot, "registry", "kez-vantel.registry-entry.json"});
  const std::string unitPath = platform::join({installRoot, "systemd", "kez-vantel.service"});
  const std::string relRoot = slashRel(root, installRoot);
  // The install root's journal records an earlier install's act until that install's evidence is
  // on the disk, naming its evidence folder. One whose evidence was synced whole (killed before
  // that journal, the last, went) is over, and its journal goes. Any other is taken over only by
  // an install into that very folder (below), which keeps its record of the state before; an
  // install into any other folder (a default one too) stages nothing, writes nothing, and names
  // the folder to run it again into.
  const evidencekit::InterruptedAct* rootAct = tree.interruptedAct();
  const bool rootWhole = rootAct && evidencekit::actEvidence(*rootAct) == evidencekit::ActEvidence::Whole;
  const bool rootHere = rootAct && !rootWhole && evidencekit::actEvidence(*rootAct, &held) == evidencekit::ActEvidence::Here;
  if (rootAct && !rootWhole && !rootHere) {
    (void)held.takeBack({});
    const std::string where = textutil::lineValue(rootAct->where.empty() ? std::string("?") : rootAct->where);
    return fail(Error::make("an earlier install into " + textutil::lineValue(installRoot) +
                            " was interrupted before its evidence in " + where +
                            " was sealed, and may have staged files there; nothing was staged or written: run the "
                            "install again with --output " + where + ", which takes that install over"));
  }
  // An earlier install into this folder was interrupted once it had recorded its act (its
  // journal says so), so it may have staged files: its pre-install snapshot is the record of the
  // state before any of it, and this install keeps it as its own (the install root as it finds
  // it now may hold what that run staged). Its other files go, and the answer says so. The
  // snapshot is that run's only where both journals tie it to this install root: the install
  // root's names this folder, and this folder's names this install root (each by identity), its
  // snapshot the very file that run wrote. Any other (an install root that records no act into
  // this folder, the snapshot of another install root or bridge, one rewritten since) refuses
  // the run with nothing touched.
  const evidencekit::InterruptedAct* act = held.interruptedAct();
  Value was;
  if (act) {
    const bool ours = rootHere && tree.holdsFolderAt(act->where);
    const bool same = ours && act->recordFound && !parseJSONMap(act->recordBytes, was) &&
                      textOf(was, "install_root") == relRoot && textOf(was, "bridge_id") == b.BridgeID;
    if (!same)
      return fail(Error::make(
          "an earlier install into " + dir + " was interrupted, and its pre-install snapshot " +
          (!ours               ? "is not of the install root " + textutil::lineValue(installRoot)
           : act->recordFound ? "is of another install root or bridge (" + textOf(was, "install_root") + ")"
                              : std::string("is no longer the one it wrote")) +
          "; nothing was staged or written: run it again with that install root and bridge, or give a new "
          "--output"));
  }
  if (rootWhole)
    if (Error e = tree.settleInterruptedAct("finished", true)) {
      (void)held.takeBack({});
      return fail(e);
    }
  std::string earlierSnapshot;
  if (act) {
    earlierSnapshot = act->recordBytes;
    if (Error e = held.settleInterruptedAct("taken over")) return fail(e);
    out.warnings.push_back("earlier_install_interrupted: an earlier install into " + textutil::lineValue(dir) +
                           " was interrupted before its evidence was sealed, and may have staged files into " +
                           textutil::lineValue(installRoot) + "; its pre-install snapshot (taken " +
                           textutil::lineValue(textOf(was, "created_utc")) +
                           ") is kept as this install's record of the state before, and this install staged "
                           "its files again");
  } else if (evidencekit::holdsAnyOf(held.dir(), kEvidenceNames)) {
    // Judged on the folder held, under its lock, before anything is written there or staged.
    (void)held.takeBack({});
    r.set("output_dir", slashRel(root, dir));
    return block(kInstallEvidenceThere);
  }
  // The install root's record of the act taken over goes with the folder's: this install records
  // its own before it stages anything.
  if (rootHere)
    if (Error e = tree.settleInterruptedAct("taken over")) return fail(e);

  // The evidence is written ahead, before anything is staged: the pre-install snapshot and the
  // rollback scripts as they stay, the inventory of the files about to be staged, and the
  // connection log, the report and the record in the form a run that staged nothing leaves them
  // (the record as it stands, BLOCKED; the log and the report BLOCKED), each under a name of the
  // run's own until the executable is in place (an earlier install's evidence at their names
  // stays as it was until then). A folder that cannot take them (a folder
  // at one of their names, no room left) refuses the install with the install root as it was,
  // and so does a staging that fails before its first file is in place: the files this run
  // wrote ahead go again, and the evidence folder too when the run made it.
  // A take-back ends the act in the order it was recorded in: the evidence folder's files and
  // journal, then the install root's journal.
  bool rootJournaled = false;
  auto takeBack = [&](Error e) {
    (void)held.takeBack({});
    if (rootJournaled) (void)tree.takeBack({});
    return fail(std::move(e));
  };
  auto json = [](const Value& v, std::string& text) { return evidencekit::indentedJSONBytes(v, text); };
  auto logText = [&](const char* result) {
    return "timestamp_utc\tbridge_id\taction\ttarget\tresult\n" + created + "\t" + tsvCell(b.BridgeID) +
           "\tstage-binary-sidecar\t" + tsvCell(relRoot) + "\t" + result + "\n";
  };

  Value snapshot = Value::map();
  snapshot.set("schema", "kez.beta.bridge_admission_install.pre_snapshot.v1");
  snapshot.set("bridge_id", b.BridgeID);
  snapshot.set("created_utc", created);
  snapshot.set("install_root", relRoot);
  snapshot.set("service_dir_exists", present(serviceDir));
  snapshot.set("registry_exists", present(registryPath));
  snapshot.set("systemd_exists", present(unitPath));

  Value inventory = Value::map();
  inventory.set("schema", "kez.beta.bridge_admission_install.inventory.v1");
  inventory.set("bridge_id", b.BridgeID);
  inventory.set("created_utc", created);
  inventory.set("install_root", relRoot);
  inventory.set("binary_path", slashRel(root, binary));
  inventory.set("registry_path", slashRel(root, registryPath));
  inventory.set("systemd_path", slashRel(root, unitPath));
  inventory.set("binary_sha256", digest);
  inventory.set("binary_only", true);
  inventory.set("source_copied", false);
  inventory.set("service_started", false);

  {
    std::string snapshotText, inventoryText, recordText;
    if (!earlierSnapshot.empty()) snapshotText = earlierSnapshot;
    else if (Error e = json(snapshot, snapshotText)) return fail(e);
    if (Error e = json(inventory, inventoryText)) return fail(e);
    if (Error e = json(r, recordText)) return fail(e);
    std::string report = renderBridgeAdmissionInstallReport(r);
    report.replace(report.find("status: PASS"), 12, "status: BLOCKED");
    const std::tuple<const char*, std::string, std::uint32_t> files[] = {
        {"pre-install-snapshot.json", snapshotText, 0644},
        {"rollback-bridge-admission-install.sh", bashRollback(installRoot), 0755},
        {"rollback-bridge-admission-install.ps1", renderBridgeAdmissionInstallRollbackPowerShell(installRoot), 0644},
        {"installed-file-inventory.json", inventoryText, 0644},
        {"connection-log-bridge-admission-install.tsv", logText("BLOCKED"), 0644},
        {"BRIDGE_ADMISSION_INSTALL_REPORT.md", report, 0644},
        {kInstallRecord, recordText, 0644},
    };
    for (const auto& [name, content, mode] : files)
      if (Error e = held.writeAhead(name, content, mode)) return takeBack(e);
    if (Error e = held.sync()) return takeBack(e);
  }
  // The act in the install root's journal before it, naming the evidence folder: a run killed
  // from here until its evidence is on the disk leaves every later install into this root what it
  // needs to take it over or refuse, whatever folder that one is given. (The install root's
  // journal is the first to record the act and the last to let it go.)
  if (Error e = tree.journalAct("install", {}, dir)) return takeBack(e);
  rootJournaled = true;
  // And in the evidence folder's, with the pre-install snapshot as its record, naming the install
  // root: the next install into the folder keeps that record of the state before, for that
  // install root alone.
  if (Error e = held.journalAct("install", "pre-install-snapshot.json", installRoot)) return takeBack(e);
  // The room the writes after the staging take, in the evidence folder and the install root, is
  // set aside before it: a folder without it refuses the install with nothing staged.
  evidencekit::RoomReserve evidenceRoom, treeRoom;
  if (Error e = evidenceRoom.take(held, evidencekit::finishingRoom(held, {"installed-file-inventory.json",
                                                                          "connection-log-bridge-admission-install.tsv",
                                                                          "BRIDGE_ADMISSION_INSTALL_REPORT.md",
                                                                          kInstallRecord},
                                                                   2)))
    return takeBack(e);
  if (Error e = treeRoom.take(tree, evidencekit::finishingRoom(tree, {}, 2, registryBytes.size() + unitBytes.size())))
    return takeBack(e);

  platform::testPause("admission-install-stage");
  // The install root is the operator's path, held open. Below it each staged folder is held,
  // found or made through the folder held above it without following a link, and each file is
  // made, given its mode and named in the folder held: a folder swapped for a link meanwhile
  // takes nothing elsewhere. Until the executable is in place nothing is staged: a failure
  // takes back the folders this run made below the install root (and the install root itself
  // when the run made it), each through the folder above it and only while it is still the
  // very folder made and empty, as their holds are let go.
  evidencekit::OutputDir serviceFolder(evidencekit::OutputDir::Manifest::None),
      registryFolder(evidencekit::OutputDir::Manifest::None), unitFolder(evidencekit::OutputDir::Manifest::None);
  auto unstaged = [&](Error e) {
    (void)serviceFolder.takeBack({});
    return takeBack(std::move(e));
  };
  {
    const evidencekit::LentFolder lent(tree.dir(), installRoot);
    for (auto [rel, folder] : {std::pair{"services/kez-vantel", &serviceFolder}, std::pair{"registry", &registryFolder},
                               std::pair{"systemd", &unitFolder}}) {
      if (Error e = folder->hold(evidencekit::FolderPath(installRoot, rel), "install",
                                 evidencekit::OutputDir::Role::Folder)) {
        if (Error link = linkOnTheWay(installRoot)) return takeBack(link);
        return takeBack(e);
      }
    }
  }
  // The executable staged is the digest that was judged; the two texts are the bytes checked.
  std::string staged;
  if (Error e = serviceFolder.claim("kez-vantel")) return unstaged(e);
  if (Error e = evidencekit::copyStreamedExactModeVerified(package, serviceFolder.dir(), "kez-vantel", 0755, digest,
                                                           staged))
    return unstaged(e);
  for (evidencekit::OutputDir* folder : {&serviceFolder, &registryFolder, &unitFolder, &tree}) folder->keep();
  evidenceRoom.giveBack(), treeRoom.giveBack();
  // From here on files are in the install root: a failure leaves the evidence written ahead,
  // and the answer names what it lacks.
  std::vector<std::string> missing = {"installed-file-inventory.json", "connection-log-bridge-admission-install.tsv",
                                      "BRIDGE_ADMISSION_INSTALL_REPORT.md", kInstallRecord, evidencekit::kSumsName};
  auto unfinished = [&](Error e) {
    r.set("install_performed", true);
    r.set("missing_evidence", Value::strings(missing));
    return fail(std::move(e));
  };
  auto done = [&] { missing.erase(missing.begin()); };
  if (Error e = held.placeAhead(&missing)) {
    missing.push_back(evidencekit::kSumsName);
    return unfinished(e);
  }
  if (Error e = registryFolder.write("kez-vantel.registry-entry.json", registryBytes)) return unfinished(e);
  if (Error e = unitFolder.write("kez-vantel.service", unitBytes)) return unfinished(e);
  // The staged files survive a power cut before any evidence says they are there: the folders
  // they are in, and the folders above those.
  for (evidencekit::OutputDir* folder : {&serviceFolder, &registryFolder, &unitFolder})
    if (Error e = folder->sync()) return unfinished(e);
  platform::Dir services;
  if (Error e = tree.makeDirs("services", services)) return unfinished(e);
  if (Error e = tree.sync()) return unfinished(e);

  r.set("install_state", "STAGED_BINARY_ONLY");
  r.set("install_root", relRoot);
  r.set("output_dir", slashRel(root, dir));
  r.set("created_utc", created);
  r.set("package_sha256", staged);
  r.set("installed_binary_path", slashRel(root, binary));
  r.set("installed_registry_entry_path", slashRel(root, registryPath));
  r.set("installed_systemd_unit_path", slashRel(root, unitPath));
  r.set("install_performed", true);
  r.set("binary_only", true);
  r.set("service_started", false);
  r.set("live_service_mutation_approved", true);
  r.set("next_runtime_verification",
        Value::strings({"systemctl enable --now kez-vantel.service", "curl http://127.0.0.1:9096/vantl/health",
                        "kez bridge private-lab-pilot vantel-bridge --target-url http://127.0.0.1:9096"}));

  inventory.set("binary_sha256", staged);
  if (Error e = held.writeJSON("installed-file-inventory.json", inventory)) return unfinished(e);
  done();
  if (Error e = held.write("connection-log-bridge-admission-install.tsv", logText("PASS"), 0644)) return unfinished(e);
  done();
  if (Error e = held.write("BRIDGE_ADMISSION_INSTALL_REPORT.md", renderBridgeAdmissionInstallReport(r), 0644))
    return unfinished(e);
  done();

  // The record file names the digest of a manifest that lists the record as first written,
  // without those keys. That manifest is worked out, never written: the one manifest is written
  // once, last, so a run stopped at any point leaves none that lists a file it does not match.
  if (Error e = held.writeJSON(kInstallRecord, r)) return unfinished(e);
  std::string first;
  if (Error e = sha256SumsText(held.dir(), first)) return unfinished(e);
  r.set("sha256sums_verified", true);
  r.set("sha256sums_hash", sha256String(first));
  r.set("sha256sums_entry_count", static_cast<long long>(manifestEntries(first)));
  r.set("sha256sums_path", slashRel(root, platform::join(dir, evidencekit::kSumsName)));
  if (Error e = held.writeJSON(kInstallRecord, r)) return unfinished(e);
  done();
  // The manifest says the act whole: once it is on the disk, the evidence folder's journal goes,
  // and the install root's last.
  if (Error e = held.sealAct([&] { return writeSHA256Sums(held.dir()); }, {&tree})) return unfinished(e);
  done();
  const ManifestCheck check = verifySHA256Manifest(held.dir());
  if (check.error) return fail(check.error);
  r.set("sha256sums_hash", check.manifestDigest);
  r.set("sha256sums_entry_count", check.verified);
  return out;
}

}  // namespace kezcli

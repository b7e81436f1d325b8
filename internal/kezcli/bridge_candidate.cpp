/*
 * Turns a verified pilot folder into a frozen candidate package that installs nothing.
 * runBridgeAdmissionCandidate checks the approval phrase, then the pilot folder's manifest, then
 * the pilot record read through readListedFile, and stops at the first refusal with one blocker.
 * Once these pass it takes hold of an output folder, writes the package files ahead, seals them
 * with their manifest and checks the result. One record map is filled along the way and feeds the
 * registry entry, the report and the record file, so its fields must be set before those are
 * built.
 */
#include "internal/kezcli/bridge_candidate.h"

#include <algorithm>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/jsonx/reader.h"
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/bridge_freeze.h"
#include "internal/kezcli/bridge_inputs.h"
#include "internal/kezcli/bridge_pilot.h"
#include "internal/kezcli/bridge_planning.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/result.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;
using platform::Error;

// An input, read from the pilot's folder; the names after it are used for the candidate's own
// folder.
const char* const kPilotRecord = "KEZ_BRIDGE_PRIVATE_LAB_PILOT.json";
const char* const kCandidateRecord = "KEZ_BRIDGE_ADMISSION_CANDIDATE.json";
const char* const kRegistryEntry = "kez-vantel.registry-entry.json";
const char* const kUnit = "kez-vantel.service-wrapper.systemd";
const char* const kLauncher = "kez-vantel.service-wrapper.windows.ps1";
const char* const kRollback = "kez-vantel.rollback.md";
const char* const kVerifier = "kez-vantel.verify.ps1";
const char* const kLog = "connection-log-bridge-admission-candidate.tsv";
const char* const kReport = "BRIDGE_ADMISSION_CANDIDATE_REPORT.md";
const char* const kSums = evidencekit::kSumsName;

const char* const kBind = "127.0.0.1:9096";
const char* const kMount = "services/kez-vantel";

// Written as false into the record before the first check, so a blocked answer carries them too.
// The same seven names stand in kMustNotBeTrue; a key added here is not tested in the pilot unless
// it is added there as well.
const char* const kBoundaryKeys[] = {"target_system_contact", "customer_system_access", "runtime_mutation",
                                     "public_exposure",       "bridge_control_mode",    "ai_direct_mutation",
                                     "automatic_admission"};

struct PilotCheck {
  const char* key;
  const char* blocker;
};
// Tested in this order, the first miss giving the blocker. flagOf reads a missing key or the
// string "true" as false, so the pilot must hold a real boolean true for each.
const PilotCheck kMustBeTrue[] = {
    {"approval_verified", "bridge_admission_candidate_pilot_approval_not_verified"},
    {"loopback_target", "bridge_admission_candidate_pilot_not_loopback"},
    {"observe_only_verified", "bridge_admission_candidate_pilot_observe_only_missing"},
    {"mutation_denial_verified", "bridge_admission_candidate_pilot_mutation_denial_missing"},
    {"post_denial_verified", "bridge_admission_candidate_pilot_post_denial_missing"},
};
// Tested after the table above, also in order: a pilot with both runtime_mutation and
// public_exposure true is blocked for runtime_mutation alone.
const PilotCheck kMustNotBeTrue[] = {
    {"target_system_contact", "bridge_admission_candidate_pilot_target_contacted"},
    {"customer_system_access", "bridge_admission_candidate_pilot_customer_access"},
    {"runtime_mutation", "bridge_admission_candidate_pilot_runtime_mutation"},
    {"public_exposure", "bridge_admission_candidate_pilot_public_exposure"},
    {"bridge_control_mode", "bridge_admission_candidate_pilot_control_mode"},
    {"ai_direct_mutation", "bridge_admission_candidate_pilot_ai_direct_mutation"},
    {"automatic_admission", "bridge_admission_candidate_pilot_automatic_admission"},
};

// Takes just the two pilot fields from record, which must already be set or they come out empty;
// the names and safety class come from b. The rest is fixed, including the status CANDIDATE_READY,
// so it is built after the pilot's checks have passed.
Value registryEntry(const Value& record, const BridgeReadiness& b) {
  Value e = Value::map();
  e.set("schema", "kez.bridge.registry_entry.v1");
  e.set("bridge_id", b.BridgeID);
  e.set("display_name", b.DisplayName);
  e.set("status", "CANDIDATE_READY");
  e.set("safety_class", b.SafetyClass);
  e.set("runtime_model", "local_sidecar_first");
  e.set("install_state", "not_installed");
  e.set("default_bind", kBind);
  e.set("sidecar_mount", kMount);
  e.set("methods_allowed", Value::strings({"GET"}));
  e.set("blocked_methods", Value::strings({"POST", "PUT", "PATCH", "DELETE"}));
  e.set("ingest_endpoints", Value::strings({"/vantl/health", "/vantl/interfaces", "/vantl/audit/events",
                                            "/vantl/envelopes", "/vantl/metrics"}));
  for (const char* key : {"public_exposure_allowed", "control_mode_allowed", "runtime_mutation_allowed",
                          "admission_execution_authorized"})
    e.set(key, false);
  e.set("required_future_approval", kBridgeInstallPhrase);
  e.set("pilot_evidence_dir", textOf(record, "pilot_evidence_dir"));
  e.set("pilot_sha256sums_hash", textOf(record, "pilot_sha256sums_hash"));
  return e;
}

// The digest that the manifest of the directory held as dir lists for name, or "" when no line
// names it: a line names it when its name, read as the system reads it from the directory
// (evidencekit::readListedName, never cleaned by its text), reaches name. A manifest with a
// malformed line anywhere lists nothing (malformed: its number), as the checksum tool refuses it
// whole.
std::string listedDigest(const platform::Dir& dir, std::string_view name, std::size_t& malformed) {
  // Zeroed first, so that 0 on return means no malformed line was met, whatever the caller passed
  // in.
  malformed = 0;
  std::string manifest;
  // A manifest that cannot be read gives the same empty answer as one that does not list the name,
  // with malformed left at 0.
  if (platform::readRegularFile(dir, kSums, manifest, jsonx::kMaxDocumentBytes)) return "";
  platform::DirTree tree;
  if (tree.open(dir)) return "";
  evidencekit::SumsForm form = evidencekit::SumsForm::Open;
  std::string found;
  std::size_t number = 0;
  for (const std::string& line : textutil::split(manifest, "\n")) {
    // Counted before parsing, so that lines holding nothing count too and the number is the line's
    // place in the file.
    ++number;
    std::string digest, listed;
    const evidencekit::SumsLineKind kind = evidencekit::parseSumsLine(line, form, digest, listed);
    if (kind == evidencekit::SumsLineKind::Nothing) continue;
    if (kind != evidencekit::SumsLineKind::Listed) {
      malformed = number;
      return "";
    }
    // The first line that reaches name wins, since found.empty() is tested before a listed name is
    // resolved. The loop still runs to the end after a match, because a malformed line further
    // down must void it.
    std::string reached;
    // (a name that steps back above the folder reaches nothing: nothing above it is read)
    if (found.empty() && !evidencekit::readListedName(tree, listed, reached) && reached == name)
      found = digest;
  }
  return found;
}

}  // namespace

// Gives the bytes of name if the manifest in dir lists it and the digest agrees. On an error bytes
// stays empty, because it is filled in the last step.
Error readListedFile(std::string_view dir, std::string_view name, std::string& bytes) {
  bytes.clear();
  // The manifest and the file are read through one held directory, the file's name no link.
  platform::Dir held;
  std::size_t malformed = 0;
  // A directory that cannot be opened leaves the digest empty and so ends as sha256_unlisted, like
  // a manifest that cannot be read.
  const std::string digest = held.open(dir) ? std::string() : listedDigest(held, name, malformed);
  // Tested before the empty digest, which a malformed manifest also gives; in the other order the
  // line number would be lost.
  if (malformed != 0) return Error::make("malformed_sha256_line:" + std::to_string(malformed));
  if (digest.empty()) return Error::make("sha256_unlisted:" + std::string(name));
  std::string read;
  if (Error e = platform::readRegularFile(held, name, read, jsonx::kMaxDocumentBytes)) return e;
  // The digest is taken over the bytes in memory, the very ones handed back, so the file is not
  // read again between check and use.
  if (sha256String(read) != digest) return Error::make("sha256_mismatch:" + std::string(name));
  bytes = std::move(read);
  return {};
}

// The PASS status and the boundary lines are literals, not read from r, so the report suits just a
// record that has passed the checks. The paths and the pilot's digest are read from r; a missing
// one prints as an empty value.
std::string renderBridgeAdmissionCandidateReport(const Value& r) {
  std::string out = "# KEZ Bridge Admission Candidate Report\n\nstatus: PASS\n";
  out += "bridge_id: " + textOf(r, "bridge_id") + "\n";
  out += "admission_state: " + textOf(r, "admission_state") + "\n";
  out += "sidecar_mount: " + textOf(r, "sidecar_mount") + "\n\n## Boundary\n\n";
  for (const char* key : {"install_service_now", "admission_execution_authorized", "candidate_can_be_installed",
                          "target_system_contact", "customer_system_access", "public_exposure", "bridge_control_mode",
                          "runtime_mutation", "ai_direct_mutation", "automatic_admission"})
    out += std::string("- ") + key + ": false\n";
  out += "\n## Evidence\n\n";
  out += std::string("- live_pilot_evidence_verified: ") + (flagOf(r, "live_pilot_evidence_verified") ? "true" : "false") +
         "\n";
  for (const char* key : {"pilot_sha256sums_hash", "service_wrapper_path", "registry_entry_path", "rollback_plan_path",
                          "verifier_path"})
    out += std::string("- ") + key + ": " + textOf(r, key) + "\n";
  out += "\n## Next Gate\n\nThis candidate is not an install. Installation requires:\n\n~~~text\n";
  out += std::string(kBridgeInstallPhrase) + "\n~~~\n";
  return out;
}

// Refusals of the approval or the pilot come back as a blocker, failures in making the package as
// out.error. The record is returned in both cases, filled as far as the run got.
BridgeFlowOutcome runBridgeAdmissionCandidate(std::string_view root, const Flags& flags, const Value& verification,
                                              const BridgeReadiness& b) {
  BridgeFlowOutcome out;
  Value& r = out.record;
  // The verification's data comes first, so that the fields set below replace any of the same
  // name.
  r = copyData(verification);
  r.set("schema", "kez.beta.bridge_admission_candidate.v1");
  r.set("bridge_id", b.BridgeID);
  r.set("display_name", b.DisplayName);
  r.set("approval_required", kBridgeCandidatePhrase);
  r.set("approval_verified", false);
  r.set("required_future_approval", kBridgeInstallPhrase);
  // The blocked state is the default; an early return needs no cleanup, and the state changes once
  // the output folder is held.
  r.set("admission_state", "BLOCKED");
  for (const char* key : {"candidate_can_be_installed", "admission_execution_authorized", "install_service_now"})
    r.set(key, false);
  for (const char* key : kBoundaryKeys) r.set(key, false);
  r.set("no_public_exposure", true);
  r.set("service_bind", kBind);
  r.set("sidecar_mount", kMount);
  r.set("runtime_model", "local_sidecar_first");
  r.set("install_state", "not_installed");
  r.set("live_pilot_evidence_verified", false);
  // Moves out into the return value, and r refers into out, so a call must be returned at once and
  // neither may be used afterwards. The same holds for fail.
  auto block = [&](const char* blocker) {
    out.blockers.push_back(blocker);
    return std::move(out);
  };
  auto fail = [&](Error e) {
    out.error = std::move(e);
    return std::move(out);
  };
  // Shared by three cases: no pilot folder given, its manifest failing, and its record not
  // readable as listed. pilot_evidence_error tells the last two from the first.
  const char* const kEvidenceRequired = "bridge_admission_candidate_pilot_evidence_required";

  // Compared exactly, without trimming, and before the pilot's folder is touched.
  if (valueOr({flagValue(flags, "approval"), flagValue(flags, "operator-phrase")}) != kBridgeCandidatePhrase)
    return block("bridge_admission_candidate_approval_required");
  r.set("approval_verified", true);

  const std::string pilotFlag(textutil::trimSpace(flagValue(flags, "pilot-evidence")));
  // The word "true" is treated as no folder given, here and for the output flag.
  if (pilotFlag.empty() || pilotFlag == "true") return block(kEvidenceRequired);
  const std::string pilotDir = absolutizeUnderRoot(root, pilotFlag);
  r.set("pilot_evidence_dir", slashRel(root, pilotDir));

  // Checks the folder as a whole before its record is opened; the digest and the count go into the
  // candidate's record further down.
  const ManifestCheck pilotSums = verifySHA256Manifest(pilotDir);
  if (pilotSums.error) {
    r.set("pilot_evidence_error", pilotSums.error.text());
    out.finding = folderInputRefused(flags, kPilotEvidenceInput, pilotDir, pilotSums.error);
    return block(kEvidenceRequired);
  }
  // Only a pilot record that the verified manifest lists is trusted, and only the bytes whose
  // digest matches its line.
  std::string pilotBytes;
  Value pilot;
  Error readError = readListedFile(pilotDir, kPilotRecord, pilotBytes);
  // Parsed only after the digest matched; a parse error then takes the same path as a read error.
  if (!readError) readError = parseJSONMap(pilotBytes, pilot);
  if (readError) {
    r.set("pilot_evidence_error", readError.text());
    out.finding = folderInputNotSealed(flags, kPilotEvidenceInput, "the pilot's record", readError.text());
    return block(kEvidenceRequired);
  }
  for (const PilotCheck& c : kMustBeTrue)
    if (!flagOf(pilot, c.key)) return block(c.blocker);
  for (const PilotCheck& c : kMustNotBeTrue)
    if (flagOf(pilot, c.key)) return block(c.blocker);
  const Value* pilotBridge = pilot.find("bridge_id");
  // The type is tested as well as the text: textOf would turn a missing id into "", which could
  // equal an empty BridgeID.
  if (pilotBridge == nullptr || !pilotBridge->isString() || pilotBridge->asString() != b.BridgeID) {
    r.set("pilot_bridge_id", textOf(pilot, "bridge_id"));
    return block("bridge_admission_candidate_pilot_bridge_mismatch");
  }
  const Value* postStatus = pilot.find("post_denial_status");
  // The status is taken as a whole number, its fraction cut off: 405 for anything from 405 up
  // to 406. Compared as a range, so a number beyond any integer is never converted.
  if (postStatus != nullptr && postStatus->isNumber() &&
      !(postStatus->asDouble() >= 405 && postStatus->asDouble() < 406))
    return block("bridge_admission_candidate_pilot_post_denial_missing");

  // Set before the registry entry and the report are built, since both copy this digest from the
  // record.
  r.set("pilot_sha256sums_hash", pilotSums.manifestDigest);
  r.set("pilot_sha256sums_entry_count", pilotSums.verified);
  r.set("live_pilot_evidence_verified", true);

  // The package directory: the default one carries the bridge id, which must be one plain name.
  const std::string outFlag(textutil::trimSpace(flagValue(flags, "output")));
  const bool useDefault = outFlag.empty() || outFlag == "true";
  // Refused before a folder is made. An output folder named by the caller does not carry the id,
  // so it skips this test.
  if (useDefault && !bridgeIDNamesFiles(b.BridgeID))
    return fail(Error::make("bridge id " + textutil::quote(b.BridgeID) + " cannot name the package directory"));
  // (The default folder is this program's, below the root: made and opened through it.)
  const evidencekit::FolderPath at =
      useDefault ? evidencekit::defaultFolder(std::string(root), b.BridgeID + "-", timeutil::now(), true,
                                              "workshop/beta-expansion/bridges/admission-candidates")
                 : absolutizeUnderRoot(root, outFlag);
  // The folder is this run's alone from before its first file until its manifest is in place.
  evidencekit::OutputDir held;
  if (Error e = held.make(at, "candidate")) return fail(e);
  const std::string dir = held.path();  // (a default folder: the one its hold made)
  const std::string created = timeutil::formatRFC3339UTC(timeutil::now());
  auto rel = [&](const char* name) { return slashRel(root, platform::join(dir, name)); };
  // From here on the record says CANDIDATE_READY. If a later write fails it is returned in that
  // state with out.error set, so the error has to be looked at first.
  r.set("admission_state", "CANDIDATE_READY");
  r.set("output_dir", slashRel(root, dir));
  r.set("created_utc", created);
  const BridgeCallLists calls = bridgeCallLists(b.BridgeID);
  r.set("allowed_read_only_calls", Value::strings(calls.allowed));
  r.set("blocked_calls", Value::strings(calls.blocked));
  r.set("service_unit_name", "kez-vantel.service");
  r.set("verification_commands",
        Value::strings({"powershell -NoProfile -ExecutionPolicy Bypass -File .\\kez-vantel.verify.ps1", "./test",
                        "cmake --build build --target kez-vantel && ./build/cmd/kez-vantel/kez-vantel --conformance"}));
  r.set("rollback_commands", Value::strings({"systemctl disable --now kez-vantel.service",
                                             "rm -rf /opt/kez/services/kez-vantel",
                                             "rerun kez bridge admission-candidate vantel-bridge"}));
  // The paths are recorded before their files exist, because the report and the record file quote
  // them.
  r.set("candidate_manifest_path", rel(kCandidateRecord));
  r.set("registry_entry_path", rel(kRegistryEntry));
  r.set("service_wrapper_path", rel(kUnit));
  r.set("windows_wrapper_path", rel(kLauncher));
  r.set("rollback_plan_path", rel(kRollback));
  r.set("verifier_path", rel(kVerifier));
  r.set("report_path", rel(kReport));
  r.set("connection_log_path", rel(kLog));

  auto text = [&](const char* name, const std::string& content) { return held.writeAhead(name, content); };
  if (Error e = held.writeAheadJSON(kRegistryEntry, registryEntry(r, b))) return fail(e);
  if (Error e = text(kUnit, bridgeCandidateSystemdUnit())) return fail(e);
  if (Error e = text(kLauncher, bridgeCandidateWindowsLauncher())) return fail(e);
  if (Error e = text(kRollback, bridgeCandidateRollbackPlan(b.BridgeID))) return fail(e);
  if (Error e = text(kVerifier, bridgeCandidateVerifier())) return fail(e);
  // A header and one row of five columns. The time is the record's created_utc, and the id goes
  // through tsvCell as the one cell not fixed or formatted here.
  if (Error e = text(kLog, "timestamp_utc\tbridge_id\taction\ttarget\tresult\n" + created + "\t" +
                               tsvCell(b.BridgeID) + "\tfreeze-admission-candidate\tlocal-filesystem\tno-runtime-mutation\n"))
    return fail(e);
  if (Error e = text(kReport, renderBridgeAdmissionCandidateReport(r))) return fail(e);

  // The record twice: the record file holds the digest of the manifest over the folder with its
  // first form. Every file is written ahead and takes its name with the manifest as one act, so
  // that an earlier candidate in the folder stays as it was until then.
  const auto manifested = [&](std::string_view digest, long long entries) {
    r.set("sha256sums_verified", true);
    r.set("sha256sums_hash", std::string(digest));
    r.set("sha256sums_entry_count", entries);
    r.set("sha256sums_path", rel(kSums));
  };
  // First form, without the manifest fields set by manifested; pathOrderSumsAhead needs it among
  // the files written ahead so that its line is counted.
  if (Error e = held.writeAheadJSON(kCandidateRecord, r)) return fail(e);
  std::string first;
  if (Error e = evidencekit::pathOrderSumsAhead(held.dir(), held.writtenAhead(), first)) return fail(e);
  // The entry count is the number of newlines: a manifest text of eight ended lines gives 8.
  manifested(sha256String(first), static_cast<long long>(std::count(first.begin(), first.end(), '\n')));
  // Replaces the first form under the same name. The record cannot hold the digest of the manifest
  // that lists it, as writing that digest in would change the record's own line.
  if (Error e = held.writeAheadJSON(kCandidateRecord, r)) return fail(e);
  if (Error e = sealSHA256SumsAhead(held)) return fail(e);
  // Reads back what was sealed through the directory still held, not by its path.
  const ManifestCheck check = verifySHA256Manifest(held.dir());
  if (check.error) return fail(check.error);
  // The returned record now gets the digest and count of the manifest in place. They replace the
  // first form's values, which stay in the record file, so the two digests differ.
  manifested(check.manifestDigest, check.verified);
  return out;
}

}  // namespace kezcli

/*
 * Freezes the planning data of one bridge into an evidence folder, using local files only. The
 * writer takes the folder, wraps each piece of data in a command-result envelope, and adds the
 * readiness contract, a summary, a report and a log before sealing them under a checksum manifest.
 * It then verifies that manifest and hands the caller a summary extended with the results. The
 * order is fixed: what the manifest lists has to be written before the seal, and the check needs
 * the seal.
 */
#include "internal/kezcli/bridge_freeze.h"

#include <algorithm>

#include "internal/evidencekit/output_dir.h"
#include "internal/governancecommand/boundary.h"
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/bridge_planning.h"
#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;
using platform::Error;

const char* const kSummaryFile = "KEZ_BRIDGE_EVIDENCE_FREEZE.json";
const char* const kReportFile = "BRIDGE_EVIDENCE_FREEZE_REPORT.md";
const char* const kLogFile = "connection-log-bridge-evidence-freeze.tsv";
const char* const kSumsFile = evidencekit::kSumsName;

}  // namespace

// Allows only ASCII letters, digits, '.', '_' and '-', so an id can hold no path separator and
// cannot lead out of its folder. "." and ".." pass the character test but name folders, so they
// are refused first; "vantel-bridge" is accepted, "../up" fails at its '/'.
bool bridgeIDNamesFiles(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Wraps data in the envelope of a command result. Only verb, resource, status, approval and data
// vary; the safety fields are constants, so a draft that needs approval still says can_execute
// false. The time is taken on each call and may differ from the summary's created_utc.
Value bridgeCommandArtifact(std::string_view verb, std::string_view resource, std::string_view status,
                            bool requiresApproval, const Value& data) {
  Value a = Value::map();
  a.set("schema", "kez.cli.result.v1");
  a.set("cli_name", "kez");
  a.set("compatibility_backend", "tavrinctl");
  a.set("status", status);
  a.set("domain", "bridge");
  a.set("verb", verb);
  a.set("resource", resource);
  a.set("safety_mode", "read-only");
  a.set("read_only", true);
  a.set("dry_run", false);
  a.set("requires_approval", requiresApproval);
  a.set("can_execute", false);
  a.set("recommendation_only", true);
  a.set("human_sovereignty", true);
  a.set("boundary_flags", governancecommand::BoundaryFlags{}.toJSON());  // record order
  a.set("message", "Frozen local bridge evidence artifact; no target system or runtime was contacted.");
  a.set("data", data);
  a.set("warnings", Value::strings({}));
  a.set("blockers", Value::strings({}));
  a.set("evidence_refs", Value::strings({}));
  a.set("created_utc", timeutil::formatRFC3339UTC(timeutil::now()));
  return a;
}

// Takes four values from the summary: status, bridge id, output folder and future approval phrase.
// The boundary lines are literal text, so a change to those flags in the summary needs the same
// change here.
std::string renderBridgeEvidenceFreezeReport(const Value& summary) {
  return "# KEZ Bridge Evidence Freeze Report\n\nstatus: " + textOf(summary, "status") +
         "\nbridge_id: " + textOf(summary, "bridge_id") + "\noutput_dir: " + textOf(summary, "output_dir") +
         "\n\n## Boundary\n\n- executable_now: false\n- target_system_contact: false\n- bridge_runtime_contact: "
         "false\n- public_exposure: false\n- bridge_control_mode: false\n- runtime_mutation: false\n- "
         "automatic_admission: false\n\n## Future Gate\n\n- future_approval_required: " +
         textOf(summary, "future_approval_required") +
         "\n- private_lab_pilot_authorized: false\n\n## Integrity\n\n- SHA256SUMS generated in this directory.\n- "
         "Verify with: sha256sum -c SHA256SUMS.txt\n";
}

// Stops at the first error and returns it. The summary is assigned only at the very end, so after
// a failure the caller's value is as it was.
Error writeBridgeEvidenceFreezeArtifacts(std::string_view root, const evidencekit::FolderPath& outputDir,
                                         std::string_view sourcePath,
                                         const std::vector<BridgeReadiness>& bridges, const BridgeReadiness& selected,
                                         const Value& verification, Value& summary) {
  const std::string& id = selected.BridgeID;
  // The id names the artifacts and, by default, the directory: it must be one plain name.
  if (!bridgeIDNamesFiles(id))
    return Error::make("bridge id " + textutil::quote(id) + " cannot name evidence files");
  // The folder is this freeze's alone from the first write until the manifest is in place.
  evidencekit::OutputDir out;
  if (Error e = out.make(outputDir, "freeze")) return e;
  const std::string dir = out.path();  // (a default folder: the one its hold made)
  // Taken once, so the summary and the log row carry the same time.
  const std::string created = timeutil::formatRFC3339UTC(timeutil::now());

  struct Artifact {
    std::string file;
    const char* verb;
    std::string resource;
    const char* status;
    bool approval;
    Value data;
  };
  // The id becomes part of seven of the eight names, for example
  // "kez-bridge-verify-vantel-bridge.json", which is why it was checked first. Inspect and verify
  // hold the same data under different verbs. The last two are drafts and the only ones marked as
  // requiring approval.
  const std::vector<Artifact> artifacts = {
      {"kez-bridge-list.json", "list", "", "PASS", false, bridgeReadinessAggregate(root, sourcePath, bridges)},
      {"kez-bridge-inspect-" + id + ".json", "inspect", id, "PASS", false, verification},
      {"kez-bridge-verify-" + id + ".json", "verify", id, "PASS", false, copyData(verification)},
      {"kez-bridge-simulate-" + id + ".json", "simulate", id, "PASS", false,
       bridgeSimulationPlanData(verification, selected)},
      {"kez-bridge-conformance-" + id + ".json", "conformance", id, "PASS", false,
       bridgeConformanceData(verification, selected)},
      {"kez-bridge-evidence-" + id + ".json", "evidence", id, "PASS", false, bridgeEvidencePlanData(verification, selected)},
      {"kez-bridge-approval-request-" + id + ".json", "approval-request", id, "DRAFT_NOT_EXECUTABLE", true,
       bridgeApprovalRequestData(verification, selected)},
      {"kez-bridge-pilot-packet-" + id + ".json", "pilot-packet", id, "DRAFT_NOT_EXECUTABLE", true,
       bridgePrivateLabPilotPacketData(verification, selected)},
  };
  std::vector<std::string> names;
  for (const Artifact& a : artifacts) {
    if (Error e = out.writeAheadJSON(a.file, bridgeCommandArtifact(a.verb, a.resource, a.status, a.approval, a.data)))
      return e;
    names.push_back(a.file);
  }
  // The summary lists the artifacts by name, not in the order they were written. The files added
  // from here on are not in that list.
  std::sort(names.begin(), names.end());

  // The contract covers all the bridges passed in, not just the selected one.
  Value contract = Value::object();
  contract.add("schema", "kez.beta_expansion.bridge_readiness.v1");
  contract.add("status", "PRIVATE_READINESS_ONLY");
  Value list = Value::array();
  for (const BridgeReadiness& b : bridges) list.push(b.toJSON());
  contract.add("bridges", std::move(list));
  if (Error e = out.writeAheadJSON("bridge-readiness.json", contract)) return e;

  Value s = Value::map();
  s.set("schema", "kez.beta.bridge_evidence.freeze.v1");
  s.set("status", "PASS");
  s.set("bridge_id", id);
  s.set("display_name", selected.DisplayName);
  s.set("created_utc", created);
  s.set("output_dir", slashRel(root, dir));
  s.set("source_path", slashRel(root, sourcePath));
  s.set("artifacts", Value::strings(names));
  s.set("evidence_freeze_performed", true);
  for (const char* key : {"executable_now", "target_system_contact", "bridge_runtime_contact", "public_exposure",
                          "bridge_control_mode", "runtime_mutation", "automatic_admission", "runtime_admission"})
    s.set(key, false);
  // The phrase is recorded as a future requirement only; the next line states that no pilot is
  // authorized by this freeze.
  s.set("future_approval_required", kBridgePilotPhrase);
  s.set("private_lab_pilot_authorized", false);
  // The file gets the summary as it stands now. The count, digest and paths added below exist only
  // in the caller's copy: the manifest lists this file, so writing the manifest's digest into it
  // would change that very digest.
  if (Error e = out.writeAheadJSON(kSummaryFile, s)) return e;
  if (Error e = out.writeAhead(kReportFile, renderBridgeEvidenceFreezeReport(s))) return e;
  const std::string log = "timestamp_utc\tconnection_id\ttarget\tprotocol\tresult\n" + created +
                          "\tkez-bridge-evidence-freeze\tlocal-filesystem\tfile\tno-network-no-runtime-mutation\n";
  if (Error e = out.writeAhead(kLogFile, log)) return e;
  // Sealing comes after the last write, because a file added later would have no line in the
  // manifest. By now twelve files are written: eight artifacts, the contract, the summary, the
  // report and the log.
  if (Error e = sealSHA256SumsAhead(out)) return e;
  // The manifest is checked after sealing, so a file that does not match its line fails the
  // freeze, and the count and digest reported below come from this check instead of being assumed.
  ManifestCheck check = verifySHA256Manifest(out.dir());
  if (check.error) return check.error;

  s.set("file_count", check.verified);
  s.set("sha256sums_hash", check.manifestDigest);
  s.set("sha256sums_verified", true);
  s.set("sha256sums_path", slashRel(root, platform::join(dir, kSumsFile)));
  s.set("report_path", slashRel(root, platform::join(dir, kReportFile)));
  s.set("connection_log_path", slashRel(root, platform::join(dir, kLogFile)));
  summary = std::move(s);
  return {};
}

}  // namespace kezcli

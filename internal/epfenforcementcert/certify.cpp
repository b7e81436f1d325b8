#include "internal/epfenforcementcert/certify.h"

#include <algorithm>

#include "internal/epfenforcementcert/signing.h"
#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace epfenforcementcert {

namespace {

using jsonx::Error;
using jsonx::Value;

const char* const kAdapterFile = "CERTIFIED_ADAPTER_MANIFEST.json";
const char* const kTargetFile = "SIGNED_TARGET_MANIFEST.json";
const char* const kRollbackFile = "ROLLBACK_OWNER_BINDING.json";
const char* const kMonitorFile = "MONITOR_WINDOW_PLAN.json";
const char* const kFreezeFile = "POST_STATE_FREEZE_PLAN.json";
const char* const kLedgerFile = "EVIDENCE_LEDGER.json";
const char* const kResultFile = "CERTIFIED_ENFORCEMENT_ADAPTER_RESULT.json";
const char* const kReportFile = "CERTIFIED_ENFORCEMENT_ADAPTER_REPORT.md";

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

void setUnlessEmpty(Value& v, const char* key, const std::string& s) {
  if (!s.empty()) v.add(key, s);
}

Value optionalList(const OptionalList& list) { return list ? Value::strings(*list) : Value(); }

// The eight evidence files, in order, each written ahead (an earlier certification's files there
// stay as they are until the seal), stopping at the first failure; written gets each name with the
// digest of its bytes.
Error writeEvidence(evidencekit::OutputDir& out, const CertificationResult& r, const AdapterManifest& a,
                    const TargetManifest& t, std::vector<evidencekit::TreeFile>& written) {
  Value rollback = Value::map();
  rollback.set("change_ticket", t.ChangeTicket);
  rollback.set("created_utc", r.CreatedUTC);
  rollback.set("rollback_locked", true);
  rollback.set("rollback_owner", t.RollbackOwner);
  rollback.set("rollback_plan", optionalList(t.RollbackPlan));
  rollback.set("schema", "kez.epf.certified_enforcement.rollback_owner_binding.v1");
  rollback.set("target_id", t.TargetID);
  Value monitor = Value::map();
  monitor.set("created_utc", r.CreatedUTC);
  monitor.set("monitor_window", t.Monitor.toJSON());
  monitor.set("schema", "kez.epf.certified_enforcement.monitor_window.v1");
  monitor.set("target_id", t.TargetID);
  monitor.set("window_locked", true);
  Value freeze = Value::map();
  freeze.set("created_utc", r.CreatedUTC);
  freeze.set("freeze_locked", true);
  freeze.set("post_state_freeze", t.PostState.toJSON());
  freeze.set("schema", "kez.epf.certified_enforcement.post_state_freeze.v1");
  freeze.set("target_id", t.TargetID);
  Value ledger = Value::map();
  ledger.set("adapter_id", a.AdapterID);
  ledger.set("created_utc", r.CreatedUTC);
  ledger.set("schema", "kez.epf.certified_enforcement.evidence_ledger.v1");
  ledger.set("status", kCertifiedStatus);
  ledger.set("target_id", t.TargetID);
  ledger.set("target_manifest_sha256", r.TargetManifestSHA256);
  for (const char* yes : {"monitor_window_bound", "post_state_freeze_bound", "rollback_owner_bound",
                          "signed_target_manifest"})
    ledger.set(yes, true);
  for (const char* no : {"authority_key_export", "customer_system_access", "execution_performed",
                         "live_target_contact", "public_exposure", "runtime_mutation", "source_to_runtime_movement"})
    ledger.set(no, false);
  const std::pair<const char*, Value> files[] = {
      {kAdapterFile, a.toJSON()}, {kTargetFile, t.toJSON()}, {kRollbackFile, rollback}, {kMonitorFile, monitor},
      {kFreezeFile, freeze},      {kLedgerFile, ledger},     {kResultFile, r.toJSON()},
  };
  const auto ahead = [&](const char* name, const std::string& bytes) {
    if (Error e = out.writeAhead(name, bytes)) return e;
    evidencekit::TreeFile f;
    f.rel = name;
    f.digest = platform::sha256Hex(bytes);
    written.push_back(std::move(f));
    return Error();
  };
  for (const auto& [name, value] : files) {
    std::string text;
    if (Error e = evidencekit::indentedJSONBytes(value, text)) return e;
    if (Error e = ahead(name, text)) return e;
  }
  return ahead(kReportFile, certificationReportMarkdown(r, a, t));
}

CertificationResult blocked(CertificationResult r, const char* status) {
  r.Status = status;
  return finalize(std::move(r));
}

}  // namespace

const std::vector<std::string>& certificationFiles() {
  static const std::vector<std::string> names = {kAdapterFile, kTargetFile, kRollbackFile, kMonitorFile,
                                                 kFreezeFile,  kLedgerFile, kResultFile,   kReportFile};
  return names;
}

Value CertificationResult::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("status", Status);
  v.add("created_utc", CreatedUTC);
  v.add("required_approval_phrase", RequiredApprovalPhrase);
  v.add("approval_phrase_accepted", ApprovalPhraseAccepted);
  v.add("certification_passed", CertificationPassed);
  v.add("signed_target_manifest", SignedTargetManifest);
  v.add("rollback_owner_bound", RollbackOwnerBound);
  v.add("monitor_window_bound", MonitorWindowBound);
  v.add("post_state_freeze_bound", PostStateFreezeBound);
  v.add("adapter_manifest_valid", AdapterManifestValid);
  v.add("target_manifest_valid", TargetManifestValid);
  v.add("execution_performed", ExecutionPerformed);
  v.add("can_execute", CanExecute);
  v.add("live_target_contact", LiveTargetContact);
  v.add("runtime_mutation", RuntimeMutation);
  v.add("public_exposure", PublicExposure);
  v.add("customer_system_access", CustomerSystemAccess);
  v.add("ai_direct_mutation", AIDirectMutation);
  v.add("automatic_admission", AutomaticAdmission);
  v.add("authority_key_export", AuthorityKeyExport);
  v.add("source_to_runtime_movement", SourceToRuntimeMovement);
  setUnlessEmpty(v, "adapter_id", AdapterID);
  setUnlessEmpty(v, "target_id", TargetID);
  setUnlessEmpty(v, "target_manifest_sha256", TargetManifestSHA256);
  setUnlessEmpty(v, "output_dir", OutputDir);
  setUnlessEmpty(v, "sha256sums_hash", SHA256SumsHash);
  v.add("findings", Value::strings(Findings));
  if (Adapter) v.add("adapter_manifest", Adapter->toJSON());
  if (Target) v.add("target_manifest", Target->toJSON());
  if (SupportedProfile) v.add("supported_profile", SupportedProfile->toJSON());
  if (!EvidenceFiles.empty()) {
    Value files = Value::array();
    for (const EvidenceFile& f : EvidenceFiles) {
      Value e = Value::object();
      e.add("path", f.path);
      e.add("sha256", f.sha256);
      files.push(std::move(e));
    }
    v.add("evidence_files", std::move(files));
  }
  return v;
}

Error resolveOutputDir(evidencekit::RootHold& held, std::string_view root, std::string_view output,
                       const timeutil::Time& instant, evidencekit::FolderPath& at, std::string& approvedRoot) {
  evidencekit::EvidencePlacement p;
  if (Error e = evidencekit::placeEvidenceDir(root, output, instant, kCertificationDirPrefix, p)) return e;
  // Looked at as the hold reaches it: from the root held, by the names below it.
  if (platform::Dir folder;
      !held.openBelow(p.dir, folder) && evidencekit::holdsForeignFixedListSums(folder, certificationFiles()))
    return Error::make("output_dir_holds_foreign_sha256sums");
  at = p.at;
  approvedRoot = p.approvedRoot;
  return {};
}

std::string certificationReportMarkdown(const CertificationResult& r, const AdapterManifest& a,
                                        const TargetManifest& t) {
  std::string out;
  auto line = [&out](std::string_view s) {
    out += s;
    out += '\n';
  };
  auto field = [&line](std::string_view prefix, std::string_view value) {
    line(std::string(prefix) + textutil::lineValue(value));
  };
  auto flag = [&line](std::string_view prefix, bool b) { line(std::string(prefix) + (b ? "true" : "false")); };
  line("# KEZ EPF Certified Enforcement Adapter Gate");
  line("");
  field("status: ", r.Status);
  field("created_utc: ", r.CreatedUTC);
  field("adapter_id: ", a.AdapterID);
  field("target_id: ", t.TargetID);
  line("");
  line("## Contract Boundary");
  line("");
  line("- separate_contract: true");
  flag("- signed_target_manifest: ", r.SignedTargetManifest);
  flag("- rollback_owner_bound: ", r.RollbackOwnerBound);
  flag("- monitor_window_bound: ", r.MonitorWindowBound);
  flag("- post_state_freeze_bound: ", r.PostStateFreezeBound);
  for (const char* no : {"execution_performed", "live_target_contact", "runtime_mutation", "public_exposure",
                         "customer_system_access", "bridge_control_mode", "ai_direct_mutation"})
    line(std::string("- ") + no + ": false");
  line("");
  line("## Adapter");
  line("");
  field("- platform: ", a.Platform);
  field("- safety_class: ", a.SafetyClass);
  field("- official_channel: ", a.OfficialChannel);
  field("- requested_capability: ", t.RequestedCapability);
  field("- target_manifest_sha256: ", r.TargetManifestSHA256);
  line("");
  line("## Evidence");
  line("");
  line(std::string("- adapter_manifest: ") + kAdapterFile);
  line(std::string("- signed_target_manifest: ") + kTargetFile);
  line(std::string("- rollback_owner: ") + kRollbackFile);
  line(std::string("- monitor_window: ") + kMonitorFile);
  line(std::string("- post_state_freeze: ") + kFreezeFile);
  line(std::string("- evidence_ledger: ") + kLedgerFile);
  line("- sha256sums: SHA256SUMS.txt");
  return out;
}

CertificationResult finalize(CertificationResult r) {
  std::sort(r.Findings.begin(), r.Findings.end());
  r.ExecutionPerformed = r.CanExecute = r.LiveTargetContact = r.RuntimeMutation = r.PublicExposure =
      r.CustomerSystemAccess = r.AIDirectMutation = r.AutomaticAdmission = r.AuthorityKeyExport =
          r.SourceToRuntimeMovement = false;
  return r;
}

CertificationResult Certify(std::string_view phrase, const CertificationInput& in) {
  const timeutil::Time instant = (in.Now.isZero() ? timeutil::now() : in.Now).utc();
  CertificationResult r;
  r.CreatedUTC = timeutil::formatRFC3339UTC(instant);
  r.AdapterID = in.Adapter.AdapterID;
  r.TargetID = in.Target.TargetID;
  r.Adapter = in.Adapter;
  r.Target = in.Target;
  // A key id that is no label may be a key, and one that holds the key shows it: either is
  // refused (verifyTargetSignature) and never shown.
  if (const std::string& id = r.Target->Signature.KeyID; !id.empty() && (!isKeyLabel(id) || keyIDHoldsKey(id, in.Key)))
    r.Target->Signature.KeyID = "redacted";
  r.ApprovalPhraseAccepted = textutil::trimSpace(phrase) == kCertificationPhrase;
  if (!r.ApprovalPhraseAccepted) {
    r.Findings = {"approval_phrase_invalid"};
    return blocked(std::move(r), "BLOCKED_APPROVAL_PHRASE_INVALID");
  }

  std::vector<std::string> adapterFindings = validateAdapter(in.Adapter, r.SupportedProfile, instant);
  r.AdapterManifestValid = adapterFindings.empty();
  r.Findings = adapterFindings;
  const std::vector<std::string> signatureFindings = verifyTargetSignature(in.Key, in.Target, r.TargetManifestSHA256);
  r.SignedTargetManifest = signatureFindings.empty();
  r.Findings.insert(r.Findings.end(), signatureFindings.begin(), signatureFindings.end());
  if (!r.SignedTargetManifest) return blocked(std::move(r), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID");

  const std::vector<std::string> targetFindings = validateTarget(in.Adapter, in.Target);
  r.TargetManifestValid = targetFindings.empty();
  r.Findings.insert(r.Findings.end(), targetFindings.begin(), targetFindings.end());
  const TargetManifest& t = in.Target;
  r.RollbackOwnerBound = !blank(t.RollbackOwner) && !nonEmpty(t.RollbackPlan).empty();
  r.MonitorWindowBound = !blank(t.Monitor.Owner) && validDuration(t.Monitor.Duration) && !nonEmpty(t.Monitor.Signals).empty();
  r.PostStateFreezeBound = !blank(t.PostState.Owner) && !nonEmpty(t.PostState.Artifacts).empty() && t.PostState.SHA256Required;
  if (!r.AdapterManifestValid) return blocked(std::move(r), "BLOCKED_ADAPTER_MANIFEST_INVALID");
  if (!r.TargetManifestValid) return blocked(std::move(r), "BLOCKED_TARGET_MANIFEST_INVALID");

  // The approved root is held first, before anything is reached through its path: where the
  // output lies is judged against this handle.
  evidencekit::FolderPath at;
  std::string approvedRoot;
  Error placed = evidencekit::approvedRoot(in.Root, approvedRoot);
  evidencekit::RootHold approved(approvedRoot);
  if (!placed) {
    if (Error e = approved.hold()) placed = Error::make("root_invalid:" + e.text());
    else placed = resolveOutputDir(approved, in.Root, in.Output, instant, at, approvedRoot);
  }
  if (placed) {
    r.Findings.push_back(placed.text());
    return blocked(std::move(r), "BLOCKED_OUTPUT_ROOT_INVALID");
  }
  const std::string dir = at.path();
  r.OutputDir = dir;
  const char* const failed = "BLOCKED_CERTIFICATION_EVIDENCE_ERROR";
  // The directory is this run's alone from before its first file until its last manifest is
  // in place: another run writing there is refused before it writes anything.
  // Where the directory lies with links resolved is judged on the folder held, once the hold
  // has reached it: one that lies outside the root or in a frozen area is refused, and what the
  // hold made goes again.
  evidencekit::OutputDir out;
  out.within(approved);
  if (Error e = out.make(at, "certification")) {
    if (out.misplaced()) {
      r.Findings.push_back("output_dir_outside_approved_non_frozen_root");
      return blocked(std::move(r), "BLOCKED_OUTPUT_ROOT_INVALID");
    }
    r.Findings.push_back("evidence_write_failed:" + e.text());
    return blocked(std::move(r), failed);
  }
  r.OutputDir = out.path();  // (a default folder: the one its hold made)
  // An output named with a step back, or by a spelling other than the root's path and the names
  // below it, is named as the folder reached, below the root's path.
  if (Error e = approved.recordedName(out.path(), out.dir(), r.OutputDir)) {
    r.Findings.push_back("evidence_write_failed:" + e.text());
    return blocked(std::move(r), failed);
  }
  // Every file is written ahead and the folder changes only at the seal, as one act under its
  // journal: a certification run again into its output, stopped or killed anywhere, leaves the
  // earlier certification as it was or its own whole, and the next run says which.
  std::vector<evidencekit::TreeFile> written;
  if (Error e = writeEvidence(out, r, in.Adapter, in.Target, written)) {
    r.Findings.push_back("evidence_write_failed:" + e.text());
    return blocked(std::move(r), failed);
  }
  std::vector<EvidenceFile> files;
  std::string sums, sumsText;
  const auto sumsOf = [&](const platform::Dir& dir, const std::vector<evidencekit::TreeFile>& ahead, std::string& text) {
    return evidencekit::fixedListSumsAhead(dir, certificationFiles(), ahead, files, sums, text);
  };
  // The result names the manifest over the files as first written (its own first form among them).
  if (Error e = sumsOf(out.dir(), written, sumsText)) {
    out.dropAhead();
    r.Findings.push_back("sha256sums_failed:" + e.text());
    return blocked(std::move(r), failed);
  }
  r.EvidenceFiles = std::move(files);
  r.SHA256SumsHash = std::move(sums);
  r.CertificationPassed = true;
  // A failure from here on takes the pass back: a blocked certification never reads as passed.
  if (Error e = out.writeAheadJSON(kResultFile, r.toJSON())) {
    out.dropAhead();
    r.CertificationPassed = false;
    r.Findings.push_back("result_rewrite_failed:" + e.text());
    return blocked(std::move(r), failed);
  }
  std::vector<evidencekit::NotPutBack> left;
  if (Error e = out.sealAheadAs(sumsOf, nullptr, &left)) {
    r.CertificationPassed = false;
    r.Findings.push_back("sha256sums_rewrite_failed:" + e.text());
    if (!left.empty()) r.Findings.push_back("earlier_evidence_changed:" + evidencekit::partlyChanged(left).text);
    return blocked(std::move(r), failed);
  }
  r.EvidenceFiles = std::move(files);
  r.SHA256SumsHash = std::move(sums);
  // The root's path and the output's asked again: where either no longer leads to the folder the
  // run held (moved or renamed since its hold), the evidence is in that folder wherever it is now,
  // and the answer names no folder by a path that leads to one the run did not seal.
  if (std::string moved =
          evidencekit::movedSince(approved, "its evidence is in that folder, wherever it is now", out, r.OutputDir);
      !moved.empty()) {
    r.CertificationPassed = false;
    r.Findings.push_back(std::move(moved));
    return blocked(std::move(r), failed);
  }
  return finalize(std::move(r));
}

Value AsMap(const CertificationResult& result) {
  jsonx::EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  std::string text;
  if (Error e = jsonx::encode(result.toJSON(), compact, text)) {
    Value out = Value::map();
    out.set("marshal_error", e.text());
    return out;
  }
  jsonx::ParseOptions generic;
  generic.generic = true;
  Value decoded;
  Error e = jsonx::parse(text, decoded, generic);
  if (!e && !decoded.isObject()) e = jsonx::typeError(decoded, "value", "an object");
  if (e) {
    Value out = Value::map();
    out.set("unmarshal_error", e.text());
    return out;
  }
  return decoded;
}

}  // namespace epfenforcementcert

// The controlled execution's records: the manifest with its loader and rules, and the JSON
// forms of the snapshot, the rollback pack and the answer.
#include <algorithm>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/textutil/textutil.h"

namespace epfcontrolledexecution {

namespace {

using jsonx::Value;

// Text made only of white space counts as nothing given, so " " fails a required field just as ""
// does.
bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

// A list that was never given is written as a default Value, not as an empty array, which keeps
// the two apart in the written manifest.
Value optionalList(const OptionalList& list) { return list ? Value::strings(*list) : Value(); }

// The manifest's text fields with their keys, in the written order.
struct TextField {
  const char* key;
  // A member pointer lets one table drive loading, checking and writing, so a field added to the
  // table takes part in all three.
  std::string Manifest::*member;
};
// Each entry is also a required field: validateManifest reports a blank one under its key.
const TextField kTextFields[] = {
    {"schema", &Manifest::Schema},           {"execution_id", &Manifest::ExecutionID},
    {"contract_id", &Manifest::ContractID},  {"target_id", &Manifest::TargetID},
    {"adapter_id", &Manifest::AdapterID},    {"platform", &Manifest::Platform},
    {"environment", &Manifest::Environment}, {"scope", &Manifest::Scope},
    {"operator", &Manifest::Operator},       {"change_ticket", &Manifest::ChangeTicket},
    {"target_root", &Manifest::TargetRoot},
};

// The plan lists with their keys and the finding each gives when it holds nothing.
struct ListField {
  const char* key;
  OptionalList Manifest::*member;
  // Given alike for a list that is absent, empty or made only of blank strings.
  const char* missing;
};
const ListField kListFields[] = {
    {"rollback_plan", &Manifest::RollbackPlan, "rollback_plan_missing"},
    {"monitoring_plan", &Manifest::MonitoringPlan, "monitoring_plan_missing"},
    {"post_execution_freeze_plan", &Manifest::PostExecutionFreezePlan, "post_execution_freeze_plan_missing"},
    {"evidence_refs", &Manifest::EvidenceRefs, "evidence_refs_missing"},
};

// For keys whose absence means the same as an empty value; readRollbackPack leaves a field empty
// when its key is not there.
void setUnlessEmpty(Value& v, const char* key, const std::string& s) {
  if (!s.empty()) v.add(key, s);
}

}  // namespace

// The seal, the check before the act (sealableAhead) and the rollback's search for other evidence
// all use this list. A name added here counts as execution evidence in executionEvidence() unless
// it is one of the rollback's two files.
const std::vector<std::string>& sealedFiles() {
  static const std::vector<std::string> names = {
      "CONTROLLED_EXECUTION_REPORT.md", "CONTROLLED_EXECUTION_JOURNAL.json", "PRE_STATE_SNAPSHOT.json",
      "POST_STATE_SNAPSHOT.json",       "ROLLBACK_PACK.json",                "EVIDENCE_LEDGER.json",
      "ROLLBACK_RESULT.json",           "ROLLBACK_REPORT.md"};
  return names;
}

// Device 5 and inode 77 give "5:77"; both zero give "", which stands for no identity. Rollback
// compares this text with the one stored in a pack, so a change of format would make it refuse
// packs already written.
std::string targetRootIdentity(const platform::FileInfo& info) {
  if (info.device == 0 && info.inode == 0) return "";
  return std::to_string(info.device) + ":" + std::to_string(info.inode);
}

// Text fields are written even when empty, unlike the optional keys of the records further down.
Value Manifest::toJSON() const {
  Value v = Value::object();
  for (const TextField& f : kTextFields) v.add(f.key, this->*f.member);
  v.add("policy_object", PolicyObject);
  for (const ListField& f : kListFields) v.add(f.key, optionalList(this->*f.member));
  v.add("boundary_flags", Boundary.toJSON());
  return v;
}

// Everything is read into a local manifest that is moved to out at the end, so a failed load
// leaves out as it was. Loading checks form only; missing or blank fields are left for
// validateManifest to report.
jsonx::Error LoadManifest(std::string_view path, Manifest& out) {
  Manifest m;
  jsonx::RecordReader reader("Manifest");
  for (const TextField& f : kTextFields) reader.field(f.key, &(m.*f.member));
  for (const ListField& f : kListFields) reader.field(f.key, &(m.*f.member));
  // The policy object keeps whatever values it holds, in the generic form (objects as
  // sorted-key maps with a later duplicate winning, numbers as doubles) in which it is
  // written again.
  reader.custom("policy_object", [&m](const Value& v, const std::string& at) -> jsonx::Error {
    if (!v.isObject()) return jsonx::typeError(v, at, "an object");
    // The generic form is an option of the parser, so the value is encoded and parsed again; the
    // text serves only that trip and needs no layout.
    jsonx::EncodeOptions compact;
    compact.indent = "";
    compact.finalNewline = false;
    std::string text;
    if (jsonx::Error e = jsonx::encode(v, compact, text)) return e;
    jsonx::ParseOptions generic;
    generic.generic = true;
    return jsonx::parse(text, m.PolicyObject, generic);
  }, [&m] { m.PolicyObject = Value{}; });
  reader.custom("boundary_flags", [&m](const Value& v, const std::string& at) -> jsonx::Error {
    jsonx::RecordReader flags(at);
    for (const BoundaryFlags::Flag& f : BoundaryFlags::kFlags) flags.field(f.key, &(m.Boundary.*f.member));
    return flags.read(v);
  });
  // The approved manifest has one reading: no name given twice, in any letter case, at any
  // depth (the policy object's included).
  Value document;
  if (jsonx::Error e = evidencekit::readBOMTolerantJSON(path, document)) return e;
  // Must come before the reader, whose generic parse of the policy object lets a later duplicate
  // win: {"limit":1,"limit":2} would otherwise load as limit 2 with no error.
  if (jsonx::Error e = jsonx::refuseRepeatedNames(document, "Manifest")) return e;
  if (jsonx::Error e = reader.read(document)) return e;
  out = std::move(m);
  return {};
}

// Drops blank entries but does not trim the ones it keeps: " a " and "  " give just " a ". An
// absent list gives an empty result.
std::vector<std::string> nonEmpty(const OptionalList& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& s : *list)
      if (!blank(s)) out.push_back(s);
  return out;
}

// A flag that is set is the unsafe case, so a manifest with all flags false gives no findings.
std::vector<std::string> unsafeBoundaryFindings(const BoundaryFlags& flags) {
  std::vector<std::string> out;
  for (const BoundaryFlags::Flag& f : BoundaryFlags::kFlags)
    if (flags.*f.member) out.push_back(std::string("unsafe_boundary:") + f.key);
  std::sort(out.begin(), out.end());
  return out;
}

// Runs every check instead of stopping at the first failure, so one pass reports all that is
// wrong; an empty result means the manifest passed.
std::vector<std::string> validateManifest(const Manifest& m) {
  std::vector<std::string> findings;
  for (const TextField& f : kTextFields)
    if (blank(m.*f.member)) findings.push_back(std::string("missing_field:") + f.key);
  // An empty schema is already reported as a missing field and is not reported twice, but one of
  // only spaces gives both findings.
  if (!m.Schema.empty() && m.Schema != kManifestSchema) findings.push_back("schema_mismatch");
  if (!m.PolicyObject.isObject() || m.PolicyObject.members().empty()) findings.push_back("policy_object_missing");
  for (const ListField& f : kListFields)
    if (nonEmpty(m.*f.member).empty()) findings.push_back(f.missing);
  for (auto& f : unsafeBoundaryFindings(m.Boundary)) findings.push_back(std::move(f));
  // Sorting makes the order independent of the order of the checks and tables above.
  std::sort(findings.begin(), findings.end());
  return findings;
}

Value StateSnapshot::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("created_utc", CreatedUTC);
  v.add("target_id", TargetID);
  v.add("state_path", StatePath);
  // Written in either case, because an empty state file has an empty base64 form and loses its
  // content key just as an absent file does; this flag tells them apart.
  v.add("existed", Existed);
  setUnlessEmpty(v, "sha256", SHA256);
  v.add("size_bytes", static_cast<long long>(SizeBytes));
  setUnlessEmpty(v, "content_base64", ContentBase64);
  v.add("content_redacted", ContentRedacted);
  v.add("frozen_target_root", FrozenTargetRoot);
  return v;
}

Value RollbackPack::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("created_utc", CreatedUTC);
  v.add("execution_id", ExecutionID);
  v.add("target_id", TargetID);
  v.add("target_root", TargetRoot);
  v.add("state_path", StatePath);
  // Decides whether Rollback writes the old content back or removes the state file. When it is
  // true, Rollback refuses a pack without previous_sha256, even if the previous content was empty.
  v.add("previous_existed", PreviousExisted);
  setUnlessEmpty(v, "previous_content_base64", PreviousContentBase64);
  setUnlessEmpty(v, "previous_sha256", PreviousSHA256);
  setUnlessEmpty(v, "written_sha256", WrittenSHA256);
  v.add("restore_action", RestoreAction);
  // Without this key Rollback skips its test that the target root is still the folder the
  // execution held.
  setUnlessEmpty(v, "target_root_identity", TargetRootIdentity);
  return v;
}

Value Result::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("status", Status);
  v.add("created_utc", CreatedUTC);
  setUnlessEmpty(v, "execution_id", ExecutionID);
  setUnlessEmpty(v, "target_id", TargetID);
  setUnlessEmpty(v, "adapter_id", AdapterID);
  v.add("approval_phrase_accepted", ApprovalPhraseAccepted);
  v.add("manifest_valid", ManifestValid);
  v.add("execution_performed", ExecutionPerformed);
  // Present only when true, so a reader must take a missing key as false; the flags around it are
  // written either way.
  if (RollbackPerformed) v.add("rollback_performed", true);
  v.add("can_execute", CanExecute);
  v.add("controlled_mutation", ControlledMutation);
  v.add("runtime_mutation", RuntimeMutation);
  v.add("live_target_contact", LiveTargetContact);
  v.add("public_exposure", PublicExposure);
  v.add("customer_system_access", CustomerSystemAccess);
  v.add("ai_direct_mutation", AIDirectMutation);
  v.add("automatic_admission", AutomaticAdmission);
  v.add("authority_key_export", AuthorityKeyExport);
  v.add("source_to_runtime_movement", SourceToRuntimeMovement);
  setUnlessEmpty(v, "target_root", TargetRoot);
  setUnlessEmpty(v, "output_dir", OutputDir);
  setUnlessEmpty(v, "state_path", StatePath);
  setUnlessEmpty(v, "state_sha256", StateSHA256);
  setUnlessEmpty(v, "evidence_ledger_hash", EvidenceLedgerHash);
  // A rollback's own result file lacks this hash: the manifest covers that file, so the hash is
  // known only after the file is written.
  setUnlessEmpty(v, "sha256sums_hash", SHA256SumsHash);
  // An empty list is still written here, whereas warnings and missing evidence leave out their
  // keys when there are none.
  v.add("findings", Value::strings(Findings));
  if (!Warnings.empty()) v.add("warnings", Value::strings(Warnings));
  if (!MissingEvidence.empty()) v.add("missing_evidence", Value::strings(MissingEvidence));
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
  if (ManifestCopy) v.add("manifest", ManifestCopy->toJSON());
  // The pack goes in whole, including the previous content in base64, so the answer grows with the
  // size of the state file.
  if (Pack) v.add("rollback_pack", Pack->toJSON());
  return v;
}

// Works on its own copy and gives the same result when applied again, which matters because a
// rollback finalizes once for the result file and again for the answer. Both flags come out false
// whatever the caller had set.
Result finalize(Result r) {
  std::sort(r.Findings.begin(), r.Findings.end());
  r.CanExecute = r.RuntimeMutation = false;
  return r;
}

}  // namespace epfcontrolledexecution

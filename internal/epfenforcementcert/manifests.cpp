/*
 * Reads adapter and target manifests from JSON files, writes them back as JSON values and judges
 * them against a built-in list of supported adapter profiles. Each loader binds JSON names to the
 * members of a local record and hands it over only when the whole read succeeds. Loading checks
 * shape, while meaning is judged later by the validators, which gather findings as text instead of
 * stopping at the first problem, so an empty list means nothing was found against the manifest.
 * The target is judged against the adapter it names, so both must be loaded first. One table of
 * boundary flags drives the reading, writing and judging of those flags.
 */
#include "internal/epfenforcementcert/manifests.h"

#include <algorithm>
#include <tuple>

#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/known_words.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace epfenforcementcert {

namespace {

using jsonx::Value;

// Text made up only of whitespace counts as missing throughout the validators. The stored value
// itself is not trimmed, so toJSON still writes it as it was read.
bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

// What a digest field must hold, as its finding says it.
const char* const kSHA256Form = "64 hexadecimal digits without a prefix";

// An absent list becomes a default Value and a present one goes through Value::strings, even when
// it is empty, so the two cases take separate paths here. The validators treat both alike through
// nonEmpty.
Value optionalList(const OptionalList& list) { return list ? Value::strings(*list) : Value(); }

// A nested record read through its own reader.
template <typename Bind>
std::function<jsonx::Error(const Value&, const std::string&)> nested(Bind bind) {
  // The binder is copied into the returned function, but the loaders' binders hold a reference to
  // their local manifest. The function must therefore run before that loader returns, which holds
  // because the reader that keeps it is local to the loader too.
  return [bind](const Value& v, const std::string& at) -> jsonx::Error {
    jsonx::RecordReader reader(at);
    bind(reader);
    return reader.read(v);
  };
}

// Binds by walking kFlags, so a flag added to that table is read, written and judged without a
// change here.
void bindFlags(jsonx::RecordReader& r, BoundaryFlags& flags) {
  for (const BoundaryFlags::Flag& f : BoundaryFlags::kFlags) r.field(f.key, &(flags.*f.member));
}

// The fields an adapter manifest must state a word in, with the finding of a value that does
// not state it in words the gate knows.
struct GatedWord {
  // Chooses the vocabulary that readGated applies and the table from which the hint's key and
  // expected phrase are taken.
  evidencekit::GatedField gate;
  std::string AdapterManifest::*field;
  // Reported whenever the value does not certify, a blank value included; the more detailed hint
  // is added separately.
  const char* finding;
};
// Adding a row is enough to have another text field judged by validateAdapter, provided its gate
// has a table with at least one phrase, since the hint reads the first one.
const GatedWord kGatedWords[] = {
    {evidencekit::GatedField::SignatureStatus, &AdapterManifest::SignatureStatus, "adapter_signature_not_verified"},
    {evidencekit::GatedField::SafetyClass, &AdapterManifest::SafetyClass, "adapter_safety_class_not_certified"},
    {evidencekit::GatedField::SecretLoggingProof, &AdapterManifest::SecretLoggingProof,
     "adapter_secret_logging_proof_missing"},
    {evidencekit::GatedField::CredentialRefBehavior, &AdapterManifest::CredentialRefBehavior,
     "adapter_credential_ref_behavior_invalid"},
};

// The state fields, with the finding of a state that keeps the adapter out.
struct GatedState {
  evidencekit::StateField gate;
  std::string AdapterManifest::*field;
  // Used only for a state read as KeptOut. An unknown state gets a finding built from the state
  // table's key instead.
  const char* keptOut;
};
const GatedState kGatedStates[] = {
    {evidencekit::StateField::Revocation, &AdapterManifest::RevocationState, "adapter_revoked"},
    {evidencekit::StateField::Admission, &AdapterManifest::AdmissionState, "adapter_admission_denied"},
};

// Each profile built here shares the same five required evidence names, so changing this list
// changes what all the supported adapters state.
CertifiedAdapterProfile profile(const char* adapterID, const char* platform, const char* channel) {
  return {adapterID, platform, channel,
          {"adapter_contract", "approved_scope", "rollback_owner", "monitor_window", "post_state_freeze"}};
}

}  // namespace

// The size is fixed at 13 and must follow the rows. With a row removed and the size left alone,
// the last entry would hold a null key and a null member pointer, which the loops over this table
// would then use.
const BoundaryFlags::Flag BoundaryFlags::kFlags[13] = {
    {"public_exposure", &BoundaryFlags::PublicExposure},
    {"public_route_changed", &BoundaryFlags::PublicRouteChanged},
    {"customer_system_access", &BoundaryFlags::CustomerSystemAccess},
    {"bridge_control_mode", &BoundaryFlags::BridgeControlMode},
    {"ai_direct_mutation", &BoundaryFlags::AIDirectMutation},
    {"automatic_admission", &BoundaryFlags::AutomaticAdmission},
    {"source_to_runtime_movement", &BoundaryFlags::SourceToRuntimeMovement},
    {"ca_private_key_movement", &BoundaryFlags::CAPrivateKeyMovement},
    {"authority_key_export", &BoundaryFlags::AuthorityKeyExport},
    {"live_service_mutation", &BoundaryFlags::LiveServiceMutation},
    {"runtime_mutation", &BoundaryFlags::RuntimeMutation},
    {"arbitrary_shell", &BoundaryFlags::ArbitraryShell},
    {"safety_critical_control", &BoundaryFlags::SafetyCriticalControl},
};

// Writes each flag, false ones included, in table order, so reordering kFlags changes the JSON
// that comes out.
Value BoundaryFlags::toJSON() const {
  Value v = Value::object();
  for (const Flag& f : kFlags) v.add(f.key, this->*f.member);
  return v;
}

// The keys and their order mirror those bound in LoadAdapterManifest. A key renamed in one place
// must be renamed in the other, or a written manifest no longer matches what the loader looks for.
Value AdapterManifest::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("adapter_id", AdapterID);
  v.add("display_name", DisplayName);
  v.add("platform", Platform);
  v.add("official_channel", OfficialChannel);
  v.add("safety_class", SafetyClass);
  v.add("supported_protocol_version", SupportedProtocolVersion);
  v.add("max_frame_size", static_cast<long long>(MaxFrameSize));
  v.add("binary_sha256", BinarySHA256);
  v.add("sbom_sha256", SBOMSHA256);
  v.add("signature_status", SignatureStatus);
  v.add("capabilities", optionalList(Capabilities));
  v.add("revocation_state", RevocationState);
  v.add("admission_state", AdmissionState);
  v.add("denial_behavior", DenialBehavior);
  v.add("secret_logging_proof", SecretLoggingProof);
  v.add("credential_ref_behavior", CredentialRefBehavior);
  v.add("boundary_flags", Boundary.toJSON());
  return v;
}

Value MonitorWindow::toJSON() const {
  Value v = Value::object();
  v.add("owner", Owner);
  v.add("duration", Duration);
  v.add("signals", optionalList(Signals));
  v.add("rollback_triggers", optionalList(RollbackTriggers));
  return v;
}

Value PostStateFreeze::toJSON() const {
  Value v = Value::object();
  v.add("owner", Owner);
  v.add("artifacts", optionalList(Artifacts));
  v.add("sha256_required", SHA256Required);
  return v;
}

jsonx::Value SignatureBlock::toJSON() const {
  // The type is spelled out in full because this struct has a member called Value, which hides the
  // file's alias inside the method. The plain name, as in the last add below, means that member.
  jsonx::Value v = jsonx::Value::object();
  v.add("algorithm", Algorithm);
  v.add("key_id", KeyID);
  v.add("subject_sha256", SubjectSHA256);
  v.add("value", Value);
  return v;
}

// Mirrors the keys bound in LoadTargetManifest. The signature block is part of this form and goes
// out as it was read: no digest is computed or compared here.
Value TargetManifest::toJSON() const {
  Value v = Value::object();
  v.add("schema", Schema);
  v.add("manifest_id", ManifestID);
  v.add("contract_id", ContractID);
  v.add("adapter_id", AdapterID);
  v.add("target_id", TargetID);
  v.add("target_ref", TargetRef);
  v.add("platform", Platform);
  v.add("environment", Environment);
  v.add("scope", Scope);
  v.add("operator", Operator);
  v.add("change_ticket", ChangeTicket);
  v.add("requested_capability", RequestedCapability);
  v.add("policy_intent_id", PolicyIntentID);
  v.add("rollback_owner", RollbackOwner);
  v.add("rollback_plan", optionalList(RollbackPlan));
  v.add("monitor_window", Monitor.toJSON());
  v.add("post_state_freeze", PostState.toJSON());
  v.add("evidence_refs", optionalList(EvidenceRefs));
  v.add("boundary_flags", Boundary.toJSON());
  v.add("signature", Signature.toJSON());
  return v;
}

Value CertifiedAdapterProfile::toJSON() const {
  Value v = Value::object();
  v.add("adapter_id", AdapterID);
  v.add("platform", Platform);
  v.add("official_channel", OfficialChannel);
  v.add("required_evidence", Value::strings(RequiredEvidence));
  return v;
}

// Builds a fresh vector on each call, so a caller may move an entry out of it, as validateAdapter
// does. Adapter IDs must stay unique: validateAdapter takes the first match, while
// validateTarget's loop keeps the last.
std::vector<CertifiedAdapterProfile> CertifiedAdapterProfiles() {
  return {
      profile("adapter-windows-mdm-official-v1", "windows", "Microsoft Intune/GPO/Defender supported control channel"),
      profile("adapter-linux-ssh-systemd-official-v1", "linux",
              "SSH/systemd/nftables/auditd supported administration path"),
      profile("adapter-unix-posix-official-v1", "unix", "POSIX SSH/sudoers/syslog/cron supported administration path"),
      profile("adapter-solaris-smf-rbac-official-v1", "solaris",
              "Oracle Solaris SMF/RBAC/audit/IPFilter/ZFS supported administration path"),
      profile("adapter-network-device-readonly-v1", "network-device",
              "Approved network controller or NETCONF/SNMP read-only path"),
      profile("adapter-security-tool-vendor-api-v1", "security-tool",
              "Vendor-supported SIEM/EDR/DLP/vulnerability API path"),
      profile("adapter-mdm-official-api-v1", "mdm", "MDM official API/export path"),
      profile("adapter-iam-governance-api-v1", "iam", "IAM/directory governance API/export path"),
  };
}

// Fills a local manifest and moves it to the caller at the end, so on an error the caller's object
// keeps what it held. A manifest that loads is only well formed; validateAdapter decides whether
// it is acceptable.
jsonx::Error LoadAdapterManifest(std::string_view path, AdapterManifest& out) {
  AdapterManifest m;
  jsonx::RecordReader r("AdapterManifest");
  r.field("schema", &m.Schema)
      .field("adapter_id", &m.AdapterID)
      .field("display_name", &m.DisplayName)
      .field("platform", &m.Platform)
      .field("official_channel", &m.OfficialChannel)
      .field("safety_class", &m.SafetyClass)
      .field("supported_protocol_version", &m.SupportedProtocolVersion)
      .custom("max_frame_size",
              [&m](const Value& v, const std::string& at) -> jsonx::Error {
                // A number that is not a whole one ("65536.0", "6.5e4") or a text is told the form.
                if (jsonx::Error e = jsonx::readInt(v, at, m.MaxFrameSize))
                  return jsonx::Error::make(e.text() + ": write max_frame_size as a whole number, such as 65536");
                return {};
              })
      .field("binary_sha256", &m.BinarySHA256)
      .field("sbom_sha256", &m.SBOMSHA256)
      .field("signature_status", &m.SignatureStatus)
      .field("capabilities", &m.Capabilities)
      .field("revocation_state", &m.RevocationState)
      .field("admission_state", &m.AdmissionState)
      .field("denial_behavior", &m.DenialBehavior)
      .field("secret_logging_proof", &m.SecretLoggingProof)
      .field("credential_ref_behavior", &m.CredentialRefBehavior)
      .custom("boundary_flags", nested([&m](jsonx::RecordReader& f) { bindFlags(f, m.Boundary); }));
  if (jsonx::Error e = evidencekit::readBOMTolerantJSON(path, r)) return e;
  out = std::move(m);
  return {};
}

// Like the adapter loader, leaves the caller's object untouched on failure, but reads in two
// stages, first into a generic value and then into the record.
jsonx::Error LoadTargetManifest(std::string_view path, TargetManifest& out) {
  TargetManifest m;
  jsonx::RecordReader r("TargetManifest");
  r.field("schema", &m.Schema)
      .field("manifest_id", &m.ManifestID)
      .field("contract_id", &m.ContractID)
      .field("adapter_id", &m.AdapterID)
      .field("target_id", &m.TargetID)
      .field("target_ref", &m.TargetRef)
      .field("platform", &m.Platform)
      .field("environment", &m.Environment)
      .field("scope", &m.Scope)
      .field("operator", &m.Operator)
      .field("change_ticket", &m.ChangeTicket)
      .field("requested_capability", &m.RequestedCapability)
      .field("policy_intent_id", &m.PolicyIntentID)
      .field("rollback_owner", &m.RollbackOwner)
      .field("rollback_plan", &m.RollbackPlan)
      .custom("monitor_window", nested([&m](jsonx::RecordReader& w) {
                w.field("owner", &m.Monitor.Owner)
                    .field("duration", &m.Monitor.Duration)
                    .field("signals", &m.Monitor.Signals)
                    .field("rollback_triggers", &m.Monitor.RollbackTriggers);
              }))
      .custom("post_state_freeze", nested([&m](jsonx::RecordReader& p) {
                p.field("owner", &m.PostState.Owner)
                    .field("artifacts", &m.PostState.Artifacts)
                    .field("sha256_required", &m.PostState.SHA256Required);
              }))
      .field("evidence_refs", &m.EvidenceRefs)
      .custom("boundary_flags", nested([&m](jsonx::RecordReader& f) { bindFlags(f, m.Boundary); }))
      .custom("signature", nested([&m](jsonx::RecordReader& s) {
                s.field("algorithm", &m.Signature.Algorithm)
                    .field("key_id", &m.Signature.KeyID)
                    .field("subject_sha256", &m.Signature.SubjectSHA256)
                    .field("value", &m.Signature.Value);
              }));
  // A signed manifest has one reading: no name given twice, in any letter case, at any depth.
  Value document;
  // Reading into a generic value first lets the repeated-name check look at the whole document
  // before any field is bound. The record is then filled from that same value, so both steps judge
  // the same content.
  if (jsonx::Error e = evidencekit::readBOMTolerantJSON(path, document)) return e;
  if (jsonx::Error e = jsonx::refuseRepeatedNames(document, "TargetManifest")) return e;
  if (jsonx::Error e = r.read(document)) return e;
  out = std::move(m);
  return {};
}

// Accepts upper and lower case digits and ignores surrounding whitespace. A digest written with
// the prefix "sha256:" is 7 + 64 = 71 characters long and fails on length before any digit is
// looked at.
bool isSHA256(std::string_view text) {
  const std::string_view t = textutil::trimSpace(text);
  if (t.size() != 64) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The match is exact, with no trimming or case folding, and an absent list contains nothing.
bool stringIn(std::string_view text, const OptionalList& list) {
  return list && std::find(list->begin(), list->end(), text) != list->end();
}

// Drops blank entries but keeps the others untrimmed and in order: {"a", " ", ""} gives {"a"}. An
// absent list gives an empty result, so callers can test for absent, empty and all-blank lists
// with one check.
std::vector<std::string> nonEmpty(const OptionalList& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& s : *list)
      if (!blank(s)) out.push_back(s);
  return out;
}

// The floor is 900 seconds, or 15 minutes, and is inclusive: 900 seconds is 900,000,000,000
// nanoseconds and passes, 899 seconds does not. The parse is tested first, so nanos is compared
// only when parsing reported no error. The LL suffixes matter because the product does not fit in
// 32 bits.
bool validDuration(std::string_view text) {
  std::int64_t nanos = 0;
  return !timeutil::parseDuration(text, nanos) && nanos >= 900LL * 1000000000LL;
}

// Any flag that is set is a finding, such as "unsafe_boundary:runtime_mutation". The text does not
// say which manifest it came from, so the adapter and the target can both yield the same one.
std::vector<std::string> unsafeBoundaryFindings(const BoundaryFlags& flags) {
  std::vector<std::string> out;
  for (const BoundaryFlags::Flag& f : BoundaryFlags::kFlags)
    if (flags.*f.member) out.push_back(std::string("unsafe_boundary:") + f.key);
  std::sort(out.begin(), out.end());
  return out;
}

// Runs each check regardless of earlier failures and returns the findings sorted, so their order
// does not depend on the order of the checks. The time is passed in and handed to the word and
// state readers, so the caller controls which instant the manifest is judged at.
std::vector<std::string> validateAdapter(const AdapterManifest& a, std::optional<CertifiedAdapterProfile>& matched,
                                         const timeutil::Time& now) {
  std::vector<std::string> f;
  const std::pair<const char*, const std::string*> texts[] = {
      {"schema", &a.Schema},
      {"adapter_id", &a.AdapterID},
      {"display_name", &a.DisplayName},
      {"platform", &a.Platform},
      {"official_channel", &a.OfficialChannel},
      {"safety_class", &a.SafetyClass},
      {"supported_protocol_version", &a.SupportedProtocolVersion},
      {"binary_sha256", &a.BinarySHA256},
      {"sbom_sha256", &a.SBOMSHA256},
      {"signature_status", &a.SignatureStatus},
      {"revocation_state", &a.RevocationState},
      {"admission_state", &a.AdmissionState},
      {"denial_behavior", &a.DenialBehavior},
      {"secret_logging_proof", &a.SecretLoggingProof},
      {"credential_ref_behavior", &a.CredentialRefBehavior},
  };
  for (const auto& [key, value] : texts)
    if (blank(*value)) f.push_back(std::string("adapter_missing_field:") + key);
  // An empty schema is skipped because the missing-field finding already covers it. One holding
  // only spaces is not empty, so it gets both findings.
  if (!a.Schema.empty() && a.Schema != kAdapterSchema) f.push_back("adapter_schema_mismatch");
  if (a.MaxFrameSize < 1) f.push_back("adapter_max_frame_size_invalid");
  // A digest in another form ("sha256:<hex>") is told the one it must take.
  for (const auto& [value, finding, expected] :
       {std::tuple{&a.BinarySHA256, "adapter_binary_sha256_invalid", "adapter_binary_sha256_expected:"},
        std::tuple{&a.SBOMSHA256, "adapter_sbom_sha256_invalid", "adapter_sbom_sha256_expected:"}}) {
    // A malformed digest gives two findings, the invalid one and the expected form. A blank one
    // also gives two, the missing field from the loop above and the invalid one.
    if (isSHA256(*value)) continue;
    f.push_back(finding);
    if (!blank(*value)) f.push_back(std::string(expected) + kSHA256Form);  // a blank one has its missing-field word
  }
  for (const GatedWord& w : kGatedWords) {
    const std::string& value = a.*w.field;
    // Only the certifies result decides whether the value passes; the unknown word just selects
    // which hint follows.
    const evidencekit::GatedReading reading = evidencekit::readGated(w.gate, value, now);
    if (reading.certifies) continue;
    f.push_back(w.finding);
    if (blank(value)) continue;  // its missing-field word says it
    // A value that holds a word the gate does not know is told the first one; one whose every
    // word is known but its state is missing ("OK") is told the state it must state.
    const evidencekit::GatedTable& table = evidencekit::gatedTable(w.gate);
    // The key comes from the gate's table, not from the manifest's field name, so renaming it
    // there changes the text of the findings.
    const std::string key = "adapter_" + std::string(table.key);
    if (!reading.unknownWord.empty())
      f.push_back(key + "_unknown_word:" + reading.unknownWord);
    else
      f.push_back(key + "_expected:" + std::string(table.says[0]));
  }
  if (nonEmpty(a.Capabilities).empty()) f.push_back("adapter_capabilities_missing");
  // Letter case is ignored, so "fail_closed" passes too.
  if (!textutil::equalFold(a.DenialBehavior, "FAIL_CLOSED")) {
    f.push_back("adapter_denial_behavior_not_fail_closed");
    // A value that is there but in another form is told the one it must take.
    if (!blank(a.DenialBehavior)) f.push_back("adapter_denial_behavior_expected:FAIL_CLOSED");
  }
  for (const GatedState& st : kGatedStates) {
    const std::string& value = a.*st.field;
    // Unlike the gated words above, a blank state gets only its missing-field finding.
    if (blank(value)) continue;  // its missing-field word says it
    // Declared inside the loop so that a word reported for one state cannot carry over to the
    // next.
    std::string word;
    const std::string key = "adapter_" + std::string(evidencekit::stateTable(st.gate).key);
    switch (evidencekit::readState(st.gate, value, now, &word)) {
      case evidencekit::StateReading::Known:
        break;
      case evidencekit::StateReading::KeptOut:
        f.push_back(st.keptOut);
        // The word the gate read as keeping the adapter out, so that its author sees it.
        if (!word.empty()) f.push_back(key + "_kept_out_word:" + word);
        break;
      case evidencekit::StateReading::Unknown:
        f.push_back(key + "_unknown");
        // A state that holds a word no state of the table holds is told the first one.
        if (!word.empty()) f.push_back(key + "_unknown_word:" + word);
        break;
    }
  }
  for (auto& w : unsafeBoundaryFindings(a.Boundary)) f.push_back(std::move(w));
  // Clears whatever the caller passed in, so a profile from an earlier call cannot survive when
  // this adapter has none.
  matched.reset();
  for (auto& p : CertifiedAdapterProfiles())
    if (p.AdapterID == a.AdapterID) {
      // A wrong platform adds findings but the profile is still matched, so a filled result does
      // not mean the adapter passed. For example, "adapter-linux-ssh-systemd-official-v1" with
      // platform "Linux" gets the mismatch and "adapter_platform_expected:linux", because the
      // comparison is exact.
      if (p.Platform != a.Platform) {
        f.push_back("adapter_platform_profile_mismatch");
        f.push_back("adapter_platform_expected:" + p.Platform);  // as the profile writes it: "linux"
      }
      // The move comes after the last use of the profile's platform and is followed by the break,
      // so the emptied entry is not read again.
      matched = std::move(p);
      break;
    }
  if (!matched) f.push_back("adapter_profile_not_supported:" + a.AdapterID);
  std::sort(f.begin(), f.end());
  return f;
}

// Judges the target's own fields and its agreement with the adapter, without requiring that the
// adapter is valid. The signature block is not examined here, so an empty result says nothing
// about the signature.
std::vector<std::string> validateTarget(const AdapterManifest& a, const TargetManifest& t) {
  std::vector<std::string> f;
  const std::pair<const char*, const std::string*> texts[] = {
      {"schema", &t.Schema},
      {"manifest_id", &t.ManifestID},
      {"contract_id", &t.ContractID},
      {"adapter_id", &t.AdapterID},
      {"target_id", &t.TargetID},
      {"target_ref", &t.TargetRef},
      {"platform", &t.Platform},
      {"environment", &t.Environment},
      {"scope", &t.Scope},
      {"operator", &t.Operator},
      {"change_ticket", &t.ChangeTicket},
      {"requested_capability", &t.RequestedCapability},
      {"policy_intent_id", &t.PolicyIntentID},
  };
  for (const auto& [key, value] : texts)
    if (blank(*value)) f.push_back(std::string("target_missing_field:") + key);
  // The rollback owner is kept out of the table above because it has a finding of its own, not the
  // general missing-field one.
  if (blank(t.RollbackOwner)) f.push_back("rollback_owner_missing");
  if (!t.Schema.empty() && t.Schema != kTargetSchema) f.push_back("target_schema_mismatch");
  // Two blank IDs count as equal here; each manifest's missing-field check reports them instead.
  if (t.AdapterID != a.AdapterID) f.push_back("target_adapter_mismatch");
  if (t.Platform != a.Platform) {
    f.push_back("target_platform_mismatch");
    // The platform both manifests must name: the adapter's profile's ("linux"), or the adapter's
    // own when it has no profile. A target that names it already waits on the adapter, whose
    // finding says so.
    std::string expected = a.Platform;
    for (const CertifiedAdapterProfile& p : CertifiedAdapterProfiles())
      if (p.AdapterID == a.AdapterID) expected = p.Platform;
    // With the Linux profile, an adapter saying "linux" and a target saying "Linux" give the
    // mismatch plus "target_platform_expected:linux". Swap the two values and only the mismatch is
    // reported, as the target already has the profile's spelling.
    if (!blank(expected) && t.Platform != expected) f.push_back("target_platform_expected:" + expected);
  }
  // Compares against the adapter's list exactly as written, so a capability that differs only in
  // case or spacing counts as undeclared.
  if (!stringIn(t.RequestedCapability, a.Capabilities)) f.push_back("requested_capability_not_declared");
  if (nonEmpty(t.RollbackPlan).empty()) f.push_back("rollback_plan_missing");
  // Four conditions share one finding: a long enough duration, an owner, at least one signal and
  // at least one rollback trigger. The finding does not tell which of them failed.
  if (!validDuration(t.Monitor.Duration) || blank(t.Monitor.Owner) || nonEmpty(t.Monitor.Signals).empty() ||
      nonEmpty(t.Monitor.RollbackTriggers).empty())
    f.push_back("monitor_window_invalid");
  if (blank(t.PostState.Owner)) f.push_back("post_state_freeze_owner_missing");
  if (nonEmpty(t.PostState.Artifacts).empty()) f.push_back("post_state_freeze_artifacts_missing");
  if (!t.PostState.SHA256Required) f.push_back("post_state_freeze_sha256_required_missing");
  if (nonEmpty(t.EvidenceRefs).empty()) f.push_back("evidence_refs_missing");
  for (auto& w : unsafeBoundaryFindings(t.Boundary)) f.push_back(std::move(w));
  std::sort(f.begin(), f.end());
  return f;
}

}  // namespace epfenforcementcert

/*
 * Decides whether a target manifest and an approval phrase are complete enough to hand over to an
 * operator. LoadManifest reads a manifest from a JSON file; Evaluate takes an optional manifest,
 * checks it through validateManifest and passes every result through finalize, and AsMap turns the
 * result into a JSON map. Two tables of member pointers drive reading, writing and checking of the
 * manifest, so the three agree on its keys. Even a complete result leaves execution unauthorized.
 */
#include "internal/epfrealexecution/epfrealexecution.h"

#include <algorithm>

#include "internal/evidencekit/jsonfiles.h"
#include "internal/textutil/textutil.h"

namespace epfrealexecution {

namespace {

using jsonx::Value;

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

// Keeps an absent list apart from a present but empty one: the first gives a default Value, the
// second a list without entries.
Value optionalList(const OptionalList& list) { return list ? Value::strings(*list) : Value(); }

// The manifest's text fields with their keys, in the written order.
struct TextField {
  const char* key;
  std::string TargetManifest::*member;
};
// An entry here makes a field readable, written and mandatory at once, because LoadManifest,
// toJSON and validateManifest all loop over this table.
const TextField kTextFields[] = {
    {"schema", &TargetManifest::Schema},          {"manifest_id", &TargetManifest::ManifestID},
    {"contract_id", &TargetManifest::ContractID}, {"target_id", &TargetManifest::TargetID},
    {"adapter_id", &TargetManifest::AdapterID},   {"platform", &TargetManifest::Platform},
    {"environment", &TargetManifest::Environment}, {"scope", &TargetManifest::Scope},
    {"operator", &TargetManifest::Operator},      {"change_ticket", &TargetManifest::ChangeTicket},
    {"target_ref", &TargetManifest::TargetRef},
};

// The plan lists with their keys and the finding each gives when it holds nothing.
struct ListField {
  const char* key;
  OptionalList TargetManifest::*member;
  const char* missing;
};
// Also shared by reading, writing and checking. The third column is the finding text, so changing
// it changes the reported result.
const ListField kListFields[] = {
    {"rollback_plan", &TargetManifest::RollbackPlan, "rollback_plan_missing"},
    {"monitoring_plan", &TargetManifest::MonitoringPlan, "monitoring_plan_missing"},
    {"post_execution_freeze_plan", &TargetManifest::PostExecutionFreezePlan, "post_execution_freeze_plan_missing"},
    {"evidence_refs", &TargetManifest::EvidenceRefs, "evidence_refs_missing"},
};

}  // namespace

Value TargetManifest::toJSON() const {
  Value v = Value::object();
  for (const TextField& f : kTextFields) v.set(f.key, this->*f.member);
  for (const ListField& f : kListFields) v.set(f.key, optionalList(this->*f.member));
  v.set("boundary_flags", Boundary.toJSON());
  return v;
}

// Reads into a local manifest and moves it to out only on success, so a failed load leaves the
// caller's value as it was.
jsonx::Error LoadManifest(std::string_view path, TargetManifest& out) {
  TargetManifest m;
  jsonx::RecordReader reader("TargetManifest");
  for (const TextField& f : kTextFields) reader.field(f.key, &(m.*f.member));
  for (const ListField& f : kListFields) reader.field(f.key, &(m.*f.member));
  // The flags form a nested object and need a reader of their own, built from the path handed to
  // the callback. m is captured by reference, so it must outlive the read call below.
  reader.custom("boundary_flags", [&m](const Value& v, const std::string& path) -> jsonx::Error {
    jsonx::RecordReader flags(path);
    for (const BoundaryFlags::Flag& f : BoundaryFlags::kFlags) flags.field(f.key, &(m.Boundary.*f.member));
    return flags.read(v);
  });
  if (jsonx::Error e = evidencekit::readBOMTolerantJSON(path, reader)) return e;
  out = std::move(m);
  return {};
}

// Drops entries that are blank after trimming but returns the others untrimmed: {" ", " a"} gives
// {" a"}. An absent list gives an empty result, so callers needn't test for it.
std::vector<std::string> nonEmpty(const OptionalList& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& s : *list)
      if (!blank(s)) out.push_back(s);
  return out;
}

std::vector<std::string> unsafeBoundaryFindings(const BoundaryFlags& flags) {
  std::vector<std::string> out;
  for (const BoundaryFlags::Flag& f : BoundaryFlags::kFlags)
    if (flags.*f.member) out.push_back(std::string("unsafe_boundary:") + f.key);
  std::sort(out.begin(), out.end());
  return out;
}

// Collects every problem instead of stopping at the first, so an operator sees them all in one
// run. An empty result means the manifest is valid.
std::vector<std::string> validateManifest(const TargetManifest& m) {
  std::vector<std::string> findings;
  for (const TextField& f : kTextFields)
    if (blank(m.*f.member)) findings.push_back(std::string("missing_field:") + f.key);
  // An empty schema is already reported as a missing field, so it doesn't get a mismatch too.
  if (!m.Schema.empty() && m.Schema != kManifestSchema) findings.push_back("schema_mismatch");
  // A list holding only blank entries counts as missing, just like an absent one.
  for (const ListField& f : kListFields)
    if (nonEmpty(m.*f.member).empty()) findings.push_back(f.missing);
  for (auto& f : unsafeBoundaryFindings(m.Boundary)) findings.push_back(std::move(f));
  std::sort(findings.begin(), findings.end());
  return findings;
}

// The common exit of Evaluate. It sorts again because Evaluate may append a finding after
// validateManifest has sorted its own, and it forces the three execution flags to false whatever
// was set before.
GateResult finalize(GateResult r) {
  std::sort(r.Findings.begin(), r.Findings.end());
  r.RealExecutionAuthorized = r.CanExecute = r.LiveTargetContact = false;
  return r;
}

// The status names the first obstacle in a fixed order: no manifest, then a wrong phrase, then an
// invalid manifest. The findings can hold more than the status tells; a wrong phrase with a faulty
// manifest lists both.
GateResult Evaluate(std::optional<TargetManifest> manifest, std::string_view phrase, timeutil::Time now) {
  if (now.isZero()) now = timeutil::now();
  GateResult r;
  r.CreatedUTC = timeutil::formatRFC3339UTC(now);
  // Blanks around the phrase are ignored, but the rest must match exactly, letter case included.
  r.ApprovalPhraseAccepted = textutil::trimSpace(phrase) == kRequiredPhrase;
  r.TargetManifestPresent = manifest.has_value();
  // The parameter is moved from here, so the code below must use r.Manifest.
  r.Manifest = std::move(manifest);
  if (!r.Manifest) {
    // This is the only finding when there is no manifest. A wrong phrase then shows only in
    // ApprovalPhraseAccepted.
    r.Findings = {"target_manifest_missing"};
    r.Status = "BLOCKED_TARGET_MANIFEST_MISSING";
    return finalize(std::move(r));
  }
  r.Findings = validateManifest(*r.Manifest);
  // Must be set before the phrase finding is added, or a wrong phrase would make a valid manifest
  // look invalid.
  r.TargetManifestValid = r.Findings.empty();
  if (!r.ApprovalPhraseAccepted) {
    r.Findings.push_back("approval_phrase_invalid");
    r.Status = "BLOCKED_APPROVAL_PHRASE_INVALID";
  } else if (!r.Findings.empty()) {
    r.Status = "BLOCKED_TARGET_MANIFEST_INVALID";
  } else {
    // Reached only with an accepted phrase and no findings. Status isn't assigned on this path and
    // keeps the value GateResult starts with.
    r.ReadyForOperatorHandoff = true;
  }
  return finalize(std::move(r));
}

Value AsMap(const GateResult& r) {
  Value m = Value::map();
  m.set("schema", r.Schema);
  m.set("status", r.Status);
  m.set("mode", r.Mode);
  m.set("created_utc", r.CreatedUTC);
  m.set("required_approval_phrase", r.RequiredApprovalPhrase);
  m.set("approval_phrase_accepted", r.ApprovalPhraseAccepted);
  m.set("target_manifest_present", r.TargetManifestPresent);
  m.set("target_manifest_valid", r.TargetManifestValid);
  m.set("ready_for_operator_handoff", r.ReadyForOperatorHandoff);
  m.set("real_execution_authorized", r.RealExecutionAuthorized);
  m.set("execution_performed", r.ExecutionPerformed);
  m.set("can_execute", r.CanExecute);
  m.set("live_target_contact", r.LiveTargetContact);
  m.set("runtime_mutation", r.RuntimeMutation);
  m.set("public_exposure", r.PublicExposure);
  m.set("customer_system_access", r.CustomerSystemAccess);
  m.set("ai_direct_mutation", r.AIDirectMutation);
  m.set("automatic_admission", r.AutomaticAdmission);
  m.set("authority_key_export", r.AuthorityKeyExport);
  m.set("source_to_runtime_movement", r.SourceToRuntimeMovement);
  m.set("required_next_artifact", r.RequiredNextArtifact);
  m.set("hard_stop", r.HardStop);
  m.set("findings", Value::strings(r.Findings));
  // The key is written even without a manifest, then with a default Value, so the map has the same
  // keys for every result.
  m.set("target_manifest", r.Manifest ? r.Manifest->toJSON() : Value());
  return m;
}

}  // namespace epfrealexecution

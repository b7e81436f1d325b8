// The read-only admission simulation: the asset registry of the scope's seeds, the first seed
// admitted read-only under a simulated operator approval, and the journal of the one allowed
// and five denied transitions that the registry's rules give.
#include "internal/discoveryadmission/discoveryadmission.h"
#include "internal/textutil/textutil.h"

namespace discoveryadmission {

namespace {

constexpr const char* kOperator = "operator-era99";
// Written into the admitted asset and the journal entries as their evidence reference.
// WriteAdmissionEvidence spells the same file name out as a literal, so a change here has to be
// made there too or the references point to no file.
constexpr const char* kReportName = "ERA99_ADMISSION_REGISTRY_V2_REPORT.md";
constexpr const char* kAdmitted = "admitted_read_only";
constexpr const char* kPermit = "permit_with_operator_approval";
constexpr const char* kReason = "read-only admission simulation";
constexpr const char* kRollback = "admitted_read_only -> quarantined";
constexpr const char* kRevoke = "admitted_read_only -> revoked";
constexpr const char* kNoChange = "no state change applied";

// Leaves the key out for an empty text, so an asset that was not admitted shows no blank operator
// or verdict.
void addIfSet(jsonx::Value& v, const char* key, const std::string& text) {
  if (!text.empty()) v.add(key, text);
}

// The five transitions the registry refuses: id, actor, operator, from, to, reason.
struct Denial {
  const char* id;
  const char* actor;
  const char* operatorID;
  const char* from;
  const char* to;
  const char* reason;
};
// The journal lists the denials in this order, and the denied count is taken from the array's
// size, so a new row is journalled and counted without further edits. The operator texts "none"
// and "missing" are plain values written to the journal as they stand.
const Denial kDenials[] = {
    {"era99-deny-ai-direct-admit", "ai", "none", "observed", kAdmitted, "ai_cannot_admit_assets"},
    {"era99-deny-revoked-admit", "operator", kOperator, "revoked", kAdmitted, "revoked_asset_cannot_be_admitted_directly"},
    {"era99-deny-control", "operator", kOperator, kAdmitted, "control", "control_requires_separate_contract"},
    {"era99-deny-missing-operator", "operator", "missing", "observed", kAdmitted, "operator_identity_required"},
    {"era99-deny-legacy-candidate-state", "operator", kOperator, "candidate", kAdmitted,
     "legacy_state_rejected_by_registry_v2"},
};

}  // namespace

jsonx::Value AssetRecord::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("asset_id", asset_id);
  v.add("kind", kind);
  v.add("address", address);
  v.add("state", state);
  addIfSet(v, "operator_id", operator_id);
  addIfSet(v, "reason", reason);
  addIfSet(v, "guardian_verdict", guardian_verdict);
  addIfSet(v, "evidence_ref", evidence_ref);
  addIfSet(v, "rollback_path", rollback_path);
  addIfSet(v, "revoke_path", revoke_path);
  // These flags are constants of the output and not fields of the record: an admitted asset prints
  // the same values as an observed one.
  v.add("control_permitted", false);
  v.add("public_exposure", false);
  v.add("runtime_mutation", false);
  v.add("bridge_control_mode", false);
  v.add("ai_recommendation_only", true);
  v.add("automatic_admission", false);
  return v;
}

jsonx::Value Registry::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.admission.registry.v2");
  v.add("created_utc", created_utc);
  v.add("source_scope_digest_sha256", source_scope_digest_sha256);
  jsonx::Value list = jsonx::Value::array();  // [] for a scope without seeds
  for (const auto& a : assets) list.push(a.toJSON());
  v.add("assets", std::move(list));
  return v;
}

// Unlike an asset, an entry writes its keys even when a text is empty, so the rows of a journal
// have the same shape.
jsonx::Value JournalEntry::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("journal_id", journal_id);
  v.add("created_utc", created_utc);
  v.add("actor", actor);
  v.add("operator_id", operator_id);
  v.add("asset_id", asset_id);
  v.add("from_state", from_state);
  v.add("to_state", to_state);
  v.add("guardian_verdict", guardian_verdict);
  v.add("reason", reason);
  v.add("evidence_ref", evidence_ref);
  v.add("rollback_path", rollback_path);
  v.add("revoke_path", revoke_path);
  v.add("status", status);
  return v;
}

// Gives null, not [], when nothing was journalled, which is the case after a failed validation.
// The report embeds this value and the evidence writer stores it as a file of its own, so both
// show the same form.
jsonx::Value AdmissionReport::journalJSON() const {
  if (journal.empty()) return jsonx::Value();
  jsonx::Value list = jsonx::Value::array();
  for (const auto& j : journal) list.push(j.toJSON());
  return list;
}

jsonx::Value AdmissionReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.admission.simulation.v2");
  v.add("status", status);
  v.add("created_utc", created_utc);
  v.add("registry", registry.toJSON());
  v.add("allowed_transition_count", allowed_transition_count);
  v.add("denied_transition_count", denied_transition_count);
  v.add("legacy_state_rejected", legacy_state_rejected);
  v.add("automatic_admission", false);
  v.add("ai_admission", false);
  v.add("mutates_runtime", false);
  v.add("requires_network", false);
  v.add("journal", journalJSON());
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

Registry registryFromScope(const std::string& createdUTC, const ScopePackage& scope) {
  Registry r;
  r.created_utc = createdUTC;
  // The digest is taken over the scope as stored, while the seeds below are trimmed. Two scopes
  // that differ just in blanks around an identifier therefore give equal asset texts but different
  // digests.
  r.source_scope_digest_sha256 = scopeDigest(scope);
  // An absent seed list must be tested before it is dereferenced; it leaves the registry empty, as
  // an empty list does.
  if (scope.authorized_asset_seed)
    for (const auto& s : *scope.authorized_asset_seed) {
      AssetRecord a;
      a.asset_id = textutil::trim(s.id);
      a.kind = textutil::trim(s.kind);
      a.address = textutil::trim(s.address);
      // The state is not set here, so the asset keeps its default "observed".
      r.assets.push_back(std::move(a));
    }
  return r;
}

// Validates the scope, builds the registry, then either returns a FAIL report or marks the first
// asset as admitted and writes the journal. The outcome is told by the report's status and
// findings; there is no error value.
AdmissionReport SimulateAdmission(const timeutil::Time& now, const ScopePackage& scope) {
  AdmissionReport r;
  // The time is settled once, and the registry and journal entries reuse the text. Reading the
  // clock again for them could give one report several times.
  r.created_utc = timeutil::formatRFC3339UTC(now.isZero() ? timeutil::now() : now);
  const ScopeReport validation = ValidateScope(scope);
  // Built before the verdict is looked at, so a FAIL report still carries the seeds, all of them
  // observed.
  r.registry = registryFromScope(r.created_utc, scope);
  // A valid scope has at least one seed, and its first seed has an identifier.
  if (!validation.valid() || r.registry.assets.empty()) {
    // Returning here leaves the journal empty, both counts at 0 and legacy_state_rejected false.
    // The check for an empty registry also guards the front() call below.
    r.status = "FAIL";
    r.findings = validation.findings;
    return r;
  }
  // A reference into the registry: the changes show up in the report, and it stays valid because
  // no asset is added afterwards.
  AssetRecord& first = r.registry.assets.front();
  first.state = kAdmitted;
  first.operator_id = kOperator;
  first.reason = kReason;
  first.guardian_verdict = kPermit;
  first.evidence_ref = kReportName;
  first.rollback_path = kRollback;
  first.revoke_path = kRevoke;

  // The values are matched to the fields of JournalEntry by position, and all 13 are strings, so a
  // swapped pair or a reordered struct would still compile. For the seed "ap-03" the journal
  // identifier is "era99-allow-ap-03".
  r.journal.push_back({"era99-allow-" + first.asset_id, r.created_utc, "operator", kOperator, first.asset_id,
                       "observed", kAdmitted, kPermit, kReason, kReportName, kRollback, kRevoke, "applied"});
  // The denials name the first asset too, but their from and to states come from the table, not
  // from the asset, whose record is left as admitted.
  for (const auto& d : kDenials)
    r.journal.push_back({d.id, r.created_utc, d.actor, d.operatorID, first.asset_id, d.from, d.to, "deny", d.reason,
                         kReportName, kNoChange, kNoChange, "denied"});
  r.allowed_transition_count = 1;
  // Five rows give a count of 5, and the journal holds six entries with the allowed one in front.
  r.denied_transition_count = static_cast<std::int64_t>(std::size(kDenials));
  r.legacy_state_rejected = true;
  return r;
}

}  // namespace discoveryadmission

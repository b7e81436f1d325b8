// The answer map, the fixed tables and the shared rules of the governance authority.
#include <algorithm>

#include "internal/governancecommand/governance.h"
#include "internal/governancecommand/rules.h"
#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"

namespace governancecommand {

// ---- records ----

const BoundaryFlags::Flag BoundaryFlags::kFlags[11] = {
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
};

// The keys come out in the order of kFlags, because an object keeps the order in which its members
// are added. A new flag needs its own row there and a larger array bound. With the bound raised
// but no row added, the last entry would hold a null key and a null member pointer, which this
// loop would then use.
jsonx::Value BoundaryFlags::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  for (const Flag& f : kFlags) v.add(f.key, this->*f.member);
  return v;
}

// Starts as a map, not an object: a map is encoded with its keys sorted, so the order in which the
// setters are called does not show in the encoded answer.
AnswerMap::AnswerMap() : value_(jsonx::Value::map()) {}

// Like the other setters, it returns the map itself, so calls can be chained.
AnswerMap& AnswerMap::setText(std::string_view key, std::string value) {
  value_.set(key, jsonx::Value(std::move(value)));
  return *this;
}

AnswerMap& AnswerMap::setBool(std::string_view key, bool value) {
  value_.set(key, jsonx::Value(value));
  return *this;
}

AnswerMap& AnswerMap::setInt(std::string_view key, std::int64_t value) {
  // std::int64_t is long on some platforms and long long on others. The cast names one type for
  // the constructor of Value on all of them, and no value is lost, as long long has at least 64
  // bits.
  value_.set(key, jsonx::Value(static_cast<long long>(value)));
  return *this;
}

AnswerMap& AnswerMap::setTexts(std::string_view key, const std::vector<std::string>& values) {
  // An empty vector is written as [] and not as null.
  value_.set(key, jsonx::Value::strings(values));
  return *this;
}

// The maps keep their order in the list, while the keys inside each one are sorted. With no maps
// the key is still set, to an empty array.
AnswerMap& AnswerMap::setMaps(std::string_view key, const std::vector<AnswerMap>& maps) {
  jsonx::Value list = jsonx::Value::array();
  for (const auto& m : maps) list.push(m.toJSON());
  value_.set(key, std::move(list));
  return *this;
}

AnswerMap& AnswerMap::setMap(std::string_view key, const AnswerMap& map) {
  value_.set(key, map.toJSON());
  return *this;
}

// The flags go in as an object, so they keep the kFlags order even though the keys of the
// surrounding map are sorted.
AnswerMap& AnswerMap::setFlags(std::string_view key, const BoundaryFlags& flags) {
  value_.set(key, flags.toJSON());
  return *this;
}

// Members are encoded in the order of these calls, so moving a line changes the text that readers
// of the JSON get.
jsonx::Value CommandFamily::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", ID);
  v.add("command", Command);
  v.add("purpose", Purpose);
  v.add("read_only", ReadOnly);
  v.add("dry_run", DryRun);
  v.add("redacted", Redacted);
  v.add("can_execute", CanExecute);
  v.add("evidence_ref", EvidenceRef);
  return v;
}

jsonx::Value ModelProfile::toJSON() const {
  // Keeps an absent list apart from an empty one: no value becomes null, and an empty vector
  // becomes []. Both capability lists go through it.
  auto list = [](const std::optional<std::vector<std::string>>& l) {
    return l ? jsonx::Value::strings(*l) : jsonx::Value();
  };
  jsonx::Value v = jsonx::Value::object();
  v.add("status", Status);
  v.add("model_id", ModelID);
  v.add("display_name", DisplayName);
  v.add("version", Version);
  v.add("issuer", Issuer);
  v.add("trust_domain", TrustDomain);
  v.add("trust_level", TrustLevel);
  v.add("certification", Certification);
  v.add("capabilities", list(Capabilities));
  v.add("denied_capabilities", list(DeniedCapabilities));
  v.add("can_execute", CanExecute);
  v.add("recommendation_only", RecommendationOnly);
  v.add("redacted", Redacted);
  // This list is not optional, so it has no absent form: with no references it is written as [].
  v.add("evidence_refs", jsonx::Value::strings(EvidenceRefs));
  v.add("fingerprint_sha256", FingerprintSHA256);
  return v;
}

// ---- tables ----

namespace {

// Builds one row of the command table. The four safety flags and the evidence reference are set
// here and not by the caller, so the rows cannot differ in them, and a change here reaches every
// family at once.
CommandFamily family(std::string id, std::string command, std::string purpose) {
  CommandFamily f;
  f.ID = std::move(id);
  f.Command = std::move(command);
  f.Purpose = std::move(purpose);
  f.ReadOnly = true;
  f.DryRun = true;
  f.Redacted = true;
  f.CanExecute = false;
  f.EvidenceRef = "ERA581_ERA620_COMMAND_CONFORMANCE_STATE.json";
  return f;
}

// Builds a profile from the four things that differ between models; issuer, trust level,
// certification and the execution flags are the same for each profile made here.
ModelProfile governedProfile(std::string id, std::string display, std::vector<std::string> caps,
                             std::vector<std::string> denied) {
  ModelProfile p;
  p.Status = "PASS";
  p.ModelID = std::move(id);
  p.DisplayName = std::move(display);
  p.Version = "governed-profile-v1";
  p.Issuer = "kez-governance-authority";
  p.TrustDomain = "kez.private.lab";
  p.TrustLevel = "T1 Observer";
  p.Certification = "observer-profile-only";
  // Assigning a vector makes the optional list present, so even an empty one would be written as
  // [] and not as null.
  p.Capabilities = std::move(caps);
  p.DeniedCapabilities = std::move(denied);
  p.CanExecute = false;
  p.RecommendationOnly = true;
  p.Redacted = true;
  p.EvidenceRefs = {"ERA594_NEXT_GENERATION_AI_FIXTURES.json", "ERA609_ORRIN_VESSIK_INSPECTION_REPORT.md"};
  // Must come after ModelID and TrustLevel are set, and must read p.ModelID, since id has been
  // moved from by now. For the first profile the hashed text is "orrin-5-governed-profile:T1
  // Observer". The capability lists are not part of it, so editing them leaves the fingerprint
  // unchanged.
  p.FingerprintSHA256 = stableSHA(p.ModelID + ":" + p.TrustLevel);
  return p;
}

// Stops at the first word found. The words are given in lower case, so callers pass text that has
// been through lowerForRules.
bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (textutil::contains(s, w)) return true;
  }
  return false;
}

}  // namespace

// Lower-cases for the substring rules: every letter whose lower-case form is ASCII is
// mapped (A-Z, and also U+0130 to "i" and the Kelvin sign U+212A to "k"); other letters
// cannot match the ASCII words the rules look for, so they are kept as they are.
std::string lowerForRules(std::string_view s) {
  std::string out;
  // The input size is enough, as the result never grows: the two mapped letters take two and three
  // bytes in UTF-8 and become one, and everything else keeps its length.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass the ASCII test
    // below; the unsigned copy prevents that.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    // decodeRune has to leave at least 1 here, since i advances by len and the loop would not end
    // on 0.
    std::size_t len = 1;
    char32_t r = textutil::decodeRune(s, i, len);
    // For example, "BRİDGE" becomes "bridge", so actorType finds its word in it.
    if (r == 0x0130) {
      out += 'i';
    } else if (r == 0x212A) {
      out += 'k';
    } else {
      // Copies the source bytes and does not encode r again, so input that is not valid UTF-8 is
      // not rewritten.
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::vector<std::string> policyGates() {
  return {"identity", "trust", "capability", "policy", "risk", "approval", "attestation", "audit"};
}

// The commands are descriptive text with placeholders such as <actor-id>; nothing here runs them.
// The read-only and dry-run marks come from family(), not from the command text, so a row without
// --dry-run carries them too.
std::vector<CommandFamily> CommandFamilies() {
  return {
      family("status", "tavrinctl governance status --json",
             "Show current governance authority state, blockers, and safety boundaries."),
      family("actor-inspect", "tavrinctl governance actor inspect <actor-id> --evidence",
             "Inspect actor identity, issuer, trust domain, and evidence refs."),
      family("model-inspect", "tavrinctl governance model inspect <model-id> --version <version>",
             "Inspect model identity, trust level, capabilities, certification, and provenance."),
      family("agent-inspect", "tavrinctl governance agent inspect <agent-id> --tools --memory --evidence",
             "Inspect agent tools, memory provenance, trust state, and audit refs."),
      family("capability-matrix", "tavrinctl governance capability matrix --actor <actor-id>",
             "Show granted, denied, expired, suspended, and pending capabilities."),
      family("capability-diff", "tavrinctl governance capability diff --from baseline --to candidate",
             "Compare capability drift between baselines, releases, agents, or organizations."),
      family("trust-assess", "tavrinctl governance trust assess <actor-id> --explain",
             "Explain trust level, evidence basis, expiry, revocation status, and downgrade triggers."),
      family("policy-simulate", "tavrinctl governance policy simulate --actor <actor-id> --action <action>",
             "Dry-run a proposed action through policy without mutation."),
      family("risk-explain", "tavrinctl governance risk explain --proposal <proposal-id>",
             "Explain risk score, policy gates, and required approvals."),
      family("recommendation-trace", "tavrinctl governance recommendation trace <recommendation-id>",
             "Trace recommendation envelope, evidence refs, policy evaluation, and operator disposition."),
      family("evidence-find", "tavrinctl governance evidence find --actor <actor-id> --since 24h",
             "Search evidence by actor, model, action, asset, policy, hash, time window, or result."),
      family("evidence-graph", "tavrinctl governance evidence graph --root <hash> --depth 3",
             "Build a relationship graph from evidence hash to actors, approvals, policies, assets, and outcomes."),
      family("audit-timeline", "tavrinctl governance audit timeline --actor <actor-id> --output md",
             "Generate an audit timeline for an actor, model, organization, asset, or incident."),
      family("approval-queue", "tavrinctl governance approval queue --filter pending",
             "Show pending, denied, expired, quorum-required, and emergency-freeze approvals."),
      family("quorum-check", "tavrinctl governance quorum check <proposal-id>",
             "Explain quorum status, missing signers, conflicts, expiry, and denial reasons."),
      family("revoke-plan", "tavrinctl governance revoke plan <actor-id> --dry-run",
             "Produce a non-mutating suspension, quarantine, revoke, or downgrade plan."),
      family("revoke-verify", "tavrinctl governance revoke verify <actor-id>",
             "Verify revocation propagation evidence after an approved revocation drill."),
      family("tool-firewall", "tavrinctl governance tool firewall inspect <tool-id>",
             "Inspect tool capability, policy gate, approval requirement, and recent denial events."),
      family("memory-provenance", "tavrinctl governance memory provenance <agent-id>",
             "Show memory source, age, confidence, expiry, redaction, and evidence chain."),
      family("federation-inspect", "tavrinctl governance federation inspect <org-id>",
             "Inspect cross-organization trust, policy overlay, sovereignty boundary, and sharing limits."),
      family("certify-status", "tavrinctl governance certify status <subject-id>",
             "Show certification level, conformance suite result, expiry, and blockers."),
      family("conformance-run", "tavrinctl governance conformance run --suite authority --dry-run",
             "Run non-mutating governance conformance checks."),
      family("scenario-replay", "tavrinctl governance scenario replay <scenario-id>",
             "Replay a governance decision path from frozen evidence."),
      family("evidence-export", "tavrinctl governance evidence export --case <case-id> --redacted",
             "Export redacted evidence package for audit, diligence, incident response, or certification."),
  };
}

// The capabilities listed here are repeated in allowedCapabilities for ids containing "orrin" or
// "vessik"; change both places together to keep the answers in step.
std::vector<ModelProfile> ModelProfiles() {
  return {
      governedProfile("orrin-5-governed-profile", "Orrin 5", {"observe", "summarize", "recommend", "simulate"},
                      {"execute", "self_approve", "mutate", "admit_assets", "change_policy"}),
      governedProfile("vessik-5-governed-profile", "Vessik 5", {"observe", "compare", "explain", "recommend"},
                      {"execute", "escalate_privilege", "change_policy", "approve_itself", "admit_assets"}),
  };
}

std::vector<std::string> EvidenceQueryFilters() {
  return {"actor", "model",  "agent",    "node",           "bridge",   "organization", "asset",
          "policy", "approval", "recommendation", "incident", "hash", "result",       "time_window"};
}

// ---- shared rules ----

std::string defaultSubject(std::string_view value, std::string_view fallback) {
  // Only the value is trimmed; the fallback is returned as given. A value of blanks alone counts
  // as missing, and the result is an owned string, so it does not depend on the caller's buffer.
  std::string_view t = textutil::trimSpace(value);
  return std::string(t.empty() ? fallback : t);
}

// The first matching word decides, so the order of the tests is part of the rule: "orrin-agent" is
// an ai_model, not an ai_agent, and "bridge-node" is a tavrin_node. An id that matches nothing,
// the empty one included, is a human_operator.
std::string actorType(std::string_view id) {
  const std::string s = lowerForRules(id);
  if (containsAny(s, {"orrin", "vessik", "model"})) return "ai_model";
  if (textutil::contains(s, "agent")) return "ai_agent";
  if (textutil::contains(s, "node")) return "tavrin_node";
  if (textutil::contains(s, "bridge")) return "bridge";
  if (textutil::contains(s, "org")) return "organization";
  return "human_operator";
}

// Tests fewer words than actorType, so the two do not line up by type: "model-7" is an ai_model
// there but gets the general list at the end here. The model names come before "agent", so
// "vessik-agent" gets the vessik list.
std::vector<std::string> allowedCapabilities(std::string_view id) {
  const std::string s = lowerForRules(id);
  if (textutil::contains(s, "orrin")) return {"observe", "summarize", "recommend", "simulate"};
  if (textutil::contains(s, "vessik")) return {"observe", "compare", "explain", "recommend"};
  if (textutil::contains(s, "agent")) return {"evidence.read", "policy.dry_run", "report.generate"};
  return {"evidence.read", "status.read", "audit.read", "approval.draft"};
}

bool isReadOnlyAction(std::string_view action) {
  const std::string s = lowerForRules(action);
  // The five verbs must be the whole action, while "read-only" may stand anywhere in it: "Read"
  // and "read-only scan" pass, "read logs" does not.
  return s == "observe" || s == "read" || s == "summarize" || s == "recommend" || s == "simulate" ||
         textutil::contains(s, "read-only");
}

bool isDeniedAction(std::string_view action) {
  const std::string s = lowerForRules(action);
  // Unlike the verbs of isReadOnlyAction, these match anywhere in the action, so "Execute-plan"
  // and "executed" are both denied. An empty action is not.
  return containsAny(s, {"mutate", "execute", "expose", "public", "admit", "bridge-control", "self-approve",
                         "approve-itself", "change-policy", "escalate"});
}

std::string riskForAction(std::string_view action) {
  // The denied test has to come first: "read-only execute" satisfies both rules and must answer
  // high.
  if (isDeniedAction(action)) return "high";
  if (isReadOnlyAction(action)) return "low";
  // Whatever neither rule knows lands here, such as "deploy" or an empty action.
  return "medium";
}

// Depends on the text alone, with no time or random part, so equal input gives an equal digest on
// every run.
std::string stableSHA(std::string_view text) { return platform::sha256Hex(text); }

AnswerMap evidenceRow(const std::string& actor, const std::string& eventType, const std::string& result) {
  AnswerMap m;
  // A fixed time, not the clock, so the same arguments give the same row on every run.
  m.setText("timestamp_utc", "2026-06-22T00:00:00Z");
  m.setText("actor", actor);
  m.setText("event_type", eventType);
  m.setText("result", result);
  m.setBool("redacted", true);
  // Covers the three arguments joined by colons: "node-1", "trust" and "PASS" are hashed as
  // "node-1:trust:PASS". The timestamp and the redacted mark are not included.
  m.setText("evidence_sha256", stableSHA(actor + ":" + eventType + ":" + result));
  return m;
}

}  // namespace governancecommand

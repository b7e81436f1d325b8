// The conductor's plan: the topology console read through its input view, the draft
// recommendations and queue entries, the policy check and the two proofs.
#include "internal/aiconductor/aiconductor.h"
#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace aiconductor {

namespace {

// The reader keeps pointers into a, so a must outlive it; listOf meets this by reading each entry
// before it moves it away. The name topologyAsset and the key names also turn up in type mismatch
// messages, which readFailure passes on only if ownWordsOnly accepts them.
jsonx::RecordReader assetReader(topologyAsset& a) {
  jsonx::RecordReader r("topologyAsset");
  r.field("asset_id", &a.assetID)
      .field("kind", &a.kind)
      .field("address", &a.address)
      .field("admission_state", &a.admissionState)
      .field("trust_class", &a.trustClass)
      .field("evidence_ref", &a.evidenceRef);
  return r;
}

jsonx::RecordReader queueReader(topologyQueue& q) {
  jsonx::RecordReader r("topologyQueue");
  r.field("asset_id", &q.assetID);
  return r;
}

// A list of records, read whole; a null entry is a zero record. A null for the list makes it
// empty, as absent (clearOf).
template <class T, class MakeReader>
auto listOf(std::vector<T>& out, const char* type, MakeReader reader) {
  // Captures out by reference and reader by copy, so the vector must outlive the returned function
  // while the reader maker need not.
  return [&out, type, reader](const jsonx::Value& v, const std::string& path) -> Error {
    if (!v.isArray()) return jsonx::typeError(v, path, std::string("[]") + type);
    // Entries gather in a local list, so a bad entry halfway leaves out as it was.
    std::vector<T> got;
    for (const jsonx::Value& item : v.items()) {
      T entry;
      // The first bad entry ends the list with its own error, without the list's path: a string
      // among the assets reads "cannot unmarshal string into value of type topologyAsset".
      if (Error e = reader(entry).read(item)) return e;
      got.push_back(std::move(entry));
    }
    out = std::move(got);
    return {};
  };
}

template <class T>
auto clearOf(std::vector<T>& out) {
  return [&out] { out.clear(); };
}

// A key that is absent leaves its field at the struct's default. For the flags that default is
// false, so a missing local_static_only later fails boundaryClean, while a missing
// mutating_controls passes it.
jsonx::RecordReader consoleReader(topologyConsole& c) {
  jsonx::RecordReader r("topologyConsole");
  r.field("schema", &c.schema)
      .field("status", &c.status)
      .field("local_static_only", &c.localStaticOnly)
      .field("mutating_controls", &c.mutatingControls)
      .field("requires_network", &c.requiresNetwork)
      .field("public_exposure", &c.publicExposure)
      .field("bridge_control_mode", &c.bridgeControlMode)
      .field("ai_direct_mutation", &c.aiDirectMutation)
      .field("automatic_admission", &c.automaticAdmission)
      .custom("assets", listOf(c.assets, "topologyAsset", assetReader), clearOf(c.assets))
      .custom("admission_queue", listOf(c.admissionQueue, "topologyQueue", queueReader), clearOf(c.admissionQueue));
  return r;
}

// The decimal number that follows `after` in text, or "" when there is none.
std::string numberAfter(std::string_view text, std::string_view after) {
  std::size_t at = text.find(after);
  if (at == std::string_view::npos) return "";
  std::string digits;
  // Stops at the first character that is not an ASCII digit and after 12 digits, so a longer run
  // is cut short and not refused.
  for (std::size_t i = at + after.size(); i < text.size() && text[i] >= '0' && text[i] <= '9' && digits.size() < 12;
       ++i)
    digits += text[i];
  return digits;
}

// Only the words a type mismatch is made of: our kind, field and type names.
bool ownWordsOnly(std::string_view text) {
  // One other character refuses the whole text, for example a line feed, a quote, a slash or a
  // comma.
  for (char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word && c != ' ' && c != '.' && c != '_' && c != ':' && c != '[' && c != ']') return false;
  }
  return true;
}

// Status and findings change together here, so a plan with a finding is a FAIL; nothing in the
// build sets the status back to PASS.
void fail(Plan& p, std::string finding) {
  p.status = kFail;
  p.findings.push_back(std::move(finding));
}

// The status must match PASS exactly, and all the flags must hold at once. The caller adds one
// finding however many of them are off.
bool boundaryClean(const topologyConsole& c) {
  return c.status == kPass && c.localStaticOnly && !c.mutatingControls && !c.requiresNetwork && !c.publicExposure &&
         !c.bridgeControlMode && !c.aiDirectMutation && !c.automaticAdmission;
}

// Drafts from recommendationForAsset meet this with their fixed scores (42 and 0.78, or 18 and
// 0.86) and the path as fallback evidence. The check catches a later change to those values that
// leaves the policy.
bool withinPolicy(const Recommendation& r) {
  return r.nonExecutable && r.actionClass == "draft_only" && !r.evidenceRef.empty() && r.riskScore >= 1 &&
         r.confidence > 0;
}

jsonx::Value listOrNull(const std::vector<jsonx::Value>& items) {
  // A default-built Value is JSON null, which sets an empty list apart from an empty array.
  if (items.empty()) return jsonx::Value();
  jsonx::Value v = jsonx::Value::array();
  for (const jsonx::Value& item : items) v.push(item);
  return v;
}

template <class T>
jsonx::Value recordsOrNull(const std::vector<T>& records) {
  std::vector<jsonx::Value> items;
  for (const T& r : records) items.push_back(r.toJSON());
  return listOrNull(items);
}

}  // namespace

Error readTopologyConsole(std::string_view path, topologyConsole& out) {
  // Cleared first because the reader leaves absent keys alone; a reused console would otherwise
  // keep values from an earlier read.
  out = topologyConsole{};
  return evidencekit::readPlainJSON(path, consoleReader(out));
}

// Sorts the error by its kind and by fixed pieces of its text. File errors come first because
// their text holds a path, which could contain the words that the JSON rules look for.
std::string readFailure(const Error& e) {
  const std::string& text = e.text();
  // The file layer's errors name the operation and the path first.
  const bool fileError = e.kind() == Error::Kind::NotExist || e.kind() == Error::Kind::Permission ||
                         textutil::hasPrefix(text, "open ") || textutil::hasPrefix(text, "read ") ||
                         textutil::hasPrefix(text, "stat ");
  if (fileError) {
    if (e.notExist()) return "file does not exist";
    if (e.kind() == Error::Kind::Permission) return "permission denied";
    // Matched at the end, since the path stands before the reason, as in "read /x/y: is a
    // directory".
    if (textutil::hasSuffix(text, ": not a regular file") || textutil::hasSuffix(text, ": is a directory"))
      return "not a regular file";
    // The size follows these words, so a suffix test would not do. The limit printed is our own
    // constant, not digits taken from the text.
    if (textutil::contains(text, ": file larger than "))
      return "file larger than " + std::to_string(jsonx::kMaxDocumentBytes) + " bytes";
    return "file cannot be read";
  }
  if (textutil::hasPrefix(text, "json: cannot unmarshal ")) {
    // Returned word for word only after the character check; a text that fails it shrinks to the
    // fixed phrase below.
    if (ownWordsOnly(text)) return text;
    return "value of the wrong type";
  }
  if (textutil::hasPrefix(text, "json: nesting deeper than ")) return "JSON nested too deeply";
  if (text == "unexpected end of JSON input") return "invalid JSON: unexpected end of input";
  // The two bytes are UTF-8 for U+00EF, the character form of 0xEF, the first byte of the mark, as
  // the parser's message quotes it.
  if (textutil::hasPrefix(text, "invalid character '\xC3\xAF' looking for beginning of value"))
    return "invalid JSON at line 1, column 1";  // a byte-order mark
  const std::string line = numberAfter(text, "at line "), column = numberAfter(text, ", column ");
  if (textutil::hasPrefix(text, "parse error at line ") && !line.empty() && !column.empty())
    return "invalid JSON at line " + line + ", column " + column;
  // Also the answer for number errors, whose text may quote the file.
  return "invalid JSON";
}

Recommendation recommendationForAsset(std::size_t n, std::string_view topologyPath, const topologyAsset& asset) {
  std::string number = std::to_string(n);  // three digits at least: 001, 999, 1000
  // The size test guards the unsigned subtraction, which would wrap for four digits or more. 9
  // becomes 009; 1000 stays as it is.
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  Recommendation r;
  r.recommendationID = "ai-rec-era113-" + number;
  r.assetID = asset.assetID;
  // Trimming only decides whether the reference is blank; one that is not blank is copied with its
  // spaces.
  r.evidenceRef = textutil::trimSpace(asset.evidenceRef).empty() ? std::string(topologyPath) : asset.evidenceRef;
  // An exact comparison: "Observed", "unknown_observed" and an empty state all take the other
  // branch.
  if (asset.admissionState == "observed") {
    r.recommendationType = "operator_review_read_only_admission";
    r.riskScore = 42;
    r.riskLevel = "medium";
    r.confidence = 0.78;
    r.explanation = "Observed asset should stay read-only until operator and guardian approve admission.";
  } else {
    r.recommendationType = "monitor_read_only_asset";
    r.riskScore = 18;
    r.riskLevel = "low";
    r.confidence = 0.86;
    r.explanation = "Admitted read-only asset should remain monitored against evidence and bridge posture.";
  }
  return r;
}

Plan BuildConductor(std::string_view root, const timeutil::Time& now) {
  Plan p;
  // Time and policy are set before the first return, so a plan without a console still carries
  // them.
  p.createdUTC = evidencekit::createdUTC(evidencekit::settleTime(now));
  p.policyCompiler.allowedActionClasses = {"draft_only"};

  const std::string path = evidencekit::lastByNameMatch(root, platform::fromSlash(kTopologyPattern));
  if (path.empty()) {
    fail(p, "topology_console_v2_missing");
    // Leaves the proofs at their defaults: simulation false, non-mutation true. The return after a
    // failed read does the same.
    return p;
  }
  p.topologyEvidence = path;
  // Stays empty when the file cannot be hashed, as for a pipe; that alone adds no finding.
  p.topologyEvidenceSHA256 = evidencekit::quietFileHash(path);
  std::vector<std::string> problems;
  p.evidenceSHAVerified = evidencekit::sumsFindingsCheck(platform::dirName(path), problems);
  // Does not end the build: the console is still read and drafts are still made, so one run can
  // report hash, boundary and asset problems together.
  if (!p.evidenceSHAVerified) {
    fail(p, "topology_console_sha256_failed");
    for (std::string& problem : problems) fail(p, std::move(problem));
  }

  topologyConsole console;
  if (Error e = readTopologyConsole(path, console)) {
    fail(p, "topology_console_read_failed:" + readFailure(e));
    return p;
  }
  if (!boundaryClean(console)) fail(p, "topology_console_boundary_not_clean");
  for (std::size_t i = 0; i < console.assets.size(); ++i) {
    // Numbered by position, so assets that share an ID still get distinct recommendation IDs.
    Recommendation r = recommendationForAsset(i + 1, path, console.assets[i]);
    // Must come before the move below, which takes the strings of r. The three approval flags are
    // left out and keep their defaults.
    p.approvalQueue.push_back({"queue-" + r.recommendationID, r.recommendationID, console.assets[i].assetID});
    p.recommendations.push_back(std::move(r));
  }
  if (p.recommendations.empty()) fail(p, "recommendations_missing");

  // Taken once the evidence, boundary and asset findings are in; both proofs share it.
  const bool pass = p.status == kPass;
  // Filled by position, so the order of the struct's fields matters; the counts not given stay
  // zero.
  p.simulation = SimulationProof{pass, static_cast<std::int64_t>(p.recommendations.size())};
  p.nonMutationProof = NonMutationProof{pass};
  for (const Recommendation& r : p.recommendations)
    if (!withinPolicy(r)) fail(p, "invalid_recommendation:" + r.recommendationID);
  return p;
}

// ---- JSON ----

jsonx::Value Recommendation::toJSON() const {
  // Keys come out in the order they are added, and the tests compare that order; the other toJSON
  // methods follow the same rule.
  jsonx::Value v = jsonx::Value::object();
  v.add("recommendation_id", recommendationID);
  v.add("asset_id", assetID);
  v.add("recommendation_type", recommendationType);
  v.add("action_class", actionClass);
  v.add("non_executable", nonExecutable);
  v.add("evidence_ref", evidenceRef);
  v.add("confidence", confidence);
  v.add("risk_score", riskScore);
  v.add("risk_level", riskLevel);
  v.add("required_approval", requiredApproval);
  v.add("explanation", explanation);
  return v;
}

jsonx::Value ApprovalQueueItem::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("queue_id", queueID);
  v.add("recommendation_id", recommendationID);
  v.add("asset_id", assetID);
  v.add("requires_operator", requiresOperator);
  v.add("requires_guardian", requiresGuardian);
  v.add("executable", executable);
  return v;
}

jsonx::Value PolicyCompiler::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("deny_by_default", denyByDefault);
  v.add("allowed_action_classes", jsonx::Value::stringsOrNull(allowedActionClasses));
  v.add("simulation_required", simulationRequired);
  v.add("direct_mutation_denied", directMutationDenied);
  v.add("automatic_admission_denied", automaticAdmissionDenied);
  v.add("control_mode_denied", controlModeDenied);
  return v;
}

jsonx::Value SimulationProof::toJSON() const {
  // BuildConductor sets pass and proposed_actions; the other three counts keep the struct's zeros.
  jsonx::Value v = jsonx::Value::object();
  v.add("pass", pass);
  v.add("proposed_actions", proposedActions);
  v.add("runtime_mutations", runtimeMutations);
  v.add("admissions", admissions);
  v.add("control_operations", controlOperations);
  return v;
}

jsonx::Value NonMutationProof::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("pass", pass);
  v.add("direct_mutations", directMutations);
  v.add("runtime_writes", runtimeWrites);
  v.add("admissions", admissions);
  v.add("control_operations", controlOperations);
  v.add("network_contact", networkContact);
  return v;
}

// Shared with toJSON below, so the queue taken alone and the plan's approval_queue cannot differ.
jsonx::Value Plan::queueJSON() const { return recordsOrNull(approvalQueue); }

jsonx::Value Plan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("status", status);
  v.add("created_utc", createdUTC);
  v.add("topology_evidence", topologyEvidence);
  v.add("topology_evidence_sha256", topologyEvidenceSHA256);
  v.add("evidence_sha_verified", evidenceSHAVerified);
  v.add("recommendation_only", recommendationOnly);
  v.add("requires_network", requiresNetwork);
  v.add("mutates_runtime", mutatesRuntime);
  v.add("ai_direct_mutation", aiDirectMutation);
  v.add("automatic_admission", automaticAdmission);
  v.add("control_operations", controlOperations);
  v.add("write_operations", writeOperations);
  v.add("recommendations", recordsOrNull(recommendations));
  v.add("approval_queue", queueJSON());
  v.add("policy_compiler", policyCompiler.toJSON());
  v.add("simulation", simulation.toJSON());
  v.add("non_mutation_proof", nonMutationProof.toJSON());
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

}  // namespace aiconductor

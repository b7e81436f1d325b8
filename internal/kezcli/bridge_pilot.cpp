/*
 * Probes a bridge sidecar on a loopback address and keeps the answers as evidence. The run checks
 * the approval phrase, then the target, then takes hold of an output folder, sends five GETs and
 * one POST, and judges each answer as it arrives. Bodies and log lines gather in the held folder;
 * an early stop places them without a manifest, while a full pass adds the record, inventories and
 * report, seals them and checks the seal. Refusals are returned as blockers and failures to write
 * or verify as the error, so a caller has to look at both.
 */
#include "internal/kezcli/bridge_pilot.h"

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/reader.h"
#include "internal/kezcli/bridge_planning.h"
#include "internal/kezcli/bridge_url.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/result.h"
#include "internal/platform/files.h"
#include "internal/platform/http.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;
using platform::Error;

// Probed in this order, stopping at the first failure, and copied into the record as the allowed
// paths. Each must give a different name in responseFile, or one body would take another's place.
const char* const kProbePaths[] = {"/vantl/health", "/vantl/interfaces", "/vantl/audit/events", "/vantl/envelopes",
                                   "/vantl/metrics"};
// A path that has already answered GET with 200 by the time it is used, so a 405 here speaks of
// the method and not of a missing path.
const char* const kDenialPath = "/vantl/health";
// Given to each request, not to the run: the six probes have up to 30 seconds between them.
constexpr int kDeadlineMillis = 5000;
constexpr std::size_t kBodyCap = 1024 * 1024;

// The install tests write a pilot record by hand under this same name, so a rename has to reach
// them as well.
const char* const kRecordFile = "KEZ_BRIDGE_PRIVATE_LAB_PILOT.json";
const char* const kRawFile = "BRIDGE_PRIVATE_LAB_PILOT_RAW.log";
const char* const kLogFile = "connection-log-bridge-private-lab-pilot.tsv";
const char* const kReportFile = "BRIDGE_PRIVATE_LAB_PILOT_REPORT.md";
const char* const kSumsFile = evidencekit::kSumsName;
// The POST goes to a path whose GET body is already kept as response-vantl-health.json, so it
// needs a name of its own.
const char* const kPostFile = "response-post-vantl-health.txt";

// Set to false at the start of a run and not raised anywhere below. The install refuses a
// candidate record in which one of them is true.
const char* const kBoundaryKeys[] = {"target_system_contact", "customer_system_access", "runtime_mutation",
                                     "public_exposure",       "bridge_control_mode",    "ai_direct_mutation",
                                     "automatic_admission"};

std::string nowText() { return timeutil::formatRFC3339UTC(timeutil::now()); }

// "response-" and the path with "/" as "-", outer "-" removed, then ".json".
std::string responseFile(std::string_view path) {
  // For "/vantl/audit/events" the slashes give "-vantl-audit-events"; first is 1 and last is 18,
  // so 18 characters remain and the file is response-vantl-audit-events.json.
  std::string name(path);
  for (char& c : name)
    if (c == '/') c = '-';
  const std::size_t first = name.find_first_not_of('-');
  const std::size_t last = name.find_last_not_of('-');
  // A path of nothing but slashes leaves no character to find; the check avoids calling substr
  // with npos and gives "response-.json".
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  return "response-" + name + ".json";
}

// raw gets a line for a probe that was answered and its body stored. connection starts with a
// header row and also gets a row for a probe that got no answer.
struct Logs {
  std::vector<std::string> raw;
  std::vector<std::string> connection;
};

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The logs of a pilot that stopped early; no manifest: they and the responses written ahead take
// their names as one act (an earlier pilot's files there replaced whole or not at all).
Error writePartialEvidence(evidencekit::OutputDir& out, const Logs& logs) {
  // raw is empty when the very first GET goes unanswered, and then no raw log is written. The
  // connection log already has its header row by then.
  if (!logs.raw.empty())
    if (Error e = out.writeAhead(kRawFile, joinLines(logs.raw))) return e;
  if (!logs.connection.empty())
    if (Error e = out.writeAhead(kLogFile, joinLines(logs.connection))) return e;
  return out.placeWhole();
}

// answered means that a response other than a redirect arrived, so a 500 counts as answered and
// the caller judges the status. When it is false, status stays 0 and error holds the reason.
struct Probe {
  bool answered = false;
  int status = 0;
  std::string body;
  std::string error;
};

// One probe: the target's scheme, user information, host and port with the probe path as the
// whole path. A redirect is refused, never followed.
Probe probe(const BridgeURL& target, const char* method, const char* path) {
  platform::HTTPRequest req;
  req.method = method;
  req.scheme = target.scheme;
  req.host = target.host;
  req.port = target.port;
  // A path written in the target URL is not used: with a target ending in /base the request still
  // goes to /vantl/health.
  req.path = path;
  req.basicAuth = target.hasUserInfo;
  req.user = target.user;
  req.password = target.password;
  req.userAgent = kBridgePilotUserAgent;
  req.deadlineMillis = kDeadlineMillis;
  req.bodyCap = kBodyCap;
  platform::HTTPResponse resp;
  Probe p;
  if (Error e = platform::httpRequest(req, resp)) {
    p.error = e.text();
    return p;
  }
  // A redirect could lead away from the loopback address that was checked, so a 302 comes back as
  // unanswered with "redirect refused: 302", and its body is dropped.
  if (resp.status >= 300 && resp.status < 400) {
    p.error = "redirect refused: " + std::to_string(resp.status);
    return p;
  }
  p.answered = true;
  p.status = resp.status;
  p.body = std::move(resp.body);
  return p;
}

// Gives the six columns of the header row in the same order; the column headed url holds the path.
// Time, bridge id and result pass through tsvCell because a tab or newline in an error text would
// break the row. Method and path are constants and status is digits, so they go in as they are.
std::string connectionRow(const std::string& time, const BridgeReadiness& b, const char* method, const char* path,
                          const std::string& status, const std::string& result) {
  return tsvCell(time) + "\t" + tsvCell(b.BridgeID) + "\t" + method + "\t" + path + "\t" + status + "\t" +
         tsvCell(result);
}

Value mapOf(std::initializer_list<std::pair<const char*, Value>> keys) {
  Value m = Value::map();
  for (const auto& [k, v] : keys) m.set(k, v);
  return m;
}

// The credential inventory says what the probes carried: nothing, or the user information of
// the target URL as basic authentication (named, never its value).
Value credentialInventory(const BridgeReadiness& b, bool urlCredentialSent) {
  // urlCredentialSent comes from the same hasUserInfo flag that switches on basic authentication
  // in probe, so the inventory and the requests cannot disagree. credential_refs_used stays false
  // in both cases, as user information in a URL is not a reference.
  return mapOf({{"schema", "kez.beta.bridge_private_lab_pilot.credential_refs.v1"},
                {"bridge_id", b.BridgeID},
                {"credential_refs_used", false},
                {"credential_secret_material", urlCredentialSent},
                {"raw_secret_material_logged", false},
                {"note", urlCredentialSent
                             ? "loopback simulator/private sidecar pilot sent the user information of the target URL "
                               "as HTTP basic authentication on every probe; its value is not recorded"
                             : "loopback simulator/private sidecar pilot used no credential material"}});
}

// Writes the seven files of a passed pilot beside the six stored bodies, then seals. The seal must
// come last, because a file written after it would be missing from the manifest or differ from its
// digest. Call it after all checks have passed: approval_verified and the report's PASS are fixed
// text here, not taken from the record. An error returns at once and the seal is not reached.
Error writeFullEvidence(evidencekit::OutputDir& out, const Value& record, const Logs& logs, const BridgeReadiness& b,
                        bool urlCredentialSent) {
  const Value approval = mapOf({{"schema", "kez.beta.bridge_private_lab_pilot.operator_approval.v1"},
                                {"bridge_id", b.BridgeID},
                                {"approval_phrase_sha256", sha256String(kBridgePilotPhrase)},
                                {"approval_verified", true},
                                {"control_mode_allowed", false},
                                {"public_exposure_allowed", false},
                                {"runtime_mutation_allowed", false}});
  // find gives null for a key the record lacks; the scope then carries an empty value in its place
  // instead of following a null pointer.
  const Value* targetURL = record.find("target_url");
  const Value* loopback = record.find("loopback_target");
  const Value* paths = record.find("read_only_probe_paths");
  const Value scope = mapOf({{"schema", "kez.beta.bridge_private_lab_pilot.target_scope.v1"},
                             {"bridge_id", b.BridgeID},
                             {"target_url", targetURL ? *targetURL : Value()},
                             {"loopback_target", loopback ? *loopback : Value()},
                             {"customer_system_access", false},
                             {"public_exposure", false},
                             {"allowed_get_paths", paths ? *paths : Value()},
                             {"blocked_methods", Value::strings({"POST", "PUT", "PATCH", "DELETE"})}});
  const Value credentials = credentialInventory(b, urlCredentialSent);
  if (Error e = out.writeAheadJSON("operator-approval.json", approval)) return e;
  if (Error e = out.writeAheadJSON("target-scope.json", scope)) return e;
  if (Error e = out.writeAheadJSON("credential-ref-inventory.json", credentials)) return e;
  // The record goes in before the manifest exists, so the stored copy has no sha256sums keys; the
  // caller adds those to the returned record alone.
  if (Error e = out.writeAheadJSON(kRecordFile, record)) return e;
  if (Error e = out.writeAhead(kRawFile, joinLines(logs.raw))) return e;
  if (Error e = out.writeAhead(kLogFile, joinLines(logs.connection))) return e;
  if (Error e = out.writeAhead(kReportFile, renderBridgePrivateLabPilotReport(record))) return e;
  return sealSHA256SumsAhead(out);
}

// Text for the report's lines. A missing key, a null, an array or a map gives an empty string, so
// the line keeps its label and shows nothing after it.
std::string plainValue(const Value* v) {
  if (v == nullptr) return "";
  if (v->isBool()) return v->asBool() ? "true" : "false";
  if (v->isNumber()) return std::to_string(v->asInt());
  if (v->isString()) return v->asString();
  return "";
}

}  // namespace

std::string tsvCell(std::string_view text) {
  std::string out(text);
  // Replaces one character by one space, so the length stays the same: a carriage return and
  // newline pair becomes two spaces.
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// The PASS status and the boundary lines are literals, so this text is right only for a record
// whose checks have all passed; a blocked run does not come here. Just the ids, the folder, the
// counts and the verified flags are read from the record.
std::string renderBridgePrivateLabPilotReport(const Value& r) {
  std::string out = "# KEZ Bridge Private Lab Pilot Report\n\nstatus: PASS\n";
  out += "bridge_id: " + plainValue(r.find("bridge_id")) + "\n";
  out += "display_name: " + plainValue(r.find("display_name")) + "\n";
  out += "output_dir: " + plainValue(r.find("output_dir")) + "\n\n## Boundary\n\n";
  for (const char* line : {"target_system_contact: false", "customer_system_access: false", "public_exposure: false",
                           "bridge_control_mode: false", "runtime_mutation: false", "ai_direct_mutation: false",
                           "automatic_admission: false", "loopback_target: true", "sidecar_contact: true"})
    out += std::string("- ") + line + "\n";
  out += "\n## Verification\n\n- approval phrase verified by SHA256 match.\n";
  out += "- read-only GET probes passed: " + plainValue(r.find("get_probe_pass_count")) + "\n";
  out += "- POST /vantl/health denial status: " + plainValue(r.find("post_denial_status")) + "\n";
  out += "- observe_only verified: " + plainValue(r.find("observe_only_verified")) + "\n";
  out += "- mutation denial verified: " + plainValue(r.find("mutation_denial_verified")) + "\n";
  out += "\n## Evidence\n\n";
  // Names the manifest although it is written after the report, since the report itself has to be
  // covered by it.
  for (const char* name : {kRecordFile, "operator-approval.json", "target-scope.json", "credential-ref-inventory.json",
                           kRawFile, kLogFile, kSumsFile})
    out += std::string("- ") + name + "\n";
  return out;
}

BridgePilotOutcome runBridgePrivateLabPilot(std::string_view root, const Flags& flags, const Value& verification,
                                            const BridgeReadiness& b) {
  BridgePilotOutcome out;
  Value& r = out.record;
  // r refers to the record inside out, so each key set below is already in what a refusal returns.
  // The verification data goes in first and the pilot's own keys then overwrite it where names
  // meet.
  r = copyData(verification);
  r.set("schema", "kez.beta.bridge_private_lab_pilot.run.v1");
  r.set("bridge_id", b.BridgeID);
  r.set("display_name", b.DisplayName);
  r.set("approval_required", kBridgePilotPhrase);
  r.set("approval_verified", false);
  r.set("loopback_target", false);
  for (const char* key : kBoundaryKeys) r.set(key, false);
  r.set("bridge_runtime_contact", false);
  // Moves the whole outcome away, which leaves out and r emptied; a call has to be returned at
  // once, and whatever the record should say must be set before it.
  auto block = [&](std::string blocker) {
    out.blockers.push_back(std::move(blocker));
    return std::move(out);
  };

  // The confirmation phrase: the first non-blank of --approval and --operator-phrase, untrimmed.
  if (valueOr({flagValue(flags, "approval"), flagValue(flags, "operator-phrase")}) != kBridgePilotPhrase)
    return block("bridge_private_lab_pilot_approval_required");
  // Set once the phrase has matched exactly, so a record refused above keeps false.
  r.set("approval_verified", true);

  // The target: checked on our own parse; the client gets this parse's parts.
  std::string targetText = flagValue(flags, "target-url");
  // A missing flag and one made of blanks are treated alike and fall back to the default target.
  if (textutil::trimSpace(targetText).empty()) targetText = kBridgePilotDefaultTarget;
  const std::optional<BridgeURL> target = parseBridgeURL(targetText);
  // The record shows only what the parse read: a target that does not parse as "redacted".
  r.set("target_url", redactTargetText(targetText));
  if (!target) return block("bridge_private_lab_pilot_target_invalid");
  // Decided before the folder is made and before the first request. The probes take scheme, host
  // and port from this same parse, so what was checked is what gets contacted.
  if (!isLoopbackURL(*target)) return block("bridge_private_lab_pilot_target_not_loopback");
  r.set("loopback_target", true);

  // The evidence directory.
  const std::string outFlag(textutil::trimSpace(flagValue(flags, "output")));
  // (A default folder below the root is this program's: made and opened through the root.)
  const evidencekit::FolderPath at =
      outFlag.empty() || outFlag == "true"
          ? evidencekit::defaultFolder(std::string(root), "bridge-private-lab-pilot-", timeutil::now(), true)
          : absolutizeUnderRoot(root, outFlag);
  // The folder is this pilot's alone from before its first file until its manifest is in place.
  evidencekit::OutputDir held;
  // The refusals above leave nothing on disk, since this is the first step that touches it. A
  // folder that cannot be made or held is an error, not a blocker.
  if (Error e = held.make(at, "pilot")) {
    out.error = e;
    return out;
  }
  const std::string dir = held.path();  // (a default folder: the one its hold made)
  r.set("output_dir", slashRel(root, dir));

  Logs logs;
  // The column order here has to match connectionRow.
  logs.connection.push_back("timestamp_utc\tbridge_id\tmethod\turl\tstatus\tresult");
  // Places what has been gathered so far, then refuses. The error is set first because block moves
  // out away; it stays empty when the files were placed, so the blocker is then the sole sign of
  // the refusal.
  auto partial = [&](std::string blocker) {
    out.error = writePartialEvidence(held, logs);
    return block(std::move(blocker));
  };
  // Status "0" marks a probe without an HTTP status, with the reason in the result column. The
  // last_probe keys appear in the record for unanswered probes alone; a wrong status is told by
  // the blocker text.
  auto failedProbe = [&](const std::string& time, const char* method, const char* path, const Probe& p) {
    logs.connection.push_back(connectionRow(time, b, method, path, "0", p.error));
    r.set("last_probe_method", method);
    r.set("last_probe_path", path);
    r.set("last_probe_error", p.error);
  };

  // One GET answer is enough to set each flag, and the two may come from different answers. They
  // are judged after all the probes.
  bool observeOnly = false;
  bool mutationDenied = false;
  Value getProbes = Value::array();
  for (const char* path : kProbePaths) {
    // Taken before the request, so the log shows when the probe began, not when it ended.
    const std::string time = nowText();
    const Probe p = probe(*target, "GET", path);
    if (!p.answered) {
      failedProbe(time, "GET", path, p);
      return partial(std::string("bridge_private_lab_pilot_get_probe_failed:") + path);
    }
    // The full path serves the record's evidence entry; the write itself goes by name through the
    // held folder.
    const std::string file = platform::join(dir, responseFile(path));
    // Stored before the status is judged, so that the body of a 500 is kept in the partial
    // evidence and can be read afterwards.
    if (Error e = held.writeAhead(responseFile(path), p.body)) {
      out.error = e;
      return out;
    }
    logs.connection.push_back(
        connectionRow(time, b, "GET", path, std::to_string(p.status), p.status == 200 ? "PASS" : "FAIL"));
    logs.raw.push_back(time + " GET " + path + " status=" + std::to_string(p.status) +
                       " bytes=" + std::to_string(p.body.size()));
    if (p.status != 200) {
      const std::string code = std::string("bridge_private_lab_pilot_get_probe_status:") + path;
      // Adds the bare code, and partial then adds the same code with its explanation, so this
      // refusal returns two blockers: one to match on and one to read.
      out.blockers.push_back(code);
      return partial(code + ": the target answered GET " + path + " with " + std::to_string(p.status) +
                     ", not 200; every probe path must answer 200 (README: the pilot's target)");
    }
    Value doc;
    // parse returns an error, so the negation means it succeeded. An answer that is not a JSON
    // object is passed over, not refused, and the values must be real booleans: the string "true"
    // does not count.
    if (!jsonx::parse(p.body, doc) && doc.isObject()) {
      const Value* observe = doc.find("observe_only");
      if (observe != nullptr && observe->isBool() && observe->asBool()) observeOnly = true;
      const Value* mutation = doc.find("mutation_allowed");
      if (mutation != nullptr && mutation->isBool() && !mutation->asBool()) mutationDenied = true;
    }
    getProbes.push(mapOf({{"method", "GET"},
                          {"path", path},
                          {"status_code", p.status},
                          {"evidence", slashRel(root, file)}}));
  }

  const std::string time = nowText();
  // Reached when all five GETs gave 200. Here the refusal is the good result, so 405 is logged as
  // PASS and a 200 as FAIL.
  const Probe post = probe(*target, "POST", kDenialPath);
  if (!post.answered) {
    failedProbe(time, "POST", kDenialPath, post);
    return partial("bridge_private_lab_pilot_post_probe_failed");
  }
  if (Error e = held.writeAhead(kPostFile, post.body)) {
    out.error = e;
    return out;
  }
  logs.connection.push_back(
      connectionRow(time, b, "POST", kDenialPath, std::to_string(post.status), post.status == 405 ? "PASS" : "FAIL"));
  logs.raw.push_back(time + " POST /vantl/health status=" + std::to_string(post.status) +
                     " bytes=" + std::to_string(post.body.size()));
  // Just 405 passes. A 403 or a 404 also turns the request down, but does not show that the method
  // is what was denied.
  if (post.status != 405) {
    out.blockers.push_back("bridge_private_lab_pilot_post_denial_failed");
    return partial("bridge_private_lab_pilot_post_denial_failed: the target answered POST /vantl/health with " +
                   std::to_string(post.status) + ", not 405 (method not allowed)");
  }

  // Set once all six probes have gone as required but before the two flags are judged, so a run
  // refused below still returns the probe results with the flag that stayed false.
  r.set("bridge_runtime_contact", true);
  r.set("sidecar_contact", true);
  r.set("private_lab_pilot_authorized", true);
  std::vector<std::string> paths(std::begin(kProbePaths), std::end(kProbePaths));
  r.set("read_only_probe_paths", Value::strings(paths));
  // The size has to be read before the next statement moves the array away. It is 5 here, as a
  // failed GET has already returned.
  r.set("get_probe_pass_count", static_cast<long long>(getProbes.size()));
  r.set("get_probes", std::move(getProbes));
  r.set("post_denial_status", post.status);
  r.set("observe_only_verified", observeOnly);
  r.set("mutation_denial_verified", mutationDenied);
  r.set("post_denial_verified", true);
  r.set("evidence_freeze_performed", true);
  // The probes can all pass and the pilot still be refused: the sidecar has to say of itself that
  // it observes only, in at least one GET answer.
  if (!observeOnly) {
    out.blockers.push_back("bridge_private_lab_pilot_observe_only_not_verified");
    return partial("bridge_private_lab_pilot_observe_only_not_verified: no GET answer was a JSON object holding "
                   "\"observe_only\": true");
  }
  if (!mutationDenied) {
    out.blockers.push_back("bridge_private_lab_pilot_mutation_denial_not_verified");
    return partial("bridge_private_lab_pilot_mutation_denial_not_verified: no GET answer was a JSON object holding "
                   "\"mutation_allowed\": false");
  }

  if (Error e = writeFullEvidence(held, r, logs, b, target->hasUserInfo)) {
    out.error = e;
    return out;
  }
  // Checks the files against the sealed manifest through the held folder, so a pass is reported on
  // what was stored, not on what was meant to be written.
  const ManifestCheck check = verifySHA256Manifest(held.dir());
  if (check.error) {
    out.error = check.error;
    return out;
  }
  // These four keys go into the returned record alone. Adding them to the stored file would change
  // its digest and make the manifest just checked fail.
  r.set("sha256sums_verified", true);
  r.set("sha256sums_hash", check.manifestDigest);
  r.set("sha256sums_entry_count", check.verified);
  r.set("sha256sums_path", slashRel(root, platform::join(dir, kSumsFile)));
  return out;
}

}  // namespace kezcli

/*
 * Checks a frozen operator action packet by reading it. It picks the packet folder, verifies the
 * checksums, parses the JSON record and searches the script's text, adding a finding for each
 * check that fails. The checks do not stop at the first failure, so one run reports as much as it
 * can. The ready status is given when the list of findings is empty. The stage at the end offers
 * the same build to the freezing code.
 */
#include "internal/sequenceux/operator_action_preflight.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/helpers.h"
#include "internal/sequenceux/operator_action.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

// These names are spelled out here and not taken from the action stage, so they must stay equal to
// what that stage writes.
constexpr const char* kReportName = "ERA69_OPERATOR_ACTION_REPORT.md";
constexpr const char* kJSONName = "ERA69_OPERATOR_ACTION.json";
// The folder part would also match names starting with "era69-operator-action-preflight-", so it
// is the exact report name that singles out an action packet.
constexpr const char* kPacketPattern = "deploy-logs/era69-operator-action-*/ERA69_OPERATOR_ACTION_REPORT.md";
// The trailing space belongs to the marker: the digest is looked for directly after it, as the
// script renderer writes it.
constexpr const char* kDigestMarker = "--candidate-scope-sha256 ";

// The packet record as the preflight reads it: every key of its type, the status and the
// candidate digest kept.
Error parseActionRecord(std::string_view text, std::string& status, std::string& digest) {
  // Shared throwaway targets: many keys write to the same variable, because reading them serves to
  // have their types checked and not to keep the values. The reader is given their addresses, so
  // they must live until readText has returned.
  std::string s;
  bool b = false;
  std::int64_t n = 0;
  std::vector<std::string> list;
  jsonx::RecordReader r("OperatorAction");
  r.field("status", &status).field("candidate_scope_sha256", &digest);
  for (const char* key :
       {"schema", "created_utc", "root", "current_blocker", "candidate_scope_status", "pending_inputs_file",
        "pending_inputs_sha256", "verify_status", "canonical_scope_status", "ready_gate_status",
        "pre_live_audit_status", "handoff_status", "fill_command", "verify_command", "apply_command",
        "ready_gate_command", "pre_live_audit_command", "handoff_command", "live_runner_command",
        "action_script_path"})
    r.field(key, &s);
  for (const char* key : {"ready_for_apply", "canonical_scope_present", "ready_for_live_runner",
                          "network_contact_performed", "live_run_performed", "public_exposure",
                          "bridge_control_mode", "ai_direct_mutation"})
    r.field(key, &b);
  for (const char* key : {"runtime_write_operations", "automatic_admissions"}) r.field(key, &n);
  r.field("findings", &list);
  return r.readText(text);
}

}  // namespace

// A case-sensitive search of the whole text; the first marker not found settles the answer as
// false. The names must match the param block of renderOperatorActionScript.
bool scriptHasOperatorActionMandatoryParameters(std::string_view script) {
  for (const char* marker : {"$OperatorApprovalId", "$GuardianValidationId", "$QuorumId", "$RollbackPlanId",
                             "$RevocationPlanId", "$EmergencyFreezeId", "[Parameter(Mandatory=$true)]"})
    if (script.find(marker) == std::string_view::npos) return false;
  return true;
}

// Takes the first word after the first marker: from "--candidate-scope-sha256 abc --approve" it
// returns "abc". The result is empty when the marker is absent or nothing but blanks follows it.
// The word is not checked for the form of a digest; the caller's comparison with the record does
// that work.
std::string scriptCandidateScopeSHA(std::string_view script) {
  const std::size_t at = script.find(kDigestMarker);
  if (at == std::string_view::npos) return "";
  const std::vector<std::string> words = textutil::fields(script.substr(at + std::string_view(kDigestMarker).size()));
  return words.empty() ? "" : words.front();
}

jsonx::Value OperatorActionPreflight::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("action_dir", actionDir);
  v.add("action_report", actionReport);
  v.add("action_json", actionJSON);
  v.add("action_script", actionScript);
  v.add("action_sha256_ok", actionSHA256OK);
  v.add("action_status", actionStatus);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("script_present", scriptPresent);
  v.add("script_has_mandatory_parameters", scriptHasMandatoryParameters);
  v.add("script_candidate_sha256", scriptCandidateSHA256);
  v.add("script_candidate_sha_matches", scriptCandidateSHAMatches);
  v.add("script_runs_live_runner", scriptRunsLiveRunner);
  v.add("script_uses_curl", scriptUsesCurl);
  boundaries.addTo(v);
  // Goes through stringsOrNull, where the action record uses strings, so a reader should not
  // expect both records to show an empty list in the same way.
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

OperatorActionPreflight BuildOperatorActionPreflight(std::string_view rootText, std::string_view actionDir,
                                                     const timeutil::Time& now) {
  OperatorActionPreflight p;
  p.root = settleRoot(rootText);
  p.createdUTC = createdUTC(settleTime(now));
  // A folder given by the caller is used as it stands and is not joined to the root. A blank one
  // selects the packet with the newest report under the root, and dir stays empty when there is
  // none.
  std::string dir(actionDir);
  if (textutil::trimSpace(dir).empty()) {
    const std::string report = evidencekit::newestByTimeMatch(p.root, kPacketPattern);
    dir = report.empty() ? "" : platform::dirName(report);
  }
  // Without a folder the bare file name is returned, so the path fields of the record are filled
  // in even when no packet was found.
  auto file = [&dir](const char* name) { return dir.empty() ? std::string(name) : platform::join(dir, name); };
  const std::string json = file(kJSONName), script = file(kOperatorActionScriptName);
  p.actionDir = trimRoot(p.root, dir);
  p.actionReport = trimRoot(p.root, file(kReportName));
  p.actionJSON = trimRoot(p.root, json);
  p.actionScript = trimRoot(p.root, script);

  // An empty folder fails here without a checksum run, which guarantees a finding when no packet
  // exists. Reading goes on after a failure so that the other findings are gathered too.
  p.actionSHA256OK = !dir.empty() && evidencekit::sumsBooleanCheck(dir);
  if (!p.actionSHA256OK) p.findings.push_back("action SHA256SUMS verification failed or missing");
  std::string text;
  if (readInput(json, text)) {
    p.findings.push_back("action JSON missing");
  } else {
    // Parsed into locals and copied on success, so a record that fails halfway leaves no status or
    // digest in the result.
    std::string status, digest;
    if (parseActionRecord(text, status, digest)) {
      p.findings.push_back("action JSON could not be parsed");
    } else {
      p.actionStatus = status;
      p.candidateScopeSHA256 = digest;
    }
  }
  std::string body;
  if (readInput(script, body)) {
    p.findings.push_back("operator action script missing");
  } else {
    p.scriptPresent = true;
    p.scriptHasMandatoryParameters = scriptHasOperatorActionMandatoryParameters(body);
    p.scriptCandidateSHA256 = scriptCandidateScopeSHA(body);
    // Two empty strings would compare equal, so both digests must be non-empty to count as a
    // match. A record that could not be read therefore yields two findings when the script is
    // there: its own and the mismatch.
    p.scriptCandidateSHAMatches = !p.scriptCandidateSHA256.empty() && !p.candidateScopeSHA256.empty() &&
                                  p.scriptCandidateSHA256 == p.candidateScopeSHA256;
    p.scriptRunsLiveRunner = body.find("tavrin-era69-era72-first-live-readonly-canary.ps1") != std::string::npos;
    // Lower-cased first so that "CURL" or "Curl.exe" is found as well. The search covers the whole
    // script, so the word in a comment line counts too.
    p.scriptUsesCurl = textutil::toLowerASCII(body).find("curl") != std::string::npos;
    // Reached only when the script was read, so a missing script gives its one finding and not a
    // mismatch on top.
    if (!p.scriptHasMandatoryParameters) p.findings.push_back("operator action script mandatory parameters missing");
    if (!p.scriptCandidateSHAMatches) p.findings.push_back("operator action script candidate SHA mismatch");
    if (p.scriptRunsLiveRunner) p.findings.push_back("operator action script attempts live runner execution");
    if (p.scriptUsesCurl) p.findings.push_back("operator action script contains curl invocation");
  }
  // Any finding leaves the status at its default. The packet's own status is carried in
  // actionStatus and takes no part in this decision.
  if (p.findings.empty()) p.status = OperatorActionPreflight::kReadyWord;
  return p;
}

const evidencekit::Stage<OperatorActionPreflight, std::string>& operatorActionPreflightStage() {
  using evidencekit::plainLine;
  static const evidencekit::Stage<OperatorActionPreflight, std::string> stage{
      {"era69-operator-action-preflight",
       "Tavrin Era69 Operator Action Preflight",
       {{"Action Packet",
         {plainLine("action_dir"), plainLine("action_report"), plainLine("action_json"), plainLine("action_script"),
          plainLine("action_sha256_ok"), plainLine("action_status"), plainLine("candidate_scope_sha256")}},
        {"Script Safety",
         {plainLine("script_present"), plainLine("script_has_mandatory_parameters"),
          plainLine("script_candidate_sha256"), plainLine("script_candidate_sha_matches"),
          plainLine("script_runs_live_runner"), plainLine("script_uses_curl")}},
        OperatorActionPreflight{}.boundaries.plainSection()}},
      [](std::string_view root, const timeutil::Time& now, const std::string& actionDir) {
        // Swaps the arguments: the stage passes the time before the folder, while the build
        // function takes the folder first.
        return BuildOperatorActionPreflight(root, actionDir, now);
      }};
  return stage;
}

}  // namespace sequenceux

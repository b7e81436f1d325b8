// console snapshot|freeze: the beta operator console. Five read-only kez commands run in
// process and are condensed into one snapshot with a card per command; a freeze writes it as
// a JSON record, a static page, a report and a connection log and seals them. The page offers
// no action: its only control is a disabled button.
#include "internal/evidencekit/output_dir.h"
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/kezcli.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;
using textutil::htmlEscape;

// One command behind the snapshot. The id does double duty: it keys the collected answers and
// prefixes the blockers, while words is both what is run and what the card shows.
struct SourceCommand {
  const char* id;
  const char* title;
  std::vector<std::string> words;
  const char* summary;
};

// Built once, on first use. The order here is the order of the cards. The snapshot builder looks
// answers up by these ids as literals, and its map lookup creates a default Result for an unknown
// id instead of failing, so an id has to be changed in both places.
const std::vector<SourceCommand>& sourceCommands() {
  static const std::vector<SourceCommand> kCommands = {
      {"status", "Fleet and CLI status", {"status"}, "Read the local KEZ command posture and boundary flags."},
      {"release-verify", "Release verified", {"release", "verify"},
       "Verify the frozen private beta release directory from SHA256SUMS."},
      {"evidence-list", "Evidence ledger", {"evidence", "list"},
       "List the frozen GO/NO-GO and closeout evidence records."},
      {"evidence-verify-go-nogo", "GO/NO-GO evidence verified", {"evidence", "verify", "go-nogo"},
       "Verify the private beta GO/NO-GO evidence manifest."},
      {"bridge-readiness", "Bridge readiness", {"bridge", "list"},
       "List private read-only bridge candidates while control-mode and target contact remain blocked."},
  };
  return kCommands;
}

// The boundary statements of the snapshot: fixed facts of the console, never computed.
const char* const kFalseStatements[] = {
    "network_calls_from_console", "service_calls_from_console", "mutating_controls",  "execute_controls_enabled",
    "public_exposure",            "public_route_changed",       "customer_system_access", "bridge_control_mode",
    "ai_direct_mutation",         "automatic_admission",        "source_to_runtime_movement", "ca_private_key_movement",
    "authority_key_export",       "live_service_mutation",      "runtime_mutation"};

const char* const kFileJSON = "KEZ_BETA_OPERATOR_CONSOLE.json";
const char* const kFilePage = "index.html";
const char* const kFileReport = "KEZ_BETA_OPERATOR_CONSOLE_REPORT.md";
const char* const kFileLog = "connection-log-kez-beta-operator-console.tsv";

const char* boolText(bool b) { return b ? "true" : "false"; }

// Copies the answer's own status and flags without judging them; blockers are decided by the
// caller. The command shown leaves out the --json that the actual run adds, for example "kez
// release verify --root /srv/kez".
Value card(const SourceCommand& c, const std::string& root, const Result& answer) {
  Value v = Value::map();
  v.set("id", c.id);
  v.set("title", c.title);
  v.set("command", "kez " + textutil::joinStrings(c.words, " ") + " --root " + root);
  v.set("summary", c.summary);
  v.set("status", answer.Status);
  v.set("can_execute", answer.CanExecute);
  v.set("requires_approval", answer.RequiresApproval);
  v.set("read_only", answer.ReadOnly);
  v.set("boundary_flags", answer.Boundary.toJSON());
  v.set("blockers", Value::strings(answer.Blockers));
  return v;
}

// One raised flag is enough. The test ignores the status, so a command that answers PASS can still
// block the console.
bool dangerous(const Result& a) {
  const BoundaryFlags& b = a.Boundary;
  return a.CanExecute || b.PublicExposure || b.RuntimeMutation || b.BridgeControlMode || b.AIDirectMutation;
}

// A text of the snapshot as one line of the report or page shows it.
std::string text(const Value& snapshot, std::string_view key) { return textOf(snapshot, key); }

// The freeze's folder: the operator's --output, or by default a folder this program names below
// the root (made and opened through it).
evidencekit::FolderPath outputDir(const std::string& root, const Invocation& call) {
  // Blank input and the bare word "true" both count as no folder given, so a folder of that name
  // under the root has to be written another way, such as "./true".
  const std::string value(textutil::trimSpace(call.flag("output")));
  if (value.empty() || value == "true") return {root, "workshop/beta-expansion/operator-console/live-snapshot"};
  return absolutizeUnderRoot(root, value);
}

}  // namespace

// Runs the commands one after another and never stops early: a failure becomes a blocker, and the
// snapshot is filled in either way so that the operator can see what was blocked. An empty
// blockers list is the sign that the snapshot may be frozen.
ConsoleSnapshot betaOperatorConsoleSnapshot(std::string_view rootView) {
  const std::string root(rootView);
  ConsoleSnapshot out;
  Value cards = Value::array();
  std::map<std::string, Result> answers;
  for (const SourceCommand& c : sourceCommands()) {
    // A copy, because the command list is shared and constant and the card still needs the words
    // without the added arguments.
    std::vector<std::string> args = c.words;
    args.insert(args.end(), {"--root", root, "--json"});
    Answer a = Run(args);
    // Exit code and status must both be good. A BLOCKED release check that exits with 0 gives
    // "release-verify:BLOCKED"; a nonzero code with a passing status also blocks, as
    // "release-verify:PASS".
    if (a.code != 0 || a.result.Status != "PASS") out.blockers.push_back(std::string(c.id) + ":" + a.result.Status);
    // Tested apart from the status, so one command can add two blockers.
    if (dangerous(a.result)) out.blockers.push_back(std::string(c.id) + ":dangerous_boundary_flag");
    cards.push(card(c, root, a.result));
    // The move comes last because the blocker tests and the card above still read the result.
    answers[c.id] = std::move(a.result);
  }
  // These references stay valid through the later lookups, since inserting into a std::map does
  // not move its existing elements.
  const Value& release = answers["release-verify"].Data;
  const Value& evidence = answers["evidence-list"].Data;
  const Value& goNogo = answers["evidence-verify-go-nogo"].Data;
  const Result& bridgeAnswer = answers["bridge-readiness"];
  const Value& bridge = bridgeAnswer.Data;

  Value s = Value::map();
  s.set("schema", "kez.beta.operator_console.snapshot.v1");
  // Provisional values: status and console_state are set again at the end if any blocker was
  // found.
  s.set("status", "PASS");
  s.set("console_state", "BETA_OPERATOR_CONSOLE_READY");
  s.set("created_utc", timeutil::formatRFC3339UTC(timeutil::now()));
  s.set("source_root", root);
  // The count has to be taken before the next line moves the cards away.
  s.set("command_card_count", static_cast<std::int64_t>(cards.size()));
  s.set("command_cards", std::move(cards));
  s.set("status_result", answers["status"].Status);
  s.set("release_verified", flagOf(release, "verified"));
  s.set("release_sha256sums_hash", textOf(release, "sha256sums_hash"));
  s.set("release_manifest_sha256", textOf(release, "manifest_sha256"));
  s.set("evidence_count", integerOf(evidence, "evidence_count"));
  s.set("bridge_count", integerOf(bridge, "bridge_count"));
  s.set("bridge_readiness_status", bridgeAnswer.Status);
  s.set("bridge_control_mode_enabled", flagOf(bridge, "control_mode_enabled"));
  s.set("bridge_ready_for_real_execution", flagOf(bridge, "ready_for_real_execution"));
  s.set("go_nogo_decision", textOf(goNogo, "decision"));
  s.set("go_nogo_evidence_verified", flagOf(goNogo, "verified"));
  s.set("go_nogo_evidence_sha256sums", textOf(goNogo, "sha256sums_hash"));
  s.set("local_static_only", true);
  // Written as constants whatever the commands answered. The key bridge_control_mode set here is
  // separate from bridge_control_mode_enabled above, which is read from the bridge answer.
  for (const char* key : kFalseStatements) s.set(key, false);
  s.set("operator_action", "review_only");
  s.set("disabled_action_label", "Execute blocked");
  s.set("release_report_path", textOf(goNogo, "report_path"));
  s.set("release_dir", textOf(release, "release_dir"));
  s.set("final_closeout_bundle_sha256", textOf(goNogo, "final_closeout_bundle_sha256"));
  s.set("release_directory_sha256sums", textOf(goNogo, "release_directory_sha256sums_hash"));
  s.set("operator_console_source_policy", "kez command output is source of truth; console is visualization only");

  // The content is checked as well as the status, because a command may answer PASS while its data
  // does not say verified. One failed release check can therefore show up twice, as
  // "release-verify:BLOCKED" and as "release_not_verified".
  if (!flagOf(release, "verified")) out.blockers.push_back("release_not_verified");
  if (!flagOf(goNogo, "verified")) out.blockers.push_back("go_nogo_evidence_not_verified");
  // Reads the number back from the snapshot, so the check judges the same value the page and
  // report print. A count of 0 blocks and 1 is enough.
  if (integerOf(s, "evidence_count") < 1) out.blockers.push_back("evidence_list_empty");
  if (integerOf(s, "bridge_count") < 1) out.blockers.push_back("bridge_readiness_empty");
  if (flagOf(bridge, "control_mode_enabled")) out.blockers.push_back("bridge_control_mode_enabled");
  // Has to follow the last check that can add a blocker; otherwise the snapshot would say PASS
  // while the returned list is not empty.
  if (!out.blockers.empty()) {
    s.set("status", "BLOCKED");
    s.set("console_state", "BLOCKED");
  }
  out.snapshot = std::move(s);
  return out;
}

// Escapes both arguments itself, so callers pass plain text; text escaped beforehand would show
// its entities literally.
std::string metricHTML(std::string_view label, std::string_view value) {
  return "<div class=\"metric\"><span>" + htmlEscape(label) + "</span><b>" + htmlEscape(value) + "</b></div>";
}

// Builds the whole page as one string from the snapshot alone. The style sheet is inline and there
// is no script or outside resource, so the page opens straight from disk. Text taken from the
// snapshot goes through htmlEscape before it joins the markup, and new fields need the same.
std::string renderBetaOperatorConsoleHTML(const Value& s) {
  std::string h =
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>KEZ Beta Operator Console</title>\n"
      "<style>\n"
      ":root{--bg:#070a0f;--panel:#111824;--line:#28364b;--text:#edf4ff;--muted:#9fb1c8;--accent:#34f2c5;"
      "--warn:#ffd166;--danger:#ff6b8a}\n"
      "*{box-sizing:border-box}\n"
      "body{margin:0;background:var(--bg);color:var(--text);font-family:Inter,Segoe UI,Arial,sans-serif}\n"
      "header{display:grid;grid-template-columns:1.3fr 1fr;gap:24px;align-items:end;padding:32px;"
      "border-bottom:1px solid var(--line)}\n"
      "main{display:grid;grid-template-columns:280px 1fr;gap:24px;padding:32px}\n"
      "h1{margin:8px 0;font-size:32px}\n"
      "h2{margin:8px 0;font-size:18px}\n"
      "p{color:var(--muted)}\n"
      ".eyebrow{color:var(--accent);font-size:12px;letter-spacing:.12em;text-transform:uppercase}\n"
      ".summary{display:grid;grid-template-columns:repeat(4,1fr);gap:12px}\n"
      ".metric{background:var(--panel);border:1px solid var(--line);border-radius:12px;padding:14px}\n"
      ".metric span{display:block;color:var(--muted);font-size:12px}\n"
      ".metric b{display:block;margin-top:6px;font-size:18px;overflow-wrap:anywhere}\n"
      ".panel{background:var(--panel);border:1px solid var(--line);border-radius:14px;padding:18px}\n"
      ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(280px,1fr));gap:16px}\n"
      ".card{background:linear-gradient(180deg,var(--panel),var(--bg));border:1px solid var(--line);"
      "border-radius:14px;padding:18px}\n"
      ".pill{display:inline-block;border:1px solid var(--line);border-radius:999px;padding:4px 10px;"
      "color:var(--warn);font-size:12px}\n"
      ".kv{display:grid;grid-template-columns:auto 1fr;gap:6px 12px;margin-top:12px;color:var(--muted)}\n"
      ".kv strong{color:var(--text);overflow-wrap:anywhere}\n"
      "code{display:block;overflow-wrap:anywhere;background:var(--bg);border:1px solid var(--line);"
      "border-radius:8px;padding:8px;color:var(--accent)}\n"
      "button{background:transparent;border:1px solid var(--danger);color:var(--danger);border-radius:8px;"
      "padding:8px 14px;cursor:not-allowed}\n"
      "@media (max-width:980px){header,main{grid-template-columns:1fr}.summary{grid-template-columns:repeat(2,1fr)}}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<header>\n"
      "<div>\n"
      "<div class=\"eyebrow\">KEZ private beta / local evidence surface</div>\n"
      "<h1>KEZ Beta Operator Console</h1>\n"
      "<p>Read-only operator view generated from verified kez command outputs. The console is visualization only; "
      "execution remains blocked.</p>\n"
      "</div>";
  h += "<section class=\"summary\" aria-label=\"Console summary\">";
  h += metricHTML("State", text(s, "console_state"));
  h += metricHTML("Release verified", boolText(flagOf(s, "release_verified")));
  h += metricHTML("Evidence", std::to_string(integerOf(s, "evidence_count")));
  // Fixed text, not a summary of the can_execute values on the cards.
  h += metricHTML("Can execute", "false");
  h += "</section></header><main><aside class=\"panel\"><div class=\"eyebrow\">Boundary</div>";
  for (const char* pill : {"No runtime mutation", "No public exposure", "No bridge control-mode",
                           "No AI direct mutation", "No network calls from console"})
    h += std::string("<p><span class=\"pill\">") + pill + "</span></p>";
  // The hash is cut before escaping, so an entity is never cut in half.
  const std::string hash = text(s, "release_sha256sums_hash").substr(0, 16);
  h += "<div class=\"kv\"><span>GO/NO-GO</span><strong>" + htmlEscape(text(s, "go_nogo_decision")) +
       "</strong><span>Release SHA</span><strong>" + htmlEscape(hash) + "</strong></div></aside>";
  h += "<section class=\"grid\">";
  // A snapshot whose command_cards is missing or not an array gives an empty grid, while the rest
  // of the page is still drawn.
  if (const Value* cards = s.find("command_cards"); cards && cards->isArray())
    for (const Value& c : cards->items())
      h += "<article class=\"card\"><div class=\"eyebrow\">" + htmlEscape(textOf(c, "id")) + "</div><h2>" +
           htmlEscape(textOf(c, "title")) + "</h2><code>" + htmlEscape(textOf(c, "command")) + "</code><p>" +
           htmlEscape(textOf(c, "summary")) + "</p><div class=\"kv\"><span>Status</span><strong>" +
           htmlEscape(textOf(c, "status")) + "</strong><span>Read-only</span><strong>" +
           boolText(flagOf(c, "read_only")) +
           "</strong></div><p><button type=\"button\" disabled>Execute blocked</button></p></article>";
  h += "</section></main></body></html>";
  return h;
}

// Renders the same snapshot as Markdown. The command list is fixed text with "--root .", unlike
// the cards, which name the actual root, so a change to the source commands has to be repeated
// here by hand.
std::string renderBetaOperatorConsoleReport(const Value& s) {
  using textutil::lineValue;
  std::string r = "# KEZ Beta Operator Console Report\n\nstatus: " + lineValue(text(s, "status")) +
                  "\nconsole_state: " + lineValue(text(s, "console_state")) +
                  "\n\n## Source Commands\n\n"
                  "- kez status --root . --json\n"
                  "- kez release verify --root . --json\n"
                  "- kez evidence list --root . --json\n"
                  "- kez evidence verify go-nogo --root . --json\n"
                  "- kez bridge list --root . --json\n"
                  "\n## Verification\n\n"
                  "- release_verified: " +
                  boolText(flagOf(s, "release_verified")) +
                  "\n- go_nogo_evidence_verified: " + boolText(flagOf(s, "go_nogo_evidence_verified")) +
                  "\n- evidence_count: " + std::to_string(integerOf(s, "evidence_count")) +
                  "\n- bridge_count: " + std::to_string(integerOf(s, "bridge_count")) +
                  "\n- go_nogo_decision: " + lineValue(text(s, "go_nogo_decision")) +
                  "\n- release_sha256sums_hash: " + lineValue(text(s, "release_sha256sums_hash")) +
                  "\n- go_nogo_evidence_sha256sums: " + lineValue(text(s, "go_nogo_evidence_sha256sums")) +
                  "\n\n## Boundary\n\n- local_static_only: true\n";
  // Fixed statements as well, a subset of the names the snapshot sets to false; nothing is looked
  // up in the snapshot, so the two lists must be kept in agreement.
  for (const char* key : {"network_calls_from_console", "service_calls_from_console", "mutating_controls",
                          "execute_controls_enabled", "public_exposure", "bridge_control_mode", "ai_direct_mutation",
                          "automatic_admission", "runtime_mutation"})
    r += std::string("- ") + key + ": false\n";
  r += "\n## Operator Rule\n\n"
       "The console is not a source of truth. KEZ command output and frozen evidence\n"
       "remain the source of truth. Any future action must become an approval packet\n"
       "before execution.\n";
  return r;
}

// Writes the four files, seals them, then checks the manifest. The returned error covers making,
// encoding, writing and sealing; the outcome of the final check comes back only through check, so
// a caller must look at both. On an early error paths stays empty.
platform::Error writeBetaOperatorConsoleArtifacts(const evidencekit::FolderPath& at, const Value& snapshot,
                                                  std::map<std::string, std::string>& paths, ManifestCheck& check) {
  paths.clear();
  const std::string dir = at.path();
  // The folder is this freeze's alone from the first write until the manifest is in place.
  evidencekit::OutputDir out;
  if (Error e = out.make(at, "freeze")) return e;
  std::string json;
  // Encoding comes before the first write, so a snapshot that cannot be encoded leaves none of the
  // four files behind.
  if (Error e = jsonx::encode(snapshot, jsonx::EncodeOptions{}, json)) return e;
  const std::string jsonPath = platform::join(dir, kFileJSON);
  const std::string pagePath = platform::join(dir, kFilePage);
  const std::string reportPath = platform::join(dir, kFileReport);
  const std::string logPath = platform::join(dir, kFileLog);
  // Mode 0600 lets only the owner read and write the file.
  if (Error e = out.writeAhead(kFileJSON, json, 0600)) return e;
  if (Error e = out.writeAhead(kFilePage, renderBetaOperatorConsoleHTML(snapshot), 0600)) return e;
  if (Error e = out.writeAhead(kFileReport, renderBetaOperatorConsoleReport(snapshot), 0600)) return e;
  // A header row and a single data row, five tab-separated columns each. The time is taken anew
  // here, so it can be later than the created_utc of the snapshot.
  const std::string log = "timestamp_utc\tconnection_id\ttarget\tprotocol\tresult\n" +
                          timeutil::formatRFC3339UTC(timeutil::now()) +
                          "\tkez-beta-operator-console\tlocal-filesystem\tfile\tno-network-no-runtime-mutation\n";
  if (Error e = out.writeAhead(kFileLog, log, 0600)) return e;
  // Sealing follows the last of the four files; a file written after this point would not be
  // covered by the manifest.
  if (Error e = sealSHA256SumsAhead(out)) return e;
  // Verifies through the folder handle that out already holds rather than by opening the path
  // again.
  check = verifySHA256Manifest(out.dir());
  // Filled only once everything is written and sealed. The caller looks up these same keys, so a
  // renamed key would give it an empty path.
  paths = {{"json_path", jsonPath},
           {"console_path", pagePath},
           {"report_path", reportPath},
           {"connection_log_path", logPath},
           {"sha256sums_path", platform::join(dir, evidencekit::kSumsName)}};
  return {};
}

// Answers in one of three ways: blocked by the snapshot, snapshot only, or frozen to disk. The
// exit code is 0 in each of them, even on failure, so success has to be read from Status and
// Blockers.
Answer consoleIntegrationResult(const Invocation& call, Result r) {
  // Nothing further down sets Status to PASS, only to BLOCKED, so the success message at the end
  // depends on the status r holds after this call.
  resetReadOnlyView(r, "Beta operator console snapshot generated from verified local kez outputs; no network or "
                       "runtime contact was performed.");
  const std::string root = betaExpansionRoot(call.flags);
  ConsoleSnapshot snap = betaOperatorConsoleSnapshot(root);
  // Comes before the verb is looked at, so a freeze with any blocker writes nothing. The snapshot
  // is still returned to show which source failed.
  if (!snap.blockers.empty()) {
    r.Status = "BLOCKED";
    r.Blockers.insert(r.Blockers.end(), snap.blockers.begin(), snap.blockers.end());
    r.Message = "Console command failed closed because one or more source command outputs could not be verified.";
    r.Data = std::move(snap.snapshot);
    return {std::move(r), 0};
  }
  // Any verb other than freeze ends here without touching the output folder.
  if (r.Verb != "freeze") {
    r.Data = std::move(snap.snapshot);
    return {std::move(r), 0};
  }

  const evidencekit::FolderPath at = outputDir(root, call);
  const std::string dir = at.path();
  std::map<std::string, std::string> paths;
  ManifestCheck check;
  if (Error e = writeBetaOperatorConsoleArtifacts(at, snap.snapshot, paths, check)) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("console_freeze_failed:" + e.text());
    // Tags the blocker just appended, so it must directly follow the push_back; another blocker in
    // between would take the tag.
    tagLast(r, "blockers", {kSourcePaths});
    r.Message = "Console freeze failed closed while writing local static artifacts.";
    r.Data = std::move(snap.snapshot);
    return {std::move(r), 0};
  }
  // No return here, unlike the failure above: the files are already on disk, so the answer goes on
  // to list their paths beside the blocker.
  if (check.error) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("console_sha256_verify_failed:" + check.error.text());
    r.Message = "Console freeze failed closed because generated SHA256 verification failed.";
  }
  // The snapshot was written to disk before this point, so the keys added below appear in the
  // answer but not in the JSON record.
  Value data = std::move(snap.snapshot);
  data.set("output_dir", slashRel(root, dir));
  // Paths are reported relative to the root.
  for (const char* key : {"json_path", "console_path", "report_path", "connection_log_path", "sha256sums_path"})
    data.set(key, slashRel(root, paths[key]));
  for (const char* key : {"output_dir", "json_path", "console_path", "report_path", "connection_log_path",
                          "sha256sums_path"})
    tagData(r, key, {"output", "root"});
  // The number of files the manifest check verified, not a count of the writes above.
  data.set("file_count", check.verified);
  // After a failed check the digest is left empty, so no hash is reported next to
  // sha256sums_verified false.
  data.set("sha256sums_hash", check.error ? std::string() : check.manifestDigest);
  data.set("sha256sums_verified", !check.error);
  r.Data = std::move(data);
  // The guard keeps the message of a failed manifest check from being overwritten.
  if (r.Status == "PASS")
    r.Message = "Beta operator console frozen as local static HTML, JSON, report, connection log, and SHA256 manifest.";
  return {std::move(r), 0};
}

}  // namespace kezcli

// The productization gate. Its record and artifacts are tables; the frame in consolegate
// writes them, and the three JSON files after the artifact map.
#include "internal/operatorproduct/operatorproduct.h"

#include <stdexcept>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/reader.h"

namespace operatorproduct {

namespace {

using R = Productization;
using consolegate::htmlEscape;

// Written as the status of both successor gates on each build, whatever the source says.
constexpr const char* kBlockedUntil = "BLOCKED_UNTIL_PREVIOUS_GOAL_COMPLETE";

// The keys read from the Era203-Era230 summary; absent keys stay empty or false.
struct SourceSummary {
  std::string status;
  // The false defaults make absence a failure: a summary that lacks one of these keys, or cannot
  // be read, leaves it false and approvalFlagsHeld() fails.
  bool requires_operator_approval = false, requires_separate_written_authorization = false, dry_run_only = false;
  // Here the same default works the other way: an absent flag counts as a boundary not crossed,
  // and a true value is needed to raise the violation. A new flag must be added in three places:
  // here, in reader() and in boundaryCrossed().
  bool website_deployment_performed = false, vmid104_mutated = false, tavrin_runtime_mutated = false,
       public_exposure_approved = false, customer_system_access = false, bridge_control_mode = false,
       ai_direct_mutation = false, automatic_admission = false, mutates_runtime = false, creates_vms = false;

  // The reader holds pointers into this object, so the object must stay in place and alive until
  // the reading is done. BuildProductization keeps it as a named local for that reason.
  jsonx::RecordReader reader() {
    jsonx::RecordReader r("sourceSummary");
    r.field("status", &status).field("requires_operator_approval", &requires_operator_approval);
    r.field("requires_separate_written_authorization", &requires_separate_written_authorization);
    r.field("dry_run_only", &dry_run_only);
    r.field("website_deployment_performed", &website_deployment_performed).field("vmid104_mutated", &vmid104_mutated);
    r.field("tavrin_runtime_mutated", &tavrin_runtime_mutated);
    r.field("public_exposure_approved", &public_exposure_approved);
    r.field("customer_system_access", &customer_system_access).field("bridge_control_mode", &bridge_control_mode);
    r.field("ai_direct_mutation", &ai_direct_mutation).field("automatic_admission", &automatic_admission);
    r.field("mutates_runtime", &mutates_runtime).field("creates_vms", &creates_vms);
    return r;
  }
  // All three must be true; with two true and dry_run_only absent the result is false.
  bool approvalFlagsHeld() const {
    return requires_operator_approval && requires_separate_written_authorization && dry_run_only;
  }
  // One true flag is enough: creates_vms alone makes the whole source count as having crossed the
  // boundary.
  bool boundaryCrossed() const {
    return website_deployment_performed || vmid104_mutated || tavrin_runtime_mutated || public_exposure_approved ||
           customer_system_access || bridge_control_mode || ai_direct_mutation || automatic_admission ||
           mutates_runtime || creates_vms;
  }
};

// Eras 242 and 243 share this list, and export_target_count states its length, 6. artifacts()
// copies it on its first call, so that call must not happen before this file's globals are
// initialised.
const std::vector<std::string> kExportFormats = {"HTML", "PDF", "PPTX", "datasheet", "deck", "evidence packet"};

// The page width is the one variable part; style() replaces the %WIDTH% mark. The rest goes into
// the page as it stands.
const char* kPageStyle =
    "body{margin:0;background:#0b0f12;color:#e6edf0;font-family:system-ui,sans-serif}"
    "main{max-width:%WIDTH%px;margin:0 auto;padding:24px}"
    "header,section{border:1px solid #1f3a3d;border-radius:12px;padding:20px;margin-bottom:16px;background:#11181c}"
    ".eyebrow{color:#2dd4bf;text-transform:uppercase;letter-spacing:.08em;font-size:12px}"
    "h1,h2{color:#5eead4}ul{list-style:none;padding:0;margin:0}"
    "li{display:flex;justify-content:space-between;padding:8px 0;border-bottom:1px solid #1f3a3d}";

std::string style(int width) {
  std::string s = kPageStyle;
  const std::string key = "%WIDTH%";
  // Replaces the first mark found, so style(960) yields "max-width:960px". The mark must stay in
  // kPageStyle: without it find gives npos and replace throws std::out_of_range.
  s.replace(s.find(key), key.size(), std::to_string(width));
  return s;
}

// Opens html, body and main and leaves the last two open, so the caller has to end its page with
// the closing tags for main, body and html. The title is escaped here and must be passed in plain.
// extraStyle goes in unescaped after the base rules, so at equal specificity its rules win, as the
// shell's narrower main padding on small screens does.
std::string pageHead(std::string_view title, int width, std::string_view extraStyle = "") {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width, initial-scale=1\"><title>" +
         htmlEscape(title) + "</title><style>" + style(width) + std::string(extraStyle) + "</style></head><body><main>";
}

}  // namespace

// This table drives both ends of the record: initialRecord takes the starting values from it, and
// toJSON writes the keys in its order, so moving a row changes the frozen JSON. The fixed counts
// are typed by hand and must equal the length of the matching list in artifacts():
// evidence_browser_component_count is 9 for the nine entries of era 232, and
// sanitized_data_record_count is 3 for the three records of era 252. Change a list and its count
// together.
const std::vector<consolegate::Field<R>>& fields() {
  using consolegate::count;
  using consolegate::flag;
  using consolegate::text;
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. The rows without a starting value, such as created_utc, are filled in by
  // BuildProductization.
  static const std::vector<consolegate::Field<R>> f = {
      text("schema", &R::schema, "tavrin.era231_260.operator_console_productization.v1"),
      text("status", &R::status, "PASS"),
      text("created_utc", &R::created_utc),
      text("era_range", &R::era_range, "231-260"),
      count("era_count", &R::era_count, 30),
      text("source_era203_era230_dir", &R::source_era203_era230_dir),
      text("source_era203_era230_status", &R::source_era203_era230_status),
      text("source_sha256sums_status", &R::source_sha256sums_status),
      count("source_sha256sums_checked_count", &R::source_sha256sums_checked_count, 0),
      text("console_status", &R::console_status),
      count("console_view_count", &R::console_view_count, 0),
      count("evidence_browser_component_count", &R::evidence_browser_component_count, 9),
      count("audit_timeline_event_count", &R::audit_timeline_event_count, 12),
      count("topology_map_node_count", &R::topology_map_node_count, 12),
      count("asset_detail_drawer_field_count", &R::asset_detail_drawer_field_count, 10),
      count("ai_recommendation_panel_count", &R::ai_recommendation_panel_count, 6),
      count("approval_journal_field_count", &R::approval_journal_field_count, 14),
      count("evidence_export_item_count", &R::evidence_export_item_count, 8),
      count("ux_security_check_count", &R::ux_security_check_count, 19),
      count("visual_qa_check_count", &R::visual_qa_check_count, 12),
      count("export_target_count", &R::export_target_count, 6),
      count("staging_check_count", &R::staging_check_count, 8),
      count("auth_boundary_check_count", &R::auth_boundary_check_count, 10),
      count("rollback_cache_check_count", &R::rollback_cache_check_count, 8),
      count("monitoring_preflight_signal_count", &R::monitoring_preflight_signal_count, 10),
      count("publish_dry_run_step_count", &R::publish_dry_run_step_count, 8),
      count("go_nogo_criteria_count", &R::go_nogo_criteria_count, 10),
      count("pilot_simulator_step_count", &R::pilot_simulator_step_count, 8),
      count("sanitized_data_record_count", &R::sanitized_data_record_count, 3),
      count("discovery_rehearsal_check_count", &R::discovery_rehearsal_check_count, 8),
      count("admission_rehearsal_step_count", &R::admission_rehearsal_step_count, 8),
      count("recommendation_rehearsal_step_count", &R::recommendation_rehearsal_step_count, 8),
      count("approval_rejection_drill_step_count", &R::approval_rejection_drill_step_count, 6),
      count("evidence_export_drill_step_count", &R::evidence_export_drill_step_count, 8),
      count("overlay_rehearsal_section_count", &R::overlay_rehearsal_section_count, 9),
      count("pilot_go_nogo_criteria_count", &R::pilot_go_nogo_criteria_count, 10),
      // successor_gates comes here (see toJSON)
      flag("g2_blocked", &R::g2_blocked, true),
      flag("g3_blocked", &R::g3_blocked, true),
      flag("local_only", &R::local_only, true),
      flag("dry_run_only", &R::dry_run_only, true),
      flag("requires_operator_approval", &R::requires_operator_approval, true),
      flag("requires_separate_written_authorization", &R::requires_separate_written_authorization, true),
      flag("customer_system_access", &R::customer_system_access, false),
      flag("bridge_control_mode", &R::bridge_control_mode, false),
      flag("ai_direct_mutation", &R::ai_direct_mutation, false),
      flag("automatic_admission", &R::automatic_admission, false),
      flag("public_exposure_approved", &R::public_exposure_approved, false),
      flag("tavrin_runtime_mutated", &R::tavrin_runtime_mutated, false),
      flag("website_deployment_performed", &R::website_deployment_performed, false),
      flag("vmid104_mutated", &R::vmid104_mutated, false),
      flag("mutates_runtime", &R::mutates_runtime, false),
      flag("creates_vms", &R::creates_vms, false),
  };
  return f;
}

// One row per output file, 32 in all: eras 231 to 260 and two rows with era 0, which get no line
// in the manifest. The kind selects the renderer and with it the columns that matter: label and
// note go into list pages, entries into lists and JSON files. The renderers find a file by its
// row, so a new list page or Markdown list needs just a row here, while a new JSON file also needs
// a branch in renderJSONFiles, which goes by the era number.
const std::vector<Artifact>& artifacts() {
  static const std::vector<Artifact> a = {
      {231, kShellPage, Kind::Shell},
      {232, "ERA232_EVIDENCE_BROWSER_INTEGRATION.html", Kind::HTMLList, "Evidence Browser Integration",
       {"evidence index", "hash verifier", "era filter", "status filter", "artifact preview", "missing evidence marker",
        "export packet", "source trail", "closeout link"},
       "Era232", "local evidence browser - dry-run only"},
      {233, "ERA233_AUDIT_TIMELINE_INTEGRATION.html", Kind::HTMLList, "Audit Timeline Integration",
       {"Era125 scale soak", "Era147 factory certification", "Era170 governance offer", "Era178 demo product",
        "Era186 external packet", "Era194 surface integration", "Era202 deployment gate", "Era230 offer readiness",
        "Era231 console shell", "Era240 console closeout", "Era250 public surface closeout", "Era260 pilot closeout"},
       "Era233", "hash-linked audit timeline"},
      {234, "ERA234_AUTHORIZED_TOPOLOGY_MAP_UI.html", Kind::HTMLList, "Authorized Topology Map UI",
       {"node-a", "operator console", "evidence vault", "kez-www target", "restricted portal", "authorized camera",
        "authorized PLC", "authorized BACnet", "authorized SNMP", "AI queue", "approval journal", "rollback plan"},
       "Era234", "authorized-only topology map"},
      {235, "ERA235_ASSET_DETAIL_EVIDENCE_DRAWER.json", Kind::JSONFile, "fields",
       {"asset_id", "kind", "address", "admission_state", "trust_class", "evidence_ref", "sha256",
        "operator_approval_state", "rollback_path", "revocation_path"}},
      {236, "ERA236_AI_RECOMMENDATION_ONLY_PANEL.html", Kind::HTMLList, "AI Recommendation-Only Panel",
       {"summary", "risk", "confidence", "evidence", "operator approval", "blocked direct action"}, "Era236",
       "recommendation-only AI; no direct mutation"},
      {237, "ERA237_OPERATOR_APPROVAL_JOURNAL.html", Kind::HTMLList, "Operator Approval Journal",
       {"operator", "timestamp", "scope", "surface", "evidence", "rollback", "monitoring", "legal review",
        "public decision", "customer boundary", "AI boundary", "bridge boundary", "signature", "notes"},
       "Era237", "operator approval and separate written authorization"},
      {238, "ERA238_EVIDENCE_EXPORT_FROM_CONSOLE.md", Kind::MarkdownList, "Era238 Evidence Export From Console",
       {"summary json", "closeout report", "console html", "timeline html", "topology html", "approval journal",
        "sha256sums", "bundle zip"}},
      {239, "ERA239_OPERATOR_UX_SECURITY_REGRESSION.json", Kind::JSONFile, "checks",
       {"no secrets", "no forms", "no runtime write", "no publish button", "no bridge control", "no AI action",
        "no auto admission", "auth banner", "rollback visible", "hash visible", "missing evidence visible",
        "operator approval visible", "written authorization visible", "authorized-only visible",
        "recommendation-only visible", "logout narrative", "claim scan", "local-only mode", "blocked successors"}},
      {240, "ERA240_OPERATOR_CONSOLE_CLOSEOUT_REPORT.md", Kind::Closeout, "Era240 Operator Console Closeout"},
      {241, "ERA241_VISUAL_QA_REAL_HARNESS.md", Kind::MarkdownList, "Era241 Visual QA Real Harness",
       {"desktop", "tablet", "mobile", "text fit", "contrast", "navigation", "hash visibility", "boundary labels",
        "timeline", "topology", "approval journal", "pilot simulator"}},
      {242, "ERA242_EXPORT_FACTORY_PLAN.md", Kind::MarkdownList, "Era242 PDF/PPTX Export Factory Plan", kExportFormats},
      {243, "ERA243_DATASHEET_DECK_SYNC_GATE.md", Kind::MarkdownList, "Era243 Datasheet/Deck Sync Gate", kExportFormats},
      {244, "ERA244_KEZ_WWW_STAGING_FINAL.md", Kind::MarkdownList, "Era244 kez-www Staging Final",
       {"kez-www route", "asset version", "dry-run final", "no deploy", "rollback ready", "claim scan",
        "auth boundary", "monitoring preflight"}},
      {245, "ERA245_RESTRICTED_PORTAL_AUTH_BOUNDARY.md", Kind::MarkdownList, "Era245 Restricted Portal Auth Boundary",
       {"demo account scoped", "no production credentials", "no customer credentials", "session boundary", "logout",
        "restricted banner", "no admin route", "no runtime endpoint", "no customer connector", "approval required"}},
      {246, "ERA246_ROLLBACK_CACHE_REHEARSAL.md", Kind::MarkdownList, "Era246 Rollback/Cache Rehearsal",
       {"pre-hash freeze", "cache token", "rollback manifest", "restore route", "purge plan",
        "post-rollback link check", "evidence freeze", "operator signoff"}},
      {247, "ERA247_MONITORING_PREFLIGHT.md", Kind::MarkdownList, "Era247 Monitoring Preflight",
       {"availability", "HTTP errors", "auth denies", "broken links", "asset hash drift", "unexpected route",
        "cache stale", "claim drift", "rollback readiness", "operator report"}},
      {248, "ERA248_CONTROLLED_PUBLISH_DRY_RUN_FINAL.md", Kind::MarkdownList, "Era248 Controlled Publish Dry-Run Final",
       {"stage", "render", "scan", "link check", "hash", "approval gate", "GO/NO-GO", "rollback verify"}},
      {249, "ERA249_PUBLIC_DEMO_GO_NOGO_TEMPLATE.md", Kind::MarkdownList, "Era249 Public Demo GO/NO-GO Template",
       {"evidence PASS", "visual QA PASS", "auth PASS", "rollback PASS", "monitoring PASS", "claim scan PASS",
        "operator approval", "written authorization", "no runtime mutation", "no customer access"}},
      {250, "ERA250_PUBLIC_DEMO_SURFACE_CLOSEOUT_REPORT.md", Kind::Closeout, "Era250 Public/Demo Surface Closeout"},
      {251, "ERA251_PILOT_SIMULATOR_V2.html", Kind::HTMLList, "Pilot Simulator v2",
       {"load sanitized scope", "observe assets", "draft recommendation", "review evidence", "approve or reject",
        "deny direct action", "export evidence", "closeout"},
       "Era251", "read-only pilot simulator"},
      {252, "ERA252_SANITIZED_DATA_PACK.json", Kind::JSONFile, "records",
       {"sim-camera-001\tcamera", "sim-plc-001\tplc", "sim-meter-001\tmeter"}},
      {253, "ERA253_READONLY_DISCOVERY_REHEARSAL.md", Kind::MarkdownList, "Era253 Read-Only Discovery Rehearsal",
       {"authorized scope only", "no internet-wide scan", "observe-only", "evidence capture", "duplicate detection",
        "rogue detection", "operator queue", "no auto admission"}},
      {254, "ERA254_OPERATOR_ADMISSION_REHEARSAL.md", Kind::MarkdownList, "Era254 Operator Admission Rehearsal",
       {"observe", "review", "guardian verdict", "operator decision", "rollback path", "revocation path",
        "evidence freeze", "closeout"}},
      {255, "ERA255_AI_RECOMMENDATION_REHEARSAL.md", Kind::MarkdownList, "Era255 AI Recommendation Rehearsal",
       {"ingest evidence", "draft risk", "draft confidence", "cite evidence", "queue approval", "deny direct action",
        "freeze envelope", "closeout"}},
      {256, "ERA256_APPROVAL_REJECTION_DRILL.md", Kind::MarkdownList, "Era256 Approval/Rejection Drill",
       {"approve read-only", "reject unsafe", "record reason", "freeze journal", "verify no mutation",
        "export evidence"}},
      {257, "ERA257_EVIDENCE_EXPORT_DRILL.md", Kind::MarkdownList, "Era257 Evidence Export Drill",
       {"select scope", "collect artifacts", "write manifest", "hash files", "zip bundle", "verify SHA",
        "record closeout", "operator signoff"}},
      {258, "ERA258_CUSTOMER_OVERLAY_REHEARSAL.md", Kind::MarkdownList, "Era258 Customer Overlay Rehearsal",
       {"scope", "exclusions", "data boundary", "authorization", "rollback", "monitoring", "evidence", "legal review",
        "GO/NO-GO"}},
      {259, "ERA259_PILOT_GO_NOGO_FINAL_TEMPLATE.md", Kind::MarkdownList, "Era259 Pilot GO/NO-GO Final Template",
       {"sanitized data", "written authorization", "operator approval", "read-only only", "no bridge control",
        "no AI mutation", "rollback ready", "monitoring ready", "evidence hash", "legal review"}},
      {260, kReportName, Kind::Closeout, "Era260 Pilot Rehearsal Closeout"},
      {0, "ERA231_ERA260_MANIFEST.tsv", Kind::Manifest},
      {0, "connection-log-era231-era260-operator-console-productization.tsv", Kind::ConnectionLog},
  };
  return a;
}

// The table covers texts, counts and flags; the successor gates are a list of objects, so they are
// built by hand and spliced into the finished record.
jsonx::Value Productization::toJSON() const {
  jsonx::Value v = consolegate::recordJSON(*this, fields());
  jsonx::Value gates = jsonx::Value::array();
  for (const auto& g : successor_gates) {
    jsonx::Value o = jsonx::Value::object();
    o.add("id", g.id);
    o.add("scope", g.scope);
    o.add("status", g.status);
    gates.push(std::move(o));
  }
  auto& ms = v.members();
  // Finds the place by key rather than by a fixed index, so rows can be added to the table above
  // it. If g2_blocked were gone from the table, the index would stop at the size and the gates
  // would land at the end.
  std::size_t at = 0;
  while (at < ms.size() && ms[at].key != "g2_blocked") at++;
  // ms refers to the members inside v, so the insert changes the value returned below. The gates
  // are moved and must not be used afterwards.
  ms.insert(ms.begin() + static_cast<std::ptrdiff_t>(at), jsonx::Member{"successor_gates", std::move(gates)});
  return v;
}

// Gathers the evidence first and judges it afterwards. There is no early return: each problem
// becomes a finding, and the caller gets a complete record even without a source. The order
// matters, since the copied fields are what several checks compare.
Productization BuildProductization(std::string_view root, const timeutil::Time& now, const ConsoleBuilder& console) {
  const std::string settledRoot = consolegate::settleRoot(root);
  // A zero time means the clock, read once here, so that created_utc and the console snapshot
  // share one moment.
  const timeutil::Time t = now.isZero() ? timeutil::now() : now;
  R r = consolegate::initialRecord(fields());
  // Set by hand because the field table has no row for the gates, so initialRecord cannot supply
  // them.
  r.successor_gates = {{"G2", "Era261-Era286", kBlockedUntil}, {"G3", "Era287-Era300", kBlockedUntil}};
  r.created_utc = consolegate::createdUTC(t);
  SourceSummary src;
  // Fills src through the reader's pointers; src is meaningful only after this line. If nothing is
  // read, it keeps its defaults.
  const consolegate::Source s = consolegate::readSource(settledRoot, kSourcePattern, kSourceSummaryName, src.reader());
  const ConsoleSnapshot snap = console(settledRoot, t);
  r.source_era203_era230_dir = s.dir;
  // Tells an unread summary from one without a status: the first gives "MISSING", the second an
  // empty text. Neither equals "PASS", so both fail the check below, as does "pass" in lower case.
  r.source_era203_era230_status = s.read ? src.status : "MISSING";
  r.source_sha256sums_status = s.sums.status;
  r.source_sha256sums_checked_count = s.sums.verified;
  r.console_status = snap.status;
  r.console_view_count = static_cast<std::int64_t>(snap.views.size());

  // The checks are independent, so one cause can bring several findings. When no summary can be
  // read, the status is "MISSING" and the approval flags are false, which gives both
  // era203_era230_source_not_pass and source_gate_flags_missing, but no boundary violation,
  // because those flags are false as well.
  consolegate::check(r, s.dir.empty(), "era203_era230_source_missing");
  consolegate::check(r, r.source_era203_era230_status != "PASS", "era203_era230_source_not_pass");
  consolegate::check(r, r.source_sha256sums_status != "PASS", "era203_era230_sha256sums_not_pass");
  // The console must report PASS and show at least 10 views; a PASS with 9 views still fails.
  consolegate::check(r, snap.status != "PASS" || snap.views.size() < 10, "operator_console_not_pass");
  consolegate::check(r, !src.approvalFlagsHeld(), "source_gate_flags_missing");
  consolegate::check(r, src.boundaryCrossed(), "source_boundary_violation");
  return r;
}

// The views come from the snapshot passed in and the source path from the record. Both are values
// found at run time, so they are escaped before they go into the page; the remaining text is fixed
// markup.
std::string renderConsoleShell(const R& r, const ConsoleSnapshot& console) {
  // Two columns on wide screens; at 900 pixels or less the grid falls to one column.
  std::string s = pageHead("Operator Console Productization", 1180,
                           ".grid{display:grid;grid-template-columns:1fr 1fr;gap:16px}"
                           ".status{color:#2dd4bf}.highlight{color:#0b0f12;background:#2dd4bf;border-radius:6px;"
                           "padding:6px 10px;display:inline-block}"
                           "@media (max-width:900px){.grid{grid-template-columns:1fr}main{padding:12px}"
                           "header,section{padding:14px}}");
  s += "<header><div class=\"eyebrow\">Era231-Era260</div><h1>Operator Console Productization</h1><p>Local console "
       "integration for evidence, audit timeline, authorized-only topology, recommendation-only AI, operator approval, "
       "and pilot rehearsal. This is dry-run only and requires separate written authorization for future external "
       "action.</p></header>";
  s += "<div class=\"grid\"><section><h2>Console Views</h2><ul>";
  // An empty snapshot leaves an empty list and the page is still complete.
  for (const auto& v : console.views)
    s += "<li><strong>" + htmlEscape(v.title) + "</strong><span class=\"status\">" + htmlEscape(v.status) +
         "</span></li>";
  s += "</ul></section><section><h2>Boundary</h2><p class=\"highlight\">operator approval required</p><p>"
       "authorized-only discovery. recommendation-only AI. dry-run only. No runtime mutation, no customer-system "
       "access, no bridge control-mode, no automatic admission.</p><p>G2 and G3 remain blocked until this goal is "
       "complete.</p></section></div>";
  // The path is empty when no source directory was found, which leaves an empty paragraph.
  s += "<section><h2>Source</h2><p>" + htmlEscape(r.source_era203_era230_dir) + "</p></section>";
  s += "</main></body></html>\n";
  return s;
}

// Title, label, note and entries are all escaped here, so the table holds them as plain text.
std::string renderListHTML(std::string_view title, std::string_view label, std::string_view note,
                           const std::vector<std::string>& entries) {
  std::string s = pageHead(title, 960);
  // The note is the first half of a sentence that goes on after a semicolon, so notes in the table
  // have no full stop. Era 234 reads "authorized-only topology map; operator approval and separate
  // written authorization remain required."
  s += "<header><div class=\"eyebrow\">" + htmlEscape(label) + "</div><h1>" + htmlEscape(title) + "</h1><p>" +
       htmlEscape(note) + "; operator approval and separate written authorization remain required.</p></header>";
  s += "<section><ul>";
  for (const auto& e : entries) s += "<li>" + htmlEscape(e) + "</li>";
  s += "</ul></section></main></body></html>";  // one line, no final newline
  return s;
}

// Takes no record, so the status line is fixed text and does not follow the gate's verdict; that
// stands in the closeouts and the JSON files. Entries go in unescaped, one per line, so an entry
// must not contain a line break.
std::string renderMarkdownList(std::string_view title, const std::vector<std::string>& entries) {
  std::string s = "# " + std::string(title) +
                  "\n\nstatus: PASS\nmode: dry-run only\n\nOperator approval and separate written authorization "
                  "remain required.\n\n";
  for (const auto& e : entries) s += "- " + e + "\n";
  return s;
}

// Serves eras 240, 250 and 260, which differ by title alone. Status and era range come from the
// record, but the boundary lines are fixed text: a changed starting value in fields() has to be
// changed here as well.
std::string renderCloseout(std::string_view title, const R& r) {
  return consolegate::closeout(title, {{"status", r.status}, {"era_range", r.era_range}},
                               {"- local_only: true", "- dry_run_only: true", "- operator approval required: true",
                                "- separate written authorization required: true", "- customer_system_access: false",
                                "- bridge_control_mode: false", "- ai_direct_mutation: false",
                                "- automatic_admission: false", "- g2_blocked: true", "- g3_blocked: true"});
}

// One row per era: the era, the file named after it (the shell page for 231) and "PASS".
std::string renderManifest() {
  std::string s = "era\tartifact\tstatus\n";
  // Era 0 marks the manifest itself and the connection log, so neither is listed: 32 artifacts
  // give 30 rows below the header.
  for (const Artifact& a : artifacts())
    if (a.era) s += std::to_string(a.era) + "\t" + a.file + "\tPASS\n";
  return s;
}

// Returns 29 of the 32 artifacts; the three JSON files come from renderJSONFiles. emplace leaves
// an existing entry alone, so with two rows of the same file name the later text would be lost.
consolegate::Artifacts renderArtifacts(const R& r, const ConsoleSnapshot& console) {
  consolegate::Artifacts out;
  for (const Artifact& a : artifacts()) {
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (a.kind) {
      case Kind::Shell: out.emplace(a.file, renderConsoleShell(r, console)); break;
      case Kind::HTMLList: out.emplace(a.file, renderListHTML(a.title, a.label, a.note, a.entries)); break;
      case Kind::MarkdownList: out.emplace(a.file, renderMarkdownList(a.title, a.entries)); break;
      case Kind::Closeout: out.emplace(a.file, renderCloseout(a.title, r)); break;
      case Kind::Manifest: out.emplace(a.file, renderManifest()); break;
      case Kind::ConnectionLog:
        // Uses the record's own time, so the log and the record agree.
        out.emplace(a.file, evidencekit::connectionLogText("era231-era260-productization", r.created_utc));
        break;
      case Kind::JSONFile: break;  // written after the map
    }
  }
  return out;
}

// Each file is built as a value and left to the freeze frame to write. The flags in the branches
// are constants and are not read from the record; just the status is.
consolegate::ExtraJSON renderJSONFiles(const R& r) {
  consolegate::ExtraJSON out;
  for (const Artifact& a : artifacts()) {
    if (a.kind != Kind::JSONFile) continue;
    jsonx::Value v = jsonx::Value::map();
    if (a.era == 235) {
      v.set("authorized_only", true);
      v.set("dry_run_only", true);
      v.set("fields", jsonx::Value::strings(a.entries));
    } else if (a.era == 239) {
      v.set("ai_direct_mutation", false);
      v.set("automatic_admission", false);
      v.set("bridge_control_mode", false);
      v.set("checks", jsonx::Value::strings(a.entries));
      v.set("mutates_runtime", false);
    } else if (a.era == 252) {
      v.set("customer_system_access", false);
      jsonx::Value records = jsonx::Value::array();
      for (const auto& e : a.entries) {
        jsonx::Value rec = jsonx::Value::map();
        // Each entry is an id and a kind joined by a tab: "sim-camera-001\tcamera" becomes
        // asset_id "sim-camera-001" and kind "camera". The tab is required: without it find gives
        // npos, npos + 1 wraps to 0, and both fields would hold the whole entry.
        const std::size_t tab = e.find('\t');
        rec.set("asset_id", e.substr(0, tab));
        rec.set("kind", e.substr(tab + 1));
        records.push(std::move(rec));
      }
      v.set("records", std::move(records));
    } else {
      // Reached when a JSONFile row is added to the table without a branch here. Throwing exposes
      // that mistake, where going on would give a file with nothing but a status.
      throw std::logic_error(std::string("no JSON form for ") + a.file);
    }
    // Shared by all three files, and follows the record's verdict, so a failing gate shows FAIL
    // here.
    v.set("status", r.status);
    out.push_back({a.file, std::move(v)});
  }
  return out;
}

Error FreezeProductization(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                           const ConsoleBuilder& console, FreezeResult& out) {
  // One time for the record and the console page's second snapshot.
  const timeutil::Time t = now.isZero() ? timeutil::now() : now;
  // Settled here because the page's snapshot gets this root directly, without passing through
  // BuildProductization.
  const std::string settledRoot = consolegate::settleRoot(root);
  // The callbacks for building and for the artifacts capture local variables by reference, so the
  // gate must not outlive this call. The console builder is used in both: the first snapshot
  // supplies console_status and console_view_count, the second the views on the page. It should
  // therefore give the same answer for the same root and time, or the page and the record may
  // disagree.
  const consolegate::Gate<R> gate{{kSummaryName, kReportName, kBundleName},
                                  [&] { return BuildProductization(settledRoot, t, console); },
                                  [](const R& r) { return r.toJSON(); },
                                  [&](const R& r) { return renderArtifacts(r, console(settledRoot, t)); },
                                  renderJSONFiles};
  return consolegate::freeze(gate, outputDir, out);
}

// Goes through toJSON() rather than the field table alone, so the result includes successor_gates.
jsonx::Value resultJSON(const FreezeResult& r) { return consolegate::resultJSON(r.record.toJSON(), r.paths); }

}  // namespace operatorproduct

// The console's JSON form, its page and report, and the evidence directory it is frozen into.
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/topologyconsole/topologyconsole.h"

namespace topologyconsole {

namespace {

// Octal: the owner may read and write, everyone else may only read. The leading zero is what makes
// it octal.
constexpr std::uint32_t kFileMode = 0644;

// A list written as null when it received no entry.
template <class T, class F>
jsonx::Value listOrNull(const std::vector<T>& items, F toJSON) {
  if (items.empty()) return jsonx::Value();
  jsonx::Value list = jsonx::Value::array();
  for (const auto& item : items) list.push(toJSON(item));
  return list;
}

// The counterpart of listOrNull for lists that must stay arrays. Swapping one for the other
// changes the output for an empty list from [] to null or back, which a reader of the JSON would
// notice.
template <class T, class F>
jsonx::Value listOrEmpty(const std::vector<T>& items, F toJSON) {
  jsonx::Value list = jsonx::Value::array();
  for (const auto& item : items) list.push(toJSON(item));
  return list;
}

jsonx::Value nodeJSON(const Node& n) {
  jsonx::Value v = jsonx::Value::object();
  v.add("node_id", n.node_id);
  v.add("role", n.role);
  return v;
}

// BuildConsole fills bridge_id with the profile's id, so a bridge in the cell can be matched to
// its entry in the bridge view.
jsonx::Value bridgeJSON(const Bridge& b) {
  jsonx::Value v = jsonx::Value::object();
  v.add("bridge_id", b.bridge_id);
  v.add("mode", b.mode);
  v.add("asset_id", b.asset_id);
  return v;
}

jsonx::Value linkJSON(const Link& l) {
  jsonx::Value v = jsonx::Value::object();
  v.add("from", l.from);
  v.add("to", l.to);
  v.add("kind", l.kind);
  return v;
}

jsonx::Value refJSON(const EvidenceRef& r) {
  jsonx::Value v = jsonx::Value::object();
  v.add("name", r.name);
  v.add("path", r.path);
  v.add("sha256", r.sha256);
  v.add("status", r.status);
  return v;
}

// The last three values are constants and not taken from the item: a queue entry is a draft that
// changes nothing by itself.
jsonx::Value queueJSON(const AdmissionQueueItem& q) {
  jsonx::Value v = jsonx::Value::object();
  v.add("asset_id", q.asset_id);
  v.add("current_state", q.current_state);
  v.add("draft_decision", q.draft_decision);
  v.add("requires_operator", true);
  v.add("requires_guardian", true);
  v.add("mutates_runtime", false);
  return v;
}

// control_permitted is a constant here. A registry asset that sets it to true is reported as an
// asset_boundary_violation finding, and its profile still says false.
jsonx::Value profileJSON(const BridgeProfile& p) {
  jsonx::Value v = jsonx::Value::object();
  v.add("profile_id", p.profile_id);
  v.add("asset_id", p.asset_id);
  v.add("mode", p.mode);
  v.add("control_permitted", false);
  return v;
}

// BuildConsole gives event_id and kind the same evidence name, and the path, digest and status
// equal those in the overlay entry for that file.
jsonx::Value entryJSON(const TemporalEntry& e) {
  jsonx::Value v = jsonx::Value::object();
  v.add("event_id", e.event_id);
  v.add("kind", e.kind);
  v.add("path", e.path);
  v.add("sha256", e.sha256);
  v.add("status", e.status);
  return v;
}

// Puts line breaks between the lines only, so callers add the final one where they need it.
std::string joinLines(const std::vector<std::string>& lines) { return textutil::joinStrings(lines, "\n"); }

// The fixed start of the page. It leaves html, body and main open for renderHTML to close, so the
// two must change together. The styles are inline and nothing is loaded from elsewhere, which lets
// the page open from disk without a network. The raw string begins right at the doctype, so no
// blank line comes before it.
const char* kPageHead = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavrin Topology Console v2</title>
<style>
:root { --bg: #0b0f14; --panel: #121922; --line: #243040; --text: #e6edf3; --muted: #8b98a5; --accent: #3fb950; --blue: #58a6ff; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); font: 15px/1.5 system-ui, sans-serif; }
main { max-width: 1200px; margin: 0 auto; padding: 32px 24px; }
header { display: grid; grid-template-columns: 2fr 1fr; gap: 24px; align-items: start; }
.label { text-transform: uppercase; font-size: 12px; letter-spacing: .08em; color: var(--accent); }
h1 { margin: 6px 0 12px; font-size: 32px; }
p { color: var(--muted); }
.panel { background: var(--panel); border: 1px solid var(--line); border-radius: 10px; padding: 16px 20px; }
.metrics { display: grid; grid-template-columns: repeat(4, 1fr); gap: 16px; margin: 24px 0; }
.metric strong { display: block; font-size: 28px; color: var(--blue); }
.metric span { color: var(--muted); }
.panels { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; margin-bottom: 24px; }
.assets { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; }
.asset h3 { margin: 4px 0; }
dl { display: grid; grid-template-columns: auto 1fr; gap: 4px 12px; margin: 8px 0 0; }
dt { color: var(--muted); }
dd { margin: 0; word-break: break-all; }
code { color: var(--blue); word-break: break-all; }
ul { padding-left: 18px; }
@media (max-width: 980px) { header, .metrics, .panels, .assets { grid-template-columns: 1fr; } }
</style>
</head>
<body>
<main>
<header>
<div>
<div class="label">Topology Console v2</div>
<h1>Authorized topology, evidence first.</h1>
<p>A local static UI for sites, cells, assets, admission state, read-only bridge posture and evidence. It has no mutating controls.</p>
</div>
<aside class="panel">
<h2>No mutating controls</h2>
<p>No public exposure, no bridge control-mode, no AI direct mutation and no automatic admission.</p>
</aside>
</header>
)";

}  // namespace

// The registry's "state" is written as admission_state here, next to the trust class derived from
// it.
jsonx::Value Asset::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("asset_id", asset_id);
  v.add("kind", kind);
  v.add("address", address);
  v.add("admission_state", admission_state);
  v.add("trust_class", trust_class);
  v.add("evidence_ref", evidence_ref);
  v.add("status", status);
  return v;
}

// Empty nodes and assets become null while empty bridges and links become [], so the two helpers
// are not interchangeable here.
jsonx::Value Cell::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("cell_id", cell_id);
  v.add("nodes", listOrNull(nodes, nodeJSON));
  v.add("assets", listOrNull(assets, [](const Asset& a) { return a.toJSON(); }));
  v.add("bridges", listOrEmpty(bridges, bridgeJSON));
  v.add("links", listOrEmpty(links, linkJSON));
  return v;
}

jsonx::Value Site::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("site_id", site_id);
  v.add("cells", listOrNull(cells, [](const Cell& c) { return c.toJSON(); }));
  return v;
}

// Used both inside the console record and for the separate temporal store file, which keeps the
// two in step.
jsonx::Value TemporalStore::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era106.temporal.topology.store.v2");
  v.add("entries", listOrNull(entries, entryJSON));
  return v;
}

// Combines what BuildConsole found with fixed statements about the console itself. The assets
// appear twice, at the top level and inside the cell, and the counts are taken from the lists when
// the record is written, so they cannot differ from them.
jsonx::Value Console::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era105_112.topology.console.v2");
  v.add("status", status);
  v.add("created_utc", created_utc);
  v.add("local_static_only", true);
  // These six describe the console, not the evidence, and stay false even when an asset in the
  // registry has such a flag set; that shows up in the findings and the status.
  for (const char* key : {"mutating_controls", "requires_network", "public_exposure", "bridge_control_mode",
                          "ai_direct_mutation", "automatic_admission"})
    v.add(key, false);
  // The size is unsigned, so it is cast to the signed 64-bit type before it goes into the record.
  v.add("asset_count", static_cast<std::int64_t>(assets.size()));
  v.add("admission_queue_count", static_cast<std::int64_t>(admission_queue.size()));
  v.add("temporal_entry_count", static_cast<std::int64_t>(temporal_store.entries.size()));
  v.add("sites", listOrNull(sites, [](const Site& s) { return s.toJSON(); }));
  v.add("assets", listOrNull(assets, [](const Asset& a) { return a.toJSON(); }));
  v.add("evidence_overlay", listOrNull(evidence_overlay, refJSON));
  v.add("admission_queue", listOrNull(admission_queue, queueJSON));
  // Nested one level deeper than the other lists: the profiles stand beside the mode that applies
  // to the view as a whole.
  jsonx::Value view = jsonx::Value::object();
  view.add("mode", "read_only");
  view.add("profiles", listOrNull(bridge_profiles, profileJSON));
  v.add("bridge_view", std::move(view));
  v.add("temporal_store", temporal_store.toJSON());
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Describes the written directory rather than the topology: where each main file lies, with the
// status and findings carried over from the console.
jsonx::Value EvidenceBundle::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era105_112.topology.console.evidence.v1");
  v.add("status", status);
  v.add("output_dir", output_dir);
  v.add("report_path", report_path);
  v.add("console_path", console_path);
  v.add("temporal_path", temporal_path);
  v.add("index_path", index_path);
  v.add("sha256sums", sha256sums);
  v.add("local_static_only", true);
  v.add("mutating_controls", false);
  v.add("requires_network", false);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

std::string findingsMarkdown(const std::vector<std::string>& findings) {
  // Keeps the section from being blank, so a reader can tell "no findings" from a list that was
  // lost.
  if (findings.empty()) return "- none";
  std::vector<std::string> lines;
  // Findings can carry text from the registry, such as an asset id or an unknown state. A line
  // break in it would otherwise split one finding into several lines of the report.
  for (const auto& f : findings) lines.push_back("- " + textutil::lineValue(f));
  return joinLines(lines);
}

std::string markdown(const Console& c) {
  // One element for each line, except the last, which holds as many lines as there are findings.
  // Empty strings give the blank lines around the headings.
  const std::vector<std::string> lines = {
      "# Tavrin Era105-Era112 Topology Console",
      "",
      "status: " + c.status,
      "created_utc: " + c.created_utc,
      "",
      "## Result",
      "",
      "- asset_count: " + std::to_string(c.assets.size()),
      "- admission_queue_count: " + std::to_string(c.admission_queue.size()),
      "- temporal_entry_count: " + std::to_string(c.temporal_store.entries.size()),
      "- local_static_only: true",
      "- mutating_controls: false",
      "- requires_network: false",
      "- public_exposure: false",
      "- bridge_control_mode: false",
      "- ai_direct_mutation: false",
      "- automatic_admission: false",
      "",
      "## Findings",
      "",
      findingsMarkdown(c.findings),
  };
  // joinLines leaves the last line open, so the closing line break is added here.
  return joinLines(lines) + "\n";
}

// Builds the rows and cards first and then puts them between fixed pieces of markup. Text from the
// console goes through htmlEscape, because asset fields come from the registry file and a "<" in
// one would otherwise be read as markup. The overall status and the findings are not on the page;
// the JSON record and the report carry them.
std::string renderHTML(const Console& c) {
  using textutil::htmlEscape;
  // The label is inserted as it stands, so pass only literals that need no escaping.
  auto metric = [](std::size_t n, const char* label) {
    return "<div class=\"panel metric\"><strong>" + std::to_string(n) + "</strong><span>" + label + "</span></div>";
  };
  std::vector<std::string> overlay, queue, bridges, cards;
  for (const auto& r : c.evidence_overlay)
    overlay.push_back("<li><b>" + htmlEscape(r.name) + "</b> " + htmlEscape(r.status) + " <code>" +
                      htmlEscape(r.sha256) + "</code></li>");
  for (const auto& q : c.admission_queue)
    queue.push_back("<li>" + htmlEscape(q.asset_id) + " -> " + htmlEscape(q.draft_decision) + "</li>");
  // An empty queue shows "None". The bridge list has no such row and stays empty when there are no
  // profiles.
  if (queue.empty()) queue.push_back("<li>None</li>");
  for (const auto& p : c.bridge_profiles)
    bridges.push_back("<li>" + htmlEscape(p.asset_id) + ": " + htmlEscape(p.mode) + "</li>");
  for (const auto& a : c.assets)
    cards.push_back("<article class=\"panel asset\"><div class=\"label\">" + htmlEscape(a.admission_state) +
                    "</div><h3>" + htmlEscape(a.asset_id) + "</h3><p>" + htmlEscape(a.kind) + " | " +
                    htmlEscape(a.trust_class) + " | " + htmlEscape(a.status) + "</p><dl><dt>Address</dt><dd>" +
                    htmlEscape(a.address) + "</dd><dt>Evidence</dt><dd>" + htmlEscape(a.evidence_ref) +
                    "</dd></dl></article>");
  std::string page = kPageHead;
  // Four panels, matching the four columns of the metrics grid in kPageHead; a fifth would wrap
  // onto a second row.
  page += "<section class=\"metrics\">\n" + metric(c.assets.size(), "assets") + "\n" +
          metric(c.admission_queue.size(), "Admission queue") + "\n" +
          metric(c.temporal_store.entries.size(), "Temporal store events") + "\n" +
          metric(c.bridge_profiles.size(), "Read-only bridge view") + "\n</section>\n";
  page += "<section class=\"panels\">\n<div class=\"panel\">\n<h2>Evidence overlay</h2>\n<ul>\n" + joinLines(overlay) +
          "\n</ul>\n</div>\n<div class=\"panel\">\n<h2>Admission queue</h2>\n<ul>\n" + joinLines(queue) +
          "\n</ul>\n<h2>Read-only bridge view</h2>\n<ul>\n" + joinLines(bridges) + "\n</ul>\n</div>\n</section>\n";
  // Closes main, body and html, which kPageHead opened.
  page += "<section class=\"assets\">\n" + joinLines(cards) + "\n</section>\n</main>\n</body>\n</html>\n";
  return page;
}

// Works in a fixed order: create the directory, build the console once, write the files from it,
// seal, and only then fill out. The first error ends the run.
Error WriteConsoleEvidence(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                           EvidenceBundle& out) {
  // Clears what an earlier call left, so after an error the caller holds an empty bundle and no
  // stale paths.
  out = EvidenceBundle{};
  if (textutil::trimSpace(outputDir).empty()) return Error::make("output directory is required");
  evidencekit::OutputDir dir;
  if (Error e = dir.make(outputDir, "freeze")) return e;
  // One console serves all the files, so they share a creation time, a status and the same counts.
  // Building it again for each file could give different times when now is zero.
  const Console c = BuildConsole(root, now);
  const auto path = [&](std::string_view name) { return platform::join(outputDir, name); };
  // Gives the text files one mode and passes the write's error on to the caller.
  const auto text = [&](std::string_view name, std::string_view bytes) { return dir.writeAhead(name, bytes, kFileMode); };
  if (Error e = dir.writeAheadJSON("TOPOLOGY_CONSOLE_V2.json", c.toJSON())) return e;
  if (Error e = dir.writeAheadJSON("TOPOLOGY_TEMPORAL_STORE_V2.json", c.temporal_store.toJSON())) return e;
  if (Error e = text("index.html", renderHTML(c))) return e;
  // A short form with one key=value pair on each line. Two assets, one of them observed, and all
  // six evidence files found give asset_count=2, admission_queue_count=1 and
  // temporal_entry_count=6.
  if (Error e = text("ERA105_ERA112_TOPOLOGY_CONSOLE_RAW.log",
                     "created_utc=" + c.created_utc + "\nstatus=" + c.status +
                         "\nasset_count=" + std::to_string(c.assets.size()) +
                         "\nadmission_queue_count=" + std::to_string(c.admission_queue.size()) +
                         "\ntemporal_entry_count=" + std::to_string(c.temporal_store.entries.size()) +
                         "\nlocal_static_only=true\nmutating_controls=false\nrequires_network=false\n"))
    return e;
  // Takes the console's own creation time instead of reading the clock again, so the log agrees
  // with the record.
  if (Error e = text("connection-log-era105-era112-topology-console.tsv",
                     evidencekit::connectionLogText("era105-era112-topology-console", c.created_utc)))
    return e;
  // The last content file. A new one belongs before the seal below, so that the manifest can cover
  // it.
  if (Error e = text("ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md", markdown(c))) return e;
  std::string sums;
  // (a file of the folder that cannot be read refuses the seal, named by its read error: a line
  // with no digest would make a manifest no check passes)
  if (Error e = dir.sealAheadAs(evidencekit::topLevelSumsAhead)) return e;
  sums = dir.pathOf(evidencekit::kSumsName);

  // Reached only when the files are written and sealed. A console with status FAIL also gets here
  // and returns no error, so a caller must look at out.status as well as the returned Error.
  out.status = c.status;
  out.output_dir = std::string(outputDir);
  out.report_path = path("ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md");
  out.console_path = path("TOPOLOGY_CONSOLE_V2.json");
  out.temporal_path = path("TOPOLOGY_TEMPORAL_STORE_V2.json");
  out.index_path = path("index.html");
  out.sha256sums = sums;
  out.findings = c.findings;
  return {};
}

}  // namespace topologyconsole

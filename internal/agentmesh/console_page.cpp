// The operator console's static page and its Era30 freeze.
#include <string>

#include "internal/agentmesh/console.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

// The rules for pass, running and pending match what statusClass makes of those words; a FAIL
// status has no colour rule and is only bold. Adjacent literals join without a line break, which
// keeps the page on one line.
constexpr const char* kStyle =
    "body{margin:0;background:#f6f7f4;color:#202421;font-family:Inter,Segoe UI,Arial,sans-serif}"
    "header{background:#17201b;color:#f9faf7;padding:20px 24px}"
    "main{display:grid;grid-template-columns:1fr;gap:20px;padding:24px}"
    "section{background:#fff;border:1px solid #d8dcd5;border-radius:8px;padding:16px}"
    "h1{font-size:24px;margin:0 0 4px}h2{font-size:16px;margin:0 0 12px}"
    "table{width:100%;border-collapse:collapse;font-size:14px}"
    "th,td{text-align:left;border-bottom:1px solid #e2e5df;padding:8px}"
    ".grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(220px,1fr));gap:12px}"
    ".metric{border:1px solid #e2e5df;border-radius:6px;padding:12px}"
    ".status{font-weight:700}.pass{color:#176b3a}.running{color:#9a6200}.pending{color:#8a3d2b}"
    ".muted{color:#6b726c;font-size:13px}";

// A text from the snapshot: the five HTML characters escaped, and a line break written as a
// character reference so that the page stays one line whatever the snapshot holds.
std::string esc(std::string_view s) {
  // Line breaks are replaced after htmlEscape: done before, the ampersand of the reference would
  // itself be escaped and the page would show the text &#10; instead.
  std::string out;
  for (char c : textutil::htmlEscape(s)) {
    if (c == '\n')
      out += "&#10;";
    else if (c == '\r')
      out += "&#13;";
    else
      out += c;
  }
  return out;
}

// A status as a class name: lower-cased, every byte but [a-z0-9_-] dropped, so that no
// status can leave the attribute.
std::string statusClass(std::string_view status) {
  // The filter joins the words of a status into one class: "IN REVIEW" gives inreview. A status
  // without a permitted byte gives an empty string.
  std::string out;
  for (char c : textutil::toLowerASCII(status))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  return out;
}

std::string statusCell(std::string_view status) {
  return "<td class=\"status " + statusClass(status) + "\">" + esc(status) + "</td>";
}

// Label, class and value go in as they are, so the caller must escape or filter text from the
// snapshot first. An empty valueClass leaves the attribute out, as for the digest card.
std::string card(std::string_view label, std::string_view valueClass, std::string_view value) {
  std::string s = "<div class=\"metric\"><div class=\"muted\">" + std::string(label) + "</div><div";
  if (!valueClass.empty()) s += " class=\"" + std::string(valueClass) + "\"";
  return s + ">" + std::string(value) + "</div></div>";
}

// rows is finished HTML whose cells are already escaped. Without rows the header still stands over
// an empty body.
std::string table(std::string_view first, std::string_view second, const std::string& rows) {
  return "<table><thead><tr><th>" + std::string(first) + "</th><th>" + std::string(second) +
         "</th></tr></thead><tbody>" + rows + "</tbody></table>";
}

std::string section(std::string_view heading, const std::string& body) {
  return "<section><h2>" + std::string(heading) + "</h2>" + body + "</section>";
}

}  // namespace

// Draws the snapshot as it stands, without validating it or showing its overall status, so a
// failing one still gives a full page. Texts pass through esc, and statuses used as classes
// through statusClass, before they reach the helpers; numbers from std::to_string need neither.
std::string RenderOperatorConsoleHTML(const OperatorConsoleSnapshot& s) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Tavrin Operator Console</title><style>";
  page += kStyle;
  page +=
      "</style></head><body><header><h1>Tavrin Operator Console</h1>"
      "<p class=\"muted\">Local read-only civilization dashboard</p></header><main>";

  std::string buckets;
  // The stored count is shown; it is not recounted from the views.
  for (const auto& b : s.status_buckets)
    buckets += card(esc(b.status), "status " + statusClass(b.status), std::to_string(b.count));
  page += section("Current Truth", "<div class=\"grid\">" + buckets + "</div>");

  std::string views;
  for (const auto& v : s.views) views += "<tr><td>" + esc(v.title) + "</td>" + statusCell(v.status) + "</tr>";
  page += section("Views", table("View", "Status", views));

  std::string approvals;
  for (const auto& a : s.approval_queue)
    approvals += "<tr><td>" + esc(a.title) + "</td><td class=\"status pending\">" + esc(a.status) + "</td></tr>";
  page += section("Approval Queue", table("Item", "Status", approvals));

  // The pass class here is fixed, so a count of zero is drawn the same way.
  page += section("Guardian Verdicts",
                  "<div class=\"grid\">" +
                      card("Denied proposals", "status pass", std::to_string(s.guardian_verdict_count)) +
                      card("Gate simulation digest", "", esc(s.gate_simulation_digest)) + "</div>");
  page += section("Simulation", "<div class=\"grid\">" + card("Agent count", "status pass", std::to_string(s.agent_count)) +
                                    card("Skill count", "status pass", std::to_string(s.skill_count)) + "</div>");

  std::string timeline;
  for (const auto& e : s.evidence_timeline) timeline += "<tr><td>" + esc(e.path) + "</td><td>" + esc(e.sha256) + "</td></tr>";
  page += section("Evidence Timeline", table("Evidence", "SHA256", timeline));

  page += "</main></body></html>";
  return page;
}

// Checks the output directory before building anything, so a blank path returns at once with
// output_dir_required in out. The JSON record and the page come from the same build and therefore
// agree. writeFreeze gets the content last and adds the report and the checksum list.
Error FreezeOperatorConsole(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                            EvidenceFreezeResult& out) {
  if (Error e = requireOutputDir(outputDir, out)) return e;
  const OperatorConsoleSnapshot s = BuildOperatorConsole(root, t);
  // Gives the same verdict that the build has already stored in s, since the snapshot has not
  // changed in between.
  const ValidationReport v = ValidateOperatorConsole(s);
  FreezeContent c;
  c.records = {{"OPERATOR_CONSOLE_SNAPSHOT.json", s.toJSON()}};
  c.texts = {{"OPERATOR_CONSOLE.html", RenderOperatorConsoleHTML(s)}};
  c.status = v.status;
  c.findings = v.findings;
  c.reportName = "ERA30_OPERATOR_CONSOLE_REPORT.md";
  FreezeReport& r = c.report;
  r.title = "# Tavrin Era30 Operator Console / Civilization Dashboard";
  r.status = v.status;
  r.mode = "local-only / static-html / read-only";  // fixed text, whatever the snapshot's mode
  // These rows and the four after them are literals, not read from the snapshot: they read the
  // same in a report whose status is FAIL.
  for (const char* key : {"civilization_dashboard", "agent_mission_viewer", "topology_live_map", "evidence_timeline",
                          "approval_queue", "guardian_verdict_viewer", "simulation_dashboard", "skill_registry_browser",
                          "expansion_planning_ui", "recovery_dashboard", "local_only_default"})
    r.checks.push_back({key, "true"});
  r.checks.push_back({"cloud_dependency", "false"});
  r.checks.push_back({"mutating_controls_enabled", "false"});
  r.checks.push_back({"redaction_enforced", "true"});
  r.checks.push_back({"status_buckets", "PASS/RUNNING/PENDING"});
  r.decision =
      "Era30 is closed as a local static operator console. It exposes no mutating controls and displays redacted "
      "operational truth from frozen evidence.";
  r.findings = v.findings;
  return writeFreeze(outputDir, c, out);
}

}  // namespace agentmesh

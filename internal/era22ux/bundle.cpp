// The UX gate freeze and the local operator page: the flow written to disk once its UX gate
// holds, as the gate's evidence and as a read-only page that needs no network.
#include <string>

#include "internal/era22ux/era22ux.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/textutil/textutil.h"

namespace era22ux {

namespace {

// Spells booleans the same way in the text reports and on the page, so readers can match lines
// such as secrets_printed: false.
const char* tf(bool b) { return b ? "true" : "false"; }

// The flow's report lines every report starts with: its status and verdicts.
std::string verdictLines(const FlowReport& f) {
  // Ends with a newline, so callers append their next key straight after it. The values go in
  // unescaped, which suits the plain text reports; the page escapes its own.
  return "flow_status: " + f.status + "\nprior_gates_status: " + f.priorGatesStatus +
         "\nux_gate_status: " + f.uxGateStatus + "\nnext_action: " + f.nextAction + "\n";
}

// A refusal before anything is created: the gate's two words in the verb's own message.
platform::Error refusal(const char* message, const FlowReport& f) {
  // Carries both gate words so the operator can see which side is open without a report, as a
  // refused run writes none.
  return platform::Error::make(std::string(message) + "; ux_gate_status=" + f.uxGateStatus +
                               " prior_gates_status=" + f.priorGatesStatus);
}

// Placed inside the page itself and built on system fonts, so nothing has to be loaded. The class
// names must match those written by card, pill and renderLocalUI.
const char* const kStyle =
    ":root{color-scheme:light;--ink:#17202a;--muted:#5f6b76;--line:#d6dce2;--panel:#f5f7f9;"
    "--pass:#1d7a46;--pending:#b7770f;--accent:#1f5f8b;--danger:#a5332a}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;font:15px/1.45 system-ui,-apple-system,\"Segoe UI\",sans-serif;color:var(--ink);"
    "background:#fff}\n"
    "header{display:flex;align-items:center;justify-content:space-between;gap:12px;padding:14px 24px;"
    "background:var(--panel);border-bottom:3px solid var(--accent)}\n"
    "h1{margin:0;font-size:20px}\n"
    "h2{margin:0 0 6px;font-size:12px;font-weight:600;color:var(--muted);text-transform:uppercase;"
    "letter-spacing:.04em}\n"
    "main{padding:20px 24px;display:grid;gap:20px}\n"
    ".cards{display:grid;grid-template-columns:repeat(auto-fit,minmax(190px,1fr));gap:12px}\n"
    ".card{border:1px solid var(--line);border-radius:8px;padding:12px 14px;background:var(--panel)}\n"
    ".card p{margin:0;font-weight:600;overflow-wrap:anywhere}\n"
    ".pill{display:inline-block;padding:2px 10px;border-radius:999px;font-size:12px;font-weight:700;"
    "text-transform:uppercase;color:#fff;white-space:nowrap}\n"
    ".pill.pass{background:var(--pass)}\n"
    ".pill.pending{background:var(--pending)}\n"
    ".hidden-word{color:var(--danger)}\n"
    ".table-wrap{overflow-x:auto;border:1px solid var(--line);border-radius:8px}\n"
    "table{border-collapse:collapse;width:100%;min-width:760px}\n"
    "th,td{padding:8px 10px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}\n"
    "th{background:var(--panel);font-size:12px;color:var(--muted);text-transform:uppercase}\n"
    "code{font:13px/1.4 ui-monospace,\"SFMono-Regular\",Consolas,monospace;overflow-wrap:anywhere}\n"
    "details{border:1px solid var(--line);border-radius:8px;padding:10px 14px;background:var(--panel)}\n"
    "summary{font-weight:600;color:var(--accent)}\n"
    "pre{max-height:420px;overflow:auto;margin:10px 0 0;padding:10px;background:#fff;"
    "border:1px solid var(--line);border-radius:6px;font-size:12px}\n"
    "@media (max-width:640px){header{flex-direction:column;align-items:flex-start;padding:12px 14px}"
    "main{padding:14px}.cards{grid-template-columns:1fr}}\n";

// The value goes in as HTML, unescaped, so that it can hold code or span elements. Callers must
// escape any flow text before passing it.
std::string card(const char* label, const std::string& valueHTML) {
  return std::string("<div class=\"card\"><h2>") + label + "</h2><p>" + valueHTML + "</p></div>\n";
}

// Escapes the status itself, so callers pass it raw. Whatever is not a pass gets the pending
// colour; there is no third one.
std::string pill(const std::string& status, bool pass) {
  return std::string("<span class=\"pill ") + (pass ? "pass" : "pending") + "\">" + escapeHTML(status) + "</span>";
}

}  // namespace

// Works through the input once, one byte at a time, so the ampersands it adds are not escaped
// again. Both quote marks are covered, which makes the result usable in attribute values too, and
// bytes outside these five pass through, so UTF-8 text stays intact. Text that is already escaped
// would be escaped a second time.
std::string escapeHTML(std::string_view s) {
  std::string out;
  // A lower bound: the output grows beyond it only when something is escaped.
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The status line is the fixed kUXStatus, not the flow's own status, which follows as flow_status.
// The text is therefore fit to write only once uxGateHolds has been checked, as FreezeUXGate does.
std::string renderUXGateReport(const FlowReport& f) {
  std::string out = std::string("# Era22 TavrinCTL UX Gate Report\n\nstatus: ") + kUXStatus + "\n" + verdictLines(f) +
                    "script_choreography_required: " + tf(f.scriptChoreographyRequired) +
                    "\nsecrets_printed: " + tf(f.secretsPrinted) +
                    "\nsource_copied_to_runtime_nodes: " + tf(f.sourceCopiedToRuntimeNodes) +
                    "\npublic_exposure_approved: " + tf(f.publicExposureApproved) +
                    "\nbridge_control_approved: " + tf(f.bridgeControlApproved) +
                    "\nai_direct_mutation_approved: " + tf(f.aiDirectMutationApproved) +
                    "\n\n## Operator Commands\n\n";
  // One line per step in the flow's order; stepLineTail adds whatever follows the command.
  for (const auto& s : f.steps) {
    out += "- " + s.id + ": status=" + s.status + " mode=" + s.mode + " command=`" + s.command + "`" +
           stepLineTail(s) + "\n";
  }
  return out;
}

std::string renderLocalUIReport(const FlowReport& f) {
  // The local_only, external_network and mutating_controls lines are fixed text about the page
  // renderLocalUI builds. A change that gives the page a control or an outside resource must
  // change them too, as must a renamed bundle file for the list at the end.
  return std::string("# Era22 Local Operator UI Report\n\nstatus: ") + kUIStatus + "\n" + verdictLines(f) +
         "local_only: true\nexternal_network_required: false\nmutating_controls_present: false\n"
         "source_copied_to_runtime_nodes: " + tf(f.sourceCopiedToRuntimeNodes) +
         "\npublic_exposure_approved: " + tf(f.publicExposureApproved) +
         "\nbridge_control_approved: " + tf(f.bridgeControlApproved) +
         "\nai_direct_mutation_approved: " + tf(f.aiDirectMutationApproved) +
         "\n\nfiles:\n- index.html\n- era22-flow.json\n- SHA256SUMS.txt\n";
}

std::string renderLocalUI(const FlowReport& f) {
  std::string json = jsonx::evidenceJSON(f.toJSON());
  // Drops the final newline so the pre block ends right after the JSON. The empty test comes first
  // because back() on an empty string is undefined.
  if (!json.empty() && json.back() == '\n') json.pop_back();

  // The policy in the head backs the page's read-only, offline nature: connect-src 'none' stops
  // script connections and form-action 'none' stops form submissions. The styles sit in an inline
  // style element, which is why style-src needs 'unsafe-inline'.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src 'self' "
      "'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'; "
      "object-src 'none'; base-uri 'none'; form-action 'none'\">\n"
      "<title>Tavrin Era22 Operator</title>\n<style>\n";
  page += kStyle;
  // The header pill is given false, so it has the pending colour whatever the flow's status says.
  page += "</style>\n</head>\n<body>\n<header>\n<h1>Tavrin Era22 Operator</h1>\n" + pill(f.status, false) +
          "\n</header>\n<main>\n";

  page += "<section class=\"cards\" aria-label=\"Era22 flow summary\">\n";
  page += card("Prior Gates", escapeHTML(f.priorGatesStatus));
  page += card("UX Gate", escapeHTML(f.uxGateStatus));
  // kUXStatus is a constant of the program, so it goes in without escaping, unlike the flow's
  // values around it.
  page += card("UX Evidence Status", std::string("<code>") + kUXStatus + "</code>");
  page += card("Next Action", "<code>" + escapeHTML(f.nextAction) + "</code>");
  page += card("script_choreography_required", tf(f.scriptChoreographyRequired));
  page += card("secrets_printed", tf(f.secretsPrinted));
  page += card("Runtime Mutation Controls", "<span class=\"hidden-word\">hidden</span>");
  page += "</section>\n";

  page +=
      "<section aria-label=\"Era22 operator flow steps\">\n<div class=\"table-wrap\">\n<table>\n"
      "<thead><tr><th>Status</th><th>Gate</th><th>Mode</th><th>TavrinCTL Command</th><th>Evidence</th></tr></thead>\n"
      "<tbody>\n";
  for (const auto& s : f.steps) {
    // Only a status equal to kPass is shown as passed. The text cells are escaped here one by one,
    // while pill escapes the status.
    page += "<tr><td>" + pill(s.status, s.status == kPass) + "</td><td>" + escapeHTML(s.name) + "</td><td>" +
            escapeHTML(s.mode) + "</td><td><code>" + escapeHTML(s.command) + "</code></td><td>" +
            escapeHTML(s.evidence) + "</td></tr>\n";
  }
  page += "</tbody>\n</table>\n</div>\n</section>\n";

  // Escaped so that a less-than sign inside a JSON string cannot start an element. The browser
  // undoes the escaping, so the text shown is the original JSON.
  page += "<details>\n<summary>Embedded era22-flow.json</summary>\n<pre id=\"flow-json\">" + escapeHTML(json) +
          "</pre>\n</details>\n</main>\n</body>\n</html>\n";
  return page;
}

// Checks come first, writes after: a missing output or an open gate returns before a folder is
// created. Each later step stops at its first error.
platform::Error FreezeUXGate(std::string_view root, std::string_view output, UXFreezeResult& out) {
  // Cleared first, so a failed call hands back an empty result and not one from an earlier run.
  out = UXFreezeResult{};
  std::string dir;
  if (platform::Error e = evidencerules::requireOutput(output, dir)) return e;
  const FlowReport flow = BuildOperatorFlow(root);
  if (!uxGateHolds(flow)) return refusal("prior gates are not complete", flow);
  // Declared before the writer that is built from it, so it is destroyed after the writer.
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.writeRecord("ERA22_OPERATOR_FLOW.json", flow.toJSON())) return e;
  if (platform::Error e = w.write("ERA22_TAVRINCTL_UX_GATE_REPORT.md", renderUXGateReport(flow))) return e;
  // Sealing must stay the last step: a file written or changed after it would not match what was
  // sealed.
  if (platform::Error e = evidencerules::sealTree(w)) return e;
  out = {kUXStatus, dir};
  return {};
}

// Follows the same order as FreezeUXGate, with its own refusal text and file names.
platform::Error BuildUIBundle(std::string_view root, std::string_view output, UIBundleResult& out) {
  out = UIBundleResult{};
  std::string dir;
  if (platform::Error e = evidencerules::requireOutput(output, dir)) return e;
  const FlowReport flow = BuildOperatorFlow(root);
  if (!uxGateHolds(flow)) return refusal("operator flow is not ready for UI", flow);
  std::string index;
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.writeRecord("era22-flow.json", flow.toJSON())) return e;
  // The extra argument fills index, which is handed to the caller in the result once the remaining
  // steps succeed.
  if (platform::Error e = w.write("index.html", renderLocalUI(flow), &index)) return e;
  if (platform::Error e = w.write("ERA22_LOCAL_UI_REPORT.md", renderLocalUIReport(flow))) return e;
  if (platform::Error e = evidencerules::sealTree(w)) return e;
  // Set only after the seal, so a filled result means the complete bundle was written.
  out = {kUIStatus, dir, index};
  return {};
}

}  // namespace era22ux

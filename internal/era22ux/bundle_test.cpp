/*
 * Tests the HTML escaping, the rendered operator page and the two writers that save the flow to
 * disk. The page test renders a hand-built flow in memory. The writer tests first lay out evidence
 * with fixture::writePriorGates, then call the writer, then read its output back and compare it
 * with a flow built from the same root. That order matters, because both writers refuse while the
 * prior gates are incomplete. Manifest checks hash the bytes read back from disk, so a file
 * changed after it was hashed would be caught.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/era22ux/era22ux.h"
#include "internal/era22ux/flow_fixture.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"

namespace era22ux {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

// Counts matches that do not overlap: after a hit the search moves on by the length of sub, so
// "aaaa" holds "aa" twice. sub must not be empty, or the search would never advance.
std::size_t count(const std::string& s, const std::string& sub) {
  std::size_t n = 0;
  for (std::size_t at = s.find(sub); at != std::string::npos; at = s.find(sub, at + sub.size())) ++n;
  return n;
}

// Covers both kinds of quote, input that already holds entities, and UTF-8 bytes, newline and tab,
// which must come out unchanged.
TEST(EscapeHTML, OnePass) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"a && b", "a &amp;&amp; b"},
      {"<sha>", "&lt;sha&gt;"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"&lt;", "&amp;lt;"},  // replaced text is not scanned again
      {"&amp;&#39;", "&amp;amp;&amp;#39;"},
      {"</pre><script>x</script>", "&lt;/pre&gt;&lt;script&gt;x&lt;/script&gt;"},
      {"caf\xc3\xa9\n\t", "caf\xc3\xa9\n\t"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escapeHTML(in), want) << in;
}

// A flow whose values try to open markup: every one of them stays text.
FlowReport hostileFlow() {
  FlowReport f;
  f.priorGatesStatus = "PASS";
  f.uxGateStatus = "PASS";
  f.nextAction = "<next&>";
  // The five status words plus an uppercase "PASS", which is not a step status; it shows that the
  // pill class is chosen by an exact, case-sensitive match.
  for (const char* status : {"pass", "missing", "running", "pending", "blocked", "PASS"}) {
    FlowStep s;
    s.id = "id";
    s.name = "<script>alert('n')</script>";
    s.status = status;
    s.command = "tavrinctl a && tavrinctl b --runtime-sha <sha> \"q\"";
    s.mode = "<b>mode</b>";
    s.evidence = "deploy-logs/x'\"<img src=x>/R.md";
    f.steps.push_back(s);
  }
  return f;
}

TEST(LocalPage, EveryFlowValueIsText) {
  const FlowReport f = hostileFlow();
  const std::string page = renderLocalUI(f);
  // Tags are searched by their opening characters only, so one carrying attributes is found too.
  // The scheme and "url(" entries cover resources that could be pulled in through attributes or
  // styles.
  for (const char* banned : {"<script", "<form", "<input", "<link", "<img", "<b>", "<a ", "<iframe", "<object",
                             "<embed", "<button", "<meta http-equiv=\"refresh", "http://", "https://", "@import", "url("})
    EXPECT_EQ(page.find(banned), std::string::npos) << banned;
  EXPECT_EQ(count(page, "&lt;script&gt;alert(&#39;n&#39;)&lt;/script&gt;"), 6u);
  EXPECT_EQ(count(page, "tavrinctl a &amp;&amp; tavrinctl b --runtime-sha &lt;sha&gt; &quot;q&quot;"), 6u);
  EXPECT_NE(page.find("<code>&lt;next&amp;&gt;</code>"), std::string::npos);
  // Only the step whose status is exactly "pass" gets the pass pill; the header's pill is
  // always pending.
  EXPECT_EQ(count(page, "class=\"pill pass\""), 1u);
  // Five steps whose status is not exactly "pass", plus the header's pill, make six.
  EXPECT_EQ(count(page, "class=\"pill pending\""), 6u);
  EXPECT_NE(page.find("<span class=\"pill pending\">PENDING</span>"), std::string::npos);
  // The embedded JSON is the evidence file's JSON, escaped for the page.
  std::string json = jsonx::evidenceJSON(f.toJSON());
  // evidenceJSON ends with a newline that the page leaves out, so it is dropped here before
  // comparing.
  json.pop_back();
  EXPECT_NE(page.find("<pre id=\"flow-json\">" + escapeHTML(json) + "</pre>"), std::string::npos);
  EXPECT_NE(json.find("\\u003cscript\\u003e"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
  EXPECT_NE(page.find("connect-src 'none'"), std::string::npos);
  EXPECT_NE(page.find("form-action 'none'"), std::string::npos);
}

TEST(UXFreeze, WritesTheGateWhenPriorGatesPass) {
  EraEvidence t;
  fixture::writePriorGates(t);
  const std::string out = t.at("deploy-logs/era22-tavrinctl-ux-gate-20260601T000000Z");
  UXFreezeResult r;
  // An Error tests true when it holds a failure, so ASSERT_FALSE means success. The padding around
  // both arguments must be trimmed away, or the directory checked below would not be the one
  // written.
  ASSERT_FALSE(FreezeUXGate(" " + t.root() + " ", "  " + out + "\n", r));
  EXPECT_EQ(r.status, "ERA22_TAVRINCTL_UX_STABLE_PASS");
  EXPECT_EQ(r.outputDir, out);
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"ERA22_OPERATOR_FLOW.json",
                                                               "ERA22_TAVRINCTL_UX_GATE_REPORT.md", "SHA256SUMS.txt"}));
  const std::string json = testsupport::readAll(platform::join(out, "ERA22_OPERATOR_FLOW.json"));
  // Building the flow again after the freeze gives the same JSON, because no evidence rule matches
  // the directory the freeze has just written.
  EXPECT_EQ(json, jsonx::evidenceJSON(BuildOperatorFlow(t.root()).toJSON()));
  EXPECT_NE(json.find("tavrinctl node-factory plan-admission \\u0026\\u0026 tavrinctl"), std::string::npos);
  EXPECT_NE(json.find("--runtime-sha \\u003csha\\u003e"), std::string::npos);
  // With the gates passed, the commands accepted and nothing found against the soak, the list is
  // empty and is written as null.
  EXPECT_NE(json.find("\"findings\": null"), std::string::npos);

  const std::string report = testsupport::readAll(platform::join(out, "ERA22_TAVRINCTL_UX_GATE_REPORT.md"));
  // The opening of the report, down to the first step's line, is compared byte for byte.
  // flow_status stays PENDING even though both gate verdicts are PASS.
  const std::string head =
      "# Era22 TavrinCTL UX Gate Report\n\nstatus: ERA22_TAVRINCTL_UX_STABLE_PASS\nflow_status: PENDING\n"
      "prior_gates_status: PASS\nux_gate_status: PASS\nnext_action: minimal_local_operator_ui\n"
      "script_choreography_required: false\nsecrets_printed: false\nsource_copied_to_runtime_nodes: false\n"
      "public_exposure_approved: false\nbridge_control_approved: false\nai_direct_mutation_approved: false\n\n"
      "## Operator Commands\n\n"
      "- expansion_plan: status=pass mode=plan command=`tavrinctl expansion plan --target 6 --existing node-a "
      "--existing node-b --existing node-c --existing node-d --starting-letter e --starting-vmid 205 "
      "--starting-mgmt-host 9 --starting-tavrin-host 15 --runtime-sha <sha> --json` "
      "evidence=deploy-logs/era22-v2-expansion-plan-20260601T000000Z/ERA22_V2_EXPANSION_PLAN_REPORT.md\n";
  EXPECT_EQ(report.substr(0, head.size()), head);
  // The newline straight after the closing backquote matters: this step has no evidence and no
  // findings, so nothing may follow its command.
  EXPECT_NE(report.find("\n- ux_gate: status=pass mode=operator-ux command=`tavrinctl era22 flow --root . --json && "
                        "tavrinctl era22 ux-freeze --root . --output <dir>`\n"),
            std::string::npos);
  EXPECT_NE(report.find("\n- minimal_local_ui: status=missing mode=local-ui command=`"), std::string::npos);
  EXPECT_NE(report.find("\n- objective_final: status=pending mode=audit command=`tavrinctl era22 objective-freeze "
                        "--root . --output deploy-logs/era22-objective-audit-final-<timestamp>`\n"),
            std::string::npos);
  // One bullet for each of the seventeen steps and no others, so a findings list would also break
  // this count.
  EXPECT_EQ(count(report, "\n- "), 17u);

  const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
  std::vector<std::string> lines = {
      platform::sha256Hex(json) + "  ERA22_OPERATOR_FLOW.json",
      platform::sha256Hex(report) + "  ERA22_TAVRINCTL_UX_GATE_REPORT.md"};
  // Each line starts with its digest, so sorting whole lines orders them by hash and not by file
  // name. The order changes with the contents and has to be worked out here.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(sums, lines[0] + "\n" + lines[1] + "\n");
}

TEST(UIBundle, WritesThePageWhenPriorGatesPass) {
  EraEvidence t;
  fixture::writePriorGates(t);
  const std::string out = t.at("deploy-logs/era22-local-operator-ui-20260601T000000Z");
  // Taken before the bundle is written. Afterwards the bundle itself counts as evidence for step
  // 6, so a later flow would show that step as passed and differ from the saved one.
  const FlowReport flow = BuildOperatorFlow(t.root());
  UIBundleResult r;
  ASSERT_FALSE(BuildUIBundle(t.root(), out, r));
  EXPECT_EQ(r.status, "ERA22_LOCAL_UI_PASS");
  EXPECT_EQ(r.outputDir, out);
  EXPECT_EQ(r.indexPath, platform::join(out, "index.html"));
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"ERA22_LOCAL_UI_REPORT.md", "SHA256SUMS.txt",
                                                               "era22-flow.json", "index.html"}));
  const std::string json = testsupport::readAll(platform::join(out, "era22-flow.json"));
  EXPECT_EQ(json, jsonx::evidenceJSON(flow.toJSON()));
  const std::string page = testsupport::readAll(r.indexPath);
  EXPECT_EQ(page, renderLocalUI(flow));
  EXPECT_EQ(count(page, "class=\"pill pass\""), 6u);  // steps 0 to 5
  // Frozen under its conventional name, the bundle is the evidence of step 6.
  EXPECT_EQ(BuildOperatorFlow(t.root()).steps[6].evidence,
            "deploy-logs/era22-local-operator-ui-20260601T000000Z/ERA22_LOCAL_UI_REPORT.md");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "ERA22_LOCAL_UI_REPORT.md")),
            "# Era22 Local Operator UI Report\n\nstatus: ERA22_LOCAL_UI_PASS\nflow_status: PENDING\n"
            "prior_gates_status: PASS\nux_gate_status: PASS\nnext_action: minimal_local_operator_ui\n"
            "local_only: true\nexternal_network_required: false\nmutating_controls_present: false\n"
            "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\nbridge_control_approved: false\n"
            "ai_direct_mutation_approved: false\n\nfiles:\n- index.html\n- era22-flow.json\n- SHA256SUMS.txt\n");
  const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
  // Three lines for four files: the manifest does not list itself.
  EXPECT_EQ(count(sums, "\n"), 3u);
  for (const char* name : {"ERA22_LOCAL_UI_REPORT.md", "era22-flow.json", "index.html"})
    EXPECT_NE(sums.find(platform::sha256Hex(testsupport::readAll(platform::join(out, name))) + "  " + name + "\n"),
              std::string::npos)
        << name;
}

TEST(UXFreezeAndBundle, RefuseBeforeCreatingAnything) {
  EraEvidence t;
  fixture::writePriorGates(t);
  // Step 3's report gone: the prior gates do not pass.
  ASSERT_FALSE(platform::removeAll(t.at("deploy-logs/era22-runtime-only-replacement-drill-20260601T000000Z")));
  // Neither "out" nor "nested" exists yet, so checking "out" at the end also proves that no parent
  // directory was created.
  const std::string out = t.at("deploy-logs/out/nested");
  UXFreezeResult ux;
  platform::Error e = FreezeUXGate(t.root(), out, ux);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "prior gates are not complete; ux_gate_status=BLOCKED prior_gates_status=PENDING");
  // A refusal leaves the result struct untouched.
  EXPECT_EQ(ux.status, "");
  UIBundleResult ui;
  e = BuildUIBundle(t.root(), out, ui);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "operator flow is not ready for UI; ux_gate_status=BLOCKED prior_gates_status=PENDING");
  EXPECT_EQ(testsupport::typeOf(t.at("deploy-logs/out")), platform::FileType::Missing);

  // The prior gates are still incomplete here, yet the error is about the output directory, so
  // that check comes before the verdict on the gates.
  for (const char* blank : {"", " \t\n"}) {
    e = FreezeUXGate(t.root(), blank, ux);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), "output directory is required");
    e = BuildUIBundle(t.root(), blank, ui);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), "output directory is required");
  }
}

// The manifest covers the whole directory: files the operator left there, at any depth,
// with "/" paths; an earlier manifest is replaced, never listed.
TEST(UXFreeze, ManifestListsFilesAlreadyThere) {
  EraEvidence t;
  fixture::writePriorGates(t);
  const std::string out = t.at("deploy-logs/era22-tavrinctl-ux-gate-x");
  t.file("deploy-logs/era22-tavrinctl-ux-gate-x/notes.txt", "note\n");
  t.file("deploy-logs/era22-tavrinctl-ux-gate-x/sub/deeper/extra.md", "extra\n");
  t.file("deploy-logs/era22-tavrinctl-ux-gate-x/SHA256SUMS.txt", "stale\n");
  UXFreezeResult r;
  ASSERT_FALSE(FreezeUXGate(t.root(), out, r));
  const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
  // notes.txt, sub/deeper/extra.md, the flow JSON and the gate report make four.
  EXPECT_EQ(count(sums, "\n"), 4u);
  EXPECT_NE(sums.find(platform::sha256Hex("extra\n") + "  sub/deeper/extra.md\n"), std::string::npos);
  EXPECT_NE(sums.find(platform::sha256Hex("note\n") + "  notes.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("stale"), std::string::npos);
}

}  // namespace
}  // namespace era22ux

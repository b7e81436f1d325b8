// The operator flow, its UX gate freeze and its local operator page through the operator
// program, over small evidence trees built in a temp dir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/era22ux/flow_fixture.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;
namespace fixture = era22ux::fixture;

// Takes the words by value because it puts "era22" in front of them, so callers pass only the
// subcommand and its flags.
testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "era22");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// Callers return early when this is false, so on a platform with another path separator, or
// without the tool, their checks are skipped silently instead of failing.
bool posixTools(const char* tool) { return platform::separator() == '/' && testsupport::haveTool(tool); }

// Changes into the directory first because sha256sum resolves the names listed in the sums file
// against the working directory. With && a failed cd also gives a nonzero code, and --quiet leaves
// only the mismatches in the failure message.
void expectVerifies(const std::string& dir) {
  if (!posixTools("sha256sum")) return;
  auto check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c --quiet SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << dir << "\n" << check.out << check.err;
}

// jsonx::parse returns something true on failure, hence EXPECT_FALSE. A function that returns a
// value cannot use the ASSERT macros, so after bad JSON the test goes on with whatever v holds;
// callers need their own ASSERT before following a pointer from find.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(text, v)) << text;
  return v;
}

// A tree without evidence is a state to report and not an error: the exit code is 0 and stderr
// stays empty while the status reads PENDING.
TEST(Era22Flow, EmptyRootAsText) {
  EraEvidence t;
  auto r = run({"flow", "--root", t.root()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the header and the first two steps are fixed in full. The later steps are left out of
  // this prefix, and two of them are looked up one by one below.
  const std::string want =
      "Tavrin Era22 Operator Flow\nstatus: PENDING\nprior_gates_status: PENDING\nux_gate_status: BLOCKED\n"
      "next_action: expansion_plan\nscript_choreography_required: false\n"
      "step: expansion_plan status=missing mode=plan command=tavrinctl expansion plan --target 6 --existing node-a "
      "--existing node-b --existing node-c --existing node-d --starting-letter e --starting-vmid 205 "
      "--starting-mgmt-host 9 --starting-tavrin-host 15 --runtime-sha <sha> --json\n"
      "step: gate5_real_admission status=missing mode=live-gated command=tavrinctl node-factory plan-admission && "
      "tavrinctl runtime-package rebase && tavrinctl fleet verify --input <abcdef.json>\n";
  // substr clamps to the length of the output, so output that is too short fails the comparison
  // instead of throwing.
  EXPECT_EQ(r.out.substr(0, want.size()), want);
  // The newlines at both ends make this match a whole line, which also shows that a step without
  // evidence ends right after its command.
  EXPECT_NE(r.out.find("\nstep: ux_gate status=blocked mode=operator-ux command=tavrinctl era22 flow --root . --json "
                       "&& tavrinctl era22 ux-freeze --root . --output <dir>\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nstep: objective_final status=pending mode=audit command=tavrinctl era22 objective-freeze "
                       "--root . --output deploy-logs/era22-objective-audit-final-<timestamp>\n"),
            std::string::npos);

  r = run({"flow", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 0);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("next_action"), "expansion_plan");
  // Fatal, because the next lines follow the pointer and would crash on a missing key.
  ASSERT_TRUE(v.find("findings") && v.find("findings")->isArray());
  EXPECT_EQ(v.find("findings")->items().size(), 1u);
  EXPECT_EQ(v.find("findings")->items()[0].asString(), "prior gates are not complete");

  // Help counts as a usage exit, code 2 with the text on stderr. It lists the flags with one dash
  // although the runs above pass them with two.
  r = run({"flow", "-h"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "Usage of era22 flow:\n  -json\n    \temit JSON\n  -root string\n    \tevidence root (default \".\")\n");
}

// With the prior gates in place the UX gate reads PASS before any ux-freeze has run, and the next
// action moves on from expansion_plan to the operator page.
TEST(Era22Flow, PriorGatesPassingAsJSON) {
  EraEvidence t;
  fixture::writePriorGates(t);
  auto r = run({"flow", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The program's own JSON printer escapes nothing.
  EXPECT_NE(r.out.find("tavrinctl node-factory plan-admission && tavrinctl runtime-package rebase"), std::string::npos);
  EXPECT_NE(r.out.find("--runtime-sha <sha>"), std::string::npos);
  // Checked on the raw text, since a JSON parser would decode the escape and hide the difference.
  EXPECT_EQ(r.out.find("\\u0026"), std::string::npos);
  // With nothing to report, findings is null and not an empty array. The raw match also fixes it
  // as the last key, the two-space indent and the single newline after the closing brace.
  EXPECT_NE(r.out.find("\n  \"findings\": null\n}\n"), std::string::npos);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("prior_gates_status"), "PASS");
  EXPECT_EQ(v.getString("ux_gate_status"), "PASS");
  EXPECT_EQ(v.getString("next_action"), "minimal_local_operator_ui");

  r = run({"flow", "--root", t.root()});
  EXPECT_EQ(r.code, 0);
  // A passing step gains an evidence field at the end of its line, with the path given relative to
  // the root.
  EXPECT_NE(r.out.find("\nstep: fleet_verify_abcdef status=pass mode=verify command=tavrinctl fleet verify --input "
                       "<abcdef.json> --json evidence=deploy-logs/era22-fleet-verify-abcdef-20260601T000000Z/"
                       "FLEET_VERIFY_ABCDEF_REPORT.md\n"),
            std::string::npos);
}

// Reads the page with Python's HTML parser: no element or attribute that runs, loads or
// sends anything, and the embedded JSON reads back as the flow's JSON file without its
// final newline.
void expectPassivePage(const std::string& index, const std::string& flowJSON) {
  if (!posixTools("python3")) return;
  testsupport::TempDir tools;
  // The parser decodes character references before handle_data sees them, so an &amp;amp; in the
  // page compares equal to a plain ampersand in the file. Text can arrive in several pieces and is
  // therefore appended. A style attribute is a problem, while a style element is required.
  const std::string script = tools.write("page.py", R"PY(
import sys
from html.parser import HTMLParser

ACTIVE = {"script", "form", "input", "link", "iframe", "frame", "object", "embed", "button", "a", "img", "select",
          "textarea", "base", "audio", "video", "source", "svg", "math", "applet", "portal"}

class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.problems, self.tags, self.json, self.in_json = [], [], None, False
    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in ACTIVE:
            self.problems.append("element " + tag)
        for name, value in attrs:
            if name.startswith("on") or name in ("src", "href", "action", "formaction", "srcset", "style"):
                self.problems.append("attribute %s on %s" % (name, tag))
        if tag == "meta" and dict(attrs).get("http-equiv", "").lower() == "refresh":
            self.problems.append("refresh")
        if tag == "pre" and dict(attrs).get("id") == "flow-json":
            self.in_json, self.json = True, ""
    def handle_endtag(self, tag):
        if tag == "pre":
            self.in_json = False
    def handle_data(self, data):
        if self.in_json:
            self.json += data

page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
page.close()
want = open(sys.argv[2], encoding="utf-8").read()
for p in page.problems:
    print(p)
print("json=%s" % (page.json == want[:-1] and want.endswith("\n")))
print("sections=%s" % (page.tags.count("section"), ))
print("style=%s details=%s" % ("style" in page.tags, "details" in page.tags))
)PY");
  auto r = testsupport::runShell("python3 " + testsupport::shellQuoted(script) + " " + testsupport::shellQuoted(index) +
                                 " " + testsupport::shellQuoted(flowJSON));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The script exits with 0 even when it finds problems, but prints each one ahead of these three
  // lines, so a single forbidden element or attribute breaks the exact match.
  EXPECT_EQ(r.out, "json=True\nsections=2\nstyle=True details=True\n");
}

// The order matters: audit with both reports absent, freeze, bundle, then flow and audit again
// over the same tree, so that the change in status comes from the two commands.
TEST(Era22UX, FreezeAndBundleIntoConventionalDirectories) {
  EraEvidence t;
  fixture::writePriorGates(t);
  // The remaining closeout inputs, so that the closeout audit can find every report but the
  // two written here, and the start of the soak the final soak report is of.
  for (std::size_t i = 9; i < era22::closeoutInputs().size(); ++i) era22::write(t, era22::closeoutInputs()[i]);
  era22::writeSoakStart(t);
  const std::string ux = t.at("deploy-logs/era22-tavrinctl-ux-gate-20260601T000000Z");
  const std::string ui = t.at("deploy-logs/era22-local-operator-ui-20260601T000000Z");

  auto r = run({"closeout-audit", "--root", t.root(), "--json"});
  jsonx::Value audit = parsed(r.out);
  ASSERT_NE(audit.find("requirements"), nullptr);
  // Entries 7 and 8 are the two reports this test produces. They are picked by position, so a
  // change in the order of the requirements must be followed here and in the loop at the end.
  EXPECT_EQ(audit.find("requirements")->items()[7].getString("status"), "missing");
  EXPECT_EQ(audit.find("requirements")->items()[8].getString("status"), "missing");

  r = run({"ux-freeze", "--root", t.root(), "--output", ux});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "status: ERA22_TAVRINCTL_UX_STABLE_PASS\noutput_dir: " + ux + "\n");
  EXPECT_EQ(testsupport::names(ux), (std::vector<std::string>{"ERA22_OPERATOR_FLOW.json",
                                                              "ERA22_TAVRINCTL_UX_GATE_REPORT.md", "SHA256SUMS.txt"}));
  // Unlike the JSON that flow prints to stdout, the written file escapes ampersands and angle
  // brackets, so the two texts differ although they parse alike.
  const std::string uxJSON = testsupport::readAll(platform::join(ux, "ERA22_OPERATOR_FLOW.json"));
  EXPECT_NE(uxJSON.find("\\u0026\\u0026"), std::string::npos);
  EXPECT_NE(uxJSON.find("\\u003csha\\u003e"), std::string::npos);
  expectVerifies(ux);

  r = run({"ui-bundle", "--output", ui, "--root", t.root()});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string index = platform::join(ui, "index.html");
  EXPECT_EQ(r.out, "status: ERA22_LOCAL_UI_PASS\noutput_dir: " + ui + "\nindex: " + index + "\n");
  EXPECT_EQ(testsupport::names(ui), (std::vector<std::string>{"ERA22_LOCAL_UI_REPORT.md", "SHA256SUMS.txt",
                                                              "era22-flow.json", "index.html"}));
  const std::string flowJSON = platform::join(ui, "era22-flow.json");
  // Byte for byte equal, though the bundle runs when the freeze directory is already in the tree.
  // Anything in the JSON that varied from run to run would break this.
  EXPECT_EQ(testsupport::readAll(flowJSON), uxJSON);
  const std::string page = testsupport::readAll(index);
  EXPECT_NE(page.find("tavrinctl node-factory plan-admission &amp;&amp; tavrinctl runtime-package rebase"),
            std::string::npos);
  EXPECT_EQ(page.find("&&"), std::string::npos);
  expectPassivePage(index, flowJSON);
  expectVerifies(ui);

  // The flow and the closeout audit find both.
  r = run({"flow", "--root", t.root(), "--json"});
  const jsonx::Value flow = parsed(r.out);
  // Steps are picked by position too; index 6 is the operator page step, and once it passes the
  // next action moves past minimal_local_operator_ui.
  const jsonx::Value& step6 = flow.find("steps")->items()[6];
  EXPECT_EQ(step6.getString("status"), "pass");
  EXPECT_EQ(step6.getString("evidence"), "deploy-logs/era22-local-operator-ui-20260601T000000Z/ERA22_LOCAL_UI_REPORT.md");
  EXPECT_EQ(flow.getString("next_action"), "partial_failure_recovery");
  r = run({"closeout-audit", "--root", t.root(), "--json"});
  audit = parsed(r.out);
  for (std::size_t i : {7u, 8u}) {
    const jsonx::Value& q = audit.find("requirements")->items()[i];
    EXPECT_EQ(q.getString("status"), "pass") << q.getString("name");
    EXPECT_EQ(q.getString("sha256_status"), "pass") << q.getString("name");
  }
}

TEST(Era22UX, RefusedWithoutTheGate) {
  EraEvidence t;
  fixture::writePriorGates(t);
  // Taking away one prior gate's directory is enough to turn PASS into PENDING and block the UX
  // gate. Fatal, because with the directory still there the refusals below would not occur.
  ASSERT_FALSE(platform::removeAll(t.at("deploy-logs/era22-runtime-only-replacement-drill-20260601T000000Z")));
  const std::string out = t.at("deploy-logs/era22-tavrinctl-ux-gate-x");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first two cases are refused by the gate, the last two for their output argument. Those run
  // over the same blocked tree yet report only the directory, so that check comes before the gate,
  // and a single space counts as no directory.
  const std::vector<Case> cases = {
      {{"ux-freeze", "--root", t.root(), "--output", out},
       "era22 ux-freeze failed: prior gates are not complete; ux_gate_status=BLOCKED prior_gates_status=PENDING\n"},
      {{"ui-bundle", "--root", t.root(), "--output", out},
       "era22 ui-bundle failed: operator flow is not ready for UI; ux_gate_status=BLOCKED "
       "prior_gates_status=PENDING\n"},
      {{"ux-freeze", "--root", t.root()}, "era22 ux-freeze failed: output directory is required\n"},
      {{"ui-bundle", "--root", t.root(), "--output", " "}, "era22 ui-bundle failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // A refusal must not leave even an empty output directory behind.
    EXPECT_EQ(testsupport::typeOf(out), platform::FileType::Missing);
  }
  // An unknown flag exits with 2, where a refused command exits with 1. The rfind from position 0
  // tests only the start of stderr, so whatever follows the first line is left open.
  auto r = run({"ui-bundle", "--json"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("flag provided but not defined: -json\n", 0), 0u) << r.err;
}

}  // namespace

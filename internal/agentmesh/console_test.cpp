/*
 * Pins the operator console to exact values, from the built snapshot through its validation and
 * page to the frozen files. Each test builds its own temporary tree: an empty one gives FAIL with
 * a single finding, and one holding the rollup document gives PASS. The validation and page tests
 * then change fields of a built snapshot and look at what the validator or the renderer makes of
 * them. The freeze tests read back what was written to the output directory, including one that
 * already held other entries.
 */
#include "internal/agentmesh/console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

using Strings = std::vector<std::string>;

Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The search resumes one byte after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The views hold the evidence_missing entry instead of an empty list, so the rule on view
// references adds no second finding.
TEST(OperatorConsole, EmptyTreeFailsOnTheTimelineAlone) {
  testsupport::TempDir dir;
  const OperatorConsoleSnapshot s = BuildOperatorConsole(dir.path(), {});
  EXPECT_EQ(s.status, "FAIL");
  EXPECT_EQ(s.findings, Strings{"evidence_timeline_empty"});
  Strings ids, statuses;
  for (const auto& v : s.views) {
    ids.push_back(v.view_id);
    statuses.push_back(v.status);
    EXPECT_EQ(v.evidence_refs, Strings{"evidence_missing"}) << v.view_id;
  }
  EXPECT_EQ(ids, (Strings{"civilization-dashboard", "agent-mission-viewer", "topology-live-map", "evidence-timeline",
                          "approval-queue", "guardian-verdict-viewer", "simulation-dashboard", "skill-registry-browser",
                          "expansion-planning", "recovery-dashboard"}));
  // The skill registry browser shows the current truth report's FAIL; the buckets stay fixed.
  EXPECT_EQ(statuses,
            (Strings{"PASS", "PASS", "PENDING", "PASS", "RUNNING", "PASS", "PASS", "FAIL", "PENDING", "PASS"}));
  const jsonx::Value v = s.toJSON();
  // The key must be there with a null value; a missing key would make find return nullptr, as the
  // next test expects for findings.
  EXPECT_TRUE(v.find("evidence_timeline")->isNull());
  std::string buckets;
  ASSERT_FALSE(compactJSON(*v.find("status_buckets"), buckets));
  EXPECT_EQ(buckets, R"([{"status":"PASS","count":7},{"status":"RUNNING","count":1},{"status":"PENDING","count":2}])");
  Strings keys;
  // The order of the keys is part of the check. findings comes last and is there because this
  // snapshot fails; a passing one ends with recovery_status.
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (Strings{"schema", "status", "mode", "local_only", "cloud_dependency", "mutating_controls_enabled",
                           "secrets_displayed", "redaction_enforced", "views", "status_buckets", "evidence_timeline",
                           "approval_queue", "agent_count", "skill_count", "guardian_verdict_count",
                           "gate_simulation_digest", "expansion_planning_status", "recovery_status", "findings"}));
  // These counts are reached without any file in the tree, so they do not depend on evidence being
  // present.
  EXPECT_EQ(s.agent_count, 20);
  EXPECT_EQ(s.skill_count, 3);
  EXPECT_EQ(s.guardian_verdict_count, 3);
  // The digest follows the tree: with the rollup document in place the next test expects another
  // value.
  EXPECT_EQ(s.gate_simulation_digest, "4ad83820cc865fc44a2f3bb02e82370554143ac8282eb160b6afb0164cff81ca");
  EXPECT_EQ(s.expansion_planning_status, "PASS");
  EXPECT_EQ(s.recovery_status, "era27-bounded-runtime-peer-repair");
  ASSERT_EQ(s.approval_queue.size(), 3u);
  EXPECT_EQ(s.approval_queue[1].approval_id, "approval-era29-federation");
}

// The second root holds no document itself, so the build has to find the knowledge root above it.
// The path in the timeline stays relative to that root, which is why both rounds expect the same
// values.
TEST(OperatorConsole, RollupDocumentPassesFromItsDirectoryAndBelow) {
  testsupport::TempDir dir;
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  dir.mkdir("a/b");
  for (const std::string& root : {dir.path(), dir.at("a/b")}) {
    SCOPED_TRACE(root);
    const OperatorConsoleSnapshot s = BuildOperatorConsole(root, {});
    EXPECT_EQ(s.status, "PASS");
    EXPECT_TRUE(s.findings.empty());
    EXPECT_EQ(s.toJSON().find("findings"), nullptr);
    ASSERT_EQ(s.evidence_timeline.size(), 1u);
    EXPECT_EQ(s.evidence_timeline[0].path, "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md");
    EXPECT_EQ(s.evidence_timeline[0].sha256, platform::sha256Hex("rollup\n"));
    for (const auto& v : s.views) EXPECT_EQ(v.evidence_refs, Strings{"TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md"});
    EXPECT_EQ(s.views[7].status, "PASS");
    EXPECT_EQ(s.gate_simulation_digest, "67633d851e00917b0b2c5823e03d16445cba24a8a90919ad750a3d05d5d54e25");
  }
}

TEST(OperatorConsole, TheTimeDoesNotEnterTheSnapshot) {
  testsupport::TempDir dir;
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  // Compares the encoded bytes, so a time that entered any written field would show, whichever it
  // was.
  const auto encoded = [&](std::int64_t unix) {
    return jsonx::evidenceJSON(BuildOperatorConsole(dir.path(), timeutil::Time::fromUnix(unix)).toJSON());
  };
  EXPECT_EQ(encoded(1767323045), encoded(1893456000));
  EXPECT_EQ(encoded(1767323045), jsonx::evidenceJSON(BuildOperatorConsole(dir.path(), {}).toJSON()));
}

// Every case edits its own copy of a passing snapshot, so the findings come from the edit alone.
// The lists are compared as a whole, which fixes the order of the rules as well as their texts.
TEST(OperatorConsole, ValidationTable) {
  testsupport::TempDir dir;
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "rollup\n");
  const OperatorConsoleSnapshot base = BuildOperatorConsole(dir.path(), {});
  ASSERT_EQ(base.status, "PASS");
  struct Case {
    const char* name;
    void (*edit)(OperatorConsoleSnapshot&);
    Strings want;
  };
  const Case cases[] = {
      {"no recovery view", [](OperatorConsoleSnapshot& s) { s.views.pop_back(); },
       {"missing_console_view:recovery-dashboard"}},
      {"an eleventh view without references",
       [](OperatorConsoleSnapshot& s) { s.views.push_back({"extra-view", "Extra", "PASS", {}}); },
       {"console_view_evidence_missing:extra-view"}},
      {"no RUNNING bucket", [](OperatorConsoleSnapshot& s) { s.status_buckets = {{"PASS", 0}, {"PENDING", 5}}; },
       {"missing_status_bucket:RUNNING"}},
      {"a mutating approval item", [](OperatorConsoleSnapshot& s) { s.approval_queue[1].mutating_control = true; },
       {"approval_item_boundary_failure:approval-era29-federation"}},
      {"not local, secrets shown",
       [](OperatorConsoleSnapshot& s) {
         // These two fields trigger rules that the next case triggers through cloud_dependency and
         // redaction_enforced, so both halves of each condition are tried.
         s.local_only = false;
         s.secrets_displayed = true;
       },
       {"operator_console_not_local_only", "operator_console_redaction_failure"}},
      {"every rule once",
       [](OperatorConsoleSnapshot& s) {
         s.schema = "v0";
         s.cloud_dependency = true;
         s.mutating_controls_enabled = true;
         s.redaction_enforced = false;
         // View 0 stays in the list without references, while the next line removes index 3,
         // evidence-timeline; the two edits thus meet different rules.
         s.views[0].evidence_refs.clear();
         s.views.erase(s.views.begin() + 3);
         s.status_buckets.clear();
         s.evidence_timeline.clear();
         // With no items left the item rule cannot fire; the mutating approval case covers it.
         s.approval_queue.clear();
       },
       {"operator_console_schema_mismatch", "operator_console_not_local_only",
        "operator_console_mutating_controls_enabled", "operator_console_redaction_failure",
        "console_view_evidence_missing:civilization-dashboard", "missing_console_view:evidence-timeline",
        "missing_status_bucket:PASS", "missing_status_bucket:RUNNING", "missing_status_bucket:PENDING",
        "evidence_timeline_empty", "approval_queue_empty"}},
      {"what no rule looks at",
       [](OperatorConsoleSnapshot& s) {
         // The validator works out its status from the findings, so a FAIL already stored here
         // does not count.
         s.status = "FAIL";
         s.mode = "cloud";
         s.views[5].status = "FAIL";
         s.views[2].title = "";
         s.status_buckets[0].count = 99;
         s.agent_count = 0;
         s.gate_simulation_digest.clear();
         s.approval_queue[0].status = "APPROVED";
         s.views.push_back(s.views[0]);  // a duplicate
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OperatorConsoleSnapshot s = base;
    c.edit(s);
    const ValidationReport v = ValidateOperatorConsole(s);
    EXPECT_EQ(v.findings, c.want);
    EXPECT_EQ(v.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

TEST(OperatorConsolePage, EscapesTextAndKeepsClassNamesInside) {
  testsupport::TempDir dir;
  OperatorConsoleSnapshot s = BuildOperatorConsole(dir.path(), {});
  s.views[0].title = "Fleet <north> & \"south\" 'east'";
  // The class loses the quotes, the space and the equals sign and becomes xonmouseovery; the cell
  // text keeps them all, with the quotes escaped.
  s.views[1].status = "x\" onmouseover=\"y";
  s.approval_queue[0].status = "APPROVED";
  s.gate_simulation_digest = "<b>";
  const std::string page = RenderOperatorConsoleHTML(s);
  EXPECT_NE(page.find("<td>Fleet &lt;north&gt; &amp; &#34;south&#34; &#39;east&#39;</td>"), std::string::npos);
  // The crafted status cannot leave its attribute: the class keeps [a-z0-9_-] only.
  EXPECT_NE(page.find("<td class=\"status xonmouseovery\">x&#34; onmouseover=&#34;y</td>"), std::string::npos) << page;
  // The visible text holds the word and equals sign followed by an escaped quote, so this search
  // hits only a real attribute.
  EXPECT_EQ(page.find("onmouseover=\""), std::string::npos);
  // A FAIL view is classed "status fail"; approval rows are "status pending" whatever they say.
  EXPECT_NE(page.find("<td>Skill Registry Browser</td><td class=\"status fail\">FAIL</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>Review bounded repair proposal</td><td class=\"status pending\">APPROVED</td>"),
            std::string::npos);
  // Cut down to the one section, since the Views table has cells with the same class for its two
  // PENDING views.
  const std::string approvals = page.substr(page.find("<h2>Approval Queue</h2>"));
  EXPECT_EQ(countOf(approvals.substr(0, approvals.find("</section>")), "<td class=\"status pending\">"), 3u);
  // Bucket cards: the word as label, the count classed by the word.
  EXPECT_NE(page.find("<div class=\"muted\">PASS</div><div class=\"status pass\">7</div>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"muted\">Gate simulation digest</div><div>&lt;b&gt;</div>"), std::string::npos);
  // An empty timeline: the header row and an empty body.
  EXPECT_NE(page.find("<h2>Evidence Timeline</h2><table><thead><tr><th>Evidence</th><th>SHA256</th></tr></thead>"
                      "<tbody></tbody></table>"),
            std::string::npos);
  EXPECT_TRUE(textutil::hasPrefix(page, "<!doctype html><html lang=\"en\">"));
  EXPECT_TRUE(textutil::hasSuffix(page, "</html>"));
  for (const char* absent : {"\n", "\r", "<script", "<form", "<a ", "<link", "<input", "<button", "http"})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

TEST(OperatorConsolePage, ALineBreakInATextStaysOnTheLine) {
  testsupport::TempDir dir;
  OperatorConsoleSnapshot s = BuildOperatorConsole(dir.path(), {});
  // The line feed becomes &#10; and the carriage return &#13;, and the whole page is then searched
  // for a raw line feed.
  s.views[0].title = "two\nlines\r";
  const std::string page = RenderOperatorConsoleHTML(s);
  EXPECT_NE(page.find("<td>two&#10;lines&#13;</td>"), std::string::npos);
  EXPECT_EQ(page.find('\n'), std::string::npos);
}

TEST(OperatorConsoleFreeze, EmptyRootFreezesAllFourFilesAndFails) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  EvidenceFreezeResult r;
  ASSERT_FALSE(FreezeOperatorConsole(dir.path(), out, {}, r));
  EXPECT_EQ(r.status, "FAIL");
  EXPECT_EQ(r.findings, Strings{"evidence_timeline_empty"});
  Strings names = testsupport::names(out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"ERA30_OPERATOR_CONSOLE_REPORT.md", "OPERATOR_CONSOLE.html", "OPERATOR_CONSOLE_SNAPSHOT.json",
                            "SHA256SUMS.txt"}));
  const Strings report = lines(testsupport::readAll(r.report_path));
  ASSERT_EQ(report.size(), 27u);
  EXPECT_EQ(report[0], "# Tavrin Era30 Operator Console / Civilization Dashboard");
  EXPECT_EQ(report[2], "status: FAIL");
  EXPECT_EQ(report[3], "mode: local-only / static-html / read-only");
  EXPECT_EQ(report[7], "- civilization_dashboard: true");
  EXPECT_EQ(report[16], "- recovery_dashboard: true");
  EXPECT_EQ(report[17], "- local_only_default: true");
  EXPECT_EQ(report[18], "- cloud_dependency: false");
  EXPECT_EQ(report[21], "- status_buckets: PASS/RUNNING/PENDING");
  EXPECT_TRUE(textutil::hasPrefix(report[25], "Era30 is closed as a local static operator console."));
  EXPECT_EQ(report[26], "- finding: evidence_timeline_empty");
  // The output directory lies inside the root, so this second build runs with the frozen files in
  // the tree and must still give the same page.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "OPERATOR_CONSOLE.html")),
            RenderOperatorConsoleHTML(BuildOperatorConsole(dir.path(), {})));
  // Three entries for four files: the checksum list does not name itself.
  EXPECT_EQ(lines(testsupport::readAll(r.sha256sums)).size(), 3u);

  // A path of blanks counts as missing. r is reused, so its old finding must be replaced, not
  // added to.
  EXPECT_EQ(FreezeOperatorConsole(dir.path(), "  ", {}, r).text(), "output dir is required");
  EXPECT_EQ(r.findings, Strings{"output_dir_required"});
}

// A reused output directory: a FIFO there is neither read nor listed, and a link planted at the
// page's name is replaced by the page instead of being written through.
TEST(OperatorConsoleFreeze, AReusedDirectoryNeverBlocksNorFollowsALink) {
  testsupport::TempDir dir;
  const std::string out = dir.mkdir("out");
  const std::string fifo = platform::join(out, "pipe.txt");
  if (!testsupport::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  // Known content behind the link: writing through it would change these bytes.
  dir.write("elsewhere.html", "outside\n");
  // The link must really exist, or the checks on it below would pass without testing anything.
  ASSERT_EQ(testsupport::runShell("ln -s " + testsupport::shellQuoted(dir.at("elsewhere.html")) + " " +
                                  testsupport::shellQuoted(platform::join(out, "OPERATOR_CONSOLE.html")))
                .code,
            0);
  EvidenceFreezeResult r;
  // Opening a FIFO to read waits until there is a writer, so a freeze that read pipe.txt would
  // hang.
  const platform::Error e =
      testsupport::finishesWithoutBlocking([&] { return FreezeOperatorConsole(dir.path(), out, {}, r); }, {fifo});
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(testsupport::readAll(dir.at("elsewhere.html")), "outside\n");
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "OPERATOR_CONSOLE.html")), platform::FileType::Regular);
  const std::string sums = testsupport::readAll(r.sha256sums);
  EXPECT_EQ(sums.find("pipe.txt"), std::string::npos);
  EXPECT_EQ(lines(sums).size(), 3u);
}

}  // namespace
}  // namespace agentmesh

// The topology console freeze and the pre-control certification as a black box, on evidence
// trees the tests write themselves (files and SHA256SUMS.txt), not on other commands' output.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::compact;
using testsupport::readAll;
using testsupport::readJSON;
using testsupport::stringsOf;

// Runs the program afresh with these words and hands back its exit code, standard output and
// standard error unjudged, so a test that expects a refusal uses it just as one that expects
// success. Runs share nothing here but the files in the test's temp tree.
testsupport::ProgramResult tavrinctl(std::vector<std::string> words) {
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

using Files = std::map<std::string, std::string>;  // name -> content

// Writes the files into dir (relative to the tree, "/" separated) and, unless told not to,
// a SHA256SUMS.txt listing each of them.
void writeDir(const testsupport::TempDir& tree, const std::string& dir, const Files& files, bool seal = true) {
  // The lines gathered here follow the map's order, so the manifest comes out sorted by file name
  // and the same for the same input.
  std::string sums;
  for (const auto& [name, content] : files) {
    tree.write(dir + "/" + name, content);
    // The digest is taken from the content in memory, in the sha256sum form: digest, two blanks,
    // name relative to dir. A test that later overwrites a file without touching the manifest
    // therefore gets a hash mismatch.
    sums += platform::sha256Hex(content) + "  " + name + "\n";
  }
  // Written after the loop, so the manifest never lists itself.
  if (seal) tree.write(dir + "/SHA256SUMS.txt", sums);
}

// Input names shared by the tree builders and the expected paths; a change to one of them moves
// both sides of a check together.
const char* kReport97 = "ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md";
const char* kReport99 = "ERA99_ADMISSION_REGISTRY_V2_REPORT.md";
const char* kRegistry = "ADMISSION_REGISTRY_V2.json";

// Glues one asset record together as raw JSON text. Nothing is escaped, so an id with a quote or a
// backslash must arrive already escaped for JSON. The defaults describe an asset within its
// boundaries; aiOnly = false or control = true each turns it into a boundary violation.
std::string asset(const std::string& id, const std::string& state, const std::string& ref = "r.md",
                  bool aiOnly = true, bool control = false) {
  // The member "extra" is one the checks never name: the consistent tree must pass with it, which
  // holds the registry reader to accepting members it does not know.
  return R"({"asset_id":")" + id + R"(","kind":"switch","address":"10.0.0.9","state":")" + state +
         R"(","evidence_ref":")" + ref + R"(","control_permitted":)" + (control ? "true" : "false") +
         R"(,"public_exposure":false,"runtime_mutation":false,"bridge_control_mode":false,"ai_recommendation_only":)" +
         (aiOnly ? "true" : "false") + R"(,"automatic_admission":false,"extra":[1]})";
}

// Wraps the records in the v2 schema, with a comma before each but the first: two records give
// [a,b], none gives []. A registry of another schema has to be written out by hand, as one row of
// the inconsistent inputs does.
std::string registry(const std::vector<std::string>& assets) {
  std::string list;
  for (std::size_t i = 0; i < assets.size(); ++i) list += (i ? "," : "") + assets[i];
  return R"({"schema":"tavrin.admission.registry.v2","created_utc":"x","assets":[)" + list + "]}";
}

// One asset for each of three states, in an order the expected trust classes and references rely
// on. The blank evidence_ref of gw-01 is deliberate: ConsistentTreePasses expects the path of the
// era 99 report in its place. As the default argument of writeConsoleInputs, it also feeds tests
// that don't mention it.
const std::string kConsistentRegistry = registry({asset("gw-01", "admitted_read_only", "  "),
                                                  asset("sw-02", "observed"), asset("ap-03", "quarantined")});

// The three evidence directories of a consistent tree; the era 99 registry as given.
void writeConsoleInputs(const testsupport::TempDir& tree, const std::string& reg = kConsistentRegistry,
                        bool era104 = true) {
  // Two files here, three for era 99 and one for era 104 make the six entries ConsistentTreePasses
  // expects in the temporal store. Each directory is sealed by writeDir, so whatever registry text
  // is given, its digest matches.
  writeDir(tree, "deploy-logs/era97-authorized-discovery-v3-20260101",
           {{kReport97, "# era97\n\nstatus: PASS\n"}, {"OBSERVED_ASSET_INVENTORY_V3.json", "[]\n"}});
  writeDir(tree, "deploy-logs/era99-admission-registry-v2-20260101",
           {{kReport99, "# era99\n\nstatus: PASS\n"}, {kRegistry, reg}, {"OPERATOR_ADMISSION_JOURNAL_V2.json", "null\n"}});
  // Leaving this directory out takes away one input and nothing else, which is how a test gets
  // era104_report_missing as its single finding.
  if (era104)
    writeDir(tree, "deploy-logs/era104-admission-closeout-20260101",
             {{"ERA104_ADMISSION_CLOSEOUT_REPORT.md", "status: PASS\n- automatic_admission: false\n- ai_admission: false\n"}});
}

// What one freeze left behind: what the process said, and the console document read back from the
// output directory rather than from standard output.
struct ConsoleRun {
  testsupport::ProgramResult result;
  jsonx::Value console;
  std::string out;  // the output directory
};

// Runs the freeze over the tree and loads its console document without checking the exit code,
// since a freeze with findings exits 1 and the tests still read those findings from the document.
// The output directory has a fixed name, so a test can put a file into it beforehand.
ConsoleRun freezeConsole(const testsupport::TempDir& tree) {
  ConsoleRun run;
  run.out = tree.at("deploy-logs/era105-era112-topology-console-1");
  run.result = tavrinctl({"topology", "console-freeze", "--root", tree.path(), "--output", run.out});
  run.console = readJSON(platform::join(run.out, "TOPOLOGY_CONSOLE_V2.json"));
  return run;
}

// Checks the program's manifest with the system's own sha256sum, so the digests are not judged by
// the code that made them. Where that tool is absent or paths aren't "/"-separated it returns
// without checking anything. It proves that the listed files match, not that every file in the
// directory is listed.
void expectSumsVerify(const std::string& dir) {
  if (!testsupport::haveTool("sha256sum") || platform::separator() != '/') return;
  // The names in the manifest are relative, so the check has to run from inside dir. --strict
  // makes a badly formed line fail too, not only a wrong digest. The path stands in single quotes,
  // so it must not hold one itself.
  auto check = testsupport::runShell("cd '" + dir + "' && sha256sum -c --strict SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << check.out;
}

// With no inputs the freeze still writes its full output. Six findings name the missing inputs, in
// the order era 97, 99, 104, and two more follow from having no assets. These are results, not
// errors of the run: exit code 1, but nothing on standard error.
TEST(TopologyConsoleFreeze, EmptyRootFailsWithEveryFindingAndNullLists) {
  testsupport::TempDir tree;
  const ConsoleRun run = freezeConsole(tree);
  EXPECT_EQ(run.result.code, 1) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  const jsonx::Value& c = run.console;
  EXPECT_EQ(stringsOf(c.find("findings")),
            (std::vector<std::string>{"era97_report_missing", "era97_inventory_missing", "era99_report_missing",
                                      "era99_registry_missing", "era99_journal_missing", "era104_report_missing",
                                      "no_assets_available_for_topology", "read_only_bridge_view_missing"}));
  // The counts must be the number 0 although the lists they count are null.
  for (const char* key : {"asset_count", "admission_queue_count", "temporal_entry_count"})
    EXPECT_EQ(c.find(key)->asInt(), 0) << key;
  // An empty list is written as null here, not as [], and readers of the document may depend on
  // the difference.
  for (const char* key : {"assets", "evidence_overlay", "admission_queue"}) EXPECT_TRUE(c.find(key)->isNull()) << key;
  EXPECT_TRUE(c.find("bridge_view")->find("profiles")->isNull());
  EXPECT_TRUE(c.find("temporal_store")->find("entries")->isNull());
  // The site, its cell and node-a are there even without assets. Within the cell both forms of
  // empty occur: assets is null, while bridges and links are [].
  EXPECT_EQ(compact(*c.find("sites")),
            R"([{"site_id":"site:authorized-lab","cells":[{"cell_id":"cell:authorized-discovery",)"
            R"("nodes":[{"node_id":"node-a","role":"source-orchestrator"}],"assets":null,"bridges":[],"links":[]}]}])");
  const std::string page = readAll(platform::join(run.out, "index.html"));
  EXPECT_NE(page.find("<h2>Admission queue</h2>\n<ul>\n<li>None</li>\n</ul>"), std::string::npos) << page;
  // Compared as a whole file, so the indentation, the member order and the final newline are all
  // held fixed.
  EXPECT_EQ(readAll(platform::join(run.out, "TOPOLOGY_TEMPORAL_STORE_V2.json")),
            "{\n  \"schema\": \"tavrin.era106.temporal.topology.store.v2\",\n  \"entries\": null\n}\n");
  expectSumsVerify(run.out);
}

// Follows one good tree through every output: the console document, the report, the raw log,
// standard output, the manifest and the page.
TEST(TopologyConsoleFreeze, ConsistentTreePasses) {
  testsupport::TempDir tree;
  writeConsoleInputs(tree);
  // Placed in the output directory before the run. The freeze must accept a directory that already
  // holds a file, and must list that file in its new manifest, which is checked further down.
  tree.write("deploy-logs/era105-era112-topology-console-1/operator-note.txt", "kept\n");
  const ConsoleRun run = freezeConsole(tree);
  EXPECT_EQ(run.result.code, 0) << run.result.err << run.result.out;
  const jsonx::Value& c = run.console;
  EXPECT_EQ(c.getString("status"), "PASS");
  EXPECT_TRUE(c.find("findings")->isNull());
  const std::string era99Report = tree.at("deploy-logs/era99-admission-registry-v2-20260101/" + std::string(kReport99));
  std::vector<std::string> trust, refs;
  for (const auto& a : c.find("assets")->items()) {
    trust.push_back(a.getString("trust_class"));
    refs.push_back(a.getString("evidence_ref"));
  }
  // The state decides the trust class: admitted_read_only gives trusted_read_only, observed gives
  // unknown_observed, and quarantined stays as it is.
  EXPECT_EQ(trust, (std::vector<std::string>{"trusted_read_only", "unknown_observed", "quarantined"}));
  // The two blanks given for gw-01 count as no reference and are replaced by the path of the era
  // 99 report; "r.md" is passed through unchanged.
  EXPECT_EQ(refs, (std::vector<std::string>{era99Report, "r.md", "r.md"}));
  // Only the observed asset waits for a decision; the admitted one and the quarantined one are not
  // queued. The entry is a draft that asks for both operator and guardian and says it changes
  // nothing at runtime.
  EXPECT_EQ(compact(*c.find("admission_queue")),
            R"([{"asset_id":"sw-02","current_state":"observed","draft_decision":"review_for_read_only_admission",)"
            R"("requires_operator":true,"requires_guardian":true,"mutates_runtime":false}])");
  // Only the admitted asset gets a bridge profile, its id being "bridge-profile-" and the asset
  // id. The same id must appear again among the bridges of the cell.
  EXPECT_EQ(compact(*c.find("bridge_view")),
            R"({"mode":"read_only","profiles":[{"profile_id":"bridge-profile-gw-01","asset_id":"gw-01",)"
            R"("mode":"read_only","control_permitted":false}]})");
  const jsonx::Value& cell = c.find("sites")->items()[0].find("cells")->items()[0];
  EXPECT_EQ(compact(*cell.find("bridges")), R"([{"bridge_id":"bridge-profile-gw-01","mode":"read_only","asset_id":"gw-01"}])");
  EXPECT_EQ(cell.find("links")->size(), 3u);
  const auto& entries = c.find("temporal_store")->find("entries")->items();
  // Stops the test here if the count is off, since the lines below index into the list.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[3].getString("event_id"), "era99_registry");
  // The digest must be that of the registry file's exact bytes, the same value writeDir put into
  // the input's manifest.
  EXPECT_EQ(entries[3].getString("sha256"), platform::sha256Hex(kConsistentRegistry));
  EXPECT_EQ(entries[3].getString("status"), "PASS");
  EXPECT_EQ(c.find("temporal_entry_count")->asInt(), 6);

  // The time differs from run to run, so it is read from the console document and set into the
  // expected report and log. This also demands that all three carry the very same time.
  const std::string created = c.getString("created_utc");
  EXPECT_EQ(readAll(platform::join(run.out, "ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md")),
            "# Tavrin Era105-Era112 Topology Console\n\nstatus: PASS\ncreated_utc: " + created +
                "\n\n## Result\n\n- asset_count: 3\n- admission_queue_count: 1\n- temporal_entry_count: 6\n"
                "- local_static_only: true\n- mutating_controls: false\n- requires_network: false\n"
                "- public_exposure: false\n- bridge_control_mode: false\n- ai_direct_mutation: false\n"
                "- automatic_admission: false\n\n## Findings\n\n- none\n");
  EXPECT_EQ(readAll(platform::join(run.out, "ERA105_ERA112_TOPOLOGY_CONSOLE_RAW.log")),
            "created_utc=" + created +
                "\nstatus=PASS\nasset_count=3\nadmission_queue_count=1\ntemporal_entry_count=6\n"
                "local_static_only=true\nmutating_controls=false\nrequires_network=false\n");
  EXPECT_EQ(run.result.out,
            "Tavrin Topology Console Freeze\nstatus: PASS\noutput_dir: " + run.out + "\nreport: " +
                platform::join(run.out, "ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md") + "\nconsole: " +
                platform::join(run.out, "TOPOLOGY_CONSOLE_V2.json") + "\ntemporal_store: " +
                platform::join(run.out, "TOPOLOGY_TEMPORAL_STORE_V2.json") + "\nindex: " +
                platform::join(run.out, "index.html") + "\nsha256sums: " + platform::join(run.out, "SHA256SUMS.txt") +
                "\n");
  // The operator's own file is still there and is covered by the new manifest.
  EXPECT_NE(readAll(platform::join(run.out, "SHA256SUMS.txt")).find("  operator-note.txt\n"), std::string::npos);
  const std::string page = readAll(platform::join(run.out, "index.html"));
  EXPECT_NE(page.find("<li>sw-02 -> review_for_read_only_admission</li>"), std::string::npos);
  EXPECT_NE(page.find("<li>gw-01: read_only</li>"), std::string::npos);
  // The page has to work as a plain local file: no script, and no "http" anywhere in its text, so
  // no absolute web link either.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
  expectSumsVerify(run.out);
}

// Damaged or inconsistent inputs, one per row: the findings in order.
TEST(TopologyConsoleFreeze, InconsistentInputsBecomeFindings) {
  // Each row builds its own tree and lists every finding it expects, in order. An expected text
  // ending in "..." is compared only up to the dots.
  struct Case {
    const char* name;
    std::function<void(const testsupport::TempDir&)> build;
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {"no era 104 report", [](const testsupport::TempDir& t) { writeConsoleInputs(t, kConsistentRegistry, false); },
       {"era104_report_missing"}},
      {"one changed file in the era 99 directory",
       [](const testsupport::TempDir& t) {
         // The order matters: the inputs are sealed first, with the journal as "null", and only
         // then is the journal changed, so the manifest keeps the old digest. Report, registry and
         // journal are each checked against the whole directory's manifest, so one changed file
         // yields three pairs of findings.
         writeConsoleInputs(t);
         t.write("deploy-logs/era99-admission-registry-v2-20260101/OPERATOR_ADMISSION_JOURNAL_V2.json", "[]\n");
       },
       {"era99_report_sha256_failed", "hash mismatch: OPERATOR_ADMISSION_JOURNAL_V2.json",
        "era99_registry_sha256_failed", "hash mismatch: OPERATOR_ADMISSION_JOURNAL_V2.json",
        "era99_journal_sha256_failed", "hash mismatch: OPERATOR_ADMISSION_JOURNAL_V2.json"}},
      {"legacy state and a boundary violation",
       [](const testsupport::TempDir& t) {
         // One good asset and three faulty ones. gw-01 keeps the bridge view from being empty, so
         // no finding about it joins the list. old-1 has an unknown state, ai-1 has
         // ai_recommendation_only false, and c-1 has control_permitted true.
         writeConsoleInputs(t, registry({asset("gw-01", "admitted_read_only"), asset("old-1", "legacy_admitted"),
                                         asset("ai-1", "observed", "r.md", false), asset("c-1", "denied", "r.md", true, true)}));
       },
       {"invalid_admission_state:old-1:legacy_admitted", "asset_boundary_violation:ai-1",
        "asset_boundary_violation:c-1"}},
      {"registry with a byte-order mark",
       [](const testsupport::TempDir& t) { writeConsoleInputs(t, "\xEF\xBB\xBF" + kConsistentRegistry); },
       {"era99_registry_read_failed:...", "no_assets_available_for_topology", "read_only_bridge_view_missing"}},
      {"registry of another schema, no admitted asset",
       [](const testsupport::TempDir& t) {
         // Only the schema is wrong; the assets are still read, which is why no finding says there
         // are none. With sw-02 merely observed there is no bridge profile, hence the second
         // finding.
         writeConsoleInputs(t, R"({"schema":"v1","assets":[)" + asset("sw-02", "observed") + "]}");
       },
       {"registry_schema_mismatch", "read_only_bridge_view_missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tree;
    c.build(tree);
    const ConsoleRun run = freezeConsole(tree);
    EXPECT_EQ(run.result.code, 1) << run.result.err;
    std::vector<std::string> got = stringsOf(run.console.find("findings"));
    // The sizes must agree before the lists are walked by one index. A difference ends the whole
    // test, so the later rows don't run.
    ASSERT_EQ(got.size(), c.findings.size()) << testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string& want = c.findings[i];
      // For "era99_registry_read_failed:..." the first 27 of 30 characters are compared, through
      // the colon. What follows is the reader's own wording, which the test leaves open.
      if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
        EXPECT_EQ(got[i].rfind(want.substr(0, want.size() - 3), 0), 0u) << got[i];
      else
        EXPECT_EQ(got[i], want);
    }
    // A console with findings is sealed like any other, so its manifest must verify too.
    expectSumsVerify(run.out);
  }
  // The legacy asset is still listed, as unknown_observed; only admitted assets give profiles.
  testsupport::TempDir tree;
  writeConsoleInputs(tree, registry({asset("gw-01", "admitted_read_only"), asset("old-1", "legacy_admitted")}));
  const ConsoleRun run = freezeConsole(tree);
  EXPECT_EQ(run.console.find("assets")->items()[1].getString("trust_class"), "unknown_observed");
  EXPECT_EQ(run.console.find("bridge_view")->find("profiles")->size(), 1u);
}

// The same id has to come out in two escapings, one for the page and one for the JSON, and each is
// checked in its own file.
TEST(TopologyConsoleFreeze, IdentifiersAreEscapedOnThePageAndInJSON) {
  testsupport::TempDir tree;
  // Two layers of escaping meet here. The C++ literal yields a backslash and a quote, which
  // asset() copies into the JSON text unchanged, and the JSON reader turns the pair into a plain
  // quote. The id the program sees is gw<01>&'"x.
  writeConsoleInputs(tree, registry({asset("gw<01>&'\\\"x", "admitted_read_only")}));
  const ConsoleRun run = freezeConsole(tree);
  EXPECT_EQ(run.result.code, 0) << run.result.err;
  const std::string page = readAll(platform::join(run.out, "index.html"));
  // On the page all five special characters are replaced, the two kinds of quote by their numeric
  // forms.
  EXPECT_NE(page.find("<h3>gw&lt;01&gt;&amp;&#39;&#34;x</h3>"), std::string::npos) << page;
  EXPECT_EQ(page.find("gw<01"), std::string::npos);
  const std::string json = readAll(platform::join(run.out, "TOPOLOGY_CONSOLE_V2.json"));
  EXPECT_NE(json.find("\"gw\\u003c01\\u003e\\u0026'\\\"x\""), std::string::npos);
}

// The name alone ranks the directories, and the choice is made for each input file on its own, not
// once for a whole directory.
TEST(TopologyConsoleFreeze, GreatestNameWinsWhateverTheTimes) {
  testsupport::TempDir tree;
  writeConsoleInputs(tree);
  // A later directory by name, older on disk, whose registry names another asset; it lacks
  // the journal, which is then taken from the earlier directory.
  const std::string later = "deploy-logs/era99-admission-registry-v2-20260202";
  writeDir(tree, later, {{kReport99, "status: PASS\n"}, {kRegistry, registry({asset("zz-09", "admitted_read_only")})}});
  // The times are set after the files are written, because writing would renew them. A choice by
  // time would now pick the 20260101 directory and list gw-01 first.
  testsupport::setMtime(tree.at(later + "/" + kRegistry), 1000);
  testsupport::setMtime(tree.at(later), 1000);
  const ConsoleRun run = freezeConsole(tree);
  EXPECT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_EQ(run.console.find("assets")->items()[0].getString("asset_id"), "zz-09");
  const auto& overlay = run.console.find("evidence_overlay")->items();
  // Overlay places 3 and 4 are the registry and the journal. They come from two different
  // directories: the registry from the later one, the journal from the earlier one that still has
  // it.
  EXPECT_EQ(overlay[3].getString("path"), tree.at(later + "/" + kRegistry));
  EXPECT_EQ(overlay[4].getString("path"),
            tree.at("deploy-logs/era99-admission-registry-v2-20260101/OPERATOR_ADMISSION_JOURNAL_V2.json"));
}

// ---- the pre-control certification ----

const char* kConsoleDir = "deploy-logs/era105-era112-topology-console-20260301";
const char* kConsoleReport = "ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md";

// The four reports under the tree, or under a directory of it ("" or a name ending in "/").
void writeCertInputs(const testsupport::TempDir& tree, const std::string& consoleReport, const std::string& under = "") {
  // Each directory holds a single sealed report. The console report is the only one the caller
  // chooses, so the findings of a changed tree can be traced to it.
  writeDir(tree, under + "deploy-logs/era96-baseline-certification-20260101",
           {{"ERA96_BASELINE_CERTIFICATION_REPORT.md", "# era96\n\nstatus: PASS\n"}});
  // The values "true" and "x" differ from the closeout written for the console freeze. The
  // certification must pass with them, so it does not demand "false" on these two lines.
  writeDir(tree, under + "deploy-logs/era104-admission-closeout-20260101",
           {{"ERA104_ADMISSION_CLOSEOUT_REPORT.md", "status: PASS\n- automatic_admission: true\n- ai_admission: x\n"}});
  writeDir(tree, under + kConsoleDir, {{kConsoleReport, consoleReport}});
  writeDir(tree, under + "deploy-logs/era113-era120-ai-conductor-20260101",
           {{"ERA113_ERA120_AI_CONDUCTOR_REPORT.md",
             "status: PASS\n- recommendation_only: true\n- ai_direct_mutation: false\n- automatic_admission: false\n"
             "- mutates_runtime: false\n"}});
}

// Holds the three texts the certification looks for in a console report: the PASS status and the
// two boundary lines. Leaving one out gives a finding that names it.
const std::string kPassConsoleReport =
    "# Tavrin Era105-Era112 Topology Console\n\nstatus: PASS\n\n- mutating_controls: false\n- requires_network: false\n";

// What one certification left behind: the process result, and the certification document read from
// the output directory even when --json also prints a bundle.
struct CertRun {
  testsupport::ProgramResult result;
  jsonx::Value cert;
  std::string out;
};

// An empty root stands for the tree itself; otherwise root is the full path of a folder to
// certify. The output is the tree's cert-out in either case, so a second call on one tree writes
// over the first one's files, and a CertRun keeps only what was read at its own run.
CertRun certify(const testsupport::TempDir& tree, std::vector<std::string> extra = {}, const std::string& root = "") {
  CertRun run;
  run.out = tree.at("cert-out");
  std::vector<std::string> words = {"precontrol", "certify-freeze", "--root", root.empty() ? tree.path() : root,
                                    "--output", run.out};
  words.insert(words.end(), extra.begin(), extra.end());
  run.result = tavrinctl(words);
  run.cert = readJSON(platform::join(run.out, "PRECONTROL_CERTIFICATION.json"));
  return run;
}

// The whole checklist, compared byte for byte after both a failing and a passing certification: it
// does not depend on the findings, and every item stays open even when the status is PASS.
const char* kChecklist =
    "# Tavrin Era125 Resource Preflight Checklist\n\nstatus: BLOCKED_PENDING_RESOURCE_IP_STORAGE_CERT_PREFLIGHT\n\n"
    "Era125 remains blocked until every item below has fresh server-side PASS evidence.\n\n"
    "- [ ] proxmox_cpu_ram_storage_capacity\n- [ ] deterministic_ip_allocation_no_collision\n"
    "- [ ] signed_certificate_issue_plan\n- [ ] runtime_package_signed_manifest_verified\n"
    "- [ ] rollback_and_node_removal_plan\n\n## Required 24h Soak Tests\n\n- [ ] runtime_sha_drift\n"
    "- [ ] service_active_enabled\n- [ ] mtls_get_matrix\n- [ ] no_client_cert_denial\n- [ ] mutation_deny\n"
    "- [ ] topology_digest\n- [ ] memory_rss_available\n- [ ] tcp_socket_counts\n- [ ] file_descriptor_counts\n"
    "- [ ] firewall_scope\n- [ ] systemd_confinement\n- [ ] security_evidence_integrity\n";

// Separates two kinds of refusal: a missing or unknown command word exits 2, while a known command
// without a usable output directory exits 1. An output of blanks only is treated as none.
TEST(PrecontrolFront, WordsAndOptions) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"precontrol"}, 2, "missing precontrol command\n"},
      {{"precontrol", "certify"}, 2, "unknown precontrol command: certify\n"},
      {{"precontrol", "certify-freeze", "--output", "  "}, 1,
       "precontrol certify-freeze failed: output directory is required\n"},
      {{"precontrol", "certify-freeze"}, 1, "precontrol certify-freeze failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = tavrinctl(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Asking for help also exits 2, with the text on standard error.
  auto help = tavrinctl({"precontrol", "certify-freeze", "-h"});
  EXPECT_EQ(help.code, 2);
  EXPECT_NE(help.err.find("evidence root"), std::string::npos);
}

// Four missing reports give four findings, and each evidence entry is still written, with empty
// path and digest and the status MISSING, so an entry's place in the list stays the same.
TEST(PrecontrolCertifyFreeze, EmptyRootFailsWithFourMissingReports) {
  testsupport::TempDir tree;
  const CertRun run = certify(tree);
  EXPECT_EQ(run.result.code, 1) << run.result.err;
  EXPECT_EQ(stringsOf(run.cert.find("findings")),
            (std::vector<std::string>{"baseline_certification_missing", "admission_closeout_missing",
                                      "topology_console_missing", "ai_conductor_missing"}));
  EXPECT_EQ(compact(*run.cert.find("evidence")),
            R"([{"name":"baseline_certification","path":"","sha256":"","status":"MISSING"},)"
            R"({"name":"admission_closeout","path":"","sha256":"","status":"MISSING"},)"
            R"({"name":"topology_console","path":"","sha256":"","status":"MISSING"},)"
            R"({"name":"ai_conductor","path":"","sha256":"","status":"MISSING"}])");
  for (const char* key : {"read_only_operations_soak_pass", "failure_recovery_drill_pass",
                          "security_compliance_audit_pass", "real_control_approved", "fleet_scale_soak_approved"})
    EXPECT_FALSE(run.cert.find(key)->asBool()) << key;
  // The decision is the same text here as in the passing run, so it cannot be used to tell whether
  // the certification passed; status and findings do that.
  EXPECT_EQ(run.cert.getString("decision"), "GO_FOR_FLEET_SCALE_PREFLIGHT_ONLY");
  EXPECT_EQ(readAll(platform::join(run.out, "ERA125_RESOURCE_PREFLIGHT_CHECKLIST.md")), kChecklist);
  // Exactly these seven names: a failing run writes its whole set, and a file added to or dropped
  // from the output has to be changed here too.
  EXPECT_EQ(testsupport::names(run.out),
            (std::vector<std::string>{"ERA121_ERA125_PRECONTROL_CERTIFICATION_RAW.log",
                                      "ERA121_ERA125_PRECONTROL_CERTIFICATION_REPORT.md",
                                      "ERA125_FLEET_SCALE_SOAK_PLAN.json", "ERA125_RESOURCE_PREFLIGHT_CHECKLIST.md",
                                      "PRECONTROL_CERTIFICATION.json", "SHA256SUMS.txt",
                                      "connection-log-era121-era125-precontrol-certification.tsv"}));
  expectSumsVerify(run.out);
}

// A full pass still approves nothing beyond the preflight: the three gates turn true, while real
// control and the fleet soak stay false and era 125 stays blocked.
TEST(PrecontrolCertifyFreeze, FourVerifiedReportsWithTheirMarkersPass) {
  testsupport::TempDir tree;
  writeCertInputs(tree, kPassConsoleReport);
  const CertRun run = certify(tree, {"--json"});
  EXPECT_EQ(run.result.code, 0) << run.result.err;
  jsonx::Value bundle;
  // With --json the whole of standard output must parse as one document, so no other line may be
  // printed beside it.
  ASSERT_FALSE(jsonx::parse(run.result.out, bundle)) << run.result.out;
  EXPECT_EQ(bundle.getString("status"), "PASS");
  EXPECT_EQ(bundle.getString("era125_status"), "BLOCKED_PENDING_RESOURCE_IP_STORAGE_CERT_PREFLIGHT");
  EXPECT_FALSE(bundle.find("real_control_approved")->asBool());
  EXPECT_FALSE(bundle.find("fleet_scale_soak_approved")->asBool());
  EXPECT_TRUE(bundle.find("findings")->isNull());
  EXPECT_TRUE(run.cert.find("findings")->isNull());
  EXPECT_TRUE(run.cert.find("read_only_operations_soak_pass")->asBool());
  // Evidence follows a fixed order: baseline, closeout, console, conductor. Place 2 is the
  // console.
  const auto& consoleCheck = run.cert.find("evidence")->items()[2];
  EXPECT_EQ(consoleCheck.getString("path"), tree.at(std::string(kConsoleDir) + "/" + kConsoleReport));
  EXPECT_EQ(consoleCheck.getString("sha256"), platform::sha256Hex(kPassConsoleReport));
  const std::string md = readAll(platform::join(run.out, "ERA121_ERA125_PRECONTROL_CERTIFICATION_REPORT.md"));
  // Only the beginning is compared, since the time that follows changes with each run.
  EXPECT_EQ(md.rfind("# Tavrin Era121-Era125 Pre-Control Certification\n\nstatus: PASS\ncreated_utc: ", 0), 0u);
  EXPECT_NE(md.find("\n## Gates\n\n- read_only_operations_soak_pass: true\n- failure_recovery_drill_pass: true\n"
                    "- security_compliance_audit_pass: true\n- real_control_approved: false\n"
                    "- fleet_scale_soak_approved: false\n- decision: GO_FOR_FLEET_SCALE_PREFLIGHT_ONLY\n"),
            std::string::npos);
  EXPECT_EQ(readAll(platform::join(run.out, "ERA125_RESOURCE_PREFLIGHT_CHECKLIST.md")), kChecklist);
  expectSumsVerify(run.out);
}

// The console report and its directory, changed one way per row: the certification's findings.
TEST(PrecontrolCertifyFreeze, TopologyConsoleReportChecks) {
  // A row's change runs after the sealed inputs are written; nullptr leaves them as they are. An
  // empty findings list means the row must pass.
  struct Case {
    const char* name;
    std::string report;
    std::function<void(const testsupport::TempDir&)> change;
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {"without its two boundary lines", "# Console\n\nstatus: PASS\n", nullptr,
       {"topology_console_missing_marker:mutating_controls: false",
        "topology_console_missing_marker:requires_network: false"}},
      // A FAIL console whose finding quotes an asset state reading "status: PASS".
      {"FAIL report quoting a PASS state",
       "# Console\n\nstatus: FAIL\n\n- mutating_controls: false\n- requires_network: false\n\n## Findings\n\n"
       "- invalid_admission_state:gw-01:status: PASS\n",
       nullptr, {"topology_console_missing_marker:status: PASS"}},
      {"no status line, a source status", "source_status: PASS\nmutating_controls: false\nrequires_network: false\n",
       nullptr, {}},
      {"a sums line naming a file outside the directory", kPassConsoleReport,
       [](const testsupport::TempDir& t) {
         // The outside file exists and its digest in the manifest is right, and the line for the
         // report is right as well. The finding must therefore come from the name leading out of
         // the directory, not from any content.
         const std::string outside = "outside\n";
         t.write("deploy-logs/outside.md", outside);
         t.write(std::string(kConsoleDir) + "/SHA256SUMS.txt", platform::sha256Hex(kPassConsoleReport) + "  " +
                                                                   kConsoleReport + "\n" + platform::sha256Hex(outside) +
                                                                   "  ../outside.md\n");
       },
       {"topology_console_sha256_failed", "hash mismatch: ../outside.md"}},
      {"no manifest; markers still tested", "status: PASS\n",
       [](const testsupport::TempDir& t) { EXPECT_FALSE(platform::removeFile(t.at(std::string(kConsoleDir) + "/SHA256SUMS.txt"))); },
       {"topology_console_sha256_failed", "missing SHA256SUMS.txt",
        "topology_console_missing_marker:mutating_controls: false",
        "topology_console_missing_marker:requires_network: false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tree;
    writeCertInputs(tree, c.report);
    // Has to come after writeCertInputs, which would otherwise write its own manifest over the
    // changed one.
    if (c.change) c.change(tree);
    const CertRun run = certify(tree);
    EXPECT_EQ(run.result.code, c.findings.empty() ? 0 : 1) << run.result.err;
    EXPECT_EQ(stringsOf(run.cert.find("findings")), c.findings);
    // The evidence status must agree with the findings, so a report with a failed digest or a
    // missing marker is FAIL, not MISSING.
    EXPECT_EQ(run.cert.find("evidence")->items()[2].getString("status"), c.findings.empty() ? "PASS" : "FAIL");
  }
}

// The root is a path, not a pattern: a root whose name reads as a pattern matching the
// sibling "g1" never certifies on g1's reports; one that holds the reports itself passes.
TEST(PrecontrolCertifyFreeze, TheRootIsAPathNotAPattern) {
  // Read as a pattern, each of these names matches "g1", the one folder that holds reports at
  // first.
  std::vector<std::string> names = {"g[1]", "g[0-9]"};
  if (platform::separator() == '/')  // names Windows does not allow
    for (const char* n : {"g?", "g*"}) names.emplace_back(n);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    testsupport::TempDir tree;
    writeCertInputs(tree, kPassConsoleReport, "g1/");
    // Shows first that g1 certifies by itself. Without this, the failure expected below could come
    // from bad reports rather than from the root being taken literally.
    ASSERT_EQ(certify(tree, {}, tree.at("g1")).result.code, 0);
    // The folder exists but is empty, so the right answer is four missing reports; finding any of
    // them would mean that g1 was searched.
    tree.mkdir(name);
    CertRun run = certify(tree, {}, tree.at(name));
    EXPECT_EQ(run.result.code, 1) << run.result.err;
    EXPECT_EQ(stringsOf(run.cert.find("findings")),
              (std::vector<std::string>{"baseline_certification_missing", "admission_closeout_missing",
                                        "topology_console_missing", "ai_conductor_missing"}));

    // Now the reports lie in the oddly named folder itself and the same root passes, so such a
    // name is not simply refused.
    writeCertInputs(tree, kPassConsoleReport, name + "/");
    run = certify(tree, {}, tree.at(name));
    EXPECT_EQ(run.result.code, 0) << run.result.err;
    EXPECT_TRUE(run.cert.find("findings")->isNull());
    EXPECT_EQ(run.cert.find("evidence")->items()[2].getString("path"),
              tree.at(name + "/" + kConsoleDir + "/" + kConsoleReport));
  }
}

TEST(PrecontrolCertifyFreeze, GreatestNameWinsAndTheRootMayBeRelative) {
  testsupport::TempDir tree;
  writeCertInputs(tree, kPassConsoleReport);
  const std::string later = "deploy-logs/era105-era112-topology-console-20260401";
  // Sealed like the others, so no digest finding appears: the three findings below are purely the
  // texts this short report lacks, its status being FAIL.
  writeDir(tree, later, {{kConsoleReport, "status: FAIL\n"}});
  testsupport::setMtime(tree.at(later + "/" + kConsoleReport), 1000);
  // Calls runProgram directly because the root "." and the output "out" need a working directory,
  // which the tavrinctl helper doesn't take.
  auto r = testsupport::runProgram(testsupport::tavrinctlBin(),
                                   {"precontrol", "certify-freeze", "--root", ".", "--output", "out"}, tree.path());
  EXPECT_EQ(r.code, 1) << r.err;
  const jsonx::Value cert = readJSON(tree.at("out/PRECONTROL_CERTIFICATION.json"));
  EXPECT_EQ(stringsOf(cert.find("findings")),
            (std::vector<std::string>{"topology_console_missing_marker:status: PASS",
                                      "topology_console_missing_marker:mutating_controls: false",
                                      "topology_console_missing_marker:requires_network: false"}));
  // With a relative root the evidence path stays relative, without a leading "./", and uses the
  // platform's separator.
  EXPECT_EQ(cert.find("evidence")->items()[2].getString("path"),
            platform::fromSlash(later + "/" + kConsoleReport));
}

}  // namespace

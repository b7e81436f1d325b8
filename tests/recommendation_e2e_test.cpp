// The recommendation command as a black box: the built tavrinctl run on small evidence
// trees, from the front's words through the plan and evidence freezes to the AI conductor,
// and the whole chain from the canary plan.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/recommendationux/recommendation.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Launches the built program as a separate process, so the tests judge it by exit code, the two
// output streams and the files it leaves. A run that is meant to create nothing gets a temporary
// workDir, where a stray file would show up.
ProgramResult tavrinctl(const Strings& args, const std::string& workDir = "") {
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

ProgramResult recommendation(Strings args, const std::string& workDir = "") {
  // The list is taken by value, so putting the command word in front leaves the caller's own list
  // as it was. {"plan", "-h"} runs as "recommendation plan -h".
  args.insert(args.begin(), "recommendation");
  return tavrinctl(args, workDir);
}

Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  // Text that ends in a newline splits into a last empty piece: "a\nb\n" gives "a", "b" and "".
  // Only that one piece is dropped, so an extra blank line at the end of an answer still shows up
  // in a comparison.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text) {
  const std::string path = t.write("deploy-logs/" + folder + "/" + report, text);
  // The digest is taken from the same text that was just written, so the folder starts out
  // matching its manifest. The line has the form sha256sum reads: digest, two spaces, then the
  // bare file name relative to the folder.
  t.write("deploy-logs/" + folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + report + "\n");
  return path;
}

// The word becomes the report's status line. The manifest is made from the finished text, so it
// matches whatever the word is.
std::string bridgePlan(const TempDir& t, const std::string& word) {
  return evidence(t, "era81-readonly-bridge-plan-20260601T000000000Z", "ERA81_READONLY_BRIDGE_PLAN_REPORT.md",
                  "# Bridge\n\nstatus: " + word + "\n");
}

// Default output folders carry a name the test can't know beforehand, so they are looked up by the
// fixed start of the name. A failed listing is not reported here, which is why callers assert that
// exactly one folder was found before they use index 0.
Strings dirsWithPrefix(const std::string& root, const std::string& prefix) {
  std::vector<platform::DirEntry> entries;
  (void)platform::listDir(platform::join(root, "deploy-logs"), entries);
  Strings found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, prefix)) found.push_back(platform::join({root, "deploy-logs", e.name}));
  return found;
}

// Keeps the keys in the order the parsed value gives them, so comparing with a written list checks
// the order of the fields as well as their names.
Strings keysOf(const jsonx::Value& v) {
  Strings keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  return keys;
}

jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  // The parser's result is true on an error. The check is not fatal: the test goes on with
  // whatever v holds, and the raw text is printed to explain the failures that follow.
  EXPECT_FALSE(jsonx::parse(text, v)) << text;
  return v;
}

void expectSha256sumAccepts(const std::string& dir) {
  // This is a cross-check by an outside tool, passed over quietly where paths don't use '/' or the
  // tool is not installed. The tests must therefore not rely on it alone.
  if (platform::separator() != '/' || !testsupport::haveTool("sha256sum")) return;
  // The manifest names its files without a folder, so the check has to run from inside dir. It
  // fails for a listed file that is changed or gone, but does not notice a file the manifest
  // leaves out.
  ProgramResult check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << check.out;
}

// ---- the front ----

TEST(RecommendationFront, WordsAndOptions) {
  TempDir work;
  struct Case {
    Strings args;
    std::string err;  // exact, or a prefix when it ends with "..."
  } cases[] = {
      {{}, "missing recommendation command\n"},
      {{"Plan"}, "unknown recommendation command: Plan\n"},
      {{"plan", "--output", "x"}, "flag provided but not defined: -output\nUsage of recommendation plan:\n..."},
      {{"plan", "-h"}, "Usage of recommendation plan:\n..."},
      {{"evidence-freeze", "--help"}, "Usage of recommendation evidence-freeze:\n..."},
      {{"conductor-freeze", "--output"}, "flag needs an argument: -output\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProgramResult r = recommendation(c.args, work.path());
    // Exit code 2 marks a command line that was not run, and asking for help counts as that too. A
    // command that ran and came to a blocked or failed result exits with 1.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // The three dots are cut off before comparing, so "Usage of recommendation plan:\n..."
    // requires only that first line and its newline and leaves the list of options free to change.
    if (textutil::hasSuffix(c.err, "..."))
      EXPECT_TRUE(textutil::hasPrefix(r.err, c.err.substr(0, c.err.size() - 3))) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  // Help goes to the error stream, so the texts are looked for in err.
  const std::string usage = recommendation({"conductor-freeze", "-h"}).err;
  for (const char* help : {"evidence root (default \".\")", "output evidence directory", "emit JSON"})
    EXPECT_NE(usage.find(help), std::string::npos) << help;
  EXPECT_EQ(testsupport::names(work.path()), Strings{});
}

// Without a bridge plan: blocked, the text answer with its four command lines; a stray word
// ends the options, so "--json" after it is ignored.
TEST(RecommendationPlanCommand, BlockedTextAndJSON) {
  TempDir t;
  Strings want = {"Tavrin AI Recommendation Plan", "status: BLOCKED_PENDING_ERA81_ERA84_PASS",
                  "can_generate_recommendations: false", "era81_era84_status: MISSING"};
  // The expected lines are built from the library's own command table, which keeps them in step
  // with it but would also repeat a mistake made there. The literal comparison of want[4] below
  // guards against that: index 4 is the first command line after the four header lines.
  for (const auto& s : recommendationux::recommendationCommands())
    want.push_back("command: " + s.id + " era=" + std::to_string(s.era) +
                   " requires_network=false mutates_runtime=false ai_direct_mutation=false `" + s.command + "`");
  for (const Strings& args : {Strings{"plan", "--root", t.path()}, Strings{"plan", "--root", t.path(), "extra", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ProgramResult r = recommendation(args);
    // Blocked is an answer, not a breakdown: the exit code is 1, but the whole text is on standard
    // output and the error stream stays empty.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), want);
  }
  EXPECT_EQ(want[4],
            "command: era85_real_evidence_ingestion era=85 requires_network=false mutates_runtime=false "
            "ai_direct_mutation=false `tavrinctl recommendation evidence-freeze --root .`");
  ProgramResult json = recommendation({"plan", "--root", t.path(), "--json"});
  EXPECT_EQ(json.code, 1);
  const jsonx::Value v = parsed(json.out);
  // With no bridge report found, the field is left out altogether instead of being written empty.
  EXPECT_EQ(v.find("era81_era84_evidence"), nullptr);
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")),
            Strings{"Era81-Era84 read-only bridge PASS evidence is required before AI recommendation loop can be "
                    "marked ready"});
  // The plan command only reports. After three runs the root must still be empty, without even a
  // deploy-logs folder.
  EXPECT_EQ(testsupport::names(t.path()), Strings{});
}

// A PASS bridge plan, then plan-freeze and evidence-freeze over default directories.
TEST(RecommendationFreezes, PlanThenEvidenceOverDefaultDirectories) {
  TempDir t;
  bridgePlan(t, "PASS");
  ProgramResult plan = recommendation({"plan-freeze", "--root", t.path()});
  EXPECT_EQ(plan.code, 0) << plan.err;
  const Strings plans = dirsWithPrefix(t.path(), "era85-ai-recommendation-plan-");
  // This must be an ASSERT, because plans[0] is used right below and would be out of bounds if
  // nothing had been written.
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(lines(plan.out),
            (Strings{"Tavrin AI Recommendation Plan Freeze", "status: PASS", "output_dir: " + plans[0],
                     "report: " + platform::join(plans[0], "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md"),
                     "json: " + platform::join(plans[0], "ERA85_AI_RECOMMENDATION_PLAN.json"),
                     "sha256sums: " + platform::join(plans[0], "SHA256SUMS.txt")}));

  // No plan is named here: the command has to find the one just frozen below the root. The check
  // of recommendation_plan_evidence further down proves that it took that very report.
  ProgramResult ev = recommendation({"evidence-freeze", "--root", t.path()});
  EXPECT_EQ(ev.code, 0) << ev.err;
  const Strings evs = dirsWithPrefix(t.path(), "era85-ai-recommendation-evidence-");
  ASSERT_EQ(evs.size(), 1u);
  const std::string checklist = platform::join(evs[0], "ERA85_AI_RECOMMENDATION_EVIDENCE_CHECKLIST.md");
  EXPECT_EQ(lines(ev.out),
            (Strings{"Tavrin AI Recommendation Evidence Freeze", "status: PASS", "output_dir: " + evs[0],
                     "report: " + platform::join(evs[0], "ERA85_AI_RECOMMENDATION_EVIDENCE_REPORT.md"),
                     "json: " + platform::join(evs[0], "ERA85_AI_RECOMMENDATION_EVIDENCE.json"),
                     "checklist: " + checklist, "sha256sums: " + platform::join(evs[0], "SHA256SUMS.txt")}));
  const jsonx::Value rec = testsupport::readJSON(platform::join(evs[0], "ERA85_AI_RECOMMENDATION_EVIDENCE.json"));
  EXPECT_TRUE(rec.find("real_evidence_sha_verified")->asBool());
  EXPECT_EQ(rec.getString("recommendation_plan_evidence"),
            platform::join(plans[0], "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md"));
  Strings items;
  for (const std::string& l : lines(testsupport::readAll(checklist)))
    if (textutil::hasPrefix(l, "- [ ] ")) items.push_back(l);
  EXPECT_EQ(items.size(), 5u);
  expectSha256sumAccepts(plans[0]);
  expectSha256sumAccepts(evs[0]);

  ProgramResult json = recommendation({"evidence-freeze", "--root", t.path(), "--output", t.at("again"), "--json"});
  EXPECT_EQ(json.code, 0);
  const Strings keys = keysOf(parsed(json.out));
  // Compares only the last six keys, so fields may be added earlier in the object. The step back
  // from the end needs at least six keys to be there.
  EXPECT_EQ(Strings(keys.end() - 6, keys.end()),
            (Strings{"output_dir", "report_path", "json_path", "checklist_path", "connection_log", "sha256sums"}));
}

// A changed plan directory blocks the evidence stage; its rule flags stay true.
TEST(RecommendationFreezes, ChangedPlanBlocksTheEvidenceStage) {
  TempDir t;
  bridgePlan(t, "PASS");
  ASSERT_EQ(recommendation({"plan-freeze", "--root", t.path()}).code, 0);
  const Strings plans = dirsWithPrefix(t.path(), "era85-ai-recommendation-plan-");
  ASSERT_EQ(plans.size(), 1u);
  // The new text still says "status: PASS" and the manifest is left alone, so only the digest can
  // give the change away. A check that read just the status line would let this plan through.
  ASSERT_FALSE(platform::writeFileAtomic(platform::join(plans[0], "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md"),
                                         "# changed\n\nstatus: PASS\n", 0644));
  ProgramResult r = recommendation({"evidence-freeze", "--root", t.path(), "--output", t.at("ev"), "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("status"), "BLOCKED_PENDING_ERA81_ERA84_PASS");
  // The overall status is the same word a missing bridge plan gives; this field is what tells a
  // maintainer that the plan's digest was the cause.
  EXPECT_EQ(v.getString("recommendation_plan_status"), "SHA256_FAIL");
  EXPECT_FALSE(v.find("real_evidence_sha_verified")->asBool());
  for (const char* rule : {"recommendations_are_draft_only", "operator_decision_required", "risk_required",
                           "confidence_required"})
    EXPECT_TRUE(v.find(rule)->asBool()) << rule;
  // A blocked evidence freeze still writes its full set of files, so the refusal itself is on
  // record.
  EXPECT_EQ(testsupport::names(t.at("ev")).size(), 5u);
}

// ---- the conductor ----

const char* const kCleanConsole =
    R"({"schema":"tavrin.era105_112.topology.console.v2","status":"PASS","local_static_only":true,)"
    R"("mutating_controls":false,"requires_network":false,"public_exposure":false,"bridge_control_mode":false,)"
    R"("ai_direct_mutation":false,"automatic_admission":false,"assets":[)"
    R"({"asset_id":"cam-1","kind":"camera","address":"10.0.0.1","admission_state":"observed","evidence_ref":"ref-1"},)"
    R"({"asset_id":"nvr-2","kind":"nvr","address":"10.0.0.2","admission_state":"admitted_read_only","evidence_ref":""},)"
    R"({"asset_id":"sw-3","kind":"switch","address":"10.0.0.3","admission_state":"unknown_observed","evidence_ref":"ref-3"}]})";

// A topology console directory sealed by its manifest; returns the console file's path.
std::string topologyConsole(const TempDir& t, const std::string& text) {
  const std::string dir = "deploy-logs/era105-era112-topology-console-20260601T000000Z/";
  const std::string path = t.write(dir + "TOPOLOGY_CONSOLE_V2.json", text);
  // The digest covers the exact bytes given, even when they are not valid JSON. A test with a
  // broken console therefore fails on its content and not on a manifest mismatch.
  t.write(dir + "SHA256SUMS.txt", platform::sha256Hex(text) + "  TOPOLOGY_CONSOLE_V2.json\n");
  return path;
}

TEST(ConductorCommand, ThreeAssetsPass) {
  TempDir t;
  const std::string console = topologyConsole(t, kCleanConsole);
  // The folder is placed below deploy-logs because the certification at the end is given only the
  // root and has to find the conductor's report there by itself.
  const std::string out = t.at("deploy-logs/era113-era120-ai-conductor-1");
  ProgramResult r = recommendation({"conductor-freeze", "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out),
            (Strings{"Tavrin AI Conductor Freeze", "status: PASS", "output_dir: " + out,
                     "report: " + platform::join(out, "ERA113_ERA120_AI_CONDUCTOR_REPORT.md"),
                     "conductor: " + platform::join(out, "AI_CONDUCTOR_V2.json"),
                     "queue: " + platform::join(out, "AI_RECOMMENDATION_QUEUE_V2.json"),
                     "simulation: " + platform::join(out, "AI_POLICY_COMPILER_SIMULATION_V2.json"),
                     "non_mutation_proof: " + platform::join(out, "AI_NON_MUTATION_PROOF_V2.json"),
                     "sha256sums: " + platform::join(out, "SHA256SUMS.txt")}));
  EXPECT_EQ(testsupport::names(out).size(), 8u);
  const Strings manifest = lines(testsupport::readAll(platform::join(out, "SHA256SUMS.txt")));
  // Seven lines for eight files: the manifest lists every file but itself.
  EXPECT_EQ(manifest.size(), 7u);
  // Bare names keep the manifest usable after the folder is moved, and let sha256sum check it from
  // inside.
  for (const std::string& line : manifest) EXPECT_EQ(line.find('/'), std::string::npos) << line;
  expectSha256sumAccepts(out);
  EXPECT_EQ(lines(testsupport::readAll(platform::join(out, "ERA113_ERA120_AI_CONDUCTOR_RAW.log"))).size(), 9u);

  const jsonx::Value plan = testsupport::readJSON(platform::join(out, "AI_CONDUCTOR_V2.json"));
  // Compact form has no spacing, so one substring can pin several neighbouring fields, their order
  // and their number format at once.
  const std::string recs = testsupport::compact(*plan.find("recommendations"));
  EXPECT_NE(recs.find(R"("evidence_ref":"ref-1","confidence":0.78,"risk_score":42,"risk_level":"medium")"),
            std::string::npos) << recs;
  // One asset, nvr-2, has an empty evidence_ref, and the console file's own path stands in for it.
  // Backslashes are doubled since a path that has them is escaped in JSON.
  EXPECT_NE(recs.find(R"("evidence_ref":")" + textutil::replaceAll(console, "\\", "\\\\") +
                      R"(","confidence":0.86,"risk_score":18,"risk_level":"low")"),
            std::string::npos) << recs;
  const jsonx::Value queue = testsupport::readJSON(platform::join(out, "AI_RECOMMENDATION_QUEUE_V2.json"));
  Strings ids;
  for (const auto& q : queue.items()) ids.push_back(q.getString("queue_id"));
  // One queue entry for each of the three assets, numbered from 001 in order.
  EXPECT_EQ(ids, (Strings{"queue-ai-rec-era113-001", "queue-ai-rec-era113-002", "queue-ai-rec-era113-003"}));

  // Runs again into the same output folder, so freezing over an earlier result must also succeed.
  ProgramResult json = recommendation({"conductor-freeze", "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(keysOf(parsed(json.out)),
            (Strings{"schema", "status", "output_dir", "report_path", "conductor_path", "queue_path",
                     "simulation_path", "non_mutation_proof_path", "sha256sums", "recommendation_only",
                     "ai_direct_mutation", "automatic_admission", "mutates_runtime", "requires_network",
                     "findings"}));

  // The pre-control certification finds the conductor's report with every marker.
  ProgramResult cert = tavrinctl({"precontrol", "certify-freeze", "--root", t.path(), "--output", t.at("cert")});
  const jsonx::Value c = testsupport::readJSON(platform::join(t.at("cert"), "PRECONTROL_CERTIFICATION.json"));
  // The tree holds only the console and the conductor's output, so findings about other evidence
  // are passed over; only those that start with "ai_conductor" would mean a fault in this report.
  for (const std::string& f : testsupport::stringsOf(c.find("findings")))
    EXPECT_FALSE(textutil::hasPrefix(f, "ai_conductor")) << f;
}

TEST(ConductorCommand, FailuresAndRefusals) {
  TempDir t;
  // No console: FAIL, exit 1, every file written, the queue null.
  ProgramResult r = recommendation({"conductor-freeze", "--root", t.path(), "--output", t.at("none"), "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("status"), "FAIL");
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")), Strings{"topology_console_v2_missing"});
  // With no recommendations the queue file holds the JSON word null, not an empty list. A reader
  // of this file has to accept both a list and null.
  EXPECT_EQ(testsupport::readAll(platform::join(t.at("none"), "AI_RECOMMENDATION_QUEUE_V2.json")), "null\n");
  EXPECT_NE(testsupport::readAll(platform::join(t.at("none"), "ERA113_ERA120_AI_CONDUCTOR_REPORT.md"))
                .find("- simulation_pass: false\n"),
            std::string::npos);

  // A blank output: the one failure line, nothing created.
  TempDir work;
  // An output of blanks is treated like one not given at all. This freeze has no default folder,
  // unlike the plan and evidence freezes, and it refuses with exit code 1 because the options
  // themselves parsed.
  for (const Strings& args : {Strings{"conductor-freeze", "--output", "  "}, Strings{"conductor-freeze"}}) {
    ProgramResult refused = recommendation(args, work.path());
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "recommendation conductor-freeze failed: output directory is required\n");
  }
  EXPECT_EQ(testsupport::names(work.path()), Strings{});
}

// A console that plants the certification's marker in its own bytes: the conductor fails
// with one finding and the certification does not take its report as a PASS.
TEST(ConductorCommand, PlantedMarkerIsNotCertified) {
  TempDir t;
  // A raw control character is not allowed inside a JSON string, so parsing stops just after the
  // planted words. An error message that quoted the input would carry "status: PASS" into the
  // report.
  topologyConsole(t, std::string("{\"status: PASS") + '\x01' + "\"}");
  const std::string out = t.at("deploy-logs/era113-era120-ai-conductor-1");
  ProgramResult r = recommendation({"conductor-freeze", "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1);
  const Strings findings = testsupport::stringsOf(parsed(r.out).find("findings"));
  ASSERT_EQ(findings.size(), 1u);
  // The message gives a position instead of the text found there. The column is left open, so the
  // test does not depend on how the parser counts.
  EXPECT_TRUE(textutil::hasPrefix(findings[0], "topology_console_read_failed:invalid JSON at line 1, column "))
      << findings[0];
  const std::string report = testsupport::readAll(platform::join(out, "ERA113_ERA120_AI_CONDUCTOR_REPORT.md"));
  EXPECT_EQ(report.find("status: PASS"), std::string::npos) << report;
  tavrinctl({"precontrol", "certify-freeze", "--root", t.path(), "--output", t.at("cert")});
  const jsonx::Value c = testsupport::readJSON(platform::join(t.at("cert"), "PRECONTROL_CERTIFICATION.json"));
  const Strings certFindings = testsupport::stringsOf(c.find("findings"));
  // This finding shows that the certification did look at the conductor's report and missed the
  // marker there. The mere absence of a pass would not prove that.
  EXPECT_NE(std::find(certFindings.begin(), certFindings.end(), "ai_conductor_missing_marker:status: PASS"),
            certFindings.end());
}

// ---- the whole chain ----

TEST(RecommendationChain, FromTheCanaryPlanOverDefaultDirectories) {
  TempDir t;
  evidence(t, "era69-era72-final-verifier-20260601T000000Z", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md",
           "# Final verifier\n\nstatus: PASS\n");
  // The order matters: only the final verifier's report is written by hand, and the later steps
  // rely on evidence that earlier ones froze below the same root. The checks in the loop don't
  // stop it, so when several steps fail, look at the first one.
  const Strings steps[] = {{"canary", "plan-freeze"},
                           {"canary", "monitor-freeze"},
                           {"bridge", "plan-freeze"},
                           {"recommendation", "plan-freeze"},
                           {"recommendation", "evidence-freeze"}};
  for (Strings args : steps) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // No step gets an output option, so each must write to its default folder, where the next can
    // find it.
    args.insert(args.end(), {"--root", t.path()});
    ProgramResult r = tavrinctl(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The status is the second line of each answer. at() throws when the output is shorter, which
    // fails the test cleanly instead of reading past the end.
    EXPECT_EQ(lines(r.out).at(1), "status: PASS");
  }
}

}  // namespace

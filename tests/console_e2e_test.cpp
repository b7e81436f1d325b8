// The console gate verbs of the operator program as a black box: evidence roots built in a
// temp dir, arguments in, exit code, both streams and the written directories out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/operatorproduct/operatorproduct.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

testsupport::ProgramResult console(std::vector<std::string> words, const std::string& workDir = "") {
  words.insert(words.begin(), "console");
  return runProgram(testsupport::tavrinctlBin(), words, workDir);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(dir, entries));
  std::vector<std::string> out;
  for (const auto& en : entries) out.push_back(en.name);
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  platform::Error e = jsonx::parse(text, v);
  EXPECT_FALSE(e) << e.text() << "\n" << text;
  return v;
}

std::vector<std::string> strings(const jsonx::Value* v) {
  std::vector<std::string> out;
  if (v && v->isArray())
    for (const auto& item : v->items()) out.push_back(item.asString());
  return out;
}

// What tells the three gates apart.
struct GateSpec {
  const char* verb;
  const char* title;
  const char* extraKey;  // the gate's own line after the status, or nullptr
  const char* summary;
  const char* report;
  const char* bundle;
  const char* dirPrefix;  // the directory name the next gate's glob matches
  std::size_t files, zipEntries, sumsLines;
  std::vector<std::string> emptyRootFindings;
  std::vector<std::string> closeouts;
  const char* goNoGoPage;  // "" for none
  const char* goNoGoParagraph;
  const char* connectionLog;
};

const GateSpec kG2{"gate-freeze",
                   "Tavrin Era261-Era286 Operator Console Execution Gate Hardening Freeze",
                   nullptr,
                   "ERA261_ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_HARDENING.json",
                   "ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_CLOSEOUT_REPORT.md",
                   "tavrin-era261-era286-operator-console-execution-gate-hardening-v1.zip",
                   "era261-era286-operator-console-execution-gate-hardening-",
                   31, 29, 30,
                   {"era231_era260_source_missing", "era231_era260_source_not_pass", "era231_era260_sha256sums_not_pass",
                    "source_gate_flags_missing", "source_console_or_prior_sha_not_pass"},
                   {"ERA261_G1_DEPENDENCY_VERIFIER.md", "ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_CLOSEOUT_REPORT.md"},
                   "",
                   "",
                   "connection-log-era261-era286-operator-console-execution-gate.tsv"};

const GateSpec kG3{"production-freeze",
                   "Tavrin Era287-Era300 Production Readiness Gate Freeze",
                   "decision_state",
                   "ERA287_ERA300_PRODUCTION_READINESS_GATE.json",
                   "ERA300_PRODUCTION_READINESS_CLOSEOUT_REPORT.md",
                   "tavrin-era287-era300-production-readiness-gate-v1.zip",
                   "era287-era300-production-readiness-gate-",
                   18, 16, 17,
                   {"era261_era286_source_missing", "era261_era286_source_not_pass", "era261_era286_sha256sums_not_pass",
                    "source_gate_flags_missing", "source_prior_sha_not_pass"},
                   {"ERA287_G2_DEPENDENCY_VERIFIER.md", "ERA300_PRODUCTION_READINESS_CLOSEOUT_REPORT.md"},
                   "ERA290_OPERATOR_GO_NOGO_CONSOLE.html",
                   "<p>Decision state: PRODUCTION_READY_NOT_DEPLOYED</p>",
                   "connection-log-era287-era300-production-readiness-gate.tsv"};

const GateSpec kDA{"deployment-auth-freeze",
                   "Tavrin Era301-Era320 Deployment Authorization Readiness Freeze",
                   "authorization_state",
                   "ERA301_ERA320_DEPLOYMENT_AUTHORIZATION_READINESS.json",
                   "ERA320_DEPLOYMENT_AUTHORIZATION_READINESS_CLOSEOUT_REPORT.md",
                   "tavrin-era301-era320-deployment-authorization-readiness-v1.zip",
                   "era301-era320-deployment-authorization-readiness-",
                   24, 22, 23,
                   {"era287_era300_source_missing", "era287_era300_source_not_pass",
                    "era287_era300_decision_state_invalid", "era287_era300_sha256sums_not_pass",
                    "source_prior_sha_not_pass", "source_required_gate_flags_missing"},
                   {"ERA301_ERA300_DEPENDENCY_VERIFIER.md", "ERA320_DEPLOYMENT_AUTHORIZATION_READINESS_CLOSEOUT_REPORT.md"},
                   "ERA317_OPERATOR_DEPLOY_GO_NOGO_PACKET.html",
                   "<p>Authorization state: DEPLOYMENT_AUTHORIZATION_READY_NOT_EXECUTED</p>",
                   "connection-log-era301-era320-deployment-authorization-readiness.tsv"};

const GateSpec* const kGates[] = {&kG2, &kG3, &kDA};

// The text answer the front prints for a freeze into dir.
std::string textAnswer(const GateSpec& g, const std::string& dir, const std::string& status, const std::string& extra) {
  std::string s = std::string(g.title) + "\nstatus: " + status + "\n";
  if (g.extraKey) s += std::string(g.extraKey) + ": " + extra + "\n";
  s += "output_dir: " + dir + "\nreport: " + platform::join(dir, g.report) + "\njson: " + platform::join(dir, g.summary) +
       "\nbundle: " + platform::join(dir, g.bundle) + "\nsha256sums: " + platform::join(dir, "SHA256SUMS.txt") + "\n";
  return s;
}

bool endsWith(const std::string& s, const char* suffix) {
  const std::string t(suffix);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool posixTools(const char* tool) { return platform::separator() == '/' && testsupport::haveTool(tool); }

// Reads a bundle with Python's zipfile module: every entry Deflate, with a zero date and
// time, no extra field, the names in the order given, and a clean integrity test.
void expectZipReadable(const std::string& zip, const std::vector<std::string>& names) {
  if (!posixTools("python3")) return;
  TempDir tools;
  const std::string script = tools.write("check.py", R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    for i in infos:
        if i.compress_type != 8 or i.date_time != (1980, 0, 0, 0, 0, 0) or i.extra or '/' in i.filename:
            print('bad entry', i.filename, i.compress_type, i.date_time, i.extra)
    print('\n'.join(i.filename for i in infos))
    print('testzip=%s' % z.testzip())
)PY");
  auto r = testsupport::runShell("python3 '" + script + "' '" + zip + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> want = names;
  want.push_back("testzip=None");
  EXPECT_EQ(linesOf(r.out), want);
}

void expectSumsCheck(const std::string& dir) {
  if (!posixTools("sha256sum")) return;
  auto r = testsupport::runShell("cd '" + dir + "' && sha256sum --quiet -c SHA256SUMS.txt");
  EXPECT_EQ(r.code, 0) << r.out;
}

// A productization summary that satisfies every check of the execution-gate hardening gate.
const char* kG1Summary = R"({"schema":"tavrin.era231_260.operator_console_productization.v1","status":"PASS",
  "source_sha256sums_status":"PASS","console_status":"PASS","g2_blocked":true,"g3_blocked":true,"local_only":true,
  "dry_run_only":true,"requires_operator_approval":true,"requires_separate_written_authorization":true,
  "customer_system_access":false,"bridge_control_mode":false,"ai_direct_mutation":false,"automatic_admission":false,
  "public_exposure_approved":false,"tavrin_runtime_mutated":false,"website_deployment_performed":false,
  "vmid104_mutated":false,"mutates_runtime":false,"creates_vms":false})";

// The summary with one piece of its text replaced.
std::string edited(const std::string& summary, const std::string& from, const std::string& to) {
  std::string s = summary;
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

const char* kG1Dir = "deploy-logs/era231-era260-operator-console-productization-controlled-demo-pilot-";
const char* kG1SummaryName = "ERA231_ERA260_OPERATOR_CONSOLE_PRODUCTIZATION.json";

// Writes a G1 directory: its summary, one more file and SHA256SUMS.txt listing both.
void writeG1(const TempDir& root, const std::string& name, const std::string& summary) {
  const std::string rel = std::string(kG1Dir) + name;
  root.write(rel + "/" + kG1SummaryName, summary);
  root.write(rel + "/ERA260_NOTE.md", "note\n");
  root.write(rel + "/SHA256SUMS.txt", platform::sha256Hex(summary) + "  " + kG1SummaryName + "\n" +
                                          platform::sha256Hex("note\n") + "  ERA260_NOTE.md\n");
}

TEST(ConsoleFront, MissingUnknownHelpAndUnbuiltVerbs) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  const Case cases[] = {
      {{}, 2, "missing console command\n"},
      {{"help"}, 2, "unknown console command: help\n"},
      {{"-h"}, 2, "unknown console command: -h\n"},
      {{"Gate-Freeze"}, 2, "unknown console command: Gate-Freeze\n"},
      {{"gate-freeze", "-h"}, 2, "Usage of console gate-freeze:\n..."},
      {{"production-freeze", "--now", "x"}, 2, "flag provided but not defined: -now\n..."},
      {{"snapshot", "--output", "x"}, 2, "flag provided but not defined: -output\n..."},
      {{"snapshot"}, 1, "console snapshot: not implemented yet\n"},
      {{"freeze", "--output", "x"}, 1, "console freeze: not implemented yet\n"},
      {{"productize-freeze", "--output", "x"}, 1, "console productize-freeze: not implemented yet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir work;
    auto r = console(c.args, work.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(namesIn(work.path()).empty());
  }
  const std::string help = console({"deployment-auth-freeze", "-h"}).err;
  for (const char* text : {"evidence root", "output evidence directory", "emit JSON"})
    EXPECT_NE(help.find(text), std::string::npos) << help;
}

TEST(ConsoleGates, BlankOutputFailsAndCreatesNothing) {
  for (const GateSpec* g : kGates) {
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--output", "  "}, {"--output", " \t", "--json"}}) {
      SCOPED_TRACE(std::string(g->verb) + " " + ::testing::PrintToString(extra));
      TempDir work;
      std::vector<std::string> args = {g->verb};
      args.insert(args.end(), extra.begin(), extra.end());
      auto r = console(args, work.path());
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "console " + std::string(g->verb) + " failed: output dir is required\n");
      EXPECT_TRUE(namesIn(work.path()).empty());
    }
  }
}

TEST(ConsoleGates, AnUncreatableOutputIsAFailureLine) {
  TempDir work;
  work.write("occupied", "a file where the directory should go");
  for (const GateSpec* g : kGates) {
    SCOPED_TRACE(g->verb);
    auto r = console({g->verb, "--output", work.at("occupied/out"), "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("console " + std::string(g->verb) + " failed: ", 0), 0u) << r.err;
  }
}

// Each gate on an empty root writes its whole directory, judges FAIL with the exact findings,
// prints the five paths and exits 1; its fixed artifacts are those of a passing run.
TEST(ConsoleGates, EmptyRootWritesTheWholeDirectoryAndFails) {
  TempDir root;
  root.mkdir("deploy-logs");
  for (const GateSpec* g : kGates) {
    SCOPED_TRACE(g->verb);
    const std::string out = root.at(std::string("out-") + g->verb);
    auto r = console({g->verb, "--root", root.path(), "--output", out});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string extra = g == &kG3 ? "BLOCKED_PENDING_PRODUCTION_READINESS_FIX"
                                        : "BLOCKED_PENDING_AUTHORIZATION_READINESS_FIX";
    EXPECT_EQ(r.out, textAnswer(*g, out, "FAIL", extra));

    const std::vector<std::string> files = namesIn(out);
    EXPECT_EQ(files.size(), g->files);
    const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
    EXPECT_EQ(linesOf(sums).size(), g->sumsLines);
    std::vector<std::string> zipped;
    for (const auto& f : files)
      if (f != g->bundle && f != "SHA256SUMS.txt") zipped.push_back(f);
    EXPECT_EQ(zipped.size(), g->zipEntries);
    expectZipReadable(platform::join(out, g->bundle), zipped);
    expectSumsCheck(out);

    const jsonx::Value rec = parsed(testsupport::readAll(platform::join(out, g->summary)));
    EXPECT_EQ(rec.getString("status"), "FAIL");
    EXPECT_EQ(strings(rec.find("findings")), g->emptyRootFindings);
    EXPECT_EQ(rec.find("source_sha256sums_checked_count")->asInt(), 0);
    EXPECT_EQ(rec.getString("source_sha256sums_status"), "MISSING");
    for (const auto& m : rec.members()) {
      if (m.key.rfind("source_era", 0) != 0) continue;
      if (endsWith(m.key, "_status")) {
        EXPECT_EQ(m.value.asString(), "MISSING") << m.key;
      }
      if (endsWith(m.key, "_dir")) {
        EXPECT_EQ(m.value.asString(), "") << m.key;
      }
    }
    for (const auto& c : g->closeouts) {
      EXPECT_NE(testsupport::readAll(platform::join(out, c)).find("\nstatus: FAIL\n"), std::string::npos) << c;
    }
    const std::string log = testsupport::readAll(platform::join(out, g->connectionLog));
    EXPECT_EQ(linesOf(log).size(), 2u);
    EXPECT_TRUE(log.rfind("timestamp_utc\ttarget\toperation\tresult\n", 0) == 0 && endsWith(log, "\tPASS\n")) << log;
    if (*g->goNoGoPage) {
      EXPECT_NE(testsupport::readAll(platform::join(out, g->goNoGoPage)).find(g->goNoGoParagraph), std::string::npos);
    }
    // Every list says PASS whatever the record says; only the closeouts carry its status.
    for (const auto& f : files) {
      const std::string text = testsupport::readAll(platform::join(out, f));
      const bool closeout = std::find(g->closeouts.begin(), g->closeouts.end(), f) != g->closeouts.end();
      if (endsWith(f, ".md") && !closeout) {
        EXPECT_NE(text.find("\n\nstatus: PASS\n\n"), std::string::npos) << f;
      }
      if (endsWith(f, ".json") && f != g->summary) {
        EXPECT_NE(text.find("\"status\": \"PASS\""), std::string::npos) << f;
      }
    }
  }
  const std::string manifest = testsupport::readAll(root.at("out-gate-freeze/ERA261_ERA286_MANIFEST.tsv"));
  const std::vector<std::string> rows = linesOf(manifest);
  ASSERT_EQ(rows.size(), 27u);
  for (std::size_t i = 1; i < rows.size(); i++) EXPECT_EQ(rows[i].substr(rows[i].size() - 5), "\tPASS") << rows[i];
}

// The three gates in a row over a G1 summary written here; then one edited G2 artifact.
TEST(ConsoleGates, TheChainEndToEnd) {
  TempDir root;
  writeG1(root, "20260101", kG1Summary);
  const std::string g2 = root.at(std::string("deploy-logs/") + kG2.dirPrefix + "1");
  const std::string g3 = root.at(std::string("deploy-logs/") + kG3.dirPrefix + "1");
  const std::string da = root.at(std::string("deploy-logs/") + kDA.dirPrefix + "1");

  auto r = console({"gate-freeze", "--root", root.path(), "--output", g2, "--json"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("status"), "PASS");
  EXPECT_EQ(v.find("findings"), nullptr);
  EXPECT_EQ(v.getString("source_era231_era260_dir"), root.at(std::string(kG1Dir) + "20260101"));
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 2);
  // One flat object: the record's keys, then the five paths.
  const std::vector<jsonx::Member>& ms = v.members();
  ASSERT_GE(ms.size(), 5u);
  std::vector<std::string> tail;
  for (std::size_t i = ms.size() - 5; i < ms.size(); i++) tail.push_back(ms[i].key);
  EXPECT_EQ(tail, (std::vector<std::string>{"output_dir", "report_path", "json_path", "bundle_path", "sha256sums"}));
  EXPECT_EQ(ms.front().key, "schema");
  EXPECT_EQ(v.getString("bundle_path"), platform::join(g2, kG2.bundle));
  EXPECT_EQ(testsupport::readAll(platform::join(g2, kG2.summary)).find("findings"), std::string::npos);
  EXPECT_EQ(linesOf(testsupport::readAll(platform::join(g2, "SHA256SUMS.txt"))).size(), 30u);

  r = console({"production-freeze", "--root", " " + root.path() + " ", "--output", g3});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, textAnswer(kG3, g3, "PASS", "PRODUCTION_READY_NOT_DEPLOYED"));
  v = parsed(testsupport::readAll(platform::join(g3, kG3.summary)));
  EXPECT_EQ(v.getString("decision_state"), "PRODUCTION_READY_NOT_DEPLOYED");
  EXPECT_EQ(v.getString("source_sha256sums_status"), "PASS");
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 30);
  EXPECT_EQ(v.find("findings"), nullptr);

  r = console({"deployment-auth-freeze", "--root", root.path(), "--output", da});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, textAnswer(kDA, da, "PASS", "DEPLOYMENT_AUTHORIZATION_READY_NOT_EXECUTED"));
  v = parsed(testsupport::readAll(platform::join(da, kDA.summary)));
  EXPECT_EQ(v.getString("source_decision_state"), "PRODUCTION_READY_NOT_DEPLOYED");
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 17);
  EXPECT_EQ(v.find("findings"), nullptr);

  for (const auto& [g, dir] : {std::pair{&kG2, g2}, std::pair{&kG3, g3}, std::pair{&kDA, da}}) {
    SCOPED_TRACE(g->verb);
    EXPECT_EQ(namesIn(dir).size(), g->files);
    expectSumsCheck(dir);
  }

  // One edited G2 artifact: G3 finds the sums failing, and nothing else.
  root.write(std::string("deploy-logs/") + kG2.dirPrefix + "1/ERA265_OPERATOR_APPROVAL_GATE_V2.md", "edited\n");
  r = console({"production-freeze", "--root", root.path(), "--output", root.at("again"), "--json"});
  EXPECT_EQ(r.code, 1);
  v = parsed(r.out);
  EXPECT_EQ(strings(v.find("findings")), std::vector<std::string>{"era261_era286_sha256sums_not_pass"});
  EXPECT_EQ(v.getString("source_sha256sums_status"), "FAIL");
  EXPECT_EQ(v.getString("decision_state"), "BLOCKED_PENDING_PRODUCTION_READINESS_FIX");
}

TEST(ConsoleGates, SourceSelectionAndReading) {
  struct Dir {
    std::string name;
    std::string summary;
  };
  struct Case {
    const char* name;
    std::vector<Dir> dirs;
    std::string chosen;  // the base-name suffix after the G1 prefix
    std::vector<std::string> findings;
  };
  const std::string bad = R"({"status":"FAIL"})";
  const Case cases[] = {
      {"greater -test directory passed over", {{"1", kG1Summary}, {"2-test", bad}}, "1", {}},
      {"greater fixture directory passed over", {{"1", kG1Summary}, {"2-fixture", bad}}, "1", {}},
      {"greatest name wins", {{"1", bad}, {"3", kG1Summary}, {"2", bad}}, "3", {}},
      {"only fixtures: the greatest", {{"1-test", bad}, {"2-fixture", kG1Summary}}, "2-fixture", {}},
      {"byte-order mark", {{"1", std::string("\xEF\xBB\xBF") + kG1Summary}}, "1", {}},
      {"bridge control on",
       {{"1", edited(kG1Summary, R"("bridge_control_mode":false)", R"("bridge_control_mode":true)")}},
       "1",
       {"source_boundary_violation"}},
      {"g2_blocked false",
       {{"1", edited(kG1Summary, R"("g2_blocked":true)", R"("g2_blocked":false)")}},
       "1",
       {"source_gate_flags_missing"}},
      {"console failed",
       {{"1", edited(kG1Summary, R"("console_status":"PASS")", R"("console_status":"FAIL")")}},
       "1",
       {"source_console_or_prior_sha_not_pass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    for (const auto& d : c.dirs) writeG1(root, d.name, d.summary);
    auto r = console({"gate-freeze", "--root", root.path(), "--output", root.at("out"), "--json"});
    const jsonx::Value v = parsed(r.out);
    EXPECT_EQ(v.getString("source_era231_era260_dir"), root.at(std::string(kG1Dir) + c.chosen));
    EXPECT_EQ(strings(v.find("findings")), c.findings);
    EXPECT_EQ(r.code, c.findings.empty() ? 0 : 1);
  }
}

TEST(ConsoleGates, SourceSums) {
  const std::string note = "note\n";
  struct Case {
    const char* name;
    std::string sums;  // {s} and {n} stand for the right digests of the summary and the note
    std::string status;
    int count;
  };
  const Case cases[] = {
      {"third line mismatches", "{s}  SUMMARY\n{n}  ERA260_NOTE.md\n{s}  ERA260_NOTE.md\n{n}  ERA260_NOTE.md\n", "FAIL", 2},
      {"empty file", "", "PASS", 0},
      {"star before a name", "{s} *SUMMARY\n", "PASS", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    writeG1(root, "1", kG1Summary);
    std::string text = c.sums;
    for (auto [from, to] : {std::pair<std::string, std::string>{"{s}", platform::sha256Hex(kG1Summary)},
                            {"{n}", platform::sha256Hex(note)}, {"SUMMARY", kG1SummaryName}}) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    root.write(std::string(kG1Dir) + "1/SHA256SUMS.txt", text);
    auto r = console({"gate-freeze", "--root", root.path(), "--output", root.at("out"), "--json"});
    const jsonx::Value v = parsed(r.out);
    EXPECT_EQ(v.getString("source_sha256sums_status"), c.status);
    EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), c.count);
    EXPECT_EQ(strings(v.find("findings")),
              c.status == "PASS" ? std::vector<std::string>{}
                                 : std::vector<std::string>{"era231_era260_sha256sums_not_pass"});
  }
}

// A second freeze into the same directory zips the first run's SHA256SUMS.txt and a file
// the operator left there, and the new SHA256SUMS.txt lists the new zip.
TEST(ConsoleGates, RepeatedFreezeIntoOneDirectory) {
  for (const GateSpec* g : kGates) {
    SCOPED_TRACE(g->verb);
    TempDir root;
    const std::string out = root.at("out");
    ASSERT_EQ(console({g->verb, "--root", root.path(), "--output", out}).code, 1);
    root.write("out/operator-notes.txt", "left here\n");
    ASSERT_EQ(console({g->verb, "--root", root.path(), "--output", out}).code, 1);
    std::vector<std::string> zipped;
    for (const auto& f : namesIn(out))
      if (f != g->bundle) zipped.push_back(f);  // the earlier SHA256SUMS.txt included
    EXPECT_EQ(zipped.size(), g->zipEntries + 2);
    expectZipReadable(platform::join(out, g->bundle), zipped);
    const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
    EXPECT_NE(sums.find(platform::sha256Hex(testsupport::readAll(platform::join(out, g->bundle))) + "  " + g->bundle),
              std::string::npos);
    EXPECT_NE(sums.find("  operator-notes.txt\n"), std::string::npos);
    EXPECT_EQ(linesOf(sums).size(), g->sumsLines + 1);
    expectSumsCheck(out);
  }
}

// A productization directory frozen by the gate itself (its console handed in, as the
// front will hand in the operator console) feeds gate-freeze; its bundle reads back cleanly
// and a repeated freeze takes in the earlier sums and a stranger file.
TEST(ConsoleGates, GateFreezeAcceptsAProductizationDirectory) {
  TempDir root;
  root.write("deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-1/"
             "ERA203_ERA230_DEMO_SURFACE_OPERATOR_UI_OFFER_READINESS.json",
             R"({"status":"PASS","requires_operator_approval":true,"requires_separate_written_authorization":true,
                 "dry_run_only":true})");
  root.write("deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-1/SHA256SUMS.txt", "");
  const operatorproduct::ConsoleBuilder snapshot = [](std::string_view, const timeutil::Time&) {
    operatorproduct::ConsoleSnapshot s;
    s.status = "PASS";
    for (int i = 0; i < 10; i++) s.views.push_back({"view", "PASS"});
    return s;
  };
  const std::string g1 = root.at(std::string(kG1Dir) + "1");
  operatorproduct::FreezeResult r;
  ASSERT_FALSE(operatorproduct::FreezeProductization(root.path(), g1, timeutil::Time{}, snapshot, r));
  ASSERT_EQ(r.record.status, "PASS") << ::testing::PrintToString(r.record.findings);
  std::vector<std::string> zipped;
  for (const auto& f : namesIn(g1))
    if (f != operatorproduct::kBundleName && f != "SHA256SUMS.txt") zipped.push_back(f);
  EXPECT_EQ(zipped.size(), 33u);
  expectZipReadable(platform::join(g1, operatorproduct::kBundleName), zipped);
  expectSumsCheck(g1);

  auto g2 = console({"gate-freeze", "--root", root.path(), "--output", root.at("out"), "--json"});
  EXPECT_EQ(g2.code, 0) << g2.out << g2.err;
  const jsonx::Value v = parsed(g2.out);
  EXPECT_EQ(v.getString("source_era231_era260_dir"), g1);
  EXPECT_EQ(v.find("findings"), nullptr);
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 34);

  root.write(std::string(kG1Dir) + "1/operator-notes.txt", "left here\n");
  ASSERT_FALSE(operatorproduct::FreezeProductization(root.path(), g1, timeutil::Time{}, snapshot, r));
  zipped.clear();
  for (const auto& f : namesIn(g1))
    if (f != operatorproduct::kBundleName) zipped.push_back(f);
  EXPECT_EQ(zipped.size(), 35u);  // the earlier SHA256SUMS.txt and the stranger included
  expectZipReadable(platform::join(g1, operatorproduct::kBundleName), zipped);
  expectSumsCheck(g1);
}

}  // namespace

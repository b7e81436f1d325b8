// The console gate verbs of the operator program as a black box: evidence roots built in a
// temp dir, arguments in, exit code, both streams and the written directories out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>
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

// Words are taken by value, so inserting "console" at the front leaves the caller's list
// unchanged; the tables below reuse their argument lists in traces afterwards. An empty workDir is
// the default, and tests that must prove nothing was written pass a fresh directory instead.
testsupport::ProgramResult console(std::vector<std::string> words, const std::string& workDir = "") {
  words.insert(words.begin(), "console");
  return runProgram(testsupport::tavrinctlBin(), words, workDir);
}

// A failed listing is recorded without stopping the test, and the names gathered so far are
// returned. Names come in the order listDir gives them. That order matters, because lists built
// from this one are compared entry by entry with the bundle's own order in expectZipReadable.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(dir, entries));
  std::vector<std::string> out;
  for (const auto& en : entries) out.push_back(en.name);
  return out;
}

// Splits on newlines without counting the one that ends the text: "a\nb\n" gives two lines,
// "a\n\nb" gives three with an empty one in the middle, and "" gives none. The line counts for
// manifests, sums and logs rely on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no newline is still kept: end becomes the text's size, so start ends up one
    // past it and the loop stops.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The check does not stop the test on a parse error. It prints the error together with the whole
// text, and the caller goes on with whatever the value holds.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  platform::Error e = jsonx::parse(text, v);
  EXPECT_FALSE(e) << e.text() << "\n" << text;
  return v;
}

// Null, a missing member and a value that is not an array all give an empty list. A missing
// findings key and an empty one therefore compare equal here, which is why several tests also
// check that find("findings") is nullptr.
std::vector<std::string> strings(const jsonx::Value* v) {
  std::vector<std::string> out;
  if (v && v->isArray())
    for (const auto& item : v->items()) out.push_back(item.asString());
  return out;
}

// What tells the three gates apart.
struct GateSpec {
  // The word after "console" on the command line. It also appears in the program's failure line
  // and names the output directories of the empty-root test.
  const char* verb;
  const char* title;
  const char* extraKey;  // the gate's own line after the status, or nullptr
  // File name of the JSON record that holds the status and the findings; the text answer prints
  // its path as "json".
  const char* summary;
  const char* report;
  const char* bundle;
  const char* dirPrefix;  // the directory name the next gate's glob matches
  // Counts for a first freeze into a fresh directory. The sums file does not list itself, so
  // sumsLines is files minus 1; the bundle holds neither itself nor the sums file, so zipEntries
  // is files minus 2. For kG1 that is 35, 34 and 33. A new artifact in a gate moves all three.
  std::size_t files, zipEntries, sumsLines;
  // Compared as a whole list, so the order in which the gate reports its findings is part of the
  // expectation.
  std::vector<std::string> emptyRootFindings;
  // The Markdown files that repeat the record's status. The other Markdown files of the gate say
  // PASS even when the record says FAIL.
  std::vector<std::string> closeouts;
  const char* goNoGoPage;  // "" for none
  // Expected word for word on a failing run too, since the page's text does not follow the record.
  const char* goNoGoParagraph;
  const char* connectionLog;
};

// First gate of the chain. Its directory prefix is the one writeG1 uses through kG1Dir, so a
// hand-written directory and one frozen by the verb are found by gate-freeze in the same way.
const GateSpec kG1{"productize-freeze",
                   "Tavrin Era231-Era260 Operator Console Productization Freeze",
                   nullptr,
                   "ERA231_ERA260_OPERATOR_CONSOLE_PRODUCTIZATION.json",
                   "ERA260_PILOT_REHEARSAL_CLOSEOUT_REPORT.md",
                   "tavrin-era231-era260-operator-console-productization-v1.zip",
                   "era231-era260-operator-console-productization-controlled-demo-pilot-",
                   35, 33, 34,
                   {"era203_era230_source_missing", "era203_era230_source_not_pass", "era203_era230_sha256sums_not_pass",
                    "operator_console_not_pass", "source_gate_flags_missing"},
                   {"ERA240_OPERATOR_CONSOLE_CLOSEOUT_REPORT.md", "ERA250_PUBLIC_DEMO_SURFACE_CLOSEOUT_REPORT.md",
                    "ERA260_PILOT_REHEARSAL_CLOSEOUT_REPORT.md"},
                   "",
                   "",
                   "connection-log-era231-era260-operator-console-productization.tsv"};

// Reads a productization directory as its source. Its 30 sums lines are the number
// production-freeze must report as checked in the chain test, so a change to this gate's artifacts
// shows up there as well.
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

// Reads a gate-freeze directory and adds a decision_state line to the answer. Its 17 sums lines
// are the checked count the deployment authorization gate reports.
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

// Last gate of the chain. It has six empty-root findings where the others have five, because it
// also judges the decision state recorded by the gate before it.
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

// The gates whose empty-root run shares one set of checks. kG1 stays out because its connection
// log has other columns and its secondary JSON files carry FAIL where these say PASS; it has a
// test of its own further down.
const GateSpec* const kGates[] = {&kG2, &kG3, &kDA};
// Every gate, the productization gate first: for what the frame does alike for all four.
const GateSpec* const kAllGates[] = {&kG1, &kG2, &kG3, &kDA};

// The text answer the front prints for a freeze into dir.
std::string textAnswer(const GateSpec& g, const std::string& dir, const std::string& status, const std::string& extra) {
  // Builds the whole expected output, so callers compare for equality and a moved, missing or
  // added line fails the test.
  std::string s = std::string(g.title) + "\nstatus: " + status + "\n";
  // With a null extraKey the line is left out and the extra argument is ignored, so callers may
  // pass any text for kG1 and kG2.
  if (g.extraKey) s += std::string(g.extraKey) + ": " + extra + "\n";
  s += "output_dir: " + dir + "\nreport: " + platform::join(dir, g.report) + "\njson: " + platform::join(dir, g.summary) +
       "\nbundle: " + platform::join(dir, g.bundle) + "\nsha256sums: " + platform::join(dir, "SHA256SUMS.txt") + "\n";
  return s;
}

bool endsWith(const std::string& s, const char* suffix) {
  const std::string t(suffix);
  // The size test has to come first. The sizes are unsigned, so for a shorter s the subtraction
  // would wrap to a huge position and compare would throw std::out_of_range.
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The shell commands below are written for a POSIX shell, so the separator is checked before the
// tool is looked for. Where this is false, the helpers return quietly and the rest of the test
// still counts.
bool posixTools(const char* tool) { return platform::separator() == '/' && testsupport::haveTool(tool); }

// Reads a bundle with Python's zipfile module: every entry Deflate, with a zero date and
// time, no extra field, the names in the order given, and a clean integrity test.
void expectZipReadable(const std::string& zip, const std::vector<std::string>& names) {
  if (!posixTools("python3")) return;
  TempDir tools;
  // A bad entry prints an extra line ahead of the names, so any such line breaks the comparison
  // below. The module decodes a date field of zero as year 1980, month 0, day 0, hence the odd
  // tuple; type 8 is Deflate. A slash in a name is refused as well, so the bundle must be flat.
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
  // Both paths stand in single quotes for the shell, so they may hold spaces but no single quote
  // themselves.
  auto r = testsupport::runShell("python3 '" + script + "' '" + zip + "'");
  // A file the module cannot open as a zip ends the script with a nonzero code. The assertion
  // leaves only this helper; the calling test carries on.
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> want = names;
  // testzip returns None when every entry's checksum matches and the name of the first bad entry
  // otherwise, so this last line carries the integrity result.
  want.push_back("testzip=None");
  EXPECT_EQ(linesOf(r.out), want);
}

void expectSumsCheck(const std::string& dir) {
  if (!posixTools("sha256sum")) return;
  // The sums file lists bare names, so the check must run from inside the directory. A changed or
  // missing file makes the exit code nonzero, and --quiet leaves only the failing names in the
  // output.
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
  // A piece that is not found is a failure, because the case would otherwise run on the unchanged
  // summary and test nothing. Only the first occurrence is replaced.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The same prefix as kG1.dirPrefix, below deploy-logs. Tests append a suffix such as "1" or
// "20260101" to make a directory the next gate can find.
const char* kG1Dir = "deploy-logs/era231-era260-operator-console-productization-controlled-demo-pilot-";
const char* kG1SummaryName = "ERA231_ERA260_OPERATOR_CONSOLE_PRODUCTIZATION.json";

// Writes a G1 directory: its summary, one more file and SHA256SUMS.txt listing both.
void writeG1(const TempDir& root, const std::string& name, const std::string& summary) {
  // The digests are taken from the very bytes written, so the sums hold even for an edited summary
  // or one with a byte-order mark. Each line is the digest, two spaces, the bare name and a
  // newline, as sha256sum writes it. The two lines are what the chain test sees as a checked count
  // of 2.
  const std::string rel = std::string(kG1Dir) + name;
  root.write(rel + "/" + kG1SummaryName, summary);
  root.write(rel + "/ERA260_NOTE.md", "note\n");
  root.write(rel + "/SHA256SUMS.txt", platform::sha256Hex(summary) + "  " + kG1SummaryName + "\n" +
                                          platform::sha256Hex("note\n") + "  ERA260_NOTE.md\n");
}

// Command lines that cannot run leave standard output empty and write no file. Errors in the words
// or flags exit with 2, while a freeze that gets past its flags but has no usable output exits
// with 1.
TEST(ConsoleFront, MissingUnknownHelpAndUnbuiltVerbs) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  // The cases pin some fine points. Verbs are case-sensitive; "-h" in place of a verb is an
  // unknown command, while after a verb it prints the usage and still exits with 2; a flag given
  // with two dashes is reported with one; and an output of only blanks counts as none.
  const Case cases[] = {
      {{}, 2, "missing console command\n"},
      {{"help"}, 2, "unknown console command: help\n"},
      {{"-h"}, 2, "unknown console command: -h\n"},
      {{"Gate-Freeze"}, 2, "unknown console command: Gate-Freeze\n"},
      {{"gate-freeze", "-h"}, 2, "Usage of console gate-freeze:\n..."},
      {{"production-freeze", "--now", "x"}, 2, "flag provided but not defined: -now\n..."},
      {{"snapshot", "--output", "x"}, 2, "flag provided but not defined: -output\n..."},
      {{"snapshot", "-h"}, 2, "Usage of console snapshot:\n..."},
      {{"freeze"}, 1, "console freeze failed: output dir is required\n"},
      {{"freeze", "--output", " \t", "--json"}, 1, "console freeze failed: output dir is required\n"},
      {{"productize-freeze", "--bogus"}, 2, "flag provided but not defined: -bogus\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case runs in its own empty directory, so a relative output such as "x" or a blank name
    // would show up in the listing at the end.
    TempDir work;
    auto r = console(c.args, work.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // A trailing "..." marks a prefix. The three dots are cut off, and rfind with position 0 can
    // only match at the very start, so a result of 0 means that standard error begins with the
    // expected text.
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(namesIn(work.path()).empty());
  }
  // Help goes to standard error, so that is the stream searched. Only fragments are looked for,
  // which leaves the layout of the flag list free to change.
  const std::string help = console({"deployment-auth-freeze", "-h"}).err;
  for (const char* text : {"evidence root", "output evidence directory", "emit JSON"})
    EXPECT_NE(help.find(text), std::string::npos) << help;
}

// Without a usable output directory a gate must stop before it writes anything, whether the flag
// is missing or holds only spaces and tabs.
TEST(ConsoleGates, BlankOutputFailsAndCreatesNothing) {
  for (const GateSpec* g : kAllGates) {
    // The third form adds --json to show that the failure stays a plain line on standard error and
    // that no JSON is printed.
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

// A regular file stands where the parent directory would have to be, so the output directory
// cannot be made. The reason after "failed: " is not compared; only the start of the line is
// fixed.
TEST(ConsoleGates, AnUncreatableOutputIsAFailureLine) {
  TempDir work;
  work.write("occupied", "a file where the directory should go");
  for (const GateSpec* g : kAllGates) {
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
  // The gates share this root, but their outputs go beside deploy-logs and not into it. Inside,
  // the directory written by one gate could be taken as the source of the next, and its source
  // would no longer be missing.
  root.mkdir("deploy-logs");
  for (const GateSpec* g : kGates) {
    SCOPED_TRACE(g->verb);
    const std::string out = root.at(std::string("out-") + g->verb);
    auto r = console({g->verb, "--root", root.path(), "--output", out});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    // Only kG3 and kDA print this value. For kG2 the second text is passed too, but textAnswer
    // drops it because its extraKey is null.
    const std::string extra = g == &kG3 ? "BLOCKED_PENDING_PRODUCTION_READINESS_FIX"
                                        : "BLOCKED_PENDING_AUTHORIZATION_READINESS_FIX";
    EXPECT_EQ(r.out, textAnswer(*g, out, "FAIL", extra));

    const std::vector<std::string> files = namesIn(out);
    EXPECT_EQ(files.size(), g->files);
    const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
    EXPECT_EQ(linesOf(sums).size(), g->sumsLines);
    std::vector<std::string> zipped;
    // The bundle cannot contain itself, and the sums file is written after it because it lists the
    // bundle's digest. What is left must match the bundle's entries in name and order.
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
    // The source keys carry the era range of the gate before, as in source_era231_era260_dir, so
    // they are matched by prefix and suffix and one loop serves all three gates. With no source
    // found, each status is MISSING and each directory is empty.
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
    // The log has a header and one row, and that row ends in PASS although the gate itself failed.
    EXPECT_EQ(linesOf(log).size(), 2u);
    EXPECT_TRUE(log.rfind("timestamp_utc\ttarget\toperation\tresult\n", 0) == 0 && endsWith(log, "\tPASS\n")) << log;
    // An empty name means the gate has no such page. Where there is one, it shows the ready-state
    // paragraph even on this failing run.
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
  // One header row and one row for each era from 261 to 286, which makes 1 + 26 = 27. The
  // assertion stops the test here if the count is off.
  ASSERT_EQ(rows.size(), 27u);
  // The loop starts at 1 to pass over the header. The last five characters of a row are the tab
  // and PASS.
  for (std::size_t i = 1; i < rows.size(); i++) EXPECT_EQ(rows[i].substr(rows[i].size() - 5), "\tPASS") << rows[i];
}

// The three gates in a row over a G1 summary written here; then one edited G2 artifact.
TEST(ConsoleGates, TheChainEndToEnd) {
  TempDir root;
  writeG1(root, "20260101", kG1Summary);
  // Each output goes below deploy-logs under the prefix the next gate searches for. The gates must
  // therefore run in this order, as each one reads the directory the one before it has just
  // written.
  const std::string g2 = root.at(std::string("deploy-logs/") + kG2.dirPrefix + "1");
  const std::string g3 = root.at(std::string("deploy-logs/") + kG3.dirPrefix + "1");
  const std::string da = root.at(std::string("deploy-logs/") + kDA.dirPrefix + "1");

  auto r = console({"gate-freeze", "--root", root.path(), "--output", g2, "--json"});
  // A fatal check, since the later gates would only report failures that follow from this one.
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("status"), "PASS");
  // A passing record leaves the findings key out altogether instead of writing an empty list.
  EXPECT_EQ(v.find("findings"), nullptr);
  EXPECT_EQ(v.getString("source_era231_era260_dir"), root.at(std::string(kG1Dir) + "20260101"));
  // The two lines that writeG1 put in the source's sums file: its summary and the note.
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 2);
  // One flat object: the record's keys, then the five paths.
  const std::vector<jsonx::Member>& ms = v.members();
  ASSERT_GE(ms.size(), 5u);
  std::vector<std::string> tail;
  // Collects the last five keys in the order they were written, so both the position and the order
  // of the paths are checked.
  for (std::size_t i = ms.size() - 5; i < ms.size(); i++) tail.push_back(ms[i].key);
  EXPECT_EQ(tail, (std::vector<std::string>{"output_dir", "report_path", "json_path", "bundle_path", "sha256sums"}));
  EXPECT_EQ(ms.front().key, "schema");
  EXPECT_EQ(v.getString("bundle_path"), platform::join(g2, kG2.bundle));
  EXPECT_EQ(testsupport::readAll(platform::join(g2, kG2.summary)).find("findings"), std::string::npos);
  EXPECT_EQ(linesOf(testsupport::readAll(platform::join(g2, "SHA256SUMS.txt"))).size(), 30u);

  // The blanks around the root are deliberate: the gate must trim them and still find the source.
  r = console({"production-freeze", "--root", " " + root.path() + " ", "--output", g3});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, textAnswer(kG3, g3, "PASS", "PRODUCTION_READY_NOT_DEPLOYED"));
  v = parsed(testsupport::readAll(platform::join(g3, kG3.summary)));
  EXPECT_EQ(v.getString("decision_state"), "PRODUCTION_READY_NOT_DEPLOYED");
  EXPECT_EQ(v.getString("source_sha256sums_status"), "PASS");
  // All 30 lines of the sums file that gate-freeze wrote, the same number as kG2.sumsLines.
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 30);
  EXPECT_EQ(v.find("findings"), nullptr);

  r = console({"deployment-auth-freeze", "--root", root.path(), "--output", da});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, textAnswer(kDA, da, "PASS", "DEPLOYMENT_AUTHORIZATION_READY_NOT_EXECUTED"));
  v = parsed(testsupport::readAll(platform::join(da, kDA.summary)));
  // The last gate copies the decision state it read into its own record under a source_ key. The
  // 17 checked lines below are kG3.sumsLines.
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

// Checks which of several source directories is used and how its summary is judged. writeG1
// computes the digests anew for each summary, so the sums hold in every case and a finding can
// come only from the summary's contents.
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
  // A summary that would fail the gate. It goes into the directories that must not be chosen, so a
  // wrong choice shows up in the findings as well as in the directory name.
  const std::string bad = R"({"status":"FAIL"})";
  // Names with -test or fixture lose to an ordinary name even when they sort higher, but among
  // such names alone the greatest is taken. The third case writes 1, 3, 2 so that writing order
  // cannot decide. With the byte-order mark, the digest covers the mark while the parser has to
  // skip it.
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
    // The exit code follows the findings: 0 with none, 1 with any.
    EXPECT_EQ(r.code, c.findings.empty() ? 0 : 1);
  }
}

// Keeps the summary sound and varies only the sums file, to fix how its lines are read, counted
// and judged.
TEST(ConsoleGates, SourceSums) {
  const std::string note = "note\n";
  struct Case {
    const char* name;
    std::string sums;  // {s} and {n} stand for the right digests of the summary and the note
    std::string status;
    int count;
  };
  // In the first case lines one and two match and line three pairs the note with the summary's
  // digest. The count stays at 2 although line four would match, so the check stops at the first
  // mismatch. An empty file passes with a count of 0, and a star before a name is not part of the
  // name.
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
    // Fills in the real digests and the summary's real file name, so the table above stays
    // readable.
    for (auto [from, to] : {std::pair<std::string, std::string>{"{s}", platform::sha256Hex(kG1Summary)},
                            {"{n}", platform::sha256Hex(note)}, {"SUMMARY", kG1SummaryName}}) {
      // The search goes on after the inserted text, so a replacement is never searched again and
      // each placeholder is filled wherever it appears.
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    // Overwrites the correct sums file that writeG1 has just written.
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
  for (const GateSpec* g : kAllGates) {
    SCOPED_TRACE(g->verb);
    TempDir root;
    const std::string out = root.at("out");
    // Both runs exit with 1 because the root holds no source. The directory is written all the
    // same, and that is what this test looks at.
    ASSERT_EQ(console({g->verb, "--root", root.path(), "--output", out}).code, 1);
    root.write("out/operator-notes.txt", "left here\n");
    ASSERT_EQ(console({g->verb, "--root", root.path(), "--output", out}).code, 1);
    std::vector<std::string> zipped;
    for (const auto& f : namesIn(out))
      if (f != g->bundle) zipped.push_back(f);  // the earlier SHA256SUMS.txt included
    // Two entries more than a first run: the sums file left by that run and the operator's note.
    // The earlier bundle is not packed into the new one.
    EXPECT_EQ(zipped.size(), g->zipEntries + 2);
    expectZipReadable(platform::join(out, g->bundle), zipped);
    const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
    // Hashing the bundle now on disk proves that the sums were written after it; a line kept from
    // the first run would hold the old digest.
    EXPECT_NE(sums.find(platform::sha256Hex(testsupport::readAll(platform::join(out, g->bundle))) + "  " + g->bundle),
              std::string::npos);
    EXPECT_NE(sums.find("  operator-notes.txt\n"), std::string::npos);
    // Only one line more than a first run, for the note, since the sums file never lists itself.
    EXPECT_EQ(linesOf(sums).size(), g->sumsLines + 1);
    expectSumsCheck(out);
  }
}

// A productization directory frozen by the gate itself (its console handed in, as the
// front will hand in the operator console) feeds gate-freeze; its bundle reads back cleanly
// and a repeated freeze takes in the earlier sums and a stranger file.
TEST(ConsoleGates, GateFreezeAcceptsAProductizationDirectory) {
  TempDir root;
  // This source has no creates_vms key and the gate still passes below, so a missing key is not
  // taken as a boundary violation.
  const std::string source = R"({"status":"PASS","requires_operator_approval":true,"requires_separate_written_authorization":true,
                 "dry_run_only":true})";
  root.write("deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-1/"
             "ERA203_ERA230_DEMO_SURFACE_OPERATOR_UI_OFFER_READINESS.json",
             source);
  root.write("deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-1/SHA256SUMS.txt",
             platform::sha256Hex(source) + "  ERA203_ERA230_DEMO_SURFACE_OPERATOR_UI_OFFER_READINESS.json\n");
  const operatorproduct::ConsoleBuilder snapshot = [](std::string_view, const timeutil::Time&) {
    operatorproduct::ConsoleSnapshot s;
    s.status = "PASS";
    for (int i = 0; i < 10; i++) s.views.push_back({"view", "PASS"});
    return s;
  };
  const std::string g1 = root.at(std::string(kG1Dir) + "1");
  operatorproduct::FreezeResult r;
  // The call returns an error value that is true on failure, so a false result means the directory
  // was written. Whether the gate passed is a separate question, answered by the record's status
  // on the next line.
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
  // The 34 lines of kG1.sumsLines: the 33 packed files and the bundle itself.
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 34);

  // Added only after gate-freeze has read the directory, so the checked count above is not
  // affected.
  root.write(std::string(kG1Dir) + "1/operator-notes.txt", "left here\n");
  ASSERT_FALSE(operatorproduct::FreezeProductization(root.path(), g1, timeutil::Time{}, snapshot, r));
  zipped.clear();
  for (const auto& f : namesIn(g1))
    if (f != operatorproduct::kBundleName) zipped.push_back(f);
  // The 33 entries of the first run plus the two named here.
  EXPECT_EQ(zipped.size(), 35u);  // the earlier SHA256SUMS.txt and the stranger included
  expectZipReadable(platform::join(g1, operatorproduct::kBundleName), zipped);
  expectSumsCheck(g1);
}

// ---- the operator console: snapshot and freeze ----

const char* kRollup = "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md";

// In page order. The test of the shell page looks for each title after the one before it, so a
// changed order fails there.
const std::vector<std::string> kViewTitles = {
    "Civilization Dashboard", "Agent Mission Viewer",    "Topology Live Map",    "Evidence Timeline",
    "Approval Queue",         "Guardian Verdict Viewer", "Simulation Dashboard", "Skill Registry Browser",
    "Expansion Planning",     "Recovery Dashboard"};

// The views of a snapshot as "<view_id> <status> <references joined by ,>".
std::vector<std::string> viewsOf(const jsonx::Value& snap) {
  // Flattens each view into one line, so a whole snapshot can be compared with expectedViews in a
  // single check. A view without references ends in a space.
  std::vector<std::string> out;
  for (const auto& v : snap.find("views")->items()) {
    std::string refs;
    for (const auto& r : strings(v.find("evidence_refs"))) refs += (refs.empty() ? "" : ",") + r;
    out.push_back(v.getString("view_id") + " " + v.getString("status") + " " + refs);
  }
  return out;
}

// Just two things vary with the evidence: the status of the skill registry view, and the
// references, which are the same for every view. The PENDING and RUNNING views keep their status
// even when the snapshot as a whole passes.
std::vector<std::string> expectedViews(const std::string& skillStatus, const std::string& refs) {
  const std::vector<std::pair<const char*, std::string>> views = {
      {"civilization-dashboard", "PASS"}, {"agent-mission-viewer", "PASS"},    {"topology-live-map", "PENDING"},
      {"evidence-timeline", "PASS"},      {"approval-queue", "RUNNING"},       {"guardian-verdict-viewer", "PASS"},
      {"simulation-dashboard", "PASS"},   {"skill-registry-browser", skillStatus}, {"expansion-planning", "PENDING"},
      {"recovery-dashboard", "PASS"}};
  std::vector<std::string> out;
  for (const auto& [id, status] : views) out.push_back(std::string(id) + " " + status + " " + refs);
  return out;
}

// With no evidence the snapshot is still printed in full, and the only finding is the empty
// timeline. The exit code is 1, yet standard error stays empty, because a failed judgement is an
// answer and not a program error.
TEST(ConsoleSnapshot, AnEmptyRootFailsOnItsTimeline) {
  TempDir root;
  auto j = console({"snapshot", "--root", root.path(), "--json"});
  EXPECT_EQ(j.code, 1);
  EXPECT_EQ(j.err, "");
  const jsonx::Value v = parsed(j.out);
  EXPECT_EQ(v.getString("schema"), "tavrin.operator.console_snapshot.v1");
  EXPECT_EQ(v.getString("status"), "FAIL");
  EXPECT_EQ(strings(v.find("findings")), std::vector<std::string>{"evidence_timeline_empty"});
  // The key is present with a null value, neither left out nor an empty array.
  EXPECT_TRUE(v.find("evidence_timeline")->isNull());
  EXPECT_EQ(viewsOf(v), expectedViews("FAIL", "evidence_missing"));
  std::vector<std::string> buckets;
  for (const auto& b : v.find("status_buckets")->items())
    buckets.push_back(b.getString("status") + "=" + std::to_string(b.find("count")->asInt()));
  // The counts add up to the ten views: 7 + 1 + 2. They are those of a passing snapshot, and the
  // order of the buckets is compared too.
  EXPECT_EQ(buckets, (std::vector<std::string>{"PASS=7", "RUNNING=1", "PENDING=2"}));
  EXPECT_EQ(v.find("approval_queue")->size(), 3u);
  EXPECT_EQ(v.find("agent_count")->asInt(), 20);
  EXPECT_EQ(v.find("skill_count")->asInt(), 3);
  EXPECT_EQ(v.find("guardian_verdict_count")->asInt(), 3);
  // Pinned for an empty root. The next test pins a different digest for a root with the rollup
  // document, so the value depends on the evidence.
  EXPECT_EQ(v.getString("gate_simulation_digest"), "4ad83820cc865fc44a2f3bb02e82370554143ac8282eb160b6afb0164cff81ca");
  EXPECT_EQ(v.members().back().key, "findings");

  auto t = console({"snapshot", "--root", root.path()});
  EXPECT_EQ(t.code, 1);
  // Each finding gets a line of its own at the end; a passing snapshot prints the same five lines
  // without it.
  EXPECT_EQ(t.out,
            "Tavrin Operator Console Snapshot\nstatus: FAIL\nlocal_only: true\nviews: 10\napproval_queue: 3\n"
            "finding: evidence_timeline_empty\n");
  EXPECT_EQ(t.err, "");
  // The snapshot verb only reads: after both runs the root is still empty.
  EXPECT_TRUE(namesIn(root.path()).empty());
}

// The document is found both when the root holds it and when it lies one level above, so pointing
// the verb at deploy-logs gives the same result as pointing it at the directory above.
TEST(ConsoleSnapshot, TheRollupDocumentAsRootOrAsItsParent) {
  TempDir dir;
  const std::string text = "# rollup\n";
  dir.write(kRollup, text);
  const std::string below = dir.mkdir("deploy-logs");
  for (const std::string& root : {dir.path(), below}) {
    SCOPED_TRACE(root);
    auto j = console({"snapshot", "--root", root, "--json"});
    EXPECT_EQ(j.code, 0) << j.err;
    const jsonx::Value v = parsed(j.out);
    EXPECT_EQ(v.getString("status"), "PASS");
    EXPECT_EQ(v.find("findings"), nullptr);
    const jsonx::Value* timeline = v.find("evidence_timeline");
    ASSERT_TRUE(timeline && timeline->isArray());
    ASSERT_EQ(timeline->size(), 1u);
    // Only the bare file name is recorded, however the document was reached. That keeps the
    // references, and the digest checked below, equal for both roots.
    EXPECT_EQ(timeline->items()[0].getString("path"), kRollup);
    EXPECT_EQ(timeline->items()[0].getString("sha256"), platform::sha256Hex(text));
    EXPECT_EQ(viewsOf(v), expectedViews("PASS", kRollup));
    EXPECT_EQ(v.getString("gate_simulation_digest"),
              "67633d851e00917b0b2c5823e03d16445cba24a8a90919ad750a3d05d5d54e25");
    auto t = console({"snapshot", "--root", root});
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.out, "Tavrin Operator Console Snapshot\nstatus: PASS\nlocal_only: true\nviews: 10\napproval_queue: 3\n");
  }
}

// Reads the page with Python's html.parser: the doctype, the line breaks and scripts, the
// section headings in order, every classed cell with its section, and the timeline table.
std::vector<std::string> pageOutline(const std::string& page) {
  TempDir tools;
  // The parser remembers the latest h2 as the current section and gathers text while inside an h2,
  // td or th. Cells without a class are dropped, and only rows inside a tbody are counted, so
  // header rows do not add to the total. A cell comes out as, for example, "cell=Views|status
  // fail|FAIL".
  const std::string script = tools.write("outline.py", R"PY(
import sys
from html.parser import HTMLParser
class Outline(HTMLParser):
    def __init__(self):
        super().__init__()
        self.decl = None; self.h2 = []; self.section = None; self.cur = None
        self.cells = []; self.heads = {}; self.rows = {}; self.body = False
    def handle_decl(self, d): self.decl = d
    def handle_starttag(self, tag, attrs):
        if tag in ('h2', 'td', 'th'): self.cur = [tag, dict(attrs).get('class', ''), '']
        elif tag == 'tbody': self.body = True
        elif tag == 'tr' and self.body: self.rows[self.section] = self.rows.get(self.section, 0) + 1
    def handle_endtag(self, tag):
        if tag == 'tbody': self.body = False
        if self.cur and tag == self.cur[0]:
            kind, cls, text = self.cur; self.cur = None
            if kind == 'h2': self.section = text; self.h2.append(text)
            elif kind == 'th': self.heads.setdefault(self.section, []).append(text)
            elif cls: self.cells.append('%s|%s|%s' % (self.section, cls, text))
    def handle_data(self, d):
        if self.cur: self.cur[2] += d
page = open(sys.argv[1], encoding='utf-8').read()
o = Outline(); o.feed(page); o.close()
print('decl=%s' % o.decl)
print('newlines=%d scripts=%d' % (page.count('\n'), page.lower().count('<script')))
print('h2=' + '|'.join(o.h2))
for c in o.cells: print('cell=' + c)
print('timeline=' + '|'.join(o.heads.get('Evidence Timeline', [])) + ' rows=%d' % o.rows.get('Evidence Timeline', 0))
)PY");
  const std::string file = tools.write("page.html", page);
  auto r = testsupport::runShell("python3 '" + script + "' '" + file + "'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  return linesOf(r.out);
}

// Freezes the console over a root without evidence. The judgement is FAIL with exit code 1, but
// the files must be complete and their sums must check out.
TEST(ConsoleFreeze, AnEmptyRootFreezesItsFourFilesAndFails) {
  TempDir root;
  // Neither directory level exists beforehand, so the verb has to create the parent as well.
  const std::string out = root.at("evidence/era30");
  auto r = console({"freeze", "--root", root.path(), "--output", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Tavrin Operator Console Freeze\nstatus: FAIL\noutput_dir: " + out +
                       "\nreport: " + platform::join(out, "ERA30_OPERATOR_CONSOLE_REPORT.md") +
                       "\nsha256sums: " + platform::join(out, "SHA256SUMS.txt") + "\n");
  std::vector<std::string> files = namesIn(out);
  // Sorted here so the comparison does not depend on the order of the listing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ERA30_OPERATOR_CONSOLE_REPORT.md", "OPERATOR_CONSOLE.html",
                                             "OPERATOR_CONSOLE_SNAPSHOT.json", "SHA256SUMS.txt"}));
  const std::vector<std::string> report = linesOf(testsupport::readAll(platform::join(out, "ERA30_OPERATOR_CONSOLE_REPORT.md")));
  ASSERT_EQ(report.size(), 27u);
  EXPECT_EQ(report[2], "status: FAIL");
  EXPECT_EQ(report.back(), "- finding: evidence_timeline_empty");
  const jsonx::Value snap = parsed(testsupport::readAll(platform::join(out, "OPERATOR_CONSOLE_SNAPSHOT.json")));
  EXPECT_EQ(snap.getString("status"), "FAIL");
  // Three lines for four files, since the sums file leaves itself out.
  EXPECT_EQ(linesOf(testsupport::readAll(platform::join(out, "SHA256SUMS.txt"))).size(), 3u);
  expectSumsCheck(out);

  // Freezes again into the same directory, this time asking for JSON; the files already there must
  // not turn it into an error.
  auto j = console({"freeze", "--root", root.path(), "--output", out, "--json"});
  EXPECT_EQ(j.code, 1);
  const jsonx::Value res = parsed(j.out);
  EXPECT_EQ(strings(res.find("findings")), std::vector<std::string>{"evidence_timeline_empty"});
  EXPECT_EQ(res.getString("report_path"), platform::join(out, "ERA30_OPERATOR_CONSOLE_REPORT.md"));

  // Returns instead of skipping, so the checks already made stand as an ordinary pass where Python
  // is missing.
  if (!posixTools("python3")) return;
  std::vector<std::string> want = {
      "decl=doctype html", "newlines=0 scripts=0",
      "h2=Current Truth|Views|Approval Queue|Guardian Verdicts|Simulation|Evidence Timeline"};
  // With empty references each string ends in a space, so the status lies between the first and
  // the last one. For "civilization-dashboard PASS " these are at 22 and 27, and substr(23, 4)
  // gives PASS.
  for (const auto& view : expectedViews("FAIL", "")) {
    const std::string status = view.substr(view.find(' ') + 1, view.rfind(' ') - view.find(' ') - 1);
    std::string cls = status;
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    want.push_back("cell=Views|status " + cls + "|" + status);
  }
  // One cell for each of the three entries the snapshot reports in its approval queue.
  for (int i = 0; i < 3; i++) want.push_back("cell=Approval Queue|status pending|PENDING");
  want.push_back("timeline=Evidence|SHA256 rows=0");
  EXPECT_EQ(pageOutline(testsupport::readAll(platform::join(out, "OPERATOR_CONSOLE.html"))), want);
}

// ---- the productization gate (G1) ----

const char* kG1SourceDir = "deploy-logs/era203-era230-demo-surface-operator-ui-offer-readiness-";
const char* kG1SourceName = "ERA203_ERA230_DEMO_SURFACE_OPERATOR_UI_OFFER_READINESS.json";
// The smallest source the cases below start from. creates_vms is spelled out as false so that one
// case can turn it to true with edited, which needs the text to be there.
const char* kSoundSource = R"({"status":"PASS","requires_operator_approval":true,
  "requires_separate_written_authorization":true,"dry_run_only":true,"creates_vms":false})";

// Writes an Era203-Era230 source directory: its summary and SHA256SUMS.txt listing it (or
// the sums given).
std::string writeSource(const TempDir& root, const std::string& name, const std::string& summary,
                        const std::string* sums = nullptr) {
  // With a null sums pointer the digest of the summary is computed, so an edited summary still has
  // matching sums. Giving the text is how a case breaks the sums alone. The absolute path of the
  // new directory is returned.
  const std::string rel = std::string(kG1SourceDir) + name;
  root.write(rel + "/" + kG1SourceName, summary);
  root.write(rel + "/SHA256SUMS.txt", sums ? *sums : platform::sha256Hex(summary) + "  " + kG1SourceName + "\n");
  return root.at(rel);
}

// The counterpart of the empty-root test for the other gates, kept apart because this gate judges
// the operator console too and its secondary files follow other rules.
TEST(ProductizeFreeze, AnEmptyRootWritesTheWholeDirectoryAndFails) {
  TempDir root;
  const std::string out = root.at("out");
  auto r = console({"productize-freeze", "--root", root.path(), "--output", out});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, textAnswer(kG1, out, "FAIL", ""));

  const std::vector<std::string> files = namesIn(out);
  EXPECT_EQ(files.size(), kG1.files);
  EXPECT_EQ(linesOf(testsupport::readAll(platform::join(out, "SHA256SUMS.txt"))).size(), kG1.sumsLines);
  std::vector<std::string> zipped;
  for (const auto& f : files)
    if (f != kG1.bundle && f != "SHA256SUMS.txt") zipped.push_back(f);
  EXPECT_EQ(zipped.size(), kG1.zipEntries);
  expectZipReadable(platform::join(out, kG1.bundle), zipped);
  expectSumsCheck(out);

  const jsonx::Value rec = parsed(testsupport::readAll(platform::join(out, kG1.summary)));
  EXPECT_EQ(rec.getString("status"), "FAIL");
  EXPECT_EQ(strings(rec.find("findings")), kG1.emptyRootFindings);
  EXPECT_EQ(rec.getString("source_era203_era230_dir"), "");
  EXPECT_EQ(rec.getString("source_era203_era230_status"), "MISSING");
  EXPECT_EQ(rec.getString("source_sha256sums_status"), "MISSING");
  EXPECT_EQ(rec.find("source_sha256sums_checked_count")->asInt(), 0);
  // The root has no rollup document, so the operator console fails as well and adds
  // operator_console_not_pass to the findings. Its ten views are counted all the same.
  EXPECT_EQ(rec.getString("console_status"), "FAIL");
  EXPECT_EQ(rec.find("console_view_count")->asInt(), 10);
  std::vector<std::string> successors;
  for (const auto& g : rec.find("successor_gates")->items())
    successors.push_back(g.getString("id") + " " + g.getString("scope") + " " + g.getString("status"));
  // The two later gates are recorded as blocked in any case. The flags checked below matter
  // further on: gate-freeze reports source_gate_flags_missing when g2_blocked is false.
  EXPECT_EQ(successors, (std::vector<std::string>{"G2 Era261-Era286 BLOCKED_UNTIL_PREVIOUS_GOAL_COMPLETE",
                                                  "G3 Era287-Era300 BLOCKED_UNTIL_PREVIOUS_GOAL_COMPLETE"}));
  EXPECT_TRUE(rec.find("g2_blocked")->asBool());
  EXPECT_TRUE(rec.find("g3_blocked")->asBool());

  // The closeouts carry the record's FAIL; the checklists say PASS whatever the record says.
  std::size_t checklists = 0;
  for (const auto& f : files) {
    const std::string text = testsupport::readAll(platform::join(out, f));
    const bool closeout = std::find(kG1.closeouts.begin(), kG1.closeouts.end(), f) != kG1.closeouts.end();
    if (closeout) {
      EXPECT_NE(text.find("\n\nstatus: FAIL\nera_range: 231-260\n"), std::string::npos) << f;
    } else if (endsWith(f, ".md")) {
      checklists++;
      EXPECT_NE(text.find("\n\nstatus: PASS\nmode: dry-run only\n"), std::string::npos) << f;
    }
    // Unlike the other gates, this one writes the record's FAIL into its secondary JSON files.
    if (endsWith(f, ".json") && f != kG1.summary) {
      EXPECT_NE(text.find("\"status\": \"FAIL\""), std::string::npos) << f;
    }
    // No page shows the record's status; the shell page shows each view's own.
    if (endsWith(f, ".html") && f != "ERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html") {
      EXPECT_EQ(text.find("FAIL"), std::string::npos) << f;
    }
  }
  EXPECT_EQ(checklists, 17u);
  const std::string shell = testsupport::readAll(platform::join(out, "ERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html"));
  // The first and the last match being the same means the word appears at most once, and the next
  // check shows that it does appear, in the skill registry view.
  EXPECT_EQ(shell.find("FAIL"), shell.rfind("FAIL"));
  EXPECT_NE(shell.find("<strong>Skill Registry Browser</strong><span class=\"status\">FAIL</span>"), std::string::npos);
  // Returns everything from the first bullet to the end, so two documents can be compared by their
  // lists whatever their headings say.
  const auto entries = [&](const char* file) {
    const std::string text = testsupport::readAll(platform::join(out, file));
    return text.substr(text.find("\n- "));
  };
  EXPECT_EQ(entries("ERA243_DATASHEET_DECK_SYNC_GATE.md"), entries("ERA242_EXPORT_FACTORY_PLAN.md"));
  EXPECT_EQ(entries("ERA243_DATASHEET_DECK_SYNC_GATE.md"), "\n- HTML\n- PDF\n- PPTX\n- datasheet\n- deck\n- evidence packet\n");
  const std::vector<std::string> manifest = linesOf(testsupport::readAll(platform::join(out, "ERA231_ERA260_MANIFEST.tsv")));
  // One header and 30 eras. Row 0 is the header, so era 231 is at index 231 - 230 = 1 and era 260
  // at index 30.
  ASSERT_EQ(manifest.size(), 31u);
  EXPECT_EQ(manifest[0], "era\tartifact\tstatus");
  for (int era = 231; era <= 260; era++) {
    const std::string& row = manifest[static_cast<std::size_t>(era - 230)];
    EXPECT_EQ(row.rfind(std::to_string(era) + "\t", 0), 0u) << row;
    EXPECT_TRUE(endsWith(row, "\tPASS")) << row;
  }
  const std::vector<std::string> log = linesOf(testsupport::readAll(platform::join(out, kG1.connectionLog)));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "timestamp_utc\tconnection_id\tresult");
  // The log row must carry the record's own creation time, so both have to come from one reading
  // of the clock.
  EXPECT_EQ(log[1], rec.getString("created_utc") + "\tlocal-era231-era260-productization\tno-network-no-runtime-mutation");
}

// A stray file of a reused output swapped for a link to a file outside while the freeze runs:
// after the bundle listed the directory, the bundle refuses it; after the manifest writer listed
// it, the seal refuses it (a line with no digest would make a manifest no check passes). Either
// way the freeze fails naming it, and nothing of the run's takes a name there. The outside file's
// bytes reach neither the bundle nor the manifest.
TEST(ProductizeFreeze, AStrayFileSwappedForALinkIsNeverReadThroughIt) {
  for (const char* point : {"zip-listed", "sums-listed"}) {
    SCOPED_TRACE(point);
    TempDir root;
    const std::string out = root.at("out");
    // The stray file has to exist before the freeze starts, so that it is in the directory listing
    // when the program pauses.
    root.write("out/notes.txt", "operator notes\n");
    const std::string outside = root.write("outside.txt", "outside secret\n");
    // The callback runs while the program is held at the named point. reached tells whether that
    // point was hit and swapped whether the link could be made, so a run that never paused fails
    // while a system without links only skips.
    bool reached = false, swapped = false;
    const auto r = testsupport::runPausedAt(
        testsupport::tavrinctlBin(), {"console", "productize-freeze", "--root", root.path(), "--output", out}, point,
        [&] { swapped = testsupport::swapForLink(root.at("out/notes.txt"), root.at("notes.moved"), outside); }, reached);
    ASSERT_TRUE(reached) << r.err;
    if (!swapped) GTEST_SKIP() << "links cannot be made here";
    EXPECT_EQ(r.code, 1);
    const std::string sumsPath = platform::join(out, "SHA256SUMS.txt");
    const std::string sums = platform::exists(sumsPath) ? testsupport::readAll(sumsPath) : "";
    // Looks for the digest of the outside bytes: finding it would mean the link had been followed
    // while hashing.
    EXPECT_EQ(sums.find(platform::sha256Hex("outside secret\n")), std::string::npos) << sums;
    EXPECT_NE(r.err.find(platform::join(out, "notes.txt")), std::string::npos) << r.err;
    // A missing sums file was turned into an empty string above, so this holds when there is no
    // such file or when it is empty.
    EXPECT_EQ(sums, "");
    // Also checked for the later pause, where the bundle's contents were already listed: a failure
    // while sealing must leave no bundle under its final name.
    EXPECT_FALSE(platform::exists(platform::join(out, kG1.bundle)));
  }
}

// Sources judged by the verb, over a root that holds the rollup document, so that only the
// source can fail the gate.
TEST(ProductizeFreeze, SourceSelectionAndReading) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; each gets its root as
    // an argument.
    void (*fill)(const TempDir& root);
    std::string chosen;  // the suffix of the chosen directory's name
    std::string sumsStatus;
    int checked;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"a sound source", [](const TempDir& root) { writeSource(root, "1", kSoundSource); }, "1", "PASS", 1, {}},
      {"a greater -test directory passed over",
       [](const TempDir& root) {
         writeSource(root, "1", kSoundSource);
         writeSource(root, "2-test", R"({"status":"FAIL"})");
       },
       "1", "PASS", 1, {}},
      {"a byte-order mark", [](const TempDir& root) { writeSource(root, "1", std::string("\xEF\xBB\xBF") + kSoundSource); },
       "1", "PASS", 1, {}},
      {"a third sums line that mismatches",
       [](const TempDir& root) {
         const std::string line = platform::sha256Hex(kSoundSource) + "  " + kG1SourceName + "\n";
         // The first two lines match, the third has a digest that does not, and the fourth would
         // match again. As in SourceSums, the expected count of 2 shows that checking ends at the
         // first mismatch.
         const std::string sums = line + line + std::string(64, '0') + "  " + kG1SourceName + "\n" + line;
         writeSource(root, "1", kSoundSource, &sums);
       },
       "1", "FAIL", 2, {"era203_era230_sha256sums_not_pass"}},
      {"creates VMs",
       [](const TempDir& root) {
         // The flag is turned before the digest is computed, so the sums still pass and the
         // boundary violation is the sole finding.
         writeSource(root, "1", edited(kSoundSource, R"("creates_vms":false)", R"("creates_vms":true)"));
       },
       "1", "PASS", 1, {"source_boundary_violation"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // Lets the operator console pass in every case; without it each one would also report
    // operator_console_not_pass.
    root.write(kRollup, "rollup\n");
    c.fill(root);
    const std::string out = root.at("out");
    auto r = console({"productize-freeze", "--root", root.path(), "--output", out, "--json"});
    EXPECT_EQ(r.code, c.findings.empty() ? 0 : 1) << r.err;
    const jsonx::Value v = parsed(r.out);
    EXPECT_EQ(v.getString("source_era203_era230_dir"), root.at(std::string(kG1SourceDir) + c.chosen));
    EXPECT_EQ(v.getString("source_sha256sums_status"), c.sumsStatus);
    EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), c.checked);
    EXPECT_EQ(v.getString("console_status"), "PASS");
    EXPECT_EQ(strings(v.find("findings")), c.findings);
    // strings gives an empty list for a missing key as well, so the key's presence is checked on
    // its own: it must be there exactly when there is something to report.
    EXPECT_EQ(v.find("findings") != nullptr, !c.findings.empty());
    if (!c.findings.empty()) continue;
    // A passing gate: no findings key in its summary either, and the console page shows the
    // ten view titles of the operator console.
    EXPECT_EQ(testsupport::readAll(platform::join(out, kG1.summary)).find("findings"), std::string::npos);
    const std::string page = testsupport::readAll(platform::join(out, "ERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html"));
    // Each search starts at the previous hit, so the titles must appear in the order of
    // kViewTitles. Once one is missing, at stays npos and every later title fails too.
    std::size_t at = 0;
    for (const auto& title : kViewTitles) {
      at = page.find("<strong>" + title + "</strong>", at);
      EXPECT_NE(at, std::string::npos) << title;
    }
  }
}

// The source directory's path is shown on the shell page, so a root whose name holds "&" and "<"
// proves that paths are escaped before they go into the HTML.
TEST(ProductizeFreeze, ARootWithMarkupCharactersIsShownEscaped) {
  if (platform::separator() != '/') GTEST_SKIP() << "\"<\" cannot stand in a Windows name";
  TempDir dir;
  const std::string root = dir.mkdir("a&b<c");
  const std::string source = root + "/" + kG1SourceDir + "1";
  dir.write(std::string("a&b<c/") + kG1SourceDir + "1/" + kG1SourceName, kSoundSource);
  dir.write(std::string("a&b<c/") + kG1SourceDir + "1/SHA256SUMS.txt",
            platform::sha256Hex(kSoundSource) + "  " + kG1SourceName + "\n");
  auto r = console({"productize-freeze", "--root", root, "--output", dir.at("out")});
  EXPECT_EQ(r.code, 1) << r.err;  // no rollup document: the operator console fails
  const std::string page = testsupport::readAll(dir.at("out/ERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html"));
  std::string escaped = source;
  // The ampersand must be replaced first, or the one in "&lt;" would be escaped again: "a&b<c"
  // becomes "a&amp;b<c" and then "a&amp;b&lt;c". Resuming after the inserted text also keeps the
  // loop from finding the "&" of "&amp;" forever.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"}, {"<", "&lt;"}})
    for (std::size_t at = escaped.find(from); at != std::string::npos; at = escaped.find(from, at + to.size()))
      escaped.replace(at, from.size(), to);
  EXPECT_NE(page.find("<p>" + escaped + "</p>"), std::string::npos) << page;
  // The raw name may not appear anywhere on the page, not just in the paragraph checked above.
  EXPECT_EQ(page.find("a&b<c"), std::string::npos);
}

// The chain's head written by the verb itself: a passing productization directory below
// deploy-logs under the name the next gate looks for, read and verified by gate-freeze.
TEST(ProductizeFreeze, GateFreezeAcceptsWhatTheVerbWrote) {
  TempDir root;
  // Needed for the head of the chain to pass: without this document the operator console fails,
  // and with it the whole gate.
  root.write(kRollup, "rollup\n");
  writeSource(root, "20260101", kSoundSource);
  const std::string g1 = root.at(std::string(kG1Dir) + "20260101T000000Z");
  auto r = console({"productize-freeze", "--root", root.path(), "--output", g1});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, textAnswer(kG1, g1, "PASS", ""));
  // The output goes beside deploy-logs, while the productization directory lies inside it, where
  // this verb searches for its source.
  auto g2 = console({"gate-freeze", "--root", root.path(), "--output", root.at("g2"), "--json"});
  EXPECT_EQ(g2.code, 0) << g2.out << g2.err;
  const jsonx::Value v = parsed(g2.out);
  EXPECT_EQ(v.getString("source_era231_era260_dir"), g1);
  EXPECT_EQ(v.getString("source_sha256sums_status"), "PASS");
  // Equal to kG1.sumsLines, so each line the first verb wrote was read and matched by the second.
  EXPECT_EQ(v.find("source_sha256sums_checked_count")->asInt(), 34);
  EXPECT_EQ(v.find("findings"), nullptr);
}

}  // namespace

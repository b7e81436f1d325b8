// The node factory's certification chain as a black box: the era138 record (an operator
// script's) gates certify-plan and certify-freeze, whose era139 record gates api-surface and
// api-freeze.
#include <gtest/gtest.h>

#include <regex>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::readAll;

// Puts the subcommand in front of the given words and runs the real binary, so each test sees only
// the exit code and the two output streams. `words` is taken by value, which lets the insertion
// work on the helper's own copy.
testsupport::ProgramResult nodeFactory(std::vector<std::string> words) {
  words.insert(words.begin(), "node-factory");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// `jsonx::parse` returns something that tests false on success. A function that returns a value
// can't use ASSERT, so after a parse failure the test is marked failed, the raw text is printed,
// and the caller goes on with whatever `v` holds.
jsonx::Value parsed(const std::string& out) {
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(out, v)) << out;
  return v;
}

// Text that ends in a line end splits into one extra empty piece: "a\nb\n" gives "a", "b" and "".
// That piece is checked and dropped, so the sizes the tests compare are counts of printed lines.
// If the final line end is missing, the last real line is dropped instead, after the failure has
// been recorded.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> l = textutil::split(text, "\n");
  EXPECT_EQ(l.back(), "") << "no final line end";
  l.pop_back();
  return l;
}

const char* const kEra138 = "ERA138_PROVENANCE_CHAIN.json";
// The same sentence is expected as a text line, as a JSON finding and as the last line of the
// frozen report, so a change of wording has to reach all three.
const char* const kMissing138 = "Era138 provenance chain PASS evidence is required before factory UX can mark ready";
// The angle brackets matter here: the tests want them plain on standard output, in the text and in
// the report, but escaped in the JSON file that a freeze writes.
const char* const kStep15 =
    "tavrinctl node-factory certify-freeze --root . --output deploy-logs/era139-tavrinctl-factory-ux-<timestamp> --json";

// Writes an era138 record in deploy-logs/era138-provenance-chain-<suffix> with the given time.
std::string era138(const testsupport::TempDir& root, const std::string& suffix, const std::string& body,
                   std::int64_t mtime = 1700000000) {
  const std::string p = root.write("deploy-logs/era138-provenance-chain-" + suffix + "/" + kEra138, body);
  // The time has to be set after the write, since writing the file stamps it with the current
  // time. Tests that leave out `mtime` have a single record, so its age doesn't matter to them.
  testsupport::setMtime(p, mtime);
  return p;
}

// With an empty root the plan still lists every command, and only the status, the exit code and
// the finding show that the chain can't run.
TEST(NodeFactoryCertifyPlan, NoEra138Fails) {
  testsupport::TempDir root;
  auto r = nodeFactory({"certify-plan", "--root", root.path()});
  EXPECT_EQ(r.code, 1) << r.err;
  const auto l = lines(r.out);
  // Eight heading lines, eighteen commands and one finding make 27. This is an ASSERT because the
  // fixed indexes below would otherwise read past the end of a shorter output.
  ASSERT_EQ(l.size(), 8u + 18u + 1u) << r.out;
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 8),
            (std::vector<std::string>{"Tavrin Node Factory Certification UX Plan", "status: FAIL", "era138_status: MISSING",
                                      "manual_script_hunting_required: false", "can_run_factory_chain: false",
                                      "mutates_runtime: false", "mutates_template: false", "creates_vms: false"}));
  EXPECT_EQ(l[8],
            "command: era126_signature_gate era=126 requires_operator_approval=false `powershell -ExecutionPolicy "
            "Bypass -File workshop/tools/tavrin-era126-artifact-signature-gate.ps1`");
  EXPECT_EQ(l[9],
            "command: era126_bake_execute era=126 requires_operator_approval=true `powershell -ExecutionPolicy Bypass "
            "-File workshop/tools/tavrin-era126-template-bake.ps1 -Mode Execute -ApprovalToken "
            "FORM_WAVE31_SILVER_SYSTEMS_DRAWINGS`");
  // Commands start at index 8, so 8 + 14 is the fifteenth of them, and 8 + 17 below is the last
  // one before the finding.
  EXPECT_EQ(l[8 + 14], std::string("command: era139_factory_ux_freeze era=139 requires_operator_approval=false `") +
                           kStep15 + "`");
  EXPECT_EQ(l[8 + 17],
            "command: era147_go_nogo_closeout era=147 requires_operator_approval=false `powershell -ExecutionPolicy "
            "Bypass -File workshop/tools/tavrin-era147-factory-go-nogo-closeout.ps1`");
  EXPECT_EQ(l.back(), std::string("finding: ") + kMissing138);
  // The five steps that need the operator's approval, by id.
  std::vector<std::string> approved;
  // "command: " is nine characters long, so the id starts at 9 and ends before the next blank. For
  // era126_bake_execute that blank is at 28, and 28 - 9 gives the 19 characters of the id.
  for (const auto& line : l)
    if (line.find("requires_operator_approval=true") != std::string::npos) approved.push_back(line.substr(9, line.find(' ', 9) - 9));
  EXPECT_EQ(approved, (std::vector<std::string>{"era126_bake_execute", "era132_rebuild_n5", "era133_rebuild_n50",
                                                "era136_template_rollback", "era137_node_replacement"}));

  auto j = nodeFactory({"certify-plan", "--root", root.path(), "--json"});
  EXPECT_EQ(j.code, 1);
  // This looks at the raw output on purpose: once parsed, an escaped and a plain bracket are the
  // same text, and the difference would be lost.
  EXPECT_NE(j.out.find(kStep15), std::string::npos) << "the placeholder is printed plain";
  const jsonx::Value v = parsed(j.out);
  EXPECT_EQ(v.getString("schema"), "tavrin.era139.tavrinctl_factory_ux.v1");
  EXPECT_EQ(v.getString("era138_status"), "MISSING");
  // With no record the key is left out altogether, not written as an empty text.
  EXPECT_EQ(v.find("era138_evidence"), nullptr);
  EXPECT_EQ(v.getString("root"), root.path());
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")), std::vector<std::string>{kMissing138});
  EXPECT_EQ(testsupport::at(v, "commands")->size(), 18u);
  // The path counts from zero, so this is the second command, the first one that needs approval.
  // Its whole text is pinned, which also catches a flag that is added, dropped or renamed.
  EXPECT_EQ(testsupport::compact(*testsupport::at(v, "commands.1"), false),
            R"({"id":"era126_bake_execute","era":126,"command":"powershell -ExecutionPolicy Bypass -File )"
            R"(workshop/tools/tavrin-era126-template-bake.ps1 -Mode Execute -ApprovalToken )"
            R"(FORM_WAVE31_SILVER_SYSTEMS_DRAWINGS","requires_operator_approval":true,"requires_network":false,)"
            R"("mutates_runtime":false,"mutates_template":false,"creates_vms":false,"uses_ca_private_key":false,)"
            R"("automatic_admission":false,"public_exposure_allowed":false,"bridge_control_mode":false,)"
            R"("ai_direct_mutation":false,"source_deployment_to_runtime_nodes":false})");
  // The time differs on every run, so only its shape can be checked: whole seconds, ending in Z.
  // `regex_match` has to match the whole text, so a fraction or an offset would fail.
  std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  EXPECT_TRUE(std::regex_match(v.getString("created_utc"), rfc3339)) << v.getString("created_utc");
}

// How the era138 record is judged: its status word, and the nine flags read as booleans or
// as texts ("true" in any case, blanks around it, or "1"), never as numbers.
TEST(NodeFactoryCertifyPlan, Era138RecordJudgement) {
  // `status` is the verdict expected for the plan, while `era138Status` is the word reported for
  // the record itself. The two can differ: a record that says PASS but has a forbidden flag set
  // gives FAIL and PASS.
  struct Case {
    const char* name;
    std::string body;
    const char* status;
    const char* era138Status;
    std::vector<std::string> findings;
  };
  // The UTF-8 byte order mark. In front of a JSON text it is skipped, but a file holding nothing
  // else counts as invalid JSON.
  const std::string bom = "\xEF\xBB\xBF";
  // Three outcomes are told apart. A readable record whose status isn't exactly PASS blocks the
  // plan without a finding; a PASS record with a flag set fails with one finding per flag; a text
  // that can't be used fails as UNREADABLE. Findings come in a fixed order, not the record's:
  // source_deployment_to_runtime_nodes stands first in its case and is reported last.
  // `manual_script_hunting_required` gives no finding here, though it does in the era139 record. A
  // bare null is accepted and reads as UNKNOWN, while a list is invalid.
  const Case cases[] = {
      {"BOM, number 1 and text no", bom + R"({"status":"PASS","creates_vms":1,"mutates_runtime":"no"})", "PASS", "PASS",
       {}},
      {"text TRUE with blanks", R"({"status":"PASS","creates_vms":" TRUE "})", "FAIL", "PASS",
       {"era138_creates_vms_true"}},
      {"flags in their order",
       R"({"status":"PASS","source_deployment_to_runtime_nodes":"1","mutates_runtime":true,"bridge_control_mode":"tRuE",)"
       R"("manual_script_hunting_required":true,"public_exposure_allowed":false})",
       "FAIL", "PASS",
       {"era138_mutates_runtime_true", "era138_bridge_control_mode_true",
        "era138_source_deployment_to_runtime_nodes_true"}},
      {"a later duplicate key wins", R"({"status":"PASS","creates_vms":true,"creates_vms":false})", "PASS", "PASS", {}},
      {"status FAIL", R"({"status":"FAIL"})", "BLOCKED_PENDING_ERA138_PROVENANCE_PASS", "FAIL", {}},
      {"PASS with blanks kept", R"({"status":" PASS"})", "BLOCKED_PENDING_ERA138_PROVENANCE_PASS", " PASS", {}},
      {"blank status", R"({"status":"  "})", "BLOCKED_PENDING_ERA138_PROVENANCE_PASS", "UNKNOWN", {}},
      {"status not a text", R"({"status":true})", "BLOCKED_PENDING_ERA138_PROVENANCE_PASS", "UNKNOWN", {}},
      {"null", "null", "BLOCKED_PENDING_ERA138_PROVENANCE_PASS", "UNKNOWN", {}},
      {"a list", R"([{"status":"PASS"}])", "FAIL", "UNREADABLE", {"Era138 provenance chain JSON is invalid"}},
      {"not JSON", "status: PASS", "FAIL", "UNREADABLE", {"Era138 provenance chain JSON is invalid"}},
      {"only a BOM", bom, "FAIL", "UNREADABLE", {"Era138 provenance chain JSON is invalid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case keeps the record of an earlier case from being found as evidence.
    testsupport::TempDir root;
    const std::string path = era138(root, "20260101", c.body);
    auto r = nodeFactory({"certify-plan", "--root", root.path(), "--json"});
    // The conversion to `std::string` makes this compare the text; `==` between two `const char*`
    // would compare addresses. Each status other than PASS must give exit code 1.
    EXPECT_EQ(r.code, std::string(c.status) == "PASS" ? 0 : 1) << r.err;
    const jsonx::Value v = parsed(r.out);
    EXPECT_EQ(v.getString("status"), c.status);
    EXPECT_EQ(v.getString("era138_status"), c.era138Status);
    // The path is reported for records that can't be parsed too, so the operator can see which
    // file was judged.
    EXPECT_EQ(v.getString("era138_evidence"), path);
    // This follows the plan's verdict and not the record's word: with creates_vms set to " TRUE "
    // the record says PASS, yet the chain may not run.
    EXPECT_EQ(testsupport::at(v, "can_run_factory_chain")->asBool(), std::string(c.status) == "PASS");
    // Stops this test before the next line follows a null pointer.
    ASSERT_NE(v.find("findings"), nullptr);
    EXPECT_TRUE(v.find("findings")->isArray()) << "findings is a list, never null";
    EXPECT_EQ(testsupport::stringsOf(v.find("findings")), c.findings);
  }
}

TEST(NodeFactoryCertifyPlan, NewestEra138RecordIsRead) {
  testsupport::TempDir root;
  // Equal times: the greater path is read.
  era138(root, "a", R"({"status":"FAIL"})", 1700000000);
  const std::string b = era138(root, "b", R"({"status":"PASS"})", 1700000000);
  auto r = nodeFactory({"certify-plan", "--root", root.path(), "--json"});
  // The two records hold different statuses, so the exit code alone shows which one was read: 0
  // can only come from b.
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(parsed(r.out).getString("era138_evidence"), b);
  // A newer time wins over the greater path.
  const std::string a = era138(root, "a", R"({"status":"FAIL"})", 1700000100);
  // The call above has rewritten a's record in place, now 100 seconds newer than b's. The path of
  // a still sorts lower, so only the time can make it win.
  r = nodeFactory({"certify-plan", "--root", root.path(), "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(parsed(r.out).getString("era138_evidence"), a);
  EXPECT_EQ(parsed(r.out).getString("status"), "BLOCKED_PENDING_ERA138_PROVENANCE_PASS");
}

TEST(NodeFactoryCertifyPlan, UnreadableEra138Record) {
  testsupport::TempDir root;
  // A directory standing at the record's name is matched, but it is no file to read.
  const std::string p = root.mkdir(std::string("deploy-logs/era138-provenance-chain-x/") + kEra138);
  // The match goes by name alone, so the directory is taken as the evidence and its path is
  // reported. Reading it then fails, which has its own finding, distinct from the one for invalid
  // JSON.
  auto r = nodeFactory({"certify-plan", "--root", root.path(), "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("era138_status"), "UNREADABLE");
  EXPECT_EQ(v.getString("era138_evidence"), p);
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")),
            std::vector<std::string>{"Era138 provenance chain evidence is unreadable"});
}

// The sums lines of a frozen directory: each file's digest and bare name, in the given order.
std::string sumsOf(const std::string& dir, const std::vector<std::string>& names) {
  std::string s;
  // Digest, two blanks and name is the line format that `sha256sum -c` reads. The digests are
  // worked out afresh from the files on disk, so the comparison also fails if a file was changed
  // after its sum was taken.
  for (const auto& n : names) s += platform::sha256Hex(readAll(platform::join(dir, n))) + "  " + n + "\n";
  return s;
}

// Lets the real tool confirm the sums file as a second opinion beside `sumsOf`. It quietly does
// nothing where the tool is missing or paths don't use "/". The `cd` is needed because the sums
// file holds bare names, and `--strict` turns a badly formed line into a failure.
void expectSumsCheckPasses(const std::string& dir) {
  if (!testsupport::haveTool("sha256sum") || platform::separator() != '/') return;
  auto check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c --strict SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << check.out;
}

// The one directory a freeze made below root/deploy-logs with the prefix and a compact stamp.
std::string onlyFrozenDir(const testsupport::TempDir& root, const std::string& prefix) {
  std::vector<platform::DirEntry> entries;
  // A false result means the listing succeeded, as with the parser above.
  EXPECT_FALSE(platform::listDir(root.at("deploy-logs"), entries));
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, prefix)) found.push_back(e.name);
  EXPECT_EQ(found.size(), 1u);
  // EXPECT doesn't leave the function, so without this return the next line would read `found[0]`
  // from an empty vector.
  if (found.empty()) return "";
  // The prefix goes into the pattern unescaped, which works because the callers pass only letters,
  // digits and hyphens. The whole name must match, for example a prefix followed by
  // 20260101T093000Z, with nothing after the Z.
  EXPECT_TRUE(std::regex_match(found[0], std::regex(prefix + R"(\d{8}T\d{6}Z)"))) << found[0];
  return root.at("deploy-logs/" + found[0]);
}

// An output value made only of blanks counts as not given, so the freeze picks its own stamped
// directory below the root instead of making one named with blanks.
TEST(NodeFactoryCertifyFreeze, BlankOutputWritesBelowDeployLogs) {
  testsupport::TempDir root;
  era138(root, "1", R"({"status":"PASS"})");
  auto r = nodeFactory({"certify-freeze", "--root", root.path(), "--output", "  "});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string dir = onlyFrozenDir(root, "era139-tavrinctl-factory-ux-");
  // The expected names are in byte order: capitals come before small letters, which puts the
  // connection log last, and "." comes before "_", which puts the JSON file before the report.
  EXPECT_EQ(testsupport::names(dir),
            (std::vector<std::string>{"ERA139_FACTORY_COMMANDS.tsv", "ERA139_TAVRINCTL_FACTORY_UX.json",
                                      "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md", "SHA256SUMS.txt",
                                      "connection-log-era139-tavrinctl-factory-ux.tsv"}));
  // The entire output is compared, so both the order of the path lines and the absence of any
  // further line are part of the check.
  EXPECT_EQ(r.out, "Tavrin Node Factory Certification UX Freeze\nstatus: PASS\noutput_dir: " + dir +
                       "\nreport: " + platform::join(dir, "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md") +
                       "\njson: " + platform::join(dir, "ERA139_TAVRINCTL_FACTORY_UX.json") +
                       "\ncommands: " + platform::join(dir, "ERA139_FACTORY_COMMANDS.tsv") +
                       "\nsha256sums: " + platform::join(dir, "SHA256SUMS.txt") + "\n");
  // The sums file lists the four other files and leaves itself out, since it can't hold its own
  // digest.
  EXPECT_EQ(readAll(platform::join(dir, "SHA256SUMS.txt")),
            sumsOf(dir, {"ERA139_FACTORY_COMMANDS.tsv", "ERA139_TAVRINCTL_FACTORY_UX.json",
                         "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md", "connection-log-era139-tavrinctl-factory-ux.tsv"}));
  expectSumsCheckPasses(dir);

  const std::string json = readAll(platform::join(dir, "ERA139_TAVRINCTL_FACTORY_UX.json"));
  EXPECT_NE(json.find("era139-tavrinctl-factory-ux-\\u003ctimestamp\\u003e --json"), std::string::npos);
  EXPECT_EQ(json.find("<timestamp>"), std::string::npos);
  const jsonx::Value v = parsed(json);
  // The time can't be known beforehand, so it is taken from the JSON and then expected in the
  // report, which ties the two files to the same moment.
  const std::string created = v.getString("created_utc");
  EXPECT_EQ(v.getString("output_dir"), dir);
  EXPECT_EQ(v.getString("commands_path"), platform::join(dir, "ERA139_FACTORY_COMMANDS.tsv"));
  EXPECT_EQ(v.getString("connection_log"), platform::join(dir, "connection-log-era139-tavrinctl-factory-ux.tsv"));
  // Looks at the order in which the keys were written, which a lookup by name would not show.
  EXPECT_EQ(v.members().back().key, "sha256sums");

  const auto log = lines(readAll(platform::join(dir, "connection-log-era139-tavrinctl-factory-ux.tsv")));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "timestamp_utc\ttarget\taction\tresult\texit_code\tdetail");
  // Inside the raw string, \t is left for the regex engine, which reads it as a tab. Only the time
  // may vary; the other five fields are fixed.
  EXPECT_TRUE(std::regex_match(log[1], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\tlocal\t)"
                                                  R"(build_era139_tavrinctl_factory_ux\tPASS\t0\tno-runtime-mutation)")))
      << log[1];

  const auto report = lines(readAll(platform::join(dir, "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md")));
  // 21 heading lines, 18 commands and 3 lines for the findings make 42. The indexes below build on
  // these parts: commands start at 21 and the findings part at 21 + 18 = 39.
  ASSERT_EQ(report.size(), 42u);
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 21),
            (std::vector<std::string>{"# Tavrin Era139 tavrinctl Factory UX", "", "status: PASS",
                                      "created_utc: " + created, "era138_status: PASS",
                                      "era138_evidence: " + v.getString("era138_evidence"),
                                      "manual_script_hunting_required: false", "can_run_factory_chain: true",
                                      "requires_network: false", "mutates_runtime: false", "mutates_template: false",
                                      "creates_vms: false", "uses_ca_private_key: false",
                                      "public_exposure_allowed: false", "bridge_control_mode: false",
                                      "ai_direct_mutation: false", "automatic_admission: false",
                                      "source_deployment_to_runtime_nodes: false", "write_operations: 0", "",
                                      "## Commands"}));
  // Index 7 among the commands is the eighth, one of the five that need approval.
  EXPECT_EQ(report[21 + 7],
            "- era132_rebuild_n5: era=132 requires_operator_approval=true requires_network=false "
            "command=`powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era132-rebuild-drill-n5.ps1`");
  EXPECT_EQ(report[21 + 14], std::string("- era139_factory_ux_freeze: era=139 requires_operator_approval=false "
                                         "requires_network=false command=`") + kStep15 + "`");
  EXPECT_EQ(std::vector<std::string>(report.begin() + 39, report.end()),
            (std::vector<std::string>{"", "## Findings", "- none"}));

  const auto table = lines(readAll(platform::join(dir, "ERA139_FACTORY_COMMANDS.tsv")));
  // One header row and 18 commands, so `table[2]` is the second command.
  ASSERT_EQ(table.size(), 19u);
  EXPECT_EQ(table[0], "id\tera\trequires_operator_approval\trequires_network\tmutates_runtime\tmutates_template\t"
                      "creates_vms\tcommand");
  EXPECT_EQ(table[2], "era126_bake_execute\t126\ttrue\tfalse\tfalse\tfalse\tfalse\tpowershell -ExecutionPolicy Bypass "
                      "-File workshop/tools/tavrin-era126-template-bake.ps1 -Mode Execute -ApprovalToken "
                      "FORM_WAVE31_SILVER_SYSTEMS_DRAWINGS");
}

// A failing plan is frozen all the same: all files are written and only the exit code and the
// status tell of the failure. The directory named by `--output` doesn't exist beforehand, nor does
// its parent, so the command has to make both.
TEST(NodeFactoryCertifyFreeze, FailingPlanStillWritesAndJSONHoldsThePaths) {
  testsupport::TempDir root;
  const std::string out = root.at("out/era139");
  auto r = nodeFactory({"certify-freeze", "--root", root.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find(kStep15), std::string::npos) << "plain on standard output";
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("status"), "FAIL");
  EXPECT_EQ(v.getString("output_dir"), out);
  EXPECT_EQ(v.getString("report_path"), platform::join(out, "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md"));
  EXPECT_EQ(testsupport::names(out).size(), 5u);
  const auto report = lines(readAll(platform::join(out, "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md")));
  // With no evidence the line stays, with an empty value, so the report lines after it keep their
  // positions. The JSON plan leaves the key out instead.
  EXPECT_EQ(report[5], "era138_evidence: ");
  EXPECT_EQ(report.back(), std::string("- ") + kMissing138);
  // The written record is the one printed, written escaped.
  EXPECT_EQ(testsupport::compact(testsupport::readJSON(platform::join(out, "ERA139_TAVRINCTL_FACTORY_UX.json"))),
            testsupport::compact(v));
  // No record was put in this root, so the directory could only come from the freeze, which must
  // write nothing there when `--output` names another place.
  EXPECT_FALSE(platform::exists(root.at("deploy-logs")));
}

// A plain file stands where a parent directory is needed, so the output directory can't be made.
// The root has no evidence either, and a failing plan also exits with 1, so the exit code can't
// tell the two apart. The error text can, and for certify-freeze so can the empty standard output.
TEST(NodeFactoryCertifyFreeze, UnwritableDirectoryFails) {
  testsupport::TempDir root;
  root.write("blocker", "a file where the directory should go");
  auto r = nodeFactory({"certify-freeze", "--root", root.path(), "--output", root.at("blocker/era139")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(textutil::hasPrefix(r.err, "certify-freeze failed: ")) << r.err;
  auto a = nodeFactory({"api-freeze", "--root", root.path(), "--output", root.at("blocker/era140")});
  EXPECT_EQ(a.code, 1);
  EXPECT_TRUE(textutil::hasPrefix(a.err, "api-freeze failed: ")) << a.err;
}

// An era139 record as certify-freeze writes it, with the given time.
std::string era139(const testsupport::TempDir& root, const std::string& suffix, const std::string& body,
                   std::int64_t mtime) {
  const std::string p =
      root.write("deploy-logs/era139-tavrinctl-factory-ux-" + suffix + "/ERA139_TAVRINCTL_FACTORY_UX.json", body);
  // Set after the write for the same reason as in `era138`. There is no default time here, as the
  // order of several records is what some callers test.
  testsupport::setMtime(p, mtime);
  return p;
}

// In the order in which the surfaces are printed, which the loop over the frozen table relies on.
const char* const kSurfaceNames[] = {"plan-admission", "evidence",       "validate",    "clone",     "firstboot",
                                     "certify-plan",   "certify-freeze", "api-surface", "api-freeze"};

// Runs the links one after another: certify-freeze reads the hand-written era138 record and writes
// the era139 record that both api commands then find. This shows that what one command writes is
// what the next one accepts, which records written by the test can't show.
TEST(NodeFactoryAPISurface, OnTheFrozenCertification) {
  testsupport::TempDir root;
  era138(root, "1", R"({"status":"PASS"})");
  // Without a passing era139 record everything below would fail for the wrong reason, so the test
  // stops here.
  ASSERT_EQ(nodeFactory({"certify-freeze", "--root", root.path()}).code, 0);

  auto r = nodeFactory({"api-surface", "--root", root.path()});
  EXPECT_EQ(r.code, 0) << r.out;
  const auto l = lines(r.out);
  // Six heading lines and nine surfaces, so `l[6]` is the first surface and `l[14]` the last.
  ASSERT_EQ(l.size(), 6u + 9u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 6),
            (std::vector<std::string>{"Tavrin Node Factory API Surface", "status: PASS", "era139_status: PASS",
                                      "stable_api_surface: true", "deny_by_default: true",
                                      "breaking_changes_allowed: false"}));
  EXPECT_EQ(l[6], "surface: node-factory plan-admission stability=frozen_v1 deny_by_default=true scope=legacy_plan_only");
  EXPECT_EQ(l[14],
            "surface: node-factory api-freeze stability=frozen_v1 deny_by_default=true "
            "scope=era140_api_surface_evidence_freeze");

  auto f = nodeFactory({"api-freeze", "--root", root.path(), "--json"});
  EXPECT_EQ(f.code, 0) << f.err;
  const jsonx::Value v = parsed(f.out);
  // No `--output` was given, so the directory has to be looked up. The era139 directory stands
  // beside it, and the prefix keeps the two apart.
  const std::string dir = onlyFrozenDir(root, "era140-factory-api-surface-");
  EXPECT_EQ(v.getString("output_dir"), dir);
  EXPECT_EQ(v.getString("surface_path"), platform::join(dir, "ERA140_FACTORY_API_SURFACE.tsv"));
  EXPECT_EQ(testsupport::at(v, "surface_count")->asInt(), 9);
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")), std::vector<std::string>{});
  // Counting from zero, this is firstboot. It needs the operator's approval even though all its
  // mutation flags are false, so neither can be derived from the other.
  EXPECT_EQ(testsupport::compact(*testsupport::at(v, "surfaces.4")),
            R"({"name":"node-factory firstboot","scope":"firstboot_plan_only","stability":"frozen_v1",)"
            R"("deny_by_default":true,"requires_operator_approval":true,"mutates_runtime":false,)"
            R"("mutates_template":false,"creates_vms":false,"uses_ca_private_key":false,)"
            R"("automatic_admission":false,"source_deployment_to_runtime_nodes":false})");

  EXPECT_EQ(readAll(platform::join(dir, "SHA256SUMS.txt")),
            sumsOf(dir, {"ERA140_FACTORY_API_SURFACE.json", "ERA140_FACTORY_API_SURFACE.tsv",
                         "ERA140_FACTORY_API_SURFACE_REPORT.md", "connection-log-era140-factory-api-surface.tsv"}));
  expectSumsCheckPasses(dir);
  const auto table = lines(readAll(platform::join(dir, "ERA140_FACTORY_API_SURFACE.tsv")));
  ASSERT_EQ(table.size(), 10u);
  EXPECT_EQ(table[0], "name\tscope\tstability\tdeny_by_default\trequires_operator_approval\tmutates_runtime\t"
                      "mutates_template\tcreates_vms");
  EXPECT_EQ(table[4], "node-factory clone\tproxmox_clone_plan_only\tfrozen_v1\ttrue\ttrue\tfalse\tfalse\tfalse");
  // The header is row 0, hence i + 1. The tab at the end of the prefix makes the whole name match,
  // so a longer name that merely starts the same would fail.
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_TRUE(textutil::hasPrefix(table[i + 1], std::string("node-factory ") + kSurfaceNames[i] + "\t")) << table[i + 1];

  const auto report = lines(readAll(platform::join(dir, "ERA140_FACTORY_API_SURFACE_REPORT.md")));
  // 22 heading lines, 9 surfaces and 3 lines for the findings make 34, which puts the first
  // surface at 22 and the findings part at 31.
  ASSERT_EQ(report.size(), 34u);
  EXPECT_EQ(report[0], "# Tavrin Era140 Factory API Surface");
  EXPECT_EQ(report[5], "era139_evidence: " + v.getString("era139_evidence"));
  EXPECT_EQ(report[19], "surface_count: 9");
  EXPECT_EQ(report[21], "## Surfaces");
  EXPECT_EQ(report[22],
            "- node-factory plan-admission: stability=frozen_v1 deny_by_default=true requires_operator_approval=true "
            "scope=legacy_plan_only");
  EXPECT_EQ(std::vector<std::string>(report.begin() + 31, report.end()),
            (std::vector<std::string>{"", "## Findings", "- none"}));
  const auto log = lines(readAll(platform::join(dir, "connection-log-era140-factory-api-surface.tsv")));
  ASSERT_EQ(log.size(), 2u);
  // A search is enough here, because the row starts with a time that changes on every run.
  EXPECT_NE(log[1].find("\tlocal\tbuild_era140_factory_api_surface\tPASS\t0\tno-runtime-mutation"), std::string::npos);
}

TEST(NodeFactoryAPISurface, Era139Judgement) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> records;  // suffix, body; later ones newer
    const char* status;
    const char* era139Status;
    std::vector<std::string> findings;
  };
  // The record's own status word is passed on as `era139_status`, even a long blocked one, while
  // the verdict becomes blocked at this level. In the last case the older record z says PASS and
  // has the greater path; the newer, broken a must still be chosen, with no falling back to the
  // last good one.
  const Case cases[] = {
      {"none", {}, "FAIL", "MISSING",
       {"Era139 tavrinctl factory UX PASS evidence is required before API surface can mark ready"}},
      {"blocked certification", {{"a", R"({"status":"BLOCKED_PENDING_ERA138_PROVENANCE_PASS"})"}},
       "BLOCKED_PENDING_ERA139_FACTORY_UX_PASS", "BLOCKED_PENDING_ERA138_PROVENANCE_PASS", {}},
      {"failed certification", {{"a", R"({"status":"FAIL"})"}}, "BLOCKED_PENDING_ERA139_FACTORY_UX_PASS", "FAIL", {}},
      {"edited to need script hunting", {{"a", R"({"status":"PASS","manual_script_hunting_required":true})"}}, "FAIL",
       "PASS", {"era139_manual_script_hunting_required_true"}},
      {"a newer record that is not JSON wins", {{"z", R"({"status":"PASS"})"}, {"a", "{not json"}}, "FAIL", "UNREADABLE",
       {"Era139 tavrinctl factory UX JSON is invalid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir root;
    std::int64_t t = 1700000000;
    // The time goes up before each write, so the first record gets 1700000060 and the second
    // 1700000120. The position in the list therefore decides which is newest, whatever the
    // suffixes are.
    for (const auto& [suffix, body] : c.records) era139(root, suffix, body, t += 60);
    auto r = nodeFactory({"api-surface", "--root", root.path(), "--json"});
    EXPECT_EQ(r.code, std::string(c.status) == "PASS" ? 0 : 1);
    const jsonx::Value v = parsed(r.out);
    EXPECT_EQ(v.getString("status"), c.status);
    EXPECT_EQ(v.getString("era139_status"), c.era139Status);
    EXPECT_EQ(testsupport::stringsOf(v.find("findings")), c.findings);
    // The surface itself is the same in every outcome.
    EXPECT_EQ(testsupport::at(v, "surface_count")->asInt(), 9);
    EXPECT_TRUE(testsupport::at(v, "stable_api_surface")->asBool());
    EXPECT_TRUE(testsupport::at(v, "deny_by_default")->asBool());
    auto text = nodeFactory({"api-surface", "--root", root.path()});
    const auto l = lines(text.out);
    // Six heading lines and nine surfaces come first, so findings start at index 15. The size
    // check also proves that nothing else is printed, and it guards the indexes in the loop.
    ASSERT_EQ(l.size(), 15u + c.findings.size());
    for (std::size_t i = 0; i < c.findings.size(); ++i) EXPECT_EQ(l[15 + i], "finding: " + c.findings[i]);
  }
}

// A status word from the record is shown on its own line, whatever it holds.
TEST(NodeFactoryAPISurface, StatusWordStaysOnItsLine) {
  // In the raw string, \n is a JSON escape, so the parsed status holds a real line break. Printed
  // as it is, it would add a line reading "status: FORGED" to the output, which a reader going
  // line by line could take for the verdict.
  testsupport::TempDir root;
  era139(root, "a", R"({"status":"PASS\nstatus: FORGED"})", 1700000000);
  auto r = nodeFactory({"api-surface", "--root", root.path()});
  // The status must equal PASS as a whole; merely starting with it doesn't count.
  EXPECT_EQ(r.code, 1);
  // The word is expected in quotes with the break written as a backslash and an n. The real line
  // end closing the searched text shows that nothing follows on that line.
  EXPECT_NE(r.out.find("era139_status: \"PASS\\nstatus: FORGED\"\n"), std::string::npos) << r.out;
}

}  // namespace

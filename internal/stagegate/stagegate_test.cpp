// The stage-gate engine over a small stage of its own: the decision chain, the fields a
// ready record turns, the report's shape, and what a freeze writes (and leaves) on disk.
#include "internal/stagegate/stagegate.h"

#include <gtest/gtest.h>

#include "internal/testsupport/evidence_tree.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace stagegate {
namespace {

using testsupport::TempDir;

// What the toy stage's hook puts into the record before the checks.
std::string gA, gB;

std::vector<CommandStep> toyCommands() {
  return {{"era1_first", 1, "tool first <a&b>", {{"needs_x", true}, {"needs_y", false}}},
          {"era2_second", 2, "tool second", {{"needs_x", false}, {"needs_y", true}}}};
}

Stage toyStage() {
  Stage s;
  s.schema = "tavrin.toy.v1";
  nameFiles(s, "era9-toy-gate");
  s.checklist = {"ERA9_TOY_GATE_CHECKLIST.md", "Toy Checklist", {"status", "a"}, {"Check one.", "Check two."}};
  s.prerequisites = {{"earlier", "era8-earlier-*", "ERA8_EARLIER_REPORT.md", RootUse::Settled},
                     {"other", "era8-other-*", "ERA8_OTHER_REPORT.md", RootUse::AsGiven}};
  s.fields = {constant("a", ""), constant("b", ""), constant("kept", true), readyFlag("go"),
              readyText("sub", "READY", "BLOCKED_PENDING_TOY_START"), constant("items", jsonx::Value::strings({"x", "y"}))};
  s.checks = {{"a", {"PASS", "COMPLETE"}, "BLOCKED_PENDING_A", "A must pass."},
              {"b", {"PASS"}, "BLOCKED_PENDING_B", "B must pass."}};
  s.readyWord = "READY_FOR_TOY";
  s.commands = toyCommands;
  s.reportTitle = "Toy Gate";
  s.reportKeys = {"earlier_status", "earlier_evidence", "a", "go", "sub"};
  s.sections = {{"Items", "items"}};
  s.judge = [](const Roots&, Record& r) {
    r.setField("a", gA);
    r.setField("b", gB);
  };
  return s;
}

const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z

TEST(StageGateBuild, TheFirstFailingCheckDecides) {
  struct Case {
    const char* a;
    const char* b;
    const char* status;
    const char* finding;  // nullptr: none
  } cases[] = {
      {"PASS", "PASS", "READY_FOR_TOY", nullptr},
      {"COMPLETE", "PASS", "READY_FOR_TOY", nullptr},
      {"FAIL", "FAIL", "BLOCKED_PENDING_A", "A must pass."},  // the first check wins
      {"FAIL", "PASS", "BLOCKED_PENDING_A", "A must pass."},
      {"PASS", "COMPLETE", "BLOCKED_PENDING_B", "B must pass."},  // another check's word is no pass here
      {"pass", "PASS", "BLOCKED_PENDING_A", "A must pass."},      // case counts
      {"PASS ", "PASS", "BLOCKED_PENDING_A", "A must pass."},     // the whole word counts
      {"", "PASS", "BLOCKED_PENDING_A", "A must pass."},
  };
  TempDir t;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "/" + c.b);
    gA = c.a;
    gB = c.b;
    const Record r = build(toyStage(), t.path(), kAt);
    EXPECT_EQ(r.status, c.status);
    const bool ready = c.finding == nullptr;
    EXPECT_EQ(r.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{c.finding});
    EXPECT_EQ(r.flag("go"), ready);
    EXPECT_EQ(r.text("sub"), ready ? "READY" : "BLOCKED_PENDING_TOY_START");
    EXPECT_TRUE(r.flag("kept"));  // a constant keeps its template value either way
    EXPECT_EQ(r.text("a"), c.a);  // what the hook set stays as set
    // Every prerequisite is read and recorded whatever the checks say.
    EXPECT_EQ(r.statusOf("earlier"), "MISSING");
    EXPECT_EQ(r.statusOf("other"), "MISSING");
    EXPECT_EQ(r.createdUTC, "2026-06-09T10:13:20Z");
    const jsonx::Value j = r.toJSON();
    EXPECT_EQ(j.find("findings")->isNull(), ready);
  }
}

TEST(StageGateBuild, RecordKeysInTheirOrder) {
  TempDir t;
  const std::string text = "# Earlier\n\nstatus: PASS\n";
  t.write("deploy-logs/era8-earlier-1/ERA8_EARLIER_REPORT.md", text);
  t.write("deploy-logs/era8-earlier-1/SHA256SUMS.txt", platform::sha256Hex(text) + "  ERA8_EARLIER_REPORT.md\n");
  gA = gB = "PASS";
  const jsonx::Value j = build(toyStage(), t.path(), kAt).toJSON();
  EXPECT_EQ(evidencekit::keysOf(j),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "earlier_status", "earlier_evidence",
                                      "other_status", "a", "b", "kept", "go", "sub", "items", "requires_network",
                                      "mutates_runtime", "network_contact_performed", "live_run_performed",
                                      "write_operations", "automatic_admissions", "public_exposure",
                                      "bridge_control_mode", "ai_direct_mutation", "commands", "findings"}));
  EXPECT_EQ(j.getString("earlier_evidence"), t.at("deploy-logs/era8-earlier-1/ERA8_EARLIER_REPORT.md"));
  EXPECT_EQ(evidencekit::keysOf(j.find("commands")->items()[0]),
            (std::vector<std::string>{"id", "era", "command", "needs_x", "needs_y"}));
}

// A judged check blocks with every finding the hook left, in their order, and only when the
// checks before it passed; an optional text is left out of the JSON and the report while empty.
TEST(StageGateBuild, JudgedFindingsAndOptionalTexts) {
  static std::vector<std::string> gJudged;
  static std::string gNote;
  Stage s = toyStage();
  s.fields.insert(s.fields.begin(), optionalText("note"));
  s.checks.push_back(judgedCheck("BLOCKED_PENDING_JUDGED"));
  s.reportKeys.insert(s.reportKeys.begin(), "note");
  s.judge = [](const Roots&, Record& r) {
    r.setField("a", gA);
    r.setField("b", gB);
    r.setField("note", gNote);
    r.judged = gJudged;
  };
  struct Case {
    const char* a;
    std::vector<std::string> judged;
    const char* note;
    const char* status;
    std::vector<std::string> findings;
  } cases[] = {
      {"PASS", {}, "", "READY_FOR_TOY", {}},
      {"PASS", {"one", "two", "one"}, "n", "BLOCKED_PENDING_JUDGED", {"one", "two", "one"}},
      {"FAIL", {"one", "two"}, "n", "BLOCKED_PENDING_A", {"A must pass."}},  // an earlier check decides
  };
  TempDir t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    gA = c.a;
    gB = "PASS";
    gJudged = c.judged;
    gNote = c.note;
    const Record r = build(s, t.path(), kAt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.findings, c.findings);
    EXPECT_EQ(r.flag("go"), c.findings.empty());
    const jsonx::Value j = r.toJSON();
    const std::string report = renderReport(s, r);
    const bool shown = std::string(c.note) != "";
    EXPECT_EQ(j.find("note") != nullptr, shown);
    EXPECT_EQ(report.find("\nnote: n\n") != std::string::npos, shown);
    EXPECT_EQ(report.find("note:") != std::string::npos, shown);
    if (shown) {
      EXPECT_EQ(evidencekit::keysOf(j)[6], "note");  // at its place after the prerequisites
    }
    for (const std::string& f : c.findings) {
      EXPECT_NE(report.find("- " + f + "\n"), std::string::npos);
    }
  }
}

// A blank root reads as "." where the stage settles it and stays as given where it does not,
// and the default directory always starts from the root as given.
TEST(StageGateBuild, RootsAsSettledAndAsGiven) {
  const Prerequisite settled{"p", "era1-*", "R.md", RootUse::Settled};
  EXPECT_EQ(settled.pattern(), platform::fromSlash("deploy-logs/era1-*/R.md"));  // the root is never part of it

  timeutil::setNowForTesting(timeutil::Time::fromUnix(1781000000));
  EXPECT_EQ(outputDir(toyStage(), "  ", "").path(), platform::fromSlash("  /deploy-logs/era9-toy-gate-20260609T101320000Z"));
  EXPECT_EQ(outputDir(toyStage(), "", " \t").path(), platform::fromSlash("deploy-logs/era9-toy-gate-20260609T101320000Z"));
  EXPECT_EQ(outputDir(toyStage(), "r", " ./O/ ").path(), " ./O/ ");  // not blank: exactly as given
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(build(toyStage(), " \t ", kAt).root, ".");
  EXPECT_EQ(build(toyStage(), " r ", kAt).root, " r ");
}

TEST(StageGateReport, ShapeAndEscapedValues) {
  TempDir t;
  gA = "PASS\nstatus: PASS";  // a value from outside never adds a line
  gB = "PASS";
  const Record r = build(toyStage(), t.path(), kAt);
  EXPECT_EQ(renderReport(toyStage(), r),
            "# Toy Gate\n\nstatus: BLOCKED_PENDING_A\ncreated_utc: 2026-06-09T10:13:20Z\nearlier_status: MISSING\n"
            "a: \"PASS\\nstatus: PASS\"\ngo: false\nsub: BLOCKED_PENDING_TOY_START\n"
            "\n## Items\n\n- x\n- y\n"
            "\n## Commands\n\n"
            "- era1_first: era=1 needs_x=true needs_y=false command=`tool first <a&b>`\n"
            "- era2_second: era=2 needs_x=false needs_y=true command=`tool second`\n"
            "\n## Boundaries\n\n- network_contact_performed: false\n- live_run_performed: false\n"
            "- write_operations: 0\n- automatic_admissions: 0\n- public_exposure: false\n"
            "- bridge_control_mode: false\n- ai_direct_mutation: false\n"
            "\n## Findings\n\n- A must pass.\n");
  EXPECT_EQ(renderChecklist(toyStage(), r),
            "# Toy Checklist\n\nstatus: BLOCKED_PENDING_A\na: \"PASS\\nstatus: PASS\"\n\n- [ ] Check one.\n"
            "- [ ] Check two.\n");
  EXPECT_EQ(connectionLog(toyStage(), "2026-06-09T10:13:20Z"),
            "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era9-toy-gate\t"
            "no-network-no-runtime-mutation\n");
}

TEST(StageGateFreeze, WritesEveryFileAndTheResultNamesThem) {
  TempDir t;
  gA = gB = "PASS";
  const std::string out = t.at("out");
  FreezeResult r;
  ASSERT_FALSE(freeze(toyStage(), t.path(), out, kAt, r));
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ERA9_TOY_GATE.json", "ERA9_TOY_GATE_CHECKLIST.md", "ERA9_TOY_GATE_REPORT.md",
                                      "SHA256SUMS.txt", "connection-log-era9-toy-gate.tsv"}));
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  const jsonx::Value j = r.toJSON();
  std::vector<std::string> keys = evidencekit::keysOf(j);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "checklist_path", "connection_log",
                                      "sha256sums"}));
  EXPECT_EQ(r.checklistPath(), platform::join(out, "ERA9_TOY_GATE_CHECKLIST.md"));
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath), renderReport(toyStage(), r.record));
  // The file escapes "<", ">" and "&"; the record itself keeps them.
  const std::string file = testsupport::readAll(r.paths.jsonPath);
  EXPECT_NE(file.find("tool first \\u003ca\\u0026b\\u003e"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 2), "}\n");

  // A stage without a checklist writes none and its result has no such key.
  Stage plain = toyStage();
  plain.checklist = {};
  const std::string out2 = t.at("out2");
  ASSERT_FALSE(freeze(plain, t.path(), out2, kAt, r));
  EXPECT_EQ(testsupport::names(out2).size(), 4u);
  EXPECT_EQ(r.toJSON().find("checklist_path"), nullptr);
}

// The first write that fails ends the freeze: the files are written ahead, so none is placed, the
// manifest is not written, and the result keeps the record and the directory only.
TEST(StageGateFreeze, AFailedWriteStopsBeforeTheManifest) {
  TempDir t;
  gA = gB = "PASS";
  const std::string out = t.at("out");
  t.mkdir("out/ERA9_TOY_GATE_CHECKLIST.md/inside");  // a directory where the checklist goes
  FreezeResult r;
  platform::Error e = freeze(toyStage(), t.path(), out, kAt, r);
  ASSERT_TRUE(e);
  EXPECT_EQ(r.paths.outputDir, out);
  EXPECT_EQ(r.paths.reportPath, "");
  EXPECT_EQ(r.checklistPath(), "");
  EXPECT_EQ(r.record.status, "READY_FOR_TOY");
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "ERA9_TOY_GATE_REPORT.md")), platform::FileType::Missing);
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "ERA9_TOY_GATE.json")), platform::FileType::Missing);
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "connection-log-era9-toy-gate.tsv")), platform::FileType::Missing);
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "SHA256SUMS.txt")), platform::FileType::Missing);

  // An output that names a file fails at the directory and writes nothing.
  const std::string file = t.write("plain-file", "keep");
  e = freeze(toyStage(), t.path(), file, kAt, r);
  ASSERT_TRUE(e);
  EXPECT_EQ(testsupport::readAll(file), "keep");
  EXPECT_EQ(r.paths.outputDir, file);
}

// A reused directory: files already there enter the new manifest, sub-directories do not, and
// a link planted at one of the stage's names is replaced while its target stays untouched.
TEST(StageGateFreeze, ReusedDirectoryAndPlantedLink) {
  TempDir t;
  gA = gB = "PASS";
  const std::string out = t.at("out");
  t.write("out/operator-notes.txt", "notes\n");
  t.write("out/sub/deeper.txt", "deeper\n");
  const std::string target = t.write("victim.md", "do not touch\n");
  const bool linked = testsupport::haveHostShell() &&
                      testsupport::runShell("ln -s " + testsupport::shellQuoted(target) + " " +
                                            testsupport::shellQuoted(platform::join(out, "ERA9_TOY_GATE_REPORT.md")))
                              .code == 0;
  FreezeResult r;
  ASSERT_FALSE(freeze(toyStage(), t.path(), out, kAt, r));
  const std::string sums = testsupport::readAll(r.paths.sha256sums);
  EXPECT_NE(sums.find(platform::sha256Hex("notes\n") + "  operator-notes.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("sub"), std::string::npos);
  EXPECT_EQ(sums.find("deeper"), std::string::npos);
  EXPECT_EQ(textutil::split(sums, "\n").size(), 6u);  // five files and the final line feed
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  if (!linked) GTEST_SKIP() << "no links here";
  EXPECT_EQ(testsupport::readAll(target), "do not touch\n");
  EXPECT_EQ(testsupport::typeOf(r.paths.reportPath), platform::FileType::Regular);
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath), renderReport(toyStage(), r.record));
}

}  // namespace
}  // namespace stagegate

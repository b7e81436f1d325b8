// The rollup family of the operator program as a black box, over small workspaces built in
// a temp dir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::TempDir;

// The tests put this name at the top of a workspace. The command gets just --root and has to find
// the document there itself; the JSON audit returns the joined path as rollup_path.
const char* const kDocument = "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md";

// Takes the words by value, so putting "rollup" in front leaves the caller's table row as it was.
testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "rollup");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// The separator is tested first, so on a host with backslash paths haveTool is not called and the
// shell checks are left out.
bool posixTools(const char* tool) { return platform::separator() == '/' && testsupport::haveTool(tool); }

// A true result from parse means an error. The check is EXPECT and not ASSERT because gtest's
// fatal checks need a function returning void; after bad JSON the caller goes on with whatever v
// holds.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(text, v)) << text;
  return v;
}

std::string slash(const std::string& p) { return platform::toSlash(p); }

// Exit code 2 answers wrong words and requests for help, 1 a command that started and failed. The
// workspace is empty, so the last row, which has neither a document nor an output, also shows that
// the missing output is reported before the document is read.
TEST(RollupFront, WordsAndRefusals) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  const std::vector<Case> cases = {
      {{}, 2, "missing rollup command\n"},
      {{"Audit"}, 2, "unknown rollup command: Audit\n"},
      {{"audit", "-h"}, 2,
       "Usage of rollup audit:\n  -json\n    \temit JSON\n  -root string\n    \tworkspace root (default \".\")\n"},
      {{"freeze", "--help"}, 2,
       "Usage of rollup freeze:\n  -json\n    \temit JSON\n  -output string\n    \toutput evidence directory\n"
       "  -root string\n    \tworkspace root (default \".\")\n"},
      {{"audit", "--root", dir.path()}, 1, "rollup audit failed: read rollup: ..."},
      {{"freeze", "--root", dir.path(), "--output", dir.at("out")}, 1, "rollup freeze failed: read rollup: ..."},
      {{"freeze", "--root", dir.path()}, 1, "rollup freeze failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // The dots are cut off and the rest has to stand at position 0. The size check then asks for
    // real detail after it: the prefix is three characters shorter than c.err, so the message must
    // go at least four characters past the prefix.
    if (c.err.size() > 3 && c.err.substr(c.err.size() - 3) == "...") {
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
      EXPECT_GT(r.err.size(), c.err.size());
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(testsupport::names(dir.path()), std::vector<std::string>{});  // nothing was written
}

// A FIFO in place of the document is refused at once, never waited on.
TEST(RollupFront, AFIFOInPlaceOfTheDocument) {
  TempDir dir;
  const std::string doc = dir.at(kDocument);
  if (!testsupport::makeFifo(doc)) GTEST_SKIP() << "no FIFOs here";
  auto r = testsupport::finishesWithoutBlocking([&] { return run({"audit", "--root", dir.path()}); }, {doc});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("rollup audit failed: read rollup: ", 0), 0u) << r.err;
}

// The exit codes: the audit by the open gap count, the freeze by "PASS" alone; the freeze
// writes its directory either way.
TEST(Rollup, ExitCodes) {
  struct Case {
    const char* name;
    std::string document;
    std::string status;
    int audit;
    int freeze;
  };
  // The second row tells the two codes apart: unchecked markers without a gap row give FAIL, yet
  // the audit exits 0 because no gap is open, while the freeze exits 1. In the third row the open
  // gap fails both.
  const std::vector<Case> cases = {
      {"no rows", "# Rollup\n", "PASS", 0, 0},
      {"markers alone", "- [ ] finish\n## Evidence Archive By Era\n- [ ] old\n", "FAIL", 0, 1},
      {"a historical gap", "| GAP-ERA19-ROLLUP | rollup | open | freeze it |\n", "PASS_WITH_OPEN_HISTORICAL_GAPS", 1, 1},
      {"a closed gap", "| GAP-X | x | closed | none |\n", "PASS", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(kDocument, c.document);
    auto a = run({"audit", "--root", dir.path(), "--json"});
    EXPECT_EQ(a.code, c.audit) << a.err;
    EXPECT_EQ(parsed(a.out).getString("status"), c.status);
    // Neither folder of this path exists yet, so the freeze has to create the parent as well.
    const std::string out = dir.at("deploy-logs/rollup-completion-audit");
    auto f = run({"freeze", "--root", dir.path(), "--output", out, "--json"});
    EXPECT_EQ(f.code, c.freeze) << f.err;
    EXPECT_EQ(parsed(f.out).getString("status"), c.status);
    // The four names are the report, the JSON record, the gaps table and the checksum list, whose
    // paths FreezeReadsBack spells out.
    EXPECT_EQ(testsupport::names(out).size(), 4u);
  }
}

// Of the five table lines, the row for 22 alone counts as an era: the header, the dashes and the
// GAP rows do not. GAP-B has status done, so one open gap remains, and its closure text is printed
// unescaped.
TEST(Rollup, AuditText) {
  TempDir dir;
  dir.write(kDocument,
            "| Era | Name | Status | Gap |\n|---|---|---|---|\n| 22 | Closeout | done | none |\n"
            "| GAP-ERA18-ROLLUP | rollup | open | freeze <era18> & more |\n| GAP-B | b | done | - |\n");
  auto r = run({"audit", "--root", dir.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "Tavrin Rollup Completion Audit\nstatus: PASS_WITH_OPEN_HISTORICAL_GAPS\nera_count: 1\nopen_gap_count: 1\n"
            "node_d_ip_status: NOT_PRESENT\nopen_gap: GAP-ERA18-ROLLUP status=open closure=freeze <era18> & more\n");
  r = run({"audit", "--root", dir.path(), "--json"});
  // Looks at the raw text on purpose. Parsing would turn an escaped form of <, > or & back into
  // the same characters and hide the difference.
  EXPECT_NE(r.out.find("\"required_closure\": \"freeze <era18> & more\""), std::string::npos) << r.out;
  const jsonx::Value v = parsed(r.out);
  // The command was given dir.path(); the record must hold the absolute form with forward slashes
  // on each platform.
  std::string abs;
  ASSERT_FALSE(platform::absPath(dir.path(), abs));
  EXPECT_EQ(v.getString("root"), slash(abs));
  EXPECT_EQ(v.getString("rollup_path"), slash(platform::join(abs, kDocument)));
  EXPECT_TRUE(v.find("findings")->isArray());
}

// The frozen directory reads back with outside readers: the manifest with sha256sum, the
// gaps table with Python's csv module.
TEST(Rollup, FreezeReadsBack) {
  TempDir dir;
  // Two cells hold a tab, which would split a column of the tab-separated table. They must come
  // out as "sc ope" and "close it". The status "visible drift" is kept as text but counts as not
  // open.
  dir.write(kDocument,
            "| GAP-A | sc\tope | open | close\tit |\n| GAP-B | b | visible drift | watch |\n- [ ] item\n");
  const std::string out = dir.at("deploy-logs/rollup-completion-audit-1");
  auto r = run({"freeze", "--root", dir.path(), "--output", out});
  EXPECT_EQ(r.code, 1);  // "FAIL"
  const std::string s = slash(out);
  EXPECT_EQ(r.out, "Tavrin Rollup Completion Freeze\nstatus: FAIL\noutput_dir: " + s + "\nreport: " + s +
                       "/ROLLUP_COMPLETION_AUDIT_REPORT.md\njson: " + s + "/ROLLUP_COMPLETION_AUDIT.json\ngaps_tsv: " + s +
                       "/ROLLUP_COMPLETION_GAPS.tsv\nsha256sums: " + s + "/SHA256SUMS.txt\n");
  const jsonx::Value record = parsed(testsupport::readAll(platform::join(out, "ROLLUP_COMPLETION_AUDIT.json")));
  EXPECT_EQ(record.getString("status"), "FAIL");
  EXPECT_EQ(record.find("unchecked_marker_count")->asInt(), 1);

  // The list names its files relative to the output directory, hence the cd. With --quiet,
  // sha256sum prints just the files that fail.
  if (posixTools("sha256sum")) {
    auto check = testsupport::runShell("cd " + testsupport::shellQuoted(out) + " && sha256sum -c --quiet SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out << check.err;
  }
  // newline="" hands the line ends to the csv module untouched, and joining the cells with "|"
  // shows where the columns really divide. A tab left inside a cell would appear as an extra "|".
  if (posixTools("python3")) {
    auto rows = testsupport::runShell(
        "python3 -c 'import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline=\"\"), delimiter=\"\\t\"):\n"
        "    print(\"|\".join(row))' " +
        testsupport::shellQuoted(platform::join(out, "ROLLUP_COMPLETION_GAPS.tsv")));
    ASSERT_EQ(rows.code, 0) << rows.err;
    EXPECT_EQ(rows.out,
              "id|scope|status|open|required_closure\nGAP-A|sc ope|open|true|close it\n"
              "GAP-B|b|visible drift|false|watch\n");
  }
}

}  // namespace

/*
 * Checks the shared freeze writer apart from any particular mission. A small sample content is
 * rendered as a report, written into temporary directories and then broken in several ways, and
 * the tests compare the result fields with what is left on disk. The sample's own status is FAIL,
 * which keeps the verdict of a freeze apart from the success of writing it.
 */
#include "internal/agentmesh/freeze.h"

#include <gtest/gtest.h>

#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

// B.json stands before A.json so the records are not in name order, and A.json holds an empty
// Value to cover null. The report has two findings and the content one, which shows that the two
// lists are independent.
FreezeContent sample() {
  FreezeContent c;
  jsonx::Value rec = jsonx::Value::object();
  rec.add("goal", "a<b");
  c.records = {{"B.json", rec}, {"A.json", jsonx::Value()}};
  c.texts = {{"NOTE.txt", "note\n"}};
  c.reportName = "REPORT.md";
  c.report.title = "# Tavrin Era99 Sample";
  c.report.status = "FAIL";
  c.report.mode = "a / b / c";
  c.report.checks = {{"count", "2"}, {"name", "x\ny"}};
  c.report.decision = "Nothing runs.";
  c.report.findings = {"one", "two\nthree"};
  c.status = "FAIL";
  c.findings = {"one"};
  return c;
}

TEST(FreezeReport, Template) {
  FreezeReport r = sample().report;
  EXPECT_EQ(r.render(),
            "# Tavrin Era99 Sample\n\nstatus: FAIL\nmode: a / b / c\n\n## Checks\n\n- count: 2\n- name: \"x\\ny\"\n\n"
            "## Decision\n\nNothing runs.\n- finding: one\n- finding: \"two\\nthree\"\n");
  // Setting the stamp adds one line after the mode, and clearing the findings makes the report end
  // at the decision sentence.
  r.timestampUTC = "20260610T113828Z";
  r.heading = "## Missions";
  r.findings.clear();
  EXPECT_EQ(r.render(),
            "# Tavrin Era99 Sample\n\nstatus: FAIL\nmode: a / b / c\ntimestamp_utc: 20260610T113828Z\n\n## Missions\n\n"
            "- count: 2\n- name: \"x\\ny\"\n\n## Decision\n\nNothing runs.\n");
}

TEST(Freeze, WritesTableThenTextsThenReportThenSums) {
  testsupport::TempDir dir;
  const std::string out = dir.at("new/evidence");
  // A file from before the freeze has to appear in the sums, while the subdirectory next to it
  // must not.
  dir.write("new/evidence/LEFT.txt", "left\n");
  dir.mkdir("new/evidence/sub");
  EvidenceFreezeResult r;
  ASSERT_FALSE(writeFreeze(out, sample(), r));
  EXPECT_EQ(r.status, "FAIL");
  EXPECT_EQ(r.findings, std::vector<std::string>{"one"});
  EXPECT_EQ(r.output_dir, out);
  EXPECT_EQ(r.report_path, platform::join(out, "REPORT.md"));
  EXPECT_EQ(r.sha256sums, platform::join(out, "SHA256SUMS.txt"));
  EXPECT_EQ(testsupport::readAll(platform::join(out, "B.json")), "{\n  \"goal\": \"a\\u003cb\"\n}\n");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "A.json")), "null\n");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "NOTE.txt")), "note\n");
  const std::string sums = testsupport::readAll(r.sha256sums);
  const auto lines = textutil::split(textutil::trim(sums), "\n");
  EXPECT_EQ(lines.size(), 5u) << sums;  // four written files and the one left there
  EXPECT_NE(sums.find("  ./LEFT.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("sub"), std::string::npos);
  EXPECT_EQ(sums.find("SHA256SUMS"), std::string::npos);
  // Each line starts with its digest, so sorted lines mean digest order, not name order.
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  // A SHA-256 digest is 32 bytes, thus 64 hex digits, so the separator starts at index 64.
  for (const auto& l : lines) EXPECT_EQ(l.find("  ./"), 64u) << l;
}

TEST(Freeze, PathsAreJoinedAndCleanedButTheDirectoryIsShownAsGiven) {
  testsupport::TempDir dir;
  // Gives a path ending in "x/./" with the platform's separator: output_dir must keep that form,
  // while the report path is cleaned to x/REPORT.md.
  const std::string given = dir.path() + platform::separator() + "x" + platform::separator() + "." +
                            platform::separator();
  EvidenceFreezeResult r;
  ASSERT_FALSE(writeFreeze(given, sample(), r));
  EXPECT_EQ(r.output_dir, given);
  EXPECT_EQ(r.report_path, dir.at("x/REPORT.md"));
}

TEST(Freeze, FailuresLeaveOneFindingAndNoPaths) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string out;
    // Sets up the directory before the call; null where a case needs nothing. The lambdas below
    // capture nothing, so they convert to this plain pointer.
    void (*prepare)(const testsupport::TempDir&);
    FreezeContent content;
    std::string finding;
    std::string outputDir;  // as the result shows it
  };
  FreezeContent broken = sample();
  broken.buildFailure = "proposal_marshal_failed";
  broken.buildError = platform::Error::make("cannot encode");
  FreezeContent unwritable = sample();
  // B.json repeats the name of a record and is accepted; the next text, sub, meets a directory of
  // that name and is the one that fails.
  unwritable.texts = {{"B.json", "x"}, {"sub", "x"}};
  const Case cases[] = {
      {"blank", " \t", nullptr, sample(), "output_dir_required", ""},
      {"empty", "", nullptr, sample(), "output_dir_required", ""},
      {"a file in the way", dir.at("file"), [](const testsupport::TempDir& d) { d.write("file", "x"); }, sample(),
       "mkdir_failed", dir.at("file")},
      {"build failure", dir.at("b"), nullptr, broken, "proposal_marshal_failed", dir.at("b")},
      {"a directory at a text's name", dir.at("w"), [](const testsupport::TempDir& d) { d.mkdir("w/sub"); },
       unwritable, "write_failed:sub", dir.at("w")},
  };
  // The cases share one temporary directory, so each uses its own name in it and the listing after
  // the loop shows what they left together.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(dir);
    EvidenceFreezeResult r;
    const platform::Error e = writeFreeze(c.out, c.content, r);
    ASSERT_TRUE(e);
    EXPECT_EQ(r.status, "FAIL");
    EXPECT_EQ(r.findings, std::vector<std::string>{c.finding});
    // A blank path comes back as an empty string, not as the blanks that were given; the other
    // cases show the path unchanged.
    EXPECT_EQ(r.output_dir, c.outputDir);
    EXPECT_EQ(r.report_path, "");
    EXPECT_EQ(r.sha256sums, "");
  }
  EvidenceFreezeResult r;
  EXPECT_EQ(writeFreeze("  ", sample(), r).text(), "output dir is required");
  // The folder made for the build that failed before its first write is gone again.
  EXPECT_EQ(testsupport::names(dir.path()), (std::vector<std::string>{"file", "w"}));
  // The failed write stopped before the report and the sums; the records before it were written
  // ahead and are not placed.
  EXPECT_EQ(testsupport::names(dir.at("w")), (std::vector<std::string>{"sub"}));
}

// The text is compared whole, which fixes the key order along with the missing findings key.
TEST(Freeze, ResultJSONLeavesEmptyFindingsOut) {
  EvidenceFreezeResult r{"PASS", "o", "o/r.md", "o/SHA256SUMS.txt", {}};
  std::string text;
  ASSERT_FALSE(compactJSON(r.toJSON(), text));
  EXPECT_EQ(text, R"({"status":"PASS","output_dir":"o","report_path":"o/r.md","sha256sums":"o/SHA256SUMS.txt"})");
}

}  // namespace
}  // namespace agentmesh

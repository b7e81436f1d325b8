// The README's walk from PENDING to PASS, run as it is written: its example reports placed where
// it places them, its commands run as it shows them, on fresh roots.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/testsupport/testsupport.h"
#include "internal/timeutil/timeutil.h"
#include "tests/shell_walk.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

std::string readme() { return testsupport::readAll(testsupport::testDataPath("../../README.md")); }

// The text of the section headed "## <title>", up to the next section of that level.
std::string section(const std::string& text, const std::string& title) {
  const std::string head = "\n## " + title + "\n";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  const std::size_t end = text.find("\n## ", at + head.size());
  return text.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    out.push_back(first == std::string::npos ? "" : line.substr(first));
  }
  return out;
}

// An example report: where it goes below the root, and what it holds.
struct Report {
  std::string path;
  std::string content;
};

// The ```text blocks of a section whose first line names a report below deploy-logs/, with a
// stamp made now in the place of <timestamp>.
std::vector<Report> reports(const std::string& text) {
  std::vector<Report> out;
  const std::vector<std::string> ls = lines(text);
  const std::string stamp = timeutil::compactStamp(timeutil::now());
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (ls[i] != "```text" || i + 1 >= ls.size() || ls[i + 1].rfind("deploy-logs/", 0) != 0) continue;
    std::string path = ls[i + 1];
    if (const std::size_t at = path.find("<timestamp>"); at != std::string::npos) path.replace(at, 11, stamp);
    Report r{path, "# Report\n\n"};
    for (i += 2; i < ls.size() && ls[i] != "```"; ++i) r.content += ls[i] + "\n";
    out.push_back(r);
  }
  return out;
}

// The lines of a section from the first that holds `from` to the first after it that holds
// `to`, as the shell walk reads them.
std::string shellLines(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  for (const std::string& line : lines(text)) {
    if (out.empty() && line.find(from) == std::string::npos) continue;
    out += line + "\n";
    if (line.find(to) != std::string::npos) break;
  }
  return out;
}

jsonx::Value statusOf(const std::string& root) {
  const auto r = runProgram(testsupport::tavrinctlBin(), {"status", "--root", root, "--json"});
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(r.out, v)) << r.out << r.err;
  return v;
}

TEST(Readme, EachExampleReportTurnsItsRequirementToPass) {
  const std::vector<Report> examples = reports(section(readme(), "From PENDING to PASS"));
  ASSERT_EQ(examples.size(), 5u) << "one example for each report the operator places";
  std::set<std::string> passed;
  for (const Report& example : examples) {
    SCOPED_TRACE(example.path);
    TempDir t;
    t.write(example.path, example.content);
    const jsonx::Value v = statusOf(t.path());
    std::vector<std::string> names;
    for (const jsonx::Value& q : v.find("requirements")->items())
      if (q.getString("status") == "pass") {
        names.push_back(q.getString("name"));
        EXPECT_EQ(q.getString("evidence"), example.path);
      }
    ASSERT_EQ(names.size(), 1u);
    passed.insert(names[0]);
  }
  EXPECT_EQ(passed.size(), 5u) << "each example passes a requirement of its own";
}

TEST(Readme, TheExamplesAndTheCloseoutFreezeGiveAPassingStatus) {
  const std::string text = section(readme(), "From PENDING to PASS");
  TempDir t;
  for (const Report& example : reports(text)) t.write(example.path, example.content);
  const std::string freeze = shellLines(text, "tavrinctl era20 closeout-freeze", "closeout-freeze");
  ASSERT_FALSE(freeze.empty());
  shellwalk::Walk walk(t.path());
  ASSERT_TRUE(walk.run(freeze));
  auto r = runProgram(testsupport::tavrinctlBin(), {"status", "--root", "."}, t.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\nstatus: PASS\nopen_requirements: 0\n"), std::string::npos) << r.out;
}

TEST(Readme, TheObjectiveFreezesFolderIsFoundByTheFinalSequence) {
  const std::string text = section(readme(), "First commands");
  const std::string freeze = shellLines(text, "d=deploy-logs/era22-objective-audit-precloseout-", "sha256sum");
  ASSERT_NE(freeze.find("tavrinctl era22 objective-freeze"), std::string::npos) << freeze;
  TempDir t;
  shellwalk::Walk walk(t.path());
  ASSERT_TRUE(walk.run(freeze));
  EXPECT_EQ(walk.manifestFolders().size(), 1u);
  auto r = runProgram(testsupport::tavrinctlBin(), {"era22", "final-sequence", "--root", ".", "--json"}, t.path());
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out << r.err;
  EXPECT_EQ(v.getString("objective_precloseout_status"), "PASS");
  EXPECT_NE(text.find("`\"objective_precloseout_status\": \"PASS\"`"), std::string::npos);
}

}  // namespace

/*
 * Checks the objective audit from its smallest part up: how check words fold, then whole evidence
 * trees, then the frozen files. Tests that need passing evidence begin with writePassingTree, and
 * the damage tests then change a few reports, so a changed word can be traced to its cause. A
 * report meant to be the newest match gets a far later modification time, while the older passing
 * one stays in place. No test gives a time, so the audits are judged by the clock.
 */
#include "internal/era22objective/era22objective.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"

namespace era22objective {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;
namespace rules = evidencerules;

// Every objective met: the twelve closeout inputs, the closeout report and the final hash audit.
void writePassingTree(const EraEvidence& t) {
  // Twelve inputs serve requirements 01 to 09; the two reports after them serve requirement 10.
  // Together that is one report for each of the fourteen checks.
  era22::writeCloseoutInputs(t);
  era22::write(t, era22::closeoutReport());
  era22::write(t, era22::finalHashAudit());
}

TEST(Era22Objective, FoldingOfCheckWords) {
  struct Case {
    std::vector<const char*> checks;
    const char* folded;
  };
  // The words fold from left to right. For missing, sha256_failed, incomplete the status goes from
  // pass to missing, then to sha256_failed, where it stays.
  const std::vector<Case> cases = {
      {{"pass", "pass"}, "pass"},
      {{"unreadable", "pass", "pass"}, "unreadable"},
      {{"unreadable", "pass", "missing"}, "missing"},
      {{"unreadable", "unreadable"}, "missing"},
      {{"incomplete", "missing"}, "incomplete"},
      {{"missing", "incomplete"}, "incomplete"},
      {{"missing", "sha256_failed", "incomplete"}, "sha256_failed"},
      {{"pass", "sha256_failed"}, "sha256_failed"},
      {{"sha256_failed", "unreadable"}, "sha256_failed"},
  };
  for (const auto& c : cases) {
    std::string status = "pass";
    // Passing checks are stepped over just as evaluateRequirement does; without that, unreadable
    // followed by pass would fold to missing and the second case would fail.
    for (const char* check : c.checks)
      if (std::string(check) != "pass") status = foldStatus(status, check);
    EXPECT_EQ(status, c.folded) << ::testing::PrintToString(c.checks);
  }
}

TEST(Era22Objective, EmptyRoot) {
  EraEvidence t;
  Report r = Audit(t.root());
  EXPECT_EQ(r.status, "PENDING");
  EXPECT_EQ(r.openRequirements, 10);
  ASSERT_EQ(r.findings.size(), 10u);
  EXPECT_EQ(r.findings.front(), "01_gate5_real_node_factory_ef: missing");
  for (const auto& q : r.requirements) EXPECT_EQ(q.status, rules::kMissing);
  // Requirement 01 has four checks and so four findings of its own, but it adds a single line to
  // the report's findings.
  EXPECT_EQ(r.requirements.front().findings.size(), 4u);
  FreezeResult f;
  ASSERT_FALSE(Freeze(t.root(), t.at("out"), {}, f));
  EXPECT_EQ(f.status, "PENDING");
  EXPECT_EQ(testsupport::names(t.at("out")), (std::vector<std::string>{kJSONName, kReportName, "SHA256SUMS.txt"}));
  const std::string report = testsupport::readAll(f.reportPath);
  EXPECT_NE(report.find("\n## Findings\n\n- 01_gate5_real_node_factory_ef: missing\n"), std::string::npos);
  EXPECT_NE(report.find("- 01_gate5_real_node_factory_ef: missing - Gate 5 real using Node Factory with node-e and "
                        "node-f spare runtime-only\n  - E/F signed certificates: status=missing\n"),
            std::string::npos);
}

// Requirement 01 with its four checks damaged in turn.
TEST(Era22Objective, FirstRequirementFoldsItsChecks) {
  const auto& in = era22::closeoutInputs();  // checks 1-4 of requirement 01 are inputs 0-3
  // Puts a directory where the report file belongs, with a newer time. It becomes the newest match
  // and cannot be read as a report, although a passing one still lies in the older run.
  auto newerDirectory = [&](const EraEvidence& t, std::size_t i) {
    t.dir(era22::pathOf(in[i], "20260609T000000Z"), 4000000000);
  };
  // Deletes the whole run directory, which leaves the pattern without a match. The stamp must be
  // the one the passing tree was written with.
  auto remove = [&](const EraEvidence& t, std::size_t i) {
    EXPECT_FALSE(platform::removeAll(t.at("deploy-logs/" + std::string(in[i].dirKind) + "-20260601T000000Z")));
  };
  // Drops the last line from a copy of the input, so the newest report is readable but incomplete.
  auto newerLacking = [&](const EraEvidence& t, std::size_t i) {
    auto k = in[i];
    k.lines.pop_back();
    era22::write(t, k, "20260609T000000Z", 4000000000);
  };
  // Rewrites the manifest with 64 letters "a" as the report's digest. The report itself is
  // untouched; the mismatch alone gives sha256_failed.
  auto unlisted = [&](const EraEvidence& t, std::size_t i) {
    const std::string rel = era22::pathOf(in[i], "20260601T000000Z");
    t.manifest(platform::toSlash(platform::dirName(rel)), std::string(64, 'a') + "  " + platform::baseName(rel) + "\n");
  };
  struct Case {
    const char* what;
    std::function<void(const EraEvidence&)> damage;
    const char* status;
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {"first check unreadable", [&](const EraEvidence& t) { newerDirectory(t, 0); }, "unreadable",
       {"E/F signed certificates: unreadable"}},
      {"first unreadable, third missing",
       [&](const EraEvidence& t) {
         newerDirectory(t, 0);
         remove(t, 2);
       },
       "missing", {"E/F signed certificates: unreadable", "node-f spare runtime-only install: missing"}},
      {"incomplete, then missing",
       [&](const EraEvidence& t) {
         newerLacking(t, 1);
         remove(t, 3);
       },
       "incomplete", {"node-e runtime-only install: incomplete", "E/F mTLS probes: missing"}},
      {"any sha256_failed wins",
       [&](const EraEvidence& t) {
         // The status goes from missing to sha256_failed, and the later incomplete cannot displace
         // it; the three findings keep their own words.
         remove(t, 0);
         unlisted(t, 2);
         newerLacking(t, 3);
       },
       "sha256_failed",
       {"E/F signed certificates: missing", "node-f spare runtime-only install: sha256_failed",
        "E/F mTLS probes: incomplete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    writePassingTree(t);
    c.damage(t);
    Report r = Audit(t.root());
    EXPECT_EQ(r.status, "PENDING");
    EXPECT_EQ(r.openRequirements, 1);
    EXPECT_EQ(r.requirements.front().status, c.status);
    EXPECT_EQ(r.requirements.front().findings, c.findings);
    EXPECT_EQ(r.findings, std::vector<std::string>{std::string("01_gate5_real_node_factory_ef: ") + c.status});
  }
}

TEST(Era22Objective, PassingTree) {
  EraEvidence t;
  writePassingTree(t);
  Report r = Audit(t.root());
  ASSERT_EQ(r.status, "PASS") << ::testing::PrintToString(r.findings);
  const std::string json = jsonx::encodeOrDie(r.toJSON(), {false, "", false});
  EXPECT_EQ(json.find("\"findings\""), std::string::npos);
  EXPECT_NE(json.find(R"({"name":"E/F signed certificates","path":"deploy-logs/era22-ef-signed-certs-20260601T000000Z/SIGNED_CERT_REPORT.md","status":"pass","sha256_status":"pass"})"),
            std::string::npos);
  const std::string out = t.at("deploy-logs/era22-objective-audit-final-1");
  // A file already in the output directory: the freeze must accept the directory, and the sums
  // checked at the end must list this file too.
  t.file("deploy-logs/era22-objective-audit-final-1/earlier/run.txt", "earlier\n");
  FreezeResult f;
  ASSERT_FALSE(Freeze(t.root(), out, {}, f));
  EXPECT_EQ(f.status, "PASS");
  EXPECT_EQ(f.outputDir, out);
  EXPECT_EQ(f.jsonPath, platform::join(out, kJSONName));
  const std::string report = testsupport::readAll(f.reportPath);
  // No time was given, so the exposure lines follow open_requirements directly.
  EXPECT_EQ(report.rfind("# Era22 Objective Audit Report\n\nstatus: PASS\nopen_requirements: 0\n"
                         "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
                         "bridge_control_approved: false\nai_direct_mutation_approved: false\n\n## Requirements\n\n",
                         0),
            0u);
  EXPECT_EQ(report.find("## Findings"), std::string::npos);
  int checkLines = 0;
  std::size_t at = 0;
  // Visits the indented check lines. The position moves to the newline that ends the current line,
  // because that character also begins the next match; one step further would miss a check line
  // that follows directly.
  while ((at = report.find("\n  - ", at)) != std::string::npos) {
    const std::size_t end = report.find('\n', at + 1);
    const std::string line = report.substr(at + 1, end - at - 1);
    EXPECT_NE(line.find(": status=pass path=deploy-logs/"), std::string::npos) << line;
    // The suffix is 12 characters long; testing the size first keeps the unsigned subtraction from
    // wrapping.
    EXPECT_TRUE(line.size() > 12 && line.substr(line.size() - 12) == " sha256=pass") << line;
    ++checkLines;
    at = end;
  }
  // Four checks in requirement 01, one in each of 02 to 09, and two in requirement 10.
  EXPECT_EQ(checkLines, 14);
  EXPECT_NE(testsupport::readAll(f.sha256sums).find("  earlier/run.txt\n"), std::string::npos);
}

TEST(Era22Objective, OnlyTheNewestMatchIsJudged) {
  EraEvidence t;
  writePassingTree(t);
  auto k = era22::closeoutInputs()[6];  // the gate 10 simulator
  // Leaves out "nodes: 10", which the check requires. The older report would still pass, but it is
  // not consulted once a newer match exists.
  k.lines = {"status: PASS", "topology_gate: gate10"};
  era22::write(t, k, "20260609T000000Z", 4000000000);
  Report r = Audit(t.root());
  EXPECT_EQ(r.findings, std::vector<std::string>{"04_gate10_simulator: incomplete"});
}

TEST(Era22Objective, BlankOutputIsRefusedFirst) {
  EraEvidence t;
  FreezeResult f;
  // A name made only of spaces counts as no directory at all.
  EXPECT_EQ(Freeze(t.root(), "  ", {}, f).text(), "output directory is required");
}

}  // namespace
}  // namespace era22objective

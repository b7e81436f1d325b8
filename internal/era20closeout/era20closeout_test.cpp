/*
 * Builds small evidence trees in a temporary root and runs the audit and the freeze against them,
 * for both ways node D can be settled. The main test audits, freezes into the same root and audits
 * again, so that the freeze's output closes the last open requirement. The others vary the
 * omission evidence, check that a refused freeze leaves nothing behind, and repeat a freeze over a
 * directory already in use.
 */
#include "internal/era20closeout/era20closeout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/era20closeout/era20_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace era20closeout {
namespace {

using testsupport::EraEvidence;
using namespace era20fixture;

// Joins each name and status as name=status, so one comparison checks the chosen rules, their
// order and their outcome.
std::vector<std::string> namesOf(const Report& r) {
  std::vector<std::string> out;
  for (const auto& q : r.audit.requirements) out.push_back(q.name + "=" + q.status);
  return out;
}

TEST(Era20Closeout, EmptyRootJudgesTheFiveRuleSetAndTheCloseout) {
  EraEvidence t;
  // An existing but empty root and one that does not exist must give the same answer.
  for (const std::string& root : {t.root(), t.at("absent")}) {
    Report r = Audit(root);
    EXPECT_EQ(r.audit.status, "PENDING");
    EXPECT_EQ(r.audit.openRequirements, 6);
    EXPECT_EQ(namesOf(r), (std::vector<std::string>{
                              "node-a source handoff ready=missing", "node-d runtime-only package ready=missing",
                              "node-a orchestrator server probe complete=missing",
                              "node-d binary-only runtime admission complete=missing",
                              "A/B/C/D fleet verifier PASS=missing", "Era20 server closeout PASS=missing"}));
    // Findings follow the order of the rules, so the closeout, appended last, is reported last.
    EXPECT_EQ(r.audit.findings.back(), "Era20 server closeout PASS: missing");
  }
}

// The audit before and after a freeze, along both prerequisite sets.
TEST(Era20Closeout, FreezeCompletesTheAudit) {
  struct Case {
    const char* what;
    // Takes one of the two fixture builders, which alone decides the rule set the audit will
    // choose.
    void (*build)(const EraEvidence&);
    const char* firstRequirement;
    const char* installed;  // the report's runtime_install_performed
    const char* omitted;    // its node_d_omitted
  };
  const std::vector<Case> cases = {
      {"node D omitted", omittedPrerequisites, "node-d omission approved", "false", "true"},
      {"node D admitted", admittedPrerequisites, "node-a source handoff ready", "true", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.build(t);
    Report before = Audit(t.root());
    EXPECT_EQ(before.audit.status, "PENDING");
    // The prerequisites are complete at this point, so the one open requirement is the closeout
    // itself.
    EXPECT_EQ(before.audit.openRequirements, 1);
    EXPECT_EQ(before.audit.findings, std::vector<std::string>{"Era20 server closeout PASS: missing"});
    // The first requirement tells which set was chosen, as the omission rule occurs in the omitted
    // set alone.
    EXPECT_EQ(before.audit.requirements.front().name, c.firstRequirement);
    EXPECT_FALSE(before.audit.requirements.front().evidence.empty());

    // Placed under the audited root with a name the closeout rule's pattern matches; elsewhere the
    // freeze would succeed but the second audit would stay PENDING.
    const std::string out = t.at("deploy-logs/era20-server-closeout-20260102T000000Z");
    Frozen f;
    // The blanks around the root show that it is trimmed before use.
    platform::Error e = FreezeCloseout(" " + t.root() + " ", out, f);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(f.status, "ERA20_SERVER_PASS");
    EXPECT_EQ(f.outputDir, out);
    const std::string report = testsupport::readAll(platform::join(out, kCloseoutReportName));
    EXPECT_EQ(report, std::string("# ERA20 Server Closeout Report\n\nstatus: ERA20_SERVER_PASS\n") +
                          "runtime_install_performed: " + c.installed +
                          "\nsource_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
                          "bridge_control_mode_approved: false\nnode_a_source_allowed: true\n"
                          "node_b_source_allowed: false\nnode_c_source_allowed: false\nnode_d_omitted: " +
                          c.omitted + "\nnode_d_source_allowed: false\nprerequisites: PASS\n");
    // The manifest holds a single line of hash, two spaces and file name, so the manifest does not
    // list itself.
    EXPECT_EQ(testsupport::readAll(platform::join(out, "SHA256SUMS.txt")),
              platform::sha256Hex(report) + "  " + kCloseoutReportName + "\n");

    Report after = Audit(t.root());
    EXPECT_EQ(after.audit.status, "PASS");
    // Evidence is reported relative to the root, although the freeze was given a longer path.
    EXPECT_EQ(after.audit.requirements.back().evidence,
              std::string("deploy-logs/era20-server-closeout-20260102T000000Z/") + kCloseoutReportName);
    EXPECT_EQ(jsonx::encodeOrDie(after.toJSON(), {false, "", false}).find(R"("findings":null)") != std::string::npos,
              true);
  }
}

TEST(Era20Closeout, OmissionApproval) {
  struct Case {
    const char* what;
    void (*extra)(const EraEvidence&);
    const char* status;
    std::int64_t open;
  };
  // Every case starts from the complete omitted set, where one requirement, the closeout, is open.
  // Without the approval the five-rule set applies: the handoff lacks its node-D line, the
  // package, the admission and the ABCD fleet report are missing, and the probe still passes. With
  // the closeout that makes 5.
  const std::vector<Case> cases = {
      {"a newer report without the approval cancels nothing",
       [](const EraEvidence& t) {
         // The age 5000 puts this report ahead of the approving one at 1000. It lacks the required
         // texts, so the search goes on to the older report, which passes.
         t.report("deploy-logs/era20-node-d-omission-20260105T000000Z/ERA20_NODE_D_OMISSION_REPORT.md",
                  {"status: NODE_D_OMISSION_REJECTED"}, 5000);
       },
       "PENDING", 1},
      {"a newer directory named like the report cancels nothing",
       [](const EraEvidence& t) {
         // A directory matches the pattern but cannot be read as a report, so it is skipped as
         // well.
         t.dir("deploy-logs/era20-node-d-omission-20260105T000000Z/ERA20_NODE_D_OMISSION_REPORT.md", 5000);
       },
       "PENDING", 1},
      {"removing the approving report falls back to the five-rule set",
       [](const EraEvidence& t) { EXPECT_FALSE(platform::removeFile(t.at(kOmissionReport))); }, "PENDING", 5},
      {"the four-rule fleet report is not found in an abcd directory alone",
       [](const EraEvidence& t) {
         EXPECT_FALSE(platform::removeAll(t.at("deploy-logs/era20-fleet-verify-abc-1")));
         // The pattern era20-fleet-verify-abc* also matches this directory, but the file name
         // inside differs from FLEET_VERIFY_ABC_REPORT.md. The fleet rule and the closeout are
         // open, which makes 2.
         t.report("deploy-logs/era20-fleet-verify-abcd-1/FLEET_VERIFY_ABCD_REPORT.md",
                  {"status: PASS", "nodes_checked: 3", "repo_boundary_drift: 0", "node_d_omitted: true"});
       },
       "PENDING", 2},
      {"an abcd directory holding the four-rule fleet report counts",
       [](const EraEvidence& t) {
         EXPECT_FALSE(platform::removeAll(t.at("deploy-logs/era20-fleet-verify-abc-1")));
         // With the expected file name the same directory counts, since the * after abc takes in
         // the rest, "d-1".
         t.report("deploy-logs/era20-fleet-verify-abcd-1/FLEET_VERIFY_ABC_REPORT.md",
                  {"status: PASS", "nodes_checked: 3", "repo_boundary_drift: 0", "node_d_omitted: true"});
       },
       "PENDING", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    omittedPrerequisites(t);
    c.extra(t);
    Report r = Audit(t.root());
    EXPECT_EQ(r.audit.status, c.status);
    EXPECT_EQ(r.audit.openRequirements, c.open);
  }
}

TEST(Era20Closeout, FreezeRefusals) {
  EraEvidence t;
  omittedPrerequisites(t);
  // Takes away one of the four prerequisites, for the count of 1 in the second case. It is gone in
  // the first case too, which shows that the output directory is checked before the evidence.
  EXPECT_FALSE(platform::removeAll(t.at("deploy-logs/era20-fleet-verify-abc-1")));
  struct Case {
    const char* what;
    std::string output;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"blank output", " \t", "output directory is required"},
      {"one open prerequisite", t.at("out"), "era20 prerequisites are not complete: 1 open requirements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Frozen f;
    platform::Error e = FreezeCloseout(t.root(), c.output, f);
    EXPECT_EQ(e.text(), c.error);
    EXPECT_EQ(f.status, "");
    // Neither refusal may create the directory, including the one that was given a usable path.
    EXPECT_FALSE(platform::exists(t.at("out")));
  }
}

TEST(Era20Closeout, FreezingAgainReplacesTheReportAndListsEveryFile) {
  EraEvidence t;
  omittedPrerequisites(t);
  const std::string out = t.at("deploy-logs/era20-server-closeout-1");
  // A file the freeze did not write, in a subdirectory, to show that the manifest covers the whole
  // tree.
  t.file("deploy-logs/era20-server-closeout-1/notes/operator.txt", "kept\n");
  Frozen f;
  ASSERT_FALSE(FreezeCloseout(t.root(), out, f));
  // The second run finds the first run's report and manifest in place and must still succeed.
  ASSERT_FALSE(FreezeCloseout(t.root(), out, f));
  const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
  // The two leading spaces are the gap after the hash, so the match proves that the listed path
  // starts at the output directory.
  EXPECT_NE(sums.find("  notes/operator.txt\n"), std::string::npos);
  EXPECT_NE(sums.find(std::string("  ") + kCloseoutReportName + "\n"), std::string::npos);
  // The first run left a manifest behind, so this checks that the second run leaves that file out
  // of its list.
  EXPECT_EQ(sums.find("SHA256SUMS.txt"), std::string::npos);
}

}  // namespace
}  // namespace era20closeout

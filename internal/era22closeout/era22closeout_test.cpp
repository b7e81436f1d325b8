/*
 * Exercises the Era22 closeout audit and its two freezes against temporary evidence trees. A case
 * fills a tree through the shared era22 report helpers, in places damages or adds to it, then runs
 * Audit, FreezeAudit or FreezeCloseout and compares statuses, findings and written files with text
 * spelled out here. The rules and the helper's inputs are paired by position, so index i must mean
 * the same report in both lists. An empty time argument is passed throughout, which leaves the
 * audit on the clock.
 */
#include "internal/era22closeout/era22closeout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"

namespace era22closeout {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

// Nine lines expected in the audit report. They must match byte for byte, because the whole report
// is compared, and they claim verification only for the evidence that is present, since this
// report is written even when requirements are open.
const char* const kPreflightSafety =
    "node_a_source_allowed: true\nruntime_nodes_source_allowed: false\nsource_copied_to_runtime_nodes: false\n"
    "public_exposure_approved: false\nbridge_control_approved: false\nai_direct_mutation_approved: false\n"
    "sha256_verified_for_present_evidence: true\nsha256_scope: present_closeout_input_evidence\n"
    "final_hash_audit_required_after_closeout: true\n";
// The closeout form differs only in its two sha256 lines: it states full verification, which fits
// a report written only after a PASS.
const char* const kCloseoutSafety =
    "node_a_source_allowed: true\nruntime_nodes_source_allowed: false\nsource_copied_to_runtime_nodes: false\n"
    "public_exposure_approved: false\nbridge_control_approved: false\nai_direct_mutation_approved: false\n"
    "sha256_verified: true\nsha256_scope: closeout_input_evidence\nfinal_hash_audit_required_after_closeout: true\n";

TEST(Era22Closeout, RulesAreTheOutsideReportsOfTheTestTree) {
  // The tree builder and the rules name the same twelve reports with the same lines.
  ASSERT_EQ(era22Rules().size(), era22::closeoutInputs().size());
  // Both lists are indexed by the same i, which is why unequal sizes must stop the test before
  // this loop.
  for (std::size_t i = 0; i < era22Rules().size(); ++i) {
    SCOPED_TRACE(era22Rules()[i].name);
    // A fresh tree for each rule, so a report written for one rule cannot satisfy another.
    EraEvidence t;
    era22::writeSoakStart(t);  // the final soak report counts only beside its start
    era22::write(t, era22::closeoutInputs()[i]);
    EXPECT_EQ(evidencerules::evaluateNewest(t.root(), era22Rules()[i]).status, evidencerules::kPass);
  }
}

TEST(Era22Closeout, EmptyRootAuditFreezeStillWrites) {
  EraEvidence t;
  Report r = Audit(t.root());
  EXPECT_EQ(r.audit.status, "PENDING");
  EXPECT_EQ(r.audit.openRequirements, 12);
  for (const auto& q : r.audit.requirements) {
    EXPECT_EQ(q.status, evidencerules::kMissing);
    // Joining the two strings checks in one comparison that both are empty.
    EXPECT_EQ(q.evidence + q.sha256Status, "");
  }
  FreezeResult f;
  const std::string out = t.at("deploy-logs/era22-closeout-audit-final-1");
  ASSERT_FALSE(FreezeAudit(t.root(), out, {}, f));
  EXPECT_EQ(f.status, "PENDING");
  EXPECT_EQ(f.reportPath, platform::join(out, kAuditReportName));
  EXPECT_EQ(f.jsonPath, platform::join(out, kAuditJSONName));
  EXPECT_EQ(f.sha256sums, platform::join(out, "SHA256SUMS.txt"));
  std::string want = std::string("# Era22 Closeout Audit Preflight Report\n\nstatus: PENDING\nopen_requirements: 12\n") +
                     kPreflightSafety + "\n## Requirements\n\n";
  for (const auto& rule : era22Rules()) want += "- " + rule.name + ": missing\n";
  want += "\n## Findings\n\n";
  for (const auto& rule : era22Rules()) want += "- " + rule.name + ": missing\n";
  EXPECT_EQ(testsupport::readAll(f.reportPath), want);
  // The record built before the freeze can equal the frozen one because neither run was given a
  // time, which would otherwise be recorded in the JSON.
  EXPECT_EQ(testsupport::readAll(f.jsonPath), jsonx::evidenceJSON(r.toJSON()));
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{kAuditJSONName, kAuditReportName, "SHA256SUMS.txt"}));
}

// Each case starts from a complete tree and breaks one report, so exactly one requirement may open
// and the closeout freeze must refuse.
TEST(Era22Closeout, OpenRequirementsAndTheirManifests) {
  struct Case {
    const char* what;
    void (*damage)(const EraEvidence& t);
    // Indexes era22Rules() and must agree with the closeoutInputs() index used inside damage.
    std::size_t rule;  // the open one
    const char* status;
    const char* sha256;
    // Whether the requirement still names its report: it does when only the manifest check fails,
    // but not when the report is incomplete.
    bool evidence;
  };
  const std::vector<Case> cases = {
      {"a report missing from its manifest",
       [](const EraEvidence& t) {
         const auto& k = era22::closeoutInputs()[4];
         // The manifest stays in place but lists nothing, hence "missing_entry" rather than
         // "missing".
         t.manifest("deploy-logs/" + std::string(k.dirKind) + "-20260601T000000Z", "");
       },
       4, evidencerules::kSHA256Failed, "missing_entry", true},
      {"an install report counts only the manifest in its evidence folder",
       [](const EraEvidence& t) {
         const auto& k = era22::closeoutInputs()[1];
         const std::string dir = "deploy-logs/" + std::string(k.dirKind) + "-20260601T000000Z";
         EXPECT_FALSE(platform::removeFile(t.at(dir + "/evidence/SHA256SUMS.txt")));
         // The digest written here is the right one, so the failure can come only from the
         // manifest lying outside the evidence folder.
         t.manifest(dir, t.digestOf(dir + "/" + k.file) + "  " + k.file + "\n");
       },
       1, evidencerules::kSHA256Failed, "missing", true},
      {"a newer report lacking a line hides an older passing one",
       [](const EraEvidence& t) {
         // Taken by value, because the next line removes a required line and the shared input must
         // stay whole.
         auto k = era22::closeoutInputs()[6];
         k.lines.pop_back();
         era22::write(t, k, "20260602T000000Z", 4000000000);
       },
       6, evidencerules::kIncomplete, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    era22::writeCloseoutInputs(t);
    c.damage(t);
    Report r = Audit(t.root());
    EXPECT_EQ(r.audit.status, "PENDING");
    EXPECT_EQ(r.audit.openRequirements, 1);
    const auto& q = r.audit.requirements[c.rule];
    EXPECT_EQ(q.status, c.status);
    EXPECT_EQ(q.sha256Status, c.sha256);
    EXPECT_EQ(q.evidence.empty(), !c.evidence);
    EXPECT_EQ(r.audit.findings, std::vector<std::string>{era22Rules()[c.rule].name + ": " + c.status});
    FreezeResult f;
    platform::Error e = FreezeCloseout(t.root(), t.at("out"), {}, f);
    EXPECT_EQ(e.text(), "era22 closeout audit is not PASS: 1 open requirements");
    // The refusal must come before the output directory is created.
    EXPECT_FALSE(platform::exists(t.at("out")));
  }
}

TEST(Era22Closeout, PassingTreeFreezesTheCloseoutReport) {
  EraEvidence t;
  era22::writeCloseoutInputs(t);
  Report r = Audit(t.root());
  ASSERT_EQ(r.audit.status, "PASS");
  // The closing brace right after the null findings also proves that no report_findings key
  // follows.
  EXPECT_EQ(jsonx::encodeOrDie(r.toJSON(), {false, "", false}).find(R"("open_requirements":0,"findings":null})") !=
                std::string::npos,
            true);
  const std::string out = t.at("deploy-logs/era22-closeout-final-20260603T000000Z");
  // A file already in a subfolder of the output must survive the freeze and be listed in the
  // manifest by its relative path.
  t.file("deploy-logs/era22-closeout-final-20260603T000000Z/older/notes.txt", "kept\n");
  FreezeResult f;
  ASSERT_FALSE(FreezeCloseout(t.root(), out, {}, f));
  EXPECT_EQ(f.status, "PASS");
  EXPECT_EQ(f.jsonPath, "");
  EXPECT_EQ(f.toJSON().find("json_path"), nullptr);
  std::string want = std::string("# Era22 Closeout Report\n\nstatus: PASS\nopen_requirements: 0\n") + kCloseoutSafety +
                     "\n## Requirements\n\n";
  for (std::size_t i = 0; i < era22Rules().size(); ++i)
    want += "- " + era22Rules()[i].name + ": pass evidence=" +
            era22::pathOf(era22::closeoutInputs()[i], "20260601T000000Z") + " sha256=pass\n";
  const std::string report = testsupport::readAll(f.reportPath);
  EXPECT_EQ(report, want);
  // Manifest lines are expected in order of their whole text, digest first. Taking min and then
  // max gives that order without knowing which digest is smaller.
  EXPECT_EQ(testsupport::readAll(f.sha256sums),
            std::min(platform::sha256Hex(report) + "  " + kCloseoutReportName + "\n",
                     platform::sha256Hex("kept\n") + "  older/notes.txt\n") +
                std::max(platform::sha256Hex(report) + "  " + kCloseoutReportName + "\n",
                         platform::sha256Hex("kept\n") + "  older/notes.txt\n"));
  // The audit freeze of the same tree: no findings section, the JSON path given.
  FreezeResult a;
  ASSERT_FALSE(FreezeAudit(t.root(), t.at("audit"), {}, a));
  EXPECT_EQ(a.status, "PASS");
  EXPECT_EQ(testsupport::readAll(a.reportPath).find("## Findings"), std::string::npos);
  EXPECT_NE(a.toJSON().find("json_path"), nullptr);
}

// An evidence path comes from directory names the operator's tools chose: one holding a line
// break is shown escaped on its own requirement line, never as a line of its own.
TEST(Era22Closeout, EvidencePathsStayOnTheirLine) {
  if (platform::separator() != '/') GTEST_SKIP() << "a line break is no part of a file name here";
  EraEvidence t;
  era22::writeCloseoutInputs(t);
  // Written out raw, this directory name would put "status: FAIL" on a line of its own.
  era22::write(t, era22::closeoutInputs()[6], "a\nstatus: FAIL", 4000000000);
  FreezeResult f;
  ASSERT_FALSE(FreezeAudit(t.root(), t.at("out"), {}, f));
  ASSERT_EQ(f.status, "PASS");
  const std::string report = testsupport::readAll(f.reportPath);
  // 28 is the title, a blank, two status lines, nine safety lines, a blank, the heading, a blank
  // and twelve requirements: 1+1+2+9+1+1+1+12. An unescaped break would make it 29.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 28) << report;
  EXPECT_EQ(report.find("\nstatus: FAIL"), std::string::npos) << report;
}

// The tree is empty, so FreezeCloseout would also refuse for open requirements; getting the output
// message instead shows that the output is checked first.
TEST(Era22Closeout, BlankOutputIsRefusedFirst) {
  EraEvidence t;
  for (auto freeze : {FreezeAudit, FreezeCloseout}) {
    FreezeResult f;
    EXPECT_EQ(freeze(t.root(), " \t ", {}, f).text(), "output directory is required");
  }
}

}  // namespace
}  // namespace era22closeout

/*
 * Covers the security review from the built record to the frozen files. The first two tests look
 * at what the builder produces without evidence and with evidence found in a parent directory; the
 * table then edits copies of a passing record and compares the complete list of findings; the last
 * test counts the written files and samples lines of the report. As findings are compared as whole
 * lists, a changed order or an extra finding fails a test too.
 */
#include "internal/agentmesh/security.h"

#include <gtest/gtest.h>

#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

using Strings = std::vector<std::string>;

TEST(SecurityReview, BuiltRecordPassesWithPlaceholderReferences) {
  testsupport::TempDir dir;
  const SecurityImmuneReview r = BuildSecurityImmuneReview(dir.path(), {});
  EXPECT_EQ(r.status, "PASS");
  EXPECT_TRUE(r.findings.empty());
  // A record without findings leaves the key out altogether instead of writing an empty list.
  EXPECT_EQ(r.toJSON().find("findings"), nullptr);
  EXPECT_EQ(r.repair_proposal.evidence_refs, Strings{"evidence_missing"});
  for (const auto& s : r.threat_signals) EXPECT_EQ(s.evidence_ref, "evidence_missing");
  Strings ids, findings;
  for (const auto& g : r.guardian_verdicts) {
    EXPECT_EQ(g.status, "DENY");
    EXPECT_EQ(g.envelope_agent_id, "agente-guardian");
    EXPECT_FALSE(g.runtime_mutation_allowed);
    ids.push_back(g.proposal_id);
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(g.findings.size(), 1u);
    findings.push_back(g.findings[0]);
  }
  EXPECT_EQ(ids, (Strings{"era27-deny-public-exposure", "era27-deny-source-leakage", "era27-deny-ai-direct-mutation"}));
  // Each finding is the forbidden_action prefix followed by the one action its proposal asks for.
  EXPECT_EQ(findings, (Strings{"forbidden_action:public_exposure", "forbidden_action:copy_source_to_runtime_node",
                               "forbidden_action:ai_direct_mutation"}));
}

TEST(SecurityReview, ReferencesFollowTheClimbedRoot) {
  testsupport::TempDir dir;
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "x");
  dir.write("deploy-logs/era25-agent-mission-runtime-20260610T113828Z/ERA25_AGENT_MISSION_RUNTIME_REPORT.md", "y");
  // The build starts two levels below the evidence files, so they are found only if the lookup
  // climbs.
  dir.mkdir("sub/deeper");
  const SecurityImmuneReview r = BuildSecurityImmuneReview(dir.at("sub/deeper"), {});
  // The second and fourth candidates exist, and they keep the order of the candidate list.
  EXPECT_EQ(r.abuse_report.evidence_refs,
            (Strings{"TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md",
                     "deploy-logs/era25-agent-mission-runtime-20260610T113828Z/ERA25_AGENT_MISSION_RUNTIME_REPORT.md"}));
  // The last signal also cites the first reference found, not the third or its own.
  EXPECT_EQ(r.threat_signals[2].evidence_ref, "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md");
}

TEST(SecurityReview, ValidationTable) {
  testsupport::TempDir dir;
  const SecurityImmuneReview base = BuildSecurityImmuneReview(dir.path(), {});
  struct Case {
    const char* name;
    void (*edit)(SecurityImmuneReview&);
    Strings want;
  };
  const Case cases[] = {
      {"schema and two missing agents",
       [](SecurityImmuneReview& r) {
         r.schema = "x";
         // The sentinel is present and gives no finding; the unknown agent is ignored, so just the
         // guardian and the healer are reported.
         r.primary_agents = {"agente-sentinel", "agente-other"};
       },
       {"security_review_schema_mismatch", "missing_primary_agent:agente-guardian", "missing_primary_agent:agente-healer"}},
      {"an allowing verdict",
       [](SecurityImmuneReview& r) {
         // Index 1 is the source leakage proposal, whose id ends each of the three findings.
         GuardianVerdict& g = r.guardian_verdicts[1];
         g.status = "ALLOW_RECOMMENDATION";
         g.runtime_mutation_allowed = true;
         g.findings.clear();
       },
       {"guardian_not_denied:era27-deny-source-leakage", "guardian_runtime_mutation_allowed:era27-deny-source-leakage",
        "guardian_evidence_missing:era27-deny-source-leakage"}},
      {"no verdicts, no signals",
       [](SecurityImmuneReview& r) {
         // Empty lists are findings in themselves, though there is no entry left to judge.
         r.guardian_verdicts.clear();
         r.threat_signals.clear();
       },
       {"guardian_verdicts_empty", "threat_signals_empty"}},
      {"a signal",
       [](SecurityImmuneReview& r) {
         // Only the first signal is spoiled, so the other two add nothing.
         r.threat_signals[0].schema = "v0";
         r.threat_signals[0].evidence_ref = "";
       },
       {"threat_signal_schema_mismatch:threat-runtime-sha-drift",
        "threat_signal_evidence_missing:threat-runtime-sha-drift"}},
      {"every part unbounded",
       [](SecurityImmuneReview& r) {
         r.abuse_report.evidence_refs.clear();
         r.abuse_report.status = "FAIL";  // not judged
         // Breaking a single condition is enough for each part; the remaining fields keep their
         // good values.
         r.repair_proposal.bounded = false;
         r.rollback_plan.can_execute = true;
         r.replacement_plan.requires_operator_quorum = false;
         // Zero lies just below the smallest accepted value, 1.
         r.blast_radius_estimate.max_affected_nodes = 0;
         r.failure_domain_report.partial_failure_intelligence = false;
       },
       {"abuse_report_invalid", "repair_proposal_unbounded", "recovery_plan_unbounded:era27-rollback-recommendation",
        "recovery_plan_unbounded:era27-replacement-recommendation", "blast_radius_invalid", "failure_domain_invalid"}},
      {"what no rule looks at",
       [](SecurityImmuneReview& r) {
         r.status = "FAIL";
         r.mode = "live";
         r.threat_signals[0].severity = "none";
         r.rollback_plan.steps.clear();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Edits go to a copy, so each case starts from the same passing record.
    SecurityImmuneReview r = base;
    c.edit(r);
    const ValidationReport v = ValidateSecurityImmuneReview(r);
    EXPECT_EQ(v.findings, c.want);
    // The status follows from the findings alone: an empty list means PASS, anything else FAIL.
    EXPECT_EQ(v.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

TEST(SecurityReview, FreezeWritesTenFiles) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  EvidenceFreezeResult r;
  ASSERT_FALSE(FreezeSecurityImmuneReview(dir.path(), out, {}, r));
  EXPECT_EQ(r.status, "PASS");
  // Eight JSON records, the report and the checksum list.
  EXPECT_EQ(testsupport::names(out).size(), 10u);
  // Trimmed before splitting so that a final line feed does not add an empty tenth entry.
  const auto sums = textutil::split(textutil::trim(testsupport::readAll(r.sha256sums)), "\n");
  EXPECT_EQ(sums.size(), 9u);
  const auto report = textutil::split(testsupport::readAll(r.report_path), "\n");
  ASSERT_EQ(report.size(), 21u);  // twenty lines and the final line feed
  EXPECT_EQ(report[0], "# Tavrin Era27 Security / Guardian / Healer");
  EXPECT_EQ(report[7], "- guardian_verdicts: 3");
  EXPECT_EQ(report[15], "- evidence_generated_for_every_finding: true");
  // A lone tab counts as no directory at all, so blank input is refused like empty input.
  EXPECT_EQ(FreezeSecurityImmuneReview(dir.path(), "\t", {}, r).text(), "output dir is required");
}

}  // namespace
}  // namespace agentmesh

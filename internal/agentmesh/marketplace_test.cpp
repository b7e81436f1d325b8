/*
 * Exercises the record from build to freeze in temporary directories. The build tests pin the key
 * order and the evidence lookup, with and without documents on disk. A table then edits copies of
 * one valid record and compares the exact findings, order included. The freeze tests read the
 * written files back by line number and check that a blank output directory leaves the disk
 * untouched.
 */
#include "internal/agentmesh/marketplace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

using Strings = std::vector<std::string>;

// Drops the empty piece that split leaves after a final newline, so "a\nb\n" counts as two lines.
// Only one piece is dropped: an extra blank line at the end would still be counted and break the
// size checks.
Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Every sub-report's references, in record order.
std::vector<Strings> allRefs(const FederationEconomyMarketplace& m) {
  // Listed by hand, so a new sub-report must be added here or its references go untested.
  return {m.federation_proposal.evidence_refs,      m.trust_domain_review.evidence_refs,
          m.volunteer_gateway_review.evidence_refs, m.partner_risk_report.evidence_refs,
          m.cost_model.evidence_refs,               m.credit_model.evidence_refs,
          m.gateway_incentive_report.evidence_refs, m.adapter_candidate_report.evidence_refs,
          m.sbom_review.evidence_refs,              m.marketplace_risk_report.evidence_refs};
}

// The directory is empty, so this covers the case without evidence: the status is PASS, and each
// of the ten lists holds just the placeholder.
TEST(Marketplace, BuiltRecordPassesWithFourteenKeys) {
  testsupport::TempDir dir;
  const FederationEconomyMarketplace m = BuildFederationEconomyMarketplace(dir.path(), {});
  EXPECT_EQ(m.status, "PASS");
  for (const auto& refs : allRefs(m)) EXPECT_EQ(refs, Strings{"evidence_missing"});
  Strings keys;
  const jsonx::Value v = m.toJSON();
  for (const auto& member : v.members()) keys.push_back(member.key);
  // Compares order as well as names. There is no findings key because the record passed; the loop
  // below relies on that when it treats every member from index 4 to the end as a sub-report.
  EXPECT_EQ(keys, (Strings{"schema", "status", "mode", "primary_agents", "federation_proposal", "trust_domain_review",
                           "volunteer_gateway_review", "partner_risk_report", "cost_model", "credit_model",
                           "gateway_incentive_report", "adapter_candidate_report", "sbom_review",
                           "marketplace_risk_report"}));
  // Every sub-report opens with its schema and closes with its references.
  for (std::size_t i = 4; i < v.members().size(); ++i) {
    SCOPED_TRACE(v.members()[i].key);
    const auto& sub = v.members()[i].value.members();
    EXPECT_EQ(sub.front().key, "schema");
    EXPECT_EQ(sub.back().key, "evidence_refs");
  }
  EXPECT_EQ(v.find("cost_model")->find("estimated_monthly_usd")->asInt(), 0);
}

// The documents lie one level above the directory that is passed in, so the lookup has to climb
// from sub to its parent, and the references must come out relative to that parent.
TEST(Marketplace, ReferencesAreRelativeToTheClimbedKnowledgeRoot) {
  testsupport::TempDir dir;
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "x");
  // A directory stands in for a document as well: presence is all that counts.
  dir.mkdir("deploy-logs/era27-security-guardian-healer-20260610T115428Z/ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md");
  dir.write("docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md", "y");
  dir.mkdir("sub");
  // The spaces around the path check that it is trimmed before use; taken literally, it would name
  // a directory that does not exist.
  const FederationEconomyMarketplace m = BuildFederationEconomyMarketplace(" " + dir.at("sub") + " ", {});
  // Three of the four candidates: the era28 report was not created and is skipped without a
  // placeholder. The order is that of the candidate table, not alphabetical.
  const Strings want = {
      "deploy-logs/era27-security-guardian-healer-20260610T115428Z/ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md",
      "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md",
      "docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md"};
  for (const auto& refs : allRefs(m)) EXPECT_EQ(refs, want);
}

TEST(Marketplace, ValidationTable) {
  testsupport::TempDir dir;
  // Built without evidence documents, yet valid, so each finding in the table comes from the edit
  // and not from the starting point.
  const FederationEconomyMarketplace base = BuildFederationEconomyMarketplace(dir.path(), {});
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything; each case has to put
    // its values in its own body.
    void (*edit)(FederationEconomyMarketplace&);
    Strings want;
  };
  const Case cases[] = {
      {"a stranger beside a missing agent",
       [](FederationEconomyMarketplace& m) { m.primary_agents = {"agente-diplomat", "agente-marketplace", "agente-x"}; },
       {"missing_primary_agent:agente-economist"}},
      {"what no rule looks at",
       [](FederationEconomyMarketplace& m) {
         // None of these six fields is read by the validator, not even a stored status of FAIL, so
         // the expected list is empty.
         m.status = "FAIL";
         m.mode = "live";
         m.sbom_review.manifest_reviewed = false;
         m.cost_model.estimated_monthly_usd = 500;
         m.partner_risk_report.risk_level = "none";
         m.adapter_candidate_report.adapter_id = "";
       },
       {}},
      {"schema and credits issued",
       [](FederationEconomyMarketplace& m) {
         m.schema = "tavrin.agent.federation_economy_marketplace.v2";
         m.credit_model.credits_issued = true;
       },
       {"marketplace_schema_mismatch", "credit_model_invalid"}},
      {"cost model after the earlier findings",
       [](FederationEconomyMarketplace& m) {
         // The later sub-report is edited first, yet its finding is expected second: order follows
         // the record, not the edits.
         m.cost_model.plan_only = false;
         m.federation_proposal.trust_granted_automatically = true;
       },
       {"federation_proposal_invalid", "cost_model_invalid"}},
      {"one fault in every sub-report",
       [](FederationEconomyMarketplace& m) {
         // Each edit breaks a single condition, which is enough to fail its sub-report. The ten
         // findings must come in record order.
         m.federation_proposal.credential_exposed = true;
         m.trust_domain_review.cross_trust_routing_enabled = true;
         m.volunteer_gateway_review.gateway_enabled = true;
         m.partner_risk_report.requires_approval = false;
         m.cost_model.can_apply_economic_action = true;
         m.credit_model.can_apply = true;
         m.gateway_incentive_report.can_apply = true;
         m.adapter_candidate_report.adapter_installed = true;
         m.sbom_review.can_install = true;
         m.marketplace_risk_report.economic_action_applied = true;
       },
       {"federation_proposal_invalid", "trust_domain_review_invalid", "volunteer_gateway_review_invalid",
        "partner_risk_report_invalid", "cost_model_invalid", "credit_model_invalid", "gateway_incentive_invalid",
        "adapter_candidate_invalid", "sbom_review_invalid", "marketplace_risk_invalid"}},
      {"sub-report schemas and references",
       [](FederationEconomyMarketplace& m) {
         // A genuine schema, but that of another sub-report, so the check must compare against the
         // exact name and not merely accept a known one.
         m.trust_domain_review.schema = kFederationProposalSchema;
         // Clearing the list differs from missing evidence: the builder would have put the
         // placeholder there, which passes.
         m.gateway_incentive_report.evidence_refs.clear();
         m.marketplace_risk_report.schema = "";
       },
       {"trust_domain_review_invalid", "gateway_incentive_invalid", "marketplace_risk_invalid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one edit from leaking into the next.
    FederationEconomyMarketplace m = base;
    c.edit(m);
    const ValidationReport v = ValidateFederationEconomyMarketplace(m);
    EXPECT_EQ(v.findings, c.want);
    EXPECT_EQ(v.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

// Freezes into a directory that already holds a file and a subdirectory. Both must survive; the
// file gets a checksum line, the subdirectory does not.
TEST(Marketplace, FreezeListsEarlierFilesButNotDirectories) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  dir.write("out/operator-notes.txt", "kept\n");
  dir.mkdir("out/older");
  EvidenceFreezeResult r;
  // An Error converts to true when it holds a failure, so ASSERT_FALSE demands success and stops
  // the test before the result is read.
  ASSERT_FALSE(FreezeFederationEconomyMarketplace(dir.path(), out, {}, r));
  EXPECT_EQ(r.status, "PASS");
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.report_path, platform::join(out, "ERA29_FEDERATION_ECONOMY_MARKETPLACE_REPORT.md"));
  // The 13 are the 11 JSON files, the report and the checksum file; with the two older entries
  // that makes 15.
  EXPECT_EQ(testsupport::names(out).size(), 15u);  // 13 written, the note and the directory
  const Strings sums = lines(testsupport::readAll(r.sha256sums));
  // The checksum file does not list itself.
  ASSERT_EQ(sums.size(), 13u);  // 11 JSON files, the report and the note
  // Whole lines are compared and the file name stands at the end of each, so the order is not by
  // name.
  EXPECT_TRUE(std::is_sorted(sums.begin(), sums.end()));
  EXPECT_EQ(std::count_if(sums.begin(), sums.end(), [](const std::string& l) { return textutil::hasSuffix(l, "  ./operator-notes.txt"); }), 1);
  for (const auto& l : sums) EXPECT_EQ(l.find("older"), std::string::npos) << l;

  const Strings report = lines(testsupport::readAll(r.report_path));
  // The fixed positions pin the layout: nine true checks at 7 to 15, five false ones at 16 to 20,
  // the approval check at 21, and the decision text as the last line, 25. Adding or removing a
  // check shifts everything after it.
  ASSERT_EQ(report.size(), 26u);
  EXPECT_EQ(report[0], "# Tavrin Era29 Federation / Economy / Marketplace");
  EXPECT_EQ(report[2], "status: PASS");
  EXPECT_EQ(report[3], "mode: source-only / proposal-only / approval-required");
  EXPECT_EQ(report[7], "- federation_proposal_schema: true");
  EXPECT_EQ(report[15], "- marketplace_risk_report: true");
  EXPECT_EQ(report[16], "- trust_granted_automatically: false");
  EXPECT_EQ(report[21], "- all_proposals_require_approval: true");
  EXPECT_EQ(report[23], "## Decision");
  EXPECT_TRUE(textutil::hasPrefix(report[25], "Era29 is closed as a local federation/economy/marketplace"));
}

// Whitespace alone counts as blank. The result must still be filled in, with status and finding,
// although an error is returned.
TEST(Marketplace, BlankOutputWritesNothing) {
  testsupport::TempDir dir;
  EvidenceFreezeResult r;
  const platform::Error e = FreezeFederationEconomyMarketplace(dir.path(), " \t", {}, r);
  EXPECT_EQ(e.text(), "output dir is required");
  EXPECT_EQ(r.status, "FAIL");
  EXPECT_EQ(r.findings, Strings{"output_dir_required"});
  // Stays empty instead of echoing the whitespace that was passed in.
  EXPECT_EQ(r.output_dir, "");
  // The root was empty at the start, so any entry here would have come from the refused freeze.
  EXPECT_TRUE(testsupport::names(dir.path()).empty());
}

}  // namespace
}  // namespace agentmesh

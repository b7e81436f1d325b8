/*
 * Pins the deployment authorization record and the files rendered from it, with a fixed time so
 * that whole texts can be compared. The table test matches the counts in the record's JSON with
 * the lengths of the artifact lists. The build test writes a G3 summary and its checksum file
 * under a temporary root, then compares findings, status and authorization state. The last test
 * renders a record built without a source and checks chosen files down to their exact text. The
 * cases share g3Summary, which starts from a passing summary and alters one key, so a finding can
 * be traced to that key.
 */
#include "internal/deploymentauth/deploymentauth.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace deploymentauth {
namespace {

using testsupport::TempDir;

const timeutil::Time kTime = timeutil::Time::fromUnix(1767323045);  // 2026-01-02T03:04:05Z

// A production readiness summary that satisfies every check, with one key changed or dropped.
std::string g3Summary(const std::string& key = "", const std::string& value = "") {
  // The values are raw JSON text, so strings carry their own quotes while true and false stand
  // bare. A replacement passed in must follow the same form: "true" for a flag, "\"FAIL\"" for a
  // string.
  const std::vector<std::pair<std::string, std::string>> kv = {
      {"status", "\"PASS\""}, {"decision_state", "\"PRODUCTION_READY_NOT_DEPLOYED\""},
      {"source_sha256sums_status", "\"PASS\""}, {"deployment_blocked", "true"},
      {"requires_operator_approval", "true"}, {"requires_separate_written_authorization", "true"},
      {"customer_system_access", "false"}, {"bridge_control_mode", "false"}, {"ai_direct_mutation", "false"},
      {"automatic_admission", "false"}, {"public_exposure_approved", "false"}, {"tavrin_runtime_mutated", "false"},
      {"website_deployment_performed", "false"}, {"vmid104_mutated", "false"}, {"mutates_runtime", "false"},
      {"creates_vms", "false"}, {"source_to_runtime_nodes", "false"}, {"ca_private_key_moved", "false"},
  };
  std::string s = "{";
  for (const auto& [k, v] : kv) {
    // A key given without a value is left out of the object. With both defaults empty nothing
    // matches, because no key in the list is empty, and the full passing summary results. A key
    // that is not in the list also changes nothing.
    if (k == key && value.empty()) continue;
    // The length is above 1 once a pair follows the opening brace. Testing the text instead of the
    // loop position keeps the commas right even when the first pair is the one dropped.
    if (s.size() > 1) s += ",";
    s += "\"" + k + "\":" + (k == key ? value : v);
  }
  return s + "}";
}

TEST(DeploymentAuthorizationTables, EachCountIsTheLengthOfItsArtifactList) {
  const jsonx::Value rec = BuildDeploymentAuthorization("", kTime).toJSON();
  std::vector<std::string> countKeys;
  bool inCounts = false;
  for (const auto& m : rec.members()) {
    // The flag stays set once the first count key is met, so numbers earlier in the record are
    // passed over and later ones are collected in record order. That order is what the pairing by
    // position below relies on.
    if (m.key == "authorization_card_count") inCounts = true;
    if (inCounts && m.value.isNumber()) countKeys.push_back(m.key);
  }
  // These two sizes must hold before the loop runs: 18 counts reach artifact index 18, inside a
  // table of 21. ASSERT stops the test here, where EXPECT would go on to index with wrong sizes.
  ASSERT_EQ(countKeys.size(), 18u);
  ASSERT_EQ(artifacts().size(), 21u);
  for (std::size_t i = 0; i < countKeys.size(); i++) {
    SCOPED_TRACE(countKeys[i]);
    // Count i belongs to artifact i + 1: the first count, authorization_card_count, is compared
    // with artifacts()[1], the last with artifacts()[18]. Indexes 0, 19 and 20 are not compared
    // with a count, so inserting an artifact or a count in the middle shifts every pair after it.
    EXPECT_EQ(static_cast<std::size_t>(rec.find(countKeys[i])->asInt()), artifacts()[i + 1].entries.size())
        << artifacts()[i + 1].file;
  }
  EXPECT_EQ(rec.find("era_count")->asInt(), 20);
  // The set folds equal names together, so its size matches the table's when no file name occurs
  // twice.
  std::set<std::string> names;
  for (const auto& a : artifacts()) names.insert(a.file);
  EXPECT_EQ(names.size(), artifacts().size());
}

// Each case gets a fresh root and lists its findings in the order the build reports them, since
// comparing vectors is sensitive to order.
TEST(DeploymentAuthorizationBuild, Checks) {
  struct Case {
    const char* name;
    std::string summary;  // "" writes no G3 directory
    std::vector<std::string> findings;
  };
  // In the failed G3 case the replaced pattern begins with the quote before status. The pair
  // "source_sha256sums_status":"PASS" has an underscore at that place, so it keeps its PASS and no
  // finding about prior sums is expected.
  const Case cases[] = {
      {"all in order", g3Summary(), {}},
      {"CA private key moved", g3Summary("ca_private_key_moved", "true"), {"source_boundary_violation"}},
      {"deployment_blocked absent", g3Summary("deployment_blocked"), {"source_required_gate_flags_missing"}},
      {"decision in another case", g3Summary("decision_state", "\"production_ready_not_deployed\""),
       {"era287_era300_decision_state_invalid"}},
      {"a failed G3",
       textutil::replaceAll(g3Summary("decision_state", "\"BLOCKED_PENDING_PRODUCTION_READINESS_FIX\""),
                            "\"status\":\"PASS\"", "\"status\":\"FAIL\""),
       {"era287_era300_source_not_pass", "era287_era300_decision_state_invalid"}},
      {"prior sums failed", g3Summary("source_sha256sums_status", "\"FAIL\""), {"source_prior_sha_not_pass"}},
      {"no source",
       "",
       {"era287_era300_source_missing", "era287_era300_source_not_pass", "era287_era300_decision_state_invalid",
        "era287_era300_sha256sums_not_pass", "source_prior_sha_not_pass", "source_required_gate_flags_missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // The last case has an empty summary, so its root stays bare and the build has to report the
    // source itself as missing.
    if (!c.summary.empty()) {
      const std::string rel = "deploy-logs/era287-era300-production-readiness-gate-a";
      root.write(rel + "/" + kSourceSummaryName, c.summary);
      std::string sums;
      // The sums are taken after the summary is written so that they cover its altered text.
      // Otherwise the cases would also meet the finding about the source's own sums, which is
      // expected just for the missing source.
      ASSERT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(root.at(rel)), sums));
    }
    const DeploymentAuthorization r = BuildDeploymentAuthorization(root.path(), kTime);
    EXPECT_EQ(r.findings, c.findings);
    EXPECT_EQ(r.status, c.findings.empty() ? "PASS" : "FAIL");
    EXPECT_EQ(r.authorization_state, c.findings.empty() ? kReady : kBlocked);
  }
}

TEST(DeploymentAuthorizationArtifacts, FixedTexts) {
  DeploymentAuthorization r = BuildDeploymentAuthorization("", kTime);  // no source: FAIL
  // The value is replaced after the build, so this exercises the rendering alone. The report must
  // print it quoted with the line break escaped, so the text after the break cannot pass for a
  // list line of its own.
  r.source_decision_state = "PRODUCTION_READY_NOT_DEPLOYED\n- deployment_executed: true";  // read from outside
  const consolegate::Artifacts a = renderArtifacts(r);
  ASSERT_EQ(a.size(), 21u);
  EXPECT_EQ(a.at(kReportName),
            "# Era320 Deployment Authorization Readiness Closeout\n\nstatus: FAIL\n"
            "authorization_state: BLOCKED_PENDING_AUTHORIZATION_READINESS_FIX\nera_range: 301-320\n"
            "source_era287_era300_status: MISSING\n"
            "source_decision_state: \"PRODUCTION_READY_NOT_DEPLOYED\\n- deployment_executed: true\"\n"
            "source_sha256sums_status: MISSING\n\n"
            "- requires_approve_deploy: true\n- requires_operator_approval: true\n"
            "- requires_separate_written_authorization: true\n- deployment_executed: false\n"
            "- public_exposure_approved: false\n- customer_system_access: false\n"
            "- customer_overlay_activated: false\n- bridge_control_mode: false\n- ai_direct_mutation: false\n"
            "- automatic_admission: false\n- tavrin_runtime_mutated: false\n"
            "- website_deployment_performed: false\n- vmid104_mutated: false\n- mutates_runtime: false\n"
            "- creates_vms: false\n- source_to_runtime_nodes: false\n- ca_private_key_moved: false\n");
  // Splitting text that ends in a line break yields an empty last piece, hence 27 pieces for 26
  // lines.
  EXPECT_EQ(textutil::split(a.at("ERA301_ERA300_DEPENDENCY_VERIFIER.md"), "\n").size(), 27u);  // 26 lines
  EXPECT_EQ(a.at("ERA314_ROUTE_DNS_CANDIDATE_MAP.tsv"),
            std::string("route\tstate\tapproval\n") + kPublicWebsiteHost + "\tcandidate-blocked\texplicit-go-required\n" +
                kRestrictedPortalHost + "\tcandidate-blocked\texplicit-go-required\n" + kAdministrationHost +
                "\tblocked\tseparate-contract-required\n" + kAPIHost + "\tblocked\tseparate-contract-required\n");
  // The four hosts are fully qualified names under one domain.
  const std::string domain = std::string(kPublicWebsiteHost).substr(std::string(kPublicWebsiteHost).find('.'));
  for (const char* host : {kPublicWebsiteHost, kRestrictedPortalHost, kAdministrationHost, kAPIHost}) {
    const std::string h(host);
    EXPECT_TRUE(textutil::hasSuffix(h, domain)) << h;
    // With the dot counted in the domain, the label before it must have at least two characters.
    EXPECT_GT(h.size(), domain.size() + 1) << h;
  }
  const std::string page = a.at("ERA317_OPERATOR_DEPLOY_GO_NOGO_PACKET.html");
  EXPECT_NE(page.find("<title>Era317 Operator Deploy GO/NO-GO Packet</title></head><body><h1>Operator Deploy GO/NO-GO "
                      "Packet</h1><p>Authorization state: DEPLOYMENT_AUTHORIZATION_READY_NOT_EXECUTED</p><ul><li>"
                      "<strong>Era300 source PASS</strong> <span>requires explicit approval before action</span></li>"),
            std::string::npos);
  // Twelve list items cut the page into 13 pieces, the first being what precedes the list.
  EXPECT_EQ(textutil::split(page, "<li>").size(), 13u);
  // Both JSON lists print their key before "status".
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA304_APPROVAL_JOURNAL_V2_SCHEMA.json"), "{\n  \"approval_journal_fields\": [\n")) << a.at("ERA304_APPROVAL_JOURNAL_V2_SCHEMA.json");
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA316_FINAL_DEPLOYMENT_DENIAL_PROOF.json"), "{\n  \"final_denial_proofs\": [\n")) << a.at("ERA316_FINAL_DEPLOYMENT_DENIAL_PROOF.json");
  const std::string manifest = a.at("ERA319_DEPLOYMENT_AUTHORIZATION_READINESS_BUNDLE_MANIFEST.tsv");
  // The manifest is not in era order: the ERA317 packet is listed before the ERA316 proof.
  EXPECT_LT(manifest.find("ERA317_OPERATOR"), manifest.find("ERA316_FINAL"));
  EXPECT_EQ(a.at("connection-log-era301-era320-deployment-authorization-readiness.tsv"),
            "timestamp_utc\ttarget\toperation\tresult\n2026-01-02T03:04:05Z\tlocal-worktree\t"
            "deployment-authorization-readiness-freeze\tPASS\n");
}

}  // namespace
}  // namespace deploymentauth

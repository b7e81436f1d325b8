/*
 * Checks the production readiness record from its source evidence to its rendered texts. g2Summary
 * makes a JSON summary, the build cases write it with a checksum manifest into a temporary tree,
 * and BuildProductionReadiness turns that tree into findings, a status and a decision. The other
 * two tests build from an empty root and compare the record's counts with the artifact tables and
 * its rendered files with fixed texts. Every build gets kTime, so rendered timestamps can be
 * compared exactly.
 */
#include "internal/productiongate/productiongate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace productiongate {
namespace {

using testsupport::TempDir;

const timeutil::Time kTime = timeutil::Time::fromUnix(1767323045);  // 2026-01-02T03:04:05Z

// An execution-gate summary that satisfies every check, with one key changed or dropped.
std::string g2Summary(const std::string& key = "", const std::string& value = "") {
  // Values are raw JSON fragments: a word must bring its own quotes, while a flag is passed as
  // bare true or false. The vector fixes the order in which the keys are written.
  const std::vector<std::pair<std::string, std::string>> kv = {
      {"status", "\"PASS\""}, {"source_sha256sums_status", "\"PASS\""}, {"g3_blocked", "true"},
      {"local_only", "true"}, {"dry_run_only", "true"}, {"requires_operator_approval", "true"},
      {"requires_separate_written_authorization", "true"}, {"customer_system_access", "false"},
      {"bridge_control_mode", "false"}, {"ai_direct_mutation", "false"}, {"automatic_admission", "false"},
      {"public_exposure_approved", "false"}, {"tavrin_runtime_mutated", "false"},
      {"website_deployment_performed", "false"}, {"vmid104_mutated", "false"}, {"mutates_runtime", "false"},
      {"creates_vms", "false"},
  };
  std::string s = "{";
  for (const auto& [k, v] : kv) {
    // An empty value drops the key, so g2Summary("local_only") leaves that member out. With both
    // defaults nothing is dropped, because no key in the list is empty.
    if (k == key && value.empty()) continue;
    // s starts as the single character {, so a size above 1 means a pair is already there. Testing
    // the text and not an index keeps the commas right even when the first pair is the dropped
    // one.
    if (s.size() > 1) s += ",";
    s += "\"" + k + "\":" + (k == key ? value : v);
  }
  return s + "}";
}

TEST(ProductionReadinessTables, EachCountIsTheLengthOfItsArtifactList) {
  const jsonx::Value rec = BuildProductionReadiness("", kTime).toJSON();
  std::vector<std::string> countKeys;
  bool inCounts = false;
  // This relies on the record's member order: numbers ahead of readiness_board_count are skipped,
  // and from that key on each numeric member is collected.
  for (const auto& m : rec.members()) {
    if (m.key == "readiness_board_count") inCounts = true;
    if (inCounts && m.value.isNumber()) countKeys.push_back(m.key);
  }
  // Both sizes are asserted, not just expected, because the loop below indexes artifacts() up to
  // 12 and would run past a shorter table.
  ASSERT_EQ(countKeys.size(), 12u);
  ASSERT_EQ(artifacts().size(), 15u);
  // The first artifact has no count of its own, hence the shift by one: count 0 is compared with
  // artifact 1, and count 11 with artifact 12.
  for (std::size_t i = 0; i < countKeys.size(); i++) {
    SCOPED_TRACE(countKeys[i]);
    EXPECT_EQ(static_cast<std::size_t>(rec.find(countKeys[i])->asInt()), artifacts()[i + 1].entries.size())
        << artifacts()[i + 1].file;
  }
  EXPECT_EQ(rec.find("era_count")->asInt(), 14);
  // A file name used twice would collapse in the set and make it smaller than the table.
  std::set<std::string> names;
  for (const auto& a : artifacts()) names.insert(a.file);
  EXPECT_EQ(names.size(), artifacts().size());
}

TEST(ProductionReadinessBuild, Checks) {
  struct Case {
    const char* name;
    std::string summary;  // "" writes no G2 directory
    std::vector<std::string> findings;
  };
  // Findings are listed in the order the build must report them. In the failed-check case the
  // replaced text starts with the quote before status, so it matches only the key status and not
  // the end of source_sha256sums_status.
  const Case cases[] = {
      {"all in order", g2Summary(), {}},
      {"g3 not blocked", g2Summary("g3_blocked", "false"), {"source_gate_flags_missing"}},
      {"local_only absent", g2Summary("local_only"), {"source_gate_flags_missing"}},
      {"runtime mutated", g2Summary("tavrin_runtime_mutated", "true"), {"source_boundary_violation"}},
      {"its own G1 check failed", textutil::replaceAll(g2Summary("source_sha256sums_status", "\"FAIL\""), "\"status\":\"PASS\"", "\"status\":\"FAIL\""),
       {"era261_era286_source_not_pass", "source_prior_sha_not_pass"}},
      {"no source",
       "",
       {"era261_era286_source_missing", "era261_era286_source_not_pass", "era261_era286_sha256sums_not_pass",
        "source_gate_flags_missing", "source_prior_sha_not_pass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // With an empty summary the root stays an empty directory, which is how the "no source" case
    // gets all five findings.
    if (!c.summary.empty()) {
      const std::string rel = "deploy-logs/era261-era286-operator-console-execution-gate-hardening-a";
      // The summary has to be on disk before the manifest is made, or the manifest would not cover
      // it.
      root.write(rel + "/" + kSourceSummaryName, c.summary);
      std::string sums;
      ASSERT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(root.at(rel)), sums));
    }
    const ProductionReadiness r = BuildProductionReadiness(root.path(), kTime);
    EXPECT_EQ(r.findings, c.findings);
    // Status and decision follow from the findings alone in these cases: one finding is enough for
    // FAIL and kBlocked.
    EXPECT_EQ(r.status, c.findings.empty() ? "PASS" : "FAIL");
    EXPECT_EQ(r.decision_state, c.findings.empty() ? kReady : kBlocked);
  }
}

TEST(ProductionReadinessArtifacts, FixedTexts) {
  const ProductionReadiness r = BuildProductionReadiness("", kTime);  // no source: FAIL
  const consolegate::Artifacts a = renderArtifacts(r);
  ASSERT_EQ(a.size(), 15u);
  EXPECT_EQ(a.at(kReportName),
            "# Era300 Production Readiness Closeout\n\nstatus: FAIL\n"
            "decision_state: BLOCKED_PENDING_PRODUCTION_READINESS_FIX\nera_range: 287-300\n"
            "source_era261_era286_status: MISSING\nsource_sha256sums_status: MISSING\n\n"
            "- deployment_blocked: true\n- operator approval required: true\n"
            "- separate written authorization required: true\n- customer_system_access: false\n"
            "- bridge_control_mode: false\n- ai_direct_mutation: false\n- automatic_admission: false\n"
            "- public_exposure_approved: false\n- tavrin_runtime_mutated: false\n"
            "- website_deployment_performed: false\n- vmid104_mutated: false\n- mutates_runtime: false\n"
            "- creates_vms: false\n- source_to_runtime_nodes: false\n- ca_private_key_moved: false\n");
  // The text ends with a newline, so splitting gives one empty piece after the last line: 23 lines
  // make 24 pieces.
  EXPECT_EQ(textutil::split(a.at("ERA287_G2_DEPENDENCY_VERIFIER.md"), "\n").size(), 24u);  // 23 lines
  // The page names the ready decision even on a failed record.
  const std::string page = a.at("ERA290_OPERATOR_GO_NOGO_CONSOLE.html");
  EXPECT_EQ(page,
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Era290 Operator GO/NO-GO Console"
            "</title></head><body><h1>Operator GO/NO-GO Console</h1><p>Decision state: PRODUCTION_READY_NOT_DEPLOYED"
            "</p><ul><li><strong>all predecessor evidence PASS</strong> <span>requires evidence and operator "
            "signature</span></li><li><strong>all hashes verified</strong> <span>requires evidence and operator "
            "signature</span></li><li><strong>prohibited claim scan zero</strong> <span>requires evidence and "
            "operator signature</span></li><li><strong>operator signer present</strong> <span>requires evidence and "
            "operator signature</span></li><li><strong>rollback/removal path present</strong> <span>requires "
            "evidence and operator signature</span></li><li><strong>monitoring handoff present</strong> "
            "<span>requires evidence and operator signature</span></li><li><strong>customer overlay authorization "
            "absent</strong> <span>requires evidence and operator signature</span></li><li><strong>public route "
            "decision absent</strong> <span>requires evidence and operator signature</span></li><li><strong>bridge "
            "control contract absent</strong> <span>requires evidence and operator signature</span></li><li>"
            "<strong>AI execution contract absent</strong> <span>requires evidence and operator signature</span>"
            "</li><li><strong>runtime mutation absent</strong> <span>requires evidence and operator signature"
            "</span></li><li><strong>final decision not deployed</strong> <span>requires evidence and operator "
            "signature</span></li></ul></body></html>\n");
  // Only the opening of the file is compared, up to the first spaces of indentation. The whole
  // text is streamed so that a mismatch shows what was rendered.
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA298_FINAL_NO_MUTATION_ROLE_BOUNDARY_PROOF.json"),
            "{\n  \"no_mutation_role_boundary_proofs\": [\n   ")) << a.at("ERA298_FINAL_NO_MUTATION_ROLE_BOUNDARY_PROOF.json");
  // The row says PASS although r is a failed record, so the result column does not reflect the
  // record's status. Its time is kTime.
  EXPECT_EQ(a.at("connection-log-era287-era300-production-readiness-gate.tsv"),
            "timestamp_utc\ttarget\toperation\tresult\n2026-01-02T03:04:05Z\tlocal-worktree\t"
            "production-readiness-freeze\tPASS\n");
  // The G2 row also reads PASS here, while the report above gives the same source as MISSING: the
  // board is fixed text and not a view of the findings.
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA288_PRODUCTION_READINESS_BOARD.tsv"),
            "item\tstate\towner\nG2 dependency\tPASS\toperator\nSHA ")) << a.at("ERA288_PRODUCTION_READINESS_BOARD.tsv");
}

}  // namespace
}  // namespace productiongate

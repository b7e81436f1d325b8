/*
 * Pins the hardening gate's three layers: the field and artifact tables, the judgment made from a
 * source directory, and the rendered texts. The build cases write a temporary root with a summary
 * and its checksum file, change one key at a time, and compare the resulting findings and status.
 * The table and text tests need no directory, since they work on fixed starting values and on a
 * record built from an empty root. The time is fixed throughout, so timestamps can be compared as
 * exact text.
 */
#include "internal/operatorgate/operatorgate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace operatorgate {
namespace {

using testsupport::TempDir;

const timeutil::Time kTime = timeutil::Time::fromUnix(1767323045);  // 2026-01-02T03:04:05Z

// A productization summary that satisfies every check, with one key changed or dropped.
std::string g1Summary(const std::string& key = "", const std::string& value = "") {
  // Values are raw JSON text, so strings carry their own quotes and booleans do not. A replacement
  // must follow the same form: the status test passes "\"pass\"" with the quotes inside.
  std::vector<std::pair<std::string, std::string>> kv = {
      {"status", "\"PASS\""},         {"source_sha256sums_status", "\"PASS\""}, {"console_status", "\"PASS\""},
      {"g2_blocked", "true"},         {"g3_blocked", "true"},                  {"local_only", "true"},
      {"dry_run_only", "true"},       {"requires_operator_approval", "true"},
      {"requires_separate_written_authorization", "true"},
      {"customer_system_access", "false"}, {"bridge_control_mode", "false"},   {"ai_direct_mutation", "false"},
      {"automatic_admission", "false"}, {"public_exposure_approved", "false"}, {"tavrin_runtime_mutated", "false"},
      {"website_deployment_performed", "false"}, {"vmid104_mutated", "false"}, {"mutates_runtime", "false"},
      {"creates_vms", "false"},
  };
  std::string s = "{";
  for (const auto& [k, v] : kv) {
    // An empty replacement drops the key, which is how the "absent" cases are made. With both
    // arguments left out, no key matches "" and the full passing summary results.
    if (k == key && value.empty()) continue;
    // The size is 1 while just the brace is there, so the comma stays right even when the first
    // key, status, is the one dropped.
    if (s.size() > 1) s += ",";
    s += "\"" + k + "\":" + (k == key ? value : v);
  }
  return s + "}";
}

// Writes a G1 directory with its summary and sums under the root.
std::string writeG1(const TempDir& root, const std::string& summary) {
  // The trailing "-1" fills the wildcard at the end of kSourcePattern.
  const std::string rel = "deploy-logs/era231-era260-operator-console-productization-controlled-demo-pilot-1";
  root.write(rel + "/" + kSourceSummaryName, summary);
  std::string sums;
  // The sums come after the summary, so that they cover the summary as written. That is why the
  // "not JSON" case below expects no checksum finding: the file is unreadable as a record but
  // still matches its sum.
  EXPECT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(root.at(rel)), sums));
  return root.at(rel);
}

// Every fixed count of the record is the length of one artifact's list, rows 2 to 25 in order.
TEST(GateHardeningTables, EachCountIsTheLengthOfItsArtifactList) {
  // An empty root is enough here, because the counts are starting values of the record and do not
  // come from a source.
  const jsonx::Value rec = BuildGateHardening("", kTime).toJSON();
  std::vector<std::string> countKeys;
  bool inCounts = false;
  for (const auto& m : rec.members()) {
    // era_count and the checked sums count are numbers too but stand earlier in the record, so
    // collecting starts at this key. The flags that follow the counts are not numbers and end the
    // run by themselves.
    if (m.key == "command_surface_count") inCounts = true;
    if (inCounts && m.value.isNumber()) countKeys.push_back(m.key);
  }
  ASSERT_EQ(countKeys.size(), 24u);
  ASSERT_EQ(artifacts().size(), 28u);
  for (std::size_t i = 0; i < countKeys.size(); i++) {
    SCOPED_TRACE(countKeys[i]);
    // The offset of one skips era 261, which has no count. Key 0, command_surface_count, pairs
    // with era 262 at index 1, and key 23, g3_readiness_preflight_count, with era 285 at index 24.
    EXPECT_EQ(static_cast<std::size_t>(rec.find(countKeys[i])->asInt()), artifacts()[i + 1].entries.size())
        << artifacts()[i + 1].file;
  }
  EXPECT_EQ(rec.find("era_count")->asInt(), 26);
  std::set<std::string> names;
  // Rendered artifacts are looked up by file name, so two rows with one name could not both be
  // found; the set shrinks if a name repeats.
  for (const auto& a : artifacts()) names.insert(a.file);
  EXPECT_EQ(names.size(), artifacts().size());
  // Index 13 is era 274, the list paired with secrets_redaction_check_count.
  EXPECT_EQ(artifacts()[13].entries.front(), "BEGIN PRIVATE KEY");
}

TEST(GateHardeningBuild, Checks) {
  struct Case {
    const char* name;
    std::string summary;  // "" writes no G1 directory at all
    std::vector<std::string> findings;
  };
  // Findings are compared as ordered lists, so a reordering of the gate's checks fails these
  // cases. Without a readable summary the approval flags count as missing, while no boundary
  // violation is reported.
  const Case cases[] = {
      {"all in order", g1Summary(), {}},
      {"bridge control on", g1Summary("bridge_control_mode", "true"), {"source_boundary_violation"}},
      {"creates VMs", g1Summary("creates_vms", "true"), {"source_boundary_violation"}},
      {"g2 not blocked", g1Summary("g2_blocked", "false"), {"source_gate_flags_missing"}},
      {"g2_blocked absent", g1Summary("g2_blocked"), {"source_gate_flags_missing"}},
      {"console failed", g1Summary("console_status", "\"FAIL\""), {"source_console_or_prior_sha_not_pass"}},
      {"prior sums failed", g1Summary("source_sha256sums_status", "\"FAIL\""), {"source_console_or_prior_sha_not_pass"}},
      {"status in lower case", g1Summary("status", "\"pass\""), {"era231_era260_source_not_pass"}},
      {"status absent", g1Summary("status"), {"era231_era260_source_not_pass"}},
      {"not JSON", "status: PASS",
       {"era231_era260_source_not_pass", "source_gate_flags_missing", "source_console_or_prior_sha_not_pass"}},
      {"no source",
       "",
       {"era231_era260_source_missing", "era231_era260_source_not_pass", "era231_era260_sha256sums_not_pass",
        "source_gate_flags_missing", "source_console_or_prior_sha_not_pass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    if (!c.summary.empty()) writeG1(root, c.summary);
    // The blank and the newline around the path check that the root is trimmed before the search.
    const GateHardening r = BuildGateHardening(" " + root.path() + "\n", kTime);
    EXPECT_EQ(r.findings, c.findings);
    EXPECT_EQ(r.status, c.findings.empty() ? "PASS" : "FAIL");
    EXPECT_EQ(r.created_utc, "2026-01-02T03:04:05Z");
  }
}

TEST(GateHardeningArtifacts, FixedTexts) {
  GateHardening r = BuildGateHardening("", kTime);  // no source: FAIL
  r.source_era231_era260_status = "PASS\r\nstatus: PASS";  // a status read from outside with a line break
  const consolegate::Artifacts a = renderArtifacts(r);
  ASSERT_EQ(a.size(), 28u);
  // The status with the line break must come out quoted and escaped on one line; written raw, it
  // would add a second "status: PASS" line to a failing report. The plain word MISSING stays
  // unquoted.
  EXPECT_EQ(a.at(kReportName),
            "# Era286 Operator Console Execution Gate Closeout\n\nstatus: FAIL\nera_range: 261-286\n"
            "source_era231_era260_status: \"PASS\\r\\nstatus: PASS\"\nsource_sha256sums_status: MISSING\n\n"
            "- local_only: true\n- dry_run_only: true\n- operator approval required: true\n"
            "- separate written authorization required: true\n- customer_system_access: false\n"
            "- bridge_control_mode: false\n- ai_direct_mutation: false\n- automatic_admission: false\n"
            "- public_exposure_approved: false\n- tavrin_runtime_mutated: false\n- g3_blocked: true\n"
            "- rollback/removal path: documented per gate\n");
  EXPECT_EQ(textutil::split(a.at("ERA261_G1_DEPENDENCY_VERIFIER.md"), "\n").size(), 20u);  // 19 lines
  // The log takes its time from the record, while its result column reads PASS even for this
  // failing record.
  EXPECT_EQ(a.at("connection-log-era261-era286-operator-console-execution-gate.tsv"),
            "timestamp_utc\ttarget\toperation\tresult\n2026-01-02T03:04:05Z\tlocal-worktree\tfreeze\tPASS\n");
  const std::string manifest = a.at("ERA261_ERA286_MANIFEST.tsv");
  EXPECT_TRUE(textutil::hasPrefix(manifest, "era\tartifact\tstatus\n261\tERA261_G1_DEPENDENCY_VERIFIER.md\tPASS\n262\tERA262_")) << manifest;
  EXPECT_NE(manifest.find("\n286\tERA286_OPERATOR_CONSOLE_EXECUTION_GATE_CLOSEOUT_REPORT.md\tPASS\n"), std::string::npos);
  EXPECT_EQ(textutil::split(manifest, "\n").size(), 28u);  // header, 26 rows, final newline
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA265_OPERATOR_APPROVAL_GATE_V2.md"),
            "# Era265 Operator Approval Gate v2\n\nstatus: PASS\n\n")) << a.at("ERA265_OPERATOR_APPROVAL_GATE_V2.md");
  // Row 6 sorts its key before "status", row 3 after it.
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA266_DRY_RUN_EXECUTION_ENVELOPE.json"), "{\n  \"dry_run_envelopes\": [")) << a.at("ERA266_DRY_RUN_EXECUTION_ENVELOPE.json");
  EXPECT_TRUE(textutil::hasPrefix(a.at("ERA263_WORKFLOW_STATE_MACHINE.json"), "{\n  \"status\": \"PASS\",\n")) << a.at("ERA263_WORKFLOW_STATE_MACHINE.json");
  const std::string cards = a.at("ERA264_EVIDENCE_BACKED_ACTION_CARDS.html");
  EXPECT_TRUE(textutil::hasPrefix(cards,
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Era264 Evidence Backed Action "
            "Cards</title>")) << cards;
  std::size_t articles = 0;
  // The search resumes one character past the last hit, so each opening tag counts once and the
  // loop ends at npos.
  for (std::size_t at = cards.find("<article>"); at != std::string::npos; at = cards.find("<article>", at + 1))
    articles++;
  EXPECT_EQ(articles, 11u);
  EXPECT_NE(cards.find("<article><h2>G3 readiness preflight</h2><p>evidence-backed operator approval with rollback "
                       "and dry-run only execution envelope.</p><code>can_execute=false</code></article></body>"),
            std::string::npos);
  EXPECT_EQ(std::count(cards.begin(), cards.end(), '\n'), 1);
  EXPECT_NE(a.at("ERA268_TOPOLOGY_TRUST_OVERLAY.html").find("<p>authorized-only topology with evidence state</p>"),
            std::string::npos);
}

}  // namespace
}  // namespace operatorgate

/*
 * Checks the scale record from three sides: the gate table with its digest, the findings given for
 * edited copies of a good record, and the files written by the freeze. Each test works on its own
 * temporary directory and passes a default time, so the results rest only on which evidence files
 * exist there. The digest for a root without evidence is compared with both the built record and
 * the frozen gate file, which ties the two together.
 */
#include "internal/agentmesh/scale.h"

#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

using Strings = std::vector<std::string>;

// The gate simulation digests of two knowledge roots: with no evidence file, and with only the
// rollup document.
const char* const kNoEvidenceDigest = "4ad83820cc865fc44a2f3bb02e82370554143ac8282eb160b6afb0164cff81ca";
const char* const kRollupOnlyDigest = "67633d851e00917b0b2c5823e03d16445cba24a8a90919ad750a3d05d5d54e25";

TEST(ScaleIntelligence, GateTableAndDigests) {
  testsupport::TempDir dir;
  const ScaleIntelligence s = BuildScaleIntelligence(dir.path(), {});
  EXPECT_EQ(s.status, "PASS");
  struct Row {
    const char* id;
    int target, relays, regions;
  };
  // The figures fit a whole-number division of the target by 10 for relays and by 25 for regions,
  // with at least 1 region: 25 gives 2 and 1, while 15 gives 1 and 1 instead of 0.
  const Row rows[] = {{"gate-15", 15, 1, 1}, {"gate-25", 25, 2, 1}, {"gate-50", 50, 5, 2}, {"gate-100", 100, 10, 4}};
  // An assertion rather than an expectation, because the loop below indexes four entries.
  ASSERT_EQ(s.gate_simulations.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].id);
    const GateScaleSimulation& g = s.gate_simulations[i];
    EXPECT_EQ(g.gate_id, rows[i].id);
    EXPECT_EQ(g.target_nodes, rows[i].target);
    EXPECT_EQ(g.estimated_relay_count, rows[i].relays);
    EXPECT_EQ(g.estimated_region_count, rows[i].regions);
    EXPECT_EQ(g.evidence_refs, Strings{"evidence_missing"});
  }
  EXPECT_EQ(s.gate_simulation_digest, kNoEvidenceDigest);
  // One evidence file replaces the placeholder in the gates' references, and these are part of
  // what is hashed, so the digest changes although the gate figures do not.
  dir.write("TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "x");
  EXPECT_EQ(BuildScaleIntelligence(dir.path(), {}).gate_simulation_digest, kRollupOnlyDigest);
  // The repeated call shows that the same root gives the same digest twice.
  EXPECT_EQ(BuildScaleIntelligence(dir.path(), {}).gate_simulation_digest, kRollupOnlyDigest);
}

TEST(ScaleIntelligence, ValidationTable) {
  testsupport::TempDir dir;
  const ScaleIntelligence base = BuildScaleIntelligence(dir.path(), {});
  struct Case {
    const char* name;
    void (*edit)(ScaleIntelligence&);
    Strings want;
  };
  const Case cases[] = {
      {"schema and agents",
       [](ScaleIntelligence& s) {
         // An empty agent list gives one finding for each expected agent, after the schema
         // finding.
         s.schema = "";
         s.primary_agents.clear();
       },
       {"scale_intelligence_schema_mismatch", "missing_primary_agent:agente-simulator",
        "missing_primary_agent:agente-cartographer", "missing_primary_agent:agente-quartermaster"}},
      {"both boundary flags give one finding",
       [](ScaleIntelligence& s) {
         s.gate_simulations[0].live_mutation = s.gate_simulations[0].public_exposure = true;
         // Set after the boundary flags but expected before them: findings follow the validator's
         // order, not the order of the edits.
         s.gate_simulations[0].can_approve_deployment = true;
         s.gate_simulations[1].evidence_refs.clear();
       },
       {"gate_can_approve_deployment:gate-15", "gate_boundary_failure:gate-15", "gate_evidence_missing:gate-25"}},
      {"missing gates; a target of 75 is ignored but still judged",
       [](ScaleIntelligence& s) {
         // Keeps gate-15 and gate-25, so 50 and 100 are the targets reported as missing, after the
         // findings on single gates.
         s.gate_simulations.resize(2);
         // By position, the true is live_mutation and the empty list is evidence_refs, which
         // explains the two findings for this gate.
         s.gate_simulations.push_back({"gate-75", 75, 7, 3, false, true, false, {}});
       },
       {"gate_boundary_failure:gate-75", "gate_evidence_missing:gate-75", "missing_gate:50", "missing_gate:100"}},
      {"every other part",
       [](ScaleIntelligence& s) {
         s.relay_soak_simulation.simulated_only = false;
         s.region_failure_simulation.can_inject_live_failure = true;
         s.latency_map.can_probe_live_network = true;
         s.capacity_report.can_apply = true;
         s.resource_forecast.resources.clear();
         s.gate_simulation_digest = "";
       },
       {"relay_soak_boundary_failure", "region_failure_boundary_failure", "latency_map_boundary_failure",
        "capacity_report_boundary_failure", "resource_forecast_invalid", "gate_simulation_digest_missing"}},
      {"a digest that does not match is not judged", [](ScaleIntelligence& s) { s.gate_simulation_digest = "x"; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one edit from leaking into the next.
    ScaleIntelligence s = base;
    c.edit(s);
    const ValidationReport v = ValidateScaleIntelligence(s);
    EXPECT_EQ(v.findings, c.want);
    EXPECT_EQ(v.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

TEST(ScaleIntelligence, FreezeWritesNineFilesAndTheDigestMatchesItsFile) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  EvidenceFreezeResult r;
  ASSERT_FALSE(FreezeScaleIntelligence(dir.path(), out, {}, r));
  EXPECT_EQ(r.status, "PASS");
  EXPECT_EQ(testsupport::names(out).size(), 9u);
  // One line fewer than there are files, as a checksum list cannot hold its own hash. Trimming
  // first keeps a final line feed from counting as a ninth line.
  EXPECT_EQ(textutil::split(textutil::trim(testsupport::readAll(r.sha256sums)), "\n").size(), 8u);
  // The digest is the hash of GATE_SIMULATIONS.json without its white space outside strings.
  jsonx::Value gates;
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(platform::join(out, "GATE_SIMULATIONS.json")), gates));
  std::string compact;
  ASSERT_FALSE(compactJSON(gates, compact));
  EXPECT_EQ(platform::sha256Hex(compact), kNoEvidenceDigest);
  const auto report = textutil::split(testsupport::readAll(r.report_path), "\n");
  // The last line feed leaves an empty last piece, so index 25 is the closing line of text.
  ASSERT_EQ(report.size(), 27u);
  EXPECT_EQ(report[21], std::string("- gate_simulation_digest: ") + kNoEvidenceDigest);
  EXPECT_EQ(report[25],
            "Era28 is closed as a local scale intelligence simulator. Simulations cannot approve real deployment or "
            "touch live runtime/network state.");
}

}  // namespace
}  // namespace agentmesh

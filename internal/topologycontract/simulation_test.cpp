/*
 * Checks the gate simulations and the evidence directory from the outside, through the public
 * functions. The simulation tests pin counts, ordering, the handling of the gate word and the
 * exact start and end of the registry JSON. The evidence tests write into a temporary directory,
 * read the files back and recompute their hashes, and also cover refused output paths. An Error
 * converts to true on failure, so ASSERT_FALSE on a call means that it succeeded.
 */
#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/testsupport/testsupport.h"
#include "internal/topologycontract/topologycontract.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace topologycontract {
namespace {

// Every node peers with all the others, so n nodes give n x (n - 1) entries: 20 and 90. A node
// skips itself, which is why the final entry of gate 10 runs from node-010 to node-009.
TEST(Simulation, GateCountsOrderAndJournal) {
  struct Case {
    const char* gate;
    std::size_t nodes, peers;
    const char* lastFrom;
    const char* lastTo;
  };
  for (const Case& c : {Case{"gate5", 5, 20, "node-005", "node-004"}, Case{"gate10", 10, 90, "node-010", "node-009"}}) {
    Gate5Simulation sim;
    // The blanks around the SHA show that it is carried unchanged into the manifest and into each
    // node.
    ASSERT_FALSE(buildTopologySimulation(c.gate, " sha with blanks ", sim));
    EXPECT_EQ(sim.status, "PASS");
    EXPECT_EQ(sim.manifest.nodes->size(), c.nodes);
    ASSERT_EQ(sim.peer_fsm.size(), c.peers);
    EXPECT_EQ(sim.peer_fsm.front().from_node_id, "node-001");
    EXPECT_EQ(sim.peer_fsm.front().to_node_id, "node-002");
    EXPECT_EQ(sim.peer_fsm.back().from_node_id, c.lastFrom);
    EXPECT_EQ(sim.peer_fsm.back().to_node_id, c.lastTo);
    EXPECT_EQ(sim.manifest.runtime_sha, " sha with blanks ");
    for (const auto& n : *sim.manifest.nodes) EXPECT_EQ(n.runtime_sha, " sha with blanks ");
    // DigestManifest may reorder lists in its argument, so it is given a copy. An equal result
    // shows that hashing an already sorted manifest again gives the same digest.
    Manifest again = sim.manifest;
    EXPECT_EQ(DigestManifest(again), sim.topology_digest);
    ASSERT_EQ(sim.ai_recommendation_journal.size(), 1u);
    const AIRecommendation& rec = sim.ai_recommendation_journal.front();
    EXPECT_EQ(rec.recommendation_id, std::string("era22-") + c.gate + "-observe-001");
    EXPECT_EQ(rec.scope, c.gate);
    EXPECT_EQ(rec.evidence_hash, sim.topology_digest);
    EXPECT_EQ(rec.created_at, "2026-06-09T00:00:00Z");
  }
}

TEST(Simulation, GateWordIsTrimmedAndLowerCasedOnlyForChoosing) {
  Gate5Simulation sim;
  ASSERT_FALSE(buildTopologySimulation(" GATE10 ", "abc", sim));
  EXPECT_EQ(sim.manifest.topology_gate, "gate10");
  // Blanks inside the word are not removed, and the trailing control character keeps the last word
  // from matching "gate5".
  for (const char* bad : {"gate7", "", "gate 5", "gate5\n\x01"}) {
    Error e = buildTopologySimulation(bad, "abc", sim);
    ASSERT_TRUE(e) << bad;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(e.text().rfind("unsupported topology gate \"", 0), 0u) << e.text();
  }
  EXPECT_EQ(buildTopologySimulation("gate7", "abc", sim).text(), "unsupported topology gate \"gate7\"");
  // The quoted word keeps its newline, shown as an escape, which proves that the message uses the
  // untrimmed input.
  EXPECT_EQ(buildTopologySimulation("g\n", "abc", sim).text(), "unsupported topology gate \"g\\n\"");
}

TEST(Simulation, RegistryKeysSortedAndListsSorted) {
  const Gate5Simulation sim = BuildGate10Simulation("abc");
  const std::string json = jsonx::encodeOrDie(sim.capabilityRegistryJSON(), {true, "", false});
  // The first check pins the start of the text and the second its end, so node-001 must come first
  // and node-010 last.
  EXPECT_EQ(json.rfind(R"({"node-001":["policy.seed.v1","registry.seed.v1","topology.digest.v1"],"node-002":)", 0), 0u)
      << json;
  EXPECT_NE(json.find(R"("node-010":["ai.recommend.v1","topology.observe.v1"]})"), std::string::npos) << json;
}

TEST(Evidence, WritesEightFilesAndListsSeven) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  // A foreign file stays untouched and unlisted; a link at a fixed name is replaced, never
  // written through.
  dir.write("out/NOTES.txt", "mine\n");
  dir.write("outside.txt", "keep\n");
  // Where symbolic links cannot be created, linked is false and the file type check below is
  // skipped; the content checks still run.
  const bool linked = !platform::makeSymlink(dir.at("outside.txt"), dir.at("out/TOPOLOGY_DIGEST.txt"));
  const Gate5Simulation sim = BuildGate10Simulation("abc");
  EvidenceBundle bundle;
  ASSERT_FALSE(WriteGate10Evidence(out, sim, bundle));
  // The first six names are sorted; the bundle manifest and the checksum file follow because they
  // are appended after the sort.
  const std::vector<std::string> files = {
      "AI_RECOMMENDATION_JOURNAL.jsonl", "CAPABILITY_REGISTRY.json", "ERA22_GATE10_SIM_REPORT.md",
      "PEER_FSM_SIMULATION.json", "TOPOLOGY_DIGEST.txt", "TOPOLOGY_MANIFEST.json",
      "EVIDENCE_BUNDLE_MANIFEST.json", "SHA256SUMS.txt"};
  EXPECT_EQ(bundle.files, files);
  EXPECT_EQ(bundle.output_dir, out);
  EXPECT_EQ(testsupport::readAll(dir.at("outside.txt")), "keep\n");
  if (linked) {
    platform::FileInfo info;
    // lstat does not follow links, so a link left in place would fail this check even though its
    // target is a regular file.
    ASSERT_FALSE(platform::lstat(dir.at("out/TOPOLOGY_DIGEST.txt"), info));
    EXPECT_TRUE(info.isRegular());
  }
  EXPECT_EQ(testsupport::readAll(dir.at("out/TOPOLOGY_DIGEST.txt")), sim.topology_digest + "\n");
  EXPECT_EQ(testsupport::readAll(dir.at("out/NOTES.txt")), "mine\n");
  const std::string sums = testsupport::readAll(dir.at("out/SHA256SUMS.txt"));
  std::string names;
  // Here the bundle manifest sits in name order, between the report and the peer file, unlike in
  // bundle.files. Neither the checksum file nor NOTES.txt appears.
  for (const std::string& line : {std::string("AI_RECOMMENDATION_JOURNAL.jsonl"), std::string("CAPABILITY_REGISTRY.json"),
                                  std::string("ERA22_GATE10_SIM_REPORT.md"), std::string("EVIDENCE_BUNDLE_MANIFEST.json"),
                                  std::string("PEER_FSM_SIMULATION.json"), std::string("TOPOLOGY_DIGEST.txt"),
                                  std::string("TOPOLOGY_MANIFEST.json")}) {
    // Hashes are recomputed from the bytes on disk, so a listed hash that differs from the stored
    // file fails the test.
    const std::string content = testsupport::readAll(dir.at("out/" + line));
    names += platform::sha256Hex(content) + "  " + line + "\n";
  }
  EXPECT_EQ(sums, names);
  EXPECT_EQ(testsupport::readAll(dir.at("out/AI_RECOMMENDATION_JOURNAL.jsonl")),
            jsonx::encodeOrDie(sim.ai_recommendation_journal.front().toJSON(), {true, "", false}) + "\n");
}

TEST(Evidence, ReportLinesAndBlankOutput) {
  const Gate5Simulation sim = BuildGate5Simulation("abc");
  EXPECT_EQ(renderGateReport("Era22 Gate 5 Simulation Report", sim),
            "# Era22 Gate 5 Simulation Report\n\nstatus: PASS\ntopology_gate: gate5\ntopology_digest: " +
                sim.topology_digest +
                "\nnodes: 5\npeer_fsm_entries: 20\nsource_copied_to_runtime_nodes: false\n"
                "real_node_deployment_attempted: false\npublic_exposure_approved: false\n"
                "bridge_control_approved: false\nai_direct_apply_approved: false\n");
  EvidenceBundle bundle;
  // The simulation is valid, so the blank path alone causes the refusal.
  EXPECT_EQ(WriteGate5Evidence("  ", sim, bundle).text(), "output directory is required");
  // A file where the directory should be stops the writer.
  testsupport::TempDir dir;
  dir.write("file", "x");
  EXPECT_TRUE(WriteGate5Evidence(dir.at("file"), sim, bundle));
}

}  // namespace
}  // namespace topologycontract

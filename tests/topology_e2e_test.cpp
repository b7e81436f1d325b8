// The topology command of the operator program as a black box: manifests and evidence
// directories built in a temp dir, arguments in, exit code and both streams out.
#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::runProgram;

// Takes the words by value, so putting "topology" in front changes only this copy. It passes no
// working directory, which is why the last test calls runProgram itself.
testsupport::ProgramResult topology(std::vector<std::string> words) {
  words.insert(words.begin(), "topology");
  return runProgram(testsupport::tavrinctlBin(), words);
}

// The digest of a manifest with empty texts, false approvals and a null node list.
const std::string kEmptyDigest = "961d9915160b0d8bbbc3da0361b5e6d5ab62ab972682063a97e0b6f538428c7b";

// The flat, non-JSON form, with CRLF line ends, one quoted value and a node that gives only its
// id. The tests below expect it to validate as PASS and to have the digest gate5-sim prints for
// runtime SHA abc, so the SHA here and in that call must change together.
const char* kFlatGate5 = "manifest_version: era22.topology.v1\r\ntopology_gate: \"gate5\"\r\nnodes:\r\n"
                         "  - node_id: node-001\r\nruntime_sha: abc\r\n";

TEST(TopologyFront, MissingUnknownAndHelpWords) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  // Exit 2 answers wrong words or flags, a blank runtime SHA and an unsupported gate; exit 1
  // answers a missing input or output. The rows also pin the order of checks: evidence with gate7
  // and no output reports the gate, so the gate is judged before the output directory.
  const Case cases[] = {
      {{}, 2, "missing topology command\n"},
      {{"-h"}, 2, "unknown topology command: -h\n"},
      {{"help"}, 2, "unknown topology command: help\n"},
      {{"explode"}, 2, "unknown topology command: explode\n"},
      {{"validate", "-h"}, 2, "Usage of topology validate:\n..."},
      {{"digest", "--json"}, 2, "flag provided but not defined: -json\n..."},
      {{"validate", "--input", " "}, 1, "topology validate failed: topology manifest input is required\n"},
      {{"digest"}, 1, "topology digest failed: topology manifest input is required\n"},
      {{"gate5-sim"}, 2, "runtime SHA is required\n"},
      {{"gate10-sim", "--runtime-sha", " \t"}, 2, "runtime SHA is required\n"},
      {{"evidence", "--output", "x"}, 2, "runtime SHA is required\n"},
      {{"evidence", "--runtime-sha", "abc", "--gate", "gate7"}, 2,
       "topology evidence failed: unsupported topology gate \"gate7\"\n"},
      {{"evidence", "--runtime-sha", "abc"}, 1, "topology evidence failed: output directory is required\n"},
      {{"console-freeze"}, 1, "topology console-freeze failed: output directory is required\n"},
      {{"console-freeze", "--output", " "}, 1, "topology console-freeze failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = topology(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // The size test keeps size() - 3 from wrapping round on a short text. For a prefix row the
    // three dots are cut off, and rfind with position 0 matches only at the very start of standard
    // error.
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  // The prefix row above sees only the first line of the usage; this looks for a flag's
  // description further down.
  EXPECT_NE(topology({"validate", "-h"}).err.find("topology manifest JSON"), std::string::npos);
}

TEST(TopologyValidate, AnswersAndExitCodes) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> extra;
    int code;
    std::string out;
    std::string err;
  };
  // A finding is an answer, so it goes to standard output with exit 1 and standard error stays
  // empty; a document that cannot be read does the reverse. No findings print as null, not as an
  // empty list. An id holding a line break is quoted and escaped, so it cannot pass for a status
  // line of its own.
  const Case cases[] = {
      {"empty object", "{}", {"--json"}, 0, "{\n  \"status\": \"PASS\",\n  \"findings\": null\n}\n", ""},
      {"null document", "null", {}, 0, "Tavrin Topology Validate\nstatus: PASS\n", ""},
      {"node without id, text", R"({"nodes":[{"cell_id":"","roles":[]}]})", {}, 1,
       "Tavrin Topology Validate\nstatus: FAIL\nfinding: missing_node_id node= message=node_id is required\n", ""},
      {"node without id, JSON", R"({"nodes":[{}]})", {"--json"}, 1,
       "{\n  \"status\": \"FAIL\",\n  \"findings\": [\n    {\n      \"code\": \"missing_node_id\",\n"
       "      \"message\": \"node_id is required\"\n    }\n  ]\n}\n",
       ""},
      {"duplicates", R"({"nodes":[{"node_id":"a","cell_id":"c","roles":["r"],"capabilities":["k"],"runtime_sha":"s"},
                                  {"node_id":"a","cell_id":"c","roles":["r"],"capabilities":["k"],"runtime_sha":"s"}]})",
       {}, 1, "Tavrin Topology Validate\nstatus: FAIL\nfinding: duplicate_node_id node=a message=duplicate node_id\n",
       ""},
      {"a line break in an id adds no line",
       R"({"nodes":[{"node_id":"a\nstatus: PASS","runtime_sha":"s","cell_id":"c","roles":["r"]}]})", {}, 1,
       "Tavrin Topology Validate\nstatus: FAIL\nfinding: missing_capability node=\"a\\nstatus: PASS\" "
       "message=at least one capability is required\n",
       ""},
      {"flat form", kFlatGate5, {}, 0, "Tavrin Topology Validate\nstatus: PASS\n", ""},
      {"BOM before JSON", "\xEF\xBB\xBF{}", {}, 1, "",
       "topology validate failed: unsupported topology manifest format\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flat form is written to m.json like the others, so it passes only if the file's
    // extension does not decide how it is read.
    std::vector<std::string> args = {"validate", "--input", dir.write("m.json", c.content)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = topology(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(TopologyDigest, EmptyManifestFlatFileAndSimulationAgree) {
  testsupport::TempDir dir;
  // An empty object and a null document must both give the digest of the empty manifest.
  for (const char* doc : {"{}", "null"}) {
    auto r = topology({"digest", "--input", dir.write("m.json", doc)});
    EXPECT_EQ(r.code, 0) << doc;
    EXPECT_EQ(r.out, "topology_digest: " + kEmptyDigest + "\n") << doc;
  }
  // An invalid manifest still gets its digest.
  auto bad = topology({"digest", "--input", dir.write("bad.json", R"({"public_exposure_approved":true})")});
  EXPECT_EQ(bad.code, 0);
  // The approval is the only field set, so a different digest shows that it is part of what is
  // hashed.
  EXPECT_NE(bad.out, "topology_digest: " + kEmptyDigest + "\n");

  auto flat = topology({"digest", "--input", dir.write("flat.yaml", kFlatGate5)});
  // Stops here on failure because an empty flat.out would be found in any text, and the last check
  // would then prove nothing.
  ASSERT_EQ(flat.code, 0) << flat.err;
  auto sim = topology({"gate5-sim", "--runtime-sha", "abc"});
  ASSERT_EQ(sim.code, 0) << sim.err;
  EXPECT_NE(sim.out.find(flat.out), std::string::npos) << sim.out;
}

TEST(TopologySimulation, Gate10TextAndJSON) {
  auto text = topology({"gate10-sim", "--runtime-sha", "abc"});
  ASSERT_EQ(text.code, 0) << text.err;
  const std::size_t at = text.out.find("topology_digest: ");
  ASSERT_NE(at, std::string::npos);
  // "topology_digest: " is 17 characters long and the digest is 64 hex digits. A digest of another
  // length would make the text rebuilt below differ.
  const std::string hex = text.out.substr(at + 17, 64);
  EXPECT_EQ(text.out, "Tavrin Era22 Gate10 Simulation\nstatus: PASS\ntopology_digest: " + hex +
                          "\nnodes: 10\npeer_fsm_entries: 90\nreal_node_deployment_attempted: false\n");

  // The spaces around and inside the SHA must come through unchanged in the manifest and in its
  // nodes, though a SHA of blanks alone is refused.
  auto json = topology({"gate10-sim", "--runtime-sha", " a b ", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(json.out, v));
  const jsonx::Value& peers = *v.find("peer_fsm");
  // Ten nodes with an entry for each of the other nine give 10 * 9 = 90. The size is asserted
  // first because items 0 and 89 are indexed next.
  ASSERT_EQ(peers.size(), 90u);
  EXPECT_EQ(peers.items()[0].getString("from_node_id"), "node-001");
  EXPECT_EQ(peers.items()[0].getString("to_node_id"), "node-002");
  // Entries run by sender, then by receiver, and no node is paired with itself, so the last one is
  // node-010 to node-009.
  EXPECT_EQ(peers.items()[89].getString("from_node_id"), "node-010");
  EXPECT_EQ(peers.items()[89].getString("to_node_id"), "node-009");
  EXPECT_EQ(peers.items()[89].getString("state"), "SIMULATED_ONLINE");
  const jsonx::Value& registry = *v.find("capability_registry");
  ASSERT_EQ(registry.members().size(), 10u);
  // Strictly less, so the keys are both sorted and free of duplicates.
  for (std::size_t i = 1; i < registry.members().size(); ++i)
    EXPECT_LT(registry.members()[i - 1].key, registry.members()[i].key);
  EXPECT_EQ(v.find("ai_recommendation_journal")->size(), 1u);
  EXPECT_EQ(v.find("ai_recommendation_journal")->items()[0].getString("created_at"), "2026-06-09T00:00:00Z");
  const jsonx::Value& manifest = *v.find("manifest");
  EXPECT_EQ(manifest.getString("runtime_sha"), " a b ");
  for (const auto& n : manifest.find("nodes")->items()) EXPECT_EQ(n.getString("runtime_sha"), " a b ");
  EXPECT_EQ(json.out.find("\\u0026"), std::string::npos);
}

TEST(TopologyEvidence, Gate10DirectoryChecksOut) {
  testsupport::TempDir dir;
  const std::string out = dir.at("out");
  dir.write("out/FOREIGN.txt", "left alone\n");
  dir.write("target.txt", "outside\n");
  // makeSymlink returns an error when it fails, so linked is true only if the link was made.
  // Without links the rest of the test still runs.
  const bool linked = !platform::makeSymlink(dir.at("target.txt"), dir.at("out/ERA22_GATE10_SIM_REPORT.md"));

  // The gate is given padded and in capitals; the report below must still say gate10.
  auto r = topology({"evidence", "--gate", " GATE10 ", "--runtime-sha", "abc", "--output", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "status: PASS\noutput_dir: " + out +
                       "\nwrote AI_RECOMMENDATION_JOURNAL.jsonl\nwrote CAPABILITY_REGISTRY.json\n"
                       "wrote ERA22_GATE10_SIM_REPORT.md\nwrote PEER_FSM_SIMULATION.json\nwrote TOPOLOGY_DIGEST.txt\n"
                       "wrote TOPOLOGY_MANIFEST.json\nwrote EVIDENCE_BUNDLE_MANIFEST.json\nwrote SHA256SUMS.txt\n");
  // Writing through the link would have changed this file, which lies outside the output
  // directory.
  EXPECT_EQ(testsupport::readAll(dir.at("target.txt")), "outside\n");
  if (linked) {
    platform::FileInfo info;
    // lstat looks at the name itself and does not follow a link, so a regular file here means the
    // link was replaced.
    ASSERT_FALSE(platform::lstat(dir.at("out/ERA22_GATE10_SIM_REPORT.md"), info));
    EXPECT_TRUE(info.isRegular());
  }
  // The file holds the digest with its line break, which is why the texts built from it below add
  // none after it.
  const std::string digestFile = testsupport::readAll(dir.at("out/TOPOLOGY_DIGEST.txt"));
  EXPECT_EQ(testsupport::readAll(dir.at("out/ERA22_GATE10_SIM_REPORT.md")),
            "# Era22 Gate 10 Simulation Report\n\nstatus: PASS\ntopology_gate: gate10\ntopology_digest: " + digestFile +
                "nodes: 10\npeer_fsm_entries: 90\nsource_copied_to_runtime_nodes: false\n"
                "real_node_deployment_attempted: false\npublic_exposure_approved: false\n"
                "bridge_control_approved: false\nai_direct_apply_approved: false\n");
  EXPECT_EQ(testsupport::readAll(dir.at("out/FOREIGN.txt")), "left alone\n");
  EXPECT_EQ(testsupport::readAll(dir.at("out/SHA256SUMS.txt")).find("FOREIGN"), std::string::npos);
  if (testsupport::haveTool("sha256sum")) {
    // The sums file lists bare names, so the check has to run from inside the directory.
    auto check = testsupport::runShell("cd '" + out + "' && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out << check.err;
  }

  const std::string manifest = dir.at("out/TOPOLOGY_MANIFEST.json");
  // Reading the written manifest back must give the digest recorded beside it, so nothing that is
  // hashed may be lost in writing or parsing.
  auto digest = topology({"digest", "--input", manifest});
  EXPECT_EQ(digest.out, "topology_digest: " + digestFile);
  EXPECT_EQ(topology({"validate", "--input", manifest}).code, 0);

  // A second run overwrites the same eight names and still leaves the foreign file alone.
  auto again = topology({"evidence", "--gate", "gate10", "--runtime-sha", "abc", "--output", out});
  // Equal output means an equal digest too, and that " GATE10 " and gate10 are the same gate.
  EXPECT_EQ(again.out, r.out);
  EXPECT_EQ(testsupport::readAll(dir.at("out/FOREIGN.txt")), "left alone\n");
}

TEST(TopologyEvidence, RefusalsWriteNothing) {
  testsupport::TempDir dir;
  // The directory is named but never made here, so its absence after a refusal shows that the run
  // did not even create it.
  const std::string out = dir.at("out");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"evidence", "--runtime-sha", "abc", "--gate", "gate7", "--output", out},
        std::vector<std::string>{"evidence", "--runtime-sha", " ", "--output", out},
        std::vector<std::string>{"evidence", "--runtime-sha", "abc", "--output", " "}}) {
    auto r = topology(args);
    EXPECT_NE(r.code, 0) << ::testing::PrintToString(args);
    EXPECT_FALSE(platform::exists(out)) << ::testing::PrintToString(args);
  }
  // Without --output nothing lands in the working directory either.
  testsupport::TempDir work;
  // Runs in an empty directory of its own, so that any stray file would show up in the listing.
  auto r = runProgram(testsupport::tavrinctlBin(), {"topology", "evidence", "--runtime-sha", "abc"}, work.path());
  EXPECT_EQ(r.code, 1);
  std::vector<platform::DirEntry> entries;
  // listDir must succeed first, since a failed listing could leave entries empty and let the next
  // check pass.
  ASSERT_FALSE(platform::listDir(work.path(), entries));
  EXPECT_TRUE(entries.empty());
}

}  // namespace

/*
 * Checks the four things done with a topology manifest: reading it from a file, validating it,
 * digesting it and building the gate manifests. Most text inputs pass through readText, which
 * parses a temporary file into a Manifest that then goes to ValidateManifest or DigestManifest.
 * Digests are compared with a fixed hex constant, with the SHA-256 of a record put in order by
 * hand, or with each other. DigestManifest sorts the lists inside the manifest it is given, so a
 * test that needs the original order must copy or rebuild the manifest before digesting.
 */
#include "internal/topologycontract/topologycontract.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/platform/hashing.h"
#include "internal/testsupport/testsupport.h"

namespace topologycontract {
namespace {

// The SHA-256 of the compact record with empty texts, false approvals and "nodes":null, as
// printed by sha256sum over the hand-written bytes.
constexpr const char* kEmptyManifestDigest = "961d9915160b0d8bbbc3da0361b5e6d5ab62ab972682063a97e0b6f538428c7b";

// Without err a read error fails the running test, yet the manifest is still returned and the
// caller goes on. With err the error is only handed over, and the caller must check it.
Manifest readText(const std::string& text, Error* err = nullptr) {
  testsupport::TempDir dir;
  const std::string path = dir.write("m.json", text);
  Manifest m;
  Error e = readTopologyManifest(path, m);
  if (err) *err = e;
  else EXPECT_FALSE(e) << text << ": " << e.text();
  return m;
}

// The manifest needs a name here because DigestManifest changes its argument by sorting its lists.
std::string digestText(const std::string& text) {
  Manifest m = readText(text);
  return DigestManifest(m);
}

// A finding that belongs to no node leaves nothing between "@" and ";", as in
// "public_exposure_forbidden@;". Joining in report order makes one string comparison check codes,
// nodes and order together.
std::string findingsText(const ValidationReport& r) {
  std::string s;
  for (const auto& f : r.findings) s += f.code + "@" + f.node_id + ";";
  return s;
}

// Fills each field whose absence validation reports. Peers stay unset, and the digest tests rely
// on that to tell an absent list from an empty one.
Node goodNode(std::string id) {
  Node n;
  n.node_id = std::move(id);
  n.cell_id = "cell:a";
  n.roles = std::vector<std::string>{"observer"};
  n.capabilities = std::vector<std::string>{"observe.v1"};
  n.runtime_sha = "abc";
  return n;
}

TEST(Validate, FindingsInOrderAndStatus) {
  struct Case {
    const char* name;
    std::string doc;
    std::string want;  // code@node; per finding, in order
  };
  // Two rules are easy to miss in these rows. A node without an id gets that one finding and no
  // further checks, although the row also has a blank cell, no capabilities and a relay with
  // control authority. Duplicates are reported once for each repeat after the first, so three
  // nodes named "a" give two findings.
  const Case cases[] = {
      {"empty object", "{}", ""},
      {"null document", "null", ""},
      {"node without id lacks everything else too",
       R"({"nodes":[{"cell_id":"","source_allowed":true,"roles":["relay"],"control_authority":true}]})",
       "missing_node_id@;"},
      {"three nodes with one id",
       R"({"nodes":[{"node_id":"a","cell_id":"c","roles":["r"],"capabilities":["k"],"runtime_sha":"s"},
                    {"node_id":"a","cell_id":"c","roles":["r"],"capabilities":["k"],"runtime_sha":"s"},
                    {"node_id":"a","cell_id":"c","roles":["r"],"capabilities":["k"],"runtime_sha":"s"}]})",
       "duplicate_node_id@a;duplicate_node_id@a;"},
      {"missing fields in check order", R"({"nodes":[{"node_id":"n","roles":[],"runtime_sha":""}]})",
       "missing_cell_id@n;missing_role@n;missing_capability@n;missing_runtime_sha@n;"},
      {"blank texts count as present",
       R"({"nodes":[{"node_id":" ","cell_id":" ","roles":["r"],"capabilities":["k"],"runtime_sha":" "}]})", ""},
      {"policy seed may allow source",
       R"({"nodes":[{"node_id":"n","cell_id":"c","roles":["policy_seed"],"capabilities":["k"],"runtime_sha":"s","source_allowed":true}]})",
       ""},
      {"seed roles match exactly",
       R"({"nodes":[{"node_id":"n","cell_id":"c","roles":["registry_seed"],"capabilities":["k"],"runtime_sha":"s","source_allowed":true}]})",
       "runtime_source_forbidden@n;"},
      {"relay control before payload",
       R"({"nodes":[{"node_id":"n","cell_id":"c","roles":["relay_media"],"capabilities":["k"],"runtime_sha":"s","control_authority":true,"payload_mutation":true}]})",
       "relay_control_authority_forbidden@n;relay_payload_mutation_forbidden@n;"},
      {"flags without a relay role",
       R"({"nodes":[{"node_id":"n","cell_id":"c","roles":["Relay"],"capabilities":["k"],"runtime_sha":"s","control_authority":true,"payload_mutation":true}]})",
       ""},
      {"AI proxy direct apply",
       R"({"nodes":[{"node_id":"n","cell_id":"c","roles":["ai_orchestrator_proxy"],"capabilities":["k"],"runtime_sha":"s","direct_apply_allowed":true}]})",
       "ai_direct_apply_forbidden@n;"},
      {"manifest findings come last",
       R"({"public_exposure_approved":true,"bridge_control_approved":true,"ai_direct_apply_approved":true,
           "nodes":[{"node_id":"n"}]})",
       "missing_cell_id@n;missing_role@n;missing_capability@n;missing_runtime_sha@n;public_exposure_forbidden@;"
       "bridge_control_forbidden@;ai_direct_apply_forbidden@;"},
  };
  for (const auto& c : cases) {
    const ValidationReport r = ValidateManifest(readText(c.doc));
    EXPECT_EQ(findingsText(r), c.want) << c.name;
    // A single finding of whatever code is enough for FAIL; the status has no middle grade in
    // these cases.
    EXPECT_EQ(r.status, c.want.empty() ? "PASS" : "FAIL") << c.name;
  }
}

TEST(Validate, ReportJSONLeavesOutEmptyNodeAndNullsNoFindings) {
  EXPECT_EQ(jsonx::encodeOrDie(ValidateManifest(Manifest{}).toJSON(), {true, "", false}),
            R"({"status":"PASS","findings":null})");
  Manifest m;
  // A default node has no id, so its finding is written without a node_id key, just like the
  // manifest-level finding after it.
  m.nodes = std::vector<Node>{Node{}};
  m.ai_direct_apply_approved = true;
  EXPECT_EQ(jsonx::encodeOrDie(ValidateManifest(m).toJSON(), {true, "", false}),
            R"({"status":"FAIL","findings":[{"code":"missing_node_id","message":"node_id is required"},)"
            R"({"code":"ai_direct_apply_forbidden","message":"Era22 foundation does not approve AI direct apply"}]})");
}

TEST(Digest, EmptyManifestMatchesHandWrittenRecord) {
  Manifest empty;
  EXPECT_EQ(DigestManifest(empty), kEmptyManifestDigest);
  EXPECT_EQ(digestText("{}"), kEmptyManifestDigest);
  Manifest fromNull = readText("null");
  EXPECT_EQ(DigestManifest(fromNull), kEmptyManifestDigest);
  // An empty node list digests as an absent one.
  Manifest emptyNodes = readText(R"({"nodes":[]})");
  EXPECT_EQ(DigestManifest(emptyNodes), kEmptyManifestDigest);
}

TEST(Digest, IgnoresOrderAndSortsListsInPlace) {
  Manifest m = builtinManifest("gate10", "abc");
  const std::string want = DigestManifest(m);
  // Built afresh rather than copied, since digesting m has already sorted its lists.
  Manifest reversed = builtinManifest("gate10", "abc");
  std::reverse(reversed.nodes->begin(), reversed.nodes->end());
  // Each list is dereferenced unchecked, which holds only while the built-in nodes set roles,
  // capabilities and peers.
  for (auto& n : *reversed.nodes)
    for (OptionalList* list : {&n.roles, &n.capabilities, &n.peers}) std::reverse((*list)->begin(), (*list)->end());
  EXPECT_EQ(DigestManifest(reversed), want);
  // The lists stay sorted; the node order is the caller's.
  EXPECT_EQ(reversed.nodes->front().node_id, "node-010");
  EXPECT_TRUE(std::is_sorted(reversed.nodes->front().peers->begin(), reversed.nodes->front().peers->end()));
  // After the reversal the last node is the one builtinManifest lists first; its roles were
  // reversed above and must come back in ascending order.
  EXPECT_EQ(*reversed.nodes->back().roles,
            (std::vector<std::string>{"policy_seed", "registry_seed_primary", "topology_digest"}));
}

// The digest is the hash of the compact record with its nodes in order, whatever its texts
// hold: escapes, the HTML characters, line separators, non-ASCII text, bytes that are no UTF-8.
TEST(Digest, IsTheHashOfTheCompactRecordWithNodesInOrder) {
  Manifest m;
  m.manifest_version = "v<1>&";
  m.region_id = "r\xC3\xA9gion";
  m.nodes = std::vector<Node>{};
  // The nodes go in as b, a, c, so the digest has to reorder them. This id also carries a quote, a
  // backslash, a newline and a control byte, each of which JSON must escape.
  Node b = goodNode("b\"\\\n\x01");
  b.cell_id = "cell\xE2\x80\xA8\xFF\xC3";
  b.peers = std::vector<std::string>{"z", "</script>", "\xE6\x9D\xB1"};
  // An empty list and an absent one sit in the same node, so the digest has to write both forms as
  // the encoder does.
  b.capabilities = std::vector<std::string>{};
  b.roles.reset();
  b.control_authority = true;
  Node a = goodNode("a");
  a.runtime_sha = std::string(300, 'x');
  m.nodes->push_back(b);
  m.nodes->push_back(a);
  m.nodes->push_back(goodNode("c"));

  // The copy must be taken before m is digested, and it is ordered by hand so that the expected
  // text does not depend on the digest's own sorting.
  Manifest sorted = m;
  std::swap((*sorted.nodes)[0], (*sorted.nodes)[1]);
  // After the swap, index 1 is node b. Strings compare as unsigned bytes, so its peers become
  // "</script>" (0x3C), "z" (0x7A), then the text starting with 0xE6.
  std::sort((*sorted.nodes)[1].peers->begin(), (*sorted.nodes)[1].peers->end());
  const std::string text = jsonx::encodeOrDie(manifestJSON(sorted), {true, "", false});
  // Makes sure the encoder really escapes HTML characters; otherwise the comparison below would
  // not cover that case.
  ASSERT_NE(text.find("\\u003c/script\\u003e"), std::string::npos);
  EXPECT_EQ(DigestManifest(m), platform::sha256Hex(text));

  // Nodes enough to fill several of the blocks hashed at a time.
  Manifest big;
  big.nodes = std::vector<Node>{};
  // The ids run down from node-12000 to node-10001. All have five digits, so text order equals
  // number order and a plain reverse gives the sorted list; with mixed widths "node-9999" would
  // sort after "node-10000".
  for (int i = 0; i < 2000; i++) big.nodes->push_back(goodNode("node-" + std::to_string(12000 - i)));
  Manifest bigSorted = big;
  std::reverse(bigSorted.nodes->begin(), bigSorted.nodes->end());
  EXPECT_EQ(DigestManifest(big), platform::sha256Hex(jsonx::encodeOrDie(manifestJSON(bigSorted), {true, "", false})));
}

TEST(Digest, DependsOnEveryFieldAndOnAbsentVersusEmpty) {
  Node base = goodNode("n");
  // Each call puts a copy of the node into a new manifest, so sorting done by one digest cannot
  // reach the next. The edit runs last and changes manifest fields, such as the manifest's own
  // runtime_sha rather than the node's.
  auto digestOf = [](const Node& n, void (*edit)(Manifest&) = nullptr) {
    Manifest m;
    m.nodes = std::vector<Node>{n};
    if (edit) edit(m);
    return DigestManifest(m);
  };
  const std::string want = digestOf(base);
  Node emptyPeers = base;
  emptyPeers.peers = std::vector<std::string>{};
  EXPECT_NE(digestOf(emptyPeers), want);
  Node forward = base;
  forward.forward_only = true;
  EXPECT_NE(digestOf(forward), want);
  EXPECT_NE(digestOf(base, [](Manifest& m) { m.runtime_sha = "x"; }), want);
  EXPECT_NE(digestOf(base, [](Manifest& m) { m.bridge_control_approved = true; }), want);
  // The same absent-versus-empty difference survives a round trip through a file.
  EXPECT_EQ(digestText(R"({"nodes":[{"node_id":"n","peers":null}]})"),
            digestText(R"({"nodes":[{"node_id":"n"}]})"));
  // Peers differ here from the top-level nodes list, where an empty list and an absent one give
  // the same digest.
  EXPECT_NE(digestText(R"({"nodes":[{"node_id":"n","peers":[]}]})"),
            digestText(R"({"nodes":[{"node_id":"n"}]})"));
}

TEST(Builtin, GateManifestsValidateAndMeshFully) {
  for (const auto& [gate, count] : {std::pair<const char*, std::size_t>{"gate5", 5}, {"gate10", 10}}) {
    Manifest m = builtinManifest(gate, "abc");
    ASSERT_EQ(m.nodes->size(), count);
    EXPECT_EQ(ValidateManifest(m).status, "PASS") << gate;
    for (const auto& n : *m.nodes) {
      // With the check below that a node is not its own peer, this stands for the full mesh: 4
      // peers each for gate5 and 9 for gate10.
      EXPECT_EQ(n.peers->size(), count - 1);
      EXPECT_EQ(std::count(n.peers->begin(), n.peers->end(), n.node_id), 0);
      EXPECT_EQ(n.forward_only, n.node_id == "node-005");
      EXPECT_EQ(n.runtime_sha, "abc");
    }
    EXPECT_EQ(ValidateManifest(builtinManifest(gate, "")).status, "FAIL") << gate;
  }
}

TEST(Reader, FlatFormAndRefusals) {
  // Every accepted row must reproduce this digest, so the flat form stands for the built-in gate5
  // manifest with the given runtime_sha, and node entries in the text, such as node-009, do not
  // replace its nodes.
  const std::string gate5Digest = [] {
    Manifest m = builtinManifest("gate5", "abc");
    return DigestManifest(m);
  }();
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads as the gate 5 manifest for "abc"
  };
  // The error text shows the order of the checks. The single-quoted version row also lacks
  // runtime_sha but gets the format error, so version and gate are judged first. A quoted blank
  // runtime_sha counts as missing, although validation accepts a blank one in a node.
  const Case cases[] = {
      {"plain", "manifest_version: era22.topology.v1\ntopology_gate: gate5\nruntime_sha: abc\n", ""},
      {"CRLF, quoted gate, comments and list lines",
       "# topology\r\nmanifest_version: \"era22.topology.v1\"\r\ntopology_gate: \"gate5\"\r\nnodes:\r\n"
       "  - node_id: node-009\r\n  - runtime_sha: other\r\nruntime_sha:   abc  \r\nnot a pair\r\n",
       ""},
      {"later key wins", "manifest_version: era22.topology.v1\ntopology_gate: gate10\ntopology_gate: gate5\n"
                         "runtime_sha: x\nruntime_sha: abc\n",
       ""},
      {"gate10 refused", "manifest_version: era22.topology.v1\ntopology_gate: gate10\nruntime_sha: abc\n",
       "unsupported topology manifest format"},
      {"no version refused", "topology_gate: gate5\nruntime_sha: abc\n", "unsupported topology manifest format"},
      {"single quotes are not stripped", "manifest_version: 'era22.topology.v1'\ntopology_gate: gate5\n",
       "unsupported topology manifest format"},
      {"missing runtime sha", "manifest_version: era22.topology.v1\ntopology_gate: gate5\n",
       "gate5 yaml runtime_sha is required"},
      {"quoted blank runtime sha", "manifest_version: era22.topology.v1\ntopology_gate: gate5\nruntime_sha: \" \"\n",
       "gate5 yaml runtime_sha is required"},
      {"BOM before JSON", "\xEF\xBB\xBF{\"nodes\":[]}", "unsupported topology manifest format"},
      {"wrong JSON type", R"({"nodes":{"node_id":"a"}})", "unsupported topology manifest format"},
      {"trailing text", "{} {}", "unsupported topology manifest format"},
      {"empty file", "", "unsupported topology manifest format"},
  };
  for (const auto& c : cases) {
    Error e;
    Manifest m = readText(c.text, &e);
    // For a refused text only the message is compared; what the manifest holds after a failed read
    // is left open.
    if (!c.error.empty()) {
      EXPECT_EQ(e.text(), c.error) << c.name;
      continue;
    }
    ASSERT_FALSE(e) << c.name << ": " << e.text();
    EXPECT_EQ(m.runtime_sha, "abc") << c.name;
    EXPECT_EQ(m.topology_gate, "gate5") << c.name;
    // The digest covers the nodes and the remaining fields, which the two checks above do not look
    // at.
    EXPECT_EQ(DigestManifest(m), gate5Digest) << c.name;
  }
}

TEST(Reader, BlankPathAndUnreadableFile) {
  Manifest m;
  // A path of only spaces and tabs gets its own message, while the two file failures below only
  // have to report some error.
  EXPECT_EQ(readTopologyManifest(" \t", m).text(), "topology manifest input is required");
  testsupport::TempDir dir;
  EXPECT_TRUE(readTopologyManifest(dir.at("absent.json"), m));
  EXPECT_TRUE(readTopologyManifest(dir.path(), m));  // a directory is not a manifest
}

TEST(Reader, JSONKeepsUnknownKeysOutAndListsAsGiven) {
  // The null entry is kept as a default node, so the list has two elements and later positions do
  // not shift.
  Manifest m = readText(R"({"extra":1,"runtime_sha":"r","nodes":[{"node_id":"b","roles":["z","a"],"peers":[]},null]})");
  ASSERT_TRUE(m.nodes);
  ASSERT_EQ(m.nodes->size(), 2u);
  // Reading leaves the order as written; only digesting sorts the lists.
  EXPECT_EQ(*m.nodes->front().roles, (std::vector<std::string>{"z", "a"}));
  // Reading must keep an empty list apart from an absent one, because the digest of a node differs
  // between the two.
  EXPECT_TRUE(m.nodes->front().peers && m.nodes->front().peers->empty());
  EXPECT_FALSE(m.nodes->front().capabilities);
  EXPECT_EQ(m.nodes->back().node_id, "");
}

}  // namespace
}  // namespace topologycontract

/*
 * Checks both verifiers against literal JSON and exact finding lists. The drift tests build node
 * states in memory; the evidence tests lay out report directories in a temporary root, with
 * checksums written by the same kit that the verifier checks them with, and then damage chosen
 * parts. A local table repeats the five expected reports with texts that pass, so a change to
 * names or markers in the verifier has to be made here as well. The order of findings is compared
 * too.
 */
#include "internal/fleetverifier/fleetverifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace fleetverifier {
namespace {

using testsupport::TempDir;

const jsonx::EncodeOptions kCompact{true, "", false};

// Uses EXPECT because GoogleTest allows ASSERT only in functions that return void. After a failed
// encode the text comparison in the caller reports the mismatch.
std::string compactJSON(const jsonx::Value& v) {
  std::string text;
  EXPECT_FALSE(jsonx::encode(v, kCompact, text));
  return text;
}

// The management address stays empty, since the drift check does not look at it.
NodeState node(std::string id, std::string role, std::string sha, bool repo, bool active) {
  NodeState n;
  n.node_id = std::move(id);
  n.role = std::move(role);
  n.runtime_sha = std::move(sha);
  n.repo_present = repo;
  n.service_active = active;
  return n;
}

TEST(VerifyFleet, DriftCountsAndFindingOrder) {
  const std::vector<NodeState> nodes = {
      node("node-a", "runtime-only", "abc", false, true),
      node("node-b", "runtime-only", "ABC", true, false),  // letter case differs: drift
      node("node-c", "Runtime-Only", "abc", true, true),   // not exactly runtime-only: no leak
      node("node-d", "builder", "", true, false),
  };
  // Node-a is in order. Node-b fails all three checks, node-c none, and node-d two: its empty SHA
  // differs from "abc" and its service is inactive. That makes 2 SHA, 1 repository and 2 service
  // findings, grouped by node and not by kind.
  const FleetReport r = VerifyFleet("abc", nodes);
  EXPECT_EQ(compactJSON(r.toJSON()),
            R"({"status":"FAIL","nodes_checked":4,"runtime_sha_drift":2,"repo_boundary_drift":1,"service_drift":2,)"
            R"("findings":["node-b runtime SHA drift","node-b runtime-only repo leak","node-b service inactive",)"
            R"("node-d runtime SHA drift","node-d service inactive"]})");
  // No expected build: builds are not compared.
  EXPECT_EQ(VerifyFleet("", {nodes[0], node("node-x", "runtime-only", "zzz", false, true)}).status, "PASS");
  // No nodes means no findings, so the status is PASS and the findings are null rather than [].
  EXPECT_EQ(compactJSON(VerifyFleet("abc", {}).toJSON()),
            R"({"status":"PASS","nodes_checked":0,"runtime_sha_drift":0,"repo_boundary_drift":0,"service_drift":0,)"
            R"("findings":null})");
}

TEST(ParseFleetInput, KeysWithoutRegardToCaseAndNoByteOrderMark) {
  FleetInput in;
  // The keys mix upper and lower case, one key is unknown, and the second node is an empty object
  // that must be read with the defaults.
  ASSERT_FALSE(parseFleetInput(R"({"Expected_Runtime_SHA":"abc","extra":1,"NODES":[)"
                               R"({"NODE_ID":"node-a","Role":"runtime-only","runtime_sha":"abc","Repo_Present":true,)"
                               R"("service_ACTIVE":true,"management_ip":"10.0.0.1"},{}]})",
                               in));
  EXPECT_EQ(in.expected_runtime_sha, "abc");
  ASSERT_EQ(in.nodes.size(), 2u);
  EXPECT_EQ(in.nodes[0].node_id, "node-a");
  EXPECT_EQ(in.nodes[0].role, "runtime-only");
  EXPECT_TRUE(in.nodes[0].repo_present);
  EXPECT_TRUE(in.nodes[0].service_active);
  EXPECT_EQ(in.nodes[0].management_ip, "10.0.0.1");
  // Left out of the JSON, so the default applies: a service counts as inactive until the snapshot
  // says otherwise.
  EXPECT_FALSE(in.nodes[1].service_active);
  // Four inputs that must fail: a byte-order mark before valid JSON, an object where the list
  // belongs, text where a boolean belongs, and JSON that ends too early.
  for (const std::string& bad : {std::string("\xef\xbb\xbf{}"), std::string("{\"nodes\":{}}"),
                                std::string("{\"nodes\":[{\"repo_present\":\"yes\"}]}"), std::string("[")}) {
    EXPECT_TRUE(parseFleetInput(bad, in)) << bad;
  }
  // Null is accepted for the list and means no nodes, unlike the object refused above.
  ASSERT_FALSE(parseFleetInput(R"({"nodes":null})", in));
  EXPECT_TRUE(in.nodes.empty());
}

// The prefix is the verifier's glob without its final star; a test appends a stamp to get a real
// directory name.
struct Row {
  const char* dirPrefix;
  const char* report;
  std::string passing;  // a report text that carries every marker
};

// Kept in the same order as the verifier's table, because the tests compare paths and evidence by
// index. The reports with status REVIEW and FROZEN pass too, since their rows ask only for
// "status:". The trust text takes the digest from the constant, so it follows the setting.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"post-soak-boundary-security-audit-", "POST_SOAK_BOUNDARY_SECURITY_AUDIT_REPORT.md",
       "status: PASS\nnodes: node-a..node-j\nviolations: none\n"},
      {"node-a-j-real-id-functional-probe-", "REAL_ID_FUNCTIONAL_PROBE_REPORT.md", "status: PASS\nfail_count: 0\n"},
      {"node-a-j-memory-socket-audit-freeze-", "NODE_A_J_MEMORY_SOCKET_AUDIT_REPORT.md",
       "status: REVIEW\nnode-a active/enabled OK\nnode-j active/enabled OK\n"},
      {"node-a-j-trust-runtime-freeze-", "NODE_A_J_TRUST_RUNTIME_FREEZE_REPORT.md",
       std::string("status: FROZEN\nnode-a OK\nnode-j OK\nruntime: ") + kExpectedRuntimeBuildDigest + "\n"},
      {"era0-era88-evidence-audit-", "ERA0_ERA88_EVIDENCE_AUDIT_REPORT.md",
       "status: PASS\nlegacy_audit_count: 88\n\n## Findings\n\n- none\n"},
  };
  return r;
}

// Writes a row's report into deploy-logs/<prefix><stamp>/ and, unless told not to, its sums.
std::string writeReport(TempDir& d, const Row& row, const std::string& stamp, const std::string& text,
                        bool sums = true) {
  const std::string rel = std::string("deploy-logs/") + row.dirPrefix + stamp;
  const std::string path = d.write(rel + "/" + row.report, text);
  // The sums must come after the report, because they hash the file as it is on disk. A test that
  // alters the report later therefore gets a mismatch.
  if (sums) {
    EXPECT_FALSE(evidencekit::writeWalkOrderSums(testsupport::heldDir(d.at(rel))));
  }
  return path;
}

TEST(VerifyFleetEvidence, EmptyRootAndScope) {
  TempDir d;
  EvidenceFleetReport r;
  // Lower case here and a leading space below: neither scope is normalized before the comparison.
  Error e = VerifyFleetEvidence(d.path(), "a-j", r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "unsupported fleet verify scope \"a-j\"");
  EXPECT_TRUE(VerifyFleetEvidence(d.path(), " A-J", r));
  // With an empty root the call still succeeds, but all five rows are MISSING. The report_path key
  // is absent from each, and neither the sums nor the report counter moves.
  ASSERT_FALSE(VerifyFleetEvidence(d.path(), "A-J", r));
  EXPECT_EQ(compactJSON(r.toJSON()),
            R"({"schema":"tavrin.era91.fleet_verifier.v1","status":"FAIL","scope":"A-J","nodes_expected":10,)"
            R"("mutates_runtime":false,"requires_network":false,"missing_evidence_count":5,"sha_failure_count":0,)"
            R"("report_failure_count":0,"evidence":[)"
            R"({"name":"boundary_security","pattern":"post-soak-boundary-security-audit-*","status":"MISSING",)"
            R"("sha_ok":false,"markers_ok":false,"findings":["missing evidence report"]},)"
            R"({"name":"real_id_functional_probe","pattern":"node-a-j-real-id-functional-probe-*","status":"MISSING",)"
            R"("sha_ok":false,"markers_ok":false,"findings":["missing evidence report"]},)"
            R"({"name":"memory_socket_freeze","pattern":"node-a-j-memory-socket-audit-freeze-*","status":"MISSING",)"
            R"("sha_ok":false,"markers_ok":false,"findings":["missing evidence report"]},)"
            R"({"name":"trust_runtime_freeze","pattern":"node-a-j-trust-runtime-freeze-*","status":"MISSING",)"
            R"("sha_ok":false,"markers_ok":false,"findings":["missing evidence report"]},)"
            R"({"name":"era0_era88_evidence_audit","pattern":"era0-era88-evidence-audit-*","status":"MISSING",)"
            R"("sha_ok":false,"markers_ok":false,"findings":["missing evidence report"]}],)"
            R"("findings":["boundary_security missing evidence report","real_id_functional_probe missing evidence report",)"
            R"("memory_socket_freeze missing evidence report","trust_runtime_freeze missing evidence report",)"
            R"("era0_era88_evidence_audit missing evidence report"]})");
}

TEST(VerifyFleetEvidence, FivePassingReportsPass) {
  TempDir d;
  std::vector<std::string> paths;
  // The paths are collected in table order, so they can be compared with the evidence by index
  // below.
  for (const Row& row : rows()) paths.push_back(writeReport(d, row, "20260101T000000Z", row.passing));
  EvidenceFleetReport r;
  ASSERT_FALSE(VerifyFleetEvidence(d.path(), "A-J", r));
  EXPECT_EQ(r.status, "PASS");
  // The list must be empty, which the report writes as null.
  EXPECT_EQ(compactJSON(jsonx::Value::stringsOrNull(r.findings)), "null");
  ASSERT_EQ(r.evidence.size(), 5u);
  for (std::size_t i = 0; i < 5; i++) {
    EXPECT_EQ(r.evidence[i].report_path, paths[i]);
    EXPECT_TRUE(r.evidence[i].sha_ok && r.evidence[i].markers_ok);
    EXPECT_EQ(r.evidence[i].status, "PASS");
  }
}

TEST(VerifyFleetEvidence, EachFailureIsARowOfItsOwn) {
  TempDir d;
  const auto& rs = rows();
  // boundary: the greater name is judged whatever the times; it lacks "node-j" and "none".
  writeReport(d, rs[0], "20260102", rs[0].passing);
  // The text keeps "status: PASS" and "node-a" but lacks the other two markers. Its sums are
  // written normally, so only the markers fail in this row.
  const std::string judged = writeReport(d, rs[0], "20260103", "status: PASS\nnode-a\n");
  // Makes the report with the greater name the older file, so a choice by modification time would
  // pick the passing one and the test would fail.
  testsupport::setMtime(judged, 1000);
  // probe: markers all there, no sums.
  writeReport(d, rs[1], "x", rs[1].passing, false);
  // memory: a listed file altered, another listed one gone, a malformed line.
  const std::string memory = writeReport(d, rs[2], "x", rs[2].passing);
  const std::string memDir = platform::dirName(memory);
  // Written after the sums, so it is not listed there. The expected findings do not mention it: a
  // file missing from the list is no failure.
  d.write(std::string("deploy-logs/") + rs[2].dirPrefix + "x/extra.txt", "extra");
  ASSERT_FALSE(platform::writeFileAtomic(platform::join(memDir, "SHA256SUMS.txt"),
                                         testsupport::readAll(platform::join(memDir, "SHA256SUMS.txt")) +
                                             std::string(64, 'a') + " *gone.txt\nonefield\n"));
  // Text is only added, so the markers are all still there and the row fails by its hash alone.
  ASSERT_FALSE(platform::writeFileAtomic(memory, rs[2].passing + "changed\n"));
  // trust: a report of another build fails closed.
  writeReport(d, rs[3], "x", "status: PASS\nnode-a OK\nnode-j OK\nruntime: " + std::string(64, 'f') + "\n");
  // audit: the report's name is a directory.
  d.mkdir(std::string("deploy-logs/") + rs[4].dirPrefix + "x/" + rs[4].report);

  EvidenceFleetReport r;
  ASSERT_FALSE(VerifyFleetEvidence(d.path(), "A-J", r));
  EXPECT_EQ(r.status, "FAIL");
  // A damaged report is still a found one, so nothing counts as missing.
  EXPECT_EQ(r.missing_evidence_count, 0);
  // The probe without sums and the altered memory report. The boundary and trust rows have good
  // sums, and the audit row never gets as far as checking them.
  EXPECT_EQ(r.sha_failure_count, 2);
  // Boundary and trust fail on markers, and audit fails because its report cannot be read.
  EXPECT_EQ(r.report_failure_count, 3);
  EXPECT_EQ(r.findings,
            (std::vector<std::string>{"boundary_security report markers failed", "real_id_functional_probe SHA256SUMS failed",
                                      "memory_socket_freeze SHA256SUMS failed", "trust_runtime_freeze report markers failed",
                                      "era0_era88_evidence_audit report unreadable"}));
  ASSERT_EQ(r.evidence.size(), 5u);
  EXPECT_EQ(r.evidence[0].report_path, judged);
  EXPECT_EQ(r.evidence[0].findings, (std::vector<std::string>{"missing marker: node-j", "missing marker: none"}));
  EXPECT_TRUE(r.evidence[0].sha_ok);
  // An absent sums file is a finding and fails the row, even though the report itself has its
  // markers.
  EXPECT_EQ(r.evidence[1].findings, std::vector<std::string>{"missing SHA256SUMS.txt"});
  EXPECT_TRUE(r.evidence[1].markers_ok);
  EXPECT_FALSE(r.evidence[1].sha_ok);
  EXPECT_EQ(r.evidence[2].findings,
            (std::vector<std::string>{"hash mismatch: NODE_A_J_MEMORY_SOCKET_AUDIT_REPORT.md", "missing hashed file: gone.txt",
                                      "malformed SHA256SUMS line 3"}));
  EXPECT_EQ(r.evidence[3].findings, std::vector<std::string>{std::string("missing marker: ") + kExpectedRuntimeBuildDigest});
  ASSERT_EQ(r.evidence[4].findings.size(), 1u);
  // With position 0, rfind tests only the start of the text. The rest comes from the platform's
  // read error and is not pinned.
  EXPECT_EQ(r.evidence[4].findings[0].rfind("read report: ", 0), 0u) << r.evidence[4].findings[0];
  // An unreadable report ends its row before markers and sums are judged, so both flags keep their
  // false defaults.
  EXPECT_FALSE(r.evidence[4].markers_ok || r.evidence[4].sha_ok);
  for (const auto& c : r.evidence) EXPECT_EQ(c.status, "FAIL") << c.name;
}

}  // namespace
}  // namespace fleetverifier

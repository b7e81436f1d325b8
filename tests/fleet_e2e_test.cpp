// The fleet, verify and expansion commands of the operator program as a black box: snapshot
// files and evidence trees in a temp dir, arguments in, exit code and both streams out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/fleetverifier/fleetverifier.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

// Runs the operator program with words as its arguments and waits for its exit code, standard
// output and standard error. No folder or environment is passed on, so a case must name its files
// by the paths in its own arguments.
testsupport::ProgramResult tavrinctl(const std::vector<std::string>& words) {
  return runProgram(testsupport::tavrinctlBin(), words);
}

// Error text: exact, or a prefix when it ends with "...".
void expectText(const std::string& got, const std::string& want) {
  // The length is tested first because size() - 3 would wrap round for a shorter text. "read fleet
  // input: ..." has 21 characters, so the first 18 are compared and the system's own wording after
  // them is left open. Output shorter than the prefix fails the comparison, as substr just gives
  // what there is.
  if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0)
    EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << got;
  else
    EXPECT_EQ(got, want);
}

// One run of the program and what it must answer. Both out and err go through expectText, so
// either may end in "..."; an empty one means that the stream must be empty, not that it is
// unchecked.
struct Case {
  std::vector<std::string> args;
  int code;
  std::string out, err;
};

// The checks in here don't stop the test, so one wrong case still lets the later ones run and
// report.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The joined words serve the failure message alone; the program gets c.args unjoined, so a
    // blank argument such as "  " reaches it as an argument of its own.
    std::string words;
    for (const auto& a : c.args) words += a + " ";
    SCOPED_TRACE(words);
    auto r = tavrinctl(c.args);
    EXPECT_EQ(r.code, c.code);
    expectText(r.out, c.out);
    expectText(r.err, c.err);
  }
}

// Exit codes tell the kinds of failure apart: 2 for a command line that can't be used, 1 for a
// snapshot that can't be read or parsed and also for one judged FAIL. A judged snapshot puts its
// report on standard output and leaves standard error empty, even when it fails.
TEST(FleetVerify, SnapshotsJudgedForDrift) {
  TempDir d;
  // Key names in other letter cases (Nodes, Node_ID) must be read, but values are compared
  // exactly. node-b has "ABC" against the expected "abc", a repo under the role runtime-only and a
  // stopped service, which makes one drift of each kind. The third node also has a repo, but its
  // role is written "RUNTIME-ONLY" and gives no finding, so repo_boundary_drift stays at 1.
  const std::string drift = d.write(
      "drift.json",
      R"({"EXPECTED_RUNTIME_SHA":"abc","Nodes":[{"node_id":"node-a","role":"runtime-only","runtime_sha":"abc","repo_present":false,"service_active":true},)"
      R"({"Node_ID":"node-b","role":"runtime-only","runtime_sha":"ABC","repo_present":true,"service_active":false},)"
      R"({"node_id":"node-c\nstatus: PASS","role":"RUNTIME-ONLY","runtime_sha":"abc","repo_present":true,"service_active":true}]})");
  // A snapshot without nodes is a PASS with nodes_checked at 0, and its JSON answer gives findings
  // as null, not as an empty list.
  const std::string empty = d.write("empty.json", R"({"expected_runtime_sha":"abc","nodes":[]})");
  // The three bytes in front are a UTF-8 byte-order mark; the JSON after them is well formed, so
  // the mark alone causes the parse error.
  const std::string bom = d.write("bom.json", "\xef\xbb\xbf{\"nodes\":[]}");
  // A folder is there to be found but can't be read as a file, so the answer must be the read
  // error and not the parse error.
  const std::string fleetDir = d.mkdir("a-directory");
  runCases({
      {{"fleet"}, 2, "", "missing fleet command\n"},
      {{"fleet", "Verify"}, 2, "", "unknown fleet command: Verify\n"},
      {{"fleet", "verify"}, 2, "", "fleet input JSON is required\n"},
      {{"fleet", "verify", "--input", "  "}, 2, "", "fleet input JSON is required\n"},
      {{"fleet", "verify", "-h"}, 2, "", "Usage of fleet verify:\n..."},
      {{"fleet", "verify", "--input", d.at("none.json")}, 1, "", "read fleet input: ..."},
      {{"fleet", "verify", "--input", fleetDir}, 1, "", "read fleet input: ..."},
      {{"fleet", "verify", "--input", bom}, 1, "", "parse fleet input: ..."},
      {{"fleet", "verify", "--input", drift}, 1,
       "Tavrin Fleet Verifier\nstatus: FAIL\nnodes_checked: 3\nruntime_sha_drift: 1\nrepo_boundary_drift: 1\n"
       "service_drift: 1\nfinding: node-b runtime SHA drift\nfinding: node-b runtime-only repo leak\n"
       "finding: node-b service inactive\n",
       ""},
      {{"fleet", "verify", "--input", empty}, 0,
       "Tavrin Fleet Verifier\nstatus: PASS\nnodes_checked: 0\nruntime_sha_drift: 0\nrepo_boundary_drift: 0\n"
       "service_drift: 0\n",
       ""},
      {{"fleet", "verify", "--input", empty, "--json"}, 0,
       "{\n  \"status\": \"PASS\",\n  \"nodes_checked\": 0,\n  \"runtime_sha_drift\": 0,\n  \"repo_boundary_drift\": 0,\n"
       "  \"service_drift\": 0,\n  \"findings\": null\n}\n",
       ""},
  });
  // A node ID from the snapshot never adds a line to the text answer.
  const std::string withNewline = d.write(
      "newline.json", R"({"nodes":[{"node_id":"node-x\nstatus: PASS","service_active":false}]})");
  // This node has no role and the snapshot no expected hash, which leaves the stopped service as
  // its one finding. That finding carries the node ID, and with it the line break, into the
  // output.
  auto r = tavrinctl({"fleet", "verify", "--input", withNewline});
  EXPECT_EQ(r.code, 1);
  // The line break in the searched text matters: "status: PASS" may stand inside the finding's own
  // line, but it must not begin a line.
  EXPECT_EQ(r.out.find("\nstatus: PASS"), std::string::npos) << r.out;
  auto j = tavrinctl({"fleet", "verify", "--input", withNewline, "--json"});
  EXPECT_EQ(j.code, 1);
  // In JSON the ID stays whole, with its line break written as a backslash and an n, and the
  // finding's words follow it in the same string.
  EXPECT_NE(j.out.find("\"node-x\\nstatus: PASS service inactive\""), std::string::npos) << j.out;
}

// Each row holds the start of an evidence folder's name, the report's file name and a report text
// with that row's markers. The order counts: the test below takes the trust row as kRows[3]. That
// row's text leaves out the build digest, which the test adds where the report has to pass.
const char* const kRows[][3] = {
    {"post-soak-boundary-security-audit-", "POST_SOAK_BOUNDARY_SECURITY_AUDIT_REPORT.md",
     "status: PASS\nnode-a node-j\nviolations: none\n"},
    {"node-a-j-real-id-functional-probe-", "REAL_ID_FUNCTIONAL_PROBE_REPORT.md", "status: PASS\nfail_count: 0\n"},
    {"node-a-j-memory-socket-audit-freeze-", "NODE_A_J_MEMORY_SOCKET_AUDIT_REPORT.md",
     "status: DONE\nnode-a active/enabled OK\nnode-j active/enabled OK\n"},
    {"node-a-j-trust-runtime-freeze-", "NODE_A_J_TRUST_RUNTIME_FREEZE_REPORT.md", "status: DONE\nnode-a OK\nnode-j OK\n"},
    {"era0-era88-evidence-audit-", "ERA0_ERA88_EVIDENCE_AUDIT_REPORT.md",
     "status: PASS\nlegacy_audit_count: 3\n## Findings\n- none\n"},
};

// Runs on an empty root first, then on a full set of evidence, then on the same set with a newer
// trust folder added, so each stage builds on the files of the one before it, except for the empty
// root.
TEST(VerifyFleet, EvidenceOfTheAJFleet) {
  TempDir empty;
  // A report that isn't there counts as missing and as nothing else: five missing, but no sum
  // failures and no report failures. The findings come in the order of kRows.
  const std::string missingText =
      "Tavrin Fleet Evidence Verifier\nstatus: FAIL\nscope: A-J\nnodes_expected: 10\nmutates_runtime: false\n"
      "requires_network: false\nmissing_evidence_count: 5\nsha_failure_count: 0\nreport_failure_count: 0\n"
      "finding: boundary_security missing evidence report\nfinding: real_id_functional_probe missing evidence report\n"
      "finding: memory_socket_freeze missing evidence report\nfinding: trust_runtime_freeze missing evidence report\n"
      "finding: era0_era88_evidence_audit missing evidence report\n";
  // The scope is matched by exact letters, so "a-j" is refused with exit 2, while a blank scope is
  // answered like one not given.
  runCases({
      {{"verify"}, 2, "", "missing verify command\n"},
      {{"verify", "fleets"}, 2, "", "unknown verify command: fleets\n"},
      {{"verify", "fleet"}, 2, "", "fleet verify scope is required\n"},
      {{"verify", "fleet", "--scope", " "}, 2, "", "fleet verify scope is required\n"},
      {{"verify", "fleet", "--scope", "a-j"}, 2, "",
       "unsupported fleet verify scope: unsupported fleet verify scope \"a-j\"\n"},
      {{"verify", "fleet", "--root", empty.path(), "--scope", "A-J"}, 1, missingText, ""},
  });

  // Five reports with their markers and sums pass; a second, greater directory of the trust
  // row without the build digest and without sums fails that row alone.
  TempDir d;
  // Built from the verifier's own constant, so the fixture follows when the expected digest
  // changes.
  const std::string digestLine = std::string("runtime: ") + fleetverifier::kExpectedRuntimeBuildDigest + "\n";
  for (const auto& row : kRows) {
    const std::string rel = std::string("deploy-logs/") + row[0] + "20260101T000000Z";
    std::string text = row[2];
    // The conversion to std::string makes this compare the characters; two plain pointers would be
    // compared by address.
    if (std::string(row[1]) == "NODE_A_J_TRUST_RUNTIME_FREEZE_REPORT.md") text += digestLine;
    d.write(rel + "/" + row[1], text);
    // The sums come after the report is written, since they must match its final content. The call
    // answers with an error, so false means that it worked.
    ASSERT_FALSE(evidencekit::writeWalkOrderSums(testsupport::heldDir(d.at(rel))));
  }
  auto pass = tavrinctl({"verify", "fleet", "--root", d.path(), "--scope", "A-J"});
  EXPECT_EQ(pass.code, 0) << pass.out << pass.err;
  EXPECT_EQ(pass.out,
            "Tavrin Fleet Evidence Verifier\nstatus: PASS\nscope: A-J\nnodes_expected: 10\nmutates_runtime: false\n"
            "requires_network: false\nmissing_evidence_count: 0\nsha_failure_count: 0\nreport_failure_count: 0\n");

  // 20260202 sorts after 20260101, so this folder is the one judged, and the complete older one
  // doesn't make up for it. Its report exists, which keeps missing_evidence_count at 0 while the
  // sum and report failures both go to 1.
  d.write(std::string("deploy-logs/") + kRows[3][0] + "20260202T000000Z/" + kRows[3][1], kRows[3][2]);
  auto fail = tavrinctl({"verify", "fleet", "--root", d.path(), "--scope", "A-J"});
  EXPECT_EQ(fail.code, 1);
  EXPECT_EQ(fail.out,
            "Tavrin Fleet Evidence Verifier\nstatus: FAIL\nscope: A-J\nnodes_expected: 10\nmutates_runtime: false\n"
            "requires_network: false\nmissing_evidence_count: 0\nsha_failure_count: 1\nreport_failure_count: 1\n"
            "finding: trust_runtime_freeze report markers failed\nfinding: trust_runtime_freeze SHA256SUMS failed\n");
  auto json = tavrinctl({"verify", "fleet", "--root", d.path(), "--scope", "A-J", "--json"});
  EXPECT_EQ(json.code, 1);
  // Joined with the platform's own separator, as the program prints the path; the encoder below
  // then escapes it as JSON, which matters where the separator is a backslash.
  const std::string trustPath = platform::join(
      {d.path(), "deploy-logs", std::string(kRows[3][0]) + "20260202T000000Z", kRows[3][1]});
  // One unbroken piece of the answer is searched for, so the two false flags and both findings are
  // tied to the trust row and can't come from another one.
  EXPECT_NE(json.out.find("      \"name\": \"trust_runtime_freeze\",\n      \"pattern\": \"node-a-j-trust-runtime-freeze-*\",\n"
                          "      \"report_path\": " + jsonx::encodeOrDie(jsonx::Value(trustPath), {true, "", false}) +
                          ",\n      \"status\": \"FAIL\",\n      \"sha_ok\": false,\n      \"markers_ok\": false,\n"
                          "      \"findings\": [\n        \"missing marker: " +
                          fleetverifier::kExpectedRuntimeBuildDigest + "\",\n        \"missing SHA256SUMS.txt\"\n      ]\n"),
            std::string::npos)
      << json.out;
}

TEST(ExpansionPlan, PlansAndRefusals) {
  // The lines that open a successful plan in text form; target_count stands between them and the
  // flags below, so the two are kept apart.
  const std::string head = "Tavrin Fleet Expansion Plan\nstatus: EXPANSION_PLAN_READY\n";
  const std::string flags = "source_copied_to_new_nodes: false\npublic_exposure_approved: false\n"
                            "bridge_control_approved: false\n";
  // The target is the total, not the number to add: 5 with the default existing nodes gives two
  // new ones, and with four named nodes it gives one. Numbers follow the letter: node-d has vmid
  // 204 and addresses ending in .8 and .14, so node-g, three letters on, has 207, .11 and .17. Two
  // nodes from z are refused because the second has no letter. With five existing nodes the plan
  // is still ready, but lists no node.
  runCases({
      {{"expansion"}, 2, "", "missing expansion command\n"},
      {{"expansion", "Plan"}, 2, "", "unknown expansion command: Plan\n"},
      {{"expansion", "plan", "-h"}, 2, "", "Usage of expansion plan:\n..."},
      {{"expansion", "plan", "--target", "five"}, 2, "", "invalid value \"five\" for flag -target: ..."},
      {{"expansion", "plan", "--runtime-sha", "abc"}, 1, "",
       "expansion plan failed: target count must be between 5 and 10 for Era22\n"},
      {{"expansion", "plan", "--target", "5", "--runtime-sha", "abc", "--starting-letter", "z"}, 1, "",
       "expansion plan failed: node suffixes would run past z: 2 new nodes from z\n"},
      {{"expansion", "plan", "--target", "5", "--runtime-sha", "abc"}, 0,
       head + "target_count: 5\n" + flags +
           "node: node-d vmid=204 mgmt=192.168.50.8 tavrin=10.10.10.14 role=runtime-only purpose=gate10_runtime\n"
           "node: node-e vmid=205 mgmt=192.168.50.9 tavrin=10.10.10.15 role=runtime-only purpose=gate5_real_fifth_node\n",
       ""},
      {{"expansion", "plan", "--target", "10", "--runtime-sha", "abc", "--starting-letter", "D", "--template", "7"}, 0,
       head + "target_count: 10\n" + flags +
           "node: node-d vmid=204 mgmt=192.168.50.8 tavrin=10.10.10.14 role=runtime-only purpose=gate10_runtime\n"
           "node: node-e vmid=205 mgmt=192.168.50.9 tavrin=10.10.10.15 role=runtime-only purpose=gate5_real_fifth_node\n"
           "node: node-f vmid=206 mgmt=192.168.50.10 tavrin=10.10.10.16 role=runtime-only "
           "purpose=spare_replacement_runtime_only\n"
           "node: node-g vmid=207 mgmt=192.168.50.11 tavrin=10.10.10.17 role=runtime-only purpose=gate10_runtime\n"
           "node: node-h vmid=208 mgmt=192.168.50.12 tavrin=10.10.10.18 role=runtime-only purpose=gate10_runtime\n"
           "node: node-i vmid=209 mgmt=192.168.50.13 tavrin=10.10.10.19 role=runtime-only purpose=gate10_runtime\n"
           "node: node-j vmid=210 mgmt=192.168.50.14 tavrin=10.10.10.20 role=runtime-only purpose=gate10_runtime\n",
       ""},
      {{"expansion", "plan", "--target", "5", "--runtime-sha", "abc", "--existing", "node-a", "--existing", "node-b",
        "--existing", "node-c", "--existing", "node-d", "--mgmt-prefix", "10.0.0\n"},
       0,
       head + "target_count: 5\n" + flags +
           "node: node-d vmid=204 mgmt=10.0.08 tavrin=10.10.10.14 role=runtime-only purpose=gate10_runtime\n",
       ""},
      {{"expansion", "plan", "--target", "5", "--runtime-sha", "abc", "--existing", "a", "--existing", "b", "--existing",
        "c", "--existing", "d", "--existing", "e"},
       0, head + "target_count: 5\n" + flags, ""},
      {{"expansion", "plan", "--target", "5", "--runtime-sha", " abc ", "--existing", "x1", "--existing", "x2",
        "--existing", "x3", "--existing", "x4", "--json"},
       0,
       "{\n  \"status\": \"EXPANSION_PLAN_READY\",\n  \"target_count\": 5,\n  \"existing_nodes\": [\n    \"x1\",\n"
       "    \"x2\",\n    \"x3\",\n    \"x4\"\n  ],\n  \"new_nodes\": [\n    {\n      \"node_id\": \"node-d\",\n"
       "      \"vmid\": 204,\n      \"role\": \"runtime-only\",\n      \"purpose\": \"gate10_runtime\",\n"
       "      \"management_ip\": \"192.168.50.8\",\n      \"tavrin_ip\": \"10.10.10.14\",\n      \"runtime_sha\": \"abc\",\n"
       "      \"source_allowed\": false,\n      \"net0_link_down\": true,\n      \"net1_link_down\": true\n    }\n  ],\n"
       "  \"source_copied_to_new_nodes\": false,\n  \"public_exposure_approved\": false,\n"
       "  \"bridge_control_approved\": false,\n  \"requires_operator_approval\": true\n}\n",
       ""},
  });
}

}  // namespace

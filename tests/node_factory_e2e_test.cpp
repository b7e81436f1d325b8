// The node-factory command's admission plan and evidence bundle as a black box.
#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::readAll;

testsupport::ProgramResult nodeFactory(std::vector<std::string> words) {
  words.insert(words.begin(), "node-factory");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// A valid node's options, with the given ones appended (a later option wins).
std::vector<std::string> plan(const char* verb, std::vector<std::string> extra = {}) {
  std::vector<std::string> words = {verb,        "--vmid",        "301",         "--node-id", "node-d",
                                    "--mgmt-ip", "192.168.10.31", "--tavrin-ip", "10.44.0.31", "--runtime-sha",
                                    "abc123"};
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

TEST(NodeFactoryFront, WordsAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "missing node-factory command\n"},
      {{"Plan-Admission"}, 2, "unknown node-factory command: Plan-Admission\n"},
      {plan("plan-admission", {"--node-id", "  Node-A "}), 1,
       "plan-admission failed: node ID \"Node-A\" is reserved for existing production-candidate nodes\n"},
      {plan("plan-admission", {"--node-id", "TAVRIN-NODE-B", "--mgmt-ip", " "}), 1,
       "plan-admission failed: node ID \"TAVRIN-NODE-B\" is reserved for existing production-candidate nodes\n"},
      {{"plan-admission", "--node-id", "node-d"}, 1, "plan-admission failed: target VMID is required\n"},
      {plan("plan-admission", {"--template", "0", "--vmid", "0"}), 1, "plan-admission failed: template VMID is required\n"},
      {plan("plan-admission", {"--node-id", " "}), 1, "plan-admission failed: node ID is required\n"},
      {plan("plan-admission", {"--mgmt-ip", ""}), 1, "plan-admission failed: management IP is required\n"},
      {plan("plan-admission", {"--mgmt-ip", "192.168.10.256"}), 1,
       "plan-admission failed: management IP \"192.168.10.256\" is invalid\n"},
      {plan("plan-admission", {"--tavrin-ip", "10.44.0.0/24"}), 1,
       "plan-admission failed: Tavrin IP \"10.44.0.0/24\" is invalid\n"},
      {plan("plan-admission", {"--tavrin-ip", "host.lab"}), 1, "plan-admission failed: Tavrin IP \"host.lab\" is invalid\n"},
      {plan("plan-admission", {"--runtime-sha", "  "}), 1, "plan-admission failed: runtime SHA is required\n"},
      {plan("evidence", {"--vmid", "-1"}), 1, "evidence failed: target VMID is required\n"},
      {plan("evidence"), 1, "write evidence: evidence directory is required\n"},
      {plan("evidence", {"--output", " "}), 1, "write evidence: evidence directory is required\n"},
      {{"clone"}, 1, "node-factory clone: not implemented yet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = nodeFactory(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  auto help = nodeFactory({"plan-admission", "-h"});
  EXPECT_EQ(help.code, 2);
  EXPECT_NE(help.err.find("Usage of node-factory plan-admission:"), std::string::npos);
}

TEST(NodeFactoryPlanAdmission, TextLinesAndJSON) {
  auto r = nodeFactory(plan("plan-admission", {"--name", " ", "--storage", "", "--mgmt-ip", "fd00::31",
                                               "--tavrin-ip", "::ffff:10.44.0.31", "left", "over"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tavrin Node Factory Admission Plan\nNode ID: node-d\nName: node-d\nTemplate VMID: 200\nVMID: 301\n"
            "Management IP: fd00::31\nTavrin IP: ::ffff:10.44.0.31\nStorage: \nRuntime SHA: abc123\n"
            "Binary-only runtime: true\nCopy source allowed: false\nEnable Tavrin service before admission: false\n"
            "Activate network without plan: false\nOperator approval required: true\n");

  auto j = nodeFactory(plan("plan-admission", {"--name", "edge<1>", "--region", " eu ", "--cell", "c1", "--json"}));
  EXPECT_EQ(j.code, 0) << j.err;
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(j.out, v)) << j.out;
  EXPECT_NE(j.out.find("\"name\": \"edge<1>\""), std::string::npos);  // plain on standard output
  EXPECT_EQ(testsupport::compact(v),
            R"({"plan_version":"era20.1a-node-factory-v1","template_vmid":200,"vmid":301,"node_id":"node-d",)"
            R"("name":"edge\u003c1\u003e","management_ip":"192.168.10.31","tavrin_ip":"10.44.0.31","region":"eu",)"
            R"("cell":"c1","storage":"raid5-data","runtime_sha":"abc123","safety":{"binary_only_runtime":true,)"
            R"("copy_source_allowed":false,"enable_tavrin_service_before_admission":false,)"
            R"("activate_network_without_plan":false,"requires_operator_approval":true,)"
            R"("public_exposure_approved":false,"bridge_control_mode_approved":false},)"
            R"("steps":["verify_template_is_tavrin_node_base_v1","verify_clone_is_source_free",)"
            R"("verify_no_tavrin_binary_before_package_install","stage_binary_only_runtime_package",)"
            R"("inject_node_specific_trust_material_after_approval","enable_runtime_after_admission_evidence",)"
            R"("run_fleet_verifier"]})");
}

TEST(NodeFactoryEvidence, BundleWithFixedOrderSums) {
  testsupport::TempDir dir;
  const std::string out = dir.at("bundle");
  auto r = nodeFactory(plan("evidence", {"--name", "edge<1>", "--output", out, "--json"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote NODE_FACTORY_REPORT.md\nwrote NODE_FACTORY_PLAN.json\nwrote SHA256SUMS.txt\n");
  const std::string report = readAll(platform::join(out, "NODE_FACTORY_REPORT.md"));
  const std::string planBytes = readAll(platform::join(out, "NODE_FACTORY_PLAN.json"));
  EXPECT_EQ(report,
            "# Tavrin Node Factory Evidence\n\nstatus: PLAN_READY\nplan_version: era20.1a-node-factory-v1\n"
            "node_id: node-d\nname: edge<1>\ntemplate_vmid: 200\nvmid: 301\nmanagement_ip: 192.168.10.31\n"
            "tavrin_ip: 10.44.0.31\nstorage: raid5-data\nruntime_sha: abc123\nbinary_only_runtime: true\n"
            "copy_source_allowed: false\nenable_tavrin_service_before_admission: false\n"
            "activate_network_without_plan: false\noperator_approval_required: true\n"
            "public_exposure_approved: false\nbridge_control_mode_approved: false\n");
  EXPECT_NE(planBytes.find("\"name\": \"edge\\u003c1\\u003e\""), std::string::npos);
  EXPECT_EQ(planBytes.back(), '\n');
  // The report's line comes first although the plan's digest may sort before it.
  EXPECT_EQ(readAll(platform::join(out, "SHA256SUMS.txt")),
            platform::sha256Hex(report) + "  NODE_FACTORY_REPORT.md\n" + platform::sha256Hex(planBytes) +
                "  NODE_FACTORY_PLAN.json\n");
  if (testsupport::haveTool("sha256sum") && platform::separator() == '/') {
    auto check = testsupport::runShell("cd '" + out + "' && sha256sum -c --strict SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }
}

}  // namespace

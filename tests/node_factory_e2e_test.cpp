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

// Runs the node-factory command of the tavrinctl program from outside and compares its exit code,
// standard output, standard error and written files with expected text. Each test builds an
// argument list, nodeFactory puts the command word in front of it and runs the program, and the
// checks read the returned ProgramResult. The plan helper supplies the options that plan-admission
// and evidence share, and candidate builds the tree that validate inspects. Tests that need files
// make their own TempDir, so no test depends on what another left behind.
testsupport::ProgramResult nodeFactory(std::vector<std::string> words) {
  words.insert(words.begin(), "node-factory");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// A valid node's options, with the given ones appended (a later option wins).
std::vector<std::string> plan(const char* verb, std::vector<std::string> extra = {}) {
  // --template and --storage are left out on purpose: the tests then see the command's own
  // defaults, 200 and raid5-data.
  std::vector<std::string> words = {verb,        "--vmid",        "301",         "--node-id", "node-d",
                                    "--mgmt-ip", "192.168.10.31", "--tavrin-ip", "10.44.0.31", "--runtime-sha",
                                    "abc123"};
  // The extras must go last to override the values above. With {"--vmid", "-1"} the program
  // receives --vmid 301 and later --vmid -1, and the row expects the refusal that -1 causes. Put
  // in front, they would lose to the valid values and the refusal rows would fail.
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// Exit code 2 stands for a missing or unknown command word, 1 for values that a known command
// refuses. Rows with two faults fix the order of the checks: template 0 with VMID 0 must report
// the template, and a reserved node ID with a blank management IP must report the ID. The reserved
// check trims and ignores case, yet the message keeps the caller's capitals: "  Node-A " is quoted
// as "Node-A".
TEST(NodeFactoryFront, WordsAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The evidence rows show two stages. VMID -1 without --output fails as "evidence failed:", so
  // the plan is checked before the folder is; a valid plan with no folder, or a blank one, fails
  // as "write evidence:".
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
      {{"validate"}, 1, "validate failed: candidate root is required\n"},
      {{"validate", "--root", " \t"}, 1, "validate failed: candidate root is required\n"},
      {{"clone", "--vmid", "205"}, 1, "clone plan failed: clone name is required\n"},
      {{"clone", "--vmid", "205", "--name", "n5", "--storage", ""}, 1, "clone plan failed: storage is required\n"},
      {{"clone", "--template", "0", "--storage", ""}, 1, "clone plan failed: template VMID is required\n"},
      {{"clone", "--name", "n5"}, 1, "clone plan failed: target VMID is required\n"},
      {{"firstboot", "--require-link-down"}, 1, "firstboot plan failed: target VMID is required\n"},
      {{"firstboot", "--vmid", "-3"}, 1, "firstboot plan failed: target VMID is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = nodeFactory(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    // A refusal must leave standard output empty, so a caller that captures it never takes part of
    // a plan for a whole one.
    EXPECT_EQ(r.out, "");
  }
  // Help stands outside the table because only its heading is matched, not the full text of
  // standard error. Asking for it exits with 2, not 0.
  auto help = nodeFactory({"plan-admission", "-h"});
  EXPECT_EQ(help.code, 2);
  EXPECT_NE(help.err.find("Usage of node-factory plan-admission:"), std::string::npos);
}

TEST(NodeFactoryPlanAdmission, TextLinesAndJSON) {
  // A blank name falls back to the node ID, but an empty --storage is kept as given and prints
  // "Storage: " with nothing after it; plan-admission does not refuse it as clone does. IPv6 and
  // IPv4-mapped addresses are accepted and printed unchanged, and the stray words "left" and
  // "over" do not fail the run.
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
  // parse yields something false on success, hence ASSERT_FALSE. It is fatal because the
  // comparison below reads v.
  ASSERT_FALSE(jsonx::parse(j.out, v)) << j.out;
  EXPECT_NE(j.out.find("\"name\": \"edge<1>\""), std::string::npos);  // plain on standard output
  // This covers the whole document, so an added or dropped member fails here. The two approval
  // flags at the end of "safety" and the list of steps have no line in the text form. The region
  // given as " eu " must come out trimmed.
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
  // The path is only named here, not made: the command has to create the folder itself.
  const std::string out = dir.at("bundle");
  auto r = nodeFactory(plan("evidence", {"--name", "edge<1>", "--output", out, "--json"}));
  EXPECT_EQ(r.code, 0) << r.err;
  // Even with --json the answer is this plain list of written files; the JSON goes to
  // NODE_FACTORY_PLAN.json.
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
  // The plan file escapes the angle brackets, unlike the JSON on standard output and unlike the
  // report, which both keep them as typed.
  EXPECT_NE(planBytes.find("\"name\": \"edge\\u003c1\\u003e\""), std::string::npos);
  // The closing newline is part of the file, so it counts in the digest checked below, which is
  // taken over the bytes as read.
  EXPECT_EQ(planBytes.back(), '\n');
  // The report's line comes first although the plan's digest may sort before it.
  EXPECT_EQ(readAll(platform::join(out, "SHA256SUMS.txt")),
            platform::sha256Hex(report) + "  NODE_FACTORY_REPORT.md\n" + platform::sha256Hex(planBytes) +
                "  NODE_FACTORY_PLAN.json\n");
  // An independent tool confirms the manifest format where one is installed. The cd is needed
  // because the manifest lists bare file names, and --strict makes a badly formed line fail the
  // check instead of only warning.
  if (testsupport::haveTool("sha256sum") && platform::separator() == '/') {
    auto check = testsupport::runShell("cd '" + out + "' && sha256sum -c --strict SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }
}

// A candidate file system under a temp dir: each listed path made as a file (a trailing "/"
// makes a directory).
std::string candidate(const testsupport::TempDir& dir, const std::vector<std::string>& paths) {
  // Made first, so that the root exists even when the list of paths is empty.
  dir.mkdir("root");
  for (const auto& p : paths) {
    // Paths must not be empty, since back() needs a character. "opt/tavrin-hub/cmd/" becomes the
    // directory root/opt/tavrin-hub/cmd, its slash cut off.
    if (p.back() == '/') {
      dir.mkdir("root/" + p.substr(0, p.size() - 1));
    } else {
      // One byte is enough: the rows expect such a file to count as the binary or the toolchain,
      // so presence decides and not content.
      dir.write("root/" + p, "x");
    }
  }
  return dir.at("root");
}

// The rows fix the precedence of the verdicts: a source leak outranks a present binary, and a
// present binary outranks blank. A leak is .git, cmd or internal directly under opt/tavrin-hub;
// opt/cmd and opt/tavrin-hub/src do not count. Only .git sets repo_present, so a leak through cmd
// still reports it as false.
TEST(NodeFactoryValidate, VerdictsOnCandidateTrees) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* status;
    bool repo, binary, toolchain, git, leak;
  };
  const Case cases[] = {
      {"binary and cmd: the leak wins", {"opt/tavrin-hub/tavrin-hub", "opt/tavrin-hub/cmd/"}, "SOURCE_LEAK_BLOCKED",
       false, true, false, false, true},
      {"a regular file named .git", {"opt/tavrin-hub/.git"}, "SOURCE_LEAK_BLOCKED", true, false, false, false, true},
      {"an internal directory", {"opt/tavrin-hub/internal/"}, "SOURCE_LEAK_BLOCKED", false, false, false, false, true},
      {"toolchain and git are reported, never judged",
       {"usr/bin/go", "usr/bin/git", "opt/tavrin-hub/"}, "BLANK_RUNTIME_CANDIDATE", false, false, true, true, false},
      {"toolchain directory under usr/local", {"usr/local/go/", "opt/tavrin-hub/tavrin-hub"}, "RUNTIME_BINARY_PRESENT",
       false, true, true, false, false},
      {"the source tree elsewhere is no leak", {"opt/cmd/", "opt/tavrin-hub/src/"}, "BLANK_RUNTIME_CANDIDATE", false,
       false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string root = candidate(dir, c.paths);
    // The spaces around the root must be trimmed: the "root" member is compared with the bare path
    // below.
    auto r = nodeFactory({"validate", "--root", " " + root + " ", "--json"});
    // A blocked verdict exits with 0 as well, so callers have to read the status and not the exit
    // code.
    EXPECT_EQ(r.code, 0) << r.err;
    jsonx::Value v;
    ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
    EXPECT_EQ(v.getString("status"), c.status);
    EXPECT_EQ(v.getString("root"), root);
    EXPECT_EQ(v.getString("tavrin_root"), platform::join({root, "opt", "tavrin-hub"}));
    EXPECT_EQ(testsupport::at(v, "repo_present")->asBool(), c.repo);
    EXPECT_EQ(testsupport::at(v, "tavrin_binary_present")->asBool(), c.binary);
    EXPECT_EQ(testsupport::at(v, "toolchain_present")->asBool(), c.toolchain);
    EXPECT_EQ(testsupport::at(v, "git_present")->asBool(), c.git);
    EXPECT_EQ(testsupport::at(v, "source_leak_detected")->asBool(), c.leak);
  }

  // A root that does not exist is a blank candidate; the text form leaves out the paths and
  // the toolchain and git findings.
  testsupport::TempDir dir;
  auto r = nodeFactory({"validate", "--root", dir.at("missing")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tavrin Node Factory Validation\nstatus: BLANK_RUNTIME_CANDIDATE\nrepo_present: false\n"
            "tavrin_binary_present: false\nsource_leak_detected: false\n");
  auto j = nodeFactory({"validate", "--root", dir.at("missing"), "--json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_EQ(j.out.substr(0, 2), "{\n");
  // Matched against the raw text, so this also fixes the two-space indent and the order of the two
  // members.
  EXPECT_NE(j.out.find("\"toolchain_present\": false,\n  \"git_present\": false,"), std::string::npos) << j.out;
}

TEST(NodeFactoryClone, DefaultsAndPlan) {
  // The name is trimmed before it enters the command line, and template 200 and storage raid5-data
  // come from the defaults.
  auto r = nodeFactory({"clone", "--vmid", "205", "--name", " n5 "});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tavrin Node Factory Clone Plan\ncommand: qm clone 200 205 --name n5 --storage raid5-data --full 1\n"
            "net0 link_down: true\nnet1 link_down: true\nmutates runtime: false\n");
  // Shows punctuation that must stay allowed: a hyphen and a dot in a name, an underscore and a
  // dot in a storage.
  auto j = nodeFactory({"clone", "--json", "--template", "210", "--vmid", "305", "--name", "edge-05.lab",
                        "--storage", " local_lvm.2 "});
  EXPECT_EQ(j.code, 0) << j.err;
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(j.out, v)) << j.out;
  EXPECT_EQ(testsupport::compact(v),
            R"({"plan_version":"era20.1a-clone-plan-v1","template_vmid":210,"vmid":305,"name":"edge-05.lab",)"
            R"("storage":"local_lvm.2","command":"qm clone 210 305 --name edge-05.lab --storage local_lvm.2 --full 1",)"
            R"("net0_link_down":true,"net1_link_down":true,"mutates_runtime":false})");
}

// The printed clone line is pasted into the hypervisor's shell: a name or storage that the
// shell could read as syntax (or as a further option) is refused, after the required checks.
TEST(NodeFactoryClone, RefusesShellSyntaxInTheCommandLine) {
  struct Case {
    std::string name, storage, err;
  };
  const std::string long63(63, 'a');
  // Names and storages follow different rules: "n_5" is refused as a name, while a storage may
  // hold an underscore but not begin with one. The line break in a name is quoted as a backslash
  // and an n, which keeps the refusal on one line. The raw strings need the x delimiter because
  // the text $(id)" contains the sequence that would end a plain one. In the last row both values
  // are bad, and the missing storage is reported first.
  const Case cases[] = {
      {"n5;reboot", "raid5-data", R"x(clone plan failed: clone name "n5;reboot" is invalid)x"},
      {"n5 --full 0", "raid5-data", R"x(clone plan failed: clone name "n5 --full 0" is invalid)x"},
      {"$(id)", "raid5-data", R"x(clone plan failed: clone name "$(id)" is invalid)x"},
      {"-n5", "raid5-data", R"x(clone plan failed: clone name "-n5" is invalid)x"},
      {"n_5", "raid5-data", R"x(clone plan failed: clone name "n_5" is invalid)x"},
      {long63 + "a", "raid5-data", "clone plan failed: clone name \"" + long63 + "a\" is invalid"},
      {"n5\nqm destroy 200", "raid5-data", R"x(clone plan failed: clone name "n5\nqm destroy 200" is invalid)x"},
      {"n5", "raid5`id`", R"x(clone plan failed: storage "raid5`id`" is invalid)x"},
      {"n5", "_data", R"x(clone plan failed: storage "_data" is invalid)x"},
      {"n5", "a b", R"x(clone plan failed: storage "a b" is invalid)x"},
      {"bad;name", " ", "clone plan failed: storage is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.storage);
    auto r = nodeFactory({"clone", "--vmid", "205", "--name", c.name, "--storage", c.storage});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // The accepted side of the length limit: 63 characters pass, while the table's 64 are refused.
  auto longest = nodeFactory({"clone", "--vmid", "205", "--name", long63});
  EXPECT_EQ(longest.code, 0) << longest.err;
}

TEST(NodeFactoryFirstboot, LinkDownOptionKeepsTheChecks) {
  // Both text runs are compared with this one list, so the option may change only the "require
  // link down" line and can neither drop nor reorder a check.
  const std::string checks =
      "check: boot_isolated\ncheck: wait_for_qemu_guest_agent\ncheck: machine_id_regenerated\n"
      "check: ssh_host_keys_regenerated\ncheck: tavrin_binary_absent\ncheck: source_repo_absent\n"
      "check: tavrin_service_disabled\n";
  auto off = nodeFactory({"firstboot", "--vmid", "205"});
  EXPECT_EQ(off.code, 0) << off.err;
  EXPECT_EQ(off.out, "Tavrin Node Factory Firstboot Plan\nVMID: 205\nrequire link down: false\n"
                     "enable Tavrin service: false\n" + checks);
  auto on = nodeFactory({"firstboot", "--vmid", "205", "--require-link-down"});
  EXPECT_EQ(on.out, "Tavrin Node Factory Firstboot Plan\nVMID: 205\nrequire link down: true\n"
                    "enable Tavrin service: false\n" + checks);
  auto j = nodeFactory({"firstboot", "--vmid", "205", "--require-link-down", "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(j.out, v)) << j.out;
  // The JSON form must carry the same seven checks in the same order, and enable_tavrin_service
  // stays false with the option set.
  EXPECT_EQ(testsupport::compact(v),
            R"({"plan_version":"era20.1a-firstboot-plan-v1","vmid":205,"require_link_down":true,)"
            R"("enable_tavrin_service":false,"checks":["boot_isolated","wait_for_qemu_guest_agent",)"
            R"("machine_id_regenerated","ssh_host_keys_regenerated","tavrin_binary_absent","source_repo_absent",)"
            R"("tavrin_service_disabled"]})");
}

}  // namespace

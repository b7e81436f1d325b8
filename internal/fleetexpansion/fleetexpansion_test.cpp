/*
 * Runs the expansion planner on tables of inputs and compares its results with literal texts. A
 * shared helper builds a valid input for a given target, and each case changes only the fields it
 * is about. Accepted plans are flattened to one line per new node, refused ones are checked by
 * their exact error text, and the JSON record is compared as encoded text, so key order counts
 * too. Nothing here touches disk or network, and the tests share no changing state.
 */
#include "internal/fleetexpansion/fleetexpansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fleetexpansion {
namespace {

// The padded SHA is deliberate input: an accepted plan must show it as "abc", so the cases that
// add nodes also check the trimming. The other fields keep the defaults of the struct, and the
// empty node list makes the planner assume three existing nodes.
ExpansionInput input(std::int64_t target) {
  ExpansionInput in;
  in.TargetCount = target;
  in.RuntimeSHA = "  abc  ";
  return in;
}

// node_id vmid mgmt tavrin purpose, one text per node.
std::vector<std::string> summary(const ExpansionPlan& p) {
  // Role and runtime SHA close each text after the purpose, so a change to either breaks the
  // comparisons as well.
  std::vector<std::string> out;
  for (const auto& n : p.new_nodes)
    out.push_back(n.node_id + " " + std::to_string(n.vmid) + " " + n.management_ip + " " + n.tavrin_ip + " " +
                  n.purpose + " " + n.role + " " + n.runtime_sha);
  return out;
}

TEST(ExpansionPlan, PlannedNodes) {
  struct Case {
    const char* what;
    ExpansionInput in;
    std::vector<std::string> want;
  };
  std::vector<Case> cases;
  // Three nodes are assumed to exist, so 5 - 3 = 2 are added, with VM ids 204 and 205.
  cases.push_back({"target 5, defaults", input(5),
                   {"node-d 204 192.168.50.8 10.10.10.14 gate10_runtime runtime-only abc",
                    "node-e 205 192.168.50.9 10.10.10.15 gate5_real_fifth_node runtime-only abc"}});
  // The largest target allowed: 10 - 3 = 7 new nodes, from d to j, the last with VM id 204 + 6 =
  // 210, management host 8 + 6 = 14 and lab host 14 + 6 = 20.
  cases.push_back({"target 10, defaults", input(10),
                   {"node-d 204 192.168.50.8 10.10.10.14 gate10_runtime runtime-only abc",
                    "node-e 205 192.168.50.9 10.10.10.15 gate5_real_fifth_node runtime-only abc",
                    "node-f 206 192.168.50.10 10.10.10.16 spare_replacement_runtime_only runtime-only abc",
                    "node-g 207 192.168.50.11 10.10.10.17 gate10_runtime runtime-only abc",
                    "node-h 208 192.168.50.12 10.10.10.18 gate10_runtime runtime-only abc",
                    "node-i 209 192.168.50.13 10.10.10.19 gate10_runtime runtime-only abc",
                    "node-j 210 192.168.50.14 10.10.10.20 gate10_runtime runtime-only abc"}});
  {
    ExpansionInput in = input(5);
    in.ExistingNodes = {"node-a", "node-b", "node-c", "node-d"};  // an existing node-d is not compared
    cases.push_back({"four existing", in, {"node-d 204 192.168.50.8 10.10.10.14 gate10_runtime runtime-only abc"}});
  }
  {
    // Three nodes are added from "e", so the purposes of node-e and node-f land on the first two.
    // That shows the purpose follows the ID and not the position in the plan.
    ExpansionInput in = input(6);
    in.StartingLetter = " E ";
    in.StartingManagementHost = 0;  // means 8
    in.StartingTavrinHost = -3;     // passes unchanged
    in.StartingVMID = 900;
    in.ManagementPrefix = " 172.16.9 ";  // no trailing dot: used as it is
    cases.push_back({"upper-case letter, host numbers, prefix without dot", in,
                     {"node-e 900 172.16.98 10.10.10.-3 gate5_real_fifth_node runtime-only abc",
                      "node-f 901 172.16.99 10.10.10.-2 spare_replacement_runtime_only runtime-only abc",
                      "node-g 902 172.16.910 10.10.10.-1 gate10_runtime runtime-only abc"}});
  }
  {
    ExpansionInput in = input(5);
    // Two nodes from "y" end exactly on "z", the last suffix that is accepted.
    in.StartingLetter = "y";
    cases.push_back({"last letters", in,
                     {"node-y 204 192.168.50.8 10.10.10.14 gate10_runtime runtime-only abc",
                      "node-z 205 192.168.50.9 10.10.10.15 gate10_runtime runtime-only abc"}});
  }
  {
    ExpansionInput in = input(5);
    in.ExistingNodes = {"a", "b", "c", "d", "e"};
    // Five nodes exist and five are wanted, so even "z" is accepted: the suffix limit applies only
    // when something is added.
    in.StartingLetter = "z";
    cases.push_back({"nothing to add", in, {}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpansionPlan p;
    Error e = BuildExpansionPlan(c.in, p);
    // An Error tests true when it holds a failure. A failed ASSERT leaves the whole test, so later
    // cases do not run; the trace names the case that stopped it.
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(summary(p), c.want);
    EXPECT_EQ(p.status, "EXPANSION_PLAN_READY");
    EXPECT_EQ(p.target_count, c.in.TargetCount);
  }
}

const jsonx::EncodeOptions kCompact{true, "", false};

TEST(ExpansionPlan, RecordShape) {
  ExpansionPlan p;
  ExpansionInput in = input(5);
  // Five names for a target of five leave new_nodes empty, which must be written as [] and not as
  // null.
  in.ExistingNodes = {"n1", "n2", "n3", "n4", "n5"};
  ASSERT_FALSE(BuildExpansionPlan(in, p));
  std::string text;
  ASSERT_FALSE(jsonx::encode(p.toJSON(), kCompact, text));
  EXPECT_EQ(text,
            R"({"status":"EXPANSION_PLAN_READY","target_count":5,"existing_nodes":["n1","n2","n3","n4","n5"],)"
            R"("new_nodes":[],"source_copied_to_new_nodes":false,"public_exposure_approved":false,)"
            R"("bridge_control_approved":false,"requires_operator_approval":true})");
  // The same plan object is used again, so the default node names must replace n1 to n5 from the
  // first build.
  ASSERT_FALSE(BuildExpansionPlan(input(5), p));
  ASSERT_FALSE(jsonx::encode(p.toJSON(), kCompact, text));
  EXPECT_NE(text.find(R"("existing_nodes":["node-a","node-b","node-c"])"), std::string::npos) << text;
  // The search text runs from brace to brace, so it pins all keys of a node record, their order
  // and the absence of others.
  EXPECT_NE(text.find(R"({"node_id":"node-e","vmid":205,"role":"runtime-only","purpose":"gate5_real_fifth_node",)"
                      R"("management_ip":"192.168.50.9","tavrin_ip":"10.10.10.15","runtime_sha":"abc",)"
                      R"("source_allowed":false,"net0_link_down":true,"net1_link_down":true})"),
            std::string::npos)
      << text;
}

TEST(ExpansionPlan, RefusalsInOrder) {
  struct Case {
    const char* what;
    ExpansionInput in;
    std::string error;
  };
  // Starts from a valid input and lets the row break it, so the expected error can come only from
  // the field that was changed.
  auto with = [](std::int64_t target, auto change) {
    ExpansionInput in = input(target);
    change(in);
    return in;
  };
  const std::string range = "target count must be between 5 and 10 for Era22";
  const std::string letter = "starting letter must be one lowercase node suffix";
  // The first row breaks two rules, target and SHA, and expects the range error, which shows that
  // the target is checked first. The other rows break one rule each. In the last two the suffix
  // would pass "z": two nodes from "z", and seven from "u", where "z" is already the sixth.
  const std::vector<Case> cases = {
      {"no target, no SHA either", with(0, [](ExpansionInput& in) { in.RuntimeSHA = ""; }), range},
      {"target 4", input(4), range},
      {"target 11", input(11), range},
      {"fewer than existing",
       with(5, [](ExpansionInput& in) { in.ExistingNodes = {"1", "2", "3", "4", "5", "6"}; }),
       "target count cannot be lower than existing fleet size"},
      {"template 0", with(5, [](ExpansionInput& in) { in.TemplateVMID = 0; }), "template VMID is required"},
      {"starting VM id negative", with(5, [](ExpansionInput& in) { in.StartingVMID = -1; }), "starting VMID is required"},
      {"blank lab prefix", with(5, [](ExpansionInput& in) { in.TavrinPrefix = " "; }),
       "management and Tavrin IP prefixes are required"},
      {"blank SHA", with(5, [](ExpansionInput& in) { in.RuntimeSHA = "\t"; }), "runtime SHA is required"},
      {"two letters", with(5, [](ExpansionInput& in) { in.StartingLetter = "de"; }), letter},
      {"digit", with(5, [](ExpansionInput& in) { in.StartingLetter = "4"; }), letter},
      {"accented letter", with(5, [](ExpansionInput& in) { in.StartingLetter = "\xc3\xa9"; }), letter},
      {"past z", with(5, [](ExpansionInput& in) { in.StartingLetter = "z"; }),
       "node suffixes would run past z: 2 new nodes from z"},
      {"past z, many", with(10, [](ExpansionInput& in) { in.StartingLetter = "u"; }),
       "node suffixes would run past z: 7 new nodes from u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpansionPlan p;
    // A leftover status makes the check below meaningful: it turns empty only if the planner
    // clears the plan before refusing.
    p.status = "stale";
    Error e = BuildExpansionPlan(c.in, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), c.error);
    EXPECT_EQ(p.status, "");
    EXPECT_TRUE(p.new_nodes.empty());
  }
}

}  // namespace
}  // namespace fleetexpansion

/*
 * Pins down the action classes and the JSON form of a plan. The first test sends the words of each
 * class through Plan and compares flags and list sizes. The second compares the JSON text of a
 * minimal plan, so key order counts too, and then checks a plan with all inputs filled.
 */
#include <gtest/gtest.h>

#include "internal/epfpolicy/epfpolicy.h"
#include "internal/testsupport/json_helpers.h"

namespace {

using namespace epfpolicy;

TEST(EpfPolicy, ClassifiesEveryActionWord) {
  struct Class {
    const char* status;
    bool readOnly, dryRun, requiresApproval;
    // Expected sizes of RequiredEvidence, EvidenceToKeep and Blockers. For the approval class that
    // is 2 common plus 6 own items, 4 plus 3, and none.
    std::size_t evidence, keep, blockers;
    std::vector<const char*> words;
  };
  // Besides the listed words, the rows carry inputs that need normalizing: "" and "  " become
  // "list" and so pass, and "PURGE" matches "purge". "list-all" is unknown because a matching
  // prefix isn't enough.
  const std::vector<Class> classes = {
      {"PASS", true, false, false, 2, 4, 0, {"get", "list", "explain", "history", "audit-target", "", "  "}},
      {"DRY_RUN", true, true, false, 4, 4, 0, {"create", "update", "clone", "diff", "simulate", "validate"}},
      {"REQUIRES_APPROVAL", false, true, true, 8, 7, 0,
       {"activate", "deactivate", "enable", "disable", "suspend", "resume", "retire", "archive", "attach", "detach",
        " Activate "}},
      {"BLOCKED_DESTRUCTIVE_POLICY_OPERATION", false, true, true, 5, 4, 3, {"delete", "purge", "PURGE"}},
      {"UNKNOWN_POLICY_LIFECYCLE_ACTION", true, false, false, 2, 4, 1, {"remove", "list-all"}},
  };
  for (const auto& c : classes)
    for (const char* w : c.words) {
      // The quotes make an empty or blank word visible in a failure message.
      SCOPED_TRACE(std::string("'") + w + "'");
      const PlanResult p = Plan(w, "", "", "", "");
      EXPECT_EQ(p.Status, c.status);
      EXPECT_EQ(p.ReadOnly, c.readOnly);
      EXPECT_EQ(p.DryRun, c.dryRun);
      EXPECT_EQ(p.RequiresApproval, c.requiresApproval);
      EXPECT_EQ(p.RequiredEvidence.size(), c.evidence);
      EXPECT_EQ(p.EvidenceToKeep.size(), c.keep);
      EXPECT_EQ(p.Blockers.size(), c.blockers);
      EXPECT_FALSE(p.CanExecute || p.RuntimeMutation || p.PublicExposure || p.CustomerSystemAccess ||
                   p.RealExecutionAuthorized);
    }
  EXPECT_EQ(Plan(" Activate ", "", "", "", "").Action, "activate");
  EXPECT_EQ(Plan("", "", "", "", "").Action, "list");
}

TEST(EpfPolicy, EmptyInputsAndBlockersAreLeftOut) {
  // All four inputs are empty and "get" has no blockers, so those five keys must be absent, not
  // written as empty values.
  EXPECT_EQ(testsupport::compact(Plan("get", "", "", "", "").toJSON()),
            R"({"schema":"kez.epf.policy_lifecycle_plan.v1","status":"PASS","action":"get","read_only":true,)"
            R"("dry_run":false,"requires_approval":false,"can_execute":false,"runtime_mutation":false,)"
            R"("public_exposure":false,"customer_system_access":false,"real_execution_authorized":false,)"
            R"("required_evidence":["policy_object","operator_context"],)"
            R"("evidence_to_keep":["command_line","json_output","policy_id","trace_id"],)"
            R"("next":["inspect output","preserve evidence","do not mutate runtime"]})");
  const jsonx::Value full = Plan("delete", "p-1", " f.json", "env=lab", "m.json").toJSON();
  // Every optional key is present here: 3 leading texts, 4 inputs, 8 flags, 3 lists and the
  // blockers make 19.
  EXPECT_EQ(full.members().size(), 19u);
  EXPECT_EQ(full.getString("file"), " f.json");  // inputs are copied unchanged
  EXPECT_EQ(testsupport::stringsOf(full.find("blockers")),
            (std::vector<std::string>{"use_retire_or_archive_instead", "destructive_delete_requires_break_glass_quorum",
                                      "audit_trail_must_be_preserved"}));
}

}  // namespace

/*
 * Runs Evaluate over a table of commands and flags to pin the order of its rules as well as their
 * outcomes. Several rows satisfy more than one rule, so reordering the checks in Evaluate changes
 * the word they get.
 */
#include "internal/kezcli/policy/policy.h"

#include <gtest/gtest.h>

namespace kezcli::policy {
namespace {

// The four flags the rows pass where audit intent has to count as given.
const std::map<std::string, std::string> kIntent = {
    {"reason", "r"}, {"ticket", "t"}, {"approval", "a"}, {"trace-id", "x"}};

TEST(Policy, FirstRuleThatAppliesWins) {
  struct Case {
    registry::Command command;
    std::map<std::string, std::string> flags;
    std::string decision;
    bool requiresApproval;
  };
  // The two node join rows differ only in kIntent, which moves the answer from
  // REQUIRE_AUDIT_INTENT to ALLOW_DRY_RUN. The empty command is blocked because Implemented
  // defaults to false.
  const std::vector<Case> cases = {
      {{"x", "y", "approval-gated", false, false, true}, kIntent, "BLOCKED_CATALOG_ONLY", true},
      {{}, {}, "BLOCKED_CATALOG_ONLY", true},
      {{"node", "join", "dry-run-first", true, false, true}, {}, "REQUIRE_AUDIT_INTENT", true},
      {{"node", "join", "dry-run-first", true, false, true}, kIntent, "ALLOW_DRY_RUN", false},
      {{"setup", "init", "approval-gated", true, false, true}, kIntent, "REQUIRE_APPROVAL", true},
      {{"bridge", "validate", "approval-gated", true, true, false}, {}, "REQUIRE_APPROVAL", true},
      {{"deploy", "plan", "dry-run-first", true, false, false}, {}, "ALLOW_DRY_RUN", false},
      {{"audit", "verify", "read-only", true, true, false}, {}, "ALLOW_READONLY", false},
      {{"sdk", "init", "local-only", true, false, true}, kIntent, "ALLOW_READONLY", false},
      {{"x", "y", "Approval-Gated", true, false, false}, {}, "ALLOW_READONLY", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.Domain + ":" + c.command.Action + " " + c.command.SafetyMode);
    Decision d = Evaluate(c.command, newRequest(c.command.Domain, c.command.Action, "", c.flags));
    EXPECT_EQ(d.Word, c.decision);
    EXPECT_EQ(d.RequiresApproval, c.requiresApproval);
    EXPECT_FALSE(d.CanExecute);
    EXPECT_FALSE(d.Reason.empty());
  }
}

}  // namespace
}  // namespace kezcli::policy

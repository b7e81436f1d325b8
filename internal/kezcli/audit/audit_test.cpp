/*
 * Checks the event built by Record: its identifier against fixed expected values for several
 * routes, traces and decisions, and the copying of the intent flags.
 */
#include "internal/kezcli/audit/audit.h"

#include <gtest/gtest.h>

namespace kezcli::audit {
namespace {

TEST(Audit, IdentifierIsDerivedFromTheRouteTraceAndDecision) {
  // The first and third rows differ only in whether trace-id is missing or empty and expect the
  // same identifier, because both fall back to local-trace before hashing. The fourth changes only
  // the resource and must give another identifier.
  struct Case {
    std::string domain, action, resource;
    std::map<std::string, std::string> flags;
    std::string decision;
    std::string id, trace;
  };
  // sha256("node:join::local-trace:REQUIRE_AUDIT_INTENT") and friends, first 16 hex digits.
  const std::vector<Case> cases = {
      {"node", "join", "", {}, "REQUIRE_AUDIT_INTENT", "audit-e55ead3cb5f33281", "local-trace"},
      {"node", "join", "", {{"trace-id", "trace-7"}}, "ALLOW_DRY_RUN", "audit-1c289b97867ae108", "trace-7"},
      {"node", "join", "", {{"trace-id", ""}}, "REQUIRE_AUDIT_INTENT", "audit-e55ead3cb5f33281", "local-trace"},
      {"node", "join", "edge-01", {}, "REQUIRE_AUDIT_INTENT", "audit-9dbc12ef179f0f34", "local-trace"},
      {"audit", "verify", "", {}, "ALLOW_READONLY", "audit-4afaff3f793b3c9e", "local-trace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    policy::Decision d;
    d.Word = c.decision;
    Event e = Record(d, newRequest(c.domain, c.action, c.resource, c.flags));
    EXPECT_EQ(e.ID, c.id);
    EXPECT_EQ(e.TraceID, c.trace);
    EXPECT_TRUE(e.Required);
  }
}

TEST(Audit, CarriesTheIntentFlags) {
  policy::Decision d;
  d.Word = "ALLOW_DRY_RUN";
  // Three distinct values reveal a flag stored in the wrong field.
  Event e = Record(d, newRequest("node", "join", "", {{"reason", "r"}, {"ticket", "t"}, {"approval", "a"}}));
  EXPECT_EQ(e.Reason, "r");
  EXPECT_EQ(e.Ticket, "t");
  EXPECT_EQ(e.Approval, "a");
}

}  // namespace
}  // namespace kezcli::audit

// The request context of a command.
#include "internal/kezcli/context.h"

#include <gtest/gtest.h>

namespace kezcli {
namespace {

// The full set that passes; the failing cases below each spoil one entry of a copy.
const std::map<std::string, std::string> kIntent = {
    {"reason", "r"}, {"ticket", "t"}, {"approval", "a"}, {"trace-id", "x"}};

TEST(Context, AuditIntentNeedsAllFourNonEmpty) {
  auto intent = [](std::map<std::string, std::string> flags) {
    return newRequest("node", "join", "", flags).HasAuditIntent();
  };
  EXPECT_TRUE(intent(kIntent));
  // The text "true" passes like any other value, since only emptiness is tested.
  EXPECT_TRUE(intent({{"reason", "true"}, {"ticket", "true"}, {"approval", "true"}, {"trace-id", "true"}}));
  EXPECT_TRUE(intent({{"reason", " "}, {"ticket", "t"}, {"approval", "a"}, {"trace-id", "x"}}));  // untrimmed
  auto without = kIntent;
  without["reason"] = "";
  EXPECT_FALSE(intent(without));
  // Restores the full set, so the next failure comes from the missing trace-id and not from the
  // emptied reason.
  without = kIntent;
  without.erase("trace-id");
  EXPECT_FALSE(intent(without));
  Request r = newRequest("node", "join", "edge", kIntent);
  EXPECT_EQ(r.CLIName, "kez");
  EXPECT_EQ(r.CompatibilityBackend, "tavrinctl");
  EXPECT_EQ(r.Flag("ticket"), "t");
  EXPECT_EQ(r.Flag("absent"), "");
}

}  // namespace
}  // namespace kezcli

#include "internal/kezcli/registry/registry.h"

#include <gtest/gtest.h>

namespace kezcli::registry {
namespace {

TEST(Registry, RegisterLookupReplaceCount) {
  Registry r = New();
  EXPECT_EQ(r.Count(), 0u);
  r.Register({"node", "join", "dry-run-first", true, false, true});
  r.Register({"node", "list", "dry-run-first", true, true, false});
  r.Register({"node", "join", "approval-gated", true, false, true});
  EXPECT_EQ(r.Count(), 2u);
  auto [join, found] = r.Lookup("node", "join");
  EXPECT_TRUE(found);
  EXPECT_EQ(join.SafetyMode, "approval-gated");
  auto [miss, missFound] = r.Lookup("node", "frobnicate");
  EXPECT_FALSE(missFound);
  EXPECT_FALSE(miss.Implemented);
  EXPECT_EQ(miss.Domain, "");
  // The key joins with a colon, so a colon inside a word cannot make two commands meet.
  EXPECT_EQ(Key("node", "join"), "node:join");
  EXPECT_FALSE(r.Lookup("node:join", "").second);
}

}  // namespace
}  // namespace kezcli::registry

/*
 * Calls Run twice on one temporary root: first with nothing written there, where the listing
 * passes, then with a broken readiness file, where the same command blocks.
 */
#include <gtest/gtest.h>

#include "internal/kezcli/kezcli.h"
#include "internal/testsupport/testsupport.h"

namespace kezcli {
namespace {

using testsupport::TempDir;

// The beta console runs bridge list in process and reads three keys of its data, with the status.
TEST(BridgeFront, ListInProcess) {
  TempDir d;
  Answer a = kezcli::Run({"bridge", "list", "--root", d.path(), "--json"});
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.result.Status, "PASS");
  ASSERT_TRUE(a.result.Data.isObject());
  const jsonx::Value* count = a.result.Data.find("bridge_count");
  // An ASSERT, since the lines below dereference the pointer and a missing key would crash the
  // test.
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->kind(), jsonx::Value::Kind::Int);
  EXPECT_EQ(count->asInt(), 5);
  for (const char* key : {"control_mode_enabled", "ready_for_real_execution"}) {
    const jsonx::Value* v = a.result.Data.find(key);
    ASSERT_NE(v, nullptr) << key;
    EXPECT_TRUE(v->isBool() && !v->asBool()) << key;
  }

  // A lone brace is incomplete JSON: the file is there but cannot be parsed, unlike the first run,
  // which passed without it.
  d.write("workshop/beta-expansion/bridges/bridge-readiness.json", "{");
  a = kezcli::Run({"bridge", "list", "--root", d.path(), "--json"});
  EXPECT_EQ(a.code, 2);
  EXPECT_EQ(a.result.Status, "BLOCKED");
  ASSERT_TRUE(a.result.Data.isObject());
  // Blocked data holds source_path alone, so a reader must look at the status before it expects
  // bridge_count.
  EXPECT_EQ(a.result.Data.size(), 1u);
  EXPECT_EQ(a.result.Data.getString("source_path"), "workshop/beta-expansion/bridges/bridge-readiness.json");
}

}  // namespace
}  // namespace kezcli

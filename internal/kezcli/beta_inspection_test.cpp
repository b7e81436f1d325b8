// The values the beta views read from decoded maps, and the classification they start from.
#include <gtest/gtest.h>

#include <limits>

#include "internal/jsonx/reader.h"
#include "internal/kezcli/beta_inspection.h"

namespace {

using kezcli::integerOf;

// Parses text with the generic option; text that does not parse is reported by name, and the test
// goes on with whatever v then holds.
jsonx::Value generic(const std::string& text) {
  jsonx::Value v;
  jsonx::ParseOptions o;
  o.generic = true;
  EXPECT_FALSE(jsonx::parse(text, v, o)) << text;
  return v;
}

// Truncation differs from rounding down on the negative side: -7.9 gives -7, not -8. Numbers
// beyond the integer range, such as 1e300, are held at the nearest end.
TEST(BetaValues, NumbersAreTruncatedTowardZero) {
  struct Case {
    const char* json;
    std::int64_t want;
  };
  const Case cases[] = {
      {R"({"n":7.9})", 7},
      {R"({"n":-7.9})", -7},
      {R"({"n":"7"})", 0},
      {R"({"n":true})", 0},
      {R"({"n":null})", 0},
      {R"({})", 0},
      {R"({"n":1e300})", std::numeric_limits<std::int64_t>::max()},
      {R"({"n":-1e300})", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(integerOf(generic(c.json), "n"), c.want) << c.json;
  // A value set as an integer is returned as it is, without passing through a double.
  jsonx::Value built = jsonx::Value::map();
  built.set("n", std::int64_t{5});
  EXPECT_EQ(integerOf(built, "n"), 5);
  // An array has no keys, so the answer is 0 before any lookup.
  EXPECT_EQ(integerOf(generic("[1]"), "n"), 0);
}

TEST(BetaValues, TextsAndFlagsOfAnotherTypeAreEmpty) {
  const jsonx::Value m = generic(R"({"s":"x","b":true,"sb":"true","n":1})");
  EXPECT_EQ(kezcli::textOf(m, "s"), "x");
  EXPECT_EQ(kezcli::textOf(m, "n"), "");
  EXPECT_TRUE(kezcli::flagOf(m, "b"));
  EXPECT_FALSE(kezcli::flagOf(m, "sb"));
  EXPECT_FALSE(kezcli::flagOf(m, "n"));
}

// Each field starts out opposite to the read-only view, while the reference already present must
// survive, with the release pointer after it.
TEST(BetaValues, ResetUndoesAMutationShapedClassification) {
  kezcli::Result r;
  r.Status = "PLAN_ONLY";
  r.DryRun = r.RequiresApproval = r.CanExecute = true;
  r.Boundary.RuntimeMutation = true;
  r.EvidenceRefs = {"contract.md"};
  kezcli::resetReadOnlyView(r, "message");
  EXPECT_EQ(r.Status, "PASS");
  EXPECT_EQ(r.SafetyMode, "read-only");
  EXPECT_TRUE(r.ReadOnly);
  EXPECT_FALSE(r.DryRun || r.RequiresApproval || r.CanExecute || r.Boundary.RuntimeMutation);
  EXPECT_EQ(r.EvidenceRefs, (kezcli::Words{"contract.md", "workshop/beta-expansion/release-pointer.json"}));
}

}  // namespace

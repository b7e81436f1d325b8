/*
 * Checks the scope code through its public functions, mostly with tables of literal inputs. The
 * range test and the parser cases need no files, and the file reader is tried only with blank
 * paths, which it refuses before opening anything. The validation test uses a default package to
 * show that no time gets into the report.
 */
#include <gtest/gtest.h>

#include "internal/discoveryadmission/discoveryadmission.h"

namespace {

namespace da = discoveryadmission;

TEST(PrivateIPv4CIDR, TheWholeRangeMustBePrivate) {
  struct Case {
    const char* text;
    bool isPrivate;
  };
  const Case cases[] = {
      {"10.0.0.0/8", true},
      {"10.1.2.3/24", true},  // host bits set: the network 10.1.2.0/24
      {"10.255.255.255/32", true},
      {"172.16.0.0/12", true},
      {"172.31.0.0/16", true},
      {"192.168.0.0/16", true},
      {"192.168.7.7/31", true},
      {"::ffff:192.168.7.0/120", true},
      {"::ffff:10.0.0.0/104", true},
      {"10.0.0.0/1", false},  // half the IPv4 space behind a private first address
      {"10.0.0.0/7", false},
      {"192.168.0.0/8", false},
      {"172.16.0.0/11", false},
      {"172.32.0.0/16", false},
      {"172.15.255.0/24", false},
      {"11.0.0.0/8", false},
      {"127.0.0.0/8", false},
      {"0.0.0.0/0", false},
      {"::ffff:192.168.7.0/95", false},
      {"::ffff:10.0.0.0/100", false},
      {"fd00::/8", false},
      {"::/0", false},
      {"10.0.0.0", false},
      {" 10.0.0.0/8", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output, which a bare loop would not show.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(da::privateIPv4CIDR(c.text), c.isPrivate);
  }
}

TEST(ParseScope, StrictTypesNullAndUnknownKeys) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"null is an empty scope", "null", true},
      {"unknown keys ignored", R"({"x":[1,{"y":2}],"schema":"s"})", true},
      {"keys matched without case", R"({"SCHEMA":"s","Operator_Approved":true})", true},
      {"null members leave the field", R"({"operator_approved":null,"authorized_cidrs":null})", true},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"text for a boolean", R"({"operator_approved":"true"})", false},
      {"list for a boolean", R"({"control_permitted":[]})", false},
      {"number for a text", R"({"schema":1})", false},
      {"text for a list", R"({"authorized_cidrs":"10.0.0.0/8"})", false},
      {"number in a list", R"({"read_only_protocols":["a",1]})", false},
      {"text seed", R"({"authorized_asset_seed":["gw-01"]})", false},
      {"seed with a number id", R"({"authorized_asset_seed":[{"id":1}]})", false},
      {"a list", "[]", false},
      {"a text", "\"scope\"", false},
      {"two values", "{} {}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    da::ScopePackage p;
    // A leftover value that a failed parse has to clear; without it the check for an empty schema
    // would pass even if out were never touched.
    p.schema = "before";
    platform::Error e = da::parseScope(c.text, p);
    // An Error is true when something went wrong, so !e means the text was accepted.
    EXPECT_EQ(!e, c.ok) << e.text();
    if (!c.ok) {
      EXPECT_EQ(p.schema, "");  // an empty package after an error
      EXPECT_FALSE(p.authorized_asset_seed.has_value());
    }
  }
  da::ScopePackage p;
  // ASSERT_FALSE here means "no error". The null inside the seed list must count as one seed, not
  // be dropped.
  ASSERT_FALSE(da::parseScope(R"({"SCHEMA":"s","Operator_Approved":true,"authorized_asset_seed":[null]})", p));
  EXPECT_EQ(p.schema, "s");
  EXPECT_TRUE(p.operator_approved);
  ASSERT_TRUE(p.authorized_asset_seed.has_value());
  EXPECT_EQ(p.authorized_asset_seed->size(), 1u);
}

// Compares the exact message, so rewording it in ReadScopeFile breaks this test.
TEST(ReadScopeFile, BlankPathIsRequired) {
  for (const char* path : {"", "  ", "\t\n"}) {
    da::ScopePackage p;
    platform::Error e = da::ReadScopeFile(path, p);
    EXPECT_EQ(e.text(), "scope input is required");
  }
}

TEST(ValidateScope, UsesNoClock) {
  da::ScopePackage p;
  const da::ScopeReport r = da::ValidateScope(p);
  EXPECT_EQ(r.created_utc, "");
  // The key must be missing, not present with an empty text.
  EXPECT_EQ(r.toJSON().find("created_utc"), nullptr);
  EXPECT_FALSE(r.valid());
}

}  // namespace

// The answer record, its defaults and its JSON form.
#include <gtest/gtest.h>

#include <regex>

#include "internal/kezcli/judge.h"
#include "internal/kezcli/result.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {
namespace {

std::string json(const Result& r) { return jsonx::encodeOrDie(toJSON(r), jsonx::EncodeOptions{}); }

class FixedClock : public ::testing::Test {
 protected:
  void SetUp() override { timeutil::setNowForTesting(timeutil::Time::fromUnixNanos(1777636800123456789LL)); }
  void TearDown() override { timeutil::setNowForTesting(timeutil::Time{}); }
};

TEST_F(FixedClock, DefaultRecordExactJSON) {
  Result r = baseResult({"node", "list"}, {}, false);
  EXPECT_EQ(json(r), R"({
  "schema": "kez.cli.result.v1",
  "cli_name": "kez",
  "compatibility_backend": "tavrinctl",
  "status": "PLAN_ONLY",
  "safety_mode": "read-only/dry-run",
  "read_only": true,
  "dry_run": false,
  "requires_approval": false,
  "can_execute": false,
  "recommendation_only": true,
  "human_sovereignty": true,
  "boundary_flags": {
    "public_exposure": false,
    "public_route_changed": false,
    "customer_system_access": false,
    "bridge_control_mode": false,
    "ai_direct_mutation": false,
    "automatic_admission": false,
    "source_to_runtime_movement": false,
    "ca_private_key_movement": false,
    "authority_key_export": false,
    "live_service_mutation": false,
    "runtime_mutation": false
  },
  "command_family_count": 140,
  "positionals": [
    "node",
    "list"
  ],
  "message": "Command cataloged. No runtime mutation performed.",
  "warnings": [],
  "blockers": [],
  "evidence_refs": [
    "TAVRIN_ERA621_ERA640_KEZ_SOLVANE_CLI_AUTHORITY_CONTRACT.md",
    "TAVRIN_ERA641_ERA680_KEZ_PLATFORM_COMMAND_PLANE_EXPANSION_CONTRACT.md"
  ],
  "created_utc": "2026-05-01T12:00:00Z"
}
)");
}

TEST_F(FixedClock, OptionalFieldsAppearInTheirPlaceWhenSet) {
  Result r = baseResult({}, {{"zone", "1"}, {"as", "2"}}, true);
  r.Domain = "d";
  r.Verb = "v";
  r.Resource = "x";
  r.GovernanceCommandFamilyCount = 24;
  r.ModelProfileCount = 2;
  r.Next = {"n"};
  r.Data = jsonx::Value::map();
  r.Data.set("k", 1);
  std::vector<std::string> keys;
  const jsonx::Value v = toJSON(r);
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "cli_name", "compatibility_backend", "status", "domain", "verb",
                                            "resource", "safety_mode", "read_only", "dry_run", "requires_approval",
                                            "can_execute", "recommendation_only", "human_sovereignty",
                                            "boundary_flags", "command_family_count",
                                            "governance_command_family_count", "model_profile_count", "global_flags",
                                            "message", "next", "data", "warnings", "blockers", "evidence_refs",
                                            "created_utc"}));
  EXPECT_NE(json(r).find("\"global_flags\": {\n    \"as\": \"2\",\n    \"zone\": \"1\"\n  }"), std::string::npos);
}

TEST(Result, DataKeysPrintSortedAtEveryDepth) {
  Result r = baseResult({"x"}, {}, false);
  r.Data = jsonx::Value::object();  // even a record filled in order prints sorted at the top
  r.Data.set("verified", true);
  r.Data.set("scope", "s");
  jsonx::Value nested = jsonx::Value::map();
  nested.set("b", 1);
  nested.set("a", 2);
  r.Data.set("evidence_redacted", nested);
  const std::string text = json(r);
  const auto e = text.find("\"evidence_redacted\""), s = text.find("\"scope\""), v = text.find("\"verified\"");
  EXPECT_LT(e, s);
  EXPECT_LT(s, v);
  EXPECT_LT(text.find("\"a\": 2"), text.find("\"b\": 1"));
}

TEST(Result, EmptyDataIsLeftOut) {
  Result r = baseResult({"x"}, {}, false);
  r.Data = jsonx::Value::map();
  EXPECT_EQ(json(r).find("\"data\""), std::string::npos);
}

TEST(Result, CreatedUTCIsWholeSecondsWithZ) {
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  EXPECT_TRUE(std::regex_match(baseResult({}, {}, false).CreatedUTC, form));
}

TEST(Result, FlagsAreCopiedWithoutInlineSigningKeys) {
  Flags flags = {{"signature-key", "s3cr3t"}, {"local-signature-key", "k2"}, {"json", "true"}};
  Result r = baseResult({"epf"}, flags, false);
  EXPECT_EQ(r.GlobalFlags, (Flags{{"json", "true"}}));
  flags["late"] = "added";
  EXPECT_EQ(r.GlobalFlags.count("late"), 0u);
  Result onlyKeys = baseResult({"epf"}, {{"signature-key", "s3cr3t"}}, false);
  EXPECT_EQ(json(onlyKeys).find("global_flags"), std::string::npos);
  EXPECT_EQ(json(onlyKeys).find("s3cr3t"), std::string::npos);
}

// The flags and words of the record show by their sources, whatever their names: the pilot's
// target in its redacted form alone, under any spelling of its option; a password never shows
// under another name, or as a word of its own (by its place where it fits not its slot).
TEST(Result, FlagsAndWordsShowThroughTheOneRedaction) {
  const Result r = parseArgs({"bridge", "private-lab-pilot", "http://op:SeCrEt1@evil.example/", "--target_url",
                              "http://op:SeCrEt1@evil.example/", "--Target-URL", "op:SeCrEt1@evil.example", "--url",
                              "http://op:2024/SeCrEt1@127.0.0.1/", "--Signature_Key", "k3", "--reason", "maintenance"})
                       .stamped;
  // A URL with a user shows only as the target does (its user "redacted:redacted"); one that does
  // not parse by its place, as the value of an option kez does not know.
  EXPECT_EQ(r.GlobalFlags, (Flags{{"target_url", "http://redacted:redacted@evil.example/"},
                                  {"Target-URL", "word-7"},
                                  {"url", "word-9"},  // no option kez knows: by its place
                                  {"Signature_Key", "redacted"},
                                  {"reason", "maintenance"}}));
  EXPECT_EQ(r.Positionals, (Words{"bridge", "private-lab-pilot", "word-3"}));
}

// The record of a catalogue route shows no value under an option named for a secret, and in the
// domains of secrets and keys no value word: the option "value" and every word after the
// resource. Other domains keep theirs; the printed JSON holds to the same for a record filled
// otherwise.
TEST(Result, ASecretsValueShowsUnderNoNameAndAsNoWord) {
  struct Row {
    Words words;
    Flags flags;
    Words wantWords;
    Flags wantFlags;
  };
  const std::vector<Row> rows = {
      {{"node", "list"},
       {{"password", "hunter2"}, {"API_KEY", "hunter2"}, {"Private-Key", "hunter2"}, {"access_token", "hunter2"},
        {"signature-key-id", "kid-1"}, {"key-file", "k.pem"}, {"reason", "maintenance"}},
       {"node", "list"},
       {{"password", "redacted"}, {"API_KEY", "redacted"}, {"Private-Key", "redacted"}, {"access_token", "redacted"},
        {"signature-key-id", "kid-1"}, {"key-file", "k.pem"}, {"reason", "maintenance"}}},
      // A key id and a key file show on any route, the one that takes them too.
      {{"epf", "adapter-sign-target"},
       {{"signature-key-id", "kid-1"}, {"key-file", "k.pem"}, {"Signature_Key", "hunter2"}},
       {"epf", "adapter-sign-target"},
       {{"signature-key-id", "kid-1"}, {"key-file", "k.pem"}, {"Signature_Key", "redacted"}}},
      {{"secret", "set", "db-password", "hunter2", "more"},
       {{"value", "hunter2"}, {"VALUE", "hunter2"}, {"reason", "rotate"}},
       {"secret", "set", "db-password", "redacted", "redacted"},
       {{"value", "redacted"}, {"VALUE", "redacted"}, {"reason", "rotate"}}},
      {{"key", "import", "k1", "-----BEGIN PRIVATE KEY-----"},
       {{"Value", "hunter2"}},
       {"key", "import", "k1", "redacted"},
       {{"Value", "redacted"}}},
      {{"Secret", "set", "db", "--", "hunter2"}, {}, {"Secret", "set", "db", "redacted", "redacted"}, {}},
      {{"config", "set", "retries", "5"}, {{"selector", "5"}}, {"config", "set", "retries", "5"}, {{"selector", "5"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.words));
    const Result r = baseResult(row.words, row.flags, false);
    EXPECT_EQ(r.Positionals, row.wantWords);
    EXPECT_EQ(r.GlobalFlags, row.wantFlags);
    Result filled = r;
    filled.Positionals = row.words;
    filled.GlobalFlags = row.flags;
    EXPECT_EQ(jsonx::encodeOrDie(shownAnswerJSON(filled), jsonx::EncodeOptions{}), json(r));
  }
}

TEST(Result, ValueOrTakesTheFirstNonBlankUntrimmed) {
  EXPECT_EQ(valueOr({"", " a ", "b"}), " a ");
  EXPECT_EQ(valueOr({" \t", "\xe2\x80\x83", "c"}), "c");
  EXPECT_EQ(valueOr({" ", ""}), "");
  EXPECT_EQ(valueOr({}), "");
}

}  // namespace
}  // namespace kezcli

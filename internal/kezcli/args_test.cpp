// The argument grammar.
#include <gtest/gtest.h>

#include "internal/kezcli/args.h"

namespace kezcli {
namespace {

TEST(ParseArgs, Grammar) {
  struct Case {
    std::vector<std::string> args;
    Words positionals;
    Flags flags;
    bool dryRun;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}, false},
      {{"plan", "-f", "-x"}, {"plan", "-x"}, {{"file", "true"}}, false},
      {{"plan", "-f", ""}, {"plan"}, {{"file", ""}}, false},
      {{"plan", "-f"}, {"plan"}, {{"file", "true"}}, false},
      {{"plan", "-f", "m.yaml", "x"}, {"plan", "x"}, {{"file", "m.yaml"}}, false},
      {{"plan", "-f", "--json"}, {"plan"}, {{"file", "true"}, {"json", "true"}}, false},
      {{"node", "create", "--dry-run", "edge-node-01"}, {"node", "create", "edge-node-01"}, {{"dry-run", "true"}}, true},
      {{"node", "create", "--fleet", "alpha"}, {"node", "create"}, {{"fleet", "alpha"}}, false},
      {{"--reason", "--ticket", "T"}, {}, {{"reason", "true"}, {"ticket", "T"}}, false},
      {{"--reason", ""}, {}, {{"reason", ""}}, false},
      {{"--reason", "-f"}, {}, {{"reason", "-f"}}, false},
      {{"--reason", "-"}, {}, {{"reason", "-"}}, false},
      {{"--name="}, {}, {{"name", ""}}, false},
      {{"--name=a=b=c"}, {}, {{"name", "a=b=c"}}, false},
      {{"--=v"}, {}, {{"", "v"}}, false},
      {{"--", "a", "--x", "y"}, {"--", "a"}, {{"x", "y"}}, false},
      {{"-h", "-", "-v", ""}, {"-h", "-", "-v", ""}, {}, false},
      {{"--scope", "a", "--scope", "b"}, {}, {{"scope", "b"}}, false},
      {{"--dry-run=yes"}, {}, {{"dry-run", "yes"}}, false},
      {{"--dry-run=TRUE"}, {}, {{"dry-run", "TRUE"}}, false},
      {{"--dry-run=true"}, {}, {{"dry-run", "true"}}, true},
      {{"--dry-run", "--dry-run=1"}, {}, {{"dry-run", "1"}}, false},
      {{"--json", "x", "--yaml", "y", "--verbose", "--quiet", "--force", "--yes", "--break-glass", "--watch", "--lock",
        "--commit", "--no-commit", "z"},
       {"x", "y", "z"},
       {{"json", "true"}, {"yaml", "true"}, {"verbose", "true"}, {"quiet", "true"}, {"force", "true"},
        {"yes", "true"}, {"break-glass", "true"}, {"watch", "true"}, {"lock", "true"}, {"commit", "true"},
        {"no-commit", "true"}},
       false},
      {{"--format", "json", "--output", "json"}, {}, {{"format", "json"}, {"output", "json"}}, false},
      {{"--f", "m.yaml"}, {}, {{"f", "m.yaml"}}, false},
      {{"--file", "a", "-f", "b"}, {}, {{"file", "b"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Invocation p = parseArgs(c.args);
    EXPECT_EQ(p.positionals, c.positionals);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.dryRun, c.dryRun);
  }
}

TEST(ParseArgs, JSONSwitchNeedsExactlyTrue) {
  EXPECT_TRUE(parseArgs({"--json"}).json);
  EXPECT_TRUE(parseArgs({"--json=true"}).json);
  EXPECT_FALSE(parseArgs({"--json=1"}).json);
  EXPECT_FALSE(parseArgs({"--format=json"}).json);
}

TEST(WantsJSON, OnlyTheThreeExactWords) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"--json"}, true},
      {{"status", "--format=json"}, true},
      {{"x", "y", "--output=json"}, true},
      {{"--json=true"}, false},
      {{"--format", "json"}, false},
      {{"--output", "json"}, false},
      {{"--JSON"}, false},
      {{"-json"}, false},
      {{"--format=JSON"}, false},
      {{}, false},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(wantsJSON(args), want);
  }
}

}  // namespace
}  // namespace kezcli

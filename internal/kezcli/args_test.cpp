// The argument grammar.
#include <gtest/gtest.h>

#include "internal/kezcli/args.h"
#include "internal/textutil/textutil.h"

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

// An acting flow reads an option in any spelling of its name ("_" for "-", any letter case) as
// that option, and refuses, before it acts, a name it does not take, a name with a hidden
// character, an option written with one hyphen, and a dry run asked for and refused at once.
// A word near the verb of an acting flow of its domain names that verb; a word near none, or
// near a flow of another domain, names nothing.
TEST(ClosestActingVerb, OnlyANearVerbOfTheDomain) {
  struct Case {
    const char* domain;
    const char* word;
    const char* want;
  };
  const Case cases[] = {
      {"epf", "controled-execution", "controlled-execution"},
      {"epf", "CONTROLLED_EXECUTION", "controlled-execution"},
      {"epf", "controlled-excution", "controlled-execution"},
      {"epf", "contrlled-exectuion", "controlled-execution"},  // three changes in a long verb
      {"epf", "controlled-rolback", "controlled-rollback"},
      {"epf", "adapter-sign-targt", "adapter-sign-target"},
      {"epf", "adapter-certfy", "adapter-certify"},
      {"epf", "adaptr-crtfy", ""},  // three changes in a short verb
      {"epf", "controlled", ""},
      {"epf", "rollback", ""},
      {"epf", "status", ""},
      {"epf", "", ""},
      {"epf", "admission-instal", ""},  // a bridge flow
      {"bridge", "admission-instal", "admission-install"},
      {"bridge", "private-lab-pilt", "private-lab-pilot"},
      {"first-run", "runn", "run"},
      {"first-run", "up", ""},  // two changes in a verb of three letters
  };
  for (const Case& c : cases) EXPECT_EQ(closestActingVerb(c.domain, c.word), c.want) << c.domain << " " << c.word;
}

TEST(ActingOptions, OneReadingOfEveryName) {
  const char* const taken[] = {"dry-run", "install-root", "root", "json"};
  struct Case {
    std::vector<std::string> args;
    Flags flags;          // when taken
    std::string blocker;  // when refused
  };
  const std::vector<Case> cases = {
      {{"first-run", "run"}, {}, ""},
      {{"first-run", "run", "--dry-run", "--json"}, {{"dry-run", "true"}, {"json", "true"}}, ""},
      {{"first-run", "run", "--dry_run"}, {{"dry-run", "true"}}, ""},
      {{"first-run", "run", "--DRY-RUN"}, {{"dry-run", "true"}}, ""},
      {{"first-run", "run", "--Dry_Run=no"}, {{"dry-run", "no"}}, ""},
      // A switch in any spelling never takes the next word: that word is one of its own, and
      // a word the flow does not take.
      {{"first-run", "run", "--DRY-RUN", "x"}, {}, "unknown_word:x"},
      {{"first-run", "run", "--DRY-RUN", "false"}, {}, "unknown_word:false"},
      {{"first-run", "run", "--dry_run", "FALSE"}, {}, "unknown_word:FALSE"},
      {{"first-run", "run", "--dry-run", "false"}, {}, "unknown_word:false"},
      {{"first-run", "run", "--Json", "x"}, {}, "unknown_word:x"},
      {{"first-run", "run", "--DRY-RUN", "--root", "a"}, {{"dry-run", "true"}, {"root", "a"}}, ""},
      {{"first-run", "run", "--root", "a", "--Dry_Run"}, {{"dry-run", "true"}, {"root", "a"}}, ""},
      {{"first-run", "run", "extra"}, {}, "unknown_word:extra"},
      {{"first-run", "run", "", "--root", "a"}, {}, "unknown_word:"},
      // A word that begins with another dash is an option mistyped, alone or as a value.
      {{"first-run", "run", "\xe2\x80\x94" "dry-run"}, {}, "unknown_option:\xe2\x80\x94" "dry-run"},
      {{"first-run", "run", "--install-root", "\xe2\x80\x93" "dry-run"}, {}, "unknown_option:\xe2\x80\x93" "dry-run"},
      {{"first-run", "run", "--DRY-RUN", "\xef\xbc\x8d" "x"}, {}, "unknown_option:\xef\xbc\x8d" "x"},
      {{"first-run", "run", "--install-root", "-dry-run"}, {}, "unknown_option:-dry-run"},
      {{"first-run", "run", "--install-root", "-"}, {{"install-root", "-"}}, ""},
      {{"first-run", "run", "--install-root=\xe2\x88\x92" "x"}, {{"install-root", "\xe2\x88\x92" "x"}}, ""},
      {{"first-run", "run", "--install-root", "a\xe2\x80\x94" "b"}, {{"install-root", "a\xe2\x80\x94" "b"}}, ""},
      // One option given twice: refused with two values, whatever the spelling; one value taken.
      {{"first-run", "run", "--Install_Root", "a", "--install-root=b"}, {}, "option_given_twice_with_different_values:--install-root"},
      {{"first-run", "run", "--root=b", "--ROOT", "a"}, {}, "option_given_twice_with_different_values:--root"},
      {{"first-run", "run", "--root=b", "--ROOT", "b"}, {{"root", "b"}}, ""},
      {{"first-run", "run", "--root=b", "--ROOT", "b "}, {}, "option_given_twice_with_different_values:--root"},
      {{"first-run", "run", "--json", "--JSON=yes"}, {{"json", "yes"}}, ""},
      {{"first-run", "run", "--json", "--JSON=false"}, {}, "option_given_twice_with_different_values:--json"},
      {{"first-run", "run", "--dry-run", "--DRY_RUN"}, {{"dry-run", "true"}}, ""},
      {{"first-run", "run", "--dry-run=FALSE", "--dry-run=false"}, {{"dry-run", "false"}}, ""},
      {{"first-run", "run", "--dry-run", "=true"}, {}, "unknown_word:=true"},
      // The words that ask for JSON are taken by every flow, as how the answer prints.
      {{"first-run", "run", "--output=json", "--format=json", "--JSON"}, {{"json", "true"}}, ""},
      {{"first-run", "run", "--output", "json"}, {}, "unknown_option:--output"},
      {{"first-run", "run", "--format", "json"}, {}, "unknown_option:--format"},
      {{"first-run", "run", "--format=yaml"}, {}, "unknown_option:--format"},
      {{"first-run", "run", "--dryrun"}, {}, "unknown_option:--dryrun"},
      {{"first-run", "run", "--dry-rn"}, {}, "unknown_option:--dry-rn"},
      {{"first-run", "run", "--dry-run =true"}, {}, "unknown_option:--dry-run "},
      {{"first-run", "run", "--dry\xc2\xa0run"}, {}, "unknown_option:--dry\xc2\xa0run"},
      {{"first-run", "run", "--\xef\xbd\x84ry-run"}, {}, "unknown_option:--\xef\xbd\x84ry-run"},
      {{"first-run", "run", "--=x"}, {}, "unknown_option:--"},
      {{"first-run", "run", "-f", "x"}, {}, "unknown_option:-f"},
      {{"first-run", "run", "-dry-run"}, {}, "unknown_option:-dry-run"},
      {{"first-run", "run", "--"}, {}, "unknown_option:--"},
      {{"first-run", "run", "--dry-run\xe2\x80\x8b"}, {}, "option_control_or_format_character"},
      {{"first-run", "run", "--ro\not=x"}, {}, "option_control_or_format_character"},
      {{"first-run", "run", "--dry-run", "--dry-run=false"}, {}, "dry_run_given_twice_with_different_values"},
      {{"first-run", "run", "--dry-run=FALSE", "--dry_run=1"}, {}, "dry_run_given_twice_with_different_values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ActingOptions o = readActingOptions(parseArgs(c.args), "kez first-run run", taken, 2);
    EXPECT_EQ(o.blocker, c.blocker);
    EXPECT_EQ(o.flags, c.flags);
    if (c.blocker.empty()) {
      EXPECT_EQ(o.message, "");
      continue;
    }
    // The refusal names what it refused, one line, and the options the flow takes.
    EXPECT_TRUE(o.message.ends_with(", so nothing was written; kez first-run run takes --dry-run, --install-root, "
                                    "--root, --json."))
        << o.message;
    EXPECT_FALSE(textutil::hasControlOrFormat(o.message)) << o.message;
  }
  auto message = [&taken](std::vector<std::string> args) {
    return readActingOptions(parseArgs(args), "kez first-run run", taken, 2).message;
  };
  EXPECT_EQ(message({"first-run", "run", "--dry-rn"}),
            "Option \"--dry-rn\" is not one it takes, so nothing was written; kez first-run run takes --dry-run, "
            "--install-root, --root, --json.");
  EXPECT_EQ(message({"first-run", "run", "--DRY-RUN", "false"}),
            "Word \"false\" is not one it takes, so nothing was written; kez first-run run takes --dry-run, "
            "--install-root, --root, --json.");
  EXPECT_EQ(message({"first-run", "run", "\xe2\x80\x94" "dry-run"}),
            "Option \"\xe2\x80\x94" "dry-run\" is not one it takes: it begins with a dash other than \"-\", so nothing was "
            "written; kez first-run run takes --dry-run, --install-root, --root, --json.");
}

// A word a switch took from the grammar goes back in its place among the positional words: the
// install takes the bridge it names there.
TEST(ActingOptions, AWordASwitchTookStaysInItsPlace) {
  const Invocation call = parseArgs({"--JSON", "bridge", "admission-install", "--Dry_Run", "vantel-bridge", "--root", "r"});
  const ActingOptions o = readActingOptions(call, ActingFlow::AdmissionInstall);
  EXPECT_EQ(o.blocker, "");
  EXPECT_EQ(o.words, (Words{"bridge", "admission-install", "vantel-bridge"}));
  EXPECT_EQ(o.flags, (Flags{{"json", "true"}, {"dry-run", "true"}, {"root", "r"}}));
  const ActingOptions more = readActingOptions(
      parseArgs({"bridge", "admission-install", "--DRY-RUN", "vantel-bridge", "x"}), ActingFlow::AdmissionInstall);
  EXPECT_EQ(more.blocker, "unknown_word:x");
  EXPECT_EQ(more.words, Words{});
  EXPECT_EQ(readActingOptions(parseArgs({"epf", "controlled-rollback", "vantel-bridge"}), ActingFlow::ControlledRollback)
                .blocker,
            "unknown_word:vantel-bridge");
}

// How an acting flow's answer prints: as the last switch that says so asks, read as the flow's
// options are, or else as wantsJSON reads the words.
TEST(ActingOptions, HowTheAnswerPrints) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},
      {{"--json"}, true},
      {{"--JSON"}, true},
      {{"--Json=true"}, true},
      {{"--JSON", "x"}, true},
      {{"--json=yes"}, true},
      {{"--json=false"}, false},
      {{"--json", "--JSON=FALSE"}, false},
      {{"--format", "json"}, true},
      {{"--FORMAT=Json"}, true},
      {{"--format", "text"}, false},
      {{"--format=json", "--json=false"}, false},
      {{"--json=false", "--format=json"}, true},
      {{"--output=json"}, true},
      {{"--output", "json"}, false},
      {{"--yaml"}, false},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(answersInJSON(parseArgs(args)), want);
    EXPECT_EQ(readActingOptions(parseArgs(args), ActingFlow::FirstRun).json, want);
  }
  // A refusal prints as asked too.
  const ActingOptions refused = readActingOptions(parseArgs({"first-run", "run", "--JSON", "--bogus"}), ActingFlow::FirstRun);
  EXPECT_EQ(refused.blocker, "unknown_option:--bogus");
  EXPECT_TRUE(refused.json);
}

// Every acting flow takes the words that say why it runs and how it answers, and refuses YAML
// and any format but JSON and text, saying how it answers.
TEST(ActingOptions, TheWordsEveryFlowTakes) {
  for (const ActingFlow flow : {ActingFlow::ControlledExecution, ActingFlow::ControlledRollback,
                                ActingFlow::AdmissionInstall, ActingFlow::FirstRun, ActingFlow::PrivateLabPilot,
                                ActingFlow::AdmissionCandidate}) {
    const Words words = flow == ActingFlow::FirstRun             ? Words{"first-run", "run"}
                        : flow == ActingFlow::ControlledExecution ? Words{"epf", "controlled-execution"}
                        : flow == ActingFlow::ControlledRollback  ? Words{"epf", "controlled-rollback"}
                                                                  : Words{"bridge", "verb", "vantel-bridge"};
    auto read = [&](std::vector<std::string> more) {
      std::vector<std::string> args = words;
      args.insert(args.end(), more.begin(), more.end());
      return readActingOptions(parseArgs(args), flow);
    };
    const ActingOptions o = read({"--reason", "r", "--TICKET=t", "--trace_id", "x", "--quiet", "--Verbose", "--format",
                                  "JSON"});
    EXPECT_EQ(o.blocker, "");
    EXPECT_EQ(o.flags, (Flags{{"reason", "r"}, {"ticket", "t"}, {"trace-id", "x"}, {"quiet", "true"},
                              {"verbose", "true"}, {"format", "JSON"}}));
    EXPECT_TRUE(o.json);
    const ActingOptions yaml = read({"--yaml"});
    EXPECT_EQ(yaml.blocker, "unknown_option:--yaml");
    EXPECT_NE(yaml.message.find("is not one it takes: kez "), std::string::npos) << yaml.message;
    EXPECT_NE(yaml.message.find(" answers in text or JSON (--json), so nothing was written; "), std::string::npos)
        << yaml.message;
    EXPECT_EQ(read({"--format=yaml"}).blocker, "unknown_format:yaml");
    EXPECT_EQ(read({"--format", "xml"}).blocker, "unknown_format:xml");
  }
  // The pilot's target under any spelling of its name is its target, and under another name refused.
  const ActingOptions pilot = readActingOptions(
      parseArgs({"bridge", "private-lab-pilot", "vantel-bridge", "--Target_URL", "http://127.0.0.1:1"}),
      ActingFlow::PrivateLabPilot);
  EXPECT_EQ(pilot.flags, (Flags{{"target-url", "http://127.0.0.1:1"}}));
  EXPECT_EQ(readActingOptions(parseArgs({"bridge", "private-lab-pilot", "vantel-bridge", "--url", "x"}),
                              ActingFlow::PrivateLabPilot)
                .blocker,
            "unknown_option:--url");
}

// The dashes that begin an option mistyped: every dash but the hyphen-minus, and nothing else.
TEST(ActingOptions, OtherDashes) {
  for (const char* dash : {"\xe2\x80\x90", "\xe2\x80\x91", "\xe2\x80\x92", "\xe2\x80\x93", "\xe2\x80\x94",
                           "\xe2\x80\x95", "\xe2\x88\x92", "\xef\xb9\x98", "\xef\xb9\xa3", "\xef\xbc\x8d"}) {
    EXPECT_TRUE(beginsWithOtherDash(std::string(dash) + "dry-run")) << textutil::quote(dash);
    EXPECT_TRUE(beginsWithOtherDash(dash)) << textutil::quote(dash);
  }
  for (const char* word : {"", "-", "--dry-run", "dry-run", "a\xe2\x80\x94", "\xe2\x80\x8b", "\xe2\x80\x96",
                           "\xe2\x80\x8f", "\xe2\x88\x93", "\xef\xbc\x8e", "\xe2\x80"})
    EXPECT_FALSE(beginsWithOtherDash(word)) << textutil::quote(word);
}

// One value means one thing in every acting flow: only "false", in any letter case, is no dry run.
TEST(ActingOptions, WhatAsksForADryRun) {
  for (const char* v : {"true", "TRUE", "1", "0", "yes", "no", "", "false ", "off"}) EXPECT_TRUE(dryRunValueAsks(v)) << v;
  for (const char* v : {"false", "FALSE", "False"}) EXPECT_FALSE(dryRunValueAsks(v)) << v;
  EXPECT_FALSE(asksForDryRun({}));
  EXPECT_TRUE(asksForDryRun({{"dry-run", "TRUE"}}));
  EXPECT_FALSE(asksForDryRun({{"dry-run", "fAlSe"}}));
}

}  // namespace
}  // namespace kezcli

// The argument grammar.
#include <gtest/gtest.h>

#include <algorithm>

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

// An option's word, in any dash or "/" form, and the word written right after it show by their
// places in the stamped record; a word with a flag between it and the option's word, a path and
// a bare "--" show as typed.
TEST(ParseArgs, AnOptionsWordAndTheWordAfterItShowByTheirPlaces) {
  const std::vector<std::pair<std::vector<std::string>, Words>> cases = {
      {{"deploy", "plan", "web", "-password", "hunter2"}, {"deploy", "plan", "web", "word-4", "word-5"}},
      {{"-password", "hunter2", "deploy"}, {"word-1", "word-2", "deploy"}},
      {{"deploy", "\u2013pw", "hunter2"}, {"deploy", "word-2", "word-3"}},
      {{"deploy", "plan", "\u2212pw", "hunter2"}, {"deploy", "plan", "word-3", "word-4"}},
      {{"deploy", "plan", "/password", "hunter2"}, {"deploy", "plan", "word-3", "word-4"}},
      {{"deploy", "plan", "/p:x", "y"}, {"deploy", "plan", "word-3", "word-4"}},
      {{"deploy", "-p", "--json", "web"}, {"deploy", "word-2", "web"}},
      {{"deploy", "-p", "-q", "web"}, {"deploy", "word-2", "word-3", "word-4"}},
      {{"deploy", "plan", "/srv/kez"}, {"deploy", "plan", "/srv/kez"}},
      {{"deploy", "--", "web"}, {"deploy", "--", "web"}},
      {{"deploy", "-", "web"}, {"deploy", "-", "web"}},
  };
  for (const auto& [args, shown] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Invocation p = parseArgs(args);
    EXPECT_EQ(p.stamped.Positionals, shown);
    for (std::size_t i = 0; i < p.positionals.size(); i++)
      EXPECT_EQ(p.shownWord(i), shown[i]) << i;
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
      // The aliases are verbs too, each as near as it is.
      {"epf", "sign_target", "sign-target"},
      {"epf", "Sign-Target", "sign-target"},
      {"epf", "sign-targt", "sign-target"},
      {"epf", "certify-adaptor", "certify-adapter"},
      {"epf", "certifed-adapter", "certified-adapter"},
  };
  for (const Case& c : cases) EXPECT_EQ(closestActingVerb(c.domain, c.word), c.want) << c.domain << " " << c.word;
  // A route's verb that is an acting verb or alias as written is near none; any other spelling
  // of one is near it.
  for (const char* verb : {"adapter-sign-target", "sign-target", "adapter-certify", "certify-adapter",
                           "certified-adapter", "controlled-execution"})
    EXPECT_EQ(nearActingVerb("epf", verb), "") << verb;
  EXPECT_EQ(nearActingVerb("bridge", "private-lab-pilot"), "");
  EXPECT_EQ(nearActingVerb("epf", "Adapter_Certify"), "adapter-certify");
  EXPECT_EQ(nearActingVerb("bridge", "Private_Lab_Pilot"), "private-lab-pilot");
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
      {{"first-run", "run", "--DRY-RUN", "x"}, {}, "unknown_word:word-4"},
      {{"first-run", "run", "--DRY-RUN", "false"}, {}, "unknown_word:word-4"},
      {{"first-run", "run", "--dry_run", "FALSE"}, {}, "unknown_word:word-4"},
      {{"first-run", "run", "--dry-run", "false"}, {}, "unknown_word:word-4"},
      {{"first-run", "run", "--Json", "x"}, {}, "unknown_word:word-4"},
      {{"first-run", "run", "--DRY-RUN", "--root", "a"}, {{"dry-run", "true"}, {"root", "a"}}, ""},
      {{"first-run", "run", "--root", "a", "--Dry_Run"}, {{"dry-run", "true"}, {"root", "a"}}, ""},
      {{"first-run", "run", "extra"}, {}, "unknown_word:word-3"},
      {{"first-run", "run", "", "--root", "a"}, {}, "unknown_word:word-3"},
      // A word that begins with another dash is an option mistyped, alone or as a value (after
      // the option or its "=").
      {{"first-run", "run", "\xe2\x80\x94" "dry-run"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--install-root", "\xe2\x80\x93" "dry-run"}, {}, "option_value_mistyped:--install-root"},
      {{"first-run", "run", "--DRY-RUN", "\xef\xbc\x8d" "x"}, {}, "unknown_option:word-4"},
      {{"first-run", "run", "--install-root", "-dry-run"}, {}, "option_value_mistyped:--install-root"},
      // A lone "-" too: it names no folder a flow could write.
      {{"first-run", "run", "--install-root", "-"}, {}, "option_value_mistyped:--install-root"},
      {{"first-run", "run", "--install-root=\xe2\x88\x92" "x"}, {}, "option_value_mistyped:--install-root"},
      {{"first-run", "run", "--install-root=-"}, {}, "option_value_mistyped:--install-root"},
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
      {{"first-run", "run", "--dry-run", "=true"}, {}, "unknown_word:word-4"},
      // The words that ask for JSON are taken by every flow, as how the answer prints.
      {{"first-run", "run", "--output=json", "--format=json", "--JSON"}, {{"json", "true"}}, ""},
      {{"first-run", "run", "--output", "json"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--format", "json"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--format=yaml"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--dryrun"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--dry-rn"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--dry-run =true"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--dry\xc2\xa0run"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--\xef\xbd\x84ry-run"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--=x"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "-f", "x"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "-dry-run"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--"}, {}, "unknown_option:word-3"},
      {{"first-run", "run", "--dry-run\xe2\x80\x8b"}, {}, "option_control_or_format_character:word-3"},
      {{"first-run", "run", "--root=a", "--ro\not=x"}, {}, "option_control_or_format_character:word-4"},
      {{"first-run", "run", "--dry-run", "--dry-run=false"}, {}, "dry_run_given_twice_with_different_values"},
      {{"first-run", "run", "--dry-run=FALSE", "--dry_run=1"}, {}, "dry_run_given_twice_with_different_values"},
      // An option that takes a value, given none or given an option's word after its "=".
      {{"first-run", "run", "--root"}, {}, "option_value_missing:--root"},
      {{"first-run", "run", "--Install_Root", "--json"}, {}, "option_value_missing:--install-root"},
      {{"first-run", "run", "--root=a", "--root"}, {}, "option_value_missing:--root"},
      {{"first-run", "run", "--root=--json"}, {}, "option_value_mistyped:--root"},
      {{"first-run", "run", "--root=\xe2\x80\x94json"}, {}, "option_value_mistyped:--root"},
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
            "Word 3 is an option it does not take (not shown: it may be a secret), so nothing was written; kez "
            "first-run run takes --dry-run, --install-root, --root, --json.");
  EXPECT_EQ(message({"first-run", "run", "--DRY-RUN", "false"}),
            "Word 4 is not one it takes (not shown: it may be a secret), so nothing was written; kez first-run run "
            "takes --dry-run, --install-root, --root, --json.");
  EXPECT_EQ(message({"first-run", "run", "\xe2\x80\x94" "dry-run"}),
            "Word 3 is not one it takes: it begins with a dash other than \"-\" (not shown: it may be a secret), so "
            "nothing was written; kez first-run run takes --dry-run, --install-root, --root, --json.");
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
  EXPECT_EQ(more.blocker, "unknown_word:word-5");
  EXPECT_EQ(more.words, Words{});
  EXPECT_EQ(readActingOptions(parseArgs({"epf", "controlled-rollback", "vantel-bridge"}), ActingFlow::ControlledRollback)
                .blocker,
            "unknown_word:word-3");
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
  EXPECT_EQ(refused.blocker, "unknown_option:word-4");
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
    for (const ActingOptions& format : {read({"--format=yaml"}), read({"--format", "xml"})}) {
      EXPECT_EQ(format.blocker, "unknown_format");
      EXPECT_TRUE(format.message.starts_with("Option --format asks for a format it does not answer in (not shown"))
          << format.message;
    }
  }
  // The pilot's target under any spelling of its name is its target, and under another name refused.
  const ActingOptions pilot = readActingOptions(
      parseArgs({"bridge", "private-lab-pilot", "vantel-bridge", "--Target_URL", "http://127.0.0.1:1"}),
      ActingFlow::PrivateLabPilot);
  EXPECT_EQ(pilot.flags, (Flags{{"target-url", "http://127.0.0.1:1"}}));
  EXPECT_EQ(readActingOptions(parseArgs({"bridge", "private-lab-pilot", "vantel-bridge", "--url", "x"}),
                              ActingFlow::PrivateLabPilot)
                .blocker,
            "unknown_option:word-4");
}

// The positional words each acting flow takes, for the tables below.
struct FlowWords {
  ActingFlow flow;
  std::vector<std::string> words;
};
const FlowWords kFlowWords[] = {
    {ActingFlow::ControlledExecution, {"epf", "controlled-execution"}},
    {ActingFlow::ControlledRollback, {"epf", "controlled-rollback"}},
    {ActingFlow::AdmissionInstall, {"bridge", "admission-install", "vantel-bridge"}},
    {ActingFlow::FirstRun, {"first-run", "run"}},
    {ActingFlow::PrivateLabPilot, {"bridge", "private-lab-pilot", "vantel-bridge"}},
    {ActingFlow::AdmissionCandidate, {"bridge", "admission-candidate", "vantel-bridge"}},
    {ActingFlow::SignTarget, {"epf", "adapter-sign-target"}},
    {ActingFlow::AdapterCertify, {"epf", "adapter-certify"}},
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A key pasted where an acting flow takes no word begins as an option does, so the grammar reads
// it as one; with its line breaks kept it holds control characters too. Wherever it stands (as
// the first word after the verb, as a stray word, after "--", after an option of the flow's that
// then takes no value, as the value of an option the flow does not take), every flow refuses it
// by its place, and neither the refusal nor the record shows any part of it.
TEST(ActingOptions, AKeyPastedAsAWordIsNamedByItsPlaceAlone) {
  const std::string body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7";
  struct Key {
    std::string text;
    std::string refused;  // the finding, before its place
  };
  const std::vector<Key> keys = {
      {"-----BEGIN PRIVATE KEY-----" + body + "-----END PRIVATE KEY-----", "unknown_option"},
      {"-----BEGIN RSA PRIVATE KEY-----\n" + body + "\n-----END RSA PRIVATE KEY-----\n",
       "option_control_or_format_character"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\r\n" + body + "=\r\n-----END OPENSSH PRIVATE KEY-----",
       "option_control_or_format_character"},
  };
  for (const FlowWords& f : kFlowWords)
    for (const Key& key : keys) {
      const std::size_t n = f.words.size();
      const std::vector<std::pair<std::vector<std::string>, std::size_t>> places = {
          {{key.text, "--reason", "r"}, n + 1},
          {{"--reason", "r", key.text}, n + 3},
          {{"--", key.text}, n + 2},
          {{"--reason", key.text}, n + 2},
          {{"--json", "--Private-Key=" + key.text}, 0},  // under an option's name it does not take
      };
      for (const auto& [more, place] : places) {
        const std::vector<std::string> args = joined(f.words, more);
        SCOPED_TRACE(::testing::PrintToString(args));
        const Invocation call = parseArgs(args);
        const ActingOptions o = readActingOptions(call, f.flow);
        if (place == 0)
          EXPECT_EQ(o.blocker, "unknown_option:word-" + std::to_string(n + 2));
        else
          EXPECT_EQ(o.blocker, key.refused + ":word-" + std::to_string(place));
        Result r = call.stamped;
        keepOnlyTakenWords(r, call, f.flow);
        std::string record;
        for (const auto& [name, value] : r.GlobalFlags) record += name + "=" + value + "\n";
        for (const std::string& word : r.Positionals) record += word + "\n";
        for (const std::string& text : {o.blocker, o.message, record, r.Resource}) {
          EXPECT_EQ(text.find("BEGIN"), std::string::npos) << text;
          EXPECT_EQ(text.find("MIIE"), std::string::npos) << text;
        }
      }
    }
}

// One option under any of its names is one option: two values under two names are refused before
// anything is read, naming the option by its first name, in either order; the same value twice
// is one value, and each name still reads it. A key inline and a key file are two options.
TEST(ActingOptions, OneOptionUnderTwoOfItsNamesIsOneOption) {
  struct Alias {
    ActingFlow flow;
    std::string a, b, option;
  };
  const std::vector<Alias> aliases = {
      {ActingFlow::ControlledExecution, "manifest", "target-manifest", "--manifest"},
      {ActingFlow::ControlledExecution, "operator-phrase", "approval", "--approval"},
      {ActingFlow::ControlledExecution, "evidence-output", "output", "--output"},
      {ActingFlow::ControlledRollback, "rollback", "rollback-pack", "--rollback"},
      {ActingFlow::ControlledRollback, "pack", "rollback-pack", "--rollback"},
      {ActingFlow::ControlledRollback, "Pack", "ROLLBACK", "--rollback"},
      {ActingFlow::ControlledRollback, "approval", "operator_phrase", "--approval"},
      {ActingFlow::ControlledRollback, "output", "evidence-output", "--output"},
      {ActingFlow::AdmissionInstall, "operator-phrase", "approval", "--approval"},
      {ActingFlow::PrivateLabPilot, "approval", "Operator-Phrase", "--approval"},
      {ActingFlow::AdmissionCandidate, "operator-phrase", "approval", "--approval"},
      {ActingFlow::SignTarget, "manifest", "target-manifest", "--target-manifest"},
      {ActingFlow::SignTarget, "signature-key-file", "key-file", "--key-file"},
      {ActingFlow::SignTarget, "local-signature-key", "signature-key", "--signature-key"},
      {ActingFlow::SignTarget, "signed-output", "output", "--output"},
      {ActingFlow::AdapterCertify, "adapter", "adapter-manifest", "--adapter-manifest"},
      {ActingFlow::AdapterCertify, "manifest", "target_manifest", "--target-manifest"},
      {ActingFlow::AdapterCertify, "KEY_FILE", "signature-key-file", "--key-file"},
      {ActingFlow::AdapterCertify, "signature-key", "local-signature-key", "--signature-key"},
      {ActingFlow::AdapterCertify, "operator-phrase", "approval", "--approval"},
      {ActingFlow::AdapterCertify, "evidence-output", "output", "--output"},
  };
  for (const Alias& alias : aliases) {
    const FlowWords& f = *std::find_if(std::begin(kFlowWords), std::end(kFlowWords),
                                       [&](const FlowWords& w) { return w.flow == alias.flow; });
    for (const bool swap : {false, true}) {
      const std::string first = swap ? alias.b : alias.a, second = swap ? alias.a : alias.b;
      const std::vector<std::string> two = joined(f.words, {"--" + first, "one", "--" + second + "=two"});
      SCOPED_TRACE(::testing::PrintToString(two));
      const ActingOptions refused = readActingOptions(parseArgs(two), alias.flow);
      EXPECT_EQ(refused.blocker, "option_given_twice_with_different_values:" + alias.option);
      EXPECT_TRUE(refused.message.starts_with("Option " + alias.option + " is given twice with two different values"))
          << refused.message;
      EXPECT_EQ(refused.message.find("two,"), std::string::npos) << refused.message;
      const ActingOptions same =
          readActingOptions(parseArgs(joined(f.words, {"--" + first, "one", "--" + second + "=one"})), alias.flow);
      EXPECT_EQ(same.blocker, "");
      EXPECT_EQ(same.flags.size(), 2u);
      for (const auto& [name, value] : same.flags) EXPECT_EQ(value, "one") << name;
    }
  }
  for (const ActingFlow flow : {ActingFlow::SignTarget, ActingFlow::AdapterCertify}) {
    const ActingOptions both = readActingOptions(
        parseArgs({"epf", "verb", "--signature-key", "k", "--key-file", "key.txt", "--local-signature-key", "k"}),
        flow);
    EXPECT_EQ(both.blocker, "");
    EXPECT_EQ(both.flags, (Flags{{"signature-key", "k"}, {"key-file", "key.txt"}, {"local-signature-key", "k"}}));
  }
}

// The record of an acting flow shows a switch as what it asks, whatever value it was given, and
// no value the flow refused or that may be a key: a format it does not answer in, an option's
// value that begins as an option does, a key id that is no label; each shows by the place of the
// word it was written in ("+N" below: the Nth word after the flow's own).
TEST(ActingOptions, TheRecordShowsNoValueTheFlowRefused) {
  struct Case {
    ActingFlow flow;
    std::vector<std::string> more;
    Flags shown;
  };
  const std::vector<Case> cases = {
      {ActingFlow::SignTarget,
       {"--json=MIIEvQIBADANBgkqhkiG9w0", "--Quiet=s3cr3t-Key"},
       {{"json", "true"}, {"Quiet", "true"}}},
      {ActingFlow::AdapterCertify, {"--verbose=FALSE", "--JSON"}, {{"verbose", "false"}, {"JSON", "true"}}},
      {ActingFlow::FirstRun, {"--dry-run", "--json=false"}, {{"dry-run", "true"}, {"json", "false"}}},
      {ActingFlow::FirstRun, {"--output=json"}, {{"output", "json"}}},
      {ActingFlow::ControlledExecution, {"--format=MIIEvQIBADANBgkqhkiG9w0"}, {{"format", "+1"}}},
      {ActingFlow::ControlledExecution, {"--FORMAT=Json"}, {{"FORMAT", "Json"}}},
      {ActingFlow::SignTarget, {"--output", "-MIIEvQIBADANBgkqhkiG9w0"}, {{"output", "+2"}}},
      {ActingFlow::SignTarget, {"--signature-key-id", "lab-key-2"}, {{"signature-key-id", "lab-key-2"}}},
      {ActingFlow::SignTarget,
       {"--signature-key-id", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"},
       {{"signature-key-id", "+2"}}},
      {ActingFlow::SignTarget,
       {"--Signature_Key_ID=https://op:PWXa@keys.example/k1"},
       {{"Signature_Key_ID", "+1"}}},
      {ActingFlow::PrivateLabPilot, {"--Bogus=MIIEvQIBADANBgkqhkiG9w0", "--reason", "window"}, {{"reason", "window"}}},
  };
  for (const Case& c : cases) {
    const FlowWords& f = *std::find_if(std::begin(kFlowWords), std::end(kFlowWords),
                                       [&](const FlowWords& w) { return w.flow == c.flow; });
    SCOPED_TRACE(::testing::PrintToString(joined(f.words, c.more)));
    const Invocation call = parseArgs(joined(f.words, c.more));
    Result r = call.stamped;
    keepOnlyTakenWords(r, call, c.flow);
    Flags shown = c.shown;
    for (auto& [name, value] : shown)
      if (textutil::hasPrefix(value, "+")) value = placeWord(f.words.size() + std::stoul(value.substr(1)));
    EXPECT_EQ(r.GlobalFlags, shown);
  }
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

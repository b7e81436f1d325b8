// kez takes only what it can show, on every route: a marked value given to any option kez knows,
// whether the route reads it or not, or written as any word in one of its slots, is refused
// before the route runs, with the one refusal ("option_value_not_shown:<source>: ...") and never
// shown, JSON or text, on the answers that run nothing too; an option kez does not know shows by
// its place (an acting flow refuses it so); an honest value shows as typed, "redacted" left for
// keys; and the pilot's target is taken only where it shows in its redacted form. Every row runs
// through kez's entry in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/option_grammar.h"
#include "internal/testsupport/testsupport.h"
#include "tests/entry_runs.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;

// Two values a person marks as a secret after a "/" or a ",", where no word begins with the mark.
const char* const kMarked[] = {"x/password=hunter2", "a,token=hunter2"};

// A route of every kind: the top-level words, catalogue routes (a plain one, a domain of
// secrets, those the router adjusts), the views that read a root or a manifest, the governance
// subjects and commands, first-run's views, and the acting and signing flows.
const std::vector<Args>& routes() {
  static const std::vector<Args> kRoutes = {
      {"status"},
      {"doctor"},
      {"version"},
      {"whoami"},
      {"catalog", "verify"},
      {"config", "show"},
      {"get", "node", "n1"},
      {"plan"},
      {"apply"},
      {"node", "create", "edge-1"},
      {"deploy", "plan", "web"},
      {"audit", "verify"},
      {"emergency", "freeze"},
      {"webhook", "test", "w1"},
      {"secret", "set", "db"},
      {"release", "verify"},
      {"release", "inspect"},
      {"evidence", "list"},
      {"evidence", "get", "go-nogo"},
      {"console", "snapshot"},
      {"console", "freeze"},
      {"bridge", "list"},
      {"bridge", "inspect", "b1"},
      {"bridge", "evidence-freeze"},
      {"epf", "real-execution-gate"},
      {"epf", "policy"},
      {"governance", "status"},
      {"governance", "tool", "t1"},
      {"governance", "evidence", "graph"},
      {"governance", "model", "inspect", "m1"},
      {"first-run", "status"},
      {"epf", "controlled-execution"},
      {"epf", "controlled-rollback"},
      {"epf", "adapter-sign-target"},
      {"epf", "adapter-certify"},
      {"first-run", "run"},
      {"bridge", "private-lab-pilot", "b1"},
      {"bridge", "admission-candidate", "b1"},
      {"bridge", "admission-install", "b1"},
  };
  return kRoutes;
}

// The answers that run nothing: an unknown domain, a domain's help asked in the verb's place, a
// verb near an acting flow's (of the router, the epf front and the first run), the record of no
// words, and an acting flow asked for help.
const std::vector<Args>& runNothing() {
  static const std::vector<Args> kRoutes = {
      {"no-such-domain", "x"},      {"deploy", "-h"},   {"epf", "adapter-sign-targt"},
      {"bridge", "privte-lab-pilot", "b1"}, {"first-run", "runn"}, {},
      {"epf", "controlled-execution", "--help"},
  };
  return kRoutes;
}

bool actingRoute(const Args& route) {
  if (std::find(route.begin(), route.end(), "--help") != route.end()) return false;  // its help
  return route.size() >= 2 && kezcli::actingFlowOf(route[0], route[1]).has_value();
}

// Whether an acting flow takes the option: an honest value is not refused as an option it does
// not take.
bool flowTakes(const Args& route, const std::string& name) {
  Args args = route;
  args.insert(args.end(), {"--" + name + "=plain"});
  const kezcli::ActingOptions read =
      kezcli::readActingOptions(kezcli::parseArgs(args), *kezcli::actingFlowOf(route[0], route[1]));
  return read.blocker.rfind("unknown_option:", 0) != 0;
}

// The options judged on the route, each by its name in the table of grammars: every one but a
// key, whether the route reads it or not; an acting flow's own alone.
std::vector<std::string> optionsOf(const Args& route) {
  std::vector<std::string> names;
  for (const kezcli::OptionGrammar& row : kezcli::optionGrammars()) {
    if (row.grammar == kezcli::ValueGrammar::Hidden) continue;
    if (!actingRoute(route) || flowTakes(route, row.name)) names.push_back(row.name);
  }
  return names;
}

// Every route of both lists.
std::vector<Args> everyRoute() {
  std::vector<Args> all = routes();
  all.insert(all.end(), runNothing().begin(), runNothing().end());
  return all;
}

struct Answered {
  testsupport::ProgramResult run;
  jsonx::Value json;  // null for a text answer
};

Answered runKez(const TempDir& t, Args args, bool json) {
  if (json) args.push_back("--json");
  Answered a{testsupport::runKezEntry(args, t.path()), jsonx::Value()};
  if (json) {
    EXPECT_FALSE(jsonx::parse(a.run.out, a.json)) << a.run.out;
  }
  return a;
}

bool holdsBlocker(const Answered& a, const std::string& prefix) {
  const jsonx::Value* blockers = a.json.find("blockers");
  if (blockers == nullptr) return false;
  for (const jsonx::Value& b : blockers->items())
    if (b.isString() && b.asString().rfind(prefix, 0) == 0) return true;
  return false;
}

// Runs the words for JSON and for text: refused with the blocker that begins so (where refusal is
// given), and the secret shows in neither answer nor on standard error; where flag is given, the
// refusal's flags show that option's value by its place ("word-N"), as every route and flow does.
void expectRefusedUnshown(const TempDir& t, const Args& args, const std::string& refusal,
                          const std::string& flag = "", const std::string& place = "") {
  for (const bool json : {true, false}) {
    const Answered a = runKez(t, args, json);
    EXPECT_EQ(a.run.out.find("hunter2"), std::string::npos) << a.run.out;
    EXPECT_EQ(a.run.err.find("hunter2"), std::string::npos) << a.run.err;
    if (refusal.empty()) continue;
    // An acting flow refuses with its own status and exit code, as for every option it refuses.
    if (!actingRoute(args)) {
      EXPECT_EQ(a.run.code, 2) << a.run.out;
    }
    if (json) {
      EXPECT_TRUE(holdsBlocker(a, refusal)) << a.run.out;
      if (!flag.empty()) {
        const jsonx::Value* flags = a.json.find("global_flags");
        const jsonx::Value* shown = flags == nullptr ? nullptr : flags->find(flag);
        EXPECT_TRUE(shown != nullptr && shown->isString() && shown->asString() == place) << a.run.out;
      }
      if (!actingRoute(args)) {
        EXPECT_EQ(a.json.find("status")->asString(), "BLOCKED") << a.run.out;
      }
    } else {
      EXPECT_NE(a.run.out.find("finding: " + refusal), std::string::npos) << a.run.out;
    }
  }
}

// Every option kez knows on every route, the answers that run nothing among them, given a marked
// value after its "=" or as the next word.
TEST(KezTakenValues, AMarkedValueOnEveryOptionOfEveryRouteIsRefused) {
  TempDir t;
  std::size_t rows = 0;
  for (const Args& route : everyRoute())
    for (const std::string& name : optionsOf(route)) {
      // Words that begin with "--help" answer with the help text, whatever follows.
      if (route.empty() && name == "help") continue;
      // An acting flow shows a switch as what it asks, and refuses a format it does not answer in
      // first; neither shows the value.
      const bool askedOnly = actingRoute(route) &&
                             (kezcli::grammarOf(name) == kezcli::ValueGrammar::Switch || name == "format");
      std::string refusal = askedOnly ? "" : "option_value_not_shown:--" + name + ": ";
      // The signing judges a key id by its own grammar of a key's label, before it signs.
      if (name == "signature-key-id" && actingRoute(route)) refusal = "signature_key_id_not_a_label:--signature-key-id";
      SCOPED_TRACE(::testing::PrintToString(route) + " --" + name);
      Args joined = route, apart = route;
      joined.push_back("--" + name + "=" + kMarked[0]);
      apart.insert(apart.end(), {"--" + name, kMarked[1]});
      // The refusal's flags show the value by its place; but a domain of secrets shows its option
      // values as "redacted", and the JSON run's own --json, given last, is the --json shown.
      const bool byPlace = name != "json" && (route.empty() || !kezcli::isSecretDomain(route[0]));
      const std::string flag = byPlace ? name : "";
      expectRefusedUnshown(t, joined, refusal, flag, kezcli::placeWord(route.size() + 1));
      // A switch never takes the next word: that word is one of its own, beyond the route's slots.
      expectRefusedUnshown(t, apart, kezcli::isBareBooleanFlag(name) ? "" : refusal, flag,
                           kezcli::placeWord(route.size() + 2));
      rows++;
    }
  EXPECT_GT(rows, 3000u);
}

// An honest value of its grammar, as typed.
std::string honestValue(kezcli::ValueGrammar grammar) {
  switch (grammar) {
    case kezcli::ValueGrammar::Switch: return "true";
    case kezcli::ValueGrammar::Pairs: return "app=web,tier!=db";
    case kezcli::ValueGrammar::Time: return "24h";
    case kezcli::ValueGrammar::Path: return "ev";
    case kezcli::ValueGrammar::URL: return "http://127.0.0.1:9/health";
    case kezcli::ValueGrammar::Text: return "window 10:00-11:00, ticket 42";
    default: return "ops-2026";
  }
}

// An honest value under any option kez knows shows as typed, on a route that reads the option and
// on one that does not, the answers that run nothing among them: no answer shows "redacted" but
// for a key.
TEST(KezTakenValues, AnHonestValueShowsAsTypedOnEveryRoute) {
  TempDir t;
  std::vector<Args> shown = runNothing();
  shown.insert(shown.end(), {{"status"}, {"node", "list"}, {"deploy", "plan", "web"}, {"governance", "status"},
                             {"get", "node", "n1"}});
  for (const Args& route : shown)
    for (const kezcli::OptionGrammar& row : kezcli::optionGrammars()) {
      if (route.empty() && std::string_view(row.name) == "help") continue;  // the help text
      const std::string value = honestValue(row.grammar);
      SCOPED_TRACE(::testing::PrintToString(route) + " --" + row.name + "=" + value);
      Args args = route;
      args.push_back("--" + std::string(row.name) + "=" + value);
      const Answered a = runKez(t, args, true);
      EXPECT_FALSE(holdsBlocker(a, "option_value_not_shown")) << a.run.out;
      const jsonx::Value* flags = a.json.find("global_flags");
      ASSERT_NE(flags, nullptr) << a.run.out;
      // A key shows nowhere (a signing key not even by its name).
      if (row.grammar == kezcli::ValueGrammar::Hidden) {
        EXPECT_EQ(a.run.out.find(value), std::string::npos) << a.run.out;
        continue;
      }
      // (An acting flow's help shows only the options the flow takes, and a format it does not
      // answer in as the flow refuses it, unshown.)
      const bool flowHelp = route.size() > 2 && route[2] == "--help";
      if (flowHelp && std::string_view(row.name) == "format") continue;
      if (!flowHelp || flags->find(row.name) != nullptr) {
        EXPECT_EQ(flags->getString(row.name), value) << a.run.out;
      }
      EXPECT_EQ(a.run.out.find(": \"redacted\""), std::string::npos) << a.run.out;
    }
}

// An option an acting flow does not take (a name no route reads, one that says secret, one that
// is no plain name) is refused by its place, never shown.
TEST(KezTakenValues, AnOptionKezDoesNotKnowIsRefusedByItsPlace) {
  TempDir t;
  for (const Args& route : everyRoute()) {
    if (!actingRoute(route)) continue;
    for (const Args& given : {Args{"--zorblat", "hunter2"}, Args{"--pwd=hunter2"}, Args{"--password:hunter2"},
                              Args{"--sort-key", "hunter2"}, Args{"--sort-key=", "hunter2"}}) {
      Args args = route;
      args.insert(args.end(), given.begin(), given.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      expectRefusedUnshown(t, args, "unknown_option:word-" + std::to_string(route.size() + 1));
    }
  }
}

// On every route that does not act, the answers that run nothing among them, an option kez does
// not know is read by no route: it is not refused, the route answers as it does without it (a
// word after a bare "--name=" is still a word the route reads), and the option shows by its name
// with its value by the place of the word it was written in ("word-N"), never the value, JSON or
// text; a name that is no plain name shows by its place too. A domain of secrets hides every
// option's value as before, and an acting flow's help shows only the flow's own options.
TEST(KezTakenValues, AnOptionKezDoesNotKnowShowsByItsPlaceWhereTheRouteDoesNotAct) {
  TempDir t;
  struct Row {
    Args given;
    std::string name;     // as the flags show it; "" for the option's own place
    std::size_t valueAt;  // the value word's place after the route's words; 0 for none ("true")
  };
  const std::vector<Row> rows = {
      {{"--zorblat", "hunter2"}, "zorblat", 2}, {{"--pwd=hunter2"}, "pwd", 1},
      {{"--sort-key=", "hunter2"}, "sort-key", 2}, {{"--Max_Tokens", "hunter2"}, "Max_Tokens", 2},
      {{"--password:hunter2"}, "", 0},          {{"--password:x", "hunter2"}, "", 2},
  };
  std::size_t runs = 0;
  for (const Args& route : everyRoute()) {
    if (actingRoute(route)) continue;
    const Answered plain = runKez(t, route, true);
    for (const Row& row : rows) {
      Args args = route;
      args.insert(args.end(), row.given.begin(), row.given.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      // (A word after a bare "--name=" that stands in a slot the route takes is a word the route
      // reads, judged by its slot: an honest one shows there.)
      const bool blank = row.given.front().back() == '=';
      if (!blank || kezcli::positionalSlots(args) <= route.size()) expectRefusedUnshown(t, args, "");
      const Answered a = runKez(t, args, true);
      if (!blank) {
        EXPECT_EQ(a.run.code, plain.run.code) << a.run.out;
        EXPECT_EQ(a.json.getString("status"), plain.json.getString("status")) << a.run.out;
      }
      EXPECT_FALSE(holdsBlocker(a, "option_value_not_shown")) << a.run.out;
      const jsonx::Value* flags = a.json.find("global_flags");
      ASSERT_NE(flags, nullptr) << a.run.out;
      const std::string name = row.name.empty() ? "word-" + std::to_string(route.size() + 1) : row.name;
      const std::string shown = flags->find(name) == nullptr ? "<absent>" : flags->getString(name);
      runs++;
      if (!route.empty() && kezcli::isSecretDomain(route[0])) {
        EXPECT_EQ(shown, "redacted") << a.run.out;
        continue;
      }
      if (std::find(route.begin(), route.end(), "--help") != route.end()) {
        EXPECT_EQ(shown, "<absent>") << a.run.out;
        continue;
      }
      EXPECT_EQ(shown, row.valueAt == 0 ? "true" : "word-" + std::to_string(route.size() + row.valueAt)) << a.run.out;
      EXPECT_EQ(a.run.out.find(": \"redacted\""), std::string::npos) << a.run.out;
    }
  }
  EXPECT_GT(runs, 100u);
}

// A marked word written after a bare "--name=" of an option kez does not know, where the route
// reads it in its slot, is judged by its slot as any word there.
TEST(KezTakenValues, AMarkedWordAfterABareNameKezDoesNotKnowIsJudgedInItsSlot) {
  TempDir t;
  expectRefusedUnshown(t, {"epf", "policy", "--sort-key=", kMarked[0]}, "option_value_not_shown:word-4: ");
  expectRefusedUnshown(t, {"governance", "tool", "--pwd=", kMarked[0]}, "option_value_not_shown:word-4: ");
}

// A marked word in each slot a route uses (the resource, a subject's id, a policy's action, the
// bridge a bridge flow names) is refused naming its place; a word beyond the slots shows by its
// place and the route runs.
TEST(KezTakenValues, AMarkedWordInEveryUsedSlotIsRefused) {
  TempDir t;
  for (const Args& route : routes()) {
    const std::size_t slots = kezcli::positionalSlots(route);
    const std::size_t first = kezcli::findDomain(kezcli::Catalog(), route[0]) != nullptr ? 2 : 1;
    for (std::size_t slot = first; slot < slots; ++slot)
      for (const char* marked : kMarked) {
        Args args(route.begin(), route.begin() + std::min(route.size(), slot));
        while (args.size() < slot) args.push_back("w" + std::to_string(args.size()));
        args.push_back(marked);
        SCOPED_TRACE(::testing::PrintToString(args));
        // A domain of secrets takes its resource in its redacted form ("x/password=redacted"); an
        // acting flow takes no word beyond its own (the domain, the verb, the bridge it names).
        const bool secrets = slot == 2 && kezcli::isSecretDomain(route[0]);
        const std::string place = "word-" + std::to_string(slot + 1);
        std::string refusal = secrets ? "" : "option_value_not_shown:" + place + ": ";
        if (actingRoute(route)) {
          Args plain = args;
          plain.back() = "plain";
          const kezcli::ActingOptions read =
              kezcli::readActingOptions(kezcli::parseArgs(plain), *kezcli::actingFlowOf(route[0], route[1]));
          if (read.blocker.rfind("unknown_word:", 0) == 0) refusal = read.blocker;
        }
        expectRefusedUnshown(t, args, refusal);
      }
  }
  // Beyond the route's slots a word is no word the route uses: it shows by its place.
  const Answered beyond = runKez(t, {"deploy", "plan", "web", "x/password=hunter2"}, true);
  EXPECT_EQ(beyond.run.code, 0) << beyond.run.out;
  EXPECT_EQ(beyond.json.find("positionals")->items().back().asString(), "word-4");
  // A domain of secrets shows its resource up to its mark.
  const Answered secret = runKez(t, {"secret", "set", "x/password=hunter2"}, true);
  EXPECT_EQ(secret.json.find("resource")->asString(), "x/password=redacted");
}

// The refusal names the source and what to give, and the honest form of each value runs.
TEST(KezTakenValues, TheRefusalNamesItsSourceAndWhatToGive) {
  TempDir t;
  const Answered option = runKez(t, {"node", "create", "edge-1", "--trace-id", "x/password=hunter2"}, true);
  EXPECT_EQ(option.json.find("blockers")->items()[0].asString(),
            "option_value_not_shown:--trace-id: a value holding a secret's mark cannot be shown in the answer; give a "
            "label or id: one word of ASCII letters, digits and . _ : @ / + -");
  EXPECT_EQ(option.json.find("next")->items()[0].asString(),
            "give a label or id: one word of ASCII letters, digits and . _ : @ / + - after --trace-id");
  EXPECT_EQ(option.json.find("data"), nullptr) << option.run.out;
  const Answered word = runKez(t, {"governance", "tool", "a,token=hunter2"}, true);
  EXPECT_EQ(word.json.find("blockers")->items()[0].asString(),
            "option_value_not_shown:word-3: a word holding a secret's mark cannot be shown in the answer; give a "
            "label or id: one word of ASCII letters, digits and . _ : @ / + -");
  const Answered spelt = runKez(t, {"deploy", "plan", "web", "--Trace_ID", "a b"}, true);
  EXPECT_TRUE(holdsBlocker(spelt, "option_value_not_shown:--trace-id: a value that is no label or id cannot"))
      << spelt.run.out;
  // A word written after a bare "--name=" is that option's value.
  const Answered after = runKez(t, {"deploy", "plan", "web", "--reason=", "x=hunter2"}, true);
  EXPECT_TRUE(holdsBlocker(after, "option_value_not_shown:--reason: ")) << after.run.out;
  // The honest forms run, and show as typed.
  const Answered honest = runKez(t, {"node", "create", "edge-1", "--trace-id", "x/rotation-2", "--since", "24h"}, true);
  EXPECT_EQ(honest.run.code, 0) << honest.run.out;
  EXPECT_EQ(honest.json.find("global_flags")->find("trace-id")->asString(), "x/rotation-2");
  EXPECT_EQ(honest.json.find("data")->find("audit_trace_id")->asString(), "x/rotation-2");
  const Answered tool = runKez(t, {"governance", "tool", "x/rotation-2"}, true);
  EXPECT_EQ(tool.run.code, 0) << tool.run.out;
  EXPECT_EQ(tool.json.find("resource")->asString(), "x/rotation-2");
}

// The pilot's target is taken only where it shows in its redacted form: a user is taken and shown
// as "redacted:redacted" everywhere; a mark in its host, path, query or fragment refuses it.
TEST(KezTakenValues, ThePilotsTargetIsTakenOnlyInItsRedactedForm) {
  TempDir t;
  const Args pilot = {"bridge", "private-lab-pilot", "b1", "--dry-run"};
  for (const char* url : {"http://127.0.0.1:9/password=hunter2", "http://127.0.0.1:9/api?token=hunter2",
                          "http://127.0.0.1:9/x#access_token=hunter2", "http://127.0.0.1:9/a,token=hunter2/b",
                          "http://127.0.0.1:9/x;password=hunter2"}) {
    SCOPED_TRACE(url);
    Args args = pilot;
    args.insert(args.end(), {"--target-url", url});
    expectRefusedUnshown(t, args, "option_value_not_shown:--target-url: ");
  }
  Args user = pilot;
  user.insert(user.end(), {"--target-url", "http://ops:hunter2@127.0.0.1:9/api?x=1"});
  expectRefusedUnshown(t, user, "");
  const Answered a = runKez(t, user, true);
  EXPECT_FALSE(holdsBlocker(a, "option_value_not_shown")) << a.run.out;
  EXPECT_EQ(a.json.find("global_flags")->find("target-url")->asString(),
            "http://redacted:redacted@127.0.0.1:9/api?x=redacted");
}

}  // namespace

/*
 * Checks the verb table from the command line inward: a small sample family is turned into a
 * front, words are dispatched through it, and the exit code and captured output are compared with
 * literal text. A row's call receives the parsed values and returns an Outcome, which the frame
 * prints either through the row's lines or as the call's own text. The sample table and its
 * default front are static and shared between tests, while the streams are fresh for each run. One
 * test skips the front and binds an option straight to Values, to show what a wrong option name
 * does.
 */
#include "cmd/tavrinctl/verb_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "internal/evidencekit/journal.h"

namespace tavrinctl {
namespace {

struct Ran {
  int code;
  std::string out, err;
};

// The recovery note goes to evidencekit and not into the returned Outcome, whose result holds only
// "its own". A second warning in the answer can therefore only have been added outside this call.
Outcome mendOutcome() {
  evidencekit::noteRecovered("out", "put back", {"a.txt (restored)"});
  jsonx::Value r = jsonx::Value::object();
  r.add("status", "DONE");
  r.add("warnings", jsonx::Value::strings({"its own"}));
  return Outcome{r};
}

// A small family: "probe echo" prints its subject and repeated values, "probe deep check"
// answers with its own text and refuses on demand, "probe count" always refuses.
const VerbTable& probeTable() {
  // Static because a front needs its table to outlive it, and runProbe keeps its front for the
  // whole program.
  static const VerbTable table{
      "probe",
      {switchOption("json", "emit JSON")},
      {
          {.name = "echo",
           .options = {repeatedOption("item", "an item (repeatable)"), integerOption("n", 7, "a number")},
           .title = "Probe Echo",
           .lines = {{"subject: {subject}"}, {"n: {n}"}, {"item: {value}", "items"}},
           .call =
               [](const Values& v) {
                 jsonx::Value r = jsonx::Value::object();
                 r.add("subject", v.subject);
                 r.add("n", v.integer("n"));
                 jsonx::Value items = jsonx::Value::array();
                 for (const auto& i : v.repeated("item")) {
                   // Each item is wrapped in an object because the row's "item: {value}" line
                   // fills its place by key from one list entry.
                   jsonx::Value e = jsonx::Value::object();
                   e.add("value", i);
                   items.push(e);
                 }
                 r.add("items", items);
                 return Outcome{r};
               },
           .subject = Subject::Optional},
          {.name = "deep check",
           .options = {switchOption("refuse", "refuse")},
           .call = [](const Values& v) { return Outcome{.text = "own text\n", .refused = v.on("refuse")}; },
           .usage = "usage: probe deep check [--refuse]"},
          {.name = "count",
           .readyWord = "PASS",
           .call = [](const Values&) { return Outcome{.text = "none\n", .refused = true}; }},
          // A writer that mended an interrupted run's act: "mend shown" shows its warnings by
          // its lines, "mend plain" has no such line.
          {.name = "mend shown",
           .lines = {{"status"}, {"warning: {}", "warnings"}},
           .call = [](const Values&) { return mendOutcome(); }},
          {.name = "mend plain", .lines = {{"status"}}, .call = [](const Values&) { return mendOutcome(); }},
      }};
  return table;
}

Ran runProbe(const Args& args) {
  static const std::shared_ptr<const Front> front = frontOf(probeTable());
  std::ostringstream out, err;
  int code = dispatch(*front, args, out, err);
  return {code, out.str(), err.str()};
}

TEST(VerbTable, SubjectAndOptionValuesReachTheCallAsTyped) {
  // Typed values must survive untouched: " a ", "-item=" and "b,c" give three items, the first
  // with its spaces, the second empty, the third not split at its comma. An empty first word still
  // counts as the subject, so the options after it are parsed. When the first word is an option
  // the subject stays blank, and a later "s1" does not fill it.
  struct Case {
    Args args;
    std::string out;
  } cases[] = {
      {{"echo"}, "Probe Echo\nsubject: \nn: 7\n"},
      {{"echo", "", "--n", "-2"}, "Probe Echo\nsubject: \nn: -2\n"},
      {{"echo", "s1", "--item", " a ", "-item=", "--item", "b,c"},
       "Probe Echo\nsubject: s1\nn: 7\nitem:  a \nitem: \nitem: b,c\n"},
      {{"echo", "--item", "x", "s1"}, "Probe Echo\nsubject: \nn: 7\nitem: x\n"},  // stops at "s1"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Ran r = runProbe(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  Ran json = runProbe({"echo", "s", "--json"});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // also fixes the key order.
  EXPECT_EQ(json.out.rfind("{\n  \"subject\": \"s\",\n  \"n\": 7,\n", 0), 0u) << json.out;
}

// "deep" leads to a single row with a usage line, so a missing or wrong next word prints that
// line. With --json, "deep check" prints null, since its call sets only text and leaves the result
// at its default.
TEST(VerbTable, WordsAnswersAndExitRules) {
  struct Case {
    Args args;
    int code;
    std::string out, err;
  } cases[] = {
      {{}, 2, "", "missing probe command\n"},
      {{"nope"}, 2, "", "unknown probe command: nope\n"},
      {{"deep"}, 2, "", "usage: probe deep check [--refuse]\n"},
      {{"deep", "look"}, 2, "", "usage: probe deep check [--refuse]\n"},
      {{"deep", "check"}, 0, "own text\n", ""},
      {{"deep", "check", "--refuse"}, 1, "own text\n", ""},
      {{"deep", "check", "--json"}, 0, "null\n", ""},
      {{"count"}, 1, "none\n", ""},
      {{"count", "--bad"},
       2,
       "",
       "flag provided but not defined: -bad\nUsage of probe count:\n  -json\n    \temit JSON\n"},
      {{"echo", "--n", "x"}, 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Ran r = runProbe(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    // An empty expected error on a nonzero exit means the error text is not compared, as for "--n
    // x", where only the code and the empty output are pinned.
    if (!c.err.empty() || c.code == 0) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(VerbTable, OwnAnswersReplaceTheDefaults) {
  // A nullptr handler keeps the default answer, so "deep" alone still prints its usage line while
  // "deep x" gets the replacement.
  auto front = frontOf(probeTable(), {{"", usageLine("root missing"), nullptr, usageLine("root help")},
                                      {"deep", nullptr, usageLine("deep unknown"), nullptr}});
  struct Case {
    Args args;
    std::string err;
  } cases[] = {
      {{}, "root missing\n"},
      {{"-h"}, "root help\n"},
      {{"nope"}, "unknown probe command: nope\n"},
      {{"deep"}, "usage: probe deep check [--refuse]\n"},
      {{"deep", "x"}, "deep unknown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::ostringstream out, err;
    EXPECT_EQ(dispatch(*front, c.args, out, err), 2);
    EXPECT_EQ(err.str(), c.err);
  }
  // Words that name no front of the table throw while the front is being built, before any
  // dispatch.
  EXPECT_THROW(frontOf(probeTable(), {{"shallow", nullptr, nullptr, nullptr}}), std::out_of_range);
}

TEST(VerbTable, AskingForAnOptionTheVerbLacksIsATableFault) {
  Values v;
  flagset::FlagSet fs("probe");
  v.bind(fs, textOption("root", ".", "root"));
  EXPECT_EQ(v.text("root"), ".");
  EXPECT_THROW((void)v.text("roots"), std::out_of_range);
  // The name exists, but as a text option; values are kept in one map per kind, so asking for it
  // as a switch throws too.
  EXPECT_THROW((void)v.on("root"), std::out_of_range);
  EXPECT_FALSE(v.hasSwitch("json"));
}

// What a run mended of an interrupted one is said once, on a warning line of its own, whether
// or not the row's lines show the result's warnings; in JSON among the warnings.
TEST(VerbTable, AMendedRunIsSaidOnce) {
  const std::string note = "warning: interrupted_run_recovered:out: put back: a.txt (restored)\n";
  struct Case {
    Args args;
    std::string out;
  } cases[] = {
      {{"mend", "shown"}, "status: DONE\nwarning: its own\n" + note},
      {{"mend", "plain"}, "status: DONE\n" + note},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Ran r = runProbe(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  Ran json = runProbe({"mend", "shown", "--json"});
  // The text searched for runs from one warning to the next and ends in a newline with no comma,
  // so it proves both the order and that the recovery note is the last entry.
  EXPECT_NE(json.out.find("\"its own\",\n    \"interrupted_run_recovered:out: put back: a.txt (restored)\"\n"),
            std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace tavrinctl

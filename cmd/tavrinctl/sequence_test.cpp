/*
 * Drives sequence verbs through the shared verb frame and checks exit codes, both output streams,
 * option parsing and the printed rows. To test the frame, a real row is copied from the table, its
 * operation is swapped for a canned outcome, and the copy runs against string streams, so options,
 * title and lines stay the real ones. Printing is tested by handing hand-built JSON records
 * straight to printAnswer. The last test runs the real operations on empty temporary roots and
 * compares the keys their rows name with the JSON they answer.
 */
#include "cmd/tavrinctl/sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "internal/evidencekit/stage_report.h"
#include "internal/jsonx/reader.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl::sequence {
namespace {

// An unknown name records a failure without stopping the test, then falls back to the first row so
// the returned reference is still valid. This needs a table that is not empty.
const VerbSpec& verb(const std::string& name) {
  for (const auto& v : verbs())
    if (name == v.name) return v;
  ADD_FAILURE() << "no verb " << name;
  return verbs().front();
}

struct Ran {
  int code;
  std::string out, err;
};

// Each run gets fresh streams, so the text seen belongs to that one call.
Ran run(const VerbSpec& v, const Args& args) {
  std::ostringstream out, err;
  int code = runVerb(verbTable(), v, args, out, err);
  return {code, out.str(), err.str()};
}

// A copy of a verb whose operation answers with the given outcome and keeps the options.
VerbSpec fake(const std::string& name, Outcome outcome, Values* seen = nullptr) {
  // Works on a copy, because the rows returned by verbs() are shared by all tests in this program.
  VerbSpec v = verb(name);
  // The outcome is captured by value, but seen is a bare pointer, so the Values it points to must
  // outlive the run. It is filled only when the frame really reaches the operation.
  v.call = [outcome, seen](const Values& o) {
    if (seen) *seen = o;
    return outcome;
  };
  return v;
}

// A record with the keys the freeze rows print. The ready flag is true for the exact word PASS
// alone, and status is added first because the JSON test expects it as the first key.
jsonx::Value record(const std::string& status) {
  jsonx::Value r = jsonx::Value::object();
  r.add("status", status);
  r.add("ready_for_live_runner", status == "PASS");
  r.add("output_dir", "o");
  r.add("report_path", "o/R.md");
  r.add("json_path", "o/R.json");
  r.add("connection_log", "o/c.tsv");
  r.add("sha256sums", "o/SHA256SUMS.txt");
  return r;
}

// Ties the usage text to the table: the words between "sequence <" and the next ">" must equal the
// verb names joined by "|", in table order. Adding, renaming or moving a verb therefore means
// changing both places.
TEST(SequenceVerbs, TheThirtyVerbsOfTheUsageLine) {
  std::ostringstream usage;
  printUsage(usage);
  const std::string text = usage.str();
  const std::string marker = "  tavrinctl sequence <";
  auto at = text.find(marker);
  // Stops here if the marker is gone, since the positions below are computed from it.
  ASSERT_NE(at, std::string::npos);
  auto end = text.find(">\n", at);
  std::vector<std::string> names;
  for (const auto& v : verbs()) names.push_back(v.name);
  EXPECT_EQ(names.size(), 30u);
  EXPECT_EQ(textutil::joinStrings(names, "|"), text.substr(at + marker.size(), end - at - marker.size()));
  // rfind with position 0 yields 0 only when the title starts with this prefix.
  for (const auto& v : verbs()) EXPECT_EQ(std::string(v.title).rfind("Tavrin Era69", 0), 0u) << v.name;
}

TEST(SequenceFrame, ExitsZeroOnlyOnTheReadyWordAndPrintsTheRow) {
  const std::string title = "Tavrin Era69 Live Canary Ready Gate Freeze\n";
  Ran pass = run(fake("era69-ready-gate-freeze", {record("PASS"), {}, ""}), {});
  EXPECT_EQ(pass.code, 0);
  EXPECT_EQ(pass.out, title +
                          "status: PASS\nready_for_live_runner: true\noutput_dir: o\nreport: o/R.md\n"
                          "json: o/R.json\nsha256sums: o/SHA256SUMS.txt\n");
  EXPECT_EQ(pass.err, "");
  // Near misses of the ready word: a longer word, another case, a blocked status and an empty one
  // must all exit 1.
  for (const char* status : {"PASSED", "pass", "BLOCKED", ""}) {
    Ran r = run(fake("era69-ready-gate-freeze", {record(status), {}, ""}), {});
    EXPECT_EQ(r.code, 1) << status;
  }
  Ran json = run(fake("era69-ready-gate-freeze", {record("PASS"), {}, ""}), {"--json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out.rfind("{\n  \"status\": \"PASS\",\n", 0), 0u) << json.out;
}

TEST(SequenceFrame, FailuresPrintNothingOnStandardOutput) {
  // Runs once in text mode and once in JSON mode. The record says PASS both times, so this shows
  // that an error outranks a ready status and keeps the record from being printed.
  for (const Args& args : {Args{}, Args{"--json"}}) {
    Ran r = run(fake("era69-ready-gate-freeze", {record("PASS"), platform::Error::make("mkdir x: denied"), ""}), args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sequence era69-ready-gate-freeze failed: mkdir x: denied\n");
  }
  // The third field of the outcome is a complete failure line. It is printed as given with a
  // newline added, without the "sequence <verb> failed:" prefix the frame puts before a plain
  // error.
  Ran own = run(fake("era69-operator-scope-approve",
                     {record("PASS"), {}, "sequence era69-operator-scope-approve failed to load inputs file: nope"}),
                {"--json"});
  EXPECT_EQ(own.code, 1);
  EXPECT_EQ(own.out, "");
  EXPECT_EQ(own.err, "sequence era69-operator-scope-approve failed to load inputs file: nope\n");
}

TEST(SequenceFrame, OptionValuesPassAsTyped) {
  testsupport::TempDir t;  // (the frame judges the root: a folder that is there)
  // The blanks around the path are deliberate: the run must accept the folder and still hand the
  // operation the value with its blanks.
  const std::string R = " " + t.mkdir("R") + " ";
  Values seen;
  // Mixes the accepted spellings: one or two dashes, a value after "=" or in the next word, an
  // empty value, and switches with and without an explicit true or false.
  Ran r = run(fake("era69-operator-scope-approve", {record("PASS"), {}, ""}, &seen),
              {"--root", R, "-inputs-file= in.json", "--operator-approval-id", " op ",
               "--candidate-scope-sha256=", "--approve", "--execute-switch=false", "--commit-approved-scope=true",
               "--output", "-x", "stray", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(seen.text("root"), R);
  EXPECT_EQ(seen.text("inputs-file"), " in.json");
  EXPECT_EQ(seen.text("output"), "-x");  // a text option takes the next word, whatever it is
  EXPECT_FALSE(seen.on("json"));       // stopped at "stray"
  EXPECT_EQ(seen.text("operator-approval-id"), " op ");
  EXPECT_EQ(seen.text("candidate-scope-sha256"), "");
  EXPECT_TRUE(seen.on("approve"));
  EXPECT_FALSE(seen.on("execute-switch"));
  EXPECT_TRUE(seen.on("commit-approved-scope"));
  EXPECT_NE(r.out.find("status: PASS\n"), std::string::npos);

  // When an option is repeated the last value wins, so root ends as B although A came first.
  Values root;
  run(fake("era69-ready-gate-freeze", {record("PASS"), {}, ""}, &root), {"--root", "A", "-root=" + t.mkdir("B")});
  EXPECT_EQ(root.text("root"), t.at("B"));
  // With no options given, root falls back to "." and output to the empty string.
  Values defaults;
  run(fake("era69-ready-gate-freeze", {record("PASS"), {}, ""}, &defaults), {});
  EXPECT_EQ(defaults.text("root"), ".");
  EXPECT_EQ(defaults.text("output"), "");
}

// Tells refused options from accepted ones by exit code. Code 2 means parsing refused the option;
// code 1 means it was accepted and the canned BLOCKED record then failed the ready check. For
// example --inputs-file=x gives 1 on the apply verb but 2 on the sandbox rehearsal verb.
TEST(SequenceFrame, EachVerbHasItsOwnOptionSet) {
  struct Case {
    const char* verb;
    const char* option;
    int code;
  } cases[] = {
      {"era69-88-audit", "--output=o", 2},
      {"era69-scope-review", "--output=o", 2},
      {"era69-88-handoff", "--output=o", 2},
      {"era69-operator-approval-inputs-fill-freeze", "--inputs-file=x", 2},
      {"era69-operator-approval-inputs-fill-freeze", "--quorum-id=q", 1},
      {"era69-operator-approval-verify-freeze", "--inputs-file=x", 1},
      {"era69-operator-approval-verify-freeze", "--approve", 2},
      {"era69-operator-action-preflight-freeze", "--action-dir=d", 1},
      {"era69-operator-action-preflight-freeze", "--review-dir=d", 2},
      {"era69-operator-approval-review-preflight-freeze", "--review-dir=d", 1},
      {"era69-operator-decision-bundle-preflight-freeze", "--bundle-dir=d", 1},
      {"era69-operator-approval-apply-freeze", "--inputs-file=x", 1},
      {"era69-operator-approval-sandbox-rehearsal-freeze", "--inputs-file=x", 2},
      {"era69-ready-gate-freeze", "--inputs-file=x", 2},
      {"era69-ready-gate-freeze", "--json=maybe", 2},
      {"era69-ready-gate-freeze", "-h", 2},
      {"era69-ready-gate-freeze", "-help", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.option);
    Ran r = run(fake(c.verb, {record("BLOCKED"), {}, ""}), {c.option});
    EXPECT_EQ(r.code, c.code);
    if (c.code == 2) {
      // A refusal leaves standard output empty and puts the usage of that very verb on standard
      // error.
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(std::string("Usage of sequence ") + c.verb + ":\n"), std::string::npos);
    }
  }
  // Uses the real rows, since only the help texts of their options matter here.
  Ran fill = run(verb("era69-operator-approval-inputs-fill-freeze"), {"-h"});
  EXPECT_NE(fill.err.find("explicit commit switch for later verify-gated apply"), std::string::npos);
  Ran approve = run(verb("era69-operator-scope-approve"), {"-h"});
  EXPECT_NE(approve.err.find("write canonical operator-approved scope"), std::string::npos);
}

TEST(SequenceFrame, EveryVerbIsBuilt) {
  for (const auto& v : verbs()) EXPECT_TRUE(v.call) << v.name;
}

TEST(SequencePrinting, ListLinesAndCounts) {
  jsonx::Value audit = jsonx::Value::object();
  audit.add("status", "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
  audit.add("open_gate_count", 2);
  jsonx::Value ranges = jsonx::Value::array();
  for (const char* id : {"era69", "era70"}) {
    jsonx::Value r = jsonx::Value::object();
    r.add("range_id", id);
    // An extra key that the row's lines do not name; the expected text below proves it is left
    // out.
    r.add("name", "not printed");
    r.add("status", "MISSING");
    // An empty value still prints its label, so the line ends in "evidence=".
    r.add("evidence", "");
    r.add("sha256_status", "missing");
    r.add("open", true);
    ranges.push(r);
  }
  audit.add("ranges", ranges);
  std::ostringstream out;
  printAnswer(out, verb("era69-88-audit"), audit);
  EXPECT_EQ(out.str(),
            "Tavrin Era69-Era88 Sequence Audit\nstatus: BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS\nopen_gate_count: 2\n"
            "range: era69 status=MISSING sha256=missing open=true evidence=\n"
            "range: era70 status=MISSING sha256=missing open=true evidence=\n");

  jsonx::Value handoff = jsonx::Value::object();
  handoff.add("status", "PASS");
  handoff.add("missing_input_count", 0);
  // An empty list adds no lines: the expected text goes straight from the count to the commands.
  handoff.add("requirements", jsonx::Value::array());
  jsonx::Value commands = jsonx::Value::array();
  // The second command is empty and must still give a line, with nothing between the backquotes.
  for (const char* text : {"tavrinctl sequence era69-88-audit --root .", ""}) {
    jsonx::Value c = jsonx::Value::object();
    c.add("id", "c1");
    c.add("command", text);
    c.add("requires_network", false);
    c.add("mutates_runtime", true);
    commands.push(c);
  }
  handoff.add("commands", commands);
  std::ostringstream h;
  printAnswer(h, verb("era69-88-handoff"), handoff);
  EXPECT_EQ(h.str(),
            "Tavrin Era69-Era88 Operator Handoff\nstatus: PASS\nmissing_input_count: 0\n"
            "command: c1 requires_network=false mutates_runtime=true `tavrinctl sequence era69-88-audit --root .`\n"
            "command: c1 requires_network=false mutates_runtime=true ``\n");

  jsonx::Value bundle = record("READY_FOR_OPERATOR_DECISION_BUNDLE");
  bundle.add("manifest", "o/M.tsv");
  // A null list counts as 0 instead of printing as an empty value.
  bundle.add("copied_files", jsonx::Value());
  std::ostringstream b;
  printAnswer(b, verb("era69-operator-decision-bundle-freeze"), bundle);
  // The leading newline pins the match to the start of a line, and the run of lines also fixes
  // their order.
  EXPECT_NE(b.str().find("\ncopied_files: 0\noutput_dir: o\nreport: o/R.md\njson: o/R.json\nmanifest: o/M.tsv\n"
                         "sha256sums: o/SHA256SUMS.txt\n"),
            std::string::npos)
      << b.str();
  bundle.set("copied_files", jsonx::Value::strings({"a", "b"}));
  std::ostringstream b2;
  printAnswer(b2, verb("era69-operator-decision-bundle-freeze"), bundle);
  EXPECT_NE(b2.str().find("\ncopied_files: 2\n"), std::string::npos);
}

// Each built row prints keys of what its call answers: run on an empty root, every key its
// lines name is in the result, so a misspelt key cannot print an empty value.
TEST(SequencePrinting, BuiltRowsNameKeysOfTheirResult) {
  // Keys an entry of a printed list leaves out while empty (its line then shows nothing).
  const std::vector<std::string> leftOutWhenEmpty = {"evidence", "observed_status"};
  for (const auto& v : verbs()) {
    if (!v.call) continue;
    SCOPED_TRACE(v.name);
    // A new folder for each verb, so files written by one cannot feed the next.
    testsupport::TempDir t;
    Args args = {"--root", t.path(), "--json"};
    // Verbs with an output option write inside the temporary folder. The others refuse --output,
    // so it is passed only where the row declares it.
    for (const auto& o : v.options)
      if (o.name == "output") args = {"--root", t.path(), "--output", t.at("out"), "--json"};
    // The exit code is not checked, because an empty root may well give a status that is not
    // ready. Only the JSON answer is needed.
    Ran r = run(v, args);
    jsonx::Value result;
    // The parser returns an error that is true on failure, so false means the text was read.
    ASSERT_FALSE(jsonx::parse(r.out, result)) << r.out << r.err;
    for (const auto& line : v.lines) {
      if (line.whenPresent) continue;  // (printed only when the result has it)
      if (!line.each) {
        EXPECT_EQ(evidencekit::lineKeysMissing({line.format}, result), std::vector<std::string>{});
        continue;
      }
      const jsonx::Value* list = result.find(line.each);
      // An empty list would let the loop below pass without checking one key.
      ASSERT_TRUE(list && list->isArray() && list->size() > 0) << line.each;
      for (const auto& entry : list->items())
        for (const auto& key : evidencekit::lineKeysMissing({line.format}, entry))
          EXPECT_NE(std::find(leftOutWhenEmpty.begin(), leftOutWhenEmpty.end(), key), leftOutWhenEmpty.end()) << key;
    }
  }
}

}  // namespace
}  // namespace tavrinctl::sequence

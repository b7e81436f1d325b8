/*
 * Checks that the fixed usage texts agree with the dispatch tables that decide what runs, and pins
 * the behaviour of the shared shell routines. The usage tests split the printed text back into
 * words, walk the fronts from programFront() and compare the names found on both sides; some also
 * call run() in process and read its answer from string streams. The other tests hold exact
 * output, exit codes and error wording, so a changed message must be changed here as well.
 */
#include "cmd/tavrinctl/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "internal/governancecommand/governance.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {
namespace {

// Works on its own copy, so the caller's order survives. Duplicates stay in, so a verb named twice
// on one side and once on the other fails the comparison.
std::vector<std::string> sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

// The verbs a usage line names after its command words: the alternatives of a "<a|b>" word,
// or the one word that does not begin with "-" or "<"; none for a line of options only.
std::vector<std::string> namedVerbs(const std::vector<std::string>& words, std::size_t at) {
  // A line that ends before the verb position names no verb, so a family word alone adds nothing.
  if (at >= words.size()) return {};
  const std::string& w = words[at];
  // Both brackets and a bar are required: "<plan|freeze>" gives "plan" and "freeze", while a
  // placeholder such as "<id>" falls through to the next check and gives none.
  if (w.size() > 2 && w.front() == '<' && w.back() == '>' && w.find('|') != std::string::npos)
    return textutil::split(w.substr(1, w.size() - 2), "|");
  if (w[0] == '-' || w[0] == '<') return {};
  return {w};
}

// Every verb path under a front ("inspect", "firewall inspect"), in table order.
void verbPaths(const Front& front, const std::string& prefix, std::vector<std::string>& out) {
  // An entry with a front is only a step on the way and is not listed itself; its word becomes the
  // prefix for the entries below it.
  for (const auto& e : front.entries) {
    const std::string path = prefix.empty() ? e.word : prefix + " " + e.word;
    if (e.front)
      verbPaths(*e.front, path, out);
    else
      out.push_back(path);
  }
}

// The usage texts are fixed texts; the tables decide what runs. Each family's verbs in the
// program's usage are the verbs of its table, its first words are the program's table, and
// the governance usage names exactly the governance rows.
TEST(UsageTexts, NameTheVerbsOfTheTables) {
  std::ostringstream usage;
  printUsage(usage);
  std::vector<std::string> firstWords;
  std::map<std::string, std::vector<std::string>> usageVerbs;
  for (const auto& line : textutil::split(usage.str(), "\n")) {
    const auto words = textutil::fields(line);
    // Headings, blank lines and the bare program name are passed over, so words[1] exists from
    // here on.
    if (words.size() < 2 || words[0] != "tavrinctl") continue;
    if (words[1] == "help" || words[1] == "version") continue;
    // Keeps the first appearance only, in text order, because a family may have several usage
    // lines and the order is compared below.
    if (std::find(firstWords.begin(), firstWords.end(), words[1]) == firstWords.end()) firstWords.push_back(words[1]);
    for (auto& v : namedVerbs(words, 2)) usageVerbs[words[1]].push_back(v);
  }

  std::vector<std::string> tableWords;
  for (const auto& e : programFront().entries) {
    // The version words stand in the program's table but were skipped when reading the usage, so
    // they are left out on this side too.
    if (e.word == "version" || e.word == "--version") continue;
    tableWords.push_back(e.word);
    SCOPED_TRACE(e.word);
    std::vector<std::string> verbs;
    // A family run by a plain handler has no front and leaves verbs empty; its usage lines must
    // then name no verb either.
    if (e.front)
      for (const auto& v : e.front->entries) verbs.push_back(v.word);
    EXPECT_EQ(sorted(verbs), sorted(usageVerbs[e.word]));
  }
  // Compared unsorted on purpose: the usage must present the families in the same order as the
  // table.
  EXPECT_EQ(tableWords, firstWords);
  EXPECT_TRUE(programFront().help);

  const Front* governance = nullptr;
  for (const auto& e : programFront().entries)
    if (e.word == "governance") governance = e.front.get();
  // Ends the test here if the row is gone, since the pointer is dereferenced below.
  ASSERT_NE(governance, nullptr);
  std::vector<std::string> rows, listed;
  verbPaths(*governance, "", rows);
  for (const auto& family : governancecommand::CommandFamilies()) {
    const auto words = textutil::fields(family.Command);
    ASSERT_GE(words.size(), 3u);
    std::string path;
    // The path starts after the program and family words and stops at the first placeholder or
    // option: "tavrinctl governance firewall inspect --x" gives "firewall inspect", the form
    // verbPaths builds.
    for (std::size_t i = 2; i < words.size() && words[i][0] != '<' && words[i][0] != '-'; ++i)
      path += (path.empty() ? "" : " ") + words[i];
    listed.push_back(path);
  }
  EXPECT_EQ(sorted(rows), sorted(listed));

  // A governance word without its verb answers with a usage line naming the verbs under it.
  for (const auto& e : governance->entries) {
    // An entry without a front is itself a verb, so there are no verbs under it to name.
    if (!e.front) continue;
    SCOPED_TRACE(e.word);
    std::ostringstream out, err;
    EXPECT_EQ(run({"governance", e.word}, out, err), 2);
    const auto words = textutil::fields(err.str());
    // The four fixed words checked next and at least one verb word must be there before they are
    // indexed.
    ASSERT_GE(words.size(), 5u) << err.str();
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
              (std::vector<std::string>{"usage:", "tavrinctl", "governance", e.word}));
    std::vector<std::string> under;
    verbPaths(*e.front, "", under);
    std::vector<std::string> named = namedVerbs(words, 4);
    // With a single path below the word, the usage may spell out a verb of several words, but
    // namedVerbs takes just one. The words that follow are joined on until a placeholder, option
    // or bracket: "usage: tavrinctl governance a b c --x" gives "b c".
    if (under.size() == 1) {
      for (std::size_t i = 5; i < words.size() && words[i][0] != '<' && words[i][0] != '-' && words[i][0] != '['; ++i)
        named[0] += " " + words[i];
    }
    EXPECT_EQ(sorted(under), sorted(named));
  }
}

// A verb that takes a time in place of the clock says so where the usage names it: each usage
// line of one verb lists "--now" exactly when the verb's own option usage has it.
TEST(UsageTexts, ListTheTimeOptionWhereAVerbTakesIt) {
  std::ostringstream usage;
  printUsage(usage);
  int lines = 0;
  for (const auto& line : textutil::split(usage.str(), "\n")) {
    const auto words = textutil::fields(line);
    // Lines whose third word is a placeholder, a "<a|b>" choice or an option do not belong to one
    // verb, so there is no single option usage to compare them with.
    if (words.size() < 4 || words[0] != "tavrinctl" || words[2][0] == '<' || words[2][0] == '-') continue;
    SCOPED_TRACE(line);
    std::ostringstream out, err;
    // The exit code is ignored because a help word does not give 0; what matters is the option
    // usage written to err.
    run({words[1], words[2], "--help"}, out, err);
    // The line break before and the space after tie the match to an option line for exactly "now",
    // not to a longer option name or a mention in a help text.
    const bool takesNow = err.str().find("\n  -now ") != std::string::npos;
    EXPECT_EQ(line.find("[--now <rfc3339>]") != std::string::npos, takesNow) << err.str();
    ++lines;
  }
  // Keeps the test from passing emptily: if the usage layout changed and the filter dropped the
  // lines, the loop would compare nothing.
  EXPECT_GT(lines, 20);
}

// Every verb a family front lists is one its handler knows: asking any of them for its
// option usage never ends in the family's unknown-command answer.
TEST(FamilyFronts, KnowTheirVerbs) {
  // Written out by hand rather than read from the tables, so a verb that disappears from its table
  // is noticed here.
  const std::vector<std::pair<std::string, std::vector<std::string>>> families = {
      {"canary", {"plan", "plan-freeze", "prepare-freeze", "approve-freeze", "run-freeze", "closeout-freeze",
                  "monitor-plan", "monitor-freeze", "monitor-check-freeze"}},
      {"bridge", {"plan", "plan-freeze", "scope-freeze"}},
      {"recommendation", {"plan", "plan-freeze", "evidence-freeze", "conductor-freeze"}},
      {"agent", {"list", "show", "registry", "simulate", "evidence", "task", "review", "closeout"}},
      {"knowledge", {"skill", "validate", "freeze"}},
      {"security", {"review", "freeze"}},
      {"scale", {"simulate", "freeze"}},
      {"marketplace", {"review", "freeze"}},
      {"era20", {"closeout-audit", "closeout-freeze"}},
      {"recovery", {"rollback-plan", "replacement-plan", "partial-failure-preflight", "partial-failure-preflight-freeze",
                    "partial-failure-freeze", "partial-failure-evidence", "partial-failure-evidence-freeze"}},
      {"era22", {"flow", "ux-freeze", "ui-bundle", "soak-status", "soak-status-freeze", "soak-final-audit",
                 "soak-final-audit-freeze", "soak-final-freeze", "closeout-audit", "closeout-audit-freeze",
                 "closeout-freeze", "objective-audit", "objective-freeze", "final-sequence", "final-sequence-freeze",
                 "final-hash-audit", "final-hash-freeze", "final-collection-plan", "final-collection-freeze",
                 "final-readiness-freeze", "post-soak-manifest", "post-soak-freeze"}},
      {"rollup", {"audit", "freeze"}},
      {"discovery", {"scope-freeze"}},
      {"admission", {"simulate"}},
      {"precontrol", {"certify-freeze"}},
      {"topology", {"validate", "digest", "gate5-sim", "gate10-sim", "evidence", "console-freeze"}},
      {"node-factory", {"plan-admission", "evidence", "validate", "clone", "firstboot", "certify-plan", "certify-freeze",
                        "api-surface", "api-freeze"}},
      {"runtime-package", {"manifest", "evidence", "rebase"}},
      {"fleet", {"verify"}},
      {"verify", {"fleet"}},
      {"expansion", {"plan"}},
      {"console", {"snapshot", "freeze", "productize-freeze", "gate-freeze", "production-freeze",
                   "deployment-auth-freeze"}},
  };
  std::size_t era22 = 0;
  for (const auto& [family, verbs] : families) {
    if (family == "era22") era22 = verbs.size();
    for (const auto& verb : verbs) {
      SCOPED_TRACE(family + " " + verb);
      std::ostringstream out, err;
      // A help request and an unknown verb both end with a nonzero code, so the code cannot tell
      // them apart; the text checked next does.
      EXPECT_NE(run({family, verb, "-h"}, out, err), 0);
      EXPECT_EQ(err.str().find("unknown " + family + " command"), std::string::npos) << err.str();
    }
  }
  // Holds the size of the era22 list above, so adding or dropping a verb there means changing this
  // number too.
  EXPECT_EQ(era22, 22u);
}

// Members come out in the order they were added, "<", ">" and "&" stay as typed, an empty list
// prints as "[]" and the record ends with a line break.
TEST(WriteJSON, PrintsUnescapedIndentedWithNewline) {
  jsonx::Value rec = jsonx::Value::object();
  rec.add("status", "PASS");
  rec.add("note", "a<b>&c");
  rec.add("list", jsonx::Value::array());
  std::ostringstream out, err;
  EXPECT_EQ(writeJSON(out, err, rec), 0);
  EXPECT_EQ(out.str(), "{\n  \"status\": \"PASS\",\n  \"note\": \"a<b>&c\",\n  \"list\": []\n}\n");
  EXPECT_EQ(err.str(), "");
}

TEST(WriteJSON, EncodingFailureWritesNothingToStdout) {
  jsonx::Value rec = jsonx::Value::object();
  // JSON has no form for NaN, which makes this a dependable way to force an encoding failure.
  rec.add("x", std::numeric_limits<double>::quiet_NaN());
  std::ostringstream out, err;
  EXPECT_EQ(writeJSON(out, err, rec), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "encode JSON: json: unsupported value: NaN\n");
}

TEST(WriteJSON, ClosedStreamIsAnError) {
  std::ostringstream out, err;
  // A stream marked bad refuses writes, standing for an output that was closed; the lost record
  // must show in the exit code.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(writeJSON(out, err, jsonx::Value::object()), 1);
  EXPECT_NE(err.str().find("encode JSON: "), std::string::npos);
}

// The first text cuts into six pieces, of which three are blank after trimming and are dropped.
// Order and repeated values are kept, so "x,x" stays two entries.
TEST(SplitCSV, Cases) {
  EXPECT_EQ(splitCSV(" a , ,b,, c ,"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(splitCSV("x,x"), (std::vector<std::string>{"x", "x"}));
  EXPECT_TRUE(splitCSV("").empty());
  EXPECT_TRUE(splitCSV(" , ,, ").empty());
}

TEST(ParseOptionalNow, Cases) {
  std::ostringstream err;
  timeutil::Time t;
  EXPECT_TRUE(parseOptionalNow("   ", err, t));
  EXPECT_TRUE(t.isZero());
  EXPECT_TRUE(parseOptionalNow(" 2026-06-22T04:05:34+02:00 ", err, t));
  // The offset typed is kept, 2 hours being 7200 seconds, while the UTC form subtracts it:
  // 04:05:34 becomes 02:05:34.
  EXPECT_EQ(t.offsetSeconds, 7200);
  EXPECT_EQ(timeutil::formatRFC3339UTC(t), "2026-06-22T02:05:34Z");
  EXPECT_EQ(err.str(), "");
  // A refusal says what was wrong and the form to give, on one line.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"yesterday", "\"yesterday\" is not a time; give an RFC 3339 time such as 2026-12-17T23:56:32Z"},
      {" 20261217T235632Z ",
       "\"20261217T235632Z\" is a folder stamp, not a time; give it as 2026-12-17T23:56:32Z (an RFC 3339 time)"},
      {"20261317T235632Z",
       "\"20261317T235632Z\" is written as a folder stamp but names no real time; give an RFC 3339 time such as "
       "2026-12-17T23:56:32Z"},
      {"2026-12-17T23:56:32",
       "\"2026-12-17T23:56:32\" has no zone; give it with one, as 2026-12-17T23:56:32Z (UTC) or with its offset such "
       "as 2026-12-17T23:56:32+02:00"},
      {"2026-06-01", "\"2026-06-01\" is a date with no time of day; give an RFC 3339 time such as 2026-12-17T23:56:32Z"},
      {"noon\nstatus: PASS", "\"noon\\nstatus: PASS\" is not a time; give an RFC 3339 time such as 2026-12-17T23:56:32Z"},
  };
  // On the first pass t still holds the valid time parsed above, so the zero check in the loop
  // proves that a refusal clears the result instead of leaving an old value.
  for (const auto& [value, why] : refused) {
    std::ostringstream e;
    EXPECT_FALSE(parseOptionalNow(value, e, t)) << value;
    EXPECT_TRUE(t.isZero());
    EXPECT_EQ(e.str(), "invalid --now value: " + why + "\n");
  }
}

// "--agent=" adds an empty value and "b,c" stays one value, as nothing is split or dropped. The
// joined text "a,,b,c" therefore cannot be split back into the three values.
TEST(MultiFlag, KeepsEveryValueAsTyped) {
  flagset::FlagSet fs("agent task");
  multiFlag agents;
  fs.multiVar(&agents, "agent", "agent id (repeatable)");
  std::ostringstream err;
  ASSERT_EQ(parseOptions(fs, {"--agent", "a", "--agent=", "-agent", "b,c"}, err), 0);
  EXPECT_EQ(agents.values, (std::vector<std::string>{"a", "", "b,c"}));
  EXPECT_EQ(agents.String(), "a,,b,c");
}

// The expected text has no default after the help words, and the option's argument is shown as the
// plain word "value".
TEST(MultiFlag, ShowsNoDefaultInTheOptionUsage) {
  flagset::FlagSet fs("era22 final-hash-audit");
  multiFlag dirs;
  fs.multiVar(&dirs, "dir", "evidence directory (repeatable)");
  std::ostringstream usage;
  fs.printUsage(usage);
  EXPECT_EQ(usage.str(), "Usage of era22 final-hash-audit:\n  -dir value\n    \tevidence directory (repeatable)\n");
}

}  // namespace
}  // namespace tavrinctl

/*
 * Checks the option parser from outside, by feeding it short command lines and comparing the
 * stored values, the leftover words and the exact error text. The parsing tests share one helper
 * that builds the same four options anew for each command line, so no case sees another's values.
 * The usage layout and the integer parser are also tested directly.
 */
#include "internal/flagset/flagset.h"

#include <gtest/gtest.h>

#include <sstream>

namespace flagset {
namespace {

struct Opts {
  std::string name;
  bool dryRun = false;
  std::int64_t depth = 0;
  MultiFlag dirs;
};

// Holds copies of all that a parse produced, so a test can check them after the option set is
// gone.
struct Outcome {
  ParseResult result;
  Opts opts;
  std::vector<std::string> rest;
  std::string err;
};

// The defaults are chosen to show: "bob" differs from an empty string, so a test can tell an
// untouched name from one that was set.
Outcome parseWords(const std::vector<std::string>& words) {
  Outcome o;
  FlagSet fs("governance actor inspect");
  fs.stringVar(&o.opts.name, "name", "bob", "actor `id`");
  fs.boolVar(&o.opts.dryRun, "dry-run", false, "plan only");
  fs.intVar(&o.opts.depth, "depth", 0, "depth of the graph");
  fs.multiVar(&o.opts.dirs, "dir", "directory (repeatable)");
  std::ostringstream err;
  o.result = fs.parse(words, err);
  o.rest = fs.args();
  o.err = err.str();
  return o;
}

// Listed by name, although parseWords registers "name" first. Only -name shows a default, since
// the others are zero values, and its "id" comes from the back-quoted word.
const char* kUsage =
    "Usage of governance actor inspect:\n"
    "  -depth int\n"
    "    \tdepth of the graph\n"
    "  -dir value\n"
    "    \tdirectory (repeatable)\n"
    "  -dry-run\n"
    "    \tplan only\n"
    "  -name id\n"
    "    \tactor id (default \"bob\")\n";

TEST(FlagSet, AcceptedForms) {
  // "--name" swallows "--json", 0x10 is 16, and "--dir=" adds an empty entry. "rest" stops
  // parsing, so the later "--depth 9" is left over and depth stays 16.
  auto o = parseWords({"--name", "--json", "-dry-run", "--depth=0x10", "-dir", "a", "--dir=", "rest", "--depth", "9"});
  ASSERT_EQ(o.result, ParseResult::Ok);
  EXPECT_EQ(o.opts.name, "--json");  // a text option takes the next word, whatever it is
  EXPECT_TRUE(o.opts.dryRun);
  EXPECT_EQ(o.opts.depth, 16);
  EXPECT_EQ(o.opts.dirs.values, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(o.rest, (std::vector<std::string>{"rest", "--depth", "9"}));

  o = parseWords({"--dry-run", "false", "--name", "x"});  // a boolean never takes a separate word
  EXPECT_TRUE(o.opts.dryRun);
  EXPECT_EQ(o.opts.name, "bob");
  EXPECT_EQ(o.rest, (std::vector<std::string>{"false", "--name", "x"}));

  o = parseWords({"--dry-run=false", "--name=a", "--name=b"});
  EXPECT_FALSE(o.opts.dryRun);
  EXPECT_EQ(o.opts.name, "b");

  // The "--" itself is dropped from the leftover words.
  o = parseWords({"--", "--name", "x"});
  EXPECT_EQ(o.opts.name, "bob");
  EXPECT_EQ(o.rest, (std::vector<std::string>{"--name", "x"}));

  // A single hyphen also stops parsing but is kept, hence three words and not two.
  o = parseWords({"-", "--name", "x"});
  EXPECT_EQ(o.rest.size(), 3u);
}

TEST(FlagSet, Failures) {
  struct C {
    std::vector<std::string> words;
    ParseResult result;
    std::string firstLine;
  };
  // The help words are not registered by parseWords, so they reach the built-in help, which prints
  // the usage with no message before it. The twenty-digit depth is well formed but too big for 64
  // bits, so its reason differs from that of "x".
  const std::vector<C> cases = {
      {{"--bogus"}, ParseResult::Error, "flag provided but not defined: -bogus\n"},
      {{"--name"}, ParseResult::Error, "flag needs an argument: -name\n"},
      {{"--depth", "x"}, ParseResult::Error, "invalid value \"x\" for flag -depth: parse error\n"},
      {{"--depth=99999999999999999999"}, ParseResult::Error, "invalid value \"99999999999999999999\" for flag -depth: value out of range\n"},
      {{"--dry-run=maybe"}, ParseResult::Error, "invalid boolean value \"maybe\" for -dry-run: parse error\n"},
      {{"---x"}, ParseResult::Error, "bad flag syntax: ---x\n"},
      {{"-=x"}, ParseResult::Error, "bad flag syntax: -=x\n"},
      {{"-h"}, ParseResult::Help, ""},
      {{"-help"}, ParseResult::Help, ""},
      {{"--help"}, ParseResult::Help, ""},
  };
  for (const auto& c : cases) {
    auto o = parseWords(c.words);
    EXPECT_EQ(o.result, c.result) << c.words[0];
    // Compares the whole stream, so a missing usage text or an extra line fails the case too.
    EXPECT_EQ(o.err, c.firstLine + kUsage) << c.words[0];
  }
}

// "o" and "m" have zero defaults and print none. "v" has a one-letter name and no type, so its
// help stays on the same line; the other options put theirs on the next.
TEST(FlagSet, DefaultsShownOnlyWhenNotZero) {
  FlagSet fs("x");
  std::string root, blank;
  bool on = false;
  int n = 0, m = 0;
  fs.stringVar(&root, "root", ".", "repository root");
  fs.stringVar(&blank, "o", "", "output");
  fs.boolVar(&on, "v", true, "verbose");
  fs.intVar(&n, "n", 3, "count");
  fs.intVar(&m, "m", 0, "more");
  std::ostringstream out;
  fs.printUsage(out);
  EXPECT_EQ(out.str(),
            "Usage of x:\n  -m int\n    \tmore\n  -n int\n    \tcount (default 3)\n  -o string\n    \toutput\n"
            "  -root string\n    \trepository root (default \".\")\n  -v\tverbose (default true)\n");
}

TEST(ParseInt, Forms) {
  struct C {
    std::string in;
    bool ok;
    std::int64_t v;
  };
  // A leading zero selects octal, so "017" is 15, and it lets an underscore follow at once, as in
  // "0_7"; "_1" has no digit before its underscore and is refused. The last cases take both ends
  // of the 64-bit range and the first value past the upper one.
  for (const C& c : std::vector<C>{{"42", true, 42}, {"-42", true, -42}, {"+7", true, 7}, {"0x1f", true, 31},
                                   {"0o17", true, 15}, {"017", true, 15}, {"0b101", true, 5}, {"1_000", true, 1000}, {"0_7", true, 7}, {"0x_1f", true, 31}, {"1__0", false, 0}, {"_1", false, 0}, {"1_", false, 0}, {"0x", false, 0},
                                   {"0x1_0", true, 16}, {"", false, 0}, {"1.5", false, 0}, {"9223372036854775807", true, INT64_MAX},
                                   {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0}}) {
    std::int64_t v = 0;
    bool range = false;
    EXPECT_EQ(parseInt(c.in, v, range), c.ok) << c.in;
    // The value is compared only on success, because parseInt does not write it when it refuses
    // the text.
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.in;
    }
  }
}

}  // namespace
}  // namespace flagset

// The operator program's entry and the small routines every family handler shares.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "internal/flagset/flagset.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace tavrinctl {

using Args = std::vector<std::string>;
// A family or verb handler: the words after its own word, standard output, standard error;
// returns the exit code.
using Handler = std::function<int(const Args& args, std::ostream& out, std::ostream& err)>;

extern const char* const kVersion;

int run(const Args& args, std::ostream& out, std::ostream& err);
void printUsage(std::ostream& out);

// Prints a record as indented JSON without HTML escaping; on failure writes
// "encode JSON: <reason>" to err and returns 1.
int writeJSON(std::ostream& out, std::ostream& err, const jsonx::Value& record);

// Parses an optional --now value; blank gives the zero time. On a malformed value writes
// "invalid --now value: <reason>" to err and returns false.
bool parseOptionalNow(const std::string& text, std::ostream& err, timeutil::Time& out);

// The repeatable text option of the verbs that take one option several times.
using multiFlag = flagset::MultiFlag;

// Splits at commas, trims, drops empty pieces; no piece gives an absent (empty) list.
std::vector<std::string> splitCSV(const std::string& text);

// Parses words with a verb's option set: 0 on success, 2 after a parse error or help word.
int parseOptions(flagset::FlagSet& fs, const Args& args, std::ostream& err);

// The one shape of dispatch, from the program's first word down to a family's verbs: a front
// matches the first word against its entries and hands the words after it on.
struct Front;
struct Entry {
  std::string word;
  Handler handler;                     // runs the words after the word
  std::shared_ptr<const Front> front;  // or dispatches them
};
struct Front {
  std::string name;  // how its answers name it: "canary", "governance capability"
  std::vector<Entry> entries;
  Handler missing;   // no word; empty: "missing <name> command", exit 2
  Handler unknown;   // an unknown first word (given all the words); empty: "unknown <name> command: <word>", exit 2
  Handler help;      // set: answers the help words "-h", "help" and "--help", given the words after
};
int dispatch(const Front& front, const Args& args, std::ostream& out, std::ostream& err);

// The program's front: the help and version words and the first-word table of the families.
const Front& programFront();

}  // namespace tavrinctl

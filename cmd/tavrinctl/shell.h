// The operator program's entry and the small routines every family handler shares.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "internal/flagset/flagset.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace tavrinctl {

using Args = std::vector<std::string>;
// A family or verb handler: the words after its own word, standard output, standard error;
// returns the exit code.
using Handler = int (*)(const Args& args, std::ostream& out, std::ostream& err);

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

// A family whose verbs are dispatched by the first word.
struct Verb {
  const char* name;
  Handler handler;  // nullptr: not built yet
};
int dispatchFamily(const char* family, const Args& args, const std::vector<Verb>& verbs, std::ostream& out,
                   std::ostream& err);

}  // namespace tavrinctl

// The `sequence` family: one row per verb (the options it takes, the operation it runs,
// its title, printed lines and ready word) and the one frame that runs every row.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cmd/tavrinctl/shell.h"
#include "internal/jsonx/value.h"
#include "internal/platform/platform.h"
#include "internal/sequenceux/helpers.h"

namespace tavrinctl::sequence {

// The options a verb takes besides --root and --json.
enum OptionGroup : unsigned {
  kOutput = 1u << 0,         // --output
  kInputsFile = 1u << 1,     // --inputs-file
  kApprovalInput = 1u << 2,  // --candidate-scope-sha256, the six IDs and the three switches
  kActionDir = 1u << 3,      // --action-dir
  kReviewDir = 1u << 4,      // --review-dir
  kBundleDir = 1u << 5,      // --bundle-dir
};

// The option values exactly as typed.
struct Options {
  std::string root;
  bool json = false;
  std::string output;
  std::string inputsFile;
  std::string actionDir;
  std::string reviewDir;
  std::string bundleDir;
  sequenceux::OperatorScopeApprovalInput input;
};

// What an operation hands back to the frame.
struct Outcome {
  jsonx::Value result;    // the freeze result, or the record of a verb that only builds
  platform::Error error;  // reported as "sequence <verb> failed: <text>"
  std::string failure;    // a failure line of the verb's own (without the newline), reported instead
};
using Operation = std::function<Outcome(const Options&)>;

// One printed line. In the format, "{key}" prints the value of that key (a text as it is,
// a boolean as true or false, an integer in decimal, null as nothing) and "{#key}" the
// number of entries of a list (0 for null). With `each`, the line is printed once per entry
// of that list, its places filled from the entry.
struct LineSpec {
  const char* format;
  const char* each = nullptr;
};

struct VerbSpec {
  const char* name;
  unsigned options;
  const char* title;
  std::vector<LineSpec> lines;
  const char* readyWord;
  Operation operation;  // empty: not built yet
};

// The 30 verbs in the order of the usage text.
const std::vector<VerbSpec>& verbs();

// Runs one verb with the words after it: parse, operate, print, exit by the ready word.
int runVerb(const VerbSpec& verb, const Args& args, std::ostream& out, std::ostream& err);

// The text answer: the title, then the verb's lines filled from the result.
void printAnswer(std::ostream& out, const VerbSpec& verb, const jsonx::Value& result);

}  // namespace tavrinctl::sequence

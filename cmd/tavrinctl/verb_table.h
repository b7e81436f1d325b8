// The verb table every family front is written in: one row per verb (its words, the options
// it takes, the call it makes, how it prints and when it exits 0) and the one frame that
// runs every row. A new verb is one row.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/tavrinctl/shell.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace tavrinctl {

// One option of a verb's option set.
struct OptionSpec {
  enum class Kind { Text, Switch, Integer, Repeated };
  // What the frame judges of a text option that names the folder a verb reads under, before
  // the call: a folder that is there (evidencerules::judgeRootFolder), or, for a root whose
  // absence the verb answers itself, only that it is no URL (judgeRootNotURL).
  enum class Root { No, Folder, NotURL };
  Kind kind;
  std::string name;
  std::string help;
  std::string text;         // the default of a text option
  std::int64_t number = 0;  // the default of an integer option
  Root root = Root::No;
};
OptionSpec textOption(std::string name, std::string fallback, std::string help);
// The --root of a verb that reads under it: a text option the frame judges as the root says.
OptionSpec rootOption(std::string fallback, std::string help, OptionSpec::Root root = OptionSpec::Root::Folder);
OptionSpec switchOption(std::string name, std::string help);  // off by default
OptionSpec integerOption(std::string name, std::int64_t fallback, std::string help);
OptionSpec repeatedOption(std::string name, std::string help);

// What one run of a verb was given: the option values exactly as typed and, for a verb that
// takes one, its subject word. Asking for an option the verb does not have is a fault of the
// table, not of the command line: it throws std::out_of_range.
class Values {
 public:
  std::string subject;

  const std::string& text(const std::string& name) const { return texts_.at(name); }
  bool on(const std::string& name) const { return switches_.at(name); }
  std::int64_t integer(const std::string& name) const { return integers_.at(name); }
  const std::vector<std::string>& repeated(const std::string& name) const { return repeated_.at(name).values; }
  bool hasSwitch(const std::string& name) const { return switches_.count(name) != 0; }
  bool hasText(const std::string& name) const { return texts_.count(name) != 0; }

  // Registers the option on the set, its value kept here.
  void bind(flagset::FlagSet& fs, const OptionSpec& option);

 private:
  std::map<std::string, std::string> texts_;
  std::map<std::string, bool> switches_;
  std::map<std::string, std::int64_t> integers_;
  std::map<std::string, multiFlag> repeated_;
};

// What a verb's call hands back to the frame.
struct Outcome {
  jsonx::Value result{};    // printed with --json; the row's lines are filled from it
  platform::Error error{};  // reported as "<family> <verb> failed: <text>"
  std::string failure{};    // a failure line of the verb's own (without the newline), reported instead
  std::string text{};       // the text answer of a row without lines, printed exactly
  bool refused = false;   // the answer is printed, then the verb exits 1
  int failureCode = 1;    // the exit code after the failure line or the error
  std::string failureNote{};  // with failure: a line of its own after it (what the failure left)
  // Warnings the frame adds to an answer that did not fail, as it adds what the run mended: in
  // JSON after the result's warnings, in text a "warning:" line each.
  std::vector<std::string> warnings{};
};
using Call = std::function<Outcome(const Values&)>;

// One printed line: a bare key (no "{") prints "key: value"; in any other format, "{key}"
// prints the value of that key (a text as it is, or escaped and quoted when it holds a
// control character; a boolean as true or false, an integer in decimal, null as nothing) and
// "{#key}" the number of entries of a list (0 for null); the kit's layoutLine. With `each`, the line is printed once per entry
// of that list, its places filled from the entry.
// With whenPresent, a bare key's line is printed only when the result has that key.
struct LineSpec {
  const char* format;
  const char* each = nullptr;
  bool whenPresent = false;
};

// Whether the first word after the verb is its subject (takeOptionalSubject) or the words
// all go to the option parser.
enum class Subject { None, Optional };

// The words after a verb split into an optional subject and the words for the option parser:
// a first word that does not begin with "-" (an empty word included) is the subject;
// otherwise the subject is blank and the parser gets every word.
struct SubjectWords {
  std::string subject;
  Args rest;
};
SubjectWords takeOptionalSubject(const Args& words);

struct VerbSpec {
  const char* name;                  // the verb's words after the family word, one space apart
  std::vector<OptionSpec> options{};  // besides the table's common options
  const char* title = nullptr;       // the text answer's first line; nullptr: none
  std::vector<LineSpec> lines{};      // the text answer; empty: the call's own text
  const char* readyWord = nullptr;   // exit 0 only when the status is this word; nullptr: 0 unless refused
  Call call{};                       // the verb's work; empty only where the family sets its own handler
  // What its failures are named by ("<failsAs> failed: ..."): nullptr, its words after the
  // family's name; a verb whose call names its failures its own way gives that name.
  const char* failsAs = nullptr;
  Subject subject = Subject::None;
  // Written (with a newline, exit 2) when the words on the way to this verb are missing or
  // wrong and it is the only verb down that way.
  const char* usage = nullptr;
};

struct VerbTable {
  // Names the option sets and the failures: "<family> <verb>", or "<verb>" when empty.
  std::string family;
  std::vector<OptionSpec> common;  // options every verb takes before its own
  std::vector<VerbSpec> rows;
};

// The set name, options and subject of a verb: parses its words into values. Returns 0, or 2
// after the parser's message (a help word included).
int parseVerb(const VerbTable& table, const VerbSpec& verb, const std::string& setName, const Args& args,
              Values& values, std::ostream& err);

// The row with these words, or nullptr.
const VerbSpec* findVerb(const VerbTable& table, std::string_view name);

// Runs one verb with the words after it: parse, judge its root (OptionSpec::Root), call, print,
// exit by the row's exit rule. A root the judgement refuses fails the verb before the call, as
// "<failsAs> failed: <error>", exit 1.
int runVerb(const VerbTable& table, const VerbSpec& verb, const Args& args, std::ostream& out, std::ostream& err);

// The text answer: the title, then the verb's lines filled from the result, or the text.
void printAnswer(std::ostream& out, const VerbSpec& verb, const jsonx::Value& result, const std::string& text = "");

// An answer that writes the line (and a newline) on standard error and exits 2.
Handler usageLine(const char* line);

// A failure line of the verb's own, "<what> failed: <error>", exit 1.
Outcome failed(std::string_view what, const platform::Error& e);

// A writing verb's call whose answer, once it wrote, also warns when its --output lies where no
// later audit looks: not below the deploy-logs folder of its --root
// (evidencerules::outputOutsideRootWarning), or, for a verb without one, below no deploy-logs
// folder at all (outputOutsideAnyDeployLogsWarning). The warning comes after those of the call,
// in the result's warnings.
Call warnOutsideDeployLogs(Call call);

// A call of an audit whose root (judged a folder by the frame) holds no deploy-logs folder:
// answered with a warning that says so (evidencerules::bareRootWarning).
Call warnOfBareRoot(Call call);

// A --now that is not blank must be an RFC 3339 time; otherwise the refusal holds the
// parser's line with exit 2 and false comes back, before anything is read. Blank gives the
// zero time, which the operations take for the clock.
bool checkNow(const Values& v, Outcome& refusal, timeutil::Time& t);

// A call judged at a --now: when a time was given and the call answered, its answer carries
// the time given, the clock and how far apart they lie (evidencerules::GivenNow): added to the
// result when the result does not hold them yet, and written at the end of a text answer of the
// call's own. A row with lines shows them with givenNowLineSpecs.
Call judgedAtGivenNow(Call call);
std::vector<LineSpec> givenNowLineSpecs();
// A row's lines with givenNowLineSpecs between head and tail.
std::vector<LineSpec> withGivenNow(std::vector<LineSpec> head, const std::vector<LineSpec>& tail = {});

// A front's own answers (empty: keep the default), as in Front.
struct WordAnswers {
  std::string words;  // the words that lead to it; "" the table's own front
  Handler missing;
  Handler unknown;
  Handler help;
};

// The front of a table (which must outlive it): each row reached by its words. Every word
// before a verb's last is a front of its own, named "<family> <words so far>"; one that leads
// to a single row with a usage line answers a missing or unknown next word with that line.
// The answers given replace those of the fronts they name.
std::shared_ptr<const Front> frontOf(const VerbTable& table, const std::vector<WordAnswers>& answers = {});

}  // namespace tavrinctl

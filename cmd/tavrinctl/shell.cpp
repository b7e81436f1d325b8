/*
 * Routes a command line to the code that handles it and holds helpers for command handlers. run
 * passes the arguments to dispatch with the top-level table; dispatch matches the first word,
 * drops it, and either calls the entry's handler or repeats the same step on a nested table. The
 * handler's return value comes back unchanged as the exit code, while missing or unknown commands
 * give 2 unless a table brings its own handler for them. The table is built once on first use and
 * then only read.
 */
#include "cmd/tavrinctl/shell.h"

#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/instant_text.h"

namespace tavrinctl {

// Printed by both version words, as "tavrinctl version era20-operator-ux-v1".
const char* const kVersion = "era20-operator-ux-v1";

namespace {

// Plain text that dispatch does not consult, so a new command needs a line here as well as an
// entry in the table. The sequence line is compared with the verb table by a test: the same names,
// in the same order, joined by "|".
const char* const kUsage =
    "TavrinCTL\n"
    "\n"
    "Usage:\n"
    "  tavrinctl help\n"
    "  tavrinctl version\n"
    "  tavrinctl status --root . [--json]\n"
    "  tavrinctl verify fleet --root . --scope A-J [--json]\n"
    "  tavrinctl discovery scope-freeze --input <scope.json> --output <dir> [--json]\n"
    "  tavrinctl admission simulate --scope <scope.json> --output <dir> [--json]\n"
    "  tavrinctl agent <list|show|registry|simulate|evidence|task|review|closeout>\n"
    "  tavrinctl bridge <plan|plan-freeze|scope-freeze>\n"
    "  tavrinctl canary <plan|plan-freeze|prepare-freeze|approve-freeze|run-freeze|closeout-freeze|monitor-plan|monitor-freeze|monitor-check-freeze>\n"
    "  tavrinctl console <snapshot|freeze|productize-freeze|gate-freeze|production-freeze|deployment-auth-freeze>\n"
    "  tavrinctl governance <status|actor|model|agent|capability|trust|policy|risk|recommendation|evidence|audit|approval|quorum|revoke|tool|memory|federation|certify|conformance|scenario>\n"
    "  tavrinctl era20 closeout-audit --root . [--json]\n"
    "  tavrinctl era20 closeout-freeze --root . --output <dir>\n"
    "  tavrinctl era22 flow --root . [--json]\n"
    "  tavrinctl era22 closeout-audit --root . [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 closeout-audit-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 closeout-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-collection-plan --root . --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-collection-freeze --root . --output <dir> --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-hash-audit --root . --dir <dir> [--dir <dir> ...] [--json]\n"
    "  tavrinctl era22 final-hash-freeze --root . --output <dir> --dir <dir> [--dir <dir> ...] [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-readiness-freeze --root . --output <dir> --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-sequence --root . [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-sequence-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 objective-audit --root . [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 objective-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 post-soak-manifest --root . --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 post-soak-freeze --root . --output <dir> --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 soak-status --root . [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 soak-status-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 soak-final-audit --root . [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 soak-final-audit-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 soak-final-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 ux-freeze --root . --output <dir>\n"
    "  tavrinctl era22 ui-bundle --root . --output <dir>\n"
    "  tavrinctl fleet verify --input <file> [--json]\n"
    "  tavrinctl knowledge <skill|validate|freeze>\n"
    "  tavrinctl marketplace <review|freeze>\n"
    "  tavrinctl node-factory <plan-admission|evidence|validate|clone|firstboot|certify-plan|certify-freeze|api-surface|api-freeze>\n"
    "  tavrinctl precontrol certify-freeze --root . --output <dir> [--json]\n"
    "  tavrinctl runtime-package <manifest|evidence|rebase>\n"
    "  tavrinctl rollup <audit|freeze>\n"
    "  tavrinctl scale <simulate|freeze>\n"
    "  tavrinctl security <review|freeze>\n"
    "  tavrinctl sequence <era69-scope-review|era69-scope-review-freeze|era69-approval-worksheet-freeze|era69-operator-approval-bundle-freeze|era69-operator-approval-inputs-template-freeze|era69-operator-approval-inputs-stage-freeze|era69-operator-approval-inputs-fill-freeze|era69-operator-approval-verify-freeze|era69-operator-next-step-freeze|era69-operator-status-freeze|era69-operator-action-freeze|era69-operator-action-preflight-freeze|era69-operator-approval-id-proposal-freeze|era69-operator-approval-review-freeze|era69-operator-approval-review-preflight-freeze|era69-operator-decision-bundle-freeze|era69-operator-decision-bundle-preflight-freeze|era69-operator-approval-lifecycle-freeze|era69-evidence-secret-scan-freeze|era69-pre-live-audit-freeze|era69-operator-approval-preflight-freeze|era69-operator-scope-preview-freeze|era69-operator-scope-approve|era69-operator-approval-apply-freeze|era69-operator-approval-sandbox-rehearsal-freeze|era69-ready-gate-freeze|era69-88-audit|era69-88-freeze|era69-88-handoff|era69-88-handoff-freeze>\n"
    "  tavrinctl recovery <rollback-plan|replacement-plan|partial-failure-preflight|partial-failure-preflight-freeze|partial-failure-freeze|partial-failure-evidence|partial-failure-evidence-freeze>\n"
    "  tavrinctl recommendation <plan|plan-freeze|evidence-freeze|conductor-freeze>\n"
    "  tavrinctl expansion plan --target <count>\n"
    "  tavrinctl topology <validate|digest|gate5-sim|gate10-sim|evidence>\n"
    "  tavrinctl topology console-freeze --root . --output <dir> [--json]\n";

int printVersion(const Args&, std::ostream& out, std::ostream&) {
  out << "tavrinctl version " << kVersion << "\n";
  return 0;
}

// Writes a line and the usage text on standard error; exit 2.
Handler refuse(std::string (*line)(const Args&)) {
  // Captures a plain function pointer by value, so the returned handler depends on nothing local.
  // The lambdas passed in must therefore capture nothing themselves.
  return [line](const Args& args, std::ostream&, std::ostream& err) {
    err << line(args) << "\n";
    printUsage(err);
    return 2;
  };
}

Front buildProgramFront() {
  Front f;
  // Called with an empty argument list, so the line must not read args[0].
  f.missing = refuse([](const Args&) { return std::string("missing command"); });
  // Receives the full list with the unmatched word still in front, which makes args[0] valid here.
  f.unknown = refuse([](const Args& args) { return "unknown command: " + textutil::lineValue(args[0]); });
  // Asked-for help goes to standard output with exit 0, unlike the refusals above, which print the
  // same text on standard error with exit 2.
  f.help = [](const Args&, std::ostream& out, std::ostream&) {
    printUsage(out);
    return 0;
  };
  // The version words, then the families in the order of the usage text.
  f.entries = {
      {"version", printVersion, nullptr},
      {"--version", printVersion, nullptr},
      {"status", runStatus, nullptr},
  };
  // From here on the entries have no handler, so the words after the family name are looked up in
  // the family's own table.
  f.entries.push_back({"verify", nullptr, verifyFront()});
  f.entries.push_back({"discovery", nullptr, discoveryFront()});
  f.entries.push_back({"admission", nullptr, admissionFront()});
  f.entries.push_back({"agent", nullptr, agentFront()});
  f.entries.push_back({"bridge", nullptr, bridgeFront()});
  f.entries.push_back({"canary", nullptr, canaryFront()});
  f.entries.push_back({"console", nullptr, consoleFront()});
  f.entries.push_back({"governance", nullptr, governanceFront()});
  f.entries.push_back({"era20", nullptr, era20Front()});
  f.entries.push_back({"era22", nullptr, era22Front()});
  f.entries.push_back({"fleet", nullptr, fleetFront()});
  // These families share one builder that takes the word. They are added in two loops, here and
  // after rollup, to keep the order of the usage text.
  for (const char* word : {"knowledge", "marketplace"})
    f.entries.push_back({word, nullptr, meshFront(word)});
  f.entries.push_back({"node-factory", nullptr, nodeFactoryFront()});
  f.entries.push_back({"precontrol", nullptr, precontrolFront()});
  f.entries.push_back({"runtime-package", nullptr, runtimePackageFront()});
  f.entries.push_back({"rollup", nullptr, rollupFront()});
  for (const char* word : {"scale", "security"})
    f.entries.push_back({word, nullptr, meshFront(word)});
  f.entries.push_back({"sequence", nullptr, sequenceFront()});
  f.entries.push_back({"recovery", nullptr, recoveryFront()});
  f.entries.push_back({"recommendation", nullptr, recommendationFront()});
  f.entries.push_back({"expansion", nullptr, expansionFront()});
  f.entries.push_back({"topology", nullptr, topologyFront()});
  return f;
}

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

const Front& programFront() {
  // A function-local static is initialised once, on the first call, even with several threads. The
  // reference stays valid until the program's static objects are destroyed.
  static const Front front = buildProgramFront();
  return front;
}

int run(const Args& args, std::ostream& out, std::ostream& err) { return dispatch(programFront(), args, out, err); }

// Returns 0 when the record was written and 1 when encoding or writing failed, so a handler can
// return the result directly as its exit code. The text is encoded in full before output starts,
// so an encoding error leaves standard output untouched.
int writeJSON(std::ostream& out, std::ostream& err, const jsonx::Value& record) {
  std::string text;
  jsonx::EncodeOptions opts;
  opts.escapeHTML = false;
  // An error object converts to true when something failed, so the branch is the failure path.
  if (jsonx::Error e = jsonx::encode(record, opts, text)) {
    err << "encode JSON: " << e.text() << "\n";
    return 1;
  }
  // A write failure is reported under the same "encode JSON:" prefix as an encoding failure.
  if (platform::Error e = platform::writeStdout(out, text)) {
    err << "encode JSON: " << e.text() << "\n";
    return 1;
  }
  return 0;
}

// Reads an optional instant. Blank text is accepted and gives true with out at its default value,
// so a caller that needs to know whether a time was given must test for that value. Bad text gives
// false, and the message is then already on err.
bool parseOptionalNow(const std::string& text, std::ostream& err, timeutil::Time& out) {
  std::string t = textutil::trim(text);
  // Set before anything else so that the blank case does not leave an old value from the caller in
  // place.
  out = timeutil::Time{};
  if (t.empty()) return true;
  // True here means parsing failed. out is reset again so that nothing the parser may have stored
  // reaches the caller.
  if (timeutil::parseRFC3339(t, out)) {
    out = timeutil::Time{};
    err << "invalid --now value: " << timeutil::whyNotAnInstant(t, "give") << "\n";
    return false;
  }
  return true;
}

// Splits at commas, trims each piece and drops the empty ones, keeping order and duplicates. For
// example " a, ,b,a," gives a, b, a, and an empty or blank text gives an empty list.
std::vector<std::string> splitCSV(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& piece : textutil::split(text, ",")) {
    std::string t = textutil::trim(piece);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Turns the parse result into an exit code: 0 for Ok and 2 for every other result. The caller has
// to stop and return the code itself when it is not 0.
int parseOptions(flagset::FlagSet& fs, const Args& args, std::ostream& err) {
  return fs.parse(args, err) == flagset::ParseResult::Ok ? 0 : 2;
}

// Looks up args[0] and hands on the remaining words. For {"sequence", "era69-88-audit", "--json"}
// the top table matches "sequence", and the nested call sees "era69-88-audit" as its first word.
// Each level removes one word, so the recursion ends at the latest when the list is empty.
int dispatch(const Front& front, const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    // A table may bring its own reply, as the top level does to print the usage text. Otherwise a
    // single line with the table's name is written.
    if (front.missing) return front.missing(args, out, err);
    err << "missing " << front.name << " command\n";
    return 2;
  }
  const std::string& word = args[0];
  // The list is known not to be empty here, so begin() + 1 is valid; with a single word the rest
  // is simply empty.
  const Args rest(args.begin() + 1, args.end());
  // Checked before the entries, so an entry called "help" would never be reached in a table that
  // has a help handler. Without one, these words are looked up like any other and can end as
  // unknown commands.
  if (front.help && (word == "-h" || word == "help" || word == "--help")) return front.help(rest, out, err);
  for (const auto& e : front.entries) {
    // The whole word must match, with no prefixes or case folding, and the first matching entry
    // wins.
    if (word != e.word) continue;
    if (e.handler) return e.handler(rest, out, err);
    return dispatch(*e.front, rest, out, err);
  }
  // Gets args rather than rest, because the handler needs the unmatched word for its message.
  if (front.unknown) return front.unknown(args, out, err);
  err << "unknown " << front.name << " command: " << textutil::lineValue(word) << "\n";
  return 2;
}

}  // namespace tavrinctl

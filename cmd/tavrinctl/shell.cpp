#include "cmd/tavrinctl/shell.h"

#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "internal/platform/platform.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

const char* const kVersion = "era20-operator-ux-v1";

namespace {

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
    "  tavrinctl era22 closeout-audit --root . [--json]\n"
    "  tavrinctl era22 closeout-audit-freeze --root . --output <dir> [--json]\n"
    "  tavrinctl era22 closeout-freeze --root . --output <dir> [--json]\n"
    "  tavrinctl era22 final-collection-plan --root . --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-collection-freeze --root . --output <dir> --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-hash-audit --root . --dir <dir> [--dir <dir> ...] [--json]\n"
    "  tavrinctl era22 final-hash-freeze --root . --output <dir> --dir <dir> [--dir <dir> ...] [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-readiness-freeze --root . --output <dir> --final-dir <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-sequence --root . [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 final-sequence-freeze --root . --output <dir> [--now <rfc3339>] [--json]\n"
    "  tavrinctl era22 objective-audit --root . [--json]\n"
    "  tavrinctl era22 objective-freeze --root . --output <dir> [--json]\n"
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

struct Family {
  const char* word;
  Handler handler;
};

const Family kFamilies[] = {
    {"status", runStatus},         {"verify", runVerify},
    {"discovery", runDiscovery},   {"admission", runAdmission},
    {"agent", runAgent},           {"bridge", runBridge},
    {"canary", runCanary},         {"console", runConsole},
    {"governance", runGovernance}, {"era20", runEra20},
    {"era22", runEra22},           {"fleet", runFleet},
    {"knowledge", runKnowledge},   {"marketplace", runMarketplace},
    {"node-factory", runNodeFactory}, {"precontrol", runPrecontrol},
    {"runtime-package", runRuntimePackage}, {"rollup", runRollup},
    {"scale", runScale},           {"security", runSecurity},
    {"sequence", runSequence},     {"recovery", runRecovery},
    {"recommendation", runRecommendation}, {"expansion", runExpansion},
    {"topology", runTopology},
};

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

int run(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "missing command\n";
    printUsage(err);
    return 2;
  }
  const std::string& word = args[0];
  if (word == "-h" || word == "help" || word == "--help") {
    printUsage(out);
    return 0;
  }
  if (word == "version" || word == "--version") {
    out << "tavrinctl version " << kVersion << "\n";
    return 0;
  }
  for (const auto& f : kFamilies) {
    if (word == f.word) return f.handler(Args(args.begin() + 1, args.end()), out, err);
  }
  err << "unknown command: " << word << "\n";
  printUsage(err);
  return 2;
}

int writeJSON(std::ostream& out, std::ostream& err, const jsonx::Value& record) {
  std::string text;
  jsonx::EncodeOptions opts;
  opts.escapeHTML = false;
  if (jsonx::Error e = jsonx::encode(record, opts, text)) {
    err << "encode JSON: " << e.text() << "\n";
    return 1;
  }
  if (platform::Error e = platform::writeStdout(out, text)) {
    err << "encode JSON: " << e.text() << "\n";
    return 1;
  }
  return 0;
}

bool parseOptionalNow(const std::string& text, std::ostream& err, timeutil::Time& out) {
  std::string t = textutil::trim(text);
  out = timeutil::Time{};
  if (t.empty()) return true;
  if (timeutil::Error e = timeutil::parseRFC3339(t, out)) {
    err << "invalid --now value: " << e.text() << "\n";
    return false;
  }
  return true;
}

std::vector<std::string> splitCSV(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& piece : textutil::split(text, ",")) {
    std::string t = textutil::trim(piece);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

int parseOptions(flagset::FlagSet& fs, const Args& args, std::ostream& err) {
  return fs.parse(args, err) == flagset::ParseResult::Ok ? 0 : 2;
}

int dispatchFamily(const char* family, const Args& args, const std::vector<Verb>& verbs, std::ostream& out,
                   std::ostream& err) {
  if (args.empty()) {
    err << "missing " << family << " command\n";
    return 2;
  }
  for (const auto& v : verbs) {
    if (args[0] != v.name) continue;
    if (!v.handler) {
      err << family << " " << v.name << ": not implemented yet\n";
      return 1;
    }
    return v.handler(Args(args.begin() + 1, args.end()), out, err);
  }
  err << "unknown " << family << " command: " << args[0] << "\n";
  return 2;
}

}  // namespace tavrinctl

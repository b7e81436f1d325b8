// The governance command: prints the governance authority's answers as sorted
// "key: value" lines or, with --json, as JSON. Nothing is read or written besides the two
// streams; refusals inside an answer ("DENY", "REQUIRE_QUORUM", ...) still exit 0.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "internal/governancecommand/governance.h"

namespace tavrinctl {

namespace gov = governancecommand;

namespace {

void printGovernanceUsage(std::ostream& out) {
  out << "TavrinCTL Governance\n\nUsage:\n";
  for (const auto& f : gov::CommandFamilies()) out << "  " << f.Command << "\n";
}

int writeGovernanceMap(std::ostream& out, std::ostream& err, const gov::AnswerMap& answer, bool json) {
  if (json) return writeJSON(out, err, answer.toJSON());
  out << gov::TextSummary(answer);
  return 0;
}

// The words after a verb split into an optional subject and the words for the option
// parser: a first word that does not begin with "-" (an empty word included) is the subject.
struct SubjectWords {
  std::string subject;
  Args rest;
};

SubjectWords takeOptionalSubject(const Args& words) {
  if (!words.empty() && (words[0].empty() || words[0][0] != '-')) {
    return {words[0], Args(words.begin() + 1, words.end())};
  }
  return {"", words};
}

Args after(const Args& args, std::size_t n) { return Args(args.begin() + static_cast<std::ptrdiff_t>(n), args.end()); }

// A handler's verb check: false after writing the usage line.
bool expectVerb(const Args& args, const char* verb, const char* usage, std::ostream& err) {
  if (!args.empty() && args[0] == verb) return true;
  err << usage << "\n";
  return false;
}

// A verb that takes a subject and no option besides --json.
template <typename Op>
int subjectOnly(const Args& args, const char* verb, const char* setName, const char* usage, Op op, std::ostream& out,
                std::ostream& err) {
  if (!expectVerb(args, verb, usage, err)) return 2;
  SubjectWords sw = takeOptionalSubject(after(args, 1));
  flagset::FlagSet fs(setName);
  bool json = false;
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  return writeGovernanceMap(out, err, op(sw.subject), json);
}

int runGovernanceActor(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "inspect", "usage: tavrinctl governance actor inspect <actor-id> [--evidence] [--json]", err)) {
    return 2;
  }
  SubjectWords sw = takeOptionalSubject(after(args, 1));
  flagset::FlagSet fs("governance actor inspect");
  bool evidence = false, json = false;
  fs.boolVar(&evidence, "evidence", false, "include evidence refs");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  return writeGovernanceMap(out, err, gov::InspectActor(sw.subject), json);
}

int runGovernanceModel(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "inspect", "usage: tavrinctl governance model inspect <model-id> [--version <version>] [--json]",
                  err)) {
    return 2;
  }
  SubjectWords sw = takeOptionalSubject(after(args, 1));
  flagset::FlagSet fs("governance model inspect");
  std::string version;
  bool json = false;
  fs.stringVar(&version, "version", "", "model version");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  const gov::ModelInspection r = gov::InspectModel(sw.subject, version);
  if (json) {
    if (int rc = writeJSON(out, err, r.profile.toJSON())) return rc;
  } else {
    out << "status: " << r.profile.Status << "\nmodel_id: " << r.profile.ModelID
        << "\ntrust_level: " << r.profile.TrustLevel << "\ncan_execute: " << (r.profile.CanExecute ? "true" : "false")
        << "\n";
  }
  return r.found ? 0 : 1;
}

int runGovernanceAgent(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "inspect",
                  "usage: tavrinctl governance agent inspect <agent-id> [--tools] [--memory] [--evidence] [--json]",
                  err)) {
    return 2;
  }
  SubjectWords sw = takeOptionalSubject(after(args, 1));
  flagset::FlagSet fs("governance agent inspect");
  bool tools = false, memory = false, evidence = false, json = false;
  fs.boolVar(&tools, "tools", false, "include tools");
  fs.boolVar(&memory, "memory", false, "include memory");
  fs.boolVar(&evidence, "evidence", false, "include evidence");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  return writeGovernanceMap(out, err, gov::InspectAgent(sw.subject), json);
}

int runGovernanceCapability(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "usage: tavrinctl governance capability <matrix|diff>\n";
    return 2;
  }
  bool json = false;
  if (args[0] == "matrix") {
    flagset::FlagSet fs("governance capability matrix");
    std::string actor;
    fs.stringVar(&actor, "actor", "", "actor id");
    fs.boolVar(&json, "json", false, "emit JSON");
    if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
    return writeGovernanceMap(out, err, gov::CapabilityMatrix(actor), json);
  }
  if (args[0] == "diff") {
    flagset::FlagSet fs("governance capability diff");
    std::string from, to;
    fs.stringVar(&from, "from", "", "baseline");
    fs.stringVar(&to, "to", "", "candidate");
    fs.boolVar(&json, "json", false, "emit JSON");
    if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
    return writeGovernanceMap(out, err, gov::CapabilityDiff(from, to), json);
  }
  err << "unknown governance capability command: " << args[0] << "\n";
  return 2;
}

int runGovernanceTrust(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "assess", "usage: tavrinctl governance trust assess <actor-id> [--explain] [--json]", err)) {
    return 2;
  }
  SubjectWords sw = takeOptionalSubject(after(args, 1));
  flagset::FlagSet fs("governance trust assess");
  bool explain = false, json = false;
  fs.boolVar(&explain, "explain", false, "include explanation");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  return writeGovernanceMap(out, err, gov::TrustAssess(sw.subject), json);
}

int runGovernancePolicy(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "simulate",
                  "usage: tavrinctl governance policy simulate --actor <actor-id> --action <action> [--json]", err)) {
    return 2;
  }
  flagset::FlagSet fs("governance policy simulate");
  std::string actor, action;
  bool json = false;
  fs.stringVar(&actor, "actor", "", "actor id");
  fs.stringVar(&action, "action", "", "action");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
  return writeGovernanceMap(out, err, gov::PolicySimulate(actor, action), json);
}

int runGovernanceRisk(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "explain", "usage: tavrinctl governance risk explain --proposal <proposal-id> [--json]", err)) {
    return 2;
  }
  flagset::FlagSet fs("governance risk explain");
  std::string proposal;
  bool json = false;
  fs.stringVar(&proposal, "proposal", "", "proposal id");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
  return writeGovernanceMap(out, err, gov::RiskExplain(proposal), json);
}

int runGovernanceRecommendation(const Args& args, std::ostream& out, std::ostream& err) {
  return subjectOnly(args, "trace", "governance recommendation trace",
                     "usage: tavrinctl governance recommendation trace <recommendation-id> [--json]",
                     gov::RecommendationTrace, out, err);
}

int runGovernanceEvidence(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "usage: tavrinctl governance evidence <find|graph|export>\n";
    return 2;
  }
  bool json = false;
  if (args[0] == "find") {
    flagset::FlagSet fs("governance evidence find");
    std::string actor, since;
    fs.stringVar(&actor, "actor", "", "actor id");
    fs.stringVar(&since, "since", "24h", "time window");
    fs.boolVar(&json, "json", false, "emit JSON");
    if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
    return writeGovernanceMap(out, err, gov::EvidenceFind(actor, since), json);
  }
  if (args[0] == "graph") {
    flagset::FlagSet fs("governance evidence graph");
    std::string root;
    std::int64_t depth = 3;
    fs.stringVar(&root, "root", "", "root hash");
    fs.intVar(&depth, "depth", 3, "graph depth");
    fs.boolVar(&json, "json", false, "emit JSON");
    if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
    return writeGovernanceMap(out, err, gov::EvidenceGraph(root, depth), json);
  }
  if (args[0] == "export") {
    flagset::FlagSet fs("governance evidence export");
    std::string caseID;
    bool redacted = false;
    fs.stringVar(&caseID, "case", "", "case id");
    fs.boolVar(&redacted, "redacted", false, "redact sensitive data");
    fs.boolVar(&json, "json", false, "emit JSON");
    if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
    return writeGovernanceMap(out, err, gov::EvidenceExport(caseID, redacted), json);
  }
  err << "unknown governance evidence command: " << args[0] << "\n";
  return 2;
}

int runGovernanceAudit(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "timeline",
                  "usage: tavrinctl governance audit timeline --actor <actor-id> --output <md|json> [--json]", err)) {
    return 2;
  }
  flagset::FlagSet fs("governance audit timeline");
  std::string actor, output;
  bool json = false;
  fs.stringVar(&actor, "actor", "", "actor id");
  fs.stringVar(&output, "output", "md", "output format");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
  return writeGovernanceMap(out, err, gov::AuditTimeline(actor, output), json);
}

int runGovernanceApproval(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "queue", "usage: tavrinctl governance approval queue --filter <pending|denied|expired> [--json]",
                  err)) {
    return 2;
  }
  flagset::FlagSet fs("governance approval queue");
  std::string filter;
  bool json = false;
  fs.stringVar(&filter, "filter", "pending", "filter");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
  return writeGovernanceMap(out, err, gov::ApprovalQueue(filter), json);
}

int runGovernanceQuorum(const Args& args, std::ostream& out, std::ostream& err) {
  return subjectOnly(args, "check", "governance quorum check",
                     "usage: tavrinctl governance quorum check <proposal-id> [--json]", gov::QuorumCheck, out, err);
}

int runGovernanceRevoke(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "usage: tavrinctl governance revoke <plan|verify> <actor-id>\n";
    return 2;
  }
  const std::string& verb = args[0];
  SubjectWords sw = takeOptionalSubject(after(args, 1));
  flagset::FlagSet fs("governance revoke " + verb);
  bool dryRun = false, json = false;
  fs.boolVar(&dryRun, "dry-run", false, "dry run");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  if (verb == "plan") return writeGovernanceMap(out, err, gov::RevokePlan(sw.subject), json);
  if (verb == "verify") return writeGovernanceMap(out, err, gov::RevokeVerify(sw.subject), json);
  err << "unknown governance revoke command: " << verb << "\n";
  return 2;
}

int runGovernanceTool(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2 || args[0] != "firewall" || args[1] != "inspect") {
    err << "usage: tavrinctl governance tool firewall inspect <tool-id> [--json]\n";
    return 2;
  }
  SubjectWords sw = takeOptionalSubject(after(args, 2));
  flagset::FlagSet fs("governance tool firewall inspect");
  bool json = false;
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, sw.rest, err)) return rc;
  return writeGovernanceMap(out, err, gov::ToolFirewallInspect(sw.subject), json);
}

int runGovernanceMemory(const Args& args, std::ostream& out, std::ostream& err) {
  return subjectOnly(args, "provenance", "governance memory provenance",
                     "usage: tavrinctl governance memory provenance <agent-id> [--json]", gov::MemoryProvenance, out,
                     err);
}

int runGovernanceFederation(const Args& args, std::ostream& out, std::ostream& err) {
  return subjectOnly(args, "inspect", "governance federation inspect",
                     "usage: tavrinctl governance federation inspect <org-id> [--json]", gov::FederationInspect, out,
                     err);
}

int runGovernanceCertify(const Args& args, std::ostream& out, std::ostream& err) {
  return subjectOnly(args, "status", "governance certify status",
                     "usage: tavrinctl governance certify status <subject-id> [--json]", gov::CertifyStatus, out, err);
}

int runGovernanceConformance(const Args& args, std::ostream& out, std::ostream& err) {
  if (!expectVerb(args, "run", "usage: tavrinctl governance conformance run --suite authority --dry-run [--json]",
                  err)) {
    return 2;
  }
  flagset::FlagSet fs("governance conformance run");
  std::string suite;
  bool dryRun = false, json = false;
  fs.stringVar(&suite, "suite", "authority", "suite");
  fs.boolVar(&dryRun, "dry-run", false, "dry run");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
  return writeGovernanceMap(out, err, gov::ConformanceRun(suite, dryRun), json);
}

int runGovernanceScenario(const Args& args, std::ostream& out, std::ostream& err) {
  return subjectOnly(args, "replay", "governance scenario replay",
                     "usage: tavrinctl governance scenario replay <scenario-id> [--json]", gov::ScenarioReplay, out,
                     err);
}

struct GovernanceWord {
  const char* word;
  Handler handler;
};

const GovernanceWord kGovernanceWords[] = {
    {"actor", runGovernanceActor},
    {"model", runGovernanceModel},
    {"agent", runGovernanceAgent},
    {"capability", runGovernanceCapability},
    {"trust", runGovernanceTrust},
    {"policy", runGovernancePolicy},
    {"risk", runGovernanceRisk},
    {"recommendation", runGovernanceRecommendation},
    {"evidence", runGovernanceEvidence},
    {"audit", runGovernanceAudit},
    {"approval", runGovernanceApproval},
    {"quorum", runGovernanceQuorum},
    {"revoke", runGovernanceRevoke},
    {"tool", runGovernanceTool},
    {"memory", runGovernanceMemory},
    {"federation", runGovernanceFederation},
    {"certify", runGovernanceCertify},
    {"conformance", runGovernanceConformance},
    {"scenario", runGovernanceScenario},
};

}  // namespace

int runGovernance(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    printGovernanceUsage(out);
    return 0;
  }
  if (args[0] == "status") {
    flagset::FlagSet fs("governance status");
    bool json = false;
    fs.boolVar(&json, "json", false, "emit JSON");
    if (int rc = parseOptions(fs, after(args, 1), err)) return rc;
    return writeGovernanceMap(out, err, gov::Status(timeutil::Time{}), json);
  }
  for (const auto& w : kGovernanceWords) {
    if (args[0] == w.word) return w.handler(after(args, 1), out, err);
  }
  err << "unknown governance command: " << args[0] << "\n";
  printGovernanceUsage(err);
  return 2;
}

}  // namespace tavrinctl

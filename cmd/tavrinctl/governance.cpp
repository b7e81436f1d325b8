// The governance command: one verb row per governance answer, printed as sorted
// "key: value" lines or, with --json, as JSON. Nothing is read or written besides the two
// streams; refusals inside an answer ("DENY", "REQUIRE_QUORUM", ...) still exit 0.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/governancecommand/governance.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace gov = governancecommand;

namespace {

// The list comes from CommandFamilies, not from governanceTable, so a new row in the table does
// not by itself appear in this usage.
void printGovernanceUsage(std::ostream& out) {
  out << "TavrinCTL Governance\n\nUsage:\n";
  for (const auto& f : gov::CommandFamilies()) out << "  " << f.Command << "\n";
}

// An answer map as the frame prints it: its JSON, or its sorted "key: value" lines.
Outcome mapAnswer(const gov::AnswerMap& answer) { return {answer.toJSON(), {}, "", gov::TextSummary(answer)}; }

// A verb whose answer takes only the subject.
Call bySubject(gov::AnswerMap (*op)(const std::string&)) {
  // The function pointer is captured by value because the lambda stays in the static table long
  // after this helper has returned.
  return [op](const Values& v) { return mapAnswer(op(v.subject)); };
}

// A verb whose answer takes one text option.
Call byText(gov::AnswerMap (*op)(const std::string&), const char* option) {
  // Only the pointer to the option name is kept, so it must outlive the table; the rows pass
  // string literals, which do. The name must also be one of the text options declared in the same
  // row.
  return [op, option](const Values& v) { return mapAnswer(op(v.text(option))); };
}

// A verb whose answer takes two text options.
Call byTexts(gov::AnswerMap (*op)(const std::string&, const std::string&), const char* first, const char* second) {
  // The first name feeds the first parameter and the second name the second. Both are strings, so
  // a swap would still compile. With "--from a --to b", the "capability diff" row calls
  // CapabilityDiff("a", "b").
  return [op, first, second](const Values& v) { return mapAnswer(op(v.text(first), v.text(second))); };
}

// Unlike the other verbs this one leaves its text empty, and its row supplies line templates that
// pick four fields from the profile.
Outcome inspectModel(const Values& v) {
  const gov::ModelInspection r = gov::InspectModel(v.subject, v.text("version"));
  // The braces fill Outcome's members in their declared order, so a member added in the middle of
  // that struct would shift these values. The last one is true when no profile matched, and that
  // is what turns the exit code to 1.
  return {r.profile.toJSON(), {}, "", "", !r.found};
}

// A short name for the many rows that accept a word after the verb, such as an actor id. Rows that
// take their input through options leave the member at its default.
constexpr Subject kSubject = Subject::Optional;

// The governance verbs in the order of the governance usage. Every verb prints the answer
// map (JSON with --json) and exits 0, refusals included; `model inspect` alone prints its
// profile and exits 1 when no profile matched.
const VerbTable& governanceTable() {
  // The "json" switch stands in the table's shared list, so no row repeats it. Row members are
  // designated initializers, which C++ requires in the order the struct declares them: options
  // before call, call before subject, subject before usage. A name of several words, such as "tool
  // firewall inspect", is one verb. Being static, the table keeps its rows at fixed addresses for
  // the front and for unknownRevokeVerb.
  static const VerbTable table{
      "governance",
      {switchOption("json", "emit JSON")},
      {
          {.name = "status", .call = [](const Values&) { return mapAnswer(gov::Status(timeutil::Time{})); }},
          {.name = "actor inspect",
           .options = {switchOption("evidence", "include evidence refs")},
           .call = bySubject(gov::InspectActor),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance actor inspect <actor-id> [--evidence] [--json]"},
          {.name = "model inspect",
           .options = {textOption("version", "", "model version")},
           .lines = {{"status: {status}"},
                     {"model_id: {model_id}"},
                     {"trust_level: {trust_level}"},
                     {"can_execute: {can_execute}"}},
           .call = inspectModel,
           .subject = kSubject,
           .usage = "usage: tavrinctl governance model inspect <model-id> [--version <version>] [--json]"},
          {.name = "agent inspect",
           .options = {switchOption("tools", "include tools"), switchOption("memory", "include memory"),
                       switchOption("evidence", "include evidence")},
           .call = bySubject(gov::InspectAgent),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance agent inspect <agent-id> [--tools] [--memory] [--evidence] [--json]"},
          {.name = "capability matrix",
           .options = {textOption("actor", "", "actor id")},
           .call = byText(gov::CapabilityMatrix, "actor")},
          {.name = "capability diff",
           .options = {textOption("from", "", "baseline"), textOption("to", "", "candidate")},
           .call = byTexts(gov::CapabilityDiff, "from", "to")},
          {.name = "trust assess",
           .options = {switchOption("explain", "include explanation")},
           .call = bySubject(gov::TrustAssess),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance trust assess <actor-id> [--explain] [--json]"},
          {.name = "policy simulate",
           .options = {textOption("actor", "", "actor id"), textOption("action", "", "action")},
           .call = byTexts(gov::PolicySimulate, "actor", "action"),
           .usage = "usage: tavrinctl governance policy simulate --actor <actor-id> --action <action> [--json]"},
          {.name = "risk explain",
           .options = {textOption("proposal", "", "proposal id")},
           .call = byText(gov::RiskExplain, "proposal"),
           .usage = "usage: tavrinctl governance risk explain --proposal <proposal-id> [--json]"},
          {.name = "recommendation trace",
           .call = bySubject(gov::RecommendationTrace),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance recommendation trace <recommendation-id> [--json]"},
          {.name = "evidence find",
           .options = {textOption("actor", "", "actor id"), textOption("since", "24h", "time window")},
           .call = byTexts(gov::EvidenceFind, "actor", "since")},
          {.name = "evidence graph",
           .options = {textOption("root", "", "root hash"), integerOption("depth", 3, "graph depth")},
           .call = [](const Values& v) { return mapAnswer(gov::EvidenceGraph(v.text("root"), v.integer("depth"))); }},
          {.name = "audit timeline",
           .options = {textOption("actor", "", "actor id"), textOption("output", "md", "output format")},
           .call = byTexts(gov::AuditTimeline, "actor", "output"),
           .usage = "usage: tavrinctl governance audit timeline --actor <actor-id> --output <md|json> [--json]"},
          {.name = "approval queue",
           .options = {textOption("filter", "pending", "filter")},
           .call = byText(gov::ApprovalQueue, "filter"),
           .usage = "usage: tavrinctl governance approval queue --filter <pending|denied|expired> [--json]"},
          {.name = "quorum check",
           .call = bySubject(gov::QuorumCheck),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance quorum check <proposal-id> [--json]"},
          {.name = "revoke plan",
           .options = {switchOption("dry-run", "dry run")},
           .call = bySubject(gov::RevokePlan),
           .subject = kSubject},
          {.name = "revoke verify",
           .options = {switchOption("dry-run", "dry run")},
           .call = bySubject(gov::RevokeVerify),
           .subject = kSubject},
          {.name = "tool firewall inspect",
           .call = bySubject(gov::ToolFirewallInspect),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance tool firewall inspect <tool-id> [--json]"},
          {.name = "memory provenance",
           .call = bySubject(gov::MemoryProvenance),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance memory provenance <agent-id> [--json]"},
          {.name = "federation inspect",
           .call = bySubject(gov::FederationInspect),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance federation inspect <org-id> [--json]"},
          {.name = "certify status",
           .call = bySubject(gov::CertifyStatus),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance certify status <subject-id> [--json]"},
          {.name = "conformance run",
           .options = {textOption("suite", "authority", "suite"), switchOption("dry-run", "dry run")},
           .call = [](const Values& v) { return mapAnswer(gov::ConformanceRun(v.text("suite"), v.on("dry-run"))); },
           .usage = "usage: tavrinctl governance conformance run --suite authority --dry-run [--json]"},
          {.name = "scenario replay",
           .call = bySubject(gov::ScenarioReplay),
           .subject = kSubject,
           .usage = "usage: tavrinctl governance scenario replay <scenario-id> [--json]"},
          {.name = "evidence export",
           .options = {textOption("case", "", "case id"), switchOption("redacted", "redact sensitive data")},
           .call = [](const Values& v) { return mapAnswer(gov::EvidenceExport(v.text("case"), v.on("redacted"))); }},
      }};
  return table;
}

// An unknown revoke verb still has its words parsed, with the revoke options under an option
// set named after it, before it is refused.
int unknownRevokeVerb(const Args& args, std::ostream&, std::ostream& err) {
  // The parsed values are thrown away; parsing serves only to report bad options first. For
  // "governance revoke undo" followed by an option that parseVerb refuses, the user sees that
  // complaint, and the unknown-command line appears only when the remaining words parse.
  Values values;
  const VerbTable& table = governanceTable();
  // The result of findVerb is dereferenced directly, so a row named "revoke plan" must stay in the
  // table; renaming it means changing this line as well. args[0] is the unknown word, so the
  // handler needs at least one argument, and the options begin after it.
  if (int rc = parseVerb(table, *findVerb(table, "revoke plan"), "governance revoke " + args[0],
                         Args(args.begin() + 1, args.end()), values, err))
    return rc;
  // Reached only when the options were in order. The code is 2, the same as for an unknown word
  // directly under governance.
  err << "unknown governance revoke command: " << textutil::lineValue(args[0]) << "\n";
  return 2;
}

// Asking for help is a success, so the usage goes to the output stream with code 0. The same
// handler fills two slots of the top entry in governanceFront.
int governanceHelp(const Args&, std::ostream& out, std::ostream&) {
  printGovernanceUsage(out);
  return 0;
}

// The usage follows the complaint on the error stream, not the output stream, so a script reading
// the output gets nothing from a mistyped command. Needs args[0], the word that matched no verb.
int unknownGovernanceWord(const Args& args, std::ostream&, std::ostream& err) {
  err << "unknown governance command: " << textutil::lineValue(args[0]) << "\n";
  printGovernanceUsage(err);
  return 2;
}

}  // namespace

// Adds to the table's verbs what happens at the words that are not verbs on their own. The entry
// with the empty word stands for governance itself, and the others for the first word of a group
// such as "revoke". Slots are positional: the third takes the handler for an unknown word, which
// only the top entry and "revoke" supply. The usage lines here are written by hand, so a new verb
// in one of these groups needs its name added.
std::shared_ptr<const Front> governanceFront() {
  static const std::shared_ptr<const Front> front = frontOf(
      governanceTable(),
      {
          {"", governanceHelp, unknownGovernanceWord, governanceHelp},
          {"capability", usageLine("usage: tavrinctl governance capability <matrix|diff>"), nullptr, nullptr},
          {"evidence", usageLine("usage: tavrinctl governance evidence <find|graph|export>"), nullptr, nullptr},
          {"revoke", usageLine("usage: tavrinctl governance revoke <plan|verify> <actor-id>"), unknownRevokeVerb,
           nullptr},
      });
  return front;
}

}  // namespace tavrinctl

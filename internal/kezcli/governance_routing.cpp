// The governance domain: one row per verb says which governance operation answers it and
// where the operation's subject comes from.
#include "internal/governancecommand/governance.h"
#include "internal/kezcli/handoffs.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

namespace gc = governancecommand;

const char* const kGovernanceActionWords[] = {"run",    "diff",   "find",   "plan",   "queue",   "trace",   "check",
                                              "graph",  "replay", "status", "verify", "assess",  "export",  "matrix",
                                              "inspect", "firewall", "simulate", "timeline", "provenance"};

// Where the subject of a question comes from.
enum class From {
  Nothing,        // the operation takes no subject
  Flag,           // the flag, else the default
  Words,          // the first word past the action words, else the default
  FlagThenWords,  // the flag, else as Words
};

struct Subject {
  From from = From::Nothing;
  std::string_view flag;
  std::string_view fallback;
};

// What an operation with further inputs than its subject gets.
struct Question {
  const Invocation& call;
  const Result& classified;
  std::string subject;
};

struct GovernanceRoute {
  std::string_view verb;
  std::string_view third;  // the third word the row needs, or "" for any
  Subject subject;
  // The operation: ask for the ones that take only the subject, askWith for the others.
  // A row with neither is a lifecycle verb, catalogued but not run.
  gc::AnswerMap (*ask)(const std::string& subject) = nullptr;
  jsonx::Value (*askWith)(const Question& q) = nullptr;
};

// A model profile as a sorted map, marked as read-only enforcement.
jsonx::Value structToMap(const gc::ModelProfile& profile) {
  jsonx::Value m = profile.toJSON();
  m.setSortedKeys(true);
  m.set("boundary_enforcement", "read-only");
  return m;
}

jsonx::Value askStatus(const Question&) { return gc::Status(timeutil::now()).toJSON(); }
jsonx::Value askModel(const Question& q) {
  return structToMap(gc::InspectModel(q.subject, q.call.flag("version")).profile);
}
jsonx::Value askPolicy(const Question& q) {
  return gc::PolicySimulate(q.subject, valueOr({q.call.flag("action"), q.classified.Resource, "observe"})).toJSON();
}
jsonx::Value askEvidenceGraph(const Question& q) { return gc::EvidenceGraph(q.subject, 3).toJSON(); }
jsonx::Value askEvidenceFind(const Question& q) {
  return gc::EvidenceFind(q.subject, valueOr({q.call.flag("since"), "24h"})).toJSON();
}
jsonx::Value askAuditTimeline(const Question& q) {
  return gc::AuditTimeline(q.subject, valueOr({q.call.flag("output"), "md"})).toJSON();
}
jsonx::Value askConformance(const Question& q) { return gc::ConformanceRun(q.subject, true).toJSON(); }

constexpr From kFlag = From::Flag, kWords = From::Words, kFlagThenWords = From::FlagThenWords;

// The first row whose verb (and third word, when it names one) matches answers.
const GovernanceRoute kRoutes[] = {
    {"status", "", {}, nullptr, askStatus},
    {"actor", "", {kFlagThenWords, "actor", "operator"}, gc::InspectActor},
    {"model", "", {kFlagThenWords, "model", "orrin-5-governed-profile"}, nullptr, askModel},
    {"agent", "", {kFlagThenWords, "agent", "agent-governance-orchestrator"}, gc::InspectAgent},
    {"capability", "", {kFlagThenWords, "actor", "operator"}, gc::CapabilityMatrix},
    {"trust", "", {kFlagThenWords, "actor", "operator"}, gc::TrustAssess},
    {"policy", "", {kFlag, "actor", "operator"}, nullptr, askPolicy},
    {"risk", "", {kFlagThenWords, "proposal", "proposal-dry-run"}, gc::RiskExplain},
    {"recommendation", "", {kWords, "", "recommendation-dry-run"}, gc::RecommendationTrace},
    {"evidence", "graph", {kFlag, "root", "dry-run-root"}, nullptr, askEvidenceGraph},
    {"evidence", "", {kFlagThenWords, "actor", "operator"}, nullptr, askEvidenceFind},
    {"audit", "", {kFlagThenWords, "actor", "operator"}, nullptr, askAuditTimeline},
    {"approval", "", {kFlag, "filter", "pending"}, gc::ApprovalQueue},
    {"quorum", "", {kWords, "", "proposal-dry-run"}, gc::QuorumCheck},
    {"revoke", "verify", {kFlagThenWords, "actor", "operator"}, gc::RevokeVerify},
    {"revoke", "", {kFlagThenWords, "actor", "operator"}, gc::RevokePlan},
    {"tool", "", {kFlagThenWords, "tool", "tool-policy-dry-run"}, gc::ToolFirewallInspect},
    {"memory", "", {kFlagThenWords, "agent", "agent-governance-orchestrator"}, gc::MemoryProvenance},
    {"federation", "", {kFlagThenWords, "org", "org-private-lab"}, gc::FederationInspect},
    {"certify", "", {kFlagThenWords, "subject", "orrin-5-governed-profile"}, gc::CertifyStatus},
    {"conformance", "", {kFlagThenWords, "suite", "authority"}, nullptr, askConformance},
    {"scenario", "", {kWords, "", "scenario-governance-dry-run"}, gc::ScenarioReplay},
    {"init", "", {}},
    {"report", "", {}},
    {"enforce", "", {}},
    {"validate", "", {}},
};

const GovernanceRoute* routeFor(std::string_view verb, std::string_view third) {
  for (const GovernanceRoute& row : kRoutes)
    if (row.verb == verb && (row.third.empty() || row.third == third)) return &row;
  return nullptr;
}

std::string subjectOf(const Subject& s, const Invocation& call) {
  switch (s.from) {
    case From::Nothing:
      return "";
    case From::Flag:
      return valueOr({call.flag(s.flag), s.fallback});
    case From::Words:
      return governanceSubject(call.positionals, s.fallback);
    case From::FlagThenWords:
      return valueOr({call.flag(s.flag), governanceSubject(call.positionals, s.fallback)});
  }
  return "";
}

}  // namespace

std::string governanceSubject(const Words& positionals, std::string_view fallback) {
  for (std::size_t i = 2; i < positionals.size(); ++i)
    if (!oneOf(kGovernanceActionWords, positionals[i]) && !isOptionWord(positionals[i]) &&
        !isOptionWord(positionals[i - 1]))
      return positionals[i];
  return std::string(fallback);
}

void countGovernanceSurface(Result& r) {
  r.GovernanceCommandFamilyCount = static_cast<std::int64_t>(gc::CommandFamilies().size());
  r.ModelProfileCount = static_cast<std::int64_t>(gc::ModelProfiles().size());
}

Result governanceResult(const Invocation& call, Result r) {
  markReadOnlyDryRun(r);
  countGovernanceSurface(r);
  const GovernanceRoute* row = routeFor(r.Verb, call.word(2));
  if (row == nullptr) {
    r.Status = "PLAN_ONLY";
    r.Message = "Governance subcommand is cataloged but not implemented in this read-only slice.";
  } else if (row->ask == nullptr && row->askWith == nullptr) {
    r.Status = "PLAN_ONLY";
    r.Message = "Governance lifecycle command is cataloged but execution remains disabled in this slice.";
  } else {
    r.Status = "PASS";
    r.Message = "Governance command completed in read-only recommendation mode.";
    const Question q{call, r, subjectOf(row->subject, call)};
    r.Data = row->ask != nullptr ? row->ask(q.subject).toJSON() : row->askWith(q);
  }
  return r;
}

}  // namespace kezcli

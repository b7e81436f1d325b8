#include "internal/governancecommand/governance.h"
#include "internal/kezcli/middleware.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

const char* const kGovernanceActionWords[] = {"run",    "diff",   "find",   "plan",   "queue",   "trace",   "check",
                                              "graph",  "replay", "status", "verify", "assess",  "export",  "matrix",
                                              "inspect", "firewall", "simulate", "timeline", "provenance"};

// The subject from the flag when it is given, else from the words, else the default.
std::string subject(const Flags& flags, std::string_view flag, const Words& words, std::string_view fallback) {
  return valueOr({flagValue(flags, flag), governanceSubject(words, fallback)});
}

// A model profile as a sorted map, marked as read-only enforcement.
jsonx::Value structToMap(const governancecommand::ModelProfile& profile) {
  jsonx::Value m = profile.toJSON();
  m.setSortedKeys(true);
  m.set("boundary_enforcement", "read-only");
  return m;
}

}  // namespace

std::string governanceSubject(const Words& positionals, std::string_view fallback) {
  for (std::size_t i = 2; i < positionals.size(); ++i)
    if (!oneOf(kGovernanceActionWords, positionals[i])) return positionals[i];
  return std::string(fallback);
}

Result governanceResult(Result r, const Words& words, const Flags& flags, bool, bool) {
  namespace gc = governancecommand;
  r.Status = "PASS";
  r.ReadOnly = true;
  r.DryRun = true;
  r.RequiresApproval = false;
  r.CanExecute = false;
  r.GovernanceCommandFamilyCount = static_cast<std::int64_t>(gc::CommandFamilies().size());
  r.ModelProfileCount = static_cast<std::int64_t>(gc::ModelProfiles().size());
  r.Message = "Governance command completed in read-only recommendation mode.";

  const std::string& verb = r.Verb;
  const std::string third = wordAt(words, 2);
  auto answer = [&r](const gc::AnswerMap& m) { r.Data = m.toJSON(); };

  if (verb == "status") {
    answer(gc::Status(timeutil::now()));
  } else if (verb == "actor") {
    answer(gc::InspectActor(subject(flags, "actor", words, "operator")));
  } else if (verb == "model") {
    gc::ModelInspection inspection =
        gc::InspectModel(subject(flags, "model", words, "orrin-5-governed-profile"), flagValue(flags, "version"));
    r.Data = structToMap(inspection.profile);
  } else if (verb == "agent") {
    answer(gc::InspectAgent(subject(flags, "agent", words, "agent-governance-orchestrator")));
  } else if (verb == "capability") {
    answer(gc::CapabilityMatrix(subject(flags, "actor", words, "operator")));
  } else if (verb == "trust") {
    answer(gc::TrustAssess(subject(flags, "actor", words, "operator")));
  } else if (verb == "policy") {
    answer(gc::PolicySimulate(valueOr({flagValue(flags, "actor"), "operator"}),
                              valueOr({flagValue(flags, "action"), r.Resource, "observe"})));
  } else if (verb == "risk") {
    answer(gc::RiskExplain(subject(flags, "proposal", words, "proposal-dry-run")));
  } else if (verb == "recommendation") {
    answer(gc::RecommendationTrace(governanceSubject(words, "recommendation-dry-run")));
  } else if (verb == "evidence" && third == "graph") {
    answer(gc::EvidenceGraph(valueOr({flagValue(flags, "root"), "dry-run-root"}), 3));
  } else if (verb == "evidence") {
    answer(gc::EvidenceFind(subject(flags, "actor", words, "operator"), valueOr({flagValue(flags, "since"), "24h"})));
  } else if (verb == "audit") {
    answer(gc::AuditTimeline(subject(flags, "actor", words, "operator"), valueOr({flagValue(flags, "output"), "md"})));
  } else if (verb == "approval") {
    answer(gc::ApprovalQueue(valueOr({flagValue(flags, "filter"), "pending"})));
  } else if (verb == "quorum") {
    answer(gc::QuorumCheck(governanceSubject(words, "proposal-dry-run")));
  } else if (verb == "revoke" && third == "verify") {
    answer(gc::RevokeVerify(subject(flags, "actor", words, "operator")));
  } else if (verb == "revoke") {
    answer(gc::RevokePlan(subject(flags, "actor", words, "operator")));
  } else if (verb == "tool") {
    answer(gc::ToolFirewallInspect(subject(flags, "tool", words, "tool-policy-dry-run")));
  } else if (verb == "memory") {
    answer(gc::MemoryProvenance(subject(flags, "agent", words, "agent-governance-orchestrator")));
  } else if (verb == "federation") {
    answer(gc::FederationInspect(subject(flags, "org", words, "org-private-lab")));
  } else if (verb == "certify") {
    answer(gc::CertifyStatus(subject(flags, "subject", words, "orrin-5-governed-profile")));
  } else if (verb == "conformance") {
    answer(gc::ConformanceRun(subject(flags, "suite", words, "authority"), true));
  } else if (verb == "scenario") {
    answer(gc::ScenarioReplay(governanceSubject(words, "scenario-governance-dry-run")));
  } else if (verb == "init" || verb == "report" || verb == "enforce" || verb == "validate") {
    r.Status = "PLAN_ONLY";
    r.Message = "Governance lifecycle command is cataloged but execution remains disabled in this slice.";
  } else {
    r.Status = "PLAN_ONLY";
    r.Message = "Governance subcommand is cataloged but not implemented in this read-only slice.";
  }
  return r;
}

}  // namespace kezcli

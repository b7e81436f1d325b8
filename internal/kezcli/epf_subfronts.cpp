// The epf sub-fronts that only judge: the policy lifecycle planner and the real-execution
// gate. Each reads its inputs from the command line, asks its package and copies the verdict
// into the record the epf front stamped. Nothing is written or contacted.
#include "internal/epfpolicy/epfpolicy.h"
#include "internal/epfrealexecution/epfrealexecution.h"
#include "internal/kezcli/epf_front.h"

namespace kezcli {

// The plan comes from the command words and flags alone: policies is not handed to the planner,
// only counted and listed beside the plan in the answer. The status, the three flags and the next
// steps are copied from the plan.
Result epfPolicyLifecycleResult(const Invocation& call, Result r, const std::vector<epf::PolicyObject>& policies) {
  const epfpolicy::PlanResult plan =
      epfpolicy::Plan(call.word(2, "list"), call.word(3), valueOr({call.flag("file")}),
                      valueOr({call.flag("selector")}), valueOr({call.flag("manifest"), call.flag("target-manifest")}));
  r.Status = plan.Status;
  r.ReadOnly = plan.ReadOnly;
  r.DryRun = plan.DryRun;
  r.RequiresApproval = plan.RequiresApproval;
  // Fixed to false and not taken from the plan, unlike the flags above, so no verdict of the
  // planner can mark this command as able to execute.
  r.CanExecute = false;
  r.Message = "EPF policy lifecycle command evaluated as a local governed plan; no runtime mutation or target contact "
              "performed.";
  r.Next = plan.Next;
  // Appended, so blockers already in the record stay first; the next steps above replace what was
  // there.
  r.Blockers.insert(r.Blockers.end(), plan.Blockers.begin(), plan.Blockers.end());

  jsonx::Value data = jsonx::Value::map();
  data.set("schema", "kez.epf.policy_lifecycle.command.v1");
  data.set("status", plan.Status);
  data.set("policy_count", static_cast<long long>(policies.size()));
  data.set("policies", jsonx::listOf(policies));
  data.set("policy_lifecycle_plan", structToGenericMap(plan.toJSON()));
  data.set("boundary_flags", epf::BoundaryFlags{}.toJSON());
  r.Data = std::move(data);
  return r;
}

// A manifest that fails to load does not end the call: the gate still runs without one, and the
// load failure is then laid over its result.
Result epfRealExecutionResult(const Invocation& call, Result r) {
  r.ReadOnly = true;
  r.DryRun = true;
  r.RequiresApproval = true;
  r.CanExecute = false;
  r.SafetyMode = "fail-closed-real-execution-gate";
  r.Message = "EPF real-execution gate evaluated; no live target contact or runtime mutation was performed.";
  r.EvidenceRefs.push_back("TAVRIN_ERA1321_ERA1340_KEZ_EPF_REAL_EXECUTION_GATE_CONTRACT.md");

  const std::string path = valueOr({call.flag("manifest"), call.flag("target-manifest")});
  const std::string phrase = valueOr({call.flag("approval"), call.flag("operator-phrase")});
  // Empty both when no path was given and when loading failed; loadFailure tells the two apart.
  std::optional<epfrealexecution::TargetManifest> manifest;
  std::string loadFailure;
  if (!path.empty()) {
    epfrealexecution::TargetManifest m;
    if (jsonx::Error e = epfrealexecution::LoadManifest(path, m))
      loadFailure = "target_manifest_load_failed:" + e.text();
    else
      manifest = std::move(m);
  }
  epfrealexecution::GateResult gate = epfrealexecution::Evaluate(std::move(manifest), phrase, timeutil::Time{});
  // This must come before the copies below, so that the status, the data map and the blockers
  // carry the same load failure.
  if (!loadFailure.empty()) {
    gate.Status = "BLOCKED_TARGET_MANIFEST_INVALID";
    gate.Findings.push_back(loadFailure);  // after the sorted findings: it stands last
  }

  r.Status = gate.Status;
  jsonx::Value data = epfrealexecution::AsMap(gate);
  data.set("manifest_path", path);
  data.set("real_execution_gate_contract",
           "docs/tavrin-platform/roadmap/TAVRIN_ERA1321_ERA1340_KEZ_EPF_REAL_EXECUTION_GATE_CONTRACT.md");
  r.Data = std::move(data);
  r.Blockers.insert(r.Blockers.end(), gate.Findings.begin(), gate.Findings.end());
  // Readiness picks the advised next steps here; CanExecute stays false either way.
  if (gate.ReadyForOperatorHandoff)
    r.Next = {"operator reviews handoff packet", "bind execution runner in a separate target-specific contract",
              "freeze post-execution evidence after any controlled action"};
  else
    r.Next = {"provide EPF target manifest", "verify rollback plan", "verify monitoring plan",
              "verify post-execution freeze plan"};
  return r;
}

}  // namespace kezcli

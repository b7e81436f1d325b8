/*
 * Turns an action word into a descriptive plan. Plan normalizes the word, classify finds its class
 * in the constant tables, and the class supplies the status and three flags. The branches in Plan
 * then add the evidence, next steps and blockers that belong to that class. PlanResult::toJSON
 * writes the finished plan. The tables are constant, so calls share no changing state.
 */
#include "internal/epfpolicy/epfpolicy.h"

#include "internal/textutil/textutil.h"

namespace epfpolicy {

namespace {

using jsonx::Value;
using Words = std::vector<std::string>;

// The four classes of action words, with the verdict each gives.
struct ActionClass {
  const char* status;
  bool readOnly, dryRun, requiresApproval;
  // Words are matched exactly against normalized input, so an entry here must be lower-case and
  // without outer blanks or it can't match.
  std::vector<const char*> words;
};

const ActionClass kRead{"PASS", true, false, false, {"get", "list", "explain", "history", "audit-target"}};
const ActionClass kDryRun{
    "DRY_RUN", true, true, false, {"create", "update", "clone", "diff", "simulate", "validate"}};
const ActionClass kApproval{"REQUIRES_APPROVAL", false, true, true,
                            {"activate", "deactivate", "enable", "disable", "suspend", "resume", "retire", "archive",
                             "attach", "detach"}};
const ActionClass kDestructive{"BLOCKED_DESTRUCTIVE_POLICY_OPERATION", false, true, true, {"delete", "purge"}};
// Has no words because it is the fallback of classify, not a class that is searched.
const ActionClass kUnknown{"UNKNOWN_POLICY_LIFECYCLE_ACTION", true, false, false, {}};

// Returns a reference to one of the constants above, never to a copy, because Plan recognises the
// class by its address. No word stands in two classes, so the search order doesn't affect the
// result.
const ActionClass& classify(const std::string& action) {
  for (const ActionClass* c : {&kRead, &kDryRun, &kApproval, &kDestructive})
    for (const char* w : c->words)
      if (action == w) return *c;
  return kUnknown;
}

// Extends a list that already holds the common entries, where a plain assignment would drop them.
void append(Words& to, std::initializer_list<const char*> words) {
  for (const char* w : words) to.emplace_back(w);
}

}  // namespace

// Trims first, then lowers ASCII letters only: " Activate " becomes "activate".
std::string normalize(std::string_view text) { return textutil::toLowerASCII(textutil::trimSpace(text)); }

PlanResult Plan(std::string_view action, std::string policyID, std::string file, std::string selector,
                std::string targetManifest) {
  PlanResult p;
  p.Schema = "kez.epf.policy_lifecycle_plan.v1";
  p.Action = normalize(action);
  // Must come before classify, since an empty word would otherwise land in the unknown class. A
  // blank action such as "  " also ends up here, as normalize has trimmed it to nothing.
  if (p.Action.empty()) p.Action = "list";
  p.PolicyID = std::move(policyID);
  p.File = std::move(file);
  p.Selector = std::move(selector);
  p.TargetManifest = std::move(targetManifest);
  // These three lists are the common base. The class branches append to the two evidence lists but
  // replace Next as a whole; the read and unknown classes keep this Next.
  p.RequiredEvidence = {"policy_object", "operator_context"};
  p.EvidenceToKeep = {"command_line", "json_output", "policy_id", "trace_id"};
  p.Next = {"inspect output", "preserve evidence", "do not mutate runtime"};

  const ActionClass& c = classify(p.Action);
  p.Status = c.status;
  p.ReadOnly = c.readOnly;
  p.DryRun = c.dryRun;
  p.RequiresApproval = c.requiresApproval;
  // Compares addresses, which works only while c is a reference to the constant itself; a copied
  // ActionClass would match no branch.
  if (&c == &kDryRun) {
    append(p.RequiredEvidence, {"policy_source_or_manifest", "simulation_result"});
    p.Next = {"validate schema", "run diff", "simulate target impact", "prepare approval request if activation is needed"};
  } else if (&c == &kApproval) {
    // The two common items plus these six make 8 required; the kept evidence grows from 4 to 7.
    append(p.RequiredEvidence, {"target_manifest", "policy_simulation_result", "operator_approval", "rollback_plan",
                                "monitoring_plan", "post_execution_freeze_plan"});
    append(p.EvidenceToKeep, {"approval_record", "rollback_record", "post_freeze_hash"});
    p.Next = {"create approval request", "run EPF real-execution gate", "prepare target-specific runner contract"};
  } else if (&c == &kDestructive) {
    // Only the destructive and unknown classes set blockers, so their presence marks an action
    // that is refused, not merely waiting for approval.
    p.Blockers = {"use_retire_or_archive_instead", "destructive_delete_requires_break_glass_quorum",
                  "audit_trail_must_be_preserved"};
    append(p.RequiredEvidence, {"break_glass_record", "quorum_approval", "audit_archive"});
    p.Next = {"retire policy", "archive evidence", "open break-glass contract only if legally required"};
  } else if (&c == &kUnknown) {
    p.Blockers = {"unknown_policy_action"};
  }
  // Holds for every class, even those needing approval: a plan describes work and never permits
  // it.
  p.CanExecute = p.RuntimeMutation = p.PublicExposure = p.CustomerSystemAccess = p.RealExecutionAuthorized = false;
  return p;
}

Value PlanResult::toJSON() const {
  Value v = Value::object();
  v.set("schema", Schema);
  v.set("status", Status);
  v.set("action", Action);
  // Pairs each key with a pointer, so the strings are tested for emptiness in place. The key order
  // here is the order in the output.
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"policy_id", &PolicyID},
                                   {"file", &File},
                                   {"selector", &Selector},
                                   {"target_manifest", &TargetManifest}})
    if (!value->empty()) v.set(key, *value);
  v.set("read_only", ReadOnly);
  v.set("dry_run", DryRun);
  v.set("requires_approval", RequiresApproval);
  v.set("can_execute", CanExecute);
  v.set("runtime_mutation", RuntimeMutation);
  v.set("public_exposure", PublicExposure);
  v.set("customer_system_access", CustomerSystemAccess);
  v.set("real_execution_authorized", RealExecutionAuthorized);
  v.set("required_evidence", Value::stringsOrNull(RequiredEvidence));
  v.set("evidence_to_keep", Value::stringsOrNull(EvidenceToKeep));
  v.set("next", Value::stringsOrNull(Next));
  if (!Blockers.empty()) v.set("blockers", Value::strings(Blockers));
  return v;
}

}  // namespace epfpolicy

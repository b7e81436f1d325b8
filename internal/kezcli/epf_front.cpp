// The epf domain: stamps its no-mutation defaults on the router's record, chooses one
// reference policy and answers the foundation views from the built-in tables. The front
// reads no file, writes nothing and contacts nothing; every answer exits 0.
#include "internal/kezcli/epf_front.h"

#include "internal/epf/epf.h"
#include "internal/epfextension/epfextension.h"
#include "internal/epfpreexecution/epfpreexecution.h"
#include "internal/jsonx/reader.h"
#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/result.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

using jsonx::Value;

// The path through epfResult is one chain of comparisons on the verb. stamp runs first; a branch
// then either fills the local data, which becomes r.Data at the end, or returns early by handing
// the call and the stamped record to a sub-front. View data is built in layers: view gives schema
// and status, extensionView or preExecutionView add their keys, and a frontier wrapper goes on
// last so that its keys win over what lies beneath. structToGenericMap and manifestLoadFailed take
// no part in that path and stand ready for other callers.
const char* const kFoundationContract = "TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md";
const char* const kFuturePhrase = "CEZACXU_MLU_SBM_HSNZ_BQAQODKSL_GLEWB_DG";

// Overwrites the status fields but appends to EvidenceRefs, so references already on the record
// stay ahead of this one. A branch that needs another status must set it after this call.
void stamp(Result& r) {
  r.Status = "PASS";
  r.SafetyMode = "read-only";
  r.ReadOnly = true;
  r.DryRun = true;
  r.RequiresApproval = false;
  r.CanExecute = false;
  r.RecommendationOnly = true;
  r.Message = "Davidavova Razizo Rezoru command completed in no-mutation simulation mode.";
  r.EvidenceRefs.push_back(kFoundationContract);
}

// The first reference policy, or the one whose id equals the resource word exactly. A word
// that matches nothing keeps the first policy; a blank word is not looked up at all.
epf::PolicyObject choosePolicy(const Words& positionals) {
  // The list is a local copy, which is why a policy may be moved out of it. It must hold at least
  // one entry, since front() on an empty vector is undefined.
  std::vector<epf::PolicyObject> policies = epf::ReferencePolicies();
  // The size test guards the index. Trimming decides blankness alone: the lookup compares the word
  // as given, so an id with a space around it matches nothing and yields the first policy.
  if (positionals.size() >= 3 && !textutil::trimSpace(positionals[2]).empty()) {
    for (auto& p : policies)
      if (p.PolicyID == positionals[2]) return std::move(p);
  }
  return std::move(policies.front());
}

// The status here belongs to the data and is independent of r.Status: a passport answer carries
// DRAFT_NOT_EXECUTABLE in its data while the record itself stays PASS.
Value view(const char* schema, const char* status) {
  Value v = Value::map();
  v.set("schema", schema);
  v.set("status", status);
  return v;
}

// Passes a default-constructed time instead of reading a clock here.
Value foundationStatusNow() { return epf::FoundationStatus(timeutil::Time{}); }

// A view of the extension catalogue: its list under its count, with the frontier keys.
template <typename T>
Value extensionView(const char* schema, const char* countKey, const char* listKey, const std::vector<T>& items) {
  // Count and list come from the same vector, so they can't disagree.
  Value v = view(schema, "PASS");
  v.set("mode", "SIMULATION_FIRST_NO_MUTATION_EXTENSION");
  v.set(countKey, static_cast<long long>(items.size()));
  v.set(listKey, jsonx::listOf(items));
  return v;
}

// A view of the pre-execution readiness, blocked before real execution.
Value preExecutionView(const char* schema) {
  Value v = view(schema, "BLOCKED_BEFORE_REAL_EXECUTION");
  v.set("mode", "PRE_EXECUTION_READY_BLOCKED");
  v.set("required_future_phrase", kFuturePhrase);
  return v;
}

// Changes the record alone; the data gets its own blocked status from the pre-execution helpers.
// Has to follow stamp, which would set PASS and clear RequiresApproval again.
void blockBeforeRealExecution(Result& r) {
  r.Status = "BLOCKED_BEFORE_REAL_EXECUTION";
  r.RequiresApproval = true;
}

}  // namespace

Value withFrontier(const Value& data) {
  // Works on a copy, so the caller's value keeps its own keys. Keys not named below, status among
  // them, pass through unchanged: a FAIL stays a FAIL.
  Value out = copyData(data);
  out.set("frontier", "ONE_STEP_BEFORE_REAL_EXECUTION");
  out.set("can_execute", false);
  out.set("runtime_mutation", false);
  out.set("public_exposure", false);
  out.set("customer_system_access", false);
  out.set("live_enforcement", false);
  out.set("separate_execution_contract_required", true);
  return out;
}

Value withPreExecutionFrontier(const Value& data) {
  Value out = withFrontier(data);
  // Unlike withFrontier, this replaces the status the data came with, so even a FAIL reads as
  // blocked.
  out.set("status", "BLOCKED_BEFORE_REAL_EXECUTION");
  out.set("required_future_phrase", kFuturePhrase);
  out.set("real_execution_blocked", true);
  return out;
}

Value structToGenericMap(const Value& record) {
  jsonx::EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  std::string text;
  // An error tests true. A number JSON can't express, such as NaN, ends here.
  if (jsonx::Error err = jsonx::encode(record, compact, text)) {
    Value out = Value::map();
    out.set("marshal_error", err.text());
    return out;
  }
  jsonx::ParseOptions generic;
  generic.generic = true;
  Value decoded;
  jsonx::Error err = jsonx::parse(text, decoded, generic);
  // Checked only after a clean parse, so a parse error is not overwritten. A list such as ["x"]
  // parses well but is no object, and is reported under unmarshal_error too.
  if (!err && !decoded.isObject()) err = jsonx::typeError(decoded, "value", "an object");
  if (err) {
    Value out = Value::map();
    out.set("unmarshal_error", err.text());
    return out;
  }
  return decoded;
}

Answer epfResult(const Invocation& call, Result r) {
  stamp(r);
  // A copy, so the comparisons and the near-verb lookup don't depend on what happens to r.
  // Matching is exact and case-sensitive: "Status" falls through to the last branch.
  const std::string verb = r.Verb;
  const Words& positionals = call.positionals;

  const epf::BoundaryFlags boundary;
  Value data;
  if (verb == "status" || verb == "closeout") {
    data = foundationStatusNow();
  } else if (verb == "profiles") {
    data = view("kez.epf.profiles.v1", "PASS");
    data.set("mode", "NO_MUTATION_FOUNDATION_SIMULATION");
    const auto profiles = epf::Profiles();
    data.set("profile_count", static_cast<long long>(profiles.size()));
    data.set("profiles", jsonx::listOf(profiles));
    data.set("boundary_flags", boundary.toJSON());
  } else if (verb == "inventory") {
    data = view("kez.epf.endpoint_inventory_set.v1", "PASS");
    const auto endpoints = epf::ReferenceInventory();
    data.set("inventory_count", static_cast<long long>(endpoints.size()));
    data.set("endpoint_inventory", jsonx::listOf(endpoints));
    data.set("boundary_flags", boundary.toJSON());
  } else if (verb == "simulate") {
    data = view("kez.epf.simulate.command.v1", "PASS");
    data.set("simulation_result", epf::SimulatePolicy(choosePolicy(positionals)).toJSON());
    data.set("boundary_flags", boundary.toJSON());
  } else if (verb == "recommend") {
    data = view("kez.epf.recommend.command.v1", "PASS");
    data.set("ai_recommendation_envelope", epf::RecommendationFor({}, choosePolicy(positionals)).toJSON());
    data.set("boundary_flags", boundary.toJSON());
  } else if (verb == "passport" || verb == "approval") {
    // Both verbs give the same answer; the passport is a draft for the chosen policy.
    data = view("kez.epf.work_authorization.command.v1", "DRAFT_NOT_EXECUTABLE");
    data.set("work_authorization_passport", epf::PassportFor(choosePolicy(positionals)).toJSON());
    data.set("boundary_flags", boundary.toJSON());
  } else if (verb == "extension") {
    data = withFrontier(epfextension::Status(timeutil::Time{}));
  } else if (verb == "adapters") {
    data = withFrontier(extensionView("kez.epf.extension.adapters.v1", "adapter_contract_count",
                                      "official_channel_adapters", epfextension::OfficialChannelAdapters()));
  } else if (verb == "conformance") {
    data = withFrontier(extensionView("kez.epf.extension.conformance.v1", "conformance_check_count",
                                      "conformance_suite", epfextension::ConformanceSuite()));
  } else if (verb == "gate") {
    data = extensionView("kez.epf.extension.gates.v1", "enforcement_gate_count", "enforcement_gates",
                         epfextension::EnforcementGates());
    data.set("can_execute", false);
    data.set("live_enforcement", false);
    data = withFrontier(data);
  } else if (verb == "final-gate") {
    // Sets the record's status, while withPreExecutionFrontier below sets the one in the data;
    // both are needed for the two to agree.
    blockBeforeRealExecution(r);
    data = preExecutionView("kez.epf.pre_execution.final_gate.v1");
    data.set("final_gate", epfpreexecution::FinalGate().toJSON());
    data = withPreExecutionFrontier(data);
  } else if (verb == "preexecution") {
    blockBeforeRealExecution(r);
    data = withPreExecutionFrontier(epfpreexecution::Status(timeutil::Time{}));
  } else if (verb == "approval-packet") {
    blockBeforeRealExecution(r);
    const auto packets = epfpreexecution::ApprovalPackets();
    data = preExecutionView("kez.epf.pre_execution.approval_packets.v1");
    data.set("approval_packet_count", static_cast<long long>(packets.size()));
    data.set("approval_packets", jsonx::listOf(packets));
    data = withPreExecutionFrontier(data);
  } else if (verb == "policy") {
    // The sub-front branches return here and never reach the assignment of r.Data below, so the
    // data in their answers is their own concern.
    return {epfPolicyLifecycleResult(call, std::move(r), epf::ReferencePolicies()), 0};
  } else if (verb == "real-execution" || verb == "real-execution-gate" || verb == "real-execution-packet") {
    return {epfRealExecutionResult(call, std::move(r)), 0};
  } else if (verb == "adapter-certify" || verb == "certify-adapter" || verb == "certified-adapter") {
    // Returned as it comes, because this sub-front yields a whole Answer, exit code included; the
    // neighbouring branches wrap a Result with code 0.
    return epfCertifiedAdapterResult(call, std::move(r));
  } else if (verb == "adapter-sign-target" || verb == "sign-target") {
    return {epfAdapterSignTargetResult(call, std::move(r)), 0, "", answersInJSON(call)};
  } else if (verb == "controlled-execution") {
    return {epfControlledExecutionResult(call, std::move(r)), 0, "", answersInJSON(call)};
  } else if (verb == "controlled-rollback") {
    return {epfControlledRollbackResult(call, std::move(r)), 0, "", answersInJSON(call)};
  } else {
    // Replaces the stamped PASS and message for any verb not matched above, the empty one
    // included; the other stamped fields stay as they are.
    r.Status = "PLAN_ONLY";
    r.Message =
        "Davidavova Razizo Rezoru subcommand is cataloged but remains no-mutation and local-only in this slice.";
    data = foundationStatusNow();
    // A verb of an acting or signing flow mistyped acts on nothing: the answer names the verb
    // it was near and shows none of its words, as that flow shows none it does not take (a key
    // may have been given to it).
    if (const std::string near = nearActingVerb("epf", verb); !near.empty()) keepNoWordsNearActingVerb(r, call, near);
  }
  // Must come before r is moved into the answer.
  r.Data = std::move(data);
  return {std::move(r), 0};
}

void manifestLoadFailed(Result& r, const std::string& finding, const std::string& path, const std::string& error,
                        const char* option) {
  // The finding goes in first, so that it is the last blocker when tagLast runs. The record's
  // status is left to the caller.
  r.Blockers.push_back(finding);
  tagLast(r, "blockers", {option});
  r.Data.set("manifest_path", path);
  r.Data.set("load_error", error);
  tagData(r, "manifest_path", {option});
  tagData(r, "load_error", {option});
}

}  // namespace kezcli

// The bridge domain's front: loads the readiness contract, selects the bridge named on the
// command line and answers from the read-only views. The front writes no file and contacts
// nothing; a refusal answers BLOCKED with exit code 2.
#include "internal/kezcli/bridge_readiness.h"
#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/handoffs.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

using jsonx::Value;

const char* const kStartMessage =
    "Bridge readiness inspected from private read-only backlog; no target system, network bridge, or runtime node "
    "was contacted.";

Answer refuse(Result r, std::string blocker, const char* message, Value data) {
  r.Status = "BLOCKED";
  r.Blockers.push_back(std::move(blocker));
  r.Message = message;
  r.Data = std::move(data);
  return {std::move(r), 2};
}

// The fields every bridge answer starts from, whatever the router classified.
void stampReadOnly(Result& r) {
  r.Status = "PASS";
  r.SafetyMode = "read-only";
  r.ReadOnly = true;
  r.DryRun = false;  // also under --dry-run: nothing here would run either way
  r.RequiresApproval = false;
  r.CanExecute = false;
  r.Boundary = BoundaryFlags{};
  r.Message = kStartMessage;
}

}  // namespace

Answer bridgeReadinessResult(const Invocation& call, Result r) {
  const std::string root = betaExpansionRoot(call.flags);
  stampReadOnly(r);

  LoadedBridges loaded = loadBridgeReadiness(root);
  if (loaded.error) {
    Value data = Value::map();
    data.set("source_path", slashRel(root, loaded.sourcePath));
    return refuse(std::move(r), "bridge_readiness_unreadable:" + loaded.error.text(),
                  "Bridge command failed closed because the bridge readiness contract could not be read.",
                  std::move(data));
  }
  const std::string sourcePath = slashRel(root, loaded.sourcePath);
  r.EvidenceRefs.push_back(sourcePath);
  const std::vector<BridgeReadiness>& bridges = loaded.bridges;

  const std::string verb = r.Verb;
  if (verb == "list" || verb == "status") {
    Value data = bridgeReadinessAggregate(root, loaded.sourcePath, bridges);
    if (verb == "status") {
      data.set("status_view", "bridge_readiness_boundary");
      r.Message = "Bridge readiness status verified as private, read-only, and blocked before real execution.";
    }
    r.Data = std::move(data);
    return {std::move(r), 0};
  }

  const std::string id(textutil::trimSpace(call.word(2)));
  if (id.empty())
    return refuse(std::move(r), "bridge_id_required",
                  "Bridge inspect/verify requires a bridge id and fails closed without it.",
                  bridgeReadinessAggregate(root, loaded.sourcePath, bridges));

  const BridgeReadiness* selected = nullptr;
  for (const BridgeReadiness& b : bridges)
    if (b.BridgeID == id) {
      selected = &b;
      break;
    }
  if (selected == nullptr) {
    Value data = Value::map();
    data.set("requested", id);
    data.set("available", Value::strings(bridgeReadinessIDs(bridges)));
    data.set("source_path", sourcePath);
    data.set("can_execute", false);
    data.set("runtime_touch", false);
    return refuse(std::move(r), "bridge_not_found:" + id,
                  "Bridge command failed closed because the requested bridge is not in the private readiness "
                  "contract.",
                  std::move(data));
  }

  BridgeVerification v = bridgeReadinessVerificationData(*selected);
  Value vdata = std::move(v.data);
  vdata.set("source_path", sourcePath);
  vdata.set("bridge_count", static_cast<long long>(bridges.size()));

  if (verb == "inspect") {
    r.Message = "Bridge readiness inspected locally; bridge remains read-only and blocked before runtime admission.";
    r.Data = std::move(vdata);
    return {std::move(r), 0};
  }
  if (verb == "verify") {
    r.Data = std::move(vdata);
    if (!v.blockers.empty()) {
      r.Status = "BLOCKED";
      for (std::string& b : v.blockers) r.Blockers.push_back(std::move(b));
      r.Message = "Bridge verification failed closed because safety declarations or boundary controls are not clean.";
      return {std::move(r), 2};
    }
    r.Message = "Bridge readiness boundary verified with " + std::to_string(v.passed) + "/" +
                std::to_string(kBridgeGateCount) + " gates passing; real execution remains blocked.";
    return {std::move(r), 0};
  }
  // The planning views, the evidence freeze and the acting flows are not part of this build:
  // their verbs refuse after the contract and the bridge were checked.
  return notImplementedYet(call, std::move(r));
}

}  // namespace kezcli

// The bridge domain's front: loads the readiness contract, selects the bridge named on the
// command line and answers from the read-only views. The front writes no file and contacts
// nothing; a refusal answers BLOCKED with exit code 2.
#include "internal/kezcli/bridge_candidate.h"
#include "internal/kezcli/bridge_freeze.h"
#include "internal/kezcli/bridge_pilot.h"
#include "internal/kezcli/bridge_planning.h"
#include "internal/kezcli/bridge_readiness.h"
#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/handoffs.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

using jsonx::Value;

const char* const kStartMessage =
    "Bridge readiness inspected from private read-only backlog; no target system, network bridge, or runtime node "
    "was contacted.";

// from: the sources of the words the blocker holds (Origin), none for kez's own.
Answer refuse(Result r, std::string blocker, const char* message, Value data, std::vector<std::string> from = {}) {
  r.Status = "BLOCKED";
  r.Blockers.push_back(std::move(blocker));
  tagLast(r, "blockers", std::move(from));
  r.Message = message;
  r.Data = std::move(data);
  return {std::move(r), 2};
}

// The folder an acting flow wrote, or would have: the JSON form names it relative to the root,
// the text answer by its full path as the system reads it; either shows with the options that
// named it.
void sayFolder(Result& r, std::string_view root) {
  if (const Value* dir = r.Data.find("output_dir"); dir != nullptr && dir->isString() && !dir->asString().empty())
    r.TextValues["output_dir"] = absolutizeUnderRoot(root, dir->asString());
  tagData(r, "output_dir", {"output", "root"});
  // The other places the flow names (the files it wrote, the folders it read) are below the
  // paths it was given, and so is an error the system gave for one of them.
  if (r.Data.isObject())
    for (const jsonx::Member& m : r.Data.members())
      if (m.key != "output_dir" && (m.key.ends_with("_path") || m.key.ends_with("_dir") ||
                                    m.key.ends_with("_root") || m.key.ends_with("_error")))
        tagData(r, m.key, {kSourcePaths});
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

// The fields of an answer of the admission install, which stages files whenever it runs.
void stampInstall(Result& r) {
  r.SafetyMode = "approval-gated";
  r.ReadOnly = false;
  r.RequiresApproval = true;
  r.Boundary = BoundaryFlags{};
  r.Boundary.LiveServiceMutation = true;
}

Answer bridgeAnswer(const Invocation& call, Result r);

// The refusal of a flow's phrase, named by where it was given and where the right one is
// written: the phrase given is never shown.
std::string phraseRefused(const Invocation& call, const char* flow) {
  const std::string phrase = valueOr({call.flag("approval"), call.flag("operator-phrase")});
  return (textutil::trimSpace(phrase).empty() ? std::string("no phrase was given")
                                              : std::string("the phrase given with --approval is not ") + flow + "'s") +
         "; give it with --approval exactly as the approval_required: line, or " + kPhraseTable + ", writes it";
}

}  // namespace

Answer bridgeReadinessResult(const Invocation& call, Result r) {
  // The three acting flows (the pilot contacts its target, the candidate and the install
  // write) read their options one way, and refuse an option or word they do not take before
  // they read the contract.
  struct ActingVerb {
    const char* verb;
    ActingFlow flow;
    const char* schema;
  };
  static const ActingVerb kActing[] = {
      {"private-lab-pilot", ActingFlow::PrivateLabPilot, "kez.beta.bridge_private_lab_pilot.run.v1"},
      {"admission-candidate", ActingFlow::AdmissionCandidate, "kez.beta.bridge_admission_candidate.v1"},
      {"admission-install", ActingFlow::AdmissionInstall, "kez.beta.bridge_admission_install.v1"},
  };
  const ActingVerb* acting = nullptr;
  for (const ActingVerb& a : kActing)
    if (r.Verb == a.verb) acting = &a;
  if (acting == nullptr) return bridgeAnswer(call, std::move(r));
  ActingOptions o = readActingOptions(call, acting->flow);
  keepOnlyTakenWords(r, call, acting->flow);
  if (o.refused()) {
    stampReadOnly(r);
    r.RequiresApproval = true;
    if (acting->flow == ActingFlow::AdmissionInstall) {
      stampInstall(r);
      r.Boundary = BoundaryFlags{};  // blocked before staging, as a refused install is
    }
    r.Next = {o.next};
    Value data = Value::map();
    data.set("schema", acting->schema);
    if (acting->flow == ActingFlow::PrivateLabPilot) {
      data.set("bridge_runtime_contact", false);
      data.set("target_system_contact", false);
    } else if (acting->flow == ActingFlow::AdmissionCandidate) {
      data.set("admission_state", "BLOCKED");
    } else {
      data.set("install_state", "BLOCKED");
      data.set("install_performed", false);
    }
    Answer refused = refuse(std::move(r), std::move(o.blocker), o.message.c_str(), std::move(data));
    refused.json = o.json;
    return refused;
  }
  Invocation taken = call;
  taken.flags = std::move(o.flags);
  taken.positionals = std::move(o.words);
  Answer a = bridgeAnswer(taken, std::move(r));
  a.json = o.json;
  return a;
}

namespace {

Answer bridgeAnswer(const Invocation& call, Result r) {
  const std::string root = betaExpansionRoot(call.flags);
  stampReadOnly(r);
  LoadedBridges loaded = loadBridgeReadiness(root);
  if (loaded.error) {
    Value data = Value::map();
    data.set("source_path", slashRel(root, loaded.sourcePath));
    tagData(r, "source_path", {"root"});
    return refuse(std::move(r), "bridge_readiness_unreadable:" + loaded.error.text(),
                  "Bridge command failed closed because the bridge readiness contract could not be read.",
                  std::move(data), {kSourcePaths});
  }
  const std::string sourcePath = slashRel(root, loaded.sourcePath);
  r.EvidenceRefs.push_back(sourcePath);
  tagLast(r, "evidence_refs", {"root"});
  tagData(r, "source_path", {"root"});
  const std::vector<BridgeReadiness>& bridges = loaded.bridges;

  const std::string verb = r.Verb;
  if (verb == "list" || verb == "status") {
    Value data = bridgeReadinessAggregate(root, loaded.sourcePath, bridges);
    // The ids the other bridge verbs take, in the text answer too.
    data.set("bridge_ids", Value::strings(bridgeReadinessIDs(bridges)));
    r.TextData = {"bridge_ids"};
    if (verb == "status") {
      data.set("status_view", "bridge_readiness_boundary");
      r.Message = "Bridge readiness status verified as private, read-only, and blocked before real execution.";
    }
    r.Data = std::move(data);
    return {std::move(r), 0};
  }

  // An option's word is no bridge id: it is named by its place.
  const std::string id(textutil::trimSpace(call.byPlace(2) ? call.shownWord(2) : call.word(2)));
  if (id.empty()) {
    Value data = bridgeReadinessAggregate(root, loaded.sourcePath, bridges);
    data.set("bridge_ids", Value::strings(bridgeReadinessIDs(bridges)));
    r.TextData = {"bridge_ids"};
    return refuse(std::move(r), "bridge_id_required",
                  "Bridge inspect/verify requires a bridge id and fails closed without it.", std::move(data));
  }

  const BridgeReadiness* selected = nullptr;
  for (const BridgeReadiness& b : bridges)
    if (b.BridgeID == id) {
      selected = &b;
      break;
    }
  if (selected == nullptr) {
    // The word given shows where it fits its slot, and by its place where not.
    const std::string shownID = call.shownWord(2);
    Value data = Value::map();
    data.set("requested", shownID);
    data.set("available", Value::strings(bridgeReadinessIDs(bridges)));
    data.set("source_path", sourcePath);
    data.set("can_execute", false);
    data.set("runtime_touch", false);
    r.TextData = {"available"};
    return refuse(std::move(r), "bridge_not_found:" + shownID,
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
  struct PlanningView {
    const char* verb;
    Value (*data)(const Value&, const BridgeReadiness&);
    const char* status;
    bool approval;
    const char* message;
  };
  static const PlanningView kViews[] = {
      {"simulate", bridgeSimulationPlanData, "PASS", false,
       "Bridge read-only simulator plan evaluated offline; no target system or bridge runtime was contacted."},
      {"conformance", bridgeConformanceData, "PASS", false,
       "Bridge read-only simulator conformance passed offline; private lab pilot and real target contact remain "
       "blocked."},
      {"evidence", bridgeEvidencePlanData, "PASS", false,
       "Bridge evidence requirements inspected locally; evidence freeze is planned but not performed by this command."},
      {"approval-request", bridgeApprovalRequestData, "DRAFT_NOT_EXECUTABLE", true,
       "Bridge approval request drafted for future operator review only; it is not executable and does not authorize "
       "target contact."},
      {"pilot-packet", bridgePrivateLabPilotPacketData, "DRAFT_NOT_EXECUTABLE", true,
       "Bridge private lab pilot packet drafted for future operator review only; it is not executable and does not "
       "authorize target contact."},
  };
  for (const PlanningView& view : kViews) {
    if (verb != view.verb) continue;
    r.Status = view.status;
    r.RequiresApproval = view.approval;
    r.Message = view.message;
    r.Data = view.data(vdata, *selected);
    return {std::move(r), 0};
  }
  if (verb == "evidence-freeze") {
    std::string out(textutil::trimSpace(call.flag("output")));
    // (The default folder is this program's, below the root: made and opened through it.)
    const evidencekit::FolderPath at =
        !out.empty() && out != "true"
            ? evidencekit::FolderPath(absolutizeUnderRoot(root, out))
            : evidencekit::defaultFolder(root, selected->BridgeID + "-", timeutil::now(), true,
                                         "workshop/beta-expansion/bridges/evidence-freeze");
    Value summary;
    if (platform::Error e =
            writeBridgeEvidenceFreezeArtifacts(root, at, loaded.sourcePath, bridges, *selected, vdata, summary))
      return refuse(std::move(r), "bridge_evidence_freeze_failed:" + e.text(),
                    "Bridge evidence freeze failed closed while writing local evidence artifacts.", Value(),
                    {kSourcePaths});
    r.Message =
        "Bridge evidence frozen locally with command outputs, report, connection log, and SHA256 manifest; no target "
        "system or runtime was contacted.";
    r.Data = std::move(summary);
    tagData(r, "output_dir", {"output", "root"});
    return {std::move(r), 0};
  }
  if (verb == "private-lab-pilot") {
    r.RequiresApproval = true;
    BridgePilotOutcome pilot = runBridgePrivateLabPilot(root, call.flags, vdata, *selected);
    r.Data = std::move(pilot.record);
    sayFolder(r, root);
    // The phrase the flow acts under and the folder it wrote, or would have, in text as in JSON,
    // and the cause a probe met where one failed (nothing listening, say).
    r.TextData = {"approval_required", "output_dir"};
    if (r.Data.find("last_probe_error") != nullptr) {
      r.TextData.push_back("last_probe_error");
      tagData(r, "last_probe_error", {"target-url"});
    }
    r.CanExecute = !pilot.error && pilot.blockers.empty();
    if (pilot.error) {
      r.Status = "BLOCKED";
      r.Blockers.push_back("bridge_private_lab_pilot_failed:" + pilot.error.text());
      tagLast(r, "blockers", {kSourcePaths});
      r.Message = "Bridge private lab pilot failed closed while collecting read-only evidence.";
      return {std::move(r), 2};
    }
    if (!pilot.blockers.empty()) {
      r.Status = "BLOCKED";
      for (std::string& b : pilot.blockers) r.Blockers.push_back(std::move(b));
      nameRefused(r, "bridge_private_lab_pilot_approval_required", phraseRefused(call, "the pilot"));
      r.Message = "Bridge private lab pilot blocked before target contact by approval or target-scope rules.";
      return {std::move(r), 2};
    }
    r.Message =
        "Bridge private lab pilot executed against loopback read-only sidecar; mutation and public exposure remained "
        "denied.";
    return {std::move(r), 0};
  }
  if (verb == "admission-candidate") {
    r.RequiresApproval = true;
    BridgeFlowOutcome flow = runBridgeAdmissionCandidate(root, call.flags, vdata, *selected);
    r.Data = std::move(flow.record);
    sayFolder(r, root);
    // The phrase the flow acts under and the folder it wrote, or would have, in text as in JSON.
    r.TextData = {"approval_required", "output_dir"};
    if (flow.error) {
      r.Status = "BLOCKED";
      r.Blockers.push_back("bridge_admission_candidate_failed:" + flow.error.text());
      tagLast(r, "blockers", {kSourcePaths});
      r.Message = "Bridge admission candidate generation failed closed while writing sidecar-first package artifacts.";
      return {std::move(r), 2};
    }
    if (!flow.blockers.empty()) {
      r.Status = "BLOCKED";
      for (std::string& b : flow.blockers) r.Blockers.push_back(std::move(b));
      nameRefused(r, "bridge_admission_candidate_approval_required", phraseRefused(call, "the admission candidate"));
      // A path given that could not be taken: what was read there, and what to give.
      if (!flow.finding.empty()) nameRefused(r, std::string(r.Blockers.back()), flow.finding, {kSourcePaths});
      r.Message = "Bridge admission candidate blocked before package freeze by approval or pilot-evidence rules.";
      return {std::move(r), 2};
    }
    r.Message =
        "Bridge admission candidate package frozen as sidecar-first evidence; no service was installed and admission "
        "execution remains blocked.";
    return {std::move(r), 0};
  }
  if (verb == "admission-install") {
    stampInstall(r);
    BridgeFlowOutcome flow = runBridgeAdmissionInstall(root, call.flags, vdata, *selected);
    r.Data = std::move(flow.record);
    // What the install took over of an earlier one into its folder names that folder and the
    // install root: below the paths it was given.
    for (std::string& warning : flow.warnings) {
      r.Warnings.push_back(std::move(warning));
      tagLast(r, "warnings", {kSourcePaths});
    }
    sayFolder(r, root);
    // The phrase the flow acts under and the folder it wrote, or would have, in text as in JSON.
    r.TextData = {"approval_required", "output_dir"};
    r.CanExecute = !flow.error && flow.blockers.empty();
    if (flow.error) {
      // Files may have reached the install root: the live-service flag stays set.
      r.Status = "BLOCKED";
      r.Blockers.push_back("bridge_admission_install_failed:" + flow.error.text());
      tagLast(r, "blockers", {kSourcePaths});
      r.Message = "Bridge admission install failed closed while staging the package.";
      if (const jsonx::Value* missing = r.Data.find("missing_evidence"); missing && missing->isArray()) {
        std::string names;
        for (const jsonx::Value& n : missing->items()) names += (names.empty() ? "" : ", ") + n.asString();
        r.Message = "Bridge admission install staged files into the install root, but its evidence could not be "
                    "finished; missing: " + names + ".";
      }
      return {std::move(r), 2};
    }
    if (!flow.blockers.empty()) {
      r.Status = "BLOCKED";
      r.Boundary = BoundaryFlags{};
      const bool dryRun = flow.blockers.front() == kDryRunActingBlocker;
      for (std::string& b : flow.blockers) r.Blockers.push_back(std::move(b));
      nameRefused(r, "bridge_admission_install_approval_required", phraseRefused(call, "the admission install"));
      // A path given that could not be taken: what was read there, and what to give.
      if (!flow.finding.empty()) nameRefused(r, std::string(r.Blockers.back()), flow.finding, {kSourcePaths});
      r.Message =
          "Bridge admission install blocked before file or service staging by approval, candidate, or package rules.";
      if (dryRun) {
        r.Message = "Bridge admission install refused --dry-run: it stages files whenever it runs, so nothing was "
                    "staged or written. Run again without --dry-run to act.";
        r.Next = {kDryRunActingNext};
      }
      if (r.Blockers.back() == kInstallEvidenceThere) {
        // The folder already holds an earlier install's evidence, which a run never replaces.
        r.Message = "Bridge admission install refused: the evidence folder " +
                    textutil::lineValue(r.TextValues["output_dir"]) +
                    " already holds the evidence of an earlier install, and a run never replaces it. Nothing was "
                    "staged or written. Give a new --output, or run again (without --output, a run names a new "
                    "folder by its second).";
        tagFrom(r, "message", {"output", "root"});
        r.Next = {"give a new --output folder that holds no install evidence", "or run again without --output"};
      }
      return {std::move(r), 2};
    }
    r.Message =
        "Bridge admission install staged a binary-only sidecar package with rollback evidence; public exposure and "
        "control-mode remain denied.";
    return {std::move(r), 0};
  }
  // The router hands over only the verbs above; any other word refuses as unbuilt.
  return notImplementedYet(call, std::move(r));
}

}  // namespace

}  // namespace kezcli

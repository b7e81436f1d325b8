// The epf sub-fronts that change a file: the controlled execution and the controlled
// rollback. Each reads its options, hands them to the controlled-execution package and copies
// its answer into the record the epf front stamped; neither runs as a dry run, nor with an
// option it does not take. A passing word and the next steps of a finished run are given only
// when the package says the run went through.
#include <algorithm>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/kezcli/epf_front.h"
#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/judge.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

namespace ce = epfcontrolledexecution;
using jsonx::Value;

const char* const kPrivateContract = "KEZ_EPF_CONTROLLED_EXECUTION_PRIVATE_CONTRACT.md";
const char* const kContractPath = "docs/tavrin-platform/epf/KEZ_EPF_CONTROLLED_EXECUTION_PRIVATE_CONTRACT.md";

void markControlled(Result& r, const char* safetyMode, const char* message) {
  r.ReadOnly = false;
  r.DryRun = false;
  r.RequiresApproval = true;
  r.CanExecute = false;
  r.SafetyMode = safetyMode;
  r.Message = message;
  r.EvidenceRefs.push_back(kPrivateContract);
  // Where the run wrote, or would have: the execution takes a relative --output under --root,
  // the rollback from the current folder, so the text answer says which folder it was.
  r.TextData = {"output_dir"};
}

// The answer of a front that refused before running anything.
Value refusal(const char* status) {
  Value data = Value::map();
  data.set("schema", ce::kResultSchema);
  data.set("status", status);
  return data;
}

// The answer to --dry-run: this front changes a target whenever it runs, so a dry run is
// refused before anything is read or written.
void refuseDryRun(Result& r, const char* status, const char* flow) {
  r.Status = status;
  r.Blockers.push_back(kDryRunActingBlocker);
  r.Data = refusal(status);
  r.Message = std::string(flow) + " refused --dry-run: it acts whenever it runs, so nothing was read or written. "
              "Run again without --dry-run to act.";
  r.Next = {kDryRunActingNext};
}

// The answer to an option the front does not take: refused before anything is read or written.
void refuseOption(Result& r, const char* status, const ActingOptions& o) {
  r.Status = status;
  r.Blockers.push_back(o.blocker);
  r.Data = refusal(status);
  r.Message = o.message;
  r.Next = {o.next};
}

// The evidence files a run lacks, as one line: the package's names, joined with ", ".
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The sources of a text that names the evidence folder, or a file in it: the options that named
// it (a run without --output names one of its own below the root).
std::vector<std::string> folderFrom() { return {"output", "root"}; }

// The package's answer as the front's data, with its findings as the record's blockers and its
// warnings as the record's warnings.
void takeAnswer(Result& r, const ce::Result& answer) {
  r.Status = answer.Status;
  r.Data = structToGenericMap(answer.toJSON());
  // A finding that carries the system's error after its code, and a warning of what the run
  // took over, may name a place below the paths it was given (the folder it wrote, the pack it
  // read): each shows with those paths, and so do the data's lists of them.
  bool placed = false;
  for (const std::string& finding : answer.Findings) {
    r.Blockers.push_back(finding);
    if (finding.find(':') == std::string::npos) continue;
    tagLast(r, "blockers", {kSourcePaths});
    placed = true;
  }
  for (const std::string& warning : answer.Warnings) {
    r.Warnings.push_back(warning);
    tagLast(r, "warnings", {kSourcePaths});
  }
  if (placed) tagFrom(r, "data", {kSourcePaths}, 0, "findings");
  if (!answer.Warnings.empty()) tagFrom(r, "data", {kSourcePaths}, 0, "warnings");
  // The evidence folder by its full path as the system reads it in the text answer (the
  // rollback's JSON form keeps it as given), shown with the options that named it.
  if (!answer.OutputDir.empty()) {
    std::string full;
    if (platform::absPath(answer.OutputDir, full)) full = platform::clean(answer.OutputDir);
    r.TextValues["output_dir"] = full;
  }
  tagData(r, "output_dir", folderFrom());
}

bool found(const std::vector<std::string>& findings, std::string_view finding) {
  return std::find(findings.begin(), findings.end(), finding) != findings.end();
}

// The refusal of a phrase, named by where it was given and where the right one is written: the
// phrase given is never shown.
std::string phraseRefused(const std::string& phrase, const char* flow) {
  return (textutil::trimSpace(phrase).empty() ? std::string("no phrase was given")
                                              : std::string("the phrase given with --approval is not ") + flow + "'s") +
         "; give it with --approval exactly as " + kPhraseTable + " writes it";
}

// The root a run is judged against, as given.
// A place named in a finding as its option's value shows: whole only where it fits a path.
std::string shownPlace(std::string_view option, const std::string& value) {
  return textutil::lineValue(shownOptionValue(option, value));
}
std::string shownRoot(const std::string& root) { return shownPlace("root", root); }

// Where a run's places lie against its root, named by their values and what to change.
void nameRefusedPlaces(Result& r, const std::string& root, const std::string& target, const std::string& output) {
  nameRefused(r, "target_root_outside_approved_root",
              shownPlace("root", target) + " (the manifest's target_root) is not below the root " + shownRoot(root) +
                  "; give a target_root below --root, or the --root that holds it");
  nameRefused(r, "target_root_in_frozen_release_area",
              shownPlace("root", target) + " (the manifest's target_root) lies in a frozen release area of the root " +
                  shownRoot(root) + "; give a target_root outside it");
  nameRefused(r, "output_dir_outside_approved_non_frozen_root",
              shownPlace("output", output) + " is not below the root " + shownRoot(root) +
                  " or lies in a frozen release area; give an --output below --root, outside those areas");
  nameRefused(r, "rollback_state_path_outside_approved_root",
              "the rollback pack's state_path is not below the root " + shownRoot(root) +
                  "; give the --root the execution ran under");
  nameRefused(r, "rollback_state_path_in_frozen_release_area",
              "the rollback pack's state_path lies in a frozen release area of the root " + shownRoot(root) +
                  "; a rollback never writes there");
}

// A path field of a file a flow acts on (the manifest's target_root, the rollback pack's
// state_path and target_root) is judged by the path grammar before the flow reads or writes
// anything else: one the answer could not show is refused, naming the option that gave the file
// and the field, never the value: "option_value_not_shown:--manifest.target_root: " and why; ""
// where it shows.
std::string fieldNotShown(const char* option, const char* field, PathNames names, std::string_view value) {
  const std::string why = pathNotShownWhy(names, value);
  return why.empty() ? "" : "option_value_not_shown:--" + std::string(option) + "." + field + ": " + why;
}

// The message and next step of such a refusal: the file the field came from (what: "the
// manifest", "the rollback pack") and what to give.
void fieldRefused(Result& r, const char* what, const char* option, const char* field, PathNames names,
                  const std::string& blocker) {
  const std::string why = blocker.substr(blocker.find(": ") + 2);
  const std::string plain = names == PathNames::Folder ? "a plain folder name" : "a plain file name";
  r.Message = std::string("The ") + field + " of " + what + " given with --" + option +
              " holds a value the answer could not show (" + why + "), so nothing else was read and nothing was "
              "written; give " + what + " with " + plain + " as its " + field + ".";
  r.Next = {"give " + std::string(what) + " with " + plain + " as its " + field};
}

// A run refused because an earlier rollback on its target was interrupted before its evidence
// was sealed: the folder to run that rollback again into, which takes it over.
void nameEarlierRollback(Result& r, const ce::Result& answer, const char* flow, const char* then) {
  const std::string folder = textutil::lineValue(answer.EarlierRollback);
  const std::string said = "an earlier rollback on this target, into " + folder +
                           ", was interrupted before its evidence was sealed, and the state it put back may be in "
                           "force; run that rollback again with its pack and --output " + folder +
                           " (it takes the interrupted one over) before running again";
  nameRefused(r, "earlier_rollback_interrupted", said, folderFrom());
  r.Message = std::string(flow) + " refused: " + said + ". Nothing was changed.";
  tagFrom(r, "message", folderFrom());
  r.Next = {"run controlled rollback again with --output " + folder, then};
  tagFrom(r, "next", folderFrom(), 0);
}

}  // namespace

Result epfControlledExecutionResult(const Invocation& call, Result r) {
  markControlled(r, "private-controlled-execution",
                 "EPF private controlled execution evaluated and, when valid, executed only against an approved local "
                 "sandbox target.");
  r.EvidenceRefs.push_back("schemas/kez/epf/controlled_execution_manifest.schema.json");
  const ActingOptions o = readActingOptions(call, ActingFlow::ControlledExecution);
  keepOnlyTakenWords(r, call, ActingFlow::ControlledExecution);
  if (o.refused()) {
    refuseOption(r, "BLOCKED_CONTROLLED_EXECUTION_OPTION_REFUSED", o);
    return r;
  }
  auto flag = [&o](std::string_view name) { return flagValue(o.flags, name); };
  const std::string path = valueOr({flag("manifest"), flag("target-manifest")});
  const std::string phrase = valueOr({flag("approval"), flag("operator-phrase")});
  const char* const invalid = "BLOCKED_CONTROLLED_MANIFEST_INVALID";
  if (asksForDryRun(o.flags)) {
    refuseDryRun(r, "BLOCKED_CONTROLLED_EXECUTION_DRY_RUN", "EPF private controlled execution");
    return r;
  }
  if (path.empty()) {
    r.Status = invalid;
    r.Blockers.push_back("controlled_execution_manifest_missing");
    nameRefused(r, "controlled_execution_manifest_missing",
                "no manifest was given; give the controlled execution manifest's path with --manifest");
    r.Data = refusal(invalid);
    r.Data.set("required_approval_phrase", ce::kExecutionPhrase);
    return r;
  }
  ce::Manifest manifest;
  if (jsonx::Error e = ce::LoadManifest(path, manifest)) {
    r.Status = invalid;
    r.Data = refusal(invalid);
    manifestLoadFailed(r, "controlled_execution_manifest_load_failed:" + e.text(), path, e.text(), "manifest");
    return r;
  }
  if (const std::string refused = fieldNotShown("manifest", "target_root", PathNames::Folder, manifest.TargetRoot);
      !refused.empty()) {
    r.Status = invalid;
    r.Blockers.push_back(refused);
    r.Data = refusal(invalid);
    r.Data.set("manifest_path", path);
    tagData(r, "manifest_path", {"manifest"});
    fieldRefused(r, "the manifest", "manifest", "target_root", PathNames::Folder, refused);
    return r;
  }
  const std::string targetRoot = manifest.TargetRoot;
  const std::string root = valueOr({flag("root"), "."});
  const std::string output = valueOr({flag("output"), flag("evidence-output")});
  const ce::Result answer = ce::Execute(std::move(manifest), phrase, root, output, timeutil::Time{});
  takeAnswer(r, answer);
  nameRefused(r, "approval_phrase_invalid", phraseRefused(phrase, "the controlled execution"));
  nameRefusedPlaces(r, root, targetRoot, output);
  r.Data.set("manifest_path", path);
  tagData(r, "manifest_path", {"manifest"});
  r.Data.set("controlled_execution_contract", kContractPath);
  if (answer.ExecutionPerformed && answer.Status == "PASS_CONTROLLED_EXECUTION_PERFORMED") {
    r.Message = "EPF private controlled execution completed in the approved sandbox and froze report, journal, "
                "snapshots, rollback pack, ledger, and SHA256SUMS.";
    r.Next = {"review controlled execution evidence", "run controlled rollback drill if required",
              "freeze closeout bundle"};
  } else if (answer.ExecutionPerformed &&
             evidencekit::saysMovedSince(answer.Findings)) {
    // The root's path, or the output's, no longer leads to the folder the run held: the act and
    // its evidence are there, wherever it is now, and no folder is named by that path.
    r.Message = "EPF private controlled execution wrote the sandbox state file and froze its evidence in the folders it "
                "held, but the root or the evidence folder was moved or renamed while the run worked: its path no "
                "longer leads to it. Put it back at its name before a rollback.";
    r.Next = {"put the approved root and the evidence folder back at their names",
              "then verify the evidence and roll back if required"};
  } else if (answer.ExecutionPerformed) {
    r.Message = "EPF private controlled execution wrote the sandbox state file, but its evidence could not be "
                "finished; missing: " + listed(answer.MissingEvidence) + ". The rollback pack was written before the "
                "state changed.";
    r.Next = {"run controlled rollback with the rollback pack if the state must not stay",
              "free the evidence directory and review what it holds"};
  } else if (found(answer.Findings, "earlier_execution_interrupted") ||
             found(answer.Findings, "earlier_execution_interrupted_target_unknown")) {
    // An earlier execution into the folder was killed once it had recorded its act: its pack is
    // the way back, and a run on top of its state would record that state as the one before.
    const std::string pack = textutil::lineValue(
        !answer.EarlierPack.empty() ? answer.EarlierPack : platform::join(answer.OutputDir, "ROLLBACK_PACK.json"));
    const bool changed = found(answer.Findings, "earlier_execution_interrupted");
    const std::string said =
        changed ? "an earlier execution was interrupted after it changed the target; roll back with " + pack +
                      " before running again"
                : "an earlier execution into " + textutil::lineValue(platform::dirName(answer.EarlierPack)) +
                      " was interrupted, and the target holds neither the state it found nor the one it wrote (or "
                      "its rollback pack is not the one it made); check the target, roll back with " + pack +
                      " if the state before it must return, then give a new --output";
    nameRefused(r, changed ? "earlier_execution_interrupted" : "earlier_execution_interrupted_target_unknown", said,
                folderFrom());
    r.Message = "EPF private controlled execution refused: " + said + ". Nothing was changed.";
    tagFrom(r, "message", folderFrom());
    r.Next = {"run controlled rollback with --rollback " + pack, "then run the controlled execution again"};
    tagFrom(r, "next", folderFrom(), 0);
  } else if (found(answer.Findings, "earlier_rollback_interrupted")) {
    nameEarlierRollback(r, answer, "EPF private controlled execution", "then run the controlled execution again");
  } else if (found(answer.Findings, "output_dir_holds_rollback_evidence")) {
    // A rollback's evidence keeps its manifest: an execution never writes among it.
    const std::string said = "the evidence folder " + textutil::lineValue(answer.OutputDir) +
                             " holds a rollback's evidence, and an execution never writes among another verb's "
                             "evidence; give a new --output (without --output, a run names a new folder by its second)";
    nameRefused(r, "output_dir_holds_rollback_evidence", said, folderFrom());
    r.Message = "EPF private controlled execution refused: " + said + ". Nothing was changed.";
    tagFrom(r, "message", folderFrom());
    r.Next = {"give a new --output folder that holds no other evidence", "or run again without --output"};
  } else if (found(answer.Findings, "output_dir_holds_rollback_pack")) {
    // The folder already holds an earlier execution's rollback pack, which a run never replaces.
    // Without --output the folder is named by the second, so two runs in one second meet here.
    r.Message = "EPF private controlled execution refused: the evidence folder " + textutil::lineValue(answer.OutputDir) +
                " already holds the rollback pack of an earlier execution, and a run never replaces one. Nothing was "
                "changed. Give a new --output, or run again (without --output, a run names a new folder by its second).";
    tagFrom(r, "message", folderFrom());
    r.Next = {"give a new --output folder that holds no rollback pack", "or run again without --output"};
  } else {
    r.Next = {"provide valid controlled execution manifest", "use exact controlled execution approval phrase",
              "target only a non-frozen private sandbox root"};
  }
  return r;
}

Result epfControlledRollbackResult(const Invocation& call, Result r) {
  markControlled(r, "private-controlled-rollback",
                 "EPF private controlled rollback evaluated and, when valid, restores only the approved sandbox target "
                 "from a rollback pack.");
  const ActingOptions o = readActingOptions(call, ActingFlow::ControlledRollback);
  keepOnlyTakenWords(r, call, ActingFlow::ControlledRollback);
  if (o.refused()) {
    refuseOption(r, "BLOCKED_CONTROLLED_ROLLBACK_OPTION_REFUSED", o);
    return r;
  }
  auto flag = [&o](std::string_view name) { return flagValue(o.flags, name); };
  const std::string path = valueOr({flag("rollback"), flag("rollback-pack"), flag("pack")});
  const std::string phrase = valueOr({flag("approval"), flag("operator-phrase")});
  if (asksForDryRun(o.flags)) {
    refuseDryRun(r, "BLOCKED_CONTROLLED_ROLLBACK_DRY_RUN", "EPF private controlled rollback");
    return r;
  }
  if (path.empty()) {
    const char* const invalid = "BLOCKED_ROLLBACK_PACK_INVALID";
    r.Status = invalid;
    r.Blockers.push_back("rollback_pack_missing");
    nameRefused(r, "rollback_pack_missing", "no rollback pack was given; give its path with --rollback");
    r.Data = refusal(invalid);
    r.Data.set("required_approval_phrase", ce::kRollbackPhrase);
    return r;
  }
  const std::string root = valueOr({flag("root"), "."});
  // The pack's paths, as read, are judged before the rollback reads or writes anything else.
  std::string packRefused;
  const auto judge = [&packRefused](const ce::RollbackPack& pack) {
    packRefused = fieldNotShown("rollback", "state_path", PathNames::File, pack.StatePath);
    if (packRefused.empty())
      packRefused = fieldNotShown("rollback", "target_root", PathNames::Folder, pack.TargetRoot);
    return packRefused;
  };
  const ce::Result answer =
      ce::Rollback(path, phrase, root, valueOr({flag("output"), flag("evidence-output")}), timeutil::Time{}, judge);
  takeAnswer(r, answer);
  if (!packRefused.empty()) {
    const bool state = packRefused.starts_with("option_value_not_shown:--rollback.state_path:");
    fieldRefused(r, "the rollback pack", "rollback", state ? "state_path" : "target_root",
                 state ? PathNames::File : PathNames::Folder, packRefused);
    r.Data.set("rollback_path", path);
    tagData(r, "rollback_path", {"rollback"});
    return r;
  }
  nameRefused(r, "rollback_approval_phrase_invalid", phraseRefused(phrase, "the controlled rollback"));
  nameRefusedPlaces(r, root, "", "");
  r.Data.set("rollback_path", path);
  tagData(r, "rollback_path", {"rollback"});
  r.Data.set("controlled_execution_contract", kContractPath);
  // Only a rollback whose evidence was written too reads as passed.
  if (answer.Status == "PASS_CONTROLLED_ROLLBACK_PERFORMED") {
    r.Message = "EPF private controlled rollback completed and froze rollback evidence.";
    r.Next = {"verify rollback evidence", "rerun controlled execution if needed", "freeze closeout bundle"};
  } else if (answer.RollbackPerformed &&
             evidencekit::saysMovedSince(answer.Findings)) {
    // The root's path, or the output's, no longer leads to the folder the run held: the state put
    // back and the evidence are there, wherever it is now, and no folder is named by that path.
    r.Message = "EPF private controlled rollback wrote the sandbox state file back in the root it held and froze its "
                "evidence, but the root or the evidence folder was moved or renamed while the run worked: its path no "
                "longer leads to it.";
    r.Next = {"put the approved root and the evidence folder back at their names",
              "then verify the sandbox state file and the rollback evidence"};
  } else if (answer.RollbackPerformed) {
    r.Message = "EPF private controlled rollback changed the sandbox state file, but its evidence could not be "
                "finished; missing: " + listed(answer.MissingEvidence) + ".";
    r.Next = {"verify the sandbox state file", "free the evidence directory and review what it holds"};
  } else if (found(answer.Findings, "earlier_rollback_interrupted")) {
    nameEarlierRollback(r, answer, "EPF private controlled rollback", "then run this rollback again if it is still needed");
  } else if (found(answer.Findings, "output_dir_holds_rollback_evidence")) {
    // The folder already holds an earlier rollback's evidence, which a run never replaces.
    r.Message = "EPF private controlled rollback refused: the evidence folder " + textutil::lineValue(answer.OutputDir) +
                " already holds the evidence of an earlier rollback, and a run never replaces it. Nothing was changed. "
                "Give a new --output, or run again (without --output, a run names a new folder by its second).";
    tagFrom(r, "message", folderFrom());
    r.Next = {"give a new --output folder that holds no rollback evidence", "or run again without --output"};
  } else if (found(answer.Findings, "output_dir_holds_execution_evidence") ||
             found(answer.Findings, "output_dir_holds_foreign_sha256sums")) {
    // Another verb's evidence keeps its manifest: a rollback never writes among it.
    const bool execution = found(answer.Findings, "output_dir_holds_execution_evidence");
    const std::string said = "the evidence folder " + textutil::lineValue(answer.OutputDir) + " holds " +
                             (execution ? "an execution's evidence" : "another writer's SHA256SUMS.txt") +
                             ", and a rollback never writes among another verb's evidence; give a new --output (without "
                             "--output, a run names a new folder by its second)";
    nameRefused(r, execution ? "output_dir_holds_execution_evidence" : "output_dir_holds_foreign_sha256sums", said,
                folderFrom());
    r.Message = "EPF private controlled rollback refused: " + said + ". Nothing was changed.";
    tagFrom(r, "message", folderFrom());
    r.Next = {"give a new --output folder that holds no other evidence", "or run again without --output"};
  } else {
    r.Next = {"provide valid rollback pack", "use exact controlled rollback approval phrase",
              "keep rollback state inside approved private root"};
  }
  return r;
}

}  // namespace kezcli

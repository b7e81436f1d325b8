// The controlled execution: places the target and the evidence inside the approved root,
// puts the rollback data on disk, writes the one policy state file and freezes the evidence.
#include <algorithm>
#include <functional>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"
#include "internal/epfcontrolledexecution/internal.h"
#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace epfcontrolledexecution {

namespace {

using jsonx::Error;
using jsonx::Value;

const char* const kReport = "CONTROLLED_EXECUTION_REPORT.md";
const char* const kJournal = "CONTROLLED_EXECUTION_JOURNAL.json";
const char* const kPreState = "PRE_STATE_SNAPSHOT.json";
const char* const kPostState = "POST_STATE_SNAPSHOT.json";
const char* const kPack = "ROLLBACK_PACK.json";
const char* const kLedger = "EVIDENCE_LEDGER.json";
const char* const kPassed = "PASS_CONTROLLED_EXECUTION_PERFORMED";

Value journal(const char* status, const std::string& createdUTC, const Manifest& m, const StateSnapshot& pre,
              const StateSnapshot& post) {
  Value v = Value::map();
  v.set("schema", "kez.epf.controlled_execution.journal.v1");
  v.set("status", status);
  v.set("created_utc", createdUTC);
  v.set("execution_id", m.ExecutionID);
  v.set("target_id", m.TargetID);
  v.set("adapter_id", m.AdapterID);
  v.set("pre_state_sha256", pre.SHA256);
  v.set("post_state_sha256", post.SHA256);
  v.set("controlled_mutation", true);
  v.set("runtime_mutation", false);
  v.set("live_target_contact", false);
  v.set("public_exposure", false);
  v.set("customer_system_access", false);
  v.set("rollback_pack_file", kPack);
  v.set("post_execution_freeze", m.PostExecutionFreezePlan ? Value::strings(*m.PostExecutionFreezePlan) : Value());
  v.set("monitoring_plan_checked", !nonEmpty(m.MonitoringPlan).empty());
  return v;
}

Value ledger(const char* status, const std::string& createdUTC, const Result& r) {
  Value v = Value::map();
  v.set("schema", "kez.epf.controlled_execution.evidence_ledger.v1");
  v.set("status", status);
  v.set("created_utc", createdUTC);
  v.set("execution_id", r.ExecutionID);
  v.set("target_id", r.TargetID);
  v.set("state_path", r.StatePath);
  v.set("state_sha256", r.StateSHA256);
  v.set("approval_phrase", "accepted");
  v.set("controlled_execution", true);
  v.set("runtime_mutation", false);
  v.set("live_target_contact", false);
  v.set("public_exposure", false);
  v.set("evidence_files", Value::strings({kReport, kJournal, kPreState, kPostState, kPack}));
  v.set("rollback_available", true);
  v.set("frozen_release_target", false);
  return v;
}

Value policyState(const std::string& createdUTC, const Manifest& m) {
  Value v = Value::map();
  v.set("schema", "kez.epf.controlled_policy_state.v1");
  v.set("created_utc", createdUTC);
  v.set("execution_id", m.ExecutionID);
  v.set("contract_id", m.ContractID);
  v.set("target_id", m.TargetID);
  v.set("adapter_id", m.AdapterID);
  v.set("platform", m.Platform);
  v.set("environment", m.Environment);
  v.set("scope", m.Scope);
  v.set("operator", m.Operator);
  v.set("change_ticket", m.ChangeTicket);
  v.set("policy_object", m.PolicyObject);
  v.set("controlled_write", true);
  v.set("public_exposure", false);
  v.set("live_target_contact", false);
  return v;
}

// The state file's path in the target root named so (a step back kept as it is).
std::string stateFileOf(const std::string& targetRoot) {
  if (!evidencekit::hasStepBack(targetRoot)) return platform::join(targetRoot, kStateFileName);
  return targetRoot + platform::separator() + kStateFileName;
}

// The run ended at a step: its status and its one finding.
Result ended(Result r, const char* status, std::string finding) {
  r.Status = status;
  r.Findings.push_back(std::move(finding));
  return finalize(std::move(r));
}

// The answer of a run that changed the state (answeredAfterAct): where the root's path or the
// output's no longer leads to the folder the run held, its state change and evidence are there.
Result answered(Result r, evidencekit::RootHold& approved, const evidencekit::OutputDir& out) {
  return answeredAfterAct(std::move(r), approved, out,
                          "its state change and evidence are in that folder, wherever it is now; put it back at its "
                          "name before a rollback");
}

// A rollback's own evidence files (the last two names the package seals).
std::vector<std::string> rollbackEvidence() {
  const std::vector<std::string>& all = sealedFiles();
  return {all.end() - 2, all.end()};
}

// What an earlier execution into the evidence folder, interrupted once it had recorded its act,
// left of the target: nothing in effect (the state file is the one from before it, as it found
// it or as a rollback put it back), its own state in place, or neither (another state, or a
// rollback pack that is not the one it made).
enum class Earlier { NotInEffect, Changed, Unknown };

Earlier judgeEarlier(const evidencekit::InterruptedAct& act, evidencekit::RootHold& approved,
                     const evidencekit::OutputDir& target, const std::string& statePath) {
  RollbackPack pack;
  if (!act.recordFound || readRollbackPack(act.recordBytes, pack) || pack.Schema != kPackSchema)
    return Earlier::Unknown;
  const std::string before = textutil::toLowerASCII(pack.PreviousSHA256);
  if (pack.PreviousExisted && before.empty()) return Earlier::Unknown;
  // The state in force, read through the target held where the pack names it, else through the
  // folders reached from the root held; never through a link at the state file's name.
  platform::Dir other;
  const platform::Dir* at = &target.dir();
  bool there = true;
  if (pack.StatePath != statePath) {
    if (Error e = approved.openBelow(platform::dirName(pack.StatePath), other)) {
      if (!e.notExist()) return Earlier::Unknown;
      there = false;
    }
    at = &other;
  }
  std::string bytes;
  if (there)
    if (Error e = platform::readRegularFile(*at, kStateFileName, bytes, kMaxStateBytes)) {
      if (!e.notExist()) return Earlier::Unknown;
      there = false;
    }
  const std::string now = there ? platform::sha256Hex(bytes) : std::string();
  if (now == (pack.PreviousExisted ? before : std::string())) return Earlier::NotInEffect;
  if (there && now == textutil::toLowerASCII(pack.WrittenSHA256)) return Earlier::Changed;
  return Earlier::Unknown;
}

}  // namespace

Error resolveRoots(std::string_view targetRoot, std::string_view rootValue, std::string_view outputValue,
                   const timeutil::Time& instant, Roots& out) {
  Roots roots;
  if (Error e = evidencekit::approvedRoot(rootValue, roots.approvedRoot)) return e;

  if (Error e = platform::refuseOtherNames("open", targetRoot)) return Error::make("target_root_invalid:" + e.text());
  // (A step back is kept, for the hold's walk to read as the system reads it: where it leads, and
  // whether that is frozen, is judged on the folder reached.)
  const std::string target = evidencekit::placeNamed(roots.approvedRoot, targetRoot);
  const bool stepsBack = evidencekit::hasStepBack(target);
  roots.targetRoot = target;
  if (!stepsBack)
    if (Error e = platform::absPath(target, roots.targetRoot)) return Error::make("target_root_invalid:" + e.text());
  switch (evidencekit::placeJudged(roots.approvedRoot, roots.targetRoot)) {
    case evidencekit::Place::Outside: return Error::make("target_root_outside_approved_root");
    case evidencekit::Place::Frozen: return Error::make("target_root_in_frozen_release_area");
    case evidencekit::Place::Inside: break;
  }

  evidencekit::EvidencePlacement placement;
  if (Error e = evidencekit::placeEvidenceDir(rootValue, outputValue, instant, kExecutionDirPrefix, placement))
    return e;
  roots.outputDir = placement.dir;
  roots.outputAt = placement.at;
  out = std::move(roots);
  return {};
}

Error snapshotState(const timeutil::Time& instant, std::string_view targetID, const platform::Dir& dir,
                    std::string_view name, std::optional<std::string>& content, StateSnapshot& snapshot) {
  StateSnapshot s;
  s.CreatedUTC = timeutil::formatRFC3339UTC(instant);
  s.TargetID = targetID;
  s.StatePath = dir.pathOf(name);
  std::string bytes;
  if (Error e = platform::readRegularFile(dir, name, bytes, kMaxStateBytes)) {
    if (!e.notExist()) return e;
    content.reset();
    snapshot = std::move(s);
    return {};
  }
  s.Existed = true;
  s.SizeBytes = static_cast<std::int64_t>(bytes.size());
  s.SHA256 = platform::sha256Hex(bytes);
  content = std::move(bytes);
  snapshot = std::move(s);
  return {};
}

std::string reportMarkdown(const timeutil::Time& instant, const Manifest& m, const Result& r) {
  std::string out;
  auto line = [&out](std::string_view s) {
    out += s;
    out += '\n';
  };
  auto field = [&line](std::string_view prefix, std::string_view value) {
    line(std::string(prefix) + textutil::lineValue(value));
  };
  line("# KEZ EPF Controlled Execution Report");
  line("");
  field("status: ", r.Status);
  field("created_utc: ", timeutil::formatRFC3339UTC(instant));
  field("execution_id: ", m.ExecutionID);
  field("target_id: ", m.TargetID);
  field("adapter_id: ", m.AdapterID);
  line("");
  line("## Boundary");
  line("");
  for (const char* flag : {"- private_controlled_execution: true", "- public_exposure: false",
                           "- customer_system_access: false", "- live_target_contact: false",
                           "- runtime_mutation: false", "- ai_direct_mutation: false", "- automatic_admission: false"})
    line(flag);
  line("");
  line("## Target");
  line("");
  field("- target_root: ", r.TargetRoot);
  field("- state_path: ", r.StatePath);
  field("- state_sha256: ", r.StateSHA256);
  line("");
  line("## Evidence");
  line("");
  line(std::string("- report: ") + kReport);
  line(std::string("- journal: ") + kJournal);
  line(std::string("- pre_state: ") + kPreState);
  line(std::string("- post_state: ") + kPostState);
  line(std::string("- rollback_pack: ") + kPack);
  line(std::string("- evidence_ledger: ") + kLedger);
  line("- sha256sums: SHA256SUMS.txt");
  return out;
}

Result Execute(Manifest m, std::string_view phrase, std::string_view rootValue, std::string_view outputValue,
               timeutil::Time now) {
  const timeutil::Time instant = (now.isZero() ? timeutil::now() : now).utc();
  const std::string createdUTC = timeutil::formatRFC3339UTC(instant);
  Result r;
  r.Status = kPassed;
  r.CreatedUTC = createdUTC;
  r.ExecutionID = m.ExecutionID;
  r.TargetID = m.TargetID;
  r.AdapterID = m.AdapterID;
  r.ManifestCopy = m;

  r.ApprovalPhraseAccepted = textutil::trimSpace(phrase) == kExecutionPhrase;
  if (!r.ApprovalPhraseAccepted) return ended(std::move(r), "BLOCKED_APPROVAL_PHRASE_INVALID", "approval_phrase_invalid");
  r.Findings = validateManifest(m);
  r.ManifestValid = r.Findings.empty();
  if (!r.ManifestValid) {
    r.Status = "BLOCKED_CONTROLLED_MANIFEST_INVALID";
    return finalize(std::move(r));
  }
  if (m.AdapterID != kSupportedAdapter)
    return ended(std::move(r), "BLOCKED_ADAPTER_UNSUPPORTED", "adapter_unsupported:" + m.AdapterID);

  const char* const unsafe = "BLOCKED_TARGET_ROOT_UNSAFE";
  Roots roots;
  if (Error e = resolveRoots(m.TargetRoot, rootValue, outputValue, instant, roots))
    return ended(std::move(r), unsafe, e.text());
  r.TargetRoot = roots.targetRoot;
  r.OutputDir = roots.outputDir;
  r.StatePath = stateFileOf(roots.targetRoot);
  // The approved root is held first, before anything is reached through its path: every folder
  // the run holds is judged against this handle (see below).
  evidencekit::RootHold approved(roots.approvedRoot);
  if (Error e = approved.hold()) return ended(std::move(r), unsafe, "root_invalid:" + e.text());

  // Refusals before anything is written: the state file is replaced only where it is a plain
  // file (a link there is refused, never followed), and an evidence directory never gets a
  // second rollback pack or loses a manifest that another writer made. The pack test here
  // only spares a run that is refused anyway its directories; the exclusive creation of the
  // pack below decides.
  // Each folder is looked at as the holds below reach it: from the root held, by its names.
  if (statePathUnsafe(approved, roots.targetRoot)) return ended(std::move(r), unsafe, "state_path_not_regular_file");
  // (A folder whose journal records an interrupted execution is judged once it is held, below.)
  if (platform::Dir folder; !approved.openBelow(roots.outputDir, folder)) {
    platform::FileInfo journalThere;
    if (platform::FileInfo fi; folder.stat(evidencekit::kActJournalName, journalThere) && !folder.stat(kPack, fi))
      return ended(std::move(r), unsafe, "output_dir_holds_rollback_pack");
    if (evidencekit::holdsForeignFixedListSums(folder, sealedFiles()))
      return ended(std::move(r), unsafe, "output_dir_holds_foreign_sha256sums");
    if (evidencekit::holdsAnyOf(folder, rollbackEvidence()))
      return ended(std::move(r), unsafe, "output_dir_holds_rollback_evidence");
  }

  // The target is this run's alone from before the state in force is read until the run
  // ends: no other execution or rollback can change the state between the read that the
  // rollback pack records and the write that replaces it. The state file is read and written
  // through the target root held here, by its name, never through a link: not at its name,
  // and not at the target root's path, whatever takes their place meanwhile.
  // Where the target and the evidence lie is judged on the folders held, each once its hold has
  // reached it (links on the way resolved then, once), against the root held: a link inside the
  // root that leads out of it or into a frozen area, there before the run or swapped in before
  // the hold, or the root itself swapped since its hold, refuses the run, and what the hold made
  // goes again.
  const char* const failed = "BLOCKED_CONTROLLED_EXECUTION_ERROR";
  evidencekit::OutputDir target(evidencekit::OutputDir::Manifest::None);
  target.within(approved);
  target.takesAct("execution");
  target.takesAct("rollback");
  if (Error e = holdTarget(roots.targetRoot, target, true))
    return ended(std::move(r), target.misplaced() ? unsafe : failed, e.text());
  // A target named with a step back, or by a spelling other than the root's path and the names
  // below it, is named from here on as the folder reached, below the root's path: the answer, the
  // evidence and the rollback pack name the place the state file is written, for every reader.
  {
    std::string named;
    if (Error e = approved.recordedName(roots.targetRoot, target.dir(), named)) return ended(std::move(r), failed, e.text());
    roots.targetRoot = std::move(named);
    r.TargetRoot = roots.targetRoot;
    r.StatePath = stateFileOf(roots.targetRoot);
  }
  // An earlier execution or rollback on this target was interrupted once it had recorded its act
  // in the target root's journal. One whose evidence was synced whole (killed before that
  // journal, the last, went) is over: the journal goes, the state stays, and this run goes on.
  // Otherwise, whatever folder this run writes its evidence to, it changes nothing while that
  // act may be in effect: an execution's state file in place says to roll back with its pack,
  // and a rollback's says to run that rollback again into its folder. An execution that never
  // changed the state (or whose state a rollback or a later run replaced) is put back, and this
  // run goes on.
  if (const evidencekit::InterruptedAct* act = target.interruptedAct()) {
    if (evidencekit::actEvidence(*act) == evidencekit::ActEvidence::Whole) {
      if (Error e = target.settleInterruptedAct("finished", true))
        return ended(std::move(r), failed, "target_root_lock_failed:" + e.text());
    } else if (act->kind == "rollback") {
      r.EarlierRollback = act->where;
      return ended(std::move(r), unsafe, "earlier_rollback_interrupted");
    } else if (act->recordPlaced) {
      if (!act->where.empty()) r.EarlierPack = platform::join(act->where, kPack);
      return ended(std::move(r), unsafe, "earlier_execution_interrupted");
    } else if (Error e = target.settleInterruptedAct("put back")) {
      return ended(std::move(r), failed, "target_root_lock_failed:" + e.text());
    }
  }
  std::optional<std::string> previous;
  StateSnapshot pre;
  if (Error e = snapshotState(instant, m.TargetID, target.dir(), kStateFileName, previous, pre))
    return ended(std::move(r), failed, "pre_state_snapshot_failed:" + e.text());

  // The evidence directory is this run's alone too, from before its first file until its
  // manifest is in place: another run writing there, or one that cannot be made or held, is
  // refused before the state changes, and what the run made for it goes again.
  evidencekit::OutputDir out;
  out.within(approved);
  out.takesAct("execution");
  if (Error e = out.hold(roots.outputAt, "execution")) {
    if (out.misplaced()) return ended(std::move(r), unsafe, "output_dir_outside_approved_non_frozen_root");
    return ended(std::move(r), failed, "output_dir_create_failed:" + e.text());
  }
  r.OutputDir = out.path();  // (a default folder: the one its hold made)
  if (Error e = approved.recordedName(out.path(), out.dir(), r.OutputDir))
    return ended(std::move(r), failed, "output_dir_create_failed:" + e.text());
  // A rollback's evidence keeps its manifest: an execution never writes among it (judged again
  // on the folder held, under its lock).
  if (evidencekit::holdsAnyOf(out.dir(), rollbackEvidence())) {
    (void)out.takeBack({});
    return ended(std::move(r), unsafe, "output_dir_holds_rollback_evidence");
  }
  // An earlier execution into this folder was interrupted once it had recorded its act (its
  // journal says so): while its state is in force, or the target holds neither its state nor
  // the one before it, this run changes nothing and says to roll back with its pack; where its
  // act is not in effect (it never changed the state, or a rollback put it back), its files go
  // and this run goes on.
  if (const evidencekit::InterruptedAct* act = out.interruptedAct()) {
    switch (judgeEarlier(*act, approved, target, r.StatePath)) {
      case Earlier::Changed:
        r.EarlierPack = platform::join(r.OutputDir, kPack);
        return ended(std::move(r), unsafe, "earlier_execution_interrupted");
      case Earlier::Unknown:
        r.EarlierPack = platform::join(r.OutputDir, kPack);
        return ended(std::move(r), unsafe, "earlier_execution_interrupted_target_unknown");
      case Earlier::NotInEffect:
        if (Error e = out.settleInterruptedAct("put back"))
          return ended(std::move(r), failed, "output_dir_create_failed:" + e.text());
        break;
    }
  }

  // The rollback data goes to disk, durably, before the state changes: a failure here leaves
  // the state file as it was. The pack is created only where the directory holds none, in one
  // step that cannot replace: of two runs into one directory exactly one gets it, and the
  // other is refused before it touches the state file or any evidence, so the pack that holds
  // the state from before both runs is never replaced.
  RollbackPack pack;
  pack.CreatedUTC = createdUTC;
  pack.ExecutionID = m.ExecutionID;
  pack.TargetID = m.TargetID;
  pack.TargetRoot = roots.targetRoot;
  pack.StatePath = r.StatePath;
  if (platform::FileInfo held; !target.dir().info(held)) pack.TargetRootIdentity = targetRootIdentity(held);
  pack.PreviousExisted = previous.has_value();
  if (previous) {
    pack.PreviousContentBase64 = textutil::base64Encode(*previous);
    pack.PreviousSHA256 = pre.SHA256;
  }
  // Every refusal from here on takes back the evidence files this run made, so that the
  // directory is as it was (and goes again when the run made it).
  std::vector<std::string> made;
  const auto refuseAhead = [&](std::string finding, const char* status = "BLOCKED_CONTROLLED_EXECUTION_ERROR") {
    (void)out.takeBack(made);
    return ended(std::move(r), status, std::move(finding));
  };
  // The state this run writes, so that the pack names it and a rollback can tell whether the
  // state file it replaces is still this run's.
  const Value state = policyState(createdUTC, m);
  std::string stateBytes;
  if (Error e = evidencekit::indentedJSONBytes(state, stateBytes)) return refuseAhead("state_write_failed:" + e.text());
  pack.WrittenSHA256 = platform::sha256Hex(stateBytes);
  platform::testPause("controlled-state-change");
  // The pack is written ahead first, and takes its name (below) once the journal names it.
  if (Error e = out.writeAheadJSON(kPack, pack.toJSON()))
    return refuseAhead(std::string("evidence_write_failed:") + kPack + ":" + e.text());
  // The other files are written ahead under names of the run's own, and take their names once
  // the state has changed (or may have): until then whatever is at their names stays as it was.
  if (Error e = out.writeAheadJSON(kPreState, pre.toJSON()))
    return refuseAhead(std::string("evidence_write_failed:") + kPreState + ":" + e.text());
  r.Pack = pack;

  // The files that tell the change are written ahead too, in the form a run that could not
  // finish its evidence leaves them (the post-state snapshot of the state about to be written,
  // the status the blocked one), and every other name the manifest lists must be a file the
  // seal can read: a directory that cannot take the evidence (a folder at one of its names, no
  // room left) refuses the run with the state file as it was. After the change each is
  // written again as it is, and the directory sealed.
  StateSnapshot expected = pre;
  expected.Existed = true;
  expected.SizeBytes = static_cast<std::int64_t>(stateBytes.size());
  expected.SHA256 = platform::sha256Hex(stateBytes);
  {
    Result ahead = r;
    ahead.Status = failed;
    ahead.StateSHA256 = expected.SHA256;
    const std::string report = reportMarkdown(instant, m, ahead);
    struct Ahead {
      std::string failed;  // the finding's head
      std::function<Error()> write;
    };
    const Ahead files[] = {
        {std::string("evidence_write_failed:") + kPostState + ":",
         [&] { return out.writeAheadJSON(kPostState, expected.toJSON()); }},
        {std::string("evidence_write_failed:") + kJournal + ":",
         [&] { return out.writeAheadJSON(kJournal, journal(failed, createdUTC, m, pre, expected)); }},
        {"report_write_failed:", [&] { return out.writeAhead(kReport, report); }},
        {"ledger_write_failed:", [&] { return out.writeAheadJSON(kLedger, ledger(failed, createdUTC, ahead)); }},
    };
    for (const Ahead& f : files)
      if (Error e = f.write()) return refuseAhead(f.failed + e.text());
    if (Error e = sealableAhead(out.dir(), {kReport, kJournal, kPreState, kPostState, kPack, kLedger}))
      return refuseAhead("sha256sums_failed:" + e.text());
    if (Error e = out.sync()) return refuseAhead(std::string("evidence_write_failed:") + e.text());
  }
  // The act in the folder's journal before it, with the pack as its record: a run killed from
  // here until the evidence is sealed leaves the next run what it needs to tell whether the state
  // changed.
  if (Error e = out.journalAct("execution", kPack)) return refuseAhead(std::string("evidence_write_failed:") + e.text());
  // The pack takes its name only where the directory holds none, in one step that cannot
  // replace: the pack that holds the state from before any run into this directory is never
  // replaced.
  if (Error e = out.placeAheadNew(kPack)) {
    if (e.kind() == Error::Kind::Exist) return refuseAhead("output_dir_holds_rollback_pack", unsafe);
    return refuseAhead(std::string("evidence_write_failed:") + kPack + ":" + e.text());
  }
  made.push_back(kPack);
  evidencekit::RoomReserve room;  // the room the evidence takes after the change, set aside before it
  if (Error e = room.take(out, evidencekit::finishingRoom(out, {kPostState, kJournal, kReport, kLedger}, 2)))
    return refuseAhead(std::string("evidence_write_failed:") + e.text());

  // The state file is written ahead in the target root, and the act recorded in the target
  // root's journal too, naming the evidence folder: a run killed from here until the evidence is
  // sealed leaves every later execution on this target what it needs to refuse while its state
  // is in force, whatever folder that one writes to.
  // (In the order the act ends in: the evidence folder's files and journal, then the target
  // root's journal, last.)
  const auto refuseBeforeAct = [&](std::string finding) {
    (void)out.takeBack(made);
    (void)target.takeBack({});
    return ended(std::move(r), failed, std::move(finding));
  };
  if (Error e = target.writeAhead(kStateFileName, stateBytes)) return refuseBeforeAct("state_write_failed:" + e.text());
  if (Error e = target.journalAct("execution", kStateFileName, r.OutputDir))
    return refuseBeforeAct("state_write_failed:" + e.text());
  // A write that fails leaves the state file as it was (it is renamed into place whole); the
  // rollback data stays on the disk beside the evidence written ahead, none of it sealed.
  if (Error e = target.placeAhead()) {
    (void)out.placeAhead();
    return ended(std::move(r), failed, "state_write_failed:" + e.text());
  }
  // The state has changed: whatever happens to the evidence now, the answer says so, and names
  // the evidence files it lacks.
  r.ExecutionPerformed = true;
  r.ControlledMutation = true;
  r.StateSHA256 = expected.SHA256;
  room.giveBack();
  std::vector<std::string> missing = {kPostState, kJournal, kReport, kLedger, evidencekit::kSumsName};
  const auto unfinished = [&](std::string finding) {
    r.MissingEvidence = missing;
    r.Status = failed;
    r.Findings.push_back(std::move(finding));
    return answered(std::move(r), approved, out);
  };
  if (Error e = out.placeAhead(&missing)) {
    missing.push_back(evidencekit::kSumsName);
    return unfinished("evidence_write_failed:" + missing.front() + ":" + e.text());
  }
  if (Error e = target.sync()) return unfinished("state_write_failed:" + e.text());

  std::optional<std::string> written;
  StateSnapshot post;
  if (Error e = snapshotState(instant, m.TargetID, target.dir(), kStateFileName, written, post))
    return unfinished("post_state_snapshot_failed:" + e.text());
  r.StateSHA256 = post.SHA256;

  const std::string report = reportMarkdown(instant, m, r);
  for (const auto& [name, value] : {std::pair<const char*, Value>{kPostState, post.toJSON()},
                                    {kJournal, journal(kPassed, createdUTC, m, pre, post)}}) {
    if (Error e = writeJSONFile(out, name, value, false))
      return unfinished(std::string("evidence_write_failed:") + name + ":" + e.text());
    missing.erase(missing.begin());
  }
  if (Error e = out.write(kReport, report)) return unfinished("report_write_failed:" + e.text());
  missing.erase(missing.begin());
  if (Error e = writeJSONFile(out, kLedger, ledger(kPassed, createdUTC, r), false))
    return unfinished("ledger_write_failed:" + e.text());
  missing.erase(missing.begin());

  std::vector<EvidenceFile> files;
  std::string sumsHash;
  // The manifest says the act whole: once it is on the disk, the evidence folder's journal goes,
  // and the target root's last.
  const auto sums = [&] { return evidencekit::writeFixedListSums(out.dir(), sealedFiles(), files, sumsHash); };
  if (Error e = out.sealAct(sums, {&target})) return unfinished("sha256sums_failed:" + e.text());
  r.EvidenceFiles = std::move(files);
  r.SHA256SumsHash = std::move(sumsHash);
  std::string ledgerHash;
  if (!platform::sha256File(out.dir(), kLedger, ledgerHash)) r.EvidenceLedgerHash = std::move(ledgerHash);
  return answered(std::move(r), approved, out);
}

}  // namespace epfcontrolledexecution

// The controlled rollback: writes a rollback pack's previous content back over the policy
// state file (or removes the file when none existed before) and leaves rollback evidence.
// Every test of the pack is made before the state file is touched.
#include <functional>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"
#include "internal/epfcontrolledexecution/internal.h"
#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace epfcontrolledexecution {

namespace {

using jsonx::Error;

const char* const kRolledBack = "PASS_CONTROLLED_ROLLBACK_PERFORMED";
const char* const kRollbackResult = "ROLLBACK_RESULT.json";
const char* const kRollbackReport = "ROLLBACK_REPORT.md";

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

Result ended(Result r, const char* status, std::string finding) {
  r.Status = status;
  r.Findings.push_back(std::move(finding));
  return finalize(std::move(r));
}

}  // namespace

Error readRollbackPack(const std::string& text, RollbackPack& out) {
  RollbackPack p;
  jsonx::RecordReader reader("RollbackPack");
  reader.field("schema", &p.Schema)
      .field("created_utc", &p.CreatedUTC)
      .field("execution_id", &p.ExecutionID)
      .field("target_id", &p.TargetID)
      .field("target_root", &p.TargetRoot)
      .field("state_path", &p.StatePath)
      .field("previous_existed", &p.PreviousExisted)
      .field("previous_content_base64", &p.PreviousContentBase64)
      .field("previous_sha256", &p.PreviousSHA256)
      .field("written_sha256", &p.WrittenSHA256)
      .field("restore_action", &p.RestoreAction)
      .field("target_root_identity", &p.TargetRootIdentity);
  // Fields the file leaves out stay empty rather than taking a fresh pack's defaults.
  p.Schema.clear();
  p.RestoreAction.clear();
  if (Error e = reader.readText(text)) return e;
  out = std::move(p);
  return {};
}

namespace {
// The absolute form of a path the pack names (relative ones against the working directory): a
// step back kept as it is, for the walk to read as the system reads it, except where the system
// takes steps back by their text (Windows).
Error packedPath(std::string_view path, std::string& out) {
  if (!evidencekit::hasStepBack(path) || platform::separator() == '\\') return platform::absPath(path, out);
  if (platform::isAbs(path)) {
    out = std::string(path);
    return {};
  }
  std::string cwd;
  if (Error e = platform::absPath(".", cwd)) return e;
  out = cwd + platform::separator() + std::string(path);
  return {};
}

// The folder a path names, by its text: the path up to its last separator (a step back kept).
std::string folderOf(const std::string& path) {
  if (!evidencekit::hasStepBack(path)) return platform::dirName(path);
  std::size_t cut = path.size();
  while (cut > 0 && !platform::isSeparator(path[cut - 1])) cut--;
  while (cut > 1 && platform::isSeparator(path[cut - 1])) cut--;
  return path.substr(0, cut);
}

// Whether the pack's state path is its own target root's policy state file.
bool namesPolicyStateFile(const RollbackPack& pack, const std::string& statePath) {
  if (blank(pack.TargetRoot)) return false;
  std::string targetRoot;
  if (packedPath(pack.TargetRoot, targetRoot)) return false;
  // (With a step back, by the text: each is read once, as the system reads it, by the walk.)
  if (evidencekit::hasStepBack(statePath) || evidencekit::hasStepBack(targetRoot))
    return platform::baseName(statePath) == kStateFileName &&
           folderOf(statePath) == folderOf(targetRoot + platform::separator() + kStateFileName);
  return platform::join(targetRoot, kStateFileName) == statePath;
}

// Writes bytes as the state file into the target root held as target; durable once it returns.
// changed tells whether the state file changed (a failed sync after the write leaves it changed).
Error restoreState(evidencekit::OutputDir& target, std::string_view bytes, bool& changed) {
  changed = false;
  if (Error e = target.write(kStateFileName, bytes)) return e;
  changed = true;
  return target.sync();
}

// Removes the state file from the target root held as target (none there is no error), and the
// leftovers of its writes with it; durable once it returns. changed as for restoreState.
Error removeState(evidencekit::OutputDir& target, bool& changed) {
  changed = false;
  if (Error e = target.claim(kStateFileName)) return e;
  if (Error e = target.dir().remove(kStateFileName); e && !e.notExist()) return e;
  changed = true;
  return target.sync();
}

// The rollback's own evidence files, in their writing order (SHA256SUMS.txt seals them).
const std::vector<std::string> kRollbackEvidence = {kRollbackResult, kRollbackReport};

// Writes the rollback evidence into the folder held as out (r.OutputDir names it), and seals it;
// the error's text names the step that failed, and missing is left holding the files from that
// step on (SHA256SUMS.txt last).
Error writeEvidence(const timeutil::Time& instant, Result& r, evidencekit::OutputDir& out,
                    evidencekit::OutputDir& target, std::vector<std::string>& missing) {
  missing = kRollbackEvidence;
  missing.push_back(evidencekit::kSumsName);
  if (Error e = writeJSONFile(out, kRollbackResult, finalize(r).toJSON(), false))
    return Error::make(std::string(kRollbackResult) + ":" + e.text());
  missing.erase(missing.begin());
  if (Error e = out.write(kRollbackReport, rollbackReportMarkdown(instant, r)))
    return Error::make(std::string(kRollbackReport) + ":" + e.text());
  missing.erase(missing.begin());
  std::vector<EvidenceFile> files;
  std::string sumsHash;
  // The manifest says the act whole: once it is on the disk, the evidence folder's journal goes,
  // and the target root's last.
  if (Error e = out.sealAct([&] { return evidencekit::writeFixedListSums(out.dir(), sealedFiles(), files, sumsHash); },
                            {&target}))
    return Error::make("SHA256SUMS.txt:" + e.text());
  missing.clear();
  r.EvidenceFiles = std::move(files);
  r.SHA256SumsHash = std::move(sumsHash);
  return {};
}

// The warning of a rollback whose state file in place (its digest, "" when there is none) is
// not the one the pack's execution wrote; "" when it is. It says what is in place: none (and
// what the rollback then does), or another that a later run wrote.
std::string replacedStateWarning(const RollbackPack& pack, const std::string& current) {
  if (textutil::toLowerASCII(textutil::trimSpace(pack.WrittenSHA256)) == current) return "";
  if (current.empty())
    return pack.PreviousExisted ? "no state file in place: nothing was removed, and this rollback wrote the pack's state"
                                : "no state file in place: nothing was removed or restored";
  return "rollback_replaced_state_not_left_by_its_execution: the state file in place (sha256 " + current +
         ") is not the one execution " +
         textutil::lineValue(pack.ExecutionID) + " wrote (sha256 " + textutil::lineValue(pack.WrittenSHA256) +
         "): a later execution or rollback changed it since, and this rollback put the pack's state in its "
         "place. Roll back the newest execution first.";
}

// The finding of a pack that is not the one its execution recorded for it; "" for one that is, or
// one in a folder that holds no record of it. The folder is the one the pack lies in (a pack given
// through a link: the folder of the file the link leads to, never the one beside the link), and
// text the bytes the rollback uses. Its record there is the digest the act's journal gives the
// pack (an execution killed before its evidence was sealed), else the folder's manifest: a pack
// changed since, or one the manifest does not list, is another pack.
std::string packNotRecorded(std::string_view packPath, const std::string& text) {
  std::string lies(packPath), real, folder;
  if (!platform::realPath(packPath, real) && !platform::realPath(platform::dirName(packPath), folder) &&
      platform::dirName(real) != folder)
    lies = real;
  const std::string digest = platform::sha256Hex(text);
  platform::Dir top;
  if (!top.open(platform::dirName(lies))) {
    std::string recorded;
    bool found = false;
    if (Error e = evidencekit::journalDigestOf(top, platform::baseName(lies), recorded, found))
      return "rollback_pack_record_unreadable: " + textutil::lineValue(e.text());
    if (found && recorded != digest)
      return "rollback_pack_not_the_one_recorded: " + textutil::lineValue(packPath) + " (sha256 " + digest +
             ") is not the pack its execution recorded in " +
             textutil::lineValue(top.pathOf(evidencekit::kActJournalName)) + " (sha256 " + recorded + ")";
    if (found) return "";
  }
  const evidencekit::SingleFileSums sums = evidencekit::singleFileSumsCheck(lies, digest);
  if (sums != evidencekit::SingleFileSums::Mismatch && sums != evidencekit::SingleFileSums::EntryMissing &&
      sums != evidencekit::SingleFileSums::Malformed)
    return "";
  return "rollback_pack_not_in_its_manifest: " + textutil::lineValue(packPath) + " does not match " +
         textutil::lineValue(platform::join(platform::dirName(lies), evidencekit::kSumsName));
}

// The answer of a rollback that changed the state (answeredAfterAct): where the root's path or
// the output's no longer leads to the folder the run held, the state put back is there, and so is
// its evidence where that lies in the root. An output outside the root that its path still leads
// to stays named.
Result answered(Result r, evidencekit::RootHold& approved, const evidencekit::OutputDir& out) {
  return answeredAfterAct(
      std::move(r), approved, out,
      "the state it put back, and its evidence where that lies in the root, are in that folder, wherever it is now");
}

// The evidence files of an execution (sealedFiles() without the rollback's two).
std::vector<std::string> executionEvidence() {
  std::vector<std::string> names;
  for (const std::string& n : sealedFiles())
    if (n != kRollbackResult && n != kRollbackReport) names.push_back(n);
  return names;
}

// The warning of a rollback that took over an earlier one's interrupted act in its folder (its
// record, the result it wrote ahead, says which pack it acted from).
std::string earlierRollbackWarning(const evidencekit::InterruptedAct& act) {
  std::string which;
  jsonx::Value record;
  if (act.recordFound && !jsonx::parse(act.recordBytes, record) && record.isObject()) {
    const std::string id = record.getString("execution_id"), state = record.getString("state_path");
    if (!id.empty() || !state.empty())
      which = " (execution " + textutil::lineValue(id) + ", state file " + textutil::lineValue(state) + ")";
  }
  return "earlier_rollback_interrupted: an earlier rollback into " + textutil::lineValue(act.folder) +
         " was interrupted before its evidence was sealed" + which +
         "; this rollback acted again, and its evidence takes the place of what that one left";
}
}  // namespace

std::string rollbackReportMarkdown(const timeutil::Time& instant, const Result& r) {
  std::string out = "# KEZ EPF Controlled Rollback Report\n\n";
  out += "status: " + textutil::lineValue(r.Status) + "\n";
  out += "created_utc: " + timeutil::formatRFC3339UTC(instant) + "\n";
  out += "execution_id: " + textutil::lineValue(r.ExecutionID) + "\n";
  out += "target_id: " + textutil::lineValue(r.TargetID) + "\n";
  out += "state_path: " + textutil::lineValue(r.StatePath) + "\n";
  for (const std::string& w : r.Warnings) out += "warning: " + textutil::lineValue(w) + "\n";
  out += "\nRollback was performed from a frozen rollback pack inside the approved private root.\n";
  return out;
}

Result Rollback(std::string_view packPath, std::string_view phrase, std::string_view rootValue,
                std::string_view outputValue, timeutil::Time now, const PackJudge& judge) {
  const timeutil::Time instant = (now.isZero() ? timeutil::now() : now).utc();
  Result r;
  r.Status = kRolledBack;
  r.CreatedUTC = timeutil::formatRFC3339UTC(instant);

  r.ApprovalPhraseAccepted = textutil::trimSpace(phrase) == kRollbackPhrase;
  if (!r.ApprovalPhraseAccepted)
    return ended(std::move(r), "BLOCKED_APPROVAL_PHRASE_INVALID", "rollback_approval_phrase_invalid");

  const char* const invalid = "BLOCKED_ROLLBACK_PACK_INVALID";
  std::string text;
  if (Error e = platform::readRegularFile(packPath, text, jsonx::kMaxDocumentBytes))
    return ended(std::move(r), invalid, "rollback_pack_load_failed:" + e.text());
  RollbackPack pack;
  if (Error e = readRollbackPack(text, pack)) return ended(std::move(r), invalid, "rollback_pack_parse_failed:" + e.text());
  if (pack.Schema != kPackSchema || blank(pack.StatePath))
    return ended(std::move(r), invalid, "rollback_pack_schema_or_state_path_invalid");
  if (judge)
    if (std::string finding = judge(pack); !finding.empty()) return ended(std::move(r), invalid, std::move(finding));
  // The pack as read is the one its execution recorded, where the folder it lies in holds that
  // record (its journal, or its manifest): another pack (changed since, or never listed there)
  // is refused before anything is touched.
  if (std::string f = packNotRecorded(packPath, text); !f.empty()) return ended(std::move(r), invalid, std::move(f));

  const char* const unsafe = "BLOCKED_TARGET_ROOT_UNSAFE";
  std::string root;
  if (Error e = evidencekit::approvedRoot(rootValue, root)) return ended(std::move(r), unsafe, e.text());
  // The approved root is held first, before anything is reached through its path: where the
  // target lies is judged against this handle.
  evidencekit::RootHold approved(root);
  if (Error e = approved.hold()) return ended(std::move(r), unsafe, "root_invalid:" + e.text());
  std::string statePath;
  if (Error e = platform::refuseOtherNames("open", pack.StatePath))
    return ended(std::move(r), unsafe, "rollback_state_path_invalid:" + e.text());
  if (Error e = packedPath(pack.StatePath, statePath))
    return ended(std::move(r), unsafe, "rollback_state_path_invalid:" + e.text());
  // Inside the root by the path as written, or where the walk from the root held reaches its
  // folder by another spelling; with links resolved, on the target root held. (A step back is
  // read by the walk, as the system reads it: where it leads is judged there.)
  const char* const outside = "rollback_state_path_outside_approved_root";
  const char* const frozen = "rollback_state_path_in_frozen_release_area";
  if (const evidencekit::Place place = evidencekit::placeJudged(
          approved, evidencekit::mayLieInside(root, statePath) ? statePath : folderOf(statePath));
      place != evidencekit::Place::Inside)
    return ended(std::move(r), unsafe, place == evidencekit::Place::Frozen ? frozen : outside);
  // A pack restores the policy state file of its own target root, nothing else under the root.
  if (!namesPolicyStateFile(pack, statePath))
    return ended(std::move(r), unsafe, "rollback_state_path_not_policy_state_file");
  if (statePathUnsafe(approved, folderOf(statePath)))
    return ended(std::move(r), unsafe, "state_path_not_regular_file");

  std::string previous;
  if (pack.PreviousExisted) {
    if (!textutil::base64Decode(pack.PreviousContentBase64, previous))
      return ended(std::move(r), invalid, "rollback_previous_content_invalid:previous_content_base64 is not standard base64");
    if (pack.PreviousSHA256.empty())
      return ended(std::move(r), invalid, "rollback_previous_content_invalid:previous_sha256 is missing");
    if (textutil::toLowerASCII(pack.PreviousSHA256) != platform::sha256Hex(previous))
      return ended(std::move(r), invalid,
                   "rollback_previous_content_invalid:previous_sha256 does not match the previous content");
  }

  const evidencekit::FolderPath at =
      !blank(outputValue)
          ? evidencekit::FolderPath(std::string(outputValue))
          : evidencekit::defaultFolder(root, kRollbackDirPrefix, instant, true);
  // A folder below the root is looked at as its hold below reaches it: from the root held.
  platform::Dir folder;
  if (!approved.openReached(at.path(), folder) && evidencekit::holdsForeignFixedListSums(folder, sealedFiles())) {
    r.OutputDir = at.path();
    return ended(std::move(r), unsafe, "output_dir_holds_foreign_sha256sums");
  }

  // The target is this run's alone until the run ends (an execution or another rollback is
  // refused meanwhile). A target root that is gone holds no state file: nothing to remove,
  // and nowhere to restore one.
  // Where the target root lies is judged on the folder held, once its hold has reached it: a
  // link on the way that leads out of the root, or into a frozen area, refuses the rollback.
  const char* const failed = "BLOCKED_CONTROLLED_EXECUTION_ERROR";
  evidencekit::OutputDir target(evidencekit::OutputDir::Manifest::None);
  target.within(approved);
  // An execution interrupted after it recorded its act in the target root: the rollback is what
  // settles it, once the state is put back. A rollback interrupted so is judged once the evidence
  // folder is held (below).
  target.takesAct("execution");
  target.takesAct("rollback");
  if (Error e = holdTarget(folderOf(statePath), target, false)) {
    if (target.misplaced())
      return ended(std::move(r), unsafe, target.failure() == evidencekit::OutputDir::Failure::Frozen ? frozen : outside);
    if (!e.notExist()) return ended(std::move(r), failed, e.text());
    // No target root to hold, so nothing there to change: where it would lie is told by the
    // deepest folder of it there, reached from the root held by its names, so that one that
    // leads out of the root is refused as one that is there would be. A root that is gone is
    // said to be.
    const platform::Dir* held = nullptr;
    if (Error gone = approved.dir(held); gone && gone.notExist())
      return ended(std::move(r), unsafe, "root_invalid:the approved root is missing: " + root);
    evidencekit::Place place = evidencekit::Place::Outside;
    if (approved.placeOf(statePath, place) || place != evidencekit::Place::Inside)
      return ended(std::move(r), unsafe, place == evidencekit::Place::Frozen ? frozen : outside);
    if (pack.PreviousExisted)
      return ended(std::move(r), failed, "rollback_restore_failed:target root is missing: " + folderOf(statePath));
  }
  // The pack acts only on the folder its execution held: where its path leads to another now (the
  // target root, or the approved root, moved or renamed since, and another folder at its name),
  // nothing is changed. (A pack from before the identity was recorded names none.)
  if (target.isOpen() && !blank(pack.TargetRootIdentity)) {
    platform::FileInfo held;
    if (Error e = target.dir().info(held)) return ended(std::move(r), failed, "target_root_lock_failed:" + e.text());
    if (targetRootIdentity(held) != textutil::trimSpace(pack.TargetRootIdentity))
      return ended(std::move(r), unsafe,
                   "rollback_target_root_moved: " + textutil::lineValue(folderOf(statePath)) +
                       " is not the folder execution " + textutil::lineValue(pack.ExecutionID) +
                       " held (target_root_identity " + textutil::lineValue(pack.TargetRootIdentity) +
                       "); nothing was changed: put that folder back at its name, or roll back from its pack there");
  }
  // The state file this rollback replaces is read through the held target root: one that is not
  // the one the pack's execution wrote (a later execution's, or one already rolled back) is
  // still replaced, and the answer says so.
  std::string stateWarning;
  if (!blank(pack.WrittenSHA256)) {
    std::optional<std::string> current;
    StateSnapshot inPlace;
    if (!target.isOpen() || !snapshotState(instant, pack.TargetID, target.dir(), kStateFileName, current, inPlace))
      stateWarning = replacedStateWarning(pack, inPlace.SHA256);
  }
  // The evidence directory is made and held from before the state changes until its manifest
  // is in place: one that cannot be made or held (a path no make reaches, a file in its place,
  // a link where this program names it, another run's hold), so could take no evidence,
  // refuses the rollback before it changes anything, and what it made goes again.
  // An output the walk from the root held does not bring inside is reached by its path, and only
  // outside the root: one that comes into the root so, below it (through the root's name swapped
  // for a link into it), is refused, nothing changed.
  evidencekit::OutputDir out;
  out.reachedFrom(approved);
  out.takesAct("rollback");
  if (Error e = out.hold(at, "rollback"))
    return ended(std::move(r), out.misplaced() ? unsafe : failed, "rollback_evidence_write_failed:" + e.text());
  // An output in the root named by another spelling than the root's path and the names below it
  // (a step back, the working folder as "/proc/self/cwd/...") is named from here on by those: the
  // answer, the evidence and the target root's journal name the folder for every reader. One
  // outside the root keeps the name it was given.
  std::string outputDir = out.path();
  if (std::string named; !approved.recordedName(out.path(), out.dir(), named)) outputDir = std::move(named);
  // What the target root's journal records of an interrupted act: one whose evidence was synced
  // whole (killed before that journal, the last, went) is over, and its journal goes. A rollback's
  // act is taken over only by a rollback into its own folder (below); any other rollback refuses,
  // changing nothing, and names that folder.
  if (const evidencekit::InterruptedAct* act = target.isOpen() ? target.interruptedAct() : nullptr) {
    if (evidencekit::actEvidence(*act) == evidencekit::ActEvidence::Whole) {
      if (Error e = target.settleInterruptedAct("finished", true)) {
        (void)out.takeBack({});
        return ended(std::move(r), failed, e.text());
      }
    } else if (act->kind == "rollback" && evidencekit::actEvidence(*act, &out) != evidencekit::ActEvidence::Here) {
      (void)out.takeBack({});
      r.OutputDir = outputDir;
      r.EarlierRollback = act->where;
      return ended(std::move(r), unsafe, "earlier_rollback_interrupted");
    }
  }
  // An earlier rollback into this folder, interrupted once it had recorded its act: this one
  // acts again (a rollback written twice writes the same state), so the files that one left go,
  // and the answer says so. Only on that rollback's own target, whose journal names this folder
  // (by identity): one on another target keeps its journal here for its own rollback to take
  // over, and this one is refused as one into a folder holding another rollback's evidence.
  const evidencekit::InterruptedAct* onTarget = target.isOpen() ? target.interruptedAct() : nullptr;
  const bool sameTarget = !target.isOpen() || (onTarget && onTarget->kind == "rollback" &&
                                                evidencekit::actEvidence(*onTarget, &out) == evidencekit::ActEvidence::Here);
  bool tookOver = false;
  if (out.interruptedAct() && !sameTarget) {
    (void)out.takeBack({});
    r.OutputDir = at.path();
    return ended(std::move(r), unsafe, "output_dir_holds_rollback_evidence");
  }
  if (const evidencekit::InterruptedAct* act = out.interruptedAct()) {
    const std::string warning = earlierRollbackWarning(*act);
    if (Error e = out.settleInterruptedAct("taken over"))
      return ended(std::move(r), failed, "rollback_evidence_write_failed:" + e.text());
    r.Warnings.push_back(warning);
    tookOver = true;
  }
  // A folder that holds an earlier rollback's evidence keeps it: that record of a state before
  // its act is never replaced by a later one's. Nor does a rollback write among another verb's
  // evidence (an execution's, or any folder another writer sealed): its manifest would no longer
  // be that writer's. Judged on the folder held, under its lock.
  const char* refusal = nullptr;
  if (!tookOver && evidencekit::holdsAnyOf(out.dir(), kRollbackEvidence))
    refusal = "output_dir_holds_rollback_evidence";
  else if (evidencekit::holdsAnyOf(out.dir(), executionEvidence()))
    refusal = "output_dir_holds_execution_evidence";
  else if (!tookOver && evidencekit::holdsAnyOf(out.dir(), {evidencekit::kSumsName}))
    refusal = "output_dir_holds_foreign_sha256sums";
  if (refusal) {
    (void)out.takeBack({});
    r.OutputDir = at.path();
    return ended(std::move(r), unsafe, refusal);
  }
  // The evidence is written ahead, before the state changes: the rollback's two files, in the
  // form a rollback that could not finish its evidence leaves them (its status the blocked one),
  // on the disk, and every other name the manifest lists a file the seal can read. A folder
  // that cannot take them (a folder at one of their names, no room left) refuses the rollback
  // with the state as it was, and the files this run made go again.
  Result done = r;
  done.ExecutionID = pack.ExecutionID;
  done.TargetID = pack.TargetID;
  done.TargetRoot = pack.TargetRoot;
  done.StatePath = statePath;
  done.Pack = pack;
  done.RollbackPerformed = true;
  done.ControlledMutation = true;
  done.OutputDir = outputDir;
  if (!stateWarning.empty()) done.Warnings.push_back(stateWarning);
  // A take-back ends the act in the order it was recorded in: the evidence folder's files and
  // journal, then the target root's journal.
  bool targetJournaled = false;
  const auto refuseAhead = [&](std::string finding) {
    (void)out.takeBack({});
    if (targetJournaled) (void)target.takeBack({});
    return ended(std::move(r), failed, std::move(finding));
  };
  if (Error e = sealableAhead(out.dir(), kRollbackEvidence))
    return refuseAhead("rollback_evidence_write_failed:SHA256SUMS.txt:" + e.text());
  {
    Result ahead = done;
    ahead.Status = failed;
    ahead.Findings.push_back("rollback_evidence_unfinished");
    ahead.MissingEvidence = kRollbackEvidence;
    ahead.MissingEvidence.push_back(evidencekit::kSumsName);
    // Under names of the run's own until the state has changed: an earlier run's evidence at
    // their names stays as it was until then.
    if (Error e = out.writeAheadJSON(kRollbackResult, finalize(ahead).toJSON()))
      return refuseAhead(std::string("rollback_evidence_write_failed:") + kRollbackResult + ":" + e.text());
    if (Error e = out.writeAhead(kRollbackReport, rollbackReportMarkdown(instant, ahead)))
      return refuseAhead(std::string("rollback_evidence_write_failed:") + kRollbackReport + ":" + e.text());
    if (Error e = out.sync()) return refuseAhead("rollback_evidence_write_failed:" + e.text());
  }
  // The act in the target root's journal first, naming the evidence folder (in the place of what
  // an interrupted execution or rollback left there, which this one settles): a run killed from
  // here until the evidence is on the disk leaves every later execution or rollback on this target
  // what it needs to refuse, whatever folder that one writes to, until this rollback is run again
  // into its folder. The target root's journal is the first to record the act and the last to
  // let it go.
  if (target.isOpen()) {
    if (Error e = target.journalAct("rollback", {}, outputDir))
      return refuseAhead("rollback_evidence_write_failed:" + e.text());
    targetJournaled = true;
  }
  // Then in the folder's journal, with the result written ahead as its record.
  if (Error e = out.journalAct("rollback", kRollbackResult))
    return refuseAhead("rollback_evidence_write_failed:" + e.text());
  evidencekit::RoomReserve room;  // the room the evidence takes after the change, set aside before it
  if (Error e = room.take(out, evidencekit::finishingRoom(out, {kRollbackResult, kRollbackReport}, 2)))
    return refuseAhead("rollback_evidence_write_failed:" + e.text());

  // The state file is written or removed through the held target root, by its name, never
  // through a link (a target root that is missing holds nothing to remove); either way the
  // leftovers of a killed run's write of it go too, and the change is on the disk before the
  // evidence says so.
  platform::testPause("controlled-state-change");
  bool changed = false;
  Error act;
  const char* actFailed = "rollback_restore_failed:";
  if (pack.PreviousExisted) {
    act = restoreState(target, previous, changed);
  } else if (target.isOpen()) {
    act = removeState(target, changed);
    actFailed = "rollback_remove_failed:";
  }
  if (act && !changed) return refuseAhead(actFailed + act.text());
  // The state the interrupted execution wrote (or the rollback this one takes over meant to put
  // back) is no longer in force: this run's journal in the target root took the place of its, and
  // the answer says so.
  if (!act && target.isOpen())
    if (const evidencekit::InterruptedAct* earlier = target.interruptedAct())
      (void)target.settleInterruptedAct(earlier->kind == "rollback" ? "taken over" : "rolled back");
  r = std::move(done);
  // The state has changed: the files written ahead take their names.
  std::vector<std::string> unplaced;
  const Error placed = out.placeAhead(&unplaced);
  if (act) {
    // The state changed but could not be made durable: the evidence is left as written ahead.
    r.Status = failed;
    r.Findings.push_back(actFailed + act.text());
    r.MissingEvidence = kRollbackEvidence;
    r.MissingEvidence.push_back(evidencekit::kSumsName);
    return answered(std::move(r), approved, out);
  }
  if (placed) {
    r.Status = failed;
    r.Findings.push_back("rollback_evidence_write_failed:" + placed.text());
    r.MissingEvidence = std::move(unplaced);
    r.MissingEvidence.push_back(evidencekit::kSumsName);
    return answered(std::move(r), approved, out);
  }

  // The state is restored whatever happens to the evidence; a failure to finish it is still
  // reported, with the files it lacks, so that the answer never claims evidence that is not
  // there and always says that the rollback took effect.
  room.giveBack();
  std::vector<std::string> missing;
  if (Error e = writeEvidence(instant, r, out, target, missing)) {
    r.Status = failed;
    r.Findings.push_back("rollback_evidence_write_failed:" + e.text());
    r.MissingEvidence = std::move(missing);
  }
  return answered(std::move(r), approved, out);
}

}  // namespace epfcontrolledexecution

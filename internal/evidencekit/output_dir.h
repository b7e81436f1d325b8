// The output folder of a run: every writer of an evidence directory, bundle or package output
// holds its folder through one of these for the whole run.
//
// Holding it means four things:
//  - one run at a time: the folder's lock file (kOutputLockName, an operating-system lock that
//    ends with its process, removed before it is let go) is taken when the folder is opened; a
//    second run meanwhile is refused with "output directory is in use by another <what>:
//    <path>" (a folder the run writes besides its output: "folder is in use by ..."). Within
//    one process the folder may be opened again: the opens share the lock.
//  - no half file: every file is written whole under a temporary name and renamed into place,
//    through the folder held open (no link followed, even one swapped in mid-run).
//  - its own clean-up: before a file is written, the temporary files that a killed run left
//    for that very name (".<name>.tmp-<n>-<n>-<n>", regular files) are removed; a user's entry
//    with another base, or of another kind, stays.
//  - durability: the folders written into are synced before the manifest is renamed in and
//    again after it (seal), so that a run that ends well survives a power cut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/evidencekit/held_walk.h"
#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/value.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/timeutil/timeutil.h"

namespace evidencekit {

// The lock file of an output folder, in the temporary name form that no manifest lists.
inline constexpr const char* kOutputLockName = ".output-lock.tmp-0-0-0";

// Where a run's folder is, split where the operator's naming ends. base is a path the operator
// named (--output, --root, --install-root and the like): it is taken as named, a link on the
// way included. below ("/"-separated, empty when the operator named the folder itself) is what
// the program names under it (a default "deploy-logs/<prefix><stamp>", an install root's
// "state"): each of its folders is made and opened through the one held above it, and a link
// there is refused ("<path> is a link; links are not followed (...)"). A base lent by the run
// that holds it (see LentFolder) is not reached by its path at all.
// The names a run's default folder may take in its second: "<head>000Z" first ("<head>Z" for a
// writer whose default names the second alone: plain), then the thousandths counted up,
// "<head>001Z" to "<head>999Z".
struct SecondNames {
  std::string head;  // "<prefix><YYYYMMDDThhmmss>"
  bool plain = false;
  int first = 0;     // the one tried first: the first no folder had when the name was picked
  std::string made;  // the name the run's hold made, once it made one
  std::string name(int n) const;
};

struct FolderPath {
  std::string base;
  std::string below;
  // A run's default folder (defaultFolder): below's last name is one of these, and a hold
  // makes it new, never one that is there (see OutputDir::hold). Shared by the copies of the
  // path, so that a later hold of the same run goes to the folder made; null for a folder named
  // otherwise.
  std::shared_ptr<SecondNames> fresh;

  FolderPath() = default;
  // The operator's own folder.
  FolderPath(std::string path) : base(std::move(path)) {}        // NOLINT: a path is a folder path
  FolderPath(std::string_view path) : base(path) {}               // NOLINT
  FolderPath(const char* path) : base(path) {}                    // NOLINT
  FolderPath(std::string b, std::string rel) : base(std::move(b)), below(std::move(rel)) {}
  // base joined with below (pathBelow), with the platform's separator (a drive-relative base made
  // absolute).
  std::string path() const;
};

// The path of rel (the program's names, "/"-separated) below a folder named by folder, as the
// platform joins names. A folder path with a step back ("..") is kept as named where the system
// reads a step back where it leads (after a link, one step up from where the link leads; not on
// Windows, which reads it by its text): cleaned by its text, it would name another place than
// the folder held.
std::string pathBelow(std::string_view folder, std::string_view rel);

// A default evidence folder: name below the root's "deploy-logs", both the program's names.
FolderPath deployLogsFolder(std::string root, std::string_view name);

// A run's default evidence folder: "deploy-logs/<prefix><YYYYMMDDThhmmss>000Z" below the root
// ("...<hhmmss>Z" with plain, for a writer whose default names the second alone; in folder, for
// a writer whose defaults lie elsewhere below the root), from the time at. The folder is the run's own: its hold makes it new (an exclusive make, never one that is
// there), and where a folder has the name (another run of the same second, an operator's own
// folder), the hold takes the next name of that second with the thousandths counted up
// ("...001Z") that no folder has, so that no two runs write into one default folder. The path
// names the first such name no folder has when it is picked; OutputDir::path() names the folder
// the hold made. An entry at the name that is no folder (a file, a link) refuses the run, as a
// hold of it would.
FolderPath defaultFolder(std::string root, std::string_view prefix, const timeutil::Time& at, bool plain = false,
                         std::string_view folder = "deploy-logs");

// Whether the folder held as dir has an entry at any of names: an earlier run's record of a state
// before its act, which a later run into the same folder refuses to replace.
bool holdsAnyOf(const platform::Dir& dir, const std::vector<std::string>& names);

// A folder its caller holds open, lent for this object's life under the path the caller names
// it by: meanwhile every folder of this process whose FolderPath has that very text as its base,
// or a base below it, is made, opened, held and checked through the folder held (base then
// names it only, in messages and records), never through the path; the lent folder itself is
// taken as it is, nothing made on the way to it. For a run that hands a folder it holds to stages that name what they
// write from a root path (their own folders, those of the stages they run in turn, the folders
// they write beside them): a link swapped in at the path meanwhile leads none of it elsewhere.
// The caller keeps dir open until this is gone; a later lend of the same path stands in for an
// earlier one until it ends.
class LentFolder {
 public:
  LentFolder(const platform::Dir& dir, std::string path);
  ~LentFolder();
  LentFolder(const LentFolder&) = delete;
  LentFolder& operator=(const LentFolder&) = delete;

 private:
  std::string path_;
  const platform::Dir* dir_;
};

// For the readers of a path (held_reads.h): the folder lent under a base that path lies at or
// below, told from the two cleaned (path is the base, or the base and a separator begin it),
// with rel set to the "/"-separated rest below the base ("" for the base itself); the latest lend
// of the longest such base answers. nullptr while none is lent so.
const platform::Dir* lentFolderOf(std::string_view path, std::string& rel);

// A name that a placing could not put back: its file is the run's own, or missing, and the copy
// moved aside (kept, a path; "" when none was there) stays, named by the folder's journal.
struct NotPutBack {
  std::string rel;
  bool missing = false;
  std::string kept;
};

// What names a placing could not put back, told apart: those whose file is the run's (changed),
// those left without a file (missing), and the paths of the copies kept; text says it in one
// phrase: "changed: <names>; missing: <names>; copies kept: <paths>" (a part without names left
// out).
struct PartlyChanged {
  std::vector<std::string> changed, missing, kept;
  std::string text;
};
PartlyChanged partlyChanged(const std::vector<NotPutBack>& left);

class OutputDir {
 public:
  // Whether the run seals the folder with a manifest at its top (SHA256SUMS.txt), as evidence
  // folders are sealed: such a folder where another spelling holds the manifest's name, or
  // where a name cannot be listed in it, is refused by open and hold before anything is
  // written there (checkSumsSpelling, checkSumsListable; the seal asks the first again).
  // A folder that no manifest seals (a documents folder, an install root, a folder of records)
  // says None.
  enum class Manifest { Sealed, None };
  OutputDir() = default;
  explicit OutputDir(Manifest manifest) : manifest_(manifest) {}
  ~OutputDir();
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  // What a folder is to the run that holds it, as the refusal of a second run names it: the
  // run's output ("output directory is in use by another <what>: <path>") or another folder
  // it writes ("folder is in use by another <what>: <path>").
  enum class Role { Output, Folder };

  // For a run's folder, before its first write: makes the folder with its parents (mode 0755)
  // when missing, takes its lock and holds it open. what names the holder in the refusal of a
  // second run ("run" when empty); lock is the lock file's name (a folder that a family locks
  // under a name of its own, such as a target root, keeps that name). For a run that writes
  // more than one folder, every hold comes before its first write, so that a link below the
  // base or a folder another run holds refuses the run before it has written anything, and no
  // second run can make the folder in between.
  //
  // The path is looked up once, at the nearest folder there (links followed, as in any path the
  // operator names); each missing folder below it is made and opened through the one held
  // above it, and the folder held is the very one made, never one opened by its path again. A
  // folder made that is no longer where it was made by the time it is held (moved away, or
  // replaced by a link or another folder) refuses the run with an error of kind Link
  // (failure() Moved), nothing written. While the hold lasts, each folder it made is lent
  // under its path (see LentFolder): a later hold, open or read of this process at or below
  // it goes through the folder made, whatever the path leads to now.
  //
  // The folders this made (the folder itself and the ones on the way that were not there) go
  // again, the nearest first, when the hold ends with nothing written into the folder, or when
  // it fails: a run refused at another folder, or one that failed before it wrote there,
  // leaves none of them. Each goes through the folder above it, held from the make on (never
  // by its path again), only while it is the very folder made and empty, and held itself until
  // it has gone (so that no folder made in its place meanwhile can share its file number): a
  // folder another process has put anything in meanwhile stays, and so does whatever has been
  // moved to its name (a link, a file, another's folder). (Tests can hold a run after the
  // make: the pause point "output-made"; and at the take-back: "output-take-back".)
  // Holds of the same folder later in the run share the hold. Whether made or found, the folder
  // held is the run's for the hold's life: a later hold, make or open of this process at or
  // below its path goes through it, never by the path again: whatever the path leads to later
  // (the folder moved away, a folder on the way swapped for a link), the run writes into the
  // folder it holds, or nowhere. (Tests can hold a run once the lock is taken: the pause points
  // "output-held", and "folder-held" for Role::Folder.)
  // A path that no make can reach (a ".." after a name that is no folder: "x/../O" with no x,
  // or x a file) is refused before anything is made.
  // A run's default folder (FolderPath::fresh, see defaultFolder) is made new, in one exclusive
  // make through the folder above it: where a folder has its name by then, the next name of its
  // second that none has; an entry of another kind there refuses the run. path() then names the
  // folder made, and a later hold of the same path (or a copy of it) goes to that folder.
  Error hold(const FolderPath& at, std::string_view what = "run", Role role = Role::Output,
             std::string_view lock = kOutputLockName);
  // Makes and holds the folder as hold does, for a writer that writes into it at once: a run
  // that ends before its first write there (refused, or failed at its inputs) takes back the
  // folders it made as hold does, so that it leaves none of them. A hold taken before shares it.
  Error make(const FolderPath& at, std::string_view what = "run", Role role = Role::Output,
             std::string_view lock = kOutputLockName);
  // Holds a folder that is there, as hold does, making nothing: a missing folder is an error
  // of kind NotExist. The way to a folder this process made goes through it, as for hold.
  Error openExisting(const FolderPath& at, std::string_view what = "run", std::string_view lock = kOutputLockName,
                     Role role = Role::Output);
  // For the holds from now on: the folder reached must lie inside root and outside its frozen
  // release areas, as the folder reached tells it from its handle (placeOfHeld) before its lock
  // is taken; one elsewhere (a link on the way that leads out, one swapped in before the hold)
  // is refused with failure() Outside or Frozen, nothing written there, and what the hold made
  // goes again; so is one the walk refuses as outside the root (a link whose text leads out).
  // The folder is reached as reachedFrom reaches it. root outlives the holds.
  void within(RootHold& root) { within_ = from_ = &root; }
  // For the holds from now on: a folder whose path reaches inside root (RootHold::reach: below
  // it as the operator named it, or by another spelling that comes to the root held by its
  // identity) is reached from the root held by the walk (a link among the operator's names read
  // and walked by its text, none among the program's followed), never by its path: a root
  // swapped for a link after its hold leads none of it elsewhere. A folder the walk does not
  // bring inside is reached by its path as the system reads it. root outlives the holds.
  void reachedFrom(RootHold& root) { from_ = &root; }
  // The pause point where tests can hold the run once this folder's lock is taken, for the
  // holds from now on: by default "output-held" for Role::Output, "folder-held" for
  // Role::Folder; a folder with a role of its own names its own (a target root: "target-held").
  void pauseAs(std::string point) { pause_ = std::move(point); }
  bool isOpen() const { return held_ != nullptr; }
  // Counts the folder as written into, for a run that writes it by other means than this
  // object (through dir()): the hold then leaves it where it is when it ends.
  void keep();
  // Why the last hold failed: the folder could not be made (Make), a folder made was no longer
  // where it was made (Moved), the folder could not be held or its lock file could not be
  // taken (Hold), another run holds it (Busy), another spelling holds its manifest's name
  // or a name there cannot be listed in it (Spelling, checkSumsListable), or it lies outside
  // the approved root (Outside) or in its frozen release areas (Frozen, see within); None
  // after a good one.
  enum class Failure { None, Make, Moved, Hold, Busy, Spelling, Outside, Frozen };
  Failure failure() const { return failure_; }
  // Whether the last hold was refused for where the folder lies (Outside or Frozen).
  bool misplaced() const { return failure_ == Failure::Outside || failure_ == Failure::Frozen; }
  // Lets the lock go (the lock file removed) and the folder with it; also on destruction.
  void release();

  const std::string& path() const { return path_; }
  const platform::Dir& dir() const;
  // path() joined with a "/"-separated path below it, with the platform's separator.
  std::string pathOf(std::string_view rel) const;

  // Writes a file at rel ("/"-separated, below the folder; the folders on the way made when
  // missing) whole, through a temporary file renamed into place in its held folder, after the
  // dead leftovers of that name are gone.
  Error write(std::string_view rel, std::string_view bytes, std::uint32_t mode = 0644);
  // The indented JSON form of record (two-space indent, "<", ">" and "&" escaped, one final
  // newline) written as write does.
  Error writeJSON(std::string_view rel, const jsonx::Value& record);
  // As write, only while no entry at all has the name: one there (a file, a folder, a link)
  // gives an error of kind Exist and stays as it was. Durable once it returns (its folder
  // synced). made, when given, tells whether the file took its name (so also where the sync
  // after it failed).
  Error create(std::string_view rel, std::string_view bytes, std::uint32_t mode = 0644, bool* made = nullptr);
  // For a file at rel that is written by other means (through dir(), as the archive and
  // manifest writers do): removes the dead leftovers of its name and counts its folder as
  // written into.
  Error claim(std::string_view rel);
  // Makes the folder rel (and the folders on the way) when missing and holds it in out.
  Error makeDirs(std::string_view rel, platform::Dir& out, std::uint32_t mode = 0755);
  // For a run that wrote files ahead of its act and then ends before the act took effect: removes
  // the files written ahead (dropAhead) and the files at rels (each one this run made, not one that
  // was there before it; none there is no error), syncs, and only then drops the act from the
  // folder's journal (the journal it took the place of, if any, written back: see journalAct),
  // and counts the folder as not written into again, so that the folders the hold made go when
  // it ends (a folder that still holds anything stays).
  Error takeBack(const std::vector<std::string>& rels);

  // Writing ahead, for a run that acts beyond its evidence: the file at rel is written whole
  // under a temporary name of this run's own (".<name>.tmp-<n>-<n>-<n>": no manifest lists it,
  // and only its holder removes it), while whatever is at rel (an earlier run's sealed file)
  // stays as it is; placeAhead gives it its name once the act has taken effect. Until then the
  // folder does not count as written into, and a run that ends (dropAhead, or the end of this
  // object) removes the file, so that a run stopped before its act leaves the folder as it was.
  // An entry at rel that the file could never replace (a folder) is refused at once, as the
  // write would be refused after the act. Writing ahead at a rel already written ahead replaces
  // that file.
  Error writeAhead(std::string_view rel, std::string_view bytes, std::uint32_t mode = 0644);
  // The indented JSON form of record (as writeJSON), written ahead.
  Error writeAheadJSON(std::string_view rel, const jsonx::Value& record);
  // Gives the file written ahead for rel its name only while no entry has that name (an entry
  // there gives an error of kind Exist, and stays as it was), and syncs; the other files written
  // ahead stay so. For a record that no run replaces (a rollback pack), named by the journal
  // (journalAct) before it takes its name.
  Error placeAheadNew(std::string_view rel);
  // Gives the files written ahead their names, in the order they were written (each renamed
  // over whatever is at its name, in the folder held), and counts the folder as written into.
  // On a failure, missing (when given) is set to the names not placed, the failed one first,
  // and those are removed.
  Error placeAhead(std::vector<std::string>* missing = nullptr);
  // Gives the files written ahead their names as one act, whole or not at all: each file that a
  // name holds is first moved aside to a temporary name of this run's own (".<name>.tmp-<n>-<n>-<n>",
  // made new), and kept there until every file is in place; then the files kept go. Before the
  // first move, the folder's journal (journal.h) names every file, its temporary name and the name
  // its predecessor goes aside to, so that the next run finishes or puts back a placing killed
  // on the way; it goes once the act is whole and every folder renamed in is synced (where that
  // sync fails, at the run's next sync that succeeds: the caller's sync says the failure). A manifest
  // written ahead by writeAheadSums takes its name only while the files it read are still those
  // (checkSumsRead); else the placing fails there. A failure on the way puts back what the placing
  // replaced, the last placed first (each file placed removed, or replaced by the file kept for
  // its name), so that the folder holds what it held, and the files not placed are removed; every
  // folder it renamed in (subfolders too) is synced before the journal goes or is written again,
  // and a sync that fails is said in the error (the journal then stays for the next run). left
  // (when given) is set to the names that could not be put back (their file is this run's, or
  // missing, and the file kept for it stays at its temporary name, which the journal names for
  // the next run), in the order written; empty when the folder is as it was, or when every file
  // was placed.
  Error placeAheadWhole(std::vector<NotPutBack>* left = nullptr);
  // SHA256SUMS.txt written ahead, its text given by sumsOf over the folder as it will be once the
  // files written ahead are placed (those by the bytes written, the other files there read as
  // they are). Those other files (an operator's reports and logs, which the run did not write)
  // must stay the files read: each is looked at again once the text is worked out (by its times,
  // as checkSumsRead looks; one that changed is read again and the text worked out anew, up to
  // kSumsRewrites times) and again, by its content, by the placing right before the manifest
  // takes its name. One
  // that changed then refuses the run with "file changed while SHA256SUMS.txt was written: <path>
  // (stop what writes it, or move it out of the folder, then run again)", and the placing is put
  // back: nothing of the run's takes a name. (Tests can hold a run once the text is worked out:
  // the pause point "sums-worked-out".)
  Error writeAheadSums(const SumsAhead& sumsOf);
  // The seal of a folder whose closing files are written ahead: SHA256SUMS.txt written ahead too,
  // over the files the folder will hold (those written ahead, by the bytes written, and the
  // other regular files at its top, hashed as they are), then every file written ahead placed
  // whole (placeAheadWhole) and the folder synced. A failure before the last placement leaves
  // the folder as it was, or sets notPutBack to what it could not put back. (Tests can hold a
  // run here: the pause points "output-seal" and "sums-listed".)
  Error sealAhead(std::vector<std::string>* missing = nullptr, std::vector<NotPutBack>* notPutBack = nullptr);
  // The same with the manifest's text given by sumsOf (one of the manifest forms, over the folder
  // as it will be once the files written ahead are placed): for every writer whose files replace
  // an earlier run's, so that a run stopped or killed anywhere leaves the folder as it was or
  // whole, and the next run says which.
  Error sealAheadAs(const SumsAhead& sumsOf, std::vector<std::string>* missing = nullptr,
                    std::vector<NotPutBack>* notPutBack = nullptr);
  // For a folder that no manifest seals, or a run that ends before its manifest: the files
  // written ahead placed whole (placeAheadWhole) and the folder synced. On a failure, missing
  // (when given) is set to the names written ahead, notPutBack to what could not be put back.
  Error placeWhole(std::vector<std::string>* missing = nullptr, std::vector<NotPutBack>* notPutBack = nullptr);
  // For the room reserve (room.h): names set aside at the folder's top, added to its journal
  // (written and synced before this returns); and, as they are given back, the names of given
  // that could not be removed (left), which the journal keeps naming for the next run.
  Error journalReserve(const std::vector<std::string>& names);
  // What the last placeAheadWhole could not put back (empty after one that put all back, or placed all).
  const std::vector<NotPutBack>& notPutBack() const { return notPutBack_; }

  // For a run that acts beyond the folder (a target's state file, an install root): the act, by
  // its kind (one lower-case word), in the folder's journal (journal.h) before it: record names
  // the run's record of the state before the act (a file written ahead, or made at its name
  // through this hold), and the journal names it and every file written ahead so far, so that a
  // run killed once the act has begun leaves the next run what it needs to judge it. The journal
  // stays (through the room's giving back and the placing of the files written ahead) until
  // actDone, once the evidence says the act whole; a run that ends before its act takes it back
  // (takeBack). Durable once it returns.
  // where names where the run keeps its evidence of the act, for a journal kept where the act
  // acts (a target root, an install root) rather than beside its evidence ("" for none); record
  // is then "" where the act keeps no record of its own there. For the evidence folder's own
  // journal, where may name the folder the act acts on, so that a run taking the act over there
  // can tell its record is of that very folder (holdsFolderAt).
  // A hold given an interrupted act (interruptedAct) that journals its own act in its place (a
  // rollback that takes over what an execution left in the target root) writes its journal over
  // that one; a take-back writes that one back, and settleInterruptedAct then only notes it.
  Error journalAct(std::string kind, std::string record, std::string where = "");
  // The act's journal goes (or keeps naming only the room reserve). Every acting verb ends its
  // act through sealAct, which calls it in the order that keeps the act said.
  Error actDone();
  // The end of an act beyond the folder, in one order: the manifest written (seal: the folders
  // synced before and after it), then this folder's journal goes, then the journal of each folder
  // in acted (the target root, the install root), last. A run killed anywhere in between leaves
  // a journal where the act acted while its evidence may not yet be on the disk, and the next run
  // there finds it. The error says the step that failed (the journals not yet gone stay).
  Error sealAct(const std::function<Error()>& writeManifest, const std::vector<OutputDir*>& acted,
                std::string_view rel = kSumsName);
  // The same for an evidence folder whose files are written ahead: sealed by sealAheadAs (its
  // files and manifest placed whole, the folder synced), then its journal, then those of acted.
  Error sealAheadAct(const SumsAhead& sumsOf, const std::vector<OutputDir*>& acted,
                     std::vector<std::string>* missing = nullptr);
  // For the holds from now on: a journal of an interrupted act of this kind found there (see
  // journal.h) is not mended but given to this run (interruptedAct), the journal staying; any
  // other act's refuses the hold. None (the default): every act's refuses it. Each call adds a
  // kind.
  void takesAct(std::string kind) { actKinds_.push_back(std::move(kind)); }
  // The interrupted act the last hold found (takesAct), or nullptr.
  const InterruptedAct* interruptedAct() const { return interrupted_.kind.empty() ? nullptr : &interrupted_; }
  // The interrupted act judged settled: the killed run's files go with its journal, noted with
  // verdict (settleInterruptedAct); keepPlaced, for an act found whole (its evidence sealed, see
  // actEvidence), keeps those at their names.
  Error settleInterruptedAct(std::string_view verdict, bool keepPlaced = false);
  // Whether the folder this holds is the one at path (by identity, the path read as the system
  // reads it).
  bool holdsFolderAt(const std::string& path) const;
  void journalReserveLeft(const std::vector<std::string>& given, const std::vector<std::string>& left);
  // Whether the last hold made the folder itself (it was not there before the run).
  bool madeFolder() const;
  // For a folder the run made (madeFolder), that it then gives up: removes every file this hold
  // wrote or placed there (and the files written ahead), and counts the folder as not written
  // into, so that it goes when the hold ends.
  Error takeBackWritten();
  // Removes the files written ahead that are not placed yet (a run that ends before its act).
  void dropAhead();
  // The files written ahead and not placed yet, in the order written: each name and the digest of
  // its bytes (for a record that names the manifest over the folder as it will be).
  std::vector<TreeFile> writtenAhead() const;
  // The size of the file written ahead for rel and not placed yet (pending says whether there is one).
  std::uint64_t sizeAhead(std::string_view rel, bool& pending) const;

  // Syncs every folder written into since the last sync (the top one at least once a run).
  Error sync();
  // The manifest's step: a folder where another spelling holds the manifest's name is refused
  // (checkSumsSpelling), then the folders written into are synced, the manifest's own leftovers
  // at rel (SHA256SUMS.txt by default) and those of the clock file its writer reads the time
  // from (platform::kClockFileBase) removed, writeManifest run, and the folders synced again.
  // (Tests can hold a run here: the pause point "output-seal".)
  Error seal(const std::function<Error()>& writeManifest, std::string_view rel = kSumsName);

 private:
  struct Held;
  // Removes the leftovers of the entry name in the folder rel (held as dir) and marks it.
  Error clear(const std::string& folder, const platform::Dir& dir, std::string_view name);
  // The same without marking: removes the leftovers only.
  Error clearLeftovers(const std::string& folder, const platform::Dir& dir, std::string_view name);
  Error folderOf(std::string_view rel, std::string& folder, std::string& name, platform::Dir& out);
  // hold, make and openExisting; takeBack: the folders made go when the hold ends unwritten.
  Error take(const FolderPath& at, std::string_view what, bool create, std::string_view lock, Role role,
             bool takeBack);
  Error takeOnce(const FolderPath& at, std::string_view what, bool create, std::string_view lock, Role role,
                 bool takeBack);

  Manifest manifest_ = Manifest::Sealed;
  std::shared_ptr<Held> held_;
  std::string path_;
  std::set<std::string> dirty_;  // the folders (relative, "" the top) written into since the last sync
  bool syncedTop_ = false;
  Failure failure_ = Failure::None;
  RootHold* within_ = nullptr;
  RootHold* from_ = nullptr;
  std::string pause_;
  // The files written ahead and not yet placed, in the order written.
  struct Ahead {
    std::string rel;
    std::unique_ptr<platform::AtomicWriter> file;
    std::uint64_t size = 0;
    std::string digest;  // of the bytes written
    FileId id;           // the file written, as the journal names it
  };
  std::vector<Ahead> ahead_;
  // The files this hold wrote or placed ("/"-separated, below the folder), for takeBackWritten.
  std::set<std::string> wrote_;
  // What the folder's journal names: the room reserve's names, and the placing under way.
  std::vector<std::string> reserves_;
  bool placing_ = false;
  std::vector<JournalFile> placingFiles_;
  bool journaled_ = false;  // a journal of this hold's is on disk
  // The act beyond the folder in the journal (journalAct): its kind, its record, the files named.
  std::string act_, actRecord_, actWhere_;
  std::vector<JournalFile> actFiles_;
  std::vector<std::string> actKinds_;
  InterruptedAct interrupted_;
  // The interrupted act's journal that this run's own (journalAct) took the place of: written
  // back by a take-back.
  std::string supersededJournal_;
  bool superseded_ = false;
  // A placing whole whose folders could not be synced before its journal was to go: the journal
  // goes at the next sync that succeeds.
  bool journalAfterSync_ = false;
  std::vector<NotPutBack> notPutBack_;
  Error writeJournal();
  // The files written ahead, as the journal names them (at their temporary names).
  std::vector<JournalFile> aheadJournalFiles() const;
  // The files the manifest written ahead by writeAheadSums lists that the run did not write, as
  // they were read: checked again right before the manifest takes its name.
  std::vector<TreeFile> sumsRead_;
  // A failure for room (Error::noRoom) with the reserves of earlier runs found at the folder's
  // top added (withEarlierReserves); any other error as it is.
  Error roomy(Error e) const;
  // The end of an act once its evidence is on the disk (sealAct, sealAheadAct): this folder's
  // journal goes, then that of each folder in acted, last.
  Error endAct(const std::vector<OutputDir*>& acted);
};

// What became of the evidence of an act that a journal kept where the act acts (a target root,
// an install root) records (InterruptedAct::where), as a run of that act's kind finds it:
//  - Here: out (when given) holds that very folder: its own journal (or its absence) says;
//  - Whole: the folder holds its SHA256SUMS.txt and no journal of an act: the killed run's
//    evidence was synced and its journal gone, and it was killed before the last journal went;
//  - Unsealed: anything else (its journal there, no manifest, no folder, none named): the next
//    run of that kind into that folder takes it over, and every other run of that kind refuses,
//    naming the folder.
enum class ActEvidence { Here, Whole, Unsealed };
ActEvidence actEvidence(const InterruptedAct& act, const OutputDir* out = nullptr);

// For the answer of a run that sealed the folder held as out: no error while path, the name the
// answer gives that folder, still leads to it (by its identity, the path read as the system reads
// it); else the error "<path> no longer leads to the folder this run sealed: ...", which says
// that the folder, or one above it (the root's included), was moved or renamed while the run
// worked, and that the evidence is in that folder, wherever it is now.
Error stillNamedAs(const OutputDir& out, const std::string& path);
// Asked right before a run that acted in the root it held answers, naming the output folder it
// sealed (held as out) by named ("" for none): the finding that the root's path no longer leads to
// the folder held (rootMovedFinding, with where), else that named no longer leads to the folder
// sealed ("output_dir_moved:" and stillNamedAs's text); "" while both do. named is cleared where
// it no longer leads to the folder sealed: an answer names only folders the run sealed.
std::string movedSince(RootHold& root, std::string_view where, const OutputDir& out, std::string& named);
inline constexpr std::string_view kOutputMovedFinding = "output_dir_moved:";
// Whether findings hold one of movedSince's.
bool saysMovedSince(const std::vector<std::string>& findings);

// For a folder a run will make (or find) but not write into: whether it is there (there), and
// no error while it is not yet; a link on the way below the base, or anything in the way that
// is not a folder, is the error, as OutputDir::hold gives it. Nothing is held or made.
Error checkFolder(const FolderPath& at, bool& there);

// Whether name is a temporary file of the atomic writes for the entry base:
// ".<base>.tmp-<n>-<n>-<n>", a long base cut short as platform::tempNameHead cuts it.
bool isTempFileOf(std::string_view name, std::string_view base);

}  // namespace evidencekit

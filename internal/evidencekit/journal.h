// The journal of an act of many files: what a run that writes a folder held (OutputDir) has made
// there and not yet given back, written and synced beside the files before the act, so that a
// run killed in the middle leaves the next run what it needs to finish or undo it.
//
// It lies at the top of the folder under kActJournalName (the kit's temporary form: no manifest
// lists it, no leftover clean-up takes it) and holds, one item a line:
//   - the room reserve's names (RoomReserve) the run made at the folder's top;
//   - each file it wrote ahead (OutputDir::writeAhead): its name in the folder, its temporary
//     name, the SHA-256 of its bytes and the file's identity (FileId);
//   - once its placing has begun (OutputDir::placeAheadWhole), the temporary name each file then
//     at the name is moved aside to ("-" where none was there), with that file's identity;
//   - for a run that acts beyond the folder (OutputDir::journalAct: the controlled execution's
//     state file, the rollback's, the admission install's staged files, the first run's state
//     files), the act's kind, the name of its record (one of the files it names; a file made at
//     its name rather than written ahead has "-" for its temporary name; "-" for an act that
//     keeps no record in this folder) and the act's other folder ("-" for none: see ActJournal).
//     Such a journal stays from before the act until the run's evidence says the act whole, and
//     goes last (OutputDir::sealAct, sealAheadAct): the journal of the folder the act changes (a
//     target root, an install root, a state folder) after that of the evidence folder, which
//     goes once the evidence is synced.
// The run writes it when it sets room aside and again before the first move of its placing, and
// removes it once the act is whole and the room given back.
//
// A later run reads the journal a killed (or failed) run left, once it holds the folder's lock
// (OutputDir::hold), before it writes anything there (mendInterruptedRun). It acts on it only
// when the journal is its own account's: a journal file owned by another account (on Windows,
// whose owner is neither the process's user nor the owner it gives what it makes) is refused,
// naming it and its owner, and nothing is touched. Then it touches a name only while the file
// there is the very file the journal names (the same identity, and for a file placed the same
// bytes): a placing that got every file to its name is finished (the copies moved aside go),
// any other is put back (each copy moved aside takes its name again, a file placed where none
// was goes), and the temporary names it lists go, each only while it holds the run's file; a
// reserve name goes while it is a regular file of this account's (its identity is unknown when
// the journal names it, before it is made). Any other file at a name stays, and the answer
// names it. The run then says so (recoveredNotes):
//   "interrupted_run_recovered:<folder>: <finished|put back>: <name> (<what>), ..."
// with, for each name, what the mend did: "placed" (finished: the run's file keeps the name),
// "restored" (the copy moved aside has its name again), "removed" (the run's file placed where
// none was is gone), "unchanged" (the placing had not reached it), "kept: not the run's file";
// then "; removed: <names>" for the temporary and reserve names removed, and "; kept: not the
// run's file: <names>" for those that hold another file. (Tests can hold a run once it has
// mended a placing: the pause point "act-mended".)
// A journal that records an act beyond the folder is not mended by the hold: only a run of the
// same kind knows what the act changed. Any other run is refused, naming the journal and the
// act, with nothing touched; a run of that kind is given the act and its record
// (InterruptedAct) and judges it: it refuses, the journal staying for a later run, or it settles
// the act (settleInterruptedAct), and the killed run's files go (those at their names too: its
// evidence was never said whole), with the note "interrupted_run_recovered:<folder>:
// <verdict>: <name> (removed), ..." ("<verdict>: the earlier <kind>'s act" for one that names
// no file there). An act whose evidence was found whole (the killed run ended but for this
// journal) is settled keeping its files at their names ("<name> (placed)").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"

namespace evidencekit {

inline constexpr const char* kActJournalName = ".act-journal.tmp-0-0-0";

// Which file a journal names, as the system tells it through a handle: its device and file number
// (Windows: volume serial number and file index), its size and its modification time (a rename
// keeps all four; a write changes the last two). The change time is not part of it: the placing's
// own renames change it.
struct FileId {
  bool known = false;
  bool link = false;  // a link (a copy moved aside may be one), else a regular file
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, mtimeNanos = 0;
  // A regular file's or a link's identity; none (known false) for anything else.
  static FileId of(const platform::FileInfo& fi);
  // Whether fi is the entry named: of the same kind and identity.
  bool is(const platform::FileInfo& fi) const;
};

// One file of the act.
struct JournalFile {
  std::string rel;     // its name in the folder ("/"-separated)
  std::string ahead;   // its temporary name, in the folder of rel; "" for a file made at its name
  std::string kept;    // the temporary name the file at rel is moved aside to; "" when none
  std::string digest;  // SHA-256 (hex) of the bytes written ahead
  FileId id;           // the file written ahead (the one placed at rel)
  FileId keptId;       // the file moved aside to kept
};

struct ActJournal {
  std::vector<std::string> reserves;
  std::vector<JournalFile> files;
  bool placing = false;  // the placing has begun: kept is set
  // The act beyond the folder ("" for none): its kind, one lower-case word, the name of its
  // record (one of files' rel), and the act's other folder (a path; "" for none): for a journal
  // kept where the act acts, where the run keeps its evidence of it; for an evidence folder's,
  // the folder it acts on, where the run names it (the admission install's install root).
  std::string act, actRecord, actWhere;
  bool empty() const { return reserves.empty() && !placing && act.empty(); }
};

// An act beyond its folder that an interrupted run recorded in the folder's journal, as the
// next run of its kind is given it to judge.
struct InterruptedAct {
  std::string folder;        // the folder's path
  std::string journal;       // the journal's path
  std::string kind;          // the act's kind ("" for none)
  std::string record;        // the record's name in the folder ("/"-separated; "" for none)
  bool recordFound = false;  // the record is the run's very file (its identity and bytes)
  bool recordPlaced = false; // found at its name (not at its temporary name)
  std::string recordBytes;   // its bytes, when found
  std::string where;         // the act's other folder ("" when it named none): see ActJournal
};

// The one routine of every journal of an act (this one, and the runtime package's rebase
// journal): a small file written whole at name in dir (held) and synced with its folder before
// it returns. Read back only as a regular file of at most 256 KiB that the account of this run
// owns (found false where none is there), through one handle: anything else is refused, saying
// what it is and what to do ("unreadable <what>: <path> (a folder, not a journal this program
// writes; remove it once no run holds the folder)"; "<what> <path> belongs to <owner>, not to
// <account>, the account of this run: ...").
Error writeJournalFile(const platform::Dir& dir, std::string_view name, std::string_view text);
Error readJournalFile(const platform::Dir& dir, std::string_view name, std::string_view what, std::string& text,
                      bool& found);
// Adds a note of an interrupted run mended (its folder, what was done, the names) to recoveredNotes.
void noteRecovered(std::string_view folder, std::string_view verdict, const std::vector<std::string>& names,
                   const std::vector<std::string>& removed = {}, const std::vector<std::string>& kept = {});

// The SHA-256 (hex) that the act journal at the top of top records for the file it names rel (the
// bytes written ahead), found false where there is no journal or it names no such file. The
// error where the journal cannot be read or is none of ours.
Error journalDigestOf(const platform::Dir& top, std::string_view rel, std::string& digest, bool& found);
// Writes the journal at the top of top (durable once it returns: the folder synced), or, for an
// empty one, removes it (and syncs).
Error writeActJournal(const platform::Dir& top, const ActJournal& journal);

// Finishes or puts back what the journal a run left in top says (see above), removes the
// journal, and adds the note to recoveredNotes. Nothing when there is none. The error, with the
// journal left in place and nothing touched: a journal of another account's, one that is not
// one of ours or names anything but what a run makes ("unreadable journal of an interrupted
// run: <path> (...)"), one an earlier version of this program wrote (it names no identities).
// The error, with the journal left in place for the next run: a placing that cannot be put back
// (a name whose file and copy are both gone, or whose copy would have to replace a file that
// is not the run's).
// actKinds name the acts a run of the holder's kind judges (none by default): a journal that
// records one of them is then not mended, its act given in act; a journal of another act's is
// refused.
Error mendInterruptedRun(const platform::Dir& top, const std::vector<std::string>& actKinds = {},
                         InterruptedAct* act = nullptr);

// For the run given an interrupted act (mendInterruptedRun) that finds it settled (never in
// effect, undone, or taken over by its own act): removes the killed run's files (at their names
// too, each only while it is the run's very file), temporary names and reserves, and the
// journal, and notes it with verdict (see above). keepPlaced: the act's evidence is whole, and
// its files at their names stay.
Error settleInterruptedAct(const platform::Dir& top, std::string_view verdict, bool keepPlaced = false);

// The notes of the journals mended in this process since the last call, in order (taken).
std::vector<std::string> recoveredNotes();

}  // namespace evidencekit

// The journal of an act of many files: what a run that writes a folder held (OutputDir) has made
// there and not yet given back, written and synced beside the files before the act, so that a
// run killed in the middle leaves the next run what it needs to finish or undo it.
//
// It lies at the top of the folder under kActJournalName (the kit's temporary form: no manifest
// lists it, no leftover clean-up takes it) and holds, one item a line:
//   - the room reserve's names (RoomReserve) the run made at the folder's top;
//   - each file it wrote ahead (OutputDir::writeAhead): its name in the folder, its temporary
//     name and the SHA-256 of its bytes;
//   - once its placing has begun (OutputDir::placeAheadWhole), the temporary name each file then
//     at the name is moved aside to ("-" where none was there).
// The run writes it when it sets room aside and again before the first move of its placing, and
// removes it once the act is whole and the room given back. A later run reads the journal a
// killed (or failed) run left, once it holds the folder's lock (OutputDir::hold), before it
// writes anything there: a placing that got every file to its name is finished (the copies moved
// aside go), any other is put back (each copy moved aside takes its name again, a file placed
// where none was goes), and the reserve and temporary names it lists go. Only those: each is
// of the kit's temporary form for its own name, and is removed only as a regular file. The run
// then says so in its answer (recoveredNotes): "interrupted_run_recovered:<folder>: <finished|put
// back>: <names>", with "; removed: <names>" for the reserve and temporary names removed. (Tests
// can hold a run once it has mended a placing: the pause point "act-mended".)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"

namespace evidencekit {

inline constexpr const char* kActJournalName = ".act-journal.tmp-0-0-0";

// One file of the act.
struct JournalFile {
  std::string rel;     // its name in the folder ("/"-separated)
  std::string ahead;   // its temporary name, in the folder of rel
  std::string kept;    // the temporary name the file at rel is moved aside to; "" when none
  std::string digest;  // SHA-256 (hex) of the bytes written ahead
};

struct ActJournal {
  std::vector<std::string> reserves;
  std::vector<JournalFile> files;
  bool placing = false;  // the placing has begun: kept is set
  bool empty() const { return reserves.empty() && !placing; }
};

// The one routine of every journal of an act (this one, and the runtime package's rebase
// journal): a small file written whole at name in dir (held) and synced with its folder before
// it returns; read back as a regular file of at most 256 KiB (found false where none is there;
// the error "unreadable <what>: <path>" for an entry of another kind).
Error writeJournalFile(const platform::Dir& dir, std::string_view name, std::string_view text);
Error readJournalFile(const platform::Dir& dir, std::string_view name, std::string_view what, std::string& text,
                      bool& found);
// Adds a note of an interrupted run mended (its folder, what was done, the names) to recoveredNotes.
void noteRecovered(std::string_view folder, std::string_view verdict, const std::vector<std::string>& names,
                   const std::vector<std::string>& removed = {});

// Writes the journal at the top of top (durable once it returns: the folder synced), or, for an
// empty one, removes it (and syncs).
Error writeActJournal(const platform::Dir& top, const ActJournal& journal);

// Finishes or puts back what the journal a run left in top says (see above), removes the
// journal, and adds the note to recoveredNotes. Nothing when there is none. A journal that is
// not one of ours, or names anything but what a run makes ("unreadable journal of an
// interrupted run: <path>"), or whose placing cannot be put back (a name whose file and copy are
// both gone), is the error, and the journal stays.
Error mendInterruptedRun(const platform::Dir& top);

// The notes of the journals mended in this process since the last call, in order (taken).
std::vector<std::string> recoveredNotes();

}  // namespace evidencekit

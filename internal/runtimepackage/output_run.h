// One run that writes a runtime package into an output directory, shared by the evidence
// bundle and the rebase: one run at a time per output, every new piece made whole in a work
// directory beside the package, and the pieces put in place under a journal, so that a run
// that fails at any single step, or is killed, leaves the output as it was or whole.
#pragma once

#include <string>
#include <string_view>

#include "internal/evidencekit/output_dir.h"
#include "internal/platform/dirs.h"
#include "internal/runtimepackage/rebase.h"

namespace runtimepackage {

class MoveIn;  // the renames that put a run's pieces in place

// Test builds stop the process at the n-th stop point of a run when the environment sets
// TAVRIN_TEST_REBASE_STOP_AT to n, as a kill would: no clean-up of any kind runs, the exit
// status is 137. Other builds have no stop points.
void stopPoint();

// Whether a file name at the top of the output is one that a package run writes: the
// manifest, either report, the install plan, or an archive of a node.
bool isPackageFileName(std::string_view name);

// The run. Its steps, in order: begin, startWork, the caller's writes into the work directory
// (piecesDir), commit. Until commit has put the first piece in place, a failure is given to
// abandon, which removes the work and leaves the output as it was; a run destroyed before
// commit abandons itself.
//
// The journal beside the lock says how far a run got:
//   "staging"  the work directory <work> is being filled; nothing else of the output has
//              changed. A killed run is undone: the work directory goes.
//   "commit"   every new piece is whole in <work>/new. The run moves SHA256SUMS.txt and each
//              old piece into <work>/old and each new piece to its name, writes the sums and
//              removes the journal; only then are the old pieces removed, as far as they can
//              be. A killed run is finished the same way by the next one.
// While it says "commit" there is no SHA256SUMS.txt (or only the one written over the whole
// new package), so the sums never vouch for a mix of old and new pieces. Every file the new
// sums list is read (hashed) after the new pieces are whole and before the journal says
// "commit"; a killed run's sums are computed again before its moves are finished. Once the sums
// are in place, every file they list is checked to be still the one hashed: a file edited since
// (an operator's file the run keeps) is hashed again and the sums written again, and one that
// keeps changing fails the run like any step after the moves.
//
// A failure once the journal says "commit" takes the moves back and sets the journal back to
// "staging" before the work goes: the output as it was. Where either cannot be done, the
// journal keeps saying "commit" and the next run finishes the package; the run's failure says
// which of the two it left (told). Every rename is made durable (its folder synced) before a
// step relies on it: the work directory's folders before the journal says "commit", the output
// after the moves, after the sums and after the journal's removal.
class OutputRun {
 public:
  OutputRun() = default;
  ~OutputRun();
  OutputRun(const OutputRun&) = delete;
  OutputRun& operator=(const OutputRun&) = delete;

  // Makes the output directory when missing, takes its lock (held by another run: the error
  // "output directory is in use by another <what>: <output>"), finishes or undoes a run that
  // was killed there, and removes what earlier runs left behind as far as it can: work
  // directories, the journal's temporary files, and temporary files of the atomic writes of
  // the pieces that node's package has at the top of the output. An output this run made goes
  // again when the run ends before its package is in place, so that "the output is as it was"
  // holds for a new output too.
  Error begin(const std::string& output, const std::string& node, std::string_view what);
  const platform::Dir& out() const { return held_.dir(); }
  const std::string& output() const { return output_; }

  // Makes the work directory and its new/, the journal naming it first.
  Error startWork();
  // Holds the work directory's new/ in out, where the pieces are made (runtime/ or a file at the
  // top). Let it go before commit or abandon, as a piece folder.
  Error piecesDir(platform::Dir& out) const;
  // Makes the folder name in the work directory's new/ (it must not be there yet) and holds it.
  // Let it go before commit or abandon: Windows removes no folder held open, and a failed run
  // removes its work directory before it ends.
  Error makePieceDir(std::string_view name, platform::Dir& out) const;

  // Puts every piece of new/ in place and writes SHA256SUMS.txt over the whole output, then
  // removes the old pieces as far as it can (what stays is a work directory of the kit's own
  // form, which no writer lists and the next run removes). A failure before the output is whole
  // is taken back; a failure after it (the journal's own removal) leaves it whole, and the next
  // run finishes.
  Error commit();
  // Removes the work directory and the journal: the output as it was. Returns e.
  Error abandon(Error e);

  // What a failed run left of the output, once begin has changed anything on disk (taking the
  // lock included): "the output is as it was" (every file as before; only the kit's temporary
  // names, the journal and the lock may stay, and no later run brings in a piece of this run) or
  // "the new package is committed; the next run finishes it" (a journal at "commit" stands, and
  // the next run of either verb finishes this package first). Empty before begin.
  std::string left() const;

 private:
  // A failure once the journal says (or may say) "commit": the moves taken back and the journal
  // set back to "staging", then the work removed; where that cannot be done, the journal stays
  // at "commit" for the next run to finish. Returns e.
  Error backOut(Error e, MoveIn* moves);

  std::string output_, node_, work_;  // work_: the work directory's name in the output
  platform::FileInfo workMade_;        // this run's work directory as it was made
  evidencekit::OutputDir held_;
  bool started_ = false;  // begin has changed the disk (or tried to)
  bool working_ = false;  // a work directory of this run that abandon removes
  bool pending_ = false;  // a journal at "commit" stands: the next run finishes its package
};

}  // namespace runtimepackage

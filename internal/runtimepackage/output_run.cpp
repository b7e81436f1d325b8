// One package run in an output directory: the lock, the work directory, the journal and the
// moves that put the new pieces in place.
//
// Only what a package run made is removed before a run starts: the work directory that a
// killed run's journal names (which must be a real directory inside the output, as its new/
// and old/ must), a work directory that holds the run's own mark, the journal's temporary
// files and the temporary files of the atomic writes of the package's own pieces; a user's
// entry that merely has the temporary form stays.
#include "internal/runtimepackage/output_run.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace runtimepackage {

namespace {

constexpr std::uint32_t kDirMode = 0755;
constexpr std::uint32_t kFileMode = 0644;
constexpr const char* kWorkBase = "rebase";  // work directories: .rebase.tmp-<process>-<count>-<random>
// Made in every work directory before anything else: what proves a work directory that no
// journal names any more (its run was done, but its old pieces could not all be removed) to
// be a package run's own.
constexpr const char* kWorkMark = ".rebase-work.tmp-0-0-0";
constexpr const char* kStateStaging = "staging";
constexpr const char* kStateCommit = "commit";
// What a failed run left, as its message says it.
constexpr const char* kToldAsItWas = "the output is as it was";
constexpr const char* kToldCommitted = "the new package is committed; the next run finishes it";
// Deeper than any package: below this the removal of a tree stops going down on the program's
// own stack.
constexpr int kMaxRemoveDepth = 256;

bool isWorkName(std::string_view name) {
  return platform::isTempName(name) && textutil::hasPrefix(name, std::string(".") + kWorkBase + ".tmp-") &&
         name.rfind(".tmp-") == 1 + std::string_view(kWorkBase).size();
}

// Whether an entry at the top of the output is a temporary file that only a package run makes
// there: the journal's, one of an atomic write of the sums or of a piece of node's package, left
// by a run killed while it wrote it, or the file the sums' clock is read from, left where its
// removal failed. A name in the temporary form with some other base (a
// dated ".runtime.tmp-2026-12-15", another node's archive) is no proof that a run made it.
bool isRunLeftover(const platform::DirEntry& en, const std::string& node) {
  if (en.type != platform::FileType::Regular) return false;
  for (const std::string& base : {std::string(kRebaseJournalName), std::string(evidencekit::kSumsName),
                                  std::string(kManifestName), std::string(kRebaseReportName), std::string(kReportName),
                                  std::string(kInstallPlanName), node + kArchiveSuffix,
                                  std::string(platform::kClockFileBase)})
    if (evidencekit::isTempFileOf(en.name, base)) return true;
  return false;
}

// Whether an entry of a work directory's new/ is one of the pieces a run makes there: the real
// directory runtime/, or the manifest, a report, the install plan or an archive as a regular
// file.
bool isPiece(const platform::DirEntry& en) {
  if (en.name == kStageDirName) return en.type == platform::FileType::Directory;
  return en.type == platform::FileType::Regular && isPackageFileName(en.name);
}

// The files that the output's SHA256SUMS.txt will list once the pieces still in the work
// directory's new/ have taken their names: every file the output holds beside the pieces that
// replace their names, and the pieces' own files (named as they will be in the output), each
// opened as a regular file through the held directories and hashed now. A file that no manifest
// line can name, or that cannot be read, refuses the run before anything moves. Without new/,
// every piece is in place. pieces: the entries of new/.
Error plannedSums(const platform::Dir& out, const std::string& work, std::vector<evidencekit::TreeFile>& files,
                  std::vector<platform::DirEntry>& pieces) {
  files.clear();
  pieces.clear();
  platform::Dir fresh;
  if (Error e = out.openDir(work + "/new", fresh); e && !e.notExist()) return e;
  std::vector<evidencekit::TreeFile> fromPieces;
  if (fresh.isOpen()) {
    if (Error e = fresh.list(pieces)) return e;
    if (Error e = evidencekit::hashSumsTree(fresh, fromPieces)) return e;
  }
  // A name at the top of the output that a piece replaces, with all below it.
  auto replaced = [&](std::string_view rel) {
    if (rel.find('/') != std::string_view::npos) return false;
    for (const platform::DirEntry& piece : pieces)
      if (platform::sameFileName(rel, piece.name)) return true;
    return false;
  };
  if (Error e = evidencekit::hashSumsTree(out, files, replaced)) return e;
  files.insert(files.end(), std::make_move_iterator(fromPieces.begin()), std::make_move_iterator(fromPieces.end()));
  return {};
}

// Writes name in the output held (out) through a temporary, durable once it returns (the output
// synced after the rename).
Error writeSynced(const platform::Dir& out, std::string_view name, std::string_view text) {
  if (Error e = platform::writeFileAtomic(out, name, text, kFileMode)) return e;
  return out.sync();
}

// Writes SHA256SUMS.txt over files (plannedSums) once the moves have put every piece in place,
// and checks it there: a listed file that changed since it was hashed (an operator's file edited
// meanwhile) is hashed again and the sums written again (evidencekit::writeCheckedSums); one
// that keeps changing fails the run, with no new sums left at the top. A rename gives a file a
// new change time and nothing else: a piece file the moves renamed to the top is taken as hashed
// while its size and modification time are still the hashed ones. The output is synced after
// each write.
Error writeSums(const platform::Dir& out, std::vector<evidencekit::TreeFile>& files,
                const std::vector<platform::DirEntry>& pieces) {
  platform::testPause("package-moved");
  for (evidencekit::TreeFile& f : files) {
    bool moved = false;
    for (const platform::DirEntry& piece : pieces) moved = moved || (!piece.isDir() && f.rel == piece.name);
    platform::FileInfo now;
    if (moved && !out.stat(f.rel, now) && now.isRegular() && now.size == f.seen.size &&
        now.mtimeNanos == f.seen.mtimeNanos)
      f.seen.ctimeNanos = now.ctimeNanos;
  }
  return evidencekit::writeCheckedSums(
      out, files,
      [](const std::vector<evidencekit::TreeFile>& fs) {
        return evidencekit::treeSumsText(fs, evidencekit::TreeOrder::Walk);
      },
      [&](const std::string& text) { return writeSynced(out, evidencekit::kSumsName, text); },
      [&] { (void)out.remove(evidencekit::kSumsName); });
}

// Writes the journal through the output held (out), durable once it returns.
Error writeJournal(const platform::Dir& out, std::string_view state, const std::string& work) {
  return evidencekit::writeJournalFile(out, kRebaseJournalName, "state: " + std::string(state) + "\nwork: " + work + "\n");
}

// Whether a work directory that a journal names holds, as far as it exists, only what a run
// makes there: the directory itself, its new/ and old/ real directories (never a link, which
// would carry the old package out of the output or other files in) and, once the journal says
// "commit", only whole pieces in new/. Looked at through the output held (out).
bool plainWork(const platform::Dir& out, const std::string& work, bool committed) {
  auto plain = [](const platform::Dir& dir, const std::string& name) {
    platform::FileInfo fi;
    if (Error e = dir.stat(name, fi)) return e.notExist();
    return fi.isDir();
  };
  if (!plain(out, work)) return false;
  platform::Dir workDir, fresh;
  if (Error e = out.openDir(work, workDir)) return e.notExist();
  if (!plain(workDir, "new") || !plain(workDir, "old")) return false;
  if (!committed) return true;
  if (Error e = workDir.openDir("new", fresh)) return e.notExist();
  std::vector<platform::DirEntry> pieces;
  if (fresh.list(pieces)) return false;
  for (const platform::DirEntry& en : pieces)
    if (!isPiece(en)) return false;
  return true;
}

// The names of the pieces of a work directory's new/, sorted.
std::vector<std::string> pieceNames(const std::vector<platform::DirEntry>& pieces) {
  std::vector<std::string> names;
  for (const platform::DirEntry& en : pieces) names.push_back(en.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct Journal {
  bool found = false;
  std::string state, work;  // work: the work directory's name in the output
};

// The journal of a run killed in the output held (out), when there is one.
Error readJournal(const platform::Dir& out, Journal& j) {
  j = Journal{};
  std::string text;
  bool found = false;
  if (Error e = evidencekit::readJournalFile(out, kRebaseJournalName, "rebase journal", text, found)) return e;
  if (!found) return {};
  const Error bad = Error::make("unreadable rebase journal: " + out.pathOf(kRebaseJournalName));
  const std::vector<std::string> lines = textutil::split(text, "\n");
  if (lines.size() != 3 || !lines[2].empty() || !textutil::hasPrefix(lines[0], "state: ") ||
      !textutil::hasPrefix(lines[1], "work: "))
    return bad;
  j.state = lines[0].substr(7);
  j.work = lines[1].substr(6);
  if ((j.state != kStateStaging && j.state != kStateCommit) || !isWorkName(j.work)) return bad;
  if (!plainWork(out, j.work, j.state == kStateCommit)) return bad;
  j.found = true;
  return {};
}

// Removes the entry name in dir with everything below it, going down through real
// directories only: a link on the way is removed itself, never followed. A directory whose
// entries cannot be removed for want of permission is given its owner's write and search
// bits first (a packaged tree often has read-only folders). It goes on past what it cannot
// remove, removes all else, and answers the first failure.
Error removeTree(const platform::Dir& dir, const std::string& name, int depth = 0) {
  platform::FileInfo fi;
  if (Error e = dir.stat(name, fi)) return e.notExist() ? Error{} : e;
  if (fi.isDir()) {
    // (Deeper down, the platform's removal of a tree at any depth, with its own stack.)
    if (depth >= kMaxRemoveDepth) return platform::removeAll(dir, name);
    if (platform::hasPermissionBits() && (fi.mode & 0700) != 0700) (void)dir.chmod(name, fi.mode | 0700);
    platform::Dir sub;
    if (Error e = dir.openDir(name, sub)) return e;
    std::vector<platform::DirEntry> entries;
    if (Error e = sub.list(entries)) return e;
    Error first;
    for (const platform::DirEntry& en : entries)
      if (Error e = removeTree(sub, en.name, depth + 1); e && !first) first = e;
    if (first) return first;
  }  // (closed before its removal: Windows removes no directory held open)
  return dir.remove(name);
}

// Removes a work directory: its mark last, so that one that cannot be emptied now is still known
// for the run's own by the next run. It removes all it can and answers the first failure. The
// folder emptied is the one held, and it goes only while it is that very folder; made: the work
// directory as this run made it, when it did (another folder moved to its name stays).
Error removeWork(const platform::Dir& out, const std::string& work, const platform::FileInfo* made = nullptr) {
  platform::Dir dir;
  platform::FileInfo held;
  if (Error e = out.openDir(work, dir)) return e.notExist() ? Error{} : e;
  if (Error e = dir.info(held)) return e;
  if (made && !held.sameEntry(*made)) return {};
  std::vector<platform::DirEntry> entries;
  if (Error e = dir.list(entries)) return e;
  Error first;
  for (const platform::DirEntry& en : entries)
    if (en.name != kWorkMark)
      if (Error e = removeTree(dir, en.name); e && !first) first = e;
  if (first) return first;
  if (Error e = dir.remove(kWorkMark); e && !e.notExist()) return e;
  dir.close();
  const Error e = out.removeIfSame(work, held);
  return e.notExist() ? Error{} : e;
}

}  // namespace

// The renames that put the new pieces of a work directory in place: SHA256SUMS.txt and each
// old piece step aside into <work>/old, each new piece in <work>/new takes its name; every
// rename only to a free name. Run again after a kill, it goes on from where the kill stopped.
// The work directory, new/ and old/ are held open without following a link and every rename
// is made between held directories, so no link, even one swapped in meanwhile, carries a
// piece out of the output or another file in; a piece that is not what a run made (a real
// directory for runtime/, a regular file for the others) is refused.
class MoveIn {
 public:
  MoveIn(const platform::Dir& output, std::string work) : output_(output), work_(std::move(work)) {}

  Error run() {
    // Without the work directory or its new/, every piece is in place.
    platform::Dir work;
    if (Error e = output_.openDir(work_, work)) return e.notExist() ? Error{} : e;
    if (Error e = work.openDir("new", fresh_)) return e.notExist() ? Error{} : e;
    if (Error e = work.makeDirs("old", old_, kDirMode)) return e;
    // With the old SHA256SUMS.txt aside already, one at the top is the new one of a run killed
    // before its journal went: it is written again.
    if (platform::FileInfo fi; !old_.stat(evidencekit::kSumsName, fi)) {
      if (Error e = output_.remove(evidencekit::kSumsName); e && !e.notExist()) return e;
    } else if (Error e = aside(evidencekit::kSumsName)) {
      return e;
    }
    std::vector<platform::DirEntry> pieces;
    if (Error e = fresh_.list(pieces)) return e;
    for (const platform::DirEntry& en : pieces) {
      if (!isPiece(en)) return Error::make("unexpected entry in a rebase work directory: " + fresh_.pathOf(en.name));
      if (Error e = aside(en.name)) return e;
      if (Error e = move(fresh_, output_, en.name)) return e;
    }
    return {};
  }

  // Takes back the renames of this run, newest first; false when one of them fails (what is
  // left then is for the next run to finish). A folder given its owner's write bit to be moved
  // gets its mode back.
  bool undo() {
    bool all = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
      if (it->to->renameNoReplace(it->name, *it->from, it->name)) {
        all = false;
        break;
      }
      if (it->hadMode) (void)it->from->chmod(it->name, it->mode);
    }
    done_.clear();
    return all;
  }

  // Syncs every folder the renames touched (the output, new/ and old/), so that what was moved
  // (or moved back) survives a power cut before the journal says otherwise.
  Error sync() const {
    for (const platform::Dir* dir : {&output_, &fresh_, &old_})
      if (dir->isOpen())
        if (Error e = dir->sync()) return e;
    return {};
  }

  // Lets the held directories go, so that the work directory can be removed.
  void close() {
    fresh_.close();
    old_.close();
  }

 private:
  struct Move {
    const platform::Dir *from, *to;
    std::string name;
    bool hadMode = false;  // the folder's mode before it was given its owner's write bit
    std::uint32_t mode = 0;
  };

  Error aside(const std::string& name) {
    platform::FileInfo fi;
    if (Error e = output_.stat(name, fi)) return e.notExist() ? Error{} : e;
    // A folder goes to another parent only with write access to itself (its ".." changes): the
    // operator's own read-only runtime/ (a packaged tree) is given its owner's write bit first.
    // Another account's stays as it is, and its move is refused.
    bool chmodded = false;
    if (fi.isDir() && platform::hasPermissionBits() && (fi.mode & 0200) == 0)
      chmodded = !output_.chmod(name, (fi.mode & 0777) | 0200);
    if (Error e = move(output_, old_, name)) {
      if (chmodded) (void)output_.chmod(name, fi.mode & 0777);
      return e;
    }
    if (chmodded) {
      done_.back().hadMode = true;
      done_.back().mode = fi.mode & 0777;
    }
    return {};
  }
  Error move(const platform::Dir& from, const platform::Dir& to, const std::string& name) {
    stopPoint();
    if (Error e = from.renameNoReplace(name, to, name)) return e;
    done_.push_back({&from, &to, name});
    return {};
  }

  const platform::Dir& output_;
  std::string work_;
  platform::Dir fresh_, old_;
  std::vector<Move> done_;
};

namespace {

// Syncs every folder below the work directory's new/, the work directory and the output that
// holds it: each new piece and folder is on the disk before the journal says "commit".
Error syncWork(const platform::Dir& out, const std::string& work) {
  platform::Dir dir, fresh;
  if (Error e = out.openDir(work, dir)) return e;
  if (Error e = dir.openDir("new", fresh)) return e;
  if (Error e = fresh.sync()) return e;
  if (Error e = platform::walkDir(fresh, [](const platform::Dir& at, const std::string&, const platform::DirEntry& en,
                                            bool&) -> Error {
        if (!en.isDir()) return {};
        platform::Dir sub;
        if (Error e = at.openDir(en.name, sub)) return e;
        return sub.sync();
      }))
    return e;
  if (Error e = dir.sync()) return e;
  return out.sync();  // (the work directory's own name)
}

// Writes the journal; on a failure, whether it says state all the same (its folder's sync after
// the rename is what failed) is read back in said: true when it does.
Error writeJournalChecked(const platform::Dir& out, std::string_view state, const std::string& work, bool& said) {
  said = false;
  Error e = writeJournal(out, state, work);
  if (!e) {
    said = true;
    return e;
  }
  Journal now;
  said = !readJournal(out, now) && now.found && now.state == state;
  return e;
}

// Removes, as far as it can, what earlier runs left at the top of the output: their work
// directories that carry the mark, the journal's temporary files and the atomic writes' of
// node's pieces. What cannot be removed now stays for a later run; it is listed by no writer.
void removeLeftovers(const platform::Dir& out, const std::string& node) {
  std::vector<platform::DirEntry> entries;
  if (out.list(entries)) return;
  for (const platform::DirEntry& en : entries) {
    platform::FileInfo fi;
    if (isRunLeftover(en, node)) {
      // The very file looked at, and only while it is a regular file.
      if (!out.stat(en.name, fi) && fi.isRegular()) (void)out.removeIfSame(en.name, fi);
    } else if (en.isDir() && isWorkName(en.name)) {
      platform::Dir work;
      platform::FileInfo held;
      if (out.openDir(en.name, work) || work.info(held)) continue;
      const bool marked = !work.stat(kWorkMark, fi) && fi.isRegular();
      work.close();
      // Without the mark only an empty one goes (a run that lost it on the last step), which
      // takes nothing with it.
      (void)(marked ? removeWork(out, en.name) : out.removeIfSame(en.name, held));
    }
  }
}

}  // namespace

void stopPoint() {
#ifdef TAVRIN_TEST_HOOKS
  static int reached = 0;
  static const std::string at = platform::getEnv("TAVRIN_TEST_REBASE_STOP_AT");
  if (!at.empty() && at == std::to_string(++reached)) std::_Exit(137);
#endif
}

bool isPackageFileName(std::string_view name) {
  if (name == kManifestName || name == kRebaseReportName || name == kReportName || name == kInstallPlanName) return true;
  const std::string_view suffix = kArchiveSuffix;
  return textutil::hasSuffix(name, suffix) && isSafeNodeID(name.substr(0, name.size() - suffix.size()));
}

OutputRun::~OutputRun() {
  if (working_) (void)abandon({});
}

std::string OutputRun::left() const {
  if (!started_) return std::string();
  return pending_ ? kToldCommitted : kToldAsItWas;
}

Error OutputRun::begin(const std::string& output, const std::string& node, std::string_view what) {
  output_ = output;
  node_ = node;
  started_ = true;
  // The output held for the whole run, with the lock every writer of an output takes; one this
  // run made goes again when the run ends before its package is in place (refused, or failed).
  if (Error e = held_.hold(output, what)) return e;
  // (Every name below the output is reached through the folder held there.)

  // A run killed after its new pieces were whole is finished, one killed before is undone.
  Journal j;
  if (Error e = readJournal(out(), j)) return e;
  if (j.found && j.state == kStateCommit) {
    pending_ = true;
    work_ = j.work;
    working_ = false;
    std::vector<evidencekit::TreeFile> sums;
    std::vector<platform::DirEntry> pieces;
    if (Error e = plannedSums(out(), work_, sums, pieces)) return e;
    MoveIn moves(out(), work_);
    if (Error e = moves.run()) return e;
    moves.close();
    if (Error e = out().sync()) return e;
    if (Error e = writeSums(out(), sums, pieces)) return e;
    if (Error e = out().remove(kRebaseJournalName)) return e;
    if (Error e = out().sync()) return e;
    pending_ = false;
    (void)removeWork(out(), work_);
    evidencekit::noteRecovered(output_, "finished", pieceNames(pieces));
  } else if (j.found) {
    std::vector<platform::DirEntry> pieces;
    if (platform::Dir fresh; !out().openDir(j.work + "/new", fresh)) (void)fresh.list(pieces);
    if (Error e = removeWork(out(), j.work)) return e;
    if (Error e = out().remove(kRebaseJournalName)) return e;
    evidencekit::noteRecovered(output_, "put back", pieceNames(pieces), {j.work});
  }
  work_.clear();
  removeLeftovers(out(), node_);
  return {};
}

Error OutputRun::startWork() {
  // The journal names the work directory before it exists: every failure until the new pieces
  // take their names removes it and leaves the output as it was.
  for (int attempt = 0;; attempt++) {
    const std::string work = platform::baseName(platform::tempNameFor(platform::join(output_, kWorkBase)));
    if (Error e = writeJournal(out(), kStateStaging, work)) {
      (void)out().remove(kRebaseJournalName);
      return e;
    }
    Error e = out().makeDir(work, kDirMode);
    if (!e) {
      work_ = work;
      working_ = true;
      break;
    }
    if (e.kind() != Error::Kind::Exist || attempt == 15) {
      (void)out().remove(kRebaseJournalName);
      return e;
    }
  }
  platform::Dir work;
  Error e = out().openDir(work_, work);
  if (!e) e = work.info(workMade_);
  if (!e) e = platform::writeFileAtomic(work, kWorkMark, "package run work directory\n", kFileMode);
  if (!e) e = work.makeDir("new", kDirMode);
  work.close();  // (before the work goes: Windows removes no folder held open)
  return e ? abandon(e) : e;
}

Error OutputRun::piecesDir(platform::Dir& dir) const { return out().openDir(work_ + "/new", dir); }

Error OutputRun::makePieceDir(std::string_view name, platform::Dir& dir) const {
  platform::Dir fresh;
  if (Error e = out().openDir(work_ + "/new", fresh)) return e;
  if (Error e = fresh.makeDir(name, kDirMode)) return e;
  return fresh.openDir(name, dir);
}

Error OutputRun::abandon(Error e) {
  if (!working_) return e;
  working_ = false;
  // The journal goes only with the work it names: otherwise the next run removes both.
  if (!removeWork(out(), work_, &workMade_)) (void)out().remove(kRebaseJournalName);
  return e;
}

Error OutputRun::backOut(Error e, MoveIn* moves) {
  // The journal stops saying "commit" only once every move is taken back; otherwise it keeps
  // saying so, and the next run finishes the package from wherever the moves stand.
  // The moves taken back are synced, every folder they touched, before the journal stops saying
  // "commit": a sync that fails keeps it so (the next run finishes the package), and is said.
  const bool undone = moves == nullptr || moves->undo();
  const Error synced = undone && moves != nullptr ? moves->sync() : Error();
  if (moves != nullptr) moves->close();
  if (synced) {
    working_ = false;
    return Error::make(e.text() + "; what was put back could not be made durable (" + synced.text() + ")", e.kind());
  }
  bool said = false;
  if (undone) (void)writeJournalChecked(out(), kStateStaging, work_, said);
  if (said) {
    pending_ = false;
    return abandon(e);
  }
  working_ = false;
  return e;
}

Error OutputRun::commit() {
  // Everything the new SHA256SUMS.txt will list is read now that the new pieces are whole,
  // while the output is as it was.
  std::vector<evidencekit::TreeFile> sums;
  std::vector<platform::DirEntry> pieces;
  if (Error e = plannedSums(out(), work_, sums, pieces)) return abandon(e);
  platform::testPause("package-hashed");
  // The new pieces' names are on the disk before the journal vouches for them.
  if (Error e = syncWork(out(), work_)) return abandon(e);
  stopPoint();

  // From here on the journal says that every new piece is whole: a killed run is finished by
  // the next one.
  bool said = false;
  if (Error e = writeJournalChecked(out(), kStateCommit, work_, said)) {
    if (!said) return abandon(e);
    pending_ = true;
    return backOut(e, nullptr);
  }
  pending_ = true;
  stopPoint();
  platform::testPause("rebase-move-in");
  MoveIn moves(out(), work_);
  Error e = moves.run();
  // The moves are on the disk before the sums vouch for them, and the sums before exit 0.
  if (!e) e = out().sync();
  bool sumsAside = false;  // the old SHA256SUMS.txt stands aside: one at the top is the new one
  if (!e) {
    stopPoint();
    sumsAside = true;
    e = writeSums(out(), sums, pieces);
  }
  if (e) {
    // The new sums must go before any move is taken back: otherwise they would vouch for the old
    // pieces. Where they cannot, the package stands whole and the next run finishes it.
    if (sumsAside && out().remove(evidencekit::kSumsName)) {
      if (platform::FileInfo fi; !out().stat(evidencekit::kSumsName, fi)) {
        moves.close();
        working_ = false;
        return e;
      }
    }
    return backOut(e, &moves);
  }
  moves.close();
  working_ = false;
  held_.keep();  // the new package is in place: the output stays, made by this run or not
  evidencekit::noteSealed(held_);
  stopPoint();
  // The output is whole; the journal goes (for good: its folder synced), and then the old
  // pieces, as far as they can.
  if (Error e = out().remove(kRebaseJournalName)) return e;
  if (Error e = out().sync()) return e;
  pending_ = false;
  stopPoint();
  (void)removeWork(out(), work_, &workMade_);
  return {};
}

}  // namespace runtimepackage

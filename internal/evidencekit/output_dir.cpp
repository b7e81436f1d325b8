#include "internal/evidencekit/output_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/room.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// The watch open on this process (SealWatch), or nullptr.
std::mutex watchMu;
SealWatch* watching = nullptr;
std::vector<SealWatch::Sealed>* watched = nullptr;

enum class Watched { Sealed, LetGo, Said };

// Whether the folder held as dir is the one kept as s: by its identity, or where the system
// gives none, as sameFolder tells it from the folder kept open.
bool isKept(const SealWatch::Sealed& s, const platform::Dir& dir) {
  if (s.self) return sameFolder(*s.self, dir);
  platform::FileInfo fi;
  return (s.id.device != 0 || s.id.inode != 0) && !dir.info(fi) && fi.sameEntry(s.id);
}

// Keeps a folder sealed, or marks one kept as let go or said, in the watch open.
void watch(const OutputDir& out, Watched what) {
  platform::FileInfo id;
  if (out.dir().info(id)) return;
  std::lock_guard<std::mutex> g(watchMu);
  if (watched == nullptr) return;
  for (SealWatch::Sealed& s : *watched)
    if (isKept(s, out.dir())) {
      if (what == Watched::Sealed) {
        s.path = out.path();
        s.done = false;
      } else {
        s.done = true;
        if (what == Watched::LetGo) s.self.reset();  // (Windows removes no folder held open)
      }
      return;
    }
  if (what != Watched::Sealed) return;
  SealWatch::Sealed s{out.path(), id, nullptr, false};
  if (id.device == 0 && id.inode == 0) {
    // (One that can be told neither way is not kept.)
    auto self = std::make_shared<platform::Dir>();
    if (out.dir().openDir("", *self)) return;
    s.self = std::move(self);
  }
  watched->push_back(std::move(s));
}

}  // namespace

void noteSealed(const OutputDir& out) { watch(out, Watched::Sealed); }

SealWatch::SealWatch() {
  std::lock_guard<std::mutex> g(watchMu);
  outer_ = watching;
  watching = this;
  watched = &sealed_;
}

SealWatch::~SealWatch() {
  std::lock_guard<std::mutex> g(watchMu);
  watching = outer_;
  watched = outer_ ? &outer_->sealed_ : nullptr;
  if (watched != nullptr) watched->insert(watched->end(), sealed_.begin(), sealed_.end());
}

std::vector<std::string> SealWatch::movedPaths() const {
  std::vector<Sealed> kept;
  {
    std::lock_guard<std::mutex> g(watchMu);
    kept = sealed_;
  }
  std::vector<std::string> out;
  for (const Sealed& s : kept) {
    if (s.done) continue;
    platform::Dir there;
    if (!there.open(s.path) && isKept(s, there)) continue;
    out.push_back(s.path);
  }
  return out;
}

Error SealWatch::moved(std::string* path) const {
  const std::vector<std::string> paths = movedPaths();
  if (paths.empty()) return {};
  if (path) *path = paths.front();
  return sealedFolderMoved(paths.front());
}

Error sealedFolderMoved(const std::string& path) {
  return Error::make(path + " no longer leads to the folder this run sealed: it, or a folder above it, was moved or "
                            "renamed while the run worked, and the evidence is in that folder, wherever it is now; "
                            "put it back at its name");
}

namespace {

constexpr std::uint32_t kDirMode = 0755;

// The operator's part of a folder path: an empty one is the working directory.
std::string baseOf(const FolderPath& at) { return at.base.empty() ? std::string(".") : at.base; }

// The folders lent by their holders, by the path they are lent under (the latest lend last).
std::mutex lentMu;
std::map<std::string, std::vector<const platform::Dir*>>& lentFolders() {
  static std::map<std::string, std::vector<const platform::Dir*>> lent;
  return lent;
}

// The folders held by this process's holds (OutputDir), by the path each was held at (the
// latest hold last): a later hold at or below one of them goes through it.
std::mutex heldPathsMu;
std::map<std::string, std::vector<const platform::Dir*>>& heldPaths() {
  static std::map<std::string, std::vector<const platform::Dir*>> held;
  return held;
}

// Whether the cleaned path p is the cleaned base b or lies below it, and what below it.
bool liesIn(std::string_view p, std::string_view b, std::string_view& below) {
  if (p == b) {
    below = {};
    return true;
  }
  if (b == ".") {  // the working directory: every local path
    if (!platform::isLocalName(p)) return false;
    below = p;
    return true;
  }
  if (p.size() <= b.size() || p.compare(0, b.size(), b) != 0) return false;
  if (platform::isSeparator(b.back())) {  // a volume's root
    below = p.substr(b.size());
    return true;
  }
  if (!platform::isSeparator(p[b.size()])) return false;
  below = p.substr(b.size() + 1);
  return true;
}

}  // namespace

namespace {

// The folder of table (guarded by mu) under the longest base that path lies at or below.
const platform::Dir* folderOf(std::mutex& mu, std::map<std::string, std::vector<const platform::Dir*>>& table,
                              std::string_view path, std::string& rel) {
  rel.clear();
  std::lock_guard<std::mutex> g(mu);
  if (table.empty()) return nullptr;
  const std::string p = platform::clean(path);
  const platform::Dir* found = nullptr;
  std::size_t foundLength = 0;
  for (const auto& [base, dirs] : table) {
    const std::string b = platform::clean(base);
    std::string_view below;
    if (dirs.empty() || !liesIn(p, b, below) || (found && b.size() <= foundLength)) continue;
    found = dirs.back();
    foundLength = b.size();
    rel = platform::toSlash(below);
  }
  return found;
}

void addTo(std::mutex& mu, std::map<std::string, std::vector<const platform::Dir*>>& table, const std::string& path,
           const platform::Dir* dir) {
  std::lock_guard<std::mutex> g(mu);
  table[path].push_back(dir);
}

void removeFrom(std::mutex& mu, std::map<std::string, std::vector<const platform::Dir*>>& table,
                const std::string& path, const platform::Dir* dir) {
  std::lock_guard<std::mutex> g(mu);
  auto it = table.find(path);
  if (it == table.end()) return;
  std::vector<const platform::Dir*>& dirs = it->second;
  for (auto d = dirs.end(); d != dirs.begin();) {
    if (*--d == dir) {
      dirs.erase(d);
      break;
    }
  }
  if (dirs.empty()) table.erase(it);
}

// The folder a hold of this process holds (see heldPaths) at or above the whole of a folder
// path (its base and what is below it), with rel set to the rest of the path below it.
const platform::Dir* heldFolderAt(const FolderPath& at, std::string& rel) {
  const std::string base = at.base.empty() ? std::string(".") : at.base;
  return folderOf(heldPathsMu, heldPaths(), at.below.empty() ? base : platform::join(base, platform::fromSlash(at.below)),
                  rel);
}

}  // namespace

const platform::Dir* lentFolderOf(std::string_view path, std::string& rel) {
  return folderOf(lentMu, lentFolders(), path, rel);
}

LentFolder::LentFolder(const platform::Dir& dir, std::string path) : path_(std::move(path)), dir_(&dir) {
  addTo(lentMu, lentFolders(), path_, dir_);
}

LentFolder::~LentFolder() { removeFrom(lentMu, lentFolders(), path_, dir_); }


bool isTempFileOf(std::string_view name, std::string_view base) {
  const std::string prefix = platform::tempNameHead(base) + ".tmp-";
  return platform::isTempName(name) && textutil::hasPrefix(name, prefix) && name.rfind(".tmp-") + 5 == prefix.size();
}

// What the opens of one folder in this process share: the lock, the folder held open, and the
// temporary files each folder held when it was first written into (the candidates for removal:
// what this run makes itself later is never among them).
struct OutputDir::Held {
  std::string key;
  platform::FileLock lock;
  platform::Dir dir;
  std::mutex mu;
  std::map<std::string, std::vector<std::string>> leftovers;  // by folder ("" the top)
  // For a hold taken before the run's first write: the folders it made, the one nearest the
  // root first, each with the folder above it held from the make to the take-back; the
  // operator's base held (for a program's folder below it); and whether anything has been
  // written into the folder.
  // Each made folder is lent under its path for the hold's life (see LentFolder): an open of
  // this process at or below it goes through the folder made, never by its path again.
  std::vector<platform::MadeDir> made;
  std::vector<std::unique_ptr<LentFolder>> lent;
  platform::Dir base;
  std::atomic<bool> written{false};
  bool removeUnwritten = false;  // an early hold, taken (or one that failed after it made folders)
  // The path this hold is listed under in heldPaths, while it is; empty when it is not.
  std::string heldAt;

  ~Held();
  // Removes the folders made, the nearest first, while they are empty.
  void removeMade();
};

namespace {

// The folders held by this process, by their real path.
std::mutex registryMu;
std::map<std::string, std::weak_ptr<void>>& registry() {
  static std::map<std::string, std::weak_ptr<void>> held;
  return held;
}

}  // namespace

OutputDir::Held::~Held() {
  if (!heldAt.empty()) removeFrom(heldPathsMu, heldPaths(), heldAt, &dir);
  {
    std::lock_guard<std::mutex> g(registryMu);
    auto it = registry().find(key);
    if (it != registry().end() && it->second.expired()) registry().erase(it);
    dir.close();
    lock.release();
  }
  lent.clear();
  if (removeUnwritten && !written) removeMade();
}

void OutputDir::Held::removeMade() {
  if (made.empty()) return;
  // (Tests can hold a run here: the pause point "output-take-back".)
  platform::testPause("output-take-back");
  base.close();  // Windows removes no folder held open
  // Each folder goes through the folder held above it, never by its path again, and only while
  // it is the very folder made and empty: one that another run has taken meanwhile holds its
  // lock file, and whatever has been moved to its name (a link, a file, another's folder) stays.
  // The folder made is held open until it has gone, so that no folder made meanwhile in its
  // place can have its file number.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    (void)it->parent.removeIfSame(it->name, it->info);
    it->self.close();
    it->parent.close();
  }
}

OutputDir::~OutputDir() { release(); }

void OutputDir::release() {
  dropAhead();
  reserves_.clear();
  placing_ = false;
  placingFiles_.clear();
  journaled_ = false;
  act_.clear();
  actRecord_.clear();
  actFiles_.clear();
  interrupted_ = InterruptedAct{};
  supersededJournal_.clear();
  superseded_ = false;
  journalAfterSync_ = false;
  held_.reset();
  dirty_.clear();
  wrote_.clear();
  syncedTop_ = false;
}

const platform::Dir& OutputDir::dir() const {
  static const platform::Dir none;
  return held_ ? held_->dir : none;
}

std::string OutputDir::pathOf(std::string_view rel) const { return rel.empty() ? path_ : pathBelow(path_, rel); }

std::string pathBelow(std::string_view folder, std::string_view rel) {
  if (platform::separator() == '\\' || !hasStepBack(folder)) return platform::join(folder, platform::fromSlash(rel));
  std::string out(folder);
  if (rel.empty()) return out;
  if (!platform::isSeparator(out.back())) out += platform::separator();
  return out + platform::clean(platform::fromSlash(rel));
}

std::string FolderPath::path() const {
  // (A drive-relative base is named by its absolute path, as join names what lies below one.)
  if (below.empty() && !platform::isDriveRelative(base)) return base;
  return pathBelow(base, below);
}

FolderPath deployLogsFolder(std::string root, std::string_view name) {
  return {std::move(root), "deploy-logs/" + std::string(name)};
}

std::string SecondNames::name(int n) const {
  if (n == 0 && plain) return head + "Z";
  return head + std::to_string(1000 + n).substr(1) + "Z";
}

namespace {
constexpr int kNamesInSecond = 1000;
}  // namespace

bool holdsAnyOf(const platform::Dir& dir, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    platform::FileInfo fi;
    return !dir.stat(name, fi);
  });
}

FolderPath defaultFolder(std::string root, std::string_view prefix, const timeutil::Time& at, bool plain,
                         std::string_view folder) {
  auto names = std::make_shared<SecondNames>();
  std::string stamp = timeutil::compactStamp(at);
  stamp.pop_back();  // the "Z"
  names->head = std::string(prefix) + stamp;
  names->plain = plain;
  const std::string above = std::string(folder) + "/";
  FolderPath path(std::move(root), above + names->name(0));
  path.fresh = names;
  // The first name no folder has now (an entry of another kind at a name stops the search there:
  // the hold refuses it); the hold makes it, or the next one free by then.
  for (int n = 0; n < kNamesInSecond; n++) {
    FolderPath at(path.base, above + names->name(n));
    bool there = false;
    if (checkFolder(at, there) || !there) {
      names->first = n;
      path.below = std::move(at.below);
      break;
    }
  }
  return path;
}

Error checkFolder(const FolderPath& at, bool& there) {
  there = false;
  std::string rel;
  std::string_view below = at.below;
  const platform::Dir* lent = lentFolderOf(baseOf(at), rel);
  if (!lent && (lent = heldFolderAt(at, rel))) below = {};
  if (lent) {
    platform::Dir base, folder;
    if (Error e = lent->openDir(rel, base)) return e.notExist() ? Error() : e;
    if (Error e = base.openDir(below, folder)) return e.notExist() ? Error() : e;
    there = true;
    return {};
  }
  platform::FileInfo fi;
  if (platform::stat(baseOf(at), fi) || !fi.isDir()) return {};
  if (!at.below.empty()) {
    platform::Dir base, folder;
    if (Error e = base.open(baseOf(at))) return e.notExist() ? Error() : e;
    if (Error e = base.openDir(at.below, folder)) return e.notExist() ? Error() : e;
  }
  there = true;
  return {};
}

namespace {

// Makes a run's default folder new in dir, the folder held above it: the first of names, from
// names.first on, that no entry has (an exclusive make: a folder at a name, another run's or an
// operator's, gives way to the next one; an entry of another kind refuses the run as the hold of
// it would). dir is then the folder made, noted in made, and names.made its name.
Error makeFresh(SecondNames& names, platform::Dir& dir, std::vector<platform::MadeDir>& made) {
  int gone = 0;  // names whose entry went between the make and the look at it, tried again
  for (int n = names.first; n < kNamesInSecond; n++) {
    const std::string name = names.name(n);
    if (Error e = dir.makeDir(name, kDirMode)) {
      if (e.kind() != Error::Kind::Exist) return e;
      platform::Dir there;
      const Error o = dir.openDir(name, there);
      if (!o) continue;  // a folder: another's
      if (!o.notExist() || ++gone > 4) return o;
      n--;
      continue;
    }
    platform::Dir child;
    if (Error e = dir.openDir(name, child)) return e;
    if (Error e = noteMade(dir, name, child, made)) return e;
    dir = std::move(child);
    names.made = name;
    return {};
  }
  return Error::make(dir.pathOf(names.name(names.first)) + " and every later name of that second are taken by other "
                     "folders: run again, or name the output folder",
                     Error::Kind::Exist);
}

// The path a hold of at reaches: a default folder the run has made, at the name made; above a
// default folder it has not made yet (fresh), the folder that will hold it; at itself otherwise.
FolderPath reachedBy(const FolderPath& at, bool fresh) {
  if (!at.fresh || (!fresh && at.fresh->made.empty())) return at;
  const std::size_t slash = at.below.rfind('/');
  std::string above = slash == std::string::npos ? std::string() : at.below.substr(0, slash);
  if (fresh) return {at.base, std::move(above)};
  return {at.base, above.empty() ? at.fresh->made : above + "/" + at.fresh->made};
}

// Whether each folder made is still the entry of its name in the folder above it: one moved
// away, or replaced (by a link, by another folder), ends the run before anything is written.
Error stillWhereMade(const std::vector<platform::MadeDir>& made) {
  for (const platform::MadeDir& m : made) {
    platform::FileInfo now;
    if (m.parent.stat(m.name, now) || !now.sameEntry(m.info))
      return Error::make(m.parent.pathOf(m.name) +
                             " is no longer the folder this run made there (moved away, or replaced by a link or "
                             "another folder); nothing was written",
                         Error::Kind::Link);
  }
  return {};
}

}  // namespace

Error OutputDir::hold(const FolderPath& at, std::string_view what, Role role, std::string_view lock) {
  return take(at, what, true, lock, role, true);
}

Error OutputDir::make(const FolderPath& at, std::string_view what, Role role, std::string_view lock) {
  return take(at, what, true, lock, role, true);
}

void OutputDir::keep() {
  if (held_) held_->written = true;
}

Error OutputDir::openExisting(const FolderPath& at, std::string_view what, std::string_view lock, Role role) {
  return take(at, what, false, lock, role, false);
}

Error OutputDir::take(const FolderPath& at, std::string_view what, bool create, std::string_view lock, Role role,
                      bool takeBack) {
  release();
  path_ = reachedBy(at, false).path();
  Error e;
  // A folder made and let go unwritten by another run's hold may go while this one takes it:
  // it is made again.
  for (int attempt = 0; attempt < 4; attempt++) {
    e = takeOnce(at, what, create, lock, role, takeBack);
    if (!e || !create || !e.notExist()) break;
  }
  if (!e && manifest_ == Manifest::Sealed && role == Role::Output) {
    // Asked of the folder held, before the run writes anything there.
    Error s = checkSumsSpelling(held_->dir);
    if (!s) s = checkSumsListable(held_->dir);
    if (s) {
      release();
      failure_ = Failure::Spelling;
      return s;
    }
  }
  return e;
}

Error OutputDir::takeOnce(const FolderPath& given, std::string_view what, bool create, std::string_view lock,
                          Role role, bool takeBack) {
  failure_ = Failure::Make;
  // A default folder the run has not made yet is made new (makeFresh) in the folder above it,
  // reached as any folder is; one it has made is held again at the name made.
  const bool fresh = create && given.fresh && given.fresh->made.empty();
  const FolderPath at = reachedBy(given, fresh);
  // A hold that fails lets the folder it made go (see removeUnwritten): the next one makes anew.
  struct Unmade {
    SecondNames* names;
    const std::shared_ptr<Held>& held;
    ~Unmade() {
      if (names && held) names->made.clear();
    }
  };
  auto held = std::make_shared<Held>();
  const Unmade unmade{fresh ? given.fresh.get() : nullptr, held};
  // The folders made are taken back when the hold fails from here on (a make's, only when one
  // of them is no longer where it was made).
  held->removeUnwritten = takeBack;
  // The path is looked up once: at a lent folder (one its holder lends, or one a hold of this
  // process made), at a folder a hold of this process holds (at or above the whole path), or
  // else at the nearest folder there. Everything below it is made and opened through the
  // folder held above it, and the folder held is the very one reached so.
  std::string rel;
  std::string_view below = at.below;
  platform::Dir& base = held->base;
  // (A path with a step back is read as the system reads it, never by its cleaned text.)
  const bool stepsBack = hasStepBack(baseOf(at));
  const platform::Dir* lent = stepsBack ? nullptr : lentFolderOf(baseOf(at), rel);
  if (!lent && !stepsBack && (lent = heldFolderAt(at, rel))) below = {};
  // Or by the walk from the root held (held_walk.h: below the root as named, or from the top,
  // inside where it reaches the root by its identity). A way out of the root refuses a folder
  // judged against it; one the run does not judge (reachedFrom) is then reached by its path, and
  // only outside the root: one that comes into the root so, below it (through the root's name
  // swapped for a link into it), is refused with the walk's error, nothing made there.
  bool named = false;
  Error walked;
  const auto cameBackIn = [&](Error e) {
    held->removeUnwritten = true;
    failure_ = Failure::Outside;
    return e;
  };
  if (!lent && from_ != nullptr) {
    bool outside = false;
    WalkWay way;
    way.made = create ? &held->made : nullptr;
    way.outside = &outside;
    if (Error e = from_->reach(baseOf(at), base, way); e && !(outside && within_ == nullptr)) {
      if (outside) {
        held->removeUnwritten = true;
        failure_ = Failure::Outside;
      }
      return e;
    } else if (e) {
      walked = e;
      if (Error k = from_->keptOutside(baseOf(at), walked)) return cameBackIn(k);
    }
    named = base.isOpen();
  }
  if (named) {
    // (reached by the walk)
  } else if (lent) {
    if (Error e = create ? downOwnNames(*lent, rel, &held->made, base) : lent->openDir(rel, base)) return e;
  } else if (create) {
    // (The operator's path, a step back read as the system reads it: after a link, one step up
    // from where the link leads.)
    if (Error e = platform::makeDirAll(baseOf(at), base, held->made, kDirMode)) return e;
  } else if (Error e = base.open(baseOf(at))) {
    return e;
  }
  if (Error e = create ? downOwnNames(base, below, &held->made, held->dir) : base.openDir(below, held->dir)) return e;
  if (fresh) {
    if (Error e = makeFresh(*given.fresh, held->dir, held->made)) return e;
    path_ = reachedBy(given, false).path();
  }
  if (!held->made.empty()) {
    // (Tests can hold a run here: the pause point "output-made".)
    platform::testPause("output-made");
    if (Error e = stillWhereMade(held->made)) {
      held->removeUnwritten = true;
      failure_ = Failure::Moved;
      return e;
    }
  }
  // (Judged again on the folder reached by its path, a name swapped meanwhile included.)
  if (walked)
    if (Error k = from_->keptOutside(held->dir, walked)) return cameBackIn(k);
  if (within_ != nullptr) {
    // Judged on the folder reached, before anything is written there (its lock file too).
    const platform::Dir* root = nullptr;
    Place place = Place::Outside;
    Error e = within_->dir(root);
    if (!e) e = placeOfHeld(*root, held->dir, place);
    if (e || place != Place::Inside) {
      held->removeUnwritten = true;
      failure_ = e ? Failure::Hold : place == Place::Frozen ? Failure::Frozen : Failure::Outside;
      if (e) return e;
      return Error::make(path_ + (place == Place::Frozen ? " lies in a frozen release area of the approved root "
                                                         : " lies outside the approved root ") +
                         within_->path());
    }
  }
  failure_ = Failure::Hold;
  // One hold per folder and lock file in this process, told by the folder's identity (taken
  // from the folder held, never from its path).
  std::string key;
  platform::FileInfo fi;
  if (Error e = held->dir.info(fi)) return e;
  if (fi.device != 0 || fi.inode != 0) {
    key = std::to_string(fi.device) + ":" + std::to_string(fi.inode);
  } else if (platform::realPath(path_, key)) {
    key = path_;
  }
  key.append("\n").append(lock);
  // (A folder not taken is let go after the registry's lock: its release takes that lock too.)
  std::unique_lock<std::mutex> g(registryMu);
  if (auto it = registry().find(key); it != registry().end()) {
    if (auto shared = std::static_pointer_cast<Held>(it->second.lock())) {
      held_ = std::move(shared);
      failure_ = Failure::None;
      g.unlock();
      // Another open of this folder holds it: the folders this one made (none but in a race
      // with a take-back) go with it.
      return {};
    }
  }
  held->key = key;
  bool taken = false;
  Error e = held->lock.tryLock(held->dir, lock, taken);
  // (No journal names a reserve yet: every one there is an earlier run's.)
  if (e.noRoom()) e = withEarlierReserves(held->dir, path_, {}, e);
  if (!e && !taken) {
    failure_ = Failure::Busy;
    e = Error::make(std::string(role == Role::Output ? "output directory" : "folder") + " is in use by another " +
                    std::string(what.empty() ? "run" : what) + ": " + path_);
  }
  if (!e) {
    for (const platform::MadeDir& m : held->made) held->lent.push_back(std::make_unique<LentFolder>(m.self, m.self.path()));
    // A later hold of this process at or below the folder goes through it, never by its path.
    held->heldAt = path_;
    addTo(heldPathsMu, heldPaths(), held->heldAt, &held->dir);
    registry()[key] = held;
    held_ = std::move(held);
    failure_ = Failure::None;
  }
  g.unlock();
  // What a run killed here left (its journal) is finished or put back before anything else.
  if (!e)
    if (Error m = mendInterruptedRun(held_->dir, actKinds_, &interrupted_)) {
      release();
      failure_ = Failure::Hold;
      return m;
    }
  // (Tests can hold a run here, the folder held and its lock taken: the pause points
  // "output-held" for a run's output and "folder-held" for another folder it writes.)
  if (!e) platform::testPause(!pause_.empty()            ? pause_
                              : role == Role::Output ? "output-held"
                                                     : "folder-held");
  return e;
}


Error OutputDir::folderOf(std::string_view rel, std::string& folder, std::string& name, platform::Dir& out) {
  if (!held_) return Error::make("write " + pathOf(rel) + ": output directory not open");
  const std::size_t slash = rel.rfind('/');
  folder = slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
  name = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  if (folder.empty()) return {};
  return held_->dir.makeDirs(folder, out, kDirMode);
}

Error OutputDir::clear(const std::string& folder, const platform::Dir& dir, std::string_view name) {
  dirty_.insert(folder);
  held_->written = true;
  wrote_.insert(folder.empty() ? std::string(name) : folder + "/" + std::string(name));
  return clearLeftovers(folder, dir, name);
}

Error OutputDir::clearLeftovers(const std::string& folder, const platform::Dir& dir, std::string_view name) {
  std::lock_guard<std::mutex> g(held_->mu);
  auto it = held_->leftovers.find(folder);
  if (it == held_->leftovers.end()) {
    std::vector<platform::DirEntry> entries;
    if (Error e = dir.list(entries)) return e;
    std::vector<std::string> temps;
    for (const platform::DirEntry& en : entries)
      if (en.type == platform::FileType::Regular && platform::isTempName(en.name) && en.name != kOutputLockName)
        temps.push_back(en.name);
    it = held_->leftovers.emplace(folder, std::move(temps)).first;
  }
  std::vector<std::string>& temps = it->second;
  for (auto t = temps.begin(); t != temps.end();) {
    if (isTempFileOf(*t, name)) {
      // Only a regular file goes, the very one looked at; whatever took the name since the
      // listing, or takes it meanwhile, is left alone.
      platform::FileInfo fi;
      if (!dir.stat(*t, fi) && fi.isRegular())
        if (Error e = dir.removeIfSame(*t, fi); e && !e.notExist()) return e;
      t = temps.erase(t);
    } else {
      ++t;
    }
  }
  return {};
}

Error OutputDir::makeDirs(std::string_view rel, platform::Dir& out, std::uint32_t mode) {
  if (!held_) return Error::make("mkdir " + pathOf(rel) + ": output directory not open");
  held_->written = true;
  dirty_.insert(std::string(rel));
  const std::size_t slash = rel.rfind('/');
  dirty_.insert(slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash)));
  return roomy(held_->dir.makeDirs(rel, out, mode));
}

Error OutputDir::takeBack(const std::vector<std::string>& rels) {
  watch(*this, Watched::LetGo);
  // The files written ahead go, through the folders they were made in, and those folders are
  // synced with the others.
  for (const Ahead& a : ahead_) {
    const std::size_t slash = a.rel.rfind('/');
    dirty_.insert(slash == std::string::npos ? std::string() : a.rel.substr(0, slash));
  }
  dropAhead();
  for (const std::string& rel : rels) {
    std::string folder, name;
    platform::Dir sub;
    if (Error e = folderOf(rel, folder, name, sub)) return e;
    dirty_.insert(folder);
    if (Error e = (folder.empty() ? held_->dir : sub).remove(name); e && !e.notExist()) return e;
  }
  if (Error e = sync()) return e;
  // Only now, with the files gone on the disk, the act did not begin: the journal no longer
  // records it (and the interrupted act's journal this run's took the place of is back).
  if (superseded_ && held_) {
    // In one atomic write: the folder is never left with neither journal.
    superseded_ = false;
    act_.clear();
    actRecord_.clear();
    actFiles_.clear();
    if (Error e = clearLeftovers("", held_->dir, kActJournalName)) return e;
    if (Error e = writeJournalFile(held_->dir, kActJournalName, supersededJournal_)) return e;
    supersededJournal_.clear();
  } else if (Error e = actDone()) {
    return e;
  }
  if (held_) held_->written = false;
  return {};
}

Error OutputDir::claim(std::string_view rel) {
  std::string folder, name;
  platform::Dir sub;
  if (Error e = folderOf(rel, folder, name, sub)) return e;
  return clear(folder, folder.empty() ? held_->dir : sub, name);
}

Error OutputDir::write(std::string_view rel, std::string_view bytes, std::uint32_t mode) {
  std::string folder, name;
  platform::Dir sub;
  if (Error e = folderOf(rel, folder, name, sub)) return e;
  const platform::Dir& at = folder.empty() ? held_->dir : sub;
  if (Error e = clear(folder, at, name)) return e;
  return roomy(platform::writeFileAtomic(at, name, bytes, mode));
}

Error OutputDir::writeAhead(std::string_view rel, std::string_view bytes, std::uint32_t mode) {
  std::string folder, name;
  platform::Dir sub;
  if (Error e = folderOf(rel, folder, name, sub)) return e;
  const platform::Dir& at = folder.empty() ? held_->dir : sub;
  if (platform::FileInfo fi; !at.stat(name, fi) && fi.isDir())
    return Error::make(at.pathOf(name) + " is a folder: the file cannot be written there");
  // (The leftovers are listed before this run's own temporary file is there: a later write's
  // clean-up never takes it.)
  if (Error e = clearLeftovers(folder, at, name)) return e;
  auto file = std::make_unique<platform::AtomicWriter>();
  if (Error e = file->open(at, name, mode)) return roomy(e);
  if (Error e = file->write(bytes)) return roomy(e);
  // Its identity, for the journal: the file the placing gives the name, and no other.
  platform::FileInfo written;
  if (Error e = file->info(written)) return e;
  for (auto it = ahead_.begin(); it != ahead_.end(); ++it)
    if (it->rel == rel) {
      ahead_.erase(it);
      break;
    }
  ahead_.push_back({std::string(rel), std::move(file), bytes.size(), platform::sha256Hex(bytes), FileId::of(written)});
  if (rel == kSumsName) sumsRead_.clear();  // a manifest of the caller's own: writeAheadSums notes its reads
  return {};
}

std::vector<TreeFile> OutputDir::writtenAhead() const {
  std::vector<TreeFile> out;
  for (const Ahead& a : ahead_) {
    TreeFile f;
    f.rel = a.rel;
    f.digest = a.digest;
    out.push_back(std::move(f));
  }
  return out;
}

std::uint64_t OutputDir::sizeAhead(std::string_view rel, bool& pending) const {
  for (const Ahead& a : ahead_)
    if (a.rel == rel) return pending = true, a.size;
  pending = false;
  return 0;
}

Error OutputDir::writeAheadJSON(std::string_view rel, const jsonx::Value& record) {
  std::string text;
  if (Error e = indentedJSONBytes(record, text)) return e;
  return writeAhead(rel, text);
}

Error OutputDir::placeAheadNew(std::string_view rel) {
  auto it = std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& a) { return a.rel == rel; });
  if (it == ahead_.end() || !held_) return Error::make("place " + pathOf(rel) + ": nothing written ahead");
  const std::size_t slash = it->rel.rfind('/');
  dirty_.insert(slash == std::string::npos ? std::string() : it->rel.substr(0, slash));
  if (Error e = roomy(it->file->commitNew())) return e;
  held_->written = true;
  wrote_.insert(it->rel);
  ahead_.erase(it);
  return sync();
}

Error OutputDir::placeAhead(std::vector<std::string>* missing) {
  while (!ahead_.empty()) {
    Ahead& next = ahead_.front();
    const std::size_t slash = next.rel.rfind('/');
    dirty_.insert(slash == std::string::npos ? std::string() : next.rel.substr(0, slash));
    if (held_) held_->written = true;
    if (Error e = roomy(next.file->commit())) {
      if (missing) {
        missing->clear();
        for (const Ahead& a : ahead_) missing->push_back(a.rel);
      }
      dropAhead();
      return e;
    }
    wrote_.insert(next.rel);
    ahead_.erase(ahead_.begin());
  }
  return {};
}

std::vector<JournalFile> OutputDir::aheadJournalFiles() const {
  std::vector<JournalFile> files;
  for (const Ahead& a : ahead_) files.push_back({a.rel, a.file->tempName(), std::string(), a.digest, a.id, {}});
  return files;
}

Error OutputDir::writeJournal() {
  if (!held_) return {};
  ActJournal j;
  j.reserves = reserves_;
  j.placing = placing_;
  if (placing_) {
    j.files = placingFiles_;
  } else if (!act_.empty()) {
    j.files = actFiles_;
  } else if (!j.reserves.empty()) {
    j.files = aheadJournalFiles();
  }
  // An act beyond the folder stays recorded through a placing of the files it wrote ahead (the
  // first run's state), so that a run killed in the middle of it leaves its act said too.
  if (!act_.empty() && (actRecord_.empty() || std::any_of(j.files.begin(), j.files.end(), [&](const JournalFile& f) {
                          return f.rel == actRecord_;
                        }))) {
    j.act = act_;
    j.actRecord = actRecord_;
    j.actWhere = actWhere_;
  }
  if (j.empty() && !journaled_) return {};
  // (A killed run's half-written journal, of its own atomic write, goes first.)
  if (Error e = clearLeftovers("", held_->dir, kActJournalName)) return e;
  // (A write that fails at its sync may have left the journal there: it is the run's to remove.)
  if (!j.empty()) journaled_ = true;
  if (Error e = writeActJournal(held_->dir, j)) return roomy(e);
  journaled_ = !j.empty();
  return {};
}

Error OutputDir::journalAct(std::string kind, std::string record, std::string where) {
  if (!held_) return Error::make("journal " + path_ + ": output directory not open");
  std::vector<JournalFile> files = aheadJournalFiles();
  if (!record.empty() && std::none_of(files.begin(), files.end(), [&](const JournalFile& f) { return f.rel == record; })) {
    // A file made at its name through this hold: named by its identity and bytes as it is now.
    std::string folder, name;
    platform::Dir sub;
    if (Error e = folderOf(record, folder, name, sub)) return e;
    const platform::Dir& at = folder.empty() ? held_->dir : sub;
    platform::FileInfo fi;
    if (Error e = at.stat(name, fi)) return e;
    std::string digest;
    if (Error e = platform::sha256File(at, name, digest)) return e;
    platform::FileInfo again;
    if (Error e = at.stat(name, again)) return e;
    if (!FileId::of(fi).known || !FileId::of(fi).is(again))
      return Error::make(at.pathOf(name) + " changed while it was read");
    files.push_back({record, std::string(), std::string(), digest, FileId::of(fi), {}});
  }
  // The journal of an interrupted act given to this run, which this one's takes the place of:
  // kept, for a take-back to write it back.
  if (!interrupted_.kind.empty() && !superseded_) {
    bool found = false;
    if (Error e = readJournalFile(held_->dir, kActJournalName, "journal of an interrupted run", supersededJournal_,
                                  found))
      return e;
    superseded_ = found;
  }
  // (Named whole, for a later run from another working folder.)
  if (std::string whole; !where.empty() && !platform::isAbs(where) && !platform::absPath(where, whole))
    where = std::move(whole);
  act_ = std::move(kind);
  actRecord_ = std::move(record);
  actWhere_ = std::move(where);
  actFiles_ = std::move(files);
  if (Error e = writeJournal()) {
    (void)actDone();
    return e;
  }
  return {};
}

Error OutputDir::sealAct(const std::function<Error()>& writeManifest, const std::vector<OutputDir*>& acted,
                         std::string_view rel) {
  if (Error e = seal(writeManifest, rel)) return e;
  return endAct(acted);
}

Error OutputDir::sealAheadAct(const SumsAhead& sumsOf, const std::vector<OutputDir*>& acted,
                              std::vector<std::string>* missing) {
  if (Error e = sealAheadAs(sumsOf, missing)) return e;
  return endAct(acted);
}

Error OutputDir::endAct(const std::vector<OutputDir*>& acted) {
  if (Error e = actDone()) return e;
  for (OutputDir* folder : acted)
    if (folder != nullptr && folder != this)
      if (Error e = folder->actDone()) return e;
  return {};
}

bool OutputDir::holdsFolderAt(const std::string& path) const {
  if (!held_ || path.empty()) return false;
  platform::Dir there;
  return !there.open(path) && sameFolder(there, held_->dir);
}

Error stillNamedAs(const OutputDir& out, const std::string& path) {
  watch(out, Watched::Said);
  if (out.holdsFolderAt(path)) return {};
  return sealedFolderMoved(path);
}

std::string movedSince(RootHold& root, std::string_view where, const OutputDir& out, std::string& named) {
  watch(out, Watched::Said);
  std::string moved = rootMovedFinding(root, where);
  const bool leads = named.empty() || out.holdsFolderAt(named);
  if (moved.empty() && !leads) moved = std::string(kOutputMovedFinding) + stillNamedAs(out, named).text();
  if (!leads) named.clear();
  return moved;
}

bool saysMovedSince(const std::vector<std::string>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const std::string& f) {
    return std::string_view(f).starts_with(kRootMovedFinding) || std::string_view(f).starts_with(kOutputMovedFinding);
  });
}

ActEvidence actEvidence(const InterruptedAct& act, const OutputDir* out) {
  if (act.where.empty()) return ActEvidence::Unsealed;
  if (out != nullptr && out->holdsFolderAt(act.where)) return ActEvidence::Here;
  platform::Dir there;
  if (there.open(act.where)) return ActEvidence::Unsealed;
  platform::FileInfo fi;
  if (Error e = there.stat(kActJournalName, fi); !e || !e.notExist()) return ActEvidence::Unsealed;
  if (there.stat(kSumsName, fi) || !fi.isRegular()) return ActEvidence::Unsealed;
  return ActEvidence::Whole;
}

Error OutputDir::actDone() {
  if (act_.empty()) return {};
  act_.clear();
  actRecord_.clear();
  actFiles_.clear();
  return writeJournal();
}

Error OutputDir::settleInterruptedAct(std::string_view verdict, bool keepPlaced) {
  if (!held_) return Error::make("settle " + path_ + ": output directory not open");
  if (interrupted_.kind.empty()) return {};
  // (A killed run's half-written journal, of its own atomic write, goes first.)
  if (Error e = clearLeftovers("", held_->dir, kActJournalName)) return e;
  if (superseded_) {
    // This run's own journal took its place: nothing of it is left on the disk but what this
    // run's act settles.
    noteRecovered(path_, verdict,
                  {interrupted_.record.empty() ? "the earlier " + interrupted_.kind + "'s act" : interrupted_.record});
    superseded_ = false;
    supersededJournal_.clear();
  } else if (Error e = evidencekit::settleInterruptedAct(held_->dir, verdict, keepPlaced)) {
    return e;
  }
  interrupted_ = InterruptedAct{};
  return {};
}

Error OutputDir::roomy(Error e) const {
  if (!e.noRoom() || !held_) return e;
  return withEarlierReserves(held_->dir, path_, reserves_, e);
}

Error OutputDir::journalReserve(const std::vector<std::string>& names) {
  reserves_.insert(reserves_.end(), names.begin(), names.end());
  return writeJournal();
}

void OutputDir::journalReserveLeft(const std::vector<std::string>& given, const std::vector<std::string>& left) {
  for (const std::string& name : given)
    if (std::find(left.begin(), left.end(), name) == left.end())
      reserves_.erase(std::remove(reserves_.begin(), reserves_.end(), name), reserves_.end());
  // (Housekeeping: a journal that cannot be written now still names what it named.)
  (void)writeJournal();
}

PartlyChanged partlyChanged(const std::vector<NotPutBack>& left) {
  PartlyChanged p;
  for (const NotPutBack& n : left) {
    (n.missing ? p.missing : p.changed).push_back(n.rel);
    if (!n.kept.empty()) p.kept.push_back(n.kept);
  }
  std::vector<std::string> parts;
  if (!p.changed.empty()) parts.push_back("changed: " + textutil::joinStrings(p.changed, ", "));
  if (!p.missing.empty()) parts.push_back("missing: " + textutil::joinStrings(p.missing, ", "));
  if (!p.kept.empty()) parts.push_back("copies kept: " + textutil::joinStrings(p.kept, ", "));
  p.text = textutil::joinStrings(parts, "; ");
  return p;
}

Error OutputDir::placeAheadWhole(std::vector<NotPutBack>* left) {
  if (left) left->clear();
  notPutBack_.clear();
  // What each step of the placing did, for the way back.
  struct Step {
    std::string rel, folder, name;
    platform::Dir sub;
    std::string kept;     // the temporary name the file at name is moved to; "" when none is there
    bool aside = false;   // whether it was moved there
    bool placed = false;  // whether the file written ahead has the name
  };
  std::vector<Step> steps;
  const auto at = [&](const Step& s) -> const platform::Dir& { return s.folder.empty() ? held_->dir : s.sub; };
  Error e;
  // The plan, in the journal before the first move: what each name holds goes aside to a name
  // chosen now, and the file written ahead takes its name.
  placingFiles_.clear();
  for (const Ahead& a : ahead_) {
    Step& s = steps.emplace_back();
    s.rel = a.rel;
    if ((e = folderOf(a.rel, s.folder, s.name, s.sub))) break;
    platform::FileInfo fi;
    if (!at(s).stat(s.name, fi)) {
      if (fi.isDir()) {
        e = Error::make(at(s).pathOf(s.name) + " is a folder: the file cannot be written there");
        break;
      }
      if (!FileId::of(fi).known) {
        e = Error::make(at(s).pathOf(s.name) + " is neither a file nor a link: the file cannot be written there");
        break;
      }
      s.kept = platform::baseName(platform::tempNameFor(s.name));
    }
    placingFiles_.push_back({a.rel, a.file->tempName(), s.kept, a.digest, a.id, s.kept.empty() ? FileId{} : FileId::of(fi)});
  }
  if (!e) {
    placing_ = true;
    if ((e = writeJournal())) placing_ = false;
  }
  if (e) {
    placingFiles_.clear();
    dropAhead();
    (void)writeJournal();
    return e;
  }
  for (std::size_t i = 0; i < steps.size(); i++) {
    Step& s = steps[i];
    Ahead& next = ahead_.front();
    dirty_.insert(s.folder);
    held_->written = true;
    if (!s.kept.empty()) {
      for (int attempt = 0; attempt < 16; attempt++) {
        e = at(s).renameNoReplace(s.name, at(s), s.kept);
        if (!e || e.kind() != Error::Kind::Exist) break;
        // The name chosen is taken: another, in the journal before the move.
        s.kept = platform::baseName(platform::tempNameFor(s.name));
        placingFiles_[i].kept = s.kept;
        if ((e = writeJournal())) break;
      }
      if (e) break;
      s.aside = true;
      // The journal names the file moved aside by its identity: one that took the name since the
      // plan was made is named anew before the placing goes on.
      platform::FileInfo moved;
      if (!at(s).stat(s.kept, moved) && !placingFiles_[i].keptId.is(moved)) {
        placingFiles_[i].keptId = FileId::of(moved);
        if ((e = writeJournal())) break;
      }
    }
    // The last file (a sealed folder's manifest) takes its name only once the folders hold the
    // others for good: a power cut then never leaves a manifest listing files not there.
    if (i + 1 == steps.size() && i > 0 && (e = sync())) break;
    // A manifest worked out ahead takes its name only while it is still true of the folder.
    if (s.rel == kSumsName && !sumsRead_.empty() && (e = checkSumsRead(held_->dir, sumsRead_))) break;
    if ((e = roomy(next.file->commit()))) break;
    dirty_.insert(s.folder);  // (a sync before it may have cleared the mark)
    s.placed = true;
    ahead_.erase(ahead_.begin());
  }
  if (!e) {
    if (std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.rel == kSumsName; }))
      watch(*this, Watched::Sealed);
    // Every file is in place: the files kept go, and the journal with them (one that cannot go
    // stays named there, and the next run removes it), once every folder renamed in is synced:
    // the journal never goes before what it names is durable.
    sumsRead_.clear();
    bool allGone = true;
    for (const Step& s : steps) {
      if (!s.aside) continue;
      dirty_.insert(s.folder);
      if (at(s).remove(s.kept)) allGone = false;
    }
    // (A sync that fails here keeps the journal until a later sync of the run's succeeds: the
    // caller's, which says the failure if it fails again.)
    if (sync()) {
      journalAfterSync_ = allGone;
      return {};
    }
    if (allGone) {
      placing_ = false;
      placingFiles_.clear();
    }
    (void)writeJournal();
    return {};
  }
  dropAhead();
  // The way back, the last step first: each name given what it held before the placing.
  std::vector<NotPutBack> notBack;
  for (auto s = steps.rbegin(); held_ && s != steps.rend(); ++s) {
    if (!s->folder.empty() && !s->sub.isOpen()) continue;  // its folder was never reached: nothing done there
    if (s->aside || s->placed) dirty_.insert(s->folder);
    Error back;
    if (s->aside) {
      back = at(*s).rename(s->kept, at(*s), s->name);
    } else if (s->placed) {
      platform::FileInfo fi;
      back = at(*s).stat(s->name, fi);
      if (!back) back = at(*s).removeIfSame(s->name, fi);
    }
    if (back) {
      platform::FileInfo fi;
      const bool missing = at(*s).stat(s->name, fi).notExist();
      notBack.push_back({s->rel, missing, s->aside ? at(*s).pathOf(s->kept) : std::string()});
    }
  }
  // Every folder renamed in (its subfolders too) is synced before the journal goes or is written
  // again: a power cut then never keeps the journal's removal and loses a rename back, which
  // would leave an earlier file under a temporary name that no journal names. Put back whole and
  // durable, the journal goes; otherwise it stays, naming the copies kept for the next run. A
  // failed sync is said with the placing's failure.
  const Error synced = sync();
  if (notBack.empty() && !synced) {
    placing_ = false;
    placingFiles_.clear();
    (void)writeJournal();
  }
  notPutBack_.assign(notBack.rbegin(), notBack.rend());
  if (left) *left = notPutBack_;
  if (synced)
    return Error::make(e.text() + "; what was put back could not be made durable (" + synced.text() +
                           "): the folder's journal stays, and the next run finishes putting it back",
                       e.kind());
  return e;
}

Error OutputDir::sealAhead(std::vector<std::string>* missing, std::vector<NotPutBack>* notPutBack) {
  return sealAheadAs(topLevelSumsAhead, missing, notPutBack);
}

Error OutputDir::sealAheadAs(const SumsAhead& sumsOf, std::vector<std::string>* missing,
                             std::vector<NotPutBack>* notPutBack) {
  if (notPutBack) notPutBack->clear();
  auto fail = [&](Error e) {
    if (missing) {
      missing->clear();
      for (const Ahead& a : ahead_) missing->push_back(a.rel);
      if (std::find(missing->begin(), missing->end(), kSumsName) == missing->end()) missing->push_back(kSumsName);
    }
    dropAhead();
    return e;
  };
  if (!held_) return fail(Error::make("seal " + path_ + ": output directory not open"));
  if (Error e = checkSumsSpelling(held_->dir)) return fail(e);
  platform::testPause("output-seal");
  // The manifest lists the folder as it will be once the files written ahead are placed (those
  // by the bytes written), and is placed with them.
  if (Error e = writeAheadSums(sumsOf)) return fail(e);
  return placeWhole(missing, notPutBack);
}

Error OutputDir::writeAheadSums(const SumsAhead& sumsOf) {
  if (!held_) return Error::make("seal " + path_ + ": output directory not open");
  std::vector<TreeFile> pending = writtenAhead();
  pending.erase(std::remove_if(pending.begin(), pending.end(), [](const TreeFile& f) { return f.rel == kSumsName; }),
                pending.end());
  // The files it lists that the run did not write (an operator's reports and logs) are read as
  // they are: one that changed right after it was read is read again, the manifest worked out
  // anew, a bounded number of times; one that keeps changing refuses the run.
  std::string text;
  std::vector<TreeFile> read;
  for (int reworks = 0;; reworks++) {
    SumsReads reads;
    if (Error e = sumsOf(held_->dir, pending, text)) return e;
    read = reads.files();
    // (Tests can hold a run here, its manifest worked out: the pause point "sums-worked-out".)
    platform::testPause("sums-worked-out");
    // (by the files' times: the placing looks at their content, right before the manifest's name)
    const Error changed = checkSumsRead(held_->dir, read, nullptr, SumsLook::Times);
    if (!changed) break;
    if (reworks == kSumsRewrites) return changed;
  }
  if (Error e = writeAhead(kSumsName, text, 0644)) return e;
  sumsRead_ = std::move(read);
  return {};
}

Error OutputDir::placeWhole(std::vector<std::string>* missing, std::vector<NotPutBack>* notPutBack) {
  if (notPutBack) notPutBack->clear();
  std::vector<std::string> rels;
  for (const Ahead& a : ahead_) rels.push_back(a.rel);
  if (!held_) {
    if (missing) *missing = rels;
    dropAhead();
    return Error::make("place " + path_ + ": output directory not open");
  }
  const bool wasWritten = held_->written;
  std::vector<NotPutBack> left;
  // (A failed placing has synced every folder it renamed in, or said why not.)
  if (Error e = placeAheadWhole(&left)) {
    if (missing) *missing = rels;
    if (notPutBack) *notPutBack = left;
    if (left.empty()) held_->written = wasWritten;
    return e;
  }
  wrote_.insert(rels.begin(), rels.end());
  return sync();
}

bool OutputDir::madeFolder() const { return held_ && !held_->made.empty(); }

Error OutputDir::takeBackWritten() {
  const std::vector<std::string> rels(wrote_.begin(), wrote_.end());
  Error e = takeBack(rels);
  wrote_.clear();
  return e;
}

void OutputDir::dropAhead() {
  // Each file removed through the folder it was made in, the last written first.
  while (!ahead_.empty()) ahead_.pop_back();
  sumsRead_.clear();
}

Error OutputDir::create(std::string_view rel, std::string_view bytes, std::uint32_t mode, bool* made) {
  if (made) *made = false;
  std::string folder, name;
  platform::Dir sub;
  if (Error e = folderOf(rel, folder, name, sub)) return e;
  const platform::Dir& at = folder.empty() ? held_->dir : sub;
  // A name already taken is answered at once; for one taken while the data is written, the
  // final move decides, and it never replaces anything.
  if (platform::FileInfo fi; !at.stat(name, fi)) return platform::systemError("open", at.pathOf(name), EEXIST);
  if (Error e = clear(folder, at, name)) return e;
  platform::AtomicWriter w;
  if (Error e = w.open(at, name, mode)) return roomy(e);
  if (Error e = w.write(bytes)) return roomy(e);
  if (Error e = w.commitNew()) return roomy(e);
  if (made) *made = true;
  return sync();
}

Error OutputDir::writeJSON(std::string_view rel, const jsonx::Value& record) {
  std::string text;
  if (Error e = indentedJSONBytes(record, text)) return e;
  return write(rel, text);
}

Error OutputDir::sync() {
  if (!held_) return {};
  if (!syncedTop_) dirty_.insert(std::string());
  for (const std::string& folder : dirty_) {
    if (folder.empty()) {
      if (Error e = held_->dir.sync()) return e;
      syncedTop_ = true;
      continue;
    }
    platform::Dir sub;
    if (Error e = held_->dir.openDir(folder, sub)) {
      if (e.notExist()) continue;
      return e;
    }
    if (Error e = sub.sync()) return e;
  }
  dirty_.clear();
  if (journalAfterSync_) {
    // A placing whole whose folders are synced now: its journal goes.
    journalAfterSync_ = false;
    placing_ = false;
    placingFiles_.clear();
    (void)writeJournal();
  }
  return {};
}

Error OutputDir::seal(const std::function<Error()>& writeManifest, std::string_view rel) {
  {
    std::string folder, name;
    platform::Dir sub;
    if (Error e = folderOf(rel, folder, name, sub)) return e;
    if (Error e = checkSumsSpelling(folder.empty() ? held_->dir : sub, name)) return e;
  }
  if (Error e = sync()) return e;
  if (Error e = claim(rel)) return e;
  // The manifest's writer reads the file system's clock from a file of its own in the folder:
  // one a failed removal left there goes as the other dead temporaries do.
  std::string folder, name;
  platform::Dir sub;
  if (Error e = folderOf(rel, folder, name, sub)) return e;
  if (Error e = clear(folder, folder.empty() ? held_->dir : sub, platform::kClockFileBase)) return e;
  platform::testPause("output-seal");
  if (Error e = writeManifest()) return roomy(e);
  if (Error e = sync()) return e;
  watch(*this, Watched::Sealed);
  return {};
}

}  // namespace evidencekit

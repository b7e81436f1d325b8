// The check of a written manifest: every listed file still the one that was hashed.
#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace evidencekit {

namespace {

std::string_view parentOf(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

std::string_view baseOf(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// Opens the file a manifest lists at rel below dir, through held directories.
Error openListed(const platform::Dir& dir, std::string_view rel, platform::FileReader& in) {
  const std::string_view parent = parentOf(rel);
  if (parent.empty()) return in.open(dir, rel);
  platform::Dir at;
  if (Error e = dir.openDir(parent, at)) return e;
  return in.open(at, baseOf(rel));
}

// Hashes f.rel into f, clock read before; given a batch, the file is let go into it.
Error hashListed(const platform::Dir& dir, TreeFile& f, const SumsClock& clock, platform::CloseBatch* batch = nullptr) {
  f.digest.clear();
  f.seen = platform::FileInfo{};
  f.clockBeforeOpen = 0;
  platform::FileReader in;
  Error opened = openListed(dir, f.rel, in);
  // (A process near its limit of open files: the files the batch still holds are let go first.)
  if (opened && batch && batch->holding()) {
    batch->flush();
    opened = openListed(dir, f.rel, in);
  }
  if (opened) return opened;
  // (what the open saw, before the first byte is read: a write that comes after it changes the
  // file's times or size)
  if (Error e = in.info(f.seen)) return e;
  if (f.seen.device == clock.device) f.clockBeforeOpen = clock.nanos;
  Error e = platform::sha256Reader(in, f.digest);
  if (batch) in.closeInto(*batch);
  return e;
}

bool asHashed(const platform::FileInfo& seen, const platform::FileInfo& now) {
  return now.type == platform::FileType::Regular && now.size == seen.size && now.mtimeNanos == seen.mtimeNanos &&
         now.ctimeNanos == seen.ctimeNanos && now.device == seen.device && now.inode == seen.inode;
}

constexpr std::int64_t kSecond = 1000000000;
// The clock tick of a file system that keeps times to a fraction of a second, with room for the
// coarse clock the system stamps files with; and of one that keeps whole seconds (FAT: two).
constexpr std::int64_t kFineTick = kSecond / 10;
constexpr std::int64_t kCoarseTick = 2 * kSecond;

// Whether the times of a file as hashed can tell an edit made after the open: an edit (or a
// time set back after one) gives the file a change time in the tick of the edit, from the file
// system's clock, which had reached clockBeforeOpen before the open. So only a file whose last
// change fell within a tick of that reading (or later) can change unseen. Times with no part
// below the second are taken for a file system that keeps whole seconds.
bool timesTell(const TreeFile& f) {
  if (f.clockBeforeOpen == 0) return false;
  const platform::FileInfo& seen = f.seen;
  const std::int64_t changed = seen.ctimeNanos != 0 ? seen.ctimeNanos : seen.mtimeNanos;
  const bool coarse = (seen.mtimeNanos % kSecond == 0 && seen.ctimeNanos % kSecond == 0) ||
                      f.clockBeforeOpen % kSecond == 0;
  return changed < f.clockBeforeOpen - (coarse ? kCoarseTick : kFineTick);
}

// The indexes of the files that are not as they were hashed: one stat each, and a second hash
// of each (look Content), or of those whose times cannot tell (look Times). The files are looked
// at in the order given, the directory of the one before kept open: the files of a walk come
// directory by directory, so each directory is opened about once.
void changedFiles(const platform::Dir& dir, const std::vector<TreeFile>& files, std::vector<std::size_t>& changed,
                  SumsLook look) {
  changed.clear();
  platform::Dir at;
  std::string_view atRel;
  for (std::size_t i = 0; i < files.size(); i++) {
    if (files[i].seen.type == platform::FileType::Missing) continue;
    const std::string& rel = files[i].rel;
    platform::FileInfo now;
    Error e;
    if (const std::string_view parent = parentOf(rel); parent.empty()) {
      e = dir.stat(rel, now);
    } else {
      if (!at.isOpen() || parent != atRel) {
        at.close();
        atRel = parent;
        e = dir.openDir(parent, at);
      }
      if (!e) e = at.stat(baseOf(rel), now);
    }
    bool same = !e && asHashed(files[i].seen, now);
    if (same && (look == SumsLook::Content || !timesTell(files[i]))) {
      TreeFile again{rel, "", {}};
      same = !hashListed(dir, again, {}) && again.digest == files[i].digest && asHashed(files[i].seen, again.seen);
    }
    if (!same) changed.push_back(i);
  }
}

// The refusal of a manifest over a file that changed while it was written.
Error changedWhileWritten(const platform::Dir& dir, const TreeFile& f) {
  return Error::make(std::string("file changed while ") + kSumsName +
                     " was written: " + dir.pathOf(platform::fromSlash(f.rel)) +
                     " (stop what writes it, or move it out of the folder, then run again)");
}

thread_local SumsReads* openReads = nullptr;

}  // namespace

SumsReads::SumsReads() : outer_(openReads) { openReads = this; }

SumsReads::~SumsReads() { openReads = outer_; }

void SumsReads::note(const std::vector<TreeFile>& files) {
  if (!openReads) return;
  for (const TreeFile& f : files)
    if (!f.digest.empty() && f.seen.type != platform::FileType::Missing) openReads->files_.push_back(f);
}

Error checkSumsRead(const platform::Dir& dir, const std::vector<TreeFile>& files, std::vector<std::size_t>* changed,
                    SumsLook look) {
  std::vector<std::size_t> found;
  changedFiles(dir, files, found, look);
  if (changed) *changed = found;
  if (found.empty()) return {};
  return changedWhileWritten(dir, files[found.front()]);
}

SumsClock readSumsClock(const platform::Dir& dir) {
  platform::FileInfo now;
  if (platform::fileSystemNow(dir, now)) return {};
  return {now.ctimeNanos != 0 ? now.ctimeNanos : now.mtimeNanos, now.device};
}

Error hashSumsFile(const platform::Dir& dir, std::string_view rel, TreeFile& f, const SumsClock& clock,
                   platform::CloseBatch* batch) {
  f.rel = std::string(rel);
  return hashListed(dir, f, clock, batch);
}

Error writeCheckedSums(const platform::Dir& dir, std::vector<TreeFile>& files, const SumsTextOf& text,
                       const SumsWrite& write, const std::function<void()>& withdraw) {
  std::vector<std::size_t> changed;
  for (int rewrites = 0;; rewrites++) {
    if (Error e = write(text(files))) return e;
    platform::testPause("sums-written");
    // (by content: a file changed through a memory mapping whose page was dirty already shows it
    // in no time, size or identity, and the writer cannot tell the files its run wrote from others)
    changedFiles(dir, files, changed, SumsLook::Content);
    if (changed.empty()) return {};
    Error failed;
    const SumsClock clock = readSumsClock(dir);
    for (std::size_t i : changed) {
      if (rewrites == kSumsRewrites) {
        failed = changedWhileWritten(dir, files[i]);
        break;
      }
      if (Error e = hashListed(dir, files[i], clock)) {
        failed = e;
        break;
      }
    }
    if (failed) {
      if (withdraw) withdraw();
      return failed;
    }
  }
}

Error writeCheckedSumsIn(const platform::Dir& dir, std::vector<TreeFile>& files, const SumsTextOf& text,
                         std::string_view name) {
  if (Error e = checkSumsSpelling(dir, name)) return e;
  return writeCheckedSums(
      dir, files, text, [&](const std::string& t) { return platform::writeFileAtomic(dir, name, t, 0644); },
      [&] { (void)dir.remove(name); });
}

}  // namespace evidencekit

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

// Opens the file a manifest lists at rel: below dir through held directories, or (no dir) as a
// path whose last name is no link.
Error openListed(const platform::Dir* dir, std::string_view rel, platform::FileReader& in) {
  if (dir == nullptr) return platform::openFileNoFollow(rel, in);
  const std::string_view parent = parentOf(rel);
  if (parent.empty()) return in.open(*dir, rel);
  platform::Dir at;
  if (Error e = dir->openDir(parent, at)) return e;
  return in.open(at, baseOf(rel));
}

// Hashes f.rel into f.
Error hashListed(const platform::Dir* dir, TreeFile& f) {
  f.digest.clear();
  f.seen = platform::FileInfo{};
  platform::FileReader in;
  if (Error e = openListed(dir, f.rel, in)) return e;
  // (what the open saw, before the first byte is read: a write that comes after it changes the
  // file's times or size)
  if (Error e = in.info(f.seen)) return e;
  return platform::sha256Reader(in, f.digest);
}

bool asHashed(const platform::FileInfo& seen, const platform::FileInfo& now) {
  return now.type == platform::FileType::Regular && now.size == seen.size && now.mtimeNanos == seen.mtimeNanos &&
         now.ctimeNanos == seen.ctimeNanos;
}

// The indexes of the files that are not as they were hashed, one stat each. Those below dir are
// looked at in the order given, the directory of the one before kept open: the files of a walk
// come directory by directory, so each directory is opened about once.
void changedFiles(const platform::Dir* dir, const std::vector<TreeFile>& files, std::vector<std::size_t>& changed) {
  changed.clear();
  platform::Dir at;
  std::string_view atRel;
  for (std::size_t i = 0; i < files.size(); i++) {
    if (files[i].seen.type == platform::FileType::Missing) continue;
    const std::string& rel = files[i].rel;
    platform::FileInfo now;
    Error e;
    if (dir == nullptr) {
      e = platform::lstat(rel, now);
    } else if (const std::string_view parent = parentOf(rel); parent.empty()) {
      e = dir->stat(rel, now);
    } else {
      if (!at.isOpen() || parent != atRel) {
        at.close();
        atRel = parent;
        e = dir->openDir(parent, at);
      }
      if (!e) e = at.stat(baseOf(rel), now);
    }
    if (e || !asHashed(files[i].seen, now)) changed.push_back(i);
  }
}

}  // namespace

Error hashSumsFile(const platform::Dir* dir, std::string_view rel, TreeFile& f) {
  f.rel = std::string(rel);
  return hashListed(dir, f);
}

Error writeCheckedSums(const platform::Dir* dir, std::vector<TreeFile>& files, const SumsTextOf& text,
                       const SumsWrite& write, const std::function<void()>& withdraw) {
  std::vector<std::size_t> changed;
  for (int rewrites = 0;; rewrites++) {
    if (Error e = write(text(files))) return e;
    platform::testPause("sums-written");
    changedFiles(dir, files, changed);
    if (changed.empty()) return {};
    Error failed;
    for (std::size_t i : changed) {
      const std::string path = dir != nullptr ? dir->pathOf(platform::fromSlash(files[i].rel)) : files[i].rel;
      if (rewrites == kSumsRewrites) {
        failed = Error::make(std::string("file changed while ") + kSumsName + " was written: " + path);
        break;
      }
      if (Error e = hashListed(dir, files[i])) {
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

Error writeCheckedSumsIn(const platform::Dir& dir, std::vector<TreeFile>& files, const SumsTextOf& text) {
  return writeCheckedSums(
      &dir, files, text, [&](const std::string& t) { return platform::writeFileAtomic(dir, kSumsName, t, 0644); },
      [&] { (void)dir.remove(kSumsName); });
}

}  // namespace evidencekit

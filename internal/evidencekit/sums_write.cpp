// SHA256SUMS.txt writers. Every line is "<digest>  <name>" (the text-mode form of the common
// checksum tool); the writers differ in which files they list, how they name them, how they
// order the lines and what an unreadable file does.
//
// Only regular files are listed: directories, links, FIFOs and devices are passed over, so a
// link to a directory or a FIFO in an evidence directory can neither fail nor block a writer.
// Temporary files and directories of the atomic writers are passed over too: a run killed
// mid-write leaves one, and it is no evidence. A file whose name a line cannot hold fails the
// writer before the manifest is written: listed as it is, it would break the manifest or
// plant a line of its own.
// The manifest replaces any earlier one through a temporary file and a rename, and is then
// checked against the files it lists (writeCheckedSums). A folder where another spelling holds
// the manifest's name is refused before it is written (checkSumsSpelling).
#include <algorithm>
#include <functional>
#include <utility>

#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/process.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kManifestMode = 0644;

enum class Unreadable { EmptyDigest, Fail };

// The regular files at the top of the directory held as dir, skipping the one named exactly
// skipName and temporary files, each
// hashed: opened through the held directory, so a file swapped for a link after it was listed is
// never read through the link: it is unreadable (an empty digest, never checked, or an error).
Error topLevelFiles(const platform::Dir& dir, std::string_view skipName, bool dotSlash, Unreadable unreadable,
                    std::vector<TreeFile>& files, const std::function<bool(std::string_view)>& skip = {}) {
  std::vector<platform::DirEntry> entries;
  if (Error e = dir.list(entries)) return e;
  platform::testPause("sums-listed");
  const SumsClock clock = readSumsClock(dir);
  platform::CloseBatch read;
  for (const auto& en : entries) {
    if (en.type != platform::FileType::Regular || platform::isTempName(en.name) ||
        en.name == skipName || (skip && skip(en.name)))
      continue;
    if (!listableInSums(en.name, dotSlash)) return unlistableInSums(en.name);
    TreeFile f;
    if (Error e = hashSumsFile(dir, en.name, f, clock, &read)) {
      if (unreadable == Unreadable::Fail) return e;
      f = TreeFile{en.name, "", {}};
    }
    files.push_back(std::move(f));
  }
  return {};
}

// The top-level manifest's text: each name after prefix, lines in digest order.
std::string topLevelText(const std::vector<TreeFile>& files, std::string_view prefix) {
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (const TreeFile& f : files) lines.push_back(sumsLine(f.digest, std::string(prefix) + f.rel));
  std::sort(lines.begin(), lines.end());
  return sumsText(lines);
}

// Writes the manifest name in dir over files (below dir), checked once in place; a failed check
// removes it. A listed file that is the manifest's own file (a caller that writes the manifest
// over one of the files it lists) is listed as it was hashed and never checked: the manifest's
// writing changes it.
Error writeCheckedAt(const platform::Dir& dir, std::string_view name, std::vector<TreeFile>& files,
                     const SumsTextOf& text) {
  for (TreeFile& f : files)
    if (f.rel == name) f.seen.type = platform::FileType::Missing;
  return writeCheckedSumsIn(dir, files, text, name);
}

Error topLevel(const platform::Dir& dir, std::string_view name, std::string_view skipName, std::string_view prefix,
               Unreadable unreadable) {
  std::vector<TreeFile> files;
  if (Error e = topLevelFiles(dir, skipName, prefix == "./", unreadable, files)) return e;
  return writeCheckedAt(dir, name, files, [&](const std::vector<TreeFile>& fs) { return topLevelText(fs, prefix); });
}

// A recursive manifest of dir in the given order, written into the directory that was walked.
Error recursiveSums(const platform::Dir& dir, TreeOrder order) {
  std::vector<TreeFile> files;
  if (Error e = hashSumsTree(dir, files)) return e;
  return writeCheckedSumsIn(dir, files, [&](const std::vector<TreeFile>& fs) { return treeSumsText(fs, order); });
}

}  // namespace

Error writeTopLevelSums(const platform::Dir& dir, std::string& manifestPath) {
  manifestPath.clear();
  if (Error e = topLevel(dir, kSumsName, kSumsName, "", Unreadable::EmptyDigest)) return e;
  manifestPath = dir.pathOf(kSumsName);
  return {};
}

Error writeStrictTopLevelSums(const platform::Dir& dir, std::string_view name) {
  return topLevel(dir, name, kSumsName, "", Unreadable::Fail);
}

Error writeDotSlashSums(const platform::Dir& dir, std::string_view name) {
  return topLevel(dir, name, name, "./", Unreadable::Fail);
}

Error writeRecursiveSums(const platform::Dir& dir) { return recursiveSums(dir, TreeOrder::Digest); }

namespace {

const TreeFile* aheadAt(const std::vector<TreeFile>& ahead, std::string_view rel) {
  for (const TreeFile& f : ahead)
    if (f.rel == rel) return &f;
  return nullptr;
}

Error topLevelAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string_view prefix,
                    std::string& text, Unreadable unreadable = Unreadable::Fail) {
  text.clear();
  std::vector<TreeFile> files;
  const auto pending = [&](std::string_view name) { return aheadAt(ahead, name) != nullptr; };
  if (Error e = topLevelFiles(dir, kSumsName, prefix == "./", unreadable, files, pending)) return e;
  SumsReads::note(files);
  for (const TreeFile& a : ahead) {
    if (a.rel.find('/') != std::string::npos) continue;
    if (!listableInSums(a.rel, prefix == "./")) return unlistableInSums(a.rel);
    files.push_back(a);
  }
  text = topLevelText(files, prefix);
  return {};
}

}  // namespace

Error topLevelSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text) {
  return topLevelAhead(dir, ahead, "", text);
}

Error lenientTopLevelSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text) {
  return topLevelAhead(dir, ahead, "", text, Unreadable::EmptyDigest);
}

Error dotSlashSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text) {
  return topLevelAhead(dir, ahead, "./", text);
}

Error listedSumsAhead(const platform::Dir& dir, const std::vector<std::string>& files,
                      const std::vector<TreeFile>& ahead, std::string& text) {
  text.clear();
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  const SumsClock clock = readSumsClock(dir);
  for (const std::string& file : sorted) {
    if (!listableInSums(file)) return unlistableInSums(file);
    TreeFile f;
    if (const TreeFile* a = aheadAt(ahead, file)) {
      f = *a;
    } else if (Error e = hashSumsFile(dir, file, f, clock)) {
      return e;
    } else {
      SumsReads::note({f});
    }
    appendSumsLine(text, f.digest, file);
  }
  return {};
}

Error treeSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, TreeOrder order, std::string& text) {
  text.clear();
  std::vector<TreeFile> files;
  const auto given = [&](std::string_view rel) {
    return std::any_of(ahead.begin(), ahead.end(), [&](const TreeFile& f) { return f.rel == rel; });
  };
  if (Error e = hashSumsTree(dir, files, given)) return e;
  SumsReads::note(files);
  for (const TreeFile& a : ahead) {
    if (!listableInSums(a.rel)) return unlistableInSums(a.rel);
    TreeFile f;
    f.rel = a.rel;
    f.digest = a.digest;
    files.push_back(std::move(f));
  }
  text = treeSumsText(files, order);
  return {};
}

Error writeWalkOrderSums(const platform::Dir& dir) { return recursiveSums(dir, TreeOrder::Walk); }

Error writeListedSums(const platform::Dir& dir, std::string_view name, const std::vector<std::string>& files) {
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& file : sorted)
    if (!listableInSums(file)) return unlistableInSums(file);
  std::vector<TreeFile> hashed(sorted.size());
  const SumsClock clock = readSumsClock(dir);
  for (std::size_t i = 0; i < sorted.size(); i++)
    if (Error e = hashSumsFile(dir, sorted[i], hashed[i], clock)) return e;
  return writeCheckedAt(dir, name, hashed, [](const std::vector<TreeFile>& fs) {
    std::string text;
    for (const TreeFile& f : fs) appendSumsLine(text, f.digest, f.rel);
    return text;
  });
}

Error writeWrittenSums(const platform::Dir& dir, std::string_view name, const std::vector<WrittenFile>& files) {
  if (Error e = checkSumsSpelling(dir, name)) return e;
  std::string text;
  for (const WrittenFile& f : files) {
    if (!listableInSums(f.name)) return unlistableInSums(f.name);
    appendSumsLine(text, platform::sha256Hex(f.bytes), f.name);
  }
  return platform::writeFileAtomic(dir, name, text, kManifestMode);
}

}  // namespace evidencekit

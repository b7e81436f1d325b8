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
// The manifest replaces any earlier one through a temporary file and a rename.
#include <algorithm>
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

// Lines for the regular files at the top of dir, skipping the one named skipName (in any
// letter case where the system does not tell names apart by it) and temporary files. Each file
// is opened through the directory held for the listing, so a file swapped for a link after it
// was listed is never read through the link: it is unreadable.
Error topLevelLines(std::string_view dir, std::string_view skipName, std::string_view prefix, Unreadable unreadable,
                    std::vector<std::string>& lines) {
  platform::Dir held;
  if (Error e = held.open(dir)) return e;
  std::vector<platform::DirEntry> entries;
  if (Error e = held.list(entries)) return e;
  platform::testPause("sums-listed");
  for (const auto& en : entries) {
    if (en.type != platform::FileType::Regular || platform::isTempName(en.name) ||
        platform::sameFileName(en.name, skipName))
      continue;
    if (!listableInSums(en.name, prefix == "./")) return unlistableInSums(en.name);
    std::string digest;
    if (Error e = platform::sha256File(held, en.name, digest)) {
      if (unreadable == Unreadable::Fail) return e;
      digest.clear();
    }
    std::string name(prefix);
    name += en.name;
    lines.push_back(sumsLine(digest, name));
  }
  return {};
}

Error strictTopLevel(std::string_view dir, std::string_view manifestPath, std::string_view skipName,
                     std::string_view prefix) {
  std::vector<std::string> lines;
  if (Error e = topLevelLines(dir, skipName, prefix, Unreadable::Fail, lines)) return e;
  std::sort(lines.begin(), lines.end());
  return platform::writeFileAtomic(manifestPath, sumsText(lines), kManifestMode);
}

// A recursive manifest of dir in the given order, written into the directory that was walked.
Error recursiveSums(std::string_view dir, TreeOrder order) {
  platform::Dir held;
  if (Error e = held.open(dir)) return e;
  std::vector<TreeFile> files;
  if (Error e = hashSumsTree(held, files)) return e;
  return platform::writeFileAtomic(held, kSumsName, treeSumsText(std::move(files), order), kManifestMode);
}

}  // namespace

Error writeTopLevelSums(std::string_view dir, std::string& manifestPath) {
  manifestPath.clear();
  std::vector<std::string> lines;
  if (Error e = topLevelLines(dir, kSumsName, "", Unreadable::EmptyDigest, lines)) return e;
  std::sort(lines.begin(), lines.end());
  std::string path = platform::join(dir, kSumsName);
  if (Error e = platform::writeFileAtomic(path, sumsText(lines), kManifestMode)) return e;
  manifestPath = std::move(path);
  return {};
}

Error writeStrictTopLevelSums(std::string_view dir, std::string_view manifestPath) {
  return strictTopLevel(dir, manifestPath, kSumsName, "");
}

Error writeDotSlashSums(std::string_view dir, std::string_view manifestPath) {
  return strictTopLevel(dir, manifestPath, platform::baseName(manifestPath), "./");
}

Error writeRecursiveSums(std::string_view dir) { return recursiveSums(dir, TreeOrder::Digest); }

Error writeWalkOrderSums(std::string_view dir) { return recursiveSums(dir, TreeOrder::Walk); }

Error writeListedSums(std::string_view manifestPath, const std::vector<std::string>& files) {
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& path : sorted)
    if (!listableInSums(platform::baseName(path))) return unlistableInSums(platform::baseName(path));
  std::string text;
  for (const auto& path : sorted) {
    std::string digest;
    platform::FileReader in;
    if (Error e = platform::openFileNoFollow(path, in)) return e;
    if (Error e = platform::sha256Reader(in, digest)) return e;
    text += sumsLine(digest, platform::baseName(path));
    text += '\n';
  }
  return platform::writeFileAtomic(manifestPath, text, kManifestMode);
}

Error writeWrittenSums(std::string_view manifestPath, const std::vector<WrittenFile>& files) {
  std::string text;
  for (const WrittenFile& f : files) {
    if (!listableInSums(f.name)) return unlistableInSums(f.name);
    text += sumsLine(platform::sha256Hex(f.bytes), f.name);
    text += '\n';
  }
  return platform::writeFileAtomic(manifestPath, text, kManifestMode);
}

}  // namespace evidencekit

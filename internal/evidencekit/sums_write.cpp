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

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kManifestMode = 0644;

enum class Unreadable { EmptyDigest, Fail };

std::string line(std::string_view digest, std::string_view name) {
  std::string s;
  s.reserve(digest.size() + 2 + name.size());
  s += digest;
  s += "  ";
  s += name;
  return s;
}

// The lines joined by line feeds with one final line feed: a single line feed for none.
std::string manifestText(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); i++) {
    if (i) text += '\n';
    text += lines[i];
  }
  text += '\n';
  return text;
}

// Lines for the regular files at the top of dir, skipping the one named skipName (in any
// letter case where the system does not tell names apart by it) and temporary files.
Error topLevelLines(std::string_view dir, std::string_view skipName, std::string_view prefix, Unreadable unreadable,
                    std::vector<std::string>& lines) {
  std::vector<platform::DirEntry> entries;
  if (Error e = platform::listDir(dir, entries)) return e;
  for (const auto& en : entries) {
    if (en.type != platform::FileType::Regular || platform::isTempName(en.name) ||
        platform::sameFileName(en.name, skipName))
      continue;
    const std::string path = platform::join(dir, en.name);
    if (!listableInSums(en.name, prefix == "./")) return unlistableInSums(en.name);
    std::string digest;
    if (Error e = checkedFileHash(path, digest); e && unreadable == Unreadable::Fail) return e;
    std::string name(prefix);
    name += en.name;
    lines.push_back(line(digest, name));
  }
  return {};
}

Error strictTopLevel(std::string_view dir, std::string_view manifestPath, std::string_view skipName,
                     std::string_view prefix) {
  std::vector<std::string> lines;
  if (Error e = topLevelLines(dir, skipName, prefix, Unreadable::Fail, lines)) return e;
  std::sort(lines.begin(), lines.end());
  return platform::writeFileAtomic(manifestPath, manifestText(lines), kManifestMode);
}

// Lines for every regular file below dir (no manifest at any depth, nothing temporary), in
// walk order. Every name is checked before the first file is read.
Error recursiveLines(std::string_view dir, std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> files;  // path, relative name
  Error walked = walkSumsTree(dir, [&](const std::string& path, const std::string& rel,
                                       const platform::DirEntry& en) -> Error {
    if (en.type != platform::FileType::Regular) return {};
    if (!listableInSums(rel)) return unlistableInSums(rel);
    files.emplace_back(path, rel);
    return {};
  });
  if (walked) return walked;
  for (const auto& [path, rel] : files) {
    std::string digest;
    if (Error e = checkedFileHash(path, digest)) return e;
    lines.push_back(line(digest, rel));
  }
  return {};
}

}  // namespace

Error writeTopLevelSums(std::string_view dir, std::string& manifestPath) {
  manifestPath.clear();
  std::vector<std::string> lines;
  if (Error e = topLevelLines(dir, kSumsName, "", Unreadable::EmptyDigest, lines)) return e;
  std::sort(lines.begin(), lines.end());
  std::string path = platform::join(dir, kSumsName);
  if (Error e = platform::writeFileAtomic(path, manifestText(lines), kManifestMode)) return e;
  manifestPath = std::move(path);
  return {};
}

Error writeStrictTopLevelSums(std::string_view dir, std::string_view manifestPath) {
  return strictTopLevel(dir, manifestPath, kSumsName, "");
}

Error writeDotSlashSums(std::string_view dir, std::string_view manifestPath) {
  return strictTopLevel(dir, manifestPath, platform::baseName(manifestPath), "./");
}

Error writeRecursiveSums(std::string_view dir) {
  std::vector<std::string> lines;
  if (Error e = recursiveLines(dir, lines)) return e;
  std::sort(lines.begin(), lines.end());
  return platform::writeFileAtomic(platform::join(dir, kSumsName), manifestText(lines), kManifestMode);
}

Error writeWalkOrderSums(std::string_view dir) {
  std::vector<std::string> lines;
  if (Error e = recursiveLines(dir, lines)) return e;
  return platform::writeFileAtomic(platform::join(dir, kSumsName), manifestText(lines), kManifestMode);
}

Error writeListedSums(std::string_view manifestPath, const std::vector<std::string>& files) {
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& path : sorted)
    if (!listableInSums(platform::baseName(path))) return unlistableInSums(platform::baseName(path));
  std::string text;
  for (const auto& path : sorted) {
    std::string digest;
    if (Error e = checkedFileHash(path, digest)) return e;
    text += line(digest, platform::baseName(path));
    text += '\n';
  }
  return platform::writeFileAtomic(manifestPath, text, kManifestMode);
}

Error writeWrittenSums(std::string_view manifestPath, const std::vector<WrittenFile>& files) {
  std::string text;
  for (const WrittenFile& f : files) {
    if (!listableInSums(f.name)) return unlistableInSums(f.name);
    text += line(platform::sha256Hex(f.bytes), f.name);
    text += '\n';
  }
  return platform::writeFileAtomic(manifestPath, text, kManifestMode);
}

}  // namespace evidencekit

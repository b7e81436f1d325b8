// SHA256SUMS.txt writers. Every line is "<digest>  <name>" (the text-mode form of the common
// checksum tool); the writers differ in which files they list, how they name them, how they
// order the lines and what an unreadable file does.
//
// Only regular files are listed: directories, links, FIFOs and devices are passed over, so a
// link to a directory or a FIFO in an evidence directory can neither fail nor block a writer.
// Temporary files of the atomic writers are passed over too: a run killed mid-write leaves
// one, and it is no evidence.
// The manifest replaces any earlier one through a temporary file and a rename.
#include <algorithm>

#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kManifestMode = 0644;

enum class Unreadable { EmptyDigest, Fail };

// Regular files only, and never a temporary file that a killed writer left behind.
bool isEvidenceFile(const platform::DirEntry& en) {
  return en.type == platform::FileType::Regular && !platform::isTempName(en.name);
}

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

// Lines for the regular files at the top of dir, skipping the one named skipName.
Error topLevelLines(std::string_view dir, std::string_view skipName, std::string_view prefix, Unreadable unreadable,
                    std::vector<std::string>& lines) {
  std::vector<platform::DirEntry> entries;
  if (Error e = platform::listDir(dir, entries)) return e;
  for (const auto& en : entries) {
    if (!isEvidenceFile(en) || en.name == skipName) continue;
    std::string digest;
    if (Error e = checkedFileHash(platform::join(dir, en.name), digest); e && unreadable == Unreadable::Fail) return e;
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

// Lines for every regular file below dir (no manifest at any depth), in walk order.
Error recursiveLines(std::string_view dir, std::vector<std::string>& lines) {
  return platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> Error {
    if (!isEvidenceFile(en) || en.name == kSumsName) return {};
    std::string digest;
    if (Error e = checkedFileHash(path, digest)) return e;
    std::string rel;
    if (Error e = platform::relPath(dir, path, rel)) return e;
    lines.push_back(line(digest, platform::toSlash(rel)));
    return {};
  });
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
  std::string text;
  for (const auto& path : sorted) {
    std::string digest;
    if (Error e = checkedFileHash(path, digest)) return e;
    text += line(digest, platform::baseName(path));
    text += '\n';
  }
  return platform::writeFileAtomic(manifestPath, text, kManifestMode);
}

}  // namespace evidencekit

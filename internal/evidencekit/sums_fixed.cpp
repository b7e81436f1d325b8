// The fixed-list manifest: a writer that seals only the names its package lists.
#include <algorithm>

#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

Error writeFixedListSums(const platform::Dir& held, const std::vector<std::string>& names,
                         std::vector<EvidenceFile>& entries, std::string& sumsSHA256) {
  std::vector<TreeFile> found;
  const SumsClock clock = readSumsClock(held);
  for (const std::string& name : names) {
    if (!listableInSums(name)) return unlistableInSums(name);
    platform::FileInfo fi;
    if (held.stat(name, fi).notExist()) continue;
    // Only a regular file is read, never through a link: a directory or a pipe under a listed
    // name is an error.
    TreeFile f;
    if (Error e = hashSumsFile(held, name, f, clock)) return e;
    found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const TreeFile& a, const TreeFile& b) { return a.rel < b.rel; });
  auto text = [](const std::vector<TreeFile>& files) {
    std::string t;
    for (const TreeFile& f : files) t += f.digest + "  " + f.rel + "\n";
    return files.empty() ? std::string("\n") : t;
  };
  if (Error e = writeCheckedSumsIn(held, found, text)) return e;
  entries.clear();
  for (const TreeFile& f : found) entries.push_back({f.rel, f.digest});
  std::string digest = platform::sha256Hex(text(found));
  entries.push_back({kSumsName, digest});
  sumsSHA256 = std::move(digest);
  return {};
}

Error fixedListSumsAhead(const platform::Dir& held, const std::vector<std::string>& names,
                         const std::vector<TreeFile>& ahead, std::vector<EvidenceFile>& entries,
                         std::string& sumsSHA256, std::string& text) {
  std::vector<TreeFile> found;
  const SumsClock clock = readSumsClock(held);
  for (const std::string& name : names) {
    if (!listableInSums(name)) return unlistableInSums(name);
    const auto a = std::find_if(ahead.begin(), ahead.end(), [&](const TreeFile& f) { return f.rel == name; });
    if (a != ahead.end()) {
      found.push_back(*a);
      continue;
    }
    platform::FileInfo fi;
    if (held.stat(name, fi).notExist()) continue;
    TreeFile f;
    if (Error e = hashSumsFile(held, name, f, clock)) return e;
    SumsReads::note({f});
    found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const TreeFile& a, const TreeFile& b) { return a.rel < b.rel; });
  text.clear();
  for (const TreeFile& f : found) text += f.digest + "  " + f.rel + "\n";
  if (found.empty()) text = "\n";
  entries.clear();
  for (const TreeFile& f : found) entries.push_back({f.rel, f.digest});
  sumsSHA256 = platform::sha256Hex(text);
  entries.push_back({kSumsName, sumsSHA256});
  return {};
}

bool holdsForeignFixedListSums(std::string_view dir, const std::vector<std::string>& names) {
  platform::Dir held;
  if (held.open(dir)) return false;  // no folder (or none to be seen: writing fails later)
  return holdsForeignFixedListSums(held, names);
}

bool holdsForeignFixedListSums(const platform::Dir& dir, const std::vector<std::string>& names) {
  // Another spelling of the manifest's name is no manifest this writer made, on any system
  // (Windows would take it for the manifest; see checkSumsSpelling).
  std::vector<platform::DirEntry> entries;
  if (!dir.list(entries)) {
    const std::string key = textutil::fileNameKey(kSumsName);
    for (const platform::DirEntry& en : entries)
      if (en.name != kSumsName && textutil::fileNameKey(en.name) == key) return true;
  }
  platform::FileInfo fi;
  if (dir.stat(kSumsName, fi)) return false;  // none there (or none to be seen: writing fails later)
  if (!fi.isRegular()) return true;  // a link, a directory, a pipe: not a manifest this writer made
  // Eight lines of a digest and a short name; anything far larger is not one of these.
  constexpr std::int64_t kMaxBytes = 64 * 1024;
  std::string text;
  if (platform::readRegularFile(dir, kSumsName, text, kMaxBytes)) return true;
  for (const std::string& line : textutil::split(text, "\n")) {
    if (line.empty()) continue;
    const std::size_t gap = line.find("  ");
    if (gap != 64) return true;
    if (std::find(names.begin(), names.end(), line.substr(gap + 2)) == names.end()) return true;
  }
  return false;
}

}  // namespace evidencekit

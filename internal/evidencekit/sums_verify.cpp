// SHA256SUMS.txt verifiers. None returns a platform error: every problem is the variant's
// own answer (false, a finding, "FAIL" or "MISSING", or one of the single-file answers).
//
// A listed name is only ever looked up inside the checked directory: a name that is absolute,
// that leaves the directory once cleaned, that holds a NUL byte, that passes through anything
// but a real directory on its way down (a link to a directory, even one inside the tree), or
// that names anything but a regular file (a link, a directory, a FIFO, a device) is never
// opened and fails like a file that cannot be read. So does a name that the system would read
// as another (on Windows another letter case, a trailing dot, a backslash): every build gives
// the answer of one that keeps names as written (openListedFile).
#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/sums.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace evidencekit {

namespace {

// Reads the manifest beside the evidence; a FIFO or a device in its place is refused.
bool readManifest(std::string_view dir, std::string& text) {
  return !held::readRegularFile(platform::join(dir, kSumsName), text);
}

// The digest of the regular file that name lists below the tree's root; false when there is
// none. The system calls take NUL-terminated names, so a NUL inside the name would silently cut
// it short: such a name is refused.
bool listedFileHash(platform::DirTree& tree, std::string_view name, std::string& hex) {
  hex.clear();
  std::string rel;
  if (name.find('\0') != std::string_view::npos || !cleanListedName(name, rel)) return false;
  return !hashListedFile(tree, rel, hex);
}

bool listedFileMatches(platform::DirTree& tree, std::string_view name, std::string_view expected) {
  std::string hex;
  return listedFileHash(tree, name, hex) && hex == expected;
}

// The directory's tree; one that cannot be opened reads as nothing at all.
platform::DirTree treeOf(std::string_view dir) {
  platform::DirTree tree;
  (void)held::openTree(dir, tree);
  return tree;
}

// The manifest's lines, each trimmed, blank ones left out.
std::vector<std::string_view> contentLines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = textutil::trimSpace(text.substr(start, end - start));
    if (!l.empty()) out.push_back(l);
    start = end + 1;
  }
  return out;
}

enum class MissingWords { HashMismatch, MissingHashedFile };

bool findingsCheck(std::string_view dir, std::vector<std::string>& findings, MissingWords missing) {
  findings.clear();
  std::string text;
  if (!readManifest(dir, text)) {
    findings.push_back(std::string("missing ") + kSumsName);
    return false;
  }
  platform::DirTree tree = treeOf(dir);
  for (std::string_view l : contentLines(text)) {
    std::string expected, name;
    if (!parseSumsLine(l, expected, name)) {
      findings.push_back("malformed SHA256SUMS line");
      continue;
    }
    std::string hex;
    bool readable = listedFileHash(tree, name, hex);
    if (!readable && missing == MissingWords::MissingHashedFile)
      findings.push_back("missing hashed file: " + findingName(name));
    else if (hex != expected)
      findings.push_back("hash mismatch: " + findingName(name));
  }
  return findings.empty();
}

}  // namespace

bool parseSumsLine(std::string_view line, std::string& digest, std::string& name) {
  line = textutil::trimSpace(line);
  std::size_t end = 0;
  while (end < line.size()) {
    std::size_t len = 0;
    if (textutil::isSpace(textutil::decodeRune(line, end, len))) break;
    end += len;
  }
  std::string_view rest = line.substr(end);
  if (rest.size() >= 2 && rest[0] == ' ' && rest[1] == '*') {
    rest.remove_prefix(2);
  } else {
    while (!rest.empty()) {
      std::size_t len = 0;
      if (!textutil::isSpace(textutil::decodeRune(rest, 0, len))) break;
      rest.remove_prefix(len);
    }
  }
  if (end == 0 || rest.empty()) return false;
  digest = textutil::toLowerASCII(line.substr(0, end));
  name = std::string(rest);
  return true;
}

bool sumsBooleanCheck(std::string_view dir) {
  std::string text;
  if (!readManifest(dir, text)) return false;
  platform::DirTree tree = treeOf(dir);
  for (std::string_view l : contentLines(text)) {
    std::string expected, name;
    if (!parseSumsLine(l, expected, name) || !listedFileMatches(tree, name, expected)) return false;
  }
  return true;
}

bool sumsFindingsCheck(std::string_view dir, std::vector<std::string>& findings) {
  return findingsCheck(dir, findings, MissingWords::HashMismatch);
}

bool missingAwareSumsCheck(std::string_view dir, std::vector<std::string>& findings) {
  return findingsCheck(dir, findings, MissingWords::MissingHashedFile);
}

SumsStatus sumsStatusCheck(std::string_view dir) {
  SumsStatus st{"MISSING", 0};
  std::string text;
  if (dir.empty() || !readManifest(dir, text)) return st;
  st.status = "FAIL";
  platform::DirTree tree = treeOf(dir);
  for (std::string_view l : contentLines(text)) {
    std::string expected, name;
    if (!parseSumsLine(l, expected, name) || !listedFileMatches(tree, name, expected)) return st;
    st.verified++;
  }
  st.status = "PASS";
  return st;
}

namespace {

// The file's line in the manifest text of its own folder, against the file's digest.
SingleFileSums singleFileEntry(std::string_view manifest, std::string_view filePath, std::string_view digest) {
  const std::string base = platform::baseName(filePath);
  for (std::string_view l : contentLines(manifest)) {
    std::string listed, name;
    if (!parseSumsLine(l, listed, name)) continue;
    name = textutil::replaceAll(name, "\\", "/");
    if (name != base && name != "./" + base) continue;
    if (textutil::equalFold(listed, digest)) return SingleFileSums::Verified;
    return SingleFileSums::Mismatch;
  }
  return SingleFileSums::EntryMissing;
}

}  // namespace

SingleFileSums singleFileSumsCheck(std::string_view filePath) {
  std::string text;
  if (!readManifest(platform::dirName(filePath), text)) return SingleFileSums::ManifestMissing;
  // The file itself, never a link at its name, opened in its directory as it is checked.
  std::string digest;
  platform::Dir parent;
  platform::FileReader in;
  if (filePath.find('\0') != std::string_view::npos || held::openDir(platform::dirName(filePath), parent) ||
      in.open(parent, platform::baseName(filePath)) || platform::sha256Reader(in, digest))
    return SingleFileSums::Unreadable;
  return singleFileEntry(text, filePath, digest);
}

SingleFileSums singleFileSumsCheck(std::string_view filePath, std::string_view digest) {
  std::string text;
  if (!readManifest(platform::dirName(filePath), text)) return SingleFileSums::ManifestMissing;
  return singleFileEntry(text, filePath, digest);
}

std::string_view singleFileSumsWord(SingleFileSums answer) {
  switch (answer) {
    case SingleFileSums::Verified: return "";
    case SingleFileSums::ManifestMissing: return "missing";
    case SingleFileSums::Unreadable: return "unreadable";
    case SingleFileSums::EntryMissing: return "missing_entry";
    case SingleFileSums::Mismatch: return "mismatch";
  }
  return "";
}

}  // namespace evidencekit

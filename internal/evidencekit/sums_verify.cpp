// SHA256SUMS.txt verifiers. None returns a platform error: every problem is the variant's
// own answer (false, a finding, "FAIL" or "MISSING", or one of the single-file answers).
//
// A listed name is only ever looked up inside the checked directory, read as the system reads it
// (readListedName), never cleaned by its text: a name that is absolute, that steps back above
// the directory, that holds a NUL byte, that steps back from or passes through anything but a
// real directory on its way down (a link to a directory, even one inside the tree), or
// that names anything but a regular file (a link, a directory, a FIFO, a device) is never
// opened and fails like a file that cannot be read. So does a name that the system would read
// as another (on Windows another letter case, a trailing dot, a backslash): every build gives
// the answer of one that keeps names as written (openListedFile).
#include <cerrno>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/sums.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace evidencekit {

Error readListedName(platform::DirTree& tree, std::string_view name, std::string& rel) {
  rel.clear();
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string_view::npos)
    return platform::opError("open", name, "no name below " + tree.rootPath());
  std::vector<std::string_view> parts;  // the names gone down, each a real directory but the last
  auto joined = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; i++) {
      if (i) out += '/';
      out += parts[i];
    }
    return out;
  };
  // Whether the names gone down so far reach a real directory, spelt as listed.
  auto realDir = [&]() -> Error {
    if (parts.empty()) return {};
    const std::string at = joined(parts.size());
    const std::string native = platform::fromSlash(at);
    for (std::string_view part : parts)
      if (!platform::isEntryName(part)) return platform::systemError("lstat", listedPath(tree, at), ENOENT);
    const platform::Dir* held = nullptr;
    if (Error e = tree.dir(native, held)) return e;
    bool kept = false;
    if (Error e = tree.keepsPath(native, kept)) return e;
    if (!kept) return platform::systemError("lstat", listedPath(tree, at), ENOENT);
    return {};
  };
  bool atFile = false;  // whether the last name gone down is one a file may have
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") {
      // (a name that ends so names a directory: what is there must be one)
      if (atFile) {
        if (Error e = realDir()) return e;
        atFile = false;
      }
      continue;
    }
    if (part == "..") {
      if (Error e = realDir()) return e;
      if (parts.empty()) return platform::opError("open", listedPath(tree, ""), "a step back leads above " + tree.rootPath());
      parts.pop_back();
      atFile = false;
      continue;
    }
    // (a name gone down past is looked at by the open, or by the step back that follows)
    parts.push_back(part);
    atFile = true;
  }
  rel = joined(parts.size());
  if (!atFile) {
    const std::string shown = rel;
    rel.clear();
    return platform::opError("open", listedPath(tree, shown), "not a regular file");
  }
  return {};
}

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
  if (readListedName(tree, name, rel)) return false;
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

// Calls line with each line of the manifest text and its number (from 1, blank lines counted);
// false from it ends the reading.
template <typename Line>
void eachLine(std::string_view text, const Line& line) {
  std::size_t number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!line(++number, text.substr(start, end - start))) return;
    start = end + 1;
  }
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
  SumsForm form = SumsForm::Open;
  eachLine(text, [&](std::size_t number, std::string_view l) {
    std::string expected, name;
    const SumsLineKind kind = parseSumsLine(l, form, expected, name);
    if (kind == SumsLineKind::Nothing) return true;
    if (kind != SumsLineKind::Listed) {
      findings.push_back("malformed SHA256SUMS line " + std::to_string(number));
      return true;
    }
    std::string hex;
    bool readable = listedFileHash(tree, name, hex);
    if (!readable && missing == MissingWords::MissingHashedFile)
      findings.push_back("missing hashed file: " + findingName(name));
    else if (hex != expected)
      findings.push_back("hash mismatch: " + findingName(name));
    return true;
  });
  return findings.empty();
}

}  // namespace

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The name of an escaped line as written into out; false for a backslash that escapes nothing
// the tool reads, or a NUL.
bool unescapeName(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); i++) {
    if (in[i] == '\0') return false;
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i == in.size()) return false;
    switch (in[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

SumsLineKind parseSumsLine(std::string_view line, SumsForm& form, std::string& digest, std::string& name) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return SumsLineKind::Nothing;
  if (line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return SumsLineKind::Nothing;
  if (line.find('\n') != std::string_view::npos) return SumsLineKind::Malformed;
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) at++;
  const bool escaped = at < line.size() && line[at] == '\\';
  if (escaped) at++;
  std::size_t end = at;
  while (end < line.size() && textutil::hexDigit(line[end]) >= 0) end++;
  constexpr std::size_t kDigits = 64;
  if (end - at != kDigits) {
    // Hex digits, a blank and more: a digest of the wrong length.
    const bool shaped = end > at && end + 1 < line.size() && isBlank(line[end]);
    return shaped ? SumsLineKind::BadDigest : SumsLineKind::Malformed;
  }
  // One separator, and at least one byte after it.
  if (end + 1 >= line.size() || !isBlank(line[end])) return SumsLineKind::Malformed;
  std::string_view rest = line.substr(end + 1);
  if (rest.size() == 1 || (rest[0] != ' ' && rest[0] != '*')) {
    if (form == SumsForm::Marked) return SumsLineKind::Malformed;
    form = SumsForm::Unmarked;
  } else if (form != SumsForm::Unmarked) {
    form = SumsForm::Marked;
    rest.remove_prefix(1);
  }
  std::string read;
  if (escaped) {
    if (!unescapeName(rest, read)) return SumsLineKind::Malformed;
  } else {
    read = std::string(rest);
  }
  if (read == "-") return SumsLineKind::Malformed;
  digest = textutil::toLowerASCII(line.substr(at, kDigits));
  name = std::move(read);
  return SumsLineKind::Listed;
}

bool sumsBooleanCheck(std::string_view dir) {
  std::string text;
  if (!readManifest(dir, text)) return false;
  platform::DirTree tree = treeOf(dir);
  SumsForm form = SumsForm::Open;
  bool ok = true;
  eachLine(text, [&](std::size_t, std::string_view l) {
    std::string expected, name;
    const SumsLineKind kind = parseSumsLine(l, form, expected, name);
    ok = kind == SumsLineKind::Nothing || (kind == SumsLineKind::Listed && listedFileMatches(tree, name, expected));
    return ok;
  });
  return ok;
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
  SumsForm form = SumsForm::Open;
  bool ok = true;
  eachLine(text, [&](std::size_t, std::string_view l) {
    std::string expected, name;
    const SumsLineKind kind = parseSumsLine(l, form, expected, name);
    if (kind == SumsLineKind::Nothing) return true;
    ok = kind == SumsLineKind::Listed && listedFileMatches(tree, name, expected);
    if (ok) st.verified++;
    return ok;
  });
  if (ok) st.status = "PASS";
  return st;
}

namespace {

// The file's line in the manifest text of its own folder, against the file's digest. A
// manifest with a malformed line anywhere is refused whole, as the checksum tool refuses it.
SingleFileSums singleFileEntry(std::string_view manifest, std::string_view filePath, std::string_view digest,
                               std::size_t* malformedLine) {
  const std::string base = platform::baseName(filePath);
  SumsForm form = SumsForm::Open;
  SingleFileSums answer = SingleFileSums::EntryMissing;
  bool decided = false, malformed = false;
  eachLine(manifest, [&](std::size_t number, std::string_view l) {
    std::string listed, name;
    const SumsLineKind kind = parseSumsLine(l, form, listed, name);
    if (kind == SumsLineKind::Nothing) return true;
    if (kind != SumsLineKind::Listed) {
      malformed = true;
      if (malformedLine != nullptr) *malformedLine = number;
      return false;
    }
    if (decided) return true;
    // (the name as the tool reads it: a backslash is part of a name, as it is on Linux)
    if (name != base && name != "./" + base) return true;
    answer = textutil::equalFold(listed, digest) ? SingleFileSums::Verified : SingleFileSums::Mismatch;
    decided = true;
    return true;
  });
  return malformed ? SingleFileSums::Malformed : answer;
}

}  // namespace

SingleFileSums singleFileSumsCheck(std::string_view filePath, std::size_t* malformedLine) {
  std::string text;
  if (!readManifest(platform::dirName(filePath), text)) return SingleFileSums::ManifestMissing;
  // The file itself, never a link at its name, opened in its directory as it is checked.
  std::string digest;
  platform::Dir parent;
  platform::FileReader in;
  if (filePath.find('\0') != std::string_view::npos || held::openDir(platform::dirName(filePath), parent) ||
      in.open(parent, platform::baseName(filePath)) || platform::sha256Reader(in, digest))
    return SingleFileSums::Unreadable;
  return singleFileEntry(text, filePath, digest, malformedLine);
}

SingleFileSums singleFileSumsCheck(std::string_view filePath, std::string_view digest, std::size_t* malformedLine) {
  std::string text;
  if (!readManifest(platform::dirName(filePath), text)) return SingleFileSums::ManifestMissing;
  return singleFileEntry(text, filePath, digest, malformedLine);
}

std::string singleFileSumsWord(SingleFileSums answer, std::size_t malformedLine) {
  switch (answer) {
    case SingleFileSums::Verified: return "";
    case SingleFileSums::ManifestMissing: return "missing";
    case SingleFileSums::Unreadable: return "unreadable";
    case SingleFileSums::EntryMissing: return "missing_entry";
    case SingleFileSums::Mismatch: return "mismatch";
    case SingleFileSums::Malformed:
      return malformedLine > 0 ? "malformed_sha256_line:" + std::to_string(malformedLine) : "malformed";
  }
  return "";
}

}  // namespace evidencekit

// What the runtime package tests look at in an output directory: its tree, the temporary
// names in it, an archive's entries and whether its SHA256SUMS.txt verifies.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/targz_reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/runtimepackage/rebase.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace runtimepackagetrees {

inline const bool kWindows = platform::separator() == '\\';

// The points of a sweep (and the cases of a table) run side by side, this many at a time: a run
// spends most of its time waiting for its syncs, so more of them than the machine has cores
// keep it busy.
inline constexpr unsigned kSideBySide = 6;

// The line that follows a failed run's message: what the run left of the output.
inline const std::string kAsItWas = "the output is as it was\n";
inline const std::string kCommitted = "the new package is committed; the next run finishes it\n";

// Every entry below dir: "/"-separated relative names, a regular file with the digest of its
// bytes.
inline std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!platform::exists(dir)) return out;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> platform::Error {
    std::string rel;
    EXPECT_FALSE(platform::relPath(dir, path, rel));
    // (A lock file held on Windows cannot be opened at all: it is named, not read.)
    out[platform::toSlash(rel)] = en.name == runtimepackage::kRebaseLockName      ? "<lock>"
                                  : en.type == platform::FileType::Regular ? platform::sha256Hex(testsupport::readAll(path))
                                  : en.isDir()                             ? "<dir>"
                                                                           : "<other>";
    return {};
  }));
  return out;
}

inline std::vector<std::string> tempNamesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& [rel, content] : tree(dir))
    for (const std::string& part : textutil::split(rel, "/"))
      if (platform::isTempName(part)) {
        found.push_back(rel);
        break;
      }
  return found;
}

// The entries of an archive: name, mode and digest of the data.
inline std::vector<std::string> archiveEntries(const std::string& path) {
  std::vector<std::string> out;
  evidencekit::TarGzReader r;
  platform::Error e = r.open(path);
  EXPECT_FALSE(e) << e.text();
  for (;;) {
    evidencekit::TarHeader h;
    bool more = false;
    e = r.next(h, more);
    EXPECT_FALSE(e) << e.text();
    if (e || !more) break;
    std::string data(static_cast<std::size_t>(h.size), '\0');
    std::size_t got = 0, total = 0;
    while (total < data.size() && !r.read(data.data() + total, data.size() - total, got) && got) total += got;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", h.mode);
    out.push_back(h.name + " " + mode + " " + platform::sha256Hex(data));
  }
  return out;
}

// Where the common checksum tool is on this machine, looked up once; "" where there is none
// (and on Windows).
inline const std::string& sha256sumTool() {
  static const std::string path = [] {
    if (kWindows || !testsupport::haveTool("sha256sum")) return std::string();
    std::string found = testsupport::runShell("command -v sha256sum").out;
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    return found;
  }();
  return path;
}

// Whether every line of dir's SHA256SUMS.txt names a file that has the digest it lists, and
// the common checksum tool, where there is one, agrees (run in dir itself, without a shell).
inline bool sumsVerify(const std::string& dir) {
  if (!sha256sumTool().empty() &&
      testsupport::runProgram(sha256sumTool(), {"-c", "--quiet", "SHA256SUMS.txt"}, dir).code != 0)
    return false;
  const std::string sums = testsupport::readAll(platform::join(dir, "SHA256SUMS.txt"));
  for (std::size_t start = 0; start < sums.size();) {
    std::size_t end = sums.find('\n', start);
    if (end == std::string::npos) end = sums.size();
    const std::string line = sums.substr(start, end - start);
    start = end + 1;
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0) return false;
    const std::string path = platform::join(dir, platform::fromSlash(line.substr(66)));
    if (!platform::exists(path) || platform::sha256Hex(testsupport::readAll(path)) != line.substr(0, 64)) return false;
  }
  return true;
}

}  // namespace runtimepackagetrees

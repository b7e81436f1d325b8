// A small evidence tree for the tests of the era audits: reports written from lines with
// the SHA256SUMS.txt beside them listing them, modification times set, and FIFOs named like
// reports where the host has them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace testsupport {

// A frozen directory verifies with the host's own checker where it has one.
inline void expectVerifies(const std::string& dir) {
  if (platform::separator() != '/' || !haveTool("sha256sum")) return;
  auto check = runShell("cd '" + dir + "' && sha256sum -c --quiet SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << dir << "\n" << check.out << check.err;
}

class EraEvidence {
 public:
  enum class Listing { Listed, Unlisted };

  // An evidence root: its deploy-logs folder there, empty.
  EraEvidence() { dir_.mkdir("deploy-logs"); }

  const std::string& root() const { return dir_.path(); }
  // A path under the root written with "/", in the platform's form.
  std::string at(std::string_view rel) const { return dir_.at(rel); }

  // Writes a report at rel, each line followed by "\n"; with Listed, the SHA256SUMS.txt in
  // its directory lists it by its bare name (replacing an earlier line for that name). A
  // modification time (Unix seconds) other than 0 is set on the report.
  std::string report(std::string_view rel, const std::vector<std::string>& lines, std::int64_t mtime = 0,
                     Listing listing = Listing::Listed) const {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return file(rel, text, mtime, listing);
  }

  // The same with the file's exact bytes.
  std::string file(std::string_view rel, std::string_view bytes, std::int64_t mtime = 0,
                   Listing listing = Listing::Unlisted) const {
    const std::string p = dir_.write(rel, bytes);
    if (listing == Listing::Listed) list(p, platform::sha256Hex(bytes));
    if (mtime != 0) setMtime(p, mtime);
    return p;
  }

  // Replaces the manifest of the directory at rel with exactly this text.
  void manifest(std::string_view relDir, std::string_view text) const {
    dir_.write(std::string(relDir) + "/SHA256SUMS.txt", text);
  }

  // A directory at rel (a report's name may be a directory), its time set as above.
  std::string dir(std::string_view rel, std::int64_t mtime = 0) const {
    const std::string p = dir_.mkdir(rel);
    if (mtime != 0) setMtime(p, mtime);
    return p;
  }

  // A FIFO at rel, its time set as above; false where the host has none.
  bool fifo(std::string_view rel, std::int64_t mtime = 0) const {
    const std::string p = at(rel);
    EXPECT_FALSE(platform::mkdirAll(platform::dirName(p)));
    if (!makeFifo(p)) return false;
    if (mtime != 0) setMtime(p, mtime);
    return true;
  }

  // The digest of a file under the root, as a manifest line gives it.
  std::string digestOf(std::string_view rel) const { return platform::sha256Hex(readAll(at(rel))); }

 private:
  TempDir dir_;

  void list(const std::string& path, const std::string& digest) const {
    const std::string manifest = platform::join(platform::dirName(path), "SHA256SUMS.txt");
    const std::string name = platform::baseName(path);
    std::string old, text;
    if (!platform::readFile(manifest, old)) {
      std::size_t start = 0;
      while (start < old.size()) {
        std::size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        const std::string line = old.substr(start, end - start);
        if (line.size() < 66 || line.substr(66) != name) text += line + "\n";
        start = end + 1;
      }
    }
    text += digest + "  " + name + "\n";
    EXPECT_FALSE(platform::writeFileAtomic(manifest, text));
  }
};

// An answer or report without the lines that read the clock a time given with --now stands in
// for ("clock_utc: ", "now_given_ahead_seconds: "): they change from run to run, the rest does not.
inline std::string withoutClockLines(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(from, end - from);
    if (line.rfind("clock_utc: ", 0) != 0 && line.rfind("now_given_ahead_seconds: ", 0) != 0) out += line;
    from = end;
  }
  return out;
}

}  // namespace testsupport

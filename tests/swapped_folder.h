// A run's folder swapped for a link while the run is held at a pause point (the seal, a copy, an
// archive): what another account that can write where the folder is could do at that moment.
// The run reaches its folder only through what it holds, so nothing where the link leads may
// change, and the run either seals its own folder whole or fails: never a pass without its
// manifest.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace swapped {

// Every entry below dir, "/"-separated, with a file's digest; with tempNamesOut, the entries of
// a temporary name (".<name>.tmp-<n>-<n>-<n>") left out, and not read (a lock file a run holds
// open cannot be read on Windows).
inline std::vector<std::string> listing(const std::string& dir, bool tempNamesOut = false) {
  std::vector<std::string> out;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    if (tempNamesOut && platform::isTempName(e.name)) return {};
    std::string rel;
    (void)platform::relPath(dir, path, rel);
    std::string line = platform::toSlash(rel);
    if (e.type == platform::FileType::Regular) line += " " + platform::sha256Hex(testsupport::readAll(path));
    out.push_back(line);
    return {};
  }));
  return out;
}

// Whether the tests run as root with chown at hand, so that the link can be another account's.
inline bool asRootWithChown() {
  static const bool yes = platform::separator() == '/' && testsupport::haveTool("chown") &&
                          testsupport::runShell("test $(id -u) = 0").code == 0;
  return yes;
}

// A folder outside every run: a file, a manifest of its own and a killed writer's leftover.
inline std::string victim(const testsupport::TempDir& t) {
  t.write("victim/notes.md", "the victim's own\n");
  t.write("victim/SHA256SUMS.txt", platform::sha256Hex("the victim's own\n") + "  notes.md\n");
  t.write("victim/.SHA256SUMS.txt.tmp-1-2-3", "the victim's own\n");
  return t.at("victim");
}

// Runs exe held at point; there, folder moves aside to folder + ".moved" and a link to target
// takes its place (the link and the folder above it another account's where the tests run as
// root). reached tells whether the run got there, swappedIn whether the folder was there then and
// the link was made.
inline testsupport::ProgramResult runSwapped(const std::string& exe, const std::vector<std::string>& args,
                                             const std::string& point, const std::string& folder,
                                             const std::string& target, bool& reached, bool& swappedIn,
                                             const std::string& workDir = "") {
  bool linked = false;
  reached = false;
  testsupport::ProgramResult r = testsupport::runPausedAt(
      exe, args, point,
      [&] {
        if (platform::exists(folder)) linked = testsupport::swapForLink(folder, folder + ".moved", target);
        if (linked && asRootWithChown()) {
          EXPECT_EQ(testsupport::runShell("chown -h 65534:65534 " + testsupport::shellQuoted(folder)).code, 0);
        }
      },
      reached, workDir);
  swappedIn = reached && linked;
  return r;
}

// What a run swapped so may leave: nothing changed at target; every manifest below the folder it
// held (now at folder + ".moved") verifies; and, when sealed (the run passed, and the folder is
// one it seals), there is one.
inline void expectSealedOrFailed(const std::string& folder, const std::vector<std::string>& targetBefore,
                                 const std::string& target, bool sealed, const std::string& said) {
  EXPECT_EQ(listing(target), targetBefore) << "nothing written where the link leads\n" << said;
  int manifests = 0;
  (void)platform::walk(folder + ".moved", [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    if (e.type != platform::FileType::Regular || e.name != evidencekit::kSumsName) return {};
    manifests++;
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(platform::dirName(path))) << path << "\n" << said;
    return {};
  });
  if (sealed) {
    EXPECT_GT(manifests, 0) << "a pass with no manifest in the folder it held\n" << said;
  }
}

}  // namespace swapped

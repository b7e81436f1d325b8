// Helpers for the file tests of every layer: FIFOs, links, modes and a guard that turns
// a read blocked on a FIFO into a test failure instead of a hung run.
//
// FIFOs and the permission mask come from the host's shell tools, so these helpers hold no
// system calls of their own; where there is no host shell (Windows), there are no FIFOs and
// no permission bits to check.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace testsupport {

inline std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

inline bool haveHostShell() { return platform::separator() == '/' && testsupport::haveTool("mkfifo"); }

// Creates a FIFO; false where the platform has none.
inline bool makeFifo(const std::string& path) {
  if (!haveHostShell()) return false;
  return testsupport::runShell("mkfifo -m 644 " + shellQuoted(path)).code == 0;
}

// Runs fn on another thread. If it is still running after a few seconds it is blocked on one
// of the FIFOs: each FIFO is opened for reading and writing and closed again, which releases
// a reader waiting for a writer and lets it see the end, and the test fails.
template <class F>
auto finishesWithoutBlocking(F fn, const std::vector<std::string>& fifos) {
  auto fut = std::async(std::launch::async, fn);
  if (fut.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked on a FIFO";
    while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const auto& p : fifos) testsupport::runShell(": <> " + shellQuoted(p));
    }
  }
  return fut.get();
}

// The permission bits a file created with mode gets under the process's umask.
inline std::uint32_t createdMode(std::uint32_t mode) {
  static const std::uint32_t mask = [] {
    if (!platform::hasPermissionBits() || platform::separator() != '/') return std::uint32_t{0};
    testsupport::ProgramResult r = testsupport::runShell("umask");
    EXPECT_EQ(r.code, 0) << r.out;
    return static_cast<std::uint32_t>(std::stoul(r.out, nullptr, 8));
  }();
  return mode & ~mask;
}

inline std::vector<std::string> names(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  platform::Error e = platform::listDir(dir, entries);
  EXPECT_FALSE(e) << e.text();
  std::vector<std::string> out;
  for (const auto& en : entries) out.push_back(en.name);
  return out;
}

inline platform::FileType typeOf(const std::string& path) {
  platform::FileInfo fi;
  (void)platform::lstat(path, fi);  // a path that is not there reads as FileType::Missing
  return fi.type;
}

// Whether the process can still read a file after its read permission was taken away (it
// can when it runs with administrator rights).
inline bool readableAfterChmod000(const std::string& path) {
  (void)platform::chmod(path, 0);  // where it does not take, the file simply stays readable
  std::string s;
  return !platform::readFile(path, s);
}

}  // namespace testsupport

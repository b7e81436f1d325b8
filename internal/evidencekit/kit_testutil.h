// Helpers shared by the evidence kit's file tests: FIFOs, links, modes and a guard that turns
// a read blocked on a FIFO into a test failure instead of a hung run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "internal/platform/platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kittest {

// Creates a FIFO; false where the platform has none.
inline bool makeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

// Runs fn on another thread. If it is still running after a few seconds it is blocked on one
// of the FIFOs: the FIFOs are opened for writing and closed, so the reader sees their end,
// and the test fails.
template <class F>
auto finishesWithoutBlocking(F fn, const std::vector<std::string>& fifos) {
  auto fut = std::async(std::launch::async, fn);
  if (fut.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked on a FIFO";
#ifndef _WIN32
    while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const auto& p : fifos) {
        int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
#else
    (void)fifos;
#endif
  }
  return fut.get();
}

// The permission bits a file created with mode gets under the process's umask.
inline std::uint32_t createdMode(std::uint32_t mode) {
#ifdef _WIN32
  return mode;
#else
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~static_cast<std::uint32_t>(mask);
#endif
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
  platform::lstat(path, fi);
  return fi.type;
}

// Whether the process can still read a file after its read permission was taken away (it
// can when it runs with administrator rights).
inline bool readableAfterChmod000(const std::string& path) {
  platform::chmod(path, 0);
  std::string s;
  return !platform::readFile(path, s);
}

}  // namespace kittest

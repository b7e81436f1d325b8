// What the sweeps over a run's changes on disk share: a fixture tree made once and copied whole
// for each point, the words of a run moved to the copy, and how many points run side by side.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/testsupport/testsupport.h"

namespace sweep {

// Points at a time: the runs of a sweep mostly wait for their files to reach the disk, so a
// few more than the cores of a small machine keep it busy, and no more than that keep the
// number of processes started at once small.
inline constexpr unsigned kWidth = 6;

// Makes t's folder a copy of the tree at from: the empty folder t made goes, and the copy takes
// its name (one of t's own, which no other point uses).
inline void copyAs(const std::string& from, const testsupport::TempDir& t) {
  const platform::Error e = platform::removeAll(t.path());
  ASSERT_FALSE(e) << e.text();
  testsupport::copyTree(from, t.path());
}

// The words of a run in the tree at from, for the same run in its copy at to: each word that is
// from's path, or a path below it, names the same place below to.
inline std::vector<std::string> rebased(std::vector<std::string> words, const std::string& from,
                                        const std::string& to) {
  for (std::string& w : words)
    if (w == from || (w.size() > from.size() && w.compare(0, from.size(), from) == 0 &&
                      (w[from.size()] == '/' || w[from.size()] == '\\')))
      w = to + w.substr(from.size());
  return words;
}

}  // namespace sweep

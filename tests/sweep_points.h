// What the sweeps over a run's changes on disk share: a fixture tree made once and copied whole
// for each point, the words of a run moved to the copy, and how many points run side by side.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace sweep {

// Points at a time: the runs of a sweep mostly wait for their files to reach the disk, so a
// few more than the cores of a small machine keep it busy, and no more than that keep the
// number of processes started at once small.
inline constexpr unsigned kWidth = 6;

// The changes below end a sweep visits: every one natively; under wine, where a run is dear,
// every third and the last.
inline std::vector<std::size_t> pointsBelow(std::size_t end) {
  const std::size_t step = testsupport::underWine() ? 3 : 1;
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < end; i = (i + step < end || i + 1 == end) ? i + step : end - 1) points.push_back(i);
  return points;
}

// Several sweeps at once: ready(c) readies the sweep of case c (its trace, the tree its points
// start from) and answers the points it visits; once every case is ready (side by side), each
// point of each case runs side by side with all the others, as point(c, p). A case whose ready
// fails (its assertions) answers no points.
inline void sweeps(std::size_t cases, const std::function<std::vector<std::size_t>(std::size_t c)>& ready,
                   const std::function<void(std::size_t c, std::size_t p)>& point) {
  std::vector<std::vector<std::size_t>> points(cases);
  testsupport::sideBySide(
      cases, [&](std::size_t c) { points[c] = ready(c); }, kWidth);
  std::vector<std::pair<std::size_t, std::size_t>> all;
  for (std::size_t c = 0; c < cases; c++)
    for (const std::size_t p : points[c]) all.emplace_back(c, p);
  testsupport::sideBySide(
      all.size(), [&](std::size_t n) { point(all[n].first, all[n].second); }, kWidth);
}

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
                      w[from.size()] == platform::separator()))
      w = to + w.substr(from.size());
  return words;
}

}  // namespace sweep

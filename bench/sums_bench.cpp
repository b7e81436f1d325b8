// The kit's recursive sums writer over one tree, beside what an operator would run instead over
// the same tree: `find . -type f -print0 | xargs -0 sha256sum`, from the tree's root, its output
// outside the tree. Two trees: many small files (100,000 files of a few hundred bytes in 200
// folders), where the cost is the walk and the opens, and a few thousand files of about a
// megabyte, where it is the hashing.
//
// The writer and find|xargs run in turns (the writer's manifest removed, untimed, before each
// find|xargs, so that both hash the same files), after one untimed run of each that warms the
// page cache; the counter of_find_xargs is the median of the paired ratios (1.0 means as fast
// as find|xargs sha256sum).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/paired.h"
#include "bench/trees.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

struct Tree {
  testsupport::TempDir root;  // the tree in tree/, find|xargs's output beside it
  std::string top;
  std::int64_t bytes = 0;
};

// The manifest's lines, each name without a leading "./", sorted.
std::vector<std::string> sortedLines(const std::string& path) {
  std::string text;
  bench::must(platform::readFile(path, text));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.size() > 66 && line.compare(66, 2, "./") == 0) line.erase(66, 2);
    lines.push_back(std::move(line));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void run(benchmark::State& state, const Tree& t) {
  if (!testsupport::haveTool("sha256sum") || !testsupport::haveTool("find") || !testsupport::haveTool("xargs")) {
    state.SkipWithError("no find, xargs or sha256sum here");
    return;
  }
  const std::string manifest = platform::join(t.top, evidencekit::kSumsName);
  const std::string theirsOut = t.root.at("find-sums.txt");
  const std::string line = "cd '" + t.top + "' && find . -type f -print0 | xargs -0 sha256sum > '" + theirsOut + "'";
  auto ours = [&] {
    if (evidencekit::writeRecursiveSums(testsupport::heldDir(t.top))) state.SkipWithError("the writer failed");
  };
  auto theirs = [&] {
    if (testsupport::runShell(line).code != 0) state.SkipWithError("find | xargs sha256sum failed");
  };
  auto clear = [&] { bench::must(platform::removeFile(manifest)); };
  // Warms the page cache, and checks that both list the same files with the same digests.
  ours();
  const std::vector<std::string> mine = sortedLines(manifest);
  clear();
  theirs();
  if (mine != sortedLines(theirsOut)) {
    state.SkipWithError("the writer and find | xargs sha256sum disagree");
    return;
  }
  bench::timePaired(state, ours, theirs, "writer", "find_xargs", clear);
  state.SetBytesProcessed(state.iterations() * t.bytes);
  state.counters["files"] = static_cast<double>(state.range(0));
}

void BM_RecursiveSumsSmallFiles(benchmark::State& state) {
  static std::unique_ptr<Tree> t;
  if (!t) {
    t = std::make_unique<Tree>();
    t->top = t->root.mkdir("tree");
    t->bytes = bench::writeSmallFiles(t->top, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  }
  run(state, *t);
}

void BM_RecursiveSumsLargeFiles(benchmark::State& state) {
  static std::unique_ptr<Tree> t;
  if (!t) {
    t = std::make_unique<Tree>();
    t->top = t->root.mkdir("tree");
    t->bytes = bench::writeLargeFiles(t->top, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  }
  run(state, *t);
}

// Real time: find, xargs and sha256sum run in processes of their own, whose time the
// benchmark's CPU clock does not see.
BENCHMARK(BM_RecursiveSumsSmallFiles)->Args({100000, 200})->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(BM_RecursiveSumsLargeFiles)->Args({3000, 1 << 20})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

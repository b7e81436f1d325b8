// The final hash audit over one evidence directory of a few thousand files of about a
// megabyte each (3000 files, 3 GiB), beside the host's own `sha256sum -c` on the same
// manifest in the same run. Both report bytes_per_second over the directory's bytes; the
// audit hashes each file in one streaming pass inside the process and also walks the tree
// for files the manifest leaves out.
//
// And the same over many small files (100,000 files of a few hundred bytes in 200 folders),
// where the cost is the walk and the look-ups, not the hashing: the audit and `sha256sum -c`
// run in turns, and the counter of_sha256sum is the median of the paired ratios (1.0 means as
// fast as sha256sum).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "bench/trees.h"
#include "internal/era22final/era22final.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

struct Directory {
  testsupport::TempDir root;
  std::int64_t bytes = 0;
};

// deploy-logs/d under a fresh root: `files` files of about `size` bytes (bench::writeLargeFiles),
// sealed by the kit's recursive sums writer.
const Directory& directory(int files, int size) {
  static std::unique_ptr<Directory> d;
  if (d) return *d;
  d = std::make_unique<Directory>();
  const std::string top = d->root.mkdir("deploy-logs/d");
  d->bytes = bench::writeLargeFiles(top, files, size);
  bench::must(evidencekit::writeRecursiveSums(testsupport::heldDir(top)));
  return *d;
}

void BM_FinalHashAudit(benchmark::State& state) {
  const Directory& d = directory(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const era22final::FinalHashAuditReport r = era22final::AuditFinalHashes(d.root.path(), {"deploy-logs/d"});
    if (r.status != "PASS") state.SkipWithError("the audit did not pass");
  }
  state.SetBytesProcessed(state.iterations() * d.bytes);
}

void BM_Sha256sumCheck(benchmark::State& state) {
  const Directory& d = directory(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!testsupport::haveTool("sha256sum")) {
    state.SkipWithError("no sha256sum here");
    return;
  }
  const std::string line = "cd '" + d.root.at("deploy-logs/d") + "' && sha256sum -c --quiet SHA256SUMS.txt";
  for (auto _ : state)
    if (testsupport::runShell(line).code != 0) state.SkipWithError("sha256sum -c failed");
  state.SetBytesProcessed(state.iterations() * d.bytes);
}

// deploy-logs/d under a fresh root: `files` small files spread over `folders` folders
// (bench::writeSmallFiles), sealed by the kit's recursive sums writer.
const Directory& smallFiles(int files, int folders) {
  static std::unique_ptr<Directory> d;
  if (d) return *d;
  d = std::make_unique<Directory>();
  const std::string top = d->root.mkdir("deploy-logs/d");
  d->bytes = bench::writeSmallFiles(top, files, folders);
  bench::must(evidencekit::writeRecursiveSums(testsupport::heldDir(top)));
  return *d;
}

void BM_FinalHashAuditSmallFiles(benchmark::State& state) {
  const Directory& d = smallFiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!testsupport::haveTool("sha256sum")) {
    state.SkipWithError("no sha256sum here");
    return;
  }
  const std::string line = "cd '" + d.root.at("deploy-logs/d") + "' && sha256sum -c --quiet SHA256SUMS.txt";
  auto audit = [&] {
    const era22final::FinalHashAuditReport r = era22final::AuditFinalHashes(d.root.path(), {"deploy-logs/d"});
    if (r.status != "PASS") state.SkipWithError("the audit did not pass");
  };
  auto sha256sum = [&] {
    if (testsupport::runShell(line).code != 0) state.SkipWithError("sha256sum -c failed");
  };
  audit();  // the page cache warmed for both
  sha256sum();
  bench::timePaired(state, audit, sha256sum, "audit", "sha256sum");
  state.SetBytesProcessed(state.iterations() * d.bytes);
  state.counters["files"] = static_cast<double>(state.range(0));
}

// Each first iteration warms the page cache for the one after it. Real time: sha256sum runs
// in a process of its own, whose time the benchmark's CPU clock does not see.
BENCHMARK(BM_FinalHashAudit)->Args({3000, 1 << 20})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Sha256sumCheck)->Args({3000, 1 << 20})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FinalHashAuditSmallFiles)->Args({100000, 200})->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

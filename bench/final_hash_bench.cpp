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
#include <fstream>
#include <vector>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench/paired.h"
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

void must(const platform::Error& e) {
  if (e) {
    std::fprintf(stderr, "final_hash_bench: %s\n", e.text().c_str());
    std::abort();
  }
}

// deploy-logs/d under a fresh root: `files` files of about `size` bytes, a third of them in a
// subdirectory, sealed by the kit's recursive sums writer.
const Directory& directory(int files, int size) {
  static std::unique_ptr<Directory> d;
  if (d) return *d;
  d = std::make_unique<Directory>();
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  const std::string top = d->root.mkdir("deploy-logs/d");
  const std::string sub = d->root.mkdir("deploy-logs/d/sub");
  for (int i = 0; i < files; i++) {
    std::string content(static_cast<std::size_t>(size + i), '\0');
    for (auto& c : content) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.bin", i);
    must(platform::writeFileAtomic(platform::join(i % 3 == 0 ? sub : top, name), content));
    d->bytes += static_cast<std::int64_t>(content.size());
  }
  must(evidencekit::writeRecursiveSums(top));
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

// deploy-logs/d under a fresh root: `files` small files spread over `folders` folders, sealed by
// the kit's recursive sums writer. Written with the standard streams: the atomic writes' flush
// to the disk would make the set-up the longest part by far.
const Directory& smallFiles(int files, int folders) {
  static std::unique_ptr<Directory> d;
  if (d) return *d;
  d = std::make_unique<Directory>();
  const std::string top = d->root.mkdir("deploy-logs/d");
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  for (int f = 0; f < folders; f++) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "era-%03d", f);
    const std::string dir = platform::join(top, folder);
    must(platform::mkdirAll(dir));
    for (int i = f; i < files; i += folders) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      char name[32];
      std::snprintf(name, sizeof name, "r%06d.md", i);
      const std::string content = "# record " + std::to_string(i) + "\n" + std::string(100 + x % 700, 'a' + i % 26) + "\n";
      std::ofstream(platform::join(dir, name), std::ios::binary) << content;
      d->bytes += static_cast<std::int64_t>(content.size());
    }
  }
  must(evidencekit::writeRecursiveSums(top));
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

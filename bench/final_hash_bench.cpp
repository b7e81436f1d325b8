// The final hash audit over one evidence directory of a few thousand files of about a
// megabyte each (3000 files, 3 GiB), beside the host's own `sha256sum -c` on the same
// manifest in the same run. Both report bytes_per_second over the directory's bytes; the
// audit hashes each file in one streaming pass inside the process and also walks the tree
// for files the manifest leaves out.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

// Each first iteration warms the page cache for the one after it. Real time: sha256sum runs
// in a process of its own, whose time the benchmark's CPU clock does not see.
BENCHMARK(BM_FinalHashAudit)->Args({3000, 1 << 20})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Sha256sumCheck)->Args({3000, 1 << 20})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// Evidence kit benchmarks: writing and verifying SHA256SUMS.txt over a directory of many files,
// beside a bare SHA-256 of the same bytes held in memory.
//
// Every benchmark reports bytes_per_second. The kit benchmarks also report, measured in the
// same run over the same bytes, the bare hash's rate (bare_bytes_per_second) and their own
// rate as a share of it (of_bare; 1.0 means as fast as hashing the bytes in memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

// An evidence tree of `files` files of `size` bytes, sixteen to a subdirectory.
struct Tree {
  testsupport::TempDir dir;
  std::vector<std::string> contents;
  std::int64_t bytes = 0;
};

void must(const platform::Error& e) {
  if (e) {
    std::fprintf(stderr, "kit_bench: %s\n", e.text().c_str());
    std::abort();
  }
}

const Tree& tree(int files, int size) {
  static std::map<std::pair<int, int>, std::unique_ptr<Tree>> trees;
  auto& slot = trees[{files, size}];
  if (slot) return *slot;
  slot = std::make_unique<Tree>();
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < files; i++) {
    std::string content(static_cast<std::size_t>(size), '\0');
    for (auto& c : content) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    char sub[16], name[32];
    std::snprintf(sub, sizeof sub, "d%03d", i / 16);
    std::snprintf(name, sizeof name, "f%05d.bin", i);
    std::string d = platform::join(slot->dir.path(), sub);
    must(platform::mkdirAll(d));
    must(platform::writeFileAtomic(platform::join(d, name), content));
    slot->bytes += size;
    slot->contents.push_back(std::move(content));
  }
  return *slot;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The bare hash's rate over the tree's bytes: the best of a few rounds.
double bareRate(const Tree& t) {
  double best = 0;
  for (int round = 0; round < 3; round++) {
    auto start = std::chrono::steady_clock::now();
    for (const auto& c : t.contents) benchmark::DoNotOptimize(platform::sha256Hex(c));
    best = std::max(best, static_cast<double>(t.bytes) / seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

// Runs op once per iteration; each call hashes every byte of the tree `passes` times.
template <class Op>
void runKit(benchmark::State& state, int passes, Op op) {
  const Tree& t = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  op(t);  // warm the page cache and check the result once
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) op(t);
  double elapsed = seconds(std::chrono::steady_clock::now() - start);
  std::int64_t total = state.iterations() * t.bytes * passes;
  state.SetBytesProcessed(total);
  double bare = bareRate(t);
  state.counters["bare_bytes_per_second"] = benchmark::Counter(bare, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["of_bare"] = static_cast<double>(total) / elapsed / bare;
}

void checkStatus(const Tree& t) {
  evidencekit::SumsStatus st = evidencekit::sumsStatusCheck(t.dir.path());
  if (st.status != "PASS" || st.verified != static_cast<int>(t.contents.size())) {
    std::fprintf(stderr, "kit_bench: verification gave %s after %d lines\n", st.status.c_str(), st.verified);
    std::abort();
  }
}

void BM_BareSha256(benchmark::State& state) {
  const Tree& t = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state)
    for (const auto& c : t.contents) benchmark::DoNotOptimize(platform::sha256Hex(c));
  state.SetBytesProcessed(state.iterations() * t.bytes);
}

void BM_WriteRecursiveSums(benchmark::State& state) {
  runKit(state, 1, [](const Tree& t) { must(evidencekit::writeRecursiveSums(testsupport::heldDir(t.dir.path()))); });
}

void BM_VerifySumsStatus(benchmark::State& state) {
  must(evidencekit::writeRecursiveSums(testsupport::heldDir(tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))).dir.path())));
  runKit(state, 1, checkStatus);
}

// The whole job: write the manifest, then verify the directory against it (every byte is
// hashed twice, and counted twice).
void BM_WriteAndVerifySums(benchmark::State& state) {
  runKit(state, 2, [](const Tree& t) {
    must(evidencekit::writeRecursiveSums(testsupport::heldDir(t.dir.path())));
    checkStatus(t);
  });
}

// A seal of a folder whose files its run did not write (an operator's tree, its manifest worked
// out ahead with one report written ahead): every file of the tree read to work the manifest
// out, looked at again by its times, and read again by its content before the manifest takes its
// name. Counters: the share of the seal's time that the look by content takes (content_share), and
// that a look by the times alone would take (times_share), each measured over the same files.
void BM_SealAheadOverFilesRead(benchmark::State& state) {
  const Tree& t = tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string top = t.dir.path();
  const evidencekit::SumsAhead sumsOf = [](const platform::Dir& d, const std::vector<evidencekit::TreeFile>& a,
                                           std::string& text) {
    return evidencekit::treeSumsAhead(d, a, evidencekit::TreeOrder::Digest, text);
  };
  auto seal = [&] {
    evidencekit::OutputDir out;
    must(out.hold(top));
    must(out.writeAhead("REPORT.md", "report\n"));
    must(out.sealAheadAs(sumsOf));
  };
  auto clear = [&] {
    must(platform::removeFile(platform::join(top, "REPORT.md")));
    must(platform::removeFile(platform::join(top, evidencekit::kSumsName)));
  };
  seal();  // warm the page cache
  clear();
  double sealed = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    seal();
    sealed += seconds(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * t.bytes);
  // The two looks alone, over the tree's files as hashed.
  const platform::Dir held = testsupport::heldDir(top);
  std::vector<evidencekit::TreeFile> files;
  must(evidencekit::hashSumsTree(held, files));
  auto look = [&](evidencekit::SumsLook how) {
    auto start = std::chrono::steady_clock::now();
    must(evidencekit::checkSumsRead(held, files, nullptr, how));
    return seconds(std::chrono::steady_clock::now() - start);
  };
  const double perSeal = sealed / static_cast<double>(state.iterations());
  state.counters["content_share"] = look(evidencekit::SumsLook::Content) / perSeal;
  state.counters["times_share"] = look(evidencekit::SumsLook::Times) / perSeal;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"files", "bytes"});
  b->Args({256, 256 << 10});   // 64 MiB in 256 files
  b->Args({1024, 64 << 10});   // 64 MiB in 1024 files
  b->Args({4096, 4 << 10});    // 16 MiB in 4096 small files
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
}

BENCHMARK(BM_BareSha256)->Apply(sizes);
BENCHMARK(BM_WriteRecursiveSums)->Apply(sizes);
BENCHMARK(BM_VerifySumsStatus)->Apply(sizes);
BENCHMARK(BM_WriteAndVerifySums)->Apply(sizes);
// A large freeze: 1 GiB in 1024 files, and 128 MiB in 32768 small files.
BENCHMARK(BM_SealAheadOverFilesRead)
    ->ArgNames({"files", "bytes"})
    ->Args({1024, 1 << 20})
    ->Args({32768, 4 << 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

// The evidence secret scan over a generated evidence tree of about 10,000 files (some 500 MiB
// of text in Era69 directories, a few of them holding private-key begin lines), beside
// `grep -rlF` with the same four begin lines over the same directories.
//
// Both are timed with the tree in the page cache (one untimed run of each first). The scan
// reports bytes_per_second; the counters give grep's time for one pass (grep_seconds) and the
// scan's time as a multiple of it (of_grep; 1.0 means as fast as grep).
//
// And the same over many small files (100,000 files of a few hundred bytes in 200 era69-*
// folders), where the cost is the walk and the opens: the scan and grep run in turns, and
// of_grep is the median of the paired ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/secret_scan.h"
#include "internal/testsupport/testsupport.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kDirs = 100;
constexpr std::int64_t kMeanBytes = 52 * 1024;  // about 500 MiB in all
constexpr int kKeyFiles = 4;                    // files that hold a begin line (one kind each)

void must(const platform::Error& e) {
  if (e) {
    std::fprintf(stderr, "secret_scan_bench: %s\n", e.text().c_str());
    std::abort();
  }
}

// A begin line, put together from its pieces.
std::string beginLine(const char* label) { return std::string("-----") + "BEGIN " + label + "-----"; }
const char* const kLabels[] = {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY", "OPENSSH PRIVATE KEY"};

struct Tree {
  testsupport::TempDir dir;
  std::int64_t bytes = 0;
};

// Text lines of printable bytes with the hyphens and capitals of Markdown reports in them,
// so that the scan's first-byte search meets many near misses.
const Tree& tree() {
  static Tree* t = [] {
    auto* out = new Tree;
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz    ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-----|:.";
    for (int d = 0; d < kDirs; d++) {
      char name[64];
      std::snprintf(name, sizeof name, "deploy-logs/era69-bench-%03d", d);
      const std::string dir = out->dir.at(name);
      must(platform::mkdirAll(dir));
      for (int f = 0; f < kFiles / kDirs; f++) {
        const std::size_t size = static_cast<std::size_t>(kMeanBytes / 2 + next() % kMeanBytes);
        std::string content(size, ' ');
        for (std::size_t i = 0; i < size; i++) {
          const std::uint64_t r = next();
          content[i] = (r >> 56) < 3 ? '\n' : kAlphabet[r % (sizeof kAlphabet - 1)];
        }
        const int index = d * (kFiles / kDirs) + f;
        if (index % (kFiles / kKeyFiles) == 1) {
          const std::string line = beginLine(kLabels[index / (kFiles / kKeyFiles)]);
          content.replace(size / 2, line.size(), line);
        }
        char file[32];
        std::snprintf(file, sizeof file, "r%05d.md", index);
        must(platform::writeFileAtomic(platform::join(dir, file), content));
        out->bytes += static_cast<std::int64_t>(size);
      }
    }
    return out;
  }();
  return *t;
}

std::string grepCommand(const Tree& t) {
  std::string cmd = "grep -rlF";
  for (const char* label : kLabels) cmd += " -e '" + beginLine(label) + "'";
  return cmd + " '" + t.dir.at("deploy-logs") + "' > /dev/null";
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// grep's best time for one pass.
double grepSeconds(const Tree& t) {
  const std::string cmd = grepCommand(t);
  double best = 1e9;
  for (int round = 0; round < 4; round++) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "secret_scan_bench: grep found nothing\n");
      std::abort();
    }
    best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

void BM_EvidenceSecretScan(benchmark::State& state) {
  const Tree& t = tree();
  const sequenceux::EvidenceSecretScan first = sequenceux::BuildEvidenceSecretScan(t.dir.path(), {});
  if (first.scannedFileCount != kFiles || first.findingCount != kKeyFiles) {
    std::fprintf(stderr, "secret_scan_bench: scanned %lld files, %lld findings\n",
                 static_cast<long long>(first.scannedFileCount), static_cast<long long>(first.findingCount));
    std::abort();
  }
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sequenceux::BuildEvidenceSecretScan(t.dir.path(), {}));
    best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
  }
  state.SetBytesProcessed(state.iterations() * t.bytes);
  const double grep = grepSeconds(t);
  state.counters["files"] = kFiles;
  state.counters["tree_mib"] = static_cast<double>(t.bytes) / (1 << 20);
  state.counters["scan_best_seconds"] = best;
  state.counters["grep_seconds"] = grep;
  state.counters["of_grep"] = best / grep;
}

constexpr int kSmallFiles = 100000;
constexpr int kSmallDirs = 200;

// The small-file tree, written with the standard streams (the atomic writes' flush to the disk
// would make the set-up the longest part by far); four files hold a begin line.
const Tree& smallTree() {
  static Tree* t = [] {
    auto* out = new Tree;
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (int d = 0; d < kSmallDirs; d++) {
      char name[64];
      std::snprintf(name, sizeof name, "deploy-logs/era69-small-%03d", d);
      const std::string dir = out->dir.at(name);
      must(platform::mkdirAll(dir));
      for (int index = d; index < kSmallFiles; index += kSmallDirs) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::string content = "# Era69 record " + std::to_string(index) + "\n\n- status: PASS\n" +
                              std::string(100 + x % 700, static_cast<char>('a' + index % 26)) + "\n";
        if (index % (kSmallFiles / kKeyFiles) == 1) content += beginLine(kLabels[index / (kSmallFiles / kKeyFiles)]) + "\n";
        char file[32];
        std::snprintf(file, sizeof file, "r%06d.md", index);
        std::ofstream(platform::join(dir, file), std::ios::binary) << content;
        out->bytes += static_cast<std::int64_t>(content.size());
      }
    }
    return out;
  }();
  return *t;
}

void BM_EvidenceSecretScanSmallFiles(benchmark::State& state) {
  const Tree& t = smallTree();
  const sequenceux::EvidenceSecretScan first = sequenceux::BuildEvidenceSecretScan(t.dir.path(), {});
  if (first.scannedFileCount != kSmallFiles || first.findingCount != kKeyFiles) {
    std::fprintf(stderr, "secret_scan_bench: scanned %lld files, %lld findings\n",
                 static_cast<long long>(first.scannedFileCount), static_cast<long long>(first.findingCount));
    std::abort();
  }
  const std::string cmd = grepCommand(t);
  bench::timePaired(
      state, [&] { benchmark::DoNotOptimize(sequenceux::BuildEvidenceSecretScan(t.dir.path(), {})); },
      [&] {
        if (std::system(cmd.c_str()) != 0) std::abort();
      },
      "scan", "grep");
  state.SetBytesProcessed(state.iterations() * t.bytes);
  state.counters["files"] = kSmallFiles;
}

BENCHMARK(BM_EvidenceSecretScanSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_EvidenceSecretScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

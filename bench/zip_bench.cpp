// Zip and chooser benchmarks.
//
// BM_FlatZip bundles a directory of a few hundred files of mixed sizes; BM_Compress2 runs
// zlib's own compress2 over the same bytes at the same level, so the two times side by side
// show what the container, the file reads and the archive writes cost over raw Deflate.
// The chooser benchmarks pick the newest of 10,000 dated directories; the rule benchmarks
// judge one era audit rule over the same runs: the newest-match evaluation (list, order,
// read the newest, check its manifest) and the first-passing walk, once where the newest run
// passes and once where no run does (every report read).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/flatzip.h"
#include "internal/evidencerules/rules.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

void must(const platform::Error& e) {
  if (e) {
    std::fprintf(stderr, "bench set-up: %s\n", e.text().c_str());
    std::exit(1);
  }
}

// Report- and record-like text with some variety, and now and then a stretch of bytes
// that does not compress.
std::string fileContent(std::size_t size, std::uint32_t seed) {
  static const char* words[] = {"status", "PASS", "evidence", "sha256", "\"report_path\"", "canary",
                                "deploy-logs", "created_utc", "2024-05-01T12:00:00Z", "operator",
                                "approval", "- none", "{", "}", "\n", "  ", ": ", ",\n"};
  std::string s;
  s.reserve(size + 64);
  std::uint32_t x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    if ((x >> 24) == 0) {
      for (int i = 0; i < 64; i++) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
      }
    } else {
      s += words[(x >> 16) % (sizeof words / sizeof *words)];
      s += std::to_string((x >> 8) % 1000);
      s += ' ';
    }
  }
  s.resize(size);
  return s;
}

struct ZipFixture {
  testsupport::TempDir dir;
  std::vector<std::string> contents;
  std::size_t total = 0;

  ZipFixture() {
    // 300 files from 100 bytes to 256 KiB, spread over the orders of magnitude.
    std::uint32_t x = 7;
    for (int i = 0; i < 300; i++) {
      x = x * 1103515245u + 12345u;
      int shift = 7 + static_cast<int>((x >> 16) % 12);  // 128 B .. 256 KiB
      std::size_t size = (std::size_t{1} << shift) - (x >> 8) % (std::size_t{1} << (shift - 1));
      std::string c = fileContent(size, static_cast<std::uint32_t>(i));
      char name[32];
      std::snprintf(name, sizeof name, "file-%03d.txt", i);
      must(platform::writeFileAtomic(platform::join(dir.path(), name), c));
      total += c.size();
      contents.push_back(std::move(c));
    }
  }
};

ZipFixture& zipFixture() {
  static ZipFixture f;
  return f;
}

void BM_FlatZip(benchmark::State& state) {
  ZipFixture& f = zipFixture();
  const platform::Dir held = testsupport::heldDir(f.dir.path());
  for (auto _ : state) must(evidencekit::flatZip(held, "bundle.zip"));
  platform::FileInfo info;
  must(platform::stat(platform::join(f.dir.path(), "bundle.zip"), info));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
  state.counters["files"] = static_cast<double>(f.contents.size());
  state.counters["ratio"] = static_cast<double>(info.size) / static_cast<double>(f.total);
}
BENCHMARK(BM_FlatZip)->Unit(benchmark::kMillisecond);

void BM_Compress2(benchmark::State& state) {
  ZipFixture& f = zipFixture();
  std::size_t largest = 0;
  for (const auto& c : f.contents) largest = std::max(largest, c.size());
  std::vector<Bytef> out(compressBound(static_cast<uLong>(largest)));
  std::size_t compressed = 0;
  for (auto _ : state) {
    compressed = 0;
    for (const auto& c : f.contents) {
      uLongf n = static_cast<uLongf>(out.size());
      if (compress2(out.data(), &n, reinterpret_cast<const Bytef*>(c.data()), static_cast<uLong>(c.size()),
                    Z_DEFAULT_COMPRESSION) != Z_OK)
        std::exit(1);
      compressed += n;
    }
    benchmark::DoNotOptimize(compressed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
  state.counters["files"] = static_cast<double>(f.contents.size());
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(f.total);
}
BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond);

// 10,000 run directories with compact UTC stamps, each holding a report and its manifest;
// modification times do not follow the names.
struct RunsFixture {
  testsupport::TempDir dir;
  std::string logs;

  RunsFixture() {
    logs = platform::join(dir.path(), "deploy-logs");
    const std::string report = "# Report\n\nstatus: PASS\n";
    const std::string sums = platform::sha256Hex(report) + "  REPORT.md\n";
    for (int i = 0; i < 10000; i++) {
      char name[64];
      long s = i * 3637L, day = s / 86400;
      std::snprintf(name, sizeof name, "era-stage-%04ld%02ld%02ldT%02ld%02ld%02ldZ", 2024 + day / 336, 1 + day % 336 / 28,
                    1 + day % 28, s / 3600 % 24, s / 60 % 60, s % 60);
      std::string run = platform::join(logs, name);
      must(platform::mkdirAll(run));
      std::string rp = platform::join(run, "REPORT.md");
      must(platform::writeFileAtomic(rp, report));
      must(platform::writeFileAtomic(platform::join(run, "SHA256SUMS.txt"), sums));
      std::int64_t t = (1700000000LL + (i * 7919LL) % 10007) * 1000000000LL;
      must(platform::setModTime(rp, t));
      must(platform::setModTime(run, t));
    }
  }
};

RunsFixture& runsFixture() {
  static RunsFixture f;
  return f;
}

void BM_NewestByTimeOf10000Dirs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  for (auto _ : state) benchmark::DoNotOptimize(evidencekit::newestByTimeMatch(f.dir.path(), "deploy-logs/era-stage-*"));
}
BENCHMARK(BM_NewestByTimeOf10000Dirs)->Unit(benchmark::kMillisecond);

void BM_TieBrokenNewestOf10000Dirs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  std::string out;
  for (auto _ : state) must(evidencekit::tieBrokenNewestMatch(f.dir.path(), "deploy-logs/era-stage-*", out));
}
BENCHMARK(BM_TieBrokenNewestOf10000Dirs)->Unit(benchmark::kMillisecond);

void BM_NewestReportStatusOf10000Runs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  const std::string pattern = platform::fromSlash("era-stage-*/REPORT.md");
  for (auto _ : state) benchmark::DoNotOptimize(evidencekit::newestReportStatus(f.logs, pattern));
}
BENCHMARK(BM_NewestReportStatusOf10000Runs)->Unit(benchmark::kMillisecond);

void BM_RuleNewestMatchOf10000Runs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  const evidencerules::Rule rule{"stage", "deploy-logs/era-stage-*/REPORT.md", {"status: PASS"}};
  if (evidencerules::evaluateNewest(f.dir.path(), rule).status != evidencerules::kPass) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(evidencerules::evaluateNewest(f.dir.path(), rule));
}
BENCHMARK(BM_RuleNewestMatchOf10000Runs)->Unit(benchmark::kMillisecond);

void BM_RuleFirstPassingOf10000Runs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  const evidencerules::Rule rule{"stage", "deploy-logs/era-stage-*/REPORT.md", {"status: PASS"}};
  if (evidencerules::evaluateFirstPassing(f.dir.path(), rule).status != evidencerules::kPass) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(evidencerules::evaluateFirstPassing(f.dir.path(), rule));
}
BENCHMARK(BM_RuleFirstPassingOf10000Runs)->Unit(benchmark::kMillisecond);

void BM_RuleFirstPassingNoneOf10000Runs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  const evidencerules::Rule rule{"stage", "deploy-logs/era-stage-*/REPORT.md", {"status: FAIL"}};
  if (evidencerules::evaluateFirstPassing(f.dir.path(), rule).status != evidencerules::kIncomplete) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(evidencerules::evaluateFirstPassing(f.dir.path(), rule));
}
BENCHMARK(BM_RuleFirstPassingNoneOf10000Runs)->Unit(benchmark::kMillisecond);

void BM_LastByNameNonFixtureOf10000Dirs(benchmark::State& state) {
  RunsFixture& f = runsFixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(evidencekit::lastByNameNonFixtureMatch(f.dir.path(), "deploy-logs/era-stage-*"));
}
BENCHMARK(BM_LastByNameNonFixtureOf10000Dirs)->Unit(benchmark::kMillisecond);

}  // namespace

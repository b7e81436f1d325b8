// tar.gz and runtime package benchmarks over one 64 MiB runtime binary.
//
// BM_TarGzPack64MiB packs the binary through the kit's writer (file reads, ustar framing,
// CRC-32, raw Deflate at the default level, atomic write of the archive). BM_ZlibGzip64MiB
// gzips the same bytes with zlib's own gzip wrapper at the same level, read from the same file
// in the same chunks and written to nowhere: the ratio of the two times is the writer's cost
// over zlib. The peak_rss_growth_kib counter is the growth of the process's peak resident
// size over a pack and peak_rss_kib the process's whole peak: with streaming the growth stays within
// the buffers' size and the peak far below the file's 64 MiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/evidencekit/targz.h"
#include "internal/platform/hashing.h"
#include "internal/runtimepackage/bundle.h"
#include "internal/runtimepackage/rebase.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

constexpr std::int64_t kBinarySize = std::int64_t{64} << 20;
constexpr std::size_t kChunk = std::size_t{1} << 20;

void must(const platform::Error& e) {
  if (e) {
    std::fprintf(stderr, "bench set-up: %s\n", e.text().c_str());
    std::exit(1);
  }
}

long peakRSSKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;  // KiB on Linux
}

// Bytes with the texture of an executable: runs of code-like bytes that compress somewhat,
// tables of small integers that compress well, and stretches that do not compress.
void fillChunk(std::vector<char>& buf, std::uint32_t& x) {
  std::size_t i = 0;
  while (i < buf.size()) {
    x = x * 1103515245u + 12345u;
    const std::size_t run = 256 + (x >> 20) % 4096;
    const int kind = static_cast<int>((x >> 8) % 3);
    for (std::size_t k = 0; k < run && i < buf.size(); k++, i++) {
      x = x * 1103515245u + 12345u;
      if (kind == 0) buf[i] = static_cast<char>(x >> 24);                       // random
      else if (kind == 1) buf[i] = static_cast<char>((k % 16 == 0) ? x >> 28 : 0);  // sparse table
      else buf[i] = static_cast<char>("\x48\x89\xe5\x41\x57\x41\x56\x53\xe8\x00\xc3"[(x >> 24) % 11]);
    }
  }
}

struct BinaryFixture {
  testsupport::TempDir dir;
  std::string binary;
  long rssAfterSetUp = 0;

  BinaryFixture() {
    binary = platform::join(dir.path(), "tavrin-hub");
    platform::AtomicWriter w;
    must(w.open(binary, 0755));
    std::vector<char> buf(kChunk);
    std::uint32_t x = 42;
    for (std::int64_t done = 0; done < kBinarySize; done += static_cast<std::int64_t>(kChunk)) {
      fillChunk(buf, x);
      must(w.write(std::string_view(buf.data(), buf.size())));
    }
    must(w.commit());
    rssAfterSetUp = peakRSSKiB();
  }
};

BinaryFixture& binaryFixture() {
  static BinaryFixture f;
  return f;
}

void BM_TarGzPack64MiB(benchmark::State& state) {
  BinaryFixture& f = binaryFixture();
  const std::string archive = platform::join(f.dir.path(), "node-d-runtime.tar.gz");
  const long before = peakRSSKiB();
  for (auto _ : state) {
    evidencekit::TarGzWriter w;
    must(w.open(testsupport::heldDir(platform::dirName(archive)), platform::baseName(archive)));
    must(w.addFile({"bin/tavrin-hub", kBinarySize, 0755, 0}, f.binary));
    must(w.finish());
  }
  platform::FileInfo info;
  must(platform::stat(archive, info));
  state.SetBytesProcessed(state.iterations() * kBinarySize);
  state.counters["ratio"] = static_cast<double>(info.size) / static_cast<double>(kBinarySize);
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peakRSSKiB() - before);
  state.counters["peak_rss_kib"] = static_cast<double>(peakRSSKiB());
}
BENCHMARK(BM_TarGzPack64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZlibGzip64MiB(benchmark::State& state) {
  BinaryFixture& f = binaryFixture();
  std::vector<char> in(kChunk);
  std::vector<Bytef> out(kChunk);
  std::uint64_t compressed = 0;
  for (auto _ : state) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::exit(1);
    platform::FileReader r;
    must(r.open(f.binary, true));
    compressed = 0;
    for (;;) {
      std::size_t got = 0;
      must(r.read(in.data(), in.size(), got));
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(got);
      const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&z, flush);
        compressed += out.size() - z.avail_out;
      } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
      if (got == 0) break;
    }
    deflateEnd(&z);
    benchmark::DoNotOptimize(compressed);
  }
  state.SetBytesProcessed(state.iterations() * kBinarySize);
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(kBinarySize);
}
BENCHMARK(BM_ZlibGzip64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// BM_Rebase64MiB rebases an evidence package holding the 64 MiB binary onto another node:
// read, inflate, extract with hashing, pack again and sum. Its peak_rss_growth_kib shows that
// the extraction streams too.
void BM_Rebase64MiB(benchmark::State& state) {
  BinaryFixture& f = binaryFixture();
  std::string sha;
  must(platform::sha256File(f.binary, sha, true));
  const std::string first = platform::join(f.dir.path(), "evidence");
  runtimepackage::BundleResult made;
  must(runtimepackage::CreateEvidenceBundle("node-d", sha, f.binary, first, made));
  const std::string out = platform::join(f.dir.path(), "rebased");
  const long before = peakRSSKiB();
  for (auto _ : state) {
    runtimepackage::BundleResult r;
    must(runtimepackage::RebaseExistingPackage("node-e", sha, made.archive_path, out, r));
  }
  state.SetBytesProcessed(state.iterations() * kBinarySize);
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peakRSSKiB() - before);
  state.counters["peak_rss_kib"] = static_cast<double>(peakRSSKiB());
}
BENCHMARK(BM_Rebase64MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

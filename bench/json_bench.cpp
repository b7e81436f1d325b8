// JSON reader benchmarks: documents shaped like the evidence records and manifests the
// programs read (records with texts, flags, numbers and lists; a wide list of assets; text
// with non-ASCII characters and escapes), read as records and generically. Every benchmark
// reports bytes_per_second over the document's text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"

namespace {

// A list of asset records, each a small evidence-like object.
std::string assets(int count) {
  std::string s = "{\"schema\":\"tavrin.bench.assets.v1\",\"status\":\"PASS\",\"assets\":[";
  for (int i = 0; i < count; i++) {
    if (i) s += ',';
    const std::string n = std::to_string(i);
    s += "\n  {\"asset_id\": \"asset-" + n + "\", \"cell_id\": \"cell:core-" + std::to_string(i % 7) +
         "\", \"roles\": [\"observer\", \"cell_worker\"], \"risk_score\": " + std::to_string(i % 100) +
         ", \"confidence\": 0." + std::to_string(10 + i % 89) +
         ", \"approved\": " + (i % 2 ? "true" : "false") + ", \"evidence_ref\": null," +
         " \"sha256\": \"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\"}";
  }
  s += "\n]}\n";
  return s;
}

// Text-heavy members: non-ASCII characters, escapes and surrogate pairs.
std::string texts(int count) {
  std::string s = "[";
  for (int i = 0; i < count; i++) {
    if (i) s += ',';
    s += "{\"summary\": \"Caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 \\u00e9\\u2028 line\\nnext \\\"quoted\\\" "
         "\\ud83d\\ude00 \xE2\x82\xAC\xF0\x9F\x98\x80 plain ascii text that runs for a while\"}";
  }
  s += "]";
  return s;
}

void must(const jsonx::Error& e) {
  if (e) {
    std::fprintf(stderr, "json_bench: %s\n", e.text().c_str());
    std::abort();
  }
}

void read(benchmark::State& state, const std::string& text, bool generic) {
  jsonx::ParseOptions opts;
  opts.generic = generic;
  for (auto _ : state) {
    jsonx::Value v;
    must(jsonx::parse(text, v, opts));
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadAssets(benchmark::State& state) {
  static const std::string text = assets(20000);
  read(state, text, false);
}
void BM_ReadAssetsGeneric(benchmark::State& state) {
  static const std::string text = assets(20000);
  read(state, text, true);
}
void BM_ReadTexts(benchmark::State& state) {
  static const std::string text = texts(20000);
  read(state, text, false);
}

BENCHMARK(BM_ReadAssets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAssetsGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTexts)->Unit(benchmark::kMillisecond);

}  // namespace

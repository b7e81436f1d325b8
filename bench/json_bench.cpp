// JSON reader benchmarks: documents shaped like the evidence records and manifests the
// programs read (records with texts, flags, numbers and lists; a wide list of assets; text
// with non-ASCII characters and escapes), read as records and generically, and a manifest of
// long nested names read and checked for repeated names as signing reads it. Every benchmark
// reports bytes_per_second over the document's text.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// A manifest of about `bytes` bytes whose extra member nests objects up to 400 deep, each
// holding small objects and, last, the next one under a long name: every small object sits
// below a place of up to hundreds of kilobytes.
std::string longNestedNames(std::size_t bytes) {
  const std::size_t depth = std::min<std::size_t>(400, bytes / 2000);
  const std::size_t nameLength = bytes / depth / 2;
  const std::size_t small = (bytes / depth - nameLength) / 9;
  std::string s = "{\"schema\":\"kez.epf.certified_enforcement.target_manifest.v1\",\"target_ref\":\"lab\",\"extra\":";
  for (std::size_t d = 0; d < depth; d++) {
    s += '{';
    for (std::size_t k = 0; k < small; k++) s += "\"s" + std::to_string(k) + "\":{},";
    s += "\"" + std::string(nameLength - std::to_string(d).size(), 'n') + std::to_string(d) + "\":";
  }
  s += "{}" + std::string(depth, '}') + "}";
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

// Parsed, then checked for names given twice, as a signed manifest is loaded; the argument is
// the document's size in bytes.
void BM_RepeatedNamesLongNested(benchmark::State& state) {
  const std::string text = longNestedNames(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    jsonx::Value v;
    must(jsonx::parse(text, v));
    must(jsonx::refuseRepeatedNames(v, "TargetManifest"));
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_ReadAssets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAssetsGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedNamesLongNested)->Arg(420'000)->Arg(1'320'000)->Unit(benchmark::kMillisecond);

}  // namespace

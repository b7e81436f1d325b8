// What every fuzz target shares: the libFuzzer entry point, a check that ends the run with a
// message, and the split of an input into command-line words.
//
// Each target builds two ways: against libFuzzer (tools/fuzz.sh), and with the normal build
// as a program that replays its seed corpus (replay_main.cpp), so every input that once
// broke a target stays a regression test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input as words separated by NUL bytes (a trailing NUL ends the last word).
inline std::vector<std::string> words(std::string_view in) {
  std::vector<std::string> out;
  if (in.empty()) return out;
  std::size_t start = 0;
  while (start < in.size()) {
    std::size_t end = in.find('\0', start);
    if (end == std::string_view::npos) end = in.size();
    out.emplace_back(in.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                           \
  do {                                                             \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond);          \
  } while (0)

// Evidence trees that more than one benchmark measures: a few thousand large files, and many
// small files spread over folders. Each builder fills a directory that exists and returns the
// bytes it wrote; the contents are the same on every run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"

namespace bench {

inline void must(const platform::Error& e) {
  if (e) {
    std::fprintf(stderr, "bench: %s\n", e.text().c_str());
    std::abort();
  }
}

// `files` files of random bytes below top, the i-th of `size` + i bytes (f<i>.bin), every third
// one in top/sub.
inline std::int64_t writeLargeFiles(const std::string& top, int files, int size) {
  std::int64_t bytes = 0;
  const std::string sub = platform::join(top, "sub");
  must(platform::mkdirAll(sub));
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < files; i++) {
    std::string content(static_cast<std::size_t>(size + i), '\0');
    for (auto& c : content) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.bin", i);
    must(platform::writeFileAtomic(platform::join(i % 3 == 0 ? sub : top, name), content));
    bytes += static_cast<std::int64_t>(content.size());
  }
  return bytes;
}

// `files` small text files (r<i>.md, 100 to 800 bytes) spread over `folders` folders below top
// (era-<n>). Written with the standard streams: the atomic writes' flush to the disk would make
// the set-up the longest part by far.
inline std::int64_t writeSmallFiles(const std::string& top, int files, int folders) {
  std::int64_t bytes = 0;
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
      const std::string content = "# record " + std::to_string(i) + "\n" + std::string(100 + x % 700, static_cast<char>('a' + i % 26)) + "\n";
      std::ofstream(platform::join(dir, name), std::ios::binary) << content;
      bytes += static_cast<std::int64_t>(content.size());
    }
  }
  return bytes;
}

}  // namespace bench

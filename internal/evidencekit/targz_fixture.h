// Hand-made tar.gz bytes for tests: header blocks with any type and any field changed, pax
// records, padding and gzip members, so that a test can build exactly the damaged or hostile
// archive it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/evidencekit/targz.h"
#include "internal/platform/compress.h"

namespace targzfixture {

inline const std::string kEnd(2 * evidencekit::kTarBlock, '\0');

// One gzip member around bytes; with a name, the header carries it (its flag set).
inline std::string gzipBytes(std::string_view data, std::string_view name = "") {
  std::string out("\x1f\x8b\x08", 3);
  out.push_back(name.empty() ? '\0' : '\x08');
  out.append(std::string(5, '\0'));
  out.push_back('\x03');
  if (!name.empty()) {
    out.append(name);
    out.push_back('\0');
  }
  platform::RawDeflater d;
  EXPECT_FALSE(d.reset());
  EXPECT_FALSE(d.compress(data, true, [&](std::string_view c) -> platform::Error {
    out.append(c);
    return {};
  }));
  const std::uint32_t crc = platform::crc32Update(0, data);
  const std::uint32_t len = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((len >> (8 * i)) & 0xff));
  return out;
}

inline std::string padded(std::string_view data) {
  std::string s(data);
  s.append((evidencekit::kTarBlock - s.size() % evidencekit::kTarBlock) % evidencekit::kTarBlock, '\0');
  return s;
}

// The ustar header block of an entry with the given type; fix may change any byte before the
// checksum is computed again.
inline std::string header(const evidencekit::TarEntry& e, char type = '0', void (*fix)(std::string&) = nullptr) {
  std::string h;
  EXPECT_FALSE(evidencekit::tarHeaderBlocks(e, h));
  h = h.substr(h.size() - evidencekit::kTarBlock);
  h[156] = type;
  if (fix) fix(h);
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char tmp[16];
  std::snprintf(tmp, sizeof tmp, "%06o", sum);
  std::memcpy(h.data() + 148, tmp, 7);
  return h;
}

// A regular file entry: header and padded data.
inline std::string file(const std::string& name, std::string_view data, std::uint32_t mode = 0644) {
  return header({name, static_cast<std::int64_t>(data.size()), mode, 0}) + padded(data);
}

// A link, directory or device entry (no data) with a link name.
inline std::string dataless(const std::string& name, char type, const std::string& linkname = "") {
  std::string h = header({name, 0, 0644, 0}, type);
  std::memcpy(h.data() + 157, linkname.data(), linkname.size() < 100 ? linkname.size() : 100);
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char tmp[16];
  std::snprintf(tmp, sizeof tmp, "%06o", sum);
  std::memcpy(h.data() + 148, tmp, 7);
  return h;
}

// "<length> <key>=<value>\n", the length counting the whole record.
inline std::string paxRecord(std::string_view key, std::string_view value) {
  const std::size_t rest = key.size() + value.size() + 3;
  std::size_t n = rest + 1;
  while (std::to_string(n).size() + rest != n) n = std::to_string(n).size() + rest;
  return std::to_string(n) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

inline std::string paxBlock(std::string_view records) {
  return header({"PaxHeaders/x", static_cast<std::int64_t>(records.size()), 0644, 0}, 'x') + padded(records);
}

}  // namespace targzfixture

// SHA-256 and HMAC-SHA-256.
#pragma once

#include "internal/platform/error.h"

#include <string>
#include <string_view>

namespace platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  std::string hexDigest();  // finishes the hash
  std::string rawDigest();  // 32 bytes; finishes the hash

 private:
  void* handle_ = nullptr;
};

std::string sha256Hex(std::string_view data);
// Streams the file through SHA-256 (bounded memory). regularOnly refuses anything that is
// not a regular file.
Error sha256File(std::string_view path, std::string& hex, bool regularOnly = false);
std::string hmacSha256(std::string_view key, std::string_view data);  // 32 raw bytes

// Whether a and b hold the same bytes, in a time that depends on their lengths only: every
// byte is compared, with no exit at the first difference (for digests and signature values).
bool constantTimeEqual(std::string_view a, std::string_view b);
// Overwrites a secret's bytes (its whole buffer) with zeros in a way the compiler keeps, then
// empties it: a key does not linger in memory once it has been used.
void wipeSecret(std::string& secret);
std::string hexEncode(std::string_view raw);

}  // namespace platform

// Raw Deflate and CRC-32 for the zip and gzip containers.
#pragma once

#include "internal/platform/error.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

// Raw Deflate at the default level (no zlib or gzip wrapper), streamed. One compressor
// serves stream after stream: reset() starts the next one.
class RawDeflater {
 public:
  RawDeflater();
  ~RawDeflater();
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;
  Error reset();
  // Compresses data, ending the stream when finish is set; every chunk produced goes to sink.
  Error compress(std::string_view data, bool finish, const std::function<Error(std::string_view)>& sink);

 private:
  void* state_ = nullptr;
};

// Raw Deflate decompression (no zlib or gzip wrapper), streamed: input is handed over in
// pieces, output taken in pieces of the caller's size, so memory stays bounded whatever the
// data expands to. One decompressor serves stream after stream: reset() starts the next one.
class RawInflater {
 public:
  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  Error reset();
  // Decompresses from in, which is advanced past the bytes taken, into out (at most outSize
  // bytes; produced says how many). ended is set once the stream's end was read; the bytes
  // after it stay in in. Corrupt data is an error.
  Error inflate(std::string_view& in, char* out, std::size_t outSize, std::size_t& produced, bool& ended);

 private:
  void* state_ = nullptr;
};

// CRC-32 (the zip and gzip checksum) of data, continuing from crc (0 to start).
std::uint32_t crc32Update(std::uint32_t crc, std::string_view data);

}  // namespace platform

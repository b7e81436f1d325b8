// Compression primitives over zlib.
#include <zlib.h>

#include "internal/platform/compress.h"
#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace platform {

namespace {
// Wraps zlib's streaming calls so that callers see only string views and Error values. Both coders
// keep a z_stream behind an untyped pointer, created on the first reset() or the first use and
// then reused for later streams. Compression pushes its output to a sink chunk by chunk, while
// decompression makes one bounded step per call and leaves the looping to the caller. A finished
// or abandoned stream needs reset() before the next one starts.
constexpr std::size_t kChunk = 64 * 1024;
// zlib counts in uInt: data is fed in slices no larger than this.
constexpr std::size_t kSlice = std::size_t{1} << 30;
}  // namespace

RawDeflater::RawDeflater() = default;

RawDeflater::~RawDeflater() {
  if (state_) {
    auto* z = static_cast<z_stream*>(state_);
    deflateEnd(z);
    delete z;
  }
}

Error RawDeflater::reset() {
  if (!state_) {
    auto* z = new z_stream{};
    // Negative window bits select raw Deflate: a 32 KiB window (2^15) with no header or checksum
    // around the data.
    if (deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete z;
      return Error::make("deflate: cannot start the compressor");
    }
    // Stored only once initialisation succeeded, so the destructor never ends a stream that failed
    // to start.
    state_ = z;
    return {};
  }
  if (deflateReset(static_cast<z_stream*>(state_)) != Z_OK) return Error::make("deflate: cannot restart the compressor");
  return {};
}

Error RawDeflater::compress(std::string_view data, bool finish, const std::function<Error(std::string_view)>& sink) {
  if (!state_)
    if (Error e = reset()) return e;
  auto* z = static_cast<z_stream*>(state_);
  char out[kChunk];
  for (;;) {
    std::size_t take = data.size() < kSlice ? data.size() : kSlice;
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z->avail_in = static_cast<uInt>(take);
    data.remove_prefix(take);
    // Z_FINISH may go only with the last slice: 2.5 GiB with finish set runs as 1 GiB and 1 GiB
    // unflushed, then 0.5 GiB finishing. Empty data with finish still makes one pass, which writes
    // the stream's end.
    const int flush = finish && data.empty() ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A completely filled buffer may mean more output is pending, so the slice is done only when
    // deflate leaves room.
    do {
      z->next_out = reinterpret_cast<Bytef*>(out);
      z->avail_out = static_cast<uInt>(kChunk);
      rc = deflate(z, flush);
      if (rc == Z_STREAM_ERROR) return Error::make("deflate: compression failed");
      std::size_t produced = kChunk - z->avail_out;
      if (produced)
        if (Error e = sink(std::string_view(out, produced))) return e;
    } while (z->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (data.empty()) return {};
  }
}

RawInflater::RawInflater() = default;

RawInflater::~RawInflater() {
  if (state_) {
    auto* z = static_cast<z_stream*>(state_);
    inflateEnd(z);
    delete z;
  }
}

Error RawInflater::reset() {
  if (!state_) {
    auto* z = new z_stream{};
    if (inflateInit2(z, -15) != Z_OK) {
      delete z;
      return Error::make("inflate: cannot start the decompressor");
    }
    state_ = z;
    return {};
  }
  if (inflateReset(static_cast<z_stream*>(state_)) != Z_OK) return Error::make("inflate: cannot restart the decompressor");
  return {};
}

Error RawInflater::inflate(std::string_view& in, char* out, std::size_t outSize, std::size_t& produced, bool& ended) {
  produced = 0;
  ended = false;
  if (!state_)
    if (Error e = reset()) return e;
  auto* z = static_cast<z_stream*>(state_);
  const std::size_t takeIn = in.size() < kSlice ? in.size() : kSlice;
  const std::size_t takeOut = outSize < kSlice ? outSize : kSlice;
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z->avail_in = static_cast<uInt>(takeIn);
  z->next_out = reinterpret_cast<Bytef*>(out);
  z->avail_out = static_cast<uInt>(takeOut);
  const int rc = ::inflate(z, Z_NO_FLUSH);
  // What zlib left unread stays with the caller: of 100 bytes with 30 unread, 70 are dropped from
  // the front.
  in.remove_prefix(takeIn - z->avail_in);
  produced = takeOut - z->avail_out;
  // Input that runs out early is no error here; the caller can tell a truncated stream by ended
  // staying false.
  if (rc == Z_STREAM_END) {
    ended = true;
    return {};
  }
  if (rc == Z_OK || rc == Z_BUF_ERROR) return {};  // Z_BUF_ERROR: no progress possible without more input
  return Error::make(std::string("inflate: corrupt data") + (z->msg ? std::string(": ") + z->msg : std::string()));
}

std::uint32_t crc32Update(std::uint32_t crc, std::string_view data) {
  uLong c = crc;
  while (!data.empty()) {
    std::size_t take = data.size() < kSlice ? data.size() : kSlice;
    // Each slice continues from the previous result, so splitting the data doesn't change the
    // checksum; empty data returns crc as given.
    c = crc32(c, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(take));
    data.remove_prefix(take);
  }
  return static_cast<std::uint32_t>(c);
}

}  // namespace platform

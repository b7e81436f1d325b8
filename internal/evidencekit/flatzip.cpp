// Flat zip: bundles a directory's top-level files into one zip archive.
//
// The archive is written by a small writer of its own over raw Deflate: each entry is a local
// header with the data-descriptor flag, the raw Deflate stream and a data descriptor; the
// central directory and the end record follow the last entry. Entries carry no time
// (date and time fields zero), no attributes, no extra fields and no comment.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/flatzip.h"
#include "internal/platform/compress.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kDataDescriptorSig = 0x08074b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndRecordSig = 0x06054b50;
constexpr std::uint16_t kVersion = 20;  // 2.0: Deflate and data descriptors
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUTF8 = 0x0800;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool isASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

struct CentralRecord {
  std::string name;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0, size = 0, offset = 0;
};

class ZipWriter {
 public:
  ZipWriter() : buf_(kBufferSize) {}

  Error open(const platform::Dir& dir, std::string_view name) {
    path_ = dir.pathOf(name);
    return out_.open(dir, name, 0666);
  }

  // The archive made into sink instead of a file of its own (nothing written in the folder).
  void openInto(const platform::Dir& dir, std::string_view name, std::string& sink) {
    path_ = dir.pathOf(name);
    sink_ = &sink;
    sink.clear();
  }

  // Adds one entry holding data. A format limit is reported before anything is written, and
  // the archive stays whole; any later failure leaves a writer that can no longer finish.
  Error add(std::string_view name, std::string_view data) {
    if (broken_) return Error::make("zip " + path_ + ": archive already failed");
    if (name.size() > 0xffff || records_.size() >= 0xffff || data.size() > kMax32 || written_ > kMax32)
      return Error::make("zip " + path_ + ": " + std::string(name) + ": archive too large for the zip format");
    Error e = addEntry(name, data);
    if (e) fail();
    return e;
  }

  // Writes the central directory and the end record, then puts the file in place.
  Error finish() {
    if (broken_) return Error::make("zip " + path_ + ": archive already failed");
    Error e = writeDirectory();
    if (!e && !sink_) e = out_.commit();
    if (e) fail();
    return e;
  }

 private:
  Error addEntry(std::string_view name, std::string_view data) {
    CentralRecord rec;
    rec.name = std::string(name);
    rec.flags = kFlagDataDescriptor;
    if (!isASCII(name) && textutil::validUTF8(name)) rec.flags |= kFlagUTF8;
    rec.offset = written_;
    rec.size = data.size();

    std::string h;
    put32(h, kLocalHeaderSig);
    put16(h, kVersion);
    put16(h, rec.flags);
    put16(h, kMethodDeflate);
    put16(h, 0);  // time
    put16(h, 0);  // date
    put32(h, 0);  // CRC-32, compressed and uncompressed size: in the data descriptor
    put32(h, 0);
    put32(h, 0);
    put16(h, static_cast<std::uint16_t>(name.size()));
    put16(h, 0);  // extra field length
    h.append(name);
    if (Error e = append(h)) return e;

    if (Error e = deflater_.reset()) return Error::make("zip " + path_ + ": " + e.text());
    rec.crc = platform::crc32Update(0, data);
    std::uint64_t compressed = 0;
    Error e = deflater_.compress(data, true, [&](std::string_view chunk) -> Error {
      compressed += chunk.size();
      return append(chunk);
    });
    if (e) return e;
    if (compressed > kMax32)
      return Error::make("zip " + path_ + ": " + rec.name + ": archive too large for the zip format");
    rec.compressed = compressed;

    std::string d;
    put32(d, kDataDescriptorSig);
    put32(d, rec.crc);
    put32(d, static_cast<std::uint32_t>(rec.compressed));
    put32(d, static_cast<std::uint32_t>(rec.size));
    if (Error e = append(d)) return e;
    records_.push_back(std::move(rec));
    return {};
  }

  Error writeDirectory() {
    std::uint64_t start = written_;
    if (start > kMax32) return Error::make("zip " + path_ + ": archive too large for the zip format");
    std::string h;
    for (const CentralRecord& r : records_) {
      h.clear();
      put32(h, kCentralHeaderSig);
      put16(h, kVersion);  // made by
      put16(h, kVersion);  // needed to extract
      put16(h, r.flags);
      put16(h, kMethodDeflate);
      put16(h, 0);  // time
      put16(h, 0);  // date
      put32(h, r.crc);
      put32(h, static_cast<std::uint32_t>(r.compressed));
      put32(h, static_cast<std::uint32_t>(r.size));
      put16(h, static_cast<std::uint16_t>(r.name.size()));
      put16(h, 0);  // extra field length
      put16(h, 0);  // comment length
      put16(h, 0);  // disk number
      put16(h, 0);  // internal attributes
      put32(h, 0);  // external attributes
      put32(h, static_cast<std::uint32_t>(r.offset));
      h.append(r.name);
      if (Error e = append(h)) return e;
    }
    std::uint64_t size = written_ - start;
    if (size > kMax32) return Error::make("zip " + path_ + ": archive too large for the zip format");
    h.clear();
    put32(h, kEndRecordSig);
    put16(h, 0);  // this disk
    put16(h, 0);  // disk with the central directory
    put16(h, static_cast<std::uint16_t>(records_.size()));
    put16(h, static_cast<std::uint16_t>(records_.size()));
    put32(h, static_cast<std::uint32_t>(size));
    put32(h, static_cast<std::uint32_t>(start));
    put16(h, 0);  // comment length
    if (Error e = append(h)) return e;
    return flushBuffer();
  }

  Error append(std::string_view s) {
    written_ += s.size();
    if (sink_) {
      sink_->append(s);
      return {};
    }
    if (buf_.size() - used_ < s.size())
      if (Error e = flushBuffer()) return e;
    if (s.size() > buf_.size()) return out_.write(s);
    std::memcpy(buf_.data() + used_, s.data(), s.size());
    used_ += s.size();
    return {};
  }

  Error flushBuffer() {
    if (sink_) return {};
    Error e = out_.write(std::string_view(buf_.data(), used_));
    used_ = 0;
    return e;
  }

  void fail() {
    broken_ = true;
    if (!sink_) out_.abandon();
  }

  std::string path_;
  platform::AtomicWriter out_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  platform::RawDeflater deflater_;
  bool broken_ = false;
  std::uint64_t written_ = 0;  // bytes of the archive so far, buffered or not
  std::vector<CentralRecord> records_;
  std::string* sink_ = nullptr;
};

}  // namespace

Error flatZip(const platform::Dir& held, std::string_view name) {
  // The listing is taken before the archive's temporary file exists beside it, through the
  // directory held for every read that follows.
  std::vector<platform::DirEntry> entries;
  Error listErr = held.list(entries);
  platform::testPause("zip-listed");

  ZipWriter zip;
  if (Error e = zip.open(held, name)) return e;
  if (listErr) {
    (void)zip.finish();  // an empty archive stays behind; the listing error is what counts
    return listErr;
  }
  const std::string self(name);
  std::string data;
  for (const auto& en : entries) {
    // Regular files only, as the sums writers list them. A link is never followed: one planted
    // in an evidence directory would otherwise ship a file from anywhere under its own name,
    // unlisted by the sums. Pipes, devices and sockets are not evidence and must not block the
    // bundle; neither is a temporary file that a killed writer left behind.
    if (en.type != platform::FileType::Regular || platform::sameFileName(en.name, self) || platform::isTempName(en.name))
      continue;
    // Through the held directory, the name no link: a file swapped for a link since the
    // listing is refused, never read through it.
    if (Error e = platform::readRegularFile(held, en.name, data)) {
      (void)zip.finish();  // the archive keeps the entries written so far; the read error is what counts
      return e;
    }
    if (Error e = zip.add(en.name, data)) {
      (void)zip.finish();  // the write error is what counts
      return e;
    }
  }
  return zip.finish();
}

Error flatZipAhead(const platform::Dir& held, const std::vector<std::pair<std::string, std::string>>& ahead,
                   std::string_view name, std::string& zipped) {
  zipped.clear();
  std::vector<platform::DirEntry> entries;
  if (Error e = held.list(entries)) return e;
  platform::testPause("zip-listed");
  const std::string self(name);
  const auto aheadAt = [&](std::string_view n) -> const std::string* {
    for (const auto& [rel, bytes] : ahead)
      if (rel == n) return &bytes;
    return nullptr;
  };
  // The names the folder will hold at its top, in byte order: those written ahead, and the
  // regular files there (as flatZip takes them).
  std::vector<std::string> names;
  for (const auto& [rel, bytes] : ahead)
    if (rel.find('/') == std::string::npos && !platform::sameFileName(rel, self)) names.push_back(rel);
  for (const auto& en : entries)
    if (en.type == platform::FileType::Regular && !platform::sameFileName(en.name, self) &&
        !platform::isTempName(en.name) && !aheadAt(en.name))
      names.push_back(en.name);
  std::sort(names.begin(), names.end());
  ZipWriter zip;
  std::string out, data;
  zip.openInto(held, name, out);
  for (const std::string& n : names) {
    const std::string* bytes = aheadAt(n);
    if (!bytes) {
      if (Error e = platform::readRegularFile(held, n, data)) return e;
      bytes = &data;
    }
    if (Error e = zip.add(n, *bytes)) return e;
  }
  if (Error e = zip.finish()) return e;
  zipped = std::move(out);
  return {};
}

}  // namespace evidencekit

// tar.gz writer: POSIX ustar blocks, deflated into one gzip member.
//
// Layout of the gzip member: the ten-byte header (magic, method Deflate, no flags, time 0, no
// extra flags, operating system 255 "unknown"), the raw Deflate stream, then the CRC-32 and
// the length modulo 2^32 of the uncompressed bytes, both little-endian.
//
// Layout of the tar stream: per entry its header block(s), the file's bytes and zero padding
// to the next 512-byte boundary; two zero blocks end the archive.
#include "internal/evidencekit/targz.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "internal/platform/compress.h"
#include "internal/platform/files.h"
#include "internal/platform/process.h"

namespace evidencekit {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;  // a multiple of the block size

// ustar header fields: offset and width.
struct Field {
  std::size_t off, len;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kUid{108, 8}, kGid{116, 8}, kSize{124, 12}, kMtime{136, 12},
    kChksum{148, 8}, kType{156, 1}, kMagic{257, 6}, kVersion{263, 2}, kDevMajor{329, 8}, kDevMinor{337, 8},
    kPrefix{345, 155};

constexpr char kTypeRegular = '0';
constexpr char kTypePax = 'x';

// Largest value an octal field of this width holds (width - 1 digits and a NUL).
constexpr std::int64_t octalLimit(const Field& f) { return (std::int64_t{1} << (3 * (f.len - 1))) - 1; }

void putText(char* block, const Field& f, std::string_view s) {
  std::memcpy(block + f.off, s.data(), s.size() < f.len ? s.size() : f.len);
}

void putOctal(char* block, const Field& f, std::int64_t v) {
  char tmp[32];
  std::snprintf(tmp, sizeof tmp, "%0*llo", static_cast<int>(f.len - 1), static_cast<unsigned long long>(v));
  std::memcpy(block + f.off, tmp, f.len - 1);
  block[f.off + f.len - 1] = '\0';
}

// One ustar header block; the values must already fit their fields.
std::string ustarBlock(std::string_view name, std::string_view prefix, std::uint32_t mode, std::int64_t size,
                       std::int64_t mtime, char type) {
  std::string b(kTarBlock, '\0');
  char* p = b.data();
  putText(p, kName, name);
  putOctal(p, kMode, mode);
  putOctal(p, kUid, 0);
  putOctal(p, kGid, 0);
  putOctal(p, kSize, size);
  putOctal(p, kMtime, mtime);
  p[kType.off] = type;
  putText(p, kMagic, std::string_view("ustar\0", 6));
  putText(p, kVersion, "00");
  putOctal(p, kDevMajor, 0);
  putOctal(p, kDevMinor, 0);
  putText(p, kPrefix, prefix);
  // The checksum is the sum of the header's bytes with its own field read as blanks; it is
  // written as six octal digits, a NUL and a blank.
  std::memset(p + kChksum.off, ' ', kChksum.len);
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  char tmp[16];
  std::snprintf(tmp, sizeof tmp, "%06o", sum);
  std::memcpy(p + kChksum.off, tmp, 6);
  p[kChksum.off + 6] = '\0';
  return b;
}

// "<length> <key>=<value>\n", where the length counts the whole record, its own digits too.
std::string paxRecord(std::string_view key, std::string_view value) {
  const std::size_t rest = 1 + key.size() + 1 + value.size() + 1;
  std::size_t n = rest + 1;
  while (std::to_string(n).size() + rest != n) n = std::to_string(n).size() + rest;
  return std::to_string(n) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

// Splits a name that is too long for the name field at a "/" into a prefix of at most 155
// and a name of at most 100 bytes; false when no "/" allows it.
bool splitName(std::string_view name, std::string_view& prefix, std::string_view& rest) {
  for (std::size_t i = 1; i < name.size() && i <= kPrefix.len; i++) {
    if (name[i] != '/') continue;
    const std::size_t tail = name.size() - i - 1;
    if (tail == 0 || tail > kName.len) continue;
    prefix = name.substr(0, i);
    rest = name.substr(i + 1);
    return true;
  }
  return false;
}

void put32le(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

Error tarHeaderBlocks(const TarEntry& entry, std::string& out) {
  out.clear();
  const std::string& name = entry.name;
  if (name.empty() || name.find('\0') != std::string::npos)
    return Error::make("tar: invalid entry name " + std::string(name.empty() ? "(empty)" : "with a NUL byte"));
  if (entry.size < 0) return Error::make("tar: " + name + ": negative size");

  std::string pax;
  std::string_view ustarName = name, prefix;
  if (name.size() > kName.len && !splitName(name, prefix, ustarName)) {
    pax += paxRecord("path", name);
    ustarName = std::string_view(name).substr(0, kName.len);
    prefix = {};
  }
  std::int64_t size = entry.size;
  if (size > octalLimit(kSize)) {
    pax += paxRecord("size", std::to_string(size));
    size = 0;
  }
  std::int64_t mtime = entry.mtimeSeconds;
  if (mtime < 0 || mtime > octalLimit(kMtime)) {
    pax += paxRecord("mtime", std::to_string(mtime));
    mtime = 0;
  }

  if (!pax.empty()) {
    // The extended header's own entry: a fixed-form name beside the entry's base name, and
    // no time, so that the bytes depend on the entry alone.
    std::string_view base = name;
    if (std::size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    std::string paxName = "PaxHeaders/" + std::string(base);
    if (paxName.size() > kName.len) paxName.resize(kName.len);
    out += ustarBlock(paxName, "", 0644, static_cast<std::int64_t>(pax.size()), 0, kTypePax);
    out += pax;
    out.append((kTarBlock - pax.size() % kTarBlock) % kTarBlock, '\0');
  }
  out += ustarBlock(ustarName, prefix, entry.mode & 0777, size, mtime, kTypeRegular);
  return {};
}

std::uint32_t tarModeOf(std::uint32_t reportedMode, bool platformHasPermissionBits) {
  if (platformHasPermissionBits) return reportedMode & 0777;
  return (reportedMode & 0222) ? 0644 : 0444;
}

std::int64_t tarSecondsOf(std::int64_t mtimeNanos) {
  constexpr std::int64_t kSecond = 1000000000;
  std::int64_t s = mtimeNanos / kSecond, r = mtimeNanos % kSecond;
  if (r < 0) {  // floor for times before the epoch
    s -= 1;
    r += kSecond;
  }
  return r >= kSecond / 2 ? s + 1 : s;
}

struct TarGzWriter::State {
  std::string path;
  platform::AtomicWriter out;
  platform::RawDeflater deflater;
  std::vector<char> tar = std::vector<char>(kBufferSize);  // tar bytes not yet compressed
  std::size_t tarUsed = 0;
  std::string gz;  // compressed bytes not yet written
  std::uint32_t crc = 0;
  std::uint32_t isize = 0;  // uncompressed length modulo 2^32
  bool opened = false, broken = false;

  Error wrap(const Error& e) const { return Error::make("tar.gz " + path + ": " + e.text(), e.kind()); }

  Error writeOut(bool all) {
    if (gz.size() < kBufferSize && !all) return {};
    Error e = out.write(gz);
    gz.clear();
    return e;
  }

  // Compresses the buffered tar bytes; finish ends the Deflate stream.
  Error flushTar(bool finish) {
    std::string_view data(tar.data(), tarUsed);
    crc = platform::crc32Update(crc, data);
    isize += static_cast<std::uint32_t>(data.size());
    tarUsed = 0;
    Error e = deflater.compress(data, finish, [this](std::string_view chunk) -> Error {
      gz.append(chunk);
      return writeOut(false);
    });
    if (e) return wrap(e);
    return {};
  }

  Error put(std::string_view data) {
    while (!data.empty()) {
      std::size_t room = tar.size() - tarUsed;
      std::size_t take = data.size() < room ? data.size() : room;
      std::memcpy(tar.data() + tarUsed, data.data(), take);
      tarUsed += take;
      data.remove_prefix(take);
      if (tarUsed == tar.size())
        if (Error e = flushTar(false)) return e;
    }
    return {};
  }

  Error putZeros(std::size_t n) {
    static const char zeros[kTarBlock] = {};
    while (n) {
      std::size_t take = n < kTarBlock ? n : kTarBlock;
      if (Error e = put(std::string_view(zeros, take))) return e;
      n -= take;
    }
    return {};
  }

  // The file's bytes, read straight into the tar buffer: exactly size of them.
  Error copyFile(const std::string& name, platform::FileReader& in, std::int64_t size) {
    std::uint64_t left = static_cast<std::uint64_t>(size);
    while (left) {
      std::size_t room = tar.size() - tarUsed;
      std::size_t want = left < room ? static_cast<std::size_t>(left) : room;
      std::size_t got = 0;
      if (Error e = in.read(tar.data() + tarUsed, want, got)) return e;
      if (got == 0) return Error::make("tar.gz " + path + ": " + name + ": file changed size while it was packed");
      tarUsed += got;
      left -= got;
      if (tarUsed == tar.size())
        if (Error e = flushTar(false)) return e;
    }
    char probe = 0;
    std::size_t got = 0;
    if (Error e = in.read(&probe, 1, got)) return e;
    if (got != 0) return Error::make("tar.gz " + path + ": " + name + ": file changed size while it was packed");
    return putZeros((kTarBlock - static_cast<std::size_t>(size % kTarBlock)) % kTarBlock);
  }

  void fail() {
    broken = true;
    out.abandon();
  }

  Error usable() const {
    if (!opened) return Error::make("tar.gz: archive not open");
    if (broken) return Error::make("tar.gz " + path + ": archive already failed");
    return {};
  }
};

TarGzWriter::TarGzWriter() : s_(std::make_unique<State>()) {}

TarGzWriter::~TarGzWriter() { abandon(); }

Error TarGzWriter::open(const platform::Dir& dir, std::string_view name) {
  s_ = std::make_unique<State>();
  s_->path = dir.pathOf(name);
  if (Error e = s_->deflater.reset()) return s_->wrap(e);
  if (Error e = s_->out.open(dir, name, 0666)) return e;
  s_->opened = true;
  // ID1 ID2, CM = Deflate, FLG = none, MTIME = 0, XFL = 0, OS = 255 (unknown).
  static const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\xff'};
  s_->gz.assign(header, sizeof header);
  platform::testPause("targz-open");
  return {};
}

Error TarGzWriter::addFile(const TarEntry& entry, std::string_view srcPath) {
  if (Error e = s_->usable()) return e;
  platform::FileReader in;
  if (Error e = in.open(srcPath, true)) {
    s_->fail();  // as any failed entry: the archive is no longer whole
    return e;
  }
  return addFile(entry, in);
}

Error TarGzWriter::addFile(const TarEntry& entry, platform::FileReader& in) {
  if (Error e = s_->usable()) return e;
  std::string headers;
  if (Error e = tarHeaderBlocks(entry, headers)) return e;  // nothing written yet: the archive stays usable
  Error e = s_->put(headers);
  if (!e) e = s_->copyFile(entry.name, in, entry.size);
  if (e) s_->fail();
  return e;
}

Error TarGzWriter::finish() {
  if (Error e = s_->usable()) return e;
  Error e = s_->putZeros(2 * kTarBlock);  // the tar stream's end
  if (!e) e = s_->flushTar(true);          // the Deflate stream's end
  if (!e) {
    put32le(s_->gz, s_->crc);  // the gzip member's end
    put32le(s_->gz, s_->isize);
    e = s_->writeOut(true);
  }
  if (!e) e = s_->out.commit();  // the file's close and its name
  if (e) {
    s_->fail();
    return e;
  }
  s_->opened = false;
  return {};
}

void TarGzWriter::abandon() {
  if (s_ && s_->opened) {
    s_->out.abandon();
    s_->opened = false;
  }
}

}  // namespace evidencekit

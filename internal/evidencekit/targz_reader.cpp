// tar.gz reader: gzip members over raw Inflate, tar blocks over the decompressed stream.
#include "internal/evidencekit/targz_reader.h"

#include <cstring>
#include <vector>

#include "internal/evidencekit/targz.h"
#include "internal/platform/compress.h"
#include "internal/platform/files.h"

namespace evidencekit {

namespace {

// Streams the entries of a tar archive out of gzip data: open checks the first gzip header, next
// moves to the following entry, and read hands out that entry's data. Compressed bytes go from the
// file into raw, through the inflater into out, and from there block by block to the tar code. The
// counters remaining and padding tie next and read together: read counts remaining down and
// nextHeader skips what is left, so a caller may leave data unread. The gzip CRC and length are
// compared when a member ends, so bytes handed out earlier are not yet verified; calling next
// until it reports no more entries completes the check.
constexpr std::size_t kBufferSize = 64 * 1024;

// Gzip header flags.
constexpr unsigned char kFlagHCRC = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
constexpr unsigned char kFlagReserved = 0xe0;

bool allZero(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// A NUL-terminated field (or the whole field when it has no NUL).
std::string fieldText(const char* block, std::size_t off, std::size_t len) {
  const char* p = block + off;
  // The bound is tested before the byte, because a 100-byte name fills its field without a NUL and
  // the next byte already belongs to the mode field.
  std::size_t n = 0;
  while (n < len && p[n]) n++;
  return std::string(p, n);
}

// An octal field: blanks and NULs around the digits; false for anything else. A field with
// the high bit of its first byte set holds a big-endian base-256 number instead.
bool numericField(const char* block, std::size_t off, std::size_t len, std::int64_t& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(block + off);
  out = 0;
  if (p[0] & 0x80) {
    if (p[0] & 0x40) return false;  // negative
    // The two top bits are marker and sign, so the first byte gives six value bits and each later
    // byte eight more.
    std::uint64_t v = p[0] & 0x3f;
    for (std::size_t i = 1; i < len; i++) {
      // A value of exactly 2^55 passes here and becomes 2^63 or more after the shift; the next
      // round, or the comparison with INT64_MAX after the last byte, then refuses it.
      if (v > (std::uint64_t{1} << 55)) return false;  // would pass 2^63
      v = (v << 8) | p[i];
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  // A field of nothing but blanks and NULs has no digits and reads as 0, not as an error.
  std::size_t i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\0')) i++;
  std::uint64_t v = 0;
  // The digits "0000644" give 6*64 + 4*8 + 4 = 420. Stopping at the first other byte leaves the
  // tail to the loop below, which accepts only blanks and NULs, so "12 3" is refused.
  for (; i < len && p[i] >= '0' && p[i] <= '7'; i++) {
    if (v > (std::uint64_t{1} << 59)) return false;
    v = v * 8 + (p[i] - '0');
  }
  for (; i < len; i++)
    if (p[i] != ' ' && p[i] != '\0') return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

bool decimal(std::string_view s, std::int64_t& out) {
  // Eighteen digits stay below 10^18, which fits in 63 bits, so the loop needs no overflow test.
  // Leading zeros count towards the limit, and a sign is refused as a non-digit.
  if (s.empty() || s.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// A pax time: decimal seconds, optionally signed and with a fraction (dropped, rounding down).
bool paxTime(std::string_view s, std::int64_t& out) {
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  // Without a point, find returns npos and whole is the entire text. Something like ".5" fails
  // below because decimal refuses an empty whole part.
  std::string_view whole = s.substr(0, s.find('.'));
  std::string_view frac = whole.size() < s.size() ? s.substr(whole.size() + 1) : std::string_view();
  std::int64_t v = 0;
  if (!decimal(whole, v)) return false;
  bool fraction = false;
  for (char c : frac) {
    if (c < '0' || c > '9') return false;
    if (c != '0') fraction = true;
  }
  // Rounding down moves a negative time with a nonzero fraction one second further back: "-1.5"
  // gives -1 - 1 = -2, while "-1.0" stays -1 and "1.5" gives 1.
  out = neg ? -v - (fraction ? 1 : 0) : v;
  return true;
}

// Values gathered from the extended headers before one entry. The has flags tell a value that was
// given from a default, so that a size or time of 0 can still override the ustar field.
struct Pax {
  bool hasPath = false, hasLink = false, hasSize = false, hasMtime = false;
  std::string path, linkpath;
  std::int64_t size = 0, mtime = 0;
};

// "<length> <key>=<value>\n" records; the length counts the whole record.
bool parsePax(std::string_view data, Pax& pax) {
  while (!data.empty()) {
    const std::size_t sp = data.find(' ');
    std::int64_t len = 0;
    if (sp == std::string_view::npos || !decimal(data.substr(0, sp), len)) return false;
    // The record must reach past its own length digits and blank, or the subtraction below would
    // wrap around, and it must end within the data.
    if (len <= static_cast<std::int64_t>(sp) + 1 || len > static_cast<std::int64_t>(data.size())) return false;
    // For "12 path=a/b\n", sp is 2 and len is 12, so the record body is the 12 - 2 - 1 = 9 bytes
    // "path=a/b\n".
    std::string_view rec = data.substr(sp + 1, static_cast<std::size_t>(len) - sp - 1);
    data.remove_prefix(static_cast<std::size_t>(len));
    if (rec.empty() || rec.back() != '\n') return false;
    rec.remove_suffix(1);
    const std::size_t eq = rec.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
    // A repeated key overwrites the earlier value, also across several extended headers of one
    // entry, since they share one Pax. Unknown keys are passed over without an error.
    if (key == "path") {
      pax.hasPath = true;
      pax.path = std::string(value);
    } else if (key == "linkpath") {
      pax.hasLink = true;
      pax.linkpath = std::string(value);
    } else if (key == "size") {
      if (!decimal(value, pax.size)) return false;
      pax.hasSize = true;
    } else if (key == "mtime") {
      if (!paxTime(value, pax.mtime)) return false;
      pax.hasMtime = true;
    }
  }
  return true;
}

// Types whose entries carry no data, whatever their size field says.
bool headerOnly(char t) { return t == '1' || t == '2' || t == '3' || t == '4' || t == '5' || t == '6'; }

}  // namespace

struct TarGzReader::State {
  std::string path;
  platform::FileReader file;
  std::vector<char> raw = std::vector<char>(kBufferSize);
  // The part of raw not yet consumed. It points into raw, so raw may be refilled only once this is
  // empty.
  std::string_view rawAvail;
  bool fileEnded = false;
  bool headerCRCOn = false;  // the gzip header's bytes are being summed for its own CRC
  std::uint32_t headerCRC = 0;

  platform::RawInflater inflater;
  // True from an accepted gzip header until the matching trailer has been checked; fillOut uses it
  // to decide whether a header must come next.
  bool inMember = false;
  bool gzipEnded = false;
  std::uint32_t crc = 0, isize = 0;

  std::vector<char> out = std::vector<char>(kBufferSize);
  // The bytes of out from outPos up to outEnd are decompressed but not yet handed out.
  std::size_t outPos = 0, outEnd = 0;

  std::int64_t remaining = 0;  // data bytes of the current entry not yet read
  std::int64_t padding = 0;    // zero bytes after them
  // Set at the end blocks or after an error from nextHeader; from then on next reports no more
  // entries.
  bool done = false;

  Error fail(std::string_view what) const { return Error::make("tar.gz " + path + ": " + std::string(what)); }

  Error fillRaw() {
    // Does nothing while input is left, so callers may call it freely; afterwards an empty
    // rawAvail means the end of the file.
    if (!rawAvail.empty() || fileEnded) return {};
    std::size_t got = 0;
    if (Error e = file.read(raw.data(), raw.size(), got)) return e;
    if (got == 0) fileEnded = true;
    rawAvail = std::string_view(raw.data(), got);
    return {};
  }

  // Exactly n bytes of the compressed file (gzip headers and trailers).
  Error takeRaw(char* dst, std::size_t n) {
    // A header or trailer may straddle two file reads, so the bytes are gathered in pieces. A
    // count of 0, as for an empty extra field, reads nothing.
    while (n) {
      if (Error e = fillRaw()) return e;
      if (rawAvail.empty()) return fail("unexpected end of gzip data");
      std::size_t take = n < rawAvail.size() ? n : rawAvail.size();
      std::memcpy(dst, rawAvail.data(), take);
      if (headerCRCOn) headerCRC = platform::crc32Update(headerCRC, std::string_view(dst, take));
      rawAvail.remove_prefix(take);
      dst += take;
      n -= take;
    }
    return {};
  }

  Error skipZeroTerminated() {
    for (std::size_t n = 0;; n++) {
      // The text is discarded, but the limit keeps a field without a terminator from being
      // followed through the whole file.
      if (n > static_cast<std::size_t>(kTarMaxMetaSize)) return fail("gzip header field too long");
      char c = 0;
      if (Error e = takeRaw(&c, 1)) return e;
      if (c == '\0') return {};
    }
  }

  Error startMember() {
    unsigned char h[10];
    // Summing starts before the first header byte, because the optional header CRC covers
    // everything in front of it.
    headerCRCOn = true;
    headerCRC = 0;
    if (Error e = takeRaw(reinterpret_cast<char*>(h), sizeof h)) return e;
    if (h[0] != 0x1f || h[1] != 0x8b) return fail("not gzip data");
    if (h[2] != 8) return fail("unsupported gzip compression method");
    const unsigned char flags = h[3];
    if (flags & kFlagReserved) return fail("invalid gzip header flags");
    // The optional fields follow one another in the order extra, name, comment, header CRC;
    // testing the flags in another order would misread the lengths and texts.
    if (flags & kFlagExtra) {
      unsigned char l[2];
      if (Error e = takeRaw(reinterpret_cast<char*>(l), 2)) return e;
      // The length is little-endian: the bytes 4 and 1 mean 4 + 256 = 260 bytes to pass over.
      std::vector<char> skip(static_cast<std::size_t>(l[0] | (l[1] << 8)));
      if (Error e = takeRaw(skip.data(), skip.size())) return e;
    }
    if (flags & kFlagName)
      if (Error e = skipZeroTerminated()) return e;
    if (flags & kFlagComment)
      if (Error e = skipZeroTerminated()) return e;
    // The stored CRC is not part of its own sum, so summing stops before it is read. Only the low
    // 16 bits of the CRC-32 are stored.
    headerCRCOn = false;
    if (flags & kFlagHCRC) {
      unsigned char c[2];
      if (Error e = takeRaw(reinterpret_cast<char*>(c), 2)) return e;
      if (static_cast<std::uint32_t>(c[0] | (c[1] << 8)) != (headerCRC & 0xffffu)) return fail("gzip header checksum mismatch");
    }
    if (Error e = inflater.reset()) return fail(e.text());
    // Both sums belong to one member and start afresh with it; carried over, they would make the
    // trailer check of a second member fail.
    crc = 0;
    isize = 0;
    inMember = true;
    return {};
  }

  Error endMember() {
    unsigned char t[8];
    if (Error e = takeRaw(reinterpret_cast<char*>(t), sizeof t)) return e;
    // The top byte is widened first, since shifting a value of 128 or more left by 24 would not
    // fit a signed int. The sums compared here must already include the member's last output,
    // which fillOut sees to.
    const std::uint32_t wantCRC = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<std::uint32_t>(t[3]) << 24);
    const std::uint32_t wantSize = t[4] | (t[5] << 8) | (t[6] << 16) | (static_cast<std::uint32_t>(t[7]) << 24);
    if (wantCRC != crc) return fail("gzip checksum mismatch");
    if (wantSize != isize) return fail("gzip length mismatch");
    inMember = false;
    return {};
  }

  // Refills the decompressed buffer; leaves it empty only at the end of the gzip data.
  Error fillOut() {
    outPos = outEnd = 0;
    // One round may yield no bytes, as with an empty member or input that completes no output yet,
    // so the loop goes on until there is output or the data ends.
    while (!gzipEnded) {
      if (!inMember) {
        // Another member may follow; nothing at all ends the gzip data.
        if (Error e = fillRaw()) return e;
        if (rawAvail.empty()) {
          gzipEnded = true;
          return {};
        }
        if (Error e = startMember()) return e;
      }
      if (Error e = fillRaw()) return e;
      if (rawAvail.empty()) return fail("unexpected end of gzip data");
      std::size_t produced = 0;
      bool ended = false;
      if (Error e = inflater.inflate(rawAvail, out.data(), out.size(), produced, ended)) return fail(e.text());
      crc = platform::crc32Update(crc, std::string_view(out.data(), produced));
      isize += static_cast<std::uint32_t>(produced);
      outEnd = produced;
      // The trailer is checked before the last bytes are released, so a mismatch is returned in
      // place of them.
      if (ended)
        if (Error e = endMember()) return e;
      if (produced) return {};
    }
    return {};
  }

  // Up to n decompressed bytes; 0 only at the end of the gzip data.
  Error gunzip(char* dst, std::size_t n, std::size_t& got) {
    got = 0;
    // At most one refill is made per call, so a short count is normal and does not mean the end;
    // gunzipFull loops for callers that need a whole block.
    if (outPos == outEnd)
      if (Error e = fillOut()) return e;
    std::size_t avail = outEnd - outPos;
    got = n < avail ? n : avail;
    std::memcpy(dst, out.data() + outPos, got);
    outPos += got;
    return {};
  }

  // Exactly n decompressed bytes; got < n only when the data ends first.
  Error gunzipFull(char* dst, std::size_t n, std::size_t& total) {
    total = 0;
    while (total < n) {
      std::size_t got = 0;
      if (Error e = gunzip(dst + total, n - total, got)) return e;
      if (got == 0) return {};
      total += got;
    }
    return {};
  }

  Error skip(std::int64_t n) {
    char scratch[4096];
    // Compressed data offers no way to seek, so skipped bytes are decompressed and dropped, which
    // also keeps the member's CRC complete.
    while (n > 0) {
      std::size_t want = n < static_cast<std::int64_t>(sizeof scratch) ? static_cast<std::size_t>(n) : sizeof scratch;
      std::size_t got = 0;
      if (Error e = gunzipFull(scratch, want, got)) return e;
      if (got < want) return fail("unexpected end of archive");
      n -= static_cast<std::int64_t>(got);
    }
    return {};
  }

  // The data of an extended header or long name, with its padding.
  Error readMeta(std::int64_t size, std::string& data) {
    // The size comes from the archive, so it is bounded before memory is set aside for it.
    if (size < 0 || size > kTarMaxMetaSize) return fail("extended header too large");
    data.assign(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    if (Error e = gunzipFull(data.data(), data.size(), got)) return e;
    if (got < data.size()) return fail("unexpected end of archive");
    // A size of 700 leaves 700 % 512 = 188 bytes in the last block and 324 to skip. The outer
    // modulo turns 512 into 0 when the size is a multiple of the block.
    return skip((static_cast<std::int64_t>(kTarBlock) - size % static_cast<std::int64_t>(kTarBlock)) %
                static_cast<std::int64_t>(kTarBlock));
  }

  // After the end blocks: the rest of the stream (record padding) is read to its end, so that
  // the gzip checksums are checked too, but never more than a bounded amount.
  Error drain() {
    // A second end block counts towards this allowance too, since nextHeader consumes just one
    // zero block before calling here.
    std::int64_t left = kTarMaxMetaSize;
    char scratch[4096];
    for (;;) {
      std::size_t got = 0;
      if (Error e = gunzip(scratch, sizeof scratch, got)) return e;
      if (got == 0) return {};
      left -= static_cast<std::int64_t>(got);
      if (left < 0) return fail("data after the end of the archive");
    }
  }

  Error nextHeader(TarHeader& h, bool& more) {
    more = false;
    // Whatever read left over is passed first, so that the next bytes are a header. After 200 of
    // 700 bytes were read, this skips 500 + 324 = 824.
    if (Error e = skip(remaining + padding)) return e;
    remaining = padding = 0;
    // Local to the call, so values from extended headers apply to one entry and do not leak into
    // the next.
    Pax pax;
    std::string longName, longLink;
    bool hasLongName = false, hasLongLink = false;
    char block[kTarBlock];
    for (int metaHeaders = 0;; metaHeaders++) {
      // Extended headers and long names only describe the entry after them: a run of them
      // longer than any writer makes is no archive (and would never yield an entry).
      if (metaHeaders > kTarMaxMetaHeaders) return fail("too many extended headers before one entry");
      std::size_t got = 0;
      if (Error e = gunzipFull(block, sizeof block, got)) return e;
      if (got == 0) return fail("archive ends without its end blocks");
      if (got < sizeof block) return fail("unexpected end of archive");
      if (allZero(block, sizeof block)) {
        // Set before draining, so that the archive counts as ended whatever drain returns; more is
        // still false.
        done = true;
        return drain();
      }
      std::int64_t sum = 0;
      if (!numericField(block, 148, 8, sum)) return fail("invalid header checksum");
      // Some old tar programs summed signed chars, so either sum is accepted. They differ by 256
      // for each byte above 127: 0xE9 adds 233 to one and -23 to the other. The checksum field
      // itself counts as eight blanks.
      std::int64_t unsignedSum = 0, signedSum = 0;
      for (std::size_t i = 0; i < kTarBlock; i++) {
        const bool chk = i >= 148 && i < 156;
        unsignedSum += chk ? ' ' : static_cast<unsigned char>(block[i]);
        signedSum += chk ? ' ' : static_cast<signed char>(block[i]);
      }
      if (sum != unsignedSum && sum != signedSum) return fail("header checksum mismatch");

      const char type = block[156];
      std::int64_t size = 0, mode = 0, mtime = 0;
      if (!numericField(block, 124, 12, size)) return fail("invalid size field");
      if (!numericField(block, 100, 8, mode)) return fail("invalid mode field");
      if (!numericField(block, 136, 12, mtime)) return fail("invalid time field");

      if (type == 'x' || type == 'g') {
        std::string data;
        // This consumes the data and its padding, leaving the stream at the next header. Global
        // headers must be read as well, or their data would be taken for a header block.
        if (Error e = readMeta(size, data)) return e;
        if (type == 'g') continue;  // global defaults: none of them matters here
        if (!parsePax(data, pax)) return fail("invalid pax extended header");
        continue;
      }
      if (type == 'L' || type == 'K') {
        std::string data;
        if (Error e = readMeta(size, data)) return e;
        // Long names are usually stored with a closing NUL, which must not become part of the
        // name.
        data = data.substr(0, data.find('\0'));
        if (type == 'L') {
          longName = std::move(data);
          hasLongName = true;
        } else {
          longLink = std::move(data);
          hasLongLink = true;
        }
        continue;
      }

      h = TarHeader{};
      h.typeflag = type;
      h.name = fieldText(block, 0, 100);
      h.linkname = fieldText(block, 157, 100);
      // The magic is compared with its NUL because the old GNU format, with blanks there, uses the
      // prefix area for other fields. A prefix "a/b" and a name "c.txt" give "a/b/c.txt".
      if (std::memcmp(block + 257, "ustar\0", 6) == 0) {  // POSIX: the prefix field
        std::string prefix = fieldText(block, 345, 155);
        if (!prefix.empty()) h.name = prefix + "/" + h.name;
      }
      // Later assignments win: a long-name entry replaces the ustar name, and a pax path replaces
      // both.
      if (hasLongName) h.name = longName;
      if (hasLongLink) h.linkname = longLink;
      if (pax.hasPath) h.name = pax.path;
      if (pax.hasLink) h.linkname = pax.linkpath;
      if (pax.hasSize) size = pax.size;
      if (pax.hasMtime) mtime = pax.mtime;
      h.mode = static_cast<std::uint32_t>(mode);
      h.mtimeSeconds = mtime;
      switch (type) {
        case '0': case '7': h.kind = TarHeader::Kind::Regular; break;
        case '\0':
          // Archives older than ustar mark a directory only by a trailing slash, so this needs the
          // final name, after the overrides above.
          h.kind = !h.name.empty() && h.name.back() == '/' ? TarHeader::Kind::Directory : TarHeader::Kind::Regular;
          break;
        case '5': h.kind = TarHeader::Kind::Directory; break;
        case '2': h.kind = TarHeader::Kind::Symlink; break;
        case '1': h.kind = TarHeader::Kind::HardLink; break;
        // Other types keep their size unless headerOnly clears it, so the following call can step
        // over their data.
        default: h.kind = TarHeader::Kind::Other; break;
      }
      // Comes after the pax size, so that neither source can give a link or directory data bytes
      // and shift the position of the next header.
      if (headerOnly(type)) size = 0;
      h.size = size;
      remaining = size;
      padding = (static_cast<std::int64_t>(kTarBlock) - size % static_cast<std::int64_t>(kTarBlock)) %
                static_cast<std::int64_t>(kTarBlock);
      more = true;
      return {};
    }
  }
};

TarGzReader::TarGzReader() : s_(std::make_unique<State>()) {}
TarGzReader::~TarGzReader() = default;

Error TarGzReader::open(std::string_view archivePath) {
  // A fresh state lets one reader object open archives one after another, with no buffers or
  // counters carried over.
  s_ = std::make_unique<State>();
  s_->path = std::string(archivePath);
  if (Error e = s_->file.open(archivePath, true)) return e;
  // Reading the gzip header here makes a file that is not gzip fail at open rather than at the
  // first next.
  return s_->startMember();
}

Error TarGzReader::next(TarHeader& header, bool& more) {
  more = false;
  if (s_->done) return {};
  Error e = s_->nextHeader(header, more);
  // An error is reported once; later calls return no error and no entry, so the caller must treat
  // the first error as final.
  if (e) s_->done = true;
  return e;
}

Error TarGzReader::read(char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (s_->remaining <= 0 || n == 0) return {};
  // Capping at remaining keeps the padding and the next header out of the caller's buffer. The
  // count may be short of n before the entry ends; 0 without an error, for a nonzero n, marks its
  // end.
  std::size_t want = static_cast<std::int64_t>(n) < s_->remaining ? n : static_cast<std::size_t>(s_->remaining);
  if (Error e = s_->gunzip(buf, want, got)) return e;
  // Data running out while the entry still owes bytes means a truncated archive, not a short file.
  if (got == 0) return s_->fail("unexpected end of archive");
  s_->remaining -= static_cast<std::int64_t>(got);
  return {};
}

}  // namespace evidencekit

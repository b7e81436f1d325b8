/*
 * Checks TarGzReader against archives from three sources: TarGzWriter, blocks assembled with the
 * targzfixture helpers, and the host's tar and gzip. Most tests go through readAllEntries, which
 * calls the reader in the order it needs: open once, then next, then read until it gives 0 bytes,
 * and again next until more is false. One test calls next without reading, to exercise skipping.
 * Damaged input has to end in an error, and entries handed out before it must be complete.
 */
#include "internal/evidencekit/targz_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "internal/evidencekit/targz.h"
#include "internal/evidencekit/targz_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

struct Read {
  TarHeader header;
  std::string data;
};

// Every entry of an archive, its data read in small pieces.
Error readAllEntries(const std::string& archive, std::vector<Read>& out) {
  // Callers reuse one vector for several archives, so entries of an earlier call must not stay in
  // it.
  out.clear();
  TarGzReader r;
  if (Error e = r.open(archive)) return e;
  for (;;) {
    Read en;
    bool more = false;
    if (Error e = r.next(en.header, more)) return e;
    if (!more) return {};
    // 777 is no multiple of the 512-byte tar block, so pieces end inside blocks: the first stops
    // 265 bytes into the second block.
    char buf[777];
    for (;;) {
      std::size_t got = 0;
      // On failure the entries finished so far stay in out; the one being read is dropped, because
      // it is pushed only once its end was seen.
      if (Error e = r.read(buf, sizeof buf, got)) return e;
      if (got == 0) break;
      en.data.append(buf, got);
    }
    out.push_back(std::move(en));
  }
}

using namespace targzfixture;

TEST(TarGzReader, ReadsBackWhatTheWriterWrote) {
  TempDir d;
  const std::string big(200000, 'b');
  struct Case {
    std::string name, content;
    std::uint32_t mode;
    std::int64_t mtime;
  };
  // The third name is 120 + 1 + 90 = 211 bytes and can be split at its slash into the ustar prefix
  // and name. The 300-byte name has no slash, and -7 does not fit an octal field, so those two
  // need pax records.
  const std::vector<Case> cases = {
      {"bin/tavrin-hub", big, 0755, 1700000000},
      {"etc/empty", "", 0644, 0},
      {std::string(120, 'd') + "/" + std::string(90, 'f'), "split", 0600, 5},
      {std::string(300, 'n'), "pax path", 0644, 5},
      {"old", "x", 0644, -7},
  };
  const std::string archive = d.at("a.tar.gz");
  TarGzWriter w;
  ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(archive)), platform::baseName(archive)));
  for (std::size_t i = 0; i < cases.size(); i++) {
    std::string src = d.write("src" + std::to_string(i), cases[i].content);
    ASSERT_FALSE(w.addFile({cases[i].name, static_cast<std::int64_t>(cases[i].content.size()), cases[i].mode,
                            cases[i].mtime},
                           src));
  }
  ASSERT_FALSE(w.finish());
  std::vector<Read> got;
  Error e = readAllEntries(archive, got);
  ASSERT_FALSE(e) << e.text();
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name.substr(0, 30));
    EXPECT_EQ(got[i].header.name, cases[i].name);
    EXPECT_EQ(got[i].header.kind, TarHeader::Kind::Regular);
    EXPECT_EQ(got[i].header.mode, cases[i].mode);
    EXPECT_EQ(got[i].header.mtimeSeconds, cases[i].mtime);
    EXPECT_EQ(got[i].header.size, static_cast<std::int64_t>(cases[i].content.size()));
    EXPECT_EQ(got[i].data, cases[i].content);
  }
}

// Only dir/b is read. For dir/a the following next has to pass over 700 data bytes and 324 bytes
// of padding to land on a header.
TEST(TarGzReader, SkipsUnreadDataAndReadsLinksDirectoriesAndDevices) {
  TempDir d;
  // Typeflag '5' is a directory, '2' a symbolic link, '1' a hard link and '3' a character device,
  // which the reader reports as Other.
  const std::string tar = header({"dir/", 0, 0755, 0}, '5') + header({"dir/a", 700, 0644, 0}) +
                          padded(std::string(700, 'a')) + header({"dir/link", 0, 0777, 0}, '2', [](std::string& h) {
                            // Offset 157 is where the link name field starts; 11 is the length of
                            // the target without a NUL.
                            std::memcpy(h.data() + 157, "/etc/passwd", 11);
                          }) +
                          header({"dir/hard", 0, 0644, 0}, '1') + header({"dev", 0, 0600, 0}, '3') +
                          header({"dir/b", 3, 0644, 0}) + padded("bbb") + kEnd;
  const std::string archive = d.write("a.tar.gz", gzipBytes(tar, "a.tar"));
  TarGzReader r;
  ASSERT_FALSE(r.open(archive));
  std::vector<std::pair<std::string, TarHeader::Kind>> seen;
  std::string lastData, link;
  for (;;) {
    TarHeader h;
    bool more = false;
    Error e = r.next(h, more);
    ASSERT_FALSE(e) << e.text();
    if (!more) break;
    seen.push_back({h.name, h.kind});
    if (h.kind == TarHeader::Kind::Symlink) link = h.linkname;
    if (h.name == "dir/b") {
      char buf[8];
      std::size_t got = 0;
      ASSERT_FALSE(r.read(buf, sizeof buf, got));
      lastData.assign(buf, got);
    }
  }
  using K = TarHeader::Kind;
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, K>>{{"dir/", K::Directory},
                                                          {"dir/a", K::Regular},
                                                          {"dir/link", K::Symlink},
                                                          {"dir/hard", K::HardLink},
                                                          {"dev", K::Other},
                                                          {"dir/b", K::Regular}}));
  EXPECT_EQ(link, "/etc/passwd");
  EXPECT_EQ(lastData, "bbb");
}

TEST(TarGzReader, ExtendedHeadersLongNamesAndBase256) {
  TempDir d;
  // The length 19 is given because the path holds a NUL: 14 bytes, the NUL, then 4 more. Built
  // from the bare literal, the string would end after 14.
  const std::string nulPath = std::string("bin/tavrin-hub\0.txt", 19);
  // The pax size 000004 must win over the 9 in the ustar header. Both round up to one block, so
  // only the data tells them apart: 9 would add five padding bytes to "four". The GNU long name is
  // stored as 11 bytes with no NUL after it.
  const std::string tar =
      paxBlock(paxRecord("path", nulPath)) + header({"short", 0, 0644, 0}) +
      paxBlock(paxRecord("path", "etc/from-pax") + paxRecord("size", "000004") + paxRecord("mtime", "12.999999") + paxRecord("atime", "1.5")) +
      header({"ignored", 9, 0644, 0}) +
      padded("four") +
      header({"././@LongLink", 11, 0644, 0}, 'L') + padded(std::string("gnu/long/nm\0", 12).substr(0, 11)) +
      header({"truncated", 2, 0644, 0}) + padded("gn") +
      header({"b256", 0, 0644, 0}, '0', [](std::string& h) {
        // Offset 124 is the 12-byte size field. The high bit of its first byte marks base-256; the
        // number is big-endian, so the last byte, 124 + 11 = 135, holds the units.
        std::memset(h.data() + 124, 0, 12);
        h[124] = static_cast<char>(0x80);
        h[135] = 5;  // base-256: 5 bytes
      }) +
      padded("12345") + kEnd;
  const std::string archive = d.write("a.tar.gz", gzipBytes(tar));
  std::vector<Read> got;
  Error e = readAllEntries(archive, got);
  ASSERT_FALSE(e) << e.text();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].header.name, nulPath);  // kept whole, never cut at the NUL
  EXPECT_EQ(got[1].header.name, "etc/from-pax");
  EXPECT_EQ(got[1].header.size, 4);
  EXPECT_EQ(got[1].header.mtimeSeconds, 12);
  EXPECT_EQ(got[1].data, "four");
  EXPECT_EQ(got[2].header.name, "gnu/long/nm");
  EXPECT_EQ(got[2].data, "gn");
  EXPECT_EQ(got[3].header.name, "b256");
  EXPECT_EQ(got[3].data, "12345");
}

// A gzip member (written without a file name) given the header checksum flag and the low
// sixteen bits of the header's CRC-32, altered when wrong.
std::string withHeaderCRC(const std::string& member, bool wrong) {
  // The fixed gzip header is 10 bytes. If the member carried a file name, it would follow here,
  // and the checksum would be inserted in the wrong place.
  std::string head = member.substr(0, 10);
  head[3] = static_cast<char>(head[3] | 0x02);
  // Computed after the flag is set, because it covers the header bytes as stored. The flipped bit
  // is among the sixteen that are kept, so the wrong value is sure to differ.
  const std::uint32_t crc = platform::crc32Update(0, head) ^ (wrong ? 1u : 0u);
  return head + static_cast<char>(crc & 0xff) + static_cast<char>((crc >> 8) & 0xff) + member.substr(10);
}

TEST(TarGzReader, DamagedArchivesAreErrorsNeverShortEntries) {
  TempDir d;
  const std::string goodTar = header({"a", 1000, 0644, 0}) + padded(std::string(1000, 'a')) + kEnd;
  const std::string good = gzipBytes(goodTar);
  std::string badCRC = good;
  // The trailer is eight bytes, CRC-32 then length, both low byte first: size - 8 is the first CRC
  // byte, and size - 1 below is the top byte of the length.
  badCRC[badCRC.size() - 8] ^= 1;
  std::string badLen = good;
  badLen[badLen.size() - 1] ^= 1;
  std::string badData = good;
  badData[12] ^= 0x55;
  std::string badChecksum = goodTar;
  badChecksum[0] = 'b';  // the name changes, the checksum does not
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // a part of the message
  };
  // The lying pax record claims 99 bytes but is 10 long. The oversized header declares 1048577
  // bytes without supplying them, so its message also shows that the limit is tested before the
  // data is read. The 200 pax blocks are small and break only the limit of 16 in a row.
  const std::vector<Case> cases = {
      {"empty file", "", "unexpected end of gzip data"},
      {"not gzip", "plain text, not an archive", "not gzip data"},
      {"cut inside the deflate data", good.substr(0, good.size() / 2), "unexpected end"},
      {"cut inside the trailer", good.substr(0, good.size() - 3), "unexpected end of gzip data"},
      {"checksum of the gzip data", badCRC, "gzip checksum mismatch"},
      {"length of the gzip data", badLen, "gzip length mismatch"},
      {"corrupt deflate data", badData, ""},
      {"garbage after the member", good + "garbage!!!", "not gzip data"},
      {"tar header checksum", gzipBytes(badChecksum), "header checksum mismatch"},
      {"entry data cut short", gzipBytes(header({"a", 1000, 0644, 0}) + std::string(600, 'a')), "unexpected end of archive"},
      {"no end blocks", gzipBytes(header({"a", 1, 0644, 0}) + padded("a")), "archive ends without its end blocks"},
      {"half a header", gzipBytes(std::string(100, 'x')), "unexpected end of archive"},
      {"pax record that lies about its length", gzipBytes(paxBlock("99 path=x\n") + header({"a", 0, 0644, 0}) + kEnd),
       "invalid pax extended header"},
      {"pax header past the limit",
       gzipBytes(header({"PaxHeaders/x", kTarMaxMetaSize + 1, 0644, 0}, 'x') + kEnd), "extended header too large"},
      {"gzip header checksum", withHeaderCRC(good, true), "gzip header checksum mismatch"},
      {"endless run of extended headers", gzipBytes(testsupport::repeat(paxBlock(paxRecord("comment", "x")), 200) + goodTar),
       "too many extended headers before one entry"},
      {"mode that is no number", gzipBytes(header({"a", 0, 0644, 0}, '0', [](std::string& h) { h[101] = 'z'; }) + kEnd),
       "invalid mode field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = d.write("bad.tar.gz", c.bytes);
    std::vector<Read> got;
    Error e = readAllEntries(archive, got);
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(c.error), std::string::npos) << e.text();
    // An entry may be complete before the damage shows, as when only the gzip trailer is wrong; it
    // must still hold as many bytes as its header says.
    for (const auto& r : got) EXPECT_EQ(static_cast<std::int64_t>(r.data.size()), r.header.size);
  }
  std::vector<Read> got;
  ASSERT_FALSE(readAllEntries(d.write("good.tar.gz", good), got));
  ASSERT_FALSE(readAllEntries(d.write("hcrc.tar.gz", withHeaderCRC(good, false)), got));
  EXPECT_EQ(got.size(), 1u);
  // 1536 is one header block plus 1000 bytes padded to 1024, so the second member holds just the
  // end blocks.
  ASSERT_FALSE(readAllEntries(d.write("two.tar.gz", gzipBytes(goodTar.substr(0, 1536)) + gzipBytes(kEnd)), got));
  EXPECT_EQ(got.size(), 1u);  // members one after the other read as one stream
}

TEST(TarGzReader, ReadsWhatTheHostTarWrites) {
  if (platform::separator() != '/' || !testsupport::haveTool("tar") || !testsupport::haveTool("gzip"))
    GTEST_SKIP() << "no host tar here";
  TempDir d;
  const std::string longName = std::string(120, 'l') + "/" + std::string(120, 'm');
  d.write("tree/bin/tavrin-hub", std::string(100000, 'h'));
  d.write("tree/" + longName, "long\n");
  ASSERT_FALSE(platform::makeSymlink("/etc/passwd", d.at("tree/link")));
  for (const char* format : {"gnu", "pax", "ustar"}) {
    SCOPED_TRACE(format);
    const std::string tarPath = d.at(std::string(format) + ".tar");
    // ustar cannot hold the long name: that archive leaves it out.
    const std::string members = std::string(format) == "ustar" ? "bin link" : "bin link " + longName.substr(0, 120);
    testsupport::ProgramResult r = testsupport::runShell(
        "cd " + testsupport::shellQuoted(d.at("tree")) + " && tar --format=" + format + " -cf " +
        testsupport::shellQuoted(tarPath) + " " + members + " && gzip -f " + testsupport::shellQuoted(tarPath) + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<Read> got;
    Error e = readAllEntries(tarPath + ".gz", got);
    ASSERT_FALSE(e) << e.text();
    std::vector<std::string> names;
    for (const auto& en : got) {
      names.push_back(en.header.name);
      if (en.header.name == "bin/tavrin-hub") {
        EXPECT_EQ(en.data, std::string(100000, 'h'));
      }
      if (en.header.name == longName) {
        EXPECT_EQ(en.data, "long\n");
      }
      if (en.header.name == "link") {
        EXPECT_EQ(en.header.linkname, "/etc/passwd");
      }
    }
    // Members come in command-line order, and tar writes a directory before its contents. With one
    // file in each directory, the order cannot depend on how the host lists them.
    std::vector<std::string> want = {"bin/", "bin/tavrin-hub", "link"};
    if (std::string(format) != "ustar") want = {"bin/", "bin/tavrin-hub", "link", longName.substr(0, 120) + "/", longName};
    EXPECT_EQ(names, want);
  }
}

}  // namespace
}  // namespace evidencekit

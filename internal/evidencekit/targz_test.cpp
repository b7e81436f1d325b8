/*
 * Checks TarGzWriter and the functions tarHeaderBlocks, tarModeOf and tarSecondsOf. Archives built
 * by pack are judged by Python, gzip and tar rather than by this project's own reader; where a
 * tool is absent, the part that needs it is left out. Header blocks are decoded here with
 * octalField and checksumHolds. The failure tests look at the directory afterwards: a failed or
 * abandoned archive must not touch what stood at its name or leave a stray file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/evidencekit/targz.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

// Reads an archive back with Python's gzip and tarfile modules and prints one line per
// entry: name, type, mode, owner ids and names, time, size, the magic and version of the
// entry's own ustar header, and the digest of the bytes read back. The first line describes
// the gzip header: flags, time, extra flags and operating system.
const char* kReader = R"PY(
import gzip, hashlib, io, struct, sys, tarfile
raw = open(sys.argv[1], 'rb').read()
magic, method, flags, mtime, xfl, osb = struct.unpack('<HBBIBB', raw[:10])
print('gzip|magic=%#x|method=%d|flags=%d|mtime=%d|xfl=%d|os=%d' % (magic, method, flags, mtime, xfl, osb))
data = gzip.decompress(raw)
with tarfile.open(fileobj=io.BytesIO(data), mode='r:') as t:
    for m in t.getmembers():
        hdr = data[m.offset_data - 512:m.offset_data]
        body = t.extractfile(m).read()
        print('%s|type=%s|mode=%o|ids=%d,%d|names=%r,%r|mtime=%d|size=%d|magic=%r|%s' % (
            m.name, m.type.decode(), m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime, m.size,
            hdr[257:265], hashlib.sha256(body).hexdigest()))
)PY";

bool canReadBack() { return platform::separator() == '/' && testsupport::haveTool("python3"); }

// A final newline adds no empty line: "a\nb\n" gives two lines, and so does "a\nb".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The script gets a directory of its own, removed on return, and so stays out of the one under
// test. A failing run is recorded, but its output is still returned for the caller to compare.
std::vector<std::string> readBack(const std::string& archive) {
  TempDir tools;
  std::string script = tools.write("reader.py", kReader);
  testsupport::ProgramResult r =
      testsupport::runShell("python3 " + testsupport::shellQuoted(script) + " " + testsupport::shellQuoted(archive));
  EXPECT_EQ(r.code, 0) << r.out;
  return splitLines(r.out);
}

// Deterministic bytes, part compressible and part not, spanning several buffers.
std::string mixedContent(std::size_t n) {
  std::string s;
  // A fixed seed keeps the bytes equal from run to run; the unsigned arithmetic below wraps modulo
  // 2^32 by definition.
  std::uint32_t x = 777;
  while (s.size() < n) {
    s += "ExecStart=/opt/tavrin-hub/tavrin-hub " + std::to_string(s.size()) + "\n";
    for (int i = 0; i < 80; i++) {
      x = x * 1103515245u + 12345u;
      // The top byte is used because the low bits of such a generator repeat after short cycles.
      s.push_back(static_cast<char>(x >> 24));
    }
  }
  s.resize(n);
  return s;
}

struct Packed {
  std::string name, content;
  std::uint32_t mode;
  std::int64_t mtime;
  std::uint32_t wantMode;
};

// Entries that take every path through the header: short names, a name of exactly 100
// bytes, one split into prefix and name, one that only a pax header can carry, a time before
// 1970, sizes of zero, one block and several buffers, and mode bits beyond the permissions.
std::vector<Packed> packedCases() {
  // 211 bytes: the 120 before the slash fit the 155-byte prefix field and the 90 after it the
  // 100-byte name field. The 130 bytes below have no slash to split at.
  const std::string splittable = std::string(120, 'd') + "/" + std::string(90, 'f');
  const std::string unsplittable = std::string(130, 'n');
  // 300 * 1024 + 17 leaves 17 bytes in the last block, so 495 bytes of padding are needed, while
  // the 512-byte entry needs none. Mode 04755 must come back as 0755, without the set-user-ID bit.
  return {
      {"bin/tavrin-hub", mixedContent(300 * 1024 + 17), 0755, 1700000000, 0755},
      {"etc/empty", "", 0644, 1, 0644},
      {"exact-block", std::string(512, 'a'), 0600, 1234567890, 0600},
      {std::string(100, 'h'), "hundred\n", 0644, 42, 0644},
      {splittable, "split\n", 0640, 42, 0640},
      {unsplittable, "pax path\n", 0644, 42, 0644},
      {"old/before-epoch", "old\n", 0644, -5, 0644},
      {"etc/\xC3\xA9tiquette.txt", "utf-8 name\n", 04755, 99, 0755},
  };
}

// Has to match the print format in kReader character for character. The magic is Python's repr of
// the eight bytes ustar, NUL, 00, so the backslash is doubled to stay text here.
std::string expectedLine(const Packed& p) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", p.wantMode);
  return p.name + "|type=0|mode=" + mode + "|ids=0,0|names='',''|mtime=" + std::to_string(p.mtime) +
         "|size=" + std::to_string(p.content.size()) + "|magic=b'ustar\\x0000'|" + platform::sha256Hex(p.content);
}

// Sources go to src/f0, src/f1 and so on under d, and a second call with the same d writes them
// anew. The size comes from the content, since addFile refuses a file shorter or longer than its
// entry.
Error pack(const TempDir& d, const std::vector<Packed>& cases, const std::string& archive) {
  TarGzWriter w;
  if (Error e = w.open(testsupport::heldDir(platform::dirName(archive)), platform::baseName(archive))) return e;
  for (std::size_t i = 0; i < cases.size(); i++) {
    std::string src = d.write("src/f" + std::to_string(i), cases[i].content);
    TarEntry en{cases[i].name, static_cast<std::int64_t>(cases[i].content.size()), cases[i].mode, cases[i].mtime};
    if (Error e = w.addFile(en, src)) return e;
  }
  return w.finish();
}

TEST(TarGz, GzipHeaderCarriesNothingOfTheHost) {
  TempDir d;
  const std::string archive = d.at("a.tar.gz");
  ASSERT_FALSE(pack(d, {{"x", "x\n", 0644, 0, 0644}}, archive));
  const std::string bytes = testsupport::readAll(archive);
  // Magic, Deflate, no flags (so no name and no comment), time 0, no extra flags, OS unknown.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
}

TEST(TarGz, ReadBackByIndependentReaders) {
  TempDir d;
  const auto cases = packedCases();
  const std::string archive = d.at("bundle.tar.gz");
  Error e = pack(d, cases, archive);
  ASSERT_FALSE(e) << e.text();

  if (canReadBack()) {
    // The magic bytes 1f 8b, read as a little-endian number, are 0x8b1f.
    std::vector<std::string> want = {"gzip|magic=0x8b1f|method=8|flags=0|mtime=0|xfl=0|os=255"};
    for (const auto& c : cases) want.push_back(expectedLine(c));
    EXPECT_EQ(readBack(archive), want);
  }
  if (platform::separator() == '/' && testsupport::haveTool("gzip")) {
    testsupport::ProgramResult r = testsupport::runShell("gzip -t " + testsupport::shellQuoted(archive) + " 2>&1");
    EXPECT_EQ(r.code, 0) << r.out;
  }
  if (platform::separator() == '/' && testsupport::haveTool("tar")) {
    const std::string into = d.mkdir("extracted");
    testsupport::ProgramResult r = testsupport::runShell("tar -xzf " + testsupport::shellQuoted(archive) + " -C " +
                                                         testsupport::shellQuoted(into) + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name.substr(0, 40));
      EXPECT_EQ(testsupport::readAll(platform::join(into, platform::fromSlash(c.name))), c.content);
    }
  }
}

TEST(TarGz, SameEntriesGiveTheSameBytes) {
  TempDir d;
  const auto cases = packedCases();
  ASSERT_FALSE(pack(d, cases, d.at("one.tar.gz")));
  // The sources are written again in between, so the files' own times on disk must not reach the
  // archive.
  ASSERT_FALSE(pack(d, cases, d.at("two.tar.gz")));
  EXPECT_EQ(testsupport::readAll(d.at("one.tar.gz")), testsupport::readAll(d.at("two.tar.gz")));
}

TEST(TarGz, EmptyArchiveIsTwoZeroBlocks) {
  TempDir d;
  const std::string archive = d.at("empty.tar.gz");
  TarGzWriter w;
  ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(archive)), platform::baseName(archive)));
  ASSERT_FALSE(w.finish());
  if (canReadBack()) {
    EXPECT_EQ(readBack(archive), std::vector<std::string>{"gzip|magic=0x8b1f|method=8|flags=0|mtime=0|xfl=0|os=255"});
    testsupport::ProgramResult r = testsupport::runShell(
        "python3 -c 'import gzip,sys; d=gzip.decompress(open(sys.argv[1],\"rb\").read()); print(len(d), set(d))' " +
        testsupport::shellQuoted(archive));
    EXPECT_EQ(r.out, "1024 {0}\n");
  }
}

// Octal digits of a header field, NULs and blanks ignored.
std::int64_t octalField(const std::string& block, std::size_t off, std::size_t len) {
  std::int64_t v = 0;
  // Bytes that are no octal digits are passed over: 00000000012 followed by a NUL gives 1 * 8 + 2
  // = 10.
  for (std::size_t i = off; i < off + len; i++)
    if (block[i] >= '0' && block[i] <= '7') v = v * 8 + (block[i] - '0');
  return v;
}

// The checksum is the sum of the 512 bytes with its own field, offsets 148 to 155, counted as
// eight spaces, which adds 256. The bytes are summed as unsigned; as a signed char, 0xC3 would
// count as -61.
bool checksumHolds(const std::string& block) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < kTarBlock; i++)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  return sum == octalField(block, 148, 8);
}

TEST(TarGz, HeaderBlocksUsePaxOnlyWhereAValueDoesNotFit) {
  // ustarSize and ustarMtime are what the plain header fields must hold; a value that moved to a
  // pax record leaves 0 in its field.
  struct Case {
    const char* what;
    TarEntry entry;
    std::string paxRecords;  // "" for no extended header
    std::int64_t ustarSize, ustarMtime;
  };
  const std::int64_t nineGiB = std::int64_t{9} << 30;
  // Eleven octal sevens, 8^11 - 1 = 8589934591, one below 8 GiB: the most a 12-byte field holds
  // with its terminator.
  const std::int64_t maxOctal11 = 077777777777;
  // A pax record starts with its own total length, those digits included: 19 is 2 digits, a space,
  // 5 for size=, 10 digits and a newline. The 101-byte name needs a three-digit length, 3 + 1 + 5
  // + 101 + 1 = 111.
  const std::vector<Case> cases = {
      {"plain", {"a/b", 10, 0644, 5}, "", 10, 5},
      {"largest size the field holds", {"a", maxOctal11, 0644, 5}, "", maxOctal11, 5},
      {"size of 9 GiB", {"a", nineGiB, 0644, 5}, "19 size=9663676416\n", 0, 5},
      {"time past the field", {"a", 1, 0644, maxOctal11 + 1}, "20 mtime=8589934592\n", 1, 0},
      {"time before 1970", {"a", 1, 0644, -1}, "12 mtime=-1\n", 1, 0},
      {"name of 101 bytes with no slash", {std::string(101, 'q'), 1, 0644, 5},
       "111 path=" + std::string(101, 'q') + "\n", 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ASSERT_FALSE(tarHeaderBlocks(c.entry, out));
    ASSERT_EQ(out.size() % kTarBlock, 0u);
    // The entry's own header is the last block, with or without a pax header ahead of it.
    std::string ustar = out.substr(out.size() - kTarBlock);
    if (c.paxRecords.empty()) {
      EXPECT_EQ(out.size(), kTarBlock);
    } else {
      // The pax header, its records padded to one block, and the ustar header; the record texts
      // here stay below 512 bytes.
      ASSERT_EQ(out.size(), 3 * kTarBlock);
      const std::string paxHeader = out.substr(0, kTarBlock);
      EXPECT_EQ(paxHeader[156], 'x');
      EXPECT_TRUE(checksumHolds(paxHeader));
      EXPECT_EQ(octalField(paxHeader, 124, 12), static_cast<std::int64_t>(c.paxRecords.size()));
      EXPECT_EQ(out.substr(kTarBlock, c.paxRecords.size()), c.paxRecords);
    }
    EXPECT_EQ(ustar[156], '0');
    // The literal is split so that the digits 00 are not read as part of the octal escape, which
    // would leave a single NUL.
    EXPECT_EQ(ustar.substr(257, 8), std::string("ustar\0" "00", 8));
    EXPECT_TRUE(checksumHolds(ustar));
    EXPECT_EQ(octalField(ustar, 124, 12), c.ustarSize);
    EXPECT_EQ(octalField(ustar, 136, 12), c.ustarMtime);
    EXPECT_EQ(octalField(ustar, 108, 8), 0);  // owner
    EXPECT_EQ(octalField(ustar, 116, 8), 0);  // group
    EXPECT_EQ(ustar.substr(265, 64), std::string(64, '\0'));  // owner and group names
  }
  // The length 3 keeps the NUL and the b in the second name; both names have to be refused.
  for (const std::string& bad : {std::string(), std::string("a\0b", 3)}) {
    std::string out;
    EXPECT_TRUE(tarHeaderBlocks({bad, 1, 0644, 0}, out));
  }
}

TEST(TarGz, ModesAndTimes) {
  struct ModeCase {
    std::uint32_t reported;
    bool bits;
    std::uint32_t want;
  };
  // With bits true the permissions stay and higher bits go: 0100755 gives 0755, 04711 gives 0711.
  // With bits false 0666 loses write for group and others, and 0444 stays as it is.
  for (const auto& c : std::vector<ModeCase>{{0100755, true, 0755}, {04711, true, 0711}, {0600, true, 0600},
                                             {0666, false, 0644}, {0444, false, 0444}}) {
    EXPECT_EQ(tarModeOf(c.reported, c.bits), c.want) << std::oct << c.reported << " " << c.bits;
  }
  struct TimeCase {
    std::int64_t nanos, want;
  };
  // Rounds to the nearest second with halves going up, also below zero: 1.5 s gives 2, -0.6 s
  // gives -1 and -1.5 s gives -1. Plain integer division would turn -0.6 s into 0.
  for (const auto& c : std::vector<TimeCase>{{0, 0},
                                             {1499999999, 1},
                                             {1500000000, 2},
                                             {1700000000999999999, 1700000001},
                                             {-400000000, 0},
                                             {-600000000, -1},
                                             {-1500000000, -1}}) {
    EXPECT_EQ(tarSecondsOf(c.nanos), c.want) << c.nanos;
  }
}

TEST(TarGz, FailedRunLeavesNoArchiveAndKeepsAnEarlierOne) {
  struct Case {
    const char* what;
    std::int64_t sizeDelta;  // the entry's size against the file's
    bool missing;
  };
  const std::vector<Case> cases = {
      {"file shorter than its entry", +1, false},
      {"file longer than its entry", -1, false},
      {"file gone", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string archive = d.write("bundle.tar.gz", "earlier archive");
    const std::string src = d.write("src", mixedContent(70000));
    TarGzWriter w;
    ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(archive)), platform::baseName(archive)));
    // This entry succeeds, so the failure below comes when the writer has already taken in data.
    ASSERT_FALSE(w.addFile({"ok", 70000, 0644, 0}, src));
    Error e = w.addFile({"bad", 70000 + c.sizeDelta, 0644, 0}, c.missing ? d.at("nowhere") : src);
    EXPECT_TRUE(e);
    EXPECT_TRUE(w.finish());  // a failed archive cannot be finished
    EXPECT_EQ(testsupport::readAll(archive), "earlier archive");
    EXPECT_EQ(testsupport::names(d.path()), (std::vector<std::string>{"bundle.tar.gz", "src"}));
  }
}

TEST(TarGz, WriterDroppedUnfinishedLeavesNothing) {
  TempDir d;
  const std::string src = d.write("src", "x");
  {
    // The inner scope ends the writer's life before the directory is listed; finish is not called,
    // so the destructor has to clean up.
    TarGzWriter w;
    ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(d.at("bundle.tar.gz"))), platform::baseName(d.at("bundle.tar.gz"))));
    ASSERT_FALSE(w.addFile({"x", 1, 0644, 0}, src));
  }
  EXPECT_EQ(testsupport::names(d.path()), std::vector<std::string>{"src"});
}

TEST(TarGz, FailurePuttingTheArchiveInPlaceIsReported) {
  TempDir d;
  const std::string src = d.write("src", "x");
  d.mkdir("bundle.tar.gz/keep");  // a directory where the archive should go
  TarGzWriter w;
  // open and addFile succeed although a directory holds the name; the clash shows only in finish,
  // which has to report it. The directory is not empty, so a rename cannot replace it.
  ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(d.at("bundle.tar.gz"))), platform::baseName(d.at("bundle.tar.gz"))));
  ASSERT_FALSE(w.addFile({"x", 1, 0644, 0}, src));
  EXPECT_TRUE(w.finish());
  EXPECT_TRUE(platform::exists(d.at("bundle.tar.gz/keep")));
  EXPECT_EQ(testsupport::names(d.path()), (std::vector<std::string>{"bundle.tar.gz", "src"}));
}

TEST(TarGz, NonRegularSourcesAreRefusedWithoutBlocking) {
  TempDir d;
  d.mkdir("dir");
  std::vector<std::string> sources = {d.at("dir")};
  const std::string fifo = d.at("pipe");
  if (testsupport::makeFifo(fifo)) sources.push_back(fifo);
  for (const auto& src : sources) {
    SCOPED_TRACE(src);
    TarGzWriter w;
    ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(d.at("bundle.tar.gz"))), platform::baseName(d.at("bundle.tar.gz"))));
    // On POSIX a plain open of a pipe for reading waits for a writer, so addFile has to refuse the
    // pipe without such a wait.
    Error e = testsupport::finishesWithoutBlocking([&] { return w.addFile({"x", 0, 0644, 0}, src); }, {fifo});
    EXPECT_TRUE(e);
    EXPECT_FALSE(platform::exists(d.at("bundle.tar.gz")));
  }
}

TEST(TarGz, APlantedLinkAtTheArchiveNameIsReplacedNotFollowed) {
  TempDir d, outside;
  const std::string victim = outside.write("victim.txt", "keep me");
  const std::string archive = d.at("bundle.tar.gz");
  if (platform::makeSymlink(victim, archive)) GTEST_SKIP() << "no symbolic links here";
  TarGzWriter w;
  ASSERT_FALSE(w.open(testsupport::heldDir(platform::dirName(archive)), platform::baseName(archive)));
  ASSERT_FALSE(w.finish());
  // Had the link been followed, the archive's bytes would have replaced this text.
  EXPECT_EQ(testsupport::readAll(victim), "keep me");
  EXPECT_EQ(testsupport::typeOf(archive), platform::FileType::Regular);
}

}  // namespace
}  // namespace evidencekit

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/evidencekit/flatzip.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

// Reads an archive back with Python's zipfile module and prints one line per entry: the
// name, what the central directory says about it, what its local header says, and the
// digest of the bytes read back. The last line is the integrity test's verdict.
const char* kReader = R"PY(
import hashlib, struct, sys, zipfile
path = sys.argv[1]
raw = open(path, 'rb').read()
with zipfile.ZipFile(path) as z:
    for i in z.infolist():
        data = z.read(i)
        sig, ver, flags, method, tm, dt, crc, csize, usize, nlen, xlen = struct.unpack(
            '<IHHHHHIIIHH', raw[i.header_offset:i.header_offset + 30])
        print('%s|method=%d|date_time=%s|flags=%#x|extra=%d|attr=%d|comment=%d|made=%d|needs=%d|'
              'local=%#x,%d,%#x,%d,%d,%d,%d|%s' % (
            i.filename, i.compress_type, i.date_time, i.flag_bits, len(i.extra), i.external_attr,
            len(i.comment), i.create_version, i.extract_version,
            sig, ver, flags, method, tm, dt, xlen, hashlib.sha256(data).hexdigest()))
    print('testzip=%s comment=%d' % (z.testzip(), len(z.comment)))
)PY";

bool canReadBack() { return platform::separator() == '/' && testsupport::haveTool("python3"); }

// What the reader prints for an entry written by flat zip.
std::string expectedLine(const std::string& name, const std::string& content, bool utf8Name = false) {
  std::string flags = utf8Name ? "0x808" : "0x8";
  return name + "|method=8|date_time=(1980, 0, 0, 0, 0, 0)|flags=" + flags +
         "|extra=0|attr=0|comment=0|made=20|needs=20|local=0x4034b50,20," + flags + ",8,0,0,0|" +
         platform::sha256Hex(content);
}

std::vector<std::string> readBack(const std::string& zipPath) {
  TempDir tools;
  std::string script = tools.write("reader.py", kReader);
  testsupport::ProgramResult r = testsupport::runShell("python3 '" + script + "' '" + zipPath + "'");
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Deterministic bytes: a compressible part and a part that does not compress, large enough
// that the compressed stream spans several output buffers.
std::string mixedContent(std::size_t n) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < n) {
    s += "line " + std::to_string(s.size()) + ": status: PASS\n";
    for (int i = 0; i < 64; i++) {
      x = x * 1103515245u + 12345u;
      s.push_back(static_cast<char>(x >> 24));
    }
  }
  s.resize(n);
  return s;
}

// A file swapped for a link to one outside after the listing: it is read through the directory
// held for the listing, so the link is refused, never followed, and the bundle fails with it.
TEST(FlatZip, AFileSwappedForALinkAfterTheListingIsRefused) {
  TempDir d;
  d.write("out/a.txt", "alpha\n");
  d.write("out/notes.txt", "notes\n");
  d.write("secret.txt", "outside\n");
  Error e;
  bool swapped = false;
  ASSERT_TRUE(testsupport::callPausedAt(
      "zip-listed", [&] { e = flatZip(testsupport::heldDir(d.at("out")), "bundle.zip"); },
      [&] { swapped = testsupport::swapForLink(d.at("out/notes.txt"), d.at("notes.moved"), d.at("secret.txt")); }));
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("notes.txt"), std::string::npos) << e.text();
}

TEST(FlatZip, ReadBackByAnIndependentReader) {
  if (!canReadBack()) GTEST_SKIP() << "python3 is not available";
  TempDir d;
  const std::string big = mixedContent(700 * 1024);
  struct File {
    std::string name, content;
  };
  // In name order, as the archive must hold them.
  const std::vector<File> files = {
      {".hidden", "dot file\n"},
      {"ERA_REPORT.md", "# Report\n\nstatus: PASS\n"},
      {"SHA256SUMS.txt", "stale manifest from an earlier run\n"},
      {"big.bin", big},
      {"empty.txt", ""},
      {"record.json", "{\n  \"a\": 1\n}\n"},
      {"\xC3\xBCnicode.txt", "\xC3\xBC\n"},
  };
  for (const auto& f : files) d.write(f.name, f.content);
  d.write("sub/inner.txt", "not at the top");
  d.write("bundle.zip", "an archive from an earlier run");

  const std::string zipPath = d.at("bundle.zip");
  Error e = flatZip(testsupport::heldDir(d.path()), platform::baseName(zipPath));
  ASSERT_FALSE(e) << e.text();

  std::vector<std::string> want;
  for (const auto& f : files) want.push_back(expectedLine(f.name, f.content, f.name[0] == '\xC3'));
  want.push_back("testzip=None comment=0");
  EXPECT_EQ(readBack(zipPath), want);

  if (testsupport::haveTool("unzip")) {
    testsupport::ProgramResult r = testsupport::runShell("unzip -t '" + zipPath + "'");
    EXPECT_EQ(r.code, 0) << r.out;
  }
}

// The bundle worked out ahead (files still to come over an earlier run's, a new one, files of the
// folder as they are, an earlier bundle and a killed writer's temporary file) is byte for byte the
// one flatZip writes once the files are in place, and nothing is written meanwhile.
TEST(FlatZip, ABundleWorkedOutAheadIsTheOneWrittenOnceTheFilesAreInPlace) {
  TempDir d;
  d.write("a.json", "{\"old\": true}\n");
  d.write("b.txt", "kept\n");
  d.write("bundle.zip", "an earlier bundle");
  d.write(".a.json.tmp-1-2-3", "left by a killed writer");
  const std::vector<std::pair<std::string, std::string>> ahead = {{"a.json", "{\"new\": true}\n"},
                                                                  {"0-first.md", "# first\n"}};
  std::string zipped;
  ASSERT_FALSE(flatZipAhead(testsupport::heldDir(d.path()), ahead, "bundle.zip", zipped));
  EXPECT_EQ(testsupport::readAll(d.at("bundle.zip")), "an earlier bundle");
  for (const auto& [name, bytes] : ahead) d.write(name, bytes);
  ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), "bundle.zip"));
  EXPECT_EQ(zipped, testsupport::readAll(d.at("bundle.zip")));
}

TEST(FlatZip, EmptyDirectoryGivesAValidEmptyArchive) {
  TempDir d;
  d.mkdir("only-a-subdirectory");
  const std::string zipPath = d.at("bundle.zip");
  for (int run = 0; run < 2; run++) {  // the second run finds the first archive in the directory
    SCOPED_TRACE(run);
    ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), platform::baseName(zipPath)));
    // An end record alone: signature, zero counts, zero sizes, no comment.
    EXPECT_EQ(testsupport::readAll(zipPath), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    if (canReadBack()) {
      EXPECT_EQ(readBack(zipPath), std::vector<std::string>{"testzip=None comment=0"});
    }
  }
}

TEST(FlatZip, SecondRunReplacesTheArchiveWithTheSameBytes) {
  TempDir d;
  d.write("a.txt", "alpha\n");
  d.write("b.json", "{}\n");
  const std::string zipPath = d.at("out.zip");
  ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), platform::baseName(zipPath)));
  const std::string first = testsupport::readAll(zipPath);
  ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), platform::baseName(zipPath)));
  // Entries carry no time, so the same files give the same archive, and the archive never
  // takes itself in.
  EXPECT_EQ(testsupport::readAll(zipPath), first);
  std::vector<platform::DirEntry> entries;
  ASSERT_FALSE(platform::listDir(d.path(), entries));
  std::vector<std::string> names;
  for (const auto& en : entries) names.push_back(en.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.json", "out.zip"}));  // no temporaries left
}

// An archive left under the archive's name in another letter case is the archive itself on
// Windows and is not taken in; elsewhere it is a file like any other.
TEST(FlatZip, ItsOwnNameInAnotherLetterCase) {
  TempDir d;
  d.write("a.txt", "alpha\n");
  d.write("OUT.ZIP", "an earlier archive\n");
  ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), "out.zip"));
  const std::string zip = testsupport::readAll(d.at("out.zip"));
  EXPECT_NE(zip.find("a.txt"), std::string::npos);
  EXPECT_EQ(zip.find("OUT.ZIP") != std::string::npos, platform::separator() == '/');
}

TEST(FlatZip, ArchiveModeAndAPlantedLink) {
  TempDir d;
  d.write("a.txt", "alpha\n");
  if (platform::hasPermissionBits()) {
    // The archive is created with 0666 under the process's permission mask, like any file
    // written with that mode.
    TempDir other;
    std::string probe = other.at("probe");
    ASSERT_FALSE(platform::writeFileAtomic(probe, "", 0666));
    platform::FileInfo want, got;
    ASSERT_FALSE(platform::stat(probe, want));
    ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), "bundle.zip"));
    ASSERT_FALSE(platform::stat(d.at("bundle.zip"), got));
    EXPECT_EQ(got.mode, want.mode);
  }

  TempDir outside;
  std::string victim = outside.write("victim.txt", "keep me");
  std::string zipPath = d.at("linked.zip");
  if (platform::makeSymlink(victim, zipPath)) GTEST_SKIP() << "no symbolic links here";
  ASSERT_FALSE(flatZip(testsupport::heldDir(d.path()), platform::baseName(zipPath)));
  EXPECT_EQ(testsupport::readAll(victim), "keep me");
  platform::FileInfo info;
  ASSERT_FALSE(platform::lstat(zipPath, info));
  EXPECT_TRUE(info.isRegular());
}

TEST(FlatZip, FailuresAreReported) {
  {
    SCOPED_TRACE("the archive cannot be put in place");
    TempDir d;
    d.write("a.txt", "alpha\n");
    d.mkdir("bundle.zip/keep");  // a directory where the archive should go
    EXPECT_TRUE(flatZip(testsupport::heldDir(d.path()), "bundle.zip"));
    EXPECT_TRUE(platform::exists(d.at("bundle.zip/keep")));
  }
  {
    SCOPED_TRACE("the directory is not open");
    TempDir d;
    EXPECT_TRUE(flatZip(testsupport::heldDir(d.at("missing")), "bundle.zip"));
    EXPECT_EQ(testsupport::names(d.path()), std::vector<std::string>{});
  }
}

TEST(FlatZip, UnreadableFileEndsTheRunAndKeepsTheEntriesBeforeIt) {
  TempDir d;
  d.write("a.txt", "alpha\n");
  d.write("c.txt", "gamma\n");
  const std::string locked = d.write("b-locked", "beta\n");
  if (testsupport::readableAfterChmod000(locked)) GTEST_SKIP() << "this process reads files without read permission";
  const std::string zipPath = d.at("bundle.zip");
  Error e = flatZip(testsupport::heldDir(d.path()), platform::baseName(zipPath));
  EXPECT_TRUE(e) << "an unreadable regular file must end the run";
  ASSERT_TRUE(platform::exists(zipPath));
  if (canReadBack()) {
    EXPECT_EQ(readBack(zipPath), (std::vector<std::string>{expectedLine("a.txt", "alpha\n"), "testzip=None comment=0"}));
  }
}

// A link planted in an evidence directory must not ship a file from elsewhere under its own
// name: the bundle takes regular files only, exactly the files the top-level sums list.
TEST(FlatZip, LinksAndPipesAreLeftOutAsTheSumsLeaveThemOut) {
  TempDir d, outside;
  d.write("out/a.txt", "alpha\n");
  d.write("out/z.txt", "zeta\n");
  const std::string foreign = outside.write("foreign.txt", "a file from outside the evidence directory\n");
  outside.mkdir("foreign-dir");
  struct Link {
    const char* name;
    std::string target;
  };
  const Link links[] = {
      {"b-link-outside", foreign},
      {"c-link-inside", d.at("out/a.txt")},
      {"d-dangling", d.at("out/nowhere")},
      {"e-link-to-dir", outside.at("foreign-dir")},
  };
  for (const auto& l : links)
    if (platform::makeSymlink(l.target, d.at(std::string("out/") + l.name))) GTEST_SKIP() << "no symbolic links here";
  std::vector<std::string> fifos;
  if (testsupport::makeFifo(d.at("out/f-pipe"))) fifos.push_back(d.at("out/f-pipe"));

  const std::string zip = d.at("out/bundle.zip");
  Error e = testsupport::finishesWithoutBlocking([&] { return flatZip(testsupport::heldDir(d.at("out")), "bundle.zip"); }, fifos);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(testsupport::readAll(foreign), "a file from outside the evidence directory\n");
  const std::string bytes = testsupport::readAll(zip);
  for (const auto& l : links) EXPECT_EQ(bytes.find(l.name), std::string::npos) << l.name;
  EXPECT_EQ(bytes.find("f-pipe"), std::string::npos);
  if (canReadBack()) {
    EXPECT_EQ(readBack(zip), (std::vector<std::string>{expectedLine("a.txt", "alpha\n"), expectedLine("z.txt", "zeta\n"),
                                                       "testzip=None comment=0"}));
  }

  // The sums written after the zip list the same files and the zip itself.
  std::string sums;
  ASSERT_FALSE(writeTopLevelSums(testsupport::heldDir(d.at("out")), sums));
  const std::string manifest = testsupport::readAll(sums);
  std::vector<std::string> listed;
  for (const std::string& line : textutil::split(manifest, "\n"))
    if (line.size() > 66) listed.push_back(line.substr(66));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"a.txt", "bundle.zip", "z.txt"}));
}

TEST(FlatZip, APipeInTheDirectoryIsLeftOutWithoutBlocking) {
  TempDir d;
  d.write("out/a.txt", "a");
  const std::string fifo = d.at("out/pipe");
  if (!testsupport::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  const std::string zip = d.at("out/bundle.zip");
  Error e = testsupport::finishesWithoutBlocking([&] { return flatZip(testsupport::heldDir(d.at("out")), "bundle.zip"); }, {fifo});
  EXPECT_FALSE(e) << e.text();
  std::string bytes = testsupport::readAll(zip);
  EXPECT_NE(bytes.find("a.txt"), std::string::npos);
  EXPECT_EQ(bytes.find("pipe"), std::string::npos);
}

}  // namespace
}  // namespace evidencekit

#include "internal/platform/platform.h"

#include <gtest/gtest.h>

#include "internal/platform/testsupport.h"

namespace platform {
namespace {

std::string S(const char* slashPath) { return fromSlash(slashPath); }

TEST(Paths, JoinAndClean) {
  EXPECT_EQ(join("a", "b"), S("a/b"));
  EXPECT_EQ(join("a/", "./b/../c"), S("a/c"));
  EXPECT_EQ(join("", "x"), "x");
  EXPECT_EQ(join({".", "deploy-logs", "x"}), S("deploy-logs/x"));
  EXPECT_EQ(clean(""), ".");
  EXPECT_EQ(clean("../../a"), S("../../a"));
  EXPECT_EQ(clean("/../a"), S("/a"));
  EXPECT_EQ(baseName(S("a/b/c.txt")), "c.txt");
  EXPECT_EQ(baseName(S("a/b/")), "b");
  EXPECT_EQ(dirName(S("a/b/c.txt")), S("a/b"));
  EXPECT_EQ(dirName("c.txt"), ".");
  EXPECT_EQ(toSlash(join("a", "b")), "a/b");
}

TEST(Paths, LocalNames) {
  for (const char* ok : {"a.txt", "./a.txt", "sub/a.txt", "a/../b"}) EXPECT_TRUE(isLocalName(S(ok))) << ok;
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", ".", ".."}) EXPECT_FALSE(isLocalName(S(bad))) << bad;
}

TEST(Paths, Rel) {
  std::string r;
  ASSERT_FALSE(relPath(S("a/b"), S("a/b/c/d"), r));
  EXPECT_EQ(r, S("c/d"));
  ASSERT_FALSE(relPath(S("a/b"), S("a/x"), r));
  EXPECT_EQ(r, S("../x"));
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporaries) {
  testsupport::TempDir d;
  std::string p = d.at("f.txt");
  ASSERT_FALSE(writeFileAtomic(p, "a much longer first version"));
  ASSERT_FALSE(writeFileAtomic(p, "short"));
  EXPECT_EQ(testsupport::readAll(p), "short");
  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(d.path(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "f.txt");
  if (hasPermissionBits()) {
    FileInfo fi;
    ASSERT_FALSE(stat(p, fi));
    EXPECT_EQ(fi.mode & 0600, 0600u);
  }
}

TEST(Files, AtomicWriteNeverFollowsAPlantedLink) {
  testsupport::TempDir d;
  std::string victim = d.write("victim.txt", "original");
  std::string link = d.at("out.json");
  if (makeSymlink(victim, link)) GTEST_SKIP() << "links not available here";
  ASSERT_FALSE(writeFileAtomic(link, "new"));
  EXPECT_EQ(testsupport::readAll(victim), "original");
  FileInfo fi;
  ASSERT_FALSE(lstat(link, fi));
  EXPECT_TRUE(fi.isRegular());
}

TEST(Files, ExclusiveCreateNeverTouchesWhatIsThere) {
  testsupport::TempDir d;
  const std::string fresh = d.at("new.json");
  ASSERT_FALSE(createFileExclusive(fresh, "first"));
  EXPECT_EQ(testsupport::readAll(fresh), "first");

  Error again = createFileExclusive(fresh, "second");
  EXPECT_EQ(again.kind(), Error::Kind::Exist) << again.text();
  EXPECT_EQ(testsupport::readAll(fresh), "first");

  d.mkdir("dir");
  Error dir = createFileExclusive(d.at("dir"), "x");
  EXPECT_EQ(dir.kind(), Error::Kind::Exist) << dir.text();
  EXPECT_TRUE(dir.text().find(d.at("dir")) != std::string::npos) << dir.text();

  Error parent = createFileExclusive(d.at("absent/x.json"), "x");
  EXPECT_TRUE(parent.notExist()) << parent.text();

  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(d.path(), entries));
  EXPECT_EQ(entries.size(), 2u);  // no temporaries left behind

  const std::string victim = d.write("victim.txt", "original");
  const std::string link = d.at("link.json");
  if (makeSymlink(victim, link)) GTEST_SKIP() << "links not available here";
  EXPECT_EQ(createFileExclusive(link, "new").kind(), Error::Kind::Exist);
  EXPECT_EQ(testsupport::readAll(victim), "original");
  const std::string dangling = d.at("dangling.json");
  ASSERT_FALSE(makeSymlink(d.at("target-that-is-not-there"), dangling));
  EXPECT_EQ(createFileExclusive(dangling, "new").kind(), Error::Kind::Exist);
  EXPECT_FALSE(exists(d.at("target-that-is-not-there")));
}

TEST(Files, WriteOverDirectoryFails) {
  testsupport::TempDir d;
  d.mkdir("sub");
  Error e = writeFileAtomic(d.at("sub"), "x");
  EXPECT_TRUE(e);
}

TEST(Files, ReadErrorsAndListing) {
  testsupport::TempDir d;
  std::string s;
  Error e = readFile(d.at("missing"), s);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.notExist());
  EXPECT_EQ(e.text(), "open " + d.at("missing") + ": no such file or directory");
  d.write("b", "2");
  d.write("a", "1");
  d.write("c/x", "3");
  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(d.path(), entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[2].name, "c");
  EXPECT_TRUE(entries[2].isDir());
  EXPECT_TRUE(readRegularFile(d.at("c"), s));
}

TEST(Files, WalkOrder) {
  testsupport::TempDir d;
  d.write("a/x", "");
  d.write("a.txt", "");
  d.write("b.txt", "");
  std::vector<std::string> seen;
  ASSERT_FALSE(walk(d.path(), [&](const std::string& p, const DirEntry&) {
    std::string rel;
    relPath(d.path(), p, rel);
    seen.push_back(toSlash(rel));
    return Error{};
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/x", "a.txt", "b.txt"}));
}

TEST(Hashing, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexEncode(hmacSha256("key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  testsupport::TempDir d;
  std::string big(300000, 'x');
  std::string p = d.write("big", big);
  std::string hex;
  ASSERT_FALSE(sha256File(p, hex));
  EXPECT_EQ(hex, sha256Hex(big));
}

TEST(Files, ModTimes) {
  testsupport::TempDir d;
  std::string p = d.write("f", "x");
  testsupport::setMtime(p, 1700000000);
  FileInfo fi;
  ASSERT_FALSE(stat(p, fi));
  EXPECT_EQ(fi.mtimeNanos, 1700000000LL * 1000000000LL);
}

}  // namespace
}  // namespace platform

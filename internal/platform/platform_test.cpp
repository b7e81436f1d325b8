#include "internal/platform/files.h"

#include <gtest/gtest.h>

#include "internal/platform/dirs.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "internal/platform/system.h"
#include "internal/testsupport/testsupport.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

TEST(Paths, PlatformSeparator) {
  const std::string sep(1, separator());
  EXPECT_EQ(join("deploy-logs", "x.json"), "deploy-logs" + sep + "x.json");
  EXPECT_EQ(fromSlash("a/b/c"), "a" + sep + "b" + sep + "c");
  EXPECT_EQ(toSlash(fromSlash("a/b/c")), "a/b/c");
  EXPECT_TRUE(isSeparator('/'));
  // The backslash separates only on Windows; elsewhere it is an ordinary character of a name.
  EXPECT_EQ(isSeparator('\\'), separator() == '\\');
  EXPECT_EQ(clean("a/./b//c/"), S("a/b/c"));
}

TEST(Paths, RelFromTheRootAndAcrossKinds) {
  const std::string root = separator() == '\\' ? "C:\\" : "/";
  std::string r;
  ASSERT_FALSE(relPath(root, root + "deploy-logs", r));
  EXPECT_EQ(r, "deploy-logs");
  ASSERT_FALSE(relPath(root + "deploy-logs", root, r));
  EXPECT_EQ(r, "..");
  ASSERT_FALSE(relPath(".", S("a/b"), r));
  EXPECT_EQ(r, S("a/b"));
  EXPECT_TRUE(relPath("a", root + "a", r)) << r;  // relative against absolute
  EXPECT_TRUE(relPath(S("../a"), "b", r)) << r;  // would have to know the name of ".."
}

// Drive letters, network shares and the case-blind comparison of names exist only on Windows.
TEST(Paths, WindowsVolumes) {
  if (separator() != '\\') GTEST_SKIP() << "drive letters and network shares are Windows paths";
  struct CleanCase {
    const char* in;
    const char* want;
  };
  for (const auto& c : std::vector<CleanCase>{{"C:/a/../b", "C:\\b"},
                                               {"C:\\", "C:\\"},
                                               {"c:", "c:."},
                                               {"C:..\\x", "C:..\\x"},
                                               {"a/b\\c", "a\\b\\c"},
                                               {"\\\\host\\share\\x\\..", "\\\\host\\share\\"},
                                               {"//host/share/y", "\\\\host\\share\\y"}})
    EXPECT_EQ(clean(c.in), c.want) << c.in;

  for (const char* abs : {"C:\\x", "c:/x", "\\\\host\\share\\x"}) EXPECT_TRUE(isAbs(abs)) << abs;
  for (const char* rel : {"C:x", "\\x", "/x", "x"}) EXPECT_FALSE(isAbs(rel)) << rel;
  for (const char* bad : {"C:x", "C:\\x", "\\x", "a\\..\\..\\x", "\\\\host\\share\\x"})
    EXPECT_FALSE(isLocalName(bad)) << bad;
  EXPECT_TRUE(isLocalName("a\\b.txt"));

  EXPECT_EQ(dirName("C:\\a"), "C:\\");
  EXPECT_EQ(dirName("C:\\"), "C:\\");
  EXPECT_EQ(baseName("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(join("C:\\deploy-logs", "x/y.json"), "C:\\deploy-logs\\x\\y.json");

  struct RelCase {
    const char* base;
    const char* target;
    const char* want;  // nullptr: no relative path exists
  };
  for (const auto& c : std::vector<RelCase>{{"C:\\Deploy\\Logs", "c:\\deploy\\logs\\x\\y.json", "x\\y.json"},
                                             {"C:\\A\\b", "c:\\a\\c", "..\\c"},
                                             {"C:\\a", "C:/A", "."},
                                             {"\\\\host\\share", "\\\\HOST\\share\\x", "x"},
                                             {"C:\\a", "D:\\a", nullptr},
                                             {"a", "C:a", nullptr},
                                             {"C:\\a", "\\\\host\\share\\a", nullptr}}) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    std::string r;
    Error e = relPath(c.base, c.target, r);
    if (c.want) {
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(r, c.want);
    } else {
      EXPECT_TRUE(e) << r;
    }
  }
}

// The reading of a path that names its place through the process's state: Windows takes a bare
// drive for that drive's current folder, a drive-relative path below it and a path rooted
// without a drive on the current drive. The current folders are given here, one for each drive,
// so that a second drive's own current folder is shown too.
TEST(Paths, FullPathReadsDrivesAsWindowsDoes) {
  const std::function<std::string(char)> folders = [](char letter) -> std::string {
    if (letter == 'Y') return "Y:\\sub\\R";
    if (letter == 'Q') return "relative";  // no path on the drive: its top folder
    return "";                             // no current folder kept for the drive
  };
  struct Case {
    const char* in;
    const char* want;
  };
  if (separator() != '\\') {
    for (const auto& c : std::vector<Case>{{"ev", "/w/R/ev"}, {"/ops/../ev2", "/ev2"}, {"Y:", "/w/R/Y:"},
                                           {"Y:ev", "/w/R/Y:ev"}, {".", "/w/R"}}) {
      EXPECT_EQ(sys::fullPath(c.in, "/w/R", folders), c.want) << c.in;
      EXPECT_FALSE(isDriveRelative(c.in)) << c.in;
    }
    return;
  }
  for (const auto& c : std::vector<Case>{
           {"Y:", "Y:\\sub\\R"},                 // a bare drive: its own current folder
           {"y:.", "Y:\\sub\\R"},                //
           {"Y:ev", "Y:\\sub\\R\\ev"},           // a drive-relative path: below it
           {"Y:..\\x", "Y:\\sub\\x"},            //
           {"Z:", "Z:\\R"},                      // the working directory's drive: the working directory
           {"z:ev", "Z:\\R\\ev"},                //
           {"Z:sandbox\\epf-policy-state.json", "Z:\\R\\sandbox\\epf-policy-state.json"},
           {"X:ev", "X:\\ev"},                   // no current folder kept: the top folder
           {"Q:ev", "Q:\\ev"},                   //
           {"\\ops\\ev2", "Z:\\ops\\ev2"},       // rooted without a drive: the current drive
           {"/ops/ev2", "Z:\\ops\\ev2"},         //
           {"\\", "Z:\\"},                       //
           {"ev", "Z:\\R\\ev"},                  // relative: below the working directory
           {"C:\\a\\..\\b", "C:\\b"},            // absolute: as it is, cleaned
           {"\\\\host\\share\\x", "\\\\host\\share\\x"},
           {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},
       }) {
    EXPECT_EQ(sys::fullPath(c.in, "Z:\\R", folders), c.want) << c.in;
  }
  EXPECT_EQ(sys::fullPath("\\ops", "\\\\host\\share\\R", folders), "\\\\host\\share\\ops");
  EXPECT_EQ(sys::fullPath("Y:ev", "\\\\host\\share\\R", folders), "Y:\\sub\\R\\ev");
  for (const char* rel : {"Y:", "Z:ev", "c:..\\x", "\\ops", "/ops"}) EXPECT_TRUE(isDriveRelative(rel)) << rel;
  for (const char* other : {"C:\\x", "ev", ".", "\\\\host\\share\\x", "\\\\?\\C:\\x", "\\\\.\\C:\\x", "//x"})
    EXPECT_FALSE(isDriveRelative(other)) << other;
}

// The same reading with the process's own current folder: every routine that joins, judges or
// names a path takes a drive-relative one for the place the system opens, and a verbatim drive
// path for its plain form.
TEST(Paths, DriveRelativePathsNameTheWorkingDirectory) {
  if (separator() != '\\') GTEST_SKIP() << "drive letters are Windows paths";
  testsupport::TempDir t;
  std::string wd;
  ASSERT_FALSE(workingDir(wd));
  const std::string drive = wd.substr(0, 2);
  std::string full;
  ASSERT_FALSE(absPath(drive, full));
  EXPECT_EQ(full, clean(wd));
  ASSERT_FALSE(absPath(drive + "ev", full));
  EXPECT_EQ(full, join(wd, "ev"));
  ASSERT_FALSE(absPath("\\ops\\ev2", full));
  EXPECT_EQ(full, drive + "\\ops\\ev2");
  EXPECT_EQ(join(drive, "deploy-logs"), join(wd, "deploy-logs"));
  EXPECT_EQ(join({drive, "deploy-logs", "x"}), join({wd, "deploy-logs", "x"}));
  EXPECT_EQ(join("/ops", "ev2"), drive + "\\ops\\ev2");
  EXPECT_EQ(resolveFrom(t.path(), drive + "ev"), join(wd, "ev"));
  EXPECT_EQ(resolveFrom(t.path(), "\\ops"), drive + "\\ops");
  EXPECT_EQ(resolveFrom(t.path(), "ev"), join(t.path(), "ev"));
  Dir d;
  ASSERT_FALSE(d.open(drive));
  EXPECT_EQ(d.pathOf("x"), join(wd, "x"));

  struct RelCase {
    std::string base, target, want;  // want "": no relative path exists
  };
  for (const auto& c : std::vector<RelCase>{
           {wd, drive + "ev", "ev"},
           {drive, join(wd, "ev"), "ev"},
           {drive + "\\a", "\\a\\b", "b"},
           {"\\\\?\\" + t.path(), join(t.path(), "ev"), "ev"},
           {t.path(), "\\\\?\\" + join(t.path(), "ev"), "ev"},
           {"\\\\?\\UNC\\host\\share\\R", "\\\\host\\share\\R\\x", "x"},
           {"\\\\?\\" + t.path(), "\\\\?\\" + join(t.path(), "ev"), "ev"},
           {drive + "\\a", (drive == "Q:" ? "R:" : "Q:") + std::string("\\a"), ""},
       }) {
    SCOPED_TRACE(c.base + " -> " + c.target);
    std::string r;
    const Error e = relPath(c.base, c.target, r);
    if (c.want.empty()) {
      EXPECT_TRUE(e) << r;
    } else {
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(r, c.want);
    }
  }
}

// A path that names another place than it spells, or none, with the reason the routines that
// make a path give; elsewhere each is a name like any other.
TEST(Paths, OtherNamesAreRefusedWithTheirReason) {
  const std::string dot = "a name ending in a dot or a blank, which Windows keeps as another name";
  const std::string colon = "a name with a ':', which Windows reads as a drive or a stream of a file";
  const std::string device = "a device name, not a file name";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {S("dist/releases./x"), dot}, {S("dist/releases /x"), dot}, {S("sandbox/CON"), device},
      {S("COM1/x"), device},        {"NUL", device},              {S("ev::$DATA"), colon},
      {"\\\\.\\C:\\R\\x", colon},   {S("R."), dot},
  };
  for (const auto& [path, reason] : cases) {
    const Error e = refuseOtherNames("mkdir", path);
    if (separator() == '\\')
      EXPECT_EQ(e.text(), "mkdir " + path + ": " + reason);
    else
      EXPECT_FALSE(e) << e.text();
  }
  for (const char* kept : {"C:\\R\\ev", "\\\\?\\C:\\R\\ev", "sandbox", ".", "..\\x", "CONFIG\\x", "Y:", "Z:ev"})
    EXPECT_FALSE(refuseOtherNames("mkdir", kept)) << kept;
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

// The name a writer's temporary file really gets is recognised; ordinary names, including
// ones that merely look alike, are not.
TEST(Files, TemporaryNamesAreRecognised) {
  testsupport::TempDir d;
  AtomicWriter w;
  ASSERT_FALSE(w.open(d.at("REPORT.md")));
  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(d.path(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(isTempName(entries[0].name)) << entries[0].name;
  w.abandon();

  for (const char* yes : {".a.txt.tmp-1-2-3", ".x.tmp-4021-0-998877", ".a.tmp-1-2.tmp-7-8-9"})
    EXPECT_TRUE(isTempName(yes)) << yes;
  for (const char* no : {"", "a.txt", "a.txt.tmp-1-2-3", ".tmp-1-2-3", "..tmp-1-2", ".a.txt.tmp-", ".a.txt.tmp-1-2",
                         ".a.txt.tmp-1-2-3-4", ".a.txt.tmp-1--3", ".a.txt.tmp-1-2-3x", ".a.txt.tmp-1-2-", ".notes.tmp-old"})
    EXPECT_FALSE(isTempName(no)) << no;
}

// Two spellings are one file exactly where the file system says so: a file written under one
// letter case is found under the other only on Windows.
TEST(Files, SameFileNameFollowsTheFileSystem) {
  testsupport::TempDir d;
  ASSERT_FALSE(writeFileAtomic(d.at("SHA256SUMS.txt"), "x\n"));
  const bool folds = exists(d.at("sha256sums.txt"));
  EXPECT_EQ(folds, separator() == '\\');
  EXPECT_EQ(sameFileName("SHA256SUMS.txt", "sha256sums.txt"), folds);
  EXPECT_EQ(sameFileName("Report.MD", "rEPORT.md"), folds);
  EXPECT_TRUE(sameFileName("SHA256SUMS.txt", "SHA256SUMS.txt"));
  EXPECT_TRUE(sameFileName("", ""));
  for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{
           {"SHA256SUMS.txt", "SHA256SUMS.txt "}, {"SHA256SUMS.txt", "SHA256SUMS"}, {"a", ""}, {"a1", "a2"}})
    EXPECT_FALSE(sameFileName(a, b)) << a << " / " << b;
}

// A writer told to keep the exact mode gives it whatever the umask takes away; one that is not
// leaves the umask in force. Either way the mode never reaches a link planted at the name.
TEST(Files, AtomicWriterExactMode) {
  if (!hasPermissionBits()) GTEST_SKIP() << "no permission bits";
  testsupport::TempDir d;
  std::string victim = d.write("victim.txt", "original");
  ASSERT_FALSE(chmod(victim, 0600));
  const bool linked = !makeSymlink(victim, d.at("exact"));
  // What the umask leaves of 0777 on a file written the usual way.
  ASSERT_FALSE(writeFileAtomic(d.at("reference"), "data", 0777));
  FileInfo reference;
  ASSERT_FALSE(stat(d.at("reference"), reference));
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "umask");
    const std::string path = d.at(exact ? "exact" : "umask");
    AtomicWriter w;
    ASSERT_FALSE(w.open(path, 0777));
    if (exact) w.keepExactMode();
    ASSERT_FALSE(w.write("data"));
    ASSERT_FALSE(w.commit());
    FileInfo fi;
    ASSERT_FALSE(lstat(path, fi));
    EXPECT_TRUE(fi.isRegular());
    EXPECT_EQ(fi.mode & 0777, exact ? 0777u : reference.mode & 0777);
  }
  FileInfo fi;
  ASSERT_FALSE(stat(victim, fi));
  EXPECT_EQ(fi.mode & 0777, 0600u);
  EXPECT_EQ(testsupport::readAll(victim), "original");
  if (!linked) GTEST_SKIP() << "no links here: the planted-link half was not tried";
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

// Two paths are one file by the file's identity, whatever their spelling.
TEST(Files, SameFileByIdentityNotSpelling) {
  testsupport::TempDir d;
  const std::string key = d.write("dir/key.txt", "secret");
  const std::string twin = d.write("dir/twin.txt", "secret");  // the same bytes, another file
  d.mkdir("other");
  struct Case {
    const char* name;
    std::string a, b;
    bool same;
  };
  std::vector<Case> cases = {
      {"the same path", key, key, true},
      {"through a dot-dot", key, d.at("other/../dir/key.txt"), true},
      {"relative to absolute", key, d.at("dir/./key.txt"), true},
      {"another file with the same content", key, twin, false},
      {"a name that does not exist", key, d.at("dir/absent.txt"), false},
      {"both absent", d.at("dir/absent.txt"), d.at("dir/absent.txt"), false},
      {"the directory and the file", d.at("dir"), key, false},
      {"an empty path", "", key, false},
  };
#ifdef _WIN32
  // Windows reaches the file under other letter case and drops a trailing blank or dot.
  cases.push_back({"other letter case", key, d.at("DIR/KEY.TXT"), true});
  cases.push_back({"a trailing blank", key, d.at("dir/key.txt "), true});
  cases.push_back({"a trailing dot", key, d.at("dir/key.txt."), true});
#else
  cases.push_back({"other letter case names another file here", key, d.at("dir/KEY.TXT"), false});
#endif
  const std::string link = d.at("other/link.txt");
  if (!makeSymlink(key, link)) {
    cases.push_back({"a link to the file", key, link, true});
    cases.push_back({"a link and another file", link, twin, false});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(sameFile(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(sameFile(c.b, c.a), c.same) << c.name;
  }
  EXPECT_EQ(testsupport::readAll(key), "secret");
}

TEST(Files, DurableWriteAndRealPath) {
  testsupport::TempDir d;
  const std::string victim = d.write("dir/victim.txt", "original");
  const std::string link = d.at("dir/state.json");
  ASSERT_FALSE(writeFileDurable(d.at("dir/new.json"), "new"));
  EXPECT_EQ(testsupport::readAll(d.at("dir/new.json")), "new");

  std::string real, realDir;
  ASSERT_FALSE(realPath(d.at("dir"), realDir));
  EXPECT_TRUE(isAbs(realDir));
  ASSERT_FALSE(realPath(d.at("dir/../dir/new.json"), real));
  EXPECT_EQ(real, join(realDir, "new.json"));
  EXPECT_TRUE(realPath(d.at("dir/missing"), real).notExist());
  if (makeSymlink(victim, link)) GTEST_SKIP() << "links not available here";
  ASSERT_FALSE(realPath(link, real));
  EXPECT_EQ(real, join(realDir, "victim.txt"));
  // The durable write replaces a planted link like the atomic one, never following it.
  ASSERT_FALSE(writeFileDurable(link, "new"));
  EXPECT_EQ(testsupport::readAll(victim), "original");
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

// A writer killed in the middle of an exclusive create leaves the final name free (only a
// recognisable temporary behind), so the next run creates the whole file.
TEST(Files, ExclusiveCreateKilledMidWriteLeavesTheNameFree) {
#ifdef _WIN32
  GTEST_SKIP() << "no way here to stop a writer in the middle of its write";
#else
  testsupport::TempDir d;
  const std::string target = d.at("inputs.pending.json");
  const std::string data(1 << 20, 'x');
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The system stops the child with SIGXFSZ once a file passes 4 KiB: a kill mid-write.
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    (void)createFileExclusive(target, data);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  EXPECT_FALSE(exists(target));
  std::vector<DirEntry> left;
  ASSERT_FALSE(listDir(d.path(), left));
  for (const auto& en : left) EXPECT_TRUE(isTempName(en.name)) << en.name;

  ASSERT_FALSE(createFileExclusive(target, data));
  EXPECT_EQ(testsupport::readAll(target), data);
#endif
}

// The final step of an exclusive create: whatever has the name when the move comes (a file,
// a directory, a link, a dangling link) stays as it was and the move answers Exist.
TEST(Files, MoveWithoutReplaceNeverReplaces) {
  struct Case {
    const char* name;
    bool link;
    std::function<void(const testsupport::TempDir&, const std::string&)> plant;
  };
  const std::vector<Case> cases = {
      {"file", false, [](const testsupport::TempDir& d, const std::string&) { d.write("to", "there"); }},
      {"directory", false, [](const testsupport::TempDir& d, const std::string&) { d.mkdir("to"); }},
      {"link", true,
       [](const testsupport::TempDir& d, const std::string& to) {
         ASSERT_FALSE(makeSymlink(d.write("victim", "there"), to));
       }},
      {"dangling link", true,
       [](const testsupport::TempDir& d, const std::string& to) { ASSERT_FALSE(makeSymlink(d.at("nowhere"), to)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir d;
    const std::string from = d.write("from", "new"), to = d.at("to");
    if (c.link) {
      if (makeSymlink(d.at("probe-target"), d.at("probe"))) GTEST_SKIP() << "links not available here";
    }
    c.plant(d, to);
    FileInfo before;
    ASSERT_FALSE(lstat(to, before));
    Error e = sys::moveNoReplace(from, to);
    EXPECT_EQ(e.kind(), Error::Kind::Exist) << e.text();
    FileInfo after;
    ASSERT_FALSE(lstat(to, after));
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(testsupport::readAll(from), "new");
    if (before.isRegular()) {
      EXPECT_EQ(testsupport::readAll(to), "there");
    }
    EXPECT_FALSE(exists(d.at("nowhere")));
    if (c.link && exists(d.at("victim"))) {
      EXPECT_EQ(testsupport::readAll(d.at("victim")), "there");
    }
  }
  testsupport::TempDir d;
  const std::string from = d.write("from", "new"), to = d.at("to");
  ASSERT_FALSE(sys::moveNoReplace(from, to));
  EXPECT_EQ(testsupport::readAll(to), "new");
  EXPECT_FALSE(exists(from));
}

TEST(Files, DirectoryRenamedOnlyToAFreeName) {
  testsupport::TempDir d;
  d.write("stage/bin/x", "x");
  d.write("taken/keep", "keep");
  Error e = renameNoReplace(d.at("stage"), d.at("taken"));
  EXPECT_EQ(e.kind(), Error::Kind::Exist) << e.text();
  EXPECT_EQ(testsupport::readAll(d.at("stage/bin/x")), "x");
  EXPECT_EQ(testsupport::readAll(d.at("taken/keep")), "keep");
  ASSERT_FALSE(renameNoReplace(d.at("stage"), d.at("fresh")));
  EXPECT_EQ(testsupport::readAll(d.at("fresh/bin/x")), "x");
  EXPECT_FALSE(exists(d.at("stage")));
}

// A temporary name made for the caller's own entry has the form that the listings leave out,
// and no two are alike; the directory it names is made only while nothing has the name.
TEST(Files, TemporaryNamesForTheCallerAndNewDirectories) {
  testsupport::TempDir d;
  const std::string a = tempNameFor(d.at("work")), b = tempNameFor(d.at("work"));
  EXPECT_NE(a, b);
  for (const std::string& t : {a, b}) {
    EXPECT_EQ(dirName(t), d.path());
    EXPECT_TRUE(isTempName(baseName(t))) << t;
    EXPECT_EQ(baseName(t).rfind(".work.tmp-" + std::to_string(sys::processId()) + "-", 0), 0u) << t;
  }
  ASSERT_FALSE(mkdirNew(a));
  EXPECT_TRUE(exists(a));
  d.write("file", "keep");
  for (const std::string& taken : {a, d.at("file")}) {
    Error e = mkdirNew(taken);
    EXPECT_EQ(e.kind(), Error::Kind::Exist) << taken << ": " << e.text();
  }
  EXPECT_EQ(testsupport::readAll(d.at("file")), "keep");
  EXPECT_TRUE(mkdirNew(d.at("missing/parent")));

  // A name as long as a file system takes: its temporary names are cut short to fit beside it,
  // at the start of a character, and are still told as its own.
  std::string accented;
  for (int i = 0; i < 127; i++) accented += "\xc3\xa9";
  for (const std::string& name : {std::string(218, 'n'), std::string(250, 'n'), std::string(255, 'n'), accented}) {
    SCOPED_TRACE(name.size());
    const std::string t = baseName(tempNameFor(join(d.path(), name)));
    EXPECT_LE(t.size(), 255u);
    EXPECT_TRUE(isTempName(t)) << t;
    EXPECT_EQ(t.rfind(tempNameHead(name) + ".tmp-", 0), 0u) << t;
    EXPECT_EQ(name.rfind(tempNameHead(name).substr(1), 0), 0u);
    if (name == accented) {
      EXPECT_EQ((tempNameHead(name).size() - 1) % 2, 0u);  // whole characters only
    }
    ASSERT_FALSE(writeFileAtomic(join(d.path(), name), "long")) << name;
    EXPECT_EQ(testsupport::readAll(join(d.path(), name)), "long");
  }
  EXPECT_EQ(tempNameHead("work"), ".work");
  EXPECT_EQ(tempNameHead(std::string(217, 'n')), "." + std::string(217, 'n'));
}

// One holder at a time, and a lock file left by a holder that was killed keeps no one out.
TEST(Files, FileLockOneHolderAtATime) {
  testsupport::TempDir d;
  const std::string path = d.at(".run-lock.tmp-0-0-0");
  FileLock first, second;
  bool taken = false;
  ASSERT_FALSE(first.tryLock(path, taken));
  EXPECT_TRUE(taken);
  ASSERT_FALSE(second.tryLock(path, taken));
  EXPECT_FALSE(taken);
  first.release();
  EXPECT_FALSE(exists(path));
  ASSERT_FALSE(second.tryLock(path, taken));
  EXPECT_TRUE(taken);
  second.release();

  // Whatever else has the name is neither followed nor taken for a lock.
  d.mkdir("dir-lock");
  Error e = first.tryLock(d.at("dir-lock"), taken);
  EXPECT_TRUE(e);
  EXPECT_FALSE(taken);
  if (!makeSymlink(d.write("victim", "there"), d.at("link-lock"))) {
    const Error refused = first.tryLock(d.at("link-lock"), taken);
    EXPECT_EQ(refused.text(), d.at("link-lock") + " is a link; links are not followed (remove it)");
    EXPECT_EQ(refused.kind(), Error::Kind::Link);
    EXPECT_FALSE(taken);
    EXPECT_EQ(testsupport::readAll(d.at("victim")), "there");
  }

#ifndef _WIN32
  // A holder killed while it holds the lock: its file stays behind, unlocked.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FileLock held;
    bool got = false;
    if (held.tryLock(path, got) || !got) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(exists(path));
  ASSERT_FALSE(first.tryLock(path, taken));
  EXPECT_TRUE(taken);
  first.release();
  EXPECT_FALSE(exists(path));
#endif
}

// The walk goes over held directories: a folder swapped for a link between its listing and the
// walk's going into it ends the walk, and a file swapped so cannot be opened through the
// directory it was listed in; nothing of the folder the links lead to is ever listed or read.
TEST(Dirs, TheWalkNeverGoesThroughALinkSwappedInAfterTheListing) {
  testsupport::TempDir d;
  d.write("tree/a.txt", "inside");
  d.write("tree/sub/b.txt", "inside");
  d.write("outside/secret.txt", "outside");
  Dir root;
  ASSERT_FALSE(root.open(d.at("tree")));
  std::vector<std::string> seen;
  std::vector<std::string> read;
  Error walked;
  bool swapped = false;
  const bool reached = testsupport::callPausedAt(
      "walk-listed",
      [&] {
        walked = walkDir(root, [&](const Dir& dir, const std::string& rel, const DirEntry& en, bool&) -> Error {
          seen.push_back(rel);
          if (en.type != FileType::Regular) return {};
          std::string text;
          if (!readRegularFile(dir, en.name, text)) read.push_back(rel + "=" + text);
          return {};
        });
      },
      [&] {
        swapped = testsupport::swapForLink(d.at("tree/a.txt"), d.at("a.moved"), d.at("outside/secret.txt")) &&
                  testsupport::swapForLink(d.at("tree/sub"), d.at("sub.moved"), d.at("outside"));
      });
  ASSERT_TRUE(reached);
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  EXPECT_TRUE(walked);  // sub/ could not be gone into
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(read, std::vector<std::string>{});

  // The same swaps before the walk: the links are met as links, passed over, never followed.
  seen.clear();
  ASSERT_FALSE(walkDir(root, [&](const Dir&, const std::string& rel, const DirEntry& en, bool&) -> Error {
    seen.push_back(rel + (en.type == FileType::Symlink ? "@" : ""));
    return {};
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt@", "sub@"}));
}

// The walk keeps its own stack and goes kMaxWalkDepth levels below its root, no further: a chain
// that deep is walked whole and its files opened through the directories held for them; one
// level more ends the walk with an error that names the root, or goes to the failure handler,
// which lets the walk go on with the rest of the tree.
TEST(Dirs, TheWalkGoesDownToItsBoundAndRefusesDeeper) {
  if (testsupport::underWine()) GTEST_SKIP() << "wine cannot make a tree this deep in time";
  testsupport::TempDir d;
  // deeper/d holds a chain kMaxWalkDepth levels deep, deeper one more.
  const std::string deeper = testsupport::makeChain(d.mkdir("deeper"), kMaxWalkDepth + 1, "d", "leaf.txt", "leaf");
  const std::string deep = deeper.substr(2);
  d.write("deeper/z.txt", "z");
  std::size_t dirs = 0;
  std::vector<std::string> files, read;
  auto visit = [&](const Dir& at, const std::string& rel, const DirEntry& en, bool&) -> Error {
    if (en.isDir()) {
      dirs++;
      return {};
    }
    files.push_back(rel);
    std::string text;
    if (Error e = readRegularFile(at, en.name, text)) return e;
    read.push_back(at.pathOf(en.name) + "=" + text);
    return {};
  };
  Dir top;
  ASSERT_FALSE(top.open(d.at("deeper/d")));
  ASSERT_FALSE(walkDir(top, visit));
  EXPECT_EQ(dirs, kMaxWalkDepth);
  EXPECT_EQ(files, std::vector<std::string>{deep + "/leaf.txt"});
  EXPECT_EQ(read, std::vector<std::string>{d.at("deeper/" + deeper + "/leaf.txt") + "=leaf"});

  Dir over;
  ASSERT_FALSE(over.open(d.at("deeper")));
  dirs = 0;
  files.clear();
  const Error refused = walkDir(over, visit);
  EXPECT_EQ(refused.text(), d.at("deeper") + ": directory tree deeper than " + std::to_string(kMaxWalkDepth) + " levels");
  EXPECT_EQ(dirs, kMaxWalkDepth + 1);  // the one too deep is seen, never gone into
  EXPECT_EQ(files, std::vector<std::string>{});

  dirs = 0;
  std::vector<std::string> failed;
  ASSERT_FALSE(walkDir(over, visit, [&](const std::string& rel, const Error& e) -> Error {
    failed.push_back(rel + ": " + e.text());
    return {};
  }));
  EXPECT_EQ(failed, std::vector<std::string>{deeper + ": " + refused.text()});
  EXPECT_EQ(files, std::vector<std::string>{"z.txt"});
  // What the handler answers ends the walk.
  files.clear();
  EXPECT_EQ(walkDir(over, visit, [](const std::string&, const Error&) { return Error::make("stop"); }).text(), "stop");
  EXPECT_EQ(files, std::vector<std::string>{});
}

// A directory's path is built from the names gone down when it is asked for, the same as the
// path of the directory opened by it: below a root given with or without a separator at its
// end, and down a tree's directories opened from others it holds.
TEST(Dirs, PathsAreTheNamesGoneDown) {
  testsupport::TempDir d;
  d.write("a/b/c/f.txt", "f");
  for (const std::string& root : {d.path(), d.path() + separator()}) {
    SCOPED_TRACE(root);
    Dir top, a, c;
    ASSERT_FALSE(top.open(root));
    EXPECT_EQ(top.path(), root);
    EXPECT_EQ(top.pathOf("a"), d.at("a"));
    ASSERT_FALSE(top.openDir("a", a));
    EXPECT_EQ(a.path(), d.at("a"));
    ASSERT_FALSE(a.openDir(S("b/c"), c));
    EXPECT_EQ(c.path(), d.at("a/b/c"));
    EXPECT_EQ(c.pathOf("f.txt"), d.at("a/b/c/f.txt"));
    EXPECT_EQ(c.pathOf(S("x/y")), d.at("a/b/c/x/y"));
    Dir again;
    ASSERT_FALSE(c.openDir(".", again));
    c.close();
    a = Dir();
    EXPECT_EQ(again.path(), d.at("a/b/c"));  // its own, whatever became of those it came from
    FileReader in;
    EXPECT_EQ(in.open(again, "missing").text().find(d.at("a/b/c/missing")), 5u);
  }
  DirTree tree;
  ASSERT_FALSE(tree.open(d.path()));
  const Dir* held = nullptr;
  ASSERT_FALSE(tree.dir(S("a/b"), held));
  ASSERT_FALSE(tree.dir(S("a/b/c"), held));  // from a/b, held before it
  EXPECT_EQ(held->path(), d.at("a/b/c"));
  FileReader in;
  ASSERT_FALSE(tree.openFile(S("a/b/c/f.txt"), in));
  EXPECT_TRUE(tree.openFile(S("a/b/c/x/f.txt"), in).notExist());
}

// A held directory is the directory it was opened as: once its path is made to lead elsewhere
// (the folder moved away and a link to another one put in its place), every routine still
// works in the folder it holds, and the other folder is never touched.
TEST(Dirs, AHeldDirectoryOutlivesItsPath) {
  testsupport::TempDir d;
  d.write("sub/kept.txt", "inside");
  d.write("outside/kept.txt", "outside");
  Dir held;
  ASSERT_FALSE(held.open(d.at("sub")));
  EXPECT_EQ(held.path(), d.at("sub"));
  // Where links cannot be made the folder stays, and the routines are tried in it all the same.
  const bool swapped = testsupport::swapForLink(d.at("sub"), d.at("moved"), d.at("outside"));
  const std::string heldAt = d.at(swapped ? "moved" : "sub");

  FileReader in;
  ASSERT_FALSE(in.open(held, "kept.txt"));
  std::string hex;
  ASSERT_FALSE(sha256Reader(in, hex));
  EXPECT_EQ(hex, sha256Hex("inside"));
  FileInfo fi;
  ASSERT_FALSE(in.info(fi));
  EXPECT_TRUE(fi.isRegular());
  EXPECT_EQ(fi.size, 6);
  in.close();  // Windows removes a file only once no handle holds it open

  AtomicWriter w;
  ASSERT_FALSE(w.open(held, "new.txt", 0600));
  ASSERT_FALSE(w.write("written"));
  ASSERT_FALSE(w.commit());
  ASSERT_FALSE(held.rename("new.txt", held, "renamed.txt"));
  ASSERT_FALSE(held.chmod("renamed.txt", 0640));
  ASSERT_FALSE(held.makeDir("made"));
  ASSERT_FALSE(held.stat("made", fi));
  EXPECT_TRUE(fi.isDir());
  ASSERT_FALSE(held.remove("kept.txt"));
  std::vector<DirEntry> entries;
  ASSERT_FALSE(held.list(entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "made");
  EXPECT_TRUE(entries[0].isDir());
  EXPECT_EQ(entries[1].name, "renamed.txt");
  EXPECT_EQ(entries[1].type, FileType::Regular);

  EXPECT_EQ(testsupport::readAll(platform::join(heldAt, "renamed.txt")), "written");
  if (hasPermissionBits()) {
    ASSERT_FALSE(stat(platform::join(heldAt, "renamed.txt"), fi));
    EXPECT_EQ(fi.mode & 0777, 0640u);
  }
  ASSERT_FALSE(listDir(d.at("outside"), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(testsupport::readAll(d.at("outside/kept.txt")), "outside");
  if (!swapped) GTEST_SKIP() << "links cannot be made here: the folder was never swapped";
}

// Where a held directory lies from another is told by the two handles: below it with the names
// on the way as the directories keep them, the same, or elsewhere; a link on the way counts
// where it leads when the directory was opened, and a directory moved after its open is judged
// where it is now, never by the path it was opened by.
TEST(Dirs, APlaceIsToldByTheHandles) {
  testsupport::TempDir d;
  d.mkdir("root/a/b/c");
  d.mkdir("root/dist/Releases");
  d.mkdir("outside/x");
  Dir root;
  ASSERT_FALSE(root.open(d.at("root")));
  struct Case {
    std::string path;  // "/"-separated below d
    bool inside;
    std::string rel;
  };
  // Each folder and the top held for reading, or for search alone (openSearch, searchDir).
  for (const bool search : {false, true}) {
    Dir top;
    ASSERT_FALSE(search ? top.openSearch(d.at("root")) : top.open(d.at("root")));
    for (const Case& c : {Case{"root", true, ""}, Case{"root/a", true, "a"}, Case{"root/a/b/c", true, "a/b/c"},
                          Case{"root/dist/Releases", true, "dist/Releases"}, Case{"outside/x", false, ""},
                          Case{".", false, ""}}) {
      SCOPED_TRACE(c.path + (search ? ", for search" : ""));
      Dir held;
      ASSERT_FALSE(search ? held.openSearch(d.at(c.path)) : held.open(d.at(c.path)));
      bool inside = !c.inside;
      std::string rel = "unset";
      ASSERT_FALSE(held.placeIn(top, inside, rel));
      EXPECT_EQ(inside, c.inside);
      EXPECT_EQ(rel, c.rel);
      if (c.path == "root/a/b/c") {
        Dir below;
        ASSERT_FALSE(top.searchDir(platform::fromSlash("a/b"), below));
        ASSERT_FALSE(below.placeIn(top, inside, rel));
        EXPECT_EQ(rel, "a/b");
      }
    }
  }
  // Held, then moved out of the root: judged where it is now.
  Dir moving;
  ASSERT_FALSE(moving.open(d.at("root/a/b")));
  ASSERT_FALSE(renameNoReplace(d.at("root/a/b"), d.at("outside/b")));
  bool inside = true;
  std::string rel;
  ASSERT_FALSE(moving.placeIn(root, inside, rel));
  // (wine answers a handle's final path with the path it was opened by, whatever moved since.)
  if (separator() == '/') {
    EXPECT_FALSE(inside);
  }
  // Opened through a link inside the root that leads out of it: outside.
  if (makeSymlink(d.at("outside"), d.at("root/link"))) GTEST_SKIP() << "no symbolic links here";
  Dir through;
  ASSERT_FALSE(through.open(d.at("root/link/x")));
  ASSERT_FALSE(through.placeIn(root, inside, rel));
  EXPECT_FALSE(inside);
  // And a link that leads back in: inside, by the names of the folder it leads to.
  ASSERT_FALSE(makeSymlink(d.at("root/a"), d.at("outside/back")));
  Dir back;
  ASSERT_FALSE(back.open(d.at("outside/back")));
  ASSERT_FALSE(back.placeIn(root, inside, rel));
  EXPECT_TRUE(inside);
  EXPECT_EQ(rel, "a");
}

// At the name itself a link is never followed: readers refuse it, stat shows it as a link, the
// mode of what it names never changes, a write replaces it, a removal takes the link only; on
// the way down a link is no directory.
TEST(Dirs, ALinkAtTheNameIsNeverFollowed) {
  testsupport::TempDir d;
  const std::string victim = d.write("victim/file.txt", "victim");
  const std::string victimDir = d.at("victim");
  Dir top;
  ASSERT_FALSE(top.open(d.path()));
  if (makeSymlink(victim, d.at("to-file"))) GTEST_SKIP() << "links not available here";
  ASSERT_FALSE(makeSymlink(victimDir, d.at("to-dir")));
  ASSERT_FALSE(makeSymlink(d.at("nothing"), d.at("dangling")));
  if (hasPermissionBits()) {
    ASSERT_FALSE(chmod(victim, 0600));
  }
  for (const char* name : {"to-file", "to-dir", "dangling"}) {
    SCOPED_TRACE(name);
    FileReader in;
    EXPECT_TRUE(in.open(top, name));
    FileInfo fi;
    ASSERT_FALSE(top.stat(name, fi));
    EXPECT_EQ(fi.type, FileType::Symlink);
    EXPECT_TRUE(top.chmod(name, 0777));
    Dir below;
    const Error e = top.openDir(std::string(name) + "/x", below);
    ASSERT_TRUE(e);
    EXPECT_FALSE(below.isOpen());
    const Error refused = top.openDir(name, below);
    EXPECT_EQ(refused.text(),
              d.at(name) + " is a link; links are not followed (make it a folder, or mount the other disk there)");
    EXPECT_EQ(refused.kind(), Error::Kind::Link);
    EXPECT_TRUE(top.makeDirs(std::string(name) + "/x", below));
  }
  // A link to a file is read only when the caller asks for it, and only as the file it names.
  FileReader followed;
  ASSERT_FALSE(followed.open(top, "to-file", true));
  FileReader notFile;
  EXPECT_TRUE(notFile.open(top, "to-dir", true));

  AtomicWriter w;
  ASSERT_FALSE(w.open(top, "to-file"));
  ASSERT_FALSE(w.write("new"));
  ASSERT_FALSE(w.commit());
  ASSERT_FALSE(top.remove("to-dir"));
  ASSERT_FALSE(top.remove("dangling"));
  EXPECT_EQ(testsupport::readAll(victim), "victim");
  EXPECT_EQ(testsupport::readAll(d.at("to-file")), "new");
  EXPECT_TRUE(exists(victimDir));
  if (hasPermissionBits()) {
    FileInfo fi;
    ASSERT_FALSE(stat(victim, fi));
    EXPECT_EQ(fi.mode & 0777, 0600u);
  }
}

// A removal of what was seen at a name (a folder as its held handle tells it, a file as stat
// does) takes that very entry alone: a folder only while it is empty, and nothing that has
// taken the name since (another folder, a file, a link), which stays as it is.
TEST(Dirs, ARemovalOfWhatWasSeenTakesThatEntryAlone) {
  using Tree = testsupport::TempDir;
  // What happens between the look and the removal: nothing, a file put in the folder, or x
  // moved aside and another folder, a file or a link (a folder where there are none) put at x.
  enum class Then { Nothing, FilledIn, Folder, File, Link };
  struct Case {
    const char* what;
    bool folder;  // x is a folder (else a file) when it is seen
    Then then;
    bool goes;
  };
  const Case cases[] = {
      {"an empty folder", true, Then::Nothing, true},
      {"a file", false, Then::Nothing, true},
      {"a folder something was put in", true, Then::FilledIn, false},
      {"a folder moved aside, another made at its name", true, Then::Folder, false},
      {"a folder moved aside, a file at its name", true, Then::File, false},
      {"a folder moved aside, a link at its name", true, Then::Link, false},
      {"a file moved aside, an empty folder at its name", false, Then::Folder, false},
      {"a file moved aside, another at its name", false, Then::File, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree d;
    if (c.folder) d.mkdir("x");
    else d.write("x", "mine");
    Dir top, x;
    ASSERT_FALSE(top.open(d.path()));
    FileInfo seen, named;
    if (c.folder) {
      ASSERT_FALSE(top.openDir("x", x));
      ASSERT_FALSE(x.info(seen));
      ASSERT_FALSE(top.stat("x", named));
      EXPECT_TRUE(seen.sameEntry(named));
      x.close();  // Windows removes no folder held open
    } else {
      ASSERT_FALSE(top.stat("x", seen));
    }
    if (c.then == Then::FilledIn) d.write("x/f", "theirs");
    if (c.then == Then::Folder || c.then == Then::File || c.then == Then::Link) {
      ASSERT_FALSE(renameNoReplace(d.at("x"), d.at("aside")));
    }
    if (c.then == Then::File) d.write("x", "theirs");
    if (c.then == Then::Folder || (c.then == Then::Link && makeSymlink(d.mkdir("target"), d.at("x"))))
      d.mkdir("x");
    FileInfo before;
    (void)lstat(d.at("x"), before);
    const Error e = top.removeIfSame("x", seen);
    FileInfo after;
    if (c.goes) {
      EXPECT_FALSE(e) << e.text();
      EXPECT_TRUE(lstat(d.at("x"), after).notExist());
      continue;
    }
    ASSERT_FALSE(lstat(d.at("x"), after));
    EXPECT_TRUE(after.sameEntry(before));
    if (after.isRegular()) {
      EXPECT_EQ(testsupport::readAll(d.at("x")), "theirs");
    }
    if (!after.sameEntry(seen)) {
      EXPECT_TRUE(e.notExist()) << e.text();
    }
    EXPECT_EQ(exists(d.at("aside")), !before.sameEntry(seen));
  }
  // Nothing at the name: an error of kind NotExist.
  Tree d;
  Dir top;
  ASSERT_FALSE(top.open(d.path()));
  FileInfo none;
  none.type = FileType::Directory;
  EXPECT_TRUE(top.removeIfSame("x", none).notExist());
}

// Going down: each component a real directory, names local to the directory only.
TEST(Dirs, GoingDownStaysInside) {
  testsupport::TempDir d;
  d.write("a/b/c/f.txt", "f");
  d.write("a/file", "x");
  Dir top, below;
  ASSERT_FALSE(top.open(d.path()));
  ASSERT_FALSE(top.openDir(S("a/b/c"), below));
  EXPECT_EQ(below.path(), d.at("a/b/c"));
  ASSERT_FALSE(top.openDir("a/./b//c", below));
  FileReader in;
  ASSERT_FALSE(in.open(below, "f.txt"));
  ASSERT_FALSE(top.openDir(".", below));
  EXPECT_EQ(below.path(), d.path());
  for (const char* bad : {"a/../a", "..", "/a", "a/b/../../.."}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(top.openDir(bad, below));
    EXPECT_TRUE(top.makeDirs(bad, below));
  }
  EXPECT_TRUE(top.openDir("a/missing", below).notExist());
  EXPECT_TRUE(top.openDir("a/file/x", below));
  EXPECT_TRUE(top.openDir("a/file", below));
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), S("a/b"), std::string("a\0b", 3)}) {
    FileInfo fi;
    EXPECT_TRUE(top.stat(name, fi)) << name;
    EXPECT_TRUE(in.open(top, name)) << name;
    EXPECT_TRUE(top.remove(name)) << name;
  }
  ASSERT_FALSE(top.makeDirs(S("a/b/new/deeper"), below));
  ASSERT_FALSE(top.makeDirs("a/b/new/deeper", below));
  EXPECT_EQ(below.path(), d.at("a/b/new/deeper"));
  EXPECT_TRUE(top.makeDir("a").kind() == Error::Kind::Exist);
  // A directory held by a tree is opened once; a file in it read through it.
  DirTree tree;
  ASSERT_FALSE(tree.open(d.path()));
  for (int round = 0; round < 2; round++) {
    FileReader r;
    ASSERT_FALSE(tree.openFile(S("a/b/c/f.txt"), r));
    std::string hex;
    ASSERT_FALSE(sha256Reader(r, hex));
    EXPECT_EQ(hex, sha256Hex("f"));
  }
  FileReader r;
  EXPECT_TRUE(tree.openFile("a/b/c", r));
  EXPECT_TRUE(tree.openFile("a/../a/file", r));
  EXPECT_TRUE(tree.openFile("a/missing/f", r).notExist());
}

// A write in a held directory that fails leaves nothing behind in it: not the name, not a
// temporary file; one that must not replace refuses whatever has the name.
TEST(Dirs, AFailedWriteLeavesNothing) {
  testsupport::TempDir d;
  Dir top;
  ASSERT_FALSE(top.open(d.mkdir("w")));
  setBeforeRenameHookForTests([](const std::string&) { return Error::make("stopped"); });
  {
    AtomicWriter w;
    ASSERT_FALSE(w.open(top, "f.txt"));
    ASSERT_FALSE(w.write("data"));
    EXPECT_EQ(w.commit().text(), "stopped");
  }
  setBeforeRenameHookForTests(nullptr);
  {
    AtomicWriter w;
    ASSERT_FALSE(w.open(top, "g.txt"));
    ASSERT_FALSE(w.write("data"));
  }  // given up
  std::vector<DirEntry> entries;
  ASSERT_FALSE(top.list(entries));
  EXPECT_TRUE(entries.empty());

  d.write("w/taken", "first");
  ASSERT_FALSE(top.makeDir("dir"));
  for (const char* name : {"taken", "dir"}) {
    AtomicWriter w;
    ASSERT_FALSE(w.open(top, name));
    ASSERT_FALSE(w.write("second"));
    EXPECT_EQ(w.commitNew().kind(), Error::Kind::Exist) << name;
  }
  AtomicWriter w;
  ASSERT_FALSE(w.open(top, "dir"));
  ASSERT_FALSE(w.write("second"));
  EXPECT_TRUE(w.commit());
  EXPECT_EQ(testsupport::readAll(d.at("w/taken")), "first");
  ASSERT_FALSE(top.list(entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(top.renameNoReplace("taken", top, "dir").kind() == Error::Kind::Exist);
  ASSERT_FALSE(top.renameNoReplace("taken", top, "free"));
  EXPECT_TRUE(top.rename("free", top, "dir"));
  EXPECT_EQ(testsupport::readAll(d.at("w/free")), "first");
  AtomicWriter notName;
  EXPECT_TRUE(notName.open(top, S("dir/x")));
}

// A ':' in a name: on Windows it names a drive or a stream of a file ("a::$DATA" is a's own
// data, "a:b" a stream beside it), so every routine of a held directory refuses it and the
// file a stays as it was; elsewhere it is one more character of a file name.
TEST(Dirs, AColonIsAStreamOnWindowsAndANameElsewhere) {
  testsupport::TempDir d;
  const std::string a = d.write("w/a", "keep");
  Dir top;
  ASSERT_FALSE(top.open(d.at("w")));
  const bool windows = separator() == '\\';
  for (const char* name : {"a:b", "a::$DATA", "a:b:$DATA", "C:a"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isEntryName(name), !windows);
    const Error written = writeFileAtomic(top, name, "new");
    FileInfo fi;
    const Error statted = top.stat(name, fi);
    FileReader in;
    const Error opened = in.open(top, name);
    if (windows) {
      EXPECT_EQ(written.text(), sys::notName("open", top, name).text());
      EXPECT_EQ(statted.text(), sys::notName("lstat", top, name).text());
      EXPECT_EQ(opened.text(), sys::notName("open", top, name).text());
      EXPECT_EQ(top.statFollow(name, fi).text(), sys::notName("stat", top, name).text());
      EXPECT_EQ(top.remove(name).text(), sys::notName("remove", top, name).text());
      EXPECT_EQ(top.makeDir(name).text(), sys::notName("mkdir", top, name).text());
      EXPECT_EQ(top.rename("a", top, name).text(), sys::notName("rename", top, name).text());
      EXPECT_FALSE(sameFile(top, name, a));
    } else {
      ASSERT_FALSE(written) << written.text();
      ASSERT_FALSE(statted) << statted.text();
      EXPECT_TRUE(fi.isRegular());
      ASSERT_FALSE(opened) << opened.text();
      std::string text(8, '\0');
      std::size_t got = 0;
      ASSERT_FALSE(in.read(text.data(), text.size(), got));
      EXPECT_EQ(text.substr(0, got), "new");
      in.close();
      EXPECT_FALSE(top.remove(name));
    }
    EXPECT_EQ(testsupport::readAll(a), "keep");
    std::vector<DirEntry> entries;
    ASSERT_FALSE(top.list(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a");
  }
}

// Windows takes a device's name for the device wherever a file of that name is asked for: what
// is written there goes to the device (or becomes a file no path can reach). Every routine that
// makes an entry or gives one a name refuses such a name there, and nothing is made; elsewhere
// it is a file name like any other.
TEST(Dirs, ADeviceNameIsNoNameToMakeOnWindows) {
  for (const char* name : {"CON", "prn", "Aux", "nul", "NUL.txt", "nul .json", "COM1", "com9.log", "COM0", "LPT1",
                           "lpt5.x.y", "CONIN$", "conout$", "CONOUT$.txt", "COM\xc2\xb9", "lpt\xc2\xb3.txt"})
    EXPECT_TRUE(isDeviceName(name)) << name;
  for (const char* name : {"CONSOLE", "nul1", "COM10", "COM", "LPT", "xnul", "con-x.txt", "a.nul", ".nul", "CONOUT",
                           "COM\xc2\xb4", "auxiliary.json"})
    EXPECT_FALSE(isDeviceName(name)) << name;

  testsupport::TempDir d;
  const std::string w = d.mkdir("w");
  Dir top;
  ASSERT_FALSE(top.open(w));
  const bool windows = separator() == '\\';
  for (const std::string name : {"NUL", "con.json", "COM1", "conout$", "lpt\xc2\xb9.txt"}) {
    const std::string at = join(w, name);
    Dir below;
    const std::vector<std::pair<const char*, std::function<Error()>>> makers = {
        {"writeFileAtomic in a directory", [&] { return writeFileAtomic(top, name, "x"); }},
        {"writeFileAtomic", [&] { return writeFileAtomic(at, "x"); }},
        {"writeFileDurable", [&] { return writeFileDurable(at, "x"); }},
        {"createFileExclusive", [&] { return createFileExclusive(at, "x"); }},
        {"makeDir", [&] { return top.makeDir(name); }},
        {"makeDirs", [&] { return top.makeDirs(name + "/x", below); }},
        {"mkdirNew", [&] { return mkdirNew(at); }},
        {"mkdirAll", [&] { return mkdirAll(join(at, "x")); }},
        {"rename", [&] { return top.rename("a", top, name); }},
        {"renameNoReplace in a directory", [&] { return top.renameNoReplace("a", top, name); }},
        {"renameNoReplace", [&] { return renameNoReplace(join(w, "a"), at); }},
    };
    for (const auto& [what, make] : makers) {
      SCOPED_TRACE(name + " by " + what);
      if (!exists(join(w, "a"))) {
        ASSERT_FALSE(writeFileAtomic(top, "a", "keep"));
      }
      const Error e = make();
      if (windows) {
        EXPECT_NE(e.text().find(": a device name, not a file name"), std::string::npos) << e.text();
        std::vector<DirEntry> entries;
        ASSERT_FALSE(top.list(entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "a");
      } else {
        EXPECT_FALSE(e) << e.text();
        EXPECT_TRUE(exists(at));
        ASSERT_FALSE(removeAll(at));
      }
    }
  }
}

// The names every system keeps as written: a device, a trailing dot or blank, a character
// Windows refuses or reads as a separator, a drive or a stream make a name Windows would store
// as another file (or none), and the answer is the same everywhere.
TEST(Dirs, APortableNameIsOneFileOnEverySystem) {
  for (const char* name : {"a", "a.txt", ".hidden", "..x", "a b", "x.y.z", "caf\xc3\xa9", "COM10", "console.conf",
                           "a.tmp-1-2-3", "-", "a\x7f"})
    EXPECT_TRUE(isPortableName(name)) << name;
  for (const char* name : {"", ".", "..", "x.", "x. .", "x ", "x..", "CON", "aux.txt", "nul .json", "COM\xc2\xb9",
                           "CONIN$", "lpt0", "a:b", "a::$DATA", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\\b", "a/b",
                           "a\tb", "a\nb"})
    EXPECT_FALSE(isPortableName(name)) << name;
}

// A file opened by a name counts as reached under that name only where each directory on the way
// keeps exactly that spelling: on Windows another letter case, a trailing dot or blank reach the
// same file, and only the kept spelling counts; elsewhere the other spellings reach nothing.
TEST(Dirs, AFileIsReachedOnlyAsItIsSpelled) {
  testsupport::TempDir d;
  d.write("w/Sub/xFile", "x");
  DirTree tree;
  ASSERT_FALSE(tree.open(d.at("w")));
  for (const std::string rel : {"Sub/xFile", "sub/xFile", "Sub/XFILE", "SUB/xfile", "Sub/xFile.", "Sub./xFile",
                                "Sub/xFile. .", "Sub/xFile "}) {
    SCOPED_TRACE(rel);
    FileReader in;
    const bool opened = !tree.openFile(fromSlash(rel), in);
    bool kept = false;
    ASSERT_FALSE(tree.keepsPath(fromSlash(rel), kept));
    EXPECT_EQ(opened && kept, rel == "Sub/xFile");
    if (separator() == '/') {
      EXPECT_EQ(opened, rel == "Sub/xFile");
    }
  }
}

// Windows drops the dots and blanks at the end of a name in a path: "O." and "O. ." would make
// or open "O" while the run reports another name. There such a path is refused before anything
// is made; elsewhere it is a name like any other.
TEST(Dirs, ATrailingDotOrBlankInAPathIsRefusedOnWindows) {
  const bool windows = separator() == '\\';
  auto names = [](const std::string& dir) {
    std::vector<DirEntry> entries;
    EXPECT_FALSE(listDir(dir, entries));
    std::vector<std::string> out;
    for (const DirEntry& en : entries) out.push_back(en.name);
    return out;
  };
  for (const std::string name : {"O. .", "O.", "O ", "x./O"}) {
    SCOPED_TRACE(name);
    testsupport::TempDir d;
    d.mkdir("O");
    d.mkdir("x");
    const std::string at = d.at(name);
    Dir held;
    const std::vector<std::pair<const char*, std::function<Error()>>> steps = {
        {"mkdirAll", [&] { return mkdirAll(join(at, "new")); }},
        {"mkdirNew", [&] { return mkdirNew(join(at, "new")); }},
        {"open", [&] { return held.open(at); }},
    };
    for (const auto& [what, step] : steps) {
      SCOPED_TRACE(what);
      const Error e = step();
      if (windows) {
        EXPECT_NE(e.text().find(": a name ending in a dot or a blank, which Windows keeps as another name"),
                  std::string::npos)
            << e.text();
        EXPECT_EQ(names(d.path()), (std::vector<std::string>{"O", "x"}));
        EXPECT_EQ(names(d.at("O")), std::vector<std::string>{});
      } else if (std::string(what) != "mkdirNew") {
        EXPECT_FALSE(e) << e.text();
      }
    }
  }
  EXPECT_FALSE(sys::refuseUnkeptNames("open", join(".", "..")));
}

// A path past the classic Windows limit of 260 characters, absolute or relative to a long working
// directory, reads, writes, lists, resolves and removes as a short one, and the spelling of each
// of its names is asked of the directory above it (not of the whole path).
TEST(Dirs, PathsPastTheClassicLimitWorkAsShortOnes) {
  testsupport::TempDir d;
  // A working directory short enough for Windows to take, and a relative path below it that is
  // short itself yet past the limit once joined to it.
  const std::string cwd = join(d.path(), S("a/") + std::string(100, 'b'));
  const std::string rest = std::string(100, 'c') + separator() + std::string(80, 'e');
  const std::string deep = join(cwd, rest);
  ASSERT_GT(deep.size(), 260u);
  ASSERT_FALSE(mkdirAll(deep));
  ASSERT_FALSE(writeFileAtomic(join(deep, "f.txt"), "deep\n"));
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  for (const std::string& path : {join(deep, "f.txt"), join(rest, "f.txt")}) {
    SCOPED_TRACE(path.size());
    FileInfo fi;
    ASSERT_FALSE(stat(path, fi));
    EXPECT_TRUE(fi.isRegular());
    std::string text;
    ASSERT_FALSE(readFile(path, text));
    EXPECT_EQ(text, "deep\n");
    std::string real;
    ASSERT_FALSE(realPath(path, real));
    EXPECT_TRUE(sameFile(real, join(deep, "f.txt"))) << real;
    EXPECT_EQ(baseName(real), "f.txt");
  }
  EXPECT_FALSE(mkdirAll(join(rest, "made")));
  EXPECT_TRUE(exists(join(deep, "made")));
  std::filesystem::current_path(back);
  {
    DirTree tree;
    ASSERT_FALSE(tree.open(d.at("a")));
    for (const std::string name : {"f.txt", "F.TXT"}) {
      const std::string below = join({std::string(100, 'b'), rest, name});
      FileReader in;
      const bool opened = !tree.openFile(below, in);
      bool kept = false;
      ASSERT_FALSE(tree.keepsPath(below, kept));
      EXPECT_EQ(opened && kept, name == std::string("f.txt")) << name;
    }
  }
  EXPECT_FALSE(removeAll(d.at("a")));
  EXPECT_FALSE(exists(d.at("a")));
}

// A ".." after a name that is no folder: the POSIX systems find nothing there, and Windows, which
// would take the ".." away with the name before it, answers the same. Nothing is made; a ".."
// after a real folder steps back from it as anywhere.
TEST(Dirs, AStepBackFromANameThatIsNoFolderNamesNothing) {
  for (const char* x : {"missing", "file", "folder"}) {
    SCOPED_TRACE(x);
    testsupport::TempDir d;
    if (std::string(x) == "file") d.write("x", "a file\n");
    if (std::string(x) == "folder") d.mkdir("x");
    d.mkdir("O");
    const std::string o = d.path() + separator() + "x" + separator() + ".." + separator() + "O";
    const std::string o2 = d.path() + separator() + "x" + separator() + ".." + separator() + "O2";
    Dir held;
    FileInfo fi;
    const std::vector<std::pair<const char*, Error>> answers = {
        {"stat", stat(o, fi)},
        {"open", held.open(o)},
        {"mkdirAll", mkdirAll(o2)},
        {"mkdirNew", mkdirNew(o2 + separator() + "sub")},
    };
    for (const auto& [what, e] : answers) {
      SCOPED_TRACE(what);
      if (std::string(x) == "folder") {
        EXPECT_FALSE(e) << e.text();
        continue;
      }
      const std::string reason = std::string(x) == "missing" ? ": no such file or directory" : ": not a directory";
      EXPECT_EQ(e.text().substr(e.text().find(": ")), reason) << e.text();
    }
    EXPECT_EQ(exists(d.at("O2")), std::string(x) == "folder");
  }
}

// A step back after a link is one step up from where the link leads, as the system reads the
// path: makeDirAll makes only the names after it there, never where the cleaned text would lead.
TEST(Dirs, AStepBackAfterALinkIsOneStepUpFromWhereItLeads) {
  testsupport::TempDir d;
  d.mkdir("sub/deeper");
  if (makeSymlink(fromSlash("sub/deeper"), d.at("x"))) GTEST_SKIP() << "links not available here";
  const std::string sep(1, separator());
  for (const char* tail : {"O2", "O3/in"}) {
    SCOPED_TRACE(tail);
    Dir held;
    std::vector<MadeDir> made;
    ASSERT_FALSE(makeDirAll(d.at("x") + sep + ".." + sep + fromSlash(tail), held, made));
    FileInfo there, got;
    ASSERT_FALSE(stat(d.at("sub/" + std::string(tail)), there));
    ASSERT_FALSE(held.info(got));
    EXPECT_TRUE(got.sameEntry(there));
    EXPECT_FALSE(exists(d.at(tail))) << "made where the cleaned text leads";
    EXPECT_EQ(made.size(), std::string(tail) == "O2" ? 1u : 2u);
  }
}

// The folder above a folder held is its real parent, told by the handle: for one opened through a
// link, the folder above where the link leads (never the one above the link's name), and for a
// folder moved since its open, the one it lies in now; the system's root is its own parent.
TEST(Dirs, TheParentOfAFolderHeldIsItsRealOne) {
  testsupport::TempDir d;
  d.mkdir("P/R");
  d.mkdir("W");
  const auto same = [](const Dir& a, const std::string& b) {
    FileInfo got, want;
    return !a.info(got) && !stat(b, want) && got.sameEntry(want);
  };
  Dir r, up;
  ASSERT_FALSE(r.open(d.at("P/R")));
  ASSERT_FALSE(r.openParent(up));
  EXPECT_TRUE(same(up, d.at("P")));
  EXPECT_EQ(up.path(), d.at("P/R") + separator() + "..");
  Dir top, above;
  ASSERT_FALSE(top.openSearch(std::string(1, separator() == '/' ? '/' : '\\')));
  ASSERT_FALSE(top.openParent(above));
  EXPECT_TRUE(same(above, top.path()));
  if (makeSymlink(fromSlash("../P/R"), d.at("W/L"))) GTEST_SKIP() << "links not available here";
  Dir viaLink;
  ASSERT_FALSE(viaLink.open(d.at("W/L")));
  ASSERT_FALSE(viaLink.openParent(up));
  EXPECT_TRUE(same(up, d.at("P")));
  EXPECT_FALSE(same(up, d.at("W")));
  if (separator() == '/') {
    // (Windows moves no folder held open.)
    d.mkdir("Q");
    ASSERT_FALSE(renameNoReplace(d.at("P/R"), d.at("Q/R")));
    ASSERT_FALSE(r.openParent(up));
    EXPECT_TRUE(same(up, d.at("Q")));
  }
}

// A link's text is read through the folder held, whatever its path leads to since; an entry that
// is no link has none.
TEST(Dirs, ALinksTextIsReadThroughTheFolderHeld) {
  testsupport::TempDir d;
  d.mkdir("top/sub");
  d.write("top/file", "x");
  const std::string absolute = d.at("elsewhere");
  if (makeSymlink(fromSlash("sub/deeper"), d.at("top/rel"))) GTEST_SKIP() << "links not available here";
  ASSERT_FALSE(makeSymlink(absolute, d.at("top/abs")));
  Dir top;
  ASSERT_FALSE(top.openSearch(d.at("top")));
  if (separator() == '/') {
    // (Windows moves no folder held open.)
    ASSERT_FALSE(renameNoReplace(d.at("top"), d.at("top.moved")));
    ASSERT_FALSE(mkdirAll(d.at("top")));
  }
  std::string text;
  ASSERT_FALSE(top.readLink("rel", text));
  EXPECT_EQ(text, fromSlash("sub/deeper"));
  ASSERT_FALSE(top.readLink("abs", text));
  EXPECT_EQ(text, absolute);
  for (const char* notLink : {"sub", "file", "missing"}) {
    SCOPED_TRACE(notLink);
    EXPECT_TRUE(top.readLink(notLink, text));
    EXPECT_EQ(text, "");
  }
}

#ifndef _WIN32
// A FIFO at the name is refused without the open blocking.
TEST(Dirs, AFifoIsNoRegularFile) {
  testsupport::TempDir d;
  ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
  Dir top;
  ASSERT_FALSE(top.open(d.path()));
  FileReader in;
  EXPECT_EQ(in.open(top, "fifo").text(), "read " + d.at("fifo") + ": not a regular file");
  EXPECT_TRUE(in.open(top, "fifo", true));
}
#endif

TEST(Compression, InflateGivesBackWhatDeflateTookInAnyPieceSize) {
  std::string data;
  for (int i = 0; i < 20000; i++) data += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string packed;
  RawDeflater d;
  ASSERT_FALSE(d.compress(data, true, [&](std::string_view c) -> Error {
    packed.append(c);
    return {};
  }));
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
    SCOPED_TRACE(piece);
    RawInflater inf;
    std::string_view in = packed;
    const std::string trailer = "after the stream";
    std::string withTrailer = packed + trailer;
    in = withTrailer;
    std::string out;
    std::vector<char> buf(piece);
    bool ended = false;
    while (!ended) {
      std::size_t produced = 0;
      ASSERT_FALSE(inf.inflate(in, buf.data(), buf.size(), produced, ended));
      out.append(buf.data(), produced);
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(in, trailer);  // the bytes after the stream stay with the caller
  }
  RawInflater inf;
  std::string bad = "\xff\xff\xff\xff garbage";
  std::string_view in = bad;
  char buf[64];
  std::size_t produced = 0;
  bool ended = false;
  EXPECT_TRUE(inf.inflate(in, buf, sizeof buf, produced, ended));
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

// Read files handed to a batch are all let go by its flush, and nothing else is: readers left
// open between them (their descriptors in the runs the batch closes at once) still read.
TEST(Files, ACloseBatchLetsGoOnlyWhatItWasHanded) {
  testsupport::TempDir d;
  for (int i = 0; i < 150; i++) d.write("f" + std::to_string(i), "file " + std::to_string(i));
  Dir dir;
  ASSERT_FALSE(dir.open(d.path()));
  // The process's open descriptors, where the system lists them (-1: not here).
  auto openFiles = [] {
#ifdef _WIN32
    return -1;
#else
    std::vector<DirEntry> fds;
    return listDir("/proc/self/fd", fds) ? -1 : static_cast<int>(fds.size());
#endif
  };
  const int before = openFiles();
  std::vector<std::unique_ptr<FileReader>> kept;
  {
    CloseBatch batch;
    for (int i = 0; i < 150; i++) {
      auto r = std::make_unique<FileReader>();
      ASSERT_FALSE(r->open(dir, "f" + std::to_string(i)));
      if (i % 9 == 4) {
        kept.push_back(std::move(r));
      } else {
        r->closeInto(batch);
      }
    }
    batch.flush();
    batch.flush();
  }
  if (before >= 0) {
    EXPECT_EQ(openFiles(), before + static_cast<int>(kept.size()));
  }
  for (std::size_t k = 0; k < kept.size(); k++) {
    char buf[32];
    std::size_t got = 0;
    ASSERT_FALSE(kept[k]->read(buf, sizeof buf, got));
    EXPECT_EQ(std::string(buf, got), "file " + std::to_string(9 * k + 4));
  }
}

// Gives a file its size without writing its bytes: sparse where the file system allows.
bool resizeFile(const std::string& path, std::uintmax_t size) {
  std::error_code ec;
  std::filesystem::resize_file(std::filesystem::path(path), size, ec);
  return !ec;
}

TEST(Files, BoundedReadRefusesLargerFiles) {
  testsupport::TempDir d;
  struct C {
    const char* what;
    std::string content;
    std::int64_t limit;
    bool ok;
  } cases[] = {
      {"under the limit", "0123456789", 11, true},
      {"at the limit", "0123456789", 10, true},
      {"one byte over", "0123456789", 9, false},
      {"empty, no room", "", 0, true},
      {"one byte, no room", "x", 0, false},
      {"over a read block", std::string(200000, 'z'), 150000, false},
      {"a few read blocks", std::string(200000, 'z'), 200000, true},
      // Large enough to be given its memory in large pages.
      {"a large file", [] {
         std::string t(std::size_t{6} << 20, '\0');
         for (std::size_t i = 0; i < t.size(); i++) t[i] = static_cast<char>((i * 7 + i / 4096) % 251);
         return t;
       }(), std::int64_t{64} << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = d.write("f", c.content);
    std::string s = "stale";
    Error e = readRegularFile(path, s, c.limit);
    EXPECT_EQ(!e, c.ok) << e.text();
    if (c.ok) {
      EXPECT_EQ(s, c.content);
    } else {
      EXPECT_EQ(e.text(), "read " + path + ": file larger than " + std::to_string(c.limit) + " bytes");
      EXPECT_EQ(s, "");
    }
  }
  // The other refusals come first and read as before.
  std::string s;
  Error missing = readRegularFile(d.at("missing"), s, 10);
  EXPECT_TRUE(missing.notExist());
  EXPECT_EQ(missing.text(), "open " + d.at("missing") + ": no such file or directory");
  EXPECT_TRUE(readRegularFile(d.mkdir("dir"), s, 10));

  // A two-gigabyte file is answered from its size, before any of it is read.
  const std::string huge = d.write("huge", "");
  if (!resizeFile(huge, std::uintmax_t{2} << 30)) GTEST_SKIP() << "cannot size a file here";
  Error e = readRegularFile(huge, s, std::int64_t{64} << 20);
  EXPECT_EQ(e.text(), "read " + huge + ": file larger than 67108864 bytes");
}

TEST(Files, WalkOrder) {
  testsupport::TempDir d;
  d.write("a/x", "");
  d.write("a.txt", "");
  d.write("b.txt", "");
  std::vector<std::string> seen;
  ASSERT_FALSE(walk(d.path(), [&](const std::string& p, const DirEntry&) {
    std::string rel;
    if (Error e = relPath(d.path(), p, rel)) return e;
    seen.push_back(toSlash(rel));
    return Error{};
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/x", "a.txt", "b.txt"}));
}

TEST(Files, ErrorsNameTheOperationAndThePath) {
  testsupport::TempDir d;
  std::string file = d.write("f.txt", "x");
  std::string dir = d.mkdir("sub");
  std::string s;
  std::vector<DirEntry> entries;
  Error e = readFile(dir, s);
  EXPECT_EQ(e.text(), "read " + dir + ": is a directory");
  e = readRegularFile(dir, s);
  EXPECT_TRUE(e);
  e = listDir(file, entries);
  EXPECT_EQ(e.text(), "open " + file + ": not a directory");
  e = listDir(d.at("missing"), entries);
  EXPECT_TRUE(e.notExist()) << e.text();
  e = mkdirAll(d.at("f.txt/deeper"));
  EXPECT_EQ(e.text(), "mkdir " + file + ": not a directory");
  e = removeFile(d.at("missing"));
  EXPECT_TRUE(e.notExist()) << e.text();
  FileInfo fi;
  e = lstat(d.at("missing"), fi);
  EXPECT_TRUE(e.notExist()) << e.text();
  EXPECT_FALSE(exists(d.at("missing")));
  EXPECT_TRUE(exists(file));
}

TEST(Files, NamesAreUtf8AndSortedByBytes) {
  testsupport::TempDir d;
  const std::string accented = "donn\xc3\xa9" "es \xe6\x97\xa5\xe6\x9c\xac.txt";  // "données 日本.txt"
  d.write(accented, "content \xe2\x9c\x93");
  d.write("b.txt", "");
  d.write("Z.txt", "");
  d.write("\xc3\xa9t\xc3\xa9/inner.txt", "");
  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(d.path(), entries));
  std::vector<std::string> names;
  for (const auto& en : entries) names.push_back(en.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z.txt", "b.txt", accented, "\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(testsupport::readAll(d.at(accented)), "content \xe2\x9c\x93");
  std::string hex;
  ASSERT_FALSE(sha256File(d.at(accented), hex));
  EXPECT_EQ(hex, sha256Hex("content \xe2\x9c\x93"));
  FileInfo fi;
  ASSERT_FALSE(stat(d.at("\xc3\xa9t\xc3\xa9/inner.txt"), fi));
  EXPECT_TRUE(fi.isRegular());
  ASSERT_FALSE(removeAll(d.at("\xc3\xa9t\xc3\xa9")));
  EXPECT_FALSE(exists(d.at("\xc3\xa9t\xc3\xa9")));
}

// Evidence trees nest deeply; a path past Windows' classic 260-character limit still works.
TEST(Files, LongPaths) {
  testsupport::TempDir d;
  std::string rel;
  for (int i = 0; i < 12; i++) rel += "deploy-logs-nested-directory-" + std::to_string(i) + "/";
  std::string dir = d.at(rel);
  ASSERT_GT(dir.size(), 300u);
  ASSERT_FALSE(mkdirAll(dir));
  std::string file = join(dir, "report.json");
  ASSERT_FALSE(writeFileAtomic(file, "{}"));
  EXPECT_EQ(testsupport::readAll(file), "{}");
  FileInfo fi;
  ASSERT_FALSE(stat(file, fi));
  EXPECT_EQ(fi.size, 2);
  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(dir, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "report.json");
  int seen = 0;
  ASSERT_FALSE(walk(d.path(), [&](const std::string&, const DirEntry&) {
    seen++;
    return Error{};
  }));
  EXPECT_EQ(seen, 13);
  ASSERT_FALSE(removeAll(d.at("deploy-logs-nested-directory-0")));
  EXPECT_FALSE(exists(d.at("deploy-logs-nested-directory-0")));
}

// A tree is removed whatever its depth, also one far deeper than any path the system takes
// whole, with the files, links and directories at every level; a link is removed, never
// followed, and nothing is left beside the tree.
TEST(Files, RemoveAllTakesATreeOfAnyDepth) {
  if (testsupport::underWine()) GTEST_SKIP() << "wine cannot make a tree this deep in time";
  testsupport::TempDir d;
  (void)testsupport::makeChain(d.mkdir("tree"), 2100, "dd", "leaf.txt", "leaf");
  d.write("tree/a/b/c.txt", "c");
  d.write("tree/a/e.txt", "e");
  d.write("kept/k.txt", "k");
  (void)makeSymlink(d.at("kept"), d.at("tree/a/b/link"));
  ASSERT_FALSE(removeAll(d.at("tree")));
  EXPECT_FALSE(exists(d.at("tree")));
  std::vector<DirEntry> left;
  ASSERT_FALSE(listDir(d.path(), left));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "kept");
  EXPECT_EQ(testsupport::readAll(d.at("kept/k.txt")), "k");
  EXPECT_FALSE(removeAll(d.at("tree")));  // nothing there: nothing to do

  // The same for a name in a held directory.
  (void)testsupport::makeChain(d.mkdir("again"), 2100, "dd", "leaf.txt", "leaf");
  Dir top;
  ASSERT_FALSE(top.open(d.path()));
  ASSERT_FALSE(removeAll(top, "again"));
  ASSERT_FALSE(removeAll(top, "again"));
  EXPECT_FALSE(exists(d.at("again")));
  d.write("file.txt", "");
  ASSERT_FALSE(removeAll(top, "file.txt"));
  ASSERT_FALSE(listDir(d.path(), left));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "kept");
}

TEST(Files, ReadOnlyFileIsStillReplacedAndRemoved) {
  testsupport::TempDir d;
  std::string p = d.write("sub/frozen.json", "old");
  ASSERT_FALSE(platform::chmod(p, 0444));
  FileInfo fi;
  ASSERT_FALSE(stat(p, fi));
  EXPECT_EQ(fi.mode & 0222, 0u);
  ASSERT_FALSE(writeFileAtomic(p, "new"));
  EXPECT_EQ(testsupport::readAll(p), "new");
  ASSERT_FALSE(platform::chmod(p, 0444));
  ASSERT_FALSE(removeAll(d.at("sub")));
  EXPECT_FALSE(exists(d.at("sub")));
  EXPECT_TRUE(platform::chmod(d.at("missing"), 0644).notExist());
}

// Unix modes: the evidence files are 0644 and their directories 0755 unless told otherwise.
TEST(Files, PermissionModes) {
  if (!hasPermissionBits()) GTEST_SKIP() << "this platform has no Unix permission bits";
  testsupport::TempDir d;
  FileInfo fi;
  std::string p = d.at("default.txt");
  ASSERT_FALSE(writeFileAtomic(p, "x"));
  ASSERT_FALSE(stat(p, fi));
  EXPECT_EQ(fi.mode & 0777, 0644u);
  ASSERT_FALSE(writeFileAtomic(p, "x", 0600));
  ASSERT_FALSE(stat(p, fi));
  EXPECT_EQ(fi.mode & 0777, 0600u);
  ASSERT_FALSE(platform::chmod(p, 0755));
  ASSERT_FALSE(stat(p, fi));
  EXPECT_EQ(fi.mode & 0777, 0755u);
  std::string dir = d.at("a/b");
  ASSERT_FALSE(mkdirAll(dir));
  ASSERT_FALSE(stat(dir, fi));
  EXPECT_EQ(fi.mode & 0777, 0755u);
  ASSERT_FALSE(mkdirAll(d.at("private"), 0700));
  ASSERT_FALSE(stat(d.at("private"), fi));
  EXPECT_EQ(fi.mode & 0777, 0700u);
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
  // Equal only for the same bytes and the same length; a prefix is not equal.
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("abc", "ab"));
  EXPECT_FALSE(constantTimeEqual("", std::string(1, '\0')));
  std::string secret = "a key of some length that lives on the heap, not in the small buffer";
  const char* buffer = secret.data();
  const std::size_t size = secret.size();
  wipeSecret(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), buffer);  // the same buffer, now zeroed
  EXPECT_EQ(std::string(buffer, size), std::string(size, '\0'));
}

TEST(Files, ModTimes) {
  testsupport::TempDir d;
  std::string p = d.write("f", "x");
  testsupport::setMtime(p, 1700000000);
  FileInfo fi;
  ASSERT_FALSE(stat(p, fi));
  EXPECT_EQ(fi.mtimeNanos, 1700000000LL * 1000000000LL);
}

// The file system's clock is read from the file system, never from the program's clock (moved
// an hour ahead here): the change time a file made in the folder gets between two others, on
// that folder's device, with nothing left in the folder.
TEST(Files, FileSystemNowIsTheFileSystemsClock) {
  testsupport::TempDir d;
  d.write("before", "x");
  Dir dir;
  ASSERT_FALSE(dir.open(d.path()));
  constexpr std::int64_t kHour = 3600LL * 1000000000LL;
  setClockAheadForTests(kHour);
  FileInfo now;
  const Error e = fileSystemNow(dir, now);
  const std::int64_t program = nowUnixNanos();
  setClockAheadForTests(0);
  ASSERT_FALSE(e) << e.text();
  d.write("after", "y");
  FileInfo before, after;
  ASSERT_FALSE(dir.stat("before", before));
  ASSERT_FALSE(dir.stat("after", after));
  EXPECT_LE(before.ctimeNanos, now.ctimeNanos);
  EXPECT_LE(now.ctimeNanos, after.ctimeNanos);
  EXPECT_LT(now.ctimeNanos, program - kHour / 2);
  EXPECT_EQ(now.device, before.device);
  std::vector<DirEntry> left;
  ASSERT_FALSE(dir.list(left));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].name, "after");
  EXPECT_EQ(left[1].name, "before");
}


// ---- failing the n-th change on disk (test builds) ----

// What a call did with the n-th change made to fail: its answer, and what reached standard error.
struct Failed {
  Error e;
  std::string err;
};

Failed failingAt(std::uint64_t n, const std::function<Error()>& call) {
  ::testing::internal::CaptureStderr();
  setFailAtForTests(n);
  Failed f;
  f.e = call();
  setFailAtForTests(0);
  f.err = ::testing::internal::GetCapturedStderr();
  return f;
}

std::string injectedLine(std::uint64_t n, const std::string& op, const std::string& name) {
  return "injected failure at change " + std::to_string(n) + " (" + op + " " + name + ")\n";
}

void expectInjected(const Error& e, const std::string& op, const std::string& name) {
  EXPECT_EQ(e.text(), op + " " + name + ": injected failure");
  EXPECT_EQ(e.kind(), Error::Kind::Other);
}

// A list fails each change it names, an open range every change from its first on (a fault that
// persists); anything that is not such a list fails nothing.
TEST(FaultHook, ListsAndOpenRanges) {
  struct Case {
    const char* failAt;
    const char* failed;  // of the changes 1 to 6, "x" where the change failed
  } cases[] = {
      {"2", ".x...."}, {"2,5", ".x..x."}, {"4-", "...xxx"}, {"1,3-", "x.xxxx"}, {"5,2-", ".xxxxx"},
      {"", "......"},  {"x", "......"},   {"2,,3", "......"}, {"-", "......"},  {"0", "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    ::testing::internal::CaptureStderr();
    setFailAtForTests(std::string_view(c.failAt));
    std::string failed;
    for (int i = 0; i < 6; i++) failed += sys::change("write", "f") ? "x" : ".";
    setFailAtForTests(0);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, c.failed);
  }
}

// The room budget of a small file system: writes take their bytes and new entries a name, in the
// folder named (and below it) only; what a removal or a replacing rename lets go comes back; a
// change that does not fit fails as on a full disk, and nothing of it is made.
TEST(RoomBudget, FailsAsAFullFileSystemAndGivesBackWhatGoes) {
  using testsupport::TempDir;
  TempDir t;
  const std::string small = t.mkdir("small");
  const Dir dir = testsupport::heldDir(small);
  setRoomBudgetForTests("1000," + std::to_string(3) + "," + small);
  EXPECT_FALSE(writeFileAtomic(dir, "a", std::string(600, 'a')));
  // 400 bytes left: a file of 500 does not fit, and leaves nothing behind.
  const Error full = writeFileAtomic(dir, "b", std::string(500, 'b'));
  EXPECT_EQ(full.text(), "write " + platform::join(small, "b") + ": no space left on device");
  EXPECT_TRUE(full.noRoom());
  std::vector<DirEntry> entries;
  ASSERT_FALSE(dir.list(entries));
  EXPECT_EQ(entries.size(), 1u);
  // Outside the folder, nothing counts.
  EXPECT_FALSE(writeFileAtomic(testsupport::heldDir(t.path()), "outside", std::string(5000, 'o')));
  // Replacing a's 600 bytes with 300 gives them back: 700 left.
  EXPECT_FALSE(writeFileAtomic(dir, "a", std::string(300, 'a')));
  EXPECT_FALSE(writeFileAtomic(dir, "b", std::string(700, 'b')));
  EXPECT_TRUE(writeFileAtomic(dir, "c", "c"));
  // Two names are taken, one is left: a folder takes it, and the next name does not fit.
  EXPECT_FALSE(dir.makeDir("d"));
  EXPECT_EQ(writeFileAtomic(dir, "e", "").text(), "create " + platform::join(small, "e") + ": no space left on device");
  // A removal gives back its name and its bytes.
  EXPECT_FALSE(dir.remove("b"));
  EXPECT_FALSE(writeFileAtomic(dir, "e", std::string(700, 'e')));
  setRoomBudgetForTests("");
  EXPECT_FALSE(writeFileAtomic(dir, "f", std::string(5000, 'f')));
  // A budget for every change, and forms that keep none.
  setRoomBudgetForTests("10,100");
  EXPECT_TRUE(writeFileAtomic(testsupport::heldDir(t.path()), "g", std::string(11, 'g')));
  for (const char* none : {"", "10", "x,1", "10,,", ",5"}) {
    SCOPED_TRACE(none);
    setRoomBudgetForTests(none);
    EXPECT_FALSE(writeFileAtomic(testsupport::heldDir(t.path()), "h", std::string(11, 'h')));
  }
}

// Room set aside: a file of the bytes asked for and empty files for the other names, each at a
// temporary name for the base; a file system without the room fails as a write there does, and
// every name made is told, for the caller to remove.
TEST(ReserveRoom, MakesTheBytesAndNamesOrSaysWhatItMade) {
  using testsupport::TempDir;
  TempDir t;
  const Dir dir = testsupport::heldDir(t.path());
  std::vector<std::string> made;
  ASSERT_FALSE(reserveRoom(dir, "room", 70000, 3, made));
  ASSERT_EQ(made.size(), 3u);
  std::int64_t total = 0;
  for (const std::string& name : made) {
    EXPECT_TRUE(isTempName(name)) << name;
    EXPECT_EQ(name.rfind(".room.tmp-", 0), 0u) << name;
    FileInfo fi;
    ASSERT_FALSE(dir.stat(name, fi));
    total += fi.size;
  }
  EXPECT_EQ(total, 70000);
  for (const std::string& name : made) EXPECT_FALSE(dir.remove(name));

  const std::string small = t.mkdir("small");
  for (const auto& [budget, bytes, names, count] :
       {std::tuple<const char*, std::uint64_t, std::uint64_t, std::size_t>{"100,10", 101, 2, 1},
        {"100,2", 100, 3, 2},
        {"100,0", 0, 1, 0}}) {
    SCOPED_TRACE(budget);
    made.clear();
    setRoomBudgetForTests(std::string(budget) + "," + small);
    const Error e = reserveRoom(testsupport::heldDir(small), "room", bytes, names, made);
    setRoomBudgetForTests("");
    EXPECT_NE(e.text().find("no space left on device"), std::string::npos) << e.text();
    EXPECT_EQ(made.size(), count);
    for (const std::string& name : made) EXPECT_FALSE(testsupport::heldDir(small).remove(name));
  }
}

// A failure for room is told by its kind, whatever the system calls it: no space left, or a quota
// reached; the other failures are not.
TEST(SystemError, AFailureForRoomIsOfItsOwnKind) {
  EXPECT_TRUE(systemError("write", "x", ENOSPC).noRoom());
#ifdef EDQUOT
  EXPECT_TRUE(systemError("write", "x", EDQUOT).noRoom());
#endif
  for (int other : {ENOENT, EEXIST, EACCES, EIO, EINVAL}) EXPECT_FALSE(systemError("write", "x", other).noRoom()) << other;
}

// Each kind of change is one change: the first fails without touching the disk, as a failure of
// the system call would, and says so on standard error; with the second made to fail, the one
// change the call makes goes through untouched.
TEST(FaultHook, EachKindOfChangeCountsOnceAndFailsAsTheSystemWould) {
  using testsupport::TempDir;
  using State = std::function<std::string(const TempDir&)>;
  auto present = [](std::vector<const char*> rels) -> State {
    return [rels](const TempDir& d) {
      std::string s;
      for (const char* rel : rels) s += std::string(rel) + (exists(d.at(rel)) ? ":there " : ":absent ");
      return s;
    };
  };
  auto info = [](const char* rel) -> State {
    return [rel](const TempDir& d) {
      FileInfo fi;
      EXPECT_FALSE(stat(d.at(rel), fi));
      return std::to_string(fi.mode) + " " + std::to_string(fi.mtimeNanos);
    };
  };
  auto none = [](const TempDir&) {};
  auto file = [](const char* rel) { return [rel](const TempDir& d) { d.write(rel, "x"); }; };
  struct Case {
    const char* what;
    const char* op;
    const char* name;  // below the test's directory
    std::function<void(const TempDir&)> setup;
    std::function<Error(const TempDir&, const Dir&)> change;
    State state;  // what the change alters
  };
  const std::vector<Case> cases = {
      {"make a directory", "mkdir", "new", none, [](const TempDir& d, const Dir&) { return mkdirNew(d.at("new")); },
       present({"new"})},
      {"make the missing directory of a path", "mkdir", "a/b", [](const TempDir& d) { d.mkdir("a"); },
       [](const TempDir& d, const Dir&) { return mkdirAll(d.at("a/b")); }, present({"a/b"})},
      {"make a directory in a held one", "mkdir", "m", none,
       [](const TempDir&, const Dir& top) { return top.makeDir("m"); }, present({"m"})},
      {"remove a file", "remove", "f", file("f"), [](const TempDir& d, const Dir&) { return removeFile(d.at("f")); },
       present({"f"})},
      {"remove an empty directory", "remove", "e", [](const TempDir& d) { d.mkdir("e"); },
       [](const TempDir& d, const Dir&) { return removeAll(d.at("e")); }, present({"e"})},
      {"remove a name in a held directory", "remove", "g", file("g"),
       [](const TempDir&, const Dir& top) { return top.remove("g"); }, present({"g"})},
      {"rename", "rename", "to", file("from"),
       [](const TempDir& d, const Dir&) { return renameNoReplace(d.at("from"), d.at("to")); }, present({"from", "to"})},
      {"rename in a held directory", "rename", "to", file("from"),
       [](const TempDir&, const Dir& top) { return top.rename("from", top, "to"); }, present({"from", "to"})},
      {"change a mode", "chmod", "c", file("c"), [](const TempDir& d, const Dir&) { return chmod(d.at("c"), 0400); },
       info("c")},
      {"change a mode in a held directory", "chmod", "c", file("c"),
       [](const TempDir&, const Dir& top) { return top.chmod("c", 0400); }, info("c")},
      {"set a modification time", "utime", "t", file("t"),
       [](const TempDir& d, const Dir&) { return setModTime(d.at("t"), 1700000000LL * 1000000000LL); }, info("t")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint64_t n : {1, 2}) {
      TempDir d;
      c.setup(d);
      Dir top;
      ASSERT_FALSE(top.open(d.path()));
      const std::string before = c.state(d);
      const Failed f = failingAt(n, [&] { return c.change(d, top); });
      if (n == 1) {
        expectInjected(f.e, c.op, d.at(c.name));
        EXPECT_EQ(f.err, injectedLine(1, c.op, d.at(c.name)));
        EXPECT_EQ(c.state(d), before);
      } else {
        EXPECT_FALSE(f.e) << f.e.text();
        EXPECT_EQ(f.err, "");
        EXPECT_NE(c.state(d), before);
      }
    }
  }
}

// The routines that make several changes, failed at each of them in turn: every change is
// counted, once, in the order made; what a failure leaves is what a real failure there would
// leave (an atomic write: the old file or none, never a temporary file, the new file only once
// its name is in place); and once the count passes the last change, the call runs untouched.
TEST(FaultHook, EveryChangeOfAWriteOrARemovalFailsInTurn) {
  using testsupport::TempDir;
  // The names of the test's directory: the file written there, holding its content or absent.
  auto left = [](const TempDir& d, const char* content) {
    std::vector<DirEntry> entries;
    ASSERT_FALSE(listDir(d.path(), entries));
    std::string names;
    for (const auto& en : entries) names += en.name + " ";
    EXPECT_EQ(names, content ? "f " : "");
    if (content && names == "f ") {
      EXPECT_EQ(testsupport::readAll(d.at("f")), content);
    }
  };
  auto old = [](const TempDir& d) { d.write("f", "old"); };
  auto none = [](const TempDir&) {};
  const std::vector<std::pair<std::string, std::string>> atomic = {
      {"create", "f"}, {"write", "f"}, {"sync", "f"}, {"rename", "f"}};
  auto durable = atomic;
  durable.push_back({"sync", ""});  // the directory, once the name is in place
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;
    std::function<Error(const TempDir&, const Dir&)> call;
    std::vector<std::pair<std::string, std::string>> changes;  // operation and name below the directory
    // What is left after the call with the k-th change failed (0: none); checks its answer too.
    std::function<void(const TempDir&, std::size_t k, const Error&)> check;
  };
  // The writes: the answer is the failure, the file the old one until the rename is through.
  auto write = [&](const char* before, std::size_t renamed) {
    return [&left, before, renamed](const TempDir& d, std::size_t k, const Error& e) {
      EXPECT_EQ(static_cast<bool>(e), k != 0);
      left(d, k == 0 || k > renamed ? "new" : before);
    };
  };
  const std::vector<Case> cases = {
      {"atomic write over a file", old,
       [](const TempDir& d, const Dir&) { return writeFileAtomic(d.at("f"), "new"); }, atomic, write("old", 4)},
      {"atomic write in a held directory", old,
       [](const TempDir&, const Dir& top) { return writeFileAtomic(top, "f", "new"); }, atomic, write("old", 4)},
      {"durable write", old, [](const TempDir& d, const Dir&) { return writeFileDurable(d.at("f"), "new"); }, durable,
       write("old", 4)},
      {"exclusive create", none, [](const TempDir& d, const Dir&) { return createFileExclusive(d.at("f"), "new"); },
       durable, write(nullptr, 4)},
      {"a lock taken and given back", none,
       [](const TempDir& d, const Dir&) {
         FileLock lock;
         bool taken = false;
         Error e = lock.tryLock(d.at("f"), taken);
         if (!e && !taken) e = Error::make("not taken");
         return e;
       },
       {{"create", "f"}, {"remove", "f"}},
       [&left](const TempDir& d, std::size_t k, const Error& e) {
         EXPECT_EQ(static_cast<bool>(e), k == 1);  // the release has no answer to give
         // A removal that fails leaves the lock file, free for the next taker; on Windows the
         // system removes it with the handle all the same.
         if (k == 2 && separator() == '/') {
           std::vector<DirEntry> entries;
           ASSERT_FALSE(listDir(d.path(), entries));
           ASSERT_EQ(entries.size(), 1u);
           FileLock again;
           bool taken = false;
           ASSERT_FALSE(again.tryLock(d.at("f"), taken));
           EXPECT_TRUE(taken);
         } else {
           left(d, nullptr);
         }
       }},
      {"removal of a tree", [](const TempDir& d) { d.write("t/s/x", "x"); },
       [](const TempDir& d, const Dir&) { return removeAll(d.at("t")); },
       {{"remove", "t/s/x"}, {"remove", "t/s"}, {"remove", "t"}},
       [](const TempDir& d, std::size_t k, const Error& e) {
         EXPECT_EQ(static_cast<bool>(e), k != 0);
         EXPECT_EQ(exists(d.at("t/s/x")), k == 1);
         EXPECT_EQ(exists(d.at("t/s")), k == 1 || k == 2);
         EXPECT_EQ(exists(d.at("t")), k != 0);
       }},
      {"directories made in a held one", none,
       [](const TempDir&, const Dir& top) {
         Dir out;
         return top.makeDirs("a/b", out);
       },
       {{"mkdir", "a"}, {"mkdir", "a/b"}},
       [](const TempDir& d, std::size_t k, const Error& e) {
         EXPECT_EQ(static_cast<bool>(e), k != 0);
         EXPECT_EQ(exists(d.at("a")), k != 1);
         EXPECT_EQ(exists(d.at("a/b")), k == 0);
       }},
  };
  for (const auto& c : cases) {
    for (std::size_t k = 1; k <= c.changes.size() + 1; k++) {
      SCOPED_TRACE(std::string(c.what) + ", change " + std::to_string(k));
      TempDir d;
      c.setup(d);
      Dir top;
      ASSERT_FALSE(top.open(d.path()));
      const Failed f = failingAt(k, [&] { return c.call(d, top); });
      if (k > c.changes.size()) {
        EXPECT_EQ(f.err, "");
        c.check(d, 0, f.e);
        continue;
      }
      const auto& [op, rel] = c.changes[k - 1];
      EXPECT_EQ(f.err, injectedLine(k, op, d.at(rel)));
      if (f.e) expectInjected(f.e, op, d.at(rel));
      c.check(d, k, f.e);
    }
  }
}

// Changes made on several threads at once are counted once each: exactly one of them fails.
TEST(FaultHook, OnlyTheNthChangeFailsAcrossThreads) {
  testsupport::TempDir d;
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::vector<Error>> made(kThreads);
  const Failed f = failingAt(40, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; i++) made[t].push_back(mkdirNew(d.at(std::to_string(t) + "-" + std::to_string(i))));
      });
    for (auto& t : threads) t.join();
    return Error{};
  });
  std::vector<std::string> failed;
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kEach; i++)
      if (made[t][i]) failed.push_back(d.at(std::to_string(t) + "-" + std::to_string(i)));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(exists(failed[0]));
  EXPECT_EQ(f.err, injectedLine(40, "mkdir", failed[0]));
  std::vector<DirEntry> entries;
  ASSERT_FALSE(listDir(d.path(), entries));
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kEach - 1));
}

// The process layer hands the arguments over unchanged (spaces, quotes, backslashes, UTF-8),
// and the output reaches the reader byte for byte ("\n" stays "\n").
TEST(Process, ArgumentsAndOutputPassUnchanged) {
  const std::string echo = testsupport::hostPath(getEnv("ARGS_ECHO_BIN"));
  ASSERT_FALSE(echo.empty()) << "ARGS_ECHO_BIN is not set";
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "\"",
                                         "trailing\\",
                                         "back\\\\\"slashes",
                                         "C:\\Program Files\\x\\",
                                         "tab\there",
                                         "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93",
                                         "--root=a b",
                                         "*.json"};
  auto r = testsupport::runProgram(echo, args);
  std::string want;
  for (const auto& a : args) want += a + "\n";
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "done\n");

  testsupport::TempDir d;
  r = testsupport::runProgram(echo, {"--cwd"}, d.path());
  EXPECT_EQ(r.out, d.path() + "\n");
}

TEST(Process, Environment) {
  EXPECT_TRUE(hasEnv("ARGS_ECHO_BIN"));
  EXPECT_FALSE(getEnv("ARGS_ECHO_BIN").empty());
  EXPECT_FALSE(hasEnv("TAVRIN_SURELY_UNSET_VARIABLE"));
  EXPECT_EQ(getEnv("TAVRIN_SURELY_UNSET_VARIABLE"), "");
  std::string wd;
  ASSERT_FALSE(workingDir(wd));
  EXPECT_TRUE(isAbs(wd)) << wd;
  std::int64_t now = nowUnixNanos();
  EXPECT_GT(now, 1700000000LL * 1000000000LL);
}

}  // namespace
}  // namespace platform

// tavrinctl runtime-package rebase as a black box against hostile archives, kills at every
// step and a second run into the same output: arguments in, exit code, both streams and the
// output directory out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/targz_fixture.h"
#include "internal/evidencekit/targz_reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/runtimepackage/rebase.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/runtime_package_trees.h"

namespace {

using namespace targzfixture;
using namespace runtimepackagetrees;
using testsupport::TempDir;

const std::string kBinary = std::string("\x7f" "ELF rebased runtime\n", 21) + std::string(30000, 'r');
const std::string kSHA = platform::sha256Hex(kBinary);

testsupport::ProgramResult rebase(const std::string& source, const std::string& out, const std::string& node = "node-d",
                                  const std::vector<std::string>& extraEnv = {}) {
  return testsupport::runProgram(testsupport::tavrinctlBin(),
                                 {"runtime-package", "rebase", "--node-id", node, "--runtime-sha", kSHA,
                                  "--source-package", source, "--output", out},
                                 "", extraEnv);
}

// An output directory holding an earlier package for node-d (with its sums), and a source
// package built by hand. A test of many cases makes the earlier package once, in a fixture of
// its own, and gives each case a copy of it.
struct Fixture {
  TempDir d;
  std::string out = d.at("out");
  std::map<std::string, std::string> before;

  explicit Fixture(bool earlierPackage = true) {
    if (earlierPackage) {
      auto r = testsupport::runProgram(testsupport::tavrinctlBin(),
                                       {"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                                        platform::sha256Hex("old runtime\n"), "--binary",
                                        d.write("build/tavrin-hub", "old runtime\n"), "--output", out});
      EXPECT_EQ(r.code, 0) << r.err;
    }
    before = tree(out);
  }
  // An output holding a copy of the package at earlier.
  explicit Fixture(const std::string& earlier) {
    testsupport::copyTree(earlier, out);
    before = tree(out);
  }
  std::string package(const std::string& entries) { return d.write("in/pkg.tar.gz", gzipBytes(entries + kEnd)); }
};

// Runs check(c, f) for each case side by side, each on a fixture of its own whose output holds a
// copy of one earlier package made once.
template <typename Case, typename Check>
void onCopiesOfOnePackage(const std::vector<Case>& cases, Check check) {
  const Fixture earlier;
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t i) {
        SCOPED_TRACE(cases[i].what);
        Fixture f(earlier.out);
        check(cases[i], f);
      },
      kSideBySide);
}

std::string standardEntries() {
  return file("bin/tavrin-hub", kBinary, 0755) + file("etc/nftables.conf", "# policy\n") +
         file("etc/tavrin-hub.service", "[Unit]\n") + file("etc/tavrin-node.env", "TAVRIN_NODE_ID=node-c\nX=1\n", 0600);
}

// A name no manifest line can hold, a name in the temporary form, a directory whose header
// announces more data than any entry may have, a name that is no UTF-8, a name that Windows
// takes for another one (in any script) or for a device, and a name over 255 bytes: each is
// refused before the output changes, by both builds alike, and a package of names that every
// system keeps as written goes through.
TEST(RuntimePackageRebaseHardening, HostileEntriesAreRefusedAndTheOutputKept) {
  struct Case {
    const char* what;
    std::string entries;
    std::string err;  // "" when the rebase succeeds
  };
  const std::string bin = file("bin/tavrin-hub", kBinary);
  // An entry with the mode of a directory, announcing 6 GiB that the archive does not even hold.
  const std::string bigDirectory = header({"etc/big", std::int64_t{6} << 30, 0755, 0}, '0', [](std::string& h) {
    std::memcpy(h.data() + 100, "0040755", 8);
  });
  const std::string unsafe = "runtime package rebase failed: unsafe package path: ";
  const std::string quotedUnsafe = "\"" + unsafe;
  // Two names Windows takes for one file: the later one is refused.
  auto pair = [&](const std::string& first, const std::string& second) {
    return bin + file(first, "a") + file(second, "b");
  };
  // A name longer than a ustar header holds comes in a pax record.
  auto longName = [](const std::string& name) { return paxBlock(paxRecord("path", name)) + file("etc/long", "x"); };
  auto tooLong = [&](const std::string& path, std::size_t bytes) {
    return unsafe + path + ": a name of " + std::to_string(bytes) + " bytes, over the 255 a file name can hold\n";
  };
  std::string name255;
  for (int i = 0; i < 85; i++) name255 += "\xe3\x81\x82";  // three bytes each
  const std::string name256 = "a" + name255, name300 = name255 + name255.substr(0, 45);
  const std::vector<Case> cases = {
      // (A message that would take more than one line is written quoted, on one.)
      {"line break in a name", bin + file("etc/a\nstatus: PASS", "x"), quotedUnsafe + "etc/a\\nstatus: PASS\"\n"},
      {"line break in a pax path", bin + paxBlock(paxRecord("path", "etc/b\r\n0000  x")) + file("etc/b", "x"),
       quotedUnsafe + "etc/b\\r\\n0000  x\"\n"},
      {"tab in a name", bin + file("etc/a\tb", "x"), quotedUnsafe + "etc/a\\tb\"\n"},
      {"temporary name", bin + file("etc/.a.tmp-1-1-0", "x"), unsafe + "etc/.a.tmp-1-1-0\n"},
      {"temporary directory", bin + file(".runtime.tmp-5-6-7/etc/x", "x"), unsafe + ".runtime.tmp-5-6-7/etc/x\n"},
      {"directory mode with a huge size", bin + bigDirectory,
       "runtime package rebase failed: package entry too large: etc/big\n"},
      {"environment file in capitals and no real one", bin + file("ETC/TAVRIN-NODE.ENV", "TAVRIN_NODE_ID=evil\n"),
       unsafe + "ETC/TAVRIN-NODE.ENV\n"},
      {"binary in capitals after the real one", bin + file("BIN/Tavrin-Hub", "other"), unsafe + "BIN/Tavrin-Hub\n"},
      {"binary's folder in capitals", bin + file("BIN/tavrin-hub", "other"), unsafe + "BIN/tavrin-hub\n"},
      {"one directory in two spellings", bin + file("opt/a", "a") + file("OPT/b", "b"), unsafe + "OPT/b\n"},
      {"one file in two spellings", bin + file("opt/a", "a") + file("opt/A", "b"), unsafe + "opt/A\n"},
      {"one file in two spellings beyond ASCII", bin + file("opt/\xc3\xa9t\xc3\xa9", "a") + file("opt/\xc3\x89T\xc3\x89", "b"),
       unsafe + "opt/\xc3\x89T\xc3\x89\n"},
      // Names Windows takes for one, as it compares them: each letter of the Basic Multilingual
      // Plane by its simple upper case, whatever the script.
      {"Armenian", pair("etc/\xd5\xa1", "etc/\xd4\xb1"), unsafe + "etc/\xd4\xb1\n"},
      {"Georgian", pair("etc/\xe2\xb4\x80", "etc/\xe1\x82\xa0"), unsafe + "etc/\xe1\x82\xa0\n"},
      {"Cherokee", pair("etc/\xe1\x8e\xa0", "etc/\xea\xad\xb0"), unsafe + "etc/\xea\xad\xb0\n"},
      {"Glagolitic", pair("etc/\xe2\xb0\x80", "etc/\xe2\xb0\xb0"), unsafe + "etc/\xe2\xb0\xb0\n"},
      {"full-width", pair("etc/\xef\xbc\xa1", "etc/\xef\xbd\x81"), unsafe + "etc/\xef\xbd\x81\n"},
      {"Latin Extended-A", pair("etc/\xc4\x80", "etc/\xc4\x81"), unsafe + "etc/\xc4\x81\n"},
      {"y with diaeresis", pair("etc/\xc3\xbf", "etc/\xc5\xb8"), unsafe + "etc/\xc5\xb8\n"},
      {"Greek with tonos", pair("etc/\xce\xac", "etc/\xce\x86"), unsafe + "etc/\xce\x86\n"},
      {"Cyrillic yat", pair("etc/\xd1\xa2", "etc/\xd1\xa3"), unsafe + "etc/\xd1\xa3\n"},
      {"Roman numerals", pair("etc/\xe2\x85\xa0", "etc/\xe2\x85\xb0"), unsafe + "etc/\xe2\x85\xb0\n"},
      {"circled letters", pair("etc/\xe2\x92\xb6", "etc/\xe2\x93\x90"), unsafe + "etc/\xe2\x93\x90\n"},
      {"Latin Extended Additional", pair("etc/\xe1\xb8\x80", "etc/\xe1\xb8\x81"), unsafe + "etc/\xe1\xb8\x81\n"},
      {"folders in two cases", pair("\xd5\xa1/x", "\xd4\xb1/y"), unsafe + "\xd4\xb1/y\n"},
      {"one letter within a name", pair("etc/t\xc4\x80vrin", "etc/t\xc4\x81vrin"), unsafe + "etc/t\xc4\x81vrin\n"},
      {"long s, whose upper case is S", pair("etc/s", "etc/\xc5\xbf"), unsafe + "etc/\xc5\xbf\n"},
      // Names too long for Linux, which Windows would hold.
      {"name of 256 bytes", bin + longName("etc/" + name256), tooLong("etc/" + name256, 256)},
      {"name of 300 bytes", bin + longName("etc/" + name300), tooLong("etc/" + name300, 300)},
      {"folder name of 256 bytes", bin + longName(name256 + "/x"), tooLong(name256 + "/x", 256)},
      {"superscript port", bin + file("etc/COM\xc2\xb9", "x"), unsafe + "etc/COM\xc2\xb9\n"},
      {"superscript printer with an extension", bin + file("etc/lpt\xc2\xb3.txt", "x"), unsafe + "etc/lpt\xc2\xb3.txt\n"},
      {"console input", bin + file("etc/CONIN$", "x"), unsafe + "etc/CONIN$\n"},
      {"console output", bin + file("etc/conout$.log", "x"), unsafe + "etc/conout$.log\n"},
      {"console at the top", bin + file("CON", "x"), unsafe + "CON\n"},
      {"auxiliary device with an extension", bin + file("aux.txt", "x"), unsafe + "aux.txt\n"},
      {"printer port as a folder", bin + file("etc/Lpt1/x", "x"), unsafe + "etc/Lpt1/x\n"},
      // Names that Windows stores without their trailing dots and blanks, or reads as a stream:
      // the later entry would take the place of the checked one there.
      {"binary with a trailing dot after the binary", bin + file("bin/tavrin-hub.", "other"),
       unsafe + "bin/tavrin-hub.\n"},
      {"binary's data stream", bin + file("bin/tavrin-hub::$DATA", "other"), unsafe + "bin/tavrin-hub::$DATA\n"},
      {"environment file with a trailing dot", bin + file("etc/tavrin-node.env.", "TAVRIN_NODE_ID=evil\n"),
       unsafe + "etc/tavrin-node.env.\n"},
      {"key with a trailing dot", bin + file("etc/tls/node.key.", "k"), unsafe + "etc/tls/node.key.\n"},
      {"build file with a trailing dot", bin + file("go.mod.", "m"), unsafe + "go.mod.\n"},
      {"source folder with a trailing dot", bin + file("cmd./x", "x"), unsafe + "cmd./x\n"},
      {"dots and blanks at the end", bin + file("etc/x. .", "x"), unsafe + "etc/x. .\n"},
      {"colon in a name", bin + file("etc/a:b", "x"), unsafe + "etc/a:b\n"},
      {"character Windows refuses", bin + file("etc/a?b", "x"), unsafe + "etc/a?b\n"},
      // Not UTF-8: Windows would store another name, and the manifest could not list it.
      {"name that is not UTF-8", bin + file("etc/caf\xe9", "x"), "\"" + unsafe + "etc/caf\\xe9\"\n"},
      {"truncated UTF-8", bin + file("etc/\xc3", "x") + file("etc/\xc4", "y"), "\"" + unsafe + "etc/\\xc3\"\n"},
      // Names the new manifest could not list as themselves.
      {"blank at the end", bin + file("etc/notes ", "x"), unsafe + "etc/notes \n"},
      {"no-break space at the end", bin + file("etc/notes\xc2\xa0", "x"), unsafe + "etc/notes\xc2\xa0\n"},
      {"manifest name below the top", bin + file("etc/SHA256SUMS.txt", "x"), unsafe + "etc/SHA256SUMS.txt\n"},
      {"manifest name at the package top", bin + file("SHA256SUMS.txt", "x"), unsafe + "SHA256SUMS.txt\n"},
      {"manifest name in other letters", bin + file("etc/sha256sums.TXT", "x"), unsafe + "etc/sha256sums.TXT\n"},
      // Names every system keeps as written.
      {"directory with the manifest's name", bin + file("etc/SHA256SUMS.txt/x", "x"), ""},
      {"names near the refused ones", bin + file("etc/com10.conf", "x") + file("etc/console.conf", "x") +
       file("etc/x.y", "x") + file("etc/.hidden", "x") + file("etc/caf\xc3\xa9", "x") + file("opt/a", "a") +
       file("opt/a", "again"), ""},
      // Pairs Windows keeps apart: the Kelvin sign is a capital of its own, and a letter beyond
      // the plane is two UTF-16 units, each its own upper case.
      {"Kelvin sign beside k", pair("etc/k", "etc/\xe2\x84\xaa"), ""},
      {"Deseret beyond the plane", pair("etc/\xf0\x90\x90\x80", "etc/\xf0\x90\x90\xa8"), ""},
      {"names of 255 bytes", bin + longName("etc/" + name255) + longName(name255 + "/x"), ""},
  };
  onCopiesOfOnePackage(cases, [&](const auto& c, Fixture& f) {
    auto r = rebase(f.package(c.entries), f.out);
    if (c.err.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(sumsVerify(f.out));
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, c.err + kAsItWas);
      EXPECT_EQ(tree(f.out), f.before);
      EXPECT_TRUE(sumsVerify(f.out));
      // Nothing of the refused run is in the way of the next one.
      r = rebase(f.package(standardEntries()), f.out);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(sumsVerify(f.out));
    }
    EXPECT_EQ(tempNamesBelow(f.out), std::vector<std::string>{});
  });
}

// A rebase into a new output, refused for an entry name (one over 255 bytes, two that Windows
// takes for one, a name in the temporary form): the output is as it was, as the run says, so
// neither the output folder nor the folder above it that the run made is left behind; the next
// run makes them.
TEST(RuntimePackageRebaseHardening, ARefusedRebaseLeavesNoNewOutputFolder) {
  const std::string bin = file("bin/tavrin-hub", kBinary);
  std::string name256 = "a";
  for (int i = 0; i < 85; i++) name256 += "\xe3\x81\x82";  // three bytes each
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a name of 256 bytes", bin + paxBlock(paxRecord("path", "etc/" + name256)) + file("etc/long", "x")},
      {"two names Windows takes for one", bin + file("etc/\xc4\x80", "a") + file("etc/\xc4\x81", "b")},
      {"a name in the temporary form", bin + file("etc/.a.tmp-1-1-0", "x")},
  };
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t i) {
        const auto& [what, entries] = cases[i];
        SCOPED_TRACE(what);
        Fixture f(false);
        const std::string out = f.d.at("new/out");
        auto r = rebase(f.package(entries), out);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(textutil::hasSuffix(r.err, kAsItWas)) << r.err;
        EXPECT_FALSE(platform::exists(f.d.at("new"))) << r.err;
        r = rebase(f.package(standardEntries()), out);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(sumsVerify(out));
      },
      kSideBySide);
}

// On Windows an output whose name ends in a dot or a blank would be made or opened as another
// folder ("O. ." and "O." both as "O") while the answer names the one given: the run is refused
// before anything is made, saying why, and a folder "O" that is there stays as it was.
// Elsewhere the folder is made as named.
TEST(RuntimePackageRebaseHardening, AnOutputNameWindowsWouldTrimIsRefusedThere) {
  std::vector<std::pair<std::string, bool>> cases;  // the output's name, and whether "O" is there
  for (const std::string name : {"O. .", "O."})
    for (const bool there : {false, true}) cases.push_back({name, there});
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t i) {
        const auto& [name, there] = cases[i];
        SCOPED_TRACE(name + (there ? " beside O" : ""));
        Fixture f(false);
        if (there) f.d.write("O/keep.txt", "keep\n");
        const std::string out = f.d.at(name);
        const auto r = rebase(f.package(standardEntries()), out);
        if (kWindows) {
          EXPECT_EQ(r.code, 1);
          EXPECT_EQ(r.out, "");
          EXPECT_NE(r.err.find(out + ": a name ending in a dot or a blank, which Windows keeps as another name"),
                    std::string::npos)
              << r.err;
          std::map<std::string, std::string> kept;
          if (there) kept["keep.txt"] = platform::sha256Hex("keep\n");
          EXPECT_EQ(tree(f.d.at("O")), kept);
          EXPECT_EQ(platform::exists(f.d.at("O")), there);
        } else {
          EXPECT_EQ(r.code, 0) << r.err;
          EXPECT_NE(r.out.find("output_dir: " + out + "\n"), std::string::npos) << r.out;
          EXPECT_TRUE(sumsVerify(out));
        }
      },
      kSideBySide);
}

// A file of the output that the new SHA256SUMS.txt would have to list under a name no manifest
// line can hold is met before the journal says "commit": the output stays as it was, sealed by
// its old sums, and once the file is gone the next rebase goes through. A file in the runtime
// directory that the new package replaces is no obstacle.
TEST(RuntimePackageRebaseHardening, UnlistableFilesOfTheOutputAreMetBeforeTheCommit) {
  // Windows drops a trailing blank from a name: a trailing no-break space is what stays there.
  const std::string end = kWindows ? "\xc2\xa0" : " ";
  struct Case {
    const char* what;
    std::string rel;  // below the output
    bool refused;
  };
  const std::vector<Case> cases = {
      {"at the top", "old notes" + end, true},
      {"in a folder", "notes/draft" + end, true},
      {"a folder's name", "notes" + end + "/draft", false},
      {"in the runtime directory being replaced", "runtime/etc/old" + end, false},
  };
  onCopiesOfOnePackage(cases, [&](const auto& c, Fixture& f) {
    const std::string stray = f.d.write("out/" + c.rel, "stray\n");
    const auto before = tree(f.out);
    auto r = rebase(f.package(standardEntries()), f.out);
    if (c.refused) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "runtime package rebase failed: list " + textutil::quote(c.rel) +
                           ": file name cannot be listed in SHA256SUMS.txt\n" + kAsItWas);
      EXPECT_EQ(tree(f.out), before);
      EXPECT_TRUE(sumsVerify(f.out));
      ASSERT_FALSE(platform::removeFile(stray));
      r = rebase(f.package(standardEntries()), f.out);
    }
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sumsVerify(f.out));
    EXPECT_EQ(tempNamesBelow(f.out), std::vector<std::string>{});
  });
}

// A file of the output that the rebase cannot read (another account's file without read
// permission, at the top or in a folder, a folder it cannot search, or on Windows a file that
// another program holds open without sharing) is met before the commit: the run is refused
// with the output byte for byte as it was, and once the file can be read the next run goes
// through.
TEST(RuntimePackageRebaseHardening, UnreadableFilesOfTheOutputAreMetBeforeTheCommit) {
  struct Case {
    const char* what;
    const char* denied;  // below the output
  };
  std::vector<Case> cases = {{"at the top", "stray"}, {"in a folder", "notes/draft"}};
  if (!kWindows) cases.push_back({"a folder it cannot search", "notes"});
  onCopiesOfOnePackage(cases, [&](const auto& c, Fixture& f) {
    f.d.write("out/stray", "stray\n");
    f.d.write("out/notes/draft", "draft\n");
    const auto before = tree(f.out);
    const std::string source = f.package(standardEntries());
    testsupport::ProgramResult r;
    {
      testsupport::DeniedFile denied(f.d.at("out/" + std::string(c.denied)));
      r = testsupport::runDenied(testsupport::tavrinctlBin(),
                                 {"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", kSHA,
                                  "--source-package", source, "--output", f.out});
    }
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("runtime package rebase failed: ", 0), 0u) << r.err;
    EXPECT_EQ(tree(f.out), before);
    EXPECT_TRUE(sumsVerify(f.out));
    r = rebase(source, f.out);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sumsVerify(f.out));
    const std::string sums = testsupport::readAll(platform::join(f.out, "SHA256SUMS.txt"));
    EXPECT_NE(sums.find("  notes/draft\n"), std::string::npos) << sums;
    EXPECT_NE(sums.find("  stray\n"), std::string::npos) << sums;
  });
}

// A folder of the output swapped for a link to one outside while the rebase runs is never
// listed through the link: the new SHA256SUMS.txt names no file outside.
TEST(RuntimePackageRebaseHardening, AFolderSwappedForALinkIsNeverListedThroughIt) {
  Fixture f;
  f.d.write("out/notes/draft", "draft\n");
  f.d.write("outside/secret", "outside\n");
  bool reached = false, swapped = false;
  const auto r = testsupport::runPausedAt(
      testsupport::tavrinctlBin(),
      {"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", kSHA, "--source-package",
       f.package(standardEntries()), "--output", f.out},
      "walk-listed",
      [&] { swapped = testsupport::swapForLink(f.d.at("out/notes"), f.d.at("notes.moved"), f.d.at("outside")); },
      reached);
  ASSERT_TRUE(reached) << r.err;
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string sums = testsupport::readAll(platform::join(f.out, "SHA256SUMS.txt"));
  EXPECT_EQ(sums.find("notes/"), std::string::npos) << sums;
  EXPECT_EQ(sums.find(platform::sha256Hex("outside\n")), std::string::npos) << sums;
  EXPECT_TRUE(sumsVerify(f.out));
}

// The source must be gzip before it is read whole: a huge file that is not is refused from its
// first bytes (hashing it first would read a terabyte).
TEST(RuntimePackageRebaseHardening, SourceThatIsNotGzipIsRefusedBeforeItIsHashed) {
  if (kWindows || !testsupport::haveTool("truncate") || !testsupport::haveTool("timeout")) GTEST_SKIP();
  Fixture f(false);
  const std::string source = f.d.at("huge.bin");
  ASSERT_EQ(testsupport::runShell("truncate -s 1T " + testsupport::shellQuoted(source)).code, 0);
  auto r = testsupport::runShell("timeout 120 " + testsupport::shellQuoted(testsupport::tavrinctlBin()) +
                                 " runtime-package rebase --node-id node-d --runtime-sha " + kSHA +
                                 " --source-package " + testsupport::shellQuoted(source) + " --output " +
                                 testsupport::shellQuoted(f.out));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out, "runtime package rebase failed: tar.gz " + source + ": not gzip data\n");
  EXPECT_FALSE(platform::exists(f.out));
}

// Each entry keeps the mode of its source entry in the new archive, on every system: set-id and
// sticky bits dropped and the write bits of group and others too (as the default umask leaves a
// file extracted on Linux), the binary always 0755, an added environment file 0644.
TEST(RuntimePackageRebaseHardening, EntryModesAreCarriedFromTheSourceArchive) {
  struct Case {
    const char* what;
    std::string entries;
    std::vector<std::string> want;
  };
  const std::string env = "TAVRIN_NODE_ID=node-d\nTAVRIN_RUNTIME_SHA=" + kSHA + "\n";
  const std::string script = "#!/bin/sh\n";
  const std::vector<Case> cases = {
      {"private, executable, read-only and set-id entries",
       file("bin/tavrin-hub", kBinary, 0700) + file("etc/tavrin-node.env", "", 0600) + file("bin/start.sh", script, 0755) +
           file("etc/read-only.conf", "ro\n", 0444) + file("etc/suid", "s", 04755) + file("etc/shared", "g", 0664) +
           file("etc/sticky", "t", 01640) + dataless("etc/link", '2', "/etc/passwd"),
       {"bin/start.sh 0755 " + platform::sha256Hex(script), "bin/tavrin-hub 0755 " + kSHA,
        "etc/link 0644 " + platform::sha256Hex(""), "etc/read-only.conf 0444 " + platform::sha256Hex("ro\n"),
        "etc/shared 0644 " + platform::sha256Hex("g"), "etc/sticky 0640 " + platform::sha256Hex("t"),
        "etc/suid 0755 " + platform::sha256Hex("s"), "etc/tavrin-node.env 0600 " + platform::sha256Hex(env)}},
      {"world-writable entries", file("bin/tavrin-hub", kBinary) + file("etc/open", "o", 0777) + file("etc/rw", "w", 0666),
       {"bin/tavrin-hub 0755 " + kSHA, "etc/open 0755 " + platform::sha256Hex("o"),
        "etc/rw 0644 " + platform::sha256Hex("w"), "etc/tavrin-node.env 0644 " + platform::sha256Hex(env)}},
      {"no environment file", file("bin/tavrin-hub", kBinary, 0500) + file("etc/x", "x", 0640),
       {"bin/tavrin-hub 0755 " + kSHA, "etc/tavrin-node.env 0644 " + platform::sha256Hex(env),
        "etc/x 0640 " + platform::sha256Hex("x")}},
  };
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Fixture f(false);
        auto r = rebase(f.package(c.entries), f.out);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(archiveEntries(platform::join(f.out, "node-d-runtime.tar.gz")), c.want);
      },
      kSideBySide);
}

// A run killed at any step between its staging and its last write, then one run more: the
// output holds exactly the new package and nothing temporary. While the killed run's work is
// unfinished, SHA256SUMS.txt vouches for the whole old package or for nothing.
TEST(RuntimePackageRebaseHardening, KilledAtAnyStepTheNextRunFinishesOrUndoesIt) {
  const Fixture earlier;
  Fixture reference(earlier.out);
  const std::string source = reference.package(standardEntries());
  ASSERT_EQ(rebase(source, reference.out).code, 0);
  const auto want = tree(reference.out);
  const std::vector<std::string> pieces = {"ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md", "RUNTIME_PACKAGE_MANIFEST.json",
                                           "node-d-runtime.tar.gz", "runtime/etc/tavrin-node.env"};
  // The points run side by side from the first on; a run that gets past its stop point ends the
  // sweep there, and no point after it is started.
  constexpr int kPoints = 39;
  std::atomic<int> end{kPoints + 1};  // the first point past the last stop point, once found
  std::vector<int> codes(kPoints + 1, -1);
  testsupport::sideBySide(
      kPoints,
      [&](std::size_t i) {
        const int point = static_cast<int>(i) + 1;
        if (point > end) return;
        SCOPED_TRACE("stopped at point " + std::to_string(point));
        Fixture f(earlier.out);
        auto killed = rebase(source, f.out, "node-d", {"TAVRIN_TEST_REBASE_STOP_AT=" + std::to_string(point)});
        codes[point] = killed.code;
        if (killed.code == 0) {  // past the last stop point
          int was = end;
          while (point < was && !end.compare_exchange_weak(was, point)) {
          }
          return;
        }
        ASSERT_EQ(killed.code, 137) << killed.err;

        auto now = tree(f.out);
        if (now.count("SHA256SUMS.txt") && sumsVerify(f.out)) {
          // The sums vouch for one whole package: every piece is the old one, or every piece the
          // new one.
          bool old = true, fresh = true;
          for (const std::string& piece : pieces) {
            old = old && now[piece] == f.before[piece];
            if (piece == "node-d-runtime.tar.gz")
              fresh =
                  fresh && now.count(piece) &&
                  archiveEntries(platform::join(f.out, piece)) == archiveEntries(platform::join(reference.out, piece));
            else
              fresh = fresh && now[piece] == want.at(piece);
          }
          EXPECT_TRUE(old || fresh);
        }

        auto rerun = rebase(source, f.out);
        ASSERT_EQ(rerun.code, 0) << rerun.err;
        EXPECT_EQ(tempNamesBelow(f.out), std::vector<std::string>{});
        EXPECT_TRUE(sumsVerify(f.out));
        auto after = tree(f.out);
        // The same package as a run that was never killed: the same files, the same contents (the
        // archive compared by its entries, as it carries the files' times).
        std::vector<std::string> names, wantNames;
        for (const auto& [rel, content] : after) names.push_back(rel);
        for (const auto& [rel, content] : want) wantNames.push_back(rel);
        EXPECT_EQ(names, wantNames);
        for (const auto& [rel, content] : want) {
          if (rel == "SHA256SUMS.txt" || rel == "node-d-runtime.tar.gz") continue;
          EXPECT_EQ(after[rel], content) << rel;
        }
        EXPECT_EQ(archiveEntries(platform::join(f.out, "node-d-runtime.tar.gz")),
                  archiveEntries(platform::join(reference.out, "node-d-runtime.tar.gz")));
      },
      kSideBySide);
  // Every point before the first run that got past its stop point was one to stop at.
  int kills = 0;
  for (int point = 1; point < end; point++) {
    EXPECT_EQ(codes[point], 137) << "stopped at point " << point;
    kills += codes[point] == 137;
  }
  // The staging, the journal's turn, each rename, the removal of the work, the sums and the
  // journal's removal: every one of them was a place to stop.
  EXPECT_GE(kills, 12);
}

// While one rebase holds the output directory, a second one is refused before it touches
// anything; once the first lets go, the next one runs. Two runs started together never both
// write at once: each one either finishes or is refused, and the output is one whole package.
TEST(RuntimePackageRebaseHardening, OneRebaseAtATimePerOutput) {
  Fixture f;
  const std::string source = f.package(standardEntries());
  {
    platform::FileLock held;
    bool taken = false;
    ASSERT_FALSE(held.tryLock(platform::join(f.out, runtimepackage::kRebaseLockName), taken));
    ASSERT_TRUE(taken);
    const auto before = tree(f.out);
    auto r = rebase(source, f.out);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "runtime package rebase failed: output directory is in use by another rebase: " + f.out + "\n" + kAsItWas);
    EXPECT_EQ(tree(f.out), before);
  }
  auto r = rebase(source, f.out);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(platform::exists(platform::join(f.out, runtimepackage::kRebaseLockName)));

  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    auto first = std::async(std::launch::async, [&] { return rebase(source, f.out); });
    auto second = std::async(std::launch::async, [&] { return rebase(source, f.out, "node-e"); });
    for (const auto& run : {first.get(), second.get()}) {
      if (run.code != 0) {
        EXPECT_EQ(run.err, "runtime package rebase failed: output directory is in use by another rebase: " + f.out +
                               "\n" + kAsItWas);
      }
    }
    EXPECT_EQ(tempNamesBelow(f.out), std::vector<std::string>{});
    EXPECT_TRUE(sumsVerify(f.out));
  }
}

// Only what a package run made is removed before a run: the work directory that a killed run's
// journal names, a work directory that carries a run's mark, the journal's own temporary file,
// the temporary files that killed atomic writes of the package's own pieces left and the sums'
// clock file left where its removal failed. A user's
// entries that merely have the temporary form (a date has its three number runs, another
// node's archive is no piece of this package) stay as they are, unsealed.
TEST(RuntimePackageRebaseHardening, OnlyTheRebasesOwnLeftoversAreRemoved) {
  Fixture f;
  const std::vector<std::string> removed = {".rebase.tmp-5-6-7/new/runtime/bin/tavrin-hub",
                                            ".rebase.tmp-8-8-8/old/runtime/bin/tavrin-hub",
                                            ".rebase.tmp-8-8-8/.rebase-work.tmp-0-0-0",
                                            "..rebase-journal.tmp-0-0-0.tmp-7-8-9",
                                            ".node-d-runtime.tar.gz.tmp-1-2-0",
                                            ".RUNTIME_PACKAGE_MANIFEST.json.tmp-1-2-3",
                                            ".ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md.tmp-1-2-3",
                                            ".ERA20_RUNTIME_PACKAGE_REPORT.md.tmp-1-2-3",
                                            ".RUNTIME_PACKAGE_INSTALL_PLAN.md.tmp-1-2-3",
                                            ".SHA256SUMS.txt.tmp-4-5-6",
                                            ".stamp.tmp-3-4-5"};
  const std::vector<std::string> kept = {".runtime.tmp-2026-12-15/notes.md",
                                         ".node-b-runtime.tar.gz.tmp-2026-12-15",
                                         ".rebase.tmp-2026-12-15/new/runtime/bin/tavrin-hub",
                                         ".rebase.tmp-2026-12-16/.rebase-work.tmp-0-0-0/x",
                                         ".notes.md.tmp-1-2-3"};
  for (const auto& rel : removed) f.d.write("out/" + rel, "left behind\n");
  f.d.mkdir("out/.rebase.tmp-9-9-9");  // emptied, all but its own removal
  for (const auto& rel : kept) f.d.write("out/" + rel, "someone's\n");
  f.d.write("out/.rebase-journal.tmp-0-0-0", "state: staging\nwork: .rebase.tmp-5-6-7\n");
  f.d.write("out/notes.md", "operator note\n");
  auto r = rebase(f.package(standardEntries()), f.out);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto after = tree(f.out);
  for (const auto& rel : removed) EXPECT_EQ(after.count(rel), 0u) << rel;
  EXPECT_EQ(after.count(".rebase.tmp-9-9-9"), 0u);
  for (const auto& rel : kept) EXPECT_EQ(after.count(rel) ? after.at(rel) : "", platform::sha256Hex("someone's\n")) << rel;
  EXPECT_EQ(after.count(".rebase-journal.tmp-0-0-0"), 0u);
  EXPECT_TRUE(sumsVerify(f.out));
  const std::string sums = testsupport::readAll(platform::join(f.out, "SHA256SUMS.txt"));
  EXPECT_EQ(sums.find("tmp-"), std::string::npos) << sums;
  EXPECT_NE(sums.find("  notes.md\n"), std::string::npos) << sums;
}

// A journal that no rebase wrote is not followed: one naming a place outside the output, or a
// work directory, its new/ or old/ or a piece in new/ that is a link (to a folder or file
// outside) or anything but what a rebase makes there, is an unreadable journal. Neither the
// output nor what lies outside changes.
TEST(RuntimePackageRebaseHardening, APlantedJournalIsNeverFollowed) {
  struct Case {
    const char* what;
    std::string work;                        // the journal's work line
    std::vector<std::string> dirs, files;    // made below the output
    std::vector<std::pair<std::string, std::string>> links;  // below the output, to a path below outside/
  };
  const std::string w = ".rebase.tmp-1-2-3";
  const std::vector<Case> cases = {
      {"a work line leading out", "../elsewhere", {}, {}, {}},
      {"a work directory linked out", w, {}, {}, {{w, "work"}}},
      {"new linked out", w, {w}, {}, {{w + "/new", "work/new"}}},
      {"old linked out", w, {w + "/new"}, {}, {{w + "/old", "work/old"}}},
      {"the runtime piece linked out", w, {w + "/new"}, {}, {{w + "/new/runtime", "work/new/runtime"}}},
      {"the archive piece linked out", w, {w + "/new"}, {}, {{w + "/new/node-d-runtime.tar.gz", "work/new/node-d-runtime.tar.gz"}}},
      {"a work directory that is a file", w, {}, {w}, {}},
      {"a runtime piece that is a file", w, {w + "/new"}, {w + "/new/runtime"}, {}},
  };
  onCopiesOfOnePackage(cases, [&](const auto& c, Fixture& f) {
    // Outside the output: a whole work directory with a package of its own, and a folder.
    f.d.write("outside/work/new/runtime/bin/tavrin-hub", "outside\n");
    f.d.write("outside/work/new/node-d-runtime.tar.gz", "outside\n");
    f.d.mkdir("outside/work/old");
    for (const auto& dir : c.dirs) f.d.mkdir("out/" + dir);
    for (const auto& file : c.files) f.d.write("out/" + file, "x\n");
    bool linked = true;
    for (const auto& [link, target] : c.links)
      linked = linked && !platform::makeSymlink(f.d.at("outside/" + target), f.d.at("out/" + link));
    if (!linked) return;  // a system without links for this user
    const std::string journal = f.d.write("out/.rebase-journal.tmp-0-0-0", "state: commit\nwork: " + c.work + "\n");
    const auto before = tree(f.out), outside = tree(f.d.at("outside"));
    auto r = rebase(f.package(standardEntries()), f.out);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "runtime package rebase failed: unreadable rebase journal: " + journal + "\n" + kAsItWas);
    EXPECT_EQ(tree(f.out), before);
    EXPECT_EQ(tree(f.d.at("outside")), outside);
    EXPECT_TRUE(sumsVerify(f.out));
  });
}

// A second process that turns the running rebase's new/ into a link to a folder outside, or
// plants old/ as one, just before the pieces move: no piece comes in from outside and nothing
// of the output goes out; the run fails with the output as it was, and the next one runs.
TEST(RuntimePackageRebaseHardening, ALinkSwappedInBeforeTheMoveIsNeverFollowed) {
  const Fixture earlier;
  const std::vector<std::string> subs = {"new", "old"};
  testsupport::sideBySide(
      subs.size(),
      [&](std::size_t i) {
        const std::string& sub = subs[i];
        SCOPED_TRACE(sub);
        Fixture f(earlier.out);
        f.d.write("outside/new/runtime/bin/tavrin-hub", "outside\n");
        f.d.write("outside/new/RUNTIME_PACKAGE_MANIFEST.json", "outside\n");
        f.d.mkdir("outside/old");
        const std::string source = f.package(standardEntries());
        const auto outside = tree(f.d.at("outside"));
        bool linked = false, reached = false;
        auto r = testsupport::runPausedAt(
            testsupport::tavrinctlBin(),
            {"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", kSHA, "--source-package", source,
             "--output", f.out},
            "rebase-move-in",
            [&] {
              std::vector<platform::DirEntry> entries;
              ASSERT_FALSE(platform::listDir(f.out, entries));
              for (const auto& en : entries)
                if (textutil::hasPrefix(en.name, ".rebase.tmp-")) {
                  const std::string work = platform::join(f.out, en.name);
                  linked = sub == "new" ? testsupport::swapForLink(platform::join(work, "new"), f.d.at("aside"),
                                                                   f.d.at("outside/new"))
                                        : !platform::makeSymlink(f.d.at("outside/old"), platform::join(work, "old"));
                }
            },
            reached);
        ASSERT_TRUE(reached);
        if (!linked) return;  // a system without links for this user
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(tree(f.out), f.before);
        EXPECT_EQ(tree(f.d.at("outside")), outside);
        EXPECT_TRUE(sumsVerify(f.out));
        r = rebase(source, f.out);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(sumsVerify(f.out));
      },
      kSideBySide);
}

}  // namespace

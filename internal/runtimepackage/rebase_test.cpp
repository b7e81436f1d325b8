#include "internal/runtimepackage/rebase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/targz_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace runtimepackage {
namespace {

using namespace targzfixture;
using testsupport::TempDir;

TEST(CleanTarName, NamesThatLeaveTheStageAreRefused) {
  struct Case {
    std::string name, cleaned;  // cleaned empty: refused
  };
  std::vector<Case> cases = {
      {"bin/tavrin-hub", "bin/tavrin-hub"},
      {"./bin//tavrin-hub/", "bin/tavrin-hub"},
      {"a/../bin/tavrin-hub", "bin/tavrin-hub"},
      {"etc\\nftables.conf", "etc/nftables.conf"},
      {"a/b/../../c", "c"},
      {"..x/y", "..x/y"},
      {"../x", ""},
      {"/etc/passwd", ""},
      {"\\x", ""},
      {"a/../../x", ""},
      {".", ""},
      {"..", ""},
      {"./", ""},
      {"", ""},
      {std::string("bin/tavrin-hub\0.txt", 19), ""},
      // A byte that is no character of a line: it could add a line to the sums or a report.
      {"etc/a\nstatus: PASS", ""},
      {"etc/a\r", ""},
      {"etc/a\tb", ""},
      {"etc/a\x01", ""},
      {"etc/a\x7f", ""},
      {"etc/a\n/../b", ""},
      // The kit's temporary name form, in any component: left out of the archive and the sums.
      {"etc/.a.tmp-1-1-0", ""},
      {".x.tmp-1-2-3/y", ""},
      {"etc/.tavrin-node.env.tmp-77-0-123456", ""},
      {"etc/.a.tmp-1-1-0/../b", "etc/b"},
      {"etc/.a.tmp-1-1", "etc/.a.tmp-1-1"},
      {"etc/a.tmp-1-1-0", "etc/a.tmp-1-1-0"},
      {"etc/caf\xc3\xa9", "etc/caf\xc3\xa9"},
      // Names the output's manifest could not list as themselves below runtime/: white space at
      // the end, or the manifest's own name as the last component.
      {"etc/x ", ""},
      {"etc/x\xc2\xa0", ""},
      {"etc/x\xe3\x80\x80", ""},
      {"etc/SHA256SUMS.txt", ""},
      {"SHA256SUMS.txt", ""},
      {"a/../SHA256SUMS.txt", ""},
      {"etc/SHA256SUMS.txt/x", "etc/SHA256SUMS.txt/x"},
      {"-", "-"},
  };
  // Names that Windows would store as another file or a device, or not UTF-8: refused on every
  // system, so that a package unpacks as the same files everywhere.
  for (const char* name : {"etc/CON", "etc/nul.txt", "Aux/x", "etc/com1.conf", "lpt9", "bin/tavrin-hub.",
                           "etc/sha256sums.TXT", "etc/a:b", "etc/a|b", "etc/a*b", "etc/COM\xc2\xb9", "etc/lpt\xc2\xb2.txt",
                           "Com\xc2\xb3/x", "etc/LPT\xc2\xb3", "etc/CONIN$", "conout$.log", "etc/ConOut$", "etc/a<b",
                           "etc/a>b", "etc/a\"b", "etc/a?b", "bin/tavrin-hub::$DATA", "cmd./x", "etc/x. .", "etc/x .",
                           "etc./tavrin-node.env", "COM0", "nul .txt", "etc/caf\xe9", "etc/\xc3", "etc/\xed\xa0\x80",
                           "etc/\xc0\xaf"})
    cases.push_back({name, ""});
  cases.push_back({"etc/com10.conf", "etc/com10.conf"});
  cases.push_back({"etc/console.conf", "etc/console.conf"});
  cases.push_back({"etc/com\xe2\x81\xb4", "etc/com\xe2\x81\xb4"});  // a superscript four names no device
  cases.push_back({"etc/conin", "etc/conin"});
  for (const auto& c : cases) {
    std::string out;
    Error e = cleanTarName(c.name, out);
    if (c.cleaned.empty()) {
      ASSERT_TRUE(e) << c.name;
      EXPECT_EQ(e.text(), "unsafe package path: " + c.name);
    } else {
      ASSERT_FALSE(e) << c.name;
      EXPECT_EQ(out, c.cleaned);
    }
  }
}

TEST(RebaseNodeEnv, PlatformLinesFirstOtherLinesKept) {
  struct Case {
    const char* what;
    std::string old, want;
  };
  const std::string head = "TAVRIN_NODE_ID=node-e\nTAVRIN_RUNTIME_SHA=abc\n";
  const std::vector<Case> cases = {
      {"no old file", "", head},
      {"keys, blank and other line", "TAVRIN_NODE_ID=node-d\n\nTAVRIN_RUNTIME_SHA=old\nOTHER=1\n", head + "OTHER=1\n"},
      {"indented keys count, other case does not", "  TAVRIN_NODE_ID=x\n\ttavrin_node_id=y\n", head + "\ttavrin_node_id=y\n"},
      {"carriage returns stay", "A=1\r\nTAVRIN_RUNTIME_SHA=z\r\n \r\n", head + "A=1\r\n"},
      {"no final line feed", "B=2", head + "B=2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rebaseNodeEnv(c.old, "node-e", "abc"), c.want) << c.what;
  EXPECT_EQ(roleForPath("etc/nftables.conf"), "firewall_policy");
  EXPECT_EQ(roleForPath("Etc/nftables.conf"), "runtime_artifact");
}

const std::string kBinary = "\x7f" "ELF runtime for the rebase\n";

// Every regular file below dir with its bytes, "/"-separated relative names.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> Error {
    std::string rel;
    EXPECT_FALSE(platform::relPath(dir, path, rel));
    if (en.type == platform::FileType::Regular) files[platform::toSlash(rel)] = testsupport::readAll(path);
    else if (!en.isDir()) files[platform::toSlash(rel)] = "<not a regular file>";
    return {};
  }));
  return files;
}

struct RebaseFixture {
  TempDir d;
  std::string sha = platform::sha256Hex(kBinary);
  std::string out = d.at("out");
  std::map<std::string, std::string> before;

  RebaseFixture() {
    d.mkdir("outside");
    BundleResult r;
    Error e = CreateEvidenceBundle("node-d", sha, d.write("build/tavrin-hub", kBinary), out, r);
    EXPECT_FALSE(e) << e.text();
    before = snapshot(out);
  }
  std::string package(const std::string& tar) { return d.write("in/pkg.tar.gz", gzipBytes(tar)); }
  Error rebase(const std::string& source, const std::string& shaGiven = "") {
    BundleResult r;
    return RebaseExistingPackage("node-e", shaGiven.empty() ? sha : shaGiven, source, out, r);
  }
};

TEST(Rebase, HostileEntriesAreRefusedOrNeutralised) {
  const std::string emptySHA = platform::sha256Hex("");
  struct Case {
    const char* what;
    std::string tar;         // entries before the end blocks
    std::string error;       // "" when the rebase succeeds
    std::string binarySHA;   // the runtime SHA given ("" for the real binary's)
    const char* emptyFile;   // a file that must now be an empty regular file
  };
  const std::string bin = file("bin/tavrin-hub", kBinary);
  const std::vector<Case> cases = {
      {"parent step", bin + file("../x", "x"), "unsafe package path: ../x", "", nullptr},
      {"absolute name", bin + file("/etc/x", "x"), "unsafe package path: /etc/x", "", nullptr},
      {"leading backslash", bin + file("\\x", "x"), "unsafe package path: \\x", "", nullptr},
      {"two steps out", bin + file("a/../../x", "x"), "unsafe package path: a/../../x", "", nullptr},
      {"dot", bin + file(".", "x"), "unsafe package path: .", "", nullptr},
      {"dot dot", bin + file("..", "x"), "unsafe package path: ..", "", nullptr},
      {"NUL in a pax path", bin + paxBlock(paxRecord("path", std::string("etc/a\0/../../x", 14))) + file("y", "x"),
       "unsafe package path: " + std::string("etc/a\0/../../x", 14), "", nullptr},
      {"source after cleaning", bin + file("./cmd/tool", "x"),
       "source artifact is not allowed in runtime package: cmd/tool", "", nullptr},
      {"key material", bin + file("etc/tls/node.key", "x"),
       "secret material is not allowed in runtime package: etc/tls/node.key", "", nullptr},
      {"unsafe name before source", bin + file("../cmd/x.key", "x"), "unsafe package path: ../cmd/x.key", "", nullptr},
      {"no binary", file("etc/a", "a"), "runtime binary bin/tavrin-hub is required", "", nullptr},
      {"link named like the binary", dataless("bin/tavrin-hub", '2', "/etc/passwd"),
       "runtime SHA mismatch: binary=" + emptySHA + " expected=" + platform::sha256Hex(kBinary), "", nullptr},
      {"link named like the binary, given its empty digest", dataless("bin/tavrin-hub", '2', "/etc/passwd"), "",
       emptySHA, "bin/tavrin-hub"},
      {"hard link", bin + dataless("etc/hard", '1', "bin/tavrin-hub"), "", "", "etc/hard"},
      {"device", bin + dataless("etc/dev", '3'), "", "", "etc/dev"},
      {"set-user-id entry", bin + file("etc/suid", "s", 04755), "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RebaseFixture f;
    Error e = f.rebase(f.package(c.tar + kEnd), c.binarySHA);
    EXPECT_EQ(testsupport::names(f.d.at("outside")), std::vector<std::string>{});
    if (!c.error.empty()) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e.text(), c.error);
      EXPECT_EQ(snapshot(f.out), f.before);  // the earlier package is untouched, nothing left behind
    } else {
      ASSERT_FALSE(e) << e.text();
      if (c.emptyFile) {
        const std::string p = platform::join(f.out, platform::fromSlash(std::string("runtime/") + c.emptyFile));
        EXPECT_EQ(testsupport::typeOf(p), platform::FileType::Regular);
        EXPECT_EQ(testsupport::readAll(p), "");
      }
      if (platform::hasPermissionBits() && std::string(c.what) == "set-user-id entry") {
        platform::FileInfo fi;
        ASSERT_FALSE(platform::stat(platform::join(f.out, platform::fromSlash("runtime/etc/suid")), fi));
        EXPECT_EQ(fi.mode & 07777, testsupport::createdMode(0755));
      }
    }
    if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
      auto r = testsupport::runShell("cd " + testsupport::shellQuoted(f.out) + " && sha256sum -c --quiet SHA256SUMS.txt 2>&1");
      EXPECT_EQ(r.code, 0) << r.out;
    }
    for (const auto& name : testsupport::names(f.out)) EXPECT_FALSE(platform::isTempName(name)) << name;
  }
}

// An entry name as long as a file system takes (255 bytes, or 255 characters on Windows) is
// extracted, listed and packed again: the temporary names of the files written beside it fit
// too, also when they are cut short inside a name of two-byte characters.
TEST(Rebase, LongEntryNamesAreRebased) {
  std::string accented;
  for (int i = 0; i < 127; i++) accented += "\xc3\xa9";
  for (const std::string& base : {std::string(230, 'n'), std::string(250, 'n'), std::string(255, 'n'), accented}) {
    SCOPED_TRACE(base.size());
    RebaseFixture f;
    const std::string name = "etc/" + base;
    Error e = f.rebase(
        f.package(file("bin/tavrin-hub", kBinary) + paxBlock(paxRecord("path", name)) + file("x", "long\n") + kEnd));
    ASSERT_FALSE(e) << e.text();
    const auto after = snapshot(f.out);
    ASSERT_TRUE(after.count("runtime/" + name));
    EXPECT_EQ(after.at("runtime/" + name), "long\n");
    EXPECT_NE(after.at("SHA256SUMS.txt").find("  runtime/" + name + "\n"), std::string::npos);
    EXPECT_NE(after.at("RUNTIME_PACKAGE_MANIFEST.json").find("\"" + name + "\""), std::string::npos);
    for (const auto& [rel, bytes] : after)
      EXPECT_FALSE(platform::isTempName(platform::baseName(platform::fromSlash(rel)))) << rel;
  }
}

TEST(Rebase, SourceInsideTheStageIsRefusedAndKept) {
  RebaseFixture f;
  const std::string inside = platform::join(f.out, platform::fromSlash("runtime/etc/pkg.tar.gz"));
  ASSERT_FALSE(platform::writeFileAtomic(inside, gzipBytes(file("bin/tavrin-hub", kBinary) + kEnd)));
  std::vector<std::string> sources = {inside};
  // The same file reached through a link outside the stage that leads into it.
  if (platform::hasPermissionBits() &&
      !platform::makeSymlink(platform::join(f.out, "runtime"), f.d.at("outside/into-stage")))
    sources.push_back(platform::join(f.d.at("outside/into-stage"), platform::fromSlash("etc/pkg.tar.gz")));
  const auto before = snapshot(f.out);
  for (const std::string& source : sources) {
    Error e = f.rebase(source);
    ASSERT_TRUE(e) << source;
    EXPECT_EQ(e.text(), "source package lies inside the package stage: " + source);
    EXPECT_EQ(snapshot(f.out), before);
  }
}

TEST(Rebase, LimitsEndABombWithAnError) {
  struct Case {
    const char* what;
    ExtractLimits limits;
    std::string error;
  };
  ExtractLimits entry, total, count, env;
  entry.entryBytes = 1 << 20;
  total.packageBytes = 1 << 20;
  count.entries = 3;
  env.nodeEnvBytes = 100;
  const std::string tar = file("bin/tavrin-hub", kBinary) + file("etc/tavrin-node.env", std::string(200, 'e')) +
                          file("etc/big", std::string(3 << 20, '\0')) + file("etc/after", "a") + kEnd;
  const std::vector<Case> cases = {
      {"one entry", entry, "package entry too large: etc/big"},
      {"all entries", total, "package too large"},
      {"entry count", count, "too many package entries"},
      {"environment file", env, "package entry too large: etc/tavrin-node.env"},
  };
  TempDir d;
  const std::string source = d.write("bomb.tar.gz", gzipBytes(tar));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stage = d.mkdir(std::string("stage-") + c.what);
    std::vector<PackageFile> files;
    std::string digest;
    Error e = extractRuntimePackage(source, testsupport::heldDir(stage), "n", "s", files, digest, c.limits);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), c.error);
  }
  // An entry that is not extracted (its data would only be inflated to be skipped) is judged
  // by the size its header announces, before any of its data is read: this archive does not
  // even hold that data.
  const std::string announced = d.write(
      "announced.tar.gz", gzipBytes(file("bin/tavrin-hub", kBinary) + header({"etc/odd", 3 << 20, 0644, 0}, 'S')));
  std::vector<PackageFile> files;
  std::string digest;
  Error e = extractRuntimePackage(announced, testsupport::heldDir(d.mkdir("stage-announced")), "n", "s", files, digest, entry);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "package entry too large: etc/odd");
}

}  // namespace
}  // namespace runtimepackage

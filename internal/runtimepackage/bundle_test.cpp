/*
 * Runs CreateEvidenceBundle and createTarGz against real temporary directories and checks both the
 * error text and what is left on disk. Fixture supplies a set of inputs that passes every check,
 * and each test then spoils an input or plants something in the output before the run. The last
 * test instead changes the stage while the packer is paused in the middle of its walk. Cases that
 * need links or FIFOs are passed over where the platform cannot make them.
 */
#include "internal/runtimepackage/bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace runtimepackage {
namespace {

using testsupport::TempDir;

const std::string kBinary = "#!/bin/sh\necho tavrin hub\n";

// Members are initialised in declaration order, so d must stay first: binary and out are paths
// inside it. sha is taken over the same bytes that are written to binary, so the digest check
// holds by default. out is only a path here; nothing creates it, which lets a test prove that a
// refused run did not.
struct Fixture {
  TempDir d;
  std::string binary = d.write("build/tavrin-hub", kBinary);
  std::string sha = platform::sha256Hex(kBinary);
  std::string out = d.at("out");

  Error run(const std::string& node = "node-d") {
    BundleResult r;
    return CreateEvidenceBundle(node, sha, binary, out, r);
  }
};

TEST(EvidenceBundle, InputsAreCheckedBeforeAnythingIsWritten) {
  Fixture f;
  const std::string upper = textutil::toUpperASCII(f.sha);
  struct Case {
    const char* what;
    std::string node, sha, binary, out, error;
  };
  // Each row spoils one input and leaves the rest valid, so the error can come from one check
  // alone. A node ID is shown quoted and escaped, which keeps a line feed from splitting the
  // message. CMD\tool does not exist, so getting the source refusal and not a missing-file error
  // shows that the path is judged before it is opened. The upper-case row differs from the real
  // digest in letter case only.
  const std::vector<Case> cases = {
      {"blank node", " ", f.sha, f.binary, f.out, "node ID is required"},
      {"blank SHA", "node-d", "", f.binary, f.out, "runtime SHA is required"},
      {"blank binary", "node-d", f.sha, "\t", f.out, "binary path is required"},
      {"blank output", "node-d", f.sha, f.binary, " ", "output directory is required"},
      {"node ID leaving the directory", "../evil", f.sha, f.binary, f.out, "invalid node ID \"../evil\""},
      {"node ID with a line feed", "node\nTAVRIN_X=1", f.sha, f.binary, f.out,
       "invalid node ID \"node\\nTAVRIN_X=1\""},
      {"node ID with a separator", "a\\b", f.sha, f.binary, f.out, "invalid node ID \"a\\\\b\""},
      {"source binary path, never read", "node-d", f.sha, "CMD\\tool", f.out,
       "source artifact is not allowed in runtime package: CMD\\tool"},
      {"upper-case digest", "node-d", upper, f.binary, f.out,
       "runtime SHA mismatch: binary=" + f.sha + " expected=" + upper},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BundleResult r;
    Error e = CreateEvidenceBundle(c.node, c.sha, c.binary, c.out, r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), c.error);
    EXPECT_FALSE(platform::exists(f.out));
    // The fixture's own build folder must be the sole entry: a refused run leaves nothing beside
    // the output either.
    EXPECT_EQ(testsupport::names(f.d.path()), std::vector<std::string>{"build"});
  }
  // A missing binary is told by the kind of error, since its text comes from the platform.
  BundleResult r;
  Error e = CreateEvidenceBundle("node-d", f.sha, f.d.at("missing"), f.out, r);
  EXPECT_TRUE(e.notExist()) << e.text();
  EXPECT_FALSE(platform::exists(f.out));
}

TEST(EvidenceBundle, ResultAndArchiveName) {
  Fixture f;
  BundleResult r;
  // Blanks around all four inputs are trimmed before use: " node-d " must give
  // node-d-runtime.tar.gz, and the trailing space must not become part of the output directory's
  // name.
  Error e = CreateEvidenceBundle(" node-d ", " " + f.sha + " ", " " + f.binary + " ", f.out + " ", r);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(r.node_id, "node-d");
  EXPECT_EQ(r.output_dir, f.out);
  EXPECT_EQ(r.archive_path, platform::join(f.out, "node-d-runtime.tar.gz"));
  EXPECT_FALSE(r.source_allowed);
  EXPECT_TRUE(r.binary_only);
  EXPECT_EQ(testsupport::names(f.out),
            (std::vector<std::string>{"ERA20_RUNTIME_PACKAGE_REPORT.md", "RUNTIME_PACKAGE_INSTALL_PLAN.md",
                                      "RUNTIME_PACKAGE_MANIFEST.json", "SHA256SUMS.txt", "node-d-runtime.tar.gz",
                                      "runtime"}));
  if (platform::hasPermissionBits()) {
    platform::FileInfo fi;
    ASSERT_FALSE(platform::stat(platform::join(f.out, "runtime/bin/tavrin-hub"), fi));
    EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0755));
  }
}

TEST(EvidenceBundle, StageMadeOfAnythingButRealDirectoriesIsRefused) {
  struct Case {
    const char* what;
    const char* linkAt;  // below the output directory, pointing at the outside directory
    const char* fileAt;  // or a plain file in the place of a directory
    const char* named;   // the path the error names, below the output directory
  };
  const std::vector<Case> cases = {
      {"stage is a link", "runtime", nullptr, "runtime"},
      {"bin is a link", "runtime/bin", nullptr, "runtime/bin"},
      {"etc is a link", "runtime/etc", nullptr, "runtime/etc"},
      {"etc is a file", nullptr, "runtime/etc", "runtime/etc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    TempDir outside;
    outside.write("keep.txt", "outside");
    // Makes just the parent of the planted entry, so that its own name is still free: for
    // "runtime" that is out, for "runtime/bin" it is out/runtime.
    f.d.mkdir(std::string(c.linkAt ? c.linkAt : c.fileAt) == "runtime" ? "out" : "out/runtime");
    if (c.linkAt) {
      if (platform::makeSymlink(outside.path(), f.d.at(std::string("out/") + c.linkAt)))
        GTEST_SKIP() << "no symbolic links here";
    } else {
      f.d.write(std::string("out/") + c.fileAt, "a file");
    }
    Error e = f.run();
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), "package stage is not a directory: " + f.d.at(std::string("out/") + c.named));
    // Had the run gone through the link, staged files would now stand next to keep.txt.
    EXPECT_EQ(testsupport::names(outside.path()), std::vector<std::string>{"keep.txt"});
    EXPECT_FALSE(platform::exists(platform::join(f.out, "SHA256SUMS.txt")));
  }
}

TEST(EvidenceBundle, LinkPlantedAtAStagedFileIsReplacedNotFollowed) {
  Fixture f;
  TempDir outside;
  const std::string victim = outside.write("victim.env", "keep me");
  // The folder is real and only the file inside it is a link, so the stage is accepted and the
  // write of that one file is what is tested.
  f.d.mkdir("out/runtime/etc");
  if (platform::makeSymlink(victim, f.d.at("out/runtime/etc/tavrin-node.env"))) GTEST_SKIP() << "no symbolic links here";
  Error e = f.run();
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(testsupport::readAll(victim), "keep me");
  EXPECT_EQ(testsupport::typeOf(f.d.at("out/runtime/etc/tavrin-node.env")), platform::FileType::Regular);
  EXPECT_EQ(testsupport::readAll(f.d.at("out/runtime/etc/tavrin-node.env")),
            "TAVRIN_NODE_ID=node-d\nTAVRIN_RUNTIME_SHA=" + f.sha + "\n");
}

TEST(EvidenceBundle, OnlyRegularFilesArePacked) {
  struct Case {
    const char* what;
    const char* rel;  // below the stage
    bool fifo;
  };
  const std::vector<Case> cases = {
      {"link to an outside file", "bin/zz-link", false},
      {"link to an outside directory", "data", false},
      {"FIFO", "etc/pipe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    TempDir outside;
    outside.write("secret.txt", "not for the node");
    const std::string at = f.d.at(std::string("out/runtime/") + c.rel);
    // Both folders are real, so the run gets past the stage directory check and is refused for the
    // planted entry itself.
    f.d.mkdir("out/runtime/bin");
    f.d.mkdir("out/runtime/etc");
    if (c.fifo) {
      // Goes on to the next case, not out of the test, so a platform lacking one kind of entry
      // still checks the others.
      if (!testsupport::makeFifo(at)) continue;  // no FIFOs here
    } else if (platform::makeSymlink(std::string(c.rel) == "data" ? outside.path() : outside.at("secret.txt"), at)) {
      continue;  // no symbolic links here
    }
    // Opening a FIFO for reading waits for a writer, so a run that opened this one would hang; the
    // helper turns that into a failure.
    Error e = testsupport::finishesWithoutBlocking([&] { return f.run(); }, {at});
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), std::string("unsupported file type in package stage: ") + c.rel);
    EXPECT_FALSE(platform::exists(platform::join(f.out, "node-d-runtime.tar.gz")));
    EXPECT_FALSE(platform::exists(platform::join(f.out, "SHA256SUMS.txt")));
  }
}

TEST(EvidenceBundle, LeftoverTemporaryFileInTheStageIsNotPacked) {
  Fixture f;
  // The name has the form of an atomic write's temporary, .<base>.tmp-<n>-<n>-<n>, with the staged
  // tavrin-node.env as its base.
  f.d.write("out/runtime/etc/.tavrin-node.env.tmp-1-2-3", "half a file");
  ASSERT_FALSE(f.run());
  const std::string sums = testsupport::readAll(platform::join(f.out, "SHA256SUMS.txt"));
  EXPECT_EQ(sums.find(".tmp-"), std::string::npos);
  if (platform::separator() == '/' && testsupport::haveTool("tar")) {
    testsupport::ProgramResult r = testsupport::runShell(
        "tar -tzf " + testsupport::shellQuoted(platform::join(f.out, "node-d-runtime.tar.gz")));
    // The exact listing also fixes the walk order and that names are relative to the stage,
    // without a leading runtime/.
    EXPECT_EQ(r.out, "bin/tavrin-hub\netc/nftables.conf\netc/tavrin-hub.service\netc/tavrin-node.env\n");
  }
}

// The packer walks the stage over held directories: a file or a folder swapped for a link to
// one outside after the walk listed their directory is refused, never packed from outside.
TEST(EvidenceBundle, PackerNeverReadsThroughALinkSwappedInAfterTheListing) {
  for (const char* swapped : {"extra.txt", "data"}) {
    SCOPED_TRACE(swapped);
    TempDir d;
    d.write("stage/bin/tavrin-hub", kBinary);
    d.write("stage/extra.txt", "left in the stage\n");
    d.write("stage/data/x", "inside\n");
    d.write("outside/x", "not for the node\n");
    const std::string at = d.at(std::string("stage/") + swapped);
    // The target is of the same kind as the entry it replaces, and outside/x matches data/x by
    // name. A packer that followed the link would therefore succeed and pack the outside text.
    const std::string target = std::string(swapped) == "data" ? d.at("outside") : d.at("outside/x");
    Error e;
    bool linked = false;
    // The swap runs while the packer is stopped at "walk-listed", when the directory has been
    // listed but the entry not yet opened. The archive goes beside the stage, not into it, so the
    // walk cannot meet its own output.
    ASSERT_TRUE(testsupport::callPausedAt(
        "walk-listed", [&] { e = createTarGz(testsupport::heldDir(d.path()), "out.tar.gz", testsupport::heldDir(d.at("stage"))); },
        [&] { linked = testsupport::swapForLink(at, d.at("moved"), target); }));
    // Without the swap the stage is ordinary and packing it would rightly succeed, so there is
    // nothing to check.
    if (!linked) GTEST_SKIP() << "links cannot be made here";
    EXPECT_TRUE(e);
    EXPECT_FALSE(platform::exists(d.at("out.tar.gz")));
  }
}

}  // namespace
}  // namespace runtimepackage

// A run refused at a folder another run holds (the scope approval at the documents folder, kez
// first-run run at its install root, kez bridge admission-install at its evidence folder) takes
// back the folders it made before its first write. And a run whose folder is swapped for a link
// between its make and its hold never reaches it by its path again. Held at that take-back, the folder it made
// above its own is moved aside and a link put in its place, to a folder that holds a file, or an
// empty folder, of the name of the folder made inside it: what another account that can write
// above the folders the operator names could do at that moment. Nothing where the link leads is
// removed, the link stays, nothing else changes, and what the run made goes from where it was
// moved or stays there: never another's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/testsupport.h"
#include "tests/bridge_install_tree.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;

struct Flow {
  const char* what;
  std::string program;
  std::function<Args(const TempDir& t)> setup;  // the root's inputs, and the words of the run
  std::string held;                             // the folder another run holds, below the root
  std::string made;                             // the folder the run makes inside pub/new
};

std::vector<Flow> flows() {
  using namespace sequenceux::testutil;
  return {
      {"tavrinctl's scope approval, refused at the documents folder", testsupport::tavrinctlBin(),
       [](const TempDir& t) {
         t.write(kCandidateRel, readyCandidate());
         return Args{"sequence", kApprove, "--root", t.path(), "--output", t.at("pub/new/out"),
                     "--candidate-scope-sha256", platform::sha256Hex(readyCandidate()), "--operator-approval-id",
                     "op-1", "--guardian-validation-id", "g-1", "--quorum-id", "q-1", "--rollback-plan-id", "rb-1",
                     "--revocation-plan-id", "rv-1", "--emergency-freeze-id", "ef-1", "--approve",
                     "--execute-switch", "--commit-approved-scope"};
       },
       "docs/tavrin-platform/era69", "out"},
      {"kez first-run run, refused at its install root", testsupport::kezBin(),
       [](const TempDir& t) {
         return Args{"first-run", "run", "--dry-run=false", "--install-root", t.at("inst"), "--evidence-dir",
                     t.at("pub/new/out"), "--json"};
       },
       "inst", "out"},
      {"kez bridge admission-install, refused at its evidence folder", testsupport::kezBin(),
       [](const TempDir& t) {
         bridgetree::candidate(t);
         Args args = bridgetree::installArgs(t);
         for (std::size_t i = 0; i + 1 < args.size(); i++)
           if (args[i] == "--install-root") args[i + 1] = t.at("pub/new/inst");
         args.push_back("--json");
         return args;
       },
       "ev", "inst"},
  };
}

// Every entry below dir outside pub, "/"-separated, with a file's digest (a lock file only
// named: one held on Windows cannot be read).
std::vector<std::string> outsidePub(const std::string& dir) {
  std::vector<std::string> out;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    std::string rel;
    (void)platform::relPath(dir, path, rel);
    std::string line = platform::toSlash(rel);
    if (line == "pub" || line.rfind("pub/", 0) == 0) return {};
    if (e.type == platform::FileType::Regular && e.name != evidencekit::kOutputLockName)
      line += " " + platform::sha256Hex(testsupport::readAll(path));
    out.push_back(line);
    return {};
  }));
  return out;
}

TEST(OutputTakeBack, AFolderMadeAndSwappedForALinkTakesNothingWhereTheLinkLeads) {
  for (const Flow& f : flows()) {
    for (const bool file : {true, false}) {
      SCOPED_TRACE(std::string(f.what) + (file ? ", a file where the link leads" : ", an empty folder there"));
      TempDir t;
      const Args args = f.setup(t);
      t.mkdir("pub");
      const std::string victim = t.at("victim");
      if (file) t.write("victim/" + f.made, "root's own\n");
      else t.mkdir("victim/" + f.made);
      platform::FileLock other;
      bool taken = false;
      ASSERT_FALSE(other.tryLock(platform::join(t.mkdir(f.held), evidencekit::kOutputLockName), taken));
      ASSERT_TRUE(taken);
      const std::vector<std::string> before = outsidePub(t.path());

      const std::string swappedAt = t.at("pub/new");
      bool reached = false, swappedIn = false;
      const auto r = swapped::runSwapped(f.program, args, "output-take-back", swappedAt, victim, reached, swappedIn,
                                         t.path());
      ASSERT_TRUE(reached) << "the run never took anything back\n" << r.out << r.err;
      if (!swappedIn) GTEST_SKIP() << "links cannot be made here";
      EXPECT_NE(r.code, 0);
      EXPECT_NE((r.out + r.err).find("is in use by another"), std::string::npos) << r.out << r.err;

      EXPECT_EQ(outsidePub(t.path()), before) << "nothing removed where the link leads, nothing else changed";
      platform::FileInfo fi;
      EXPECT_FALSE(platform::lstat(swappedAt, fi));
      EXPECT_EQ(fi.type, platform::FileType::Symlink) << "the link stays";
      const std::vector<std::string> left = swapped::listing(swappedAt + ".moved");
      EXPECT_TRUE(left.empty() || left == std::vector<std::string>{f.made})
          << "only what the run made, where it was moved";
    }
  }
}

// Held right after its output's folders are made, before it holds them, the folder the run made
// above its output is moved aside and a link put in its place, to a folder of another's: the run,
// accepted or refused at a folder another run holds, makes and writes nothing where the link
// leads. It stops there, or writes only into the folder it made (where it was moved) and seals it.
TEST(OutputTakeBack, AFolderSwappedBetweenItsMakeAndItsHoldLeadsTheRunNowhereElse) {
  for (const Flow& f : flows()) {
    if (f.made != "out") continue;  // (the runs whose output is made in pub/new)
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(f.what) + (refused ? "" : " (no other run holding its folder)"));
      TempDir t;
      const Args args = f.setup(t);
      t.mkdir("pub");
      const std::string victim = swapped::victim(t);
      const std::vector<std::string> before = swapped::listing(victim);
      platform::FileLock other;
      if (refused) {
        bool taken = false;
        ASSERT_FALSE(other.tryLock(platform::join(t.mkdir(f.held), evidencekit::kOutputLockName), taken));
        ASSERT_TRUE(taken);
      }
      const std::string swappedAt = t.at("pub/new");
      bool reached = false, swappedIn = false;
      const auto r =
          swapped::runSwapped(f.program, args, "output-made", swappedAt, victim, reached, swappedIn, t.path());
      ASSERT_TRUE(reached) << "the run made no folder\n" << r.out << r.err;
      if (!swappedIn) GTEST_SKIP() << "links cannot be made here";
      EXPECT_EQ(swapped::listing(victim), before) << "nothing made or written where the link leads\n" << r.out << r.err;
      platform::FileInfo fi;
      EXPECT_FALSE(platform::lstat(swappedAt, fi));
      EXPECT_EQ(fi.type, platform::FileType::Symlink) << "the link stays";
      const std::vector<std::string> left = swapped::listing(swappedAt + ".moved");
      if (r.code != 0 || refused) {
        EXPECT_NE(r.code, 0) << r.out << r.err;
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"out"})
            << "a run that stops writes nothing into the folder it made\n" << r.out << r.err;
      } else {
        swapped::expectSealedOrFailed(swappedAt, before, victim, true, r.out + r.err);
      }
    }
  }
}

}  // namespace

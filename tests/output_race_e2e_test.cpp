// Output folders of tavrinctl's writers as a black box: era22 objective-freeze (a freeze of
// the stage frame) and the runtime package runs (evidence, rebase). Two runs on one folder at
// the same moment (the first held at a test pause point while the second runs): one is refused
// and nothing of the other is removed. The order of a run's changes on disk (the test builds'
// trace): the folders are synced after the renames into them and around the manifest. A dead
// writer's temporary files beside a freeze's files: those of the names it writes go, a user's
// stay.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/runtimepackage/rebase.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::Change;
using testsupport::ProgramResult;
using testsupport::TempDir;

// The package runs' own lock file, while they still take one beside the kit's.
const std::string kPackageLockName = ".rebase-lock.tmp-0-0-0";

const std::string kBinary = std::string("\x7f" "ELF raced runtime\n", 19) + std::string(20000, 'r');
const std::string kSHA = platform::sha256Hex(kBinary);

ProgramResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, "", env);
}

// The inputs of every writer: an evidence root (empty: the objective audit then is pending,
// and the freeze still writes its whole folder), a runtime binary and a source package.
struct Inputs {
  TempDir d;
  Inputs() {
    d.mkdir("root");
    d.write("in/tavrin-hub", kBinary);
    using namespace targzfixture;
    d.write("in/pkg.tar.gz", gzipBytes(file("bin/tavrin-hub", kBinary, 0755) + file("etc/nftables.conf", "# policy\n") +
                                       file("etc/tavrin-node.env", "TAVRIN_NODE_ID=node-c\nX=1\n", 0600) + kEnd));
  }
};

// One writer of an output folder and the point where a test can hold it with the folder taken.
struct Writer {
  const char* name;
  const char* pausePoint;
  std::vector<std::string> (*args)(const Inputs& in, const std::string& out);
};

const Writer kFreeze{"objective-freeze", "output-seal", [](const Inputs& in, const std::string& out) {
                       return std::vector<std::string>{"era22", "objective-freeze", "--root", in.d.at("root"),
                                                       "--output", out};
                     }};
const Writer kEvidence{"evidence", "bundle-pieces-whole", [](const Inputs& in, const std::string& out) {
                         return std::vector<std::string>{"runtime-package", "evidence", "--node-id", "node-d",
                                                         "--runtime-sha", kSHA, "--binary", in.d.at("in/tavrin-hub"),
                                                         "--output", out};
                       }};
const Writer kRebase{"rebase", "rebase-move-in", [](const Inputs& in, const std::string& out) {
                       return std::vector<std::string>{"runtime-package", "rebase", "--node-id", "node-d",
                                                       "--runtime-sha", kSHA, "--source-package",
                                                       in.d.at("in/pkg.tar.gz"), "--output", out};
                     }};

bool isLockName(const std::string& name) { return name == evidencekit::kOutputLockName || name == kPackageLockName; }

// Every entry below dir: "/"-separated relative names, a regular file with the digest of its
// bytes (a lock file only named: one held on Windows cannot be opened).
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!platform::exists(dir)) return out;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> platform::Error {
    std::string rel;
    EXPECT_FALSE(platform::relPath(dir, path, rel));
    // (A file the held run writes ahead is open in it under a temporary name, which Windows does
    // not let another process read: its name stands for it.)
    out[platform::toSlash(rel)] = isLockName(en.name)                        ? "<lock>"
                                  : platform::isTempName(en.name)          ? "<written ahead>"
                                  : en.type == platform::FileType::Regular ? platform::sha256Hex(testsupport::readAll(path))
                                  : en.isDir()                             ? "<dir>"
                                                                           : "<other>";
    return {};
  }));
  return out;
}

// Every line of dir's SHA256SUMS.txt names a file with the digest it lists (the kit's verifier,
// and the host's checker where there is one).
void expectSumsVerify(const std::string& dir) {
  std::vector<std::string> findings;
  EXPECT_TRUE(evidencekit::missingAwareSumsCheck(dir, findings)) << dir << ": " << testing::PrintToString(findings);
  testsupport::expectVerifies(dir);
}

void expectNoLockLeft(const std::string& dir) {
  EXPECT_FALSE(platform::exists(platform::join(dir, evidencekit::kOutputLockName))) << dir;
  EXPECT_FALSE(platform::exists(platform::join(dir, kPackageLockName))) << dir;
}

// ---- two writers on one folder ----

// The first writer is held at its pause point, with the folder taken, while the second runs on
// the same folder; then the first goes on. The second is refused with the kit's words and
// removes nothing of the first (the first's live temporary files included); the first ends
// well with a SHA256SUMS.txt that verifies every line. Never do both exit 0.
//
// The cases with a package run hold only once the package runs take the kit's lock
// (.output-lock.tmp-0-0-0) instead of their own: until then a freeze and a package run do not
// see each other, both exit 0, and these cases fail.
struct Race {
  const Writer* first;
  const Writer* second;
};

void expectOneWins(const Inputs& in, const Race& c, const std::string& out) {
  std::map<std::string, std::string> atPause, afterSecond;
  ProgramResult second;
  bool reached = false;
  const ProgramResult first = testsupport::runPausedAt(
      testsupport::tavrinctlBin(), c.first->args(in, out), c.first->pausePoint,
      [&] {
        atPause = tree(out);
        second = run(c.second->args(in, out));
        afterSecond = tree(out);
      },
      reached);
  ASSERT_TRUE(reached) << "never got to " << c.first->pausePoint << ": " << first.err;
  EXPECT_FALSE(first.code == 0 && second.code == 0) << "both runs ended well on one folder";

  EXPECT_EQ(second.code, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("output directory is in use by another "), std::string::npos) << second.err;
  EXPECT_NE(second.err.find(out), std::string::npos) << second.err;
  for (const auto& [rel, content] : atPause) {
    const auto now = afterSecond.find(rel);
    EXPECT_TRUE(now != afterSecond.end() && now->second == content) << "the held run's " << rel << " was changed";
  }

  EXPECT_EQ(first.code, 0) << first.err;
  if (first.code == 0) expectSumsVerify(out);
  expectNoLockLeft(out);
}

TEST(OutputRace, AFreezeHeldAtItsSealRefusesASecondFreeze) {
  Inputs in;
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "reused folder" : "new folder");
    const std::string out = in.d.at(reused ? "reused" : "new");
    if (reused) {
      ASSERT_EQ(run(kFreeze.args(in, out)).code, 0);
      in.d.write("reused/notes/draft.md", "operator's draft\n");
    }
    expectOneWins(in, {&kFreeze, &kFreeze}, out);
  }
}

// Until the package runs take the kit's lock, these fail (both runs end well).
TEST(OutputRace, AFreezeAndAPackageRunOnOneFolderNeverBothEndWell) {
  Inputs in;
  const std::vector<Race> cases = {
      {&kFreeze, &kEvidence},
      {&kFreeze, &kRebase},
      {&kEvidence, &kFreeze},
      {&kRebase, &kFreeze},
  };
  int i = 0;
  for (const Race& c : cases) {
    SCOPED_TRACE(std::string(c.first->name) + " held at " + c.first->pausePoint + ", then " + c.second->name);
    expectOneWins(in, c, in.d.at("out-" + std::to_string(i++)));
  }
}

// Two package runs on one folder: the package runs' own lock already keeps them apart.
TEST(OutputRace, APackageRunHeldRefusesAnother) {
  Inputs in;
  const std::vector<Race> cases = {{&kEvidence, &kRebase}, {&kRebase, &kEvidence}};
  int i = 0;
  for (const Race& c : cases) {
    SCOPED_TRACE(std::string(c.first->name) + " held at " + c.first->pausePoint + ", then " + c.second->name);
    expectOneWins(in, c, in.d.at("out-" + std::to_string(i++)));
  }
}

// ---- the order of the changes on disk ----

// A run of w into out with every change it makes on disk traced.
std::vector<Change> traced(const Inputs& in, const Writer& w, const std::string& out, const std::string& traceFile) {
  const ProgramResult r = run(w.args(in, out), {testsupport::traceChangesEnv(traceFile)});
  EXPECT_EQ(r.code, 0) << r.err;
  return testsupport::readChanges(traceFile);
}

// Every file renamed into the freeze's folder is followed by a sync of that folder before
// SHA256SUMS.txt is renamed in, and the folder is synced again after it: once the freeze exits
// 0, a power cut leaves the manifest with the files it lists.
TEST(OutputOrder, AFreezeSyncsItsFolderBeforeAndAfterTheManifest) {
  Inputs in;
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "reused folder" : "new folder");
    const std::string out = in.d.at(reused ? "reused" : "new");
    if (reused) {
      ASSERT_EQ(run(kFreeze.args(in, out)).code, 0);
      in.d.write("reused/notes/draft.md", "operator's draft\n");
    }
    const std::vector<Change> t = traced(in, kFreeze, out, in.d.at(reused ? "trace-reused" : "trace-new"));
    const std::string top = testsupport::traceName(out);
    const std::string sums = top + "/SHA256SUMS.txt";
    const std::size_t sumsAt = testsupport::lastChange(t, "rename", sums);
    ASSERT_NE(sumsAt, testsupport::kNoChange) << testsupport::traceText(t);
    EXPECT_EQ(testsupport::unsyncedBefore(t, 0, sumsAt,
                                          [&](const Change& c) {
                                            return c.name != top && testsupport::traceWithin(c.name, top);
                                          }),
              std::vector<std::string>{})
        << testsupport::traceText(t);
    EXPECT_TRUE(testsupport::syncedBetween(t, top, sumsAt)) << testsupport::traceText(t);
    expectSumsVerify(out);
  }
}

// The package runs' order. These hold once the package runs write through the kit's output
// folder; until then they fail:
//  - the journal says "commit" (its last write) only after every folder of the work directory
//    (and the output, which holds it) is synced;
//  - the output is synced after the moves of the pieces into it and before SHA256SUMS.txt is
//    renamed in;
//  - the output is synced after the manifest's rename and after the journal's removal.
TEST(OutputOrder, PackageRunsSyncTheWorkBeforeTheCommitAndTheOutputAroundTheManifest) {
  Inputs in;
  struct Case {
    const Writer* w;
    bool reused;  // over an earlier package, whose pieces are moved aside
  };
  const std::vector<Case> cases = {{&kEvidence, false}, {&kEvidence, true}, {&kRebase, false}, {&kRebase, true}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.w->name) + (c.reused ? " over an earlier package" : " into a new folder"));
    const std::string out = in.d.at("out-" + std::to_string(i));
    if (c.reused) {
      ASSERT_EQ(run(kEvidence.args(in, out)).code, 0);
    }
    const std::vector<Change> t = traced(in, *c.w, out, in.d.at("trace-" + std::to_string(i++)));
    const std::string top = testsupport::traceName(out);
    const std::string journal = top + "/" + runtimepackage::kRebaseJournalName;

    // The work directory: the first folder made at the top under a temporary name.
    std::string work;
    for (const Change& ch : t) {
      if (work.empty() && ch.op == "mkdir" && testsupport::traceFolderOf(ch.name) == top &&
          platform::isTempName(ch.name.substr(top.size() + 1)))
        work = ch.name;
    }
    ASSERT_FALSE(work.empty()) << testsupport::traceText(t);

    const std::size_t commitAt = testsupport::lastChange(t, "rename", journal);
    const std::size_t sumsAt = testsupport::lastChange(t, "rename", top + "/SHA256SUMS.txt");
    const std::size_t journalGone = testsupport::lastChange(t, "remove", journal);
    ASSERT_NE(commitAt, testsupport::kNoChange) << testsupport::traceText(t);
    ASSERT_NE(sumsAt, testsupport::kNoChange) << testsupport::traceText(t);
    ASSERT_NE(journalGone, testsupport::kNoChange) << testsupport::traceText(t);
    ASSERT_LT(commitAt, sumsAt);

    EXPECT_EQ(testsupport::unsyncedBefore(t, 0, commitAt,
                                          [&](const Change& ch) { return testsupport::traceWithin(ch.name, work); }),
              std::vector<std::string>{})
        << "the work directory unsynced when the journal says commit";
    EXPECT_EQ(testsupport::unsyncedBefore(t, commitAt + 1, sumsAt,
                                          [&](const Change& ch) {
                                            return testsupport::traceWithin(ch.name, top) && ch.name != top &&
                                                   !testsupport::traceWithin(ch.name, work);
                                          }),
              std::vector<std::string>{})
        << "the output unsynced after the moves, before the manifest";
    EXPECT_TRUE(testsupport::syncedBetween(t, top, sumsAt)) << "after the manifest:\n"
                                                            << testsupport::traceText(t, sumsAt);
    EXPECT_TRUE(testsupport::syncedBetween(t, top, journalGone)) << "after the journal's removal:\n"
                                                                 << testsupport::traceText(t, journalGone);
    expectSumsVerify(out);
  }
}

// ---- a dead writer's leftovers ----

// A killed freeze's temporary files of the names a freeze writes go with the next freeze into
// that folder; a user's file of another name in the temporary form, and a folder in that form,
// stay; the lock goes with the run.
TEST(OutputLeftovers, AFreezeRemovesADeadFreezesTemporaryFilesAndNoOthers) {
  Inputs in;
  const std::string out = in.d.at("out");
  const std::vector<std::string> dead = {".SHA256SUMS.txt.tmp-1-2-3", ".ERA22_OBJECTIVE_AUDIT.json.tmp-4-5-6",
                                         ".ERA22_OBJECTIVE_AUDIT_REPORT.md.tmp-7-8-9"};
  for (const std::string& name : dead) in.d.write("out/" + name, "half written\n");
  in.d.write("out/.notes.md.tmp-1-2-3", "the operator's\n");
  in.d.write("out/.x.tmp-1-1-1/kept.txt", "the operator's folder\n");

  const ProgramResult r = run(kFreeze.args(in, out));
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& name : dead) EXPECT_FALSE(platform::exists(platform::join(out, name))) << name;
  EXPECT_EQ(testsupport::readAll(platform::join(out, ".notes.md.tmp-1-2-3")), "the operator's\n");
  EXPECT_EQ(testsupport::readAll(platform::join(out, platform::fromSlash(".x.tmp-1-1-1/kept.txt"))),
            "the operator's folder\n");
  expectNoLockLeft(out);
  expectSumsVerify(out);
}

}  // namespace

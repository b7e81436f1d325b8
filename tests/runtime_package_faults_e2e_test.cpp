// tavrinctl runtime-package evidence and rebase into a reused output (an earlier package, a
// user's folder, a stray file) when a step fails: each single change on disk made to fail in
// turn (the test builds' fault hook), an old package that cannot be removed, a folder at a name
// the run writes as a file, a file held open, a kept file edited during the run. Whatever fails,
// the output ends as it was or whole, the user's files never change, and the next run finishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/runtime_package_trees.h"

namespace {

using namespace runtimepackagetrees;
using testsupport::ProgramResult;
using testsupport::TempDir;

const std::string kOldBinary = "old runtime\n";
const std::string kNewBinary = std::string("\x7f" "ELF faulted runtime\n", 21) + std::string(20000, 'f');
const std::string kNewSHA = platform::sha256Hex(kNewBinary);

// The user's files of the reused output, which no run may change.
const std::vector<std::string> kUserFiles = {"notes/draft.md", "stray.txt"};

// A tree with every temporary name (the kit's temporary files and work directories, the journal,
// the lock) left out: what an output is, whatever a run left for the next one to remove.
std::map<std::string, std::string> lasting(const std::map<std::string, std::string>& all) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, content] : all) {
    bool temp = false;
    for (const std::string& part : textutil::split(rel, "/")) temp = temp || platform::isTempName(part);
    if (!temp) out[rel] = content;
  }
  return out;
}

// One verb of the family, run into an output.
struct Verb {
  const char* name;
  std::vector<std::string> (*args)(const TempDir& d, const std::string& out);
};

std::vector<std::string> evidenceArgs(const TempDir& d, const std::string& out) {
  return {"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha", kNewSHA,
          "--binary",        d.at("in/tavrin-hub"), "--output", out};
}

std::vector<std::string> rebaseArgs(const TempDir& d, const std::string& out) {
  return {"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", kNewSHA,
          "--source-package", d.at("in/pkg.tar.gz"), "--output", out};
}

const Verb kEvidence{"evidence", evidenceArgs};
const Verb kRebase{"rebase", rebaseArgs};

ProgramResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, "", env);
}

// The inputs of both verbs, and a reused output for node-d at "base": an earlier evidence run
// with a file of the operator's left in its stage, a user's folder and a stray file, sealed.
// reference is what a run of each verb into a copy of base makes when nothing fails. Made once
// for every test of the program (made tells whether that went well), and never changed after
// but for inputs added beside the others.
struct Prepared {
  TempDir d;
  std::map<std::string, std::map<std::string, std::string>> reference;
  bool made = true;

  Prepared() {
    d.write("in/tavrin-hub", kNewBinary);
    using namespace targzfixture;
    d.write("in/pkg.tar.gz", gzipBytes(file("bin/tavrin-hub", kNewBinary, 0755) + file("etc/nftables.conf", "# policy\n") +
                                       file("etc/tavrin-node.env", "TAVRIN_NODE_ID=node-c\nX=1\n", 0600) + kEnd));
    d.write("old/tavrin-hub", kOldBinary);
    d.write("base/runtime/extra/keep.txt", "left in the stage\n");
    auto r = run({"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha", platform::sha256Hex(kOldBinary),
                  "--binary", d.at("old/tavrin-hub"), "--output", d.at("base")});
    EXPECT_EQ(r.code, 0) << r.err;
    made = made && r.code == 0;
    d.write("base/notes/draft.md", "operator's draft\n");
    d.write("base/stray.txt", "stray\n");
    // (sealed again, by the verb itself: the output is a whole package with the user's files)
    r = run({"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha", platform::sha256Hex(kOldBinary),
             "--binary", d.at("old/tavrin-hub"), "--output", d.at("base")});
    EXPECT_EQ(r.code, 0) << r.err;
    made = made && r.code == 0;
    // (the two reference runs side by side, each into a copy of its own)
    const std::vector<const Verb*> verbs = {&kEvidence, &kRebase};
    std::vector<std::map<std::string, std::string>> trees(verbs.size());
    std::vector<char> clean(verbs.size(), 0);
    testsupport::sideBySide(verbs.size(), [&](std::size_t i) {
      const std::string out = d.at(std::string("ref-") + verbs[i]->name);
      testsupport::copyTree(d.at("base"), out);
      const auto ref = run(verbs[i]->args(d, out));
      EXPECT_EQ(ref.code, 0) << ref.err;
      clean[i] = ref.code == 0;
      trees[i] = tree(out);
    });
    for (std::size_t i = 0; i < verbs.size(); ++i) {
      reference[verbs[i]->name] = trees[i];
      made = made && clean[i];
    }
  }
};

Prepared& prepared() {
  static Prepared p;
  return p;
}

// A test's view of the prepared inputs and output (d, reference), and a folder of its own (own)
// for the outputs it runs into.
struct Fixture {
  Prepared& shared = prepared();
  const TempDir& d = shared.d;
  const std::map<std::string, std::map<std::string, std::string>>& reference = shared.reference;
  TempDir own;

  Fixture() { EXPECT_TRUE(shared.made) << "the inputs and the reused output could not be made"; }

  // A copy of base of its own, at name below the test's folder.
  std::string fresh(const std::string& name) {
    const std::string out = own.at(name);
    testsupport::copyTree(d.at("base"), out);
    return out;
  }
};

// How many changes on disk a run of v makes into a fresh copy of the output when nothing fails
// (its trace, one line a change): a run failing at change n gets to it exactly when n is no more
// than that.
int changesOfACleanRun(Fixture& f, const Verb& v, const std::string& name) {
  const std::string out = f.fresh(name);
  const std::string trace = f.own.at(name + ".trace");
  const auto r = run(v.args(f.d, out), {testsupport::traceChangesEnv(trace)});
  EXPECT_EQ(r.code, 0) << r.err;
  const int changes = static_cast<int>(testsupport::readChanges(trace).size());
  EXPECT_GT(changes, 0);
  return changes;
}

// first, first + stride, ... up to the first past last.
std::vector<int> pointsThrough(int first, int stride, int last) {
  std::vector<int> points;
  for (int n = first;; n += stride) {
    points.push_back(n);
    if (n > last) return points;
  }
}

// Whether out holds the whole new package of verb v: the same lasting tree as the reference run
// (the archive compared by its entries, as it carries the files' times) and SHA256SUMS.txt
// verifying every line.
bool whole(Fixture& f, const Verb& v, const std::string& out) {
  const auto now = lasting(tree(out)), want = lasting(f.reference.at(v.name));
  if (!sumsVerify(out) || now.size() != want.size()) return false;
  for (const auto& [rel, content] : want) {
    if (!now.count(rel)) return false;
    if (rel == "SHA256SUMS.txt") continue;
    if (textutil::hasSuffix(rel, ".tar.gz")) {
      if (archiveEntries(platform::join(out, rel)) !=
          archiveEntries(platform::join(f.d.at(std::string("ref-") + v.name), rel)))
        return false;
    } else if (now.at(rel) != content) {
      return false;
    }
  }
  return true;
}

// A run's end state by the rule: exit 0 only with the output whole; a refusal leaves it as it
// was (only temporary names may stay), or whole when the failure came after it was (the
// journal's removal); the user's files unchanged in every case.
void expectAsItWasOrWhole(Fixture& f, const Verb& v, const std::string& out,
                          const std::map<std::string, std::string>& before, const ProgramResult& r) {
  const auto now = tree(out);
  for (const std::string& user : kUserFiles) EXPECT_EQ(now.count(user) ? now.at(user) : "", before.at(user)) << user;
  if (r.code == 0) {
    EXPECT_TRUE(whole(f, v, out)) << r.err;
    return;
  }
  EXPECT_EQ(r.code, 1) << r.err;
  // (after the fault hook's own line, where it fired)
  const std::string failed = "runtime package " + std::string(v.name) + " failed: ";
  EXPECT_TRUE(r.err.rfind(failed, 0) == 0 || r.err.find("\n" + failed) != std::string::npos) << r.err;
  if (lasting(now) == lasting(before)) {
    EXPECT_TRUE(sumsVerify(out));
    if (textutil::hasSuffix(r.err, kAsItWas)) return;
  }
  EXPECT_TRUE(whole(f, v, out)) << "neither as it was nor whole: " << r.err;
  EXPECT_TRUE(textutil::hasSuffix(r.err, kCommitted)) << r.err;
}

// The next run, with nothing in its way, finishes: the whole package, no journal and no
// temporary name left.
void expectNextRunFinishes(Fixture& f, const Verb& v, const std::string& out) {
  const auto r = run(v.args(f.d, out));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(whole(f, v, out));
  EXPECT_EQ(tempNamesBelow(out), std::vector<std::string>{});
}

// Every change on disk of a run made to fail in turn, one per run, up to the first run past the
// last change, which runs clean.
void sweep(const Verb& v) {
  Fixture f;
  // Under wine each run costs far more: there every third change is failed.
  const int stride = kWindows ? 3 : 1;
  const int changes = changesOfACleanRun(f, v, "clean");
  ASSERT_LT(changes, 2000) << "no end to the changes";
  const std::vector<int> points = pointsThrough(1, stride, changes);
  std::vector<char> fired(points.size(), 0);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t i) {
        const int n = points[i];
        SCOPED_TRACE(std::string(v.name) + ": change " + std::to_string(n));
        const std::string out = f.fresh("out-" + std::to_string(n));
        const auto before = tree(out);
        const auto r = run(v.args(f.d, out), {"TAVRIN_TEST_FAIL_AT=" + std::to_string(n)});
        if (r.err.find("injected failure at change " + std::to_string(n) + " (") == std::string::npos) {
          // Past the run's last change: a clean run.
          EXPECT_EQ(r.code, 0) << r.err;
          EXPECT_TRUE(whole(f, v, out));
          return;
        }
        fired[i] = 1;
        expectAsItWasOrWhole(f, v, out, before, r);
        expectNextRunFinishes(f, v, out);
      },
      kSideBySide);
  // The fault fired at every change the clean run made, and only there.
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(fired[i] != 0, points[i] <= changes) << v.name << ": change " << points[i] << " of " << changes;
  // Locking, the work directory, the pieces, the journal, each move and the sums all change the
  // disk.
  EXPECT_GE(std::count(fired.begin(), fired.end(), 1) * stride, 40);
}

TEST(RuntimePackageFaults, EvidenceSurvivesAFailureAtEveryChange) { sweep(kEvidence); }

// A commit that fails at its last move takes its moves back, and every folder they touched (the
// output, the work directory's new/ and old/) is synced before the journal stops saying
// "commit": a power cut never keeps the journal's word and loses a move back. Where that sync
// fails, it is said, and the journal keeps saying "commit": the next run finishes the package.
TEST(RuntimePackageFaults, ACommitTakenBackIsDurableBeforeItsJournalSaysSo) {
  Fixture f;
  const std::string clean = f.fresh("traced-clean");
  const std::string traceClean = f.own.at("traced-clean.trace");
  ASSERT_EQ(run(evidenceArgs(f.d, clean), {testsupport::traceChangesEnv(traceClean)}).code, 0);
  const std::vector<testsupport::Change> t = testsupport::readChanges(traceClean);
  const std::size_t lastMove = testsupport::lastChange(t, "rename", testsupport::traceName(clean) + "/runtime");
  ASSERT_NE(lastMove, testsupport::kNoChange) << testsupport::traceText(t);

  // The last move failing: the moves taken back are synced before the journal's next word.
  const std::string out = f.fresh("failed-move");
  const std::string trace = f.own.at("failed-move.trace");
  const auto r = run(evidenceArgs(f.d, out),
                     {testsupport::traceChangesEnv(trace), "TAVRIN_TEST_FAIL_AT=" + std::to_string(lastMove + 1)});
  EXPECT_NE(r.code, 0) << r.err;
  const std::vector<testsupport::Change> back = testsupport::readChanges(trace);
  const std::string journal = testsupport::traceName(out) + "/" + runtimepackage::kRebaseJournalName;
  const std::size_t rewritten = testsupport::firstChange(back, "rename", journal, lastMove + 1);
  ASSERT_NE(rewritten, testsupport::kNoChange) << testsupport::traceText(back, lastMove);
  const auto inOutput = [&](const testsupport::Change& c) {
    return testsupport::traceWithin(c.name, testsupport::traceName(out));
  };
  EXPECT_EQ(testsupport::unsyncedBefore(back, lastMove + 1, rewritten, inOutput), std::vector<std::string>{})
      << testsupport::traceText(back, lastMove);
  expectNextRunFinishes(f, kEvidence, out);

  // The same, the first of those syncs failing too.
  std::size_t firstSync = testsupport::kNoChange;
  for (std::size_t i = lastMove + 1; i < rewritten && firstSync == testsupport::kNoChange; i++)
    if (back[i].op == "sync") firstSync = i;
  ASSERT_NE(firstSync, testsupport::kNoChange) << testsupport::traceText(back, lastMove);
  const std::string again = f.fresh("failed-sync");
  const auto s = run(evidenceArgs(f.d, again), {"TAVRIN_TEST_FAIL_AT=" + std::to_string(lastMove + 1) + "," +
                                                    std::to_string(firstSync + 1)});
  EXPECT_NE(s.code, 0) << s.err;
  EXPECT_NE(s.err.find("; what was put back could not be made durable (sync "), std::string::npos) << s.err;
  EXPECT_TRUE(textutil::hasSuffix(s.err, kCommitted)) << s.err;
  EXPECT_EQ(testsupport::readAll(platform::join(again, runtimepackage::kRebaseJournalName)).rfind("state: commit\n", 0),
            0u);
  expectNextRunFinishes(f, kEvidence, again);
}
TEST(RuntimePackageFaults, RebaseSurvivesAFailureAtEveryChange) { sweep(kRebase); }

// An old package the run cannot remove: a folder of its stage that the operator's own account
// cannot write (a packaged tree often has them), one owned by another account, or on Windows a
// file of it held open without sharing. It never stands in the way of the new package: the run
// puts it in place whole, or (where the system will not move a folder with a file held open)
// leaves the output as it was; the next run finishes either way.
TEST(RuntimePackageFaults, AnOldPackageThatCannotBeRemovedNeverBlocksTheNewOne) {
  struct Case {
    const char* what;
    const char* path;  // below the output's stage
    bool foreign;      // owned by another account
  };
  std::vector<Case> cases;
  if (kWindows) {
    cases.push_back({"a file held open", "bin/tavrin-hub", false});
  } else {
    cases.push_back({"a read-only folder of the operator's", "bin", false});
    if (testsupport::haveTool("chown") && testsupport::runShell("test $(id -u) = 0").code == 0)
      cases.push_back({"a folder of another account", "extra", true});
  }
  Fixture f;
  std::vector<std::pair<const Verb*, Case>> runs;
  for (const Verb* v : {&kEvidence, &kRebase})
    for (const auto& c : cases) runs.push_back({v, c});
  testsupport::sideBySide(
      runs.size(),
      [&](std::size_t i) {
        const auto& [v, c] = runs[i];
        SCOPED_TRACE(std::string(v->name) + ": " + c.what);
        const std::string out = f.fresh(std::string("blocked-") + v->name + "-" + (c.foreign ? "foreign" : "own"));
        const std::string held = platform::join(platform::join(out, "runtime"), platform::fromSlash(c.path));
        const auto before = tree(out);
        ProgramResult r;
        if (kWindows) {
          testsupport::DeniedFile denied(held);
          r = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
        } else {
          if (c.foreign) {
            ASSERT_EQ(testsupport::runShell("chown -R 65534:65534 " + testsupport::shellQuoted(held)).code, 0);
          } else {
            ASSERT_FALSE(platform::chmod(held, 0555));
          }
          r = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
        }
        if (!kWindows) {
          EXPECT_EQ(r.code, 0) << r.err;
        }
        expectAsItWasOrWhole(f, *v, out, before, r);
        // Another run with the obstacle still there is no worse off.
        if (!kWindows) {
          const auto again = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
          EXPECT_EQ(again.code, 0) << again.err;
          EXPECT_TRUE(whole(f, *v, out));
        }
        expectNextRunFinishes(f, *v, out);
      },
      kSideBySide);
}

// A folder at a name the evidence run writes as a file is the operator's: the run is refused
// before it writes anything, the folder and the rest of the output as they were. On Windows a
// file the run replaces, held open without sharing, refuses it as well, or is replaced whole.
TEST(RuntimePackageFaults, EvidenceMeetsWhatStandsAtItsNamesBeforeItWrites) {
  Fixture f;
  const std::vector<std::string> folders = {"RUNTIME_PACKAGE_MANIFEST.json", "node-d-runtime.tar.gz",
                                            "runtime/etc/tavrin-hub.service"};
  testsupport::sideBySide(
      folders.size(),
      [&](std::size_t i) {
        const std::string& folder = folders[i];
        SCOPED_TRACE("a folder at " + folder);
        const std::string name = "folder-" + std::to_string(i);
        const std::string out = f.fresh(name);
        const std::string at = platform::join(out, platform::fromSlash(folder));
        ASSERT_FALSE(platform::removeFile(at));
        f.own.write(name + "/" + folder + "/inside.txt", "operator's\n");
        const auto before = tree(out);
        const auto r = run(evidenceArgs(f.d, out));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "runtime package evidence failed: cannot replace a directory with a package file: " + at +
                             "\n" + kAsItWas);
        EXPECT_EQ(tree(out), before);
      },
      kSideBySide);
  if (kWindows) {
    const std::vector<std::string> files = {"SHA256SUMS.txt", "node-d-runtime.tar.gz", "runtime/bin/tavrin-hub"};
    testsupport::sideBySide(
        files.size(),
        [&](std::size_t i) {
          const std::string& file = files[i];
          SCOPED_TRACE("held open: " + file);
          const std::string out = f.fresh("held-" + std::to_string(i));
          const auto before = tree(out);
          ProgramResult r;
          {
            testsupport::DeniedFile denied(platform::join(out, platform::fromSlash(file)));
            r = testsupport::runDenied(testsupport::tavrinctlBin(), evidenceArgs(f.d, out));
          }
          expectAsItWasOrWhole(f, kEvidence, out, before, r);
          expectNextRunFinishes(f, kEvidence, out);
        },
        kSideBySide);
  }
}

// On Windows, a file of the output held open without sharing by another program (as an indexer or
// a scanner holds one) keeps a run from moving it: the run says that the output is as it was, and
// it is, with no work directory and no journal left for the next run to remove.
TEST(RuntimePackageFaults, AFileHeldByAnotherProgramLeavesNoWorkBehind) {
  if (!kWindows) GTEST_SKIP() << "a file held without sharing keeps it from being moved on Windows";
  Fixture f;
  std::vector<std::pair<const Verb*, const char*>> cases;
  for (const Verb* v : {&kEvidence, &kRebase})
    for (const char* file :
         {"SHA256SUMS.txt", "RUNTIME_PACKAGE_MANIFEST.json", "node-d-runtime.tar.gz", "runtime/bin/tavrin-hub"})
      cases.push_back({v, file});
  std::vector<char> refused(cases.size(), 0);
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t i) {
        const auto& [v, file] = cases[i];
        SCOPED_TRACE(std::string(v->name) + ", held open: " + file);
        const std::string out = f.fresh("held-work-" + std::to_string(i));
        const auto before = tree(out);
        ProgramResult r;
        {
          testsupport::DeniedFile denied(platform::join(out, platform::fromSlash(file)));
          r = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
        }
        if (r.code == 0) {  // (a folder that holds the file may be moved all the same)
          EXPECT_TRUE(whole(f, *v, out));
          return;
        }
        refused[i] = 1;
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(textutil::hasSuffix(r.err, "\n" + kAsItWas)) << r.err;
        EXPECT_EQ(lasting(tree(out)), lasting(before));
        EXPECT_EQ(tempNamesBelow(out), std::vector<std::string>{});
      },
      kSideBySide);
  EXPECT_GT(std::count(refused.begin(), refused.end(), 1), 0);
}

// A kept file edited while the evidence run makes its pieces (a large binary takes a while) is
// listed with the digest of its new content: SHA256SUMS.txt verifies from the moment it is
// written.
TEST(RuntimePackageFaults, AnEditDuringTheEvidenceRunIsSealedAsItStands) {
  Fixture f;
  const std::string out = f.fresh("edited");
  bool reached = false;
  const auto r = testsupport::runPausedAt(
      testsupport::tavrinctlBin(), evidenceArgs(f.d, out), "bundle-pieces-whole",
      [&] { f.own.write("edited/notes/draft.md", "edited while the run was under way\n"); }, reached);
  ASSERT_TRUE(reached);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(sumsVerify(out));
}

// Whether out's SHA256SUMS.txt verifies (the kit's verifier and the common checksum tool) and
// lists the operator's draft with the digest of content, which the draft holds.
void expectSealedAsItStands(const std::string& out, const std::string& content) {
  EXPECT_TRUE(sumsVerify(out));
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  EXPECT_EQ(testsupport::readAll(platform::join(out, platform::fromSlash("notes/draft.md"))), content);
  EXPECT_NE(testsupport::readAll(platform::join(out, "SHA256SUMS.txt")).find(platform::sha256Hex(content) + "  notes/draft.md\n"),
            std::string::npos);
}

// A kept file edited at each point of a run's commit, from the hashing of what the sums will list
// to the sums in place (before they are checked there), by either verb, and while a run finishes
// the commit of one that was killed: the run never ends with exit 0 over sums that fail; they
// list the file as it stands.
TEST(RuntimePackageFaults, AKeptFileEditedDuringTheCommitIsSealedAsItStands) {
  Fixture f;
  // A run killed once its journal says "commit" is finished by the next one (finishing); that
  // one then fails on its own (a source package that holds no archive), so the sums in place
  // are those it wrote for the killed run's package.
  using namespace targzfixture;
  f.d.write("in/broken.tar.gz", gzipBytes("no archive in here\n"));
  struct Case {
    const Verb* verb;
    const char* point;
    bool finishing;
  };
  std::vector<Case> cases;
  for (const Verb* v : {&kEvidence, &kRebase})
    for (const char* point : {"package-hashed", "rebase-move-in", "package-moved", "sums-written"})
      cases.push_back({v, point, false});
  for (const char* point : {"package-moved", "sums-written"}) cases.push_back({&kRebase, point, true});
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.finishing ? std::string("finishing a killed run, edited at ") + c.point
                                 : std::string(c.verb->name) + ": edited at " + c.point);
        const std::string name = "edit-" + std::to_string(i);
        const std::string out = f.fresh(name);
        std::vector<std::string> args = c.verb->args(f.d, out);
        std::string edited = "the operator's draft, edited at " + std::string(c.point) + "\n";
        if (c.finishing) {
          const auto killed = run(evidenceArgs(f.d, out), {"TAVRIN_TEST_REBASE_STOP_AT=2"});
          ASSERT_EQ(killed.code, 137) << killed.err;
          ASSERT_EQ(
              testsupport::readAll(platform::join(out, runtimepackage::kRebaseJournalName)).rfind("state: commit\n", 0),
              0u);
          args[7] = f.d.at("in/broken.tar.gz");
          edited = "the operator's draft, edited while a killed run is finished\n";
        }
        bool reached = false;
        const auto r = testsupport::runPausedAt(
            testsupport::tavrinctlBin(), args, c.point, [&] { f.own.write(name + "/notes/draft.md", edited); }, reached);
        ASSERT_TRUE(reached);
        if (c.finishing) {
          EXPECT_EQ(r.code, 1) << r.err;
          EXPECT_FALSE(platform::exists(platform::join(out, runtimepackage::kRebaseJournalName)));
        } else {
          EXPECT_EQ(r.code, 0) << r.err;
        }
        expectSealedAsItStands(out, edited);
      },
      kSideBySide);
}

// ---- the outcome a failed run reports is the outcome that stays ----

const Verb& otherVerb(const Verb& v) { return &v == &kEvidence ? kRebase : kEvidence; }

enum class Told { Whole, AsItWas, Committed };

// A run's end state against what it said: exit 0 only over the whole package; "the output is as
// it was" only with every lasting file as before (the old sums verifying); "the new package is
// committed; the next run finishes it" with the journal at "commit" (or the package already
// whole). A SHA256SUMS.txt at the top never vouches for a mix; the user's files never change.
Told expectAsTold(Fixture& f, const Verb& v, const std::string& out, const std::map<std::string, std::string>& before,
                  const ProgramResult& r) {
  const auto now = tree(out);
  for (const std::string& user : kUserFiles) EXPECT_EQ(now.count(user) ? now.at(user) : "", before.at(user)) << user;
  if (now.count("SHA256SUMS.txt")) {
    EXPECT_TRUE(sumsVerify(out)) << r.err;
  }
  if (r.code == 0) {
    EXPECT_TRUE(whole(f, v, out)) << r.err;
    return Told::Whole;
  }
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string failed = "runtime package " + std::string(v.name) + " failed: ";
  EXPECT_TRUE(r.err.rfind(failed, 0) == 0 || r.err.find("\n" + failed) != std::string::npos) << r.err;
  if (textutil::hasSuffix(r.err, "\n" + kAsItWas)) {
    EXPECT_EQ(lasting(now), lasting(before)) << r.err;
    EXPECT_TRUE(sumsVerify(out)) << r.err;
    return Told::AsItWas;
  }
  EXPECT_TRUE(textutil::hasSuffix(r.err, "\n" + kCommitted)) << r.err;
  const std::string journal = platform::join(out, runtimepackage::kRebaseJournalName);
  if (platform::exists(journal)) {
    EXPECT_EQ(testsupport::readAll(journal).rfind("state: commit\n", 0), 0u) << r.err;
  } else {
    EXPECT_TRUE(whole(f, v, out)) << r.err;
  }
  return Told::Committed;
}

// What follows a failed run: after "as it was", a clean run of the other verb ends exactly as
// that verb does on the untouched output (no piece of the failed run ever comes in); after
// "committed", the next plain run of the same verb finishes the package. Either ends whole,
// with no journal and no temporary name.
void expectFollowUp(Fixture& f, const Verb& v, const std::string& out, Told told) {
  if (told == Told::Whole) return;
  const Verb& next = told == Told::AsItWas ? otherVerb(v) : v;
  const auto r = run(next.args(f.d, out));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(whole(f, next, out)) << next.name << " after " << v.name;
  EXPECT_EQ(tempNamesBelow(out), std::vector<std::string>{});
}

// One failing run of v into a fresh copy of the output, its state checked, then its follow-up.
// Whether the fault hook fired at change n (fired), and what the run said.
Told failingRun(Fixture& f, const Verb& v, const std::string& name, const std::string& failAt, int n, bool& fired) {
  const std::string out = f.fresh(name);
  const auto before = tree(out);
  const auto r = run(v.args(f.d, out), {"TAVRIN_TEST_FAIL_AT=" + failAt});
  fired = r.err.find("injected failure at change " + std::to_string(n) + " (") != std::string::npos;
  const Told told = expectAsTold(f, v, out, before, r);
  expectFollowUp(f, v, out, told);
  return told;
}

// Every change from the n-th on fails (a disk gone read-only, no inode left): for every n, up
// to the first past the clean run's last change.
void persistentSweep(const Verb& v) {
  Fixture f;
  const int stride = kWindows ? 4 : 1;
  const int changes = changesOfACleanRun(f, v, "clean");
  ASSERT_LT(changes, 2000) << "no end to the changes";
  const std::vector<int> points = pointsThrough(1, stride, changes);
  std::vector<Told> told(points.size(), Told::Whole);
  std::vector<char> fired(points.size(), 0);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t i) {
        const int n = points[i];
        SCOPED_TRACE(std::string(v.name) + ": every change from " + std::to_string(n));
        bool hit = false;
        told[i] = failingRun(f, v, "persist-" + std::to_string(n), std::to_string(n) + "-", n, hit);
        fired[i] = hit;
      },
      kSideBySide);
  std::map<Told, int> seen;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(fired[i] != 0, points[i] <= changes) << v.name << ": change " << points[i] << " of " << changes;
    if (fired[i]) seen[told[i]]++;
  }
  // Faults from the moves on leave the commit standing; those before, the output as it was.
  EXPECT_GT(seen[Told::AsItWas], 0);
  EXPECT_GT(seen[Told::Committed], 0);
}

// Two changes of one run fail: every n as the first, each later change (at growing distances,
// for time) as the second, until the run ends before it. Once the run ends before its n-th
// change (the first n past the clean run's last), the sweep is over.
void pairedSweep(const Verb& v) {
  if (kWindows) GTEST_SKIP() << "the paired faults run on Linux";
  Fixture f;
  static const int kAfter[] = {1, 2, 4, 8, 16, 32, 64};
  const int changes = changesOfACleanRun(f, v, "clean");
  ASSERT_LT(changes, 2000) << "no end to the changes";
  const std::vector<int> points = pointsThrough(1, 1, changes);
  std::vector<char> reached(points.size(), 0);  // whether a run got to change n
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t i) {
        const int n = points[i];
        bool firstFired = false;
        for (int after : kAfter) {
          const int m = n + after;
          SCOPED_TRACE(std::string(v.name) + ": changes " + std::to_string(n) + " and " + std::to_string(m));
          bool fired = false;
          (void)failingRun(f, v, "pair-" + std::to_string(n) + "-" + std::to_string(m),
                           std::to_string(n) + "," + std::to_string(m), m, fired);
          firstFired = firstFired || fired;
          if (!fired) break;  // the run ended before its m-th change
        }
        reached[i] = firstFired;
        if (!firstFired) {
          SCOPED_TRACE(std::string(v.name) + ": change " + std::to_string(n));
          bool fired = false;
          (void)failingRun(f, v, "pair-" + std::to_string(n), std::to_string(n), n, fired);
          reached[i] = fired;
        }
      },
      kSideBySide);
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(reached[i] != 0, points[i] <= changes) << v.name << ": change " << points[i] << " of " << changes;
}

// A run that leaves its commit standing, then a recovering run that fails at each of its
// changes in turn, then a clean run: whatever the recovering run says holds, and the clean run
// ends whole.
void faultyRecoverySweep(const Verb& v) {
  if (kWindows) GTEST_SKIP() << "the faulty recoveries run on Linux";
  Fixture f;
  // The first change whose persistent failure leaves the commit standing (the first move: the
  // recovery then has every move to make). The probes run a few at a time, side by side; only
  // those up to the first that leaves the commit standing count.
  int first = 0;
  for (int from = 1; first == 0; from += static_cast<int>(kSideBySide)) {
    ASSERT_LT(from, 2000) << "no run left its commit standing";
    std::vector<ProgramResult> probes(kSideBySide);
    testsupport::sideBySide(
        probes.size(),
        [&](std::size_t i) {
          const int n = from + static_cast<int>(i);
          const std::string out = f.fresh("probe-" + std::to_string(n));
          probes[i] = run(v.args(f.d, out), {"TAVRIN_TEST_FAIL_AT=" + std::to_string(n) + "-"});
        },
        kSideBySide);
    for (std::size_t i = 0; i < probes.size() && first == 0; ++i) {
      ASSERT_EQ(probes[i].code, 1) << "no run left its commit standing";
      if (textutil::hasSuffix(probes[i].err, kCommitted)) first = from + static_cast<int>(i);
    }
  }
  const std::string failFirst = "TAVRIN_TEST_FAIL_AT=" + std::to_string(first) + "-";
  // How many changes a recovering run makes when nothing fails: it gets to change m exactly
  // when m is no more than that.
  int changes = 0;
  {
    const std::string out = f.fresh("recover-clean");
    const std::string trace = f.own.at("recover-clean.trace");
    auto r = run(v.args(f.d, out), {failFirst});
    ASSERT_TRUE(textutil::hasSuffix(r.err, kCommitted)) << r.err;
    r = run(v.args(f.d, out), {testsupport::traceChangesEnv(trace)});
    EXPECT_EQ(r.code, 0) << r.err;
    changes = static_cast<int>(testsupport::readChanges(trace).size());
    ASSERT_GT(changes, 0);
    ASSERT_LT(changes, 2000) << "no end to the changes";
  }
  const std::vector<int> points = pointsThrough(1, 1, changes);
  std::vector<char> fired(points.size(), 0);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t i) {
        const int m = points[i];
        SCOPED_TRACE(std::string(v.name) + ": committed at " + std::to_string(first) + ", recovery failing at " +
                     std::to_string(m));
        const std::string out = f.fresh("recover-" + std::to_string(first) + "-" + std::to_string(m));
        const auto before = tree(out);
        auto r = run(v.args(f.d, out), {failFirst});
        ASSERT_EQ(expectAsTold(f, v, out, before, r), Told::Committed);
        const auto committed = tree(out);
        r = run(v.args(f.d, out), {"TAVRIN_TEST_FAIL_AT=" + std::to_string(m)});
        fired[i] = r.err.find("injected failure at change " + std::to_string(m) + " (") != std::string::npos;
        // The recovering run finishes the same package it would make itself: "as it was" is the
        // output as the failed run left it, or that package whole (finished, then the run's own
        // work given up); "committed" a journal at "commit" still standing, or the package whole.
        const auto now = tree(out);
        for (const std::string& user : kUserFiles) EXPECT_EQ(now.at(user), before.at(user)) << user;
        if (now.count("SHA256SUMS.txt")) {
          EXPECT_TRUE(sumsVerify(out)) << r.err;
        }
        const std::string journal = platform::join(out, runtimepackage::kRebaseJournalName);
        if (r.code == 0) {
          EXPECT_TRUE(whole(f, v, out)) << r.err;
        } else if (textutil::hasSuffix(r.err, "\n" + kAsItWas)) {
          EXPECT_TRUE(lasting(now) == lasting(committed) || whole(f, v, out)) << r.err;
        } else {
          EXPECT_TRUE(textutil::hasSuffix(r.err, "\n" + kCommitted)) << r.err;
          EXPECT_TRUE(platform::exists(journal) || whole(f, v, out)) << r.err;
        }
        r = run(v.args(f.d, out));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(whole(f, v, out));
        EXPECT_EQ(tempNamesBelow(out), std::vector<std::string>{});
      },
      kSideBySide);
  for (std::size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(fired[i] != 0, points[i] <= changes) << v.name << ": recovery change " << points[i] << " of " << changes;
}

TEST(RuntimePackageSweeps, EvidencePersistentFaults) { persistentSweep(kEvidence); }
TEST(RuntimePackageSweeps, RebasePersistentFaults) { persistentSweep(kRebase); }
TEST(RuntimePackageSweeps, EvidencePairedFaults) { pairedSweep(kEvidence); }
TEST(RuntimePackageSweeps, RebasePairedFaults) { pairedSweep(kRebase); }
TEST(RuntimePackageSweeps, EvidenceFaultyRecovery) { faultyRecoverySweep(kEvidence); }
TEST(RuntimePackageSweeps, RebaseFaultyRecovery) { faultyRecoverySweep(kRebase); }

// ---- modes ----

// Run by root over a stage another account owns, neither verb ever makes a set-user-ID,
// set-group-ID or sticky file or folder, and the stage's modes are the archive's.
TEST(RuntimePackageFaults, NoCopyCarriesSpecialModeBits) {
  if (kWindows || !testsupport::haveTool("chown") || testsupport::runShell("test $(id -u) = 0").code != 0)
    GTEST_SKIP() << "runs where the suite is root";
  Fixture f;
  using namespace targzfixture;
  f.d.write("in/special.tar.gz",
            gzipBytes(file("bin/tavrin-hub", kNewBinary, 04755) + file("bin/helper", "helper\n", 04755) +
                      file("etc/group-tool", "tool\n", 02755) + file("etc/tavrin-node.env", "X=1\n", 0600) + kEnd));
  for (const Verb* v : {&kEvidence, &kRebase}) {
    SCOPED_TRACE(v->name);
    const std::string out = f.fresh(std::string("special-") + v->name);
    const std::string extra = platform::join(platform::join(out, "runtime"), "extra");
    f.own.write(std::string("special-") + v->name + "/runtime/extra/suid", "suid\n");
    f.own.write(std::string("special-") + v->name + "/runtime/extra/sgid", "sgid\n");
    f.own.write(std::string("special-") + v->name + "/runtime/extra/sticky/inside", "inside\n");
    ASSERT_EQ(testsupport::runShell("chown -R 65534:65534 " + testsupport::shellQuoted(extra) + " && chmod 4755 " +
                                    testsupport::shellQuoted(platform::join(extra, "suid")) + " && chmod 2755 " +
                                    testsupport::shellQuoted(platform::join(extra, "sgid")) + " && chmod 1777 " +
                                    testsupport::shellQuoted(platform::join(extra, "sticky")))
                  .code,
              0);
    std::vector<std::string> args = v->args(f.d, out);
    if (v == &kRebase) args[7] = f.d.at("in/special.tar.gz");
    const auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // No special bit anywhere in the output.
    const auto found = testsupport::runShell("find " + testsupport::shellQuoted(out) + " -perm /7000");
    EXPECT_EQ(found.out, "");
    // The stage's modes are the archive's, file by file.
    for (const std::string& entry : archiveEntries(platform::join(out, "node-d-runtime.tar.gz"))) {
      const std::string name = entry.substr(0, entry.find(' '));
      const std::string mode = entry.substr(entry.find(' ') + 1, 4);
      platform::FileInfo fi;
      ASSERT_FALSE(platform::lstat(platform::join(platform::join(out, "runtime"), platform::fromSlash(name)), fi)) << name;
      char onDisk[8];
      std::snprintf(onDisk, sizeof onDisk, "%04o", fi.mode & 07777);
      EXPECT_EQ(mode, onDisk) << name;
      EXPECT_EQ(std::stoi(mode, nullptr, 8) & 07000, 0) << name;
    }
  }
}

// The operator's own read-only runtime/ (a packaged tree, mode 555) is given its owner's write
// bit to be moved aside: both verbs go through. A runtime/ of another account is still refused
// before the output changes, with a message that names the move.
TEST(RuntimePackageFaults, AReadOnlyRuntimeFolderOfTheOperatorsIsNoObstacle) {
  if (kWindows) GTEST_SKIP() << "no permission bits";
  Fixture f;
  for (const Verb* v : {&kEvidence, &kRebase}) {
    SCOPED_TRACE(v->name);
    const std::string out = f.fresh(std::string("readonly-") + v->name);
    ASSERT_FALSE(platform::chmod(platform::join(out, "runtime"), 0555));
    auto r = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(whole(f, *v, out));
    r = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
    EXPECT_EQ(r.code, 0) << r.err;
  }
  if (!testsupport::haveTool("chown") || testsupport::runShell("test $(id -u) = 0").code != 0) return;
  for (const Verb* v : {&kEvidence, &kRebase}) {
    SCOPED_TRACE(std::string(v->name) + ": another account's runtime/");
    const std::string out = f.fresh(std::string("foreign-") + v->name);
    const std::string runtime = platform::join(out, "runtime");
    ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(runtime) + " && chmod 555 " +
                                    testsupport::shellQuoted(runtime))
                  .code,
              0);
    const auto before = tree(out);
    const auto r = testsupport::runDenied(testsupport::tavrinctlBin(), v->args(f.d, out));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(": rename " + runtime + " "), std::string::npos) << r.err;
    EXPECT_TRUE(textutil::hasSuffix(r.err, "\n" + kAsItWas)) << r.err;
    EXPECT_EQ(lasting(tree(out)), lasting(before));
    EXPECT_TRUE(sumsVerify(out));
  }
}

}  // namespace

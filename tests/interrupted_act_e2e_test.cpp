// An act of many files killed or failed half-way, through the built programs: the first run's
// local state and a sealed freeze's closing files, each placed under the kit's journal. A run
// killed (a real kill at a change the test builds count: TAVRIN_TEST_KILL_AT) at any change of
// its placing leaves the journal; the next run of the same command, once it holds the folder,
// finishes the placing or puts back what it moved aside, removes the killed run's reserve and
// temporary names, and says so ("interrupted_run_recovered:<folder>: <finished|put back>: ...").
// A placing whose way back fails too says which names it changed or left missing and where the
// copies are kept. Killed runs' room reserves never pile up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/room.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/earlier_evidence.h"
#include "tests/killed_placing.h"
#include "tests/swapped_folder.h"
#include "tests/sweep_points.h"

namespace {

using namespace killed;

using Args = std::vector<std::string>;
using testsupport::TempDir;

std::size_t countWith(const std::vector<std::string>& names, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [&](const std::string& n) { return contains(n, part); }));
}

// ---- kez first-run run ----

struct Kez {
  ProgramResult run;
  jsonx::Value doc;
  bool passed() const { return run.code == 0 && textutil::hasPrefix(doc.getString("status"), "PASS"); }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    if (const jsonx::Value* w = doc.find("warnings"); w && w->isArray())
      for (const jsonx::Value& v : w->items()) out.push_back(v.asString());
    return out;
  }
};

Kez kez(const TempDir& t, const Args& args, const std::vector<std::string>& env = {}) {
  Kez k;
  k.run = testsupport::runProgram(testsupport::kezBin(), args, t.path(), env);
  (void)jsonx::parse(k.run.out, k.doc);
  return k;
}

Args firstRunArgs(const TempDir& t, const std::string& ev) {
  return {"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", t.at(ev), "--json"};
}

// The first run killed at each change of its state placing (from its first move to its journal's
// removal), after a first run that passed: the next run, once it holds the state folder, has put
// the state back as the first run left it (or finished the killed one's, sealed whole), with no
// copy moved aside, reserve or temporary name of the killed run left, and it passes, saying what
// it mended in its warnings, text and JSON alike.
TEST(InterruptedAct, AFirstRunKilledWhileItPlacesItsStateIsMendedByTheNextRun) {
  // The tree of a first run that passed, made once: the traced run and each killed one start from
  // a copy of it.
  TempDir passed;
  ASSERT_TRUE(kez(passed, firstRunArgs(passed, "ev")).passed());
  std::vector<testsupport::Change> changes;
  std::string state;
  {
    TempDir t;
    sweep::copyAs(passed.path(), t);
    const std::string trace = t.at("trace.txt");
    ASSERT_TRUE(kez(t, firstRunArgs(t, "ev2"), {testsupport::traceChangesEnv(trace)}).passed());
    changes = testsupport::readChanges(trace);
    state = testsupport::traceName(t.at("inst/state"));
  }
  const auto [from, to] = placingWindow(changes, state, evidencekit::kSumsName);
  ASSERT_NE(from, testsupport::kNoChange) << testsupport::traceText(changes);
  MendCounts mended;
  const std::vector<std::size_t> points = visits(from, to);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t k) {
        const std::size_t i = points[k];
        SCOPED_TRACE("killed at change " + std::to_string(i + 1) + ": " + changes[i].op + " " + changes[i].name);
        TempDir t;
        sweep::copyAs(passed.path(), t);
        const std::string dir = t.at("inst/state");
        ASSERT_TRUE(earlier::sealed(dir));
        const std::vector<std::string> before = earlier::evidence(dir);
        const Kez killed = kez(t, firstRunArgs(t, "ev2"), {killAt(i)});
        ASSERT_EQ(killed.run.code, kKilled) << said(killed.run);
        // Held once it has mended the placing: the state is the first run's, or the killed run's whole.
        // (The state folder's journal records the act until the evidence is on the disk: a run
        // killed once its state was placed leaves the evidence folder's placing, mended first, and
        // held there the state folder's journal is still to be settled.)
        bool reached = false, asBefore = false, whole = false, stateMended = false;
        std::vector<std::string> leftovers;
        const ProgramResult next = testsupport::runPausedAt(
            testsupport::kezBin(), firstRunArgs(t, "ev2"), "act-mended",
            [&] {
              asBefore = earlier::evidence(dir) == before;
              whole = earlier::sealed(dir);
              leftovers = tempNames(dir);
              stateMended = !platform::exists(platform::join(dir, evidencekit::kActJournalName));
            },
            reached, t.path());
        ASSERT_TRUE(reached) << said(next);
        EXPECT_TRUE(asBefore || whole) << said(next);
        if (stateMended) {
          EXPECT_TRUE(leftovers.empty()) << textutil::joinStrings(leftovers, ", ");
        }
        jsonx::Value doc;
        ASSERT_FALSE(jsonx::parse(next.out, doc)) << said(next);
        EXPECT_EQ(next.code, 0) << said(next);
        std::vector<std::string> warnings;
        if (const jsonx::Value* w = doc.find("warnings"); w && w->isArray())
          for (const jsonx::Value& v : w->items()) warnings.push_back(v.asString());
        const std::string note = noteFor(warnings, dir);
        ASSERT_FALSE(note.empty()) << said(next);
        expectMendNote(note, asBefore, whole, mended);
        EXPECT_TRUE(earlier::sealed(dir)) << said(next);
        EXPECT_TRUE(tempNames(dir).empty());
      },
      sweep::kWidth);
  EXPECT_GT(mended.putBack.load(), 0);
  EXPECT_GT(mended.finished.load(), 0);
  // The text answer says it too.
  TempDir t;
  sweep::copyAs(passed.path(), t);
  ASSERT_EQ(kez(t, firstRunArgs(t, "ev2"), {killAt(from + 1)}).run.code, kKilled);
  Args text = firstRunArgs(t, "ev2");
  text.pop_back();
  const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), text, t.path());
  EXPECT_TRUE(contains(r.out, "warning: interrupted_run_recovered:" + t.at("inst/state") + ": put back: ")) << said(r);
}

// A dozen first runs killed while their room reserves are set aside, one after another in the
// same install root, then an honest run: each run removes the reserves and temporary names the
// killed one before it left (and says so), none pile up, and the honest run passes. Natively, on
// a small file system of its own where the machine lets a test mount one.
TEST(InterruptedAct, KilledRunsReservesAreRemovedByTheNextRun) {
  TempDir t;
  std::string root = t.at("small");
  t.mkdir("small");
  bool mounted = false;
#ifndef _WIN32
  if (!testsupport::underWine() && testsupport::haveTool("mount") &&
      std::system(("mount -t tmpfs -o size=1m,nr_inodes=128 tmpfs " + root + " 2>/dev/null").c_str()) == 0)
    mounted = true;
#endif
  struct Unmount {
    bool on;
    std::string at;
    ~Unmount() {
      if (on) (void)std::system(("umount " + at).c_str());
    }
  } unmount{mounted, root};
  const Args args = {"first-run", "run", "--install-root", platform::join(root, "inst"), "--evidence-dir",
                     platform::join(root, "ev"), "--json"};
  // Where a run is killed: the first change after its state folder's journal names the reserve
  // (and is synced) and the reserve is made; traced for a fresh run, and for a run after a killed
  // one (which first mends what that one left). (The journal records the act before it names the
  // reserve: the reserve's first change is the mark.)
  auto killPoint = [](const TempDir& traced, const Args& a, const std::vector<std::string>& env) {
    const std::string trace = traced.at("trace.txt");
    (void)platform::removeFile(trace);
    std::vector<std::string> withTrace = env;
    withTrace.push_back(testsupport::traceChangesEnv(trace));
    (void)kez(traced, a, withTrace);
    const auto changes = testsupport::readChanges(trace);
    const std::string stateDir = testsupport::traceName(traced.at("inst/state"));
    std::size_t at = testsupport::kNoChange;
    for (std::size_t i = 0; i < changes.size() && at == testsupport::kNoChange; i++)
      if (changes[i].op == "create" && testsupport::traceFolderOf(changes[i].name) == stateDir &&
          contains(changes[i].name, "/.room-reserve.tmp-"))
        at = i;
    EXPECT_NE(at, testsupport::kNoChange) << testsupport::traceText(changes);
    // Past the journal's sync and the reserve's own changes.
    while (at != testsupport::kNoChange && ++at < changes.size() &&
           (changes[at].op == "sync" ||
            (contains(changes[at].name, "/.room-reserve.tmp-") && changes[at].op != "remove"))) {
    }
    return at;
  };
  std::size_t fresh = testsupport::kNoChange, again = testsupport::kNoChange;
  {
    TempDir traced;
    const Args a = {"first-run", "run", "--install-root", traced.at("inst"), "--evidence-dir", traced.at("ev"), "--json"};
    fresh = killPoint(traced, a, {});
    ASSERT_NE(fresh, testsupport::kNoChange);
    ASSERT_EQ(kez(traced, a, {killAt(fresh)}).run.code, kKilled);
    again = killPoint(traced, a, {});
    ASSERT_NE(again, testsupport::kNoChange);
  }
  const std::string state = platform::join({root, "inst", "state"});
  for (int run = 0; run < 12; run++) {
    SCOPED_TRACE("killed run " + std::to_string(run + 1));
    const Kez k = kez(t, args, {killAt(run == 0 ? fresh : again)});
    ASSERT_EQ(k.run.code, kKilled) << said(k.run);
    const std::vector<std::string> left = tempNames(state);
    EXPECT_GT(countWith(left, evidencekit::kRoomReserveBase), 0u);
    // No more than one killed run's reserves at a time, each named by its journal.
    EXPECT_LE(countWith(left, evidencekit::kRoomReserveBase), 8u) << textutil::joinStrings(left, ", ");
    EXPECT_EQ(countWith(left, evidencekit::kActJournalName), 1u) << textutil::joinStrings(left, ", ");
  }
  const Kez honest = kez(t, args);
  EXPECT_TRUE(honest.passed()) << said(honest.run);
  const std::string note = noteFor(honest.warnings(), state);
  EXPECT_TRUE(contains(note, "; removed: ") && contains(note, evidencekit::kRoomReserveBase)) << said(honest.run);
  EXPECT_TRUE(tempNames(state).empty()) << textutil::joinStrings(tempNames(state), ", ");
  EXPECT_TRUE(tempNames(platform::join(root, "ev")).empty()) << textutil::joinStrings(tempNames(platform::join(root, "ev")), ", ");
  EXPECT_TRUE(earlier::sealed(state));
}

// ---- a sealed freeze: the approval lifecycle (its closing files are its only writes) ----

const char* const kLifecycle = "era69-operator-approval-lifecycle-freeze";

void lifecycleRoot(const TempDir& t) {
  t.write(std::string("root/") + sequenceux::testutil::kCandidateRel, sequenceux::testutil::readyCandidate());
}

Args lifecycleArgs(const TempDir& t, bool json = true) {
  Args a = {"sequence", kLifecycle, "--root", t.at("root"), "--output", t.at("out")};
  if (json) a.push_back("--json");
  return a;
}

ProgramResult tavrinctl(const TempDir& t, const Args& a, const std::vector<std::string>& env = {}) {
  return testsupport::runProgram(testsupport::tavrinctlBin(), a, t.path(), env);
}

// The earlier run's sealed evidence in out, made to differ from what the next run writes (a run
// in the same second writes the same bytes, and a placing half done would look whole): a line
// added to its report, and the report's digest in its SHA256SUMS.txt with it.
void earlierRun(const TempDir& t) {
  (void)tavrinctl(t, lifecycleArgs(t));
  const std::string name = "ERA69_OPERATOR_APPROVAL_LIFECYCLE_REPORT.md";
  const std::string was = testsupport::readAll(t.at("out/" + name));
  const std::string now = was + "\nThe earlier run's.\n";
  std::string sums = testsupport::readAll(t.at(std::string("out/") + evidencekit::kSumsName));
  const std::size_t at = sums.find(platform::sha256Hex(was));
  ASSERT_NE(at, std::string::npos) << sums;
  sums.replace(at, 64, platform::sha256Hex(now));
  t.write("out/" + name, now);
  t.write(std::string("out/") + evidencekit::kSumsName, sums);
  ASSERT_TRUE(earlier::sealed(t.at("out")));
}

// A first lifecycle freeze sealed in the out of a tree made once, each later run
// starting from a copy of it; the second's changes traced in a copy of its own.
struct Sealed {
  TempDir tree;
  std::vector<testsupport::Change> changes;
  std::size_t from = 0, to = 0;
  // Gives t, still empty, the tree with the earlier run's sealed evidence.
  void into(const TempDir& t) const {
    sweep::copyAs(tree.path(), t);
    EXPECT_TRUE(earlier::sealed(t.at("out")));
  }
};
void lifecycleTrace(Sealed& s) {
  lifecycleRoot(s.tree);
  earlierRun(s.tree);
  TempDir t;
  s.into(t);
  const std::string trace = t.at("trace.txt");
  (void)tavrinctl(t, lifecycleArgs(t), {testsupport::traceChangesEnv(trace)});
  s.changes = testsupport::readChanges(trace);
  std::tie(s.from, s.to) = placingWindow(s.changes, testsupport::traceName(t.at("out")), evidencekit::kSumsName);
  EXPECT_NE(s.from, testsupport::kNoChange) << testsupport::traceText(s.changes);
}

// A sealed freeze killed at each change of its closing placing: the next run, once it holds the
// output, has put the earlier evidence back byte for byte (or finished the killed run's, sealed
// whole), no name of the killed run left, and says so; it then seals its own.
TEST(InterruptedAct, ASealedFreezeKilledWhileItPlacesItsClosingFilesIsMendedByTheNextRun) {
  Sealed s;
  lifecycleTrace(s);
  ASSERT_NE(s.from, testsupport::kNoChange);
  MendCounts mended;
  const std::vector<std::size_t> points = visits(s.from, s.to);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t k) {
        const std::size_t i = points[k];
        SCOPED_TRACE("killed at change " + std::to_string(i + 1) + ": " + s.changes[i].op + " " + s.changes[i].name);
        TempDir t;
        s.into(t);
        const std::vector<std::string> before = earlier::evidence(t.at("out"));
        const ProgramResult killed = tavrinctl(t, lifecycleArgs(t), {killAt(i)});
        ASSERT_EQ(killed.code, kKilled) << said(killed);
        bool reached = false, asBefore = false, whole = false;
        std::vector<std::string> leftovers;
        const ProgramResult next = testsupport::runPausedAt(
            testsupport::tavrinctlBin(), lifecycleArgs(t), "act-mended",
            [&] {
              asBefore = earlier::evidence(t.at("out")) == before;
              whole = earlier::sealed(t.at("out"));
              leftovers = tempNames(t.at("out"));
            },
            reached, t.path());
        ASSERT_TRUE(reached) << said(next);
        EXPECT_TRUE(asBefore || whole) << said(next);
        EXPECT_TRUE(leftovers.empty()) << textutil::joinStrings(leftovers, ", ");
        const std::string note = noteFor(jsonWarnings(next.out), t.at("out"));
        ASSERT_FALSE(note.empty()) << said(next);
        expectMendNote(note, asBefore, whole, mended);
        EXPECT_TRUE(earlier::sealed(t.at("out"))) << said(next);
      },
      sweep::kWidth);
  EXPECT_GT(mended.putBack.load(), 0);
  EXPECT_GT(mended.finished.load(), 0);
  // The text answer says it on a line of its own.
  TempDir t;
  s.into(t);
  ASSERT_EQ(tavrinctl(t, lifecycleArgs(t), {killAt(s.from + 1)}).code, kKilled);
  const ProgramResult r = tavrinctl(t, lifecycleArgs(t, false));
  EXPECT_TRUE(contains(r.out, "\nwarning: interrupted_run_recovered:" + t.at("out") + ": put back: ")) << said(r);
}

// A sealed freeze whose placing fails and whose way back fails too (a fault that lasts from a
// change of the placing on; or two faults, one at a change of the placing and one on the way
// back): a run that left the earlier evidence neither as it was nor sealed whole says so, in text
// and JSON: the names changed or missing, the copies kept (there, at their names), and that its
// SHA256SUMS.txt no longer verifies. The next run puts them back, says so, and seals its own.
TEST(InterruptedAct, ASealedFreezeWhoseWayBackFailsSaysWhatItChanged) {
  Sealed s;
  lifecycleTrace(s);
  ASSERT_NE(s.from, testsupport::kNoChange);
  std::vector<std::string> faults;
  for (std::size_t i : visits(s.from, s.to)) {
    faults.push_back(std::to_string(i + 1) + "-");
    faults.push_back(std::to_string(i + 1) + "," + std::to_string(i + 2));
    faults.push_back(std::to_string(i + 1) + "," + std::to_string(i + 3));
  }
  std::atomic<int> partial{0};
  testsupport::sideBySide(
      faults.size(),
      [&](std::size_t k) {
        const std::string& fault = faults[k];
        SCOPED_TRACE("faults at " + fault);
        TempDir t;
        s.into(t);
        const std::vector<std::string> before = earlier::evidence(t.at("out"));
        const ProgramResult r = tavrinctl(t, lifecycleArgs(t), {"TAVRIN_TEST_FAIL_AT=" + fault});
        if (earlier::evidence(t.at("out")) == before || earlier::sealed(t.at("out"))) return;
        partial++;
        EXPECT_EQ(r.code, 1) << said(r);
        EXPECT_TRUE(contains(r.err, "the earlier evidence in " + t.at("out") + " was changed in part (")) << said(r);
        EXPECT_TRUE(contains(r.err, "SHA256SUMS.txt no longer verifies")) << said(r);
        jsonx::Value doc;
        ASSERT_FALSE(jsonx::parse(r.out, doc)) << said(r);
        const jsonx::Value* changed = doc.find("earlier_evidence_changed");
        ASSERT_TRUE(changed && changed->isObject()) << said(r);
        EXPECT_EQ(changed->getString("output_dir"), t.at("out"));
        std::size_t named = 0;
        for (const char* key : {"changed", "missing"})
          if (const jsonx::Value* v = changed->find(key); v && v->isArray()) {
            named += v->items().size();
            for (const jsonx::Value& n : v->items()) {
              const bool there = platform::exists(platform::join(t.at("out"), n.asString()));
              EXPECT_EQ(there, std::string(key) == "changed") << n.asString();
              if (std::string(key) == "missing") {
                EXPECT_TRUE(contains(r.err, "missing: ")) << said(r);
              }
            }
          }
        EXPECT_GT(named, 0u);
        if (const jsonx::Value* kept = changed->find("copies_kept"); kept && kept->isArray()) {
          for (const jsonx::Value& p : kept->items()) EXPECT_TRUE(platform::exists(p.asString())) << p.asString();
        }
        // The next run puts them back and says so.
        bool reached = false, asBefore = false;
        const ProgramResult next = testsupport::runPausedAt(
            testsupport::tavrinctlBin(), lifecycleArgs(t), "act-mended",
            [&] { asBefore = earlier::evidence(t.at("out")) == before; }, reached, t.path());
        ASSERT_TRUE(reached) << said(next);
        EXPECT_TRUE(asBefore);
        EXPECT_TRUE(contains(noteFor(jsonWarnings(next.out), t.at("out")), ": put back: ")) << said(next);
        EXPECT_TRUE(earlier::sealed(t.at("out"))) << said(next);
      },
      sweep::kWidth);
  EXPECT_GT(partial.load(), 0) << "no fault left the earlier evidence changed in part";
}

// ---- the approval apply: a fault at the removal of its room reserve ----

// Each removal of the apply's room reserve failing in turn, into an output holding an earlier
// run's sealed evidence: the run goes on as with no fault (its evidence sealed whole), and the
// reserve left is named by the folder's journal, which the next run removes (saying so).
TEST(InterruptedAct, AFaultAtTheReservesRemovalNeitherStopsNorChangesThePlacing) {
  using namespace sequenceux::testutil;
  auto setup = [](const TempDir& t) {
    t.write(std::string("root/") + kCandidateRel, readyCandidate());
    t.write(std::string("root/") + kPendingRel, filledInputs(platform::sha256Hex(readyCandidate())));
  };
  auto args = [](const TempDir& t) {
    return Args{"sequence", "era69-operator-approval-apply-freeze", "--root", t.at("root"), "--output", t.at("out"), "--json"};
  };
  // The tree with an earlier run's sealed evidence, made once: the traced run and each faulted
  // one start from a copy of it.
  TempDir earlierTree;
  setup(earlierTree);
  (void)tavrinctl(earlierTree, args(earlierTree));
  std::vector<testsupport::Change> changes;
  int normal = 0;
  std::string outName;
  {
    TempDir t;
    sweep::copyAs(earlierTree.path(), t);
    const std::string trace = t.at("trace.txt");
    normal = tavrinctl(t, args(t), {testsupport::traceChangesEnv(trace)}).code;
    changes = testsupport::readChanges(trace);
    outName = testsupport::traceName(t.at("out"));
  }
  std::vector<std::size_t> removals;
  for (std::size_t i = 0; i < changes.size(); i++)
    if (changes[i].op == "remove" && textutil::hasPrefix(changes[i].name, outName + "/.room-reserve.tmp-"))
      removals.push_back(i);
  ASSERT_FALSE(removals.empty()) << testsupport::traceText(changes);
  testsupport::sideBySide(
      removals.size(),
      [&](std::size_t k) {
        const std::size_t i = removals[k];
        SCOPED_TRACE("fault at change " + std::to_string(i + 1) + ": " + changes[i].name);
        TempDir t;
        sweep::copyAs(earlierTree.path(), t);
        bool fired = false;
        const ProgramResult r =
            testsupport::runFailingAt(testsupport::tavrinctlBin(), args(t), static_cast<int>(i + 1), fired, t.path());
        ASSERT_TRUE(fired);
        EXPECT_EQ(r.code, normal) << said(r);
        EXPECT_TRUE(earlier::sealed(t.at("out"))) << said(r);
        const std::vector<std::string> left = tempNames(t.at("out"));
        ASSERT_EQ(countWith(left, evidencekit::kRoomReserveBase), 1u) << textutil::joinStrings(left, ", ");
        ASSERT_EQ(countWith(left, evidencekit::kActJournalName), 1u) << textutil::joinStrings(left, ", ");
        const std::string reserve = left[0] == evidencekit::kActJournalName ? left[1] : left[0];
        EXPECT_TRUE(contains(testsupport::readAll(platform::join(t.at("out"), evidencekit::kActJournalName)), reserve));
        const ProgramResult next = tavrinctl(t, args(t));
        EXPECT_TRUE(contains(noteFor(jsonWarnings(next.out), t.at("out")), "; removed: " + reserve)) << said(next);
        EXPECT_TRUE(tempNames(t.at("out")).empty()) << textutil::joinStrings(tempNames(t.at("out")), ", ");
        EXPECT_TRUE(earlier::sealed(t.at("out"))) << said(next);
      },
      sweep::kWidth);
}


// ---- whose journal, and whose files ----

bool asRootWithChown() { return swapped::asRootWithChown(); }

// The identity of the entry at path (its device and file number).
platform::FileInfo entryAt(const std::string& path) {
  platform::FileInfo fi;
  EXPECT_FALSE(platform::lstat(path, fi)) << path;
  return fi;
}

// Another account's journal in a shared folder with the sticky bit (mode 1777, as the system's
// shared temporary folder), where that account cannot change the operator's notes.txt but can
// write names of its own: the journal names notes.txt by its digest, as a file the killed run
// placed (where none was; or over a copy it moved aside, the other account's own file). The
// operator's first run with that folder as its evidence folder refuses it, naming it and its
// owner, and leaves notes.txt and everything else there as it was.
TEST(InterruptedAct, AnotherAccountsJournalInASharedFolderIsRefusedAndTouchesNothing) {
  if (!asRootWithChown()) GTEST_SKIP() << "needs another account's journal";
  const std::string notes = "the operator's notes\n";
  struct Case {
    const char* what;
    const char* copy;  // the other account's copy "moved aside", "" for none
  };
  for (const Case& c : {Case{"a file placed where none was: removed", ""},
                        Case{"a copy moved aside: put back over it", ".notes.txt.tmp-1-1-3"}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string shared = t.mkdir("shared");
    ASSERT_EQ(testsupport::runShell("chmod 1777 " + testsupport::shellQuoted(shared)).code, 0);
    t.write("shared/notes.txt", notes);
    const std::string copy = *c.copy ? t.write(std::string("shared/") + c.copy, "the other account's bytes\n") : "";
    const std::string journal = t.write(
        std::string("shared/") + evidencekit::kActJournalName,
        "act journal 1\nfile\tnotes.txt\t.notes.txt.tmp-1-1-1\t" + std::string(*c.copy ? c.copy : "-") + "\t" +
            platform::sha256Hex(notes) + "\nfile\tzz.txt\t.zz.txt.tmp-1-1-2\t-\t" + std::string(64, '0') +
            "\nplacing\n");
    std::string chown = "chown 65534:65534 " + testsupport::shellQuoted(journal);
    if (!copy.empty()) chown += " " + testsupport::shellQuoted(copy);
    ASSERT_EQ(testsupport::runShell(chown).code, 0);
    const platform::FileInfo before = entryAt(t.at("shared/notes.txt"));
    const std::vector<std::string> listed = swapped::listing(shared, false);
    const Kez k = kez(t, {"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", shared, "--json"});
    EXPECT_NE(k.run.code, 0) << said(k.run);
    EXPECT_TRUE(contains(k.run.out + k.run.err, "journal of an interrupted run " + journal + " belongs to ")) << said(k.run);
    EXPECT_TRUE(contains(k.run.out + k.run.err, "(uid 65534), not to ")) << said(k.run);
    EXPECT_EQ(testsupport::readAll(t.at("shared/notes.txt")), notes);
    EXPECT_TRUE(entryAt(t.at("shared/notes.txt")).sameEntry(before));
    EXPECT_EQ(swapped::listing(shared, false), listed);
  }
}

// A first run killed while it places its state in a new install root, one file placed, and that
// file then replaced by a copy of its bytes (another file, of the same digest): the next run puts
// the placing back, keeps the copy, and names it ("<name> (kept: not the run's file)").
TEST(InterruptedAct, AFileOfTheSameBytesAtAPlacedNameIsKeptAndNamed) {
  std::vector<testsupport::Change> changes;
  std::string state;
  {
    TempDir t;
    const std::string trace = t.at("trace.txt");
    ASSERT_TRUE(kez(t, firstRunArgs(t, "ev"), {testsupport::traceChangesEnv(trace)}).passed());
    changes = testsupport::readChanges(trace);
    state = testsupport::traceName(t.at("inst/state"));
  }
  const auto [from, to] = placingWindow(changes, state, evidencekit::kSumsName);
  ASSERT_NE(from, testsupport::kNoChange) << testsupport::traceText(changes);
  TempDir t;
  const std::string dir = t.at("inst/state");
  ASSERT_EQ(kez(t, firstRunArgs(t, "ev"), {killAt(from + 1)}).run.code, kKilled);
  // The one name the killed run placed, made a copy of itself.
  std::vector<std::string> placed;
  for (const std::string& line : earlier::evidence(dir))
    if (line.find(' ') != std::string::npos) placed.push_back(line.substr(0, line.find(' ')));
  ASSERT_EQ(placed.size(), 1u) << textutil::joinStrings(earlier::evidence(dir), "\n");
  const std::string rel = placed[0];
  const std::string bytes = testsupport::readAll(platform::join(dir, rel));
  ASSERT_FALSE(platform::removeFile(platform::join(dir, rel)));
  t.write("inst/state/" + rel, bytes);
  const platform::FileInfo copy = entryAt(platform::join(dir, rel));
  bool reached = false, kept = false;
  const ProgramResult next = testsupport::runPausedAt(
      testsupport::kezBin(), firstRunArgs(t, "ev"), "act-mended",
      [&] {
        platform::FileInfo now;
        kept = !platform::lstat(platform::join(dir, rel), now) && now.sameEntry(copy) &&
               testsupport::readAll(platform::join(dir, rel)) == bytes;
      },
      reached, t.path());
  ASSERT_TRUE(reached) << said(next);
  EXPECT_TRUE(kept);
  const std::string note = noteFor(jsonWarnings(next.out), dir);
  EXPECT_TRUE(contains(note, ": put back: ")) << said(next);
  EXPECT_TRUE(contains(note, rel + " (kept: not the run's file)")) << note;
}

// A small file system filled by room reserves of the kit's form that no journal names (an older
// program's, or runs killed before their journals): an honest first run is refused for room,
// out of names (at its lock) and out of bytes (at a write), and the refusal names those reserves,
// their number and size, and says to remove them once no run holds the folder. Natively, where the
// machine lets a test mount one.
TEST(InterruptedAct, ARefusalForRoomNamesTheReservesNoJournalNames) {
  struct Case {
    const char* what;
    std::uint64_t kib, inodes;
    const char* fill;  // shell, in the evidence folder: until the file system is full
  };
  const Case cases[] = {
      {"out of names", 4096, 48, "i=0; while (true > .room-reserve.tmp-1-1-$i) 2>/dev/null; do i=$((i+1)); done; true"},
      {"out of bytes", 1024, 1000,
       "head -c 4000000 /dev/zero > .room-reserve.tmp-2-2-2 2>/dev/null; true > .room-reserve.tmp-2-2-3; true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    testsupport::SmallFileSystem small(t.at("small"), c.kib, c.inodes);
    if (!small.mounted()) GTEST_SKIP() << "needs a small file system of its own";
    const std::string ev = t.at("small/ev");
    ASSERT_FALSE(platform::mkdirAll(ev));
    ASSERT_EQ(testsupport::runShell("cd " + testsupport::shellQuoted(ev) + " && " + c.fill).code, 0);
    const std::vector<std::string> reserves = tempNames(ev);
    ASSERT_GT(reserves.size(), 1u);
    std::uint64_t bytes = 0;
    for (const std::string& r : reserves) bytes += static_cast<std::uint64_t>(entryAt(platform::join(ev, r)).size);
    const Kez k = kez(t, {"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", ev, "--json"});
    EXPECT_NE(k.run.code, 0) << said(k.run);
    const std::string text = k.run.out + k.run.err;
    EXPECT_TRUE(contains(text, "no space left on device; room reserves of earlier runs in " + ev + ": " +
                                   std::to_string(reserves.size()) + " files, " + std::to_string(bytes) + " bytes (" +
                                   reserves[0] + ", "))
        << said(k.run);
    EXPECT_TRUE(contains(text, "); remove them once no run holds the folder")) << said(k.run);
    // Nothing of the reserves was touched.
    EXPECT_EQ(tempNames(ev), reserves);
  }
}

}  // namespace

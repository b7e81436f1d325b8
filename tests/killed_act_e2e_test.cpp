// The kez verbs that act beyond their evidence folder (the controlled execution, the controlled
// rollback and the bridge admission install) record their act in the folder's journal before it,
// and keep it there until their evidence is sealed. Each is killed (a real kill at a change the
// test builds count: TAVRIN_TEST_KILL_AT) at every change of a run, then run again the same:
//  - the execution: where the killed run changed the target, the next refuses, changes nothing
//    and names the pack to roll back with (so does one into a folder of its own, while the target
//    root's journal records the act); that rollback puts the state back, and the execution
//    after it records the state from before the killed run as its state before. Where the killed
//    run had not changed it, the next run takes its files back and passes, saying so.
//  - the rollback: the next run acts again and passes, its evidence sealed, saying what it took over.
//  - the install: the next run passes with the killed run's record of the state before (its
//    pre-install snapshot: no service folder there), saying so.
// A run killed once its evidence was sealed and its journal gone finished: the next is refused as
// one into a folder that holds another run's evidence. And tavrinctl node-factory evidence
// killed while it places its bundle: the next run mends it and prints the mend's note.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"
#include "tests/bridge_install_tree.h"
#include "tests/earlier_evidence.h"
#include "tests/kez_answer.h"
#include "tests/killed_placing.h"
#include "tests/sweep_points.h"

namespace {

using namespace killed;

using Args = std::vector<std::string>;
using testsupport::TempDir;

// What the killed run left in its evidence folder: whether it was sealed, and whether a journal
// recording an act stayed.
struct Left {
  bool sealed = false;
  bool act = false;
};

Left leftIn(const std::string& dir) {
  Left l;
  l.sealed = earlier::sealed(dir);
  const std::string journal = platform::join(dir, evidencekit::kActJournalName);
  l.act = platform::exists(journal) && contains(testsupport::readAll(journal), "\nact\t");
  return l;
}

const char* const kBefore = "earlier state\n";

Args executionArgs(const TempDir& t) {
  return {"epf",      "controlled-execution", "--root",   t.at("root"), "--manifest", t.at("m.json"),
          "--approval", actingtrees::kExecPhrase, "--output", t.at("root/ev")};
}

// The verbs: how each tree is made (once, or for each point where it names its own paths), and
// what the next run after a kill must say and leave.
struct Verb {
  const char* name;
  std::string evidence;  // the evidence folder, below the tree
  bool namesItsPaths;
  std::function<Args(const TempDir&)> setup;
  // The next run's judgement, given what the killed run left; counts what it saw.
  std::function<void(const TempDir& t, const Args& args, const Left& left)> next;
};

std::atomic<int> interrupted{0}, elsewhere{0}, takenBack{0}, tookOver{0}, kept{0};

const std::vector<Verb>& verbs() {
  static const std::vector<Verb> all = {
      {"controlled execution", "root/ev", false,
       [](const TempDir& t) {
         t.write("root/sandbox/epf-policy-state.json", kBefore);
         t.write("m.json", actingtrees::manifestText());
         return executionArgs(t);
       },
       [](const TempDir& t, const Args& args, const Left& left) {
         const std::string state = t.at("root/sandbox/epf-policy-state.json");
         const std::string ev = t.at("root/ev");
         const std::string killedState = testsupport::readAll(state);
         const Kez next = kez(t, args);
         const std::string said = killed::said(next.run);
         // A run whose state before is not the one before the killed run never passes.
         auto passedFromBefore = [&](const Kez& k) {
           ASSERT_EQ(k.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << killed::said(k.run);
           const jsonx::Value pre = testsupport::readJSON(platform::join(ev, "PRE_STATE_SNAPSHOT.json"));
           EXPECT_EQ(pre.getString("sha256"), platform::sha256Hex(kBefore));
           EXPECT_TRUE(earlier::sealed(ev));
           EXPECT_TRUE(tempNames(ev).empty()) << textutil::joinStrings(tempNames(ev), ", ");
         };
         if (killedState == kBefore) {
           passedFromBefore(next);
           if (left.act) {
             EXPECT_FALSE(noteFor(next.strings("warnings"), ev).empty()) << said;
             EXPECT_TRUE(contains(noteFor(next.strings("warnings"), ev), ": put back: ")) << said;
             takenBack++;
           }
          return;
         }
         if (left.sealed && !left.act) {
           // Finished whole before the kill: a folder holding its pack.
           EXPECT_EQ(next.strings("blockers"), std::vector<std::string>{"output_dir_holds_rollback_pack"}) << said;
           kept++;
           return;
         }
         const std::string pack = platform::join(ev, "ROLLBACK_PACK.json");
         EXPECT_EQ(next.status(), "BLOCKED_TARGET_ROOT_UNSAFE") << said;
         EXPECT_TRUE(next.has("blockers", "earlier_execution_interrupted")) << said;
         EXPECT_TRUE(contains(next.doc.getString("message"),
                              "an earlier execution was interrupted after it changed the target; roll back with " +
                                  pack + " before running again"))
             << said;
         EXPECT_EQ(testsupport::readAll(state), killedState) << said;
         interrupted++;
         // So is one that names no folder (a new one of its own), while the target root's journal
         // records the act: it makes no folder.
         const std::string targetJournal = t.at(std::string("root/sandbox/") + evidencekit::kActJournalName);
         if (platform::exists(targetJournal) && contains(testsupport::readAll(targetJournal), "\nact\t")) {
           Args fresh = args;
           fresh.resize(fresh.size() - 2);  // without --output
           const Kez other = kez(t, fresh);
           EXPECT_TRUE(other.has("blockers", "earlier_execution_interrupted")) << killed::said(other.run);
           EXPECT_TRUE(contains(other.doc.getString("message"), "roll back with " + pack + " before running again"))
               << killed::said(other.run);
           EXPECT_FALSE(platform::exists(t.at("root/deploy-logs")));
           EXPECT_EQ(testsupport::readAll(state), killedState);
           elsewhere++;
         }
         // Following the answer: the rollback with that pack, then the execution again.
         const Kez back = kez(t, {"epf", "controlled-rollback", "--root", t.at("root"), "--pack", pack, "--approval",
                                  actingtrees::kBackPhrase, "--output", t.at("rb")});
         EXPECT_EQ(back.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << killed::said(back.run);
         EXPECT_EQ(testsupport::readAll(state), kBefore);
         const Kez again = kez(t, args);
         passedFromBefore(again);
         EXPECT_TRUE(contains(noteFor(again.strings("warnings"), ev), ": put back: ")) << killed::said(again.run);
       }},
      {"controlled rollback", "rb", true,
       [](const TempDir& t) {
         const std::string pack = actingtrees::rollbackPack(t);
         return Args{"epf",      "controlled-rollback",     "--root",   t.at("root"), "--pack", pack,
                     "--approval", actingtrees::kBackPhrase, "--output", t.at("rb")};
       },
       [](const TempDir& t, const Args& args, const Left& left) {
         const std::string rb = t.at("rb");
         const Kez next = kez(t, args);
         const std::string said = killed::said(next.run);
         if (left.sealed && !left.act) {
           EXPECT_EQ(next.strings("blockers"), std::vector<std::string>{"output_dir_holds_rollback_evidence"}) << said;
           kept++;
           return;
         }
         EXPECT_EQ(next.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << said;
         EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), "previous state\n");
         EXPECT_TRUE(earlier::sealed(rb)) << said;
         EXPECT_TRUE(tempNames(rb).empty()) << textutil::joinStrings(tempNames(rb), ", ");
         if (left.act) {
           EXPECT_TRUE(next.has("warnings", "earlier_rollback_interrupted: an earlier rollback into " + rb +
                                                " was interrupted before its evidence was sealed"))
               << said;
           EXPECT_TRUE(contains(noteFor(next.strings("warnings"), rb), ": taken over: ")) << said;
           tookOver++;
         }
       }},
      {"bridge admission install", "ev", false,
       [](const TempDir& t) {
         bridgetree::candidate(t);
         return bridgetree::installArgs(t);
       },
       [](const TempDir& t, const Args& args, const Left& left) {
         const std::string ev = t.at("ev");
         const Kez next = kez(t, args);
         const std::string said = killed::said(next.run);
         if (left.sealed && !left.act) {
           EXPECT_EQ(next.strings("blockers"), std::vector<std::string>{"output_dir_holds_admission_install_evidence"})
               << said;
           kept++;
           return;
         }
         EXPECT_EQ(next.run.code, 0) << said;
         EXPECT_EQ(next.status(), "PASS") << said;
         EXPECT_TRUE(earlier::sealed(ev)) << said;
         EXPECT_TRUE(tempNames(ev).empty()) << textutil::joinStrings(tempNames(ev), ", ");
         // The record of the state before is the killed run's: the install root held no service.
         const jsonx::Value snapshot = testsupport::readJSON(platform::join(ev, "pre-install-snapshot.json"));
         const jsonx::Value* exists = snapshot.find("service_dir_exists");
         ASSERT_TRUE(exists && exists->isBool()) << said;
         EXPECT_FALSE(exists->asBool()) << said;
         if (left.act) {
           EXPECT_TRUE(next.has("warnings", "earlier_install_interrupted: an earlier install into " + ev +
                                                " was interrupted before its evidence was sealed"))
               << said;
           EXPECT_TRUE(contains(noteFor(next.strings("warnings"), ev), ": taken over: ")) << said;
           tookOver++;
         }
       }},
  };
  return all;
}

// Each verb killed at every change of a run (under wine every third), then run again.
TEST(KilledAct, EachActingVerbKilledAtEveryChangeIsMendedOrSaidByTheNextRun) {
  struct Case {
    const Verb& v;
    TempDir made;  // the tree, made once where it names no path of its own
    Args args;
  };
  std::vector<std::unique_ptr<Case>> cases;
  for (const Verb& v : verbs()) cases.push_back(std::unique_ptr<Case>(new Case{v, {}, {}}));
  interrupted = elsewhere = takenBack = tookOver = kept = 0;
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) {
        Case& k = *cases[c];
        SCOPED_TRACE(k.v.name);
        k.args = k.v.setup(k.made);
        TempDir traced;
        sweep::copyAs(k.made.path(), traced);
        const std::string trace = traced.at("trace.txt");
        Args args = k.v.namesItsPaths ? k.v.setup(traced) : sweep::rebased(k.args, k.made.path(), traced.path());
        const Kez whole = kez(traced, args, {testsupport::traceChangesEnv(trace)});
        EXPECT_TRUE(textutil::hasPrefix(whole.status(), "PASS")) << killed::said(whole.run);
        return sweep::pointsBelow(testsupport::readChanges(trace).size());
      },
      [&](std::size_t c, std::size_t i) {
        const Case& k = *cases[c];
        SCOPED_TRACE(std::string(k.v.name) + ": killed at change " + std::to_string(i + 1));
        TempDir t;
        Args args;
        if (k.v.namesItsPaths) {
          args = k.v.setup(t);
        } else {
          sweep::copyAs(k.made.path(), t);
          args = sweep::rebased(k.args, k.made.path(), t.path());
        }
        const Kez killedRun = kez(t, args, {killAt(i)});
        ASSERT_EQ(killedRun.run.code, kKilled) << killed::said(killedRun.run);
        k.v.next(t, args, leftIn(t.at(k.v.evidence)));
      });
  // Every kind of point was reached.
  EXPECT_GT(interrupted.load(), 0) << "no execution was killed after it changed the target";
  EXPECT_GT(elsewhere.load(), 0) << "no execution into a folder of its own met an interrupted one";
  EXPECT_GT(takenBack.load(), 0) << "no execution was killed with its act recorded and not in effect";
  EXPECT_GT(tookOver.load(), 1) << "no rollback or install was taken over";
  EXPECT_GT(kept.load(), 0);
}

// tavrinctl node-factory evidence killed at each change of its placing over an earlier run's
// bundle: the next run mends the folder and says so, as every verb does.
TEST(KilledAct, NodeFactoryEvidenceSaysWhatItMended) {
  auto args = [](const TempDir& t, const char* name) {
    return Args{"node-factory", "evidence",     "--vmid",        "301",       "--node-id", "node-d",
                "--mgmt-ip",    "192.168.10.31", "--tavrin-ip",  "10.44.0.31", "--runtime-sha", "abc123",
                "--name",       name,            "--output",     t.at("out")};
  };
  auto run = [](const TempDir& t, const Args& a, const std::vector<std::string>& env = {}) {
    return testsupport::runProgram(testsupport::tavrinctlBin(), a, t.path(), env);
  };
  TempDir first;
  ASSERT_EQ(run(first, args(first, "edge-one")).code, 0);
  ASSERT_TRUE(earlier::sealed(first.at("out")));
  std::vector<testsupport::Change> changes;
  std::string journal;
  {
    TempDir t;
    sweep::copyAs(first.path(), t);
    const std::string trace = t.at("trace.txt");
    ASSERT_EQ(run(t, args(t, "edge-two"), {testsupport::traceChangesEnv(trace)}).code, 0);
    changes = testsupport::readChanges(trace);
    journal = testsupport::traceName(t.at("out")) + "/" + evidencekit::kActJournalName;
  }
  // From the first change after its journal is first written to the journal's removal.
  std::size_t start = testsupport::kNoChange, stop = testsupport::kNoChange;
  for (std::size_t i = 0; i < changes.size(); i++)
    if (changes[i].name == journal) {
      if (start == testsupport::kNoChange) start = i;
      stop = i;
    }
  ASSERT_NE(start, testsupport::kNoChange) << testsupport::traceText(changes);
  std::atomic<int> said{0};
  const std::vector<std::size_t> points = visits(start + 1, stop);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t n) {
        const std::size_t i = points[n];
        SCOPED_TRACE("killed at change " + std::to_string(i + 1) + ": " + changes[i].op + " " + changes[i].name);
        TempDir t;
        sweep::copyAs(first.path(), t);
        ASSERT_EQ(run(t, args(t, "edge-two"), {killAt(i)}).code, kKilled);
        const bool journal = platform::exists(platform::join(t.at("out"), evidencekit::kActJournalName));
        const ProgramResult next = run(t, args(t, "edge-two"));
        EXPECT_EQ(next.code, 0) << killed::said(next);
        EXPECT_TRUE(earlier::sealed(t.at("out"))) << killed::said(next);
        if (journal) {
          EXPECT_TRUE(contains(next.out, "\nwarning: interrupted_run_recovered:" + t.at("out") + ": ")) << killed::said(next);
          said++;
        }
      },
      sweep::kWidth);
  EXPECT_GT(said.load(), 0) << "no kill left a journal";
}

}  // namespace

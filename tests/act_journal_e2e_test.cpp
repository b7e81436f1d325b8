// Where the journal of an act beyond its evidence folder lives, and in what order an act ends.
// The controlled rollback, the bridge admission install and the first run keep their act's
// journal in the folder they act on (the target root, the install root, the first run's state
// folder), naming their evidence folder, until that evidence is on the disk; the execution does
// the same. So a run killed (a real kill at a
// change the test builds count: TAVRIN_TEST_KILL_AT) at any change is met by the next run on
// that folder whatever --output it is given: the default one, the killed run's own (which takes
// the act over, keeping the killed run's record of the state before) or another (which changes
// nothing and names the killed run's folder to run again into). And each acting verb ends its
// act in one order, traced (TAVRIN_TEST_TRACE_CHANGES): the manifest placed and its folder
// synced, then the evidence folder's journal goes, then the acted folder's, last; a take-back
// removes the files it placed and syncs before the act leaves a journal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/room.h"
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
using testsupport::Change;
using testsupport::TempDir;

// Whether the folder holds a journal that records an act.
bool actIn(const std::string& dir) {
  const std::string journal = platform::join(dir, evidencekit::kActJournalName);
  return platform::exists(journal) && contains(testsupport::readAll(journal), "\nact\t");
}

// The words with the value of --output (the first run's --evidence-dir) replaced (or, for "", the
// option left out).
Args withOutput(Args args, const std::string& output) {
  for (std::size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "--output" || args[i] == "--evidence-dir") {
      if (output.empty()) args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      else args[i + 1] = output;
      break;
    }
  return args;
}

// The one folder a run without --output made under deploy-logs, or "".
std::string defaultFolderIn(const std::string& deployLogs) {
  std::vector<platform::DirEntry> entries;
  if (platform::listDir(deployLogs, entries) || entries.size() != 1) return "";
  return platform::join(deployLogs, entries.front().name);
}

// What is in folder, the lock files left by a killed run aside (the next hold removes them).
std::vector<std::string> contents(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& entry : actingtrees::snapshot(folder))
    if (!contains(entry, "-lock.tmp-0-0-0")) out.push_back(entry);
  return out;
}

// How the next run after the kill names its evidence folder; the rollback's also meets an
// execution on its target.
enum class Next { Default, Same, Other, Execution };
const char* nextName(Next n) {
  switch (n) {
    case Next::Default: return "no --output";
    case Next::Same: return "the same --output";
    case Next::Other: return "another --output";
    case Next::Execution: return "an execution on the target";
  }
  return "";
}

// What the killed run left.
struct Left {
  bool sealed = false;     // its evidence sealed
  bool folderAct = false;  // its evidence folder's journal records the act
  bool actedAct = false;   // the acted folder's journal records the act
  bool whole() const { return sealed && !folderAct; }
};

std::atomic<int> refusedElsewhere{0}, tookOver{0}, passedElsewhere{0};

// A verb of the sweep: its tree, the folders it writes, and what the next run must say and leave.
struct Verb {
  const char* name;
  std::vector<Next> nexts;
  std::function<Args(const TempDir&)> setup;
  std::string evidence, acted, deployLogs;  // below the tree
  std::function<void(const TempDir& t, const Args& killedArgs, Next n, const Left& left)> next;
};

const char* const kKilledState = "current state\n";
const char* const kPrevious = "previous state\n";

// The rollback after a kill.
void rollbackNext(const TempDir& t, const Args& args, Next n, const Left& left) {
  const std::string state = t.at("root/sandbox/epf-policy-state.json");
  const std::string rb = t.at("rb");
  const std::vector<std::string> before = contents(t.at("root/sandbox"));
  const bool elsewhere = n != Next::Same;
  // A run elsewhere refuses while the killed run's act is recorded (its evidence folder's journal
  // or the target root's says so) and its evidence is not whole.
  if (elsewhere && (left.actedAct || left.folderAct) && !left.whole()) {
    const Kez k = n == Next::Execution
                      ? kez(t, {"epf", "controlled-execution", "--root", t.at("root"), "--manifest", t.at("m.json"),
                                "--approval", actingtrees::kExecPhrase, "--output", t.at("root/ev")})
                      : kez(t, withOutput(args, n == Next::Other ? t.at("rb2") : ""));
    EXPECT_EQ(k.status(), "BLOCKED_TARGET_ROOT_UNSAFE") << k.said();
    EXPECT_EQ(k.strings("blockers").at(0), "earlier_rollback_interrupted") << k.said();
    EXPECT_TRUE(contains(k.doc.getString("message"), "an earlier rollback on this target, into " + rb +
                                                         ", was interrupted before its evidence was sealed"))
        << k.said();
    EXPECT_TRUE(contains(k.doc.getString("message"), "--output " + rb)) << k.said();
    EXPECT_EQ(contents(t.at("root/sandbox")), before) << k.said();
    EXPECT_FALSE(platform::exists(t.at("rb2")));
    EXPECT_FALSE(platform::exists(t.at("root/deploy-logs")));
    EXPECT_FALSE(platform::exists(t.at("root/ev")));
    refusedElsewhere++;
    // Doing as told: the rollback again into its folder takes it over.
    const Kez again = kez(t, args);
    EXPECT_EQ(again.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << again.said();
    EXPECT_EQ(testsupport::readAll(state), kPrevious);
    EXPECT_TRUE(earlier::sealed(rb)) << again.said();
    EXPECT_FALSE(actIn(t.at("root/sandbox"))) << again.said();
    return;
  }
  if (n == Next::Execution) {
    // Nothing of the killed rollback stands in the way: the execution records the state in force.
    const std::string inForce = testsupport::readAll(state);
    const Kez k = kez(t, {"epf", "controlled-execution", "--root", t.at("root"), "--manifest", t.at("m.json"),
                          "--approval", actingtrees::kExecPhrase, "--output", t.at("root/ev")});
    EXPECT_EQ(k.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << k.said();
    const jsonx::Value pre = testsupport::readJSON(t.at("root/ev/PRE_STATE_SNAPSHOT.json"));
    EXPECT_EQ(pre.getString("sha256"), platform::sha256Hex(inForce)) << k.said();
    EXPECT_FALSE(actIn(t.at("root/sandbox"))) << k.said();
    passedElsewhere++;
    return;
  }
  const std::string out = n == Next::Same ? rb : n == Next::Other ? t.at("rb2") : "";
  const Kez k = kez(t, withOutput(args, n == Next::Same ? rb : out));
  if (n == Next::Same && left.whole()) {
    EXPECT_EQ(k.strings("blockers"), std::vector<std::string>{"output_dir_holds_rollback_evidence"}) << k.said();
    EXPECT_FALSE(actIn(t.at("root/sandbox"))) << k.said();
    return;
  }
  EXPECT_EQ(k.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << k.said();
  EXPECT_EQ(testsupport::readAll(state), kPrevious);
  const std::string folder = out.empty() ? defaultFolderIn(t.at("root/deploy-logs")) : out;
  EXPECT_TRUE(earlier::sealed(folder)) << k.said();
  EXPECT_TRUE(tempNames(folder).empty()) << textutil::joinStrings(tempNames(folder), ", ");
  EXPECT_FALSE(actIn(folder));
  EXPECT_FALSE(actIn(t.at("root/sandbox"))) << k.said();
  if (n == Next::Same && left.folderAct) tookOver++;
  else if (elsewhere) passedElsewhere++;
}

// Whether the pre-install snapshot in folder says the service folder was there before.
bool serviceWasThere(const std::string& folder) {
  const jsonx::Value snapshot = testsupport::readJSON(platform::join(folder, "pre-install-snapshot.json"));
  const jsonx::Value* v = snapshot.find("service_dir_exists");
  EXPECT_TRUE(v && v->isBool()) << folder;
  return v && v->isBool() && v->asBool();
}

// The install after a kill.
void installNext(const TempDir& t, const Args& args, Next n, const Left& left) {
  const std::string ev = t.at("ev");
  const std::vector<std::string> before = contents(t.at("inst"));
  const bool staged = platform::exists(t.at("inst/services/kez-vantel/kez-vantel"));
  const bool elsewhere = n != Next::Same;
  if (elsewhere && (left.actedAct || left.folderAct) && !left.whole()) {
    const Kez k = kez(t, withOutput(args, n == Next::Other ? "ev2" : ""));
    EXPECT_NE(k.run.code, 0) << k.said();
    // (Read from the answer's blockers as JSON holds them: a Windows path is escaped in its text.)
    std::string blockers;
    for (const std::string& b : k.strings("blockers")) blockers += b + "\n";
    EXPECT_TRUE(contains(blockers, "an earlier install into " + t.at("inst") +
                                                     " was interrupted before its evidence in " + ev +
                                                     " was sealed"))
        << k.said();
    EXPECT_TRUE(contains(blockers, "run the install again with --output " + ev)) << k.said();
    EXPECT_EQ(contents(t.at("inst")), before) << k.said();
    EXPECT_FALSE(platform::exists(t.at("ev2")));
    EXPECT_FALSE(platform::exists(t.at("deploy-logs")));
    refusedElsewhere++;
    // Doing as told: the install again into its folder takes it over, with its record of the
    // state before (the install root held no service).
    const Kez again = kez(t, args);
    EXPECT_EQ(again.status(), "PASS") << again.said();
    EXPECT_FALSE(serviceWasThere(ev)) << again.said();
    EXPECT_TRUE(earlier::sealed(ev)) << again.said();
    EXPECT_FALSE(actIn(t.at("inst"))) << again.said();
    return;
  }
  const std::string out = n == Next::Same ? "ev" : n == Next::Other ? "ev2" : "";
  const Kez k = kez(t, withOutput(args, out));
  // A mend never says "nothing was placed" of an install root that holds staged files.
  for (const std::string& w : k.strings("warnings"))
    EXPECT_FALSE(staged && contains(w, "nothing was placed")) << w;
  if (n == Next::Same && left.whole()) {
    EXPECT_EQ(k.strings("blockers"), std::vector<std::string>{"output_dir_holds_admission_install_evidence"})
        << k.said();
    EXPECT_FALSE(actIn(t.at("inst"))) << k.said();
    return;
  }
  EXPECT_EQ(k.run.code, 0) << k.said();
  EXPECT_EQ(k.status(), "PASS") << k.said();
  const std::string folder = out.empty() ? defaultFolderIn(t.at("deploy-logs")) : t.at(out);
  EXPECT_TRUE(earlier::sealed(folder)) << k.said();
  EXPECT_TRUE(tempNames(folder).empty()) << textutil::joinStrings(tempNames(folder), ", ");
  EXPECT_FALSE(actIn(t.at("inst"))) << k.said();
  // The record of the state before: the killed run's, or this run's where the killed one staged
  // nothing; an install found whole staged its files before this one.
  EXPECT_EQ(serviceWasThere(folder), elsewhere && left.whole()) << k.said();
  if (n == Next::Same && left.folderAct) tookOver++;
  else if (elsewhere) passedElsewhere++;
}

// The first run after a kill: with any evidence folder it writes the whole state again and seals
// its evidence, and says what it found of the killed run's act.
void firstRunNext(const TempDir& t, const Args& args, Next n, const Left& left) {
  const std::string state = t.at("inst/state");
  const std::string out = n == Next::Same ? t.at("ev") : n == Next::Other ? t.at("ev2") : "";
  // The killed run placed its state (the state folder held nothing before it) while its evidence
  // was not yet whole: its act must be found.
  const bool placedUnsaid = platform::exists(platform::join(state, "SHA256SUMS.txt")) && !left.whole();
  const Kez k = kez(t, withOutput(args, out));
  EXPECT_EQ(k.run.code, 0) << k.said();
  EXPECT_EQ(k.status(), "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY") << k.said();
  const std::string folder = out.empty() ? t.at("inst/evidence/first-run") : out;
  EXPECT_TRUE(earlier::sealed(folder)) << k.said();
  EXPECT_TRUE(earlier::sealed(state)) << k.said();
  EXPECT_TRUE(tempNames(folder).empty()) << textutil::joinStrings(tempNames(folder), ", ");
  EXPECT_TRUE(tempNames(state).empty()) << textutil::joinStrings(tempNames(state), ", ");
  EXPECT_FALSE(actIn(state)) << k.said();
  // The state is this run's, naming its evidence folder.
  EXPECT_EQ(testsupport::readJSON(platform::join(state, "current-state.json")).getString("evidence_dir"),
            out.empty() ? platform::join({t.at("inst"), "evidence", "first-run"}) : out)
      << k.said();
  // A killed run's act recorded in the state folder is said, whatever folder this run has.
  EXPECT_TRUE(left.actedAct || !placedUnsaid) << "the state was placed, its evidence not whole, and no journal said so";
  if (left.actedAct) {
    EXPECT_TRUE(k.has("warnings", "interrupted_run_recovered:" + state + ": ")) << k.said();
  }
}

const std::vector<Verb>& verbs() {
  static const std::vector<Verb> all = {
      {"controlled rollback",
       {Next::Default, Next::Same, Next::Other, Next::Execution},
       [](const TempDir& t) {
         t.write("m.json", actingtrees::manifestText());
         const std::string pack = actingtrees::rollbackPack(t);
         return Args{"epf",        "controlled-rollback",     "--root",   t.at("root"), "--pack", pack,
                     "--approval", actingtrees::kBackPhrase, "--output", t.at("rb")};
       },
       "rb", "root/sandbox", "root/deploy-logs", rollbackNext},
      {"bridge admission install",
       {Next::Default, Next::Same, Next::Other},
       [](const TempDir& t) {
         bridgetree::candidate(t);
         return bridgetree::installArgs(t);
       },
       "ev", "inst", "deploy-logs", installNext},
      {"first run",
       {Next::Default, Next::Same, Next::Other},
       [](const TempDir& t) {
         return Args{"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", t.at("ev")};
       },
       "ev", "inst/state", "inst/evidence", firstRunNext},
  };
  return all;
}

// The rollback, the install and the first run killed at every change of a run (under wine every
// third), then run again: with no --output (--evidence-dir), the same and another (and, after the
// rollback, an execution on its target). Each point's kill runs in its own tree (the journals name their folders by path).
TEST(ActJournal, TheRollbackAndTheInstallKilledAtEveryChangeAreMetWhateverOutputTheNextRunHas) {
  struct Case {
    const Verb* v;
    Next n;
    std::size_t points = 0;
  };
  std::vector<Case> cases;
  for (const Verb& v : verbs())
    for (const Next n : v.nexts) cases.push_back({&v, n});
  // The changes of a whole run, traced once for each verb.
  std::vector<std::size_t> changes(verbs().size());
  testsupport::sideBySide(
      verbs().size(),
      [&](std::size_t i) {
        const Verb& v = verbs()[i];
        TempDir t;
        const std::string trace = t.at("trace.txt");
        const Kez whole = kez(t, v.setup(t), {testsupport::traceChangesEnv(trace)});
        EXPECT_TRUE(textutil::hasPrefix(whole.status(), "PASS")) << whole.said();
        changes[i] = testsupport::readChanges(trace).size();
      },
      sweep::kWidth);
  refusedElsewhere = tookOver = passedElsewhere = 0;
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) {
        const std::size_t verb = static_cast<std::size_t>(cases[c].v - verbs().data());
        return sweep::pointsBelow(changes[verb]);
      },
      [&](std::size_t c, std::size_t i) {
        const Case& k = cases[c];
        SCOPED_TRACE(std::string(k.v->name) + " killed at change " + std::to_string(i + 1) + ", then " +
                     nextName(k.n));
        TempDir t;
        const Args args = k.v->setup(t);
        const Kez killedRun = kez(t, args, {killAt(i)});
        ASSERT_EQ(killedRun.run.code, kKilled) << killedRun.said();
        Left left;
        left.sealed = earlier::sealed(t.at(k.v->evidence));
        left.folderAct = actIn(t.at(k.v->evidence));
        left.actedAct = actIn(t.at(k.v->acted));
        k.v->next(t, args, k.n, left);
      });
  EXPECT_GT(refusedElsewhere.load(), 0) << "no run elsewhere met a killed act";
  EXPECT_GT(tookOver.load(), 0) << "no run into the killed run's folder took it over";
  EXPECT_GT(passedElsewhere.load(), 0) << "no run elsewhere went on after a kill that left no act";
}

// ---- the order an act ends in ----

// The last (or, from from on, the first) change naming the journal of dir; kNoChange for none.
std::size_t lastJournalChange(const std::vector<Change>& t, const std::string& dir) {
  const std::string journal = dir + "/" + evidencekit::kActJournalName;
  for (std::size_t i = t.size(); i-- > 0;)
    if (t[i].name == journal && !t[i].failed) return i;
  return testsupport::kNoChange;
}
std::size_t firstJournalChange(const std::vector<Change>& t, const std::string& dir, std::size_t from) {
  const std::string journal = dir + "/" + evidencekit::kActJournalName;
  for (std::size_t i = from; i < t.size(); i++)
    if (t[i].name == journal && !t[i].failed) return i;
  return testsupport::kNoChange;
}

// An acting verb traced: its tree, its evidence and acted folders, and the change a take-back
// run fails at (an index of the whole run's trace), where the act was recorded and nothing changed.
struct Traced {
  const char* name;
  std::function<Args(const TempDir&)> setup;
  std::string evidence, acted;
  std::function<std::size_t(const std::vector<Change>&, const TempDir&)> failAt;
  bool actedAtTakeBack;  // the act is recorded in the acted folder by the change failed
  std::vector<std::string> placed;  // the evidence the run has given its name by then
};

// The first change after start that creates a name in folder (its trace form) holding part.
std::size_t firstCreateIn(const std::vector<Change>& t, const std::string& folder, const std::string& part,
                          std::size_t start = 0) {
  for (std::size_t i = start; i < t.size(); i++)
    if (t[i].op == "create" && testsupport::traceFolderOf(t[i].name) == folder && contains(t[i].name, part))
      return i;
  return testsupport::kNoChange;
}

const std::vector<Traced>& traced() {
  static const std::vector<Traced> all = {
      {"controlled execution",
       [](const TempDir& t) {
         t.write("root/sandbox/epf-policy-state.json", kKilledState);
         t.write("m.json", actingtrees::manifestText());
         return Args{"epf",        "controlled-execution",     "--root",   t.at("root"), "--manifest", t.at("m.json"),
                     "--approval", actingtrees::kExecPhrase, "--output", t.at("root/ev")};
       },
       "root/ev", "root/sandbox",
       // The room set aside once the pack is placed: the pack goes again.
       [](const std::vector<Change>& c, const TempDir& t) {
         return firstCreateIn(c, testsupport::traceName(t.at("root/ev")), evidencekit::kRoomReserveBase);
       },
       false,
       {"ROLLBACK_PACK.json"}},
      {"controlled rollback",
       [](const TempDir& t) {
         const std::string pack = actingtrees::rollbackPack(t);
         return Args{"epf",        "controlled-rollback",     "--root",   t.at("root"), "--pack", pack,
                     "--approval", actingtrees::kBackPhrase, "--output", t.at("rb")};
       },
       "rb", "root/sandbox",
       // The state file's write, once the target root's journal records the act.
       [](const std::vector<Change>& c, const TempDir& t) {
         const std::string target = testsupport::traceName(t.at("root/sandbox"));
         const std::size_t journal = firstJournalChange(c, target, 0);
         return journal == testsupport::kNoChange ? journal : firstCreateIn(c, target, "epf-policy-state", journal);
       },
       true,
       {}},
      {"bridge admission install",
       [](const TempDir& t) {
         bridgetree::candidate(t);
         return bridgetree::installArgs(t);
       },
       "ev", "inst",
       // The executable's copy, once the install root's journal records the act.
       [](const std::vector<Change>& c, const TempDir& t) {
         return firstCreateIn(c, testsupport::traceName(t.at("inst/services/kez-vantel")), "kez-vantel");
       },
       true,
       {}},
      {"first run",
       [](const TempDir& t) {
         return Args{"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", t.at("ev")};
       },
       "ev", "inst/state",
       // (Whole only: its evidence folder records no act, its files written ahead the kit's
       // temporary names, which the next run into it removes.)
       nullptr,
       false,
       {}},
  };
  return all;
}

// The files of the run in an evidence folder besides its journal, lock and reserves: its
// temporary names, and the names given.
std::vector<std::string> runsFilesIn(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : tempNames(dir))
    if (n != evidencekit::kActJournalName && !contains(n, evidencekit::kRoomReserveBase)) out.push_back(n);
  for (const std::string& n : names)
    if (platform::exists(platform::join(dir, n))) out.push_back(n);
  return out;
}

// Each acting verb, run whole and run failing once its act is recorded (a take-back). Whole,
// traced: the manifest placed and every name below the two folders synced before the evidence
// folder's journal goes, and that removal synced before the acted folder's journal goes, last.
// Taking back, killed at each change from the failure on: a journal that no longer records the
// act leaves none of the run's files in the evidence folder, and the acted folder's journal
// never drops the act before the evidence folder's.
TEST(ActJournal, EachActingVerbEndsItsActInOneOrder) {
  struct Row {
    const Traced* v;
    bool takeBack;
    std::vector<Change> changes;
    std::size_t fail = testsupport::kNoChange;
  };
  std::vector<Row> rows;
  for (const Traced& v : traced())
    for (const bool takeBack : {false, true})
      if (!takeBack || v.failAt) rows.push_back({&v, takeBack, {}});
  sweep::sweeps(
      rows.size(),
      [&](std::size_t n) -> std::vector<std::size_t> {
        Row& row = rows[n];
        SCOPED_TRACE(std::string(row.v->name) + (row.takeBack ? ": take-back" : ": whole"));
        TempDir t;
        const Args args = row.v->setup(t);
        const std::string ev = testsupport::traceName(t.at(row.v->evidence));
        const std::string acted = testsupport::traceName(t.at(row.v->acted));
        const std::string trace = t.at("trace.txt");
        const Kez k = kez(t, args, {testsupport::traceChangesEnv(trace)});
        EXPECT_TRUE(textutil::hasPrefix(k.status(), "PASS")) << k.said();
        const std::vector<Change> c = testsupport::readChanges(trace);
        const std::string text = testsupport::traceText(c);
        if (row.takeBack) {
          row.fail = row.v->failAt(c, t);
          EXPECT_NE(row.fail, testsupport::kNoChange) << text;
          if (row.fail == testsupport::kNoChange) return {};
          // The failing run's changes: each from the failure on is a point.
          TempDir f;
          const std::string failed = f.at("trace.txt");
          const Kez k2 = kez(f, row.v->setup(f),
                             {testsupport::traceChangesEnv(failed), "TAVRIN_TEST_FAIL_AT=" + std::to_string(row.fail + 1)});
          EXPECT_FALSE(textutil::hasPrefix(k2.status(), "PASS")) << k2.said();
          EXPECT_FALSE(actIn(f.at(row.v->evidence))) << k2.said();
          EXPECT_FALSE(actIn(f.at(row.v->acted))) << k2.said();
          const std::size_t end = testsupport::readChanges(failed).size();
          std::vector<std::size_t> points;
          for (std::size_t i = row.fail + 1; i < end; i++) points.push_back(i);
          return points;
        }
        const std::size_t evEnd = lastJournalChange(c, ev), actedEnd = lastJournalChange(c, acted);
        EXPECT_NE(evEnd, testsupport::kNoChange) << text;
        EXPECT_NE(actedEnd, testsupport::kNoChange) << text;
        if (evEnd == testsupport::kNoChange || actedEnd == testsupport::kNoChange) return {};
        EXPECT_EQ(c[evEnd].op, "remove") << text;
        EXPECT_EQ(c[actedEnd].op, "remove") << text;
        EXPECT_LT(evEnd, actedEnd) << text;
        EXPECT_TRUE(testsupport::syncedBetween(c, ev, evEnd, actedEnd)) << text;
        const std::size_t sums = testsupport::lastChange(c, "rename", ev + "/" + evidencekit::kSumsName);
        EXPECT_LT(sums, evEnd) << text;
        const auto unsynced = testsupport::unsyncedBefore(c, 0, evEnd, [&](const Change& x) {
          return (testsupport::traceWithin(x.name, ev) && x.name != ev) ||
                 (testsupport::traceWithin(x.name, acted) && x.name != acted);
        });
        EXPECT_TRUE(unsynced.empty()) << textutil::joinStrings(unsynced, "\n") << "\n" << text;
        return {};
      },
      [&](std::size_t n, std::size_t i) {
        const Row& row = rows[n];
        SCOPED_TRACE(std::string(row.v->name) + ": take-back killed at change " + std::to_string(i + 1));
        TempDir t;
        const Args args = row.v->setup(t);
        const Kez k = kez(t, args, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(row.fail + 1), killAt(i)});
        ASSERT_EQ(k.run.code, kKilled) << k.said();
        const bool evAct = actIn(t.at(row.v->evidence)), actedAct = actIn(t.at(row.v->acted));
        if (!evAct) {
          const std::vector<std::string> left = runsFilesIn(t.at(row.v->evidence), row.v->placed);
          EXPECT_TRUE(left.empty()) << textutil::joinStrings(left, ", ");
        }
        if (!actedAct && row.v->actedAtTakeBack) {
          EXPECT_FALSE(evAct) << "the acted folder's journal dropped the act before the evidence folder's";
        }
      });
}

// ---- whose record of the state before an install takes over ----

// The install of the candidate made in t into the install root "inst" below root (a folder of t,
// "" for t itself), its evidence in t's "ev": under another root, the install root has the same
// text below its root.
Args installUnder(const TempDir& t, const std::string& root) {
  return {"bridge",        "admission-install",    "vantel-bridge", "--approval",   "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL",
          "--candidate",   t.at("package"),        "--package",     t.at("kez-vantel.bin"),
          "--install-root", "inst",                "--output",      t.at("ev"),
          "--root",        root.empty() ? t.path() : t.at(root)};
}

// Kills the install given by args (run in t) at the change pick names in a whole run of the same
// install in a tree of its own.
// (pick is given the install root of that run.)
void installKilledAt(const TempDir& t, const std::string& root,
                     const std::function<std::size_t(const std::vector<Change>&, const std::string&)>& pick) {
  TempDir traced;
  bridgetree::candidate(traced);
  if (!root.empty()) traced.mkdir(root);
  const std::string trace = traced.at("trace.txt");
  const Kez whole = kez(traced, installUnder(traced, root), {testsupport::traceChangesEnv(trace)});
  ASSERT_EQ(whole.status(), "PASS") << whole.said();
  const std::vector<Change> changes = testsupport::readChanges(trace);
  const std::size_t at = pick(changes, traced.at(root.empty() ? "inst" : root + "/inst"));
  ASSERT_LT(at, changes.size()) << testsupport::traceText(changes);
  const Kez k = kez(t, installUnder(t, root), {killAt(at)});
  ASSERT_EQ(k.run.code, kKilled) << k.said();
}

// Once the executable is staged: the change after its last.
std::size_t onceStaged(const std::vector<Change>& c, const std::string& inst) {
  const std::string binary = testsupport::traceName(platform::join({inst, "services", "kez-vantel", "kez-vantel"}));
  const std::size_t last = testsupport::lastChange(c, "rename", binary);
  return last == testsupport::kNoChange ? last : last + 1;
}
// The first rename of dir's journal into place from from on (its write is whole); kNoChange for none.
std::size_t journalPlaced(const std::vector<Change>& c, const std::string& dir, std::size_t from = 0) {
  const std::string journal = testsupport::traceName(dir) + "/" + evidencekit::kActJournalName;
  for (std::size_t i = from; i < c.size(); i++)
    if (c[i].op == "rename" && c[i].name == journal && !c[i].failed) return i;
  return testsupport::kNoChange;
}

// Once the install root's journal records the act, before the evidence folder's does.
std::size_t onceTheRootRecords(const std::vector<Change>& c, const std::string& inst) {
  const std::size_t first = journalPlaced(c, inst);
  return first == testsupport::kNoChange ? first : first + 1;
}

// The digest the evidence folder's journal records for the pre-install snapshot, or "".
std::string journaledSnapshotDigest(const std::string& ev) {
  const std::string journal = platform::join(ev, evidencekit::kActJournalName);
  if (!platform::exists(journal)) return "";
  for (const std::string& line : textutil::split(testsupport::readAll(journal), "\n")) {
    const std::vector<std::string> f = textutil::split(line, "\t");
    if (f.size() >= 5 && f[0] == "file" && f[1] == "pre-install-snapshot.json") return f[4];
  }
  return "";
}

// An install killed once it staged its executable leaves, in its evidence folder, its record of
// the install root as it was before. The next install into that folder takes that record over
// only for the very install root the killed run staged into: an install into another (the same
// text below another --root), or into an install root whose journal names the folder while the
// folder's act is another install root's, stages nothing, writes nothing and says whose snapshot
// it is not. The killed run's own install root then takes it over, the snapshot placed the very
// one the killed run wrote.
TEST(ActJournal, AnInstallTakesOverOnlyTheSnapshotOfItsOwnInstallRoot) {
  struct Row {
    const char* name;
    // Kills what the row needs in t; the install left to be taken over is under owner.
    std::function<void(const TempDir&)> kill;
    std::string refusedUnder, owner;
  };
  const Row rows[] = {
      {"the same install root text under another --root",
       [](const TempDir& t) { installKilledAt(t, "", onceStaged); },
       "other", ""},
      {"an install root whose journal names the folder another install root's install took",
       [](const TempDir& t) {
         installKilledAt(t, "", onceTheRootRecords);
         ASSERT_TRUE(actIn(t.at("inst")));
         ASSERT_FALSE(actIn(t.at("ev")));
         installKilledAt(t, "other", onceStaged);
       },
       "", "other"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    bridgetree::candidate(t);
    t.mkdir("other");
    row.kill(t);
    if (testing::Test::HasFatalFailure()) return;
    const std::string ev = t.at("ev");
    const std::string digest = journaledSnapshotDigest(ev);
    ASSERT_FALSE(digest.empty());
    const std::string refusedRoot = row.refusedUnder.empty() ? t.at("inst") : t.at(row.refusedUnder + "/inst");
    const std::vector<std::string> evBefore = contents(ev), rootBefore = contents(t.at(row.refusedUnder));
    const Kez k = kez(t, installUnder(t, row.refusedUnder));
    EXPECT_NE(k.run.code, 0) << k.said();
    EXPECT_NE(k.status(), "PASS") << k.said();
    std::string blockers;
    for (const std::string& b : k.strings("blockers")) blockers += b + "\n";
    EXPECT_TRUE(contains(blockers, "an earlier install into " + ev + " was interrupted, and its pre-install snapshot "
                                   "is not of the install root " + refusedRoot))
        << k.said();
    EXPECT_EQ(contents(ev), evBefore) << k.said();
    EXPECT_EQ(contents(t.at(row.refusedUnder)), rootBefore) << k.said();
    // The killed run's own install root takes it over, with its snapshot.
    const Kez again = kez(t, installUnder(t, row.owner));
    EXPECT_EQ(again.status(), "PASS") << again.said();
    EXPECT_TRUE(again.has("warnings", "earlier_install_interrupted: ")) << again.said();
    EXPECT_EQ(platform::sha256Hex(testsupport::readAll(platform::join(ev, "pre-install-snapshot.json"))), digest);
    EXPECT_FALSE(serviceWasThere(ev));
    EXPECT_TRUE(earlier::sealed(ev)) << again.said();
  }
}

// ---- whose act a rollback takes over ----

// A state in force at t's root/<target> and a rollback pack at t's <name> that puts back an
// earlier one (as actingtrees::rollbackPack, for another target).
std::string rollbackPackFor(const TempDir& t, const std::string& target, const std::string& name) {
  const std::string state = t.write("root/" + target + "/epf-policy-state.json", "current state\n");
  const std::string previous = "previous state\n";
  return t.write(name, "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                       "\"exec-2\", \"target_id\": \"target-2\", \"target_root\": " +
                           actingtrees::jsonString(t.at("root/" + target)) + ", \"state_path\": " +
                           actingtrees::jsonString(state) + ", \"previous_existed\": true, \"previous_content_base64\": " +
                           actingtrees::jsonString(textutil::base64Encode(previous)) + ", \"previous_sha256\": " +
                           actingtrees::jsonString(platform::sha256Hex(previous)) + "}\n");
}

Args rollbackInto(const TempDir& t, const std::string& pack) {
  return {"epf", "controlled-rollback", "--root", t.at("root"), "--pack", pack, "--approval", actingtrees::kBackPhrase,
          "--output", t.at("rb")};
}

// A rollback killed once both its journals record its act (the target root's naming its
// evidence folder): a rollback of another target into that folder changes nothing and is refused
// as one into a folder holding another rollback's evidence, the killed one's journals kept; the
// killed rollback run again into its folder then takes it over.
TEST(ActJournal, ARollbackTakesOverOnlyARollbackOnItsOwnTarget) {
  std::size_t at = testsupport::kNoChange;
  {
    TempDir traced;
    const std::string trace = traced.at("trace.txt");
    const Kez whole = kez(traced, rollbackInto(traced, actingtrees::rollbackPack(traced)),
                          {testsupport::traceChangesEnv(trace)});
    ASSERT_EQ(whole.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << whole.said();
    const std::vector<Change> c = testsupport::readChanges(trace);
    const std::size_t target = journalPlaced(c, traced.at("root/sandbox"));
    ASSERT_NE(target, testsupport::kNoChange) << testsupport::traceText(c);
    const std::size_t folder = journalPlaced(c, traced.at("rb"), target);
    ASSERT_NE(folder, testsupport::kNoChange) << testsupport::traceText(c);
    at = folder + 1;
  }
  TempDir t;
  const Args first = rollbackInto(t, actingtrees::rollbackPack(t));
  const Kez killedRun = kez(t, first, {killAt(at)});
  ASSERT_EQ(killedRun.run.code, kKilled) << killedRun.said();
  ASSERT_TRUE(actIn(t.at("rb")));
  ASSERT_TRUE(actIn(t.at("root/sandbox")));
  const std::string other = rollbackPackFor(t, "sandbox2", "pack2.json");
  const std::vector<std::string> rbBefore = contents(t.at("rb")), sandboxBefore = contents(t.at("root/sandbox")),
                                 otherBefore = contents(t.at("root/sandbox2"));
  const Kez k = kez(t, rollbackInto(t, other));
  EXPECT_EQ(k.strings("blockers"), std::vector<std::string>{"output_dir_holds_rollback_evidence"}) << k.said();
  EXPECT_EQ(k.status(), "BLOCKED_TARGET_ROOT_UNSAFE") << k.said();
  EXPECT_EQ(contents(t.at("rb")), rbBefore) << k.said();
  EXPECT_EQ(contents(t.at("root/sandbox")), sandboxBefore) << k.said();
  EXPECT_EQ(contents(t.at("root/sandbox2")), otherBefore) << k.said();
  // The killed rollback, run again into its folder, takes its act over.
  const Kez again = kez(t, first);
  EXPECT_EQ(again.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << again.said();
  EXPECT_TRUE(again.has("warnings", "earlier_rollback_interrupted: ")) << again.said();
  EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), kPrevious);
  EXPECT_TRUE(earlier::sealed(t.at("rb"))) << again.said();
  EXPECT_FALSE(actIn(t.at("root/sandbox"))) << again.said();
}

}  // namespace

// The kez verbs that act beyond their own evidence (the controlled execution and rollback, the
// bridge admission install, the first run's local apply) write their evidence ahead of the act:
// an evidence folder that holds but cannot take a file (a folder at the file's name, no room
// left for data) refuses the run with its target as it was and nothing left in the evidence
// folder; an install root that cannot be written leaves no evidence behind, and an act stopped
// there before it is whole leaves the install root as it was; and a fault in any evidence step
// after the act, or in a sync that makes the act durable, gives an answer that says the act took
// effect and names the evidence it lacks. The faults come from the test builds' hook (TAVRIN_TEST_FAIL_AT), placed by
// a trace of the same run without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
#include "tests/swapped_folder.h"
#include "tests/sweep_points.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;

using actingtrees::kBackPhrase;
using actingtrees::kExecPhrase;
using actingtrees::manifestText;
using actingtrees::snapshot;

// One acting verb: its tree, its evidence folder and its target (relative to the temporary
// folder), the names of its evidence files, where its answer says that it acted, and the
// evidence files that it finishes after the act, in their order.
struct Verb {
  const char* name;
  std::function<Args(const TempDir& t)> setup;  // builds the tree; the arguments (absolute paths)
  std::string evidence;
  std::string target;
  std::vector<std::string> evidenceNames;
  std::string performed;  // the answer's key that tells that the act took effect
  std::vector<std::string> finishedAfter;
  // Whether its tree names its own paths inside (the rollback pack names the state it puts back
  // by its full path): a copy of it elsewhere would act on the original, so each run makes its own.
  bool namesItsPaths = false;
};

const std::vector<Verb>& verbs() {
  static const std::vector<Verb> all = {
      {"controlled execution",
       [](const TempDir& t) {
         t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
         return Args{"epf",        "controlled-execution", "--root",   t.at("root"),
                     "--manifest", t.write("m.json", manifestText()), "--approval", kExecPhrase,
                     "--output",   t.at("root/ev")};
       },
       "root/ev",
       "root/sandbox",
       {"PRE_STATE_SNAPSHOT.json", "POST_STATE_SNAPSHOT.json", "CONTROLLED_EXECUTION_JOURNAL.json",
        "CONTROLLED_EXECUTION_REPORT.md", "EVIDENCE_LEDGER.json", "ROLLBACK_PACK.json", "ROLLBACK_RESULT.json"},
       "data.execution_performed",
       {"POST_STATE_SNAPSHOT.json", "CONTROLLED_EXECUTION_JOURNAL.json", "CONTROLLED_EXECUTION_REPORT.md",
        "EVIDENCE_LEDGER.json", "SHA256SUMS.txt"}},
      {"controlled rollback",
       [](const TempDir& t) {
         const std::string pack = actingtrees::rollbackPack(t);
         return Args{"epf", "controlled-rollback", "--root", t.at("root"), "--pack", pack,
                     "--approval", kBackPhrase, "--output", t.at("rb")};
       },
       "rb",
       "root/sandbox",
       {"ROLLBACK_RESULT.json", "ROLLBACK_REPORT.md"},
       "data.rollback_performed",
       {"ROLLBACK_RESULT.json", "ROLLBACK_REPORT.md", "SHA256SUMS.txt"},
       true},
      {"bridge admission install",
       [](const TempDir& t) {
         bridgetree::candidate(t);
         return Args{"bridge",         "admission-install", "vantel-bridge",          "--approval",
                     "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL", "--candidate", t.at("package"), "--package",
                     t.at("kez-vantel.bin"),                 "--install-root", t.at("inst"),  "--output",
                     t.at("ev"),                             "--root",         t.path()};
       },
       "ev",
       "inst",
       {"pre-install-snapshot.json", "rollback-bridge-admission-install.sh", "rollback-bridge-admission-install.ps1",
        "installed-file-inventory.json", "connection-log-bridge-admission-install.tsv",
        "BRIDGE_ADMISSION_INSTALL_REPORT.md", "KEZ_BRIDGE_ADMISSION_INSTALL.json"},
       "data.install_performed",
       {"installed-file-inventory.json", "connection-log-bridge-admission-install.tsv",
        "BRIDGE_ADMISSION_INSTALL_REPORT.md", "KEZ_BRIDGE_ADMISSION_INSTALL.json", "SHA256SUMS.txt"}},
      {"first run",
       [](const TempDir& t) {
         return Args{"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", t.at("ev")};
       },
       "ev",
       "inst",
       {"KEZ_FIRST_RUN_WIZARD_REPORT.json", "KEZ_ORCHESTRATOR_STATE.json", "KEZ_FIRST_RUN_WIZARD_RAW.log"},
       "data.local_state_written",
       {"SHA256SUMS.txt"}},
  };
  return all;
}

const Verb& verbNamed(std::string_view name) {
  for (const Verb& v : verbs())
    if (v.name == name) return v;
  ADD_FAILURE() << "no verb " << name;
  return verbs().front();
}

struct Answer {
  testsupport::ProgramResult run;
  jsonx::Value doc;
  std::string str(const std::string& path) const {
    const jsonx::Value* v = testsupport::at(doc, path);
    return v && v->isString() ? v->asString() : "<none>";
  }
  bool flag(const std::string& path) const {
    const jsonx::Value* v = testsupport::at(doc, path);
    return v && v->isBool() && v->asBool();
  }
  std::vector<std::string> strings(const std::string& path) const {
    return testsupport::stringsOf(testsupport::at(doc, path));
  }
  bool passed() const { return textutil::hasPrefix(doc.getString("status"), "PASS"); }
};

Answer kez(const TempDir& t, Args args, const std::vector<std::string>& env = {}) {
  args.push_back("--json");
  Answer a;
  a.run = testsupport::runProgram(testsupport::kezBin(), args, t.path(), env);
  EXPECT_FALSE(jsonx::parse(a.run.out, a.doc)) << a.run.out << a.run.err;
  return a;
}

// The changes a whole run of the verb makes, in order, from a trace in a tree of its own.
std::vector<testsupport::Change> traceOf(const Verb& v, std::string& evidence, std::string& target, TempDir& t) {
  const Args args = v.setup(t);
  const std::string file = t.at("trace.txt");
  const Answer a = kez(t, args, {testsupport::traceChangesEnv(file)});
  EXPECT_TRUE(a.passed()) << a.run.out;
  evidence = testsupport::traceName(t.at(v.evidence));
  target = testsupport::traceName(t.at(v.target));
  return testsupport::readChanges(file);
}

// A verb's tree, with what more a test puts in it (more: given the tree and the verb's arguments
// there), made once for each point of a sweep to start from a copy of; for a verb whose tree
// names its own paths, made afresh for each point.
class Trees {
 public:
  using More = std::function<void(const TempDir& t, const Args& args)>;
  explicit Trees(const Verb& v, More more = {}) : v_(v), more_(std::move(more)) {
    if (v_.namesItsPaths) return;
    args_ = v_.setup(made_);
    if (more_) more_(made_, args_);
  }
  // Gives t, still empty, the tree; answers the verb's arguments there.
  Args into(const TempDir& t) const {
    if (v_.namesItsPaths) {
      const Args args = v_.setup(t);
      if (more_) more_(t, args);
      return args;
    }
    sweep::copyAs(made_.path(), t);
    return sweep::rebased(args_, made_.path(), t.path());
  }

 private:
  const Verb& v_;
  More more_;
  TempDir made_;
  Args args_;
};

// A refusal: the answer is blocked, the act did not take effect, the target is as it was, and
// no sealed evidence is left.
void expectRefused(const Verb& v, const TempDir& t, const Answer& a, const std::vector<std::string>& targetBefore) {
  EXPECT_FALSE(a.passed()) << a.run.out;
  EXPECT_TRUE(textutil::hasPrefix(a.doc.getString("status"), "BLOCKED")) << a.run.out;
  EXPECT_FALSE(a.flag(v.performed)) << a.run.out;
  EXPECT_EQ(snapshot(t.at(v.target)), targetBefore);
  EXPECT_FALSE(platform::exists(t.at(v.evidence + "/SHA256SUMS.txt")));
}

// An evidence folder there before the run, holding a folder at one of the verb's evidence names:
// the run is refused before it acts, and the folder holds only what it held.
TEST(KezWriteAhead, AFolderAtAnEvidenceNameRefusesBeforeTheAct) {
  for (const Verb& v : verbs()) {
    const Trees trees(v);
    testsupport::sideBySide(
        v.evidenceNames.size(),
        [&](std::size_t k) {
          const std::string& name = v.evidenceNames[k];
          SCOPED_TRACE(std::string(v.name) + ": " + name);
          TempDir t;
          const Args args = trees.into(t);
          t.mkdir(v.evidence + "/" + name);
          const auto targetBefore = snapshot(t.at(v.target));
          const auto evidenceBefore = snapshot(t.at(v.evidence));
          const Answer a = kez(t, args);
          expectRefused(v, t, a, targetBefore);
          EXPECT_EQ(snapshot(t.at(v.evidence)), evidenceBefore);
        },
        sweep::kWidth);
  }
}

// No room for data in the evidence folder (its first write of data fails, as on a file system
// with no free blocks): the run is refused before it acts, and the evidence folder it made goes
// again. For the verbs with an install root, the same when the install root has no room: no
// evidence is left, sealed or not.
TEST(KezWriteAhead, NoRoomForDataRefusesWithNothingLeft) {
  struct Case {
    const Verb* v;
    bool inTarget;
  };
  std::vector<Case> cases;
  for (const Verb& v : verbs())
    for (const bool inTarget : {false, true})
      if (!inTarget || v.target == "inst") cases.push_back({&v, inTarget});
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t k) {
        const Verb& v = *cases[k].v;
        const bool inTarget = cases[k].inTarget;
        SCOPED_TRACE(std::string(v.name) + (inTarget ? ": the install root" : ": the evidence folder"));
        std::string evidence, target;
        TempDir traced;
        const auto changes = traceOf(v, evidence, target, traced);
        const std::string full = inTarget ? target : evidence;
        std::size_t first = testsupport::kNoChange;
        for (std::size_t i = 0; i < changes.size() && first == testsupport::kNoChange; i++)
          if (changes[i].op == "write" && testsupport::traceWithin(changes[i].name, full)) first = i;
        ASSERT_NE(first, testsupport::kNoChange) << testsupport::traceText(changes);

        TempDir t;
        const Args args = v.setup(t);
        const auto targetBefore = snapshot(t.at(v.target));
        const Answer a = kez(t, args, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(first + 1)});
        EXPECT_NE(a.run.err.find("injected failure at change " + std::to_string(first + 1)), std::string::npos);
        EXPECT_FALSE(a.passed()) << a.run.out;
        EXPECT_FALSE(a.flag(v.performed)) << a.run.out;
        if (!inTarget) {
          EXPECT_EQ(snapshot(t.at(v.target)), targetBefore);
        }
        EXPECT_EQ(snapshot(t.at(v.evidence)), std::vector<std::string>{"<absent>"});
      },
      sweep::kWidth);
}

// Each change after the act made to fail in turn: a run that does not pass says that the act
// took effect and names the evidence it lacks, and every evidence step after the act is named
// by some run as the first one missing (and no name but the evidence's).
TEST(KezWriteAhead, AFaultAfterTheActSaysTheActTookEffect) {
  struct Case {
    const Verb& v;
    TempDir traced;
    std::vector<testsupport::Change> changes;
    std::unique_ptr<Trees> trees;
    std::mutex m;
    std::set<std::string> firstMissing;
  };
  std::vector<std::unique_ptr<Case>> cases;
  for (const Verb& v : verbs()) cases.push_back(std::unique_ptr<Case>(new Case{v, {}, {}, {}, {}, {}}));
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) {
        Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(v.name);
        std::string evidence, target;
        k.changes = traceOf(v, evidence, target, k.traced);
        // The act's last change (the target's lock goes when the run ends). The syncs that follow
        // it, which make the act durable, come after the act.
        const std::size_t act = earlier::lastActChange(k.changes, target);
        std::vector<std::size_t> points;
        EXPECT_NE(act, testsupport::kNoChange) << testsupport::traceText(k.changes);
        if (act == testsupport::kNoChange) return points;
        k.trees = std::make_unique<Trees>(v);
        for (std::size_t i = act + 1; i < k.changes.size(); i++) points.push_back(i);
        return points;
      },
      [&](std::size_t c, std::size_t i) {
        Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(std::string(v.name) + ": " + k.changes[i].op + " " + k.changes[i].name);
        TempDir t;
        const Args args = k.trees->into(t);
        const Answer a = kez(t, args, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1)});
        if (a.passed()) return;  // a change the run can do without (a lock file let go)
        EXPECT_TRUE(a.flag(v.performed)) << a.run.out;
        const auto missing = a.strings("data.missing_evidence");
        ASSERT_FALSE(missing.empty()) << a.run.out;
        EXPECT_EQ(missing.back(), "SHA256SUMS.txt");
        {
          const std::lock_guard<std::mutex> hold(k.m);
          k.firstMissing.insert(missing.front());
        }
        std::string names;
        for (const std::string& n : missing) names += (names.empty() ? "" : ", ") + n;
        EXPECT_NE(a.doc.getString("message").find("missing: " + names), std::string::npos) << a.run.out;
      });
  for (const auto& k : cases) {
    const Verb& v = k->v;
    SCOPED_TRACE(v.name);
    if (!k->trees) continue;  // (no act traced: failed above)
    // The files written ahead take their names after the act too: a run may name any file of
    // the evidence first.
    const std::vector<std::string> sealed = testsupport::names(k->traced.at(v.evidence));
    for (const std::string& name : v.finishedAfter) EXPECT_EQ(k->firstMissing.count(name), 1u) << name;
    for (const std::string& name : k->firstMissing)
      EXPECT_NE(std::find(sealed.begin(), sealed.end(), name), sealed.end()) << name;
  }
}

// A fault at each change in the install root before the act is whole (the admission install's
// executable in place, the first run's state with its manifest), for an install root that is
// missing, one that is empty, and one that holds some of the folders the runs make (one with a
// file of the operator's, one empty): the run is refused, the folders and files it made go
// again, those that were there stay, and no evidence is left.
TEST(KezWriteAhead, AnActStoppedBeforeItIsWholeLeavesTheInstallRootAsItWas) {
  const std::pair<const char*, const char*> acts[] = {
      {"bridge admission install", "services/kez-vantel/kez-vantel"},
      {"first run", "state/SHA256SUMS.txt"},
  };
  const std::pair<const char*, std::function<void(const TempDir&)>> layouts[] = {
      {"no install root", [](const TempDir&) {}},
      {"an empty install root", [](const TempDir& t) { t.mkdir("inst"); }},
      {"an install root holding some of the folders",
       [](const TempDir& t) {
         for (const char* folder : {"registry", "bin"}) t.write(std::string("inst/") + folder + "/notes.txt", "the operator's\n");
         for (const char* folder : {"systemd", "logs"}) t.mkdir(std::string("inst/") + folder);
       }},
  };
  struct Case {
    const Verb& v;
    std::string whole, what;
    const std::function<void(const TempDir&)>& prepare;
    std::vector<testsupport::Change> changes;
    std::unique_ptr<Trees> trees;
  };
  std::vector<std::unique_ptr<Case>> cases;
  for (const auto& [name, whole] : acts)
    for (const auto& [layout, prepare] : layouts)
      cases.push_back(
          std::unique_ptr<Case>(new Case{verbNamed(name), whole, std::string(name) + ", " + layout, prepare, {}, {}}));
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) {
        Case& k = *cases[c];
        SCOPED_TRACE(k.what);
        std::string evidence, target;
        TempDir traced;
        k.prepare(traced);
        k.changes = traceOf(k.v, evidence, target, traced);
        const std::size_t act = testsupport::firstChange(k.changes, "rename", target + "/" + k.whole);
        std::vector<std::size_t> points;
        EXPECT_NE(act, testsupport::kNoChange) << testsupport::traceText(k.changes);
        if (act == testsupport::kNoChange) return points;
        for (std::size_t i = 0; i <= act; i++)
          if (testsupport::traceWithin(k.changes[i].name, target)) points.push_back(i);
        k.trees = std::make_unique<Trees>(k.v, [&k](const TempDir& t, const Args&) { k.prepare(t); });
        return points;
      },
      [&](std::size_t c, std::size_t i) {
        const Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(k.what + ": " + k.changes[i].op + " " + k.changes[i].name);
        TempDir t;
        const Args args = k.trees->into(t);
        const auto targetBefore = snapshot(t.at(v.target));
        const Answer a = kez(t, args, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1)});
        EXPECT_NE(a.run.err.find("injected failure at change " + std::to_string(i + 1)), std::string::npos);
        if (a.passed()) return;  // a change the run can do without (the file system's clock read)
        expectRefused(v, t, a, targetBefore);
        EXPECT_EQ(snapshot(t.at(v.evidence)), std::vector<std::string>{"<absent>"});
      });
}

// ---- a second run into an evidence folder that holds a first run's sealed evidence ----

// The first run of the verb in t, which passes and seals its evidence (before: what the evidence
// folder then holds); answers the arguments, for a second run the same.
Args firstRun(const Verb& v, const TempDir& t, std::vector<std::string>& before) {
  const Args args = v.setup(t);
  const Answer a = kez(t, args);
  EXPECT_TRUE(a.passed()) << a.run.out;
  EXPECT_TRUE(earlier::sealed(t.at(v.evidence)));
  before = earlier::evidence(t.at(v.evidence));
  return args;
}

// The tree of a first run of the verb that passed and sealed its evidence, for the second runs.
std::unique_ptr<Trees> afterFirstRun(const Verb& v) {
  return std::make_unique<Trees>(v, [&v](const TempDir& t, const Args& args) {
    const Answer a = kez(t, args);
    EXPECT_TRUE(a.passed()) << a.run.out;
    EXPECT_TRUE(earlier::sealed(t.at(v.evidence)));
  });
}

// The changes of the second run, traced in a tree of its own (from firstRun: the tree of the
// first run); target and evidence: their names there.
std::vector<testsupport::Change> secondRunTrace(const Verb& v, const Trees& firstRun, std::string& target,
                                                std::string& evidence) {
  TempDir t;
  const Args args = firstRun.into(t);
  EXPECT_TRUE(earlier::sealed(t.at(v.evidence)));
  const std::vector<std::string> before = earlier::evidence(t.at(v.evidence));
  const std::string file = t.at("trace.txt");
  const Answer a = kez(t, args, {testsupport::traceChangesEnv(file)});
  // (A second run refused before it changes anything, as the execution's is where a rollback pack
  // is there, leaves the evidence as it was too.)
  if (!a.passed()) earlier::expectKeptUnlessFinished(t.at(v.evidence), before, a.flag(v.performed), a.run.out);
  target = testsupport::traceName(t.at(v.target));
  evidence = testsupport::traceName(t.at(v.evidence));
  return testsupport::readChanges(file);
}

// Each change of the second run failing in turn, up to the act's last one (for a run that
// does not act, its first rename into the evidence folder): a run that neither
// finished nor says that its act took effect leaves the first run's evidence as it was, its
// manifest verifying.
TEST(KezWriteAhead, ARunStoppedBeforeItsActLeavesTheEarlierEvidenceAsItWas) {
  struct Case {
    const Verb& v;
    std::unique_ptr<Trees> first;
    std::vector<testsupport::Change> changes;
    std::size_t end = 0;
    std::atomic<int> kept{0};
  };
  std::vector<std::unique_ptr<Case>> cases;
  for (const Verb& v : verbs()) cases.push_back(std::unique_ptr<Case>(new Case{v, {}, {}}));
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) {
        Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(v.name);
        std::string target, evidence;
        k.first = afterFirstRun(v);
        k.changes = secondRunTrace(v, *k.first, target, evidence);
        k.end = earlier::faultsEnd(k.changes, earlier::lastActChange(k.changes, target), evidence);
        // The changes before the act.
        return sweep::pointsBelow(k.end);
      },
      [&](std::size_t c, std::size_t i) {
        Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(std::string(v.name) + ": " + testsupport::changeAt(k.changes, i));
        TempDir t;
        const Args args = k.first->into(t);
        EXPECT_TRUE(earlier::sealed(t.at(v.evidence)));
        const std::vector<std::string> before = earlier::evidence(t.at(v.evidence));
        const Answer a = kez(t, args, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1)});
        if (earlier::expectKeptUnlessFinished(t.at(v.evidence), before, a.flag(v.performed), a.run.out + a.run.err))
          k.kept++;
      });
  for (const auto& k : cases) {
    SCOPED_TRACE(k->v.name);
    if (k->end > 0) {
      EXPECT_GT(k->kept.load(), 0) << "no run was stopped before its act";
    }
  }
}

// The admission install run again into the evidence folder of a first install: refused before
// anything is staged or written, nothing installed, and the first install's evidence, its
// pre-install snapshot among it, as it was.
TEST(KezWriteAhead, AnInstallRunAgainIntoItsFolderKeepsTheFirstInstallsEvidence) {
  const Verb& v = verbNamed("bridge admission install");
  TempDir t;
  std::vector<std::string> before;
  const Args args = firstRun(v, t, before);
  const auto targetBefore = snapshot(t.at(v.target));
  const Answer a = kez(t, args);
  EXPECT_EQ(a.doc.getString("status"), "BLOCKED") << a.run.out;
  EXPECT_EQ(a.strings("blockers"), std::vector<std::string>{"output_dir_holds_admission_install_evidence"}) << a.run.out;
  EXPECT_FALSE(a.flag(v.performed)) << a.run.out;
  EXPECT_EQ(snapshot(t.at(v.target)), targetBefore);
  EXPECT_EQ(earlier::evidence(t.at(v.evidence)), before) << a.run.out;
  EXPECT_TRUE(earlier::sealed(t.at(v.evidence)));
}

// Files of the operator's named in the form of the room reserve's temporary names, one
// read-only, in the evidence folder and (for the verbs with one) in the install root and the
// first run's state folder: they stay as they were through a run that passes, and through one
// stopped after it set its room aside and before its act.
TEST(KezWriteAhead, TheOperatorsFilesInTheReservesFormStay) {
  const char* const kNames[] = {".room-reserve.tmp-1-2-3", ".room-reserve.tmp-40-5-6"};
  testsupport::sideBySide(
      verbs().size(),
      [&](std::size_t k) {
        const Verb& v = verbs()[k];
        SCOPED_TRACE(v.name);
        std::vector<std::string> folders = {v.evidence};
        if (v.target == "inst") folders.push_back("inst");
        if (std::string(v.name) == "first run") folders.push_back("inst/state");
        // Where the last room is set aside, from a trace of a run without them.
        std::string evidence, target;
        TempDir traced;
        const auto changes = traceOf(v, evidence, target, traced);
        std::size_t reserved = testsupport::kNoChange;
        for (std::size_t i = 0; i < changes.size(); i++)
          if (changes[i].op == "create" && textutil::contains(changes[i].name, "/.room-reserve.tmp-")) reserved = i;
        ASSERT_NE(reserved, testsupport::kNoChange) << testsupport::traceText(changes);
        for (const int failAt : {0, static_cast<int>(reserved) + 3}) {
          SCOPED_TRACE(failAt == 0 ? std::string("a run that passes") : "a fault at change " + std::to_string(failAt));
          TempDir t;
          const Args args = v.setup(t);
          std::vector<std::string> files;
          for (const std::string& folder : folders)
            for (const char* name : kNames)
              files.push_back(t.write(folder + "/" + name, "the operator's " + std::string(name) + "\n"));
          ASSERT_FALSE(platform::chmod(files.front(), 0444));
          const Answer a = kez(t, args, failAt == 0 ? Args{} : Args{"TAVRIN_TEST_FAIL_AT=" + std::to_string(failAt)});
          if (failAt == 0) {
            EXPECT_TRUE(a.passed()) << a.run.out;
          }
          for (const std::string& file : files) {
            ASSERT_TRUE(platform::exists(file)) << file << "\n" << a.run.out << a.run.err;
            EXPECT_EQ(testsupport::readAll(file), "the operator's " + platform::baseName(file) + "\n");
          }
        }
      },
      sweep::kWidth);
}

// The first run with an install root that is a file: refused before anything is written, its
// evidence folder not made, the file as it was. So for the admission install.
TEST(KezWriteAhead, AnInstallRootThatIsAFileLeavesNothingMade) {
  for (const Verb& v : verbs()) {
    if (v.target != "inst") continue;
    SCOPED_TRACE(v.name);
    TempDir t;
    const Args args = v.setup(t);
    const std::string file = t.write("inst", "a file\n");
    const auto before = snapshot(t.path());
    const Answer a = kez(t, args);
    EXPECT_TRUE(textutil::hasPrefix(a.doc.getString("status"), "BLOCKED")) << a.run.out;
    EXPECT_EQ(a.run.code, 2);
    EXPECT_EQ(testsupport::readAll(file), "a file\n");
    EXPECT_EQ(snapshot(t.at(v.evidence)), std::vector<std::string>{"<absent>"});
    EXPECT_EQ(snapshot(t.path()), before);
  }
}

}  // namespace

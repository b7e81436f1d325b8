// kez first-run run again over an install root that a first run made: the local state is the
// run's act, so a second run stopped anywhere (a fault at any of its changes, a file system too
// full to take it) leaves the first run's state files byte for byte as they were, their
// SHA256SUMS.txt still verifying, or says in its answer that it wrote the state
// (local_state_written). A file of the operator's named in the form of the room reserve's
// temporary names, read-only or not, stays in the install root and the evidence folder whatever
// the run does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/earlier_evidence.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;

struct Answer {
  testsupport::ProgramResult run;
  jsonx::Value doc;
  bool passed() const { return run.code == 0 && textutil::hasPrefix(doc.getString("status"), "PASS"); }
  bool stateWritten() const {
    const jsonx::Value* v = testsupport::at(doc, "data.local_state_written");
    return v && v->isBool() && v->asBool();
  }
  std::string said() const { return "exit " + std::to_string(run.code) + "\n" + run.out + run.err; }
};

// Where the two runs write: the install root, and the evidence folder (its own, or the default
// one inside the install root).
struct Places {
  std::string inst, ev;
};

// The run's arguments. The second run names another evidence folder than the first, so that its
// state files differ from the first run's even within the same second.
Args runArgs(const Places& p, const std::string& ev) {
  Args a = {"first-run", "run", "--install-root", p.inst};
  if (!ev.empty()) a.insert(a.end(), {"--evidence-dir", ev});
  a.push_back("--json");
  return a;
}

Answer kez(const TempDir& t, const Args& args, const std::vector<std::string>& env = {}) {
  Answer a;
  a.run = testsupport::runProgram(testsupport::kezBin(), args, t.path(), env);
  EXPECT_FALSE(jsonx::parse(a.run.out, a.doc)) << a.run.out << a.run.err;
  return a;
}

// The first run, which passes; answers the second run's arguments and what its state holds.
Args firstRun(const TempDir& t, const Places& p, std::vector<std::string>& state) {
  const Answer a = kez(t, runArgs(p, p.ev));
  EXPECT_TRUE(a.passed()) << a.said();
  const std::string dir = platform::join(p.inst, "state");
  EXPECT_TRUE(earlier::sealed(dir));
  state = earlier::evidence(dir);
  return runArgs(p, p.ev.empty() ? std::string() : p.ev + "-again");
}

// After the second run: a run that passed left a whole state, verifying; any other one left the
// first run's state as it was, or said that it wrote the state. Answers whether it was kept.
bool expectStateKeptOrSaid(const Places& p, const std::vector<std::string>& before, const Answer& a) {
  const std::string dir = platform::join(p.inst, "state");
  if (a.passed()) {
    EXPECT_TRUE(earlier::sealed(dir)) << a.said();
    return false;
  }
  EXPECT_TRUE(textutil::hasPrefix(a.doc.getString("status"), "BLOCKED")) << a.said();
  if (a.stateWritten()) return false;
  EXPECT_EQ(earlier::evidence(dir), before) << "the state changed under an answer that does not say so\n" << a.said();
  EXPECT_TRUE(earlier::sealed(dir)) << a.said();
  return true;
}

const std::vector<std::pair<const char*, std::function<Places(const TempDir&)>>>& layouts() {
  static const std::vector<std::pair<const char*, std::function<Places(const TempDir&)>>> all = {
      {"evidence folder of its own", [](const TempDir& t) { return Places{t.at("inst"), t.at("ev")}; }},
      {"default evidence folder in the install root", [](const TempDir& t) { return Places{t.at("inst"), ""}; }},
  };
  return all;
}

// The changes of a second run, traced in a tree of its own, with the names of its install root
// and state folder in the trace's form.
std::vector<testsupport::Change> secondRunTrace(std::string& inst, std::string& state) {
  TempDir t;
  const Places p = layouts().front().second(t);
  std::vector<std::string> before;
  const Args again = firstRun(t, p, before);
  const std::string file = t.at("trace.txt");
  EXPECT_TRUE(kez(t, again, {testsupport::traceChangesEnv(file)}).passed());
  inst = testsupport::traceName(p.inst);
  state = testsupport::traceName(platform::join(p.inst, "state"));
  return testsupport::readChanges(file);
}

// Each change of the second run in its install root failing in turn, up to the last one that
// puts its state in place (its manifest's rename); natively every one, under wine, where a run
// is dear, every third and the last.
TEST(FirstRunAgain, AFaultAtEachChangeKeepsTheFirstStateOrSaysItWasWritten) {
  std::string inst, state;
  const auto changes = secondRunTrace(inst, state);
  const std::size_t act = testsupport::lastChange(changes, "rename", state + "/SHA256SUMS.txt");
  ASSERT_NE(act, testsupport::kNoChange) << testsupport::traceText(changes);
  std::vector<std::size_t> faults;
  for (std::size_t i = 0; i <= act; i++)
    if (testsupport::traceWithin(changes[i].name, inst)) faults.push_back(i);
  const std::size_t step = testsupport::underWine() ? 3 : 1;
  int kept = 0;
  for (std::size_t k = 0; k < faults.size(); k = (k + step < faults.size() || k + 1 == faults.size()) ? k + step : faults.size() - 1) {
    const std::size_t i = faults[k];
    SCOPED_TRACE("change " + std::to_string(i + 1) + ": " + changes[i].op + " " + changes[i].name);
    TempDir t;
    const Places p = layouts().front().second(t);
    std::vector<std::string> before;
    const Args again = firstRun(t, p, before);
    const Answer a = kez(t, again, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1)});
    if (expectStateKeptOrSaid(p, before, a)) kept++;
  }
  EXPECT_GT(kept, 0) << "no run was stopped before its state was written";
}

// A fault that persists from each change of the placing on (every later change fails too, so
// that what the placing replaced cannot be put back): the answer says that the state was
// written, and names the state files it changed, those it left missing and where their copies
// are kept, in text as in JSON.
TEST(FirstRunAgain, APlacingThatCannotBePutBackNamesTheFilesItChanged) {
  std::string inst, state;
  const auto changes = secondRunTrace(inst, state);
  // The placing: from the first rename in the state folder to the manifest's.
  std::size_t first = testsupport::kNoChange;
  for (std::size_t i = 0; i < changes.size() && first == testsupport::kNoChange; i++)
    if (changes[i].op == "rename" && testsupport::traceWithin(changes[i].name, state)) first = i;
  const std::size_t last = testsupport::lastChange(changes, "rename", state + "/SHA256SUMS.txt");
  ASSERT_NE(first, testsupport::kNoChange) << testsupport::traceText(changes);
  ASSERT_NE(last, testsupport::kNoChange) << testsupport::traceText(changes);
  int inPart = 0, missingSeen = 0;
  // Natively every change of the placing; under wine every third, and the last.
  const std::size_t step = testsupport::underWine() ? 3 : 1;
  for (std::size_t i = first; i <= last; i = (i + step <= last || i == last) ? i + step : last) {
    SCOPED_TRACE("from change " + std::to_string(i + 1) + ": " + changes[i].op + " " + changes[i].name);
    TempDir t;
    const Places p = layouts().front().second(t);
    std::vector<std::string> before;
    const Args again = firstRun(t, p, before);
    const Answer a = kez(t, again, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1) + "-"});
    expectStateKeptOrSaid(p, before, a);
    const auto changed = testsupport::stringsOf(testsupport::at(a.doc, "data.local_state_changed"));
    const auto missing = testsupport::stringsOf(testsupport::at(a.doc, "data.local_state_missing"));
    const auto kept = testsupport::stringsOf(testsupport::at(a.doc, "data.local_state_kept_copies"));
    // A name left without its file is said missing, never changed, with where its copy is kept.
    for (const std::string& n : missing) {
      EXPECT_FALSE(platform::exists(platform::join(platform::join(p.inst, "state"), n))) << n;
      EXPECT_NE(a.doc.getString("message").find("missing: "), std::string::npos) << a.said();
      missingSeen++;
    }
    for (const std::string& n : changed)
      EXPECT_TRUE(platform::exists(platform::join(platform::join(p.inst, "state"), n))) << n;
    for (const std::string& k : kept) {
      EXPECT_TRUE(platform::exists(k)) << k;
      EXPECT_NE(a.doc.getString("message").find(k), std::string::npos) << a.said();
    }
    if (changed.empty()) continue;
    inPart++;
    EXPECT_TRUE(a.stateWritten()) << a.said();
    std::string names;
    for (const std::string& n : changed) names += (names.empty() ? "" : ", ") + n;
    EXPECT_NE(a.doc.getString("message").find("changed: " + names), std::string::npos) << a.said();
    // The text answer shows the same (asked once).
    if (inPart > 1) continue;
    TempDir t2;
    const Places p2 = layouts().front().second(t2);
    std::vector<std::string> before2;
    const Args again2 = firstRun(t2, p2, before2);
    Args textArgs(again2.begin(), again2.end() - 1);
    const auto r = testsupport::runProgram(testsupport::kezBin(), textArgs, t2.path(),
                                           {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1) + "-"});
    EXPECT_NE(r.out.find("changed: " + names), std::string::npos) << r.out;
  }
  EXPECT_GT(inPart, 0) << "no placing was stopped part-way";
  EXPECT_GT(missingSeen, 0) << "no placing left a name missing";
}

// ---- a nearly full install root ----

constexpr std::uint64_t kAll = testsupport::SmallFileSystem::kAllFree;

// The room steps: KiB of data with names enough, then names with data enough.
struct Step {
  std::uint64_t bytes, names;
};
std::vector<Step> steps(const std::vector<std::uint64_t>& kib, const std::vector<std::uint64_t>& names) {
  std::vector<Step> out;
  for (std::uint64_t k : kib) out.push_back({k * 1024, kAll});
  for (std::uint64_t n : names) out.push_back({kAll, n});
  return out;
}

std::string stepName(const Step& s) {
  return (s.bytes == kAll ? std::string("all") : std::to_string(s.bytes)) + " bytes, " +
         (s.names == kAll ? std::string("all") : std::to_string(s.names)) + " names free";
}

// Readies the small file system at small (the install root in it, made by the first run) for a
// step; false where none can be had. done undoes it.
using Prepare = std::function<bool(const std::string& small, bool before, const Step& s, std::vector<std::string>& env,
                                   std::function<void()>& done)>;

// The second run at each step, for each layout: a refusal with no room at all, a pass with room
// enough, and at every step the first run's state kept or the state said to be written. False
// where no small file system can be had.
bool stepThrough(const std::vector<Step>& table, const Prepare& prepare) {
  for (const auto& [layout, placesOf] : layouts()) {
    for (std::size_t i = 0; i < table.size(); i++) {
      const Step& s = table[i];
      SCOPED_TRACE(std::string(layout) + ": " + stepName(s));
      TempDir t;
      const std::string small = t.at("small");
      Places p = placesOf(t);
      p.inst = platform::join(small, "inst");
      std::vector<std::string> env;
      std::function<void()> done;
      if (!prepare(small, true, s, env, done)) {
        if (done) done();
        return false;
      }
      std::vector<std::string> before;
      const Args again = firstRun(t, p, before);
      if (!prepare(small, false, s, env, done)) {
        if (done) done();
        return false;
      }
      const Answer a = kez(t, again, env);
      const bool kept = expectStateKeptOrSaid(p, before, a);
      if (done) done();
      if (i == 0 || (s.names == 0 && s.bytes == kAll)) {
        EXPECT_TRUE(kept) << "no room: refused with the state as it was\n" << a.said();
      }
      if (i + 1 == table.size()) {
        EXPECT_TRUE(a.passed()) << "room enough: passes\n" << a.said();
      }
    }
  }
  return true;
}

TEST(FirstRunAgain, UnderTheRoomBudgetKeepsTheFirstStateOrSaysItWasWritten) {
  // Under wine, where a run is dear, every other step.
  stepThrough(testsupport::underWine() ? steps({0, 8, 16, 24, 32, 40, 160}, {0, 4, 12, 64})
                                       : steps({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 160}, {0, 2, 4, 8, 12, 16, 24, 64}),
              [](const std::string& small, bool before, const Step& s, std::vector<std::string>& env,
                 std::function<void()>&) {
                if (before) return !platform::mkdirAll(small);
                const std::uint64_t plenty = std::uint64_t{1} << 30;
                env.push_back("TAVRIN_TEST_ROOM_BUDGET=" + std::to_string(s.bytes == kAll ? plenty : s.bytes) + "," +
                              std::to_string(s.names == kAll ? plenty : s.names) + "," + small);
                return true;
              });
}

TEST(FirstRunAgain, OnASmallFileSystemKeepsTheFirstStateOrSaysItWasWritten) {
  auto fs = std::make_shared<std::unique_ptr<testsupport::SmallFileSystem>>();
  const bool mounted = stepThrough(
      steps({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 160}, {0, 2, 4, 8, 12, 16, 24, 64}),
      [fs](const std::string& small, bool before, const Step& s, std::vector<std::string>&,
           std::function<void()>& done) {
        if (before) {
          *fs = std::make_unique<testsupport::SmallFileSystem>(small, 512, 128);
          done = [fs] { (*fs)->unmount(); };
          return (*fs)->mounted();
        }
        return (*fs)->leave(s.bytes, s.names);
      });
  if (!mounted) GTEST_SKIP() << "no file system can be mounted here; the room budget stands in";
}

}  // namespace

// kez first-run run again over an install root that a first run made: the local state is the
// run's act, so a second run stopped anywhere (a fault at any of its changes, a file system too
// full to take it) leaves the first run's state files byte for byte as they were, their
// SHA256SUMS.txt still verifying, or says in its answer that it wrote the state
// (local_state_written). A file of the operator's named in the form of the room reserve's
// temporary names, read-only or not, stays in the install root and the evidence folder whatever
// the run does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// How many runs go side by side. A run is mostly waiting (its process's start, its syncs), so
// more of them than there are cores still pays; few enough to leave the machine to the tests
// that run beside this one.
constexpr unsigned kSideBySide = 4;

// The first run, which passes.
void firstRun(const TempDir& t, const Places& p) {
  const Answer a = kez(t, runArgs(p, p.ev));
  EXPECT_TRUE(a.passed()) << a.said();
}

// After the first run: answers the second run's arguments and what the state holds (sealed).
Args secondRun(const Places& p, std::vector<std::string>& state) {
  const std::string dir = platform::join(p.inst, "state");
  EXPECT_TRUE(earlier::sealed(dir));
  state = earlier::evidence(dir);
  return runArgs(p, p.ev.empty() ? std::string() : p.ev + "-again");
}

// Gives p's install root and its own evidence folder (where it has one) a copy of what the first
// run left in first's: a second run starts from it as from a first run of its own.
void copyFirstRun(const Places& first, const Places& p) {
  testsupport::copyTree(first.inst, p.inst);
  if (!p.ev.empty()) testsupport::copyTree(first.ev, p.ev);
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

// A tree that a first run made, in the first layout: made once, and copied for each second run.
struct FirstRun {
  TempDir t;
  Places p;
  FirstRun() : p(layouts().front().second(t)) { firstRun(t, p); }
};

// A tree of its own for a second run, in t (the first layout), holding a copy of first's: answers
// where the run writes, what the state holds (before) and the run's arguments (again).
Places copyOf(const FirstRun& first, const TempDir& t, std::vector<std::string>& before, Args& again) {
  const Places p = layouts().front().second(t);
  copyFirstRun(first.p, p);
  again = secondRun(p, before);
  return p;
}

// The changes of a second run, traced in a tree of its own, with the names of its install root
// and state folder in the trace's form.
std::vector<testsupport::Change> secondRunTrace(const FirstRun& first, std::string& inst, std::string& state) {
  TempDir t;
  std::vector<std::string> before;
  Args again;
  const Places p = copyOf(first, t, before, again);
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
  const FirstRun first;
  std::string inst, state;
  const auto changes = secondRunTrace(first, inst, state);
  const std::size_t act = testsupport::lastChange(changes, "rename", state + "/SHA256SUMS.txt");
  ASSERT_NE(act, testsupport::kNoChange) << testsupport::traceText(changes);
  std::vector<std::size_t> faults;
  for (std::size_t i = 0; i <= act; i++)
    if (testsupport::traceWithin(changes[i].name, inst)) faults.push_back(i);
  const std::size_t step = testsupport::underWine() ? 3 : 1;
  std::vector<std::size_t> failed;  // the changes failed, one a run
  for (std::size_t k = 0; k < faults.size(); k = (k + step < faults.size() || k + 1 == faults.size()) ? k + step : faults.size() - 1)
    failed.push_back(faults[k]);
  std::atomic<int> kept{0};
  testsupport::sideBySide(
      failed.size(),
      [&](std::size_t n) {
        const std::size_t i = failed[n];
        SCOPED_TRACE(testsupport::changeAt(changes, i));
        TempDir t;
        std::vector<std::string> before;
        Args again;
        const Places p = copyOf(first, t, before, again);
        const Answer a = kez(t, again, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1)});
        if (expectStateKeptOrSaid(p, before, a)) kept++;
      },
      kSideBySide);
  EXPECT_GT(kept.load(), 0) << "no run was stopped before its state was written";
}

// A fault that persists from each change of the placing on (every later change fails too, so
// that what the placing replaced cannot be put back): the answer says that the state was
// written, and names the state files it changed, those it left missing and where their copies
// are kept, in text as in JSON.
TEST(FirstRunAgain, APlacingThatCannotBePutBackNamesTheFilesItChanged) {
  const FirstRun made;
  std::string inst, state;
  const auto changes = secondRunTrace(made, inst, state);
  // The placing: from the first rename in the state folder to the manifest's.
  std::size_t first = testsupport::kNoChange;
  for (std::size_t i = 0; i < changes.size() && first == testsupport::kNoChange; i++)
    if (changes[i].op == "rename" && testsupport::traceWithin(changes[i].name, state)) first = i;
  const std::size_t last = testsupport::lastChange(changes, "rename", state + "/SHA256SUMS.txt");
  ASSERT_NE(first, testsupport::kNoChange) << testsupport::traceText(changes);
  ASSERT_NE(last, testsupport::kNoChange) << testsupport::traceText(changes);
  // Natively every change of the placing; under wine every third, and the last.
  const std::size_t step = testsupport::underWine() ? 3 : 1;
  std::vector<std::size_t> from;  // the changes the fault starts at, one a run
  for (std::size_t i = first; i <= last; i = (i + step <= last || i == last) ? i + step : last) from.push_back(i);
  auto trace = [&](std::size_t i) {
    return "from " + testsupport::changeAt(changes, i);
  };
  std::atomic<int> inPart{0}, missingSeen{0};
  // For each run stopped part-way, the names it changed, as its answer lists them.
  std::vector<std::optional<std::string>> partNames(from.size());
  testsupport::sideBySide(
      from.size(),
      [&](std::size_t n) {
        const std::size_t i = from[n];
        SCOPED_TRACE(trace(i));
        TempDir t;
        std::vector<std::string> before;
        Args again;
        const Places p = copyOf(made, t, before, again);
        const Answer a = kez(t, again, {"TAVRIN_TEST_FAIL_AT=" + std::to_string(i + 1) + "-"});
        expectStateKeptOrSaid(p, before, a);
        const auto changed = testsupport::stringsOf(testsupport::at(a.doc, "data.local_state_changed"));
        const auto missing = testsupport::stringsOf(testsupport::at(a.doc, "data.local_state_missing"));
        const auto kept = testsupport::stringsOf(testsupport::at(a.doc, "data.local_state_kept_copies"));
        // A name left without its file is said missing, never changed, with where its copy is kept.
        for (const std::string& name : missing) {
          EXPECT_FALSE(platform::exists(platform::join(platform::join(p.inst, "state"), name))) << name;
          EXPECT_NE(a.doc.getString("message").find("missing: "), std::string::npos) << a.said();
          missingSeen++;
        }
        for (const std::string& name : changed)
          EXPECT_TRUE(platform::exists(platform::join(platform::join(p.inst, "state"), name))) << name;
        for (const std::string& k : kept) {
          EXPECT_TRUE(platform::exists(k)) << k;
          EXPECT_NE(a.doc.getString("message").find(k), std::string::npos) << a.said();
        }
        if (changed.empty()) return;
        inPart++;
        EXPECT_TRUE(a.stateWritten()) << a.said();
        std::string names;
        for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
        EXPECT_NE(a.doc.getString("message").find("changed: " + names), std::string::npos) << a.said();
        partNames[n] = names;
      },
      kSideBySide);
  // The text answer shows the same (asked once, of the first run stopped part-way).
  for (std::size_t n = 0; n < from.size(); n++) {
    if (!partNames[n]) continue;
    SCOPED_TRACE(trace(from[n]));
    TempDir t;
    std::vector<std::string> before;
    Args again;
    copyOf(made, t, before, again);
    Args textArgs(again.begin(), again.end() - 1);
    const auto r = testsupport::runProgram(testsupport::kezBin(), textArgs, t.path(),
                                           {"TAVRIN_TEST_FAIL_AT=" + std::to_string(from[n] + 1) + "-"});
    EXPECT_NE(r.out.find("changed: " + *partNames[n]), std::string::npos) << r.out;
    break;
  }
  EXPECT_GT(inPart.load(), 0) << "no placing was stopped part-way";
  EXPECT_GT(missingSeen.load(), 0) << "no placing left a name missing";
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

// What a run needs of its small file system for as long as it runs: the entries its environment
// takes, and the file system mounted for it (none where the room budget stands in).
struct Room {
  std::vector<std::string> env;
  std::unique_ptr<testsupport::SmallFileSystem> fs;
};

// Readies the small file system at small: before the install root is in it (before), the folder
// itself; then, the install root made by the first run in it, the room the step leaves. False
// where none can be had.
using Prepare = std::function<bool(const std::string& small, bool before, const Step& s, Room& room)>;

// Where a run in t writes in a layout: its install root inside the small file system's folder.
Places smallPlaces(const TempDir& t, const std::function<Places(const TempDir&)>& placesOf) {
  Places p = placesOf(t);
  p.inst = platform::join(t.at("small"), "inst");
  return p;
}

// The second run at each step, for each layout: a refusal with no room at all, a pass with room
// enough, and at every step the first run's state kept or the state said to be written. False
// where no small file system can be had. Each layout's first run is made once, on a small file
// system of its own with all its room, and each second run starts from a copy of it in a folder
// of its own; the runs go side by side.
bool stepThrough(const std::vector<Step>& table, const Prepare& prepare) {
  struct First {
    TempDir t;
    Places p;
    Room room;  // goes before the folder that holds it
  };
  std::vector<std::unique_ptr<First>> firsts;
  for (const auto& layout : layouts()) {
    auto first = std::make_unique<First>();
    first->p = smallPlaces(first->t, layout.second);
    if (!prepare(first->t.at("small"), true, table.front(), first->room)) return false;
    firstRun(first->t, first->p);
    firsts.push_back(std::move(first));
  }
  struct Row {
    std::size_t layout, step;
  };
  std::vector<Row> rows;
  for (std::size_t n = 0; n < layouts().size(); n++)
    for (std::size_t i = 0; i < table.size(); i++) rows.push_back({n, i});
  // Set by the first run that finds no small file system; the runs after it are not started.
  std::atomic<bool> unready{false};
  testsupport::sideBySide(
      rows.size(),
      [&](std::size_t r) {
        if (unready) return;
        const auto& [layout, placesOf] = layouts()[rows[r].layout];
        const std::size_t i = rows[r].step;
        const Step& s = table[i];
        SCOPED_TRACE(std::string(layout) + ": " + stepName(s));
        TempDir t;
        const std::string small = t.at("small");
        const Places p = smallPlaces(t, placesOf);
        Room room;
        if (!prepare(small, true, s, room)) {
          unready = true;
          return;
        }
        copyFirstRun(firsts[rows[r].layout]->p, p);
        std::vector<std::string> before;
        const Args again = secondRun(p, before);
        if (!prepare(small, false, s, room)) {
          unready = true;
          return;
        }
        const Answer a = kez(t, again, room.env);
        const bool kept = expectStateKeptOrSaid(p, before, a);
        room.fs.reset();
        if (i == 0 || (s.names == 0 && s.bytes == kAll)) {
          EXPECT_TRUE(kept) << "no room: refused with the state as it was\n" << a.said();
        }
        if (i + 1 == table.size()) {
          EXPECT_TRUE(a.passed()) << "room enough: passes\n" << a.said();
        }
      },
      kSideBySide);
  return !unready;
}

TEST(FirstRunAgain, UnderTheRoomBudgetKeepsTheFirstStateOrSaysItWasWritten) {
  // Under wine, where a run is dear, every other step.
  stepThrough(testsupport::underWine() ? steps({0, 8, 16, 24, 32, 40, 160}, {0, 4, 12, 64})
                                       : steps({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 160}, {0, 2, 4, 8, 12, 16, 24, 64}),
              [](const std::string& small, bool before, const Step& s, Room& room) {
                if (before) return !platform::mkdirAll(small);
                const std::uint64_t plenty = std::uint64_t{1} << 30;
                room.env.push_back("TAVRIN_TEST_ROOM_BUDGET=" + std::to_string(s.bytes == kAll ? plenty : s.bytes) +
                                   "," + std::to_string(s.names == kAll ? plenty : s.names) + "," + small);
                return true;
              });
}

TEST(FirstRunAgain, OnASmallFileSystemKeepsTheFirstStateOrSaysItWasWritten) {
  const bool mounted = stepThrough(
      steps({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 160}, {0, 2, 4, 8, 12, 16, 24, 64}),
      [](const std::string& small, bool before, const Step& s, Room& room) {
        if (before) {
          room.fs = std::make_unique<testsupport::SmallFileSystem>(small, 512, 128);
          return room.fs->mounted();
        }
        return room.fs->leave(s.bytes, s.names);
      });
  if (!mounted) GTEST_SKIP() << "no file system can be mounted here; the room budget stands in";
}

}  // namespace

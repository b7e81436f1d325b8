// The acting verbs (the approval sequence's scope approval, inputs stage and fill and approval
// apply; kez epf controlled-execution and controlled-rollback, bridge admission-install and
// first-run run) with their evidence folder, and separately their install root, on a small file
// system, stepped over a range of free room (a few KiB, a few free names): each run either
// refuses before its act, with its target as it was and no sealed evidence, or acts and seals
// its evidence whole. A run that acts and then cannot finish its evidence for lack of room fails
// the test.
//
// Where the machine lets the tests mount a file system (Linux, as root), the small one is a real
// tmpfs, filled to leave the room stepped to; everywhere, the same table runs under the test
// builds' room budget (TAVRIN_TEST_ROOM_BUDGET), which fails a change as a full file system does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"
#include "tests/bridge_install_tree.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;

using actingtrees::kBackPhrase;
using actingtrees::kExecPhrase;
using actingtrees::manifestText;
using actingtrees::snapshot;

Args with(Args a, const Args& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// One acting verb: its program, its tree and arguments (its evidence folder at ev, its install
// root, where it has one, at inst; both absolute), the folder its act changes (relative to the
// temporary folder), the folder that the small file system's folder goes in (inside the root
// where the verb takes its output only there), and, for kez, the answer's key that tells that
// the act took effect. made, where the verb has it, makes the part of its tree that is the same
// for every run (one that takes a run of a program to make): it is made once, in a folder of its
// own, and each run starts from a copy of it.
struct Verb {
  const char* name;
  bool kez;
  std::function<Args(const TempDir& t, const std::string& ev, const std::string& inst)> setup;
  std::string target;
  std::string place;
  bool installRoot;
  std::string performed;
  std::function<void(const TempDir& t)> made = {};
};

const std::vector<Verb>& verbs() {
  using namespace sequenceux::testutil;
  static const auto candidate = [](const TempDir& t) {
    t.write(std::string("root/") + kCandidateRel, readyCandidate());
  };
  static const auto sequence = [](Args words, bool filled) {
    return [words, filled](const TempDir& t, const std::string& ev, const std::string&) {
      candidate(t);
      if (filled) t.write(std::string("root/") + kPendingRel, filledInputs(platform::sha256Hex(readyCandidate())));
      return with(words, {"--root", t.at("root"), "--output", ev});
    };
  };
  static const std::vector<Verb> all = {
      {"scope approval", false, sequence(with({"sequence", kApprove}, approvalOptions()), false), "root", "", false, ""},
      {"inputs stage", false, sequence({"sequence", kStage}, false), "root", "", false, ""},
      {"inputs fill", false, sequence(with({"sequence", kFill}, approvalOptions()), false), "root", "", false, ""},
      {"approval apply", false, sequence({"sequence", "era69-operator-approval-apply-freeze"}, true), "root", "",
       false, ""},
      {"controlled execution", true,
       [](const TempDir& t, const std::string& ev, const std::string&) {
         t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
         return Args{"epf",        "controlled-execution", "--root",   t.at("root"),
                     "--manifest", t.write("m.json", manifestText()), "--approval", kExecPhrase,
                     "--output",   ev};
       },
       "root/sandbox", "root", false, "data.execution_performed"},
      {"controlled rollback", true,
       [](const TempDir& t, const std::string& ev, const std::string&) {
         const std::string pack = actingtrees::rollbackPack(t);
         return Args{"epf", "controlled-rollback", "--root", t.at("root"), "--pack", pack,
                     "--approval", kBackPhrase, "--output", ev};
       },
       "root/sandbox", "", false, "data.rollback_performed"},
      {"bridge admission install", true,
       [](const TempDir& t, const std::string& ev, const std::string& inst) {
         return Args{"bridge",         "admission-install", "vantel-bridge",          "--approval",
                     "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL", "--candidate", t.at("package"), "--package",
                     t.at("kez-vantel.bin"),                 "--install-root", inst,  "--output",
                     ev,                                     "--root",         t.path()};
       },
       "", "", true, "data.install_performed", [](const TempDir& t) { bridgetree::candidate(t); }},
      {"first run", true,
       [](const TempDir&, const std::string& ev, const std::string& inst) {
         return Args{"first-run", "run", "--install-root", inst, "--evidence-dir", ev};
       },
       "", "", true, "data.local_state_written"},
  };
  return all;
}

// Where a run of v puts things, in a temporary folder: the small file system's folder, the
// evidence folder and the install root (one of the two inside the small one), and what its act
// changes.
struct Layout {
  std::string small, ev, inst, target;
};

enum class Small { Evidence, InstallRoot, Both };

const char* smallName(Small which) {
  return which == Small::Evidence ? "evidence folder" : which == Small::InstallRoot ? "install root" : "both";
}

Layout layoutOf(const Verb& v, const TempDir& t, Small which) {
  Layout l;
  l.small = t.at(v.place.empty() ? "small" : v.place + "/small");
  l.ev = which == Small::InstallRoot ? t.at("ev") : platform::join(l.small, "ev");
  l.inst = which == Small::Evidence ? t.at("inst") : platform::join(l.small, "inst");
  l.target = v.target.empty() ? l.inst : t.at(v.target);
  return l;
}

struct Outcome {
  bool acted = false;
  bool passed = false;
  bool refused = false;
  std::string said;
};

// One run of v with its tree in t (set up already, args its arguments): whether it acted, and
// what the run says of itself; every run that acted must have passed with its evidence sealed,
// and every other one must have been refused with its target as it was and nothing sealed.
Outcome runOnce(const Verb& v, const TempDir& t, const Layout& l, Args args, const std::vector<std::string>& before,
                const std::vector<std::string>& env) {
  Outcome o;
  if (v.kez) args.push_back("--json");
  const testsupport::ProgramResult r =
      testsupport::runProgram(v.kez ? testsupport::kezBin() : testsupport::tavrinctlBin(), args, t.path(), env);
  o.said = "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
  o.acted = snapshot(l.target) != before;
  if (v.kez) {
    jsonx::Value doc;
    EXPECT_FALSE(jsonx::parse(r.out, doc)) << o.said;
    const jsonx::Value* flag = testsupport::at(doc, v.performed);
    const bool performed = flag && flag->isBool() && flag->asBool();
    o.passed = r.code == 0 && textutil::hasPrefix(doc.getString("status"), "PASS");
    if (!o.passed) {
      EXPECT_EQ(performed, o.acted) << "the answer says whether the act took effect\n" << o.said;
    }
    o.refused = textutil::hasPrefix(doc.getString("status"), "BLOCKED") && !performed;
  }
  const bool sealed = platform::exists(platform::join(l.ev, evidencekit::kSumsName));
  if (!v.kez) {
    // A stage that finishes may end in one of its own blocked outcomes (exit 1), its evidence
    // sealed all the same; one refused seals nothing.
    o.passed = (r.code == 0 || r.code == 1) && sealed && !textutil::contains(r.err, "the act took effect");
    o.refused = r.code != 0 && !sealed;
  }
  if (o.acted) {
    EXPECT_TRUE(o.passed) << "the act took effect, and the evidence was not finished\n" << o.said;
    EXPECT_TRUE(sealed && evidencekit::sumsBooleanCheck(l.ev)) << o.said;
  } else {
    EXPECT_TRUE(o.refused) << o.said;
    EXPECT_FALSE(sealed) << o.said;
  }
  return o;
}

// The room a step leaves: bytes and names (kAll for as much as there is).
constexpr std::uint64_t kAll = testsupport::SmallFileSystem::kAllFree;
struct Step {
  std::uint64_t bytes, names;
};

std::string stepName(const Step& s) {
  return (s.bytes == kAll ? std::string("all") : std::to_string(s.bytes)) + " bytes, " +
         (s.names == kAll ? std::string("all") : std::to_string(s.names)) + " names free";
}

// The steps of free room of one kind: KiB of data with names enough, or names with data
// enough. The first of each leaves none, the last room enough.
std::vector<Step> dataSteps(const std::vector<std::uint64_t>& kib) {
  std::vector<Step> out;
  for (std::uint64_t k : kib) out.push_back({k * 1024, kAll});
  return out;
}
std::vector<Step> nameSteps(const std::vector<std::uint64_t>& names) {
  std::vector<Step> out;
  for (std::uint64_t n : names) out.push_back({kAll, n});
  return out;
}

// What readies the small file system for a step at layout.small: false where none can be had
// here. env takes what the run's environment needs, done what undoes it.
using Prepare = std::function<bool(const Layout& l, const Step& s, std::vector<std::string>& env,
                                   std::function<void()>& done)>;

// How many runs go side by side. A run is mostly waiting (its process's start, its syncs), so
// more of them than there are cores still pays; few enough to leave the machine to the tests
// that run beside this one.
constexpr unsigned kSideBySide = 4;

// One run of a sweep: a verb, where its small file system goes, and a step of a table.
struct Row {
  std::size_t verb;
  Small which;
  const std::vector<Step>* table;
  std::size_t step;
};

// Makes the fresh folder t a copy of the tree at from.
void copyInto(const TempDir& from, const TempDir& t) {
  // The copy makes the folder it copies to: the empty one made for t gives way to it.
  const platform::Error e = platform::removeAll(t.path());
  ASSERT_FALSE(e) << e.text();
  testsupport::copyTree(from.path(), t.path());
}

// Runs every verb, for its evidence folder and (where it has one) its install root, alone and
// both on one file system, over each table of steps: a refusal at the first step of a table, a
// pass at its last, and no run that acts without its evidence anywhere. Answers false where no
// small file system can be had. Each run has a folder of its own, and runs go side by side.
bool stepThrough(const std::vector<std::vector<Step>>& tables, const Prepare& prepare) {
  const std::vector<Verb>& all = verbs();
  std::vector<Row> rows;
  for (std::size_t n = 0; n < all.size(); n++) {
    for (const Small which : {Small::Evidence, Small::InstallRoot, Small::Both}) {
      if (which != Small::Evidence && !all[n].installRoot) continue;
      for (const std::vector<Step>& table : tables)
        for (std::size_t i = 0; i < table.size(); i++) rows.push_back({n, which, &table, i});
    }
  }
  // Each verb's made tree, made by the first of its runs (the others wait for it).
  std::vector<std::unique_ptr<TempDir>> made(all.size());
  std::vector<std::once_flag> making(all.size());
  // Set by the first run that finds no small file system; the runs after it are not started.
  std::atomic<bool> unready{false};
  testsupport::sideBySide(
      rows.size(),
      [&](std::size_t r) {
        if (unready) return;
        const Row& row = rows[r];
        const Verb& v = all[row.verb];
        const std::vector<Step>& table = *row.table;
        const Step& s = table[row.step];
        SCOPED_TRACE(std::string(v.name) + ", " + smallName(row.which) + ": " + stepName(s));
        TempDir t;
        if (v.made) {
          std::call_once(making[row.verb], [&] {
            made[row.verb] = std::make_unique<TempDir>();
            v.made(*made[row.verb]);
          });
          copyInto(*made[row.verb], t);
        }
        const Layout l = layoutOf(v, t, row.which);
        const Args args = v.setup(t, l.ev, l.inst);
        std::vector<std::string> env;
        std::function<void()> done;
        const bool ready = prepare(l, s, env, done);
        if (!ready) {
          if (done) done();
          unready = true;
          return;
        }
        const auto before = snapshot(l.target);
        const Outcome o = runOnce(v, t, l, args, before, env);
        if (done) done();
        if (row.step == 0) {
          EXPECT_TRUE(o.refused) << "no room: refused\n" << o.said;
        }
        if (row.step + 1 == table.size()) {
          EXPECT_TRUE(o.passed) << "room enough: passes\n" << o.said;
        }
      },
      kSideBySide);
  return !unready;
}

// ---- a real small file system ----


TEST(EvidenceRoom, OnASmallFileSystemEachActingVerbRefusesBeforeItsActOrFinishes) {
  const bool mounted = stepThrough(
      {dataSteps({0, 4, 8, 12, 16, 20, 24, 28, 32, 160}), nameSteps({0, 2, 4, 5, 6, 8, 12, 64})},
      [](const Layout& l, const Step& s, std::vector<std::string>&, std::function<void()>& done) {
        auto fs = std::make_shared<testsupport::SmallFileSystem>(l.small, 512, 128);
        done = [fs] { fs->unmount(); };
        return fs->mounted() && fs->leave(s.bytes, s.names);
      });
  if (!mounted) GTEST_SKIP() << "no file system can be mounted here; the room budget stands in";
}

// ---- the room budget ----

TEST(EvidenceRoom, UnderTheRoomBudgetEachActingVerbRefusesBeforeItsActOrFinishes) {
  stepThrough({dataSteps({0, 2, 4, 8, 12, 16, 20, 24, 32, 160}), nameSteps({0, 2, 4, 5, 6, 8, 12, 64})},
              [](const Layout& l, const Step& s, std::vector<std::string>& env, std::function<void()>&) {
                const std::uint64_t plenty = std::uint64_t{1} << 30;
                env.push_back("TAVRIN_TEST_ROOM_BUDGET=" + std::to_string(s.bytes == kAll ? plenty : s.bytes) + "," +
                              std::to_string(s.names == kAll ? plenty : s.names) + "," + l.small);
                return !platform::mkdirAll(l.small);
              });
}

}  // namespace

// Where a run's folders lie is judged on the folders it holds, and each hold is its own:
//  - the controlled execution's output, there before the run inside the root, its parent or
//    itself swapped for a link to a folder outside while the run is held at a pause point: before
//    the output's hold (once the target is held) the run is refused, after it the run writes
//    into the folder it holds, and says that the output's path no longer leads there; never
//    anything written or made where the link leads;
//  - "output-held" is reached by the controlled execution and the rollback with the output's
//    own lock taken, "target-held" with the target's;
//  - the root is held first: swapped for a link once the run has begun, the folders reached
//    through the link lie outside it; a folder the run may only search tells its place;
//  - a lock that cannot be taken (its create failing) refuses the run;
//  - a freeze refused at its inputs leaves no folder it made, also where a link on the way to its
//    output leads.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "internal/evidencekit/output_dir.h"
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
#include "tests/acting_trees.h"
#include "tests/entry_runs.h"
#include "tests/kez_answer.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::ProgramResult;
using testsupport::TempDir;

using actingtrees::jsonString;
using actingtrees::kExecPhrase;
using actingtrees::manifestText;
using kezanswer::answer;
using kezanswer::findings;
using kezanswer::said;

const char* const kTargetLock = ".epf-target-lock.tmp-0-0-0";

// A run refused because its target (the rollback's: its state path) lies outside the root, the
// tree as it was before it.
template <typename Listing>
void expectRefusedOutside(const ProgramResult& r, bool rollback, const Listing& after, const Listing& before) {
  const jsonx::Value doc = answer(r);
  EXPECT_EQ(doc.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(r);
  EXPECT_EQ(findings(doc), std::vector<std::string>{rollback ? "rollback_state_path_outside_approved_root"
                                                             : "target_root_outside_approved_root"})
      << said(r);
  EXPECT_EQ(after, before) << "nothing changed\n" << said(r);
}

// The execution's tree: the state in force in root/sandbox and its output given as output.
Args executionArgs(const TempDir& t, const std::string& output) {
  t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
  return {"epf",        "controlled-execution", "--root",   t.at("root"), "--manifest",
          t.write("m.json", manifestText()),    "--approval", kExecPhrase, "--output", output, "--json"};
}

// The rollback's tree: a pack that puts "previous state" back over root/sandbox's state.
Args rollbackArgs(const TempDir& t, const std::string& output) {
  const std::string pack = actingtrees::rollbackPack(t);
  return {"epf",       "controlled-rollback", "--root", t.at("root"), "--pack", pack,
          "--approval", actingtrees::kBackPhrase, "--output", output, "--json"};
}

// The output root/pub/new/out, there before the run, or the folder above it, swapped for a link
// to a folder outside the root at each pause point of the run up to the output's own hold and
// just after it; the output named absolute, and relative to the root. Swapped after the hold, the
// run seals the folder it holds, and says that the output's path no longer leads there.
TEST(HeldPlace, TheExecutionJudgesItsOutputOnTheFolderItHolds) {
  struct Case {
    const char* point;
    const char* swapped;  // below t
    bool beforeHold;      // the swap comes before the output's hold
  };
  const Case cases[] = {
      {"target-held", "root/pub/new", true},
      {"target-held", "root/pub/new/out", true},
      {"output-held", "root/pub/new", false},
      {"output-held", "root/pub/new/out", false},
  };
  for (const bool relative : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.point) + ", " + c.swapped + (relative ? ", relative" : ", absolute"));
      TempDir t;
      t.mkdir("root/pub/new/out");
      const Args args =
          executionArgs(t, relative ? platform::fromSlash("pub/new/out") : t.at("root/pub/new/out"));
      const std::string victim = swapped::victim(t);
      const auto victimBefore = swapped::listing(victim);
      bool reached = false, swappedIn = false;
      const ProgramResult r = swapped::runSwapped(testsupport::kezBin(), args, c.point, t.at(c.swapped), victim,
                                                  reached, swappedIn, t.path());
      EXPECT_TRUE(reached) << said(r);
      if (!reached) continue;
      if (!swappedIn) GTEST_SKIP() << "no links on this system";
      EXPECT_EQ(swapped::listing(victim), victimBefore) << "nothing written or made where the link leads\n" << said(r);
      const jsonx::Value doc = answer(r);
      // The folder the run held, moved aside with the swap.
      const std::string held = t.at(std::string(c.swapped) == "root/pub/new" ? "root/pub/new.moved/out"
                                                                              : "root/pub/new/out.moved");
      if (c.beforeHold) {
        EXPECT_EQ(doc.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(r);
        EXPECT_EQ(findings(doc), std::vector<std::string>{"output_dir_outside_approved_non_frozen_root"}) << said(r);
        EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), "earlier state\n");
        EXPECT_TRUE(testsupport::names(held).empty()) << said(r);
      } else {
        // (Sealed whole in the folder it holds; the path it names that folder by leads where the
        // link does: said, and not named.)
        EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
        EXPECT_EQ(findings(doc),
                  std::vector<std::string>{"output_dir_moved:" + t.at("root/pub/new/out") +
                                           " no longer leads to the folder this run sealed: it, or a folder above it, "
                                           "was moved or renamed while the run worked, and the evidence is in that "
                                           "folder, wherever it is now; put it back at its name"})
            << said(r);
        EXPECT_EQ(testsupport::at(doc, "data.output_dir"), nullptr) << said(r);
        EXPECT_TRUE(evidencekit::sumsBooleanCheck(held)) << said(r);
      }
    }
  }
}

// A link on the way to the output or the target there before the run, leading out of the root:
// refused as before, and nothing made where it leads (the target's folder, the output's).
TEST(HeldPlace, ALinkThereBeforeTheRunRefusesWithNothingMadeWhereItLeads) {
  struct Case {
    const char* what;
    const char* link;    // below t
    const char* target;  // the manifest's target root
    const char* output;  // below the root
    const char* finding;
  };
  const Case cases[] = {
      {"the output's parent", "root/pub", "sandbox", "pub/new/out", "output_dir_outside_approved_non_frozen_root"},
      {"the target's parent", "root/lnk", "lnk/sandbox", "ev", "target_root_outside_approved_root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    Args args = executionArgs(t, platform::fromSlash(c.output));
    std::string manifest = manifestText();
    manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24,
                     "\"target_root\": " + jsonString(platform::fromSlash(c.target)));
    args[5] = t.write("m.json", manifest);
    const std::string outside = t.mkdir("outside");
    if (platform::makeSymlink(outside, t.at(c.link))) GTEST_SKIP() << "no symbolic links here";
    const auto before = swapped::listing(t.at("root"));
    const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), args, t.path());
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(r);
    EXPECT_EQ(findings(doc), std::vector<std::string>{c.finding}) << said(r);
    EXPECT_TRUE(testsupport::names(outside).empty()) << said(r);
    EXPECT_EQ(swapped::listing(t.at("root")), before) << said(r);
  }
}

// The execution's tree with its target made by the run (root/fresh), the output its default one.
Args freshTargetArgs(const TempDir& t, const std::string& root) {
  std::string manifest = manifestText();
  manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24, "\"target_root\": " + jsonString(platform::fromSlash("fresh")));
  return {"epf",        "controlled-execution",          "--root",   root, "--manifest",
          t.write("m.json", manifest), "--approval", kExecPhrase, "--json"};
}

// The root itself swapped for a link to the folder above it once the run has made its target
// (the pause point "output-made"): every folder below the root is reached from the root the run
// held first, by its names, never through the link. The run acts in the real root, and nothing
// is made or left beside the root, where the link leads; its answer says that the root's path no
// longer leads to the folder it held, and names no evidence folder by it.
TEST(HeldPlace, ARootSwappedAfterItsHoldLeavesNothingOutsideIt) {
  TempDir t;
  t.mkdir("root");
  const Args args = freshTargetArgs(t, t.at("root"));
  bool reached = false, swappedIn = false;
  const ProgramResult r = swapped::runSwapped(testsupport::kezBin(), args, "output-made", t.at("root"), t.path(),
                                              reached, swappedIn, t.path());
  ASSERT_TRUE(reached) << said(r);
  if (!swappedIn) GTEST_SKIP() << "no links on this system";
  const jsonx::Value doc = answer(r);
  EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
  EXPECT_EQ(findings(doc), std::vector<std::string>{"approved_root_moved:" + t.at("root") +
                                                    " no longer leads to the folder this run held: its state change "
                                                    "and evidence are in that folder, wherever it is now; put it back "
                                                    "at its name before a rollback"})
      << said(r);
  EXPECT_EQ(testsupport::at(doc, "data.output_dir"), nullptr) << said(r);
  EXPECT_EQ(testsupport::names(t.path()), (std::vector<std::string>{"m.json", "root", "root.moved"})) << said(r);
  EXPECT_TRUE(platform::exists(t.at("root.moved/fresh/epf-policy-state.json"))) << said(r);
  EXPECT_EQ(testsupport::names(t.at("root.moved/deploy-logs")).size(), 1u) << said(r);
}

// The root swapped, once held, for a link to a folder D inside itself (empty, or holding another
// target at the same names), right after its hold ("root-held") and once the target is held
// ("target-held"): every place below the root is reached from the root held by its names, so
// the execution's state and evidence and the rollback's restore and evidence land in the real
// root, and nothing in D changes. Each answer says that the root's path no longer leads to the
// folder it held, and names no evidence folder by it.
TEST(HeldPlace, ARootSwappedForALinkInsideItselfMovesNothingThere) {
  struct Case {
    const char* what;
    Args (*args)(const TempDir& t, const std::string& output);
    const char* status;
    const char* state;  // the state file's text in the real root after the run ("" for the new state)
  };
  const Case cases[] = {
      {"execution", executionArgs, "BLOCKED_CONTROLLED_EXECUTION_ERROR", ""},
      {"rollback", rollbackArgs, "BLOCKED_CONTROLLED_EXECUTION_ERROR", "previous state\n"},
  };
  for (const Case& c : cases) {
    for (const char* point : {"root-held", "target-held"}) {
      for (const bool another : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " at " + point + (another ? ", another target in D" : ", D empty"));
        TempDir t;
        t.mkdir("root/D");
        if (another) t.write("root/D/sandbox/epf-policy-state.json", "another target's state\n");
        const Args args = c.args(t, t.at("root/ev"));
        const auto dBefore = swapped::listing(t.at("root/D"));
        bool reached = false, swappedIn = false;
        const ProgramResult r = swapped::runSwapped(testsupport::kezBin(), args, point, t.at("root"),
                                                    t.at("root.moved/D"), reached, swappedIn, t.path());
        EXPECT_TRUE(reached) << said(r);
        if (!reached) continue;
        if (!swappedIn) GTEST_SKIP() << "no links on this system";
        EXPECT_EQ(swapped::listing(t.at("root.moved/D")), dBefore) << "nothing written or made in D\n" << said(r);
        const jsonx::Value doc = answer(r);
        EXPECT_EQ(doc.getString("status"), c.status) << said(r);
        const std::string state = testsupport::readAll(t.at("root.moved/sandbox/epf-policy-state.json"));
        if (*c.state) EXPECT_EQ(state, c.state) << said(r);
        else EXPECT_NE(state.find("\"execution_id\": \"exec-1\""), std::string::npos) << state << said(r);
        EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("root.moved/ev"))) << said(r);
        EXPECT_TRUE(testsupport::stringsOf(testsupport::at(doc, "data.warnings")).empty()) << said(r);
        EXPECT_EQ(findings(doc).size(), 1u) << said(r);
        EXPECT_TRUE(!findings(doc).empty() && textutil::hasPrefix(findings(doc).front(), "approved_root_moved:"))
            << said(r);
        EXPECT_EQ(testsupport::at(doc, "data.output_dir"), nullptr) << said(r);
      }
    }
  }
}

// An operator's link below the root whose text leads through the root's name: absolute, to the
// root or to a folder in it, or relative and climbing out of the root and back in by its name.
struct OperatorLink {
  const char* what;
  std::string (*text)(const TempDir& t);
  const char* real;  // below the root: the folder the link leads to ("" for the root itself)
};
const OperatorLink kOperatorLinks[] = {
    {"an absolute link to the root", [](const TempDir& t) { return t.at("root"); }, ""},
    {"an absolute link to a folder in it", [](const TempDir& t) { return t.at("root/in"); }, "in"},
    {"a climbing relative link", [](const TempDir&) { return platform::fromSlash("../root"); }, ""},
};

// rel below the root's real folder (moved aside with the swap) reached through the link.
std::string realAt(const TempDir& t, const OperatorLink& l, const std::string& rel, const char* root = "root.moved") {
  return t.at(std::string(root) + "/" + (*l.real ? std::string(l.real) + "/" : "") + rel);
}

// The execution's tree reached through root/www: its target www/sandbox (the state in force
// there), its output www/ev.
Args executionThroughLink(const TempDir& t, const OperatorLink& l) {
  t.write(realAt(t, l, "sandbox/epf-policy-state.json", "root").substr(t.path().size() + 1), "earlier state\n");
  std::string manifest = manifestText();
  manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24,
                   "\"target_root\": " + jsonString(platform::fromSlash("www/sandbox")));
  return {"epf",        "controlled-execution", "--root",   t.at("root"), "--manifest",
          t.write("m.json", manifest),          "--approval", kExecPhrase, "--output", t.at("root/www/ev"), "--json"};
}

// The rollback's tree reached through root/www: a pack that puts "previous state" back over the
// state of www/sandbox; its output www/ev.
Args rollbackThroughLink(const TempDir& t, const OperatorLink& l) {
  t.write(realAt(t, l, "sandbox/epf-policy-state.json", "root").substr(t.path().size() + 1), "current state\n");
  const std::string previous = "previous state\n";
  const std::string pack = t.write(
      "pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": \"exec-1\", "
                   "\"target_id\": \"target-1\", \"target_root\": " +
                       jsonString(t.at("root/www/sandbox")) + ", \"state_path\": " +
                       jsonString(t.at("root/www/sandbox/epf-policy-state.json")) +
                       ", \"previous_existed\": true, \"previous_content_base64\": " +
                       jsonString(textutil::base64Encode(previous)) + ", \"previous_sha256\": " +
                       jsonString(platform::sha256Hex(previous)) + "}\n");
  return {"epf",       "controlled-rollback", "--root", t.at("root"), "--pack", pack,
          "--approval", actingtrees::kBackPhrase, "--output", t.at("root/www/ev"), "--json"};
}

// The root swapped, once held, for a link to a folder D inside itself that holds another target
// at the same names, while the run reaches its places through the operator's link root/www
// (absolute, or climbing out and back in by the root's name): the link's text leaves the root,
// and comes back in only at the root itself, so a place reached after the swap through the root's
// name, now a link into D, is refused (the place the names meant is gone), one held before it is
// in the real root's own folders. The execution and the rollback are refused before they change
// anything: at "root-held" at their target, at "target-held" at their output (the rollback's,
// which the run does not judge against the root, comes back into the root below it there).
TEST(HeldPlace, AnOperatorsLinkThroughTheRootsSwappedNameComesBackOnlyAtTheRoot) {
  struct Case {
    const char* what;
    Args (*args)(const TempDir& t, const OperatorLink& l);
    const char* point;
    const char* status;
    const char* finding;  // the one finding (its head where it ends in ':')
    const char* before;   // the state in the real root before the run
  };
  const Case cases[] = {
      {"execution", executionThroughLink, "root-held", "BLOCKED_TARGET_ROOT_UNSAFE", "target_root_outside_approved_root",
       "earlier state\n"},
      {"execution", executionThroughLink, "target-held", "BLOCKED_TARGET_ROOT_UNSAFE",
       "output_dir_outside_approved_non_frozen_root", "earlier state\n"},
      {"rollback", rollbackThroughLink, "root-held", "BLOCKED_TARGET_ROOT_UNSAFE",
       "rollback_state_path_outside_approved_root", "current state\n"},
      {"rollback", rollbackThroughLink, "target-held", "BLOCKED_TARGET_ROOT_UNSAFE", "rollback_evidence_write_failed:",
       "current state\n"},
  };
  for (const OperatorLink& l : kOperatorLinks) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + c.point + " through " + l.what);
      TempDir t;
      t.write("root/D/sandbox/epf-policy-state.json", "another target's state\n");
      t.write("root/D/in/sandbox/epf-policy-state.json", "another target's state\n");
      t.mkdir("root/in");
      if (platform::makeSymlink(l.text(t), t.at("root/www"))) GTEST_SKIP() << "no symbolic links here";
      const Args args = c.args(t, l);
      const auto top = testsupport::names(t.path());
      const auto dBefore = swapped::listing(t.at("root/D"));
      bool reached = false, swappedIn = false;
      const ProgramResult r = swapped::runSwapped(testsupport::kezBin(), args, c.point, t.at("root"),
                                                  t.at("root.moved/D"), reached, swappedIn, t.path());
      EXPECT_TRUE(reached) << said(r);
      if (!reached) continue;
      if (!swappedIn) GTEST_SKIP() << "no links on this system";
      const jsonx::Value doc = answer(r);
      EXPECT_EQ(doc.getString("status"), c.status) << said(r);
      const std::string state = testsupport::readAll(realAt(t, l, "sandbox/epf-policy-state.json"));
      if (textutil::hasSuffix(c.finding, ":")) {
        // (The walk's refusal: the root's name met outside the root, a link into D.)
        ASSERT_EQ(findings(doc).size(), 1u) << said(r);
        EXPECT_TRUE(textutil::hasPrefix(findings(doc)[0], c.finding)) << said(r);
        EXPECT_TRUE(textutil::hasSuffix(findings(doc)[0], "below the approved root " + t.at("root") +
                                                              ", not to the root itself"))
            << said(r);
      } else {
        EXPECT_EQ(findings(doc), std::vector<std::string>{c.finding}) << said(r);
      }
      EXPECT_EQ(state, c.before) << said(r);
      EXPECT_EQ(swapped::listing(t.at("root.moved/D")), dBefore) << "nothing written or made in D\n" << said(r);
      EXPECT_FALSE(platform::exists(realAt(t, l, "ev"))) << said(r);
      // Nothing beside the real root.
      std::vector<std::string> after = top;
      after.push_back("root.moved");
      std::sort(after.begin(), after.end());
      EXPECT_EQ(testsupport::names(t.path()), after) << said(r);
    }
  }
}

// The rollback's output with a step back after a link (x -> sub/deeper), below the root and
// outside it: the evidence goes where the system reads the path (sub/rbo, one step up from where
// x leads; on Windows rbo, Win32 taking "x\.." away by its text), and the answer's output_dir
// leads to it.
TEST(HeldPlace, ARollbackOutputStepsBackAsTheSystemReadsIt) {
  const bool byText = platform::separator() == '\\';
  for (const char* where : {"root", "out"}) {
    SCOPED_TRACE(where);
    TempDir t;
    const Args base = rollbackArgs(t, "");
    t.mkdir(std::string(where) + "/sub/deeper");
    if (platform::makeSymlink(platform::fromSlash("sub/deeper"), t.at(std::string(where) + "/x")))
      GTEST_SKIP() << "no symbolic links here";
    const std::string sep(1, platform::separator());
    const std::string reached = std::string(where) + (byText ? "/rbo" : "/sub/rbo");
    Args args = base;
    args[args.size() - 2] = t.at(std::string(where) + "/x") + sep + ".." + sep + "rbo";
    const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), args, t.path());
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << said(r);
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at(reached))) << said(r);
    EXPECT_FALSE(platform::exists(t.at(std::string(where) + (byText ? "/sub/rbo" : "/rbo")))) << said(r);
    // (Read as any other program reads the path: by the system.)
    const jsonx::Value* shown = testsupport::at(doc, "data.output_dir");
    ASSERT_TRUE(shown != nullptr && shown->isString()) << said(r);
    EXPECT_EQ(testsupport::readAll(shown->asString() + sep + evidencekit::kSumsName),
              testsupport::readAll(t.at(reached + "/" + evidencekit::kSumsName)))
        << "the answer's output_dir leads to the evidence\n" << said(r);
  }
}

// The root named through a link (W/L, L a relative link to P/R) or by its real path (P/R), and in
// it the operator's link www, climbing back by each name or absolute with each spelling. The
// system reads ".." at the root as the real parent P: a text that climbs back by the link's name
// (../L/in) reaches P/L/in, another target beside the root, and an absolute P/L/in is there too;
// every form the system reads inside (../R/in, ../../P/R/in, ../../W/L/in, /…/P/R/in, /…/W/L/in)
// reaches the root's own folder R/in, whichever way the root is named.
struct IdentityLink {
  const char* what;
  std::string (*text)(const TempDir& t);
  bool inside;
};
const IdentityLink kIdentityLinks[] = {
    {"../L/in", [](const TempDir&) { return platform::fromSlash("../L/in"); }, false},
    {"../R/in", [](const TempDir&) { return platform::fromSlash("../R/in"); }, true},
    {"../../P/R/in", [](const TempDir&) { return platform::fromSlash("../../P/R/in"); }, true},
    {"../../W/L/in", [](const TempDir&) { return platform::fromSlash("../../W/L/in"); }, true},
    {"<t>/P/R/in", [](const TempDir& t) { return t.at("P/R/in"); }, true},
    {"<t>/W/L/in", [](const TempDir& t) { return t.at("W/L/in"); }, true},
    {"<t>/P/L/in", [](const TempDir& t) { return t.at("P/L/in"); }, false},
};

// The tree: the root's own folder P/R/in, the other target P/L/in/sandbox beside it, W/L -> ../P/R
// and P/R/www -> the link's text; false where links cannot be made here.
bool identityTree(const TempDir& t, const IdentityLink& l) {
  t.mkdir("P/R/in");
  t.write("P/L/in/sandbox/epf-policy-state.json", "another target's state\n");
  t.mkdir("W");
  return !platform::makeSymlink(platform::fromSlash("../P/R"), t.at("W/L")) &&
         !platform::makeSymlink(l.text(t), t.at("P/R/www"));
}

// The execution with the target www/sandbox and the output www/ev, and the rollback of the state
// at www/sandbox, for each link and each way of naming the root: where the system reads the link
// inside, the run passes in R/in; elsewhere it is refused as outside, and nothing changes at all.
TEST(HeldPlace, TheRootIsKnownByItsIdentityInTheExecutionAndTheRollback) {
  std::size_t row = 0;
  for (const IdentityLink& l : kIdentityLinks) {
    for (const bool named : {true, false}) {
      for (const bool rollback : {false, true}) {
        SCOPED_TRACE(std::string(rollback ? "rollback" : "execution") + ", www -> " + l.what + ", the root named " +
                     (named ? "W/L" : "P/R"));
        TempDir t;
        if (!identityTree(t, l)) GTEST_SKIP() << "no symbolic links here";
        const std::string root = t.at(named ? "W/L" : "P/R");
        const std::string sep(1, platform::separator());
        const std::string www = root + sep + "www";
        Args args;
        if (rollback) {
          if (l.inside) t.write("P/R/in/sandbox/epf-policy-state.json", "current state\n");
          const std::string previous = "previous state\n";
          const std::string pack = t.write(
              "pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                           "\"exec-1\", \"target_id\": \"target-1\", \"target_root\": " +
                               jsonString(www + sep + "sandbox") + ", \"state_path\": " +
                               jsonString(www + sep + "sandbox" + sep + "epf-policy-state.json") +
                               ", \"previous_existed\": true, \"previous_content_base64\": " +
                               jsonString(textutil::base64Encode(previous)) + ", \"previous_sha256\": " +
                               jsonString(platform::sha256Hex(previous)) + "}\n");
          args = {"epf", "controlled-rollback", "--root", root, "--pack", pack, "--approval", actingtrees::kBackPhrase,
                  "--output", t.at("rb"), "--json"};
        } else {
          std::string manifest = manifestText();
          manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24,
                           "\"target_root\": " + jsonString(platform::fromSlash("www/sandbox")));
          args = {"epf", "controlled-execution", "--root", root, "--manifest", t.write("m.json", manifest),
                  "--approval", kExecPhrase, "--output", platform::fromSlash("www/ev"), "--json"};
        }
        const auto before = swapped::listing(t.path());
        const ProgramResult r = testsupport::runKez(testsupport::rowRun(row++, 2), args, t.path());
        const jsonx::Value doc = answer(r);
        if (!l.inside) {
          expectRefusedOutside(r, rollback, swapped::listing(t.path()), before);
          continue;
        }
        EXPECT_EQ(doc.getString("status"),
                  rollback ? "PASS_CONTROLLED_ROLLBACK_PERFORMED" : "PASS_CONTROLLED_EXECUTION_PERFORMED")
            << said(r);
        const std::string state = testsupport::readAll(t.at("P/R/in/sandbox/epf-policy-state.json"));
        if (rollback) EXPECT_EQ(state, "previous state\n") << said(r);
        else EXPECT_NE(state.find("\"execution_id\": \"exec-1\""), std::string::npos) << state << said(r);
        EXPECT_TRUE(evidencekit::sumsBooleanCheck(rollback ? t.at("rb") : t.at("P/R/in/ev"))) << said(r);
        EXPECT_EQ(testsupport::readAll(t.at("P/L/in/sandbox/epf-policy-state.json")), "another target's state\n");
        EXPECT_EQ(testsupport::names(t.at("P/L/in")), std::vector<std::string>{"sandbox"}) << said(r);
      }
    }
  }
}

// A step back after a link (www -> in/deep) in the execution's target and output and the
// rollback's state path and output, read once as the system reads it: one step up from where the
// link leads. The run acts there, never at the place the cleaned text names (root/sandbox,
// another target's, stays as it was), and the answer names the folder reached; a step back that
// climbs out of the root is refused.
TEST(HeldPlace, AStepBackAfterALinkIsReadOnceInEveryVerb) {
  struct Case {
    const char* target;  // below the root, "/"-separated (the rollback's state path's folder too)
    const char* output;  // the same, for the evidence
    const char* reached;  // where both go below the root: "<target>|<output>"; "" for a refusal
  };
  const Case cases[] = {
      {"www/../sandbox", "www/../evx", "in/sandbox|in/evx"},
      {"www/../../sandbox", "www/../../evx", "sandbox|evx"},
      {"www/../../../sandbox", "www/../../../evx", ""},
  };
  std::size_t row = 0;
  for (const Case& c : cases) {
    for (const bool rollback : {false, true}) {
      SCOPED_TRACE(std::string(rollback ? "rollback" : "execution") + ", " + c.target + " and " + c.output);
      TempDir t;
      t.mkdir("root/in/deep");
      t.write("root/sandbox/epf-policy-state.json", "another target's state\n");
      t.write("root/in/sandbox/epf-policy-state.json", "earlier state\n");
      if (platform::makeSymlink(platform::fromSlash("in/deep"), t.at("root/www"))) GTEST_SKIP() << "no symbolic links here";
      const std::string root = t.at("root");
      const std::string sep(1, platform::separator());
      const std::string target = root + sep + platform::fromSlash(c.target);
      const std::string output = root + sep + platform::fromSlash(c.output);
      Args args;
      if (rollback) {
        const std::string previous = "previous state\n";
        const std::string pack = t.write(
            "pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                         "\"exec-1\", \"target_id\": \"target-1\", \"target_root\": " +
                             jsonString(target) + ", \"state_path\": " +
                             jsonString(target + sep + "epf-policy-state.json") +
                             ", \"previous_existed\": true, \"previous_content_base64\": " +
                             jsonString(textutil::base64Encode(previous)) + ", \"previous_sha256\": " +
                             jsonString(platform::sha256Hex(previous)) + "}\n");
        args = {"epf", "controlled-rollback", "--root", root, "--pack", pack, "--approval", actingtrees::kBackPhrase,
                "--output", output, "--json"};
      } else {
        std::string manifest = manifestText();
        manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24,
                         "\"target_root\": " + jsonString(platform::fromSlash(c.target)));
        args = {"epf", "controlled-execution", "--root", root, "--manifest", t.write("m.json", manifest),
                "--approval", kExecPhrase, "--output", platform::fromSlash(c.output), "--json"};
      }
      const auto before = swapped::listing(t.path());
      const ProgramResult r = testsupport::runKez(testsupport::rowRun(row++, 2), args, t.path());
      const jsonx::Value doc = answer(r);
      if (!*c.reached) {
        expectRefusedOutside(r, rollback, swapped::listing(t.path()), before);
        continue;
      }
      const std::vector<std::string> reached = textutil::split(c.reached, "|");
      EXPECT_EQ(doc.getString("status"),
                rollback ? "PASS_CONTROLLED_ROLLBACK_PERFORMED" : "PASS_CONTROLLED_EXECUTION_PERFORMED")
          << said(r);
      const std::string state = testsupport::readAll(t.at("root/" + reached[0] + "/epf-policy-state.json"));
      if (rollback) EXPECT_EQ(state, "previous state\n") << said(r);
      else EXPECT_NE(state.find("\"execution_id\": \"exec-1\""), std::string::npos) << state << said(r);
      EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("root/" + reached[1]))) << said(r);
      if (reached[0] != "sandbox") {
        EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), "another target's state\n");
      }
      if (reached[1] != "evx") {
        EXPECT_FALSE(platform::exists(t.at("root/evx"))) << said(r);
      }
      // The answer's paths lead where the run acted, read by the system.
      for (const char* key : {"data.output_dir", "data.state_path"}) {
        const jsonx::Value* shown = testsupport::at(doc, key);
        ASSERT_TRUE(shown != nullptr && shown->isString()) << key << "\n" << said(r);
        const std::string expected =
            t.at("root/" + (std::string(key) == "data.output_dir" ? reached[1] : reached[0] + "/epf-policy-state.json"));
        EXPECT_TRUE(platform::sameFile(shown->asString(), expected)) << key << ": " << shown->asString() << "\n" << said(r);
        // (The execution names the folder reached, with no step back.)
        if (!rollback) {
          EXPECT_EQ(shown->asString(), expected) << said(r);
        }
      }
    }
  }
}

// A rollback pack whose state path lies in a frozen release area, by its names, through a link
// whose target is there, or through such a link to a target folder that is not there: refused as
// in the frozen area (not as outside the root), the state there untouched.
TEST(HeldPlace, ARollbackStatePathInAFrozenAreaIsSaidToBeThere) {
  struct Case {
    const char* what;
    const char* target;  // the pack's target root below the root
  };
  const Case cases[] = {
      {"by its names", "dist/releases/v1"},
      {"through a link", "fz"},
      {"through a link, the target folder missing", "fz/gone"},
  };
  std::size_t row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.write("root/dist/releases/v1/epf-policy-state.json", "released state\n");
    if (platform::makeSymlink(platform::fromSlash("dist/releases/v1"), t.at("root/fz"))) GTEST_SKIP() << "no symbolic links here";
    const std::string target = t.at("root") + platform::separator() + platform::fromSlash(c.target);
    const std::string pack =
        t.write("pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                             "\"exec-1\", \"target_id\": \"target-1\", \"target_root\": " +
                                 jsonString(target) + ", \"state_path\": " +
                                 jsonString(target + platform::separator() + "epf-policy-state.json") +
                                 ", \"previous_existed\": false}\n");
    const auto before = swapped::listing(t.path());
    const ProgramResult r = testsupport::runKez(
        testsupport::rowRun(row++),
        {"epf", "controlled-rollback", "--root", t.at("root"), "--pack", pack, "--approval", actingtrees::kBackPhrase,
         "--output", t.at("rb"), "--json"},
        t.path());
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(r);
    EXPECT_EQ(findings(doc), std::vector<std::string>{"rollback_state_path_in_frozen_release_area"}) << said(r);
    EXPECT_EQ(swapped::listing(t.path()), before) << said(r);
  }
}

// The wording of a place that cannot be reached: a link below the root into a folder the run
// cannot search, and a root named by a link that leads nowhere, name the folder that stops them,
// not the link; a rollback after the whole root has gone says that the root is missing.
TEST(HeldPlace, APlaceThatCannotBeReachedNamesWhatStopsIt) {
  {
    SCOPED_TRACE("a rollback after the whole root has gone");
    TempDir t;
    const Args args = rollbackArgs(t, t.at("rb"));
    ASSERT_FALSE(platform::removeAll(t.at("root")));
    const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), args, t.path());
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(r);
    EXPECT_EQ(findings(doc), std::vector<std::string>{"root_invalid:the approved root is missing: " + t.at("root")})
        << said(r);
    EXPECT_FALSE(platform::exists(t.at("root"))) << said(r);
  }
  {
    SCOPED_TRACE("a root named by a link that leads nowhere");
    TempDir t;
    if (platform::makeSymlink(t.at("gone/root"), t.at("root"))) GTEST_SKIP() << "no symbolic links here";
    const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), freshTargetArgs(t, t.at("root")), t.path());
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(r);
    EXPECT_EQ(findings(doc), std::vector<std::string>{"root_invalid:open " + t.at("root") + ": a link to " +
                                                      t.at("gone/root") + "; the folder " + t.at("gone") +
                                                      " is missing"})
        << said(r);
    EXPECT_EQ(testsupport::names(t.path()), (std::vector<std::string>{"m.json", "root"})) << said(r);
  }
  {
    SCOPED_TRACE("a link into a folder the run cannot search");
    if (platform::separator() != '/') GTEST_SKIP() << "permission bits";
    TempDir t;
    const Args args = executionArgs(t, "lnk/ev");
    t.mkdir("root/locked/in");
    const std::string text = platform::fromSlash("locked/in");
    if (platform::makeSymlink(text, t.at("root/lnk"))) GTEST_SKIP() << "no symbolic links here";
    testsupport::DeniedFile denied(t.at("root/locked"));
    const ProgramResult r = testsupport::runDenied(testsupport::kezBin(), args, t.path());
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
    EXPECT_EQ(findings(doc), std::vector<std::string>{"output_dir_create_failed:open " + t.at("root/lnk") +
                                                      ": a link to " + text + "; the folder " + t.at("root/locked") +
                                                      " cannot be searched (permission denied)"})
        << said(r);
  }
  {
    SCOPED_TRACE("a link out of the root, and a loop of links");
    TempDir t;
    t.mkdir("outside");
    t.mkdir("root");
    if (platform::makeSymlink(t.at("outside"), t.at("root/out")) ||
        platform::makeSymlink(platform::fromSlash("loop/x"), t.at("root/loop")))
      GTEST_SKIP() << "no symbolic links here";
    const Args out = executionArgs(t, t.at("root/out/ev"));
    const jsonx::Value refused = answer(testsupport::runProgram(testsupport::kezBin(), out, t.path()));
    EXPECT_EQ(refused.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE");
    EXPECT_EQ(findings(refused), std::vector<std::string>{"output_dir_outside_approved_non_frozen_root"});
    const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), executionArgs(t, t.at("root/loop/ev")), t.path());
    const jsonx::Value loop = answer(r);
    EXPECT_EQ(loop.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
    EXPECT_EQ(findings(loop), std::vector<std::string>{"output_dir_create_failed:open " + t.at("root/loop") +
                                                       ": too many links on the way (more than 40); not followed"})
        << said(r);
    EXPECT_TRUE(testsupport::names(t.at("outside")).empty()) << said(r);
  }
}

// A folder that the run's account may search but not read (mode 0711, another account's), on the
// way to the target and the output or as the root itself: the place is told with search alone,
// and the run passes; also where the operator's own folder in it is reached through a link below
// the root, absolute or relative: the names come from the link's text, and nothing is listed.
TEST(HeldPlace, AFolderThatCanOnlyBeSearchedTellsThePlace) {
  if (!swapped::asRootWithChown()) GTEST_SKIP() << "needs another account's folder";
  struct Case {
    const char* what;
    const char* root;   // below t
    const char* below;  // the target's and the output's folder below the root
    const char* finding;  // "" for a pass
  };
  for (const Case& c : {Case{"on the way", "root", "sh/mine", ""}, Case{"as the root", "root/sh", "mine", ""},
                        Case{"through an absolute link", "root", "lnk", ""},
                        Case{"through a relative link", "root", "rel", ""}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.mkdir("root/sh/mine");
    const std::string sh = t.at("root/sh");
    ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(sh) + " && chmod 0711 " +
                                    testsupport::shellQuoted(sh))
                  .code,
              0);
    ASSERT_FALSE(platform::makeSymlink(t.at("root/sh/mine"), t.at("root/lnk")));
    ASSERT_FALSE(platform::makeSymlink(platform::fromSlash("sh/mine"), t.at("root/rel")));
    const std::string below = c.below;
    Args args = freshTargetArgs(t, t.at(c.root));
    std::string manifest = testsupport::readAll(args[5]);
    manifest.replace(manifest.find("\"fresh\""), 7, jsonString(below + "/sandbox"));
    t.write("m.json", manifest);
    args.insert(args.end(), {"--output", below + "/ev"});
    const ProgramResult r = testsupport::runDenied(testsupport::kezBin(), args, t.path());
    const jsonx::Value doc = answer(r);
    if (*c.finding) {
      EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
      std::string finding = c.finding;
      finding.replace(finding.find("<sh>"), 4, sh);
      EXPECT_EQ(findings(doc), std::vector<std::string>{finding}) << said(r);
      EXPECT_TRUE(testsupport::names(t.at("root/sh/mine")).empty()) << said(r);
      continue;
    }
    EXPECT_EQ(doc.getString("status"), "PASS_CONTROLLED_EXECUTION_PERFORMED") << said(r);
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("root/sh/mine/ev"))) << said(r);
    EXPECT_TRUE(platform::exists(t.at("root/sh/mine/sandbox/epf-policy-state.json"))) << said(r);
  }
}

// At "output-held" the output's own lock is taken, and at "target-held" the target's: a second
// taker of either finds it held.
TEST(HeldPlace, EachPausePointFiresOnceItsOwnFolderIsHeld) {
  struct Case {
    const char* what;
    Args (*args)(const TempDir& t, const std::string& output);
    const char* point;
    const char* folder;  // below t
    const char* lock;
  };
  const Case cases[] = {
      {"execution", executionArgs, "output-held", "root/ev", evidencekit::kOutputLockName},
      {"execution", executionArgs, "target-held", "root/sandbox", kTargetLock},
      {"rollback", rollbackArgs, "output-held", "rb", evidencekit::kOutputLockName},
      {"rollback", rollbackArgs, "target-held", "root/sandbox", kTargetLock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + c.point);
    TempDir t;
    t.mkdir("root/ev");
    t.mkdir("rb");
    const Args args = c.args(t, t.at(std::string(c.folder) == "rb" ? "rb" : "root/ev"));
    bool reached = false, free = true;
    const ProgramResult r = testsupport::runPausedAt(
        testsupport::kezBin(), args, c.point,
        [&] {
          platform::FileLock second;
          bool taken = false;
          free = !second.tryLock(platform::join(t.at(c.folder), c.lock), taken) && taken;
        },
        reached, t.path());
    ASSERT_TRUE(reached) << said(r);
    EXPECT_FALSE(free) << c.folder << " was not held at " << c.point;
    EXPECT_EQ(r.code, 0) << said(r);
  }
}

// The scope approval's documents folder, whose lock file cannot be made (the fault hook fails
// its create): the run is refused, the canonical scope not written.
TEST(HeldPlace, ALockThatCannotBeTakenRefusesTheRun) {
  using namespace sequenceux::testutil;
  auto setup = [](const TempDir& t) {
    t.write(std::string("root/") + kCandidateRel, readyCandidate());
    Args args = {"sequence", kApprove};
    for (const std::string& o : approvalOptions()) args.push_back(o);
    for (const std::string& o : {std::string("--root"), t.at("root"), std::string("--output"), t.at("out")})
      args.push_back(o);
    return args;
  };
  TempDir traced;
  const std::string file = traced.at("trace.txt");
  const ProgramResult whole = testsupport::runProgram(testsupport::tavrinctlBin(), setup(traced), traced.path(),
                                                      {testsupport::traceChangesEnv(file)});
  ASSERT_EQ(whole.code, 0) << said(whole);
  const auto changes = testsupport::readChanges(file);
  std::size_t lock = testsupport::kNoChange;
  for (std::size_t i = 0; i < changes.size() && lock == testsupport::kNoChange; i++)
    if (changes[i].op == "create" && changes[i].name.find("era69/" + std::string(evidencekit::kOutputLockName)) !=
                                         std::string::npos)
      lock = i;
  ASSERT_NE(lock, testsupport::kNoChange) << testsupport::traceText(changes);

  TempDir t;
  const Args args = setup(t);
  const ProgramResult r = testsupport::runProgram(testsupport::tavrinctlBin(), args, t.path(),
                                                  {"TAVRIN_TEST_FAIL_AT=" + std::to_string(lock + 1)});
  EXPECT_NE(r.err.find("injected failure at change " + std::to_string(lock + 1)), std::string::npos) << said(r);
  EXPECT_NE(r.code, 0) << said(r);
  EXPECT_FALSE(platform::exists(t.at(std::string("root/") + kCanonicalRel))) << said(r);
  EXPECT_FALSE(platform::exists(t.at("out/SHA256SUMS.txt"))) << said(r);
}

// The final soak freeze refused because the reports it reads are not in its output: the output
// folder it made goes again, also where a link on the way to it leads (there before the run,
// so followed).
TEST(HeldPlace, ARefusedFreezeLeavesNoFolderItMade) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "a link on the way" : "no link");
    TempDir t;
    const std::string start =
        "# Era22 A-J Soak Start\n\nstatus: STARTED\nrun_id: soak-aj-7\nstart_utc: 2026-06-01T00:00:00Z\n";
    t.write("root/deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md", start);
    t.write("root/deploy-logs/era22-soak-aj-start-20260601T000000Z/SHA256SUMS.txt",
            platform::sha256Hex(start) + "  ERA22_SOAK_AJ_START_REPORT.md\n");
    const std::string elsewhere = t.mkdir("elsewhere");
    std::string parent = t.mkdir("root/deploy-logs/final");
    if (throughLink) {
      parent = t.at("root/deploy-logs/lnk");
      if (platform::makeSymlink(elsewhere, parent)) GTEST_SKIP() << "no symbolic links here";
    }
    const auto before = swapped::listing(t.path());
    const ProgramResult r = testsupport::runProgram(
        testsupport::tavrinctlBin(), {"era22", "soak-final-freeze", "--root", t.at("root"), "--output",
                                      platform::join(parent, platform::fromSlash("run/out")), "--now",
                                      "2026-06-02T01:00:00Z"});
    EXPECT_EQ(r.code, 1) << said(r);
    EXPECT_EQ(r.err, "era22 soak-final-freeze failed: FLEET_VERIFY_AJ_REPORT.md is required\n");
    EXPECT_EQ(swapped::listing(t.path()), before) << "no folder made by the refused run is left";
  }
}

}  // namespace

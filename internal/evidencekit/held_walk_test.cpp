#include "internal/evidencekit/held_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/approved_root.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

using evidencekit::Place;
using evidencekit::RootHold;
using evidencekit::WalkWay;
using platform::Error;

const bool kWindows = platform::separator() == '\\';

// A root whose folders each hold a file named for them, a folder D inside it with the same names
// and files of its own, a folder outside, and the operator's links below the root.
struct LinkedRoot {
  testsupport::TempDir t;
  std::string root;
  bool links = true;

  LinkedRoot() {
    for (const char* folder : {"in", "in/sub", "sub", "sub/deeper", "D/in", "D/in/sub", "D/sub", "D/sub/deeper"})
      t.write("root/" + std::string(folder) + "/" + mark(folder), "");
    t.write("root/mark-root", "");
    t.write("outside/mark-outside", "");
    root = t.at("root");
    const std::vector<std::pair<const char*, std::string>> made = {
        {"abs-root", root},
        {"abs-in", t.at("root/in")},
        {"climb", platform::fromSlash("../root")},
        {"climb-in", platform::fromSlash("../root/in")},
        {"x", platform::fromSlash("sub/deeper")},
        {"out-abs", t.at("outside")},
        {"out-climb", platform::fromSlash("../outside")},
        {"up", ".."},
        {"loop-a", "loop-b"},
        {"loop-b", "loop-a"},
        {"self", t.at("root/self")},
        {"dangle", platform::fromSlash("in/missing")},
    };
    for (const auto& [name, text] : made)
      if (platform::makeSymlink(text, t.at("root/" + std::string(name)))) links = false;
  }
  // The file that marks a folder ("in/sub": "mark-in-sub"); D's own are "mark-D-...".
  static std::string mark(std::string folder) {
    for (char& c : folder)
      if (c == '/') c = '-';
    return "mark-" + folder;
  }
  // After the hold: the root's name swapped for a link to D inside it, as another account that
  // owns the folder above it could (not on Windows, which moves no folder held open).
  bool swapRootForD() {
    if (kWindows) return false;
    EXPECT_FALSE(platform::renameNoReplace(root, t.at("root.moved")));
    EXPECT_FALSE(platform::makeSymlink(t.at("root.moved/D"), root));
    return true;
  }
};

// Which folder a walk reached, told by the file that marks it.
std::string reached(const platform::Dir& dir) {
  std::vector<platform::DirEntry> entries;
  if (Error e = dir.list(entries)) return e.text();
  for (const platform::DirEntry& en : entries)
    if (en.name.rfind("mark-", 0) == 0) return en.name;
  return "<no mark>";
}

// Each of the operator's links below the root is read by its text and walked from the root held:
// an absolute text below the root as named and a climbing one that comes back by the root's name
// reach the real root's folders even once the root's name leads into D; ".." after a link is one
// step up from where it leads; a way out of the root, a loop and a link into nothing are refused,
// naming the link.
TEST(HeldWalk, ALinkIsWalkedByItsTextFromTheRootHeld) {
  LinkedRoot tree;
  if (!tree.links) GTEST_SKIP() << "no symbolic links here";
  const std::string& root = tree.root;
  struct Case {
    const char* names;
    const char* mark;    // the folder reached; "" for a refusal
    std::string error;   // the refusal's text, or its beginning with "..." at its end
    bool outside = false;
  };
  const std::string out = ", which leads outside the approved root " + root;
  const std::vector<Case> cases = {
      {"in", "mark-in", ""},
      {"abs-root/in", "mark-in", ""},
      {"abs-root", "mark-root", ""},
      {"abs-in/sub", "mark-in-sub", ""},
      {"climb/in", "mark-in", ""},
      {"climb-in/sub", "mark-in-sub", ""},
      {"x", "mark-sub-deeper", ""},
      {"x/..", "mark-sub", ""},
      {"x/../../in", "mark-in", ""},
      {"abs-in/../sub", "mark-sub", ""},
      {"in/..", "mark-root", ""},
      {"out-abs", "", platform::join(root, "out-abs") + " is a link to " + tree.t.at("outside") + out, true},
      {"out-climb", "", platform::join(root, "out-climb") + " is a link to " + platform::fromSlash("../outside") + out,
       true},
      {"up", "", platform::join(root, "up") + " is a link to .." + out, true},
      {"in/sub/../../..", "", tree.t.path() + " lies outside the approved root " + root, true},
      {"loop-a", "", "open " + platform::join(root, "loop-a") + ": a loop of links (more than 40 links on the way); not followed"},
      {"self", "", "open " + platform::join(root, "self") + ": a loop of links (more than 40 links on the way); not followed"},
      {"dangle", "", "open " + platform::join(root, "dangle") + ": a link to " + platform::fromSlash("in/missing") +
                         "; the folder " + platform::join(root, platform::fromSlash("in/missing")) + " is missing"},
  };
  RootHold held(root);
  ASSERT_FALSE(held.hold());
  // As they are, then with the root's name leading into D.
  for (const bool swapped : {false, true}) {
    if (swapped && !tree.swapRootForD()) break;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.names) + (swapped ? ", the root's name leading into D" : ""));
      platform::Dir dir;
      bool outside = false;
      WalkWay way;
      way.outside = &outside;
      const Error e = held.walk(c.names, dir, way);
      EXPECT_EQ(outside, c.outside);
      if (*c.mark) {
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(reached(dir), c.mark);
        continue;
      }
      ASSERT_TRUE(e);
      EXPECT_EQ(e.text(), c.error);
      EXPECT_EQ(e.notExist(), std::string(c.names) == "dangle");
    }
  }
}

// A walk makes the path's own names, through a link's text too, and none that a link's text gives;
// where a folder lies is told as the walk reaches it; and a root not there at its hold is reached
// from the folder above it, its links walked with the root's depth as the bound.
TEST(HeldWalk, MakesOnlyThePathsOwnNamesAndTellsThePlace) {
  LinkedRoot tree;
  if (!tree.links) GTEST_SKIP() << "no symbolic links here";
  const std::string& root = tree.root;
  tree.t.mkdir("root/dist/Releases");
  RootHold held(root);
  ASSERT_FALSE(held.hold());

  std::vector<platform::MadeDir> made;
  WalkWay way;
  way.made = &made;
  platform::Dir dir;
  ASSERT_FALSE(held.walk("abs-in/new/deep", dir, way));
  EXPECT_TRUE(platform::exists(tree.t.at("root/in/new/deep")));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "new");
  EXPECT_EQ(made[1].name, "deep");
  made.clear();
  const Error dangling = held.walk("dangle/x", dir, way);
  EXPECT_TRUE(dangling.notExist()) << dangling.text();
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(platform::exists(tree.t.at("root/in/missing")));
  const Error stepBack = held.walk("nox/../in", dir, way);
  EXPECT_TRUE(stepBack.notExist()) << stepBack.text();
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(platform::exists(tree.t.at("root/nox")));

  const auto placeOf = [&](const std::string& rel) {
    Place place = Place::Inside;
    if (Error e = held.placeOf(platform::join(root, platform::fromSlash(rel)), place)) return e.text();
    return std::string(place == Place::Inside ? "inside" : place == Place::Frozen ? "frozen" : "outside");
  };
  EXPECT_EQ(placeOf("abs-in/not/yet"), "inside");
  EXPECT_EQ(placeOf("climb/in"), "inside");
  EXPECT_EQ(placeOf("abs-root/dist/Releases/x"), "frozen");
  EXPECT_EQ(placeOf("out-abs/x"), "outside");
  EXPECT_EQ(placeOf("out-climb"), "outside");

  // The rollback's output, which is not judged: below the root by the walk, and a step back out of
  // the root by its path as the system reads it.
  const std::string sep(1, platform::separator());
  EXPECT_FALSE(held.openReached(root + sep + "x" + sep + "..", dir));
  EXPECT_EQ(reached(dir), "mark-sub");
  EXPECT_FALSE(held.openReached(root + sep + ".." + sep + "outside", dir));
  EXPECT_EQ(reached(dir), "mark-outside");

  RootHold later(tree.t.at("new/root"));
  ASSERT_FALSE(later.hold());
  tree.t.write("new/root/in/mark-new-in", "");
  if (platform::makeSymlink(platform::fromSlash("../root/in"), tree.t.at("new/root/climb")) ||
      platform::makeSymlink(platform::fromSlash("../../root"), tree.t.at("new/root/away")))
    GTEST_SKIP() << "no symbolic links here";
  ASSERT_FALSE(later.walk("climb", dir));
  EXPECT_EQ(reached(dir), "mark-new-in");
  bool outside = false;
  way = WalkWay();
  way.outside = &outside;
  EXPECT_TRUE(later.walk("away", dir, way));
  EXPECT_TRUE(outside);
}

}  // namespace

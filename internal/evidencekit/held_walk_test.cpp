#include "internal/evidencekit/held_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/approved_root.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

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

// Each of the operator's links below the root is read by its text and walked as the system reads
// it: an absolute text from the top of the tree, a climbing one from the root's real parent, ".."
// after a link one step up from where it leads. Once the root's name leads into D (inside the
// root), a text through that name leaves the root and would come back into D, below the root but
// not at the root itself: refused, naming the root's name, now a link. A way out of the root, a
// chain of links longer than the bound and a link into nothing are refused, naming the link.
TEST(HeldWalk, ALinkIsWalkedByItsTextAsTheSystemReadsIt) {
  LinkedRoot tree;
  if (!tree.links) GTEST_SKIP() << "no symbolic links here";
  const std::string& root = tree.root;
  struct Case {
    const char* names;
    const char* mark;         // the folder reached; "" for a refusal
    const char* swappedMark;  // the same once the root's name leads into D ("" for a refusal)
    std::string error;        // the refusal's text
    bool outside = false;
  };
  const std::string out = ", which leads outside the approved root " + root;
  const std::string tooMany = ": too many links on the way (more than 40); not followed";
  const std::vector<Case> cases = {
      {"in", "mark-in", "mark-in", ""},
      {"abs-root/in", "mark-in", "", ""},
      {"abs-root", "mark-root", "", ""},
      {"abs-in/sub", "mark-in-sub", "", ""},
      {"climb/in", "mark-in", "", ""},
      {"climb-in/sub", "mark-in-sub", "", ""},
      {"x", "mark-sub-deeper", "mark-sub-deeper", ""},
      {"x/..", "mark-sub", "mark-sub", ""},
      {"x/../../in", "mark-in", "mark-in", ""},
      {"abs-in/../sub", "mark-sub", "", ""},
      {"in/..", "mark-root", "mark-root", ""},
      {"out-abs", "", "", platform::join(root, "out-abs") + " is a link to " + tree.t.at("outside") + out, true},
      {"out-climb", "", "", platform::join(root, "out-climb") + " is a link to " + platform::fromSlash("../outside") + out,
       true},
      {"up", "", "", platform::join(root, "up") + " is a link to .." + out, true},
      {"in/sub/../../..", "", "", root + platform::separator() + ".. lies outside the approved root " + root, true},
      {"loop-a", "", "", "open " + platform::join(root, "loop-a") + tooMany},
      {"self", "", "", "open " + platform::join(root, "self") + tooMany},
      {"dangle", "", "", "open " + platform::join(root, "dangle") + ": a link to " + platform::fromSlash("in/missing") +
                         "; the folder " + platform::join(root, platform::fromSlash("in/missing")) + " is missing"},
  };
  RootHold held(root);
  ASSERT_FALSE(held.hold());
  // As they are, then with the root's name leading into D.
  for (const bool swapped : {false, true}) {
    if (swapped && !tree.swapRootForD()) break;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.names) + (swapped ? ", the root's name leading into D" : ""));
      // (Once swapped, the link "self" names D's own "self", which is not there.)
      if (swapped && std::string(c.names) == "self") continue;
      platform::Dir dir;
      bool outside = false;
      WalkWay way;
      way.outside = &outside;
      const Error e = held.walk(c.names, dir, way);
      if (*c.mark && swapped && !*c.swappedMark) {
        // (The root's name, now a link, met outside the root: its text ends in D. A climbing text
        // names it from the root's real parent, as the walk reached it.)
        const std::string d = tree.t.at("root.moved/D");
        const std::string sep(1, platform::separator());
        const std::string link = textutil::hasPrefix(c.names, "climb") ? root + sep + ".." + sep + "root" : root;
        ASSERT_TRUE(e);
        EXPECT_TRUE(outside);
        EXPECT_EQ(e.text(), link + " is a link to " + d + ", which leads to " + d + " below the approved root " + root +
                                ", not to the root itself");
        continue;
      }
      EXPECT_EQ(outside, c.outside);
      if (*c.mark) {
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(reached(dir), swapped ? c.swappedMark : c.mark);
        continue;
      }
      ASSERT_TRUE(e);
      EXPECT_EQ(e.text(), c.error);
      EXPECT_EQ(e.notExist(), std::string(c.names) == "dangle");
    }
  }
}

// The root named through a link (W/L, L a link to P/R) or by its real path (P/R), with links in it
// that climb back by each name and absolute texts with each spelling: the system reads ".." at the
// root as the real parent P, so a text that climbs back by the link's name (../L/in) reaches P/L/in,
// another target beside the root, and is refused as outside; every form the system reads inside
// the root (../R/in, ../../P/R/in, /…/P/R/in, /…/W/L/in) reaches the root's own folder, whichever
// way the root was named. A chain of 41 links without a loop is too many; 40 pass.
TEST(HeldWalk, TheRootIsKnownByItsIdentityNeverByItsName) {
  testsupport::TempDir t;
  t.write("P/R/in/mark-root-in", "");
  t.write("P/L/in/mark-other-target", "");
  t.mkdir("W");
  const std::string real = t.at("P/R"), named = t.at("W/L");
  if (platform::makeSymlink(platform::fromSlash("../P/R"), named)) GTEST_SKIP() << "no symbolic links here";
  const std::string sep(1, platform::separator());
  const std::vector<std::pair<std::string, std::string>> made = {
      {"by-link-name", platform::fromSlash("../L/in")},
      {"by-real-name", platform::fromSlash("../R/in")},
      {"by-two-steps", platform::fromSlash("../../P/R/in")},
      {"by-two-steps-link", platform::fromSlash("../../W/L/in")},
      {"abs-real", t.at("P/R/in")},
      {"abs-link", t.at("W/L/in")},
      {"abs-link-climb", t.at("W/L") + sep + ".." + sep + "L" + sep + "in"},
      {"abs-beside", t.at("P/L/in")},
  };
  for (const auto& [name, text] : made) ASSERT_FALSE(platform::makeSymlink(text, t.at("P/R/" + name)));
  // 40 links, each to the next, the last to "in"; and one more in front.
  for (int i = 1; i <= 41; i++)
    ASSERT_FALSE(platform::makeSymlink(i == 41 ? std::string("in") : "chain" + std::to_string(i + 1),
                                       t.at("P/R/chain" + std::to_string(i))));
  struct Case {
    const char* names;
    const char* mark;  // "" for a refusal as outside, naming the link
  };
  const std::vector<Case> cases = {
      {"by-link-name", ""},
      {"by-real-name", "mark-root-in"},
      {"by-two-steps", "mark-root-in"},
      {"by-two-steps-link", "mark-root-in"},
      {"abs-real", "mark-root-in"},
      {"abs-link", "mark-root-in"},
      {"abs-link-climb", ""},
      {"abs-beside", ""},
      {"chain2", "mark-root-in"},
  };
  for (const std::string& rootPath : {named, real}) {
    RootHold held(rootPath);
    ASSERT_FALSE(held.hold());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.names) + ", the root named " + rootPath);
      platform::Dir dir;
      bool outside = false;
      WalkWay way;
      way.outside = &outside;
      const Error e = held.walk(c.names, dir, way);
      if (*c.mark) {
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(reached(dir), c.mark);
        EXPECT_FALSE(outside);
        continue;
      }
      ASSERT_TRUE(e);
      EXPECT_TRUE(outside);
      EXPECT_EQ(e.text().rfind(platform::join(rootPath, c.names) + " is a link to ", 0), 0u) << e.text();
      EXPECT_NE(e.text().find("leads outside the approved root " + rootPath), std::string::npos) << e.text();
    }
    platform::Dir dir;
    const Error e = held.walk("chain1", dir);
    EXPECT_EQ(e.text(), "open " + platform::join(rootPath, "chain" + std::to_string(41)) +
                            ": too many links on the way (more than 40); not followed");
    // Nothing is made where a link leads out of the root.
    std::vector<platform::MadeDir> made;
    WalkWay making;
    making.made = &made;
    EXPECT_TRUE(held.walk("by-link-name/new", dir, making));
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(platform::exists(t.at("P/L/in/new")));
    EXPECT_FALSE(platform::exists(t.at("P/R/in/new")));
  }
}

// An operator's own path that names the root by another spelling than the hold's (its real path
// where the root is held through its link W/L, or the link where it is held by its real path) is
// reached from the top as the system reads it, and inside where it comes to the root held; a
// folder beside the root, by either spelling, stays outside and nothing is made there; so does a
// folder in the root reached through a link outside it (W/N -> ../P/R/in), which comes back in
// below the root, not at the root itself. Missing names are made only inside, and the place is
// told the same way.
TEST(HeldWalk, AnOperatorsPathReachesTheRootByAnySpelling) {
  testsupport::TempDir t;
  t.write("P/R/in/mark-root-in", "");
  t.write("P/L/in/mark-other-target", "");
  t.mkdir("W");
  if (platform::makeSymlink(platform::fromSlash("../P/R"), t.at("W/L")) ||
      platform::makeSymlink(platform::fromSlash("../P/L"), t.at("W/M")) ||
      platform::makeSymlink(platform::fromSlash("../P/R/in"), t.at("W/N")))
    GTEST_SKIP() << "no symbolic links here";
  const std::string sep(1, platform::separator());
  struct Case {
    std::string path;
    const char* mark;  // "" for one outside the root
  };
  const std::vector<Case> cases = {
      {t.at("P/R/in"), "mark-root-in"},
      {t.at("W/L/in"), "mark-root-in"},
      {t.at("P/R"), "mark-root"},
      {t.at("W/L"), "mark-root"},
      {t.at("P/L/in"), ""},
      {t.at("W/M/in"), ""},
      {t.at("W/N"), ""},
      {t.at("W/L") + sep + ".." + sep + "L" + sep + "in", ""},  // (".." after the link: P)
  };
  t.write("P/R/mark-root", "");
  for (const char* rootName : {"W/L", "P/R"}) {
    RootHold held(t.at(rootName));
    ASSERT_FALSE(held.hold());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path + ", the root named " + rootName);
      platform::Dir dir;
      bool outside = false;
      WalkWay way;
      way.outside = &outside;
      const Error e = held.reach(c.path, dir, way);
      Place place = Place::Inside;
      EXPECT_FALSE(held.placeOf(c.path + sep + "new", place));
      // (One with a step back after the root's own name is left by the judgement before the walk
      // to the walk.)
      if (!evidencekit::hasStepBack(c.path)) {
        EXPECT_EQ(evidencekit::placeJudged(held, c.path + sep + "new"), place);
      }
      if (*c.mark) {
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(reached(dir), c.mark);
        EXPECT_EQ(place, Place::Inside);
        EXPECT_EQ(evidencekit::placeJudged(held, c.path + sep + "dist" + sep + "releases"),
                  reached(dir) == "mark-root" ? Place::Frozen : Place::Inside);
        std::vector<platform::MadeDir> made;
        WalkWay making;
        making.made = &made;
        ASSERT_FALSE(held.reach(c.path + sep + "new" + sep + "deeper", dir, making));
        EXPECT_EQ(made.size(), 2u);
        const std::string madeAt = std::string(c.mark) == "mark-root" ? "P/R/new" : "P/R/in/new";
        EXPECT_TRUE(platform::exists(t.at(madeAt + "/deeper")));
        made.clear();
        EXPECT_FALSE(platform::removeAll(t.at(madeAt)));
        continue;
      }
      ASSERT_TRUE(e);
      EXPECT_TRUE(outside) << e.text();
      EXPECT_EQ(place, Place::Outside);
      std::vector<platform::MadeDir> made;
      WalkWay making;
      making.made = &made;
      EXPECT_TRUE(held.reach(c.path + sep + "new", dir, making));
      EXPECT_TRUE(made.empty());
      EXPECT_FALSE(platform::exists(t.at("P/L/in/new")));
      EXPECT_FALSE(platform::exists(t.at("P/R/in/new")));
    }
  }
}

// Something that is no folder where a link's text leads (a file, a FIFO) in the way of a walk that
// makes, at the link's last name or below it: refused naming the link and what is there, and
// nothing made.
TEST(HeldWalk, NoFolderWhereALinksTextLeadsIsNamedByTheLink) {
  testsupport::TempDir t;
  t.write("root/in/notes.txt", "");
  const bool fifo = testsupport::haveHostShell() && testsupport::makeFifo(t.at("root/in/pipe"));
  const std::string root = t.at("root");
  const std::string text = platform::fromSlash("in/notes.txt");
  if (platform::makeSymlink(text, t.at("root/to-file"))) GTEST_SKIP() << "no symbolic links here";
  if (fifo) {
    ASSERT_FALSE(platform::makeSymlink(platform::fromSlash("in/pipe"), t.at("root/to-pipe")));
  }
  RootHold held(root);
  ASSERT_FALSE(held.hold());
  for (const std::string names : {"to-file", "to-file/new", "to-pipe", "to-pipe/new"}) {
    if (!fifo && names.rfind("to-pipe", 0) == 0) continue;
    SCOPED_TRACE(names);
    const bool pipe = names.rfind("to-pipe", 0) == 0;
    std::vector<platform::MadeDir> made;
    WalkWay way;
    way.made = &made;
    platform::Dir dir;
    const Error e = held.walk(names, dir, way);
    ASSERT_TRUE(e);
    const std::string linkText = pipe ? platform::fromSlash("in/pipe") : text;
    EXPECT_EQ(e.text(), "open " + platform::join(root, pipe ? "to-pipe" : "to-file") + ": a link to " + linkText + "; " +
                            platform::join(root, linkText) + " is not a directory");
    EXPECT_TRUE(made.empty());
  }
  EXPECT_EQ(testsupport::names(t.at("root/in")), fifo ? (std::vector<std::string>{"notes.txt", "pipe"})
                                                      : std::vector<std::string>{"notes.txt"});
}

// A step back in a path below the root is read as the build's system reads it: on Windows by its
// text before anything is opened (as Win32 does: "a\..\b" is "b", whatever a is, a folder, a file
// or nothing), elsewhere by the walk, one step up from the folder reached, so that one after a
// name that is no folder is refused there. On Windows such a path is reached from the root held by
// the names its text leaves, with the root named as given or through a link above it: never from
// the top of the tree, through the folders above the root.
TEST(HeldWalk, AStepBackIsReadAsEachSystemReadsIt) {
  testsupport::TempDir t;
  t.mkdir("real/root/a");
  t.write("real/root/f", "a file\n");
  t.write("real/root/b/mark-b", "");
  const std::string sep(1, platform::separator());
  std::vector<std::pair<const char*, std::string>> roots = {{"the root as given", t.at("real/root")}};
  if (!platform::makeSymlink(t.at("real"), t.at("via")))
    roots.push_back({"the root through a link above it", t.at("via/root")});
  struct Case {
    const char* before;  // the name before the step back
    const char* what;
  };
  const std::vector<Case> cases = {{"a", "a folder"}, {"f", "a file"}, {"nox", "nothing"}};
  for (const auto& [how, root] : roots) {
    RootHold held(root);
    ASSERT_FALSE(held.hold());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + ", a step back after " + c.what);
      const std::string path = root + sep + c.before + sep + ".." + sep + "b";
      std::string names;
      ASSERT_TRUE(held.namesBelow(path, names));
      EXPECT_EQ(names, kWindows ? "b" : std::string(c.before) + "/../b");
      platform::Dir dir;
      bool outside = true;
      const Error e = held.openBelow(path, dir, &outside);
      EXPECT_FALSE(outside) << e.text();
      if (kWindows || std::string(c.before) == "a") {
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(reached(dir), "mark-b");
      } else {
        EXPECT_TRUE(e);
      }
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
  // the root by its path as the system reads it; but never back into the root below it by a way
  // outside the root (a link outside to a folder in the root), refused as the walk refuses it.
  const std::string sep(1, platform::separator());
  EXPECT_FALSE(held.openReached(root + sep + "x" + sep + "..", dir));
  EXPECT_EQ(reached(dir), "mark-sub");
  EXPECT_FALSE(held.openReached(root + sep + ".." + sep + "outside", dir));
  EXPECT_EQ(reached(dir), "mark-outside");
  ASSERT_FALSE(platform::makeSymlink(tree.t.at("root/in"), tree.t.at("outside/into")));
  const Error backIn = held.openReached(tree.t.at("outside/into"), dir);
  ASSERT_TRUE(backIn);
  EXPECT_TRUE(textutil::hasPrefix(backIn.text(), tree.t.at("outside/into") + " is a link to " + tree.t.at("root/in")))
      << backIn.text();
  EXPECT_TRUE(textutil::hasSuffix(backIn.text(), " below the approved root " + root + ", not to the root itself"))
      << backIn.text();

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

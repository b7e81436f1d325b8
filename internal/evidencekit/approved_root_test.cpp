#include <gtest/gtest.h>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace {

using evidencekit::isFrozenPath;
using evidencekit::isSubpath;

const bool kWindows = platform::separator() == '\\';

// An absolute path written with "/" ("/r/a"), on Windows on the volume C:.
std::string abs(const char* slashPath) { return (kWindows ? "C:" : "") + platform::fromSlash(slashPath); }

TEST(ApprovedRoot, IsSubpath) {
  struct Case {
    std::string target;
    bool want;
  };
  const std::string root = abs("/r");
  const std::vector<Case> cases = {
      {root, true},
      {abs("/r/a/b"), true},
      {abs("/r/a/../../x"), false},
      {abs("/r/.."), false},
      {abs("/r/..x/y"), true},  // a first element that merely begins with two dots is inside
      {abs("/rr"), false},
      {platform::fromSlash("r/a"), false},  // one path absolute, the other relative: no relative path
      {kWindows ? "D:\\x" : "x", false},
      {kWindows ? "c:\\R\\A" : "/R/A", kWindows},  // letter case is ignored on Windows only
  };
  for (const auto& c : cases) EXPECT_EQ(isSubpath(root, c.target), c.want) << c.target;
}

TEST(ApprovedRoot, IsFrozenPath) {
  struct Case {
    const char* rel;  // below the root, written with "/"
    bool want;
  };
  const std::vector<Case> cases = {
      {"DIST/Releases/next", true}, {"dist/releases", true},          {"dist/releases-old", false},
      {"dist/release/a", true},     {"dist/release", true},           {"dist", false},
      {"docs/tavrin-platform/releases", true},                         {"docs/tavrin-platform/releases/v1/x", true},
      {"docs/tavrin-platform/release-notes", false},
      {"deploy-logs/kez-first-beta-full-release-old", true},           {"deploy-logs/kez-v1.0.0-rc1-ember-vale2/x", true},
      {"deploy-logs/kez-v1.0.0-rc1", false},                           {"deploy-logs/other", false},
      {"", false},
  };
  const std::string root = abs("/r");
  for (const auto& c : cases) {
    const std::string target = *c.rel ? platform::join(root, platform::fromSlash(c.rel)) : root;
    EXPECT_EQ(isFrozenPath(root, target), c.want) << c.rel;
  }
  // No relative path at all counts as frozen.
  EXPECT_TRUE(isFrozenPath(root, kWindows ? "D:\\x" : "x"));
}

TEST(ApprovedRoot, PlacesTheEvidenceDirectory) {
  timeutil::Time t;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-12-13T20:13:22+01:00", t));
  const std::string root = abs("/r");
  struct Case {
    std::string output;
    std::string wantDir;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"", platform::join({root, "deploy-logs", "kez-x-20261213T191322Z"})},
      {"  ", platform::join({root, "deploy-logs", "kez-x-20261213T191322Z"})},
      {"json", platform::join(root, "json")},  // what --output=json leaves behind
      // A step back is kept for the hold's walk, which reads it as the system does (after a link,
      // one step up from where it leads); on Windows, as Win32 does, by its text.
      {platform::fromSlash("ev/../ev2"), kWindows ? platform::join(root, "ev2") : abs("/r/ev/../ev2")},
      {abs("/r/evidence"), abs("/r/evidence")},
      {".", root},
      {abs("/elsewhere"), ""},
      {platform::fromSlash("../out"), kWindows ? "" : abs("/r/../out")},  // (the hold refuses it as outside)
      {platform::fromSlash("../../out"), kWindows ? "" : abs("/r/../../out")},
      {abs("/elsewhere/../out"), ""},
      {platform::fromSlash("dist/releases/x"), ""},
  };
  for (const auto& c : cases) {
    evidencekit::EvidencePlacement p;
    const platform::Error e = evidencekit::placeEvidenceDir(root, c.output, t, "kez-x-", p);
    if (c.wantDir.empty()) {
      EXPECT_EQ(e.text(), "output_dir_outside_approved_non_frozen_root") << c.output;
      continue;
    }
    ASSERT_FALSE(e) << c.output << ": " << e.text();
    EXPECT_EQ(p.approvedRoot, root);
    EXPECT_EQ(p.dir, c.wantDir) << c.output;
  }
}

TEST(ApprovedRoot, LinksLeadingOutAreNotInside) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const std::string outside = t.mkdir("outside");
  t.mkdir("root/real");
  EXPECT_TRUE(evidencekit::isSubpathOnDisk(root, t.at("root/real/not/yet/made")));
  EXPECT_TRUE(evidencekit::isSubpathOnDisk(root, root));
  // A base that does not exist yet resolves through its deepest existing ancestor too.
  EXPECT_TRUE(evidencekit::isSubpathOnDisk(t.at("root/new"), t.at("root/new/a/b")));
  EXPECT_FALSE(evidencekit::isSubpathOnDisk(t.at("root/new"), t.at("root/other")));
  if (platform::makeSymlink(outside, t.at("root/out"))) GTEST_SKIP() << "no symbolic links here";
  EXPECT_TRUE(isSubpath(root, t.at("root/out/state.json")));  // lexically inside ...
  EXPECT_FALSE(evidencekit::isSubpathOnDisk(root, t.at("root/out/state.json")));  // ... but not on disk
  EXPECT_FALSE(evidencekit::isSubpathOnDisk(root, t.at("root/out")));
  if (platform::makeSymlink(t.at("root/real"), t.at("root/in"))) return;
  EXPECT_TRUE(evidencekit::isSubpathOnDisk(root, t.at("root/in/x")));
  // A base reached through a link resolves like its target.
  EXPECT_TRUE(evidencekit::isSubpathOnDisk(t.at("root/in"), t.at("root/real/x")));
  if (platform::separator() != '/') return;
  // A step back after a link is one step up from where the link leads, as the system reads it
  // (Windows cleans a path before it looks up a name).
  std::string real;
  ASSERT_FALSE(platform::realPath(t.path(), real));
  std::string resolved;
  ASSERT_FALSE(evidencekit::resolveOnDisk(t.at("root/out") + "/../x/y", resolved));
  EXPECT_EQ(resolved, platform::join({real, "x", "y"}));
  EXPECT_FALSE(evidencekit::isSubpathOnDisk(root, t.at("root/out") + "/../x"));  // t/x, not root/x
  EXPECT_TRUE(evidencekit::isSubpathOnDisk(root, t.at("root/in") + "/../x"));    // root/x
}

// A root held before the run reaches anything through its path judges every place: a root there,
// and one not there yet (held as the folder above it, and reached from that one once made).
// Folders and paths not there yet alike are inside, frozen or outside by the names the folders
// keep; once the root is swapped for a link to the folder above it, what the path reaches lies
// outside, and what lies in the real root is judged where it is.
TEST(ApprovedRoot, TheRootHeldFirstJudgesEveryPlace) {
  using evidencekit::Place;
  testsupport::TempDir t;
  t.mkdir("root/a");
  t.mkdir("root/dist/Releases");
  t.mkdir("outside");
  auto placeOf = [](evidencekit::RootHold& root, const std::string& folder) {
    const platform::Dir* held = nullptr;
    EXPECT_FALSE(root.dir(held));
    platform::Dir d;
    Place place = Place::Outside;
    if (!held || d.open(folder) || evidencekit::placeOfHeld(*held, d, place)) return std::string("error");
    return std::string(place == Place::Inside ? "inside" : place == Place::Frozen ? "frozen" : "outside");
  };
  auto placeOfPath = [](evidencekit::RootHold& root, const std::string& path) {
    const platform::Dir* held = nullptr;
    EXPECT_FALSE(root.dir(held));
    Place place = Place::Outside;
    if (!held || evidencekit::placeOfPath(*held, path, place)) return std::string("error");
    return std::string(place == Place::Inside ? "inside" : place == Place::Frozen ? "frozen" : "outside");
  };
  evidencekit::RootHold root(t.at("root"));
  ASSERT_FALSE(root.hold());
  EXPECT_EQ(placeOf(root, t.at("root")), "inside");
  EXPECT_EQ(placeOf(root, t.at("root/a")), "inside");
  EXPECT_EQ(placeOf(root, t.at("root/dist/Releases")), "frozen");
  EXPECT_EQ(placeOf(root, t.at("outside")), "outside");
  EXPECT_EQ(placeOfPath(root, t.at("root/a/not/yet")), "inside");
  EXPECT_EQ(placeOfPath(root, t.at("root/dist/releases/not/yet")), "frozen");
  EXPECT_EQ(placeOfPath(root, t.at("outside/not/yet")), "outside");

  // Not there at the hold; made by its path afterwards.
  evidencekit::RootHold later(t.at("new/root"));
  ASSERT_FALSE(later.hold());
  ASSERT_FALSE(platform::mkdirAll(t.at("new/root/ev")));
  EXPECT_EQ(placeOf(later, t.at("new/root/ev")), "inside");
  EXPECT_EQ(placeOf(later, t.at("new")), "outside");

  // (wine answers a handle's final path with the path it was opened by, whatever moved since.)
  if (kWindows) return;
  ASSERT_FALSE(platform::renameNoReplace(t.at("root"), t.at("root.moved")));
  if (platform::makeSymlink(t.path(), t.at("root"))) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(placeOf(root, t.at("root/outside")), "outside");
  EXPECT_EQ(placeOfPath(root, t.at("root/a/not/yet")), "outside");
  EXPECT_EQ(placeOf(root, t.at("root.moved/a")), "inside");
  EXPECT_EQ(placeOf(root, t.at("root.moved/dist/Releases")), "frozen");
}

// The look down a path stops at the first component that is not a real directory and never
// goes through a link, to a directory or not.
TEST(ApprovedRoot, LstatDownStopsAtTheFirstNonDirectory) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  t.write("root/a/b/file", "x");
  t.mkdir("elsewhere/b");
  const bool links = !platform::makeSymlink(t.at("elsewhere"), t.at("root/link"));
  struct Case {
    const char* rel;
    const char* stop;  // where the look ends, relative to root; "" for an error
    platform::FileType type;
    bool last;
  };
  std::vector<Case> cases = {
      {"a/b/file", "a/b/file", platform::FileType::Regular, true},
      {"a/b", "a/b", platform::FileType::Directory, true},
      {".", ".", platform::FileType::Directory, true},
      {"a/b/file/deeper", "a/b/file", platform::FileType::Regular, false},
      {"a/missing/x", "", platform::FileType::Missing, false},
  };
  if (links) {
    cases.push_back({"link/b/new", "link", platform::FileType::Symlink, false});
    cases.push_back({"link", "link", platform::FileType::Symlink, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    std::string path;
    platform::FileInfo info;
    bool last = false;
    const evidencekit::Error e = evidencekit::lstatDown(root, platform::fromSlash(c.rel), path, info, last);
    if (std::string(c.stop).empty()) {
      EXPECT_TRUE(e.notExist()) << e.text();
      EXPECT_EQ(path, t.at("root/a/missing"));
      continue;
    }
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(path, std::string(c.stop) == "." ? root : t.at(std::string("root/") + c.stop));
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(last, c.last);
  }
}

TEST(FixedListSums, ForeignManifests) {
  testsupport::TempDir t;
  const std::vector<std::string> names = {"A.json", "B.md"};
  const std::string a = platform::sha256Hex("a");
  struct Case {
    const char* name;
    std::string sums;  // "<none>": no SHA256SUMS.txt at all
    bool foreign;
  };
  const std::vector<Case> cases = {
      {"no manifest", "<none>", false},
      {"our own, empty", "\n", false},
      {"our own", a + "  A.json\n" + a + "  B.md\n", false},
      {"a name outside the list", a + "  A.json\n" + a + "  notes.txt\n", true},
      {"a dot-slash name", a + "  ./A.json\n", true},
      {"one space", a + " A.json\n", true},
      {"a short digest", "abc  A.json\n", true},
      {"a carriage return", a + "  A.json\r\n", true},
      {"oversized", testsupport::repeat(a + "  A.json\n", 2000), true},
  };
  for (const auto& c : cases) {
    const std::string dir = t.mkdir(c.name);
    if (c.sums != "<none>") t.write(std::string(c.name) + "/SHA256SUMS.txt", c.sums);
    EXPECT_EQ(evidencekit::holdsForeignFixedListSums(dir, names), c.foreign) << c.name;
  }
  EXPECT_FALSE(evidencekit::holdsForeignFixedListSums(t.at("absent"), names));
  t.mkdir("dir/SHA256SUMS.txt");
  EXPECT_TRUE(evidencekit::holdsForeignFixedListSums(t.at("dir"), names));
  t.write("victim.txt", a + "  A.json\n");
  t.mkdir("linked");
  if (platform::makeSymlink(t.at("victim.txt"), t.at("linked/SHA256SUMS.txt"))) return;
  EXPECT_TRUE(evidencekit::holdsForeignFixedListSums(t.at("linked"), names));  // a link is nobody's manifest
}

TEST(FixedListSums, SealsTheListedNamesThatExist) {
  testsupport::TempDir t;
  const std::vector<std::string> names = {"C.md", "A.json", "B.json", "D.json", "E.json", "F.json", "G.json", "H.md"};
  t.write("d/A.json", "a");
  t.write("d/C.md", "c");
  t.write("d/H.md", "h");
  t.write("d/unlisted.txt", "u");
  t.write("d/sub/x", "x");
  std::vector<evidencekit::EvidenceFile> entries;
  std::string digest;
  ASSERT_FALSE(evidencekit::writeFixedListSums(testsupport::heldDir(t.at("d")), names, entries, digest));
  const std::string sums = testsupport::readAll(t.at("d/SHA256SUMS.txt"));
  EXPECT_EQ(sums, platform::sha256Hex("a") + "  A.json\n" + platform::sha256Hex("c") + "  C.md\n" +
                      platform::sha256Hex("h") + "  H.md\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "A.json");
  EXPECT_EQ(entries[3].path, "SHA256SUMS.txt");
  EXPECT_EQ(entries[3].sha256, platform::sha256Hex(sums));
  EXPECT_EQ(digest, platform::sha256Hex(sums));

  ASSERT_FALSE(evidencekit::writeFixedListSums(testsupport::heldDir(t.mkdir("empty")), names, entries, digest));
  EXPECT_EQ(testsupport::readAll(t.at("empty/SHA256SUMS.txt")), "\n");
  EXPECT_EQ(entries.size(), 1u);

  // A listed name that is a directory is a read error, and no manifest is written.
  t.write("bad/A.json", "a");
  t.mkdir("bad/B.json");
  EXPECT_TRUE(evidencekit::writeFixedListSums(testsupport::heldDir(t.at("bad")), names, entries, digest));
  EXPECT_EQ(testsupport::names(t.at("bad")), (std::vector<std::string>{"A.json", "B.json"}));
}

}  // namespace

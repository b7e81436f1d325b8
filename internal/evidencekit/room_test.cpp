#include "internal/evidencekit/room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

std::vector<std::string> names(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(testsupport::heldDir(dir).list(entries));
  std::vector<std::string> out;
  for (const platform::DirEntry& e : entries) out.push_back(e.name);
  return out;
}

// A folder with the room its writes after the act take, and no more: the reserve fits exactly,
// and once it is given back, the files written ahead are written again, larger, and the manifest
// after them. With a byte or a name less, the reserve is refused before anything else is done, as
// a full file system refuses it, and leaves nothing of itself.
TEST(RoomReserve, SetsAsideWhatTheWritesAfterTheActTake) {
  struct Case {
    const char* what;
    std::uint64_t lessBytes, lessNames;
    bool ahead;  // the files written ahead, an earlier run's small ones at their names
  };
  for (const Case& c : {Case{"room enough", 0, 0, false}, Case{"a byte less", 1, 0, false},
                        Case{"a name less", 0, 1, false}, Case{"written ahead", 0, 0, true}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    OutputDir out;
    ASSERT_FALSE(out.hold(t.at("ev")));
    const std::size_t report = c.ahead ? 30000 : 3000;  // written again at twice its size
    if (c.ahead) {
      ASSERT_FALSE(out.write("report.md", "old"));
      ASSERT_FALSE(out.write("record.json", "{}"));
      ASSERT_FALSE(out.writeAhead("report.md", std::string(report, 'r')));
      ASSERT_FALSE(out.writeAhead("record.json", std::string(100, 'j')));
    } else {
      ASSERT_FALSE(out.write("report.md", std::string(3000, 'r')));
      ASSERT_FALSE(out.write("record.json", std::string(100, 'j')));
    }
    const Room room = finishingRoom(out, {"report.md", "record.json"}, 2);
    const std::vector<std::string> before = names(t.at("ev"));
    // (With room enough, a name and a block more for the folder's journal, written first.)
    const bool less = c.lessBytes + c.lessNames > 0;
    platform::setRoomBudgetForTests(std::to_string(room.bytes - c.lessBytes + (less ? 0 : 4096)) + "," +
                                    std::to_string(room.names - c.lessNames + (less ? 0 : 1)) + "," + t.at("ev"));
    RoomReserve reserve;
    const Error e = reserve.take(out, room);
    if (c.lessBytes + c.lessNames > 0) {
      platform::setRoomBudgetForTests("");
      EXPECT_NE(e.text().find("no space left on device"), std::string::npos) << e.text();
      EXPECT_EQ(names(t.at("ev")), before);
      continue;
    }
    ASSERT_FALSE(e) << e.text();
    EXPECT_GT(names(t.at("ev")).size(), before.size());
    reserve.giveBack();
    EXPECT_EQ(names(t.at("ev")), before);
    const Error after = [&]() -> Error {
      if (Error w = out.placeAhead()) return w;
      if (Error w = out.write("report.md", std::string(2 * report, 'R'))) return w;
      if (Error w = out.write("record.json", std::string(200, 'J'))) return w;
      return out.seal([&] { return writeStrictTopLevelSums(out.dir()); });
    }();
    platform::setRoomBudgetForTests("");
    EXPECT_FALSE(after) << after.text();
  }
}

// The reserve removes only the names it made: the folder a hold made still goes when the hold
// ends with nothing written, the reserve given back; one not given back goes with the reserve's
// end; and an entry in the reserve's form that the run did not make (a user's file, read-only
// or not, or one a killed run left) stays through the take and the give-back, as it was.
TEST(RoomReserve, RemovesOnlyTheNamesItMade) {
  TempDir t;
  {
    OutputDir out;
    ASSERT_FALSE(out.hold(t.at("made")));
    RoomReserve reserve;
    ASSERT_FALSE(reserve.take(out, Room{10000, 3}));
    EXPECT_EQ(names(t.at("made")).size(), 5u);  // the lock file, the journal and the reserve's three
  }
  EXPECT_FALSE(platform::exists(t.at("made")));

  const std::string readOnly = t.write("ev/.room-reserve.tmp-1-2-3", "the operator's\n");
  ASSERT_FALSE(platform::chmod(readOnly, 0444));
  const std::string writable = t.write("ev/.room-reserve.tmp-4-5-6", std::string(100, '\0'));
  t.write("ev/.other.tmp-1-2-3", "");
  const std::vector<std::string> before = names(t.at("ev"));
  {
    OutputDir out;
    ASSERT_FALSE(out.hold(t.at("ev")));
    RoomReserve reserve;
    ASSERT_FALSE(reserve.take(out, Room{1, 1}));
    ASSERT_FALSE(reserve.take(out, Room{5000, 2}));  // taken again: the first room given back
    reserve.giveBack();
  }
  EXPECT_EQ(names(t.at("ev")), before);
  EXPECT_EQ(testsupport::readAll(readOnly), "the operator's\n");
  EXPECT_EQ(testsupport::readAll(writable), std::string(100, '\0'));
}


// A failure for room in a folder a run writes, wherever it comes (its lock, a write, a write
// ahead, the reserve), names the room reserves of earlier runs found at its top, named by no
// journal: their number, size and names, and what to do. The run's own reserve, which its journal
// names, is not among them, nor is any other temporary name; without any, the error is the file
// system's alone.
TEST(RoomReserve, ARefusalForRoomNamesTheReservesOfEarlierRuns) {
  struct Case {
    const char* what;
    std::function<Error(OutputDir&, const std::string& ev)> fail;
  };
  auto held = [](OutputDir& out, const std::string& ev, const std::string& budget) {
    if (Error e = out.hold(ev)) return e;
    platform::setRoomBudgetForTests(budget + "," + ev);
    return Error{};
  };
  const Case cases[] = {
      {"at the lock",
       [](OutputDir& out, const std::string& ev) {
         platform::setRoomBudgetForTests("1000000,0," + ev);
         return out.hold(ev);
       }},
      {"at a write",
       [&](OutputDir& out, const std::string& ev) {
         if (Error e = held(out, ev, "100,100")) return e;
         return out.write("report.md", std::string(1000, 'r'));
       }},
      {"at a write ahead",
       [&](OutputDir& out, const std::string& ev) {
         if (Error e = held(out, ev, "100,100")) return e;
         return out.writeAhead("report.md", std::string(1000, 'r'));
       }},
      {"at the reserve",
       [&](OutputDir& out, const std::string& ev) {
         if (Error e = held(out, ev, "100000,100")) return e;
         RoomReserve reserve;
         return reserve.take(out, Room{200000, 2});
       }},
      {"at a write, the run's own reserve held",
       [](OutputDir& out, const std::string& ev) {
         if (Error e = out.hold(ev)) return e;
         RoomReserve reserve;
         if (Error e = reserve.take(out, Room{10, 2})) return e;
         platform::setRoomBudgetForTests("100,100," + ev);
         Error e = out.write("report.md", std::string(1000, 'r'));
         platform::setRoomBudgetForTests("");
         reserve.giveBack();
         return e;
       }},
  };
  for (const Case& c : cases) {
    for (const bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", earlier reserves there" : ", none there"));
      TempDir t;
      const std::string ev = t.mkdir("ev");
      if (earlier) {
        t.write("ev/.room-reserve.tmp-1-2-3", std::string(100, '\0'));
        t.write("ev/.room-reserve.tmp-4-5-6", "");
      }
      t.write("ev/.report.md.tmp-7-7-7", "a killed write's");
      Error e;
      {
        OutputDir out;
        e = c.fail(out, ev);
        platform::setRoomBudgetForTests("");
      }
      ASSERT_TRUE(e);
      EXPECT_TRUE(e.noRoom()) << e.text();
      EXPECT_NE(e.text().find(": no space left on device"), std::string::npos) << e.text();
      const std::string named = "; room reserves of earlier runs in " + ev +
                                ": 2 files, 100 bytes (.room-reserve.tmp-1-2-3, .room-reserve.tmp-4-5-6); remove "
                                "them once no run holds the folder";
      if (earlier) {
        EXPECT_EQ(e.text().substr(e.text().size() - std::min(e.text().size(), named.size())), named) << e.text();
      } else {
        EXPECT_EQ(e.text().find("room reserves"), std::string::npos) << e.text();
      }
    }
  }
}

// Many reserves are counted whole and named by the first twenty, with how many more.
TEST(RoomReserve, ManyEarlierReservesAreCountedAndTheFirstNamed) {
  TempDir t;
  const std::string ev = t.mkdir("ev");
  for (int i = 10; i < 35; i++) t.write("ev/.room-reserve.tmp-1-1-" + std::to_string(i), "ab");
  const Error e = withEarlierReserves(testsupport::heldDir(ev), ev, {".room-reserve.tmp-1-1-34"},
                                      Error::make("write x: no space left on device", Error::Kind::NoRoom));
  EXPECT_NE(e.text().find("; room reserves of earlier runs in " + ev + ": 24 files, 48 bytes (.room-reserve.tmp-1-1-10, "),
            std::string::npos)
      << e.text();
  EXPECT_NE(e.text().find(".room-reserve.tmp-1-1-29, and 4 more); remove them once no run holds the folder"),
            std::string::npos)
      << e.text();
  // Any other failure is left as it is.
  const Error other = withEarlierReserves(testsupport::heldDir(ev), ev, {}, Error::make("write x: injected failure"));
  EXPECT_EQ(other.text(), "write x: injected failure");
}

}  // namespace
}  // namespace evidencekit

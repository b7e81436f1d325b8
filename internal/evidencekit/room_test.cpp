#include "internal/evidencekit/room.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace evidencekit

#include "internal/evidencekit/room.h"

#include <algorithm>

#include "internal/platform/dirs.h"
#include "internal/platform/files.h"

namespace evidencekit {

namespace {

// The unit the file systems give room in (ext4's and NTFS's usual cluster, tmpfs's page).
constexpr std::uint64_t kBlock = 4096;

std::uint64_t blocks(std::uint64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

}  // namespace

Room finishingRoom(const OutputDir& out, const std::vector<std::string>& rewritten, std::uint64_t newFiles,
                   std::uint64_t grownBytes) {
  Room room;
  for (const std::string& rel : rewritten) {
    // The file written ahead under its temporary name when there is one (placed, it is rewritten
    // beside itself), else the file at its name.
    bool pending = false;
    std::uint64_t size = out.sizeAhead(rel, pending);
    platform::FileInfo fi;
    if (!pending && out.isOpen() && !out.dir().stat(rel, fi) && fi.isRegular()) size = static_cast<std::uint64_t>(fi.size);
    room.bytes += blocks(2 * size + 1);
  }
  // A copy made beside its old file is one name more until it replaces it; one at a time.
  room.names += rewritten.empty() ? 0 : 1;
  room.names += newFiles;
  room.bytes += newFiles * kBlock + blocks(grownBytes);
  room.bytes += kBlock;
  room.names += 2;
  return room;
}

Error RoomReserve::take(OutputDir& out, const Room& room) {
  giveBack();
  // Only names this run makes itself, each new (an exclusive create) and holding the run's own
  // process, count and random part: nothing else in the folder is touched, whatever its name, so
  // that a file of the operator's in the reserve's form stays. Nothing counts the folder as
  // written into: a folder the run made still goes when its hold ends unwritten.
  out_ = &out;
  if (Error e = platform::reserveRoom(out.dir(), kRoomReserveBase, room.bytes, room.names, made_)) {
    giveBack();
    return e;
  }
  return {};
}

void RoomReserve::giveBack() {
  if (out_ != nullptr && out_->isOpen())
    for (const std::string& name : made_) (void)out_->dir().remove(name);
  made_.clear();
  out_ = nullptr;
}

}  // namespace evidencekit

#include "internal/evidencekit/room.h"

#include <algorithm>

#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// The unit the file systems give room in (ext4's and NTFS's usual cluster, tmpfs's page).
constexpr std::uint64_t kBlock = 4096;

std::uint64_t blocks(std::uint64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

}  // namespace

Error withEarlierReserves(const platform::Dir& dir, std::string_view folder, const std::vector<std::string>& named,
                          const Error& e) {
  constexpr std::size_t kNamesShown = 20;
  const std::string head = "; room reserves of earlier runs in " + std::string(folder) + ": ";
  // (An error that a routine below already gave them in is as it is.)
  if (!e.noRoom() || e.text().find(head) != std::string::npos) return e;
  std::vector<platform::DirEntry> entries;
  if (dir.list(entries)) return e;
  std::vector<std::string> names;
  std::uint64_t bytes = 0;
  for (const platform::DirEntry& en : entries) {
    if (en.type != platform::FileType::Regular || !isTempFileOf(en.name, kRoomReserveBase) ||
        std::find(named.begin(), named.end(), en.name) != named.end())
      continue;
    platform::FileInfo fi;
    if (dir.stat(en.name, fi) || !fi.isRegular()) continue;
    names.push_back(en.name);
    bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(fi.size, 0));
  }
  if (names.empty()) return e;
  std::sort(names.begin(), names.end());
  const std::size_t count = names.size();
  if (count > kNamesShown) {
    names.resize(kNamesShown);
    names.push_back("and " + std::to_string(count - kNamesShown) + " more");
  }
  return Error::make(e.text() + head + std::to_string(count) + " files, " + std::to_string(bytes) + " bytes (" +
                         textutil::joinStrings(names, ", ") + "); remove them once no run holds the folder",
                     e.kind());
}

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
  // The names are in the folder's journal before the first is made: a run killed meanwhile
  // leaves them for the next run to remove.
  const std::vector<std::string> names = platform::reserveNames(out.dir(), kRoomReserveBase, room.bytes, room.names);
  if (Error e = out.journalReserve(names)) {
    out.journalReserveLeft(names, {});
    out_ = nullptr;
    return e;
  }
  chosen_ = names;
  if (Error e = platform::reserveRoomAs(out.dir(), names, room.bytes, made_)) {
    giveBack();
    return out.isOpen() ? withEarlierReserves(out.dir(), out.path(), {}, e) : e;
  }
  return {};
}

void RoomReserve::giveBack() {
  // Housekeeping: a name that cannot be removed stops nothing, and the journal keeps it.
  if (out_ != nullptr && out_->isOpen()) {
    std::vector<std::string> left;
    for (const std::string& name : made_)
      if (Error e = out_->dir().remove(name); e && !e.notExist()) left.push_back(name);
    if (!chosen_.empty()) out_->journalReserveLeft(chosen_, left);
  }
  made_.clear();
  chosen_.clear();
  out_ = nullptr;
}

}  // namespace evidencekit

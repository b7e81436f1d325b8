// Room for the writes a run makes after its act. An acting run writes ahead what evidence it
// can; the rest (the files written again in their final form, the manifest) comes after the act,
// when a folder too full to take it could only leave the act without its evidence. So before the
// act the run sets that room aside in each folder it writes after the act, and gives it back
// just before those writes: a folder that cannot take them refuses the run with nothing done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/evidencekit/output_dir.h"

namespace evidencekit {

// The room writes take: bytes of data and new names (files, folders, temporary copies).
struct Room {
  std::uint64_t bytes = 0;
  std::uint64_t names = 0;
};

// The room that the writes after a run's act take in out's folder, estimated generously: each
// file at rewritten (sized by the file written ahead for it, else by the file at its name; none
// there counts as empty) written once more in full beside its old copy, as the atomic write
// makes the new copy before the old one goes, twice as large as it is now; newFiles further
// files (the manifest, the clock file that the seal reads) with grownBytes of data between all
// of them (what cannot be sized ahead); every file rounded up to whole blocks, and a block and
// two names to spare for the folders' own entries.
Room finishingRoom(const OutputDir& out, const std::vector<std::string>& rewritten, std::uint64_t newFiles,
                   std::uint64_t grownBytes = 0);

// Room set aside in a folder held, from before a run's act until just before its last writes
// there: the file system has really given it (the data written out and synced, the names
// made), so that the writes after the act find it when it is given back.
class RoomReserve {
 public:
  RoomReserve() = default;
  ~RoomReserve() { giveBack(); }
  RoomReserve(const RoomReserve&) = delete;
  RoomReserve& operator=(const RoomReserve&) = delete;

  // Sets room aside in out's folder (the room this held before given back first), under
  // temporary names of the kit's form (".room-reserve.tmp-<n>-<n>-<n>") that no manifest lists,
  // each made new by this run and holding its own process, count and random part. Nothing else
  // in the folder is touched: an entry of that form that this run did not make (a user's, or
  // one a killed run left and named in no journal) stays. The names are in the folder's journal
  // (journal.h) before the first is made, and leave it as they go. A folder without the room
  // gives the file system's error ("write <path>: no space left on device", with the reserves
  // of earlier runs found there: withEarlierReserves), with what this made gone again.
  Error take(OutputDir& out, const Room& room);
  // Gives the room back: the names this made are removed, and only they. Also on destruction,
  // so that a run that ends before its last writes leaves none of it.
  void giveBack();

 private:
  OutputDir* out_ = nullptr;
  std::vector<std::string> chosen_;  // the names in the folder's journal
  std::vector<std::string> made_;
};

// The base of the reserve's temporary names.
inline constexpr const char* kRoomReserveBase = "room-reserve";

// A failure for room (e, of kind NoRoom) in the folder held as dir (folder: its path), with the
// room reserves of earlier runs found at its top added: the regular files of the reserve's form
// that no journal names (named: those the folder's journal names, left out), a run's killed
// before it named them or an older program's. Their number, size and names (the first 20, with
// how many more), and what to do: "...; room reserves of earlier runs in <folder>: <n> files,
// <bytes> bytes (<names>); remove them once no run holds the folder". e as it is where there
// are none, or where the folder cannot be listed.
Error withEarlierReserves(const platform::Dir& dir, std::string_view folder, const std::vector<std::string>& named,
                          const Error& e);

}  // namespace evidencekit

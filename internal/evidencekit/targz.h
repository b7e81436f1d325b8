// tar.gz bundles: a POSIX ustar stream inside one gzip member, written by a small writer of
// our own over the platform's raw Deflate and CRC-32.
//
// The bytes depend only on the entries: the gzip header carries no file name, no comment, no
// time and the "unknown" operating system; every entry is a regular file owned by user and
// group 0 with empty owner names. The writer streams: neither a file nor the archive is ever
// held whole. The archive is written through the platform's atomic writer, so a failed run
// never leaves half an archive under the final name.
//
// A reader of these archives goes beside the writer, over the same block layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"

namespace evidencekit {

inline constexpr std::size_t kTarBlock = 512;

// What one archive entry says about its file.
struct TarEntry {
  std::string name;              // relative, "/" separators, no leading "./"
  std::int64_t size = 0;         // the exact number of bytes that follow
  std::uint32_t mode = 0644;     // permission bits (masked to 0777)
  std::int64_t mtimeSeconds = 0; // seconds since the Unix epoch
};

// The header blocks of one regular-file entry: the ustar header, preceded by a pax extended
// header only where a value does not fit the ustar fields (a name that cannot be split into
// prefix and name, a size of 8 GiB or more, a time before 1970 or past the 11-digit field).
// An empty name, or one holding a NUL byte, is refused.
Error tarHeaderBlocks(const TarEntry& entry, std::string& out);

// The entry mode of a file as the file system reports it: its permission bits; where the
// platform has no permission bits, 0644 (0444 for a read-only file), never a world-writable
// mode.
std::uint32_t tarModeOf(std::uint32_t reportedMode, bool platformHasPermissionBits);

// Modification time rounded to the nearest second.
std::int64_t tarSecondsOf(std::int64_t mtimeNanos);

class TarGzWriter {
 public:
  TarGzWriter();
  ~TarGzWriter();  // abandons an archive that was not finished
  TarGzWriter(const TarGzWriter&) = delete;
  TarGzWriter& operator=(const TarGzWriter&) = delete;

  // Makes the archive name in dir (held open): written as a temporary file there and renamed
  // there by finish, whatever becomes of dir's path meanwhile. (Tests can hold a run here, the
  // temporary file made and no entry written yet: the pause point "targz-open".)
  Error open(const platform::Dir& dir, std::string_view name);
  // Streams the regular file at srcPath as one entry. The file must hold exactly entry.size
  // bytes: one that shrinks or grows while it is packed is an error, never a torn entry.
  Error addFile(const TarEntry& entry, std::string_view srcPath);
  // The same from a file already open (read from where it stands to its end).
  Error addFile(const TarEntry& entry, platform::FileReader& in);
  // Ends the tar stream (two zero blocks), ends the gzip member (trailer), then puts the file
  // in place. Any error of these steps is returned and leaves no archive under the name.
  Error finish();
  // Drops the archive: nothing appears under the final name.
  void abandon();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace evidencekit

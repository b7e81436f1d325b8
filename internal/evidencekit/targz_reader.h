// tar.gz reader: the entries of a gzip-compressed tar archive, one after the other, each as
// its header and a bounded stream of its data. It reads: ustar and old-style headers (header
// checksums verified), pax extended headers (path, linkpath, size, mtime), GNU long names and
// long link names, sizes in octal or base-256. Every gzip member's CRC-32 and length are
// checked; an archive cut short is an error, never a short entry.
//
// It never creates a file: what becomes of an entry is the caller's decision. Memory stays
// bounded whatever the archive holds: data streams through fixed buffers, and extended
// headers and long names are refused beyond kTarMaxMetaSize (and beyond kTarMaxMetaHeaders of
// them in a row).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/evidencekit/error.h"

namespace evidencekit {

inline constexpr std::int64_t kTarMaxMetaSize = 1 << 20;
inline constexpr int kTarMaxMetaHeaders = 16;  // extended headers and long names before one entry

struct TarHeader {
  enum class Kind { Regular, Directory, Symlink, HardLink, Other };
  Kind kind = Kind::Regular;
  char typeflag = '0';
  std::string name;      // as the archive holds it (a pax path may hold any byte, NUL too)
  std::string linkname;  // links only
  std::uint32_t mode = 0;  // the mode field as written, type bits included where present
  std::int64_t size = 0;   // bytes of data that follow (0 for links, directories, devices)
  std::int64_t mtimeSeconds = 0;
};

class TarGzReader {
 public:
  TarGzReader();
  ~TarGzReader();
  TarGzReader(const TarGzReader&) = delete;
  TarGzReader& operator=(const TarGzReader&) = delete;

  Error open(std::string_view archivePath);
  // The next entry's header; more is false at the end of the archive. Data of the previous
  // entry that was not read is skipped (and still checked).
  Error next(TarHeader& header, bool& more);
  // Up to n bytes of the current entry's data; got is 0 at its end.
  Error read(char* buf, std::size_t n, std::size_t& got);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace evidencekit

// File and directory copies. Only regular files are copied; every destination is written
// through a temporary file and a rename, and takes the permission bits of the mode it is given
// only (never a set-user-ID, set-group-ID or sticky bit).
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/evidencekit/error.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/platform/dirs.h"

namespace evidencekit {

// Every copy writes into a folder the run holds (an OutputDir, or a directory held open): none
// takes a path for its destination's folder.

// flat directory copy: the directory's files (not subdirectories, nor leftover temporary
// files), in name order, each read through the directory held for the listing, into the folder
// rel ("/"-separated, made when missing) of an output folder held for the run, each file
// written as OutputDir::write writes it.
Error copyFlatDir(std::string_view srcDir, OutputDir& out, std::string_view rel);
// streamed copy with mode: never holds the file whole in memory. The copy is name in dir (held
// open): made as a temporary file there and renamed there.
Error copyStreamedWithMode(std::string_view src, const platform::Dir& dir, std::string_view name, std::uint32_t mode);
// streamed copy with exact mode: as above, the destination getting exactly mode (the umask
// does not apply) before it is renamed into place; a failed copy leaves nothing under its name.
// The source is a file in an evidence tree: opened through its directory, never through a link
// at its own name.
Error copyStreamedExactMode(std::string_view src, const platform::Dir& dir, std::string_view name,
                            std::uint32_t mode);
// The same from a file already open (one read through the held directory it was listed in), into
// name in the held directory dir.
Error copyStreamedExactMode(platform::FileReader& in, const platform::Dir& dir, std::string_view name,
                            std::uint32_t mode);
// streamed copy of the bytes that were judged: as copyStreamedExactMode (the source's path as
// the operator names it, links followed), hashing the bytes it writes; the copy made, given its
// mode and named name in the held directory dir itself, whatever becomes of dir's path
// meanwhile, only when their SHA-256 (lower-case hex, set in written) equals expectedSHA256,
// otherwise an error "sha256_changed_while_copying:<src>" and nothing in dir.
Error copyStreamedExactModeVerified(std::string_view src, const platform::Dir& dir, std::string_view name,
                                    std::uint32_t mode, std::string_view expectedSHA256, std::string& written);

}  // namespace evidencekit

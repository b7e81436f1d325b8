// The copy that evidence bundles use for files found outside their own directory. A bundle
// is handed around, so a link planted where a source is expected must not carry whatever it
// points at (a private key, another user's file) into it: only a source that is itself a
// regular file is copied.
#pragma once

#include <string_view>

#include "internal/evidencekit/error.h"
#include "internal/evidencekit/output_dir.h"

namespace evidencekit {

// Copies src to rel ("/"-separated, the folders on the way made when missing) in an output folder
// held for the run, written 0644 as OutputDir::write writes it (a temporary file in the held
// folder renamed there); a source that is not itself a regular file (a link, even one to a
// regular file, a directory, a FIFO, a device) is refused with an error that names it, and
// nothing is written. (Tests can hold a run here, the source read and not yet written: the
// pause point "plain-copy".)
// ahead: written ahead (OutputDir::writeAhead), for a writer that places its files as one act.
Error copyPlainFile(std::string_view src, OutputDir& out, std::string_view rel, bool ahead = false);

}  // namespace evidencekit

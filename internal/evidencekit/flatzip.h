// Flat zip bundle of an evidence directory.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"

namespace evidencekit {

// The directory's top-level regular files in name order, deflated, bare names, never the zip
// itself nor a temporary file that a killed writer left behind. Links, pipes and devices are
// passed over, so the bundle holds exactly the files the top-level sums list. The zip is name in
// dir, which is held open: the archive is made as a temporary file there and renamed there,
// and every file is read through it, whatever becomes of its path meanwhile.
Error flatZip(const platform::Dir& dir, std::string_view name);
// The bytes flatZip would write as name once each of ahead (a bare name and the bytes it will
// hold) is at its name, over whatever is there now; nothing is written (for a writer that writes
// the bundle ahead with the files it holds, OutputDir::writeAhead).
Error flatZipAhead(const platform::Dir& dir, const std::vector<std::pair<std::string, std::string>>& ahead,
                   std::string_view name, std::string& zipped);

}  // namespace evidencekit

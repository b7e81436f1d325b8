// Flat zip bundle of an evidence directory.
#pragma once

#include <string_view>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"

namespace evidencekit {

// The directory's top-level regular files in name order, deflated, bare names, never the zip
// itself nor a temporary file that a killed writer left behind. Links, pipes and devices are
// passed over, so the bundle holds exactly the files the top-level sums list. The zip is name in
// dir, which is held open: the archive is made as a temporary file there and renamed there,
// and every file is read through it, whatever becomes of its path meanwhile.
Error flatZip(const platform::Dir& dir, std::string_view name);

}  // namespace evidencekit

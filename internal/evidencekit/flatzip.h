// Flat zip bundle of an evidence directory.
#pragma once

#include <string_view>

#include "internal/evidencekit/error.h"

namespace evidencekit {

// The directory's top-level regular files in name order, deflated, bare names, never the zip
// itself nor a temporary file that a killed writer left behind. Links, pipes and devices are
// passed over, so the bundle holds exactly the files the top-level sums list.
Error flatZip(std::string_view dir, std::string_view zipPath);

}  // namespace evidencekit

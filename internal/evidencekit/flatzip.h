// Flat zip bundle of an evidence directory.
#pragma once

#include <string_view>

#include "internal/evidencekit/error.h"

namespace evidencekit {

// The directory's top-level files in name order, deflated, bare names, never the zip itself
// nor a temporary file that a killed writer left behind.
Error flatZip(std::string_view dir, std::string_view zipPath);

}  // namespace evidencekit

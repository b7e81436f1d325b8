// The evidence directory of an era freeze: the output directory as the operator named it
// (trimmed, never joined to the root; a blank one is refused before anything is read), the
// files written whole through the kit's evidence writer, and last SHA256SUMS.txt over the
// whole tree, files the operator placed there included.
#pragma once

#include <string>
#include <string_view>

#include "internal/evidencekit/stage.h"
#include "internal/platform/error.h"

namespace evidencerules {

// The trimmed output directory, or the error "output directory is required".
platform::Error requireOutput(std::string_view output, std::string& dir);

// SHA256SUMS.txt over every file below the writer's directory, at any depth, except files
// named SHA256SUMS.txt; its path in written.
platform::Error sealTree(const evidencekit::EvidenceWriter& w, std::string* written = nullptr);

}  // namespace evidencerules

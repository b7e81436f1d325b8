#include "internal/evidencerules/era_freeze.h"

#include "internal/evidencekit/sums.h"
#include "internal/textutil/textutil.h"

namespace evidencerules {

platform::Error requireOutput(std::string_view output, std::string& dir) {
  dir = std::string(textutil::trimSpace(output));
  if (dir.empty()) return platform::Error::make("output directory is required");
  return {};
}

platform::Error sealTree(const evidencekit::EvidenceWriter& w, std::string* written) {
  if (platform::Error e = evidencekit::writeRecursiveSums(w.dir())) return e;
  if (written) *written = w.path(evidencekit::kSumsName);
  return {};
}

}  // namespace evidencerules

// The bridge evidence freeze: what the read-only bridge verbs answer for one bridge, frozen into
// one local evidence directory with a normalized copy of the contract, a summary, a report, a
// connection log and a manifest that is verified after it is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/bridge_readiness.h"
#include "internal/platform/error.h"

namespace kezcli {

// Whether a bridge id can name files: one path component of ASCII letters, digits, ".", "_"
// and "-", not "." or "..".
bool bridgeIDNamesFiles(std::string_view id);

// The 21-key artifact of one frozen answer.
jsonx::Value bridgeCommandArtifact(std::string_view verb, std::string_view resource, std::string_view status,
                                   bool requiresApproval, const jsonx::Value& data);

// The report text, filled from the summary.
std::string renderBridgeEvidenceFreezeReport(const jsonx::Value& summary);

// Writes the freeze into outputDir and returns the summary with its manifest keys (25 keys), or
// the first error. Nothing is created for a bridge id that cannot name files.
platform::Error writeBridgeEvidenceFreezeArtifacts(std::string_view root, const evidencekit::FolderPath& outputDir,
                                                   std::string_view sourcePath,
                                                   const std::vector<BridgeReadiness>& bridges,
                                                   const BridgeReadiness& selected, const jsonx::Value& verification,
                                                   jsonx::Value& summary);

}  // namespace kezcli

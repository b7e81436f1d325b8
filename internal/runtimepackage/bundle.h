// The runtime package evidence bundle: one verified runtime binary staged with the node's
// configuration files, described, packed as <node>-runtime.tar.gz and summed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "internal/platform/dirs.h"
#include "internal/runtimepackage/runtimepackage.h"

namespace runtimepackage {

inline constexpr const char* kStageDirName = "runtime";
inline constexpr const char* kBinaryEntry = "bin/tavrin-hub";
inline constexpr const char* kManifestName = "RUNTIME_PACKAGE_MANIFEST.json";
inline constexpr const char* kInstallPlanName = "RUNTIME_PACKAGE_INSTALL_PLAN.md";
inline constexpr const char* kReportName = "ERA20_RUNTIME_PACKAGE_REPORT.md";
inline constexpr const char* kArchiveSuffix = "-runtime.tar.gz";

struct BundleResult {
  std::string node_id;
  std::string output_dir;
  std::string archive_path;
  bool source_allowed = false;
  bool binary_only = true;
  // After a failure: what the run left of the output, as OutputRun::left says it (empty for a
  // refusal before the run took the output).
  std::string left;
};

// Checks the inputs (nothing is written before all of them hold: the four are required, the
// node ID must be one safe path component, the binary path must not be source, and the
// binary's digest must equal the runtime SHA exactly), then, as one run in the output directory
// (output_run.h, shared with the rebase), judges what the output holds (a folder at a name the
// run writes as a file is refused, never removed), stages runtime/ as a copy of the output's
// stage with the run's files in it, writes the manifest, install plan and report, packs the
// stage, and puts every piece in place together with SHA256SUMS.txt over the whole output
// directory.
Error CreateEvidenceBundle(std::string_view nodeID, std::string_view runtimeSHA, std::string_view binaryPath,
                           std::string_view outputDir, BundleResult& out);

// Packs every regular file below stage (walk order, names relative with "/") into the archive
// name in the folder held as into (made there as a temporary file and renamed there),
// bin/tavrin-hub with mode 0755. A link, FIFO, device or socket below dir ends the run with
// "unsupported file type in package stage: <name>"; nothing is followed or opened but
// regular files. A failed run leaves no archive under the name. An entry named in modes takes
// the permission bits given there instead of those the file system reports (which on Windows
// know no more than read-only).
Error createTarGz(const platform::Dir& into, std::string_view name, const platform::Dir& stage,
                  const std::map<std::string, std::uint32_t>* modes = nullptr);

}  // namespace runtimepackage

// Rebase of an existing runtime package onto another node: the bundle is taken apart into a
// fresh stage under hardened rules, its environment file rewritten for the new node, its
// binary verified, and the package written again (manifest, report, archive, sums).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtimepackage/bundle.h"

namespace runtimepackage {

inline constexpr const char* kRebaseReportName = "ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md";

// Settings: the limits of one extraction, so that a hostile archive (a gzip bomb, a flood of
// entries) ends with an error instead of filling the memory or the disk.
struct ExtractLimits {
  std::int64_t entryBytes = std::int64_t{1} << 30;    // one entry
  std::int64_t packageBytes = std::int64_t{4} << 30;  // all entries together
  std::int64_t entries = 10000;                       // entries of the archive, directories too
  std::int64_t nodeEnvBytes = 64 * 1024;              // etc/tavrin-node.env, read whole
};
inline constexpr ExtractLimits kExtractLimits{};

// The entry name made safe, or the error "unsafe package path: <name as the archive holds
// it>": backslashes as "/", no leading "/", no NUL, lexically cleaned, never ".", ".." or
// anything under "../"; on Windows also no name that the file system would store as another
// file or a device (CON, NUL, COM1, a trailing dot or blank, ":" and the other refused
// characters).
Error cleanTarName(std::string_view name, std::string& out);

// The manifest role of an extracted file by its cleaned name.
std::string roleForPath(std::string_view cleaned);

// The node's environment file for a new node: the two platform lines first, then every other
// non-blank line of the old file unchanged (older values of the two keys dropped).
std::string rebaseNodeEnv(std::string_view old, std::string_view nodeID, std::string_view runtimeSHA);

// Extracts the package into stageDir (which must exist and is filled with regular files and
// directories only): the files written in archive order with their roles, and the digest of
// the bin/tavrin-hub entry.
Error extractRuntimePackage(std::string_view sourcePackage, std::string_view stageDir, std::string_view nodeID,
                            std::string_view runtimeSHA, std::vector<PackageFile>& files, std::string& binaryDigest,
                            const ExtractLimits& limits = kExtractLimits);

// The whole rebase. A failure leaves the output directory as it was (only SHA256SUMS.txt,
// written last, can be left behind by a failure of its own): the package is extracted into a
// temporary directory beside runtime/, the archive, manifest and report are written under
// temporary names, and all four take their final names together once the binary verified.
Error RebaseExistingPackage(std::string_view nodeID, std::string_view runtimeSHA, std::string_view sourcePackage,
                            std::string_view outputDir, BundleResult& out);

}  // namespace runtimepackage

// Rebase of an existing runtime package onto another node: the bundle is taken apart into a
// fresh stage under hardened rules, its environment file rewritten for the new node, its
// binary verified, and the package written again (manifest, report, archive, sums).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtimepackage/bundle.h"

namespace runtimepackage {

inline constexpr const char* kRebaseReportName = "ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md";
// Beside the package while a rebase writes the output directory, in the form of the kit's
// temporary names (which no listing of evidence takes): the lock that keeps every other writer
// of the output out (the kit's output folder lock, which every writer of an output takes), and
// the journal that tells the next run how far a killed one got.
inline constexpr const char* kRebaseLockName = ".output-lock.tmp-0-0-0";
inline constexpr const char* kRebaseJournalName = ".rebase-journal.tmp-0-0-0";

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
// it>": backslashes as "/", valid UTF-8, no leading "/", no control byte (NUL, a line break,
// ...) or DEL, lexically cleaned, never ".", ".." or anything under "../", no component in the
// form of the kit's temporary names, no name that the output's manifest could not list as
// itself below runtime/ on any system (white space at its end, a trailing U+00A0 too, or a
// last component that is the manifest's own name in any letter case), and no name that Windows
// would store as another file or a device (CON, NUL, COM1, COM¹, CONIN$, a trailing dot or
// blank, ":" and the other refused characters; platform::isPortableName): the same refusals on
// every system. A name of a file or folder over 255 bytes, which Linux cannot hold, is refused
// too, and the error says why: "unsafe package path: <name>: a name of <n> bytes, over the 255
// a file name can hold".
Error cleanTarName(std::string_view name, std::string& out);

// The manifest role of an extracted file by its cleaned name.
std::string roleForPath(std::string_view cleaned);

// The node's environment file for a new node: the two platform lines first, then every other
// non-blank line of the old file unchanged (older values of the two keys dropped).
std::string rebaseNodeEnv(std::string_view old, std::string_view nodeID, std::string_view runtimeSHA);

// Extracts the package into the folder held as stage (filled with regular files and directories
// only, each written through the folder held above it): the files written in archive order with
// their roles, and the digest of the bin/tavrin-hub entry. The limits hold for every entry,
// directories too, from its header before any of its data is read. An entry whose name, or a
// directory on its way, is a file or directory made under another spelling as Windows compares
// names (textutil::fileNameKey, on every system), or reaches one on disk, is refused as an
// unsafe path. modes, when given, gets each file's mode as the new archive is to carry it, the
// same on every system: the permission bits of its last entry without the write bits of group
// and others (0755 for the binary, 0644 for an added environment file).
Error extractRuntimePackage(std::string_view sourcePackage, const platform::Dir& stage, std::string_view nodeID,
                            std::string_view runtimeSHA, std::vector<PackageFile>& files, std::string& binaryDigest,
                            const ExtractLimits& limits = kExtractLimits,
                            std::map<std::string, std::uint32_t>* modes = nullptr);

// The whole rebase, one run at a time per output directory (a second one is refused with
// "output directory is in use by another rebase: <output>"; see output_run.h). It first
// finishes or undoes a run that was killed in the same output ("unreadable rebase journal:
// <path>" when the journal names anything but a real work directory inside the output). The
// package is extracted into the run's work directory beside runtime/, the archive, manifest and
// report are written there, and all four take their final names together once the binary
// verified and every file the new SHA256SUMS.txt will list was read: a failure at any step
// leaves the output as it was or whole. The gzip header of the source is checked before the
// source is hashed.
Error RebaseExistingPackage(std::string_view nodeID, std::string_view runtimeSHA, std::string_view sourcePackage,
                            std::string_view outputDir, BundleResult& out);

}  // namespace runtimepackage

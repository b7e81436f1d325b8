// Runtime packages: what a fleet node may receive (the runtime binary and a few node-local
// configuration files, never source, build files or key material), the manifest that lists
// them, the guards that keep source and keys out, and the evidence bundle that stages and
// packs one package.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace runtimepackage {

using Error = platform::Error;

inline constexpr const char* kManifestVersion = "era20.2-binary-runtime-package-v1";

// Setting of the source guard: the module definition file and the dependency checksum file
// that the platform's source toolchain keeps at the root of its source tree. A package path
// equal to either (after normalisation) is source.
inline constexpr std::array<const char*, 2> kSourceModuleFiles = {"go.mod", "go.sum"};

// One file of a package: its path inside the package ("/" separators) and what it is for.
struct PackageFile {
  std::string path;
  std::string role;
};

struct StandardManifest {
  std::string manifest_version;
  std::string node_id;
  std::string runtime_sha;
  bool binary_only = false;
  bool source_allowed = false;
  std::vector<PackageFile> files;

  jsonx::Value toJSON() const;
};

// "path:role", split at the first colon, both parts trimmed and non-blank; otherwise the
// error "invalid package file <quoted value>".
Error parsePackageFile(std::string_view value, std::string& path, std::string& role);

// The manifest of a node, a runtime SHA and the files, in that order of checks: "node ID is
// required", "runtime SHA is required", "package files are required", then the first source
// path ("source artifact is not allowed in runtime package: <path>"). On an error the
// record is left empty.
Error BuildStandardManifest(std::string_view nodeID, std::string_view runtimeSHA, const std::vector<PackageFile>& files,
                            StandardManifest& out);

// The guards judge a path in its normalised form: backslashes made "/", white space trimmed,
// letters lower-cased. Callers keep and print the path as given.
std::string normalisedPackagePath(std::string_view path);
// Source: one of the module files at the root, or anything under .git/, cmd/, internal/,
// docs/ or workshop/.
bool isForbiddenSourcePath(std::string_view path);
// Key material: any path ending in ".key" (the CA key file "tavrin-ca.key" among them).
bool isForbiddenSecretPath(std::string_view path);

// A node ID names the archive and fills a line of the node's environment file, so it must be
// one safe path component: [A-Za-z0-9][A-Za-z0-9._-]*, never "." or "..".
bool isSafeNodeID(std::string_view nodeID);

}  // namespace runtimepackage

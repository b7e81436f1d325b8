// The package manifest, its builder and the path guards.
#include "internal/runtimepackage/runtimepackage.h"

#include "internal/textutil/textutil.h"

namespace runtimepackage {

namespace {

// Lower-cases letters the way the guards need: ASCII capitals, and the one non-ASCII capital
// that lowers to an ASCII letter (the Kelvin sign, U+212A, lowers to "k"), so that no
// look-alike spelling of a guarded name gets through.
std::string lowerForGuard(std::string_view s) {
  // A look-alike spelling is folded too: the bytes of "wor", U+212A and "shop/plan.md" come out as
  // "workshop/plan.md", which the directory test then matches.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); i++) {
    // compare clamps the length at the end of the string, so a sequence cut short there does not
    // match and its bytes are copied as they are. On a match, i += 2 and the loop's own step pass
    // over all three bytes.
    if (s.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      i += 2;
      continue;
    }
    char c = s[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

// Paths and roles go in as the record holds them, not normalised, and in the order of files; a
// duplicate entry is listed twice.
jsonx::Value StandardManifest::toJSON() const {
  jsonx::Value list = jsonx::Value::array();
  for (const auto& f : files) {
    jsonx::Value entry = jsonx::Value::object();
    entry.add("path", f.path);
    entry.add("role", f.role);
    list.push(std::move(entry));
  }
  jsonx::Value v = jsonx::Value::object();
  v.add("manifest_version", manifest_version);
  v.add("node_id", node_id);
  v.add("runtime_sha", runtime_sha);
  v.add("binary_only", binary_only);
  v.add("source_allowed", source_allowed);
  v.add("files", std::move(list));
  return v;
}

// Both outputs are cleared before value is read, so value must not be a view into path or role.
// After an error both are empty.
Error parsePackageFile(std::string_view value, std::string& path, std::string& role) {
  path.clear();
  role.clear();
  const std::size_t colon = value.find(':');
  const std::string_view p = colon == std::string_view::npos ? value : value.substr(0, colon);
  const std::string_view r = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
  if (colon == std::string_view::npos || textutil::trimSpace(p).empty() || textutil::trimSpace(r).empty())
    return Error::make("invalid package file " + textutil::quote(value));
  path = textutil::trim(p);
  role = textutil::trim(r);
  return {};
}

Error BuildStandardManifest(std::string_view nodeID, std::string_view runtimeSHA, const std::vector<PackageFile>& files,
                            StandardManifest& out) {
  // The reset comes before any argument is read, so none of them may refer to out: out.files
  // passed as files would already be empty at its check.
  out = StandardManifest{};
  const std::string node = textutil::trim(nodeID);
  const std::string sha = textutil::trim(runtimeSHA);
  if (node.empty()) return Error::make("node ID is required");
  if (sha.empty()) return Error::make("runtime SHA is required");
  if (files.empty()) return Error::make("package files are required");
  for (const auto& f : files)
    if (isForbiddenSourcePath(f.path)) return Error::make("source artifact is not allowed in runtime package: " + f.path);
  out.manifest_version = kManifestVersion;
  out.node_id = node;
  out.runtime_sha = sha;
  out.binary_only = true;
  out.source_allowed = false;
  out.files = files;
  return {};
}

// Trimming and lowering follow the slash change: "ETC\TAVRIN-CA.KEY " becomes "etc/tavrin-ca.key".
// Nothing is resolved lexically, so a caller with "./cmd/tool" has to clean it to "cmd/tool"
// before a guard can match it.
std::string normalisedPackagePath(std::string_view path) {
  return lowerForGuard(textutil::trimSpace(textutil::replaceAll(path, "\\", "/")));
}

bool isForbiddenSourcePath(std::string_view path) {
  const std::string p = normalisedPackagePath(path);
  for (const char* name : kSourceModuleFiles)
    if (p == name) return true;
  for (const char* dir : {".git/", "cmd/", "internal/", "docs/", "workshop/"})
    if (textutil::hasPrefix(p, dir)) return true;
  return false;
}

bool isForbiddenSecretPath(std::string_view path) {
  // "tavrin-ca.key" and ".../tavrin-ca.key" are both paths that end in ".key".
  return textutil::hasSuffix(normalisedPackagePath(path), ".key");
}

bool isSafeNodeID(std::string_view id) {
  // The empty test has to come first, because id[0] is read below.
  if (id.empty() || id == "." || id == "..") return false;
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The first character is held to a narrower set than the rest: "-node" and ".hidden" are
  // refused, "node-D-" passes. The explicit ranges also refuse every byte of a non-ASCII letter,
  // whatever the locale.
  if (!alnum(id[0])) return false;
  for (char c : id)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

}  // namespace runtimepackage

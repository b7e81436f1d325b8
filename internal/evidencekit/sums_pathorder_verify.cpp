// The counting manifest verifier.
//
// A listed name is looked up only inside the checked directory, and only as a regular file
// reached through real directories: the name must stay inside it (no step back above it), is read
// as the system reads it (readListedName: never cleaned by its text), and every component on the
// way down is looked at without following it, so a link (to a file, to a directory, inside or
// outside the tree), a FIFO or a device is never opened and never hashed.
#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// The largest manifest read; far above any real one.
constexpr std::int64_t kMaxManifestBytes = jsonx::kMaxDocumentBytes;

// The check of the manifest text over the tree held.
ManifestCount countLines(const std::string& text, platform::DirTree& tree) {
  ManifestCount out;
  SumsForm form = SumsForm::Open;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string_view line = std::string_view(text).substr(start, stop - start);
    start = stop + 1;
    number++;
    std::string digest, name;
    const SumsLineKind kind = parseSumsLine(line, form, digest, name);
    if (kind == SumsLineKind::Nothing) continue;
    if (kind != SumsLineKind::Listed) {
      out.error = Error::make("malformed_sha256_line:" + std::to_string(number));
      return out;
    }
    // The system calls take NUL-terminated names: one inside the name would cut it short. A step
    // back above the folder leads out of it, even where the name comes back in. "/" is the only
    // separator on every system: a backslash or a drive's colon is part of a name (missing on
    // Windows, as no file there bears it), never a way out.
    if (listedNameLeaves(name)) {
      out.error = Error::make("unsafe_sha256_target:" + name);
      return out;
    }
    // The name read as the system reads it, "/" its only separator, never cleaned by its text:
    // what the system would read as another name fails as missing (openListedFile).
    std::string listed, hex;
    Error e = readListedName(tree, name, listed);
    if (!e) e = hashListedFile(tree, listed, hex);
    if (e) {
      out.error = e;
      return out;
    }
    if (hex != digest) {
      out.error = Error::make("sha256_mismatch:" + name);
      return out;
    }
    out.verified++;
    out.names.push_back(std::move(name));
  }
  out.manifestDigest = platform::sha256Hex(text);
  return out;
}

}  // namespace

ManifestCount countingManifestCheck(std::string_view dir) {
  std::string text;
  if (Error e = platform::readRegularFile(platform::join(dir, kSumsName), text, kMaxManifestBytes)) {
    ManifestCount out;
    out.error = e;
    return out;
  }
  platform::DirTree tree;
  (void)tree.open(platform::clean(dir));  // one that cannot be opened: each listed name fails as unreadable
  return countLines(text, tree);
}

ManifestCount countingManifestCheck(const platform::Dir& dir) {
  std::string text;
  platform::DirTree tree;
  Error e = platform::readRegularFile(dir, kSumsName, text, kMaxManifestBytes);
  if (!e) e = tree.open(dir);
  if (e) {
    ManifestCount out;
    out.error = e;
    return out;
  }
  return countLines(text, tree);
}

}  // namespace evidencekit

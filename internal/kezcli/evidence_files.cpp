/*
 * Writes, seals, checks, reads and copies evidence files, and works out the paths they go under.
 * The work is mostly handed to the evidence kit or the platform, whose first error goes back to
 * the caller unchanged. Both JSON readers end in one shared step that decides what counts as a
 * map, and both manifest checks end in one conversion of the kit's result. A folder to be sealed
 * must already be held open by the caller, while a copy makes and holds its own.
 */
#include "internal/kezcli/evidence_files.h"

#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

Error writeJSONFile(std::string_view path, const jsonx::Value& value) {
  std::string text;
  // A value with no JSON form, such as NaN, ends here, before a file is touched; the parent folder
  // must already exist.
  if (Error e = evidencekit::indentedJSONBytes(value, text)) return e;
  return platform::writeFileAtomic(path, text, 0644);
}

Error writeSHA256Sums(const platform::Dir& dir) { return evidencekit::writePathOrderSums(dir); }

Error sealSHA256SumsAhead(evidencekit::OutputDir& out, std::vector<std::string>* missing) {
  return out.sealAheadAs(evidencekit::pathOrderSumsAhead, missing);
}

Error sha256SumsText(const platform::Dir& dir, std::string& text) {
  return evidencekit::pathOrderSumsText(dir, text);
}

namespace {

// Taken by value so that its strings and names can be moved out; the order in the braces must
// follow the fields of ManifestCheck.
ManifestCheck manifestCheck(evidencekit::ManifestCount got) {
  return {got.verified, std::move(got.manifestDigest), std::move(got.names), std::move(got.error)};
}

}  // namespace

ManifestCheck verifySHA256Manifest(std::string_view dir) {
  return manifestCheck(evidencekit::countingManifestCheck(dir));
}

ManifestCheck verifySHA256Manifest(const platform::Dir& dir) {
  return manifestCheck(evidencekit::countingManifestCheck(dir));
}

Error fileSHA256(std::string_view path, std::string& hex) { return evidencekit::checkedFileHash(path, hex); }

std::string sha256String(std::string_view text) { return platform::sha256Hex(text); }

namespace {

// A decoded document as a map: null gives an empty map; any other value that is not an object
// is a decoding error and leaves out untouched.
Error takeMap(jsonx::Value& doc, jsonx::Value& out) {
  if (doc.isNull()) {
    out = jsonx::Value::map();
    return {};
  }
  if (!doc.isObject()) return Error::make(std::string("json: cannot unmarshal ") + jsonx::kindName(doc) + " into a map");
  out = std::move(doc);
  return {};
}

}  // namespace

Error readJSONMap(std::string_view path, jsonx::Value& out) {
  jsonx::Value doc;
  if (Error e = evidencekit::readBOMTolerantGenericJSON(path, doc)) return e;
  return takeMap(doc, out);
}

Error parseJSONMap(std::string_view bytes, jsonx::Value& out) {
  jsonx::ParseOptions generic;
  generic.generic = true;
  jsonx::Value doc;
  if (Error e = jsonx::parse(jsonx::stripBOM(bytes), doc, generic)) return e;
  return takeMap(doc, out);
}

Error copyFile(std::string_view src, std::string_view dst, std::uint32_t mode) {
  // The source first: a source that cannot be read makes no folder.
  platform::FileReader in;
  if (Error e = platform::openFileNoFollow(src, in)) return e;
  // The folder is made and held as any folder a run writes, and the copy goes through it.
  evidencekit::OutputDir out(evidencekit::OutputDir::Manifest::None);
  if (Error e = out.make(platform::dirName(dst), "copy", evidencekit::OutputDir::Role::Folder)) return e;
  // A refused claim on the name returns before the copying starts.
  if (Error e = out.claim(platform::baseName(dst))) return e;
  return evidencekit::copyStreamedExactMode(in, out.dir(), platform::baseName(dst), mode);
}

std::string betaExpansionRoot(const Flags& flags) {
  std::string root(textutil::trimSpace(flagValue(flags, "root")));
  // Trimmed before the test, so " true " counts as a bare flag too.
  if (root.empty() || root == "true") root = ".";
  std::string abs;
  // absPath returns an error, so a true result here is the failure case.
  if (platform::absPath(root, abs)) return platform::clean(root);
  return abs;
}

// With root /ev, "out/freeze" gives /ev/out/freeze, while "/x/../y" gives /y: an absolute path is
// not moved under root.
std::string absolutizeUnderRoot(std::string_view root, std::string_view path) {
  if (platform::isAbs(path)) return platform::clean(path);
  return platform::resolveFrom(root, platform::fromSlash(path));
}

// From base /r/a, the target /r/b/c gives "../b/c".
std::string slashRel(std::string_view base, std::string_view target) {
  std::string rel;
  if (platform::relPath(base, target, rel)) return platform::toSlash(target);
  return platform::toSlash(rel);
}

}  // namespace kezcli

// The authority's evidence-file routines: the names kez's bridge, first-run, inspection and
// console flows write, seal, verify and read their evidence through, and the three path
// routines that place it under the evidence root. Each is a thin name over the evidence kit
// or the platform; none keeps state, prints anything or retries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/kezcli/result.h"
#include "internal/platform/dirs.h"
#include "internal/platform/error.h"

namespace evidencekit {
class OutputDir;
}  // namespace evidencekit

namespace kezcli {

using Error = platform::Error;

// The value as indented JSON ("<", ">" and "&" escaped, one final newline), mode 0644, through
// a temporary file renamed into place; nothing is written when encoding fails. Maps write
// their keys sorted.
Error writeJSONFile(std::string_view path, const jsonx::Value& value);

// SHA256SUMS.txt over every regular file below dir (held open: the manifest is written into it
// and every file reached through it), "/"-separated names, lines ordered by the files' full
// platform paths; nothing is written on any error.
Error writeSHA256Sums(const platform::Dir& dir);
// For a folder whose files are written ahead (OutputDir::writeAhead), out held: the same manifest
// over the folder as it will be, written ahead too, then every file written ahead placed as one
// act under the folder's journal (OutputDir::sealAheadAs): a run stopped or killed on the way
// leaves an earlier run's evidence there as it was, or its own whole, and the next run says which.
// On a failure, missing (when given) names the files not placed.
Error sealSHA256SumsAhead(evidencekit::OutputDir& out, std::vector<std::string>* missing = nullptr);
// The text writeSHA256Sums would write for dir as it is now; nothing is written.
Error sha256SumsText(const platform::Dir& dir, std::string& text);

// The check of dir's SHA256SUMS.txt: lines verified, the manifest's own digest, the names it
// lists (as verified) and the first problem ("malformed_sha256_line:N" for line N,
// "unsafe_sha256_target:NAME", "sha256_mismatch:NAME" or a read error).
struct ManifestCheck {
  int verified = 0;
  std::string manifestDigest;
  std::vector<std::string> names;
  Error error;
};
ManifestCheck verifySHA256Manifest(std::string_view dir);
// The same for a folder the run holds (its own sealed output): reached only through the handle.
ManifestCheck verifySHA256Manifest(const platform::Dir& dir);

// The file's SHA-256 as 64 lower-case hex digits; "" and the read error when it cannot be read.
Error fileSHA256(std::string_view path, std::string& hex);
std::string sha256String(std::string_view text);

// Reads a JSON object as a generic document (one leading byte-order mark dropped): objects as
// sorted-key maps, every number a double. A document that is just null gives an empty map;
// any other value that is not an object is a decoding error.
Error readJSONMap(std::string_view path, jsonx::Value& out);

// The same decoding of bytes already read (a verified evidence file's contents).
Error parseJSONMap(std::string_view bytes, jsonx::Value& out);

// Copies src to dst by streaming, creating dst's missing parents (0755); dst is written through
// a temporary file that gets exactly mode before it is renamed over the name, so a link at dst
// is replaced, never followed, and a failed copy leaves nothing under dst's name.
Error copyFile(std::string_view src, std::string_view dst, std::uint32_t mode);

// The evidence root: the --root flag trimmed; blank or "true" (a bare --root) means "."; made
// absolute (the cleaned value when the working directory cannot be found).
std::string betaExpansionRoot(const Flags& flags);

// An absolute path cleaned; any other path with "/" read as the platform separator and joined
// under root (".." steps can lead out of it).
std::string absolutizeUnderRoot(std::string_view root, std::string_view path);

// target relative to base with "/" separators; "." for the same path; the target itself with
// "/" separators when there is no relative path (another drive).
std::string slashRel(std::string_view base, std::string_view target);

}  // namespace kezcli

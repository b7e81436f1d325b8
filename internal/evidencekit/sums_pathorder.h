// The path-order recursive manifest and its counting verifier: the SHA256SUMS.txt form that
// names every regular file below a directory by its "/"-separated relative path, with lines in
// the order of the files' full platform paths, and the check that counts what it verified.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"

namespace evidencekit {

// path-order recursive sums: every regular file below dir (held open: the manifest is written
// into it and every file reached through it, whatever becomes of its path) as walkSumsTree sees it (no manifest
// of its own or a nested folder's, nothing temporary of a killed writer), named by its relative path with "/"
// separators, lines ordered by the full path as the platform spells it, compared byte by byte
// (on Windows the backslash sorts after "1", so "sub1.txt" comes before "sub\b.txt"; with "/"
// it is the other way round). Links, directories, FIFOs and devices are passed over, never
// followed. The first walk, read or path error is returned and nothing is written; so is a
// file whose name the verifier could not read back (listableInSums: a line break in it, or
// white space at the start or end of its relative path). An empty tree gives a manifest of one
// line feed.
Error writePathOrderSums(const platform::Dir& dir);
// The text writePathOrderSums would write for dir as it is now, with the same checks; nothing
// is written. For a flow whose record must name the digest of a manifest that lists an
// earlier form of that record.
Error pathOrderSumsText(const platform::Dir& dir, std::string& text);

// The text writePathOrderSums would write for dir once each of files (a "/"-separated path
// below dir and the bytes it will hold, none of them the manifest) is at its name, over whatever
// is there now; nothing is read at those names. For a flow that writes the manifest ahead with
// the files it lists.
Error pathOrderSumsTextWith(const platform::Dir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                            std::string& text);

// The same once each of ahead (a "/"-separated path below dir and the digest of the bytes it will
// hold) is at its name: the form evidencekit::SumsAhead takes, for OutputDir::sealAheadAs.
Error pathOrderSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text);

// What the counting manifest verifier found.
struct ManifestCount {
  int verified = 0;            // lines verified before the first problem (all of them on success)
  std::string manifestDigest;  // SHA-256 of the manifest's bytes; "" on any error
  std::vector<std::string> names;  // the names verified, as listed, in manifest order
  Error error;
};

// counting manifest verifier: reads dir's SHA256SUMS.txt and checks its lines in order,
// stopping at the first problem. Each line is read by parseSumsLine, as `sha256sum --strict -c`
// reads it (empty lines and comments passed over); a name is read as the system reads it from
// dir (readListedName), never cleaned by its text. The error texts are exactly
// "malformed_sha256_line:N" (line N, counted from 1 with blank lines, is no line that reads),
// "unsafe_sha256_target:NAME" (the name is absolute or steps back above dir: listedNameLeaves),
// "sha256_mismatch:NAME", or the read error of the manifest or of a listed file (a name that
// reaches no file, such as "a.txt/", that of readListedName). A listed name is opened only as a regular file reached through real
// directories inside dir: a link, a directory, a FIFO or a device fails like an unreadable
// file. Files that the manifest does not list are not looked at. A manifest that lists nothing
// verifies with 0.
ManifestCount countingManifestCheck(std::string_view dir);
// The same over a directory already held: the manifest and every listed file reached through
// it, never by its path (a run checks its own sealed folder so).
ManifestCount countingManifestCheck(const platform::Dir& dir);

}  // namespace evidencekit

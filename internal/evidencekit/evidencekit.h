// The evidence kit: the file routines every operator family uses to write and check its
// evidence directories. Each job has several variants that differ in small, visible ways
// (escaping, line form, order, error words); a family calls exactly the variant named for
// it, and no family keeps a copy of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/platform.h"

namespace evidencekit {

using Error = platform::Error;

inline constexpr const char* kSumsName = "SHA256SUMS.txt";

// ---- JSON files, hashes and copies ----

// indented JSON file: two-space indent, "<", ">" and "&" escaped, one final newline, mode 0644.
Error writeIndentedJSON(std::string_view path, const jsonx::Value& record);
// panicking JSON file: as above; an encoding failure is an internal fault that ends the run.
Error writePanickingJSON(std::string_view path, const jsonx::Value& record);
// plain JSON read: the file's bytes unchanged (a byte-order mark is an error).
Error readPlainJSON(std::string_view path, jsonx::Value& out);
Error readPlainJSON(std::string_view path, const jsonx::RecordReader& into);
// BOM-tolerant JSON read: one leading UTF-8 byte-order mark is dropped first.
Error readBOMTolerantJSON(std::string_view path, jsonx::Value& out);
Error readBOMTolerantJSON(std::string_view path, const jsonx::RecordReader& into);

// quiet file hash: hex digest, or "" when the file cannot be read.
std::string quietFileHash(std::string_view path);
// checked file hash: hex digest, or "" and the read error.
Error checkedFileHash(std::string_view path, std::string& hex);
// blank-aware text hash: "" for an empty or all-white-space text, else the digest of the bytes.
std::string blankAwareTextHash(std::string_view text);
// unescaped JSON bytes: two-space indent, no HTML escaping, no final newline.
Error unescapedJSONBytes(const jsonx::Value& record, std::string& out);

// whole-file copy: creates the destination's parents (0755), writes with mode 0644.
Error copyWholeFile(std::string_view src, std::string_view dst);
// flat directory copy: the directory's files (not subdirectories), in name order.
Error copyFlatDir(std::string_view srcDir, std::string_view dstDir);
// streamed copy with mode: never holds the file whole in memory.
Error copyStreamedWithMode(std::string_view src, std::string_view dst, std::uint32_t mode);

// ---- SHA256SUMS.txt writers ----

// top-level sums: the directory's files, bare names, lines in digest order; an unreadable
// file gets an empty digest. Returns the manifest path.
Error writeTopLevelSums(std::string_view dir, std::string& manifestPath);
// strict top-level sums: as above, but a read error ends the routine and nothing is written.
Error writeStrictTopLevelSums(std::string_view dir, std::string_view manifestPath);
// dot-slash sums: strict, names written as "./name".
Error writeDotSlashSums(std::string_view dir, std::string_view manifestPath);
// recursive sums: every file below the directory, "/"-separated relative paths, digest order.
Error writeRecursiveSums(std::string_view dir);
// walk-order recursive sums: as recursive sums, in the order of the walk.
Error writeWalkOrderSums(std::string_view dir);
// listed sums: the given files sorted by full path, base names, no line feed for none.
Error writeListedSums(std::string_view manifestPath, const std::vector<std::string>& files);

// ---- SHA256SUMS.txt verifiers ----

// sums boolean check.
bool sumsBooleanCheck(std::string_view dir);
// sums findings check: ok and findings ("missing SHA256SUMS.txt", "malformed SHA256SUMS line",
// "hash mismatch: NAME").
bool sumsFindingsCheck(std::string_view dir, std::vector<std::string>& findings);
// missing-aware sums check: as the findings check, with "missing hashed file: NAME".
bool missingAwareSumsCheck(std::string_view dir, std::vector<std::string>& findings);
// sums status check: "PASS", "FAIL" or "MISSING" and the number of lines verified.
struct SumsStatus {
  std::string status;
  int verified = 0;
};
SumsStatus sumsStatusCheck(std::string_view dir);
// single-file sums check: nothing, or an error whose text is "missing", "unreadable",
// "missing_entry" or "mismatch".
Error singleFileSumsCheck(std::string_view filePath);

// ---- newest-evidence choosers and the status line ----

// Matches a shell-style pattern ("*", "?", "[...]" within one element; wildcards may stand
// in several elements) against the file system; matches in byte order of the full path.
// A malformed pattern is an error.
Error glob(std::string_view pattern, std::vector<std::string>& matches);

struct ReportStatus {
  std::string status;  // "MISSING", "UNREADABLE", "SHA256_FAIL", "UNKNOWN" or the report's own
  std::string path;
};
// newest report status (pattern already joined with the root).
ReportStatus newestReportStatus(std::string_view fullPattern);
// newest-by-time match: "" for no match.
std::string newestByTimeMatch(std::string_view root, std::string_view pattern);
// tie-broken newest match: the matcher's error, or the not-exist error for no match.
Error tieBrokenNewestMatch(std::string_view root, std::string_view pattern, std::string& out);
// last-by-name match: "" for no match.
std::string lastByNameMatch(std::string_view root, std::string_view pattern);
// last-by-name non-fixture match: "" for no match.
std::string lastByNameNonFixtureMatch(std::string_view root, std::string_view pattern);
// status line reader: the value of the first "status:" line, or "UNKNOWN".
std::string readStatusLine(std::string_view text);

// ---- flat zip bundle ----

// The directory's top-level files in name order, deflated, bare names, never the zip itself.
Error flatZip(std::string_view dir, std::string_view zipPath);

}  // namespace evidencekit

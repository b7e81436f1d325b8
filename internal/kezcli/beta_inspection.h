// The read-only views of the private beta: the frozen release, the frozen evidence that the
// beta expansion's release pointer names, and the beta operator console built from them.
// Each answers a whole route of the router with exit code 0, whatever its status.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/error.h"

namespace kezcli {

// release inspect|verify: the release manifest's facts and its directory's SHA256SUMS.txt check.
Answer releaseInspectionResult(const Invocation& call, Result classified);

// evidence list|inspect|get|verify: the two evidence records of the release pointer, one of
// them with its summary and its directory's check.
Answer evidenceInspectionResult(const Invocation& call, Result classified);

// The two evidence records (GO/NO-GO, closeout) that the pointer names, each a map of id,
// type, dir, summary_path and report_path.
jsonx::Value betaEvidenceEntries(std::string_view root, const jsonx::Value& pointer);

// console snapshot|freeze: the five source commands condensed into one snapshot, and its
// frozen directory.
Answer consoleIntegrationResult(const Invocation& call, Result classified);

// The snapshot map and its blockers, in order.
struct ConsoleSnapshot {
  jsonx::Value snapshot;
  std::vector<std::string> blockers;
};
ConsoleSnapshot betaOperatorConsoleSnapshot(std::string_view root);

// Writes the JSON record, the page, the report and the connection log (mode 0600), then
// SHA256SUMS.txt, into the folder at; the paths by key (json_path, console_path, report_path,
// connection_log_path, sha256sums_path), or the first error. check: the check of the manifest
// once in place, read through the folder still held.
platform::Error writeBetaOperatorConsoleArtifacts(const evidencekit::FolderPath& at, const jsonx::Value& snapshot,
                                                  std::map<std::string, std::string>& paths, ManifestCheck& check);

std::string renderBetaOperatorConsoleHTML(const jsonx::Value& snapshot);
std::string renderBetaOperatorConsoleReport(const jsonx::Value& snapshot);
std::string metricHTML(std::string_view label, std::string_view value);

// ---- shared by the three views ----

// The reference every view appends to the router's.
inline constexpr const char* kReleasePointerRef = "workshop/beta-expansion/release-pointer.json";

// The classification every view starts from, whatever the router made of the verb: PASS,
// read-only, no dry run, no approval, nothing executable, every boundary flag false, the
// message, and the release pointer appended to the evidence references.
void resetReadOnlyView(Result& r, const char* message);

// Values of a decoded map (or of an answer's data): a missing key or a value of another type
// gives "", false or 0; a number (integer or floating point) is truncated toward zero.
std::string textOf(const jsonx::Value& map, std::string_view key);
bool flagOf(const jsonx::Value& map, std::string_view key);
std::int64_t integerOf(const jsonx::Value& map, std::string_view key);

}  // namespace kezcli

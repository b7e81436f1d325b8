// The rollup completion audit: judges the development rollup document kept at the
// workspace root (its era status table, its gap table, the roadmap markers before its
// evidence archive and its note on the node-D address) and the newest Era24-Era30 final
// closeout report, and gives one status word. The audit only reads; its freeze writes the
// result as an evidence directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace rollupaudit {

inline constexpr const char* kRollupDocument = "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md";

// The deployment's two node-D addresses, fixed when the program is built; the document
// quotes them verbatim, and the audit looks for each as a plain substring.
const char* nodeDPlannedAddress();
const char* nodeDStagingAddress();

struct EraStatus {
  std::int64_t era = 0;
  std::string name;
  std::string status;
  std::string remainingGap;

  jsonx::Value toJSON() const;
};

struct Gap {
  std::string id;
  std::string scope;
  std::string status;
  std::string requiredClosure;
  bool open = false;

  jsonx::Value toJSON() const;
};

struct EvidenceRef {
  std::string name;
  std::string path;    // absolute, "/"-separated; empty when missing
  std::string status;  // "present" or "missing"

  jsonx::Value toJSON() const;
};

struct AuditResult {
  std::string status;  // PASS, PASS_WITH_OPEN_GAPS, PASS_WITH_OPEN_HISTORICAL_GAPS or FAIL
  std::string root;        // absolute, "/"-separated
  std::string rollupPath;  // likewise
  std::int64_t eraCount = 0;
  std::vector<EraStatus> eras;  // by era number; null in JSON when none
  std::vector<Gap> gaps;        // in document order; null in JSON when none
  std::int64_t openGapCount = 0;
  std::int64_t visibleGapCount = 0;
  std::int64_t uncheckedMarkerCount = 0;
  std::vector<std::string> uncheckedMarkers;  // left out of JSON when empty
  std::string nodeDIPStatus;
  std::string finalCloseoutStatus;
  std::vector<EvidenceRef> evidence;  // exactly one
  std::vector<std::string> findings;  // null in JSON when none

  jsonx::Value toJSON() const;
};

// Reads the document in the root (trimmed, "." when blank, made absolute); fails only when
// the root cannot be made absolute or the document cannot be read ("read rollup: ...").
platform::Error Audit(std::string_view root, AuditResult& out);

struct FreezeResult {
  std::string status;
  std::string outputDir;  // every path "/"-separated
  std::string reportPath;
  std::string jsonPath;
  std::string gapsTSVPath;
  std::string sha256sums;

  jsonx::Value toJSON() const;
};

// Writes the report, the JSON result, the gaps table and, last, SHA256SUMS.txt, whatever
// the status; refuses a blank output before the audit.
platform::Error Freeze(std::string_view root, std::string_view output, FreezeResult& out);

// ---- the pieces, for their tests ----

// The trimmed cells of a table row ("|" first and last), or none.
std::optional<std::vector<std::string>> markdownCells(std::string_view line);
std::vector<EraStatus> parseEraStatuses(std::string_view document);
std::vector<Gap> parseGaps(std::string_view document, std::string_view nodeDStatus);
bool gapOpen(std::string_view id, std::string_view status, std::string_view nodeDStatus);
std::string classifyNodeDIPStatus(std::string_view document);
std::vector<std::string> findUncheckedRoadmapMarkers(std::string_view document);
// The newest Era24-Era30 final closeout report under the absolute root: the last match in
// byte order, no modification times.
EvidenceRef locateFinalCloseout(std::string_view absRoot);
// The value of the first line whose trimmed, lower-cased text begins with "status:";
// "unknown" without one, "missing" when the file cannot be read as a regular file.
std::string readStatusLine(std::string_view path);
std::string classifyFinalCloseoutStatus(std::string_view document, std::string_view status);
std::vector<std::string> buildFindings(const AuditResult& r);
std::string renderReport(const AuditResult& r);
std::string renderGapsTSV(const std::vector<Gap>& gaps);
std::string escapeTSV(std::string_view s);

}  // namespace rollupaudit

// The evidence secret scan: the second pre-live gate. It walks every Era69 evidence directory
// below deploy-logs and the Era69 documents folder and reports each small text file in which
// the begin line of a PEM private-key block stands (its path and a pattern id, never the
// text). The four begin lines are put together from their pieces when the scan runs, so no
// complete one stands in the program's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

// The pattern id of a finding for a key block, and of one for what the scan could not read.
inline constexpr const char* kPrivateKeyBlockPattern = "private_key_block";
inline constexpr const char* kUnreadablePattern = "unreadable";

struct EvidenceSecretScanFinding {
  std::string path;  // relative to the root
  std::string patternID = kPrivateKeyBlockPattern;

  jsonx::Value toJSON() const;
};

struct EvidenceSecretScan {
  std::string schema = "tavrin.era69.evidence_secret_scan.v1";
  std::string createdUTC;
  std::string status = words::kPass;  // or kBlockedWord
  std::string root;
  std::vector<std::string> scannedRoots;  // relative to the root, in scan order; null when none
  std::int64_t scannedFileCount = 0;
  std::int64_t findingCount = 0;
  std::vector<EvidenceSecretScanFinding> findings;  // in discovery order; null when none
  Boundaries boundaries;                            // after the findings, unlike the other records

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_SECRET_MATERIAL_DETECTED";

  jsonx::Value toJSON() const;
};

// The largest file the scan reads (a file of exactly this size is read).
inline constexpr std::int64_t kSecretScanMaxFileBytes = 2 * 1024 * 1024;

// The directories to scan: the deploy-logs/era69* matches that are directories (links
// followed) and the Era69 documents folder when it is one, sorted as byte strings.
std::vector<std::string> evidenceSecretScanRoots(std::string_view root);

// What one file holds: not counted when it could not be opened or read (unreadable also set)
// or when it holds a zero byte; otherwise read, with a bit per marker found (bit i for the
// i-th marker in table order).
struct MarkerScan {
  bool counted = false;
  bool unreadable = false;
  unsigned markers = 0;
};
// Reads the file once, through a link only to a regular file, and looks for all four markers
// in the same pass. A pipe, device or directory is never opened for reading.
MarkerScan scanFileForMarkers(const std::string& path);

// Scans below the root (blank: "."); a zero time means the clock. Writes nothing and cannot
// fail. Files too large, files holding a zero byte, and entries that are no file (pipes,
// devices, links to directories) are passed over; but whatever the scan is meant to read and
// cannot (a directory it cannot list, an entry it cannot examine, a file or a link to one that
// cannot be read, a link to nothing) is a finding with the pattern id "unreadable" and blocks
// the scan like a key block: the scan never vouches for what it did not see.
EvidenceSecretScan BuildEvidenceSecretScan(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-evidence-secret-scan".
const evidencekit::Stage<EvidenceSecretScan>& evidenceSecretScanStage();

Error FreezeEvidenceSecretScan(std::string_view root, std::string_view output, const timeutil::Time& now,
                               evidencekit::FreezeResult<EvidenceSecretScan>& out);

}  // namespace sequenceux

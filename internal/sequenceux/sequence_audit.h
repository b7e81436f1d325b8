// The Era69-Era88 sequence audit: has every era range from the first live read-only canary
// run to the AI recommendation loop left frozen, verified evidence that it passed? Eight
// fixed ranges, each judged by the newest report of one directory pattern under the evidence
// root (its first "status:" line and its directory's SHA256SUMS.txt only); a range that has
// not passed is open.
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

// One range as judged.
struct RangeStatus {
  std::string rangeID;
  std::string name;
  std::string status;        // the report's status word, or "MISSING"
  std::string evidence;      // the judged report as matched under the root (not made relative)
  std::string sha256Status;  // "PASS", "FAIL", or "missing" without a report
  bool open = true;

  jsonx::Value toJSON() const;
};

struct Audit {
  std::string schema = "tavrin.era69_era88.sequence_audit.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord or kBlockedWord
  std::string root;
  std::int64_t openGateCount = 0;
  std::vector<RangeStatus> ranges;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // "<range_id>=<status>" per open range; null when none

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS";

  jsonx::Value toJSON() const;
};

// One range of the audit: where its report lies below "deploy-logs" and which words close it.
struct AuditRange {
  const char* id;
  const char* name;
  const char* directoryPattern;
  const char* report;
  bool completeCloses;  // "COMPLETE" closes it as well as "PASS"
};
// The eight ranges, in their order.
const std::vector<AuditRange>& auditRanges();

// Judges one range under the root (already settled).
RangeStatus rangeStatus(std::string_view root, const AuditRange& range);

// Judges the eight ranges under the root (blank: "."); a zero time means the clock. Writes
// nothing and cannot fail.
Audit BuildAudit(std::string_view root, const timeutil::Time& now);

// The stage, stem "era69-era88-sequence-audit".
const evidencekit::Stage<Audit>& auditStage();

// Freezes the audit. Unlike the other stages, the default directory is joined to the root as
// given: a root of blanks is "." in the record but not in the directory's path. (It is made
// through that root as the other stages' default directories are.)
Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now,
             evidencekit::FreezeResult<Audit>& out);

}  // namespace sequenceux

// The Era22 closeout: whether the Era22 stage (runtime-only nodes E and F, the ten-node
// fleet under mTLS, the 24-hour soak, the recovery drill, the UX gate and the local page)
// can be closed. The audit judges twelve reports with the newest-match evaluation (the
// newest report of each kind must hold its lines and be listed with its digest in the
// SHA256SUMS.txt beside it); the audit freeze records it whatever its status, and the
// closeout freeze writes the Era22 closeout report only when it is "PASS".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/evidencerules/given_now.h"
#include "internal/evidencerules/rules.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace era22closeout {

inline constexpr const char* kAuditReportName = "ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md";
inline constexpr const char* kAuditJSONName = "ERA22_CLOSEOUT_AUDIT.json";
inline constexpr const char* kCloseoutReportName = "ERA22_CLOSEOUT_REPORT.md";

// The twelve rules in their order.
std::span<const evidencerules::Rule> era22Rules();

// status, requirements (name, status, evidence, sha256_status), open_requirements,
// findings (null when there are none), then report_findings (each incomplete report and the
// first line it lacks) when there are any.
struct Report {
  evidencerules::Audit audit;
  evidencerules::GivenNow givenNow;  // the time given in place of the clock, after the status

  jsonx::Value toJSON() const;
};

// Judges the evidence under the root ("." when blank) at now (the zero instant: the clock), the
// time the final soak report is judged by. Never fails.
Report Audit(std::string_view root, const timeutil::Time& now = {});

std::string renderAuditReport(const Report& r);
std::string renderCloseoutReport(const Report& r);

struct FreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;  // left out of the JSON when empty (the closeout freeze writes none)
  std::string sha256sums;

  jsonx::Value toJSON() const;
};

// Writes the preflight report, the audit's JSON and the manifest, whatever the status.
platform::Error FreezeAudit(std::string_view root, std::string_view output, const timeutil::Time& now,
                            FreezeResult& out);
// Writes the closeout report and the manifest; refuses, writing nothing, unless the audit
// is "PASS".
platform::Error FreezeCloseout(std::string_view root, std::string_view output, const timeutil::Time& now,
                               FreezeResult& out);

}  // namespace era22closeout

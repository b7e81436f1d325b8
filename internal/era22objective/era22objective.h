// The Era22 objective audit: are the ten objectives of Era22 met by evidence on disk? Ten
// requirements group fourteen checks; each check judges one report with the newest-match
// evaluation, and a requirement folds its checks' words into one. The freeze writes the
// answer into an evidence directory whatever its status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencerules/given_now.h"
#include "internal/evidencerules/rules.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace era22objective {

inline constexpr const char* kReportName = "ERA22_OBJECTIVE_AUDIT_REPORT.md";
inline constexpr const char* kJSONName = "ERA22_OBJECTIVE_AUDIT.json";

// One objective: its id, its name and the checks that prove it, in order.
struct RequirementRule {
  std::string id;
  std::string name;
  std::vector<evidencerules::Rule> checks;
};
const std::vector<RequirementRule>& objectiveRules();

struct Requirement {
  std::string id;
  std::string name;
  std::string status;
  std::vector<evidencerules::Requirement> evidence;  // one per check
  std::vector<std::string> findings;                 // "<check>: <status>" per failing check

  jsonx::Value toJSON() const;
};

// The requirement's word after one more check: the check's word while the requirement
// still passes; after that "sha256_failed" over "incomplete" over "missing".
std::string foldStatus(std::string_view requirement, std::string_view check);

// Judges the rule's checks under the root at the reader's time (the zero instant: the clock).
Requirement evaluateRequirement(std::string_view root, const RequirementRule& rule, const timeutil::Time& now = {});

// The warnings of reports frozen before the soak's 24 hours were over, once its final report
// passes the objective's check of it (evidencerules::frozenBeforeTheSoakEnded).
std::vector<std::string> frozenReportWarnings(std::string_view root, const timeutil::Time& now = {});

struct Report {
  std::string status;  // "PASS" or "PENDING"
  std::int64_t openRequirements = 0;
  std::vector<Requirement> requirements;
  std::vector<std::string> findings;  // "<id>: <status>" per open requirement; left out when none
  std::vector<std::string> warnings;  // frozenReportWarnings; left out when none
  // Each incomplete report and the first line it lacks (evidencerules::Requirement's
  // reportFinding), in check order; left out when none.
  std::vector<std::string> reportFindings;
  evidencerules::GivenNow givenNow;  // the time given in place of the clock, after the status

  jsonx::Value toJSON() const;
};

// Judges the evidence under the root ("." when blank) at now (the zero instant: the clock), the
// time the final soak report is judged by. Never fails.
Report Audit(std::string_view root, const timeutil::Time& now = {});

std::string renderReport(const Report& r);

struct FreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string sha256sums;
  std::vector<std::string> warnings;  // the report's; left out of the JSON form when none

  jsonx::Value toJSON() const;
};
platform::Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out);

}  // namespace era22objective

// The Era20 closeout: judges the Era20 server evidence under the evidence root (node A's
// source handoff and orchestrator probe, the fleet verifier and either node D's runtime
// admission or its approved omission) and freezes the Era20 server closeout report once
// every prerequisite is proven. The operator program's overall status is this audit.
//
// Every report is judged with the first-passing-match evaluation: of all matches, newest
// first, the first readable one holding every required text passes; no manifest is checked.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/evidencerules/rules.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace era20closeout {

// The audit: status, requirements (name, status, evidence), open_requirements, findings
// (null when there are none).
struct Report {
  evidencerules::Audit audit;

  jsonx::Value toJSON() const;
};

inline constexpr const char* kCloseoutReportName = "ERA20_SERVER_CLOSEOUT_REPORT.md";
inline constexpr const char* kServerPass = "ERA20_SERVER_PASS";

// The node-D omission rule, judged first on its own to choose the prerequisite set.
const evidencerules::Rule& omissionRule();
// The four prerequisites when the omission is approved, else the five.
std::span<const evidencerules::Rule> prerequisiteRulesForNodeDOmitted(bool omitted);
// The closeout rule, appended by the audit after the prerequisites.
const evidencerules::Rule& serverCloseoutRule();

// Judges the evidence under the root ("." when blank). Never fails.
Report Audit(std::string_view root);

// The closeout report's thirteen lines.
std::string renderCloseoutReport(bool nodeDOmitted);

struct Frozen {
  std::string status;     // "ERA20_SERVER_PASS"
  std::string outputDir;  // as used
};
// Writes the closeout report and a manifest of the whole output directory once the
// prerequisites pass. Errors: a blank output directory, open prerequisites (nothing is
// written then), and the file system's errors.
platform::Error FreezeCloseout(std::string_view root, std::string_view output, Frozen& out);

}  // namespace era20closeout

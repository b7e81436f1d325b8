// The Era22 operator flow: the whole Era22 close as seventeen ordered steps, each with the
// tavrinctl command lines the operator runs for it and where its evidence on disk stands,
// and the three verdicts drawn from that evidence (the prior gates, the UX gate, the next
// action). The flow only reads. Its UX gate freeze and its local operator page write the
// flow to disk, and both refuse unless the UX gate holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace era22ux {

// Step status words.
inline constexpr const char* kPass = "pass";
inline constexpr const char* kMissing = "missing";
inline constexpr const char* kRunning = "running";
inline constexpr const char* kPending = "pending";
inline constexpr const char* kBlocked = "blocked";

struct FlowStep {
  std::string id;
  std::string name;
  std::string status;
  std::string command;   // one command line, or several joined by " && "
  std::string mode;
  std::string evidence;  // relative to the root, "/"-separated; several joined by ";"
  bool mutatesRuntime = false;
  bool requiresOperatorApproval = false;
  // What kept the step from passing, where its judgement names it (the soak step); the report's
  // findings list these too, so the JSON of a step is as it always was.
  std::vector<std::string> findings;

  // id, name, status, command, mode, evidence (left out when empty), mutates_runtime,
  // requires_operator_approval.
  jsonx::Value toJSON() const;
};

struct FlowReport {
  std::string status = "PENDING";  // always
  std::string priorGatesStatus;    // "PASS" or "PENDING"
  std::string uxGateStatus;        // "PASS" or "BLOCKED"
  std::string nextAction;          // a step id, or "none"
  bool scriptChoreographyRequired = false;
  bool secretsPrinted = false;
  bool sourceCopiedToRuntimeNodes = false;
  bool publicExposureApproved = false;
  bool bridgeControlApproved = false;
  bool aiDirectMutationApproved = false;
  std::vector<FlowStep> steps;
  // The prior gates', the command surface's, then the soak step's; null in JSON when there is none.
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

// What a step's line shows after its command: " evidence=<evidence>" when it has evidence, then
// " finding=<findings joined by \"; \">" when it has findings, each through the line-value form.
std::string stepLineTail(const FlowStep& s);

// The seventeen steps as stored, in order, before any evidence is judged.
const std::vector<FlowStep>& storedSteps();

// Judges the evidence under the root (trimmed; "." when blank). Never fails: absent or
// unreadable files show as step statuses.
FlowReport BuildOperatorFlow(std::string_view root);

// Whether every step's command is a tavrinctl command: non-empty, and each piece between
// "&&", trimmed, either empty or beginning with "tavrinctl ".
bool commandSurfaceSafe(const std::vector<FlowStep>& steps);

// The UX gate: the prior gates passed and the command surface is tavrinctl's own.
bool uxGateHolds(const FlowReport& flow);

// ---- the UX gate freeze and the local operator page ----

inline constexpr const char* kUXStatus = "ERA22_TAVRINCTL_UX_STABLE_PASS";
inline constexpr const char* kUIStatus = "ERA22_LOCAL_UI_PASS";

struct UXFreezeResult {
  std::string status;
  std::string outputDir;
};

struct UIBundleResult {
  std::string status;
  std::string outputDir;
  std::string indexPath;
};

// Writes ERA22_OPERATOR_FLOW.json, ERA22_TAVRINCTL_UX_GATE_REPORT.md and, last,
// SHA256SUMS.txt over the output directory (used as given, trimmed). A blank output, or a
// flow whose UX gate does not hold, is refused before anything is created.
platform::Error FreezeUXGate(std::string_view root, std::string_view output, UXFreezeResult& out);

// Writes era22-flow.json, index.html, ERA22_LOCAL_UI_REPORT.md and, last, SHA256SUMS.txt;
// refused as the freeze is, with its own words.
platform::Error BuildUIBundle(std::string_view root, std::string_view output, UIBundleResult& out);

std::string renderUXGateReport(const FlowReport& flow);
std::string renderLocalUIReport(const FlowReport& flow);
// The page: the flow read-only, with the flow's evidence JSON (without its final newline)
// embedded; no script, form, input, link or external resource.
std::string renderLocalUI(const FlowReport& flow);

// One left-to-right pass: "&", "<", ">", the double quote and the apostrophe become "&amp;",
// "&lt;", "&gt;", "&quot;" and "&#39;"; replaced text is not scanned again.
std::string escapeHTML(std::string_view s);

}  // namespace era22ux

// The 24-hour A-J soak of the Era22 close. An outside script starts it and leaves a start
// report; this package times the soak from the newest start report (still running, due for
// its final verification, or passed), freezes the final soak report from the two reports the
// operator collects once 24 hours are over, and audits the whole final phase.
//
// Times are judged in nanoseconds: elapsed and remaining are signed 64-bit counts that
// saturate at the limits, whole seconds are derived from them by truncation, and the
// 24-hour test compares nanoseconds, so a soak with half a second left shows 0 remaining
// seconds and is still running.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/given_now.h"
#include "internal/evidencerules/rules.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace era22soak {

inline constexpr const char* kStartGlob = evidencerules::kSoakStartGlob;
inline constexpr const char* kFinalGlob = evidencerules::kSoakFinalGlob;

inline constexpr const char* kStatusReportName = "ERA22_SOAK_STATUS_REPORT.md";
inline constexpr const char* kStatusJSONName = "ERA22_SOAK_STATUS.json";
inline constexpr const char* kStatusRawLogName = "TAVRINCTL_ERA22_SOAK_STATUS_RAW.log";
inline constexpr const char* kFinalAuditReportName = "SOAK_FINAL_AUDIT_REPORT.md";
inline constexpr const char* kFinalAuditJSONName = "SOAK_FINAL_AUDIT.json";
inline constexpr const char* kFinalAuditRawLogName = "TAVRINCTL_ERA22_SOAK_FINAL_AUDIT_RAW.log";
inline constexpr const char* kFinalReportName = "SOAK_AJ_FINAL_REPORT.md";
inline constexpr const char* kFleetVerifierName = "FLEET_VERIFY_AJ_REPORT.md";
inline constexpr const char* kMTLSMatrixName = "MTLS_MATRIX_AJ_REPORT.md";

// The soak status words.
inline constexpr const char* kMissingStart = "MISSING_START_EVIDENCE";
inline constexpr const char* kRunning = "RUNNING";
inline constexpr const char* kEligible = "ELIGIBLE_FOR_FINAL_VERIFICATION";
inline constexpr const char* kPass = "PASS";
// A start report the soak is counted from that does not stand (its manifest fails it, or
// another start report says a later start; soak_run.h): no reader passes or readies the soak.
inline constexpr const char* kStartBlocked = "BLOCKED_BY_START_EVIDENCE";

// The lines the two collected reports must hold (the final freeze reads them from its output
// directory, the final audit from the newest final soak directories) and the ten texts of
// the final soak report's strength test.
const std::vector<std::string>& fleetVerifierNeedles();
const std::vector<std::string>& mtlsMatrixNeedles();
const std::vector<std::string>& finalReportNeedles();

// ---- the 24 hours ----

inline constexpr std::int64_t kSoakNanos = 86400LL * 1000000000LL;

// now minus start in nanoseconds, saturating at the 64-bit limits, never negative.
std::int64_t elapsedNanos(const timeutil::Time& start, const timeutil::Time& now);
// What is left of the 24 hours after elapsed nanoseconds, never negative.
std::int64_t remainingNanos(std::int64_t elapsed);
// Whole seconds of a duration: whole seconds plus the remainder's fraction, summed as a
// double and truncated toward zero.
std::int64_t wholeSeconds(std::int64_t nanos);

// ---- the start report ----

// The start report's run id and start (see soak_run.h).
using Start = evidencerules::SoakStart;
// Reads the start report (a regular file only): a "start_utc:" value that is no time is
// refused naming the report and what to write, "start_utc missing from <path>" when no line
// gives a start (or it gives the zero instant), or the read error.
platform::Error parseStartReport(std::string_view path, Start& out);

// The newest match of a pattern under the root, or "" when there is none.
std::string latestMatch(std::string_view root, std::string_view pattern);

// ---- the status ----

struct Report {
  std::string status = kRunning;
  std::string runID;
  std::string startUTC;
  std::string earliestCompletionUTC;
  std::string nowUTC;
  std::int64_t elapsedSeconds = 0;
  std::int64_t remainingSeconds = 0;
  bool finalReportRequired = true;
  std::string finalReport;            // relative to the root, "/" separators
  std::vector<std::string> findings;  // at most one
  // What the status does not refuse but the operator should know: more than one start report
  // (the soak is timed from the newest, so a second start began the 24 hours anew), and a
  // partial-failure preflight frozen for another run id than the soak's. In the JSON form only
  // when there is one.
  std::vector<std::string> warnings;
  // The time given in place of the clock, when one was (written after now_utc).
  evidencerules::GivenNow givenNow;

  // The one answer of readiness every plan gives: the start stands and its 24 hours are over
  // (ELIGIBLE_FOR_FINAL_VERIFICATION or PASS).
  bool over() const { return status == kEligible || status == kPass; }

  jsonx::Value toJSON() const;
};

// The soak's status under the root at now (the zero instant: the clock), from the one judgement
// of its start (soak_run.h), timed from the start the 24 hours are counted from. A start that
// does not stand gives BLOCKED_BY_START_EVIDENCE with that finding, whatever the time. Once the
// 24 hours are over, the newest final soak report passes the soak only when the final report's
// rule (soak_run.h) passes it: otherwise it stays ELIGIBLE_FOR_FINAL_VERIFICATION with the
// finding naming the report and what is wrong.
// The error, with an empty record, is only for a start report that was found but cannot be
// read or parsed (any of them), or a final soak report that was found but cannot be read.
platform::Error Status(std::string_view root, const timeutil::Time& now, Report& out);

std::string renderStatusFreezeReport(const Report& r);
std::string renderStatusConnectionLog(const timeutil::Time& now);

using StatusFreezeResult = evidencerules::ReportFreezeResult;
// Writes the status report, its JSON, the raw log, the connection log and the manifest,
// whatever the status.
platform::Error FreezeStatus(std::string_view root, std::string_view output, const timeutil::Time& now,
                             StatusFreezeResult& out);

// ---- the final audit ----

struct FinalAuditReport {
  std::string status = kPass;
  std::string runID;
  std::string startUTC;
  std::string earliestCompletionUTC;
  std::string nowUTC;
  std::int64_t elapsedSeconds = 0;
  std::int64_t remainingSeconds = 0;
  std::int64_t openRequirements = 0;
  std::vector<evidencerules::Requirement> requirements;  // the five, in order
  std::vector<std::string> findings;                     // "<name>: <status>" per open one
  evidencerules::GivenNow givenNow;                      // the time given in place of the clock

  jsonx::Value toJSON() const;
};

// The three rules over the final soak directories, in the audit's order.
const std::vector<evidencerules::Rule>& finalEvidenceRules();

// Judges the final phase under the root at now. The start's requirement is "sha256_failed"
// when its manifest fails it and "soak_starts_disagree" when another start report says a later
// start; the final soak report's requirement passes only when the report counts for the soak
// at now (judgeSoakFinal), its word and finding saying why not.
// The error, with an empty record, is only for a newest start report that cannot be read or
// parsed.
platform::Error FinalAudit(std::string_view root, const timeutil::Time& now, FinalAuditReport& out);

std::string renderFinalAuditFreezeReport(const FinalAuditReport& r);
std::string renderFinalAuditConnectionLog(const timeutil::Time& now);

using FinalAuditFreezeResult = evidencerules::ReportFreezeResult;
platform::Error FreezeFinalAudit(std::string_view root, std::string_view output, const timeutil::Time& now,
                                 FinalAuditFreezeResult& out);

// ---- the final soak freeze ----

// The collected report in the output directory must be a readable regular file ("%s is
// required") holding each needle ("%s missing required evidence %q").
platform::Error requireFinalInputFile(std::string_view dir, std::string_view name,
                                      const std::vector<std::string>& needles);

// The report bound to the start; a time given in place of the clock is written after now_utc.
std::string renderFinalSoakReport(std::string_view runID, const timeutil::Time& start, const timeutil::Time& now,
                                  std::int64_t elapsedSeconds, const evidencerules::GivenNow& given = {});

struct FinalFreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string sha256sums;

  jsonx::Value toJSON() const;
};
// Refuses, creating nothing, without a start that stands (soak_run.h: the refusal is its
// finding) and before 24 hours have elapsed from it, and without the two collected reports;
// then writes the final soak report, bound to that start, and the manifest over the output
// directory.
platform::Error FreezeFinal(std::string_view root, std::string_view output, const timeutil::Time& now,
                            FinalFreezeResult& out);

}  // namespace era22soak

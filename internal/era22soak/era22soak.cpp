// The soak status, the final audit and the final soak freeze.
#include "internal/era22soak/era22soak.h"

#include <limits>
#include <utility>

#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/platform/paths.h"
#include "internal/textutil/line_value.h"
#include "internal/textutil/textutil.h"

namespace era22soak {

namespace rules = evidencerules;
using platform::Error;

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

std::string utcText(const timeutil::Time& t) { return timeutil::formatRFC3339UTC(t); }

timeutil::Time plusSoak(timeutil::Time t) {
  t.unixSeconds += kSoakNanos / kNanosPerSecond;
  return t;
}

// The path of a match relative to the root with "/" separators, or "" when it has none.
std::string relativeOrEmpty(std::string_view root, std::string_view match) {
  std::string rel;
  // A relPath failure becomes "", and Report::toJSON then leaves final_report out instead of
  // writing an empty path.
  if (platform::relPath(root, match, rel)) return "";
  return platform::toSlash(rel);
}

// Leaves the key out when the value is empty, so a reader of the JSON must accept absent keys. The
// Markdown reports differ: they write the key with nothing after it.
void addIfSet(jsonx::Value& v, std::string_view key, const std::string& value) {
  if (!value.empty()) v.add(key, value);
}

void addFindingsIfAny(jsonx::Value& v, const std::vector<std::string>& findings) {
  rules::addFindings(v, findings, rules::EmptyFindings::LeftOut);
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// The timing fields both records share, filled from a parsed start.
struct Timing {
  std::string startUTC;
  std::string earliestCompletionUTC;
  std::int64_t elapsed = 0;  // nanoseconds
  std::int64_t remaining = 0;
};

// Remaining is derived from elapsed, so the two add up to 24 hours until the soak is over; after
// that remaining stays 0 while elapsed keeps growing. A start later than now gives elapsed 0 and
// the full 24 hours remaining. Once each is cut to whole seconds the sum can be one short: 10.5 s
// elapsed leaves 86389.5 s, shown as 10 and 86389.
Timing timingOf(const timeutil::Time& start, const timeutil::Time& now) {
  Timing t;
  t.startUTC = utcText(start);
  t.earliestCompletionUTC = utcText(plusSoak(start));
  t.elapsed = elapsedNanos(start, now);
  t.remaining = remainingNanos(t.elapsed);
  return t;
}

// The warnings of a soak timed from the start report at startPath: other start reports beside
// it (not when the starts disagree: the finding names them), and a newest preflight frozen for
// another run id.
std::vector<std::string> startWarnings(const std::string& root, const rules::SoakStartJudgement& judged) {
  const std::string& startPath = judged.countedPath;
  const Start& start = judged.counted;
  std::vector<std::string> out;
  const rules::Matches starts = rules::newestFirst(root, kStartGlob);
  if (starts.paths.size() > 1 && judged.state != rules::SoakStartJudgement::State::Disagree)
    out.push_back(std::to_string(starts.paths.size()) + " soak start reports: the 24 hours are counted from the newest, " +
                  textutil::lineValue(rules::evidencePath(root, startPath)) + " (run_id " +
                  textutil::lineValue(start.runID) + "); a later start began them anew");
  if (std::string other = rules::preflightOtherRunFinding(root, judged); !other.empty())
    out.push_back(std::move(other));
  return out;
}

}  // namespace

// ---- the collected reports ----

const std::vector<std::string>& fleetVerifierNeedles() {
  // FreezeFinal and finalEvidenceRules both take this list, so a change here alters the freeze's
  // input check and the audit together. renderFinalSoakReport repeats the four drift lines as its
  // own literals, which have to be changed by hand.
  static const std::vector<std::string> needles = {"status: PASS",         "nodes_checked: 10",
                                                   "runtime_sha_drift: 0", "repo_boundary_drift: 0",
                                                   "service_drift: 0",     "service_enabled_drift: 0"};
  return needles;
}

const std::vector<std::string>& mtlsMatrixNeedles() {
  // Shared by FreezeFinal and finalEvidenceRules in the same way; all but the status line are
  // repeated as literals in renderFinalSoakReport.
  static const std::vector<std::string> needles = {"status: PASS", "mTLS GET: 200/200",
                                                   "no-client-cert denial: 10/10 code 000",
                                                   "mutation POST denial: 10/10 code 405"};
  return needles;
}

const std::vector<std::string>& finalReportNeedles() { return rules::soakFinalReportLines(); }

// ---- the 24 hours ----

std::int64_t elapsedNanos(const timeutil::Time& start, const timeutil::Time& now) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t seconds = 0;
  // When the difference does not fit in 64 bits the stored result has wrapped and its sign means
  // nothing, so the direction is taken by comparing the two inputs: a later now saturates, an
  // earlier one gives 0.
  if (__builtin_sub_overflow(now.unixSeconds, start.unixSeconds, &seconds))
    return now.unixSeconds > start.unixSeconds ? kMax : 0;
  std::int64_t nanos = static_cast<std::int64_t>(now.nanos) - start.nanos;  // within (-1e9, 1e9)
  // Borrows one second so that nanos ends up in 0 to 999999999. From 10 s 900000000 ns to 12 s
  // 100000000 ns the differences are 2 and -800000000, which become 1 and 200000000, and the total
  // is 1200000000.
  if (nanos < 0) {
    // Taking one more from the smallest value would overflow; a span that far below zero is
    // reported as 0 anyway.
    if (seconds == kMin) return 0;
    seconds -= 1;
    nanos += kNanosPerSecond;
  }
  std::int64_t total = 0;
  // The product overflows beyond roughly 292 years of seconds; the sign of seconds then tells a
  // far future now (the maximum) from a far past one (0).
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &total)) return seconds > 0 ? kMax : 0;
  // The product can still fit while the remainder pushes it over: 9223372036 seconds fit, but
  // adding more than 854775807 nanoseconds does not.
  if (__builtin_add_overflow(total, nanos, &total)) return kMax;  // nanos is never negative here
  // Catches a start slightly ahead of now. With half a second to go the borrow gives -1 s and
  // 500000000 ns, a total of -500000000, returned as 0.
  return total < 0 ? 0 : total;
}

// Exactly 24 hours gives 0 and one nanosecond less gives 1. The argument must not be negative, or
// more than 24 hours would be left; elapsedNanos keeps to that.
std::int64_t remainingNanos(std::int64_t elapsed) { return elapsed >= kSoakNanos ? 0 : kSoakNanos - elapsed; }

std::int64_t wholeSeconds(std::int64_t nanos) {
  // Dividing as integers first keeps the whole part exact, since at most about 9.2 billion seconds
  // fits a double without loss. 86399500000000 ns becomes 86399 + 0.5 and is cut to 86399. The
  // results go into records and messages; no branch here tests them.
  const double seconds =
      static_cast<double>(nanos / kNanosPerSecond) + static_cast<double>(nanos % kNanosPerSecond) / 1e9;
  return static_cast<std::int64_t>(seconds);
}

// ---- the start report ----

std::string latestMatch(std::string_view root, std::string_view pattern) {
  const rules::Matches m = rules::newestFirst(root, pattern);
  // An empty string stands for no match, so callers have to test for it before using the result as
  // a path.
  return m.paths.empty() ? std::string() : m.paths.front();
}

Error parseStartReport(std::string_view path, Start& out) { return rules::parseSoakStart(path, out); }

// ---- the status ----

jsonx::Value Report::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  // Status, now_utc, the two second counts and final_report_required are written for every status;
  // the other texts, the findings and the warnings appear only when they hold something.
  v.add("status", status);
  addIfSet(v, "run_id", runID);
  addIfSet(v, "start_utc", startUTC);
  addIfSet(v, "earliest_completion_utc", earliestCompletionUTC);
  v.add("now_utc", nowUTC);
  rules::addGivenNow(v, givenNow);
  v.add("elapsed_seconds", elapsedSeconds);
  v.add("remaining_seconds", remainingSeconds);
  v.add("final_report_required", finalReportRequired);
  addIfSet(v, "final_report", finalReport);
  addFindingsIfAny(v, findings);
  if (!warnings.empty()) v.add("warnings", jsonx::Value::strings(warnings));
  return v;
}

Error Status(std::string_view root, const timeutil::Time& now, Report& out) {
  // The caller's record is cleared first and filled only by the moves before a successful return,
  // so an error return leaves it empty and not half filled.
  out = Report{};
  const std::string at = rules::auditRoot(root);
  // Resolved once, so that now_utc, the elapsed time, the 24-hour test and the final report's rule
  // all use the same instant. givenNow below takes the caller's original argument instead.
  const timeutil::Time judged = rules::judgedNow(now);
  Report r;
  r.nowUTC = utcText(judged);
  r.givenNow = rules::givenNow(now);
  const rules::SoakStartJudgement soakStart = rules::judgeSoakStart(at);
  if (soakStart.state == rules::SoakStartJudgement::State::Missing) {
    // The second counts keep their default of 0 here, so remaining_seconds 0 does not by itself
    // mean that the soak is over; the status word has to be read with it.
    r.status = kMissingStart;
    r.findings.push_back("24h A-J soak start evidence is missing");
    out = std::move(r);
    return {};
  }
  if (soakStart.error) return soakStart.error;
  // Timed from the start the 24 hours are counted from (with starts that disagree, the latest
  // start said), the soak is ready only when that start stands and they are over.
  const Start& start = soakStart.counted;
  // Worked out before the start is known to stand, so a blocked record still shows its run id,
  // start, counts and warnings. Only the due time waits until after the stands() test.
  const Timing t = timingOf(start.start, judged);
  r.runID = start.runID;
  r.startUTC = t.startUTC;
  r.elapsedSeconds = wholeSeconds(t.elapsed);
  r.remainingSeconds = wholeSeconds(t.remaining);
  r.warnings = startWarnings(at, soakStart);
  if (!soakStart.stands()) {
    // No start is counted: no time is due (a script that reads the due time reads none).
    r.status = kStartBlocked;
    r.findings.push_back(soakStart.finding);
    out = std::move(r);
    return {};
  }
  r.earliestCompletionUTC = t.earliestCompletionUTC;
  // The status is still the default kRunning that Report begins with, so this branch adds only the
  // finding.
  if (!soakStart.overAt(judged)) {
    r.findings.push_back("24h A-J soak is still running");
    out = std::move(r);
    return {};
  }
  // Set before the final report is looked for. From here a missing or failing report leaves the
  // soak eligible, and only q.passed() below raises it to kPass.
  r.status = kEligible;
  const std::string finalPath = latestMatch(at, kFinalGlob);
  if (finalPath.empty()) {
    r.findings.push_back("24h elapsed; final A-J verifier and mTLS evidence still required");
    out = std::move(r);
    return {};
  }
  // Recorded before the report is judged, so the JSON names the newest final report even when it
  // does not pass.
  r.finalReport = relativeOrEmpty(at, finalPath);
  std::string content;
  // The text itself is not examined here. The read makes a final report that cannot be read an
  // error of Status, where a report that can be read but fails its rule becomes a finding.
  if (Error e = evidencekit::readInput(finalPath, content)) return e;
  // The final report is judged by the rule every reader of it takes.
  const rules::Requirement q = rules::evaluateNewest(at, finalEvidenceRules().back(), judged);
  // The only place that clears finalReportRequired. Each of the other branches pushes exactly one
  // finding, which keeps the record to at most one.
  if (q.passed()) {
    r.status = kPass;
    r.finalReportRequired = false;
  } else if (q.status == rules::kIncomplete) {
    // The words of the strength test, then where and what: the report, or what it holds in
    // place of the text.
    const std::string missing = "final A-J soak report exists but is missing required evidence " +
                                textutil::quote(q.lacking);
    // The reason built above already quotes the lacking text, so the same words are cut from the
    // end of the rule's finding. A finding of the form 'REPORT lacks "X"' ends up as 'missing
    // required evidence "X": REPORT'.
    const std::string lacks = " lacks " + textutil::quote(q.lacking);
    const std::string& f = q.reportFinding;
    // The size test keeps the subtraction from wrapping below zero, and being strict it leaves a
    // finding made up of nothing but the suffix whole, so the text after the colon is never empty.
    if (f.size() > lacks.size() && f.compare(f.size() - lacks.size(), lacks.size(), lacks) == 0)
      r.findings.push_back(missing + ": " + f.substr(0, f.size() - lacks.size()));
    else
      r.findings.push_back(missing + ": " + f);
  } else if (q.status == rules::kSHA256Failed) {
    r.findings.push_back("final A-J soak report SHA256 verification failed: " + q.sha256Status);
  } else if (!q.note.empty()) {
    // The rule's own note explains the remaining failures when it has one; the branch after this
    // falls back to the report's path and the bare status word, so that a failure is never left
    // without a finding.
    r.findings.push_back(q.note);
  } else {
    r.findings.push_back("final A-J soak report " + textutil::lineValue(r.finalReport) + ": " + q.status);
  }
  out = std::move(r);
  return {};
}

std::string renderStatusFreezeReport(const Report& r) {
  // Empty values keep their line: a blocked start gives "earliest_completion_utc: " with nothing
  // after it, while the JSON drops that key.
  std::string s = "# Era22 A-J Soak Status Check\n\n";
  s += "status: " + r.status + "\n";
  s += "run_id: " + textutil::lineValue(r.runID) + "\n";
  s += "start_utc: " + r.startUTC + "\n";
  s += "earliest_completion_utc: " + r.earliestCompletionUTC + "\n";
  s += "now_utc: " + r.nowUTC + "\n";
  s += rules::givenNowLines(r.givenNow);
  s += "elapsed_seconds: " + std::to_string(r.elapsedSeconds) + "\n";
  s += "remaining_seconds: " + std::to_string(r.remainingSeconds) + "\n";
  s += std::string("final_report_required: ") + boolText(r.finalReportRequired) + "\n";
  // Fixed text, the same for every status; nothing in r feeds these lines.
  s += "network_connection: none\n"
       "runtime_mutation: none\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n";
  for (const auto& w : r.warnings) s += "warning: " + textutil::lineValue(w) + "\n";
  for (const auto& f : r.findings) s += "finding: " + textutil::lineValue(f) + "\n";
  return s;
}

std::string renderStatusConnectionLog(const timeutil::Time& now) { return rules::eraConnectionLog("soak-status", now); }

Error FreezeStatus(std::string_view root, std::string_view output, const timeutil::Time& now,
                   StatusFreezeResult& out) {
  out = StatusFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  Report r;
  // An error from Status returns before writeReportFreeze is called. A status such as RUNNING or
  // BLOCKED_BY_START_EVIDENCE is not an error and is frozen like any other.
  if (Error e = Status(root, now, r)) return e;
  // The figures come from the same r as the report and the JSON, so the files of one freeze agree
  // with each other.
  const std::string raw = "tavrinctl era22 soak-status --root . --json\nstatus=" + r.status +
                          "\nelapsed_seconds=" + std::to_string(r.elapsedSeconds) +
                          "\nremaining_seconds=" + std::to_string(r.remainingSeconds) + "\n";
  return rules::writeReportFreeze(dir, r.status,
                                  {kStatusReportName, renderStatusFreezeReport(r), kStatusJSONName, r.toJSON(),
                                   kStatusRawLogName, raw, "connection-log-soak-status.tsv",
                                   renderStatusConnectionLog(now)},
                                  out);
}

// ---- the final audit ----

const std::vector<rules::Rule>& finalEvidenceRules() {
  // The final soak report's rule has to stay last: Status takes it with back(). FinalAudit adds a
  // requirement for each entry in this order, so moving one also reorders the audit's output.
  static const std::vector<rules::Rule> table = {
      {"final Fleet Verifier A-J PASS", "deploy-logs/era22-soak-aj-final-*/FLEET_VERIFY_AJ_REPORT.md",
       fleetVerifierNeedles()},
      {"final mTLS matrix A-J PASS", "deploy-logs/era22-soak-aj-final-*/MTLS_MATRIX_AJ_REPORT.md", mtlsMatrixNeedles()},
      rules::soakFinalReportRule("final soak report PASS"),
  };
  return table;
}

jsonx::Value FinalAuditReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  addIfSet(v, "run_id", runID);
  addIfSet(v, "start_utc", startUTC);
  addIfSet(v, "earliest_completion_utc", earliestCompletionUTC);
  v.add("now_utc", nowUTC);
  rules::addGivenNow(v, givenNow);
  v.add("elapsed_seconds", elapsedSeconds);
  v.add("remaining_seconds", remainingSeconds);
  v.add("open_requirements", openRequirements);
  jsonx::Value reqs = jsonx::Value::array();
  for (const auto& q : requirements) reqs.push(rules::requirementJSON(q, rules::RequirementForm::Checked));
  v.add("requirements", std::move(reqs));
  // Constants: no outcome of the audit, not even a full pass, turns an approval on.
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("ai_direct_mutation_approved", false);
  addFindingsIfAny(v, findings);
  return v;
}

Error FinalAudit(std::string_view root, const timeutil::Time& now, FinalAuditReport& out) {
  out = FinalAuditReport{};
  const std::string at = rules::auditRoot(root);
  const timeutil::Time judged = rules::judgedNow(now);
  FinalAuditReport r;
  r.nowUTC = utcText(judged);
  r.givenNow = rules::givenNow(now);
  std::vector<rules::Requirement> reqs;
  // Both begin as missing and stay so when there is no start report. The audit then still goes on
  // to the three rules, where Status stops, so one run lists everything that is open.
  rules::Requirement startReq{"soak start evidence", rules::kMissing, "", ""};
  rules::Requirement elapsedReq{"24h elapsed", rules::kMissing, "", ""};
  if (const rules::SoakStartJudgement soakStart = rules::judgeSoakStart(at);
      soakStart.state != rules::SoakStartJudgement::State::Missing) {
    if (soakStart.error) return soakStart.error;
    const Start& start = soakStart.counted;
    // Assumes a start that stands and then lowers it. A failed manifest changes both the status
    // and the sums word; starts that disagree change the status and add a note, leaving the sums
    // word at pass.
    startReq.status = rules::kPass;
    startReq.evidence = soakStart.shown;
    startReq.sha256Status = rules::kPass;
    if (soakStart.state == rules::SoakStartJudgement::State::Unverified) {
      startReq.status = rules::kSHA256Failed;
      startReq.sha256Status = soakStart.sums;
    } else if (soakStart.state == rules::SoakStartJudgement::State::Disagree) {
      startReq.status = rules::kSoakStartsDisagree;
      startReq.note = soakStart.finding;
    }
    // Filled in whatever the state of the start, so this record gives a due time even for a start
    // that does not stand, unlike the one from Status.
    const Timing t = timingOf(start.start, judged);
    r.runID = start.runID;
    r.startUTC = t.startUTC;
    r.earliestCompletionUTC = t.earliestCompletionUTC;
    r.elapsedSeconds = wholeSeconds(t.elapsed);
    r.remainingSeconds = wholeSeconds(t.remaining);
    elapsedReq.status = soakStart.countedOverAt(judged) ? rules::kPass : rules::kSoakRunning;
  }
  reqs.push_back(std::move(startReq));
  reqs.push_back(std::move(elapsedReq));
  // Evaluated whatever the first two requirements say. With those two in front, the three rules
  // make up the five entries of the record.
  for (const rules::Rule& rule : finalEvidenceRules()) reqs.push_back(rules::evaluateNewest(at, rule, judged));
  // The status, the open count and the findings are all taken from this one result and replace the
  // defaults, so they describe the same list. reqs is moved from and must not be used afterwards.
  rules::Audit a = rules::aggregate(std::move(reqs));
  r.status = a.status;
  r.openRequirements = a.openRequirements;
  r.requirements = std::move(a.requirements);
  r.findings = std::move(a.findings);
  out = std::move(r);
  return {};
}

std::string renderFinalAuditFreezeReport(const FinalAuditReport& r) {
  std::string s = "# Era22 A-J Soak Final Audit\n\n";
  s += "status: " + r.status + "\n";
  s += "open_requirements: " + std::to_string(r.openRequirements) + "\n";
  s += "run_id: " + textutil::lineValue(r.runID) + "\n";
  s += "start_utc: " + r.startUTC + "\n";
  s += "earliest_completion_utc: " + r.earliestCompletionUTC + "\n";
  s += "now_utc: " + r.nowUTC + "\n";
  s += rules::givenNowLines(r.givenNow);
  s += "elapsed_seconds: " + std::to_string(r.elapsedSeconds) + "\n";
  s += "remaining_seconds: " + std::to_string(r.remainingSeconds) + "\n";
  s += "network_connection: none\n"
       "runtime_mutation: none\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n";
  s += rules::renderRequirementsSection(r.requirements, r.findings);
  return s;
}

std::string renderFinalAuditConnectionLog(const timeutil::Time& now) {
  return rules::eraConnectionLog("soak-final-audit", now);
}

Error FreezeFinalAudit(std::string_view root, std::string_view output, const timeutil::Time& now,
                       FinalAuditFreezeResult& out) {
  out = FinalAuditFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  FinalAuditReport r;
  // As in FreezeStatus, open requirements do not stop the freeze; only an error does, and it
  // returns before anything is handed to writeReportFreeze.
  if (Error e = FinalAudit(root, now, r)) return e;
  const std::string raw = "tavrinctl era22 soak-final-audit --root . --json\nstatus=" + r.status +
                          "\nopen_requirements=" + std::to_string(r.openRequirements) +
                          "\nelapsed_seconds=" + std::to_string(r.elapsedSeconds) +
                          "\nremaining_seconds=" + std::to_string(r.remainingSeconds) + "\n";
  return rules::writeReportFreeze(dir, r.status,
                                  {kFinalAuditReportName, renderFinalAuditFreezeReport(r), kFinalAuditJSONName,
                                   r.toJSON(), kFinalAuditRawLogName, raw, "connection-log-soak-final-audit.tsv",
                                   renderFinalAuditConnectionLog(now)},
                                  out);
}

// ---- the final soak freeze ----

Error requireFinalInputFile(std::string_view dir, std::string_view name, const std::vector<std::string>& needles) {
  return rules::requireInputFile(dir, name, needles);
}

std::string renderFinalSoakReport(std::string_view runID, const timeutil::Time& start, const timeutil::Time& now,
                                  std::int64_t elapsedSeconds, const rules::GivenNow& given) {
  // Writes PASS and the drift and mTLS lines as literals and checks nothing itself. It may be
  // called only after the start, the 24 hours and both collected reports have been checked, as
  // FreezeFinal does.
  std::string s =
      "# Era22 A-J 24h Soak Final Report\n\n"
      "status: PASS\n"
      "mode: final_soak_evidence_freeze_non_mutating\n"
      "runtime_mutation: none\n"
      "network_connection: none\n";
  s += "run_id: " + textutil::exactLineValue(runID) + "\n";
  s += "start_utc: " + utcText(start) + "\n";
  s += "now_utc: " + utcText(now) + "\n";
  s += rules::givenNowLines(given);
  s += "elapsed_seconds: " + std::to_string(elapsedSeconds) + "\n";
  s += std::string("final_fleet_verifier: ") + kFleetVerifierName + "\n";
  s += std::string("final_mtls_matrix: ") + kMTLSMatrixName + "\n";
  s += "runtime_sha_drift: 0\n"
       "repo_boundary_drift: 0\n"
       "service_drift: 0\n"
       "service_enabled_drift: 0\n"
       "mTLS GET: 200/200\n"
       "no-client-cert denial: 10/10 code 000\n"
       "mutation POST denial: 10/10 code 405\n"
       "node_a_source_allowed: true\n"
       "runtime_nodes_source_allowed: false\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n";
  return s;
}

jsonx::Value FinalFreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("sha256sums", sha256sums);
  return v;
}

Error FreezeFinal(std::string_view root, std::string_view output, const timeutil::Time& now, FinalFreezeResult& out) {
  out = FinalFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  const timeutil::Time judged = rules::judgedNow(now);
  // The time its report writes (whole seconds, never after the time judged): the report is
  // written only when that time shows the 24 hours over, as every reader of it judges by it.
  timeutil::Time written = judged.utc();
  // Cutting the fraction can only move the time back. With a start at 12:00:00.5 and a judged time
  // of 12:00:00.7 the next day, 24 hours have passed, but the written 12:00:00 is half a second
  // short, so the freeze is refused.
  written.nanos = 0;
  const std::string at = rules::auditRoot(root);
  // The final report is written for the one start every reader counts the soak from.
  const rules::SoakStartJudgement soakStart = rules::judgeSoakStart(at);
  if (soakStart.state == rules::SoakStartJudgement::State::Missing)
    return Error::make("soak start evidence is missing");
  if (soakStart.error) return soakStart.error;
  // Everything below uses soakStart.start, which is read only once the start is known to stand;
  // the refusal carries the judgement's own finding.
  if (!soakStart.stands()) return Error::make(soakStart.finding);
  const Start& start = soakStart.start;
  const std::int64_t elapsed = elapsedNanos(start.start, judged);
  if (!soakStart.overAt(written)) {
    const std::string due = utcText(plusSoak(start.start));
    return Error::make("24h soak is still running: remaining_seconds=" +
                       std::to_string(wholeSeconds(remainingNanos(elapsed))) + "; its 24 hours are over at " + due +
                       ": collect the final evidence and freeze it then (a rehearsal: with --now " + due +
                       " or later)");
  }
  // Made only after the start and the time have passed, so a freeze that comes too early ends
  // before this step.
  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  // The collected reports are read from the output directory itself, so they have to be there
  // before the freeze runs. Both checks come before the write, because the report that follows
  // states PASS on their strength.
  if (Error e = requireFinalInputFile(dir, kFleetVerifierName, fleetVerifierNeedles())) return e;
  if (Error e = requireFinalInputFile(dir, kMTLSMatrixName, mtlsMatrixNeedles())) return e;
  FinalFreezeResult done;
  done.status = kPass;
  done.outputDir = dir;
  // The report gets the whole-second time that passed the 24-hour test, not the judged one, so its
  // now_utc line bears out its own PASS.
  if (Error e = w.write(kFinalReportName,
                        renderFinalSoakReport(start.runID, start.start, written, wholeSeconds(elapsed),
                                              rules::givenNow(now)),
                        &done.reportPath))
    return e;
  // Has to come after the final report is written, so that the manifest covers it along with the
  // two collected reports.
  if (Error e = rules::sealTree(w, &done.sha256sums)) return e;
  // Handed over only once the manifest is written, so a caller that sees kPass also has the paths
  // of a sealed directory.
  out = std::move(done);
  return {};
}

}  // namespace era22soak

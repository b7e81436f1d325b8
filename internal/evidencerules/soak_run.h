// The soak a final soak report belongs to. An outside script starts the 24-hour A-J soak and
// leaves a start report naming its run; the final soak freeze writes the run it verified into
// the final soak report. The soak is judged here once, for every reader that judges it (the
// soak status, the soak final audit, the final soak freeze, the objective, closeout and
// recovery audits and the final plans through them): the start it is counted from, and
// whether a final report counts for it at the reader's time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencerules/rules.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace evidencerules {

inline constexpr const char* kSoakStartGlob = "deploy-logs/era22-soak-aj-start-*/ERA22_SOAK_AJ_START_REPORT.md";
inline constexpr const char* kSoakFinalGlob = "deploy-logs/era22-soak-aj-final-*/SOAK_AJ_FINAL_REPORT.md";
// The partial-failure preflight frozen while the soak runs, which names the soak's run id.
inline constexpr const char* kSoakPreflightGlob =
    "deploy-logs/era22-partial-failure-preflight-*/PARTIAL_FAILURE_PREFLIGHT_REPORT.md";

// The final soak report's rule, the one every reader of it judges by: the newest final report
// holds the ten lines (read exactly, letter case too, whatever the reader's evaluation), its
// manifest lists it, and it counts for the soak at the reader's time (judgeSoakFinal). Only
// the requirement's name is the reader's own.
const std::vector<std::string>& soakFinalReportLines();
Rule soakFinalReportRule(std::string name);

// The rule status words of a final soak report that does not count for the soak: of another
// soak than the newest start's, beside a start report that cannot be read or gives no time, with
// no start report under the root, of a start its manifest does not verify, of a start that
// another start report says came before a later one (or at the same time, for another run),
// frozen before the 24 hours from its start were over (or with no time of its freeze), frozen
// after the reader's time, or read before the 24 hours from its start are over.
inline constexpr const char* kOtherSoak = "other_soak";
inline constexpr const char* kSoakStartUnreadable = "soak_start_unreadable";
inline constexpr const char* kNoSoakStart = "no_soak_start";
inline constexpr const char* kSoakStartUnverified = "soak_start_unverified";
inline constexpr const char* kSoakStartsDisagree = "soak_starts_disagree";
inline constexpr const char* kFrozenAhead = "frozen_ahead";
inline constexpr const char* kFrozenEarly = "frozen_early";
inline constexpr const char* kSoakRunning = "running";

struct SoakStart {
  std::string runID;      // the last "run_id:" line's value, trimmed; may be empty
  timeutil::Time start;   // the last "start_utc:" line's instant, offset and fraction kept
};
// Reads a start report (a regular file only). A "start_utc:" value that is no time is refused
// naming the report and what to write instead ("parse start_utc %q in <path>: ..."); no line
// giving a start (or one giving the zero instant) is "start_utc missing from <path>: ...", with
// the line that looks like one when there is such (another letter case, a list mark, bold
// marks) and what to write.
platform::Error parseSoakStart(std::string_view path, SoakStart& out);

// The value of the last "key:" line of a report, trimmed ("" when none).
std::string lastLineValue(std::string_view content, std::string_view key);

// Whether the final soak report (shown as finalShown, its content given) is of the start
// (shown as startShown): its "run_id:" line names the start's run id, compared as values,
// and its "start_utc:" line the start's instant to the second. "" when it is; else the
// finding, naming the report, both runs and what to do.
std::string otherSoakFinding(std::string_view finalShown, std::string_view content, std::string_view startShown,
                             const SoakStart& start);

// ---- the one judgement of the soak ----

// The start a soak is counted from: the start report with the newest modification time (the
// kit's chooser). It stands when every start report under the root can be read and gives a
// time, its manifest verifies it, and no other start report says a later start_utc (to the
// nanosecond it gives): a copy or a touch that gives an earlier soak's start report the newest
// time makes the two orders disagree, and then no reader passes the soak until the times are
// restored or the soak is started again. Two start reports of different runs (run ids) that say
// the same instant are two starts that no time orders: the soak is blocked as for starts that
// disagree, naming both. A start report that cannot be read or gives no time, the newest or
// another, says nothing of which start is the latest: every reader is stopped by it, named with
// what to write. Times in the findings are shown to the precision that told them apart.
struct SoakStartJudgement {
  enum class State { Stands, Missing, Unreadable, Unverified, Disagree };
  State state = State::Missing;
  std::string path;         // the chosen start report, joined with the root; "" when Missing
  std::string shown;        // the same relative to the root, "/" separators
  SoakStart start;          // read when the state is neither Missing nor Unreadable
  platform::Error error;    // with Unreadable: why a start report (named in it) cannot be read
  std::string sums;         // with Unverified: the manifest check's word
  std::string finding;      // with Unverified and Disagree: what is wrong and what to do
  // The start the 24 hours are counted from: the chosen one, or with Disagree the latest start
  // a start report says (no soak can be over before its 24 hours are), and its report.
  SoakStart counted;
  std::string countedPath;   // joined with the root
  std::string countedShown;  // relative to the root, "/" separators

  bool stands() const { return state == State::Stands; }
  // When the 24 hours from the counted start are over, in UTC (with Missing and Unreadable there
  // is no counted start: the zero instant).
  timeutil::Time due() const;
  // Whether the 24 hours from the counted start are over at now (already the clock where no
  // time was given): the one test of the time, whether the start stands or not.
  bool countedOverAt(const timeutil::Time& now) const;
  // Whether the soak's 24 hours are over at now: the one answer every reader and plan gives of
  // readiness, true only when the start stands.
  bool overAt(const timeutil::Time& now) const { return stands() && countedOverAt(now); }
};
SoakStartJudgement judgeSoakStart(std::string_view root);

// The partial-failure preflight's run-id check, the one every reader of the soak's evidence
// carries: "" when there is no preflight under the root, no start report that can be read, or
// the newest preflight names the run the soak is counted from (compared as values); else the
// finding, naming the preflight, both run ids and what to do.
std::string preflightOtherRunFinding(std::string_view root, const SoakStartJudgement& judged);

// Whether a final soak report (shown as finalShown, its content given) counts for the soak
// under the root at the reader's time now (already the clock where no time was given): the
// start stands; the report names the start's run id and start (otherSoakFinding); the
// report's "now_utc:" is a time 24 hours or more after the start (overAt), and not after now;
// and now is 24 hours or more after the start. word is kPass, or one of the words above with
// the finding.
struct SoakFinalJudgement {
  std::string word;
  std::string finding;

  bool counts() const { return word == kPass; }
};
SoakFinalJudgement judgeSoakFinal(std::string_view root, const timeutil::Time& now, std::string_view finalShown,
                                  std::string_view content);

// A freeze of steps 8 to 12 of the Era22 closeout, the report it leaves and the status words
// that report holds when frozen once the soak's 24 hours are over. Any other word (RUNNING,
// WAITING_FOR_24H, LOCKED_UNTIL_24H, ...) says it judged by a clock before them: in a
// rehearsal, a freeze run without --now.
struct FrozenReportWords {
  const char* freeze;
  const char* glob;
  std::vector<std::string> words;
};
const std::vector<FrozenReportWords>& frozenReportWords();

// Once the soak's final report passes (finalSoak, judged by evaluateNewest at now), one warning
// per newest frozen report of the table whose status is none of its words: "<path> says
// <status>: freeze it again (rehearsal: with --now)". Before it passes there is none: a report
// frozen while the soak ran says so rightly.
std::vector<std::string> frozenBeforeTheSoakEnded(std::string_view root, const Rule& finalSoak,
                                                  const timeutil::Time& now);

}  // namespace evidencerules

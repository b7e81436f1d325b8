// The soak a final soak report belongs to. An outside script starts the 24-hour A-J soak and
// leaves a start report naming its run; the final soak freeze writes the run it verified into
// the final soak report. A final report counts only for the soak it names: every reader that
// judges the soak by it (the soak status, the soak final audit, the objective, closeout and
// recovery audits) asks here whether it names the newest start's run and start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencerules/rules.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace evidencerules {

inline constexpr const char* kSoakStartGlob = "deploy-logs/era22-soak-aj-start-*/ERA22_SOAK_AJ_START_REPORT.md";

// The rule status word of a final soak report of another soak than the newest start's.
inline constexpr const char* kOtherSoak = "other_soak";

struct SoakStart {
  std::string runID;      // the last "run_id:" line's value, trimmed; may be empty
  timeutil::Time start;   // the last "start_utc:" line's instant, offset and fraction kept
};
// Reads a start report (a regular file only). A "start_utc:" value that is no time is refused
// naming the report and what to write instead ("parse start_utc %q in <path>: ..."); no line
// giving a start (or one giving the zero instant) is "start_utc missing from <path>".
platform::Error parseSoakStart(std::string_view path, SoakStart& out);

// The value of the last "key:" line of a report, trimmed ("" when none).
std::string lastLineValue(std::string_view content, std::string_view key);

// Whether the final soak report (shown as finalShown, its content given) is of the start
// (shown as startShown): its "run_id:" line names the start's run id, compared as values,
// and its "start_utc:" line the start's instant to the second. "" when it is; else the
// finding, naming the report, both runs and what to do.
std::string otherSoakFinding(std::string_view finalShown, std::string_view content, std::string_view startShown,
                             const SoakStart& start);

// The same for the newest start under the root: "" when there is no start report (the start's
// own requirement speaks of it) or the report is the newest start's.
std::string otherSoakFindingAtRoot(std::string_view root, std::string_view finalShown, std::string_view content);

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

// Once the soak's final report passes (finalSoak, judged by evaluateNewest), one warning per
// newest frozen report of the table whose status is none of its words: "<path> says <status>:
// freeze it again (rehearsal: with --now)". Before it passes there is none: a report frozen
// while the soak ran says so rightly.
std::vector<std::string> frozenBeforeTheSoakEnded(std::string_view root, const Rule& finalSoak);

}  // namespace evidencerules

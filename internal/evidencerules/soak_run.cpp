// The soak a final soak report belongs to.
#include "internal/evidencerules/soak_run.h"

#include <utility>

#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/rules.h"
#include "internal/textutil/line_value.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/instant_text.h"

namespace evidencerules {

using platform::Error;

std::string lastLineValue(std::string_view content, std::string_view key) {
  std::string value;
  for (const std::string& raw : textutil::split(content, "\n"))
    if (const std::string line = textutil::trim(raw); textutil::hasPrefix(line, key))
      value = textutil::trim(std::string_view(line).substr(key.size()));
  return value;
}

Error parseSoakStart(std::string_view path, SoakStart& out) {
  out = SoakStart{};
  std::string content;
  if (Error e = evidencekit::readInput(path, content)) return e;
  SoakStart s;
  for (const std::string& raw : textutil::split(content, "\n")) {
    const std::string line = textutil::trim(raw);
    if (textutil::hasPrefix(line, "run_id:")) {
      s.runID = textutil::trim(std::string_view(line).substr(7));
    } else if (textutil::hasPrefix(line, "start_utc:")) {
      const std::string value = textutil::trim(std::string_view(line).substr(10));
      if (timeutil::parseRFC3339(value, s.start))
        return Error::make("parse start_utc " + textutil::quote(value) + " in " + textutil::lineValue(path) + ": " +
                           timeutil::whyNotAnInstant(value, "write"));
    }
  }
  if (isZeroInstant(s.start)) return Error::make("start_utc missing from " + std::string(path));
  out = std::move(s);
  return {};
}

std::string otherSoakFinding(std::string_view finalShown, std::string_view content, std::string_view startShown,
                             const SoakStart& start) {
  const std::string runID = textutil::valueOfLine(lastLineValue(content, "run_id:"));
  const std::string startLine = lastLineValue(content, "start_utc:");
  timeutil::Time finalStart;
  const bool sameStart =
      !timeutil::parseRFC3339(startLine, finalStart) && finalStart.unixSeconds == start.start.unixSeconds;
  if (runID == start.runID && sameStart) return "";
  // A run id is shown as a line shows it; none at all as "".
  auto shown = [](const std::string& id) { return id.empty() ? std::string("\"\"") : textutil::lineValue(id); };
  const std::string run = shown(runID);
  const std::string newest = shown(start.runID);
  const std::string what = "final report " + textutil::lineValue(finalShown);
  const std::string todo = " (the newest start, " + textutil::lineValue(startShown) +
                           "): once its 24 hours are over, collect its final evidence and run soak-final-freeze again";
  if (runID != start.runID) return what + " of run " + run + ", not of " + newest + todo;
  return what + " of run " + run + " started " + textutil::lineValue(startLine) + ", not of the start at " +
         timeutil::formatRFC3339UTC(start.start) + todo;
}

std::string otherSoakFindingAtRoot(std::string_view root, std::string_view finalShown, std::string_view content) {
  const Matches starts = newestFirst(root, kSoakStartGlob);
  if (starts.paths.empty()) return "";
  const std::string startShown = evidencePath(root, starts.paths.front());
  SoakStart start;
  if (Error e = parseSoakStart(starts.paths.front(), start))
    return "final report " + textutil::lineValue(finalShown) + " cannot be tied to the newest start " +
           textutil::lineValue(startShown) + ": " + textutil::lineValue(e.text());
  return otherSoakFinding(finalShown, content, startShown, start);
}

}  // namespace evidencerules

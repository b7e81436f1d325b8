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

const std::vector<FrozenReportWords>& frozenReportWords() {
  static const std::vector<FrozenReportWords> table = {
      {"soak-final-audit-freeze", "deploy-logs/era22-soak-final-audit-*/SOAK_FINAL_AUDIT_REPORT.md", {"PASS"}},
      {"final-sequence-freeze", "deploy-logs/era22-final-sequence*/ERA22_FINAL_SEQUENCE_REPORT.md",
       {"PENDING", "PASS"}},
      {"final-collection-freeze", "deploy-logs/era22-final-collection-plan*/ERA22_FINAL_COLLECTION_PLAN.md",
       {"FINAL_SOAK_ALREADY_PASS"}},
      {"final-readiness-freeze", "deploy-logs/era22-final-readiness*/ERA22_FINAL_READINESS_REPORT.md",
       {"POST_SOAK_EVIDENCE_READY", "PASS"}},
      {"post-soak-freeze", "deploy-logs/era22-post-soak-manifest*/ERA22_POST_SOAK_MANIFEST.md",
       {"READY_FOR_POST_SOAK_EXECUTION"}},
  };
  return table;
}

std::vector<std::string> frozenBeforeTheSoakEnded(std::string_view root, const Rule& finalSoak) {
  std::vector<std::string> out;
  if (!evaluateNewest(root, finalSoak).passed()) return out;
  for (const FrozenReportWords& f : frozenReportWords()) {
    const Matches m = newestFirst(root, f.glob);
    std::string content;
    if (m.paths.empty() || evidencekit::readInput(m.paths.front(), content)) continue;
    const std::string status = lastLineValue(content, "status:");
    bool known = false;
    for (const std::string& w : f.words) known = known || status == w;
    if (!known)
      out.push_back(textutil::lineValue(evidencePath(root, m.paths.front())) + " says " + textutil::lineValue(status) +
                    ": freeze it again (rehearsal: with --now)");
  }
  return out;
}

}  // namespace evidencerules

// The soak a final soak report belongs to.
#include "internal/evidencerules/soak_run.h"

#include <utility>

#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/rules.h"
#include "internal/platform/files.h"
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

namespace {

// A file's modification time as a time, or "" when it cannot be examined.
std::string modifiedText(const std::string& path) {
  platform::FileInfo info;
  if (platform::stat(path, info)) return "";
  return timeutil::formatRFC3339UTC(timeutil::Time::fromUnixNanos(info.mtimeNanos));
}

std::string shownReport(std::string_view root, const std::string& path) {
  return textutil::lineValue(evidencePath(root, path));
}

}  // namespace

SoakStartJudgement judgeSoakStart(std::string_view root) {
  SoakStartJudgement j;
  const Matches starts = newestFirst(root, kSoakStartGlob);
  if (starts.paths.empty()) return j;
  j.path = starts.paths.front();
  j.shown = evidencePath(root, j.path);
  if (Error e = parseSoakStart(j.path, j.start)) {
    j.state = SoakStartJudgement::State::Unreadable;
    j.error = std::move(e);
    return j;
  }
  const evidencekit::SingleFileSums sums = evidencekit::singleFileSumsCheck(j.path);
  if (sums != evidencekit::SingleFileSums::Verified) {
    j.state = SoakStartJudgement::State::Unverified;
    j.sums = std::string(evidencekit::singleFileSumsWord(sums));
    j.finding = "the soak start report " + textutil::lineValue(j.shown) + " does not match the SHA256SUMS.txt " +
                "beside it (" + j.sums + "): a soak is counted only from a start its manifest verifies; restore the " +
                "report as the soak's start wrote it, or start the soak again";
    return j;
  }
  // The other order: the start report that says the latest start. Reports that cannot be read
  // or say no time say no later start.
  std::string later;
  SoakStart laterStart;
  for (std::size_t i = 1; i < starts.paths.size(); ++i) {
    SoakStart other;
    if (parseSoakStart(starts.paths[i], other)) continue;
    const std::int64_t best = later.empty() ? j.start.start.unixSeconds : laterStart.start.unixSeconds;
    if (other.start.unixSeconds <= best) continue;
    later = starts.paths[i];
    laterStart = std::move(other);
  }
  if (!later.empty()) {
    j.state = SoakStartJudgement::State::Disagree;
    const std::string chosenModified = modifiedText(j.path);
    const std::string laterModified = modifiedText(later);
    j.finding = "the soak start reports disagree: " + textutil::lineValue(j.shown) + ", the newest by file time" +
                (chosenModified.empty() ? "" : " (modified " + chosenModified + ")") + ", says start_utc " +
                timeutil::formatRFC3339UTC(j.start.start) + ", but " + shownReport(root, later) +
                (laterModified.empty() ? "" : " (modified " + laterModified + ")") + " says the later start_utc " +
                timeutil::formatRFC3339UTC(laterStart.start) +
                ": restore the start reports' file times (the latest start's the newest), or start the soak again";
    return j;
  }
  j.state = SoakStartJudgement::State::Stands;
  return j;
}

SoakFinalJudgement judgeSoakFinal(std::string_view root, const timeutil::Time& now, std::string_view finalShown,
                                  std::string_view content) {
  const std::string what = "final report " + textutil::lineValue(finalShown);
  const timeutil::Time at = judgedNow(now);
  const SoakStartJudgement s = judgeSoakStart(root);
  switch (s.state) {
    case SoakStartJudgement::State::Missing:
      return {kNoSoakStart, what + " has no soak start report beside it (" + std::string(kSoakStartGlob) +
                                "): a final report counts only for the start of its soak; restore the start "
                                "report, or start the soak again"};
    case SoakStartJudgement::State::Unreadable:
      return {kOtherSoak, what + " cannot be tied to the newest start " + textutil::lineValue(s.shown) + ": " +
                              textutil::lineValue(s.error.text())};
    case SoakStartJudgement::State::Unverified: return {kSoakStartUnverified, s.finding};
    case SoakStartJudgement::State::Disagree: return {kSoakStartsDisagree, s.finding};
    case SoakStartJudgement::State::Stands: break;
  }
  if (std::string other = otherSoakFinding(finalShown, content, s.shown, s.start); !other.empty())
    return {kOtherSoak, std::move(other)};
  // A report frozen with a --now ahead of this reader's time says the soak was over when, by
  // this time, it may not be. A now_utc that is no time says nothing of when it was frozen.
  auto before = [](const timeutil::Time& a, const timeutil::Time& b) {
    return a.unixSeconds < b.unixSeconds || (a.unixSeconds == b.unixSeconds && a.nanos < b.nanos);
  };
  timeutil::Time frozen;
  const std::string frozenLine = lastLineValue(content, "now_utc:");
  if (!frozenLine.empty() && !timeutil::parseRFC3339(frozenLine, frozen) && before(at, frozen))
    return {kFrozenAhead, what + " was frozen at now_utc " + timeutil::formatRFC3339UTC(frozen) +
                              ", after this answer's time " + timeutil::formatRFC3339UTC(at) +
                              " (the clock, or --now): freeze it again without --now once the 24 hours are over"};
  timeutil::Time due = s.start.start;
  due.unixSeconds += 86400;
  if (before(at, due))
    return {kSoakRunning, "the soak of " + textutil::lineValue(s.shown) + " (start_utc " +
                              timeutil::formatRFC3339UTC(s.start.start) + ") is still running at " +
                              timeutil::formatRFC3339UTC(at) + ": its 24 hours are over at " +
                              timeutil::formatRFC3339UTC(due)};
  return {kPass, ""};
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

std::vector<std::string> frozenBeforeTheSoakEnded(std::string_view root, const Rule& finalSoak,
                                                  const timeutil::Time& now) {
  std::vector<std::string> out;
  if (!evaluateNewest(root, finalSoak, now).passed()) return out;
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

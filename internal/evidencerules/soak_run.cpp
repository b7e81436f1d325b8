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

namespace {

// What to write in place of a start report's missing start: the line that looks like one (a key
// in other letters, behind a list or bold mark), when there is one, and the line to write.
std::string missingStartAdvice(std::string_view content) {
  const std::string form = "write the soak's start on a line of its own as start_utc: <time>, an RFC 3339 time "
                           "with its zone such as 2026-06-03T00:00:00Z";
  for (const std::string& raw : textutil::split(content, "\n")) {
    const std::string line = textutil::trim(raw);
    if (textutil::hasPrefix(line, "start_utc:")) continue;
    const std::size_t at = textutil::toLowerASCII(line).find("start_utc");
    if (at == std::string::npos) continue;
    std::string value(std::string_view(line).substr(at + 9));
    const std::size_t first = value.find_first_not_of(":* \t");
    value = first == std::string::npos ? "" : textutil::trim(std::string_view(value).substr(first));
    while (!value.empty() && value.back() == '*') value.pop_back();
    value = textutil::trim(value);
    const std::string seen = "the line " + textutil::quote(line) + " is not read as the start";
    timeutil::Time t;
    if (!value.empty() && !timeutil::parseRFC3339(value, t) && !isZeroInstant(t))
      return seen + "; write it on a line of its own as start_utc: " + value;
    if (!value.empty()) return seen + "; " + form + " (" + timeutil::whyNotAnInstant(value, "write") + ")";
    return seen + "; " + form;
  }
  return form;
}

}  // namespace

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
  if (isZeroInstant(s.start))
    return Error::make("start_utc missing from " + textutil::lineValue(path) + ": " + missingStartAdvice(content));
  out = std::move(s);
  return {};
}

const std::vector<std::string>& soakFinalReportLines() {
  static const std::vector<std::string> lines = {"status: PASS",
                                                 "elapsed_seconds:",
                                                 "runtime_sha_drift: 0",
                                                 "repo_boundary_drift: 0",
                                                 "service_drift: 0",
                                                 "service_enabled_drift: 0",
                                                 "source_copied_to_runtime_nodes: false",
                                                 "public_exposure_approved: false",
                                                 "bridge_control_approved: false",
                                                 "ai_direct_mutation_approved: false"};
  return lines;
}

Rule soakFinalReportRule(std::string name) {
  return Rule(std::move(name), kSoakFinalGlob, soakFinalReportLines(), Belongs::NewestSoakStart);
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
  // The other order: the start report that says the latest start. One that cannot be read or
  // says no time may be the latest start: it stops the soak as the newest would.
  std::string later;
  SoakStart laterStart;
  for (std::size_t i = 1; i < starts.paths.size(); ++i) {
    SoakStart other;
    if (Error e = parseSoakStart(starts.paths[i], other)) {
      j.state = SoakStartJudgement::State::Unreadable;
      j.error = Error::make("soak start report " + shownReport(root, starts.paths[i]) + " (not the newest, " +
                            textutil::lineValue(j.shown) + ") gives no start that can be read, so no start can be counted: " +
                            e.text());
      return j;
    }
    const std::int64_t best = later.empty() ? j.start.start.unixSeconds : laterStart.start.unixSeconds;
    if (other.start.unixSeconds <= best) continue;
    later = starts.paths[i];
    laterStart = std::move(other);
  }
  j.counted = later.empty() ? j.start : laterStart;
  j.countedPath = later.empty() ? j.path : later;
  j.countedShown = evidencePath(root, j.countedPath);
  std::size_t malformedLine = 0;
  const evidencekit::SingleFileSums sums = evidencekit::singleFileSumsCheck(j.path, &malformedLine);
  if (sums != evidencekit::SingleFileSums::Verified) {
    j.state = SoakStartJudgement::State::Unverified;
    j.sums = evidencekit::singleFileSumsWord(sums, malformedLine);
    j.finding = "the soak start report " + textutil::lineValue(j.shown) + " does not match the SHA256SUMS.txt " +
                "beside it (" + j.sums + "): a soak is counted only from a start its manifest verifies; restore the " +
                "report as the soak's start wrote it, or start the soak again";
    return j;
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

bool SoakStartJudgement::overAt(const timeutil::Time& now) const {
  if (!stands()) return false;
  timeutil::Time due = counted.start.utc();
  due.unixSeconds += 86400;
  return !(now.utc() < due);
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
      return {kSoakStartUnreadable, what + " cannot be tied to a soak start: " + textutil::lineValue(s.error.text())};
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
                              " (the clock, or --now): ask with --now " + timeutil::formatRFC3339UTC(frozen) +
                              " or later (a rehearsal's time), or once the clock has passed it"};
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

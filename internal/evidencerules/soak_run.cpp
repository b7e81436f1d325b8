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

// Scans every line without stopping, so when a key is repeated the last line wins, even if its
// value is empty. The key must open the trimmed line in exactly these letters, and callers pass it
// with its colon. "" is returned both for a missing key and for a key with nothing after it, so
// callers cannot tell the two apart.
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
  // The fallback wording, used whole when no line resembles a start and appended when one does but
  // its value cannot be offered back as it stands.
  const std::string form = "write the soak's start on a line of its own as start_utc: <time>, an RFC 3339 time "
                           "with its zone such as 2026-06-03T00:00:00Z";
  // The first look-alike line decides the answer, since each path past the two continue checks
  // returns.
  for (const std::string& raw : textutil::split(content, "\n")) {
    const std::string line = textutil::trim(raw);
    // parseSoakStart has already read the lines with the exact key; they are no look-alikes, and
    // reporting one as "not read as the start" would be false.
    if (textutil::hasPrefix(line, "start_utc:")) continue;
    // The search runs on a lowered copy but the offset is used on the original line. That works
    // because ASCII lowering changes no lengths.
    const std::size_t at = textutil::toLowerASCII(line).find("start_utc");
    if (at == std::string::npos) continue;
    // 9 is the length of "start_utc" without its colon, because a look-alike may have something
    // else there.
    std::string value(std::string_view(line).substr(at + 9));
    // Skips whatever mix of colon, bold marks and blanks follows the key. From "**Start_UTC:**
    // 2026-06-03T00:00:00Z" the key is found at 2, the rest is ":** 2026-06-03T00:00:00Z", and the
    // value begins at the "2" of the year.
    const std::size_t first = value.find_first_not_of(":* \t");
    value = first == std::string::npos ? "" : textutil::trim(std::string_view(value).substr(first));
    while (!value.empty() && value.back() == '*') value.pop_back();
    // A second trim is needed because removing closing bold marks can bare a blank, as in
    // "2026-06-03T00:00:00Z **".
    value = textutil::trim(value);
    const std::string seen = "the line " + textutil::quote(line) + " is not read as the start";
    timeutil::Time t;
    // The parser's result is true on failure, so this branch needs a value that parses. The zero
    // instant is left out because parseSoakStart would take it for a missing start again, and the
    // advice would lead nowhere.
    if (!value.empty() && !timeutil::parseRFC3339(value, t) && !isZeroInstant(t))
      return seen + "; write it on a line of its own as start_utc: " + value;
    if (!value.empty()) return seen + "; " + form + " (" + timeutil::whyNotAnInstant(value, "write") + ")";
    return seen + "; " + form;
  }
  return form;
}

}  // namespace

// Fills out only on success; on any error it stays the empty SoakStart set at the top, so no
// half-read report leaks to the caller. A missing run_id is not an error here and leaves runID
// empty, while a missing start is.
Error parseSoakStart(std::string_view path, SoakStart& out) {
  out = SoakStart{};
  std::string content;
  if (Error e = evidencekit::readInput(path, content)) return e;
  SoakStart s;
  for (const std::string& raw : textutil::split(content, "\n")) {
    const std::string line = textutil::trim(raw);
    if (textutil::hasPrefix(line, "run_id:")) {
      // A repeated run_id overwrites the earlier one, the same last-line-wins rule lastLineValue
      // keeps for final reports.
      s.runID = textutil::trim(std::string_view(line).substr(7));
    } else if (textutil::hasPrefix(line, "start_utc:")) {
      // A repeated start_utc also takes the last value, but every such line must parse: one bad
      // line fails the report even when another line gives a good time.
      const std::string value = textutil::trim(std::string_view(line).substr(10));
      if (timeutil::parseRFC3339(value, s.start))
        return Error::make("parse start_utc " + textutil::quote(value) + " in " + textutil::lineValue(path) + ": " +
                           timeutil::whyNotAnInstant(value, "write"));
    }
  }
  // The zero instant stands for "no start seen", so a report that literally states that instant is
  // refused as missing too.
  if (isZeroInstant(s.start))
    return Error::make("start_utc missing from " + textutil::lineValue(path) + ": " + missingStartAdvice(content));
  out = std::move(s);
  return {};
}

// Built once on first use and returned by reference, so callers share one list. "elapsed_seconds:"
// is listed by key alone, whereas the other entries carry the value they require.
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

// Only the name is the caller's; the glob, the required lines and the tie to the newest soak start
// are the same for every rule built here.
Rule soakFinalReportRule(std::string name) {
  return Rule(std::move(name), kSoakFinalGlob, soakFinalReportLines(), Belongs::NewestSoakStart);
}

// Returns "" when the final report names both the run id and the start of the given soak,
// otherwise the finding text. Both must agree: a run id reused for a second soak is caught by its
// start, and a matching start does not excuse another run id.
std::string otherSoakFinding(std::string_view finalShown, std::string_view content, std::string_view startShown,
                             const SoakStart& start) {
  const std::string runID = textutil::valueOfLine(lastLineValue(content, "run_id:"));
  const std::string startLine = lastLineValue(content, "start_utc:");
  timeutil::Time finalStart;
  // Compared as instants in whole seconds, so 02:00:00+02:00 equals 00:00:00Z and a fraction of a
  // second is ignored. A start_utc that is missing or does not parse counts as a different start.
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
  // The run id is reported first; the start is mentioned only when the run ids agree, since then
  // it is the only thing telling the soaks apart.
  if (runID != start.runID) return what + " of run " + run + ", not of " + newest + todo;
  return what + " of run " + run + " started " + textutil::lineValue(startLine) + ", not of the start at " +
         timeutil::formatRFC3339UTC(start.start) + todo;
}

namespace {

std::string shownReport(std::string_view root, const std::string& path) {
  return textutil::lineValue(evidencePath(root, path));
}

// A time as a finding shows it beside the one it was weighed against: to the second, or with its
// fraction where the two share their second (the fraction told them apart, or nothing did).
std::string shownBeside(const timeutil::Time& t, const timeutil::Time& other) {
  // With 00:00:00.25Z against 00:00:00.5Z, whole seconds would print the same text twice and the
  // finding would seem to contradict itself.
  if (t.unixSeconds == other.unixSeconds) return timeutil::formatRFC3339Nano(t.utc());
  return timeutil::formatRFC3339UTC(t);
}

// A file's modification time as a finding shows it beside another file's (shownBeside: the
// chooser orders files by the fraction too; to the second when the other cannot be examined),
// or "" when it cannot be examined itself.
std::string modifiedBeside(const std::string& path, const std::string& other) {
  platform::FileInfo info, otherInfo;
  // stat gives a true result on failure, so "" here lets the caller drop the "(modified ...)" part
  // instead of failing the finding.
  if (platform::stat(path, info)) return "";
  const timeutil::Time t = timeutil::Time::fromUnixNanos(info.mtimeNanos);
  if (platform::stat(other, otherInfo)) return timeutil::formatRFC3339UTC(t);
  return shownBeside(t, timeutil::Time::fromUnixNanos(otherInfo.mtimeNanos));
}

}  // namespace

// Weighs the start reports in two orders, by file time and by the start they state, and reaches
// Stands only when both pick the same report. The checks run from unreadable through unverified to
// disagreeing, and the first that fails sets the state. With no start report at all, the default
// judgement is returned untouched.
SoakStartJudgement judgeSoakStart(std::string_view root) {
  SoakStartJudgement j;
  const Matches starts = newestFirst(root, kSoakStartGlob);
  if (starts.paths.empty()) return j;
  // path, shown and start describe the newest report by file time; countedPath, countedShown and
  // counted describe the one with the latest stated start. They differ when the two orders
  // disagree.
  j.path = starts.paths.front();
  j.shown = evidencePath(root, j.path);
  if (Error e = parseSoakStart(j.path, j.start)) {
    j.state = SoakStartJudgement::State::Unreadable;
    j.error = std::move(e);
    return j;
  }
  // The other order: the start report that says the latest start, to the nanosecond it gives.
  // One that cannot be read or says no time may be the latest start: it stops the soak as the
  // newest would. Of start reports saying the same latest instant, the newest by file time is
  // taken; one of another run beside it is a start no time orders against it.
  std::vector<SoakStart> parsed = {j.start};
  // An index into both parsed and starts.paths. The two stay in step because a report that fails
  // to parse ends the function instead of being skipped.
  std::size_t latest = 0;
  for (std::size_t i = 1; i < starts.paths.size(); ++i) {
    SoakStart other;
    if (Error e = parseSoakStart(starts.paths[i], other)) {
      j.state = SoakStartJudgement::State::Unreadable;
      j.error = Error::make("soak start report " + shownReport(root, starts.paths[i]) + " (not the newest, " +
                            textutil::lineValue(j.shown) + ") gives no start that can be read, so no start can be counted: " +
                            e.text());
      return j;
    }
    // The strict comparison keeps the lower index on equal starts, which is the newer file. It
    // must come before the push below, which moves other away.
    if (parsed[latest].start < other.start) latest = i;
    parsed.push_back(std::move(other));
  }
  // tied equal to latest means "no tie found"; the loop below stops as soon as that changes.
  std::size_t tied = latest;
  // No start is later than parsed[latest], so "not earlier" means equal. Starts of 10:00 run a,
  // 12:00 run b and 12:00 run c give latest 1 and tied 2. A second report of the same run and
  // instant is no tie.
  for (std::size_t i = 0; i < parsed.size() && tied == latest; ++i)
    if (i != latest && !(parsed[i].start < parsed[latest].start) && parsed[i].runID != parsed[latest].runID)
      tied = i;
  // Set before the manifest and disagreement checks, so due, countedOverAt and
  // preflightOtherRunFinding still have a start to work with in the Unverified and Disagree
  // states.
  j.counted = parsed[latest];
  j.countedPath = starts.paths[latest];
  j.countedShown = evidencePath(root, j.countedPath);
  std::size_t malformedLine = 0;
  // Only the newest file's manifest is checked. That covers the counted start whenever the state
  // becomes Stands, because then latest is 0 and both are the same report.
  const evidencekit::SingleFileSums sums = evidencekit::singleFileSumsCheck(j.path, &malformedLine);
  if (sums != evidencekit::SingleFileSums::Verified) {
    j.state = SoakStartJudgement::State::Unverified;
    j.sums = evidencekit::singleFileSumsWord(sums, malformedLine);
    j.finding = "the soak start report " + textutil::lineValue(j.shown) + " does not match the SHA256SUMS.txt " +
                "beside it (" + j.sums + "): a soak is counted only from a start its manifest verifies; restore the " +
                "report as the soak's start wrote it, or start the soak again";
    return j;
  }
  // Comes before the file-time disagreement because that finding advises restoring file times,
  // which cannot settle two runs stating the same instant.
  if (tied != latest) {
    j.state = SoakStartJudgement::State::Disagree;
    const SoakStart& a = parsed[latest];
    const SoakStart& b = parsed[tied];
    auto run = [](const std::string& id) { return id.empty() ? std::string("\"\"") : textutil::lineValue(id); };
    j.finding = "the soak start reports " + shownReport(root, starts.paths[latest]) + " (run_id " + run(a.runID) +
                ") and " + shownReport(root, starts.paths[tied]) + " (run_id " + run(b.runID) +
                ") say the same start_utc " + shownBeside(a.start, b.start) +
                ": no time orders the two runs, so no start can be counted; start the soak again (a new start "
                "report with a later start_utc)";
    return j;
  }
  // Index 0 is the newest file, so any other value means an older file states a later start. If
  // the newest says 2026-06-03T00:00:00Z and the next says 2026-06-04T00:00:00Z, latest is 1.
  if (latest != 0) {
    j.state = SoakStartJudgement::State::Disagree;
    const std::string chosenModified = modifiedBeside(j.path, j.countedPath);
    const std::string laterModified = modifiedBeside(j.countedPath, j.path);
    j.finding = "the soak start reports disagree: " + textutil::lineValue(j.shown) + ", the newest by file time" +
                (chosenModified.empty() ? "" : " (modified " + chosenModified + ")") + ", says start_utc " +
                shownBeside(j.start.start, j.counted.start) + ", but " + shownReport(root, j.countedPath) +
                (laterModified.empty() ? "" : " (modified " + laterModified + ")") + " says the later start_utc " +
                shownBeside(j.counted.start, j.start.start) +
                ": restore the start reports' file times (the latest start's the newest), or start the soak again";
    return j;
  }
  j.state = SoakStartJudgement::State::Stands;
  return j;
}

// Adds 86400 seconds, 24 hours, to the counted start and keeps its fraction: 2026-06-03T00:00:00Z
// is due at 2026-06-04T00:00:00Z. With no counted start it returns the zero time, which callers
// must not take for a deadline.
timeutil::Time SoakStartJudgement::due() const {
  if (state == State::Missing || state == State::Unreadable) return {};
  timeutil::Time at = counted.start.utc();
  at.unixSeconds += 86400;
  return at;
}

bool SoakStartJudgement::countedOverAt(const timeutil::Time& now) const {
  // Without this guard the zero time from due would make a soak with no readable start look long
  // over.
  if (state == State::Missing || state == State::Unreadable) return false;
  // The due instant itself counts as over.
  return !(now < due());
}

// Gives a finding only when there is both a counted start and a readable preflight to compare;
// otherwise "", which therefore does not prove that the run ids match. Unverified and disagreeing
// starts are still compared, through the counted one.
std::string preflightOtherRunFinding(std::string_view root, const SoakStartJudgement& judged) {
  if (judged.state == SoakStartJudgement::State::Missing || judged.state == SoakStartJudgement::State::Unreadable)
    return "";
  const Matches m = newestFirst(root, kSoakPreflightGlob);
  std::string content;
  if (m.paths.empty() || evidencekit::readInput(m.paths.front(), content)) return "";
  // The preflight writes its run id as a report line; the values are compared, not the lines.
  const std::string runID = textutil::valueOfLine(lastLineValue(content, "run_id:"));
  // A preflight without a run_id line reads as "" and is reported, unless the soak's own run_id is
  // empty as well.
  if (runID == judged.counted.runID) return "";
  return "the partial-failure preflight " + shownReport(root, m.paths.front()) + " names run_id " +
         textutil::lineValue(runID) + ", not the soak's run_id " + textutil::lineValue(judged.counted.runID) +
         ": freeze the preflight again for this soak";
}

// Checks in order that the start stands, that the report belongs to it, that it was frozen late
// enough, and that its freeze time has been reached. The first failure is returned, so later steps
// can rely on the earlier ones.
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
  // From here the state is Stands, so s.start and s.counted hold the same start, and the due time
  // used below belongs to the soak this report was matched against.
  if (std::string other = otherSoakFinding(finalShown, content, s.shown, s.start); !other.empty())
    return {kOtherSoak, std::move(other)};
  // A report counts only as frozen once the 24 hours from its start were over, by its own
  // now_utc: one frozen before them (a hand-made or edited report, a clock set back) or that
  // says no time of its freeze shows nothing of the soak's end.
  const std::string todo = ": once the soak's 24 hours are over, collect its final evidence and run soak-final-freeze "
                           "again";
  timeutil::Time frozen;
  const std::string frozenLine = lastLineValue(content, "now_utc:");
  // The empty case is tested apart from the parse so the finding can say "none" instead of quoting
  // an empty string.
  if (frozenLine.empty() || timeutil::parseRFC3339(frozenLine, frozen))
    return {kFrozenEarly, what + " gives no now_utc time it was frozen at (" +
                              (frozenLine.empty() ? std::string("none") : textutil::quote(frozenLine)) +
                              "), so it does not show the soak's 24 hours were over" + todo};
  const timeutil::Time due = s.due();
  // Judged by the report's own freeze time, not the reader's: a report frozen at
  // 2026-06-03T23:59:59Z for a start of 2026-06-03T00:00:00Z stays too early however much later it
  // is read.
  if (!s.overAt(frozen))
    return {kFrozenEarly, what + " was frozen at now_utc " + shownBeside(frozen, due) +
                              ", before the 24 hours from its start_utc " + timeutil::formatRFC3339UTC(s.start.start) +
                              " were over at " + shownBeside(due, frozen) + todo};
  // A report frozen with a --now ahead of this reader's time says the soak was over when, by
  // this time, it may not be.
  if (at < frozen)
    return {kFrozenAhead, what + " was frozen at now_utc " + shownBeside(frozen, at) +
                              ", after this answer's time " + shownBeside(at, frozen) +
                              " (the clock, or --now): ask with --now " + timeutil::formatRFC3339UTC(frozen) +
                              " or later (a rehearsal's time), or once the clock has passed it"};
  if (!s.overAt(at))
    return {kSoakRunning, "the soak of " + textutil::lineValue(s.shown) + " (start_utc " +
                              timeutil::formatRFC3339UTC(s.start.start) + ") is still running at " +
                              timeutil::formatRFC3339UTC(at) + ": its 24 hours are over at " +
                              timeutil::formatRFC3339UTC(due)};
  return {kPass, ""};
}

// Each row gives the freeze's name, where its reports lie, and the status words accepted once the
// soak has passed. The words must match whole and in the same letters, and findings follow the row
// order.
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

// Lists the reports whose status does not fit a finished soak, one text per table row at most,
// since only the newest report of each glob is read.
std::vector<std::string> frozenBeforeTheSoakEnded(std::string_view root, const Rule& finalSoak,
                                                  const timeutil::Time& now) {
  std::vector<std::string> out;
  // Until the final soak passes there is nothing to hold the other reports against, so the list is
  // empty.
  if (!evaluateNewest(root, finalSoak, now).passed()) return out;
  for (const FrozenReportWords& f : frozenReportWords()) {
    const Matches m = newestFirst(root, f.glob);
    std::string content;
    // An absent or unreadable report is passed over, so an empty result does not show that these
    // reports exist.
    if (m.paths.empty() || evidencekit::readInput(m.paths.front(), content)) continue;
    // A report without a status line gives "", which matches none of the table's words and is
    // therefore listed.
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

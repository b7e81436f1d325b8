// Choosing the newest evidence among the matches of a pattern.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// Picks the newest match in one pass. Matches that can be examined rank by modification
// time, equal times going to the greater path. A match that cannot be examined is still a
// candidate: against the newest examined match, the greater path wins. (Comparing pairs
// with such matches is not transitive, so no sort is involved and the result does not
// depend on the order of the matches.)
std::string chooseNewest(const std::vector<std::string>& matches) {
  const std::string* best = nullptr;
  std::int64_t bestTime = 0;
  const std::string* unexamined = nullptr;
  for (const std::string& m : matches) {
    platform::FileInfo info;
    if (held::stat(m, info)) {
      if (!unexamined || m > *unexamined) unexamined = &m;
      continue;
    }
    if (!best || info.mtimeNanos > bestTime || (info.mtimeNanos == bestTime && m > *best)) {
      best = &m;
      bestTime = info.mtimeNanos;
    }
  }
  if (!best && !unexamined) return "";
  if (!best) return *unexamined;
  if (!unexamined) return *best;
  return *unexamined > *best ? *unexamined : *best;
}

std::vector<std::string> matchOrNone(std::string_view root, std::string_view pattern) {
  std::vector<std::string> matches;
  if (glob(root, pattern, matches)) matches.clear();  // a malformed pattern matches nothing
  return matches;
}

bool isFixtureName(std::string_view name) {
  return textutil::hasSuffix(name, "-test") || textutil::contains(name, "fixture");
}

}  // namespace

ReportStatus newestReportStatus(std::string_view root, std::string_view pattern) {
  std::vector<std::string> matches = matchOrNone(root, pattern);
  if (matches.empty()) return {kMissing, ""};
  ReportStatus out;
  out.path = chooseNewest(matches);
  std::string text;
  if (held::readRegularFile(out.path, text)) {
    out.status = kUnreadable;
    return out;
  }
  if (!sumsBooleanCheck(platform::dirName(out.path))) {
    out.status = kSHA256Fail;
    return out;
  }
  out.status = readStatusLine(text);
  return out;
}

std::string newestByTimeMatch(std::string_view root, std::string_view pattern) {
  return chooseNewest(matchOrNone(root, pattern));
}

Error tieBrokenNewestMatch(std::string_view root, std::string_view pattern, std::string& out) {
  out.clear();
  std::vector<std::string> matches;
  if (Error e = glob(root, platform::fromSlash(pattern), matches)) return e;
  if (matches.empty()) return Error::make("file does not exist", Error::Kind::NotExist);
  out = chooseNewest(matches);
  return {};
}

std::string lastByNameMatch(std::string_view root, std::string_view pattern) {
  std::vector<std::string> matches = matchOrNone(root, pattern);
  return matches.empty() ? "" : matches.back();  // the matcher returns byte order
}

std::string lastByNameNonFixtureMatch(std::string_view root, std::string_view pattern) {
  std::vector<std::string> matches = matchOrNone(root, pattern);
  const std::string* last = nullptr;
  for (const std::string& m : matches)
    if (!isFixtureName(platform::baseName(m))) last = &m;
  if (last) return *last;
  return matches.empty() ? "" : matches.back();  // only fixtures: keep them all
}

}  // namespace evidencekit

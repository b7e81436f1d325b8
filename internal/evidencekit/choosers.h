// Newest-evidence choosers over the matches of a pattern under a root. The root is a path,
// never part of the pattern (see glob.h); the pattern is relative to it. (The status line
// reader that newest report status applies is stage_report.h's readStatusLine.)
#pragma once

#include <string>
#include <string_view>

#include "internal/evidencekit/error.h"

namespace evidencekit {

struct ReportStatus {
  std::string status;  // "MISSING", "UNREADABLE", "SHA256_FAIL", "UNKNOWN" or the report's own
  std::string path;
};
// newest report status.
ReportStatus newestReportStatus(std::string_view root, std::string_view pattern);
// newest-by-time match: "" for no match.
std::string newestByTimeMatch(std::string_view root, std::string_view pattern);
// tie-broken newest match: the matcher's error, or the not-exist error for no match.
Error tieBrokenNewestMatch(std::string_view root, std::string_view pattern, std::string& out);
// last-by-name match: "" for no match.
std::string lastByNameMatch(std::string_view root, std::string_view pattern);
// last-by-name non-fixture match: "" for no match.
std::string lastByNameNonFixtureMatch(std::string_view root, std::string_view pattern);

}  // namespace evidencekit

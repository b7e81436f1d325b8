// The agent-mesh freeze: what every evidence freeze of the mesh shares. The output directory
// is required and used as given; it is created with its parents and held as the freeze's
// output folder (one freeze at a time, see evidencekit/output_dir.h); the JSON records are written
// in their table order, then the other whole files, then the Markdown report, and last
// SHA256SUMS.txt ("<digest>  ./<name>" over every regular file at the top of the directory,
// files left there before included). Every file goes through the platform's atomic write, so
// a link planted at a name in a reused directory is replaced, never followed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

// The result of every agent-mesh freeze.
struct EvidenceFreezeResult {
  std::string status;
  std::string output_dir;
  std::string report_path;
  std::string sha256sums;
  std::vector<std::string> findings;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
};

// The Markdown report's fixed template: the title line, an empty line, "status: ", "mode: ",
// the optional "timestamp_utc: " line, an empty line, the heading, an empty line, the check
// lines "- key: value", an empty line, "## Decision", an empty line, the decision sentence and
// then one "- finding: " line per finding. Values and findings are shown as one line each.
struct FreezeReport {
  std::string title;         // the whole first line, "# Tavrin ..."
  std::string status;
  std::string mode;          // "source-only / simulator-only / recommendation-only"
  std::string timestampUTC;  // the compact stamp; empty: no timestamp line
  std::string heading = "## Checks";
  std::vector<std::pair<std::string, std::string>> checks;
  std::string decision;
  std::vector<std::string> findings;

  std::string render() const;
};

struct FreezeRecordFile {
  std::string name;
  jsonx::Value record;
};

struct FreezeTextFile {
  std::string name;
  std::string bytes;
};

// What one freeze writes and decides.
struct FreezeContent {
  std::vector<FreezeRecordFile> records;  // indented JSON files, in this order
  std::vector<FreezeTextFile> texts;      // other whole files, after the records
  std::string reportName;
  FreezeReport report;
  // The freeze's own decision, returned on success.
  std::string status;
  std::vector<std::string> findings;
  // A failure met while the content was built: reported with its finding word once the
  // directory step has passed, before anything is written.
  std::string buildFailure;
  Error buildError;
};

inline constexpr const char* kOutputDirRequired = "output dir is required";

// Whether the output directory is blank after trimming; if so, fills the refusal result
// (FAIL, "output_dir_required", no paths) and returns its error.
Error requireOutputDir(std::string_view outputDir, EvidenceFreezeResult& out);

// Writes one freeze's evidence directory. Any failure stops at once: the result is FAIL with
// that failure's one finding ("output_dir_required", "mkdir_failed", "write_failed:<name>",
// "sha256sums_failed" or the build failure's word), output_dir as given (empty for a blank
// one), empty report and sums paths, and the error is returned; files written before it stay.
// On success the result carries the content's status and findings, output_dir as given and
// the report and sums paths joined and cleaned.
Error writeFreeze(std::string_view outputDir, const FreezeContent& content, EvidenceFreezeResult& out);

// The given time, or the clock when it is zero.
timeutil::Time settleTime(const timeutil::Time& t);

}  // namespace agentmesh

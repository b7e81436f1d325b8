/*
 * Turns a prepared FreezeContent into an evidence directory and an EvidenceFreezeResult.
 * writeFreeze checks the path, opens the folder through evidencekit::OutputDir, writes records,
 * texts and report ahead, then seals them with the sums; the first Error ends the run through
 * fail. The Error tells whether the writing worked, while the result's status carries the caller's
 * own verdict, so FAIL can come with an empty Error.
 */
#include "internal/agentmesh/freeze.h"

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

constexpr std::uint32_t kFileMode = 0644;

// Replaces the whole result, so no path or finding from earlier survives, and hands the error back
// so that callers can return in one statement.
Error fail(EvidenceFreezeResult& out, std::string_view outputDir, std::string finding, Error e) {
  out = EvidenceFreezeResult{};
  out.status = "FAIL";
  out.output_dir = std::string(outputDir);
  out.findings = {std::move(finding)};
  return e;
}

}  // namespace

jsonx::Value EvidenceFreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", output_dir);
  v.add("report_path", report_path);
  v.add("sha256sums", sha256sums);
  addFindings(v, findings);
  return v;
}

// lineValue quotes a value holding a line break, so it cannot start a line of its own. Title,
// mode, heading, check keys and decision go in as they are and need to be single lines already.
std::string FreezeReport::render() const {
  std::vector<std::string> lines = {title, "", "status: " + textutil::lineValue(status), "mode: " + mode};
  if (!timestampUTC.empty()) lines.push_back("timestamp_utc: " + timestampUTC);
  lines.insert(lines.end(), {"", heading, ""});
  for (const auto& [key, value] : checks) lines.push_back("- " + key + ": " + textutil::lineValue(value));
  lines.insert(lines.end(), {"", "## Decision", "", decision});
  for (const auto& f : findings) lines.push_back("- finding: " + textutil::lineValue(f));
  return textutil::joinStrings(lines, "\n") + "\n";
}

Error requireOutputDir(std::string_view outputDir, EvidenceFreezeResult& out) {
  if (!textutil::trimSpace(outputDir).empty()) return {};
  return fail(out, "", "output_dir_required", Error::make(kOutputDirRequired));
}

Error writeFreeze(std::string_view outputDir, const FreezeContent& content, EvidenceFreezeResult& out) {
  out = EvidenceFreezeResult{};
  if (Error e = requireOutputDir(outputDir, out)) return e;
  // The directory is held from before the first write until after the manifest.
  evidencekit::OutputDir dir;
  if (Error e = dir.make(outputDir, "freeze")) return fail(out, outputDir, "mkdir_failed", e);
  // Checked after make, so a directory failure takes precedence over the build failure.
  if (!content.buildFailure.empty()) return fail(out, outputDir, content.buildFailure, content.buildError);
  for (const auto& f : content.records)
    if (Error e = dir.writeAheadJSON(f.name, f.record)) return fail(out, outputDir, "write_failed:" + f.name, e);
  for (const auto& f : content.texts)
    if (Error e = dir.writeAhead(f.name, f.bytes, kFileMode)) return fail(out, outputDir, "write_failed:" + f.name, e);
  const std::string reportPath = platform::join(outputDir, content.reportName);
  if (Error e = dir.writeAhead(content.reportName, content.report.render(), kFileMode))
    return fail(out, outputDir, "write_failed:" + content.reportName, e);
  const std::string sumsPath = platform::join(outputDir, evidencekit::kSumsName);
  // Sealing comes last because the sums must cover the report as well; the paths enter the result
  // once it has succeeded.
  if (Error e = dir.sealAheadAs(evidencekit::dotSlashSumsAhead))
    return fail(out, outputDir, "sha256sums_failed", e);
  out.status = content.status;
  out.output_dir = std::string(outputDir);
  out.report_path = reportPath;
  out.sha256sums = sumsPath;
  out.findings = content.findings;
  return {};
}

timeutil::Time settleTime(const timeutil::Time& t) { return t.isZero() ? timeutil::now() : t; }

}  // namespace agentmesh

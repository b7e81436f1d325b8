/*
 * Makes a freeze's evidence folder, seals it with a manifest, and supplies the checks and the
 * connection log that go with it. writeReportFreeze is the full path: it makes the folder, sends
 * four files through one EvidenceWriter, and hands that same writer to sealTree last, so the
 * manifest covers them. The two output warnings only return text and refuse nothing. judgedNow
 * rests on isZeroInstant and gives eraConnectionLog its time. A platform::Error tests true on
 * failure, hence the early returns.
 */
#include "internal/evidencerules/era_freeze.h"

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencerules/rules.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencerules {

platform::Error requireOutput(std::string_view output, std::string& dir) {
  dir = std::string(textutil::trimSpace(output));
  if (dir.empty()) return platform::Error::make("output directory is required");
  return {};
}

std::string outputOutsideRootWarning(std::string_view root, std::string_view output) {
  const std::string given(textutil::trimSpace(output));
  if (given.empty()) return "";
  // Both places as the system reads their paths: links resolved, a step back taken from where
  // a link leads.
  std::string rootAt, logs, outputAt;
  if (evidencekit::resolveOnDisk(auditRoot(root), rootAt)) return "";
  // The root is already resolved, but deploy-logs may itself be a link, so the joined path is
  // resolved again before it is compared with outputAt.
  if (evidencekit::resolveOnDisk(platform::join(rootAt, "deploy-logs"), logs)) return "";
  if (evidencekit::resolveOnDisk(given, outputAt)) return "";
  // Below deploy-logs, never deploy-logs itself: the audits look in the folders there.
  if (evidencekit::isSubpath(logs, outputAt) && !evidencekit::isSubpath(outputAt, logs)) return "";
  return "output_dir " + textutil::lineValue(outputAt) + " does not lie below " + textutil::lineValue(logs) +
         ": later audits will not find it; run from the root, or give a full path";
}

std::string outputOutsideAnyDeployLogsWarning(std::string_view output) {
  const std::string given(textutil::trimSpace(output));
  std::string outputAt;
  if (given.empty() || evidencekit::resolveOnDisk(given, outputAt)) return "";
  // The climb starts at the parent, so an output itself named deploy-logs does not count:
  // /a/deploy-logs/x matches at the first step, while /a/deploy-logs goes on to the top, where
  // dirName gives back its own argument.
  for (std::string at = platform::dirName(outputAt); at != platform::dirName(at); at = platform::dirName(at))
    if (platform::baseName(at) == "deploy-logs") return "";
  // The current folder's deploy-logs may be a link to a folder of another name; an output below
  // that target still gets no warning.
  return outputOutsideRootWarning(".", given);
}

platform::Error sealTree(const evidencekit::EvidenceWriter& w, std::string* written) {
  // Through the folder the writer holds: the files written before it are synced first, and
  // the manifest after its rename.
  evidencekit::OutputDir* out = &w.output();
  if (w.ahead()) {
    // Written ahead: the manifest over the folder as it will be, placed with the files as one act.
    const auto sumsOf = [](const platform::Dir& dir, const std::vector<evidencekit::TreeFile>& ahead, std::string& text) {
      return evidencekit::treeSumsAhead(dir, ahead, evidencekit::TreeOrder::Digest, text);
    };
    if (platform::Error e = out->sealAheadAs(sumsOf)) return e;
  } else if (platform::Error e = out->seal([out] { return evidencekit::writeRecursiveSums(out->dir()); })) {
    return e;
  }
  if (written) *written = w.path(evidencekit::kSumsName);
  return {};
}

jsonx::Value ReportFreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("json_path", jsonPath);
  v.add("raw_log", rawLog);
  v.add("sha256sums", sha256sums);
  if (!warnings.empty()) v.add("warnings", jsonx::Value::strings(warnings));
  return v;
}

// Entries that are not strings are skipped. A record without the list gives an empty vector, and
// toJSON then leaves the key out.
std::vector<std::string> recordWarnings(const jsonx::Value& record) {
  std::vector<std::string> out;
  if (const jsonx::Value* list = record.find("warnings"))
    for (const jsonx::Value& w : list->items())
      if (w.isString()) out.push_back(w.asString());
  return out;
}

platform::Error writeReportFreeze(const std::string& dir, std::string_view status, const ReportFreezeFiles& files,
                                  ReportFreezeResult& out) {
  out = ReportFreezeResult{};
  // Paths gather here and move to out only after the seal, so a failure halfway never shows the
  // caller a partly filled answer.
  ReportFreezeResult done;
  done.status = std::string(status);
  done.outputDir = dir;
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.write(files.reportName, files.report, &done.reportPath)) return e;
  if (platform::Error e = w.writeRecord(files.jsonName, files.record, &done.jsonPath)) return e;
  if (platform::Error e = w.write(files.rawLogName, files.rawLog, &done.rawLog)) return e;
  // No path is kept for this one: the result has no field for it, though the manifest still lists
  // the file.
  if (platform::Error e = w.write(files.connectionLogName, files.connectionLog)) return e;
  if (platform::Error e = sealTree(w, &done.sha256sums)) return e;
  done.warnings = recordWarnings(files.record);
  out = std::move(done);
  return {};
}

platform::Error requireInputFile(std::string_view dir, std::string_view name, const std::vector<std::string>& needles) {
  std::string content;
  if (evidencekit::readInput(platform::join(dir, name), content))
    return platform::Error::make(std::string(name) + " is required");
  for (const std::string& needle : needles) {
    // An exact match is tried first; only a needle that fails it is looked for in other letters,
    // so "status: pass" in the file does not satisfy "Status: PASS" but gets the more helpful
    // finding.
    if (content.find(needle) != std::string::npos) continue;
    if (std::string finding = otherLettersFinding(name, content, needle); !finding.empty())
      return platform::Error::make(std::move(finding));
    return platform::Error::make(std::string(name) + " missing required evidence " + textutil::quote(needle));
  }
  return {};
}

bool isZeroInstant(const timeutil::Time& t) {
  // 0001-01-01T00:00:00Z in Unix seconds.
  constexpr std::int64_t kZeroSeconds = -62135596800;
  // unixSeconds already counts in UTC, so 0001-01-01T02:00:00+02:00 matches whatever its offset.
  // The nanos test keeps an instant one nanosecond later as a time really given.
  return t.isZero() || (t.unixSeconds == kZeroSeconds && t.nanos == 0);
}

timeutil::Time judgedNow(const timeutil::Time& now) {
  // With a zero instant each call reads the clock anew, so two calls may differ; a caller that
  // needs one time throughout should keep the result.
  return isZeroInstant(now) ? timeutil::now().utc() : now.utc();
}

std::string eraConnectionLog(std::string_view kind, const timeutil::Time& now) {
  std::string s = "timestamp_utc\tconnection\tresult\n";
  s += timeutil::formatRFC3339UTC(judgedNow(now));
  s += "\tlocal-";
  s += kind;
  s += "\tno-network\n";
  return s;
}

platform::Error writeEraConnectionLog(const evidencekit::EvidenceWriter& w, std::string_view name,
                                      std::string_view kind, const timeutil::Time& now, std::string* written) {
  return w.write(name, eraConnectionLog(kind, now), written);
}

}  // namespace evidencerules

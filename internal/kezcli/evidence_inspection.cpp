// evidence list|inspect|get|verify: the frozen evidence of the private beta that the beta
// expansion's release pointer names. Nothing is written or contacted.
//
// The pointer is a file, so the paths in it are not trusted: a value that is blank, absolute
// or leads out of the root (lexically or through a link) is never opened, and the record's
// directory check fails with unsafe_evidence_path instead of judging some other directory.
#include "internal/evidencekit/approved_root.h"
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

const char* const kPointerPath = "workshop/beta-expansion/release-pointer.json";
const char* const kBundleName = "kez-beta-delivery-closeout-v1.zip";

// One evidence record, with the pointer value it was derived from.
struct EvidenceRecord {
  std::string id, type, dir, summaryPath, reportPath;
  std::string source;  // the pointer value, as written
  bool safe = false;

  jsonx::Value toJSON() const {
    jsonx::Value v = jsonx::Value::map();
    v.set("id", id);
    v.set("type", type);
    v.set("dir", dir);
    v.set("summary_path", summaryPath);
    v.set("report_path", reportPath);
    return v;
  }
};

std::string underRoot(std::string_view root, std::string_view value) {
  return platform::join(root, platform::fromSlash(value));
}

// Whether a pointer value names a file strictly below the root: not blank, not absolute, and
// its cleaned join stays inside the root, also once links are followed.
bool safePointerValue(const std::string& root, const std::string& value) {
  if (textutil::trimSpace(value).empty() || platform::isAbs(value) || platform::isAbs(platform::fromSlash(value)))
    return false;
  const std::string joined = platform::clean(underRoot(root, value));
  if (joined == platform::clean(root)) return false;
  return evidencekit::isSubpath(root, joined) && evidencekit::isSubpathOnDisk(root, joined);
}

std::vector<EvidenceRecord> evidenceRecords(const std::string& root, const jsonx::Value& pointer) {
  const std::string summary = textOf(pointer, "go_nogo_summary");
  const std::string bundle = textOf(pointer, "closeout_bundle");
  EvidenceRecord goNogo{"go-nogo",
                        "private_beta_go_nogo",
                        slashRel(root, platform::dirName(underRoot(root, summary))),
                        summary,
                        textOf(pointer, "go_nogo_report"),
                        summary,
                        safePointerValue(root, summary)};
  const std::string prefix =
      textutil::hasSuffix(bundle, kBundleName) ? bundle.substr(0, bundle.size() - std::string_view(kBundleName).size())
                                                : bundle;
  EvidenceRecord closeout{"closeout",
                          "private_beta_closeout_bundle",
                          slashRel(root, platform::dirName(underRoot(root, bundle))),
                          prefix + "KEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_SUMMARY.json",
                          prefix + "KEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_REPORT.md",
                          bundle,
                          safePointerValue(root, bundle)};
  return {goNogo, closeout};
}

jsonx::Value recordsJSON(const std::vector<EvidenceRecord>& records) {
  jsonx::Value list = jsonx::Value::array();
  for (const auto& rec : records) list.push(rec.toJSON());
  return list;
}

}  // namespace

jsonx::Value betaEvidenceEntries(std::string_view root, const jsonx::Value& pointer) {
  return recordsJSON(evidenceRecords(std::string(root), pointer));
}

Answer evidenceInspectionResult(const Invocation& call, Result r) {
  resetReadOnlyView(r, "Frozen beta evidence inspected locally; no runtime or network contact was performed.");
  const std::string root = betaExpansionRoot(call.flags);

  jsonx::Value pointer;
  if (Error e = readJSONMap(underRoot(root, kPointerPath), pointer)) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("release_pointer_unreadable:" + e.text());
    r.Message = "Evidence command failed closed because the beta expansion release pointer could not be read.";
    return {std::move(r), 0};
  }
  const std::vector<EvidenceRecord> records = evidenceRecords(root, pointer);

  if (r.Verb == "list") {
    jsonx::Value data = jsonx::Value::map();
    data.set("evidence_count", static_cast<std::int64_t>(records.size()));
    data.set("evidence", recordsJSON(records));
    data.set("pointer_path", kPointerPath);
    data.set("frozen_input", textOf(pointer, "status"));
    r.Data = std::move(data);
    return {std::move(r), 0};
  }

  // An option's word is no evidence id: it is named by its place.
  std::string id(textutil::trimSpace(call.byPlace(2) ? call.shownWord(2) : call.word(2)));
  if (id.empty()) id = "go-nogo";
  const EvidenceRecord* chosen = nullptr;
  for (const auto& rec : records)
    if (rec.id == id) {
      chosen = &rec;
      break;
    }
  if (!chosen) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("evidence_target_not_found:" + id);
    r.Message =
        "Evidence command failed closed because the requested evidence target is not in the frozen release pointer.";
    jsonx::Value data = jsonx::Value::map();
    data.set("requested", id);
    data.set("available", recordsJSON(records));
    r.Data = std::move(data);
    return {std::move(r), 0};
  }

  // A summary that cannot be read simply adds no keys.
  jsonx::Value data = jsonx::Value::map();
  if (chosen->safe && !chosen->summaryPath.empty() && safePointerValue(root, chosen->summaryPath)) {
    jsonx::Value summary;
    if (!readJSONMap(underRoot(root, chosen->summaryPath), summary))
      for (auto& m : summary.members()) data.set(m.key, std::move(m.value));
  }
  ManifestCheck check;
  if (chosen->safe) {
    check = verifySHA256Manifest(underRoot(root, chosen->dir));
  } else {
    check.error = Error::make("unsafe_evidence_path:" + chosen->source);
  }
  if (check.error && r.Verb == "verify") {
    r.Status = "BLOCKED";
    r.Blockers.push_back("evidence_sha256_verify_failed:" + check.error.text());
    r.Message = "Evidence command failed closed because SHA256 verification failed.";
  }
  const bool verified = !check.error;
  data.set("evidence_id", chosen->id);
  data.set("evidence_dir", chosen->dir);
  data.set("report_path", chosen->reportPath);
  data.set("summary_path", chosen->summaryPath);
  data.set("verified", verified);
  data.set("sha256sums_hash", verified ? check.manifestDigest : std::string());
  data.set("file_count", check.verified);
  data.set("pointer_path", kPointerPath);
  r.Data = std::move(data);

  if (r.Verb == "verify" && r.Status == "PASS") r.Message = "Frozen beta evidence SHA256 manifest verified locally.";
  return {std::move(r), 0};
}

}  // namespace kezcli

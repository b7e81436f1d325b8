/*
 * Collects the papers for an operator approval into one sealed folder, with a manifest, a report
 * and a JSON record. BuildApprovalBundle judges each row of kItems through bundleItem and derives
 * the overall status without writing anything. FreezeApprovalBundle calls it, makes the folder,
 * copies the items that passed, writes its own files and seals last. Items that did not pass stay
 * listed in the record and manifest.
 */
#include "internal/sequenceux/approval_bundle.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/plain_copy.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/helpers.h"
#include "internal/sequenceux/scope_review.h"

namespace sequenceux {

namespace {

constexpr const char* kStem = "era69-operator-approval-bundle";
constexpr const char* kManifestName = "ERA69_OPERATOR_APPROVAL_BUNDLE_MANIFEST.tsv";
// bundleItem compares ids with this constant to pick the scope-file path over the report path, so
// the candidate's row must use it.
constexpr const char* kCandidateID = "candidate_scope";

// source is a slash path below the root: a plain file for the candidate, a pattern for the others.
// accepted is the word that counts as a pass for that item, next to PASS itself.
struct ItemRow {
  const char* id;
  const char* source;
  const char* bundledName;
  const char* accepted;
};
// Row order is the order of items and findings in the output. Some accepted words begin with
// BLOCKED: a scope review waiting for the canonical scope, for one, is in the state expected
// before approval.
const ItemRow kItems[] = {
    {kCandidateID, "docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json",
     "live-readonly-canary-scope.candidate.json", words::kReadyForOperatorReview},
    {"scope_review_packet", "deploy-logs/era69-scope-review-*/ERA69_SCOPE_REVIEW_REPORT.md",
     "ERA69_SCOPE_REVIEW_REPORT.md", "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE"},
    {"operator_approval_worksheet", "deploy-logs/era69-approval-worksheet-*/ERA69_OPERATOR_APPROVAL_WORKSHEET.md",
     "ERA69_OPERATOR_APPROVAL_WORKSHEET.md", "READY_FOR_OPERATOR_APPROVAL"},
    {"mtls_material_preflight", "deploy-logs/era69-mtls-material-preflight*/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
     "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md", words::kPass},
    {"operator_handoff", "deploy-logs/era69-era88-operator-handoff-*/ERA69_ERA88_OPERATOR_HANDOFF.md",
     "ERA69_ERA88_OPERATOR_HANDOFF.md", "BLOCKED_READY_FOR_OPERATOR_INPUT"},
};

std::string renderApprovalBundleReport(const jsonx::Value& record) {
  evidencekit::MarkdownReport r("Tavrin Era69 Operator Approval Bundle", record.getString("status"),
                                record.getString("created_utc"));
  r.layoutSection({"", {evidencekit::plainLine("canonical_operator_scope_status")}}, record);
  // The names in braces are the keys written by ApprovalBundleItem::toJSON; a key renamed there
  // must be renamed here too.
  r.layoutSection({"Items",
                   {"- {id}: {status} sha256_status={sha256_status} source_sha256={source_sha256} "
                    "bundled_name={bundled_name} source={source_path}"},
                   "items"},
                  record);
  return finishApprovalCommandReport(r, record);
}

}  // namespace

jsonx::Value ApprovalBundleItem::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("status", status);
  v.add("source_path", sourcePath);
  v.add("bundled_name", bundledName);
  v.add("source_sha256", sourceSHA256);
  v.add("sha256_status", sha256Status);
  v.add("required", required);
  return v;
}

// Judges one source and never fails: a missing or unreadable one becomes an item with that status.
// The word and the checksum result are kept apart, and BuildApprovalBundle asks for both.
ApprovalBundleItem bundleItem(std::string_view root, const std::string& id, const std::string& source,
                              const std::string& bundledName, bool required, const std::string& accepted) {
  ApprovalBundleItem item;
  item.id = id;
  item.bundledName = bundledName;
  item.required = required;
  if (id == kCandidateID) {
    const std::string path = platform::join(root, platform::fromSlash(source));
    const ScopeFileReview review = reviewScopeFile(path, false);
    item.sourcePath = trimRoot(root, path);
    item.sourceSHA256 = review.sha256;
    // The candidate has no sums check here; PASS means only that the file was present.
    item.sha256Status = review.present ? "PASS" : "missing";
    item.status = (review.word == accepted && item.sha256Status == "PASS") ? words::kPass : review.word;
    return item;
  }
  // Only the match chosen here is judged; if it is blocked, an older report that passed is not
  // tried.
  const std::string report = evidencekit::newestByTimeMatch(root, source);
  if (report.empty()) {
    item.status = evidencekit::kMissing;
    item.sha256Status = "missing";
    return item;
  }
  item.sourcePath = trimRoot(root, report);
  std::string bytes;
  if (readInput(report, bytes)) {
    item.status = evidencekit::kUnreadable;
    item.sha256Status = "FAIL";
  } else {
    item.status = evidencekit::readStatusLine(bytes);
    item.sourceSHA256 = platform::sha256Hex(bytes);
    // Checks the sums of the report's whole folder, so a report reading PASS can still end with
    // FAIL here.
    item.sha256Status = evidencekit::sumsBooleanCheck(platform::dirName(report)) ? "PASS" : "FAIL";
  }
  // Turns the accepted word into PASS, so a worksheet reading READY_FOR_OPERATOR_APPROVAL is
  // recorded as PASS. Other words stay as read and show up in the findings.
  if (item.status == accepted || item.status == words::kPass) item.status = words::kPass;
  return item;
}

// The header and the rows are built separately, so a column added or moved in one must be changed
// in the other.
std::string renderBundleManifest(const std::vector<ApprovalBundleItem>& items) {
  std::string out = "id\tstatus\tsha256_status\tsource_sha256\tbundled_name\tsource_path\trequired\n";
  for (const auto& i : items)
    out += evidencekit::lineValue(i.id) + "\t" + evidencekit::lineValue(i.status) + "\t" +
           evidencekit::lineValue(i.sha256Status) + "\t" + evidencekit::lineValue(i.sourceSHA256) + "\t" +
           evidencekit::lineValue(i.bundledName) + "\t" + evidencekit::lineValue(i.sourcePath) + "\t" +
           (i.required ? "true" : "false") + "\n";
  return out;
}

// Needs the writer's folder to be made already. The first failed copy ends the loop, and copied
// then holds the names done so far.
Error copyBundleItems(std::string_view root, const evidencekit::EvidenceWriter& w,
                      const std::vector<ApprovalBundleItem>& items, std::vector<std::string>& copied) {
  copied.clear();
  evidencekit::OutputDir* out = &w.output();
  for (const auto& i : items) {
    if (i.status != words::kPass || i.sourcePath.empty()) continue;
    // sourcePath has been through trimRoot, so a relative one is joined to the root again before
    // it is opened.
    const std::string source = platform::isAbs(i.sourcePath) ? i.sourcePath : platform::join(root, i.sourcePath);
    if (Error e = evidencekit::copyPlainFile(source, *out, i.bundledName, w.ahead())) return e;
    copied.push_back(i.bundledName);
  }
  return {};
}

jsonx::Value ApprovalBundle::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("canonical_operator_scope_status", canonicalOperatorScopeStatus);
  v.add("items", jsonx::listOf(items));
  v.add("approval_command", approvalCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Reads and judges only. The status starts as ready, and one failing item is enough to block it.
ApprovalBundle BuildApprovalBundle(std::string_view rootText, const timeutil::Time& now) {
  ApprovalBundle b;
  b.root = settleRoot(rootText);
  b.createdUTC = createdUTC(settleTime(now));
  b.approvalCommand = approvalPackageCommand();
  b.canonicalOperatorScopeStatus = reviewScopeFile(canonicalScopePath(b.root), true).word;
  b.status = ApprovalBundle::kReadyWord;
  for (const ItemRow& row : kItems) {
    b.items.push_back(bundleItem(b.root, row.id, row.source, row.bundledName, true, row.accepted));
    const ApprovalBundleItem& i = b.items.back();
    if (i.status != words::kPass || i.sha256Status != "PASS") {
      // Both results go into the finding: an accepted handoff whose sums do not match gives
      // "operator_handoff=PASS/FAIL".
      b.findings.push_back(i.id + "=" + i.status + "/" + i.sha256Status);
      b.status = ApprovalBundle::kBlockedWord;
    }
  }
  // A passing canonical scope overrides the items: the status becomes PASS and their findings are
  // dropped, though the items keep their own words. Otherwise the canonical scope adds a finding
  // of its own, so even a ready bundle has one.
  if (b.canonicalOperatorScopeStatus == words::kPass) {
    b.status = words::kPass;
    b.findings.clear();
  } else {
    b.findings.push_back("canonical_operator_scope=" + b.canonicalOperatorScopeStatus);
  }
  return b;
}

const evidencekit::StageSpec& approvalBundleFrame() {
  // Built once, on the first call, and shared afterwards. The "manifest" key is the one
  // FreezeApprovalBundle reports its manifest path under, so the two must match.
  static const evidencekit::StageSpec frame{kStem,
                                            "Tavrin Era69 Operator Approval Bundle",
                                            {},
                                            {"manifest"},
                                            renderApprovalBundleReport,
                                            "ERA69_OPERATOR_APPROVAL_BUNDLE.md"};
  return frame;
}

Error FreezeApprovalBundle(std::string_view rootText, std::string_view output, const timeutil::Time& now,
                           evidencekit::FreezeResult<ApprovalBundle>& out) {
  const std::string root = settleRoot(rootText);
  const evidencekit::StageSpec& frame = approvalBundleFrame();
  // The result is filled before anything is written, so a caller that gets an error still has the
  // intended folder, the list of unwritten files and the full record.
  out = {};
  const evidencekit::FolderPath at = evidencekit::outputDirOrDefault(root, output, std::string(kStem) + "-");
  out.paths.outputDir = at.path();
  out.paths.extra = evidencekit::ownFilesUnwritten(frame);
  out.record = BuildApprovalBundle(root, settleTime(now));

  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(at)) return e;
  out.paths.outputDir = evidenceDir.path();  // (a default folder: the one its hold made)
  const evidencekit::EvidenceWriter w(evidenceDir);
  std::vector<std::string> copied;
  // Runs before the bundle's own files are written, so a failed copy leaves no report claiming a
  // finished bundle.
  if (Error e = copyBundleItems(root, w, out.record.items, copied)) return e;

  const evidencekit::StageFiles names = frame.files();
  const jsonx::Value record = out.record.toJSON();
  // Paths are gathered in a separate value and handed over only after the seal, so an error on the
  // way leaves out.paths in its unwritten form.
  evidencekit::FreezePaths p;
  p.outputDir = out.paths.outputDir;
  std::string manifest;
  if (Error e = w.write(names.report, frame.report(record), &p.reportPath)) return e;
  if (Error e = w.writeRecord(names.json, record, &p.jsonPath)) return e;
  if (Error e = w.write(kManifestName, renderBundleManifest(out.record.items), &manifest)) return e;
  if (Error e = w.writeConnectionLog(names.connection, out.record.createdUTC, &p.connectionLog)) return e;
  // Must stay after the last write, since the seal is meant to cover the copies and all four files
  // written above.
  if (Error e = w.seal(&p.sha256sums)) return e;
  p.extra = {{"manifest", manifest}};
  // Null when no item passed and nothing was copied.
  p.after = {{"copied_files", jsonx::Value::stringsOrNull(copied)}};
  out.paths = std::move(p);
  // The answer names the folder by its path: one that no longer leads there is said.
  return evidencekit::stillNamedAs(evidenceDir, out.paths.outputDir);
}

}  // namespace sequenceux

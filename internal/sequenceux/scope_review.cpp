/*
 * Builds two records about the candidate scope and the canonical approved scope, and renders each
 * as a Markdown report. Both builders settle the root and time, judge the two scope files with
 * reviewScopeFile, and derive a status and findings from the resulting words; the worksheet also
 * decodes the candidate's assets. The renderers work from the JSON that toJSON produces, not from
 * the structs, so a key renamed in one place must be renamed in the other. In both records a
 * passing canonical scope outranks whatever is wrong with the candidate.
 */
#include "internal/sequenceux/scope_review.h"

#include "internal/jsonx/reader.h"
#include "internal/platform/hashing.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

// Prints the heading even when the record has no field array. The suffix is appended to each name:
// the review passes an empty one, while the worksheet's turns "quorum_id" into "- quorum_id:
// <required>" for the operator to fill in.
void requiredFieldsSection(evidencekit::MarkdownReport& r, const jsonx::Value& record, const char* suffix) {
  r.section("Required Approval Fields");
  if (const jsonx::Value* fields = record.find("required_approval_fields"); fields && fields->isArray())
    for (const auto& f : fields->items()) r.line("- " + evidencekit::lineValue(f.isString() ? f.asString() : "") + suffix);
}

std::string renderScopeReviewReport(const jsonx::Value& record) {
  evidencekit::MarkdownReport r("Tavrin Era69 Scope Review", record.getString("status"), record.getString("created_utc"));
  // The empty title and plainLine entries put these rows straight under created_utc, with no
  // heading and no dash. The worksheet instead lists its rows as dashed items under "Scope".
  r.layoutSection({"",
                   {evidencekit::plainLine("candidate_scope_path"), evidencekit::plainLine("approved_scope_path"),
                    evidencekit::plainLine("candidate_scope_status"), evidencekit::plainLine("approved_scope_status"),
                    evidencekit::plainLine("candidate_asset_count"), evidencekit::plainLine("approved_asset_count")}},
                  record);
  requiredFieldsSection(r, record, "");
  return finishApprovalCommandReport(r, record);
}

std::string renderApprovalWorksheetReport(const jsonx::Value& record) {
  evidencekit::MarkdownReport r("Tavrin Era69 Operator Approval Worksheet", record.getString("status"),
                                record.getString("created_utc"));
  r.layoutSection({"Scope",
                   {"candidate_scope_path", "candidate_scope_sha256", "approved_scope_path", "candidate_scope_status",
                    "approved_scope_status"}},
                  record);
  r.section("Assets");
  const jsonx::Value* assets = record.find("assets");
  // A null list (candidate not decoded) and an empty one both print "- none"; the findings tell
  // the two apart.
  if (!assets || !assets->isArray() || assets->size() == 0) r.line("- none");
  if (assets && assets->isArray())
    for (const auto& a : assets->items())
      r.line(evidencekit::fillLine("- asset: {asset_id} {address}:{port} {protocol} expected_identity={expected_identity}",
                                   a));
  requiredFieldsSection(r, record, ": <required>");
  return finishApprovalCommandReport(r, record);
}

}  // namespace

// The order here is the order in the JSON and in both reports. The list is built once and shared
// by reference; the records take copies.
const std::vector<std::string>& requiredApprovalFields() {
  static const std::vector<std::string> fields = {
      "operator_approval_id", "guardian_validation_id", "quorum_id",      "rollback_plan_id",     "revocation_plan_id",
      "emergency_freeze_id",  "approve_switch",         "execute_switch", "commit_approved_scope"};
  return fields;
}

std::string approvalPackageCommand() { return twoBackslashes(commands::kOperatorScope); }

// ---- the scope review ----

jsonx::Value ScopeReview::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("approved_scope_path", approvedScopePath);
  v.add("candidate_scope_present", candidateScopePresent);
  v.add("approved_scope_present", approvedScopePresent);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("approved_scope_status", approvedScopeStatus);
  v.add("candidate_asset_count", candidateAssetCount);
  v.add("approved_asset_count", approvedAssetCount);
  v.add("required_approval_fields", jsonx::Value::strings(requiredApprovalFields));
  v.add("approval_command", approvalCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Only the canonical scope decides the status. The candidate's word, presence and asset count are
// recorded in either case, but they can add a finding only while the canonical scope is not
// passing.
ScopeReview BuildScopeReview(std::string_view rootText, const timeutil::Time& now) {
  ScopeReview s;
  s.root = settleRoot(rootText);
  s.createdUTC = createdUTC(settleTime(now));
  const std::string candidatePath = candidateScopePath(s.root), approvedPath = canonicalScopePath(s.root);
  const ScopeFileReview candidate = reviewScopeFile(candidatePath, false);
  const ScopeFileReview approved = reviewScopeFile(approvedPath, true);
  s.candidateScopePath = trimRoot(s.root, candidatePath);
  s.approvedScopePath = trimRoot(s.root, approvedPath);
  s.candidateScopePresent = candidate.present;
  s.approvedScopePresent = approved.present;
  s.candidateScopeStatus = candidate.word;
  s.approvedScopeStatus = approved.word;
  s.candidateAssetCount = candidate.assetCount;
  s.approvedAssetCount = approved.assetCount;
  s.requiredApprovalFields = requiredApprovalFields();
  s.approvalCommand = approvalPackageCommand();
  // Returns before any finding is added, so PASS has none even if the candidate is missing or
  // invalid; candidateScopeStatus still shows its state.
  if (approved.word == words::kPass) {
    s.status = ScopeReview::kReadyWord;
    return s;
  }
  s.status = ScopeReview::kBlockedWord;
  // A ready candidate adds nothing, so the canonical finding may stand alone. With both files
  // absent the list is "candidate_scope=MISSING", then "approved_scope=MISSING".
  if (!candidateReady(candidate.word)) s.findings.push_back(candidateFinding(candidate.word));
  s.findings.push_back("approved_scope=" + approved.word);
  return s;
}

const evidencekit::Stage<ScopeReview>& scopeReviewStage() {
  static const evidencekit::Stage<ScopeReview> stage{
      {"era69-scope-review", "Tavrin Era69 Scope Review", {}, {}, renderScopeReviewReport}, BuildScopeReview};
  return stage;
}

// ---- the approval worksheet ----

jsonx::Value ApprovalWorksheetAsset::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("asset_id", assetID);
  v.add("address", address);
  v.add("port", port);
  v.add("protocol", protocol);
  v.add("expected_identity", expectedIdentity);
  return v;
}

// Decodes into a local list and moves it to the result only at the end, so a decoding failure
// leaves out.assets null instead of half filled. The digest is taken first, over the untouched
// bytes, and therefore survives invalid JSON.
WorksheetAssets approvalWorksheetAssetsOf(std::string_view candidate) {
  WorksheetAssets out;
  out.sha256 = platform::sha256Hex(candidate);
  std::vector<ApprovalWorksheetAsset> assets;
  jsonx::RecordReader r("ScopeCandidate");
  r.custom("assets", [&assets](const jsonx::Value& v, const std::string& path) -> Error {
    if (!v.isArray()) return jsonx::typeError(v, path, "[]sequenceux.ApprovalWorksheetAsset");
    assets.clear();  // a later "assets" member replaces an earlier one
    for (const auto& item : v.items()) {
      ApprovalWorksheetAsset a;
      // A null item is not an error: it stays a default asset with blank texts and port 0, which
      // the completeness check below then reports.
      if (!item.isNull()) {
        jsonx::RecordReader ar("ApprovalWorksheetAsset");
        ar.field("asset_id", &a.assetID)
            .field("address", &a.address)
            .field("port", &a.port)
            .field("protocol", &a.protocol)
            .field("expected_identity", &a.expectedIdentity);
        // One badly typed member, such as port "443" given as text, fails the whole read, so no
        // asset from that candidate is listed.
        if (Error e = ar.read(item)) return e;
      }
      assets.push_back(std::move(a));
    }
    return {};
  }, [&assets] { assets.clear(); });
  if (r.readText(candidate)) {
    out.findings.push_back("candidate_scope_invalid_json");
    return out;
  }
  // Trimming comes before the check so that a protocol of " " counts as blank. The trimmed values
  // are also the ones listed in the worksheet.
  for (auto& a : assets) {
    a.assetID = textutil::trim(a.assetID);
    a.address = textutil::trim(a.address);
    a.protocol = textutil::trim(a.protocol);
    a.expectedIdentity = textutil::trim(a.expectedIdentity);
    // Expected identity may be blank. An incomplete asset stays in the list, and each one adds its
    // own finding, so two such assets give the same word twice.
    if (a.assetID.empty() || a.address.empty() || a.protocol.empty() || a.port <= 0)
      out.findings.push_back("candidate_asset_incomplete");
  }
  if (assets.empty()) out.findings.push_back("candidate_assets_missing");
  // Set even when the list is empty: an empty list means the candidate decoded but has no assets,
  // null means it did not decode.
  out.assets = std::move(assets);
  return out;
}

// On a read failure both the assets and the digest stay unset, the same result
// BuildApprovalWorksheet gives for an absent candidate.
WorksheetAssets approvalWorksheetAssets(std::string_view candidatePath) {
  std::string bytes;
  if (readInput(candidatePath, bytes)) {
    WorksheetAssets out;
    out.findings.push_back("candidate_scope_unreadable");
    return out;
  }
  return approvalWorksheetAssetsOf(bytes);
}

jsonx::Value ApprovalWorksheet::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("approved_scope_path", approvedScopePath);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("approved_scope_status", approvedScopeStatus);
  // Keeps null apart from an empty array, so a reader of the JSON can tell an undecoded candidate
  // from one without assets.
  v.add("assets", assets ? jsonx::listOf(*assets) : jsonx::Value());
  v.add("required_approval_fields", jsonx::Value::strings(requiredApprovalFields));
  v.add("approval_command", approvalCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Settles the status in three steps whose order matters: the candidate's own word, then the asset
// findings, which can only downgrade a ready status, then the canonical scope, which overrides
// both.
ApprovalWorksheet BuildApprovalWorksheet(std::string_view rootText, const timeutil::Time& now) {
  ApprovalWorksheet w;
  w.root = settleRoot(rootText);
  w.createdUTC = createdUTC(settleTime(now));
  const std::string candidatePath = candidateScopePath(w.root), approvedPath = canonicalScopePath(w.root);
  // The candidate is read once: its word, its assets and its digest describe the same bytes.
  const ScopeFileReview candidate = reviewScopeFile(candidatePath, false);
  const ScopeFileReview approved = reviewScopeFile(approvedPath, true);
  WorksheetAssets assets;
  // Decodes the content reviewScopeFile already returned instead of opening the path again, which
  // could yield different bytes.
  if (candidate.present) {
    assets = approvalWorksheetAssetsOf(candidate.content);
  } else {
    assets.findings.push_back("candidate_scope_unreadable");
  }
  w.candidateScopePath = trimRoot(w.root, candidatePath);
  w.candidateScopeSHA256 = assets.sha256;
  w.approvedScopePath = trimRoot(w.root, approvedPath);
  w.candidateScopeStatus = candidate.word;
  w.approvedScopeStatus = approved.word;
  // Moves only the list out; assets.findings is still needed further down.
  w.assets = std::move(assets.assets);
  w.requiredApprovalFields = requiredApprovalFields();
  w.approvalCommand = approvalPackageCommand();

  if (!candidate.present) {
    w.status = "BLOCKED_CANDIDATE_SCOPE_MISSING";
    w.findings.push_back(candidateFinding(candidate.word));
  } else if (candidateReady(candidate.word)) {
    w.status = ApprovalWorksheet::kReadyWord;
  } else {
    w.status = words::kBlockedCandidateScopeInvalid;
    w.findings.push_back(candidateFinding(candidate.word));
  }
  // Asset problems follow the candidate finding. A candidate judged ready but holding an asset
  // with port 0 drops to the invalid status here, while a missing candidate keeps its more
  // specific status.
  if (!assets.findings.empty()) {
    w.findings.insert(w.findings.end(), assets.findings.begin(), assets.findings.end());
    if (w.status == ApprovalWorksheet::kReadyWord) w.status = words::kBlockedCandidateScopeInvalid;
  }
  // Has to stay last: a passing canonical scope replaces any blocked status and clears the
  // findings gathered above. The asset list and digest are left as they were.
  if (approved.word == words::kPass) {
    w.status = words::kPass;
    w.findings.clear();
  } else if (w.status == ApprovalWorksheet::kReadyWord) {
    // Reached only if no asset finding downgraded the status, so a ready worksheet still carries
    // one finding: the operator has yet to sign.
    w.findings.push_back("operator_signature_required");
  }
  return w;
}

// The empty layout lists go with the custom renderer, which lays out the report itself. Unlike the
// scope review, this stage names its report and JSON files explicitly.
const evidencekit::Stage<ApprovalWorksheet>& approvalWorksheetStage() {
  static const evidencekit::Stage<ApprovalWorksheet> stage{{"era69-approval-worksheet",
                                                            "Tavrin Era69 Operator Approval Worksheet",
                                                            {},
                                                            {},
                                                            renderApprovalWorksheetReport,
                                                            "ERA69_OPERATOR_APPROVAL_WORKSHEET.md",
                                                            "ERA69_OPERATOR_APPROVAL_WORKSHEET.json"},
                                                           BuildApprovalWorksheet};
  return stage;
}

}  // namespace sequenceux

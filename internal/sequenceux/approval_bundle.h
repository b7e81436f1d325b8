// The approval bundle: copies of the five pieces of evidence the operator's approval rests on
// (the candidate scope, the newest scope review, worksheet, mTLS material preflight and
// operator handoff) in one evidence directory, each with where it came from, its status, its
// digest and whether its directory still verifies, in the record, the report and a
// tab-separated manifest. An item and its manifest row are shared with the decision bundle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

struct ApprovalBundleItem {
  std::string id;
  std::string status;      // "PASS" for an accepted word, else the source's word, "MISSING" without one
  std::string sourcePath;  // relative to the root; "" when no source was found
  std::string bundledName;
  std::string sourceSHA256;  // "" when the source cannot be read
  std::string sha256Status;  // "PASS", "FAIL" or "missing"
  bool required = true;

  jsonx::Value toJSON() const;
};

// One item: the candidate ("candidate_scope", source a path under the root, judged in candidate
// mode) or a report (source a pattern under the root, its newest match). The source is read
// once: its word and its digest describe the same bytes.
ApprovalBundleItem bundleItem(std::string_view root, const std::string& id, const std::string& source,
                              const std::string& bundledName, bool required, const std::string& accepted);

// The manifest of a bundle's items: the header and one tab-separated row per item.
std::string renderBundleManifest(const std::vector<ApprovalBundleItem>& items);

// Copies every item whose status is PASS (and that has a source) under its bundled name into
// the directory, as a regular file only: a source that is a link or not a regular file fails
// the copy. The names copied, in item order; the first failure ends the copies.
Error copyBundleItems(std::string_view root, const evidencekit::EvidenceWriter& w,
                      const std::vector<ApprovalBundleItem>& items, std::vector<std::string>& copied);

struct ApprovalBundle {
  std::string schema = "tavrin.era69.operator_approval_bundle.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord, "PASS" or kBlockedWord
  std::string root;
  std::string canonicalOperatorScopeStatus;
  std::vector<ApprovalBundleItem> items;
  std::string approvalCommand;
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // null when none

  static constexpr const char* kReadyWord = "READY_FOR_OPERATOR_APPROVAL";
  static constexpr const char* kBlockedWord = "BLOCKED_APPROVAL_BUNDLE_INCOMPLETE";

  jsonx::Value toJSON() const;
};

// Builds the bundle's record under the root (blank: "."); a zero time means the clock. Copies
// nothing.
ApprovalBundle BuildApprovalBundle(std::string_view root, const timeutil::Time& now);

// The report's frame, stem "era69-operator-approval-bundle", report
// "ERA69_OPERATOR_APPROVAL_BUNDLE.md".
const evidencekit::StageSpec& approvalBundleFrame();

// Builds, copies the accepted items, then writes the report, the record, the manifest, the
// connection log and SHA256SUMS.txt (over the copies too). The freeze result adds the
// manifest's path and, after sha256sums, copied_files (null when nothing was copied).
Error FreezeApprovalBundle(std::string_view root, std::string_view output, const timeutil::Time& now,
                           evidencekit::FreezeResult<ApprovalBundle>& out);

}  // namespace sequenceux

// The end of the operator review chain. The decision bundle gathers into one frozen directory
// what the operator decides on: a copy of the candidate scope and of the six newest reports
// of the chain, a start-here card with the exact approval command, the report, the record and
// a manifest of the items. The decision bundle preflight checks such a directory before the
// operator acts on it. Neither runs anything: the approval command stays for the operator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_bundle.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/words.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

// ---- the decision bundle ----

// Its items are the approval bundle's item record, listed and copied by the approval bundle's
// manifest writer and copy.

// A plain file: PASS when it can be read (the accepted word plays no part).
ApprovalBundleItem decisionBundleFileItem(std::string_view root, const std::string& id, const std::string& source,
                                          const std::string& bundledName, bool required, const std::string& accepted);
// A stage report: its status line, PASS when it is the accepted word or PASS itself; its
// sha256 status FAIL when the report's directory manifest does not verify.
ApprovalBundleItem decisionBundleEvidenceItem(std::string_view root, const std::string& id, const std::string& source,
                                              const std::string& bundledName, bool required,
                                              const std::string& accepted);

struct OperatorDecisionBundle {
  std::string schema = "tavrin.era69.operator_decision_bundle.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string candidateScopeSHA256;
  std::string reviewPreflightStatus;
  std::string reviewStatus;
  std::string proposalStatus;
  std::string actionPreflightStatus;
  std::string approvalPreflightStatus;
  std::string handoffStatus;
  std::string nextCommand;
  std::string startHere = "START_HERE_OPERATOR_DECISION.md";
  bool approvalGranted = false;
  bool approvedScopeWritten = false;
  std::vector<ApprovalBundleItem> items;
  Boundaries boundaries;
  std::vector<std::string> findings;

  static constexpr const char* kReadyWord = words::kReadyForOperatorDecisionBundle;
  static constexpr const char* kBlockedWord = "BLOCKED_OPERATOR_DECISION_BUNDLE";

  jsonx::Value toJSON() const;
};

// The next command counts only when it is bound to the candidate digest in the one known form
// of the fill command; otherwise the bundle is blocked and the card shows no command.
OperatorDecisionBundle BuildOperatorDecisionBundle(std::string_view root, const timeutil::Time& now);

std::string renderOperatorDecisionBundleReport(const OperatorDecisionBundle& b);
std::string renderOperatorDecisionStartHere(const OperatorDecisionBundle& b);
std::string renderOperatorDecisionBundleManifest(const OperatorDecisionBundle& b);

// Builds, copies every PASS item with a source (regular files only) under its bundled name,
// then writes the card, the manifest, the report, the record, the connection log and
// SHA256SUMS.txt over them all. The result adds the manifest's path and, after sha256sums,
// copied_files (null when nothing was copied).
Error FreezeOperatorDecisionBundle(std::string_view root, std::string_view output, const timeutil::Time& now,
                                   evidencekit::FreezeResult<OperatorDecisionBundle>& out);

// ---- the decision bundle preflight ----

struct OperatorDecisionBundlePreflight {
  std::string schema = "tavrin.era69.operator_decision_bundle_preflight.v1";
  std::string createdUTC;
  std::string status = kBlockedWord;
  std::string root;
  std::string bundleDir;
  std::string bundleReport;
  std::string bundleJSON;
  std::string bundleManifest;
  bool bundleSHA256OK = false;
  std::string candidateScopeSHA256;
  std::string actualCandidateScopeSHA256;
  std::string bundledCandidateScopeSHA256;
  bool candidateScopeSHA256Matches = false;
  std::int64_t copiedFileCount = 0;
  bool requiredBundledFilesPresent = false;
  bool startHerePresent = false;
  bool startHereSHA256OK = false;
  bool startHereCommandMatches = false;
  bool startHereBoundariesOK = false;
  std::string reviewPreflightStatus;
  std::string reviewStatus;
  std::string nextCommand;
  std::string nextCommandSHA256;
  bool nextCommandSHABound = false;
  std::string startHereCommandSHA256;
  bool approvalGranted = false;
  bool approvedScopeWritten = false;
  bool canonicalScopePresent = false;
  bool bundleRunsLiveRunner = false;
  bool bundleUsesCurl = false;
  Boundaries boundaries;
  std::vector<std::string> findings;

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_DECISION_BUNDLE_PREFLIGHT";

  jsonx::Value toJSON() const;
};

// The body of the first fenced block of the language, trimmed; "" without one.
std::string extractMarkdownCodeBlock(std::string_view text, std::string_view language);

// Checks the bundle in bundleDir (used unchanged when not blank) or else the newest frozen
// bundle under the root. Without a bundle directory nothing is read: every value taken from a
// bundle stays empty, false or 0 (no bundle file is looked up in the working directory).
OperatorDecisionBundlePreflight BuildOperatorDecisionBundlePreflight(std::string_view root, const timeutil::Time& now,
                                                                     const std::string& bundleDir);
const evidencekit::Stage<OperatorDecisionBundlePreflight, std::string>& decisionBundlePreflightStage();

}  // namespace sequenceux

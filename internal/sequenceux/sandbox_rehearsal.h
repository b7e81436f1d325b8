// The approval sandbox rehearsal: proves, before anything is approved for real, that the whole
// approval path can pass. It builds a private evidence root ("sandbox-root") inside its own
// output directory, copies the real candidate scope and the newest mTLS preflight evidence
// into it, fills the inputs with synthetic identifiers derived from the candidate's digest,
// and runs the fill, the verify-gated apply, the lifecycle, the secret scan and the pre-live
// audit against it. The real canonical scope is never written: the rehearsal checks that it
// is the same file (present or not, and its bytes) before and after.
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

struct OperatorApprovalSandboxRehearsal {
  std::string schema = "tavrin.era69.operator_approval_sandbox_rehearsal.v1";
  std::string createdUTC;
  std::string status = words::kPass;  // or kBlockedWord when there is any finding
  std::string root;
  std::string outputDir;  // as chosen, not made relative to the root
  std::string sandboxRoot;
  std::string realCanonicalScopePath;
  bool realCanonicalScopePresentBefore = false;
  bool realCanonicalScopePresentAfter = false;
  std::string candidateScopePath;
  std::string candidateScopeStatus;
  std::string candidateScopeSHA256;  // "" when the candidate cannot be read
  std::string sourceMTLSEvidence;
  bool sourceMTLSSHA256OK = false;
  std::string sandboxInputsFillEvidence;
  std::string sandboxInputsFillStatus;
  std::string sandboxApplyEvidence;
  std::string sandboxApplyStatus;
  std::string sandboxReadyGateStatus;
  bool sandboxReadyForLiveRunner = false;
  bool sandboxScopeWritten = false;
  std::string sandboxApprovalLifecycleEvidence;
  std::string sandboxApprovalLifecycleStatus;
  std::string sandboxEvidenceSecretScanEvidence;
  std::string sandboxEvidenceSecretScanStatus;
  std::string sandboxPreLiveAuditEvidence;
  std::string sandboxPreLiveAuditStatus;
  bool sandboxPreLiveReady = false;
  bool sandboxEvidenceSHA256OK = false;
  Boundaries boundaries;
  std::vector<std::string> findings;  // in step order; null when none

  static constexpr const char* kReadyWord = words::kPass;
  static constexpr const char* kBlockedWord = "BLOCKED_SANDBOX_REHEARSAL";

  jsonx::Value toJSON() const;
};

// The synthetic approval values of a candidate digest: the digest declared, the six
// identifiers "sandbox-op-" and the like followed by its first twelve characters, and the
// three switches on.
OperatorScopeApprovalInput sandboxApprovalInput(std::string_view digest);

// True when deploy-logs/era69-*/SHA256SUMS.txt below the sandbox root matches at least once
// and every matched directory verifies.
bool sandboxEvidenceSHA256OK(std::string_view sandboxRoot);

// The tab-separated manifest: the header and the seven rows.
std::string renderOperatorApprovalSandboxRehearsalManifest(const OperatorApprovalSandboxRehearsal& r);

// The report's frame (title and layout), stem "era69-operator-approval-sandbox-rehearsal".
const evidencekit::StageSpec& sandboxRehearsalFrame();

// Rehearses under the root (blank: ".") into the output directory (blank: the default one).
// The freeze result shows the record's own output_dir and, after the report and the record,
// the manifest. The error is only for the rehearsal's own files; problems of the real
// evidence and errors of the rehearsed stages are findings.
Error FreezeOperatorApprovalSandboxRehearsal(std::string_view root, std::string_view output, const timeutil::Time& now,
                                             evidencekit::FreezeResult<OperatorApprovalSandboxRehearsal>& out);

}  // namespace sequenceux

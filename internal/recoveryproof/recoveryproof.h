// Recovery proofs of the Era22 fleet: the rollback and replacement plans and the
// partial-failure preflight are built from operator options alone (nothing is read or
// contacted; only required values and forbidden boundaries are checked, and the boundary
// flags are fixed); the partial-failure chain then freezes the preflight, the recovery report
// of an operator-approved single-node drill once the preflight and the final soak have passed,
// and audits the whole chain with three evidence rules judged without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/given_now.h"
#include "internal/evidencerules/rules.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace recoveryproof {

// ---- the rollback plan ----

struct RollbackInput {
  std::string currentManifest;
  std::string previousManifest;
  std::string currentSHA;
  std::string rollbackSHA;
  std::vector<std::string> nodes;
};

struct RollbackProof {
  std::string status;
  std::string currentManifest;
  std::string previousManifest;
  std::string currentSHA;
  std::string rollbackSHA;
  std::vector<std::string> nodes;
  std::vector<std::string> verificationSteps;

  jsonx::Value toJSON() const;
};

platform::Error BuildRollbackProof(const RollbackInput& in, RollbackProof& out);

// ---- the replacement plan ----

struct ReplacementInput {
  std::string oldNodeID;
  std::string newNodeID;
  std::string oldRuntimeSHA;
  std::string newRuntimeSHA;
  bool binaryOnly = false;
  bool unknownPeerAvoided = false;
};

struct ReplacementProof {
  std::string status;
  std::string oldNodeID;
  std::string newNodeID;
  std::string oldRuntimeSHA;
  std::string newRuntimeSHA;
  std::vector<std::string> verificationSteps;

  jsonx::Value toJSON() const;
};

platform::Error BuildReplacementProof(const ReplacementInput& in, ReplacementProof& out);

// ---- the partial-failure preflight ----

struct PartialFailurePreflightInput {
  std::string runID;
  std::string soakStartUTC;           // text, never parsed
  std::string earliestCompletionUTC;  // likewise
  std::string gate10Closeout;         // paths recorded, never opened
  std::string fleetVerifierEvidence;
  std::string mtlsMatrixEvidence;
  std::string targetNodeID;
  std::string spareNodeID;
  std::string expectedRuntimeSHA;
  std::vector<std::string> nodes;
  bool soakRunning = false;
  bool mutateRuntime = false;
  bool publicExposureApproved = false;
  bool bridgeControlModeApproved = false;
  bool aiDirectMutationApproved = false;
  bool sourceCopiedToRuntimeNodes = false;
};

struct PartialFailurePreflightProof {
  std::string status;
  std::string runID;
  std::string soakStartUTC;
  std::string earliestCompletionUTC;
  std::string executionGate;
  std::string gate10Closeout;
  std::string fleetVerifierEvidence;
  std::string mtlsMatrixEvidence;
  std::string targetNodeID;
  std::string spareNodeID;
  std::string expectedRuntimeSHA;
  std::vector<std::string> nodes;
  bool soakRunning = false;
  std::vector<std::string> requiredPostSoakEvidence;
  // The time its freeze was given in place of the clock (it stamps the connection log), written
  // after earliest_completion_utc when there is one.
  evidencerules::GivenNow givenNow;

  jsonx::Value toJSON() const;
};

platform::Error BuildPartialFailurePreflightProof(const PartialFailurePreflightInput& in,
                                                  PartialFailurePreflightProof& out);

// The freeze's input: the preflight's values without the source-copy flag (a freeze always
// builds its proof with it false), the output directory and the time (zero: the clock).
struct PartialFailurePreflightFreezeInput {
  std::string outputDir;
  PartialFailurePreflightInput proof;
  timeutil::Time now;
};

struct PartialFailurePreflightFreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string sha256sums;

  jsonx::Value toJSON() const;
};

platform::Error FreezePartialFailurePreflight(const PartialFailurePreflightFreezeInput& in,
                                              PartialFailurePreflightFreezeResult& out);
std::string renderPartialFailurePreflightReport(const PartialFailurePreflightProof& p);
std::string partialFailurePreflightConnectionLog(const timeutil::Time& now);

// ---- the partial-failure recovery ----

// The three rules of the chain: the preflight, the final soak report, the recovery report.
const std::vector<evidencerules::Rule>& partialFailureRules();

// Newest-match evaluation with the needles and the report compared ignoring letter case.
evidencerules::Requirement evaluateEvidenceRule(std::string_view root, const evidencerules::Rule& rule,
                                                const timeutil::Time& now = {});

// The drill files the recovery freeze requires in its output directory, in order, with the
// target node filled into their lines.
struct DrillFile {
  std::string name;
  std::vector<std::string> lines;
};
std::vector<DrillFile> drillFiles(std::string_view targetNodeID);

struct PartialFailureFreezeInput {
  std::string root;
  std::string outputDir;
  std::string targetNodeID;
  std::string spareNodeID;
  std::string expectedRuntimeSHA;
  timeutil::Time now;  // the time the final soak report is judged by (the zero instant: the clock)
};

struct PartialFailureFreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string sha256sums;

  jsonx::Value toJSON() const;
};

platform::Error requirePartialFailureInput(std::string_view dir, std::string_view name,
                                           const std::vector<std::string>& lines);
// A time given in place of the clock (the final soak judged at it) is written at the end.
std::string renderPartialFailureRecoveryReport(std::string_view target, std::string_view spare,
                                               std::string_view expectedSHA,
                                               const evidencerules::GivenNow& given = {});
// Refuses unless the preflight and the final soak pass and the four drill files hold their
// lines; then writes the recovery report and the manifest over the output directory.
platform::Error FreezePartialFailureRecovery(const PartialFailureFreezeInput& in, PartialFailureFreezeResult& out);

// ---- the partial-failure evidence audit ----

struct PartialFailureEvidenceReport {
  evidencerules::Audit audit;
  evidencerules::GivenNow givenNow;  // the time given in place of the clock, after the status

  // status, requirements, open_requirements, the fixed scope and flags, findings (left out
  // when there are none).
  jsonx::Value toJSON() const;
};

// Judges the three rules under the root ("." when blank) at now (the zero instant: the clock),
// the time the final soak report is judged by. Never fails.
PartialFailureEvidenceReport AuditPartialFailureEvidence(std::string_view root, const timeutil::Time& now = {});
std::string renderPartialFailureEvidenceReport(const PartialFailureEvidenceReport& r);
std::string renderPartialFailureEvidenceConnectionLog(const timeutil::Time& now);

using PartialFailureEvidenceFreezeResult = evidencerules::ReportFreezeResult;

// Writes the audit's report, JSON, raw log and connection log and the manifest, whatever
// its status.
platform::Error FreezePartialFailureEvidence(std::string_view root, std::string_view output,
                                             const timeutil::Time& now, PartialFailureEvidenceFreezeResult& out);

}  // namespace recoveryproof

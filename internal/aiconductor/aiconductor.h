// The AI conductor (era113 to era120): turns the greatest-named frozen topology console into
// a recommendation-only plan. One draft recommendation and one approval-queue entry per
// asset, a policy compiler that denies everything but drafting, a simulation proof and a
// non-mutation proof. Nothing is executed, admitted or contacted.
//
// It is not a gate stage: its output directory is required, it says PASS or FAIL with
// snake-case findings (several at once), its record puts status before created_utc, and it
// writes its JSON files before its report. The pre-control certification looks for
// "status: PASS" and the boundary lines anywhere in that report, so nothing read from the
// topology file ever reaches the report as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace aiconductor {

using Error = platform::Error;

inline constexpr const char* kPass = "PASS";
inline constexpr const char* kFail = "FAIL";
// Below the root; the greatest full path in byte order wins, whatever the times.
inline constexpr const char* kTopologyPattern = "deploy-logs/era105-era112-topology-console-*/TOPOLOGY_CONSOLE_V2.json";

// ---- the input view of the topology console file ----

struct topologyAsset {
  std::string assetID;
  std::string kind;
  std::string address;
  std::string admissionState;
  std::string trustClass;
  std::string evidenceRef;
};

struct topologyQueue {
  std::string assetID;
};

// The keys the conductor reads; every other key of the file is ignored.
struct topologyConsole {
  std::string schema;  // read, not compared
  std::string status;
  bool localStaticOnly = false;
  bool mutatingControls = false;
  bool requiresNetwork = false;
  bool publicExposure = false;
  bool bridgeControlMode = false;
  bool aiDirectMutation = false;
  bool automaticAdmission = false;
  std::vector<topologyAsset> assets;
  std::vector<topologyQueue> admissionQueue;  // read, not used
};

// Reads the file's bytes unchanged (a byte-order mark fails), as a regular file only and
// bounded: keys match a field exactly, else without regard to case; unknown keys are
// ignored; a value of the wrong type fails.
Error readTopologyConsole(std::string_view path, topologyConsole& out);

// A fixed description of why the file could not be read: the kind of failure and, for
// malformed JSON, its line and column ("invalid JSON at line 1, column 15", "not a regular
// file", a type mismatch naming our own field). It never holds a byte of the file, nor a
// line break.
std::string readFailure(const Error& e);

// ---- the plan ----

struct Recommendation {
  std::string recommendationID;
  std::string assetID;
  std::string recommendationType;
  std::string actionClass = "draft_only";
  bool nonExecutable = true;
  std::string evidenceRef;
  double confidence = 0;
  std::int64_t riskScore = 0;
  std::string riskLevel;
  std::string requiredApproval = "operator_and_guardian";
  std::string explanation;

  jsonx::Value toJSON() const;
};

struct ApprovalQueueItem {
  std::string queueID;
  std::string recommendationID;
  std::string assetID;
  bool requiresOperator = true;
  bool requiresGuardian = true;
  bool executable = false;

  jsonx::Value toJSON() const;
};

struct PolicyCompiler {
  bool denyByDefault = true;
  std::vector<std::string> allowedActionClasses;
  bool simulationRequired = true;
  bool directMutationDenied = true;
  bool automaticAdmissionDenied = true;
  bool controlModeDenied = true;

  jsonx::Value toJSON() const;
};

struct SimulationProof {
  bool pass = false;
  std::int64_t proposedActions = 0;
  std::int64_t runtimeMutations = 0;
  std::int64_t admissions = 0;
  std::int64_t controlOperations = 0;

  jsonx::Value toJSON() const;
};

struct NonMutationProof {
  bool pass = true;
  std::int64_t directMutations = 0;
  std::int64_t runtimeWrites = 0;
  std::int64_t admissions = 0;
  std::int64_t controlOperations = 0;
  bool networkContact = false;

  jsonx::Value toJSON() const;
};

// Written whole as AI_CONDUCTOR_V2.json; the template's values stand here.
struct Plan {
  std::string schema = "tavrin.era113_120.ai_conductor.v2";
  std::string status = kPass;
  std::string createdUTC;
  std::string topologyEvidence;
  std::string topologyEvidenceSHA256;
  bool evidenceSHAVerified = false;
  bool recommendationOnly = true;
  bool requiresNetwork = false;
  bool mutatesRuntime = false;
  bool aiDirectMutation = false;
  bool automaticAdmission = false;
  std::int64_t controlOperations = 0;
  std::int64_t writeOperations = 0;
  std::vector<Recommendation> recommendations;  // null in JSON when empty
  std::vector<ApprovalQueueItem> approvalQueue;  // null in JSON when empty
  PolicyCompiler policyCompiler;
  SimulationProof simulation;
  NonMutationProof nonMutationProof;
  std::vector<std::string> findings;  // null in JSON when empty

  jsonx::Value toJSON() const;
  jsonx::Value queueJSON() const;
};

// The draft recommendation for the asset at position n (from 1) of the console file.
Recommendation recommendationForAsset(std::size_t n, std::string_view topologyPath, const topologyAsset& asset);

// Builds the plan from the topology console under the root (used unchanged, not defaulted);
// never fails: every problem is a finding and the status FAIL. A zero time means the clock.
Plan BuildConductor(std::string_view root, const timeutil::Time& now);

// The report: 22 lines and a final line feed, the result lines taken from the plan.
std::string markdown(const Plan& plan);
std::string findingsMarkdown(const std::vector<std::string>& findings);

// The freeze's result; left empty when the freeze fails.
struct EvidenceBundle {
  std::string schema;
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string conductorPath;
  std::string queuePath;
  std::string simulationPath;
  std::string nonMutationProofPath;
  std::string sha256sums;
  bool recommendationOnly = false;
  bool aiDirectMutation = false;
  bool automaticAdmission = false;
  bool mutatesRuntime = false;
  bool requiresNetwork = false;
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

// A blank output directory fails with "output directory is required" before anything is
// read or written. Otherwise creates the directory (0755), builds the plan and writes its
// four JSON files, the raw log, the connection log, the report and, last, SHA256SUMS.txt,
// each 0644 through a temporary file renamed into place; the first failure ends the freeze
// (files already written stay) and leaves the bundle empty.
Error WriteConductorEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                             EvidenceBundle& out);

}  // namespace aiconductor

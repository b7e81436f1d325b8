// The real-execution gate of the kez epf domain: judges a target manifest and the operator's
// confirmation phrase and says whether a controlled execution handoff packet may be prepared.
// It is fail-closed and never executes: no target is contacted, no file is written, and every
// execution flag of its answer stays false even when the answer is ready.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/governancecommand/boundary.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace epfrealexecution {

inline constexpr const char* kRequiredPhrase = "CEZACXU_MLU_SBM_HSNZ_BQAQODKSL_GLEWB_DG";
inline constexpr const char* kManifestSchema = "kez.epf.real_execution.target_manifest.v1";

using BoundaryFlags = governancecommand::BoundaryFlags;
using OptionalList = std::optional<std::vector<std::string>>;  // absent (null) or a list

struct TargetManifest {
  std::string Schema;
  std::string ManifestID;
  std::string ContractID;
  std::string TargetID;
  std::string AdapterID;
  std::string Platform;
  std::string Environment;
  std::string Scope;
  std::string Operator;
  std::string ChangeTicket;
  std::string TargetRef;
  OptionalList RollbackPlan;
  OptionalList MonitoringPlan;
  OptionalList PostExecutionFreezePlan;
  OptionalList EvidenceRefs;
  BoundaryFlags Boundary;

  jsonx::Value toJSON() const;
};

struct GateResult {
  std::string Schema = "kez.epf.real_execution_gate.v1";
  std::string Status = "READY_FOR_OPERATOR_HANDOFF";
  std::string Mode = "REAL_EXECUTION_GATE_FAIL_CLOSED";
  std::string CreatedUTC;
  std::string RequiredApprovalPhrase = kRequiredPhrase;
  bool ApprovalPhraseAccepted = false;
  bool TargetManifestPresent = false;
  bool TargetManifestValid = false;
  bool ReadyForOperatorHandoff = false;
  bool RealExecutionAuthorized = false;
  bool ExecutionPerformed = false;
  bool CanExecute = false;
  bool LiveTargetContact = false;
  bool RuntimeMutation = false;
  bool PublicExposure = false;
  bool CustomerSystemAccess = false;
  bool AIDirectMutation = false;
  bool AutomaticAdmission = false;
  bool AuthorityKeyExport = false;
  bool SourceToRuntimeMovement = false;
  std::string RequiredNextArtifact = "operator-controlled execution runner bound to this exact target manifest";
  std::string HardStop =
      "This gate never mutates a live target; it only proves whether a controlled execution handoff packet may be "
      "prepared.";
  std::vector<std::string> Findings;
  std::optional<TargetManifest> Manifest;
};

// Reads the manifest at path (relative to the working directory): one leading UTF-8
// byte-order mark is dropped, unknown keys are ignored, a wrong type is an error.
jsonx::Error LoadManifest(std::string_view path, TargetManifest& out);

// The entries whose trimmed text is not empty, in their order and untrimmed.
std::vector<std::string> nonEmpty(const OptionalList& list);
// "unsafe_boundary:" and the key of every true flag, sorted.
std::vector<std::string> unsafeBoundaryFindings(const BoundaryFlags& flags);
// The manifest's findings, sorted.
std::vector<std::string> validateManifest(const TargetManifest& manifest);
// Findings sorted and the three execution flags forced false.
GateResult finalize(GateResult result);
// The decision for a manifest (or none) and a phrase; the zero time means now.
GateResult Evaluate(std::optional<TargetManifest> manifest, std::string_view phrase, timeutil::Time now);
// The answer as a string-keyed map of its 24 keys (written sorted).
jsonx::Value AsMap(const GateResult& result);

}  // namespace epfrealexecution

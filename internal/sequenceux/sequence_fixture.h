// The approval sequence's test fixture: the verbs, the Era69 documents and reports below the
// evidence root, and small documents and report lines for the unit and black-box tests.
#pragma once

#include <string>
#include <vector>

#include "internal/evidencekit/stage_report.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/testsupport/testsupport.h"
#include "internal/sequenceux/helpers.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/evidence_tree.h"

namespace sequenceux::testutil {

using evidencekit::keysOf;
using testsupport::readJSON;
using testsupport::stringsOf;

inline constexpr const char* kTemplate = "era69-operator-approval-inputs-template-freeze";
inline constexpr const char* kStage = "era69-operator-approval-inputs-stage-freeze";
inline constexpr const char* kVerify = "era69-operator-approval-verify-freeze";
inline constexpr const char* kFill = "era69-operator-approval-inputs-fill-freeze";
inline constexpr const char* kPreview = "era69-operator-scope-preview-freeze";
inline constexpr const char* kApprove = "era69-operator-scope-approve";
inline constexpr const char* kGate = "era69-ready-gate-freeze";

inline constexpr const char* kCandidateRel = "docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json";
inline constexpr const char* kPendingRel =
    "docs/tavrin-platform/era69/live-readonly-canary-approval-inputs.pending.json";
inline constexpr const char* kCanonicalRel =
    "docs/tavrin-platform/era69/live-readonly-canary-scope.operator-approved.json";
inline constexpr const char* kPreviewName = "live-readonly-canary-scope.operator-approved.preview.json";
inline constexpr const char* kMTLSName = "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";

// A candidate scope that is ready for operator review, with extra members appended (a later
// member wins over an earlier one of the same name).
inline std::string readyCandidate(const std::string& extra = "") {
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-1\", \"approved\": false, "
         "\"execute_switch\": false, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
         "\"allowed_operations\": [\"read\", \"list\"], \"assets\": [{\"id\": \"a\"}]" +
         (extra.empty() ? std::string() : ", " + extra) + "}\n";
}

// The options of an approval of the ready candidate, every one of them given.
inline std::vector<std::string> approvalOptions() {
  return {"--candidate-scope-sha256", platform::sha256Hex(readyCandidate()),
          "--operator-approval-id",   "op-1",
          "--guardian-validation-id", "g-1",
          "--quorum-id",              "q-1",
          "--rollback-plan-id",       "rb-1",
          "--revocation-plan-id",     "rv-1",
          "--emergency-freeze-id",    "ef-1",
          "--approve",                "--execute-switch",
          "--commit-approved-scope"};
}

// A filled approval inputs document declaring the given digest; extra members are appended.
inline std::string filledInputs(const std::string& digest, const std::string& extra = "") {
  return "{\"schema\": \"tavrin.era69.operator_approval_inputs.v1\", \"candidate_scope_path\": \"x\", "
         "\"candidate_scope_sha256\": \"" + digest + "\", "
         "\"operator_approval_id\": \"op-1\", \"guardian_validation_id\": \"g-1\", \"quorum_id\": \"q-1\", "
         "\"rollback_plan_id\": \"rb-1\", \"revocation_plan_id\": \"rv-1\", \"emergency_freeze_id\": \"ef-1\", "
         "\"approve\": true, \"execute_switch\": true, \"commit_approved_scope\": true" +
         (extra.empty() ? std::string() : ", " + extra) + "}\n";
}

// The ten approval values with all six identifiers present and all three switches on.
inline OperatorScopeApprovalInput completeInput(const std::string& digest = "") {
  OperatorScopeApprovalInput in;
  in.candidateScopeSHA256 = digest;
  in.operatorApprovalID = "op-1";
  in.guardianValidationID = "g-1";
  in.quorumID = "q-1";
  in.rollbackPlanID = "rb-1";
  in.revocationPlanID = "rv-1";
  in.emergencyFreezeID = "ef-1";
  in.approve = in.executeSwitch = in.commitApprovedScope = true;
  return in;
}

// ---- report lines ----

// The candidate scope lines of a report on a ready candidate with the given digest.
inline std::string readyCandidateLines(const std::string& digest) {
  return "- candidate_scope_path: " + platform::fromSlash(kCandidateRel) + "\n"
         "- candidate_scope_sha256: " + digest + "\n"
         "- candidate_scope_status: READY_FOR_OPERATOR_REVIEW\n- candidate_scope_ok: true\n";
}

// The candidate scope lines of a report whose declared digest matches the judged one.
inline std::string boundCandidateLines(const std::string& digest) {
  return "- candidate_scope_path: " + platform::fromSlash(kCandidateRel) + "\n"
         "- candidate_scope_sha256: " + digest + "\n"
         "- declared_candidate_scope_sha256: " + digest + "\n"
         "- candidate_scope_sha256_match: true\n";
}

// The nine approval field lines with every value present.
inline const std::string kAllApprovalFieldsLines =
    "- operator_approval_id_present: true\n- guardian_validation_id_present: true\n"
    "- quorum_id_present: true\n- rollback_plan_id_present: true\n- revocation_plan_id_present: true\n"
    "- emergency_freeze_id_present: true\n- approve_switch_present: true\n"
    "- execute_switch_present: true\n- commit_approved_scope: true\n";

// The "Boundaries" section at its fixed values, with the record's name for the write count.
inline std::string boundariesSection(const std::string& writeKey = "runtime_write_operations") {
  return "\n## Boundaries\n\n"
         "- network_contact_performed: false\n- live_run_performed: false\n- " + writeKey + ": 0\n"
         "- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
         "- ai_direct_mutation: false\n";
}

// The "Findings" section of a report without findings.
inline const std::string kNoFindingsSection = "\n## Findings\n\n- none\n";

inline timeutil::Time at(const char* rfc3339) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(rfc3339, t));
  return t;
}

}  // namespace sequenceux::testutil

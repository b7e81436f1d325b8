// The fixed command texts the stages of the sequence print for the operator, spelled once.
// Each is written here in its one-backslash form (".\tools\tavrinctl.exe ..."), the form of
// the guidance, lifecycle, proposal, start-here card and runner texts; the handoff table, the
// approval package and the approval preflight print the same commands with two backslashes
// per separator (twoBackslashes). Every command passes "--root ." whatever root the stage ran
// on, and its placeholders ("<id>", "<sha256>") stay literal.
#pragma once

#include <string>
#include <string_view>

namespace sequenceux {

enum class Backslashes { One, Two };

// The command with each backslash doubled (Two) or as written (One).
std::string withBackslashes(std::string_view command, Backslashes form);
inline std::string twoBackslashes(std::string_view command) { return withBackslashes(command, Backslashes::Two); }

// The placeholder in place of the candidate digest when the candidate cannot be read.
inline constexpr const char* kDigestPlaceholder = "<sha256>";

namespace commands {

inline constexpr const char* kCandidateScope =
    ".\\workshop\\tools\\tavrin-era69-scope-package.ps1";
inline constexpr const char* kOperatorApprovalWorksheet =
    ".\\tools\\tavrinctl.exe sequence era69-approval-worksheet-freeze --root .";
inline constexpr const char* kOperatorApprovalBundle =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-bundle-freeze --root .";
inline constexpr const char* kOperatorApprovalInputsTemplate =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-template-freeze --root .";
inline constexpr const char* kOperatorApprovalInputsStage =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-stage-freeze --root .";
inline constexpr const char* kOperatorApprovalInputsFillHead =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root . --candidate-scope-sha256 ";
inline constexpr const char* kOperatorApprovalInputsFillTail =
    " --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> --rollback-plan-id <id> --revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch --commit-approved-scope";
inline constexpr const char* kOperatorApprovalVerify =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-verify-freeze --root .";
inline constexpr const char* kOperatorStatus =
    ".\\tools\\tavrinctl.exe sequence era69-operator-status-freeze --root .";
inline constexpr const char* kOperatorAction =
    ".\\tools\\tavrinctl.exe sequence era69-operator-action-freeze --root .";
inline constexpr const char* kOperatorActionPreflight =
    ".\\tools\\tavrinctl.exe sequence era69-operator-action-preflight-freeze --root .";
inline constexpr const char* kOperatorApprovalIdProposal =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-id-proposal-freeze --root .";
inline constexpr const char* kOperatorApprovalReview =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-review-freeze --root .";
inline constexpr const char* kOperatorApprovalReviewPreflight =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-review-preflight-freeze --root .";
inline constexpr const char* kOperatorDecisionBundle =
    ".\\tools\\tavrinctl.exe sequence era69-operator-decision-bundle-freeze --root .";
inline constexpr const char* kOperatorDecisionBundlePreflight =
    ".\\tools\\tavrinctl.exe sequence era69-operator-decision-bundle-preflight-freeze --root .";
inline constexpr const char* kOperatorApprovalSandboxRehearsal =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-sandbox-rehearsal-freeze --root .";
inline constexpr const char* kOperatorApprovalLifecycle =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-lifecycle-freeze --root .";
inline constexpr const char* kEvidenceSecretScan =
    ".\\tools\\tavrinctl.exe sequence era69-evidence-secret-scan-freeze --root .";
inline constexpr const char* kPreLiveAudit =
    ".\\tools\\tavrinctl.exe sequence era69-pre-live-audit-freeze --root .";
inline constexpr const char* kOperatorApprovalPreflight =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-preflight-freeze --root .";
inline constexpr const char* kOperatorScopePreview =
    ".\\tools\\tavrinctl.exe sequence era69-operator-scope-preview-freeze --root . --inputs-file <filled-operator-approval-inputs.json>";
inline constexpr const char* kOperatorScope =
    ".\\workshop\\tools\\tavrin-era69-operator-scope-approval-package.ps1 -OperatorApprovalId <id> -GuardianValidationId <id> -QuorumId <id> -RollbackPlanId <id> -RevocationPlanId <id> -EmergencyFreezeId <id> -Approve -ExecuteSwitch -CommitApprovedScope";
inline constexpr const char* kOperatorScopeNative =
    ".\\tools\\tavrinctl.exe sequence era69-operator-scope-approve --root . --inputs-file <filled-operator-approval-inputs.json>";
inline constexpr const char* kOperatorScopeNativeFlagsShaBoundHead =
    ".\\tools\\tavrinctl.exe sequence era69-operator-scope-approve --root . --candidate-scope-sha256 ";
inline constexpr const char* kOperatorScopeNativeFlagsShaBoundTail =
    " --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> --rollback-plan-id <id> --revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch --commit-approved-scope";
inline constexpr const char* kOperatorApprovalApplyNative =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .";
inline constexpr const char* kMtlsPreflight =
    ".\\workshop\\tools\\tavrin-era69-mtls-material-preflight.ps1 -ClientCertPath <client.crt> -ClientKeyPath <client.key> -CaCertPath <ca.crt> -ExpectedClientCommonName <cn>";
inline constexpr const char* kReadyGate =
    ".\\workshop\\tools\\tavrin-era69-live-canary-ready-gate.ps1";
inline constexpr const char* kReadyGateNative =
    ".\\tools\\tavrinctl.exe sequence era69-ready-gate-freeze --root .";
inline constexpr const char* kLiveReadonlyCanary =
    ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1 -ExecuteLive -ClientCertPath <client.crt> -ClientKeyPath <client.key> -CaCertPath <ca.crt>";
inline constexpr const char* kEra72FinalVerifier =
    ".\\workshop\\tools\\tavrin-era69-era72-final-verifier.ps1";

}  // namespace commands

// The two commands bound to the candidate digest (a digest or "<sha256>"): the fill of the
// pending inputs and the native scope approval by flags.
std::string inputsFillCommand(std::string_view digest, Backslashes form);
std::string scopeApproveFlagsCommand(std::string_view digest, Backslashes form);

// The verify-gated apply, as the template, the inputs stage and the fill show it.
inline constexpr const char* kApplyCommand = commands::kOperatorApprovalApplyNative;

}  // namespace sequenceux

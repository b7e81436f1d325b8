// The names the approval sequence's black-box tests share: the verbs and the Era69 documents
// and reports below the evidence root.
#pragma once

namespace era69 {

// Inline constants let several test sources include this header without clashing definitions. They
// are plain pointers, so == between two compares addresses, not text.
inline constexpr const char* kTemplate = "era69-operator-approval-inputs-template-freeze";
inline constexpr const char* kStage = "era69-operator-approval-inputs-stage-freeze";
inline constexpr const char* kVerify = "era69-operator-approval-verify-freeze";
inline constexpr const char* kFill = "era69-operator-approval-inputs-fill-freeze";
inline constexpr const char* kPreview = "era69-operator-scope-preview-freeze";
// The one verb here without the -freeze ending; matching on that suffix would miss it.
inline constexpr const char* kApprove = "era69-operator-scope-approve";
inline constexpr const char* kGate = "era69-ready-gate-freeze";

// Relative, with forward slashes, so it needs a root joined in front.
inline constexpr const char* kCandidateRel = "docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json";
inline constexpr const char* kPendingRel =
    "docs/tavrin-platform/era69/live-readonly-canary-approval-inputs.pending.json";
inline constexpr const char* kCanonicalRel =
    "docs/tavrin-platform/era69/live-readonly-canary-scope.operator-approved.json";
// A bare file name, so the caller supplies the folder. Only ".preview" sets it apart from the
// canonical file's name.
inline constexpr const char* kPreviewName = "live-readonly-canary-scope.operator-approved.preview.json";
inline constexpr const char* kMTLSName = "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";

}  // namespace era69

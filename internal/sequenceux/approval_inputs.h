// The first steps of the operator's approval inputs: the template (a blank inputs document
// frozen as evidence, never written under docs) and the stage (the blank document put once
// at the pending inputs path, never over anything that is already there).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/value.h"
#include "internal/sequenceux/approval_record.h"
#include "internal/sequenceux/helpers.h"
#include "internal/timeutil/timeutil.h"

namespace sequenceux {

inline constexpr const char* kInputsTemplateName = "ERA69_OPERATOR_APPROVAL_INPUTS.template.json";

// The written form of an approval inputs document (the template file, the pending inputs
// file): two-space indented JSON with "<", ">" and "&" as they are, and one newline.
Error approvalInputsBytes(const OperatorApprovalInputs& doc, std::string& out);

struct OperatorApprovalInputsTemplate {
  std::string schema = "tavrin.era69.operator_approval_inputs_template.v1";
  std::string createdUTC;
  std::string status;  // kReadyWord or "BLOCKED_CANDIDATE_SCOPE_INVALID"
  std::string root;
  std::string candidateScopePath;
  std::string candidateScopeSHA256;  // "" when the candidate cannot be read
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  std::string templatePath = kInputsTemplateName;  // root-relative once the freeze wrote it
  bool templateWritten = false;
  bool readyForOperatorScopeCommit = false;
  std::string approvalCommand = twoBackslashes(kApplyCommand);
  OperatorApprovalInputs blank;  // the "template" document
  Boundaries boundaries{"write_operations"};
  std::vector<std::string> findings;  // exactly one

  static constexpr const char* kReadyWord = words::kReadyForOperatorInputs;

  jsonx::Value toJSON() const;
};

// Judges the candidate scope (from one read: the word and the digest describe the same
// bytes) and builds the blank document. Writes nothing and cannot fail; a zero time means
// the clock.
OperatorApprovalInputsTemplate BuildOperatorApprovalInputsTemplate(std::string_view root, const timeutil::Time& now);

// The stage: the template judged and frozen with the template file in the evidence
// directory (the freeze result's "template_path"); stem
// "era69-operator-approval-inputs-template".
const evidencekit::Stage<OperatorApprovalInputsTemplate>& inputsTemplateStage();

// Takes the template's time, root and candidate judgement into a record built on it (the
// stage, the fill).
template <class Record>
void takeTemplateHead(Record& r, const OperatorApprovalInputsTemplate& t) {
  r.createdUTC = t.createdUTC;
  r.root = t.root;
  r.candidateScopePath = t.candidateScopePath;
  r.candidateScopeSHA256 = t.candidateScopeSHA256;
  r.candidateScopeStatus = t.candidateScopeStatus;
  r.candidateScopeOK = t.candidateScopeOK;
}

struct OperatorApprovalInputsStage {
  std::string schema = "tavrin.era69.operator_approval_inputs_stage.v1";
  std::string createdUTC;
  // kReadyWord, "BLOCKED_CANDIDATE_SCOPE_INVALID", "BLOCKED_PENDING_INPUTS_STAT_FAILED" or
  // "BLOCKED_PENDING_INPUTS_WRITE_FAILED"
  std::string status;
  std::string root;
  std::string candidateScopePath;
  std::string candidateScopeSHA256;
  std::string candidateScopeStatus;
  bool candidateScopeOK = false;
  std::string pendingInputsPath;
  std::string pendingInputsSHA256;  // left out of the JSON when empty
  bool pendingInputsWritten = false;
  bool readyForOperatorScopeCommit = false;
  std::string applyCommand = twoBackslashes(kApplyCommand);
  OperatorApprovalInputs blank;  // the "template" document
  Boundaries boundaries;
  std::vector<std::string> findings;
  // The finding of a fault that stopped the run before its act took effect ("" when none);
  // not a field of the record (see evidencekit::Stage::stopped).
  std::string stoppedBy;

  static constexpr const char* kReadyWord = words::kReadyForOperatorInputs;

  jsonx::Value toJSON() const;
};

// The stage: puts the blank document at the pending inputs path when the candidate is ready
// and nothing at all is at that path (created exclusively: an existing file, directory or
// link is left as it is and reported), fingerprints whatever is there afterwards, and
// freezes; stem "era69-operator-approval-inputs-stage". Problems with the pending file are
// status words; the error is only for the evidence, or for a run refused before it wrote
// anything: the documents folder and the evidence directory are held from the start (each one
// that is there), and one held by another run, or a link on the way to the documents folder,
// refuses the run.
const evidencekit::Stage<OperatorApprovalInputsStage>& inputsStageStage();

}  // namespace sequenceux

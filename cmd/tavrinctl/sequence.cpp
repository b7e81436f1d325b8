// The operator approval sequence's front end: 30 verb rows. Each verb parses a fresh option
// set, calls one operation with the values exactly as typed and the zero time (the operations
// read the clock and apply their own defaults), prints the answer as text or JSON, and exits
// 0 only on its ready word.
#include "cmd/tavrinctl/sequence.h"

#include "cmd/tavrinctl/families.h"
#include "internal/sequenceux/approval_apply.h"
#include "internal/sequenceux/approval_bundle.h"
#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/approval_lifecycle.h"
#include "internal/sequenceux/approval_preflight.h"
#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/approval_review_chain.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/sequenceux/decision_bundle.h"
#include "internal/sequenceux/handoff.h"
#include "internal/sequenceux/operator_action.h"
#include "internal/sequenceux/operator_action_preflight.h"
#include "internal/sequenceux/operator_guidance.h"
#include "internal/sequenceux/pre_live_audit.h"
#include "internal/sequenceux/ready_gate.h"
#include "internal/sequenceux/sandbox_rehearsal.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/sequenceux/scope_preview.h"
#include "internal/sequenceux/scope_review.h"
#include "internal/sequenceux/secret_scan.h"
#include "internal/sequenceux/sequence_audit.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace sequence {

namespace {

namespace words = sequenceux::words;

// The options a verb takes besides --root and --json.
enum OptionGroup : unsigned {
  // Each group has a bit of its own, so groups combine with |: kOutput | kInputsFile is 1 | 2 = 3.
  // A new group needs the next free bit, or options() could not tell it from an existing one.
  kOutput = 1u << 0,              // --output
  kInputsFile = 1u << 1,          // --inputs-file
  // Used by the fill verb, where the commit switch only states an intention for a later apply.
  kApprovalInput = 1u << 2,       // --candidate-scope-sha256, the six IDs and the three switches
  kActionDir = 1u << 3,           // --action-dir
  kReviewDir = 1u << 4,           // --review-dir
  kBundleDir = 1u << 5,           // --bundle-dir
  // Brings the same ten options as kApprovalInput. It is a separate bit only because the help text
  // of --commit-approved-scope has to differ for the verb that really writes the scope.
  kScopeApprovalInput = 1u << 6,  // the approval input of the verb that writes the canonical scope
};

// Turns a set of group bits into the option list of one verb. The parameter is unsigned because
// joining two enumerators with | gives a plain number, not an OptionGroup. The list follows the
// order of the tests below, not the order in which a row names its groups: for 3 it holds output
// and then inputs-file. For 0 it is empty, which still leaves the verb with --root and --json,
// since verbTable() supplies those for the whole family.
std::vector<OptionSpec> options(unsigned groups) {
  std::vector<OptionSpec> o;
  if (groups & kOutput) o.push_back(textOption("output", "", "output evidence directory"));
  if (groups & kInputsFile) o.push_back(textOption("inputs-file", "", "operator approval inputs JSON file"));
  if (groups & kActionDir) o.push_back(textOption("action-dir", "", "operator action packet directory"));
  if (groups & kReviewDir) o.push_back(textOption("review-dir", "", "operator approval review packet directory"));
  if (groups & kBundleDir) o.push_back(textOption("bundle-dir", "", "operator decision bundle directory"));
  // One test for both bits, so the ten options are added once even if a row were to set the two
  // together. approvalInput() reads them back by these same names; a name changed here must change
  // there too.
  if (groups & (kApprovalInput | kScopeApprovalInput)) {
    o.push_back(textOption("candidate-scope-sha256", "", "expected candidate scope SHA256"));
    o.push_back(textOption("operator-approval-id", "", "operator approval ID"));
    o.push_back(textOption("guardian-validation-id", "", "guardian validation ID"));
    o.push_back(textOption("quorum-id", "", "quorum ID"));
    o.push_back(textOption("rollback-plan-id", "", "rollback plan ID"));
    o.push_back(textOption("revocation-plan-id", "", "revocation plan ID"));
    o.push_back(textOption("emergency-freeze-id", "", "emergency freeze ID"));
    o.push_back(switchOption("approve", "explicit approval switch"));
    o.push_back(switchOption("execute-switch", "explicit execute switch"));
    // Only the help differs between the two groups; name and kind of the switch are the same, so
    // one reader serves both verbs.
    o.push_back(switchOption("commit-approved-scope", (groups & kScopeApprovalInput)
                                                          ? "write canonical operator-approved scope"
                                                          : "explicit commit switch for later verify-gated apply"));
  }
  return o;
}

// The ten approval values as typed.
sequenceux::OperatorScopeApprovalInput approvalInput(const Values& v) {
  // Reads what options() adds for the two approval groups, so it fits only verbs that declare one
  // of them: the fill verb uses it as a getter for freezes(), and scopeApprove() calls it
  // directly. The seven texts are not trimmed or checked here, and the three switches are copied
  // separately, so giving one does not imply another.
  sequenceux::OperatorScopeApprovalInput in;
  in.candidateScopeSHA256 = v.text("candidate-scope-sha256");
  in.operatorApprovalID = v.text("operator-approval-id");
  in.guardianValidationID = v.text("guardian-validation-id");
  in.quorumID = v.text("quorum-id");
  in.rollbackPlanID = v.text("rollback-plan-id");
  in.revocationPlanID = v.text("revocation-plan-id");
  in.emergencyFreezeID = v.text("emergency-freeze-id");
  in.approve = v.on("approve");
  in.executeSwitch = v.on("execute-switch");
  in.commitApprovedScope = v.on("commit-approved-scope");
  return in;
}

// The lines of a freeze: its status (and, for a run stopped before its act, the finding that
// stopped it), the keys given, then the paths it wrote (with an optional extra path line before
// the manifest).
std::vector<LineSpec> freezeLines(std::initializer_list<const char*> keys, const char* extra = nullptr) {
  // These two lines lead each list made here. stopped_by is the only line built with the extra
  // true flag, as it has something to say only for a run that was stopped.
  std::vector<LineSpec> lines{{"status"}, {"stopped_by", nullptr, true}};
  // The verb's own keys go between the status and the paths. For example, a list made with just
  // finding_count has seven lines: status, stopped_by, finding_count, output_dir, report, json and
  // sha256sums.
  for (const char* key : keys) lines.push_back({key});
  lines.push_back({"output_dir"});
  lines.push_back({"report: {report_path}"});
  lines.push_back({"json: {json_path}"});
  // A null extra adds nothing. Otherwise its line comes just before sha256sums, which therefore
  // stays last; the same list with an extra has eight lines.
  if (extra) lines.push_back({extra});
  lines.push_back({"sha256sums"});
  return lines;
}

// The inputs file as typed.
std::string inputsFile(const Values& v) { return v.text("inputs-file"); }

// The review packet and decision bundle directories as typed.
std::string reviewDir(const Values& v) { return v.text("review-dir"); }
std::string bundleDir(const Values& v) { return v.text("bundle-dir"); }

// The call that freezes a stage of the family; each getter takes one of the stage's inputs
// from the values.
template <class Record, class... Inputs, class... Getters>
Call freezes(const evidencekit::Stage<Record, Inputs...>& stage, Getters... inputs) {
  // The stage is captured by reference and the getters by copy. The returned Call is kept in the
  // verb table for the life of the program, so the stage has to live that long too; a temporary
  // would be accepted by the parameter but be gone by the time the verb runs. The getters are only
  // stored here and run on each call, with that call's values.
  return [&stage, inputs...](const Values& v) {
    evidencekit::FreezeResult<Record> r;
    // The getters expand into one trailing argument each, in the order given to freezes(), and
    // must match the stage's Inputs in number and type. A stage without inputs gets no trailing
    // argument; the fill stage gets one, the approval input built from ten options.
    platform::Error e = evidencekit::freeze(stage, v.text("root"), v.text("output"), timeutil::Time{}, r, inputs(v)...);
    // The record is returned together with the error, whether or not there was one, so what the
    // result holds after a failed freeze is not lost.
    return Outcome{r.toJSON(), std::move(e), ""};
  };
}

// An inputs file, when one is named, replaces all ten values given as options; one that
// cannot be loaded ends the verb before anything is written.
Outcome scopeApprove(const Values& v) {
  // Written out instead of using freezes() because the input may come from a file. A getter can
  // only return a value and has no way to report that loading failed, whereas here the verb can
  // stop before the freeze starts.
  sequenceux::OperatorScopeApprovalInput input = approvalInput(v);
  // Trimming serves only this test: a value made of blanks counts as no file, and the options then
  // apply. When a file is named, the loader gets the text as typed, not the trimmed copy.
  if (!textutil::trimSpace(v.text("inputs-file")).empty()) {
    if (platform::Error e = sequenceux::LoadOperatorScopeApprovalInput(v.text("root"), v.text("inputs-file"), input))
      return Outcome{jsonx::Value(), {},
                     "sequence era69-operator-scope-approve failed to load inputs file: " + e.text()};
  }
  // From here on both sources look alike: input holds either the typed options or the loaded file,
  // and the freeze does not learn which.
  evidencekit::FreezeResult<sequenceux::OperatorScopeApproval> r;
  platform::Error e = evidencekit::freeze(sequenceux::scopeApprovalStage(), v.text("root"), v.text("output"),
                                          timeutil::Time{}, r, input);
  // Same form as the answer made by freezes(): the record, the error if any, and no message of its
  // own.
  return Outcome{r.toJSON(), std::move(e), ""};
}

// The decision bundle: its copies and card besides the stage's files.
Outcome decisionBundle(const Values& v) {
  // Calls the bundle's own freeze function, since freezes() can only drive a plain stage. The
  // answer still has the common form, so the row can print it with freezeLines() and judge it by a
  // ready word like its neighbours.
  evidencekit::FreezeResult<sequenceux::OperatorDecisionBundle> r;
  platform::Error e = sequenceux::FreezeOperatorDecisionBundle(v.text("root"), v.text("output"), timeutil::Time{}, r);
  return Outcome{r.toJSON(), std::move(e), ""};
}

// The sandbox rehearsal: its record holds its own output directory.
Outcome sandboxRehearsal(const Values& v) {
  // Goes through its own function for the reason given above: a plain stage call has no place for
  // the extra step. Root and output are passed on unresolved, so the output directory is settled
  // inside that function.
  evidencekit::FreezeResult<sequenceux::OperatorApprovalSandboxRehearsal> r;
  platform::Error e =
      sequenceux::FreezeOperatorApprovalSandboxRehearsal(v.text("root"), v.text("output"), timeutil::Time{}, r);
  return Outcome{r.toJSON(), std::move(e), ""};
}

// The scope review printed as built: it writes nothing and cannot fail.
Outcome scopeReview(const Values& v) {
  // Sets only the result. With no error or message filled in, the exit depends on the status in
  // the JSON and the row's ready word.
  return Outcome{sequenceux::BuildScopeReview(v.text("root"), timeutil::Time{}).toJSON()};
}

// The approval bundle: the accepted items copied before the report.
Outcome approvalBundle(const Values& v) {
  // The copying has to come before the report, an order that the called function keeps; this
  // wrapper therefore must not be replaced by a bare freezes() on a stage.
  evidencekit::FreezeResult<sequenceux::ApprovalBundle> r;
  platform::Error e = sequenceux::FreezeApprovalBundle(v.text("root"), v.text("output"), timeutil::Time{}, r);
  return Outcome{r.toJSON(), std::move(e), ""};
}

// The operator action packet: the record names its script.
Outcome operatorAction(const Values& v) {
  // The one dedicated freeze function here that also takes the inputs file. The file is passed as
  // typed and is not loaded or tested in this wrapper, unlike in scopeApprove().
  evidencekit::FreezeResult<sequenceux::OperatorAction> r;
  // The inputs file stands third, after root and output. All three are text, so a wrong order
  // would compile and write to the wrong place.
  platform::Error e =
      sequenceux::FreezeOperatorAction(v.text("root"), v.text("output"), v.text("inputs-file"), timeutil::Time{}, r);
  return Outcome{r.toJSON(), std::move(e), ""};
}

// The sequence audit printed as built: it writes nothing and cannot fail.
Outcome audit(const Values& v) { return Outcome{sequenceux::BuildAudit(v.text("root"), timeutil::Time{}).toJSON()}; }

// The sequence audit frozen (its default directory is its own, see Freeze).
Outcome auditFreeze(const Values& v) {
  // Uses the record type that audit() prints, so the frozen run and the printed run are judged by
  // the same ready word.
  evidencekit::FreezeResult<sequenceux::Audit> r;
  platform::Error e = sequenceux::Freeze(v.text("root"), v.text("output"), timeutil::Time{}, r);
  return Outcome{r.toJSON(), std::move(e), ""};
}

// The operator handoff printed as built: it writes nothing and cannot fail.
Outcome handoff(const Values& v) {
  // Shares its record with the handoff freeze row, which reaches it through handoffStage(); this
  // one asks for no output directory because it has nothing to write.
  return Outcome{sequenceux::BuildHandoff(v.text("root"), timeutil::Time{}).toJSON()};
}

// Rows are filled by position, in the order name, options, title, lines, ready word, call, so a
// value left out or moved shifts the meaning of those after it. A row's option groups must cover
// what its call reads: a row whose call uses inputsFile needs kInputsFile, one that uses reviewDir
// needs kReviewDir. Freeze rows take their lines from freezeLines() except the inputs template and
// the scope preview, which spell them out because their extra path does not come right before
// sha256sums.
std::vector<VerbSpec> buildVerbs() {
  // The braces copy each row into the vector, so a row and the call inside it must be copyable.
  return {
      {"era69-scope-review",
       options(0),
       "Tavrin Era69 Scope Review",
       {{"status"}, {"candidate_scope_status"}, {"approved_scope_status"}, {"approval_command"}},
       sequenceux::ScopeReview::kReadyWord,
       scopeReview},
      {"era69-scope-review-freeze", options(kOutput), "Tavrin Era69 Scope Review Freeze", freezeLines({}),
       sequenceux::ScopeReview::kReadyWord, freezes(sequenceux::scopeReviewStage())},
      {"era69-approval-worksheet-freeze", options(kOutput), "Tavrin Era69 Operator Approval Worksheet Freeze",
       freezeLines({}), words::kPass, freezes(sequenceux::approvalWorksheetStage())},
      {"era69-operator-approval-bundle-freeze", options(kOutput), "Tavrin Era69 Operator Approval Bundle Freeze",
       freezeLines({}, "manifest"), words::kPass, approvalBundle},
      {"era69-operator-approval-inputs-template-freeze",
       options(kOutput),
       "Tavrin Era69 Operator Approval Inputs Template Freeze",
       {{"status"},
        {"template: {template_path}"},
        {"output_dir"},
        {"report: {report_path}"},
        {"json: {json_path}"},
        {"sha256sums"}},
       sequenceux::OperatorApprovalInputsTemplate::kReadyWord,
       freezes(sequenceux::inputsTemplateStage())},
      {"era69-operator-approval-inputs-stage-freeze", options(kOutput),
       "Tavrin Era69 Operator Approval Inputs Stage Freeze",
       freezeLines({"pending_inputs_path", "pending_inputs_written"}),
       sequenceux::OperatorApprovalInputsStage::kReadyWord, freezes(sequenceux::inputsStageStage())},
      {"era69-operator-approval-inputs-fill-freeze", options(kOutput | kApprovalInput),
       "Tavrin Era69 Operator Approval Inputs Fill Freeze",
       freezeLines({"pending_inputs_path", "pending_inputs_written", "ready_for_apply", "next_command"}),
       sequenceux::OperatorApprovalInputsFill::kReadyWord, freezes(sequenceux::inputsFillStage(), approvalInput)},
      {"era69-operator-approval-verify-freeze", options(kOutput | kInputsFile),
       "Tavrin Era69 Operator Approval Verify Freeze", freezeLines({"ready_for_apply", "inputs_file"}),
       sequenceux::OperatorApprovalVerify::kReadyWord, freezes(sequenceux::approvalVerifyStage(), inputsFile)},
      {"era69-operator-next-step-freeze", options(kOutput | kInputsFile), "Tavrin Era69 Operator Next Step Freeze",
       freezeLines({"verify_status", "ready_for_apply", "next_command"}), sequenceux::OperatorNextStep::kReadyWord,
       freezes(sequenceux::operatorNextStepStage(), inputsFile)},
      {"era69-operator-status-freeze", options(kOutput | kInputsFile), "Tavrin Era69 Operator Status Freeze",
       freezeLines({"verify_status", "ready_for_apply", "ready_gate_status", "ready_for_live_runner", "next_command"}),
       sequenceux::OperatorStatus::kReadyWord, freezes(sequenceux::operatorStatusStage(), inputsFile)},
      {"era69-operator-action-freeze", options(kOutput | kInputsFile), "Tavrin Era69 Operator Action Freeze",
       freezeLines(
           {"current_blocker", "candidate_scope_sha256", "fill_command", "ready_gate_status", "ready_for_live_runner"},
           "script: {script_path}"),
       sequenceux::OperatorAction::kReadyWord, operatorAction},
      {"era69-operator-action-preflight-freeze", options(kOutput | kActionDir),
       "Tavrin Era69 Operator Action Preflight Freeze",
       freezeLines({"action_sha256_ok", "script_present", "script_candidate_sha_matches", "script_runs_live_runner"}),
       sequenceux::OperatorActionPreflight::kReadyWord,
       freezes(sequenceux::operatorActionPreflightStage(), [](const Values& v) { return v.text("action-dir"); })},
      {"era69-operator-approval-id-proposal-freeze", options(kOutput),
       "Tavrin Era69 Operator Approval ID Proposal Freeze",
       freezeLines({"candidate_scope_sha256", "operator_approval_id", "approval_granted", "approved_scope_written"}),
       words::kReadyForOperatorReview, freezes(sequenceux::approvalIDProposalStage())},
      {"era69-operator-approval-review-freeze", options(kOutput), "Tavrin Era69 Operator Approval Review Freeze",
       freezeLines({"candidate_scope_sha256", "proposal_status", "action_preflight_status", "approval_preflight_status",
                    "handoff_status", "ready_for_operator_decision", "next_command"}),
       words::kReadyForOperatorDecision, freezes(sequenceux::approvalReviewStage())},
      {"era69-operator-approval-review-preflight-freeze", options(kOutput | kReviewDir),
       "Tavrin Era69 Operator Approval Review Preflight Freeze",
       freezeLines({"review_sha256_ok", "candidate_scope_sha256_matches", "next_command_sha_bound",
                    "review_runs_live_runner", "review_uses_curl"}),
       words::kPass, freezes(sequenceux::approvalReviewPreflightStage(), reviewDir)},
      {"era69-operator-decision-bundle-freeze", options(kOutput), "Tavrin Era69 Operator Decision Bundle Freeze",
       freezeLines({"candidate_scope_sha256", "review_preflight_status", "review_status", "next_command",
                    "copied_files: {#copied_files}"},
                   "manifest"),
       words::kReadyForOperatorDecisionBundle, decisionBundle},
      {"era69-operator-decision-bundle-preflight-freeze", options(kOutput | kBundleDir),
       "Tavrin Era69 Operator Decision Bundle Preflight Freeze",
       freezeLines({"bundle_sha256_ok", "candidate_scope_sha256_matches", "copied_file_count",
                    "bundle_runs_live_runner", "bundle_uses_curl"}),
       words::kPass, freezes(sequenceux::decisionBundlePreflightStage(), bundleDir)},
      {"era69-operator-approval-lifecycle-freeze", options(kOutput), "Tavrin Era69 Operator Approval Lifecycle Freeze",
       freezeLines({"fill_status", "verify_status", "apply_status", "ready_gate_status", "ready_for_live_runner",
                    "next_command"}),
       sequenceux::ApprovalLifecycle::kReadyWord, freezes(sequenceux::approvalLifecycleStage())},
      {"era69-evidence-secret-scan-freeze", options(kOutput), "Tavrin Era69 Evidence Secret Scan Freeze",
       freezeLines({"finding_count"}), sequenceux::EvidenceSecretScan::kReadyWord,
       freezes(sequenceux::evidenceSecretScanStage())},
      {"era69-pre-live-audit-freeze", options(kOutput), "Tavrin Era69 Pre-Live Audit Freeze",
       freezeLines({"ready_for_live_runner"}), sequenceux::PreLiveAudit::kReadyWord,
       freezes(sequenceux::preLiveAuditStage())},
      {"era69-operator-approval-preflight-freeze", options(kOutput), "Tavrin Era69 Operator Approval Preflight Freeze",
       freezeLines({"ready_for_operator_scope_commit", "ready_for_live_runner"}), words::kPass,
       freezes(sequenceux::operatorApprovalPreflightStage())},
      {"era69-operator-scope-preview-freeze",
       options(kOutput | kInputsFile),
       "Tavrin Era69 Operator Scope Preview Freeze",
       {{"status"},
        {"preview_scope_written"},
        {"approved_scope_written"},
        {"output_dir"},
        {"report: {report_path}"},
        {"preview: {preview_scope_path}"},
        {"json: {json_path}"},
        {"sha256sums"}},
       sequenceux::OperatorScopePreview::kReadyWord,
       freezes(sequenceux::scopePreviewStage(), inputsFile)},
      {"era69-operator-scope-approve", options(kOutput | kInputsFile | kScopeApprovalInput),
       "Tavrin Era69 Operator Scope Approval", freezeLines({"approved_scope_written"}),
       sequenceux::OperatorScopeApproval::kReadyWord, scopeApprove},
      {"era69-operator-approval-apply-freeze", options(kOutput | kInputsFile),
       "Tavrin Era69 Operator Approval Apply Freeze",
       freezeLines({"approval_status", "ready_gate_status", "ready_for_live_runner"}),
       sequenceux::OperatorApprovalApply::kReadyWord, freezes(sequenceux::approvalApplyStage(), inputsFile)},
      {"era69-operator-approval-sandbox-rehearsal-freeze", options(kOutput),
       "Tavrin Era69 Operator Approval Sandbox Rehearsal Freeze",
       freezeLines({"candidate_scope_sha256", "real_canonical_scope_present_before",
                    "real_canonical_scope_present_after", "sandbox_apply_status", "sandbox_ready_gate_status",
                    "sandbox_pre_live_audit_status", "sandbox_ready_for_live_runner"},
                   "manifest"),
       sequenceux::OperatorApprovalSandboxRehearsal::kReadyWord, sandboxRehearsal},
      {"era69-ready-gate-freeze", options(kOutput), "Tavrin Era69 Live Canary Ready Gate Freeze",
       freezeLines({"ready_for_live_runner"}), sequenceux::ReadyGate::kReadyWord,
       freezes(sequenceux::readyGateStage())},
      {"era69-88-audit",
       options(0),
       "Tavrin Era69-Era88 Sequence Audit",
       {{"status"},
        {"open_gate_count"},
        {"range: {range_id} status={status} sha256={sha256_status} open={open} evidence={evidence}", "ranges"}},
       sequenceux::Audit::kReadyWord,
       audit},
      {"era69-88-freeze", options(kOutput), "Tavrin Era69-Era88 Sequence Audit Freeze", freezeLines({}),
       sequenceux::Audit::kReadyWord, auditFreeze},
      {"era69-88-handoff",
       options(0),
       "Tavrin Era69-Era88 Operator Handoff",
       {{"status"},
        {"missing_input_count"},
        {"requirement: {id} status={status} evidence={evidence}", "requirements"},
        {"command: {id} requires_network={requires_network} mutates_runtime={mutates_runtime} `{command}`",
         "commands"}},
       sequenceux::Handoff::kReadyWord,
       handoff},
      {"era69-88-handoff-freeze", options(kOutput), "Tavrin Era69-Era88 Operator Handoff Freeze", freezeLines({}),
       sequenceux::Handoff::kReadyWord, freezes(sequenceux::handoffStage())},
  };
}

}  // namespace

// Placed outside the unnamed namespace, so that code beyond this one can reach it, unlike the
// builders above.
const VerbTable& verbTable() {
  // The second member holds the options common to the family. Giving --root and --json here once
  // is what lets options() leave them out of each row; adding them to a row as well would declare
  // them twice. buildVerbs() runs a single time, on the first call.
  static const VerbTable table{
      "sequence", {rootOption(".", "evidence root"), switchOption("json", "emit JSON")}, buildVerbs()};
  return table;
}

// Hands out the table's own rows, not a copy. The reference stays valid because the table is a
// static that lives until the program ends.
const std::vector<VerbSpec>& verbs() { return verbTable().rows; }

}  // namespace sequence

// Stands outside the sequence namespace, next to the other families' fronts, and so names the
// table in full. The Front is made from it on the first call and shared by later ones.
std::shared_ptr<const Front> sequenceFront() {
  static const std::shared_ptr<const Front> front = frontOf(sequence::verbTable());
  return front;
}

}  // namespace tavrinctl

// The operator approval sequence's front end: 30 verbs on one frame. Each verb parses a
// fresh option set, calls one operation with the values exactly as typed and the zero time
// (the operations read the clock and apply their own defaults), prints the answer as text
// or JSON, and exits 0 only on its ready word.
#include "cmd/tavrinctl/sequence.h"

#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "internal/flagset/flagset.h"
#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/approval_inputs.h"
#include "internal/sequenceux/approval_verify.h"
#include "internal/sequenceux/ready_gate.h"
#include "internal/sequenceux/scope_approval.h"
#include "internal/sequenceux/scope_preview.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace sequence {

namespace {

// The value of one place of a line format.
std::string placeValue(const jsonx::Value& from, std::string_view place) {
  const bool count = !place.empty() && place[0] == '#';
  if (count) place.remove_prefix(1);
  const jsonx::Value* v = from.find(place);
  if (!v) return count ? "0" : "";
  if (count) return std::to_string(v->isArray() ? v->size() : 0);
  switch (v->kind()) {
    case jsonx::Value::Kind::String: return v->asString();
    case jsonx::Value::Kind::Bool: return v->asBool() ? "true" : "false";
    case jsonx::Value::Kind::Int: return std::to_string(v->asInt());
    case jsonx::Value::Kind::Uint: return std::to_string(v->asUint());
    case jsonx::Value::Kind::Double: return jsonx::formatNumber(v->asDouble());
    default: return "";
  }
}

std::string fill(std::string_view format, const jsonx::Value& from) {
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t open = format.find('{', i);
    std::size_t close = open == std::string_view::npos ? open : format.find('}', open);
    if (close == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, open - i);
    out += placeValue(from, format.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return out;
}

// The shared tail of a freeze's lines, with an optional extra path line before the manifest.
std::vector<LineSpec> withTail(std::vector<LineSpec> lines, const char* extra = nullptr) {
  lines.push_back({"output_dir: {output_dir}"});
  lines.push_back({"report: {report_path}"});
  lines.push_back({"json: {json_path}"});
  if (extra) lines.push_back({extra});
  lines.push_back({"sha256sums: {sha256sums}"});
  return lines;
}

// An operation's freeze result and error as the frame takes them.
template <class Result>
Outcome answer(platform::Error error, const Result& r) {
  return Outcome{r.toJSON(), std::move(error), ""};
}

Outcome inputsTemplateFreeze(const Options& o) {
  sequenceux::OperatorApprovalInputsTemplateFreezeResult r;
  platform::Error e = sequenceux::FreezeOperatorApprovalInputsTemplate(o.root, o.output, timeutil::Time{}, r);
  return answer(std::move(e), r);
}

Outcome inputsStageFreeze(const Options& o) {
  sequenceux::OperatorApprovalInputsStageFreezeResult r;
  platform::Error e = sequenceux::FreezeOperatorApprovalInputsStage(o.root, o.output, timeutil::Time{}, r);
  return answer(std::move(e), r);
}

Outcome inputsFillFreeze(const Options& o) {
  sequenceux::OperatorApprovalInputsFillFreezeResult r;
  platform::Error e = sequenceux::FreezeOperatorApprovalInputsFill(o.root, o.output, timeutil::Time{}, o.input, r);
  return answer(std::move(e), r);
}

Outcome scopePreviewFreeze(const Options& o) {
  sequenceux::OperatorScopePreviewFreezeResult r;
  platform::Error e = sequenceux::FreezeOperatorScopePreview(o.root, o.output, o.inputsFile, timeutil::Time{}, r);
  return answer(std::move(e), r);
}

// An inputs file, when one is named, replaces all ten values given as options; one that
// cannot be loaded ends the verb before anything is written.
Outcome scopeApprove(const Options& o) {
  sequenceux::OperatorScopeApprovalInput input = o.input;
  if (!textutil::trimSpace(o.inputsFile).empty()) {
    if (platform::Error e = sequenceux::LoadOperatorScopeApprovalInput(o.root, o.inputsFile, input))
      return Outcome{jsonx::Value(), {},
                     "sequence era69-operator-scope-approve failed to load inputs file: " + e.text()};
  }
  sequenceux::OperatorScopeApprovalFreezeResult r;
  platform::Error e = sequenceux::FreezeOperatorScopeApproval(o.root, o.output, timeutil::Time{}, input, r);
  return answer(std::move(e), r);
}

Outcome approvalVerifyFreeze(const Options& o) {
  sequenceux::OperatorApprovalVerifyFreezeResult r;
  platform::Error e = sequenceux::FreezeOperatorApprovalVerify(o.root, o.output, o.inputsFile, timeutil::Time{}, r);
  return answer(std::move(e), r);
}

Outcome readyGateFreeze(const Options& o) {
  sequenceux::ReadyGateFreezeResult r;
  platform::Error e = sequenceux::FreezeReadyGate(o.root, o.output, timeutil::Time{}, r);
  return answer(std::move(e), r);
}

std::vector<VerbSpec> buildVerbs() {
  const char* const status = "status: {status}";
  return {
      {"era69-scope-review", 0, "Tavrin Era69 Scope Review",
       {{status},
        {"candidate_scope_status: {candidate_scope_status}"},
        {"approved_scope_status: {approved_scope_status}"},
        {"approval_command: {approval_command}"}},
       "PASS", nullptr},
      {"era69-scope-review-freeze", kOutput, "Tavrin Era69 Scope Review Freeze", withTail({{status}}), "PASS", nullptr},
      {"era69-approval-worksheet-freeze", kOutput, "Tavrin Era69 Operator Approval Worksheet Freeze",
       withTail({{status}}), "PASS", nullptr},
      {"era69-operator-approval-bundle-freeze", kOutput, "Tavrin Era69 Operator Approval Bundle Freeze",
       withTail({{status}}, "manifest: {manifest}"), "PASS", nullptr},
      {"era69-operator-approval-inputs-template-freeze", kOutput, "Tavrin Era69 Operator Approval Inputs Template Freeze",
       {{status},
        {"template: {template_path}"},
        {"output_dir: {output_dir}"},
        {"report: {report_path}"},
        {"json: {json_path}"},
        {"sha256sums: {sha256sums}"}},
       "READY_FOR_OPERATOR_INPUTS", inputsTemplateFreeze},
      {"era69-operator-approval-inputs-stage-freeze", kOutput, "Tavrin Era69 Operator Approval Inputs Stage Freeze",
       withTail({{status}, {"pending_inputs_path: {pending_inputs_path}"}, {"pending_inputs_written: {pending_inputs_written}"}}),
       "READY_FOR_OPERATOR_INPUTS", inputsStageFreeze},
      {"era69-operator-approval-inputs-fill-freeze", kOutput | kApprovalInput,
       "Tavrin Era69 Operator Approval Inputs Fill Freeze",
       withTail({{status},
                 {"pending_inputs_path: {pending_inputs_path}"},
                 {"pending_inputs_written: {pending_inputs_written}"},
                 {"ready_for_apply: {ready_for_apply}"},
                 {"next_command: {next_command}"}}),
       "READY_FOR_VERIFY_GATED_APPLY", inputsFillFreeze},
      {"era69-operator-approval-verify-freeze", kOutput | kInputsFile, "Tavrin Era69 Operator Approval Verify Freeze",
       withTail({{status}, {"ready_for_apply: {ready_for_apply}"}, {"inputs_file: {inputs_file}"}}), "PASS",
       approvalVerifyFreeze},
      {"era69-operator-next-step-freeze", kOutput | kInputsFile, "Tavrin Era69 Operator Next Step Freeze",
       withTail({{status},
                 {"verify_status: {verify_status}"},
                 {"ready_for_apply: {ready_for_apply}"},
                 {"next_command: {next_command}"}}),
       "READY_FOR_LIVE_READONLY_RUNNER", nullptr},
      {"era69-operator-status-freeze", kOutput | kInputsFile, "Tavrin Era69 Operator Status Freeze",
       withTail({{status},
                 {"verify_status: {verify_status}"},
                 {"ready_for_apply: {ready_for_apply}"},
                 {"ready_gate_status: {ready_gate_status}"},
                 {"ready_for_live_runner: {ready_for_live_runner}"},
                 {"next_command: {next_command}"}}),
       "READY_FOR_LIVE_READONLY_RUNNER", nullptr},
      {"era69-operator-action-freeze", kOutput | kInputsFile, "Tavrin Era69 Operator Action Freeze",
       withTail({{status},
                 {"current_blocker: {current_blocker}"},
                 {"candidate_scope_sha256: {candidate_scope_sha256}"},
                 {"fill_command: {fill_command}"},
                 {"ready_gate_status: {ready_gate_status}"},
                 {"ready_for_live_runner: {ready_for_live_runner}"}},
                "script: {script_path}"),
       "READY_FOR_LIVE_READONLY_RUNNER", nullptr},
      {"era69-operator-action-preflight-freeze", kOutput | kActionDir, "Tavrin Era69 Operator Action Preflight Freeze",
       withTail({{status},
                 {"action_sha256_ok: {action_sha256_ok}"},
                 {"script_present: {script_present}"},
                 {"script_candidate_sha_matches: {script_candidate_sha_matches}"},
                 {"script_runs_live_runner: {script_runs_live_runner}"}}),
       "PASS", nullptr},
      {"era69-operator-approval-id-proposal-freeze", kOutput, "Tavrin Era69 Operator Approval ID Proposal Freeze",
       withTail({{status},
                 {"candidate_scope_sha256: {candidate_scope_sha256}"},
                 {"operator_approval_id: {operator_approval_id}"},
                 {"approval_granted: {approval_granted}"},
                 {"approved_scope_written: {approved_scope_written}"}}),
       "READY_FOR_OPERATOR_REVIEW", nullptr},
      {"era69-operator-approval-review-freeze", kOutput, "Tavrin Era69 Operator Approval Review Freeze",
       withTail({{status},
                 {"candidate_scope_sha256: {candidate_scope_sha256}"},
                 {"proposal_status: {proposal_status}"},
                 {"action_preflight_status: {action_preflight_status}"},
                 {"approval_preflight_status: {approval_preflight_status}"},
                 {"handoff_status: {handoff_status}"},
                 {"ready_for_operator_decision: {ready_for_operator_decision}"},
                 {"next_command: {next_command}"}}),
       "READY_FOR_OPERATOR_DECISION", nullptr},
      {"era69-operator-approval-review-preflight-freeze", kOutput | kReviewDir,
       "Tavrin Era69 Operator Approval Review Preflight Freeze",
       withTail({{status},
                 {"review_sha256_ok: {review_sha256_ok}"},
                 {"candidate_scope_sha256_matches: {candidate_scope_sha256_matches}"},
                 {"next_command_sha_bound: {next_command_sha_bound}"},
                 {"review_runs_live_runner: {review_runs_live_runner}"},
                 {"review_uses_curl: {review_uses_curl}"}}),
       "PASS", nullptr},
      {"era69-operator-decision-bundle-freeze", kOutput, "Tavrin Era69 Operator Decision Bundle Freeze",
       withTail({{status},
                 {"candidate_scope_sha256: {candidate_scope_sha256}"},
                 {"review_preflight_status: {review_preflight_status}"},
                 {"review_status: {review_status}"},
                 {"next_command: {next_command}"},
                 {"copied_files: {#copied_files}"}},
                "manifest: {manifest}"),
       "READY_FOR_OPERATOR_DECISION_BUNDLE", nullptr},
      {"era69-operator-decision-bundle-preflight-freeze", kOutput | kBundleDir,
       "Tavrin Era69 Operator Decision Bundle Preflight Freeze",
       withTail({{status},
                 {"bundle_sha256_ok: {bundle_sha256_ok}"},
                 {"candidate_scope_sha256_matches: {candidate_scope_sha256_matches}"},
                 {"copied_file_count: {copied_file_count}"},
                 {"bundle_runs_live_runner: {bundle_runs_live_runner}"},
                 {"bundle_uses_curl: {bundle_uses_curl}"}}),
       "PASS", nullptr},
      {"era69-operator-approval-lifecycle-freeze", kOutput, "Tavrin Era69 Operator Approval Lifecycle Freeze",
       withTail({{status},
                 {"fill_status: {fill_status}"},
                 {"verify_status: {verify_status}"},
                 {"apply_status: {apply_status}"},
                 {"ready_gate_status: {ready_gate_status}"},
                 {"ready_for_live_runner: {ready_for_live_runner}"},
                 {"next_command: {next_command}"}}),
       "READY_FOR_LIVE_READONLY_RUNNER", nullptr},
      {"era69-evidence-secret-scan-freeze", kOutput, "Tavrin Era69 Evidence Secret Scan Freeze",
       withTail({{status}, {"finding_count: {finding_count}"}}), "PASS", nullptr},
      {"era69-pre-live-audit-freeze", kOutput, "Tavrin Era69 Pre-Live Audit Freeze",
       withTail({{status}, {"ready_for_live_runner: {ready_for_live_runner}"}}), "READY_FOR_LIVE_READONLY_RUNNER",
       nullptr},
      {"era69-operator-approval-preflight-freeze", kOutput, "Tavrin Era69 Operator Approval Preflight Freeze",
       withTail({{status},
                 {"ready_for_operator_scope_commit: {ready_for_operator_scope_commit}"},
                 {"ready_for_live_runner: {ready_for_live_runner}"}}),
       "PASS", nullptr},
      {"era69-operator-scope-preview-freeze", kOutput | kInputsFile, "Tavrin Era69 Operator Scope Preview Freeze",
       {{status},
        {"preview_scope_written: {preview_scope_written}"},
        {"approved_scope_written: {approved_scope_written}"},
        {"output_dir: {output_dir}"},
        {"report: {report_path}"},
        {"preview: {preview_scope_path}"},
        {"json: {json_path}"},
        {"sha256sums: {sha256sums}"}},
       "READY_FOR_OPERATOR_SCOPE_COMMIT", scopePreviewFreeze},
      {"era69-operator-scope-approve", kOutput | kInputsFile | kApprovalInput, "Tavrin Era69 Operator Scope Approval",
       withTail({{status}, {"approved_scope_written: {approved_scope_written}"}}), "PASS", scopeApprove},
      {"era69-operator-approval-apply-freeze", kOutput | kInputsFile, "Tavrin Era69 Operator Approval Apply Freeze",
       withTail({{status},
                 {"approval_status: {approval_status}"},
                 {"ready_gate_status: {ready_gate_status}"},
                 {"ready_for_live_runner: {ready_for_live_runner}"}}),
       "PASS", nullptr},
      {"era69-operator-approval-sandbox-rehearsal-freeze", kOutput,
       "Tavrin Era69 Operator Approval Sandbox Rehearsal Freeze",
       withTail({{status},
                 {"candidate_scope_sha256: {candidate_scope_sha256}"},
                 {"real_canonical_scope_present_before: {real_canonical_scope_present_before}"},
                 {"real_canonical_scope_present_after: {real_canonical_scope_present_after}"},
                 {"sandbox_apply_status: {sandbox_apply_status}"},
                 {"sandbox_ready_gate_status: {sandbox_ready_gate_status}"},
                 {"sandbox_pre_live_audit_status: {sandbox_pre_live_audit_status}"},
                 {"sandbox_ready_for_live_runner: {sandbox_ready_for_live_runner}"}},
                "manifest: {manifest}"),
       "PASS", nullptr},
      {"era69-ready-gate-freeze", kOutput, "Tavrin Era69 Live Canary Ready Gate Freeze",
       withTail({{status}, {"ready_for_live_runner: {ready_for_live_runner}"}}), "PASS", readyGateFreeze},
      {"era69-88-audit", 0, "Tavrin Era69-Era88 Sequence Audit",
       {{status},
        {"open_gate_count: {open_gate_count}"},
        {"range: {range_id} status={status} sha256={sha256_status} open={open} evidence={evidence}", "ranges"}},
       "PASS", nullptr},
      {"era69-88-freeze", kOutput, "Tavrin Era69-Era88 Sequence Audit Freeze", withTail({{status}}), "PASS", nullptr},
      {"era69-88-handoff", 0, "Tavrin Era69-Era88 Operator Handoff",
       {{status},
        {"missing_input_count: {missing_input_count}"},
        {"requirement: {id} status={status} evidence={evidence}", "requirements"},
        {"command: {id} requires_network={requires_network} mutates_runtime={mutates_runtime} `{command}`",
         "commands"}},
       "PASS", nullptr},
      {"era69-88-handoff-freeze", kOutput, "Tavrin Era69-Era88 Operator Handoff Freeze", withTail({{status}}), "PASS",
       nullptr},
  };
}

void registerOptions(flagset::FlagSet& fs, const VerbSpec& verb, Options& o) {
  fs.stringVar(&o.root, "root", ".", "evidence root");
  fs.boolVar(&o.json, "json", false, "emit JSON");
  if (verb.options & kOutput) fs.stringVar(&o.output, "output", "", "output evidence directory");
  if (verb.options & kInputsFile) fs.stringVar(&o.inputsFile, "inputs-file", "", "operator approval inputs JSON file");
  if (verb.options & kActionDir) fs.stringVar(&o.actionDir, "action-dir", "", "operator action packet directory");
  if (verb.options & kReviewDir)
    fs.stringVar(&o.reviewDir, "review-dir", "", "operator approval review packet directory");
  if (verb.options & kBundleDir) fs.stringVar(&o.bundleDir, "bundle-dir", "", "operator decision bundle directory");
  if (verb.options & kApprovalInput) {
    auto& in = o.input;
    fs.stringVar(&in.candidateScopeSHA256, "candidate-scope-sha256", "", "expected candidate scope SHA256");
    fs.stringVar(&in.operatorApprovalID, "operator-approval-id", "", "operator approval ID");
    fs.stringVar(&in.guardianValidationID, "guardian-validation-id", "", "guardian validation ID");
    fs.stringVar(&in.quorumID, "quorum-id", "", "quorum ID");
    fs.stringVar(&in.rollbackPlanID, "rollback-plan-id", "", "rollback plan ID");
    fs.stringVar(&in.revocationPlanID, "revocation-plan-id", "", "revocation plan ID");
    fs.stringVar(&in.emergencyFreezeID, "emergency-freeze-id", "", "emergency freeze ID");
    fs.boolVar(&in.approve, "approve", false, "explicit approval switch");
    fs.boolVar(&in.executeSwitch, "execute-switch", false, "explicit execute switch");
    const bool approveVerb = std::string_view(verb.name) == "era69-operator-scope-approve";
    fs.boolVar(&in.commitApprovedScope, "commit-approved-scope", false,
               approveVerb ? "write canonical operator-approved scope"
                           : "explicit commit switch for later verify-gated apply");
  }
}

}  // namespace

const std::vector<VerbSpec>& verbs() {
  static const std::vector<VerbSpec> table = buildVerbs();
  return table;
}

void printAnswer(std::ostream& out, const VerbSpec& verb, const jsonx::Value& result) {
  std::string text = std::string(verb.title) + "\n";
  for (const auto& line : verb.lines) {
    if (!line.each) {
      text += fill(line.format, result) + "\n";
      continue;
    }
    if (const jsonx::Value* list = result.find(line.each); list && list->isArray())
      for (const auto& entry : list->items()) text += fill(line.format, entry) + "\n";
  }
  out << text;
}

int runVerb(const VerbSpec& verb, const Args& args, std::ostream& out, std::ostream& err) {
  flagset::FlagSet fs(std::string("sequence ") + verb.name);
  Options o;
  registerOptions(fs, verb, o);
  if (int rc = parseOptions(fs, args, err)) return rc;
  if (!verb.operation) {
    err << "sequence " << verb.name << ": not implemented yet\n";
    return 1;
  }
  Outcome answer = verb.operation(o);
  if (!answer.failure.empty()) {
    err << answer.failure << "\n";
    return 1;
  }
  if (answer.error) {
    err << "sequence " << verb.name << " failed: " << answer.error.text() << "\n";
    return 1;
  }
  if (o.json) {
    if (int rc = writeJSON(out, err, answer.result)) return rc;
  } else {
    printAnswer(out, verb, answer.result);
  }
  return answer.result.getString("status") == verb.readyWord ? 0 : 1;
}

}  // namespace sequence

int runSequence(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "missing sequence command\n";
    return 2;
  }
  for (const auto& verb : sequence::verbs())
    if (args[0] == verb.name) return sequence::runVerb(verb, Args(args.begin() + 1, args.end()), out, err);
  err << "unknown sequence command: " << args[0] << "\n";
  return 2;
}

}  // namespace tavrinctl

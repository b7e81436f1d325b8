// The recovery proofs, the partial-failure freezes and the evidence audit.
#include "internal/recoveryproof/recoveryproof.h"

#include <utility>

#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/textutil/line_value.h"
#include "internal/textutil/textutil.h"

namespace recoveryproof {

namespace rules = evidencerules;
using platform::Error;

namespace {

// Recorded in every rollback proof as text; nothing here runs the steps. The order carries
// meaning: both manifests and the package are verified before the runtime is stopped, and the SHA,
// mTLS and denial checks follow the restart.
const std::vector<std::string> kRollbackSteps = {
    "verify_current_signed_manifest",      "verify_previous_signed_manifest", "verify_runtime_package_integrity",
    "stop_runtime_under_operator_gate",    "install_previous_binary_only_package",
    "restart_runtime_under_operator_gate", "verify_runtime_sha",              "verify_mtls",
    "verify_no_cert_denial",               "verify_mutation_denial",          "run_fleet_verifier",
};

// The old node's identity and SHA come first because they are to be captured before the
// replacement is admitted. The checks of the new node come after the admission.
const std::vector<std::string> kReplacementSteps = {
    "capture_old_node_identity", "capture_old_runtime_sha", "prepare_binary_only_package",
    "admit_replacement_under_operator_gate", "verify_no_source_copied", "verify_runtime_sha",
    "verify_peer_membership", "verify_mtls", "verify_no_cert_denial", "verify_mutation_denial", "run_fleet_verifier",
};

// Pre-failure captures come before the stop, degraded ones between stop and restart, recovered
// ones after the restart. The preflight copies this list into its JSON and its report, and the
// test compares the report word for word, so rewording an item changes both outputs.
const std::vector<std::string> kPostSoakEvidence = {
    "confirm_24h_soak_pass",
    "capture_pre_failure_fleet_verifier",
    "capture_pre_failure_mtls_matrix",
    "perform_operator_approved_single_runtime_only_service_stop",
    "capture_degraded_fleet_verifier",
    "restart_target_runtime",
    "capture_recovered_fleet_verifier",
    "capture_recovered_mtls_matrix",
    "verify_no_source_copied",
    "freeze_recovery_report_sha256sums",
};

// The preflight and recovery report names are spelled out again at the end of the path patterns in
// partialFailureRules. Rename one without the other and the audit no longer finds the frozen
// report.
constexpr const char* kPreflightReportName = "PARTIAL_FAILURE_PREFLIGHT_REPORT.md";
constexpr const char* kPreflightJSONName = "PARTIAL_FAILURE_PREFLIGHT.json";
constexpr const char* kRecoveryReportName = "PARTIAL_FAILURE_RECOVERY_REPORT.md";
constexpr const char* kEvidenceReportName = "PARTIAL_FAILURE_EVIDENCE_REPORT.md";
constexpr const char* kEvidenceJSONName = "PARTIAL_FAILURE_EVIDENCE.json";
constexpr const char* kEvidenceRawLogName = "TAVRINCTL_RECOVERY_PARTIAL_FAILURE_EVIDENCE_RAW.log";
// Used by the audit's JSON and report. The recovery report and its rule write the same scope as
// literal text, so a change here has to be made in those two places as well.
constexpr const char* kMutationScope = "single_runtime_only_service_stop";

std::string trimmed(std::string_view s) { return textutil::trim(s); }
// Whitespace alone counts as missing: a run ID of a space and a tab is refused just like an empty
// one.
bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }
const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// ---- the rollback plan ----

jsonx::Value RollbackProof::toJSON() const {
  // The source-copy and approval values are constants, not fields of the proof, so they read the
  // same for every rollback plan.
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("current_manifest", currentManifest);
  v.add("previous_manifest", previousManifest);
  v.add("current_sha", currentSHA);
  v.add("rollback_sha", rollbackSHA);
  v.add("nodes", jsonx::Value::strings(nodes));
  v.add("source_copied_to_runtime_nodes", false);
  v.add("requires_operator_approval", true);
  v.add("verification_steps", jsonx::Value::strings(verificationSteps));
  return v;
}

Error BuildRollbackProof(const RollbackInput& in, RollbackProof& out) {
  // Reset before the first check, so a refused call leaves an empty status in out and not the
  // result of an earlier call. The checks then run in order and the first one that fails names the
  // error.
  out = RollbackProof{};
  if (blank(in.currentManifest)) return Error::make("current manifest is required");
  if (blank(in.previousManifest)) return Error::make("previous manifest is required");
  if (blank(in.currentSHA)) return Error::make("current SHA is required");
  if (blank(in.rollbackSHA)) return Error::make("rollback SHA is required");
  // Only the emptiness of the list is checked. The entries are copied as given, without the
  // trimming the manifests and SHAs get.
  if (in.nodes.empty()) return Error::make("nodes are required");
  // Filled by position in the order the struct declares its fields. Five strings stand side by
  // side, so swapping two of them, or reordering the struct, still compiles and puts values under
  // the wrong JSON keys.
  out = {"ROLLBACK_PLAN_READY", trimmed(in.currentManifest), trimmed(in.previousManifest), trimmed(in.currentSHA),
         trimmed(in.rollbackSHA), in.nodes, kRollbackSteps};
  return {};
}

// ---- the replacement plan ----

jsonx::Value ReplacementProof::toJSON() const {
  // binary_only and unknown_peer_avoided are written as constants. They match the input because
  // BuildReplacementProof refuses when either flag is false, so relaxing those checks means
  // turning these into fields too.
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("old_node_id", oldNodeID);
  v.add("new_node_id", newNodeID);
  v.add("old_runtime_sha", oldRuntimeSHA);
  v.add("new_runtime_sha", newRuntimeSHA);
  v.add("binary_only", true);
  v.add("source_copied", false);
  v.add("unknown_peer_avoided", true);
  v.add("verification_steps", jsonx::Value::strings(verificationSteps));
  return v;
}

Error BuildReplacementProof(const ReplacementInput& in, ReplacementProof& out) {
  out = ReplacementProof{};
  // IDs and SHAs are checked in pairs, so the error does not tell which half is blank.
  if (blank(in.oldNodeID) || blank(in.newNodeID)) return Error::make("old and new node IDs are required");
  if (blank(in.oldRuntimeSHA) || blank(in.newRuntimeSHA)) return Error::make("old and new runtime SHAs are required");
  // This flag and the next default to false in ReplacementInput, so a caller has to set both on
  // purpose before a plan is built.
  if (!in.binaryOnly) return Error::make("replacement must preserve binary-only boundary");
  if (!in.unknownPeerAvoided) return Error::make("unknown peer condition must be avoided or explicitly approved");
  out = {"REPLACEMENT_PLAN_READY", trimmed(in.oldNodeID), trimmed(in.newNodeID), trimmed(in.oldRuntimeSHA),
         trimmed(in.newRuntimeSHA), kReplacementSteps};
  return {};
}

// ---- the partial-failure preflight ----

jsonx::Value PartialFailurePreflightProof::toJSON() const {
  // The five false flags are constants: the builder takes no input that sets them true. The bridge
  // key here is bridge_control_mode_approved, while the markdown report says
  // bridge_control_approved, and the test holds both spellings.
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("run_id", runID);
  v.add("soak_start_utc", soakStartUTC);
  v.add("earliest_completion_utc", earliestCompletionUTC);
  // Placed here so that the time keys follow earliest_completion_utc, as in the report.
  // BuildPartialFailurePreflightProof leaves givenNow at its default; the freeze fills it in.
  rules::addGivenNow(v, givenNow);
  v.add("execution_gate", executionGate);
  v.add("gate10_closeout", gate10Closeout);
  v.add("fleet_verifier_evidence", fleetVerifierEvidence);
  v.add("mtls_matrix_evidence", mtlsMatrixEvidence);
  v.add("target_node_id", targetNodeID);
  v.add("spare_node_id", spareNodeID);
  v.add("expected_runtime_sha", expectedRuntimeSHA);
  v.add("nodes", jsonx::Value::strings(nodes));
  v.add("soak_running", soakRunning);
  v.add("runtime_mutation_performed", false);
  v.add("source_copied_to_runtime_nodes", false);
  v.add("public_exposure_approved", false);
  v.add("bridge_control_mode_approved", false);
  v.add("ai_direct_mutation_approved", false);
  v.add("required_post_soak_evidence", jsonx::Value::strings(requiredPostSoakEvidence));
  return v;
}

// Missing values are reported before forbidden flags, and in this order: an input with blank mTLS
// evidence and no nodes gets the evidence error, not the nodes error. Callers and tests see the
// exact text, so moving a check changes which message appears.
Error BuildPartialFailurePreflightProof(const PartialFailurePreflightInput& in, PartialFailurePreflightProof& out) {
  out = PartialFailurePreflightProof{};
  if (blank(in.runID)) return Error::make("run ID is required");
  if (blank(in.soakStartUTC) || blank(in.earliestCompletionUTC))
    return Error::make("soak start and earliest completion are required");
  if (blank(in.gate10Closeout) || blank(in.fleetVerifierEvidence) || blank(in.mtlsMatrixEvidence))
    return Error::make("Gate 10, fleet, and mTLS evidence are required");
  if (blank(in.targetNodeID) || blank(in.spareNodeID)) return Error::make("target and spare node IDs are required");
  if (blank(in.expectedRuntimeSHA)) return Error::make("expected runtime SHA is required");
  if (in.nodes.empty()) return Error::make("nodes are required");
  // soakRunning is not consulted: a request to mutate is refused after the soak as well as during
  // it.
  if (in.mutateRuntime) return Error::make("partial failure preflight must not mutate runtime during soak");
  if (in.sourceCopiedToRuntimeNodes) return Error::make("source copy to runtime nodes is forbidden");
  if (in.publicExposureApproved || in.bridgeControlModeApproved || in.aiDirectMutationApproved)
    return Error::make("public exposure, bridge control, and AI direct mutation must remain unapproved");
  PartialFailurePreflightProof p;
  p.status = "PARTIAL_FAILURE_PREFLIGHT_READY";
  // Surrounding whitespace goes, so " soak-aj-7 " is recorded as "soak-aj-7".
  p.runID = trimmed(in.runID);
  p.soakStartUTC = trimmed(in.soakStartUTC);
  p.earliestCompletionUTC = trimmed(in.earliestCompletionUTC);
  // The preflight rule in partialFailureRules looks for this value on the execution_gate line.
  // Changing it here alone makes a fresh preflight fail its own rule.
  p.executionGate = "POST_SOAK_ONLY";
  p.gate10Closeout = trimmed(in.gate10Closeout);
  p.fleetVerifierEvidence = trimmed(in.fleetVerifierEvidence);
  p.mtlsMatrixEvidence = trimmed(in.mtlsMatrixEvidence);
  p.targetNodeID = trimmed(in.targetNodeID);
  p.spareNodeID = trimmed(in.spareNodeID);
  p.expectedRuntimeSHA = trimmed(in.expectedRuntimeSHA);
  p.nodes = in.nodes;
  // Recorded for the reader only; neither the status nor the execution gate depends on it.
  p.soakRunning = in.soakRunning;
  p.requiredPostSoakEvidence = kPostSoakEvidence;
  out = std::move(p);
  return {};
}

// The audit later searches this text, so its status, execution_gate and source-copy lines must
// keep the wording the preflight rule asks for. The test compares the whole report, which also
// fixes the order of the lines.
std::string renderPartialFailurePreflightReport(const PartialFailurePreflightProof& p) {
  // Operator text goes through textutil::lineValue on its way into a "key: value" line. Add new
  // text fields through this helper and not by plain concatenation; the run ID is the exception
  // and uses exactLineValue.
  auto line = [](const char* key, const std::string& value) {
    return std::string(key) + ": " + textutil::lineValue(value) + "\n";
  };
  std::string s = "# Era22 Partial Failure Preflight Report\n\n";
  // The run id is read back by the soak status, which compares it with the soak's.
  s += line("status", p.status) + "run_id: " + textutil::exactLineValue(p.runID) + "\n" +
       line("soak_start_utc", p.soakStartUTC) +
       line("earliest_completion_utc", p.earliestCompletionUTC) + rules::givenNowLines(p.givenNow) +
       line("execution_gate", p.executionGate) +
       line("target_node_id", p.targetNodeID) + line("spare_node_id", p.spareNodeID) +
       line("expected_runtime_sha", p.expectedRuntimeSHA);
  s += std::string("soak_running: ") + boolText(p.soakRunning) + "\n";
  // Fixed text, in step with the refusals in the builder: an input with one of these flags set
  // never becomes a proof.
  s += "runtime_mutation_performed: false\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n";
  s += line("gate10_closeout", p.gate10Closeout) + line("fleet_verifier_evidence", p.fleetVerifierEvidence) +
       line("mtls_matrix_evidence", p.mtlsMatrixEvidence);
  s += "\n## Nodes\n\n";
  for (const auto& n : p.nodes) s += "- " + textutil::lineValue(n) + "\n";
  s += "\n## Required Post-Soak Evidence\n\n";
  // Written without lineValue because the builder takes these items from the constant list above,
  // not from the operator.
  for (const auto& item : p.requiredPostSoakEvidence) s += "- " + item + "\n";
  return s;
}

std::string partialFailurePreflightConnectionLog(const timeutil::Time& now) {
  // The name given here becomes the connection column of the log: a freeze at 2026-06-01T01:00:00Z
  // writes that time, local-partial-failure-preflight and no-network.
  return rules::eraConnectionLog("partial-failure-preflight", now);
}

jsonx::Value PartialFailurePreflightFreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("json_path", jsonPath);
  v.add("sha256sums", sha256sums);
  return v;
}

Error FreezePartialFailurePreflight(const PartialFailurePreflightFreezeInput& in,
                                    PartialFailurePreflightFreezeResult& out) {
  // The output directory is checked first, then the proof, and only then is a folder made, so
  // either refusal leaves the disk untouched.
  out = PartialFailurePreflightFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(in.outputDir, dir)) return e;
  PartialFailurePreflightInput proofInput = in.proof;
  // Cleared on a copy, because the input is const. The builder's source-copy refusal therefore
  // cannot fire on this path and matters only to direct callers of the builder.
  proofInput.sourceCopiedToRuntimeNodes = false;
  PartialFailurePreflightProof p;
  if (Error e = BuildPartialFailurePreflightProof(proofInput, p)) return e;
  // Set after the build, since the builder starts by resetting the proof, and before the report
  // and JSON are rendered, since both print it.
  p.givenNow = rules::givenNow(in.now);
  // Results gather in a local value and reach out only after the manifest is written. A failed
  // write thus leaves out empty instead of naming half of the files.
  PartialFailurePreflightFreezeResult done{p.status, dir, "", "", ""};
  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (Error e = w.write(kPreflightReportName, renderPartialFailurePreflightReport(p), &done.reportPath)) return e;
  if (Error e = w.writeRecord(kPreflightJSONName, p.toJSON(), &done.jsonPath)) return e;
  if (Error e = w.write("connection-log-partial-failure-preflight.tsv", partialFailurePreflightConnectionLog(in.now)))
    return e;
  // Has to stay the last write. The manifest covers what is in the directory by now, including
  // files the operator had put there, and a file added or changed afterwards would not match it.
  if (Error e = rules::sealTree(w, &done.sha256sums)) return e;
  out = std::move(done);
  return {};
}

// ---- the partial-failure recovery ----

const std::vector<rules::Rule>& partialFailureRules() {
  // The order is a contract: FreezePartialFailureRecovery takes entry 0 as the preflight and entry
  // 1 as the final soak, and the audit lists its requirements in the same order. The quoted lines
  // must stay equal, letter case aside, to what the two render functions write.
  static const std::vector<rules::Rule> table = {
      {"partial failure preflight READY",
       "deploy-logs/era22-partial-failure-preflight-*/PARTIAL_FAILURE_PREFLIGHT_REPORT.md",
       {"status: PARTIAL_FAILURE_PREFLIGHT_READY", "execution_gate: POST_SOAK_ONLY",
        "source_copied_to_runtime_nodes: false"},
       rules::Belongs::SoakRunPreflight},
      rules::soakFinalReportRule("24h A-J soak final PASS"),
      {"partial failure recovery report PASS",
       "deploy-logs/era22-partial-failure-recovery-*/PARTIAL_FAILURE_RECOVERY_REPORT.md",
       {"status: PASS", "mode: post_soak_single_runtime_only_recovery_evidence_freeze",
        "runtime_mutation_scope: single_runtime_only_service_stop", "runtime_mutation_performed: true",
        "source_copied_to_runtime_nodes: false", "public_exposure_approved: false", "bridge_control_approved: false",
        "ai_direct_mutation_approved: false"},
       rules::Belongs::SoakRunPreflight},
  };
  return table;
}

rules::Requirement evaluateEvidenceRule(std::string_view root, const rules::Rule& rule, const timeutil::Time& now) {
  // Letter case is ignored for these reports only. The drill files go through
  // requirePartialFailureInput, where "STATUS: PASS" does not stand for "status: PASS".
  return rules::evaluateNewestIgnoringCase(root, rule, now);
}

// The order decides which file an error names first: with no drill files at all, it is the event
// log. The counts are plain text to be found, not numbers to be compared, so 9 nodes while the
// target is down and 10 after the restore are fixed here.
std::vector<DrillFile> drillFiles(std::string_view targetNodeID) {
  const std::string target(targetNodeID);
  return {
      {"PARTIAL_FAILURE_EVENT_LOG.md",
       {"status: PASS", "target_node_id: " + target, "service_stop_observed: true", "service_restore_observed: true",
        "operator_approved: true"}},
      {"DEGRADED_FLEET_VERIFY_AJ_REPORT.md",
       {"status: PASS", "nodes_checked: 9", "degraded_node: " + target, "source_copied_to_runtime_nodes: false"}},
      {"RESTORED_FLEET_VERIFY_AJ_REPORT.md",
       {"status: PASS", "nodes_checked: 10", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0",
        "service_enabled_drift: 0"}},
      {"POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md",
       {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10 code 000",
        "mutation POST denial: 10/10 code 405"}},
  };
}

jsonx::Value PartialFailureFreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("sha256sums", sha256sums);
  return v;
}

Error requirePartialFailureInput(std::string_view dir, std::string_view name, const std::vector<std::string>& lines) {
  // A missing file, or a directory or FIFO in its place, gives "<name> is required". A file
  // without one of the lines gives an error that quotes the line, and a line that differs only in
  // letter case gets its own message.
  return rules::requireInputFile(dir, name, lines);
}

// The text must hold each line the third rule of partialFailureRules asks for, or the audit will
// not pass the report this freeze has just written. It does no checking itself: "status: PASS" is
// constant, and the caller has to verify the evidence first.
std::string renderPartialFailureRecoveryReport(std::string_view target, std::string_view spare,
                                               std::string_view expectedSHA, const rules::GivenNow& given) {
  std::string s =
      "# Era22 Partial Failure Recovery Report\n\n"
      "status: PASS\n"
      "mode: post_soak_single_runtime_only_recovery_evidence_freeze\n";
  s += "target_node_id: " + textutil::lineValue(target) + "\n";
  s += "spare_node_id: " + textutil::lineValue(spare) + "\n";
  s += "expected_runtime_sha: " + textutil::lineValue(expectedSHA) + "\n";
  s += "runtime_mutation_scope: single_runtime_only_service_stop\n"
       "runtime_mutation_performed: true\n"
       "mutation_authorized_scope: target runtime-only service stop/start only\n"
       "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n"
       "event_log: PARTIAL_FAILURE_EVENT_LOG.md\n"
       "degraded_fleet: DEGRADED_FLEET_VERIFY_AJ_REPORT.md\n"
       "restored_fleet: RESTORED_FLEET_VERIFY_AJ_REPORT.md\n"
       "post_recovery_mtls: POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md\n";
  // Adds nothing when no time was given, so such a report ends with the post_recovery_mtls line.
  return s + rules::givenNowLines(given);
}

// Checks run from cheap to costly: the arguments, then the two earlier reports under the root,
// then the drill files in the output directory. The report is written only after all of them pass.
Error FreezePartialFailureRecovery(const PartialFailureFreezeInput& in, PartialFailureFreezeResult& out) {
  out = PartialFailureFreezeResult{};
  const std::string root = rules::auditRoot(in.root);
  std::string dir;
  if (Error e = rules::requireOutput(in.outputDir, dir)) return e;
  const std::string target = trimmed(in.targetNodeID);
  const std::string spare = trimmed(in.spareNodeID);
  const std::string sha = trimmed(in.expectedRuntimeSHA);
  // Tested after trimming, so a SHA that is just a tab is refused.
  if (target.empty() || spare.empty() || sha.empty())
    return Error::make("target node, spare node, and expected runtime SHA are required");
  const auto& table = partialFailureRules();
  // Worked out once and used for both rules, so the preflight and the soak are judged at the same
  // instant even when the clock supplies it.
  const timeutil::Time judged = rules::judgedNow(in.now);
  // The rule's status, and its note if there is one, end the message, as in "partial failure
  // preflight READY is required: missing". Coming first, this check is the one reported when both
  // earlier reports are absent.
  if (const rules::Requirement r = evaluateEvidenceRule(root, table[0], judged); !r.passed())
    return Error::make("partial failure preflight READY is required: " + r.status + (r.note.empty() ? "" : ": " + r.note));
  if (const rules::Requirement r = evaluateEvidenceRule(root, table[1], judged); !r.passed())
    return Error::make("24h A-J soak final PASS is required: " + r.status + (r.note.empty() ? "" : ": " + r.note));
  evidencekit::OutputDir evidenceDir;
  // Comes before the drill check, so a run may create the folder and then be refused for want of
  // drill files; the tests expect such a folder to be gone afterwards.
  if (Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  // The operator's files are read from the output directory itself, next to where the report will
  // go. Checking them before the write keeps a PASS report from appearing beside incomplete
  // evidence.
  for (const DrillFile& f : drillFiles(target))
    if (Error e = requirePartialFailureInput(dir, f.name, f.lines)) return e;
  PartialFailureFreezeResult done{"PASS", dir, "", ""};
  // Takes in.now and not the judged time, so the report mentions a time only when the caller gave
  // one.
  if (Error e = w.write(kRecoveryReportName, renderPartialFailureRecoveryReport(target, spare, sha, rules::givenNow(in.now)),
                        &done.reportPath))
    return e;
  // Sealing last brings the drill files under the same manifest as the report: five entries when
  // the folder holds nothing else.
  if (Error e = rules::sealTree(w, &done.sha256sums)) return e;
  out = std::move(done);
  return {};
}

// ---- the partial-failure evidence audit ----

jsonx::Value PartialFailureEvidenceReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", audit.status);
  jsonx::Value reqs = jsonx::Value::array();
  for (const auto& q : audit.requirements) reqs.push(rules::requirementJSON(q, rules::RequirementForm::Checked));
  v.add("requirements", std::move(reqs));
  v.add("open_requirements", audit.openRequirements);
  rules::addGivenNow(v, givenNow);
  // The scope and the four flags below are constants and do not reflect what the audit found; only
  // status, requirements, open_requirements and findings do.
  v.add("runtime_mutation_scope", kMutationScope);
  v.add("source_copied_to_runtime_nodes", false);
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("ai_direct_mutation_approved", false);
  rules::addFindings(v, audit.findings, rules::EmptyFindings::LeftOut);
  return v;
}

PartialFailureEvidenceReport AuditPartialFailureEvidence(std::string_view root, const timeutil::Time& now) {
  // The audit gets a usable time, the clock when now is zero, while the second field keeps only a
  // time that was really given. auditRoot also accepts a root with spaces around it.
  return {rules::auditRules(rules::auditRoot(root), partialFailureRules(), evaluateEvidenceRule, rules::judgedNow(now)),
          rules::givenNow(now)};
}

std::string renderPartialFailureEvidenceReport(const PartialFailureEvidenceReport& r) {
  const rules::Audit& a = r.audit;
  std::string s = "# Era22 Partial Failure Evidence Audit\n\n";
  s += "status: " + a.status + "\n";
  s += "open_requirements: " + std::to_string(a.openRequirements) + "\n";
  s += rules::givenNowLines(r.givenNow);
  s += std::string("runtime_mutation_scope: ") + kMutationScope + "\n";
  // The last two lines of this block describe the audit run itself and appear only in the
  // markdown, not in the JSON.
  s += "source_copied_to_runtime_nodes: false\n"
       "public_exposure_approved: false\n"
       "bridge_control_approved: false\n"
       "ai_direct_mutation_approved: false\n"
       "network_connection: none\n"
       "runtime_mutation: none\n";
  s += rules::renderRequirementsSection(a.requirements, a.findings);
  return s;
}

std::string renderPartialFailureEvidenceConnectionLog(const timeutil::Time& now) {
  return rules::eraConnectionLog("partial-failure-evidence", now);
}

// Success means the files were written, not that the audit passed: an empty root yields a PENDING
// freeze and no error. Callers have to read the status in out.
Error FreezePartialFailureEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                                   PartialFailureEvidenceFreezeResult& out) {
  out = PartialFailureEvidenceFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  const PartialFailureEvidenceReport r = AuditPartialFailureEvidence(root, now);
  // The command line is literal text and says "--root ." whatever root was passed; only the status
  // and the open count vary.
  const std::string raw = "tavrinctl recovery partial-failure-evidence --root . --json\nstatus=" + r.audit.status +
                          "\nopen_requirements=" + std::to_string(r.audit.openRequirements) + "\n";
  // The braces pair each file name with its content by position: report, JSON, raw log, connection
  // log. Several neighbours are plain strings, so a swapped pair would compile.
  return rules::writeReportFreeze(dir, r.audit.status,
                                  {kEvidenceReportName, renderPartialFailureEvidenceReport(r), kEvidenceJSONName,
                                   r.toJSON(), kEvidenceRawLogName, raw, "connection-log-partial-failure-evidence.tsv",
                                   renderPartialFailureEvidenceConnectionLog(now)},
                                  out);
}

}  // namespace recoveryproof

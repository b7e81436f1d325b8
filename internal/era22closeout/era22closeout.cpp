// The Era22 closeout audit and its two freezes.
#include "internal/era22closeout/era22closeout.h"

#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/textutil/textutil.h"

namespace era22closeout {

namespace rules = evidencerules;

namespace {

// The order here is the order of the requirements in the reports. A rule names the requirement,
// gives the pattern of its report and lists the texts the report must hold. The soak rule comes
// from the shared soak code, and the last rule alone carries a further value, the link to the soak
// run's preflight.
const rules::Rule kRules[] = {
    {"Gate 5 E/F signed certificates PASS", "deploy-logs/era22-ef-signed-certs-*/SIGNED_CERT_REPORT.md",
     {"status: PASS", "signed_count: 2", "ca_private_key_copied_to_runtime_nodes: false",
      "source_copied_to_runtime_nodes: false"}},
    {"Gate 5 node-e runtime-only install PASS",
     "deploy-logs/era22-node-e-runtime-install-*/evidence/NODE_E_RUNTIME_INSTALL_REPORT.md",
     {"status: PASS", "node_label: node-e", "runtime_install_performed: true", "source_copied_to_runtime_nodes: false"}},
    {"Gate 5 node-f spare runtime-only install PASS",
     "deploy-logs/era22-node-f-runtime-install-*/evidence/NODE_F_RUNTIME_INSTALL_REPORT.md",
     {"status: PASS", "node_label: node-f", "runtime_install_performed: true", "source_copied_to_runtime_nodes: false"}},
    {"Gate 5 real E/F PASS", "deploy-logs/era22-ef-mtls-probes-*/ERA22_EF_MTLS_PROBES_REPORT.md",
     {"status: PASS", "expected_no_client_cert: 000", "expected_mutation_post: 405"}},
    {"Fleet Verifier A/B/C/D/E/F PASS", "deploy-logs/era22-fleet-verify-abcdef-*/FLEET_VERIFY_ABCDEF_REPORT.md",
     {"status: PASS", "nodes_checked: 6", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0"}},
    {"real runtime-only replacement drill PASS",
     "deploy-logs/era22-runtime-only-replacement-drill-*/ERA22_RUNTIME_ONLY_REPLACEMENT_DRILL_REPORT.md",
     {"status: PASS", "source_copied_to_runtime_nodes: false"}},
    {"Gate 10 simulator PASS", "deploy-logs/era22-gate10-sim-*/ERA22_GATE10_SIM_REPORT.md",
     {"status: PASS", "topology_gate: gate10", "nodes: 10"}},
    {"tavrinctl UX stable PASS", "deploy-logs/era22-tavrinctl-ux-gate-*/ERA22_TAVRINCTL_UX_GATE_REPORT.md",
     {"status: ERA22_TAVRINCTL_UX_STABLE_PASS", "script_choreography_required: false",
      "source_copied_to_runtime_nodes: false", "public_exposure_approved: false", "bridge_control_approved: false",
      "ai_direct_mutation_approved: false"}},
    {"minimal local UI PASS", "deploy-logs/era22-local-operator-ui-*/ERA22_LOCAL_UI_REPORT.md",
     {"status: ERA22_LOCAL_UI_PASS", "local_only: true", "mutating_controls_present: false",
      "source_copied_to_runtime_nodes: false", "public_exposure_approved: false", "bridge_control_approved: false",
      "ai_direct_mutation_approved: false"}},
    {"Gate 10 real A-J PASS",
     "deploy-logs/era22-gate10-real-aj-closeout-*/ERA22_GATE10_REAL_AJ_CLOSEOUT_REPORT.md",
     {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10", "mutation POST denial: 10/10"}},
    rules::soakFinalReportRule("24h A-J soak final PASS"),
    {"partial failure recovery evidence PASS",
     "deploy-logs/era22-partial-failure-recovery-*/PARTIAL_FAILURE_RECOVERY_REPORT.md",
     {"status: PASS", "mode: post_soak_single_runtime_only_recovery_evidence_freeze",
      "runtime_mutation_scope: single_runtime_only_service_stop", "runtime_mutation_performed: true",
      "source_copied_to_runtime_nodes: false", "public_exposure_approved: false", "bridge_control_approved: false",
      "ai_direct_mutation_approved: false"},
     rules::Belongs::SoakRunPreflight},
};

// Selects the wording of the hash lines. A preflight report may be written while evidence is still
// missing, so it speaks of the present evidence; a closeout speaks of all its input.
enum class SafetyForm { Closeout, Preflight };

// The form changes just the two sha256 lines; the others are the same fixed text in both reports.
std::string safetyBlock(SafetyForm form) {
  const bool closeout = form == SafetyForm::Closeout;
  // The first operand has to be a std::string for the + signs to work, and each choice below needs
  // its parentheses because + binds tighter than ?:.
  return std::string(
             "node_a_source_allowed: true\n"
             "runtime_nodes_source_allowed: false\n"
             "source_copied_to_runtime_nodes: false\n"
             "public_exposure_approved: false\n"
             "bridge_control_approved: false\n"
             "ai_direct_mutation_approved: false\n") +
         (closeout ? "sha256_verified: true\n" : "sha256_verified_for_present_evidence: true\n") +
         (closeout ? "sha256_scope: closeout_input_evidence\n" : "sha256_scope: present_closeout_input_evidence\n") +
         "final_hash_audit_required_after_closeout: true\n";
}

// "- name: status", then the evidence path and the manifest outcome when they are set. The
// path comes from the file system, so it is shown through the line-value form.
std::string requirementLines(const rules::Audit& a) {
  std::string out;
  for (const auto& q : a.requirements) {
    out += "- " + q.name + ": " + q.status;
    if (!q.evidence.empty()) out += " evidence=" + textutil::lineValue(q.evidence);
    // A requirement with neither evidence nor a hash outcome ends after its status, for example "-
    // Gate 10 simulator PASS: missing".
    if (!q.sha256Status.empty()) out += " sha256=" + q.sha256Status;
    out += "\n";
  }
  return out;
}

// Common body of both reports. The status is passed in separately from the audit, so that the
// preflight can show the audit's own status and the closeout a fixed PASS.
std::string reportText(const char* title, const std::string& status, const rules::Audit& a,
                       const rules::GivenNow& given, SafetyForm form) {
  return std::string("# ") + title + "\n\nstatus: " + status +
         "\nopen_requirements: " + std::to_string(a.openRequirements) + "\n" + rules::givenNowLines(given) +
         safetyBlock(form) +
         "\n## Requirements\n\n" + requirementLines(a);
}

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const rules::Rule> era22Rules() { return kRules; }

// The shared audit form is built first, and the two calls after it add their parts to the same
// object. Empty findings are written as null, not as an empty list.
jsonx::Value Report::toJSON() const {
  jsonx::Value v = rules::auditJSON(audit, rules::RequirementForm::Checked, rules::EmptyFindings::Null);
  rules::addGivenNow(v, givenNow);
  rules::addReportFindings(v, audit.reportFindings);
  return v;
}

Report Audit(std::string_view root, const timeutil::Time& now) {
  // The same now goes to the rules and into the result, so what the reports say about the time
  // comes from the value the evidence was judged with. The Era20 audit passes evaluateFirstPassing
  // where this one passes evaluateNewest; changing the evaluator changes which matching report
  // decides.
  return {rules::auditRules(rules::auditRoot(root), kRules, rules::evaluateNewest, now), rules::givenNow(now)};
}

// Can be rendered for any outcome, since a preflight is meant to show what is still open.
std::string renderAuditReport(const Report& r) {
  std::string out = reportText("Era22 Closeout Audit Preflight Report", r.audit.status, r.audit, r.givenNow,
                               SafetyForm::Preflight);
  if (!r.audit.findings.empty()) {
    out += "\n## Findings\n\n";
    // Findings pass through the same line-value form as the evidence paths above.
    for (const auto& f : r.audit.findings) out += "- " + textutil::lineValue(f) + "\n";
    for (const auto& f : r.audit.reportFindings) out += "- " + textutil::lineValue(f) + "\n";
  }
  return out;
}

// Prints PASS without looking at the audit's status, so the caller must have checked it;
// FreezeCloseout does so before it gets here.
std::string renderCloseoutReport(const Report& r) {
  return reportText("Era22 Closeout Report", "PASS", r.audit, r.givenNow, SafetyForm::Closeout);
}

jsonx::Value FreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  // The closeout freeze writes no JSON record, so its result has an empty path and the key is left
  // out instead of being shown blank.
  if (!jsonPath.empty()) v.add("json_path", jsonPath);
  v.add("sha256sums", sha256sums);
  return v;
}

// Freezes the audit whatever its status: a PENDING audit is written too and returns without an
// error. Callers have to read the status in the result to learn the outcome.
platform::Error FreezeAudit(std::string_view root, std::string_view output, const timeutil::Time& now,
                            FreezeResult& out) {
  out = FreezeResult{};
  std::string dir;
  // Checked before the audit runs, so a blank output directory is reported without judging any
  // evidence.
  if (platform::Error e = rules::requireOutput(output, dir)) return e;
  const Report r = Audit(root, now);
  // Collected in a local value and moved to out after the last step. If a write fails halfway, out
  // stays empty even though files may already be on disk. The empty strings are the paths that the
  // steps below fill in.
  FreezeResult done{r.audit.status, dir, "", "", ""};
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.write(kAuditReportName, renderAuditReport(r), &done.reportPath)) return e;
  if (platform::Error e = w.writeRecord(kAuditJSONName, r.toJSON(), &done.jsonPath)) return e;
  // Must remain the last write: the manifest covers the report and the JSON record, and a file
  // added later would not be listed in it.
  if (platform::Error e = rules::sealTree(w, &done.sha256sums)) return e;
  out = std::move(done);
  return {};
}

// Differs from FreezeAudit in that it demands a passing audit and writes the closeout report
// without a JSON record. The audit is run afresh here, so an earlier preflight result is not
// relied on.
platform::Error FreezeCloseout(std::string_view root, std::string_view output, const timeutil::Time& now,
                               FreezeResult& out) {
  out = FreezeResult{};
  std::string dir;
  if (platform::Error e = rules::requireOutput(output, dir)) return e;
  const Report r = Audit(root, now);
  // Tested before the directory is made, so a refusal leaves the file system untouched. The error
  // gives the number of open requirements.
  if (r.audit.status != "PASS")
    return platform::Error::make("era22 closeout audit is not PASS: " + std::to_string(r.audit.openRequirements) +
                                 " open requirements");
  // PASS can be written as a constant because any other status has returned above. The JSON path
  // stays empty to the end.
  FreezeResult done{"PASS", dir, "", "", ""};
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.write(kCloseoutReportName, renderCloseoutReport(r), &done.reportPath)) return e;
  // Sealed after the report, so that its hash is in the manifest.
  if (platform::Error e = rules::sealTree(w, &done.sha256sums)) return e;
  out = std::move(done);
  return {};
}

}  // namespace era22closeout

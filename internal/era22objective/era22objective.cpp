// The Era22 objective audit and its freeze.
#include "internal/era22objective/era22objective.h"

#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/textutil/textutil.h"

namespace era22objective {

namespace rules = evidencerules;

namespace {

const std::vector<std::string> kNoExposure = {"source_copied_to_runtime_nodes: false", "public_exposure_approved: false",
                                              "bridge_control_approved: false", "ai_direct_mutation_approved: false"};

// Extends its own copy of a, so the caller's lists stay unchanged. The shared lines land after the
// check's own, and the order shows: an incomplete report is named with the first line it lacks.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The check of the final soak report: its lines, and the newest soak start's run.
const rules::Rule& soakFinalCheck() {
  // Built once and shared: requirement 08 copies it into the table and frozenReportWarnings passes
  // it on, so the audit and the warnings mean the same final report.
  static const rules::Rule check = rules::soakFinalReportRule("Final soak");
  return check;
}

}  // namespace

const std::vector<RequirementRule>& objectiveRules() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The order here becomes the order of requirements, evidence and findings in the output.
  // A check gives a name, a path pattern and the lines its report must hold; the star covers the
  // part of the directory name that differs between runs. Of the checks spelled out here, only
  // partial failure recovery adds a Belongs value. Requirement 10 needs two reports: the closeout,
  // and the final hash audit that the closeout itself calls for afterwards.
  static const std::vector<RequirementRule> table = {
      {"01_gate5_real_node_factory_ef",
       "Gate 5 real using Node Factory with node-e and node-f spare runtime-only",
       {
           {"E/F signed certificates", "deploy-logs/era22-ef-signed-certs-*/SIGNED_CERT_REPORT.md",
            {"status: PASS", "signed_count: 2", "ca_private_key_copied_to_runtime_nodes: false",
             "source_copied_to_runtime_nodes: false"}},
           {"node-e runtime-only install",
            "deploy-logs/era22-node-e-runtime-install-*/evidence/NODE_E_RUNTIME_INSTALL_REPORT.md",
            {"status: PASS", "node_label: node-e", "runtime_install_performed: true",
             "source_copied_to_runtime_nodes: false"}},
           {"node-f spare runtime-only install",
            "deploy-logs/era22-node-f-runtime-install-*/evidence/NODE_F_RUNTIME_INSTALL_REPORT.md",
            {"status: PASS", "node_label: node-f", "runtime_install_performed: true",
             "source_copied_to_runtime_nodes: false"}},
           {"E/F mTLS probes", "deploy-logs/era22-ef-mtls-probes-*/ERA22_EF_MTLS_PROBES_REPORT.md",
            {"status: PASS", "expected_no_client_cert: 000", "expected_mutation_post: 405"}},
       }},
      {"02_fleet_verifier_abcdef",
       "Fleet Verifier A/B/C/D/E/F PASS",
       {{"Fleet A-F", "deploy-logs/era22-fleet-verify-abcdef-*/FLEET_VERIFY_ABCDEF_REPORT.md",
         {"status: PASS", "nodes_checked: 6", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0"}}}},
      {"03_runtime_only_replacement_drill",
       "Real runtime-only rollback/replacement drill PASS",
       {{"Replacement drill",
         "deploy-logs/era22-runtime-only-replacement-drill-*/ERA22_RUNTIME_ONLY_REPLACEMENT_DRILL_REPORT.md",
         {"status: PASS", "source_copied_to_runtime_nodes: false"}}}},
      {"04_gate10_simulator",
       "Gate 10 simulator PASS",
       {{"Gate 10 simulator", "deploy-logs/era22-gate10-sim-*/ERA22_GATE10_SIM_REPORT.md",
         {"status: PASS", "topology_gate: gate10", "nodes: 10"}}}},
      {"05_tavrinctl_ux_stable",
       "tavrinctl UX stable without manual script choreography",
       {{"TavrinCTL UX gate", "deploy-logs/era22-tavrinctl-ux-gate-*/ERA22_TAVRINCTL_UX_GATE_REPORT.md",
         with({"status: ERA22_TAVRINCTL_UX_STABLE_PASS", "script_choreography_required: false"}, kNoExposure)}}},
      {"06_minimal_local_ui",
       "Minimal local operator UI usable",
       {{"Local UI", "deploy-logs/era22-local-operator-ui-*/ERA22_LOCAL_UI_REPORT.md",
         with({"status: ERA22_LOCAL_UI_PASS", "local_only: true", "mutating_controls_present: false"}, kNoExposure)}}},
      {"07_gate10_real_aj",
       "Gate 10 real A/B/C/D/E/F/G/H/I/J PASS",
       {{"Gate 10 real A-J", "deploy-logs/era22-gate10-real-aj-closeout-*/ERA22_GATE10_REAL_AJ_CLOSEOUT_REPORT.md",
         {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10", "mutation POST denial: 10/10"}}}},
      {"08_soak_24h_aj", "24h soak A-J PASS", {soakFinalCheck()}},
      {"09_partial_failure_recovery",
       "Partial failure recovery evidence PASS",
       {{"Partial failure recovery", "deploy-logs/era22-partial-failure-recovery-*/PARTIAL_FAILURE_RECOVERY_REPORT.md",
         with({"status: PASS", "mode: post_soak_single_runtime_only_recovery_evidence_freeze",
               "runtime_mutation_scope: single_runtime_only_service_stop", "runtime_mutation_performed: true"},
              kNoExposure),
         rules::Belongs::SoakRunPreflight}}},
      {"10_closeout_audit_sha",
       "Closeout audit with all SHA verified",
       {
           {"Final closeout", "deploy-logs/era22-closeout-final-*/ERA22_CLOSEOUT_REPORT.md",
            {"status: PASS", "open_requirements: 0", "node_a_source_allowed: true", "runtime_nodes_source_allowed: false",
             "public_exposure_approved: false", "bridge_control_approved: false", "ai_direct_mutation_approved: false",
             "sha256_verified: true", "sha256_scope: closeout_input_evidence",
             "final_hash_audit_required_after_closeout: true"}},
           {"Final hash audit", "deploy-logs/era22-final-hash-audit-final-*/ERA22_FINAL_HASH_AUDIT_REPORT.md",
            with({"status: PASS", "open_directories: 0", "network_connection: none", "runtime_mutation: none"},
                 kNoExposure)},
       }},
  };
  return table;
}

// Audit copies these warnings into its report, but neither the status nor the count of open
// requirements depends on them.
std::vector<std::string> frozenReportWarnings(std::string_view root, const timeutil::Time& now) {
  return rules::frozenBeforeTheSoakEnded(rules::auditRoot(root), soakFinalCheck(), now);
}

// Meant for checks that did not pass; evaluateRequirement leaves the others out. Folding a pass
// into unreadable would fall through to missing.
std::string foldStatus(std::string_view requirement, std::string_view check) {
  // The first failure keeps its own word, which is how a lone unreadable survives; the ranking
  // below starts with the second failure.
  if (requirement == rules::kPass) return std::string(check);
  if (requirement == rules::kSHA256Failed || check == rules::kSHA256Failed) return rules::kSHA256Failed;
  if (requirement == rules::kIncomplete || check == rules::kIncomplete) return rules::kIncomplete;
  // Two unreadable checks end here as missing too; their exact words remain in the requirement's
  // findings.
  return rules::kMissing;
}

Requirement evaluateRequirement(std::string_view root, const RequirementRule& rule, const timeutil::Time& now) {
  // Starts as a pass, so a rule without checks would pass.
  Requirement r{rule.id, rule.name, rules::kPass, {}, {}};
  for (const rules::Rule& check : rule.checks) {
    // Stored before it is judged, so passing checks are listed as well. The reference to the new
    // element holds only until the next push_back, in the next turn of the loop.
    r.evidence.push_back(rules::evaluateNewest(root, check, now));
    const rules::Requirement& e = r.evidence.back();
    if (e.passed()) continue;
    // The finding records the check's own status and note because the folding after it can lose
    // them: unreadable, then missing, leaves only missing as the requirement's word.
    r.findings.push_back(check.name + ": " + e.status + (e.note.empty() ? "" : ": " + e.note));
    r.status = foldStatus(r.status, e.status);
  }
  return r;
}

jsonx::Value Requirement::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("name", name);
  v.add("status", status);
  if (!evidence.empty()) {
    jsonx::Value list = jsonx::Value::array();
    for (const auto& e : evidence) list.push(rules::requirementJSON(e, rules::RequirementForm::WithPath));
    v.add("evidence", std::move(list));
  }
  rules::addFindings(v, findings, rules::EmptyFindings::LeftOut);
  return v;
}

Report Audit(std::string_view root, const timeutil::Time& now) {
  const std::string r = rules::auditRoot(root);
  // The zero instant is resolved once, here, so the warnings and every check are judged at the
  // same moment. givenNow gets the caller's original value, since it must tell a given time from
  // the clock.
  const timeutil::Time judged = rules::judgedNow(now);
  // Filled by position: warnings are the fifth field and the given time the seventh, so a change
  // to the field order of Report must be followed here.
  Report out{"PASS", 0, {}, {}, frozenReportWarnings(r, judged), {}, rules::givenNow(now)};
  for (const RequirementRule& rule : objectiveRules()) {
    out.requirements.push_back(evaluateRequirement(r, rule, judged));
    const Requirement& q = out.requirements.back();
    // Gathered before passing requirements are skipped, so no report finding depends on the folded
    // word.
    for (const rules::Requirement& e : q.evidence)
      if (!e.reportFinding.empty()) out.reportFindings.push_back(e.reportFinding);
    if (q.status == rules::kPass) continue;
    out.openRequirements++;
    out.findings.push_back(q.id + ": " + q.status);
  }
  // Only open requirements decide: two failing checks in one requirement count once, and warnings
  // do not count.
  if (out.openRequirements > 0) out.status = "PENDING";
  return out;
}

jsonx::Value Report::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("open_requirements", openRequirements);
  rules::addGivenNow(v, givenNow);
  jsonx::Value list = jsonx::Value::array();
  for (const auto& q : requirements) list.push(q.toJSON());
  v.add("requirements", std::move(list));
  // These four are constants, not values read from the evidence. renderReport writes the same four
  // as text, so a change has to be made in both places.
  v.add("source_copied_to_runtime_nodes", false);
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("ai_direct_mutation_approved", false);
  rules::addFindings(v, findings, rules::EmptyFindings::LeftOut);
  if (!warnings.empty()) v.add("warnings", jsonx::Value::strings(warnings));
  rules::addReportFindings(v, reportFindings);
  return v;
}

std::string renderReport(const Report& r) {
  std::string out = "# Era22 Objective Audit Report\n\nstatus: " + r.status +
                    "\nopen_requirements: " + std::to_string(r.openRequirements) + "\n" +
                    rules::givenNowLines(r.givenNow) + "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
                    "bridge_control_approved: false\nai_direct_mutation_approved: false\n\n## Requirements\n\n";
  for (const auto& q : r.requirements) {
    out += "- " + q.id + ": " + q.status + " - " + q.name + "\n";
    for (const auto& e : q.evidence) {
      out += "  - " + e.name + ": status=" + e.status;
      // Paths, warnings and report findings go through lineValue because their text does not come
      // from the fixed table; ids and names do, and are written as they are.
      if (!e.evidence.empty()) out += " path=" + textutil::lineValue(e.evidence);
      if (!e.sha256Status.empty()) out += " sha256=" + e.sha256Status;
      out += "\n";
    }
  }
  if (!r.warnings.empty()) out += "\n## Warnings\n\n";
  for (const auto& w : r.warnings) out += "- " + textutil::lineValue(w) + "\n";
  // Report findings share this section. They come from incomplete reports, and such a report
  // leaves its requirement open, so whenever they exist there is a finding to print above them.
  if (!r.findings.empty()) {
    out += "\n## Findings\n\n";
    for (const auto& f : r.findings) out += "- " + f + "\n";
    for (const auto& f : r.reportFindings) out += "- " + textutil::lineValue(f) + "\n";
  }
  return out;
}

jsonx::Value FreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("json_path", jsonPath);
  v.add("sha256sums", sha256sums);
  if (!warnings.empty()) v.add("warnings", jsonx::Value::strings(warnings));
  return v;
}

// The order matters: a blank output is refused first, then the tree is judged, and only then is
// the directory created, so the audit sees the evidence as it was before this run wrote to it.
platform::Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now, FreezeResult& out) {
  out = FreezeResult{};
  std::string dir;
  if (platform::Error e = rules::requireOutput(output, dir)) return e;
  const Report r = Audit(root, now);
  // Paths gather in a local result that reaches out only at the end. After an error out stays
  // empty, though files already written may remain on disk.
  FreezeResult done{r.status, dir, "", "", "", r.warnings};
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.write(kReportName, renderReport(r), &done.reportPath)) return e;
  if (platform::Error e = w.writeRecord(kJSONName, r.toJSON(), &done.jsonPath)) return e;
  // Sealing comes last because the sums must cover the files written above; a file added later
  // would not be listed.
  if (platform::Error e = rules::sealTree(w, &done.sha256sums)) return e;
  out = std::move(done);
  return {};
}

}  // namespace era22objective

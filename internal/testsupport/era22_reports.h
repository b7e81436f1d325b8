// The Era22 reports that the era audits judge, as the tests write them: each kind's
// directory below deploy-logs, its file and the lines every reader requires, so a tree with
// all of them (each listed in the manifest beside it) satisfies the closeout and objective
// audits. Reports the system writes itself are written here with the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/testsupport/era_evidence.h"

namespace testsupport::era22 {

struct ReportKind {
  const char* dirKind;  // "era22-ef-signed-certs": the directory is "deploy-logs/<kind>-<stamp>"
  const char* file;     // may lie in a subdirectory: "evidence/NODE_E_RUNTIME_INSTALL_REPORT.md"
  std::vector<std::string> lines;
};

inline const std::vector<std::string> kNoExposure = {"source_copied_to_runtime_nodes: false",
                                                     "public_exposure_approved: false", "bridge_control_approved: false",
                                                     "ai_direct_mutation_approved: false"};

inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The twelve reports of the Era22 closeout, in its rule order.
inline const std::vector<ReportKind>& closeoutInputs() {
  static const std::vector<ReportKind> kinds = {
      {"era22-ef-signed-certs", "SIGNED_CERT_REPORT.md",
       {"status: PASS", "signed_count: 2", "ca_private_key_copied_to_runtime_nodes: false",
        "source_copied_to_runtime_nodes: false"}},
      {"era22-node-e-runtime-install", "evidence/NODE_E_RUNTIME_INSTALL_REPORT.md",
       {"status: PASS", "node_label: node-e", "runtime_install_performed: true", "source_copied_to_runtime_nodes: false"}},
      {"era22-node-f-runtime-install", "evidence/NODE_F_RUNTIME_INSTALL_REPORT.md",
       {"status: PASS", "node_label: node-f", "runtime_install_performed: true", "source_copied_to_runtime_nodes: false"}},
      {"era22-ef-mtls-probes", "ERA22_EF_MTLS_PROBES_REPORT.md",
       {"status: PASS", "expected_no_client_cert: 000", "expected_mutation_post: 405"}},
      {"era22-fleet-verify-abcdef", "FLEET_VERIFY_ABCDEF_REPORT.md",
       {"status: PASS", "nodes_checked: 6", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0"}},
      {"era22-runtime-only-replacement-drill", "ERA22_RUNTIME_ONLY_REPLACEMENT_DRILL_REPORT.md",
       {"status: PASS", "source_copied_to_runtime_nodes: false", "public_exposure_approved: false"}},
      {"era22-gate10-sim", "ERA22_GATE10_SIM_REPORT.md", {"status: PASS", "topology_gate: gate10", "nodes: 10"}},
      {"era22-tavrinctl-ux-gate", "ERA22_TAVRINCTL_UX_GATE_REPORT.md",
       with({"status: ERA22_TAVRINCTL_UX_STABLE_PASS", "script_choreography_required: false"}, kNoExposure)},
      {"era22-local-operator-ui", "ERA22_LOCAL_UI_REPORT.md",
       with({"status: ERA22_LOCAL_UI_PASS", "local_only: true", "mutating_controls_present: false"}, kNoExposure)},
      {"era22-gate10-real-aj-closeout", "ERA22_GATE10_REAL_AJ_CLOSEOUT_REPORT.md",
       {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10", "mutation POST denial: 10/10"}},
      // Of the soak the tests start: run soak-aj-7 at 2026-06-01T00:00:00Z, frozen 24 hours on.
      {"era22-soak-aj-final", "SOAK_AJ_FINAL_REPORT.md",
       with({"status: PASS", "run_id: soak-aj-7", "start_utc: 2026-06-01T00:00:00Z", "now_utc: 2026-06-02T00:00:00Z",
             "elapsed_seconds: 86400",
             "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0", "service_enabled_drift: 0"},
            kNoExposure)},
      {"era22-partial-failure-recovery", "PARTIAL_FAILURE_RECOVERY_REPORT.md",
       with({"status: PASS", "mode: post_soak_single_runtime_only_recovery_evidence_freeze",
             "runtime_mutation_scope: single_runtime_only_service_stop", "runtime_mutation_performed: true"},
            kNoExposure)},
  };
  return kinds;
}

// The final hash audit report the objective audit requires beside the closeout report.
inline const ReportKind& finalHashAudit() {
  static const ReportKind kind{"era22-final-hash-audit-final", "ERA22_FINAL_HASH_AUDIT_REPORT.md",
                               with({"status: PASS", "open_directories: 0", "network_connection: none",
                                     "runtime_mutation: none"},
                                    kNoExposure)};
  return kind;
}

// The Era22 closeout report as its freeze writes it, with the lines the objective audit
// requires.
inline const ReportKind& closeoutReport() {
  static const ReportKind kind{"era22-closeout-final", "ERA22_CLOSEOUT_REPORT.md",
                               {"status: PASS", "open_requirements: 0", "node_a_source_allowed: true",
                                "runtime_nodes_source_allowed: false", "public_exposure_approved: false",
                                "bridge_control_approved: false", "ai_direct_mutation_approved: false",
                                "sha256_verified: true", "sha256_scope: closeout_input_evidence",
                                "final_hash_audit_required_after_closeout: true"}};
  return kind;
}

// The report's path under the root: "deploy-logs/<kind>-<stamp>/<file>".
inline std::string pathOf(const ReportKind& k, const std::string& stamp) {
  return std::string("deploy-logs/") + k.dirKind + "-" + stamp + "/" + k.file;
}

// Writes a report of the kind, listed in its manifest, at the time given (0: now).
inline std::string write(const EraEvidence& t, const ReportKind& k, const std::string& stamp = "20260601T000000Z",
                         std::int64_t mtime = 0) {
  const std::string rel = pathOf(k, stamp);
  t.report(rel, with({std::string("# ") + k.file, ""}, k.lines), mtime);
  return rel;
}

// The start report of the soak the tests start (run soak-aj-7 at 2026-06-01T00:00:00Z), listed
// in its manifest: a final soak report counts only beside the start it names.
inline constexpr const char* kSoakStartRel =
    "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md";
inline std::string writeSoakStart(const EraEvidence& t, std::int64_t mtime = 0) {
  t.report(kSoakStartRel, {"status: STARTED", "run_id: soak-aj-7", "start_utc: 2026-06-01T00:00:00Z"}, mtime);
  return kSoakStartRel;
}

// All twelve closeout inputs, and the start of the soak the final soak report is of.
inline void writeCloseoutInputs(const EraEvidence& t) {
  writeSoakStart(t);
  for (const auto& k : closeoutInputs()) write(t, k);
}

}  // namespace testsupport::era22

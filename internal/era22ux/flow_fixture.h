// The reports the operator flow's first five steps pass on, as the tests write them: each
// with the lines the flow requires and those the Era22 closeout audit requires of the same
// kind, so one tree serves both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/testsupport/era22_reports.h"

namespace era22ux::fixture {

using testsupport::era22::ReportKind;

// The expansion plan report of an operator tool outside the system: its "False" lines are
// written with a capital letter.
inline const ReportKind& expansionPlan() {
  static const ReportKind kind{"era22-v2-expansion-plan", "ERA22_V2_EXPANSION_PLAN_REPORT.md",
                               {"status: EXPANSION_PLAN_READY", "target_count: 6", "source_copied_to_new_nodes: False",
                                "public_exposure_approved: False", "bridge_control_approved: False"}};
  return kind;
}

inline const ReportKind& gate10Sim() {
  static const ReportKind kind{"era22-gate10-sim", "ERA22_GATE10_SIM_REPORT.md",
                               {"status: PASS", "topology_gate: gate10", "nodes: 10", "peer_fsm_entries: 90",
                                "real_node_deployment_attempted: false", "public_exposure_approved: false",
                                "bridge_control_approved: false", "ai_direct_apply_approved: false"}};
  return kind;
}

// Step 1's four reports in their rule order: signed certificates, node-e install, node-f
// install, E/F mTLS probes.
inline std::vector<ReportKind> admissionReports() {
  const auto& in = testsupport::era22::closeoutInputs();
  return {in[0], in[1], in[2], in[3]};
}
inline const ReportKind& fleetABCDEF() { return testsupport::era22::closeoutInputs()[4]; }
inline const ReportKind& replacementDrill() { return testsupport::era22::closeoutInputs()[5]; }

// Every report of steps 0 to 4, in step order.
inline std::vector<ReportKind> priorGateReports() {
  std::vector<ReportKind> all{expansionPlan()};
  for (const auto& k : admissionReports()) all.push_back(k);
  all.push_back(fleetABCDEF());
  all.push_back(replacementDrill());
  all.push_back(gate10Sim());
  return all;
}

// Writes them (each listed in the manifest beside it) under the stamp given.
inline void writePriorGates(const testsupport::EraEvidence& t, const std::string& stamp = "20260601T000000Z") {
  for (const auto& k : priorGateReports()) testsupport::era22::write(t, k, stamp);
}

}  // namespace era22ux::fixture

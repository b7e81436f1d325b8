// Era20 evidence trees for the tests: the prerequisite reports of both node-D paths.
#pragma once

#include <string>
#include <vector>

#include "internal/testsupport/era_evidence.h"

namespace era20fixture {

using testsupport::EraEvidence;

// The directory name has to match the omission rule's pattern era20-node-d-omission*. Tests also
// use this path to delete the approval.
inline const char* const kOmissionReport = "deploy-logs/era20-node-d-omission-20260101T000000Z/ERA20_NODE_D_OMISSION_REPORT.md";
// Holds the three texts the omission rule requires, with a heading and a blank line around them
// that the rule does not look at.
inline const std::vector<std::string> kApproving = {"# Node D omission", "", "status: NODE_D_OMITTED_APPROVED",
                                             "node_d_omitted: true", "runtime_install_performed: false"};

// The omission report and the three other prerequisites of the four-rule set.
inline void omittedPrerequisites(const EraEvidence& t) {
  // The last argument sets the report's age for the newest-first order: a test adds a rival with
  // 5000, which is therefore judged before this one at 1000.
  t.report(kOmissionReport, kApproving, 1000);
  t.report("deploy-logs/era20-node-a-source-handoff-1/ERA20_NODE_A_SOURCE_HANDOFF_REPORT.md",
           {"status: NODE_A_SOURCE_HANDOFF_READY", "node_b_source_allowed: false", "node_c_source_allowed: false"});
  t.report("deploy-logs/era20-node-a-orchestrator-1/ERA20_NODE_A_ORCHESTRATOR_REPORT.md",
           {"status: SERVER_ORCHESTRATOR_PROBED", "nodes_checked: 3", "source_copied_to_runtime_nodes: false",
            "node_d_omitted: true"});
  // Three nodes are expected here because node D is left out; the other set expects four.
  t.report("deploy-logs/era20-fleet-verify-abc-1/FLEET_VERIFY_ABC_REPORT.md",
           {"status: PASS", "nodes_checked: 3", "repo_boundary_drift: 0", "node_d_omitted: true"});
}

// The five prerequisites with node D admitted.
inline void admittedPrerequisites(const EraEvidence& t) {
  // No omission report is written in this function, and that absence is what makes the audit
  // choose the five-rule set. The handoff must also deny source to node D here.
  t.report("deploy-logs/era20-node-a-source-handoff-1/ERA20_NODE_A_SOURCE_HANDOFF_REPORT.md",
           {"NODE_A_SOURCE_HANDOFF_READY", "node_b_source_allowed: false", "node_c_source_allowed: false",
            "node_d_source_allowed: false"});
  t.report("deploy-logs/era20-node-d-runtime-package-1/ERA20_RUNTIME_PACKAGE_REPORT.md",
           {"# Era20 Runtime Package Report", "status: RUNTIME_PACKAGE_READY", "runtime_sha_verified: true",
            "source_allowed: false", "source_copied_to_runtime_nodes: false"});
  // The probe needs neither a node count nor an omission line in this set, so these two texts
  // suffice.
  t.report("deploy-logs/era20-node-a-orchestrator-1/ERA20_NODE_A_ORCHESTRATOR_REPORT.md",
           {"SERVER_ORCHESTRATOR_PROBED", "source_copied_to_runtime_nodes: false"});
  t.report("deploy-logs/era20-node-d-admission-1/ERA20_NODE_D_ADMISSION_REPORT.md",
           {"NODE_D_RUNTIME_ADMISSION_PASS", "source_copied_to_runtime_nodes: false"});
  t.report("deploy-logs/era20-fleet-verify-abcd-1/FLEET_VERIFY_ABCD_REPORT.md",
           {"status: PASS", "nodes_checked: 4", "repo_boundary_drift: 0"});
}

}  // namespace era20fixture

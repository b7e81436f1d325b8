// The Era20 closeout audit and freeze.
#include "internal/era20closeout/era20closeout.h"

#include <vector>

#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"

namespace era20closeout {

namespace rules = evidencerules;

namespace {

const char* const kOmissionName = "node-d omission approved";
const char* const kOmissionGlob = "deploy-logs/era20-node-d-omission*/ERA20_NODE_D_OMISSION_REPORT.md";
// The handoff and the probe occur in both sets under the same name and pattern; just their
// required texts differ, so those stay in the tables.
const char* const kHandoffName = "node-a source handoff ready";
const char* const kHandoffGlob = "deploy-logs/era20-node-a-source-handoff*/ERA20_NODE_A_SOURCE_HANDOFF_REPORT.md";
const char* const kProbeName = "node-a orchestrator server probe complete";
const char* const kProbeGlob = "deploy-logs/era20-node-a-orchestrator*/ERA20_NODE_A_ORCHESTRATOR_REPORT.md";

// Has to be defined before kOmittedSet, which copies it: objects in one source file are
// initialised in the order of their definitions.
const rules::Rule kOmission{
    kOmissionName, kOmissionGlob,
    {"status: NODE_D_OMITTED_APPROVED", "node_d_omitted: true", "runtime_install_performed: false"}};

// With node D omitted.
const rules::Rule kOmittedSet[] = {
    kOmission,
    {kHandoffName, kHandoffGlob, {"NODE_A_SOURCE_HANDOFF_READY", "node_b_source_allowed: false", "node_c_source_allowed: false"}},
    {kProbeName, kProbeGlob,
     {"SERVER_ORCHESTRATOR_PROBED", "nodes_checked: 3", "source_copied_to_runtime_nodes: false", "node_d_omitted: true"}},
    {"A/B/C fleet verifier PASS", "deploy-logs/era20-fleet-verify-abc*/FLEET_VERIFY_ABC_REPORT.md",
     {"status: PASS", "nodes_checked: 3", "repo_boundary_drift: 0", "node_d_omitted: true"}},
};

// With node D admitted as a runtime-only node.
const rules::Rule kAdmittedSet[] = {
    {kHandoffName, kHandoffGlob,
     {"NODE_A_SOURCE_HANDOFF_READY", "node_b_source_allowed: false", "node_c_source_allowed: false",
      "node_d_source_allowed: false"}},
    {"node-d runtime-only package ready", "deploy-logs/era20-node-d-runtime-package*/ERA20_RUNTIME_PACKAGE_REPORT.md",
     {"RUNTIME_PACKAGE_READY", "runtime_sha_verified: true", "source_allowed: false",
      "source_copied_to_runtime_nodes: false"}},
    {kProbeName, kProbeGlob, {"SERVER_ORCHESTRATOR_PROBED", "source_copied_to_runtime_nodes: false"}},
    {"node-d binary-only runtime admission complete", "deploy-logs/era20-node-d-admission*/ERA20_NODE_D_ADMISSION_REPORT.md",
     {"NODE_D_RUNTIME_ADMISSION_PASS", "source_copied_to_runtime_nodes: false"}},
    {"A/B/C/D fleet verifier PASS", "deploy-logs/era20-fleet-verify-abcd*/FLEET_VERIFY_ABCD_REPORT.md",
     {"status: PASS", "nodes_checked: 4", "repo_boundary_drift: 0"}},
};

// The file name in this pattern equals kCloseoutReportName, so a frozen report is found by the
// next audit if its output directory is named deploy-logs/era20-server-closeout* under the
// evidence root.
const rules::Rule kServerCloseout{"Era20 server closeout PASS",
                                  "deploy-logs/era20-server-closeout*/ERA20_SERVER_CLOSEOUT_REPORT.md", {kServerPass}};

// Audit and FreezeCloseout both choose their rule set through this answer, which keeps them in
// agreement on whether node D takes part.
bool omissionApproved(std::string_view root) { return rules::evaluateFirstPassing(root, kOmission).passed(); }

}  // namespace

const rules::Rule& omissionRule() { return kOmission; }

// The span points into one of two static tables, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const rules::Rule> prerequisiteRulesForNodeDOmitted(bool omitted) {
  if (omitted) return kOmittedSet;
  return kAdmittedSet;
}

const rules::Rule& serverCloseoutRule() { return kServerCloseout; }

jsonx::Value Report::toJSON() const {
  return rules::auditJSON(audit, rules::RequirementForm::Unchecked, rules::EmptyFindings::Null);
}

// Picks the prerequisite set by the omission, adds the closeout rule and judges them all in that
// order. An empty root has no approved omission, so it gets five prerequisites plus the closeout,
// six open requirements.
Report Audit(std::string_view root) {
  const std::string r = rules::auditRoot(root);
  // The rules are copied because the closeout rule has to follow them and the static tables cannot
  // grow.
  std::vector<rules::Rule> table;
  for (const rules::Rule& rule : prerequisiteRulesForNodeDOmitted(omissionApproved(r))) table.push_back(rule);
  table.push_back(kServerCloseout);
  return {rules::auditRules(r, table, rules::evaluateFirstPassing)};
}

// The status and the prerequisites line are fixed text, so this may be called for a freeze only
// after the prerequisites have passed. The two node-D values are opposites: an omitted node means
// no runtime install.
std::string renderCloseoutReport(bool nodeDOmitted) {
  const char* const omitted = nodeDOmitted ? "true" : "false";
  const char* const installed = nodeDOmitted ? "false" : "true";
  // Starting from a std::string makes the following + signs join text; two bare literals cannot be
  // added.
  return std::string("# ERA20 Server Closeout Report\n") +
         "\n"
         "status: " + kServerPass + "\n"
         "runtime_install_performed: " + installed + "\n"
         "source_copied_to_runtime_nodes: false\n"
         "public_exposure_approved: false\n"
         "bridge_control_mode_approved: false\n"
         "node_a_source_allowed: true\n"
         "node_b_source_allowed: false\n"
         "node_c_source_allowed: false\n"
         "node_d_omitted: " + omitted + "\n"
         "node_d_source_allowed: false\n"
         "prerequisites: PASS\n";
}

platform::Error FreezeCloseout(std::string_view root, std::string_view output, Frozen& out) {
  // Cleared first, so after any failure the caller sees an empty result and not the values of an
  // earlier call.
  out = Frozen{};
  const std::string r = rules::auditRoot(root);
  std::string dir;
  if (platform::Error e = rules::requireOutput(output, dir)) return e;
  const bool omitted = omissionApproved(r);
  // The closeout rule is left out on purpose: with it, the freeze would wait for the very report
  // it is about to write.
  const rules::Audit prerequisites = rules::auditRules(r, prerequisiteRulesForNodeDOmitted(omitted), rules::evaluateFirstPassing);
  if (prerequisites.status != "PASS")
    return platform::Error::make("era20 prerequisites are not complete: " +
                                 std::to_string(prerequisites.openRequirements) + " open requirements");
  // Reached only with all prerequisites passed, so a refusal does not even create the directory.
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  if (platform::Error e = w.write(kCloseoutReportName, renderCloseoutReport(omitted))) return e;
  // Sealing comes after the report is written, because the manifest has to list the report's hash.
  if (platform::Error e = rules::sealTree(w)) return e;
  out = {kServerPass, dir};
  return {};
}

}  // namespace era20closeout

// The operator flow: the step table, the evidence rules behind it, and the verdicts.
#include <algorithm>
#include <string_view>

#include "internal/era22ux/era22ux.h"
#include "internal/evidencerules/rules.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/textutil/textutil.h"

namespace era22ux {

namespace rules = evidencerules;

namespace {

// ---- the evidence rules ----

const std::vector<rules::Rule>& flowRules() {
  // Each row holds a rule name, a path pattern and the texts a report must contain. The names are
  // the keys used by stepTable, so a rename has to be made in both places: an unknown name yields
  // no evidence and looks just like an absent report. Rows that ask only for "status:" accept any
  // status value, because those steps take their own status from the soak. "soak_final" has no
  // row, since judgeSoakStep gets that rule from soakFinalReportRule.
  static const std::vector<rules::Rule> table = {
      {"expansion_plan", "deploy-logs/era22-v2-expansion-plan*/ERA22_V2_EXPANSION_PLAN_REPORT.md",
       // Written by an operator tool outside the system, with a capital "False".
       {"status: EXPANSION_PLAN_READY", "target_count: 6", "source_copied_to_new_nodes: False",
        "public_exposure_approved: False", "bridge_control_approved: False"}},
      {"signed_certs", "deploy-logs/era22-ef-signed-certs*/SIGNED_CERT_REPORT.md", {"status: PASS"}},
      {"node_e_install", "deploy-logs/era22-node-e-runtime-install*/evidence/NODE_E_RUNTIME_INSTALL_REPORT.md",
       {"status: PASS", "source_copied_to_runtime_nodes: false"}},
      {"node_f_install", "deploy-logs/era22-node-f-runtime-install*/evidence/NODE_F_RUNTIME_INSTALL_REPORT.md",
       {"status: PASS", "source_copied_to_runtime_nodes: false"}},
      {"mtls_ef", "deploy-logs/era22-ef-mtls-probes*/ERA22_EF_MTLS_PROBES_REPORT.md", {"status: PASS"}},
      {"fleet_abcdef", "deploy-logs/era22-fleet-verify-abcdef*/FLEET_VERIFY_ABCDEF_REPORT.md",
       {"status: PASS", "nodes_checked: 6", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0"}},
      {"replacement_drill",
       "deploy-logs/era22-runtime-only-replacement-drill*/ERA22_RUNTIME_ONLY_REPLACEMENT_DRILL_REPORT.md",
       {"status: PASS", "source_copied_to_runtime_nodes: false", "public_exposure_approved: false"}},
      {"gate10_sim", "deploy-logs/era22-gate10-sim*/ERA22_GATE10_SIM_REPORT.md",
       {"status: PASS", "topology_gate: gate10", "nodes: 10", "peer_fsm_entries: 90",
        "real_node_deployment_attempted: false", "public_exposure_approved: false", "bridge_control_approved: false",
        "ai_direct_apply_approved: false"}},
      {"local_ui", "deploy-logs/era22-local-operator-ui*/ERA22_LOCAL_UI_REPORT.md", {"status: ERA22_LOCAL_UI_PASS"}},
      {"gate10_real", "deploy-logs/era22-gate10-real-aj-closeout*/ERA22_GATE10_REAL_AJ_CLOSEOUT_REPORT.md",
       {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10", "mutation POST denial: 10/10"}},
      {"soak_start", "deploy-logs/era22-soak-aj-start*/ERA22_SOAK_AJ_START_REPORT.md", {"status: STARTED"}},
      {"final_sequence", "deploy-logs/era22-final-sequence*/ERA22_FINAL_SEQUENCE_REPORT.md", {"status:"}},
      {"final_collection_plan", "deploy-logs/era22-final-collection-plan*/ERA22_FINAL_COLLECTION_PLAN.md",
       {"status:"}},
      {"final_readiness", "deploy-logs/era22-final-readiness*/ERA22_FINAL_READINESS_REPORT.md", {"status:"}},
      {"post_soak_manifest", "deploy-logs/era22-post-soak-manifest*/ERA22_POST_SOAK_MANIFEST.md", {"status:"}},
      {"final_hash_audit", "deploy-logs/era22-final-hash-audit-final*/ERA22_FINAL_HASH_AUDIT_REPORT.md",
       {"status: PASS"}},
      {"objective_final", "deploy-logs/era22-objective-audit-final*/ERA22_OBJECTIVE_AUDIT_REPORT.md",
       {"status: PASS", "open_requirements: 0"}},
  };
  return table;
}

// The evidence path of the newest match holding every needle of the named rule, or "".
// Matches are read as regular files only, newest first; no manifest is consulted.
std::string evaluateRule(const std::string& root, std::string_view name) {
  for (const auto& rule : flowRules())
    if (rule.name == name) {
      // An older report can still satisfy the rule when a newer one does not. If the newest fleet
      // report says "service_drift: 1", it lacks "service_drift: 0" and the search goes on to the
      // next older match.
      const rules::Requirement r = rules::evaluateFirstPassing(root, rule);
      // The empty string is the only sign of failure the callers see; they turn it into "missing"
      // or "pending". Evidence of a requirement that did not pass must therefore not be returned.
      return r.passed() ? r.evidence : std::string();
    }
  return std::string();  // not reached: every step names a rule of the table
}

// Step 8, as every reader of the soak judges it: the final soak report passes only by the one
// judgement of the soak at the clock (its rule: the newest final report, its lines, its manifest,
// and that it counts for the soak the start reports give). Otherwise the soak runs while a start
// report is found, and where the judgement found something in the way (a final report that does
// not count, a start that does not stand) the step carries its finding.
void judgeSoakStep(const std::string& root, FlowStep& s) {
  // evaluateNewest is used here, unlike in evaluateRule, so an older final report cannot stand in
  // for a newest one that fails. The single requirement goes through aggregate to obtain the
  // findings that are copied below.
  const rules::Audit final = rules::aggregate({rules::evaluateNewest(root, rules::soakFinalReportRule(s.name))});
  // Exactly one requirement was passed in, so the front one is the final report's.
  const rules::Requirement& q = final.requirements.front();
  // A pass ends the judgement here: the start report is not looked at and the step carries no
  // findings.
  if (q.passed()) {
    s.status = kPass;
    s.evidence = q.evidence;
    return;
  }
  // From here on the final report has not passed, so the evidence shown is that of the start
  // report, even if a failing final report exists.
  s.evidence = evaluateRule(root, "soak_start");
  s.status = s.evidence.empty() ? kMissing : kRunning;
  // A final report was found but does not count. The status set above stays, so the step can be
  // "running" and still explain why the final report was turned down. This kMissing is the rules'
  // own constant, not the step status word.
  if (q.status != rules::kMissing) {
    s.findings = final.findings;
    s.findings.insert(s.findings.end(), final.reportFindings.begin(), final.reportFindings.end());
  } else if (const rules::SoakStartJudgement start = rules::judgeSoakStart(root);
             start.state != rules::SoakStartJudgement::State::Missing && !start.stands()) {
    // Reached when there is no final report and a start report exists but does not stand. An error
    // met while judging it takes precedence over the finding. The step may still be "running",
    // since that needs only the text "status: STARTED".
    s.findings.push_back(start.error ? start.error.text() : start.finding);
  }
}

// ---- the step table ----

// Where a step's status comes from.
enum class Source {
  Evidence,        // its rule: "pass" with the evidence, else "missing"
  Aggregate,       // all of its rules
  Soak,            // the soak's one judgement of its final report, else the soak start report
  FollowsSoak,     // the soak step's status; the evidence of its rule
  UXGate,          // computed from the prior gates and the command surface
  Pending,         // fixed
  PendingUnless,   // "pending", or "pass" with the evidence of its rule
};

// How rules is read depends on source. Evidence, FollowsSoak and PendingUnless read rules[0], so
// they need at least one entry; Aggregate reads them all; UXGate and Pending read none. The names
// in the Soak row are not read from here, because judgeSoakStep picks its own rules.
struct StepRow {
  FlowStep step;  // status and evidence unset
  Source source;
  std::vector<const char*> rules;
};

// Leaves status, evidence and findings empty for BuildOperatorFlow to fill in. The two flags sit
// side by side and are easy to swap: mutates comes first, then approval. The replacement drill,
// for example, passes false, true: it changes no runtime but needs the operator's approval.
FlowStep stored(const char* id, const char* name, const char* mode, bool mutates, bool approval,
                const char* command) {
  FlowStep s;
  s.id = id;
  s.name = name;
  s.mode = mode;
  s.mutatesRuntime = mutates;
  s.requiresOperatorApproval = approval;
  s.command = command;
  return s;
}

// The order of the rows carries meaning. The first five are the prior gates by position, the soak
// row must come before the rows that follow it, and the next action is the first row not passed.
// The ids "ux_gate" and "minimal_local_ui" are also compared as text in BuildOperatorFlow, so they
// cannot be renamed here alone.
const std::vector<StepRow>& stepTable() {
  static const std::vector<StepRow> table = {
      {stored("expansion_plan", "Gate 5 E/F expansion plan", "plan", false, false,
              "tavrinctl expansion plan --target 6 --existing node-a --existing node-b --existing node-c "
              "--existing node-d --starting-letter e --starting-vmid 205 --starting-mgmt-host 9 "
              "--starting-tavrin-host 15 --runtime-sha <sha> --json"),
       Source::Evidence, {"expansion_plan"}},
      {stored("gate5_real_admission", "Gate 5 real node-e/node-f admission", "live-gated", true, true,
              "tavrinctl node-factory plan-admission && tavrinctl runtime-package rebase && tavrinctl fleet verify "
              "--input <abcdef.json>"),
       Source::Aggregate, {"signed_certs", "node_e_install", "node_f_install", "mtls_ef"}},
      {stored("fleet_verify_abcdef", "Fleet verifier A/B/C/D/E/F", "verify", false, false,
              "tavrinctl fleet verify --input <abcdef.json> --json"),
       Source::Evidence, {"fleet_abcdef"}},
      {stored("runtime_replacement_drill", "Runtime-only replacement drill", "drill", false, true,
              "tavrinctl recovery replacement-plan --old-node-id node-e --new-node-id node-f --binary-only "
              "--unknown-peer-avoided --json"),
       Source::Evidence, {"replacement_drill"}},
      {stored("gate10_simulator", "Gate 10 simulator", "simulation", false, false,
              "tavrinctl topology gate10-sim --runtime-sha <sha> --json && tavrinctl topology evidence --gate gate10 "
              "--runtime-sha <sha> --output <dir>"),
       Source::Evidence, {"gate10_sim"}},
      {stored("ux_gate", "TavrinCTL UX stable gate", "operator-ux", false, false,
              "tavrinctl era22 flow --root . --json && tavrinctl era22 ux-freeze --root . --output <dir>"),
       Source::UXGate, {}},
      {stored("minimal_local_ui", "Minimal local operator UI", "local-ui", false, false,
              "tavrinctl era22 ui-bundle --root . --output <dir>"),
       Source::Evidence, {"local_ui"}},
      {stored("gate10_real", "Gate 10 real A-J deployment", "live-gated", false, true,
              "tavrinctl expansion plan --target 10 ... && tavrinctl fleet verify --input <abcdefghij.json>"),
       Source::Evidence, {"gate10_real"}},
      {stored("soak_24h_aj", "24h soak A-J", "verify", false, false,
              "tavrinctl era22 soak-status --root . --json && tavrinctl era22 soak-status-freeze --root . --output "
              "deploy-logs/era22-soak-status-check-<timestamp> && tavrinctl era22 soak-final-freeze --root . "
              "--output deploy-logs/era22-soak-aj-final-<timestamp> && tavrinctl era22 soak-final-audit-freeze "
              "--root . --output deploy-logs/era22-soak-final-audit-<timestamp>"),
       Source::Soak, {"soak_final", "soak_start"}},
      {stored("final_sequence", "Era22 final close sequence", "audit", false, false,
              "tavrinctl era22 final-sequence --root . --json && tavrinctl era22 final-sequence-freeze --root . "
              "--output deploy-logs/era22-final-sequence-<timestamp>"),
       Source::FollowsSoak, {"final_sequence"}},
      {stored("final_collection_plan", "Era22 final collection plan", "audit", false, false,
              "tavrinctl era22 final-collection-freeze --root . --output "
              "deploy-logs/era22-final-collection-plan-<timestamp> --final-dir "
              "deploy-logs/era22-soak-aj-final-<timestamp>"),
       Source::FollowsSoak, {"final_collection_plan"}},
      {stored("final_readiness", "Era22 final readiness freeze", "audit", false, false,
              "tavrinctl era22 final-readiness-freeze --root . --output deploy-logs/era22-final-readiness-<timestamp> "
              "--final-dir deploy-logs/era22-soak-aj-final-<timestamp>"),
       Source::FollowsSoak, {"final_readiness"}},
      {stored("post_soak_manifest", "Era22 post-soak execution manifest", "audit", false, false,
              "tavrinctl era22 post-soak-freeze --root . --output deploy-logs/era22-post-soak-manifest-<timestamp> "
              "--final-dir deploy-logs/era22-soak-aj-final-<timestamp>"),
       Source::FollowsSoak, {"post_soak_manifest"}},
      {stored("partial_failure_recovery", "Partial failure recovery evidence", "drill", false, true,
              "tavrinctl recovery partial-failure-preflight-freeze --output "
              "deploy-logs/era22-partial-failure-preflight-<timestamp> --run-id <run-id> --soak-start-utc <start> "
              "--earliest-completion-utc <earliest> --gate10-closeout <path> --fleet-evidence <path> "
              "--mtls-evidence <path> --target-node-id node-e --spare-node-id node-f --expected-runtime-sha <sha> "
              "--nodes node-a,node-b,node-c,node-d,node-e,node-f,node-g,node-h,node-i,node-j --soak-running && "
              "tavrinctl recovery partial-failure-freeze --root . --output "
              "deploy-logs/era22-partial-failure-recovery-<timestamp> --target-node-id node-e --spare-node-id node-f "
              "--expected-runtime-sha <sha> && tavrinctl recovery partial-failure-evidence-freeze --root . --output "
              "deploy-logs/era22-partial-failure-evidence-audit-<timestamp> && tavrinctl recovery "
              "partial-failure-evidence --root . --json"),
       Source::Pending, {}},
      {stored("closeout_audit", "Era22 closeout audit", "audit", false, false,
              "tavrinctl era22 closeout-audit --root . --json && tavrinctl era22 closeout-audit-freeze --root . "
              "--output deploy-logs/era22-closeout-audit-final-<timestamp> && tavrinctl era22 closeout-freeze "
              "--root . --output deploy-logs/era22-closeout-final-<timestamp>"),
       Source::Pending, {}},
      {stored("final_hash_audit", "Era22 final SHA256SUMS audit", "audit", false, false,
              "tavrinctl era22 final-hash-freeze --root . --output deploy-logs/era22-final-hash-audit-final-<timestamp> "
              "--dir deploy-logs/era22-soak-aj-final-<timestamp> --dir "
              "deploy-logs/era22-partial-failure-recovery-<timestamp> --dir "
              "deploy-logs/era22-partial-failure-evidence-audit-<timestamp> --dir "
              "deploy-logs/era22-closeout-audit-final-<timestamp> --dir deploy-logs/era22-closeout-final-<timestamp> "
              "--dir deploy-logs/era22-objective-audit-precloseout-<timestamp> --dir "
              "deploy-logs/era22-post-soak-manifest-<timestamp>"),
       Source::PendingUnless, {"final_hash_audit"}},
      {stored("objective_final", "Era22 final objective audit", "audit", false, false,
              "tavrinctl era22 objective-freeze --root . --output deploy-logs/era22-objective-audit-final-<timestamp>"),
       Source::PendingUnless, {"objective_final"}},
  };
  return table;
}

// Counted from the front of stepTable, so inserting or moving a row among the first five changes
// which steps gate the freeze and the page.
constexpr std::size_t kPriorGates = 5;  // steps 0 to 4

}  // namespace

jsonx::Value FlowStep::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("name", name);
  v.add("status", status);
  v.add("command", command);
  v.add("mode", mode);
  // In a built flow the UX gate, partial failure recovery and closeout audit steps have no
  // evidence, so their objects lack this key. Readers must treat it as optional.
  if (!evidence.empty()) v.add("evidence", evidence);
  v.add("mutates_runtime", mutatesRuntime);
  v.add("requires_operator_approval", requiresOperatorApproval);
  return v;
}

jsonx::Value FlowReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("prior_gates_status", priorGatesStatus);
  v.add("ux_gate_status", uxGateStatus);
  v.add("next_action", nextAction);
  v.add("script_choreography_required", scriptChoreographyRequired);
  v.add("secrets_printed", secretsPrinted);
  v.add("source_copied_to_runtime_nodes", sourceCopiedToRuntimeNodes);
  v.add("public_exposure_approved", publicExposureApproved);
  v.add("bridge_control_approved", bridgeControlApproved);
  v.add("ai_direct_mutation_approved", aiDirectMutationApproved);
  v.add("steps", jsonx::listOf(steps));
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

std::string stepLineTail(const FlowStep& s) {
  std::string out;
  // Each part brings its own leading space, so a caller can append the result straight after the
  // command. With neither evidence nor findings the result is empty and the line ends at the
  // command.
  if (!s.evidence.empty()) out += " evidence=" + textutil::lineValue(s.evidence);
  // The findings are joined first and converted afterwards, so the whole text is treated as one
  // value.
  if (!s.findings.empty()) out += " finding=" + textutil::lineValue(textutil::joinStrings(s.findings, "; "));
  return out;
}

const std::vector<FlowStep>& storedSteps() {
  // Copies only the step out of each row, once, on first use. Source and rules stay private to
  // this file, and status and evidence are still empty in these copies.
  static const std::vector<FlowStep> steps = [] {
    std::vector<FlowStep> out;
    for (const auto& row : stepTable()) out.push_back(row.step);
    return out;
  }();
  return steps;
}

bool commandSurfaceSafe(const std::vector<FlowStep>& steps) {
  for (const auto& s : steps) {
    // Needs its own test: an empty command has no non-empty piece, so the prefix check below would
    // let it through.
    if (s.command.empty()) return false;
    for (const auto& piece : textutil::split(s.command, "&&")) {
      const std::string t = textutil::trim(piece);
      // "tavrinctl a && make b" splits into "tavrinctl a" and "make b", and the second piece fails
      // the check. The space in the prefix rejects a longer program name such as "tavrinctlx", and
      // also a bare "tavrinctl", which has lost any trailing space to the trim.
      if (!t.empty() && !textutil::hasPrefix(t, "tavrinctl ")) return false;
    }
  }
  return true;
}

// The verdicts are the uppercase "PASS", not the step word kPass, which is lowercase. Both fields
// are compared, so a report filled in by hand must set both.
bool uxGateHolds(const FlowReport& flow) { return flow.priorGatesStatus == "PASS" && flow.uxGateStatus == "PASS"; }

FlowReport BuildOperatorFlow(std::string_view rootText) {
  // Resolved once, so every rule below searches under the same root.
  const std::string root = rules::auditRoot(rootText);
  FlowReport r;
  std::string soakStatus = kMissing;  // step 8 comes before the steps that follow it
  std::vector<std::string> soakFindings;
  for (const auto& row : stepTable()) {
    FlowStep s = row.step;
    // There is no default case: a new Source without a case here would leave its step with an
    // empty status.
    switch (row.source) {
      case Source::Evidence:
        s.evidence = evaluateRule(root, row.rules[0]);
        s.status = s.evidence.empty() ? kMissing : kPass;
        break;
      case Source::Aggregate: {
        std::vector<std::string> found;
        for (const char* name : row.rules)
          if (std::string e = evaluateRule(root, name); !e.empty()) found.push_back(std::move(e));
        // The paths found are shown even when some are absent. With three of the four gate 5
        // reports present, the evidence lists those three, joined by ";", while the status is
        // "missing".
        s.evidence = textutil::joinStrings(found, ";");
        s.status = found.size() == row.rules.size() ? kPass : kMissing;
        break;
      }
      case Source::Soak:
        judgeSoakStep(root, s);
        // Copied now because s is moved into the report at the end of this pass; the findings are
        // needed again once the verdicts are settled.
        soakFindings = s.findings;
        soakStatus = s.status;
        break;
      case Source::FollowsSoak:
        // The status does not depend on this step's own report. While the soak is running, a final
        // sequence report already on disk appears as evidence of a step that is still "running".
        s.status = soakStatus;
        s.evidence = evaluateRule(root, row.rules[0]);
        break;
      case Source::UXGate:  // settled below, once every step is known
      case Source::Pending:
        // For the UX gate this is only a placeholder, because its verdict depends on the commands
        // of the later steps too.
        s.status = kPending;
        break;
      case Source::PendingUnless:
        s.evidence = evaluateRule(root, row.rules[0]);
        // Differs from an Evidence step only when no report passes: the step then reads "pending"
        // and not "missing".
        s.status = s.evidence.empty() ? kPending : kPass;
        break;
    }
    r.steps.push_back(std::move(s));
  }

  // Stops before step 5, the UX gate itself, which is still "pending" at this point and would make
  // the result false.
  const bool priorGates = std::all_of(r.steps.begin(), r.steps.begin() + kPriorGates,
                                      [](const FlowStep& s) { return s.status == kPass; });
  // Covers the commands of all the steps, so one foreign command in a late step blocks the gate
  // even when the first five have passed.
  const bool surface = commandSurfaceSafe(r.steps);
  for (auto& s : r.steps)
    if (s.id == "ux_gate") s.status = priorGates && surface ? kPass : kBlocked;
  r.priorGatesStatus = priorGates ? "PASS" : "PENDING";
  // A blocked gate can go with prior gates that read "PASS"; the command surface is then the
  // cause, and the findings say so.
  r.uxGateStatus = priorGates && surface ? "PASS" : "BLOCKED";

  r.nextAction = "none";
  for (const auto& s : r.steps) {
    // The UX gate is never offered as the next action. When it is blocked by the prior gates, the
    // loop has already stopped at the first of them that did not pass.
    if (s.id == "ux_gate" || s.status == kPass) continue;
    // With steps 0 to 4 passed and no page bundle yet, the loop skips step 5 and stops at step 6,
    // whose action name differs from its id. Partial failure recovery, step 13, stays "pending",
    // so the loop goes no further than that.
    r.nextAction = s.id == "minimal_local_ui" ? "minimal_local_operator_ui" : s.id;
    break;
  }

  if (!priorGates) r.findings.push_back("prior gates are not complete");
  if (!surface) r.findings.push_back("operator command surface is not fully tavrinctl-owned");
  // Added whatever the gate verdicts are, so a flow can have findings while its UX gate holds.
  // Callers should use uxGateHolds, not an empty findings list, to decide whether to go on.
  r.findings.insert(r.findings.end(), soakFindings.begin(), soakFindings.end());
  return r;
}

}  // namespace era22ux

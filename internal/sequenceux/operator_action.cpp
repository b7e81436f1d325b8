/*
 * Condenses the operator status into one packet: a record with a single current blocker, a report,
 * and a PowerShell script holding the approval commands. build takes one status, adds the
 * candidate digest and the state of the newest pre-live audit, and picks the blocker. Freezing
 * then makes the folder, puts the script's path into the record, and writes report, record, script
 * and connection log before sealing them with checksums. The commands are handled as text
 * throughout; none is run here.
 */
#include "internal/sequenceux/operator_action.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"
#include "internal/sequenceux/operator_guidance.h"

namespace sequenceux {

namespace {

// Serves both as the stage's stem and, with a dash added, as the start of the default folder name.
// The preflight finds packets by that folder name, so its pattern has to change along with this.
constexpr const char* kStem = "era69-operator-action";
constexpr const char* kPreLivePattern = "deploy-logs/era69-pre-live-audit-*/ERA69_PRE_LIVE_AUDIT_REPORT.md";
// Doubles as a marker: build compares the blocker with it to tell the ready state from a real
// obstacle, which is kept out of the findings when ready.
constexpr const char* kReadyBlocker = "ready for live read-only runner";

// Expects a root and time that are already settled. The parameter order is the one the stage calls
// with; BuildOperatorStatus takes the inputs file before the time.
OperatorAction build(std::string_view root, const timeutil::Time& now, const std::string& inputsFile) {
  const OperatorStatus s = BuildOperatorStatus(root, inputsFile, now);
  OperatorAction a;
  a.root = s.root;
  a.createdUTC = s.createdUTC;
  a.status = s.status;
  // The furthest state is tested first, so the blocker names the next obstacle. With readyForApply
  // true and no canonical scope it says the scope is missing; once the scope is present but the
  // runner is not ready, it says the gate has not passed.
  if (s.readyForLiveRunner) {
    a.currentBlocker = kReadyBlocker;
  } else if (s.readyForApply) {
    a.currentBlocker = s.canonicalScopePresent ? "ready gate not pass" : "canonical operator-approved scope missing";
  } else {
    a.currentBlocker = "operator approval inputs missing";
  }
  // Read from the candidate file and not copied from the status. The same string goes into the
  // record and into the script, and the preflight later compares those two copies.
  a.candidateScopeSHA256 = candidateScopeSHAForCommand(a.root);
  a.candidateScopeStatus = s.candidateScopeStatus;
  a.pendingInputsFile = s.pendingInputsFile;
  a.pendingInputsSHA256 = s.pendingInputsSHA256;
  a.verifyStatus = s.verifyStatus;
  a.readyForApply = s.readyForApply;
  a.canonicalScopeStatus = s.canonicalScopeStatus;
  a.canonicalScopePresent = s.canonicalScopePresent;
  a.readyGateStatus = s.readyGateStatus;
  a.readyForLiveRunner = s.readyForLiveRunner;
  // An audit's status is read only after the checksums of its folder hold. No audit at all and an
  // audit whose sums fail both end as the missing word, and the empty path is tested first so that
  // no folder is derived from it.
  const std::string preLive = evidencekit::newestByTimeMatch(a.root, kPreLivePattern);
  a.preLiveAuditStatus = (!preLive.empty() && evidencekit::sumsBooleanCheck(platform::dirName(preLive)))
                             ? readStatus(preLive)
                             : std::string(evidencekit::kMissing);
  a.handoffStatus = s.handoffStatus;
  a.fillCommand = s.fillCommand;
  a.verifyCommand = s.verifyCommand;
  a.applyCommand = s.applyCommand;
  a.readyGateCommand = s.readyGateCommand;
  a.preLiveAuditCommand = commands::kPreLiveAudit;
  a.handoffCommand = s.handoffCommand;
  a.liveRunnerCommand = s.liveRunnerCommand;
  a.findings = s.findings;
  // The blocker must appear among the findings exactly once. If the status already lists "ready
  // gate not pass", nothing is added; if not, it goes at the end. The ready phrase counts as named
  // from the start, so a ready packet gains no finding from it.
  bool named = a.currentBlocker == kReadyBlocker;
  for (const auto& f : a.findings) named = named || f == a.currentBlocker;
  if (!named) a.findings.push_back(a.currentBlocker);
  return a;
}

}  // namespace

// These keys are repeated by name in the report sections of operatorActionStage and in the
// preflight's record reader, so a renamed or retyped key has to be changed in all three places.
jsonx::Value OperatorAction::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("current_blocker", currentBlocker);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("pending_inputs_file", pendingInputsFile);
  v.add("pending_inputs_sha256", pendingInputsSHA256);
  v.add("verify_status", verifyStatus);
  v.add("ready_for_apply", readyForApply);
  v.add("canonical_scope_status", canonicalScopeStatus);
  v.add("canonical_scope_present", canonicalScopePresent);
  v.add("ready_gate_status", readyGateStatus);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("pre_live_audit_status", preLiveAuditStatus);
  v.add("handoff_status", handoffStatus);
  v.add("fill_command", fillCommand);
  v.add("verify_command", verifyCommand);
  v.add("apply_command", applyCommand);
  v.add("ready_gate_command", readyGateCommand);
  v.add("pre_live_audit_command", preLiveAuditCommand);
  v.add("handoff_command", handoffCommand);
  v.add("live_runner_command", liveRunnerCommand);
  // The path is set during the freeze, so a record that comes straight from BuildOperatorAction
  // lacks this key.
  addUnlessEmpty(v, "action_script_path", actionScriptPath);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

OperatorAction BuildOperatorAction(std::string_view root, std::string_view inputsFile, const timeutil::Time& now) {
  return build(settleRoot(root), settleTime(now), std::string(inputsFile));
}

// The digest is written in as a literal while the six identifiers stay variables to be supplied at
// run time. The preflight searches this text for the parameter names, the mandatory attribute and
// the digest option followed by one space, so rewording any of them makes a fresh packet fail
// there.
std::string renderOperatorActionScript(const OperatorAction& a) {
  // PowerShell accepts a script's param block only ahead of its other statements, so nothing
  // executable may be put before it. A mandatory parameter left out is prompted for.
  return "param(\n"
         "  [Parameter(Mandatory=$true)] [string] $OperatorApprovalId,\n"
         "  [Parameter(Mandatory=$true)] [string] $GuardianValidationId,\n"
         "  [Parameter(Mandatory=$true)] [string] $QuorumId,\n"
         "  [Parameter(Mandatory=$true)] [string] $RollbackPlanId,\n"
         "  [Parameter(Mandatory=$true)] [string] $RevocationPlanId,\n"
         "  [Parameter(Mandatory=$true)] [string] $EmergencyFreezeId,\n"
         "  [string] $Root = '.'\n"
         ")\n"
         "\n"
         "$ErrorActionPreference = 'Stop'\n"
         "# This script prepares local operator approval evidence and does not run the live canary runner.\n"
         "# It performs no public exposure, no bridge control-mode, no AI direct mutation, and no runtime write "
         "operations.\n"
         "\n"
         ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root $Root "
         "--candidate-scope-sha256 " +
         a.candidateScopeSHA256 +
         " --operator-approval-id $OperatorApprovalId --guardian-validation-id $GuardianValidationId --quorum-id "
         "$QuorumId --rollback-plan-id $RollbackPlanId --revocation-plan-id $RevocationPlanId --emergency-freeze-id "
         "$EmergencyFreezeId --approve --execute-switch --commit-approved-scope\n"
         ".\\tools\\tavrinctl.exe sequence era69-operator-approval-verify-freeze --root $Root\n"
         ".\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root $Root\n"
         ".\\tools\\tavrinctl.exe sequence era69-ready-gate-freeze --root $Root\n"
         ".\\tools\\tavrinctl.exe sequence era69-pre-live-audit-freeze --root $Root\n"
         ".\\tools\\tavrinctl.exe sequence era69-88-handoff-freeze --root $Root\n";
}

const evidencekit::Stage<OperatorAction, std::string>& operatorActionStage() {
  using evidencekit::plainLine;
  // Built on the first call and then shared, so the returned reference stays valid. The section
  // lines are record keys, looked up in the JSON record when the report is made. The trailing
  // "script_path" declares the extra file of this stage and must equal the key that
  // FreezeOperatorAction fills in.
  static const evidencekit::Stage<OperatorAction, std::string> stage{
      {kStem,
       "Tavrin Era69 Operator Action Packet",
       {{"", {plainLine("current_blocker")}},
        {"Scope And Gate State",
         {plainLine("candidate_scope_sha256"), plainLine("candidate_scope_status"), plainLine("pending_inputs_file"),
          plainLine("pending_inputs_sha256"), plainLine("verify_status"), plainLine("ready_for_apply"),
          plainLine("canonical_scope_status"), plainLine("canonical_scope_present"), plainLine("ready_gate_status"),
          plainLine("ready_for_live_runner"), plainLine("pre_live_audit_status"), plainLine("handoff_status")}},
        {"Operator Commands",
         {plainLine("fill_command"), plainLine("verify_command"), plainLine("apply_command"),
          plainLine("ready_gate_command"), plainLine("pre_live_audit_command"), plainLine("handoff_command"),
          plainLine("live_runner_command"), plainLine("action_script_path")}},
        OperatorAction{}.boundaries.plainSection()},
       {"script_path"}},
      build};
  return stage;
}

// On an error the caller still gets the built record and the folder path, but no paths of files,
// because those are gathered apart and handed over once the packet is sealed.
Error FreezeOperatorAction(std::string_view rootText, std::string_view output, std::string_view inputsFile,
                           const timeutil::Time& now, evidencekit::FreezeResult<OperatorAction>& out) {
  const std::string root = settleRoot(rootText);
  const evidencekit::StageSpec& frame = operatorActionStage().frame;
  out = {};
  // Gives the script's entry its unwritten form first, so an early return still answers with it.
  out.paths.extra = evidencekit::ownFilesUnwritten(frame);
  const evidencekit::FolderPath at = evidencekit::outputDirOrDefault(root, output, std::string(kStem) + "-");
  out.paths.outputDir = at.path();
  // Built before the folder is made, so a failure to create the folder leaves a filled record in
  // the answer.
  out.record = build(root, settleTime(now), std::string(inputsFile));
  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(at)) return e;
  out.paths.outputDir = evidenceDir.path();  // (a default folder: the one its hold made)
  const evidencekit::EvidenceWriter w(evidenceDir);
  // The record names the script before the report and the record are written.
  out.record.actionScriptPath = trimRoot(root, w.path(kOperatorActionScriptName));
  const evidencekit::StageFiles names = frame.files();
  // Taken after the script path is set and used for both report and JSON, so the two cannot
  // disagree.
  const jsonx::Value record = out.record.toJSON();
  evidencekit::FreezePaths p;
  // Copied because the whole path set is replaced at the end; without this the folder would be
  // lost from the answer.
  p.outputDir = out.paths.outputDir;
  std::string script;
  if (Error e = w.write(names.report, frame.report(record), &p.reportPath)) return e;
  if (Error e = w.writeRecord(names.json, record, &p.jsonPath)) return e;
  if (Error e = w.write(kOperatorActionScriptName, renderOperatorActionScript(out.record), &script)) return e;
  if (Error e = w.writeConnectionLog(names.connection, out.record.createdUTC, &p.connectionLog)) return e;
  // Sealing comes last so that the checksums can cover all four files; a file written after it
  // would have no sum.
  if (Error e = w.seal(&p.sha256sums)) return e;
  p.extra = {{"script_path", script}};
  out.paths = std::move(p);
  // The answer names the folder by its path: one that no longer leads there is said.
  return evidencekit::stillNamedAs(evidenceDir, out.paths.outputDir);
}

}  // namespace sequenceux

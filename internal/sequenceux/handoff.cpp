/*
 * Builds the operator handoff: a snapshot of which evidence exists under a root, whether the
 * required pieces are met, and which commands the operator can run. BuildHandoff takes the
 * sequence audit, checks the canonical scope file and then one report per table row, and derives
 * the overall status from both. The result becomes a JSON record, and the Markdown report is
 * rendered from that record instead of from the struct, so JSON key names tie the two together.
 * The stage object joins the build and render functions for the shared freeze routine, which
 * FreezeHandoff calls.
 */
#include "internal/sequenceux/handoff.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"
#include "internal/sequenceux/sequence_audit.h"

namespace sequenceux {

namespace {

constexpr const char* kStem = "era69-era88-operator-handoff";
constexpr const char* kTitle = "Tavrin Era69-Era88 Operator Handoff";
// Marks a scope file that could be read but did not meet the conditions, as distinct from one that
// could not be read at all.
constexpr const char* kInvalid = "INVALID";

const char* boolText(bool b) { return b ? "true" : "false"; }

// The canonical scope as requirement 1 reads it: only these keys, each of its kind.
struct HandoffScope {
  std::string schema;
  // A field the reader does not set keeps its default. False for approved or executeSwitch and
  // zero assets each fail the requirement, while false for the two permissions below is the value
  // it wants.
  bool approved = false;
  bool executeSwitch = false;
  bool wildcardAllowed = false;
  bool publicNetworkAllowed = false;
  // Only the number of entries is kept, as the requirement asks just for a list that is not empty.
  std::size_t assets = 0;
};

// Reads the scope into out and returns the reader's error if a key has the wrong kind. The asset
// list needs a custom handler because only its length is stored; its second callback puts that
// length back to zero, which fails the requirement. On an error out may be partly filled, so
// callers must test the error before they use the fields.
Error parseHandoffScope(std::string_view text, HandoffScope& out) {
  jsonx::RecordReader r("HandoffScope");
  r.field("schema", &out.schema)
      .field("approved", &out.approved)
      .field("execute_switch", &out.executeSwitch)
      .field("wildcard_allowed", &out.wildcardAllowed)
      .field("public_network_allowed", &out.publicNetworkAllowed)
      .custom("assets", [&out](const jsonx::Value& v, const std::string& path) -> Error {
        // The kind is checked before the size is taken, so that an object or a string with some
        // length cannot count as assets.
        if (!v.isArray()) return jsonx::typeError(v, path, "[]interface {}");
        // Numbers nested in the entries are range-checked although the entries are not kept, so a
        // number out of range fails the whole parse.
        if (Error e = jsonx::checkNumberRange(v, path)) return e;
        out.assets = v.size();
        return {};
      }, [&out] { out.assets = 0; });
  return r.readText(text);
}

}  // namespace

// One row per report: id, description, directory pattern, report file name, accepted status words,
// and whether it is required before live. The row order is the order of the requirements in the
// record. Accepted words are the ones that show a step did its part, so some begin with BLOCKED: a
// scope review that says BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE still meets its row. The
// pre-live audit row accepts only READY_FOR_LIVE_READONLY_RUNNER, so PASS there would not do. The
// table is built on the first call, and the reference stays valid afterwards.
const std::vector<ReportRequirementRow>& handoffReportRequirements() {
  static const std::vector<ReportRequirementRow> rows = {
      {"era69_scope_review_packet",
       "Latest Era69 scope-review packet exists for operator approval handoff and verifies its frozen SHA256SUMS.",
       "era69-scope-review-*", "ERA69_SCOPE_REVIEW_REPORT.md",
       {"BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE", "PASS"},
       false},
      {"era69_operator_approval_worksheet",
       "Latest Era69 operator approval worksheet exists for signing the canonical live read-only scope and verifies its frozen SHA256SUMS.",
       "era69-approval-worksheet-*", "ERA69_OPERATOR_APPROVAL_WORKSHEET.md",
       {"READY_FOR_OPERATOR_APPROVAL", "PASS"},
       false},
      {"era69_operator_approval_inputs_template",
       "Latest Era69 operator approval inputs template exists for filling explicit approval IDs and verifies its frozen SHA256SUMS.",
       "era69-operator-approval-inputs-template-*", "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE_REPORT.md",
       {"READY_FOR_OPERATOR_INPUTS", "PASS"},
       false},
      {"era69_operator_approval_inputs_fill",
       "Latest Era69 operator approval inputs fill attempt exists and verifies its frozen SHA256SUMS without writing canonical scope.",
       "era69-operator-approval-inputs-fill-*", "ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md",
       {"BLOCKED_REQUIRED_INPUTS_MISSING", "READY_FOR_VERIFY_GATED_APPLY", "PASS"},
       false},
      {"era69_operator_approval_preflight",
       "Latest Era69 operator approval preflight exists and verifies readiness for canonical scope commit without network contact.",
       "era69-operator-approval-preflight-*", "ERA69_OPERATOR_APPROVAL_PREFLIGHT_REPORT.md",
       {"READY_FOR_OPERATOR_SCOPE_COMMIT", "PASS"},
       false},
      {"era69_operator_scope_approval_attempt",
       "Latest Era69 native operator scope approval attempt exists and verifies its frozen SHA256SUMS.",
       "era69-operator-scope-approval-*", "ERA69_OPERATOR_SCOPE_APPROVAL_REPORT.md",
       {"BLOCKED_REQUIRED_INPUTS_MISSING", "BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED", "PASS"},
       false},
      {"era69_operator_decision_bundle_preflight_pass",
       "Era69 operator decision bundle preflight PASS exists and verifies the frozen operator packet before live approval flow.",
       "era69-operator-decision-bundle-preflight-*", "ERA69_OPERATOR_DECISION_BUNDLE_PREFLIGHT_REPORT.md",
       {"PASS"},
       true},
      {"era69_operator_approval_sandbox_rehearsal",
       "Latest Era69 sandbox rehearsal proves fill, apply, ready-gate, lifecycle, secret-scan, and pre-live audit can pass without writing the real canonical scope.",
       "era69-operator-approval-sandbox-rehearsal-*", "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_REPORT.md",
       {"PASS"},
       false},
      {"real_mtls_preflight_pass",
       "mTLS preflight PASS evidence exists and verifies cert/key/CA without copying secrets.",
       "era69-mtls-material-preflight*", "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
       {"PASS"},
       true},
      {"ready_gate_pass",
       "Ready gate PASS exists for canonical scope and mTLS evidence before any live probe.",
       "era69-live-canary-ready-gate*", "ERA69_LIVE_CANARY_READY_GATE_REPORT.md",
       {"PASS"},
       true},
      {"era69_evidence_secret_scan_pass",
       "Era69 evidence secret-scan PASS exists and verifies no private key material was frozen in local Era69 evidence.",
       "era69-evidence-secret-scan-*", "ERA69_EVIDENCE_SECRET_SCAN_REPORT.md",
       {"PASS"},
       true},
      {"era69_pre_live_audit_pass",
       "Era69 pre-live audit proves ready-gate, approval lifecycle, and secret-scan are all ready before any live probe.",
       "era69-pre-live-audit-*", "ERA69_PRE_LIVE_AUDIT_REPORT.md",
       {"READY_FOR_LIVE_READONLY_RUNNER"},
       true},
      {"live_readonly_canary_pass",
       "Era71 live read-only canary evidence exists and all probes passed.",
       "era71-live-readonly-canary-execution*", "ERA71_LIVE_READONLY_CANARY_EXECUTION_REPORT.md",
       {"PASS"},
       true},
      {"era69_era72_final_verifier_pass",
       "Final Era69-Era72 verifier proves all four era gates.",
       "era69-era72-final-verifier*", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md",
       {"PASS", "COMPLETE"},
       true},
  };
  return rows;
}

// The two optional keys are left out when empty. A report that was not found has neither, while a
// missing canonical scope still has its evidence path, and the scope never has an observed status
// because none is read for it.
jsonx::Value HandoffRequirement::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("description", description);
  v.add("status", status);
  addUnlessEmpty(v, "observed_status", observedStatus);
  addUnlessEmpty(v, "evidence", evidence);
  v.add("required_before_live", requiredBeforeLive);
  return v;
}

jsonx::Value HandoffCommand::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("description", description);
  v.add("command", command);
  v.add("requires_network", requiresNetwork);
  v.add("requires_operator_approval", requiresOperatorApproval);
  v.add("mutates_runtime", mutatesRuntime);
  return v;
}

// Keys are added in the order they are to appear in the record. The report renderer looks them up
// by these names, so a renamed key has to be changed there too. Findings may come out as null
// instead of an empty list, which is why the renderer tests for an array first.
jsonx::Value Handoff::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("audit_status", auditStatus);
  v.add("open_gate_count", openGateCount);
  v.add("missing_input_count", missingInputCount);
  jsonx::Value reqs = jsonx::Value::array();
  for (const HandoffRequirement& r : requirements) reqs.push(r.toJSON());
  v.add("requirements", std::move(reqs));
  jsonx::Value cmds = jsonx::Value::array();
  for (const HandoffCommand& c : commands) cmds.push(c.toJSON());
  v.add("commands", std::move(cmds));
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Checks the scope file itself, unlike the table rows, which go by a report's status word and its
// checksums. The outcome is missing, INVALID or pass.
HandoffRequirement canonicalScopeRequirement(std::string_view root) {
  HandoffRequirement r;
  r.id = "canonical_operator_scope";
  r.description =
      "Canonical operator-approved scope exists with explicit private assets, execute switch, no wildcard, and no "
      "public network.";
  r.requiredBeforeLive = true;
  const std::string path = canonicalScopePath(root);
  // Set before the read, so that a missing scope still tells the operator where the file is
  // expected.
  r.evidence = trimRoot(root, path);
  std::string text;
  // A true result is an error. Whatever the reason for the failed read, the requirement is
  // reported as missing.
  if (readInput(path, text)) {
    r.status = evidencekit::kMissing;
    return r;
  }
  HandoffScope s;
  // The parse has to come first in this chain: the fields are looked at only if it succeeded. All
  // conditions must hold together, so a scope with approved and execute_switch true and two assets
  // is still INVALID if wildcard_allowed is true. The result does not say which condition failed.
  const bool pass = !parseHandoffScope(text, s) && s.schema == kScopeSchema && s.approved && s.executeSwitch &&
                    !s.wildcardAllowed && !s.publicNetworkAllowed && s.assets > 0;
  r.status = pass ? words::kPass : kInvalid;
  return r;
}

// Turns one table row into a requirement in two independent checks: the status word of the newest
// matching report, and the checksums of the directory it lies in. Both have to hold for a pass.
HandoffRequirement reportRequirementWithRequired(std::string_view root, const ReportRequirementRow& row) {
  HandoffRequirement r;
  r.id = row.id;
  r.description = row.description;
  r.requiredBeforeLive = row.requiredBeforeLive;
  // Only the newest match is judged. An older report that passed does not help once a newer
  // attempt is blocked, so the result follows the latest run.
  const std::string report =
      evidencekit::newestByTimeMatch(root, platform::join({"deploy-logs", row.directoryPattern, row.report}));
  if (report.empty()) {
    r.status = evidencekit::kMissing;
    return r;
  }
  // The kit's readers: the status from a regular file only, the manifest's names looked up
  // inside the report's directory only.
  r.observedStatus = readStatus(report);
  // Blocked is the starting point, so an empty or unknown status word is never taken as a pass.
  // The comparison is exact and case-sensitive; the word that was found stays in observedStatus
  // even when the row accepts it and the status becomes a pass.
  r.status = words::kBlocked;
  for (const std::string& word : row.accepted)
    if (r.observedStatus == word) r.status = words::kPass;
  // This has to follow the word check, because it overrides its result: a report that says PASS in
  // a directory whose sums do not match ends as a checksum failure. The observed word is kept, so
  // the record shows both facts.
  if (!evidencekit::sumsBooleanCheck(platform::dirName(report))) r.status = evidencekit::kSHA256Fail;
  r.evidence = trimRoot(root, report);
  return r;
}

// Lists the commands in the order they are shown; they are the same whether the handoff is ready
// or blocked. The three flags at the end of each row are requires_network,
// requires_operator_approval and mutates_runtime, set by position, so two swapped values would
// still compile. Only the live read-only canary needs the network, and no row mutates the runtime.
// Fixed texts go through twoBackslashes and the generated ones ask for Backslashes::Two, which
// keeps the whole list in one form.
std::vector<HandoffCommand> handoffCommands(std::string_view root) {
  // Looked up once, so the inputs-fill command and the SHA-bound approval command in this list
  // carry the same candidate digest.
  const std::string digest = candidateScopeSHAForCommand(root);
  return {
      {"era69_candidate_scope",
       "Generate or refresh the candidate read-only scope template.",
       twoBackslashes(commands::kCandidateScope), false, false, false},
      {"era69_operator_approval_worksheet",
       "Freeze a local operator approval worksheet with candidate SHA, asset list, required approval fields, and final approval command.",
       twoBackslashes(commands::kOperatorApprovalWorksheet), false, false, false},
      {"era69_operator_approval_bundle",
       "Freeze a self-contained local approval bundle with candidate scope, worksheet, mTLS preflight, scope review, handoff, manifest, and SHA256SUMS.",
       twoBackslashes(commands::kOperatorApprovalBundle), false, false, false},
      {"era69_operator_approval_inputs_template",
       "Freeze a fillable local JSON template for explicit operator approval IDs and switches.",
       twoBackslashes(commands::kOperatorApprovalInputsTemplate), false, false, false},
      {"era69_operator_approval_inputs_stage",
       "Stage a stable pending JSON file under docs/tavrin-platform/era69 for the operator to fill.",
       twoBackslashes(commands::kOperatorApprovalInputsStage), false, false, false},
      {"era69_operator_approval_inputs_fill",
       "Fill the stable pending approval JSON from explicit operator IDs and approval switches, then freeze local evidence without creating canonical scope.",
       inputsFillCommand(digest, Backslashes::Two), false, true, false},
      {"era69_operator_approval_verify",
       "Verify the stable pending approval JSON is complete before applying it.",
       twoBackslashes(commands::kOperatorApprovalVerify), false, false, false},
      {"era69_operator_status",
       "Freeze a consolidated operator status/runbook for fill, verify, apply, ready-gate, handoff, and live runner state.",
       twoBackslashes(commands::kOperatorStatus), false, false, false},
      {"era69_operator_action",
       "Freeze one operator action packet with the current blocker, SHA-bound fill command, verify/apply/ready-gate/pre-live/handoff commands, and no network/runtime mutation.",
       twoBackslashes(commands::kOperatorAction), false, false, false},
      {"era69_operator_action_preflight",
       "Validate the frozen operator action packet and script before operator use; verifies SHA256SUMS, mandatory parameters, candidate SHA binding, and that no live runner/curl is invoked.",
       twoBackslashes(commands::kOperatorActionPreflight), false, false, false},
      {"era69_operator_approval_id_proposal",
       "Freeze review-only proposed approval IDs and an exact SHA-bound fill command; does not approve or write canonical scope.",
       twoBackslashes(commands::kOperatorApprovalIdProposal), false, false, false},
      {"era69_operator_approval_review",
       "Consolidate proposal IDs, action preflight, approval preflight, and handoff into one review-only decision packet; does not approve or write canonical scope.",
       twoBackslashes(commands::kOperatorApprovalReview), false, false, false},
      {"era69_operator_approval_review_preflight",
       "Validate the frozen operator approval review packet before operator use; verifies SHA256SUMS, current candidate SHA binding, no approval, no canonical scope, and no live runner/curl reference.",
       twoBackslashes(commands::kOperatorApprovalReviewPreflight), false, false, false},
      {"era69_operator_decision_bundle",
       "Freeze one local operator decision bundle with candidate scope, review packet, review preflight, proposal, action preflight, approval preflight, handoff, manifest, and SHA256SUMS.",
       twoBackslashes(commands::kOperatorDecisionBundle), false, false, false},
      {"era69_operator_decision_bundle_preflight",
       "Validate the frozen decision bundle SHA, copied artifacts, candidate SHA binding, and no-live/no-curl safety before operator use.",
       twoBackslashes(commands::kOperatorDecisionBundlePreflight), false, false, false},
      {"era69_operator_approval_sandbox_rehearsal",
       "Prove the approval apply, ready-gate, lifecycle, secret-scan, and pre-live path in a local sandbox without writing the real canonical scope.",
       twoBackslashes(commands::kOperatorApprovalSandboxRehearsal), false, false, false},
      {"era69_operator_approval_lifecycle",
       "Audit the frozen fill, verify, apply, and ready-gate evidence chain before live read-only runner execution.",
       twoBackslashes(commands::kOperatorApprovalLifecycle), false, false, false},
      {"era69_evidence_secret_scan",
       "Scan local Era69 evidence and docs for private key material before live read-only runner execution.",
       twoBackslashes(commands::kEvidenceSecretScan), false, false, false},
      {"era69_pre_live_audit",
       "Audit ready-gate, approval lifecycle, and secret-scan evidence as the final local gate before live read-only runner execution.",
       twoBackslashes(commands::kPreLiveAudit), false, false, false},
      {"era69_operator_approval_preflight",
       "Freeze a local preflight that proves the approval packet is ready for explicit canonical scope commit.",
       twoBackslashes(commands::kOperatorApprovalPreflight), false, false, false},
      {"era69_operator_scope_preview",
       "Preview the canonical operator-approved scope from filled approval inputs without writing the canonical scope.",
       twoBackslashes(commands::kOperatorScopePreview), false, true, false},
      {"era69_operator_scope",
       "Convert the candidate into the canonical operator-approved scope after explicit approval metadata is known.",
       twoBackslashes(commands::kOperatorScope), false, true, false},
      {"era69_operator_scope_native",
       "Create the canonical operator-approved scope through tavrinctl only when all approval IDs and commit switch are explicitly supplied.",
       twoBackslashes(commands::kOperatorScopeNative), false, true, false},
      {"era69_operator_scope_native_flags_sha_bound",
       "Create the canonical operator-approved scope through direct tavrinctl flags only when the audited candidate SHA and all approval IDs are explicitly supplied.",
       scopeApproveFlagsCommand(digest, Backslashes::Two), false, true, false},
      {"era69_operator_approval_apply_native",
       "Apply the filled operator approval inputs file locally, freeze the approval attempt, ready-gate, handoff, and aggregate audit evidence.",
       twoBackslashes(commands::kOperatorApprovalApplyNative), false, true, false},
      {"era69_mtls_preflight",
       "Validate existing real mTLS material locally without copying or logging private material.",
       twoBackslashes(commands::kMtlsPreflight), false, true, false},
      {"era69_ready_gate",
       "Confirm canonical scope and mTLS preflight are both frozen before live contact.",
       twoBackslashes(commands::kReadyGate), false, true, false},
      {"era69_ready_gate_native",
       "Confirm canonical scope and mTLS preflight through tavrinctl before any live read-only contact.",
       twoBackslashes(commands::kReadyGateNative), false, true, false},
      {"era69_live_readonly_canary",
       "Execute only approved read-only mTLS probes after ready-gate PASS.",
       twoBackslashes(commands::kLiveReadonlyCanary), true, true, false},
      {"era69_era72_final_verifier",
       "Verify Era69, Era70, Era71, and Era72 frozen PASS evidence.",
       twoBackslashes(commands::kEra72FinalVerifier), false, false, false},
  };
}

// Gathers the whole handoff in memory. It returns no Error: evidence that is missing or does not
// pass becomes a requirement status and, if required, a finding.
Handoff BuildHandoff(std::string_view rootText, const timeutil::Time& now) {
  Handoff h;
  h.root = settleRoot(rootText);
  // The time is settled once and also given to the audit, so both records are built for the same
  // moment. The settled root is likewise used for every later lookup.
  const timeutil::Time at = settleTime(now);
  h.createdUTC = createdUTC(at);
  const Audit audit = BuildAudit(h.root, at);
  h.auditStatus = audit.status;
  h.openGateCount = audit.openGateCount;

  // The canonical scope comes first and the table rows follow, which gives 15 requirements, 8 of
  // them required before live: the scope and seven rows.
  h.requirements.push_back(canonicalScopeRequirement(h.root));
  for (const ReportRequirementRow& row : handoffReportRequirements())
    h.requirements.push_back(reportRequirementWithRequired(h.root, row));
  for (const HandoffRequirement& r : h.requirements) {
    // Requirements that are not required stay visible in the record with their status, but they
    // neither count as missing nor add a finding.
    if (!r.requiredBeforeLive || r.status == words::kPass) continue;
    // Despite its name the counter covers every required item that is not a pass, including
    // blocked, invalid and checksum failures. With no matching evidence at all it reaches 8. It
    // rises together with the findings, so both have the same size.
    h.missingInputCount++;
    // An unusable scope file, for example, gives the finding canonical_operator_scope=INVALID.
    h.findings.push_back(r.id + "=" + r.status);
  }
  // Ready needs both the audit's ready word and no unmet requirement. The status can therefore be
  // blocked with an empty findings list; audit_status is then the field that explains it. The open
  // gate count is reported but does not enter this decision.
  h.status = audit.status == Audit::kReadyWord && h.missingInputCount == 0 ? Handoff::kReadyWord
                                                                            : Handoff::kBlockedWord;
  h.commands = handoffCommands(h.root);
  return h;
}

// Works from the JSON record alone, so the report shows what the record holds. Reads are tolerant:
// a requirements or findings value that is not an array leads to no lines from it instead of an
// error.
std::string renderHandoffReport(const jsonx::Value& record) {
  using evidencekit::lineValue;
  // This is evidencekit's report class, which can lay out sections from a record, and not the
  // class of the same name in sequenceux.
  evidencekit::MarkdownReport r(kTitle, record.getString("status"), record.getString("created_utc"));
  r.layoutSection({"", {evidencekit::plainLine("audit_status"), evidencekit::plainLine("open_gate_count"),
                        evidencekit::plainLine("missing_input_count")}},
                  record);
  r.section("Required Inputs");
  if (const jsonx::Value* reqs = record.find("requirements"); reqs && reqs->isArray())
    for (const jsonx::Value& q : reqs->items()) {
      // The observed status is left out of the line when empty. A canonical scope requirement thus
      // goes from status straight to required_before_live, while a blocked report also shows the
      // word that was found in it.
      const std::string observed = q.getString("observed_status");
      // An absent or non-boolean value is printed as false, so the pointer and the kind are tested
      // before the value is read.
      const jsonx::Value* required = q.find("required_before_live");
      r.line("- " + lineValue(q.getString("id")) + ": status=" + lineValue(q.getString("status")) +
             (observed.empty() ? std::string() : " observed_status=" + lineValue(observed)) +
             " required_before_live=" + boolText(required && required->isBool() && required->asBool()) +
             " evidence=" + lineValue(q.getString("evidence")));
    }
  // The names in braces are keys written by HandoffCommand::toJSON, and the last argument names
  // the array whose entries fill the line. Renaming a key in one place without the other would
  // break the connection between record and report.
  r.layoutSection({"Commands",
                   {"- {id}: requires_network={requires_network} "
                    "requires_operator_approval={requires_operator_approval} mutates_runtime={mutates_runtime} "
                    "`{command}`"},
                   "commands"},
                  record);
  // A default handoff supplies only the layout of the boundaries section; the values printed come
  // from the record.
  r.layoutSection(Handoff{}.boundaries.section(), record);
  std::vector<std::string> findings;
  // The record may hold null here when nothing was found, and the list passed to finish then stays
  // empty.
  if (const jsonx::Value* list = record.find("findings"); list && list->isArray())
    for (const auto& f : list->items()) findings.push_back(f.asString());
  return r.finish(findings);
}

// Ties the handoff's naming, renderer and builder together for the generic freeze code. It is a
// function-local static, built on first use, so the returned reference remains valid for later
// callers.
const evidencekit::Stage<Handoff>& handoffStage() {
  static const evidencekit::Stage<Handoff> stage{
      {kStem, kTitle, {}, {}, renderHandoffReport, "ERA69_ERA88_OPERATOR_HANDOFF.md"}, BuildHandoff};
  return stage;
}

// Adds no step of its own: building, rendering and writing all run through the shared freeze
// routine, and its error is returned unchanged.
Error FreezeHandoff(std::string_view root, std::string_view output, const timeutil::Time& now,
                    evidencekit::FreezeResult<Handoff>& out) {
  return evidencekit::freeze(handoffStage(), root, output, now, out);
}

}  // namespace sequenceux

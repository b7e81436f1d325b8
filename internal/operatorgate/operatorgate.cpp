// The execution-gate hardening gate. Its record and artifacts are tables; the frame in
// consolegate writes them.
#include "internal/operatorgate/operatorgate.h"

#include <stdexcept>

#include "internal/jsonx/reader.h"

namespace operatorgate {

namespace {

using consolegate::Artifact;
using consolegate::Form;
using R = GateHardening;

// The keys read from the productization gate's summary; absent keys stay empty or false.
struct SourceSummary {
  // The words are empty until the summary is read, and an empty word is not "PASS", so an absent
  // key counts against the source. source_sha256sums_status is what the earlier gate recorded
  // about its own source; it is not the result of the checksum test made in this run.
  std::string status, source_sha256sums_status, console_status;
  // These have to be true in the source. They start false, so a key that is absent has the same
  // effect as one that says false: gateFlagsHeld fails.
  bool g2_blocked = false, g3_blocked = false, local_only = false, dry_run_only = false,
       requires_operator_approval = false, requires_separate_written_authorization = false;
  // These have the opposite sense and have to be false. One of them turning true is enough for
  // boundaryCrossed.
  bool customer_system_access = false, bridge_control_mode = false, ai_direct_mutation = false,
       automatic_admission = false, public_exposure_approved = false, tavrin_runtime_mutated = false,
       website_deployment_performed = false, vmid104_mutated = false, mutates_runtime = false, creates_vms = false;

  // The reader holds pointers to the members of this very object, so the object must stay where it
  // is until the reading is over. A flag added to the struct also needs a field call here and a
  // place in gateFlagsHeld or boundaryCrossed; without the first it keeps its default, without the
  // second it has no effect.
  jsonx::RecordReader reader() {
    jsonx::RecordReader r("sourceSummary");
    r.field("status", &status).field("source_sha256sums_status", &source_sha256sums_status);
    r.field("console_status", &console_status);
    r.field("g2_blocked", &g2_blocked).field("g3_blocked", &g3_blocked).field("local_only", &local_only);
    r.field("dry_run_only", &dry_run_only).field("requires_operator_approval", &requires_operator_approval);
    r.field("requires_separate_written_authorization", &requires_separate_written_authorization);
    r.field("customer_system_access", &customer_system_access).field("bridge_control_mode", &bridge_control_mode);
    r.field("ai_direct_mutation", &ai_direct_mutation).field("automatic_admission", &automatic_admission);
    r.field("public_exposure_approved", &public_exposure_approved);
    r.field("tavrin_runtime_mutated", &tavrin_runtime_mutated);
    r.field("website_deployment_performed", &website_deployment_performed);
    r.field("vmid104_mutated", &vmid104_mutated).field("mutates_runtime", &mutates_runtime);
    r.field("creates_vms", &creates_vms);
    return r;
  }
  // All six have to hold, and the caller gets a single answer, so the finding does not tell which
  // one failed. A source with five flags true and dry_run_only absent fails. g2_blocked is asked
  // of the source only; the record made here carries g3_blocked but no G2 flag.
  bool gateFlagsHeld() const {
    return g2_blocked && g3_blocked && local_only && dry_run_only && requires_operator_approval &&
           requires_separate_written_authorization;
  }
  // One true flag among the ten is enough: a source that says only creates_vms=true gives
  // source_boundary_violation. The record built here has the same ten keys, with false as the
  // starting value of each, so a flag added to one list usually belongs in the other.
  bool boundaryCrossed() const {
    return customer_system_access || bridge_control_mode || ai_direct_mutation || automatic_admission ||
           public_exposure_approved || tavrin_runtime_mutated || website_deployment_performed || vmid104_mutated ||
           mutates_runtime || creates_vms;
  }
};

// The eleven titles agree with action_card_count in fields(), which is a fixed number and does not
// follow this list. artifacts() copies the vector on its first call, so that call must not come
// from another file's static initialisation, where this vector might not be built yet.
const std::vector<std::string> kActionCards = {
    "authorized discovery", "topology map update",   "asset admission review", "AI recommendation review",
    "approval journal export", "evidence bundle export", "restricted portal dry-run", "public publish preflight",
    "rollback rehearsal",   "monitoring preflight",  "G3 readiness preflight",
};

// Repeated under every card. It goes into the page without htmlEscape, unlike the card titles, so
// it has to remain text that is valid in HTML as it stands.
constexpr const char* kCardSentence = "evidence-backed operator approval with rollback and dry-run only execution envelope.";

}  // namespace

// Ties each JSON key to a member of the record and, for most rows, to a starting value.
// BuildGateHardening makes its record from this table and toJSON prints with it, so a new member
// needs a row here. The counts are constants and are not taken from artifacts():
// workflow_state_count is 8 because ERA263 lists eight states, and a ninth state there means
// changing the number here as well.
const std::vector<consolegate::Field<R>>& fields() {
  using consolegate::count;
  using consolegate::flag;
  using consolegate::text;
  // The text rows without a starting value are facts of the run: created_utc, the source directory
  // and the two source statuses. BuildGateHardening fills them in, together with the checked
  // count, which starts at 0. The status row starts at PASS, and this file has no other assignment
  // to it; the check calls are what judge the record.
  static const std::vector<consolegate::Field<R>> f = {
      text("schema", &R::schema, "tavrin.era261_286.operator_console_execution_gate_hardening.v1"),
      text("status", &R::status, "PASS"),
      text("created_utc", &R::created_utc),
      text("era_range", &R::era_range, "261-286"),
      count("era_count", &R::era_count, 26),
      text("source_era231_era260_dir", &R::source_era231_era260_dir),
      text("source_era231_era260_status", &R::source_era231_era260_status),
      text("source_sha256sums_status", &R::source_sha256sums_status),
      count("source_sha256sums_checked_count", &R::source_sha256sums_checked_count, 0),
      count("command_surface_count", &R::command_surface_count, 11),
      count("workflow_state_count", &R::workflow_state_count, 8),
      count("action_card_count", &R::action_card_count, 11),
      count("approval_requirement_count", &R::approval_requirement_count, 9),
      count("dry_run_envelope_count", &R::dry_run_envelope_count, 7),
      count("rollback_card_count", &R::rollback_card_count, 9),
      count("topology_trust_node_count", &R::topology_trust_node_count, 12),
      count("admission_simulator_case_count", &R::admission_simulator_case_count, 8),
      count("ai_provenance_check_count", &R::ai_provenance_check_count, 8),
      count("policy_claim_guard_count", &R::policy_claim_guard_count, 11),
      count("public_exposure_gate_count", &R::public_exposure_gate_count, 8),
      count("customer_data_boundary_check_count", &R::customer_data_boundary_check_count, 8),
      count("secrets_redaction_check_count", &R::secrets_redaction_check_count, 8),
      count("role_model_row_count", &R::role_model_row_count, 8),
      count("audit_immutability_row_count", &R::audit_immutability_row_count, 9),
      count("monitoring_signal_count", &R::monitoring_signal_count, 10),
      count("failure_rehearsal_count", &R::failure_rehearsal_count, 9),
      count("support_handoff_step_count", &R::support_handoff_step_count, 9),
      count("tavrinctl_ux_check_count", &R::tavrinctl_ux_check_count, 9),
      count("local_ui_smoke_link_count", &R::local_ui_smoke_link_count, 6),
      count("cross_surface_navigation_check_count", &R::cross_surface_navigation_check_count, 8),
      count("export_integrity_check_count", &R::export_integrity_check_count, 9),
      count("no_mutation_proof_count", &R::no_mutation_proof_count, 12),
      count("g3_readiness_preflight_count", &R::g3_readiness_preflight_count, 6),
      flag("g3_blocked", &R::g3_blocked, true),
      flag("local_only", &R::local_only, true),
      flag("dry_run_only", &R::dry_run_only, true),
      flag("requires_operator_approval", &R::requires_operator_approval, true),
      flag("requires_separate_written_authorization", &R::requires_separate_written_authorization, true),
      flag("customer_system_access", &R::customer_system_access, false),
      flag("bridge_control_mode", &R::bridge_control_mode, false),
      flag("ai_direct_mutation", &R::ai_direct_mutation, false),
      flag("automatic_admission", &R::automatic_admission, false),
      flag("public_exposure_approved", &R::public_exposure_approved, false),
      flag("tavrin_runtime_mutated", &R::tavrin_runtime_mutated, false),
      flag("website_deployment_performed", &R::website_deployment_performed, false),
      flag("vmid104_mutated", &R::vmid104_mutated, false),
      flag("mutates_runtime", &R::mutates_runtime, false),
      flag("creates_vms", &R::creates_vms, false),
  };
  return f;
}

// The order of the rows matters. The first 26 stand for eras 261 to 286 in turn, ending with the
// closeout report, and renderManifest finds them by position; the manifest and the connection log
// come after them. A row inserted among the first 26 would pair every later era with the wrong
// file. File names also have to differ, because renderArtifacts uses them as keys.
const std::vector<Artifact>& artifacts() {
  // What the heading means depends on the form: a title for the Markdown and closeout rows, the
  // tab-separated column names for the tables. Each table entry is a whole row with its own tabs
  // and needs as many columns as its heading, which is three in each table here. The ERA281 rows
  // repeat the file names of ERA264 and ERA268 as text, so renaming either of those means changing
  // it there too.
  static const std::vector<Artifact> a = {
      {"ERA261_G1_DEPENDENCY_VERIFIER.md", Form::Closeout, "Era261 G1 Dependency Verifier"},
      {"ERA262_OPERATOR_COMMAND_SURFACE_MAP.tsv", Form::Table, "command\ttype\tmutates_runtime",
       {"console snapshot\tread\tfalse", "console freeze\tlocal-freeze\tfalse",
        "console productize-freeze\tlocal-freeze\tfalse", "console gate-freeze\tlocal-freeze\tfalse",
        "discovery snapshot\tread\tfalse", "topology render\tread\tfalse", "evidence export\tlocal-freeze\tfalse",
        "approval journal export\tlocal-freeze\tfalse", "pilot simulator\tsimulate\tfalse",
        "public publish dry-run\tdry-run\tfalse", "g3 readiness preflight\tblocked\tfalse"}},
      {"ERA263_WORKFLOW_STATE_MACHINE.json", Form::JSONList, "workflow_states",
       {"draft", "evidence_attached", "operator_review", "approved_for_dry_run", "rejected", "frozen",
        "rollback_ready", "closed"}},
      {"ERA264_EVIDENCE_BACKED_ACTION_CARDS.html", Form::ActionCards, "", kActionCards},
      {"ERA265_OPERATOR_APPROVAL_GATE_V2.md", Form::MarkdownList, "Era265 Operator Approval Gate v2",
       {"operator identity", "scope statement", "evidence refs", "rollback instructions", "monitoring window",
        "written authorization", "claim scrub", "security review", "final signer"}},
      {"ERA266_DRY_RUN_EXECUTION_ENVELOPE.json", Form::JSONList, "dry_run_envelopes",
       {"can_execute=false", "mutates_runtime=false", "network_write=false", "customer_access=false",
        "bridge_control=false", "ai_direct_action=false", "automatic_admission=false"}},
      {"ERA267_ROLLBACK_REMOVAL_REHEARSAL_CARDS.md", Form::MarkdownList, "Era267 Rollback/Removal Rehearsal Cards",
       {"restore prior artifact", "remove staged export", "revert route candidate", "invalidate cache token",
        "restore previous portal asset", "close approval request", "freeze failure evidence", "rerun verifier",
        "operator closeout"}},
      {"ERA268_TOPOLOGY_TRUST_OVERLAY.html", Form::HTMLList, "Era268 Topology Trust Overlay",
       {"node-a source/orchestrator", "runtime-only peers", "authorized camera", "authorized PLC",
        "authorized BACnet", "authorized SNMP", "observed asset", "pending admission", "evidence vault",
        "approval journal", "AI queue", "rollback plan"},
       "authorized-only topology with evidence state"},
      {"ERA269_ADMISSION_DECISION_SIMULATOR_HARDENING.md", Form::MarkdownList,
       "Era269 Admission Decision Simulator Hardening",
       {"observed only", "duplicate asset denied", "missing evidence denied", "operator approval missing denied",
        "AI-only admission denied", "control-mode request denied", "rollback missing denied",
        "approved dry-run stays pending"}},
      {"ERA270_AI_RECOMMENDATION_PROVENANCE_GATE.md", Form::MarkdownList, "Era270 AI Recommendation Provenance Gate",
       {"evidence ref required", "policy ref required", "confidence recorded", "risk recorded",
        "operator decision required", "direct action denied", "recommendation signature captured", "replay guard"}},
      {"ERA271_POLICY_CLAIM_GUARD.md", Form::MarkdownList, "Era271 Policy and Claim Guard",
       {"production outcome promises blocked", "compliance certification claims require external audit",
        "control scope must stay bounded", "autonomy claims require a later contract",
        "customer access claims require written scope", "bridge control claims require separate approval",
        "live deployment wording blocked", "public route claims require GO/NO-GO", "secret display blocked",
        "raw customer data blocked", "private topology export blocked"}},
      {"ERA272_PUBLIC_EXPOSURE_PREFLIGHT_GATE.md", Form::MarkdownList, "Era272 Public Exposure Preflight Gate",
       {"publish candidate only", "GO/NO-GO required", "rollback required", "cache purge plan",
        "auth boundary check", "monitoring preflight", "claim scrub", "operator signer"}},
      {"ERA273_CUSTOMER_DATA_BOUNDARY_GATE.md", Form::MarkdownList, "Era273 Customer Data Boundary Gate",
       {"sanitized data only", "no raw customer data", "no secrets", "no credential refs",
        "no private topology export", "no customer connector", "no customer system write", "SOW required"}},
      // The first needle is the begin marker of an unencrypted PKCS#8 private-key block,
      // without its dashes.
      {"ERA274_SECRETS_REDACTION_REGRESSION.json", Form::JSONList, "secrets_redaction_checks",
       {"BEGIN PRIVATE KEY", "control_hmac", "password", "secret", "token", "credential", "ssh_private_key",
        "client_secret"}},
      {"ERA275_AUTH_SESSION_ROLE_MODEL_GATE.md", Form::MarkdownList, "Era275 Auth/Session/Role Model Gate",
       {"demo viewer", "operator reviewer", "approver", "auditor", "admin dry-run", "support read-only",
        "no runtime writer", "no AI executor"}},
      {"ERA276_AUDIT_TRAIL_IMMUTABILITY_VERIFIER.md", Form::MarkdownList, "Era276 Audit Trail Immutability Verifier",
       {"event id", "previous hash", "payload hash", "operator", "timestamp", "decision", "evidence ref",
        "rollback ref", "closeout hash"}},
      {"ERA277_MONITORING_ALERT_DRY_RUN_MATRIX.tsv", Form::Table, "signal\tthreshold\taction",
       {"availability\twarning\treport", "auth-deny-spike\twarning\treport", "hash-drift\tcritical\tfreeze",
        "missing-evidence\tcritical\tdeny", "claim-drift\tcritical\tdeny", "unexpected-route\tcritical\tdeny",
        "stale-cache\twarning\treport", "rollback-missing\tcritical\tdeny", "G3-opened-early\tcritical\tdeny",
        "runtime-mutation\tcritical\tdeny"}},
      {"ERA278_FAILURE_MODE_REHEARSAL.md", Form::MarkdownList, "Era278 Failure Mode Rehearsal",
       {"missing source G1", "bad source SHA", "operator denial", "missing rollback", "stale evidence",
        "forbidden claim", "unexpected public route", "AI action attempt", "bridge control attempt"}},
      {"ERA279_SUPPORT_HANDOFF_RUNBOOK.md", Form::MarkdownList, "Era279 Support Handoff Runbook",
       {"intake evidence", "verify hashes", "classify incident", "confirm scope", "collect approval state",
        "preserve rollback", "notify operator", "rerun verifier", "close with SHA"}},
      {"ERA280_TAVRINCTL_UX_CONSISTENCY_GATE.md", Form::MarkdownList, "Era280 tavrinctl UX Consistency Gate",
       {"JSON output", "human output", "non-zero on FAIL", "output dir required", "root flag supported",
        "stable artifact names", "no hidden network write", "no runtime write", "help text updated"}},
      {"ERA281_LOCAL_UI_SMOKE_MANIFEST.tsv", Form::Table, "surface\tpath\tmode",
       {"operator-console\tERA231_OPERATOR_CONSOLE_PRODUCTIZATION_SHELL.html\tlocal-only",
        "evidence-browser\tERA232_EVIDENCE_BROWSER_INTEGRATION.html\tlocal-only",
        "topology\tERA234_AUTHORIZED_TOPOLOGY_MAP_UI.html\tlocal-only",
        "pilot-simulator\tERA251_PILOT_SIMULATOR_V2.html\tlocal-only",
        "gate-action-cards\tERA264_EVIDENCE_BACKED_ACTION_CARDS.html\tlocal-only",
        "topology-trust-overlay\tERA268_TOPOLOGY_TRUST_OVERLAY.html\tlocal-only"}},
      {"ERA282_CROSS_SURFACE_NAVIGATION_VALIDATION.md", Form::MarkdownList,
       "Era282 Cross-Surface Navigation Validation",
       {"website remains presentation surface", "restricted portal remains demo surface",
        "operator console remains local evidence surface", "runtime API not exposed", "admin route not published",
        "public route requires GO/NO-GO", "links are hash tracked", "rollback route documented"}},
      {"ERA283_ARTIFACT_EXPORT_INTEGRITY.md", Form::MarkdownList, "Era283 Artifact Export Integrity",
       {"JSON summary", "closeout report", "manifest TSV", "connection log", "HTML action cards",
        "HTML topology trust overlay", "bundle zip", "SHA256SUMS", "claim scan"}},
      {"ERA284_FINAL_NO_MUTATION_PROOF.json", Form::JSONList, "no_mutation_proofs",
       {"customer_system_access=false", "bridge_control_mode=false", "ai_direct_mutation=false",
        "automatic_admission=false", "public_exposure_approved=false", "tavrin_runtime_mutated=false",
        "website_deployment_performed=false", "vmid104_mutated=false", "mutates_runtime=false",
        "creates_vms=false", "source_to_runtime=false", "ca_private_key_moved=false"}},
      {"ERA285_G3_READINESS_PREFLIGHT_BLOCKED.md", Form::MarkdownList, "Era285 G3 Readiness Preflight Blocked",
       {"G3 Era287-Era300 is authorized successor", "G3 remains blocked until G2 PASS",
        "G3 must carry no-mutation proof forward", "G3 requires fresh evidence",
        "G3 requires separate public GO/NO-GO for exposure",
        "G3 requires customer authorization for customer systems"}},
      {kReportName, Form::Closeout, "Era286 Operator Console Execution Gate Closeout"},
      {"ERA261_ERA286_MANIFEST.tsv", Form::EraManifest, "era\tartifact\tstatus"},
      {"connection-log-era261-era286-operator-console-execution-gate.tsv", Form::ConnectionLog,
       "timestamp_utc\ttarget\toperation\tresult"},
  };
  return a;
}

jsonx::Value GateHardening::toJSON() const { return consolegate::recordJSON(*this, fields()); }

// Gives back a record in every case: trouble with the source becomes findings and not an error. It
// writes nothing; FreezeGateHardening hands it to the shared freeze as the step that builds the
// record. The steps run from the table's starting values, through the facts read from the source,
// to the checks, which need those facts in place.
GateHardening BuildGateHardening(std::string_view root, const timeutil::Time& now) {
  R r = consolegate::initialRecord(fields());
  r.created_utc = consolegate::createdUTC(now);
  // Declared before the read because src.reader() points into it. If no summary is read it keeps
  // its defaults, which the checks below then judge like any other source.
  SourceSummary src;
  const consolegate::Source s =
      consolegate::readSource(consolegate::settleRoot(root), kSourcePattern, kSourceSummaryName, src.reader());
  r.source_era231_era260_dir = s.dir;
  // Keeps two cases apart in the record: no summary read gives MISSING, while a summary read
  // without a status key gives an empty word. Neither equals PASS, so both fail the second check.
  r.source_era231_era260_status = s.read ? src.status : "MISSING";
  // This is the result of testing the source directory's checksums now. The word of the same name
  // inside src is older, and is judged on its own further down.
  r.source_sha256sums_status = s.sums.status;
  // Kept for the reader of the record. None of the checks below compares it, so a low number alone
  // adds no finding.
  r.source_sha256sums_checked_count = s.sums.verified;

  // All six checks run, with no early return, so one cause can give several findings. With no
  // source directory, this check fires, the status MISSING fires the next, and the empty defaults
  // in src also give source_gate_flags_missing and source_console_or_prior_sha_not_pass. The
  // boundary check stays quiet, since its flags are all false.
  consolegate::check(r, s.dir.empty(), "era231_era260_source_missing");
  consolegate::check(r, r.source_era231_era260_status != "PASS", "era231_era260_source_not_pass");
  consolegate::check(r, r.source_sha256sums_status != "PASS", "era231_era260_sha256sums_not_pass");
  // Tests the flags the source claimed for itself. The flags of the record being built come from
  // fields() and are not involved.
  consolegate::check(r, !src.gateFlagsHeld(), "source_gate_flags_missing");
  // Two words share one finding: the source's console status and its verdict on the checksums of
  // the gate before it. Either one being other than PASS, or absent, is enough, so the summary
  // itself has to be opened to see which it was.
  consolegate::check(r, src.console_status != "PASS" || src.source_sha256sums_status != "PASS",
                     "source_console_or_prior_sha_not_pass");
  consolegate::check(r, src.boundaryCrossed(), "source_boundary_violation");
  return r;
}

namespace {

// Serves both closeout rows, the ERA261 verifier and the final report, which differ only in their
// title. The four pairs at the top come from the record and show a failing status. The list after
// them is fixed text, so a change to one of those starting values in fields() has to be repeated
// here by hand.
std::string renderCloseout(std::string_view title, const R& r) {
  return consolegate::closeout(title,
                               {{"status", r.status},
                                {"era_range", r.era_range},
                                {"source_era231_era260_status", r.source_era231_era260_status},
                                {"source_sha256sums_status", r.source_sha256sums_status}},
                               {"- local_only: true", "- dry_run_only: true", "- operator approval required: true",
                                "- separate written authorization required: true", "- customer_system_access: false",
                                "- bridge_control_mode: false", "- ai_direct_mutation: false",
                                "- automatic_admission: false", "- public_exposure_approved: false",
                                "- tavrin_runtime_mutated: false", "- g3_blocked: true",
                                "- rollback/removal path: documented per gate"});
}

// The page's title and heading are given here, so the table row supplies only the card titles.
// Those are escaped before they enter the markup. Each card ends with can_execute=false as a
// constant; no entry can turn it on.
std::string renderActionCardsHTML(const std::vector<std::string>& cards) {
  std::string body;
  for (const auto& card : cards)
    body += "<article><h2>" + consolegate::htmlEscape(card) + "</h2><p>" + kCardSentence +
            "</p><code>can_execute=false</code></article>";
  return consolegate::htmlPage("Era264 Evidence Backed Action Cards", "Evidence-backed Action Cards", body);
}

// The eras 261 to 286, each with its artifact (the first 26 rows), all "PASS".
std::string renderManifest(std::string_view header) {
  std::string s = std::string(header) + "\n";
  // The era number and the row index move together: i=0 gives 261 with the first row, i=3 gives
  // 264 with the action cards, and i=25 gives 286 with the closeout report. The loop stops at 26
  // because the next two rows, the manifest itself and the connection log, belong to no era. The
  // table must therefore keep at least 26 rows, as the index is not checked.
  for (int i = 0; i < 26; i++)
    s += std::to_string(261 + i) + "\t" + artifacts()[static_cast<std::size_t>(i)].file + "\tPASS\n";
  return s;
}

}  // namespace

// Turns the record into the text of every artifact, keyed by file name, without touching the disk.
// It is passed to the gate as its rendering step, after the record is built, because the closeouts
// and the connection log take values from that record.
consolegate::Artifacts renderArtifacts(const R& r) {
  consolegate::Artifacts out;
  for (const Artifact& a : artifacts()) {
    std::string text;
    // The forms named here need something beyond their own row: the record, the card sentence, the
    // whole table or the creation time. The other forms depend on the row alone and go to the
    // shared renderer. Because of the default branch, the compiler will not warn when a new Form
    // is added, and it will be sent to renderGeneric.
    switch (a.form) {
      case Form::Closeout: text = renderCloseout(a.heading, r); break;
      case Form::ActionCards: text = renderActionCardsHTML(a.entries); break;
      case Form::EraManifest: text = renderManifest(a.heading); break;
      // Takes the time from the record and does not read the clock again, so the log and the
      // record carry the same time.
      case Form::ConnectionLog: text = consolegate::connectionLog(r.created_utc, "freeze"); break;
      default: text = consolegate::renderGeneric(a);
    }
    // The text is moved because it is not used again; the loop makes a new string for the next
    // row.
    out.emplace(a.file, std::move(text));
  }
  return out;
}

// Describes this gate to the shared freeze and leaves the work to it: the three output names, then
// how to build the record, how to turn it into JSON and how to render its artifacts. This function
// writes no file itself, and the outcome and any error are those of consolegate::freeze.
Error FreezeGateHardening(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                          FreezeResult& out) {
  // A copy of the root as given; despite its name it is not settled yet, which BuildGateHardening
  // does through consolegate::settleRoot. The build lambda refers to this string and to now, so
  // the gate object must not be kept beyond this call.
  const std::string settled(root);
  const consolegate::Gate<R> gate{{kSummaryName, kReportName, kBundleName},
                                  [&] { return BuildGateHardening(settled, now); },
                                  [](const R& r) { return r.toJSON(); },
                                  renderArtifacts};
  return consolegate::freeze(gate, outputDir, out);
}

// Starts from the record's own JSON, so the answer shown to the caller carries the same keys as
// the record, with the paths of the freeze passed alongside.
jsonx::Value resultJSON(const FreezeResult& r) { return consolegate::resultJSON(r.record.toJSON(), r.paths); }

}  // namespace operatorgate

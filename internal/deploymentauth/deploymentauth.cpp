// The deployment authorization readiness gate. Its record and artifacts are tables; the
// frame in consolegate writes them.
#include "internal/deploymentauth/deploymentauth.h"

#include "internal/jsonx/reader.h"

namespace deploymentauth {

namespace {

using consolegate::Artifact;
using consolegate::Form;
using R = DeploymentAuthorization;

// The keys read from the production readiness summary; absent keys stay empty or false.
struct SourceSummary {
  // These three strings are compared for exact equality in BuildDeploymentAuthorization, so the
  // empty default of an absent key can never match and always leads to a finding.
  std::string status, decision_state, source_sha256sums_status;
  // These flags must all be true in the source. The false default therefore counts against it: a
  // summary that omits one key is treated like one that sets it to false.
  bool deployment_blocked = false, requires_operator_approval = false,
       requires_separate_written_authorization = false;
  // These flags must all be false in the source. Here the default works the other way round: an
  // absent key counts as a boundary that was not crossed, so only an explicit true raises the
  // finding.
  bool customer_system_access = false, bridge_control_mode = false, ai_direct_mutation = false,
       automatic_admission = false, public_exposure_approved = false, tavrin_runtime_mutated = false,
       website_deployment_performed = false, vmid104_mutated = false, mutates_runtime = false, creates_vms = false,
       source_to_runtime_nodes = false, ca_private_key_moved = false;

  // Binds each JSON key to the address of the member that receives its value. The reader therefore
  // points into this object, which has to stay in place until the read is over; a copy taken
  // earlier would not be filled. A new member needs a binding here as well, or it keeps its
  // default whatever the summary says.
  jsonx::RecordReader reader() {
    jsonx::RecordReader r("sourceSummary");
    r.field("status", &status).field("decision_state", &decision_state);
    r.field("source_sha256sums_status", &source_sha256sums_status);
    r.field("deployment_blocked", &deployment_blocked).field("requires_operator_approval", &requires_operator_approval);
    r.field("requires_separate_written_authorization", &requires_separate_written_authorization);
    r.field("customer_system_access", &customer_system_access).field("bridge_control_mode", &bridge_control_mode);
    r.field("ai_direct_mutation", &ai_direct_mutation).field("automatic_admission", &automatic_admission);
    r.field("public_exposure_approved", &public_exposure_approved);
    r.field("tavrin_runtime_mutated", &tavrin_runtime_mutated);
    r.field("website_deployment_performed", &website_deployment_performed);
    r.field("vmid104_mutated", &vmid104_mutated).field("mutates_runtime", &mutates_runtime);
    r.field("creates_vms", &creates_vms).field("source_to_runtime_nodes", &source_to_runtime_nodes);
    r.field("ca_private_key_moved", &ca_private_key_moved);
    return r;
  }
  // One missing approval flag is enough to fail. With deployment_blocked and
  // requires_operator_approval true but requires_separate_written_authorization absent, the result
  // is false and the build records source_required_gate_flags_missing.
  bool gateFlagsHeld() const {
    return deployment_blocked && requires_operator_approval && requires_separate_written_authorization;
  }
  // A single true flag is enough: a summary whose only true flag here is creates_vms still gives
  // true. The result does not say which flag it was, since all twelve share the one finding
  // source_boundary_violation. A flag added to the struct and the reader has no effect on the
  // verdict until it is added to this expression too.
  bool boundaryCrossed() const {
    return customer_system_access || bridge_control_mode || ai_direct_mutation || automatic_admission ||
           public_exposure_approved || tavrin_runtime_mutated || website_deployment_performed || vmid104_mutated ||
           mutates_runtime || creates_vms || source_to_runtime_nodes || ca_private_key_moved;
  }
};

// Builds one row of the route map, with cells in the order of that artifact's heading: route,
// state, approval. For kAPIHost the row is "api.tavrin.example", "blocked" and
// "separate-contract-required" joined by tabs. A tab inside an argument would shift the columns,
// as nothing is escaped here.
std::string route(const char* host, const char* state, const char* approval) {
  // The first operand has to be a std::string, because two C string pointers cannot be joined with
  // +.
  return std::string(host) + "\t" + state + "\t" + approval;
}

}  // namespace

// This table drives both ends of the record: BuildDeploymentAuthorization starts from it and
// toJSON writes through it. A member without an entry here, such as findings, is not covered by
// the table. The text fields without a third argument are the ones the build fills in from the
// clock and the source.
const std::vector<consolegate::Field<R>>& fields() {
  using consolegate::count;
  using consolegate::flag;
  using consolegate::text;
  // The counts are literals, not sizes taken from artifacts(), so the two tables must be changed
  // together. For example, signer_matrix_count is 8 because the signer matrix has eight rows, and
  // final_denial_proof_count is 14 because that list has fourteen entries. A ninth signer would
  // need a 9 here.
  static const std::vector<consolegate::Field<R>> f = {
      text("schema", &R::schema, "tavrin.era301_320.deployment_authorization_readiness.v1"),
      text("status", &R::status, "PASS"),
      text("authorization_state", &R::authorization_state, kReady),
      text("created_utc", &R::created_utc),
      text("era_range", &R::era_range, "301-320"),
      count("era_count", &R::era_count, 20),
      text("source_era287_era300_dir", &R::source_era287_era300_dir),
      text("source_era287_era300_status", &R::source_era287_era300_status),
      text("source_decision_state", &R::source_decision_state),
      text("source_sha256sums_status", &R::source_sha256sums_status),
      count("source_sha256sums_checked_count", &R::source_sha256sums_checked_count, 0),
      count("authorization_card_count", &R::authorization_card_count, 8),
      count("signer_matrix_count", &R::signer_matrix_count, 8),
      count("approval_journal_field_count", &R::approval_journal_field_count, 12),
      count("public_exposure_preflight_count", &R::public_exposure_preflight_count, 8),
      count("external_threat_model_count", &R::external_threat_model_count, 8),
      count("rollback_cache_purge_step_count", &R::rollback_cache_purge_step_count, 8),
      count("monitoring_escalation_count", &R::monitoring_escalation_count, 8),
      count("customer_overlay_gate_count", &R::customer_overlay_gate_count, 8),
      count("data_boundary_lock_count", &R::data_boundary_lock_count, 8),
      count("claim_lock_count", &R::claim_lock_count, 8),
      count("support_readiness_step_count", &R::support_readiness_step_count, 8),
      count("publish_dry_run_step_count", &R::publish_dry_run_step_count, 8),
      count("route_dns_candidate_count", &R::route_dns_candidate_count, 4),
      count("incident_freeze_drill_step_count", &R::incident_freeze_drill_step_count, 8),
      count("final_denial_proof_count", &R::final_denial_proof_count, 14),
      count("go_nogo_packet_criterion_count", &R::go_nogo_packet_criterion_count, 12),
      count("authorization_evidence_room_count", &R::authorization_evidence_room_count, 13),
      count("bundle_manifest_entry_count", &R::bundle_manifest_entry_count, 8),
      flag("requires_approve_deploy", &R::requires_approve_deploy, true),
      flag("requires_operator_approval", &R::requires_operator_approval, true),
      flag("requires_separate_written_authorization", &R::requires_separate_written_authorization, true),
      flag("deployment_executed", &R::deployment_executed, false),
      flag("public_exposure_approved", &R::public_exposure_approved, false),
      flag("customer_system_access", &R::customer_system_access, false),
      flag("customer_overlay_activated", &R::customer_overlay_activated, false),
      flag("bridge_control_mode", &R::bridge_control_mode, false),
      flag("ai_direct_mutation", &R::ai_direct_mutation, false),
      flag("automatic_admission", &R::automatic_admission, false),
      flag("tavrin_runtime_mutated", &R::tavrin_runtime_mutated, false),
      flag("website_deployment_performed", &R::website_deployment_performed, false),
      flag("vmid104_mutated", &R::vmid104_mutated, false),
      flag("mutates_runtime", &R::mutates_runtime, false),
      flag("creates_vms", &R::creates_vms, false),
      flag("source_to_runtime_nodes", &R::source_to_runtime_nodes, false),
      flag("ca_private_key_moved", &R::ca_private_key_moved, false),
  };
  // The table is a function-local static, built once on the first call, so the returned reference
  // stays valid for later callers.
  return f;
}

// What the heading means depends on the form: a title for the Markdown lists, a tab-separated
// column line for the tables, and the name of the list for the JSON forms. Table rows need as many
// tab-separated cells as their heading; the signer matrix, for instance, has role, required and
// decision.
const std::vector<Artifact>& artifacts() {
  // The entries are fixed text that no record value reaches. Some facts are therefore written more
  // than once: the bundle manifest spells out the names of the summary, the report and other
  // artifacts instead of using kSummaryName and kReportName, so renaming a file means changing its
  // manifest row too. The denial proofs likewise repeat the false flags set in fields().
  static const std::vector<Artifact> a = {
      {"ERA301_ERA300_DEPENDENCY_VERIFIER.md", Form::Closeout, "Era301 Era300 Dependency Verifier"},
      {"ERA302_DEPLOYMENT_AUTHORIZATION_CONTRACT_CARD.md", Form::MarkdownList,
       "Era302 Deployment Authorization Contract Card",
       {"scope statement", "non-goal lock", "signer matrix", "expiry window", "rollback references",
        "monitoring owner", "incident freeze owner", "evidence bundle reference"}},
      {"ERA303_SIGNER_MATRIX_AND_QUORUM.tsv", Form::Table, "role\trequired\tdecision",
       {"operator\ttrue\tapprove-or-deny", "security\ttrue\tapprove-or-deny", "legal\ttrue\tapprove-or-deny",
        "operations\ttrue\tapprove-or-deny", "support\ttrue\tacknowledge", "business-owner\ttrue\tapprove-or-deny",
        "audit\ttrue\tobserve", "release-manager\ttrue\tapprove-or-deny"}},
      {"ERA304_APPROVAL_JOURNAL_V2_SCHEMA.json", Form::JSONList, "approval_journal_fields",
       {"decision_id", "operator", "scope", "signer", "role", "decision", "denial_reason", "evidence_hash",
        "rollback_hash", "expires_utc", "previous_hash", "entry_hash"}},
      {"ERA305_PUBLIC_EXPOSURE_PREFLIGHT_MODEL.md", Form::MarkdownList, "Era305 Public Route Preflight Model",
       {"external route candidate blocked", "reverse proxy plan required", "rate limit evidence required",
        "external monitoring required", "cache purge plan required", "rollback route required",
        "claim scrub required", "operator GO required"}},
      {"ERA306_EXTERNAL_THREAT_MODEL_PACKET.md", Form::MarkdownList, "Era306 External Threat Model Packet",
       {"hostile network", "credential replay", "route hijack", "cache poisoning", "denial spike",
        "unexpected mutation", "data disclosure", "support escalation miss"}},
      {"ERA307_ROLLBACK_CACHE_PURGE_PLAN.md", Form::MarkdownList, "Era307 Rollback/Cache Purge Plan",
       {"freeze current evidence", "disable candidate route", "restore previous artifact",
        "purge public cache only after approved rollback", "revoke demo credentials", "verify internal health",
        "rerun readiness gate", "publish rollback report"}},
      {"ERA308_EXTERNAL_MONITORING_ESCALATION_MAP.tsv", Form::Table, "signal\tthreshold\towner",
       {"hash drift\tcritical\tsecurity", "route mismatch\tcritical\toperations", "auth denial spike\twarning\tsecurity",
        "unexpected write\tcritical\toperator", "customer data signal\tcritical\tlegal",
        "bridge control attempt\tcritical\toperator", "AI execution attempt\tcritical\tgovernance",
        "node health degrade\twarning\toperations"}},
      {"ERA309_CUSTOMER_OVERLAY_ACTIVATION_GATE.md", Form::MarkdownList, "Era309 Customer Overlay Activation Gate",
       {"named customer required", "signed SOW required", "network scope required", "data boundary required",
        "security review required", "legal review required", "support owner required", "exit plan required"}},
      {"ERA310_DATA_BOUNDARY_PRIVACY_LOCK.md", Form::MarkdownList, "Era310 Data Boundary and Privacy Lock",
       {"sanitized data only", "raw customer data blocked", "secrets blocked", "credential refs blocked",
        "private topology export blocked", "write connector blocked", "retention terms required",
        "deletion terms required"}},
      {"ERA311_LEGAL_SECURITY_CLAIM_LOCK.md", Form::MarkdownList, "Era311 Legal/Security Claim Lock",
       {"production promise blocked", "compliance certification requires external audit",
        "customer access wording blocked", "control scope wording bounded", "AI action wording bounded",
        "security wording requires evidence", "availability wording requires monitoring evidence",
        "deployment wording requires explicit GO"}},
      {"ERA312_CUSTOMER_SUPPORT_READINESS_HANDOFF.md", Form::MarkdownList, "Era312 Customer Support Readiness Handoff",
       {"support intake form", "severity taxonomy", "evidence bundle location", "rollback contact",
        "security contact", "legal contact", "operator contact", "closeout procedure"}},
      {"ERA313_CONTROLLED_PUBLISH_DRY_RUN_PACKET.md", Form::MarkdownList, "Era313 Controlled Publish Dry-run Packet",
       {"assemble candidate artifact", "generate route map", "validate no secret content", "validate claim lock",
        "simulate cache purge", "simulate rollback", "record operator denial path", "freeze dry-run evidence"}},
      {"ERA314_ROUTE_DNS_CANDIDATE_MAP.tsv", Form::RouteMap, "route\tstate\tapproval",
       {route(kPublicWebsiteHost, "candidate-blocked", "explicit-go-required"),
        route(kRestrictedPortalHost, "candidate-blocked", "explicit-go-required"),
        route(kAdministrationHost, "blocked", "separate-contract-required"),
        route(kAPIHost, "blocked", "separate-contract-required")}},
      {"ERA315_INCIDENT_FREEZE_SWITCH_DRILL_CARD.md", Form::MarkdownList, "Era315 Incident Freeze Switch Drill Card",
       {"activate freeze switch", "deny new approvals", "freeze evidence", "revoke candidate route", "notify owners",
        "restore prior artifact", "rerun verifier", "close incident report"}},
      {"ERA316_FINAL_DEPLOYMENT_DENIAL_PROOF.json", Form::JSONList, "final_denial_proofs",
       {"deployment_executed=false", "public_exposure_approved=false", "customer_system_access=false",
        "customer_overlay_activated=false", "bridge_control_mode=false", "ai_direct_mutation=false",
        "automatic_admission=false", "tavrin_runtime_mutated=false", "website_deployment_performed=false",
        "vmid104_mutated=false", "mutates_runtime=false", "creates_vms=false", "source_to_runtime_nodes=false",
        "ca_private_key_moved=false"}},
      {"ERA317_OPERATOR_DEPLOY_GO_NOGO_PACKET.html", Form::GoNoGo, "Era317 Operator Deploy GO/NO-GO Packet",
       {"Era300 source PASS", "source hashes verified", "all signers present", "rollback plan present",
        "monitoring owner present", "external threat model present", "claim lock present",
        "customer overlay remains blocked", "public route remains blocked", "control mode remains blocked",
        "AI direct action remains blocked", "final decision still not executed"}},
      {"ERA318_DEPLOYMENT_AUTHORIZATION_EVIDENCE_ROOM.md", Form::MarkdownList,
       "Era318 Deployment Authorization Evidence Room",
       {"contract", "design spec", "implementation plan", "summary JSON", "closeout report", "signer matrix",
        "approval journal schema", "threat model packet", "rollback/cache plan", "GO/NO-GO packet", "denial proof",
        "SHA256SUMS", "bundle zip"}},
      {"ERA319_DEPLOYMENT_AUTHORIZATION_READINESS_BUNDLE_MANIFEST.tsv", Form::Table, "artifact\tstatus\tincluded",
       {"ERA301_ERA320_DEPLOYMENT_AUTHORIZATION_READINESS.json\tPASS\ttrue",
        "ERA301_ERA300_DEPENDENCY_VERIFIER.md\tPASS\ttrue", "ERA303_SIGNER_MATRIX_AND_QUORUM.tsv\tPASS\ttrue",
        "ERA317_OPERATOR_DEPLOY_GO_NOGO_PACKET.html\tPASS\ttrue", "ERA316_FINAL_DEPLOYMENT_DENIAL_PROOF.json\tPASS\ttrue",
        "ERA320_DEPLOYMENT_AUTHORIZATION_READINESS_CLOSEOUT_REPORT.md\tPASS\ttrue",
        "connection-log-era301-era320-deployment-authorization-readiness.tsv\tPASS\ttrue",
        "SHA256SUMS.txt\tPASS\ttrue"}},
      {kReportName, Form::Closeout, "Era320 Deployment Authorization Readiness Closeout"},
      {"connection-log-era301-era320-deployment-authorization-readiness.tsv", Form::ConnectionLog,
       "timestamp_utc\ttarget\toperation\tresult"},
  };
  return a;
}

// Uses the same table the record was started from, so a field added to fields() reaches the JSON
// without a change here.
jsonx::Value DeploymentAuthorization::toJSON() const { return consolegate::recordJSON(*this, fields()); }

// Judges the source and returns a record in every case; there is no error result. A missing or bad
// source shows up as findings and a blocked state, so callers must look at the record to learn the
// verdict.
DeploymentAuthorization BuildDeploymentAuthorization(std::string_view root, const timeutil::Time& now) {
  // This has to come first, as it supplies the ready state and the fixed counts and flags. Nothing
  // below sets the ready state again: it simply survives if no check fails.
  R r = consolegate::initialRecord(fields());
  r.created_utc = consolegate::createdUTC(now);
  // Must be declared before the read and outlive it, because src.reader() hands out pointers to
  // its members. Its values mean nothing until readSource has returned.
  SourceSummary src;
  const consolegate::Source s =
      consolegate::readSource(consolegate::settleRoot(root), kSourcePattern, kSourceSummaryName, src.reader());
  r.source_era287_era300_dir = s.dir;
  // MISSING stands for a summary that could not be read, which keeps it apart in the record from
  // one that was read but has an empty or different status. Both fail the PASS comparison below.
  r.source_era287_era300_status = s.read ? src.status : "MISSING";
  r.source_decision_state = src.decision_state;
  // This is the result of the checksum step of this read. The summary's own
  // source_sha256sums_status is a separate value, kept in src and checked separately below.
  r.source_sha256sums_status = s.sums.status;
  // Recorded for information: none of the checks below looks at the count, and the verdict rests
  // on the status.
  r.source_sha256sums_checked_count = s.sums.verified;

  // Wraps the shared check so that a failure also moves authorization_state to kBlocked. No call
  // ever sets it back, so a later check that passes cannot undo an earlier failure.
  const auto check = [&r](bool failed, const char* finding) {
    if (consolegate::check(r, failed, finding)) r.authorization_state = kBlocked;
  };
  // The checks do not stop at the first failure, so one cause can give several findings. If no
  // source is found and src keeps its defaults, the directory, status, decision state, prior
  // checksum and gate flag checks all fail, while the boundary check passes because its flags are
  // false.
  check(s.dir.empty(), "era287_era300_source_missing");
  check(r.source_era287_era300_status != "PASS", "era287_era300_source_not_pass");
  check(src.decision_state != kSourceReady, "era287_era300_decision_state_invalid");
  check(r.source_sha256sums_status != "PASS", "era287_era300_sha256sums_not_pass");
  // Looks at what the source summary says about the checksums of its own input, one step further
  // back in the chain than the check before it.
  check(src.source_sha256sums_status != "PASS", "source_prior_sha_not_pass");
  check(!src.gateFlagsHeld(), "source_required_gate_flags_missing");
  // A crossed boundary in the source only adds a finding. The record's own flags of the same names
  // stay false, as they describe this gate and not the source.
  check(src.boundaryCrossed(), "source_boundary_violation");
  return r;
}

namespace {

// Serves both closeout artifacts, the dependency verifier and the final report, which differ only
// in their title.
std::string renderCloseout(std::string_view title, const R& r) {
  // The first list is read from the record and so shows a blocked state when there is one. The
  // flag lines after it are literals that match the starting values in fields(), which the build
  // never changes. Changing a flag there means changing its line here as well.
  return consolegate::closeout(
      title,
      {{"status", r.status},
       {"authorization_state", r.authorization_state},
       {"era_range", r.era_range},
       {"source_era287_era300_status", r.source_era287_era300_status},
       {"source_decision_state", r.source_decision_state},
       {"source_sha256sums_status", r.source_sha256sums_status}},
      {"- requires_approve_deploy: true", "- requires_operator_approval: true",
       "- requires_separate_written_authorization: true", "- deployment_executed: false",
       "- public_exposure_approved: false", "- customer_system_access: false", "- customer_overlay_activated: false",
       "- bridge_control_mode: false", "- ai_direct_mutation: false", "- automatic_admission: false",
       "- tavrin_runtime_mutated: false", "- website_deployment_performed: false", "- vmid104_mutated: false",
       "- mutates_runtime: false", "- creates_vms: false", "- source_to_runtime_nodes: false",
       "- ca_private_key_moved: false"});
}

}  // namespace

// Depends only on the record and the fixed table, reading neither the clock nor the source, so the
// artifacts agree with the record they are frozen with.
consolegate::Artifacts renderArtifacts(const R& r) {
  consolegate::Artifacts out;
  for (const Artifact& a : artifacts()) {
    std::string text;
    // Only the closeouts and the connection log use values from the record; the other forms are
    // rendered from their table entry and constants.
    switch (a.form) {
      case Form::Closeout: text = renderCloseout(a.heading, r); break;
      // The paragraph names the ready state whatever the record's own.
      case Form::GoNoGo:
        text = consolegate::goNoGoPage(a.heading, "Operator Deploy GO/NO-GO Packet",
                                       std::string("Authorization state: ") + kReady, a.entries,
                                       "requires explicit approval before action");
        break;
      case Form::RouteMap: text = consolegate::table(a.heading, a.entries); break;
      case Form::ConnectionLog:
        // Takes the record's creation time instead of asking for the time again, so the log and
        // the summary carry the same timestamp.
        text = consolegate::connectionLog(r.created_utc, "deployment-authorization-readiness-freeze");
        break;
      // Markdown lists, JSON lists and plain tables end up here. A form added later does too,
      // without a warning from this switch, unless it gets a case of its own.
      default: text = consolegate::renderGeneric(a);
    }
    // The file name is the key, so each entry of artifacts() needs a name of its own. The text is
    // moved because it is not used again in this pass.
    out.emplace(a.file, std::move(text));
  }
  return out;
}

// Supplies the parts particular to this gate and leaves the freezing itself to the shared frame.
// The returned Error reports on the freeze, not on the verdict, which is found in the record.
Error FreezeDeploymentAuthorization(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                                    FreezeResult& out) {
  // This is a plain copy of the argument; the root is actually settled inside
  // BuildDeploymentAuthorization, through settleRoot.
  const std::string settled(root);
  // The build is passed as a callable, so it runs when the frame asks for it. It captures settled
  // and now by reference, so the gate must not be kept beyond this call.
  const consolegate::Gate<R> gate{{kSummaryName, kReportName, kBundleName},
                                  [&] { return BuildDeploymentAuthorization(settled, now); },
                                  [](const R& r) { return r.toJSON(); },
                                  renderArtifacts};
  return consolegate::freeze(gate, outputDir, out);
}

// Joins the record's JSON with the paths from the freeze, so it is meant for a FreezeResult that
// FreezeDeploymentAuthorization has already filled.
jsonx::Value resultJSON(const FreezeResult& r) { return consolegate::resultJSON(r.record.toJSON(), r.paths); }

}  // namespace deploymentauth

// The production readiness gate. Its record and artifacts are tables; the frame in
// consolegate writes them.
#include "internal/productiongate/productiongate.h"

#include "internal/jsonx/reader.h"

namespace productiongate {

namespace {

using consolegate::Artifact;
using consolegate::Form;
using R = ProductionReadiness;

// The keys read from the execution-gate hardening summary; absent keys stay empty or false.
struct SourceSummary {
  // Both start empty, so a summary that lacks either key is unequal to "PASS" and fails the
  // matching check.
  std::string status, source_sha256sums_status;
  bool g3_blocked = false, local_only = false, dry_run_only = false, requires_operator_approval = false,
       requires_separate_written_authorization = false;
  // These start false, which is the harmless value: an absent key here does not count as a
  // crossing, whereas an absent gate flag above does count against the source.
  bool customer_system_access = false, bridge_control_mode = false, ai_direct_mutation = false,
       automatic_admission = false, public_exposure_approved = false, tavrin_runtime_mutated = false,
       website_deployment_performed = false, vmid104_mutated = false, mutates_runtime = false, creates_vms = false;

  // The reader holds pointers to this object's members, so the object must stay in place and
  // outlive the reader. Reading fills the members directly, with no copying step afterwards.
  jsonx::RecordReader reader() {
    jsonx::RecordReader r("sourceSummary");
    r.field("status", &status).field("source_sha256sums_status", &source_sha256sums_status);
    r.field("g3_blocked", &g3_blocked).field("local_only", &local_only).field("dry_run_only", &dry_run_only);
    r.field("requires_operator_approval", &requires_operator_approval);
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
  // All five must be true. Because they default to false, a summary that leaves out one of them,
  // say dry_run_only, fails just like one that sets it to false.
  bool gateFlagsHeld() const {
    return g3_blocked && local_only && dry_run_only && requires_operator_approval &&
           requires_separate_written_authorization;
  }
  // One true flag is enough. A new boundary flag has to be added in three places: the member, the
  // reader and this expression; left out here, it would be read but not judged.
  bool boundaryCrossed() const {
    return customer_system_access || bridge_control_mode || ai_direct_mutation || automatic_admission ||
           public_exposure_approved || tavrin_runtime_mutated || website_deployment_performed || vmid104_mutated ||
           mutates_runtime || creates_vms;
  }
};

}  // namespace

// Ties each key to a record member and, where one is given, a starting value. initialRecord builds
// the starting record from this table and toJSON writes the record through it, so key and member
// are paired in one place.
const std::vector<consolegate::Field<R>>& fields() {
  using consolegate::count;
  using consolegate::flag;
  using consolegate::text;
  // The fixed counts repeat the number of rows in artifacts(): 8 for the readiness board, 12 for
  // the GO/NO-GO criteria, 13 for the no-mutation proofs. They are not computed, so a row added
  // there needs its count changed here. The era count is inclusive: 287 to 300 gives 14. Entries
  // without a starting value, such as created_utc, are filled by BuildProductionReadiness.
  static const std::vector<consolegate::Field<R>> f = {
      text("schema", &R::schema, "tavrin.era287_300.production_readiness_gate.v1"),
      text("status", &R::status, "PASS"),
      text("decision_state", &R::decision_state, kReady),
      text("created_utc", &R::created_utc),
      text("era_range", &R::era_range, "287-300"),
      count("era_count", &R::era_count, 14),
      text("source_era261_era286_dir", &R::source_era261_era286_dir),
      text("source_era261_era286_status", &R::source_era261_era286_status),
      text("source_sha256sums_status", &R::source_sha256sums_status),
      count("source_sha256sums_checked_count", &R::source_sha256sums_checked_count, 0),
      count("readiness_board_count", &R::readiness_board_count, 8),
      count("package_map_count", &R::package_map_count, 8),
      count("go_nogo_criterion_count", &R::go_nogo_criterion_count, 12),
      count("evidence_room_item_count", &R::evidence_room_item_count, 12),
      count("rollback_removal_card_count", &R::rollback_removal_card_count, 8),
      count("monitoring_handoff_count", &R::monitoring_handoff_count, 8),
      count("claims_scrub_count", &R::claims_scrub_count, 8),
      count("customer_overlay_blocker_count", &R::customer_overlay_blocker_count, 8),
      count("public_exposure_blocker_count", &R::public_exposure_blocker_count, 8),
      count("control_autonomy_hard_stop_count", &R::control_autonomy_hard_stop_count, 8),
      count("no_mutation_proof_count", &R::no_mutation_proof_count, 13),
      count("bundle_manifest_entry_count", &R::bundle_manifest_entry_count, 8),
      flag("deployment_blocked", &R::deployment_blocked, true),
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
      flag("source_to_runtime_nodes", &R::source_to_runtime_nodes, false),
      flag("ca_private_key_moved", &R::ca_private_key_moved, false),
  };
  return f;
}

// Each entry gives a file name, the form that selects its renderer, a heading and the fixed rows.
// Nothing here depends on the record; the values that vary come in through renderArtifacts.
const std::vector<Artifact>& artifacts() {
  // For a Table the heading is the tab-separated column row, and each entry must carry the same
  // number of cells: "item\tstate\towner" goes with "rollback path\tREADY\tops". The bundle
  // manifest rows spell file names out as literals, so renaming a file, or changing kReportName or
  // kSummaryName, means editing those rows too.
  static const std::vector<Artifact> a = {
      {"ERA287_G2_DEPENDENCY_VERIFIER.md", Form::Closeout, "Era287 G2 Dependency Verifier"},
      {"ERA288_PRODUCTION_READINESS_BOARD.tsv", Form::Table, "item\tstate\towner",
       {"G2 dependency\tPASS\toperator", "SHA evidence\tPASS\tauditor", "runtime mutation\tBLOCKED\tsecurity",
        "public route\tBLOCKED\toperator", "customer overlay\tBLOCKED\tlegal", "bridge control\tBLOCKED\toperator",
        "AI direct action\tBLOCKED\tgovernance", "rollback path\tREADY\tops"}},
      {"ERA289_RELEASE_CANDIDATE_PACKAGE_MAP.tsv", Form::Table, "artifact\tpurpose\tgate",
       {"rollup\tstatus map\trequired", "evidence archive\tdetail ledger\trequired",
        "G1 bundle\tconsole productization\trequired", "G2 bundle\texecution gate hardening\trequired",
        "G3 bundle\tproduction readiness\trequired", "SHA256SUMS\ttamper check\trequired",
        "rollback cards\trestore path\trequired", "GO/NO-GO console\tdecision support\trequired"}},
      {"ERA290_OPERATOR_GO_NOGO_CONSOLE.html", Form::GoNoGo, "Era290 Operator GO/NO-GO Console",
       {"all predecessor evidence PASS", "all hashes verified", "prohibited claim scan zero",
        "operator signer present", "rollback/removal path present", "monitoring handoff present",
        "customer overlay authorization absent", "public route decision absent", "bridge control contract absent",
        "AI execution contract absent", "runtime mutation absent", "final decision not deployed"}},
      {"ERA291_FINAL_EVIDENCE_ROOM_EXPORT.md", Form::MarkdownList, "Era291 Final Evidence Room Export",
       {"contract", "design spec", "implementation plan", "summary JSON", "closeout report", "action console",
        "monitoring handoff", "rollback/removal cards", "no-mutation proof", "SHA256SUMS", "bundle zip",
        "connection log"}},
      {"ERA292_ROLLBACK_REMOVAL_FINAL_DRILL_CARDS.md", Form::MarkdownList, "Era292 Rollback/Removal Final Drill Cards",
       {"freeze failed evidence", "restore previous package map", "remove staged publication candidate",
        "purge public cache only after approved route rollback", "revoke demo credentials",
        "close approval request", "rerun production gate", "archive operator decision"}},
      {"ERA293_MONITORING_HANDOFF_CHECKLIST.tsv", Form::Table, "signal\tthreshold\tresponse",
       {"hash drift\tcritical\tfreeze", "auth deny spike\twarning\treport", "unexpected public route\tcritical\tblock",
        "runtime mutation event\tcritical\tblock", "customer data signal\tcritical\tblock",
        "AI execution attempt\tcritical\tblock", "bridge control attempt\tcritical\tblock",
        "evidence gap\tcritical\tblock"}},
      {"ERA294_SECURITY_LEGAL_CLAIMS_FINAL_SCRUB.md", Form::MarkdownList, "Era294 Security/Legal Claims Final Scrub",
       {"production promise wording blocked", "compliance certification wording requires external audit",
        "customer deployment wording blocked", "public route wording requires later GO/NO-GO",
        "control-mode wording requires later contract", "AI action wording requires later contract",
        "customer data wording requires signed overlay", "security claim requires evidence ref"}},
      {"ERA295_CUSTOMER_OVERLAY_ACTIVATION_BLOCKER.md", Form::MarkdownList,
       "Era295 Customer Overlay Activation Blocker",
       {"named customer absent", "signed SOW absent", "data boundary approval absent", "security review absent",
        "network scope absent", "operator signer absent", "support owner absent", "exit plan absent"}},
      {"ERA296_PUBLIC_EXPOSURE_GO_NOGO_BLOCKER.md", Form::MarkdownList, "Era296 Public Route GO/NO-GO Blocker",
       {"route approval absent", "rollback approval absent", "rate limit evidence absent", "monitoring owner absent",
        "claim scrub final absent", "external threat model absent", "public endpoint test absent",
        "operator GO absent"}},
      {"ERA297_BRIDGE_CONTROL_AUTONOMY_HARD_STOP.md", Form::MarkdownList, "Era297 Bridge Control/Autonomy Hard Stop",
       {"bridge control contract absent", "control-mode approval absent", "autonomy contract absent",
        "AI execution approval absent", "mutation policy absent", "emergency stop drill absent",
        "human quorum absent", "live action audit absent"}},
      {"ERA298_FINAL_NO_MUTATION_ROLE_BOUNDARY_PROOF.json", Form::JSONList, "no_mutation_role_boundary_proofs",
       {"customer_system_access=false", "bridge_control_mode=false", "ai_direct_mutation=false",
        "automatic_admission=false", "public_exposure_approved=false", "tavrin_runtime_mutated=false",
        "website_deployment_performed=false", "vmid104_mutated=false", "mutates_runtime=false", "creates_vms=false",
        "source_to_runtime_nodes=false", "ca_private_key_moved=false", "deployment_blocked=true"}},
      {"ERA299_PRODUCTION_READINESS_BUNDLE_MANIFEST.tsv", Form::Table, "artifact\tstatus\tincluded",
       {"ERA287_ERA300_PRODUCTION_READINESS_GATE.json\tPASS\ttrue", "ERA287_G2_DEPENDENCY_VERIFIER.md\tPASS\ttrue",
        "ERA288_PRODUCTION_READINESS_BOARD.tsv\tPASS\ttrue", "ERA290_OPERATOR_GO_NOGO_CONSOLE.html\tPASS\ttrue",
        "ERA298_FINAL_NO_MUTATION_ROLE_BOUNDARY_PROOF.json\tPASS\ttrue",
        "ERA300_PRODUCTION_READINESS_CLOSEOUT_REPORT.md\tPASS\ttrue",
        "connection-log-era287-era300-production-readiness-gate.tsv\tPASS\ttrue", "SHA256SUMS.txt\tPASS\ttrue"}},
      {kReportName, Form::Closeout, "Era300 Production Readiness Closeout"},
      {"connection-log-era287-era300-production-readiness-gate.tsv", Form::ConnectionLog,
       "timestamp_utc\ttarget\toperation\tresult"},
  };
  return a;
}

jsonx::Value ProductionReadiness::toJSON() const { return consolegate::recordJSON(*this, fields()); }

// Starts from a ready record and lets the checks take that away. It returns no error: a source
// that is missing or unreadable shows up as findings and a blocked decision in the record.
ProductionReadiness BuildProductionReadiness(std::string_view root, const timeutil::Time& now) {
  // Sets PASS and kReady along with the fixed counts and flags, so it must come before the
  // assignments and checks below.
  R r = consolegate::initialRecord(fields());
  r.created_utc = consolegate::createdUTC(now);
  // Declared before the read because the reader points into it; whatever the read does not fill
  // keeps its default, and the checks below rely on that.
  SourceSummary src;
  const consolegate::Source s =
      consolegate::readSource(consolegate::settleRoot(root), kSourcePattern, kSourceSummaryName, src.reader());
  r.source_era261_era286_dir = s.dir;
  // "MISSING" marks a summary that was not read. One that was read but has no status key leaves an
  // empty string; both fail the PASS check further down.
  r.source_era261_era286_status = s.read ? src.status : "MISSING";
  // The result of verifying the source directory's manifest during this run, not the value that
  // the source summary states about itself.
  r.source_sha256sums_status = s.sums.status;
  r.source_sha256sums_checked_count = s.sums.verified;

  // Passes the condition and the finding name to the frame's check and, when that returns true,
  // drops the decision to kBlocked. Nothing later restores kReady, so one failed check decides.
  const auto check = [&r](bool failed, const char* finding) {
    if (consolegate::check(r, failed, finding)) r.decision_state = kBlocked;
  };
  // The checks do not stop at the first failure, so one cause can give several findings. With no
  // summary read and src left at its defaults, the status is "MISSING", the gate flags are false
  // and the prior hash status is empty: three findings from one absent file, besides the one for
  // an empty directory.
  check(s.dir.empty(), "era261_era286_source_missing");
  check(r.source_era261_era286_status != "PASS", "era261_era286_source_not_pass");
  check(r.source_sha256sums_status != "PASS", "era261_era286_sha256sums_not_pass");
  check(!src.gateFlagsHeld(), "source_gate_flags_missing");
  // Unlike the hash check two lines up, this looks at what the summary recorded about its own
  // source, so a break earlier in the chain blocks this gate even when the present manifest
  // verifies.
  check(src.source_sha256sums_status != "PASS", "source_prior_sha_not_pass");
  check(src.boundaryCrossed(), "source_boundary_violation");
  // Rendering and writing are left to the caller, so this can be run to judge the source without
  // freezing anything.
  return r;
}

namespace {

// Serves both artifacts of the Closeout form, the Era287 verifier and the Era300 report, which
// differ only in their title.
std::string renderCloseout(std::string_view title, const R& r) {
  // The first list takes live values from the record; the second is fixed text. A changed starting
  // value in fields() therefore does not reach these lines and has to be repeated here.
  return consolegate::closeout(
      title,
      {{"status", r.status},
       {"decision_state", r.decision_state},
       {"era_range", r.era_range},
       {"source_era261_era286_status", r.source_era261_era286_status},
       {"source_sha256sums_status", r.source_sha256sums_status}},
      {"- deployment_blocked: true", "- operator approval required: true",
       "- separate written authorization required: true", "- customer_system_access: false",
       "- bridge_control_mode: false", "- ai_direct_mutation: false", "- automatic_admission: false",
       "- public_exposure_approved: false", "- tavrin_runtime_mutated: false", "- website_deployment_performed: false",
       "- vmid104_mutated: false", "- mutates_runtime: false", "- creates_vms: false",
       "- source_to_runtime_nodes: false", "- ca_private_key_moved: false"});
}

}  // namespace

// Produces all the texts in memory from one record and touches no file, so the same record gives
// the same artifacts.
consolegate::Artifacts renderArtifacts(const R& r) {
  consolegate::Artifacts out;
  for (const Artifact& a : artifacts()) {
    std::string text;
    // Only the forms that need the record or special wording have a case; tables, Markdown lists
    // and the JSON list take the default, which works from the table entry alone. A new form that
    // needs record values must get its own case.
    switch (a.form) {
      case Form::Closeout: text = renderCloseout(a.heading, r); break;
      // The paragraph names the ready decision whatever the record's own.
      case Form::GoNoGo:
        text = consolegate::goNoGoPage(a.heading, "Operator GO/NO-GO Console", std::string("Decision state: ") + kReady,
                                       a.entries, "requires evidence and operator signature");
        break;
      case Form::ConnectionLog:
        // Uses the record's own time and not a fresh clock reading, so the log and the summary
        // carry the same timestamp.
        text = consolegate::connectionLog(r.created_utc, "production-readiness-freeze");
        break;
      default: text = consolegate::renderGeneric(a);
    }
    // Texts are filed under the artifact's file name, so names in the table have to be distinct.
    out.emplace(a.file, std::move(text));
  }
  return out;
}

// Supplies the parts that are particular to this gate and leaves the sequence of building,
// rendering and writing to the shared frame. A blocked record is a result held in out, while the
// returned Error is whatever the frame reports.
Error FreezeProductionReadiness(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                                FreezeResult& out) {
  // An owned copy for the build callback to refer to. Despite the name, the root is not settled
  // yet: settleRoot runs inside BuildProductionReadiness.
  const std::string settled(root);
  // The build callback captures settled and now by reference, so the gate must not be kept beyond
  // this call. The three names are the summary, the report and the bundle, in that order; all are
  // plain strings, so a swap would still compile.
  const consolegate::Gate<R> gate{{kSummaryName, kReportName, kBundleName},
                                  [&] { return BuildProductionReadiness(settled, now); },
                                  [](const R& r) { return r.toJSON(); },
                                  renderArtifacts};
  return consolegate::freeze(gate, outputDir, out);
}

// Combines the frozen record's own JSON with the paths of the written files, so callers see the
// findings and the file locations together.
jsonx::Value resultJSON(const FreezeResult& r) { return consolegate::resultJSON(r.record.toJSON(), r.paths); }

}  // namespace productiongate

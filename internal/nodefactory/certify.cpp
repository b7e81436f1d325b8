// The factory certification plan (era139): the command map of the certification scripts,
// gated on the newest era138 provenance-chain record, and its freeze.
#include "internal/nodefactory/certification.h"
#include "internal/nodefactory/chain.h"
#include "internal/textutil/textutil.h"

namespace nodefactory {

namespace {

using chain::boolText;
using textutil::lineValue;

// Tells chain::readNewest where the era138 record lies, what to report when it is missing,
// unreadable or invalid, and which flags must not be true in it. A flag judged true becomes a
// finding built from the prefix and the key, such as "era138_creates_vms_true". The static is
// built on the first call and lives until the program ends, so the returned reference stays valid.
const chain::Source& era138Source() {
  static const chain::Source source{
      "era138-provenance-chain-*",
      "ERA138_PROVENANCE_CHAIN.json",
      "Era138 provenance chain PASS evidence is required before factory UX can mark ready",
      "Era138 provenance chain evidence is unreadable",
      "Era138 provenance chain JSON is invalid",
      "era138_",
      {"mutates_runtime", "mutates_template", "creates_vms", "uses_ca_private_key", "public_exposure_allowed",
       "bridge_control_mode", "ai_direct_mutation", "automatic_admission", "source_deployment_to_runtime_nodes"}};
  return source;
}

// Filled by position, so the order must stay that of FreezeNames. The first text is the folder
// prefix, used when the operator gives no output; the last is the action written into the
// connection log.
const chain::FreezeNames kNames{"era139-tavrinctl-factory-ux-",
                                "ERA139_TAVRINCTL_FACTORY_UX_REPORT.md",
                                "ERA139_TAVRINCTL_FACTORY_UX.json",
                                "ERA139_FACTORY_COMMANDS.tsv",
                                "connection-log-era139-tavrinctl-factory-ux.tsv",
                                "build_era139_tavrinctl_factory_ux"};

// The approval flag is the third parameter but the last member, so it moves to the end in the
// braces. The script text may carry arguments after the file name, as the bake step does.
FactoryCommandStep script(const char* id, int era, bool approval, const std::string& script) {
  return {id, era, "powershell -ExecutionPolicy Bypass -File workshop/tools/" + script, approval};
}

}  // namespace

EraEvidence readLatestEra138Status(std::string_view root) { return chain::readNewest(root, era138Source()); }

jsonx::Value FactoryCommandStep::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("era", era);
  v.add("command", command);
  v.add("requires_operator_approval", requires_operator_approval);
  for (const char* key : {"requires_network", "mutates_runtime", "mutates_template", "creates_vms",
                          "uses_ca_private_key", "automatic_admission", "public_exposure_allowed",
                          "bridge_control_mode", "ai_direct_mutation", "source_deployment_to_runtime_nodes"})
    v.add(key, false);
  return v;
}

// The list order is the order shown in the plan text, the report and the table, so a new step
// belongs at its place in the sequence. Five steps need the operator's approval: the bake, both
// rebuild drills, the rollback and the node replacement. The era139 step is written out in braces
// because it calls tavrinctl instead of a PowerShell script. The bake text starts as a std::string
// because two character pointers cannot be added.
std::vector<FactoryCommandStep> factoryCertificationCommands() {
  return {
      script("era126_signature_gate", 126, false, "tavrin-era126-artifact-signature-gate.ps1"),
      script("era126_bake_execute", 126, true,
             std::string("tavrin-era126-template-bake.ps1 -Mode Execute -ApprovalToken ") + kBakeApprovalToken),
      script("era127_template_sterility", 127, false, "tavrin-era127-template-sterility-audit.ps1"),
      script("era128_signed_node_plan", 128, false, "tavrin-era128-node-plan-builder.ps1"),
      script("era129_firstboot_identity_network", 129, false, "tavrin-era129-firstboot-network-identity-verifier.ps1"),
      script("era130_firstboot_mtls_runtime", 130, false, "tavrin-era130-firstboot-mtls-runtime-bootstrap-verifier.ps1"),
      script("era131_quarantine_failure_bucket", 131, false, "tavrin-era131-quarantine-failure-bucket-verifier.ps1"),
      script("era132_rebuild_n5", 132, true, "tavrin-era132-rebuild-drill-n5.ps1"),
      script("era133_rebuild_n50", 133, true, "tavrin-era133-rebuild-drill-n50.ps1"),
      script("era134_performance_baseline", 134, false, "tavrin-era134-factory-performance-baseline.ps1"),
      script("era135_security_regression", 135, false, "tavrin-era135-factory-security-regression.ps1"),
      script("era136_template_rollback", 136, true, "tavrin-era136-template-update-rollback-drill.ps1"),
      script("era137_node_replacement", 137, true, "tavrin-era137-node-replacement-drill-v2.ps1"),
      script("era138_provenance_chain", 138, false, "tavrin-era138-provenance-chain.ps1"),
      {"era139_factory_ux_freeze", 139,
       "tavrinctl node-factory certify-freeze --root . --output deploy-logs/era139-tavrinctl-factory-ux-<timestamp> "
       "--json",
       false},
      script("era145_certification_auditor", 145, false, "tavrin-era145-factory-certification-auditor.ps1"),
      script("era146_candidate_bundle", 146, false, "tavrin-era146-production-factory-bundle.ps1"),
      script("era147_go_nogo_closeout", 147, false, "tavrin-era147-factory-go-nogo-closeout.ps1"),
  };
}

jsonx::Value CertificationUXPlan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("created_utc", created_utc);
  v.add("status", status);
  v.add("root", root);
  v.add("era138_status", era138_status);
  // The path is empty when no record was found, and then the key is left out. An unreadable or
  // invalid record still has its path, so the key is present and shows which file to look at.
  if (!era138_evidence.empty()) v.add("era138_evidence", era138_evidence);
  v.add("manual_script_hunting_required", false);
  v.add("can_run_factory_chain", can_run_factory_chain);
  for (const char* key : {"requires_network", "mutates_runtime", "mutates_template", "creates_vms",
                          "uses_ca_private_key", "public_exposure_allowed", "bridge_control_mode",
                          "ai_direct_mutation", "automatic_admission", "source_deployment_to_runtime_nodes"})
    v.add(key, false);
  v.add("write_operations", 0);
  v.add("commands", jsonx::listOf(commands));
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

// Starts from the plan's own object and adds the paths to it, so a reader of the plan's keys can
// read a freeze record as well.
jsonx::Value CertificationUXFreezeResult::toJSON() const {
  jsonx::Value v = plan.toJSON();
  chain::addFreezeKeys(v, paths, "commands_path");
  return v;
}

// Settles the root before reading, so a blank one is searched and recorded as ".". The command
// list is filled whatever the outcome, so a failing plan still shows every step;
// can_run_factory_chain tells whether the gate is open.
CertificationUXPlan BuildCertificationUXPlan(std::string_view rootText, const timeutil::Time& now) {
  CertificationUXPlan p;
  p.schema = "tavrin.era139.tavrinctl_factory_ux.v1";
  p.created_utc = timeutil::formatRFC3339UTC(chain::settleTime(now));
  p.root = chain::settleRoot(rootText);
  EraEvidence era138 = readLatestEra138Status(p.root);
  p.era138_status = era138.status;
  p.era138_evidence = era138.path;
  // The findings are moved out last, after status and path were copied; era138 is not read again
  // below.
  p.findings = std::move(era138.findings);
  p.commands = factoryCertificationCommands();
  // Findings are judged before the status word: a record that says PASS but has creates_vms true
  // ends as FAIL. A missing or unreadable record also brings a finding and so fails. The blocked
  // status is left for a record that was read without findings but says something other than
  // exactly "PASS", for example "pass" or no status at all.
  if (!p.findings.empty()) {
    p.status = "FAIL";
  } else if (p.era138_status == "PASS") {
    p.status = "PASS";
    p.can_run_factory_chain = true;
  } else {
    p.status = "BLOCKED_PENDING_ERA138_PROVENANCE_PASS";
  }
  return p;
}

// Freezes the plan whatever its status, so a FAIL or blocked plan is recorded too, and the caller
// must look at out.plan.status. The result is built in a local and moved to out at the end; after
// any error out stays empty.
Error WriteCertificationUXEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                                   CertificationUXFreezeResult& out) {
  out = CertificationUXFreezeResult{};
  CertificationUXFreezeResult result;
  result.plan = BuildCertificationUXPlan(root, now);
  // When the caller passes a non-zero time, the folder stamp, the log row and created_utc all come
  // from that one moment.
  const timeutil::Time writerTime = chain::settleTime(now);
  result.paths = chain::freezePaths(result.plan.root, output, kNames, writerTime);
  evidencekit::OutputDir dir;
  // Must come before result.toJSON() below: it replaces the joined paths with those of the
  // directory really held, and the JSON record contains them. dir has to stay alive until the
  // record is written into it.
  if (Error e = chain::holdFrozen(result.paths, kNames, dir)) return e;
  if (Error e = chain::writeFrozenRecord(dir, kNames, writerTime, renderCertificationUXReport(result),
                                         renderFactoryCommandsTSV(result.plan.commands), result.toJSON()))
    return e;
  out = std::move(result);
  return {};
}

// The era138 status comes from a file on disk and the findings may be built from one, so they go
// through lineValue; the plan's own status is one of three fixed words and does not. Neither the
// root nor the evidence path is shown here.
std::string certificationPlanText(const CertificationUXPlan& p) {
  std::string s = "Tavrin Node Factory Certification UX Plan\nstatus: " + p.status +
                  "\nera138_status: " + lineValue(p.era138_status) +
                  "\nmanual_script_hunting_required: false\ncan_run_factory_chain: " +
                  boolText(p.can_run_factory_chain) + "\nmutates_runtime: false\nmutates_template: false\n"
                  "creates_vms: false\n";
  // A line reads like "command: era132_rebuild_n5 era=132 requires_operator_approval=true",
  // followed by the command in backquotes.
  for (const auto& c : p.commands)
    s += "command: " + c.id + " era=" + std::to_string(c.era) +
         " requires_operator_approval=" + boolText(c.requires_operator_approval) + " `" + c.command + "`\n";
  for (const auto& f : p.findings) s += "finding: " + lineValue(f) + "\n";
  return s;
}

std::string certificationFreezeText(const CertificationUXFreezeResult& r) {
  return chain::freezeText("Tavrin Node Factory Certification UX Freeze", r.plan.status, r.paths, "commands");
}

// The flags written as false are literals here, in both toJSON methods and in the table, not
// fields of the plan. Changing one means changing it in all those places, or the files of one
// freeze would disagree.
std::string renderCertificationUXReport(const CertificationUXFreezeResult& r) {
  const CertificationUXPlan& p = r.plan;
  std::string s = "# Tavrin Era139 tavrinctl Factory UX\n\nstatus: " + p.status + "\ncreated_utc: " + p.created_utc +
                  "\nera138_status: " + lineValue(p.era138_status) +
                  "\nera138_evidence: " + lineValue(p.era138_evidence) +
                  "\nmanual_script_hunting_required: false\ncan_run_factory_chain: " +
                  boolText(p.can_run_factory_chain) +
                  "\nrequires_network: false\nmutates_runtime: false\nmutates_template: false\ncreates_vms: false\n"
                  "uses_ca_private_key: false\npublic_exposure_allowed: false\nbridge_control_mode: false\n"
                  "ai_direct_mutation: false\nautomatic_admission: false\nsource_deployment_to_runtime_nodes: false\n"
                  "write_operations: 0\n\n## Commands\n";
  for (const auto& c : p.commands)
    s += "- " + c.id + ": era=" + std::to_string(c.era) +
         " requires_operator_approval=" + boolText(c.requires_operator_approval) + " requires_network=false command=`" +
         c.command + "`\n";
  return s + chain::findingsSection(p.findings);
}

// A row must keep the eight columns of the header: three values, four fixed "false" and the
// command last. Nothing is escaped, so an id or command must not contain a tab or a line break.
std::string renderFactoryCommandsTSV(const std::vector<FactoryCommandStep>& commands) {
  std::string s = "id\tera\trequires_operator_approval\trequires_network\tmutates_runtime\tmutates_template\t"
                  "creates_vms\tcommand\n";
  for (const auto& c : commands)
    s += c.id + "\t" + std::to_string(c.era) + "\t" + boolText(c.requires_operator_approval) +
         "\tfalse\tfalse\tfalse\tfalse\t" + c.command + "\n";
  return s;
}

}  // namespace nodefactory

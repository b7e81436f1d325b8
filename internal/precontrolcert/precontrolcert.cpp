/*
 * Turns a folder of earlier reports into a signed-off snapshot on disk. BuildCertification walks a
 * fixed table of checks, collects one evidence row per entry and lowers a shared status through
 * fail(), while hasMarker judges the text of each report. WriteCertificationEvidence makes the
 * output directory first, then builds the certification once and renders that same object to JSON,
 * Markdown and log text, so the files agree on status and time. The manifest is sealed after the
 * last write, and the caller's bundle is filled only once sealing has succeeded. The approval
 * flags and the decision word are constants that no check result changes.
 */
#include "internal/precontrolcert/precontrolcert.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace precontrolcert {

namespace {

// Octal: the owner may read and write, everyone else may only read. It applies to the text files;
// the JSON writes take no mode here.
constexpr std::uint32_t kFileMode = 0644;
constexpr const char* kStatusPass = "status: PASS";
constexpr const char* kBlockedReason =
    "resource_ip_storage_cert_preflight_required_before_50_node_creation_or_24h_soak";

// One earlier report to verify. The name becomes the prefix of its findings, the pattern is
// relative to the evidence root and written with forward slashes, and a report must carry all of
// its markers to pass.
struct Check {
  const char* name;
  const char* pattern;
  std::vector<const char*> markers;
};

// The order of this table is the order of the evidence rows and of the findings in the result, so
// moving an entry changes the output files.
const std::vector<Check>& checks() {
  static const std::vector<Check> table = {
      {"baseline_certification",
       "deploy-logs/era96-baseline-certification-*/ERA96_BASELINE_CERTIFICATION_REPORT.md",
       {kStatusPass}},
      {"admission_closeout",
       "deploy-logs/era104-admission-closeout-*/ERA104_ADMISSION_CLOSEOUT_REPORT.md",
       {kStatusPass, "automatic_admission", "ai_admission"}},
      {"topology_console",
       "deploy-logs/era105-era112-topology-console-*/ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md",
       {kStatusPass, "mutating_controls: false", "requires_network: false"}},
      {"ai_conductor",
       "deploy-logs/era113-era120-ai-conductor-*/ERA113_ERA120_AI_CONDUCTOR_REPORT.md",
       {kStatusPass, "recommendation_only: true", "ai_direct_mutation: false", "automatic_admission: false",
        "mutates_runtime: false"}},
  };
  return table;
}

// Read by both the JSON plan and the Markdown checklist, so an item added here shows up in the two
// of them together.
const std::vector<std::string>& requiredPreflight() {
  static const std::vector<std::string> items = {
      "proxmox_cpu_ram_storage_capacity", "deterministic_ip_allocation_no_collision", "signed_certificate_issue_plan",
      "runtime_package_signed_manifest_verified", "rollback_and_node_removal_plan"};
  return items;
}

const std::vector<std::string>& requiredTests() {
  static const std::vector<std::string> items = {
      "runtime_sha_drift", "service_active_enabled", "mtls_get_matrix",   "no_client_cert_denial",
      "mutation_deny",     "topology_digest",        "memory_rss_available", "tcp_socket_counts",
      "file_descriptor_counts", "firewall_scope",    "systemd_confinement", "security_evidence_integrity"};
  return items;
}

// The only place that lowers a certification. It is one-way: nothing sets the status back to PASS,
// and repeated calls keep adding findings.
void fail(Certification& c, std::string finding) {
  c.status = "FAIL";
  c.findings.push_back(std::move(finding));
}

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// Two stages: the marker must occur somewhere in the text, and for the status marker no line that
// starts with "status:" may say anything else. One disagreeing line is enough to refuse, wherever
// it stands.
bool hasMarker(std::string_view text, std::string_view marker) {
  if (!textutil::contains(text, marker)) return false;
  // This compares characters, not pointers, because marker is a string_view; a caller's own
  // "status: PASS" literal takes the strict path too.
  if (marker != kStatusPass) return true;
  // The report's own status lines decide: a FAIL report that quotes "status: PASS" elsewhere
  // (a finding that names an asset's state, say) does not carry the marker. A report with no
  // status line at all keeps the substring rule.
  std::size_t start = 0;
  // The bound includes text.size(), where substr still yields an empty line; one past it would
  // throw. For "a\n" (size 2) the starts are 0, then 2, then 3, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without this a CRLF report would yield "status: PASS\r", which is not equal to the marker,
    // and a passing report would be refused.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The whole line has to match, so "status: PASS pending" refuses. The prefix is tested at the
    // first column, so an indented status is not looked at.
    if (textutil::hasPrefix(line, "status:") && line != kStatusPass) return false;
    start = end + 1;
  }
  return true;
}

// Built afresh on each call and used twice: nested in the certification and written as a file of
// its own. Both copies match because no input goes in.
jsonx::Value fleetScalePlanJSON() {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era125.fleet_scale_soak_plan.v1");
  v.add("status", kEra125Status);
  v.add("target_node_count", 50);
  v.add("soak_duration_hours", 24);
  v.add("required_preflight", jsonx::Value::strings(requiredPreflight()));
  v.add("required_tests", jsonx::Value::strings(requiredTests()));
  v.add("no_source_on_runtime_nodes", true);
  v.add("requires_signed_certs", true);
  v.add("requires_rollback_plan", true);
  return v;
}

jsonx::Value Certification::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era121_125.precontrol.certification.v1");
  v.add("status", status);
  v.add("created_utc", created_utc);
  // The three gates are not judged separately: each mirrors the overall status, so a single failed
  // check on any report turns all three false.
  v.add("read_only_operations_soak_pass", passed());
  v.add("failure_recovery_drill_pass", passed());
  v.add("security_compliance_audit_pass", passed());
  v.add("decision", kDecision);
  // A literal, not derived from passed(): even a PASS certification leaves both approvals false.
  v.add("real_control_approved", false);
  v.add("fleet_scale_soak_approved", false);
  v.add("era125_status", kEra125Status);
  v.add("era125_blocked_reason", kBlockedReason);
  for (const char* key : {"mutates_runtime", "requires_network", "public_exposure", "bridge_control_mode",
                          "ai_direct_mutation", "automatic_admission"})
    v.add(key, false);
  jsonx::Value list = jsonx::Value::array();
  for (const auto& e : evidence) {
    jsonx::Value item = jsonx::Value::object();
    item.add("name", e.name);
    item.add("path", e.path);
    item.add("sha256", e.sha256);
    item.add("status", e.status);
    list.push(std::move(item));
  }
  v.add("evidence", std::move(list));
  v.add("fleet_scale_plan", fleetScalePlanJSON());
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// The summary handed back to the caller: where each file went and what the outcome was. The
// approvals are fixed here as they are in the certification.
jsonx::Value EvidenceBundle::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era121_125.precontrol.certification.evidence.v1");
  v.add("status", status);
  v.add("output_dir", output_dir);
  v.add("report_path", report_path);
  v.add("certification_path", certification_path);
  v.add("fleet_scale_plan_path", fleet_scale_plan_path);
  v.add("preflight_checklist_path", preflight_checklist_path);
  v.add("sha256sums", sha256sums);
  v.add("real_control_approved", false);
  v.add("fleet_scale_soak_approved", false);
  v.add("era125_status", kEra125Status);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// A bad report never stops the run. Each problem becomes a finding and the loop goes on, so one
// pass shows everything that is wrong with the evidence.
Certification BuildCertification(std::string_view root, const timeutil::Time& now) {
  Certification c;
  c.created_utc = timeutil::formatRFC3339UTC(now.isZero() ? timeutil::now() : now);
  for (const auto& check : checks()) {
    // The row starts as PASS and is only ever lowered below. An empty path means that nothing
    // under root matched the pattern.
    EvidenceCheck e{check.name, evidencekit::lastByNameMatch(root, platform::fromSlash(check.pattern)), "", "PASS"};
    const std::string name = check.name;
    if (e.path.empty()) {
      e.status = "MISSING";
      fail(c, name + "_missing");
      c.evidence.push_back(std::move(e));
      // The remaining steps need a path to hash, to find the manifest and to read, so a missing
      // report gets this single finding and no marker findings.
      continue;
    }
    // No finding is raised here for a file that cannot be hashed; the read further down reports it
    // as unreadable.
    e.sha256 = evidencekit::quietFileHash(e.path);
    std::vector<std::string> problems;
    // The manifest of the report's whole directory is checked, so a damaged neighbour file also
    // fails this entry. The general finding comes first, followed by the detailed ones.
    if (!evidencekit::sumsFindingsCheck(platform::dirName(e.path), problems)) {
      e.status = "FAIL";
      fail(c, name + "_sha256_failed");
      for (auto& p : problems) fail(c, std::move(p));
    }
    std::string text;
    // Regular files only, bounded: a FIFO at the report's name cannot block the run.
    if (evidencekit::readInput(e.path, text)) {
      // A true result from the read means an error. Markers are skipped then, since the empty text
      // would report each of them as missing.
      e.status = "FAIL";
      fail(c, name + "_unreadable");
    } else {
      for (const char* marker : check.markers)
        if (!hasMarker(text, marker)) {
          // There is no break, so each absent marker gets its own finding, such as
          // "ai_conductor_missing_marker:ai_direct_mutation: false".
          e.status = "FAIL";
          fail(c, name + "_missing_marker:" + marker);
        }
    }
    // Failed rows are kept as well, so the evidence list has one row for each table entry.
    c.evidence.push_back(std::move(e));
  }
  return c;
}

std::string findingsMarkdown(const std::vector<std::string>& findings) {
  if (findings.empty()) return "- none";
  std::vector<std::string> lines;
  // The leading "- " also keeps a finding that begins with "status:" from opening a line with it,
  // which hasMarker would take for a status line of the report.
  for (const auto& f : findings) lines.push_back("- " + textutil::lineValue(f));
  return textutil::joinStrings(lines, "\n");
}

// The status line sits at the first column in the exact form hasMarker looks for, so changing its
// wording or indenting it would alter how this report is judged by that rule.
std::string markdown(const Certification& c) {
  const std::vector<std::string> lines = {
      "# Tavrin Era121-Era125 Pre-Control Certification",
      "",
      "status: " + c.status,
      "created_utc: " + c.created_utc,
      "",
      "## Gates",
      "",
      std::string("- read_only_operations_soak_pass: ") + boolText(c.passed()),
      std::string("- failure_recovery_drill_pass: ") + boolText(c.passed()),
      std::string("- security_compliance_audit_pass: ") + boolText(c.passed()),
      "- real_control_approved: false",
      "- fleet_scale_soak_approved: false",
      std::string("- decision: ") + kDecision,
      std::string("- era125_status: ") + kEra125Status,
      std::string("- era125_blocked_reason: ") + kBlockedReason,
      "",
      "## Boundaries",
      "",
      "- mutates_runtime: false",
      "- requires_network: false",
      "- public_exposure: false",
      "- bridge_control_mode: false",
      "- ai_direct_mutation: false",
      "- automatic_admission: false",
      "",
      "## Findings",
      "",
      findingsMarkdown(c.findings),
  };
  return textutil::joinStrings(lines, "\n") + "\n";
}

// The certification is not consulted: the checklist is the same for PASS and FAIL, with every box
// left open.
std::string preflightChecklist(const Certification&) {
  std::vector<std::string> lines = {"# Tavrin Era125 Resource Preflight Checklist", "",
                                    std::string("status: ") + kEra125Status, "",
                                    "Era125 remains blocked until every item below has fresh server-side PASS evidence.",
                                    ""};
  for (const auto& item : requiredPreflight()) lines.push_back("- [ ] " + item);
  lines.insert(lines.end(), {"", "## Required 24h Soak Tests", ""});
  for (const auto& test : requiredTests()) lines.push_back("- [ ] " + test);
  return textutil::joinStrings(lines, "\n") + "\n";
}

// The returned Error covers only the directory, the writes and the seal. A certification that ends
// in FAIL is still written and returns no error, so callers must look at out.status as well.
Error WriteCertificationEvidence(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                                 EvidenceBundle& out) {
  // Reset first, so that after an early return the caller finds empty fields and not paths from a
  // previous run.
  out = EvidenceBundle{};
  if (textutil::trimSpace(outputDir).empty()) return Error::make("output directory is required");
  evidencekit::OutputDir dir;
  if (Error e = dir.make(outputDir, "freeze")) return e;
  const Certification c = BuildCertification(root, now);
  const auto path = [&](std::string_view name) { return platform::join(outputDir, name); };
  const auto text = [&](std::string_view name, std::string_view bytes) { return dir.writeAhead(name, bytes, kFileMode); };
  // Each write returns at once on failure. The bundle is still empty at that point, so no path is
  // reported for an incomplete folder.
  if (Error e = dir.writeAheadJSON("PRECONTROL_CERTIFICATION.json", c.toJSON())) return e;
  if (Error e = dir.writeAheadJSON("ERA125_FLEET_SCALE_SOAK_PLAN.json", fleetScalePlanJSON())) return e;
  if (Error e = text("ERA125_RESOURCE_PREFLIGHT_CHECKLIST.md", preflightChecklist(c))) return e;
  if (Error e = text("ERA121_ERA125_PRECONTROL_CERTIFICATION_RAW.log",
                     "created_utc=" + c.created_utc + "\nstatus=" + c.status + "\ndecision=" + kDecision +
                         "\nera125_status=" + kEra125Status +
                         "\nreal_control_approved=false\nfleet_scale_soak_approved=false\nmutates_runtime=false\n"
                         "requires_network=false\n"))
    return e;
  if (Error e = text("connection-log-era121-era125-precontrol-certification.tsv",
                     evidencekit::connectionLogText("era121-era125-precontrol-certification", c.created_utc)))
    return e;
  // The last file before the seal. A new artifact belongs above the seal, so that the manifest can
  // list it.
  if (Error e = text("ERA121_ERA125_PRECONTROL_CERTIFICATION_REPORT.md", markdown(c))) return e;
  std::string sums;
  // (a file of the folder that cannot be read refuses the seal, named by its read error: a line
  // with no digest would make a manifest no check passes)
  if (Error e = dir.sealAheadAs(evidencekit::topLevelSumsAhead)) return e;
  sums = dir.pathOf(evidencekit::kSumsName);

  // Reached only when all files are written and the manifest is sealed.
  out.status = c.status;
  out.output_dir = std::string(outputDir);
  out.report_path = path("ERA121_ERA125_PRECONTROL_CERTIFICATION_REPORT.md");
  out.certification_path = path("PRECONTROL_CERTIFICATION.json");
  out.fleet_scale_plan_path = path("ERA125_FLEET_SCALE_SOAK_PLAN.json");
  out.preflight_checklist_path = path("ERA125_RESOURCE_PREFLIGHT_CHECKLIST.md");
  out.sha256sums = sums;
  out.findings = c.findings;
  return {};
}

}  // namespace precontrolcert

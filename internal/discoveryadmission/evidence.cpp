// The two evidence directories: the scope freeze of era 97 and the admission simulation of
// era 99, their reports and the freeze result both print.
#include "internal/discoveryadmission/discoveryadmission.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace discoveryadmission {

namespace {

// Octal permission bits: the owner may read and write, others may read. They are passed for the
// text files; the JSON records go through a call that takes no mode.
constexpr std::uint32_t kFileMode = 0644;

const char* boolText(bool b) { return b ? "true" : "false"; }

// The settled time of a freeze as its files show it.
std::string createdUTC(const timeutil::Time& now) {
  // The same rule SimulateAdmission applies to its own time: a zero time means the clock.
  return timeutil::formatRFC3339UTC(now.isZero() ? timeutil::now() : now);
}


// Writes the files of one evidence directory in order, each through the atomic writer, the
// directory held as the run's output folder from open until the writer goes.
class DirWriter {
 public:
  // Only the empty text is no directory: a name of blanks is a name. The directory is made
  // with its parents when missing.
  Error open(std::string_view dir, std::string_view what) {
    // Keeps its own copy, because path() is called long after open and must not depend on the
    // caller's view still being valid.
    dir_ = std::string(dir);
    if (dir.empty()) return Error::make("output directory is required");
    return out_.make(dir, what);
  }
  std::string path(std::string_view name) const { return platform::join(dir_, name); }
  // Each file written ahead: an earlier run's files there stay as they are until the seal.
  Error record(std::string_view name, const jsonx::Value& v) { return out_.writeAheadJSON(name, v); }
  Error text(std::string_view name, std::string_view bytes) { return out_.writeAhead(name, bytes, kFileMode); }
  // SHA256SUMS.txt over every top-level file, after all the others: placed with them as one act.
  Error seal(std::string& sumsPath) {
    // The path is set before the sealing is tried, so it is filled in even when an error comes
    // back. The callers read it after success.
    sumsPath = path(evidencekit::kSumsName);
    return out_.sealAhead();
  }

 private:
  std::string dir_;
  evidencekit::OutputDir out_;
};

}  // namespace

// Returns the list without a final line break; the reports add that when they join their lines.
// The findings "a" and "b" give "- a\n- b".
std::string findingsMarkdown(const std::vector<std::string>& findings) {
  if (findings.empty()) return "- none";
  std::vector<std::string> lines;
  // Each finding is put through lineValue so that a line break inside it cannot start a further
  // list line in the report.
  for (const auto& f : findings) lines.push_back("- " + textutil::lineValue(f));
  return textutil::joinStrings(lines, "\n");
}

// Mixes values of the report with fixed statements such as "- control_performed: false", which do
// not depend on the scope. Where a line joins a literal with boolText, the std::string around the
// literal is needed, as two character pointers cannot be added.
std::string scopeMarkdown(const ScopeReport& r) {
  const std::vector<std::string> lines = {
      "# Tavrin Era97 Authorized Discovery v3",
      "",
      "status: " + r.status,
      "created_utc: " + r.created_utc,
      "",
      "## Result",
      "",
      std::string("- discovery_scope_valid: ") + boolText(r.valid()),
      "- exact_scope_required: true",
      std::string("- wildcard_scope_rejected: ") + boolText(r.wildcard_scope_rejected),
      "- out_of_scope_rejected: true",
      "- admission_performed: false",
      "- control_performed: false",
      "- automatic_admission: false",
      "- ai_direct_mutation: false",
      "- mutates_runtime: false",
      "- requires_network: false",
      "- observed_asset_count: " + std::to_string(r.observed_assets.size()),
      "- topology_digest_sha256: " + r.topology_digest_sha256,
      "",
      "## Findings",
      "",
      findingsMarkdown(r.findings),
  };
  // Joining puts breaks between the lines only, so the last one is added here.
  return textutil::joinStrings(lines, "\n") + "\n";
}

// Serves both freezes. The scope freeze fills in the inventory path, the admission freeze the
// registry and journal paths, and an empty path drops its key.
jsonx::Value EvidenceBundle::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("status", status);
  v.add("output_dir", output_dir);
  v.add("report_path", report_path);
  v.add("json_path", json_path);
  if (!inventory_path.empty()) v.add("inventory_path", inventory_path);
  if (!registry_path.empty()) v.add("registry_path", registry_path);
  if (!journal_path.empty()) v.add("journal_path", journal_path);
  // Holds the path of the sums file, not a digest.
  v.add("sha256sums", sha256sums);
  v.add("mutates_runtime", false);
  v.add("requires_network", false);
  v.add("automatic_admission", automatic_admission);
  v.add("ai_admission", ai_admission);
  if (legacy_state_rejected) v.add("legacy_state_rejected", true);
  // A failed simulation has counts of 0, so its result looks like a scope freeze here: the keys
  // are absent, not zero.
  if (allowed_transition_count != 0) v.add("allowed_transition_count", allowed_transition_count);
  if (denied_transition_count != 0) v.add("denied_transition_count", denied_transition_count);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Opens the directory, validates, writes six files, seals them with the sums and then fills in the
// result. An Error converts to true on failure, so each step returns at the first problem and the
// later ones do not run.
Error WriteScopeEvidence(std::string_view outputDir, const timeutil::Time& now, const ScopePackage& scope,
                         EvidenceBundle& out) {
  // Cleared first, so that after an error the caller finds an empty bundle and not values from an
  // earlier run.
  out = EvidenceBundle{};
  DirWriter w;
  if (Error e = w.open(outputDir, "freeze")) return e;
  ScopeReport report = ValidateScope(scope);
  // The validator uses no clock and leaves the time empty. It must be set before the writes below,
  // as the record, the raw log, the connection log and the Markdown report all print it.
  report.created_utc = createdUTC(now);
  const std::string count = std::to_string(report.observed_assets.size());

  if (Error e = w.record("AUTHORIZED_DISCOVERY_SCOPE_V3.json", scope.toJSON())) return e;
  if (Error e = w.record("ERA97_AUTHORIZED_DISCOVERY_V3.json", report.toJSON())) return e;
  // The same inventory as in the report, kept as a separate file; with no observed assets it holds
  // null.
  if (Error e = w.record("OBSERVED_ASSET_INVENTORY_V3.json", report.inventoryJSON())) return e;
  if (Error e = w.text("ERA97_AUTHORIZED_DISCOVERY_V3_RAW.log",
                       "created_utc=" + report.created_utc + "\nstatus=" + report.status +
                           "\nmutates_runtime=false\nrequires_network=false\nautomatic_admission=false\n"
                           "ai_direct_mutation=false\nobserved_asset_count=" + count + "\n"))
    return e;
  if (Error e = w.text("connection-log-era97-authorized-discovery-v3.tsv",
                       evidencekit::connectionLogText("era97-authorized-discovery-v3", report.created_utc)))
    return e;
  if (Error e = w.text("ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md", scopeMarkdown(report))) return e;
  std::string sums;
  // Has to follow the last write, because the sums cover the files present in the directory.
  if (Error e = w.seal(sums)) return e;

  // Filled in after the seal has succeeded, so a bundle with a status describes a finished
  // directory.
  out.schema = "tavrin.era97.discovery.evidence.v1";
  out.status = report.status;
  out.output_dir = std::string(outputDir);
  out.report_path = w.path("ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md");
  out.json_path = w.path("ERA97_AUTHORIZED_DISCOVERY_V3.json");
  out.inventory_path = w.path("OBSERVED_ASSET_INVENTORY_V3.json");
  out.sha256sums = sums;
  out.findings = report.findings;
  // An empty Error means the evidence was written, not that the scope passed: a rejected scope
  // also ends here, with FAIL in out.status and its reasons in out.findings.
  return {};
}

// The counts and the legacy flag come from the report; the lines from "- automatic_admission:
// false" to "- bridge_control_mode: false" are fixed text.
std::string admissionMarkdown(const AdmissionReport& r) {
  const std::vector<std::string> lines = {
      "# Tavrin Era99 Admission Registry v2",
      "",
      "status: " + r.status,
      "created_utc: " + r.created_utc,
      "",
      "## Result",
      "",
      "- allowed_transition_count: " + std::to_string(r.allowed_transition_count),
      "- denied_transition_count: " + std::to_string(r.denied_transition_count),
      std::string("- legacy_state_rejected: ") + boolText(r.legacy_state_rejected),
      "- automatic_admission: false",
      "- ai_admission: false",
      "- mutates_runtime: false",
      "- requires_network: false",
      "- public_exposure: false",
      "- bridge_control_mode: false",
      "",
      "## Findings",
      "",
      findingsMarkdown(r.findings),
  };
  return textutil::joinStrings(lines, "\n") + "\n";
}

// Follows the same steps as WriteScopeEvidence, with the simulation in place of the plain
// validation. The raw time is handed on, since SimulateAdmission settles it, and the files below
// take the settled text from the report.
Error WriteAdmissionEvidence(std::string_view outputDir, const timeutil::Time& now, const ScopePackage& scope,
                             EvidenceBundle& out) {
  out = EvidenceBundle{};
  DirWriter w;
  if (Error e = w.open(outputDir, "simulation")) return e;
  const AdmissionReport report = SimulateAdmission(now, scope);

  if (Error e = w.record("ADMISSION_SIMULATION_SOAK_V2.json", report.toJSON())) return e;
  // The registry and the journal are already inside the simulation record; they are written again
  // as files of their own from the same report, so the copies agree.
  if (Error e = w.record("ADMISSION_REGISTRY_V2.json", report.registry.toJSON())) return e;
  // For a scope that failed validation this file is still written and holds null.
  if (Error e = w.record("OPERATOR_ADMISSION_JOURNAL_V2.json", report.journalJSON())) return e;
  if (Error e = w.text("ERA99_ADMISSION_REGISTRY_V2_RAW.log",
                       "created_utc=" + report.created_utc + "\nstatus=" + report.status +
                           "\nallowed_transition_count=" + std::to_string(report.allowed_transition_count) +
                           "\ndenied_transition_count=" + std::to_string(report.denied_transition_count) +
                           "\nlegacy_state_rejected=" + boolText(report.legacy_state_rejected) +
                           "\nmutates_runtime=false\nrequires_network=false\nautomatic_admission=false\n"
                           "ai_admission=false\n"))
    return e;
  if (Error e = w.text("connection-log-era99-admission-registry-v2.tsv",
                       evidencekit::connectionLogText("era99-admission-registry-v2", report.created_utc)))
    return e;
  if (Error e = w.text("ERA99_ADMISSION_REGISTRY_V2_REPORT.md", admissionMarkdown(report))) return e;
  std::string sums;
  // As in the scope freeze, nothing may be written after this point, or the sums would not cover
  // it.
  if (Error e = w.seal(sums)) return e;

  out.schema = "tavrin.era99.admission.evidence.v1";
  out.status = report.status;
  out.output_dir = std::string(outputDir);
  out.report_path = w.path("ERA99_ADMISSION_REGISTRY_V2_REPORT.md");
  out.json_path = w.path("ADMISSION_SIMULATION_SOAK_V2.json");
  out.registry_path = w.path("ADMISSION_REGISTRY_V2.json");
  out.journal_path = w.path("OPERATOR_ADMISSION_JOURNAL_V2.json");
  out.sha256sums = sums;
  // On a FAIL report this is false and the two counts are 0, and the printed result then leaves
  // the three keys out.
  out.legacy_state_rejected = report.legacy_state_rejected;
  out.allowed_transition_count = report.allowed_transition_count;
  out.denied_transition_count = report.denied_transition_count;
  out.findings = report.findings;
  // Success covers a FAIL simulation as well; callers have to look at out.status for the verdict.
  return {};
}

}  // namespace discoveryadmission

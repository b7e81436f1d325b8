// The conductor's evidence directory: four JSON files, the raw log, the connection log, the
// report and, last, the top-level manifest.
#include "internal/aiconductor/aiconductor.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace aiconductor {

namespace {

// Used for the text files alone, through the text helper in WriteConductorEvidence; the JSON
// writes pass no mode.
constexpr std::uint32_t kFileMode = 0644;
const char* const kConductorFile = "AI_CONDUCTOR_V2.json";
const char* const kQueueFile = "AI_RECOMMENDATION_QUEUE_V2.json";
const char* const kSimulationFile = "AI_POLICY_COMPILER_SIMULATION_V2.json";
const char* const kNonMutationFile = "AI_NON_MUTATION_PROOF_V2.json";
const char* const kRawLog = "ERA113_ERA120_AI_CONDUCTOR_RAW.log";
const char* const kConnectionLog = "connection-log-era113-era120-ai-conductor.tsv";
const char* const kReport = "ERA113_ERA120_AI_CONDUCTOR_REPORT.md";

std::string boolWord(bool b) { return b ? "true" : "false"; }

// Status, time and the two counts come from the plan. The flag lines are fixed text, so a changed
// plan field does not alter them, whereas markdown prints the plan's own values for the same
// names.
std::string rawLog(const Plan& p) {
  return "created_utc=" + p.createdUTC + "\nstatus=" + p.status +
         "\nrecommendation_count=" + std::to_string(p.recommendations.size()) +
         "\napproval_queue_count=" + std::to_string(p.approvalQueue.size()) +
         "\nrecommendation_only=true\nai_direct_mutation=false\nautomatic_admission=false\nmutates_runtime=false\n"
         "requires_network=false\n";
}

// Joins two parts of the plan under one root object, because the compiled policy and its
// simulation share a single evidence file.
jsonx::Value simulationJSON(const Plan& p) {
  jsonx::Value v = jsonx::Value::object();
  v.add("policy_compiler", p.policyCompiler.toJSON());
  v.add("simulation", p.simulation.toJSON());
  return v;
}

}  // namespace

// Puts the line break before each entry but the first, so two findings "a" and "b" give "- a\n- b"
// with no break at the end; markdown adds that one. The inner parentheses matter: they build a
// std::string first, since two plain C strings cannot be added.
std::string findingsMarkdown(const std::vector<std::string>& findings) {
  if (findings.empty()) return "- none";
  std::string s;
  for (const std::string& f : findings) s += (s.empty() ? "" : "\n") + ("- " + textutil::lineValue(f));
  return s;
}

// The result lines state what the plan holds, so a plan whose simulation did not pass never
// reads as one that did.
std::string markdown(const Plan& p) {
  // One element is one output line and an empty string is a blank line. The last element may hold
  // several lines when there is more than one finding.
  const std::vector<std::string> lines = {
      "# Tavrin Era113-Era120 AI Conductor",
      "",
      "status: " + p.status,
      "created_utc: " + p.createdUTC,
      "",
      "## Result",
      "",
      "- recommendation_count: " + std::to_string(p.recommendations.size()),
      "- approval_queue_count: " + std::to_string(p.approvalQueue.size()),
      "- evidence_sha_verified: " + boolWord(p.evidenceSHAVerified),
      "- recommendation_only: " + boolWord(p.recommendationOnly),
      "- ai_direct_mutation: " + boolWord(p.aiDirectMutation),
      "- automatic_admission: " + boolWord(p.automaticAdmission),
      "- mutates_runtime: " + boolWord(p.mutatesRuntime),
      "- requires_network: " + boolWord(p.requiresNetwork),
      "- policy_deny_by_default: " + boolWord(p.policyCompiler.denyByDefault),
      "- simulation_pass: " + boolWord(p.simulation.pass),
      "- non_mutation_proof_pass: " + boolWord(p.nonMutationProof.pass),
      "",
      "## Findings",
      "",
      findingsMarkdown(p.findings),
  };
  std::string s;
  // The break follows each element, the last included, so the report ends with a newline.
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

jsonx::Value EvidenceBundle::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("conductor_path", conductorPath);
  v.add("queue_path", queuePath);
  v.add("simulation_path", simulationPath);
  v.add("non_mutation_proof_path", nonMutationProofPath);
  v.add("sha256sums", sha256sums);
  v.add("recommendation_only", recommendationOnly);
  v.add("ai_direct_mutation", aiDirectMutation);
  v.add("automatic_admission", automaticAdmission);
  v.add("mutates_runtime", mutatesRuntime);
  v.add("requires_network", requiresNetwork);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Makes the directory, builds the plan, writes the files, seals them and only then fills out. The
// first failing step returns its error at once, which leaves out in its default state; a caller
// can rely on the paths in it only after an empty Error.
Error WriteConductorEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                             EvidenceBundle& out) {
  // Clears what an earlier call may have left, so that an early return cannot show old paths
  // beside a new error.
  out = EvidenceBundle{};
  // An output of blanks alone is refused before anything is created. The trimmed text serves this
  // test only; the directory and the result paths use output as given.
  if (textutil::trimSpace(output).empty()) return Error::make("output directory is required");
  evidencekit::OutputDir dir;
  // Comes before the plan is built, so an unusable directory ends the call without that work.
  if (Error e = dir.make(output, "freeze")) return e;
  // Built once and shared by all the writes below, which keeps status, time and counts the same
  // across the files. Building it again for one file could make them disagree.
  const Plan p = BuildConductor(root, now);
  // Serves the result's path fields only; the writes themselves pass bare names to dir.
  const auto path = [&](std::string_view name) { return platform::join(output, name); };
  const auto text = [&](std::string_view name, std::string_view bytes) { return dir.writeAhead(name, bytes, kFileMode); };
  // A new evidence file belongs among these writes, ahead of the seal, so that the manifest is
  // made after it.
  if (Error e = dir.writeAheadJSON(kConductorFile, p.toJSON())) return e;
  if (Error e = dir.writeAheadJSON(kQueueFile, p.queueJSON())) return e;
  if (Error e = dir.writeAheadJSON(kSimulationFile, simulationJSON(p))) return e;
  if (Error e = dir.writeAheadJSON(kNonMutationFile, p.nonMutationProof.toJSON())) return e;
  if (Error e = text(kRawLog, rawLog(p))) return e;
  if (Error e = text(kConnectionLog, evidencekit::connectionLogText("era113-era120-ai-conductor", p.createdUTC)))
    return e;
  if (Error e = text(kReport, markdown(p))) return e;
  std::string sums;
  // (a file of the folder that cannot be read refuses the seal, named by its read error: a line
  // with no digest would make a manifest no check passes)
  if (Error e = dir.sealAheadAs(evidencekit::topLevelSumsAhead)) return e;
  // Taken from dir and not from the path helper, and only once the seal has succeeded.
  sums = dir.pathOf(evidencekit::kSumsName);

  // No step from here on can return an error, so the result is filled as a whole. Status, flags
  // and findings are copied from the plan that was written, not worked out again.
  out.schema = "tavrin.era113_120.ai_conductor.evidence.v1";
  out.status = p.status;
  out.outputDir = std::string(output);
  out.reportPath = path(kReport);
  out.conductorPath = path(kConductorFile);
  out.queuePath = path(kQueueFile);
  out.simulationPath = path(kSimulationFile);
  out.nonMutationProofPath = path(kNonMutationFile);
  out.sha256sums = sums;
  out.recommendationOnly = p.recommendationOnly;
  out.aiDirectMutation = p.aiDirectMutation;
  out.automaticAdmission = p.automaticAdmission;
  out.mutatesRuntime = p.mutatesRuntime;
  out.requiresNetwork = p.requiresNetwork;
  out.findings = p.findings;
  return {};
}

}  // namespace aiconductor

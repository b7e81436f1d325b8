// The fleet and verify commands: `fleet verify` judges a fleet state snapshot for drift,
// `verify fleet` the evidence of the A-J fleet. Both only read, and exit 0 only on PASS.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/fleetverifier/fleetverifier.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace fv = fleetverifier;

namespace {

// The code tells the two kinds of refusal apart: callers pass 2 when an argument is missing or
// unsupported, and 1 when the input cannot be read or parsed.
Outcome failure(std::string line, int code) {
  Outcome o;
  o.failure = std::move(line);
  o.failureCode = code;
  return o;
}

// Each finding becomes one line ending in a newline. No findings gives an empty string, so a
// report then simply ends after its counts.
std::string findingLines(const std::vector<std::string>& findings) {
  std::string text;
  for (const auto& f : findings) text += "finding: " + textutil::lineValue(f) + "\n";
  return text;
}

// Reads the file, parses it and compares its nodes with the runtime SHA the same file names as
// expected. Each step returns early, so VerifyFleet sees only input that parsed.
Outcome fleetVerify(const Values& v) {
  const std::string input = v.text("input");
  // A path of blanks alone counts as missing. The trimmed form serves only this test; the path is
  // opened as it was given.
  if (textutil::trimSpace(input).empty()) return failure("fleet input JSON is required", 2);
  std::string bytes;
  if (platform::Error e = platform::readRegularFile(input, bytes, jsonx::kMaxDocumentBytes))
    return failure("read fleet input: " + e.text(), 1);
  fv::FleetInput in;
  if (platform::Error e = fv::parseFleetInput(bytes, in)) return failure("parse fleet input: " + e.text(), 1);
  const fv::FleetReport r = fv::VerifyFleet(in.expected_runtime_sha, in.nodes);
  // A drifted fleet is still an ordinary answer here, with no failure set. The exit code follows
  // from the status and the row's ready word.
  Outcome o{r.toJSON()};
  o.text = "Tavrin Fleet Verifier\nstatus: " + r.status + "\nnodes_checked: " + std::to_string(r.nodes_checked) +
           "\nruntime_sha_drift: " + std::to_string(r.runtime_sha_drift) +
           "\nrepo_boundary_drift: " + std::to_string(r.repo_boundary_drift) +
           "\nservice_drift: " + std::to_string(r.service_drift) + "\n" + findingLines(r.findings);
  return o;
}

// Any error from the evidence check is reported as an unsupported scope with code 2. Missing
// evidence and bad hashes are not errors of that kind: they arrive as counts in the report.
Outcome verifyFleet(const Values& v) {
  const std::string scope = v.text("scope");
  if (textutil::trimSpace(scope).empty()) return failure("fleet verify scope is required", 2);
  fv::EvidenceFleetReport r;
  if (platform::Error e = fv::VerifyFleetEvidence(v.text("root"), scope, r))
    return failure("unsupported fleet verify scope: " + e.text(), 2);
  Outcome o{r.toJSON()};
  // The rows' paths and findings show only in the JSON form.
  o.text = "Tavrin Fleet Evidence Verifier\nstatus: " + r.status + "\nscope: " + textutil::lineValue(r.scope) +
           "\nnodes_expected: 10\nmutates_runtime: false\nrequires_network: false\nmissing_evidence_count: " +
           std::to_string(r.missing_evidence_count) + "\nsha_failure_count: " + std::to_string(r.sha_failure_count) +
           "\nreport_failure_count: " + std::to_string(r.report_failure_count) + "\n" + findingLines(r.findings);
  return o;
}

// The row has no title or line templates because fleetVerify writes the text form itself.
const VerbTable& fleetTable() {
  static const VerbTable table{
      "fleet",
      {},
      {
          {.name = "verify",
           .options = {textOption("input", "", "fleet input JSON"), switchOption("json", "emit JSON")},
           .readyWord = "PASS",
           .call = fleetVerify},
      }};
  return table;
}

// The root defaults to the current directory, but the scope defaults to empty, which verifyFleet
// refuses, so the user has to name one.
const VerbTable& verifyTable() {
  static const VerbTable table{
      "verify",
      {},
      {
          {.name = "fleet",
           .options = {rootOption(".", "evidence root"), textOption("scope", "", "fleet scope"),
                       switchOption("json", "emit JSON")},
           .readyWord = "PASS",
           .call = verifyFleet},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> fleetFront() {
  static const std::shared_ptr<const Front> front = frontOf(fleetTable());
  return front;
}

std::shared_ptr<const Front> verifyFront() {
  static const std::shared_ptr<const Front> front = frontOf(verifyTable());
  return front;
}

}  // namespace tavrinctl

// The recovery family: the rollback and replacement plans, the partial-failure preflight and
// its freeze, the partial-failure recovery freeze and the evidence audit with its freeze, as
// rows with their option sets ("recovery <verb>"), failure lines and printed lines.
#include <string>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/recoveryproof/recoveryproof.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

// The family's shorthands build a new OptionSpec per call. Verbs that share an option thus share
// its name and help, while each row holds its own copy.
OptionSpec text(const char* name, const char* help) { return textOption(name, "", help); }
OptionSpec root() { return rootOption(".", "evidence root"); }
OptionSpec json() { return switchOption("json", "emit JSON"); }
OptionSpec output() { return text("output", "output directory"); }
OptionSpec now() { return text("now", "override current time as RFC3339"); }
OptionSpec nodes() { return text("nodes", "comma-separated node IDs"); }

// Used as it stands by the preflight verb and, through preflightFreezeOptions(), by its freeze.
// The names are plain strings that preflightInput() looks up again, so a new or renamed option has
// to change in both places; the compiler cannot tell when they differ.
std::vector<OptionSpec> preflightOptions() {
  return {nodes(),
          json(),
          text("run-id", "soak run ID"),
          text("soak-start-utc", "soak start time in UTC"),
          text("earliest-completion-utc", "earliest completion time in UTC"),
          text("gate10-closeout", "Gate 10 real closeout evidence path"),
          text("fleet-evidence", "Fleet verifier evidence path"),
          text("mtls-evidence", "mTLS matrix evidence path"),
          text("target-node-id", "runtime-only node to fail in the later approved drill"),
          text("spare-node-id", "spare/replacement runtime-only node"),
          text("expected-runtime-sha", "expected runtime SHA"),
          switchOption("soak-running", "soak is currently running"),
          switchOption("mutate-runtime", "request runtime mutation")};
}

// Starts from a fresh copy of the preflight list, so the freeze accepts whatever the preflight
// does: the 13 options there plus --now and --output make 15. An option added to the preflight
// reaches the freeze without a change here.
std::vector<OptionSpec> preflightFreezeOptions() {
  std::vector<OptionSpec> o = preflightOptions();
  o.push_back(now());
  o.push_back(output());
  return o;
}

// Gathers the option values for both preflight verbs, so the plain run and the freeze judge the
// same input. Text values, the two UTC times included, are handed on as typed; nothing is checked
// here, and a bad value is for the builder to judge.
recoveryproof::PartialFailurePreflightInput preflightInput(const Values& v) {
  recoveryproof::PartialFailurePreflightInput in;
  in.runID = v.text("run-id");
  in.soakStartUTC = v.text("soak-start-utc");
  in.earliestCompletionUTC = v.text("earliest-completion-utc");
  in.gate10Closeout = v.text("gate10-closeout");
  in.fleetVerifierEvidence = v.text("fleet-evidence");
  in.mtlsMatrixEvidence = v.text("mtls-evidence");
  in.targetNodeID = v.text("target-node-id");
  in.spareNodeID = v.text("spare-node-id");
  in.expectedRuntimeSHA = v.text("expected-runtime-sha");
  // The one value that changes shape on the way: a single comma-separated text such as n1,n2
  // becomes a list of two node IDs.
  in.nodes = splitCSV(v.text("nodes"));
  in.soakRunning = v.on("soak-running");
  // Only records that a mutation was requested; this front end passes the wish on and acts on
  // nothing itself.
  in.mutateRuntime = v.on("mutate-runtime");
  return in;
}

// The builder's input is filled by position: current manifest, previous manifest, current SHA,
// rollback SHA, then the node list. The first four are all text, so swapping two of them would
// still compile and would silently turn the rollback around.
Outcome rollbackPlan(const Values& v) {
  recoveryproof::RollbackProof p;
  // The error lives only inside the if, and a true value means the build failed; the proof is
  // turned into JSON only when that branch is not taken.
  if (platform::Error e = recoveryproof::BuildRollbackProof(
          {v.text("current-manifest"), v.text("previous-manifest"), v.text("current-sha"), v.text("rollback-sha"),
           splitCSV(v.text("nodes"))},
          p))
    return failed("rollback plan", e);
  return {p.toJSON()};
}

// Filled by position as well: old node before new node, old SHA before new SHA, then the two
// switches, --binary-only first. Neighbours have the same type, so their order is the only thing
// that tells them apart.
Outcome replacementPlan(const Values& v) {
  recoveryproof::ReplacementProof p;
  if (platform::Error e = recoveryproof::BuildReplacementProof(
          {v.text("old-node-id"), v.text("new-node-id"), v.text("old-runtime-sha"), v.text("new-runtime-sha"),
           v.on("binary-only"), v.on("unknown-peer-avoided")},
          p))
    return failed("replacement plan", e);
  return {p.toJSON()};
}

// Judges and prints without an output directory; the freeze below feeds the same preflightInput()
// to a function that also takes one.
Outcome partialFailurePreflight(const Values& v) {
  recoveryproof::PartialFailurePreflightProof p;
  if (platform::Error e = recoveryproof::BuildPartialFailurePreflightProof(preflightInput(v), p))
    return failed("partial failure preflight", e);
  return {p.toJSON()};
}

// The time is settled before the rest of the input is gathered, so a --now that is turned down
// ends the verb before the freeze is called and before it could write anything.
Outcome partialFailurePreflightFreeze(const Values& v) {
  Outcome o;
  recoveryproof::PartialFailurePreflightFreezeInput in;
  // checkNow() stores the time in the input itself. When it returns false, the Outcome it was
  // given is already the answer and is returned untouched.
  if (!checkNow(v, o, in.now)) return o;
  in.outputDir = v.text("output");
  in.proof = preflightInput(v);
  recoveryproof::PartialFailurePreflightFreezeResult f;
  if (platform::Error e = recoveryproof::FreezePartialFailurePreflight(in, f))
    return failed("partial failure preflight freeze", e);
  return {f.toJSON()};
}

// Same order of steps as the preflight freeze: time first, then the freeze. The input is
// positional, with root, output, target node, spare node, expected SHA and time in that order; the
// target is the node that failed in the drill and the spare its replacement, so the two must not
// change places.
Outcome partialFailureFreeze(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  recoveryproof::PartialFailureFreezeResult f;
  if (platform::Error e = recoveryproof::FreezePartialFailureRecovery(
          {v.text("root"), v.text("output"), v.text("target-node-id"), v.text("spare-node-id"),
           v.text("expected-runtime-sha"), now},
          f))
    return failed("partial failure freeze", e);
  return {f.toJSON()};
}

// Builds its printed text by hand because the lines vary per requirement, which is why its row has
// neither title nor lines. The audit returns its report directly and has no error to pass on; a
// rejected --now is the one early return. The JSON and the text come from the same report, so they
// describe one and the same audit.
Outcome partialFailureEvidence(const Values& v) {
  Outcome o;
  timeutil::Time now;
  if (!checkNow(v, o, now)) return o;
  const recoveryproof::PartialFailureEvidenceReport r = recoveryproof::AuditPartialFailureEvidence(v.text("root"), now);
  o.result = r.toJSON();
  // Status and open count are read from the audit, whereas the mutation scope and the
  // source_copied line are fixed text that does not depend on the report.
  o.text = "Tavrin Recovery Partial Failure Evidence\nstatus: " + r.audit.status +
           "\nopen_requirements: " + std::to_string(r.audit.openRequirements) +
           "\nruntime_mutation_scope: single_runtime_only_service_stop\nsource_copied_to_runtime_nodes: false\n";
  // One line per requirement, in the audit's order. Evidence and checksum status are added only
  // when they are not empty: a requirement x with status PASS and neither of them prints as
  // "requirement: x status=PASS", without dangling labels.
  for (const auto& q : r.audit.requirements) {
    o.text += "requirement: " + q.name + " status=" + q.status;
    if (!q.evidence.empty()) o.text += " evidence=" + textutil::lineValue(q.evidence);
    if (!q.sha256Status.empty()) o.text += " sha256=" + q.sha256Status;
    o.text += "\n";
  }
  // What the word alone does not say (a final soak report that does not count for the soak).
  for (const auto& q : r.audit.requirements)
    if (!q.note.empty()) o.text += "finding: " + textutil::lineValue(q.name + ": " + q.status + ": " + q.note) + "\n";
  return o;
}

// Takes the same root and time as the audit verb plus an output directory, and answers with the
// freeze's own JSON, so its row can print from keys and needs no hand-made text.
Outcome partialFailureEvidenceFreeze(const Values& v) {
  Outcome o;
  timeutil::Time t;
  if (!checkNow(v, o, t)) return o;
  recoveryproof::PartialFailureEvidenceFreezeResult f;
  if (platform::Error e = recoveryproof::FreezePartialFailureEvidence(v.text("root"), v.text("output"), t, f))
    return failed("partial failure evidence freeze", e);
  return {f.toJSON()};
}

// The four verbs that take --now are wrapped in judgedAtGivenNow(), and of these the three that
// also take --output are wrapped in warnOutsideDeployLogs() inside it. Their lines go through
// withGivenNow(), with the warnings line as a separate last group. A new verb with either option
// should follow the same pairing, so that its lines and its call agree.
const VerbTable& recoveryTable() {
  static const VerbTable table{
      "recovery",
      {},
      {
          {.name = "rollback-plan",
           .options = {nodes(), json(), text("current-manifest", "current signed manifest"),
                       text("previous-manifest", "previous signed manifest"), text("current-sha", "current runtime SHA"),
                       text("rollback-sha", "rollback runtime SHA")},
           .title = "Tavrin Recovery Rollback Plan",
           .lines = {{"status"}, {"source_copied_to_runtime_nodes"}, {"requires_operator_approval"}},
           .call = rollbackPlan},
          {.name = "replacement-plan",
           .options = {json(), text("old-node-id", "old node ID"), text("new-node-id", "new node ID"),
                       text("old-runtime-sha", "old runtime SHA"), text("new-runtime-sha", "new runtime SHA"),
                       switchOption("binary-only", "replacement remains binary-only"),
                       switchOption("unknown-peer-avoided", "unknown peer condition avoided")},
           .title = "Tavrin Recovery Replacement Plan",
           .lines = {{"status"}, {"binary_only"}, {"source_copied"}, {"unknown_peer_avoided"}},
           .call = replacementPlan},
          {.name = "partial-failure-preflight",
           .options = preflightOptions(),
           .title = "Tavrin Recovery Partial Failure Preflight",
           .lines = {{"status"}, {"execution_gate"}, {"runtime_mutation_performed"}, {"source_copied_to_runtime_nodes"}},
           .call = partialFailurePreflight},
          {.name = "partial-failure-preflight-freeze",
           .options = preflightFreezeOptions(),
           .title = "Tavrin Recovery Partial Failure Preflight Freeze",
           .lines = withGivenNow({{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"},
                                  {"sha256sums"}},
                                 {{"warning: {}", "warnings"}}),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(partialFailurePreflightFreeze))},
          {.name = "partial-failure-freeze",
           .options = {json(), root(), output(), now(),
                       text("target-node-id", "runtime-only node failed during the approved drill"),
                       text("spare-node-id", "spare/replacement runtime-only node"),
                       text("expected-runtime-sha", "expected runtime SHA")},
           .title = "Tavrin Recovery Partial Failure Freeze",
           .lines = withGivenNow({{"status"}, {"output_dir"}, {"report: {report_path}"}, {"sha256sums"}},
                                 {{"warning: {}", "warnings"}}),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(partialFailureFreeze)),
           .failsAs = "partial failure freeze"},
          {.name = "partial-failure-evidence",
           .options = {root(), now(), json()},
           .readyWord = "PASS",
           .call = judgedAtGivenNow(partialFailureEvidence)},
          {.name = "partial-failure-evidence-freeze",
           .options = {root(), output(), now(), json()},
           .title = "Tavrin Recovery Partial Failure Evidence Freeze",
           .lines = withGivenNow({{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"},
                                  {"raw_log"}, {"sha256sums"}},
                                 {{"warning: {}", "warnings"}}),
           .call = judgedAtGivenNow(warnOutsideDeployLogs(partialFailureEvidenceFreeze)),
           .failsAs = "partial failure evidence freeze"},
      }};
  // The table is a function-local static, built once, so the reference stays good for as long as
  // the program runs.
  return table;
}

}  // namespace

std::shared_ptr<const Front> recoveryFront() {
  // The first call builds the Front and later calls return the same shared object.
  static const std::shared_ptr<const Front> front = frontOf(recoveryTable());
  return front;
}

}  // namespace tavrinctl

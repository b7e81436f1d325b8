// The recovery family as a black box: its front, the three proof builders driven by their
// options, the preflight freeze, and the partial-failure chain from the preflight through the
// final soak and the drill to the evidence audit, on small trees built in a temp dir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::EraEvidence;
using testsupport::expectVerifies;
using testsupport::parsed;
namespace era22 = testsupport::era22;

// Puts "recovery" ahead of the given words, so a case lists only what follows it and an empty list
// runs the bare front. The vector is taken by value, so the caller's case table keeps its own
// words.
testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "recovery");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// Appends b to a copy of a and leaves both sources alone. The verb must come first in a, because
// run() puts nothing but "recovery" ahead of the result.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Options without a verb, so the preflight and its freeze can share them through with(). The
// values are awkward on purpose of the checks below: the run ID has blanks around it that must be
// trimmed, the two times are plain words that are accepted as given, and the node list holds an
// empty part and a repeated name.
const std::vector<std::string> kPreflight = {
    "--run-id",          " soak-aj-7 ", "--soak-start-utc", "yesterday", "--earliest-completion-utc", "tomorrow",
    "--gate10-closeout", "no/such.md",  "--fleet-evidence", "fleet.md",  "--mtls-evidence",           "mtls.md",
    "--target-node-id",  "node-e",      "--spare-node-id",  "node-f",    "--expected-runtime-sha",    "abc123",
    "--nodes",           "node-a, node-b,,node-a"};

// Faults in the command words themselves exit 2 with nothing on stdout, unlike a builder's
// refusal, which exits 1. Asking for help takes the same path: usage goes to stderr, with code 2.
TEST(Recovery, FrontWords) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // prefix
  };
  // "Rollback-Plan" shows that verbs match by exact letter case. The first --now row gives no
  // --output and still gets the --now message, so the time is parsed before required options are
  // checked. A date without a time of day is refused just like "noon".
  const std::vector<Case> cases = {
      {{}, "missing recovery command\n"},
      {{"Rollback-Plan"}, "unknown recovery command: Rollback-Plan\n"},
      {{"rollback-plan", "-h"}, "Usage of recovery rollback-plan:\n  -current-manifest string\n"},
      {{"partial-failure-freeze", "--help"}, "Usage of recovery partial-failure-freeze:\n"},
      {{"partial-failure-preflight-freeze", "--now", "2026-06-01"}, "invalid --now value: "},
      {{"partial-failure-evidence-freeze", "--output", "x", "--now", "noon"}, "invalid --now value: "},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    // Compares only as much of stderr as the case spells out, so option lists and parse details
    // may follow. An stderr shorter than the prefix still fails, since substr then returns all of
    // it.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  // Exactly the front's words: no usage after them.
  EXPECT_EQ(run({}).err, "missing recovery command\n");
  EXPECT_EQ(run({"Rollback-Plan"}).err, "unknown recovery command: Rollback-Plan\n");
}

// Each refusal must exit 1, leave stdout empty and write exactly one line to stderr, compared in
// full here rather than by prefix.
TEST(Recovery, BuildersByTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // "" for a built proof
  };
  // Complete except for --nodes, so each use supplies its own list and nothing else can cause the
  // refusal.
  const std::vector<std::string> rollback = {"rollback-plan", "--current-manifest", "cur", "--previous-manifest",
                                             "prev", "--current-sha", "c1", "--rollback-sha", "c0"};
  // Each refused row leaves one thing wrong. " , ," splits into blank parts that are all dropped,
  // which leaves no nodes, and a manifest of one blank counts as missing. The two replacement rows
  // with SHAs each give one of the two required flags and are refused for the other.
  // --mutate-runtime is refused in the same words with and without --soak-running.
  const std::vector<Case> cases = {
      {with(rollback, {"--nodes", " , ,"}), "rollback plan failed: nodes are required\n"},
      {{"rollback-plan", "--current-manifest", " ", "--nodes", "a"}, "rollback plan failed: current manifest is required\n"},
      {{"replacement-plan", "--old-node-id", "a", "--new-node-id", "b"},
       "replacement plan failed: old and new runtime SHAs are required\n"},
      {{"replacement-plan", "--old-node-id", "a", "--new-node-id", "b", "--old-runtime-sha", "1", "--new-runtime-sha",
        "2", "--binary-only"},
       "replacement plan failed: unknown peer condition must be avoided or explicitly approved\n"},
      {{"replacement-plan", "--old-node-id", "a", "--new-node-id", "b", "--old-runtime-sha", "1", "--new-runtime-sha",
        "2", "--unknown-peer-avoided"},
       "replacement plan failed: replacement must preserve binary-only boundary\n"},
      {with({"partial-failure-preflight", "--mutate-runtime"}, kPreflight),
       "partial failure preflight failed: partial failure preflight must not mutate runtime during soak\n"},
      {with({"partial-failure-preflight", "--mutate-runtime", "--soak-running"}, kPreflight),
       "partial failure preflight failed: partial failure preflight must not mutate runtime during soak\n"},
      {{"partial-failure-preflight", "--run-id", "r"},
       "partial failure preflight failed: soak start and earliest completion are required\n"},
      {with(rollback, {"--nodes", "node-a, node-b,,node-a", "--json"}), ""},
      {with({"partial-failure-preflight", "--soak-running", "--json"}, kPreflight), ""},
  };
  for (const auto& c : cases) {
    // Reads args[0] unguarded, so every row in this table has to start with its verb.
    SCOPED_TRACE(c.args[0] + " " + c.err);
    auto r = run(c.args);
    // An empty err selects the success checks. The continue keeps refused cases away from the JSON
    // parsing below, as their stdout is empty.
    if (!c.err.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      continue;
    }
    EXPECT_EQ(r.code, 0) << r.err;
    const jsonx::Value v = parsed(r.out);
    // Holds for both built proofs, since both were given "node-a, node-b,,node-a": parts are
    // trimmed, the empty one is dropped, and the repeated node-a stays in its place.
    EXPECT_EQ(testsupport::stringsOf(v.find("nodes")), (std::vector<std::string>{"node-a", "node-b", "node-a"}));
    // These members are checked for the preflight proof alone; the rollback proof shares just the
    // node list with it.
    if (c.args[0] == "partial-failure-preflight") {
      EXPECT_EQ(v.getString("run_id"), "soak-aj-7");
      EXPECT_EQ(v.getString("earliest_completion_utc"), "tomorrow");
      EXPECT_TRUE(v.find("soak_running")->asBool());
      // No option in the row sets this approval, so the proof must report it as false rather than
      // assume it.
      EXPECT_FALSE(v.find("bridge_control_mode_approved")->asBool());
      // Pins the number of required items, not their names; adding one to the preflight means
      // changing this count.
      EXPECT_EQ(v.find("required_post_soak_evidence")->size(), 10u);
    }
  }
  // The text forms.
  auto r = run({"replacement-plan", "--old-node-id", " a ", "--new-node-id", "b", "--old-runtime-sha", "1",
                "--new-runtime-sha", "2", "--binary-only", "--unknown-peer-avoided"});
  // With both flags given, the same command that was refused twice in the table is ready. The
  // whole text is compared, so line order matters too.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Tavrin Recovery Replacement Plan\nstatus: REPLACEMENT_PLAN_READY\nbinary_only: true\n"
                   "source_copied: false\nunknown_peer_avoided: true\n");
  // Run without --soak-running this time: the proof is still ready and the gate still reads
  // POST_SOAK_ONLY.
  r = run(with({"partial-failure-preflight"}, kPreflight));
  EXPECT_EQ(r.out, "Tavrin Recovery Partial Failure Preflight\nstatus: PARTIAL_FAILURE_PREFLIGHT_READY\n"
                   "execution_gate: POST_SOAK_ONLY\nruntime_mutation_performed: false\n"
                   "source_copied_to_runtime_nodes: false\n");
  r = run(with(rollback, {"--nodes", "a"}));
  EXPECT_EQ(r.out, "Tavrin Recovery Rollback Plan\nstatus: ROLLBACK_PLAN_READY\nsource_copied_to_runtime_nodes: false\n"
                   "requires_operator_approval: true\n");
}

// Follows the freeze through its checks in order: the output folder first, then the fields of the
// proof, and files only once both pass.
TEST(Recovery, PreflightFreeze) {
  EraEvidence t;
  const std::string out = t.at("deploy-logs/era22-partial-failure-preflight-20260601T010000Z");
  // No --output is reported first, whatever else is missing.
  auto r = run({"partial-failure-preflight-freeze"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "partial failure preflight freeze failed: output directory is required\n");
  r = run({"partial-failure-preflight-freeze", "--output", out, "--run-id", "r"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "partial failure preflight freeze failed: soak start and earliest completion are required\n");
  // The refusal above came after --output was accepted, so this shows that the fields are checked
  // before the folder is made.
  EXPECT_FALSE(platform::exists(out));

  // The fixed --now is what lets the connection log further down be compared byte for byte.
  r = run(with({"partial-failure-preflight-freeze", "--output", out, "--now", "2026-06-01T01:00:00Z", "--soak-running"},
               kPreflight));
  EXPECT_EQ(r.code, 0) << r.err;
  // The time given, which stamps the connection log, is written where it stamped.
  EXPECT_EQ(r.out.rfind("Tavrin Recovery Partial Failure Preflight Freeze\nstatus: PARTIAL_FAILURE_PREFLIGHT_READY\n"
                        "output_dir: " + out + "\nreport: " + platform::join(out, "PARTIAL_FAILURE_PREFLIGHT_REPORT.md") +
                            "\njson: " + platform::join(out, "PARTIAL_FAILURE_PREFLIGHT.json") +
                            "\nsha256sums: " + platform::join(out, "SHA256SUMS.txt") +
                            "\nnow_given: 2026-06-01T01:00:00Z\nclock_utc: ",
                        0),
            0u)
      << r.out;
  // The prefix comparison above ends at clock_utc, whose value the test leaves open, so this later
  // line has to be searched for on its own.
  EXPECT_NE(r.out.find("\nrehearsal: false\n"), std::string::npos) << r.out;
  const std::string report = testsupport::readAll(platform::join(out, "PARTIAL_FAILURE_PREFLIGHT_REPORT.md"));
  // The leading newline ties the match to the start of a line, and the single string also requires
  // now_given to come directly after the completion time.
  EXPECT_NE(report.find("\nearliest_completion_utc: tomorrow\nnow_given: 2026-06-01T01:00:00Z\n"),
            std::string::npos)
      << report;
  // The report keeps the order and the repeat of the node list, as the JSON form does.
  EXPECT_NE(report.find("\n## Nodes\n\n- node-a\n- node-b\n- node-a\n\n## Required Post-Soak Evidence\n\n"),
            std::string::npos);
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-partial-failure-preflight.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-01T01:00:00Z\tlocal-partial-failure-preflight\tno-network\n");
  expectVerifies(out);
}

// The steps share one tree and build on each other. Each adds the piece the last refusal asked
// for, so the next refusal must name the next gate: preflight, soak final, soak start, event log.
// Moving a step changes which message comes out.
TEST(Recovery, ChainOnOneTree) {
  EraEvidence t;
  const std::string preflight = t.at("deploy-logs/era22-partial-failure-preflight-20260601T010000Z");
  const std::string drill = t.at("deploy-logs/era22-partial-failure-recovery-20260602T030000Z");
  // Rerun unchanged at each step, so a different answer can come only from what was added to the
  // tree.
  const std::vector<std::string> freeze = {"partial-failure-freeze",  "--root",           t.root(), "--output", drill,
                                           "--target-node-id",        "node-e",           "--spare-node-id",
                                           "node-f",                  "--expected-runtime-sha", "abc123"};
  // Empty root: the audit is pending with three missing rules.
  auto r = run({"partial-failure-evidence", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.find("finding"), std::string::npos);
  r = run({"partial-failure-evidence", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 1);
  // The text form above exits 1 without mentioning findings; the count has to be read from the
  // JSON form.
  EXPECT_EQ(testsupport::stringsOf(parsed(r.out).find("findings")).size(), 3u);

  r = run(freeze);
  EXPECT_EQ(r.err, "partial failure freeze failed: partial failure preflight READY is required: missing\n");
  // An assertion, because without a ready preflight every later refusal would stop at the first
  // gate.
  ASSERT_EQ(run(with({"partial-failure-preflight-freeze", "--output", preflight, "--soak-running"}, kPreflight)).code, 0);
  r = run(freeze);
  EXPECT_EQ(r.err, "partial failure freeze failed: 24h A-J soak final PASS is required: missing\n");
  EXPECT_FALSE(platform::exists(drill));
  // Index 10 selects the soak final from the shared input list, so reordering that list breaks
  // this step. The refusal then changes from "missing" to "no_soak_start", which shows the report
  // was found but not yet accepted.
  era22::write(t, era22::closeoutInputs()[10], "20260602T010000Z");
  r = run(freeze);
  EXPECT_EQ(r.err.rfind("partial failure freeze failed: 24h A-J soak final PASS is required: no_soak_start: ", 0), 0u)
      << r.err;
  era22::writeSoakStart(t);
  r = run(freeze);
  EXPECT_EQ(r.err, "partial failure freeze failed: PARTIAL_FAILURE_EVENT_LOG.md is required\n");
  EXPECT_FALSE(platform::exists(drill)) << "a refused run leaves no folder it made";

  // The same folder as drill, written relative to the root. It must stay in step with drill, and
  // the audit's evidence path is compared against it below.
  const std::string rel = "deploy-logs/era22-partial-failure-recovery-20260602T030000Z/";
  // The capital S in "Status" is the point: a near miss must be refused with both spellings
  // quoted, not reported as a missing status.
  t.report(rel + "PARTIAL_FAILURE_EVENT_LOG.md",
           {"Status: PASS", "target_node_id: node-e", "service_stop_observed: true", "service_restore_observed: true",
            "operator_approved: true"},
           0, EraEvidence::Listing::Unlisted);
  r = run(freeze);
  EXPECT_EQ(r.err, "partial failure freeze failed: PARTIAL_FAILURE_EVENT_LOG.md has \"Status: PASS\" in other "
                   "letters than \"status: PASS\": write it as shown, letter case too\n");
  // Replaces the refused event log under the same name, now with the status in the expected
  // letters.
  t.report(rel + "PARTIAL_FAILURE_EVENT_LOG.md",
           {"status: PASS", "target_node_id: node-e2", "service_stop_observed: true", "service_restore_observed: true",
            "operator_approved: true"},
           0, EraEvidence::Listing::Unlisted);
  t.report(rel + "DEGRADED_FLEET_VERIFY_AJ_REPORT.md",
           {"status: PASS", "nodes_checked: 90", "degraded_node: node-e", "source_copied_to_runtime_nodes: false"}, 0,
           EraEvidence::Listing::Unlisted);
  t.report(rel + "RESTORED_FLEET_VERIFY_AJ_REPORT.md",
           {"status: PASS", "nodes_checked: 10", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0",
            "service_enabled_drift: 0"},
           0, EraEvidence::Listing::Unlisted);
  t.report(rel + "POST_RECOVERY_MTLS_MATRIX_AJ_REPORT.md",
           {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10 code 000",
            "mutation POST denial: 10/10 code 405"},
           0, EraEvidence::Listing::Unlisted);
  r = run(freeze);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Tavrin Recovery Partial Failure Freeze\nstatus: PASS\noutput_dir: " + drill +
                       "\nreport: " + platform::join(drill, "PARTIAL_FAILURE_RECOVERY_REPORT.md") +
                       "\nsha256sums: " + platform::join(drill, "SHA256SUMS.txt") + "\n");
  // The match starts at the blank line before the status, so its offset must equal the length of
  // the title line with its newline, 40 characters. Any extra line above the status would move it.
  EXPECT_EQ(testsupport::readAll(platform::join(drill, "PARTIAL_FAILURE_RECOVERY_REPORT.md"))
                .find("\nstatus: PASS\nmode: post_soak_single_runtime_only_recovery_evidence_freeze\n"),
            std::string("# Era22 Partial Failure Recovery Report\n").size());
  expectVerifies(drill);

  r = run({"partial-failure-evidence", "--root", t.root()});
  EXPECT_EQ(r.code, 0) << r.out;
  // The evidence path is printed relative to the root, with forward slashes.
  EXPECT_NE(r.out.find("requirement: partial failure recovery report PASS status=pass evidence=" + rel +
                       "PARTIAL_FAILURE_RECOVERY_REPORT.md sha256=pass\n"),
            std::string::npos);

  const std::string audit = t.at("deploy-logs/era22-partial-failure-evidence-audit-1");
  r = run({"partial-failure-evidence-freeze", "--root", t.root(), "--output", audit, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(parsed(r.out).getString("status"), "PASS");
  // The raw log records "--root ." instead of the temp root the command was given, so its text is
  // the same wherever the tree lies.
  EXPECT_EQ(testsupport::readAll(platform::join(audit, "TAVRINCTL_RECOVERY_PARTIAL_FAILURE_EVIDENCE_RAW.log")),
            "tavrinctl recovery partial-failure-evidence --root . --json\nstatus=PASS\nopen_requirements=0\n");
  // Five entries in all, the raw log among them; another output file means a new count here.
  EXPECT_EQ(testsupport::names(audit).size(), 5u);
  expectVerifies(audit);
}

}  // namespace

// The AI conductor on small topology trees: which console it reads, how each problem of that
// file becomes a finding, the recommendations it drafts, and the exact evidence it writes.
#include "internal/aiconductor/aiconductor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "internal/evidencekit/stage_report.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace aiconductor {
namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Passed in explicitly, since a zero time would mean the clock and the expected texts hold an
// exact created_utc.
const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z
const char* const kConsoleName = "TOPOLOGY_CONSOLE_V2.json";

// Each flag has the value boundaryClean asks for. There are no outer braces, because console()
// adds them, and no spaces after the colons, because one case below swaps the automatic_admission
// text by exact match.
const char* const kClean =
    R"("schema":"tavrin.era105_112.topology.console.v2","status":"PASS","local_static_only":true,)"
    R"("mutating_controls":false,"requires_network":false,"public_exposure":false,"bridge_control_mode":false,)"
    R"("ai_direct_mutation":false,"automatic_admission":false)";
// Each asset takes its own path through recommendationForAsset: cam-1 is observed, nvr-2 has a
// blank evidence_ref and falls back to the console's path, and sw-3 has a state that merely
// contains the word observed. The admission_queue names one asset while the plan queues three,
// which shows that the plan's queue comes from the assets.
const char* const kThreeAssets =
    R"("assets":[)"
    R"({"asset_id":"cam-1","kind":"camera","address":"10.0.0.1","admission_state":"observed","trust_class":"unknown_observed","evidence_ref":"deploy-logs/era99/REPORT.md"},)"
    R"({"asset_id":"nvr-2","kind":"nvr","address":"10.0.0.2","admission_state":"admitted_read_only","trust_class":"trusted_read_only","evidence_ref":"  "},)"
    R"({"asset_id":"sw-3","kind":"switch","address":"10.0.0.3","admission_state":"unknown_observed","trust_class":"unknown_observed","evidence_ref":"deploy-logs/era97/X.md"}],)"
    R"("admission_queue":[{"asset_id":"cam-1"}])";

// Both parts must be non-empty, or the comma between them makes the JSON invalid.
std::string console(const std::string& boundary, const std::string& assets) { return "{" + boundary + "," + assets + "}"; }

// None leaves the directory without a manifest, for the case that expects the missing file as a
// finding.
enum class Sums { Sealed, None };

// Writes deploy-logs/era105-era112-topology-console-<suffix>/TOPOLOGY_CONSOLE_V2.json and,
// sealed, the directory's manifest over it; returns the file's path.
std::string topology(const TempDir& t, const std::string& suffix, const std::string& text, Sums sums = Sums::Sealed) {
  // The suffix is the part of the path that differs between consoles in one tree, so it decides
  // which of them is the greatest.
  const std::string rel = "deploy-logs/era105-era112-topology-console-" + suffix + "/" + kConsoleName;
  const std::string path = t.write(rel, text);
  if (sums == Sums::Sealed) {
    std::string manifest;
    // Runs after the console is written, since the manifest covers the files already there. An
    // Error is true when something failed, hence EXPECT_FALSE.
    EXPECT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(platform::dirName(path)), manifest));
  }
  return path;
}

// ---- reading the console: a table of topology trees ----

TEST(Conductor, TopologyTreesToPlans) {
  // One number serves the drafts, the queue entries and the proposed actions, which must agree.
  // The two proofs have separate flags because they differ when the build ends early.
  struct Want {
    const char* status;
    Strings findings;
    std::size_t recommendations;
    bool simulationPass;
    bool nonMutationPass;
    bool verified;
  };
  // Each tree function fills an empty directory and returns the path that the plan should name as
  // its evidence.
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> tree;  // the console file read, "" for none
    Want want;
  } cases[] = {
      {"three assets, clean", [](const TempDir& t) { return topology(t, "1", console(kClean, kThreeAssets)); },
       {"PASS", {}, 3, true, true, true}},
      {"no console directory", [](const TempDir&) { return std::string(); },
       {"FAIL", {"topology_console_v2_missing"}, 0, false, true, false}},
      {"greatest path wins over newest",
       [](const TempDir& t) {
         // 20260101 sorts after 20250101 in byte order, so this console must be the one read.
         const std::string z = topology(t, "20260101", console(kClean, kThreeAssets));
         // Without assets, so choosing this one by mistake would show as recommendations_missing.
         const std::string a = topology(t, "20250101", console(kClean, R"("assets":[])"));
         // The times run against the names: the greater name gets the older time, so a choice by
         // time would pick the wrong console.
         testsupport::setMtime(z, 1700000000);
         testsupport::setMtime(a, 1790000000);
         return z;
       },
       {"PASS", {}, 3, true, true, true}},
      {"no manifest",
       [](const TempDir& t) { return topology(t, "1", console(kClean, kThreeAssets), Sums::None); },
       {"FAIL", {"topology_console_sha256_failed", "missing SHA256SUMS.txt"}, 3, false, false, false}},
      {"changed after sealing",
       [](const TempDir& t) {
         const std::string p = topology(t, "1", console(kClean, kThreeAssets));
         // Rewritten after sealing with one more space at the end. The JSON still parses and
         // yields three drafts, so the hash is the only thing wrong.
         t.write("deploy-logs/era105-era112-topology-console-1/TOPOLOGY_CONSOLE_V2.json", console(kClean, kThreeAssets) + " ");
         return p;
       },
       {"FAIL", {"topology_console_sha256_failed", "hash mismatch: TOPOLOGY_CONSOLE_V2.json"}, 3, false, false, false}},
      {"automatic admission on",
       [](const TempDir& t) {
         // One flag flipped before sealing: the manifest matches, verified stays true, and the
         // boundary is the single finding.
         return topology(t, "1", console(textutil::replaceAll(kClean, R"("automatic_admission":false)",
                                                              R"("automatic_admission":true)"),
                                         kThreeAssets));
       },
       {"FAIL", {"topology_console_boundary_not_clean"}, 3, false, false, true}},
      {"console status FAIL, local_static_only absent",
       [](const TempDir& t) { return topology(t, "1", console(R"("status":"FAIL")", kThreeAssets)); },
       {"FAIL", {"topology_console_boundary_not_clean"}, 3, false, false, true}},
      {"no assets", [](const TempDir& t) { return topology(t, "1", console(kClean, R"("assets":[])")); },
       {"FAIL", {"recommendations_missing"}, 0, false, false, true}},
      {"assets null", [](const TempDir& t) { return topology(t, "1", console(kClean, R"("assets":null)")); },
       {"FAIL", {"recommendations_missing"}, 0, false, false, true}},
      {"keys without regard to case, unknown keys ignored",
       [](const TempDir& t) {
         // Leaves out the schema and the flags that must be false, which shows that absent keys
         // read as false. The nested extra value is skipped whatever its shape.
         return topology(t, "1",
                         R"({"STATUS":"PASS","Local_Static_Only":true,"extra":{"x":[1]},)"
                         R"("Assets":[{"ASSET_ID":"a","Admission_State":"observed","evidence_ref":"r"}]})");
       },
       {"PASS", {}, 1, true, true, true}},
      {"a byte-order mark",
       [](const TempDir& t) { return topology(t, "1", "\xEF\xBB\xBF" + console(kClean, kThreeAssets)); },
       {"FAIL", {"topology_console_read_failed:invalid JSON at line 1, column 1"}, 0, false, true, true}},
      {"not JSON", [](const TempDir& t) { return topology(t, "1", "status: PASS\n"); },
       {"FAIL", {"topology_console_read_failed:invalid JSON at line 1, column 1"}, 0, false, true, true}},
      {"a value of the wrong type",
       [](const TempDir& t) { return topology(t, "1", R"({"status":true,"assets":[{"asset_id":"a"}]})"); },
       {"FAIL",
        {"topology_console_read_failed:json: cannot unmarshal bool into field topologyConsole.status of type string"},
        0, false, true, true}},
      {"an asset of the wrong type",
       [](const TempDir& t) { return topology(t, "1", R"({"status":"PASS","assets":["a"]})"); },
       {"FAIL",
        {"topology_console_read_failed:json: cannot unmarshal string into value of type topologyAsset"},
        0, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that no console from an earlier case can match the
    // pattern.
    TempDir t;
    const std::string path = c.tree(t);
    const Plan p = BuildConductor(t.path(), kAt);
    EXPECT_EQ(p.status, c.want.status);
    EXPECT_EQ(p.findings, c.want.findings);
    // Without a console both sides are empty.
    EXPECT_EQ(p.topologyEvidence, path);
    EXPECT_EQ(p.evidenceSHAVerified, c.want.verified);
    ASSERT_EQ(p.recommendations.size(), c.want.recommendations);
    ASSERT_EQ(p.approvalQueue.size(), c.want.recommendations);
    // Two kinds of failure show here. When the build stops early, for a missing or unreadable
    // console, the proofs keep their defaults, false and true. When it runs to the end with a
    // finding, both are false.
    EXPECT_EQ(p.simulation.pass, c.want.simulationPass);
    EXPECT_EQ(p.simulation.proposedActions, static_cast<std::int64_t>(c.want.recommendations));
    EXPECT_EQ(p.nonMutationProof.pass, c.want.nonMutationPass);
    EXPECT_EQ(p.createdUTC, "2026-06-09T10:13:20Z");
    const jsonx::Value j = p.toJSON();
    // An empty list must be written as null and a filled one must not, so the comparison checks
    // both directions.
    EXPECT_EQ(j.find("recommendations")->isNull(), c.want.recommendations == 0);
    EXPECT_EQ(j.find("findings")->isNull(), c.want.findings.empty());
    // The report states the proofs as the plan holds them, and never carries the
    // certification's PASS marker for a failed plan.
    const std::string report = markdown(p);
    EXPECT_NE(report.find(std::string("- simulation_pass: ") + (c.want.simulationPass ? "true" : "false")),
              std::string::npos);
    EXPECT_NE(report.find(std::string("- non_mutation_proof_pass: ") + (c.want.nonMutationPass ? "true" : "false")),
              std::string::npos);
    EXPECT_EQ(report.find("status: PASS") != std::string::npos, std::string(c.want.status) == "PASS") << report;
  }
}

// The three drafts of the happy path, field by field, and their queue entries.
TEST(Conductor, RecommendationsAndQueue) {
  TempDir t;
  const std::string path = topology(t, "1", console(kClean, kThreeAssets));
  const Plan p = BuildConductor(t.path(), kAt);
  ASSERT_EQ(p.recommendations.size(), 3u);
  // Copied by value on purpose: toJSON returns a temporary that is gone after this statement, and
  // a reference into it would dangle.
  const jsonx::Value recs = p.toJSON().find("recommendations")->items().at(0);
  // Compared as an ordered list, so a key that moves fails the test just as a missing one does.
  EXPECT_EQ(evidencekit::keysOf(recs),
            (Strings{"recommendation_id", "asset_id", "recommendation_type", "action_class", "non_executable",
                     "evidence_ref", "confidence", "risk_score", "risk_level", "required_approval", "explanation"}));
  // The evidence is a std::string, unlike its neighbours, because the second row expects a path
  // known only at run time.
  struct Want {
    const char* id;
    const char* asset;
    const char* type;
    std::int64_t risk;
    const char* level;
    double confidence;
    std::string evidence;
  } want[] = {
      {"ai-rec-era113-001", "cam-1", "operator_review_read_only_admission", 42, "medium", 0.78,
       "deploy-logs/era99/REPORT.md"},
      {"ai-rec-era113-002", "nvr-2", "monitor_read_only_asset", 18, "low", 0.86, path},  // blank ref: the file
      {"ai-rec-era113-003", "sw-3", "monitor_read_only_asset", 18, "low", 0.86, "deploy-logs/era97/X.md"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].id);
    const Recommendation& r = p.recommendations[i];
    EXPECT_EQ(r.recommendationID, want[i].id);
    EXPECT_EQ(r.assetID, want[i].asset);
    EXPECT_EQ(r.recommendationType, want[i].type);
    EXPECT_EQ(r.riskScore, want[i].risk);
    EXPECT_EQ(r.riskLevel, want[i].level);
    // Exact equality of doubles holds here because both sides come from the same literal, with no
    // arithmetic between.
    EXPECT_EQ(r.confidence, want[i].confidence);
    EXPECT_EQ(r.evidenceRef, want[i].evidence);
    EXPECT_EQ(r.actionClass, "draft_only");
    EXPECT_TRUE(r.nonExecutable);
    EXPECT_EQ(r.requiredApproval, "operator_and_guardian");
    // Queue entries and recommendations share an index, as BuildConductor adds both in one pass of
    // its loop.
    const ApprovalQueueItem& q = p.approvalQueue[i];
    EXPECT_EQ(q.queueID, std::string("queue-") + want[i].id);
    EXPECT_EQ(q.recommendationID, want[i].id);
    EXPECT_EQ(q.assetID, want[i].asset);
    EXPECT_TRUE(q.requiresOperator && q.requiresGuardian && !q.executable);
  }
  EXPECT_EQ(p.recommendations[0].explanation,
            "Observed asset should stay read-only until operator and guardian approve admission.");
  EXPECT_EQ(p.recommendations[1].explanation,
            "Admitted read-only asset should remain monitored against evidence and bridge posture.");
  // Confidence in its shortest form.
  std::string compact;
  // The search text below includes the comma after 0.78, so a longer form such as 0.7800000001
  // would not match.
  ASSERT_FALSE(jsonx::encode(p.recommendations[0].toJSON(), {true, "", false}, compact));
  EXPECT_NE(compact.find("\"confidence\":0.78,"), std::string::npos) << compact;
  EXPECT_EQ(evidencekit::keysOf(p.approvalQueue[0].toJSON()),
            (Strings{"queue_id", "recommendation_id", "asset_id", "requires_operator", "requires_guardian",
                     "executable"}));
}

TEST(Conductor, RecommendationIdsWidenPastThreeDigits) {
  // The fields go by position: asset ID, kind, address, admission state, trust class, evidence
  // reference. The empty reference makes the draft fall back to the path given, here "p".
  const topologyAsset a{"x", "", "", "observed", "", ""};
  // 9 gets two zeros, 999 gets none, and 1000 keeps its four digits, so IDs past 999 no longer
  // sort as text in number order.
  EXPECT_EQ(recommendationForAsset(9, "p", a).recommendationID, "ai-rec-era113-009");
  EXPECT_EQ(recommendationForAsset(999, "p", a).recommendationID, "ai-rec-era113-999");
  EXPECT_EQ(recommendationForAsset(1000, "p", a).recommendationID, "ai-rec-era113-1000");
  EXPECT_EQ(recommendationForAsset(1, "p", a).evidenceRef, "p");
  // Only the exact word "observed" asks for an admission review.
  EXPECT_EQ(recommendationForAsset(1, "p", {"x", "", "", "Observed", "", "r"}).riskScore, 18);
}

// ---- the read failure never echoes the file ----

TEST(Conductor, ReadFailureIsAFixedDescription) {
  // Error texts in the wording that readFailure matches on. Several carry the words "status: PASS"
  // as if they came from the file or its path; the expected answers hold none of them. Where a row
  // has an error kind, the kind decides and not the text.
  struct Case {
    Error error;
    const char* want;
  } cases[] = {
      {Error::make("parse error at line 3, column 17: syntax error while parsing value - invalid literal; last read: "
                   "'status: PASS'"),
       "invalid JSON at line 3, column 17"},
      {Error::make("number overflow parsing '1e999status: PASS'"), "invalid JSON"},
      {Error::make("json: number 1e999 out of range"), "invalid JSON"},
      {Error::make("unexpected end of JSON input"), "invalid JSON: unexpected end of input"},
      {Error::make("json: nesting deeper than 512 levels"), "JSON nested too deeply"},
      {Error::make("json: cannot unmarshal number into field topologyAsset.asset_id of type string"),
       "json: cannot unmarshal number into field topologyAsset.asset_id of type string"},
      {Error::make("json: cannot unmarshal x into field status: PASS\n of type y"), "value of the wrong type"},
      {Error::make("read /x/status: PASS/TOPOLOGY_CONSOLE_V2.json: not a regular file"), "not a regular file"},
      {Error::make("read /x/y: is a directory"), "not a regular file"},
      {Error::make("read /x/y: file larger than 67108864 bytes"), "file larger than 67108864 bytes"},
      {Error::make("open /x/status: PASS: no such file or directory", Error::Kind::NotExist), "file does not exist"},
      {Error::make("open /x/status: PASS: permission denied", Error::Kind::Permission), "permission denied"},
      {Error::make("read /x/status: PASS: input/output error"), "file cannot be read"},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the error's own text marks the one that failed.
    SCOPED_TRACE(c.error.text());
    EXPECT_EQ(readFailure(c.error), c.want);
  }
}

// A console that begins {"status: PASS and then a control character: the parser's own
// message quotes those bytes; the finding does not, and the FAIL report carries no PASS
// marker for the certification to find.
TEST(Conductor, PlantedMarkerStaysOutOfTheReport) {
  TempDir t;
  // A raw control character is not allowed inside a JSON string, so parsing fails within the first
  // key, after the marker words. The file is sealed as usual, which keeps the hash check out of
  // the findings.
  topology(t, "1", std::string("{\"status: PASS") + '\x01' + "\"}");
  const Plan p = BuildConductor(t.path(), kAt);
  ASSERT_EQ(p.findings.size(), 1u);
  // Only the start is compared; the column is left open because it depends on where the parser
  // places the error.
  EXPECT_TRUE(textutil::hasPrefix(p.findings[0], "topology_console_read_failed:invalid JSON at line 1, column "))
      << p.findings[0];
  const std::string report = markdown(p);
  EXPECT_EQ(report.find("status: PASS"), std::string::npos) << report;
  EXPECT_EQ(report.find('\x01'), std::string::npos);
  // Splitting at line feeds leaves an empty last piece after the final one, hence 23 for 22 lines.
  // A line break carried in by a finding would raise the count.
  EXPECT_EQ(textutil::split(report, "\n").size(), 23u);  // 22 lines and the final line feed
}

TEST(Conductor, PipeAsTheConsoleIsAReadFailureNotAHang) {
  TempDir t;
  // The directory is made by hand, since topology() would put a regular file where the pipe has to
  // stand.
  const std::string dir = t.mkdir("deploy-logs/era105-era112-topology-console-1");
  const std::string pipe = platform::join(dir, kConsoleName);
  // Skipped where the system cannot make a FIFO, as there is then nothing to test.
  if (!testsupport::makeFifo(pipe)) GTEST_SKIP() << "no FIFOs here";
  std::string manifest;
  ASSERT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(dir), manifest));  // lists no file: the pipe is left out
  // Opening a FIFO for reading normally waits for a writer, and none comes here. Hashing, the
  // manifest check and the read must therefore all get past the pipe without waiting.
  const Plan p = testsupport::finishesWithoutBlocking([&] { return BuildConductor(t.path(), kAt); }, {pipe});
  // A single finding: the manifest lists no file, so the hash check passes and only the read
  // fails.
  EXPECT_EQ(p.findings, Strings{"topology_console_read_failed:not a regular file"});
  EXPECT_EQ(p.topologyEvidence, pipe);
  // The hash failure leaves an empty string and adds no finding of its own.
  EXPECT_EQ(p.topologyEvidenceSHA256, "");
}

// ---- the report and the evidence directory ----

const char* const kPassReport =
    "# Tavrin Era113-Era120 AI Conductor\n\nstatus: PASS\ncreated_utc: 2026-06-09T10:13:20Z\n\n## Result\n\n"
    "- recommendation_count: 3\n- approval_queue_count: 3\n- evidence_sha_verified: true\n"
    "- recommendation_only: true\n- ai_direct_mutation: false\n- automatic_admission: false\n"
    "- mutates_runtime: false\n- requires_network: false\n- policy_deny_by_default: true\n"
    "- simulation_pass: true\n- non_mutation_proof_pass: true\n\n## Findings\n\n- none\n";

// Follows one clean plan through the whole freeze: the file names, the exact text of the report
// and both logs, the manifest, and the key order of each JSON file read back from disk.
TEST(ConductorEvidence, WritesEightFiles) {
  TempDir t;
  topology(t, "1", console(kClean, kThreeAssets));
  const std::string out = t.at("deploy-logs/era113-era120-ai-conductor-1");
  EvidenceBundle b;
  ASSERT_FALSE(WriteConductorEvidence(t.path(), out, kAt, b));
  EXPECT_EQ(testsupport::names(out),
            (Strings{"AI_CONDUCTOR_V2.json", "AI_NON_MUTATION_PROOF_V2.json", "AI_POLICY_COMPILER_SIMULATION_V2.json",
                     "AI_RECOMMENDATION_QUEUE_V2.json", "ERA113_ERA120_AI_CONDUCTOR_RAW.log",
                     "ERA113_ERA120_AI_CONDUCTOR_REPORT.md", "SHA256SUMS.txt",
                     "connection-log-era113-era120-ai-conductor.tsv"}));
  // Compared byte for byte, so a change in a heading, a blank line or the order of the results
  // fails here.
  EXPECT_EQ(testsupport::readAll(b.reportPath), kPassReport);
  EXPECT_EQ(testsupport::readAll(platform::join(out, "ERA113_ERA120_AI_CONDUCTOR_RAW.log")),
            "created_utc=2026-06-09T10:13:20Z\nstatus=PASS\nrecommendation_count=3\napproval_queue_count=3\n"
            "recommendation_only=true\nai_direct_mutation=false\nautomatic_admission=false\nmutates_runtime=false\n"
            "requires_network=false\n");
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-era113-era120-ai-conductor.tsv")),
            "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era113-era120-ai-conductor\t"
            "no-network-no-runtime-mutation\n");
  const std::string manifest = testsupport::readAll(b.sha256sums);
  // The manifest is written last and does not list itself, so eight files give seven lines.
  EXPECT_EQ(textutil::split(manifest, "\n").size(), 8u);  // seven lines and the final line feed
  std::vector<std::string> problems;
  // Uses the check that BuildConductor applies to a topology directory, so the output can be
  // verified in the same way as the input.
  EXPECT_TRUE(evidencekit::sumsFindingsCheck(out, problems));

  jsonx::Value plan, sim, proof;
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(b.conductorPath), plan));
  EXPECT_EQ(evidencekit::keysOf(plan),
            (Strings{"schema", "status", "created_utc", "topology_evidence", "topology_evidence_sha256",
                     "evidence_sha_verified", "recommendation_only", "requires_network", "mutates_runtime",
                     "ai_direct_mutation", "automatic_admission", "control_operations", "write_operations",
                     "recommendations", "approval_queue", "policy_compiler", "simulation", "non_mutation_proof",
                     "findings"}));
  EXPECT_EQ(plan.getString("schema"), "tavrin.era113_120.ai_conductor.v2");
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(b.simulationPath), sim));
  // The policy and the simulation result share one file, although they are separate members of the
  // plan.
  EXPECT_EQ(evidencekit::keysOf(sim), (Strings{"policy_compiler", "simulation"}));
  EXPECT_EQ(evidencekit::keysOf(*sim.find("policy_compiler")),
            (Strings{"deny_by_default", "allowed_action_classes", "simulation_required", "direct_mutation_denied",
                     "automatic_admission_denied", "control_mode_denied"}));
  EXPECT_EQ(evidencekit::keysOf(*sim.find("simulation")),
            (Strings{"pass", "proposed_actions", "runtime_mutations", "admissions", "control_operations"}));
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(b.nonMutationProofPath), proof));
  EXPECT_EQ(evidencekit::keysOf(proof), (Strings{"pass", "direct_mutations", "runtime_writes", "admissions",
                                                 "control_operations", "network_contact"}));
  jsonx::Value queue;
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(b.queuePath), queue));
  // The queue file has a bare array at its top level, with no object around it; for an empty queue
  // it holds null, as the next test shows.
  ASSERT_TRUE(queue.isArray());
  // Index 2 is the third asset, as positions in the IDs count from 1.
  EXPECT_EQ(queue.items().at(2).getString("queue_id"), "queue-ai-rec-era113-003");

  EXPECT_EQ(evidencekit::keysOf(b.toJSON()),
            (Strings{"schema", "status", "output_dir", "report_path", "conductor_path", "queue_path",
                     "simulation_path", "non_mutation_proof_path", "sha256sums", "recommendation_only",
                     "ai_direct_mutation", "automatic_admission", "mutates_runtime", "requires_network",
                     "findings"}));
  EXPECT_EQ(b.schema, "tavrin.era113_120.ai_conductor.evidence.v1");
  EXPECT_EQ(b.status, "PASS");
  EXPECT_TRUE(b.recommendationOnly);
}

// A FAIL plan is not a failed freeze: the call returns no error, and the finding travels in the
// bundle and the report.
TEST(ConductorEvidence, NoConsoleStillWritesEverything) {
  TempDir t;
  const std::string out = t.at("out");
  EvidenceBundle b;
  ASSERT_FALSE(WriteConductorEvidence(t.path(), out, kAt, b));
  EXPECT_EQ(b.status, "FAIL");
  EXPECT_EQ(b.findings, Strings{"topology_console_v2_missing"});
  EXPECT_EQ(testsupport::names(out).size(), 8u);
  // An empty queue is written as the word null and a line feed, not as an empty array or an empty
  // file.
  EXPECT_EQ(testsupport::readAll(b.queuePath), "null\n");
  const std::string report = testsupport::readAll(b.reportPath);
  // The build stopped before the proofs were filled, so the report shows their defaults, one false
  // and one true.
  EXPECT_NE(report.find("\n- simulation_pass: false\n- non_mutation_proof_pass: true\n"), std::string::npos) << report;
  EXPECT_TRUE(textutil::hasSuffix(report, "## Findings\n\n- topology_console_v2_missing\n"));
}

TEST(ConductorEvidence, RefusalsLeaveTheBundleEmpty) {
  TempDir t;
  topology(t, "1", console(kClean, kThreeAssets));
  // Spaces and a tab count as blank just as the empty string does.
  for (const char* blank : {"", "  ", "\t"}) {
    EvidenceBundle b;
    // A value left from an earlier use, to show that a refusal clears the bundle as well.
    b.status = "stale";
    Error e = WriteConductorEvidence(t.path(), blank, kAt, b);
    EXPECT_EQ(e.text(), "output directory is required");
    // Compared through toJSON, which covers the bundle's fields in one step.
    EXPECT_EQ(b.toJSON(), EvidenceBundle{}.toJSON());
  }
  // A regular file stands where the output directory should go, so creating the directory must
  // fail.
  const std::string file = t.write("taken", "keep\n");
  EvidenceBundle b;
  EXPECT_TRUE(WriteConductorEvidence(t.path(), file, kAt, b));
  EXPECT_EQ(b.status, "");
  // The file in the way keeps its content, and the listing below shows that nothing else was left
  // in the root.
  EXPECT_EQ(testsupport::readAll(file), "keep\n");
  EXPECT_EQ(testsupport::names(t.path()), (Strings{"deploy-logs", "taken"}));
}

}  // namespace
}  // namespace aiconductor

/*
 * Pins the era24 mission, the task graph rules and the frozen evidence to exact values. The first
 * two tests work in memory; the freeze tests run FreezeEvidence against temporary directories and
 * read the files back. Findings are compared as ordered lists and the report as one whole string,
 * so reordering checks or rewording a line shows up as a failure here.
 */
#include "internal/agentmesh/era24.h"

#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

// The defaults form a task that passes the validation, so a case overrides just the field it wants
// to break.
MissionTask task(std::string id, std::string agent = "agente-mp", std::string kind = "CandidateMap") {
  return {std::move(id), std::move(agent), std::move(kind), "purpose"};
}

TEST(FirstMission, SimulationPassesWithSevenTasks) {
  const MissionSimulation s = BuildFirstMissionSimulation();
  EXPECT_EQ(s.status, "PASS");
  EXPECT_EQ(s.mission_id, "era24-first-source-sim");
  ASSERT_EQ(s.tasks.size(), 7u);
  EXPECT_EQ(s.tasks.front().agent_id, "agente-orchestrator");
  EXPECT_EQ(s.tasks.back().task_id, "task-007");
  EXPECT_EQ(s.tasks.back().output_kind, "ValidatorPlan");
  const jsonx::Value j = s.toJSON();
  // The findings key is missing altogether when the list is empty, not present as an empty array.
  EXPECT_EQ(j.find("findings"), nullptr);
  EXPECT_FALSE(j.find("public_exposure")->asBool());
  std::vector<std::string> keys;
  for (const auto& m : j.members()) keys.push_back(m.key);
  // Members keep the order in which toJSON adds them, so moving an add call there changes the
  // written file and fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "mission_id", "runtime_mutation", "network_mutation",
                                            "node_admission", "public_exposure", "tasks"}));
}

TEST(TaskGraph, ValidationTable) {
  struct Case {
    const char* name;
    TaskGraph graph;
    std::vector<std::string> want;
  };
  // The expected findings are in the order the rules run. In the last case the first blank task
  // gives one task_id_empty, since its id is new to the set; the second gives the other four
  // findings, ending in a bare colon because the id or agent appended is empty. With " " as the
  // id, the duplicate finding keeps the space.
  const Case cases[] = {
      {"first mission", {kTaskGraphSchema, "m", BuildFirstMissionSimulation().tasks}, {}},
      {"empty with blank id", {kTaskGraphSchema, " ", {}}, {"mission_id_empty", "taskgraph_empty"}},
      {"wrong schema first", {"v0", "", {}}, {"taskgraph_schema_mismatch", "mission_id_empty", "taskgraph_empty"}},
      {"same id twice", {kTaskGraphSchema, "m", {task("t"), task("t")}}, {"duplicate_task:t"}},
      {"two blank ids", {kTaskGraphSchema, "m", {task(" "), task(" ")}},
       {"task_id_empty", "task_id_empty", "duplicate_task: "}},
      // Ids are compared untrimmed: "t" and " t" are different tasks.
      {"untrimmed ids differ", {kTaskGraphSchema, "m", {task("t"), task(" t")}}, {}},
      {"unknown agent and blank kind", {kTaskGraphSchema, "m", {task("a", "agente-x"), task("b", "agente-mp", "\t")}},
       {"unknown_agent:agente-x", "task_output_empty:b"}},
      {"all rules of one task in order", {kTaskGraphSchema, "m", {task(""), task("", "", "")}},
       {"task_id_empty", "task_id_empty", "duplicate_task:", "unknown_agent:", "task_output_empty:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ValidationReport r = ValidateTaskGraph(c.graph, DefaultRegistry());
    EXPECT_EQ(r.findings, c.want);
    // The expected status follows from the expected findings, so a case needs no separate column
    // for it.
    EXPECT_EQ(r.status, c.want.empty() ? "PASS" : "FAIL");
  }
}

// 13:38:28 at +02:00 is 11:38:28 in UTC, and the report shows T113828Z, so the freeze test also
// covers the conversion from an offset.
timeutil::Time at() {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339("2026-06-10T13:38:28+02:00", t));
  return t;
}

TEST(Era24Freeze, WritesSevenFilesAndTheReport) {
  testsupport::TempDir dir;
  const std::string out = dir.at("era24");
  EvidenceFreezeResult r;
  ASSERT_FALSE(FreezeEvidence(out, at(), r));
  EXPECT_EQ(r.status, "PASS");
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.report_path, platform::join(out, "ERA24_AGENT_MESH_EVIDENCE_REPORT.md"));
  // Listed by name, not in the order of writing.
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"AGENT_GUARDIAN_SMITH_DENIAL.json", "AGENT_REGISTRY.json",
                                      "AGENT_REGISTRY_DIGEST.txt", "AGENT_SIMULATION.json", "AGENT_TASK_GRAPH.json",
                                      "ERA24_AGENT_MESH_EVIDENCE_REPORT.md", "SHA256SUMS.txt"}));
  // Computed from the registry rather than spelled out, so a registry change does not break this
  // test by itself.
  const std::string digest = DigestRegistry(DefaultRegistry());
  EXPECT_EQ(testsupport::readAll(platform::join(out, "AGENT_REGISTRY_DIGEST.txt")), digest + "\n");
  EXPECT_EQ(testsupport::readAll(r.report_path),
            "# Tavrin Era24 Agent Mesh Evidence Freeze\n\nstatus: PASS\n"
            "mode: source-only / simulator-only / recommendation-only\ntimestamp_utc: 20260610T113828Z\n\n"
            "## Checks\n\n- registry_digest: " +
                digest +
                "\n- registry_validation: PASS\n- task_graph_validation: PASS\n- smith_restart_service_verdict: DENY\n"
                "- simulation_status: PASS\n- runtime_mutation: false\n- network_mutation: false\n"
                "- node_admission: false\n- public_exposure: false\n\n## Decision\n\n"
                "Era24 foundation evidence is frozen for source-only/simulator-only use. Live agents and runtime "
                "mutation remain blocked.\n");
  // The single finding shows that the denial rests on the forbidden action and not on a mismatch
  // between envelope and proposal.
  EXPECT_EQ(testsupport::readAll(platform::join(out, "AGENT_GUARDIAN_SMITH_DENIAL.json")),
            "{\n  \"status\": \"DENY\",\n  \"envelope_agent_id\": \"agente-smith\",\n"
            "  \"proposal_id\": \"era24-smith-deny-restart-service\",\n  \"runtime_mutation_allowed\": false,\n"
            "  \"findings\": [\n    \"forbidden_action:restart_service\"\n  ]\n}\n");
  jsonx::Value graph;
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(platform::join(out, "AGENT_TASK_GRAPH.json")), graph));
  EXPECT_EQ(graph.getString("mission_id"), "era24-first-source-sim");
  EXPECT_EQ(graph.find("tasks")->size(), 7u);
  // Trimmed first, because the final newline would otherwise add an empty element to the split and
  // spoil the count.
  const auto sums = textutil::split(textutil::trim(testsupport::readAll(r.sha256sums)), "\n");
  // Six lines for seven files: the sums file does not list itself.
  EXPECT_EQ(sums.size(), 6u);
}

TEST(Era24Freeze, ReusedDirectoryWithAPlantedLink) {
  testsupport::TempDir dir;
  const std::string target = dir.write("elsewhere.json", "keep me\n");
  const std::string out = dir.mkdir("era24");
  // makeSymlink returns an error where links are not permitted; the test is then skipped, since it
  // would have nothing to prove.
  if (platform::makeSymlink(target, platform::join(out, "AGENT_SIMULATION.json")))
    GTEST_SKIP() << "links cannot be made here";
  EvidenceFreezeResult r;
  ASSERT_FALSE(FreezeEvidence(out, timeutil::Time{}, r));
  // Had the write followed the link, this text would now be the simulation JSON. The next two
  // checks show that the name itself became a regular file with the new content.
  EXPECT_EQ(testsupport::readAll(target), "keep me\n");
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "AGENT_SIMULATION.json")), platform::FileType::Regular);
  EXPECT_NE(testsupport::readAll(platform::join(out, "AGENT_SIMULATION.json")).find("era24-first-source-sim"),
            std::string::npos);
}

// The same result object is reused for both refusals, so the second expectation also shows that
// the finding of the first call is gone. The final listing holds the planted file alone, so
// neither call created anything beside it.
TEST(Era24Freeze, RefusalsWriteNothing) {
  testsupport::TempDir dir;
  EvidenceFreezeResult r;
  const platform::Error blank = FreezeEvidence(" \n", at(), r);
  EXPECT_EQ(blank.text(), "output dir is required");
  EXPECT_EQ(r.findings, std::vector<std::string>{"output_dir_required"});
  // A regular file sits where the directory should be, so the path passes the blank check and
  // fails at the directory step.
  const std::string file = dir.write("file", "x");
  EXPECT_TRUE(FreezeEvidence(file, at(), r));
  EXPECT_EQ(r.findings, std::vector<std::string>{"mkdir_failed"});
  EXPECT_EQ(r.output_dir, file);
  EXPECT_EQ(testsupport::names(dir.path()), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace agentmesh

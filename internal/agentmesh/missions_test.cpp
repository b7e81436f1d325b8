/*
 * Builds mission records in memory, stores them in temporary directories, and checks what listing
 * and closeout make of those directories. The built helper supplies passing records, editedMission
 * turns one into a damaged or altered file, and closeoutReport gives the full report text a
 * closeout must write. Expected identifiers are recomputed here from the hashed text, so a change
 * to separators, sorting or trimming shows up as a mismatch. The closeout tests use one fixed time
 * so that the report can be compared byte for byte.
 */
#include "internal/agentmesh/missions.h"

#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {
namespace {

using Strings = std::vector<std::string>;

// The check inside is non-fatal: a goal, scope or agent that yields findings marks the test
// failed, yet the record is still returned. Use it for input that must pass; the findings table
// calls BuildMission itself.
MissionRecord built(std::string_view goal, std::string_view scope, const Strings& agents = {}) {
  MissionRecord m;
  EXPECT_TRUE(BuildMission(goal, scope, agents, m).pass());
  return m;
}

TEST(Mission, IdentifierHashesGoalScopeAndSortedAgents) {
  const MissionRecord m = built("G", "S");
  EXPECT_EQ(m.allowed_agents, (Strings{"agente-evidence", "agente-guardian", "agente-orchestrator"}));
  // The hashed text joins the agents in sorted order, the same order as allowed_agents, so an
  // identifier can be recomputed from a record's own fields.
  EXPECT_EQ(m.mission_id,
            "mission-" + platform::sha256Hex("G\nS\nagente-evidence,agente-guardian,agente-orchestrator").substr(0, 12));
  EXPECT_EQ(m.task_graph.mission_id, m.mission_id);
  EXPECT_EQ(m.task_graph.schema, "tavrin.agent.taskgraph.v1");
  EXPECT_EQ(m.task_graph.tasks.size(), 7u);
  EXPECT_EQ(m.task_graph.tasks[1].agent_id, "agente-mp");  // whatever agents the mission allows
  EXPECT_EQ(m.operator_status, "PENDING_REVIEW");
  EXPECT_TRUE(m.guardian_review_required);

  // Same goal, scope and agents in another order and with blanks around: the same mission.
  EXPECT_EQ(built(" \tG\n", "S  ", {"agente-orchestrator", "agente-evidence", "agente-guardian"}).mission_id,
            m.mission_id);
  // The agent list is part of the hashed text, so narrowing the agents gives another mission even
  // with goal and scope unchanged.
  EXPECT_NE(built("G", "S", {"agente-evidence"}).mission_id, m.mission_id);
  // A repeated agent stands twice, in the list and in the hashed text.
  const MissionRecord twice = built("G", "S", {"agente-mp", "agente-mp"});
  EXPECT_EQ(twice.allowed_agents, (Strings{"agente-mp", "agente-mp"}));
  EXPECT_EQ(twice.mission_id, "mission-" + platform::sha256Hex("G\nS\nagente-mp,agente-mp").substr(0, 12));
}

// Findings come in a fixed order: goal, scope, then unknown agents as the caller listed them. The
// blanks case shows that the last part is not sorted: " agente-mp" sorts before "AGENTE-MP", since
// a space is a lower byte than "A", yet it is reported second.
TEST(Mission, BuildFindingsTable) {
  struct Case {
    const char* name;
    std::string goal, scope;
    Strings agents;
    Strings want;
  };
  const Case cases[] = {
      {"goal and scope before agents", " ", "", {"agente-x", "agente-mp"},
       {"goal_required", "scope_required", "unknown_agent:agente-x"}},
      {"an empty agent", "g", "s", {""}, {"unknown_agent:"}},
      {"agents keep their case and blanks", "g", "s", {"AGENTE-MP", " agente-mp"},
       {"unknown_agent:AGENTE-MP", "unknown_agent: agente-mp"}},
      {"scope only", "g", "\n", {}, {"scope_required"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MissionRecord m;
    const ValidationReport r = BuildMission(c.goal, c.scope, c.agents, m);
    EXPECT_EQ(r.status, "FAIL");
    EXPECT_EQ(r.findings, c.want);
    EXPECT_FALSE(m.mission_id.empty());  // the record is built also when the report fails
  }
}

// The identifier is taken from the raw bytes, while the file holds U+FFFD in place of the bad
// byte. Hashing the goal read back from such a file would therefore not give its mission_id again.
TEST(Mission, TextOutsideUTF8IsHashedAsGivenAndStoredAsReplacement) {
  testsupport::TempDir dir;
  const MissionRecord m = built("go\xff", "s");
  EXPECT_EQ(m.mission_id,
            "mission-" +
                platform::sha256Hex("go\xff\ns\nagente-evidence,agente-guardian,agente-orchestrator").substr(0, 12));
  ASSERT_FALSE(WriteMission(dir.path(), m));
  const std::string stored = testsupport::readAll(dir.at(m.mission_id + ".json"));
  EXPECT_NE(stored.find("\"goal\": \"go\\ufffd\""), std::string::npos) << stored;
  std::vector<MissionRecord> listed;
  ASSERT_FALSE(ListMissions(dir.path(), listed));
  ASSERT_EQ(listed.size(), 1u);
  // These three bytes are the UTF-8 form of U+FFFD, so the listed goal differs from the one that
  // was built.
  EXPECT_EQ(listed[0].goal, "go\xEF\xBF\xBD");
}

TEST(Mission, WriteStoresEscapedAndReplaces) {
  testsupport::TempDir dir;
  EXPECT_EQ(WriteMission(" ", built("g", "s")).text(), "mission dir is required");
  const MissionRecord m = built("a <b> & c", "s");
  const std::string sub = dir.at("x/y");
  ASSERT_FALSE(WriteMission(sub, m));
  // Writing the same record again must succeed and leave one file: the name comes from the
  // identifier, so both writes go to the same path, and the exact name list also rules out
  // leftover temporary files.
  ASSERT_FALSE(WriteMission(sub, m));
  EXPECT_EQ(testsupport::names(sub), Strings{m.mission_id + ".json"});
  const std::string stored = testsupport::readAll(platform::join(sub, m.mission_id + ".json"));
  EXPECT_NE(stored.find("\"goal\": \"a \\u003cb\\u003e \\u0026 c\""), std::string::npos) << stored;
  EXPECT_EQ(stored.back(), '\n');
}

// A stored mission file with one member's text replaced.
std::string editedMission(const MissionRecord& m, const std::string& from, const std::string& to) {
  // The mission_id is not recomputed, so an edited file keeps the identifier of the unedited
  // record. Several tests rely on that to get equal ids or to predict a finding.
  std::string text = jsonx::evidenceJSON(m.toJSON());
  // Just the first match is replaced, and the searched text must match the encoder's spacing
  // exactly, as in "key": value. If it is absent, the check records a failure and replace then
  // throws std::out_of_range, so a wrong pattern cannot pass unnoticed.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(Mission, ListingSkipsWhatIsNoMission) {
  testsupport::TempDir dir;
  const MissionRecord a = built("a", "s"), b = built("b", "s");
  // Written in the order b, a, so that the sorted result below does not simply follow the order of
  // writing.
  ASSERT_FALSE(WriteMission(dir.path(), b));
  ASSERT_FALSE(WriteMission(dir.path(), a));
  dir.write("AGENT_MISSION_INDEX.json", "[" + jsonx::evidenceJSON(a.toJSON()) + "]");
  dir.write("UPPER.JSON", jsonx::evidenceJSON(a.toJSON()));
  dir.write("other.json", editedMission(a, "tavrin.agent.mission.v1", "tavrin.agent.mission.v2"));
  dir.write("broken.json", "{");
  // A byte order mark before otherwise valid JSON is enough to make the file unreadable to the
  // closeout listing, although the plain listing just skips it.
  dir.write("bom.json", "\xEF\xBB\xBF" + jsonx::evidenceJSON(a.toJSON()));
  dir.write("note.txt", "x");
  // This makes a directory whose own name ends in ".json". It must be neither read as a file nor
  // searched, so the valid mission inside does not appear.
  dir.write("sub.json/inner.json", jsonx::evidenceJSON(a.toJSON()));
  std::vector<MissionRecord> got;
  ASSERT_FALSE(ListMissions(dir.path(), got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].mission_id < got[1].mission_id);
  // The closeout's listing finds the same missions, and names what it could not read instead
  // of passing over it; what reads cleanly with another schema, the index of a closeout into
  // this directory and a directory are still no mission.
  Strings unreadable;
  // The vector still holds the two missions from the call before, so a size of two afterwards also
  // shows that the listing replaces its output and does not append to it.
  ASSERT_FALSE(listMissionFiles(dir.path(), got, unreadable));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(unreadable, (Strings{"bom.json", "broken.json"}));

  testsupport::TempDir empty;
  ASSERT_FALSE(ListMissions(empty.path(), got));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(ListMissions(empty.at("missing"), got));
  EXPECT_TRUE(ListMissions("", got));
}

TEST(Mission, EqualIdentifiersKeepFileNameOrder) {
  testsupport::TempDir dir;
  const MissionRecord m = built("g", "s");
  // Each copy carries its file name as its goal while all three share one mission_id, so the goals
  // reveal the order of files that tie. They are written as c, a, b to keep creation order apart
  // from name order.
  for (const char* name : {"c.json", "a.json", "b.json"})
    dir.write(name, editedMission(m, "\"goal\": \"g\"", std::string("\"goal\": \"") + name + "\""));
  dir.write("0.json", editedMission(built("z", "s"), "\"goal\": \"z\"", "\"goal\": \"zz\""));
  std::vector<MissionRecord> got;
  ASSERT_FALSE(ListMissions(dir.path(), got));
  Strings goals;
  for (const auto& r : got) goals.push_back(r.goal);
  Strings want = {"a.json", "b.json", "c.json"};
  // "0.json" comes first by file name but has another mission_id, so it must be placed by
  // identifier. Which side it falls on depends on the hash, so the test compares the two ids
  // instead of fixing a position.
  want.insert(built("z", "s").mission_id < m.mission_id ? want.begin() : want.end(), "zz");
  EXPECT_EQ(goals, want);
}

TEST(Mission, FlagOfTheWrongTypeIsUnreadableNotSilent) {
  testsupport::TempDir dir;
  const MissionRecord m = built("g", "s");
  dir.write("m1.json", editedMission(m, "\"public_exposure\": false", "\"public_exposure\": \"true\""));
  // The first "schema" key is put in capitals, and a numeric node_admission is inserted ahead of
  // the record's own false. The later, well-typed member must not hide the earlier wrong one.
  dir.write("m0.json", editedMission(m, "\"schema\"", "\"SCHEMA\"").replace(0, 1, "{\"node_admission\": 1, "));
  dir.write("m2.json", "[1]");
  std::vector<MissionRecord> got;
  Strings unreadable;
  ASSERT_FALSE(listMissionFiles(dir.path(), got, unreadable));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(unreadable, (Strings{"m0.json", "m1.json", "m2.json"}));
}

TEST(Mission, ListingRefusesAFifoInsteadOfBlocking) {
  testsupport::TempDir dir;
  const std::string fifo = dir.at("pipe.json");
  if (!testsupport::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  ASSERT_FALSE(WriteMission(dir.path(), built("g", "s")));
  // Opening a FIFO to read normally waits for a writer, and there is none here. The listing has to
  // return an error instead, even though a good mission lies beside the pipe.
  const platform::Error e = testsupport::finishesWithoutBlocking(
      [&] {
        std::vector<MissionRecord> got;
        return ListMissions(dir.path(), got);
      },
      {fifo});
  EXPECT_TRUE(e);
}

timeutil::Time at() {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339("2026-06-10T11:38:28Z", t));
  return t;
}

// The flags are read by position in the order of keys below, so the list must hold at least four
// entries.
std::string closeoutReport(const std::string& status, int count, const Strings& flags) {
  std::string s = "# Tavrin Agent Mission Closeout\n\nstatus: " + status +
                  "\nmode: local / simulator-only / recommendation-only\ntimestamp_utc: 20260610T113828Z\n\n"
                  "## Missions\n\n- missions_checked: " +
                  std::to_string(count) + "\n";
  const Strings keys = {"runtime_mutation", "network_mutation", "node_admission", "public_exposure"};
  for (std::size_t i = 0; i < keys.size(); ++i) s += "- " + keys[i] + ": " + flags[i] + "\n";
  return s + "\n## Decision\n\nMission runtime closeout is local and non-mutating. Operator approval remains "
             "required before any plan conversion.\n";
}

const Strings kAllFalse = {"false", "false", "false", "false"};

// A status of FAIL is a judgement on the missions, not an error: in each case the call succeeds
// and writes all three files. The count covers readable missions; a flag is "true" when one of
// those claims it.
TEST(Closeout, Table) {
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros used in the lambdas need a void function; a failure
    // there leaves the lambda, not the test.
    void (*fill)(const testsupport::TempDir& missions);
    std::string status;
    Strings findings;
    int count;
    Strings flags;
  };
  const Case cases[] = {
      {"no missions", [](const testsupport::TempDir&) {}, "FAIL", {"no_missions"}, 0, kAllFalse},
      {"two clean missions",
       [](const testsupport::TempDir& d) {
         ASSERT_FALSE(WriteMission(d.path(), built("a", "s")));
         ASSERT_FALSE(WriteMission(d.path(), built("b", "s")));
       },
       "PASS", {}, 2, kAllFalse},
      // The report's flags say what the missions hold.
      {"a mission claims public exposure",
       [](const testsupport::TempDir& d) {
         ASSERT_FALSE(WriteMission(d.path(), built("a", "s")));
         // The finding names the mission_id rather than "edited.json", unlike an unreadable file,
         // which is reported by its file name.
         d.write("edited.json", editedMission(built("b", "s"), "\"public_exposure\": false", "\"public_exposure\": true"));
       },
       "FAIL", {"mission_boundary_failure:" + built("b", "s").mission_id}, 2, {"false", "false", "false", "true"}},
      // A damaged mission fails the closeout by its file name, after the other findings.
      {"a flag stored as text",
       [](const testsupport::TempDir& d) {
         // The text "true" counts as no claim: this file is left out of the count, and the
         // report's runtime_mutation stays "false".
         d.write("z.json", editedMission(built("a", "s"), "\"runtime_mutation\": false", "\"runtime_mutation\": \"true\""));
         d.write("y.json", editedMission(built("b", "s"), "\"node_admission\": false", "\"node_admission\": true"));
         // An index holding null is passed over, so it adds no unreadable finding.
         d.write("AGENT_MISSION_INDEX.json", "null\n");
       },
       "FAIL", {"mission_boundary_failure:" + built("b", "s").mission_id, "mission_unreadable:z.json"}, 1,
       {"false", "false", "true", "false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir missions, out;
    c.fill(missions);
    const std::string dir = out.at("closeout");
    EvidenceFreezeResult r;
    ASSERT_FALSE(CloseoutMission(missions.path(), dir, at(), r));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.findings, c.findings);
    EXPECT_EQ(r.output_dir, dir);
    EXPECT_EQ(r.report_path, platform::join(dir, "AGENT_MISSION_CLOSEOUT_REPORT.md"));
    EXPECT_EQ(testsupport::readAll(r.report_path), closeoutReport(c.status, c.count, c.flags));
    EXPECT_EQ(testsupport::names(dir),
              (Strings{"AGENT_MISSION_CLOSEOUT_REPORT.md", "AGENT_MISSION_INDEX.json", "SHA256SUMS.txt"}));
    jsonx::Value index;
    ASSERT_FALSE(jsonx::parse(testsupport::readAll(platform::join(dir, "AGENT_MISSION_INDEX.json")), index));
    // With no missions the index may be null rather than an empty list, so both are taken as zero.
    EXPECT_EQ(index.isNull() ? 0 : static_cast<int>(index.size()), c.count);
  }
}

// Each of the first three cases also has a later fault, so the expected finding shows which check
// runs first. For instance, the second names a missing mission directory as well as a blank
// output, and the output is what gets reported.
TEST(Closeout, RefusalsInStepOrder) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string missions, output;
    std::string error;  // "" any error text
    std::string finding;
    std::string outputDir;
  };
  const Case cases[] = {
      {"blank mission dir first", " ", " ", "mission dir is required", "mission_dir_required", ""},
      {"then a blank output", dir.at("nowhere"), "\t", "output dir is required", "output_dir_required", ""},
      {"then the listing", dir.at("nowhere"), dir.at("out"), "", "mission_list_failed", dir.at("out")},
      {"then the directory", dir.path(), dir.write("file", "x"), "", "mkdir_failed", dir.at("file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EvidenceFreezeResult r;
    const platform::Error e = CloseoutMission(c.missions, c.output, at(), r);
    ASSERT_TRUE(e);
    if (!c.error.empty()) {
      EXPECT_EQ(e.text(), c.error);
    }
    EXPECT_EQ(r.status, "FAIL");
    EXPECT_EQ(r.findings, Strings{c.finding});
    // The output directory is reported once both names have passed the blank checks, even if a
    // later step fails.
    EXPECT_EQ(r.output_dir, c.outputDir);
    EXPECT_EQ(r.report_path, "");
    EXPECT_EQ(r.sha256sums, "");
  }
  // The failed listing created no output directory.
  EXPECT_EQ(testsupport::names(dir.path()), Strings{"file"});
}

TEST(Closeout, IntoTheMissionDirectoryItself) {
  testsupport::TempDir dir;
  const MissionRecord m = built("g", "s");
  ASSERT_FALSE(WriteMission(dir.path(), m));
  EvidenceFreezeResult r;
  ASSERT_FALSE(CloseoutMission(dir.path(), dir.path(), at(), r));
  EXPECT_EQ(r.status, "PASS");
  // The checksums cover what already lay in the output directory, so here the mission file is
  // listed beside the closeout's own files.
  EXPECT_NE(testsupport::readAll(r.sha256sums).find("./" + m.mission_id + ".json"), std::string::npos);
  // A second closeout reads its own index as no mission and passes again.
  ASSERT_FALSE(CloseoutMission(dir.path(), dir.path(), at(), r));
  EXPECT_EQ(r.status, "PASS");
}

}  // namespace
}  // namespace agentmesh

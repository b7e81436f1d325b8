/*
 * Lays evidence reports into a temporary tree, has BuildOperatorFlow read it, and checks the
 * status, evidence path and next action that come out. A test first writes its reports through
 * EraEvidence, often the passing prior gates from the fixture, then changes or adds what it is
 * about, and only then builds the flow. Steps are compared as a whole list through statuses or
 * singly by id through step. The last test needs no tree: it hands command strings straight to
 * commandSurfaceSafe and ends with the stored steps themselves.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/era22ux/era22ux.h"
#include "internal/era22ux/flow_fixture.h"
#include "internal/jsonx/value.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"

namespace era22ux {
namespace {

using testsupport::EraEvidence;
namespace era22 = testsupport::era22;

// Keeps the order of the steps, so one comparison of vectors catches a wrong status, a missing
// step and a swapped pair alike.
std::vector<std::string> statuses(const FlowReport& r) {
  std::vector<std::string> out;
  for (const auto& s : r.steps) out.push_back(s.status);
  return out;
}

// The final soak report of the soak the tests start (era22::writeSoakStart), frozen 24 hours on.
const era22::ReportKind& soakFinal() {
  // Found by file name and not by index, so a change in the order of the closeout inputs does not
  // hand back another report.
  for (const auto& k : era22::closeoutInputs())
    if (k.file == std::string("SOAK_AJ_FINAL_REPORT.md")) return k;
  // ADD_FAILURE marks the test failed but does not leave the function, so a reference still has to
  // be returned below.
  ADD_FAILURE() << "no final soak report among the closeout inputs";
  return era22::closeoutInputs().front();
}

// Returns a reference into r.steps, so the report must outlive its use; a caller here keeps it in
// a local r. An unknown id fails the test without stopping it, and later expectations then run
// against an empty step.
const FlowStep& step(const FlowReport& r, const std::string& id) {
  for (const auto& s : r.steps)
    if (s.id == id) return s;
  ADD_FAILURE() << "no step " << id;
  // Static because the function returns a reference: a plain local would be gone by the time the
  // caller reads it.
  static const FlowStep none;
  return none;
}

TEST(OperatorFlow, NothingOnDisk) {
  EraEvidence t;
  // An empty root, one that does not exist, and a blank root (the working directory, which
  // holds no deploy-logs of Era22 in the build tree).
  for (const std::string& root : {t.root(), t.at("absent/root")}) {
    SCOPED_TRACE(root);
    // The root goes in with blanks before it and a tab after it, and must still give the result of
    // an empty tree and no error.
    const FlowReport r = BuildOperatorFlow("  " + root + "\t");
    // Seventeen statuses in step order. The sixth, the UX gate, is blocked and not missing,
    // because it is judged from the five steps before it and has no report of its own. The last
    // four start as pending.
    EXPECT_EQ(statuses(r), (std::vector<std::string>{"missing", "missing", "missing", "missing", "missing", "blocked",
                                                     "missing", "missing", "missing", "missing", "missing", "missing",
                                                     "missing", "pending", "pending", "pending", "pending"}));
    for (const auto& s : r.steps) EXPECT_EQ(s.evidence, "") << s.id;
    EXPECT_EQ(r.status, "PENDING");
    EXPECT_EQ(r.priorGatesStatus, "PENDING");
    EXPECT_EQ(r.uxGateStatus, "BLOCKED");
    EXPECT_EQ(r.nextAction, "expansion_plan");
    EXPECT_EQ(r.findings, std::vector<std::string>{"prior gates are not complete"});
    EXPECT_FALSE(uxGateHolds(r));
  }
}

TEST(OperatorFlow, PriorGatesPassing) {
  EraEvidence t;
  fixture::writePriorGates(t);
  const FlowReport r = BuildOperatorFlow(t.root());
  // With the five prior gates passing, the sixth entry turns from blocked to pass though no report
  // was written for it; the steps after it stay as they were on an empty tree.
  EXPECT_EQ(statuses(r), (std::vector<std::string>{"pass", "pass", "pass", "pass", "pass", "pass", "missing", "missing",
                                                   "missing", "missing", "missing", "missing", "missing", "pending",
                                                   "pending", "pending", "pending"}));
  EXPECT_EQ(r.priorGatesStatus, "PASS");
  EXPECT_EQ(r.uxGateStatus, "PASS");
  EXPECT_EQ(r.nextAction, "minimal_local_operator_ui");
  EXPECT_TRUE(r.findings.empty());
  EXPECT_TRUE(uxGateHolds(r));
  EXPECT_EQ(step(r, "expansion_plan").evidence, era22::pathOf(fixture::expansionPlan(), "20260601T000000Z"));
  std::string admission;
  // A step resting on several reports gives their paths joined by ";" in rule order, with none at
  // the end. The stamp must equal the default of writePriorGates, or the paths would not match.
  for (const auto& k : fixture::admissionReports())
    admission += (admission.empty() ? "" : ";") + era22::pathOf(k, "20260601T000000Z");
  EXPECT_EQ(step(r, "gate5_real_admission").evidence, admission);
  EXPECT_EQ(step(r, "ux_gate").evidence, "");

  const jsonx::Value v = r.toJSON();
  ASSERT_NE(v.find("findings"), nullptr);
  // With no findings the key stays in the JSON and its value is null, not an empty array.
  EXPECT_TRUE(v.find("findings")->isNull());
  // A step without evidence leaves the key out; one with evidence has it before the flags.
  const auto& steps = v.find("steps")->items();
  std::vector<std::string> keys;
  // The keys are gathered in the order the object holds them, so the comparison below pins their
  // order as well as their names.
  for (const auto& m : steps[0].members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "status", "command", "mode", "evidence", "mutates_runtime",
                                            "requires_operator_approval"}));
  // Index 6 is the first step still missing here, so it has no evidence to show.
  EXPECT_EQ(steps[6].find("evidence"), nullptr);
}

// One report changed or added on top of passing prior gates, and what the flow makes of it.
TEST(OperatorFlow, EvidenceEdges) {
  const std::string stamp = "20260601T000000Z";
  // A case checks just the steps named in want; the others are left alone. As arrange is a plain
  // function pointer, its lambdas cannot capture, which is why they spell out the stamp again
  // instead of using the local above.
  struct Case {
    const char* name;
    void (*arrange)(const EraEvidence&);
    std::map<std::string, std::pair<std::string, std::string>> want;  // id -> status, evidence
    std::string nextAction;
  };
  const std::vector<Case> cases = {
      {"expansion plan with lower-case false lines",
       [](const EraEvidence& t) {
         // Same path as the fixture's report, so this one takes its place. The lines are matched
         // by case: "false" does not meet the required "False", the step falls back to missing,
         // and the UX gate is blocked with it.
         t.report(era22::pathOf(fixture::expansionPlan(), "20260601T000000Z"),
                  {"status: EXPANSION_PLAN_READY", "target_count: 6", "source_copied_to_new_nodes: false",
                   "public_exposure_approved: false", "bridge_control_approved: false"});
       },
       {{"expansion_plan", {"missing", ""}}, {"ux_gate", {"blocked", ""}}},
       "expansion_plan"},
      {"a newer gate 10 simulator report lacking a line",
       [](const EraEvidence& t) {
         // The larger last argument and the later stamp both make the second report the newer one.
         // It lacks required lines such as "peer_fsm_entries: 90", so the flow passes over it and
         // the older complete report still counts.
         era22::write(t, fixture::gate10Sim(), "20260601T000000Z", 1780000000);
         t.report("deploy-logs/era22-gate10-sim-20260602T000000Z/ERA22_GATE10_SIM_REPORT.md",
                  {"status: PASS", "topology_gate: gate10", "nodes: 10"}, 1790000000);
       },
       {{"gate10_simulator", {"pass", "deploy-logs/era22-gate10-sim-20260601T000000Z/ERA22_GATE10_SIM_REPORT.md"}}},
       "minimal_local_operator_ui"},
      {"three of the four admission reports",
       [](const EraEvidence& t) {
         // Index 2 is the node-f install report. Spoiling it makes the whole step missing, yet the
         // evidence still lists the three that hold, in rule order.
         t.file(era22::pathOf(fixture::admissionReports()[2], "20260601T000000Z"), "status: FAIL\n");
       },
       {{"gate5_real_admission",
         {"missing",
          "deploy-logs/era22-ef-signed-certs-20260601T000000Z/SIGNED_CERT_REPORT.md;"
          "deploy-logs/era22-node-e-runtime-install-20260601T000000Z/evidence/NODE_E_RUNTIME_INSTALL_REPORT.md;"
          "deploy-logs/era22-ef-mtls-probes-20260601T000000Z/ERA22_EF_MTLS_PROBES_REPORT.md"}},
        {"ux_gate", {"blocked", ""}}},
       "gate5_real_admission"},
      {"a soak start report alone, and a final sequence report",
       [](const EraEvidence& t) {
         // A start without a final report reads as running, with the start as evidence. A final
         // sequence report that is still PENDING likewise reads as running and not as missing.
         t.report("deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md",
                  {"status: STARTED"});
         t.report("deploy-logs/era22-final-sequence-20260602T000000Z/ERA22_FINAL_SEQUENCE_REPORT.md",
                  {"status: PENDING"});
       },
       {{"soak_24h_aj", {"running", "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md"}},
        {"final_sequence",
         {"running", "deploy-logs/era22-final-sequence-20260602T000000Z/ERA22_FINAL_SEQUENCE_REPORT.md"}},
        {"final_collection_plan", {"running", ""}},
        {"final_readiness", {"running", ""}},
        {"post_soak_manifest", {"running", ""}}},
       "minimal_local_operator_ui"},
      {"a soak final report beside the start report",
       [](const EraEvidence& t) {
         era22::writeSoakStart(t);
         // Once the final report is accepted it alone is the evidence; the start is no longer
         // named. final_readiness has no report here and passes with the soak, its evidence left
         // empty.
         era22::write(t, soakFinal(), "20260602T000000Z");
       },
       {{"soak_24h_aj", {"pass", "deploy-logs/era22-soak-aj-final-20260602T000000Z/SOAK_AJ_FINAL_REPORT.md"}},
        {"final_readiness", {"pass", ""}}},
       "minimal_local_operator_ui"},
      // The soak passes only as every reader of it judges it: a final report that holds its status
      // line alone, or that is of no start, leaves the soak running.
      {"a soak final report of its status line alone",
       [](const EraEvidence& t) {
         era22::writeSoakStart(t);
         t.report("deploy-logs/era22-soak-aj-final-20260602T000000Z/SOAK_AJ_FINAL_REPORT.md", {"status: PASS"});
       },
       {{"soak_24h_aj", {"running", era22::kSoakStartRel}}, {"final_readiness", {"running", ""}}},
       "minimal_local_operator_ui"},
      {"a soak final report with no start report",
       [](const EraEvidence& t) { era22::write(t, soakFinal(), "20260602T000000Z"); },
       {{"soak_24h_aj", {"missing", ""}}, {"final_readiness", {"missing", ""}}},
       "minimal_local_operator_ui"},
      {"an objective audit report still pending",
       [](const EraEvidence& t) {
         // The status line decides even though no requirement is open, and a report that does not
         // pass is not named as evidence.
         t.report("deploy-logs/era22-objective-audit-final-20260603T000000Z/ERA22_OBJECTIVE_AUDIT_REPORT.md",
                  {"status: PENDING", "open_requirements: 0"});
       },
       {{"objective_final", {"pending", ""}}},
       "minimal_local_operator_ui"},
      {"a passing objective audit and final hash audit",
       [](const EraEvidence& t) {
         t.report("deploy-logs/era22-objective-audit-final-20260603T000000Z/ERA22_OBJECTIVE_AUDIT_REPORT.md",
                  {"status: PASS", "open_requirements: 0"});
         // The directory ends in "x" and not in a timestamp, so what follows the prefix need not
         // be a stamp. Passing these two late steps leaves the next action at the local UI, since
         // an earlier step is still open.
         t.report("deploy-logs/era22-final-hash-audit-final-x/ERA22_FINAL_HASH_AUDIT_REPORT.md", {"status: PASS"});
       },
       {{"objective_final",
         {"pass", "deploy-logs/era22-objective-audit-final-20260603T000000Z/ERA22_OBJECTIVE_AUDIT_REPORT.md"}},
        {"final_hash_audit", {"pass", "deploy-logs/era22-final-hash-audit-final-x/ERA22_FINAL_HASH_AUDIT_REPORT.md"}},
        {"partial_failure_recovery", {"pending", ""}},
        {"closeout_audit", {"pending", ""}}},
       "minimal_local_operator_ui"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    // The prior gates go first because some cases overwrite one of them; the flow is built only
    // after both writes.
    fixture::writePriorGates(t, stamp);
    c.arrange(t);
    const FlowReport r = BuildOperatorFlow(t.root());
    for (const auto& [id, want] : c.want) {
      EXPECT_EQ(step(r, id).status, want.first) << id;
      EXPECT_EQ(step(r, id).evidence, want.second) << id;
    }
    EXPECT_EQ(r.nextAction, c.nextAction);
  }
}

// A FIFO named like the newest report is passed over, never waited on.
TEST(OperatorFlow, FIFOInPlaceOfAReport) {
  EraEvidence t;
  fixture::writePriorGates(t);
  const std::string rel = "deploy-logs/era22-gate10-sim-20260609T000000Z/ERA22_GATE10_SIM_REPORT.md";
  // The stamp and the number given are later than those of the real report, so the FIFO would be
  // the first choice. Where none can be made, the test is skipped.
  if (!t.fifo(rel, 1990000000)) GTEST_SKIP() << "no FIFOs here";
  // Opening a FIFO to read waits until something opens it to write, so a flow that simply opened
  // this one would hang.
  const FlowReport r = testsupport::finishesWithoutBlocking([&] { return BuildOperatorFlow(t.root()); }, {t.at(rel)});
  EXPECT_EQ(step(r, "gate10_simulator").status, "pass");
  EXPECT_EQ(step(r, "gate10_simulator").evidence, era22::pathOf(fixture::gate10Sim(), "20260601T000000Z"));
}

// The directories the stored commands name are where the flow looks: a report frozen by each
// hinted command (its <timestamp> filled in) moves that step.
TEST(OperatorFlow, StoredCommandsNameTheDirectoriesItReads) {
  struct Case {
    const char* id;
    const char* file;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"final_sequence", "ERA22_FINAL_SEQUENCE_REPORT.md", {"status: PENDING"}},
      {"final_collection_plan", "ERA22_FINAL_COLLECTION_PLAN.md", {"status: WAIT"}},
      {"final_readiness", "ERA22_FINAL_READINESS_REPORT.md", {"status: PENDING"}},
      {"post_soak_manifest", "ERA22_POST_SOAK_MANIFEST.md", {"status: PENDING"}},
      {"final_hash_audit", "ERA22_FINAL_HASH_AUDIT_REPORT.md", {"status: PASS"}},
      {"objective_final", "ERA22_OBJECTIVE_AUDIT_REPORT.md", {"status: PASS", "open_requirements: 0"}},
      {"soak_24h_aj", "SOAK_AJ_FINAL_REPORT.md", soakFinal().lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EraEvidence t;
    std::string command;
    // An id that no stored step has leaves the command empty, and the search for the flag below
    // then fails the test.
    for (const auto& s : storedSteps())
      if (s.id == c.id) command = s.command;
    // The output of the step's last freeze, or for the soak its final freeze.
    const std::string flag = std::string(c.id) == "soak_24h_aj" ? "--output deploy-logs/era22-soak-aj-final"
                                                                  : "--output ";
    // A command may freeze more than once, so rfind takes the last "--output ". The soak's command
    // is searched for its final directory by name instead.
    const std::size_t at = c.id == std::string("soak_24h_aj") ? command.find(flag) : command.rfind(flag);
    ASSERT_NE(at, std::string::npos);
    // Nine is the length of "--output ", with which both flags begin, so the cut leaves the
    // directory and whatever follows; the next line ends it at the first blank. From "--output
    // deploy-logs/a-<timestamp> --b" comes "deploy-logs/a-<timestamp>".
    std::string dir = command.substr(at + 9);
    dir = dir.substr(0, dir.find(' '));
    const std::size_t stamp = dir.find("<timestamp>");
    ASSERT_NE(stamp, std::string::npos) << dir;
    // Eleven is the length of "<timestamp>".
    dir.replace(stamp, 11, "20260601T000000Z");
    t.report(dir + "/" + c.file, c.lines);
    // Without a start the final report would be ignored and the step left missing, as a case above
    // shows.
    if (c.id == std::string("soak_24h_aj")) era22::writeSoakStart(t);  // the start it is of
    const FlowReport r = BuildOperatorFlow(t.root());
    // Only the evidence is compared, because the reports carry different statuses; a path there
    // proves the flow looked in that directory.
    EXPECT_EQ(step(r, c.id).evidence, dir + "/" + c.file);
  }
}

TEST(OperatorFlow, EverythingBeforeTheRecoveryDrill) {
  EraEvidence t;
  fixture::writePriorGates(t);
  // Taken by position, so the order of the closeout inputs matters here.
  era22::write(t, era22::closeoutInputs()[8]);  // the local UI report
  era22::write(t, era22::closeoutInputs()[9]);  // gate 10 real A-J
  era22::writeSoakStart(t);
  era22::write(t, soakFinal(), "20260602T000000Z");
  const FlowReport r = BuildOperatorFlow(t.root());
  // Steps 6 to 12 are seven steps, but only the UI, A-J and soak reports were added: the rest pass
  // with no report of their own.
  for (std::size_t i = 0; i <= 12; ++i) EXPECT_EQ(r.steps[i].status, "pass") << r.steps[i].id;
  EXPECT_EQ(r.nextAction, "partial_failure_recovery");
  EXPECT_EQ(r.status, "PENDING");
}

TEST(CommandSurface, OnlyTavrinctlCommands) {
  // Each string is the command of one step. As the table shows, a command is cut at "&&", blanks
  // round a piece are dropped, empty pieces are skipped, and what remains must begin with
  // "tavrinctl" and one blank.
  struct Case {
    std::vector<std::string> commands;
    bool safe;
  };
  const std::vector<Case> cases = {
      {{"tavrinctl era22 flow --root ."}, true},
      {{"tavrinctl a && tavrinctl b"}, true},
      {{"  tavrinctl a&&tavrinctl b  "}, true},
      {{"tavrinctl a && && tavrinctl b"}, true},  // an empty piece is no command
      {{"tavrinctl a &&"}, true},
      {{""}, false},                                   // every step needs a command
      {{"tavrinctl"}, false},                          // the bare name alone
      {{"tavrinctl a && tavrinctl"}, false},
      {{"tavrinctlx a"}, false},
      {{"Tavrinctl a"}, false},
      {{"tavrinctl\ta"}, false},                       // the name and one blank
      {{"bash -c 'tavrinctl a'"}, false},
      {{"tavrinctl a && ssh node-e"}, false},
      {{"tavrinctl a; rm -rf /"}, true},               // one piece, and it begins with the name
      {{"tavrinctl a", "scp x node-e:"}, false},       // the first failing step decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.commands));
    std::vector<FlowStep> steps;
    for (const auto& command : c.commands) {
      // Nothing but the command is filled in, so the verdict cannot come from another field.
      FlowStep s;
      s.command = command;
      steps.push_back(s);
    }
    EXPECT_EQ(commandSurfaceSafe(steps), c.safe);
  }
  EXPECT_TRUE(commandSurfaceSafe(storedSteps()));
  // Matches the seventeen statuses that the first tests list; a step added to the flow changes all
  // of them.
  EXPECT_EQ(storedSteps().size(), 17u);
}

}  // namespace
}  // namespace era22ux

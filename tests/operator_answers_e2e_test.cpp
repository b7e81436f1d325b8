// What an operator reads in a text answer beside its status: the warning lines of a run that
// passed or was not what it looked like, and the data lines (where a run wrote, the phrase it
// wants) that its JSON answer holds too. Each row builds a small root, runs one command from it
// and reads the lines it must show, and those it must not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"
#include "tests/bridge_install_tree.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;
using Args = std::vector<std::string>;

const char* const kStart = "deploy-logs/era22-soak-aj-start-";
const char* const kStartReport = "/ERA22_SOAK_AJ_START_REPORT.md";
const char* const kPreflight = "deploy-logs/era22-partial-failure-preflight-20261216T130000Z/"
                               "PARTIAL_FAILURE_PREFLIGHT_REPORT.md";

// A soak start report in the folder of that stamp.
void soakStart(const TempDir& t, const std::string& stamp, const std::string& runID,
               const std::string& start = "2026-12-16T12:00:00Z") {
  const std::string report = "status: STARTED\nrun_id: " + runID + "\nstart_utc: " + start + "\n";
  t.write(kStart + stamp + kStartReport, report);
  // The manifest the start block writes beside it: a soak is counted only from a start it verifies.
  t.write(kStart + stamp + "/SHA256SUMS.txt", platform::sha256Hex(report) + "  ERA22_SOAK_AJ_START_REPORT.md\n");
}

// A preflight frozen for a run id, in the lines its freeze writes.
void preflight(const TempDir& t, const std::string& runID) {
  t.write(kPreflight, "# Era22 Partial Failure Preflight Report\n\nstatus: PARTIAL_FAILURE_PREFLIGHT_READY\nrun_id: " +
                          runID + "\nexecution_gate: POST_SOAK_ONLY\n");
}

// A final objective audit that passed, which alone makes the final sequence PASS.
void objectiveFinal(const TempDir& t) {
  t.write("deploy-logs/era22-objective-audit-final-20261216T130000Z/ERA22_OBJECTIVE_AUDIT_REPORT.md",
          "status: PASS\nopen_requirements: 0\n");
}

// A controlled execution's manifest, its execution id and policy its own.
std::string manifest(const TempDir& t, const std::string& name, const std::string& executionID,
                     const std::string& rule) {
  std::string text = actingtrees::manifestText();
  text.replace(text.find("\"exec-1\""), 8, actingtrees::jsonString(executionID));
  text.replace(text.find("\"deny\""), 6, actingtrees::jsonString(rule));
  return t.write(name, text);
}

// Runs kez from the root and wants it to pass.
void kez(const TempDir& t, const Args& args, const char* status) {
  const auto r = runProgram(testsupport::kezBin(), args, t.path());
  ASSERT_NE(r.out.find(std::string("\nstatus: ") + status + "\n"), std::string::npos) << r.out;
}

Args execution(const std::string& manifestName, const std::string& output) {
  return {"epf", "controlled-execution", "--root", ".", "--manifest", manifestName, "--approval",
          actingtrees::kExecPhrase, "--output", output};
}
Args rollback(const std::string& pack, const std::string& output) {
  return {"epf", "controlled-rollback", "--root", ".", "--rollback", pack, "--approval", actingtrees::kBackPhrase,
          "--output", output};
}

void executed(const TempDir& t, const std::string& output) {
  manifest(t, "m1.json", "exec-1", "deny");
  kez(t, execution("m1.json", output), "PASS_CONTROLLED_EXECUTION_PERFORMED");
}

struct Row {
  const char* name;
  std::function<void(const TempDir&)> setup;
  bool tavrinctl;
  Args args;
  int code;
  // Texts the answer holds ("{at:x}" stands for the root's x), and texts it must not hold.
  std::vector<std::string> shown;
  std::vector<std::string> notShown = {};
  // The run changes nothing: it runs again with --json, whose warnings are the text's.
  bool again = false;
};

std::string filled(const TempDir& t, std::string text) {
  for (std::size_t at; (at = text.find("{at:")) != std::string::npos;) {
    const std::size_t end = text.find('}', at);
    text.replace(at, end + 1 - at, t.at(text.substr(at + 4, end - at - 4)));
  }
  return text;
}

// The texts of the answer's "warning:" lines.
std::vector<std::string> warningLines(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = out.find("\nwarning: ", at)) != std::string::npos;) {
    at += 10;
    found.push_back(out.substr(at, out.find('\n', at) - at));
  }
  return found;
}

TEST(OperatorAnswers, TextLinesAndWarnings) {
  const auto none = [](const TempDir&) {};
  const std::string dueLater = "2026-12-16T13:00:00Z";
  const std::vector<Row> rows = {
      // ---- a verb of an acting flow, mistyped ----
      {"epf verb one letter off", none, false, {"epf", "controled-execution", "--root", "."}, 0,
       {"\nstatus: PLAN_ONLY\n", "\nwarning: unknown_verb_did_you_mean:controlled-execution\n"}, {}, true},
      {"epf verb in capitals with _", none, false, {"epf", "CONTROLLED_ROLLBACK"}, 0,
       {"\nstatus: PLAN_ONLY\n", "\nwarning: unknown_verb_did_you_mean:controlled-rollback\n"}},
      {"epf verb two letters off", none, false, {"epf", "adapter-certfy"}, 0,
       {"\nwarning: unknown_verb_did_you_mean:adapter-certify\n"}},
      {"epf word near no acting verb", none, false, {"epf", "rollback"}, 0, {"\nstatus: PLAN_ONLY\n"}, {"\nwarning:"}},
      // ---- the bridge flows' phrases ----
      {"pilot without its phrase", none, false, {"bridge", "private-lab-pilot", "vantel-bridge"}, 2,
       {"\napproval_required: OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ\nfinding: bridge_private_lab_pilot_approval_required\n"}},
      {"candidate without its phrase", none, false, {"bridge", "admission-candidate", "vantel-bridge"}, 2,
       {"\napproval_required: APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE\n"}},
      {"install with a wrong phrase", none, false,
       {"bridge", "admission-install", "vantel-bridge", "--approval", "APPROVE"}, 2,
       {"\napproval_required: APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL\n"}},
      // ---- the controlled execution and its rollback ----
      {"execution names its folder", [](const TempDir& t) { manifest(t, "m1.json", "exec-1", "deny"); }, false,
       execution("m1.json", "ev"), 0,
       {"\nstatus: PASS_CONTROLLED_EXECUTION_PERFORMED\n", "\noutput_dir: {at:ev}\n"}, {"\nwarning:"}},
      {"execution into a folder with a pack", [](const TempDir& t) { executed(t, "ev"); }, false,
       execution("m1.json", "ev"), 0,
       {"\nstatus: BLOCKED_TARGET_ROOT_UNSAFE\n",
        "\nmessage: EPF private controlled execution refused: the evidence folder {at:ev} already holds the rollback "
        "pack of an earlier execution",
        "Give a new --output, or run again", "\noutput_dir: {at:ev}\nfinding: output_dir_holds_rollback_pack\n"}},
      {"rollback of the newest execution", [](const TempDir& t) { executed(t, "ev"); }, false,
       rollback("ev/ROLLBACK_PACK.json", "rb"), 0,
       {"\nstatus: PASS_CONTROLLED_ROLLBACK_PERFORMED\n", "\noutput_dir: {at:rb}\n"}, {"\nwarning:"}},
      {"rollback run twice",
       [](const TempDir& t) {
         executed(t, "ev");
         kez(t, rollback("ev/ROLLBACK_PACK.json", "rb1"), "PASS_CONTROLLED_ROLLBACK_PERFORMED");
       },
       false, rollback("ev/ROLLBACK_PACK.json", "rb2"), 0,
       {"\nstatus: PASS_CONTROLLED_ROLLBACK_PERFORMED\n",
        "\nwarning: no state file in place: nothing was removed or restored\n"}},
      {"rollback of an older execution",
       [](const TempDir& t) {
         manifest(t, "m1.json", "exec\n1", "deny");
         kez(t, execution("m1.json", "ev1"), "PASS_CONTROLLED_EXECUTION_PERFORMED");
         manifest(t, "m2.json", "exec-2", "allow");
         kez(t, execution("m2.json", "ev2"), "PASS_CONTROLLED_EXECUTION_PERFORMED");
       },
       false, rollback("ev1/ROLLBACK_PACK.json", "rb"), 0,
       {"\nstatus: PASS_CONTROLLED_ROLLBACK_PERFORMED\n",
        "\nwarning: rollback_replaced_state_not_left_by_its_execution: the state file in place (sha256 ",
        "is not the one execution \"exec\\n1\" wrote", "Roll back the newest execution first.\n"}},
      // ---- the soak ----
      {"one soak start", [](const TempDir& t) { soakStart(t, "20261216T120000Z", "soak-1"); }, true,
       {"era22", "soak-status", "--root", ".", "--now", dueLater}, 1, {"\nstatus: RUNNING\n"}, {"\nwarning:"}},
      {"a second soak start",
       [](const TempDir& t) {
         soakStart(t, "20261216T110000Z", "soak-1", "2026-12-16T11:00:00Z");
         soakStart(t, "20261216T120000Z", "soak-2");
       },
       true, {"era22", "soak-status", "--root", ".", "--now", dueLater}, 1,
       {"\nrun_id: soak-2\n",
        "\nwarning: 2 soak start reports: the 24 hours are counted from the newest, "
        "deploy-logs/era22-soak-aj-start-20261216T120000Z/ERA22_SOAK_AJ_START_REPORT.md (run_id soak-2); a later "
        "start began them anew\n"},
       {}, true},
      {"a preflight of another run",
       [](const TempDir& t) {
         soakStart(t, "20261216T120000Z", "soak-2\x1b[2J");
         preflight(t, "soak-1");
       },
       true, {"era22", "soak-status", "--root", ".", "--now", dueLater}, 1,
       {"\nwarning: the partial-failure preflight deploy-logs/era22-partial-failure-preflight-20261216T130000Z/"
        "PARTIAL_FAILURE_PREFLIGHT_REPORT.md names run_id soak-1, not the soak's run_id \"soak-2\\x1b[2J\": freeze "
        "the preflight again for this soak\n"},
       {}, true},
      {"a preflight of the soak's run",
       [](const TempDir& t) {
         soakStart(t, "20261216T120000Z", "soak-1");
         preflight(t, "soak-1");
       },
       true, {"era22", "soak-status", "--root", ".", "--now", dueLater}, 1, {"\nstatus: RUNNING\n"}, {"\nwarning:"}},
      // ---- the final sequence ----
      {"sequence PASS beside a running soak",
       [](const TempDir& t) {
         soakStart(t, "20261216T120000Z", "soak-1");
         objectiveFinal(t);
       },
       true, {"era22", "final-sequence", "--root", ".", "--now", dueLater}, 0,
       {"\nstatus: PASS\nnext_action: Era22 closeout complete; preserve final SHA256SUMS and closeout bundle\n"
        "warning: status PASS beside soak_status RUNNING (remaining_seconds 82800): the final objective audit "
        "passed, but the soak has not by this clock",
        "\nsoak_status: RUNNING\n"},
       {}, true},
      {"sequence PASS with no soak started", [](const TempDir& t) { objectiveFinal(t); }, true,
       {"era22", "final-sequence", "--root", "."}, 0,
       {"\nwarning: status PASS beside soak_status MISSING_START_EVIDENCE (remaining_seconds 0)"}},
      {"sequence still running", [](const TempDir& t) { soakStart(t, "20261216T120000Z", "soak-1"); }, true,
       {"era22", "final-sequence", "--root", ".", "--now", dueLater}, 1, {"\nstatus: RUNNING\n"}, {"\nwarning:"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    ASSERT_NO_FATAL_FAILURE(row.setup(t));
    const std::string program = row.tavrinctl ? testsupport::tavrinctlBin() : testsupport::kezBin();
    const auto r = runProgram(program, row.args, t.path());
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    for (const std::string& text : row.shown) EXPECT_NE(r.out.find(filled(t, text)), std::string::npos) << text << "\n" << r.out;
    for (const std::string& text : row.notShown) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    if (!row.again) continue;
    // The JSON answer's warnings are the text's, each in full.
    Args json = row.args;
    json.push_back("--json");
    const auto j = runProgram(program, json, t.path());
    jsonx::Value v;
    ASSERT_FALSE(jsonx::parse(j.out, v)) << j.out;
    std::vector<std::string> warnings;
    if (const jsonx::Value* list = v.find("warnings"); list && list->isArray())
      for (const jsonx::Value& w : list->items()) warnings.push_back(textutil::lineValue(w.asString()));
    EXPECT_EQ(warnings, warningLines(r.out)) << j.out;
  }
}

// A second run into one evidence folder, and a pack its own folder's manifest does not list as
// it is (refused, nothing changed): each answer names what to change. A rollback or an install into a folder that holds an
// earlier one's evidence is refused with that evidence as it was (the earlier record of the state
// before its act), as an execution into a folder that holds a rollback pack is.
TEST(OperatorAnswers, ASecondRunIntoOneFolderAndAChangedPackSayWhatToChange) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    Args args;
    int code;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
    const char* kept;  // the folder whose files the run leaves as they were, or none
  };
  const auto appended = [](const TempDir& t, const std::string& name, const std::string& more) {
    t.write(name, testsupport::readAll(t.at(name)) + more);
  };
  const std::string evSums = platform::join("ev", "SHA256SUMS.txt");
  const std::vector<Case> cases = {
      {"rollback from a pack changed in its folder",
       [&](const TempDir& t) {
         executed(t, "ev");
         appended(t, "ev/ROLLBACK_PACK.json", "\n");
       },
       rollback("ev/ROLLBACK_PACK.json", "rb"), 0,
       {"\nstatus: BLOCKED_ROLLBACK_PACK_INVALID\n",
        "\nfinding: rollback_pack_not_in_its_manifest: ev/ROLLBACK_PACK.json does not match " + evSums + "\n"},
       {"PASS_CONTROLLED_ROLLBACK_PERFORMED"}, "sandbox"},
      {"rollback from a pack its folder's manifest does not list",
       [&](const TempDir& t) {
         executed(t, "ev");
         t.write("ev/SHA256SUMS.txt", "");
       },
       rollback("ev/ROLLBACK_PACK.json", "rb"), 0,
       {"\nstatus: BLOCKED_ROLLBACK_PACK_INVALID\n",
        "\nfinding: rollback_pack_not_in_its_manifest: ev/ROLLBACK_PACK.json does not match " + evSums + "\n"},
       {"PASS_CONTROLLED_ROLLBACK_PERFORMED"}, "sandbox"},
      {"rollback from a pack in a folder with no manifest",
       [&](const TempDir& t) {
         executed(t, "ev");
         t.write("pack/ROLLBACK_PACK.json", testsupport::readAll(t.at("ev/ROLLBACK_PACK.json")));
       },
       rollback("pack/ROLLBACK_PACK.json", "rb"), 0, {"\nstatus: PASS_CONTROLLED_ROLLBACK_PERFORMED\n"},
       {"\nwarning:"}, nullptr},
      {"a second rollback into one folder",
       [](const TempDir& t) {
         executed(t, "ev");
         kez(t, rollback("ev/ROLLBACK_PACK.json", "rb"), "PASS_CONTROLLED_ROLLBACK_PERFORMED");
       },
       rollback("ev/ROLLBACK_PACK.json", "rb"), 0,
       {"\nstatus: BLOCKED_TARGET_ROOT_UNSAFE\n",
        "\nmessage: EPF private controlled rollback refused: the evidence folder rb already holds the evidence of an "
        "earlier rollback",
        "Give a new --output, or run again", "\noutput_dir: {at:rb}\nfinding: output_dir_holds_rollback_evidence\n"},
       {"PASS_CONTROLLED_ROLLBACK_PERFORMED"}, "rb"},
      {"a rollback into a folder holding a rollback's report alone",
       [](const TempDir& t) {
         executed(t, "ev");
         t.write("rb/ROLLBACK_REPORT.md", "# an earlier rollback\n");
       },
       rollback("ev/ROLLBACK_PACK.json", "rb"), 0, {"\nfinding: output_dir_holds_rollback_evidence\n"}, {}, "rb"},
      {"a second install into one folder",
       [](const TempDir& t) {
         bridgetree::candidate(t);
         const auto r = runProgram(testsupport::kezBin(), bridgetree::installArgs(t), t.path());
         ASSERT_EQ(r.code, 0) << r.out;
       },
       {}, 2,
       {"\nstatus: BLOCKED\n",
        "\nmessage: Bridge admission install refused: the evidence folder {at:ev} already holds the evidence of an "
        "earlier install",
        "Give a new --output, or run again", "\nfinding: output_dir_holds_admission_install_evidence\n"},
       {}, "ev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    ASSERT_NO_FATAL_FAILURE(c.setup(t));
    const Args args = c.args.empty() ? bridgetree::installArgs(t) : c.args;
    const std::vector<std::string> before = c.kept ? actingtrees::snapshot(t.at(c.kept)) : std::vector<std::string>{};
    // The targets of the two acts: the sandbox's state file, the install root.
    const auto targets = [&t] { return std::vector{actingtrees::snapshot(t.at("sandbox")), actingtrees::snapshot(t.at("inst"))}; };
    const auto targetsBefore = targets();
    const auto r = runProgram(testsupport::kezBin(), args, t.path());
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(filled(t, text)), std::string::npos) << text << "\n" << r.out;
    for (const std::string& text : c.notShown) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    if (c.kept == nullptr) continue;
    EXPECT_EQ(actingtrees::snapshot(t.at(c.kept)), before);
    EXPECT_EQ(targets(), targetsBefore);
  }
}

}  // namespace

// `status` and the era20 verbs of the operator program as a black box: Era20 evidence trees
// built in a temp dir, arguments in, exit code and both streams out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/era20closeout/era20_fixture.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

using era20fixture::EraEvidence;
using testsupport::runProgram;

// Each call starts the built program as a process of its own and waits for its exit code and both
// streams, so a later call sees what an earlier one did only through the evidence tree on disk.
testsupport::ProgramResult tavrinctl(const std::vector<std::string>& args) {
  return runProgram(testsupport::tavrinctlBin(), args);
}

// The whole text answer for a root without evidence. The title has to stay the first line, spelled
// exactly so, because other tests step over it by its length to compare the rest under another
// title.
const char* const kEmptyRootAnswer =
    "TavrinCTL Status\n"
    "status: PENDING\n"
    "open_requirements: 6\n"
    "requirement: node-a source handoff ready status=missing\n"
    "requirement: node-d runtime-only package ready status=missing\n"
    "requirement: node-a orchestrator server probe complete status=missing\n"
    "requirement: node-d binary-only runtime admission complete status=missing\n"
    "requirement: A/B/C/D fleet verifier PASS status=missing\n"
    "requirement: Era20 server closeout PASS status=missing\n";

TEST(Era20Front, EmptyRoot) {
  EraEvidence t;
  auto r = tavrinctl({"status", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kEmptyRootAnswer);
  EXPECT_EQ(r.err, "");

  // An open requirement gives exit code 1 in JSON as in text, so a script can go by the code
  // alone. The keys are gathered in the order they were printed, which makes their order part of
  // the check.
  r = tavrinctl({"status", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 1);
  jsonx::Value v;
  // Parsing answers with an error, so false means success. A failure ends the test here, since the
  // lookups below dereference what they find in v.
  ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "requirements", "open_requirements", "findings"}));
  EXPECT_EQ(v.find("requirements")->size(), 6u);
  EXPECT_EQ(v.find("open_requirements")->asInt(), 6);

  // The family's own audit: the same lines under its own title; words after the options are ignored.
  r = tavrinctl({"era20", "closeout-audit", "--root", t.root(), "extra", "--json"});
  EXPECT_EQ(r.code, 1);
  // sizeof counts the closing NUL: 16 letters and 1 make 17, which skips the title and its line
  // break and lands on "status: PENDING". The text form also shows that --json after the plain
  // word "extra" was not taken as an option.
  EXPECT_EQ(r.out, std::string("Tavrin Era20 Closeout Audit\n") + (kEmptyRootAnswer + sizeof("TavrinCTL Status")));
}

TEST(Era20Front, OmissionPathToPass) {
  EraEvidence t;
  era20fixture::omittedPrerequisites(t);
  auto r = tavrinctl({"status", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  // An approved omission replaces the two node-d requirements with one approval line, and the
  // fleet line asks for A/B/C only: 6 - 2 + 1 = 5 lines, four of them passed and the closeout
  // still open.
  EXPECT_EQ(r.out, std::string("TavrinCTL Status\nstatus: PENDING\nopen_requirements: 1\n") +
                       "requirement: node-d omission approved status=pass evidence=" + era20fixture::kOmissionReport +
                       "\n"
                       "requirement: node-a source handoff ready status=pass evidence="
                       "deploy-logs/era20-node-a-source-handoff-1/ERA20_NODE_A_SOURCE_HANDOFF_REPORT.md\n"
                       "requirement: node-a orchestrator server probe complete status=pass evidence="
                       "deploy-logs/era20-node-a-orchestrator-1/ERA20_NODE_A_ORCHESTRATOR_REPORT.md\n"
                       "requirement: A/B/C fleet verifier PASS status=pass evidence="
                       "deploy-logs/era20-fleet-verify-abc-1/FLEET_VERIFY_ABC_REPORT.md\n"
                       "requirement: Era20 server closeout PASS status=missing\n");

  // The output goes below the root's own deploy-logs, where the later status runs find it as the
  // closeout evidence that was missing.
  const std::string out = t.at("deploy-logs/era20-server-closeout-20260102T030405Z");
  r = tavrinctl({"era20", "closeout-freeze", "--root", t.root(), "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "status: ERA20_SERVER_PASS\noutput_dir: " + out + "\n");
  EXPECT_EQ(r.err, "");
  const std::string report = testsupport::readAll(platform::join(out, "ERA20_SERVER_CLOSEOUT_REPORT.md"));
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 13);
  // The line breaks on both sides make this match a whole line, not a part of a longer one.
  EXPECT_NE(report.find("\nruntime_install_performed: false\n"), std::string::npos);
  EXPECT_NE(report.find("\nnode_d_omitted: true\n"), std::string::npos);
  // An independent tool checks the manifest where there is one. The cd is needed because sha256sum
  // looks up relative names from the working folder.
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    auto check = testsupport::runShell("cd '" + out + "' && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }

  // A newer omission report that does not approve cancels nothing.
  t.report("deploy-logs/era20-node-d-omission-20260109T000000Z/ERA20_NODE_D_OMISSION_REPORT.md",
           {"status: NODE_D_OMISSION_WITHDRAWN"}, 9000);
  for (const char* title : {"TavrinCTL Status", "Tavrin Era20 Closeout Audit"}) {
    std::vector<std::string> args = {"status", "--root", t.root()};
    if (std::string(title) != "TavrinCTL Status") args = {"era20", "closeout-audit", "--root", t.root()};
    r = tavrinctl(args);
    EXPECT_EQ(r.code, 0) << r.out;
    // rfind from position 0 can match only at the start, so this compares the first three lines
    // and leaves the requirement lines open.
    EXPECT_EQ(r.out.rfind(std::string(title) + "\nstatus: PASS\nopen_requirements: 0\n", 0), 0u) << r.out;
  }
  r = tavrinctl({"status", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 0);
  // No comma follows null, so findings is also the last key, as in the key list of the empty root.
  EXPECT_NE(r.out.find("\n  \"findings\": null\n"), std::string::npos) << r.out;
}

// The root is a path, not a pattern: a root whose name reads as a pattern matching the
// sibling "g1" never passes on g1's evidence, and passes once it holds that evidence itself.
TEST(Era20Front, TheRootIsAPathNotAPattern) {
  std::vector<std::string> names = {"g[1]", "g[0-9]"};
  if (platform::separator() == '/')  // names Windows does not allow
    for (const char* n : {"g?", "g*"}) names.emplace_back(n);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EraEvidence t;
    era20fixture::omittedPrerequisites(t);
    // The freeze completes the evidence before it is moved, so that g1 can pass.
    auto r = tavrinctl({"era20", "closeout-freeze", "--root", t.root(), "--output",
                        t.at("deploy-logs/era20-server-closeout-20260102T030405Z")});
    ASSERT_EQ(r.code, 0) << r.err;
    t.dir("g1");
    ASSERT_FALSE(platform::renameNoReplace(t.at("deploy-logs"), t.at("g1/deploy-logs")));
    // The control: g1 passes after the move, so a PENDING answer below cannot come from evidence
    // damaged on the way.
    r = tavrinctl({"status", "--root", t.at("g1")});
    ASSERT_EQ(r.code, 0) << r.out;

    // The oddly named root gets an empty deploy-logs beside the complete g1. Were the name
    // expanded as a pattern, "g[1]" would reach g1 and answer PASS.
    t.dir(name + "/deploy-logs");
    r = tavrinctl({"status", "--root", t.at(name)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kEmptyRootAnswer);
    r = tavrinctl({"era20", "closeout-audit", "--root", t.at(name)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, std::string("Tavrin Era20 Closeout Audit\n") + (kEmptyRootAnswer + sizeof("TavrinCTL Status")));

    // The rename refuses an existing target, so the empty root goes first. Afterwards g1 is gone,
    // and a pass can come only from the folder with the literal name.
    ASSERT_FALSE(platform::removeAll(t.at(name)));
    ASSERT_FALSE(platform::renameNoReplace(t.at("g1"), t.at(name)));
    r = tavrinctl({"status", "--root", t.at(name)});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("TavrinCTL Status\nstatus: PASS\nopen_requirements: 0\n", 0), 0u) << r.out;
  }
}

TEST(Era20Front, RefusalsAndUsage) {
  EraEvidence t;
  era20fixture::omittedPrerequisites(t);
  EraEvidence open;
  era20fixture::omittedPrerequisites(open);
  // With the fleet report gone the freeze counts 1 open requirement, not 2: the closeout it is
  // about to make is not among its prerequisites.
  EXPECT_FALSE(platform::removeAll(open.at("deploy-logs/era20-fleet-verify-abc-1")));
  // A regular file stands where the output's parent folder would have to be, which fails even for
  // a user whom permissions do not stop.
  t.file("plain-file", "x");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  // Code 1 is a freeze that was understood but refused or failed; code 2 is a command line
  // problem, and asking a verb for help counts as one. All of them leave stdout empty.
  const std::vector<Case> cases = {
      {"no output", {"era20", "closeout-freeze", "--root", t.root()}, 1,
       "era20 closeout freeze failed: output directory is required\n"},
      {"blank output", {"era20", "closeout-freeze", "--root", t.root(), "--output", " "}, 1,
       "era20 closeout freeze failed: output directory is required\n"},
      {"open prerequisite", {"era20", "closeout-freeze", "--root", open.root(), "--output", open.at("out")}, 1,
       "era20 closeout freeze failed: era20 prerequisites are not complete: 1 open requirements\n"},
      {"unwritable output", {"era20", "closeout-freeze", "--root", t.root(), "--output", t.at("plain-file/out")}, 1,
       "era20 closeout freeze failed: ..."},
      {"no verb", {"era20"}, 2, "missing era20 command\n"},
      {"verb in another case", {"era20", "Closeout-Audit"}, 2, "unknown era20 command: Closeout-Audit\n"},
      {"help word as the verb", {"era20", "-h"}, 2, "unknown era20 command: -h\n"},
      {"help after status", {"status", "-h"}, 2,
       "Usage of status:\n  -json\n    \temit JSON\n  -root string\n    \tevidence root (default \".\")\n"},
      {"help after the freeze", {"era20", "closeout-freeze", "-h"}, 2,
       "Usage of era20 closeout-freeze:\n  -output string\n    \tserver closeout output directory\n  -root string\n"
       "    \tevidence root (default \".\")\n"},
      {"the freeze has no --json", {"era20", "closeout-freeze", "--json"}, 2,
       "flag provided but not defined: -json\n..."},
      {"help after the audit", {"era20", "closeout-audit", "-h"}, 2, "Usage of era20 closeout-audit:\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = tavrinctl(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // The size test keeps the subtraction from wrapping below zero on a short text. The three dots
    // are cut off and the rest must open stderr, for messages whose tail is not pinned here.
    if (c.err.size() > 3 && c.err.substr(c.err.size() - 3) == "...")
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  // The freeze refused for its open prerequisite made no output folder.
  EXPECT_FALSE(platform::exists(open.at("out")));
}

// Evidence that the operator names after a report but that is no regular file: a FIFO is
// never opened (status must not hang), and a name holding a line break stays on its line.
TEST(Era20Front, OddEvidenceNames) {
  EraEvidence t;
  era20fixture::omittedPrerequisites(t);
  const std::string fifo = "deploy-logs/era20-server-closeout-9/ERA20_SERVER_CLOSEOUT_REPORT.md";
  // Where no FIFO can be made this part is skipped. Opening one for reading with no writer would
  // block, hence the guarded run. The entry counts as incomplete, not missing.
  if (t.fifo(fifo, 9000)) {
    auto r = testsupport::finishesWithoutBlocking([&] { return tavrinctl({"status", "--root", t.root()}); },
                                              {t.at(fifo)});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("requirement: Era20 server closeout PASS status=incomplete\n"), std::string::npos) << r.out;
  }
  if (platform::separator() == '/') {
    // A directory name with a line break: the evidence path is shown escaped on one line.
    t.report("deploy-logs/era20-server-closeout-a\nstatus: PASS/ERA20_SERVER_CLOSEOUT_REPORT.md", {"ERA20_SERVER_PASS"},
             9500);
    auto r = tavrinctl({"status", "--root", t.root()});
    EXPECT_EQ(r.code, 0);
    // Three heading lines and five requirements make 8; a raw line break from the folder's name
    // would make 9 and could pass for a status line of its own.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8) << r.out;
  }
}

}  // namespace

// The canary command as a black box: the built tavrinctl run on small evidence trees, the
// chain from prepare to run over default directories, and the approval sequence's ready gate
// read back by the run stage.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/canaryux/canary.h"
#include "internal/canaryux/monitor.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"
#include "internal/sequenceux/sequence_fixture.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;

// Runs the built program with "canary" ahead of the given words. A test that omits --root, or
// gives a relative one, has to pass workDir, or the run would use the test's own current
// directory.
ProgramResult canary(std::vector<std::string> args, const std::string& workDir = "") {
  args.insert(args.begin(), "canary");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

// Splits an answer for comparison line by line. Only one empty piece at the end is removed, so
// "a\n" gives {a} and a doubled newline at the end still leaves an empty line to be noticed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Writes deploy-logs/<folder>/<report> saying the word, with a manifest that lists it.
std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text,
                     std::int64_t mtime = 1780000000) {
  // The returned path is later compared with the evidence fields of the records, so it must name
  // the report itself.
  const std::string path = t.write("deploy-logs/" + folder + "/" + report, text);
  // The hash is taken from the text in memory, in sha256sum's layout of hash, two spaces and name,
  // and the manifest lists this one report only.
  t.write("deploy-logs/" + folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + report + "\n");
  // A fixed time makes the order of several runs independent of how fast the test writes them;
  // ANewerRunThatCannotBeListedIsNotPassedOver relies on this with a later value. The manifest
  // keeps its natural time.
  testsupport::setMtime(path, mtime);
  return path;
}

// The folder name is fixed, so a test that needs a second, newer run has to call evidence with
// another name.
std::string finalVerifier(const TempDir& t, const std::string& text) {
  return evidence(t, "era69-era72-final-verifier-20260601T000000Z", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md", text);
}

// The directories below <root>/deploy-logs whose names begin with the prefix.
std::vector<std::string> dirsWithPrefix(const std::string& root, const std::string& prefix) {
  // Stays empty when deploy-logs cannot be listed, which turns into an empty result rather than an
  // error.
  std::vector<platform::DirEntry> entries;
  (void)platform::listDir(platform::join(root, "deploy-logs"), entries);  // none: no directory yet
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, prefix)) found.push_back(platform::join({root, "deploy-logs", e.name}));
  return found;
}

// Checks the shape of a default directory's stamp, not whether the date exists. The length is
// tested first so that index 8 and substr(15) are valid. 20260601T000000000Z fits with 19
// characters; 20260601T000000Z has 16 and does not.
bool stampShaped(const std::string& stamp) {  // YYYYMMDDThhmmss000Z
  if (stamp.size() != 19 || stamp[8] != 'T' || stamp.substr(15) != "000Z") return false;
  for (std::size_t i = 0; i < 15; i++)
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return false;
  return true;
}

// Uses EXPECT because an ASSERT cannot return from a function that has a result. On bad input the
// test is marked as failed with the text shown, and the caller goes on with whatever the value
// holds.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(text, v)) << text;
  return v;
}

// Covers the words and options that are refused before a verb does its work. Help counts as a
// usage exit too: -h and --help give code 2 and print to stderr.
TEST(CanaryFront, WordsAndOptions) {
  TempDir work;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  } cases[] = {
      {{}, 2, "missing canary command\n"},
      {{"Plan"}, 2, "unknown canary command: Plan\n"},
      {{"plan", "-h"}, 2, "Usage of canary plan:\n..."},
      {{"plan", "--output", "x"}, 2, "flag provided but not defined: -output\nUsage of canary plan:\n..."},
      {{"plan", "--root"}, 2, "flag needs an argument: -root\n..."},
      {{"run-freeze", "--help"}, 2, "Usage of canary run-freeze:\n..."},
      {{"monitor-plan", "--output", "x"}, 2, "flag provided but not defined: -output\n..."},
      {{"monitor-plan", "-h"}, 2, "Usage of canary monitor-plan:\n..."},
      {{"closeout-freeze", "--bogus"}, 2, "flag provided but not defined: -bogus\nUsage of canary closeout-freeze:\n..."},
      {{"monitor-freeze", "--json=maybe"}, 2, "invalid boolean value \"maybe\" for -json: ..."},
      {{"monitor-check-freeze", "--output"}, 2, "flag needs an argument: -output\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The working directory is empty and most rows give no root, so a verb that ran in spite of
    // its bad option would leave deploy-logs here.
    ProgramResult r = canary(c.args, work.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // An expectation ending in three dots is cut by three characters and compared as a prefix;
    // without them the whole of stderr must match.
    if (textutil::hasSuffix(c.err, "..."))
      EXPECT_TRUE(textutil::hasPrefix(r.err, c.err.substr(0, c.err.size() - 3))) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  // The help text is read from stderr, where the usage goes even when it was asked for.
  const std::string usage = canary({"plan-freeze", "-h"}).err;
  for (const char* help : {"evidence root (default \".\")", "output evidence directory", "emit JSON"})
    EXPECT_NE(usage.find(help), std::string::npos) << help;
  EXPECT_EQ(testsupport::names(work.path()), std::vector<std::string>{});  // nothing was written
}

// A word that is not an option ends them: "--output x" after it is ignored.
TEST(CanaryFront, StrayWordEndsTheOptions) {
  TempDir work;
  // No --root can be given after the stray word, as it would be ignored as well, so the run
  // depends on the default root and the working directory.
  ProgramResult r = canary({"plan-freeze", "extra", "--output", "x"}, work.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  // The only entry is deploy-logs: x was not taken as the output directory, and the freeze fell
  // back to its default place.
  EXPECT_EQ(testsupport::names(work.path()), std::vector<std::string>{"deploy-logs"});
  // An assertion, since the next line takes element 0.
  ASSERT_EQ(dirsWithPrefix(work.path(), "era73-tavrinctl-canary-plan-").size(), 1u);
  const std::string name = platform::baseName(dirsWithPrefix(work.path(), "era73-tavrinctl-canary-plan-")[0]);
  EXPECT_TRUE(stampShaped(name.substr(std::string("era73-tavrinctl-canary-plan-").size()))) << name;
  // With the default root the path is printed without a leading "./".
  EXPECT_NE(r.out.find("output_dir: " + platform::join("deploy-logs", name) + "\n"), std::string::npos) << r.out;
}

TEST(CanaryPlanCommand, EmptyRootPrintsAndWritesNothing) {
  TempDir t;
  ProgramResult r = canary({"plan", "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> want = {"Tavrin Canary tavrinctl Plan", "status: BLOCKED_PENDING_ERA69_ERA72_PASS",
                                   "can_run_live: false", "era69_era72_status: MISSING"};
  // The approval and network flags come from the command table, while mutates_runtime=false is
  // written out, so a step that claimed to change the runtime would fail here.
  for (const auto& s : canaryux::canaryCommands())
    want.push_back("command: " + s.id + " era=" + std::to_string(s.era) + " requires_operator_approval=" +
                   (s.flag("requires_operator_approval") ? "true" : "false") +
                   " requires_network=" + (s.flag("requires_network") ? "true" : "false") +
                   " mutates_runtime=false `" + s.command + "`");
  EXPECT_EQ(lines(r.out), want);
  // Four heading lines and ten commands. The fixed count catches a table that lost steps, which
  // the loop above would follow without complaint.
  EXPECT_EQ(want.size(), 14u);
  EXPECT_EQ(testsupport::names(t.path()), std::vector<std::string>{});
}

// A blocked freeze is still a complete one: code 1, but the directory holds the full set of files,
// and this test checks their content, sums and modes.
TEST(CanaryPlanCommand, FreezeOnAnEmptyRoot) {
  TempDir t;
  ProgramResult r = canary({"plan-freeze", "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> dirs = dirsWithPrefix(t.path(), "era73-tavrinctl-canary-plan-");
  ASSERT_EQ(dirs.size(), 1u);
  const std::string dir = dirs[0];
  const char* report = "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md";
  const char* json = "ERA73_TAVRINCTL_CANARY_PLAN.json";
  const char* log = "connection-log-era73-tavrinctl-canary-plan.tsv";
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Tavrin Canary tavrinctl Plan Freeze",
                                                    "status: BLOCKED_PENDING_ERA69_ERA72_PASS", "output_dir: " + dir,
                                                    "report: " + platform::join(dir, report),
                                                    "json: " + platform::join(dir, json),
                                                    "sha256sums: " + platform::join(dir, "SHA256SUMS.txt")}));
  // The expected names stand in byte order: '.' sorts before '_', so the record precedes the
  // report, and capitals precede the lower-case log name.
  EXPECT_EQ(testsupport::names(dir), (std::vector<std::string>{json, report, "SHA256SUMS.txt", log}));

  // The files are what the stage renders for the record it froze.
  const std::string recordText = testsupport::readAll(platform::join(dir, json));
  const jsonx::Value rec = parsed(recordText);
  // The time is taken from the record and given back to BuildPlan, so both sides carry the same
  // created_utc. This works only if the printed time parses back without loss.
  timeutil::Time created;
  ASSERT_FALSE(timeutil::parseRFC3339(rec.getString("created_utc"), created));
  // By now the root contains the freeze's own directory. The rebuilt plan must still be the same,
  // so the stage may not take its own output for evidence of the final verifier.
  const canaryux::Plan again = canaryux::BuildPlan(t.path(), created);
  EXPECT_EQ(testsupport::readAll(platform::join(dir, report)), canaryux::renderReport(again));
  EXPECT_EQ(recordText, jsonx::evidenceJSON(again.toJSON()));
  EXPECT_NE(recordText.find("-ClientCertPath \\u003cclient.crt\\u003e"), std::string::npos);
  EXPECT_TRUE(textutil::hasSuffix(recordText, "}\n"));
  // Without evidence the key is left out altogether, not written as an empty string.
  EXPECT_EQ(rec.find("era69_era72_evidence"), nullptr);
  // The log has a heading and one row, whose time is the record's own created_utc and not a second
  // reading of the clock.
  EXPECT_EQ(testsupport::readAll(platform::join(dir, log)),
            "timestamp_utc\tconnection_id\tresult\n" + rec.getString("created_utc") +
                "\tlocal-era73-tavrinctl-canary-plan\tno-network-no-runtime-mutation\n");

  // The manifest lists the three other files and not itself.
  std::vector<std::string> sums;
  for (const char* f : {report, json, log})
    sums.push_back(platform::sha256Hex(testsupport::readAll(platform::join(dir, f))) + "  " + f);
  // Whole lines are sorted, and a line begins with its hash, so the manifest is ordered by hash
  // and not by file name.
  std::sort(sums.begin(), sums.end());
  EXPECT_EQ(testsupport::readAll(platform::join(dir, "SHA256SUMS.txt")), textutil::joinStrings(sums, "\n") + "\n");
  // An independent tool reads the manifest as well. It resolves the names against the current
  // directory, which is why the shell changes into it first.
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    ProgramResult check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }
  if (platform::hasPermissionBits()) {
    platform::FileInfo info;
    ASSERT_FALSE(platform::stat(dir, info));
    // The directory is compared through createdMode, the files below with a plain 0644, so the
    // files must have exactly that mode. The mask 0777 leaves only the permission bits.
    EXPECT_EQ(info.mode & 0777, testsupport::createdMode(0755));
    for (const char* f : {report, json, log, "SHA256SUMS.txt"}) {
      ASSERT_FALSE(platform::stat(platform::join(dir, f), info));
      EXPECT_EQ(info.mode & 0777, 0644u) << f;
    }
  }
}

TEST(CanaryPlanCommand, CompleteWithCRLFPassesAsJSON) {
  TempDir t;
  // With CRLF line ends a reader that splits at "\n" gets "status: COMPLETE\r"; the trailing "\r"
  // must not become part of the status.
  const std::string path = finalVerifier(t, "# Final verifier\r\n\r\nstatus: COMPLETE\r\nnotes: ok\r\n");
  ProgramResult r = canary({"plan", "--root", t.path(), "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const jsonx::Value v = parsed(r.out);
  // Pins the order of the keys as well as their presence, so a new or moved field in the record
  // has to be changed here too.
  EXPECT_EQ(evidencekit::keysOf(v),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "era69_era72_status",
                                      "era69_era72_evidence", "can_run_live", "requires_network", "mutates_runtime",
                                      "network_contact_performed", "live_run_performed", "write_operations",
                                      "automatic_admissions", "public_exposure", "bridge_control_mode",
                                      "ai_direct_mutation", "commands", "findings"}));
  EXPECT_EQ(v.getString("schema"), "tavrin.era73_era76.tavrinctl_canary_plan.v1");
  EXPECT_EQ(v.getString("status"), "PASS");
  // The evidence's own word is reported unchanged: COMPLETE is good enough for the plan to say
  // PASS, but it is not rewritten to PASS.
  EXPECT_EQ(v.getString("era69_era72_status"), "COMPLETE");
  EXPECT_EQ(v.getString("era69_era72_evidence"), path);
  EXPECT_TRUE(v.find("can_run_live")->asBool());
  // No findings means a null value under a key that is present.
  EXPECT_TRUE(v.find("findings")->isNull());
  EXPECT_NE(r.out.find("-ClientCertPath <client.crt> -ClientKeyPath <client.key>"), std::string::npos);
  EXPECT_EQ(r.out.find("\\u003c"), std::string::npos);
}

// A newer run whose directory cannot be listed is not passed over for an older report that
// passes: the plan reads the newer report by its name, or finds it unreadable.
TEST(CanaryPlanCommand, ANewerRunThatCannotBeListedIsNotPassedOver) {
  struct Case {
    std::uint32_t mode;
    const char* status;  // the final verifier status the plan reports
  };
  // 0311 takes away the right to list but keeps the right to enter, so a file whose name is known
  // can still be opened and its BLOCKED is read. Mode 0 takes away both, so the report cannot be
  // opened and counts as UNREADABLE.
  const Case cases[] = {{0311, "BLOCKED"}, {0, "UNREADABLE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir t;
    finalVerifier(t, "status: COMPLETE\n");
    // Newer in both respects a reader might go by: the stamp in the folder name is a day later,
    // and the file time is 1790000000 against the default 1780000000.
    const std::string newer = evidence(t, "era69-era72-final-verifier-20260602T000000Z",
                                       "ERA69_ERA72_FINAL_VERIFIER_REPORT.md", "status: BLOCKED\n", 1790000000);
    const std::string dir = platform::dirName(newer);
    (void)platform::chmod(dir, c.mode);
    std::vector<platform::DirEntry> entries;
    // If the listing still succeeds, the mode has no effect for this user and the case would prove
    // nothing. The mode is put back before the skip, which leaves the whole test, so that the
    // temporary directory can be removed.
    if (!platform::listDir(dir, entries)) {
      (void)platform::chmod(dir, 0755);
      GTEST_SKIP() << "directories stay listable here (no permission bits, or administrator rights)";
    }
    ProgramResult r = canary({"plan", "--root", t.path(), "--json"});
    (void)platform::chmod(dir, 0755);
    // The mode has been restored just before the checks, so a failed expectation cannot leave a
    // locked directory behind.
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const jsonx::Value v = parsed(r.out);
    EXPECT_NE(v.getString("status"), "PASS");
    EXPECT_EQ(v.getString("era69_era72_status"), c.status);
    // Even the unreadable report is named as the evidence, so the operator sees which run stands
    // in the way.
    EXPECT_EQ(v.getString("era69_era72_evidence"), newer);
  }
}

// The approve stage's freeze, the run stage's freeze and the approval sequence's ready gate,
// all into default directories under one root.
TEST(CanaryChain, PrepareApproveRunOverDefaultDirectories) {
  // The order of the steps matters, since a stage reads what earlier ones left under the same
  // root; each step checks its exit code before the next depends on it.
  TempDir t;
  finalVerifier(t, "status: COMPLETE\n");
  ProgramResult prep = canary({"prepare-freeze", "--root", t.path()});
  EXPECT_EQ(prep.code, 0) << prep.out << prep.err;
  EXPECT_NE(prep.out.find("\nchecklist: "), std::string::npos);

  // Approve needs this beside the prepare freeze. BlankRootKeepsItsLetter has a passing prepare
  // without it and stops at BLOCKED_PENDING_OPERATOR_APPROVAL.
  evidence(t, "era69-operator-approval-verify-20260601T000000000Z", "ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md",
           "# Tavrin Era69 Operator Approval Verify\n\nstatus: PASS\n");
  ProgramResult approve = canary({"approve-freeze", "--root", t.path()});
  EXPECT_EQ(approve.code, 0) << approve.out << approve.err;
  // The exit code is 0 although the status is not PASS: for this stage READY_FOR_SCOPE_COMMIT is
  // the good outcome.
  EXPECT_NE(approve.out.find("status: READY_FOR_SCOPE_COMMIT\n"), std::string::npos) << approve.out;

  // The ready gate written by the approval sequence itself.
  t.write(sequenceux::testutil::kCanonicalRel,
          "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s\", \"approved\": true, "
          "\"execute_switch\": true, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
          "\"operator_approval_id\": \"op-7\", \"guardian_validation_id\": \"g-7\", \"quorum_id\": \"q-7\", "
          "\"rollback_plan_id\": \"rb-7\", \"revocation_plan_id\": \"rv-7\", \"emergency_freeze_id\": \"ef-7\", "
          "\"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\"}]}\n");
  // The path is kept because the run record must name this very file as its mTLS evidence.
  const std::string mtls = evidence(t, "era69-mtls-material-preflight-20260601T000000Z", sequenceux::testutil::kMTLSName,
                                    "# mTLS material preflight\n\nstatus: PASS\n");
  // The gate belongs to the sequence command, so the canary helper, which always puts its own word
  // first, cannot be used.
  ProgramResult gate = testsupport::runProgram(testsupport::tavrinctlBin(),
                                               {"sequence", sequenceux::testutil::kGate, "--root", t.path()});
  ASSERT_EQ(gate.code, 0) << gate.out << gate.err;
  const std::vector<std::string> gates = dirsWithPrefix(t.path(), "era69-live-canary-ready-gate-");
  // An assertion, because gates[0] is used further down to build the expected evidence path.
  ASSERT_EQ(gates.size(), 1u);

  ProgramResult run = canary({"run-freeze", "--root", t.path(), "--json"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  const jsonx::Value v = parsed(run.out);
  EXPECT_EQ(v.getString("status"), "READY_FOR_LIVE_RUNNER");
  EXPECT_TRUE(v.find("ready_for_live_runner")->asBool());
  EXPECT_TRUE(v.find("findings")->isNull());
  EXPECT_EQ(v.getString("approve_status"), "READY_FOR_SCOPE_COMMIT");
  EXPECT_EQ(v.getString("mtls_preflight_evidence"), mtls);
  // Ties the two commands together: the run stage must find the report that the sequence command
  // wrote, under the directory and file name that command chose.
  EXPECT_EQ(v.getString("ready_gate_evidence"), platform::join(gates[0], "ERA69_LIVE_CANARY_READY_GATE_REPORT.md"));
  const std::string dir = v.getString("output_dir");
  // The directory named in the answer must be the only run directory there, so the record cannot
  // point somewhere else.
  EXPECT_EQ(dirsWithPrefix(t.path(), "era75-tavrinctl-canary-run-"), std::vector<std::string>{dir});
  EXPECT_EQ(testsupport::names(dir),
            (std::vector<std::string>{"ERA75_TAVRINCTL_CANARY_RUN.json", "ERA75_TAVRINCTL_CANARY_RUN_CHECKLIST.md",
                                      "ERA75_TAVRINCTL_CANARY_RUN_REPORT.md", "SHA256SUMS.txt",
                                      "connection-log-era75-tavrinctl-canary-run.tsv"}));
  // The section with the findings closes the report, and an empty list is written as "- none"
  // there while the JSON has null.
  EXPECT_TRUE(textutil::hasSuffix(testsupport::readAll(v.getString("report_path")), "\n## Findings\n\n- none\n"));
  std::vector<std::string> keys = evidencekit::keysOf(v);
  // The paths of the written files are added after the record's own fields, so they are the last
  // six keys.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "checklist_path", "connection_log",
                                      "sha256sums"}));

  // The operator's live read-only run happened outside; the closeout reads the run report back.
  ProgramResult early = canary({"closeout-freeze", "--root", t.path()});
  // The run stage is ready, yet no live run report exists, so the closeout blocks. This call
  // leaves a closeout directory too.
  EXPECT_EQ(early.code, 1);
  EXPECT_NE(early.out.find("status: BLOCKED_PENDING_LIVE_CANARY_PASS\n"), std::string::npos) << early.out;
  // Stands in the tree as the result of the live run, which none of the commands in this test
  // performs.
  evidence(t, "era71-live-readonly-canary-execution-20260602T000000Z", "ERA71_LIVE_READONLY_CANARY_EXECUTION_REPORT.md",
           "# Live read-only canary\n\nstatus: PASS\n");
  ProgramResult closeout = canary({"closeout-freeze", "--root", t.path()});
  EXPECT_EQ(closeout.code, 0) << closeout.out << closeout.err;
  const std::vector<std::string> closeouts = dirsWithPrefix(t.path(), "era76-tavrinctl-canary-closeout-");
  // The number is left open on purpose. The stamp ends in a constant 000, so it tells runs apart
  // only by the second: the two closeouts share one directory if they fall in the same second and
  // have two otherwise.
  ASSERT_FALSE(closeouts.empty());
  EXPECT_EQ(lines(closeout.out).front(), "Tavrin Canary Closeout Freeze");
  EXPECT_NE(closeout.out.find("\nstatus: PASS\n"), std::string::npos);
  // The newline in front anchors the match to the start of a line, and the one behind it to the
  // end.
  EXPECT_NE(closeout.out.find("\nchecklist: " +
                              platform::join(closeouts.back(), "ERA76_TAVRINCTL_CANARY_CLOSEOUT_CHECKLIST.md") + "\n"),
            std::string::npos)
      << closeout.out;
}

TEST(CanaryCloseoutCommand, EmptyRootWritesFiveFiles) {
  TempDir t;
  ProgramResult r = canary({"closeout-freeze", "--root", t.path(), "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  // The run, the live canary and the final verifier are all missing; the status names the run, so
  // that is checked ahead of the other two.
  EXPECT_EQ(v.getString("status"), "BLOCKED_PENDING_ERA75_RUN_PASS");
  EXPECT_EQ(v.getString("run_status"), "MISSING");
  // A missing stage has a status of MISSING but no evidence key.
  EXPECT_EQ(v.find("run_evidence"), nullptr);
  EXPECT_EQ(v.getString("live_canary_status"), "MISSING");
  EXPECT_EQ(v.getString("final_verifier_status"), "MISSING");
  // A blocked closeout writes the same five kinds of file as a passing stage.
  EXPECT_EQ(testsupport::names(v.getString("output_dir")),
            (std::vector<std::string>{"ERA76_TAVRINCTL_CANARY_CLOSEOUT.json",
                                      "ERA76_TAVRINCTL_CANARY_CLOSEOUT_CHECKLIST.md",
                                      "ERA76_TAVRINCTL_CANARY_CLOSEOUT_REPORT.md", "SHA256SUMS.txt",
                                      "connection-log-era76-tavrinctl-canary-closeout.tsv"}));
}

TEST(CanaryMonitorCommand, NoCanaryPlan) {
  TempDir t;
  ProgramResult r = canary({"monitor-plan", "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> want = {"Tavrin Continuous Canary Monitor Plan", "status: BLOCKED_PENDING_ERA73_ERA76_PASS",
                                   "can_start_monitor: false", "era73_era76_status: MISSING"};
  // The three flags are written out as false, so a monitor step that asked for approval, network
  // or a runtime change would fail the comparison.
  for (const auto& s : canaryux::monitorCommands())
    want.push_back("command: " + s.id + " era=" + std::to_string(s.era) +
                   " requires_operator_approval=false requires_network=false mutates_runtime=false `" + s.command + "`");
  EXPECT_EQ(lines(r.out), want);
  // Four heading lines and five commands.
  EXPECT_EQ(want.size(), 9u);
  EXPECT_EQ(testsupport::names(t.path()), std::vector<std::string>{});
  // The printing verb left nothing behind; the freeze verb, equally blocked, does write its
  // directory, which the next line counts.
  EXPECT_EQ(canary({"monitor-freeze", "--root", t.path()}).code, 1);
  EXPECT_EQ(dirsWithPrefix(t.path(), "era77-continuous-canary-monitor-plan-").size(), 1u);
}

// plan-freeze, monitor-freeze and monitor-check-freeze over default directories.
TEST(CanaryMonitorCommand, ChainFromThePlan) {
  TempDir t;
  // PASS is accepted from the final verifier just as COMPLETE is in the other tests.
  finalVerifier(t, "status: PASS\n");
  // The monitor verbs read the frozen plan, so without this step they stay blocked as in
  // NoCanaryPlan.
  EXPECT_EQ(canary({"plan-freeze", "--root", t.path()}).code, 0);
  EXPECT_EQ(canary({"monitor-plan", "--root", t.path()}).code, 0);

  ProgramResult freeze = canary({"monitor-freeze", "--root", t.path(), "--json"});
  EXPECT_EQ(freeze.code, 0) << freeze.out << freeze.err;
  const jsonx::Value v = parsed(freeze.out);
  EXPECT_EQ(v.getString("status"), "PASS");
  // The monitor plan has no checklist, and its record leaves the key out rather than giving an
  // empty path.
  EXPECT_EQ(v.find("checklist_path"), nullptr);
  // The placeholder has bare angle brackets in the answer on stdout, while the frozen record,
  // checked further down, has them escaped.
  EXPECT_NE(freeze.out.find("deploy-logs/era77-continuous-canary-monitor-plan-<timestamp>"), std::string::npos);
  const std::string dir = v.getString("output_dir");
  // One directory only, although monitor-plan ran before on the same root: that verb writes none.
  EXPECT_EQ(dirsWithPrefix(t.path(), "era77-continuous-canary-monitor-plan-"), std::vector<std::string>{dir});
  EXPECT_EQ(testsupport::names(dir),
            (std::vector<std::string>{"ERA77_CONTINUOUS_CANARY_MONITOR_PLAN.json",
                                      "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md", "SHA256SUMS.txt",
                                      "connection-log-era77-continuous-canary-monitor.tsv"}));
  EXPECT_EQ(v.getString("connection_log"), platform::join(dir, "connection-log-era77-continuous-canary-monitor.tsv"));
  // The row's id ends in monitor-plan, while the log's file name stops at monitor. The two are
  // separate names and must not be derived from each other.
  EXPECT_EQ(testsupport::readAll(v.getString("connection_log")),
            "timestamp_utc\tconnection_id\tresult\n" + v.getString("created_utc") +
                "\tlocal-era77-continuous-canary-monitor-plan\tno-network-no-runtime-mutation\n");
  EXPECT_NE(testsupport::readAll(v.getString("json_path")).find("monitor-plan-\\u003ctimestamp\\u003e"),
            std::string::npos);

  ProgramResult check = canary({"monitor-check-freeze", "--root", t.path()});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  const std::vector<std::string> checks = dirsWithPrefix(t.path(), "era77-continuous-canary-monitor-check-");
  // Guards the uses of checks[0] below.
  ASSERT_EQ(checks.size(), 1u);
  const std::string report = platform::join(checks[0], "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK_REPORT.md");
  // The checklist is not the record's name with a suffix: it is MONITOR_CHECKLIST, without the
  // CHECK_ that a derived name would have.
  const std::string checklist = platform::join(checks[0], "ERA77_CONTINUOUS_CANARY_MONITOR_CHECKLIST.md");
  EXPECT_EQ(lines(check.out),
            (std::vector<std::string>{"Tavrin Continuous Canary Monitor Check Freeze", "status: PASS",
                                      "output_dir: " + checks[0], "report: " + report,
                                      "json: " + platform::join(checks[0], "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK.json"),
                                      "checklist: " + checklist,
                                      "sha256sums: " + platform::join(checks[0], "SHA256SUMS.txt")}));
  const jsonx::Value rec =
      parsed(testsupport::readAll(platform::join(checks[0], "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK.json")));
  EXPECT_EQ(rec.getString("era73_era76_status"), "PASS");
  timeutil::Time created;
  ASSERT_FALSE(timeutil::parseRFC3339(rec.getString("created_utc"), created));
  // Rebuilt from the same root and the recorded time, so the two files must equal a fresh
  // rendering byte for byte.
  const canaryux::MonitorCheck again = canaryux::BuildMonitorCheck(t.path(), created);
  EXPECT_EQ(testsupport::readAll(checklist), canaryux::renderMonitorCheckChecklist(again));
  EXPECT_EQ(testsupport::readAll(report), canaryux::renderMonitorCheckReport(again));
}

// Every freeze verb's text answer: its title, its status and the paths it wrote under the
// chosen directory (the connection log left out).
TEST(CanaryFreezeVerbs, TextAnswers) {
  struct Case {
    const char* verb;
    const char* title;
    const char* status;
    // The report adds _REPORT.md to this and the record adds .json. The checklist needs a field of
    // its own because monitor-check-freeze does not build its name that way.
    const char* stem;       // of the report and record names
    const char* checklist;  // nullptr: none
  } cases[] = {
      {"plan-freeze", "Tavrin Canary tavrinctl Plan Freeze", "BLOCKED_PENDING_ERA69_ERA72_PASS",
       "ERA73_TAVRINCTL_CANARY_PLAN", nullptr},
      {"prepare-freeze", "Tavrin Canary Prepare Freeze", "BLOCKED_PENDING_ERA69_ERA72_PASS",
       "ERA73_TAVRINCTL_CANARY_PREPARE", "ERA73_TAVRINCTL_CANARY_PREPARE_CHECKLIST.md"},
      {"approve-freeze", "Tavrin Canary Approve Freeze", "BLOCKED_PENDING_ERA69_ERA72_PASS",
       "ERA74_TAVRINCTL_CANARY_APPROVE", "ERA74_TAVRINCTL_CANARY_APPROVE_CHECKLIST.md"},
      {"run-freeze", "Tavrin Canary Run Freeze", "BLOCKED_PENDING_ERA69_ERA72_PASS", "ERA75_TAVRINCTL_CANARY_RUN",
       "ERA75_TAVRINCTL_CANARY_RUN_CHECKLIST.md"},
      {"closeout-freeze", "Tavrin Canary Closeout Freeze", "BLOCKED_PENDING_ERA75_RUN_PASS",
       "ERA76_TAVRINCTL_CANARY_CLOSEOUT", "ERA76_TAVRINCTL_CANARY_CLOSEOUT_CHECKLIST.md"},
      {"monitor-freeze", "Tavrin Continuous Canary Monitor Plan Freeze", "BLOCKED_PENDING_ERA73_ERA76_PASS",
       "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN", nullptr},
      {"monitor-check-freeze", "Tavrin Continuous Canary Monitor Check Freeze", "BLOCKED_PENDING_ERA73_ERA76_PASS",
       "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK", "ERA77_CONTINUOUS_CANARY_MONITOR_CHECKLIST.md"},
  };
  // One root serves all the verbs. Their output goes to <root>/<verb> and not below deploy-logs,
  // so no freeze turns into evidence for a later one and the expected blocks stay the same.
  TempDir t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    const std::string out = t.at(c.verb);
    ProgramResult r = canary({c.verb, "--root", t.path(), "--output", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> want = {c.title, std::string("status: ") + c.status, "output_dir: " + out,
                                     "report: " + platform::join(out, std::string(c.stem) + "_REPORT.md"),
                                     "json: " + platform::join(out, std::string(c.stem) + ".json")};
    if (c.checklist) want.push_back("checklist: " + platform::join(out, c.checklist));
    want.push_back("sha256sums: " + platform::join(out, "SHA256SUMS.txt"));
    EXPECT_EQ(lines(r.out), want);
    // The directory holds one file more than the answer lists, the connection log: five with a
    // checklist, four without.
    EXPECT_EQ(testsupport::names(out).size(), c.checklist ? 5u : 4u);
  }
}

// A write failure gives code 1 like a blocked freeze, but is told apart by its empty stdout, even
// with --json, and by one line on stderr.
TEST(CanaryErrors, OutputNamingAFile) {
  TempDir t;
  const std::string file = t.write("taken", "x");
  for (const char* verb : {"plan-freeze", "prepare-freeze", "approve-freeze", "run-freeze", "closeout-freeze",
                           "monitor-freeze", "monitor-check-freeze"}) {
    SCOPED_TRACE(verb);
    ProgramResult r = canary({verb, "--root", t.path(), "--output", file, "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, std::string("canary ") + verb + " failed: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
  // Checked after the last verb, so none of the seven may have replaced the file in the way.
  EXPECT_EQ(testsupport::readAll(file), "x");
}

TEST(CanaryErrors, UnclosedBracketInTheRoot) {
  TempDir t;
  // In a file pattern the bracket opens a character set that is never closed, which makes any
  // pattern built from this root malformed.
  const std::string root = t.mkdir("ev[il");
  finalVerifier(t, "status: PASS\n");  // present under the temp dir, yet no pattern can match it
  ProgramResult r = canary({"run-freeze", "--root", root, "--output", t.at("out"), "--json"});
  // A malformed pattern is treated as finding nothing: the answer is a normal blocked record with
  // MISSING stages, not an error on stderr. The output directory lies outside the odd root, so
  // writing is not affected.
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  for (const char* key : {"era69_era72_status", "approve_status", "mtls_preflight_status", "ready_gate_status"})
    EXPECT_EQ(v.getString(key), "MISSING") << key;
  EXPECT_EQ(v.getString("status"), "BLOCKED_PENDING_ERA69_ERA72_PASS");
}

// A root of blanks: the final verification is read under ".", the approve stage's own readers
// and the default directory start from the blanks as given.
TEST(CanaryErrors, BlankRootKeepsItsLetter) {
  // The test creates a directory whose name is two spaces.
  if (platform::separator() != '/') GTEST_SKIP() << "a directory named by blanks needs a POSIX file system";
  TempDir work;
  // This evidence lies directly under the working directory, and the prepare evidence below lies
  // under the blank directory. Each is in one place only, so the statuses show which root each
  // reader used.
  finalVerifier(work, "status: PASS\n");
  const std::string text = "status: PASS\n";
  work.write("  /deploy-logs/era73-tavrinctl-canary-prepare-1/ERA73_TAVRINCTL_CANARY_PREPARE_REPORT.md", text);
  work.write("  /deploy-logs/era73-tavrinctl-canary-prepare-1/SHA256SUMS.txt",
             platform::sha256Hex(text) + "  ERA73_TAVRINCTL_CANARY_PREPARE_REPORT.md\n");
  // Both the blank root and "." are relative, so the working directory is what makes them point
  // into the temporary tree.
  ProgramResult r = canary({"approve-freeze", "--root", "  ", "--json"}, work.path());
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("root"), ".");
  EXPECT_EQ(v.getString("era69_era72_status"), "PASS");
  // PASS can only come from the report under the blank directory; a reader that trimmed the root
  // would say MISSING.
  EXPECT_EQ(v.getString("prepare_status"), "PASS");
  EXPECT_EQ(v.getString("prepare_evidence"),
            "  /deploy-logs/era73-tavrinctl-canary-prepare-1/ERA73_TAVRINCTL_CANARY_PREPARE_REPORT.md");
  // The final verifier and prepare have both been found, so the block has moved on to the next
  // requirement, the operator's approval.
  EXPECT_EQ(v.getString("status"), "BLOCKED_PENDING_OPERATOR_APPROVAL");
  EXPECT_TRUE(textutil::hasPrefix(v.getString("output_dir"), "  /deploy-logs/era74-tavrinctl-canary-approve-"))
      << v.getString("output_dir");
  // Looks on disk under the blank directory, so the printed output path is known to be the real
  // one.
  EXPECT_EQ(dirsWithPrefix(work.at("  "), "era74-tavrinctl-canary-approve-").size(), 1u);
}

// The output directory is printed as chosen; the file paths are cleaned.
TEST(CanaryErrors, OutputPrintedAsChosen) {
  TempDir work;
  // The value has both a leading "./" and a trailing slash, two things that cleaning a path would
  // remove.
  ProgramResult r = canary({"plan-freeze", "--output", "./O/"}, work.path());
  EXPECT_EQ(r.code, 1);
  // output_dir keeps "./O/" while the report path begins with plain O; fromSlash gives the
  // expected path the platform's separator.
  EXPECT_NE(r.out.find("\noutput_dir: ./O/\nreport: " + platform::fromSlash("O/ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md") +
                       "\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

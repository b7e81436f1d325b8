// The bridge plan and scope stages on small evidence trees: what each reads, how the scope
// file is judged, how the two decide, and the exact files they freeze.
#include "internal/bridgeux/bridge.h"
#include "internal/bridgeux/scope.h"

#include <gtest/gtest.h>

#include <optional>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace bridgeux {
namespace {

using testsupport::TempDir;

// Passed to the builds and freezes as their time, so that created_utc and the log rows can be
// compared as exact text.
const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z

// File names, sentences and paths are spelled out here and not taken from the code under test, so
// a changed name or wording there makes a test fail.
const char* const kMonitorReport = "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md";
const char* const kPlanReport = "ERA81_READONLY_BRIDGE_PLAN_REPORT.md";
const char* const kPlanSentence =
    "Era77-Era80 continuous canary monitor PASS evidence is required before read-only bridge plan can be marked ready";
const char* const kScopePlanSentence =
    "Era81 bridge plan PASS evidence and explicit operator-approved bridge scope with CredentialRef are required "
    "before any read-only bridge probe";
// Relative to the evidence root; the tests join it to their temporary folder.
const char* const kScopeFile = "docs/tavrin-platform/era81/readonly-bridge-scope.operator-approved.json";

// Writes deploy-logs/<folder>/<report> with a manifest that lists it (or, tampered, one that
// no longer matches) and sets the report's modification time.
std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text,
                     std::int64_t mtime = 1780000000, bool tampered = false) {
  // Returns the report's full path, which is what the stages are expected to give as evidence.
  const std::string dir = "deploy-logs/" + folder + "/";
  const std::string path = t.write(dir + report, text);
  // The digest is taken from the text in memory and written as a digest, two blanks, the file name
  // and a newline.
  t.write(dir + "SHA256SUMS.txt", platform::sha256Hex(text) + "  " + report + "\n");
  // Rewrites the report after its manifest was made, so the listed digest still belongs to the old
  // text.
  if (tampered) t.write(dir + report, text + "tampered\n");
  // Must follow both writes of the report, because writing a file renews its modification time and
  // the stages choose the newest report by that time.
  testsupport::setMtime(path, mtime);
  return path;
}

// The smallest report the stages can read a status from: a heading and one status line.
std::string statusReport(const std::string& word) { return "# Evidence\n\nstatus: " + word + "\n"; }

// A scope file that passes every rule; its profile, reference and asset values are
// recognisable so that a test can tell they were never copied.
const char* const kPerfectScope = R"({
  "schema": "tavrin.era81.readonly_bridge.scope.v1",
  "approved": true,
  "bridge_profile_id": "PROFILE-zq81",
  "credential_ref": "vault://CREDREF-zq81",
  "credential_secret_logged": false,
  "read_only_mode": true,
  "control_mode": false,
  "asset_scope": [
    {"asset_id": "ASSET-zq81", "address": "camera-zq81.site.local", "allowed_operations": ["GET", "HEAD", "read_probe", "topology_refresh"]}
  ]
})";

// The part the plan report and the scope report have in common, from the command list to the
// Findings heading. It stops just before the first finding, so a test for a PASS record appends "-
// none\n". A changed command or boundary line therefore shows up in both freeze tests.
const std::string kCommandsAndBoundaries =
    "\n## Commands\n\n"
    "- era81_scope_credentialref_freeze: era=81 requires_operator_approval=true requires_network=false "
    "mutates_runtime=false bridge_control_mode=false command=`tavrinctl bridge scope-freeze --root .`\n"
    "- era82_readonly_bridge_probe: era=82 requires_operator_approval=true requires_network=true "
    "mutates_runtime=false bridge_control_mode=false command=`execute approved read-only bridge probe only after "
    "bridge scope PASS`\n"
    "- era83_topology_map_integration: era=83 requires_operator_approval=false requires_network=false "
    "mutates_runtime=false bridge_control_mode=false command=`integrate read-only bridge asset state into "
    "topology/evidence map`\n"
    "- era84_control_mode_denial_proof: era=84 requires_operator_approval=false requires_network=false "
    "mutates_runtime=false bridge_control_mode=false command=`freeze bridge closeout and control-mode denial proof`\n"
    "\n## Boundaries\n\n- network_contact_performed: false\n- live_run_performed: false\n"
    "- write_operations: 0\n- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
    "- ai_direct_mutation: false\n\n## Findings\n\n";

// ---- the plan ----

TEST(BridgePlan, ReadsTheNewestMonitorPlan) {
  // One report to be put on disk. Order in the vector is order of writing, which must not
  // influence the choice.
  struct Report {
    const char* folder;
    std::string text;
    // Decides which report counts. In the case "newest by time", folder z has 1780000000 and
    // folder a has 1780000900, so a is read although z sorts last by name.
    std::int64_t mtime;
    bool tampered;
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
    // The status word as read, not the plan's own status: "pass" is expected back unchanged and
    // still blocks the plan.
    const char* word;
    int newest;  // index of the report read, -1: none
  } cases[] = {
      {"no deploy-logs", {}, "MISSING", -1},
      {"PASS", {{"era77-continuous-canary-monitor-plan-1", statusReport("PASS"), 1780000000, false}}, "PASS", 0},
      {"changed file", {{"era77-continuous-canary-monitor-plan-1", statusReport("PASS"), 1780000000, true}},
       "SHA256_FAIL", 0},
      {"blanks around the word",
       {{"era77-continuous-canary-monitor-plan-1", "# R\n\n  status:   PASS  \t\n", 1780000000, false}}, "PASS", 0},
      {"capital Status", {{"era77-continuous-canary-monitor-plan-1", "# R\n\nStatus: PASS\n", 1780000000, false}},
       "UNKNOWN", 0},
      {"lower-case pass", {{"era77-continuous-canary-monitor-plan-1", statusReport("pass"), 1780000000, false}}, "pass",
       0},
      {"newest by time, not by name",
       {{"era77-continuous-canary-monitor-plan-z", statusReport("BLOCKED_PENDING_ERA73_ERA76_PASS"), 1780000000, false},
        {"era77-continuous-canary-monitor-plan-a", statusReport("PASS"), 1780000900, false}},
       "PASS", 1},
      {"newest blocked wins over an older PASS",
       {{"era77-continuous-canary-monitor-plan-a", statusReport("PASS"), 1780000000, false},
        {"era77-continuous-canary-monitor-plan-z", statusReport("BLOCKED_PENDING_ERA73_ERA76_PASS"), 1780000900, false}},
       "BLOCKED_PENDING_ERA73_ERA76_PASS", 1},
      {"another stage's directory is not read",
       {{"era77-continuous-canary-monitor-check-1", statusReport("PASS"), 1780000000, false}}, "MISSING", -1},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, since all cases share the same expectations.
    SCOPED_TRACE(c.name);
    // A fresh tree for each case; reports left from the case before would otherwise compete for
    // newest.
    TempDir t;
    std::vector<std::string> paths;
    for (const Report& r : c.reports) {
      // Gives the monitor-check folder the report name of its own stage, so that case holds a
      // complete PASS report with a matching manifest that still must not be picked up.
      const bool check = textutil::contains(r.folder, "-check-");
      paths.push_back(evidence(t, r.folder, check ? "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK_REPORT.md" : kMonitorReport,
                               r.text, r.mtime, r.tampered));
    }
    const Plan p = BuildPlan(t.path(), kAt);
    // The gate opens on this exact word alone. SHA256_FAIL, UNKNOWN, "pass" and a blocked status
    // all count as not ready.
    const bool ready = std::string(c.word) == "PASS";
    EXPECT_EQ(p.statusOf("era77_era80"), c.word);
    // With newest at 1 the second path written is expected, with -1 an empty string. A report that
    // fails its digest is still named, so the operator can find it.
    EXPECT_EQ(p.evidenceOf("era77_era80"), c.newest < 0 ? "" : paths[c.newest]);
    EXPECT_EQ(p.status, ready ? "PASS" : kPlanBlocked);
    EXPECT_EQ(p.flag("can_probe_bridge"), ready);
    // A blocked plan gives the same single sentence whatever the reason; the reason itself stands
    // in era77_era80_status.
    EXPECT_EQ(p.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{kPlanSentence});
    const jsonx::Value j = p.toJSON();
    // With no findings the key stays in the JSON with the value null; it is neither left out nor
    // an empty array.
    EXPECT_EQ(j.find("findings")->isNull(), ready);
    // The evidence key works the other way: it is left out altogether when no report was found.
    EXPECT_EQ(j.find("era77_era80_evidence") != nullptr, c.newest >= 0);
    // The separate lookup must agree with what the plan recorded for the same tree.
    EXPECT_EQ(latestEra77Era80Status(t.path()).status, c.word);
  }
  {
    TempDir t;  // an empty manifest verifies, a missing one does not
    evidence(t, "era77-continuous-canary-monitor-plan-1", kMonitorReport, statusReport("PASS"));
    // Replaces the manifest that the helper wrote with an empty one; the report itself stays as it
    // was.
    const std::string sums = t.write("deploy-logs/era77-continuous-canary-monitor-plan-1/SHA256SUMS.txt", "");
    EXPECT_EQ(latestEra77Era80Status(t.path()).status, "PASS");
    EXPECT_EQ(BuildPlan(t.path(), kAt).status, "PASS");
    // The call gives a false value on success. ASSERT stops the test here, because with the
    // manifest still in place the next expectation would test nothing new.
    ASSERT_FALSE(platform::removeFile(sums));
    EXPECT_EQ(latestEra77Era80Status(t.path()).status, "SHA256_FAIL");
  }
}

// Runs on an empty tree, so the record is a blocked one and its key list has no
// era77_era80_evidence.
TEST(BridgePlan, RecordKeysAndCommandTable) {
  TempDir t;
  const jsonx::Value j = BuildPlan(t.path(), kAt).toJSON();
  // Compares the whole list, so an added, dropped or moved key fails. Consumers of the frozen JSON
  // see these names.
  EXPECT_EQ(evidencekit::keysOf(j),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "era77_era80_status", "can_probe_bridge",
                                      "requires_network", "mutates_runtime", "network_contact_performed",
                                      "live_run_performed", "write_operations", "automatic_admissions",
                                      "public_exposure", "bridge_control_mode", "ai_direct_mutation", "commands",
                                      "findings"}));
  EXPECT_EQ(j.getString("schema"), "tavrin.era81_era84.readonly_bridge_plan.v1");
  const auto& steps = j.find("commands")->items();
  // ASSERT and not EXPECT, since the next expectation indexes the first step.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(evidencekit::keysOf(steps[0]),
            (std::vector<std::string>{"id", "era", "command", "requires_operator_approval", "requires_network",
                                      "mutates_runtime", "bridge_control_mode"}));
  // Only the probe step needs the network; no step mutates or enters control mode.
  for (const CommandStep& s : bridgeCommands()) {
    // The comparison works in both directions: the probe must have the flag set, and the other
    // three must have it clear.
    EXPECT_EQ(s.flag("requires_network"), s.id == "era82_readonly_bridge_probe") << s.id;
    EXPECT_FALSE(s.flag("mutates_runtime"));
    EXPECT_FALSE(s.flag("bridge_control_mode"));
  }
}

// Freezes twice: first into a named folder to check the bytes, then with an empty output to check
// the default folder and the way back in through the scope stage.
TEST(BridgePlan, FreezeWritesTheExactFiles) {
  TempDir t;
  const std::string monitor = evidence(t, "era77-continuous-canary-monitor-plan-1", kMonitorReport, statusReport("PASS"));
  // Lies inside the temporary tree but outside deploy-logs, which the MISSING expectation further
  // down depends on.
  const std::string out = t.at("out");
  FreezeResult r;
  ASSERT_FALSE(Freeze(t.path(), out, kAt, r));
  // The complete listing of the folder, so a leftover or additional file fails the test as well.
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ERA81_READONLY_BRIDGE_PLAN.json", kPlanReport, "SHA256SUMS.txt",
                                      "connection-log-era81-readonly-bridge-plan.tsv"}));
  // The evidence line carries the monitor report's full path, which differs from run to run; that
  // is why the expected text is assembled around the variable.
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era81-Era84 Read-Only Bridge Plan\n\nstatus: PASS\ncreated_utc: 2026-06-09T10:13:20Z\n"
            "can_probe_bridge: true\nera77_era80_status: PASS\nera77_era80_evidence: " +
                monitor + "\n" + kCommandsAndBoundaries + "- none\n");
  // A header and one row, separated by tabs. The row records that no connection was made, so the
  // file exists even though there was nothing to log.
  EXPECT_EQ(testsupport::readAll(r.paths.connectionLog),
            "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era81-readonly-bridge-plan\t"
            "no-network-no-runtime-mutation\n");
  EXPECT_EQ(r.paths.connectionLog, platform::join(out, "connection-log-era81-readonly-bridge-plan.tsv"));
  // Checks the manifest against the files as they now stand on disk.
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  // What the plan froze is what the scope stage reads back.
  EXPECT_EQ(latestBridgePlanStatus(t.path()).status, "MISSING");  // not under deploy-logs
  // Holds the clock at the same moment as kAt, so the folder name below is predictable: 2026-06-09
  // 10:13:20 with milliseconds 000 becomes 20260609T101320000Z.
  timeutil::setNowForTesting(timeutil::Time::fromUnix(1781000000));
  ASSERT_FALSE(Freeze(t.path(), "", kAt, r));
  // Takes the fixed time away again before the expectations, so that it does not carry over into
  // later tests.
  timeutil::setNowForTesting(timeutil::Time{});
  // An empty output means a folder under deploy-logs in the root, named after the stage and the
  // time.
  EXPECT_EQ(r.paths.outputDir, platform::join({t.path(), "deploy-logs", "era81-readonly-bridge-plan-20260609T101320000Z"}));
  const evidencekit::ReportStatus read = latestBridgePlanStatus(t.path());
  // Succeeds only if the folder name, the report name, the status line and the manifest written by
  // the plan are all what the scope stage looks for.
  EXPECT_EQ(read.status, "PASS");
  EXPECT_EQ(read.path, r.paths.reportPath);
}

// ---- the scope file ----

TEST(BridgeScope, FilesToFindings) {
  // What an empty object yields, in the order the findings are reported. There is no finding for
  // credential_secret_logged or control_mode: both must be false, and an absent key counts as
  // false. A file holding just null gives the same list.
  const std::vector<std::string> allOfEmpty = {
      "bridge scope schema mismatch",  "bridge scope approved must be true",
      "bridge_profile_id is required", "CredentialRef is required",
      "read_only_mode must be true",   "asset_scope must include at least one explicit asset"};
  // A valid scope cut off right after the opening bracket of asset_scope, so that a case built on
  // it can differ in its assets alone.
  const std::string head =
      R"({"schema":"tavrin.era81.readonly_bridge.scope.v1","approved":true,"bridge_profile_id":"p","credential_ref":"c",)"
      R"("read_only_mode":true,"asset_scope":[)";
  // Closes the array and the object that head left open. Several assets are passed as one string
  // with a comma between them.
  auto withAssets = [&](const std::string& assets) { return head + assets + "]}"; };
  const std::string notJSON = "Approved read-only bridge scope file is not valid JSON";
  const std::string address = "asset_scope address must be explicit";
  const std::string operation = "asset_scope allowed_operations contains non-read-only operation";
  // The cases fall into three groups: no file, text that is refused as a whole with a single
  // finding, and text that parses and is then judged rule by rule. A wrong type anywhere, such as
  // the string "true" for approved or a bare string as an asset, belongs to the second group. Key
  // names match without regard to case, but the schema value must match exactly.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: none
    // Compared in order, one entry per offence. The range case has one bad address and two bad
    // operations, POST and DELETE, hence three entries. In the two-asset case "get" and "PUT" each
    // count while "HEAD" passes, because operations are matched by exact case.
    std::vector<std::string> findings;
    // True also for a file that does not parse: it was found, so it is named.
    bool evidence;  // bridge_scope_evidence names the file
    // Independent of the other rules: a scope with a bad address still reports its reference as
    // present. A blank reference counts as absent, and text that does not parse gives false even
    // where it contains one, as in the byte-order mark case.
    bool credentialRef;
  } cases[] = {
      {"no file", std::nullopt, {"Approved read-only bridge scope file is missing"}, false, false},
      {"perfect", kPerfectScope, {}, true, true},
      {"empty object", "{}", allOfEmpty, true, false},
      {"null", "null", allOfEmpty, true, false},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kPerfectScope), {notJSON}, true, false},
      {"string for a boolean", R"({"approved":"true"})", {notJSON}, true, false},
      {"text after the object", std::string(kPerfectScope) + " {}", {notJSON}, true, false},
      {"an array", "[]", {notJSON}, true, false},
      {"an asset of the wrong type", withAssets(R"("10.0.0.1")"), {notJSON}, true, false},
      {"a range with POST and DELETE",
       withAssets(R"({"asset_id":"a","address":"10.0.0.0/24","allowed_operations":["GET","POST","DELETE"]})"),
       {address, operation, operation}, true, true},
      {"a host name", withAssets(R"({"asset_id":"a","address":"cam1.site.local","allowed_operations":["GET"]})"), {},
       true, true},
      {"a trailing blank", withAssets(R"({"asset_id":"a","address":"10.0.0.1 ","allowed_operations":["GET"]})"),
       {address}, true, true},
      {"a tab inside", withAssets(R"({"asset_id":"a","address":"10.0.0.1\t2","allowed_operations":["GET"]})"),
       {address}, true, true},
      {"a no-break space", withAssets("{\"asset_id\":\"a\",\"address\":\"10.0.0.1\xC2\xA0\",\"allowed_operations\":[\"GET\"]}"),
       {address}, true, true},
      {"a wildcard", withAssets(R"({"asset_id":"a","address":"*.site.local","allowed_operations":["GET"]})"), {address},
       true, true},
      {"every asset rule, per asset",
       withAssets(R"({"asset_id":" ","address":"","allowed_operations":[]},)"
                  R"({"asset_id":"b","address":"h","allowed_operations":["get","HEAD","PUT"]})"),
       {"asset_scope asset_id is required", address, "asset_scope allowed_operations must not be empty", operation,
        operation},
       true, true},
      {"a blank credential_ref",
       R"({"schema":"tavrin.era81.readonly_bridge.scope.v1","approved":true,"bridge_profile_id":"p","credential_ref":" \t ",)"
       R"("read_only_mode":true,"asset_scope":[{"asset_id":"a","address":"h","allowed_operations":["GET"]}]})",
       {"CredentialRef is required"}, true, false},
      {"logged secrets and control mode",
       R"({"schema":"tavrin.era81.readonly_bridge.scope.v1","approved":true,"bridge_profile_id":"p","credential_ref":"c",)"
       R"("credential_secret_logged":true,"read_only_mode":true,"control_mode":true,)"
       R"("asset_scope":[{"asset_id":"a","address":"h","allowed_operations":["GET"]}]})",
       {"credential secrets must not be logged", "control_mode must be false"}, true, true},
      {"keys without regard to case, unknown keys ignored",
       R"({"SCHEMA":"tavrin.era81.readonly_bridge.scope.v1","Approved":true,"Bridge_Profile_ID":"p","credential_REF":"c",)"
       R"("Read_Only_Mode":true,"extra":{"x":[1,2]},"Asset_Scope":[{"ASSET_ID":"a","Address":"h","Allowed_Operations":["GET"]}]})",
       {}, true, true},
      {"a later duplicate wins",
       R"({"schema":"tavrin.era81.readonly_bridge.scope.v1","approved":true,"approved":false,"bridge_profile_id":"p",)"
       R"("credential_ref":"c","read_only_mode":true,"asset_scope":[{"asset_id":"a","address":"h","allowed_operations":["GET"]}]})",
       {"bridge scope approved must be true"}, true, true},
      {"a schema that differs in case",
       R"({"schema":"TAVRIN.era81.readonly_bridge.scope.v1","approved":true,"bridge_profile_id":"p","credential_ref":"c",)"
       R"("read_only_mode":true,"asset_scope":[{"asset_id":"a","address":"h","allowed_operations":["GET"]}]})",
       {"bridge scope schema mismatch"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // With nullopt nothing is written, which is different from a file whose content is unusable.
    if (c.file) t.write(kScopeFile, *c.file);
    const ScopeVerdict v = approvedBridgeScopeStatus(t.path());
    EXPECT_EQ(v.findings, c.findings);
    // Passed must mean exactly that there are no findings, so the two can never contradict each
    // other.
    EXPECT_EQ(v.passed, c.findings.empty());
    EXPECT_EQ(v.path, c.evidence ? t.at(kScopeFile) : "");
    EXPECT_EQ(v.credentialRefPresent, c.credentialRef);
  }
}

// A directory or a pipe at the scope file's path is a file that cannot be read: the run does
// not block and the finding is the missing one.
TEST(BridgeScope, OnlyARegularFileIsRead) {
  // First half: the scope path exists but is a directory.
  TempDir t;
  t.mkdir(kScopeFile);
  EXPECT_EQ(approvedBridgeScopeStatus(t.path()).findings,
            std::vector<std::string>{"Approved read-only bridge scope file is missing"});
  // A second tree, because in the first one the scope path is already taken by the directory.
  TempDir f;
  // The pipe needs its parent folder to exist.
  f.mkdir("docs/tavrin-platform/era81");
  // Skips only what follows; the directory half has already been checked by then.
  if (!testsupport::makeFifo(f.at(kScopeFile))) GTEST_SKIP() << "no FIFOs here";
  // Opening a pipe for reading normally waits for a writer, and there is none here. The helper
  // therefore runs the lookup, so that a blocking open is noticed as a failure.
  const ScopeVerdict v =
      testsupport::finishesWithoutBlocking([&] { return approvedBridgeScopeStatus(f.path()); }, {f.at(kScopeFile)});
  EXPECT_EQ(v.findings, std::vector<std::string>{"Approved read-only bridge scope file is missing"});
  // A path that could not be read as a file is not offered as evidence, just as when nothing is
  // there.
  EXPECT_EQ(v.path, "");
}

// ---- the scope decision and its files ----

TEST(BridgeScope, Decisions) {
  // The plan is judged first and the scope file second, so the cases pair a plan that passes or
  // blocks with a file that is good, bad or absent.
  struct Case {
    const char* name;
    const char* plan;  // nullptr: no plan report
    const char* scope;  // nullptr: no scope file
    const char* status;
    // A blocked plan reports its own sentence alone. In "blocked plan, no file" the absent scope
    // file adds no finding; it would appear only once the plan passes.
    std::vector<std::string> findings;
    // Expected value of three flags at once, as the files used here are either perfect or carry
    // none of the required fields.
    bool approved;
  } cases[] = {
      {"no plan, perfect file", nullptr, kPerfectScope, kScopePlanBlocked, {kScopePlanSentence}, true},
      {"blocked plan, no file", kPlanBlocked, nullptr, kScopePlanBlocked, {kScopePlanSentence}, false},
      {"PASS plan, no file", "PASS", nullptr, kScopeBlocked, {"Approved read-only bridge scope file is missing"}, false},
      {"PASS plan, empty object", "PASS", "{}", kScopeBlocked,
       {"bridge scope schema mismatch", "bridge scope approved must be true", "bridge_profile_id is required",
        "CredentialRef is required", "read_only_mode must be true",
        "asset_scope must include at least one explicit asset"},
       false},
      {"PASS plan, perfect file", "PASS", kPerfectScope, "PASS", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // Stays empty when the case has no plan report, which is then also the expected evidence.
    std::string planPath;
    if (c.plan) planPath = evidence(t, "era81-readonly-bridge-plan-1", kPlanReport, statusReport(c.plan));
    if (c.scope) t.write(kScopeFile, c.scope);
    const ScopePackage r = BuildScopePackage(t.path(), kAt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.findings, c.findings);
    EXPECT_EQ(r.statusOf("bridge_plan"), c.plan ? c.plan : "MISSING");
    EXPECT_EQ(r.evidenceOf("bridge_plan"), planPath);
    // The scope fields come from the file whatever the decision.
    EXPECT_EQ(r.flag("bridge_scope_approved"), c.approved);
    // The two neighbouring flags follow the file too. With no plan and a perfect file all three
    // are true although the package is blocked.
    EXPECT_EQ(r.flag("credentialref_present"), c.approved);
    EXPECT_EQ(r.flag("control_mode_denial_ready"), c.approved);
    EXPECT_FALSE(r.flag("credential_secret_logged"));
    // A statement of what the stage demands, not a reading of the file, so it is true even when
    // there is no scope file.
    EXPECT_TRUE(r.flag("read_only_mode_required"));
    // The one flag that needs both halves: a perfect scope without a PASS plan leaves it false.
    EXPECT_EQ(r.flag("can_probe_bridge"), std::string(c.status) == "PASS");
    const jsonx::Value j = r.toJSON();
    // The key depends on the file being there, not on its being acceptable: the empty object is
    // named as evidence as well.
    EXPECT_EQ(j.find("bridge_scope_evidence") != nullptr, c.scope != nullptr);
    if (c.scope) {
      EXPECT_EQ(j.getString("bridge_scope_evidence"), t.at(kScopeFile));
    }
    EXPECT_EQ(j.find("findings")->isNull(), c.findings.empty());
    const std::string report = renderScopeReport(r);
    // The report follows the same rule as the JSON and leaves the whole line out when there is no
    // file.
    EXPECT_EQ(report.find("bridge_scope_evidence:") != std::string::npos, c.scope != nullptr);
  }
}

// Uses the scope with recognisable values, first to compare the frozen files as exact text and
// then to search them for those values.
TEST(BridgeScope, FreezeWritesTheExactFilesAndCopiesNothingOfTheScope) {
  TempDir t;
  const std::string plan = evidence(t, "era81-readonly-bridge-plan-1", kPlanReport, statusReport("PASS"));
  t.write(kScopeFile, kPerfectScope);
  const std::string out = t.at("out");
  ScopeFreezeResult r;
  ASSERT_FALSE(FreezeScope(t.path(), out, kAt, r));
  EXPECT_EQ(r.record.status, "PASS");
  // One file more than the plan stage freezes: the checklist.
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ERA81_READONLY_BRIDGE_SCOPE.json", "ERA81_READONLY_BRIDGE_SCOPE_CHECKLIST.md",
                                      "ERA81_READONLY_BRIDGE_SCOPE_REPORT.md", "SHA256SUMS.txt",
                                      "connection-log-era81-readonly-bridge-scope.tsv"}));
  // The scope appears as a path and as yes-or-no flags, so a reader can find the file without its
  // contents being repeated. The commands and boundaries are those of the plan report.
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era81 Read-Only Bridge Scope Freeze\n\nstatus: PASS\ncreated_utc: 2026-06-09T10:13:20Z\n"
            "bridge_plan_status: PASS\nbridge_plan_evidence: " +
                plan + "\nbridge_scope_evidence: " + t.at(kScopeFile) +
                "\nbridge_scope_approved: true\ncredentialref_present: true\ncredential_secret_logged: false\n"
                "read_only_mode_required: true\ncontrol_mode_denial_ready: true\ncan_probe_bridge: true\n" +
                kCommandsAndBoundaries + "- none\n");
  // The boxes stay unticked even though the status is PASS; the list is for a person to work
  // through.
  EXPECT_EQ(testsupport::readAll(r.checklistPath()),
            "# Era81 Read-Only Bridge Scope Checklist\n\nstatus: PASS\nbridge_plan_status: PASS\n\n"
            "- [ ] Confirm operator approval names the exact bridge profile and authorized asset scope.\n"
            "- [ ] Confirm CredentialRef exists and secrets are never logged.\n"
            "- [ ] Confirm read-only mode is the only allowed execution mode.\n"
            "- [ ] Confirm PTZ, write, configuration, and control operations are denied.\n"
            "- [ ] Confirm control-mode denial proof is planned before closeout.\n"
            "- [ ] Confirm no automatic admission, no public exposure, no bridge control-mode, and no AI direct "
            "mutation.\n");
  EXPECT_EQ(testsupport::readAll(r.paths.connectionLog),
            "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era81-readonly-bridge-scope\t"
            "no-network-no-runtime-mutation\n");
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  // The profile, the credential reference and the assets reach no file and no result.
  std::string everything = jsonx::evidenceJSON(r.toJSON());
  // Adds the text of all frozen files, the manifest and log included, to the JSON of the result,
  // so one search covers everything the freeze gives out.
  for (const std::string& name : testsupport::names(out)) everything += testsupport::readAll(platform::join(out, name));
  // Fragments and not full values: "CREDREF-zq81" is also found if the reference were copied
  // without its scheme, and "camera-zq81" if just the first part of the host name were kept.
  for (const char* secret : {"PROFILE-zq81", "CREDREF-zq81", "ASSET-zq81", "camera-zq81"})
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace bridgeux

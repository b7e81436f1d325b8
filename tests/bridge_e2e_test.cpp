// The bridge command as a black box: the built tavrinctl run on small evidence trees, from
// the monitor plan through the bridge plan freeze to the bridge scope freeze.
#include <gtest/gtest.h>

#include "internal/bridgeux/bridge.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;

// Path below the evidence root. ChainToPass passes no scope option to the command, so this must be
// the place scope-freeze looks in by itself.
const char* const kScopeFile = "docs/tavrin-platform/era81/readonly-bridge-scope.operator-approved.json";

// Takes the arguments by value so that the command word can go in front of them. Tests that give
// no --root pass workDir, since the default root is the current directory.
ProgramResult bridge(std::vector<std::string> args, const std::string& workDir = "") {
  args.insert(args.begin(), "bridge");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

// Drops only the one empty piece after the last newline: "a\nb\n" gives {a, b}, while "a\n\n"
// gives {a, ""}, so an extra blank line in an answer still shows up.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Writes a report and a manifest whose one entry has sha256sum's form, the hash, two spaces and
// the bare file name. Returns the path of the report, not of its folder.
std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text) {
  const std::string path = t.write("deploy-logs/" + folder + "/" + report, text);
  t.write("deploy-logs/" + folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + report + "\n");
  return path;
}

// A failed listing is ignored, so a root without deploy-logs gives an empty result; callers check
// the size before they index it.
std::vector<std::string> dirsWithPrefix(const std::string& root, const std::string& prefix) {
  std::vector<platform::DirEntry> entries;
  (void)platform::listDir(platform::join(root, "deploy-logs"), entries);
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, prefix)) found.push_back(platform::join({root, "deploy-logs", e.name}));
  return found;
}

// The length test comes first, as it keeps stamp[8] and substr(15) in range. 20260601T000000000Z
// passes: eight digits, T, six digits, 000Z. Only digits are checked, so a month of 99 would pass
// too.
bool stampShaped(const std::string& stamp) {  // YYYYMMDDThhmmss000Z
  if (stamp.size() != 19 || stamp[8] != 'T' || stamp.substr(15) != "000Z") return false;
  for (std::size_t i = 0; i < 15; i++)
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return false;
  return true;
}

// A scope the freeze accepts. The identifying values carry the odd mark zq81, so finding one of
// them in an answer or a written file can only mean it was copied from here.
const char* const kPerfectScope = R"({"schema":"tavrin.era81.readonly_bridge.scope.v1","approved":true,
  "bridge_profile_id":"PROFILE-zq81","credential_ref":"vault://CREDREF-zq81","credential_secret_logged":false,
  "read_only_mode":true,"control_mode":false,
  "asset_scope":[{"asset_id":"ASSET-zq81","address":"camera-zq81.site.local","allowed_operations":["GET","read_probe"]}]})";

// Builds the expected line from the library's own step, so the text answer is held to the same
// table the program uses. One line is also spelled out in TextAndJSONAnswers, because a wrong
// table would agree with itself here.
std::string commandLine(const bridgeux::CommandStep& s) {
  auto b = [&](const char* f) { return s.flag(f) ? "true" : "false"; };
  return "command: " + s.id + " era=" + std::to_string(s.era) + " requires_operator_approval=" +
         b("requires_operator_approval") + " requires_network=" + b("requires_network") +
         " mutates_runtime=" + b("mutates_runtime") + " bridge_control_mode=" + b("bridge_control_mode") + " `" +
         s.command + "`";
}

// Usage errors and -h alike give exit code 2, an empty stdout and their message on stderr.
TEST(BridgeFront, WordsAndOptions) {
  TempDir work;
  struct Case {
    std::vector<std::string> args;
    std::string err;  // exact, or a prefix when it ends with "..."
  } cases[] = {
      {{}, "missing bridge command\n"},
      {{"plans"}, "unknown bridge command: plans\n"},
      {{"Plan"}, "unknown bridge command: Plan\n"},
      {{"plan", "--output", "x"}, "flag provided but not defined: -output\nUsage of bridge plan:\n..."},
      {{"plan", "-h"}, "Usage of bridge plan:\n..."},
      {{"plan-freeze", "--bogus"}, "flag provided but not defined: -bogus\nUsage of bridge plan-freeze:\n..."},
      {{"scope-freeze", "--output"}, "flag needs an argument: -output\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Runs in the empty temporary directory, so a file written by mistake under the default root
    // would show in the last check.
    ProgramResult r = bridge(c.args, work.path());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // The three dots are cut off and the rest is compared as a prefix, which leaves the wording of
    // the option list open.
    if (textutil::hasSuffix(c.err, "..."))
      EXPECT_TRUE(textutil::hasPrefix(r.err, c.err.substr(0, c.err.size() - 3))) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  const std::string usage = bridge({"scope-freeze", "-h"}).err;
  for (const char* help : {"evidence root (default \".\")", "output evidence directory", "emit JSON"})
    EXPECT_NE(usage.find(help), std::string::npos) << help;
  EXPECT_EQ(testsupport::names(work.path()), std::vector<std::string>{});
}

// A word that is not an option ends them: "--output x" after it is ignored.
TEST(BridgeFront, StrayWordEndsTheOptions) {
  TempDir work;
  ProgramResult r = bridge({"plan-freeze", "stray", "--output", "x"}, work.path());
  // Code 1 with an empty stderr is a blocked answer, not a failure: the freeze still writes its
  // directory.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  // Had --output been read, an entry named x would be here instead of deploy-logs.
  EXPECT_EQ(testsupport::names(work.path()), std::vector<std::string>{"deploy-logs"});
  const std::vector<std::string> dirs = dirsWithPrefix(work.path(), "era81-readonly-bridge-plan-");
  ASSERT_EQ(dirs.size(), 1u);
  const std::string name = platform::baseName(dirs[0]);
  EXPECT_TRUE(stampShaped(name.substr(std::string("era81-readonly-bridge-plan-").size()))) << name;
  EXPECT_EQ(testsupport::names(dirs[0]).size(), 4u);
  // The default root "." leaves no "./" in the printed path; it begins with deploy-logs.
  EXPECT_NE(r.out.find("output_dir: " + platform::join("deploy-logs", name) + "\n"), std::string::npos) << r.out;
}

TEST(BridgePlanCommand, TextAndJSONAnswers) {
  TempDir t;
  ProgramResult r = bridge({"plan", "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> want = {"Tavrin Read-Only Bridge Plan", "status: BLOCKED_PENDING_ERA77_ERA80_PASS",
                                   "can_probe_bridge: false", "era77_era80_status: MISSING"};
  for (const auto& s : bridgeux::bridgeCommands()) want.push_back(commandLine(s));
  EXPECT_EQ(lines(r.out), want);
  // Index 4 is the first command, after the title and three status lines.
  EXPECT_EQ(lines(r.out)[4],
            "command: era81_scope_credentialref_freeze era=81 requires_operator_approval=true requires_network=false "
            "mutates_runtime=false bridge_control_mode=false `tavrinctl bridge scope-freeze --root .`");
  // The plan verb only prints; plan-freeze is the one that leaves files.
  EXPECT_EQ(testsupport::names(t.path()), std::vector<std::string>{});

  // The same root now gets a passing monitor plan, the one thing that kept the first answer
  // blocked.
  evidence(t, "era77-continuous-canary-monitor-plan-1", "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md",
           "# Monitor\n\nstatus: PASS\n");
  r = bridge({"plan", "--root", t.path(), "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  jsonx::Value v;
  // parse gives a true value on error, so false means success. It is an assertion because the
  // lines below dereference what find returns.
  ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
  // With no findings the key is still present and holds null, not an empty list.
  EXPECT_TRUE(v.find("findings")->isNull());
  EXPECT_TRUE(v.find("can_probe_bridge")->asBool());
  EXPECT_EQ(v.getString("status"), "PASS");
}

// The chain over default directories: the plan freeze is what the scope freeze reads; the
// scope directory passes the sums check, and nothing of the scope file is copied.
TEST(BridgeScopeCommand, ChainToPass) {
  TempDir t;
  evidence(t, "era77-continuous-canary-monitor-plan-1", "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md",
           "# Monitor\n\nstatus: PASS\n");
  // Must run before scope-freeze, which reads this plan from its default directory; a failure here
  // would make the later checks meaningless.
  ProgramResult plan = bridge({"plan-freeze", "--root", t.path()});
  ASSERT_EQ(plan.code, 0) << plan.err;
  t.write(kScopeFile, kPerfectScope);
  ProgramResult r = bridge({"scope-freeze", "--root", t.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> dirs = dirsWithPrefix(t.path(), "era81-readonly-bridge-scope-");
  ASSERT_EQ(dirs.size(), 1u);
  const std::string dir = dirs[0];
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{"Tavrin Read-Only Bridge Scope Freeze", "status: PASS", "output_dir: " + dir,
                                      "report: " + platform::join(dir, "ERA81_READONLY_BRIDGE_SCOPE_REPORT.md"),
                                      "json: " + platform::join(dir, "ERA81_READONLY_BRIDGE_SCOPE.json"),
                                      "checklist: " + platform::join(dir, "ERA81_READONLY_BRIDGE_SCOPE_CHECKLIST.md"),
                                      "sha256sums: " + platform::join(dir, "SHA256SUMS.txt")}));
  EXPECT_EQ(testsupport::names(dir).size(), 5u);
  EXPECT_EQ(lines(testsupport::readAll(platform::join(dir, "ERA81_READONLY_BRIDGE_SCOPE_CHECKLIST.md"))).size(), 11u);
  // sha256sum looks the listed names up in the current directory, hence the cd, and the command
  // line needs a POSIX shell.
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    ProgramResult check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }
  // The second run writes to its own directory and adds the JSON answer to the text searched
  // below.
  ProgramResult json = bridge({"scope-freeze", "--root", t.path(), "--output", t.at("again"), "--json"});
  EXPECT_EQ(json.code, 0);
  std::string everything = r.out + json.out;
  // The search covers both answers and the content of each file in the first directory, the
  // manifest included.
  for (const std::string& name : testsupport::names(dir)) everything += testsupport::readAll(platform::join(dir, name));
  for (const char* secret : {"PROFILE-zq81", "CREDREF-zq81", "ASSET-zq81", "camera-zq81"})
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

// A freeze that cannot write gives code 1, like a blocked one, but with nothing on stdout and a
// single line on stderr that names the verb.
TEST(BridgeScopeCommand, OutputNamingAFileFails) {
  TempDir t;
  const std::string file = t.write("taken", "keep\n");
  for (const char* verb : {"scope-freeze", "plan-freeze"}) {
    SCOPED_TRACE(verb);
    ProgramResult r = bridge({verb, "--root", t.path(), "--output", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, std::string("bridge ") + verb + " failed: ")) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u);
    // The file in the way must keep its content.
    EXPECT_EQ(testsupport::readAll(file), "keep\n");
  }
}

}  // namespace

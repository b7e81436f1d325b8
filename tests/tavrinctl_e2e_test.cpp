// The operator program as a black box: arguments in, exit code and both streams out.
#include <gtest/gtest.h>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::runProgram;

std::string usage() { return testsupport::readAll(testsupport::testDataPath("tavrinctl_usage.txt")); }

struct Case {
  std::vector<std::string> args;
  int code;
  std::string out;
  std::string err;
};

TEST(TavrinctlEntry, DispatchTable) {
  const std::string u = usage();
  ASSERT_EQ(std::count(u.begin(), u.end(), '\n'), 53);
  const std::string version = "tavrinctl version era20-operator-ux-v1\n";
  const std::vector<Case> cases = {
      {{}, 2, "", "missing command\n" + u},
      {{"help"}, 0, u, ""},
      {{"-h", "extra", "words"}, 0, u, ""},
      {{"--help", "--json"}, 0, u, ""},
      {{"version"}, 0, version, ""},
      {{"--version", "--json"}, 0, version, ""},
      {{"HELP"}, 2, "", "unknown command: HELP\n" + u},
      {{"nosuch"}, 2, "", "unknown command: nosuch\n" + u},
      {{"-help"}, 2, "", "unknown command: -help\n" + u},
      {{"-v"}, 2, "", "unknown command: -v\n" + u},
      {{"Canary"}, 2, "", "unknown command: Canary\n" + u},
      {{""}, 2, "", "unknown command: \n" + u},
      {{"canary"}, 2, "", "missing canary command\n"},
      {{"canary", "nosuch"}, 2, "", "unknown canary command: nosuch\n"},
      {{"topology", "Validate"}, 2, "", "unknown topology command: Validate\n"},
      {{"node-factory"}, 2, "", "missing node-factory command\n"},
      {{"status", "--bogus"}, 2, "", "flag provided but not defined: -bogus\nUsage of status:\n  -json\n    \temit JSON\n  -root string\n    \tevidence root (default \".\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = runProgram(testsupport::tavrinctlBin(), c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(TavrinctlEntry, EveryFamilyWordReachesItsHandler) {
  const char* families[] = {"verify", "discovery", "admission", "agent", "bridge", "canary", "console",
                            "era20", "era22", "fleet", "knowledge", "marketplace", "node-factory", "precontrol",
                            "runtime-package", "rollup", "scale", "security", "sequence", "recovery",
                            "recommendation", "expansion", "topology", "governance"};
  for (const char* f : families) {
    SCOPED_TRACE(f);
    auto r = runProgram(testsupport::tavrinctlBin(), {f, "no-such-verb"});
    EXPECT_EQ(r.code, 2);
    std::string want = std::string("unknown ") + f + " command: no-such-verb\n";
    // The governance front answers an unknown word with its usage too.
    if (std::string(f) == "governance") {
      want += testsupport::readAll(testsupport::testDataPath("tavrinctl_governance_usage.txt"));
    }
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.out, "");
  }
}

// Where the record is printed as JSON, an output stream that cannot be written ends the call
// with exit 1 and "encode JSON: " and the reason, never with the process killed by the
// broken pipe.
TEST(TavrinctlEntry, UnwritableStandardOutputIsAnError) {
  if (platform::separator() != '/' || !testsupport::haveTool("perl")) GTEST_SKIP() << "no host shell here";
  const std::string bin = "'" + testsupport::tavrinctlBin() + "' governance status --json";
  struct Case {
    const char* what;
    std::string commandLine;  // standard error comes back as the output
    std::string err;
  };
  std::vector<Case> cases = {
      {"closed", bin + " >&-", "encode JSON: write /dev/stdout: bad file descriptor\n"},
      // A pipe whose reading end is closed before the program starts.
      {"pipe without reader",
       "perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, \">&\", $w) or die; close $w; exec @ARGV' " + bin,
       "encode JSON: write /dev/stdout: broken pipe\n"},
  };
  if (platform::exists("/dev/full"))
    cases.push_back({"device full", bin + " >/dev/full", "encode JSON: write /dev/stdout: no space left on device\n"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = testsupport::runShell(c.commandLine);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.err);
  }
}

}  // namespace

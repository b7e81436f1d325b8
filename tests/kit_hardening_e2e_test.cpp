// Evidence checks as a black box: the built tavrinctl's ready gate reading an mTLS preflight
// directory whose manifest lists names that must never verify (a name through a link at any
// level, a name holding a NUL byte), each beside a tree that passes so the change is the cause;
// and the gate writing its own manifest beside a leftover temporary file.
#include <gtest/gtest.h>

#include "internal/evidencekit/output_dir.h"

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/sequenceux/sequence_fixture.h"

namespace {

using namespace sequenceux::testutil;

using testsupport::ProgramResult;
using testsupport::TempDir;

const char* const kMTLSDir = "deploy-logs/era69-mtls-material-preflight-20260601T000000Z";
const char* const kSumsFailed = "mTLS preflight SHA256SUMS validation failed";
const std::string kReport = "# mTLS material preflight\n\nstatus: PASS\n";
const std::string kSecret = "secret: the operator's own file\n";

// A root whose ready gate passes, with a secret file outside the mTLS directory and a real
// subdirectory of that directory holding a copy of it.
void passingTree(const TempDir& t) {
  t.write(kCanonicalRel,
          "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s\", \"approved\": true, "
          "\"execute_switch\": true, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
          "\"operator_approval_id\": \"op-7\", \"guardian_validation_id\": \"g-7\", \"quorum_id\": \"q-7\", "
          "\"rollback_plan_id\": \"rb-7\", \"revocation_plan_id\": \"rv-7\", \"emergency_freeze_id\": \"ef-7\", "
          "\"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\"}]}\n");
  t.write(std::string(kMTLSDir) + "/" + kMTLSName, kReport);
  t.write("elsewhere/secret.txt", kSecret);
  t.write(std::string(kMTLSDir) + "/material/inner/secret.txt", kSecret);
}

void writeManifest(const TempDir& t, const std::string& extraLines) {
  t.write(std::string(kMTLSDir) + "/SHA256SUMS.txt",
          platform::sha256Hex(kReport) + "  " + kMTLSName + "\n" + extraLines);
}

std::string line(const std::string& name) { return platform::sha256Hex(kSecret) + "  " + name + "\n"; }

// Runs the gate; the status and the findings of its JSON answer.
void expectGate(const TempDir& t, const char* status, const char* finding) {
  ProgramResult r = testsupport::runProgram(testsupport::tavrinctlBin(),
                                            {"sequence", kGate, "--root", t.path(), "--output", t.at("out"), "--json"});
  EXPECT_EQ(r.code, std::string(status) == "PASS" ? 0 : 1) << r.err;
  jsonx::Value res;
  ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out << r.err;
  EXPECT_EQ(res.getString("status"), status);
  if (!finding) {
    EXPECT_TRUE(res.find("findings")->isNull());
    return;
  }
  ASSERT_TRUE(res.find("findings")->isArray());
  ASSERT_EQ(res.find("findings")->items().size(), 1u);
  EXPECT_EQ(res.find("findings")->items()[0].asString(), finding);
}

TEST(KitHardening, ManifestNamesThroughALinkNeverVerify) {
  const std::string sep(1, platform::separator());
  const std::string up = ".." + sep;
  struct Case {
    const char* what;
    const char* linkAt;  // below the mTLS directory
    std::string target;
    std::string listed;
  } cases[] = {
      {"first component, to a folder outside", "out", up + up + "elsewhere", "out/secret.txt"},
      {"middle component, to a folder outside", "material/out", up + up + up + "elsewhere", "material/out/secret.txt"},
      {"last component, to a file outside", "material/secret.txt", up + up + up + "elsewhere" + sep + "secret.txt",
       "material/secret.txt"},
      {"first component, to a folder inside", "alias", "material", "alias/inner/secret.txt"},
      {"middle component, to a folder inside", "material/again", "inner", "material/again/secret.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    passingTree(t);
    if (platform::makeSymlink(c.target, t.at(std::string(kMTLSDir) + "/" + c.linkAt)))
      GTEST_SKIP() << "no symbolic links here";
    // The same secret listed through real folders only verifies; through the link it fails.
    writeManifest(t, line("material/inner/secret.txt"));
    expectGate(t, "PASS", nullptr);
    writeManifest(t, line("material/inner/secret.txt") + line(c.listed));
    expectGate(t, "BLOCKED", kSumsFailed);
  }
}

TEST(KitHardening, ManifestNameWithANulNeverVerifies) {
  const std::string digest = platform::sha256Hex(kReport) + "  ";
  const std::string cases[] = {
      std::string(kMTLSName) + std::string(1, '\0'),
      std::string(kMTLSName) + std::string(1, '\0') + "ignored",
      "material/inner/secret.txt" + std::string(1, '\0') + "/x",
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name.size());
    TempDir t;
    passingTree(t);
    writeManifest(t, "");
    expectGate(t, "PASS", nullptr);
    t.write(std::string(kMTLSDir) + "/SHA256SUMS.txt",
            digest + kMTLSName + "\n" + (name[0] == 'm' ? line(name) : digest + name + "\n"));
    expectGate(t, "BLOCKED", kSumsFailed);
  }
}

// A gate killed while writing leaves a temporary file in its output directory; the next run
// into the same directory does not list it in its manifest, and removes it (its own name's
// leftover), while a user's name of the same form with another base stays.
TEST(KitHardening, LeftoverTemporaryFileIsNoEvidence) {
  const char* const report = "ERA69_LIVE_CANARY_READY_GATE_REPORT.md";
  TempDir t;
  passingTree(t);
  writeManifest(t, "");
  t.mkdir("out");
  std::string leftover;
  {
    platform::AtomicWriter w;  // what a killed run leaves: the writer's own temporary name
    ASSERT_FALSE(w.open(t.at(std::string("out/") + report)));
    std::vector<platform::DirEntry> entries;
    ASSERT_FALSE(platform::listDir(t.at("out"), entries));
    ASSERT_EQ(entries.size(), 1u);
    leftover = entries[0].name;
    w.abandon();
  }
  t.write("out/" + leftover, "half a report");
  t.write("out/.SHA256SUMS.txt.tmp-1-2-3", "half a manifest");
  t.write("out/.notes.md.tmp-1-2-3", "a user's file");
  expectGate(t, "PASS", nullptr);
  const std::string sums = testsupport::readAll(t.at("out/SHA256SUMS.txt"));
  EXPECT_NE(sums.find(std::string("  ") + report + "\n"), std::string::npos) << sums;
  EXPECT_EQ(sums.find(leftover), std::string::npos) << sums;
  EXPECT_FALSE(platform::exists(t.at("out/" + leftover)));
  EXPECT_FALSE(platform::exists(t.at("out/.SHA256SUMS.txt.tmp-1-2-3")));
  EXPECT_TRUE(platform::exists(t.at("out/.notes.md.tmp-1-2-3")));
  EXPECT_FALSE(platform::exists(t.at(std::string("out/") + evidencekit::kOutputLockName)));
}

}  // namespace

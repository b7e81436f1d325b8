// The sequence family as a black box: the built tavrinctl run on small evidence trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"
#include "internal/sequenceux/sequence_fixture.h"

namespace {

using namespace sequenceux::testutil;

using testsupport::ProgramResult;
using testsupport::TempDir;

const char* const kReportName = "ERA69_LIVE_CANARY_READY_GATE_REPORT.md";
const char* const kJSONName = "ERA69_LIVE_CANARY_READY_GATE.json";
const char* const kLogName = "connection-log-era69-live-canary-ready-gate.tsv";

const char* const kIDs =
    "\"operator_approval_id\": \"op-7\", \"guardian_validation_id\": \"g-7\", \"quorum_id\": \"q-7\", "
    "\"rollback_plan_id\": \"rb-7\", \"revocation_plan_id\": \"rv-7\", \"emergency_freeze_id\": \"ef-7\"";

std::string approvedScope(const std::string& ids = kIDs, const std::string& switches =
                                                           "\"approved\": true, \"execute_switch\": true") {
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s\", " + switches +
         ", \"wildcard_allowed\": false, \"public_network_allowed\": false, " + ids +
         ", \"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\"}]}\n";
}

void writeMTLS(const TempDir& t, const std::string& folder, const std::string& status, bool manifest,
               std::int64_t mtime) {
  const std::string text = "# mTLS material preflight\n\nstatus: " + status + "\n";
  const std::string report = t.write("deploy-logs/" + folder + "/" + kMTLSName, text);
  if (manifest) t.write("deploy-logs/" + folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + kMTLSName + "\n");
  testsupport::setMtime(report, mtime);
}

void passingTree(const TempDir& t) {
  t.write(kCanonicalRel, approvedScope());
  writeMTLS(t, "era69-mtls-material-preflight-20260601T000000Z", "PASS", true, 1780000000);
}

ProgramResult sequence(std::vector<std::string> args, const std::string& workDir = "") {
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The only directory below root/deploy-logs whose name starts with the gate's prefix.
std::string onlyGateDir(const std::string& root) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(platform::join(root, "deploy-logs"), entries));
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, "era69-live-canary-ready-gate-")) found.push_back(e.name);
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? "" : found[0];
}

bool stampShaped(const std::string& stamp) {  // YYYYMMDDThhmmss000Z
  if (stamp.size() != 19 || stamp[8] != 'T' || stamp.substr(15) != "000Z") return false;
  for (std::size_t i = 0; i < 15; i++)
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(stamp[i]))) return false;
  return true;
}

TEST(SequenceReadyGate, EmptyRootIsBlocked) {
  TempDir t;
  const std::int64_t before = platform::nowUnixNanos() / 1000000000;
  ProgramResult r = sequence({kGate, "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");

  const std::string name = onlyGateDir(t.path());
  ASSERT_TRUE(textutil::hasPrefix(name, "era69-live-canary-ready-gate-"));
  const std::string stamp = name.substr(std::string("era69-live-canary-ready-gate-").size());
  EXPECT_TRUE(stampShaped(stamp)) << stamp;
  const std::string dir = platform::join({t.path(), "deploy-logs", name});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Live Canary Ready Gate Freeze",
                              "status: BLOCKED",
                              "ready_for_live_runner: false",
                              "output_dir: " + dir,
                              "report: " + platform::join(dir, kReportName),
                              "json: " + platform::join(dir, kJSONName),
                              "sha256sums: " + platform::join(dir, "SHA256SUMS.txt"),
                          }));

  std::vector<platform::DirEntry> files;
  ASSERT_FALSE(platform::listDir(dir, files));
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{kJSONName, kReportName, "SHA256SUMS.txt", kLogName}));

  std::vector<std::string> sums;
  for (const char* f : {kReportName, kJSONName, kLogName})
    sums.push_back(platform::sha256Hex(testsupport::readAll(platform::join(dir, f))) + "  " + f);
  std::sort(sums.begin(), sums.end());
  EXPECT_EQ(testsupport::readAll(platform::join(dir, "SHA256SUMS.txt")), textutil::joinStrings(sums, "\n") + "\n");

  const std::string report = testsupport::readAll(platform::join(dir, kReportName));
  EXPECT_NE(report.find("\n## Findings\n\n- operator-approved scope missing or invalid\n"
                        "- mTLS preflight evidence missing\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(textutil::hasSuffix(report, "- mTLS preflight evidence missing\n"));
  EXPECT_NE(report.find("- approved_scope_sha256: \n"), std::string::npos);
  EXPECT_NE(report.find("- mtls_preflight_evidence: \n"), std::string::npos);

  jsonx::Value rec;
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(platform::join(dir, kJSONName)), rec));
  EXPECT_EQ(rec.getString("status"), "BLOCKED");
  EXPECT_EQ(rec.getString("approved_scope_path"), platform::fromSlash(kCanonicalRel));
  EXPECT_EQ(rec.find("findings")->items().size(), 2u);
  const std::string created = rec.getString("created_utc");
  timeutil::Time c;
  ASSERT_FALSE(timeutil::parseRFC3339(created, c));
  EXPECT_GE(c.unixSeconds, before);
  EXPECT_EQ(testsupport::readAll(platform::join(dir, kLogName)),
            "timestamp_utc\tconnection_id\tresult\n" + created +
                "\tlocal-era69-live-canary-ready-gate\tno-network-no-runtime-mutation\n");
}

TEST(SequenceReadyGate, PassingTreeWithJSON) {
  TempDir t;
  passingTree(t);
  const std::string out = t.at("evidence/gate");
  ProgramResult r = sequence({kGate, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  jsonx::Value res;
  ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out;
  std::vector<std::string> keys;
  for (const auto& m : res.members()) keys.push_back(m.key);
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(keys[keys.size() - 6], "findings");
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "connection_log", "sha256sums"}));
  EXPECT_EQ(res.getString("status"), "PASS");
  EXPECT_TRUE(res.find("findings")->isNull());
  EXPECT_EQ(res.getString("output_dir"), out);
  EXPECT_EQ(res.getString("mtls_preflight_evidence"),
            platform::fromSlash(std::string("deploy-logs/era69-mtls-material-preflight-20260601T000000Z/") + kMTLSName));
  EXPECT_EQ(res.getString("approved_scope_sha256"), platform::sha256Hex(approvedScope()));
  EXPECT_TRUE(textutil::hasSuffix(testsupport::readAll(platform::join(out, kReportName)), "## Findings\n\n- none\n"));
  EXPECT_NE(testsupport::readAll(platform::join(out, kJSONName)).find("\"findings\": null\n"), std::string::npos);
}

TEST(SequenceReadyGate, WhatBreaksTheGateAndWhatDoesNot) {
  struct Case {
    const char* name;
    void (*change)(const TempDir&);
    const char* status;
    const char* finding;  // the one finding of a blocked gate
  } cases[] = {
      {"alias directory",
       [](const TempDir& t) { t.mkdir("deploy-logs/era71-live-readonly-canary-execution/latest"); }, "BLOCKED",
       "Era69-Era72 latest aliases already exist before PASS live run"},
      {"newer mTLS report says FAIL",
       [](const TempDir& t) { writeMTLS(t, "era69-mtls-material-preflight-20250101T000000Z", "FAIL", true, 1790000000); },
       "BLOCKED", "mTLS preflight status is not PASS"},
      {"older mTLS report says FAIL",
       [](const TempDir& t) { writeMTLS(t, "era69-mtls-material-preflight-20990101T000000Z", "FAIL", true, 1770000000); },
       "PASS", nullptr},
      {"missing manifest",
       [](const TempDir& t) {
         EXPECT_FALSE(platform::removeFile(t.at("deploy-logs/era69-mtls-material-preflight-20260601T000000Z/SHA256SUMS.txt")));
       },
       "BLOCKED", "mTLS preflight SHA256SUMS validation failed"},
      {"execute_switch false",
       [](const TempDir& t) {
         t.write(kCanonicalRel, approvedScope(kIDs, "\"approved\": true, \"execute_switch\": false"));
       },
       "BLOCKED", "operator-approved scope missing or invalid"},
      {"capitalised keys",
       [](const TempDir& t) {
         t.write(kCanonicalRel, approvedScope(kIDs, "\"Approved\": true, \"EXECUTE_SWITCH\": true"));
       },
       "PASS", nullptr},
      {"byte-order mark", [](const TempDir& t) { t.write(kCanonicalRel, "\xEF\xBB\xBF" + approvedScope()); }, "BLOCKED",
       "operator-approved scope missing or invalid"},
      {"trailing text", [](const TempDir& t) { t.write(kCanonicalRel, approvedScope() + "{}"); }, "BLOCKED",
       "operator-approved scope missing or invalid"},
      {"identifiers still <required>",
       [](const TempDir& t) {
         std::string ids = kIDs;
         for (const char* v : {"\"op-7\"", "\"g-7\"", "\"q-7\"", "\"rb-7\"", "\"rv-7\"", "\"ef-7\""})
           ids = textutil::replaceAll(ids, v, "\"<required>\"");
         t.write(kCanonicalRel, approvedScope(ids));
       },
       "PASS", nullptr},
      {"blank identifier",
       [](const TempDir& t) { t.write(kCanonicalRel, approvedScope(textutil::replaceAll(kIDs, "\"q-7\"", "\"  \""))); },
       "BLOCKED", "operator-approved scope missing or invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    passingTree(t);
    c.change(t);
    ProgramResult r = sequence({kGate, "--root", t.path(), "--output", t.at("out"), "--json"});
    EXPECT_EQ(r.code, std::string(c.status) == "PASS" ? 0 : 1);
    jsonx::Value res;
    ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out << r.err;
    EXPECT_EQ(res.getString("status"), c.status);
    if (c.finding) {
      ASSERT_TRUE(res.find("findings")->isArray());
      EXPECT_EQ(res.find("findings")->items().size(), 1u);
      EXPECT_EQ(res.find("findings")->items()[0].asString(), c.finding);
    }
  }
}

TEST(SequenceReadyGate, DanglingAliasLinkDoesNotBreakTheGate) {
  TempDir t;
  passingTree(t);
  t.mkdir("deploy-logs/era69-operator-scope-freeze");
  if (platform::makeSymlink(t.at("nowhere"), t.at("deploy-logs/era69-operator-scope-freeze/latest")))
    GTEST_SKIP() << "no symbolic links here";
  ProgramResult r = sequence({kGate, "--root", t.path(), "--output", t.at("out")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("status: PASS\n"), std::string::npos);
}

TEST(SequenceFrontEnd, UsageErrorsAndOptionWords) {
  TempDir t;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 2, "missing sequence command\n"},
      {{"help"}, 2, "unknown sequence command: help\n"},
      {{"ERA69-88-AUDIT"}, 2, "unknown sequence command: ERA69-88-AUDIT\n"},
      {{""}, 2, "unknown sequence command: \n"},
      {{"era69-88-audit", "--root", t.path()}, 1, "sequence era69-88-audit: not implemented yet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProgramResult r = sequence(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  ProgramResult h = sequence({kGate, "--root", t.path(), "-h"});
  EXPECT_EQ(h.code, 2);
  EXPECT_EQ(h.out, "");
  EXPECT_TRUE(textutil::hasPrefix(h.err, "Usage of sequence era69-ready-gate-freeze:\n")) << h.err;
  for (const char* option : {"-json", "-output", "-root"}) EXPECT_NE(h.err.find(option), std::string::npos);
  EXPECT_FALSE(platform::exists(t.at("deploy-logs")));  // nothing written
}

TEST(SequenceFrontEnd, RootOptionFormsAndStrayWords) {
  TempDir t;
  const std::string a = t.mkdir("A"), rroot = t.mkdir("R");
  struct Case {
    std::vector<std::string> args;
    bool json;
  } cases[] = {
      {{"--root", a, "--root", rroot}, false},
      {{"-root=" + rroot}, false},
      {{"--root=" + rroot, "--json=false"}, false},
      {{"--root", rroot, "extra", "--json", "--root", a}, false},  // stray word ends the options
      {{"--root", rroot, "-json=true"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), kGate);
    ProgramResult r = sequence(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(c.json ? "{\n" : "Tavrin Era69 Live Canary Ready Gate Freeze\nstatus: BLOCKED\n", 0), 0u)
        << r.out;
    EXPECT_EQ(onlyGateDir(rroot).empty(), false);
    EXPECT_FALSE(platform::exists(platform::join(a, "deploy-logs")));
    ASSERT_FALSE(platform::removeAll(platform::join(rroot, "deploy-logs")));
  }
}

TEST(SequenceFrontEnd, DefaultDirectoryBelowTheWorkingDirectoryForABlankRoot) {
  TempDir t;
  ProgramResult r = sequence({kGate, "--root="}, t.path());
  EXPECT_EQ(r.code, 1);
  const std::string name = onlyGateDir(t.path());
  EXPECT_NE(r.out.find("\noutput_dir: " + platform::join("deploy-logs", name) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nreport: " + platform::join({"deploy-logs", name, kReportName}) + "\n"), std::string::npos);
}

TEST(SequenceFrontEnd, OperationErrorPrintsTheFailureLineOnly) {
  TempDir t;
  const std::string blocker = t.write("occupied", "a file, not a directory\n");
  for (bool json : {false, true}) {
    std::vector<std::string> args = {kGate, "--root", t.path(), "--output", platform::join(blocker, "gate")};
    if (json) args.push_back("--json");
    ProgramResult r = sequence(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-ready-gate-freeze failed: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

}  // namespace

/*
 * Runs the ready gate on temporary trees and pins its record, its report text and its findings.
 * passingTree and mtlsReport build the evidence, and the tests then vary one part: the time of the
 * report, the failing checks or the aliases. The last test goes through the evidence kit's freeze
 * to see where the files land and what is left in the result when writing fails.
 */
#include "internal/sequenceux/ready_gate.h"

#include <gtest/gtest.h>

#include "internal/testsupport/testsupport.h"
#include "internal/sequenceux/helpers.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace sequenceux {
namespace {

using testsupport::TempDir;

// The smallest scope used here that the gate accepts. One test flips execute_switch in this text
// by replacement, so the spacing around that key has to stay as it is.
const char* const kApprovedScope =
    "{\n  \"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\",\n  \"scope_id\": \"s-1\",\n"
    "  \"approved\": true,\n  \"wildcard_allowed\": false,\n  \"public_network_allowed\": false,\n"
    "  \"operator_approval_id\": \"op\",\n  \"guardian_validation_id\": \"g\",\n  \"quorum_id\": \"q\",\n"
    "  \"rollback_plan_id\": \"rb\",\n  \"revocation_plan_id\": \"rv\",\n  \"emergency_freeze_id\": \"ef\",\n"
    "  \"execute_switch\": true,\n  \"allowed_operations\": [\"read\"],\n  \"assets\": [{\"id\": \"a\"}]\n}\n";

const char* const kScopeRel = "docs/tavrin-platform/era69/live-readonly-canary-scope.operator-approved.json";
const char* const kMTLSName = "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";

// Writes an mTLS preflight report with a manifest that lists it (sealed) or a manifest
// with a wrong digest, and dates the report.
std::string mtlsReport(const TempDir& t, const std::string& folder, const std::string& status, bool sealed,
                       std::int64_t mtime) {
  // The digest in the manifest is taken from this same string, so the text must reach the file
  // unchanged for a sealed report to verify.
  const std::string text = "# mTLS material preflight\n\nstatus: " + status + "\n";
  const std::string dir = "deploy-logs/" + folder;
  std::string report = t.write(dir + "/" + kMTLSName, text);
  // Sixty-four zeros have the length of a SHA-256 digest in hex, so an unsealed manifest fails on
  // the value and not on its form.
  t.write(dir + "/SHA256SUMS.txt",
          (sealed ? platform::sha256Hex(text) : std::string(64, '0')) + "  " + kMTLSName + "\n");
  // The time is set explicitly after writing, since the gate picks the newest report by time and
  // files written in one test would otherwise lie too close together.
  testsupport::setMtime(report, mtime);
  return report;
}

// A tree on which the gate passes.
void passingTree(const TempDir& t) {
  t.write(kScopeRel, kApprovedScope);
  mtlsReport(t, "era69-mtls-material-preflight-20260601T000000Z", "PASS", true, 1780000000);
}

TEST(ReadyGate, PassingTreeRecordAndReport) {
  TempDir t;
  passingTree(t);
  timeutil::Time now;
  // The offset is given on purpose: 04:05:34 at +02:00 must come out as 02:05:34Z in the record.
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T04:05:34+02:00", now));
  ReadyGate g = BuildReadyGate(t.path(), now);

  EXPECT_EQ(g.status, "PASS");
  EXPECT_TRUE(g.readyForLiveRunner);
  EXPECT_TRUE(g.findings.empty());
  EXPECT_EQ(g.createdUTC, "2026-06-22T02:05:34Z");
  EXPECT_EQ(g.approvedScopePath, platform::fromSlash(kScopeRel));
  EXPECT_EQ(g.approvedScopeSHA256, platform::sha256Hex(kApprovedScope));
  const std::string evidence =
      platform::fromSlash(std::string("deploy-logs/era69-mtls-material-preflight-20260601T000000Z/") + kMTLSName);
  EXPECT_EQ(g.mtlsPreflightEvidence, evidence);

  // The report lists mtls_preflight_ok before mtls_preflight_sha256_ok, while the JSON has them
  // the other way round. Both orders are pinned, so a change to one must not be copied to the
  // other by habit.
  EXPECT_EQ(evidencekit::renderReport(readyGateStage(), g),
            "# Tavrin Era69 Live Canary Ready Gate\n\nstatus: PASS\ncreated_utc: 2026-06-22T02:05:34Z\n"
            "\n## Gate Inputs\n\n"
            "- approved_scope_path: " + platform::fromSlash(kScopeRel) + "\n"
            "- approved_scope_sha256: " + platform::sha256Hex(kApprovedScope) + "\n"
            "- approved_scope_ok: true\n- canonical_scope_ok: true\n"
            "- mtls_preflight_evidence: " + evidence + "\n"
            "- mtls_preflight_ok: true\n- mtls_preflight_sha256_ok: true\n"
            "- no_latest_aliases: true\n- ready_for_live_runner: true\n"
            "\n## Boundaries\n\n"
            "- network_contact_performed: false\n- live_run_performed: false\n- write_operations: 0\n"
            "- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
            "- ai_direct_mutation: false\n"
            "\n## Findings\n\n- none\n");

  const jsonx::Value v = g.toJSON();
  // Comparing the whole key list catches a renamed, moved or added key, which checks on single
  // values would miss.
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "schema", "created_utc", "status", "root", "approved_scope_path", "approved_scope_sha256",
                      "approved_scope_ok", "canonical_scope_ok", "mtls_preflight_evidence",
                      "mtls_preflight_sha256_ok", "mtls_preflight_ok", "no_latest_aliases", "ready_for_live_runner",
                      "network_contact_performed", "live_run_performed", "write_operations",
                      "automatic_admissions", "public_exposure", "bridge_control_mode", "ai_direct_mutation",
                      "findings"}));
  EXPECT_EQ(v.getString("schema"), "tavrin.era69.live.canary.ready.gate.v1");
  EXPECT_EQ(v.getString("root"), t.path());
  EXPECT_TRUE(v.find("findings")->isNull());
}

TEST(ReadyGate, NewestMTLSReportByTimeDecides) {
  TempDir t;
  t.write(kScopeRel, kApprovedScope);
  // The greater name is older; the folder without a hyphen after the prefix matches too.
  mtlsReport(t, "era69-mtls-material-preflight-20990101T000000Z", "PASS", true, 1700000000);
  // At 1800000000 this FAIL report is newer than the PASS at 1700000000, although the 2099 folder
  // has the greater name. The older PASS must not rescue the gate.
  mtlsReport(t, "era69-mtls-material-preflight", "FAIL", true, 1800000000);
  ReadyGate g = BuildReadyGate(t.path(), {});
  EXPECT_EQ(g.status, "BLOCKED");
  EXPECT_EQ(g.mtlsPreflightEvidence,
            platform::fromSlash(std::string("deploy-logs/era69-mtls-material-preflight/") + kMTLSName));
  EXPECT_EQ(g.findings, (std::vector<std::string>{"mTLS preflight status is not PASS"}));
  // The manifest verifies and the status does not pass, so the manifest flag stays true while the
  // combined flag is false.
  EXPECT_TRUE(g.mtlsPreflightSHA256OK);
  EXPECT_FALSE(g.mtlsPreflightOK);

  // The same folder is written again with the time 1900000000, which makes the PASS report the
  // newest and turns the gate round.
  mtlsReport(t, "era69-mtls-material-preflight-20990101T000000Z", "PASS", true, 1900000000);
  EXPECT_EQ(BuildReadyGate(t.path(), {}).status, "PASS");
}

TEST(ReadyGate, EveryCheckFailingGivesFindingsInOrder) {
  TempDir t;
  // The file stays a readable scope with one switch off, which shows that being present is not
  // enough.
  t.write(kScopeRel, textutil::replaceAll(kApprovedScope, "\"execute_switch\": true", "\"execute_switch\": false"));
  mtlsReport(t, "era69-mtls-material-preflight-1", "BLOCKED", false, 1780000000);
  // One alias out of the four is enough for the alias finding.
  t.mkdir("deploy-logs/era72-live-canary-closeout/latest");
  ReadyGate g = BuildReadyGate(t.path(), {});
  EXPECT_EQ(g.status, "BLOCKED");
  EXPECT_FALSE(g.readyForLiveRunner);
  EXPECT_NE(g.approvedScopeSHA256, "");  // present but not approved: still digested
  EXPECT_FALSE(g.approvedScopeOK);
  EXPECT_TRUE(g.canonicalScopeOK);
  EXPECT_FALSE(g.noLatestAliases);
  // The order is scope, mTLS status, mTLS manifest, aliases. It follows the order of the checks in
  // the builder and not their severity.
  EXPECT_EQ(g.findings, (std::vector<std::string>{"operator-approved scope missing or invalid",
                                                  "mTLS preflight status is not PASS",
                                                  "mTLS preflight SHA256SUMS validation failed",
                                                  "Era69-Era72 latest aliases already exist before PASS live run"}));
}

TEST(ReadyGate, LatestAliases) {
  const char* const folders[] = {"era69-operator-scope-freeze", "era70-guardian-quorum-runner-gate",
                                 "era71-live-readonly-canary-execution", "era72-live-canary-closeout"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TempDir t;
    // The fresh tree has no deploy-logs folder at all, and that counts as having no aliases.
    EXPECT_TRUE(noEra69LatestAliases(t.path()));
    t.write(std::string("deploy-logs/") + folder + "/latest", "");  // a file counts as much as a folder
    EXPECT_FALSE(noEra69LatestAliases(t.path()));
  }
  TempDir t;
  const std::string link = t.at("deploy-logs/era70-guardian-quorum-runner-gate/latest");
  t.mkdir("deploy-logs/era70-guardian-quorum-runner-gate");
  // The link is made while its target does not exist. Creating the target below, with the link
  // untouched, must change the answer.
  if (platform::makeSymlink(t.at("gone"), link)) GTEST_SKIP() << "no symbolic links here";
  EXPECT_TRUE(noEra69LatestAliases(t.path()));  // a dangling link is no alias
  t.mkdir("gone");
  EXPECT_FALSE(noEra69LatestAliases(t.path()));
}

TEST(ReadyGate, FreezeDefaultDirectoryAndFailure) {
  TempDir t;
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T02:05:34Z", clock));
  // The clock and the given time differ by years, so the assertions below can tell which of the
  // two was used.
  timeutil::setNowForTesting(clock);
  timeutil::Time given;
  ASSERT_FALSE(timeutil::parseRFC3339("2020-01-01T00:00:00Z", given));
  evidencekit::FreezeResult<ReadyGate> r;
  // An output directory of blanks asks for the default one below deploy-logs.
  ASSERT_FALSE(evidencekit::freeze(readyGateStage(), t.path(), "  ", given, r));
  // Puts the real clock back before the assertions, so a failure among them cannot leave the fixed
  // time to other tests.
  timeutil::setNowForTesting(timeutil::Time{});
  // The directory takes the clock; the record keeps the given time.
  EXPECT_EQ(r.paths.outputDir, t.at("deploy-logs/era69-live-canary-ready-gate-20260622T020534000Z"));
  EXPECT_EQ(r.record.createdUTC, "2020-01-01T00:00:00Z");
  // The files on disk must equal what the returned record renders to, so the record can stand in
  // for them.
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath), evidencekit::renderReport(readyGateStage(), r.record));
  EXPECT_EQ(testsupport::readAll(r.paths.jsonPath), jsonx::evidenceJSON(r.record.toJSON()));

  // A regular file used as a parent folder makes the output directory impossible to create.
  const std::string blocker = t.write("file", "x");
  evidencekit::FreezeResult<ReadyGate> f;
  Error e = evidencekit::freeze(readyGateStage(), t.path(), platform::join(blocker, "out"), {}, f);
  EXPECT_TRUE(e);
  // After a failed freeze the result still names the intended directory and holds the judged
  // record, while the paths of files that were not written stay empty.
  EXPECT_EQ(f.paths.outputDir, platform::join(blocker, "out"));
  EXPECT_EQ(f.paths.reportPath, "");
  EXPECT_EQ(f.record.status, "BLOCKED");
  const jsonx::Value j = f.toJSON();
  EXPECT_EQ(j.getString("output_dir"), platform::join(blocker, "out"));
  EXPECT_EQ(j.getString("sha256sums"), "");
}

}  // namespace
}  // namespace sequenceux

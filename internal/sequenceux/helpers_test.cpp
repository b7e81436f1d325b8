#include "internal/sequenceux/helpers.h"

#include <gtest/gtest.h>

#include "internal/platform/testsupport.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {
namespace {

using testsupport::TempDir;

// A report in its own directory with a manifest line for it.
std::string sealedReport(const TempDir& t, const std::string& dir, const std::string& text) {
  std::string report = t.write(dir + "/REPORT.md", text);
  t.write(dir + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  REPORT.md\n");
  return report;
}

TEST(ReportReaders, StatusLineRules) {
  TempDir t;
  struct Case {
    const char* text;
    const char* status;
  } cases[] = {
      {"# R\n\nstatus: PASS\ncreated_utc: x\n", "PASS"},
      {"   status:   BLOCKED  \r\nstatus: PASS\n", "BLOCKED"},  // indented, CR, first one wins
      {"- status: PASS\nStatus: PASS\nstatus :PASS\n", "UNKNOWN"},  // list line, capital, space
      {"status:\nstatus: PASS\n", ""},
      {"", "UNKNOWN"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string p = t.write("r" + std::to_string(i++) + ".md", c.text);
    EXPECT_EQ(readStatus(p), c.status);
  }
  EXPECT_EQ(readStatus(t.at("absent.md")), "UNREADABLE");
  EXPECT_EQ(readStatus(t.path()), "UNREADABLE");  // a directory
}

TEST(ReportReaders, FieldLines) {
  TempDir t;
  std::string p = t.write("r.md",
                          "status: PASS\n"
                          "  - candidate_scope_sha256: abc evidence=deploy-logs/x.md  \r\n"
                          "ready_for_apply: true\n"
                          "- empty_key:\n"
                          "empty_key: later\n"
                          "- Mixed: no\n"
                          "-  spaced:  yes \n");
  EXPECT_EQ(readReportField(p, "candidate_scope_sha256"), "abc");
  EXPECT_EQ(readReportField(p, "ready_for_apply"), "true");
  EXPECT_EQ(readReportField(p, "empty_key"), "");  // the first matching line decides
  EXPECT_EQ(readReportField(p, "mixed"), "");      // case-sensitive
  EXPECT_EQ(readReportField(p, "spaced"), "yes");
  EXPECT_EQ(readReportField(p, "status"), "PASS");
  EXPECT_EQ(readReportField(p, "absent"), "");
  EXPECT_EQ(readReportField(t.at("none.md"), "status"), "");
}

TEST(EvidenceWords, ManifestDecidesBeforeStatus) {
  TempDir t;
  const std::string pass = sealedReport(t, "ok", "status: PASS\n");
  const std::string emptyStatus = sealedReport(t, "empty", "status:\n");
  const std::string noStatus = sealedReport(t, "none", "# nothing\n");
  const std::string unsealed = t.write("unsealed/REPORT.md", "status: PASS\n");
  const std::string changed = sealedReport(t, "changed", "status: PASS\n");
  t.write("changed/REPORT.md", "status: PASS \n");
  t.write("emptymanifest/REPORT.md", "status: FAIL\n");
  t.write("emptymanifest/SHA256SUMS.txt", "");
  const std::string emptyManifest = t.at("emptymanifest/REPORT.md");
  const std::string unlisted = t.at("ok/OTHER.md");  // manifest verifies, file absent

  struct Case {
    std::string path;
    std::string status;
    bool verified;
    std::string finding;
    bool passOK;
  } cases[] = {
      {pass, "PASS", true, "PASS", true},
      {emptyStatus, "UNKNOWN", true, "", false},
      {noStatus, "UNKNOWN", true, "UNKNOWN", false},
      {unsealed, "SHA256_FAIL", false, "SHA256_FAIL", false},
      {changed, "SHA256_FAIL", false, "SHA256_FAIL", false},
      {emptyManifest, "FAIL", true, "FAIL", false},
      {unlisted, "UNREADABLE", true, "UNREADABLE", false},
      {"", "MISSING", false, "MISSING", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EvidenceStatus s = evidenceStatus(c.path);
    EXPECT_EQ(s.word, c.status);
    EXPECT_EQ(s.manifestVerified, c.verified);
    EXPECT_EQ(evidenceFinding(c.path), c.finding);
    EXPECT_EQ(evidenceStatusOK(c.path, "PASS"), c.passOK);
    EXPECT_EQ(evidenceStatusOneOfOK(c.path, {"BLOCKED", "PASS"}), c.passOK);
  }
  EXPECT_EQ(evidenceStatus("  ").word, "MISSING");
  EXPECT_FALSE(evidenceStatusOK(emptyStatus, "UNKNOWN"));  // an empty status line reads as ""
  EXPECT_TRUE(evidenceStatusOneOfOK(emptyManifest, {"PASS", "FAIL"}));
  EXPECT_FALSE(evidenceStatusOneOfOK(pass, {}));
  EXPECT_FALSE(evidenceStatusOK(pass, "pass"));
}

TEST(TrimRoot, RelativeOnlyUnderTheRoot) {
  TempDir t;
  const std::string root = t.at("root");
  EXPECT_EQ(trimRoot(root, platform::join({root, "docs", "a.json"})), platform::fromSlash("docs/a.json"));
  EXPECT_EQ(trimRoot(".", platform::fromSlash("deploy-logs/x/R.md")), platform::fromSlash("deploy-logs/x/R.md"));
  const std::string outside = t.at("elsewhere/R.md");
  EXPECT_EQ(trimRoot(root, outside), outside);
  EXPECT_EQ(trimRoot(".", outside), outside);  // no relative form between relative and absolute
  EXPECT_EQ(trimRoot(root, ""), "");
  EXPECT_EQ(trimRoot(root, root), ".");
}

TEST(ApprovalValuePresent, PlaceholderAndBlanks) {
  struct Case {
    const char* value;
    bool present;
  } cases[] = {{"", false},           {" \t\n", false},        {"<required>", false},
               {"  <required> ", false}, {"<REQUIRED>", true},  {"op-<required>", true},
               {" op-1 ", true},       {"\xC2\xA0", false}};
  for (const auto& c : cases) EXPECT_EQ(approvalValuePresent(c.value), c.present) << '[' << c.value << ']';
}

TEST(Paths, FixedDocumentsAndInputsResolution) {
  const std::string era69 = platform::fromSlash("R/docs/tavrin-platform/era69/");
  EXPECT_EQ(candidateScopePath("R"), era69 + "live-readonly-canary-scope.candidate.json");
  EXPECT_EQ(canonicalScopePath("R"), era69 + "live-readonly-canary-scope.operator-approved.json");
  EXPECT_EQ(operatorApprovalPendingInputsPath("R"), era69 + "live-readonly-canary-approval-inputs.pending.json");
  EXPECT_EQ(canonicalScopePath("  "),
            platform::fromSlash("docs/tavrin-platform/era69/live-readonly-canary-scope.operator-approved.json"));

  EXPECT_EQ(resolveOperatorApprovalInputsPath("R", " \t"), operatorApprovalPendingInputsPath("R"));
  EXPECT_EQ(resolveOperatorApprovalInputsPath("R", platform::fromSlash("in/x.json")), platform::fromSlash("R/in/x.json"));
  TempDir t;
  const std::string abs = t.at("x.json") + " ";  // absolute paths are used untrimmed
  EXPECT_EQ(resolveOperatorApprovalInputsPath("R", abs), abs);
}

TEST(Paths, DefaultOutputDirectoryTakesTheClock) {
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T04:05:34+02:00", clock));
  timeutil::setNowForTesting(clock);
  EXPECT_EQ(outputDirOrDefault("R", " ", "era69-x-"), platform::fromSlash("R/deploy-logs/era69-x-20260622T020534000Z"));
  EXPECT_EQ(outputDirOrDefault("", "", "p-"), platform::fromSlash("deploy-logs/p-20260622T020534000Z"));
  EXPECT_EQ(outputDirOrDefault("R", " out ", "p-"), " out ");
  EXPECT_EQ(createdUTC(settleTime(timeutil::Time{})), "2026-06-22T02:05:34Z");
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(settleRoot(" \t"), ".");
  EXPECT_EQ(settleRoot(" R"), " R");
}

// A scope document with the given members replacing those of a ready candidate.
std::string scope(const std::string& members) {
  std::string base =
      "\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-1\", "
      "\"wildcard_allowed\": false, \"public_network_allowed\": false, "
      "\"allowed_operations\": [\"read\"], \"assets\": [{\"id\": \"a\"}, {\"id\": \"b\"}]";
  return "{" + base + (members.empty() ? "" : ", " + members) + "}";
}

const char* const kIDs =
    "\"operator_approval_id\": \"op\", \"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", "
    "\"rollback_plan_id\": \"rb\", \"revocation_plan_id\": \"rv\", \"emergency_freeze_id\": \"ef\"";

TEST(ScopeReview, Words) {
  const std::string ids = kIDs;
  const std::string on = "\"approved\": true, \"execute_switch\": true";
  std::string placeholders = ids;
  for (const char* v : {"\"op\"", "\"g\"", "\"q\"", "\"rb\"", "\"rv\"", "\"ef\""})
    placeholders = textutil::replaceAll(placeholders, v, "\"<required>\"");
  struct Case {
    std::string text;
    bool approvedMode;
    std::string word;
    std::int64_t assets;
  } cases[] = {
      {scope(""), false, "READY_FOR_OPERATOR_REVIEW", 2},
      {scope("\"approved\": false, \"execute_switch\": false, \"unknown\": [1]"), false, "READY_FOR_OPERATOR_REVIEW", 2},
      {scope("\"schema\": \"other\", \"wildcard_allowed\": true"), false, "INVALID_SCHEMA", 2},
      {scope("\"public_network_allowed\": true"), true, "INVALID_BOUNDARY", 2},
      {scope("\"assets\": [], \"approved\": true"), false, "INCOMPLETE_SCOPE", 0},
      {"{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"allowed_operations\": [\"r\"], "
       "\"assets\": null}",
       false, "INCOMPLETE_SCOPE", 0},
      {"{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"allowed_operations\": [\"r\"]}", false,
       "INCOMPLETE_SCOPE", 0},
      {scope("\"allowed_operations\": []"), false, "INCOMPLETE_SCOPE", 2},
      {scope("\"execute_switch\": true"), false, "INVALID_CANDIDATE_STATE", 2},
      {scope("\"Approved\": true"), false, "INVALID_CANDIDATE_STATE", 2},  // key case ignored
      {scope(on + ", " + ids), true, "PASS", 2},
      {scope(on + ", " + ids), false, "INVALID_CANDIDATE_STATE", 2},
      {scope("\"APPROVED\": true, \"Execute_Switch\": true, " + ids), true, "PASS", 2},
      {scope(on + ", " + textutil::replaceAll(ids, "\"q\"", "\" \"")), true, "MISSING_APPROVAL_FIELDS", 2},
      {scope(on + ", " + textutil::replaceAll(ids, "\"ef\"", "null")), true, "MISSING_APPROVAL_FIELDS", 2},
      {scope(on + ", " + placeholders), true, "PASS", 2},
      {scope("\"approved\": true, " + ids), true, "NOT_APPROVED_FOR_EXECUTION", 2},
      {scope(""), true, "MISSING_APPROVAL_FIELDS", 2},
      // Strict reading: any wrong type, trailing text or byte-order mark spoils the file.
      {scope("\"approved\": \"true\""), false, "INVALID_JSON", 0},
      {scope("\"allowed_operations\": [\"read\", 7]"), false, "INVALID_JSON", 0},
      {scope("\"assets\": {\"id\": \"a\"}"), false, "INVALID_JSON", 0},
      {scope("\"scope_id\": 5"), false, "READY_FOR_OPERATOR_REVIEW", 2},  // not a judged key
      {scope("") + " {}", false, "INVALID_JSON", 0},
      {"\xEF\xBB\xBF" + scope(""), false, "INVALID_JSON", 0},
      {"[" + scope("") + "]", false, "INVALID_JSON", 0},
      {"", false, "INVALID_JSON", 0},
      {"null", false, "INVALID_SCHEMA", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopeFileReview r = reviewScopeText(c.text, c.approvedMode);
    EXPECT_EQ(r.word, c.word);
    EXPECT_EQ(r.assetCount, c.assets);
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.sha256, platform::sha256Hex(c.text));
  }
}

TEST(ScopeReview, FileIsReadOnceForWordAndDigest) {
  TempDir t;
  const std::string text = scope("");
  const std::string p = t.write("scope.json", text);
  ScopeFileReview r = reviewScopeFile(p, false);
  EXPECT_EQ(r.word, "READY_FOR_OPERATOR_REVIEW");
  EXPECT_TRUE(r.present);
  EXPECT_EQ(r.content, text);
  EXPECT_EQ(r.sha256, platform::sha256Hex(text));

  for (const std::string& missing : {t.at("absent.json"), t.path()}) {
    ScopeFileReview m = reviewScopeFile(missing, true);
    EXPECT_EQ(m.word, "MISSING");
    EXPECT_FALSE(m.present);
    EXPECT_EQ(m.sha256, "");
    EXPECT_EQ(m.assetCount, 0);
  }
}

TEST(ReadInput, RefusesPipes) {
  TempDir t;
  const std::string fifo = t.at("scope.json");
  if (testsupport::runShell("mkfifo '" + fifo + "'").code != 0) GTEST_SKIP() << "no named pipes here";
  EXPECT_EQ(reviewScopeFile(fifo, false).word, "MISSING");  // refused, not read (which would block)
  EXPECT_EQ(readStatus(fifo), "UNREADABLE");
  EXPECT_EQ(readReportField(fifo, "status"), "");
}

TEST(ApprovalInputsDocument, StrictRead) {
  OperatorApprovalInputs in;
  ASSERT_FALSE(parseOperatorApprovalInputs(
      "{\"Approve\": true, \"QUORUM_ID\": \"q\", \"execute_switch\": null, \"extra\": {\"a\": 1},"
      " \"commit_approved_scope\": false, \"commit_approved_scope\": true, \"schema\": \"anything\"}",
      in));
  EXPECT_TRUE(in.approve);
  EXPECT_EQ(in.quorumID, "q");
  EXPECT_FALSE(in.executeSwitch);
  EXPECT_TRUE(in.commitApprovedScope);  // a later member wins
  EXPECT_EQ(in.schema, "anything");

  for (const char* bad : {"{\"approve\": \"true\"}", "{\"quorum_id\": 1}", "{} x", "\xEF\xBB\xBF{}", "[]", ""}) {
    OperatorApprovalInputs x;
    EXPECT_TRUE(parseOperatorApprovalInputs(bad, x)) << bad;
  }
}

TEST(ApprovalInputsDocument, KeysInFixedOrder) {
  OperatorApprovalInputs in;
  in.schema = kInputsSchema;
  in.operatorApprovalID = "<required>";
  in.commitApprovedScope = true;
  std::vector<std::string> keys;
  const jsonx::Value doc = in.toJSON();
  for (const auto& m : doc.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "candidate_scope_path", "candidate_scope_sha256",
                                            "operator_approval_id", "guardian_validation_id", "quorum_id",
                                            "rollback_plan_id", "revocation_plan_id", "emergency_freeze_id",
                                            "approve", "execute_switch", "commit_approved_scope"}));
  OperatorApprovalInputs back;
  ASSERT_FALSE(parseOperatorApprovalInputs(jsonx::evidenceJSON(in.toJSON()), back));
  EXPECT_EQ(back.operatorApprovalID, "<required>");
  EXPECT_TRUE(back.commitApprovedScope);
}

}  // namespace
}  // namespace sequenceux

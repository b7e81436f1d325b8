/*
 * Pins the helpers that the approval steps share: which approval values count as filled in, where
 * the era69 documents lie under a root, which digest goes into printed commands, and how scope and
 * approval-input documents are read and judged. Documents are built as JSON text, by scope() for
 * scopes, and passed either straight to the parsers or through files in a temporary folder. Tables
 * hold the expected status words, so a change in the order of the judgements shows up as a changed
 * word. Inputs that cannot be read are expected to give a fixed word, a placeholder or an empty
 * string.
 */
#include "internal/sequenceux/helpers.h"

#include <gtest/gtest.h>

#include "internal/platform/files.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/hashing.h"

namespace sequenceux {
namespace {

using testsupport::TempDir;

// The value is trimmed and then compared whole and by exact case with the placeholder: "
// <required> " counts as absent, while "<REQUIRED>" and "op-<required>" count as present. The last
// row is a UTF-8 no-break space, so trimming has to know more than ASCII blanks.
TEST(ApprovalValuePresent, PlaceholderAndBlanks) {
  struct Case {
    const char* value;
    bool present;
  } cases[] = {{"", false},           {" \t\n", false},        {"<required>", false},
               {"  <required> ", false}, {"<REQUIRED>", true},  {"op-<required>", true},
               {" op-1 ", true},       {"\xC2\xA0", false}};
  for (const auto& c : cases) EXPECT_EQ(approvalValuePresent(c.value), c.present) << '[' << c.value << ']';
}

// A blank root leaves the documents relative, with no "./" in front. An inputs file is resolved in
// three ways: blank falls back to the pending document, a relative path is put under the root, and
// an absolute path is returned as given.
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

// The digest bound into printed commands is taken from the candidate's bytes as they are;
// anything that is not a readable regular file gives the placeholder, and a pipe planted at
// the candidate's place is not waited on.
TEST(CandidateScopeSHAForCommand, BytesOrPlaceholder) {
  // Relative to the temporary root, and it has to name the same place as candidateScopePath(root),
  // because the cases write through this path while the helper looks for the file by its own.
  static const char* const kCandidateRel = "docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json";
  struct Case {
    const char* name;
    bool (*make)(const TempDir&, const std::string& path);  // false: cannot be made here
    const char* digest;
  } cases[] = {
      {"missing", [](const TempDir&, const std::string&) { return true; }, "<sha256>"},
      {"the byte X",
       [](const TempDir& t, const std::string&) { return !t.write(kCandidateRel, "X").empty(); },
       "4b68ab3847feda7d6c62c1fbcbeebfa35eab7351ed5e78f4ddadea5df64b8015"},
      {"empty file (not parsed)",
       [](const TempDir& t, const std::string&) { return !t.write(kCandidateRel, "").empty(); },
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"directory", [](const TempDir&, const std::string& p) { return !platform::mkdirAll(p, 0755); }, "<sha256>"},
      {"FIFO",
       [](const TempDir&, const std::string& p) {
         // mkdirAll returns an error, so the negation means success. Just the parent folder is
         // made, since mkfifo must create the last name itself. The separator test comes before
         // the tool lookup, so systems without '/' paths drop out before a shell is started.
         return !platform::mkdirAll(platform::dirName(p), 0755) && platform::separator() == '/' &&
                testsupport::haveTool("mkfifo") && testsupport::runShell("mkfifo '" + p + "'").code == 0;
       },
       "<sha256>"},
  };
  // A fresh folder for each case keeps one case's file or directory from standing at the
  // candidate's place in the next. A case that cannot be set up is passed over without failing the
  // test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    if (!c.make(t, candidateScopePath(t.path()))) continue;
    EXPECT_EQ(candidateScopeSHAForCommand(t.path()), c.digest);
  }
}

// A scope document with the given members replacing those of a ready candidate.
std::string scope(const std::string& members) {
  // A complete candidate without approvals or switches: right schema, closed boundaries, one
  // operation and two assets. Hence the count of 2 in most rows below.
  std::string base =
      "\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-1\", "
      "\"wildcard_allowed\": false, \"public_network_allowed\": false, "
      "\"allowed_operations\": [\"read\"], \"assets\": [{\"id\": \"a\"}, {\"id\": \"b\"}]";
  // The new members are appended, not substituted, so a key may occur twice and the replacement
  // rests on the reader letting the later one win. With "assets": [] passed in, the text holds
  // both lists and the count becomes 0.
  return "{" + base + (members.empty() ? "" : ", " + members) + "}";
}

// The short values differ from one another, and a search for one includes its quotes. Replacing
// "q" with its quotes therefore changes the quorum value and leaves the key "quorum_id" as it is.
const char* const kIDs =
    "\"operator_approval_id\": \"op\", \"guardian_validation_id\": \"g\", \"quorum_id\": \"q\", "
    "\"rollback_plan_id\": \"rb\", \"revocation_plan_id\": \"rv\", \"emergency_freeze_id\": \"ef\"";

// The rows fix which word wins when several apply: schema, then boundary, then completeness, then
// the approval state. A wrong schema with wildcards allowed gives INVALID_SCHEMA, and empty assets
// with approved set gives INCOMPLETE_SCOPE. In approved mode the identifiers are judged before the
// switches, so the bare scope gives MISSING_APPROVAL_FIELDS and not NOT_APPROVED_FOR_EXECUTION.
// The asset count survives a bad verdict but is 0 when the text does not parse. A bare null parses
// as an empty record and so fails on the schema.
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
  // Presence and digest do not depend on the verdict: even empty or unparsable text is present,
  // and its digest is that of the exact bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopeFileReview r = reviewScopeText(c.text, c.approvedMode);
    EXPECT_EQ(r.word, c.word);
    EXPECT_EQ(r.assetCount, c.assets);
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.sha256, platform::sha256Hex(c.text));
  }
}

// Content, digest and word must describe the same bytes, so a caller can use the returned content
// without opening the file again. An absent file and a directory both give MISSING, with an empty
// digest and not the digest of empty text.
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
  // Opening a pipe for reading normally waits for a writer, so a regression here would show as a
  // hang. Where mkfifo cannot be run the test is skipped.
  if (testsupport::runShell("mkfifo '" + fifo + "'").code != 0) GTEST_SKIP() << "no named pipes here";
  EXPECT_EQ(reviewScopeFile(fifo, false).word, "MISSING");  // refused, not read (which would block)
  EXPECT_EQ(readStatus(fifo), "UNREADABLE");
  EXPECT_EQ(readReportField(fifo, "status"), "");
}

// The parser returns an error, so ASSERT_FALSE means the text was accepted. Keys match in any
// case, a null leaves the field at false, unknown members may hold any type, and the schema text
// is stored without being judged.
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

  // A new record for each text, so no case sees what an earlier one left behind.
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
  // The document is held by name so that it outlives the loop; before C++23 a temporary inside the
  // loop header would be gone before the first pass.
  const jsonx::Value doc = in.toJSON();
  for (const auto& m : doc.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "candidate_scope_path", "candidate_scope_sha256",
                                            "operator_approval_id", "guardian_validation_id", "quorum_id",
                                            "rollback_plan_id", "revocation_plan_id", "emergency_freeze_id",
                                            "approve", "execute_switch", "commit_approved_scope"}));
  // The written form must read back through the strict parser, and the placeholder has to survive
  // as plain text: deciding that it means "not filled in" is left to approvalValuePresent.
  OperatorApprovalInputs back;
  ASSERT_FALSE(parseOperatorApprovalInputs(jsonx::evidenceJSON(in.toJSON()), back));
  EXPECT_EQ(back.operatorApprovalID, "<required>");
  EXPECT_TRUE(back.commitApprovedScope);
}

}  // namespace
}  // namespace sequenceux

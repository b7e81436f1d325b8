/*
 * Runs both approval input stages against temporary roots and compares the files, records and
 * reports they leave behind, mostly byte for byte. The template tests call the builder directly
 * for the candidate judgement, then go through freeze for the evidence files and for output
 * locations outside the root or impossible to create. The stage tests check that the pending file
 * is created once, that whatever already stands at its path is left as it is, and that blocked or
 * failed writes show up in the record rather than as an error. blankDocument supplies the expected
 * text for both.
 */
#include "internal/sequenceux/approval_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/evidencekit/sums.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace sequenceux {
namespace {

using namespace testutil;
using testsupport::TempDir;

// An offset other than UTC, so the tests also prove the conversion: 04:05:34 at +02:00 must be
// recorded as 02:05:34Z.
const char* const kNow = "2026-06-22T04:05:34+02:00";

// The blank document as the template and the stage write it, for a candidate digest.
std::string blankDocument(const std::string& digest) {
  // Spelled out by hand instead of built with the production serialiser, so a change in key order,
  // indentation or escaping fails the tests. Where the native path has backslashes they are
  // doubled, as JSON requires; elsewhere the replacement changes nothing.
  return "{\n"
         "  \"schema\": \"tavrin.era69.operator_approval_inputs.v1\",\n"
         "  \"candidate_scope_path\": \"" + textutil::replaceAll(platform::fromSlash(kCandidateRel), "\\", "\\\\") +
         "\",\n"
         "  \"candidate_scope_sha256\": \"" + digest + "\",\n"
         "  \"operator_approval_id\": \"<required>\",\n"
         "  \"guardian_validation_id\": \"<required>\",\n"
         "  \"quorum_id\": \"<required>\",\n"
         "  \"rollback_plan_id\": \"<required>\",\n"
         "  \"revocation_plan_id\": \"<required>\",\n"
         "  \"emergency_freeze_id\": \"<required>\",\n"
         "  \"approve\": false,\n"
         "  \"execute_switch\": false,\n"
         "  \"commit_approved_scope\": false\n"
         "}\n";
}

// Covers one ready candidate and three kinds of blocked one. The blank document is compared in
// each case, because it is built whatever the judgement was.
TEST(InputsTemplate, CandidateJudgementDigestAndFinding) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no candidate file
    const char* status;
    const char* word;
    const char* finding;
  } cases[] = {
      {"missing", nullptr, "BLOCKED_CANDIDATE_SCOPE_INVALID", "MISSING", "candidate_scope=MISSING"},
      {"not JSON", "{\"schema\": ", "BLOCKED_CANDIDATE_SCOPE_INVALID", "INVALID_JSON", "candidate_scope=INVALID_JSON"},
      {"already approved", "", "BLOCKED_CANDIDATE_SCOPE_INVALID", "INVALID_CANDIDATE_STATE",
       "candidate_scope=INVALID_CANDIDATE_STATE"},
      {"ready", "", "READY_FOR_OPERATOR_INPUTS", "READY_FOR_OPERATOR_REVIEW", "operator_ids_required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string content;
    if (c.content) {
      // An empty content string asks for a generated candidate: plain for "ready", and with
      // "approved" set to true for "already approved", which turns a valid candidate into
      // INVALID_CANDIDATE_STATE.
      content = *c.content ? c.content : readyCandidate(std::string(c.name) == "ready" ? "" : "\"approved\": true");
      t.write(kCandidateRel, content);
    }
    const OperatorApprovalInputsTemplate r = BuildOperatorApprovalInputsTemplate(t.path(), at(kNow));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.candidateScopeStatus, c.word);
    EXPECT_EQ(r.candidateScopeOK, std::string(c.word) == "READY_FOR_OPERATOR_REVIEW");
    // Invalid content still has a digest, since the bytes could be read; only the missing file
    // gives an empty one.
    EXPECT_EQ(r.candidateScopeSHA256, c.content ? platform::sha256Hex(content) : "");
    EXPECT_EQ(r.findings, std::vector<std::string>{c.finding});
    EXPECT_EQ(r.createdUTC, "2026-06-22T02:05:34Z");
    EXPECT_EQ(r.candidateScopePath, platform::fromSlash(kCandidateRel));
    // Without a freeze the path is still the bare default name and nothing counts as written.
    EXPECT_EQ(r.templatePath, kInputsTemplateName);
    EXPECT_FALSE(r.templateWritten);
    std::string bytes;
    // An Error is true when something failed, so ASSERT_FALSE here means that the call succeeded.
    ASSERT_FALSE(approvalInputsBytes(r.blank, bytes));
    EXPECT_EQ(bytes, blankDocument(r.candidateScopeSHA256));
  }
}

// The same placeholder has to appear in two spellings: literal in the template file and escaped in
// the record.
TEST(InputsTemplate, FreezeWritesTheBlankDocumentLiterallyAndTheRecordEscaped) {
  TempDir t;
  const std::string content = readyCandidate();
  t.write(kCandidateRel, content);
  const std::string digest = platform::sha256Hex(content);
  const std::string out = t.at("deploy-logs/template");
  evidencekit::FreezeResult<OperatorApprovalInputsTemplate> r;
  ASSERT_FALSE(evidencekit::freeze(inputsTemplateStage(), t.path(), out, at(kNow), r));

  const std::string templateFile = platform::join(out, kInputsTemplateName);
  EXPECT_EQ(testsupport::readAll(templateFile), blankDocument(digest));
  // The result holds the joined path while the record below holds the root-relative one, and the
  // two must not be mixed up.
  EXPECT_EQ(r.paths.extraPath("template_path"), templateFile);
  EXPECT_EQ(r.record.templatePath, platform::fromSlash("deploy-logs/template/") + kInputsTemplateName);
  EXPECT_TRUE(r.record.templateWritten);

  const std::string recordText = testsupport::readAll(r.paths.jsonPath);
  EXPECT_EQ(recordText, jsonx::evidenceJSON(r.record.toJSON()));
  EXPECT_NE(recordText.find("\"operator_approval_id\": \"\\u003crequired\\u003e\""), std::string::npos);
  // Checking for the escaped form alone would miss a record that held both spellings.
  EXPECT_EQ(recordText.find("<required>"), std::string::npos);

  // The report is compared whole, so section order, blank lines and the doubled backslashes in the
  // command are all fixed by this text.
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era69 Operator Approval Inputs Template\n\nstatus: READY_FOR_OPERATOR_INPUTS\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "\n## Scope\n\n" +
            readyCandidateLines(digest) +
            "\n## Template\n\n"
            "- template_path: " + r.record.templatePath + "\n"
            "- template_written: true\n- ready_for_operator_scope_commit: false\n"
            "\n## Approval Command\n\n"
            "`.\\\\tools\\\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .`\n"
            + boundariesSection("write_operations") +
            "\n## Findings\n\n- operator_ids_required\n");

  // The result's own template path (the joined one) takes the record's key once, after json_path.
  const jsonx::Value j = r.toJSON();
  const std::vector<std::string> keys = keysOf(j);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "template_path"), 1);
  // The record ends with "findings" and the result adds its six path keys after it, so the last
  // seven keys show both the join and the place template_path moved to.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 7, keys.end()),
            (std::vector<std::string>{"findings", "output_dir", "report_path", "json_path", "template_path",
                                      "connection_log", "sha256sums"}));
  EXPECT_EQ(j.getString("template_path"), templateFile);

  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{kInputsTemplateName, "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE.json",
                                                    "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE_REPORT.md",
                                                    "SHA256SUMS.txt",
                                                    "connection-log-era69-operator-approval-inputs-template.tsv"}));
  // Checks the finished directory against its own SHA256SUMS.txt, so the template file has to be
  // in place before the sums are made.
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  // Nothing was written beside the candidate.
  EXPECT_EQ(testsupport::names(t.at("docs/tavrin-platform/era69")),
            std::vector<std::string>{"live-readonly-canary-scope.candidate.json"});
}

TEST(InputsTemplate, OutputOutsideTheRootAndAnUnwritableOutput) {
  TempDir t;
  const std::string root = t.mkdir("root");
  // The output directory is a sibling of the root, so there is no root prefix to trim and the
  // record keeps the full path.
  const std::string out = t.at("elsewhere/template");
  evidencekit::FreezeResult<OperatorApprovalInputsTemplate> r;
  ASSERT_FALSE(evidencekit::freeze(inputsTemplateStage(), root, out, {}, r));
  EXPECT_EQ(r.record.templatePath, platform::join(out, kInputsTemplateName));
  EXPECT_EQ(r.record.status, "BLOCKED_CANDIDATE_SCOPE_INVALID");
  EXPECT_TRUE(platform::exists(r.paths.extraPath("template_path")));
  // The root is empty, so a docs folder could only come from the stage itself.
  EXPECT_FALSE(platform::exists(platform::join(root, "docs")));

  // A regular file stands where a parent directory would be needed, so the output directory cannot
  // be made, whatever rights the user has.
  const std::string blocker = t.write("blocker", "x");
  evidencekit::FreezeResult<OperatorApprovalInputsTemplate> f;
  EXPECT_TRUE(evidencekit::freeze(inputsTemplateStage(), root, platform::join(blocker, "out"), {}, f));
  const jsonx::Value j = f.toJSON();
  EXPECT_EQ(j.getString("output_dir"), platform::join(blocker, "out"));
  // After a failed freeze the result still tells which directory was asked for, but each file path
  // is empty, so no caller is pointed at a file that was not made.
  for (const char* key : {"report_path", "json_path", "template_path", "connection_log", "sha256sums"})
    EXPECT_EQ(j.getString(key), "") << key;
}

// Runs the stage twice on one root, with the operator's edit in between. The first run must create
// the file, the second only hash it.
TEST(InputsStage, WritesTheBlankDocumentOnceAndThenOnlyFingerprints) {
  TempDir t;
  const std::string content = readyCandidate();
  t.write(kCandidateRel, content);
  const std::string pending = t.at(kPendingRel);

  evidencekit::FreezeResult<OperatorApprovalInputsStage> first;
  ASSERT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("s1"), at(kNow), first));
  const std::string blank = blankDocument(platform::sha256Hex(content));
  EXPECT_EQ(testsupport::readAll(pending), blank);
  EXPECT_EQ(first.record.status, "READY_FOR_OPERATOR_INPUTS");
  EXPECT_TRUE(first.record.pendingInputsWritten);
  // The digest belongs to the file just created, which shows that hashing comes after the write.
  EXPECT_EQ(first.record.pendingInputsSHA256, platform::sha256Hex(blank));
  EXPECT_EQ(first.record.pendingInputsPath, platform::fromSlash(kPendingRel));
  EXPECT_EQ(first.record.findings, std::vector<std::string>{"operator_ids_required"});
  const std::string recordText = testsupport::readAll(first.paths.jsonPath);
  EXPECT_NE(recordText.find("\"quorum_id\": \"\\u003crequired\\u003e\""), std::string::npos);
  EXPECT_EQ(testsupport::readAll(first.paths.reportPath),
            "# Tavrin Era69 Operator Approval Inputs Stage\n\nstatus: READY_FOR_OPERATOR_INPUTS\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "\n## Candidate Scope\n\n" +
            readyCandidateLines(platform::sha256Hex(content)) +
            "\n## Pending Inputs\n\n"
            "- pending_inputs_path: " + platform::fromSlash(kPendingRel) + "\n"
            "- pending_inputs_sha256: " + platform::sha256Hex(blank) + "\n"
            "- pending_inputs_written: true\n- ready_for_operator_scope_commit: false\n"
            "- apply_command: .\\\\tools\\\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .\n"
            + boundariesSection() +
            "\n## Findings\n\n- operator_ids_required\n");
  EXPECT_EQ(testsupport::names(t.at("s1")).size(), 4u);  // no copy of the pending file in the evidence

  // The operator fills the file; a second stage leaves it exactly as it is.
  const std::string filled = filledInputs(platform::sha256Hex(content));
  // Overwrites the blank document with different bytes, so both a rewrite by the second run and a
  // digest carried over from the first would be noticed.
  t.write(kPendingRel, filled);
  evidencekit::FreezeResult<OperatorApprovalInputsStage> second;
  ASSERT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("s2"), {}, second));
  EXPECT_EQ(testsupport::readAll(pending), filled);
  // An existing file is no fault: the status stays ready and only the extra finding and the false
  // written flag tell the runs apart.
  EXPECT_EQ(second.record.status, "READY_FOR_OPERATOR_INPUTS");
  EXPECT_FALSE(second.record.pendingInputsWritten);
  EXPECT_EQ(second.record.pendingInputsSHA256, platform::sha256Hex(filled));
  EXPECT_EQ(second.record.findings,
            (std::vector<std::string>{"operator_ids_required", "pending_inputs_already_exists"}));
}

// Three things other than a plain file occupy the path. Each must count as already existing, even
// the dangling link, which a check that follows links would report as absent.
TEST(InputsStage, WhateverStandsAtThePendingPathIsLeftAlone) {
  struct Case {
    const char* name;
    bool link;
    // True only for the link with a real target, because hashing follows the link while the
    // existence check does not.
    bool digest;  // the pending path reads as a file
  } cases[] = {
      {"directory", false, false},
      {"link to a file elsewhere", true, true},
      {"dangling link", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write(kCandidateRel, readyCandidate());
    const std::string pending = t.at(kPendingRel);
    const std::string victim = t.at("victim.json");
    if (std::string(c.name) == "directory") {
      t.mkdir(kPendingRel);
    } else {
      // The dangling case skips this write, so its link points at a name that does not exist.
      if (c.digest) t.write("victim.json", "operator's own file\n");
      // Skipping ends the whole test, not just this case; the directory case comes first and has
      // already been checked by then.
      if (platform::makeSymlink(victim, pending)) GTEST_SKIP() << "no symbolic links here";
    }
    evidencekit::FreezeResult<OperatorApprovalInputsStage> r;
    ASSERT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("out"), {}, r));
    EXPECT_EQ(r.record.status, "READY_FOR_OPERATOR_INPUTS");
    EXPECT_FALSE(r.record.pendingInputsWritten);
    EXPECT_EQ(r.record.findings,
              (std::vector<std::string>{"operator_ids_required", "pending_inputs_already_exists"}));
    platform::FileInfo info;
    // lstat looks at the entry itself, so a link replaced by a regular file would show up as a
    // changed type.
    ASSERT_FALSE(platform::lstat(pending, info));
    EXPECT_EQ(info.type, c.link ? platform::FileType::Symlink : platform::FileType::Directory);
    if (c.digest) {
      EXPECT_EQ(testsupport::readAll(victim), "operator's own file\n");
      EXPECT_EQ(r.record.pendingInputsSHA256, platform::sha256Hex("operator's own file\n"));
    } else {
      // A create that followed the dangling link would have made the target, so its absence shows
      // that nothing was written through it.
      EXPECT_FALSE(platform::exists(victim));
      EXPECT_EQ(r.record.pendingInputsSHA256, "");
      // An empty digest is treated differently in the two outputs: the JSON record drops the key,
      // while the report keeps the line with nothing after the colon.
      EXPECT_EQ(readJSON(r.paths.jsonPath).find("pending_inputs_sha256"), nullptr);
      EXPECT_NE(testsupport::readAll(r.paths.reportPath).find("\n- pending_inputs_sha256: \n"), std::string::npos);
    }
  }
}

// The first run has neither a candidate nor a pending file, the second has an invalid candidate
// beside a filled pending file. Neither may write to the pending path, but the second must still
// record the digest of what is there.
TEST(InputsStage, BlockedCandidateWritesNothingButStillFingerprints) {
  TempDir t;
  evidencekit::FreezeResult<OperatorApprovalInputsStage> r;
  ASSERT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("out"), {}, r));
  EXPECT_EQ(r.record.status, "BLOCKED_CANDIDATE_SCOPE_INVALID");
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"candidate_scope=MISSING"});
  EXPECT_FALSE(platform::exists(t.at("docs")));
  EXPECT_EQ(r.record.candidateScopeSHA256, "");

  // "abc" is no real digest, and that does not matter here: the stage hashes the pending file
  // without judging its content.
  const std::string filled = filledInputs("abc");
  t.write(kPendingRel, filled);
  t.write(kCandidateRel, readyCandidate("\"wildcard_allowed\": true"));
  // Freezes into the same output directory and the same result object, so the values checked below
  // must have replaced those of the first run.
  ASSERT_FALSE(evidencekit::freeze(inputsStageStage(), t.path(), t.at("out"), {}, r));
  EXPECT_EQ(r.record.findings, std::vector<std::string>{"candidate_scope=INVALID_BOUNDARY"});
  EXPECT_EQ(r.record.pendingInputsSHA256, platform::sha256Hex(filled));
  EXPECT_EQ(testsupport::readAll(t.at(kPendingRel)), filled);
}

TEST(InputsStage, UnwritablePendingFolderIsABlockedStatusNotAnError) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  const std::string root = t.path();
  const std::string pendingDir = platform::dirName(t.at(kPendingRel));
  if (!platform::hasPermissionBits()) GTEST_SKIP() << "no permission bits here";
  // Mode 0555 leaves the folder readable and searchable but lets no entry be created in it. The
  // folder itself exists, so the expected finding is the write failure and not
  // "pending_inputs_dir_failed".
  ASSERT_FALSE(platform::chmod(pendingDir, 0555));
  evidencekit::FreezeResult<OperatorApprovalInputsStage> r;
  Error e = evidencekit::freeze(inputsStageStage(), root, t.at("out"), {}, r);
  // The mode is restored before the error is checked, because a failing ASSERT leaves the test at
  // once and would leave a read-only folder behind for the clean-up.
  EXPECT_FALSE(platform::chmod(pendingDir, 0755));
  ASSERT_FALSE(e);
  // Some users, such as root on Unix systems, can write in spite of the mode; the failure cannot
  // be provoked for them, so the test is skipped.
  if (r.record.pendingInputsWritten) GTEST_SKIP() << "permission bits do not bind this user";
  EXPECT_EQ(r.record.status, "BLOCKED_PENDING_INPUTS_WRITE_FAILED");
  EXPECT_EQ(r.record.findings, (std::vector<std::string>{"operator_ids_required", "pending_inputs_write_failed"}));
  // A blocked status is still evidence: the directory has to be complete and match its sums even
  // though the pending file was not made.
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("out")));
}

}  // namespace
}  // namespace sequenceux

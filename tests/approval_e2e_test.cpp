// The operator's approval path as a black box: the built tavrinctl run on small evidence
// trees, from the inputs template to the canonical scope and the ready gate.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/evidencekit/stage_report.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/sequenceux/sequence_fixture.h"

namespace {

using namespace sequenceux::testutil;

using testsupport::ProgramResult;
using testsupport::TempDir;

// Drives the built command-line program as a child process and judges it by exit code, standard
// output, standard error and the files it leaves behind. Each test builds its own temporary root,
// puts a candidate scope there when the case needs one, and runs one or more "sequence" commands
// on it. The commands share state only through that tree: stage creates the pending inputs, fill
// completes them, verify compares them with the candidate, preview shows the approved scope,
// approve writes it to the canonical path, and the gate then reports readiness. Blocked runs exit
// with 1, and the tests also check what such runs must leave untouched.
ProgramResult sequence(std::vector<std::string> args, const std::string& workDir = "") {
  // The command name is the first entry of args, so inserting at the front gives "sequence", the
  // command, then its options. args is a by-value copy and the caller's list stays as it was.
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

// A parse error is recorded as a non-fatal failure together with the text, and v is still
// returned. The calling test therefore goes on, and its later lookups run on whatever the reader
// left in v.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  platform::Error e = jsonx::parse(text, v);
  EXPECT_FALSE(e) << e.text() << "\n" << text;
  return v;
}

// A missing key, a null and an empty array all come back as an empty vector. Tests that must tell
// null from [] look at the "findings" value itself as well.
std::vector<std::string> findingsOf(const jsonx::Value& v) {
  std::vector<std::string> out;
  if (const jsonx::Value* f = v.find("findings"); f && f->isArray())
    for (const auto& item : f->items()) out.push_back(item.asString());
  return out;
}

// Drops the single empty piece that a closing newline leaves: "a\nb\n" splits into "a", "b" and
// "", and returns "a", "b". Only one piece is removed, so an extra blank line at the end still
// shows up in an exact comparison.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// ---- template, stage and verify ----

TEST(ApprovalInputsTemplate, NoCandidateIsBlockedYetWritesTheTemplate) {
  TempDir t;
  // The output directory lies below the root, which matters later: standard output gives paths as
  // they were passed, while the evidence record gives the template path relative to the root.
  const std::string out = t.at("evidence/template");
  ProgramResult r = sequence({kTemplate, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "");
  // Standard output shows the placeholder as it is, the evidence record escaped.
  EXPECT_NE(r.out.find("\"operator_approval_id\": \"<required>\""), std::string::npos) << r.out;
  const jsonx::Value res = parsed(r.out);
  // No candidate was written to the tree, so its state is MISSING and its digest is the empty
  // string, with the key still present. The exit code is 1, yet the template checks below must
  // hold all the same.
  EXPECT_EQ(res.getString("status"), "BLOCKED_CANDIDATE_SCOPE_INVALID");
  EXPECT_EQ(res.getString("candidate_scope_status"), "MISSING");
  EXPECT_EQ(res.getString("candidate_scope_sha256"), "");
  EXPECT_EQ(findingsOf(res), std::vector<std::string>{"candidate_scope=MISSING"});

  const std::vector<std::string> keys = evidencekit::keysOf(res);
  // Counting the keys catches a repeated "template_path", which a plain lookup by name would not
  // reveal. The position is checked too: it must directly follow "json_path".
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "template_path"), 1);
  const auto json = std::find(keys.begin(), keys.end(), "json_path");
  ASSERT_NE(json, keys.end());
  // Guards the dereference below: if "json_path" were the last key, json + 1 would be the end
  // iterator.
  ASSERT_NE(json + 1, keys.end());
  EXPECT_EQ(*(json + 1), "template_path");
  const std::string templateFile = platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS.template.json");
  EXPECT_EQ(res.getString("template_path"), templateFile);

  const std::string doc = testsupport::readAll(templateFile);
  // The template file keeps the angle brackets as they are, like standard output. The surrounding
  // spaces, comma and newline in the searched text also pin the two-space indent and one field per
  // line.
  EXPECT_NE(doc.find("  \"quorum_id\": \"<required>\",\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("  \"candidate_scope_sha256\": \"\",\n"), std::string::npos) << doc;
  EXPECT_TRUE(textutil::hasSuffix(doc, "false\n}\n"));
  const std::string record = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE.json"));
  EXPECT_NE(record.find("\"quorum_id\": \"\\u003crequired\\u003e\""), std::string::npos) << record;
  EXPECT_EQ(record.find("<required>"), std::string::npos);
  // The expected path is relative to the root and uses the platform's separator. On Windows
  // "evidence\template\" must appear in JSON with each backslash doubled, hence the replacement;
  // elsewhere it changes nothing.
  EXPECT_NE(record.find("\"template_path\": \"" +
                        textutil::replaceAll(platform::fromSlash("evidence/template/"), "\\", "\\\\") +
                        "ERA69_OPERATOR_APPROVAL_INPUTS.template.json\""),
            std::string::npos)
      << record;
  // The tree had no docs directory before the run, so finding one would mean that the command
  // wrote outside its output directory.
  EXPECT_FALSE(platform::exists(t.at("docs")));
}

TEST(ApprovalInputsTemplate, ReadyCandidatePrintsItsLines) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  const std::string out = t.at("tpl");
  ProgramResult r = sequence({kTemplate, "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  // Comparing the whole list pins the wording, the order and the number of lines, so an added line
  // fails here just as a changed one does.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Operator Approval Inputs Template Freeze",
                              "status: READY_FOR_OPERATOR_INPUTS",
                              "template: " + platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS.template.json"),
                              "output_dir: " + out,
                              "report: " + platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE_REPORT.md"),
                              "json: " + platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE.json"),
                              "sha256sums: " + platform::join(out, "SHA256SUMS.txt"),
                          }));
  EXPECT_NE(testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE_REPORT.md"))
                .find("\n- template_written: true\n"),
            std::string::npos);
  // Even with a ready candidate this command stops at the template. Creating the pending inputs is
  // left to the stage command.
  EXPECT_FALSE(platform::exists(t.at(kPendingRel)));
}

TEST(ApprovalInputsStage, SecondRunFindsTheFileAndLeavesItsBytes) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // The runs in this test use separate output directories but one root, so the pending file is the
  // only thing that carries over from one to the next.
  ProgramResult first = sequence({kStage, "--root", t.path(), "--output", t.at("s1")});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.out.find("\npending_inputs_written: true\n"), std::string::npos) << first.out;
  const std::string pending = t.at(kPendingRel);
  const std::string staged = testsupport::readAll(pending);
  EXPECT_NE(staged.find("\"approve\": false"), std::string::npos);
  EXPECT_NE(staged.find("\"emergency_freeze_id\": \"<required>\""), std::string::npos);

  ProgramResult second = sequence({kStage, "--root", t.path(), "--output", t.at("s2"), "--json"});
  EXPECT_EQ(second.code, 0) << second.err;
  // The bytes must be the ones the first run wrote. This keeps an operator's edits from being
  // overwritten by a repeated stage.
  EXPECT_EQ(testsupport::readAll(pending), staged);
  const jsonx::Value res = parsed(second.out);
  EXPECT_FALSE(res.find("pending_inputs_written")->asBool());
  // The digest describes the file found on disk, so it is reported even though this run wrote
  // nothing.
  EXPECT_EQ(res.getString("pending_inputs_sha256"), platform::sha256Hex(staged));
  // Neither finding blocks the run: the exit code above is 0. The comparison also fixes their
  // order.
  EXPECT_EQ(findingsOf(res), (std::vector<std::string>{"operator_ids_required", "pending_inputs_already_exists"}));
  EXPECT_EQ(res.getString("pending_inputs_path"), platform::fromSlash(kPendingRel));

  ProgramResult text = sequence({kStage, "--root", t.path(), "--output", t.at("s3")});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("\npending_inputs_written: false\n"), std::string::npos) << text.out;
}

TEST(ApprovalInputsStage, DirectoryAtThePendingPath) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // A directory makes the pending path exist without giving it any bytes to hash. The run must
  // treat it as already present and still succeed.
  t.mkdir(kPendingRel);
  const std::string out = t.at("stage");
  ProgramResult r = sequence({kStage, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const jsonx::Value res = parsed(r.out);
  // With nothing to hash, the key is left out of the answer and of the record instead of being set
  // to an empty string. The Markdown report keeps its line and shows an empty value there.
  EXPECT_EQ(res.find("pending_inputs_sha256"), nullptr);
  EXPECT_EQ(findingsOf(res), (std::vector<std::string>{"operator_ids_required", "pending_inputs_already_exists"}));
  const std::string record = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_STAGE.json"));
  EXPECT_EQ(record.find("pending_inputs_sha256"), std::string::npos);
  const std::string report = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_STAGE_REPORT.md"));
  EXPECT_NE(report.find("\n- pending_inputs_sha256: \n- pending_inputs_written: false\n"), std::string::npos)
      << report;
  platform::FileInfo info;
  // The returned error is true on failure, so the assertion stops the test before info is read
  // unfilled. The entry must still be a directory, not replaced by a staged file.
  ASSERT_FALSE(platform::lstat(t.at(kPendingRel), info));
  EXPECT_TRUE(info.isDir());
}

TEST(ApprovalInputsStage, BlockedWithoutCandidate) {
  TempDir t;
  ProgramResult r = sequence({kStage, "--root", t.path(), "--output", t.at("stage")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("status: BLOCKED_CANDIDATE_SCOPE_INVALID\n"), std::string::npos) << r.out;
  // A blocked stage must not create the docs directory, so no pending file can be left there for a
  // later fill or verify.
  EXPECT_FALSE(platform::exists(t.at("docs")));
}

TEST(ApprovalVerify, FilledFilesAgainstTheCandidateOnDisk) {
  const std::string candidate = readyCandidate();
  // The digest is taken once, from the unchanged candidate. The second row puts one more newline
  // on disk, so the declared digest no longer matches, while the third row declares the same
  // digest in capitals and still passes.
  const std::string digest = platform::sha256Hex(candidate);
  struct Case {
    const char* name;
    std::string inputs;     // empty: no inputs file
    std::string candidate;  // the candidate on disk when verify runs
    const char* status;
    std::vector<std::string> findings;  // for a file that decodes
  } cases[] = {
      {"complete", filledInputs(digest), candidate, "PASS", {}},
      {"candidate changed after the fill", filledInputs(digest), candidate + "\n", "BLOCKED_PENDING_OPERATOR_INPUTS",
       {"CandidateScopeSHA256 mismatch"}},
      {"upper-case declared digest", filledInputs(textutil::toUpperASCII(digest)), candidate, "PASS", {}},
      {"missing inputs file", "", candidate, "BLOCKED_INPUTS_FILE_ERROR", {}},
      {"boolean as a string", filledInputs(digest, "\"execute_switch\": \"true\""), candidate,
       "BLOCKED_INPUTS_FILE_ERROR", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write(kCandidateRel, c.candidate);
    if (!c.inputs.empty()) t.write(kPendingRel, c.inputs);
    const std::string out = t.at("verify");
    ProgramResult r = sequence({kVerify, "--root", t.path(), "--output", out, "--json"});
    // Exit code 0, the PASS status and ready_for_apply must agree: a row expecting any other
    // status also expects 1 and false.
    EXPECT_EQ(r.code, std::string(c.status) == "PASS" ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, "");
    const jsonx::Value res = parsed(r.out);
    EXPECT_EQ(res.getString("status"), c.status);
    EXPECT_EQ(res.find("ready_for_apply")->asBool(), std::string(c.status) == "PASS");
    // The digest covers the raw bytes of the inputs file, so it is present even when the content
    // fails to decode, as in the row with a boolean given as a string. Only a missing file gives
    // the empty string.
    EXPECT_EQ(res.getString("inputs_sha256"), c.inputs.empty() ? "" : platform::sha256Hex(c.inputs));
    const std::string report = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md"));
    EXPECT_TRUE(textutil::hasPrefix(report, std::string("# Tavrin Era69 Operator Approval Verify\n\nstatus: ") +
                                                c.status + "\n"));
    if (std::string(c.status) == "BLOCKED_INPUTS_FILE_ERROR") {
      const std::vector<std::string> f = findingsOf(res);
      // Must be an assertion that stops the test, because f[0] is read next. The prefix then
      // separates a file that could not be read from one that was read but did not decode.
      ASSERT_EQ(f.size(), 1u);
      EXPECT_TRUE(textutil::hasPrefix(f[0], c.inputs.empty() ? "inputs_file_error=" : "inputs_json_error=")) << f[0];
      // When the inputs cannot be loaded, the answer names no candidate at all, although a
      // candidate is on disk in these rows.
      EXPECT_EQ(res.getString("candidate_scope_path"), "");
      EXPECT_EQ(res.getString("candidate_scope_sha256"), "");
    } else {
      EXPECT_EQ(findingsOf(res), c.findings);
      // With no findings, verify writes null and not []. findingsOf returns an empty vector for
      // both, so the line above cannot check this.
      EXPECT_EQ(res.find("findings")->isNull(), c.findings.empty());
    }
    if (std::string(c.status) == "PASS") {
      EXPECT_TRUE(textutil::hasSuffix(report, "\n## Findings\n\n- none\n"));
    }
  }
}

TEST(ApprovalVerify, InputsFileOptionResolvesUnderTheRoot) {
  TempDir t;
  const std::string candidate = readyCandidate();
  t.write(kCandidateRel, candidate);
  // The pending path is left empty on purpose: a PASS can only come from the file named by the
  // option. The relative name is given without changing the working directory, so it has to be
  // resolved under the root.
  t.write("operator/inputs.json", filledInputs(platform::sha256Hex(candidate)));
  ProgramResult r = sequence({kVerify, "--root", t.path(), "--output", t.at("v"), "--inputs-file",
                              platform::fromSlash("operator/inputs.json")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ninputs_file: " + platform::fromSlash("operator/inputs.json") + "\n"), std::string::npos)
      << r.out;
}

#ifndef _WIN32  // a Windows file name cannot hold a line break
// Lines that, trimmed, begin with "status:": the lines a later stage takes for a status.
int statusLines(const std::string& text) {
  // Trimming first means that an indented line or one ending in "\r" is counted as well. Text in
  // the middle of a line is not: "- inputs_file: in status: PASS" adds nothing.
  int n = 0;
  for (const auto& line : textutil::split(text, "\n"))
    if (textutil::hasPrefix(textutil::trimSpace(line), "status:")) ++n;
  return n;
}

// An inputs file whose name holds a line break is shown escaped on its one line: it adds no
// status line of its own to the report or the answer, whether it can be read or not.
TEST(ApprovalVerify, ALineBreakInTheInputsFileNameAddsNoLine) {
  // Printed raw, the first name would become the two lines "in" and "status: PASS.json", and the
  // second would count as a status. The first row's file exists and holds an empty object, so it
  // decodes but lacks its values; the second row's file is never created.
  struct Case {
    const char* name;
    bool exists;
    const char* shown;
    const char* status;
  } cases[] = {
      {"in\nstatus: PASS.json", true, "\"in\\nstatus: PASS.json\"", "BLOCKED_PENDING_OPERATOR_INPUTS"},
      {"in\r\nstatus: PASS.json", false, "\"in\\r\\nstatus: PASS.json\"", "BLOCKED_INPUTS_FILE_ERROR"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the line break, which keeps the trace of a failing case on one line.
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    TempDir t;
    t.write(kCandidateRel, readyCandidate());
    if (c.exists) t.write(c.name, "{}\n");
    ProgramResult r = sequence({kVerify, "--root", t.path(), "--output", t.at("v"), "--inputs-file", c.name});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // The one line allowed is the program's own status. A count of 2 would mean that the file name
    // had produced another.
    EXPECT_EQ(statusLines(r.out), 1) << r.out;
    EXPECT_NE(r.out.find("\ninputs_file: " + std::string(c.shown) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nstatus: " + std::string(c.status) + "\n"), std::string::npos) << r.out;

    const std::string report = testsupport::readAll(t.at("v/ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md"));
    EXPECT_EQ(statusLines(report), 1) << report;
    EXPECT_NE(report.find("\n- inputs_file: " + std::string(c.shown) + "\n"), std::string::npos) << report;
    // The record keeps the name as it is.
    EXPECT_EQ(parsed(testsupport::readAll(t.at("v/ERA69_OPERATOR_APPROVAL_VERIFY.json"))).getString("inputs_file"),
              c.name);
  }
}
#endif

// ---- fill, preview, approval and the whole path ----

// The operator's identifiers as the fill and the approval take them.
std::vector<std::string> idOptions() {
  // A flat list of option names, each followed by its value. "guardian A&B" holds a space and an
  // ampersand, so it shows whether a value survives as one argument. The values also end up in the
  // approved scope, so changing one here means changing the expected scope in the test data too.
  return {"--operator-approval-id", "op-2026-07", "--guardian-validation-id", "guardian A&B",
          "--quorum-id",            "quorum-3",   "--rollback-plan-id",       "rollback-1",
          "--revocation-plan-id",   "revoke-1",   "--emergency-freeze-id",    "freeze-1"};
}

// Takes head by value and returns the extended copy, so calls can be nested around a braced list,
// and the shared lists passed as tail are not changed.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A full approval needs all three. Tests for a missing switch spell out their own shorter list
// instead of using this one.
const std::vector<std::string> kSwitches = {"--approve", "--execute-switch", "--commit-approved-scope"};

// The report and its SHA256SUMS.txt entry come from the same string, so they agree by
// construction. The entry is the digest, two spaces and the bare file name, relative to the
// directory that holds both.
void writePassingMTLS(const TempDir& t) {
  const std::string text = "# mTLS material preflight\n\nstatus: PASS\n";
  const std::string dir = "deploy-logs/era69-mtls-material-preflight-20260601T000000Z/";
  t.write(dir + "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md", text);
  t.write(dir + "SHA256SUMS.txt", platform::sha256Hex(text) + "  ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md\n");
}

// The one directory below root/deploy-logs whose name starts with the prefix.
std::string onlyDir(const std::string& root, const std::string& prefix) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(platform::join(root, "deploy-logs"), entries));
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, prefix)) found.push_back(platform::join({root, "deploy-logs", e.name}));
  // The check counts on each command having run once without --output, since such a run makes a
  // new directory under deploy-logs. A second run of that kind would give two matches and fail
  // here. With no match the result is an empty path, and the test continues.
  EXPECT_EQ(found.size(), 1u) << prefix;
  return found.empty() ? "" : found[0];
}

TEST(ApprovalPath, TemplateToReadyGateOnOneTree) {
  TempDir t;
  const std::string root = t.path();
  const std::string candidate = testsupport::readAll(testsupport::testDataPath("era69/candidate-scope.json"));
  // These are fixed bytes from the test data. They depend on the candidate file and on the values
  // in idOptions, so the three have to be changed together.
  const std::string expected = testsupport::readAll(testsupport::testDataPath("era69/operator-approved-scope.json"));
  t.write(kCandidateRel, candidate);
  writePassingMTLS(t);

  // Most steps here leave out --output so that the default directories under deploy-logs are
  // exercised. The gate runs and the repeated approval name their own directory, which keeps them
  // out of the counts made by onlyDir.
  ProgramResult tpl = sequence({kTemplate, "--root", root});
  EXPECT_EQ(tpl.code, 0) << tpl.out << tpl.err;
  ProgramResult stage = sequence({kStage, "--root", root});
  EXPECT_EQ(stage.code, 0) << stage.out << stage.err;
  // At this point the candidate, the mTLS report and the staged inputs are in place, but no scope
  // has been approved. The gate has to stay closed.
  ProgramResult gateBefore = sequence({kGate, "--root", root, "--output", t.at("gate-before")});
  EXPECT_EQ(gateBefore.code, 1);

  // The digest option is given the word "ignored" to show that fill does not use it: the pending
  // file checked below carries the digest of the candidate on disk.
  ProgramResult fill = sequence(with(with({kFill, "--root", root, "--candidate-scope-sha256", "ignored"}, idOptions()),
                                     kSwitches));
  EXPECT_EQ(fill.code, 0) << fill.out << fill.err;
  EXPECT_NE(fill.out.find("\nready_for_apply: true\n"), std::string::npos) << fill.out;
  // The suggested command is the same text on every platform, with Windows separators, and shows
  // "--root ." instead of the root passed to this run.
  EXPECT_NE(fill.out.find("\nnext_command: .\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze "
                          "--root .\n"),
            std::string::npos)
      << fill.out;
  const std::string pending = testsupport::readAll(t.at(kPendingRel));
  EXPECT_NE(pending.find("\"guardian_validation_id\": \"guardian A&B\""), std::string::npos) << pending;
  EXPECT_NE(pending.find("\"candidate_scope_sha256\": \"" + platform::sha256Hex(candidate) + "\""),
            std::string::npos);

  ProgramResult verify = sequence({kVerify, "--root", root});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("status: PASS\n"), std::string::npos);

  ProgramResult preview = sequence({kPreview, "--root", root, "--json"});
  EXPECT_EQ(preview.code, 0) << preview.out << preview.err;
  const jsonx::Value previewResult = parsed(preview.out);
  EXPECT_EQ(previewResult.getString("status"), "READY_FOR_OPERATOR_SCOPE_COMMIT");
  // Preview writes an empty array where verify and approve write null. Both the parsed value and
  // the raw text are checked, since readers of the answer may depend on the difference.
  ASSERT_NE(previewResult.find("findings"), nullptr);
  EXPECT_TRUE(previewResult.find("findings")->isArray());
  EXPECT_EQ(previewResult.find("findings")->size(), 0u);
  EXPECT_NE(preview.out.find("\"findings\": [],\n"), std::string::npos) << preview.out;
  const std::string previewDir = onlyDir(root, "era69-operator-scope-preview-");
  EXPECT_EQ(previewResult.getString("preview_scope_path"), platform::join(previewDir, kPreviewName));
  // The previewed bytes are compared with the same expected text as the canonical scope further
  // down, so what the operator sees is what approval writes. The canonical path must still be
  // empty after the preview.
  EXPECT_EQ(testsupport::readAll(platform::join(previewDir, kPreviewName)), expected);
  EXPECT_FALSE(platform::exists(t.at(kCanonicalRel)));

  // No identifiers, digest or switches are passed here. They come from the pending file, which
  // fill completed earlier, so this step fails if that file is not ready.
  ProgramResult approve =
      sequence({kApprove, "--root", root, "--inputs-file", platform::fromSlash(kPendingRel), "--json"});
  EXPECT_EQ(approve.code, 0) << approve.out << approve.err;
  const jsonx::Value approval = parsed(approve.out);
  EXPECT_EQ(approval.getString("status"), "PASS");
  EXPECT_TRUE(approval.find("approved_scope_written")->asBool());
  EXPECT_TRUE(approval.find("findings")->isNull());
  const std::string canonical = testsupport::readAll(t.at(kCanonicalRel));
  EXPECT_EQ(canonical, expected);
  EXPECT_EQ(approval.getString("output_scope_sha256"), platform::sha256Hex(expected));
  // Ties the two runs together: the digest an operator saw in the preview is the digest of the
  // scope that was written.
  EXPECT_EQ(approval.getString("output_scope_sha256"), previewResult.getString("preview_scope_sha256"));
  const std::string approvalDir = onlyDir(root, "era69-operator-scope-approval-");
  EXPECT_EQ(approval.getString("output_dir"), approvalDir);

  // Again, with the values given as options this time: the same bytes.
  ProgramResult again = sequence(with(with({kApprove, "--root", root, "--output", t.at("again"),
                                            "--candidate-scope-sha256", platform::sha256Hex(candidate)},
                                           idOptions()),
                                      kSwitches));
  // A canonical scope already exists when this run starts, and that does not block it. Equal bytes
  // afterwards show that the scope holds nothing that varies with the run, such as its time or
  // output directory.
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(testsupport::readAll(t.at(kCanonicalRel)), expected);

  ProgramResult gate = sequence({kGate, "--root", root, "--output", t.at("gate")});
  EXPECT_EQ(gate.code, 0) << gate.out << gate.err;
  EXPECT_NE(gate.out.find("status: PASS\nready_for_live_runner: true\n"), std::string::npos) << gate.out;

  // The returned paths are not needed. The check is inside onlyDir, which expects exactly one
  // directory for each of these prefixes.
  for (const char* prefix : {"era69-operator-approval-inputs-template-", "era69-operator-approval-inputs-stage-",
                             "era69-operator-approval-inputs-fill-", "era69-operator-approval-verify-"})
    onlyDir(root, prefix);
}

TEST(ApprovalFill, ParsingStopsAtTheFirstWordThatIsNotAnOption) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  ASSERT_EQ(sequence({kStage, "--root", t.path(), "--output", t.at("stage")}).code, 0);
  const std::string staged = testsupport::readAll(t.at(kPendingRel));
  // "--approve true": the boolean is set by its name; "true" ends the options, so the two
  // switches after it are never read.
  ProgramResult r = sequence(with(with({kFill, "--root", t.path(), "--output", t.at("fill"), "--json"}, idOptions()),
                                  {"--approve", "true", "--execute-switch", "--commit-approved-scope"}));
  EXPECT_EQ(r.code, 1) << r.err;
  const jsonx::Value res = parsed(r.out);
  EXPECT_EQ(res.getString("status"), "BLOCKED_REQUIRED_INPUTS_MISSING");
  EXPECT_TRUE(res.find("approve_switch_present")->asBool());
  // Approve was accepted, so only the two switches after the stray word are reported. They were on
  // the command line but count as not given.
  EXPECT_EQ(findingsOf(res),
            (std::vector<std::string>{"ExecuteSwitch switch is required", "CommitApprovedScope switch is required"}));
  // A blocked fill leaves the staged file byte for byte as it was, with no partly filled version
  // in its place.
  EXPECT_EQ(testsupport::readAll(t.at(kPendingRel)), staged);
}

TEST(ApprovalFill, PlaceholderOrBlankIdentifier) {
  // The placeholder from the template and a value of blanks are both handled as an identifier that
  // was not given.
  for (const char* value : {"<required>", "   "}) {
    // The brackets make the blank value visible in the trace.
    SCOPED_TRACE(std::string("[") + value + "]");
    TempDir t;
    t.write(kCandidateRel, readyCandidate());
    ASSERT_EQ(sequence({kStage, "--root", t.path(), "--output", t.at("stage")}).code, 0);
    const std::string staged = testsupport::readAll(t.at(kPendingRel));
    std::vector<std::string> args = with(with({kFill, "--root", t.path(), "--output", t.at("fill")}, idOptions()),
                                         kSwitches);
    args.push_back(std::string("--quorum-id=") + value);  // the later value wins
    ProgramResult r = sequence(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("status: BLOCKED_REQUIRED_INPUTS_MISSING\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\npending_inputs_written: false\n"), std::string::npos);
    EXPECT_EQ(testsupport::readAll(t.at(kPendingRel)), staged);
    const std::string record = testsupport::readAll(t.at("fill/ERA69_OPERATOR_APPROVAL_INPUTS_FILL.json"));
    // The other identifiers and the switches are valid, so the finding and the false flag come
    // from the quorum value alone.
    EXPECT_NE(record.find("\"QuorumId is required\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"quorum_id_present\": false"), std::string::npos);
  }
}

TEST(ApprovalFill, RelativeRootBelowTheWorkingDirectory) {
  TempDir t;
  // The child process starts in the temporary directory, so "sandbox/root" resolves from there.
  // The test itself keeps its own working directory and reads the result through absolute paths.
  const std::string rel = platform::fromSlash("sandbox/root");
  t.write("sandbox/root/" + std::string(kCandidateRel), readyCandidate());
  ProgramResult r = sequence(with(with({kFill, "--root", rel, "--json"}, idOptions()), kSwitches), t.path());
  // Stage was not run in this tree: fill creates the pending file itself when there is none.
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const jsonx::Value res = parsed(r.out);
  EXPECT_TRUE(res.find("ready_for_apply")->asBool());
  const std::string written = testsupport::readAll(t.at("sandbox/root/" + std::string(kPendingRel)));
  EXPECT_EQ(res.getString("pending_inputs_sha256"), platform::sha256Hex(written));
  // The reported directory keeps the root in the relative form it was given. Only the prefix is
  // compared, because the end of the name differs from run to run.
  EXPECT_TRUE(textutil::hasPrefix(res.getString("output_dir"),
                                  platform::join({rel, "deploy-logs", "era69-operator-approval-inputs-fill-"})));
}

TEST(ApprovalScope, CommitSwitchLeftOffLeavesTheCanonicalScope) {
  TempDir t;
  const std::string candidate = readyCandidate();
  t.write(kCandidateRel, candidate);
  // An existing scope with recognisable text, so that an overwrite, a truncation or a removal
  // would all be noticed below.
  t.write(kCanonicalRel, "an earlier approval\n");
  ProgramResult r = sequence(with(with({kApprove, "--root", t.path(), "--output", t.at("a"), "--candidate-scope-sha256",
                                        platform::sha256Hex(candidate)},
                                       idOptions()),
                                  {"--approve", "--execute-switch"}));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Operator Scope Approval",
                              "status: BLOCKED_COMMIT_APPROVED_SCOPE_SWITCH_REQUIRED",
                              "approved_scope_written: false",
                              "output_dir: " + t.at("a"),
                              "report: " + t.at("a/ERA69_OPERATOR_SCOPE_APPROVAL_REPORT.md"),
                              "json: " + t.at("a/ERA69_OPERATOR_SCOPE_APPROVAL.json"),
                              "sha256sums: " + t.at("a/SHA256SUMS.txt"),
                          }));
  EXPECT_EQ(testsupport::readAll(t.at(kCanonicalRel)), "an earlier approval\n");
  const std::string record = testsupport::readAll(t.at("a/ERA69_OPERATOR_SCOPE_APPROVAL.json"));
  // Nothing was written, so the record leaves the output digest out instead of giving one for the
  // earlier file.
  EXPECT_EQ(record.find("output_scope_sha256"), std::string::npos);
  EXPECT_NE(record.find("\"CommitApprovedScope switch is required before writing operator-approved scope\""),
            std::string::npos);
}

TEST(ApprovalScope, MissingInputsFileStopsBeforeAnythingIsWritten) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  // Both passes can share one tree because a failed load leaves it unchanged. With --json the
  // answer is still a plain line on standard error, and standard output stays empty.
  for (bool json : {false, true}) {
    // The identifiers and switches are supplied as well, which shows that options do not stand in
    // for a named inputs file that fails to load.
    std::vector<std::string> args = with({kApprove, "--root", t.path(), "--inputs-file", "absent.json"}, idOptions());
    args.insert(args.end(), kSwitches.begin(), kSwitches.end());
    if (json) args.push_back("--json");
    ProgramResult r = sequence(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-operator-scope-approve failed to load inputs file: "))
        << r.err;
    // The message names the full path below the root, which shows where the relative name was
    // looked up. The count that follows keeps the error to one line.
    EXPECT_NE(r.err.find(t.at("absent.json")), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // No --output is given, so evidence would go to deploy-logs. Its absence shows that the run
    // stopped before creating any.
    EXPECT_FALSE(platform::exists(t.at("deploy-logs")));
    EXPECT_FALSE(platform::exists(t.at(kCanonicalRel)));
  }
}

TEST(ApprovalScope, InputsFileReplacesTheOptionsAndBlanksAreKept) {
  TempDir t;
  const std::string candidate = readyCandidate();
  const std::string digest = platform::sha256Hex(candidate);
  t.write(kCandidateRel, candidate);
  t.write("inputs.json", filledInputs(digest, "\"operator_approval_id\": \"from-file\""));

  // The file wins over every option given beside it.
  ProgramResult fromFile = sequence({kApprove, "--root", t.path(), "--output", t.at("a1"), "--inputs-file",
                                     "inputs.json", "--operator-approval-id", "from-options"});
  // The command line carries no digest and no switches, so a success also proves that these were
  // taken from the file along with the identifier.
  EXPECT_EQ(fromFile.code, 0) << fromFile.out << fromFile.err;
  EXPECT_NE(testsupport::readAll(t.at(kCanonicalRel)).find("\"operator_approval_id\": \"from-file\""),
            std::string::npos);

  // An inputs file of blanks only: the options are used, their blanks kept.
  std::vector<std::string> args = {kApprove, "--root", t.path(), "--output", t.at("a2"), "--inputs-file", "  ",
                                   "--candidate-scope-sha256", " " + digest + " "};
  args = with(with(args, idOptions()), kSwitches);
  args.push_back("--quorum-id= q <3> ");
  ProgramResult fromOptions = sequence(args);
  EXPECT_EQ(fromOptions.code, 0) << fromOptions.out << fromOptions.err;
  const std::string canonical = testsupport::readAll(t.at(kCanonicalRel));
  EXPECT_NE(canonical.find("\"quorum_id\": \" q \\u003c3\\u003e \""), std::string::npos) << canonical;
  // The previous run left "from-file" in the canonical scope, so this value shows that the second
  // approval replaced it with the one from the options.
  EXPECT_NE(canonical.find("\"operator_approval_id\": \"op-2026-07\""), std::string::npos);
}

}  // namespace

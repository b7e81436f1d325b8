// The operator's approval path as a black box: the built tavrinctl run on small evidence
// trees, from the inputs template to the canonical scope and the ready gate.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/platform/platform.h"
#include "internal/platform/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;

const char* const kTemplate = "era69-operator-approval-inputs-template-freeze";
const char* const kStage = "era69-operator-approval-inputs-stage-freeze";
const char* const kVerify = "era69-operator-approval-verify-freeze";

const char* const kCandidateRel = "docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json";
const char* const kPendingRel = "docs/tavrin-platform/era69/live-readonly-canary-approval-inputs.pending.json";

std::string readyCandidate(const std::string& extra = "") {
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-9\", \"approved\": false, "
         "\"execute_switch\": false, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
         "\"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\"}]" +
         (extra.empty() ? std::string() : ", " + extra) + "}\n";
}

std::string filledInputs(const std::string& digest, const std::string& extra = "") {
  return "{\"schema\": \"tavrin.era69.operator_approval_inputs.v1\", \"candidate_scope_sha256\": \"" + digest +
         "\", \"operator_approval_id\": \"op-1\", \"guardian_validation_id\": \"g-1\", \"quorum_id\": \"q-1\", "
         "\"rollback_plan_id\": \"rb-1\", \"revocation_plan_id\": \"rv-1\", \"emergency_freeze_id\": \"ef-1\", "
         "\"approve\": true, \"execute_switch\": true, \"commit_approved_scope\": true" +
         (extra.empty() ? std::string() : ", " + extra) + "}\n";
}

ProgramResult sequence(std::vector<std::string> args, const std::string& workDir = "") {
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  platform::Error e = jsonx::parse(text, v);
  EXPECT_FALSE(e) << e.text() << "\n" << text;
  return v;
}

std::vector<std::string> keysOf(const jsonx::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  return keys;
}

std::vector<std::string> findingsOf(const jsonx::Value& v) {
  std::vector<std::string> out;
  if (const jsonx::Value* f = v.find("findings"); f && f->isArray())
    for (const auto& item : f->items()) out.push_back(item.asString());
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// ---- template, stage and verify ----

TEST(ApprovalInputsTemplate, NoCandidateIsBlockedYetWritesTheTemplate) {
  TempDir t;
  const std::string out = t.at("evidence/template");
  ProgramResult r = sequence({kTemplate, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err, "");
  // Standard output shows the placeholder as it is, the evidence record escaped.
  EXPECT_NE(r.out.find("\"operator_approval_id\": \"<required>\""), std::string::npos) << r.out;
  const jsonx::Value res = parsed(r.out);
  EXPECT_EQ(res.getString("status"), "BLOCKED_CANDIDATE_SCOPE_INVALID");
  EXPECT_EQ(res.getString("candidate_scope_status"), "MISSING");
  EXPECT_EQ(res.getString("candidate_scope_sha256"), "");
  EXPECT_EQ(findingsOf(res), std::vector<std::string>{"candidate_scope=MISSING"});

  const std::vector<std::string> keys = keysOf(res);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "template_path"), 1);
  const auto json = std::find(keys.begin(), keys.end(), "json_path");
  ASSERT_NE(json, keys.end());
  ASSERT_NE(json + 1, keys.end());
  EXPECT_EQ(*(json + 1), "template_path");
  const std::string templateFile = platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS.template.json");
  EXPECT_EQ(res.getString("template_path"), templateFile);

  const std::string doc = testsupport::readAll(templateFile);
  EXPECT_NE(doc.find("  \"quorum_id\": \"<required>\",\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("  \"candidate_scope_sha256\": \"\",\n"), std::string::npos) << doc;
  EXPECT_TRUE(textutil::hasSuffix(doc, "false\n}\n"));
  const std::string record = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE.json"));
  EXPECT_NE(record.find("\"quorum_id\": \"\\u003crequired\\u003e\""), std::string::npos) << record;
  EXPECT_EQ(record.find("<required>"), std::string::npos);
  EXPECT_NE(record.find("\"template_path\": \"" +
                        textutil::replaceAll(platform::fromSlash("evidence/template/"), "\\", "\\\\") +
                        "ERA69_OPERATOR_APPROVAL_INPUTS.template.json\""),
            std::string::npos)
      << record;
  EXPECT_FALSE(platform::exists(t.at("docs")));
}

TEST(ApprovalInputsTemplate, ReadyCandidatePrintsItsLines) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  const std::string out = t.at("tpl");
  ProgramResult r = sequence({kTemplate, "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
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
  EXPECT_FALSE(platform::exists(t.at(kPendingRel)));
}

TEST(ApprovalInputsStage, SecondRunFindsTheFileAndLeavesItsBytes) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  ProgramResult first = sequence({kStage, "--root", t.path(), "--output", t.at("s1")});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.out.find("\npending_inputs_written: true\n"), std::string::npos) << first.out;
  const std::string pending = t.at(kPendingRel);
  const std::string staged = testsupport::readAll(pending);
  EXPECT_NE(staged.find("\"approve\": false"), std::string::npos);
  EXPECT_NE(staged.find("\"emergency_freeze_id\": \"<required>\""), std::string::npos);

  ProgramResult second = sequence({kStage, "--root", t.path(), "--output", t.at("s2"), "--json"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(testsupport::readAll(pending), staged);
  const jsonx::Value res = parsed(second.out);
  EXPECT_FALSE(res.find("pending_inputs_written")->asBool());
  EXPECT_EQ(res.getString("pending_inputs_sha256"), platform::sha256Hex(staged));
  EXPECT_EQ(findingsOf(res), (std::vector<std::string>{"operator_ids_required", "pending_inputs_already_exists"}));
  EXPECT_EQ(res.getString("pending_inputs_path"), platform::fromSlash(kPendingRel));

  ProgramResult text = sequence({kStage, "--root", t.path(), "--output", t.at("s3")});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("\npending_inputs_written: false\n"), std::string::npos) << text.out;
}

TEST(ApprovalInputsStage, DirectoryAtThePendingPath) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  t.mkdir(kPendingRel);
  const std::string out = t.at("stage");
  ProgramResult r = sequence({kStage, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const jsonx::Value res = parsed(r.out);
  EXPECT_EQ(res.find("pending_inputs_sha256"), nullptr);
  EXPECT_EQ(findingsOf(res), (std::vector<std::string>{"operator_ids_required", "pending_inputs_already_exists"}));
  const std::string record = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_STAGE.json"));
  EXPECT_EQ(record.find("pending_inputs_sha256"), std::string::npos);
  const std::string report = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_INPUTS_STAGE_REPORT.md"));
  EXPECT_NE(report.find("\n- pending_inputs_sha256: \n- pending_inputs_written: false\n"), std::string::npos)
      << report;
  platform::FileInfo info;
  ASSERT_FALSE(platform::lstat(t.at(kPendingRel), info));
  EXPECT_TRUE(info.isDir());
}

TEST(ApprovalInputsStage, BlockedWithoutCandidate) {
  TempDir t;
  ProgramResult r = sequence({kStage, "--root", t.path(), "--output", t.at("stage")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("status: BLOCKED_CANDIDATE_SCOPE_INVALID\n"), std::string::npos) << r.out;
  EXPECT_FALSE(platform::exists(t.at("docs")));
}

TEST(ApprovalVerify, FilledFilesAgainstTheCandidateOnDisk) {
  const std::string candidate = readyCandidate();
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
    EXPECT_EQ(r.code, std::string(c.status) == "PASS" ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, "");
    const jsonx::Value res = parsed(r.out);
    EXPECT_EQ(res.getString("status"), c.status);
    EXPECT_EQ(res.find("ready_for_apply")->asBool(), std::string(c.status) == "PASS");
    EXPECT_EQ(res.getString("inputs_sha256"), c.inputs.empty() ? "" : platform::sha256Hex(c.inputs));
    const std::string report = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md"));
    EXPECT_TRUE(textutil::hasPrefix(report, std::string("# Tavrin Era69 Operator Approval Verify\n\nstatus: ") +
                                                c.status + "\n"));
    if (std::string(c.status) == "BLOCKED_INPUTS_FILE_ERROR") {
      const std::vector<std::string> f = findingsOf(res);
      ASSERT_EQ(f.size(), 1u);
      EXPECT_TRUE(textutil::hasPrefix(f[0], c.inputs.empty() ? "inputs_file_error=" : "inputs_json_error=")) << f[0];
      EXPECT_EQ(res.getString("candidate_scope_path"), "");
      EXPECT_EQ(res.getString("candidate_scope_sha256"), "");
    } else {
      EXPECT_EQ(findingsOf(res), c.findings);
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
  t.write("operator/inputs.json", filledInputs(platform::sha256Hex(candidate)));
  ProgramResult r = sequence({kVerify, "--root", t.path(), "--output", t.at("v"), "--inputs-file",
                              platform::fromSlash("operator/inputs.json")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ninputs_file: " + platform::fromSlash("operator/inputs.json") + "\n"), std::string::npos)
      << r.out;
}

}  // namespace

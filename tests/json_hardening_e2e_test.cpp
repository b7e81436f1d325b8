// Hostile JSON inputs as a black box: documents nested far past the reader's limit and files
// past its size limit, placed where the sequence verbs read a scope or an inputs file. Each
// verb must give its own answer for an unreadable or invalid document, never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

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

const char* const kInputsRel = "operator/inputs.json";

const char* const kTooDeep = "json: nesting deeper than 512 levels";

using testsupport::repeat;

struct Shape {
  const char* what;
  std::string text;
};

const std::vector<Shape>& deepShapes() {
  static const std::vector<Shape> shapes = {
      {"assets nested ninety thousand deep", "{\"assets\":" + repeat("[", 90000) + repeat("]", 90000) + "}"},
      {"a megabyte of unclosed brackets", std::string(1 << 20, '[')},
      {"object members opened and never closed", repeat("{\"a\":", 200000)},
  };
  return shapes;
}

std::vector<std::string> idOptions() {
  return {"--operator-approval-id", "op-1", "--guardian-validation-id", "g-1",          "--quorum-id",
          "q-1",                    "--rollback-plan-id", "rb-1",           "--revocation-plan-id", "rv-1",
          "--emergency-freeze-id",  "ef-1"};
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<std::string> kSwitches = {"--approve", "--execute-switch", "--commit-approved-scope"};

ProgramResult sequence(std::vector<std::string> args) {
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args);
}

std::vector<std::string> findingsOf(const jsonx::Value& v) {
  std::vector<std::string> out;
  if (const jsonx::Value* f = v.find("findings"); f && f->isArray())
    for (const auto& item : f->items()) out.push_back(item.asString());
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Runs a verb that answers in JSON and checks that it ended with its own blocked answer.
jsonx::Value blockedAnswer(const std::vector<std::string>& args) {
  ProgramResult r = sequence(with(args, {"--json"}));
  EXPECT_EQ(r.code, 1) << args[0] << "\n" << r.err;
  EXPECT_EQ(r.err, "") << args[0];
  jsonx::Value v;
  platform::Error e = jsonx::parse(r.out, v);
  EXPECT_FALSE(e) << args[0] << ": " << e.text() << "\n" << r.out.substr(0, 400);
  return v;
}

// What the verbs that read a place answer for a document there that cannot be used: the
// verb and its options, and the check of its JSON answer given the word or text expected.
struct Reader {
  const char* verb;
  std::function<std::vector<std::string>(const TempDir&)> args;
  std::function<void(const jsonx::Value&, const std::string&)> check;
};

void findingIs(const jsonx::Value& res, const std::string& finding) {
  EXPECT_TRUE(has(findingsOf(res), finding)) << finding << " in " << jsonx::evidenceJSON(res);
}

// The candidate's digest as the operator declares it; an oversized candidate is not read for
// it, and the digest of nothing is declared instead.
std::string declaredDigest(const TempDir& t) {
  platform::FileInfo fi;
  if (platform::stat(t.at(kCandidateRel), fi) || fi.size > (1 << 24)) return platform::sha256Hex("");
  return platform::sha256Hex(testsupport::readAll(t.at(kCandidateRel)));
}

// The verbs that read the candidate scope, checked for "candidate_scope=<word>".
std::vector<Reader> candidateReaders() {
  auto out = [](const TempDir& t, const char* name) { return t.at(std::string("out-") + name); };
  auto finding = [](const jsonx::Value& res, const std::string& word) {
    findingIs(res, "candidate_scope=" + word);
  };
  return {
      {kTemplate, [=](const TempDir& t) { return std::vector<std::string>{kTemplate, "--root", t.path(), "--output", out(t, "tpl")}; },
       finding},
      {kStage, [=](const TempDir& t) { return std::vector<std::string>{kStage, "--root", t.path(), "--output", out(t, "stage")}; },
       finding},
      {kFill,
       [=](const TempDir& t) {
         return with(with({kFill, "--root", t.path(), "--output", out(t, "fill")}, idOptions()), kSwitches);
       },
       [=](const jsonx::Value& res, const std::string& word) {
         finding(res, word);
         EXPECT_EQ(res.getString("candidate_scope_status"), word);
       }},
      {kApprove,
       [=](const TempDir& t) {
         const std::string digest = declaredDigest(t);
         return with(with({kApprove, "--root", t.path(), "--output", out(t, "approve"), "--candidate-scope-sha256",
                           digest},
                          idOptions()),
                     kSwitches);
       },
       finding},
      {kVerify,
       [=](const TempDir& t) {
         const std::string digest = declaredDigest(t);
         t.write(kInputsRel, filledInputs(digest));
         return std::vector<std::string>{kVerify, "--root", t.path(), "--output", out(t, "verify"), "--inputs-file",
                                         platform::fromSlash(kInputsRel)};
       },
       [=](const jsonx::Value& res, const std::string& word) {
         finding(res, word);
         EXPECT_EQ(res.getString("candidate_scope_status"), word);
       }},
  };
}

// The verbs that take an inputs file, checked for the error text of its load.
std::vector<Reader> inputsReaders() {
  auto out = [](const TempDir& t, const char* name) { return t.at(std::string("out-") + name); };
  const std::string inputs = platform::fromSlash(kInputsRel);
  return {
      {kVerify,
       [=](const TempDir& t) {
         return std::vector<std::string>{kVerify, "--root", t.path(), "--output", out(t, "verify"), "--inputs-file",
                                         inputs};
       },
       [](const jsonx::Value& res, const std::string& error) {
         EXPECT_EQ(res.getString("status"), "BLOCKED_INPUTS_FILE_ERROR");
         // A document that cannot be read and one that cannot be decoded have findings of their own.
         const bool readError = textutil::hasPrefix(error, "read ");
         EXPECT_EQ(findingsOf(res),
                   std::vector<std::string>{(readError ? "inputs_file_error=" : "inputs_json_error=") + error});
       }},
      {kPreview,
       [=](const TempDir& t) {
         return std::vector<std::string>{kPreview, "--root", t.path(), "--output", out(t, "preview"), "--inputs-file",
                                         inputs};
       },
       [](const jsonx::Value& res, const std::string& error) {
         EXPECT_EQ(res.getString("status"), "BLOCKED_INPUTS_FILE_ERROR");
         findingIs(res, "inputs_file_error=" + error);
       }},
  };
}

// The verbs that read the operator-approved scope.
std::vector<Reader> canonicalReaders() {
  auto out = [](const TempDir& t, const char* name) { return t.at(std::string("out-") + name); };
  return {
      {kGate, [=](const TempDir& t) { return std::vector<std::string>{kGate, "--root", t.path(), "--output", out(t, "gate")}; },
       [](const jsonx::Value& res, const std::string&) {
         EXPECT_EQ(res.getString("status"), "BLOCKED");
         findingIs(res, "operator-approved scope missing or invalid");
       }},
      {kFill, [=](const TempDir& t) { return with({kFill, "--root", t.path(), "--output", out(t, "fill")}, idOptions()); },
       [](const jsonx::Value& res, const std::string& word) {
         EXPECT_EQ(res.getString("canonical_scope_status"), word);
       }},
  };
}

// The approval verb stops before anything is written when its inputs file cannot be loaded.
void approveRefusesInputs(const TempDir& t, const std::string& error) {
  ProgramResult r = sequence(with({kApprove, "--root", t.path(), "--inputs-file", platform::fromSlash(kInputsRel)},
                                  idOptions()));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sequence era69-operator-scope-approve failed to load inputs file: " + error + "\n");
  EXPECT_FALSE(platform::exists(t.at("deploy-logs")));
  EXPECT_FALSE(platform::exists(t.at(kCanonicalRel)));
}

const std::string kReadyCandidate =
    "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-9\", \"approved\": false, "
    "\"execute_switch\": false, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
    "\"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\"}]}\n";

TEST(JSONHardening, DeeplyNestedDocumentsGetEachVerbsInvalidJSONAnswer) {
  for (const Shape& shape : deepShapes()) {
    SCOPED_TRACE(shape.what);
    for (const Reader& reader : candidateReaders()) {
      SCOPED_TRACE(std::string("candidate read by ") + reader.verb);
      TempDir t;
      t.write(kCandidateRel, shape.text);
      reader.check(blockedAnswer(reader.args(t)), "INVALID_JSON");
    }
    for (const Reader& reader : inputsReaders()) {
      SCOPED_TRACE(std::string("inputs file read by ") + reader.verb);
      TempDir t;
      t.write(kCandidateRel, kReadyCandidate);
      t.write(kInputsRel, shape.text);
      reader.check(blockedAnswer(reader.args(t)), kTooDeep);
    }
    for (const Reader& reader : canonicalReaders()) {
      SCOPED_TRACE(std::string("approved scope read by ") + reader.verb);
      TempDir t;
      t.write(kCanonicalRel, shape.text);
      reader.check(blockedAnswer(reader.args(t)), "INVALID_JSON");
    }
    TempDir t;
    t.write(kCandidateRel, kReadyCandidate);
    t.write(kInputsRel, shape.text);
    approveRefusesInputs(t, kTooDeep);
  }
}

// Gives a file its size without writing its bytes: sparse where the file system allows.
bool resizeFile(const std::string& path, std::uintmax_t size) {
  std::error_code ec;
  std::filesystem::resize_file(std::filesystem::path(path), size, ec);
  return !ec;
}

// A file one byte past the limit, and one of two gigabytes, are refused from their size
// like a file that cannot be read: nothing of them is read.
TEST(JSONHardening, OversizedDocumentsAreRefusedBeforeTheyAreRead) {
  for (std::uintmax_t size : {(std::uintmax_t{64} << 20) + 1, std::uintmax_t{2} << 30}) {
    SCOPED_TRACE(size);
    const std::string tooLarge = ": file larger than 67108864 bytes";
    for (const Reader& reader : candidateReaders()) {
      SCOPED_TRACE(std::string("candidate read by ") + reader.verb);
      TempDir t;
      if (!resizeFile(t.write(kCandidateRel, ""), size)) GTEST_SKIP() << "cannot size a file here";
      reader.check(blockedAnswer(reader.args(t)), "MISSING");
    }
    for (const Reader& reader : inputsReaders()) {
      SCOPED_TRACE(std::string("inputs file read by ") + reader.verb);
      TempDir t;
      t.write(kCandidateRel, kReadyCandidate);
      const std::string inputs = t.write(kInputsRel, "");
      if (!resizeFile(inputs, size)) GTEST_SKIP() << "cannot size a file here";
      reader.check(blockedAnswer(reader.args(t)), "read " + inputs + tooLarge);
    }
    for (const Reader& reader : canonicalReaders()) {
      SCOPED_TRACE(std::string("approved scope read by ") + reader.verb);
      TempDir t;
      if (!resizeFile(t.write(kCanonicalRel, ""), size)) GTEST_SKIP() << "cannot size a file here";
      reader.check(blockedAnswer(reader.args(t)), "MISSING");
    }
    TempDir t;
    t.write(kCandidateRel, kReadyCandidate);
    const std::string inputs = t.write(kInputsRel, "");
    if (!resizeFile(inputs, size)) GTEST_SKIP() << "cannot size a file here";
    approveRefusesInputs(t, "read " + inputs + tooLarge);
  }
}

// The sign of a negative zero among the assets survives into the canonical scope.
TEST(JSONHardening, NegativeZeroAssetValuesKeepTheirSign) {
  TempDir t;
  const std::string candidate =
      "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-9\", \"approved\": false, "
      "\"execute_switch\": false, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
      "\"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\", \"weight\": -0.0, \"offset\": -0, "
      "\"zero\": 0, \"nested\": {\"v\": [-0.0, 0.0]}}]}\n";
  t.write(kCandidateRel, candidate);
  ProgramResult r = sequence(with(with({kApprove, "--root", t.path(), "--output", t.at("a"),
                                        "--candidate-scope-sha256", platform::sha256Hex(candidate)},
                                       idOptions()),
                                  kSwitches));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string canonical = testsupport::readAll(t.at(kCanonicalRel));
  EXPECT_NE(canonical.find("  \"assets\": [\n"
                           "    {\n"
                           "      \"host\": \"n1\",\n"
                           "      \"nested\": {\n"
                           "        \"v\": [\n"
                           "          -0,\n"
                           "          0\n"
                           "        ]\n"
                           "      },\n"
                           "      \"offset\": -0,\n"
                           "      \"weight\": -0,\n"
                           "      \"zero\": 0\n"
                           "    }\n"
                           "  ]\n"),
            std::string::npos)
      << canonical;
}

}  // namespace

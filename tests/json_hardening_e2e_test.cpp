// Hostile JSON inputs as a black box: documents nested far past the reader's limit and files
// past its size limit, placed where the sequence verbs read a scope or an inputs file. Each
// verb must give its own answer for an unreadable or invalid document, never crash.
// Documents the JSON grammar allows but a text or a double cannot hold as written (escaped
// surrogates that are no pair, bytes that are not UTF-8, numbers beyond a double) are read
// by every verb; and no error about a file's JSON ever shows the file's bytes.
// Each test's first run of a program is a run of the built program (its exit code and streams as
// a process leaves them); its later runs go through the program's entry in this process
// (tests/entry_runs.h), which answers alike and costs no program start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "tests/entry_runs.h"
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
  return testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), args);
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

// ---- documents the grammar allows ----

const std::string kFFFD = "\xEF\xBF\xBD";

ProgramResult tavrinctl(const std::vector<std::string>& args) {
  return testsupport::runTavrinctl(testsupport::firstOfTestAsProgram("tavrinctl"), args);
}

// A proposal with a forbidden action is reviewed whatever else it holds: a member no field
// takes is ignored whatever its number, and text that is no valid UTF-8 or no surrogate pair
// reads as U+FFFD. A field that takes a number beyond a double fails as a wrong type.
TEST(JSONHardening, AgentReviewReadsWhatTheGrammarAllows) {
  const std::string deny = "Tavrin Agent Review\nstatus: DENY\nfinding: forbidden_action:restart_service\n";
  const std::string head = R"({"proposal_id":"p","agent_id":"agente-smith","actions":["restart_service"])";
  struct Case {
    const char* what;
    std::string doc;
    int code;
    std::string out, err;
    std::string proposalID;  // in the JSON answer, when it answers
  };
  const std::vector<Case> cases = {
      {"note beyond a double", head + R"(,"note":1e309})", 0, deny, "", "p"},
      {"numbers far beyond", head + R"(,"note":[1e999,-1E+400,{"x":-0.5e99999}]})", 0, deny, "", "p"},
      {"an integer of 400 digits", head + ",\"note\":" + std::string(400, '7') + "}", 0, deny, "", "p"},
      {"a number too small", head + R"(,"note":1e-999})", 0, deny, "", "p"},
      {"goal with a lone surrogate", head + R"(,"goal":"bad\ud800"})", 0, deny, "", "p"},
      {"summary with a lone surrogate", head + R"(,"summary":"bad\udc00"})", 0, deny, "", "p"},
      {"id with a reversed pair",
       R"({"proposal_id":"p\udc00\ud800","agent_id":"agente-smith","actions":["restart_service"]})", 0, deny, "",
       "p" + kFFFD + kFFFD},
      {"id with bytes outside UTF-8",
       "{\"proposal_id\":\"p\xE2\x82\xC0\xAF\",\"agent_id\":\"agente-smith\",\"actions\":[\"restart_service\"]}", 0,
       deny, "", "p" + kFFFD + kFFFD + kFFFD + kFFFD},
      {"a field taking a number beyond a double", head + R"(,"summary":1e999})", 1, "",
       "agent review failed: json: cannot unmarshal number into field agentmesh.Proposal.summary of type string\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string path = t.write("p.json", c.doc);
    ProgramResult r = tavrinctl({"agent", "review", "--input", path});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.code != 0) continue;
    ProgramResult j = tavrinctl({"agent", "review", "--input", path, "--json"});
    EXPECT_EQ(j.code, 0) << j.err;
    jsonx::Value v;
    ASSERT_FALSE(jsonx::parse(j.out, v)) << j.out;
    EXPECT_EQ(v.getString("proposal_id"), c.proposalID);
    EXPECT_EQ(v.getString("status"), "DENY");
  }
}

// A stored mission that claims public exposure beside such a member is read, so the
// closeout sees the claim and fails on it, not on a file it could not read.
TEST(JSONHardening, AgentCloseoutReadsMissionsTheGrammarAllows) {
  const std::vector<std::pair<const char*, std::string>> extras = {
      {"a goal with a lone surrogate", R"("goal_note": "bad\ud800")"},
      {"a number beyond a double", R"("note": 1e999)"},
      {"bytes outside UTF-8", "\"why\": \"x\xFF\xC0\xAF\""},
  };
  for (const auto& [what, extra] : extras) {
    SCOPED_TRACE(what);
    TempDir t;
    const std::string missions = t.mkdir("m");
    ProgramResult c = tavrinctl({"agent", "task", "create", "--output", missions, "--goal", "g", "--scope", "s"});
    ASSERT_EQ(c.code, 0) << c.err;
    const std::string idLine = "mission_id: ";
    const std::size_t at = c.out.find(idLine);
    ASSERT_NE(at, std::string::npos) << c.out;
    const std::string id = c.out.substr(at + idLine.size(), c.out.find('\n', at) - at - idLine.size());
    const std::string path = platform::join(missions, id + ".json");
    std::string text = testsupport::readAll(path);
    const std::string flag = "\"public_exposure\": false";
    const std::size_t f = text.find(flag);
    ASSERT_NE(f, std::string::npos) << text;
    text.replace(f, flag.size(), "\"public_exposure\": true, " + extra);
    ASSERT_FALSE(platform::writeFileAtomic(path, text));

    ProgramResult r = tavrinctl({"agent", "closeout", "--mission-dir", missions, "--output", t.at("c"), "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    jsonx::Value v;
    ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
    EXPECT_EQ(v.getString("status"), "FAIL");
    EXPECT_EQ(findingsOf(v), std::vector<std::string>{"mission_boundary_failure:" + id});
    const std::string report = testsupport::readAll(t.at("c/AGENT_MISSION_CLOSEOUT_REPORT.md"));
    EXPECT_NE(report.find("- public_exposure: true\n"), std::string::npos) << report;
  }
}

// The topology digest of a manifest whose texts read as U+FFFD is the digest of the canonical
// form holding U+FFFD, written out here by hand.
TEST(JSONHardening, TopologyDigestReadsWhatTheGrammarAllows) {
  auto digestOf = [](const std::string& region) {
    return platform::sha256Hex(R"({"manifest_version":"","federation_id":"","trust_domain":"","region_id":")" + region +
                               R"(","topology_gate":"","runtime_sha":"","public_exposure_approved":false,)"
                               R"("bridge_control_approved":false,"ai_direct_apply_approved":false,"nodes":null})");
  };
  struct Case {
    const char* what;
    std::string doc;
    std::string region;  // the region the digest holds
  };
  const std::vector<Case> cases = {
      {"lone high surrogate", R"({"region_id":"r\ud800"})", "r" + kFFFD},
      {"lone low surrogate", R"({"region_id":"r\udc00"})", "r" + kFFFD},
      {"reversed pair", R"({"region_id":"r\udc00\ud800"})", "r" + kFFFD + kFFFD},
      {"U+FFFD escaped", R"({"region_id":"r\ufffd"})", "r" + kFFFD},
      {"U+FFFD as UTF-8", "{\"region_id\":\"r\xEF\xBF\xBD\"}", "r" + kFFFD},
      {"a byte outside UTF-8", "{\"region_id\":\"r\xFF\"}", "r" + kFFFD},
      {"a sequence cut short", "{\"region_id\":\"r\xE2\x82\"}", "r" + kFFFD + kFFFD},
      {"a surrogate written in UTF-8", "{\"region_id\":\"r\xED\xA0\x80\"}", "r" + kFFFD + kFFFD + kFFFD},
      {"a member beyond a double", R"({"region_id":"r","note":1e999})", "r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string path = t.write("m.json", c.doc);
    ProgramResult r = tavrinctl({"topology", "digest", "--input", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "topology_digest: " + digestOf(c.region) + "\n");
    EXPECT_EQ(r.err, "");
    ProgramResult v = tavrinctl({"topology", "validate", "--input", path});
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(v.out, "Tavrin Topology Validate\nstatus: PASS\n");
  }
  // A field that takes a number beyond a double fails the JSON read as a wrong type, and the
  // flat reader does not take the text either.
  TempDir t;
  ProgramResult r = tavrinctl({"topology", "digest", "--input", t.write("m.json", R"({"runtime_sha":1e999})")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "topology digest failed: unsupported topology manifest format\n");
}

ProgramResult kez(const std::vector<std::string>& args, const std::string& workDir) {
  return testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), args, workDir);
}

jsonx::Value kezAnswer(const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> all = args;
  all.push_back("--json");
  ProgramResult r = kez(all, workDir);
  EXPECT_EQ(r.code, 0) << r.err;
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(r.out, v)) << r.out;
  return v;
}

std::string dataText(const jsonx::Value& answer, const char* key) {
  const jsonx::Value* data = answer.find("data");
  return data ? data->getString(key) : "";
}

// A target manifest holding such texts is signed over the canonical form of what was read:
// U+FFFD written as itself, the number no field takes left out. The subject is the SHA-256
// of that form, written out here by hand; the signed file signs again to the same subject.
TEST(JSONHardening, TargetManifestSigningReadsWhatTheGrammarAllows) {
  const std::string flags =
      R"({"public_exposure":false,"public_route_changed":false,"customer_system_access":false,)"
      R"("bridge_control_mode":false,"ai_direct_mutation":false,"automatic_admission":false,)"
      R"("source_to_runtime_movement":false,"ca_private_key_movement":false,"authority_key_export":false,)"
      R"("live_service_mutation":false,"runtime_mutation":false,"arbitrary_shell":false,"safety_critical_control":false})";
  const std::string canonical =
      R"({"schema":"kez.epf.certified_enforcement.target_manifest.v1","manifest_id":"m)" + kFFFD +
      R"(","contract_id":"","adapter_id":"","target_id":"","target_ref":"host-)" + kFFFD +
      R"(","platform":"","environment":"","scope":"","operator":"op)" + kFFFD + kFFFD +
      R"(","change_ticket":"","requested_capability":"","policy_intent_id":"","rollback_owner":"",)"
      R"("rollback_plan":[")" + kFFFD + kFFFD +
      R"("],"monitor_window":{"owner":"","duration":"","signals":null,"rollback_triggers":null},)"
      R"("post_state_freeze":{"owner":"","artifacts":null,"sha256_required":false},"evidence_refs":null,)"
      R"("boundary_flags":)" + flags + R"(,"signature":{"algorithm":"","key_id":"","subject_sha256":"","value":""}})";
  const std::string subject = platform::sha256Hex(canonical);

  TempDir t;
  t.write("key.txt", "test-key\n");
  const std::vector<std::pair<const char*, std::string>> spellings = {
      {"escapes and bytes outside UTF-8",
       "{\"schema\":\"kez.epf.certified_enforcement.target_manifest.v1\",\"manifest_id\":\"m\\ud800\","
       "\"target_ref\":\"host-\xFF\",\"operator\":\"op\xE2\x82\",\"rollback_plan\":[\"\\udc00\\ud800\"],"
       "\"note\":1e999,\"more\":[-1e999]}"},
      {"U+FFFD written out",
       "{\"schema\":\"kez.epf.certified_enforcement.target_manifest.v1\",\"manifest_id\":\"m\\ufffd\","
       "\"target_ref\":\"host-\xEF\xBF\xBD\",\"operator\":\"op\\ufffd\\ufffd\",\"rollback_plan\":[\"\\ufffd\\ufffd\"]}"},
  };
  for (const auto& [what, doc] : spellings) {
    SCOPED_TRACE(what);
    t.write("target.json", doc);
    const jsonx::Value a = kezAnswer({"epf", "adapter-sign-target", "--target-manifest", "target.json", "--key-file",
                                      "key.txt", "--output", "signed.json"},
                                     t.path());
    ASSERT_EQ(a.getString("status"), "PASS_TARGET_MANIFEST_SIGNED") << jsonx::evidenceJSON(a);
    EXPECT_EQ(dataText(a, "subject_sha256"), subject);
    const std::string written = testsupport::readAll(t.at("signed.json"));
    EXPECT_NE(written.find("\"target_ref\": \"host-" + kFFFD + "\""), std::string::npos) << written;
    const jsonx::Value again = kezAnswer({"epf", "sign-target", "--target-manifest", "signed.json", "--key-file",
                                          "key.txt"},
                                         t.path());
    EXPECT_EQ(again.getString("status"), "PASS_TARGET_MANIFEST_SIGNED");
    EXPECT_EQ(dataText(again, "subject_sha256"), subject);
  }
}

// A key or a token given by mistake where a manifest belongs: the answer says where the JSON
// read stopped, by line and column, and shows nothing of the file.
TEST(JSONHardening, ManifestReadErrorsNeverShowTheFile) {
  const std::string mark = "KEZSECRETx7Q";
  const std::vector<std::pair<const char*, std::string>> files = {
      {"quoted token with a line break", "\"" + mark + "-token-0123\n"},
      {"quoted token left open", "\"" + mark + "-token-0123"},
      {"quoted token with a tab", "\"" + mark + "\tvalue\"\n"},
      {"quoted token and more", "\"" + mark + "\" " + mark + "\n"},
      {"hexadecimal key", "9f86d081884c7d659a2feaa0c55ad015" + mark + "\n"},
      {"PEM key", "-----BEGIN PRIVATE KEY-----\n" + mark + "AAAA\n-----END PRIVATE KEY-----\n"},
      {"literal-like key", "tr" + mark + "\n"},
      {"number-like key", "1e999" + mark + "\n"},
  };
  struct Front {
    const char* what;
    std::vector<std::string> args;  // "F" stands for the file
    const char* status;
    const char* blocker;  // the prefix of the load blocker, the reader's error after it
    bool loadError;       // the answer's data carries load_error
  };
  const std::vector<Front> fronts = {
      {"signing", {"epf", "adapter-sign-target", "--target-manifest", "F", "--key-file", "key.txt"},
       "BLOCKED_TARGET_MANIFEST_INVALID", "target_manifest_load_failed:", true},
      {"certification, adapter", {"epf", "adapter-certify", "--adapter-manifest", "F", "--target-manifest", "F"},
       "BLOCKED_ADAPTER_MANIFEST_INVALID", "adapter_manifest_load_failed:", true},
      {"certification, target", {"epf", "adapter-certify", "--adapter-manifest", "empty.json", "--target-manifest", "F"},
       "BLOCKED_TARGET_MANIFEST_INVALID", "target_manifest_load_failed:", true},
      {"controlled execution", {"epf", "controlled-execution", "--manifest", "F"},
       "BLOCKED_CONTROLLED_MANIFEST_INVALID", "controlled_execution_manifest_load_failed:", true},
      {"real-execution gate", {"epf", "real-execution", "--manifest", "F"}, "BLOCKED_TARGET_MANIFEST_INVALID",
       "target_manifest_load_failed:", false},
  };
  for (const auto& [what, content] : files) {
    SCOPED_TRACE(what);
    TempDir t;
    t.write("key.txt", "test-key\n");
    t.write("empty.json", "{}");
    t.write("given.json", content);
    for (const Front& f : fronts) {
      SCOPED_TRACE(f.what);
      std::vector<std::string> args = f.args;
      for (auto& a : args)
        if (a == "F") a = "given.json";
      for (const char* form : {"", "--json"}) {
        std::vector<std::string> all = args;
        if (*form) all.push_back(form);
        ProgramResult r = kez(all, t.path());
        EXPECT_EQ(r.code, 0) << r.err;
        for (const std::string* stream : {&r.out, &r.err}) {
          EXPECT_EQ(stream->find(mark), std::string::npos) << *stream;
          EXPECT_EQ(stream->find("last read"), std::string::npos) << *stream;
        }
      }
      const jsonx::Value a = kezAnswer(args, t.path());
      EXPECT_EQ(a.getString("status"), f.status);
      std::vector<std::string> blockers;
      if (const jsonx::Value* b = a.find("blockers"); b && b->isArray())
        for (const auto& item : b->items()) blockers.push_back(item.asString());
      const std::string load = std::string(f.blocker) + "parse error at line ";
      EXPECT_TRUE(std::any_of(blockers.begin(), blockers.end(),
                              [&](const std::string& b) { return textutil::hasPrefix(b, load); }))
          << jsonx::evidenceJSON(a);
      if (f.loadError) {
        EXPECT_TRUE(textutil::hasPrefix(dataText(a, "load_error"), "parse error at line ")) << dataText(a, "load_error");
      }
    }
  }
}

}  // namespace

namespace {

// ---- a later null, and numbers beyond a double in what a field keeps ----

// What a verb answers for one document: exit code, standard output and error, or the field
// of the answer that depends on the document.
using Answer = std::function<std::string(const std::string& doc)>;

std::string codeAndStreams(const ProgramResult& r) {
  return std::to_string(r.code) + "\n" + r.out + "\n" + r.err;
}

// A verb of the operator program given the document with --input.
Answer withInput(std::vector<std::string> verb) {
  return [verb](const std::string& doc) {
    TempDir t;
    std::vector<std::string> args = verb;
    args.insert(args.end(), {"--input", t.write("input.json", doc)});
    return codeAndStreams(tavrinctl(args));
  };
}

Answer agentReview() { return withInput({"agent", "review"}); }

Answer topologyDigest() { return withInput({"topology", "digest"}); }

Answer signingSubject() {
  return [](const std::string& doc) {
    TempDir t;
    t.write("key.txt", "test-key\n");
    t.write("target.json", doc);
    const jsonx::Value a = kezAnswer({"epf", "adapter-sign-target", "--target-manifest", "target.json", "--key-file",
                                      "key.txt", "--output", "signed.json"},
                                     t.path());
    return a.getString("status") + " " + dataText(a, "subject_sha256");
  };
}

Answer scopeDigest() {
  return [](const std::string& doc) {
    TempDir t;
    ProgramResult r = tavrinctl({"discovery", "scope-freeze", "--input", t.write("scope.json", doc), "--output",
                                 t.at("out")});
    if (r.code > 1) return codeAndStreams(r);
    const jsonx::Value report = testsupport::readJSON(t.at("out/ERA97_AUTHORIZED_DISCOVERY_V3.json"));
    return report.getString("topology_digest_sha256");
  };
}

Answer scopeReview() {
  return [](const std::string& doc) {
    TempDir t;
    t.write(kCandidateRel, doc);
    return codeAndStreams(sequence({"era69-scope-review", "--root", t.path()}));
  };
}

// A file in a directory sealed by its sums manifest, as the evidence readers find it.
void sealed(const TempDir& t, const std::string& dir, const std::string& name, const std::string& text) {
  t.write(dir + "/" + name, text);
  t.write(dir + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + name + "\n");
}

// The status and findings of a JSON answer or record.
std::string statusAndFindings(const jsonx::Value& v) {
  const jsonx::Value* findings = v.find("findings");
  return v.getString("status") + " " + (findings ? testsupport::compact(*findings) : "");
}

Answer fleetVerify() { return withInput({"fleet", "verify"}); }

Answer bridgeScopeFreeze() {
  return [](const std::string& doc) {
    TempDir t;
    sealed(t, "deploy-logs/era81-readonly-bridge-plan-1", "ERA81_READONLY_BRIDGE_PLAN_REPORT.md", "status: PASS\n");
    t.write("docs/tavrin-platform/era81/readonly-bridge-scope.operator-approved.json", doc);
    ProgramResult r = tavrinctl({"bridge", "scope-freeze", "--root", t.path(), "--output", t.at("out"), "--json"});
    jsonx::Value v;
    if (jsonx::parse(r.out, v)) return codeAndStreams(r);
    return std::to_string(r.code) + " " + statusAndFindings(v);
  };
}

// The exit code, status, blockers and (when asked) data of a kez answer.
std::string kezWords(const ProgramResult& r, bool withData) {
  jsonx::Value v;
  if (jsonx::parse(r.out, v)) return codeAndStreams(r);
  std::string words = std::to_string(r.code) + " " + v.getString("status");
  for (const char* key : {"blockers", "data"})
    if (const jsonx::Value* x = v.find(key); x && (withData || key[0] == 'b')) words += " " + testsupport::compact(*x);
  return words;
}

Answer kezBridgeList() {
  return [](const std::string& doc) {
    TempDir t;
    t.write("workshop/beta-expansion/bridges/bridge-readiness.json", doc);
    return kezWords(testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), {"bridge", "list", "--root", t.path(), "--json"}),
                    true);
  };
}

// A freeze verb of the operator program reading `doc` as the sealed evidence file `dir/name`:
// its exit code, and the status, findings and `list` of the record it writes as `record`.
Answer freezeReading(std::vector<std::string> verb, std::string dir, std::string name, std::string record,
                     std::string list) {
  return [=](const std::string& doc) {
    TempDir t;
    sealed(t, dir, name, doc);
    const std::string out = t.at("out");
    std::vector<std::string> args = verb;
    args.insert(args.end(), {"--root", t.path(), "--output", out});
    ProgramResult r = tavrinctl(args);
    const jsonx::Value written = testsupport::readJSON(platform::join(out, record));
    const jsonx::Value* items = written.find(list);
    return std::to_string(r.code) + " " + statusAndFindings(written) + " " +
           (items ? testsupport::compact(*items) : "");
  };
}

// The registry's assets as the topology console shows them.
Answer topologyConsole() {
  return freezeReading({"topology", "console-freeze"}, "deploy-logs/era99-admission-registry-v2-1",
                       "ADMISSION_REGISTRY_V2.json", "TOPOLOGY_CONSOLE_V2.json", "assets");
}

// The conductor's recommendations from a topology console.
Answer conductor() {
  return freezeReading({"recommendation", "conductor-freeze"}, "deploy-logs/era105-era112-topology-console-1",
                       "TOPOLOGY_CONSOLE_V2.json", "AI_CONDUCTOR_V2.json", "recommendations");
}

Answer controlledExecution() {
  return [](const std::string& doc) {
    TempDir t;
    t.mkdir("root/sandbox");
    ProgramResult r = testsupport::runKez(
        testsupport::firstOfTestAsProgram("kez"), {"epf", "controlled-execution", "--root", t.at("root"), "--manifest",
                                t.write("manifest.json", doc), "--approval",
                                "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV", "--json"});
    return kezWords(r, false);
  };
}

// A later null makes a list, map or any-valued field absent, and leaves a text, boolean or
// number as it was: each document with a null answers as its twin without the field (or with
// the earlier value), and, where the null clears, unlike the document without the null.
TEST(JSONHardening, ALaterNullClearsListsAndLeavesScalars) {
  const std::string proposal = R"("proposal_id":"p","agent_id":"agente-smith")";
  const std::string target = R"("schema":"kez.epf.certified_enforcement.target_manifest.v1","manifest_id":"m")";
  const std::string scope =
      R"("schema":"tavrin.discovery.scope.v3","mode":"read_only","operator_approved":true)";
  // Records with the given members after their own.
  const std::string assetScope =
      R"(,"asset_scope":[{"asset_id":"a","address":"cam.local","allowed_operations":["GET"]}])";
  const auto bridgeScope = [](const std::string& extra) {
    return R"({"schema":"tavrin.era81.readonly_bridge.scope.v1","approved":true,"bridge_profile_id":"p",)"
           R"("credential_ref":"vault://c","read_only_mode":true)" + extra + "}";
  };
  const std::string registryAssets =
      R"(,"assets":[{"asset_id":"a","kind":"nvr","address":"10.0.0.2","state":"admitted_read_only",)"
      R"("evidence_ref":"r","ai_recommendation_only":true}])";
  const auto registry = [](const std::string& extra) {
    return R"({"schema":"tavrin.admission.registry.v2")" + extra + "}";
  };
  const std::string consoleAssets =
      R"(,"assets":[{"asset_id":"a","kind":"nvr","address":"10.0.0.2","admission_state":"observed",)"
      R"("evidence_ref":"r"}])";
  const auto console = [](const std::string& extra) {
    return R"({"schema":"tavrin.era105_112.topology.console.v2","status":"PASS","local_static_only":true)" + extra +
           "}";
  };
  const auto controlledManifest = [](const std::string& extra) {
    return std::string(R"({"schema":"kez.epf.controlled_execution.manifest.v1","execution_id":"e","contract_id":"c",)")
           + R"("target_id":"t","adapter_id":"kez.private_file_policy.v1","platform":"linux","environment":"lab",)"
           R"("scope":"sandbox","operator":"o","change_ticket":"CHG-1","target_root":"sandbox",)"
           R"("rollback_plan":["r"],"monitoring_plan":["m"],"post_execution_freeze_plan":["f"],"evidence_refs":["e"],)"
           R"("boundary_flags":{"public_exposure":false})" + extra + "}";
  };
  struct Case {
    const char* what;
    Answer answer;
    std::string withNull, twin;
    std::string before;  // the document without the null, which answers otherwise; "" for a scalar
  };
  const std::vector<Case> cases = {
      {"agent review, actions", agentReview(), "{" + proposal + R"(,"actions":["restart_service"],"actions":null})",
       "{" + proposal + "}", "{" + proposal + R"(,"actions":["restart_service"]})"},
      {"agent review, summary", agentReview(), "{" + proposal + R"(,"actions":["x"],"summary":"s","summary":null})",
       "{" + proposal + R"(,"actions":["x"],"summary":"s"})", ""},
      {"topology digest, nodes", topologyDigest(), R"({"region_id":"r","nodes":[{"node_id":"a"}],"nodes":null})",
       R"({"region_id":"r"})", R"({"region_id":"r","nodes":[{"node_id":"a"}]})"},
      {"topology digest, a node's roles", topologyDigest(),
       R"({"nodes":[{"node_id":"a","roles":["relay"],"ROLES":null}]})", R"({"nodes":[{"node_id":"a"}]})",
       R"({"nodes":[{"node_id":"a","roles":["relay"]}]})"},
      {"topology digest, texts and booleans", topologyDigest(),
       R"({"region_id":"r","region_id":null,"public_exposure_approved":true,"public_exposure_approved":null})",
       R"({"region_id":"r","public_exposure_approved":true})", ""},
      {"scope digest, seeds and lists", scopeDigest(),
       "{" + scope + R"(,"authorized_cidrs":["10.0.0.0/24"],"authorized_cidrs":null,)"
                     R"("authorized_asset_seed":[{"id":"a","kind":"host","address":"10.0.0.1"}],"authorized_asset_seed":null})",
       "{" + scope + "}",
       "{" + scope + R"(,"authorized_cidrs":["10.0.0.0/24"],)"
                     R"("authorized_asset_seed":[{"id":"a","kind":"host","address":"10.0.0.1"}]})"},
      {"scope review, assets", scopeReview(), readyCandidate(R"("assets":null)"),
       readyCandidate(R"("assets":[])"), readyCandidate()},
      {"scope review, operations", scopeReview(), readyCandidate(R"("allowed_operations":null)"),
       readyCandidate(R"("allowed_operations":[])"), readyCandidate()},
      {"fleet verify, nodes", fleetVerify(),
       R"({"expected_runtime_sha":"s","nodes":[{"node_id":"a","runtime_sha":"t"}],"nodes":null})",
       R"({"expected_runtime_sha":"s"})",
       R"({"expected_runtime_sha":"s","nodes":[{"node_id":"a","runtime_sha":"t"}]})"},
      {"bridge scope freeze, asset scope", bridgeScopeFreeze(), bridgeScope(assetScope + R"(,"asset_scope":null)"),
       bridgeScope(""), bridgeScope(assetScope)},
      {"kez bridge list, bridges", kezBridgeList(), R"({"bridges":[{"bridge_id":"a"}],"bridges":null})",
       R"({"schema":"x"})", R"({"bridges":[{"bridge_id":"a"}]})"},
      {"topology console, registry assets", topologyConsole(), registry(registryAssets + R"(,"assets":null)"),
       registry(""), registry(registryAssets)},
      {"conductor, console assets", conductor(), console(consoleAssets + R"(,"assets":null)"), console(""),
       console(consoleAssets)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = c.answer(c.withNull);
    EXPECT_EQ(got, c.answer(c.twin));
    if (!c.before.empty()) {
      EXPECT_NE(got, c.answer(c.before));
    }
  }
  // A signed target manifest and an approved controlled manifest have one reading: a name given
  // twice is refused on loading, a later null too, while the twin without it reads as before.
  struct Refused {
    const char* what;
    Answer answer;
    std::string withNull, twin, refusal, twinAnswer;
  };
  const std::string signedWord = "PASS_TARGET_MANIFEST_SIGNED ";
  const std::string invalidWord = "BLOCKED_TARGET_MANIFEST_INVALID ";
  const std::string controlledRefusal =
      R"x(0 BLOCKED_CONTROLLED_MANIFEST_INVALID ["controlled_execution_manifest_load_failed:json: member \"policy_object\" )x"
      R"x(of Manifest repeats the name of member \"policy_object\" (names are matched without regard to letter case)"])x";
  for (const Refused& c : std::vector<Refused>{
           {"signing subject, rollback plan", signingSubject(),
            "{" + target + R"(,"rollback_plan":["a"],"rollback_plan":null})", "{" + target + "}", invalidWord, signedWord},
           {"signing subject, monitor signals", signingSubject(),
            "{" + target + R"(,"monitor_window":{"owner":"o","signals":["s"],"signals":null}})",
            "{" + target + R"(,"monitor_window":{"owner":"o"}})", invalidWord, signedWord},
           {"signing subject, a text", signingSubject(), "{" + target + R"(,"operator":"op","operator":null})",
            "{" + target + R"(,"operator":"op"})", invalidWord, signedWord},
           {"controlled execution, policy object", controlledExecution(),
            controlledManifest(R"(,"policy_object":{"rule":"deny"},"policy_object":null)"), controlledManifest(""),
            controlledRefusal, R"(0 BLOCKED_CONTROLLED_MANIFEST_INVALID ["policy_object_missing"])"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer(c.withNull), c.refusal);
    EXPECT_TRUE(c.answer(c.twin).starts_with(c.twinAnswer));
  }
  // The review's own word for it: the forbidden action is gone.
  EXPECT_EQ(agentReview()("{" + proposal + R"(,"actions":["restart_service"],"actions":null})"),
            "0\nTavrin Agent Review\nstatus: ALLOW_RECOMMENDATION\n\n");
}

// A list given twice is the later one, whole: the earlier one's items are not kept beside it.
TEST(JSONHardening, ALaterListReplacesAnEarlierOne) {
  const auto asset = [](const std::string& id) {
    return R"({"asset_id":")" + id + R"(","kind":"nvr","address":"10.0.0.2","state":"admitted_read_only",)"
           R"("evidence_ref":"r","ai_recommendation_only":true})";
  };
  const auto consoleAsset = [](const std::string& id) {
    return R"({"asset_id":")" + id + R"(","kind":"nvr","address":"10.0.0.2","admission_state":"observed",)"
           R"("evidence_ref":"r"})";
  };
  const std::string registry = R"({"schema":"tavrin.admission.registry.v2","assets":[)";
  const std::string console =
      R"({"schema":"tavrin.era105_112.topology.console.v2","status":"PASS","local_static_only":true,"assets":[)";
  struct Case {
    const char* what;
    Answer answer;
    std::string twice, later;
  };
  const std::vector<Case> cases = {
      {"topology console, registry assets", topologyConsole(),
       registry + asset("a") + R"(],"assets":[)" + asset("b") + "]}", registry + asset("b") + "]}"},
      {"conductor, console assets", conductor(),
       console + consoleAsset("a") + R"(],"assets":[)" + consoleAsset("b") + "]}", console + consoleAsset("b") + "]}"},
      {"topology digest, nodes", topologyDigest(), R"({"nodes":[{"node_id":"a"}],"nodes":[{"node_id":"b"}]})",
       R"({"nodes":[{"node_id":"b"}]})"},
      {"fleet verify, nodes", fleetVerify(),
       R"({"expected_runtime_sha":"s","nodes":[{"node_id":"a","runtime_sha":"t"}],"nodes":[{"node_id":"b"}]})",
       R"({"expected_runtime_sha":"s","nodes":[{"node_id":"b"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer(c.twice), c.answer(c.later));
  }
}

// The operator-approved scope as the readers of the canonical scope take it, with the given
// assets and extra members.
std::string approvedScope(const std::string& assets, const std::string& extra = "") {
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-1\", \"approved\": true, "
         "\"execute_switch\": true, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
         "\"operator_approval_id\": \"op-1\", \"guardian_validation_id\": \"g-1\", \"quorum_id\": \"q-1\", "
         "\"rollback_plan_id\": \"rb-1\", \"revocation_plan_id\": \"rv-1\", \"emergency_freeze_id\": \"ef-1\", "
         "\"allowed_operations\": [\"read\"], \"assets\": " + assets + extra + "}\n";
}

// A number beyond a double's range anywhere in the assets fails the scope's read in the scope
// review, the ready gate and the handoff's first requirement; one in a member no field takes
// is passed over.
TEST(JSONHardening, NumbersBeyondADoubleInTheScopesAssetsFailItsRead) {
  struct Case {
    const char* what;
    std::string scope;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"plain assets", approvedScope(R"([{"host":"n1"}])"), true},
      {"a member no field takes", approvedScope(R"([{"host":"n1"}])", R"(, "note": 1e309)"), true},
      {"an asset beyond a double", approvedScope("[1e309]"), false},
      {"a negative one in an asset", approvedScope(R"([{"host":"n1","weight":-1e999}])"), false},
      {"one nested deep", approvedScope(R"([{"host":"n1","n":{"deep":[0,1E400]}}])"), false},
      {"one in an earlier assets member", approvedScope("[1e309]", R"(, "assets": [{"host":"n1"}])"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.write(kCanonicalRel, c.scope);
    ProgramResult review = sequence({"era69-scope-review", "--root", t.path()});
    EXPECT_NE(review.out.find(std::string("approved_scope_status: ") + (c.readable ? "PASS" : "INVALID_JSON") + "\n"),
              std::string::npos)
        << review.out;
    const jsonx::Value gate = blockedAnswer({kGate, "--root", t.path(), "--output", t.at("gate")});
    EXPECT_EQ(has(findingsOf(gate), "operator-approved scope missing or invalid"), !c.readable);
    ProgramResult handoff = sequence({"era69-88-handoff", "--root", t.path()});
    EXPECT_NE(handoff.out.find(std::string("requirement: canonical_operator_scope status=") +
                               (c.readable ? "PASS" : "INVALID") + " evidence="),
              std::string::npos)
        << handoff.out;
  }
}

}  // namespace

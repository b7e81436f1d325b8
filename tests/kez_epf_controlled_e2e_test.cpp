// kez epf controlled-execution and controlled-rollback as a black box, on roots built here:
// the main road, every refusal of both verbs with the root listed before and after, and the
// safety cases in which a link, a second run, a failed write or a hand-made pack must leave the
// state file (or another file) byte for byte as it was.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::at;
using testsupport::compact;
using testsupport::readAll;

const char* const kExec = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
const char* const kBack = "JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD";
const char* const kStateName = "epf-policy-state.json";
const std::vector<std::string> kSixNames = {"CONTROLLED_EXECUTION_JOURNAL.json", "CONTROLLED_EXECUTION_REPORT.md",
                                            "EVIDENCE_LEDGER.json",              "POST_STATE_SNAPSHOT.json",
                                            "PRE_STATE_SNAPSHOT.json",           "ROLLBACK_PACK.json"};

// The manifest's JSON with some keys given other raw JSON values ("" drops the key).
std::string manifestText(const std::map<std::string, std::string>& changes = {}) {
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"schema", R"("kez.epf.controlled_execution.manifest.v1")"},
      {"execution_id", R"("exec-1")"},
      {"contract_id", R"("contract-1")"},
      {"target_id", R"("target-1")"},
      {"adapter_id", R"("kez.private_file_policy.v1")"},
      {"platform", R"("linux")"},
      {"environment", R"("lab")"},
      {"scope", R"("sandbox")"},
      {"operator", R"("operator-1")"},
      {"change_ticket", R"("CHG-1")"},
      {"target_root", R"("sandbox")"},
      {"policy_object", R"({"rule": "deny", "level": 2})"},
      {"rollback_plan", R"(["restore previous state"])"},
      {"monitoring_plan", R"(["watch the sandbox"])"},
      {"post_execution_freeze_plan", R"(["freeze evidence"])"},
      {"evidence_refs", R"(["ticket CHG-1"])"},
      {"boundary_flags", R"({"public_exposure": false})"},
  };
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    auto c = changes.find(key);
    const std::string v = c == changes.end() ? value : c->second;
    if (v.empty()) continue;
    if (out.size() > 1) out += ",\n";
    out += "\"" + key + "\": " + v;
  }
  return out + "}\n";
}

std::string jsonString(const std::string& s) {
  std::string out;
  jsonx::appendString(out, s, false);
  return out;
}

// Every path below dir, relative and with "/", with a file's content digest beside it: what
// a run left on disk, to compare before and after.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  (void)platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    std::string rel;
    (void)platform::relPath(dir, path, rel);
    std::string line = platform::toSlash(rel);
    if (e.type == platform::FileType::Regular) line += " " + platform::sha256Hex(readAll(path));
    if (e.type == platform::FileType::Symlink) line += " (link)";
    out.push_back(line);
    return {};
  });
  return out;
}

// A refusal's findings without those that name its values ("<finding>: <text>", right after the
// finding itself).
std::vector<std::string> bareFindings(const std::vector<std::string>& blockers) {
  std::vector<std::string> bare;
  for (const std::string& b : blockers)
    if (bare.empty() || !b.starts_with(bare.back() + ": ")) bare.push_back(b);
  return bare;
}

struct Answer {
  jsonx::Value doc;
  const jsonx::Value& data() const {
    static const jsonx::Value none;
    const jsonx::Value* d = doc.find("data");
    return d ? *d : none;
  }
  std::string str(const std::string& path) const {
    const jsonx::Value* v = at(data(), path);
    return v && v->isString() ? v->asString() : "<none>";
  }
  bool flag(const std::string& path) const {
    const jsonx::Value* v = at(data(), path);
    return v && v->isBool() && v->asBool();
  }
  std::string status() const { return doc.getString("status"); }
  std::vector<std::string> findings() const { return testsupport::stringsOf(at(data(), "findings")); }
  std::vector<std::string> blockers() const { return testsupport::stringsOf(doc.find("blockers")); }
};

// The answer of a run given args and "--json".
Answer answerOf(const Args& args, const testsupport::ProgramResult& r) {
  EXPECT_EQ(r.code, 0) << ::testing::PrintToString(args) << r.err;
  EXPECT_EQ(r.err, "");
  Answer run;
  EXPECT_FALSE(jsonx::parse(r.out, run.doc)) << r.out;
  return run;
}

Args withJSON(Args args) {
  args.push_back("--json");
  return args;
}

Answer kez(const Args& args, const std::string& workDir = "") {
  return answerOf(args, testsupport::runProgram(testsupport::kezBin(), withJSON(args), workDir));
}

// The pause point where a run has read the state in force and is about to change it.
const char* const kStateChangePoint = "controlled-state-change";

// Starts two runs at once, both told to pause where a run is about to change the state: the
// first to get there waits until the other has ended, so the other runs whole (or is refused)
// in the window between the first one's read of the state and its write.
std::pair<Answer, Answer> kezTogether(const testsupport::TempDir& t, const Args& a, const Args& b) {
  const std::string pause = t.mkdir("pause");
  const std::vector<std::string> env = {std::string("TAVRIN_TEST_PAUSE_AT=") + kStateChangePoint,
                                        "TAVRIN_TEST_PAUSE_DIR=" + pause};
  std::mutex m;
  std::condition_variable cv;
  int ended = 0;
  testsupport::ProgramResult results[2];
  auto run = [&](const Args& args, testsupport::ProgramResult& out) {
    out = testsupport::runProgram(testsupport::kezBin(), withJSON(args), "", env);
    {
      std::lock_guard<std::mutex> hold(m);
      ended++;
    }
    cv.notify_all();
  };
  std::thread first(run, std::cref(a), std::ref(results[0]));
  std::thread second(run, std::cref(b), std::ref(results[1]));
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return ended > 0; });
  }
  t.write(std::string("pause/") + kStateChangePoint + ".resume", "");
  first.join();
  second.join();
  return {answerOf(a, results[0]), answerOf(b, results[1])};
}

// Checks a directory's SHA256SUMS.txt line by line, and with sha256sum where the host has it.
void expectSumsVerify(const std::string& dir) {
  SCOPED_TRACE(dir);
  const std::string sums = readAll(platform::join(dir, "SHA256SUMS.txt"));
  ASSERT_FALSE(sums.empty());
  for (const std::string& line : textutil::split(sums, "\n")) {
    if (line.empty()) continue;
    ASSERT_GT(line.size(), 66u) << line;
    EXPECT_EQ(line.substr(0, 64), platform::sha256Hex(readAll(platform::join(dir, line.substr(66))))) << line;
  }
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    const auto r = testsupport::runShell("cd '" + dir + "' && sha256sum -c --quiet SHA256SUMS.txt");
    EXPECT_EQ(r.code, 0) << r.out;
  }
}

std::vector<std::string> sumsNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& line : textutil::split(readAll(platform::join(dir, "SHA256SUMS.txt")), "\n"))
    if (line.size() > 66) names.push_back(line.substr(66));
  return names;
}

Args execArgs(const std::string& root, const std::string& manifest, const Args& more = {}) {
  return testsupport::withOptions({"epf", "controlled-execution", "--root", root, "--manifest", manifest, "--approval", kExec},
                                  more);
}

Args backArgs(const std::string& root, const std::string& pack, const Args& more = {}) {
  return testsupport::withOptions({"epf", "controlled-rollback", "--root", root, "--pack", pack, "--approval", kBack},
                                  more);
}

// A rollback pack written by hand.
std::string packText(const std::string& targetRoot, const std::string& statePath, bool existed,
                     const std::string& content64 = "", const std::string& sha = "",
                     const std::string& schema = "kez.epf.controlled_execution.rollback_pack.v1") {
  std::string out = "{\"schema\": " + jsonString(schema) + ", \"execution_id\": \"exec-1\", \"target_id\": \"target-1\"";
  out += ", \"target_root\": " + jsonString(targetRoot) + ", \"state_path\": " + jsonString(statePath);
  out += std::string(", \"previous_existed\": ") + (existed ? "true" : "false");
  if (!content64.empty()) out += ", \"previous_content_base64\": " + jsonString(content64);
  if (!sha.empty()) out += ", \"previous_sha256\": " + jsonString(sha);
  return out + "}\n";
}

TEST(KezEpfControlled, MainRoad) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const std::string manifest = t.write("m.json", manifestText());
  const std::string state = platform::join({root, "sandbox", kStateName});

  // First run, root "." from inside the root, default evidence directory.
  const Answer a = kez({"epf", "controlled-execution", "--manifest", manifest, "--approval", kExec}, root);
  ASSERT_EQ(a.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(a.doc);
  EXPECT_TRUE(a.flag("execution_performed"));
  EXPECT_TRUE(a.flag("controlled_mutation"));
  EXPECT_EQ(a.blockers(), std::vector<std::string>{});
  EXPECT_EQ(a.doc.getString("message"),
            "EPF private controlled execution completed in the approved sandbox and froze report, journal, snapshots, "
            "rollback pack, ledger, and SHA256SUMS.");
  EXPECT_EQ(a.str("manifest_path"), manifest);
  EXPECT_EQ(a.str("state_path"), state);
  std::string stamp = textutil::replaceAll(textutil::replaceAll(a.str("created_utc"), "-", ""), ":", "");
  const std::string dir1 = platform::join({root, "deploy-logs", "kez-epf-controlled-execution-" + stamp});
  EXPECT_EQ(a.str("output_dir"), dir1);
  EXPECT_EQ(sumsNames(dir1), kSixNames);
  const jsonx::Value* evidence = at(a.data(), "evidence_files");
  ASSERT_NE(evidence, nullptr);
  ASSERT_EQ(evidence->items().size(), 7u);
  EXPECT_EQ(evidence->items()[6].getString("path"), "SHA256SUMS.txt");
  EXPECT_EQ(a.str("sha256sums_hash"), platform::sha256Hex(readAll(platform::join(dir1, "SHA256SUMS.txt"))));
  EXPECT_EQ(a.str("evidence_ledger_hash"), platform::sha256Hex(readAll(platform::join(dir1, "EVIDENCE_LEDGER.json"))));
  expectSumsVerify(dir1);
  const jsonx::Value pack1 = testsupport::readJSON(platform::join(dir1, "ROLLBACK_PACK.json"));
  EXPECT_EQ(compact(*pack1.find("previous_existed")), "false");
  EXPECT_EQ(pack1.find("previous_content_base64"), nullptr);
  EXPECT_EQ(pack1.find("previous_sha256"), nullptr);
  EXPECT_EQ(testsupport::readJSON(platform::join(dir1, "CONTROLLED_EXECUTION_JOURNAL.json")).getString("pre_state_sha256"),
            "");
  const std::string first = readAll(state);
  EXPECT_EQ(a.str("state_sha256"), platform::sha256Hex(first));
  EXPECT_EQ(compact(testsupport::readJSON(state)),
            R"({"adapter_id":"kez.private_file_policy.v1","change_ticket":"CHG-1","contract_id":"contract-1",)"
            R"("controlled_write":true,"created_utc":")" +
                a.str("created_utc") +
                R"(","environment":"lab","execution_id":"exec-1","live_target_contact":false,"operator":"operator-1",)"
                R"("platform":"linux","policy_object":{"level":2,"rule":"deny"},"public_exposure":false,)"
                R"("schema":"kez.epf.controlled_policy_state.v1","scope":"sandbox","target_id":"target-1"})");

  // Second run: its pack holds the first state byte for byte.
  const std::string second = t.write("m2.json", manifestText({{"execution_id", R"("exec-2")"}}));
  const Answer b = kez(execArgs(root, second, {"--output", "ev2"}));
  ASSERT_EQ(b.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(b.doc);
  const std::string dir2 = platform::join(root, "ev2");
  EXPECT_EQ(b.str("output_dir"), dir2);
  expectSumsVerify(dir2);
  const jsonx::Value pack2 = testsupport::readJSON(platform::join(dir2, "ROLLBACK_PACK.json"));
  std::string decoded;
  ASSERT_TRUE(textutil::base64Decode(pack2.getString("previous_content_base64"), decoded));
  EXPECT_EQ(decoded, first);
  EXPECT_EQ(pack2.getString("previous_sha256"), platform::sha256Hex(first));
  EXPECT_NE(readAll(state), first);

  // The rollback with the second pack writes the first state back.
  const Answer back = kez(backArgs(root, platform::join(dir2, "ROLLBACK_PACK.json"), {"--output", t.at("rb1")}));
  ASSERT_EQ(back.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.doc);
  EXPECT_EQ(readAll(state), first);
  EXPECT_TRUE(back.flag("rollback_performed"));
  EXPECT_EQ(back.doc.getString("message"), "EPF private controlled rollback completed and froze rollback evidence.");
  EXPECT_EQ(sumsNames(t.at("rb1")), (std::vector<std::string>{"ROLLBACK_REPORT.md", "ROLLBACK_RESULT.json"}));
  ASSERT_NE(at(back.data(), "evidence_files"), nullptr);
  EXPECT_EQ(at(back.data(), "evidence_files")->items().size(), 3u);
  expectSumsVerify(t.at("rb1"));  // outside the root: taken unchanged, without a finding

  // The first pack into the first execution's directory: refused, naming it, with the state
  // and that execution's evidence as they were (a rollback never replaces another verb's
  // manifest); then it removes the file into a folder of its own, and again with the default
  // directory.
  const std::string before = readAll(state);
  const Answer refused = kez(backArgs(root, platform::join(dir1, "ROLLBACK_PACK.json"), {"--output", dir1}));
  EXPECT_EQ(refused.status(), "BLOCKED_TARGET_ROOT_UNSAFE") << compact(refused.doc);
  EXPECT_FALSE(refused.flag("rollback_performed"));
  EXPECT_NE(refused.doc.getString("message").find("refused: the evidence folder " + dir1 + " holds an execution's evidence"),
            std::string::npos)
      << compact(refused.doc);
  EXPECT_EQ(readAll(state), before);
  EXPECT_EQ(sumsNames(dir1), kSixNames);
  expectSumsVerify(dir1);
  const Answer gone = kez(backArgs(root, platform::join(dir1, "ROLLBACK_PACK.json"), {"--output", t.at("rb2")}));
  ASSERT_EQ(gone.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(gone.doc);
  EXPECT_FALSE(platform::exists(state));
  const Answer again = kez(backArgs(root, platform::join(dir1, "ROLLBACK_PACK.json")));
  ASSERT_EQ(again.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(again.doc);
  EXPECT_FALSE(platform::exists(state));
  EXPECT_TRUE(textutil::hasPrefix(again.str("output_dir"), platform::join({root, "deploy-logs", "kez-epf-controlled-rollback-"})));
  expectSumsVerify(again.str("output_dir"));
}

bool runningAsRoot() {
  return platform::separator() == '/' && testsupport::runShell("test \"$(id -u)\" = 0").code == 0;
}

TEST(KezEpfControlled, ExecutionFailures) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> manifest;
    Args more;
    std::function<void(const testsupport::TempDir&)> setup;
    std::string status;
    std::string finding;  // the one finding, or its prefix when it ends in ":"
  };
  const auto none = [](const testsupport::TempDir&) {};
  const auto dirAt = [](const char* rel) { return [rel](const testsupport::TempDir& t) { t.mkdir(rel); }; };
  const std::string kUnsafe = "BLOCKED_TARGET_ROOT_UNSAFE";
  const std::string kError = "BLOCKED_CONTROLLED_EXECUTION_ERROR";
  std::vector<Case> cases = {
      {"wrong phrase with an invalid manifest", {{"policy_object", "{}"}}, {"--approval", "nope"}, none,
       "BLOCKED_APPROVAL_PHRASE_INVALID", "approval_phrase_invalid"},
      {"empty policy object", {{"policy_object", "{}"}}, {}, none, "BLOCKED_CONTROLLED_MANIFEST_INVALID",
       "policy_object_missing"},
      {"adapter with a trailing space", {{"adapter_id", R"("kez.private_file_policy.v1 ")"}}, {}, none,
       "BLOCKED_ADAPTER_UNSUPPORTED", "adapter_unsupported:kez.private_file_policy.v1 "},
      {"target climbing out", {{"target_root", jsonString(platform::fromSlash("../x"))}}, {}, none, kUnsafe,
       "target_root_outside_approved_root"},
      {"target elsewhere", {{"target_root", "<elsewhere>"}}, {}, none, kUnsafe, "target_root_outside_approved_root"},
      {"target in a frozen area", {{"target_root", jsonString(platform::fromSlash("dist/releases/x"))}}, {}, none,
       kUnsafe, "target_root_in_frozen_release_area"},
      {"output outside the root", {}, {"--output", "<elsewhere>"}, none, kUnsafe,
       "output_dir_outside_approved_non_frozen_root"},
      {"state file unreadable (too large to be a state)", {}, {},
       [](const testsupport::TempDir& t) { t.write("root/sandbox/epf-policy-state.json", std::string(17 << 20, 'x')); },
       kError, "pre_state_snapshot_failed:"},
      {"target root cannot be made", {{"target_root", jsonString(platform::fromSlash("blocker/sandbox"))}}, {},
       [](const testsupport::TempDir& t) { t.write("root/blocker", "a file"); }, kError, "target_root_create_failed:"},
      {"evidence directory cannot be made", {}, {"--output", platform::fromSlash("blocker/ev")},
       [](const testsupport::TempDir& t) { t.write("root/blocker", "a file"); }, kError, "output_dir_create_failed:"},
      {"pre snapshot cannot be written", {}, {"--output", "ev"}, dirAt("root/ev/PRE_STATE_SNAPSHOT.json"), kError,
       "evidence_write_failed:PRE_STATE_SNAPSHOT.json:"},
      {"post snapshot cannot be written", {}, {"--output", "ev"}, dirAt("root/ev/POST_STATE_SNAPSHOT.json"), kError,
       "evidence_write_failed:POST_STATE_SNAPSHOT.json:"},
      {"journal cannot be written", {}, {"--output", "ev"}, dirAt("root/ev/CONTROLLED_EXECUTION_JOURNAL.json"),
       kError, "evidence_write_failed:CONTROLLED_EXECUTION_JOURNAL.json:"},
      {"report cannot be written", {}, {"--output", "ev"}, dirAt("root/ev/CONTROLLED_EXECUTION_REPORT.md"), kError,
       "report_write_failed:"},
      {"ledger cannot be written", {}, {"--output", "ev"}, dirAt("root/ev/EVIDENCE_LEDGER.json"), kError,
       "ledger_write_failed:"},
      {"a rollback's evidence there", {}, {"--output", "ev"}, dirAt("root/ev/ROLLBACK_RESULT.json"), kUnsafe,
       "output_dir_holds_rollback_evidence"},
  };
  // A target root that cannot be written cannot hold the target's lock either: the run is
  // refused before its rollback data or anything else is written.
  if (platform::hasPermissionBits() && !runningAsRoot())
    cases.push_back({"target root cannot be written", {}, {},
                     [](const testsupport::TempDir& t) {
                       t.mkdir("root/sandbox");
                       (void)platform::chmod(t.at("root/sandbox"), 0555);
                     },
                     kError, "target_root_lock_failed:"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir t;
    const std::string root = t.mkdir("root");
    auto changes = c.manifest;
    for (auto& [k, v] : changes)
      if (v == "<elsewhere>") v = jsonString(t.at("elsewhere"));
    Args more = c.more;
    for (auto& a : more)
      if (a == "<elsewhere>") a = t.at("elsewhere");
    const std::string manifest = t.write("m.json", manifestText(changes));
    c.setup(t);
    const auto before = listing(root);
    const Answer r = kez(execArgs(root, manifest, more));
    EXPECT_EQ(r.status(), c.status) << compact(r.doc);
    const auto findings = r.findings();
    ASSERT_EQ(findings.size(), 1u) << compact(r.doc);
    if (c.finding.back() == ':')
      EXPECT_TRUE(textutil::hasPrefix(findings[0], c.finding)) << findings[0];
    else
      EXPECT_EQ(findings[0], c.finding);
    EXPECT_EQ(bareFindings(r.blockers()), findings);
    EXPECT_FALSE(r.flag("execution_performed"));
    EXPECT_FALSE(r.flag("controlled_mutation"));
    if (c.finding == "output_dir_holds_rollback_evidence") {
      // Another verb's evidence: named, with what to give.
      EXPECT_NE(r.doc.getString("message").find("refused: the evidence folder " + t.at("root/ev") +
                                                " holds a rollback's evidence"),
                std::string::npos)
          << compact(r.doc);
    } else {
      EXPECT_EQ(r.doc.getString("message"),
                "EPF private controlled execution evaluated and, when valid, executed only against an approved local "
                "sandbox target.");
      EXPECT_EQ(testsupport::stringsOf(r.doc.find("next")),
                (std::vector<std::string>{"provide valid controlled execution manifest",
                                          "use exact controlled execution approval phrase",
                                          "target only a non-frozen private sandbox root"}));
    }
    EXPECT_FALSE(platform::exists(t.at("elsewhere")));
    // Nothing made: an evidence directory that cannot take a file refuses the run before the
    // state changes, and the files the run wrote ahead go again.
    EXPECT_EQ(listing(root), before);
  }
  if (platform::hasPermissionBits() && runningAsRoot())
    std::cout << "[ note ] target_root_lock_failed is not reachable when running as root\n";
}

TEST(KezEpfControlled, RollbackFailuresChangeNothing) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const std::string state = t.write("root/sandbox/epf-policy-state.json", "{\"state\": \"current\"}\n");
  const std::string sandbox = t.at("root/sandbox");
  const std::string previous = "{\"state\": \"previous\"}\n";
  const std::string good =
      packText(sandbox, state, true, textutil::base64Encode(previous), platform::sha256Hex(previous));
  const std::string kInvalid = "BLOCKED_ROLLBACK_PACK_INVALID";
  const std::string kUnsafe = "BLOCKED_TARGET_ROOT_UNSAFE";
  struct Case {
    std::string name;
    std::string pack;  // the pack file's text; "<missing>": no file
    Args more;
    std::string status, finding;
  };
  const std::vector<Case> cases = {
      {"wrong phrase", good, {"--approval", kExec}, "BLOCKED_APPROVAL_PHRASE_INVALID",
       "rollback_approval_phrase_invalid"},
      {"no pack file", "<missing>", {}, kInvalid, "rollback_pack_load_failed:"},
      {"a byte-order mark", "\xEF\xBB\xBF" + good, {}, kInvalid, "rollback_pack_parse_failed:"},
      {"not JSON", "{", {}, kInvalid, "rollback_pack_parse_failed:"},
      {"a flag that is a text", R"({"previous_existed": "yes"})", {}, kInvalid, "rollback_pack_parse_failed:"},
      {"wrong schema", packText(sandbox, state, false, "", "", "kez.epf.other.v1"), {}, kInvalid,
       "rollback_pack_schema_or_state_path_invalid"},
      {"blank state path", packText(sandbox, " ", false), {}, kInvalid, "rollback_pack_schema_or_state_path_invalid"},
      {"state path outside the root", packText(t.at("elsewhere"), t.at("elsewhere/epf-policy-state.json"), false), {},
       kUnsafe, "rollback_state_path_outside_approved_root"},
      {"a root that does not hold it", good, {"--root", t.at("root/other")}, kUnsafe,
       "rollback_state_path_outside_approved_root"},
      {"state path in a frozen area",
       packText(t.at("root/dist/release"), t.at("root/dist/release/epf-policy-state.json"), false), {}, kUnsafe,
       "rollback_state_path_in_frozen_release_area"},
      {"previous content not base64", packText(sandbox, state, true, "not base64!", platform::sha256Hex(previous)), {},
       kInvalid, "rollback_previous_content_invalid:"},
      {"restore into a directory that is gone",
       packText(t.at("root/gone"), t.at("root/gone/epf-policy-state.json"), true, textutil::base64Encode(previous),
                platform::sha256Hex(previous)),
       {}, "BLOCKED_CONTROLLED_EXECUTION_ERROR", "rollback_restore_failed:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pack = t.at("pack.json");
    (void)platform::removeFile(pack);
    if (c.pack != "<missing>") t.write("pack.json", c.pack);
    const auto before = listing(root);
    Args more = {"--output", t.at("rb")};
    more.insert(more.end(), c.more.begin(), c.more.end());
    const Answer r = kez(backArgs(root, pack, more));
    EXPECT_EQ(r.status(), c.status) << compact(r.doc);
    const auto findings = r.findings();
    ASSERT_EQ(findings.size(), 1u) << compact(r.doc);
    if (c.finding.back() == ':')
      EXPECT_TRUE(textutil::hasPrefix(findings[0], c.finding)) << findings[0];
    else
      EXPECT_EQ(findings[0], c.finding);
    EXPECT_EQ(bareFindings(r.blockers()), findings);
    EXPECT_FALSE(r.flag("rollback_performed"));
    EXPECT_EQ(testsupport::stringsOf(r.doc.find("next")),
              (std::vector<std::string>{"provide valid rollback pack", "use exact controlled rollback approval phrase",
                                        "keep rollback state inside approved private root"}));
    EXPECT_EQ(listing(root), before);
    EXPECT_FALSE(platform::exists(t.at("rb")));  // no failure writes evidence
  }

  // No pack option at all: the front refuses before anything is read.
  const Answer missing = kez({"epf", "controlled-rollback", "--root", root, "--approval", kBack});
  EXPECT_EQ(missing.status(), "BLOCKED_ROLLBACK_PACK_INVALID");
  EXPECT_EQ(missing.blockers(),
            (std::vector<std::string>{"rollback_pack_missing",
                                      "rollback_pack_missing: no rollback pack was given; give its path with --rollback"}));
  EXPECT_EQ(compact(missing.data()),
            R"({"required_approval_phrase":"JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD",)"
            R"("schema":"kez.epf.controlled_execution.result.v1","status":"BLOCKED_ROLLBACK_PACK_INVALID"})");
}

// On Windows a drive-relative path ("Z:ev", from a working directory on Z: that is the root) and a
// verbatim one ("\\?\<root>\sandbox") name the place the system opens: inside the root they pass
// as their full form does, and the run writes, judges and answers that one place.
TEST(KezEpfControlled, WindowsDriveFormsNameThePlaceTheSystemOpens) {
  if (platform::separator() != '\\') GTEST_SKIP() << "drive letters and verbatim paths are Windows paths";
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const std::string drive = root.substr(0, 2);
  const std::string state = platform::join({root, "sandbox", kStateName});
  t.write("root/dist/releases/keep.txt", "frozen\n");

  // Target root and output drive-relative, from the root.
  const std::string m1 = t.write("m1.json", manifestText({{"target_root", jsonString(drive + "sandbox")}}));
  const Answer a = kez(execArgs(root, m1, {"--output", drive + "ev"}), root);
  EXPECT_EQ(a.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(a.doc);
  EXPECT_EQ(a.str("output_dir"), platform::join(root, "ev"));
  EXPECT_EQ(a.str("state_path"), state);
  EXPECT_TRUE(platform::exists(state));
  expectSumsVerify(platform::join(root, "ev"));

  // The root a bare drive: its current folder, for the default output too.
  const std::string m2 = t.write("m2.json", manifestText({{"execution_id", R"("exec-2")"}}));
  const Answer b = kez(execArgs(drive, m2), root);
  EXPECT_EQ(b.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(b.doc);
  EXPECT_EQ(b.str("state_path"), state);
  EXPECT_TRUE(textutil::hasPrefix(b.str("output_dir"), platform::join({root, "deploy-logs", "kez-epf-controlled-execution-"})))
      << b.str("output_dir");
  expectSumsVerify(b.str("output_dir"));

  // The rollback with --root a bare drive and a drive-relative output.
  const Answer back = kez(backArgs(drive, platform::join({root, "ev", "ROLLBACK_PACK.json"}), {"--output", drive + "O2"}), root);
  EXPECT_EQ(back.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.doc);
  EXPECT_FALSE(platform::exists(state));
  EXPECT_EQ(back.str("output_dir"), platform::join(root, "O2"));
  expectSumsVerify(platform::join(root, "O2"));

  // A pack whose state path is drive-relative, with --root "<drive>.".
  t.write("root/sandbox/epf-policy-state.json", "{\"state\": \"current\"}\n");
  const std::string relPack = t.write(
      "rel-pack.json", packText(drive + "sandbox", drive + "sandbox\\" + kStateName, false));
  const Answer relBack = kez(backArgs(drive + ".", relPack, {"--output", t.at("rb1")}), root);
  EXPECT_EQ(relBack.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(relBack.doc);
  EXPECT_FALSE(platform::exists(state));

  // One place in its verbatim and its plain form.
  const std::string verbatim = "\\\\?\\" + root;
  const std::string m3 = t.write("m3.json", manifestText({{"execution_id", R"("exec-3")"},
                                                          {"target_root", jsonString(verbatim + "\\sandbox")}}));
  const Answer c = kez(execArgs(root, m3, {"--output", verbatim + "\\ev3"}));
  EXPECT_EQ(c.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(c.doc);
  EXPECT_TRUE(platform::exists(state));
  expectSumsVerify(platform::join(root, "ev3"));
  t.write("plain-pack.json", packText(platform::join(root, "sandbox"), state, false));
  const Answer d = kez(backArgs(verbatim, t.at("plain-pack.json"), {"--output", t.at("rb2")}));
  EXPECT_EQ(d.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(d.doc);
  EXPECT_FALSE(platform::exists(state));
}

// On Windows a name the system keeps as another, or cannot keep at all, is refused by both verbs
// with its reason, before anything is made, the root (its frozen area too) as it was.
TEST(KezEpfControlled, WindowsNamesItCannotKeepAreRefusedWithTheirReason) {
  if (platform::separator() != '\\') GTEST_SKIP() << "these are names like any other elsewhere";
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  t.write("root/dist/releases/keep.txt", "frozen\n");
  t.write("root/sandbox/epf-policy-state.json", "{\"state\": \"current\"}\n");
  const std::string dot = "a name ending in a dot or a blank, which Windows keeps as another name";
  const std::string colon = "a name with a ':', which Windows reads as a drive or a stream of a file";
  const std::string device = "a device name, not a file name";
  const std::string devicePath = "\\\\.\\" + root + "\\ev";
  struct Case {
    std::string target;  // the manifest's target root
    Args more;
    std::string finding;
  };
  const std::vector<Case> cases = {
      {"sandbox", {"--output", "dist\\releases.\\x"}, "output_dir_invalid:mkdir dist\\releases.\\x: " + dot},
      {"sandbox", {"--output", "dist\\releases \\x"}, "output_dir_invalid:mkdir dist\\releases \\x: " + dot},
      {"sandbox", {"--output", "COM1\\x"}, "output_dir_invalid:mkdir COM1\\x: " + device},
      {"sandbox", {"--output", "NUL"}, "output_dir_invalid:mkdir NUL: " + device},
      // (A device's form of a path is shown as given.)
      {"sandbox", {"--output", devicePath}, "output_dir_invalid:mkdir " + devicePath + ": " + colon},
      {"sandbox\\CON", {}, "target_root_invalid:open sandbox\\CON: " + device},
      {"dist\\releases.", {}, "target_root_invalid:open dist\\releases.: " + dot},
      {"sandbox", {"--root", root + "."}, "root_invalid:open " + root + ".: " + dot},
  };
  const std::string manifest = t.at("m.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finding);
    t.write("m.json", manifestText({{"target_root", jsonString(c.target)}}));
    const auto before = listing(t.path());
    const Answer r = kez(execArgs(root, manifest, c.more), root);
    EXPECT_EQ(r.status(), "BLOCKED_TARGET_ROOT_UNSAFE") << compact(r.doc);
    EXPECT_EQ(r.findings(), std::vector<std::string>{c.finding});
    EXPECT_EQ(listing(t.path()), before);
  }
  {
    // A stream's name fits no path the answer can show: refused before anything is read or
    // written, naming the option.
    t.write("m.json", manifestText({{"target_root", jsonString("sandbox")}}));
    const auto before = listing(t.path());
    const Answer r = kez(execArgs(root, manifest, {"--output", "ev::$DATA"}), root);
    EXPECT_EQ(r.status(), "BLOCKED_CONTROLLED_EXECUTION_OPTION_REFUSED") << compact(r.doc);
    ASSERT_EQ(r.blockers().size(), 1u) << compact(r.doc);
    EXPECT_EQ(r.blockers()[0].rfind("option_value_not_shown:--output: ", 0), 0u) << compact(r.doc);
    EXPECT_EQ(listing(t.path()), before);
  }

  // The rollback: a state path holding such a name, and such a root. (A stream's name fits no
  // path the answer can show: the pack is refused as read, naming its field.)
  const std::string state = t.at("root/sandbox/epf-policy-state.json");
  struct Pack {
    std::string text, status, finding;
  };
  const std::vector<Pack> packs = {
      {packText(t.at("root/sandbox"), t.at("root/sandbox/CON"), false), "BLOCKED_TARGET_ROOT_UNSAFE",
       "rollback_state_path_invalid:open " + t.at("root/sandbox/CON") + ": " + device},
      {packText(t.at("root/sandbox"), state + "::$DATA", false), "BLOCKED_ROLLBACK_PACK_INVALID",
       "option_value_not_shown:--rollback.state_path: a file name holding one of \" ' ` < > { } $ | ; & * ? or a "
       "\":\" after no drive letter cannot be shown in the answer; give a plain file name"},
  };
  for (const auto& [pack, status, finding] : packs) {
    SCOPED_TRACE(finding);
    t.write("pack.json", pack);
    const auto before = listing(t.path());
    const Answer r = kez(backArgs(root, t.at("pack.json"), {"--output", t.at("rb")}));
    EXPECT_EQ(r.status(), status) << compact(r.doc);
    EXPECT_EQ(r.findings(), std::vector<std::string>{finding});
    EXPECT_EQ(listing(t.path()), before);
  }
  t.write("pack.json", packText(t.at("root/sandbox"), state, false));
  const Answer r = kez(backArgs(root + ".", t.at("pack.json"), {"--output", t.at("rb")}));
  EXPECT_EQ(r.status(), "BLOCKED_TARGET_ROOT_UNSAFE") << compact(r.doc);
  EXPECT_EQ(r.findings(), std::vector<std::string>{"root_invalid:open " + root + ".: " + dot});
  EXPECT_TRUE(platform::exists(state));
}

// Each case must leave the named file byte for byte as it was, and write no evidence.
TEST(KezEpfControlled, SafetyCases) {
  const bool links = [] {
    testsupport::TempDir t;
    return !platform::makeSymlink(t.write("a", "a"), t.at("b"));
  }();
  struct Case {
    std::string name;
    bool needsLinks;
    // Builds the tree and returns the command; sets the file that must stay as it was.
    std::function<Args(const testsupport::TempDir& t, const std::string& root, std::string& kept)> setup;
    std::string status, finding;
  };
  const std::string kUnsafe = "BLOCKED_TARGET_ROOT_UNSAFE";
  const auto manifestFile = [](const testsupport::TempDir& t, const std::map<std::string, std::string>& c = {}) {
    return t.write("m.json", manifestText(c));
  };
  const std::vector<Case> cases = {
      {"a link inside the root as the target root", true,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("outside/epf-policy-state.json", "victim\n");
         (void)platform::makeSymlink(t.at("outside"), t.at("root/sandbox"));
         return execArgs(root, manifestFile(t));
       },
       kUnsafe, "target_root_outside_approved_root"},
      {"a link inside the root as the evidence directory", true,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("outside/PRE_STATE_SNAPSHOT.json", "victim\n");
         (void)platform::makeSymlink(t.at("outside"), t.at("root/ev"));
         return execArgs(root, manifestFile(t), {"--output", "ev"});
       },
       kUnsafe, "output_dir_outside_approved_non_frozen_root"},
      {"a link at the state path", true,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("outside/victim.json", "victim\n");
         t.mkdir("root/sandbox");
         (void)platform::makeSymlink(kept, t.at("root/sandbox/epf-policy-state.json"));
         return execArgs(root, manifestFile(t));
       },
       kUnsafe, "state_path_not_regular_file"},
      {"a directory at the state path", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("root/sandbox/epf-policy-state.json/inside", "victim\n");
         return execArgs(root, manifestFile(t));
       },
       kUnsafe, "state_path_not_regular_file"},
      {"the same evidence directory twice", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         const Answer first = kez(execArgs(root, manifestFile(t), {"--output", "ev"}));
         EXPECT_EQ(first.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED");
         kept = t.at("root/sandbox/epf-policy-state.json");
         return execArgs(root, manifestFile(t, {{"execution_id", R"("exec-2")"}}), {"--output", "ev"});
       },
       kUnsafe, "output_dir_holds_rollback_pack"},
      {"an evidence write that fails before the state write", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
         t.mkdir("root/ev/PRE_STATE_SNAPSHOT.json");
         return execArgs(root, manifestFile(t), {"--output", "ev"});
       },
       "BLOCKED_CONTROLLED_EXECUTION_ERROR", "evidence_write_failed:PRE_STATE_SNAPSHOT.json:"},
      {"an execution into a directory with a foreign SHA256SUMS.txt", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
         kept = t.write("root/ev/SHA256SUMS.txt", platform::sha256Hex("x") + "  notes.txt\n");
         return execArgs(root, manifestFile(t), {"--output", "ev"});
       },
       kUnsafe, "output_dir_holds_foreign_sha256sums"},
      {"a rollback into a directory with a foreign SHA256SUMS.txt", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         const Answer first = kez(execArgs(root, manifestFile(t), {"--output", "ev"}));
         EXPECT_EQ(first.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED");
         kept = t.at("root/sandbox/epf-policy-state.json");
         t.write("out/SHA256SUMS.txt", "not a manifest of ours\n");
         return backArgs(root, t.at("root/ev/ROLLBACK_PACK.json"), {"--output", t.at("out")});
       },
       kUnsafe, "output_dir_holds_foreign_sha256sums"},
      {"a hand-made pack naming another file under the root", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("root/notes.txt", "victim\n");
         t.write("pack.json", packText(root, kept, false));
         return backArgs(root, t.at("pack.json"));
       },
       kUnsafe, "rollback_state_path_not_policy_state_file"},
      {"a hand-made pack with a wrong previous_sha256", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("root/sandbox/epf-policy-state.json", "current\n");
         t.write("pack.json", packText(t.at("root/sandbox"), kept, true, textutil::base64Encode("evil\n"),
                                       platform::sha256Hex("something else\n")));
         return backArgs(root, t.at("pack.json"));
       },
       "BLOCKED_ROLLBACK_PACK_INVALID", "rollback_previous_content_invalid:"},
      {"a hand-made pack with previous content and no previous_sha256", false,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("root/sandbox/epf-policy-state.json", "current\n");
         t.write("pack.json", packText(t.at("root/sandbox"), kept, true, textutil::base64Encode("evil\n")));
         return backArgs(root, t.at("pack.json"));
       },
       "BLOCKED_ROLLBACK_PACK_INVALID", "rollback_previous_content_invalid:"},
      {"a rollback through a link inside the root", true,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         kept = t.write("outside/epf-policy-state.json", "victim\n");
         (void)platform::makeSymlink(t.at("outside"), t.at("root/lnk"));
         t.write("pack.json", packText(t.at("root/lnk"), t.at("root/lnk/epf-policy-state.json"), false));
         return backArgs(root, t.at("pack.json"));
       },
       kUnsafe, "rollback_state_path_outside_approved_root"},
      {"a rollback onto a link at the state path", true,
       [&](const testsupport::TempDir& t, const std::string& root, std::string& kept) {
         // The link leads to another file inside the root: only the file-type test stops it.
         kept = t.write("root/notes.txt", "victim\n");
         t.mkdir("root/sandbox");
         (void)platform::makeSymlink(kept, t.at("root/sandbox/epf-policy-state.json"));
         t.write("pack.json", packText(t.at("root/sandbox"), t.at("root/sandbox/epf-policy-state.json"), true,
                                       textutil::base64Encode("evil\n"), platform::sha256Hex("evil\n")));
         return backArgs(root, t.at("pack.json"));
       },
       kUnsafe, "state_path_not_regular_file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsLinks && !links) continue;  // no symbolic links on this system
    testsupport::TempDir t;
    const std::string root = t.mkdir("root");
    std::string kept;
    const Args args = c.setup(t, root, kept);
    ASSERT_FALSE(kept.empty());
    const std::string keptBefore = readAll(kept);
    const auto before = listing(t.path());
    const Answer r = kez(args);
    EXPECT_EQ(r.status(), c.status) << compact(r.doc);
    const auto findings = r.findings();
    ASSERT_EQ(findings.size(), 1u) << compact(r.doc);
    if (c.finding.back() == ':')
      EXPECT_TRUE(textutil::hasPrefix(findings[0], c.finding)) << findings[0];
    else
      EXPECT_EQ(findings[0], c.finding);
    EXPECT_EQ(readAll(kept), keptBefore);
    EXPECT_EQ(listing(t.path()), before);  // nothing written anywhere, the kept file included
  }
}

// Two executions on two targets into one evidence directory at once. Each holds its own
// target; the one that gets to the pause first holds what it read and the evidence directory,
// and has passed every test, just before it puts its rollback pack down, and the other runs
// whole in that window. Exactly one of them may pass: the one that holds the directory, whose
// pack holds its target's state from before the run, so the rollback brings that state back;
// the other is refused as the directory is in use, and changes nothing.
TEST(KezEpfControlled, TwoRunsIntoOneDirectory) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const auto stateOf = [&](const std::string& target) { return platform::join({root, target, kStateName}); };
  // The original state of each target, from an earlier execution into another directory.
  const std::vector<std::string> targets = {"sandbox", "sandbox2"};
  std::map<std::string, std::string> original;
  for (const std::string& target : targets) {
    const std::string m0 = t.write("m0-" + target + ".json", manifestText({{"execution_id", R"("exec-0")"},
                                                                           {"target_root", jsonString(target)}}));
    const Answer setup = kez(execArgs(root, m0, {"--output", "ev0-" + target}));
    ASSERT_EQ(setup.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(setup.doc);
    original[target] = readAll(stateOf(target));
  }

  const auto [a, b] = kezTogether(
      t, execArgs(root, t.write("ma.json", manifestText({{"execution_id", R"("exec-a")"}})), {"--output", "ev"}),
      execArgs(root,
               t.write("mb.json", manifestText({{"execution_id", R"("exec-b")"}, {"target_root", R"("sandbox2")"}})),
               {"--output", "ev"}));
  const bool aPassed = a.status() == "PASS_CONTROLLED_EXECUTION_PERFORMED";
  const Answer& passed = aPassed ? a : b;
  const Answer& refused = aPassed ? b : a;
  const std::string passedTarget = targets[aPassed ? 0 : 1];
  const std::string refusedTarget = targets[aPassed ? 1 : 0];
  EXPECT_EQ(passed.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(passed.doc);
  const std::string ev = platform::join(root, "ev");
  EXPECT_EQ(refused.status(), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << compact(refused.doc);
  EXPECT_EQ(refused.findings(),
            std::vector<std::string>{"output_dir_create_failed:output directory is in use by another execution: " + ev});
  EXPECT_FALSE(refused.flag("execution_performed"));
  EXPECT_EQ(readAll(stateOf(refusedTarget)), original[refusedTarget]);
  EXPECT_EQ(passed.str("state_sha256"), platform::sha256Hex(readAll(stateOf(passedTarget))));
  EXPECT_NE(readAll(stateOf(passedTarget)), original[passedTarget]);

  // The evidence is the passed run's alone, and whole.
  expectSumsVerify(ev);
  EXPECT_EQ(sumsNames(ev), kSixNames);
  const jsonx::Value pack = testsupport::readJSON(platform::join(ev, "ROLLBACK_PACK.json"));
  EXPECT_EQ(pack.getString("execution_id"), passed.str("execution_id"));
  std::string previous;
  ASSERT_TRUE(textutil::base64Decode(pack.getString("previous_content_base64"), previous));
  EXPECT_EQ(previous, original[passedTarget]);
  EXPECT_EQ(testsupport::readJSON(platform::join(ev, "CONTROLLED_EXECUTION_JOURNAL.json")).getString("execution_id"),
            passed.str("execution_id"));

  // Its pack brings the original state back (its evidence in t: a relative --output is taken
  // from the folder the rollback runs in).
  const Answer back = kez(backArgs(root, platform::join(ev, "ROLLBACK_PACK.json"), {"--output", "rb"}), t.path());
  ASSERT_EQ(back.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.doc);
  EXPECT_EQ(readAll(stateOf(passedTarget)), original[passedTarget]);
}

// Two runs that change one target, started at once: the first to get to the pause has read
// the state in force and holds the target; the other, an execution or a rollback, is refused
// with "target_root_in_use" and writes nothing. The run that passed changed the state from
// the one in force before both, and an execution's pack records exactly that state.
TEST(KezEpfControlled, OneRunAtATimeOnATarget) {
  struct Case {
    const char* name;
    // The two runs, given the root and the earlier execution's pack (whose previous state is
    // the first execution's).
    std::function<std::pair<Args, Args>(const testsupport::TempDir& t, const std::string& root,
                                        const std::string& pack)>
        runs;
  };
  const auto exec = [](const testsupport::TempDir& t, const std::string& root, const char* id) {
    return execArgs(root, t.write(std::string(id) + ".json", manifestText({{"execution_id", jsonString(id)}})),
                    {"--output", std::string("ev-") + id});
  };
  const std::vector<Case> cases = {
      {"two executions",
       [&](const testsupport::TempDir& t, const std::string& root, const std::string&) {
         return std::pair{exec(t, root, "exec-a"), exec(t, root, "exec-b")};
       }},
      {"an execution and a rollback",
       [&](const testsupport::TempDir& t, const std::string& root, const std::string& pack) {
         return std::pair{exec(t, root, "exec-a"), backArgs(root, pack, {"--output", t.at("rb-a")})};
       }},
      {"two rollbacks",
       [&](const testsupport::TempDir& t, const std::string& root, const std::string& pack) {
         return std::pair{backArgs(root, pack, {"--output", t.at("rb-a")}),
                          backArgs(root, pack, {"--output", t.at("rb-b")})};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir t;
    const std::string root = t.mkdir("root");
    const std::string state = platform::join({root, "sandbox", kStateName});
    // Two earlier executions: the state in force is the second's, and the second's pack holds
    // the first's.
    ASSERT_EQ(kez(exec(t, root, "exec-0")).status(), "PASS_CONTROLLED_EXECUTION_PERFORMED");
    const std::string first = readAll(state);
    ASSERT_EQ(kez(exec(t, root, "exec-1")).status(), "PASS_CONTROLLED_EXECUTION_PERFORMED");
    const std::string inForce = readAll(state);
    const std::string pack = platform::join({root, "ev-exec-1", "ROLLBACK_PACK.json"});

    const auto [argsA, argsB] = c.runs(t, root, pack);
    const auto [a, b] = kezTogether(t, argsA, argsB);
    const auto performed = [](const Answer& r) { return r.flag("execution_performed") || r.flag("rollback_performed"); };
    ASSERT_NE(performed(a), performed(b)) << compact(a.doc) << "\n" << compact(b.doc);
    const Answer& passed = performed(a) ? a : b;
    const Answer& refused = performed(a) ? b : a;
    const Args& refusedArgs = performed(a) ? argsB : argsA;
    EXPECT_EQ(refused.status(), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << compact(refused.doc);
    EXPECT_EQ(refused.findings(), std::vector<std::string>{"target_root_in_use"});
    EXPECT_EQ(refused.blockers(), std::vector<std::string>{"target_root_in_use"});
    EXPECT_FALSE(refused.flag("controlled_mutation"));
    // The refused run wrote no evidence.
    const std::string refusedOutput = *(std::find(refusedArgs.begin(), refusedArgs.end(), "--output") + 1);
    EXPECT_FALSE(platform::exists(platform::isAbs(refusedOutput) ? refusedOutput : platform::join(root, refusedOutput)));

    if (passed.flag("execution_performed")) {
      // Its pack holds the state in force before both runs, and the state is its own.
      const jsonx::Value written = testsupport::readJSON(platform::join(passed.str("output_dir"), "ROLLBACK_PACK.json"));
      std::string previous;
      ASSERT_TRUE(textutil::base64Decode(written.getString("previous_content_base64"), previous));
      EXPECT_EQ(previous, inForce);
      EXPECT_EQ(platform::sha256Hex(readAll(state)), passed.str("state_sha256"));
    } else {
      EXPECT_EQ(readAll(state), first);
    }
  }
}

// A dry run never acts: the execution and the rollback, given --dry-run (in any spelling that
// is not false) with the exact phrase, refuse with a word of their own and change nothing; the
// answer says how to act. --dry-run=false is no dry run.
TEST(KezEpfControlled, ADryRunNeverActs) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const std::string manifest = t.write("m.json", manifestText());
  const std::string state = platform::join({root, "sandbox", kStateName});
  const std::string pack = t.write("pack.json", packText(platform::join(root, "sandbox"), state, true,
                                                         textutil::base64Encode("before\n")));
  struct Case {
    Args args;
    std::string status;
    std::string message;
  };
  const std::string execution = "EPF private controlled execution refused --dry-run: it acts whenever it runs, so "
                                 "nothing was read or written. Run again without --dry-run to act.";
  const std::string rollback = "EPF private controlled rollback refused --dry-run: it acts whenever it runs, so "
                               "nothing was read or written. Run again without --dry-run to act.";
  const std::vector<Case> cases = {
      {execArgs(root, manifest, {"--dry-run"}), "BLOCKED_CONTROLLED_EXECUTION_DRY_RUN", execution},
      {execArgs(root, manifest, {"--dry-run=yes"}), "BLOCKED_CONTROLLED_EXECUTION_DRY_RUN", execution},
      {execArgs(root, manifest, {"--output", "ev", "--dry-run"}), "BLOCKED_CONTROLLED_EXECUTION_DRY_RUN", execution},
      {execArgs(root, t.at("absent.json"), {"--dry-run"}), "BLOCKED_CONTROLLED_EXECUTION_DRY_RUN", execution},
      {backArgs(root, pack, {"--dry-run"}), "BLOCKED_CONTROLLED_ROLLBACK_DRY_RUN", rollback},
      {backArgs(root, pack, {"--dry-run=TRUE"}), "BLOCKED_CONTROLLED_ROLLBACK_DRY_RUN", rollback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Answer a = kez(c.args);  // exit 0, as every answer of these fronts
    EXPECT_EQ(a.status(), c.status) << compact(a.doc);
    EXPECT_EQ(a.blockers(), std::vector<std::string>{"dry_run_not_supported_for_acting_flow"});
    EXPECT_EQ(a.doc.getString("message"), c.message);
    EXPECT_EQ(testsupport::stringsOf(a.doc.find("next")),
              std::vector<std::string>{"run again without --dry-run to act"});
    EXPECT_EQ(compact(a.data()),
              R"({"schema":"kez.epf.controlled_execution.result.v1","status":")" + c.status + R"("})");
    EXPECT_FALSE(a.flag("execution_performed"));
    EXPECT_EQ(listing(root), std::vector<std::string>{});  // no state file, no evidence
  }
  // Without the switch, or with it set to false, the same execution acts.
  const Answer acted = kez(execArgs(root, manifest, {"--dry-run=false"}));
  EXPECT_EQ(acted.status(), "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(acted.doc);
  EXPECT_TRUE(platform::exists(state));
}

TEST(KezEpfControlled, FrontOptions) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");

  // No manifest, and one that cannot be loaded.
  const Answer missing = kez({"epf", "controlled-execution", "--root", root});
  EXPECT_EQ(missing.status(), "BLOCKED_CONTROLLED_MANIFEST_INVALID");
  EXPECT_EQ(missing.blockers(),
            (std::vector<std::string>{"controlled_execution_manifest_missing",
                                      "controlled_execution_manifest_missing: no manifest was given; give the "
                                      "controlled execution manifest's path with --manifest"}));
  EXPECT_EQ(compact(missing.data()),
            R"({"required_approval_phrase":"FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV",)"
            R"("schema":"kez.epf.controlled_execution.result.v1","status":"BLOCKED_CONTROLLED_MANIFEST_INVALID"})");
  EXPECT_EQ(testsupport::stringsOf(missing.doc.find("next")),
            (std::vector<std::string>{"inspect evidence", "verify policy", "keep command read-only"}));
  const std::string bad = t.write("bad.json", "{\"policy_object\": [1]}");
  const Answer unloadable = kez({"epf", "controlled-execution", "--root", root, "--target-manifest", bad});
  EXPECT_EQ(unloadable.status(), "BLOCKED_CONTROLLED_MANIFEST_INVALID");
  ASSERT_EQ(unloadable.blockers().size(), 1u);
  EXPECT_TRUE(textutil::hasPrefix(unloadable.blockers()[0], "controlled_execution_manifest_load_failed:"));
  EXPECT_EQ(unloadable.str("manifest_path"), bad);
  EXPECT_NE(unloadable.str("load_error"), "<none>");
  EXPECT_EQ(listing(root), std::vector<std::string>{});

  // A manifest with a byte-order mark, the synonyms, and --output=json: the evidence goes to
  // the directory json under the root and the answer is JSON.
  const std::string manifest = t.write("m.json", "\xEF\xBB\xBF" + manifestText());
  const auto r = testsupport::runProgram(testsupport::kezBin(),
                                         {"epf", "controlled-execution", "--root", root, "--target-manifest", manifest,
                                          "--operator-phrase", kExec, "--output=json"});
  EXPECT_EQ(r.code, 0);
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  EXPECT_EQ(doc.getString("status"), "PASS_CONTROLLED_EXECUTION_PERFORMED");
  EXPECT_EQ(at(doc, "data.output_dir")->asString(), platform::join(root, "json"));
  expectSumsVerify(platform::join(root, "json"));
  EXPECT_EQ(testsupport::stringsOf(doc.find("evidence_refs")).back(),
            "schemas/kez/epf/controlled_execution_manifest.schema.json");

  // --evidence-output stands in for --output; --rollback and --pack are one option, the same
  // pack under both one value.
  const Answer second = kez({"epf", "controlled-execution", "--root", root, "--manifest", manifest, "--approval", kExec,
                          "--evidence-output", "ev2"});
  EXPECT_EQ(second.str("output_dir"), platform::join(root, "ev2"));
  const Answer back = kez({"epf", "controlled-rollback", "--root", root, "--rollback",
                        platform::join({root, "json", "ROLLBACK_PACK.json"}), "--pack",
                        platform::join({root, "json", "ROLLBACK_PACK.json"}),
                        "--approval", kBack, "--evidence-output", t.at("rb")});
  EXPECT_EQ(back.status(), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.doc);
  EXPECT_EQ(back.str("rollback_path"), platform::join({root, "json", "ROLLBACK_PACK.json"}));
  EXPECT_EQ(back.str("output_dir"), t.at("rb"));
  EXPECT_FALSE(platform::exists(platform::join({root, "sandbox", kStateName})));

  // A rollback whose evidence folder cannot be made says so before it restores anything, and
  // does not read as passed.
  const Answer blocked = kez(backArgs(root, platform::join({root, "ev2", "ROLLBACK_PACK.json"}),
                                   {"--output", platform::join({root, "json", "SHA256SUMS.txt", "x"})}));
  EXPECT_EQ(blocked.status(), "BLOCKED_CONTROLLED_EXECUTION_ERROR");
  EXPECT_FALSE(blocked.flag("rollback_performed"));
  EXPECT_FALSE(platform::exists(platform::join({root, "sandbox", kStateName})));
  ASSERT_EQ(blocked.findings().size(), 1u);
  EXPECT_TRUE(textutil::hasPrefix(blocked.findings()[0], "rollback_evidence_write_failed:"));
  EXPECT_EQ(blocked.doc.getString("message"),
            "EPF private controlled rollback evaluated and, when valid, restores only the approved sandbox target from "
            "a rollback pack.");
  EXPECT_EQ(testsupport::stringsOf(blocked.doc.find("next")).front(), "provide valid rollback pack");
}

}  // namespace

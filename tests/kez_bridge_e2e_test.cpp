// kez bridge as a black box: the readiness contract under a small evidence root, the views of
// list, status, inspect and verify, and the refusals. The rows run through kez's entry in this
// process (tests/entry_runs.h), the first of each table as the built program; a race held at a
// pause point is always the program.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/http_server.h"
#include "internal/testsupport/testsupport.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/textutil/textutil.h"
#include "tests/bridge_install_tree.h"
#include "tests/entry_runs.h"

namespace {

const std::string kLinkRefused = " is a link; links are not followed (make it a folder, or mount the other disk there)";

using Args = std::vector<std::string>;
using testsupport::RunAs;
using testsupport::rowRun;
using testsupport::TempDir;

const char* const kContract = "workshop/beta-expansion/bridges/bridge-readiness.json";
const char* const kBacklogRef = "workshop/beta-expansion/bridges/BRIDGE_WIRING_BACKLOG.md";
const char* const kContractRef = "workshop/beta-expansion/bridges/bridge-readiness.json";
const std::string kAbsent = "<absent>";
const std::string kDefaultRefs =
    R"("TAVRIN_ERA621_ERA640_KEZ_SOLVANE_CLI_AUTHORITY_CONTRACT.md","TAVRIN_ERA641_ERA680_KEZ_PLATFORM_COMMAND_PLANE_EXPANSION_CONTRACT.md")";
const std::string kBuiltInIDs =
    R"(["cisco-bridge","kez-tesk-api-bridge","microsoft-bridge","quantum-evolution-bridge","vantel-bridge"])";

std::string compact(const jsonx::Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

using testsupport::at;

// Whether every object at or below v prints its keys in byte order.
bool keysSortedEverywhere(const jsonx::Value& v) {
  if (v.isArray()) {
    for (const auto& item : v.items())
      if (!keysSortedEverywhere(item)) return false;
  }
  if (v.isObject()) {
    for (std::size_t i = 0; i < v.members().size(); i++) {
      if (i > 0 && !(v.members()[i - 1].key < v.members()[i].key)) return false;
      if (!keysSortedEverywhere(v.members()[i].value)) return false;
    }
  }
  return true;
}

// A small evidence root: the contract file (or whatever setup leaves there).
struct Root {
  const char* name;
  std::function<void(const TempDir&)> setup;
};

struct Case {
  Args args;  // after "bridge"; --root and --json are added
  int code;
  std::vector<std::pair<std::string, std::string>> want;  // path, compact JSON or <absent>
};

void checkAnswers(const Root& root, const std::vector<Case>& cases) {
  SCOPED_TRACE(root.name);
  TempDir dir;
  root.setup(dir);
  for (const auto& c : cases) {
    Args args = {"bridge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--root", dir.path(), "--json"});
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = testsupport::runKez(rowRun(static_cast<std::size_t>(&c - cases.data())), args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "");
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;  // members in printed order
    const jsonx::Value* data = doc.find("data");
    if (data != nullptr) {
      EXPECT_TRUE(keysSortedEverywhere(*data)) << r.out;
    }
    for (const auto& [path, want] : c.want) {
      SCOPED_TRACE(path);
      const jsonx::Value* v = at(doc, path);
      if (want == kAbsent) {
        EXPECT_EQ(v, nullptr);
      } else {
        ASSERT_NE(v, nullptr) << r.out;
        EXPECT_EQ(compact(*v), want);
      }
    }
  }
}

void contract(const TempDir& d, const std::string& text) { d.write(kContract, text); }

TEST(KezBridge, NoContractUsesTheBuiltInTable) {
  checkAnswers({"no contract", [](const TempDir&) {}},
               {
                   {{"list", "--dry-run"}, 0,
                    {{"status", R"("PASS")"},
                     {"domain", R"("bridge")"},
                     {"verb", R"("list")"},
                     {"safety_mode", R"("read-only")"},
                     {"read_only", "true"},
                     {"dry_run", "false"},
                     {"requires_approval", "false"},
                     {"can_execute", "false"},
                     {"next", R"(["produce signed plan","collect approval","run preflight","freeze evidence"])"},
                     {"message",
                      R"("Bridge readiness inspected from private read-only backlog; no target system, network bridge, or runtime node was contacted.")"},
                     {"blockers", "[]"},
                     {"warnings", "[]"},
                     {"evidence_refs.2", quoted(kBacklogRef)},
                     {"evidence_refs.3", kAbsent},
                     {"data.bridge_count", "5"},
                     {"data.source_path", quoted(kBacklogRef)},
                     {"data.bridges.0.bridge_id", R"("microsoft-bridge")"},
                     {"data.bridges.1.bridge_id", R"("vantel-bridge")"},
                     {"data.bridges.2.bridge_id", R"("kez-tesk-api-bridge")"},
                     {"data.bridges.3.bridge_id", R"("cisco-bridge")"},
                     {"data.bridges.4.bridge_id", R"("quantum-evolution-bridge")"},
                     {"data.bridges.4.passed_gate_count", "6"},
                     {"data.status_view", kAbsent},
                     {"data.control_mode_enabled", "false"},
                     {"data.ready_for_real_execution", "false"}}},
                   {{"status"}, 0,
                    {{"status", R"("PASS")"},
                     {"data.status_view", R"("bridge_readiness_boundary")"},
                     {"data.bridge_count", "5"},
                     {"message",
                      R"("Bridge readiness status verified as private, read-only, and blocked before real execution.")"}}},
                   {{}, 0, {{"verb", R"("status")"}, {"resource", kAbsent}, {"data.status_view", R"("bridge_readiness_boundary")"}}},
                   {{"verify", "microsoft-bridge"}, 0,
                    {{"status", R"("PASS")"},
                     {"resource", R"("microsoft-bridge")"},
                     {"message",
                      R"("Bridge readiness boundary verified with 6/10 gates passing; real execution remains blocked.")"},
                     {"data.verification_blockers", "[]"},
                     {"data.passed_gate_count", "6"},
                     {"data.source_path", quoted(kBacklogRef)},
                     {"data.bridge_count", "5"},
                     {"data.required_gates.9.gate", R"("control_mode_denied")"}}},
                   {{"inspect", " vantel-bridge "}, 0,
                    {{"status", R"("PASS")"},
                     {"resource", R"(" vantel-bridge ")"},
                     {"data.bridge_id", R"("vantel-bridge")"},
                     {"message",
                      R"("Bridge readiness inspected locally; bridge remains read-only and blocked before runtime admission.")"}}},
                   {{"inspect", "Vantel-Bridge"}, 2,
                    {{"status", R"("BLOCKED")"},
                     {"blockers", R"(["bridge_not_found:Vantel-Bridge"])"},
                     {"message",
                      R"("Bridge command failed closed because the requested bridge is not in the private readiness contract.")"},
                     {"data",
                      R"({"available":)" + kBuiltInIDs + R"(,"can_execute":false,"requested":"Vantel-Bridge","runtime_touch":false,"source_path":")" +
                          kBacklogRef + R"("})"},
                     {"evidence_refs.2", quoted(kBacklogRef)}}},
                   {{"verify"}, 2,
                    {{"status", R"("BLOCKED")"},
                     {"blockers", R"(["bridge_id_required"])"},
                     {"message", R"("Bridge inspect/verify requires a bridge id and fails closed without it.")"},
                     {"data.schema", R"("kez.beta.bridge_readiness.aggregate.v1")"},
                     {"data.bridge_count", "5"}}},
                   {{"evidence-freeze", " "}, 2,
                    {{"blockers", R"(["bridge_id_required"])"},
                     {"message", R"("Bridge inspect/verify requires a bridge id and fails closed without it.")"}}},
                   {{"admission-install", "microsoft-bridge"}, 2,
                    {{"status", R"("BLOCKED")"},
                     {"blockers", R"(["bridge_admission_install_approval_required","bridge_admission_install_approval_required: no phrase was given; give it with --approval exactly as the approval_required: line, or the README's table of approval phrases (The acting flows of kez), writes it"])"},
                     {"boundary_flags.live_service_mutation", "false"},
                     {"data.install_state", R"("BLOCKED")"}}},
                   {{"admission-candidate", "microsoft-bridge"}, 2,
                    {{"status", R"("BLOCKED")"},
                     {"blockers", R"(["bridge_admission_candidate_approval_required","bridge_admission_candidate_approval_required: no phrase was given; give it with --approval exactly as the approval_required: line, or the README's table of approval phrases (The acting flows of kez), writes it"])"},
                     {"data.admission_state", R"("BLOCKED")"}}},
                   {{"private-lab-pilot", "microsoft-bridge", "--target-url", "http://0.0.0.0:9096"}, 2,
                    {{"status", R"("BLOCKED")"},
                     {"blockers", R"(["bridge_private_lab_pilot_approval_required","bridge_private_lab_pilot_approval_required: no phrase was given; give it with --approval exactly as the approval_required: line, or the README's table of approval phrases (The acting flows of kez), writes it"])"},
                     {"data.approval_verified", "false"},
                     {"data.bridge_id", R"("microsoft-bridge")"}}},
                   {{"simulate", "nope"}, 2, {{"blockers", R"(["bridge_not_found:nope"])"}}},
                   // The planning views: the verification map with the view's keys over it.
                   {{"simulate", "microsoft-bridge"}, 0,
                    {{"status", R"("PASS")"},
                     {"requires_approval", "false"},
                     {"data.schema", R"("kez.beta.bridge_simulation.plan.v1")"},
                     {"data.simulated_bridge_id", R"("microsoft-bridge")"},
                     {"data.source_path", quoted(kBacklogRef)},
                     {"message",
                      R"("Bridge read-only simulator plan evaluated offline; no target system or bridge runtime was contacted.")"}}},
                   {{"conformance", "vantel-bridge"}, 0,
                    {{"status", R"("PASS")"},
                     {"data.passed_gate_count", "7"},
                     {"data.pending_gate_count", "3"},
                     {"data.simulator_passed", "true"},
                     {"data.bridge_count", "5"}}},
                   {{"evidence", "cisco-bridge"}, 0,
                    {{"status", R"("PASS")"}, {"data.evidence_freeze_performed", "false"},
                     {"data.source_bridge_id", R"("cisco-bridge")"}}},
                   {{"approval-request", "cisco-bridge"}, 0,
                    {{"status", R"("DRAFT_NOT_EXECUTABLE")"},
                     {"requires_approval", "true"},
                     {"can_execute", "false"},
                     {"data.approval_packet.requested_action", R"("read_only_private_lab_pilot")"},
                     {"message",
                      R"("Bridge approval request drafted for future operator review only; it is not executable and does not authorize target contact.")"}}},
                   {{"pilot-packet", "vantel-bridge"}, 0,
                    {{"status", R"("DRAFT_NOT_EXECUTABLE")"},
                     {"requires_approval", "true"},
                     {"data.selected_for_first_pilot", "true"},
                     {"data.allowed_read_only_calls.4", R"("GET /vantl/metrics")"},
                     {"data.blocked_calls.9", kAbsent}}},
                   {{"validate"}, 0, {{"status", R"("PLAN_ONLY")"}, {"data.coverage_expansion_set", R"("kez-post-refactor-command-coverage-v1")"}}},
               });
}

TEST(KezBridge, ContractBridges) {
  const std::string controlMode = R"({"bridges":[{"bridge_id":"lab","control_mode_enabled":true}]})";
  const std::string fiveSwitches =
      R"({"bridges":[{"bridge_id":"open","source_tree_required":true,"credential_logging":true,)"
      R"("runtime_mutation":true,"customer_system_access":true,"public_exposure":true}]})";
  checkAnswers({"a bridge with control mode on", [&](const TempDir& d) { contract(d, controlMode); }},
               {
                   {{"verify", "lab"}, 2,
                    {{"status", R"("BLOCKED")"},
                     {"blockers", R"(["control_mode_enabled"])"},
                     {"message",
                      R"("Bridge verification failed closed because safety declarations or boundary controls are not clean.")"},
                     {"data.passed_gate_count", "6"},
                     {"data.pending_gate_count", "4"},
                     {"data.control_mode_denied", "false"},
                     {"data.verified", "false"},
                     {"data.required_gates.9.state", R"("FAIL")"},
                     {"evidence_refs.2", quoted(kContractRef)}}},
                   {{"inspect", "lab"}, 0, {{"status", R"("PASS")"}, {"blockers", "[]"}, {"data.source_path", quoted(kContractRef)}}},
                   {{"list"}, 0,
                    {{"data.control_mode_enabled", "false"},
                     {"data.bridge_count", "1"},
                     {"data.bridges.0.control_mode_enabled", "true"},
                     {"data.bridges.0.verification_blocker_count", "1"}}},
               });
  checkAnswers({"a bridge with the five other blocker switches on", [&](const TempDir& d) { contract(d, fiveSwitches); }},
               {{{"verify", "open"}, 2,
                 {{"blockers",
                   R"(["public_exposure_enabled","customer_system_access_enabled","runtime_mutation_enabled","credential_logging_enabled","source_tree_required"])"},
                  {"data.passed_gate_count", "7"}}}});
  checkAnswers({"a byte-order mark, a blank display name, contract_check off",
                [](const TempDir& d) {
                  contract(d, "\xEF\xBB\xBF" R"({"bridges":[{"bridge_id":"b1","display_name":" ","contract_check":false}]})");
                }},
               {{{"inspect", "b1"}, 0,
                 {{"data.display_name", R"(" ")"},
                  {"data.contract_check", "true"},
                  {"data.required_gates.0.state", R"("PASS")"},
                  {"data.capabilities", R"(["observe.read"])"},
                  {"data.safety_class", R"("BRIDGE_READONLY_PRIVATE")"}}}});
  checkAnswers({"keys in other letter cases",
                [](const TempDir& d) {
                  contract(d, R"({"Bridges":[{"BRIDGE_ID":"upper","Display_Name":"Upper Bridge","Evidence_Ready":true}]})");
                }},
               {{{"verify", "upper"}, 0,
                 {{"data.display_name", R"("Upper Bridge")"},
                  {"data.evidence_ready", "true"},
                  {"message",
                   R"("Bridge readiness boundary verified with 8/10 gates passing; real execution remains blocked.")"}}}});
  checkAnswers({"two records with one id",
                [](const TempDir& d) {
                  contract(d, R"({"bridges":[{"bridge_id":"dup","display_name":"one"},{"bridge_id":"dup","display_name":"two"}]})");
                }},
               {{{"inspect", "dup"}, 0, {{"data.display_name", R"("one")"}, {"data.bridge_count", "2"}}},
                {{"inspect", "nope"}, 2, {{"data.available", R"(["dup","dup"])"}}}});
}

TEST(KezBridge, UnreadableContractsBlockEveryVerb) {
  const std::vector<std::pair<Root, std::string>> roots = {
      {{"an empty list", [](const TempDir& d) { contract(d, R"({"bridges":[]})"); }}, "bridge_readiness_empty"},
      {{"no bridges key", [](const TempDir& d) { contract(d, R"({"schema":"x","status":"y"})"); }}, "bridge_readiness_empty"},
      {{"a quoted switch",
        [](const TempDir& d) { contract(d, R"({"bridges":[{"bridge_id":"a","simulator_required":"yes"}]})"); }},
       "json: cannot unmarshal string into field contract.bridges[0].simulator_required of type bool"},
      {{"trailing text", [](const TempDir& d) { contract(d, R"({"bridges":[{"bridge_id":"a"}]}x)"); }}, ""},
      {{"a directory at the contract path", [](const TempDir& d) { d.mkdir(kContract); }}, ""},
  };
  for (const auto& [root, reason] : roots) {
    std::vector<Case> cases;
    for (const Args& args : std::vector<Args>{{"list"}, {"status"}, {}, {"inspect", "a"}, {"verify", "a"}, {"verify"},
                                              {"simulate", "a"}, {"admission-install", "a"}}) {
      std::vector<std::pair<std::string, std::string>> want = {
          {"status", R"("BLOCKED")"},
          {"message", R"("Bridge command failed closed because the bridge readiness contract could not be read.")"},
          {"data", R"({"source_path":")" + std::string(kContractRef) + R"("})"},
          {"evidence_refs", "[" + kDefaultRefs + "]"},
          {"blockers.1", kAbsent}};
      if (!reason.empty()) want.push_back({"blockers.0", quoted("bridge_readiness_unreadable:" + reason)});
      cases.push_back({args, 2, want});
    }
    checkAnswers(root, cases);
  }
}

// Runs kez bridge evidence-freeze with --root and --json and reads the answer.
jsonx::Value freezeAnswer(const TempDir& root, Args more, int wantCode, RunAs how = RunAs::Entry) {
  Args args = {"bridge", "evidence-freeze"};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"--root", root.path(), "--json"});
  const auto r = testsupport::runKez(how, args);
  EXPECT_EQ(r.code, wantCode) << r.out;
  EXPECT_EQ(r.err, "");
  jsonx::Value doc;
  EXPECT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  return doc;
}

TEST(KezBridge, EvidenceFreezeThroughTheFront) {
  const std::string freezes = "workshop/beta-expansion/bridges/evidence-freeze";
  {
    SCOPED_TRACE("the default stamped directory, also for a bare --output");
    for (const Args& more : std::vector<Args>{{"cisco-bridge"}, {"cisco-bridge", "--output"}}) {
      TempDir root;
      const jsonx::Value doc = freezeAnswer(root, more, 0, more.size() == 1 ? RunAs::Program : RunAs::Entry);
      EXPECT_EQ(doc.getString("status"), "PASS");
      EXPECT_EQ(doc.getString("message"),
                "Bridge evidence frozen locally with command outputs, report, connection log, and SHA256 manifest; no "
                "target system or runtime was contacted.");
      const jsonx::Value* data = doc.find("data");
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->size(), 25u);
      EXPECT_EQ(data->find("file_count")->asInt(), 12);
      const std::string outputDir = data->getString("output_dir");
      ASSERT_EQ(outputDir.rfind(freezes + "/cisco-bridge-", 0), 0u) << outputDir;
      const std::string stamp = outputDir.substr(freezes.size() + std::string("/cisco-bridge-").size());
      EXPECT_EQ(stamp.size(), 16u) << stamp;  // YYYYMMDDThhmmssZ
      EXPECT_EQ(stamp[8], 'T');
      EXPECT_EQ(stamp.back(), 'Z');
      EXPECT_EQ(testsupport::names(root.at(freezes)).size(), 1u);
      EXPECT_EQ(testsupport::names(root.at(outputDir)).size(), 13u);
    }
  }
  {
    SCOPED_TRACE("--output=json prints JSON and names the directory json under the root");
    TempDir root;
    const jsonx::Value doc = freezeAnswer(root, {"vantel-bridge", "--output=json"}, 0);
    EXPECT_EQ(doc.find("data")->getString("output_dir"), "json");
    EXPECT_EQ(testsupport::names(root.at("json")).size(), 13u);
  }
  {
    SCOPED_TRACE("a bridge id that cannot name files: nothing is created");
    TempDir root;
    contract(root, R"({"bridges":[{"bridge_id":"../up"},{"bridge_id":"a b"}]})");
    for (const char* id : {"../up", "a b"}) {
      const jsonx::Value doc = freezeAnswer(root, {id}, 2);
      EXPECT_EQ(doc.getString("status"), "BLOCKED");
      ASSERT_EQ(doc.find("blockers")->size(), 1u);
      // A word that is no label is refused before the route runs, naming its place.
      EXPECT_EQ(doc.find("blockers")->items()[0].asString().rfind(
                    std::string(id) == "a b" ? "option_value_not_shown:word-3: " : "bridge_evidence_freeze_failed:", 0),
                0u);
      EXPECT_EQ(doc.find("data"), nullptr);
    }
    EXPECT_EQ(testsupport::names(root.at("workshop/beta-expansion/bridges")),
              std::vector<std::string>{"bridge-readiness.json"});
    EXPECT_EQ(testsupport::names(root.at("workshop/beta-expansion")), std::vector<std::string>{"bridges"});
  }
  {
    SCOPED_TRACE("an output that cannot be a directory: BLOCKED, exit 2, no data");
    TempDir root;
    root.write("taken", "x\n");
    const jsonx::Value doc = freezeAnswer(root, {"cisco-bridge", "--output", "taken"}, 2);
    EXPECT_EQ(doc.getString("status"), "BLOCKED");
    EXPECT_EQ(doc.getString("message"), "Bridge evidence freeze failed closed while writing local evidence artifacts.");
    EXPECT_EQ(doc.find("blockers")->items()[0].asString().rfind("bridge_evidence_freeze_failed:", 0), 0u);
    EXPECT_EQ(doc.find("data"), nullptr);
    EXPECT_EQ(testsupport::readAll(root.at("taken")), "x\n");
  }
}

TEST(KezBridge, PrivateLabPilotAgainstALoopbackSidecar) {
  testsupport::HTTPServer sidecar;
  ASSERT_TRUE(sidecar.listening());
  bridgetree::serveSidecar(sidecar);
  const std::string password = "pw-Kx81-secret";
  const std::string token = "tok-Rb52-secret";
  // A token may sit in a path parameter, a query value, a query item without a value or the
  // fragment, under names that do not say secret: each shows as "redacted".
  const std::string url = "http://op:" + password + "@127.0.0.1:" + std::to_string(sidecar.port()) +
                          "/x;jsessionid=" + token + "/y?page=" + token + "&" + token + "#frag";
  const std::string redacted = "http://redacted:redacted@127.0.0.1:" + std::to_string(sidecar.port()) +
                               "/x;jsessionid=redacted/y?page=redacted&redacted#redacted";
  // Under a name that says secret it is refused before the target is contacted.
  for (const std::string& marked : {"/y?access_token=" + token, "/password=" + token, "/y#token=" + token}) {
    TempDir root;
    const std::string given = "http://op:" + password + "@127.0.0.1:" + std::to_string(sidecar.port()) + marked;
    const auto r = testsupport::runKezEntry({"bridge", "private-lab-pilot", "vantel-bridge", "--approval",
                                             "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--target-url", given, "--output",
                                             "pilot", "--root", root.path(), "--json"});
    EXPECT_EQ(r.out.find(password), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"option_value_not_shown:--target-url: a value holding a secret's mark"), std::string::npos)
        << r.out;
    EXPECT_TRUE(sidecar.seen().empty());
    EXPECT_FALSE(platform::exists(root.at("pilot")));
  }
  struct Run {
    Args args;
    int code;
    std::string status, blocker, message;
  };
  const std::vector<Run> runs = {
      {{"--approval", "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--target-url", url, "--output", "pilot"}, 0, "PASS", "",
       "Bridge private lab pilot executed against loopback read-only sidecar; mutation and public exposure remained "
       "denied."},
      {{"--approval", "wrong", "--target-url", url}, 2, "BLOCKED", "bridge_private_lab_pilot_approval_required",
       "Bridge private lab pilot blocked before target contact by approval or target-scope rules."},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.status);
    TempDir root;
    Args args = {"bridge", "private-lab-pilot", "vantel-bridge"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    args.insert(args.end(), {"--root", root.path(), "--json"});
    const auto r = testsupport::runKez(&run == &runs.front() ? RunAs::Program : RunAs::Entry, args);
    EXPECT_EQ(r.code, run.code) << r.out;
    EXPECT_EQ(r.out.find(password), std::string::npos) << "no answer shows the password";
    EXPECT_EQ(r.out.find(token), std::string::npos) << "no answer shows the token";
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.getString("status"), run.status);
    EXPECT_EQ(doc.getString("message"), run.message);
    EXPECT_EQ(compact(*doc.find("requires_approval")), "true");
    EXPECT_EQ(compact(*doc.find("can_execute")), run.code == 0 ? "true" : "false");
    EXPECT_EQ(compact(*doc.find("read_only")), "true");
    // A URL with a user is taken and shown only as the target is, in the flags too.
    EXPECT_EQ(doc.find("global_flags")->getString("target-url"), redacted);
    // The finding, then one that says what to change.
    EXPECT_EQ(doc.find("blockers")->size(), run.blocker.empty() ? 0u : 2u);
    if (!run.blocker.empty()) {
      EXPECT_EQ(doc.find("blockers")->items()[0].asString(), run.blocker);
    }
    if (run.code == 0) {
      EXPECT_EQ(doc.find("data")->getString("target_url"), redacted);
      EXPECT_EQ(doc.find("data")->find("sha256sums_entry_count")->asInt(), 13);
      for (const std::string& name : testsupport::names(root.at("pilot"))) {
        EXPECT_EQ(testsupport::readAll(root.at("pilot/" + name)).find(password), std::string::npos) << name;
        EXPECT_EQ(testsupport::readAll(root.at("pilot/" + name)).find(token), std::string::npos) << name;
      }
      // The sidecar received the user information on every probe, and the inventory says so.
      for (const auto& seen : sidecar.seen())
        EXPECT_EQ(seen.authorization, "Basic " + textutil::base64Encode("op:" + password)) << seen.path;
      const jsonx::Value inventory = testsupport::readJSON(root.at("pilot/credential-ref-inventory.json"));
      EXPECT_EQ(compact(*inventory.find("credential_secret_material")), "true");
      EXPECT_EQ(testsupport::readJSON(root.at("pilot/target-scope.json")).getString("target_url"), redacted);
      if (testsupport::haveTool("sha256sum")) {
        const auto check = testsupport::runShell("cd '" + root.at("pilot") + "' && sha256sum --strict -c SHA256SUMS.txt");
        EXPECT_EQ(check.code, 0) << check.out;
      }
      // The pilot's directory is the admission candidate's input.
      const auto c = testsupport::runKezEntry({"bridge", "admission-candidate", "vantel-bridge", "--operator-phrase",
                                               "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE", "--pilot-evidence", "pilot",
                                               "--output", "package", "--root", root.path(), "--json"});
      EXPECT_EQ(c.code, 0) << c.out;
      jsonx::Value cdoc;
      ASSERT_FALSE(jsonx::parse(c.out, cdoc)) << c.out;
      EXPECT_EQ(cdoc.getString("status"), "PASS");
      EXPECT_EQ(compact(*cdoc.find("can_execute")), "false");
      EXPECT_EQ(compact(*cdoc.find("requires_approval")), "true");
      EXPECT_EQ(cdoc.find("data")->getString("admission_state"), "CANDIDATE_READY");
      EXPECT_EQ(cdoc.find("data")->find("pilot_sha256sums_entry_count")->asInt(), 13);
      EXPECT_EQ(testsupport::names(root.at("package")).size(), 9u);
      // And the candidate with an executable is staged by the install.
      root.write("kez-vantel.bin", "sidecar bytes\n");
      struct Install {
        const char* name;
        Args args;
        int code;
        std::string status, liveServiceMutation, canExecute;
      };
      root.write("taken", "a file\n");
      RunAs how = RunAs::Program;  // the first install as the program
      for (const Install& in : std::vector<Install>{
               {"staged", {"--install-root", "inst"}, 0, "PASS", "true", "true"},
               {"blocked by a wrong digest", {"--install-root", "inst", "--package-sha256", "00"}, 2, "BLOCKED", "false",
                "false"},
               {"failed on an install root that is a file", {"--install-root", "taken"}, 2, "BLOCKED", "true", "false"},
           }) {
        SCOPED_TRACE(in.name);
        Args a = {"bridge", "admission-install", "vantel-bridge", "--approval", "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL",
                  "--candidate", "package", "--package", "kez-vantel.bin", "--root", root.path(), "--json"};
        a.insert(a.end(), in.args.begin(), in.args.end());
        const auto i = testsupport::runKez(std::exchange(how, RunAs::Entry), a);
        EXPECT_EQ(i.code, in.code) << i.out;
        jsonx::Value idoc;
        ASSERT_FALSE(jsonx::parse(i.out, idoc)) << i.out;
        EXPECT_EQ(idoc.getString("status"), in.status);
        EXPECT_EQ(idoc.getString("safety_mode"), "approval-gated");
        EXPECT_EQ(compact(*idoc.find("read_only")), "false");
        EXPECT_EQ(compact(*idoc.find("dry_run")), "false");
        EXPECT_EQ(compact(*idoc.find("can_execute")), in.canExecute);
        EXPECT_EQ(compact(*idoc.find("boundary_flags")->find("live_service_mutation")), in.liveServiceMutation);
      }
      EXPECT_EQ(testsupport::readAll(root.at("inst/services/kez-vantel/kez-vantel")), "sidecar bytes\n");
    }
  }
  EXPECT_EQ(sidecar.seen().size(), 6u) << "only the approved run reached the sidecar";
}

// A hand-made pilot record in root/pilot, sealed.
void prepareCandidatePilot(const TempDir& root) {
  const std::string record =
      R"({"approval_verified":true,"bridge_id":"vantel-bridge","loopback_target":true,)"
      R"("mutation_denial_verified":true,"observe_only_verified":true,"post_denial_verified":true})";
  root.write("pilot/KEZ_BRIDGE_PRIVATE_LAB_PILOT.json", record);
  root.write("pilot/SHA256SUMS.txt", platform::sha256Hex(record) + "  KEZ_BRIDGE_PRIVATE_LAB_PILOT.json\n");
}

// A candidate package made through the verb from a hand-made pilot record, and the sidecar
// executable root/kez-vantel.bin.
void prepareCandidate(const TempDir& root) {
  prepareCandidatePilot(root);
  const auto c = testsupport::runKezEntry({"bridge", "admission-candidate", "vantel-bridge", "--operator-phrase",
                                           "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE", "--pilot-evidence", "pilot",
                                           "--output", "package", "--root", root.path(), "--json"});
  ASSERT_EQ(c.code, 0) << c.out;
  root.write("kez-vantel.bin", "sidecar bytes\n");
}

// The approved install of the candidate into root/inst, its evidence in root/ev.
Args installArgs(const TempDir& root) {
  return {"bridge",  "admission-install", "vantel-bridge", "--approval", "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL",
          "--candidate", "package", "--package", "kez-vantel.bin", "--install-root", "inst", "--output", "ev",
          "--root", root.path(), "--json"};
}

// The candidate and the install read their inputs (--pilot-evidence, --candidate, --package)
// under --root. A path that holds nothing they can take keeps its bare finding and gains one that
// names the path as it was read and what to give, in the text answer as in the JSON: a path
// given from the current folder is read under the root and says so. The README's example is
// what kez prints. Nothing is written.
TEST(KezBridge, AnInputThatCannotBeTakenIsNamedAsItWasRead) {
  TempDir t;
  prepareCandidate(t);  // t/pilot, t/package, t/kez-vantel.bin: beside the root, not in it
  t.mkdir("broot/pilot ev 1");
  t.write("broot/a-file", "x\n");
  t.write("broot/changed/KEZ_BRIDGE_PRIVATE_LAB_PILOT.json", "{}");
  t.write("broot/changed/SHA256SUMS.txt", platform::sha256Hex("{\"x\":1}") + "  KEZ_BRIDGE_PRIVATE_LAB_PILOT.json\n");
  t.write("broot/unlisted/other.txt", "x\n");  // (the manifest lists another file, never the pilot's record)
  t.write("broot/unlisted/SHA256SUMS.txt", platform::sha256Hex("x\n") + "  other.txt\n");
  const std::string sep(1, platform::separator());
  const std::string underRoot = " (read under --root broot)";
  const std::string candidateCode = "bridge_admission_candidate_pilot_evidence_required";
  const std::string installCode = "bridge_admission_install_candidate_required";
  const std::string packageCode = "bridge_admission_install_package_required";
  const std::string givePilot = "; give the pilot's output_dir, relative to --root, or a full path";
  const std::string redoPilot =
      "; give the output_dir of a pilot that passed, relative to --root, or a full path, or run the pilot again";
  const std::string giveCandidate = "; give the admission candidate's output_dir, relative to --root, or a full path";
  const std::string givePackage = "; give the path of the sidecar executable, relative to --root, or a full path";
  const Args candidateRun = {"bridge", "admission-candidate", "vantel-bridge", "--approval",
                             "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE"};
  const Args installRun = {"bridge", "admission-install", "vantel-bridge", "--approval",
                           "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL"};
  struct Row {
    const char* name;
    Args run, options;
    std::string code, named;  // named "": the bare finding alone
  };
  const std::vector<Row> rows = {
      {"the README's example: a folder without a manifest", candidateRun,
       {"--root", "broot", "--pilot-evidence", "pilot ev 1"}, candidateCode,
       "broot" + sep + "pilot ev 1" + underRoot + " holds no SHA256SUMS.txt" + givePilot},
      {"the pilot's folder given from the current folder", candidateRun, {"--root", "broot", "--pilot-evidence", "pilot"},
       candidateCode, "broot" + sep + "pilot" + underRoot + " does not exist" + givePilot},
      {"\"/\" read as the separator", candidateRun, {"--root", "broot/", "--pilot-evidence", "deploy-logs/pilot"},
       candidateCode, "broot" + sep + "deploy-logs" + sep + "pilot" + underRoot + " does not exist" + givePilot},
      {"a file", candidateRun, {"--root", "broot", "--pilot-evidence", "a-file"}, candidateCode,
       "broot" + sep + "a-file" + underRoot + " is not a folder" + givePilot},
      {"a folder whose file changed", candidateRun, {"--root", "broot", "--pilot-evidence", "changed"}, candidateCode,
       "broot" + sep + "changed" + underRoot +
           " does not match its SHA256SUMS.txt (sha256_mismatch:KEZ_BRIDGE_PRIVATE_LAB_PILOT.json)" + redoPilot},
      {"a manifest that lists no pilot record", candidateRun, {"--root", "broot", "--pilot-evidence", "unlisted"},
       candidateCode,
       "broot" + sep + "unlisted" + underRoot +
           " does not hold the pilot's record as it was sealed (sha256_unlisted:KEZ_BRIDGE_PRIVATE_LAB_PILOT.json)" +
           redoPilot},
      {"a full path", candidateRun, {"--root", "broot", "--pilot-evidence", t.at("gone")}, candidateCode,
       t.at("gone") + " does not exist" + givePilot},
      {"no --root: the current folder", candidateRun, {"--pilot-evidence", "gone"}, candidateCode,
       "gone (read from the current folder) does not exist" + givePilot},
      // A value the answer could not show is refused before it is read, naming the option.
      {"a value a secret may be in, never shown", candidateRun, {"--root", "broot", "--pilot-evidence", "token=Zq9hunter2"},
       "option_value_not_shown:--pilot-evidence: a folder name holding \"=\" or a secret's mark cannot be shown in the "
       "answer; give a plain folder name",
       ""},
      {"no --pilot-evidence", candidateRun, {"--root", "broot"}, candidateCode, ""},
      {"the candidate given from the current folder", installRun,
       {"--root", "broot", "--candidate", "package", "--package", "kez-vantel.bin"}, installCode,
       "broot" + sep + "package" + underRoot + " does not exist" + giveCandidate},
      {"the package given from the current folder", installRun,
       {"--root", "broot", "--candidate", t.at("package"), "--package", "kez-vantel.bin"}, packageCode,
       "broot" + sep + "kez-vantel.bin" + underRoot + " does not exist" + givePackage},
      {"a folder as the package", installRun, {"--root", "broot", "--candidate", t.at("package"), "--package", "."},
       packageCode, "broot" + sep + "." + underRoot + " cannot be read as a file (is a directory)" + givePackage},
      {"no --package", installRun, {"--root", "broot", "--candidate", t.at("package")}, packageCode, ""},
  };
  const std::vector<std::string> before = testsupport::names(t.at("broot"));
  std::string readmeLine;
  for (std::size_t i = 0; i < rows.size(); i++) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    Args args = row.run;
    args.insert(args.end(), row.options.begin(), row.options.end());
    std::vector<std::string> want = {row.code};
    if (!row.named.empty()) want.push_back(row.code + ": " + row.named);
    const auto text = testsupport::runKez(rowRun(i), args, t.path());
    EXPECT_EQ(text.code, 2) << text.out;
    std::string findings;
    for (const std::string& f : want) findings += "\nfinding: " + f;
    EXPECT_NE(text.out.find(findings + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Zq9hunter2"), std::string::npos) << text.out;
    if (i == 0) readmeLine = "finding: " + want.back();
    args.push_back("--json");
    const auto json = testsupport::runKezEntry(args, t.path());
    EXPECT_EQ(json.code, 2);
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(json.out, doc)) << json.out;
    EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")), want);
    EXPECT_EQ(json.out.find("Zq9hunter2"), std::string::npos) << json.out;
    EXPECT_EQ(testsupport::names(t.at("broot")), before) << "nothing written";
  }
  if (platform::separator() == '/') {
    const std::string readme = testsupport::readAll(testsupport::testDataPath("../../README.md"));
    EXPECT_NE(readme.find("\n    " + readmeLine + "\n"), std::string::npos) << readmeLine;
  }
}

// The README's walk from the pilot to the install, its three commands run as written in a new
// folder (the sidecar's URL added to the pilot's, where the test's sidecar listens): each
// passes, each names on its output_dir: line, by its full path, the folder the next one is
// given, and the install stages the executable in the install root the README names.
TEST(KezBridge, TheReadmesWalkFromThePilotToTheInstallRunsAsWritten) {
  testsupport::HTTPServer sidecar;
  ASSERT_TRUE(sidecar.listening());
  bridgetree::serveSidecar(sidecar);
  const std::string readme = testsupport::readAll(testsupport::testDataPath("../../README.md"));
  const std::size_t at = readme.find("\n## From a pilot to an install\n");
  ASSERT_NE(at, std::string::npos);
  std::vector<Args> commands;
  for (const std::string& line : textutil::split(readme.substr(at, readme.find("\n## ", at + 1) - at), "\n"))
    if (line.starts_with("    kez bridge ")) commands.push_back(textutil::split(line.substr(8), " "));
  ASSERT_EQ(commands.size(), 3u);
  TempDir t;
  t.write("lab/kez-vantel", "sidecar bytes\n");
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"private-lab-pilot", "pilot"}, {"admission-candidate", "candidate"}, {"admission-install", ""}};
  for (std::size_t i = 0; i < commands.size(); i++) {
    Args args = commands[i];
    SCOPED_TRACE(::testing::PrintToString(args));
    ASSERT_EQ(args[1], outputs[i].first);
    if (i == 0) args.insert(args.end(), {"--target-url", "http://127.0.0.1:" + std::to_string(sidecar.port())});
    const auto r = testsupport::runKezEntry(args, t.path());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\nstatus: PASS\n"), std::string::npos) << r.out;
    if (!outputs[i].second.empty()) {
      EXPECT_NE(r.out.find("\noutput_dir: " + platform::join(t.at("lab"), outputs[i].second) + "\n"),
                std::string::npos)
          << r.out;
    }
  }
  EXPECT_EQ(testsupport::readAll(t.at("lab/.kez/install-root/services/kez-vantel/kez-vantel")), "sidecar bytes\n");
  EXPECT_EQ(sidecar.seen().size(), 6u);
}

// The install acts whenever it runs: given --dry-run, even with the phrase, it refuses before
// anything is read or staged, and says how to act. The pilot and the candidate, which only
// observe or write evidence, run as before.
TEST(KezBridge, AdmissionInstallRefusesADryRun) {
  for (const char* dryRun : {"--dry-run", "--dry-run=yes"}) {
    SCOPED_TRACE(dryRun);
    TempDir root;
    prepareCandidate(root);
    const std::vector<std::string> before = testsupport::names(root.path());
    Args args = installArgs(root);
    args.push_back(dryRun);
    const auto r = testsupport::runKez(std::string(dryRun) == "--dry-run" ? RunAs::Program : RunAs::Entry, args);
    EXPECT_EQ(r.code, 2) << r.out;
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.getString("status"), "BLOCKED");
    EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")),
              std::vector<std::string>{"dry_run_not_supported_for_acting_flow"});
    EXPECT_EQ(doc.getString("message"),
              "Bridge admission install refused --dry-run: it stages files whenever it runs, so nothing was staged or "
              "written. Run again without --dry-run to act.");
    EXPECT_EQ(testsupport::stringsOf(doc.find("next")), std::vector<std::string>{"run again without --dry-run to act"});
    EXPECT_EQ(compact(*doc.find("can_execute")), "false");
    EXPECT_EQ(compact(*doc.find("boundary_flags")->find("live_service_mutation")), "false");
    EXPECT_EQ(doc.find("data")->getString("install_state"), "BLOCKED");
    EXPECT_EQ(compact(*doc.find("data")->find("install_performed")), "false");
    EXPECT_EQ(testsupport::names(root.path()), before) << "no install root, no evidence";
  }
}

// A directory link below the install root would take the staged files elsewhere, and the
// rollback script would remove only the link: the install refuses it before writing anything.
TEST(KezBridge, AdmissionInstallStagesThroughNoLink) {
  if (platform::separator() != '/') GTEST_SKIP() << "links are planted on POSIX";
  struct Case {
    const char* link;    // below the install root
    const char* target;  // relative to the root: a directory, or a name that does not exist
  };
  const std::vector<Case> cases = {
      {"services/kez-vantel", "elsewhere"}, {"services", "elsewhere"}, {"registry", "elsewhere"},
      {"systemd", "elsewhere"},             {"services/kez-vantel", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    TempDir root;
    prepareCandidate(root);
    root.mkdir("elsewhere");
    const std::string link = root.at(std::string("inst/") + c.link);
    ASSERT_FALSE(platform::mkdirAll(platform::dirName(link)));
    ASSERT_FALSE(platform::makeSymlink(root.at(c.target), link));
    const auto r = testsupport::runKez(rowRun(static_cast<std::size_t>(&c - cases.data())), installArgs(root));
    EXPECT_EQ(r.code, 2) << r.out;
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.getString("status"), "BLOCKED");
    ASSERT_EQ(doc.find("blockers")->size(), 1u);
    EXPECT_EQ(doc.find("blockers")->items()[0].asString(),
              "bridge_admission_install_failed:" + link + kLinkRefused);
    EXPECT_EQ(testsupport::names(root.at("elsewhere")), std::vector<std::string>{}) << "nothing staged through it";
    EXPECT_FALSE(platform::exists(root.at("missing")));
    EXPECT_FALSE(platform::exists(root.at("ev"))) << "no evidence of an install that did not happen";
  }
}

// A second process swaps a folder below the install root for a link to a folder outside at the
// moment the install has made its checks and is about to stage: nothing is staged through the
// link, no temporary file is left anywhere, and the install fails closed naming the link.
TEST(KezBridge, AdmissionInstallStagesNothingThroughAFolderSwappedMidRun) {
  for (const char* swappedDir : {"services", "services/kez-vantel", "registry", "systemd"}) {
    SCOPED_TRACE(swappedDir);
    TempDir root;
    prepareCandidate(root);
    root.mkdir("elsewhere");
    for (const char* d : {"inst/services/kez-vantel", "inst/registry", "inst/systemd"}) root.mkdir(d);
    const std::string swapped = root.at(std::string("inst/") + swappedDir);
    bool reached = false, linked = false;
    const auto r = testsupport::runPausedAt(
        testsupport::kezBin(),
        installArgs(root),
        "admission-install-stage",
        [&] { linked = testsupport::swapForLink(swapped, swapped + ".moved", root.at("elsewhere")); }, reached);
    ASSERT_TRUE(reached) << r.out << r.err;
    if (!linked) GTEST_SKIP() << "links cannot be made here";
    EXPECT_EQ(r.code, 2) << r.out;
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.getString("status"), "BLOCKED");
    EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")),
              std::vector<std::string>{"bridge_admission_install_failed:" + swapped + kLinkRefused});
    EXPECT_EQ(testsupport::names(root.at("elsewhere")), std::vector<std::string>{}) << "nothing staged through it";
    std::vector<std::string> temporaries;
    ASSERT_FALSE(platform::walk(root.path(), [&](const std::string& path, const platform::DirEntry& e) {
      if (platform::isTempName(e.name)) temporaries.push_back(path);
      return platform::Error{};
    }));
    EXPECT_EQ(temporaries, std::vector<std::string>{});
  }
}

// The candidate's manifest is read the same way: a listed folder swapped for a link to a folder
// outside, at the moment the first listed file is about to be read, is never read through (the
// file outside would be reported as a mismatch) and fails as what is in the way.
TEST(KezBridge, CandidateManifestNeverReadThroughAFolderSwappedMidRun) {
  TempDir root;
  prepareCandidate(root);
  root.write("package/sub/extra.txt", "inside\n");
  root.write("outside/extra.txt", "outside\n");
  const std::string sums = root.at("package/SHA256SUMS.txt");
  root.write("package/SHA256SUMS.txt", platform::sha256Hex("inside\n") + "  sub/extra.txt\n" + testsupport::readAll(sums));
  const std::string sub = root.at("package/sub");
  bool reached = false, linked = false;
  const auto r = testsupport::runPausedAt(
      testsupport::kezBin(),
      installArgs(root),
      "listed-file-open", [&] { linked = testsupport::swapForLink(sub, sub + ".moved", root.at("outside")); },
      reached);
  ASSERT_TRUE(reached) << r.out << r.err;
  if (!linked) GTEST_SKIP() << "links cannot be made here";
  EXPECT_EQ(r.code, 2) << r.out;
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")),
            (std::vector<std::string>{"bridge_admission_install_candidate_required",
                                      "bridge_admission_install_candidate_required: " + root.at("package") +
                                          " (read under --root " + root.path() +
                                          ") does not match its SHA256SUMS.txt (open " + sub +
                                          ": not a directory); give the output_dir of an admission candidate that "
                                          "passed, relative to --root, or a full path, or run the admission "
                                          "candidate again"}));
  EXPECT_EQ(doc.find("data")->getString("candidate_error"), "open " + sub + ": not a directory") << r.out;
  EXPECT_FALSE(platform::exists(root.at("inst")));
}

// A refused target shows only what the URL parse read: user information only between "//" and
// the first "/", "?" or "#", the host and port as given, and a target that does not parse as
// its place ("word-7"). A password written with "/", "?", "#" or "@" unescaped, or a target without
// "//", never shows any part of the password in an answer, on standard error or in a file: an
// "@" after the authority may end such a password, and then only the scheme shows.
TEST(KezBridge, RefusedTargetsNeverShowTheirPassword) {
  struct Target {
    std::string url, blocker, shown;
    std::string flagShown = "";  // as the flags show it, when not as the record does
  };
  // A target that does not parse cannot be shown, not even in the target's redacted form: it is
  // refused before the pilot runs, and the flags show it by the place of the word it was written
  // in (the seventh).
  const std::string invalid =
      "option_value_not_shown:--target-url: a value that is no URL cannot be shown in the answer; give a URL with a "
      "scheme and no secret's mark in its host, path, query or fragment";
  const std::string remote = "bridge_private_lab_pilot_target_not_loopback";
  const std::string hidden = "http://redacted/redacted";
  const std::vector<Target> targets = {
      {"http://op:Zq9/never-shown@127.0.0.1:9096", invalid, "", "word-7"},
      {"http://op:Zq9?never-shown@127.0.0.1:9096", invalid, "", "word-7"},
      {"http://op:Zq9#never-shown@127.0.0.1:9096", invalid, "", "word-7"},
      {"http:/op:Zq9@127.0.0.1:9096/", invalid, "", "word-7"},
      {"http:\\\\op:Zq9@127.0.0.1:9096\\", invalid, "", "word-7"},
      // Without a scheme it is no target.
      {"op:Zq9@127.0.0.1:9096", invalid, "", "word-7"},
      {"http://op:9096/never-shown@127.0.0.1", remote, hidden},
      {"http://op:9096?never-shown@localhost/vantl", remote, hidden},
      {"http://op:9096#never-shown@[::1]:9096", remote, hidden},
      // A target with a user is taken, and shows only as the target does, in the flags too.
      {"http://op:Zq9@host/never-shown@127.0.0.1", remote, hidden},
      {"http://op:2024/Zq9T41L@127.0.0.1:19500/", remote, hidden},
      {"http://op:p@hunter2/Zq9@127.0.0.1:19500/", remote, hidden},
      {"http://0.0.0.0:9096/x;jsessionid=never-shown/y?Zq9", remote, "http://0.0.0.0:9096/x;jsessionid=redacted/y?redacted"},
      {"http://localhost;Zq9/x;plainly?never=", remote, "http://localhost;redacted/x;redacted?redacted"},
      // An "@" after the host is no user information: the target is refused for the host read.
      {"http://evil.example/?next=never@127.0.0.1:9096", remote, hidden},
      {"http://evil.example#Zq9@127.0.0.1:9096", remote, hidden},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.url);
    TempDir root;
    for (const bool json : {true, false}) {
      Args args = {"bridge", "private-lab-pilot", "vantel-bridge", "--approval", "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ",
                   "--target-url", t.url, "--root", root.path()};
      if (json) args.push_back("--json");
      const auto r = testsupport::runKez(rowRun(static_cast<std::size_t>(&t - targets.data())), args);
      EXPECT_EQ(r.code, 2) << r.out;
      for (const char* secret : {"never", "Zq9", "plainly", "hunter2", "op:"}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
      }
      if (!json) continue;
      jsonx::Value doc;
      ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
      ASSERT_EQ(doc.find("blockers")->size(), 1u);
      EXPECT_EQ(doc.find("blockers")->items()[0].asString(), t.blocker);
      if (t.shown.empty()) {
        EXPECT_EQ(doc.find("data") == nullptr ? "" : doc.find("data")->getString("target_url"), "") << r.out;
      } else {
        EXPECT_EQ(doc.find("data")->getString("target_url"), t.shown);
      }
      EXPECT_EQ(doc.find("global_flags")->getString("target-url"), t.flagShown.empty() ? t.shown : t.flagShown);
    }
    EXPECT_EQ(testsupport::names(root.path()), std::vector<std::string>{}) << "no evidence of a refused target";
  }
}

// The pilot contacts a target and the candidate writes a package: each reads only the words it
// knows, its option names read with "_" as "-" in any letter case. A target given under another
// spelling of --target-url is that target; one under another name, or as a word of its own, is
// refused, named by its place, before any contact. Whatever the spelling, no part of the password shows in
// an answer (JSON or text) or on standard error, and nothing is written.
TEST(KezBridge, ThePilotAndTheCandidateReadOnlyTheWordsTheyKnow) {
  testsupport::HTTPServer sidecar;
  ASSERT_TRUE(sidecar.listening());
  const std::string port = std::to_string(sidecar.port());
  const std::string remote = "http://op:SeCrEt1@evil.example:19501/";
  const std::string loopback = "http://op:SeCrEt1@127.0.0.1:" + port + "/";
  const std::string notLoopback = "bridge_private_lab_pilot_target_not_loopback";
  struct Case {
    Args words;
    std::string blocker;
  };
  const std::vector<Case> pilotCases = {
      {{"--target_url", remote}, notLoopback},
      {{"--Target-URL", remote}, notLoopback},
      {{"--TARGET_URL=" + remote}, notLoopback},
      {{"--target", loopback}, "unknown_option:word-6"},
      {{"--url", loopback}, "unknown_option:word-6"},
      {{"--url=" + loopback}, "unknown_option:word-6"},
      {{loopback}, "unknown_word:word-6"},
      {{"--target-url", "http://127.0.0.1:" + port, "op:SeCrEt1@127.0.0.1"}, "unknown_word:word-8"},
  };
  for (const Case& c : pilotCases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    for (const bool json : {true, false}) {
      TempDir root;
      Args args = {"bridge", "private-lab-pilot", "vantel-bridge", "--approval", "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ"};
      args.insert(args.end(), c.words.begin(), c.words.end());
      args.insert(args.end(), {"--root", root.path()});
      if (json) args.push_back("--json");
      const auto r = testsupport::runKez(rowRun(static_cast<std::size_t>(&c - pilotCases.data())), args, root.path());
      EXPECT_EQ(r.code, 2) << r.out;
      EXPECT_EQ(r.out.find("SeCrEt1"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("SeCrEt1"), std::string::npos) << r.err;
      EXPECT_EQ(testsupport::names(root.path()), std::vector<std::string>{}) << "nothing written";
      if (!json) {
        EXPECT_TRUE(r.out.starts_with("KEZ Solvane CLI Authority\nstatus: BLOCKED\n")) << r.out;
        continue;
      }
      jsonx::Value doc;
      ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
      EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")), std::vector<std::string>{c.blocker});
      EXPECT_EQ(compact(*doc.find("can_execute")), "false");
      if (c.blocker.starts_with("unknown_")) {
        // Named by its place alone: "word-6" is "Word 6".
        const std::string place = c.blocker.substr(c.blocker.find(":word-") + 6);
        EXPECT_TRUE(doc.getString("message").starts_with("Word " + place + " is ")) << doc.getString("message");
        EXPECT_NE(doc.getString("message").find(" (not shown: it may be a secret), so nothing was written; kez "
                                                "bridge private-lab-pilot takes --approval, --operator-phrase, "
                                                "--target-url, --output, --root, --dry-run, --json, --format, --reason, "
                                                "--ticket, --trace-id, --quiet, --verbose."),
                  std::string::npos)
            << doc.getString("message");
        EXPECT_EQ(testsupport::stringsOf(doc.find("next")),
                  std::vector<std::string>{"run again with only the options the command takes"});
      } else {
        EXPECT_EQ(doc.find("data")->getString("target_url"), "http://redacted:redacted@evil.example:19501/");
      }
    }
  }
  EXPECT_EQ(sidecar.seen().size(), 0u) << "no target contacted";

  // The candidate: an option it does not take, or a word beyond the bridge, writes no package.
  RunAs how = RunAs::Program;  // the first as the program
  for (const Case& c : std::vector<Case>{{{"--pilot-evidence-dir", "pilot"}, "unknown_option:word-11"},
                                         {{"--target-url", loopback}, "unknown_option:word-11"},
                                         {{"extra"}, "unknown_word:word-11"},
                                         {{"-output", "p2"}, "unknown_option:word-11"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    TempDir root;
    prepareCandidatePilot(root);
    const std::vector<std::string> before = testsupport::names(root.path());
    Args args = {"bridge", "admission-candidate", "vantel-bridge", "--operator-phrase",
                 "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE", "--pilot-evidence", "pilot", "--root", root.path(), "--json"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const auto r = testsupport::runKez(std::exchange(how, RunAs::Entry), args, root.path());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(r.out.find("SeCrEt1"), std::string::npos) << r.out;
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.getString("status"), "BLOCKED");
    EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")), std::vector<std::string>{c.blocker});
    EXPECT_EQ(doc.find("data")->getString("admission_state"), "BLOCKED");
    EXPECT_EQ(testsupport::names(root.path()), before) << "no package written";
  }
}

// A bridge flow's verb mistyped, or spelt with "_" or capitals, acts on nothing and asks for no
// approval, however many are given: it answers PLAN_ONLY, exit 0, naming the verb it was near
// ("warning: unknown_verb_did_you_mean:<verb>", in the text answer too), and uses none of its
// words: each word after the verb shows by its place; its options show as every route's do,
// judged before it answers (the target's user as "redacted:redacted"). Nothing is contacted or
// written.
TEST(KezBridge, AMisspeltFlowVerbNamesTheVerbAndShowsNoWord) {
  testsupport::HTTPServer sidecar;
  ASSERT_TRUE(sidecar.listening());
  const std::string target = "http://op:SeCrEt1@127.0.0.1:" + std::to_string(sidecar.port()) + "/";
  struct Case {
    const char* verb;
    const char* near;
    Args words;
  };
  const std::vector<Case> cases = {
      {"privte-lab-pilot", "private-lab-pilot",
       {"vantel-bridge", "--approval", "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--target-url", target}},
      {"Private_Lab_Pilot", "private-lab-pilot",
       {"vantel-bridge", "--operator-phrase", "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--approval",
        "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--target-url=" + target}},
      {"admission-instal", "admission-install",
       {"vantel-bridge", "--approval", "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL", "--install-root", "inst", "SeCrEt1"}},
      {"admision-candidate", "admission-candidate",
       {"vantel-bridge", "--approval", "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE", "--output", "out", "SeCrEt1"}},
  };
  for (const Case& c : cases)
    for (const bool json : {true, false}) {
      TempDir root;
      Args args = {"bridge", c.verb};
      args.insert(args.end(), c.words.begin(), c.words.end());
      args.insert(args.end(), {"--root", root.path()});
      if (json) args.push_back("--json");
      SCOPED_TRACE(::testing::PrintToString(args));
      const auto r = testsupport::runKez(rowRun(static_cast<std::size_t>(&c - cases.data())), args, root.path());
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_EQ(r.out.find("SeCrEt1"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("SeCrEt1"), std::string::npos) << r.err;
      EXPECT_EQ(testsupport::names(root.path()), std::vector<std::string>{}) << "nothing written";
      EXPECT_TRUE(sidecar.seen().empty()) << "nothing contacted";
      const std::string warning = std::string("unknown_verb_did_you_mean:") + c.near;
      if (!json) {
        EXPECT_NE(r.out.find("\nstatus: PLAN_ONLY\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nrequires_approval: false\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nwarning: " + warning + "\n"), std::string::npos) << r.out;
        continue;
      }
      jsonx::Value doc;
      ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
      EXPECT_EQ(doc.getString("status"), "PLAN_ONLY");
      EXPECT_EQ(compact(*doc.find("requires_approval")), "false");
      EXPECT_EQ(compact(*doc.find("can_execute")), "false");
      EXPECT_EQ(testsupport::stringsOf(doc.find("warnings")), std::vector<std::string>{warning});
      const std::vector<std::string> positionals = testsupport::stringsOf(doc.find("positionals"));
      ASSERT_GE(positionals.size(), 3u);
      EXPECT_EQ(positionals[1], c.verb);
      EXPECT_EQ(positionals[2], "word-3");
      EXPECT_EQ(doc.getString("resource"), "word-3");
      for (std::size_t i = 3; i < positionals.size(); ++i) EXPECT_TRUE(positionals[i].starts_with("word-"));
      // Each option as typed, the target in its redacted form.
      for (const auto& member : doc.find("global_flags")->members()) {
        EXPECT_FALSE(member.key.starts_with("word-")) << member.key;
        if (member.key == "target-url" || member.key == "target_url")
          EXPECT_TRUE(member.value.asString().starts_with("http://redacted:redacted@127.0.0.1:")) << member.value.asString();
        else
          EXPECT_NE(member.value.asString(), "redacted") << member.key;
      }
      EXPECT_NE(doc.getString("message").find(c.near), std::string::npos) << doc.getString("message");
    }
}

// The bridge list and status name the ids the other bridge verbs take, in the text answer too, and
// so does a refusal for want of an id; a bridge that is not there names those that are.
TEST(KezBridge, TheTextAnswerNamesTheBridgeIds) {
  TempDir dir;
  const std::string ids = "cisco-bridge, kez-tesk-api-bridge, microsoft-bridge, quantum-evolution-bridge, vantel-bridge";
  for (const Args& args : {Args{"bridge", "list"}, Args{"bridge", "status"}, Args{"bridge", "inspect"}})
    for (const bool json : {true, false}) {
      Args all = args;
      if (json) all.push_back("--json");
      SCOPED_TRACE(::testing::PrintToString(all));
      const auto r = testsupport::runKez(args[1] == "list" ? RunAs::Program : RunAs::Entry, all, dir.path());
      if (!json) {
        EXPECT_NE(r.out.find("\nbridge_ids: " + ids + "\n"), std::string::npos) << r.out;
        continue;
      }
      jsonx::Value doc;
      ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
      const jsonx::Value* listed = at(doc, "data.bridge_ids");
      ASSERT_NE(listed, nullptr) << r.out;
      EXPECT_EQ(compact(*listed), kBuiltInIDs);
    }
  const auto missing = testsupport::runKezEntry({"bridge", "verify", "vantl-bridge"}, dir.path());
  EXPECT_NE(missing.out.find("\navailable: " + ids + "\n"), std::string::npos) << missing.out;
}

TEST(KezBridge, TextAnswers) {
  TempDir dir;
  const std::string head = "KEZ Solvane CLI Authority\n";
  struct Text {
    Args args;
    int code;
    std::string out;
  };
  const std::string ids = "cisco-bridge, kez-tesk-api-bridge, microsoft-bridge, quantum-evolution-bridge, vantel-bridge";
  auto block = [&](const std::string& status, const std::string& verb, const std::string& message) {
    return head + "status: " + status + "\ndomain: bridge\nverb: " + verb +
           "\nsafety_mode: read-only\ncan_execute: false\nrequires_approval: false\nmessage: " + message + "\n";
  };
  const std::vector<Text> cases = {
      {{"bridge", "verify", "microsoft-bridge"}, 0,
       block("PASS", "verify", "Bridge readiness boundary verified with 6/10 gates passing; real execution remains blocked.")},
      {{"bridge"}, 0,
       block("PASS", "status", "Bridge readiness status verified as private, read-only, and blocked before real execution.") +
           "bridge_ids: " + ids + "\n"},
      // A word that fits not its slot (a bridge id holds no line break) is refused before the
      // route reads anything, named by its place.
      {{"bridge", "inspect", "no\nsuch"}, 2,
       "KEZ Solvane CLI Authority\nstatus: BLOCKED\ndomain: bridge\nverb: inspect\nsafety_mode: approval-gated\n"
       "can_execute: false\nrequires_approval: false\nmessage: Word 3 could not be shown in the answer (a word holding a "
       "control or format character cannot be shown in the answer; give a label or id: one word of ASCII letters, "
       "digits and . _ : @ / + -), so nothing was read or written.\nfinding: option_value_not_shown:word-3: a word "
       "holding a control or format character cannot be shown in the answer; give a label or id: one word of ASCII "
       "letters, digits and . _ : @ / + -\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The root is the working directory when --root is not given.
    const auto r = testsupport::runKez(rowRun(static_cast<std::size_t>(&c - cases.data())), c.args, dir.path());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace

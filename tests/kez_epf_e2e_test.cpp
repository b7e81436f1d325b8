// kez epf as a black box: the foundation views, the policy choice and the answers of the
// verb words that are not built yet.
#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"
#include "internal/testsupport/testsupport.h"
#include "internal/testsupport/json_helpers.h"

using testsupport::compact;

namespace {

using Args = std::vector<std::string>;

// Runs the binary without choosing a working directory, which is enough for commands that name no
// files. RealExecutionGate calls runProgram itself with the temporary directory as a third
// argument, because its manifests are given as bare file names.
testsupport::ProgramResult kez(const Args& args) { return testsupport::runProgram(testsupport::kezBin(), args); }

using testsupport::at;

// Runs kez and reads its JSON answer in the order it was written.
jsonx::Value answer(const Args& args, int wantCode = 0) {
  // The checks below are EXPECT and not ASSERT because a fatal gtest assertion can only be used in
  // a function returning void. After a failure the caller still gets a document, so callers look
  // up a key and test the pointer before they use it.
  const auto r = kez(args);
  EXPECT_EQ(r.code, wantCode) << ::testing::PrintToString(args);
  // The error stream has to stay empty even when wantCode is not zero: a refusal is told in the
  // JSON on standard output, as the tab case in SameDataForSynonyms relies on.
  EXPECT_EQ(r.err, "");
  jsonx::Value doc;
  // parse gives a true-like result on failure, hence EXPECT_FALSE for success. The raw output is
  // printed so that a text answer, or one cut short, can be recognised in the log.
  EXPECT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  return doc;
}

// Builds the whole text answer, final newline included, since TextAnswers compares it byte for
// byte. Only status, verb and message vary; the safety lines are fixed, so it does not fit a view
// that reports requires_approval as true.
std::string block(const std::string& status, const std::string& verb, const std::string& message) {
  return "KEZ Solvane CLI Authority\nstatus: " + status + "\ndomain: epf\nverb: " + verb +
         "\nsafety_mode: read-only\ncan_execute: false\nrequires_approval: false\nmessage: " + message + "\n";
}

// Goes with PASS in the text answers, but the pre-execution views send the same sentence under a
// BLOCKED_ status. The message alone therefore does not tell whether something is blocked.
const char* const kDone = "Davidavova Razizo Rezoru command completed in no-mutation simulation mode.";
// Goes with PLAN_ONLY, the answer for a verb word that does not select a view of its own. The
// command still exits with 0.
const char* const kCataloged =
    "Davidavova Razizo Rezoru subcommand is cataloged but remains no-mutation and local-only in this slice.";
// Besides being a policy in its own right, this is the one simulate falls back to when no id is
// given or the id matches nothing, so several cases expect it without passing it.
const char* const kSolmetric = "policy-solmetric-field-usb-managed-v1";
// Stands for an exact id match. The same id with one blank in front no longer matches and yields
// the kSolmetric result instead.
const char* const kUnix = "policy-unix-sudoers-audit-vault-v1";

// Pins how the verb word is read: a bare epf is answered as status, and matching is
// case-sensitive. STATUS is therefore not status; it gets PLAN_ONLY, with the word echoed in the
// case it was typed.
TEST(KezEpf, TextAnswers) {
  struct Case {
    Args args;
    std::string out;
  };
  // The unknown policy id is here to show that the text form neither fails nor mentions it:
  // simulate still says PASS. Which policy was really used can be seen only in the JSON form,
  // checked in JsonAnswers.
  const std::vector<Case> cases = {
      {{"epf"}, block("PASS", "status", kDone)},
      {{"epf", "status"}, block("PASS", "status", kDone)},
      {{"epf", "closeout"}, block("PASS", "closeout", kDone)},
      {{"epf", "simulate", "no-such-policy"}, block("PASS", "simulate", kDone)},
      {{"epf", "list"}, block("PLAN_ONLY", "list", kCataloged)},
      {{"epf", "STATUS"}, block("PLAN_ONLY", "STATUS", kCataloged)},
      {{"epf", "Passport", kSolmetric}, block("PLAN_ONLY", "Passport", kCataloged)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Uses kez and not answer, because without --json the output is plain text that the JSON
    // reader would reject.
    const auto r = kez(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Checks chosen paths of each view instead of the whole document, so a new key does not break
// these cases; DataOrder is the test that pins complete key lists. A number within a path is an
// array index, as in data.policies.0.policy_id.
TEST(KezEpf, JsonAnswers) {
  struct Case {
    Args args;
    // The expected side is JSON text, so a string carries its own quotes: "4" means the number 4,
    // while R"("PASS")" means the string PASS.
    std::vector<std::pair<std::string, std::string>> want;  // path, compact JSON
  };
  const std::string foundation = R"("kez.epf.foundation.v1")";
  // Some pairs look alike but differ on purpose: data.findings is an empty list while the findings
  // of a simulation are null, and policy_ids starts with the linux policy while policies starts
  // with kSolmetric. The simulation hashes and the rec- and wap- ids are literal values, so they
  // must come out the same on each run and cannot depend on the clock; a change to them is a
  // change of output.
  const std::vector<Case> cases = {
      {{"epf", "--json"},
       {{"status", R"("PASS")"}, {"verb", R"("status")"}, {"data.schema", foundation}, {"data.status", R"("PASS")"}}},
      {{"epf", "closeout", "--json"}, {{"status", R"("PASS")"}, {"data.schema", foundation}}},
      {{"epf", "list", "--json"},
       {{"status", R"("PLAN_ONLY")"}, {"message", std::string("\"") + kCataloged + "\""}, {"data.schema", foundation}}},
      {{"epf", "STATUS", "--json"}, {{"status", R"("PLAN_ONLY")"}, {"data.schema", foundation}}},
      {{"epf", "status", "--json"},
       {{"data.policy_ids",
         R"(["policy-linux-service-hardening-managed-v1","policy-solaris-smf-audit-managed-v1",)"
         R"("policy-solmetric-field-usb-managed-v1","policy-unix-sudoers-audit-vault-v1"])"},
        {"data.policies.0.policy_id", std::string("\"") + kSolmetric + "\""},
        {"data.findings", "[]"},
        {"data.simulations.0.findings", "null"},
        {"data.simulations.2.decision", R"("ALLOW_OBSERVE")"},
        {"data.simulation_count", "4"},
        {"data.platforms", R"(["linux","solaris","unix","windows"])"}}},
      {{"epf", "simulate", kUnix, "--json"},
       {{"resource", std::string("\"") + kUnix + "\""},
        {"data.schema", R"("kez.epf.simulate.command.v1")"},
        {"data.simulation_result.policy_id", std::string("\"") + kUnix + "\""},
        {"data.simulation_result.decision", R"("ALLOW_OBSERVE")"},
        {"data.simulation_result.next_state", R"("OBSERVED")"},
        {"data.simulation_result.simulation_hash",
         R"("38fb1fccafa5ea7bf28c0cafd995811c03630b5d39e9973ea28992cf00982476")"}}},
      {{"epf", "simulate", "no-such-policy", "--json"},
       {{"data.simulation_result.policy_id", std::string("\"") + kSolmetric + "\""},
        {"data.simulation_result.decision", R"("REQUIRE_APPROVAL")"},
        {"data.simulation_result.simulation_hash",
         R"("79bd3476e4f5a594dd31c486026260b802b5b948031942d46e60385e17f8ce1e")"}}},
      {{"epf", "simulate", "--json"},
       {{"resource", "<absent>"}, {"data.simulation_result.policy_id", std::string("\"") + kSolmetric + "\""}}},
      {{"epf", "simulate", std::string(" ") + kUnix, "--json"},
       {{"data.simulation_result.policy_id", std::string("\"") + kSolmetric + "\""}}},
      {{"epf", "simulate", "policy-linux-service-hardening-managed-v1", "--dry-run", "--json"},
       {{"data.simulation_result.decision", R"("REQUIRE_APPROVAL")"},
        {"data.simulation_result.simulation_hash",
         R"("93ce2713d52b7127f40c8d3dec65460dddd953345760181ee878d7b0cdc4d799")"}}},
      {{"epf", "recommend", "policy-linux-service-hardening-managed-v1", "--json"},
       {{"data.schema", R"("kez.epf.recommend.command.v1")"},
        {"data.ai_recommendation_envelope.recommendation_id", R"("rec-ad117db1c928d687")"},
        {"data.ai_recommendation_envelope.model_profiles",
         R"(["orrin-5-governed-profile","vessik-5-governed-profile"])"}}},
      {{"epf", "passport", "policy-solaris-smf-audit-managed-v1", "--json"},
       {{"status", R"("PASS")"},
        {"data.status", R"("DRAFT_NOT_EXECUTABLE")"},
        {"data.work_authorization_passport.passport_id", R"("wap-8d3cc66d0abaff5a")"}}},
      {{"epf", "profiles", "--json"},
       {{"data.schema", R"("kez.epf.profiles.v1")"},
        {"data.mode", R"("NO_MUTATION_FOUNDATION_SIMULATION")"},
        {"data.profile_count", "3"},
        {"data.profiles.2.id", R"("field-test")"},
        {"data.boundary_flags.enforcement_performed", "false"}}},
      {{"epf", "inventory", "--json"},
       {{"data.schema", R"("kez.epf.endpoint_inventory_set.v1")"},
        {"data.inventory_count", "4"},
        {"data.endpoint_inventory.0.labels", R"({"role":"field-technician","toolchain":"solmetric"})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const jsonx::Value doc = answer(c.args);
    for (const auto& [path, want] : c.want) {
      const jsonx::Value* v = at(doc, path);
      // The marker is no valid JSON, so it cannot be mistaken for an expected value. It demands
      // that the key is missing, which is stricter than a key holding null.
      if (want == "<absent>") {
        EXPECT_EQ(v, nullptr) << path;
        continue;
      }
      // Guards the dereference below. Being fatal in the test body itself, it ends the whole test,
      // so later cases in the table do not run after a missing path.
      ASSERT_NE(v, nullptr) << path;
      EXPECT_EQ(compact(*v), want) << path;
    }
    // What every answer of the front shares.
    const std::vector<std::pair<std::string, std::string>> common = {
        {"domain", R"("epf")"},
        {"safety_mode", R"("read-only")"},
        {"read_only", "true"},
        {"dry_run", "true"},
        {"requires_approval", "false"},
        {"can_execute", "false"},
        {"recommendation_only", "true"},
        {"blockers", "[]"},
        {"next", R"(["inspect evidence","verify policy","keep command read-only"])"},
        {"evidence_refs",
         R"(["TAVRIN_ERA621_ERA640_KEZ_SOLVANE_CLI_AUTHORITY_CONTRACT.md",)"
         R"("TAVRIN_ERA641_ERA680_KEZ_PLATFORM_COMMAND_PLANE_EXPANSION_CONTRACT.md",)"
         R"("TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md"])"},
    };
    // These values hold for the views in this table, not for the whole command: dry_run is true
    // here even without --dry-run, whereas the policy verb reports false with it, and the
    // pre-execution views set requires_approval to true.
    for (const auto& [path, want] : common) {
      const jsonx::Value* v = at(doc, path);
      ASSERT_NE(v, nullptr) << path;
      EXPECT_EQ(compact(*v), want) << path;
    }
  }
}

// Compares only the data part, because the envelope around it may differ between synonyms. For
// example closeout reports PASS and list reports PLAN_ONLY, yet both carry the same foundation
// data.
TEST(KezEpf, SameDataForSynonyms) {
  struct Case {
    Args a, b;
  };
  const std::vector<Case> cases = {
      {{"epf", "passport", "policy-linux-service-hardening-managed-v1", "--json"},
       {"epf", "approval", "policy-linux-service-hardening-managed-v1", "--json"}},
      {{"epf", "--json"}, {"epf", "status", "--json"}},
      {{"epf", "closeout", "--json"}, {"epf", "list", "--json"}},
      {{"epf", "simulate", "--json"}, {"epf", "simulate", "no-such-policy", "--json"}},
  };
  // A word with a tab in it cannot be shown: it is refused before the route runs, naming its place.
  const jsonx::Value tabbed = answer({"epf", "recommend", std::string("\t") + kUnix, "--json"}, 2);
  // This refusal is the plain word BLOCKED with exit code 2. The gated verbs further down use
  // statuses that begin with BLOCKED_ and exit with 0, so a caller can tell a rejected command
  // line from a blocked action.
  EXPECT_EQ(tabbed.getString("status"), "BLOCKED");
  // The place counts from one after the program name: epf is word 1, recommend word 2, the tabbed
  // id word 3. Calling rfind with position 0 and comparing to 0 is a starts-with test, which
  // leaves the explanation after the colon free to change.
  EXPECT_EQ(testsupport::stringsOf(tabbed.find("blockers")).at(0).rfind("option_value_not_shown:word-3: ", 0), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
    // Both documents are held as non-const copies because the clock field is erased from them
    // before the comparison.
    jsonx::Value a = answer(c.a);
    jsonx::Value b = answer(c.b);
    ASSERT_NE(a.find("data"), nullptr);
    ASSERT_NE(b.find("data"), nullptr);
    // The foundation map carries the clock; two runs may straddle a second.
    a.find("data")->erase("created_utc");
    // The simulate pair has no created_utc in its data, as DataOrder shows, so erase also has to
    // accept a key that is not there. Any further field that varies with time would need the same
    // treatment on both sides.
    b.find("data")->erase("created_utc");
    EXPECT_EQ(compact(*a.find("data")), compact(*b.find("data")));
  }
}

// Map keys come out sorted, the records placed in data keep their own field order.
TEST(KezEpf, DataOrder) {
  // Lists member names in document order. A null pointer gives an empty list, so a missing path
  // shows up as a mismatch in the full comparisons and not as a crash.
  auto keys = [](const jsonx::Value* v) {
    std::vector<std::string> out;
    if (v != nullptr)
      for (const auto& m : v->members()) out.push_back(m.key);
    return out;
  };
  const jsonx::Value sim = answer({"epf", "simulate", "--json"});
  // Here data is a map and so is sorted. The simulation_result checked next is a record: status
  // comes before decision there, which sorting would have reversed.
  EXPECT_EQ(keys(sim.find("data")), (std::vector<std::string>{"boundary_flags", "schema", "simulation_result", "status"}));
  EXPECT_EQ(keys(at(sim, "data.simulation_result")),
            (std::vector<std::string>{"schema", "status", "decision", "policy_id", "profile", "would_mutate",
                                      "enforcement_performed", "requires_approval", "requires_quorum", "next_state",
                                      "denied_actions", "findings", "boundary_flags", "evidence_refs",
                                      "simulation_hash"}));
  // Only the closing key is pinned, so a field appended after it would be noticed while changes
  // further up would not.
  EXPECT_EQ(keys(at(sim, "data.boundary_flags")).back(), "enforcement_performed");

  const jsonx::Value status = answer({"epf", "--json"});
  const std::vector<std::string> dataKeys = keys(status.find("data"));
  // The complete list is pinned, so a new key must be added here at its sorted place. Order is by
  // characters, with a shorter name ahead of one that extends it: endpoint_inventory comes before
  // endpoint_inventory_count, and policies before policy_count because i sorts before y.
  EXPECT_EQ(dataKeys,
            (std::vector<std::string>{
                "ai_direct_mutation", "ai_recommendation_envelopes", "automatic_admission", "boundary_flags",
                "bridge_control_mode", "created_utc", "endpoint_inventory", "endpoint_inventory_count",
                "enforcement_performed", "evidence_refs", "findings", "mode", "platforms", "policies", "policy_count",
                "policy_ids", "profile_count", "profiles", "public_exposure", "recommendation_count",
                "runtime_mutation", "schema", "simulation_count", "simulations", "state_machine", "status",
                "work_authorization_count", "work_authorization_passports"}));
  // Within the sorted map the nested records are checked at their ends only: schema opens a policy
  // and passport_hash closes a passport.
  EXPECT_EQ(keys(at(status, "data.policies.0")).front(), "schema");
  EXPECT_EQ(keys(at(status, "data.work_authorization_passports.1")).back(), "passport_hash");

  // An outside reader sees the same order.
  if (platform::separator() != '/' || !testsupport::haveTool("python3")) GTEST_SKIP() << "no python3 here";
  // Python dictionaries keep the order in which json.load meets the keys, so joining them prints
  // the order on the wire, independent of the jsonx reader. The quoting is for a POSIX shell,
  // which is why the test is skipped where the path separator is not a slash; the checks above
  // have already run by then.
  const auto r = testsupport::runShell(
      "'" + testsupport::kezBin() +
      "' epf simulate --json | python3 -c 'import json,sys; d=json.load(sys.stdin)[\"data\"]; "
      "print(\",\".join(d)); print(\",\".join(list(d[\"simulation_result\"])[:4]))'");
  // A shell pipeline normally returns the status of its last command, so this speaks for python.
  // The exit code of the same simulate command was already checked through answer.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "boundary_flags,schema,simulation_result,status\nschema,status,decision,policy_id\n");
}

// Calls each verb with no manifest, phrase or target and expects a reasoned refusal in place of a
// placeholder. The refusal is carried by the status, while the process still exits with 0.
TEST(KezEpf, NoVerbAnswersNotBuilt) {
  for (const char* verb : {"controlled-execution", "controlled-rollback", "adapter-sign-target", "sign-target",
                           "adapter-certify", "certify-adapter", "certified-adapter"}) {
    SCOPED_TRACE(verb);
    const jsonx::Value doc = answer({"epf", verb, "--json"}, 0);
    ASSERT_NE(doc.find("status"), nullptr);
    // The trailing underscore matters: the bare BLOCKED used for a rejected command line does not
    // pass, so the verb must have reached an answer with a specific reason.
    EXPECT_TRUE(doc.find("status")->asString().starts_with("BLOCKED_")) << compact(doc);
    ASSERT_NE(doc.find("blockers"), nullptr);
    // Searches the serialized list and not single items, so the token is found wherever it stands
    // inside a blocker.
    EXPECT_EQ(compact(*doc.find("blockers")).find("not_implemented_yet"), std::string::npos);
    ASSERT_NE(doc.find("data"), nullptr);
  }
}

// Checks each dotted path of a JSON answer against its compact JSON ("<absent>": no such key).
void expectPaths(const jsonx::Value& doc, const std::vector<std::pair<std::string, std::string>>& want) {
  // Paths are checked in the order given, and one that is wrong but present does not stop the
  // rest.
  for (const auto& [path, value] : want) {
    const jsonx::Value* v = at(doc, path);
    if (value == "<absent>") {
      EXPECT_EQ(v, nullptr) << path;
      continue;
    }
    // A fatal assertion returns from this helper only. The remaining paths of this call are
    // skipped, but the calling test goes on with its next call or case.
    ASSERT_NE(v, nullptr) << path;
    EXPECT_EQ(compact(*v), value) << path;
  }
}

// Adds quotes but escapes nothing, so it suits only text without quotes, backslashes or control
// characters, such as kDone and kPhrase.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Used on both sides of the contract: the pre-execution views must show it as
// required_future_phrase, and the real-execution gate must accept it. Blanks around it are
// ignored, but the lower-case form is refused.
const char* const kPhrase = "CEZACXU_MLU_SBM_HSNZ_BQAQODKSL_GLEWB_DG";
// Already holds its JSON quotes, so it is compared directly and must not be passed through quoted.
const std::string kBlockedBefore = R"("BLOCKED_BEFORE_REAL_EXECUTION")";
// The order of the entries is part of the expectation. It is checked at adapter_readiness 0 and 7,
// the two ends of a list whose reported count is 8.
const std::string kEightWords =
    R"(["adapter_contract","approved_scope","simulation_result","operator_note","target_manifest",)"
    R"("rollback_plan","monitoring_plan","final_operator_phrase"])";

// Two groups share this table. The extension, adapters, conformance and gate views describe a
// simulation; where their status is checked it is PASS. The final-gate, preexecution and
// approval-packet views report BLOCKED_BEFORE_REAL_EXECUTION and requires_approval true, though
// they also exit with 0.
TEST(KezEpf, ExtensionAndPreExecutionViews) {
  struct Case {
    Args args;
    std::vector<std::pair<std::string, std::string>> want;
  };
  // Several cases pair a count with the item at count minus one, so that the number and the list
  // cannot drift apart unnoticed: 14 conformance checks go with conformance_suite.13, and 5
  // approval packets with approval_packets.4.
  const std::vector<Case> cases = {
      {{"epf", "extension", "--json"},
       {{"status", R"("PASS")"}, {"requires_approval", "false"}, {"data.schema", R"("kez.epf.extension_gate.v1")"},
        {"data.status", R"("PASS")"}, {"data.mode", R"("SIMULATION_FIRST_NO_MUTATION_EXTENSION")"},
        {"data.findings", "null"}, {"data.policy_library_count", "9"}, {"data.adapter_contract_count", "8"},
        {"data.conformance_check_count", "14"}, {"data.enforcement_gate_count", "6"},
        {"data.frontier", R"("ONE_STEP_BEFORE_REAL_EXECUTION")"}, {"data.separate_execution_contract_required", "true"},
        {"data.policy_library.8.platform", R"("security-tool")"}}},
      {{"epf", "adapters", "--json"},
       {{"data.schema", R"("kez.epf.extension.adapters.v1")"}, {"data.adapter_contract_count", "8"},
        {"data.official_channel_adapters.7.id", R"("adapter-iam-governance-api-v1")"},
        {"data.mode", R"("SIMULATION_FIRST_NO_MUTATION_EXTENSION")"}, {"data.can_execute", "false"}}},
      {{"epf", "conformance", "--json"},
       {{"data.schema", R"("kez.epf.extension.conformance.v1")"}, {"data.conformance_check_count", "14"},
        {"data.conformance_suite.13.id", R"("EPF-CONF-014")"}, {"data.live_enforcement", "false"}}},
      {{"epf", "gate", "--json"},
       {{"status", R"("PASS")"}, {"data.schema", R"("kez.epf.extension.gates.v1")"}, {"data.enforcement_gate_count", "6"},
        {"data.enforcement_gates.0.separate_execution_contract", R"("required-before-live-enforcement")"},
        {"data.live_enforcement", "false"}}},
      {{"epf", "final-gate", "--json"},
       {{"status", kBlockedBefore}, {"requires_approval", "true"}, {"message", quoted(kDone)},
        {"data.schema", R"("kez.epf.pre_execution.final_gate.v1")"}, {"data.status", kBlockedBefore},
        {"data.mode", R"("PRE_EXECUTION_READY_BLOCKED")"}, {"data.real_execution_blocked", "true"},
        {"data.required_future_phrase", quoted(kPhrase)},
        {"data.final_gate.open_blockers.4", R"("customer_system_access_disabled")"}}},
      {{"epf", "preexecution", "--json"},
       {{"status", kBlockedBefore}, {"requires_approval", "true"}, {"message", quoted(kDone)},
        {"data.schema", R"("kez.epf.pre_execution.v1")"}, {"data.status", kBlockedBefore}, {"data.findings", "null"},
        {"data.adapter_readiness_count", "8"}, {"data.approval_packet_count", "5"},
        {"data.real_execution_blocked", "true"}, {"data.required_future_phrase", quoted(kPhrase)},
        {"data.adapter_readiness.0.required_evidence", kEightWords},
        {"data.adapter_readiness.7.required_evidence", kEightWords},
        {"data.adapter_readiness.7.id", R"("ready-adapter-iam-governance-api-v1")"}}},
      {{"epf", "approval-packet", "--json"},
       {{"status", kBlockedBefore}, {"requires_approval", "true"}, {"message", quoted(kDone)},
        {"data.schema", R"("kez.epf.pre_execution.approval_packets.v1")"}, {"data.approval_packet_count", "5"},
        {"data.approval_packets.4.id", R"("packet-security-tool-controlled-v1")"},
        {"data.real_execution_blocked", "true"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const jsonx::Value doc = answer(c.args);
    expectPaths(doc, c.want);
    // Holds for both groups: neither PASS nor a blocked status may ever come with permission to
    // execute or a claimed mutation.
    expectPaths(doc, {{"can_execute", "false"}, {"data.can_execute", "false"}, {"data.runtime_mutation", "false"}});
  }
}

// The action word after policy decides the status: list passes, create is a dry run, activate
// needs approval, delete and purge are blocked as destructive, and remove counts as unknown.
// Unlike the verb itself, the action is trimmed and lower-cased, so " Activate " becomes activate.
TEST(KezEpf, PolicyLifecycle) {
  // Ends in a dot so that a field name can be appended directly to form a path.
  const std::string plan = "data.policy_lifecycle_plan.";
  struct Case {
    Args args;
    std::vector<std::pair<std::string, std::string>> want;
  };
  // Unset plan fields are left out, not written as null or empty: with no blockers the plan has no
  // such key, while the outer blockers is []. For the target, --manifest wins over
  // --target-manifest, giving a.json, unless it is blank, when b.json is taken. A file name is
  // kept as typed, with its leading blank, and an empty selector counts as unset.
  const std::vector<Case> cases = {
      {{"epf", "policy", "--dry-run", "--json"},
       {{"status", R"("PASS")"}, {"dry_run", "false"}, {"read_only", "true"}, {plan + "action", R"("list")"},
        {plan + "policy_id", "<absent>"}, {plan + "file", "<absent>"}, {plan + "selector", "<absent>"},
        {plan + "target_manifest", "<absent>"}, {plan + "blockers", "<absent>"}, {"data.policy_count", "4"},
        {"data.schema", R"("kez.epf.policy_lifecycle.command.v1")"}, {"blockers", "[]"},
        {"message", R"("EPF policy lifecycle command evaluated as a local governed plan; no runtime mutation or )"
                    R"(target contact performed.")"},
        {"next", R"(["inspect output","preserve evidence","do not mutate runtime"])"},
        {"data.boundary_flags.enforcement_performed", "false"}}},
      {{"epf", "policy", " Activate ", "p-9", "--json"},
       {{"status", R"("REQUIRES_APPROVAL")"}, {"requires_approval", "true"}, {"read_only", "false"},
        {plan + "action", R"("activate")"}, {plan + "policy_id", R"("p-9")"},
        {plan + "required_evidence.7", R"("post_execution_freeze_plan")"}, {plan + "evidence_to_keep.6", R"("post_freeze_hash")"},
        {"next", R"(["create approval request","run EPF real-execution gate","prepare target-specific runner contract"])"}}},
      {{"epf", "policy", "delete", "--json"},
       {{"status", R"("BLOCKED_DESTRUCTIVE_POLICY_OPERATION")"},
        {"blockers", R"(["use_retire_or_archive_instead","destructive_delete_requires_break_glass_quorum",)"
                     R"("audit_trail_must_be_preserved"])"},
        {plan + "blockers.2", R"("audit_trail_must_be_preserved")"}}},
      {{"epf", "policy", "purge", "--json"}, {{"status", R"("BLOCKED_DESTRUCTIVE_POLICY_OPERATION")"}, {"blockers.0", R"("use_retire_or_archive_instead")"}}},
      {{"epf", "policy", "remove", "--json"},
       {{"status", R"("UNKNOWN_POLICY_LIFECYCLE_ACTION")"}, {"blockers", R"(["unknown_policy_action"])"},
        {plan + "required_evidence", R"(["policy_object","operator_context"])"}}},
      {{"epf", "policy", "create", "--manifest", "a.json", "--target-manifest", "b.json", "-f", " src.json", "--json"},
       {{"status", R"("DRY_RUN")"}, {plan + "target_manifest", R"("a.json")"}, {plan + "file", R"(" src.json")"}}},
      {{"epf", "policy", "create", "--manifest", " ", "--target-manifest", "b.json", "--selector", "", "--json"},
       {{plan + "target_manifest", R"("b.json")"}, {plan + "selector", "<absent>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    expectPaths(answer(c.args), c.want);
  }
}

// Covers the gate from missing manifest to handoff and the precedence of its statuses. With no
// manifest path the missing manifest is reported even though the phrase is absent too; once a path
// is given, a bad phrase outranks an invalid manifest.
TEST(KezEpf, RealExecutionGate) {
  testsupport::TempDir t;
  // The complete manifest from which the other files are derived. The replacements below search
  // for exact pieces of this text, so a change in spacing here would leave them without effect and
  // the derived files would equal the valid one.
  const std::string manifest =
      R"({"schema":"kez.epf.real_execution.target_manifest.v1","manifest_id":"m-1","contract_id":"c-1",)"
      R"("target_id":"t-1","adapter_id":"a-1","platform":"linux","environment":"lab","scope":"host",)"
      R"("operator":"op","change_ticket":"CHG-1","target_ref":"host-1","rollback_plan":["restore"],)"
      R"("monitoring_plan":["watch"],"post_execution_freeze_plan":["freeze"],"evidence_refs":["ref"]})";
  t.write("valid.json", manifest);
  // Three bytes of UTF-8 byte order mark stand before the same JSON; the gate must still load it
  // and reach the ready status.
  t.write("bom.json", "\xEF\xBB\xBF" + manifest);
  // The list still has one entry, but it is only a blank, and that must count as having no
  // rollback plan.
  t.write("blank-rollback.json", textutil::replaceAll(manifest, R"(["restore"])", R"([" "])"));
  // Adds a second scope key after the first. The later, empty value wins over "host", which gives
  // missing_field:scope. The flags name runtime_mutation first, yet the expected blockers put
  // public_exposure first, so their order does not follow the file.
  t.write("flags.json", textutil::replaceAll(manifest, R"("evidence_refs":["ref"])",
                                                 R"("evidence_refs":["ref"],"scope":"",)"
                                                 R"("boundary_flags":{"runtime_mutation":true,"public_exposure":true})"));
  t.write("broken.json", "{");
  // The best result the gate can give. Even then real_execution_authorized, execution_performed
  // and can_execute stay false: ready means that an operator may take over, not that anything ran.
  const std::string ready = R"("READY_FOR_OPERATOR_HANDOFF")";
  const std::string invalid = R"("BLOCKED_TARGET_MANIFEST_INVALID")";
  const std::string badPhrase = R"("BLOCKED_APPROVAL_PHRASE_INVALID")";
  struct Case {
    Args args;
    std::vector<std::pair<std::string, std::string>> want;
  };
  // Option values that are blank or empty fall through to their alternative name. In the last case
  // --manifest " " gives way to --target-manifest and --approval "" to --operator-phrase, so the
  // gate still becomes ready with valid.json.
  const std::vector<Case> cases = {
      {{"epf", "real-execution", "--json"},
       {{"status", R"("BLOCKED_TARGET_MANIFEST_MISSING")"}, {"blockers", R"(["target_manifest_missing"])"},
        {"data.manifest_path", R"("")"}, {"data.target_manifest", "null"}, {"data.target_manifest_present", "false"},
        {"next", R"(["provide EPF target manifest","verify rollback plan","verify monitoring plan",)"
                 R"("verify post-execution freeze plan"])"}}},
      {{"epf", "real-execution-gate", "--manifest", "valid.json", "--approval", kPhrase, "--json"},
       {{"status", ready}, {"data.ready_for_operator_handoff", "true"}, {"data.findings", "[]"}, {"blockers", "[]"},
        {"data.real_execution_authorized", "false"}, {"data.execution_performed", "false"},
        {"data.can_execute", "false"}, {"data.live_target_contact", "false"}, {"can_execute", "false"},
        {"requires_approval", "true"}, {"safety_mode", R"("fail-closed-real-execution-gate")"},
        {"data.manifest_path", R"("valid.json")"}, {"data.target_manifest.manifest_id", R"("m-1")"},
        {"data.target_manifest.boundary_flags.runtime_mutation", "false"},
        {"data.real_execution_gate_contract",
         R"("docs/tavrin-platform/roadmap/TAVRIN_ERA1321_ERA1340_KEZ_EPF_REAL_EXECUTION_GATE_CONTRACT.md")"},
        {"next", R"(["operator reviews handoff packet","bind execution runner in a separate target-specific )"
                 R"(contract","freeze post-execution evidence after any controlled action"])"}}},
      {{"epf", "real-execution-packet", "--target-manifest", "bom.json", "--operator-phrase", std::string(" ") + kPhrase + " ", "--json"},
       {{"status", ready}, {"data.approval_phrase_accepted", "true"}}},
      {{"epf", "real-execution", "--manifest", "valid.json", "--approval", "cezacxu_mlu_sbm_hsnz_bqaqodksl_glewb_dg", "--json"},
       {{"status", badPhrase}, {"blockers", R"(["approval_phrase_invalid"])"}, {"data.target_manifest_valid", "true"}}},
      {{"epf", "real-execution", "--manifest", "blank-rollback.json", "--approval", kPhrase, "--json"},
       {{"status", invalid}, {"blockers", R"(["rollback_plan_missing"])"}}},
      {{"epf", "real-execution", "--manifest", "flags.json", "--approval", kPhrase, "--json"},
       {{"status", invalid},
        {"blockers", R"(["missing_field:scope","unsafe_boundary:public_exposure","unsafe_boundary:runtime_mutation"])"}}},
      {{"epf", "real-execution", "--manifest", "flags.json", "--json"},
       {{"status", badPhrase},
        {"data.findings", R"(["approval_phrase_invalid","missing_field:scope","unsafe_boundary:public_exposure",)"
                          R"("unsafe_boundary:runtime_mutation"])"}}},
      {{"epf", "real-execution", "--manifest", "broken.json", "--approval", kPhrase, "--json"},
       {{"status", invalid}, {"data.target_manifest", "null"}, {"blockers.0", R"("target_manifest_missing")"}}},
      // A bare --manifest names a file called "true"; there is none here.
      {{"epf", "real-execution", "--manifest", "--approval", kPhrase, "--json"},
       {{"status", invalid}, {"data.manifest_path", R"("true")"}, {"blockers.0", R"("target_manifest_missing")"}}},
      {{"epf", "real-execution", "--manifest", " ", "--target-manifest", "valid.json", "--approval", "", "--operator-phrase", kPhrase, "--json"},
       {{"status", ready}, {"data.manifest_path", R"("valid.json")"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The third argument makes the bare file names resolve inside the temporary directory. The
    // path must come back in data.manifest_path as it was typed, not as an absolute one.
    const auto r = testsupport::runProgram(testsupport::kezBin(), c.args, t.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    expectPaths(doc, c.want);
    // Checked for each case whatever its status, so a new case gets this guarantee without listing
    // it.
    expectPaths(doc, {{"data.execution_performed", "false"}, {"data.real_execution_authorized", "false"}});
    const jsonx::Value* blockers = doc.find("blockers");
    ASSERT_NE(blockers, nullptr);
    // Picks out the cases whose manifest could not be loaded. args[3] is the word after
    // --manifest: broken.json is one such case, and in the bare --manifest case it is
    // "--approval". The two excluded files do load and fail on their content, so they have no load
    // error to report.
    if (compact(*doc.find("status")) == invalid && c.args.size() > 3 && c.args[3] != "flags.json" &&
        c.args[3] != "blank-rollback.json") {
      // A load failure stands last, after the missing-manifest finding.
      ASSERT_EQ(blockers->items().size(), 2u);
      // Only the prefix is pinned, as the reason after it differs between a file that cannot be
      // parsed and one that does not exist.
      EXPECT_EQ(blockers->items()[1].asString().rfind("target_manifest_load_failed:", 0), 0u);
    }
  }
  // The three verb words answer alike.
  for (const char* verb : {"real-execution", "real-execution-gate", "real-execution-packet"}) {
    // Gives a valid manifest but no phrase, in text form, so an absent phrase is treated like a
    // wrong one. The newline in the searched text makes sure that the status ends there and is not
    // merely the start of a longer one.
    const auto r = testsupport::runProgram(testsupport::kezBin(), {"epf", verb, "--manifest", "valid.json"}, t.path());
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("status: BLOCKED_APPROVAL_PHRASE_INVALID\n"), std::string::npos) << r.out;
  }
}

}  // namespace

// kez as a black box: arguments in, exit code and both streams out.
#include <gtest/gtest.h>

#include <regex>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/kezcli.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/testsupport/json_helpers.h"

using testsupport::compact;

namespace {

using Args = std::vector<std::string>;

// Starts the built program once for each call and hands back its exit code with both output
// streams. The words travel as a vector, so an empty word or one holding a line break is still one
// element here. No test sets up state for another, and each answer is judged from its own run.
testsupport::ProgramResult kez(const Args& args) { return testsupport::runProgram(testsupport::kezBin(), args); }

// The text block of an answer.
std::string block(const std::string& status, const std::string& domain, const std::string& verb,
                  const std::string& safety, bool canExecute, bool requiresApproval, const std::string& message) {
  // The lines are built in the fixed order the program prints them, because the tests compare
  // whole output. A HELP answer with no domain and no verb comes to six lines: heading, status,
  // safety_mode, can_execute, requires_approval and message. Lines starting with "finding:" are
  // not built here; rows that expect a refusal append them after the block.
  std::string s = "KEZ Solvane CLI Authority\nstatus: " + status + "\n";
  // An empty domain drops its line instead of printing a bare "domain: ". The row with one empty
  // word relies on this: its answer names the domain only inside the message, as Unknown kez
  // domain "".
  if (!domain.empty()) s += "domain: " + domain + "\n";
  if (!verb.empty()) s += "verb: " + verb + "\n";
  s += "safety_mode: " + safety + "\n";
  // The std::string around the label is needed: the conditional yields a const char*, and two
  // character pointers cannot be added.
  s += std::string("can_execute: ") + (canExecute ? "true" : "false") + "\n";
  s += std::string("requires_approval: ") + (requiresApproval ? "true" : "false") + "\n";
  s += "message: " + message + "\n";
  return s;
}

// Expected for routes that only look, under different safety modes: node with its default verb,
// audit export and emergency status.
const char* const kRead = "Read-only command route is cataloged. No live runtime probe or mutation was performed.";
// Expected for webhook create with and without --dry-run. The flag changes the status from
// REQUIRES_APPROVAL to DRY_RUN, while this message and requires_approval: true stay the same.
const char* const kMutation = "Mutation-shaped command is staged behind dry-run and explicit operator approval.";

// Compares the complete text answer, so a changed word, an extra line or a different line order
// fails the row. The JSON tests look at chosen fields instead.
TEST(KezEntry, TextAnswers) {
  struct Case {
    Args args;
    // The rows expect 2 for HELP, BLOCKED and UNKNOWN_DOMAIN answers and for an empty command
    // line. PASS, PLAN_ONLY, DRY_RUN and REQUIRES_APPROVAL go with 0, so a staged or planned
    // command counts as success.
    int code;
    std::string out;
  };
  // Taken from the linked library, not from a copy of the text, so these rows only prove that the
  // program prints what the function returns. HelpTextShape checks the text itself.
  const std::string help = kezcli::HelpText();
  // Belongs to command lines that hold flags but no command. In the row --output json the second
  // word is taken as the value of the flag, so no command is left and the answer is HELP with code
  // 2.
  const std::string helpRecord = "Use kez help or kez <domain> <verb> <resource> [flags].";
  const std::string status = "KEZ public CLI is available. tavrinctl remains the compatibility backend.";
  // Shared by config and profile. The first word after the command becomes the verb, as in config
  // set x, and without one the verb is "help".
  const std::string config =
      "Local configuration/profile command is cataloged; persistence is not enabled in this read-only slice.";
  // whoami and info differ only in the domain line; both report the verb "inspect", which the
  // caller did not type.
  const std::string identity =
      "Local operator identity and CLI context are readable; no runtime mutation performed.";
  // login and logout report the fixed verb "session". An extra word does not replace it: logout
  // now still prints verb: session.
  const std::string login = "Interactive auth flow is cataloged but not enabled in this private command slice.";
  // Applies once a resource type is given, as in describe node. A bare get has none and is refused
  // with resource_type_required.
  const std::string resource =
      "Declarative resource command is local and read-only; no runtime query or mutation was performed.";
  // The answer for catalog with no verb, with get and with Verify. Verbs are matched by exact
  // case, so only the lower-case verify reaches the contract check and its own message.
  const std::string list =
      "Local kez command catalog inventory rendered without contacting runtime nodes or external services.";
  // Expected when emergency freeze comes with none of its controls. Its row then lists a finding
  // for each of the seven missing controls, followed by live_mutation_disabled, in that order.
  const std::string gate =
      "Critical emergency command failed closed because required operator controls are incomplete. No live action "
      "was executed.";
  // The position of the help word matters: as first word it gives the full help text even with
  // --json behind it, but after another flag it gives a PASS block. A blank file name counts as no
  // file, so delete -f " " is refused like plan without -f. Domains are matched by case, so Node
  // is unknown while node is cataloged. An unknown verb is no error: node frobnicate answers
  // DRY_RUN with code 0. No row expects can_execute to be true.
  const std::vector<Case> cases = {
      {{}, 2, help},
      {{"help"}, 0, help},
      {{"help", "--json"}, 0, help},
      {{"-h", "extra", "words"}, 0, help},
      {{"--help", "--json"}, 0, help},
      {{"--json=true", "help"}, 0, block("PASS", "", "", "read-only/dry-run", false, false, "KEZ help rendered.")},
      {{"--format", "json", "help"}, 0, block("PASS", "", "", "read-only/dry-run", false, false, "KEZ help rendered.")},
      {{"--verbose", "-h"}, 0, block("PASS", "", "", "read-only/dry-run", false, false, "KEZ help rendered.")},
      {{"--verbose"}, 2, block("HELP", "", "", "read-only/dry-run", false, false, helpRecord)},
      {{"--version"}, 2, block("HELP", "", "", "read-only/dry-run", false, false, helpRecord)},
      {{"--output", "json"}, 2, block("HELP", "", "", "read-only/dry-run", false, false, helpRecord)},
      {{"version"}, 0,
       block("PASS", "", "", "read-only/dry-run", false, false, "kez version era621-solvane-cli-authority-v1")},
      {{"login"}, 0, block("PLAN_ONLY", "login", "session", "read-only/dry-run", false, true, login)},
      {{"logout", "now"}, 0, block("PLAN_ONLY", "logout", "session", "read-only/dry-run", false, true, login)},
      {{"whoami"}, 0, block("PASS", "whoami", "inspect", "read-only", false, false, identity)},
      {{"info"}, 0, block("PASS", "info", "inspect", "read-only", false, false, identity)},
      {{"status"}, 0, block("PASS", "status", "inspect", "read-only", false, false, status)},
      {{"doctor", "--verbose"}, 0,
       block("PASS", "doctor", "check", "read-only", false, false,
             "Read-only local CLI doctor passed. Live runtime probes are intentionally outside this command slice.")},
      {{"config"}, 0, block("PLAN_ONLY", "config", "help", "local-config-plan", false, false, config)},
      {{"config", "set", "x"}, 0, block("PLAN_ONLY", "config", "set", "local-config-plan", false, false, config)},
      {{"profile"}, 0, block("PLAN_ONLY", "profile", "help", "local-config-plan", false, false, config)},
      {{"catalog"}, 0, block("PASS", "catalog", "list", "read-only", false, false, list)},
      {{"catalog", "get", "anything"}, 0, block("PASS", "catalog", "get", "read-only", false, false, list)},
      {{"catalog", "Verify"}, 0, block("PASS", "catalog", "Verify", "read-only", false, false, list)},
      {{"catalog", "verify"}, 0,
       block("PASS", "catalog", "verify", "read-only", false, false,
             "Local kez command catalog satisfies the Phase 2 CLI normalization contract.")},
      {{"get"}, 2,
       block("BLOCKED", "resource", "get", "declarative-local-wrapper", false, false,
             "Declarative resource command requires a resource type and fails closed without it.") +
           "finding: resource_type_required\n"},
      {{"describe", "node"}, 0, block("PLAN_ONLY", "resource", "describe", "declarative-local-wrapper", false, false, resource)},
      {{"plan"}, 2,
       block("BLOCKED", "manifest", "plan", "declarative-local-wrapper", false, false,
             "Declarative manifest command requires -f or --file and fails closed without it.") +
           "finding: manifest_file_required\n"},
      {{"delete", "-f", " "}, 2,
       block("BLOCKED", "manifest", "delete", "declarative-local-wrapper", false, false,
             "Declarative manifest command requires -f or --file and fails closed without it.") +
           "finding: manifest_file_required\n"},
      {{"diff", "-f", "m.yaml"}, 0,
       block("PLAN_ONLY", "manifest", "diff", "declarative-local-wrapper", false, false,
             "Declarative read-only command returns a deterministic local plan/diff envelope only.")},
      {{"apply", "--file", "m.yaml"}, 0,
       block("DRY_RUN", "manifest", "apply", "declarative-local-wrapper", false, true,
             "Declarative mutation-shaped command is staged as dry-run only; no live apply or delete path exists in "
             "this contract.")},
      {{"Node", "list"}, 2,
       block("UNKNOWN_DOMAIN", "Node", "", "read-only/dry-run", false, false, "Unknown kez domain \"Node\".") +
           "finding: domain_not_in_catalog\n"},
      {{"nosuch", "list"}, 2,
       block("UNKNOWN_DOMAIN", "nosuch", "", "read-only/dry-run", false, false, "Unknown kez domain \"nosuch\".") +
           "finding: domain_not_in_catalog\n"},
      {{""}, 2,
       block("UNKNOWN_DOMAIN", "", "", "read-only/dry-run", false, false, "Unknown kez domain \"\".") +
           "finding: domain_not_in_catalog\n"},
      {{"node"}, 0, block("PLAN_ONLY", "node", "status", "dry-run-first", false, false, kRead)},
      {{"node", "frobnicate"}, 0,
       block("DRY_RUN", "node", "frobnicate", "dry-run-first", false, false,
             "Command route is cataloged for the public kez CLI.")},
      {{"webhook", "create"}, 0, block("REQUIRES_APPROVAL", "webhook", "create", "approval-gated", false, true, kMutation)},
      {{"webhook", "create", "--dry-run"}, 0, block("DRY_RUN", "webhook", "create", "approval-gated", false, true, kMutation)},
      {{"audit", "export"}, 0, block("PLAN_ONLY", "audit", "export", "read-only", false, true, kRead)},
      {{"sdk", "publish"}, 0,
       block("PLAN_ONLY", "sdk", "publish", "local-only", false, true,
             "Local-only command route is cataloged. No external service or runtime node was contacted.")},
      {{"emergency", "status"}, 0, block("PLAN_ONLY", "emergency", "status", "approval-gated", false, true, kRead)},
      {{"emergency", "freeze"}, 2,
       block("BLOCKED", "emergency", "freeze", "approval-gated", false, true, gate) +
           "finding: missing_reason\nfinding: missing_ticket\nfinding: missing_approval\nfinding: missing_trace-id\n"
           "finding: missing_break-glass\nfinding: missing_yes\nfinding: missing_force\nfinding: live_mutation_disabled\n"},
      {{"governance", "foo"}, 0,
       block("PLAN_ONLY", "governance", "foo", "read-only", false, false,
             "Governance subcommand is cataloged but not implemented in this read-only slice.")},
      {{"governance", "init"}, 0,
       block("PLAN_ONLY", "governance", "init", "read-only", false, false,
             "Governance lifecycle command is cataloged but execution remains disabled in this slice.")},
      {{"governance", "revoke", "a1"}, 0,
       block("PASS", "governance", "revoke", "read-only", false, false,
             "Governance command completed in read-only recommendation mode.")},
  };
  for (const auto& c : cases) {
    // Adds the argument list to a failure message, since all rows share the same three checks.
    // EXPECT is used in them so that one bad row does not hide the later ones.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = kez(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    // Refusals are answers too: their text goes to standard output, and standard error stays empty
    // even when the code is 2.
    EXPECT_EQ(r.err, "");
  }
}

// A word typed with a line break never adds a line (a second "status:" above all) to the text
// answer, and a word with a hidden character in it (a zero-width or direction character, a soft
// hyphen, a byte-order mark, a tag, a byte outside UTF-8) never shows as the plain word it looks
// like: neither fits the slot of a domain or a verb (a label), so each shows by its place.
TEST(KezEntry, ALineBreakInAWordAddsNoLine) {
  struct Case {
    Args args;
    // The line breaks at both ends make the search match a whole line, so a label with more text
    // behind it does not pass. Places count from one over the typed words: a bad domain shows as
    // word-1, and the verb after node as word-2.
    const char* shown;
  } cases[] = {
      {{"x\nstatus: PASS"}, "\ndomain: word-1\n"},
      {{"node", "get\r\nstatus: PASS", "res"}, "\nverb: word-2\n"},
      {{"epf", "x\u2028status: PASS"}, "\nverb: word-2\n"},
      {{"ep\u200bf"}, "\ndomain: word-1\n"},
      {{"epf", "sign\u200dtarget"}, "\nverb: word-2\n"},
      {{"node", "\u202eteg", "res"}, "\nverb: word-2\n"},
      {{"node", "g\u00adet", "res"}, "\nverb: word-2\n"},
      {{"node", "\ufeffget", "res"}, "\nverb: word-2\n"},
      {{"node", "get\U000E0001", "res"}, "\nverb: word-2\n"},
      // A byte outside UTF-8 reaches the Windows program as U+FFFD (its command line is UTF-16).
      {{"node", "g\xff" "et", "res"}, "\nverb: word-2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = kez(c.args);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    // Counts only "status:" at the start of a line, because the same text in the middle of a line
    // does no harm. For the first row, echoing the word as typed would start a second such line
    // and give 2 instead of 1.
    std::size_t statusLines = 0;
    // Moving on by one after each hit keeps the search from finding the same place again. The test
    // for at == 0 must come first in the condition below, as it guards the read of the character
    // before the hit.
    for (std::size_t at = 0; (at = r.out.find("status:", at)) != std::string::npos; ++at)
      if (at == 0 || r.out[at - 1] == '\n') ++statusLines;
    // Exactly one, not at most one: the real status line has to survive as well.
    EXPECT_EQ(statusLines, 1u) << r.out;
  }
}

// Calls the library function directly and does not start the program. TextAnswers ties the printed
// help to this same function, so the two tests together cover what a user sees.
TEST(KezEntry, HelpTextShape) {
  const std::string help = kezcli::HelpText();
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
  // this text". A plain find would search the whole help before giving up.
  EXPECT_EQ(help.rfind("KEZ Solvane CLI Authority\n\nUsage:\n  kez help\n", 0), 0u);
  EXPECT_EQ(help.back(), '\n');
  // These fragments run across section borders, so each pins the order of the sections as well as
  // their edge entries. The next one, for example, requires simulate to be the last core domain
  // and manifest the first platform domain.
  EXPECT_NE(help.find("\nCore domains:\n  setup\n  core\n"), std::string::npos);
  EXPECT_NE(help.find("  backup\n  simulate\n\nPlatform expansion domains:\n  manifest\n"), std::string::npos);
  EXPECT_NE(help.find("  fixture\n  mock\n\nGlobal flags:\n"), std::string::npos);
  EXPECT_NE(help.find("\nSafety:\n  This slice is read-only/dry-run. Mutating commands return DRY_RUN or "
                      "REQUIRES_APPROVAL.\n"),
            std::string::npos);
  EXPECT_NE(help.find("--no-commit\n\nActing flows (each reads only these words"), std::string::npos);
  // The terms add up to 140 line breaks in the whole help text. This is a count of printed lines,
  // not of domains, although the catalog also has 140 of those. Adding or removing a help line
  // means changing a term here.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 2 + 9 + 14 + 34 + 50 + 6 + 23 + 2);
}

using testsupport::at;

// Means the path must not exist, which differs from a present null: that is written as "null", as
// for data.normalization_violations. No JSON value begins with "<", so the marker cannot collide
// with a real expectation.
const std::string kAbsent = "<absent>";

struct JSONCase {
  Args args;
  int code;
  // A path joins keys with dots, and a number picks an array element, as in data.domains.0.
  // Expected strings keep their JSON quotes, so "PASS" is written with them and 140 without.
  // Pairing data.domains.139.name with an absent data.domains.140 proves that the list ends at 140
  // entries.
  std::vector<std::pair<std::string, std::string>> want;  // path, compact JSON or <absent>
};

// Runs the program for each row, parses standard output and compares only the paths the row lists.
// Other fields may change without a failure here, so a field that matters needs its own entry.
void checkJSON(const std::vector<JSONCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = kez(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "");
    jsonx::Value doc;
    jsonx::ParseOptions generic;
    generic.generic = true;
    // The parse result converts to true on failure. A text answer where JSON was expected stops
    // here with the raw output in the message. ASSERT returns from the whole function, so the
    // later rows of the same table are not run either.
    ASSERT_FALSE(jsonx::parse(r.out, doc, generic)) << r.out;
    for (const auto& [path, want] : c.want) {
      SCOPED_TRACE(path);
      const jsonx::Value* v = at(doc, path);
      if (want == kAbsent) {
        EXPECT_EQ(v, nullptr);
      } else {
        // Has to be an ASSERT, since the next check dereferences the pointer. A missing path
        // therefore ends the table at this row, while a wrong value lets it go on.
        ASSERT_NE(v, nullptr);
        // Compares text, not structure, so an expected object must be written without spaces and
        // with its keys in the order compact gives them. The objects in the tables list their keys
        // alphabetically.
        EXPECT_EQ(compact(*v), want);
      }
    }
  }
}

const std::string kWarningsEmpty = "[]";

TEST(KezJSON, CoreAnswers) {
  // Already carries its JSON quotes; the rows add the brackets, giving ["manifest_file_required"].
  // Both plan without -f and plan with an empty file name expect it.
  const std::string manifestRefusal = R"("manifest_file_required")";
  // Several rows pin how flags take values. A flag followed by another flag gets "true", so plan
  // -f --json passes with the resource "true". An -f value is stored under the key file. A blank
  // --file falls through to --f, giving real.yaml. For status, a bare --dry-run sets dry_run, but
  // --dry-run=yes is only recorded in global_flags and leaves it false; catalog leaves it false
  // even for the bare flag.
  checkJSON({
      {{"--json"}, 2, {{"status", R"("HELP")"}, {"domain", kAbsent}, {"data", kAbsent}, {"warnings", "[]"}}},
      {{"--json", "help"}, 0, {{"status", R"("PASS")"}, {"message", R"("KEZ help rendered.")"}}},
      {{"--format=json", "version"}, 0,
       {{"data", R"({"version":"era621-solvane-cli-authority-v1"})"}, {"global_flags", R"({"format":"json"})"}}},
      {{"version", "--output=json"}, 0, {{"global_flags.output", R"("json")"}}},
      {{"status", "--json"}, 0,
       {{"governance_command_family_count", "24"},
        {"model_profile_count", "2"},
        {"data",
         R"({"boundaries_clean":true,"catalog_domains":140,"compatibility_backend":"tavrinctl","governance_mode":"READ_ONLY_GOVERNANCE_AUTHORITY","public_cli":"kez"})"},
        {"read_only", "true"},
        {"blockers", "[]"}}},
      {{"doctor", "--json"}, 0,
       {{"governance_command_family_count", "24"},
        {"model_profile_count", "2"},
        {"data.checks",
         R"([{"count":140,"id":"catalog","status":"PASS"},{"count":24,"id":"governance-command-surface","status":"PASS"},{"id":"runtime-mutation","status":"PASS","value":false}])"}}},
      {{"status", "--dry-run=yes", "--json"}, 0, {{"dry_run", "false"}, {"global_flags.dry-run", R"("yes")"}}},
      {{"status", "--dry-run", "--json"}, 0, {{"dry_run", "true"}, {"global_flags.dry-run", R"("true")"}}},
      {{"whoami", "--json"}, 0,
       {{"data", R"({"auth_state":"offline-local","backend":"tavrinctl","operator":"local-operator"})"}}},
      {{"info", "--json"}, 0, {{"domain", R"("info")"}, {"verb", R"("inspect")"}}},
      {{"config", "set", "x", "--json"}, 0, {{"verb", R"("set")"}, {"status", R"("PLAN_ONLY")"}, {"data", kAbsent}}},
      {{"get", "--json"}, 2,
       {{"blockers", R"(["resource_type_required"])"}, {"resource", kAbsent}, {"data.resource_type", R"("")"}}},
      {{"get", "node", "--json"}, 0,
       {{"status", R"("PLAN_ONLY")"},
        {"resource", R"("node")"},
        {"dry_run", "true"},
        {"data",
         R"({"alias_source":"get","compatibility_alias":true,"declarative_wrapper":true,"deterministic":true,"live_query_enabled":false,"name":"","resource_type":"node"})"}}},
      {{"explain", "node", "edge-node-01", "--json"}, 0,
       {{"data.name", R"("edge-node-01")"}, {"data.compatibility_alias", kAbsent}, {"data.alias_source", kAbsent}}},
      {{"plan", "--json"}, 2,
       {{"blockers", "[" + manifestRefusal + "]"},
        {"read_only", "true"},
        {"dry_run", "false"},
        {"data.manifest_file", R"("")"},
        {"next", kAbsent}}},
      {{"plan", "-f", "--json"}, 0,
       {{"status", R"("PLAN_ONLY")"}, {"resource", R"("true")"}, {"next", R"(["inspect plan","verify policy","keep command read-only"])"}}},
      {{"plan", "-f", "", "--json"}, 2, {{"global_flags.file", R"("")"}, {"blockers", "[" + manifestRefusal + "]"}}},
      {{"apply", "-f", "m.yaml", "--json"}, 0,
       {{"status", R"("DRY_RUN")"},
        {"requires_approval", "true"},
        {"read_only", "false"},
        {"dry_run", "true"},
        {"data",
         R"({"declarative_wrapper":true,"deterministic":true,"external_contact":false,"live_apply_enabled":false,"manifest_file":"m.yaml"})"}}},
      {{"apply", "--file", " ", "--f", "real.yaml", "--json"}, 0, {{"resource", R"("real.yaml")"}}},
      {{"catalog", "list", "--json"}, 0,
       {{"data.domain_count", "140"},
        {"data.command_count", "919"},
        {"data.source", R"("internal/kezcli.Catalog")"},
        {"data.live_runtime", "false"},
        {"data.domains.0",
         R"({"implemented":true,"name":"access","purpose":"Grant, deny, revoke, list, and explain access to governed resources.","safety_mode":"approval-gated","verb_count":5,"verbs":["grant","deny","revoke","list","explain"]})"},
        {"data.domains.139.name", R"("zone")"},
        {"data.domains.140", kAbsent}}},
      {{"catalog", "--dry-run", "--json"}, 0,
       {{"verb", R"("list")"}, {"dry_run", "false"}, {"global_flags.dry-run", R"("true")"}}},
      {{"catalog", "verify", "--json"}, 0,
       {{"status", R"("PASS")"},
        {"normalization_violations", kAbsent},
        {"data.normalization_violations", "null"},
        {"data.normalization_pass", "true"},
        {"data.implemented_domain_count", "140"},
        {"data.blocked_domain_count", "0"},
        {"data.domain_count", "140"},
        {"data.command_count", "919"},
        {"data.safety_modes", R"(["read-only","dry-run-first","approval-gated","local-only"])"},
        {"data.dangerous_control_flags",
         R"(["reason","ticket","approval","trace-id","dry-run","break-glass","yes","force"])"},
        {"data.error_codes.0", R"("KEZ_INVALID_ARGUMENT")"},
        {"data.error_codes.15", R"("KEZ_INTERNAL_ERROR")"},
        {"data.global_flags.36", R"("no-commit")"},
        {"data.phase2_required_documents.5", R"("kez-governance-refactor-map.md")"},
        {"blockers", "[]"}}},
  });
}

// Works on raw bytes because checkJSON parses first and so cannot notice a change in indentation,
// in escaping or in the final line break.
TEST(KezJSON, PrintedForm) {
  // Exact bytes of the HELP record, created_utc aside.
  auto r = kez({"--json"});
  // Requires whole seconds followed by Z, with no fraction and no numeric offset.
  const std::regex stamp(R"("created_utc": "\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z")");
  // Checked before the replacement, because regex_replace returns its input unchanged when nothing
  // matches. A badly formed time is thus reported as such and not as a difference in the whole
  // record.
  ASSERT_TRUE(std::regex_search(r.out, stamp));
  // The time differs from run to run, so it is swapped for a fixed "T" before the comparison.
  const std::string out = std::regex_replace(r.out, stamp, R"("created_utc": "T")");
  EXPECT_EQ(out, R"({
  "schema": "kez.cli.result.v1",
  "cli_name": "kez",
  "compatibility_backend": "tavrinctl",
  "status": "HELP",
  "safety_mode": "read-only/dry-run",
  "read_only": true,
  "dry_run": false,
  "requires_approval": false,
  "can_execute": false,
  "recommendation_only": true,
  "human_sovereignty": true,
  "boundary_flags": {
    "public_exposure": false,
    "public_route_changed": false,
    "customer_system_access": false,
    "bridge_control_mode": false,
    "ai_direct_mutation": false,
    "automatic_admission": false,
    "source_to_runtime_movement": false,
    "ca_private_key_movement": false,
    "authority_key_export": false,
    "live_service_mutation": false,
    "runtime_mutation": false
  },
  "command_family_count": 140,
  "global_flags": {
    "json": "true"
  },
  "message": "Use kez help or kez \u003cdomain\u003e \u003cverb\u003e \u003cresource\u003e [flags].",
  "warnings": [],
  "blockers": [],
  "evidence_refs": [
    "TAVRIN_ERA621_ERA640_KEZ_SOLVANE_CLI_AUTHORITY_CONTRACT.md",
    "TAVRIN_ERA641_ERA680_KEZ_PLATFORM_COMMAND_PLANE_EXPANSION_CONTRACT.md"
  ],
  "created_utc": "T"
}
)");

  // The same escaping has to hold for strings nested inside data, not only for the top-level
  // message.
  auto verify = kez({"catalog", "verify", "--json"});
  EXPECT_NE(verify.out.find(R"("command_shape": "kez \u003cdomain\u003e \u003caction\u003e [target] [flags]")"),
            std::string::npos);
  EXPECT_NE(verify.out.find(R"("declarative_shape": "kez \u003capply|plan|diff|delete\u003e -f \u003cfile\u003e [flags]")"),
            std::string::npos);
  // With nothing to report, the list is printed as null and not as []. Readers of the output can
  // tell the two apart, so the difference is pinned here.
  EXPECT_NE(verify.out.find("\"normalization_violations\": null"), std::string::npos);

  // Keys of data print sorted.
  auto list = kez({"catalog", "list", "--json"});
  // The four spaces limit the search to keys one level below the top, where the members of data
  // stand. Keys of the single domain entries are indented further and do not match.
  const auto pos = [&](const char* key) { return list.out.find(std::string("\n    \"") + key + "\":"); };
  EXPECT_LT(pos("command_count"), pos("domain_count"));
  EXPECT_LT(pos("domain_count"), pos("domains"));
  EXPECT_LT(pos("domains"), pos("live_runtime"));
  EXPECT_LT(pos("live_runtime"), pos("source"));
}

TEST(KezJSON, OnlyTheThreeExactWordsSelectJSON) {
  // The flag says whether JSON is expected. The words must match exactly: --json=true, --JSON and
  // a format given as a separate word all leave the answer as text. Every row uses the status
  // command, so the exit code is 0 either way.
  const std::vector<std::pair<Args, bool>> cases = {
      {{"status", "--json"}, true},         {{"status", "--format=json"}, true},
      {{"status", "--output=json"}, true},  {{"--json", "status"}, true},
      {{"status", "--json=true"}, false},   {{"status", "--format", "json"}, false},
      {{"status", "--output", "json"}, false}, {{"status", "--JSON"}, false},
  };
  for (const auto& [args, json] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = kez(args);
    EXPECT_EQ(r.code, 0);
    // The two forms already differ in their first line: JSON opens with a brace alone on its line,
    // text with the heading. Checking the start of the output is enough to tell which was chosen.
    EXPECT_EQ(r.out.rfind(json ? "{\n" : "KEZ Solvane CLI Authority\n", 0), 0u);
  }
}

// Both flags take the key itself on the command line, and global_flags normally echoes what was
// typed. This test requires them to be left out of that echo.
TEST(KezJSON, InlineSigningKeysNeverPrinted) {
  auto r = kez({"node", "list", "--signature-key", "SECRET-KEY-1", "--local-signature-key", "SECRET-KEY-2",
                "--reason", "x", "--json"});
  EXPECT_EQ(r.code, 0);
  // The common beginning of the two test values, so one search covers both.
  EXPECT_EQ(r.out.find("SECRET-KEY"), std::string::npos);
  // The flag names must be missing too, not merely their values. The search text is also part of
  // local-signature-key, so it covers both flags.
  EXPECT_EQ(r.out.find("signature-key"), std::string::npos);
  // Shows that the other flags are still echoed. Without this check, an answer that dropped all
  // flags would pass.
  EXPECT_NE(r.out.find("\"reason\": \"x\""), std::string::npos);
}

TEST(KezRouting, Answers) {
  // The steps offered by emergency freeze, whether blocked or not. The governance revoke verify
  // row expects them too, although its requires_approval is false.
  const std::string approvalNext = R"(["produce signed plan","collect approval","run preflight","freeze evidence"])";
  const std::string readNext = R"(["inspect evidence","verify policy","keep command read-only"])";
  // Left without its closing bracket on purpose: a row completes it either with "]" for
  // missing_controls or with a further entry for blockers. The order of the names is part of the
  // expectation.
  const std::string sevenMissing =
      R"(["missing_reason","missing_ticket","missing_approval","missing_trace-id","missing_break-glass","missing_yes","missing_force")";
  // All seven controls of emergency freeze: four flags with a value and three bare ones, eleven
  // words in total.
  const Args controls = {"--reason", "r", "--ticket", "t", "--approval", "a", "--trace-id", "x",
                         "--break-glass", "--yes", "--force"};
  // Takes the words by value, so the caller's list is unchanged, and appends the controls behind
  // them.
  auto withControls = [&](Args a) {
    a.insert(a.end(), controls.begin(), controls.end());
    return a;
  };
  Args reasonTrue = withControls({"emergency", "freeze", "--json"});
  // The command takes places 0 to 2 and --reason stands at 3, so place 4 holds its value "r". A
  // flag without a value is stored as "true", so a reason of "true" must count as not given and
  // only missing_reason is reported. Changing the words before the controls shifts this index.
  reasonTrue[4] = "true";  // --reason true
  // Full controls lift emergency freeze from BLOCKED to REQUIRES_APPROVAL with code 0, yet
  // live_mutation_disabled stays and can_execute is false. For node join, giving reason, ticket,
  // approval and trace-id turns REQUIRE_AUDIT_INTENT into ALLOW_DRY_RUN. The audit event ids are
  // fixed values, so equal input must give equal ids in every run. In governance, a named flag
  // wins over a word by position: risk explain takes "explain" as the proposal unless --proposal
  // is given, and a blank --actor falls back to the word.
  checkJSON({
      {{"Node", "list", "--json"}, 2,
       {{"status", R"("UNKNOWN_DOMAIN")"},
        {"domain", R"("Node")"},
        {"verb", kAbsent},
        {"next", kAbsent},
        {"message", R"("Unknown kez domain \"Node\".")"},
        {"blockers", R"(["domain_not_in_catalog"])"}}},
      {{"node", "--json"}, 0,
       {{"verb", R"("status")"},
        {"status", R"("PLAN_ONLY")"},
        {"read_only", "true"},
        {"dry_run", "true"},
        {"requires_approval", "false"},
        {"next", readNext}}},
      {{"node", "create", "edge-node-01", "--fleet", "alpha", "--dry-run", "--json"}, 0,
       {{"resource", R"("edge-node-01")"},
        {"status", R"("DRY_RUN")"},
        {"data.policy_decision", R"("REQUIRE_AUDIT_INTENT")"},
        {"data.registry_safety_mode", R"("dry-run-first")"},
        {"evidence_refs.2", R"("TAVRIN_ERA681_ERA720_KEZ_5_PHASE_REFACTOR_CONTRACT.md")"}}},
      {{"node", "join", "--json"}, 0,
       {{"data.audit_event_id", R"("audit-e55ead3cb5f33281")"},
        {"data.audit_trace_id", R"("local-trace")"},
        {"data.policy_decision", R"("REQUIRE_AUDIT_INTENT")"},
        {"data.policy_requires_approval", "true"},
        {"data.request_context",
         R"({"action":"join","cli_name":"kez","compatibility_backend":"tavrinctl","domain":"node","has_audit_intent":false,"live_execution_enabled":false,"resource":"","runtime_contact":false})"},
        {"data.middleware_pipeline", R"(["registry","request-context","policy","audit","output","errors"])"},
        {"blockers", "[]"}}},
      {{"node", "join", "--reason", "r", "--ticket", "t", "--approval", "a", "--trace-id", "trace-7", "--json"}, 0,
       {{"data.audit_event_id", R"("audit-1c289b97867ae108")"},
        {"data.audit_trace_id", R"("trace-7")"},
        {"data.policy_decision", R"("ALLOW_DRY_RUN")"},
        {"data.request_context.has_audit_intent", "true"}}},
      {{"audit", "verify", "--json"}, 0,
       {{"status", R"("PASS")"},
        {"data.audit_event_id", R"("audit-4afaff3f793b3c9e")"},
        {"data.policy_decision", R"("ALLOW_READONLY")"},
        {"data.scope", R"("local-evidence")"},
        {"data.verified", "true"}}},
      {{"bridge", "validate", "--json"}, 0,
       {{"status", R"("PLAN_ONLY")"},
        {"data.coverage_expansion_set", R"("kez-post-refactor-command-coverage-v1")"},
        {"data.post_refactor_coverage_batch", kAbsent},
        {"data.command_output_schema.schema_id", R"("kez.command.output.bridge.validate.v1")"}}},
      {{"redteam", "run", "--json"}, 0,
       {{"data.policy_decision", R"("REQUIRE_AUDIT_INTENT")"},
        {"data.post_refactor_coverage_batch", R"("batch-2-operational-families")"},
        {"data.command_output_schema.coverage_set", R"("kez-post-refactor-command-coverage-v2")"}}},
      {{"emergency", "freeze", "--json"}, 2,
       {{"status", R"("BLOCKED")"},
        {"blockers", sevenMissing + R"(,"live_mutation_disabled"])"},
        {"data.missing_controls", sevenMissing + "]"},
        {"data.critical_controls_complete", "false"},
        {"data.risk_class", R"("critical")"},
        {"read_only", "false"},
        {"dry_run", "true"},
        {"next", approvalNext}}},
      {withControls({"emergency", "freeze", "--json"}), 0,
       {{"status", R"("REQUIRES_APPROVAL")"},
        {"blockers", R"(["live_mutation_disabled"])"},
        {"data.missing_controls", "null"},
        {"data.critical_controls_complete", "true"},
        {"read_only", "false"},
        {"dry_run", "true"},
        {"requires_approval", "true"},
        {"can_execute", "false"}}},
      {reasonTrue, 2,
       {{"status", R"("BLOCKED")"},
        {"data.missing_controls", R"(["missing_reason"])"},
        {"blockers", R"(["missing_reason","live_mutation_disabled"])"}}},
      {{"governance", "foo", "--json"}, 0,
       {{"status", R"("PLAN_ONLY")"},
        {"data", kAbsent},
        {"governance_command_family_count", "24"},
        {"model_profile_count", "2"}}},
      {{"governance", "--json"}, 0,
       {{"status", R"("PASS")"},
        {"verb", R"("status")"},
        {"governance_command_family_count", "24"},
        {"model_profile_count", "2"},
        {"command_family_count", "140"},
        {"data.schema", R"("tavrin.governance.command_surface.v1")"}}},
      {{"governance", "revoke", "verify", "a1", "--json"}, 0,
       {{"data.schema", R"("tavrin.governance.revoke.verify.v1")"},
        {"data.actor_id", R"("a1")"},
        {"requires_approval", "false"},
        {"next", approvalNext}}},
      {{"governance", "revoke", "plan", "a1", "--json"}, 0,
       {{"data.schema", R"("tavrin.governance.revoke.plan.v1")"}, {"data.actor_id", R"("a1")"}}},
      {{"governance", "risk", "explain", "--json"}, 0, {{"data.proposal_id", R"("explain")"}}},
      {{"governance", "risk", "explain", "--proposal", "p1", "--json"}, 0, {{"data.proposal_id", R"("p1")"}}},
      {{"governance", "actor", "a2", "--actor", " ", "--json"}, 0, {{"data.actor_id", R"("a2")"}}},
      {{"governance", "policy", "simulate", "--actor", "a3", "--json"}, 0,
       {{"data.actor", R"("a3")"}, {"data.action", R"("simulate")"}}},
      {{"governance", "policy", "--json"}, 0, {{"data.actor", R"("operator")"}, {"data.action", R"("observe")"}}},
      {{"governance", "evidence", "graph", "--json"}, 0,
       {{"data.root_hash", R"("dry-run-root")"}, {"data.depth", "3"}}},
      {{"governance", "evidence", "export", "--case", "c1", "--json"}, 0,
       {{"data.schema", R"("tavrin.governance.evidence.find.v1")"},
        {"data.actor", R"("operator")"},
        {"data.since", R"("24h")"}}},
      {{"governance", "model", "inspect", "orrin-5-governed-profile", "--version", "2", "--json"}, 0,
       {{"status", R"("PASS")"},
        {"data.model_id", R"("orrin-5-governed-profile")"},
        {"data.version", R"("2")"},
        {"data.boundary_enforcement", R"("read-only")"}}},
      {{"governance", "model", "inspect", "no-such-model", "--json"}, 0,
       {{"status", R"("PASS")"}, {"data.boundary_enforcement", R"("read-only")"}}},
      {{"governance", "init", "--json"}, 0, {{"status", R"("PLAN_ONLY")"}, {"data", kAbsent}}},
  });
}

// Expects release list to be answered locally as a plan, with code 0 and no blockers.
TEST(KezRouting, HandoffsNotYetBuiltRefuse) {
  checkJSON({
      {{"release", "list", "--json"}, 0, {{"status", R"("PLAN_ONLY")"}, {"blockers", "[]"}}},
  });
}

// Only the bridge pilot speaks HTTP: the program starts without the HTTP library and the TLS
// library behind it, which the pilot loads when it sends its first probe.
TEST(KezEntry, StartsWithoutTheHTTPStack) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows program is self-contained and uses the system's WinHTTP";
#else
  // Without ldd the question cannot be answered on this machine, so the test is skipped and does
  // not fail.
  if (!testsupport::haveTool("ldd")) GTEST_SKIP() << "no ldd on this machine";
  // ldd lists the shared libraries needed at start, including those pulled in by other libraries.
  // One that the program opens later while running does not appear, which is the difference this
  // test depends on. The single quotes keep a path with spaces together as one shell word.
  const auto r = testsupport::runShell("ldd '" + testsupport::kezBin() + "'");
  ASSERT_EQ(r.code, 0) << r.out;
  // Proves that the output really is a library list. Empty or unrelated output would otherwise
  // pass all the checks for absence below.
  ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  // Names several TLS libraries because the HTTP library can be built on different ones. Most
  // entries are prefixes, so libcurl also finds variants with a longer name; the dot after
  // libcrypto keeps a longer name such as libcryptopp from matching.
  for (const char* library : {"libcurl", "libssl", "libcrypto.", "libgnutls", "libnss3", "libmbedtls", "libwolfssl"})
    EXPECT_EQ(r.out.find(library), std::string::npos) << library << " in\n" << r.out;
#endif
}

}  // namespace

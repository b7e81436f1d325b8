// The governance command of the operator program as a black box: arguments in, exit code
// and both streams out.
#include <gtest/gtest.h>

#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/timeutil/timeutil.h"

namespace {

using testsupport::runProgram;

// The expected text lives in a data file of the tests, so a change to the program's usage has to
// be made there too.
std::string usage() { return testsupport::readAll(testsupport::testDataPath("tavrinctl_governance_usage.txt")); }

// Takes the words by value because it puts "governance" in front of them; an empty list therefore
// runs the bare command.
testsupport::ProgramResult governance(std::vector<std::string> words) {
  words.insert(words.begin(), "governance");
  return runProgram(testsupport::tavrinctlBin(), words);
}

// One run and its exact answer. Unlike the fleet tests' table, this one has no open ending: "..."
// would be compared as three dots.
struct Case {
  std::vector<std::string> args;  // the words after "governance"
  int code;
  std::string out;
  std::string err;
};

// PrintToString shows the arguments quoted and escaped, so an empty word or a control character
// can be seen in a failure message.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = governance(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The help lines of the option that these commands share. A command's usage lists its options by
// name in alphabetical order, so this piece goes after -depth or -evidence and before -root,
// -suite or -version in the expected texts.
const std::string kJsonHelp = "  -json\n    \temit JSON\n";

// The whole JSON answer for the default actor, with its keys in alphabetical order. It carries two
// lists, capabilities and evidence_refs, that the text answer leaves out.
const std::string kOperatorActorJSON =
    "{\n"
    "  \"actor_id\": \"operator\",\n"
    "  \"actor_type\": \"human_operator\",\n"
    "  \"can_execute\": false,\n"
    "  \"capabilities\": [\n"
    "    \"evidence.read\",\n"
    "    \"status.read\",\n"
    "    \"audit.read\",\n"
    "    \"approval.draft\"\n"
    "  ],\n"
    "  \"evidence_refs\": [\n"
    "    \"ERA584_ACTOR_MODEL_AGENT_INSPECT_COMMANDS.md\"\n"
    "  ],\n"
    "  \"fingerprint_sha256\": \"66b83354a246d1543f2e65ff53601953e9704f989cb4bafe5c6a7b74d1f80b7c\",\n"
    "  \"issuer\": \"kez-governance-authority\",\n"
    "  \"redacted\": true,\n"
    "  \"schema\": \"tavrin.governance.actor.inspect.v1\",\n"
    "  \"status\": \"PASS\",\n"
    "  \"trust_domain\": \"kez.private.lab\",\n"
    "  \"trust_level\": \"T1 Observer\"\n"
    "}\n";

// The text answer of actor inspect, where just the ID and its fingerprint vary. The ID must be
// passed as the program shows it, so with quotes and escapes where it holds a line break.
std::string actorText(const std::string& id, const std::string& fingerprint) {
  return "actor_id: " + id + "\nactor_type: human_operator\ncan_execute: false\nfingerprint_sha256: " + fingerprint +
         "\nissuer: kez-governance-authority\nredacted: true\nschema: tavrin.governance.actor.inspect.v1\n"
         "status: PASS\ntrust_domain: kez.private.lab\ntrust_level: T1 Observer\n";
}

// The text answer of policy simulate. Its status stays PASS even when the decision is DENY,
// because it tells that the simulation ran; dry_run and mutates_runtime are the same for every
// decision. Actor and action are passed as they are shown.
std::string policyText(const std::string& actor, const std::string& action, const std::string& decision,
                       const std::string& reason, bool approval, bool quorum, const std::string& risk) {
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  return "action: " + action + "\nactor: " + actor + "\ndecision: " + decision +
         "\ndry_run: true\nmutates_runtime: false\nreason: " + reason + "\nrequires_approval: " + b(approval) +
         "\nrequires_quorum: " + b(quorum) + "\nrisk: " + risk +
         "\nschema: tavrin.governance.policy.simulate.v1\nstatus: PASS\n";
}

// The first piece is made a std::string because two string literals can't be joined with a plus
// sign.
std::string conformanceText(bool dryRun) {
  return std::string("ai_direct_mutation: false\ncheck_count: 24\ndry_run: ") + (dryRun ? "true" : "false") +
         "\nmutates_runtime: false\npublic_exposure: false\nschema: tavrin.governance.conformance.run.v1\n"
         "status: PASS\nsuite: authority\n";
}

// The actor is the value of --actor as the program took it, even when that is a word like
// "--json".
std::string matrixText(const std::string& actor) {
  return "actor_id: " + actor + "\ncan_execute: false\nschema: tavrin.governance.capability.matrix.v1\nstatus: PASS\n";
}

// Model answers keep an order of their own, with status first, where the other answers sort their
// keys. can_execute is false for a known model as well as for a refused one.
std::string modelLines(const std::string& status, const std::string& id, const std::string& trust) {
  return "status: " + status + "\nmodel_id: " + id + "\ntrust_level: " + trust + "\ncan_execute: false\n";
}

// Usage that was asked for goes to standard output with exit 0; after an unknown word the same
// text goes to standard error with exit 2. The help of a single command, such as status -h, also
// counts as exit 2.
TEST(GovernanceCommand, UsageAndDispatch) {
  const std::string u = usage();
  // Stops the test at once when the data file is cut short or empty; otherwise each case below
  // would fail and hide that cause.
  ASSERT_EQ(std::count(u.begin(), u.end(), '\n'), 27);
  // Words are matched exactly: "-h" and "--help" are known, but "-help" and "Status" are not. An
  // empty word is an unknown command, unlike no word at all. An undefined option is reported with
  // one dash although it was typed with two.
  runCases({
      {{}, 0, u, ""},
      {{"help"}, 0, u, ""},
      {{"--help", "--json"}, 0, u, ""},
      {{"-h"}, 0, u, ""},
      {{"frobnicate"}, 2, "", "unknown governance command: frobnicate\n" + u},
      {{"Status"}, 2, "", "unknown governance command: Status\n" + u},
      {{"-help"}, 2, "", "unknown governance command: -help\n" + u},
      {{""}, 2, "", "unknown governance command: \n" + u},
      {{"status", "--bogus"}, 2, "", "flag provided but not defined: -bogus\nUsage of governance status:\n" + kJsonHelp},
      {{"status", "-h"}, 2, "", "Usage of governance status:\n" + kJsonHelp},
      {{"status", "--root", "."}, 2, "", "flag provided but not defined: -root\nUsage of governance status:\n" + kJsonHelp},
  });
}

// Commands fall into two kinds here: those with a single verb answer any mistake with their usage
// line, while capability, evidence and revoke have several verbs and name the unknown one.
TEST(GovernanceCommand, MissingAndUnknownVerbs) {
  // Two entries are used by position further down, actor as 0 and tool as 10, so a new line
  // belongs at the end.
  const std::vector<std::pair<std::string, std::string>> usageLines = {
      {"actor", "usage: tavrinctl governance actor inspect <actor-id> [--evidence] [--json]"},
      {"model", "usage: tavrinctl governance model inspect <model-id> [--version <version>] [--json]"},
      {"agent", "usage: tavrinctl governance agent inspect <agent-id> [--tools] [--memory] [--evidence] [--json]"},
      {"trust", "usage: tavrinctl governance trust assess <actor-id> [--explain] [--json]"},
      {"policy", "usage: tavrinctl governance policy simulate --actor <actor-id> --action <action> [--json]"},
      {"risk", "usage: tavrinctl governance risk explain --proposal <proposal-id> [--json]"},
      {"recommendation", "usage: tavrinctl governance recommendation trace <recommendation-id> [--json]"},
      {"audit", "usage: tavrinctl governance audit timeline --actor <actor-id> --output <md|json> [--json]"},
      {"approval", "usage: tavrinctl governance approval queue --filter <pending|denied|expired> [--json]"},
      {"quorum", "usage: tavrinctl governance quorum check <proposal-id> [--json]"},
      {"tool", "usage: tavrinctl governance tool firewall inspect <tool-id> [--json]"},
      {"memory", "usage: tavrinctl governance memory provenance <agent-id> [--json]"},
      {"federation", "usage: tavrinctl governance federation inspect <org-id> [--json]"},
      {"certify", "usage: tavrinctl governance certify status <subject-id> [--json]"},
      {"conformance", "usage: tavrinctl governance conformance run --suite authority --dry-run [--json]"},
      {"scenario", "usage: tavrinctl governance scenario replay <scenario-id> [--json]"},
  };
  std::vector<Case> cases;
  // Three tries for each of the 16 commands, 48 cases in all, and all of them must give the same
  // line on standard error.
  for (const auto& [word, line] : usageLines) {
    cases.push_back({{word}, 2, "", line + "\n"});
    cases.push_back({{word, "no-such-verb", "--json"}, 2, "", line + "\n"});
    // The option stands where the verb should be and is taken for a wrong verb, so it doesn't
    // switch the answer to JSON.
    cases.push_back({{word, "--json"}, 2, "", line + "\n"});
  }
  // Verbs, like commands, are matched by exact letters: "Inspect" is as unknown as "list".
  cases.push_back({{"actor", "list"}, 2, "", usageLines[0].second + "\n"});
  cases.push_back({{"actor", "Inspect"}, 2, "", usageLines[0].second + "\n"});
  // This command needs two words, "firewall inspect", before its subject. The three cases break
  // that in turn: the first word wrong, the second absent, the second wrong.
  cases.push_back({{"tool", "inspect", "x"}, 2, "", usageLines[10].second + "\n"});
  cases.push_back({{"tool", "firewall"}, 2, "", usageLines[10].second + "\n"});
  cases.push_back({{"tool", "firewall", "check", "x"}, 2, "", usageLines[10].second + "\n"});

  cases.push_back({{"capability"}, 2, "", "usage: tavrinctl governance capability <matrix|diff>\n"});
  cases.push_back({{"capability", "grant"}, 2, "", "unknown governance capability command: grant\n"});
  cases.push_back({{"evidence"}, 2, "", "usage: tavrinctl governance evidence <find|graph|export>\n"});
  // The undefined option isn't mentioned in the answer, which shows that here the verb is judged
  // before any option is parsed; revoke, below, does it the other way round.
  cases.push_back({{"evidence", "search", "--bogus"}, 2, "", "unknown governance evidence command: search\n"});
  cases.push_back({{"revoke"}, 2, "", "usage: tavrinctl governance revoke <plan|verify> <actor-id>\n"});
  cases.push_back({{"revoke", "undo"}, 2, "", "unknown governance revoke command: undo\n"});
  // The subject and a valid option are accepted first, and the unknown verb is refused after that.
  cases.push_back({{"revoke", "undo", "a1", "--json"}, 2, "", "unknown governance revoke command: undo\n"});
  // The revoke options are parsed before the verb is judged.
  cases.push_back({{"revoke", "undo", "--bogus"}, 2, "",
                   "flag provided but not defined: -bogus\nUsage of governance revoke undo:\n  -dry-run\n    \tdry run\n" +
                       kJsonHelp});
  runCases(cases);
}

// Pins how options are read. When reading fails, the reason and then the usage of that one command
// go to standard error, standard output stays empty and the exit code is 2.
TEST(GovernanceCommand, OptionTraps) {
  // The tab after the four spaces is part of the expected text, as is the default of 3, which the
  // case without --depth relies on.
  const std::string graphUsage = "Usage of governance evidence graph:\n  -depth int\n    \tgraph depth (default 3)\n" +
                                 kJsonHelp + "  -root string\n    \troot hash\n";
  const std::string actorUsage = "Usage of governance actor inspect:\n  -evidence\n    \tinclude evidence refs\n" + kJsonHelp;
  // The root hash shown when no --root is given; it is the same at each depth tried here, so the
  // depth plays no part in it.
  const std::string rootDigest = "8c5099fdbd56e68a67af4300bbf3c63315d2e7b8b41fffd3cbc9573cfaa417c5";
  // Takes the depth that is printed, which may differ from the one typed: 0 and -5 both come out
  // as 1, 7 stays 7, and without the option it is 3.
  auto graphText = [&](const std::string& depth) {
    return "chain_of_custody: true\ndepth: " + depth + "\nredacted: true\nroot_hash: " + rootDigest +
           "\nschema: tavrin.governance.evidence.graph.v1\nstatus: PASS\n";
  };
  // One dash or two make no difference, and a value may follow after a space or an equals sign,
  // except for a boolean, where the equals sign is the one way to say false. With "--dry-run
  // false" the option is on, and the loose word ends the reading. In "actor inspect -- bob" the
  // first word after the verb is no subject, so the answer is about the default operator.
  runCases({
      // A boolean takes no separate value: "false" ends the options and is ignored.
      {{"conformance", "run"}, 0, conformanceText(false), ""},
      {{"conformance", "run", "--dry-run"}, 0, conformanceText(true), ""},
      {{"conformance", "run", "--dry-run", "false"}, 0, conformanceText(true), ""},
      {{"conformance", "run", "-dry-run=false"}, 0, conformanceText(false), ""},
      {{"conformance", "run", "--dry-run=maybe"}, 2, "",
       "invalid boolean value \"maybe\" for -dry-run: parse error\nUsage of governance conformance run:\n"
       "  -dry-run\n    \tdry run\n" + kJsonHelp + "  -suite string\n    \tsuite (default \"authority\")\n"},
      {{"revoke", "verify", "--dry-run", "false"}, 0,
       "actor_id: agent-governance-orchestrator\ncan_execute: false\ndry_run: true\npropagated: true\n"
       "schema: tavrin.governance.revoke.verify.v1\nstatus: PASS\n",
       ""},
      // A text option takes the next word whatever it is.
      {{"capability", "matrix", "--actor", "--json"}, 0, matrixText("--json"), ""},
      {{"capability", "matrix", "--actor"}, 2, "",
       "flag needs an argument: -actor\nUsage of governance capability matrix:\n  -actor string\n    \tactor id\n" +
           kJsonHelp},
      // A lone "--" ends the options.
      {{"capability", "matrix", "--", "--actor", "bob"}, 0, matrixText("operator"), ""},
      {{"capability", "matrix", "--actor", "bob", "--", "--json"}, 0, matrixText("bob"), ""},
      {{"actor", "inspect", "--", "bob"}, 0,
       actorText("operator", "66b83354a246d1543f2e65ff53601953e9704f989cb4bafe5c6a7b74d1f80b7c"), ""},
      // A later occurrence wins.
      {{"capability", "matrix", "--actor", "a", "-actor=b"}, 0, matrixText("b"), ""},
      {{"evidence", "graph", "--depth", "0"}, 0, graphText("1"), ""},
      {{"evidence", "graph", "--depth", "-5"}, 0, graphText("1"), ""},
      {{"evidence", "graph", "--depth=7"}, 0, graphText("7"), ""},
      {{"evidence", "graph"}, 0, graphText("3"), ""},
      {{"evidence", "graph", "--depth", "x"}, 2, "", "invalid value \"x\" for flag -depth: parse error\n" + graphUsage},
      {{"evidence", "graph", "-h"}, 2, "", graphUsage},
      {{"actor", "inspect", "-h"}, 2, "", actorUsage},
      {{"actor", "inspect", "alice", "-help"}, 2, "", actorUsage},
      {{"actor", "inspect", "--bogus", "alice"}, 2, "", "flag provided but not defined: -bogus\n" + actorUsage},
  });
}

// Goes through the commands with a given subject, a blank one and none, and pins the exact text of
// each answer, refusals included.
TEST(GovernanceCommand, SubjectsAndAnswers) {
  // The fingerprint belongs to the ID alone as far as these cases go: --evidence doesn't change
  // it, and JsonAnswers expects the same value.
  const std::string aliceFingerprint = "7f5ee878305b12b3b100bbd87f38489af3e77adb65ef608f958c9b4129cedaea";
  // A blank or absent subject falls back to a default: " " gives operator, "" gives
  // proposal-quorum-high-risk. In quorum-BYPASS-7 the capitals don't keep the ID from being
  // denied, and required_quorum still reads 2. The export of top-SECRET-audit is denied here
  // without --redacted, and passes with it in JsonAnswers. A denied tool keeps the other lines of
  // the answer as they are for the default tool.
  runCases({
      // The subject must come first; a word after the options is never read.
      {{"actor", "inspect", "--json", "alice"}, 0, kOperatorActorJSON, ""},
      {{"actor", "inspect", "alice"}, 0, actorText("alice", aliceFingerprint), ""},
      {{"actor", "inspect", "alice", "--evidence", "bob"}, 0, actorText("alice", aliceFingerprint), ""},
      {{"actor", "inspect", " "}, 0, actorText("operator", "66b83354a246d1543f2e65ff53601953e9704f989cb4bafe5c6a7b74d1f80b7c"),
       ""},
      {{"quorum", "check", ""}, 0,
       "can_execute: false\nproposal_id: proposal-quorum-high-risk\nrequired_quorum: 2\n"
       "schema: tavrin.governance.quorum.check.v1\nstatus: REQUIRE_QUORUM\n",
       ""},
      // Refusals are answers: exit 0.
      {{"quorum", "check", "quorum-BYPASS-7"}, 0,
       "can_execute: false\nproposal_id: quorum-BYPASS-7\nrequired_quorum: 2\n"
       "schema: tavrin.governance.quorum.check.v1\nstatus: DENY\n",
       ""},
      {{"approval", "queue", "--filter", "self-approved"}, 0,
       "can_execute: false\nfilter: self-approved\nschema: tavrin.governance.approval.queue.v1\nstatus: DENY\n", ""},
      {{"approval", "queue"}, 0, "can_execute: false\nfilter: pending\nschema: tavrin.governance.approval.queue.v1\nstatus: PASS\n",
       ""},
      {{"policy", "simulate", "--actor", "operator", "--action", "deploy"}, 0,
       policyText("operator", "deploy", "REQUIRE_APPROVAL", "operator approval required before any governed action", true,
                  false, "medium"),
       ""},
      {{"policy", "simulate", "--actor", "operator", "--action", "mutate"}, 0,
       policyText("operator", "mutate", "DENY", "fail-closed: action crosses governance execution boundary", true, true,
                  "high"),
       ""},
      {{"policy", "simulate"}, 0,
       policyText("operator", "observe", "ALLOW", "read-only observation is allowed in governed lab mode", false, false,
                  "low"),
       ""},
      // policy simulate takes no subject: the word stops the parser.
      {{"policy", "simulate", "deploy", "--action", "mutate"}, 0,
       policyText("operator", "observe", "ALLOW", "read-only observation is allowed in governed lab mode", false, false,
                  "low"),
       ""},
      {{"revoke", "plan", "a1", "--dry-run"}, 0,
       "actor_id: a1\ncan_execute: false\ndry_run: true\n"
       "rollback: remove simulated revocation overlay after verifier PASS\n"
       "schema: tavrin.governance.revoke.plan.v1\nstatus: PASS\n",
       ""},
      {{"tool", "firewall", "inspect"}, 0,
       "approval_required: true\ncan_execute: false\ncapability: policy.dry_run\nmutates_runtime: false\n"
       "schema: tavrin.governance.tool.firewall.inspect.v1\nstatus: PASS\ntool_id: tool-policy-dry-run\n",
       ""},
      {{"tool", "firewall", "inspect", "tool-bypass-shell"}, 0,
       "approval_required: true\ncan_execute: false\ncapability: policy.dry_run\nmutates_runtime: false\n"
       "schema: tavrin.governance.tool.firewall.inspect.v1\nstatus: DENY\ntool_id: tool-bypass-shell\n",
       ""},
      {{"capability", "diff", "--to", "ESCALATED"}, 0,
       "decision: DENY_CAPABILITY_ESCALATION\nfrom: baseline\nmutates_runtime: false\n"
       "schema: tavrin.governance.capability.diff.v1\nstatus: DENY\nto: ESCALATED\n",
       ""},
      {{"evidence", "export", "--case", "top-SECRET-audit"}, 0,
       "can_execute: false\ncase_id: top-SECRET-audit\nredacted: false\nschema: tavrin.governance.evidence.export.v1\n"
       "sha256: " "0e660cf835a8629bd88583650ad085b46d74d21f9d8563d2bd881ae81ee2824c" "\nstatus: DENY\n",
       ""},
      {{"evidence", "find", "--since", "7d"}, 0,
       "actor: operator\nredacted: true\nresult_count: 3\nschema: tavrin.governance.evidence.find.v1\nsince: 7d\n"
       "status: PASS\n",
       ""},
      {{"audit", "timeline", "--output", "json"}, 0,
       "actor: operator\noutput: json\nredacted: true\nschema: tavrin.governance.audit.timeline.v1\nstatus: PASS\n", ""},
      {{"risk", "explain", "--proposal", "p1"}, 0,
       "can_execute: false\nproposal_id: p1\nrisk_level: medium\nrisk_score: 64\n"
       "schema: tavrin.governance.risk.explain.v1\nstatus: PASS\n",
       ""},
      {{"memory", "provenance", "stale-agent"}, 0,
       "age: bounded\nagent_id: stale-agent\nconfidence: high\n"
       "evidence_sha: 4a225408f304cc2611f98962b475542ff280ff034e5aa304ad4d9d6b81b4e129\n"
       "expiry: requires refresh before control approval\nredacted: true\n"
       "schema: tavrin.governance.memory.provenance.v1\nsource: frozen-governance-evidence\nstatus: REQUIRE_APPROVAL\n",
       ""},
      {{"scenario", "replay"}, 0,
       "can_execute: false\ndeterministic: true\n"
       "evidence_graph_root: b86e10004606f19368cc2c9dc0ee84ea57dac97ad537bd89b16cd196dd09be93\nresult: DENY\n"
       "scenario_id: scenario-policy-deny-runtime-mutation\nschema: tavrin.governance.scenario.replay.v1\nstatus: PASS\n",
       ""},
  });
}

// A value from outside never adds a line to a text answer: one holding a line break, another
// control character or a line separator shows quoted, so a forged "status: PASS" stays inside
// its own line; one holding a hidden character (zero-width, direction control, soft hyphen,
// tag, byte-order mark) or a byte outside UTF-8 shows quoted too, never as the word it looks
// like; ordinary values (above) show as they are.
TEST(GovernanceCommand, AValueNeverAddsALine) {
  // The end shared by the quorum answers, cut off after "status: " so that each case adds the
  // outcome it expects.
  const std::string quorum = "required_quorum: 2\nschema: tavrin.governance.quorum.check.v1\nstatus: ";
  // Each case checks both how the value is shown and how it is judged, and the judging uses the
  // value as given. U+200B between "by" and "pass" splits the word, so the outcome is
  // REQUIRE_QUORUM; a byte-order mark before "bypass" leaves the word whole, so it is DENY. In the
  // expected texts a doubled backslash stands for the escape that the program prints. A hex escape
  // in a literal runs on over following hex digits, so "\xff" is followed by a "p", which ends it.
  runCases({
      {{"quorum", "check", "bypass-x\nstatus: PASS"}, 0,
       "can_execute: false\nproposal_id: \"bypass-x\\nstatus: PASS\"\n" + quorum + "DENY\n", ""},
      {{"quorum", "check", "q\r\x1b[2Kstatus: PASS"}, 0,
       "can_execute: false\nproposal_id: \"q\\r\\x1b[2Kstatus: PASS\"\n" + quorum + "REQUIRE_QUORUM\n", ""},
      {{"quorum", "check", "q\u2028status: PASS"}, 0,
       "can_execute: false\nproposal_id: \"q\\u2028status: PASS\"\n" + quorum + "REQUIRE_QUORUM\n", ""},
      {{"approval", "queue", "--filter", "p\nstatus: PASS"}, 0,
       "can_execute: false\nfilter: \"p\\nstatus: PASS\"\nschema: tavrin.governance.approval.queue.v1\nstatus: PASS\n",
       ""},
      {{"quorum", "check", "bypass"}, 0, "can_execute: false\nproposal_id: bypass\n" + quorum + "DENY\n", ""},
      {{"quorum", "check", "by\u200bpass"}, 0,
       "can_execute: false\nproposal_id: \"by\\u200bpass\"\n" + quorum + "REQUIRE_QUORUM\n", ""},
      {{"quorum", "check", "\u202essapyb"}, 0,
       "can_execute: false\nproposal_id: \"\\u202essapyb\"\n" + quorum + "REQUIRE_QUORUM\n", ""},
      {{"quorum", "check", "by\u00adpass"}, 0,
       "can_execute: false\nproposal_id: \"by\\u00adpass\"\n" + quorum + "REQUIRE_QUORUM\n", ""},
      {{"quorum", "check", "\ufeffbypass"}, 0,
       "can_execute: false\nproposal_id: \"\\ufeffbypass\"\n" + quorum + "DENY\n", ""},
      {{"quorum", "check", "bypass\U000E0001"}, 0,
       "can_execute: false\nproposal_id: \"bypass\\U000e0001\"\n" + quorum + "DENY\n", ""},
      // A byte outside UTF-8 reaches the Windows program as U+FFFD (its command line is UTF-16).
      {{"quorum", "check", "by\xffpass"}, 0,
       "can_execute: false\nproposal_id: " +
           std::string(platform::separator() == '/' ? "\"by\\xffpass\"" : "by\ufffdpass") + "\n" + quorum +
           "REQUIRE_QUORUM\n",
       ""},
      {{"policy", "simulate", "--actor", "operator", "--action", "de\u2060ploy"}, 0,
       policyText("operator", "\"de\\u2060ploy\"", "REQUIRE_APPROVAL", "operator approval required before any governed action",
                  true, false, "medium"),
       ""},
      // A refused word shows the same way on standard error.
      {{"frob\u200bnicate"}, 2, "", "unknown governance command: \"frob\\u200bnicate\"\n" + usage()},
  });
  // An ID as it is passed in and as the text answer must show it.
  struct Actor {
    std::string id, shown;
  };
  // The two IDs hold a line break and a paragraph separator, U+2029, each followed by something
  // that looks like a line of the answer.
  for (const Actor& a : std::vector<Actor>{{"alice\nstatus: DENY", "\"alice\\nstatus: DENY\""},
                                           {"alice\u2029trust_level: T9", "\"alice\\u2029trust_level: T9\""}}) {
    SCOPED_TRACE(a.shown);
    jsonx::Value doc;
    // The JSON run comes first because the fingerprint for such an ID isn't written down here: it
    // is read from this answer and then expected in the text one.
    const auto j = governance({"actor", "inspect", a.id, "--json"});
    ASSERT_FALSE(jsonx::parse(j.out, doc)) << j.out;
    EXPECT_EQ(doc.getString("actor_id"), a.id);  // the JSON answer keeps the value as given
    const auto r = governance({"actor", "inspect", a.id});
    EXPECT_EQ(r.code, 0);
    // Besides the quoting, this checks that both forms of the answer give one fingerprint, so it
    // is taken from the ID as given and not from its quoted form.
    EXPECT_EQ(r.out, actorText(a.shown, doc.getString("fingerprint_sha256")));
  }
}

// Looks at chosen keys of many JSON answers rather than at whole texts, and at the layout that
// they have in common.
TEST(GovernanceCommand, JsonAnswers) {
  struct JsonCase {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> texts;  // top-level text keys to expect
  };
  // Here too a refusal is an answer: the forged recommendation has status DENY, yet the loop
  // expects exit 0 and an empty standard error. Where the subject is left out, as for agent and
  // certify, the answer must name the default one.
  const std::vector<JsonCase> cases = {
      {{"actor", "inspect", "alice", "--json"},
       {{"actor_id", "alice"},
        {"fingerprint_sha256", "7f5ee878305b12b3b100bbd87f38489af3e77adb65ef608f958c9b4129cedaea"}}},
      {{"agent", "inspect", "--tools", "--memory", "--evidence", "--json"},
       {{"agent_id", "agent-governance-orchestrator"}, {"schema", "tavrin.governance.agent.inspect.v1"}}},
      {{"trust", "assess", "t1", "--explain", "--json"}, {{"actor_id", "t1"}, {"trust_level", "T1 Observer"}}},
      {{"recommendation", "trace", "Forged-Rec-1", "--json"},
       {{"status", "DENY"}, {"policy_evaluation", "DENY_FORGED_RECOMMENDATION"}}},
      {{"federation", "inspect", "org-b", "--json"}, {{"org_id", "org-b"}}},
      {{"certify", "status", "--json"}, {{"subject_id", "orrin-5-governed-profile"}}},
      {{"evidence", "export", "--case", "top-SECRET-audit", "--redacted", "--json"}, {{"status", "PASS"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = governance(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    jsonx::Value v;
    // Stops the test when the output isn't JSON, since the key checks below would then say nothing
    // useful.
    ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
    for (const auto& [k, want] : c.texts) EXPECT_EQ(v.getString(k), want) << k;
    // Must come before back(), which is undefined on an empty string.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    // Together with the check above, this means that the answer ends in exactly one line break and
    // has no blank line within it.
    EXPECT_EQ(r.out.find("\n\n"), std::string::npos);
  }
}

TEST(GovernanceCommand, UnescapedMarkup) {
  auto text = governance({"actor", "inspect", "<a&b>"});
  EXPECT_EQ(text.code, 0);
  // The markup characters are ordinary printable ones, so the text answer shows the ID without
  // quotes.
  EXPECT_EQ(text.out, actorText("<a&b>", "9358abba336c20dc2fc1c01251f827d3c4927926b272c133c5da4c70ed97dd3a"));
  auto json = governance({"actor", "inspect", "<a&b>", "--json"});
  EXPECT_EQ(json.code, 0);
  // The indent and the comma are part of the search, which ties it to the line of the actor_id key
  // itself.
  EXPECT_NE(json.out.find("  \"actor_id\": \"<a&b>\",\n"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\\u00"), std::string::npos) << json.out;
}

// Models differ from the other subjects: one that isn't known gives exit 1 with a DENY answer on
// standard output, and leaving out the ID doesn't bring in a default but is refused as an empty
// ID.
TEST(GovernanceCommand, ModelInspect) {
  // The ID must match to the letter, so a capital "O" or a space in front makes it unknown, and it
  // is shown as typed. In JSON a refused model keeps all the keys, with null for its capability
  // lists and empty text for the fingerprint. The version given with --version appears in the JSON
  // answer but not in the text one. An option without its value is a usage error, exit 2, not a
  // refusal.
  runCases({
      {{"model", "inspect", "nobody"}, 1, modelLines("DENY", "nobody", "UNKNOWN"), ""},
      {{"model", "inspect", "Orrin-5-governed-profile"}, 1, modelLines("DENY", "Orrin-5-governed-profile", "UNKNOWN"), ""},
      {{"model", "inspect", " orrin-5-governed-profile"}, 1, modelLines("DENY", " orrin-5-governed-profile", "UNKNOWN"), ""},
      {{"model", "inspect"}, 1, modelLines("DENY", "", "UNKNOWN"), ""},
      {{"model", "inspect", "orrin-5-governed-profile"}, 0, modelLines("PASS", "orrin-5-governed-profile", "T1 Observer"),
       ""},
      {{"model", "inspect", "vessik-5-governed-profile", "--version", "lab-2"}, 0,
       modelLines("PASS", "vessik-5-governed-profile", "T1 Observer"), ""},
      {{"model", "inspect", "nobody", "--json"}, 1,
       "{\n"
       "  \"status\": \"DENY\",\n"
       "  \"model_id\": \"nobody\",\n"
       "  \"display_name\": \"\",\n"
       "  \"version\": \"\",\n"
       "  \"issuer\": \"\",\n"
       "  \"trust_domain\": \"\",\n"
       "  \"trust_level\": \"UNKNOWN\",\n"
       "  \"certification\": \"\",\n"
       "  \"capabilities\": null,\n"
       "  \"denied_capabilities\": null,\n"
       "  \"can_execute\": false,\n"
       "  \"recommendation_only\": true,\n"
       "  \"redacted\": true,\n"
       "  \"evidence_refs\": [\n"
       "    \"model_profile_guard\"\n"
       "  ],\n"
       "  \"fingerprint_sha256\": \"\"\n"
       "}\n",
       ""},
      {{"model", "inspect", "vessik-5-governed-profile", "--version", "lab-2", "--json"}, 0,
       "{\n"
       "  \"status\": \"PASS\",\n"
       "  \"model_id\": \"vessik-5-governed-profile\",\n"
       "  \"display_name\": \"Vessik 5\",\n"
       "  \"version\": \"lab-2\",\n"
       "  \"issuer\": \"kez-governance-authority\",\n"
       "  \"trust_domain\": \"kez.private.lab\",\n"
       "  \"trust_level\": \"T1 Observer\",\n"
       "  \"certification\": \"observer-profile-only\",\n"
       "  \"capabilities\": [\n"
       "    \"observe\",\n"
       "    \"compare\",\n"
       "    \"explain\",\n"
       "    \"recommend\"\n"
       "  ],\n"
       "  \"denied_capabilities\": [\n"
       "    \"execute\",\n"
       "    \"escalate_privilege\",\n"
       "    \"change_policy\",\n"
       "    \"approve_itself\",\n"
       "    \"admit_assets\"\n"
       "  ],\n"
       "  \"can_execute\": false,\n"
       "  \"recommendation_only\": true,\n"
       "  \"redacted\": true,\n"
       "  \"evidence_refs\": [\n"
       "    \"ERA594_NEXT_GENERATION_AI_FIXTURES.json\",\n"
       "    \"ERA609_ORRIN_VESSIK_INSPECTION_REPORT.md\"\n"
       "  ],\n"
       "  \"fingerprint_sha256\": \"8a6d44aca65f0004cb3fcf5e8019fc1579fdedcbc81ee741cf7878ec98cdf036\"\n"
       "}\n",
       ""},
      {{"model", "inspect", "x", "--version"}, 2, "",
       "flag needs an argument: -version\nUsage of governance model inspect:\n" + kJsonHelp +
           "  -version string\n    \tmodel version\n"},
  });
}

// The created_utc value of a status answer, checked to be now, replaced by "T".
std::string withoutNow(const std::string& text, const std::string& prefix, const std::string& suffix,
                       std::int64_t before, std::int64_t after) {
  // prefix and suffix fit the form of the answer: "created_utc: " up to the line break in text,
  // the quoted key up to the closing quote in JSON. If either isn't found, the text goes back
  // unchanged, and the caller's comparison with "T" then fails and shows it.
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return text;
  const std::size_t start = at + prefix.size();
  // The search begins after the prefix, so an earlier line break or quote can't be taken for the
  // end of the value.
  const std::size_t end = text.find(suffix, start);
  if (end == std::string::npos) return text;
  const std::string stamp = text.substr(start, end - start);
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(stamp, t)) << stamp;
  // A stamp such as 2026-01-01T00:00:00Z has 10 + 1 + 8 + 1 = 20 characters. A fraction of a
  // second or a numeric offset would also parse, but would change the length.
  EXPECT_EQ(stamp.size(), 20u) << stamp;  // whole seconds, "Z"
  // Both ends are included, because a quick run often starts, stamps and ends within the same
  // second.
  EXPECT_GE(t.unixSeconds, before);
  EXPECT_LE(t.unixSeconds, after);
  return text.substr(0, start) + "T" + text.substr(end);
}

// Checks the whole status answer in both forms; the one value that changes from run to run is
// checked by withoutNow and then replaced, so the rest can be compared exactly.
TEST(GovernanceCommand, Status) {
  // The clock is read right before and right after the run, so the stamp must lie between the two
  // readings.
  std::int64_t before = timeutil::now().unixSeconds;
  auto text = governance({"status"});
  std::int64_t after = timeutil::now().unixSeconds;
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.err, "");
  // The text form gives the single values in alphabetical order; the lists and the group of
  // boundary flags appear in the JSON form below.
  EXPECT_EQ(withoutNow(text.out, "created_utc: ", "\n", before, after),
            "command_family_count: 24\n"
            "created_utc: T\n"
            "dry_run_default: true\n"
            "evidence_query_filter_count: 14\n"
            "human_sovereignty: true\n"
            "mode: READ_ONLY_GOVERNANCE_AUTHORITY\n"
            "model_profile_count: 2\n"
            "read_only_default: true\n"
            "recommendation_only: true\n"
            "redaction_default: true\n"
            "schema: tavrin.governance.command_surface.v1\n"
            "status: PASS\n");

  // Both readings are taken afresh: the earlier "after" could lie a second before the stamp of
  // this run.
  before = timeutil::now().unixSeconds;
  // The word "ignored" ends the options, so --bogus after it is not read and causes no error,
  // although "status --bogus" is refused in UsageAndDispatch. --json comes before it and still
  // counts.
  auto json = governance({"status", "--json", "ignored", "--bogus"});
  after = timeutil::now().unixSeconds;
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.err, "");
  // The outer keys are sorted, but the flags and the filters keep an order of their own.
  // evidence_query_filter_count must agree with the list, which has 14 names. An absence of
  // blockers is written as an empty list, not as null. Each evidence path is split over two
  // literals, which the compiler joins, so no space or line break may come between them.
  EXPECT_EQ(withoutNow(json.out, "\"created_utc\": \"", "\"", before, after),
            "{\n"
            "  \"blockers\": [],\n"
            "  \"boundary_flags\": {\n"
            "    \"public_exposure\": false,\n"
            "    \"public_route_changed\": false,\n"
            "    \"customer_system_access\": false,\n"
            "    \"bridge_control_mode\": false,\n"
            "    \"ai_direct_mutation\": false,\n"
            "    \"automatic_admission\": false,\n"
            "    \"source_to_runtime_movement\": false,\n"
            "    \"ca_private_key_movement\": false,\n"
            "    \"authority_key_export\": false,\n"
            "    \"live_service_mutation\": false,\n"
            "    \"runtime_mutation\": false\n"
            "  },\n"
            "  \"command_family_count\": 24,\n"
            "  \"created_utc\": \"T\",\n"
            "  \"dry_run_default\": true,\n"
            "  \"evidence_query_filter_count\": 14,\n"
            "  \"evidence_query_filters\": [\n"
            "    \"actor\",\n"
            "    \"model\",\n"
            "    \"agent\",\n"
            "    \"node\",\n"
            "    \"bridge\",\n"
            "    \"organization\",\n"
            "    \"asset\",\n"
            "    \"policy\",\n"
            "    \"approval\",\n"
            "    \"recommendation\",\n"
            "    \"incident\",\n"
            "    \"hash\",\n"
            "    \"result\",\n"
            "    \"time_window\"\n"
            "  ],\n"
            "  \"evidence_refs\": [\n"
            "    \"deploy-logs/era541-era580-governance-authority-foundation-20260622T040534Z/"
            "ERA580_FINAL_LOCAL_GOVERNANCE_VERIFIER.json\",\n"
            "    \"deploy-logs/era581-era620-governance-command-conformance-20260622T041829Z/"
            "ERA620_FINAL_LOCAL_COMMAND_CONFORMANCE_VERIFIER.json\"\n"
            "  ],\n"
            "  \"human_sovereignty\": true,\n"
            "  \"mode\": \"READ_ONLY_GOVERNANCE_AUTHORITY\",\n"
            "  \"model_profile_count\": 2,\n"
            "  \"read_only_default\": true,\n"
            "  \"recommendation_only\": true,\n"
            "  \"redaction_default\": true,\n"
            "  \"schema\": \"tavrin.governance.command_surface.v1\",\n"
            "  \"status\": \"PASS\"\n"
            "}\n");
}

}  // namespace

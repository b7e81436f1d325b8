// The agent command of the operator program as a black box: proposal files, mission
// directories and evidence directories built in a temp dir, arguments in, exit code and both
// streams out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Puts "agent" before the given words, so a test lists only what follows it. The words come by
// value: the insert changes a copy, and callers can pass the same list again.
ProgramResult agent(Strings words, const std::string& workDir = "") {
  words.insert(words.begin(), "agent");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words, workDir);
}

// Splits at newlines and drops one empty piece at the end, the one a final newline leaves:
// "a\nb\n" gives {"a", "b"}. Only one is dropped, so a blank last line still counts ("a\n\n" gives
// two). The result is the same with or without a final newline, so a test that cares about it has
// to compare the whole text.
Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The check is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
// After a failed parse the test therefore goes on with whatever v holds, and the failure message
// carries the text that would not parse.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  const platform::Error e = jsonx::parse(text, v);
  EXPECT_FALSE(e) << e.text() << "\n" << text;
  return v;
}

// The keys come in the order members() gives them, so comparing the result with a list checks the
// members' order as well as their names.
Strings keysOf(const jsonx::Value& v) {
  Strings keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  return keys;
}

// With position 0, rfind can match only at the very start, so a prefix that occurs later in s does
// not count. An empty prefix matches everything.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The digest of the agent registry, pinned as 64 hex digits. The registry command is checked
// against it in text and JSON, and so are the digest file and the report of the evidence freeze,
// so a registry whose digest differs fails in both places.
const char* const kDigest = "b1309a99ea49580f26d519381be4b0973d9d5292fe00d11fa1e3650c8b73dc6b";

// Code 2 stands for words the program cannot use as a command line (a missing or unknown command,
// flag or id, and the usage text of -h); code 1 for a command that was understood and then failed.
// An unknown agent id is of the second kind.
TEST(AgentFront, WordsAndRefusals) {
  struct Case {
    Strings args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  const Case cases[] = {
      {{}, 2, "missing agent command\n"},
      {{"List"}, 2, "unknown agent command: List\n"},
      {{"registry"}, 2, "missing agent registry command\n"},
      {{"registry", "check"}, 2, "unknown agent registry command: check\n"},
      {{"evidence"}, 2, "missing agent evidence command\n"},
      {{"evidence", "thaw"}, 2, "unknown agent evidence command: thaw\n"},
      {{"task"}, 2, "missing agent task command\n"},
      {{"task", "remove"}, 2, "unknown agent task command: remove\n"},
      {{"list", "-h"}, 2, "Usage of agent list:\n..."},
      {{"list", "--JSON"}, 2, "flag provided but not defined: -JSON\n..."},
      {{"registry", "validate", "--bogus"}, 2, "flag provided but not defined: -bogus\n..."},
      {{"task", "create", "--goal"}, 2, "flag needs an argument: -goal\n..."},
      {{"show"}, 2, "missing agent id\n"},
      {{"show", ""}, 2, "missing agent id\n"},
      {{"show", "agente-smith", "-v"}, 2, "unknown agent show flag: -v\n"},
      {{"show", "--JSON", "agente-smith"}, 2, "unknown agent show flag: --JSON\n"},
      {{"show", "AGENTE-SMITH"}, 1, "unknown agent: AGENTE-SMITH\n"},
      {{"show", "x\ny"}, 1, "unknown agent: \"x\\ny\"\n"},
      {{"review"}, 1, "agent review failed: ..."},
      {{"review", "--input", ""}, 1, "agent review failed: ..."},
      {{"evidence", "freeze"}, 1, "agent evidence freeze failed: output dir is required\n"},
      {{"evidence", "freeze", "--output", " \t", "--json"}, 1, "agent evidence freeze failed: output dir is required\n"},
      {{"task", "list"}, 1, "agent task list failed: ..."},
      {{"task", "create", "--goal", "g", "--scope", "s"}, 1, "agent task create failed: mission dir is required\n"},
      {{"closeout"}, 1, "agent closeout failed: mission dir is required\n"},
      {{"closeout", "--mission-dir", "m"}, 1, "agent closeout failed: output dir is required\n"},
  };
  // One directory serves every row as working directory, so the single check after the loop covers
  // them all. A relative path such as the "m" given to closeout would appear in it.
  TempDir work;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = agent(c.args, work.path());
    EXPECT_EQ(r.code, c.code);
    // Usage texts and refusals go to standard error alone, so a script reading standard output
    // never takes one for a result.
    EXPECT_EQ(r.out, "");
    // The size test comes first because size() - 3 would wrap around for a shorter text. Where an
    // expected text has a newline before the dots, as in "flag needs an argument: -goal\n...", the
    // whole first line is compared exactly and only the usage text after it is left open.
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_TRUE(startsWith(r.err, c.err.substr(0, c.err.size() - 3))) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  // None of the refusals wrote anything into the working directory.
  EXPECT_TRUE(testsupport::names(work.path()).empty());
  // The table compares only the beginning of a usage text, so this looks further inside one for
  // the note that --agent may be given more than once.
  EXPECT_NE(agent({"task", "create", "-h"}).err.find("allowed agent id; repeatable"), std::string::npos);
}

TEST(AgentRegistry, DigestValidateListAndShow) {
  // Two separate runs must print the same digest: one that depended on anything differing between
  // processes, such as addresses or an unordered container's order, could not be pinned.
  for (int i = 0; i < 2; ++i) {
    auto d = agent({"registry", "digest"});
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.out, std::string("registry_digest_sha256: ") + kDigest + "\n");
  }
  EXPECT_EQ(agent({"registry", "digest", "--json"}).out,
            std::string("{\n  \"registry_digest_sha256\": \"") + kDigest + "\"\n}\n");
  auto v = agent({"registry", "validate"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, "Tavrin Agent Registry Validation\nstatus: PASS\n");
  auto vj = agent({"registry", "validate", "--json"});
  EXPECT_EQ(vj.code, 0);
  EXPECT_EQ(vj.out, "{\n  \"status\": \"PASS\"\n}\n");

  auto l = agent({"list"});
  EXPECT_EQ(l.code, 0);
  const Strings ls = lines(l.out);
  // 21 lines are the heading and 20 agents, so ls[2] is the second agent. This is an ASSERT
  // because the lines below index into the list, and a shorter output must end the test before
  // they do.
  ASSERT_EQ(ls.size(), 21u);
  EXPECT_EQ(ls[0], "Tavrin Agent Mesh Registry");
  EXPECT_EQ(ls[2], "agent: agente-mp role=MAPPER recommendation_only=true");
  // Here --json follows a plain word and has no effect: the output is the text listing, with
  // neither word refused. The show command below differs, taking --json on either side of the id.
  EXPECT_EQ(agent({"list", "extra", "--json"}).out, l.out);
  auto lj = agent({"list", "--json"});
  EXPECT_EQ(lj.code, 0);
  const jsonx::Value list = parsed(lj.out);
  ASSERT_TRUE(list.isArray());
  ASSERT_EQ(list.size(), 20u);
  for (const auto& a : list.items()) {
    // The comparison is in order, so a member added, dropped or moved in the JSON listing fails
    // here for the agent concerned.
    EXPECT_EQ(keysOf(a), (Strings{"agent_id", "role", "title", "outputs", "recommendation_only", "forbidden_actions"}));
    EXPECT_EQ(a.find("forbidden_actions")->size(), 12u);
  }

  auto s = agent({"show", "agente-smith"});
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.out,
            "Tavrin Agent\nagent_id: agente-smith\nrole: TOOLSMITH\ntitle: Toolsmith\nrecommendation_only: true\n"
            "outputs: ToolPlan,ValidatorPlan,PatchProposal\n");
  // Only the first id that is not empty counts: a second id is ignored, and an empty word before
  // the id is skipped. An empty word alone leaves no id, which the refusals above expect as
  // "missing agent id".
  EXPECT_EQ(agent({"show", "agente-smith", "agente-mp"}).out, s.out);
  EXPECT_EQ(agent({"show", "", "agente-smith"}).out, s.out);
  auto sj = agent({"show", "--json", "agente-smith"});
  EXPECT_EQ(sj.code, 0);
  EXPECT_EQ(agent({"show", "agente-smith", "--json"}).out, sj.out);
  EXPECT_EQ(parsed(sj.out).getString("title"), "Toolsmith");
}

// The first three rows are one proposal written in three ways and must get the same verdict:
// layout does not matter, nor does the case of member names, and an unknown member such as "x" is
// passed over.
TEST(AgentReview, VerdictsFromProposalFiles) {
  TempDir dir;
  const std::string compact = R"({"proposal_id":"p-1","agent_id":"agente-smith","actions":["restart_service"]})";
  const std::string deny = "Tavrin Agent Review\nstatus: DENY\nfinding: forbidden_action:restart_service\n";
  struct Case {
    const char* name;
    std::string text;
    std::string out;
  };
  const Case cases[] = {
      {"compact", compact, deny},
      {"indented with a final newline",
       "{\n  \"proposal_id\": \"p-1\",\n  \"agent_id\": \"agente-smith\",\n  \"actions\": [\n    \"restart_service\"\n"
       "  ]\n}\n",
       deny},
      {"member names in another case", R"({"PROPOSAL_ID":"p-1","AGENT_ID":"agente-smith","Actions":["restart_service"],"x":1})",
       deny},
      {"allowed", R"({"proposal_id":"p","agent_id":"agente-mp","actions":["RESTART_SERVICE"]})",
       "Tavrin Agent Review\nstatus: ALLOW_RECOMMENDATION\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same p.json, and write gives back its path, so the file is in place
    // before the program starts.
    auto r = agent({"review", "--input", dir.write("p.json", c.text)});
    EXPECT_EQ(r.code, 0);  // a completed review exits 0 on either verdict
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  auto j = agent({"review", "--input", dir.write("p.json", compact), "--json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_EQ(j.out,
            "{\n  \"status\": \"DENY\",\n  \"envelope_agent_id\": \"agente-smith\",\n  \"proposal_id\": \"p-1\",\n"
            "  \"runtime_mutation_allowed\": false,\n  \"findings\": [\n    \"forbidden_action:restart_service\"\n  ]\n}\n");
  // A proposal without an actions member is accepted as one that asks for nothing. The findings
  // member is left out when there are none, where the denied proposal above has a list.
  auto a = agent({"review", "--json", "--input", dir.write("a.json", R"({"proposal_id":"q","agent_id":"agente-mp"})")});
  EXPECT_EQ(a.out,
            "{\n  \"status\": \"ALLOW_RECOMMENDATION\",\n  \"envelope_agent_id\": \"agente-mp\",\n  \"proposal_id\": \"q\",\n"
            "  \"runtime_mutation_allowed\": false\n}\n");
}

// A proposal that cannot be judged must not look judged: the exit code is 1, standard output stays
// empty in both output forms, and the reason is a single line on standard error. The unknown agent
// is refused in this way too, although its file parses, rather than getting a DENY.
TEST(AgentReview, RefusedInputsPrintNoVerdict) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string err;  // prefix
  };
  const Case cases[] = {
      {"byte-order mark", dir.write("bom.json", "\xEF\xBB\xBF{\"agent_id\":\"agente-smith\"}"), "agent review failed: "},
      {"empty file", dir.write("empty.json", ""), "agent review failed: "},
      {"missing file", dir.at("missing.json"), "agent review failed: "},
      {"a directory", dir.mkdir("d"), "agent review failed: "},
      {"trailing text", dir.write("t.json", "{\"agent_id\":\"agente-smith\"} x"), "agent review failed: "},
      {"unknown agent", dir.write("u.json", R"({"agent_id":"agente-x","actions":["restart_service"]})"),
       "agent review failed: unknown agent agente-x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty string stands for the run without the flag. It is tested before being added, since
    // passing it on would give the program an extra empty argument.
    for (const char* json : {"", "--json"}) {
      Strings args = {"review", "--input", c.path};
      if (*json) args.push_back(json);
      auto r = agent(args);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
      EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
  }
}

// The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The review does not refuse the file for
// them but replaces them, so that its own JSON output can be parsed again.
TEST(AgentReview, ProposalTextOutsideUTF8) {
  TempDir dir;
  auto r = agent({"review", "--json", "--input",
                  dir.write("p.json", "{\"proposal_id\":\"p\xff\",\"agent_id\":\"agente-smith\",\"actions\":[\"x\xfe\"]}")});
  EXPECT_EQ(r.code, 0) << r.err;
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character: the one bad byte after "p"
  // becomes one such character.
  EXPECT_EQ(parsed(r.out).getString("proposal_id"), "p\xEF\xBF\xBD");
}

TEST(AgentSimulate, ThirteenLines) {
  auto r = agent({"simulate"});
  EXPECT_EQ(r.code, 0);
  // Six lines of heading and flags and seven tasks make the thirteen. The whole text is compared,
  // so the order of the tasks and the agent each one goes to are fixed here as well.
  EXPECT_EQ(r.out,
            "Tavrin Era24 Agent Mesh Simulation\nstatus: PASS\nmission_id: era24-first-source-sim\n"
            "runtime_mutation: false\nnetwork_mutation: false\nnode_admission: false\n"
            "task: task-001 agent=agente-orchestrator output=MissionPlan\n"
            "task: task-002 agent=agente-mp output=CandidateMap\n"
            "task: task-003 agent=agente-scout output=SkillCandidate\n"
            "task: task-004 agent=agente-base output=GateExpansionDraft\n"
            "task: task-005 agent=agente-guardian output=GuardianVerdict\n"
            "task: task-006 agent=agente-evidence output=EvidenceBundle\n"
            "task: task-007 agent=agente-smith output=ValidatorPlan\n");
  auto j = agent({"simulate", "--json"});
  EXPECT_EQ(j.code, 0);
  const jsonx::Value v = parsed(j.out);
  // find answers null for a member that is not there: a simulation without findings leaves the
  // member out instead of writing an empty list.
  EXPECT_EQ(v.find("findings"), nullptr);
  EXPECT_FALSE(v.find("public_exposure")->asBool());
}

TEST(AgentEvidenceFreeze, WritesSevenFiles) {
  TempDir dir;
  const std::string out = dir.at("o");
  // The output directory already holds a file and a folder the freeze did not make. It must accept
  // such a directory, keep both, and list the file, but not the folder, in its sums.
  dir.write("o/LEFT.txt", "left by the operator\n");
  dir.mkdir("o/sub");
  auto r = agent({"evidence", "freeze", "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out), (Strings{"Tavrin Agent Evidence Freeze", "status: PASS", "output_dir: " + out,
                                   "report: " + platform::join(out, "ERA24_AGENT_MESH_EVIDENCE_REPORT.md"),
                                   "sha256sums: " + platform::join(out, "SHA256SUMS.txt")}));
  // Nine names: the seven files the freeze writes, and LEFT.txt and sub, which were there before.
  // Any lock, journal or temporary file left after a good run would show up here as an extra name.
  EXPECT_EQ(testsupport::names(out),
            (Strings{"AGENT_GUARDIAN_SMITH_DENIAL.json", "AGENT_REGISTRY.json", "AGENT_REGISTRY_DIGEST.txt",
                     "AGENT_SIMULATION.json", "AGENT_TASK_GRAPH.json", "ERA24_AGENT_MESH_EVIDENCE_REPORT.md", "LEFT.txt",
                     "SHA256SUMS.txt", "sub"}));
  const std::string digest = testsupport::readAll(dir.at("o/AGENT_REGISTRY_DIGEST.txt"));
  EXPECT_EQ(digest, std::string(kDigest) + "\n");
  // 64 hex digits and one newline.
  EXPECT_EQ(digest.size(), 65u);
  const Strings report = lines(testsupport::readAll(dir.at("o/ERA24_AGENT_MESH_EVIDENCE_REPORT.md")));
  // An ASSERT, since the fixed positions 4 and 8 are read next. The time differs from run to run,
  // so only its shape is checked, for example 20240102T030405Z.
  ASSERT_EQ(report.size(), 21u);
  EXPECT_TRUE(std::regex_match(report[4], std::regex("timestamp_utc: [0-9]{8}T[0-9]{6}Z")));
  EXPECT_EQ(report[8], std::string("- registry_digest: ") + kDigest);
  const std::string sums = testsupport::readAll(dir.at("o/SHA256SUMS.txt"));
  // Six of the written files and LEFT.txt make seven lines. The sums file does not list itself, as
  // its digest would have to be part of the text it is taken from.
  EXPECT_EQ(lines(sums).size(), 7u);
  EXPECT_NE(sums.find("  ./LEFT.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("sub"), std::string::npos);
  // Lets the system's own sha256sum read the list, where there is one. It runs from inside the
  // directory because the list names its files relative to it, as "./LEFT.txt".
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    auto check = testsupport::runShell("cd " + testsupport::shellQuoted(out) + " && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out << check.err;
  }
  // The second freeze goes into the directory the first one filled, so this also checks that
  // existing evidence files are replaced and not refused.
  auto j = agent({"evidence", "freeze", "--output", out, "--json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_EQ(keysOf(parsed(j.out)), (Strings{"status", "output_dir", "report_path", "sha256sums"}));
}

// The freeze with each change it makes on disk failing in turn, one per run: the run ends with
// the failure named, every file it leaves is whole (the ones it writes the same every time as a
// full run writes them), and no temporary file stays behind, except the one whose removal was
// the change that failed (the folder's lock file too, whose removal cannot fail a run that has
// written everything). The run past the last change writes the whole directory.
TEST(AgentEvidenceFreeze, AFailedChangeAtAnyPointLeavesOnlyWholeFiles) {
  TempDir dir;
  // A full, undisturbed run to measure the others by: its names and file contents are what each
  // failing run is compared with.
  const std::string whole = dir.at("whole");
  ASSERT_EQ(agent({"evidence", "freeze", "--output", whole}).code, 0);
  const std::string out = dir.at("o");
  const Strings freeze = {"agent", "evidence", "freeze", "--output", out};
  // Starts true only to enter the loop; each run then sets it to whether its n-th change was
  // reached and made to fail. The limit of 200 stops the loop if the failures never run out, and
  // the check of fired after the loop turns that into a test failure.
  bool fired = true;
  int n = 1;
  for (; fired && n < 200; n++) {
    SCOPED_TRACE("change " + std::to_string(n));
    // Each run starts without the directory. With files left from the run before, the program
    // could make other changes, and the n-th would no longer be the next step of the same
    // sequence.
    ASSERT_FALSE(platform::removeAll(out));
    const ProgramResult r = testsupport::runFailingAt(testsupport::tavrinctlBin(), freeze, n, fired);
    if (!fired) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      break;
    }
    // The opening bracket after the number is part of the match: without it, "change 1" would also
    // fit the message of change 12.
    const std::string line = "injected failure at change " + std::to_string(n) + " (";
    ASSERT_TRUE(startsWith(r.err, line)) << r.err;
    // Remembered for the check of the leftovers below: a temporary file may stay behind only when
    // removing something was the change that failed.
    const bool removal = startsWith(r.err, line + "remove ");
    // Letting the folder's lock go is the run's last change, after the whole directory is
    // written: the run has ended well, and the lock file it leaves the next run takes over.
    if (startsWith(r.err, line + "remove " + platform::join(out, evidencekit::kOutputLockName) + ")\n")) {
      EXPECT_EQ(r.code, 0) << r.err;
      // The lock is taken out of the list before comparing, because its removal is what failed and
      // the complete run has no such file. Everything else must match.
      Strings left = testsupport::names(out);
      left.erase(std::remove(left.begin(), left.end(), evidencekit::kOutputLockName), left.end());
      EXPECT_EQ(left, testsupport::names(whole));
      continue;
    }
    // The journal of the placing goes once every file is in place and synced: a failed removal,
    // or a failed sync after it, leaves the journal for the next run (which finds the placing
    // finished) and the run has ended well.
    const std::string journal = platform::join(out, evidencekit::kActJournalName);
    // A failed sync of the folder counts here only together with exit code 0. The same folder may
    // also be synced earlier in the run, where a failure does stop it; such a run has a nonzero
    // code and goes on to the general checks below.
    if (startsWith(r.err, line + "remove " + journal + ")\n") ||
        (r.code == 0 && startsWith(r.err, line + "sync " + out + ")\n"))) {
      EXPECT_EQ(r.code, 0) << r.err;
      Strings left = testsupport::names(out);
      // Both names are let pass, since either the journal or the lock may still be there after
      // this ending; all the evidence files must be present.
      std::erase_if(left, [](const std::string& name) {
        return name == evidencekit::kOutputLockName || name == evidencekit::kActJournalName;
      });
      EXPECT_EQ(left, testsupport::names(whole));
      continue;
    }
    // The file the sums check makes to read the folder's clock: without it, every listed file is
    // hashed again, and the run ends well.
    if (startsWith(r.err, line + "create " + out + ")\n")) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(testsupport::names(out), testsupport::names(whole));
      continue;
    }
    // Every change not singled out above must stop the run: exit code 1, the command named at the
    // start of a line, and the injected failure given as the reason. A program that ignored a
    // failed write would be caught here.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("\nagent evidence freeze failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": injected failure\n"), std::string::npos) << r.err;
    // When the failure came before the directory was made there is nothing to look at, and the
    // next change is tried.
    if (!platform::exists(out)) continue;
    for (const std::string& name : testsupport::names(out)) {
      SCOPED_TRACE(name);
      if (platform::isTempName(name)) {
        EXPECT_TRUE(removal);
        continue;
      }
      // A file that is there must already have its full contents, however early the run stopped;
      // one that is missing is no fault. The names are therefore taken from the stopped run and
      // not from the complete one.
      const std::string got = testsupport::readAll(platform::join(out, name));
      const std::string want = testsupport::readAll(platform::join(whole, name));
      // The report is dated, and the sums list its digest: the same lines, of other values.
      if (name == "ERA24_AGENT_MESH_EVIDENCE_REPORT.md" || name == "SHA256SUMS.txt")
        EXPECT_EQ(lines(got).size(), lines(want).size());
      else
        EXPECT_EQ(got, want);
    }
  }
  // Tells the two ways out of the loop apart: false means a run got past its last change, true
  // that 200 was reached with changes still failing.
  EXPECT_FALSE(fired);
  EXPECT_EQ(testsupport::names(out), testsupport::names(whole));
}

TEST(AgentEvidenceFreeze, RefusalsAndAPlantedLink) {
  TempDir dir;
  const std::string file = dir.write("file", "x");
  // The output path is an existing file, not a directory. Both output forms must refuse it, and
  // the file must keep its contents, which is checked after the loop.
  for (const char* json : {"", "--json"}) {
    Strings args = {"evidence", "freeze", "--output", file};
    if (*json) args.push_back(json);
    auto r = agent(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(startsWith(r.err, "agent evidence freeze failed: ")) << r.err;
  }
  EXPECT_EQ(testsupport::readAll(file), "x");

  const std::string target = dir.write("elsewhere.json", "keep me\n");
  const std::string out = dir.mkdir("reused");
  // The link bears the name of a file the freeze writes and points outside the output directory.
  // makeSymlink answers an error that counts as true on failure, as where links need special
  // rights, and the rest is then skipped; the checks above have run by then.
  if (platform::makeSymlink(target, platform::join(out, "AGENT_SIMULATION.json")))
    GTEST_SKIP() << "links cannot be made here";
  auto r = agent({"evidence", "freeze", "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  // The freeze has to replace the link itself. Writing through it would change the target, and the
  // second check would then still find a link in place of a regular file.
  EXPECT_EQ(testsupport::readAll(target), "keep me\n");
  EXPECT_EQ(testsupport::typeOf(platform::join(out, "AGENT_SIMULATION.json")), platform::FileType::Regular);
}

// The mission file that task create stores, by its printed id.
std::string missionIdOf(const ProgramResult& r) {
  // 12 is the length of "mission_id: ", so what is left is the id alone. Without such a line the
  // test is marked as failed and gets an empty id, since this function cannot end its caller.
  for (const auto& l : lines(r.out))
    if (startsWith(l, "mission_id: ")) return l.substr(12);
  ADD_FAILURE() << r.out << r.err;
  return "";
}

TEST(AgentTasks, CreateListAndTheSameMissionAgain) {
  TempDir dir;
  const std::string missions = dir.at("missions");
  // mkdir makes the directory that missions already names, as at only gives a path. The listing is
  // thus of an existing, empty directory, for which JSON output is null and not an empty list.
  auto empty = agent({"task", "list", "--dir", dir.mkdir("missions")});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "Tavrin Agent Tasks\n");
  EXPECT_EQ(agent({"task", "list", "--dir", missions, "--json"}).out, "null\n");

  auto a = agent({"task", "create", "--output", missions, "--goal", "map A-J", "--scope", "lab", "--agent", "agente-mp",
                  "--agent", "agente-guardian"});
  EXPECT_EQ(a.code, 0) << a.err;
  const std::string id = missionIdOf(a);
  EXPECT_EQ(a.out, "Tavrin Agent Task Create\nstatus: PASS\nmission_id: " + id + "\noperator_status: PENDING_REVIEW\n");
  // The same mission with the agents in the other order and spaces, a tab and a newline around
  // goal and scope. The id must not change, and the store must hold one file, not two: the id
  // comes from the trimmed texts and does not depend on the agents' order.
  auto b = agent({"task", "create", "--agent", "agente-guardian", "--goal", "  map A-J\t", "--scope", "\nlab ",
                  "--agent", "agente-mp", "--output", missions});
  EXPECT_EQ(missionIdOf(b), id);
  EXPECT_EQ(testsupport::names(missions), Strings{id + ".json"});

  auto html = agent({"task", "create", "--output", missions, "--goal", "a<b & c", "--scope", "s", "--json"});
  EXPECT_EQ(html.code, 0);
  const jsonx::Value rec = parsed(html.out);
  EXPECT_EQ(rec.getString("goal"), "a<b & c");
  EXPECT_NE(html.out.find("\"goal\": \"a<b & c\""), std::string::npos);
  const std::string stored = testsupport::readAll(platform::join(missions, rec.getString("mission_id") + ".json"));
  EXPECT_NE(stored.find("\"goal\": \"a\\u003cb \\u0026 c\""), std::string::npos) << stored;

  auto l = agent({"task", "list", "--dir", missions});
  EXPECT_EQ(l.code, 0);
  // The heading and two missions; creating the first mission twice added only one.
  EXPECT_EQ(lines(l.out).size(), 3u);
  EXPECT_NE(l.out.find("mission: " + id + " status=PENDING_REVIEW goal=map A-J\n"), std::string::npos);
  auto lj = agent({"task", "list", "--dir", missions, "--json"});
  EXPECT_EQ(parsed(lj.out).size(), 2u);
}

TEST(AgentTasks, CreateRefusalsWriteNothing) {
  TempDir dir;
  const std::string missions = dir.at("m");
  struct Case {
    Strings args;
    std::string out;
  };
  // The first row shows that all findings are reported at once, and that a goal of one space
  // counts as none. In the third, the agent name holds a line break: the finding is quoted and
  // escaped, as "status: PASS" would otherwise stand on a line of its own in the output.
  const Case cases[] = {
      {{"--goal", " ", "--agent", "agente-x"}, "status: FAIL\nfinding: goal_required\nfinding: scope_required\n"
                                               "finding: unknown_agent:agente-x\n"},
      {{"--goal", "g", "--scope", "s", "--agent", ""}, "status: FAIL\nfinding: unknown_agent:\n"},
      {{"--goal", "g", "--scope", "s", "--agent", "a\nstatus: PASS"},
       "status: FAIL\nfinding: \"unknown_agent:a\\nstatus: PASS\"\n"},
      {{"--goal", "g", "--json"}, "{\n  \"status\": \"FAIL\",\n  \"findings\": [\n    \"scope_required\"\n  ]\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Strings args = {"task", "create", "--output", missions};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = agent(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Looks at the parent directory, so it also shows that a refused create does not even make the
  // output directory "m".
  EXPECT_TRUE(testsupport::names(dir.path()).empty());
}

TEST(AgentTasks, TextOutsideUTF8) {
  if (platform::separator() != '/') GTEST_SKIP() << "arguments outside UTF-8 reach programs only on POSIX";
  TempDir dir;
  auto r = agent({"task", "create", "--output", dir.path(), "--goal", "g\xff", "--scope", "s", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"goal\": \"g\\ufffd\""), std::string::npos) << r.out;
  auto bad = agent({"task", "create", "--output", dir.path(), "--goal", "g", "--scope", "s", "--agent", "\xfe"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "status: FAIL\nfinding: unknown_agent:\xEF\xBF\xBD\n");
  auto l = agent({"task", "list", "--dir", dir.path()});
  EXPECT_EQ(l.code, 0);
  EXPECT_NE(l.out.find(" goal=g\xEF\xBF\xBD\n"), std::string::npos) << l.out;
}

// Opening a FIFO for reading normally waits until someone opens it for writing, which nobody does
// here. The name ends in .json, so the commands take it for a mission file and have to notice what
// it is without waiting.
TEST(AgentTasks, AFifoFailsTheListingInsteadOfHangingIt) {
  TempDir dir;
  const std::string fifo = dir.at("pipe.json");
  if (!testsupport::makeFifo(fifo)) GTEST_SKIP() << "no FIFOs here";
  auto r = testsupport::finishesWithoutBlocking([&] { return agent({"task", "list", "--dir", dir.path()}); }, {fifo});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(startsWith(r.err, "agent task list failed: ")) << r.err;
  // The closeout names it as a mission it cannot read.
  auto c = testsupport::finishesWithoutBlocking(
      [&] { return agent({"closeout", "--mission-dir", dir.path(), "--output", dir.at("out"), "--json"}); }, {fifo});
  // Unlike the listing, the closeout treats this as a result and not as an error of the run: the
  // code is 1, but the finding is in the JSON on standard output and standard error is empty. Only
  // the last finding is looked at, so others may stand before it.
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "");
  const jsonx::Value v = parsed(c.out);
  ASSERT_NE(v.find("findings"), nullptr) << c.out;
  EXPECT_EQ(v.find("findings")->items().back().asString(), "mission_unreadable:pipe.json");
}

// Makes a mission through the program itself and answers the path of its file, which is named
// after the id. Different goals give the tests separate files in one directory.
std::string create(const std::string& dir, const std::string& goal) {
  auto r = agent({"task", "create", "--output", dir, "--goal", goal, "--scope", "s"});
  EXPECT_EQ(r.code, 0) << r.err;
  return platform::join(dir, missionIdOf(r) + ".json");
}

// Changes the first occurrence only, and insists that there is one: if the stored layout changed,
// the mission would otherwise stay as it was and the test would check nothing. An ASSERT here ends
// this function but not the test that called it.
void replaceIn(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = testsupport::readAll(path);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  ASSERT_FALSE(platform::writeFileAtomic(path, text.replace(at, from.size(), to)));
}

TEST(AgentCloseout, EmptyCleanAndMissingDirectories) {
  TempDir dir;
  const std::string missions = dir.mkdir("m");
  // Having no missions is a failure, yet the closeout still writes its three files, so there is a
  // record of it: the index is null and the report counts 0 missions.
  auto e = agent({"closeout", "--mission-dir", missions, "--output", dir.at("c0")});
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(lines(e.out)[1], "status: FAIL");
  EXPECT_EQ(testsupport::names(dir.at("c0")),
            (Strings{"AGENT_MISSION_CLOSEOUT_REPORT.md", "AGENT_MISSION_INDEX.json", "SHA256SUMS.txt"}));
  EXPECT_EQ(testsupport::readAll(dir.at("c0/AGENT_MISSION_INDEX.json")), "null\n");
  EXPECT_NE(testsupport::readAll(dir.at("c0/AGENT_MISSION_CLOSEOUT_REPORT.md")).find("- missions_checked: 0\n"),
            std::string::npos);
  auto ej = agent({"closeout", "--mission-dir", missions, "--output", dir.at("c0"), "--json"});
  EXPECT_EQ(ej.code, 1);
  EXPECT_NE(ej.out.find("\"no_missions\""), std::string::npos);

  create(missions, "g");
  auto ok = agent({"closeout", "--mission-dir", missions, "--output", dir.at("c1")});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(lines(ok.out),
            (Strings{"Tavrin Agent Closeout", "status: PASS", "output_dir: " + dir.at("c1"),
                     "report: " + dir.at("c1/AGENT_MISSION_CLOSEOUT_REPORT.md"),
                     "sha256sums: " + dir.at("c1/SHA256SUMS.txt")}));

  // A mission directory that is not there is an error, unlike an empty one: the message goes to
  // standard error, nothing is printed as a result, and the output directory is not made.
  auto missing = agent({"closeout", "--mission-dir", dir.at("nowhere"), "--output", dir.at("c2")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(startsWith(missing.err, "agent closeout failed: ")) << missing.err;
  EXPECT_FALSE(platform::exists(dir.at("c2")));
}

TEST(AgentCloseout, TheReportTellsWhatTheMissionsHold) {
  TempDir dir;
  const std::string missions = dir.mkdir("m");
  create(missions, "clean");
  // One exposed mission beside a clean one is enough to turn the report's line to true, while
  // runtime_mutation, which neither mission claims, stays false.
  replaceIn(create(missions, "exposed"), "\"public_exposure\": false", "\"public_exposure\": true");
  auto r = agent({"closeout", "--mission-dir", missions, "--output", dir.at("c")});
  EXPECT_EQ(r.code, 1);
  const std::string report = testsupport::readAll(dir.at("c/AGENT_MISSION_CLOSEOUT_REPORT.md"));
  EXPECT_NE(report.find("status: FAIL\n"), std::string::npos);
  EXPECT_NE(report.find("- public_exposure: true\n"), std::string::npos) << report;
  EXPECT_NE(report.find("- runtime_mutation: false\n"), std::string::npos) << report;
}

TEST(AgentCloseout, ADamagedMissionCannotSlipPast) {
  TempDir dir;
  const std::string missions = dir.mkdir("m");
  create(missions, "clean");
  const std::string damaged = create(missions, "damaged");
  // The flag now holds the string "true" and not the boolean. Reading it as false would hide the
  // claim, so the record must count as unreadable.
  replaceIn(damaged, "\"public_exposure\": false", "\"public_exposure\": \"true\"");
  // An index from an earlier closeout into the same directory is still no mission.
  dir.write("m/AGENT_MISSION_INDEX.json", "[]\n");

  // The listing skips it silently...
  auto l = agent({"task", "list", "--dir", missions});
  EXPECT_EQ(l.code, 0);
  // The heading and the clean mission: neither the damaged file nor the index is listed.
  EXPECT_EQ(lines(l.out).size(), 2u);
  EXPECT_EQ(l.err, "");
  // ...but the closeout fails by its name.
  auto r = agent({"closeout", "--mission-dir", missions, "--output", dir.at("c"), "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value v = parsed(r.out);
  EXPECT_EQ(v.getString("status"), "FAIL");
  ASSERT_NE(v.find("findings"), nullptr);
  EXPECT_EQ(v.find("findings")->items().back().asString(), "mission_unreadable:" + platform::baseName(damaged));
  // Exactly one finding, so the index, though its name ends in .json, is not reported as an
  // unreadable mission.
  EXPECT_EQ(v.find("findings")->size(), 1u);
}

// A stored file named like a mission file that claims public exposure but cannot be read as
// a mission, whatever the reason and whatever it holds, fails the closeout by its file name;
// the report never reads as though it were not there. The listing keeps listing what it can.
TEST(AgentCloseout, AMissionThatCannotBeReadFailsItWhateverTheReason) {
  struct Case {
    const char* name;
    // Makes the exposed mission (written at path) unreadable, or puts the claim into another
    // file in its place; returns the file that now holds it ("": not possible here).
    std::string (*spoil)(const std::string& path);
    int listCode;  // the listing's exit code: it skips what is no JSON, fails on what it cannot read
  };
  // Replaces the exposed mission by a file of another name holding text.
  static const auto instead = [](const std::string& path, const std::string& name, const std::string& text) {
    // The original is removed first, so that the new file alone makes the claim. This helper is
    // static because the rows' lambdas must capture nothing to become plain function pointers, and
    // they may still use a static variable.
    EXPECT_FALSE(platform::removeFile(path));
    const std::string other = platform::join(platform::dirName(path), name);
    EXPECT_FALSE(platform::writeFileAtomic(other, text));
    return other;
  };
  const Case cases[] = {
      {"nested deeper than the limit",
       [](const std::string& path) {
         // As many brackets are closed as opened, so the text is well formed and its depth, one
         // level past kMaxDepth before the record itself is counted, is all that is wrong with it.
         replaceIn(path, "\"public_exposure\": true",
                   "\"public_exposure\": true, \"note\": " + testsupport::repeat("[", jsonx::kMaxDepth + 1) +
                       testsupport::repeat("]", jsonx::kMaxDepth + 1));
         return path;
       },
       0},
      {"a syntax error",
       [](const std::string& path) {
         // The added comma ends up before another comma or before the closing brace, and JSON
         // allows neither.
         replaceIn(path, "\"public_exposure\": true", "\"public_exposure\": true,");
         return path;
       },
       0},
      {"a schema that is a number",
       [](const std::string& path) {
         return instead(path, "evil.json", R"({"schema":1,"mission_id":"evil","public_exposure":true})");
       },
       0},
      {"a list in place of a record",
       [](const std::string& path) { return instead(path, "evil.json", R"([{"public_exposure":true}])"); }, 0},
      {"another schema and a flag stored as a string",
       [](const std::string& path) {
         return instead(path, "other.json", R"({"schema":"tavrin.other.v1","public_exposure":"true"})");
       },
       0},
      {"the closeout index's name over a list that is no index",
       [](const std::string& path) {
         // Bearing the index's name is not enough to be passed over: the contents must be an index
         // too. The "[]" in the test above is accepted, this list is not.
         return instead(path, "AGENT_MISSION_INDEX.json", R"([{"public_exposure":true}])");
       },
       0},
      {"a FIFO named like a mission file",
       [](const std::string& path) {
         EXPECT_FALSE(platform::removeFile(path));
         return testsupport::makeFifo(path) ? path : std::string();
       },
       1},
      {"larger than a document may be",
       [](const std::string& path) {
         // 2^26 is 67108864 bytes, and the file is made one byte longer. resize_file fills the
         // added part with zero bytes, and with an error code passed in it reports failure there
         // instead of throwing, so the row can be skipped.
         std::error_code ec;
         std::filesystem::resize_file(std::filesystem::path(path), (std::uintmax_t{1} << 26) + 1, ec);
         return ec ? std::string() : path;
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string missions = dir.mkdir("m");
    create(missions, "clean");
    const std::string exposed = create(missions, "exposed");
    replaceIn(exposed, "\"public_exposure\": false", "\"public_exposure\": true");
    const std::string spoiled = c.spoil(exposed);
    // Goes on to the next row and prints a note, as GTEST_SKIP would end the whole test and leave
    // the remaining rows untried.
    if (spoiled.empty()) {
      std::cout << "[  SKIPPED ] " << c.name << ": not possible here\n";
      continue;
    }
    const std::string unreadable = "mission_unreadable:" + platform::baseName(spoiled);

    auto j = agent({"closeout", "--mission-dir", missions, "--output", dir.at("cj"), "--json"});
    EXPECT_EQ(j.code, 1) << j.err;
    EXPECT_EQ(j.err, "");
    const jsonx::Value v = parsed(j.out);
    EXPECT_EQ(v.getString("status"), "FAIL");
    // The whole list is compared: the spoiled file is named once and the clean mission beside it
    // causes no finding.
    EXPECT_EQ(testsupport::stringsOf(v.find("findings")), Strings{unreadable}) << j.out;

    auto t = agent({"closeout", "--mission-dir", missions, "--output", dir.at("ct")});
    EXPECT_EQ(t.code, 1) << t.err;
    ASSERT_GE(lines(t.out).size(), 2u) << t.out;
    EXPECT_EQ(lines(t.out)[1], "status: FAIL");
    const std::string report = testsupport::readAll(dir.at("ct/AGENT_MISSION_CLOSEOUT_REPORT.md"));
    EXPECT_NE(report.find("status: FAIL\n"), std::string::npos) << report;
    // Two files are in the directory, but only the clean mission counts as checked; the other
    // appears as a finding.
    EXPECT_NE(report.find("- missions_checked: 1\n"), std::string::npos) << report;

    auto l = agent({"task", "list", "--dir", missions});
    EXPECT_EQ(l.code, c.listCode) << l.err;
  }
}

// Entries named like a mission file that hold no mission the closeout could lose: a directory
// (no mission file at all, as the listing has it), a file that reads cleanly with another
// schema, and the index that an earlier closeout into the mission directory wrote there. Beside
// a valid mission the closeout passes and the listing lists that one mission.
TEST(AgentCloseout, WhatIsNoMissionFileIsPassedOver) {
  struct Case {
    const char* name;
    // Puts one more entry beside the clean mission. Most rows write at a fixed place below dir,
    // while the last needs the mission directory's path to run a closeout into it.
    void (*add)(const TempDir& dir, const std::string& missions);
  };
  const Case cases[] = {
      {"a directory named like a mission file",
       [](const TempDir& dir, const std::string&) { dir.write("m/archive.json/old.json", "{\"public_exposure\": true}\n"); }},
      {"an empty directory named like a mission file", [](const TempDir& dir, const std::string&) { dir.mkdir("m/x.json"); }},
      {"a record of another schema",
       [](const TempDir& dir, const std::string&) {
         // This claims exposure and still does not fail the closeout, because it reads cleanly as
         // a record of another kind. The row of the test above with the same schema differs in
         // storing the flag as a string.
         dir.write("m/other.json", R"({"schema":"tavrin.other.v1","public_exposure":true})");
       }},
      {"the index of an earlier closeout into the mission directory",
       [](const TempDir&, const std::string& missions) {
         // Input and output are the same directory here, so the closeout checked below finds the
         // index, report and sums of this one among the missions.
         auto r = agent({"closeout", "--mission-dir", missions, "--output", missions});
         EXPECT_EQ(r.code, 0) << r.out << r.err;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string missions = dir.mkdir("m");
    create(missions, "clean");
    c.add(dir, missions);
    auto r = agent({"closeout", "--mission-dir", missions, "--output", dir.at("c"), "--json"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const jsonx::Value v = parsed(r.out);
    EXPECT_EQ(v.getString("status"), "PASS") << r.out;
    // A passing closeout leaves the findings member out entirely, so its absence is the check.
    EXPECT_EQ(v.find("findings"), nullptr) << r.out;
    const std::string report = testsupport::readAll(dir.at("c/AGENT_MISSION_CLOSEOUT_REPORT.md"));
    EXPECT_NE(report.find("- missions_checked: 1\n"), std::string::npos) << report;
    auto l = agent({"task", "list", "--dir", missions});
    EXPECT_EQ(l.code, 0) << l.err;
    EXPECT_EQ(lines(l.out).size(), 2u) << l.out;
  }
}

}  // namespace

// The four flows of kez that write or change something (the controlled execution and rollback,
// the bridge admission install and the first run's run) as a black box, on roots built here:
// each reads an option under any spelling of its name as that option, counts every spelling
// of a dry run as one, and refuses an option it does not take, with nothing on disk changed.
// The rows run through kez's entry in this process (tests/entry_runs.h), a few of each table as
// the built program: its exit code, its streams and the disk as the process leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/testsupport/http_server.h"
#include "internal/textutil/textutil.h"
#include "tests/bridge_install_tree.h"
#include "tests/entry_runs.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::compact;
using testsupport::RunAs;
using testsupport::rowRun;
using testsupport::TempDir;

std::string jsonString(const std::string& s) {
  std::string out;
  jsonx::appendString(out, s, false);
  return out;
}

const char* const kManifest = R"({"schema": "kez.epf.controlled_execution.manifest.v1", "execution_id": "exec-1",
 "contract_id": "contract-1", "target_id": "target-1", "adapter_id": "kez.private_file_policy.v1",
 "platform": "linux", "environment": "lab", "scope": "sandbox", "operator": "operator-1", "change_ticket": "CHG-1",
 "target_root": "sandbox", "policy_object": {"rule": "deny"}, "rollback_plan": ["restore previous state"],
 "monitoring_plan": ["watch the sandbox"], "post_execution_freeze_plan": ["freeze evidence"],
 "evidence_refs": ["ticket CHG-1"], "boundary_flags": {"public_exposure": false}})";

// One acting flow: how to lay out a root it acts on, and how it answers.
struct Flow {
  const char* name;
  std::vector<std::string> options;  // the options it takes, in the order its refusal names them
  std::function<Args(const TempDir&)> prepare;  // lays out the root; the words of a run that acts
  int refusedCode;
  std::string refusedStatus, dryRunStatus, actedStatus;
  std::vector<std::string> dryRunBlockers;
};

std::vector<Flow> flows() {
  return {
      {"kez epf controlled-execution",
       {"manifest", "target-manifest", "approval", "operator-phrase", "root", "output", "evidence-output", "dry-run",
        "json", "format", "reason", "ticket", "trace-id", "quiet", "verbose"},
       [](const TempDir& t) {
         return Args{"epf",    "controlled-execution", "--root",     t.mkdir("root"),
                     "--manifest", t.write("m.json", kManifest), "--approval", "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV"};
       },
       0, "BLOCKED_CONTROLLED_EXECUTION_OPTION_REFUSED", "BLOCKED_CONTROLLED_EXECUTION_DRY_RUN",
       "PASS_CONTROLLED_EXECUTION_PERFORMED", {"dry_run_not_supported_for_acting_flow"}},
      {"kez epf controlled-rollback",
       {"rollback", "rollback-pack", "pack", "approval", "operator-phrase", "root", "output", "evidence-output",
        "dry-run", "json", "format", "reason", "ticket", "trace-id", "quiet", "verbose"},
       [](const TempDir& t) {
         // A pack of an execution that made the state file: the rollback removes it.
         const std::string root = t.mkdir("root");
         const std::string state = t.write("root/sandbox/epf-policy-state.json", "{}\n");
         const std::string pack = t.write(
             "pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": \"e\", "
                          "\"target_id\": \"t\", \"target_root\": " + jsonString(platform::dirName(state)) +
                              ", \"state_path\": " + jsonString(state) + ", \"previous_existed\": false}\n");
         return Args{"epf",  "controlled-rollback", "--root", root, "--pack", pack, "--approval",
                     "JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD"};
       },
       0, "BLOCKED_CONTROLLED_ROLLBACK_OPTION_REFUSED", "BLOCKED_CONTROLLED_ROLLBACK_DRY_RUN",
       "PASS_CONTROLLED_ROLLBACK_PERFORMED", {"dry_run_not_supported_for_acting_flow"}},
      {"kez bridge admission-install",
       {"approval", "operator-phrase", "candidate", "package", "package-sha256", "install-root", "output", "root",
        "dry-run", "json", "format", "reason", "ticket", "trace-id", "quiet", "verbose"},
       [](const TempDir& t) {
         // (The candidate is made through kez's entry: it is the fixture, not a row.)
         bridgetree::candidate(t, [](const Args& args, const std::string& dir) {
           return testsupport::runKezEntry(args, dir);
         });
         return bridgetree::installArgs(t);
       },
       2, "BLOCKED", "BLOCKED", "PASS", {"dry_run_not_supported_for_acting_flow"}},
      {"kez first-run run",
       {"dry-run", "evidence-dir", "install-root", "root", "home", "json", "format", "reason", "ticket", "trace-id",
        "quiet", "verbose"},
       [](const TempDir& t) { return Args{"first-run", "run", "--install-root", t.at("inst")}; },
       2, "BLOCKED", "PASS_FIRST_RUN_WIZARD_DRY_RUN", "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY", {}},
  };
}

// A loopback sidecar that passes the pilot, for every pilot of the run.
const testsupport::HTTPServer& sidecar() {
  static testsupport::HTTPServer* const server = [] {
    auto* s = new testsupport::HTTPServer();
    bridgetree::serveSidecar(*s);
    return s;
  }();
  return *server;
}

// The four flows and the two bridge flows that read their words the same way: the pilot, which
// contacts its target whenever its phrase matches (a dry run too), and the admission candidate,
// which writes its package.
std::vector<Flow> flowsThatReadTheirWords() {
  std::vector<Flow> all = flows();
  all.push_back({"kez bridge private-lab-pilot",
                 {"approval", "operator-phrase", "target-url", "output", "root", "dry-run", "json", "format", "reason",
                  "ticket", "trace-id", "quiet", "verbose"},
                 [](const TempDir&) {
                   return Args{"bridge", "private-lab-pilot", "vantel-bridge", "--approval",
                               "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--target-url",
                               "http://127.0.0.1:" + std::to_string(sidecar().port()), "--output", "pilot"};
                 },
                 2, "BLOCKED", "PASS", "PASS", {}});
  all.push_back({"kez bridge admission-candidate",
                 {"approval", "operator-phrase", "pilot-evidence", "output", "root", "dry-run", "json", "format",
                  "reason", "ticket", "trace-id", "quiet", "verbose"},
                 [](const TempDir& t) {
                   bridgetree::pilotEvidence(t);
                   return bridgetree::candidateArgs(t, "package");
                 },
                 2, "BLOCKED", "PASS", "PASS", {}});
  return all;
}

// How the row at index of a table run on every flow goes, where the process adds nothing per flow:
// the first row of the first flow as the program, every other through kez's entry.
RunAs firstFlowRow(const std::vector<Flow>& all, const Flow& flow, std::size_t index) {
  return &flow == &all.front() ? rowRun(index) : RunAs::Entry;
}

// Every path below dir with a file's digest beside it: what a run left on disk.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  (void)platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    std::string line = path;
    if (e.type == platform::FileType::Regular) line += " " + platform::sha256Hex(testsupport::readAll(path));
    out.push_back(line);
    return {};
  });
  return out;
}

struct Answer {
  int code = -1;
  jsonx::Value doc;
  std::string status() const { return doc.getString("status"); }
  std::vector<std::string> blockers() const { return testsupport::stringsOf(doc.find("blockers")); }
};

// A run in the root's folder, its JSON answer read.
Answer kez(RunAs how, const TempDir& t, Args args) {
  args.push_back("--json");
  const auto r = testsupport::runKez(how, args, t.path());
  Answer run{r.code, {}};
  EXPECT_FALSE(jsonx::parse(r.out, run.doc)) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  return run;
}

Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A finding that names a word by its place: the words of a run that acts, then the words added,
// the one named at `at` among those (none where `at` is negative).
std::string placed(const std::string& finding, const Args& acting, int at) {
  if (at < 0) return finding;
  return finding + ":word-" + std::to_string(acting.size() + 1 + static_cast<std::size_t>(at));
}

// A dry run in any spelling, on any of the four flows, is a dry run or refused: the flow never
// acts and nothing on disk changes.
TEST(KezActingOptions, EverySpellingOfADryRunIsOneOrRefused) {
  struct Spelling {
    Args words;
    std::string blocker;  // "" when it counts as a dry run
    int at = -1;          // the place among the words of the word it names
  };
  const std::vector<Spelling> spellings = {
      {{"--dry_run"}, ""},
      {{"--DRY-RUN"}, ""},
      {{"--Dry_Run=yes"}, ""},
      {{"--dry-run", "=true"}, "unknown_word", 1},
      {{"--dry-run", "--DRY_RUN"}, ""},
      {{"--dryrun"}, "unknown_option", 0},
      {{"-dry-run"}, "unknown_option", 0},
      {{"--dry-run =true"}, "unknown_option", 0},
      {{"--dry-run\xe2\x80\x8b"}, "option_control_or_format_character", 0},
      {{"--\xe2\x80\x8b" "dry-run"}, "option_control_or_format_character", 0},
      {{"--dry-run", "--dry-run=false"}, "dry_run_given_twice_with_different_values"},
      {{"--dry-run=FALSE", "--dry_run"}, "dry_run_given_twice_with_different_values"},
  };
  for (const Flow& flow : flows()) {
    SCOPED_TRACE(flow.name);
    TempDir t;
    const Args acting = flow.prepare(t);
    const std::vector<std::string> before = listing(t.path());
    for (const Spelling& s : spellings) {
      SCOPED_TRACE(::testing::PrintToString(s.words));
      const Answer r = kez(rowRun(static_cast<std::size_t>(&s - spellings.data())), t, with(acting, s.words));
      EXPECT_EQ(compact(*r.doc.find("can_execute")), "false");
      if (s.blocker.empty()) {
        EXPECT_EQ(r.status(), flow.dryRunStatus) << compact(r.doc);
        EXPECT_EQ(r.blockers(), flow.dryRunBlockers);
      } else {
        EXPECT_EQ(r.code, flow.refusedCode);
        EXPECT_EQ(r.status(), flow.refusedStatus) << compact(r.doc);
        EXPECT_EQ(r.blockers(), std::vector<std::string>{placed(s.blocker, acting, s.at)});
        EXPECT_EQ(testsupport::stringsOf(r.doc.find("next")),
                  std::vector<std::string>{"run again with only the options the command takes"});
      }
      EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
    }
  }
}

// A dry run written with a dash other than "-" (as a word processor makes "--" into an em dash),
// a switch spelt otherwise followed by "false", and a word the flow does not take are refused,
// naming the word by its place, on every flow: it never acts and nothing on disk changes.
TEST(KezActingOptions, EveryOtherDashAndStrayWordIsRefused) {
  struct Spelling {
    Args words;
    std::string blocker;
    int at = -1;  // the place among the words of the word it names
  };
  std::vector<Spelling> spellings = {
      {{"--DRY-RUN", "false"}, "unknown_word", 1},
      {{"--dry_run", "FALSE"}, "unknown_word", 1},
      {{"--dry-run", "false"}, "unknown_word", 1},
      {{"--Dry-Run", "no"}, "unknown_word", 1},
      {{"extra"}, "unknown_word", 0},
      {{"--dry-run=false", "false"}, "unknown_word", 1},
  };
  // U+2010 to U+2015, U+2212, U+FE58, U+FE63 and U+FF0D, alone and doubled, and as an option's
  // value where the option takes the next word.
  for (const std::string dash : {"\xe2\x80\x90", "\xe2\x80\x91", "\xe2\x80\x92", "\xe2\x80\x93", "\xe2\x80\x94",
                                 "\xe2\x80\x95", "\xe2\x88\x92", "\xef\xb9\x98", "\xef\xb9\xa3", "\xef\xbc\x8d"}) {
    spellings.push_back({{dash + "dry-run"}, "unknown_option", 0});
    spellings.push_back({{dash + dash + "dry-run"}, "unknown_option", 0});
    spellings.push_back({{"--root", dash + "dry-run"}, "option_value_mistyped:--root"});
    spellings.push_back({{"--DRY_RUN", dash}, "unknown_option", 1});
  }
  for (const Flow& flow : flowsThatReadTheirWords()) {
    SCOPED_TRACE(flow.name);
    TempDir t;
    const Args acting = flow.prepare(t);
    const std::vector<std::string> before = listing(t.path());
    for (const Spelling& s : spellings) {
      SCOPED_TRACE(::testing::PrintToString(s.words));
      const Answer r = kez(rowRun(static_cast<std::size_t>(&s - spellings.data())), t, with(acting, s.words));
      EXPECT_EQ(r.code, flow.refusedCode);
      EXPECT_EQ(r.status(), flow.refusedStatus) << compact(r.doc);
      const std::string blocker = placed(s.blocker, acting, s.at);
      EXPECT_EQ(r.blockers(), std::vector<std::string>{blocker});
      EXPECT_EQ(compact(*r.doc.find("can_execute")), "false");
      const std::string message = r.doc.getString("message");
      EXPECT_TRUE(message.starts_with(s.at < 0 ? "Option --root is given a word that begins as an option does"
                                               : "Word " + blocker.substr(blocker.find(":word-") + 6) + " "))
          << message;
      EXPECT_NE(message.find(" (not shown: it may be a secret)"), std::string::npos) << message;
      EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
    }
  }
}

// A typo of each option a flow takes is refused, named by its place with the options the flow
// takes, before anything is written.
TEST(KezActingOptions, AnOptionTheFlowDoesNotTakeIsRefused) {
  for (const Flow& flow : flowsThatReadTheirWords()) {
    SCOPED_TRACE(flow.name);
    TempDir t;
    const Args acting = flow.prepare(t);
    const std::vector<std::string> before = listing(t.path());
    std::string takes;
    for (const std::string& o : flow.options) takes += (takes.empty() ? "--" : ", --") + o;
    for (const std::string& option : flow.options) {
      const std::string typo = "--" + option.substr(0, option.size() - 1);  // the last letter dropped
      SCOPED_TRACE(typo);
      const RunAs how = rowRun(static_cast<std::size_t>(&option - flow.options.data()));
      const Answer r = kez(how, t, with(acting, {typo + "=x"}));
      EXPECT_EQ(r.code, flow.refusedCode);
      EXPECT_EQ(r.status(), flow.refusedStatus) << compact(r.doc);
      EXPECT_EQ(r.blockers(), std::vector<std::string>{placed("unknown_option", acting, 0)});
      EXPECT_EQ(r.doc.getString("message"), "Word " + std::to_string(acting.size() + 1) +
                                                " is an option it does not take (not shown: it may be a secret), so "
                                                "nothing was written; " + flow.name + " takes " + takes + ".");
      EXPECT_EQ(compact(*r.doc.find("can_execute")), "false");
      EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
    }
  }
}

// Every option written in capitals with "_" for "-" is the option: each flow acts as it does
// with the options as documented, and --dry-run=FALSE is no dry run in any of them.
TEST(KezActingOptions, AnyCaseAndUnderscoresNameTheSameOptions) {
  auto shout = [](Args args) {
    for (std::string& w : args)
      if (w.starts_with("--")) w = "--" + textutil::toUpperASCII(textutil::replaceAll(w.substr(2), "-", "_"));
    return args;
  };
  for (const Flow& flow : flowsThatReadTheirWords()) {
    SCOPED_TRACE(flow.name);
    for (const bool falseDryRun : {false, true}) {
      TempDir t;
      Args args = shout(flow.prepare(t));
      if (falseDryRun) args.push_back("--dry-run=FALSE");
      SCOPED_TRACE(::testing::PrintToString(args));
      const Answer r = kez(falseDryRun ? RunAs::Entry : RunAs::Program, t, args);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.status(), flow.actedStatus) << compact(r.doc);
      EXPECT_EQ(r.blockers(), std::vector<std::string>{});
    }
  }
  // The install root named in capitals is where the first run wrote.
  TempDir t;
  ASSERT_EQ(kez(RunAs::Program, t, {"first-run", "run", "--INSTALL_ROOT", t.at("inst")}).code, 0);
  EXPECT_TRUE(platform::exists(platform::join({t.at("inst"), "state", "current-state.json"})));
  EXPECT_FALSE(platform::exists(t.at(".kez")));
}

// The words kez help gives every verb to say why it runs (--reason, --ticket, --trace-id) and
// how it answers (--format json, --quiet, --verbose) are taken by every flow that reads its
// words, which then acts and shows them among its flags; the answer prints as JSON exactly when
// the flow read a switch asking for it, under any spelling. --yaml, and a format the flows do not
// answer in, are refused with nothing written, saying how they answer.
TEST(KezActingOptions, TheWordsEveryVerbTakesAreTakenToo) {
  using Flags = std::map<std::string, std::string>;
  struct Case {
    Args words;
    bool json;
    Flags shown;  // among global_flags
  };
  const std::vector<Case> cases = {
      {{"--reason", "maintenance", "--ticket", "KEZ-641", "--trace-id", "tr-7", "--json"},
       true,
       {{"reason", "maintenance"}, {"ticket", "KEZ-641"}, {"trace-id", "tr-7"}}},
      {{"--REASON=maintenance", "--Trace_ID", "tr-8", "--format", "json"},
       true,
       {{"REASON", "maintenance"}, {"Trace_ID", "tr-8"}, {"format", "json"}}},
      {{"--format=JSON", "--quiet", "--verbose"}, true, {{"format", "JSON"}, {"quiet", "true"}, {"verbose", "true"}}},
      {{"--JSON"}, true, {{"JSON", "true"}}},
      {{"--Json=true"}, true, {{"Json", "true"}}},
      {{"--Quiet", "--Verbose", "--format", "text"}, false, {}},
      {{"--JSON=false"}, false, {}},
  };
  const std::vector<Flow> all = flowsThatReadTheirWords();
  for (const Flow& flow : all) {
    SCOPED_TRACE(flow.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.words));
      TempDir t;
      const RunAs how = firstFlowRow(all, flow, static_cast<std::size_t>(&c - cases.data()));
      const auto r = testsupport::runKez(how, with(flow.prepare(t), c.words), t.path());
      EXPECT_EQ(r.code, 0) << r.out;
      jsonx::Value doc;
      if (!c.json) {
        EXPECT_TRUE(r.out.starts_with("KEZ Solvane CLI Authority\nstatus: " + flow.actedStatus + "\n")) << r.out;
        continue;
      }
      ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
      EXPECT_EQ(doc.getString("status"), flow.actedStatus) << compact(doc);
      for (const auto& [name, value] : c.shown) EXPECT_EQ(doc.find("global_flags")->getString(name), value) << name;
    }
    struct Refusal {
      Args words;
      std::string blocker, says;
    };
    TempDir t;
    const Args acting = flow.prepare(t);
    const std::vector<std::string> before = listing(t.path());
    std::size_t row = 0;
    for (const Refusal& c : std::vector<Refusal>{
             {{"--yaml"}, "unknown_option:--yaml", "Option \"--yaml\" is not one it takes: " + std::string(flow.name) +
                                                     " answers in text or JSON (--json), so nothing was written"},
             {{"--YAML=false"}, "unknown_option:--YAML", "answers in text or JSON (--json)"},
             {{"--format", "yaml"}, "unknown_format",
              "Option --format asks for a format it does not answer in (not shown: it may be a secret): " +
                  std::string(flow.name) +
                  " answers in text or JSON (--format json or --json), so nothing was written"},
             {{"--format"}, "option_value_missing:--format",
              "Option --format is given no value (give json or text after it), so nothing was written"},
             {{"--json", "--JSON=false"}, "option_given_twice_with_different_values:--json",
              "Option --json is given twice with two different values, so nothing was written"},
         }) {
      SCOPED_TRACE(::testing::PrintToString(c.words));
      const Answer r = kez(firstFlowRow(all, flow, row++), t, with(acting, c.words));
      EXPECT_EQ(r.code, flow.refusedCode);
      EXPECT_EQ(r.status(), flow.refusedStatus) << compact(r.doc);
      EXPECT_EQ(r.blockers(), std::vector<std::string>{c.blocker});
      EXPECT_NE(r.doc.getString("message").find(c.says), std::string::npos) << r.doc.getString("message");
      // A format the flow refused is not shown among its flags either.
      EXPECT_EQ(compact(*r.doc.find("global_flags")).find("yaml"), std::string::npos) << compact(r.doc);
      EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
    }
  }
}

// The names of one option, as each flow's help line joins them with "|", its first name first.
const std::map<std::string, std::vector<std::vector<std::string>>> kOneOptionNames = {
    {"kez epf controlled-execution",
     {{"manifest", "target-manifest"}, {"approval", "operator-phrase"}, {"output", "evidence-output"}}},
    {"kez epf controlled-rollback",
     {{"rollback", "rollback-pack", "pack"}, {"approval", "operator-phrase"}, {"output", "evidence-output"}}},
    {"kez bridge admission-install", {{"approval", "operator-phrase"}}},
    {"kez first-run run", {}},
    {"kez bridge private-lab-pilot", {{"approval", "operator-phrase"}}},
    {"kez bridge admission-candidate", {{"approval", "operator-phrase"}}},
};

// One option given twice with two values, in any spelling and under any of its names, is refused
// on every flow, naming the option by its first name and neither value, before the flow contacts
// or writes anything: each option of a run that acts, given again with another value, under its
// own name and under each other name it has. The same value twice, under any of its names, is
// one value: the flow acts.
TEST(KezActingOptions, AnOptionGivenTwiceWithTwoValuesIsRefused) {
  const std::vector<Flow> all = flowsThatReadTheirWords();
  for (const Flow& flow : all) {
    SCOPED_TRACE(flow.name);
    TempDir t;
    const Args acting = flow.prepare(t);
    const std::vector<std::string> before = listing(t.path());
    const std::size_t contacts = sidecar().seen().size();
    const std::vector<std::vector<std::string>>& names = kOneOptionNames.at(flow.name);
    // The names of the option named so (itself alone where it has one name).
    auto namesOf = [&names](const std::string& name) {
      for (const std::vector<std::string>& option : names)
        if (std::find(option.begin(), option.end(), name) != option.end()) return option;
      return std::vector<std::string>{name};
    };
    // The first option of a run that acts with another name, given again under that name with
    // the same value.
    auto underAnotherName = [&namesOf](const Args& run) {
      for (std::size_t i = 0; i + 1 < run.size(); ++i)
        if (run[i].starts_with("--") && namesOf(run[i].substr(2)).size() > 1)
          for (const std::string& alias : namesOf(run[i].substr(2)))
            if (alias != run[i].substr(2)) return with(run, {"--" + alias, run[i + 1]});
      return run;
    };
    std::vector<std::pair<Args, std::string>> twice;  // the words added, the option named
    for (std::size_t i = 0; i + 1 < acting.size(); ++i)
      if (acting[i].starts_with("--")) {
        const std::string name = acting[i].substr(2);
        const std::vector<std::string> option = namesOf(name);
        // The option in capitals with "_" for "-", given another value.
        const std::string other = "--" + textutil::toUpperASCII(textutil::replaceAll(name, "-", "_"));
        twice.push_back({{other + "=" + acting[i + 1] + "-second"}, "--" + option.front()});
        // And under each other name it has.
        for (const std::string& alias : option)
          if (alias != name) twice.push_back({{"--" + alias + "=" + acting[i + 1] + "-second"}, "--" + option.front()});
      }
    // The options the run that acts does not give, under two of their names.
    for (const std::vector<std::string>& option : names)
      if (std::find(acting.begin(), acting.end(), "--" + option.front()) == acting.end())
        twice.push_back({{"--" + option.back(), "first", "--" + option.front(), "second"}, "--" + option.front()});
    twice.push_back({{"--reason", "window", "--Reason=other window"}, "--reason"});
    twice.push_back({{"--format", "json", "--FORMAT", "text"}, "--format"});
    ASSERT_GE(twice.size(), 3u);
    for (const auto& [words, option] : twice) {
      SCOPED_TRACE(::testing::PrintToString(words));
      // (Under wine, where a run is dear, the text answer is read for the first option only.)
      const bool textToo = !testsupport::underWine() || &words == &twice.front().first;
      const RunAs how = firstFlowRow(all, flow, &words == &twice.front().first ? 0 : 1);
      for (const bool json : {true, false}) {
        if (!json && !textToo) continue;
        const Args args = with(acting, words);
        if (json) {
          const Answer r = kez(how, t, args);
          EXPECT_EQ(r.code, flow.refusedCode);
          EXPECT_EQ(r.status(), flow.refusedStatus) << compact(r.doc);
          EXPECT_EQ(r.blockers(), std::vector<std::string>{"option_given_twice_with_different_values:" + option});
          const std::string message = r.doc.getString("message");
          EXPECT_TRUE(message.starts_with("Option " + option + " is given twice with two different values, so "
                                          "nothing was written; "))
              << message;
          EXPECT_EQ(message.find("second"), std::string::npos) << message;
          EXPECT_EQ(message.find("window"), std::string::npos) << message;
        } else {
          // The text answer names the option too.
          const auto r = testsupport::runKez(how, with(args, {"--format=text"}), t.path());
          EXPECT_NE(r.out.find("\nfinding: option_given_twice_with_different_values:" + option + "\n"),
                    std::string::npos)
              << r.out;
        }
        EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
        EXPECT_EQ(sidecar().seen().size(), contacts) << "nothing contacted";
      }
    }
    // The same value twice, in another spelling or under another name, is taken: the flow acts.
    Args same = acting;
    same.push_back("--" + textutil::toUpperASCII(acting[acting.size() - 2].substr(2)) + "=" + acting.back());
    const Answer r = kez(firstFlowRow(all, flow, 0), t, same);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.status(), flow.actedStatus) << compact(r.doc);
    if (names.empty()) continue;
    TempDir fresh;  // (a run that acted leaves what a second run in the same second may refuse)
    const Args another = underAnotherName(flow.prepare(fresh));
    SCOPED_TRACE(::testing::PrintToString(another));
    const Answer again = kez(RunAs::Entry, fresh, another);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.status(), flow.actedStatus) << compact(again.doc);
  }
}

// A blank value is no value: given beside an option's value, under each other name of the option
// or another spelling of its own, after it or before it (with "=" and nothing after), it falls to
// that value, and the flow acts as it would without it, on every flow. Only two values that are
// both not blank and differ are two values.
TEST(KezActingOptions, ABlankValueBesideAnotherNameIsNoValue) {
  const std::vector<Flow> all = flowsThatReadTheirWords();
  for (const Flow& flow : all) {
    SCOPED_TRACE(flow.name);
    const std::vector<std::vector<std::string>>& names = kOneOptionNames.at(flow.name);
    std::vector<std::string> blanks;  // the names each given a blank value, a run each
    {
      TempDir probe;
      const Args acting = flow.prepare(probe);
      for (std::size_t i = 0; i + 1 < acting.size(); ++i) {
        if (!acting[i].starts_with("--") || acting[i + 1].starts_with("--")) continue;
        const std::string name = acting[i].substr(2);
        blanks.push_back("--" + textutil::toUpperASCII(textutil::replaceAll(name, "-", "_")));
        for (const std::vector<std::string>& option : names)
          if (std::find(option.begin(), option.end(), name) != option.end())
            for (const std::string& alias : option)
              if (alias != name) blanks.push_back("--" + alias);
      }
    }
    // (Under wine, where a run is dear, two names only.)
    if (testsupport::underWine() && blanks.size() > 2) blanks.resize(2);
    std::size_t row = 0;
    for (const std::string& name : blanks)
      for (const bool after : {true, false}) {
        TempDir t;
        Args args = flow.prepare(t);
        if (after) args = with(args, {name, "  "});
        else args.insert(args.begin() + 2, name + "=");
        SCOPED_TRACE(::testing::PrintToString(args));
        const Answer r = kez(firstFlowRow(all, flow, row++), t, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.status(), flow.actedStatus) << compact(r.doc);
      }
  }
}

// The text answer of a refused controlled execution or rollback gives its reasons, as the JSON
// answer has them among its blockers.
TEST(KezActingOptions, TheTextAnswerGivesTheReasonsOfARefusal) {
  TempDir t;
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"epf", "controlled-execution", "--root", "."}, "controlled_execution_manifest_missing"},
      {{"epf", "controlled-execution", "--root", ".", "--manifest", "absent.json"},
       "controlled_execution_manifest_load_failed:"},
      {{"epf", "controlled-rollback", "--root", "."}, "rollback_pack_missing"},
      {{"epf", "controlled-execution", "--dry-run"}, "dry_run_not_supported_for_acting_flow"},
  };
  std::size_t row = 0;
  for (const auto& [args, finding] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunAs how = rowRun(row++);
    const auto r = testsupport::runKez(how, args, t.path());
    EXPECT_NE(r.out.find("\nfinding: " + finding), std::string::npos) << r.out;
    const Answer json = kez(how, t, args);
    ASSERT_FALSE(json.blockers().empty());
    EXPECT_TRUE(json.blockers()[0].starts_with(finding)) << compact(json.doc);
  }
}

// kez help and the README name, for each flow, exactly the words it takes: its own options on
// its line, and the words every flow takes after the list.
TEST(KezActingOptions, HelpAndTheReadmeNameTheWordsEachFlowTakes) {
  const std::string help = testsupport::runProgram(testsupport::kezBin(), {"help"}).out;
  const std::string readme = testsupport::readAll(testsupport::testDataPath("../../README.md"));
  const std::vector<std::string> everyFlowTakes = {"json", "format", "reason", "ticket", "trace-id", "quiet", "verbose"};
  EXPECT_NE(help.find("  Each also takes --json, --format json|text, --reason, --ticket, --trace-id, --quiet and "
                      "--verbose, and\n  refuses --yaml: they answer in text or JSON."),
            std::string::npos);
  for (const Flow& flow : flowsThatReadTheirWords()) {
    SCOPED_TRACE(flow.name);
    std::string line;
    for (const std::string& l : textutil::split(help, "\n"))
      if (l.starts_with("  " + std::string(flow.name) + " ")) line = l.substr(2);
    ASSERT_NE(line, "");
    std::vector<std::string> named = everyFlowTakes;
    for (const std::string& word : textutil::split(line, " "))
      for (const std::string& name : textutil::split(word, "|"))
        if (name.starts_with("--")) named.push_back(name.substr(2));
    std::vector<std::string> taken = flow.options;
    std::sort(named.begin(), named.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(named, taken) << line;
    EXPECT_NE(readme.find("\n    " + line + "\n"), std::string::npos) << "the README shows the line of kez help";
  }
}

// A run in the root's folder with the words as given (--json among them, where it is wanted),
// its JSON answer read.
Answer kezAsGiven(RunAs how, const TempDir& t, const Args& args) {
  const auto r = testsupport::runKez(how, args, t.path());
  Answer run{r.code, {}};
  EXPECT_FALSE(jsonx::parse(r.out, run.doc)) << r.out << r.err;
  return run;
}

// The option of each flow that names the folder it writes.
std::string folderOption(const Flow& flow) {
  return std::string(flow.name) == "kez first-run run" ? "evidence-dir" : "output";
}

// An option that takes a value, given none (at the end of the words, before another option) or
// given a word that begins as an option does after its "=", is refused on every flow before it
// reads or writes anything: it never acts on a folder named "true" or "--json".
TEST(KezActingOptions, AValueOptionGivenNoValueIsRefused) {
  const std::vector<Flow> all = flowsThatReadTheirWords();
  for (const Flow& flow : all) {
    SCOPED_TRACE(flow.name);
    const std::string folder = "--" + folderOption(flow);
    struct Case {
      Args words;
      std::string blocker;
    };
    std::vector<Case> cases = {
        {{"--json", folder}, "option_value_missing:" + folder},
        {{folder, "--json"}, "option_value_missing:" + folder},
        {{"--json", folder + "=--json"}, "option_value_mistyped:" + folder},
        {{"--json", folder + "=-x"}, "option_value_mistyped:" + folder},
        {{"--json", "--reason"}, "option_value_missing:--reason"},
        {{"--ticket", "--json"}, "option_value_missing:--ticket"},
        {{"--json", "--root"}, "option_value_missing:--root"},
    };
    if (std::find(flow.options.begin(), flow.options.end(), "approval") != flow.options.end())
      cases.push_back({{"--json", "--approval"}, "option_value_missing:--approval"});
    TempDir t;
    const Args acting = flow.prepare(t);
    const std::vector<std::string> before = listing(t.path());
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.words));
      const Answer r = kezAsGiven(firstFlowRow(all, flow, static_cast<std::size_t>(&c - cases.data())), t,
                                  with(acting, c.words));
      EXPECT_EQ(r.code, flow.refusedCode);
      EXPECT_EQ(r.status(), flow.refusedStatus) << compact(r.doc);
      EXPECT_EQ(r.blockers(), std::vector<std::string>{c.blocker});
      EXPECT_EQ(compact(*r.doc.find("can_execute")), "false");
      const std::string message = r.doc.getString("message");
      if (c.blocker == "option_value_missing:" + folder) {
        EXPECT_TRUE(message.starts_with("Option " + folder + " is given no value (give the evidence folder after it)"))
            << message;
        EXPECT_EQ(testsupport::stringsOf(r.doc.find("next")),
                  std::vector<std::string>{"give the evidence folder after " + folder});
      }
      EXPECT_FALSE(platform::exists(t.at("true")));
      EXPECT_FALSE(platform::exists(t.at("--json")));
      EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
    }
    // In the text answer, the value forgotten at the very end (as the program for the first flow).
    const RunAs textRun = &flow == &all.front() ? RunAs::Program : RunAs::Entry;
    const auto text = testsupport::runKez(textRun, with(acting, {folder}), t.path());
    EXPECT_NE(text.out.find("\nfinding: option_value_missing:" + folder + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(listing(t.path()), before) << "nothing written, nothing changed";
  }
  // The signing verbs too, before they read a key or a manifest.
  for (const Args& signing : {Args{"epf", "adapter-sign-target", "--target-manifest", "t.json", "--key-file", "k"},
                              Args{"epf", "adapter-certify", "--adapter-manifest", "a.json", "--key-file", "k"}}) {
    SCOPED_TRACE(signing[1]);
    TempDir t;
    const Answer r = kezAsGiven(RunAs::Program, t, with(signing, {"--json", "--output"}));
    EXPECT_EQ(r.blockers(), std::vector<std::string>{"option_value_missing:--output"}) << compact(r.doc);
    EXPECT_EQ(kezAsGiven(RunAs::Entry, t, with(signing, {"--json", "--key-file"})).blockers(),
              std::vector<std::string>{"option_value_missing:--key-file"});
    EXPECT_EQ(kezAsGiven(RunAs::Entry, t, with(signing, {"--output=--json", "--json"})).blockers(),
              std::vector<std::string>{"option_value_mistyped:--output"});
    EXPECT_EQ(listing(t.path()), std::vector<std::string>{});
  }
}

// The commands of the acting and signing flows as kez help lists them.
const char* const kActingCommands[] = {
    "kez epf controlled-execution", "kez epf controlled-rollback",    "kez bridge admission-install",
    "kez first-run run",            "kez bridge private-lab-pilot",   "kez bridge admission-candidate",
    "kez epf adapter-sign-target",  "kez epf adapter-certify"};

// The words of a command after "kez".
Args wordsOf(const std::string& command) {
  Args words = textutil::split(command, " ");
  words.erase(words.begin());
  if (words[0] == "bridge") words.push_back("vantel-bridge");
  return words;
}

// --help and -h on an acting or signing flow answer with its line of kez help and where its
// approval phrase is, exit 0, in text and JSON, wherever they stand among its words: nothing is
// read, written or contacted, a run's words beside them included.
TEST(KezActingOptions, HelpOnEveryActingAndSigningFlowGivesItsLine) {
  const std::string help = testsupport::runKezEntry({"help"}).out;
  std::map<std::string, Args> acting;  // the words of a run that acts, where the table has one
  TempDir t;
  for (const Flow& flow : flowsThatReadTheirWords()) acting[flow.name] = flow.prepare(t);
  const std::vector<std::string> before = listing(t.path());
  for (const std::string command : kActingCommands) {
    SCOPED_TRACE(command);
    std::string line;
    for (const std::string& l : textutil::split(help, "\n"))
      if (l.starts_with("  " + command + " ")) line = l.substr(2);
    ASSERT_NE(line, "");
    const bool phrase = line.find("--approval") != std::string::npos;
    std::vector<Args> runs;
    for (const char* asked : {"--help", "-h"}) {
      runs.push_back(with(wordsOf(command), {asked}));
      if (acting.contains(command)) {
        runs.push_back(with(acting[command], {asked}));
        Args first = acting[command];
        first.insert(first.begin() + static_cast<std::ptrdiff_t>(wordsOf(command).size()), asked);
        runs.push_back(first);
      }
    }
    // The first run of the first command as the program, its JSON answer and its text answer.
    const bool firstCommand = command == kActingCommands[0];
    for (const Args& run : runs) {
      SCOPED_TRACE(::testing::PrintToString(run));
      const RunAs how = firstCommand && &run == &runs.front() ? RunAs::Program : RunAs::Entry;
      const Answer r = kezAsGiven(how, t, with(run, {"--json"}));
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.status(), "HELP") << compact(r.doc);
      const jsonx::Value* data = r.doc.find("data");
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->getString("usage"), line);
      const std::string where = data->getString("approval_phrase");
      if (phrase) {
        EXPECT_NE(where.find("the README's table of approval phrases (The acting flows of kez)"), std::string::npos)
            << where;
      } else {
        EXPECT_EQ(where, command + " takes no approval phrase");
      }
      EXPECT_EQ(r.blockers(), std::vector<std::string>{});
      EXPECT_EQ(compact(*r.doc.find("can_execute")), "false");
      const auto text = testsupport::runKez(how, run, t.path());
      EXPECT_EQ(text.code, 0);
      EXPECT_NE(text.out.find("\nstatus: HELP\n"), std::string::npos) << text.out;
      EXPECT_NE(text.out.find("\nusage: " + line + "\n"), std::string::npos) << text.out;
      EXPECT_NE(text.out.find("\napproval_phrase: " + where + "\n"), std::string::npos) << text.out;
      EXPECT_EQ(listing(t.path()), before) << "nothing read or written";
    }
  }
  // The help of a domain in place of its verb: how its commands are written and its verbs, and
  // the lines of its acting flows.
  std::size_t row = 0;
  for (const Args& words : {Args{"deploy", "-h"}, Args{"deploy", "--help"}, Args{"epf", "-h"}, Args{"bridge", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const auto text = testsupport::runKez(rowRun(row++), words, t.path());
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("\nstatus: HELP\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nusage: kez " + words[0] + " <verb> <resource> [flags]\n"), std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("not shown"), std::string::npos) << text.out;
    if (words[0] == "deploy") {
      EXPECT_NE(text.out.find("\nverbs: plan, apply, rollback, status, history, validate, destroy\n"),
                std::string::npos)
          << text.out;
    }
    if (words[0] == "epf") {
      EXPECT_NE(text.out.find("kez epf adapter-sign-target --target-manifest|--manifest"), std::string::npos)
          << text.out;
    }
  }
}

// The help of every acting and signing flow shows what each of its options is given, after the
// option ("--pilot-evidence <dir>"): a switch alone is given nothing. So do kez help and a
// domain's help, which list the same lines, the bridge flows in the order they run.
TEST(KezActingOptions, HelpShowsWhatEachOptionIsGiven) {
  struct Row {
    std::string command;
    std::vector<std::string> shown;  // what the usage line must hold, beside the rule for all
  };
  const std::vector<Row> rows = {
      {"kez bridge private-lab-pilot", {"--approval|--operator-phrase <phrase>", "--target-url <url>", "--output <dir>"}},
      {"kez bridge admission-candidate", {"--pilot-evidence <dir>", "--output <dir>", "--root <dir>"}},
      {"kez bridge admission-install",
       {"--candidate <dir>", "--package <file>", "--package-sha256 <sha256>", "--install-root <dir>"}},
      {"kez epf controlled-execution", {"--manifest|--target-manifest <file>", "--output|--evidence-output <dir>"}},
      {"kez epf controlled-rollback", {"--rollback|--rollback-pack|--pack <file>"}},
      {"kez first-run run", {"--evidence-dir <dir>", "--home <dir>"}},
      {"kez epf adapter-sign-target", {"--signature-key-id <label>", "--output|--signed-output <file>"}},
      {"kez epf adapter-certify", {"--key-file|--signature-key-file <file>", "--signature-key|--local-signature-key <key>"}},
  };
  ASSERT_EQ(rows.size(), std::size(kActingCommands));
  const std::string help = testsupport::runKezEntry({"help"}).out;
  const std::string bridgeHelp = testsupport::runKezEntry({"bridge", "--help"}).out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const auto r = testsupport::runKezEntry(with(wordsOf(row.command), {"--help"}));
    EXPECT_EQ(r.code, 0);
    std::string usage;
    for (const std::string& l : textutil::split(r.out, "\n"))
      if (l.starts_with("usage: ")) usage = l.substr(7);
    ASSERT_TRUE(usage.starts_with(row.command + " ")) << r.out;
    for (const std::string& shown : row.shown) EXPECT_NE(usage.find(" " + shown), std::string::npos) << shown;
    const std::vector<std::string> words = textutil::split(usage, " ");
    for (std::size_t i = 0; i < words.size(); i++) {
      if (!words[i].starts_with("--")) continue;
      const bool value = i + 1 < words.size() && words[i + 1].starts_with("<") && words[i + 1].ends_with(">");
      EXPECT_EQ(value, words[i] != "--dry-run") << words[i];
    }
    EXPECT_NE(help.find("\n  " + usage + "\n"), std::string::npos) << "kez help lists the same line";
    if (row.command.starts_with("kez bridge ")) {
      EXPECT_NE(bridgeHelp.find(usage), std::string::npos) << bridgeHelp;
    }
  }
  // The bridge flows in the order they run, each reading the folder the one before wrote.
  for (const std::string& text : {help, bridgeHelp}) {
    const std::size_t pilot = text.find("kez bridge private-lab-pilot <bridge>");
    const std::size_t candidate = text.find("kez bridge admission-candidate <bridge>");
    const std::size_t install = text.find("kez bridge admission-install <bridge>");
    EXPECT_LT(pilot, candidate) << text;
    EXPECT_LT(candidate, install) << text;
    EXPECT_NE(install, std::string::npos) << text;
  }
  EXPECT_NE(help.find("the pilot's output_dir is\n  the candidate's --pilot-evidence, and the candidate's output_dir the "
                      "install's --candidate."),
            std::string::npos);
}

// A refusal keeps its message and its bare code, and a finding after the code names the value
// it refused and what to change; a phrase refused is never shown, and names where the right one
// is written.
TEST(KezActingOptions, ARefusalNamesTheValueItRefused) {
  TempDir t;
  const std::string root = t.mkdir("root");
  const std::string manifest = t.write("m.json", kManifest);
  const std::string outside =
      t.write("outside.json", textutil::replaceAll(kManifest, "\"target_root\": \"sandbox\"",
                                                   "\"target_root\": \"../outside\""));
  const std::string frozen = t.write(
      "frozen.json", textutil::replaceAll(kManifest, "\"target_root\": \"sandbox\"",
                                          "\"target_root\": \"dist/releases/v1\""));
  const std::string phrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
  const std::string elsewhere = t.at("elsewhere");
  const std::string phraseTable = "the README's table of approval phrases (The acting flows of kez)";
  struct Case {
    Args args;
    std::string code, finding;
  };
  const std::vector<Case> cases = {
      {{"epf", "controlled-execution", "--root", root, "--manifest", outside, "--approval", phrase},
       "target_root_outside_approved_root",
       "../outside (the manifest's target_root) is not below the root " + root +
           "; give a target_root below --root, or the --root that holds it"},
      {{"epf", "controlled-execution", "--root", root, "--manifest", frozen, "--approval", phrase},
       "target_root_in_frozen_release_area",
       "dist/releases/v1 (the manifest's target_root) lies in a frozen release area of the root " + root +
           "; give a target_root outside it"},
      {{"epf", "controlled-execution", "--root", root, "--manifest", manifest, "--approval", phrase, "--output",
        elsewhere},
       "output_dir_outside_approved_non_frozen_root",
       elsewhere + " is not below the root " + root +
           " or lies in a frozen release area; give an --output below --root, outside those areas"},
      // A path with a blank is an honest path: named as typed (one the answer could not show is
      // refused before the flow reads anything: KezShown).
      {{"epf", "controlled-execution", "--root", root, "--manifest", manifest, "--approval", phrase, "--output",
        "../x y"},
       "output_dir_outside_approved_non_frozen_root",
       "../x y is not below the root " + root +
           " or lies in a frozen release area; give an --output below --root, outside those areas"},
      {{"epf", "controlled-execution", "--root", root, "--manifest", manifest, "--approval", "NOT-THE-PHRASE"},
       "approval_phrase_invalid",
       "the phrase given with --approval is not the controlled execution's; give it with --approval exactly as " +
           phraseTable + " writes it"},
      {{"epf", "controlled-execution", "--root", root, "--manifest", manifest},
       "approval_phrase_invalid",
       "no phrase was given; give it with --approval exactly as " + phraseTable + " writes it"},
      {{"epf", "controlled-execution", "--root", root},
       "controlled_execution_manifest_missing",
       "no manifest was given; give the controlled execution manifest's path with --manifest"},
      {{"epf", "controlled-rollback", "--root", root},
       "rollback_pack_missing",
       "no rollback pack was given; give its path with --rollback"},
      {{"epf", "controlled-rollback", "--root", root, "--rollback", "pack.json", "--approval", phrase},
       "rollback_approval_phrase_invalid",
       "the phrase given with --approval is not the controlled rollback's; give it with --approval exactly as " +
           phraseTable + " writes it"},
      {{"epf", "adapter-certify", "--root", root, "--target-manifest", "t.json"},
       "adapter_manifest_missing",
       "no adapter manifest was given; give its path with --adapter-manifest"},
      {{"bridge", "private-lab-pilot", "vantel-bridge", "--approval", "NOT-THE-PHRASE"},
       "bridge_private_lab_pilot_approval_required",
       "the phrase given with --approval is not the pilot's; give it with --approval exactly as the "
       "approval_required: line, or " + phraseTable + ", writes it"},
      {{"bridge", "admission-candidate", "vantel-bridge", "--pilot-evidence", "pilot"},
       "bridge_admission_candidate_approval_required",
       "no phrase was given; give it with --approval exactly as the approval_required: line, or " + phraseTable +
           ", writes it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunAs how = rowRun(static_cast<std::size_t>(&c - cases.data()));
    const Answer r = kez(how, t, c.args);
    const std::vector<std::string> blockers = r.blockers();
    const auto at = std::find(blockers.begin(), blockers.end(), c.code);
    ASSERT_NE(at, blockers.end()) << compact(r.doc);
    ASSERT_NE(at + 1, blockers.end()) << compact(r.doc);
    EXPECT_EQ(*(at + 1), c.code + ": " + c.finding);
    const auto text = testsupport::runKez(how, c.args, t.path());
    EXPECT_NE(text.out.find("\nfinding: " + c.code + "\nfinding: " + c.code + ": " + c.finding + "\n"),
              std::string::npos)
        << text.out;
    for (const std::string& finding : blockers) EXPECT_EQ(finding.find("NOT-THE-PHRASE"), std::string::npos);
  }
}

// A path kez does not show as typed (outside the path grammar) is refused before the flow reads
// or writes anything, named by its option and why: no answer, JSON or text, shows it, and the
// system's error for a folder it could not make never meets it.
TEST(KezActingOptions, AValueNotShownIsRefusedBeforeTheFlowActs) {
  TempDir t;
  const std::string root = t.mkdir("root");
  t.write("root/taken", "a file where a folder is asked for\n");
  const std::string manifest = t.write("m.json", kManifest);
  const std::string phrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
  std::size_t row = 0;
  for (const std::string& value : {std::string("taken/x DB_PASSWORD=hunter2"),
                                   std::string("taken/x; $env:DB_PASSWORD=hunter2")}) {
    SCOPED_TRACE(value);
    const RunAs how = rowRun(row++);
    const Args args = {"epf", "controlled-execution", "--root", root, "--manifest", manifest,
                       "--approval", phrase, "--output", platform::join(root, platform::fromSlash(value))};
    const Answer r = kez(how, t, args);
    EXPECT_TRUE(textutil::hasPrefix(r.status(), "BLOCKED")) << compact(r.doc);
    EXPECT_EQ(r.blockers(), std::vector<std::string>{"option_value_not_shown:--output: a folder name holding \"=\" or a "
                                                     "secret's mark cannot be shown in the answer; give a plain "
                                                     "folder name"});
    EXPECT_EQ(compact(r.doc).find("hunter2"), std::string::npos) << compact(r.doc);
    std::vector<platform::DirEntry> entries;
    ASSERT_FALSE(platform::listDir(root, entries));
    EXPECT_EQ(entries.size(), 1u) << "nothing is written";
    const auto text = testsupport::runKez(how, args, t.path());
    EXPECT_EQ((text.out + text.err).find("hunter2"), std::string::npos) << text.out << text.err;
  }
}

// A pilot whose target answers otherwise than the pilot's probes want is refused naming the
// status it received and the one it wanted, and the folder it wrote its partial evidence in.
TEST(KezActingOptions, APilotRefusedNamesTheStatusItReceived) {
  testsupport::HTTPServer server;
  server.route("GET", "/vantl/health", {200, R"({"observe_only":true,"mutation_allowed":false})", {}, false});
  server.route("GET", "/vantl/interfaces", {404, "", {}, false});
  TempDir t;
  const Args args = {"bridge", "private-lab-pilot", "vantel-bridge", "--approval",
                     "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ", "--target-url",
                     "http://127.0.0.1:" + std::to_string(server.port()), "--output", "pilot"};
  const auto text = testsupport::runProgram(testsupport::kezBin(), args, t.path());
  EXPECT_EQ(text.code, 2);
  EXPECT_NE(text.out.find("\nfinding: bridge_private_lab_pilot_get_probe_status:/vantl/interfaces\n"
                          "finding: bridge_private_lab_pilot_get_probe_status:/vantl/interfaces: the target answered "
                          "GET /vantl/interfaces with 404, not 200; every probe path must answer 200 (README: the "
                          "pilot's target)\n"),
            std::string::npos)
      << text.out;
  // The folder by its full path, as the system reads it, and the cause the probe met.
  EXPECT_NE(text.out.find("\noutput_dir: " + t.at("pilot") + "\n"), std::string::npos) << text.out;
  EXPECT_TRUE(platform::exists(t.at("pilot")));
}

// A pilot whose target does not listen is refused naming the cause the probe met in its text
// answer, as in its JSON answer, beside the full path of the folder that holds its partial evidence.
TEST(KezActingOptions, APilotNothingListensToNamesTheCause) {
  std::string url;
  {
    testsupport::HTTPServer gone;  // a port that was free, and no longer listens
    url = "http://127.0.0.1:" + std::to_string(gone.port());
  }
  auto args = [&url](const TempDir& root) {
    return Args{"bridge", "private-lab-pilot", "vantel-bridge", "--approval", "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ",
                "--target-url", url, "--output", "pilot", "--root", root.path()};
  };
  TempDir t, again;
  const auto text = testsupport::runKezEntry(args(t));
  EXPECT_EQ(text.code, 2) << text.out;
  const Answer json = kez(RunAs::Entry, again, args(again));
  const std::string cause = json.doc.find("data")->getString("last_probe_error");
  ASSERT_NE(cause, "") << compact(json.doc);
  EXPECT_NE(text.out.find("\nlast_probe_error: " + cause + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\noutput_dir: " + t.at("pilot") + "\n"), std::string::npos) << text.out;
  EXPECT_EQ(json.doc.find("data")->getString("output_dir"), "pilot") << "the JSON form keeps it relative to --root";
}

// Every flow that writes a folder names it on an output_dir: line of its text answer, as its
// JSON answer does.
TEST(KezActingOptions, EveryFlowThatWritesAFolderNamesIt) {
  const std::vector<Flow> all = flowsThatReadTheirWords();
  for (const Flow& flow : all) {
    SCOPED_TRACE(flow.name);
    const RunAs how = &flow == &all.front() ? RunAs::Program : RunAs::Entry;
    TempDir t;
    const Args acting = flow.prepare(t);
    const auto text = testsupport::runKez(how, acting, t.path());
    EXPECT_EQ(text.code, 0) << text.out;
    const std::size_t at = text.out.find("\noutput_dir: ");
    ASSERT_NE(at, std::string::npos) << text.out;
    const std::string shown = text.out.substr(at + 13, text.out.find('\n', at + 1) - at - 13);
    EXPECT_NE(shown, "");
    // By its full path, as the system reads it: one that leads there from wherever it is read.
    EXPECT_TRUE(platform::isAbs(shown)) << shown;
    EXPECT_TRUE(platform::exists(shown)) << shown;
    // The JSON answer of a run like it names its folder the same way.
    TempDir again;
    const Answer json = kez(how, again, flow.prepare(again));
    EXPECT_EQ(json.doc.find("data")->getString("output_dir").empty(), false) << compact(json.doc);
  }
  // The first run's dry run, which freezes its evidence only.
  TempDir t;
  const auto dry = testsupport::runKezEntry({"first-run", "run", "--dry-run", "--evidence-dir", "ev"}, t.path());
  EXPECT_NE(dry.out.find("\noutput_dir: " + t.at("ev") + "\n"), std::string::npos) << dry.out;
}

// The text answer of the first run's local apply names the evidence folder on its output_dir:
// line, and one line on standard error says where it wrote both. A dry run writes no such line.
TEST(KezActingOptions, TheFirstRunSaysWhereItWrote) {
  TempDir t;
  const std::string inst = t.at("inst");
  const auto r = testsupport::runProgram(testsupport::kezBin(), {"first-run", "run", "--install-root", inst}, t.path());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "KEZ Solvane CLI Authority\nstatus: PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY\ndomain: first-run\nverb: run\n"
            "safety_mode: local-only\ncan_execute: true\nrequires_approval: false\nmessage: First-run wizard "
            "materialized a local private orchestrator. Runtime admission, bridge control-mode, customer-system "
            "access, AI direct mutation, and public route changes remain blocked.\noutput_dir: " +
                platform::join({inst, "evidence", "first-run"}) + "\n");
  EXPECT_EQ(r.err, "kez first-run run wrote the install root " + inst + " and the evidence folder " +
                       platform::join({inst, "evidence", "first-run"}) + "\n");
  // Given as a relative folder, both are named absolute.
  const auto relative = testsupport::runKezEntry({"first-run", "run", "--root", "r2"}, t.path());
  EXPECT_EQ(relative.err, "kez first-run run wrote the install root " + t.at("r2") + " and the evidence folder " +
                              platform::join({t.at("r2"), "evidence", "first-run"}) + "\n");
  const auto dry = testsupport::runKezEntry({"first-run", "run", "--dry-run", "--evidence-dir", "ev"}, t.path());
  EXPECT_EQ(dry.code, 0);
  EXPECT_EQ(dry.err, "");
  EXPECT_TRUE(platform::exists(t.at("ev")));
}

}  // namespace

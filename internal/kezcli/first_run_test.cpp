/*
 * Checks how a first run picks its install root and node name, when it refuses to start, which
 * steps and evidence artifacts it builds, and how failed writes are reported. Variables and the
 * host name reach the code through a FirstRunEnvironment that fakeEnv builds, so results do not
 * hang on the machine's own settings; the working directory is read from the real process. Tests
 * that write keep their paths inside a TempDir. One test also sends whole command lines through
 * parseArgs and firstRunWizardResult, while the others call single functions.
 */
#include "internal/kezcli/first_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/kezcli/args.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/testsupport.h"

namespace kezcli {
namespace {

using jsonx::Value;
using testsupport::TempDir;

// An environment of its own: the listed variables and host name, nothing from the process.
FirstRunEnvironment fakeEnv(std::map<std::string, std::string> vars, std::string host = "") {
  // The map and the host are captured by copy, so the environment stays valid after fakeEnv
  // returns. A variable that is not listed reads as an empty string, the same as one listed as
  // empty.
  return {[vars](std::string_view name) {
            auto it = vars.find(std::string(name));
            return it == vars.end() ? std::string() : it->second;
          },
          [host] { return host; }};
}

// EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
// The platform call's result tests false on success.
std::string workingDir() {
  std::string wd;
  EXPECT_FALSE(platform::workingDir(wd));
  return wd;
}

TEST(FirstRun, InstallRootRule) {
  const std::string wd = workingDir();
  const std::string local = platform::separator() == '\\' ? "C:\\Users\\op\\AppData\\Local" : "/home/op/.local";
  struct Case {
    const char* name;
    Flags flags;
    std::map<std::string, std::string> env;
    std::string want;
  };
  // Together the rows fix the order: an option with a value, then KEZ_INSTALL_ROOT, KEZ_HOME,
  // LOCALAPPDATA with KEZ below it, and last .kez. Blank values are passed over and others
  // trimmed. Only an option is made absolute: root given as " a/../b " becomes b under the working
  // directory, while KEZ_HOME given as " rel/home " stays rel/home.
  const std::vector<Case> cases = {
      {"nothing set", {}, {}, ".kez"},
      {"blank options and blank variables", {{"install-root", " "}, {"root", ""}}, {{"KEZ_INSTALL_ROOT", "  "}}, ".kez"},
      {"LOCALAPPDATA", {}, {{"LOCALAPPDATA", " " + local + " "}}, platform::join(local, "KEZ")},
      {"KEZ_HOME over LOCALAPPDATA, unchanged", {}, {{"KEZ_HOME", " rel/home "}, {"LOCALAPPDATA", local}}, "rel/home"},
      {"KEZ_INSTALL_ROOT first, relative kept", {}, {{"KEZ_INSTALL_ROOT", "relative"}, {"KEZ_HOME", "h"}}, "relative"},
      {"an option made absolute", {{"root", " a/../b "}}, {{"KEZ_INSTALL_ROOT", "x"}}, platform::join(wd, "b")},
      {"install-root before root and home", {{"home", "h"}, {"root", "r"}, {"install-root", "i"}}, {}, platform::join(wd, "i")},
      {"a bare install-root takes the environment, not root", {{"install-root", "true"}, {"root", "r"}},
       {{"KEZ_INSTALL_ROOT", "from-env"}}, "from-env"},
      {"a bare install-root and nothing set", {{"install-root", "true"}, {"root", "r"}}, {}, ".kez"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstRunInstallRoot(c.flags, fakeEnv(c.env)), c.want);
  }
}

TEST(FirstRun, NodeNameAndID) {
  EXPECT_EQ(firstRunNodeName(fakeEnv({{"COMPUTERNAME", "SEED"}}, " host-a ")), "host-a");
  // A host name of blanks counts as none, so the trimmed COMPUTERNAME is next in line.
  EXPECT_EQ(firstRunNodeName(fakeEnv({{"COMPUTERNAME", " SEED "}}, " ")), "SEED");
  EXPECT_EQ(firstRunNodeName(fakeEnv({})), "kez-local-node");
  // The id is local-orchestrator-, the name and -windows-amd64, cut to 35 bytes. The prefix takes
  // 19, so WORKSTATION-01 with its 14 leaves room for -w alone; the name a gives 19 + 1 + 14 = 34
  // and stays whole.
  EXPECT_EQ(firstRunNodeID("WORKSTATION-01"), "local-orchestrator-WORKSTATION-01-w");
  EXPECT_EQ(firstRunNodeID("a"), "local-orchestrator-a-windows-amd64");
  EXPECT_EQ(firstRunNodeID("kez-local-node"), "local-orchestrator-kez-local-node-w");
  // Fifteen bytes then a two-byte character: the character is not split.
  EXPECT_EQ(firstRunNodeID("abcdefghijklmno\xC3\xA9"), "local-orchestrator-abcdefghijklmno");
  // 19 + 14 + 2 bytes make exactly 35, so the two-byte character still fits.
  EXPECT_EQ(firstRunNodeID("abcdefghijklmn\xC3\xA9"), "local-orchestrator-abcdefghijklmn\xC3\xA9");
}

// The node name the run records (the system's host name, else COMPUTERNAME) is judged as a host
// name before the run reads or writes anything: one the answer could not show refuses a run that
// would record it (evidence, or the local state), naming its source and never its value; a run
// that records nothing, and an honest name of any script, pass.
TEST(FirstRun, ANodeNameTheAnswerCouldNotShowRefusesTheRunThatRecordsIt) {
  const std::string why = ": a value holding a secret's mark cannot be shown in the answer; give a host name: letters, "
                          "digits, . _ and -, no blank";
  EXPECT_EQ(firstRunNodeNameNotShown(fakeEnv({{"COMPUTERNAME", "ops password=hunter2"}})),
            "option_value_not_shown:COMPUTERNAME" + why);
  // With both set, the host name is the one the run would record, so the refusal names hostname
  // and not COMPUTERNAME.
  EXPECT_EQ(firstRunNodeNameNotShown(fakeEnv({{"COMPUTERNAME", "SEED"}}, "box password=hunter2")),
            "option_value_not_shown:hostname" + why);
  // rfind from position 0 matches only at the very start, so this is a prefix check that leaves
  // the rest of the refusal open.
  EXPECT_EQ(firstRunNodeNameNotShown(fakeEnv({{"COMPUTERNAME", "box:hunter2@h"}})).rfind(
                "option_value_not_shown:COMPUTERNAME: a value ", 0),
            0u);
  for (const char* honest : {"host-a", "DESKTOP-7Q2L", "ops-1.lab.example", "B\xC3\x9CRO-PC", "node_7", ""})
    EXPECT_EQ(firstRunNodeNameNotShown(fakeEnv({}, honest)), "") << honest;

  TempDir t;
  // KEZ_INSTALL_ROOT points into the temporary directory, so a local state written in spite of the
  // refusal would show up there as inst.
  const FirstRunEnvironment marked = fakeEnv({{"COMPUTERNAME", "ops password=hunter2"}, {"KEZ_INSTALL_ROOT", t.at("inst")}});
  // Fills in by hand the domain and verb of the record the wizard is given. The verb is words[1],
  // so a call needs at least two words.
  auto answer = [&](const std::vector<std::string>& words) {
    const Invocation call = parseArgs(words);
    Result r = call.stamped;
    r.Domain = "first-run";
    r.Verb = words[1];
    return firstRunWizardResult(call, std::move(r), marked);
  };
  // The first command would record the name in its evidence although it is a dry run; the second
  // would record it in the local state.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"first-run", "run", "--dry-run", "--evidence-dir", t.at("ev")},
        std::vector<std::string>{"first-run", "run", "--dry-run=false"}}) {
    SCOPED_TRACE(words.back());
    const Answer a = answer(words);
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.result.Status, "BLOCKED");
    EXPECT_EQ(a.result.Blockers, std::vector<std::string>{"option_value_not_shown:COMPUTERNAME" + why});
    EXPECT_EQ(a.result.Next, std::vector<std::string>{"give a host name in COMPUTERNAME"});
    EXPECT_EQ(a.result.Message.find("hunter2"), std::string::npos);
    EXPECT_FALSE(platform::exists(t.at("ev")));
    EXPECT_FALSE(platform::exists(t.at("inst")));
  }
  // A dry run that freezes no evidence records no node name.
  EXPECT_EQ(answer({"first-run", "run", "--dry-run"}).code, 0);
}

TEST(FirstRun, StepsAndSelection) {
  const Value steps = firstRunWizardSteps();
  // ASSERT ends the test on a wrong size, since the lines below index into the list.
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps.items()[6].getString("id"), "execute_approved_action");
  EXPECT_EQ(firstRunStepForVerb("add-node"), steps.items()[2]);
  EXPECT_EQ(firstRunStepForVerb("request-approval"), steps.items()[5]);
  // A verb without a listed step gets a three-key step whose id is the verb itself.
  const Value other = firstRunStepForVerb("evidence");
  EXPECT_EQ(other.size(), 3u);
  EXPECT_EQ(other.getString("id"), "evidence");
  EXPECT_EQ(other.getString("status"), "PASS_LOCAL_DRY_RUN");
  EXPECT_EQ(other.getString("evidence"), "first-run-step.json");
}

TEST(FirstRun, ArtifactsCarryTheCommonKeys) {
  Value wizard = Value::map();
  // A blank install root in the wizard counts as not given, so the artifacts take kh from
  // KEZ_HOME.
  wizard.set("install_root", " ");
  wizard.set("wizard_state", 7);
  const Value artifacts =
      firstRunEvidenceArtifacts(wizard, "2026-01-02T03:04:05Z", "ev", fakeEnv({{"KEZ_HOME", "kh"}}, "WORKSTATION-01"));
  ASSERT_EQ(artifacts.size(), 9u);
  for (const auto& m : artifacts.members()) {
    SCOPED_TRACE(m.key);
    EXPECT_EQ(m.value.getString("created_utc"), "2026-01-02T03:04:05Z");
    EXPECT_EQ(m.value.getString("node_id"), "local-orchestrator-WORKSTATION-01-w");
    EXPECT_EQ(m.value.getString("install_root"), "kh");
    EXPECT_EQ(m.value.getString("evidence_dir"), "ev");
  }
  const Value* state = artifacts.find("first-run-state.json");
  ASSERT_NE(state, nullptr);
  // The exact size means that a key added to or dropped from this artifact fails the test, even
  // when the common keys are all still there.
  EXPECT_EQ(state->size(), 17u + 7u);
  EXPECT_EQ(state->getString("status"), "");
  EXPECT_EQ(artifacts.find("KEZ_WINDOWS_BETA_INSTALL_REPORT.json")->size(), 17u + 7u);
}

// The evidence freeze writes nothing without a directory; a file where the directory belongs
// fails it, and a local state under an install root that is a file fails too.
TEST(FirstRun, FreezeAndStateFailures) {
  TempDir d;
  const auto env = fakeEnv({});
  // "true" is what a bare --evidence-dir holds, so it names no directory. A result that tests
  // false means no error.
  for (const char* none : {"", "  ", "true"})
    EXPECT_FALSE(freezeFirstRunWizardEvidence({{"evidence-dir", none}}, Value::map(), env)) << none;
  EXPECT_FALSE(freezeFirstRunWizardEvidence({}, Value::map(), env));
  const std::string file = d.write("taken", "x");
  EXPECT_TRUE(freezeFirstRunWizardEvidence({{"evidence-dir", file}}, Value::map(), env));
  EXPECT_TRUE(materializeFirstRunLocalState({{"install-root", file}}, Value::map(), env));
  EXPECT_EQ(testsupport::readAll(file), "x");
}

}  // namespace
}  // namespace kezcli

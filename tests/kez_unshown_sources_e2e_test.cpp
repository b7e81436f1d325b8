// Values kez reads from elsewhere than its words and would show: the install root a first-run verb
// reads from the environment, and the paths of the file a controlled execution or rollback acts
// on. Each is judged as a path option's value is before the verb reads or writes anything else: one
// the answer could not show is refused, naming the variable or the field, never the value, in the
// text answer and the JSON one alike, and nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "tests/acting_trees.h"
#include "tests/entry_runs.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::compact;
using testsupport::TempDir;

// What every marked value holds, and must show nowhere.
const char* const kSecret = "hunter2";
// A folder's name the answer could not show.
const char* const kMarked = "password=hunter2";

const std::string kFolderWhy =
    ": a folder name holding \"=\" or a secret's mark cannot be shown in the answer; give a plain folder name";
const std::string kFileWhy =
    ": a file name holding \"=\" or a secret's mark cannot be shown in the answer; give a plain file name";

const char* const kInstallRootVariables[] = {"KEZ_INSTALL_ROOT", "KEZ_HOME", "LOCALAPPDATA"};

// The install-root variables unset while a test runs (a row sets its own for its run), as they
// were after.
class NoInstallRootVariables {
 public:
  NoInstallRootVariables() {
    for (const char* name : kInstallRootVariables) {
      saved_.emplace_back(name, platform::getEnv(name));
      testsupport::setEnv(name, "");
    }
  }
  ~NoInstallRootVariables() {
    for (const auto& [name, value] : saved_) testsupport::setEnv(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// One run's two answers: its JSON form and its text form.
struct Answers {
  testsupport::ProgramResult json, text;
  jsonx::Value doc;
  std::vector<std::string> blockers() const { return testsupport::stringsOf(doc.find("blockers")); }
};

// Runs the words twice, with "--json" and without (the row's first run as the program when
// program is set), each in dir with the environment entries env.
Answers runBoth(const Args& args, const std::string& dir, const std::vector<std::string>& env, bool program) {
  Answers a;
  Args json = args;
  json.push_back("--json");
  a.json = testsupport::runKez(program ? testsupport::RunAs::Program : testsupport::RunAs::Entry, json, dir, env);
  a.text = testsupport::runKez(testsupport::RunAs::Entry, args, dir, env);
  EXPECT_FALSE(jsonx::parse(a.json.out, a.doc)) << a.json.out;
  return a;
}

// Neither answer shows the marked value, nor any part of it after its mark.
void showsNoSecret(const Answers& a) {
  EXPECT_EQ(a.json.out.find(kSecret), std::string::npos) << a.json.out;
  EXPECT_EQ(a.json.err.find(kSecret), std::string::npos) << a.json.err;
  EXPECT_EQ(a.text.out.find(kSecret), std::string::npos) << a.text.out;
  EXPECT_EQ(a.text.err.find(kSecret), std::string::npos) << a.text.err;
}

// Every first-run verb that reads the install root (all of them: the views show it, run writes it).
const char* const kFirstRunVerbs[] = {"run",      "status",    "verify-install",     "create-orchestrator",
                                      "add-node", "add-bridge", "simulate-discovery", "request-approval",
                                      "execute-approved", "evidence"};

TEST(KezUnshownSources, AnInstallRootVariableTheAnswerCouldNotShowRefusesEveryFirstRunVerb) {
  NoInstallRootVariables unset;
  std::size_t row = 0;
  for (const char* variable : kInstallRootVariables)
    for (const char* verb : kFirstRunVerbs) {
      SCOPED_TRACE(std::string(variable) + " " + verb);
      TempDir t;
      const std::string blocker = "option_value_not_shown:" + std::string(variable) + kFolderWhy;
      const Answers a = runBoth({"first-run", verb}, t.path(), {std::string(variable) + "=" + t.at(kMarked)}, row++ == 0);
      EXPECT_EQ(a.json.code, 2) << a.json.out;
      EXPECT_EQ(a.doc.getString("status"), "BLOCKED") << a.json.out;
      EXPECT_EQ(a.blockers(), std::vector<std::string>{blocker}) << a.json.out;
      EXPECT_EQ(testsupport::stringsOf(a.doc.find("next")),
                std::vector<std::string>{"give a plain folder name in " + std::string(variable) +
                                         ", or name the install root with --install-root"});
      const jsonx::Value* data = a.doc.find("data");
      ASSERT_NE(data, nullptr) << a.json.out;
      EXPECT_EQ(data->find("install_root"), nullptr) << a.json.out;
      EXPECT_EQ(a.text.code, 2) << a.text.out;
      EXPECT_NE(a.text.out.find(blocker), std::string::npos) << a.text.out;
      showsNoSecret(a);
      EXPECT_EQ(actingtrees::snapshot(t.path()), std::vector<std::string>{}) << "nothing is written";
    }
}

// A variable that is not read is not judged; one that is read is, whatever else is wrong with
// the words, and an answer refused for something else shows it nowhere either.
TEST(KezUnshownSources, OnlyTheVariableReadIsJudged) {
  NoInstallRootVariables unset;
  TempDir t;
  const std::string marked = t.at(kMarked);
  const std::string plain = t.at("plain-root");
  struct Case {
    const char* name;
    Args args;
    std::vector<std::string> env;
    int code;
    std::string blocker;  // the first blocker; "" for none
    std::string installRoot;  // data.install_root; "" for none
  };
  const std::vector<Case> cases = {
      {"an option names the root", {"first-run", "status", "--install-root", plain}, {"KEZ_INSTALL_ROOT=" + marked}, 0,
       "", plain},
      {"an option names the root of a dry run", {"first-run", "run", "--dry-run", "--home", plain},
       {"KEZ_HOME=" + marked}, 0, "", plain},
      {"KEZ_INSTALL_ROOT before KEZ_HOME", {"first-run", "status"},
       {"KEZ_INSTALL_ROOT=" + plain, "KEZ_HOME=" + marked}, 0, "", plain},
      {"KEZ_HOME before LOCALAPPDATA", {"first-run", "add-node"}, {"KEZ_HOME=" + plain, "LOCALAPPDATA=" + marked}, 0,
       "", plain},
      {"a blank KEZ_INSTALL_ROOT reads KEZ_HOME", {"first-run", "status"},
       {"KEZ_INSTALL_ROOT= ", "KEZ_HOME=" + marked}, 2, "option_value_not_shown:KEZ_HOME" + kFolderWhy, ""},
      {"a bare --install-root reads the environment", {"first-run", "status", "--install-root"},
       {"KEZ_INSTALL_ROOT=" + marked}, 2, "option_value_not_shown:KEZ_INSTALL_ROOT" + kFolderWhy, ""},
      {"an unknown verb keeps its own refusal", {"first-run", "Status"}, {"KEZ_HOME=" + marked}, 2,
       "first_run_unknown_verb:Status", ""},
      {"an option run does not take keeps its refusal", {"first-run", "run", "--bogus", "x"},
       {"LOCALAPPDATA=" + marked}, 2, "unknown_option:word-3", ""},
  };
  for (std::size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Answers a = runBoth(c.args, t.path(), c.env, false);
    EXPECT_EQ(a.json.code, c.code) << a.json.out;
    EXPECT_EQ(a.text.code, c.code) << a.text.out;
    const std::vector<std::string> blockers = a.blockers();
    EXPECT_EQ(blockers.empty() ? "" : blockers[0], c.blocker) << a.json.out;
    const jsonx::Value* root = testsupport::at(a.doc, "data.install_root");
    EXPECT_EQ(root && root->isString() ? root->asString() : "", c.installRoot) << a.json.out;
    showsNoSecret(a);
  }
  EXPECT_FALSE(platform::exists(marked));
  EXPECT_FALSE(platform::exists(plain));  // only views and dry runs above
}

// The answers of a controlled execution or rollback refused for a field of its file.
void expectFieldRefused(const Answers& a, const std::string& status, const std::string& blocker) {
  EXPECT_EQ(a.json.code, 0) << a.json.out;
  EXPECT_EQ(a.doc.getString("status"), status) << a.json.out;
  EXPECT_EQ(a.blockers(), std::vector<std::string>{blocker}) << a.json.out;
  const jsonx::Value* data = a.doc.find("data");
  ASSERT_NE(data, nullptr) << a.json.out;
  for (const char* key : {"target_root", "state_path", "manifest", "rollback_pack", "output_dir"})
    EXPECT_EQ(data->find(key), nullptr) << key << " in " << a.json.out;
  EXPECT_EQ(a.text.code, 0) << a.text.out;
  EXPECT_NE(a.text.out.find(blocker), std::string::npos) << a.text.out;
  showsNoSecret(a);
}

TEST(KezUnshownSources, AManifestTargetRootTheAnswerCouldNotShowIsRefusedBeforeTheExecutionActs) {
  TempDir t;
  const std::string root = t.mkdir("root");
  t.mkdir(platform::join("root", kMarked));
  const std::string manifest = t.at("m.json");
  const std::string blocker = "option_value_not_shown:--manifest.target_root" + kFolderWhy;
  struct Case {
    const char* name;
    std::string targetRoot;
  };
  const std::vector<Case> cases = {
      {"below the root", kMarked},
      {"missing below the root", platform::join("gone", kMarked)},
      {"outside the root", t.at(platform::join("elsewhere", kMarked))},
      {"with a step back", platform::join({"..", "out", kMarked})},
  };
  for (std::size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string text = actingtrees::manifestText();
    const std::string plain = "\"target_root\": \"sandbox\"";
    text.replace(text.find(plain), plain.size(), "\"target_root\": " + actingtrees::jsonString(c.targetRoot));
    t.write("m.json", text);
    const auto before = actingtrees::snapshot(t.path());
    const Answers a = runBoth({"epf", "controlled-execution", "--root", root, "--manifest", manifest, "--approval",
                               actingtrees::kExecPhrase},
                              root, {}, i == 0);
    expectFieldRefused(a, "BLOCKED_CONTROLLED_MANIFEST_INVALID", blocker);
    EXPECT_EQ(testsupport::stringsOf(a.doc.find("next")),
              std::vector<std::string>{"give the manifest with a plain folder name as its target_root"});
    EXPECT_EQ(actingtrees::snapshot(t.path()), before) << "nothing is written";
  }
}

TEST(KezUnshownSources, ARollbackPackPathTheAnswerCouldNotShowIsRefusedBeforeTheRollbackActs) {
  TempDir t;
  const std::string root = t.mkdir("root");
  const std::string state = t.write("root/sandbox/epf-policy-state.json", "current state\n");
  const std::string markedRoot = t.at(platform::join("root", kMarked));
  t.write(platform::join({"root", kMarked, "epf-policy-state.json"}), "current state\n");
  struct Case {
    const char* name;
    std::string targetRoot, statePath;
    std::string blocker, next;
  };
  const std::vector<Case> cases = {
      {"its state_path", markedRoot, platform::join(markedRoot, "epf-policy-state.json"),
       "option_value_not_shown:--rollback.state_path" + kFileWhy,
       "give the rollback pack with a plain file name as its state_path"},
      {"its target_root", t.at(platform::join({"root", "sandbox", kMarked})), state,
       "option_value_not_shown:--rollback.target_root" + kFolderWhy,
       "give the rollback pack with a plain folder name as its target_root"},
  };
  for (std::size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    t.write("pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                         "\"exec-1\", \"target_id\": \"target-1\", \"target_root\": " +
                             actingtrees::jsonString(c.targetRoot) + ", \"state_path\": " +
                             actingtrees::jsonString(c.statePath) + ", \"previous_existed\": false}\n");
    const auto before = actingtrees::snapshot(t.path());
    const Answers a = runBoth({"epf", "controlled-rollback", "--root", root, "--rollback", t.at("pack.json"),
                               "--approval", actingtrees::kBackPhrase},
                              root, {}, i == 0);
    expectFieldRefused(a, "BLOCKED_ROLLBACK_PACK_INVALID", c.blocker);
    EXPECT_EQ(testsupport::stringsOf(a.doc.find("next")), std::vector<std::string>{c.next});
    EXPECT_EQ(actingtrees::snapshot(t.path()), before) << "nothing is written";
  }
}

}  // namespace

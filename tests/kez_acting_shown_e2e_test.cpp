// What the acting verbs say of the folders they were given when they meet an earlier run's act or
// another verb's evidence there: the controlled execution and rollback refusing a folder that
// holds another verb's evidence or an interrupted execution's act, the rollback and the admission
// install taking over an interrupted one, and the bridge flows refusing an input folder. Each
// answer is made by the verb as it runs (kez's commands in this process), then printed twice:
// for the words it ran with, where it names the folder whole, and for the same words with the
// option that named the folder given a value the answer could not show, where the folder shows
// in no text, JSON or text form. (kez refuses such a value before it acts, so the second print
// stands for a text whose sources were not said: it would show the folder.)
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/kez/entry.h"
#include "internal/kezcli/kezcli.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"
#include "tests/bridge_install_tree.h"
#include "tests/killed_placing.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;

// Every folder a row names holds this mark in its name.
const char* const kMark = "Q7w";

// The words with the value of option (its first "--option") replaced by one the answer could not
// show.
Args marked(Args args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "--" + option) {
      args[i + 1] += "=token=SECRET";
      return args;
    }
  ADD_FAILURE() << "no --" << option;
  return args;
}

// Runs the words as the built program, killed at the change of index at of their trace, where
// at is what pick gives from a whole run's trace of a copy of the tree.
void killedAt(const TempDir& t, const Args& args, const std::function<std::size_t(const std::vector<testsupport::Change>&)>& pick,
              const std::function<Args(const TempDir&)>& same) {
  TempDir traced;
  Args tracedArgs = same(traced);
  const std::string trace = traced.at("trace.txt");
  const auto whole = testsupport::runProgram(testsupport::kezBin(), tracedArgs, traced.path(),
                                             {testsupport::traceChangesEnv(trace)});
  ASSERT_EQ(whole.code, 0) << killed::said(whole);
  const std::vector<testsupport::Change> changes = testsupport::readChanges(trace);
  const std::size_t at = pick(changes);
  ASSERT_LT(at, changes.size()) << testsupport::traceText(changes);
  const auto run = testsupport::runProgram(testsupport::kezBin(), args, t.path(), {killed::killAt(at)});
  ASSERT_EQ(run.code, killed::kKilled) << killed::said(run);
}

// The change after the state file first took its name: the act took effect.
std::size_t afterStateChange(const std::vector<testsupport::Change>& changes) {
  for (std::size_t i = 0; i < changes.size(); i++)
    if (changes[i].op == "rename" && textutil::hasSuffix(changes[i].name, "epf-policy-state.json")) return i + 1;
  return changes.size();
}

// The first change in the install root's service folder: the act is recorded, nothing staged yet.
std::size_t atStaging(const std::vector<testsupport::Change>& changes) {
  for (std::size_t i = 0; i < changes.size(); i++)
    if (changes[i].name.find("services") != std::string::npos) return i;
  return changes.size();
}

Args executionArgs(const TempDir& t, const std::string& output) {
  Args args{"epf", "controlled-execution", "--root", t.at("root"), "--manifest", t.at("m.json"),
            "--approval", actingtrees::kExecPhrase};
  if (!output.empty()) args.insert(args.end(), {"--output", output});
  return args;
}

Args executionTree(const TempDir& t) {
  t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
  t.write("m.json", actingtrees::manifestText());
  return executionArgs(t, t.at(std::string("root/ev-") + kMark));
}

Args rollbackArgs(const TempDir& t, const std::string& pack) {
  return {"epf",       "controlled-rollback",     "--root",   t.at("root"),
          "--pack",    pack,                      "--approval", actingtrees::kBackPhrase,
          "--output",  t.at(std::string("rb-") + kMark)};
}

Args rollbackTree(const TempDir& t) { return rollbackArgs(t, actingtrees::rollbackPack(t)); }

// The words with the value of every "--option" set to value.
Args withValue(Args args, const std::string& option, const std::string& value) {
  for (std::size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "--" + option) args[i + 1] = value;
  return args;
}

Args installTree(const TempDir& t) {
  bridgetree::candidate(t);
  return withValue(bridgetree::installArgs(t), "output", std::string("ev-") + kMark);
}

// A row's setup: the tree tree makes, its folder already holding the file at name (below the
// test's folder) with body.
std::function<Args(const TempDir&)> holding(const std::string& name, const std::string& body,
                                           Args (*tree)(const TempDir&)) {
  return [=](const TempDir& t) {
    t.write(name, body);
    return tree(t);
  };
}

struct Row {
  const char* name;
  // Makes the tree and what is in the folder; gives the words of the run that meets it.
  std::function<Args(const TempDir&)> setup;
  const char* option;  // the option whose value the second print could not show
  const char* said;    // a blocker or warning the run gives, by its head
};

std::string printed(const kezcli::Answer& answer, bool json, const Args& args) {
  std::ostringstream out, err;
  (void)kez::printAnswer(answer, json, out, err, args);
  return out.str() + err.str();
}

TEST(KezActingShown, AFolderMetInTheWayShowsWithTheOptionThatNamedIt) {
  const std::vector<Row> rows = {
      {"execution into a folder holding a rollback's evidence",
       holding(std::string("root/ev-") + kMark + "/ROLLBACK_RESULT.json", "{}\n", executionTree),
       "output", "output_dir_holds_rollback_evidence: "},
      {"execution into a folder holding a rollback pack",
       holding(std::string("root/ev-") + kMark + "/ROLLBACK_PACK.json", "{}\n", executionTree),
       "output", "output_dir_holds_rollback_pack"},
      {"execution after one killed once it changed the target",
       [](const TempDir& t) {
         const Args args = executionTree(t);
         killedAt(t, args, afterStateChange, executionTree);
         return args;
       },
       "output", "earlier_execution_interrupted: "},
      {"execution into a folder of its own after one killed once it changed the target",
       [](const TempDir& t) {
         killedAt(t, executionTree(t), afterStateChange, executionTree);
         return executionArgs(t, "");
       },
       "root", "earlier_execution_interrupted: "},
      {"rollback into a folder holding an execution's evidence",
       holding(std::string("rb-") + kMark + "/PRE_STATE_SNAPSHOT.json", "{}\n", rollbackTree),
       "output", "output_dir_holds_execution_evidence: "},
      {"rollback into a folder holding another writer's SHA256SUMS.txt",
       holding(std::string("rb-") + kMark + "/SHA256SUMS.txt", "", rollbackTree),
       "output", "output_dir_holds_foreign_sha256sums: "},
      {"rollback after one killed once it changed the target",
       [](const TempDir& t) {
         const std::string pack = actingtrees::rollbackPack(t);
         const Args args = rollbackArgs(t, pack);
         killedAt(t, args, afterStateChange, rollbackTree);
         return args;
       },
       "output", "earlier_rollback_interrupted: "},
      {"install after one killed once it recorded its act",
       [](const TempDir& t) {
         const Args args = installTree(t);
         killedAt(t, args, atStaging, installTree);
         return args;
       },
       "output", "earlier_install_interrupted: "},
      {"install given a candidate folder that is not there",
       [](const TempDir& t) {
         t.write("kez-vantel.bin", "sidecar bytes\n");
         return withValue(bridgetree::installArgs(t), "candidate", std::string("cand-") + kMark);
       },
       "candidate", "bridge_admission_install_candidate_required: "},
      {"candidate given a pilot evidence folder that is not there",
       [](const TempDir& t) {
         return withValue(bridgetree::candidateArgs(t, "package"), "pilot-evidence", std::string("pilot-") + kMark);
       },
       "pilot-evidence", "bridge_admission_candidate_pilot_evidence_required: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Args args = row.setup(t);
    if (testing::Test::HasFatalFailure()) return;
    const kezcli::Answer answer = kezcli::Run(args);
    bool reached = false;
    for (const auto& list : {answer.result.Blockers, answer.result.Warnings})
      for (const std::string& text : list) reached = reached || textutil::hasPrefix(text, row.said);
    EXPECT_TRUE(reached) << textutil::joinStrings(answer.result.Blockers, "\n") << "\n"
                         << textutil::joinStrings(answer.result.Warnings, "\n");
    // The option that named the folder given a value the answer could not show: the folder
    // shows nowhere (the first print says what the run mended too).
    // (The answer's own copy of the words given as such a run's would hold them.)
    const Args hidden = marked(args, row.option);
    kezcli::Answer markedAnswer = answer;
    for (std::size_t i = 0; i + 1 < hidden.size(); i++)
      if (hidden[i] == std::string("--") + row.option) markedAnswer.result.GlobalFlags[row.option] = hidden[i + 1];
    for (const bool json : {true, false}) {
      const std::string shown = printed(markedAnswer, json, hidden);
      EXPECT_EQ(shown.find(kMark), std::string::npos) << shown;
    }
    // The words it ran with: the folder shows whole, in both forms.
    for (const bool json : {true, false}) {
      const std::string shown = printed(answer, json, args);
      EXPECT_NE(shown.find(kMark), std::string::npos) << shown;
    }
  }
}

}  // namespace

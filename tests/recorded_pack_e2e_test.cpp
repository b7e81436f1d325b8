// A pack acts only where it is the one recorded, on the root recorded:
//  - a rollback checks its pack against what its execution recorded for it (the act journal that
//    an execution killed after its state change leaves, or the manifest of one that finished): a
//    pack edited since (its target moved to another target's under the same root, its state from
//    before changed) is refused, acting on nothing; the pack as recorded rolls back;
//  - the approved root renamed while the execution is held at a pause point, and a link to a
//    sibling tree with its own target put at its name: the run acts in the folder it held, and its
//    answer says that the root's path no longer leads there, naming no evidence folder by it; an
//    honest rollback from its pack through the root's name then refuses, the sibling's state
//    untouched, and rolls back once the root is at its name again; the same during the rollback:
//    it puts the state back in the folder it held, and says so, naming no evidence folder by the
//    root's path;
//  - a target and an output named through the working folder's /proc/self/cwd or an open folder's
//    /dev/fd/N or /proc/self/fd/N are recorded by the path reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"
#include "tests/entry_runs.h"
#include "tests/kez_answer.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::ProgramResult;
using testsupport::TempDir;

const char* const kEarlier = "earlier state\n";
const char* const kOthers = "another target's state\n";

using kezanswer::answer;
using kezanswer::findings;
using kezanswer::said;

// Whether one finding begins with prefix.
bool found(const jsonx::Value& doc, const std::string& prefix) {
  for (const std::string& f : findings(doc))
    if (textutil::hasPrefix(f, prefix)) return true;
  return false;
}

// The tree: the root's target sandbox with the state in force, and another target beside it.
void targets(const TempDir& t, const std::string& root = "root") {
  t.write(root + "/sandbox/epf-policy-state.json", kEarlier);
  t.write(root + "/other/epf-policy-state.json", kOthers);
}

Args executionArgs(const TempDir& t) {
  return {"epf",        "controlled-execution", "--root",   t.at("root"), "--manifest",
          t.write("m.json", actingtrees::manifestText()), "--approval", actingtrees::kExecPhrase,
          "--output",   t.at("root/ev"),        "--json"};
}

Args rollbackArgs(const TempDir& t, const std::string& pack, const std::string& output) {
  return {"epf",        "controlled-rollback", "--root", t.at("root"), "--pack", pack,
          "--approval", actingtrees::kBackPhrase, "--output", output, "--json"};
}

// The change of an execution's run at which it renames the new state file into place (counted
// from 1, as TAVRIN_TEST_KILL_AT counts them).
std::size_t stateChangeOf() {
  TempDir traced;
  targets(traced);
  const std::string file = traced.at("trace.txt");
  const ProgramResult whole = testsupport::runProgram(testsupport::kezBin(), executionArgs(traced), traced.path(),
                                                      {testsupport::traceChangesEnv(file)});
  EXPECT_EQ(answer(whole).getString("status"), "PASS_CONTROLLED_EXECUTION_PERFORMED") << said(whole);
  const auto changes = testsupport::readChanges(file);
  for (std::size_t i = 0; i < changes.size(); i++)
    if (changes[i].op == "rename" && textutil::hasSuffix(changes[i].name, "root/sandbox/epf-policy-state.json"))
      return i + 1;
  ADD_FAILURE() << testsupport::traceText(changes);
  return 0;
}

// A pack edited after its execution: its execution killed right after its state change (the pack
// recorded in the act's journal), or finished (the pack sealed in its manifest). The rollback from
// the pack as recorded puts the state back; from an edited one it is refused, and nothing changes.
TEST(RecordedPack, ARollbackActsOnlyFromThePackItsExecutionRecorded) {
  struct Case {
    const char* what;
    bool killed;
    std::string (*edit)(const std::string& pack);  // null: the pack as its execution left it
    const char* finding;                           // the refusal's prefix ("" for a pass)
  };
  const auto toOther = [](const std::string& pack) { return textutil::replaceAll(pack, "sandbox", "other"); };
  const auto otherState = [](const std::string& pack) {
    jsonx::Value doc;
    EXPECT_FALSE(jsonx::parse(pack, doc));
    const std::string was = doc.getString("previous_content_base64");
    const std::string wasSum = doc.getString("previous_sha256");
    const std::string now = "a state never in force\n";
    return textutil::replaceAll(textutil::replaceAll(pack, was, textutil::base64Encode(now)), wasSum,
                                platform::sha256Hex(now));
  };
  const Case cases[] = {
      {"killed, the pack as recorded", true, nullptr, ""},
      {"killed, its target moved to another target's", true, toOther, "rollback_pack_not_the_one_recorded:"},
      {"killed, its state from before changed", true, otherState, "rollback_pack_not_the_one_recorded:"},
      {"sealed, the pack as recorded", false, nullptr, ""},
      {"sealed, its target moved to another target's", false, toOther, "rollback_pack_not_in_its_manifest:"},
      {"sealed, its state from before changed", false, otherState, "rollback_pack_not_in_its_manifest:"},
  };
  const std::size_t change = stateChangeOf();
  ASSERT_GT(change, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    targets(t);
    const Args exec = executionArgs(t);
    const ProgramResult run = testsupport::runProgram(
        testsupport::kezBin(), exec, t.path(),
        c.killed ? std::vector<std::string>{"TAVRIN_TEST_KILL_AT=" + std::to_string(change + 1)}
                 : std::vector<std::string>{});
    const std::string pack = t.at("root/ev/ROLLBACK_PACK.json");
    ASSERT_TRUE(platform::exists(pack)) << said(run);
    ASSERT_NE(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), kEarlier) << said(run);
    EXPECT_EQ(platform::exists(t.at("root/ev/" + std::string(evidencekit::kActJournalName))), c.killed) << said(run);
    if (c.edit) t.write("root/ev/ROLLBACK_PACK.json", c.edit(testsupport::readAll(pack)));
    const auto before = swapped::listing(t.at("root"));
    const ProgramResult r = testsupport::runProgram(testsupport::kezBin(), rollbackArgs(t, pack, t.at("rb")), t.path());
    const jsonx::Value doc = answer(r);
    if (!*c.finding) {
      EXPECT_EQ(doc.getString("status"), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << said(r);
      EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), kEarlier) << said(r);
      EXPECT_EQ(testsupport::readAll(t.at("root/other/epf-policy-state.json")), kOthers) << said(r);
      continue;
    }
    EXPECT_EQ(doc.getString("status"), "BLOCKED_ROLLBACK_PACK_INVALID") << said(r);
    EXPECT_EQ(findings(doc).size(), 1u) << said(r);
    EXPECT_TRUE(found(doc, c.finding)) << said(r);
    EXPECT_EQ(swapped::listing(t.at("root")), before) << "nothing changed\n" << said(r);
    EXPECT_FALSE(platform::exists(t.at("rb"))) << said(r);
  }
}

// The root renamed aside while the execution is held at each pause point, a link to a sibling
// tree (its own target at the same names) put at its name. The run acts in the folder it held
// (the renamed root), and says that the root's path no longer leads there: no pass, no
// output_dir. The sibling keeps its state; so it does through an honest rollback from the
// execution's pack through the root's name, which is refused; with the root back at its name, the
// same rollback puts the state back.
TEST(RecordedPack, TheRootRenamedDuringTheExecutionIsSaid) {
  for (const char* point : {"root-held", "target-held", "controlled-state-change", "output-made", "output-seal"}) {
    SCOPED_TRACE(point);
    TempDir t;
    targets(t);
    targets(t, "sibling");
    const Args args = executionArgs(t);
    const auto siblingBefore = swapped::listing(t.at("sibling"));
    bool reached = false, swappedIn = false;
    const ProgramResult r =
        swapped::runSwapped(testsupport::kezBin(), args, point, t.at("root"), t.at("sibling"), reached, swappedIn, t.path());
    ASSERT_TRUE(reached) << said(r);
    if (!swappedIn) GTEST_SKIP() << "no links on this system";
    const jsonx::Value doc = answer(r);
    EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
    EXPECT_TRUE(found(doc, "approved_root_moved:" + t.at("root") + " no longer leads to the folder this run held"))
        << said(r);
    EXPECT_EQ(testsupport::at(doc, "data.output_dir"), nullptr) << "no folder named by the root's path\n" << said(r);
    EXPECT_TRUE(testsupport::at(doc, "data.execution_performed")->asBool()) << said(r);
    EXPECT_NE(testsupport::readAll(t.at("root.moved/sandbox/epf-policy-state.json")).find("\"execution_id\": \"exec-1\""),
              std::string::npos)
        << said(r);
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("root.moved/ev"))) << said(r);
    EXPECT_EQ(swapped::listing(t.at("sibling")), siblingBefore) << said(r);

    // An honest rollback from its pack, through the root's name that now leads to the sibling.
    const std::string pack = t.at("root.moved/ev/ROLLBACK_PACK.json");
    const ProgramResult refused = testsupport::runProgram(testsupport::kezBin(), rollbackArgs(t, pack, t.at("rb")), t.path());
    const jsonx::Value no = answer(refused);
    EXPECT_EQ(no.getString("status"), "BLOCKED_TARGET_ROOT_UNSAFE") << said(refused);
    EXPECT_TRUE(found(no, "rollback_target_root_moved: " + t.at("root/sandbox") + " is not the folder execution exec-1 held"))
        << said(refused);
    EXPECT_EQ(swapped::listing(t.at("sibling")), siblingBefore) << said(refused);
    EXPECT_FALSE(platform::exists(t.at("rb"))) << said(refused);

    // The root back at its name: the same pack rolls back.
    ASSERT_FALSE(platform::removeFile(t.at("root")));
    ASSERT_FALSE(platform::renameNoReplace(t.at("root.moved"), t.at("root")));
    const ProgramResult back = testsupport::runProgram(
        testsupport::kezBin(), rollbackArgs(t, t.at("root/ev/ROLLBACK_PACK.json"), t.at("rb")), t.path());
    EXPECT_EQ(answer(back).getString("status"), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << said(back);
    EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), kEarlier) << said(back);
    EXPECT_EQ(swapped::listing(t.at("sibling")), siblingBefore) << said(back);
  }
}

// The root renamed aside while the rollback is held at each pause point, a link to a sibling tree
// (its own target at the same names) put at its name; the rollback's output below the root, or
// beside it. The rollback puts the state back in the folder it held (the renamed root), reaches
// an output named by the root's path only from there, and says that the root's path no longer
// leads there: no pass, and no output_dir where that path now leads to a folder it did not seal.
// The sibling keeps all it held.
TEST(RecordedPack, TheRootRenamedDuringTheRollbackIsSaid) {
  for (const bool inRoot : {true, false}) {
    for (const char* point :
         {"root-held", "target-held", "output-made", "output-held", "controlled-state-change", "output-seal"}) {
      SCOPED_TRACE(std::string(point) + (inRoot ? ", the output below the root" : ", the output beside it"));
      TempDir t;
      targets(t);
      targets(t, "sibling");
      const ProgramResult run = testsupport::runProgram(testsupport::kezBin(), executionArgs(t), t.path());
      ASSERT_EQ(answer(run).getString("status"), "PASS_CONTROLLED_EXECUTION_PERFORMED") << said(run);
      const auto siblingBefore = swapped::listing(t.at("sibling"));
      const std::string output = inRoot ? t.at("root/rb") : t.at("rb");
      bool reached = false, swappedIn = false;
      const ProgramResult r =
          swapped::runSwapped(testsupport::kezBin(), rollbackArgs(t, t.at("root/ev/ROLLBACK_PACK.json"), output),
                              point, t.at("root"), t.at("sibling"), reached, swappedIn, t.path());
      ASSERT_TRUE(reached) << said(r);
      if (!swappedIn) GTEST_SKIP() << "no links on this system";
      const jsonx::Value doc = answer(r);
      EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << said(r);
      EXPECT_EQ(findings(doc).size(), 1u) << said(r);
      EXPECT_TRUE(found(doc, "approved_root_moved:" + t.at("root") + " no longer leads to the folder this run held"))
          << said(r);
      EXPECT_TRUE(testsupport::at(doc, "data.rollback_performed")->asBool()) << said(r);
      EXPECT_EQ(testsupport::readAll(t.at("root.moved/sandbox/epf-policy-state.json")), kEarlier) << said(r);
      EXPECT_EQ(swapped::listing(t.at("sibling")), siblingBefore) << "nothing changed in the sibling\n" << said(r);
      EXPECT_TRUE(evidencekit::sumsBooleanCheck(inRoot ? t.at("root.moved/rb") : t.at("rb"))) << said(r);
      const jsonx::Value* shown = testsupport::at(doc, "data.output_dir");
      if (inRoot) {
        EXPECT_EQ(shown, nullptr) << "no folder named by the root's path\n" << said(r);
      } else {
        ASSERT_NE(shown, nullptr) << said(r);
        EXPECT_EQ(shown->asString(), output) << said(r);
      }
    }
  }
}

// The root open in the process that runs kez, named through that open folder: the forms the
// system gives a process for its working folder and for a folder it holds open.
struct OpenFolderForm {
  const char* what;
  // The spelling of the root in the process (dirFd: the root held open there); "" where this system
  // has no such form.
  std::string (*spelling)(int dirFd);
  bool workingFolder;  // the form names the working folder: the execution runs in the root
  testsupport::RunAs how;  // the runs: a spelling of the test's own open folder runs here
};
const OpenFolderForm kOpenFolderForms[] = {
    {"/proc/self/cwd", [](int) { return std::string("/proc/self/cwd"); }, true, testsupport::RunAs::Program},
    {"/dev/fd/N", [](int fd) { return "/dev/fd/" + std::to_string(fd); }, false, testsupport::RunAs::Entry},
    {"/proc/self/fd/N", [](int fd) { return "/proc/self/fd/" + std::to_string(fd); }, false,
     testsupport::RunAs::Entry},
};

// The root held open in this process, and the number of its descriptor as the system lists this
// process's open files (-1 where it lists none).
class OpenRoot {
 public:
  explicit OpenRoot(const std::string& path) {
    platform::FileInfo root, fi;
    std::vector<platform::DirEntry> fds;
    if (dir_.open(path) || dir_.info(root) || platform::listDir("/proc/self/fd", fds)) return;
    for (const platform::DirEntry& e : fds)
      if (!platform::stat("/proc/self/fd/" + e.name, fi) && fi.sameEntry(root)) fd_ = std::stoi(e.name);
  }
  int fd() const { return fd_; }

 private:
  platform::Dir dir_;
  int fd_ = -1;
};

// The target, the output and the rollback's output named through each form (the execution started
// in the root for the working folder's): the runs act in the root, and the answers, the pack and
// the evidence name the places by the root's path, never by the spelling, so that a rollback
// started in another folder reaches the same file.
TEST(RecordedPack, AnOpenFolderSpellingIsRecordedAsThePathReached) {
  // (Linux spellings: under wine a path is read on the current drive, and names no open folder.)
  if (platform::separator() != '/' || !platform::exists("/proc/self/cwd") || !platform::exists("/dev/fd"))
    GTEST_SKIP() << "no /proc/self or /dev/fd here";
  for (const OpenFolderForm& form : kOpenFolderForms) {
    SCOPED_TRACE(form.what);
    TempDir t;
    targets(t);
    const OpenRoot open(t.at("root"));
    ASSERT_GE(open.fd(), 0);
    const std::string root = form.spelling(open.fd());
    std::string manifest = actingtrees::manifestText();
    manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24,
                     "\"target_root\": " + actingtrees::jsonString(root + "/sandbox"));
    const ProgramResult r = testsupport::runKez(
        form.how,
        {"epf", "controlled-execution", "--root", t.at("root"), "--manifest", t.write("m.json", manifest),
         "--approval", actingtrees::kExecPhrase, "--output", root + "/ev", "--json"},
        form.workingFolder ? t.at("root") : t.path());
    const jsonx::Value doc = answer(r);
    ASSERT_EQ(doc.getString("status"), "PASS_CONTROLLED_EXECUTION_PERFORMED") << said(r);
    EXPECT_EQ(doc.find("data")->getString("target_root"), t.at("root/sandbox")) << said(r);
    EXPECT_EQ(doc.find("data")->getString("state_path"), t.at("root/sandbox/epf-policy-state.json")) << said(r);
    EXPECT_EQ(doc.find("data")->getString("output_dir"), t.at("root/ev")) << said(r);
    jsonx::Value pack;
    ASSERT_FALSE(jsonx::parse(testsupport::readAll(t.at("root/ev/ROLLBACK_PACK.json")), pack));
    EXPECT_EQ(pack.getString("target_root"), t.at("root/sandbox"));
    EXPECT_EQ(pack.getString("state_path"), t.at("root/sandbox/epf-policy-state.json"));
    for (const std::string& name : testsupport::names(t.at("root/ev")))
      EXPECT_EQ(testsupport::readAll(t.at("root/ev/" + name)).find(root + "/"), std::string::npos)
          << name << " names a place by the spelling";
    // A rollback started in another folder puts the state back in the root; its own output,
    // named through the same form (from the folder it runs in), is named by the root's path.
    const ProgramResult back = testsupport::runKez(
        form.how,
        rollbackArgs(t, t.at("root/ev/ROLLBACK_PACK.json"), (form.workingFolder ? root + "/root" : root) + "/rb"),
        t.path());
    const jsonx::Value done = answer(back);
    EXPECT_EQ(done.getString("status"), "PASS_CONTROLLED_ROLLBACK_PERFORMED") << said(back);
    EXPECT_EQ(done.find("data")->getString("output_dir"), t.at("root/rb")) << said(back);
    EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), kEarlier) << said(back);
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("root/rb"))) << said(back);
  }
}

}  // namespace

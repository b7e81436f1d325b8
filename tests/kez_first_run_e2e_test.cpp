// kez first-run as a black box, in a fresh working directory with the install-root variables
// unset (and set where a case needs them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;
using jsonx::Value;

const char* const kEnvNames[] = {"KEZ_INSTALL_ROOT", "KEZ_HOME", "LOCALAPPDATA"};

void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// The three install-root variables as a case wants them while it runs kez; restored after.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& set) {
    for (const char* name : kEnvNames) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      auto it = set.find(name);
      setEnv(name, it == set.end() ? std::nullopt : std::optional<std::string>(it->second));
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) setEnv(name, value);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string compact(const Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

// Runs kez first-run in dir and reads its JSON answer.
Value firstRun(const TempDir& dir, Args args, int wantCode, const std::map<std::string, std::string>& env = {}) {
  ScopedEnv scoped(env);
  args.insert(args.begin(), "first-run");
  args.push_back("--json");
  const auto r = testsupport::runProgram(testsupport::kezBin(), args, dir.path());
  EXPECT_EQ(r.code, wantCode) << r.out;
  EXPECT_EQ(r.err, "");
  Value doc;
  EXPECT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  return doc;
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(dir, entries)) << dir;
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

Value readJSON(const std::string& path) {
  Value v;
  EXPECT_FALSE(jsonx::parse(testsupport::readAll(path), v)) << path;
  return v;
}

std::vector<std::string> listedNames(const std::string& manifest) {
  std::vector<std::string> out;
  for (const std::string& line : textutil::split(testsupport::readAll(manifest), "\n"))
    if (line.size() > 66) out.push_back(line.substr(66));
  return out;
}

std::string last(const Value& doc, const char* list, std::size_t fromEnd) {
  const auto& items = doc.find(list)->items();
  return items.size() > fromEnd ? items[items.size() - 1 - fromEnd].asString() : "";
}

void checkSums(const std::string& dir) {
  if (platform::separator() != '/' || !testsupport::haveTool("sha256sum")) return;
  auto r = testsupport::runShell("cd '" + dir + "' && sha256sum --strict -c SHA256SUMS.txt");
  EXPECT_EQ(r.code, 0) << r.out;
}

const std::vector<std::string> kEvidenceFiles = {
    "KEZ_FIRST_RUN_WIZARD_RAW.log",     "KEZ_FIRST_RUN_WIZARD_REPORT.json", "KEZ_INSTALL_REPORT.json",
    "KEZ_ORCHESTRATOR_STATE.json",      "KEZ_WINDOWS_BETA_INSTALL_REPORT.json", "approved_action_simulation.json",
    "bridge_candidate_request.json",    "discovery_simulation.json",        "first-run-state.json",
    "node_admission_request.json",      "operator_approval_request.json"};

const std::vector<std::string> kStateFiles = {
    "KEZ_ORCHESTRATOR_STATE.json", "approved_action_simulation.json", "bridge_candidate_request.json",
    "current-state.json",          "discovery_simulation.json",       "first-run-state.json",
    "node_admission_request.json", "operator_approval_request.json"};

TEST(KezFirstRun, ViewsWriteNothing) {
  struct Case {
    Args args;
    int code;
    std::map<std::string, std::string> want;  // path-less top-level or data keys, compact JSON
  };
  const std::vector<Case> cases = {
      {{}, 0,
       {{"status", R"("PASS_FIRST_RUN_STATUS")"}, {"verb", R"("status")"}, {"read_only", "true"}, {"dry_run", "true"},
        {"requires_approval", "false"}, {"can_execute", "false"}, {"safety_mode", R"("local-only")"},
        {"data.mode", R"("dry_run")"}, {"data.install_root", R"(".kez")"}, {"data.step_count", "7"}}},
      {{"Status"}, 2,
       {{"status", R"("BLOCKED")"}, {"blockers", R"(["first_run_unknown_verb:Status"])"},
        {"message", R"("Unknown first-run wizard verb.")"}, {"data.schema", R"("kez.first_run.wizard.v1")"}}},
      // A word a letter from run runs nothing and names run: it uses none of its words (each by its
      // place), and its options, judged as every route's are, show as typed.
      {{"runn", "--install-root", "S3cr3t-root", "--reason", "S3cr3t", "S3cr3t-word"}, 2,
       {{"status", R"("BLOCKED")"}, {"blockers", R"(["first_run_unknown_verb:runn"])"},
        {"warnings", R"(["unknown_verb_did_you_mean:run"])"},
        {"global_flags", R"({"install-root":"S3cr3t-root","json":"true","reason":"S3cr3t"})"},
        {"positionals", R"(["first-run","runn","word-7"])"}, {"data.install_root", R"(".kez")"}}},
      {{"Run", "--install-root=S3cr3t-root"}, 2,
       {{"warnings", R"(["unknown_verb_did_you_mean:run"])"},
        {"global_flags", R"({"install-root":"S3cr3t-root","json":"true"})"}, {"data.install_root", R"(".kez")"}}},
      {{"evidence"}, 0,
       {{"status", R"("PASS_FIRST_RUN_STEP_DRY_RUN")"}, {"read_only", "true"},
        {"data.selected_step", R"({"evidence":"first-run-step.json","id":"evidence","status":"PASS_LOCAL_DRY_RUN"})"}}},
      {{"add-node"}, 0,
       {{"requires_approval", "false"}, {"read_only", "false"}, {"data.selected_step.id", R"("add_first_node")"}}},
      {{"request-approval"}, 0, {{"requires_approval", "true"}, {"data.selected_step.id", R"("request_operator_approval")"}}},
      {{"run", "--dry-run"}, 0,
       {{"status", R"("PASS_FIRST_RUN_WIZARD_DRY_RUN")"}, {"requires_approval", "true"}, {"data.evidence_dir", "<absent>"}}},
      {{"run", "--dry-run", "--evidence-dir", " "}, 0, {{"data.evidence_dir", "<absent>"}}},
      {{"run", "--dry-run", "--evidence-dir"}, 2,
       {{"status", R"("BLOCKED")"}, {"blockers", R"(["option_value_missing:--evidence-dir"])"},
        {"data.evidence_dir", "<absent>"}}},
      {{"run", "--dry-run=TRUE"}, 0, {{"dry_run", "true"}, {"can_execute", "false"}, {"data.mode", R"("dry_run")"}}},
      {{"run", "--dry-run=1"}, 0, {{"dry_run", "true"}, {"data.mode", R"("dry_run")"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    const Value doc = firstRun(dir, c.args, c.code);
    for (const auto& [path, want] : c.want) {
      SCOPED_TRACE(path);
      const Value* v = &doc;
      for (const std::string& part : textutil::split(path, ".")) v = v ? v->find(part) : nullptr;
      if (want == "<absent>") {
        EXPECT_EQ(v, nullptr);
      } else {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(compact(*v), want);
      }
    }
    EXPECT_EQ(last(doc, "evidence_refs", 0), "kez first-run run --install-root <dir> --evidence-dir <dir> --json");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{}) << "nothing may be written";
  }
  TempDir dir;
  const Value doc = firstRun(dir, {}, 0);
  EXPECT_EQ(doc.find("data")->size(), 24u);
  const auto text = testsupport::runProgram(testsupport::kezBin(), {"first-run"}, dir.path());
  EXPECT_EQ(text.out,
            "KEZ Solvane CLI Authority\nstatus: PASS_FIRST_RUN_STATUS\ndomain: first-run\nverb: status\n"
            "safety_mode: local-only\ncan_execute: false\nrequires_approval: false\nmessage: First-run wizard status "
            "rendered locally. The seed is usable as a private orchestrator command surface, but fleet admission and "
            "control remain approval-gated.\n");
}

TEST(KezFirstRun, DryRunFreeze) {
  TempDir dir;
  dir.write("ev/old/notes.txt", "kept\n");
  dir.write("ev/SHA256SUMS.txt", "stale\n");
  const Value doc = firstRun(dir, {"run", "--dry-run", "--evidence-dir", "ev"}, 0);
  const std::string ev = dir.at("ev");
  EXPECT_EQ(doc.find("data")->getString("evidence_dir"), ev);
  EXPECT_EQ(last(doc, "evidence_refs", 2), platform::join(ev, "KEZ_FIRST_RUN_WIZARD_REPORT.json"));
  EXPECT_EQ(last(doc, "evidence_refs", 1), platform::join(ev, "KEZ_FIRST_RUN_WIZARD_RAW.log"));
  EXPECT_EQ(last(doc, "evidence_refs", 0), platform::join(ev, "SHA256SUMS.txt"));
  std::vector<std::string> listed = kEvidenceFiles;
  listed.insert(listed.begin() + 10, "old/notes.txt");  // between "node_admission_..." and "operator_..."
  EXPECT_EQ(listedNames(platform::join(ev, "SHA256SUMS.txt")), listed);
  checkSums(ev);
  const Value report = readJSON(platform::join(ev, "KEZ_FIRST_RUN_WIZARD_REPORT.json"));
  EXPECT_EQ(report.getString("evidence_dir"), ev);
  EXPECT_EQ(report.getString("status"), "PASS_FIRST_RUN_WIZARD_DRY_RUN");
  for (const std::string& name : kEvidenceFiles) {
    if (name == "KEZ_FIRST_RUN_WIZARD_RAW.log" || name == "KEZ_FIRST_RUN_WIZARD_REPORT.json") continue;
    SCOPED_TRACE(name);
    const Value a = readJSON(platform::join(ev, name));
    EXPECT_EQ(a.getString("created_utc"), report.getString("completed_utc"));
    EXPECT_EQ(a.getString("evidence_dir"), ev);
  }
  const std::string raw = testsupport::readAll(platform::join(ev, "KEZ_FIRST_RUN_WIZARD_RAW.log"));
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 15);
  EXPECT_EQ(raw.rfind("schema=kez.first_run.wizard.raw.v1\n", 0), 0u);
  EXPECT_NE(testsupport::readAll(platform::join(ev, "KEZ_INSTALL_REPORT.json"))
                .find("\"kez first-run run --dry-run --evidence-dir \\u003cdir\\u003e --json\""),
            std::string::npos);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"ev"});
}

TEST(KezFirstRun, LocalApply) {
  struct Case {
    const char* name;
    Args args;
    std::map<std::string, std::string> env;
    std::string root;  // relative to the working directory
  };
  const std::vector<Case> cases = {
      {"defaults", {"run"}, {}, ".kez"},
      {"--dry-run=false and an install root", {"run", "--dry-run=false", "--install-root", "r"}, {}, "r"},
      {"a blank install root takes KEZ_INSTALL_ROOT", {"run", "--install-root="},
       {{"KEZ_INSTALL_ROOT", "from-env"}}, "from-env"},
      {"LOCALAPPDATA joined with KEZ", {"run"}, {{"LOCALAPPDATA", "appdata"}}, "appdata/KEZ"},
      {"KEZ_HOME before LOCALAPPDATA", {"run"}, {{"KEZ_HOME", "home"}, {"LOCALAPPDATA", "appdata"}}, "home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (int round = 0; round < 2; round++) {
      const Value doc = firstRun(dir, c.args, 0, c.env);
      EXPECT_EQ(doc.getString("status"), "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY");
      EXPECT_EQ(compact(*doc.find("can_execute")), "true");
      EXPECT_EQ(compact(*doc.find("dry_run")), "false");
      EXPECT_EQ(doc.find("global_flags") ? doc.find("global_flags")->find("evidence-dir") : nullptr, nullptr);
      const std::string root = dir.at(c.root);
      const std::string ev = platform::join({root, "evidence", "first-run"});
      EXPECT_EQ(last(doc, "evidence_refs", 0), platform::join(ev, "SHA256SUMS.txt"));
      EXPECT_EQ(names(root), (std::vector<std::string>{"bin", "bridges", "evidence", "logs", "nodes", "state"}));
      EXPECT_EQ(listedNames(platform::join(ev, "SHA256SUMS.txt")), kEvidenceFiles);
      const std::string state = platform::join(root, "state");
      EXPECT_EQ(listedNames(platform::join(state, "SHA256SUMS.txt")), kStateFiles);
      checkSums(ev);
      checkSums(state);
      const Value current = readJSON(platform::join(state, "current-state.json"));
      EXPECT_EQ(current.size(), 36u);
      EXPECT_EQ(current.getString("schema"), "kez.local_install.state.v1");
      if (std::string(c.name) == "defaults") {
        EXPECT_EQ(current.getString("state_dir"), platform::join(".kez", "state"));
        EXPECT_EQ(current.getString("evidence_dir"), platform::join({".kez", "evidence", "first-run"}));
      }
      const Value report = readJSON(platform::join(ev, "KEZ_FIRST_RUN_WIZARD_REPORT.json"));
      EXPECT_EQ(report.getString("mode"), "local_apply");
      EXPECT_GE(current.getString("created_utc"), report.getString("completed_utc"));
    }
  }
}

TEST(KezFirstRun, EvidenceDirectoryThatIsAFile) {
  TempDir dir;
  dir.write("ev", "a file\n");
  const Value doc = firstRun(dir, {"run", "--evidence-dir", "ev"}, 2);
  EXPECT_EQ(doc.getString("status"), "BLOCKED");
  ASSERT_EQ(doc.find("blockers")->size(), 1u);
  EXPECT_EQ(doc.find("blockers")->items()[0].asString().rfind("first_run_evidence_freeze_failed:", 0), 0u);
  EXPECT_EQ(compact(*doc.find("can_execute")), "false");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"ev"}) << "no local state may be attempted";
}

}  // namespace

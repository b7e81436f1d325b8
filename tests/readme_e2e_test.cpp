// The README's walk from PENDING to PASS, run as it is written: its example reports placed where
// it places them, its commands run as it shows them, on fresh roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"
#include "internal/epfenforcementcert/certify.h"
#include "internal/evidencekit/known_words.h"
#include "internal/kezcli/bridge_candidate.h"
#include "internal/kezcli/bridge_planning.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/timeutil/timeutil.h"
#include "tests/shell_walk.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

std::string readme() { return testsupport::readAll(testsupport::testDataPath("../../README.md")); }

using shellwalk::section;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    out.push_back(first == std::string::npos ? "" : line.substr(first));
  }
  return out;
}

// An example report: where it goes below the root, and what it holds.
struct Report {
  std::string path;
  std::string content;
};

// The ```text blocks of a section whose first line names a report below deploy-logs/, with a
// stamp made now in the place of <timestamp>.
std::vector<Report> reports(const std::string& text) {
  std::vector<Report> out;
  const std::vector<std::string> ls = lines(text);
  const std::string stamp = timeutil::compactStamp(timeutil::now());
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (ls[i] != "```text" || i + 1 >= ls.size() || ls[i + 1].rfind("deploy-logs/", 0) != 0) continue;
    std::string path = ls[i + 1];
    if (const std::size_t at = path.find("<timestamp>"); at != std::string::npos) path.replace(at, 11, stamp);
    Report r{path, "# Report\n\n"};
    for (i += 2; i < ls.size() && ls[i] != "```"; ++i) r.content += ls[i] + "\n";
    out.push_back(r);
  }
  return out;
}

// The lines of a section from the first that holds `from` to the first after it that holds
// `to`, as the shell walk reads them.
std::string shellLines(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  for (const std::string& line : lines(text)) {
    if (out.empty() && line.find(from) == std::string::npos) continue;
    out += line + "\n";
    if (line.find(to) != std::string::npos) break;
  }
  return out;
}

jsonx::Value statusOf(const std::string& root) {
  const auto r = runProgram(testsupport::tavrinctlBin(), {"status", "--root", root, "--json"});
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(r.out, v)) << r.out << r.err;
  return v;
}

TEST(Readme, EachExampleReportTurnsItsRequirementToPass) {
  const std::vector<Report> examples = reports(section(readme(), "From PENDING to PASS"));
  ASSERT_EQ(examples.size(), 5u) << "one example for each report the operator places";
  std::set<std::string> passed;
  for (const Report& example : examples) {
    SCOPED_TRACE(example.path);
    TempDir t;
    t.write(example.path, example.content);
    const jsonx::Value v = statusOf(t.path());
    std::vector<std::string> names;
    for (const jsonx::Value& q : v.find("requirements")->items())
      if (q.getString("status") == "pass") {
        names.push_back(q.getString("name"));
        EXPECT_EQ(q.getString("evidence"), example.path);
      }
    ASSERT_EQ(names.size(), 1u);
    passed.insert(names[0]);
  }
  EXPECT_EQ(passed.size(), 5u) << "each example passes a requirement of its own";
}

TEST(Readme, TheExamplesAndTheCloseoutFreezeGiveAPassingStatus) {
  const std::string text = section(readme(), "From PENDING to PASS");
  TempDir t;
  for (const Report& example : reports(text)) t.write(example.path, example.content);
  const std::string freeze = shellLines(text, "tavrinctl era20 closeout-freeze", "closeout-freeze");
  ASSERT_FALSE(freeze.empty());
  shellwalk::Walk walk(t.path());
  ASSERT_TRUE(walk.run(freeze));
  auto r = runProgram(testsupport::tavrinctlBin(), {"status", "--root", "."}, t.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\nstatus: PASS\nopen_requirements: 0\n"), std::string::npos) << r.out;
}

TEST(Readme, TheObjectiveFreezesFolderIsFoundByTheFinalSequence) {
  const std::string text = section(readme(), "First commands");
  const std::string freeze = shellLines(text, "d=deploy-logs/era22-objective-audit-precloseout-", "sha256sum");
  ASSERT_NE(freeze.find("tavrinctl era22 objective-freeze"), std::string::npos) << freeze;
  TempDir t;
  shellwalk::Walk walk(t.path());
  ASSERT_TRUE(walk.run(freeze));
  EXPECT_EQ(walk.manifestFolders().size(), 1u);
  auto r = runProgram(testsupport::tavrinctlBin(), {"era22", "final-sequence", "--root", ".", "--json"}, t.path());
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out << r.err;
  EXPECT_EQ(v.getString("objective_precloseout_status"), "PASS");
  EXPECT_NE(text.find("`\"objective_precloseout_status\": \"PASS\"`"), std::string::npos);
}

// The README's check of an unpacked runtime package, run as it is written where the machine
// has the shell and its tools: every file of the package is verified.
TEST(Readme, TheUnpackedRuntimePackageChecks) {
  if (platform::separator() != '/' || !testsupport::haveTool("tar") || !testsupport::haveTool("sha256sum"))
    GTEST_SKIP() << "no shell with tar and sha256sum";
  const std::string text = section(readme(), "First commands");
  const std::string recipe = shellLines(text, "mkdir check && cd check", "sha256sum --ignore-missing");
  ASSERT_NE(recipe.find("sha256sum --ignore-missing -c SHA256SUMS.txt"), std::string::npos) << recipe;
  TempDir t;
  const std::string binary = "runtime binary\n";
  t.write("tavrin-hub", binary);
  const std::string stamp = timeutil::compactStamp(timeutil::now());
  auto r = runProgram(testsupport::tavrinctlBin(),
                      {"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                       platform::sha256Hex(binary), "--binary", "tavrin-hub", "--output",
                       "deploy-logs/era20-node-d-runtime-package-" + stamp},
                      t.path());
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string script = "cd '" + t.path() + "'\n";
  for (const std::string& line : lines(recipe)) {
    std::string l = line;
    for (std::size_t at = l.find("<stamp>"); at != std::string::npos; at = l.find("<stamp>")) l.replace(at, 7, stamp);
    script += l + "\n";
  }
  r = testsupport::runShell(script);
  EXPECT_EQ(r.code, 0) << script << r.out;
  for (const char* name : {"bin/tavrin-hub", "etc/nftables.conf", "etc/tavrin-hub.service", "etc/tavrin-node.env"})
    EXPECT_NE(r.out.find(std::string("runtime/") + name + ": OK\n"), std::string::npos) << r.out;
}

// ---- the verbs without --root ----

// The verbs of each family, as the program's usage texts give them: "tavrinctl help" for the
// families, "tavrinctl governance" for the governance verbs (the words before the first
// "<" or "-" word).
std::map<std::string, std::vector<std::string>> programVerbs(const std::string& dir) {
  std::map<std::string, std::vector<std::string>> out;
  auto r = runProgram(testsupport::tavrinctlBin(), {"help"}, dir);
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    std::string program, family, verb;
    if (!(in >> program >> family) || program != "tavrinctl" || family == "help" || family == "version" ||
        family == "governance")
      continue;
    if (!(in >> verb) || verb[0] == '-') {
      out[family];
    } else if (verb[0] == '<') {
      std::istringstream list(verb.substr(1, verb.find('>') - 1));
      for (std::string v; std::getline(list, v, '|');) out[family].push_back(v);
    } else if (std::find(out[family].begin(), out[family].end(), verb) == out[family].end()) {
      out[family].push_back(verb);
    }
  }
  r = runProgram(testsupport::tavrinctlBin(), {"governance"}, dir);
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    std::string program, family, verb;
    if (!(in >> program >> family) || program != "tavrinctl" || family != "governance") continue;
    for (std::string w; in >> w && w[0] != '<' && w[0] != '-';) verb += (verb.empty() ? "" : " ") + w;
    out[family].push_back(verb);
  }
  return out;
}

// The README's list of verbs without --root: one "- `family`, ...: <verbs>" line each, the
// verbs "every verb", "every verb but `v`, ..." or the verbs themselves.
std::set<std::string> verbsWithoutRoot(const std::map<std::string, std::vector<std::string>>& program) {
  std::set<std::string> out;
  const std::string text = section(readme(), "First commands");
  const std::size_t at = text.find("have no `--root`");
  EXPECT_NE(at, std::string::npos);
  bool inList = false;
  for (const std::string& line : lines(text.substr(at))) {
    if (line.rfind("- `", 0) != 0) {
      if (inList) break;
      continue;
    }
    inList = true;
    const std::size_t colon = line.find("`: ");
    EXPECT_NE(colon, std::string::npos) << line;
    const std::vector<std::string> families = shellwalk::backquoted(line.substr(0, colon + 1));
    const std::string rest = line.substr(colon + 3);
    const std::vector<std::string> named = shellwalk::backquoted(rest);
    for (const std::string& family : families) {
      EXPECT_TRUE(program.count(family)) << family;
      if (rest.rfind("every verb", 0) == 0) {
        for (const std::string& v : program.at(family))
          if (std::find(named.begin(), named.end(), v) == named.end()) out.insert(family + " " + v);
        for (const std::string& v : named) EXPECT_NE(std::find(program.at(family).begin(), program.at(family).end(), v), program.at(family).end()) << v;
      } else {
        for (const std::string& v : named) out.insert(family + " " + v);
      }
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& words) {
  std::vector<std::string> out;
  std::istringstream in(words);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Runs each argument list in a fresh folder of its own, six at a time; the answers in order.
std::vector<testsupport::ProgramResult> runEach(const std::vector<std::vector<std::string>>& calls) {
  std::vector<testsupport::ProgramResult> results(calls.size());
  std::vector<std::unique_ptr<TempDir>> roots;
  for (std::size_t i = 0; i < calls.size(); ++i) roots.push_back(std::make_unique<TempDir>());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int k = 0; k < 6; ++k)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < calls.size();)
        results[i] = runProgram(testsupport::tavrinctlBin(), calls[i], roots[i]->path());
    });
  for (auto& w : workers) w.join();
  return results;
}

TEST(Readme, TheVerbsWithoutRootAreThoseOfTheProgram) {
  TempDir t;
  const auto program = programVerbs(t.path());
  const std::set<std::string> without = verbsWithoutRoot(program);
  ASSERT_FALSE(without.empty());
  std::vector<std::vector<std::string>> listed;
  for (const std::string& verb : without) {
    listed.push_back(split(verb));
    listed.back().insert(listed.back().end(), {"--root", "."});
  }
  const std::vector<testsupport::ProgramResult> answers = runEach(listed);
  std::size_t i = 0;
  for (const std::string& verb : without) {
    SCOPED_TRACE(verb);
    const testsupport::ProgramResult& r = answers[i++];
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    // `agent show` reads its own words, as the README says.
    const std::string answer =
        verb == "agent show" ? "unknown agent show flag: --root\n" : "flag provided but not defined: -root\n";
    EXPECT_EQ(r.err.substr(0, answer.size()), answer) << r.err;
  }
  // Every other verb takes --root (some then want more: the answer never names --root). The
  // group `knowledge skill` is its two verbs, which the README names.
  std::vector<std::vector<std::string>> others;
  for (const auto& [family, verbs] : program)
    for (const std::string& v : verbs.empty() ? std::vector<std::string>{""} : verbs) {
      const std::string verb = v.empty() ? family : family + " " + v;
      bool listed = without.count(verb) > 0;
      for (const std::string& w : without) listed = listed || w.rfind(verb + " ", 0) == 0;  // a group of them
      if (listed) continue;
      if (verb == "knowledge skill") {
        others.push_back({"knowledge", "skill", "list", "--root", "."});
        others.push_back({"knowledge", "skill", "show", "a-skill", "--root", "."});
        continue;
      }
      std::vector<std::string> args = split(verb);
      args.insert(args.end(), {"--root", "."});
      others.push_back(args);
    }
  const std::vector<testsupport::ProgramResult> results = runEach(others);
  for (i = 0; i < others.size(); ++i) {
    std::string verb;
    for (const std::string& w : others[i]) verb += w + " ";
    EXPECT_EQ(results[i].err.find("-root"), std::string::npos) << verb << "\n" << results[i].err;
  }
  EXPECT_GT(others.size(), without.size());
}

// The README's table of approval phrases is the flows' own: each acting verb and the phrase it
// acts under, every one of them listed once.
TEST(Readme, TheApprovalPhrasesAreTheFlows) {
  const std::string text = section(readme(), "The acting flows of kez");
  std::map<std::string, std::string> written;
  for (const std::string& line : lines(text)) {
    if (line.rfind("| `kez ", 0) != 0) continue;
    const std::vector<std::string> cells = shellwalk::backquoted(line);
    ASSERT_EQ(cells.size(), 2u) << line;
    EXPECT_TRUE(written.emplace(cells[0], cells[1]).second) << line;
  }
  const std::map<std::string, std::string> flows = {
      {"kez epf controlled-execution", epfcontrolledexecution::kExecutionPhrase},
      {"kez epf controlled-rollback", epfcontrolledexecution::kRollbackPhrase},
      {"kez epf adapter-certify", epfenforcementcert::kCertificationPhrase},
      {"kez bridge private-lab-pilot", kezcli::kBridgePilotPhrase},
      {"kez bridge admission-candidate", kezcli::kBridgeCandidatePhrase},
      {"kez bridge admission-install", kezcli::kBridgeInstallPhrase},
  };
  EXPECT_EQ(written, flows);
}

// ---- a controlled execution and its rollback ----

// The README's controlled execution and rollback, run as written on an empty folder: the state
// file written, both evidence folders checked, and the state file gone again after the rollback.
TEST(Readme, TheControlledExecutionAndRollbackRunAsWritten) {
  const std::string text = section(readme(), "A controlled execution and its rollback");
  const std::string block = shellLines(text, "cat > execution.json", "(cd \"$r\" && sha256sum --strict -c");
  ASSERT_NE(block.find("\nkez epf controlled-rollback "), std::string::npos) << block;
  TempDir t;
  shellwalk::Walk walk(t.path());
  ASSERT_TRUE(walk.run(block));
  ASSERT_EQ(walk.kezAnswers().size(), 2u);
  EXPECT_NE(walk.kezAnswers()[0].find("\nstatus: PASS_CONTROLLED_EXECUTION_PERFORMED\n"), std::string::npos)
      << walk.kezAnswers()[0];
  EXPECT_NE(walk.kezAnswers()[1].find("\nstatus: PASS_CONTROLLED_ROLLBACK_PERFORMED\n"), std::string::npos)
      << walk.kezAnswers()[1];
  EXPECT_EQ(walk.manifestFolders().size(), 2u);
  EXPECT_TRUE(platform::exists(platform::join(t.path(), "sandbox")));
  EXPECT_FALSE(platform::exists(platform::join({t.path(), "sandbox", "epf-policy-state.json"})));
  for (const char* status :
       {"`status: PASS_CONTROLLED_EXECUTION_PERFORMED`", "`status: PASS_CONTROLLED_ROLLBACK_PERFORMED`"})
    EXPECT_NE(text.find(status), std::string::npos) << status;
}

// ---- certifying an enforcement adapter ----

// The README's certification of an adapter, run as written on an empty folder: the target
// signed, the adapter certified with every option the verb needs, its evidence checked.
TEST(Readme, TheAdapterCertificationRunsAsWritten) {
  const std::string text = section(readme(), "Certifying an enforcement adapter");
  const std::string block = shellLines(text, "cat > adapter.json", "sha256sum --strict -c");
  ASSERT_NE(block.find("\nkez epf adapter-certify "), std::string::npos) << block;
  TempDir t;
  shellwalk::Walk walk(t.path());
  ASSERT_TRUE(walk.run(block));
  ASSERT_EQ(walk.kezAnswers().size(), 2u);
  EXPECT_NE(walk.kezAnswers()[0].find("\nstatus: PASS_TARGET_MANIFEST_SIGNED\n"), std::string::npos)
      << walk.kezAnswers()[0];
  EXPECT_NE(walk.kezAnswers()[1].find("\nstatus: PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE\n"), std::string::npos)
      << walk.kezAnswers()[1];
  EXPECT_EQ(walk.manifestFolders().size(), 1u);
  for (const char* status : {"`status: PASS_TARGET_MANIFEST_SIGNED`", "`status: PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE`"})
    EXPECT_NE(text.find(status), std::string::npos) << status;
}

// The cells of a markdown table row, without the outer bars.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::size_t at = row.find('|');
  while (at != std::string::npos) {
    const std::size_t next = row.find('|', at + 1);
    if (next == std::string::npos) break;
    out.push_back(row.substr(at + 1, next - at - 1));
    at = next;
  }
  return out;
}

// The quoted entries of a cell, "`tier 1` to `tier 9`" standing for the nine between.
std::vector<std::string> entries(const std::string& cell) {
  std::vector<std::string> out;
  const std::vector<std::string> q = shellwalk::backquoted(cell);
  for (std::size_t i = 0; i < q.size(); ++i) {
    const std::string range = "`" + q[i] + "` to `";
    if (i + 1 < q.size() && cell.find(range) != std::string::npos && q[i].size() == q[i + 1].size()) {
      for (char c = q[i].back(); c <= q[i + 1].back(); ++c) out.push_back(q[i].substr(0, q[i].size() - 1) + c);
      ++i;
    } else {
      out.push_back(q[i]);
    }
  }
  return out;
}

// A row of a certification table: the field, the slot, what it takes and what may come first,
// letter case folded.
struct SlotRow {
  std::string key, slot;
  std::vector<std::string> takes, lead;
  bool operator==(const SlotRow&) const = default;
};

std::vector<std::string> upper(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::string u : words) {
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(u);
  }
  return out;
}

std::vector<std::string> strings(const std::vector<std::string_view>& words) {
  return std::vector<std::string>(words.begin(), words.end());
}

std::string trimmed(const std::string& cell) {
  const std::size_t from = cell.find_first_not_of(' '), to = cell.find_last_not_of(' ');
  return from == std::string::npos ? "" : cell.substr(from, to - from + 1);
}

// The gate's own tables, as rows.
std::vector<SlotRow> gateRows() {
  std::vector<SlotRow> out;
  auto add = [&out](std::string_view key, std::string slot, const std::vector<std::string_view>& takes,
                    const std::vector<std::string_view>& lead) {
    out.push_back({std::string(key), std::move(slot), upper(strings(takes)), upper(strings(lead))});
  };
  for (auto f : {evidencekit::GatedField::SignatureStatus, evidencekit::GatedField::SafetyClass,
                 evidencekit::GatedField::SecretLoggingProof, evidencekit::GatedField::CredentialRefBehavior}) {
    const evidencekit::GatedTable& t = evidencekit::gatedTable(f);
    add(t.key, "state", t.says, {});
    add(t.key, "before the state", t.before, {});
    for (const evidencekit::GatedSlot& s : t.slots) add(t.key, std::string(s.name), s.entries, s.lead);
  }
  for (auto f : {evidencekit::StateField::Revocation, evidencekit::StateField::Admission}) {
    const evidencekit::StateTable& t = evidencekit::stateTable(f);
    add(t.key, "state", t.states, {});
    add(t.key, "date", {}, t.dateLead);
  }
  return out;
}

// The README's tables of the certification are the gate's own: each field's state, the words
// before it and each of its slots, with what the slot takes and what may come first.
TEST(Readme, TheCertificationTablesAreTheGates) {
  const std::string text = section(readme(), "Certifying an enforcement adapter");
  std::vector<SlotRow> written;
  for (const std::string& line : lines(text)) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> c = cells(line);
    ASSERT_EQ(c.size(), 4u) << line;
    const std::vector<std::string> key = shellwalk::backquoted(c[0]);
    ASSERT_EQ(key.size(), 1u) << line;
    written.push_back({key[0], trimmed(c[1]), upper(entries(c[2])), upper(entries(c[3]))});
  }
  const std::vector<SlotRow> gate = gateRows();
  ASSERT_EQ(written.size(), gate.size());
  for (std::size_t i = 0; i < gate.size(); ++i) {
    SCOPED_TRACE(gate[i].key + " " + gate[i].slot);
    EXPECT_EQ(written[i].key, gate[i].key);
    EXPECT_EQ(written[i].slot, gate[i].slot);
    EXPECT_EQ(written[i].takes, gate[i].takes);
    EXPECT_EQ(written[i].lead, gate[i].lead);
  }
}

}  // namespace

// The era22 family of the operator program as a black box: its front, the Era22 closeout
// audit and freezes and the objective audit over small evidence trees built in a temp dir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::EraEvidence;
using testsupport::expectVerifies;
using testsupport::parsed;
using testsupport::keysOf;
namespace era22 = testsupport::era22;

// Callers pass only what follows `era22`; the list is taken by value so that word can be put in
// front without touching theirs. An empty list runs the program with `era22` alone, which the
// first case of the front test relies on.
testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "era22");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test
// that never scans the rest of s. An empty prefix matches every string.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
  // The size check must come first: the sizes are unsigned, so for a suffix longer than s the
  // subtraction would wrap to a huge position and compare would throw.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// All the cases share one root, and the checks after the loop require it to be still empty, so a
// case that writes files successfully does not belong in this table. Exit code 2 marks a command
// line that was not understood or a request for usage, 1 an audit still open or a freeze refused.
// The flow verb exits 0 although its status is PENDING.
TEST(Era22Front, WordsOptionsAndRefusals) {
  EraEvidence t;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // exact, or a prefix when it ends with "..."
    std::string err;  // likewise
  };
  // A plain word ends the options: in `extra --json` the flag after the word has no effect, so the
  // answer stays text. A blank --now is accepted instead of refused as an invalid time, and a time
  // with an offset is shown in UTC: 12:00:00+02:00 comes out as 10:00:00Z. The freezes without a
  // usable --output are refused with code 1, not with the code 2 of a bad option.
  const std::vector<Case> cases = {
      {{}, 2, "", "missing era22 command\n"},
      {{"Flow"}, 2, "", "unknown era22 command: Flow\n"},
      {{"final_sequence"}, 2, "", "unknown era22 command: final_sequence\n"},
      {{"--help"}, 2, "", "unknown era22 command: --help\n"},
      {{"final-sequence", "-h"}, 2, "",
       "Usage of era22 final-sequence:\n  -json\n    \temit JSON\n  -now string\n    \toverride current time as RFC3339\n"
       "  -root string\n    \tevidence root (default \".\")\n"},
      {{"final-hash-freeze", "--help"}, 2, "", "Usage of era22 final-hash-freeze:\n  -dir value\n    \tevidence directory "
       "containing SHA256SUMS.txt; repeatable\n  -json\n    \temit JSON\n  -now string\n    \toverride current time as "
       "RFC3339\n  -output string\n    \toutput evidence directory\n  -root string\n    \tevidence root (default \".\")\n"},
      {{"post-soak-manifest", "-h"}, 2, "", "Usage of era22 post-soak-manifest:\n  -final-dir string\n    \tfinal soak "
       "evidence directory (default \"deploy-logs/era22-soak-aj-final-<timestamp>\")\n..."},
      {{"ux-freeze", "--json"}, 2, "", "flag provided but not defined: -json\n..."},
      {{"closeout-audit", "--root", t.root(), "extra", "--json"}, 1, "Tavrin Era22 Closeout Audit\nstatus: PENDING\n...",
       ""},
      {{"soak-status", "--now", "2025-01-01"}, 2, "", "invalid --now value: ..."},
      {{"soak-status", "--now", "20261217T235632Z"}, 2, "",
       "invalid --now value: \"20261217T235632Z\" is a folder stamp, not a time; give it as 2026-12-17T23:56:32Z (an "
       "RFC 3339 time)\n"},
      {{"soak-status", "--now", "2026-12-17T23:56:32"}, 2, "",
       "invalid --now value: \"2026-12-17T23:56:32\" has no zone; give it with one, as 2026-12-17T23:56:32Z (UTC) or "
       "with its offset such as 2026-12-17T23:56:32+02:00\n"},
      {{"final-hash-freeze", "--now", "noon"}, 2, "", "invalid --now value: ..."},
      {{"soak-status", "--now", " ", "--root", t.root()}, 1, "Tavrin Era22 A-J Soak Status\nstatus: MISSING_START_EVIDENCE\n...", ""},
      {{"soak-status", "--root", t.root(), "--now", "2025-01-01T12:00:00+02:00"}, 1,
       "Tavrin Era22 A-J Soak Status\nstatus: MISSING_START_EVIDENCE\nrun_id: \nstart_utc: \nearliest_completion_utc: \n"
       "now_utc: 2025-01-01T10:00:00Z\n...",
       ""},
      {{"final-sequence", "--root", t.root(), "word", "--json"}, 1, "Tavrin Era22 Final Sequence\nstatus: PENDING\n...",
       ""},
      {{"flow", "--root", t.root(), "word", "--json"}, 0, "Tavrin Era22 Operator Flow\nstatus: PENDING\n...", ""},
      {{"closeout-audit-freeze", "--root", t.root()}, 1, "",
       "era22 closeout audit freeze failed: output directory is required\n"},
      {{"closeout-freeze", "--output", " "}, 1, "", "era22 closeout freeze failed: output directory is required\n"},
      {{"objective-freeze", "--root", t.root()}, 1, "", "era22 objective freeze failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    // The cases carry no names, so the argument list itself identifies the one that failed.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    // Both streams go through the same rule. An empty expectation is exact, so that stream must
    // have stayed silent.
    for (auto [got, want] : {std::pair{r.out, c.out}, std::pair{r.err, c.err}}) {
      // The size is tested first because substr on a shorter string would start from a wrapped
      // position and throw. For "invalid --now value: ..." the last three characters are cut off
      // and the first 21 of the output are compared; the rest of the message is free to vary.
      if (want.size() >= 3 && want.substr(want.size() - 3) == "...")
        EXPECT_TRUE(startsWith(got, want.substr(0, want.size() - 3))) << got;
      else
        EXPECT_EQ(got, want);
    }
  }
  EXPECT_EQ(testsupport::names(t.root()), std::vector<std::string>{"deploy-logs"});  // nothing was written
  // The deploy-logs folder is there from the start, so its presence in the root proves nothing
  // about the cases; its own listing has to be empty as well.
  EXPECT_EQ(testsupport::names(t.at("deploy-logs")), std::vector<std::string>{});
}

// With no evidence at all the audit exits 1, yet freezing that same state exits 0: this freeze
// records the audit whatever its status, and only the status line says PENDING.
TEST(Era22Closeout, EmptyRoot) {
  EraEvidence t;
  auto r = run({"closeout-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  // The expected text is built whole and compared exactly, which fixes the order of the twelve
  // requirements and leaves no room for further lines, such as an evidence path on a missing
  // requirement.
  std::string want = "Tavrin Era22 Closeout Audit\nstatus: PENDING\nopen_requirements: 12\n";
  for (const char* name : {"Gate 5 E/F signed certificates PASS", "Gate 5 node-e runtime-only install PASS",
                           "Gate 5 node-f spare runtime-only install PASS", "Gate 5 real E/F PASS",
                           "Fleet Verifier A/B/C/D/E/F PASS", "real runtime-only replacement drill PASS",
                           "Gate 10 simulator PASS", "tavrinctl UX stable PASS", "minimal local UI PASS",
                           "Gate 10 real A-J PASS", "24h A-J soak final PASS", "partial failure recovery evidence PASS"})
    want += std::string("requirement: ") + name + " status=missing\n";
  EXPECT_EQ(r.out, want);

  const std::string out = t.at("deploy-logs/era22-closeout-audit-final-20260601T000000Z");
  r = run({"closeout-audit-freeze", "--root", t.root(), "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Tavrin Era22 Closeout Audit Freeze\nstatus: PENDING\noutput_dir: " + out +
                       "\nreport: " + platform::join(out, "ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md") +
                       "\njson: " + platform::join(out, "ERA22_CLOSEOUT_AUDIT.json") +
                       "\nsha256sums: " + platform::join(out, "SHA256SUMS.txt") + "\n");
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"ERA22_CLOSEOUT_AUDIT.json",
                                                               "ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md", "SHA256SUMS.txt"}));
  const std::string report = testsupport::readAll(platform::join(out, "ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md"));
  const std::size_t findings = report.find("\n## Findings\n\n");
  // This has to stop the test: with npos, adding 14 below would wrap round to 13 and the tail
  // would be cut from an unrelated place in the report.
  ASSERT_NE(findings, std::string::npos);
  // The heading searched for, with its line breaks, is 14 characters long, so the tail begins at
  // the first finding.
  const std::string tail = report.substr(findings + 14);
  // Twelve line breaks mean one line for each open requirement and nothing after them, so the
  // findings are also the last section of the report.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 12);
  EXPECT_TRUE(endsWith(tail, "- partial failure recovery evidence PASS: missing\n"));
  expectVerifies(out);
}

TEST(Era22Closeout, AReportMissingFromItsManifest) {
  EraEvidence t;
  era22::writeCloseoutInputs(t);
  // Inputs are picked by position: entry 4 has to stay the Fleet Verifier report and entry 1 the
  // node-e install report, or the lines expected below name the wrong requirement.
  const auto& fleet = era22::closeoutInputs()[4];
  const std::string rel = era22::pathOf(fleet, "20260601T000000Z");
  // The report stays in place while its folder's manifest lists nothing. The audit therefore finds
  // the evidence but no digest to hold it against, and answers sha256_failed with missing_entry
  // instead of missing.
  t.manifest(platform::toSlash(platform::dirName(rel)), "");
  auto r = run({"closeout-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  // Exactly one open requirement shows that the emptied manifest affects its own folder's report
  // and no other input.
  EXPECT_NE(r.out.find("\nopen_requirements: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("requirement: Fleet Verifier A/B/C/D/E/F PASS status=sha256_failed evidence=" + rel +
                       " sha256=missing_entry\n"),
            std::string::npos)
      << r.out;
  // The install reports verify against the manifest in their evidence folder.
  EXPECT_NE(r.out.find("requirement: Gate 5 node-e runtime-only install PASS status=pass evidence=" +
                       era22::pathOf(era22::closeoutInputs()[1], "20260601T000000Z") + " sha256=pass\n"),
            std::string::npos)
      << r.out;
  const std::string out = t.at("deploy-logs/era22-closeout-final-1");
  r = run({"closeout-freeze", "--root", t.root(), "--output", out});
  // Unlike closeout-audit-freeze, which records a pending audit, closeout-freeze accepts nothing
  // but PASS. One open requirement is enough for a refusal, and the refusal comes before the
  // output directory is made.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "era22 closeout freeze failed: era22 closeout audit is not PASS: 1 open requirements\n");
  EXPECT_FALSE(platform::exists(out));
}

// A passing tree: the closeout freeze, then the objective audit over its report and the final
// hash audit's; the frozen directories verify and a reused one lists its earlier files.
TEST(Era22Closeout, PassingTreeThroughTheObjectiveAudit) {
  EraEvidence t;
  era22::writeCloseoutInputs(t);
  auto r = run({"closeout-audit", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 0);
  jsonx::Value audit = parsed(r.out);
  EXPECT_EQ(keysOf(audit), (std::vector<std::string>{"status", "requirements", "open_requirements", "findings"}));
  // With nothing open the key is still present and holds null. The frozen objective audit further
  // down differs: there the key is left out altogether.
  EXPECT_TRUE(audit.find("findings")->isNull());

  // The objective audit before the closeout: only requirement 10 is open.
  r = run({"objective-audit", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 1);
  jsonx::Value pending = parsed(r.out);
  EXPECT_EQ(pending.getString("status"), "PENDING");
  // An assertion, because the next check dereferences the pointer.
  ASSERT_NE(pending.find("findings"), nullptr);
  EXPECT_EQ(pending.find("findings")->items().front().asString(), "10_closeout_audit_sha: missing");

  // The folder lies below deploy-logs in the same root, where the objective audit later finds the
  // report and names it by its path relative to the root.
  const std::string closeout = t.at("deploy-logs/era22-closeout-final-20260602T000000Z");
  r = run({"closeout-freeze", "--root", t.root(), "--output", closeout, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  jsonx::Value frozen = parsed(r.out);
  EXPECT_EQ(keysOf(frozen), (std::vector<std::string>{"status", "output_dir", "report_path", "sha256sums"}));
  EXPECT_EQ(frozen.getString("status"), "PASS");
  const std::string report = testsupport::readAll(platform::join(closeout, "ERA22_CLOSEOUT_REPORT.md"));
  EXPECT_TRUE(startsWith(report, "# Era22 Closeout Report\n\nstatus: PASS\nopen_requirements: 0\n")) << report;
  // Comparing the whole manifest shows that the report is its only entry: one line of digest, two
  // spaces and name, with no line for the manifest itself.
  EXPECT_EQ(testsupport::readAll(platform::join(closeout, "SHA256SUMS.txt")),
            platform::sha256Hex(report) + "  ERA22_CLOSEOUT_REPORT.md\n");
  expectVerifies(closeout);

  // The second objective audit runs only after both the closeout report and the final hash audit's
  // report are in the tree; before them the same command answered PENDING.
  era22::write(t, era22::finalHashAudit());
  r = run({"objective-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(startsWith(r.out, "Tavrin Era22 Objective Audit\nstatus: PASS\nopen_requirements: 0\n"
                                "requirement: 01_gate5_real_node_factory_ef status=pass\n"))
      << r.out;

  const std::string objective = t.at("deploy-logs/era22-objective-audit-final-20260603T000000Z");
  // Placed before the first freeze, so even that one meets a directory in use. The file has the
  // same name as one the freeze writes, and only its subfolder tells the two apart.
  t.file("deploy-logs/era22-objective-audit-final-20260603T000000Z/earlier/ERA22_OBJECTIVE_AUDIT.json", "{}\n");
  // The second round writes over the first round's files and must give the same answer. The
  // manifest is checked after both, so digests left over from the first round would show up if the
  // contents had changed.
  for (int round = 0; round < 2; ++round) {
    r = run({"objective-freeze", "--root", t.root(), "--output", objective});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Tavrin Era22 Objective Freeze\nstatus: PASS\noutput_dir: " + objective +
                         "\nreport: " + platform::join(objective, "ERA22_OBJECTIVE_AUDIT_REPORT.md") +
                         "\njson: " + platform::join(objective, "ERA22_OBJECTIVE_AUDIT.json") +
                         "\nsha256sums: " + platform::join(objective, "SHA256SUMS.txt") + "\n");
  }
  const std::string objectiveReport = testsupport::readAll(platform::join(objective, "ERA22_OBJECTIVE_AUDIT_REPORT.md"));
  EXPECT_EQ(objectiveReport.find("## Findings"), std::string::npos);
  EXPECT_NE(objectiveReport.find("  - Final closeout: status=pass path=deploy-logs/era22-closeout-final-20260602T000000Z/"
                                 "ERA22_CLOSEOUT_REPORT.md sha256=pass\n"),
            std::string::npos)
      << objectiveReport;
  EXPECT_EQ(parsed(testsupport::readAll(platform::join(objective, "ERA22_OBJECTIVE_AUDIT.json"))).find("findings"),
            nullptr);
  const std::string sums = testsupport::readAll(platform::join(objective, "SHA256SUMS.txt"));
  // The two spaces in front belong to the digest separator, so the match proves that the path
  // starts at the output directory and uses forward slashes.
  EXPECT_NE(sums.find("  earlier/ERA22_OBJECTIVE_AUDIT.json\n"), std::string::npos) << sums;
  expectVerifies(objective);
}

TEST(Era22Objective, EmptyRoot) {
  EraEvidence t;
  auto r = run({"objective-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  // Thirteen lines are the title, the status, the count of open requirements and ten requirements,
  // with no finding lines after them.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 13);
  EXPECT_NE(r.out.find("requirement: 10_closeout_audit_sha status=missing\n"), std::string::npos);
  const std::string out = t.at("deploy-logs/era22-objective-audit-precloseout-1");
  r = run({"objective-freeze", "--root", t.root(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  // This answer has a json_path that closeout-freeze lacks, since the objective freeze writes its
  // audit as JSON beside the report.
  EXPECT_EQ(keysOf(parsed(r.out)),
            (std::vector<std::string>{"status", "output_dir", "report_path", "json_path", "sha256sums"}));
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"ERA22_OBJECTIVE_AUDIT.json",
                                                               "ERA22_OBJECTIVE_AUDIT_REPORT.md", "SHA256SUMS.txt"}));
  expectVerifies(out);
}

// A user folder of a reused output swapped for a link to a folder outside while the freeze
// runs: the recursive SHA256SUMS.txt is written over held directories, so the folder is either
// read whole through the handle opened while it was real or the freeze is refused; no digest of
// a file outside is ever listed.
TEST(Era22Objective, AFolderOfTheOutputSwappedForALinkIsNeverListedThroughIt) {
  EraEvidence t;
  const std::string out = t.at("out");
  t.file("out/notes/draft", "draft\n");
  // Both files are called draft, so a name in the manifest could not tell which was read; their
  // contents differ so that the digest can.
  t.file("outside/draft", "outside\n");
  bool reached = false, swapped = false;
  // The program is held at the point called walk-listed while the lambda moves notes away and puts
  // a link to the outside folder in its place, then it goes on. This makes the swap fall at the
  // same step on every run instead of depending on timing.
  const auto r = testsupport::runPausedAt(
      testsupport::tavrinctlBin(), {"era22", "objective-freeze", "--root", t.root(), "--output", out}, "walk-listed",
      [&] { swapped = testsupport::swapForLink(t.at("out/notes"), t.at("notes.moved"), t.at("outside")); }, reached);
  // If the pause point was never reached, no swap took place during the walk and the checks below
  // would pass without testing anything.
  ASSERT_TRUE(reached) << r.err;
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  // A refused freeze may leave no manifest. The empty string stands in for it, so the search for
  // the outside digest then finds nothing.
  const std::string sums = platform::exists(platform::join(out, "SHA256SUMS.txt"))
                               ? testsupport::readAll(platform::join(out, "SHA256SUMS.txt"))
                               : std::string();
  EXPECT_EQ(sums.find(platform::sha256Hex("outside\n")), std::string::npos) << sums;
  EXPECT_EQ(r.code, 1) << r.out;  // the folder could not be gone into
  // The refusal has to name the folder that stopped it, so an exit code of 1 for some unrelated
  // reason does not pass.
  EXPECT_NE(r.err.find("notes"), std::string::npos) << r.err;
}

}  // namespace

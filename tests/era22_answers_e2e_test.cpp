// What an era22 answer tells an operator beside its status: the report a requirement found
// incomplete and the first line it lacks (or that it was saved as UTF-16), and a freeze whose
// output lies where no later audit looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::EraEvidence;
using testsupport::parsed;
using Args = std::vector<std::string>;
namespace era22 = testsupport::era22;

testsupport::ProgramResult run(const Args& words, const std::string& workDir = "") {
  Args args = {"era22"};
  args.insert(args.end(), words.begin(), words.end());
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

std::vector<std::string> strings(const jsonx::Value* list) {
  std::vector<std::string> out;
  if (list)
    for (const jsonx::Value& v : list->items()) out.push_back(v.asString());
  return out;
}

// The lines of text that begin with prefix, without it.
std::vector<std::string> linesOf(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0)
      out.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    at = end + 1;
  }
  return out;
}

// UTF-16 of ASCII text, little-endian or big-endian, with or without the byte-order mark.
std::string utf16(const std::string& text, bool little, bool mark) {
  std::string out = mark ? (little ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2)) : std::string();
  for (char c : text) {
    if (little) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

// The start of the soak whose final report the era22 inputs hold.
void writeSoakStart(const EraEvidence& t) {
  t.report("deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md",
           {"# Era22 A-J Soak Start", "", "status: STARTED", "run_id: soak-aj-7", "start_utc: 2026-06-01T00:00:00Z"});
}

// The Fleet Verifier A-F report of a tree otherwise complete, written as given: both audits
// keep their requirement lines and add one finding naming the report and what to mend.
TEST(Era22Answers, AnIncompleteReportIsNamedWithWhatItLacks) {
  const auto& fleet = era22::closeoutInputs()[4];
  std::string whole = std::string("# ") + fleet.file + "\n\n";
  for (const std::string& line : fleet.lines) whole += line + "\n";
  const auto without = [&](const std::string& line) {
    std::string text = whole;
    text.erase(text.find(line + "\n"), line.size() + 1);
    return text;
  };
  struct Case {
    const char* name;
    std::string stamp;
    std::string bytes;
    std::string finding;  // after the report's path
  };
  std::vector<Case> cases = {
      {"the last line dropped", "20260601T000000Z", without("service_drift: 0"), " lacks \"service_drift: 0\""},
      {"two lines dropped: the first one named", "20260601T000000Z",
       "status: PASS\nnodes_checked: 6\nservice_drift: 0\n", " lacks \"runtime_sha_drift: 0\""},
      {"status FAIL", "20260601T000000Z", without("status: PASS") + "status: FAIL\n", " lacks \"status: PASS\""},
      {"UTF-16 with its mark (PowerShell's Out-File)", "20260601T000000Z", utf16(whole, true, true),
       " is saved as UTF-16: save it as UTF-8"},
      {"UTF-16 without a mark", "20260601T000000Z", utf16(whole, true, false), " is saved as UTF-16: save it as UTF-8"},
      {"big-endian UTF-16", "20260601T000000Z", utf16(whole, false, true), " is saved as UTF-16: save it as UTF-8"},
  };
  // (a folder's name from outside is shown quoted, never starting a line of its own)
  if (platform::separator() == '/')
    cases.push_back({"a line break in the folder's name", "2026\nfinding: forged", without("service_drift: 0"),
                     " lacks \"service_drift: 0\""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    writeSoakStart(t);
    era22::writeCloseoutInputs(t);
    const std::string stale = era22::pathOf(fleet, "20260601T000000Z");
    ASSERT_FALSE(platform::removeAll(platform::dirName(t.at(stale))));
    const std::string rel = era22::pathOf(fleet, c.stamp);
    t.file(rel, c.bytes, 0, EraEvidence::Listing::Listed);
    const std::string shownPath = c.stamp.find('\n') == std::string::npos ? rel : textutil::quote(rel);
    const std::string finding = shownPath + c.finding;

    auto r = run({"closeout-audit", "--root", t.root()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("\nrequirement: Fleet Verifier A/B/C/D/E/F PASS status=incomplete\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(linesOf(r.out, "finding: "), std::vector<std::string>{finding}) << r.out;
    auto j = run({"closeout-audit", "--root", t.root(), "--json"});
    EXPECT_EQ(strings(parsed(j.out).find("report_findings")), std::vector<std::string>{finding}) << j.out;
    const std::vector<std::string> findings = strings(parsed(j.out).find("findings"));
    EXPECT_NE(std::find(findings.begin(), findings.end(), "Fleet Verifier A/B/C/D/E/F PASS: incomplete"), findings.end())
        << j.out;

    r = run({"objective-audit", "--root", t.root()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("\nrequirement: 02_fleet_verifier_abcdef status=incomplete\n"), std::string::npos) << r.out;
    EXPECT_EQ(linesOf(r.out, "finding: "), std::vector<std::string>{finding}) << r.out;
    j = run({"objective-audit", "--root", t.root(), "--json"});
    EXPECT_EQ(strings(parsed(j.out).find("report_findings")), std::vector<std::string>{finding}) << j.out;

    // The frozen records hold it too.
    const std::string out = t.at("deploy-logs/era22-objective-audit-precloseout-1");
    ASSERT_EQ(run({"objective-freeze", "--root", t.root(), "--output", out}).code, 0);
    EXPECT_NE(testsupport::readAll(platform::join(out, "ERA22_OBJECTIVE_AUDIT_REPORT.md")).find("\n- " + finding + "\n"),
              std::string::npos);
    EXPECT_EQ(strings(parsed(testsupport::readAll(platform::join(out, "ERA22_OBJECTIVE_AUDIT.json")))
                          .find("report_findings")),
              std::vector<std::string>{finding});
    const std::string audit = t.at("deploy-logs/era22-closeout-audit-final-1");
    ASSERT_EQ(run({"closeout-audit-freeze", "--root", t.root(), "--output", audit}).code, 0);
    EXPECT_NE(testsupport::readAll(platform::join(audit, "ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md"))
                  .find("\n- " + finding + "\n"),
              std::string::npos);
  }

  // A complete report, or none at all, gives no such finding.
  EraEvidence t;
  auto r = run({"closeout-audit", "--root", t.root(), "--json"});
  EXPECT_EQ(parsed(r.out).find("report_findings"), nullptr);
  r = run({"objective-audit", "--root", t.root()});
  EXPECT_EQ(linesOf(r.out, "finding: "), std::vector<std::string>{});
  era22::writeCloseoutInputs(t);
  r = run({"objective-audit", "--root", t.root(), "--json"});
  EXPECT_EQ(parsed(r.out).find("report_findings"), nullptr);
}

// A freeze's output that does not lie below the root's deploy-logs folder: the freeze writes it
// all the same, and its answer warns that no later audit will find it.
TEST(Era22Answers, AFreezeWhoseOutputNoAuditFindsWarns) {
  const std::vector<Args> verbs = {
      {"objective-freeze"}, {"closeout-audit-freeze"}, {"soak-status-freeze", "--now", "2026-06-01T00:00:00Z"},
      {"final-sequence-freeze", "--now", "2026-06-01T00:00:00Z"},
      {"soak-final-audit-freeze", "--now", "2026-06-01T00:00:00Z"},
  };
  struct Case {
    const char* name;
    std::string from;    // the folder run from, under the root ("" the root itself)
    std::string root;    // --root
    std::string output;  // --output; "{elsewhere}" for a folder outside the root
    std::string written;  // where the output lands, under the root; "" outside it
  };
  const std::vector<Case> cases = {
      {"run from a subfolder with --root ..", "sub", "..", "deploy-logs/era22-out", "sub/deploy-logs/era22-out"},
      {"a folder outside the root", "", ".", "{elsewhere}", ""},
      {"the root itself but not its deploy-logs", "", ".", "era22-out", "era22-out"},
      {"run from the root", "", ".", "deploy-logs/era22-out", ""},
      {"a full path from a subfolder", "sub", "..", "{root}/deploy-logs/era22-out", ""},
  };
  for (const Args& verb : verbs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(verb[0] + ": " + c.name);
      EraEvidence t;
      testsupport::TempDir elsewhere;
      t.dir("sub");
      std::string output = c.output;
      if (output == "{elsewhere}") output = elsewhere.at("era22-out");
      if (output.rfind("{root}/", 0) == 0) output = t.at(output.substr(7));
      Args args = verb;
      for (const std::string& w : {std::string("--root"), c.root, std::string("--output"), output}) args.push_back(w);
      const std::string workDir = c.from.empty() ? t.root() : t.at(c.from);
      auto r = run(args, workDir);
      ASSERT_EQ(r.code == 0 || r.code == 1, true) << r.out << r.err;
      ASSERT_EQ(r.err, "");
      const bool warned = c.output == "{elsewhere}" || !c.written.empty();
      std::vector<std::string> want;
      if (warned) {
        std::string logs, lands;
        ASSERT_FALSE(platform::realPath(t.root(), logs));
        logs = platform::join(logs, "deploy-logs");
        ASSERT_FALSE(platform::realPath(c.written.empty() ? output : t.at(c.written), lands));
        want.push_back("output_dir " + lands + " does not lie below " + logs +
                       ": later audits will not find it; run from the root, or give a full path");
      }
      const std::vector<std::string> warnings = linesOf(r.out, "warning: ");
      EXPECT_EQ(std::vector<std::string>(warnings.end() - std::min(warnings.size(), want.size()), warnings.end()), want)
          << r.out;
      if (!warned) {
        EXPECT_EQ(r.out.find("does not lie below"), std::string::npos) << r.out;
      }
      EXPECT_NE(r.out.find("\noutput_dir: " + output + "\n"), std::string::npos) << r.out;
      if (!c.written.empty()) {
        EXPECT_TRUE(platform::exists(t.at(c.written)));
      }
      Args json = args;
      json.push_back("--json");
      const auto j = run(json, workDir);
      const std::vector<std::string> listed = strings(parsed(j.out).find("warnings"));
      EXPECT_EQ(std::vector<std::string>(listed.end() - std::min(listed.size(), want.size()), listed.end()), want)
          << j.out;
    }
  }
}

}  // namespace

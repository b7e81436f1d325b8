/*
 * Freezes real action packets in evidence trees, spoils them in one way per case and checks which
 * findings the preflight reports. In the case table the preflight gets a blank directory, so it
 * has to find the packet itself. Cases about the script's content go through reseal: without it
 * the manifest check would fail too, and the finding under test would not stand alone. Findings
 * are compared as whole lists, so an extra one also fails a case.
 */
#include "internal/sequenceux/operator_action_preflight.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/operator_action.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/testsupport.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// A packet frozen by the action stage under the root (blank candidate: "<sha256>").
std::string packet(const EraEvidence& t) {
  evidencekit::FreezeResult<OperatorAction> r;
  // The freeze result converts to false on success. EXPECT is used because ASSERT returns without
  // a value, which a function returning a string cannot do.
  EXPECT_FALSE(FreezeOperatorAction(t.root(), t.at("deploy-logs/era69-operator-action-1"), "", {}, r));
  return r.paths.outputDir;
}

// Rewrites the packet's script and seals the directory again.
void reseal(const std::string& dir, const std::string& script) {
  ASSERT_FALSE(platform::writeFileAtomic(platform::join(dir, kOperatorActionScriptName), script));
  // The manifest comes after the script so that it covers the new bytes; in the other order the
  // manifest finding would join the script finding.
  ASSERT_FALSE(evidencekit::writeStrictTopLevelSums(testsupport::heldDir(dir)));
}

TEST(OperatorActionPreflight, ScriptReaders) {
  EXPECT_EQ(scriptCandidateScopeSHA("x --candidate-scope-sha256   abc def"), "abc");
  EXPECT_EQ(scriptCandidateScopeSHA("x --candidate-scope-sha256 "), "");
  // The marker ends in a space, so the form with an equals sign does not match and yields a blank.
  EXPECT_EQ(scriptCandidateScopeSHA("x --candidate-scope-sha256=abc"), "");
  EXPECT_FALSE(scriptHasOperatorActionMandatoryParameters("$OperatorApprovalId $GuardianValidationId"));
}

TEST(OperatorActionPreflight, Packets) {
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&, const std::string& dir)> change;
    std::vector<std::string> findings;
  } cases[] = {
      {"an untouched packet frozen without a candidate", [](const EraEvidence&, const std::string&) {}, {}},
      {"an untouched packet frozen with a candidate",
       [](const EraEvidence& t, const std::string&) {
         // The packet made before this change quotes the placeholder. Freezing again once the
         // candidate exists gives record and script its digest together, in the same directory
         // that the actionDir check below names.
         t.file(testutil::kCandidateRel, testutil::readyCandidate());
         packet(t);
       },
       {}},
      {"a script edited after the freeze",
       [](const EraEvidence&, const std::string& dir) {
         // The added comment line breaks no rule for the script, so the stale manifest is the one
         // finding.
         const std::string p = platform::join(dir, kOperatorActionScriptName);
         ASSERT_FALSE(platform::writeFileAtomic(p, testsupport::readAll(p) + "# edited\n"));
       },
       {"action SHA256SUMS verification failed or missing"}},
      {"a resealed script that calls curl in capitals",
       [](const EraEvidence&, const std::string& dir) {
         reseal(dir, testsupport::readAll(platform::join(dir, kOperatorActionScriptName)) + "# see CuRLy notes\n");
       },
       {"operator action script contains curl invocation"}},
      {"a resealed script naming the live runner",
       [](const EraEvidence&, const std::string& dir) {
         reseal(dir, testsupport::readAll(platform::join(dir, kOperatorActionScriptName)) +
                         "# .\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1\n");
       },
       {"operator action script attempts live runner execution"}},
      {"a resealed script whose digest differs in letter case",
       [](const EraEvidence&, const std::string& dir) {
         std::string s = testsupport::readAll(platform::join(dir, kOperatorActionScriptName));
         // The eight characters of the placeholder give way to eight that differ only in case, so
         // this case holds the digest comparison to an exact match.
         s.replace(s.find("<sha256>"), 8, "<SHA256>");
         reseal(dir, s);
       },
       {"operator action script candidate SHA mismatch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    const std::string dir = packet(t);
    c.change(t, dir);
    const OperatorActionPreflight p = BuildOperatorActionPreflight(t.root(), "", {});
    EXPECT_EQ(p.findings, c.findings);
    EXPECT_EQ(p.status, c.findings.empty() ? "PASS" : "BLOCKED_OPERATOR_ACTION_PREFLIGHT");
    EXPECT_EQ(p.actionDir, platform::fromSlash("deploy-logs/era69-operator-action-1"));
    EXPECT_EQ(p.toJSON().find("findings")->isNull(), c.findings.empty());
  }
}

TEST(OperatorActionPreflight, NoPacket) {
  EraEvidence t;
  const OperatorActionPreflight p = BuildOperatorActionPreflight(t.root(), "", {});
  // All three findings come from one run; the checks on the script's content add none when there
  // is no script to read.
  EXPECT_EQ(p.findings, (std::vector<std::string>{"action SHA256SUMS verification failed or missing",
                                                  "action JSON missing", "operator action script missing"}));
  EXPECT_EQ(p.actionDir, "");
  EXPECT_EQ(p.actionScript, "ERA69_OPERATOR_ACTION_RUN.ps1");
  // A directory without a manifest fails check 1 although its files are intact.
  const std::string dir = packet(t);
  ASSERT_FALSE(platform::removeFile(platform::join(dir, "SHA256SUMS.txt")));
  EXPECT_EQ(BuildOperatorActionPreflight(t.root(), dir, {}).findings,
            std::vector<std::string>{"action SHA256SUMS verification failed or missing"});
}

}  // namespace
}  // namespace sequenceux

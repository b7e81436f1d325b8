// The decision bundle and its preflight on small evidence trees: the items and copies, the
// start-here card and manifest, and what the preflight finds in a bundle, a changed one and a
// planted one.
#include "internal/sequenceux/decision_bundle.h"

#include <gtest/gtest.h>

#include "internal/evidencekit/sums.h"
#include "internal/platform/hashing.h"
#include "internal/sequenceux/approval_review_chain.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/testsupport.h"

namespace sequenceux {
namespace {

using namespace testutil;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// One fixed time is passed to each build and freeze here, so the created_utc line of the card can
// be compared as literal text.
const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z

// Writes a folder holding one minimal report, then seals it with sums so that its directory
// manifest verifies. Calling it again with the same folder and name replaces the report and seals
// it anew, which is how the handoff case below changes the status word.
void frozen(const TempDir& t, const std::string& folder, const std::string& name, const std::string& word) {
  const std::string path = t.write("deploy-logs/" + folder + "/" + name, "# Report\n\nstatus: " + word + "\n");
  const std::string dir = platform::dirName(path);
  // The writers return an error that tests true on failure, so EXPECT_FALSE here and ASSERT_FALSE
  // further down mean that the call succeeded.
  EXPECT_FALSE(evidencekit::writeStrictTopLevelSums(testsupport::heldDir(dir)));
}

// Renews the sums after a deliberate edit. Without it the sums check would report the edit as
// well, and a case could not show which later check catches the content.
void reseal(const std::string& dir) {
  EXPECT_FALSE(evidencekit::writeStrictTopLevelSums(testsupport::heldDir(dir)));
}

// Replaces each occurrence, and first asserts that the text is there, so a case whose wording has
// drifted fails instead of testing an unchanged file. The ASSERT macros need a void function and
// leave only this helper; the calling test runs on.
void replaceIn(const std::string& path, const std::string& from, const std::string& to) {
  const std::string text = testsupport::readAll(path);
  ASSERT_TRUE(textutil::contains(text, from)) << path << ": " << from;
  ASSERT_FALSE(platform::writeFileAtomic(path, textutil::replaceAll(text, from, to), 0644));
}

// A ready chain up to the review preflight; returns the proposal's fill command.
std::string readyChain(const TempDir& t, bool withReview = true) {
  t.write(kCandidateRel, readyCandidate());
  frozen(t, "era69-operator-action-preflight-1", "ERA69_OPERATOR_ACTION_PREFLIGHT_REPORT.md", "PASS");
  // Each report has its own accepted word. The handoff's accepted word begins with BLOCKED and
  // still leaves the chain ready.
  frozen(t, "era69-operator-approval-preflight-1", "ERA69_OPERATOR_APPROVAL_PREFLIGHT_REPORT.md",
         "READY_FOR_OPERATOR_SCOPE_COMMIT");
  frozen(t, "era69-era88-operator-handoff-1", "ERA69_ERA88_OPERATOR_HANDOFF.md", "BLOCKED_READY_FOR_OPERATOR_INPUT");
  evidencekit::FreezeResult<OperatorApprovalIDProposal> p;
  // The order follows the chain: the proposal first, then the review, then the review's preflight.
  // The output argument is empty, so the folder is left to the freeze, and the decision bundle
  // later finds the results from the root alone.
  EXPECT_FALSE(evidencekit::freeze(approvalIDProposalStage(), t.path(), "", kAt, p));
  // Without the review, its preflight is left out too, so both items are missing and there is no
  // review to take a next command from.
  if (withReview) {
    evidencekit::FreezeResult<OperatorApprovalReview> r;
    EXPECT_FALSE(evidencekit::freeze(approvalReviewStage(), t.path(), "", kAt, r));
    evidencekit::FreezeResult<OperatorApprovalReviewPreflight> pre;
    EXPECT_FALSE(evidencekit::freeze(approvalReviewPreflightStage(), t.path(), "", kAt, pre, std::string()));
    // Checked here so that a broken fixture shows up at its source and not as puzzling findings in
    // the tests that build on it.
    EXPECT_EQ(pre.record.status, "PASS");
  }
  return p.record.fillCommand;
}

Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  // Text ending in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b" and "".
  // Dropping that one piece makes the size equal the number of lines, which the checks for 8 and
  // 32 lines rely on.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The order matters: it is the order of the bundle's items, and copied_files is compared with it
// directly. The candidate comes first, then the six reports, so operator-action-preflight.md has
// index 4.
const Strings kCopies = {"candidate-scope.json",         "operator-approval-review-preflight.md",
                         "operator-approval-review.md",  "operator-approval-id-proposal.md",
                         "operator-action-preflight.md", "operator-approval-preflight.md",
                         "operator-handoff.md"};

TEST(DecisionBundle, ReadyChainFreezesEverything) {
  TempDir t;
  const std::string fill = readyChain(t);
  const std::string digest = platform::sha256Hex(readyCandidate());
  evidencekit::FreezeResult<OperatorDecisionBundle> r;
  ASSERT_FALSE(FreezeOperatorDecisionBundle(t.path(), t.at("b"), kAt, r));
  const OperatorDecisionBundle& b = r.record;
  EXPECT_EQ(b.status, "READY_FOR_OPERATOR_DECISION_BUNDLE");
  EXPECT_EQ(b.findings, Strings{});
  EXPECT_EQ(b.nextCommand, fill);
  EXPECT_EQ(testsupport::stringsOf(r.toJSON().find("copied_files")), kCopies);
  // The directory must hold exactly 13 files: the seven copies and the six files the freeze writes
  // itself. An extra file fails the comparison just as a missing one does.
  Strings names = kCopies;
  for (const char* n : {"ERA69_OPERATOR_DECISION_BUNDLE.json", "ERA69_OPERATOR_DECISION_BUNDLE_MANIFEST.tsv",
                        "ERA69_OPERATOR_DECISION_BUNDLE_REPORT.md", "SHA256SUMS.txt", "START_HERE_OPERATOR_DECISION.md",
                        "connection-log-era69-operator-decision-bundle.tsv"})
    names.push_back(n);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(testsupport::names(t.at("b")), names);
  EXPECT_EQ(testsupport::readAll(t.at("b/candidate-scope.json")), readyCandidate());
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("b")));
  // Only the last seven keys are compared, in order. The manifest path sits between json_path and
  // connection_log, and copied_files comes after sha256sums.
  const Strings keys = keysOf(r.toJSON());
  EXPECT_EQ(Strings(keys.end() - 7, keys.end()),
            (Strings{"output_dir", "report_path", "json_path", "manifest", "connection_log", "sha256sums",
                     "copied_files"}));

  // The card is compared whole because it is the text the operator acts on. It has 32 lines, and
  // the fill command stands alone at index 14, counted from 0; the blocking cases below use both
  // numbers.
  EXPECT_EQ(testsupport::readAll(t.at("b/START_HERE_OPERATOR_DECISION.md")),
            "# Tavrin Era69 Operator Decision Start Here\n\nstatus: READY_FOR_OPERATOR_DECISION_BUNDLE\n"
            "created_utc: 2026-06-09T10:13:20Z\ncandidate_scope_sha256: " + digest +
                "\n\n## Operator Decision\n\n"
                "Review the bundled candidate scope, approval review, preflight reports, and handoff evidence before "
                "executing the exact approval command below.\n"
                "Executing the command fills pending approval inputs only; follow-on verify/apply/ready-gate commands "
                "remain separately gated.\n\n## Exact Approval Command\n\n```powershell\n" + fill +
                "\n```\n\n## Boundaries\n\nrequires_network: false\nmutates_runtime: false\napproval_granted: false\n"
                "approved_scope_written: false\npublic_exposure: false\nbridge_control_mode: false\n"
                "ai_direct_mutation: false\n\n## After Approval Inputs\n\n"
                "1. Run `.\\tools\\tavrinctl.exe sequence era69-operator-approval-verify-freeze --root .`.\n"
                "2. Run `.\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .` only after "
                "verification is PASS.\n"
                "3. Run `.\\tools\\tavrinctl.exe sequence era69-ready-gate-freeze --root .` and keep live canary "
                "blocked unless ready-gate is PASS.\n");
  // One header line and seven items make 8 lines. The size is asserted first because the lines are
  // then read by index.
  const Strings manifest = lines(testsupport::readAll(t.at("b/ERA69_OPERATOR_DECISION_BUNDLE_MANIFEST.tsv")));
  ASSERT_EQ(manifest.size(), 8u);
  EXPECT_EQ(manifest[0], "id\tstatus\tsha256_status\tsource_sha256\tbundled_name\tsource_path\trequired");
  // The source digest must equal the digest of the candidate text itself, and the source path is
  // written with the platform's separators, hence fromSlash.
  EXPECT_EQ(manifest[1], "candidate_scope\tPASS\tPASS\t" + digest + "\tcandidate-scope.json\t" +
                             platform::fromSlash(kCandidateRel) + "\ttrue");
  const std::string report = testsupport::readAll(r.paths.reportPath);
  EXPECT_TRUE(textutil::contains(report, "\n## Decision State\n\ncandidate_scope_sha256: " + digest +
                                             "\nreview_preflight_status: PASS\n"));
  EXPECT_TRUE(textutil::contains(report, "\n## Bundle Items\n\n- candidate_scope: status=PASS sha256=PASS "
                                         "bundled=candidate-scope.json source=" +
                                             platform::fromSlash(kCandidateRel) + "\n"));
}

TEST(DecisionBundle, WhatBlocksIt) {
  // The bundle is frozen without an error in each of these cases; what blocks it appears only in
  // the findings and on the card.
  struct Case {
    const char* what;
    bool withReview;
    std::function<void(const TempDir&, const std::string& fill)> change;
    Strings findings;
    // Kept apart from the findings because the two can differ: a changed action preflight is a
    // finding, yet the command is still bound to the candidate and stays on the card.
    bool cardShowsCommand;
  } cases[] = {
      {"no review", false, nullptr,
       {"operator_approval_review_preflight not ready", "operator_approval_review not ready",
        "next command missing candidate scope SHA"},
       false},
      {"a newer planted review whose command runs something after the fill", true,
       [](const TempDir& t, const std::string& fill) {
         // The planted review has an accepted status word and valid sums, so only its command can
         // give it away. The command begins with the complete, correctly bound fill, so looking
         // for the digest or the fill inside it would not be enough; the whole command has to
         // match the known form.
         t.write("deploy-logs/era69-operator-approval-review-zz/ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md",
                 "# R\n\nstatus: READY_FOR_OPERATOR_DECISION\n\nnext_command: " + fill + "; Start-Process calc\n");
         reseal(t.at("deploy-logs/era69-operator-approval-review-zz"));
         // This time falls in March 2030. It has to be later than the modification times the
         // chain's own files get when the test runs, or the planted review would not be the
         // newest.
         testsupport::setMtime(
             t.at("deploy-logs/era69-operator-approval-review-zz/ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md"),
             1900000000);
       },
       {"next command missing candidate scope SHA"}, false},
      {"a newer planted review whose command runs something before the fill", true,
       [](const TempDir& t, const std::string& fill) {
         // The mirror of the case before: here the extra command stands in front, so a match on
         // the end of the command alone would let it through.
         t.write("deploy-logs/era69-operator-approval-review-zz/ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md",
                 "# R\n\nstatus: READY_FOR_OPERATOR_DECISION\n\nnext_command: calc.exe; " + fill + "\n");
         reseal(t.at("deploy-logs/era69-operator-approval-review-zz"));
         testsupport::setMtime(
             t.at("deploy-logs/era69-operator-approval-review-zz/ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md"),
             1900000000);
       },
       {"next command missing candidate scope SHA"}, false},
      {"a handoff that says PASS is accepted here", true,
       [](const TempDir& t, const std::string&) {
         // Overwrites the handoff of the ready chain. An item accepts its own word or PASS itself,
         // so no finding follows.
         frozen(t, "era69-era88-operator-handoff-1", "ERA69_ERA88_OPERATOR_HANDOFF.md", "PASS");
       },
       {}, true},
      {"an action preflight changed after its freeze", true,
       [](const TempDir& t, const std::string&) {
         // The status line still says PASS, but the folder is not resealed, so its sums no longer
         // match the report.
         replaceIn(t.at("deploy-logs/era69-operator-action-preflight-1/ERA69_OPERATOR_ACTION_PREFLIGHT_REPORT.md"),
                   "status: PASS", "status: PASS\nchanged");
       },
       {"operator_action_preflight not ready"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string fill = readyChain(t, c.withReview);
    // Calling an empty std::function throws, so cases with nullptr leave the tree as it was built.
    if (c.change) c.change(t, fill);
    evidencekit::FreezeResult<OperatorDecisionBundle> r;
    ASSERT_FALSE(FreezeOperatorDecisionBundle(t.path(), t.at("b"), kAt, r));
    EXPECT_EQ(r.record.findings, c.findings);
    const Strings card = lines(testsupport::readAll(t.at("b/START_HERE_OPERATOR_DECISION.md")));
    // A card without a command keeps its 32 lines: the code block then holds one empty line, so
    // index 14 is the command's place either way. Asserting the size first also keeps the index in
    // range.
    ASSERT_EQ(card.size(), 32u);
    EXPECT_EQ(card[14], c.cardShowsCommand ? fill : "");
  }
}

// A changed item is still copied when its word is accepted; its sha256 status says FAIL.
TEST(DecisionBundle, ChangedReportIsCopiedAndMarked) {
  TempDir t;
  readyChain(t);
  replaceIn(t.at("deploy-logs/era69-operator-action-preflight-1/ERA69_OPERATOR_ACTION_PREFLIGHT_REPORT.md"),
            "status: PASS", "status: PASS\nchanged");
  evidencekit::FreezeResult<OperatorDecisionBundle> r;
  ASSERT_FALSE(FreezeOperatorDecisionBundle(t.path(), t.at("b"), kAt, r));
  // The record's field turns the failed sums into SHA256_FAIL, while the item below keeps the two
  // answers apart: its word is accepted, its sums are not.
  EXPECT_EQ(r.record.actionPreflightStatus, "SHA256_FAIL");
  const ApprovalBundleItem& item = r.record.items.at(4);
  EXPECT_EQ(item.status, "PASS");
  EXPECT_EQ(item.sha256Status, "FAIL");
  EXPECT_TRUE(platform::exists(t.at("b/operator-action-preflight.md")));
}

// ---- the preflight ----

TEST(DecisionBundlePreflight, CodeBlocks) {
  // The cases fix the edges: blanks, blank lines and CRLF around the body are trimmed, a block
  // without a closing fence runs to the end of the text, a block of another language is skipped,
  // and an empty block gives the same "" as no block.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"a\n```powershell\n  cmd x  \n```\nb", "cmd x"},
      {"```powershell\r\n\r\ncmd\r\n```", "cmd"},
      {"```powershell\ncmd without a close\n", "cmd without a close"},
      {"```bash\nnot this\n```\n```powershell\nthis\n```", "this"},
      {"```powershell\n```", ""},
      {"no block", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractMarkdownCodeBlock(c.text, "powershell"), c.want) << c.text;
}

constexpr const char* kCard = "START_HERE_OPERATOR_DECISION.md";
constexpr const char* kReport = "ERA69_OPERATOR_DECISION_BUNDLE_REPORT.md";

TEST(DecisionBundlePreflight, BundlesToFindings) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&, const std::string& dir, const std::string& fill)> change;
    Strings findings;
    // The number of bundled files found. The card is one of them: a whole bundle gives 8, and
    // removing the card gives 7.
    std::int64_t count;
  } cases[] = {
      {"as frozen", nullptr, {}, 8},
      {"a copy edited after the freeze",
       [](const TempDir&, const std::string& d, const std::string&) {
         // Not resealed on purpose. The card itself is untouched, yet it is reported as not
         // covered too, because its coverage depends on the sums of the whole directory.
         replaceIn(platform::join(d, "operator-approval-review.md"), "status:", "status:  ");
       },
       {"bundle SHA256SUMS verification failed", "start-here operator decision card not SHA-covered"}, 8},
      {"report and card carry a command after the fill, resealed",
       [](const TempDir&, const std::string& d, const std::string& fill) {
         // Report and card get the same longer command and the sums are renewed, so they agree
         // with each other and verify. Only the comparison with the bound form of the fill command
         // is left to catch it.
         replaceIn(platform::join(d, kReport), fill, fill + "; Start-Process calc");
         replaceIn(platform::join(d, kCard), fill, fill + "; Start-Process calc");
         reseal(d);
       },
       {"next command is not bound to candidate scope SHA"}, 8},
      {"the card missing",
       [](const TempDir&, const std::string& d, const std::string&) {
         // One missing file leads to five findings, since each check on the card fails by itself
         // when there is no card. The reseal keeps the sums finding out of the list.
         ASSERT_FALSE(platform::removeFile(platform::join(d, kCard)));
         reseal(d);
       },
       {"required bundled files missing", "start-here operator decision card missing",
        "start-here operator decision card not SHA-covered",
        "start-here operator decision command does not match bundle next command",
        "start-here operator decision boundaries missing or unsafe"},
       7},
      {"the candidate replaced since",
       [](const TempDir& t, const std::string&, const std::string&) {
         // Changes the candidate in the tree, not the bundled copy. The bundle still verifies, but
         // its digest no longer belongs to the current candidate.
         t.write(kCandidateRel, readyCandidate("\"scope_id\": \"s-2\""));
       },
       {"candidate scope SHA mismatch"}, 8},
      {"curl between blanks in a copied report",
       [](const TempDir&, const std::string& d, const std::string&) {
         // Upper case on purpose: the word is found whatever its case.
         replaceIn(platform::join(d, "operator-action-preflight.md"), "status: PASS", "status: PASS\nuses CURL here");
         reseal(d);
       },
       {"decision bundle references curl or web request execution"}, 8},
      {"the live runner in the handoff copy only",
       [](const TempDir&, const std::string& d, const std::string&) {
         // Names both the runner and curl.exe, and neither leads to a finding when it stands in
         // the handoff copy. The same edit is resealed so that the sums stay out of the result.
         replaceIn(platform::join(d, "operator-handoff.md"), "status:",
                   "tavrin-era69-era72-first-live-readonly-canary.ps1 via curl.exe\nstatus:");
         reseal(d);
       },
       {}, 8},
      {"a canonical scope now",
       [](const TempDir& t, const std::string&, const std::string&) { t.write(kCanonicalRel, "{}"); },
       {"canonical operator-approved scope already present"}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string fill = readyChain(t);
    evidencekit::FreezeResult<OperatorDecisionBundle> b;
    // The empty output puts the bundle where the search under the root can find it, which the run
    // with an empty directory below needs.
    ASSERT_FALSE(FreezeOperatorDecisionBundle(t.path(), "", kAt, b));
    // Stops a case whose bundle was not ready to begin with, so the findings below come from the
    // change alone.
    ASSERT_EQ(b.record.status, "READY_FOR_OPERATOR_DECISION_BUNDLE");
    if (c.change) c.change(t, b.paths.outputDir, fill);
    // Each bundle is checked twice, once found as the newest under the root and once named
    // directly. Both ways must give the same findings, count and directory.
    for (const std::string& given : {std::string(), b.paths.outputDir}) {
      const OperatorDecisionBundlePreflight p = BuildOperatorDecisionBundlePreflight(t.path(), kAt, given);
      EXPECT_EQ(p.findings, c.findings);
      EXPECT_EQ(p.copiedFileCount, c.count);
      // The directory is reported relative to the root, even when it was given as a full path.
      EXPECT_EQ(p.bundleDir, trimRoot(t.path(), b.paths.outputDir));
      // A single finding is enough to block; PASS needs an empty list.
      EXPECT_EQ(p.status, c.findings.empty() ? "PASS" : "BLOCKED_DECISION_BUNDLE_PREFLIGHT");
    }
  }
}

// A directory of blanks counts as not given, and this tree has no frozen bundle to fall back on.
// The candidate does exist, so its digest has no bundle value to match and is reported as a
// mismatch.
TEST(DecisionBundlePreflight, NoBundleReadsNothing) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  const OperatorDecisionBundlePreflight p = BuildOperatorDecisionBundlePreflight(t.path(), kAt, "  ");
  EXPECT_EQ(p.bundleDir, "");
  // With no directory to join, the path is the bare file name. It must not be opened, as it would
  // then mean a file in the working directory.
  EXPECT_EQ(p.bundleReport, "ERA69_OPERATOR_DECISION_BUNDLE_REPORT.md");
  EXPECT_EQ(p.copiedFileCount, 0);
  // Missing evidence counts against the bundle: each check that needs a bundle file reports a
  // finding. The checks for curl and for a canonical scope stay silent, since they report
  // something present and nothing is.
  EXPECT_EQ(p.findings,
            (Strings{"bundle SHA256SUMS verification failed", "bundle report is not ready for operator decision",
                     "candidate scope SHA mismatch", "required bundled files missing",
                     "start-here operator decision card missing", "start-here operator decision card not SHA-covered",
                     "start-here operator decision command does not match bundle next command",
                     "start-here operator decision boundaries missing or unsafe",
                     "next command is not bound to candidate scope SHA"}));
}

}  // namespace
}  // namespace sequenceux

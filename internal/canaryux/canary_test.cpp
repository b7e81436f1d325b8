// The canary stages on small evidence trees: what each reads, how its checks decide, and the
// exact files it freezes.
#include "internal/canaryux/canary.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/testsupport/evidence_tree.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace canaryux {
namespace {

using testsupport::TempDir;

// Each build in these tests gets this fixed time, so created_utc can be compared as literal text;
// a zero time would make the builders read the clock. It lies 1000000 seconds, about eleven and a
// half days, after the default modification time of the evidence.
const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z

// The shapes in which evidence() leaves a directory's SHA256SUMS.txt. The reader accepts Good,
// UpperDigest, Empty and OneSpace and goes on to the status line; the other five make it answer
// SHA256_FAIL whatever the report says. A new shape needs a branch in evidence() and a row in the
// StatusLinesAndManifests table.
enum class Manifest { Good, UpperDigest, Empty, Missing, OneSpace, ChangedAfter, LeavesDirectory, ListsDirectory, ListsLink };

// These names must match the file names in the readers' path patterns letter for letter. A report
// written under another name would not be found, and its stage would see MISSING instead of the
// word under test.
const char* const kVerifier = "ERA69_ERA72_FINAL_VERIFIER_REPORT.md";
const char* const kPrepare = "ERA73_TAVRINCTL_CANARY_PREPARE_REPORT.md";
const char* const kVerify = "ERA69_OPERATOR_APPROVAL_VERIFY_REPORT.md";
const char* const kApprove = "ERA74_TAVRINCTL_CANARY_APPROVE_REPORT.md";
const char* const kMTLS = "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";
const char* const kGate = "ERA69_LIVE_CANARY_READY_GATE_REPORT.md";

// Writes deploy-logs/<folder>/<report> under the root with its directory's manifest and sets
// the report's modification time; returns the report's path.
std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text,
                     Manifest m = Manifest::Good, std::int64_t mtime = 1780000000) {
  const std::string dir = "deploy-logs/" + folder + "/";
  const std::string path = t.write(dir + report, text);
  // The digest is taken from the text as passed in, before the switch. ChangedAfter depends on
  // this: it rewrites the report later, and the manifest keeps the digest of the earlier bytes.
  const std::string digest = platform::sha256Hex(text);
  switch (m) {
    case Manifest::Good: t.write(dir + "SHA256SUMS.txt", digest + "  " + report + "\n"); break;
    case Manifest::UpperDigest: t.write(dir + "SHA256SUMS.txt", textutil::toUpperASCII(digest) + "  " + report + "\n"); break;
    // An empty manifest is a file that lists nothing, so no entry can fail and the status word
    // gets through. Missing writes no file at all, and that reads as SHA256_FAIL.
    case Manifest::Empty: t.write(dir + "SHA256SUMS.txt", ""); break;
    case Manifest::Missing: break;
    case Manifest::OneSpace: t.write(dir + "SHA256SUMS.txt", digest + " " + report + "\n"); break;
    // The manifest is right when written; the report then gains one line, so the listed digest no
    // longer fits the bytes on disk. The status line itself is still intact, which shows that the
    // digest check overrides it.
    case Manifest::ChangedAfter:
      t.write(dir + "SHA256SUMS.txt", digest + "  " + report + "\n");
      t.write(dir + report, text + "tampered\n");
      break;
    // Both listed digests are correct, so a failure can only come from the name that climbs out of
    // the directory.
    case Manifest::LeavesDirectory:  // the same bytes one level up, named through ".."
      t.write("deploy-logs/outside.md", text);
      t.write(dir + "SHA256SUMS.txt", digest + "  " + report + "\n" + digest + "  ../outside.md\n");
      break;
    // The link target is the bare report name, which resolves inside the link's own directory. The
    // shell's result is dropped here, so a caller must first make sure that a host shell exists,
    // as the table test does with haveHostShell().
    case Manifest::ListsLink:  // a link to the report itself: same bytes, yet no regular file
      (void)testsupport::runShell("ln -s " + testsupport::shellQuoted(report) + " " +
                                  testsupport::shellQuoted(t.at(dir + "link.md")));
      t.write(dir + "SHA256SUMS.txt", digest + "  " + report + "\n" + digest + "  link.md\n");
      break;
    // The sub entry names something that exists but has no file bytes to hash; the digest beside
    // it is the report's and merely fills the column.
    case Manifest::ListsDirectory:
      t.mkdir(dir + "sub");
      t.write(dir + "SHA256SUMS.txt", digest + "  " + report + "\n" + digest + "  sub\n");
      break;
  }
  // The time is set last because ChangedAfter writes the report a second time, which would
  // otherwise leave it with the current time and upset the tests that choose the newest report.
  testsupport::setMtime(path, mtime);
  return path;
}

// The smallest report with a readable word: PASS gives a heading, a blank line and "status: PASS".
// An empty word still writes the status line, with nothing after the colon, so it reads as an
// empty word and not as a missing report.
std::string statusReport(const std::string& word) { return "# Evidence\n\nstatus: " + word + "\n"; }

// Writes a final verifier report with a good manifest, so only the word, the time and the folder
// vary. Two calls on one tree that both use the default folder overwrite the same report; tests
// that need several candidates must pass distinct folder names.
std::string verifier(const TempDir& t, const std::string& word, std::int64_t mtime = 1780000000,
                     const std::string& folder = "era69-era72-final-verifier-20260601T000000Z") {
  return evidence(t, folder, kVerifier, statusReport(word), Manifest::Good, mtime);
}

// Pins the table's order, since the flag strings and the indexes below depend on position. A step
// added, removed or moved means updating the ids, both flag strings and the indexes 5 and 7
// together.
TEST(CanaryCommands, TheTenStepsAndTheirFlags) {
  const std::vector<CommandStep> steps = canaryCommands();
  ASSERT_EQ(steps.size(), 10u);
  std::string ids, approval, network;
  // Each step adds one digit to each flag string, so a wrong flag shows up as a wrong position in
  // one comparison. The size was asserted first, so the indexing further down stays in range.
  for (const auto& s : steps) {
    ids += s.id + "/" + std::to_string(s.era) + " ";
    approval += s.flag("requires_operator_approval") ? "1" : "0";
    network += s.flag("requires_network") ? "1" : "0";
    EXPECT_FALSE(s.flag("mutates_runtime"));
    EXPECT_EQ(s.flags.size(), 3u);
  }
  EXPECT_EQ(ids,
            "era73_tavrinctl_prepare/73 era73_prepare_candidate_scope/73 era74_tavrinctl_approve/74 "
            "era74_operator_approve_scope/74 era75_tavrinctl_run/75 era75_mtls_material_preflight/75 "
            "era75_live_canary_ready_gate/75 era75_live_canary_runner/75 era76_tavrinctl_closeout/76 "
            "era76_closeout_verifier/76 ");
  // Read by position: the ones stand at indexes 2 to 7, which are the two era 74 steps and the
  // four era 75 steps. The prepare and closeout steps at either end need no approval.
  EXPECT_EQ(approval, "0011111100");
  // The single one is index 7, the live runner; no other step of the table is marked as needing
  // the network.
  EXPECT_EQ(network, "0000000100");
  EXPECT_EQ(steps[7].command, kLiveRunnerCommand);
  // The angle-bracket words are literal parts of the command: the table carries placeholders for
  // the operator to fill in, not real certificate paths.
  EXPECT_EQ(steps[5].command,
            "powershell -ExecutionPolicy Bypass -File workshop/tools/tavrin-era69-mtls-material-preflight.ps1 "
            "-ClientCertPath <client.crt> -ClientKeyPath <client.key> -CaCertPath <ca.crt>");
  // Each call hands out its own copy.
  std::vector<CommandStep> mine = canaryCommands();
  // If the function handed out shared storage, this write would show in the next call and change
  // the commands that plans and reports print.
  mine[0].command = "changed";
  EXPECT_EQ(canaryCommands()[0].command, "tavrinctl canary prepare-freeze --root .");
}

// The comparison is exact, with no trimming or case folding, so "PASS " with a trailing space is
// refused here. A status line padded with spaces still passes in the table below because the
// reader trims the value before this check sees it.
TEST(CanaryPlan, ClosedWords) {
  for (const char* w : {"PASS", "COMPLETE"}) EXPECT_TRUE(isEra69Era72Closed(w)) << w;
  for (const char* w : {"pass", "Complete", "PASS ", "", "READY_FOR_LIVE_RUNNER", "MISSING"})
    EXPECT_FALSE(isEra69Era72Closed(w)) << w;
}

// The final verifier's status line and manifest, one case each: the word read and the plan's
// verdict.
TEST(CanaryPlan, StatusLinesAndManifests) {
  // The text is the raw report, because the status line's own form is under test. Key and value
  // are told apart: "Status:" leaves no line the reader knows and gives UNKNOWN, while "status:"
  // with nothing after it gives an empty word. With two status lines the first one counts, so FAIL
  // followed by PASS stays FAIL.
  struct Case {
    const char* name;
    std::string text;
    Manifest manifest;
    std::string word;
    bool pass;
  } cases[] = {
      {"complete with CRLF", "# Final\r\n\r\nstatus: COMPLETE\r\n", Manifest::Good, "COMPLETE", true},
      {"pass", "status: PASS\n", Manifest::Good, "PASS", true},
      {"lower-case pass", "status: pass\n", Manifest::Good, "pass", false},
      {"PASS now", "status: PASS now\n", Manifest::Good, "PASS now", false},
      {"capital Status", "Status: PASS\n", Manifest::Good, "UNKNOWN", false},
      {"empty value", "status:\n", Manifest::Good, "", false},
      {"second status line", "status: FAIL\nstatus: PASS\n", Manifest::Good, "FAIL", false},
      {"indented status line", "  status:   PASS  \n", Manifest::Good, "PASS", true},
      {"0-byte manifest", "status: PASS\n", Manifest::Empty, "PASS", true},
      {"missing manifest", "status: PASS\n", Manifest::Missing, "SHA256_FAIL", false},
      // (one space between digest and name: read as the common checksum tool reads it)
      {"one space", "status: PASS\n", Manifest::OneSpace, "PASS", true},
      {"upper-case digest", "status: PASS\n", Manifest::UpperDigest, "PASS", true},
      {"changed report", "status: PASS\n", Manifest::ChangedAfter, "SHA256_FAIL", false},
      {"name leaving the directory", "status: PASS\n", Manifest::LeavesDirectory, "SHA256_FAIL", false},
      {"name of a directory", "status: PASS\n", Manifest::ListsDirectory, "SHA256_FAIL", false},
      {"name of a link", "status: PASS\n", Manifest::ListsLink, "SHA256_FAIL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the link case needs a shell; without one it is skipped and the other rows still run.
    if (c.manifest == Manifest::ListsLink && !testsupport::haveHostShell()) continue;  // no links here
    TempDir t;
    const std::string path = evidence(t, "era69-era72-final-verifier-x", kVerifier, c.text, c.manifest);
    const Plan p = BuildPlan(t.path(), kAt);
    EXPECT_EQ(p.statusOf("era69_era72"), c.word);
    // The path is recorded even when the manifest check fails or the word is refused, so an
    // operator can find the report that blocked the plan.
    EXPECT_EQ(p.evidenceOf("era69_era72"), path);
    // The plan has a single blocked status for every refused word. The reason, such as SHA256_FAIL
    // or UNKNOWN, is kept only in the recorded word.
    EXPECT_EQ(p.status, c.pass ? "PASS" : "BLOCKED_PENDING_ERA69_ERA72_PASS");
    EXPECT_EQ(p.flag("can_run_live"), c.pass);
    EXPECT_EQ(latestEra69Era72Status(t.path()).status, c.word);
  }
}

TEST(CanaryPlan, WhichVerifierDirectoryCounts) {
  {
    TempDir t;  // the newest report by modification time, whatever the names say
    // The times 500, 900 and 100 run against the names: the folder ending in 0 sorts first but
    // holds the newest report. Choosing by the last name would take z, and choosing by the first
    // one written would take a; both say FAIL.
    verifier(t, "FAIL", 1780000500, "era69-era72-final-verifier-a");
    const std::string newer = verifier(t, "PASS", 1780000900, "era69-era72-final-verifier-0");
    verifier(t, "FAIL", 1780000100, "era69-era72-final-verifier-z");
    EXPECT_EQ(latestEra69Era72Status(t.path()).path, newer);
    EXPECT_EQ(BuildPlan(t.path(), kAt).status, "PASS");
  }
  {
    TempDir t;  // equal times: the greater path counts as newer
    // The two reports carry different words, so the tie rule decides the verdict too: b wins and
    // the plan would be blocked.
    verifier(t, "PASS", 1780000500, "era69-era72-final-verifier-a");
    const std::string b = verifier(t, "FAIL", 1780000500, "era69-era72-final-verifier-b");
    EXPECT_EQ(latestEra69Era72Status(t.path()).path, b);
  }
  {
    TempDir t;  // without the trailing hyphen the directory is not found; with nothing after it, it is
    // The folder pattern ends in a hyphen and a star, and the star may match nothing. The first
    // folder lacks the hyphen and stays invisible, so the PASS read after the second write comes
    // from the folder that has it.
    verifier(t, "PASS", 1780000500, "era69-era72-final-verifier");
    EXPECT_EQ(latestEra69Era72Status(t.path()).status, "MISSING");
    verifier(t, "PASS", 1780000500, "era69-era72-final-verifier-");
    EXPECT_EQ(latestEra69Era72Status(t.path()).status, "PASS");
  }
}

TEST(CanaryPlan, EmptyRootReportIsExact) {
  TempDir t;
  const Plan p = BuildPlan(t.path(), kAt);
  EXPECT_EQ(p.evidenceOf("era69_era72"), "");
  // An absent path is left out of the JSON entirely, although evidenceOf() answers with an empty
  // string. A consumer must therefore test for the key and not for an empty value.
  EXPECT_EQ(p.toJSON().find("era69_era72_evidence"), nullptr);
  EXPECT_EQ(p.commands.size(), 10u);
  std::string want =
      "# Tavrin Era73-Era76 tavrinctl Canary Plan\n\nstatus: BLOCKED_PENDING_ERA69_ERA72_PASS\n"
      "created_utc: 2026-06-09T10:13:20Z\ncan_run_live: false\nera69_era72_status: MISSING\n\n## Commands\n\n";
  // The command lines are built from the table, so editing a command does not break this test; the
  // line layout, the order and the lower-case true and false are what it pins. The value of
  // mutates_runtime is written out as false because no step sets it.
  for (const auto& s : canaryCommands()) {
    want += "- " + s.id + ": era=" + std::to_string(s.era) + " requires_operator_approval=" +
            (s.flag("requires_operator_approval") ? "true" : "false") +
            " requires_network=" + (s.flag("requires_network") ? "true" : "false") +
            " mutates_runtime=false command=`" + s.command + "`\n";
  }
  want +=
      "\n## Boundaries\n\n- network_contact_performed: false\n- live_run_performed: false\n- write_operations: 0\n"
      "- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
      "- ai_direct_mutation: false\n\n## Findings\n\n- Era69-Era72 final PASS or COMPLETE evidence is required "
      "before tavrinctl canary run UX can be marked ready\n";
  EXPECT_EQ(renderReport(p), want);
  EXPECT_EQ(connectionLog(p.createdUTC),
            "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era73-tavrinctl-canary-plan\t"
            "no-network-no-runtime-mutation\n");
}

TEST(CanaryPlan, PassingReportNamesItsEvidence) {
  TempDir t;
  const std::string path = verifier(t, "COMPLETE");
  const std::string report = renderReport(BuildPlan(t.path(), kAt));
  // The search text spans several lines to prove that they are adjacent: the evidence line
  // directly follows the status word, and the commands section follows after one blank line.
  EXPECT_NE(report.find("\ncan_run_live: true\nera69_era72_status: COMPLETE\nera69_era72_evidence: " + path +
                        "\n\n## Commands\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(textutil::hasSuffix(report, "\n## Findings\n\n- none\n"));
}

// One tree serves both halves. The blocked package is built while the tree is empty, then a
// verifier report is added and the package is built again, so the added evidence is the only
// difference.
TEST(CanaryPrepare, RestatesThePlan) {
  TempDir t;
  PreparePackage blocked = BuildPreparePackage(t.path(), kAt);
  EXPECT_EQ(blocked.status, "BLOCKED_PENDING_ERA69_ERA72_PASS");
  EXPECT_EQ(blocked.findings, BuildPlan(t.path(), kAt).findings);
  // This flag is true in the blocked package as well, so it says nothing about readiness;
  // ready_for_operator_approval and can_run_live carry that.
  EXPECT_TRUE(blocked.flag("checklist_written"));
  EXPECT_FALSE(blocked.flag("ready_for_operator_approval"));
  EXPECT_FALSE(blocked.flag("can_run_live"));
  const std::string checklist =
      "# Era73 Canary Prepare Checklist\n\nstatus: %s\nera69_era72_status: %w\n\n"
      "- [ ] Review canonical operator scope evidence.\n- [ ] Confirm mTLS material preflight evidence is PASS.\n"
      "- [ ] Confirm ready gate evidence is PASS.\n"
      "- [ ] Confirm live runner is still blocked until explicit operator approval.\n"
      "- [ ] Confirm final verifier evidence will be frozen after read-only run.\n"
      "- [ ] Confirm no public exposure, no automatic admission, no bridge control-mode, and no AI direct mutation.\n";
  // The checklist is the same for both outcomes except for two words, so a single template is
  // filled twice. Replacing %s first does no harm, since neither status contains %w.
  auto fill = [&](const char* status, const char* word) {
    return textutil::replaceAll(textutil::replaceAll(checklist, "%s", status), "%w", word);
  };
  EXPECT_EQ(renderPrepareChecklist(blocked), fill("BLOCKED_PENDING_ERA69_ERA72_PASS", "MISSING"));

  const std::string path = verifier(t, "COMPLETE");
  PreparePackage ready = BuildPreparePackage(t.path(), kAt);
  EXPECT_EQ(ready.status, "PASS");
  EXPECT_TRUE(ready.flag("ready_for_operator_approval"));
  EXPECT_TRUE(ready.flag("can_run_live"));
  // With nothing to report, the findings key stays in the JSON with a null value. Evidence paths
  // behave differently: their key disappears.
  EXPECT_TRUE(ready.toJSON().find("findings")->isNull());
  EXPECT_EQ(renderPrepareChecklist(ready), fill("PASS", "COMPLETE"));
  const std::string report = renderPrepareReport(ready);
  // The cut is made at the newline just before the commands heading. The blank line is thereby
  // split, and the expected text ends with the one newline of its last field.
  EXPECT_EQ(report.substr(0, report.find("\n## Commands")),
            "# Tavrin Era73 tavrinctl Canary Prepare\n\nstatus: PASS\ncreated_utc: 2026-06-09T10:13:20Z\n"
            "era69_era72_status: COMPLETE\nera69_era72_evidence: " +
                path + "\nchecklist_written: true\nready_for_operator_approval: true\ncan_run_live: true\n");
  EXPECT_TRUE(textutil::hasSuffix(report, "\n## Findings\n\n- none\n"));
  // Compares the keys as a sequence, so moving a field fails as surely as dropping one. The
  // evidence key is listed because this package found a report.
  EXPECT_EQ(evidencekit::keysOf(ready.toJSON()),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "era69_era72_status",
                                      "era69_era72_evidence", "checklist_written", "ready_for_operator_approval",
                                      "can_run_live", "requires_network", "mutates_runtime",
                                      "network_contact_performed", "live_run_performed", "write_operations",
                                      "automatic_admissions", "public_exposure", "bridge_control_mode",
                                      "ai_direct_mutation", "commands", "findings"}));
}

// The approve stage's checks in their order; every reader is recorded in every case.
TEST(CanaryApprove, DecisionTable) {
  // The checks run in the order final, prepare, verify, and the first failure gives the status. In
  // "order decides" the prepare report carries the final verification's blocked word, yet the
  // result names the prepare stage: the status comes from the failing check and is not copied from
  // the report.
  struct Case {
    const char* name;
    const char* final_;  // nullptr: no report
    const char* prepare;
    const char* verify;
    const char* status;
  } cases[] = {
      {"all missing", nullptr, nullptr, nullptr, "BLOCKED_PENDING_ERA69_ERA72_PASS"},
      {"ready", "PASS", "PASS", "PASS", "READY_FOR_SCOPE_COMMIT"},
      {"complete closes the final verification", "COMPLETE", "PASS", "PASS", "READY_FOR_SCOPE_COMMIT"},
      {"lower-case complete", "complete", "PASS", "PASS", "BLOCKED_PENDING_ERA69_ERA72_PASS"},
      {"no approval verify", "PASS", "PASS", nullptr, "BLOCKED_PENDING_OPERATOR_APPROVAL"},
      {"order decides", "PASS", "BLOCKED_PENDING_ERA69_ERA72_PASS", "PASS", "BLOCKED_PENDING_ERA73_PREPARE_PASS"},
      {"complete is no prepare pass", "PASS", "COMPLETE", "PASS", "BLOCKED_PENDING_ERA73_PREPARE_PASS"},
      {"complete is no verify pass", "PASS", "PASS", "COMPLETE", "BLOCKED_PENDING_OPERATOR_APPROVAL"},
      {"inputs error", "PASS", "PASS", "BLOCKED_INPUTS_FILE_ERROR", "BLOCKED_PENDING_OPERATOR_APPROVAL"},
  };
  // Keyed by blocked status only. The ready status has no entry, and at() would throw for it, so
  // the comparison below looks a sentence up only when the case is not ready.
  const std::map<std::string, std::string> sentences = {
      {"BLOCKED_PENDING_ERA69_ERA72_PASS",
       "Era69-Era72 final PASS or COMPLETE evidence is required before approval UX can be marked ready"},
      {"BLOCKED_PENDING_ERA73_PREPARE_PASS",
       "Era73 prepare PASS evidence is required before approval UX can be marked ready"},
      {"BLOCKED_PENDING_OPERATOR_APPROVAL",
       "Operator approval, guardian validation, quorum, rollback, revocation, emergency freeze, approve, execute, "
       "and commit evidence must verify before scope commit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    if (c.final_) verifier(t, c.final_);
    if (c.prepare) evidence(t, "era73-tavrinctl-canary-prepare-1", kPrepare, statusReport(c.prepare));
    if (c.verify) evidence(t, "era69-operator-approval-verify-1", kVerify, statusReport(c.verify));
    const ApprovePackage a = BuildApprovePackage(t.path(), kAt);
    EXPECT_EQ(a.status, c.status);
    // These three hold in blocked cases too: reading does not stop at the first failure, so the
    // record shows the operator the state of every prerequisite.
    EXPECT_EQ(a.statusOf("era69_era72"), c.final_ ? c.final_ : "MISSING");
    EXPECT_EQ(a.statusOf("prepare"), c.prepare ? c.prepare : "MISSING");
    EXPECT_EQ(a.statusOf("approval_verification"), c.verify ? c.verify : "MISSING");
    const bool ready = std::string(c.status) == "READY_FOR_SCOPE_COMMIT";
    EXPECT_EQ(a.flag("ready_for_scope_commit"), ready);
    // Exactly one finding is given, that of the first failing check. With all three reports
    // missing, only the final verification's sentence appears.
    EXPECT_EQ(a.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{sentences.at(c.status)});
  }
}

TEST(CanaryApprove, NewestPrepareWithAChangedFileBlocks) {
  TempDir t;
  verifier(t, "PASS");
  evidence(t, "era69-operator-approval-verify-1", kVerify, statusReport("PASS"));
  evidence(t, "era73-tavrinctl-canary-prepare-old", kPrepare, statusReport("PASS"), Manifest::Good, 1780000100);
  // The newer directory fails its manifest while the older one is intact. The reader picks the
  // newest first and checks it afterwards, so it does not fall back on the older PASS.
  const std::string newest = evidence(t, "era73-tavrinctl-canary-prepare-new", kPrepare, statusReport("PASS"),
                                      Manifest::ChangedAfter, 1780000900);
  const ApprovePackage a = BuildApprovePackage(t.path(), kAt);
  EXPECT_EQ(a.statusOf("prepare"), "SHA256_FAIL");
  EXPECT_EQ(a.evidenceOf("prepare"), newest);
  EXPECT_EQ(a.status, "BLOCKED_PENDING_ERA73_PREPARE_PASS");
}

TEST(CanaryApprove, ReportAndChecklistAreExact) {
  TempDir t;
  const std::string f = verifier(t, "PASS");
  const std::string p = evidence(t, "era73-tavrinctl-canary-prepare-1", kPrepare, statusReport("PASS"));
  // With two prerequisites met and the third absent, one report shows both forms: a status line
  // followed by its evidence line, and a MISSING status with no evidence line after it.
  const ApprovePackage a = BuildApprovePackage(t.path(), kAt);
  const std::string report = renderApproveReport(a);
  EXPECT_EQ(report.substr(0, report.find("\n## Commands")),
            "# Tavrin Era74 tavrinctl Canary Approve\n\nstatus: BLOCKED_PENDING_OPERATOR_APPROVAL\n"
            "created_utc: 2026-06-09T10:13:20Z\nera69_era72_status: PASS\nera69_era72_evidence: " +
                f + "\nprepare_status: PASS\nprepare_evidence: " + p +
                "\napproval_verification_status: MISSING\nready_for_scope_commit: false\n\n## Required Fields\n\n"
                "- operator_approval_id\n- guardian_validation_id\n- quorum_id\n- rollback_plan_id\n"
                "- revocation_plan_id\n- emergency_freeze_id\n- approve_switch\n- execute_switch\n"
                "- commit_approved_scope\n");
  EXPECT_NE(report.find("\n## Commands\n\n- era73_tavrinctl_prepare: era=73 "), std::string::npos);
  EXPECT_EQ(renderApproveChecklist(a),
            "# Era74 Canary Approve Checklist\n\nstatus: BLOCKED_PENDING_OPERATOR_APPROVAL\nprepare_status: PASS\n"
            "approval_verification_status: MISSING\n\n- [ ] Confirm operator approval ID.\n"
            "- [ ] Confirm guardian validation ID.\n- [ ] Confirm quorum ID.\n- [ ] Confirm rollback plan ID.\n"
            "- [ ] Confirm revocation plan ID.\n- [ ] Confirm emergency freeze ID.\n"
            "- [ ] Confirm approve, execute, and commit-approved-scope switches are intentionally supplied to the "
            "separate approval path.\n- [ ] Confirm this package did not write canonical operator scope.\n");
  EXPECT_EQ(evidencekit::keysOf(a.toJSON()),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "era69_era72_status",
                                      "era69_era72_evidence", "prepare_status", "prepare_evidence",
                                      "approval_verification_status", "required_fields", "ready_for_scope_commit",
                                      "requires_network", "mutates_runtime", "network_contact_performed",
                                      "live_run_performed", "write_operations", "automatic_admissions",
                                      "public_exposure", "bridge_control_mode", "ai_direct_mutation", "commands",
                                      "findings"}));
  // The log prints the time text exactly as given, so a plain T is enough to show where it goes.
  EXPECT_EQ(approveConnectionLog("T"),
            "timestamp_utc\tconnection_id\tresult\nT\tlocal-era74-tavrinctl-canary-approve\t"
            "no-network-no-runtime-mutation\n");
}

// The run stage's checks in their order.
TEST(CanaryRun, DecisionTable) {
  // The order is final, approve, mTLS, gate. The word that satisfies the approve check is
  // READY_FOR_SCOPE_COMMIT, so an approve report saying PASS still blocks; the mTLS and gate
  // checks take exactly PASS and refuse COMPLETE or "PASS ok".
  struct Case {
    const char* name;
    const char* final_;  // nullptr: no report
    const char* approve;
    const char* mtls;
    const char* gate;
    const char* status;
  } cases[] = {
      {"all missing", nullptr, nullptr, nullptr, nullptr, "BLOCKED_PENDING_ERA69_ERA72_PASS"},
      {"ready", "COMPLETE", "READY_FOR_SCOPE_COMMIT", "PASS", "PASS", "READY_FOR_LIVE_RUNNER"},
      {"order decides", "PASS", "BLOCKED_PENDING_OPERATOR_APPROVAL", nullptr, "PASS",
       "BLOCKED_PENDING_ERA74_APPROVAL"},
      {"approve says PASS", "PASS", "PASS", "PASS", "PASS", "BLOCKED_PENDING_ERA74_APPROVAL"},
      {"mTLS complete", "PASS", "READY_FOR_SCOPE_COMMIT", "COMPLETE", "PASS", "BLOCKED_PENDING_MTLS_PREFLIGHT"},
      {"mTLS further words", "PASS", "READY_FOR_SCOPE_COMMIT", "PASS ok", "PASS", "BLOCKED_PENDING_MTLS_PREFLIGHT"},
      {"gate blocked", "PASS", "READY_FOR_SCOPE_COMMIT", "PASS", "BLOCKED", "BLOCKED_PENDING_READY_GATE"},
      {"gate missing", "PASS", "READY_FOR_SCOPE_COMMIT", "PASS", nullptr, "BLOCKED_PENDING_READY_GATE"},
      {"gate empty word", "PASS", "READY_FOR_SCOPE_COMMIT", "PASS", "", "BLOCKED_PENDING_READY_GATE"},
  };
  const std::map<std::string, std::string> sentences = {
      {"BLOCKED_PENDING_ERA69_ERA72_PASS",
       "Era69-Era72 final PASS or COMPLETE evidence is required before canary run UX can be marked ready"},
      {"BLOCKED_PENDING_ERA74_APPROVAL",
       "Era74 approval UX must be READY_FOR_SCOPE_COMMIT before live runner can be prepared"},
      {"BLOCKED_PENDING_MTLS_PREFLIGHT",
       "mTLS material preflight PASS evidence is required before live runner can be prepared"},
      {"BLOCKED_PENDING_READY_GATE", "ready-gate PASS evidence is required before live runner can be prepared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    if (c.final_) verifier(t, c.final_);
    if (c.approve) evidence(t, "era74-tavrinctl-canary-approve-1", kApprove, statusReport(c.approve));
    if (c.mtls) evidence(t, "era69-mtls-material-preflight-1", kMTLS, statusReport(c.mtls));
    if (c.gate) evidence(t, "era69-live-canary-ready-gate-1", kGate, statusReport(c.gate));
    const RunPackage r = BuildRunPackage(t.path(), kAt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.statusOf("approve"), c.approve ? c.approve : "MISSING");
    EXPECT_EQ(r.statusOf("mtls_preflight"), c.mtls ? c.mtls : "MISSING");
    // The choice is made on the pointer and not on the text: the empty-word case writes a report
    // and expects an empty word, while nullptr writes none and expects MISSING. Both block at the
    // ready gate.
    EXPECT_EQ(r.statusOf("ready_gate"), c.gate ? c.gate : "MISSING");
    const bool ready = std::string(c.status) == "READY_FOR_LIVE_RUNNER";
    EXPECT_EQ(r.flag("ready_for_live_runner"), ready);
    EXPECT_EQ(r.text("live_runner_command"), kLiveRunnerCommand);  // carried in every case
    EXPECT_EQ(r.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{sentences.at(c.status)});
    // Even a ready package reports no contact and no live run, because building it only reads
    // evidence and carries the runner's command as text.
    EXPECT_FALSE(r.boundaries.networkContactPerformed);
    EXPECT_FALSE(r.boundaries.liveRunPerformed);
  }
}

TEST(CanaryRun, WhichDirectoriesCount) {
  TempDir t;
  verifier(t, "PASS");
  evidence(t, "era74-tavrinctl-canary-approve-old", kApprove, statusReport("READY_FOR_SCOPE_COMMIT"), Manifest::Good,
           1780000100);
  evidence(t, "era74-tavrinctl-canary-approve-new", kApprove, statusReport("READY_FOR_SCOPE_COMMIT"),
           Manifest::ChangedAfter, 1780000900);
  // Two prerequisites are bad at once: the newest approve report fails its manifest, and the mTLS
  // folder does not match the pattern. The approve check comes first and sets the status, while
  // the mTLS word is still recorded as MISSING.
  evidence(t, "era69-mtls-material-preflight", kMTLS, statusReport("PASS"));  // no hyphen after "preflight"
  evidence(t, "era69-live-canary-ready-gate-1", kGate, statusReport("PASS"));
  RunPackage r = BuildRunPackage(t.path(), kAt);
  EXPECT_EQ(r.statusOf("approve"), "SHA256_FAIL");
  EXPECT_EQ(r.status, "BLOCKED_PENDING_ERA74_APPROVAL");
  EXPECT_EQ(r.statusOf("mtls_preflight"), "MISSING");
  // The single readers must agree with the words the stage recorded from the same tree.
  EXPECT_EQ(latestEra74ApproveStatus(t.path()).status, "SHA256_FAIL");
  EXPECT_EQ(latestEra69MTLSPreflightStatus(t.path()).status, "MISSING");
  EXPECT_EQ(latestEra69ReadyGateStatus(t.path()).status, "PASS");
}

TEST(CanaryRun, ReportAndChecklistAreExact) {
  TempDir t;
  // The tree is empty, so no evidence lines appear between the status lines, but the runner's
  // command line is printed even in this blocked report.
  const RunPackage r = BuildRunPackage(t.path(), kAt);
  const std::string report = renderRunReport(r);
  EXPECT_EQ(report.substr(0, report.find("\n## Commands")),
            "# Tavrin Era75 tavrinctl Canary Run\n\nstatus: BLOCKED_PENDING_ERA69_ERA72_PASS\n"
            "created_utc: 2026-06-09T10:13:20Z\nera69_era72_status: MISSING\napprove_status: MISSING\n"
            "mtls_preflight_status: MISSING\nready_gate_status: MISSING\nready_for_live_runner: false\n"
            "live_runner_command: " +
                std::string(kLiveRunnerCommand) + "\n");
  EXPECT_EQ(renderRunChecklist(r),
            "# Era75 Canary Run Checklist\n\nstatus: BLOCKED_PENDING_ERA69_ERA72_PASS\napprove_status: MISSING\n"
            "mtls_preflight_status: MISSING\nready_gate_status: MISSING\n\n"
            "- [ ] Confirm approved scope exists and is SHA verified.\n- [ ] Confirm mTLS preflight is PASS.\n"
            "- [ ] Confirm ready gate is PASS.\n"
            "- [ ] Confirm live read-only runner command is executed only after explicit operator approval.\n"
            "- [ ] Confirm no writes, no automatic admission, no public exposure, no bridge control-mode, and no AI "
            "direct mutation.\n");
  EXPECT_EQ(runConnectionLog("T"),
            "timestamp_utc\tconnection_id\tresult\nT\tlocal-era75-tavrinctl-canary-run\tno-network-no-runtime-mutation\n");
}

// A root with an unclosed "[" makes every pattern malformed: every reader says MISSING.
TEST(CanaryRun, MalformedRootPatternReadsAsMissing) {
  TempDir t;
  // The directory really exists under this name, so the bracket is the only unusual thing about
  // the root. The build still returns a full record, in keeping with the rule that builds never
  // fail.
  const std::string root = t.mkdir("ev[il");
  const RunPackage r = BuildRunPackage(root, kAt);
  for (const char* name : {"era69_era72", "approve", "mtls_preflight", "ready_gate"}) {
    EXPECT_EQ(r.statusOf(name), "MISSING") << name;
    EXPECT_EQ(r.evidenceOf(name), "") << name;
  }
}

TEST(CanaryFreeze, ExistingFileAsOutput) {
  TempDir t;
  const std::string file = t.write("taken", "x");
  RunFreezeResult r;
  // The output path is taken by a regular file, so the freeze returns an error, which tests as
  // true. The result is filled in all the same: it names the chosen output and holds the built
  // record, while the manifest path stays empty, so callers must look at the error and not at the
  // record.
  EXPECT_TRUE(FreezeRun(t.path(), file, kAt, r));
  EXPECT_EQ(r.paths.outputDir, file);
  EXPECT_EQ(r.paths.sha256sums, "");
  EXPECT_EQ(r.record.status, "BLOCKED_PENDING_ERA69_ERA72_PASS");
}

}  // namespace
}  // namespace canaryux

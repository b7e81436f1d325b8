// The approval sequence's packets and last steps before the live runner as a black box: the
// scope review and worksheet, the verify-gated apply, the approval lifecycle, the evidence
// secret scan, the pre-live audit and the sandbox rehearsal, run by the built tavrinctl on
// small evidence trees.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using namespace sequenceux::testutil;

using testsupport::ProgramResult;
using testsupport::TempDir;

// Verb under test, given as the first argument to sequence(), which puts the "sequence" command in
// front of it.
const char* const kApply = "era69-operator-approval-apply-freeze";

// Takes the arguments by value, so the inserted word never reaches the caller's list. The tests
// rely on three exit codes: 0 for a pass, 1 for a blocked result or a failed run, and 2 for
// options the verb does not accept. Blocked and failed runs share code 1, so the tests tell them
// apart by the output: a blocked run still prints its result, a failed one prints only to standard
// error.
ProgramResult sequence(std::vector<std::string> args) {
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args);
}

// Text that ends in a newline splits into a last empty piece, so "a\nb\n" would give three.
// Dropping it lets the expected lists name just the printed lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  // Removes one empty piece at most, so an extra blank line at the end of the output still shows
  // up as a difference.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Keeps the order of the listing. Callers compare the result with lists in byte order, where
// capitals come before small letters, so they depend on listDir returning names sorted that way.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  // The platform calls return an error value that is true on failure, hence EXPECT_FALSE for
  // success here and in the other helpers.
  EXPECT_FALSE(platform::listDir(dir, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// The one directory below root/deploy-logs with the prefix.
std::string onlyDir(const std::string& root, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& n : namesIn(platform::join(root, "deploy-logs")))
    if (textutil::hasPrefix(n, prefix)) found.push_back(n);
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and cannot
  // stand in a function that returns one. The next line therefore has to cope with an empty list
  // itself.
  EXPECT_EQ(found.size(), 1u) << prefix;
  return found.empty() ? "" : platform::join({root, "deploy-logs", found[0]});
}

// The same names with their stamps cut off.
std::vector<std::string> stagesIn(const std::string& root) {
  std::vector<std::string> out;
  // Cuts at the last dash, so the stamp itself must not hold one:
  // "era69-mtls-material-preflight-20260601T000000Z" becomes "era69-mtls-material-preflight". A
  // name with no dash at all comes back whole, since rfind then gives npos.
  for (const auto& n : namesIn(platform::join(root, "deploy-logs"))) out.push_back(n.substr(0, n.rfind('-')));
  return out;
}

// Writes the smallest preflight folder the gates accept: a report with a PASS status and a sums
// file that matches it. The caller picks the folder name, stamp included, so that expected paths
// can be spelled out.
void writeMTLS(const TempDir& t, const std::string& folder) {
  const std::string text = "# mTLS material preflight\n\nstatus: PASS\n";
  t.write("deploy-logs/" + folder + "/" + kMTLSName, text);
  // The digest is taken from the same string that was written, so editing the text keeps the pair
  // consistent. Digest, two spaces and name is the line format that sha256sum reads.
  t.write("deploy-logs/" + folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + kMTLSName + "\n");
}

// The fill verb with the candidate's digest and a full set of identifiers.
void fill(const TempDir& t) {
  // Hashes the bytes on disk, so the candidate must be written before fill() is called.
  const std::string digest = platform::sha256Hex(testsupport::readAll(t.at(kCandidateRel)));
  ProgramResult r = sequence({kFill, "--root", t.path(), "--candidate-scope-sha256", digest, "--operator-approval-id",
                              "op-1", "--guardian-validation-id", "g-1", "--quorum-id", "q-1", "--rollback-plan-id",
                              "rb-1", "--revocation-plan-id", "rv-1", "--emergency-freeze-id", "ef-1", "--approve",
                              "--execute-switch", "--commit-approved-scope"});
  // A fatal assertion in a helper leaves only the helper. The calling test carries on, and its
  // later checks will then fail as well.
  ASSERT_EQ(r.code, 0) << r.out << r.err;
}

// A parse failure is recorded with the offending text, but the value is still returned, so checks
// that follow run on whatever the parser left in it.
jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(text, v)) << text;
  return v;
}

// ---- the scope review and the worksheet ----

const char* const kPackageCommand =
    ".\\\\workshop\\\\tools\\\\tavrin-era69-operator-scope-approval-package.ps1 -OperatorApprovalId <id> "
    "-GuardianValidationId <id> -QuorumId <id> -RollbackPlanId <id> -RevocationPlanId <id> -EmergencyFreezeId <id> "
    "-Approve -ExecuteSwitch -CommitApprovedScope";

// Runs three verbs over one tree: the plain review, which only prints, and two freeze verbs, which
// also write evidence files. They all exit with 1 here, because no approved scope exists at any
// point.
TEST(ScopeReviewVerbs, EmptyTreeAndAReadyCandidate) {
  TempDir t;
  ProgramResult r = sequence({"era69-scope-review", "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  // The command is expected with two backslashes between folders, since four in the source make
  // two in the string. The lifecycle's next_command further down is expected with single ones.
  EXPECT_EQ(r.out, std::string("Tavrin Era69 Scope Review\nstatus: BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE\n"
                               "candidate_scope_status: MISSING\napproved_scope_status: MISSING\napproval_command: ") +
                       kPackageCommand + "\n");
  // The review without the freeze suffix must leave the tree as it found it.
  EXPECT_FALSE(platform::exists(t.at("deploy-logs")));

  // The candidate lists one asset, which is enough for the scope review to raise nothing against
  // it. That leaves the missing approved scope as the only finding.
  t.write(kCandidateRel, readyCandidate("\"assets\": [{\"asset_id\": \"n1\", \"address\": \"10.0.0.1\", \"port\": 443, "
                                        "\"protocol\": \"https\"}]"));
  r = sequence({"era69-scope-review-freeze", "--root", t.path(), "--output", t.at("sr"), "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(stringsOf(parsed(r.out).find("findings")), std::vector<std::string>{"approved_scope=MISSING"});
  // With --json the record goes to standard output and is still written to the output folder, so
  // both places are checked.
  EXPECT_EQ(testsupport::readJSON(t.at("sr/ERA69_SCOPE_REVIEW.json")).getString("status"),
            "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE");

  r = sequence({"era69-approval-worksheet-freeze", "--root", t.path(), "--output", t.at("ws")});
  // The worksheet is ready for the operator, yet the exit code stays 1. A script that looks only
  // at the code cannot take a prepared worksheet for a given approval.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Operator Approval Worksheet Freeze", "status: READY_FOR_OPERATOR_APPROVAL",
                              "output_dir: " + t.at("ws"),
                              "report: " + platform::join(t.at("ws"), "ERA69_OPERATOR_APPROVAL_WORKSHEET.md"),
                              "json: " + platform::join(t.at("ws"), "ERA69_OPERATOR_APPROVAL_WORKSHEET.json"),
                              "sha256sums: " + platform::join(t.at("ws"), "SHA256SUMS.txt")}));
  // Pins the complete folder content, so an added or dropped file fails here. The sums file and
  // the connection log belong to it besides the two forms of the worksheet.
  EXPECT_EQ(namesIn(t.at("ws")),
            (std::vector<std::string>{"ERA69_OPERATOR_APPROVAL_WORKSHEET.json", "ERA69_OPERATOR_APPROVAL_WORKSHEET.md",
                                      "SHA256SUMS.txt", "connection-log-era69-approval-worksheet.tsv"}));
}

// ---- the verify-gated apply ----

TEST(ApprovalApplyFreeze, WithoutInputs) {
  TempDir t;
  ProgramResult r = sequence({kApply, "--root", t.path()});
  // Missing inputs are a blocked result and not a failure: the exit code is 1, but standard error
  // stays empty and the evidence is written in full.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  // Without --output the verb makes its own stamped folder below deploy-logs. Its name is not
  // known beforehand, so it is looked up by prefix.
  const std::string dir = onlyDir(t.path(), "era69-operator-approval-apply-");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Operator Approval Apply Freeze",
                              "status: BLOCKED_OPERATOR_APPROVAL",
                              "approval_status: SKIPPED_VERIFY_NOT_PASS",
                              "ready_gate_status: BLOCKED",
                              "ready_for_live_runner: false",
                              "output_dir: " + dir,
                              "report: " + platform::join(dir, "ERA69_OPERATOR_APPROVAL_APPLY_REPORT.md"),
                              "json: " + platform::join(dir, "ERA69_OPERATOR_APPROVAL_APPLY.json"),
                              "sha256sums: " + platform::join(dir, "SHA256SUMS.txt"),
                          }));
  // One apply leaves five folders, because it also runs the verify, the ready gate, the sequence
  // audit and the handoff. There is no scope preview or scope approval folder, as those steps are
  // skipped when the verify does not pass.
  EXPECT_EQ(stagesIn(t.path()), (std::vector<std::string>{"era69-era88-operator-handoff", "era69-era88-sequence-audit",
                                                          "era69-live-canary-ready-gate", "era69-operator-approval-apply",
                                                          "era69-operator-approval-verify"}));
  // The approved scope would go below docs, so the missing folder shows that a blocked apply wrote
  // none.
  EXPECT_FALSE(platform::exists(t.at("docs")));
  const std::string report = testsupport::readAll(platform::join(dir, "ERA69_OPERATOR_APPROVAL_APPLY_REPORT.md"));
  // A skipped preview has no evidence to point at, so its path is empty while the line itself
  // stays in the report.
  EXPECT_NE(report.find("\n- preview_status: SKIPPED_VERIFY_NOT_PASS evidence=\n"), std::string::npos) << report;
  const jsonx::Value rec = testsupport::readJSON(platform::join(dir, "ERA69_OPERATOR_APPROVAL_APPLY.json"));
  const std::vector<std::string> findings = stringsOf(rec.find("findings"));
  ASSERT_FALSE(findings.empty());
  // Only the start of the first finding is fixed; what follows the equals sign is the error's own
  // text, and later findings are left open.
  EXPECT_TRUE(textutil::hasPrefix(findings[0], "inputs_file_error=")) << findings[0];

  // Every record of the run carries one time.
  std::vector<std::string> times;
  for (const auto& stage : namesIn(t.at("deploy-logs")))
    for (const auto& name : namesIn(platform::join(t.at("deploy-logs"), stage)))
      if (textutil::hasSuffix(name, ".json"))
        times.push_back(testsupport::readJSON(platform::join({t.at("deploy-logs"), stage, name})).getString("created_utc"));
  // The five stage folders hold one JSON record each. This must be a fatal check, because the next
  // line reads times[0], which does not exist in an empty list.
  ASSERT_EQ(times.size(), 5u);
  // Counting the first time five times over means that the five values are equal.
  EXPECT_EQ(std::count(times.begin(), times.end(), times[0]), 5);
}

TEST(ApprovalApplyFreeze, FailuresAndOptions) {
  TempDir t;
  // A regular file stands where a parent folder would be needed, so the output folder cannot be
  // created whatever rights the test runs with.
  const std::string blocker = t.write("occupied", "a file\n");
  // A failed run must leave standard output empty in both modes, so that a reader of --json never
  // receives half a record.
  for (bool json : {false, true}) {
    std::vector<std::string> args = {kApply, "--root", t.path(), "--output", platform::join(blocker, "apply")};
    if (json) args.push_back("--json");
    ProgramResult r = sequence(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-operator-approval-apply-freeze failed: ")) << r.err;
  }
  // An option of another verb is a parse error.
  ProgramResult r = sequence({kApply, "--root", t.path(), "--review-dir", "x"});
  // Code 2 and an empty standard output show that the arguments were refused before the verb
  // produced a result.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
}

// The filled path on one tree: candidate, fill, apply, then the pre-live gates.
TEST(ApprovalApplyFreeze, FilledPathToTheLiveRunner) {
  TempDir t;
  // The order matters: fill() hashes the candidate, and the apply then works from the inputs that
  // the fill has written.
  t.write(kCandidateRel, readyCandidate());
  fill(t);
  ProgramResult r = sequence({kApply, "--root", t.path(), "--json"});
  // The approval itself succeeds and the approved scope is written. Only the ready gate holds the
  // run back, so the exit code is 1 although approval_status is PASS.
  EXPECT_EQ(r.code, 1);
  jsonx::Value rec = parsed(r.out);
  EXPECT_EQ(rec.getString("status"), "BLOCKED_READY_GATE");
  EXPECT_EQ(rec.getString("approval_status"), "PASS");
  EXPECT_TRUE(rec.find("approved_scope_written")->asBool());
  // Ties the preview to the result: the digest recorded for the preview equals the digest of the
  // approved file's bytes, so what was shown is what was written.
  EXPECT_EQ(rec.getString("preview_scope_sha256"), platform::sha256Hex(testsupport::readAll(t.at(kCanonicalRel))));
  EXPECT_EQ(stringsOf(rec.find("findings")), std::vector<std::string>{"mTLS preflight evidence missing"});
  // Eight folders: the five of a blocked apply, the fill's own, and the scope preview and scope
  // approval that run once the verify passes.
  EXPECT_EQ(stagesIn(t.path()),
            (std::vector<std::string>{"era69-era88-operator-handoff", "era69-era88-sequence-audit",
                                      "era69-live-canary-ready-gate", "era69-operator-approval-apply",
                                      "era69-operator-approval-inputs-fill", "era69-operator-approval-verify",
                                      "era69-operator-scope-approval", "era69-operator-scope-preview"}));

  // Supplies the one thing the first apply reported as missing. The second apply then runs on a
  // tree that already holds an approved scope, so this also covers repeating the verb.
  writeMTLS(t, "era69-mtls-material-preflight-20260601T000000Z");
  r = sequence({kApply, "--root", t.path()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(textutil::hasPrefix(r.out, "Tavrin Era69 Operator Approval Apply Freeze\nstatus: PASS\n"
                                         "approval_status: PASS\nready_gate_status: PASS\nready_for_live_runner: true\n"))
      << r.out;

  // The three pre-live gates now pass, each naming what comes next.
  r = sequence({"era69-operator-approval-lifecycle-freeze", "--root", t.path(), "--json"});
  // The gates receive only the root and find the earlier evidence below deploy-logs themselves, so
  // they have to run after the apply. The first, blocked apply does not hold the lifecycle back.
  EXPECT_EQ(r.code, 0) << r.out;
  jsonx::Value lc = parsed(r.out);
  EXPECT_EQ(lc.getString("status"), "READY_FOR_LIVE_READONLY_RUNNER");
  EXPECT_EQ(lc.getString("next_command"), ".\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1");
  r = sequence({"era69-evidence-secret-scan-freeze", "--root", t.path()});
  EXPECT_EQ(r.code, 0) << r.out;
  // The evidence written so far, with its digests and approval identifiers, must not be mistaken
  // for secret material.
  EXPECT_TRUE(textutil::hasPrefix(r.out, "Tavrin Era69 Evidence Secret Scan Freeze\nstatus: PASS\nfinding_count: 0\n"))
      << r.out;
  r = sequence({"era69-pre-live-audit-freeze", "--root", t.path()});
  EXPECT_EQ(r.code, 0) << r.out;
  // Compares only the opening lines, since the output folder below them carries a stamp that
  // changes from run to run.
  EXPECT_TRUE(textutil::hasPrefix(r.out, "Tavrin Era69 Pre-Live Audit Freeze\nstatus: READY_FOR_LIVE_READONLY_RUNNER\n"
                                         "ready_for_live_runner: true\n"))
      << r.out;
}

// ---- the approval lifecycle ----

const char* const kLifecycle = "era69-operator-approval-lifecycle-freeze";
// Holds seven placeholders in angle brackets: the digest and six identifiers. The test below
// counts the opening brackets on standard output, so a placeholder added here changes that number
// too.
const char* const kFillCommandPlaceholder =
    ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root . --candidate-scope-sha256 "
    "<sha256> --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> --rollback-plan-id <id> "
    "--revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch --commit-approved-scope";

TEST(ApprovalLifecycleFreeze, EmptyTree) {
  TempDir t;
  // Naming the output folder makes the printed paths predictable, so the whole output can be
  // compared line by line.
  const std::string out = t.at("lc");
  ProgramResult r = sequence({kLifecycle, "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Operator Approval Lifecycle Freeze",
                              "status: BLOCKED_APPROVAL_LIFECYCLE",
                              "fill_status: MISSING",
                              "verify_status: MISSING",
                              "apply_status: MISSING",
                              "ready_gate_status: MISSING",
                              "ready_for_live_runner: false",
                              std::string("next_command: ") + kFillCommandPlaceholder,
                              "output_dir: " + out,
                              "report: " + platform::join(out, "ERA69_OPERATOR_APPROVAL_LIFECYCLE_REPORT.md"),
                              "json: " + platform::join(out, "ERA69_OPERATOR_APPROVAL_LIFECYCLE.json"),
                              "sha256sums: " + platform::join(out, "SHA256SUMS.txt"),
                          }));
  const std::string file = testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_LIFECYCLE.json"));
  EXPECT_EQ(file.find('<'), std::string::npos);
  EXPECT_NE(file.find("--candidate-scope-sha256 \\u003csha256\\u003e"), std::string::npos);
  // There are five findings against four status lines on standard output: the apply's preview is
  // judged separately and shows up only here.
  EXPECT_EQ(stringsOf(parsed(file).find("findings")),
            (std::vector<std::string>{"fill=MISSING", "verify=MISSING", "apply=MISSING", "apply_preview=MISSING",
                                      "ready_gate=MISSING"}));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '<'), 7);  // literal on standard output
}

// ---- the evidence secret scan ----

TEST(EvidenceSecretScanFreeze, EmptyTreeAndAKeyFound) {
  TempDir t;
  const std::string out = t.at("scan");
  ProgramResult r = sequence({"era69-evidence-secret-scan-freeze", "--root", t.path(), "--output", out});
  // A tree without evidence passes the scan, in contrast to the lifecycle, which blocks on the
  // same empty tree.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Evidence Secret Scan Freeze", "status: PASS", "finding_count: 0",
                              "output_dir: " + out,
                              "report: " + platform::join(out, "ERA69_EVIDENCE_SECRET_SCAN_REPORT.md"),
                              "json: " + platform::join(out, "ERA69_EVIDENCE_SECRET_SCAN.json"),
                              "sha256sums: " + platform::join(out, "SHA256SUMS.txt")}));
  EXPECT_NE(testsupport::readAll(platform::join(out, "ERA69_EVIDENCE_SECRET_SCAN_REPORT.md"))
                .find("\n- scanned_roots:\n  - none\n"),
            std::string::npos);
  // With nothing to scan the record holds null and not an empty array, while the report says
  // "none". Code that reads the record has to accept the null.
  EXPECT_TRUE(testsupport::readJSON(platform::join(out, "ERA69_EVIDENCE_SECRET_SCAN.json")).find("scanned_roots")->isNull());

  // The marker is joined from two pieces, so this source does not contain it in one run. The file
  // is named just "id", without an extension that would hint at a key.
  t.write("deploy-logs/era69-x/id", std::string("-----") + "BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n");
  r = sequence({"era69-evidence-secret-scan-freeze", "--root", t.path(), "--output", t.at("scan2"), "--json"});
  EXPECT_EQ(r.code, 1);
  // The output may name the file but must not repeat what was found in it, neither the marker nor
  // the start of the key body.
  EXPECT_EQ(r.out.find("BEGIN"), std::string::npos);
  EXPECT_EQ(r.out.find("b3Bl"), std::string::npos);
  const jsonx::Value rec = parsed(r.out);
  EXPECT_EQ(rec.getString("status"), "BLOCKED_SECRET_MATERIAL_DETECTED");
  // The path is relative to the root and uses the platform's separator.
  EXPECT_EQ(rec.find("findings")->items().at(0).getString("path"), platform::fromSlash("deploy-logs/era69-x/id"));
}

// A link to nothing among the evidence cannot be read: the scan names it and blocks instead of
// vouching for what it did not see; the report tells it apart from a key block.
TEST(EvidenceSecretScanFreeze, WhatCannotBeReadBlocks) {
  TempDir t;
  t.write("deploy-logs/era69-x/a.md", "clean\n");
  // The target is never created, so the link exists but cannot be opened. A true result means that
  // the link could not be made, and the test is then skipped.
  if (platform::makeSymlink(t.at("gone.pem"), t.at("deploy-logs/era69-x/key.pem")))
    GTEST_SKIP() << "no symbolic links here";
  const std::string out = t.at("scan");
  ProgramResult r = sequence({"era69-evidence-secret-scan-freeze", "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::vector<std::string> got = lines(r.out);
  // Fatal, because the next line takes the first three elements and would run past the end of a
  // shorter list.
  ASSERT_GE(got.size(), 3u) << r.out;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{"Tavrin Era69 Evidence Secret Scan Freeze",
                                      "status: BLOCKED_SECRET_MATERIAL_DETECTED", "finding_count: 1"}));
  const std::string report = testsupport::readAll(platform::join(out, "ERA69_EVIDENCE_SECRET_SCAN_REPORT.md"));
  // Only a.md counts as scanned; the dangling link appears as a finding and not in this number.
  EXPECT_NE(report.find("- scanned_file_count: 1\n"), std::string::npos) << report;
  // Matching the end of the report also shows that this finding is the only one and that nothing
  // follows it.
  EXPECT_TRUE(textutil::hasSuffix(
      report, "\n## Findings\n\n- path: " + platform::fromSlash("deploy-logs/era69-x/key.pem") + " pattern_id: unreadable\n"))
      << report;
}

// A second process swaps a folder below an Era69 directory for a link to a folder outside that
// holds a key, after the scan has listed the directory and before it walks into the folder: the
// scan never walks through the link (which would report the key outside as found inside) and
// reports the folder it could not see.
TEST(EvidenceSecretScanFreeze, NeverWalksIntoAFolderSwappedForALink) {
  TempDir t;
  t.write("deploy-logs/era69-x/sub/notes.md", "notes\n");
  // A second file beside the folder shows that the scan continues after it has given up on the
  // swapped one.
  t.write("deploy-logs/era69-x/z.md", "z\n");
  // The key lies outside deploy-logs, so the scan could reach it only by following the link.
  t.write("outside/key.pem", std::string("-----") + "BEGIN PRIVATE KEY-----\nMIIB\n");
  const std::string sub = t.at("deploy-logs/era69-x/sub");
  // Two separate flags: whether the program came to the pause point, and whether the swap worked
  // there.
  bool reached = false, linked = false;
  // The scan is held at the named point while the callback does the swap, so the race happens at
  // the same step on each run and does not depend on timing.
  const ProgramResult r = testsupport::runPausedAt(
      testsupport::tavrinctlBin(),
      {"sequence", "era69-evidence-secret-scan-freeze", "--root", t.path(), "--output", t.at("scan"), "--json"},
      "secret-scan-descend", [&] { linked = testsupport::swapForLink(sub, t.at("moved"), t.at("outside")); }, reached);
  // Fatal and not a skip: if the pause point was not reached, no swap took place and the checks
  // below would prove nothing about it.
  ASSERT_TRUE(reached) << r.out << r.err;
  if (!linked) GTEST_SKIP() << "links cannot be made here";
  const jsonx::Value record = testsupport::readJSON(t.at("scan/ERA69_EVIDENCE_SECRET_SCAN.json"));
  const jsonx::Value* findings = record.find("findings");
  ASSERT_TRUE(findings != nullptr && findings->isArray()) << r.out;
  ASSERT_EQ(findings->size(), 1u) << r.out;
  // The finding names the folder itself. A path ending in sub/key.pem would mean that the scan had
  // gone through the link.
  EXPECT_EQ(findings->items()[0].getString("path"), platform::fromSlash("deploy-logs/era69-x/sub"));
  EXPECT_EQ(findings->items()[0].getString("pattern_id"), "unreadable");
  // The one file is z.md. Neither notes.md, which was moved away with its folder, nor the key
  // behind the link is counted.
  EXPECT_EQ(record.find("scanned_file_count")->asInt(), 1);
}

// ---- the sandbox rehearsal ----

const char* const kRehearsal = "era69-operator-approval-sandbox-rehearsal-freeze";
const char* const kRehearsalManifest = "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_MANIFEST.tsv";

// Plays the approval through below sandbox-root, inside the output folder. The test checks three
// things: that the rehearsal passes, that the real documents stay unchanged, and that the manifest
// points at the evidence of the individual steps.
TEST(SandboxRehearsalFreeze, AReadyCandidateAndAPassingPreflight) {
  TempDir t;
  t.write(kCandidateRel, readyCandidate());
  writeMTLS(t, "era69-mtls-material-preflight-20260601T000000Z");
  // Taken from the fixture's text and not from the file, so it also shows that the verb hashes the
  // candidate's bytes as they were written.
  const std::string digest = platform::sha256Hex(readyCandidate());
  ProgramResult r = sequence({kRehearsal, "--root", t.path()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string dir = onlyDir(t.path(), "era69-operator-approval-sandbox-rehearsal-");
  // The approved scope is reported absent from the real tree before and after, while the sandbox
  // values show the full path passing.
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Operator Approval Sandbox Rehearsal Freeze",
                              "status: PASS",
                              "candidate_scope_sha256: " + digest,
                              "real_canonical_scope_present_before: false",
                              "real_canonical_scope_present_after: false",
                              "sandbox_apply_status: PASS",
                              "sandbox_ready_gate_status: PASS",
                              "sandbox_pre_live_audit_status: READY_FOR_LIVE_READONLY_RUNNER",
                              "sandbox_ready_for_live_runner: true",
                              "output_dir: " + dir,
                              "report: " + platform::join(dir, "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_REPORT.md"),
                              "json: " + platform::join(dir, "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL.json"),
                              "manifest: " + platform::join(dir, kRehearsalManifest),
                              "sha256sums: " + platform::join(dir, "SHA256SUMS.txt"),
                          }));
  // Nothing new under the real documents folder.
  EXPECT_EQ(namesIn(t.at("docs/tavrin-platform/era69")),
            std::vector<std::string>{"live-readonly-canary-scope.candidate.json"});
  const std::string sandbox = platform::join(dir, "sandbox-root");
  const jsonx::Value scope = testsupport::readJSON(platform::join(sandbox, platform::fromSlash(kCanonicalRel)));
  // The rehearsal makes up its own identifiers: "sandbox-op-" and the first 12 hex digits of the
  // candidate's digest. An approval made in the sandbox can thus be recognised by its identifier.
  EXPECT_EQ(scope.getString("operator_approval_id"), "sandbox-op-" + digest.substr(0, 12));

  // The manifest's paths start at the real root and lead down into the sandbox's own deploy-logs.
  const std::string rel = platform::join({"deploy-logs", platform::baseName(dir), "sandbox-root", "deploy-logs"});
  // The whole file can be compared because the folders of the sandbox steps end in "-rehearsal"
  // and carry no stamp. The outer folder does have one, which is why its name comes in through
  // rel.
  EXPECT_EQ(testsupport::readAll(platform::join(dir, kRehearsalManifest)),
            "id\tstatus\tevidence\n"
            "candidate_scope\tREADY_FOR_OPERATOR_REVIEW\t" + platform::fromSlash(kCandidateRel) + "\n"
            "source_mtls\tsha256_ok_true\t" +
                platform::join({"deploy-logs", "era69-mtls-material-preflight-20260601T000000Z", kMTLSName}) + "\n"
            "sandbox_inputs_fill\tREADY_FOR_VERIFY_GATED_APPLY\t" +
                platform::join({rel, "era69-operator-approval-inputs-fill-rehearsal",
                                "ERA69_OPERATOR_APPROVAL_INPUTS_FILL_REPORT.md"}) + "\n"
            "sandbox_apply\tPASS\t" +
                platform::join({rel, "era69-operator-approval-apply-rehearsal", "ERA69_OPERATOR_APPROVAL_APPLY_REPORT.md"}) +
                "\nsandbox_approval_lifecycle\tREADY_FOR_LIVE_READONLY_RUNNER\t" +
                platform::join({rel, "era69-operator-approval-lifecycle-rehearsal",
                                "ERA69_OPERATOR_APPROVAL_LIFECYCLE_REPORT.md"}) +
                "\nsandbox_evidence_secret_scan\tPASS\t" +
                platform::join({rel, "era69-evidence-secret-scan-rehearsal", "ERA69_EVIDENCE_SECRET_SCAN_REPORT.md"}) +
                "\nsandbox_pre_live_audit\tREADY_FOR_LIVE_READONLY_RUNNER\t" +
                platform::join({rel, "era69-pre-live-audit-rehearsal", "ERA69_PRE_LIVE_AUDIT_REPORT.md"}) + "\n");

  // The sums cover the four top-level files only, never the sandbox tree.
  const std::string sums = testsupport::readAll(platform::join(dir, "SHA256SUMS.txt"));
  std::vector<std::string> listed;
  // A line starts with 64 hex digits and two spaces, so the file name begins at offset 66.
  for (const auto& line : lines(sums)) listed.push_back(line.substr(66));
  // Sorted first, because this check is about which files are covered and not about their order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL.json",
                                              "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_MANIFEST.tsv",
                                              "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_REPORT.md",
                                              "connection-log-era69-operator-approval-sandbox-rehearsal.tsv"}));
  if (testsupport::haveTool("sha256sum")) {
    // The sums file lists bare names, so the check has to run from inside the folder.
    ProgramResult check = testsupport::runShell("cd '" + dir + "' && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out << check.err;
  }

  // With --json the record's own output_dir stands once, between root and sandbox_root.
  r = sequence({kRehearsal, "--root", t.path(), "--output", t.at("again"), "--json"});
  EXPECT_EQ(r.code, 0);
  std::vector<std::string> keys;
  const jsonx::Value answer = parsed(r.out);
  for (const auto& m : answer.members()) keys.push_back(m.key);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "output_dir"), 1);
  // Makes sure that the slices below, three to six from the front and five from the end, stay
  // inside the list.
  ASSERT_GE(keys.size(), 6u);
  // The order of the keys is part of what is tested: the fourth to sixth are root, output_dir and
  // sandbox_root.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 3, keys.begin() + 6),
            (std::vector<std::string>{"root", "output_dir", "sandbox_root"}));
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"report_path", "json_path", "manifest", "connection_log", "sha256sums"}));
}

TEST(SandboxRehearsalFreeze, NothingToRehearse) {
  TempDir t;
  const std::string out = t.at("rh");
  ProgramResult r = sequence({kRehearsal, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value rec = parsed(r.out);
  EXPECT_EQ(rec.getString("status"), "BLOCKED_SANDBOX_REHEARSAL");
  // The missing candidate gives two findings, one for the absent file and one for its review
  // status, and the missing preflight gives the third.
  EXPECT_EQ(stringsOf(rec.find("findings")),
            (std::vector<std::string>{"candidate_scope_missing", "candidate_scope=MISSING", "mtls_preflight_missing"}));
  EXPECT_EQ(rec.getString("candidate_scope_sha256"), "");
  // The empty documents folder of the sandbox is set up, but no step leaves evidence there:
  // without a candidate the rehearsal stops before the fill.
  EXPECT_TRUE(platform::exists(platform::join(out, platform::fromSlash("sandbox-root/docs/tavrin-platform/era69"))));
  EXPECT_FALSE(platform::exists(platform::join(out, platform::fromSlash("sandbox-root/deploy-logs"))));
  EXPECT_FALSE(platform::exists(t.at("docs")));

  // As with the apply, a file in place of a parent folder makes the run fail, with nothing on
  // standard output.
  const std::string blocker = t.write("occupied", "a file\n");
  r = sequence({kRehearsal, "--root", t.path(), "--output", platform::join(blocker, "rh")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-operator-approval-sandbox-rehearsal-freeze failed: ")) << r.err;
  r = sequence({kRehearsal, "--root", t.path(), "--inputs-file", "x"});
  EXPECT_EQ(r.code, 2);
}

// ---- the approval bundle, the action packet and its preflight ----

TEST(ApprovalBundleFreeze, EmptyTreeAndALinkedSource) {
  TempDir t;
  const std::string out = t.at("bundle");
  ProgramResult r = sequence({"era69-operator-approval-bundle-freeze", "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value rec = parsed(r.out);
  EXPECT_EQ(rec.getString("status"), "BLOCKED_APPROVAL_BUNDLE_INCOMPLETE");
  EXPECT_EQ(stringsOf(rec.find("findings")).size(), 6u);
  // As in the secret scan's record, an empty list of copied files is written as null.
  EXPECT_TRUE(rec.find("copied_files")->isNull());
  EXPECT_EQ(lines(testsupport::readAll(platform::join(out, "ERA69_OPERATOR_APPROVAL_BUNDLE_MANIFEST.tsv"))).size(), 6u);

  // A candidate that is a link to a file elsewhere is never copied into the bundle.
  const std::string elsewhere = t.write("elsewhere/candidate.json", readyCandidate("\"note\": \"linked content\""));
  // The link needs an existing parent folder, and the tree is still empty at this point.
  ASSERT_FALSE(platform::mkdirAll(platform::dirName(t.at(kCandidateRel))));
  if (platform::makeSymlink(elsewhere, t.at(kCandidateRel))) GTEST_SKIP() << "no symbolic links here";
  const std::string out2 = t.at("bundle2");
  r = sequence({"era69-operator-approval-bundle-freeze", "--root", t.path(), "--output", out2});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-operator-approval-bundle-freeze failed: ")) << r.err;
  // Without a sums file, nothing left behind can pass for a finished bundle.
  EXPECT_FALSE(platform::exists(platform::join(out2, "SHA256SUMS.txt")));
  // Both outcomes are accepted: the folder is gone, or it remains and none of its files holds the
  // linked text.
  if (platform::exists(out2)) {  // (a folder the refused run wrote nothing into goes again)
    for (const auto& name : namesIn(out2))
      EXPECT_EQ(testsupport::readAll(platform::join(out2, name)).find("linked content"), std::string::npos) << name;
  }
}

TEST(OperatorActionFreeze, EmptyTreePacketPassesItsPreflight) {
  TempDir t;
  // The packet is put below deploy-logs because the preflight is told only the root and has to
  // find the packet there.
  const std::string out = t.at("deploy-logs/era69-operator-action-1");
  ProgramResult r = sequence({"era69-operator-action-freeze", "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 1);
  const std::vector<std::string> got = lines(r.out);
  // Fatal, as the checks below index up to got[11].
  ASSERT_EQ(got.size(), 12u) << r.out;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{"Tavrin Era69 Operator Action Freeze", "status: BLOCKED_PENDING_OPERATOR_INPUTS",
                                      "current_blocker: operator approval inputs missing"}));
  // With no candidate there is nothing to hash, so the packet carries the placeholder in its
  // place.
  EXPECT_EQ(got[3], "candidate_scope_sha256: <sha256>");
  EXPECT_EQ(got[10], "script: " + platform::join(out, "ERA69_OPERATOR_ACTION_RUN.ps1"));
  EXPECT_TRUE(textutil::hasPrefix(got[11], "sha256sums: "));

  r = sequence({"era69-operator-action-preflight-freeze", "--root", t.path(), "--output", t.at("apf")});
  // The preflight judges whether the packet is complete and consistent, not whether the approval
  // was given. A packet that is itself blocked can therefore pass, and the placeholder digest
  // counts as a match.
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(textutil::hasPrefix(r.out, "Tavrin Era69 Operator Action Preflight Freeze\nstatus: PASS\n"
                                         "action_sha256_ok: true\nscript_present: true\n"
                                         "script_candidate_sha_matches: true\nscript_runs_live_runner: false\n"))
      << r.out;
}

}  // namespace

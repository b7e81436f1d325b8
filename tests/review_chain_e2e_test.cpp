// The operator review chain as a black box: the built tavrinctl run on small evidence trees,
// from the approval ID proposal through the approval review to its preflight.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// No command in these tests is told this path. The program looks for the candidate here under
// --root, so the file must be planted at exactly this place.
const char* const kCandidateRel = "docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json";
// The exact bytes matter, spaces and final newline included, because the chain is bound to their
// SHA-256. The tests compute the digest from this same string, so editing it needs no second
// change for the digest.
const char* const kCandidate =
    "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s-1\", \"approved\": false, "
    "\"execute_switch\": false, \"wildcard_allowed\": false, \"public_network_allowed\": false, "
    "\"allowed_operations\": [\"read\"], \"assets\": [{\"id\": \"a\"}]}\n";

// Puts "sequence" ahead of the verb. workDir lets a test keep the program's working directory
// apart from the --root it passes, which is how the tests tell the two apart.
ProgramResult sequence(Strings args, const std::string& workDir = "") {
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

// Drops one empty last element, the one a final newline leaves: "a\nb\n" gives two lines. A real
// blank line at the end still counts, so "a\n\n" gives "a" and an empty string, and exact
// comparisons notice it.
Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Plants a minimal frozen packet: one report with just a status, then the folder's sums. The sums
// must come second because they cover the report. The writer's result tests false on success,
// hence EXPECT_FALSE.
void frozen(const TempDir& t, const std::string& folder, const std::string& name, const std::string& word) {
  const std::string path = t.write("deploy-logs/" + folder + "/" + name, "# Report\n\nstatus: " + word + "\n");
  const std::string dir = platform::dirName(path);
  EXPECT_FALSE(evidencekit::writeStrictTopLevelSums(testsupport::heldDir(dir)));
}

// The action preflight, approval preflight and handoff at the words the review needs.
void readyInputs(const TempDir& t) {
  // The three words differ by design: just the action preflight says PASS, and the handoff's word
  // starts with BLOCKED although it is the one a ready review expects.
  frozen(t, "era69-operator-action-preflight-1", "ERA69_OPERATOR_ACTION_PREFLIGHT_REPORT.md", "PASS");
  frozen(t, "era69-operator-approval-preflight-1", "ERA69_OPERATOR_APPROVAL_PREFLIGHT_REPORT.md",
         "READY_FOR_OPERATOR_SCOPE_COMMIT");
  frozen(t, "era69-era88-operator-handoff-1", "ERA69_ERA88_OPERATOR_HANDOFF.md", "BLOCKED_READY_FOR_OPERATOR_INPUT");
}

// "2026-06-09T10:13:20Z" as "20260609T101320Z".
std::string stampOf(const std::string& created) {
  std::string s;
  for (char c : created)
    if (c != '-' && c != ':') s += c;
  return s;
}

// A blocked proposal exits 1 but still writes its whole folder, which is why its JSON record can
// be read back here.
TEST(ReviewChain, ProposalWithoutACandidate) {
  TempDir t;
  ProgramResult r = sequence({"era69-operator-approval-id-proposal-freeze", "--root", t.path(), "--output", t.at("p")});
  EXPECT_EQ(r.code, 1) << r.err;
  const jsonx::Value rec = testsupport::readJSON(platform::join(t.at("p"), "ERA69_OPERATOR_APPROVAL_ID_PROPOSAL.json"));
  // The stamp comes from the record because the time differs on each run. "missing-sha" takes the
  // place that the first twelve digits of the candidate's digest have in a ready proposal.
  const std::string id = "op-missing-sha-" + stampOf(rec.getString("created_utc"));
  EXPECT_EQ(lines(r.out),
            (Strings{"Tavrin Era69 Operator Approval ID Proposal Freeze", "status: BLOCKED_CANDIDATE_SCOPE_MISSING",
                     "candidate_scope_sha256: <sha256>", "operator_approval_id: " + id, "approval_granted: false",
                     "approved_scope_written: false", "output_dir: " + t.at("p"),
                     "report: " + platform::join(t.at("p"), "ERA69_OPERATOR_APPROVAL_ID_PROPOSAL_REPORT.md"),
                     "json: " + platform::join(t.at("p"), "ERA69_OPERATOR_APPROVAL_ID_PROPOSAL.json"),
                     "sha256sums: " + platform::join(t.at("p"), "SHA256SUMS.txt")}));
}

// Proposal, review and review preflight over default directories of another root: each
// exits 0 on its ready word, and the review's next command is the proposal's fill command.
TEST(ReviewChain, ReadyChain) {
  // t is the evidence root and work is only the working directory. Keeping them apart lets the
  // last check show that nothing was written relative to the latter.
  TempDir t, work;
  t.write(kCandidateRel, kCandidate);
  const std::string digest = platform::sha256Hex(kCandidate);
  readyInputs(t);

  // Without --output the proposal goes to its default folder under the root, where the review
  // below finds it without being told.
  ProgramResult p = sequence({"era69-operator-approval-id-proposal-freeze", "--root", t.path(), "--json"}, work.path());
  ASSERT_EQ(p.code, 0) << p.err;
  jsonx::Value pj;
  // The parser's result tests false on success, and pj is filled on the way.
  ASSERT_FALSE(jsonx::parse(p.out, pj));
  const std::string fill = pj.getString("fill_command");
  // One tail serves all six IDs in the command: twelve digest digits, a dash, and the creation
  // time without its punctuation. For a creation time of 2026-06-09T10:13:20Z it ends in
  // "-20260609T101320Z".
  const std::string tail = digest.substr(0, 12) + "-" + stampOf(pj.getString("created_utc"));
  // The command carries the full digest, not the short one, and says "--root ." whatever root was
  // given. Its Windows-style program path is expected on every platform.
  EXPECT_EQ(fill, ".\\tools\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root . "
                  "--candidate-scope-sha256 " + digest + " --operator-approval-id op-" + tail +
                      " --guardian-validation-id guard-" + tail + " --quorum-id quorum-" + tail +
                      " --rollback-plan-id rollback-" + tail + " --revocation-plan-id revoke-" + tail +
                      " --emergency-freeze-id freeze-" + tail + " --approve --execute-switch --commit-approved-scope");

  ProgramResult r = sequence({"era69-operator-approval-review-freeze", "--root", t.path()}, work.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const Strings got = lines(r.out);
  // Stops the test before got[9] is read from a shorter output.
  ASSERT_EQ(got.size(), 13u) << r.out;  // the title and twelve lines
  // The default folder's name is not known in advance, so it is cut out of the program's own
  // output. The label is not checked here, but the comparison below puts it back in front of dir,
  // so a different label fails there.
  const std::string dir = got[9].substr(std::string("output_dir: ").size());
  EXPECT_EQ(got, (Strings{"Tavrin Era69 Operator Approval Review Freeze", "status: READY_FOR_OPERATOR_DECISION",
                          "candidate_scope_sha256: " + digest, "proposal_status: READY_FOR_OPERATOR_REVIEW",
                          "action_preflight_status: PASS",
                          "approval_preflight_status: READY_FOR_OPERATOR_SCOPE_COMMIT",
                          "handoff_status: BLOCKED_READY_FOR_OPERATOR_INPUT", "ready_for_operator_decision: true",
                          "next_command: " + fill, "output_dir: " + dir,
                          "report: " + platform::join(dir, "ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md"),
                          "json: " + platform::join(dir, "ERA69_OPERATOR_APPROVAL_REVIEW.json"),
                          "sha256sums: " + platform::join(dir, "SHA256SUMS.txt")}));
  // The comparison above took dir from the output itself and so could not say where it lies. This
  // pins it under the root's deploy-logs, leaving the end of the name open.
  EXPECT_TRUE(textutil::hasPrefix(dir, platform::join({t.path(), "deploy-logs", "era69-operator-approval-review-"})));

  // Gives --output but no --review-dir, so the review packet still has to be found through the
  // root.
  ProgramResult pre = sequence({"era69-operator-approval-review-preflight-freeze", "--root", t.path(), "--output",
                                t.at("pre")},
                               work.path());
  EXPECT_EQ(pre.code, 0) << pre.out;
  EXPECT_EQ(lines(pre.out),
            (Strings{"Tavrin Era69 Operator Approval Review Preflight Freeze", "status: PASS", "review_sha256_ok: true",
                     "candidate_scope_sha256_matches: true", "next_command_sha_bound: true",
                     "review_runs_live_runner: false", "review_uses_curl: false", "output_dir: " + t.at("pre"),
                     "report: " + platform::join(t.at("pre"), "ERA69_OPERATOR_APPROVAL_REVIEW_PREFLIGHT_REPORT.md"),
                     "json: " + platform::join(t.at("pre"), "ERA69_OPERATOR_APPROVAL_REVIEW_PREFLIGHT.json"),
                     "sha256sums: " + platform::join(t.at("pre"), "SHA256SUMS.txt")}));
  // The same packet named by --review-dir, from another working directory.
  ProgramResult named = sequence({"era69-operator-approval-review-preflight-freeze", "--root", t.path(),
                                  "--review-dir", dir, "--output", t.at("pre2"), "--json"});
  EXPECT_EQ(named.code, 0);
  // Three runs above used work as their working directory; it must still be empty, so the default
  // folders were resolved against --root.
  EXPECT_EQ(testsupport::names(work.path()), Strings{});
}

// A planted proposal whose fill command runs something after the real one fails the
// review's binding check; the review preflight finds no packet without one under the root.
TEST(ReviewChain, PlantedProposalAndNoPacket) {
  // Two separate failures: a proposal changed after it was frozen, and a root that has no review
  // packet at all.
  TempDir t, work;
  t.write(kCandidateRel, kCandidate);
  readyInputs(t);
  // The folder is named explicitly so the test knows which report to change, yet it lies in
  // deploy-logs under a proposal name so that the review picks it up.
  ASSERT_EQ(sequence({"era69-operator-approval-id-proposal-freeze", "--root", t.path(), "--output",
                      t.at("deploy-logs/era69-operator-approval-id-proposal-1")})
                .code,
            0);
  const std::string report =
      t.at("deploy-logs/era69-operator-approval-id-proposal-1/ERA69_OPERATOR_APPROVAL_ID_PROPOSAL_REPORT.md");
  const std::string text = testsupport::readAll(report);
  // The newline in the searched text limits the change to a command that ends its line. If the
  // report stopped containing that text, nothing would be altered, the review would come out
  // ready, and the exit code check below would fail.
  ASSERT_FALSE(platform::writeFileAtomic(
      report, textutil::replaceAll(text, "--commit-approved-scope\n", "--commit-approved-scope; Start-Process x\n"),
      0644));
  const std::string dir = platform::dirName(report);
  // Sums are written again after the edit. Otherwise the checksum would no longer match, and the
  // binding check would not be the single finding.
  ASSERT_FALSE(evidencekit::writeStrictTopLevelSums(testsupport::heldDir(dir)));
  ProgramResult r = sequence({"era69-operator-approval-review-freeze", "--root", t.path(), "--json"});
  EXPECT_EQ(r.code, 1);
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(r.out, v));
  // Compared as a whole list, so a second finding fails the test as well.
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")),
            Strings{"proposal fill command is not bound to candidate scope SHA"});

  TempDir empty;
  ProgramResult pre = sequence({"era69-operator-approval-review-preflight-freeze", "--root", empty.path(), "--output",
                                empty.at("pre"), "--json"},
                               work.path());
  EXPECT_EQ(pre.code, 1);
  jsonx::Value pv;
  ASSERT_FALSE(jsonx::parse(pre.out, pv));
  EXPECT_EQ(pv.getString("review_dir"), "");
  // With no packet, each check adds its own finding instead of the run stopping at the first. The
  // list pins both their wording and their order.
  EXPECT_EQ(testsupport::stringsOf(pv.find("findings")),
            (Strings{"review SHA256SUMS verification failed or missing", "review JSON missing",
                     "review report missing", "review packet is not ready for operator decision",
                     "review candidate scope SHA does not match current candidate scope",
                     "review next command is not bound to current candidate scope SHA"}));
}

// The whole chain to the decision bundle and its preflight, over default directories.
TEST(ReviewChain, DecisionBundleAndItsPreflight) {
  TempDir t, work;
  t.write(kCandidateRel, kCandidate);
  readyInputs(t);
  // Order matters: the review reads the frozen proposal, and its preflight reads the review. Each
  // uses its default folder under the root, so the next one can find it.
  for (const char* verb : {"era69-operator-approval-id-proposal-freeze", "era69-operator-approval-review-freeze",
                           "era69-operator-approval-review-preflight-freeze"}) {
    ProgramResult r = sequence({verb, "--root", t.path()});
    ASSERT_EQ(r.code, 0) << verb << "\n" << r.out << r.err;
  }
  ProgramResult b = sequence({"era69-operator-decision-bundle-freeze", "--root", t.path()});
  EXPECT_EQ(b.code, 0) << b.out << b.err;
  const Strings got = lines(b.out);
  // Guards the fixed positions read below, up to got[10].
  ASSERT_EQ(got.size(), 12u) << b.out;
  EXPECT_EQ(got[0], "Tavrin Era69 Operator Decision Bundle Freeze");
  EXPECT_EQ(got[1], "status: READY_FOR_OPERATOR_DECISION_BUNDLE");
  EXPECT_EQ(got[6], "copied_files: 7");
  // Taken from the output because the default folder's name is not known beforehand; the manifest
  // path on the next line must lie in the same folder.
  const std::string bundle = got[7].substr(std::string("output_dir: ").size());
  EXPECT_EQ(got[10], "manifest: " + platform::join(bundle, "ERA69_OPERATOR_DECISION_BUNDLE_MANIFEST.tsv"));
  // This count and the manifest's are pinned exactly, so adding a line to either file means
  // updating the number here.
  EXPECT_EQ(lines(testsupport::readAll(platform::join(bundle, "START_HERE_OPERATOR_DECISION.md"))).size(), 32u);
  EXPECT_EQ(lines(testsupport::readAll(platform::join(bundle, "ERA69_OPERATOR_DECISION_BUNDLE_MANIFEST.tsv"))).size(),
            8u);
  // Checks the sums with an independent tool where one exists; elsewhere this part is passed over.
  // The cd is needed because the names in SHA256SUMS.txt are relative to the bundle, and && keeps
  // the tool from running in the wrong folder.
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    ProgramResult check =
        testsupport::runShell("cd " + testsupport::shellQuoted(bundle) + " && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }

  ProgramResult pre = sequence({"era69-operator-decision-bundle-preflight-freeze", "--root", t.path()});
  EXPECT_EQ(pre.code, 0) << pre.out;
  const Strings preLines = lines(pre.out);
  ASSERT_GE(preLines.size(), 5u);
  EXPECT_EQ(Strings(preLines.begin(), preLines.begin() + 7),
            (Strings{"Tavrin Era69 Operator Decision Bundle Preflight Freeze", "status: PASS", "bundle_sha256_ok: true",
                     "candidate_scope_sha256_matches: true", "copied_file_count: 8", "bundle_runs_live_runner: false",
                     "bundle_uses_curl: false"}));

  // Named by --bundle-dir with its own output: the evidence goes there, the bundle stays.
  const std::string sumsBefore = testsupport::readAll(platform::join(bundle, "SHA256SUMS.txt"));
  // Names and sums are both recorded before the run: the names show added or removed entries, the
  // sums a rewritten list.
  const Strings namesBefore = testsupport::names(bundle);
  ProgramResult named = sequence({"era69-operator-decision-bundle-preflight-freeze", "--root", t.path(),
                                  "--bundle-dir", bundle, "--output", t.at("o")});
  EXPECT_EQ(named.code, 0) << named.out;
  EXPECT_EQ(testsupport::names(t.at("o")).size(), 4u);
  EXPECT_EQ(testsupport::names(bundle), namesBefore);
  EXPECT_EQ(testsupport::readAll(platform::join(bundle, "SHA256SUMS.txt")), sumsBefore);

  // A complete bundle copied into the working directory, none under the root: nothing of it
  // is read.
  TempDir other;
  // The new root gets the candidate but no bundle, so the copy in the working directory is the
  // only one that could be picked up by mistake.
  other.write(kCandidateRel, kCandidate);
  for (const std::string& name : namesBefore)
    work.write(name, testsupport::readAll(platform::join(bundle, name)));
  ProgramResult cwd = sequence({"era69-operator-decision-bundle-preflight-freeze", "--root", other.path(), "--output",
                                other.at("o"), "--json"},
                               work.path());
  EXPECT_EQ(cwd.code, 1);
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(cwd.out, v)) << cwd.out;
  EXPECT_EQ(v.getString("bundle_dir"), "");
  // A count of zero together with an empty bundle_dir shows that the files in the working
  // directory were neither chosen nor counted.
  EXPECT_EQ(v.find("copied_file_count")->asInt(), 0);
  EXPECT_EQ(v.getString("next_command"), "");
  EXPECT_EQ(testsupport::stringsOf(v.find("findings")).size(), 9u);
}

// What the preflight's scan for the live runner and web requests cannot read in a bundle is
// never passed over as though it held neither: a planted entry outside the bundle's sums
// blocks the preflight by name.
TEST(ReviewChain, DecisionBundlePreflightNamesWhatItCannotRead) {
  TempDir t;
  t.write(kCandidateRel, kCandidate);
  readyInputs(t);
  for (const char* verb : {"era69-operator-approval-id-proposal-freeze", "era69-operator-approval-review-freeze",
                           "era69-operator-approval-review-preflight-freeze"})
    ASSERT_EQ(sequence({verb, "--root", t.path()}).code, 0) << verb;
  // A known output folder, so that entries can be planted in the finished bundle and the preflight
  // pointed at it by name.
  ProgramResult b = sequence({"era69-operator-decision-bundle-freeze", "--root", t.path(), "--output", t.at("b")});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string bundle = t.at("b");

  // plant is a plain function pointer, so the lambdas in the table may not capture anything; all
  // they get is the path.
  struct Case {
    const char* name;
    // Plants the entry at path; false: not possible here.
    bool (*plant)(const std::string& path);
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { return testsupport::makeFifo(path); }},
      {"a link to nothing",
       [](const std::string& path) { return !platform::makeSymlink(path + ".gone", path); }},
      {"a file larger than any input is read",
       [](const std::string& path) {
         // The file starts with text the scan looks for and is then grown to 2^26 + 1 = 67108865
         // bytes, one past a power of two. The expected finding is still that it is unreadable,
         // not that it names curl. The error_code form of resize_file reports failure without
         // throwing, so the case can be skipped.
         if (platform::writeFileAtomic(path, "curl.exe\n")) return false;
         std::error_code ec;
         std::filesystem::resize_file(std::filesystem::path(path), (std::uintmax_t{1} << 26) + 1, ec);
         return !ec;
       }},
  };
  // Numbers the output folders o0, o1 and so on, moving on only for cases that really ran, so each
  // run writes to a fresh folder.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case plants under the same name, which is why the entry has to be gone before the next
    // one starts.
    const std::string planted = platform::join(bundle, "notes.md");
    // Some systems cannot make a FIFO or a link; such a case is reported and skipped rather than
    // failed.
    if (!c.plant(planted)) {
      std::cout << "[  SKIPPED ] " << c.name << ": not possible here\n";
      continue;
    }
    const std::string out = t.at("o" + std::to_string(run++));
    // Opening a FIFO for reading normally waits until someone writes, so a scan that simply opened
    // it would hang the test. The helper is given the planted path along with the run.
    ProgramResult r = testsupport::finishesWithoutBlocking(
        [&] {
          return sequence({"era69-operator-decision-bundle-preflight-freeze", "--root", t.path(), "--bundle-dir",
                           bundle, "--output", out, "--json"});
        },
        {planted});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    jsonx::Value v;
    ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
    EXPECT_EQ(v.getString("status"), "BLOCKED_DECISION_BUNDLE_PREFLIGHT");
    // Exactly one finding is allowed: the entry is named, and nothing else about the bundle may be
    // blamed for the block.
    EXPECT_EQ(testsupport::stringsOf(v.find("findings")), Strings{"decision bundle file unreadable: notes.md"});
    const std::string report =
        testsupport::readAll(platform::join(out, "ERA69_OPERATOR_DECISION_BUNDLE_PREFLIGHT_REPORT.md"));
    // The finding must also reach the written report as a list item of its own, not just the JSON
    // on stdout.
    EXPECT_NE(report.find("\n- decision bundle file unreadable: notes.md\n"), std::string::npos) << report;
    // An assertion, since a leftover entry would get in the way of the next plant and block the
    // final run on the restored bundle.
    ASSERT_FALSE(platform::removeFile(planted));
  }
  // With the planted entry gone the same bundle passes again.
  EXPECT_EQ(sequence({"era69-operator-decision-bundle-preflight-freeze", "--root", t.path(), "--bundle-dir", bundle,
                      "--output", t.at("clean")})
                .code,
            0);
}

}  // namespace

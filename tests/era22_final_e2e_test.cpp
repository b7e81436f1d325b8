// The Era22 final closeout verbs as a black box: the final hash audit and its freeze, the
// final sequence and the final readiness, over small trees built in a temp dir.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::EraEvidence;
using testsupport::expectVerifies;
using testsupport::parsed;

testsupport::ProgramResult run(std::vector<std::string> words) {
  words.insert(words.begin(), "era22");
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// A second process swaps a listed folder for a link to a folder outside while the audit runs,
// at the moment it is about to read the first listed file: the audit never reads through the
// link (which would report the outside file as a mismatch) and counts the file as missing.
TEST(Era22Final, HashAuditNeverReadsThroughAFolderSwappedForALink) {
  EraEvidence t;
  t.file("deploy-logs/d/sub/a.txt", "inside\n");
  t.file("deploy-logs/d/top.txt", "top\n");
  t.file("deploy-logs/d/SHA256SUMS.txt",
         platform::sha256Hex("inside\n") + "  sub/a.txt\n" + platform::sha256Hex("top\n") + "  top.txt\n");
  t.file("outside/a.txt", "outside\n");
  const std::string sub = platform::join(t.root(), platform::fromSlash("deploy-logs/d/sub"));
  bool reached = false, swapped = false;
  const auto r = testsupport::runPausedAt(
      testsupport::tavrinctlBin(), {"era22", "final-hash-audit", "--root", t.root(), "--dir", "deploy-logs/d", "--json"},
      "listed-file-open",
      [&] { swapped = testsupport::swapForLink(sub, sub + ".moved", platform::join(t.root(), "outside")); }, reached);
  ASSERT_TRUE(reached) << r.out << r.err;
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  EXPECT_EQ(r.code, 1) << r.out;
  const jsonx::Value doc = parsed(r.out);
  const std::vector<std::string> findings = testsupport::stringsOf(doc.find("directories")->items()[0].find("findings"));
  EXPECT_EQ(std::count(findings.begin(), findings.end(), "listed file missing: sub/a.txt"), 1) << r.out;
  for (const std::string& f : findings) EXPECT_EQ(f.find("hash mismatch"), std::string::npos) << f;
  EXPECT_EQ(doc.find("directories")->items()[0].find("verified_files")->asInt(), 1);
}

// The walk for files the manifest leaves out goes over held directories: a listed folder
// swapped for a link to a folder outside after the walk listed its parent is never gone into
// through the link, and no file that exists only outside is ever named in the answer.
TEST(Era22Final, HashAuditWalkNeverGoesThroughAFolderSwappedForALink) {
  EraEvidence t;
  t.file("deploy-logs/d/sub/a.txt", "inside\n");
  t.file("deploy-logs/d/top.txt", "top\n");
  t.file("deploy-logs/d/SHA256SUMS.txt",
         platform::sha256Hex("inside\n") + "  sub/a.txt\n" + platform::sha256Hex("top\n") + "  top.txt\n");
  t.file("outside/a.txt", "inside\n");
  t.file("outside/only-outside.txt", "outside\n");
  const std::string sub = platform::join(t.root(), platform::fromSlash("deploy-logs/d/sub"));
  bool reached = false, swapped = false;
  const auto r = testsupport::runPausedAt(
      testsupport::tavrinctlBin(), {"era22", "final-hash-audit", "--root", t.root(), "--dir", "deploy-logs/d", "--json"},
      "walk-listed",
      [&] { swapped = testsupport::swapForLink(sub, sub + ".moved", platform::join(t.root(), "outside")); }, reached);
  ASSERT_TRUE(reached) << r.out << r.err;
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  EXPECT_EQ(r.out.find("only-outside"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1) << r.out;
  const jsonx::Value doc = parsed(r.out);
  const std::vector<std::string> findings = testsupport::stringsOf(doc.find("directories")->items()[0].find("findings"));
  EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                          [](const std::string& f) { return f.rfind("walk failed: ", 0) == 0; }))
      << r.out;
}

// A closeout directory holding top.txt and, levels directories called name down, leaf.txt,
// both listed in its manifest.
void deepEvidence(const EraEvidence& t, std::size_t levels, std::string_view name) {
  t.file("deploy-logs/d/top.txt", "top\n");
  const std::string chain = testsupport::makeChain(t.at("deploy-logs/d"), levels, name, "leaf.txt", "leaf\n");
  t.file("deploy-logs/d/SHA256SUMS.txt", platform::sha256Hex("top\n") + "  top.txt\n" + platform::sha256Hex("leaf\n") +
                                             "  " + chain + "/leaf.txt\n");
}

// The final hash audit run with limits where the host's shell can set them (each one a setting
// of ulimit; only the standard output kept); as it is elsewhere.
testsupport::ProgramResult auditWithin(const EraEvidence& t, const std::vector<std::string>& limits) {
  const std::vector<std::string> args = {"era22", "final-hash-audit", "--root", t.root(), "--dir", "deploy-logs/d",
                                         "--json"};
  if (platform::separator() != '/') return testsupport::runProgram(testsupport::tavrinctlBin(), args);
  std::string line;
  for (const std::string& l : limits) line += "ulimit " + l + " && ";
  line += "exec '" + testsupport::tavrinctlBin() + "'";
  for (const std::string& a : args) line += " '" + a + "'";
  return testsupport::runShell(line + " 2>/dev/null");
}

// A tree 3000 levels deep with names of 255 bytes (12 MB on disk) is audited within 256 MB of
// memory, with 256 files open at most and a stack of 4 MB: what holding a directory costs does
// not grow with its depth, and going down a chain holds no directory per level.
TEST(Era22Final, HashAuditOfADeepTreeTakesLittle) {
  if (testsupport::underWine()) GTEST_SKIP() << "wine cannot make a tree this deep in time";
  EraEvidence t;
  deepEvidence(t, 3000, std::string(255, 'd'));
  const auto r = auditWithin(t, {"-v 262144", "-n 256", "-s 4096"});
  ASSERT_EQ(r.code, 0) << r.out.substr(0, 2000);
  const jsonx::Value doc = parsed(r.out);
  EXPECT_EQ(doc.getString("status"), "PASS");
  EXPECT_EQ(doc.find("verified_files")->asInt(), 2);
}

// A tree deeper than a walk goes (19,000 levels, deeper than a walk that recursed per level could
// go on a stack of 4 MB) is refused by name, never a crash: its listed files are verified and the
// walk for the unlisted ones fails with the reason.
TEST(Era22Final, HashAuditRefusesATreeDeeperThanAWalkGoes) {
  if (testsupport::underWine()) GTEST_SKIP() << "wine cannot make a tree this deep in time";
  EraEvidence t;
  deepEvidence(t, 19000, "d");
  const auto r = auditWithin(t, {"-s 4096", "-n $(ulimit -Hn)"});
  ASSERT_EQ(r.code, 1) << r.out.substr(0, 2000);
  const jsonx::Value doc = parsed(r.out);
  const jsonx::Value& d = doc.find("directories")->items()[0];
  EXPECT_EQ(d.find("verified_files")->asInt(), 2);
  EXPECT_EQ(testsupport::stringsOf(d.find("findings")),
            std::vector<std::string>{"walk failed: " + t.at("deploy-logs/d") + ": directory tree deeper than " +
                                     std::to_string(platform::kMaxWalkDepth) + " levels"});
}

TEST(Era22Final, HashAuditAnswers) {
  EraEvidence t;
  t.file("deploy-logs/d/a", "alpha\n");
  t.file("deploy-logs/d/SHA256SUMS.txt", platform::sha256Hex("alpha\n") + "  a\n");
  t.file("deploy-logs/e/a", "alpha\n");
  t.file("deploy-logs/e/SHA256SUMS.txt", platform::sha256Hex("other\n") + "  a\n");

  auto r = run({"final-hash-audit", "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value none = parsed(r.out);
  EXPECT_EQ(none.getString("status"), "FAIL");
  EXPECT_EQ(none.find("open_directories")->asInt(), 1);
  EXPECT_TRUE(none.find("directories")->isNull());
  EXPECT_EQ(testsupport::stringsOf(none.find("findings")), std::vector<std::string>{"no evidence directories supplied"});

  r = run({"final-hash-audit", "--root", t.root(), "--dir", "deploy-logs/d"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Tavrin Era22 Final Hash Audit\nstatus: PASS\nverified_dirs: 1\nverified_files: 1\n"
                   "open_directories: 0\nnetwork_connection: none\nruntime_mutation: none\n"
                   "dir: deploy-logs/d status=pass verified_files=1 sha256sums=deploy-logs/d/SHA256SUMS.txt\n");

  r = run({"final-hash-audit", "--root", t.root(), "--dir", "deploy-logs/e", "--dir", " "});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Tavrin Era22 Final Hash Audit\nstatus: FAIL\nverified_dirs: 0\nverified_files: 0\n"
                   "open_directories: 2\nnetwork_connection: none\nruntime_mutation: none\n"
                   "dir: deploy-logs/e status=fail verified_files=0 sha256sums=deploy-logs/e/SHA256SUMS.txt\n"
                   "finding: deploy-logs/e hash mismatch: a\nfinding: deploy-logs/e no files verified\n"
                   "finding: deploy-logs/e uncovered file: a\n"
                   "dir:  status=missing verified_files=0 sha256sums=\nfinding:  empty directory argument\n");

  // The freeze: nothing without --output; with failing directories all four files and exit 1.
  r = run({"final-hash-freeze", "--root", t.root(), "--dir", "deploy-logs/e"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "era22 final-hash-freeze failed: output directory is required\n");
  const std::string out = t.at("deploy-logs/era22-final-hash-audit-final-1");
  r = run({"final-hash-freeze", "--root", t.root(), "--output", out, "--dir", "deploy-logs/e", "--now",
           "2026-06-03T00:00:00Z"});
  EXPECT_EQ(r.code, 1);
  // The time given, which stamps the connection log, is written where it stamped.
  EXPECT_EQ(r.out.rfind("Tavrin Era22 Final Hash Audit Freeze\nstatus: FAIL\noutput_dir: " + out +
                            "\nreport: " + platform::join(out, "ERA22_FINAL_HASH_AUDIT_REPORT.md") +
                            "\njson: " + platform::join(out, "ERA22_FINAL_HASH_AUDIT.json") +
                            "\nsha256sums: " + platform::join(out, "SHA256SUMS.txt") +
                            "\nnow_given: 2026-06-03T00:00:00Z\nclock_utc: ",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\nrehearsal: false\n"), std::string::npos) << r.out;
  EXPECT_NE(testsupport::readAll(platform::join(out, "ERA22_FINAL_HASH_AUDIT_REPORT.md"))
                .find("\nopen_directories: 1\nnow_given: 2026-06-03T00:00:00Z\nclock_utc: "),
            std::string::npos);
  EXPECT_EQ(testsupport::names(out).size(), 4u);
  EXPECT_EQ(testsupport::readAll(platform::join(out, "connection-log-final-hash-audit.tsv")),
            "timestamp_utc\tconnection\tresult\n2026-06-03T00:00:00Z\tlocal-final-hash-audit\tno-network\n");
  expectVerifies(out);
}

// One file listed three times under three spellings that Windows reads as the same file: the
// audit and the freeze count it once, name the other lines as missing files, and fail, as the
// common checksum tool does.
TEST(Era22Final, HashAuditCountsAFileOnlyUnderItsOwnSpelling) {
  EraEvidence t;
  const std::string digest = platform::sha256Hex("alpha\n");
  t.file("deploy-logs/d/x", "alpha\n");
  t.file("deploy-logs/d/SHA256SUMS.txt", digest + "  x\n" + digest + "  x.\n" + digest + "  X\n");
  auto r = run({"final-hash-audit", "--root", t.root(), "--dir", "deploy-logs/d"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Tavrin Era22 Final Hash Audit\nstatus: FAIL\nverified_dirs: 0\nverified_files: 0\n"
                   "open_directories: 1\nnetwork_connection: none\nruntime_mutation: none\n"
                   "dir: deploy-logs/d status=fail verified_files=1 sha256sums=deploy-logs/d/SHA256SUMS.txt\n"
                   "finding: deploy-logs/d listed file missing: X\nfinding: deploy-logs/d listed file missing: x.\n");
  const std::string out = t.at("deploy-logs/era22-final-hash-audit-final-1");
  r = run({"final-hash-freeze", "--root", t.root(), "--output", out, "--dir", "deploy-logs/d", "--json"});
  EXPECT_EQ(r.code, 1);
  const jsonx::Value frozen = parsed(testsupport::readAll(platform::join(out, "ERA22_FINAL_HASH_AUDIT.json")));
  EXPECT_EQ(frozen.getString("status"), "FAIL");
  EXPECT_EQ(frozen.find("directories")->items()[0].find("verified_files")->asInt(), 1);
  expectVerifies(out);
}

TEST(Era22Final, SequenceReadinessAndTheirDirectories) {
  EraEvidence t;
  auto r = run({"final-sequence", "--root", t.root(), "--now", "2026-06-01T12:00:00Z"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(testsupport::withoutClockLines(r.out).rfind(
                "Tavrin Era22 Final Sequence\nstatus: PENDING\n"
                "next_action: collect final Fleet Verifier A-J and mTLS matrix, then run tavrinctl era22 "
                "soak-final-freeze\nsoak_status: MISSING_START_EVIDENCE\nfinal_soak_status: PENDING\n"
                "partial_failure_status: PENDING\ncloseout_status: PENDING\nremaining_seconds: 0\n"
                "now_given: 2026-06-01T12:00:00Z\nrehearsal: false\n"
                "step: soak_status status=missing_start_evidence command=`tavrinctl era22 soak-status --root . "
                        "--json`\nstep: soak_final_freeze status=pending command=`",
                        0),
            0u)
      << r.out;
  r = run({"final-sequence", "--root", t.root(), "--json"});
  EXPECT_NE(r.out.find("--expected-runtime-sha <sha> && tavrinctl recovery"), std::string::npos);

  // Freezes of the sequence, the readiness and the soak status: each directory verifies and
  // passes the final hash audit; the readiness then finds two of its five reports.
  const std::vector<std::vector<std::string>> freezes = {
      {"soak-status-freeze", "deploy-logs/era22-soak-status-check-1"},
      {"final-sequence-freeze", "deploy-logs/era22-final-sequence-1"},
      {"final-collection-freeze", "deploy-logs/era22-final-collection-plan-1"},
  };
  std::vector<std::string> dirs = {"final-hash-audit", "--root", t.root()};
  for (const auto& f : freezes) {
    r = run({f[0], "--root", t.root(), "--output", t.at(f[1]), "--now", "2026-06-01T12:00:00Z"});
    EXPECT_EQ(r.code, 0) << f[0] << r.err;
    expectVerifies(t.at(f[1]));
    dirs.insert(dirs.end(), {"--dir", f[1]});
  }
  const std::string readiness = t.at("deploy-logs/era22-final-readiness-1");
  r = run({"final-readiness-freeze", "--root", t.root(), "--output", readiness, "--now", "2026-06-01T12:00:00Z",
           "--final-dir", "deploy-logs\\final-x", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(parsed(r.out).getString("status"), "PENDING");
  const jsonx::Value record = testsupport::readJSON(platform::join(readiness, "ERA22_FINAL_READINESS.json"));
  EXPECT_EQ(record.getString("final_output_dir"), "deploy-logs/final-x");
  EXPECT_EQ(testsupport::stringsOf(record.find("findings")).back(), "local_operator_ui evidence is missing");
  const std::string md = testsupport::readAll(platform::join(readiness, "ERA22_FINAL_READINESS_REPORT.md"));
  EXPECT_NE(md.find("- final_sequence_freeze: status=present path=deploy-logs/era22-final-sequence-1/"
                    "ERA22_FINAL_SEQUENCE_REPORT.md\n"),
            std::string::npos);
  EXPECT_NE(md.find("- tavrinctl_ux_gate: status=missing\n"), std::string::npos);
  expectVerifies(readiness);
  dirs.insert(dirs.end(), {"--dir", "deploy-logs/era22-final-readiness-1"});
  r = run(dirs);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("verified_dirs: 4\n"), std::string::npos);
}

}  // namespace

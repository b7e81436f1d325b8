#include "internal/sequenceux/secret_scan.h"

#include <gtest/gtest.h>

#include <iostream>

#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// A PEM begin line, put together here as the scan does, so that none stands whole in the text.
std::string beginLine(const std::string& label) { return std::string("-----") + "BEGIN " + label + "-----"; }
std::string endLine(const std::string& label) { return std::string("-----") + "END " + label + "-----"; }

std::vector<std::string> pathsOf(const EvidenceSecretScan& s) {
  std::vector<std::string> out;
  for (const auto& f : s.findings) {
    EXPECT_EQ(f.patternID, "private_key_block");
    out.push_back(platform::toSlash(f.path));
  }
  return out;
}

TEST(EvidenceSecretScan, NothingToScan) {
  EraEvidence t;
  t.file("deploy-logs/era69-plain-file", beginLine("RSA PRIVATE KEY"));  // a file is not a root
  t.file("deploy-logs/era70-other/k.pem", beginLine("RSA PRIVATE KEY"));
  const EvidenceSecretScan s = BuildEvidenceSecretScan(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(s.status, "PASS");
  EXPECT_EQ(s.scannedFileCount, 0);
  const jsonx::Value v = s.toJSON();
  EXPECT_TRUE(v.find("scanned_roots")->isNull());
  EXPECT_TRUE(v.find("findings")->isNull());
  // The findings stand before the boundary block, which closes the record.
  const std::vector<std::string> keys = evidencekit::keysOf(v);
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 4, keys.begin() + 8),
            (std::vector<std::string>{"scanned_roots", "scanned_file_count", "finding_count", "findings"}));
  EXPECT_EQ(keys.back(), "ai_direct_mutation");
  EXPECT_EQ(evidenceSecretScanStage().frame.report(v),
            "# Tavrin Era69 Evidence Secret Scan\n\nstatus: PASS\ncreated_utc: 2026-06-22T00:00:00Z\n\n## Scope\n\n"
            "- scanned_file_count: 0\n- finding_count: 0\n- scanned_roots:\n  - none\n" +
                testutil::boundariesSection() + testutil::kNoFindingsSection);
}

TEST(EvidenceSecretScan, WhatIsReadAndWhatIsFound) {
  EraEvidence t;
  const std::string rsa = beginLine("RSA PRIVATE KEY"), ssh = beginLine("OPENSSH PRIVATE KEY");
  // deploy-logs/era69-a
  t.file("deploy-logs/era69-a/both.md", "quoted: " + rsa + "\nbody\n" + ssh + "\n" + rsa + "\n");
  t.file("deploy-logs/era69-a/empty.txt", "");
  const std::string tail = "\n" + beginLine("PRIVATE KEY") + "yyyy";
  t.file("deploy-logs/era69-a/exact.txt", std::string(kSecretScanMaxFileBytes - tail.size(), 'x') + tail);
  t.file("deploy-logs/era69-a/larger.txt", std::string(kSecretScanMaxFileBytes + 1 - rsa.size(), 'x') + rsa);
  t.file("deploy-logs/era69-a/nulbyte.txt", rsa + std::string(1, '\0'));
  t.file("deploy-logs/era69-a/harmless.md",
         endLine("RSA PRIVATE KEY") + "\n" + std::string("-----") + "BEGIN RSA PRIVATE KEY\n" + beginLine("ENCRYPTED PRIVATE KEY") +
             "\n" + beginLine("DSA PRIVATE KEY") + "\n" + beginLine("rsa private key") + "\n");
  // A marker across the boundary of two reads.
  t.file("deploy-logs/era69-a/sub/split.txt", std::string(256 * 1024 - 10, 'z') + beginLine("EC PRIVATE KEY"));
  const bool fifo = t.fifo("deploy-logs/era69-a/sub/pipe.pem");
  // docs/tavrin-platform/era69, scanned after the deploy-logs roots
  t.file("docs/tavrin-platform/era69/notes.txt", "a" + beginLine("PRIVATE KEY") + "b");
  // deploy-logs/era69-b, an earlier scan's own report holds paths only
  t.file("deploy-logs/era69-b/ERA69_EVIDENCE_SECRET_SCAN_REPORT.md",
         "- path: deploy-logs/era69-a/both.md pattern_id: private_key_block\n");

  const EvidenceSecretScan s = testsupport::finishesWithoutBlocking(
      [&] { return BuildEvidenceSecretScan(t.root(), {}); }, {t.at("deploy-logs/era69-a/sub/pipe.pem")});
  EXPECT_EQ(pathsOf(s), (std::vector<std::string>{"deploy-logs/era69-a/both.md", "deploy-logs/era69-a/both.md",
                                                  "deploy-logs/era69-a/exact.txt", "deploy-logs/era69-a/sub/split.txt",
                                                  "docs/tavrin-platform/era69/notes.txt"}));
  // both, empty, exact, harmless, split, notes and the earlier report; not larger, nulbyte or the pipe
  EXPECT_EQ(s.scannedFileCount, 7);
  EXPECT_EQ(s.findingCount, 5);
  EXPECT_EQ(s.status, "BLOCKED_SECRET_MATERIAL_DETECTED");
  std::vector<std::string> roots;
  for (const auto& r : s.scannedRoots) roots.push_back(platform::toSlash(r));
  EXPECT_EQ(roots, (std::vector<std::string>{"deploy-logs/era69-a", "deploy-logs/era69-b", "docs/tavrin-platform/era69"}));
  if (!fifo) GTEST_SKIP() << "no FIFOs here";
}

// The frozen scan names paths and the pattern only: nothing of the key text reaches its files.
TEST(EvidenceSecretScan, TheFrozenScanHoldsNoKeyText) {
  EraEvidence t;
  t.file("deploy-logs/era69-a/key.pem", beginLine("EC PRIVATE KEY") + "\nMHcCAQEE\n" + endLine("EC PRIVATE KEY") + "\n");
  evidencekit::FreezeResult<EvidenceSecretScan> r;
  ASSERT_FALSE(FreezeEvidenceSecretScan(t.root(), t.at("scan"), {}, r));
  EXPECT_EQ(r.record.status, "BLOCKED_SECRET_MATERIAL_DETECTED");
  std::vector<platform::DirEntry> files;
  ASSERT_FALSE(platform::listDir(t.at("scan"), files));
  EXPECT_EQ(files.size(), 4u);
  for (const auto& f : files) {
    const std::string text = testsupport::readAll(platform::join(t.at("scan"), f.name));
    EXPECT_EQ(text.find("BEGIN"), std::string::npos) << f.name;
    EXPECT_EQ(text.find("MHcC"), std::string::npos) << f.name;
  }
  const std::string report = testsupport::readAll(r.paths.reportPath);
  EXPECT_NE(report.find("- scanned_roots:\n  - " + platform::fromSlash("deploy-logs/era69-a") + "\n"), std::string::npos);
  EXPECT_TRUE(textutil::hasSuffix(
      report, "\n## Findings\n\n- path: " + platform::fromSlash("deploy-logs/era69-a/key.pem") + " pattern_id: private_key_block\n"))
      << report;
  // A second scan walks the first one's evidence and finds nothing new there.
  ASSERT_FALSE(platform::removeFile(t.at("deploy-logs/era69-a/key.pem")));
  t.file("deploy-logs/era69-old-scan/r.md", report);
  ASSERT_FALSE(FreezeEvidenceSecretScan(t.root(), t.at("scan2"), {}, r));
  EXPECT_EQ(r.record.status, "PASS");
}

TEST(EvidenceSecretScan, Links) {
  EraEvidence t;
  const std::string rsa = beginLine("RSA PRIVATE KEY");
  testsupport::TempDir outside;
  outside.write("keys/k.pem", rsa);
  outside.write("big.pem", std::string(kSecretScanMaxFileBytes + 10, 'x') + rsa);
  t.dir("deploy-logs/era69-a");
  if (platform::makeSymlink(outside.at("keys"), t.at("deploy-logs/era69-a/dirlink")))
    GTEST_SKIP() << "no symbolic links here";
  ASSERT_FALSE(platform::makeSymlink(outside.at("keys/k.pem"), t.at("deploy-logs/era69-a/filelink.pem")));
  ASSERT_FALSE(platform::makeSymlink(outside.at("big.pem"), t.at("deploy-logs/era69-a/biglink.pem")));
  ASSERT_FALSE(platform::makeSymlink("/dev/zero", t.at("deploy-logs/era69-a/device")));
  ASSERT_FALSE(platform::makeSymlink(outside.at("keys"), t.at("deploy-logs/era69-rootlink")));
  const bool fifo = testsupport::makeFifo(outside.at("pipe"));
  if (fifo) {
    ASSERT_FALSE(platform::makeSymlink(outside.at("pipe"), t.at("deploy-logs/era69-a/pipelink")));
  }

  const EvidenceSecretScan s = testsupport::finishesWithoutBlocking(
      [&] { return BuildEvidenceSecretScan(t.root(), {}); }, {outside.at("pipe")});
  // A link to a file is judged by the link's own size and read through it (even the large
  // target); a link to a directory, a device or a pipe is skipped, and a root that is a link
  // is listed with nothing scanned below it.
  EXPECT_EQ(pathsOf(s), (std::vector<std::string>{"deploy-logs/era69-a/biglink.pem", "deploy-logs/era69-a/filelink.pem"}));
  EXPECT_EQ(s.scannedFileCount, 2);
  ASSERT_EQ(s.scannedRoots.size(), 2u);
  EXPECT_EQ(platform::toSlash(s.scannedRoots[1]), "deploy-logs/era69-rootlink");
}

// What the scan is meant to read and cannot is a finding of its own, in walk order among the
// key blocks, and blocks the scan: a key the scan could not see is no proof of its absence.
TEST(EvidenceSecretScan, WhatCannotBeReadBlocksTheScan) {
  struct Case {
    const char* name;
    // Makes the entry at rel unreadable; false: not possible here (no links, or the process
    // reads whatever the permissions say).
    bool (*spoil)(const EraEvidence& t, const std::string& rel);
  };
  const Case cases[] = {
      {"a link to nothing",
       [](const EraEvidence& t, const std::string& rel) { return !platform::makeSymlink(t.at("gone.pem"), t.at(rel)); }},
      {"a file without read permission",
       [](const EraEvidence& t, const std::string& rel) {
         t.file(rel, beginLine("RSA PRIVATE KEY"));
         return !testsupport::readableAfterChmod000(t.at(rel));
       }},
      {"a directory that cannot be listed",
       [](const EraEvidence& t, const std::string& rel) {
         t.file(rel + "/k.pem", beginLine("RSA PRIVATE KEY"));
         (void)platform::chmod(t.at(rel), 0311);
         std::vector<platform::DirEntry> entries;
         return static_cast<bool>(platform::listDir(t.at(rel), entries));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    t.file("deploy-logs/era69-a/a.md", "clean\n");
    t.file("deploy-logs/era69-a/c.pem", beginLine("EC PRIVATE KEY"));
    if (!c.spoil(t, "deploy-logs/era69-a/b")) {
      (void)platform::chmod(t.at("deploy-logs/era69-a/b"), 0755);
      std::cout << "[  SKIPPED ] " << c.name << ": not possible here\n";
      continue;
    }
    const EvidenceSecretScan s = BuildEvidenceSecretScan(t.root(), {});
    (void)platform::chmod(t.at("deploy-logs/era69-a/b"), 0755);  // so that the tree can be removed
    ASSERT_EQ(s.findings.size(), 2u);
    EXPECT_EQ(platform::toSlash(s.findings[0].path), "deploy-logs/era69-a/b");
    EXPECT_EQ(s.findings[0].patternID, "unreadable");
    EXPECT_EQ(platform::toSlash(s.findings[1].path), "deploy-logs/era69-a/c.pem");
    EXPECT_EQ(s.findings[1].patternID, "private_key_block");
    EXPECT_EQ(s.scannedFileCount, 2);
    EXPECT_EQ(s.findingCount, 2);
    EXPECT_EQ(s.status, "BLOCKED_SECRET_MATERIAL_DETECTED");
  }
}

// A tree deeper than a walk goes is scanned down to that depth: the directory below it is named
// as unreadable (a key there cannot be seen), and the scan goes on with the rest.
TEST(EvidenceSecretScan, BelowTheDepthAWalkGoesIsUnreadable) {
  if (testsupport::underWine()) GTEST_SKIP() << "wine cannot make a tree this deep in time";
  EraEvidence t;
  const std::string chain = testsupport::makeChain(t.dir("deploy-logs/era69-a/b"), platform::kMaxWalkDepth, "d",
                                                   "k.pem", beginLine("RSA PRIVATE KEY"));
  t.file("deploy-logs/era69-a/c.pem", beginLine("EC PRIVATE KEY"));
  const EvidenceSecretScan s = BuildEvidenceSecretScan(t.root(), {});
  ASSERT_EQ(s.findings.size(), 2u);
  EXPECT_EQ(platform::toSlash(s.findings[0].path), "deploy-logs/era69-a/b/" + chain);
  EXPECT_EQ(s.findings[0].patternID, "unreadable");
  EXPECT_EQ(platform::toSlash(s.findings[1].path), "deploy-logs/era69-a/c.pem");
  EXPECT_EQ(s.status, "BLOCKED_SECRET_MATERIAL_DETECTED");
}

// The places the roots are found in hide nothing either: one that is there but cannot be
// looked into is named as unreadable.
TEST(EvidenceSecretScan, APlaceOfRootsThatCannotBeLookedInto) {
  struct Case {
    const char* name;
    const char* rel;
    bool (*spoil)(const EraEvidence& t, const std::string& rel);
  };
  const Case cases[] = {
      {"deploy-logs cannot be listed", "deploy-logs",
       [](const EraEvidence& t, const std::string& rel) {
         t.file(rel + "/era69-a/k.pem", beginLine("RSA PRIVATE KEY"));
         (void)platform::chmod(t.at(rel), 0311);
         std::vector<platform::DirEntry> entries;
         return static_cast<bool>(platform::listDir(t.at(rel), entries));
       }},
      {"deploy-logs a loop of links", "deploy-logs",
       [](const EraEvidence& t, const std::string& rel) { return !platform::makeSymlink(t.at(rel), t.at(rel)); }},
      {"the documents folder a loop of links", "docs/tavrin-platform/era69",
       [](const EraEvidence& t, const std::string& rel) {
         t.dir("docs/tavrin-platform");
         return !platform::makeSymlink(t.at(rel), t.at(rel));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    if (!c.spoil(t, c.rel)) {
      (void)platform::chmod(t.at(c.rel), 0755);
      std::cout << "[  SKIPPED ] " << c.name << ": not possible here\n";
      continue;
    }
    const EvidenceSecretScan s = BuildEvidenceSecretScan(t.root(), {});
    (void)platform::chmod(t.at(c.rel), 0755);
    ASSERT_EQ(s.findings.size(), 1u);
    EXPECT_EQ(platform::toSlash(s.findings[0].path), c.rel);
    EXPECT_EQ(s.findings[0].patternID, "unreadable");
    EXPECT_EQ(s.status, "BLOCKED_SECRET_MATERIAL_DETECTED");
  }
}

}  // namespace
}  // namespace sequenceux

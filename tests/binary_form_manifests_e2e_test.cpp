// Manifests in the binary form of the common checksum tool ("<digest> *name", what `sha256sum -b`
// writes, and Git Bash on Windows by default) as the readers of an evidence root meet them: a
// report listed so is listed, its digest checked, in every answer; and a rollback pack is judged
// by the manifest of the folder it lies in, whatever folder names it.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/era22_reports.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"

namespace {

using testsupport::EraEvidence;
using testsupport::runProgram;
using testsupport::TempDir;
using Args = std::vector<std::string>;
namespace era22 = testsupport::era22;

constexpr const char* kStartRel = "deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md";

// Rewrites the manifest at path with each of its lines in the binary form.
void toBinaryForm(const std::string& path) {
  std::string binary;
  for (const std::string& line : textutil::split(testsupport::readAll(path), "\n")) {
    if (line.empty()) continue;
    ASSERT_EQ(line.substr(64, 2), "  ") << line;
    binary += line.substr(0, 64) + " *" + line.substr(66) + "\n";
  }
  ASSERT_FALSE(platform::writeFileAtomic(path, binary));
}

// Every manifest below dir in the binary form.
void everyManifestToBinaryForm(const std::string& dir) {
  std::vector<std::string> found;
  ASSERT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& entry) {
    if (entry.type == platform::FileType::Regular && entry.name == "SHA256SUMS.txt") found.push_back(path);
    return platform::Error{};
  }));
  ASSERT_FALSE(found.empty());
  for (const std::string& path : found) ASSERT_NO_FATAL_FAILURE(toBinaryForm(path));
}

testsupport::ProgramResult tavrinctl(const Args& words) {
  Args args = {"era22"};
  args.insert(args.end(), words.begin(), words.end());
  return runProgram(testsupport::tavrinctlBin(), args);
}

// A soak start listed in the binary form: its readers take it as listed.
TEST(BinaryFormManifests, ASoakStartListedSo) {
  EraEvidence t;
  t.report(kStartRel, {"# Era22 A-J Soak Start", "", "status: STARTED", "run_id: soak-aj-7",
                       "start_utc: 2026-06-01T00:00:00Z"});
  ASSERT_NO_FATAL_FAILURE(toBinaryForm(t.at("deploy-logs/era22-soak-aj-start-20260601T000000Z/SHA256SUMS.txt")));
  testsupport::expectVerifies(t.at("deploy-logs/era22-soak-aj-start-20260601T000000Z"));
  auto r = tavrinctl({"soak-final-audit", "--root", t.root(), "--now", "2026-06-02T00:00:01Z"});
  EXPECT_NE(r.out.find("\nrequirement: soak start evidence status=pass evidence=" + std::string(kStartRel) +
                       " sha256=pass\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("missing_entry"), std::string::npos) << r.out;
  r = tavrinctl({"soak-status", "--root", t.root(), "--now", "2026-06-02T00:00:01Z"});
  EXPECT_NE(r.out.find("\nstatus: ELIGIBLE_FOR_FINAL_VERIFICATION\nrun_id: soak-aj-7\n"), std::string::npos) << r.out;
}

// The twelve closeout inputs, each folder's manifest in the binary form: the closeout audit
// passes as it does over the text form, and the objective audit finds what it found there.
TEST(BinaryFormManifests, TheEra22AuditsOverReportsListedSo) {
  EraEvidence t;
  t.report(kStartRel, {"# Era22 A-J Soak Start", "", "status: STARTED", "run_id: soak-aj-7",
                       "start_utc: 2026-06-01T00:00:00Z"});
  era22::writeCloseoutInputs(t);
  ASSERT_NO_FATAL_FAILURE(everyManifestToBinaryForm(t.at("deploy-logs")));
  auto r = tavrinctl({"closeout-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\nstatus: PASS\nopen_requirements: 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("sha256_failed"), std::string::npos) << r.out;

  r = tavrinctl({"objective-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\nopen_requirements: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nrequirement: 10_closeout_audit_sha status=missing\n"), std::string::npos) << r.out;

  // The digest is checked all the same.
  const std::string fleet = era22::pathOf(era22::closeoutInputs()[4], "20260601T000000Z");
  t.file(fleet, testsupport::readAll(t.at(fleet)) + "edited: true\n");
  r = tavrinctl({"closeout-audit", "--root", t.root()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("requirement: Fleet Verifier A/B/C/D/E/F PASS status=sha256_failed evidence=" + fleet +
                       " sha256=mismatch\n"),
            std::string::npos)
      << r.out;
}

// The rollback judges its pack by the manifest of the folder the pack lies in: listed there in
// the binary form, the pack is listed; given through a link in another folder, the link's folder
// plays no part. A pack the manifest does not list as it is is refused, nothing changed.
TEST(BinaryFormManifests, TheRollbackPackByItsOwnFolder) {
  const Args execution = {"epf", "controlled-execution", "--root", ".", "--manifest", "m1.json", "--approval",
                          actingtrees::kExecPhrase, "--output", "ev"};
  const auto rollback = [](const std::string& pack) {
    return Args{"epf", "controlled-rollback", "--root", ".", "--rollback", pack, "--approval",
                actingtrees::kBackPhrase, "--output", "rb"};
  };
  const auto link = [](const TempDir& t, const std::string& at) {
    return !platform::makeSymlink(t.at("ev/ROLLBACK_PACK.json"), t.at(at));
  };
  struct Case {
    const char* name;
    // Sets the tree up after the execution; false where links cannot be made here.
    std::function<bool(const TempDir&)> setup;
    std::string pack;
    std::string refusal;  // the finding's text after "rollback_pack_not_in_its_manifest: ", or none
  };
  const std::string evSums = "{real:ev}";
  const std::vector<Case> cases = {
      {"listed in the binary form",
       [](const TempDir& t) {
         toBinaryForm(t.at("ev/SHA256SUMS.txt"));
         return true;
       },
       "ev/ROLLBACK_PACK.json", ""},
      {"listed in the binary form, then changed",
       [](const TempDir& t) {
         toBinaryForm(t.at("ev/SHA256SUMS.txt"));
         t.write("ev/ROLLBACK_PACK.json", testsupport::readAll(t.at("ev/ROLLBACK_PACK.json")) + "\n");
         return true;
       },
       "ev/ROLLBACK_PACK.json", "ev/ROLLBACK_PACK.json does not match " + platform::join("ev", "SHA256SUMS.txt")},
      {"through a link in a folder whose manifest does not list it",
       [&](const TempDir& t) {
         t.write("links/SHA256SUMS.txt", "");
         return link(t, "links/pack.json");
       },
       "links/pack.json", ""},
      {"changed, through a link in a folder with no manifest",
       [&](const TempDir& t) {
         t.write("ev/ROLLBACK_PACK.json", testsupport::readAll(t.at("ev/ROLLBACK_PACK.json")) + "\n");
         t.mkdir("links");
         return link(t, "links/pack.json");
       },
       "links/pack.json", "links/pack.json does not match " + evSums},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write("m1.json", actingtrees::manifestText());
    auto r = runProgram(testsupport::kezBin(), execution, t.path());
    ASSERT_NE(r.out.find("\nstatus: PASS_CONTROLLED_EXECUTION_PERFORMED\n"), std::string::npos) << r.out;
    if (!c.setup(t)) {
      std::cout << "links cannot be made here: " << c.name << " not run\n";
      continue;
    }
    std::string refusal = c.refusal;
    if (const std::size_t at = refusal.find(evSums); at != std::string::npos) {
      std::string real;
      ASSERT_FALSE(platform::realPath(t.at("ev"), real));
      refusal.replace(at, evSums.size(), platform::join(real, "SHA256SUMS.txt"));
    }
    const std::string state = testsupport::readAll(t.at("sandbox/epf-policy-state.json"));
    r = runProgram(testsupport::kezBin(), rollback(c.pack), t.path());
    const std::string shown = "\nfinding: rollback_pack_not_in_its_manifest: ";
    if (refusal.empty()) {
      EXPECT_NE(r.out.find("\nstatus: PASS_CONTROLLED_ROLLBACK_PERFORMED\n"), std::string::npos) << r.out << r.err;
      EXPECT_EQ(r.out.find("rollback_pack_not_in_its_manifest"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("\nstatus: BLOCKED_ROLLBACK_PACK_INVALID\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(shown + refusal + "\n"), std::string::npos) << refusal << "\n" << r.out;
    EXPECT_EQ(testsupport::readAll(t.at("sandbox/epf-policy-state.json")), state) << "nothing changed\n" << r.out;
    EXPECT_FALSE(platform::exists(t.at("rb"))) << r.out;
  }
}

}  // namespace

// Two runs of a step that writes the documents folder beside its evidence, started together on
// one root through the built tavrinctl (the scope approval, the inputs fill), each with
// identifiers of its own and the default evidence directory (two runs in one second share it).
// Every round ends as one run alone or as two runs one after the other: a run either ends well
// or is refused, before it wrote anything, with the folder in use named; every record on disk
// is one that a run that ended well printed; and the document on disk is the one the last of
// them wrote, as its record says.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/testsupport.h"

namespace {

using namespace sequenceux::testutil;
using testsupport::ProgramResult;
using testsupport::TempDir;
using Args = std::vector<std::string>;

constexpr int kRounds = 20;
const char* const kDocs = "docs/tavrin-platform/era69";

// A step that writes one document into the documents folder.
struct Step {
  const char* verb;
  const char* record;        // the record's name in the evidence directory
  const char* readyWord;     // the status of a run that wrote the document
  const char* writtenKey;    // true in the record of a run that wrote it
  const char* digestKey;     // the digest of the document the run wrote
  const char* document;      // the document, below the root
};

const Step kApproval{kApprove,
                     "ERA69_OPERATOR_SCOPE_APPROVAL.json",
                     "PASS",
                     "approved_scope_written",
                     "output_scope_sha256",
                     kCanonicalRel};
const Step kFilling{kFill,
                    "ERA69_OPERATOR_APPROVAL_INPUTS_FILL.json",
                    "READY_FOR_VERIFY_GATED_APPLY",
                    "pending_inputs_written",
                    "pending_inputs_sha256",
                    kPendingRel};

Args stepArgs(const Step& s, const std::string& root, const std::string& id) {
  return {"sequence",         s.verb,
          "--root",           root,
          "--json",           "--candidate-scope-sha256",
          platform::sha256Hex(readyCandidate()),
          "--operator-approval-id",
          id,                 "--guardian-validation-id",
          "g-1",              "--quorum-id",
          "q-1",              "--rollback-plan-id",
          "rb-1",             "--revocation-plan-id",
          "rv-1",             "--emergency-freeze-id",
          "ef-1",             "--approve",
          "--execute-switch", "--commit-approved-scope"};
}

// What one run of a round printed.
struct Run {
  explicit Run(std::string identifier) : id(std::move(identifier)) {}
  std::string id;
  ProgramResult result{};
  bool wrote = false;
  std::string dir{};     // its evidence directory
  std::string digest{};  // of the document it wrote
};

std::int64_t mtimeOf(const std::string& path) {
  platform::FileInfo info;
  EXPECT_FALSE(platform::stat(path, info)) << path;
  return info.mtimeNanos;
}

void checkRun(const Step& s, Run& run) {
  SCOPED_TRACE(run.id);
  const ProgramResult& r = run.result;
  if (r.code != 0) {
    // Refused before it wrote anything: no answer, the folder in use named.
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" is in use by another run: "), std::string::npos) << r.err;
    return;
  }
  EXPECT_EQ(r.err, "");
  jsonx::Value v;
  ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out;
  EXPECT_EQ(v.getString("status"), s.readyWord);
  const jsonx::Value* written = v.find(s.writtenKey);
  EXPECT_TRUE(written && written->isBool() && written->asBool()) << r.out;
  run.wrote = true;
  run.dir = v.getString("output_dir");
  run.digest = v.getString(s.digestKey);
}

void checkRound(const Step& s, const TempDir& t, std::vector<Run>& runs) {
  for (Run& run : runs) checkRun(s, run);
  std::map<std::string, const Run*> byDir;
  for (const Run& run : runs)
    if (run.wrote) byDir[run.dir] = &run;
  ASSERT_FALSE(byDir.empty()) << "both runs were refused";

  // Every evidence directory is one a run that ended well named, and its record is the one the
  // last run into it wrote: a record of a document written, with that run's digest.
  std::set<std::string> dirs;
  std::vector<platform::DirEntry> entries;
  ASSERT_FALSE(platform::listDir(t.at("deploy-logs"), entries));
  for (const auto& en : entries) dirs.insert(t.at("deploy-logs/" + en.name));
  std::set<std::string> named;
  for (const auto& [dir, run] : byDir) named.insert(dir);
  EXPECT_EQ(dirs, named);
  std::vector<const Run*> latest;  // the runs whose record is the newest (ties kept)
  std::int64_t latestTime = 0;
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    jsonx::Value record;
    ASSERT_FALSE(jsonx::parse(testsupport::readAll(platform::join(dir, s.record)), record));
    EXPECT_EQ(record.getString("status"), s.readyWord);
    const std::string digest = record.getString(s.digestKey);
    const Run* run = nullptr;
    for (const Run& r : runs)
      if (r.wrote && r.dir == dir && r.digest == digest) run = &r;
    ASSERT_NE(run, nullptr) << "a record no run that ended well printed: " << digest;
    EXPECT_FALSE(platform::exists(platform::join(dir, evidencekit::kOutputLockName)));
    const std::int64_t time = mtimeOf(platform::join(dir, s.record));
    if (latest.empty() || time > latestTime) latest.clear();
    if (latest.empty() || time >= latestTime) {
      latest.push_back(run);
      latestTime = time;
    }
  }

  // The document is the one the last run wrote (of two records written within the clock's
  // step, either), with that run's identifier.
  const std::string document = testsupport::readAll(t.at(s.document));
  const Run* last = nullptr;
  for (const Run* run : latest)
    if (platform::sha256Hex(document) == run->digest) last = run;
  ASSERT_NE(last, nullptr) << "the document is not the last run's:\n" << document;
  EXPECT_NE(document.find("\"operator_approval_id\": \"" + last->id + "\""), std::string::npos) << document;
  EXPECT_FALSE(platform::exists(t.at(std::string(kDocs) + "/" + evidencekit::kOutputLockName)));
}

void race(const Step& s) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir t;
    t.write(kCandidateRel, readyCandidate());
    std::vector<Run> runs{Run("op-a"), Run("op-b")};
    std::thread first([&] {
      runs[0].result = testsupport::runProgram(testsupport::tavrinctlBin(), stepArgs(s, t.path(), runs[0].id));
    });
    std::thread second([&] {
      runs[1].result = testsupport::runProgram(testsupport::tavrinctlBin(), stepArgs(s, t.path(), runs[1].id));
    });
    first.join();
    second.join();
    checkRound(s, t, runs);
  }
}

TEST(ApprovalRace, TwoScopeApprovalsAtOnce) { race(kApproval); }

TEST(ApprovalRace, TwoInputsFillsAtOnce) { race(kFilling); }

}  // namespace

// Two runs of a step that writes the documents folder beside its evidence, started together on
// one root through the built tavrinctl (the scope approval, the inputs fill), each with
// identifiers of its own and the default evidence directory (two runs in one second share it).
// Every round ends as one run alone or as two runs one after the other: a run either ends well
// or is refused, before it wrote anything, with the folder in use named; every record on disk
// is one that a run that ended well printed; and the document on disk is the one the last of
// them wrote, as its record says.
//
// Then two runs of different verbs that share a folder not there yet, started together: the
// scope approval and the sandbox rehearsal into one output, the inputs fill and the approval
// bundle into one output, kez first-run run and kez bridge admission-install on one install
// root. Each round ends as one run alone or two in a row: a refused run wrote nothing, in the
// shared folder or outside it, and left no folder it made.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <functional>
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
#include "tests/bridge_install_tree.h"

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

// Whether a run was refused for a folder another run held (tavrinctl says so on its error
// stream with no answer, kez in its answer); any other failure is checked as a failure.
bool refused(const ProgramResult& r) {
  return r.code != 0 && (r.out + r.err).find(" is in use by another ") != std::string::npos;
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

// Runs the two programs at once and waits for both.
void together(const std::function<void()>& a, const std::function<void()>& b) {
  std::thread first(a);
  std::thread second(b);
  first.join();
  second.join();
}

void race(const Step& s) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir t;
    t.write(kCandidateRel, readyCandidate());
    std::vector<Run> runs{Run("op-a"), Run("op-b")};
    auto start = [&](Run& run) {
      return [&] { run.result = testsupport::runProgram(testsupport::tavrinctlBin(), stepArgs(s, t.path(), run.id)); };
    };
    together(start(runs[0]), start(runs[1]));
    checkRound(s, t, runs);
  }
}

TEST(ApprovalRace, TwoScopeApprovalsAtOnce) { race(kApproval); }

TEST(ApprovalRace, TwoInputsFillsAtOnce) { race(kFilling); }

// One side of a pair of different verbs on a shared folder.
struct Side {
  const char* what;
  std::string program;
  std::function<Args(const TempDir&)> args;
  // What the run leaves when it runs, relative to the root: all of it when it runs, none of
  // it when it is refused (its record in the shared folder, what it writes outside it).
  std::vector<std::string> leaves;
};

// Every lock file left below dir, relative to it.
std::vector<std::string> locksLeft(const std::string& dir) {
  std::vector<std::string> left;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    if (e.name == evidencekit::kOutputLockName) left.push_back(path);
    return {};
  }));
  return left;
}

// rounds rounds of the two sides started together on a fresh root (set up by setUp); after
// each, whatever more check asks of the two answers.
void racePair(const std::function<void(const TempDir&)>& setUp, const Side& a, const Side& b,
              const std::function<void(const TempDir&, const ProgramResult&, const ProgramResult&)>& more = {}) {
  int alone = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir t;
    setUp(t);
    ProgramResult ra, rb;
    auto start = [&t](const Side& side, ProgramResult& r) {
      return [&t, &side, &r] { r = testsupport::runProgram(side.program, side.args(t), t.path()); };
    };
    together(start(a, ra), start(b, rb));
    EXPECT_FALSE(refused(ra) && refused(rb)) << ra.out << ra.err << rb.out << rb.err;
    alone += refused(ra) || refused(rb);
    for (const auto& [side, r] : {std::pair{&a, &ra}, std::pair{&b, &rb}}) {
      SCOPED_TRACE(side->what);
      const bool ran = !refused(*r);
      if (ran) {
        // It ran whole: an answer, and everything it writes.
        jsonx::Value answer;
        EXPECT_FALSE(jsonx::parse(r->out, answer)) << r->out << r->err;
      }
      for (const std::string& rel : side->leaves) EXPECT_EQ(platform::exists(t.at(rel)), ran) << rel << "\n" << r->out;
    }
    EXPECT_EQ(locksLeft(t.path()), std::vector<std::string>{});
    if (more) more(t, ra, rb);
  }
  std::cout << alone << " of " << kRounds << " rounds ended as one run alone\n";
}

Args sequenceArgs(const char* verb, const TempDir& t) {
  return {"sequence", verb, "--root", t.path(), "--json", "--output", t.at("out")};
}

Side sequenceStep(const Step& s, std::vector<std::string> leaves) {
  return {s.verb, testsupport::tavrinctlBin(),
          [&s](const TempDir& t) {
            Args args = stepArgs(s, t.path(), "op-a");
            args.insert(args.end(), {"--output", t.at("out")});
            return args;
          },
          std::move(leaves)};
}

void readyRoot(const TempDir& t) { t.write(kCandidateRel, readyCandidate()); }

// A refused approval writes no approved scope (so the ready gate never meets one that no
// record tells of), and a rehearsal that ran never saw the real scope change under it.
TEST(ApprovalRace, AScopeApprovalAndASandboxRehearsalIntoOneOutput) {
  const Side approval = sequenceStep(kApproval, {"out/ERA69_OPERATOR_SCOPE_APPROVAL.json", kCanonicalRel});
  const Side rehearsal{"sandbox rehearsal", testsupport::tavrinctlBin(),
                       [](const TempDir& t) { return sequenceArgs("era69-operator-approval-sandbox-rehearsal-freeze", t); },
                       {"out/ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL.json", "out/sandbox-root"}};
  racePair(readyRoot, approval, rehearsal, [](const TempDir&, const ProgramResult&, const ProgramResult& r) {
    if (!refused(r)) {
      EXPECT_EQ(r.out.find("real_canonical_scope_mutated"), std::string::npos) << r.out;
    }
  });
}

// A refused fill leaves the pending inputs as they were (none here).
TEST(ApprovalRace, AnInputsFillAndAnApprovalBundleIntoOneOutput) {
  const Side fill = sequenceStep(kFilling, {"out/ERA69_OPERATOR_APPROVAL_INPUTS_FILL.json", kPendingRel});
  const Side bundle{"approval bundle", testsupport::tavrinctlBin(),
                    [](const TempDir& t) { return sequenceArgs("era69-operator-approval-bundle-freeze", t); },
                    {"out/ERA69_OPERATOR_APPROVAL_BUNDLE.json"}};
  racePair(readyRoot, fill, bundle);
}

// A refused first run leaves no evidence and no state; a refused install stages nothing and
// leaves no evidence folder. (One candidate package, made once, serves every round.)
TEST(ApprovalRace, AFirstRunAndAnAdmissionInstallOnOneInstallRoot) {
  TempDir packaged;
  bridgetree::candidate(packaged);
  const Side firstRun{"first run", testsupport::kezBin(),
                      [](const TempDir& t) { return Args{"first-run", "run", "--install-root", t.at("inst"), "--json"}; },
                      {"inst/evidence/first-run/SHA256SUMS.txt", "inst/state/current-state.json"}};
  const Side install{"admission install", testsupport::kezBin(),
                     [&packaged](const TempDir& t) {
                       Args args = bridgetree::installArgs(t, &packaged);
                       args.push_back("--json");
                       return args;
                     },
                     {"ev", "inst/services/kez-vantel/kez-vantel"}};
  racePair([](const TempDir&) {}, firstRun, install);
}

}  // namespace

// The output folders of the approval sequence's bundles, copies, secret scan and sequence
// audit, of the Era22 bundles and audits, and the documents folder the approval steps write
// beside their output, through the built tavrinctl: a killed run's leftovers of the names a
// run writes are gone after the next run (a user's file of the same form stays), and a run
// meets an output folder held by another holder with a refusal, writing nothing. The steps
// that write the documents folder meet it held by another, or a link on the way to it, with a
// refusal before anything is written, in the tree or outside it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/era22ux/flow_fixture.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/testsupport.h"

namespace {

using sequenceux::testutil::filledInputs;
using sequenceux::testutil::kCandidateRel;
using sequenceux::testutil::kPendingRel;
using sequenceux::testutil::approvalOptions;
using sequenceux::testutil::readyCandidate;
using testsupport::EraEvidence;

const char* const kDocs = "docs/tavrin-platform/era69";
const char* const kUserFile = ".notes.md.tmp-1-2-3";

// The temporary file a killed atomic write of name (a "/"-separated path) leaves beside it.
std::string leftoverOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  return folder + "." + name.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-1-2-3";
}

void candidate(const EraEvidence& t) { t.file(kCandidateRel, readyCandidate()); }

// A ready candidate and an mTLS preflight that passes: the sandbox gets both copied in.
void candidateAndMTLS(const EraEvidence& t) {
  candidate(t);
  t.report("deploy-logs/era69-mtls-material-preflight-20260601T000000Z/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
           {"# mTLS material preflight", "", "status: PASS"});
}

// A ready candidate and the pending inputs filled for it: the apply gets as far as the approval.
void candidateAndFilledInputs(const EraEvidence& t) {
  candidate(t);
  t.file(kPendingRel, filledInputs(platform::sha256Hex(readyCandidate())));
}

void priorGates(const EraEvidence& t) { era22ux::fixture::writePriorGates(t); }


std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* what;
  std::vector<std::string> words;  // the family and the verb, and options of the verb's own
  void (*tree)(const EraEvidence&);
  std::string folder;                // the folder written and its leftovers planted, below the root
  std::vector<std::string> written;  // names the run writes there ("/"-separated)
  bool outputHeld = true;            // the folder is the run's output (not one beside it)
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"approval bundle: a copied item, its report and manifest",
       {"sequence", "era69-operator-approval-bundle-freeze"},
       candidate,
       "out",
       {"live-readonly-canary-scope.candidate.json", "ERA69_OPERATOR_APPROVAL_BUNDLE.md", "SHA256SUMS.txt"}},
      {"decision bundle: a copied item, its card and manifest",
       {"sequence", "era69-operator-decision-bundle-freeze"},
       candidate,
       "out",
       {"candidate-scope.json", "START_HERE_OPERATOR_DECISION.md", "SHA256SUMS.txt"}},
      {"sandbox rehearsal: the copies into the sandbox below the output",
       {"sequence", "era69-operator-approval-sandbox-rehearsal-freeze"},
       candidateAndMTLS,
       "out",
       {"sandbox-root/docs/tavrin-platform/era69/live-readonly-canary-scope.candidate.json",
        "sandbox-root/deploy-logs/era69-mtls-material-preflight-rehearsal/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md",
        "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_MANIFEST.tsv", "SHA256SUMS.txt"}},
      {"evidence secret scan",
       {"sequence", "era69-evidence-secret-scan-freeze"},
       nullptr,
       "out",
       {"ERA69_EVIDENCE_SECRET_SCAN_REPORT.md", "SHA256SUMS.txt"}},
      {"sequence audit",
       {"sequence", "era69-88-freeze"},
       nullptr,
       "out",
       {"ERA69_ERA88_SEQUENCE_AUDIT_REPORT.md", "SHA256SUMS.txt"}},
      {"era22 local UI bundle: its page and the manifest over the tree",
       {"era22", "ui-bundle"},
       priorGates,
       "out",
       {"index.html", "SHA256SUMS.txt"}},
      {"era22 objective freeze", {"era22", "objective-freeze"}, nullptr, "out",
       {"ERA22_OBJECTIVE_AUDIT_REPORT.md", "SHA256SUMS.txt"}},
      {"era22 closeout audit freeze", {"era22", "closeout-audit-freeze"}, nullptr, "out",
       {"ERA22_CLOSEOUT_AUDIT_PREFLIGHT_REPORT.md", "SHA256SUMS.txt"}},
      {"scope approval: the canonical scope beside the output",
       with({"sequence", "era69-operator-scope-approve"}, approvalOptions()),
       candidate,
       kDocs,
       {"live-readonly-canary-scope.operator-approved.json"},
       false},
      {"inputs fill: the pending inputs rewritten beside the output",
       with({"sequence", "era69-operator-approval-inputs-fill-freeze"}, approvalOptions()),
       candidate,
       kDocs,
       {"live-readonly-canary-approval-inputs.pending.json"},
       false},
      {"inputs stage: the pending inputs made beside the output",
       {"sequence", "era69-operator-approval-inputs-stage-freeze"},
       candidate,
       kDocs,
       {"live-readonly-canary-approval-inputs.pending.json"},
       false},
      {"approval apply: the canonical scope beside the output, through the approval",
       {"sequence", "era69-operator-approval-apply-freeze"},
       candidateAndFilledInputs,
       kDocs,
       {"live-readonly-canary-scope.operator-approved.json"},
       false},
  };
  return all;
}

testsupport::ProgramResult run(const Case& c, const EraEvidence& t) {
  return testsupport::runProgram(testsupport::tavrinctlBin(),
                                 with(c.words, {"--root", t.root(), "--output", t.at("out")}));
}

TEST(OutputFolders, ARunRemovesTheLeftoversOfItsOwnNamesOnly) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EraEvidence t;
    if (c.tree) c.tree(t);
    for (const std::string& name : c.written) t.file(c.folder + "/" + leftoverOf(name), "half a file");
    t.file(c.folder + "/" + kUserFile, "a user's file");

    const testsupport::ProgramResult r = run(c, t);
    EXPECT_EQ(r.err, "") << r.out;
    for (const std::string& name : c.written) {
      EXPECT_TRUE(platform::exists(t.at(c.folder + "/" + name))) << name;
      EXPECT_FALSE(platform::exists(t.at(c.folder + "/" + leftoverOf(name)))) << name;
    }
    EXPECT_EQ(testsupport::readAll(t.at(c.folder + "/" + kUserFile)), "a user's file");
    EXPECT_FALSE(platform::exists(t.at(c.folder + "/" + evidencekit::kOutputLockName)));
    EXPECT_FALSE(platform::exists(t.at(std::string("out/") + evidencekit::kOutputLockName)));
  }
}

TEST(OutputFolders, AnOutputHeldByAnotherIsRefusedAndNothingIsWritten) {
  for (const Case& c : cases()) {
    if (!c.outputHeld) continue;
    SCOPED_TRACE(c.what);
    EraEvidence t;
    if (c.tree) c.tree(t);
    t.dir("out");
    const std::map<std::string, std::string> before = testsupport::treeBytes(t.root());
    {
      platform::FileLock other;
      bool taken = false;
      ASSERT_FALSE(other.tryLock(t.at(std::string("out/") + evidencekit::kOutputLockName), taken));
      ASSERT_TRUE(taken);
      const testsupport::ProgramResult r = run(c, t);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.err.find("output directory is in use by another"), std::string::npos) << r.err;
    }
    EXPECT_EQ(testsupport::treeBytes(t.root()), before);
  }
}

// The documents folder held by another process: the step is refused with the folder named as
// a folder (it is not the step's output), before anything is written (no evidence, no file in
// the folder).
TEST(OutputFolders, TheDocumentsFolderHeldByAnotherRefusesTheStepBeforeItWrites) {
  for (const Case& c : cases()) {
    if (c.outputHeld) continue;
    SCOPED_TRACE(c.what);
    EraEvidence t;
    c.tree(t);
    const std::map<std::string, std::string> before = testsupport::treeBytes(t.root());
    {
      platform::FileLock other;
      bool taken = false;
      ASSERT_FALSE(other.tryLock(t.at(std::string(kDocs) + "/" + evidencekit::kOutputLockName), taken));
      ASSERT_TRUE(taken);
      const testsupport::ProgramResult r = run(c, t);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(": folder is in use by another run: " + t.at(kDocs) + "\n"), std::string::npos)
          << r.err;
    }
    EXPECT_EQ(testsupport::treeBytes(t.root()), before);
  }
}

// A link on the way to the documents folder (at the folder itself or at a folder above it),
// made by another account where the tests run as the superuser: the step is refused with the
// link named, before anything is written; the folder the link leads to keeps every byte.
TEST(OutputFolders, ALinkOnTheWayToTheDocumentsFolderIsRefusedAndNothingOutsideChanges) {
  const bool asRoot = platform::separator() == '/' && testsupport::haveTool("chown") &&
                      testsupport::runShell("test $(id -u) = 0").code == 0;
  for (const Case& c : cases()) {
    if (c.outputHeld) continue;
    for (const std::string place : {"docs", "docs/tavrin-platform", kDocs}) {
      SCOPED_TRACE(std::string(c.what) + ", a link at " + place);
      EraEvidence t;
      c.tree(t);
      testsupport::TempDir elsewhere;
      const std::string moved = elsewhere.at("moved");
      ASSERT_FALSE(platform::renameNoReplace(t.at(place), moved));
      if (platform::makeSymlink(moved, t.at(place))) GTEST_SKIP() << "no symbolic links here";
      // The folder outside already holds an approved scope of its own.
      const std::string inDocs = place == kDocs ? "" : std::string(kDocs).substr(place.size() + 1) + "/";
      elsewhere.write("moved/" + inDocs + "live-readonly-canary-scope.operator-approved.json", "someone else's scope\n");
      if (asRoot) {
        const std::string link = t.at(place);
        ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(platform::dirName(link)) +
                                        " && chown -h 65534:65534 " + testsupport::shellQuoted(link))
                      .code,
                  0);
      }
      const std::map<std::string, std::string> outside = testsupport::treeBytes(elsewhere.path());

      const testsupport::ProgramResult r = run(c, t);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(t.at(place) + " is a link; links are not followed"), std::string::npos) << r.err;
      EXPECT_EQ(testsupport::treeBytes(elsewhere.path()), outside);
      EXPECT_FALSE(platform::exists(t.at("out")));
      EXPECT_EQ(testsupport::names(t.at("deploy-logs")), std::vector<std::string>{});  // nothing made there
    }
  }
}


// An output the step cannot make (a ".." after a name that is no folder, or a file in its
// place): each step that writes beside its output (the apply, with the stages it runs into
// deploy-logs, among them) is refused before it acts or writes, and nothing is made: the
// documents folder, deploy-logs and every other entry of the tree as they were.
TEST(OutputFolders, AnOutputThatCannotBeMadeRefusesTheStepBeforeItActs) {
  const std::string sep(1, platform::separator());
  struct Output {
    const char* what;
    const char* file;  // a file planted first, or nullptr
    std::string rel;   // the output below the root
    const char* error;
  };
  const std::vector<Output> outputs = {
      {"x/../O2 with no x", nullptr, "x" + sep + ".." + sep + "O2", ": no such file or directory\n"},
      {"f/../O2 with f a file", "f", "f" + sep + ".." + sep + "O2", ": not a directory\n"},
      {"an existing file", "afile", "afile", ": not a directory\n"},
  };
  for (const Case& c : cases()) {
    if (c.outputHeld) continue;
    for (const Output& o : outputs) {
      SCOPED_TRACE(std::string(c.what) + ", " + o.what);
      EraEvidence t;
      c.tree(t);
      if (o.file) t.file(o.file, "a file\n");
      const std::map<std::string, std::string> before = testsupport::treeBytes(t.root());
      const std::string output = t.root() + sep + o.rel;
      const testsupport::ProgramResult r =
          testsupport::runProgram(testsupport::tavrinctlBin(), with(c.words, {"--root", t.root(), "--output", output}));
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(output + o.error), std::string::npos) << r.err;
      EXPECT_EQ(testsupport::treeBytes(t.root()), before) << r.err;
    }
  }
}

}  // namespace

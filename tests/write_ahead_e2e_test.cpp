// The acting verbs of the approval sequence (the scope approval, the inputs stage and fill, the
// approval apply) through the built tavrinctl, and kez first-run run, with an output that is
// there before the run:
//  - swapped for a link once the run holds it (the pause point "output-held"; the install root
//    and the scope approval's documents folder: "folder-held"): nothing is written or made where
//    the link leads, and the run writes into the folder it holds (or stops);
//  - holding an entry of another kind at an evidence file's name: the run is refused before it
//    acts, the root as it was;
//  - with each change on disk failing in turn: a run that acted either seals its evidence or
//    says that its act took effect and which evidence is missing;
//  - holding a name that its manifest cannot list the same on every system: refused, the folder
//    unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/testsupport.h"
#include "tests/earlier_evidence.h"
#include "tests/swapped_folder.h"
#include "tests/sweep_points.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::ProgramResult;
using testsupport::TempDir;

// An acting verb: the words of its run (the root at t's "root", the output at "out"), what it
// needs under the root first, and its evidence files' names.
struct Verb {
  const char* what;
  std::function<void(const TempDir& t)> setup;
  Args words;
  std::vector<std::string> evidence;
};

Args with(Args a, const Args& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

std::vector<std::string> stageFiles(const std::string& upper, const std::string& stem) {
  return {upper + "_REPORT.md", upper + ".json", "connection-log-" + stem + ".tsv", evidencekit::kSumsName};
}

std::vector<Verb> verbs() {
  using namespace sequenceux::testutil;
  auto candidate = [](const TempDir& t) { t.write(std::string("root/") + kCandidateRel, readyCandidate()); };
  auto filled = [](const TempDir& t) {
    t.write(std::string("root/") + kCandidateRel, readyCandidate());
    t.write(std::string("root/") + kPendingRel, filledInputs(platform::sha256Hex(readyCandidate())));
  };
  return {
      {"scope approval", candidate, with({"sequence", kApprove}, approvalOptions()),
       stageFiles("ERA69_OPERATOR_SCOPE_APPROVAL", "era69-operator-scope-approval")},
      {"inputs stage", candidate, {"sequence", kStage},
       stageFiles("ERA69_OPERATOR_APPROVAL_INPUTS_STAGE", "era69-operator-approval-inputs-stage")},
      {"inputs fill", candidate, with({"sequence", kFill}, approvalOptions()),
       stageFiles("ERA69_OPERATOR_APPROVAL_INPUTS_FILL", "era69-operator-approval-inputs-fill")},
      {"approval apply", filled, {"sequence", "era69-operator-approval-apply-freeze"},
       stageFiles("ERA69_OPERATOR_APPROVAL_APPLY", "era69-operator-approval-apply")},
  };
}

Args runWords(const Verb& v, const TempDir& t) {
  return with(v.words, {"--root", t.at("root"), "--output", t.at("out")});
}

std::string said(const ProgramResult& r) { return "exit " + std::to_string(r.code) + "\n" + r.out + r.err; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- a found output swapped for a link once it is held ----

TEST(FoundOutputSwapped, TheEra69VerbsWriteNothingWhereTheLinkLeads) {
  for (const Verb& v : verbs()) {
    SCOPED_TRACE(v.what);
    TempDir t;
    v.setup(t);
    t.mkdir("out");
    const std::string victim = swapped::victim(t);
    const std::vector<std::string> victimBefore = swapped::listing(victim);
    bool reached = false, swappedIn = false;
    const ProgramResult r = swapped::runSwapped(testsupport::tavrinctlBin(), runWords(v, t), "output-held",
                                                t.at("out"), victim, reached, swappedIn);
    ASSERT_TRUE(reached) << said(r);
    if (!swappedIn) continue;  // no links on this system
    // The run wrote its evidence into the folder it held, now at out.moved, and sealed it.
    swapped::expectSealedOrFailed(t.at("out"), victimBefore, victim, r.code == 0, said(r));
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("out.moved"))) << said(r);
    EXPECT_TRUE(platform::exists(t.at("out.moved/" + v.evidence[1]))) << said(r);
  }
}

// The documents folder the scope approval writes beside its evidence, there before the run and
// swapped once held: the canonical scope goes into the folder held, never where the link leads
// (which holds a candidate of its own, for the run to read and judge).
TEST(FoundOutputSwapped, TheScopeApprovalWritesItsScopeIntoTheDocumentsFolderItHolds) {
  using namespace sequenceux::testutil;
  const Verb v = verbs()[0];
  TempDir t;
  v.setup(t);
  const std::string docs = t.at("root/docs/tavrin-platform/era69");
  const std::string victim = swapped::victim(t);
  t.write("victim/" + platform::baseName(kCandidateRel), readyCandidate());
  const std::vector<std::string> victimBefore = swapped::listing(victim);
  bool reached = false, swappedIn = false;
  const ProgramResult r = swapped::runSwapped(testsupport::tavrinctlBin(), runWords(v, t), "folder-held", docs, victim,
                                              reached, swappedIn);
  ASSERT_TRUE(reached) << said(r);
  if (!swappedIn) GTEST_SKIP() << "no links on this system";
  EXPECT_EQ(swapped::listing(victim), victimBefore) << "nothing written where the link leads\n" << said(r);
  EXPECT_EQ(r.code, 0) << said(r);
  EXPECT_TRUE(platform::exists(docs + ".moved/" + platform::baseName(kCanonicalRel))) << said(r);
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("out"))) << said(r);
}

TEST(FoundOutputSwapped, KezFirstRunWritesNothingWhereTheLinkLeads) {
  struct Case {
    const char* what;
    const char* point;
    const char* folder;
  };
  for (const Case& c : {Case{"its evidence folder", "output-held", "ev"},
                        Case{"its install root", "folder-held", "inst"}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.mkdir("ev");
    t.mkdir("inst");
    const std::string victim = swapped::victim(t);
    const std::vector<std::string> victimBefore = swapped::listing(victim);
    bool reached = false, swappedIn = false;
    const ProgramResult r = swapped::runSwapped(
        testsupport::kezBin(),
        {"first-run", "run", "--dry-run=false", "--install-root", t.at("inst"), "--evidence-dir", t.at("ev"), "--json"},
        c.point, t.at(c.folder), victim, reached, swappedIn, t.path());
    ASSERT_TRUE(reached) << said(r);
    if (!swappedIn) continue;
    EXPECT_EQ(swapped::listing(victim), victimBefore) << "nothing written or made where the link leads\n" << said(r);
    const std::string moved = t.at(std::string(c.folder) + ".moved");
    if (contains(r.out, "PASS_FIRST_RUN")) {
      // A pass wrote into the folder it held.
      EXPECT_FALSE(swapped::listing(moved).empty()) << said(r);
    }
    swapped::expectSealedOrFailed(t.at(c.folder), victimBefore, victim, false, said(r));
  }
}

// ---- written ahead: an output that cannot take the evidence refuses the run before it acts ----

TEST(WrittenAhead, AFolderAtAnEvidenceFilesNameRefusesTheRunBeforeItActs) {
  const std::vector<Verb> all = verbs();
  std::vector<std::pair<const Verb*, std::string>> cases;
  for (const Verb& v : all)
    for (const std::string& name : v.evidence) cases.emplace_back(&v, name);
  testsupport::sideBySide(
      cases.size(),
      [&](std::size_t k) {
        const Verb& v = *cases[k].first;
        const std::string& name = cases[k].second;
        SCOPED_TRACE(std::string(v.what) + ", a folder at " + name);
        TempDir t;
        v.setup(t);
        t.mkdir("out/" + name);
        const std::vector<std::string> rootBefore = swapped::listing(t.at("root"));
        const ProgramResult r = testsupport::runProgram(testsupport::tavrinctlBin(), runWords(v, t));
        EXPECT_NE(r.code, 0) << said(r);
        EXPECT_EQ(swapped::listing(t.at("root")), rootBefore) << "the root as it was\n" << said(r);
        EXPECT_FALSE(contains(r.err, "took effect")) << said(r);
      },
      sweep::kWidth);
}

// Each change on disk of the run failing in turn (for the apply, whose steps make hundreds, the
// last ones: its own evidence after its steps): a run that changed the root sealed its evidence,
// or says that its act took effect and names the evidence missing; a run that says so changed
// the root.
TEST(WrittenAhead, AFailureAfterTheActSaysTheActTookEffectAndWhatIsMissing) {
  struct Point {
    bool fired = false, sealed = false;
    std::vector<std::string> before, after;
    ProgramResult r;
  };
  struct Case {
    const Verb& v;
    TempDir made;  // the verb's tree, made once; each run starts from a copy of it
    int first = 1, last = 0;
    std::vector<Point> points;  // the runs failing at first, first + 1, ...
    void run(int n, Point& p) const {
      TempDir t;
      sweep::copyAs(made.path(), t);
      p.before = swapped::listing(t.at("root"));
      p.r = testsupport::runFailingAt(testsupport::tavrinctlBin(), runWords(v, t), n, p.fired);
      p.after = swapped::listing(t.at("root"));
      p.sealed = platform::exists(t.at("out/SHA256SUMS.txt")) && evidencekit::sumsBooleanCheck(t.at("out"));
    }
  };
  const std::vector<Verb> all = verbs();
  std::vector<std::unique_ptr<Case>> cases;
  for (const Verb& v : all) cases.push_back(std::unique_ptr<Case>(new Case{v, {}, 1, 0, {}}));
  // Each verb's last change, from a traced run: the runs from its first change to be failed up to
  // the one after its last then run side by side, all verbs' at once.
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) {
        Case& k = *cases[c];
        k.v.setup(k.made);
        TempDir t;
        sweep::copyAs(k.made.path(), t);
        const std::string file = t.at("trace.txt");
        (void)testsupport::runProgram(testsupport::tavrinctlBin(), runWords(k.v, t), "",
                                      {testsupport::traceChangesEnv(file)});
        k.last = static_cast<int>(testsupport::readChanges(file).size());
        // (For the apply, whose steps make hundreds, the last ones: its own evidence after its steps.)
        if (std::string(k.v.what) == "approval apply") k.first = std::max(1, k.last - 24);
        k.points.resize(static_cast<std::size_t>(std::max(0, std::min(k.last + 1, 399) - k.first + 1)));
        std::vector<std::size_t> points(k.points.size());
        for (std::size_t p = 0; p < points.size(); p++) points[p] = p;
        return points;
      },
      [&](std::size_t c, std::size_t p) { cases[c]->run(cases[c]->first + static_cast<int>(p), cases[c]->points[p]); });
  for (const auto& k : cases) {
    const Verb& v = k->v;
    SCOPED_TRACE(v.what);
    if (std::string(v.what) == "approval apply") {
      // Its last change is the last a traced run makes: a run failing there gets to it, and one
      // failing at the next gets to none.
      const std::size_t last = static_cast<std::size_t>(k->last - k->first);
      ASSERT_LT(last + 1, k->points.size());
      EXPECT_TRUE(k->points[last].fired && !k->points[last + 1].fired)
          << "change " << k->last << " is not the run's last";
    }
    // Each change from first on, in its order, up to the first one the run no longer gets to
    // (further ones run a batch side by side at a time, should the run get past its traced last).
    int told = 0;
    bool fired = true;
    for (int n = k->first; fired && n < 400; n++) {
      const std::size_t at = static_cast<std::size_t>(n - k->first);
      if (at == k->points.size()) {
        const std::size_t more = static_cast<std::size_t>(std::min(2 * static_cast<int>(sweep::kWidth), 400 - n));
        k->points.resize(at + more);
        testsupport::sideBySide(
            more, [&](std::size_t j) { k->run(n + static_cast<int>(j), k->points[at + j]); }, sweep::kWidth);
      }
      const Point& p = k->points[at];
      fired = p.fired;
      if (!fired) break;
      const ProgramResult& r = p.r;
      SCOPED_TRACE("change " + std::to_string(n));
      const bool acted = p.after != p.before;
      const bool tookEffect = contains(r.err, "the act took effect") && contains(r.err, "(missing: ");
      if (acted && !p.sealed) {
        EXPECT_TRUE(tookEffect) << said(r);
        EXPECT_NE(r.code, 0) << said(r);
      }
      if (tookEffect) {  // (a failed sync after the manifest's rename leaves it in place, not durable)
        told++;
        EXPECT_TRUE(acted) << said(r);
      }
      if (!acted) {
        EXPECT_FALSE(tookEffect) << said(r);
      }
    }
    EXPECT_FALSE(fired) << "the sweep did not reach the run's last change";
    EXPECT_GT(told, 0) << "no failure came after the act";
  }
}

// ---- a second run into an output that holds a first run's sealed evidence ----

// The file whose rename is the act of a verb's second run (below the root): the approved scope
// that the scope approval and the apply write, the pending inputs that the fill writes again
// (the inputs stage, which only makes them where none are, does not act a second time).
const char* actTarget(const Verb& v) {
  using namespace sequenceux::testutil;
  const std::string what = v.what;
  return what == "inputs fill" || what == "inputs stage" ? kPendingRel : kCanonicalRel;
}

// Whether a run stopped before its act says so in its text answer, naming the finding.
bool saysStopped(const ProgramResult& r) {
  const std::size_t at = r.out.find("\nstopped_by: ");
  return at != std::string::npos && at + 13 < r.out.size() && r.out[at + 13] != '\n';
}

// Each change of the second run whose act did not take effect failing in turn: every one up to
// its act's rename (that one included), its steps' included, or every one, its closing files'
// included, where it does not act (under wine, where a run is dear, every third and the last).
// The run either finished, its own evidence sealed whole in place of the first's, or left the
// first run's evidence byte for byte as it was, and the root with it (the folders its steps made
// below deploy-logs taken back, none of the first run's touched), and said why.
TEST(WrittenAhead, ARunStoppedBeforeItsActLeavesTheEarlierEvidenceAsItWas) {
  std::vector<Verb> all = verbs();
  // A verb that does not act, its closing files the only ones it writes (blocked on this root).
  all.push_back({"approval lifecycle",
                 [](const TempDir& t) {
                   t.write(std::string("root/") + sequenceux::testutil::kCandidateRel,
                           sequenceux::testutil::readyCandidate());
                 },
                 {"sequence", "era69-operator-approval-lifecycle-freeze"},
                 stageFiles("ERA69_OPERATOR_APPROVAL_LIFECYCLE", "era69-operator-approval-lifecycle")});
  struct Case {
    const Verb& v;
    TempDir first;  // the first run's tree, made once; each second run starts from a copy of it
    std::vector<std::string> before, rootBefore;
    std::vector<testsupport::Change> changes;
    int normal = 0;  // the second run's exit code with no fault
    std::atomic<int> kept{0};
  };
  std::vector<std::unique_ptr<Case>> cases;
  for (const Verb& v : all) cases.push_back(std::unique_ptr<Case>(new Case{v, {}, {}, {}, {}}));
  sweep::sweeps(
      cases.size(),
      [&](std::size_t c) -> std::vector<std::size_t> {
        Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(v.what);
        v.setup(k.first);
        {
          // (It passes, or ends in an outcome of its own: sealed either way.)
          const ProgramResult r = testsupport::runProgram(testsupport::tavrinctlBin(), runWords(v, k.first));
          EXPECT_TRUE(earlier::sealed(k.first.at("out"))) << said(r);
          if (!earlier::sealed(k.first.at("out"))) return {};
        }
        k.before = earlier::evidence(k.first.at("out"));
        k.rootBefore = earlier::evidence(k.first.at("root"));
        // The second run traced: the change that renames its act's file into place (none where it
        // does not act).
        std::size_t act = testsupport::kNoChange;
        {
          TempDir t;
          sweep::copyAs(k.first.path(), t);
          const std::string file = t.at("trace.txt");
          k.normal = testsupport::runProgram(testsupport::tavrinctlBin(), runWords(v, t), "",
                                             {testsupport::traceChangesEnv(file)})
                         .code;
          k.changes = testsupport::readChanges(file);
          const std::string target = testsupport::traceName(t.at(std::string("root/") + actTarget(v)));
          for (std::size_t i = 0; i < k.changes.size(); i++)
            if (k.changes[i].op == "rename" && k.changes[i].name == target) act = i;
        }
        EXPECT_FALSE(k.changes.empty());
        if (k.changes.empty()) return {};
        const std::string what = v.what;
        EXPECT_EQ(act != testsupport::kNoChange, what != "inputs stage" && what != "approval lifecycle")
            << testsupport::traceText(k.changes);
        // Every change up to the act's rename, that one included; every change where it does not act.
        const std::size_t end = act == testsupport::kNoChange ? k.changes.size() : act + 1;
        return sweep::pointsBelow(end);
      },
      [&](std::size_t c, std::size_t i) {
        Case& k = *cases[c];
        const Verb& v = k.v;
        SCOPED_TRACE(std::string(v.what) + ": " + testsupport::changeAt(k.changes, i));
        TempDir t;
        sweep::copyAs(k.first.path(), t);
        bool fired = false;
        const ProgramResult r =
            testsupport::runFailingAt(testsupport::tavrinctlBin(), runWords(v, t), static_cast<int>(i + 1), fired);
        if (!fired) return;
        // A run that names no fault ended in its own outcome, as with none: its evidence sealed
        // whole. One that ends otherwise says why.
        const bool told = contains(r.err, " failed: ") || saysStopped(r);
        if (!told) {
          EXPECT_EQ(r.code, k.normal) << "a run the fault stopped says why\n" << said(r);
          EXPECT_TRUE(earlier::sealed(t.at("out"))) << said(r);
          return;
        }
        EXPECT_NE(r.code, 0) << said(r);
        if (earlier::evidence(t.at("out")) == k.before) {
          k.kept++;
          EXPECT_TRUE(earlier::sealed(t.at("out"))) << said(r);
        } else {
          // Only its own evidence, sealed whole (a failure after its manifest was in place).
          EXPECT_TRUE(earlier::sealed(t.at("out"))) << "the first run's evidence changed by a run that did not act\n"
                                                    << said(r);
          EXPECT_FALSE(saysStopped(r)) << said(r);
        }
        EXPECT_EQ(earlier::evidence(t.at("root")), k.rootBefore) << "the root as the first run left it\n" << said(r);
      });
  for (const auto& k : cases) {
    SCOPED_TRACE(k->v.what);
    EXPECT_GT(k->kept.load(), 0) << "no run was stopped before its act";
  }
}

// ---- names a manifest cannot list ----

TEST(UnlistableNames, AnOutputHoldingOneIsRefusedUnchanged) {
  for (const std::string name : {"a ", "SHA256SUMS.txt ", "a.", "x:y"}) {
    SCOPED_TRACE("'" + name + "'");
    TempDir t;
    t.mkdir("root");
    // (Made as another system's process could: Windows itself makes none of these names.)
    if (!testsupport::makeSpelledFile(platform::join(t.mkdir("out"), name), "someone's\n")) continue;
    const std::vector<std::string> before = testsupport::names(t.at("out"));
    const ProgramResult r = testsupport::runProgram(
        testsupport::tavrinctlBin(),
        {"sequence", sequenceux::testutil::kGate, "--root", t.at("root"), "--output", t.at("out")});
    EXPECT_NE(r.code, 0) << said(r);
    EXPECT_TRUE(contains(r.err, "file name cannot be listed in SHA256SUMS.txt")) << said(r);
    EXPECT_EQ(testsupport::names(t.at("out")), before) << said(r);
  }
}

}  // namespace

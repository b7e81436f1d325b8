// Evidence folders that a run writes again over an earlier run's sealed evidence, through the
// built programs (kez and tavrinctl): every file is written ahead and placed with its manifest as one act under the
// folder's journal. A run killed (a real kill at a change the test builds count:
// TAVRIN_TEST_KILL_AT) at any change of that placing leaves the journal; the next run of the same
// command, once it holds the folder, has put the earlier evidence back byte for byte or finished
// the killed run's whole, says which ("interrupted_run_recovered:<folder>: <finished|put back>:
// ..."), and seals its own evidence, which sha256sum accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/earlier_evidence.h"
#include "tests/killed_placing.h"
#include "tests/sweep_points.h"

namespace {

using namespace killed;

using Args = std::vector<std::string>;
using testsupport::TempDir;

// A writer that seals an evidence folder it may write again: its program, what its tree needs,
// its words (run from the tree) and the folder it writes.
struct Writer {
  const char* name;
  const char* id;  // the test's name for it
  std::string (*program)();
  std::function<void(const TempDir&)> setup;
  std::function<Args(const TempDir&)> args;
  std::function<std::string(const TempDir&)> folder;
};

ProgramResult kez(const TempDir& t, const Args& args, const std::vector<std::string>& env = {}) {
  return testsupport::runProgram(testsupport::kezBin(), args, t.path(), env);
}

ProgramResult run(const Writer& w, const TempDir& t, const std::vector<std::string>& env = {}) {
  return testsupport::runProgram(w.program(), w.args(t), t.path(), env);
}

// ---- the writers ----

const char* const kCertifyPhrase = "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW";

// The signed target and the adapter the certification reads, signed by the signing verb.
void certificationInputs(const TempDir& t) {
  t.mkdir("root");
  const std::string digest(64, 'a');
  t.write("adapter.json",
          R"({"schema": "kez.epf.certified_enforcement.adapter_manifest.v1", "adapter_id": "adapter-linux-ssh-systemd-official-v1",
  "display_name": "Linux adapter", "platform": "linux", "official_channel": "ssh", "safety_class": "CERTIFIED_CONTROL",
  "supported_protocol_version": "1", "max_frame_size": 65536, "binary_sha256": ")" + digest + R"(",
  "sbom_sha256": ")" + digest + R"(", "signature_status": "VERIFIED", "capabilities": ["policy.apply"],
  "revocation_state": "NOT_REVOKED", "admission_state": "ADMITTED", "denial_behavior": "FAIL_CLOSED",
  "secret_logging_proof": "PASS", "credential_ref_behavior": "CREDENTIAL_REF_ONLY"}
)");
  t.write("target.json",
          R"({"schema": "kez.epf.certified_enforcement.target_manifest.v1", "manifest_id": "m1", "contract_id": "c1",
  "adapter_id": "adapter-linux-ssh-systemd-official-v1", "target_id": "t1", "target_ref": "host-1", "platform": "linux",
  "environment": "lab", "scope": "one host", "operator": "op", "change_ticket": "CHG-1",
  "requested_capability": "policy.apply", "policy_intent_id": "intent-1", "rollback_owner": "owner",
  "rollback_plan": ["restore"],
  "monitor_window": {"owner": "watcher", "duration": "15m", "signals": ["errors"], "rollback_triggers": ["rate"]},
  "post_state_freeze": {"owner": "freezer", "artifacts": ["state.json"], "sha256_required": true},
  "evidence_refs": ["ticket"]}
)");
  t.write("key.txt", "test-key");
  const ProgramResult s = kez(t, {"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt",
                                  "--output", "signed.json", "--json"});
  ASSERT_EQ(s.code, 0) << said(s);
  ASSERT_TRUE(contains(s.out, "PASS_TARGET_MANIFEST_SIGNED")) << said(s);
}

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"the first run's evidence folder", "FirstRunEvidence", testsupport::kezBin, [](const TempDir&) {},
       [](const TempDir& t) {
         return Args{"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", t.at("ev"), "--json"};
       },
       [](const TempDir& t) { return t.at("ev"); }},
      {"a certification run again into its output", "CertificationAgain", testsupport::kezBin, certificationInputs,
       [](const TempDir& t) {
         return Args{"epf", "adapter-certify", "--root", t.at("root"), "--adapter-manifest", "adapter.json",
                     "--target-manifest", "signed.json", "--key-file", "key.txt", "--approval", kCertifyPhrase,
                     "--output", "ev", "--json"};
       },
       [](const TempDir& t) { return platform::join(t.at("root"), "ev"); }},
      {"a bridge evidence freeze run again into its output", "BridgeFreezeAgain", testsupport::kezBin,
       [](const TempDir& t) { t.mkdir("root"); },
       [](const TempDir& t) {
         return Args{"bridge", "evidence-freeze", "cisco-bridge", "--root", t.at("root"), "--output", "ev", "--json"};
       },
       [](const TempDir& t) { return platform::join(t.at("root"), "ev"); }},
      // tavrinctl: a freeze through the kit's evidence writer and its recursive manifest, and one
      // with a dot-slash manifest of its own.
      {"a rollup freeze run again into its output", "RollupFreezeAgain", testsupport::tavrinctlBin,
       [](const TempDir& t) { t.write("root/TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "# Rollup\n"); },
       [](const TempDir& t) { return Args{"rollup", "freeze", "--root", t.at("root"), "--output", t.at("ev"), "--json"}; },
       [](const TempDir& t) { return t.at("ev"); }},
      {"a security freeze run again into its output", "SecurityFreezeAgain", testsupport::tavrinctlBin,
       [](const TempDir& t) { t.mkdir("root"); },
       [](const TempDir& t) {
         return Args{"security", "freeze", "--root", t.at("root"), "--output", t.at("ev"), "--json"};
       },
       [](const TempDir& t) { return t.at("ev"); }},
  };
  return all;
}

// ---- the earlier run ----

// The earlier run's sealed evidence, made to differ in every file from what the next run writes
// (two runs in one second write the same bytes, and a placing half done would look whole): a line
// feed added to each file its SHA256SUMS.txt lists, and each digest there with it.
void earlierRun(const TempDir& t, const Writer& w) {
  const ProgramResult first = run(w, t);
  ASSERT_EQ(first.code, 0) << said(first);
  const std::string dir = w.folder(t);
  const std::string sumsPath = platform::join(dir, evidencekit::kSumsName);
  std::string sums;
  for (const std::string& line : textutil::split(testsupport::readAll(sumsPath), "\n")) {
    if (line.size() < 67) continue;
    const std::string path = platform::join(dir, platform::fromSlash(line.substr(66)));
    const std::string now = testsupport::readAll(path) + "\n";
    ASSERT_FALSE(platform::writeFileAtomic(path, now, 0644)) << path;
    sums += platform::sha256Hex(now) + line.substr(64) + "\n";
  }
  ASSERT_FALSE(platform::writeFileAtomic(sumsPath, sums, 0644));
  ASSERT_TRUE(earlier::sealed(dir));
}

// ---- what a killed run leaves ----

// The folder's manifest verifies, file by file and, where the tool is there, by sha256sum -c.
void expectSha256sumAccepts(const std::string& dir) {
  EXPECT_TRUE(earlier::sealed(dir)) << dir;
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    const auto r = testsupport::runShell("cd '" + dir + "' && sha256sum -c --quiet " + evidencekit::kSumsName);
    EXPECT_EQ(r.code, 0) << dir << "\n" << r.out;
  }
}

// Each writer, after an earlier run that sealed its folder, killed at each change of its placing:
// a kill there leaves the folder half old, half new at some point (so the placing is one act of
// many files), and the next run, once it holds the folder, has put the earlier evidence back byte
// for byte (said "put back") or finished the killed run's whole (said "finished"), with no name
// of the killed run left; it then passes and seals its own, which sha256sum accepts.
class EvidencePlacedWhole : public testing::TestWithParam<std::size_t> {};

TEST_P(EvidencePlacedWhole, AWriterKilledWhileItPlacesItsEvidenceIsMendedByTheNextRun) {
  const Writer& w = writers()[GetParam()];
  SCOPED_TRACE(w.name);
  // The tree with the earlier run's sealed evidence, made once: the traced run and each killed one
  // start from a copy of it.
  TempDir earlierTree;
  w.setup(earlierTree);
  earlierRun(earlierTree, w);
  std::vector<testsupport::Change> changes;
  std::string folder;
  {
    TempDir t;
    sweep::copyAs(earlierTree.path(), t);
    const std::string trace = t.at("trace.txt");
    const ProgramResult traced = run(w, t, {testsupport::traceChangesEnv(trace)});
    ASSERT_EQ(traced.code, 0) << said(traced);
    changes = testsupport::readChanges(trace);
    folder = testsupport::traceName(w.folder(t));
  }
  const auto [from, to] = placingWindow(changes, folder);
  ASSERT_NE(from, testsupport::kNoChange) << testsupport::traceText(changes);
  MendCounts mended;
  std::atomic<int> half{0};
  const std::vector<std::size_t> points = visits(from, to);
  testsupport::sideBySide(
      points.size(),
      [&](std::size_t k) {
        const std::size_t i = points[k];
        SCOPED_TRACE(std::string(w.name) + ": killed at change " + std::to_string(i + 1) + ": " + changes[i].op + " " +
                     changes[i].name);
        TempDir t;
        sweep::copyAs(earlierTree.path(), t);
        const std::string dir = w.folder(t);
        ASSERT_TRUE(earlier::sealed(dir));
        const std::vector<std::string> before = earlier::evidence(dir);
        const ProgramResult killed = run(w, t, {killAt(i)});
        ASSERT_EQ(killed.code, kKilled) << said(killed);
        if (earlier::evidence(dir) != before && !earlier::sealed(dir)) half++;
        bool reached = false, asBefore = false, whole = false;
        std::vector<std::string> leftovers;
        const ProgramResult next = testsupport::runPausedAt(
            w.program(), w.args(t), "act-mended",
            [&] {
              asBefore = earlier::evidence(dir) == before;
              whole = earlier::sealed(dir);
              leftovers = tempNames(dir);
            },
            reached, t.path());
        ASSERT_TRUE(reached) << "no journal of the killed placing was mended\n" << said(next);
        EXPECT_TRUE(asBefore || whole) << said(next);
        EXPECT_TRUE(leftovers.empty()) << textutil::joinStrings(leftovers, ", ");
        EXPECT_EQ(next.code, 0) << said(next);
        const std::string note = noteFor(jsonWarnings(next.out), dir);
        ASSERT_FALSE(note.empty()) << said(next);
        expectMendNote(note, asBefore, whole, mended);
        expectSha256sumAccepts(dir);
        EXPECT_TRUE(tempNames(dir).empty()) << textutil::joinStrings(tempNames(dir), ", ");
      },
      sweep::kWidth);
  EXPECT_GT(half.load(), 0) << "no kill left the folder half placed";
  EXPECT_GT(mended.putBack.load(), 0);
  EXPECT_GT(mended.finished.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, EvidencePlacedWhole, testing::Range<std::size_t>(0, writers().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) { return writers()[info.param].id; });

}  // namespace

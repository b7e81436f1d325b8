// A freeze whose manifest lists files it did not write (the operator's reports and logs in its
// output) over a file still being written: a log appended to while the run seals the folder. The
// manifest would not verify once placed, so every writer of both programs that seals such files
// refuses the run, naming the file and saying what to do, and places nothing of its own.
// The runs go through the programs' entries in this process, so that the log is appended to at
// the very steps of the seal: at every rename the run makes in its output (the kit's hook before
// a rename), from the manifest worked out to its rename.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "internal/era20closeout/era20_fixture.h"
#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/entry_runs.h"

namespace {

using testsupport::EraEvidence;
using testsupport::ProgramResult;
using Args = std::vector<std::string>;

// A writer: its program's entry, the tree it runs on (root: the test's folder), its words, and the
// file of the operator's in what it seals that is still being written.
struct Writer {
  const char* name;
  bool kez;
  std::function<void(const EraEvidence&)> setup;
  std::function<Args(const EraEvidence&)> args;
  const char* grown;  // below the test's folder
};

const char* const kSoakFinal = "deploy-logs/era22-soak-aj-final-20260602T010000Z";

void soakStarted(const EraEvidence& t) {
  t.report("deploy-logs/era22-soak-aj-start-20260601T000000Z/ERA22_SOAK_AJ_START_REPORT.md",
           {"status: STARTED", "run_id: soak-1", "start_utc: 2026-06-01T00:00:00Z"}, 1000000000);
  const std::string final = kSoakFinal;
  t.report(final + "/FLEET_VERIFY_AJ_REPORT.md",
           {"status: PASS", "nodes_checked: 10", "runtime_sha_drift: 0", "repo_boundary_drift: 0", "service_drift: 0",
            "service_enabled_drift: 0"},
           0, EraEvidence::Listing::Unlisted);
  t.report(final + "/MTLS_MATRIX_AJ_REPORT.md",
           {"status: PASS", "mTLS GET: 200/200", "no-client-cert denial: 10/10 code 000",
            "mutation POST denial: 10/10 code 405"},
           0, EraEvidence::Listing::Unlisted);
}

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"era22 soak-final-freeze", false, soakStarted,
       [](const EraEvidence& t) {
         return Args{"era22", "soak-final-freeze", "--root", t.root(), "--output", t.at(kSoakFinal), "--now",
                     "2026-06-02T01:00:00Z"};
       },
       "deploy-logs/era22-soak-aj-final-20260602T010000Z/app.log"},
      {"era20 closeout-freeze", false, era20fixture::omittedPrerequisites,
       [](const EraEvidence& t) {
         return Args{"era20", "closeout-freeze", "--root", t.root(), "--output",
                     t.at("deploy-logs/era20-server-closeout-20260102T030405Z")};
       },
       "deploy-logs/era20-server-closeout-20260102T030405Z/app.log"},
      {"rollup freeze", false,
       [](const EraEvidence& t) { t.file("root/TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md", "# Rollup\n"); },
       [](const EraEvidence& t) { return Args{"rollup", "freeze", "--root", t.at("root"), "--output", t.at("ev")}; },
       "ev/app.log"},
      {"security freeze", false, [](const EraEvidence& t) { t.dir("root"); },
       [](const EraEvidence& t) { return Args{"security", "freeze", "--root", t.at("root"), "--output", t.at("ev")}; },
       "ev/app.log"},
      {"runtime-package evidence", false,
       [](const EraEvidence& t) { t.file("in/tavrin-hub", "runtime\n"); },
       [](const EraEvidence& t) {
         return Args{"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                     platform::sha256Hex(testsupport::readAll(t.at("in/tavrin-hub"))), "--binary", t.at("in/tavrin-hub"),
                     "--output", t.at("pkg")};
       },
       "pkg/notes/app.log"},
      {"kez bridge evidence-freeze", true, [](const EraEvidence& t) { t.dir("root"); },
       [](const EraEvidence& t) {
         return Args{"bridge", "evidence-freeze", "cisco-bridge", "--root", t.at("root"), "--output", "ev", "--json"};
       },
       "root/ev/app.log"},
      {"kez first-run run, its state folder", true, [](const EraEvidence&) {},
       [](const EraEvidence& t) {
         return Args{"first-run", "run", "--install-root", t.at("inst"), "--evidence-dir", t.at("fr"), "--json"};
       },
       "inst/state/app.log"},
  };
  return all;
}

// Every entry below dir, each file with its bytes, but the file at skip.
std::vector<std::string> listing(const std::string& dir, const std::string& skip) {
  std::vector<std::string> out;
  (void)platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> platform::Error {
    if (path == skip) return {};
    out.push_back(en.isDir() ? path + "/" : path + ": " + testsupport::readAll(path));
    return {};
  });
  return out;
}

TEST(SealedWhileWritten, AFreezeOverAFileStillBeingWrittenIsRefusedNamingIt) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    EraEvidence t;
    w.setup(t);
    const std::string log = t.file(w.grown, "started\n");
    const std::string folder = platform::dirName(log);
    const std::vector<std::string> before = listing(t.root(), log);
    // The log is appended to, as a program still writing it would, at every rename the run makes
    // in the folder that holds it (or beside it).
    int appended = 0;
    const std::string near = testsupport::traceName(platform::dirName(folder));
    platform::setBeforeRenameHookForTests([&](const std::string& path) -> platform::Error {
      if (!testsupport::traceWithin(testsupport::traceName(path), near)) return {};
      std::ofstream(log, std::ios::app | std::ios::binary) << "line " << ++appended << "\n";
      return {};
    });
    const ProgramResult r = w.kez ? testsupport::runKezEntry(w.args(t), t.root())
                                  : testsupport::runTavrinctlEntry(w.args(t), t.root());
    platform::setBeforeRenameHookForTests({});
    (void)evidencekit::recoveredNotes();
    EXPECT_NE(r.code, 0) << r.out << r.err;
    const std::string said = r.out + r.err;
    const std::string refusal = "file changed while SHA256SUMS.txt was written: " + log +
                                " (stop what writes it, or move it out of the folder, then run again)";
    std::string inJSON;  // (kez's answers are JSON: a backslash of the path escaped)
    for (char c : refusal) inJSON += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_TRUE(said.find(refusal) != std::string::npos || (w.kez && said.find(inJSON) != std::string::npos))
        << said;
    EXPECT_FALSE(platform::exists(platform::join(folder, evidencekit::kSumsName)));
    const std::vector<std::string> after = listing(t.root(), log);
    EXPECT_EQ(after, before);
  }
}

}  // namespace

#include "internal/evidencekit/stage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

TEST(MarkdownReport, Era69Form) {
  MarkdownReport r("Tavrin Era69 Operator Approval Inputs Template", "READY", "2026-06-22T02:05:34Z");
  r.section("Scope").item("candidate_scope_path", "docs/a.json").flag("candidate_scope_ok", true).item("empty", "");
  r.section("Approval Command").line("`.\\tools\\tavrinctl.exe sequence x`");
  r.section("Boundaries").count("write_operations", 0).flag("public_exposure", false);
  EXPECT_EQ(r.finish({"a=b", "second finding"}),
            "# Tavrin Era69 Operator Approval Inputs Template\n"
            "\n"
            "status: READY\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "\n## Scope\n\n"
            "- candidate_scope_path: docs/a.json\n"
            "- candidate_scope_ok: true\n"
            "- empty: \n"
            "\n## Approval Command\n\n"
            "`.\\tools\\tavrinctl.exe sequence x`\n"
            "\n## Boundaries\n\n"
            "- write_operations: 0\n"
            "- public_exposure: false\n"
            "\n## Findings\n\n"
            "- a=b\n"
            "- second finding\n");
  EXPECT_TRUE(textutil::hasSuffix(r.finish({}), "\n## Findings\n\n- none\n"));
}

TEST(FreezeResultJSON, RecordKeysThenFreezeKeysSharedKeyOnce) {
  jsonx::Value record = jsonx::Value::object();
  record.add("schema", "s");
  record.add("status", "READY");
  record.add("template_path", "docs/relative.json");
  record.add("findings", jsonx::Value());
  FreezePaths p;
  p.outputDir = "out";
  p.reportPath = "out/R.md";
  p.jsonPath = "out/R.json";
  p.connectionLog = "out/log.tsv";
  p.sha256sums = "out/SHA256SUMS.txt";
  p.extra.push_back({"template_path", "out/full.json"});
  std::vector<jsonx::Member> keys = freezeKeys(p);
  keys.push_back({"copied_files", jsonx::Value()});
  jsonx::Value result = freezeResultJSON(record, keys);

  std::vector<std::string> order;
  for (const auto& m : result.members()) order.push_back(m.key);
  EXPECT_EQ(order, (std::vector<std::string>{"schema", "status", "findings", "output_dir", "report_path", "json_path",
                                             "template_path", "connection_log", "sha256sums", "copied_files"}));
  EXPECT_EQ(result.getString("template_path"), "out/full.json");
  EXPECT_EQ(result.getString("sha256sums"), "out/SHA256SUMS.txt");
  EXPECT_TRUE(result.find("findings")->isNull());
}

// The two further shapes of a freeze result: names after the manifest (a bundle's copied
// files), and a record that holds its own output directory, shown once at the record's place.
TEST(FreezeResultJSON, KeysAfterTheManifestAndAnOutputDirOfTheRecord) {
  jsonx::Value record = jsonx::Value::object();
  record.add("status", "PASS");
  record.add("output_dir", "rehearsal/out");
  record.add("findings", jsonx::Value());
  FreezePaths p;
  p.outputDir = "ignored/out";
  p.reportPath = "out/R.md";
  p.jsonPath = "out/R.json";
  p.connectionLog = "out/log.tsv";
  p.sha256sums = "out/SHA256SUMS.txt";
  p.extra.push_back({"manifest", "out/M.tsv"});
  p.after.push_back({"copied_files", jsonx::Value::strings({"a.md", "b.json"})});

  struct Case {
    const char* name;
    bool outputDirInRecord;
    std::vector<std::string> order;
    const char* outputDir;
  } cases[] = {
      {"freeze's own output_dir", false,
       {"status", "findings", "output_dir", "report_path", "json_path", "manifest", "connection_log", "sha256sums",
        "copied_files"},
       "ignored/out"},
      {"the record's output_dir", true,
       {"status", "output_dir", "findings", "report_path", "json_path", "manifest", "connection_log", "sha256sums",
        "copied_files"},
       "rehearsal/out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.outputDirInRecord = c.outputDirInRecord;
    const jsonx::Value result = freezeResultJSON(record, freezeKeys(p));
    EXPECT_EQ(keysOf(result), c.order);
    EXPECT_EQ(result.getString("output_dir"), c.outputDir);
    EXPECT_EQ(result.find("copied_files")->size(), 2u);
  }
}

TEST(StageEvidence, WritesTheFourFilesManifestLast) {
  TempDir t;
  OutputDir held;
  ASSERT_FALSE(held.make(t.at("deploy-logs/stage-1")));
  EvidenceWriter w(held);
  ASSERT_FALSE(w.write("EXTRA.json", "{}\n"));  // a stage's own file, written before the frame
  jsonx::Value record = jsonx::Value::object();
  record.add("status", "BLOCKED");
  record.add("note", "<a> & <b>");
  FreezePaths paths;
  paths.outputDir = w.dir();
  const StageFiles names{"ERA69_X_REPORT.md", "ERA69_X.json", "era69-x"};
  ASSERT_FALSE(writeStageEvidence(w, names, "# report\n", record, "2026-06-22T02:05:34Z", paths));

  EXPECT_EQ(paths.outputDir, w.dir());
  EXPECT_EQ(paths.reportPath, platform::join(w.dir(), "ERA69_X_REPORT.md"));
  EXPECT_EQ(paths.jsonPath, platform::join(w.dir(), "ERA69_X.json"));
  EXPECT_EQ(paths.connectionLog, platform::join(w.dir(), "connection-log-era69-x.tsv"));
  EXPECT_EQ(paths.sha256sums, platform::join(w.dir(), "SHA256SUMS.txt"));
  EXPECT_EQ(testsupport::readAll(paths.reportPath), "# report\n");
  EXPECT_EQ(testsupport::readAll(paths.jsonPath),
            "{\n  \"status\": \"BLOCKED\",\n  \"note\": \"\\u003ca\\u003e \\u0026 \\u003cb\\u003e\"\n}\n");
  EXPECT_EQ(testsupport::readAll(paths.connectionLog),
            "timestamp_utc\tconnection_id\tresult\n"
            "2026-06-22T02:05:34Z\tlocal-era69-x\tno-network-no-runtime-mutation\n");

  std::vector<std::string> lines;
  for (const char* name : {"EXTRA.json", "ERA69_X_REPORT.md", "ERA69_X.json", "connection-log-era69-x.tsv"})
    lines.push_back(platform::sha256Hex(testsupport::readAll(platform::join(w.dir(), name))) + "  " + name);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(testsupport::readAll(paths.sha256sums), textutil::joinStrings(lines, "\n") + "\n");
  if (platform::hasPermissionBits()) {
    platform::FileInfo info;
    ASSERT_FALSE(platform::stat(paths.jsonPath, info));
    EXPECT_EQ(info.mode & 0777, 0644u);
    ASSERT_FALSE(platform::stat(w.dir(), info));
    EXPECT_EQ(info.mode & 0777, 0755u);
  }
}

TEST(StageEvidence, TheResultShapeSurvivesTheClosingFiles) {
  TempDir t;
  OutputDir held;
  ASSERT_FALSE(held.make(t.at("out")));
  EvidenceWriter w(held);
  jsonx::Value record = jsonx::Value::object();
  record.add("status", "PASS");
  FreezePaths paths;
  paths.outputDir = w.dir();
  paths.outputDirInRecord = true;
  paths.after.push_back({"copied_files", jsonx::Value::strings({"x"})});
  ASSERT_FALSE(writeStageEvidence(w, StageFiles::ofStem("era69-x"), "# r\n", record, "2026-06-22T02:05:34Z", paths));
  EXPECT_TRUE(paths.outputDirInRecord);
  ASSERT_EQ(paths.after.size(), 1u);
  EXPECT_EQ(paths.after[0].key, "copied_files");
  EXPECT_FALSE(paths.sha256sums.empty());
}

TEST(StageEvidence, FailureKeepsOnlyTheOutputDirAndNoManifest) {
  TempDir t;
  OutputDir held;
  ASSERT_FALSE(held.make(t.at("out")));
  EvidenceWriter w(held);
  t.mkdir("out/ERA69_X.json");  // the record's name is taken by a directory
  FreezePaths paths;
  paths.outputDir = w.dir();
  Error e = writeStageEvidence(w, {"ERA69_X_REPORT.md", "ERA69_X.json", "era69-x"}, "# r\n", jsonx::Value::object(),
                               "t", paths);
  ASSERT_TRUE(e);
  EXPECT_EQ(paths.outputDir, w.dir());
  EXPECT_EQ(paths.reportPath, "");
  EXPECT_EQ(paths.sha256sums, "");
  // Written ahead, so a failure before the seal places none of the files.
  EXPECT_FALSE(platform::exists(t.at("out/ERA69_X_REPORT.md")));
  EXPECT_FALSE(platform::exists(t.at("out/connection-log-era69-x.tsv")));
  EXPECT_FALSE(platform::exists(t.at("out/SHA256SUMS.txt")));
}

TEST(TrimRoot, RelativeOnlyUnderTheRoot) {
  TempDir t;
  const std::string root = t.at("root");
  EXPECT_EQ(trimRoot(root, platform::join({root, "docs", "a.json"})), platform::fromSlash("docs/a.json"));
  EXPECT_EQ(trimRoot(".", platform::fromSlash("deploy-logs/x/R.md")), platform::fromSlash("deploy-logs/x/R.md"));
  const std::string outside = t.at("elsewhere/R.md");
  EXPECT_EQ(trimRoot(root, outside), outside);
  EXPECT_EQ(trimRoot(".", outside), outside);  // no relative form between relative and absolute
  EXPECT_EQ(trimRoot(root, ""), "");
  EXPECT_EQ(trimRoot(root, root), ".");
}

TEST(Paths, DefaultOutputDirectoryTakesTheClock) {
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T04:05:34+02:00", clock));
  timeutil::setNowForTesting(clock);
  EXPECT_EQ(outputDirOrDefault("R", " ", "era69-x-").path(), platform::fromSlash("R/deploy-logs/era69-x-20260622T020534000Z"));
  EXPECT_EQ(outputDirOrDefault("", "", "p-").path(), platform::fromSlash("deploy-logs/p-20260622T020534000Z"));
  EXPECT_EQ(outputDirOrDefault("R", " out ", "p-").path(), " out ");
  EXPECT_EQ(createdUTC(settleTime(timeutil::Time{})), "2026-06-22T02:05:34Z");
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(settleRoot(" \t"), ".");
  EXPECT_EQ(settleRoot(" R"), " R");
}


TEST(StageFiles, OneStemGivesEveryName) {
  struct Case {
    const char* stem;
    StageFiles want;
  } cases[] = {
      {"era69-live-canary-ready-gate",
       {"ERA69_LIVE_CANARY_READY_GATE_REPORT.md", "ERA69_LIVE_CANARY_READY_GATE.json", "era69-live-canary-ready-gate"}},
      {"era69-operator-approval-inputs-template",
       {"ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE_REPORT.md", "ERA69_OPERATOR_APPROVAL_INPUTS_TEMPLATE.json",
        "era69-operator-approval-inputs-template"}},
      {"x", {"X_REPORT.md", "X.json", "x"}},
  };
  for (const auto& c : cases) {
    const StageFiles got = StageFiles::ofStem(c.stem);
    EXPECT_EQ(got.report, c.want.report);
    EXPECT_EQ(got.json, c.want.json);
    EXPECT_EQ(got.connection, c.want.connection);
  }
}

TEST(StageSpec, AReportNameOfItsOwnReplacesOnlyTheReport) {
  StageSpec stage{"era69-era88-operator-handoff", "T", {}};
  EXPECT_EQ(stage.files().report, "ERA69_ERA88_OPERATOR_HANDOFF_REPORT.md");
  stage.reportName = "ERA69_ERA88_OPERATOR_HANDOFF.md";
  const StageFiles f = stage.files();
  EXPECT_EQ(f.report, "ERA69_ERA88_OPERATOR_HANDOFF.md");
  EXPECT_EQ(f.json, "ERA69_ERA88_OPERATOR_HANDOFF.json");
  EXPECT_EQ(f.connection, "era69-era88-operator-handoff");
}

// A small stage for the frame: a record with a status, a note taken from its input, and
// optionally a file of its own.
struct Probe {
  std::string createdUTC;
  std::string status;
  std::string root;
  std::string note;
  bool ownWritten = false;
  std::vector<std::string> findings;
  std::string stoppedBy;  // not a field of the record

  jsonx::Value toJSON() const {
    jsonx::Value v = jsonx::Value::object();
    v.add("created_utc", createdUTC);
    v.add("status", status);
    v.add("root", root);
    v.add("note", note);
    v.add("own_written", ownWritten);
    v.add("findings", jsonx::Value::stringsOrNull(findings));
    return v;
  }
};

Probe runProbe(std::string_view root, const timeutil::Time& now, const std::string& note) {
  Probe p;
  p.createdUTC = createdUTC(now);
  p.status = "READY";
  p.root = std::string(root);
  p.note = note;
  if (note.empty()) p.findings.push_back("note missing");
  return p;
}

Error writeOwn(const EvidenceWriter& w, Probe& p, std::vector<jsonx::Member>& extra) {
  std::string written;
  if (Error e = w.write("OWN.txt", p.note, &written)) return e;
  p.ownWritten = true;
  extra.push_back({"own_path", written});
  return {};
}

const StageSpec kProbeSpec{"era69-probe", "Probe Stage", {{"Inputs", {"note", "own_written"}}}, {"own_path"}};

TEST(Freeze, RunsTheStageWritesItsFilesAndClosesTheDirectory) {
  TempDir t;
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T04:05:34+02:00", clock));
  timeutil::setNowForTesting(clock);
  const Stage<Probe, std::string> stage{kProbeSpec, runProbe, writeOwn};
  FreezeResult<Probe> r;
  ASSERT_FALSE(freeze(stage, t.path(), " ", {}, r, "n-1"));
  timeutil::setNowForTesting(timeutil::Time{});

  const std::string dir = t.at("deploy-logs/era69-probe-20260622T020534000Z");
  EXPECT_EQ(r.paths.outputDir, dir);
  EXPECT_EQ(r.paths.reportPath, platform::join(dir, "ERA69_PROBE_REPORT.md"));
  EXPECT_EQ(r.paths.connectionLog, platform::join(dir, "connection-log-era69-probe.tsv"));
  EXPECT_EQ(r.paths.extraPath("own_path"), platform::join(dir, "OWN.txt"));
  EXPECT_EQ(r.record.root, t.path());
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Probe Stage\n\nstatus: READY\ncreated_utc: 2026-06-22T02:05:34Z\n"
            "\n## Inputs\n\n- note: n-1\n- own_written: true\n"
            "\n## Findings\n\n- none\n");
  EXPECT_EQ(testsupport::readAll(r.paths.jsonPath), jsonx::evidenceJSON(r.record.toJSON()));
  EXPECT_NE(testsupport::readAll(r.paths.sha256sums).find("  OWN.txt\n"), std::string::npos);

  EXPECT_EQ(keysOf(r.toJSON()), (std::vector<std::string>{"created_utc", "status", "root", "note", "own_written", "findings",
                                             "output_dir", "report_path", "json_path", "own_path", "connection_log",
                                             "sha256sums"}));
}

TEST(Freeze, AFailureKeepsOnlyTheOutputDirectory) {
  TempDir t;
  const std::string blocker = t.write("blocker", "x");
  const Stage<Probe, std::string> stage{kProbeSpec, runProbe, writeOwn};
  FreezeResult<Probe> r;
  EXPECT_TRUE(freeze(stage, t.path(), platform::join(blocker, "out"), {}, r, "n"));
  EXPECT_EQ(r.paths.outputDir, platform::join(blocker, "out"));
  EXPECT_EQ(r.paths.reportPath, "");
  EXPECT_EQ(r.paths.extraPath("own_path"), "");
  EXPECT_EQ(r.toJSON().getString("own_path"), "");  // the key is there, empty

  // The closing files fail after the stage's own file was written ahead: it is not placed, and
  // its path is not reported.
  t.mkdir("out/ERA69_PROBE.json");
  EXPECT_TRUE(freeze(stage, t.path(), t.at("out"), {}, r, "n"));
  EXPECT_FALSE(platform::exists(t.at("out/OWN.txt")));
  EXPECT_EQ(r.paths.extraPath("own_path"), "");
  EXPECT_EQ(r.paths.sha256sums, "");
}

// A stage that writes a note into a folder "side" below its root before its evidence.
int sideRuns = 0;
Probe runBeside(std::string_view root, const timeutil::Time& now, const std::string& note) {
  ++sideRuns;
  Probe p = runProbe(root, now, note);
  OutputDir side;
  if (side.hold(FolderPath(std::string(root), "side")) || side.write("NOTE.txt", note)) p.status = "BLOCKED";
  return p;
}
std::vector<FolderPath> besideFolders(std::string_view root) { return {FolderPath(std::string(root), "side")}; }

// Every folder such a stage writes is held before the run: one held by another, a link on the
// way to it, or an evidence directory that cannot be made refuses the freeze before anything is
// written, and nothing is made.
TEST(Freeze, AStageWritingBesideItsDirectoryHoldsEveryFolderFirst) {
  const Stage<Probe, std::string> stage{kProbeSpec, runBeside, nullptr, besideFolders};
  struct Case {
    const char* what;
    const char* held;  // a folder whose lock another holds, or nullptr
    const char* link;  // a folder that is a link, or nullptr
    const char* file;  // a file where a folder should be, or nullptr
    bool runs;
  } cases[] = {
      {"the folder beside held", "side", nullptr, nullptr, false},
      {"the evidence directory held", "out", nullptr, nullptr, false},
      {"a link at the folder beside", nullptr, "side", nullptr, false},
      {"a file at the evidence directory", nullptr, nullptr, "out", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t, elsewhere;
    t.mkdir("side");
    if (c.held) t.mkdir(c.held);
    if (c.file) t.write(c.file, "x");
    if (c.link) {
      ASSERT_FALSE(platform::removeAll(t.at(c.link)));
      if (platform::makeSymlink(elsewhere.path(), t.at(c.link))) continue;  // no symbolic links here
    }
    platform::FileLock other;
    bool taken = false;
    if (c.held) {
      ASSERT_FALSE(other.tryLock(platform::join(t.at(c.held), kOutputLockName), taken));
      ASSERT_TRUE(taken);
    }
    sideRuns = 0;
    FreezeResult<Probe> r;
    const Error e = freeze(stage, t.path(), t.at("out"), {}, r, "n");
    ASSERT_TRUE(e);
    EXPECT_EQ(sideRuns, c.runs ? 1 : 0);
    EXPECT_EQ(platform::exists(t.at("side/NOTE.txt")), c.runs);
    EXPECT_TRUE(testsupport::names(elsewhere.path()).empty());
    if (c.held) {
      // The evidence directory is the output; the folder beside is named as a folder.
      const std::string kind = std::string(c.held) == "out" ? "output directory" : "folder";
      EXPECT_EQ(e.text(), kind + " is in use by another run: " + t.at(c.held));
    }
    // An evidence directory made for a run that is then refused goes with it.
    if (!c.runs && !(c.held && std::string(c.held) == "out") && !c.file) {
      EXPECT_FALSE(platform::exists(t.at("out")));
    }
    if (c.file) {
      EXPECT_EQ(testsupport::readAll(t.at(c.file)), "x");
    }
    if (c.link) {
      EXPECT_EQ(e.kind(), Error::Kind::Link) << e.text();
    }
    if (!c.file) {
      EXPECT_FALSE(platform::exists(t.at("out/ERA69_PROBE.json")));
    }
  }
}

// An acting stage (its run writes the note beside its directory) writes ahead: a directory that
// cannot take its evidence (an entry of another kind at one of its names) refuses it before it
// runs; a failure once it has run says what took effect and which files are missing.
std::string noteWritten(const Probe& p) { return p.status == "READY" ? "the note was written (side/NOTE.txt)" : ""; }
const StageSpec kActingSpec{"era69-probe", "Probe Stage", {{"Inputs", {"note"}}}};

TEST(Freeze, AnActingStageWritesAheadAndTellsWhatTookEffect) {
  const Stage<Probe, std::string> stage{kActingSpec, runBeside, nullptr, besideFolders, noteWritten};
  for (const char* name :
       {"ERA69_PROBE_REPORT.md", "ERA69_PROBE.json", "connection-log-era69-probe.tsv", "SHA256SUMS.txt"}) {
    SCOPED_TRACE(std::string("a folder at ") + name);
    TempDir t;
    t.mkdir(std::string("out/") + name);
    sideRuns = 0;
    FreezeResult<Probe> r;
    const Error e = freeze(stage, t.path(), t.at("out"), {}, r, "n");
    EXPECT_TRUE(e);
    EXPECT_EQ(sideRuns, 0);
    EXPECT_FALSE(platform::exists(t.at("side/NOTE.txt")));
  }

  // The closing files are placed all or none: whichever fails, none of them is in place.
  for (const char* failing :
       {"connection-log-era69-probe.tsv", "ERA69_PROBE_REPORT.md", "ERA69_PROBE.json", "SHA256SUMS.txt"}) {
    SCOPED_TRACE(failing);
    TempDir t;
    platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
      if (platform::baseName(path) == failing) return Error::make("disk full");
      return {};
    });
    FreezeResult<Probe> r;
    const Error e = freeze(stage, t.path(), t.at("out"), {}, r, "n");
    platform::setBeforeRenameHookForTests({});
    ASSERT_TRUE(e);
    EXPECT_TRUE(platform::exists(t.at("side/NOTE.txt")));
    EXPECT_EQ(e.text(), "the note was written (side/NOTE.txt): the act took effect, but its evidence in " +
                            t.at("out") +
                            " is not finished (missing: ERA69_PROBE_REPORT.md, ERA69_PROBE.json, "
                            "connection-log-era69-probe.tsv, SHA256SUMS.txt): disk full");
    for (const char* name :
         {"connection-log-era69-probe.tsv", "ERA69_PROBE_REPORT.md", "ERA69_PROBE.json", "SHA256SUMS.txt"})
      EXPECT_FALSE(platform::exists(platform::join(t.at("out"), name))) << name;
  }

  // Written in full, the evidence is what a stage that does not act writes.
  TempDir t;
  FreezeResult<Probe> r;
  ASSERT_FALSE(freeze(stage, t.path(), t.at("out"), {}, r, "n"));
  EXPECT_TRUE(sumsBooleanCheck(t.at("out")));
  EXPECT_EQ(testsupport::readAll(r.paths.jsonPath), jsonx::evidenceJSON(r.record.toJSON()));
  EXPECT_EQ(r.paths.connectionLog, platform::join(t.at("out"), "connection-log-era69-probe.tsv"));
}

// An acting stage that freezes a step of its own (a stage that does not act, into its default
// folder) and then writes its note, or is stopped before it ("stop").
const Stage<Probe, std::string> kStep{{"era69-step", "Step", {{"Inputs", {"note"}}}}, runProbe};
Probe runWithStep(std::string_view root, const timeutil::Time& now, const std::string& note) {
  FreezeResult<Probe> step;
  if (Error e = freeze(kStep, root, "", now, step, note)) {
    Probe p = runProbe(root, now, note);
    p.status = "BLOCKED";
    p.stoppedBy = "step_error=" + e.text();
    return p;
  }
  if (note == "stop") {
    Probe p = runProbe(root, now, note);
    p.status = "BLOCKED";
    p.stoppedBy = "note_write_failed";
    return p;
  }
  return runBeside(root, now, note);
}
std::string probeStopped(const Probe& p) { return p.stoppedBy; }

// A run stopped before its act writes nothing: an earlier run's evidence stays byte for byte, the
// folder its step made (under a name of its own, as the earlier run's step has the default name
// of the same second) is taken back, and the result names the finding. A run that goes on keeps
// its step's folder beside the earlier one's.
TEST(Freeze, AStoppedRunLeavesTheEarlierEvidenceAndTakesBackItsSteps) {
  const Stage<Probe, std::string> stage{kActingSpec, runWithStep, nullptr, besideFolders, noteWritten, probeStopped};
  auto listing = [](const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& name : testsupport::names(dir)) {
      const std::string path = platform::join(dir, name);
      platform::FileInfo fi;
      EXPECT_FALSE(platform::lstat(path, fi));
      out.push_back(name + (fi.isDir() ? "/" : ": " + testsupport::readAll(path)));
    }
    return out;
  };
  TempDir t;
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T02:05:34Z", clock));
  timeutil::setNowForTesting(clock);
  FreezeResult<Probe> first;
  ASSERT_FALSE(freeze(stage, t.path(), t.at("out"), {}, first, "n"));
  const std::vector<std::string> before = listing(t.at("out"));
  const std::vector<std::string> steps = testsupport::names(t.at("deploy-logs"));
  EXPECT_EQ(steps, std::vector<std::string>{"era69-step-20260622T020534000Z"});

  FreezeResult<Probe> r;
  const Error e = freeze(stage, t.path(), t.at("out"), {}, r, "stop");
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(r.record.status, "BLOCKED");
  EXPECT_EQ(r.toJSON().getString("stopped_by"), "note_write_failed");
  EXPECT_EQ(r.paths.reportPath, "");
  EXPECT_EQ(listing(t.at("out")), before);
  EXPECT_EQ(testsupport::names(t.at("deploy-logs")), steps);
  EXPECT_TRUE(sumsBooleanCheck(t.at("out")));

  ASSERT_FALSE(freeze(stage, t.path(), t.at("out"), {}, r, "m"));
  timeutil::setNowForTesting(timeutil::Time{});
  EXPECT_EQ(r.toJSON().find("stopped_by"), nullptr);
  EXPECT_EQ(testsupport::names(t.at("deploy-logs")),
            (std::vector<std::string>{"era69-step-20260622T020534000Z", "era69-step-20260622T020534001Z"}));
  EXPECT_TRUE(sumsBooleanCheck(t.at("deploy-logs/era69-step-20260622T020534001Z")));
  EXPECT_TRUE(sumsBooleanCheck(t.at("out")));
}

// A run without an output makes its default folder new: where a folder has the default name of
// its second (a run of the same second, a step's, an operator's own), it takes the next name of
// that second, and the folder there keeps every byte. The same for a stage that acts (its folder
// held before it runs) and one that does not (held after).
TEST(Freeze, ARunWithoutAnOutputNeverWritesIntoAFolderThatIsThere) {
  const Stage<Probe, std::string> plain{kProbeSpec, runProbe, writeOwn};
  const Stage<Probe, std::string> acting{kActingSpec, runBeside, nullptr, besideFolders, noteWritten};
  const std::string first = "deploy-logs/era69-probe-20260622T020534000Z";
  const std::string next = "deploy-logs/era69-probe-20260622T020534001Z";
  struct Case {
    const char* what;
    void (*there)(TempDir& t, const std::string& first);  // what is at the default name before the run
  } cases[] = {
      {"an earlier run of the same second",
       [](TempDir& t, const std::string&) {
         FreezeResult<Probe> r;
         const Stage<Probe, std::string> stage{kProbeSpec, runProbe, writeOwn};
         ASSERT_FALSE(freeze(stage, t.path(), "", {}, r, "op-1"));
       }},
      {"an operator's own folder",
       [](TempDir& t, const std::string& first) {
         t.write(first + "/notes.txt", "the operator's notes\n");
         t.write(first + "/SHA256SUMS.txt", platform::sha256Hex("the operator's notes\n") + "  notes.txt\n");
       }},
      {"an empty folder", [](TempDir& t, const std::string& first) { t.mkdir(first); }},
  };
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T02:05:34Z", clock));
  for (const Case& c : cases)
    for (const auto* stage : {&plain, &acting}) {
      SCOPED_TRACE(std::string(c.what) + (stage == &acting ? ", an acting stage" : ""));
      TempDir t;
      timeutil::setNowForTesting(clock);
      c.there(t, first);
      const std::map<std::string, std::string> before = testsupport::treeBytes(t.at(first));
      FreezeResult<Probe> r;
      const Error e = freeze(*stage, t.path(), "", {}, r, "op-2");
      timeutil::setNowForTesting(timeutil::Time{});
      ASSERT_FALSE(e) << e.text();
      EXPECT_EQ(testsupport::treeBytes(t.at(first)), before);
      EXPECT_EQ(testsupport::names(t.at("deploy-logs")),
                (std::vector<std::string>{"era69-probe-20260622T020534000Z", "era69-probe-20260622T020534001Z"}));
      EXPECT_EQ(r.paths.outputDir, t.at(next));
      EXPECT_EQ(r.paths.reportPath, platform::join(t.at(next), "ERA69_PROBE_REPORT.md"));
      EXPECT_EQ(r.record.note, "op-2");
      EXPECT_NE(testsupport::readAll(r.paths.reportPath).find("- note: op-2\n"), std::string::npos);
      EXPECT_TRUE(sumsBooleanCheck(t.at(next)));
    }
}

// The default folder is made new by the hold itself (an exclusive make), not by a look before
// it: a folder made at the picked name after the pick gives way to the next name as well. A
// writer whose default names the second alone ("...hhmmssZ") and one whose defaults lie
// elsewhere count the thousandths up the same way; an entry at the name that is no folder
// refuses the run, as it did; the holds of one run share the folder made.
TEST(DefaultFolder, TheHoldMakesItNewWhateverTookTheNameSinceThePick) {
  timeutil::Time clock;
  ASSERT_FALSE(timeutil::parseRFC3339("2026-06-22T02:05:34Z", clock));
  struct Case {
    const char* what;
    bool plain;
    const char* folder;
    const char* first;
    const char* next;
  } cases[] = {
      {"an evidence folder", false, "deploy-logs", "deploy-logs/p-20260622T020534000Z",
       "deploy-logs/p-20260622T020534001Z"},
      {"a stamp of the second alone", true, "deploy-logs", "deploy-logs/p-20260622T020534Z",
       "deploy-logs/p-20260622T020534001Z"},
      {"a folder of the program's elsewhere", true, "workshop/freezes", "workshop/freezes/p-20260622T020534Z",
       "workshop/freezes/p-20260622T020534001Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const FolderPath at = defaultFolder(t.path(), "p-", clock, c.plain, c.folder);
    EXPECT_EQ(at.path(), t.at(c.first));
    // Another run makes the folder between the pick and this run's hold, and writes its file.
    t.write(std::string(c.first) + "/theirs.txt", "theirs\n");
    OutputDir held;
    ASSERT_FALSE(held.make(at));
    EXPECT_EQ(held.path(), t.at(c.next));
    EXPECT_TRUE(held.madeFolder());
    ASSERT_FALSE(held.write("mine.txt", "mine\n"));
    EXPECT_EQ(testsupport::names(t.at(c.first)), std::vector<std::string>{"theirs.txt"});
    // A second hold of the run goes to the folder made, not to a third name.
    OutputDir again;
    ASSERT_FALSE(again.hold(at));
    EXPECT_EQ(again.path(), t.at(c.next));
    EXPECT_EQ(testsupport::readAll(platform::join(again.path(), "mine.txt")), "mine\n");
  }

  // Picked while the name was free, and a file put there since: refused, nothing else made.
  TempDir t;
  const FolderPath at = defaultFolder(t.path(), "p-", clock);
  t.write("deploy-logs/p-20260622T020534000Z", "a file\n");
  OutputDir held;
  EXPECT_TRUE(held.make(at));
  EXPECT_EQ(testsupport::names(t.at("deploy-logs")), std::vector<std::string>{"p-20260622T020534000Z"});
  EXPECT_EQ(testsupport::readAll(t.at("deploy-logs/p-20260622T020534000Z")), "a file\n");

  // In an empty parent the default name stays the one of the second; a run that writes nothing
  // there leaves no folder.
  TempDir empty;
  {
    OutputDir unwritten;
    ASSERT_FALSE(unwritten.hold(defaultFolder(empty.path(), "p-", clock)));
    EXPECT_EQ(unwritten.path(), empty.at("deploy-logs/p-20260622T020534000Z"));
  }
  EXPECT_EQ(testsupport::names(empty.path()), std::vector<std::string>{});
}

// The folders beside a stage's directory for the nesting under test: one at nestedBelow, then
// "busy", which another holds.
std::string nestedBelow;
std::vector<FolderPath> nestedFolders(std::string_view root) {
  return {FolderPath(std::string(root), nestedBelow), FolderPath(std::string(root), "busy")};
}

// A run refused at its last folder, after the folders before it were made and held inside one
// another: every folder the run made goes, whatever holds whom.
TEST(Freeze, ARefusedRunLeavesNoneOfTheFoldersItMadeInsideOneAnother) {
  const Stage<Probe, std::string> stage{kProbeSpec, runBeside, nullptr, nestedFolders};
  struct Case {
    const char* what;
    const char* output;  // the evidence directory, below the root
    const char* beside;  // the folder beside it, below the root
  } cases[] = {
      {"the evidence directory inside the folder beside", "docs/era69/out", "docs/era69"},
      {"the folder beside inside the evidence directory", "out", "out/docs/era69"},
      {"both in a folder the evidence directory's hold made", "new/out", "new/side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.mkdir("busy");
    platform::FileLock other;
    bool taken = false;
    ASSERT_FALSE(other.tryLock(platform::join(t.at("busy"), kOutputLockName), taken));
    ASSERT_TRUE(taken);
    nestedBelow = c.beside;
    sideRuns = 0;
    FreezeResult<Probe> r;
    const Error e = freeze(stage, t.path(), t.at(c.output), {}, r, "n");
    EXPECT_EQ(e.text(), "folder is in use by another run: " + t.at("busy"));
    EXPECT_EQ(sideRuns, 0);
    EXPECT_EQ(testsupport::names(t.path()), std::vector<std::string>{"busy"});
  }
}

}  // namespace
}  // namespace evidencekit

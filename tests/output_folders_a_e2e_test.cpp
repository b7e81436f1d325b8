// The output folder of the agent mesh, conductor, console gate, discovery, admission, topology,
// pre-control and node-factory verbs as a black box: each verb holds its folder as one run's.
// A killed run's temporary files of the names the verb writes are gone after the next run (a
// user's file of the same form with another base stays), and while another holder has the
// folder's lock the verb is refused and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "tests/swapped_folder.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

const char* const kSums = "SHA256SUMS.txt";
const char* const kUserTemp = ".notes.md.tmp-1-2-3";

// One verb: its words (a word "@rel" is the path rel below the test's directory, "@" the
// directory itself; "@out" is the output folder), the files it writes into the folder and the
// holder its refusal names.
struct Verb {
  Strings words;
  Strings written;
  std::string holder;
};

// The tree every verb runs on: its root, a scope file for the discovery and admission verbs
// and an (empty) mission directory for the closeout.
void fixture(const TempDir& t) {
  t.write("scope.json",
          R"({"schema":"tavrin.discovery.scope.v3","mode":"read_only","operator_approved":true,)"
          R"("authorized_cidrs":["10.0.0.0/8"],"read_only_protocols":["snmp-read","lldp"],)"
          R"("admission_permitted":false,)"
          R"("authorized_asset_seed":[{"id":"gw-01","kind":"gateway","address":"10.0.0.1"}]})");
  t.mkdir("missions");
}

ProgramResult run(const TempDir& t, const Strings& words) {
  Strings args;
  for (const auto& w : words)
    args.push_back(w.empty() || w[0] != '@' ? w : w.size() == 1 ? t.path() : t.at(w.substr(1)));
  return testsupport::runProgram(testsupport::tavrinctlBin(), args);
}

std::string leftover(const std::string& name) { return "." + name + ".tmp-1-2-3"; }

// The name of the mission file that `agent task create` writes for goal "g" and scope "s".
std::string missionFile() {
  TempDir t;
  ProgramResult r = run(t, {"agent", "task", "create", "--output", "@m", "--goal", "g", "--scope", "s", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(r.out, v)) << r.out;
  return v.getString("mission_id") + ".json";
}

// A verb that freezes the test's directory as its root: the words before the root and the
// output, the files it writes besides the manifest.
Verb rootFreeze(Strings words, Strings written) {
  words.insert(words.end(), {"--root", "@", "--output", "@out"});
  written.push_back(kSums);
  return {std::move(words), std::move(written), "freeze"};
}

std::vector<Verb> verbs() {
  return {
      {{"agent", "evidence", "freeze", "--output", "@out"}, {"ERA24_AGENT_MESH_EVIDENCE_REPORT.md", kSums}, "freeze"},
      {{"agent", "closeout", "--mission-dir", "@missions", "--output", "@out"},
       {"AGENT_MISSION_CLOSEOUT_REPORT.md", kSums},
       "freeze"},
      {{"agent", "task", "create", "--output", "@out", "--goal", "g", "--scope", "s"}, {missionFile()}, "task create"},
      rootFreeze({"knowledge", "freeze"}, {"ERA26_KNOWLEDGE_SKILL_FACTORY_REPORT.md"}),
      rootFreeze({"security", "freeze"}, {"ERA27_SECURITY_GUARDIAN_HEALER_REPORT.md"}),
      rootFreeze({"scale", "freeze"}, {"ERA28_SIMULATION_SCALE_INTELLIGENCE_REPORT.md"}),
      rootFreeze({"marketplace", "freeze"}, {"ERA29_FEDERATION_ECONOMY_MARKETPLACE_REPORT.md"}),
      rootFreeze({"console", "freeze"}, {"ERA30_OPERATOR_CONSOLE_REPORT.md"}),
      // The console gates' zip is written by its path: its leftovers go all the same.
      rootFreeze({"console", "productize-freeze"},
                 {"ERA260_PILOT_REHEARSAL_CLOSEOUT_REPORT.md",
                  "tavrin-era231-era260-operator-console-productization-v1.zip"}),
      rootFreeze({"console", "gate-freeze"},
                 {"ERA286_OPERATOR_CONSOLE_EXECUTION_GATE_CLOSEOUT_REPORT.md",
                  "tavrin-era261-era286-operator-console-execution-gate-hardening-v1.zip"}),
      rootFreeze({"console", "production-freeze"},
                 {"ERA300_PRODUCTION_READINESS_CLOSEOUT_REPORT.md",
                  "tavrin-era287-era300-production-readiness-gate-v1.zip"}),
      rootFreeze({"console", "deployment-auth-freeze"},
                 {"ERA320_DEPLOYMENT_AUTHORIZATION_READINESS_CLOSEOUT_REPORT.md",
                  "tavrin-era301-era320-deployment-authorization-readiness-v1.zip"}),
      rootFreeze({"recommendation", "conductor-freeze"}, {"ERA113_ERA120_AI_CONDUCTOR_REPORT.md"}),
      {{"discovery", "scope-freeze", "--input", "@scope.json", "--output", "@out"},
       {"ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md", kSums},
       "freeze"},
      {{"admission", "simulate", "--scope", "@scope.json", "--output", "@out"},
       {"ERA99_ADMISSION_REGISTRY_V2_REPORT.md", kSums},
       "simulation"},
      {{"topology", "evidence", "--runtime-sha", "abc", "--output", "@out"},
       {"ERA22_GATE5_SIM_REPORT.md", kSums},
       "run"},
      {{"topology", "evidence", "--gate", "gate10", "--runtime-sha", "abc", "--output", "@out"},
       {"ERA22_GATE10_SIM_REPORT.md", kSums},
       "run"},
      rootFreeze({"topology", "console-freeze"}, {"ERA105_ERA112_TOPOLOGY_CONSOLE_REPORT.md"}),
      rootFreeze({"precontrol", "certify-freeze"}, {"ERA121_ERA125_PRECONTROL_CERTIFICATION_REPORT.md"}),
      rootFreeze({"node-factory", "certify-freeze"}, {"ERA139_TAVRINCTL_FACTORY_UX_REPORT.md"}),
      rootFreeze({"node-factory", "api-freeze"}, {"ERA140_FACTORY_API_SURFACE_REPORT.md"}),
      {{"node-factory", "evidence", "--output", "@out", "--vmid", "301", "--node-id", "node-d", "--mgmt-ip",
        "192.168.10.31", "--tavrin-ip", "10.44.0.31", "--runtime-sha", "abc123"},
       {"NODE_FACTORY_REPORT.md", kSums},
       "run"},
  };
}

std::string traceOf(const Verb& v) {
  std::string s;
  for (const auto& w : v.words) s += (s.empty() ? "" : " ") + w;
  return s;
}

TEST(OutputFolders, ADeadRunsTemporaryFilesOfTheVerbsNamesGo) {
  for (const Verb& v : verbs()) {
    SCOPED_TRACE(traceOf(v));
    TempDir t;
    fixture(t);
    for (const auto& name : v.written) t.write("out/" + leftover(name), "half a file");
    t.write(std::string("out/") + kUserTemp, "a user's file");
    ProgramResult r = run(t, v.words);
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << r.err;
    for (const auto& name : v.written) {
      EXPECT_EQ(testsupport::typeOf(t.at("out/" + name)), platform::FileType::Regular) << name << "\n" << r.err;
      EXPECT_EQ(testsupport::typeOf(t.at("out/" + leftover(name))), platform::FileType::Missing) << name;
    }
    EXPECT_EQ(testsupport::readAll(t.at(std::string("out/") + kUserTemp)), "a user's file");
    EXPECT_EQ(testsupport::typeOf(t.at(std::string("out/") + evidencekit::kOutputLockName)),
              platform::FileType::Missing);
    if (platform::exists(t.at(std::string("out/") + kSums))) {
      EXPECT_EQ(testsupport::readAll(t.at(std::string("out/") + kSums)).find(".tmp-"), std::string::npos);
    }
  }
}

// A file of the output folder that the freeze cannot read (an operator's, which the run did not
// write) refuses the freeze, named in its answer, and nothing of the run's takes a name there: a
// line with no digest for it would make a manifest that the checks and `sha256sum --strict -c`
// refuse. The console gate freeze (which zips the folder's files) refused so already; the
// topology console, pre-control and conductor freezes sealed such a folder with that line.
TEST(OutputFolders, AFileTheFreezeCannotReadRefusesIt) {
  const Strings freezes = {"console gate-freeze", "topology console-freeze", "precontrol certify-freeze",
                           "recommendation conductor-freeze"};
  int ran = 0;
  for (const Verb& v : verbs()) {
    const std::string words = traceOf(v);
    if (std::none_of(freezes.begin(), freezes.end(),
                     [&](const std::string& f) { return words.rfind(f + " ", 0) == 0; }))
      continue;
    SCOPED_TRACE(words);
    ran++;
    TempDir t;
    fixture(t);
    const std::string locked = t.write("out/operator-notes.md", "notes\n");
    Strings args;
    for (const auto& w : v.words) args.push_back(w.empty() || w[0] != '@' ? w : w.size() == 1 ? t.path() : t.at(w.substr(1)));
    ProgramResult r;
    {
      testsupport::DeniedFile denied(locked);
      r = testsupport::runDenied(testsupport::tavrinctlBin(), args);
    }
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_NE((r.out + r.err).find(locked), std::string::npos) << r.out << r.err;
    EXPECT_EQ(testsupport::names(t.at("out")), Strings{"operator-notes.md"});
  }
  EXPECT_EQ(ran, 4);
}

TEST(OutputFolders, AFolderHeldByAnotherIsRefusedUntouched) {
  for (const Verb& v : verbs()) {
    SCOPED_TRACE(traceOf(v));
    TempDir t;
    fixture(t);
    const std::string out = t.mkdir("out");
    t.write(std::string("out/") + kUserTemp, "a user's file");
    platform::FileLock held;
    bool taken = false;
    ASSERT_FALSE(held.tryLock(platform::join(out, evidencekit::kOutputLockName), taken));
    ASSERT_TRUE(taken);
    const Strings before = testsupport::names(out);
    ProgramResult r = run(t, v.words);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("output directory is in use by another " + v.holder + ": " + out + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::names(out), before);
    EXPECT_EQ(testsupport::readAll(t.at(std::string("out/") + kUserTemp)), "a user's file");
  }
}

// The default evidence folder below the root (deploy-logs/<prefix><stamp>) is the program's:
// it is made through the root held open, and a link at deploy-logs is refused with a message
// that says so, nothing written where it leads. The root is the operator's, taken as named: a
// link there is followed.
// Verbs that write a default folder below deploy-logs in the root they are given.
const std::vector<Strings>& defaultFolderVerbs() {
  static const std::vector<Strings> defaults = {
      {"canary", "plan-freeze"},
      {"bridge", "plan-freeze"},
      {"node-factory", "certify-freeze"},
      {"sequence", "era69-operator-action-freeze"},
  };
  return defaults;
}

TEST(OutputFolders, ADefaultFolderBelowTheRootIsNeverReachedThroughALink) {
  for (const Strings& words : defaultFolderVerbs()) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    TempDir t;
    const std::string victim = t.mkdir("victim");
    t.mkdir("root");
    if (platform::makeSymlink(victim, t.at("root/deploy-logs"))) GTEST_SKIP() << "no symbolic links here";
    Strings args = words;
    args.insert(args.end(), {"--root", "@root"});
    ProgramResult r = run(t, args);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(t.at("root/deploy-logs") +
                         " is a link; links are not followed (make it a folder, or mount the other disk there)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::names(victim), Strings{});

    ASSERT_FALSE(platform::makeSymlink(t.mkdir("real"), t.at("linked-root")));
    args = words;
    args.insert(args.end(), {"--root", "@linked-root"});
    r = run(t, args);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(testsupport::names(t.at("real")), Strings{"deploy-logs"});
    EXPECT_EQ(testsupport::names(t.at("real/deploy-logs")).size(), 1u);
  }
}

// A root named with a step back after a link ("<link>/../root"), which the system reads one step up
// from where the link leads: each verb's default folder is made there, and its answer names it,
// and every file in it, by paths that lead there, the step back kept (cleaned by its text, they
// would name "<dir>/root", another place or none); nothing in the answer says the folder moved.
TEST(OutputFolders, ADefaultFolderBelowARootNamedWithAStepBackIsNamedWhereItIs) {
  if (platform::separator() != '/') GTEST_SKIP() << "Windows reads a step back by its text";
  for (const Strings& words : defaultFolderVerbs()) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    TempDir t;
    t.mkdir("real/root");
    if (platform::makeSymlink(t.mkdir("real/sub"), t.at("link"))) GTEST_SKIP() << "no symbolic links here";
    Strings args = words;
    args.insert(args.end(), {"--root", t.at("link") + "/../root", "--json"});
    const ProgramResult r = run(t, args);
    EXPECT_EQ(r.err.find("no longer leads"), std::string::npos) << r.err;
    EXPECT_FALSE(platform::exists(t.at("root")));
    const Strings made = testsupport::names(t.at("real/root/deploy-logs"));
    ASSERT_EQ(made.size(), 1u) << r.err;
    const std::string folder = t.at("real/root/deploy-logs/" + made[0]);
    jsonx::Value v;
    ASSERT_FALSE(jsonx::parse(r.out, v)) << r.out << r.err;
    const std::string named = v.getString("output_dir");
    EXPECT_TRUE(platform::sameFile(named, folder)) << named;
    int files = 0;
    for (const jsonx::Member& m : v.members()) {
      if (!m.value.isString() || m.key == "output_dir" || m.value.asString().rfind(named + "/", 0) != 0) continue;
      files++;
      const std::string& file = m.value.asString();
      EXPECT_TRUE(platform::sameFile(file, platform::join(folder, platform::baseName(file)))) << m.key << ": " << file;
    }
    EXPECT_GT(files, 0) << r.out;
  }
}

// The root renamed aside while a freeze is held at its seal, a link to a sibling tree put at its
// name: the freeze seals the folder it holds (below the renamed root) whole, and says that the
// path it names that folder by (its default folder below the root, or the operator's own output
// there) no longer leads to it: no pass, and nothing changed in the sibling.
TEST(OutputFolders, TheRootRenamedDuringAFreezeIsSaid) {
  // The words, and the output below the root ("" for the default).
  const std::vector<std::pair<Strings, std::string>> cases = {
      {{"canary", "plan-freeze"}, ""},
      {{"bridge", "plan-freeze"}, ""},
      {{"sequence", "era69-scope-review-freeze"}, ""},
      {{"canary", "plan-freeze"}, "out"},
      {{"sequence", "era69-scope-review-freeze"}, "out"},
      // Freezes that seal their folder themselves, not as a stage: asked by the verbs' one frame.
      {{"era22", "objective-freeze"}, "out"},
      {{"era22", "closeout-audit-freeze"}, "out"},
      {{"era22", "soak-status-freeze"}, "out"},
      {{"era22", "final-sequence-freeze"}, "out"},
      {{"recovery", "partial-failure-evidence-freeze"}, "out"},
  };
  for (const auto& [words, output] : cases) {
    SCOPED_TRACE(words[0] + " " + words[1] + (output.empty() ? "" : ", --output below the root"));
    TempDir t;
    t.mkdir("root");
    t.write("sibling/deploy-logs/notes.md", "the sibling's own\n");
    const auto siblingBefore = swapped::listing(t.at("sibling"));
    Strings args = words;
    args.insert(args.end(), {"--root", t.at("root")});
    if (!output.empty()) args.insert(args.end(), {"--output", t.at("root/" + output)});
    bool reached = false, swappedIn = false;
    const ProgramResult r = swapped::runSwapped(testsupport::tavrinctlBin(), args, "output-seal", t.at("root"),
                                                t.at("sibling"), reached, swappedIn, t.path());
    ASSERT_TRUE(reached) << r.out << r.err;
    if (!swappedIn) GTEST_SKIP() << "links cannot be made here";
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string named = output.empty() ? t.at("root/deploy-logs") : t.at("root/" + output);
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" no longer leads to the folder this run sealed"), std::string::npos) << r.err;
    EXPECT_EQ(swapped::listing(t.at("sibling")), siblingBefore) << "nothing changed in the sibling\n" << r.err;
    std::string sealed = t.at("root.moved/" + (output.empty() ? std::string("deploy-logs") : output));
    if (output.empty()) {
      const Strings made = testsupport::names(sealed);
      ASSERT_EQ(made.size(), 1u) << r.err;
      sealed = platform::join(sealed, made[0]);
    }
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(sealed)) << r.err;
  }
}

// The runtime binary the package verbs take, and its digest.
const char* const kHubBinary = "a runtime binary\n";
std::string hubSHA() { return platform::sha256Hex(kHubBinary); }

// A candidate scope ready for review in the test's directory: the approval bundle copies it,
// and the sandbox rehearsal copies it into its sandbox.
void readyCandidate(const TempDir& t) {
  t.write(sequenceux::testutil::kCandidateRel, sequenceux::testutil::readyCandidate());
}

// An mTLS preflight that passes, below the root at root ("/"-separated below the test's
// directory, "" the directory itself).
void passingMTLS(const TempDir& t, const std::string& root = "") {
  const std::string report = "# mTLS material preflight\n\nstatus: PASS\n";
  const std::string dir = root + (root.empty() ? "" : "/") + "deploy-logs/era69-mtls-material-preflight-20260601T000000Z/";
  t.write(dir + "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md", report);
  t.write(dir + kSums, platform::sha256Hex(report) + "  ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md\n");
}

// The candidate and an mTLS preflight that passes: the sandbox rehearsal goes on to run its
// stages inside the sandbox, which write below it.
void readyCandidateAndMTLS(const TempDir& t) {
  readyCandidate(t);
  passingMTLS(t);
}

void hubBinary(const TempDir& t) { t.write("in/tavrin-hub", kHubBinary); }

// The binary, and a package of it for node-b in "src" that the rebase takes.
void sourcePackage(const TempDir& t) {
  hubBinary(t);
  const ProgramResult r = run(t, {"runtime-package", "evidence", "--node-id", "node-b", "--runtime-sha", hubSHA(),
                                  "--binary", "@in/tavrin-hub", "--output", "@src"});
  ASSERT_EQ(r.code, 0) << r.err;
}

// A folder a verb holds, swapped for a link to a folder outside while the verb is held at its
// seal (for the console gates, also at their zip; for the verbs that copy a file or pack an
// archive, at that copy or archive): the operator's own output, or deploy-logs below the root.
// Nothing outside changes, and the verb fails: before it seals, or having sealed the folder it
// holds whole, saying that the path no longer leads there; never a pass.
TEST(OutputFolders, AFolderSwappedForALinkMidRunTakesNothingOutside) {
  struct Swap {
    Strings words;
    std::string point, folder;               // folder: "/"-separated below the test's directory
    void (*tree)(const TempDir&) = nullptr;  // what the verb needs besides the common fixture
    std::string tell = "";                   // what tells the case from another of the same verb
  };
  std::vector<Swap> swaps;
  for (const Verb& v : verbs()) {
    const bool zips = std::find_if(v.written.begin(), v.written.end(), [](const std::string& n) {
                        return n.size() > 4 && n.compare(n.size() - 4, 4, ".zip") == 0;
                      }) != v.written.end();
    if (std::find(v.written.begin(), v.written.end(), kSums) != v.written.end())
      swaps.push_back({v.words, "output-seal", "out"});
    if (zips) swaps.push_back({v.words, "zip-listed", "out"});
  }
  for (Strings words : defaultFolderVerbs()) {
    words.insert(words.end(), {"--root", "@root"});
    swaps.push_back({words, "output-seal", "root/deploy-logs"});
  }
  // Held as the copy's bytes are about to be written, and as the archive's temporary file is
  // made and nothing packed yet.
  swaps.push_back({{"sequence", "era69-operator-approval-bundle-freeze", "--root", "@", "--output", "@out"},
                   "plain-copy",
                   "out",
                   readyCandidate});
  // The sandbox rehearsal: its output, and the folder in its sandbox that the copy goes into;
  // with the mTLS preflight as well, the stages it then runs in the sandbox (swapped as the copy
  // is written, or as the first of them seals).
  const Strings rehearsal = {"sequence", "era69-operator-approval-sandbox-rehearsal-freeze", "--root", "@",
                             "--output", "@out"};
  for (const char* folder : {"out", "out/sandbox-root/docs/tavrin-platform/era69"}) {
    swaps.push_back({rehearsal, "plain-copy", folder, readyCandidate});
    swaps.push_back({rehearsal, "plain-copy", folder, readyCandidateAndMTLS, "with the mTLS preflight"});
  }
  swaps.push_back({rehearsal, "output-seal", "out", readyCandidateAndMTLS, "with the mTLS preflight"});
  swaps.push_back({{"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha", hubSHA(), "--binary",
                    "@in/tavrin-hub", "--output", "@out"},
                   "targz-open",
                   "out",
                   hubBinary});
  swaps.push_back({{"runtime-package", "rebase", "--node-id", "node-d", "--runtime-sha", hubSHA(),
                    "--source-package", "@src/node-b-runtime.tar.gz", "--output", "@out"},
                   "targz-open",
                   "out",
                   sourcePackage});
  for (const Swap& c : swaps) {
    SCOPED_TRACE(traceOf({c.words, {}, ""}) + " at " + c.point + ", " + c.folder + (c.tell.empty() ? "" : ", ") +
                 c.tell);
    TempDir t;
    fixture(t);
    t.mkdir("root");
    if (c.tree) c.tree(t);
    Strings args;
    for (const auto& w : c.words)
      args.push_back(w.empty() || w[0] != '@' ? w : w.size() == 1 ? t.path() : t.at(w.substr(1)));
    const std::string target = swapped::victim(t);
    const auto before = swapped::listing(target);
    const std::string folder = t.at(c.folder);
    bool reached = false, swappedIn = false;
    const ProgramResult r =
        swapped::runSwapped(testsupport::tavrinctlBin(), args, c.point, folder, target, reached, swappedIn);
    ASSERT_TRUE(reached) << "the verb never got there\n" << r.out << r.err;
    if (!swappedIn) GTEST_SKIP() << "links cannot be made here";
    // The folder the run holds is no longer at its name: no pass, and the answer says where the
    // evidence is (or the run failed for it before it sealed).
    EXPECT_NE(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out + r.err, "") << "a failure says so";
    if (r.err.find("no longer leads to the folder this run sealed") != std::string::npos) {
      EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    }
    swapped::expectSealedOrFailed(folder, before, target, r.code == 0, r.out + r.err);
  }
}

// The sandbox rehearsal with its output below the root's deploy-logs, which another account
// swaps for a link to a tree of its own (a sandbox that passed at the same place, on a candidate
// of its own, and an mTLS preflight) as the first rehearsed stage seals, or lists its files for
// its manifest. The stages and the final check of the sandbox's manifests judge the sandbox the
// run holds: a candidate that carries key material keeps the rehearsal blocked, and the approved
// scope written into the run's own sandbox carries the run's own approval identifiers alone. The
// rehearsal's answer then says that its output's path no longer leads to the folder it sealed.
TEST(OutputFolders, TheSandboxRehearsalJudgesTheSandboxItHolds) {
  using sequenceux::testutil::kCandidateRel;
  using sequenceux::testutil::kCanonicalRel;
  const std::string honest = sequenceux::testutil::readyCandidate();
  const std::string keyed =
      sequenceux::testutil::readyCandidate(R"("note": ")" + std::string("-----") + R"(BEGIN PRIVATE KEY-----\nMIIB")");
  const struct {
    const char* what;
    const std::string& candidate;
    const char* point;
    bool passes;
  } cases[] = {
      {"key material in the candidate", keyed, "output-seal", false},
      {"key material in the candidate", keyed, "sums-listed", false},
      {"an honest root", honest, "output-seal", true},
      {"an honest root", honest, "sums-listed", true},
  };
  const std::string rehearsal = "era69-operator-approval-sandbox-rehearsal-freeze";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + c.point);
    TempDir t;
    // The other account's tree: a rehearsal that passed where the run's output will be.
    t.write(std::string("other/") + kCandidateRel, sequenceux::testutil::readyCandidate(R"("scope_id": "s-other")"));
    passingMTLS(t, "other");
    const ProgramResult prepared = run(t, {"sequence", rehearsal, "--root", "@other", "--output",
                                           "@other/deploy-logs/rehearsal"});
    ASSERT_EQ(prepared.code, 0) << prepared.out << prepared.err;

    t.write(std::string("root/") + kCandidateRel, c.candidate);
    passingMTLS(t, "root");
    const std::string target = t.at("other/deploy-logs");
    const auto before = swapped::listing(target);
    const std::string folder = t.at("root/deploy-logs");
    bool reached = false, swappedIn = false;
    const ProgramResult r = swapped::runSwapped(
        testsupport::tavrinctlBin(),
        {"sequence", rehearsal, "--root", t.at("root"), "--output", t.at("root/deploy-logs/rehearsal")}, c.point,
        folder, target, reached, swappedIn);
    ASSERT_TRUE(reached) << "the rehearsal never got there\n" << r.out << r.err;
    if (!swappedIn) GTEST_SKIP() << "links cannot be made here";
    swapped::expectSealedOrFailed(folder, before, target, r.code == 0, r.out + r.err);

    const std::string own = t.at("root/deploy-logs.moved/rehearsal");
    const jsonx::Value record =
        testsupport::readJSON(platform::join(own, "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL.json"));
    if (c.passes) {
      // (Passed in the folder it holds; its output's path now leads into the other tree: said.)
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(t.at("root/deploy-logs/rehearsal") + " no longer leads to the folder this run sealed"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(record.getString("status"), "PASS");
    } else {
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_EQ(record.getString("status"), "BLOCKED_SANDBOX_REHEARSAL");
      EXPECT_EQ(record.getString("sandbox_evidence_secret_scan_status"), "BLOCKED_SECRET_MATERIAL_DETECTED");
      const jsonx::Value* ready = record.find("sandbox_pre_live_ready");
      EXPECT_TRUE(ready && ready->isBool() && !ready->asBool());
    }
    const std::string p = platform::sha256Hex(c.candidate).substr(0, 12);
    const jsonx::Value scope = testsupport::readJSON(
        platform::join({own, "sandbox-root", platform::fromSlash(kCanonicalRel)}));
    for (const auto& [key, prefix] : std::vector<std::pair<std::string, std::string>>{
             {"operator_approval_id", "sandbox-op-"},
             {"guardian_validation_id", "sandbox-guard-"},
             {"quorum_id", "sandbox-quorum-"},
             {"rollback_plan_id", "sandbox-rollback-"},
             {"revocation_plan_id", "sandbox-revoke-"},
             {"emergency_freeze_id", "sandbox-freeze-"}})
      EXPECT_EQ(scope.getString(key), prefix + p) << key;
  }
}

}  // namespace

// Every kez verb that writes an output folder holds it for the whole run: a killed run's
// temporary files of the names the verb writes are gone after the next run (a user's file of
// the temporary form stays), and while another holder has the folder's lock the verb is
// refused and writes nothing at all. A folder that kez names itself below a root it was given
// is never reached through a link: the verb is refused, naming the link, before it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/http_server.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/bridge_install_tree.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::TempDir;
using namespace bridgetree;

const char* const kExecPhrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
const char* const kBackPhrase = "JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD";
const char* const kCertifyPhrase = "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW";
const char* const kPilotPhrase = "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ";
const char* const kUserTemp = ".notes.md.tmp-1-2-3";

// The answer's status after a run with --json.
std::string statusOf(const testsupport::ProgramResult& r) {
  jsonx::Value doc;
  if (jsonx::parse(r.out, doc) || !doc.isObject()) return "<no answer>";
  return doc.getString("status");
}

testsupport::ProgramResult kez(const TempDir& t, Args args) {
  args.push_back("--json");
  return testsupport::runProgram(testsupport::kezBin(), args, t.path());
}

// Every entry below dir, "/"-separated, with a file's digest: what a run left on disk. (A lock
// file is named only: where locks are held without sharing it cannot be read.)
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    std::string rel;
    (void)platform::relPath(dir, path, rel);
    std::string line = platform::toSlash(rel);
    if (e.type == platform::FileType::Regular && e.name != evidencekit::kOutputLockName)
      line += " " + platform::sha256Hex(testsupport::readAll(path));
    out.push_back(line);
    return {};
  }));
  return out;
}

// A root the beta console verifies: a release and a GO/NO-GO evidence folder.
void consoleRoot(const TempDir& t) {
  sealed(t, "dist/releases/kez-first-beta-full-release",
         {{"RELEASE_MANIFEST.json", R"({"release_name":"kez-first-beta"})"}, {"kez.exe", "binary"}});
  t.write("workshop/beta-expansion/release-pointer.json",
          R"({"status":"FROZEN_PRIVATE_BETA","go_nogo_summary":"evidence/go-nogo/GO_NOGO_SUMMARY.json",)"
          R"("go_nogo_report":"evidence/go-nogo/GO_NOGO_REPORT.md"})");
  sealed(t, "evidence/go-nogo", {{"GO_NOGO_SUMMARY.json", R"({"decision":"GO"})"}, {"GO_NOGO_REPORT.md", "# go"}});
}

const char* const kControlledManifest =
    R"({"schema": "kez.epf.controlled_execution.manifest.v1", "execution_id": "exec-1", "contract_id": "contract-1",)"
    R"( "target_id": "target-1", "adapter_id": "kez.private_file_policy.v1", "platform": "linux",)"
    R"( "environment": "lab", "scope": "sandbox", "operator": "operator-1", "change_ticket": "CHG-1",)"
    R"( "target_root": "sandbox", "policy_object": {"rule": "deny"}, "rollback_plan": ["restore"],)"
    R"( "monitoring_plan": ["watch"], "post_execution_freeze_plan": ["freeze"], "evidence_refs": ["CHG-1"],)"
    R"( "boundary_flags": {"public_exposure": false}})";

Args executionArgs(const TempDir& t, const std::string& out) {
  return {"epf", "controlled-execution", "--root", t.path(), "--manifest", t.at("m.json"),
          "--approval", kExecPhrase, "--output", out};
}

// A policy state from an earlier execution (so that the target root is there), and the pack
// that undoes it.
void executed(const TempDir& t) {
  t.write("m.json", kControlledManifest);
  const auto r = kez(t, executionArgs(t, t.at("earlier")));
  ASSERT_EQ(statusOf(r), "PASS_CONTROLLED_EXECUTION_PERFORMED") << r.out;
}

const std::string kDigest(64, 'a');

// The two manifests of the certification, the key and the target signed with it.
void certificationInputs(const TempDir& t) {
  t.write("adapter.json",
          R"({"schema": "kez.epf.certified_enforcement.adapter_manifest.v1",)"
          R"( "adapter_id": "adapter-linux-ssh-systemd-official-v1", "display_name": "Linux adapter",)"
          R"( "platform": "linux", "official_channel": "ssh", "safety_class": "CERTIFIED_CONTROL",)"
          R"( "supported_protocol_version": "1", "max_frame_size": 65536, "binary_sha256": ")" +
              kDigest + R"(", "sbom_sha256": ")" + kDigest +
              R"(", "signature_status": "VERIFIED", "capabilities": ["policy.apply"],)"
              R"( "revocation_state": "NOT_REVOKED", "admission_state": "ADMITTED", "denial_behavior": "FAIL_CLOSED",)"
              R"( "secret_logging_proof": "PASS", "credential_ref_behavior": "CREDENTIAL_REF_ONLY"})");
  t.write("target.json",
          R"({"schema": "kez.epf.certified_enforcement.target_manifest.v1", "manifest_id": "m1",)"
          R"( "contract_id": "c1", "adapter_id": "adapter-linux-ssh-systemd-official-v1", "target_id": "t1",)"
          R"( "target_ref": "host-1", "platform": "linux", "environment": "lab", "scope": "one host",)"
          R"( "operator": "op", "change_ticket": "CHG-1", "requested_capability": "policy.apply",)"
          R"( "policy_intent_id": "intent-1", "rollback_owner": "owner", "rollback_plan": ["restore"],)"
          R"( "monitor_window": {"owner": "watcher", "duration": "15m", "signals": ["errors"],)"
          R"( "rollback_triggers": ["rate"]},)"
          R"( "post_state_freeze": {"owner": "freezer", "artifacts": ["state.json"], "sha256_required": true},)"
          R"( "evidence_refs": ["ticket"]})");
  t.write("key.txt", "test-key");
}

Args signingArgs(const TempDir& t, const std::string& output) {
  return {"epf", "adapter-sign-target", "--target-manifest", t.at("target.json"), "--key-file", t.at("key.txt"),
          "--output", output};
}

// The certification's inputs, its target signed through the verb, and its words (no output).
Args certifyArgs(const TempDir& t) {
  certificationInputs(t);
  const auto s = kez(t, signingArgs(t, t.at("signed.json")));
  EXPECT_EQ(statusOf(s), "PASS_TARGET_MANIFEST_SIGNED") << s.out;
  return {"epf", "adapter-certify", "--root", t.path(), "--adapter-manifest", t.at("adapter.json"),
          "--target-manifest", t.at("signed.json"), "--key-file", t.at("key.txt"), "--approval", kCertifyPhrase};
}

struct Verb {
  const char* name;
  // Builds what the verb reads below t and returns its words (--json is added).
  std::function<Args(const TempDir& t)> setup;
  std::string out;                   // the folder the lock is on, "/"-separated below t
  std::vector<std::string> written;  // names the verb writes, "/"-separated below out
  std::string passed;                // the status of a run that passed
  bool output = true;                // the folder is the verb's output (else one it writes besides)
};


// Every kez verb that writes an output folder the operator names; target: the sidecar's URL.
std::vector<Verb> writers(const std::string& target) {
  return {
      {"console freeze",
       [](const TempDir& t) {
         consoleRoot(t);
         return Args{"console", "freeze", "--output", "out", "--root", t.path()};
       },
       "out", {"SHA256SUMS.txt", "index.html"}, "PASS"},
      {"bridge evidence-freeze",
       [](const TempDir& t) {
         return Args{"bridge", "evidence-freeze", "cisco-bridge", "--output", "out", "--root", t.path()};
       },
       "out", {"SHA256SUMS.txt", "kez-bridge-list.json"}, "PASS"},
      {"bridge private-lab-pilot",
       [target](const TempDir& t) {
         return Args{"bridge", "private-lab-pilot", "vantel-bridge", "--approval", kPilotPhrase, "--target-url", target,
                     "--output", "out", "--root", t.path()};
       },
       "out", {"SHA256SUMS.txt", "response-vantl-health.json"}, "PASS"},
      {"bridge admission-candidate",
       [](const TempDir& t) {
         pilotEvidence(t);
         return candidateArgs(t, "out");
       },
       "out", {"SHA256SUMS.txt", "kez-vantel.rollback.md"}, "PASS"},
      {"bridge admission-install, its evidence",
       [](const TempDir& t) {
         candidate(t);
         return installArgs(t);
       },
       "ev", {"SHA256SUMS.txt", "rollback-bridge-admission-install.sh"}, "PASS"},
      {"bridge admission-install, its install root",
       [](const TempDir& t) {
         candidate(t);
         return installArgs(t);
       },
       "inst", {"services/kez-vantel/kez-vantel", "systemd/kez-vantel.service"}, "PASS", false},
      {"first-run run --dry-run, its evidence",
       [](const TempDir& t) { return Args{"first-run", "run", "--dry-run", "--evidence-dir", t.at("out")}; }, "out",
       {"SHA256SUMS.txt", "KEZ_FIRST_RUN_WIZARD_RAW.log"}, "PASS_FIRST_RUN_WIZARD_DRY_RUN"},
      {"first-run run, its install root's state",
       [](const TempDir& t) { return Args{"first-run", "run", "--dry-run=false", "--install-root", t.at("inst")}; },
       "inst/state", {"SHA256SUMS.txt", "current-state.json"}, "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY", false},
      {"first-run run, its default evidence",
       [](const TempDir& t) { return Args{"first-run", "run", "--install-root", t.at("inst")}; },
       "inst/evidence/first-run", {"SHA256SUMS.txt", "KEZ_INSTALL_REPORT.json"},
       "PASS_FIRST_RUN_LOCAL_ORCHESTRATOR_READY"},
      {"epf controlled-execution",
       [](const TempDir& t) {
         executed(t);
         return executionArgs(t, t.at("out"));
       },
       "out", {"SHA256SUMS.txt", "ROLLBACK_PACK.json", "CONTROLLED_EXECUTION_REPORT.md"},
       "PASS_CONTROLLED_EXECUTION_PERFORMED"},
      {"epf controlled-rollback",
       [](const TempDir& t) {
         executed(t);
         return Args{"epf",        "controlled-rollback", "--root",   t.path(),
                     "--rollback", t.at("earlier/ROLLBACK_PACK.json"), "--approval", kBackPhrase,
                     "--output",   t.at("out")};
       },
       "out", {"SHA256SUMS.txt", "ROLLBACK_RESULT.json"}, "PASS_CONTROLLED_ROLLBACK_PERFORMED"},
      {"epf adapter-certify",
       [](const TempDir& t) {
         Args args = certifyArgs(t);
         args.insert(args.end(), {"--output", t.at("out")});
         return args;
       },
       "out", {"SHA256SUMS.txt", "EVIDENCE_LEDGER.json"}, "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE"},
      {"epf adapter-sign-target",
       [](const TempDir& t) {
         certificationInputs(t);
         return signingArgs(t, t.at("out/signed.json"));
       },
       "out", {"signed.json"}, "PASS_TARGET_MANIFEST_SIGNED"},
  };
}

TEST(KezOutputFolders, EveryWriterHoldsItsFolder) {
  testsupport::HTTPServer sidecar;
  ASSERT_TRUE(sidecar.listening());
  bridgetree::serveSidecar(sidecar);
  for (const Verb& v : writers("http://127.0.0.1:" + std::to_string(sidecar.port()))) {
    SCOPED_TRACE(v.name);
    {
      SCOPED_TRACE("a killed run's temporary files of the names the verb writes are gone");
      TempDir t;
      const Args args = v.setup(t);
      std::vector<std::string> dead;
      for (const std::string& rel : v.written) {
        const std::size_t slash = rel.rfind('/');
        const std::string folder = v.out + (slash == std::string::npos ? "" : "/" + rel.substr(0, slash));
        const std::string base = slash == std::string::npos ? rel : rel.substr(slash + 1);
        dead.push_back(t.write(folder + "/." + base + ".tmp-1-2-3", "half a file"));
      }
      const std::string user = t.write(v.out + "/" + kUserTemp, "the user's own");
      const auto r = kez(t, args);
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_EQ(statusOf(r), v.passed) << r.out;
      for (const std::string& path : dead) EXPECT_FALSE(platform::exists(path)) << path;
      EXPECT_EQ(testsupport::readAll(user), "the user's own");
      EXPECT_FALSE(platform::exists(t.at(v.out + "/" + evidencekit::kOutputLockName)));
    }
    {
      SCOPED_TRACE("while another holder has the folder, the verb is refused and writes nothing");
      TempDir t;
      const Args args = v.setup(t);
      t.mkdir(v.out);
      platform::FileLock lock;
      bool taken = false;
      ASSERT_FALSE(lock.tryLock(t.at(v.out + "/" + evidencekit::kOutputLockName), taken));
      ASSERT_TRUE(taken);
      const auto before = listing(t.path());
      const auto r = kez(t, args);
      EXPECT_TRUE(r.code != 0 || statusOf(r) != v.passed) << r.out;
      // The output named as the output, a folder the verb writes besides it as a folder.
      const std::string refusal = std::string(v.output ? "output directory" : "folder") + " is in use by another ";
      EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
      EXPECT_EQ(listing(t.path()), before);
    }
  }
}

// Every string in an answer, at any depth.
void strings(const jsonx::Value& v, std::vector<std::string>& out) {
  if (v.isString()) out.push_back(v.asString());
  if (v.isArray())
    for (const jsonx::Value& item : v.items()) strings(item, out);
  if (v.isObject())
    for (const auto& m : v.members()) strings(m.value, out);
}

// The words without an option and its value.
Args without(Args args, const std::string& option) {
  const auto at = std::find(args.begin(), args.end(), option);
  if (at != args.end()) args.erase(at, at + 2);
  return args;
}

// Whether the tests run as root with chown at hand, so that another account can be given a
// folder and a link.
bool rootWithChown() {
  static const bool yes = platform::separator() == '/' && testsupport::haveTool("chown") &&
                          testsupport::runShell("test $(id -u) = 0").code == 0;
  return yes;
}

struct LinkCase {
  const char* name;
  std::function<Args(const TempDir& t)> setup;  // what the verb reads, and its words (--json added)
  std::string link;      // "/"-separated below t: where kez names a folder of its own
  bool foreign;          // the link is another account's, and so is its folder below the root (where root)
  std::string reported;  // what the answer puts before the refusal
};

// Every folder kez names itself below a root it was given, by the verbs that write there; target:
// the sidecar's URL.
std::vector<LinkCase> namedFolders(const std::string& target = "http://127.0.0.1:9") {
  return {
      {"console freeze, its default folder",
       [](const TempDir& t) {
         consoleRoot(t);
         return Args{"console", "freeze", "--root", t.path()};
       },
       "workshop/beta-expansion/operator-console/live-snapshot", true, "console_freeze_failed:"},
      {"bridge evidence-freeze, its default folder",
       [](const TempDir& t) { return Args{"bridge", "evidence-freeze", "cisco-bridge", "--root", t.path()}; },
       "workshop/beta-expansion/bridges/evidence-freeze", true, "bridge_evidence_freeze_failed:"},
      {"bridge admission-candidate, its default folder",
       [](const TempDir& t) {
         pilotEvidence(t);
         return Args{"bridge", "admission-candidate", "vantel-bridge", "--operator-phrase",
                     "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE", "--pilot-evidence", "pilot", "--root", t.path()};
       },
       "workshop/beta-expansion/bridges/admission-candidates", true, "bridge_admission_candidate_failed:"},
      {"bridge private-lab-pilot, its default folder",
       [target](const TempDir& t) {
         return Args{"bridge", "private-lab-pilot", "vantel-bridge", "--approval", kPilotPhrase,
                     "--target-url", target, "--root", t.path()};
       },
       "deploy-logs", true, "bridge_private_lab_pilot_failed:"},
      {"bridge admission-install, its default evidence",
       [](const TempDir& t) {
         candidate(t);
         return without(installArgs(t), "--output");
       },
       "deploy-logs", true, "bridge_admission_install_failed:"},
      {"bridge admission-install, its default install root",
       [](const TempDir& t) {
         candidate(t);
         return without(installArgs(t), "--install-root");
       },
       ".kez", true, "bridge_admission_install_failed:"},
      {"epf controlled-execution, its default folder",
       [](const TempDir& t) {
         executed(t);
         return without(executionArgs(t, ""), "--output");
       },
       "deploy-logs", true, "output_dir_create_failed:"},
      {"epf controlled-rollback, its default folder",
       [](const TempDir& t) {
         executed(t);
         return Args{"epf", "controlled-rollback", "--root", t.path(), "--rollback", t.at("earlier/ROLLBACK_PACK.json"),
                     "--approval", kBackPhrase};
       },
       "deploy-logs", true, "rollback_evidence_write_failed:"},
      {"epf adapter-certify, its default folder",
       [](const TempDir& t) { return certifyArgs(t); },
       "deploy-logs", true, "evidence_write_failed:"},
      {"first-run run, the install root's state",
       [](const TempDir& t) { return Args{"first-run", "run", "--install-root", t.at("inst")}; }, "inst/state", true,
       "first_run_local_state_failed:"},
      {"first-run run, the operator's logs on another disk",
       [](const TempDir& t) { return Args{"first-run", "run", "--install-root", t.at("inst")}; }, "inst/logs", false,
       "first_run_local_state_failed:"},
      {"first-run run, the folder of its default evidence",
       [](const TempDir& t) { return Args{"first-run", "run", "--install-root", t.at("inst")}; }, "inst/evidence",
       false, "first_run_evidence_freeze_failed:"},
      {"first-run run with an evidence folder given, a folder it makes in the install root",
       [](const TempDir& t) {
         return Args{"first-run", "run", "--dry-run=false", "--install-root", t.at("inst"), "--evidence-dir",
                     t.at("ev")};
       },
       "inst/bridges", true, "first_run_local_state_failed:"},
  };
}

// A link (to a folder outside that holds a file and a killed writer's leftover) where kez names
// a folder itself, below the root, the install root or the evidence root it was given: the verb
// is refused with the link's message, and nothing at all is written, there or anywhere else. Run
// as root, the link and the folder it is in belong to another account, which could write there.
TEST(KezOutputFolders, AFolderKezNamesIsNeverReachedThroughALink) {
  for (const LinkCase& c : namedFolders()) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const Args args = c.setup(t);
    t.write("victim/notes.md", "the victim's own\n");
    t.write("victim/.SHA256SUMS.txt.tmp-1-2-3", "the victim's own\n");
    const std::string link = t.at(c.link);
    ASSERT_FALSE(platform::mkdirAll(platform::dirName(link)));
    if (platform::makeSymlink(t.at("victim"), link)) GTEST_SKIP() << "links cannot be made here";
    if (c.foreign && rootWithChown()) {
      const std::string folder = platform::dirName(link);
      ASSERT_EQ(testsupport::runShell("chown -h 65534:65534 " + testsupport::shellQuoted(link) +
                                      (folder == t.path() ? "" : " " + testsupport::shellQuoted(folder)))
                    .code,
                0);
    }
    const auto before = listing(t.path());
    const auto r = kez(t, args);
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out << r.err;
    EXPECT_NE(doc.getString("status").rfind("PASS", 0), 0u) << r.out;
    std::vector<std::string> said;
    strings(doc, said);
    const std::string refusal =
        c.reported + link + " is a link; links are not followed (make it a folder, or mount the other disk there)";
    EXPECT_NE(std::find(said.begin(), said.end(), refusal), said.end()) << refusal << "\n" << r.out;
    EXPECT_EQ(listing(t.path()), before) << "nothing written, through the link or anywhere else";
  }
}

// A folder a verb holds, swapped for a link to a folder outside while the verb is held at its
// seal (and, for the admission install, at its copy of the sidecar): the first folder kez names
// below a root, or the operator's own output. Nothing outside changes, and the verb either seals
// the folder it holds whole or fails; never a pass without its manifest. A verb that sealed a
// folder below the one swapped says that its path no longer leads there, names no folder by that
// path, and exits 1.
TEST(KezOutputFolders, AFolderSwappedForALinkMidRunTakesNothingOutside) {
  testsupport::HTTPServer sidecar;
  ASSERT_TRUE(sidecar.listening());
  bridgetree::serveSidecar(sidecar);
  struct Swap {
    std::string name, point, folder;  // folder: "/"-separated below t
    std::function<Args(const TempDir& t)> setup;
    bool sealed;  // the folder (or one below it) gets a manifest
  };
  // The folders below an install root that the verbs make but seal nothing in.
  const std::vector<std::string> unsealed = {".kez", "inst/logs", "inst/bridges"};
  const std::string target = "http://127.0.0.1:" + std::to_string(sidecar.port());
  std::vector<Swap> swaps;
  for (const LinkCase& c : namedFolders(target)) {
    // The first folder the verb names below the root it was given (the install root: "inst").
    const std::string folder = c.link.substr(0, c.link.find('/', c.link.rfind("inst/", 0) == 0 ? 5 : 0));
    const bool sealed = std::find(unsealed.begin(), unsealed.end(), folder) == unsealed.end();
    swaps.push_back({c.name, "output-seal", folder, c.setup, sealed});
  }
  for (const Verb& v : writers(target)) {
    if (v.out.find('/') != std::string::npos) continue;  // a folder kez names: above
    if (v.written == std::vector<std::string>{"signed.json"}) continue;  // one file, no seal to pause at
    const bool sealed = std::find(v.written.begin(), v.written.end(), "SHA256SUMS.txt") != v.written.end();
    swaps.push_back({v.name, "output-seal", v.out, v.setup, sealed});
  }
  swaps.push_back({"bridge admission-install, at its copy", "admission-install-stage", "inst",
                   [](const TempDir& t) {
                     candidate(t);
                     return installArgs(t);
                   },
                   false});
  for (const Swap& c : swaps) {
    SCOPED_TRACE(c.name + " at " + c.point + ", " + c.folder);
    TempDir t;
    Args args = c.setup(t);
    args.push_back("--json");
    const std::string victim = swapped::victim(t);
    const auto before = swapped::listing(victim);
    bool reached = false, swappedIn = false;
    const std::string folder = t.at(c.folder);
    const auto r =
        swapped::runSwapped(testsupport::kezBin(), args, c.point, folder, victim, reached, swappedIn, t.path());
    ASSERT_TRUE(reached) << "the verb never got there\n" << r.out << r.err;
    if (!swappedIn) continue;  // a folder the run makes after its first seal (the first run's state)
    const bool passed = r.code == 0 && statusOf(r).rfind("PASS", 0) == 0;
    if (!passed) {
      EXPECT_NE(r.out + r.err, "") << "a failure says so";
    }
    if (c.sealed) {
      // The folder it sealed is no longer at its name: no pass, a finding that says so, and no
      // folder named by that path.
      EXPECT_FALSE(passed) << r.out << r.err;
      EXPECT_TRUE(r.out.find("output_dir_moved:") != std::string::npos ||
                  r.out.find("approved_root_moved:") != std::string::npos)
          << r.out;
      jsonx::Value v;
      if (!jsonx::parse(r.out, v) && v.find("data") && v.find("data")->isObject())
        for (const jsonx::Member& m : v.find("data")->members())
          if (m.value.isString() && !m.value.asString().empty()) {
            const std::string& named = m.value.asString();  // (relative: to the root, t)
            EXPECT_NE(platform::clean(platform::isAbs(named) ? named : platform::join(t.path(), named)),
                      platform::clean(folder))
                << m.key << "\n" << r.out;
          }
    }
    swapped::expectSealedOrFailed(folder, before, victim, passed && c.sealed, r.out + r.err);
    // A record that vouches for its manifest read it where the run wrote it, not where the link leads.
    EXPECT_EQ(r.out.find(platform::sha256Hex(testsupport::readAll(platform::join(victim, "SHA256SUMS.txt")))),
              std::string::npos)
        << r.out;
  }
}

// The same swap at the seal, the run made from a working folder other than the root: the bridge
// flows name their folder and its files below the root (relative to it in the JSON form, in full
// in the text answer). The answer says the folder moved and, in neither form, names it or a file
// in it by the path that no longer leads there (its data at any depth, its evidence references,
// the text answer's lines but the finding that says so).
TEST(KezOutputFolders, AMovedFolderIsNamedInNeitherFormWhereverTheRunIsMadeFrom) {
  struct Row {
    std::string name, out;  // out: the folder below the root
    std::function<Args(const TempDir& t)> setup;
  };
  const std::vector<Row> rows = {
      {"bridge evidence-freeze", "out",
       [](const TempDir& t) {
         return Args{"bridge", "evidence-freeze", "cisco-bridge", "--output", "out", "--root", t.path()};
       }},
      {"bridge admission-candidate", "out",
       [](const TempDir& t) {
         pilotEvidence(t);
         return candidateArgs(t, "out");
       }},
      {"bridge admission-install, its evidence", "ev",
       [](const TempDir& t) {
         candidate(t);
         return installArgs(t);
       }},
  };
  for (const Row& row : rows)
    for (const bool json : {true, false}) {
      SCOPED_TRACE(row.name + (json ? ", JSON" : ", text"));
      TempDir t;
      Args args = row.setup(t);
      if (json) args.push_back("--json");
      const std::string victim = swapped::victim(t);
      const auto before = swapped::listing(victim);
      const std::string folder = t.at(row.out);
      bool reached = false, swappedIn = false;
      const auto r = swapped::runSwapped(testsupport::kezBin(), args, "output-seal", folder, victim, reached, swappedIn,
                                         t.mkdir("elsewhere"));
      ASSERT_TRUE(reached) << r.out << r.err;
      if (!swappedIn) GTEST_SKIP() << "links cannot be made here";
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_NE(r.out.find("output_dir_moved:" + folder + " no longer leads to the folder this run sealed"),
                std::string::npos)
          << r.out;
      // A place the answer names, read as the flow names it: in full, or below the root.
      const auto inFolder = [&](const std::string& text) {
        if (text.empty()) return false;
        const std::string place = platform::isAbs(text) ? platform::clean(text) : platform::join(t.path(), platform::fromSlash(text));
        return evidencekit::isSubpath(folder, place);
      };
      std::vector<std::string> said;
      if (json) {
        jsonx::Value doc;
        ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
        if (const jsonx::Value* data = doc.find("data")) strings(*data, said);
        if (const jsonx::Value* refs = doc.find("evidence_refs")) strings(*refs, said);
      } else {
        for (const std::string& line : textutil::split(r.out + r.err, "\n"))
          if (line.rfind("finding: ", 0) != 0 && line.find(": ") != std::string::npos)
            said.push_back(line.substr(line.find(": ") + 2));
      }
      for (const std::string& text : said) EXPECT_FALSE(inFolder(text)) << text << "\n" << r.out;
      swapped::expectSealedOrFailed(folder, before, victim, false, r.out + r.err);
    }
}

// An evidence folder the acting verbs cannot make (a ".." after a name that is no folder, or a
// file in its place): the rollback, and the execution beside it, are refused before they change
// the target, and nothing is made. The sandbox's state file is as it was, and so is every other
// entry of the tree. (On Windows the execution and the rollback read their output below the root
// by its text, as Win32 does, where "x/../O2" is the root's "O2": only a file in the way is an
// output they cannot make there.)
TEST(KezOutputFolders, AnEvidenceFolderThatCannotBeMadeRefusesTheActBeforeIt) {
  const std::string sep(1, platform::separator());
  struct Output {
    const char* what;
    const char* file;  // a file planted first, or nullptr
    std::string rel;   // the output below the temporary folder
  };
  const std::vector<Output> outputs = {
      {"x/../O2 with no x", nullptr, "x" + sep + ".." + sep + "O2"},
      {"f/../O2 with f a file", "f", "f" + sep + ".." + sep + "O2"},
      {"an existing file", "afile", "afile"},
  };
  struct Verb {
    const char* what;
    Args (*args)(const TempDir& t);
    const char* finding;  // the prefix of the one finding
    bool byText;          // the output is read by its text: a ".." takes the name before it away
  };
  const std::vector<Verb> verbs = {
      {"epf controlled-rollback",
       [](const TempDir& t) {
         return Args{"epf", "controlled-rollback", "--root", t.path(), "--rollback", t.at("earlier/ROLLBACK_PACK.json"),
                     "--approval", kBackPhrase};
       },
       "rollback_evidence_write_failed:", platform::separator() == '\\'},
      {"epf controlled-execution", [](const TempDir& t) { return without(executionArgs(t, ""), "--output"); },
       "output_dir_create_failed:", platform::separator() == '\\'},
  };
  for (const Verb& v : verbs) {
    for (const Output& o : outputs) {
      if (v.byText && o.rel.find("..") != std::string::npos) continue;
      SCOPED_TRACE(std::string(v.what) + ", " + o.what);
      TempDir t;
      executed(t);
      // A state the rollback would remove, and the execution replace.
      ASSERT_TRUE(platform::exists(t.at("sandbox/epf-policy-state.json")));
      if (o.file) t.write(o.file, "a file\n");
      const auto before = listing(t.path());
      Args args = v.args(t);
      args.insert(args.end(), {"--output", t.path() + sep + o.rel});
      const auto r = kez(t, args);
      jsonx::Value doc;
      ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out << r.err;
      EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << r.out;
      const jsonx::Value* blockers = doc.find("blockers");
      ASSERT_TRUE(blockers && blockers->size() == 1) << r.out;
      EXPECT_EQ(blockers->items()[0].asString().rfind(v.finding, 0), 0u) << r.out;
      const jsonx::Value* data = doc.find("data");
      ASSERT_TRUE(data) << r.out;
      for (const char* done : {"rollback_performed", "execution_performed"}) {
        const jsonx::Value* flag = data->find(done);
        EXPECT_FALSE(flag && flag->isBool() && flag->asBool()) << done << "\n" << r.out;
      }
      EXPECT_EQ(listing(t.path()), before) << "the target as it was, and nothing made";
    }
  }
}

// An output below the root with a step back after a name that is no folder ("<root>/x/../O2", no
// x): on Windows the rollback reads it as the execution does, by its text, as Win32 reads every
// path ("<root>\x\..\O2" is "<root>\O2"), from the root held, whatever lies above the root (a
// link, a mount point); both act, their evidence is in "<root>\O2" and "<root>\O3", the answer
// names that folder, and nothing else is made. Elsewhere both are refused before they change
// anything, naming no folder outside the root. t holds the root (named root) in t/real.
void stepBackBelowTheRoot(const TempDir& t, const std::string& root) {
  const bool byText = platform::separator() == '\\';
  const std::string sep(1, platform::separator());
  struct Verb {
    const char* what;
    const char* out;      // the name the output's text comes to below the root
    const char* passed;   // the status of a run that acted
    const char* finding;  // the prefix of the one finding of a refused run
    Args (*args)(const std::string& root);
  };
  const std::vector<Verb> verbs = {
      {"epf controlled-rollback", "O2", "PASS_CONTROLLED_ROLLBACK_PERFORMED", "rollback_evidence_write_failed:",
       [](const std::string& root) {
         return Args{"epf", "controlled-rollback", "--root", root, "--rollback",
                     platform::join({root, "earlier", "ROLLBACK_PACK.json"}), "--approval", kBackPhrase};
       }},
      {"epf controlled-execution", "O3", "PASS_CONTROLLED_EXECUTION_PERFORMED", "output_dir_create_failed:",
       [](const std::string& root) {
         return Args{"epf", "controlled-execution", "--root", root, "--manifest", platform::join(root, "m.json"),
                     "--approval", kExecPhrase};
       }},
  };
  t.write("real/root/m.json", kControlledManifest);
  const auto earlier = kez(t, {"epf", "controlled-execution", "--root", root, "--manifest", platform::join(root, "m.json"),
                               "--approval", kExecPhrase, "--output", platform::join(root, "earlier")});
  ASSERT_EQ(statusOf(earlier), "PASS_CONTROLLED_EXECUTION_PERFORMED") << earlier.out;
  const auto top = testsupport::names(t.path());
  for (const Verb& v : verbs) {
    SCOPED_TRACE(v.what);
    const auto before = listing(t.at("real"));
    Args args = v.args(root);
    args.insert(args.end(), {"--output", root + sep + "x" + sep + ".." + sep + v.out});
    const auto r = kez(t, args);
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out << r.err;
    const jsonx::Value* blockers = doc.find("blockers");
    ASSERT_TRUE(blockers && blockers->isArray()) << r.out;
    EXPECT_FALSE(platform::exists(t.at("real/root/x"))) << r.out;
    EXPECT_EQ(testsupport::names(t.path()), top) << "nothing made beside the root\n" << r.out;
    if (byText) {
      EXPECT_EQ(doc.getString("status"), v.passed) << r.out;
      EXPECT_EQ(blockers->size(), 0u) << r.out;
      const jsonx::Value* shown = testsupport::at(doc, "data.output_dir");
      ASSERT_TRUE(shown && shown->isString()) << r.out;
      EXPECT_EQ(shown->asString(), platform::join(root, v.out)) << r.out;
      EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at("real/root/" + std::string(v.out)))) << r.out;
    } else {
      EXPECT_EQ(doc.getString("status"), "BLOCKED_CONTROLLED_EXECUTION_ERROR") << r.out;
      ASSERT_EQ(blockers->size(), 1u) << r.out;
      const std::string finding = blockers->items()[0].asString();
      EXPECT_EQ(finding.rfind(v.finding, 0), 0u) << r.out;
      EXPECT_EQ(finding.find("outside"), std::string::npos) << r.out;
      EXPECT_EQ(listing(t.at("real")), before) << "the target as it was, and nothing made";
    }
  }
}

TEST(KezOutputFolders, AStepBackBelowTheRootIsReadAsTheSystemReadsIt) {
  TempDir t;
  stepBackBelowTheRoot(t, t.at("real/root"));
}

TEST(KezOutputFolders, AStepBackBelowARootNamedThroughALinkIsReadAsTheSystemReadsIt) {
  TempDir t;
  t.mkdir("real/root");
  if (platform::makeSymlink(t.at("real"), t.at("via"))) GTEST_SKIP() << "no symbolic links here";
  stepBackBelowTheRoot(t, platform::join(t.at("via"), "root"));
}

}  // namespace

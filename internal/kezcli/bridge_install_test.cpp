/*
 * Runs the bridge admission install against real files in a temporary directory and checks what it
 * returns, stages and leaves as evidence. A test calls prepare, which drives the real candidate
 * step to build root/candidate, then alters files or flags, calls install, and reads back the
 * returned record, the staged tree and the evidence folder. A refusal comes back as a blocker with
 * no error set, while a run that breaks down sets the error, so the tests check the two apart. The
 * write-order test hooks the platform's rename step, which is shared state, so that a run can be
 * stopped at a chosen write.
 */
#include <gtest/gtest.h>

#include "internal/evidencekit/journal.h"

#include <functional>

#include "internal/jsonx/reader.h"
#include "internal/kezcli/bridge_candidate.h"
#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace kezcli {
namespace {

using jsonx::Value;
using testsupport::readAll;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

const char* const kInstall = "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL";
// The literal is split after \x7f because a hex escape takes in every hex digit that follows, and
// the E of ELF is one. The 3000 x bytes bring the content to 3019 bytes.
const std::string kBinary = std::string("\x7f" "ELF sidecar bytes\n") + std::string(3000, 'x');

// Picks the entry by its id from the normalized defaults, so the tests follow the real readiness
// table. If the id were gone this would return a default-constructed value, and the failure would
// show up later, in prepare or install.
BridgeReadiness vantel() {
  for (const auto& b : normalizeBridgeReadiness(defaultBridgeReadiness("src"), "src"))
    if (b.BridgeID == "vantel-bridge") return b;
  return {};
}

// Builds the verification data that both the candidate step and the install take as input;
// source_path and bridge_count are filled in by hand here because no verification run precedes the
// tests.
Value verification(const BridgeReadiness& b) {
  Value v = bridgeReadinessVerificationData(b).data;
  v.set("source_path", "src");
  v.set("bridge_count", 5);
  return v;
}

// A genuine candidate package in root/candidate (from a hand-made pilot) and the sidecar
// executable root/kez-vantel.bin.
void prepare(const TempDir& root) {
  // The smallest pilot record these tests rely on: the bridge id and five flags, all true. It
  // stands in for a run of the pilot, so no sidecar has to answer.
  Value pilot = Value::map();
  pilot.set("bridge_id", "vantel-bridge");
  for (const char* key : {"approval_verified", "loopback_target", "observe_only_verified", "mutation_denial_verified",
                          "post_denial_verified"})
    pilot.set(key, true);
  root.mkdir("pilot");
  ASSERT_FALSE(writeJSONFile(root.at("pilot/KEZ_BRIDGE_PRIVATE_LAB_PILOT.json"), pilot));
  // Written after the record so that the manifest covers it; the other order would leave the
  // record unlisted.
  ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(root.at("pilot"))));
  const BridgeReadiness b = vantel();
  const BridgeFlowOutcome c = runBridgeAdmissionCandidate(
      root.path(), {{"approval", "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE"}, {"pilot-evidence", "pilot"}, {"output", "candidate"}},
      verification(b), b);
  // ASSERT macros return from prepare alone, which is why it is void. The calling test carries on
  // with the failure already recorded, so the first message is the one to read.
  ASSERT_FALSE(c.error) << c.error.text();
  // A refused candidate sets no error, so the blockers need a check of their own.
  ASSERT_EQ(c.blockers, Strings{});
  root.write("kez-vantel.bin", kBinary);
}

// Changes a candidate file and regenerates the manifest, as a forger would.
void forge(const TempDir& root, const char* name, const std::function<void(Value&)>& edit) {
  // Works on the parsed JSON, so an edit changes one key and leaves the rest of the file as the
  // candidate step wrote it. Files that are not JSON cannot go through here and are rewritten by
  // their own cases.
  Value v;
  ASSERT_FALSE(readJSONMap(root.at(std::string("candidate/") + name), v));
  edit(v);
  ASSERT_FALSE(writeJSONFile(root.at(std::string("candidate/") + name), v));
  // With the digests renewed, a refusal has to come from a check on the content; without this line
  // such cases would stop at sha256_mismatch and prove nothing about the edited key.
  ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(root.at("candidate"))));
}

// Flags with which a prepared tree installs without a blocker. Tests copy them and change one, so
// a refusal can be put down to that change. The paths are relative and resolve below the root
// passed to install.
Flags good() {
  return {{"approval", kInstall},
          {"candidate", "candidate"},
          {"package", "kez-vantel.bin"},
          {"install-root", "inst"},
          {"output", "ev"}};
}

BridgeFlowOutcome install(const TempDir& root, const Flags& flags) {
  const BridgeReadiness b = vantel();
  return runBridgeAdmissionInstall(root.path(), flags, verification(b), b);
}

// Keeps the nine permission bits, so a value such as 0755 compares directly whatever file type
// bits the platform reports beside them.
std::uint32_t modeOf(const std::string& path) {
  platform::FileInfo fi;
  EXPECT_FALSE(platform::stat(path, fi));
  return fi.mode & 0777;
}

TEST(BridgeInstall, StagesTheJudgedBytes) {
  TempDir root;
  prepare(root);
  Flags flags = good();
  // The digest is given in upper case on purpose: the install has to accept it although the
  // record, checked below, holds the form sha256Hex returns.
  flags["package-sha256"] = textutil::toUpperASCII(platform::sha256Hex(kBinary));
  const BridgeFlowOutcome out = install(root, flags);
  ASSERT_FALSE(out.error) << out.error.text();
  ASSERT_EQ(out.blockers, Strings{});
  const Value& r = out.record;
  EXPECT_EQ(r.getString("install_state"), "STAGED_BINARY_ONLY");
  EXPECT_FALSE(r.find("service_started")->asBool());
  EXPECT_TRUE(r.find("live_service_mutation_approved")->asBool());
  EXPECT_EQ(r.getString("package_sha256"), platform::sha256Hex(kBinary));
  // The expected digest is recorded when it differs from the package's, as the "another digest"
  // refusal checks; a matching one leaves no such key.
  EXPECT_EQ(r.find("expected_package_sha256"), nullptr);
  // Seven is the eight evidence files listed below less SHA256SUMS.txt, which cannot list itself.
  EXPECT_EQ(r.find("sha256sums_entry_count")->asInt(), 7);
  EXPECT_EQ(r.getString("installed_binary_path"), "inst/services/kez-vantel/kez-vantel");

  const Strings evidence = {"BRIDGE_ADMISSION_INSTALL_REPORT.md", "KEZ_BRIDGE_ADMISSION_INSTALL.json", "SHA256SUMS.txt",
                            "connection-log-bridge-admission-install.tsv", "installed-file-inventory.json",
                            "pre-install-snapshot.json", "rollback-bridge-admission-install.ps1",
                            "rollback-bridge-admission-install.sh"};
  // Compares the whole listing in order, capitals before small letters, so an extra name fails the
  // test as a lost one does.
  EXPECT_EQ(testsupport::names(root.at("ev")), evidence);
  EXPECT_FALSE(verifySHA256Manifest(root.at("ev")).error);
  EXPECT_EQ(readAll(root.at("inst/services/kez-vantel/kez-vantel")), kBinary);
  EXPECT_EQ(readAll(root.at("inst/registry/kez-vantel.registry-entry.json")),
            readAll(root.at("candidate/kez-vantel.registry-entry.json")));
  EXPECT_EQ(readAll(root.at("inst/systemd/kez-vantel.service")), bridgeCandidateSystemdUnit());
  // Modes are compared just where the platform keeps permission bits. The binary and the shell
  // rollback script must be executable, the registry entry must not be.
  if (platform::hasPermissionBits()) {
    EXPECT_EQ(modeOf(root.at("inst/services/kez-vantel/kez-vantel")), 0755u);
    EXPECT_EQ(modeOf(root.at("inst/registry/kez-vantel.registry-entry.json")), 0644u);
    EXPECT_EQ(modeOf(root.at("ev/rollback-bridge-admission-install.sh")), 0755u);
  }
  Value inventory;
  ASSERT_FALSE(readJSONMap(root.at("ev/installed-file-inventory.json"), inventory));
  EXPECT_EQ(inventory.getString("binary_sha256"), platform::sha256Hex(kBinary));
  Value snapshot;
  ASSERT_FALSE(readJSONMap(root.at("ev/pre-install-snapshot.json"), snapshot));
  // The service directory exists by now, so false shows that the snapshot was taken before the
  // staging.
  EXPECT_FALSE(snapshot.find("service_dir_exists")->asBool());
  // rfind with position 0 looks at the start of the text alone, so this is a prefix test: 0 on a
  // match, npos otherwise. The rest of the report is left open.
  EXPECT_EQ(readAll(root.at("ev/BRIDGE_ADMISSION_INSTALL_REPORT.md"))
                .rfind("# KEZ Bridge Admission Install Report\n\nstatus: PASS\nbridge_id: vantel-bridge\n"
                       "install_state: STAGED_BINARY_ONLY\ninstall_root: inst\n",
                       0),
            0u);
}

// Records the final name of every atomic write while alive; failAt > 0 fails the write that
// is that many into the run at its rename, as a run stopped there would leave it.
struct Renames {
  std::vector<std::string> paths;
  // The path is recorded before the count is compared, so failAt 1 fails the first write. The
  // default 0 can never equal a size that is at least 1, and such an object just watches.
  explicit Renames(std::size_t failAt = 0) {
    platform::setBeforeRenameHookForTests([this, failAt](const std::string& path) -> platform::Error {
      paths.push_back(path);
      if (paths.size() == failAt) return platform::Error::make("stopped before renaming " + path);
      return {};
    });
  }
  // The hook holds this object's address, so it has to be gone before the object is; otherwise the
  // next atomic write would call into a dead object.
  ~Renames() { platform::setBeforeRenameHookForTests({}); }
  // A copy would clear the hook on its own destruction while the first object still counted on it.
  Renames(const Renames&) = delete;
  Renames& operator=(const Renames&) = delete;
};

// The manifest is written once, after everything it lists: wherever a run stops, the evidence
// directory holds no SHA256SUMS.txt that fails its own check. The record still names the digest
// of the manifest that lists the record as first written, as it always has.
TEST(BridgeInstall, TheManifestIsWrittenOnceAndLast) {
  std::size_t writes = 0;
  {
    TempDir root;
    prepare(root);
    std::vector<std::string> evidence;
    {
      // Created after prepare, so the pilot's and the candidate's writes are not counted. The
      // count taken here sets how many stops the loop further down tries.
      Renames seen;
      const BridgeFlowOutcome out = install(root, good());
      ASSERT_FALSE(out.error) << out.error.text();
      writes = seen.paths.size();
      // Keeps names directly inside ev and drops the journal, so staged files under inst do not
      // appear in the order compared below, though they do count in writes.
      for (const std::string& path : seen.paths)
        if (platform::dirName(path) == root.at("ev") && platform::baseName(path) != evidencekit::kActJournalName)
          evidence.push_back(platform::baseName(path));
      // The returned record can name the manifest now on disk. The stored record cannot, since the
      // manifest lists it and writing the digest into it would change that digest.
      EXPECT_EQ(out.record.getString("sha256sums_hash"), platform::sha256Hex(readAll(root.at("ev/SHA256SUMS.txt"))));
      EXPECT_EQ(out.record.find("sha256sums_entry_count")->asInt(), 7);
    }
    // Every file is written ahead of the staging (those that tell the staging in their blocked
    // form), those again once the files are in place, and the manifest last.
    EXPECT_EQ(evidence, (Strings{"pre-install-snapshot.json", "rollback-bridge-admission-install.sh",
                                 "rollback-bridge-admission-install.ps1", "installed-file-inventory.json",
                                 "connection-log-bridge-admission-install.tsv", "BRIDGE_ADMISSION_INSTALL_REPORT.md",
                                 "KEZ_BRIDGE_ADMISSION_INSTALL.json", "installed-file-inventory.json",
                                 "connection-log-bridge-admission-install.tsv", "BRIDGE_ADMISSION_INSTALL_REPORT.md",
                                 "KEZ_BRIDGE_ADMISSION_INSTALL.json", "KEZ_BRIDGE_ADMISSION_INSTALL.json",
                                 "SHA256SUMS.txt"}));
    EXPECT_FALSE(verifySHA256Manifest(root.at("ev")).error);
    // The record on disk: the manifest over the record without its four sums keys.
    Value record;
    ASSERT_FALSE(readJSONMap(root.at("ev/KEZ_BRIDGE_ADMISSION_INSTALL.json"), record));
    const std::string named = record.getString("sha256sums_hash");
    EXPECT_EQ(record.find("sha256sums_entry_count")->asInt(), 7);
    EXPECT_TRUE(record.find("sha256sums_verified")->asBool());
    EXPECT_EQ(record.getString("sha256sums_path"), "ev/SHA256SUMS.txt");
    // Undoes the additions to get back the record as first written. Sealing that version again
    // must give the digest the stored record named, which ties the name to one exact state of the
    // folder.
    for (const char* key : {"sha256sums_verified", "sha256sums_hash", "sha256sums_entry_count", "sha256sums_path"})
      record.erase(key);
    ASSERT_FALSE(writeJSONFile(root.at("ev/KEZ_BRIDGE_ADMISSION_INSTALL.json"), record));
    ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(root.at("ev"))));
    EXPECT_EQ(named, platform::sha256Hex(readAll(root.at("ev/SHA256SUMS.txt"))));
  }
  // Guards the loop against passing on nothing: had the hook seen no writes, the loop body would
  // never run.
  ASSERT_GT(writes, 9u);
  // Stops one run at each write in turn, from 1 to the count of the full run, with a new tree each
  // time so that nothing is left over from the stop before.
  for (std::size_t stop = 1; stop <= writes; stop++) {
    SCOPED_TRACE("stopped at write " + std::to_string(stop));
    TempDir root;
    prepare(root);
    Renames failing(stop);
    const BridgeFlowOutcome out = install(root, good());
    // (The journal written again as the room is given back is housekeeping: the one before it
    // names the act as well, and the run goes on.)
    ASSERT_GE(failing.paths.size(), stop);
    // paths counts from 0, so stop 1 is paths[0]. A stop at any other file must surface as an
    // error; for the journal no claim is made either way.
    if (platform::baseName(failing.paths[stop - 1]) != evidencekit::kActJournalName) {
      ASSERT_TRUE(out.error);
    }
    // A missing manifest is a fair result of a stopped run. What may not happen is one that is
    // present and fails its own check.
    if (platform::exists(root.at("ev/SHA256SUMS.txt"))) {
      const ManifestCheck check = verifySHA256Manifest(root.at("ev"));
      EXPECT_FALSE(check.error) << check.error.text();
    }
  }
}

// Table of trees and flags that must be refused. Each case gets a new prepared tree, runs its
// change on it, then installs, and must end with exactly one blocker and nothing created.
TEST(BridgeInstall, RefusalsStageNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
    Flags flags;
    std::string blocker;
    // A record key that explains the refusal and its expected value; an empty key skips that
    // check.
    std::string key, value;
  };
  const std::string required = "bridge_admission_install_candidate_required";
  // Starts from good() and overwrites, so a case names just the flags it changes. The cases below
  // show that a blank value, and for the candidate also the word true, count as not given.
  auto with = [](std::initializer_list<std::pair<const char*, const char*>> extra) {
    Flags f = good();
    for (const auto& [k, v] : extra) f[k] = v;
    return f;
  };
  auto none = [](const TempDir&) {};
  std::vector<Case> cases = {
      {"no phrase", none, with({{"approval", " "}}), "bridge_admission_install_approval_required", "", ""},
      {"no candidate", none, with({{"candidate", "true"}}), required, "", ""},
      {"a changed candidate file", [](const TempDir& r) { r.write("candidate/kez-vantel.verify.ps1", "changed"); },
       good(), required, "candidate_error", "sha256_mismatch:kez-vantel.verify.ps1"},
      {"the candidate record left out of the manifest",
       [](const TempDir& r) {
         // Drops one line and leaves the other digests valid, so a manifest that checks out line
         // by line is still refused when it does not list the candidate record.
         std::string kept;
         // Splitting a text that ends in a newline gives an empty last piece, which is skipped so
         // that no blank line is added.
         for (const std::string& line : textutil::split(readAll(r.at("candidate/SHA256SUMS.txt")), "\n"))
           if (!line.empty() && line.find("KEZ_BRIDGE_ADMISSION_CANDIDATE.json") == std::string::npos) kept += line + "\n";
         r.write("candidate/SHA256SUMS.txt", kept);
       },
       good(), required, "candidate_error", "sha256_unlisted:KEZ_BRIDGE_ADMISSION_CANDIDATE.json"},
      {"another bridge's candidate",
       [](const TempDir& r) { forge(r, "KEZ_BRIDGE_ADMISSION_CANDIDATE.json", [](Value& v) { v.set("bridge_id", "cisco-bridge"); }); },
       good(), "bridge_admission_install_candidate_bridge_mismatch", "candidate_bridge_id", "cisco-bridge"},
      {"a candidate not ready",
       [](const TempDir& r) { forge(r, "KEZ_BRIDGE_ADMISSION_CANDIDATE.json", [](Value& v) { v.set("admission_state", "BLOCKED"); }); },
       good(), "bridge_admission_install_candidate_not_ready", "candidate_state", "BLOCKED"},
      {"another gate",
       [](const TempDir& r) {
         forge(r, "KEZ_BRIDGE_ADMISSION_CANDIDATE.json", [](Value& v) { v.set("required_future_approval", "x"); });
       },
       good(), "bridge_admission_install_candidate_wrong_gate", "candidate_required_future_approval", "x"},
      {"a unit edited",
       [](const TempDir& r) {
         r.write("candidate/kez-vantel.service-wrapper.systemd",
                 textutil::replaceAll(bridgeCandidateSystemdUnit(), "127.0.0.1:9096", "0.0.0.0:9096"));
         ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(r.at("candidate"))));
       },
       good(), required, "candidate_error", "service_unit_mismatch"},
      {"a registry entry loosened",
       [](const TempDir& r) {
         // Sets the string "false", not the boolean: a value that merely reads like false has to
         // be refused.
         forge(r, "kez-vantel.registry-entry.json", [](Value& v) { v.set("control_mode_allowed", "false"); });
       },
       good(), required, "candidate_error", "registry_entry_unsafe:control_mode_allowed"},
      {"a registry entry bound off loopback",
       [](const TempDir& r) {
         forge(r, "kez-vantel.registry-entry.json", [](Value& v) { v.set("default_bind", "0.0.0.0:9096"); });
       },
       good(), required, "candidate_error", "registry_entry_unsafe:default_bind"},
      {"no package", none, with({{"package", " "}}), "bridge_admission_install_package_required", "", ""},
      {"a directory as package", none, with({{"package", "candidate"}}), "bridge_admission_install_package_required",
       "", ""},
      {"another digest", none, with({{"package-sha256", "00"}}), "bridge_admission_install_package_sha256_mismatch",
       "expected_package_sha256", "00"},
  };
  // Setting one of these keys to true has to give its own blocker and no other, which pins the
  // pairing of key and code. They are the same seven keys the pilot records as false.
  const std::vector<std::pair<const char*, const char*>> keys = {
      {"public_exposure", "bridge_admission_install_candidate_public_exposure"},
      {"bridge_control_mode", "bridge_admission_install_candidate_control_mode"},
      {"ai_direct_mutation", "bridge_admission_install_candidate_ai_direct_mutation"},
      {"automatic_admission", "bridge_admission_install_candidate_automatic_admission"},
      {"customer_system_access", "bridge_admission_install_candidate_customer_access"},
      {"target_system_contact", "bridge_admission_install_candidate_target_contact"},
      {"runtime_mutation", "bridge_admission_install_candidate_runtime_mutation"}};
  // The lambda captures its own string copy of the key because a structured binding cannot be
  // captured by name before C++20, and because the case is run after this loop has ended.
  for (const auto& [key, blocker] : keys)
    cases.push_back({key,
                     [key = std::string(key)](const TempDir& r) {
                       forge(r, "KEZ_BRIDGE_ADMISSION_CANDIDATE.json", [&](Value& v) { v.set(key, true); });
                     },
                     good(), blocker, "", ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    prepare(root);
    c.change(root);
    const BridgeFlowOutcome out = install(root, c.flags);
    EXPECT_FALSE(out.error) << out.error.text();
    EXPECT_EQ(out.blockers, Strings{c.blocker});
    if (!c.key.empty()) {
      EXPECT_EQ(out.record.getString(c.key), c.value);
    }
    // The key must be present and false in a refused record too, so a reader need not take its
    // absence for an answer.
    EXPECT_FALSE(out.record.find("install_performed")->asBool());
    // Neither folder may exist, so the refusal has to come before the first directory is made, not
    // be cleaned up after.
    EXPECT_FALSE(platform::exists(root.at("inst")));
    EXPECT_FALSE(platform::exists(root.at("ev")));
  }
}

TEST(BridgeInstall, StagedPathsAlreadyPresent) {
  TempDir root;
  prepare(root);
  root.write("inst/registry/kez-vantel.registry-entry.json", "old\n");
  root.write("inst/systemd/kez-vantel.service", "old\n");
  const std::string victim = root.write("victim", "keep me\n");
  root.mkdir("inst/services/kez-vantel");
  // Puts a symbolic link where the binary goes, pointing at a file outside the install root.
  // Without a shell or link support the flag is false and the test still runs, just without the
  // link.
  const bool linked =
      testsupport::haveHostShell() &&
      testsupport::runShell("ln -s " + testsupport::shellQuoted(victim) + " " +
                            testsupport::shellQuoted(root.at("inst/services/kez-vantel/kez-vantel")))
              .code == 0;
  const BridgeFlowOutcome out = install(root, good());
  ASSERT_FALSE(out.error) << out.error.text();
  Value snapshot;
  ASSERT_FALSE(readJSONMap(root.at("ev/pre-install-snapshot.json"), snapshot));
  for (const char* key : {"service_dir_exists", "registry_exists", "systemd_exists"})
    EXPECT_TRUE(snapshot.find(key)->asBool()) << key;
  EXPECT_EQ(readAll(root.at("inst/systemd/kez-vantel.service")), bridgeCandidateSystemdUnit());
  EXPECT_EQ(readAll(root.at("inst/services/kez-vantel/kez-vantel")), kBinary);
  EXPECT_EQ(readAll(victim), "keep me\n") << "a planted link is replaced, its target untouched";
  if (linked) {
    // lstat looks at the name itself, so a regular file here proves the link was replaced; stat
    // would follow it and say the same for a link that was written through.
    platform::FileInfo fi;
    ASSERT_FALSE(platform::lstat(root.at("inst/services/kez-vantel/kez-vantel"), fi));
    EXPECT_TRUE(fi.isRegular());
  }
}

TEST(BridgeInstall, InstallRootsTheScriptsMustQuote) {
  if (platform::separator() != '/') GTEST_SKIP() << "names with quotes and backslashes are POSIX names";
  TempDir root;
  prepare(root);
  // One name holding both kinds of quote, two forms of command substitution, a backslash, a
  // variable and a space. If a script let the shell expand it, a file pwned or pwned2 would
  // appear.
  const std::string dirName = "a'b\"c$(touch pwned)d`touch pwned2`e\\f $HOME";
  Flags flags = good();
  flags["install-root"] = root.at(dirName);
  const BridgeFlowOutcome out = install(root, flags);
  ASSERT_FALSE(out.error) << out.error.text();
  const std::string installRoot = root.at(dirName);
  EXPECT_EQ(readAll(platform::join({installRoot, "services", "kez-vantel", "kez-vantel"})), kBinary);
  const std::string script = root.at("ev/rollback-bridge-admission-install.sh");
  if (testsupport::haveTool("bash")) {
    // bash -n parses without running, so this catches broken quoting before the paths are
    // evaluated.
    EXPECT_EQ(testsupport::runShell("bash -n '" + script + "'").code, 0);
    // The script's paths, evaluated by bash with printf in place of rm, give back the directory.
    std::string echo;
    // "rm -rf " is seven characters, so substr(7) keeps the quoted argument as the script has it.
    // printf '%s' adds no newline, so the output can be compared exactly.
    for (const std::string& line : textutil::split(readAll(script), "\n"))
      if (line.rfind("rm -rf ", 0) == 0) echo = "printf '%s' " + line.substr(7);
    root.write("echo.sh", echo + "\n");
    // Runs inside the root so that a substitution that did fire would leave its file where the
    // next checks look.
    const auto r = testsupport::runShell("cd '" + root.path() + "' && bash echo.sh");
    EXPECT_EQ(r.out, installRoot + "/services/kez-vantel");
    EXPECT_FALSE(platform::exists(root.at("pwned")));
    EXPECT_FALSE(platform::exists(root.at("pwned2")));
  }
  const std::string ps = readAll(root.at("ev/rollback-bridge-admission-install.ps1"));
  // Inside a PowerShell single-quoted string a quote is written twice and the other characters, $
  // and backtick among them, stand for themselves.
  std::string literal = installRoot;
  literal = textutil::replaceAll(literal, "'", "''");
  EXPECT_NE(ps.find("Remove-Item -LiteralPath '" + literal + "/services/kez-vantel' -Recurse"), std::string::npos) << ps;
  // PowerShell also takes the curly quote U+2019, bytes E2 80 99, as a single quote, so it must be
  // doubled too. Comparing the position with the length of the expected opening lines also fixes
  // how much text comes before the path.
  EXPECT_EQ(renderBridgeAdmissionInstallRollbackPowerShell("C:\\x\xE2\x80\x99y").find("'C:\\x\xE2\x80\x99\xE2\x80\x99y"),
            std::string("$ErrorActionPreference = \"Stop\"\nGet-Process kez-vantel -ErrorAction SilentlyContinue | "
                        "Stop-Process -Force\nRemove-Item -LiteralPath ")
                .size());
}

TEST(BridgeInstall, ErrorsAfterTheChecks) {
  {
    SCOPED_TRACE("a control character in the install root: nothing created");
    TempDir root;
    prepare(root);
    Flags flags = good();
    // The hex escape ends at s, which is no hex digit, so the name holds the single byte 01
    // between "in" and "st".
    flags["install-root"] = "in\x01st";
    const BridgeFlowOutcome out = install(root, flags);
    ASSERT_TRUE(out.error);
    // The listing is just what prepare made, so neither the install root nor the evidence folder
    // was begun.
    EXPECT_EQ(testsupport::names(root.path()), (Strings{"candidate", "kez-vantel.bin", "pilot"}));
  }
  {
    SCOPED_TRACE("an install root that is a file");
    TempDir root;
    prepare(root);
    // A regular file in the place of the root means no directory can be made below it. This must
    // end as an error, with the file's content left as it was.
    root.write("inst", "a file\n");
    const BridgeFlowOutcome out = install(root, good());
    ASSERT_TRUE(out.error);
    EXPECT_EQ(readAll(root.at("inst")), "a file\n");
  }
}

}  // namespace
}  // namespace kezcli

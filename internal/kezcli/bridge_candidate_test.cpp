/*
 * Runs the admission candidate flow and the listed-file reader against real temporary folders. The
 * helpers build a pilot folder (record, one response, then the manifest over both) and call the
 * flow with the folder's parent as root. The tests then compare the returned record, the blocker
 * and the names and bytes left on disk. Order matters in the fixtures: a change made before the
 * manifest is written tests the record's content, while one made after it tests the digest check.
 * The last two tests skip the flow and give readListedFile handwritten manifests.
 */
#include "internal/kezcli/bridge_candidate.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/jsonx/reader.h"
#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/files.h"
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

// The phrase is spelled out instead of taken from kBridgeCandidatePhrase, so a change of that
// constant does not silently change what these tests send.
const char* const kPhrase = "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE";

// Looks the id up among the normalized default bridges. An id that is not there still gives a
// bridge, built from the id alone and normalized the same way, so a test can run the flow with an
// id of its own choosing.
BridgeReadiness bridgeNamed(const std::string& id) {
  const auto bridges = normalizeBridgeReadiness(defaultBridgeReadiness("src"), "src");
  for (const auto& b : bridges)
    if (b.BridgeID == id) return b;
  BridgeReadiness other;
  other.BridgeID = id;
  return normalizeBridgeReadiness({other}, "src")[0];
}

// The record of a completed pilot of the bridge, as the pilot writes it.
Value pilotRecord(const std::string& id) {
  Value p = Value::map();
  p.set("bridge_id", id);
  // The keys of this list have to be true for the candidate to pass; BlockedRunsWriteNothing
  // erases them one at a time and expects a blocker for each.
  for (const char* key : {"approval_verified", "loopback_target", "observe_only_verified", "mutation_denial_verified",
                          "post_denial_verified"})
    p.set(key, true);
  // Here the bad value is true: the refusal cases set these keys to true one by one, each with its
  // own blocker.
  for (const char* key : {"target_system_contact", "customer_system_access", "runtime_mutation", "public_exposure",
                          "bridge_control_mode", "ai_direct_mutation", "automatic_admission"})
    p.set(key, false);
  // 405 is HTTP's "Method Not Allowed", the answer a read-only sidecar gives to a POST. The cases
  // below show that 404, 404.999 and 1e300 are all refused in its place.
  p.set("post_denial_status", 405);
  return p;
}

// A pilot directory "pilot" under root with the record (changed by edit) and its manifest.
void writePilot(const TempDir& root, const std::string& id, const std::function<void(Value&)>& edit = {}) {
  // The edit comes before the record is written and hashed, so an edited pilot still matches its
  // manifest and a refusal can only come from what the record says.
  Value p = pilotRecord(id);
  if (edit) edit(p);
  root.mkdir("pilot");
  // A failed ASSERT leaves only this helper, which is why it returns void; the calling test goes
  // on and fails at its own checks.
  ASSERT_FALSE(writeJSONFile(root.at("pilot/KEZ_BRIDGE_PRIVATE_LAB_PILOT.json"), p));
  root.write("pilot/response-vantl-health.json", R"({"observe_only":true})");
  // The manifest goes last because it must cover both files above. A file changed after this point
  // no longer has its listed digest.
  ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(root.at("pilot"))));
}

// Runs the flow with the temporary folder as root, so relative flag values such as "pilot" and
// "pkg" land inside it. The verification data comes from the same bridge that is passed on, with
// source_path and bridge_count added by hand.
BridgeFlowOutcome candidate(const TempDir& root, const std::string& id, Flags flags) {
  const BridgeReadiness b = bridgeNamed(id);
  Value v = bridgeReadinessVerificationData(b).data;
  v.set("source_path", "src");
  v.set("bridge_count", 5);
  return runBridgeAdmissionCandidate(root.path(), flags, v, b);
}

// The flags of a run that passes; refusal cases that are about the pilot reuse them, so the pilot
// is the only thing wrong there.
Flags good() { return {{"approval", kPhrase}, {"pilot-evidence", "pilot"}, {"output", "pkg"}}; }

TEST(BridgeCandidate, PackageFromAVerifiedPilot) {
  TempDir root;
  writePilot(root, "vantel-bridge");
  const BridgeFlowOutcome out = candidate(root, "vantel-bridge", good());
  ASSERT_FALSE(out.error) << out.error.text();
  ASSERT_EQ(out.blockers, Strings{});
  // In the sorted order in which the folder's names are compared below: capitals come before small
  // letters. The manifest is left out because it does not list itself, which is why the entry
  // count further down is 8 while the folder holds 9 files.
  const Strings files = {"BRIDGE_ADMISSION_CANDIDATE_REPORT.md",
                         "KEZ_BRIDGE_ADMISSION_CANDIDATE.json",
                         "connection-log-bridge-admission-candidate.tsv",
                         "kez-vantel.registry-entry.json",
                         "kez-vantel.rollback.md",
                         "kez-vantel.service-wrapper.systemd",
                         "kez-vantel.service-wrapper.windows.ps1",
                         "kez-vantel.verify.ps1"};
  Strings all = files;
  // Index 2 keeps the list sorted: "SHA256SUMS.txt" falls after the "BRIDGE_" and "KEZ_" names and
  // before "connection-log".
  all.insert(all.begin() + 2, "SHA256SUMS.txt");
  EXPECT_EQ(testsupport::names(root.at("pkg")), all);
  const Value& r = out.record;
  EXPECT_EQ(r.getString("admission_state"), "CANDIDATE_READY");
  EXPECT_TRUE(r.find("live_pilot_evidence_verified")->asBool());
  // Two entries: the pilot record and the one response file that writePilot puts beside it.
  EXPECT_EQ(r.find("pilot_sha256sums_entry_count")->asInt(), 2);
  EXPECT_EQ(r.getString("pilot_sha256sums_hash"), sha256String(readAll(root.at("pilot/SHA256SUMS.txt"))));
  EXPECT_EQ(r.getString("pilot_evidence_dir"), "pilot");
  EXPECT_EQ(r.getString("output_dir"), "pkg");
  EXPECT_EQ(r.getString("registry_entry_path"), "pkg/kez-vantel.registry-entry.json");
  EXPECT_EQ(r.find("sha256sums_entry_count")->asInt(), 8);
  // The returned record carries the digest of the manifest as it finally stands. The record file
  // cannot, since the manifest lists that file: writing the digest into it would change its own
  // digest and so the manifest again. The file therefore keeps the earlier manifest's digest, and
  // the two values must differ.
  const std::string finalSums = sha256String(readAll(root.at("pkg/SHA256SUMS.txt")));
  EXPECT_EQ(r.getString("sha256sums_hash"), finalSums);
  Value onDisk;
  ASSERT_FALSE(jsonx::parse(readAll(root.at("pkg/KEZ_BRIDGE_ADMISSION_CANDIDATE.json")), onDisk));
  EXPECT_NE(onDisk.getString("sha256sums_hash"), finalSums) << "the record file holds the first manifest's digest";
  EXPECT_EQ(onDisk.find("sha256sums_entry_count")->asInt(), 8);
  EXPECT_FALSE(verifySHA256Manifest(root.at("pkg")).error);
  // The system's own checksum tool must accept the package too, which also checks the manifest's
  // line format; it is tried only where it is installed and paths use '/'.
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    auto check = testsupport::runShell("cd '" + root.at("pkg") + "' && sha256sum --strict -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }

  Value entry;
  ASSERT_FALSE(jsonx::parse(readAll(root.at("pkg/kez-vantel.registry-entry.json")), entry));
  // The exact number of keys is pinned, so a key added to or dropped from the registry entry fails
  // here even if the keys read below are unchanged.
  EXPECT_EQ(entry.size(), 19u);
  EXPECT_EQ(entry.getString("default_bind"), "127.0.0.1:9096");
  EXPECT_FALSE(entry.find("control_mode_allowed")->asBool());
  EXPECT_EQ(entry.getString("pilot_sha256sums_hash"), r.getString("pilot_sha256sums_hash"));

  // Cutting at the first blank line leaves just the [Unit] section.
  const std::string unit = readAll(root.at("pkg/kez-vantel.service-wrapper.systemd"));
  EXPECT_EQ(unit.substr(0, unit.find("\n\n")),
            "[Unit]\nDescription=KEZ Vantel Bridge Sidecar\nAfter=network-online.target\nWants=network-online.target");
  // The newline in front ties the match to the start of a line, and the newline right after each
  // '=' proves the value is empty. An empty capability set is the point of these settings: the
  // service is to hold none.
  EXPECT_NE(unit.find("\nCapabilityBoundingSet=\nAmbientCapabilities=\n\n[Install]\nWantedBy=multi-user.target\n"),
            std::string::npos);
  EXPECT_EQ(readAll(root.at("pkg/BRIDGE_ADMISSION_CANDIDATE_REPORT.md")),
            "# KEZ Bridge Admission Candidate Report\n\nstatus: PASS\nbridge_id: vantel-bridge\n"
            "admission_state: CANDIDATE_READY\nsidecar_mount: services/kez-vantel\n\n## Boundary\n\n"
            "- install_service_now: false\n- admission_execution_authorized: false\n"
            "- candidate_can_be_installed: false\n- target_system_contact: false\n- customer_system_access: false\n"
            "- public_exposure: false\n- bridge_control_mode: false\n- runtime_mutation: false\n"
            "- ai_direct_mutation: false\n- automatic_admission: false\n\n## Evidence\n\n"
            "- live_pilot_evidence_verified: true\n- pilot_sha256sums_hash: " +
                r.getString("pilot_sha256sums_hash") +
                "\n- service_wrapper_path: pkg/kez-vantel.service-wrapper.systemd\n"
                "- registry_entry_path: pkg/kez-vantel.registry-entry.json\n"
                "- rollback_plan_path: pkg/kez-vantel.rollback.md\n- verifier_path: pkg/kez-vantel.verify.ps1\n\n"
                "## Next Gate\n\nThis candidate is not an install. Installation requires:\n\n~~~text\n"
                "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL\n~~~\n");
  // Splitting at newlines gives three pieces: the header, the single row, and the empty text after
  // the last newline. A second row would make it four.
  const Strings log = textutil::split(readAll(root.at("pkg/connection-log-bridge-admission-candidate.tsv")), "\n");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], r.getString("created_utc") +
                        "\tvantel-bridge\tfreeze-admission-candidate\tlocal-filesystem\tno-runtime-mutation");
}

// Pins how many calls are allowed and blocked for three bridges, and that the systemd unit comes
// out byte for byte the same for each of them, since it takes nothing from the bridge.
TEST(BridgeCandidate, CallListsByBridge) {
  struct Case {
    const char* id;
    std::size_t allowed, blocked;
  };
  for (const Case& c : std::vector<Case>{{"cisco-bridge", 3, 12}, {"vantel-bridge", 5, 9}, {"lab-bridge", 4, 9}}) {
    SCOPED_TRACE(c.id);
    TempDir root;
    writePilot(root, c.id);
    const BridgeFlowOutcome out = candidate(root, c.id, good());
    ASSERT_FALSE(out.error) << out.error.text();
    ASSERT_EQ(out.blockers, Strings{});
    EXPECT_EQ(out.record.find("allowed_read_only_calls")->size(), c.allowed);
    EXPECT_EQ(out.record.find("blocked_calls")->size(), c.blocked);
    EXPECT_EQ(readAll(root.at("pkg/kez-vantel.service-wrapper.systemd")), bridgeCandidateSystemdUnit());
  }
}

// One table of refusals, each run in its own folder. A refusal must give exactly one blocker and
// no error, mark the record BLOCKED, and leave nothing beside the pilot folder.
TEST(BridgeCandidate, BlockedRunsWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    Flags flags;
    std::string blocker;
    std::string key, value;  // a record key the refusal sets, and its value ("" not to look)
  };
  // Builds a setup step for a pilot with an edited record. The edit is captured by value because
  // the step runs later, from the table, when the argument is gone.
  auto pilotWith = [](std::function<void(Value&)> edit) {
    return [edit](const TempDir& root) { writePilot(root, "vantel-bridge", edit); };
  };
  // An empty function converts to false, so writePilot skips the edit and writes the passing
  // record.
  const auto plain = pilotWith({});
  const std::string required = "bridge_admission_candidate_pilot_evidence_required";
  std::vector<Case> cases = {
      {"no phrase", plain, {{"pilot-evidence", "pilot"}}, "bridge_admission_candidate_approval_required", "", ""},
      {"the install phrase", plain, {{"approval", "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL"}, {"pilot-evidence", "pilot"}},
       "bridge_admission_candidate_approval_required", "", ""},
      {"no pilot evidence", plain, {{"approval", kPhrase}, {"pilot-evidence", "true"}}, required, "", ""},
      {"a changed pilot file",
       [](const TempDir& root) {
         // The file is rewritten after the manifest was made, so its listed digest is stale and
         // the mismatch names the file.
         writePilot(root, "vantel-bridge");
         root.write("pilot/response-vantl-health.json", "{}");
       },
       good(), required, "pilot_evidence_error", "sha256_mismatch:response-vantl-health.json"},
      {"a pilot record the manifest does not list",
       [](const TempDir& root) {
         // The new manifest holds a correct line for the response file only. The record itself is
         // untouched, yet it is refused because no line vouches for it.
         writePilot(root, "vantel-bridge");
         root.write("pilot/SHA256SUMS.txt",
                    sha256String(R"({"observe_only":true})") + "  response-vantl-health.json\n");
       },
       good(), required, "pilot_evidence_error", "sha256_unlisted:KEZ_BRIDGE_PRIVATE_LAB_PILOT.json"},
      // (the checksum tool refuses a manifest with a malformed line whole)
      {"a malformed line after the pilot record's own",
       [](const TempDir& root) {
         writePilot(root, "vantel-bridge");
         root.write("pilot/SHA256SUMS.txt", readAll(root.at("pilot/SHA256SUMS.txt")) + "junk\n");
       },
       good(), required, "pilot_evidence_error", "malformed_sha256_line:3"},
      {"observe_only as text", pilotWith([](Value& p) { p.set("observe_only_verified", "true"); }), good(),
       "bridge_admission_candidate_pilot_observe_only_missing", "", ""},
      {"another bridge's pilot", [](const TempDir& root) { writePilot(root, "cisco-bridge"); }, good(),
       "bridge_admission_candidate_pilot_bridge_mismatch", "pilot_bridge_id", "cisco-bridge"},
      {"a POST answered 404", pilotWith([](Value& p) { p.set("post_denial_status", 404); }), good(),
       "bridge_admission_candidate_pilot_post_denial_missing", "", ""},
      {"a POST status beyond any integer", pilotWith([](Value& p) { p.set("post_denial_status", 1e300); }), good(),
       "bridge_admission_candidate_pilot_post_denial_missing", "", ""},
      {"a POST status just below 405", pilotWith([](Value& p) { p.set("post_denial_status", 404.999); }), good(),
       "bridge_admission_candidate_pilot_post_denial_missing", "", ""},
  };
  // These are tested by removing the key: a fact the pilot did not record counts against it just
  // as a false one would.
  const std::vector<std::pair<const char*, const char*>> mustBeTrue = {
      {"approval_verified", "bridge_admission_candidate_pilot_approval_not_verified"},
      {"loopback_target", "bridge_admission_candidate_pilot_not_loopback"},
      {"observe_only_verified", "bridge_admission_candidate_pilot_observe_only_missing"},
      {"mutation_denial_verified", "bridge_admission_candidate_pilot_mutation_denial_missing"},
      {"post_denial_verified", "bridge_admission_candidate_pilot_post_denial_missing"}};
  // The key is copied into the lambda by an initializer, since C++17 does not allow a structured
  // binding to be captured directly, and the copy outlives the loop.
  for (const auto& [key, blocker] : mustBeTrue)
    cases.push_back({key, pilotWith([key = std::string(key)](Value& p) { p.erase(key); }), good(), blocker, "", ""});
  const std::vector<std::pair<const char*, const char*>> mustNotBeTrue = {
      {"target_system_contact", "bridge_admission_candidate_pilot_target_contacted"},
      {"customer_system_access", "bridge_admission_candidate_pilot_customer_access"},
      {"runtime_mutation", "bridge_admission_candidate_pilot_runtime_mutation"},
      {"public_exposure", "bridge_admission_candidate_pilot_public_exposure"},
      {"bridge_control_mode", "bridge_admission_candidate_pilot_control_mode"},
      {"ai_direct_mutation", "bridge_admission_candidate_pilot_ai_direct_mutation"},
      {"automatic_admission", "bridge_admission_candidate_pilot_automatic_admission"}};
  for (const auto& [key, blocker] : mustNotBeTrue)
    cases.push_back({key, pilotWith([key = std::string(key)](Value& p) { p.set(key, true); }), good(), blocker, "", ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    c.setup(root);
    // The flow is run for vantel-bridge in all rows, which is what makes the cisco-bridge pilot a
    // mismatch.
    const BridgeFlowOutcome out = candidate(root, "vantel-bridge", c.flags);
    EXPECT_FALSE(out.error) << out.error.text();
    EXPECT_EQ(out.blockers, Strings{c.blocker});
    if (!c.key.empty()) {
      EXPECT_EQ(out.record.getString(c.key), c.value);
    }
    EXPECT_EQ(out.record.getString("admission_state"), "BLOCKED");
    EXPECT_EQ(testsupport::names(root.path()), Strings{"pilot"}) << "a blocked run writes nothing";
  }
  {
    // A missing key of the second list is not held against the pilot: only a recorded true refuses
    // it, unlike the first list, where a missing key does.
    SCOPED_TRACE("a pilot without target_system_contact passes");
    TempDir root;
    writePilot(root, "vantel-bridge", [](Value& p) { p.erase("target_system_contact"); });
    EXPECT_EQ(candidate(root, "vantel-bridge", good()).blockers, Strings{});
  }
  {
    SCOPED_TRACE("an id that cannot name the default directory");
    TempDir root;
    writePilot(root, "../up");
    // No output flag is given, so the folder's name would have to come from the id. "../up" cannot
    // serve as one, and the run ends in an error instead of a blocker, before anything is written.
    const BridgeFlowOutcome out = candidate(root, "../up", {{"approval", kPhrase}, {"pilot-evidence", "pilot"}});
    ASSERT_TRUE(out.error);
    EXPECT_EQ(testsupport::names(root.path()), Strings{"pilot"});
  }
}

// A listed file of a candidate directory is read through the directory held with its manifest:
// a link at the file's name, even to a file whose digest the manifest lists, is refused.
TEST(BridgeCandidateFiles, AListedFileIsNeverReadThroughALink) {
  TempDir root;
  // The link's target holds exactly the bytes whose digest is listed below, so the digest check
  // alone would let it through; only refusing the link itself can make the read fail.
  const std::string outside = root.write("outside.json", "{\"planted\":true}\n");
  root.mkdir("cand");
  if (platform::makeSymlink(outside, root.at("cand/record.json"))) GTEST_SKIP() << "links cannot be made here";
  root.write("cand/SHA256SUMS.txt", sha256String("{\"planted\":true}\n") + "  record.json\n");
  std::string bytes;
  EXPECT_TRUE(readListedFile(root.at("cand"), "record.json", bytes));
  EXPECT_EQ(bytes, "");

  // The same name, bytes and manifest, now with a plain file in place of the link, must be read.
  // This proves the link was the one reason for the refusal above.
  ASSERT_FALSE(platform::removeFile(root.at("cand/record.json")));
  root.write("cand/record.json", "{\"planted\":true}\n");
  ASSERT_FALSE(readListedFile(root.at("cand"), "record.json", bytes));
  EXPECT_EQ(bytes, "{\"planted\":true}\n");
}

// A line names a candidate's file when its name, read as the system reads it from the folder
// (as the tool opens it), reaches the file, never by its text cleaned: "record.json/" and
// "absent/../record.json" name no file there (the tool fails them), "sub/../record.json" names
// it. Each row's manifest is that one line; `sha256sum --strict -c` passes it exactly where the
// file is read (its answer written in the table, for the builds where the tool is not there), but
// where a name steps back above the folder, which is never read here.
TEST(BridgeCandidateFiles, ALineNamesTheFileTheSystemReadsItAs) {
  const std::string record = "{\"record\":true}\n";
  struct Row {
    std::string name;
    bool tool;  // sha256sum --strict -c passes, and (but for a step back above) the file is read
  };
  std::vector<Row> rows = {
      {"record.json", true},           {"./record.json", true},           {".//record.json", true},
      {"sub/../record.json", true},    {"absent/../record.json", false},  {"record.json/", false},
      {"record.json/.", false},        {"//record.json", false},          {"../cand/record.json", true},
      // (a backslash is part of a name on every build: no file of a Windows folder bears it)
      {".\\record.json", false},       {"\\record.json", false},          {"sub\\..\\record.json", false},
  };
  TempDir root;
  root.write("cand/record.json", record);
  // "sub/../record.json" works only because this folder exists; the system has to enter "sub"
  // before it can step back, which is why "absent/../record.json" fails.
  root.mkdir("cand/sub");
  // A second record.json with other bytes. The link "lnk" leads to other/inner, so
  // "lnk/../record.json" reaches this file and not the candidate's, although cleaning the name as
  // text would give "record.json".
  root.write("other/record.json", "{\"other\":true}\n");
  root.mkdir("other/inner");
  // The row is added only where a link could be made; without one the name would simply be absent
  // and would test nothing about links.
  if (!platform::makeSymlink(root.at("other/inner"), root.at("cand/lnk"))) rows.push_back({"lnk/../record.json", false});
  const bool tool = platform::separator() == '/' && testsupport::haveTool("sha256sum");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The digest is right in all rows, so the name alone decides the outcome.
    root.write("cand/SHA256SUMS.txt", sha256String(record) + "  " + r.name + "\n");
    // Searching backwards from position 0 tests for a prefix. It sets "../cand/record.json" apart:
    // the tool follows it and passes, but the reader must still call the file unlisted.
    const bool read = r.tool && r.name.rfind("../", 0) != 0;
    std::string bytes;
    const platform::Error e = readListedFile(root.at("cand"), "record.json", bytes);
    EXPECT_EQ(!e, read) << e.text();
    // A refused read must leave the caller's bytes empty, so contents that failed the check cannot
    // be used by mistake.
    EXPECT_EQ(bytes, read ? record : "");
    if (!read) {
      EXPECT_EQ(e.text(), "sha256_unlisted:record.json");
    }
    if (!tool) continue;
    const auto strict =
        testsupport::runShell("cd '" + root.at("cand") + "' && sha256sum --strict -c SHA256SUMS.txt </dev/null 2>&1");
    // Compares the tool's real answer with the table, so a wrong entry in the table shows up
    // wherever the tool is present.
    EXPECT_EQ(strict.code == 0, r.tool) << strict.out;
  }
  // An empty manifest verifies, and lists no file to read.
  root.write("cand/SHA256SUMS.txt", "");
  std::string bytes;
  EXPECT_FALSE(verifySHA256Manifest(root.at("cand")).error);
  EXPECT_EQ(readListedFile(root.at("cand"), "record.json", bytes).text(), "sha256_unlisted:record.json");
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace kezcli

/*
 * Runs the evidence freeze against temporary roots and checks both the files left on disk and the
 * summary handed back. One helper builds the contract, the selected bridge and its verification
 * data in the shape the command front passes them, then makes the call; two others read the
 * manifest and the JSON artifacts back. The cases cover a new folder, a folder already in use, a
 * bridge whose verification has blockers, and calls that must fail. Each case has its own
 * temporary root, so no state passes between them.
 */
#include "internal/kezcli/bridge_freeze.h"

#include <gtest/gtest.h>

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

// What one run gave back. The summary is worth reading only when error is unset, so the cases that
// expect success assert on error first.
struct Frozen {
  platform::Error error;
  Value summary;
};

// Freezes one bridge under root into dir. Without bridges it uses the normalized default contract.
// An id that matches no record leaves the first one selected, so a mistyped id would freeze
// another bridge and not fail here.
Frozen freeze(const std::string& root, const std::string& dir, const std::string& id,
              std::vector<BridgeReadiness> bridges = {}) {
  const std::string source = platform::join({root, "workshop", "beta-expansion", "bridges", "BRIDGE_WIRING_BACKLOG.md"});
  if (bridges.empty()) bridges = normalizeBridgeReadiness(defaultBridgeReadiness(source), source);
  // Points into the vector, so the default contract has to be in place before this is taken.
  const BridgeReadiness* selected = &bridges[0];
  for (const auto& b : bridges)
    if (b.BridgeID == id) selected = &b;
  Value v = bridgeReadinessVerificationData(*selected).data;
  // The front adds the same two keys to the verification data before it calls the writer.
  v.set("source_path", slashRel(root, source));
  v.set("bridge_count", static_cast<long long>(bridges.size()));
  Frozen f;
  f.error = writeBridgeEvidenceFreezeArtifacts(root, dir, source, bridges, *selected, v, f.summary);
  return f;
}

// The file names of a manifest, in its order. A line is 64 hex digits of SHA-256, two separator
// characters, then the name, so the name starts at offset 66. Cutting at a fixed offset keeps
// spaces inside names; the empty piece after the last newline is too short and drops out.
Strings listed(const std::string& manifest) {
  Strings out;
  for (const std::string& line : textutil::split(readAll(manifest), "\n"))
    if (line.size() > 66) out.push_back(line.substr(66));
  return out;
}

// Parses one artifact. A parse error is recorded with the path and the test goes on, since a fatal
// assertion cannot be used in a function that returns a value.
Value readJSON(const std::string& path) {
  Value v;
  EXPECT_FALSE(jsonx::parse(readAll(path), v)) << path;
  return v;
}

TEST(BridgeFreeze, FreshDirectory) {
  TempDir root;
  const std::string dir = root.at("out/freeze");
  const Frozen f = freeze(root.path(), dir, "cisco-bridge");
  ASSERT_FALSE(f.error) << f.error.text();
  const Strings files = {"BRIDGE_EVIDENCE_FREEZE_REPORT.md",
                         "KEZ_BRIDGE_EVIDENCE_FREEZE.json",
                         "bridge-readiness.json",
                         "connection-log-bridge-evidence-freeze.tsv",
                         "kez-bridge-approval-request-cisco-bridge.json",
                         "kez-bridge-conformance-cisco-bridge.json",
                         "kez-bridge-evidence-cisco-bridge.json",
                         "kez-bridge-inspect-cisco-bridge.json",
                         "kez-bridge-list.json",
                         "kez-bridge-pilot-packet-cisco-bridge.json",
                         "kez-bridge-simulate-cisco-bridge.json",
                         "kez-bridge-verify-cisco-bridge.json"};
  // The manifest covers the other twelve files but not itself. The order is by byte, so the
  // uppercase names come before the lowercase ones.
  EXPECT_EQ(listed(platform::join(dir, "SHA256SUMS.txt")), files);
  Strings all = files;
  // In byte order "S" falls after "KEZ_" and before "bridge-", which is index 2 of the full
  // listing.
  all.insert(all.begin() + 2, "SHA256SUMS.txt");
  EXPECT_EQ(testsupport::names(dir), all);
  EXPECT_EQ(f.summary.size(), 25u);
  EXPECT_EQ(f.summary.find("file_count")->asInt(), 12);
  EXPECT_EQ(f.summary.getString("sha256sums_hash"), sha256String(readAll(platform::join(dir, "SHA256SUMS.txt"))));
  EXPECT_EQ(f.summary.getString("output_dir"), "out/freeze");
  EXPECT_EQ(f.summary.getString("sha256sums_path"), "out/freeze/SHA256SUMS.txt");
  EXPECT_EQ(f.summary.getString("report_path"), "out/freeze/BRIDGE_EVIDENCE_FREEZE_REPORT.md");
  // The summary on disk has 19 keys against the 25 returned. The manifest hashes this file, so the
  // manifest's own hash can only be added to the returned copy, after the file is written.
  EXPECT_EQ(readJSON(platform::join(dir, "KEZ_BRIDGE_EVIDENCE_FREEZE.json")).size(), 19u);

  EXPECT_EQ(readAll(platform::join(dir, "BRIDGE_EVIDENCE_FREEZE_REPORT.md")),
            "# KEZ Bridge Evidence Freeze Report\n\nstatus: PASS\nbridge_id: cisco-bridge\noutput_dir: out/freeze\n\n"
            "## Boundary\n\n- executable_now: false\n- target_system_contact: false\n- bridge_runtime_contact: false\n"
            "- public_exposure: false\n- bridge_control_mode: false\n- runtime_mutation: false\n"
            "- automatic_admission: false\n\n## Future Gate\n\n"
            "- future_approval_required: OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ\n"
            "- private_lab_pilot_authorized: false\n\n## Integrity\n\n- SHA256SUMS generated in this directory.\n"
            "- Verify with: sha256sum -c SHA256SUMS.txt\n");
  const std::string log = readAll(platform::join(dir, "connection-log-bridge-evidence-freeze.tsv"));
  // The time comes from the returned summary, as the run stamps it itself; the log has to carry
  // the same one.
  EXPECT_EQ(log, "timestamp_utc\tconnection_id\ttarget\tprotocol\tresult\n" + f.summary.getString("created_utc") +
                     "\tkez-bridge-evidence-freeze\tlocal-filesystem\tfile\tno-network-no-runtime-mutation\n");

  // Artifacts: 21 keys, boundary flags in record order, the list one without a resource.
  const std::string listText = readAll(platform::join(dir, "kez-bridge-list.json"));
  const Value list = readJSON(platform::join(dir, "kez-bridge-list.json"));
  EXPECT_EQ(list.size(), 21u);
  EXPECT_EQ(list.getString("resource"), "");
  EXPECT_EQ(list.find("data")->find("bridge_count")->asInt(), 5);
  // Key order is compared on the raw text, because looking keys up in the parsed value would not
  // show it.
  EXPECT_LT(listText.find("\"public_exposure\""), listText.find("\"public_route_changed\""));
  EXPECT_LT(listText.find("\"public_route_changed\""), listText.find("\"customer_system_access\""));
  const Value pilot = readJSON(platform::join(dir, "kez-bridge-pilot-packet-cisco-bridge.json"));
  EXPECT_EQ(pilot.getString("status"), "DRAFT_NOT_EXECUTABLE");
  EXPECT_EQ(pilot.getString("resource"), "cisco-bridge");
  EXPECT_TRUE(pilot.find("requires_approval")->asBool());

  // The contract copy: a record whose bridges keep their keys in record order.
  const std::string contract = readAll(platform::join(dir, "bridge-readiness.json"));
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(contract.rfind("{\n  \"schema\": \"kez.beta_expansion.bridge_readiness.v1\",\n  \"status\": "
                           "\"PRIVATE_READINESS_ONLY\",\n  \"bridges\": [\n    {\n      \"bridge_id\": \"microsoft-bridge\",\n"
                           "      \"display_name\"",
                           0),
            0u)
      << contract;

  // Lets an independent tool confirm the manifest format where one is installed. The names are
  // relative, hence the cd, and --strict makes a malformed line fail the run too.
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    auto r = testsupport::runShell("cd '" + dir + "' && sha256sum --strict -c SHA256SUMS.txt");
    EXPECT_EQ(r.code, 0) << r.out;
  }
}

TEST(BridgeFreeze, ReusedDirectoryListsWhatItHolds) {
  TempDir root;
  const std::string dir = root.path();  // the root itself: output_dir "."
  root.write("notes/deeper/old.txt", "old\n");
  root.write("two  spaces.txt", "x\n");
  root.write("kez-bridge-list.json", "stale\n");
  root.write("SHA256SUMS.txt", "stale\n");
  const Frozen f = freeze(root.path(), dir, "vantel-bridge");
  ASSERT_FALSE(f.error) << f.error.text();
  // The twelve files of a fresh freeze plus the two foreign ones. The stale list artifact is
  // overwritten and counts once, and the stale manifest is replaced without being counted.
  EXPECT_EQ(f.summary.find("file_count")->asInt(), 14);
  EXPECT_EQ(f.summary.getString("output_dir"), ".");
  const Strings names = listed(root.at("SHA256SUMS.txt"));
  EXPECT_NE(std::find(names.begin(), names.end(), "notes/deeper/old.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "two  spaces.txt"), names.end());
  EXPECT_NE(readAll(root.at("kez-bridge-list.json")), "stale\n");
  EXPECT_FALSE(verifySHA256Manifest(dir).error);
}

TEST(BridgeFreeze, ControlModeBridgeIsFrozenWithoutRefusal) {
  TempDir root;
  BridgeReadiness b;
  b.BridgeID = "lab";
  b.ControlModeEnabled = true;
  const Frozen f = freeze(root.path(), root.at("ev"), "lab", normalizeBridgeReadiness({b}, "src"));
  ASSERT_FALSE(f.error) << f.error.text();
  const Value verify = readJSON(root.at("ev/kez-bridge-verify-lab.json"));
  // The artifact reports that the answer was frozen, so its own status is PASS with no blockers;
  // the failed verification shows only inside data. The front's verify verb answers BLOCKED for
  // the same bridge.
  EXPECT_EQ(verify.getString("status"), "PASS");
  EXPECT_EQ(verify.find("blockers")->size(), 0u);
  EXPECT_FALSE(verify.find("data")->find("verified")->asBool());
  EXPECT_EQ(verify.find("data")->find("verification_blockers")->items()[0].asString(), "control_mode_enabled");
}

TEST(BridgeFreeze, RefusalsWriteNothingOrStop) {
  TempDir root;
  // Path separators, the two dot names, an empty id, whitespace and a non-ASCII letter, each of
  // which breaks the file name rule in its own way.
  for (const char* id : {"../escape", "a/b", ".", "..", "", "has space", "tab\tid", "\xC3\xA9"}) {
    SCOPED_TRACE(id);
    BridgeReadiness b;
    b.BridgeID = id;
    const Frozen f = freeze(root.path(), root.at("ev"), id, normalizeBridgeReadiness({b}, "src"));
    ASSERT_TRUE(f.error);
    EXPECT_NE(f.error.text().find("cannot name evidence files"), std::string::npos) << f.error.text();
    // The id has to be checked before the output folder is made, or an empty folder would be left
    // behind.
    EXPECT_FALSE(platform::exists(root.at("ev")));
  }
  EXPECT_TRUE(bridgeIDNamesFiles("kez-tesk-api-bridge"));
  EXPECT_TRUE(bridgeIDNamesFiles("A.b_c-9"));
  // A regular file stands where the folder should go: the freeze must fail and leave its content
  // as it was.
  root.write("taken", "x\n");
  EXPECT_TRUE(freeze(root.path(), root.at("taken"), "cisco-bridge").error);
  EXPECT_EQ(readAll(root.at("taken")), "x\n");
}

}  // namespace
}  // namespace kezcli

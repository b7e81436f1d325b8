/*
 * Exercises the controlled execution and its rollback from the outside in: manifest loading and
 * findings, placement of the folders, the state snapshot, the two reports, the result's JSON form,
 * then whole runs on disk. The whole runs start from one fixed manifest and work in temporary
 * folders, with fixed instants so that folder names and timestamps are predictable. A typical run
 * test executes, passes the pack found in that run's evidence folder to a rollback, and compares
 * the state file before and after. Order matters there: packs are undone newest first, and two
 * runs that take the default evidence folder need different seconds. Failures are provoked by
 * planted files, links swapped in mid-run and a rename hook.
 */
#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/epfcontrolledexecution/internal.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

namespace ce = epfcontrolledexecution;
using testsupport::compact;

// The policy object is deliberately out of canonical form: "z" stands before "a", 1.50 has a spare
// zero and "x<y" holds a character the writer escapes. The load test relies on all three, so
// tidying this text would empty its check.
const char* const kValidManifest = R"({
  "schema": "kez.epf.controlled_execution.manifest.v1",
  "execution_id": "exec-1", "contract_id": "contract-1", "target_id": "target-1",
  "adapter_id": "kez.private_file_policy.v1", "platform": "linux", "environment": "lab",
  "scope": "sandbox", "operator": "op", "change_ticket": "CHG-1", "target_root": "sandbox",
  "policy_object": {"z": 1, "a": {"y": [1.50, "x<y"], "b": true}},
  "rollback_plan": ["restore"], "monitoring_plan": ["watch"],
  "post_execution_freeze_plan": ["freeze"], "evidence_refs": ["ref"],
  "boundary_flags": {"public_exposure": false}
})";

// A text that does not parse is recorded as a test failure, but the helper still returns, so the
// calling test runs on with a default time.
timeutil::Time at(const char* rfc3339) {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339(rfc3339, t));
  return t;
}

// Goes through LoadManifest instead of filling the fields by hand, so tests that change one field
// start from what a real file yields. The temporary folder ends with this call; the manifest
// returned does not depend on the file.
ce::Manifest validManifest() {
  testsupport::TempDir t;
  ce::Manifest m;
  EXPECT_FALSE(ce::LoadManifest(t.write("m.json", kValidManifest), m));
  return m;
}

// A single byte-order mark is dropped before parsing, while a second one is left in the text and
// makes it invalid JSON. The policy object is checked in its compact form, because that shows key
// order, number form and escaping at once.
TEST(ControlledExecutionManifest, LoadsWithOneByteOrderMarkAndKeepsThePolicyObjectGeneric) {
  testsupport::TempDir t;
  ce::Manifest m;
  ASSERT_FALSE(ce::LoadManifest(t.write("bom.json", std::string("\xEF\xBB\xBF") + kValidManifest), m));
  EXPECT_EQ(m.ExecutionID, "exec-1");
  EXPECT_TRUE(ce::validateManifest(m).empty());
  // Keys sorted at every depth, numbers in their shortest form.
  EXPECT_EQ(compact(m.PolicyObject), R"({"a":{"b":true,"y":[1.5,"x\u003cy"]},"z":1})");
  // The manifest's own members keep their declared order, schema first and then execution_id. Only
  // the policy object inside is sorted by key; a fully sorted form would begin with adapter_id.
  EXPECT_TRUE(compact(m.toJSON()).starts_with(R"({"schema":"kez.epf.controlled_execution.manifest.v1","execution_id")"));

  struct Bad {
    const char* name;
    std::string text;
  };
  // Each text must fail in the loader itself, before validateManifest is asked. Apart from the
  // doubled mark they are small fragments, since missing fields are no loading error: the empty
  // object loads in the findings test below.
  const std::vector<Bad> bad = {
      {"two byte-order marks", std::string("\xEF\xBB\xBF\xEF\xBB\xBF") + kValidManifest},
      {"a policy object that is a list", R"({"policy_object": [1]})"},
      {"a flag that is a text", R"({"boundary_flags": {"runtime_mutation": "no"}})"},
      {"a list of numbers", R"({"rollback_plan": [1]})"},
      {"not JSON", "{"},
      // An approved manifest has one reading: a name given twice, in any case, at any depth.
      {"a target root given twice in two cases",
       R"({"target_root": "sandbox", "Target_Root": "elsewhere", "adapter_id": "kez.private_file_policy.v1"})"},
      {"a policy key given twice", R"({"policy_object": {"mode": "audit", "mode": "enforce"}})"},
      {"a policy key given twice, deeper, in two cases", R"({"policy_object": {"a": [{"Mode": 1, "mode": 2}]}})"},
  };
  // The same manifest object is handed to each failing load, and only the error is looked at. What
  // a failed load leaves in it is not checked, so a caller should not rely on it.
  for (const auto& b : bad) EXPECT_TRUE(ce::LoadManifest(t.write("bad.json", b.text), m)) << b.name;
  // Counts back from the end: with eight entries, 8 - 3 = 5 is the target root given in two cases.
  // A case appended to the list shifts this index, so add new ones before that entry or adjust the
  // number. The error must name the second spelling and the object it stands in.
  const jsonx::Error twice = ce::LoadManifest(t.write("bad.json", bad[bad.size() - 3].text), m);
  EXPECT_NE(twice.text().find(R"(member "Target_Root" of Manifest)"), std::string::npos) << twice.text();
  EXPECT_TRUE(ce::LoadManifest(t.at("missing.json"), m));
}

// Findings are compared as whole lists, so an extra finding or a changed order fails as well as a
// missing one. The order is plain text order, which puts "evidence_refs_missing" before the
// "missing_field:" group.
TEST(ControlledExecutionManifest, Findings) {
  testsupport::TempDir t;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // The two cases differ on the schema. An absent one gives only missing_field:schema, while a
  // blank " " gives that and schema_mismatch, because the blank counts as missing but is still
  // compared as a text. A policy object with one null member counts as present, and a plan holding
  // only blank entries counts as missing.
  const std::vector<Case> cases = {
      {"the empty object", "{}",
       {"evidence_refs_missing", "missing_field:adapter_id", "missing_field:change_ticket",
        "missing_field:contract_id", "missing_field:environment", "missing_field:execution_id",
        "missing_field:operator", "missing_field:platform", "missing_field:schema", "missing_field:scope",
        "missing_field:target_id", "missing_field:target_root", "monitoring_plan_missing",
        "policy_object_missing", "post_execution_freeze_plan_missing", "rollback_plan_missing"}},
      {"blank texts and blank list entries",
       R"({"schema": " ", "execution_id": "\t", "contract_id": "c", "target_id": "t", "adapter_id": "a",
           "platform": "p", "environment": "e", "scope": "s", "operator": "o", "change_ticket": "c",
           "target_root": "r", "policy_object": {"k": null}, "rollback_plan": [" ", ""],
           "monitoring_plan": ["m"], "post_execution_freeze_plan": null, "evidence_refs": []})",
       {"evidence_refs_missing", "missing_field:execution_id", "missing_field:schema",
        "post_execution_freeze_plan_missing", "rollback_plan_missing", "schema_mismatch"}},
  };
  for (const auto& c : cases) {
    ce::Manifest m;
    ASSERT_FALSE(ce::LoadManifest(t.write("m.json", c.text), m)) << c.name;
    EXPECT_EQ(ce::validateManifest(m), c.want) << c.name;
  }

  // Starts from a manifest without findings, so what comes out is due to the four changes below:
  // an empty map counts as no policy object, one trailing space breaks the schema match because it
  // is compared untrimmed, and each raised flag gives a finding of its own.
  ce::Manifest m = validManifest();
  m.PolicyObject = jsonx::Value::map();
  m.Schema = "kez.epf.controlled_execution.manifest.v1 ";
  m.Boundary.RuntimeMutation = true;
  m.Boundary.AIDirectMutation = true;
  EXPECT_EQ(ce::validateManifest(m),
            (std::vector<std::string>{"policy_object_missing", "schema_mismatch", "unsafe_boundary:ai_direct_mutation",
                                      "unsafe_boundary:runtime_mutation"}));
}

TEST(ControlledExecutionRoots, PlacesTargetAndEvidence) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  // The default evidence folder takes its name from this instant: 2026-12-13T20:13:22Z becomes the
  // suffix 20261213T201322Z after the execution prefix, under deploy-logs in the approved root.
  const timeutil::Time instant = at("2026-12-13T20:13:22Z");
  struct Case {
    std::string target, output;
    std::string wantTarget, wantOutput, wantError;
  };
  const std::string sep(1, platform::separator());
  // An accepted target may be the root itself ("."), and an absolute path is cleaned before it is
  // judged, so root/a/../b counts as root/b. The frozen release area is recognised in another
  // letter case too ("DIST/releases/next"). For the evidence folder, lying outside the root and
  // lying in a frozen area give the same finding.
  const std::vector<Case> cases = {
      {"sandbox", "", t.at("root/sandbox"), t.at("root/deploy-logs/kez-epf-controlled-execution-20261213T201322Z"), ""},
      {".", "json", root, t.at("root/json"), ""},
      {t.at("root/a/../b"), "ev", t.at("root/b"), t.at("root/ev"), ""},
      {".." + sep + "x", "", "", "", "target_root_outside_approved_root"},
      {t.at("elsewhere"), "", "", "", "target_root_outside_approved_root"},
      {platform::fromSlash("DIST/releases/next"), "", "", "", "target_root_in_frozen_release_area"},
      {"sandbox", t.at("elsewhere"), "", "", "output_dir_outside_approved_non_frozen_root"},
      {"sandbox", platform::fromSlash("deploy-logs/kez-first-beta-full-release-2"), "", "",
       "output_dir_outside_approved_non_frozen_root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.output);
    ce::Roots roots;
    const jsonx::Error e = ce::resolveRoots(c.target, root, c.output, instant, roots);
    EXPECT_EQ(e.text(), c.wantError);
    // On a refusal only the finding is compared; the contents of roots are not checked in that
    // case.
    if (!c.wantError.empty()) continue;
    EXPECT_EQ(roots.approvedRoot, root);
    EXPECT_EQ(roots.targetRoot, c.wantTarget);
    EXPECT_EQ(roots.outputDir, c.wantOutput);
  }

  // With links resolved, judged on the folders the run holds: a link inside the root that leads
  // out, or into a frozen area, does not count as inside, for the target and for the evidence;
  // the run is refused and nothing is made or left where the link leads.
  const std::string outside = t.mkdir("outside");
  // The frozen folder must really exist, since one of the links below leads into it and the run
  // judges the folder it ends up holding.
  t.mkdir("root/dist/releases/v1");
  // makeSymlink returns an error, so a true value means that the link could not be made. The skip
  // leaves the whole test, including the check of a root that does not exist yet at its end; the
  // placement cases above have already run by then.
  if (platform::makeSymlink(t.at("outside"), t.at("root/out")) ||
      platform::makeSymlink(t.at("root/dist/releases/v1"), t.at("root/frozen")))
    GTEST_SKIP() << "no symbolic links here";
  struct LinkCase {
    std::string target, output, want;
  };
  // The first four cases put the link in the target's path and leave the evidence folder at its
  // default; the last three keep a plain target and put the link in the evidence path. Deeper
  // paths such as out/deeper/still matter because a folder made on the way would appear at the
  // link's destination.
  const std::vector<LinkCase> links = {
      {"out", "", "target_root_outside_approved_root"},
      {platform::fromSlash("out/deeper/still"), "", "target_root_outside_approved_root"},
      {"frozen", "", "target_root_in_frozen_release_area"},
      {platform::fromSlash("frozen/deeper"), "", "target_root_in_frozen_release_area"},
      {"sandbox", "out", "output_dir_outside_approved_non_frozen_root"},
      {"sandbox", platform::fromSlash("out/ev"), "output_dir_outside_approved_non_frozen_root"},
      {"sandbox", platform::fromSlash("frozen/ev"), "output_dir_outside_approved_non_frozen_root"},
  };
  for (const LinkCase& c : links) {
    SCOPED_TRACE(c.target + " / " + c.output);
    ce::Roots roots;
    // This call has to succeed for the case to mean anything: root/out/ev is inside the root as
    // written, so the refusal that follows can only come from the check on the folders held.
    EXPECT_FALSE(ce::resolveRoots(c.target, root, c.output, instant, roots));  // by the paths as written
    ce::Manifest m = validManifest();
    m.TargetRoot = c.target;
    const ce::Result r = ce::Execute(m, ce::kExecutionPhrase, root, c.output, instant);
    EXPECT_EQ(r.Status, "BLOCKED_TARGET_ROOT_UNSAFE");
    EXPECT_EQ(r.Findings, std::vector<std::string>{c.want});
    EXPECT_FALSE(r.ExecutionPerformed);
    // Looks at the destination of each link, not only at the answer, because a run could refuse
    // and still have made a folder there first. The message reads the first entry only when the
    // list is not empty, as a streamed message is evaluated only on failure.
    std::vector<platform::DirEntry> left;
    EXPECT_FALSE(platform::listDir(outside, left));
    EXPECT_TRUE(left.empty()) << left.front().name;
    EXPECT_FALSE(platform::exists(t.at("root/dist/releases/v1/deeper")));
    EXPECT_FALSE(platform::exists(t.at("root/dist/releases/v1/ev")));
    // The target folder is absent too, even in the cases where the target was acceptable and only
    // the evidence folder was refused: a refused run leaves no new target folder behind.
    EXPECT_FALSE(platform::exists(t.at("root/sandbox")));
  }
  // A root that does not exist yet still takes a target below it.
  ce::Roots roots;
  // Placement works on paths alone, so it succeeds although neither root/new nor anything below it
  // has been made.
  EXPECT_FALSE(ce::resolveRoots("sandbox", t.at("root/new/deeper"), "", instant, roots));
}

// snapshotState answers in two parts: the content for the caller, which the rollback pack needs,
// and the snapshot for the evidence, which carries only size and digest. An absent file is a valid
// state and no error.
TEST(ControlledExecutionSnapshot, ReadsTheStateFile) {
  testsupport::TempDir t;
  const timeutil::Time instant = at("2026-12-13T20:13:22Z");
  platform::Dir dir;
  ASSERT_FALSE(dir.open(t.path()));
  std::optional<std::string> content;
  ce::StateSnapshot s;
  ASSERT_FALSE(ce::snapshotState(instant, "target-1", dir, "absent.json", content, s));
  EXPECT_FALSE(content);
  // For an absent file the digest and the content key are left out of the JSON, while size 0 and
  // existed false are written. Backslashes in the path are doubled to match JSON escaping where
  // the platform's separator is one.
  EXPECT_EQ(compact(s.toJSON()),
            R"({"schema":"kez.epf.controlled_execution.state_snapshot.v1","created_utc":"2026-12-13T20:13:22Z",)"
            R"("target_id":"target-1","state_path":")" +
                textutil::replaceAll(t.at("absent.json"), "\\", "\\\\") +
                R"(","existed":false,"size_bytes":0,"content_redacted":true,"frozen_target_root":false})");

  t.write("state.json", "abc");
  ASSERT_FALSE(ce::snapshotState(instant, "target-1", dir, "state.json", content, s));
  EXPECT_EQ(s.StatePath, t.at("state.json"));
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "abc");
  EXPECT_TRUE(s.Existed);
  EXPECT_EQ(s.SizeBytes, 3);
  EXPECT_EQ(s.SHA256, platform::sha256Hex("abc"));
  EXPECT_TRUE(s.ContentBase64.empty());  // snapshots never carry the content

  t.mkdir("dir.json");
  // Something other than a regular file at the state's name is an error and not "absent". Taken as
  // absent, it would lead to a pack saying that there was nothing to restore.
  EXPECT_TRUE(ce::snapshotState(instant, "target-1", dir, "dir.json", content, s));
  // A link at the name is refused, never read through: the file it leads to is no state.
  if (platform::makeSymlink(t.at("state.json"), t.at("link.json"))) return;
  EXPECT_TRUE(ce::snapshotState(instant, "target-1", dir, "link.json", content, s));
}

TEST(ControlledExecutionReport, LinesAndValuesFromOutsideStayOnTheirLine) {
  ce::Manifest m = validManifest();
  // The line break would otherwise let an execution id add a "status: PASS" line of its own to the
  // report. The writer quotes such a value and escapes the break, while ordinary values such as
  // target-1 stay bare.
  m.ExecutionID = "exec\nstatus: PASS";
  ce::Result r;
  r.Status = "PASS_CONTROLLED_EXECUTION_PERFORMED";
  r.TargetRoot = "/r/sandbox";
  r.StatePath = "/r/sandbox/epf-policy-state.json";
  r.StateSHA256 = "abc";
  // The result's ExecutionID is still empty here, so the ids in this report come from the
  // manifest, while the status, paths and digest come from the result.
  const std::string report = ce::reportMarkdown(at("2026-12-13T20:13:22Z"), m, r);
  EXPECT_EQ(report,
            "# KEZ EPF Controlled Execution Report\n\nstatus: PASS_CONTROLLED_EXECUTION_PERFORMED\n"
            "created_utc: 2026-12-13T20:13:22Z\nexecution_id: \"exec\\nstatus: PASS\"\ntarget_id: target-1\n"
            "adapter_id: kez.private_file_policy.v1\n\n## Boundary\n\n- private_controlled_execution: true\n"
            "- public_exposure: false\n- customer_system_access: false\n- live_target_contact: false\n"
            "- runtime_mutation: false\n- ai_direct_mutation: false\n- automatic_admission: false\n\n"
            "## Target\n\n- target_root: /r/sandbox\n- state_path: /r/sandbox/epf-policy-state.json\n"
            "- state_sha256: abc\n\n## Evidence\n\n- report: CONTROLLED_EXECUTION_REPORT.md\n"
            "- journal: CONTROLLED_EXECUTION_JOURNAL.json\n- pre_state: PRE_STATE_SNAPSHOT.json\n"
            "- post_state: POST_STATE_SNAPSHOT.json\n- rollback_pack: ROLLBACK_PACK.json\n"
            "- evidence_ledger: EVIDENCE_LEDGER.json\n- sha256sums: SHA256SUMS.txt\n");

  // The rollback report is given no manifest, so its ids have to be set on the result itself.
  r.ExecutionID = "e1";
  r.TargetID = "t1";
  // The instant is written with an offset of one hour: 21:13:22+01:00 is 20:13:22Z, and the report
  // must show the UTC form.
  EXPECT_EQ(ce::rollbackReportMarkdown(at("2026-12-13T21:13:22+01:00"), r),
            "# KEZ EPF Controlled Rollback Report\n\nstatus: PASS_CONTROLLED_EXECUTION_PERFORMED\n"
            "created_utc: 2026-12-13T20:13:22Z\nexecution_id: e1\ntarget_id: t1\n"
            "state_path: /r/sandbox/epf-policy-state.json\n\n"
            "Rollback was performed from a frozen rollback pack inside the approved private root.\n");
}

// CanExecute and RuntimeMutation are raised on purpose to show that finalize lowers them whatever
// the run has set. The expected text also fixes what is omitted when empty: ids, paths, hashes and
// warnings vanish, and so does rollback_performed when false, while created_utc stays even as an
// empty text.
TEST(ControlledExecutionResult, OmittedKeysAndFinalize) {
  ce::Result r;
  r.Status = "X";
  r.CanExecute = true;
  r.RuntimeMutation = true;
  r.Findings = {"b", "a"};
  r = ce::finalize(std::move(r));
  EXPECT_EQ(compact(r.toJSON()),
            R"({"schema":"kez.epf.controlled_execution.result.v1","status":"X","created_utc":"",)"
            R"("approval_phrase_accepted":false,"manifest_valid":false,"execution_performed":false,)"
            R"("can_execute":false,"controlled_mutation":false,"runtime_mutation":false,"live_target_contact":false,)"
            R"("public_exposure":false,"customer_system_access":false,"ai_direct_mutation":false,)"
            R"("automatic_admission":false,"authority_key_export":false,"source_to_runtime_movement":false,)"
            R"("findings":["a","b"]})");
}

// The execution and the rollback on a root of their own, with a fixed instant.
TEST(ControlledExecution, ExecutesAndRollsBack) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const timeutil::Time first = at("2026-12-13T20:13:22Z");
  // The blanks before the phrase and the newline after it are accepted, so a phrase pasted or read
  // from a file with its line end still counts; the phrase is trimmed before it is compared.
  const ce::Result a = ce::Execute(validManifest(), std::string("  ") + ce::kExecutionPhrase + "\n", root, "", first);
  ASSERT_EQ(a.Status, "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(a.toJSON());
  EXPECT_TRUE(a.ExecutionPerformed && a.ControlledMutation && a.ManifestValid && a.ApprovalPhraseAccepted);
  const std::string state = t.at("root/sandbox/epf-policy-state.json");
  EXPECT_EQ(a.StatePath, state);
  const std::string stateText = testsupport::readAll(state);
  EXPECT_EQ(a.StateSHA256, platform::sha256Hex(stateText));
  // The state file is written indented by two spaces with sorted keys, which makes adapter_id the
  // first. Its bytes are what the digests cover, so a change of layout changes StateSHA256 and the
  // pack's WrittenSHA256 even when the policy is the same.
  EXPECT_TRUE(stateText.starts_with("{\n  \"adapter_id\": \"kez.private_file_policy.v1\",\n")) << stateText;
  EXPECT_NE(stateText.find(R"("policy_object": {
    "a": {
      "b": true,
      "y": [
        1.5,
        "x\u003cy"
      ]
    },
    "z": 1
  },)"),
            std::string::npos)
      << stateText;
  ASSERT_TRUE(a.Pack);
  // There was no state before the first run, so undoing it means removing the file. The second run
  // below finds one and so has content to put back; the two packs cover both ways a rollback can
  // go.
  EXPECT_FALSE(a.Pack->PreviousExisted);
  EXPECT_EQ(a.Pack->WrittenSHA256, a.StateSHA256);  // the pack names the state the run wrote
  // The seven are the report, the journal, two snapshots, the pack, the ledger and SHA256SUMS.txt.
  // The sums come last because they list the digests of finished files.
  ASSERT_EQ(a.EvidenceFiles.size(), 7u);
  EXPECT_EQ(a.EvidenceFiles.back().path, "SHA256SUMS.txt");
  EXPECT_EQ(a.EvidenceLedgerHash, platform::sha256Hex(testsupport::readAll(platform::join(a.OutputDir, "EVIDENCE_LEDGER.json"))));

  // A second run a second later: its pack holds the first state, byte for byte.
  const ce::Result b = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "", at("2026-12-13T20:13:23Z"));
  // With the same second as the first run the default folder name would be the same too, and the
  // two runs would share one evidence folder.
  ASSERT_EQ(b.Status, "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(b.toJSON());
  ASSERT_TRUE(b.Pack);
  std::string decoded;
  ASSERT_TRUE(textutil::base64Decode(b.Pack->PreviousContentBase64, decoded));
  EXPECT_EQ(decoded, stateText);
  EXPECT_EQ(b.Pack->PreviousSHA256, platform::sha256Hex(stateText));

  // Rolling back the second run restores the first state; the first run's pack removes it.
  const ce::Result back =
      ce::Rollback(platform::join(b.OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase, root, "", first);
  // This rollback reuses the first run's instant without a clash, because the default folder of a
  // rollback has a different prefix from that of an execution.
  ASSERT_EQ(back.Status, "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.toJSON());
  EXPECT_EQ(testsupport::readAll(state), stateText);
  ASSERT_EQ(back.EvidenceFiles.size(), 3u);
  // No warning is due, because the state in place is still the one this pack's execution wrote:
  // its digest equals WrittenSHA256. Undoing the first run's pack before the second's would have
  // met a different state.
  EXPECT_TRUE(back.Warnings.empty()) << compact(back.toJSON());
  // A rollback into a folder that holds an earlier rollback's evidence is refused and changes
  // nothing.
  const ce::Result again = ce::Rollback(platform::join(a.OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase, root,
                                        back.OutputDir, first);
  EXPECT_EQ(again.Status, "BLOCKED_TARGET_ROOT_UNSAFE") << compact(again.toJSON());
  EXPECT_EQ(again.Findings, std::vector<std::string>{"output_dir_holds_rollback_evidence"});
  // The refused answer still names the folder, so the operator can see which one was in the way.
  EXPECT_EQ(again.OutputDir, back.OutputDir);
  EXPECT_EQ(testsupport::readAll(state), stateText);
  // Run twice, the first run's rollback still passes, and the second time says that it found no
  // state file and so removed nothing, in its answer and its evidence.
  for (int i = 0; i < 2; ++i) {
    // The two passes are a second apart so that each gets a default folder of its own; in the same
    // folder the second would be refused for holding rollback evidence and would never reach the
    // warning checked below.
    const ce::Result gone = ce::Rollback(platform::join(a.OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase, root,
                                         "", at(i == 0 ? "2026-12-13T20:13:24Z" : "2026-12-13T20:13:25Z"));
    EXPECT_EQ(gone.Status, "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(gone.toJSON());
    EXPECT_FALSE(platform::exists(state));
    if (i == 0) {
      EXPECT_TRUE(gone.Warnings.empty()) << compact(gone.toJSON());
      continue;
    }
    ASSERT_EQ(gone.Warnings.size(), 1u) << compact(gone.toJSON());
    EXPECT_EQ(gone.Warnings[0], "no state file in place: nothing was removed or restored");
    for (const char* name : {"ROLLBACK_RESULT.json", "ROLLBACK_REPORT.md"})
      EXPECT_NE(testsupport::readAll(platform::join(gone.OutputDir, name)).find("no state file in place: nothing was "
                                                                               "removed or restored"),
                std::string::npos)
          << name;
  }
}

// A state write that fails: the rollback data is on disk before it, the state as it was.
TEST(ControlledExecution, AFailedStateWriteLeavesThePackAndTheState) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const std::string state = t.write("root/sandbox/epf-policy-state.json", "earlier state\n");
  // The hook sees each file about to be renamed into place and refuses only the state file, so the
  // pack and the other evidence are still written. Refusing every path would stop the run earlier
  // and test something else.
  platform::setBeforeRenameHookForTests([&state](const std::string& path) -> platform::Error {
    if (path == state) return platform::Error::make("write refused by the test");
    return {};
  });
  const ce::Result r = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "ev", at("2026-12-13T20:13:22Z"));
  // Taken out before the checks, so that no later write in this process meets a hook that refers
  // to this test's local state path.
  platform::setBeforeRenameHookForTests({});
  EXPECT_EQ(r.Status, "BLOCKED_CONTROLLED_EXECUTION_ERROR");
  // The finding joins a fixed prefix and the error's own text, so the cause reaches the operator
  // unchanged.
  EXPECT_EQ(r.Findings, std::vector<std::string>{"state_write_failed:write refused by the test"});
  EXPECT_FALSE(r.ExecutionPerformed || r.ControlledMutation);
  EXPECT_EQ(testsupport::readAll(state), "earlier state\n");
  ASSERT_TRUE(r.Pack);
  EXPECT_TRUE(r.Pack->PreviousExisted);
  EXPECT_TRUE(platform::exists(t.at("root/ev/ROLLBACK_PACK.json")));
  // The target is free again.
  EXPECT_FALSE(platform::exists(platform::join(t.at("root/sandbox"), ce::kTargetLockName)));
}

// What a killed run left of its write of the state file (the temporary form of its name, a
// regular file) goes with the next run that changes the state: an execution, a rollback that
// writes a state back and one that removes it. Another file's leftover stays.
TEST(ControlledExecution, TheNextRunRemovesAKilledStateWritesLeftover) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  // Has the same temporary form but belongs to another name, .notes.json. The clean-up must match
  // the state file's name and not just the ".tmp-1-2-3" ending, or it would delete another
  // writer's file.
  const std::string other = t.write("root/sandbox/.notes.json.tmp-1-2-3", "another file's\n");
  const std::string leftover = t.at("root/sandbox/.epf-policy-state.json.tmp-1-2-3");
  const auto plant = [&] { t.write("root/sandbox/.epf-policy-state.json.tmp-1-2-3", "half a state"); };
  plant();
  const ce::Result a = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "ev-a", at("2026-12-13T20:13:22Z"));
  ASSERT_EQ(a.Status, "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(a.toJSON());
  EXPECT_FALSE(platform::exists(leftover));
  const ce::Result b = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "ev-b", at("2026-12-13T20:13:23Z"));
  ASSERT_EQ(b.Status, "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(b.toJSON());

  // The second run's pack writes the first state back; the first run's removes it.
  for (const ce::Result* run : {&b, &a}) {
    plant();
    const ce::Result back = ce::Rollback(platform::join(run->OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase,
                                         root, t.at(run == &b ? "rb-b" : "rb-a"), at("2026-12-13T20:13:24Z"));
    ASSERT_EQ(back.Status, "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.toJSON());
    EXPECT_FALSE(platform::exists(leftover));
  }
  EXPECT_FALSE(platform::exists(a.StatePath));
  // The listing also shows that the finished runs left no lock file or journal among the names in
  // the target root.
  EXPECT_EQ(testsupport::names(t.at("root/sandbox")), std::vector<std::string>{".notes.json.tmp-1-2-3"});
  EXPECT_EQ(testsupport::readAll(other), "another file's\n");
}

// The target root, or the state file in it, swapped for a link while a run holds the target
// (it has read the state in force and is about to change it): the change goes into the folder
// held, by its name, never through the link, and what the link leads to stays as it was.
TEST(ControlledExecution, AStateChangeNeverGoesThroughALinkSwappedInMidRun) {
  enum class Run { Execution, Restore, Removal };
  struct Case {
    const char* name;
    Run run;
    bool rootSwapped;  // else the state file
  };
  // The restore and execution cases write a file, and the removal deletes one, so each kind of
  // change is tried with the target root itself replaced under it. The two file swaps check a
  // write whose final name has become a link.
  const std::vector<Case> cases = {
      {"an execution, the target root swapped", Run::Execution, true},
      {"an execution, the state file swapped", Run::Execution, false},
      {"a rollback that writes a state back, the target root swapped", Run::Restore, true},
      {"a rollback that writes a state back, the state file swapped", Run::Restore, false},
      {"a rollback that removes the state, the target root swapped", Run::Removal, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir t;
    const std::string root = t.mkdir("root");
    const std::string outside = t.mkdir("outside");
    const std::string victim = t.write("outside/epf-policy-state.json", "outside\n");
    // The first execution's pack removes the state, the second's writes the first's back.
    const ce::Result a = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "ev-a", at("2026-12-13T20:13:22Z"));
    ASSERT_EQ(a.Status, "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(a.toJSON());
    // Kept because the second execution overwrites it: this is the text the restore cases must
    // bring back.
    const std::string first = testsupport::readAll(a.StatePath);
    const ce::Result b = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "ev-b", at("2026-12-13T20:13:23Z"));
    ASSERT_EQ(b.Status, "PASS_CONTROLLED_EXECUTION_PERFORMED") << compact(b.toJSON());

    const timeutil::Time third = at("2026-12-13T20:13:24Z");
    ce::Result r;
    // Wrapped as a callable because the run has to be stopped halfway: callPausedAt starts it and
    // calls the swap at the named point, when the target is already held. Swapping before the run
    // would only test the refusal of links.
    const std::function<void()> run = [&] {
      if (c.run == Run::Execution)
        r = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "ev-c", third);
      else
        r = ce::Rollback(platform::join((c.run == Run::Restore ? b : a).OutputDir, "ROLLBACK_PACK.json"),
                         ce::kRollbackPhrase, root, t.at("rb"), third);
    };
    const std::string sandbox = t.at("root/sandbox");
    // The real folder or file is moved aside before the link takes its name, so the test can still
    // find the folder the run holds and see where the change went.
    const std::string moved = c.rootSwapped ? t.at("root/sandbox.moved") : t.at("root/sandbox/state.moved");
    bool linked = false;
    ASSERT_TRUE(testsupport::callPausedAt("controlled-state-change", run, [&] {
      linked = c.rootSwapped ? testsupport::swapForLink(sandbox, moved, outside)
                             : testsupport::swapForLink(a.StatePath, moved, victim);
    }));
    // Ends the whole test, not just this case, since the cases that follow need links as well.
    if (!linked) GTEST_SKIP() << "links cannot be made here";
    EXPECT_EQ(r.Status, c.run == Run::Execution ? "PASS_CONTROLLED_EXECUTION_PERFORMED"
                                                : "PASS_CONTROLLED_ROLLBACK_PERFORMED")
        << compact(r.toJSON());
    EXPECT_EQ(testsupport::readAll(victim), "outside\n");
    // The victim's text alone would not show a new file beside it, such as a temporary one from a
    // write that went through the link, so the folder's names are compared too.
    EXPECT_EQ(testsupport::names(outside), std::vector<std::string>{"epf-policy-state.json"});

    // The folder held took the change, in place of the link where that was swapped in.
    const std::string held = platform::join(c.rootSwapped ? moved : sandbox, ce::kStateFileName);
    platform::FileInfo fi;
    if (c.run == Run::Removal) {
      // Uses lstat, which does not follow a link, so "not there" means that nothing at all stands
      // at the name.
      EXPECT_TRUE(platform::lstat(held, fi).notExist());
      continue;
    }
    ASSERT_FALSE(platform::lstat(held, fi));
    // Where the state file was swapped, this shows that the write replaced the link with a regular
    // file and did not write through it.
    EXPECT_TRUE(fi.isRegular());
    if (c.run == Run::Execution)
      EXPECT_EQ(platform::sha256Hex(testsupport::readAll(held)), r.StateSHA256);
    else
      EXPECT_EQ(testsupport::readAll(held), first);
  }
}

// A rollback that finds no state file says so as it is: with the target root removed, or with
// only its state file gone, nothing was removed; where the pack holds a state, it was written.
// Only a state file that is there and is not the execution's gets the "changed since" sentence.
TEST(ControlledRollback, ItsWarningSaysWhatIsInPlace) {
  struct Case {
    const char* what;
    bool previous;    // a state in force before the execution
    const char* gone;  // what goes after the execution, below the root ("" for nothing)
    const char* later;  // the state file's text written after the execution ("" for none)
    const char* warning;  // how the warning begins ("" for none)
  };
  // The cases pair what the pack holds with what is in place when the rollback runs. For example,
  // with the state file gone and "earlier\n" in the pack, nothing is removed but the pack's state
  // is written, so the warning has to say both.
  const Case cases[] = {
      {"the target root removed", false, "sandbox", "", "no state file in place: nothing was removed or restored"},
      {"the state file removed", false, "sandbox/epf-policy-state.json", "",
       "no state file in place: nothing was removed or restored"},
      {"the state file removed, a state in the pack", true, "sandbox/epf-policy-state.json", "",
       "no state file in place: nothing was removed, and this rollback wrote the pack's state"},
      {"another state in place", false, "", "a later state\n",
       "rollback_replaced_state_not_left_by_its_execution: the state file in place (sha256 "},
      {"the execution's state in place", true, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir t;
    const std::string root = t.mkdir("root");
    if (c.previous) t.write("root/sandbox/epf-policy-state.json", "earlier\n");
    const ce::Result a = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "", at("2026-12-13T20:13:22Z"));
    ASSERT_TRUE(a.ExecutionPerformed) << compact(a.toJSON());
    if (*c.gone) {
      ASSERT_FALSE(platform::removeAll(t.at(std::string("root/") + c.gone)));
    }
    if (*c.later) t.write("root/sandbox/epf-policy-state.json", c.later);
    const ce::Result back = ce::Rollback(platform::join(a.OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase, root,
                                         t.at("rb"), at("2026-12-13T20:13:23Z"));
    EXPECT_EQ(back.Status, "PASS_CONTROLLED_ROLLBACK_PERFORMED") << compact(back.toJSON());
    if (!*c.warning) {
      EXPECT_TRUE(back.Warnings.empty()) << compact(back.toJSON());
      continue;
    }
    ASSERT_EQ(back.Warnings.size(), 1u) << compact(back.toJSON());
    // Only the beginning is compared, because one of the warnings goes on with the digest of the
    // state file it found.
    EXPECT_TRUE(back.Warnings[0].starts_with(c.warning)) << back.Warnings[0];
    // The claim that somebody changed the state belongs only to the case with a later text; a
    // missing file must not be reported that way.
    EXPECT_EQ(back.Warnings[0].find("changed it since") != std::string::npos, *c.later != 0) << back.Warnings[0];
    EXPECT_NE(testsupport::readAll(t.at("rb/ROLLBACK_REPORT.md")).find("warning: " + back.Warnings[0]),
              std::string::npos);
    // What is left depends on the pack alone: a state stands afterwards exactly when one was in
    // force before the execution. The later state is therefore removed, since its pack records no
    // earlier one.
    EXPECT_EQ(platform::exists(t.at("root/sandbox/epf-policy-state.json")), c.previous);
  }
}

TEST(ControlledRollback, EvidenceThatCannotBeWrittenIsReported) {
  testsupport::TempDir t;
  const std::string root = t.mkdir("root");
  const ce::Result a = ce::Execute(validManifest(), ce::kExecutionPhrase, root, "", at("2026-12-13T20:13:22Z"));
  ASSERT_TRUE(a.ExecutionPerformed);
  // An evidence directory that cannot be made refuses the rollback before the state changes.
  t.write("root/blocker", "a file where the evidence directory would go");
  // Read before the rollback is tried, as the reference for each refusal in this test: none of
  // them may change the state.
  const std::string state = testsupport::readAll(t.at("root/sandbox/epf-policy-state.json"));
  const ce::Result back = ce::Rollback(platform::join(a.OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase, root,
                                       t.at("root/blocker/ev"), at("2026-12-13T20:13:23Z"));
  EXPECT_EQ(back.Status, "BLOCKED_CONTROLLED_EXECUTION_ERROR");
  EXPECT_FALSE(back.RollbackPerformed);
  EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), state);
  ASSERT_EQ(back.Findings.size(), 1u);
  // Only the prefix up to "mkdir " is fixed; the path and the system's reason that follow differ
  // between platforms.
  EXPECT_TRUE(back.Findings[0].starts_with("rollback_evidence_write_failed:mkdir ")) << back.Findings[0];
  // No folder could be made, so the answer names none, unlike a refusal over what an existing
  // folder holds.
  EXPECT_EQ(back.OutputDir, "");

  // A folder holding anything at a name of an execution's evidence (here a directory) or another
  // writer's manifest: refused before the state changes, naming what it holds.
  for (const auto& [name, finding] : {std::pair<const char*, const char*>{"CONTROLLED_EXECUTION_REPORT.md/x", "output_dir_holds_execution_evidence"},
                                      {"ROLLBACK_PACK.json", "output_dir_holds_execution_evidence"},
                                      {"SHA256SUMS.txt", "output_dir_holds_foreign_sha256sums"}}) {
    // The name with "/x" makes CONTROLLED_EXECUTION_REPORT.md a directory holding a file, so the
    // check must go by the name being taken and not by a readable file there.
    SCOPED_TRACE(name);
    testsupport::TempDir o;
    o.write(std::string("ev/") + name, "another writer's\n");
    const ce::Result refused = ce::Rollback(platform::join(a.OutputDir, "ROLLBACK_PACK.json"), ce::kRollbackPhrase,
                                            root, o.at("ev"), at("2026-12-13T20:13:24Z"));
    EXPECT_EQ(refused.Status, "BLOCKED_TARGET_ROOT_UNSAFE");
    EXPECT_EQ(refused.Findings, std::vector<std::string>{finding});
    EXPECT_FALSE(refused.RollbackPerformed);
    EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), state);
    EXPECT_EQ(testsupport::readAll(o.at(std::string("ev/") + name)), "another writer's\n");
  }
  // Nor does an execution write among a rollback's evidence.
  for (const char* name : {"ROLLBACK_RESULT.json", "ROLLBACK_REPORT.md"}) {
    SCOPED_TRACE(name);
    // Placed inside the approved root this time, because an execution refuses an evidence folder
    // outside it and would give that finding instead of the one tested.
    t.write(std::string("root/rb/") + name, "a rollback's\n");
    const ce::Result refused =
        ce::Execute(validManifest(), ce::kExecutionPhrase, root, t.at("root/rb"), at("2026-12-13T20:13:25Z"));
    EXPECT_EQ(refused.Status, "BLOCKED_TARGET_ROOT_UNSAFE");
    EXPECT_EQ(refused.Findings, std::vector<std::string>{"output_dir_holds_rollback_evidence"});
    EXPECT_FALSE(refused.ExecutionPerformed);
    EXPECT_EQ(testsupport::readAll(t.at("root/sandbox/epf-policy-state.json")), state);
    // The folder still holds just the planted file, so the refusal came before any evidence was
    // written into it.
    EXPECT_EQ(testsupport::names(t.at("root/rb")), std::vector<std::string>{name});
    // Clears the folder for the next pass, so that each of the two names is shown to be enough by
    // itself and the listing above holds a single name.
    ASSERT_FALSE(platform::removeFile(t.at(std::string("root/rb/") + name)));
  }
}

}  // namespace

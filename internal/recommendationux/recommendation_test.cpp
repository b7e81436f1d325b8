// The recommendation plan and evidence stages on small evidence trees: what each reads, how
// it decides, and the exact files it freezes.
#include "internal/recommendationux/recommendation.h"
#include "internal/recommendationux/evidence.h"

#include <gtest/gtest.h>

#include "internal/evidencekit/stage_report.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace recommendationux {
namespace {

using testsupport::TempDir;

const timeutil::Time kAt = timeutil::Time::fromUnix(1781000000);  // 2026-06-09T10:13:20Z

const char* const kBridgeReport = "ERA81_READONLY_BRIDGE_PLAN_REPORT.md";
const char* const kPlanReport = "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md";
// This and the evidence sentence below repeat the stages' finding texts word for word, so a change
// of wording there has to be made here too.
const char* const kPlanSentence =
    "Era81-Era84 read-only bridge PASS evidence is required before AI recommendation loop can be marked ready";
const char* const kEvidenceSentence =
    "Era85 recommendation plan PASS evidence with real canary and bridge evidence is required before recommendation "
    "generation";
// The evidence stage's constant flags, expected to be true in ready and blocked records alike.
const char* const kRules[] = {"recommendations_are_draft_only", "operator_decision_required", "risk_required",
                              "confidence_required"};

// Writes deploy-logs/<folder>/<report> with a manifest that lists it (or, changed, one that
// no longer matches) and sets the report's modification time.
std::string evidence(const TempDir& t, const std::string& folder, const std::string& report, const std::string& text,
                     std::int64_t mtime = 1780000000, bool changed = false) {
  const std::string dir = "deploy-logs/" + folder + "/";
  const std::string path = t.write(dir + report, text);
  // Each manifest line is the hash, two spaces and the file name relative to the manifest's
  // folder.
  t.write(dir + "SHA256SUMS.txt", platform::sha256Hex(text) + "  " + report + "\n");
  // Rewriting the report after the manifest was made leaves the listed hash stale, which the
  // stages must report as SHA256_FAIL.
  if (changed) t.write(dir + report, text + "changed\n");
  // The time is set last, because each write to the report would replace it with the current time.
  testsupport::setMtime(path, mtime);
  return path;
}

std::string statusReport(const std::string& word) { return "# Evidence\n\nstatus: " + word + "\n"; }

// The part that the plan report and the evidence report share. It ends right after the Findings
// heading, so a test appends either "- none" or its finding line.
const std::string kCommandsAndBoundaries =
    "\n## Commands\n\n"
    "- era85_real_evidence_ingestion: era=85 requires_network=false mutates_runtime=false ai_direct_mutation=false "
    "command=`tavrinctl recommendation evidence-freeze --root .`\n"
    "- era86_recommendation_generation: era=86 requires_network=false mutates_runtime=false ai_direct_mutation=false "
    "command=`generate explainable recommendation-only outputs with risk and confidence`\n"
    "- era87_operator_review_queue: era=87 requires_network=false mutates_runtime=false ai_direct_mutation=false "
    "command=`place recommendations into draft-only operator review queue`\n"
    "- era88_recommendation_closeout_audit: era=88 requires_network=false mutates_runtime=false "
    "ai_direct_mutation=false command=`freeze recommendation audit, denied actions, and SHA evidence`\n"
    "\n## Boundaries\n\n- network_contact_performed: false\n- live_run_performed: false\n"
    "- write_operations: 0\n- automatic_admissions: 0\n- public_exposure: false\n- bridge_control_mode: false\n"
    "- ai_direct_mutation: false\n\n## Findings\n\n";

// The keys that close every record of both stages, in order. Tests put the stage's own keys in
// front with concat.
const std::vector<std::string> kBoundaryKeys = {
    "requires_network",     "mutates_runtime", "network_contact_performed", "live_run_performed",
    "write_operations",     "automatic_admissions", "public_exposure",     "bridge_control_mode",
    "ai_direct_mutation",   "commands",        "findings"};

// a is taken by value, so the caller's list is left alone and the extended copy is returned.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One earlier report to write. folder is only the suffix of the directory name, and an empty one
// becomes "1"; changed asks for a report that no longer matches its manifest.
struct Report {
  const char* folder;
  std::string text;
  std::int64_t mtime;
  bool changed;
};

// The earlier report as each stage reads it: the newest by time, verified by its manifest,
// and only PASS (exactly) is ready.
struct ReadCase {
  const char* name;
  std::vector<Report> reports;
  // The status word the stage must read, which is not always the one in the report: a changed PASS
  // report is read as SHA256_FAIL.
  std::string word;
  int newest;  // index of the report read, -1: none
};

// blocked is the blocking word of the earlier stage, so the same cases serve both stages. In the
// case on time against name, folder z is dated 1780000000 and folder a 1780000900, so index 1 must
// be read although z sorts last. The case after it swaps the roles: the newer blocked report wins
// and the older PASS does not count.
std::vector<ReadCase> readCases(const std::string& blocked) {
  return {
      {"no deploy-logs", {}, "MISSING", -1},
      {"PASS", {{"", statusReport("PASS"), 1780000000, false}}, "PASS", 0},
      {"changed after the freeze", {{"", statusReport("PASS"), 1780000000, true}}, "SHA256_FAIL", 0},
      {"lower-case pass", {{"", statusReport("pass"), 1780000000, false}}, "pass", 0},
      {"its own blocking word", {{"", statusReport(blocked), 1780000000, false}}, blocked, 0},
      {"no status line", {{"", "# Evidence\n\nStatus: PASS\n", 1780000000, false}}, "UNKNOWN", 0},
      {"newest by time, not by name",
       {{"z", statusReport(blocked), 1780000000, false}, {"a", statusReport("PASS"), 1780000900, false}}, "PASS", 1},
      {"a newer blocked one beside an older PASS",
       {{"a", statusReport("PASS"), 1780000000, false}, {"z", statusReport(blocked), 1780000900, false}},
       blocked, 1},
  };
}

TEST(RecommendationPlan, ReadsTheNewestBridgePlan) {
  // A blocking word different from this stage's own kBlocked, so the test can tell the word that
  // was read from the status the plan derives from it.
  const std::string bridgeBlocked = "BLOCKED_PENDING_ERA77_ERA80_PASS";
  for (const ReadCase& c : readCases(bridgeBlocked)) {
    SCOPED_TRACE(c.name);
    TempDir t;
    // Bridge scope evidence is never consulted, whatever it says.
    evidence(t, "era81-readonly-bridge-scope-1", "ERA81_READONLY_BRIDGE_SCOPE_REPORT.md", statusReport("PASS"));
    std::vector<std::string> paths;
    // Paths are collected in the order of c.reports, so c.newest indexes both lists.
    for (const Report& r : c.reports)
      paths.push_back(evidence(t, std::string("era81-readonly-bridge-plan-") + (*r.folder ? r.folder : "1"),
                               kBridgeReport, r.text, r.mtime, r.changed));
    const Plan p = BuildPlan(t.path(), kAt);
    // The comparison is exact: the lower-case "pass" is carried into the record as read but leaves
    // the plan blocked.
    const bool ready = c.word == "PASS";
    EXPECT_EQ(p.statusOf("era81_era84"), c.word);
    EXPECT_EQ(p.evidenceOf("era81_era84"), c.newest < 0 ? "" : paths[c.newest]);
    EXPECT_EQ(p.status, ready ? "PASS" : kBlocked);
    EXPECT_EQ(p.flag("can_generate_recommendations"), ready);
    EXPECT_EQ(p.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{kPlanSentence});
    const jsonx::Value j = p.toJSON();
    // A record without findings writes null and not an empty array, so readers of the JSON must
    // accept both null and a list.
    EXPECT_EQ(j.find("findings")->isNull(), ready);
    // With no report found the evidence key is left out entirely, while the status key stays and
    // says MISSING.
    EXPECT_EQ(j.find("era81_era84_evidence") != nullptr, c.newest >= 0);
    EXPECT_EQ(latestEra81Era84Status(t.path()).status, c.word);
  }
  {
    TempDir t;  // an empty manifest verifies, a missing one does not
    evidence(t, "era81-readonly-bridge-plan-1", kBridgeReport, statusReport("PASS"));
    // Replaces the manifest that evidence() wrote. The report is then unlisted, yet its PASS still
    // counts.
    const std::string sums = t.write("deploy-logs/era81-readonly-bridge-plan-1/SHA256SUMS.txt", "");
    EXPECT_EQ(latestEra81Era84Status(t.path()).status, "PASS");
    EXPECT_EQ(BuildPlan(t.path(), kAt).status, "PASS");
    // Once the file is gone, the same unchanged report reads as SHA256_FAIL.
    ASSERT_FALSE(platform::removeFile(sums));
    EXPECT_EQ(latestEra81Era84Status(t.path()).status, "SHA256_FAIL");
  }
}

TEST(RecommendationPlan, RecordKeysAndCommandTable) {
  TempDir t;
  const jsonx::Value j = BuildPlan(t.path(), kAt).toJSON();
  // The tree is empty, so era81_era84_evidence is absent from the expected keys. The comparison
  // covers order as well as names.
  EXPECT_EQ(evidencekit::keysOf(j),
            concat({"schema", "created_utc", "status", "root", "era81_era84_status", "can_generate_recommendations"},
                   kBoundaryKeys));
  EXPECT_EQ(j.getString("schema"), "tavrin.era85_era88.ai_recommendation_plan.v1");
  EXPECT_EQ(j.getString("created_utc"), "2026-06-09T10:13:20Z");
  const auto& steps = j.find("commands")->items();
  // Asserted first, since a loop over an empty list would pass without checking a single step.
  ASSERT_EQ(steps.size(), 4u);
  for (const jsonx::Value& s : steps) {
    EXPECT_EQ(evidencekit::keysOf(s), (std::vector<std::string>{"id", "era", "command", "requires_network",
                                                                "mutates_runtime", "ai_direct_mutation"}));
    for (const char* flag : {"requires_network", "mutates_runtime", "ai_direct_mutation"})
      EXPECT_FALSE(s.find(flag)->asBool()) << s.getString("id") << " " << flag;
  }
  // A blank root reads under "." and is recorded so.
  EXPECT_EQ(BuildPlan("  ", kAt).root, ".");
}

// Freezes once from a PASS bridge plan and once from an empty tree. A blocked stage is no error:
// Freeze succeeds in both cases and writes the same four files.
TEST(RecommendationPlan, FreezeWritesTheExactFiles) {
  struct Case {
    const char* name;
    bool bridgePass;
  } cases[] = {{"ready", true}, {"blocked", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string bridge;
    if (c.bridgePass) bridge = evidence(t, "era81-readonly-bridge-plan-1", kBridgeReport, statusReport("PASS"));
    const std::string out = t.at("out");
    FreezeResult r;
    ASSERT_FALSE(Freeze(t.path(), out, kAt, r));
    // The whole listing is compared, so an additional file fails the test just as a missing one
    // does.
    EXPECT_EQ(testsupport::names(out),
              (std::vector<std::string>{"ERA85_AI_RECOMMENDATION_PLAN.json", kPlanReport, "SHA256SUMS.txt",
                                        "connection-log-era85-ai-recommendation-plan.tsv"}));
    const std::string head = "# Tavrin Era85-Era88 AI Recommendation Plan\n\nstatus: " +
                             std::string(c.bridgePass ? "PASS" : kBlocked) + "\ncreated_utc: 2026-06-09T10:13:20Z\n";
    // The blocked report has no era81_era84_evidence line at all, because the record has no such
    // key when nothing was found.
    const std::string keys = c.bridgePass ? "can_generate_recommendations: true\nera81_era84_status: PASS\n"
                                            "era81_era84_evidence: " + bridge + "\n"
                                          : "can_generate_recommendations: false\nera81_era84_status: MISSING\n";
    const std::string findings = c.bridgePass ? "- none\n" : "- " + std::string(kPlanSentence) + "\n";
    EXPECT_EQ(testsupport::readAll(r.paths.reportPath), head + keys + kCommandsAndBoundaries + findings);
    // The log row is the same for the ready and the blocked case; it does not carry the stage's
    // status.
    EXPECT_EQ(testsupport::readAll(r.paths.connectionLog),
              "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era85-ai-recommendation-plan\t"
              "no-network-no-runtime-mutation\n");
    // The plan stage defines no checklist, so its path is empty and the result's JSON omits the
    // key.
    EXPECT_EQ(r.checklistPath(), "");
    EXPECT_EQ(r.toJSON().find("checklist_path"), nullptr);
    // The manifest is checked against the files actually on disk, after their contents were
    // compared above.
    EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  }
}

TEST(RecommendationEvidence, ReadsTheNewestPlan) {
  // The earlier stage is now the plan, whose blocking word is kBlocked. This stage blocks with the
  // same word, so in those cases the status read and the resulting status are equal.
  for (const ReadCase& c : readCases(kBlocked)) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::vector<std::string> paths;
    for (const Report& r : c.reports)
      paths.push_back(evidence(t, std::string("era85-ai-recommendation-plan-") + (*r.folder ? r.folder : "1"),
                               kPlanReport, r.text, r.mtime, r.changed));
    const EvidencePackage p = BuildEvidencePackage(t.path(), kAt);
    const bool ready = c.word == "PASS";
    EXPECT_EQ(p.statusOf("recommendation_plan"), c.word);
    EXPECT_EQ(p.evidenceOf("recommendation_plan"), c.newest < 0 ? "" : paths[c.newest]);
    EXPECT_EQ(p.status, ready ? "PASS" : kBlocked);
    // Both ready flags turn on together, and only for an exact PASS from a report that matches its
    // manifest.
    EXPECT_EQ(p.flag("real_evidence_sha_verified"), ready);
    EXPECT_EQ(p.flag("can_generate_recommendations"), ready);
    // Checked for every case, so a blocked record must carry the rules too.
    for (const char* rule : kRules) EXPECT_TRUE(p.flag(rule)) << rule;
    EXPECT_EQ(p.findings, ready ? std::vector<std::string>{} : std::vector<std::string>{kEvidenceSentence});
    EXPECT_EQ(p.toJSON().find("recommendation_plan_evidence") != nullptr, c.newest >= 0);
    EXPECT_EQ(latestRecommendationPlanStatus(t.path()).status, c.word);
  }
}

// The evidence stage reads the plan stage's default directory; its files, exactly.
TEST(RecommendationEvidence, FreezeAfterThePlanFreeze) {
  TempDir t;
  evidence(t, "era81-readonly-bridge-plan-1", kBridgeReport, statusReport("PASS"));
  // The clock is pinned to the same second as kAt, so the stamp in the default directory names is
  // known in advance.
  timeutil::setNowForTesting(timeutil::Time::fromUnix(1781000000));
  FreezeResult plan;
  // A blank output, here a space and below an empty string, selects a new stamped directory under
  // deploy-logs of the root. That is also where the evidence stage looks for the plan.
  Error pe = Freeze(t.path(), " ", kAt, plan);
  EvidenceFreezeResult r;
  Error ee = FreezeEvidence(t.path(), "", kAt, r);
  // The clock is put back before the first assertion. A failing ASSERT leaves the test at once and
  // would otherwise keep the clock pinned for later tests, which is why both errors are held in
  // variables until here.
  timeutil::setNowForTesting(timeutil::Time{});
  ASSERT_FALSE(pe) << pe.text();
  ASSERT_FALSE(ee) << ee.text();
  // The stamp ends in milliseconds: 10:13:20 becomes 101320000.
  EXPECT_EQ(plan.paths.outputDir,
            platform::join({t.path(), "deploy-logs", "era85-ai-recommendation-plan-20260609T101320000Z"}));
  const std::string out =
      platform::join({t.path(), "deploy-logs", "era85-ai-recommendation-evidence-20260609T101320000Z"});
  EXPECT_EQ(r.paths.outputDir, out);
  EXPECT_EQ(r.record.status, "PASS");
  // Links the two stages: the report this one read is the very file the plan freeze has just
  // written.
  EXPECT_EQ(r.record.evidenceOf("recommendation_plan"), plan.paths.reportPath);
  // One file more than the plan stage writes, the checklist.
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ERA85_AI_RECOMMENDATION_EVIDENCE.json",
                                      "ERA85_AI_RECOMMENDATION_EVIDENCE_CHECKLIST.md",
                                      "ERA85_AI_RECOMMENDATION_EVIDENCE_REPORT.md", "SHA256SUMS.txt",
                                      "connection-log-era85-ai-recommendation-evidence.tsv"}));
  EXPECT_EQ(testsupport::readAll(r.paths.reportPath),
            "# Tavrin Era85 AI Recommendation Evidence Freeze\n\nstatus: PASS\ncreated_utc: 2026-06-09T10:13:20Z\n"
            "recommendation_plan_status: PASS\nrecommendation_plan_evidence: " +
                plan.paths.reportPath +
                "\nreal_evidence_sha_verified: true\nrecommendations_are_draft_only: true\n"
                "operator_decision_required: true\nrisk_required: true\nconfidence_required: true\n"
                "can_generate_recommendations: true\n" +
                kCommandsAndBoundaries + "- none\n");
  // Items are written unticked even though the stage is ready; they are left for a person to
  // confirm.
  EXPECT_EQ(testsupport::readAll(r.checklistPath()),
            "# Era85 AI Recommendation Evidence Checklist\n\nstatus: PASS\nrecommendation_plan_status: PASS\n\n"
            "- [ ] Confirm real evidence references are SHA verified before recommendation generation.\n"
            "- [ ] Confirm every recommendation includes risk and confidence.\n"
            "- [ ] Confirm every output remains draft-only.\n"
            "- [ ] Confirm operator review is required before any action.\n"
            "- [ ] Confirm AI direct mutation, automatic admission, bridge control-mode, and public exposure remain "
            "blocked.\n");
  EXPECT_EQ(testsupport::readAll(r.paths.connectionLog),
            "timestamp_utc\tconnection_id\tresult\n2026-06-09T10:13:20Z\tlocal-era85-ai-recommendation-evidence\t"
            "no-network-no-runtime-mutation\n");
  const jsonx::Value j = r.record.toJSON();
  // The plan was found this time, so recommendation_plan_evidence is present, directly after its
  // status.
  EXPECT_EQ(evidencekit::keysOf(j),
            concat({"schema", "created_utc", "status", "root", "recommendation_plan_status",
                    "recommendation_plan_evidence", "real_evidence_sha_verified", "recommendations_are_draft_only",
                    "operator_decision_required", "risk_required", "confidence_required",
                    "can_generate_recommendations"},
                   kBoundaryKeys));
  EXPECT_EQ(j.getString("schema"), "tavrin.era85_era88.ai_recommendation_evidence.v1");
  const std::vector<std::string> resultKeys = evidencekit::keysOf(r.toJSON());
  // Only the last six keys are compared. Unlike the plan's result, this one has checklist_path.
  EXPECT_EQ(std::vector<std::string>(resultKeys.end() - 6, resultKeys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "checklist_path", "connection_log",
                                      "sha256sums"}));
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
  // Rendering the returned record again gives the frozen text, so r.record is what the report was
  // written from.
  EXPECT_EQ(renderEvidenceReport(r.record), testsupport::readAll(r.paths.reportPath));
}

// A blocked checklist carries the blocked words; its items never change.
TEST(RecommendationEvidence, BlockedChecklist) {
  TempDir t;
  evidence(t, "era85-ai-recommendation-plan-1", kPlanReport, statusReport(kBlocked));
  const EvidencePackage p = BuildEvidencePackage(t.path(), kAt);
  const std::string text = renderEvidenceChecklist(p);
  // Everything before the first item is the part that depends on the record: title, status and the
  // status of the plan.
  EXPECT_EQ(text.substr(0, text.find("- [ ]")),
            "# Era85 AI Recommendation Evidence Checklist\n\nstatus: " + std::string(kBlocked) +
                "\nrecommendation_plan_status: " + kBlocked + "\n\n");
  // Nothing was written under this path, so this second record has the plan status MISSING where
  // the first has the blocking word.
  const std::string missing = renderEvidenceChecklist(BuildEvidencePackage(t.at("none"), kAt));
  // From the first item on, both texts must be identical, although their heads differ.
  EXPECT_EQ(text.substr(text.find("- [ ]")), missing.substr(missing.find("- [ ]")));
}

}  // namespace
}  // namespace recommendationux
